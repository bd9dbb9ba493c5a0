// Tests of the define-file reader: evaluation over earlier names, duplicates,
// includes (nested, unquoted, missing, cyclic), the sorted table and the
// error boxes it raises.
#include "base/def.h"

#include "tests/support/tempdir.h"
#include "tests/support/testhost.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Each test writes define files into its own temporary directory, reads them with def_read_file
// and checks two results: the table, through def_lookup, and the error boxes that the test host
// recorded. The define table and the recorded calls outlive a single test, so SetUp clears both. A
// name left over from another test could otherwise satisfy a lookup or raise a duplicate box.
struct DefFiles : ::testing::Test {
    TestTempDir tmp{"qvdef"};
    // Initialised from tmp, so it must stay declared after it. The paths expected in the error
    // boxes are built from it.
    std::string dir = tmp.path();

    void SetUp() override {
        def_free_all();
        testhost_reset();
    }
    void TearDown() override { def_free_all(); }
    // Returns the full path, which def_read_file takes and the boxes quote. The check is an EXPECT
    // because ASSERT macros need a function that returns void.
    std::string write(const std::string& name, const std::string& text) {
        std::string path = tmp.file(name);
        EXPECT_TRUE(test_write_file(path, text)) << path;
        return path;
    }
    // Only for names that must exist. The odd start value makes a failed lookup stand out in the
    // comparison that follows.
    int32_t value(const char* name) {
        int32_t v = -12345;
        EXPECT_EQ(def_lookup(name, &v), 0) << name;
        return v;
    }
    // Collects the message texts in call order since the last testhost_reset, so a test with two
    // phases must reset in between. The title of each box is checked on the way.
    std::vector<std::string> boxes() {
        std::vector<std::string> texts;
        for (const TestHostCall& c : testhost_calls_of("host_error_box")) {
            EXPECT_EQ(c.args.at(1), "DEFPARSER");
            texts.push_back(c.args.at(0));
        }
        return texts;
    }
};

TEST_F(DefFiles, ValuesAreEvaluatedOverEarlierNames) {
    // A value is evaluated when its line is read: WIDTH+1 gives 11, and (11*2)|0 gives 1 because |
    // is a logical or. The carriage return after 010 does not disturb the octal 8.
    std::string p = write("a.def", "#define WIDTH 10\n"
                                   "#define WIDE WIDTH+1\n"
                                   "#define MASK (WIDE*2)|0\n"
                                   "#define HEX 0x1F trailing words ignored\n"
                                   "#define OCT 010\r\n"
                                   "#define EARLY LATE+1\n"
                                   "#define LATE 3\n"
                                   " #define INDENTED 1\n"
                                   "// #define COMMENT 1\n"
                                   "#define NOVALUE\n"
                                   "#define\n");
    EXPECT_EQ(def_read_file(p.c_str()), 0);
    EXPECT_EQ(value("WIDTH"), 10);
    EXPECT_EQ(value("WIDE"), 11);
    EXPECT_EQ(value("MASK"), 1);
    EXPECT_EQ(value("HEX"), 31);
    EXPECT_EQ(value("OCT"), 8);
    EXPECT_EQ(value("LATE"), 3);
    int32_t v = 0;
    // LATE is defined one line below EARLY, so evaluating LATE+1 fails and EARLY never enters the
    // table. -2 is the answer for an unknown name.
    EXPECT_EQ(def_lookup("EARLY", &v), -2);
    EXPECT_EQ(def_lookup("INDENTED", &v), -2);
    EXPECT_EQ(def_lookup("COMMENT", &v), -2);
    EXPECT_EQ(def_lookup("NOVALUE", &v), -2);
    EXPECT_EQ(def_lookup("width", &v), -2); // names are case-sensitive
    std::vector<std::string> b = boxes();
    ASSERT_EQ(b.size(), 2u);
    EXPECT_EQ(b[0], "evalerror LATE+1");
    EXPECT_EQ(b[1], "invdefline 11");
}

TEST_F(DefFiles, Duplicates) {
    // Values are compared, not their texts: 0+1 equals the stored 1 and passes silently, while 2
    // conflicts, raises the box and leaves the first value in place.
    std::string p = write("d.def", "#define A 1\n#define A 0+1\n#define A 2\n");
    EXPECT_EQ(def_read_file(p.c_str()), 0);
    EXPECT_EQ(value("A"), 1);
    std::vector<std::string> b = boxes();
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(b[0], "duplicatedef A");
    // Reading the same file again adds nothing and only repeats the conflict.
    testhost_reset();
    EXPECT_EQ(def_read_file(p.c_str()), 0);
    EXPECT_EQ(boxes().size(), 1u);
    EXPECT_EQ(def_count(), 1);
}

TEST_F(DefFiles, IncludesNestAndUnquotedNamesLoseTheirEnds) {
    write("inner.def", "#define INNER 7\n");
    write("middle.def", "#define MIDDLE INNER*2\n");
    // The first and last characters of the name are dropped whatever they are, so xmiddle.defx
    // opens middle.def. INNER is already known by then, which gives MIDDLE 7*2 = 14 and TOP 14+7 =
    // 21. The empty name raises no box.
    std::string p = write("top.def", "#include \"inner.def\"\n"
                                     "#include xmiddle.defx\n"
                                     "#include \"missing.def\"\n"
                                     "#include \"\"\n"
                                     "#define TOP MIDDLE+INNER\n");
    EXPECT_EQ(def_read_file(p.c_str()), 0);
    EXPECT_EQ(value("INNER"), 7);
    EXPECT_EQ(value("MIDDLE"), 14);
    EXPECT_EQ(value("TOP"), 21); // reading goes on after the missing include
    std::vector<std::string> b = boxes();
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(b[0], "opendeffile " + dir + "/missing.def");
}

