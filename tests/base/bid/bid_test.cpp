// Tests of the build identification files: reading rules, writing, the
// round trip, locating the file, keys and display texts.
#include "base/bid.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/mem.h"
#include "base/msg.h"
#include "tests/support/tempdir.h"

namespace {

// Sets or unsets an environment variable for the life of the object.
class EnvVar {
public:
    // A null value unsets the variable for the scope. The name is kept as a string because the
    // destructor needs it again after the caller's pointer may be gone.
    EnvVar(const char* name, const char* value) : name_(name) {
        // The old value must be copied before setenv or unsetenv runs, since either may invalidate
        // the pointer that getenv returned.
        const char* old = getenv(name);
        had_ = old != nullptr;
        if (had_)
            old_ = old;
        if (value != nullptr)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~EnvVar() {
        if (had_)
            setenv(name_.c_str(), old_.c_str(), 1);
        else
            unsetenv(name_.c_str());
    }

private:
    std::string name_;
    std::string old_;
    // Tells a variable that was unset from one that was set to an empty text; old_ is empty in
    // both cases, but only the second may be restored with setenv.
    bool had_ = false;
};

// Gives each test its own temporary directory, the message catalogue from the source tree and a
// buffer that receives the error texts.
class Bid : public ::testing::Test {
protected:
    // The expected texts in these tests come through the process-wide message catalogue, so it is
    // loaded again for each test, whatever root an earlier test left behind.
    void SetUp() override {
        msg_set_root(QV_SOURCE_DIR "/data");
        msg_load_catalog("build_id");
        bid_set_message_buffer(msgbuf_, sizeof msgbuf_);
        msgbuf_[0] = '\0';
    }
    // The buffer is a member of the fixture and dies with it, so it is detached here; otherwise a
    // later error text would be written into freed memory.
    void TearDown() override { bid_set_message_buffer(nullptr, 0); }
    std::string file(const std::string& name) const { return tmp_.file(name); }
    // Uses EXPECT and not ASSERT because a fatal assertion returns without a value and does not
    // compile in a function that returns a string.
    std::string write(const std::string& name, const std::string& text) {
        EXPECT_TRUE(test_write_file(file(name), text)) << name;
        return file(name);
    }
    static std::string slurp(const std::string& path) { return test_read_file(path); }
    // Must stay declared before dir_, whose initializer calls tmp_.path(); members are initialized
    // in the order of declaration.
    TestTempDir tmp_{"bid_test_"};
    std::string dir_ = tmp_.path();
    char msgbuf_[512];
};

// One input text with the record it must give. The defaults stand for fields the file leaves
// alone, and rows that expect an error stop after the error code because no record is compared for
// them.
struct ReadCase {
    const char* what;
    const char* text;
    int error;
    int16_t stage = 0, type = 0, major = 0, minor = 0, patch = 0, first = 0, second = 0;
    const char* os = "";
    const char* product = "";
    const char* years = "";
};

TEST_F(Bid, ReadRules) {
    // A key is told by its first letter and ends at the first blank, so "Rel 7" sets the major
    // number while "Release:7.1.2" is a syntax error. Just one blank is skipped: "Stage:
    // BID_BETA" leaves " BID_BETA", which matches no stage and gives 0. Bad values are not errors:
    // "x.1.2" gives 0.0.0. Long texts are cut to 20 characters for the system and product and 11
    // for the years.
    const ReadCase cases[] = {
        {"full file",
         "Product: QVSYS\nOS: LINUX\nStage: BID_BETA\nRelease: 7.1.2\nCycle: 03.04\n"
         "Years_Copyright: 1995-2026\nBuild_Type: BID_SYSTEM",
         0, 3, 2, 7, 1, 2, 3, 4, "LINUX", "QVSYS", "1995-2026"},
        {"lower-case key", "release: 7.1.2", 0, 0, 0, 7, 1, 2, 0, 0, "", "", ""},
        {"first letter only", "Rel 7", 0, 0, 0, 7, 0, 0, 0, 0, "", "", ""},
        {"parts missing", "Release: 9.8\nCycle: 5", 0, 0, 0, 9, 8, 0, 5, 0, "", "", ""},
        {"not a number", "Release: x.1.2", 0, 0, 0, 0, 0, 0, 0, 0, "", "", ""},
        {"stage not a key", "Stage: beta\nBuild_Type: BID_QVAPP", 0, 0, 7, 0, 0, 0, 0, 0, "", "",
         ""},
        {"second blank kept", "Stage:  BID_BETA", 0, 0, 0, 0, 0, 0, 0, 0, "", "", ""},
        {"comments, blank lines, CRLF, trailing blanks",
         "* comment\r\n\r\n   \r\nOS: LINUX  \t\r\nproduct: P X\r\n", 0, 0, 0, 0, 0, 0, 0, 0,
         "LINUX", "P X", ""},
        {"texts cut to their fields",
         "Product: ABCDEFGHIJKLMNOPQRSTUVWXYZ\nYears_Copyright: 1234567890123\n"
         "OS: 0123456789012345678901234",
         0, 0, 0, 0, 0, 0, 0, 0, "01234567890123456789", "ABCDEFGHIJKLMNOPQRST", "12345678901"},
        {"negative numbers", "Release: -1.2.3", 0, 0, 0, -1, 2, 3, 0, 0, "", "", ""},
        {"empty texts as written", "Product: \nOS: \nYears_Copyright: \nRelease: 7.1.2", 0, 0, 0,
         7, 1, 2, 0, 0, "", "", ""},
        {"no blank", "Release:7.1.2", BID_ERR_PARSE},
        {"unknown key letter", "Xyz: 1", BID_ERR_PARSE},
        {"error after good lines", "Release: 7.1.2\nBogus", BID_ERR_PARSE},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::string path = write("case.id", c.text);
        BuildIdRec* r = bid_read(nullptr, path.c_str());
        EXPECT_EQ(bid_error(), c.error);
        // On an error no record is handed out, even when good lines came before the bad one, so
        // there is nothing to compare or free.
        if (c.error != 0) {
            EXPECT_EQ(r, nullptr);
            continue;
        }
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->stage, c.stage);
        EXPECT_EQ(r->build_type, c.type);
        EXPECT_EQ(r->release_major, c.major);
        EXPECT_EQ(r->release_minor, c.minor);
        EXPECT_EQ(r->release_patch, c.patch);
        EXPECT_EQ(r->cycle_first, c.first);
        EXPECT_EQ(r->cycle_second, c.second);
        EXPECT_STREQ(r->os, c.os);
        EXPECT_STREQ(r->product, c.product);
        EXPECT_STREQ(r->years, c.years);
        bid_free(r);
    }
}

TEST_F(Bid, ErrorTextsGoToTheMessageBuffer) {
    std::string path = write("bad.id", "Release: 1.2.3\nNoBlankHere\n");
    EXPECT_EQ(bid_read(nullptr, path.c_str()), nullptr);
    EXPECT_EQ(bid_error(), BID_ERR_PARSE);
    // The message quotes the offending line itself; the valid Release line before it does not
    // appear.
    EXPECT_EQ(std::string(msgbuf_),
              "Syntax error in build identification file " + path + ": NoBlankHere");

    std::string missing = file("missing.id");
    EXPECT_EQ(bid_read(nullptr, missing.c_str()), nullptr);
    EXPECT_EQ(bid_error(), BID_ERR_NOFILE);
    EXPECT_EQ(std::string(msgbuf_), "Build identification file " + missing + " not found.");

    BuildIdRec* r = bid_new();
    // The directory nodir is never made, so creating the file fails whatever the record holds.
    std::string nodir = file("nodir/x.id");
    EXPECT_EQ(bid_write(r, nodir.c_str()), BID_ERR_CREATE);
    EXPECT_EQ(std::string(msgbuf_), "Build identification file " + nodir + " cannot be created.");

    // A good read resets the error state.
    path = write("good.id", "OS: LINUX");
    // Reading into a given record returns that same pointer, so the record has one owner and is
    // freed once below.
    EXPECT_EQ(bid_read(r, path.c_str()), r);
    EXPECT_EQ(bid_error(), 0);
    bid_free(r);
}

TEST_F(Bid, GivenRecordsAndInvalidRecords) {
    std::string path = write("a.id", "Release: 4.5.6");
    // Zero-filled, so the magic is missing and bid_read must refuse the record. Once the magic is
    // set, the same call succeeds and overwrites only the fields that the file names.
    BuildIdRec mine = {};
    EXPECT_EQ(bid_read(&mine, path.c_str()), nullptr); // no magic
    mine.magic = BID_MAGIC;
    mine.stage = 2;
    EXPECT_EQ(bid_read(&mine, path.c_str()), &mine);
    EXPECT_EQ(mine.release_major, 4);
    EXPECT_EQ(mine.stage, 2); // untouched by the file
    // Pins the record size, so adding or resizing a member shows up here. The round-trip tests
    // compare this many bytes with memcmp.
    EXPECT_EQ(sizeof(BuildIdRec), 70u);

    BuildIdRec bad = {};
    EXPECT_EQ(bid_write(&bad, path.c_str()), -1);
    EXPECT_EQ(bid_write(nullptr, path.c_str()), -1);
    // Without the magic the setter changes nothing, and the getter below returns 0 although the
    // field was set to 9 directly.
    bid_set_release_major(&bad, 9);
    EXPECT_EQ(bad.release_major, 0);
    bad.release_major = 9;
    EXPECT_EQ(bid_release_major(&bad), 0);
    EXPECT_EQ(bid_release_major(nullptr), 0);
    char out[32];
    EXPECT_EQ(bid_os(&bad, out, sizeof out), nullptr);
    EXPECT_EQ(bid_release(&mine, nullptr, 10), nullptr);
    bid_free(nullptr);
    // The record lives on the stack, so only the magic check keeps bid_free from releasing it. For
    // the same reason mine, which has the magic, must not be passed to bid_free.
    bid_free(&bad); // no magic: ignored
}

TEST_F(Bid, WriteThenReadGivesTheSameRecord) {
    BuildIdRec* r = bid_new();
    ASSERT_NE(r, nullptr);
    bid_set_build_type(r, BID_TYPE_SUPPLEMENT);
    bid_set_stage(r, BID_STAGE_BETA);
    bid_set_release_major(r, 7);
    bid_set_release_minor(r, 10);
    bid_set_release_patch(r, 2);
    bid_set_cycle_first(r, 3);
    bid_set_cycle_second(r, 14);
    strcpy(r->os, "LINUX");
    strcpy(r->years, "1995-2026");
    strcpy(r->product, "QVSYS");
    std::string path = file("qvapp.id");
    ASSERT_EQ(bid_write(r, path.c_str()), 0);
    // Cycle parts are padded to two digits, so 3 and 14 become 03.14, while release parts are
    // written as they are. The last line has no line feed.
    EXPECT_EQ(slurp(path), "Product: QVSYS\nOS: LINUX\nStage: BID_BETA\nRelease: 7.10.2\n"
                           "Cycle: 03.14\nYears_Copyright: 1995-2026\nBuild_Type: BID_SUPPLEMENT");
    BuildIdRec* back = bid_read(nullptr, path.c_str());
    ASSERT_NE(back, nullptr);
    // Compares whole records, including the bytes behind the end of each text, so bid_new and
    // bid_read must both leave that unused space in the same state.
    EXPECT_EQ(memcmp(back, r, sizeof *r), 0);

    // Rewriting replaces the file and leaves no temporary behind.
    bid_set_release_major(r, 8);
    ASSERT_EQ(bid_write(r, path.c_str()), 0);
    // If the read failed, bid_read would return null and the getter 0, so this one line checks
    // both the read and the new value.
    EXPECT_EQ(bid_release_major(bid_read(back, path.c_str())), 8);
    EXPECT_EQ(test_list_dir(dir_), std::vector<std::string>{"qvapp.id"});
    bid_free(back);
    bid_free(r);
}

// Regression: a record with an empty text was written as "OS: ", whose blank
// the reader cuts as trailing white space, and the file no longer read.
TEST_F(Bid, EmptyTextsReadBack) {
    BuildIdRec* r = bid_new();
    ASSERT_NE(r, nullptr);
    bid_set_release_major(r, 7);
    std::string path = file("qvbuild.id");
    ASSERT_EQ(bid_write(r, path.c_str()), 0);
    // Unset stage and type are written as the unknown keys, and the memcmp below shows that they
    // read back to the values of a fresh record.
    EXPECT_EQ(slurp(path), "Product: \nOS: \nStage: BID_UNKREL\nRelease: 7.0.0\n"
                           "Cycle: 00.00\nYears_Copyright: \nBuild_Type: BID_UNKNOWN");
    BuildIdRec* back = bid_read(nullptr, path.c_str());
    EXPECT_EQ(bid_error(), BID_ERR_NONE);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(memcmp(back, r, sizeof *r), 0);
    bid_free(back);
    bid_free(r);
}

TEST_F(Bid, KeysAndTexts) {
    BuildIdRec* r = bid_new();
    char out[32];
    struct Case {
        int16_t type, stage;
        const char *type_key, *stage_key, *type_text, *stage_text;
    };
    // Type 7 and stage 4 are the highest values here with names of their own; 8 and 5 just above
    // them and -1 below fall back to the unknown key and text.
    const Case cases[] = {
        {1, 4, "BID_INSTALL", "BID_PRODUCTION", "Installation", "Production"},
        {7, 1, "BID_QVAPP", "BID_DEVELOPMENT", "Application", "Development"},
        {8, 5, "BID_UNKNOWN", "BID_UNKREL", "Unknown build", "Unknown release"},
        {-1, -1, "BID_UNKNOWN", "BID_UNKREL", "Unknown build", "Unknown release"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        bid_set_build_type(r, c.type);
        bid_set_stage(r, c.stage);
        EXPECT_STREQ(bid_type_key(r, out, sizeof out), c.type_key);
        EXPECT_STREQ(bid_stage_key(r, out, sizeof out), c.stage_key);
        EXPECT_STREQ(bid_type_text(c.type), c.type_text);
        EXPECT_STREQ(bid_stage_text(c.stage), c.stage_text);
    }
    EXPECT_STREQ(bid_type_key(nullptr, out, sizeof out), "BID_UNKNOWN");
    EXPECT_STREQ(bid_stage_key(nullptr, out, sizeof out), "BID_UNKREL");
    char tiny[4];
    // The stage is still -1 from the last row, so the key is BID_UNKREL; four bytes hold three
    // characters of it and the terminating NUL.
    EXPECT_STREQ(bid_stage_key(r, tiny, sizeof tiny), "BID");

    bid_set_stage(r, BID_STAGE_BETA);
    bid_set_release_major(r, 7);
    bid_set_release_minor(r, 1);
    bid_set_release_patch(r, 2);
    bid_set_cycle_first(r, 3);
    bid_set_cycle_second(r, 4);
    strcpy(r->os, "LINUX");
    strcpy(r->product, "BID_QVAPP"); // the product is itself a key
    EXPECT_STREQ(bid_release(r, out, sizeof out), "7.1.2");
    EXPECT_STREQ(bid_cycle(r, out, sizeof out), "03.04");
    struct Text {
        char* (*fn)(const BuildIdRec*);
        const char* with;
        const char* without;
    };
    // The second text is for a null record, which gets defaults instead of a null result. The
    // product text looks the product up as a key, so BID_QVAPP comes out as "Application".
    const Text texts[] = {
        {bid_release_text, "Beta release 7.1.2 for LINUX", "Production release ?.?.? for ????"},
        {bid_cycle_text, "Cycle 03.04", "Cycle 00.00"},
        {bid_product_text, "Application", "Quarvane"},
    };
    for (const Text& t : texts) {
        // Both results are held at once and freed separately, so the functions must return a new
        // allocation per call and not a shared buffer.
        char* a = t.fn(r);
        char* b = t.fn(nullptr);
        EXPECT_STREQ(a, t.with);
        EXPECT_STREQ(b, t.without);
        gobj_mem_free(a);
        gobj_mem_free(b);
    }
    bid_free(r);
}

// A catalogue format whose conversions do not fit the arguments is never
// used as a format.
TEST_F(Bid, CatalogueFormatsAreChecked) {
    // mkdir makes one level at a time, so msg has to exist before msg/en.
    mkdir(file("msg").c_str(), 0755);
    mkdir(file("msg/en").c_str(), 0755);
    // In a format call %n would write through an argument, so BID_CS must be rejected and the
    // built-in cycle text used. BID_RELEASE takes only strings and is accepted, although it leaves
    // out the system.
    write("msg/en/build_id.txt", "BID_CS \"%d %n\"\nBID_RELEASE \"%s/%s\"\n");
    msg_set_root(dir_.c_str());
    ASSERT_GT(msg_load_catalog("build_id"), -1);
    char* c = bid_cycle_text(nullptr);
    char* r = bid_release_text(nullptr);
    EXPECT_STREQ(c, "Cycle 00.00");
    EXPECT_STREQ(r, "Production/?.?.?"); // fewer conversions than arguments is fine
    gobj_mem_free(c);
    gobj_mem_free(r);
    // The catalogue is shared by the whole process and now holds the altered formats from a
    // directory that goes away with the fixture, so the normal one is put back.
    msg_set_root(QV_SOURCE_DIR "/data");
    msg_load_catalog("build_id");
}

TEST_F(Bid, LocateFile) {
    mkdir(file("sub").c_str(), 0755);
    mkdir(file("path").c_str(), 0755);
    // Only path gets a qvbuild.id. The directory sub stays empty, so that the search at the end
    // has to pass over it.
    write("path/qvbuild.id", "OS: X");
    char out[BID_PATH_SIZE];
    {
        // The objects need names and a block of their own: they hold the variables until the
        // closing brace and then restore them before the next case.
        EnvVar root("QVROOT", nullptr);
        EnvVar qvpath("QVPATH", nullptr);
        EXPECT_STREQ(bid_locate_file(out, nullptr, sizeof out), "/qvroot/qvbuild.id");
        EXPECT_STREQ(bid_locate_file(out, "", sizeof out), "/qvroot/qvbuild.id");
        EXPECT_STREQ(bid_locate_file(out, "qvapp", sizeof out), "/qvroot/qvapp.id");
        // A null path makes bid_read look for the default file itself. This expects that the
        // machine running the test has no /qvroot/qvbuild.id.
        EXPECT_EQ(bid_read(nullptr, nullptr), nullptr);
        EXPECT_EQ(bid_error(), BID_ERR_NOFILE);
    }
    {
        EnvVar root("QVROOT", dir_.c_str());
        EnvVar qvpath("QVPATH", nullptr);
        struct Case {
            const char* name;
            std::string path;
        };
        // A name without an extension gets .id, and one that is an existing directory, such as
        // sub, gets qvbuild.id inside it. Absolute names ignore QVROOT; backslashes become slashes
        // and a drive letter is dropped, so C:\qv\qvbuild.id gives /qv/qvbuild.id.
        const Case cases[] = {
            {nullptr, file("qvbuild.id")},          {"qvapp", file("qvapp.id")},
            {"qvapp.txt", file("qvapp.txt")},       {"sub", file("sub/qvbuild.id")},
            {"sub/other", file("sub/other.id")},    {"/abs/dir/x.id", "/abs/dir/x.id"},
            {"\\abs\\win\\x.id", "/abs/win/x.id"},  {"C:\\qv\\qvbuild.id", "/qv/qvbuild.id"},
            {"c:/qv/qvbuild.id", "/qv/qvbuild.id"},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name != nullptr ? c.name : "(null)");
            EXPECT_EQ(std::string(bid_locate_file(out, c.name, sizeof out)), c.path);
        }
        std::string longname(200, 'x');
        // A path that does not fit is refused with null, not cut, since a shortened path could
        // name another file.
        EXPECT_EQ(bid_locate_file(out, longname.c_str(), sizeof out), nullptr);
        EXPECT_EQ(bid_locate_file(nullptr, "x", 10), nullptr);
        EXPECT_EQ(bid_error(), BID_ERR_NOMEMORY);
    }
    {
        EnvVar root("QVROOT", "/nonexistent-root");
        // The entries are separated by semicolons. Neither QVROOT nor sub holds the file, so the
        // second entry supplies it, and the system text X read below confirms which file was
        // found.
        EnvVar qvpath("QVPATH", (file("sub") + ";" + file("path")).c_str());
        EXPECT_EQ(std::string(bid_locate_file(out, nullptr, sizeof out)), file("path/qvbuild.id"));
        BuildIdRec* r = bid_read(nullptr, nullptr);
        ASSERT_NE(r, nullptr);
        EXPECT_STREQ(r->os, "X");
        bid_free(r);
    }
}

} // namespace