TEST_F(DefFiles, IncludeCyclesAreRefused) {
    // The inner include is refused while the file is still being read, and reading continues
    // behind it, so AFTER is defined. A second pass over the file would not help S either, as its
    // value is equal.
    std::string self = write("self.def", "#define S 1\n#include \"self.def\"\n#define AFTER 2\n");
    EXPECT_EQ(def_read_file(self.c_str()), 0);
    EXPECT_EQ(value("AFTER"), 2);
    std::vector<std::string> b = boxes();
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(b[0], "definclude " + self);

    testhost_reset();
    write("ping.def", "#define PING 1\n#include \"pong.def\"\n");
    // Here the cycle closes one level down: pong opens ping, and ping's include of pong is
    // refused. The box names the file that was refused, not the one that asked for it.
    std::string pong = write("pong.def", "#define PONG 2\n#include \"ping.def\"\n");
    EXPECT_EQ(def_read_file(pong.c_str()), 0);
    EXPECT_EQ(value("PING"), 1);
    b = boxes();
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(b[0], "definclude " + pong);
}

TEST_F(DefFiles, IncludeDepthIsBounded) {
    // A chain of distinct files one deeper than the limit: the last is refused.
    const int n = DEF_MAX_INCLUDE_DEPTH + 1;
    std::string last;
    for (int i = 1; i <= n; i++) {
        // File i defines Di as i and then includes file i+1. The last file has no include, so only
        // its own opening can exceed the limit.
        std::string text = "#define D" + std::to_string(i) + " " + std::to_string(i) + "\n";
        if (i < n)
            text += "#include \"d" + std::to_string(i + 1) + ".def\"\n";
        last = write("d" + std::to_string(i) + ".def", text);
    }
    EXPECT_EQ(def_read_file((dir + "/d1.def").c_str()), 0);
    EXPECT_EQ(value(("D" + std::to_string(n - 1)).c_str()), n - 1);
    int32_t v = 0;
    EXPECT_EQ(def_lookup(("D" + std::to_string(n)).c_str(), &v), -2);
    std::vector<std::string> b = boxes();
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(b[0], "definclude " + last);
}

TEST_F(DefFiles, MissingFile) {
    std::string p = dir + "/none.def";
    // A missing top file makes the call return 1, while a missing include only raises a box and
    // the read still returns 0.
    EXPECT_EQ(def_read_file(p.c_str()), 1);
    std::vector<std::string> b = boxes();
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(b[0], "opendeffile " + p);
}

TEST_F(DefFiles, TableGrowsAndStaysSorted) {
    std::string text;
    for (int i = 40; i > 0; i--) // inserted in descending order
        text += "#define N" + std::to_string(i) + " " + std::to_string(i % 5) + "\n";
    std::string p = write("many.def", text);
    EXPECT_EQ(def_read_file(p.c_str()), 0);
    EXPECT_EQ(def_count(), 40);
    for (int i = 1; i <= 40; i++)
        EXPECT_EQ(value(("N" + std::to_string(i)).c_str()), i % 5);
    // The first name in byte order with the value: "N10" < "N15" < "N20" ...
    EXPECT_STREQ(def_name_of_value(0), "N10");
    // Values are i % 5, so N1, N11, N16 and others share 1. N1 is a prefix of the longer names and
    // therefore sorts first.
    EXPECT_STREQ(def_name_of_value(1), "N1");
    EXPECT_EQ(def_name_of_value(99), nullptr);
}

TEST_F(DefFiles, EvalAndAdd) {
    EXPECT_EQ(def_add("A", "4"), 0);
    // B is stored as 4*4 = 16, so B-A below gives 12.
    EXPECT_EQ(def_add("B", "A*A"), 0);
    int32_t v = 0;
    EXPECT_EQ(def_eval("B-A", &v), 0);
    EXPECT_EQ(v, 12);
    // The fraction is cut, not rounded. The quoted text below is converted by its 0x prefix.
    EXPECT_EQ(def_eval("7.9", &v), 0);
    EXPECT_EQ(v, 7);
    EXPECT_EQ(def_eval("\"0x10\"", &v), 0);
    EXPECT_EQ(v, 16);
    EXPECT_EQ(def_eval("C", &v), -1);
    EXPECT_EQ(def_eval("1/0", &v), -1);
    EXPECT_EQ(def_eval("", &v), -1);
    EXPECT_EQ(boxes().size(), 0u); // def_eval shows nothing
    // Unlike def_eval, def_add reports a failed evaluation in a box and returns 1.
    EXPECT_EQ(def_add("C", "A+"), 1);
    EXPECT_EQ(boxes().size(), 1u);
    def_free_all();
    EXPECT_EQ(def_count(), 0);
    EXPECT_EQ(def_eval("A", &v), -1); // cached variables went with the table
}

} // namespace
