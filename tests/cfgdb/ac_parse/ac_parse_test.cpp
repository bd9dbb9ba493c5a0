// Tests of the AC grammar: the statements, the row GUID rule, the index
// key-length rule, the linking at the end of a CT and of the file, the
// errors, and golden dumps of the fixture and shipped AC files.
#include "base/def.h"
#include "base/key.h"
#include "cfgdb/ac_desc.h"
#include "cfgdb/ac_parse.h"
#include "tests/support/run_program.h"
#include "tests/support/tempdir.h"
#include "tests/support/testhost.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// A temporary directory with an "ac" subdirectory; the AC parser's
// application directory points at it.
class AcParse : public ::testing::Test {
protected:
    // Declared ahead of dir on purpose: members are initialised in declaration order and dir takes
    // its value from tmp.path().
    TestTempDir tmp{"qvacparse"};
    std::string dir = tmp.path();

    // The application directory, the compatibility flag, the environment and the recorded host
    // calls all outlive a test, so each test starts by setting them to known values. The three
    // directories are made here because the tests write into them: AC and define files into ac,
    // key files into key/EN.
    void SetUp() override {
        mkdir((dir + "/ac").c_str(), 0755);
        mkdir((dir + "/key").c_str(), 0755);
        mkdir((dir + "/key/EN").c_str(), 0755);
        ac_set_app_dir(dir.c_str());
        // A QV6COMPAT inherited from the shell would win over the compatibility flag and change
        // which CTs get a ROWID column, so it has to go before any parse.
        unsetenv("QV6COMPAT");
        ac_set_compat(0);
        testhost_reset();
    }

    // Undoes the process-wide settings, including a QV6COMPAT value left by the last row GUID
    // case. The directory named by dir goes away with tmp, so the parser must not keep pointing at
    // it.
    void TearDown() override {
        ac_set_app_dir(nullptr);
        unsetenv("QV6COMPAT");
        ac_set_compat(0);
    }

    // Uses EXPECT and not ASSERT because the fatal assertions of GoogleTest need a function
    // returning void. After a failed write the caller therefore still gets the path and goes on.
    std::string write(const std::string& rel, const std::string& text) {
        std::string path = tmp.file(rel);
        EXPECT_TRUE(test_write_file(path, text)) << path;
        return path;
    }

    // Parses text as an AC file into task.
    int parse(const std::string& text, TaskDesc* task) {
        // The same ac/t.ac is rewritten on each call, so a second parse in one test sees just the
        // new text. The name also shows up in error boxes, which the key-file name test relies on.
        std::string path = write("ac/t.ac", text);
        return ac_parse_file(path.c_str(), task);
    }

    // The texts of the error boxes shown so far.
    static std::vector<std::string> errors() {
        // Reads the calls the test host recorded. Tests that loop over cases call testhost_reset
        // first, otherwise errors()[0] would still be the box of an earlier case. A box without
        // arguments is kept as an empty text, so the number of boxes stays right.
        std::vector<std::string> out;
        for (const TestHostCall& c : testhost_calls_of("host_error_box"))
            out.push_back(c.args.empty() ? "" : c.args[0]);
        return out;
    }

    // Joins the names in list order, so a comparison checks both the set of fields and their
    // order. A table without fields gives an empty text.
    static std::string field_names(const TableDesc* t) {
        std::string s;
        for (const FieldDesc* f = t->fields; f != nullptr; f = f->next)
            s += std::string(s.empty() ? "" : ",") + f->name;
        return s;
    }

    // An empty result means the table has no index; the row GUID cases depend on that to tell
    // "GUID:;" from "GUID:ROWIDNDX;".
    static std::string index_names(const TableDesc* t) {
        std::string s;
        for (const IndexDesc* x = t->indexes; x != nullptr; x = x->next)
            s += std::string(s.empty() ? "" : ",") + x->name;
        return s;
    }
};

// Declares neither a rowid nor norowid, so a parse under the default settings adds the ROWID
// column as a third field. The commas after the width stand for omitted attributes.
const char* const kTwoFields = "task \"T\", \"Title\"\n"
                               "ct \"C\", \"cfile\", \"CT title\"\n"
                               "  field \"A\", \"CHARACTER\", 10,,,,,,,\n"
                               "  field \"B\", \"NUMBER\", 5,,,,,,,\n"
                               "end\n";

// With no rowid statement the parser appends a 40 wide ROWID column after the declared fields and
// a unique index on it. The column is a full member of the table: it counts in field_count, and
// the total width is 10 + 5 + 40 = 55.
TEST_F(AcParse, DefaultRuleAddsRowidColumnAndIndex) {
    TaskDesc task = {};
    ASSERT_EQ(parse(kTwoFields, &task), 0);
    ASSERT_NE(task.tables, nullptr);
    const TableDesc* t = task.tables;
    EXPECT_EQ(task.table_count, 1);
    EXPECT_EQ(t->id, 0);
    EXPECT_EQ(field_names(t), "A,B,ROWID");
    EXPECT_EQ(t->field_count, 3);
    EXPECT_EQ(t->total_width, 10 + 5 + 40);
    ASSERT_NE(t->rowguid, nullptr);
    EXPECT_STREQ(t->rowguid->name, "ROWID");
    EXPECT_EQ(t->rowguid->width, 40);
    EXPECT_EQ(t->rowguid->type, ct_char);
    EXPECT_EQ(t->rowguid->flags, FD_READONLY | FC_STORED | FD_ROWGUID);
    EXPECT_EQ(index_names(t), "ROWIDNDX");
    EXPECT_STREQ(t->indexes->expression, "ROWID");
    EXPECT_EQ(t->indexes->unique, 1);
    // The index text is the parser's own here, yet its key length still equals the width of the
    // one column it names.
    EXPECT_EQ(t->indexes->key_length, 40);
    EXPECT_TRUE(t->flags & TD_NEW);
    EXPECT_EQ(t->task, &task);
    EXPECT_TRUE(errors().empty());
    ac_free_task(&task);
}

// Row GUID rule across CTs, norowid, rowid statements, QV6COMPAT and the
// compatibility flag.  Each case lists the row GUID column (or "-") and the
// index names of every CT, or the error key when the parse fails.
TEST_F(AcParse, RowGuidRuleCases) {
    struct Case {
        const char* name;
        const char* env; // QV6COMPAT, null unset
        // Matters just while QV6COMPAT is unset. With the flag at 1 and no variable the CT gets no
        // ROWID, but with the variable at "no" the same flag is overridden and the CT ends as
        // "ROWID:ROWIDNDX;".
        int compat;
        const char* text;
        int rc;
        // For example "GUID:;-:;" stands for a first CT with a declared row GUID column but no
        // index, followed by a CT with neither. Under the compatibility rule nothing is added, and
        // a rowid statement is accepted in the first CT but refused in the second.
        const char* want; // per CT "rowguid:indexes;" or the error key
    } cases[] = {
        {"declared rowid", nullptr, 0,
         "task \"T\",\"t\"\nct \"C\",\"f\",\"t\"\n field \"A\",\"CHARACTER\",4,,,,,,,\n"
         " rowid \"GUID\", 40\nend\n",
         0, "GUID:ROWIDNDX;"},
        {"declared index on guid", nullptr, 0,
         "task \"T\",\"t\"\nct \"C\",\"f\",\"t\"\n rowid \"GUID\", 40\n"
         " index \"GX\", \"guid\", 0\nend\n",
         0, "GUID:GX;"},
        {"norowid before second ct", nullptr, 0,
         "task \"T\",\"t\"\nct \"C\",\"f\",\"t\"\nend\nnorowid\nct \"D\",\"g\",\"t\"\nend\n", 0,
         "ROWID:ROWIDNDX;-:;"},
        {"rowid after norowid", nullptr, 0,
         "task \"T\",\"t\"\nnorowid\nct \"C\",\"f\",\"t\"\n rowid \"GUID\", 40\nend\n", -1,
         "rowidflagerr"},
        {"QV6COMPAT yes: first ct only", "yes", 0,
         "task \"T\",\"t\"\nct \"C\",\"f\",\"t\"\n rowid \"GUID\", 40\nend\n"
         "ct \"D\",\"g\",\"t\"\nend\n",
         0, "GUID:;-:;"},
        {"QV6COMPAT YES refuses a later rowid", "YES", 0,
         "task \"T\",\"t\"\nct \"C\",\"f\",\"t\"\nend\nct \"D\",\"g\",\"t\"\n"
         " rowid \"GUID\", 40\nend\n",
         -1, "rowidflagerr"},
        {"QV6COMPAT true", "True", 0, "task \"T\",\"t\"\nct \"C\",\"f\",\"t\"\nend\n", 0, "-:;"},
        {"compat flag with QV6COMPAT unset", nullptr, 1,
         "task \"T\",\"t\"\nct \"C\",\"f\",\"t\"\nend\n", 0, "-:;"},
        {"QV6COMPAT no overrides the flag", "no", 1,
         "task \"T\",\"t\"\nct \"C\",\"f\",\"t\"\nend\n", 0, "ROWID:ROWIDNDX;"},
        {"field named ROWID", nullptr, 0,
         "task \"T\",\"t\"\nct \"C\",\"f\",\"t\"\n field \"rowid\",\"CHARACTER\",4,,,,,,,\nend\n",
         -1, "resfldnam"},
    };
    // The cases share one process, so the variable, the flag and the recorded boxes are all set
    // again for each of them, also when the case wants them absent.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.env != nullptr)
            setenv("QV6COMPAT", c.env, 1);
        else
            unsetenv("QV6COMPAT");
        ac_set_compat(c.compat);
        testhost_reset();
        TaskDesc task = {};
        ASSERT_EQ(parse(c.text, &task), c.rc);
        if (c.rc == 0) {
            std::string got;
            // Builds the text in the same form as want, with one piece per CT in file order, so
            // that a wrong column, a wrong index or a missing CT shows up in a single comparison.
            for (const TableDesc* t = task.tables; t != nullptr; t = t->next)
                got +=
                    std::string(t->rowguid ? t->rowguid->name : "-") + ":" + index_names(t) + ";";
            EXPECT_EQ(got, c.want);
            // The first CT's index, where there is one, is on the row GUID column and must be
            // unique. That holds for the declared GX too, though its statement says nothing about
            // uniqueness; its "guid" is matched to the column GUID without regard to case.
            if (task.tables->indexes != nullptr) {
                EXPECT_EQ(task.tables->indexes->unique, 1);
            }
        } else {
            ASSERT_FALSE(errors().empty());
            EXPECT_NE(errors()[0].find(c.want), std::string::npos) << errors()[0];
            // A failed parse must not leave half-built tables in the task.
            EXPECT_EQ(task.tables, nullptr);
        }
        ac_free_task(&task);
    }
}

// Field attributes after the width: flags, precision, limits, defaults.
TEST_F(AcParse, FieldFlagsCases) {
    struct Case {
        // The places after the width are precision, key file, default, minimum, maximum and flags,
        // so the flags follow the sixth comma. Six commas with nothing behind them are an error,
        // while a seventh comma marks the flags as omitted.
        const char* attrs; // everything after the width
        int rc;
        // Omitted flags give 0, but an empty quoted text gives 0x02, and "b" gives 0 again. A bare
        // number is taken as a value and cut to a byte, so 0x1ff becomes 0xFF. A quoted text is
        // read letter by letter even when it starts with digits: "12ox" gives 0xF2 and not 12.
        uint32_t flags; // low byte
        // Each failing case spoils one place and expects the key of that place: x as the precision
        // gives badfldprec, 5 as the key file gives badkeyname, and x as the default gives
        // baddfltval.
        const char* error;
    } cases[] = {
        {",,,,,,,", 0, 0x00, nullptr},      {",,,,,,\"ru\"", 0, 0x0E, nullptr},
        {",,,,,,\"b\"", 0, 0x00, nullptr},  {",,,,,,\"v\"", 0, 0x03, nullptr},
        {",,,,,,5", 0, 0x05, nullptr},      {",,,,,,0x1ff", 0, 0xFF, nullptr},
        {",,,,,,0x2005", 0, 0x05, nullptr}, // only the low byte: bit 13 stays free
        {",,,,,,\"\"", 0, 0x02, nullptr},   {",,,,,,\"12ox\"", 0, 0xF2, nullptr},
        {",,,,,,\"z\"", -1, 0, "badflag"},  {",,,,,,(", -1, 0, "fieldflags"},
        {",,,,,,", -1, 0, "fieldflags"},    {",x,,,,,,", -1, 0, "badfldprec"},
        {",,5,,,,,", -1, 0, "badkeyname"},  {",,,x,,,,", -1, 0, "baddfltval"},
        {",,,,(,,,", -1, 0, "fieldminval"}, {",,,,,(,,", -1, 0, "fieldmaxval"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attrs);
        testhost_reset();
        TaskDesc task = {};
        // The norowid statement keeps the row GUID column out, so the field under test is the only
        // one in the CT.
        std::string text = std::string("task \"T\",\"t\"\nnorowid\nct \"C\",\"f\",\"t\"\n"
                                       " field \"A\", \"CHARACTER\", 10") +
                           c.attrs + "\nend\n";
        ASSERT_EQ(parse(text, &task), c.rc);
        if (c.rc == 0) {
            const FieldDesc* f = task.tables->fields;
            // The flag word holds the letters in its low byte and the field class in other bits.
            // Both are checked, because a number such as 0x1ff written in unmasked would spill
            // over into the bits above the letters.
            EXPECT_EQ(f->flags & FD_LETTERS, c.flags);
            EXPECT_EQ(f->flags & FD_CLASS_MASK, FC_STORED);
            EXPECT_EQ(f->flags & 0x2000u, 0u);
        } else {
            ASSERT_FALSE(errors().empty());
            EXPECT_NE(errors()[0].find(c.error), std::string::npos) << errors()[0];
        }
        ac_free_task(&task);
    }
}

// Three fields take the same statement through its type-dependent paths: the number keeps its
// default as written, the character field has the braces translated, and the TAGNUM field has its
// default split at the bar.
TEST_F(AcParse, FieldValuesAndHeadings) {
    TaskDesc task = {};
    ASSERT_EQ(
        parse("task \"T\",\"t\"\nnorowid\nct \"C\",\"f\",\"t\"\n"
              " field \"N\", \"number\", 6, 2,, \"{K}\", -5, \"99\",\"u\" heading \"Num\", 3\n"
              " field \"S\", \"CHARACTER\", 6,,, \"{K}\",,,,\n"
              " field \"M\", \"TAGNUM\", 6,,, \"TAG1|7\",,,, heading \"Mixed\"\n"
              "   relate \"D\", \"K1\", \"x\" structag \"a\",\"b\",\"c\""
              " validlist \"d\",\"e\",\"f\"\n"
              "end\n",
              &task),
        0)
        << (errors().empty() ? "" : errors()[0]);
    const FieldDesc* n = task.tables->fields;
    EXPECT_EQ(n->type, ct_numb);
    EXPECT_EQ(n->precision, 2);
    EXPECT_STREQ(n->def, "{K}"); // braces kept: not a character field
    // The minimum is given as a bare number and the maximum as a quoted text; both end up stored
    // as text.
    EXPECT_STREQ(n->min, "-5");
    EXPECT_STREQ(n->max, "99");
    EXPECT_STREQ(n->heading, "Num");
    EXPECT_EQ(n->heading_number, 3);
    const FieldDesc* s = n->next;
    EXPECT_STREQ(s->def, "K"); // character field: translated, no tree -> the key
    EXPECT_STREQ(s->min, "");
    const FieldDesc* m = s->next;
    // This field has no flags and its heading gets a leading star, while N with the flags "u"
    // keeps its heading as written.
    EXPECT_STREQ(m->heading, "*Mixed");
    // The default "TAG1|7" is cut at the bar: the part before it goes to def and the part after it
    // to def2.
    EXPECT_STREQ(m->def, "TAG1");
    EXPECT_STREQ(m->def2, "7");
    ASSERT_NE(m->relations, nullptr);
    EXPECT_STREQ(m->relations->ct_name, "D");
    ASSERT_NE(m->structag, nullptr);
    EXPECT_STREQ(m->structag->third, "c");
    ASSERT_NE(m->validlist, nullptr);
    EXPECT_STREQ(m->validlist->first, "d");
    // Three fields of width 6 make 18; norowid keeps the 40 of a ROWID column out of the sum.
    EXPECT_EQ(task.tables->total_width, 18);
    ac_free_task(&task);
}

// The index key length is the larger of the stated and the computed
// length; a column that is both a key field and a field counts twice.
TEST_F(AcParse, IndexKeyLengthCases) {
    struct Case {
        const char* index;
        // Worked through the CT below: DOM+K is 8 for the domain plus 16 for K as a key field plus
        // 16 for K as a field, so 40. A stated 50 wins over that, but a stated 1 loses against
        // DOM+S+F+NONE, which is 8 + 4 + 16 = 28 because the unknown NONE adds nothing. The
        // lower-case "dom" matches no name and gives 0.
        int32_t length;
    } cases[] = {
        {"\"DOM+K\", 0", 40}, {"\"DOM+K\", 50", 50}, {"\"S\", 0", 4},
        {"\"F\", 0", 16},     {"\"dom\", 0", 0},     {"\"DOM+S+F+NONE\", 1", 28},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        TaskDesc task = {};
        std::string text = std::string("task \"T\",\"t\"\nnorowid\nct \"C\",\"f\",\"t\"\n"
                                       " domain \"DOM\", 8\n seq \"S\", 4\n select \"K\", 16\n"
                                       " field \"K\",\"CHARACTER\",16,,,,,,,\n"
                                       " field \"F\",\"CHARACTER\",16,,,,,,,\n"
                                       " index \"I\", ") +
                           c.index + "\nend\n";
        ASSERT_EQ(parse(text, &task), 0);
        EXPECT_EQ(task.tables->indexes->key_length, c.length);
        // An index that is not on a row GUID column stays non-unique.
        EXPECT_EQ(task.tables->indexes->unique, 0);
        ac_free_task(&task);
    }
}

// CT A relates to CT B before B has been parsed, so the link can be made no sooner than the end of
// the file. Linking key fields to fields and derived fields to their source needs just the one CT.
TEST_F(AcParse, EndOfCtAndRelationLinking) {
    TaskDesc task = {};
    ASSERT_EQ(
        parse("task \"T\",\"t\"\nnorowid\n"
              "ct \"A\",\"fa\",\"t\"\n select \"NAME\", 8\n select \"OTHER\", 4\n"
              " field \"name\",\"CHARACTER\",8,,,,,,\"u\" relate \"B\", \"KB\", \"r\"\n"
              " type \"NAME\" heading \"Type\"\n"
              "end\n"
              "ct \"B\",\"fb\",\"t\"\n select \"KB\", 8\n field \"KB\",\"CHARACTER\",8,,,,,,,\n"
              "end\n",
              &task),
        0);
    const TableDesc* a = task.tables;
    const KeyFieldDesc* name = cdb_find_key_field(a, "NAME");
    ASSERT_NE(name, nullptr);
    // The key NAME is matched to the field "name" in spite of the case. It then gets KF_FIELD, and
    // KF_UPPER from the field's "u" flag. OTHER has no such field and keeps KF_FILTER alone.
    EXPECT_EQ(name->flags, KF_FILTER | KF_FIELD | KF_UPPER);
    EXPECT_EQ(cdb_find_key_field(a, "OTHER")->flags, KF_FILTER);
    EXPECT_TRUE(a->flags & TD_KEYNAMES);
    EXPECT_EQ(a->key_count, 2);
    // The type statement adds a derived field after the declared one. Its source pointer leads to
    // the field it is derived from, and its kit_field stays -1 as it has no column of its own.
    const FieldDesc* derived = a->fields->next;
    EXPECT_EQ(derived->flags, FD_READONLY | FC_TAGTYPE);
    EXPECT_EQ(derived->source, a->fields);
    EXPECT_EQ(derived->kit_field, -1);
    // The derived field is counted here although the total width leaves it out.
    EXPECT_EQ(a->field_count, 2);
    EXPECT_EQ(a->total_width, 8); // derived fields not counted
    const TableDesc* b = a->next;
    // The one key field of B has a field spelled exactly like it, so the flag that A carries is
    // not set.
    EXPECT_FALSE(b->flags & TD_KEYNAMES);
    const KeyFieldDesc* kb = cdb_find_key_field(b, "KB");
    // The target key field records who relates to it, with the CT and field names spelled as in
    // the relating CT.
    EXPECT_STREQ(kb->relating_ct, "A");
    EXPECT_STREQ(kb->relating_field, "name");
    // Field and key field lookups compare case, unlike the linking during the parse and unlike
    // ac_find_table, which finds B under "b".
    EXPECT_EQ(cdb_find_field(a, "Name"), nullptr); // exact lookup
    EXPECT_EQ(cdb_find_field(a, "name"), a->fields);
    EXPECT_EQ(cdb_find_key_field(a, "name"), nullptr);
    EXPECT_EQ(ac_find_table(&task, "b"), b);
    ac_free_task(&task);
}

// Derived widths come from the first parsed file with a CT named object.
TEST_F(AcParse, DerivedWidthsFromObjectCt) {
    // The widths live outside the task and survive ac_free_task. Without this reset an OBJECT CT
    // parsed by an earlier test would already have supplied them, and the first parse below would
    // not see the fallback width of 1.
    ac_reset_attr_widths();
    const char* user = "task \"T\",\"t\"\nnorowid\nct \"C\",\"f\",\"t\"\n type \"X\"\n"
                       " description \"X\"\n desc \"X\"\n default \"X\"\nend\n";
    TaskDesc task = {};
    ASSERT_EQ(parse(user, &task), 0);
    EXPECT_EQ(task.tables->fields->width, 1);
    EXPECT_EQ(ac_attr_width(FC_TAGTYPE), 1);
    ac_free_task(&task);
    // Both the CT name and the field names are matched without regard to case: "OBJECT" is taken
    // as the object CT, and "tagtype" supplies the width of FC_TAGTYPE.
    ASSERT_EQ(parse("task \"O\",\"t\"\nct \"OBJECT\",\"o\",\"t\"\n"
                    " field \"tagtype\",\"CHARACTER\",8,,,,,,,\n"
                    " field \"TAGDESCR\",\"CHARACTER\",80,,,,,,,\nend\n",
                    &task),
              0);
    ac_free_task(&task);
    EXPECT_EQ(ac_attr_width(FC_TAGTYPE), 8);
    EXPECT_EQ(ac_attr_width(FC_TAGDESCR), 80);
    EXPECT_EQ(ac_attr_width(FC_TAGDEFAULT), 1); // not in that CT
    // An unknown class falls back to 1 as well.
    EXPECT_EQ(ac_attr_width(0x1234), 1);
    ASSERT_EQ(parse(user, &task), 0);
    std::vector<int> widths;
    for (const FieldDesc* f = task.tables->fields; f != nullptr; f = f->next)
        widths.push_back(f->width);
    // In statement order: type takes 8 from tagtype, description and desc both take 80 from
    // TAGDESCR, and default stays at 1 because the object CT has no field for it.
    EXPECT_EQ(widths, (std::vector<int>{8, 80, 80, 1}));
    ac_free_task(&task);
    // Drops the widths again so that tests running later in this process do not inherit 8 and 80.
    ac_reset_attr_widths();
}

// A file may hold a task statement and no CT at all. Titles in braces go through translation, and
// without a message tree the key itself comes back, so "{TTL}" becomes TTL.
TEST_F(AcParse, TaskStatementsAndGuid) {
    TaskDesc task = {};
    ASSERT_EQ(
        parse("task \"T1\", \"{TTL}\" gtitle \"G1\", \"{GT}\"\nguid \"{A}\"\nguid \"B\"\n", &task),
        0);
    EXPECT_STREQ(task.name, "T1");
    EXPECT_STREQ(task.title, "TTL");
    EXPECT_STREQ(task.raw_title, "TTL");
    ASSERT_NE(task.gtitle, nullptr);
    EXPECT_STREQ(task.gtitle->first, "G1");
    EXPECT_STREQ(task.gtitle->second, "GT");
    EXPECT_STREQ(task.raw_gtitle, "GT");
    // Of two guid statements the later one wins.
    EXPECT_STREQ(task.guid, "B");
    EXPECT_EQ(task.tables, nullptr);
    // A second parse of a file without gtitle drops the graphic title.
    ASSERT_EQ(parse("task \"T2\", \"x\"\n", &task), 0);
    // The task was not freed between the two parses, so the parser itself has to clear what the
    // first file left behind.
    EXPECT_EQ(task.gtitle, nullptr);
    EXPECT_STREQ(task.name, "T2");
    ac_free_task(&task);
}

// Statement-level errors: the error key shown and what the task keeps.
TEST_F(AcParse, StatementErrorCases) {
    struct Case {
        const char* text;
        // Either a message key or the token the parser expected: a file that ends inside a CT and
        // a second ct before the end both report END. A guid inside a CT reports xlatesinct, the
        // same key as xlates there. The cases with an id statement first reach errors of the ID
        // form, in which field and select start with a control ID.
        const char* error;
    } cases[] = {
        {"ct \"C\",\"f\",\"t\"\nend\n", "TASK"},
        {"task \"T\",\"t\"\nfield \"A\",\"CHARACTER\",1,,,,,,,\n", "noctbegin"},
        {"task \"T\",\"t\"\nend\n", "noctbegin"},
        {"task \"T\",\"t\"\nct \"C\",\"f\",\"t\"\ndefines \"x\"\nend\n", "definesinct"},
        {"task \"T\",\"t\"\nct \"C\",\"f\",\"t\"\nxlates \"x\"\nend\n", "xlatesinct"},
        {"task \"T\",\"t\"\nct \"C\",\"f\",\"t\"\nguid \"x\"\nend\n", "xlatesinct"},
        {"task \"T\",\"t\"\nct \"C\",\"f\",\"t\"\nct \"D\",\"f\",\"t\"\n", "END"},
        {"task \"T\",\"t\"\nct \"C\",\"f\",\"t\"\n", "END"},
        {"task \"T\",\"t\"\nbogus\n", "FIELD/END"},
        {"task \"T\",\"t\" bogus\n", "FIELD/END"},
        {"task \"T\",\"t\"\nvtext\n", "FIELD/END"},
        {"task \"T\",\"t\"\nct \"C\",\"f\",\"t\"\n field \"A\",\"WHAT\",1,,,,,,,\nend\n",
         "VINVFLDTYP"},
        {"task \"T\",\"t\"\nct \"C\",\"f\",\"t\"\n field \"A\",ct_char,1,,,,,,,\nend\n",
         "VINVFLDTYP"},
        {"task \"T\",\"t\"\nct \"C\",\"f\",\"t\"\n field \"A\",\"CHARACTER\",-1,,,,,,,\nend\n",
         "NUMBER"},
        {"task \"T\",\"t\"\nct \"C\",\"f\",\"t\"\n seq \"S\",1\n seq \"S\",1\nend\n",
         "multseqnumbs"},
        {"task \"T\",\"t\"\nct \"C\",\"f\",\"t\"\n tagedit \"a\"\n tagedit \"b\"\nend\n",
         "multtagedit"},
        {"task \"T\",\"t\"\nct \"C\",\"f\",\"t\"\n edit bogus\nend\n", "EDIT ?"},
        {"task \"T\",\"t\"\nct \"C\",\"f\",\"t\"\n validate ,\nend\n", "VALIDATE ?"},
        {"task \"T\",\"t\"\nct \"C\",\"f\",\"t\"\n delete readonly\nend\n", "DELETE ?"},
        {"task \"T\",\"t\"\nct \"C\",\"f\",\"t\"\n id \"x\"\nend\n", "invfldid"},
        {"task \"T\",\"t\"\nct \"C\",\"f\",\"t\"\n id 1, (\nend\n", "invfldid"},
        {"task \"T\",\"t\"\nct \"C\",\"f\",\"t\"\n dialog NO_SUCH_ID, \"x\"\nend\n", "invdlgid"},
        {"task \"T\",\"t\"\nct \"C\",\"f\",\"t\"\n ctrlfld NO_SUCH_ID, \"a\",\"b\",1\nend\n",
         "unknownctrl"},
        {"task \"T\",\"t\"\nct \"C\",\"f\",\"t\"\n id 1, 0x80\n select NO_SUCH_ID, \"K\", 1\nend\n",
         "unknownsel"},
        {"task \"T\",\"t\"\nct \"C\",\"f\",\"t\"\n id 1, 0x80\n field X, tedit, \"A\", ct_char, "
         "1,,,,,,,\nend\n",
         "badfieldid"},
        {"task \"T\",\"t\"\nct \"C\",\"f\",\"t\"\n id 1, 0x80\n field 5, ct_char, \"A\", ct_char, "
         "1,,,,,,,\nend\n",
         "badfldwndtype"},
        {"task \"T\",\"t\"\ndefines \"nosuch.def\"\n", "nodefines"},
        {"task \"T\",\"t\"\nxlates \"nosuchcat\"\n", "acm_noxlates"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        testhost_reset();
        TaskDesc task = {};
        // Heap memory, since the task is later handed to ac_free_task and nothing in the test
        // frees the name itself. The four bytes are the three letters of OLD and the terminator.
        task.name = static_cast<char*>(std::malloc(4));
        std::snprintf(task.name, 4, "OLD");
        // Not an ASSERT: a case that parses by mistake still goes on to the checks below and to
        // ac_free_task.
        EXPECT_EQ(parse(c.text, &task), -1);
        // All boxes are searched, not just the first, so a case passes whether its key is in the
        // first box or in a later one.
        std::string all;
        for (const std::string& e : errors())
            all += e + "\n";
        EXPECT_NE(all.find(c.error), std::string::npos) << all;
        EXPECT_STREQ(task.name, "OLD"); // the name from before is put back
        EXPECT_EQ(task.tables, nullptr);
        ac_free_task(&task);
    }
}

TEST_F(AcParse, IdFormDefinesAndDialogs) {
    // The parse finds this file as "ac/ids.def" below the application directory set in SetUp. Its
    // names are then usable wherever the AC text takes an ID.
    write("ac/ids.def", "#define IDD_MAIN 100\n#define ID_NAME 201\n#define CT_ID 7\n");
    TaskDesc task = {};
    ASSERT_EQ(parse("defines \"ac/ids.def\"\ntask \"T\",\"t\"\nnorowid\n"
                    "ct \"C\",\"f\",\"t\"\n id CT_ID, 0xB0\n"
                    " field ID_NAME, combo, \"NAME\", ct_tagkey, 8,,,,,,, heading \"H\"\n"
                    " select ID_NAME+1, \"NAME\", 8\n"
                    " dialog IDD_MAIN, \"main\"\n ctrlfld 5, \"a\", \"b\", 12\n"
                    " panel \"P\", 1, 2, 3, 4\nend\n",
                    &task),
              0)
        << (errors().empty() ? "" : errors()[0]);
    const TableDesc* t = task.tables;
    EXPECT_EQ(t->id, 7);
    // The bits of 0xB0 are 0x80, 0x20 and 0x10, and the table shows three flags beside TD_NEW for
    // them.
    EXPECT_EQ(t->flags, TD_NEW | TD_IDFORM | TD_ID_10 | TD_ID_20);
    // The number comes from the define file, while id_text keeps the name as it was written in the
    // AC text.
    EXPECT_EQ(t->fields->id, 201);
    EXPECT_STREQ(t->fields->id_text, "ID_NAME");
    EXPECT_EQ(t->fields->control, CTL_COMBO);
    EXPECT_EQ(t->fields->type, ct_tagkey);
    EXPECT_STREQ(t->fields->heading, "*H");
    // The select statement gave ID_NAME+1, so the ID is computed: 201 + 1 = 202.
    EXPECT_EQ(t->keys->id, 202);
    EXPECT_EQ(t->dialogs->id, 100);
    EXPECT_STREQ(t->dialogs->id_text, "IDD_MAIN");
    EXPECT_EQ(t->ctrl_fields->width, 12);
    // The last of the four panel numbers, which shows that all of them were read in order.
    EXPECT_EQ(t->panel->n[3], 4);
    ac_free_task(&task);
    // The defines are held outside the task, so freeing the task does not drop them. Left loaded,
    // their names would still resolve in later tests.
    def_free_all();
}

TEST_F(AcParse, EditValidateDeleteKinds) {
    struct Case {
        const char* stmts;
        // A statement that is absent or says default gives 0. The other kinds are 1 for execute, 2
        // for external or a bare quoted text, 3 for text, 4 for noedit and 6 for list. The word
        // readonly differs by statement: edit sets the table's flag and leaves the kind at 0,
        // validate gives 4.
        uint32_t edit, validate, del;
        bool readonly, text_name, text_domain;
    } cases[] = {
        {"edit readonly", 0, 0, 0, true, false, false},
        {"edit noedit\nvalidate noedit\ndelete noedit", 4, 4, 4, false, false, false},
        {"edit external \"x\"\nvalidate \"v\"\ndelete external \"d\"", 2, 2, 2, false, false,
         false},
        {"edit execute \"a\", \"b\", \"c\"\nvalidate readonly", 1, 4, 0, false, false, false},
        {"edit list, \"l\"\nvalidate default\ndelete default", 6, 0, 0, false, false, false},
        {"edit text", 3, 0, 0, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stmts);
        // Each case runs with both file names because "edit text" looks at the name: with "%s" in
        // it a text_domain is set as well, with a plain name it is not.
        for (const char* file : {"plain", "dom%s"}) {
            TaskDesc task = {};
            std::string text = std::string("task \"T\",\"t\"\nnorowid\nct \"C\",\"") + file +
                               "\",\"t\"\n" + c.stmts + "\nend\n";
            ASSERT_EQ(parse(text, &task), 0) << (errors().empty() ? "" : errors()[0]);
            const TableDesc* t = task.tables;
            EXPECT_EQ(t->edit_kind, c.edit);
            EXPECT_EQ(t->validate_kind, c.validate);
            EXPECT_EQ(t->delete_kind, c.del);
            EXPECT_EQ((t->flags & TD_READONLY) != 0, c.readonly);
            EXPECT_EQ(t->text_name != nullptr, c.text_name);
            EXPECT_EQ(t->text_path != nullptr, c.text_name);
            // Index 3 tells the two names apart: it is '%' in "dom%s" and 'i' in "plain".
            EXPECT_EQ(t->text_domain != nullptr, c.text_name && file[3] == '%');
            ac_free_task(&task);
        }
    }
}

TEST_F(AcParse, KeyFilesHungOnFields) {
    write("key/EN/colors.key", "RED 1 Red\nGREEN 2\n");
    // The line starting with a star is skipped, so HIGH is the first entry, and its 0x10 is read
    // as 16.
    write("key/EN/tagkeys.key", "* comment\nHIGH 0x10 High\n");
    TaskDesc task = {};
    ASSERT_EQ(parse("task \"T\",\"t\"\nnorowid\nct \"C\",\"f\",\"t\"\n"
                    " field \"A\",\"KEY\",8,,\"Colors\",,,,,\n"
                    " field \"B\",\"KEY\",8,,\"colors\",,,,,\n"
                    " field \"C\",\"TAGKEY\",8,,\"colors|tagkeys\",,,,,\n"
                    " field \"D\",\"KEY\",8,,\"missing\",,,,,\nend\n",
                    &task),
              0);
    const FieldDesc* a = task.tables->fields;
    const FieldDesc* b = a->next;
    const FieldDesc* c = b->next;
    const FieldDesc* d = c->next;
    // The name is stored in lower case, which is how "Colors" finds colors.key.
    EXPECT_STREQ(a->key_file, "colors");
    ASSERT_NE(a->keys, nullptr);
    EXPECT_STREQ(a->keys->name, "RED");
    // Three fields end up pointing at the same list, so a field must not free or change the list
    // it points to.
    EXPECT_EQ(a->keys, b->keys); // one cached list
    EXPECT_EQ(c->keys, a->keys);
    // A name with a bar gives two lists: the part before the bar goes to keys, the part after it
    // to keys2.
    EXPECT_STREQ(c->key_file2, "tagkeys");
    ASSERT_NE(c->keys2, nullptr);
    EXPECT_EQ(c->keys2->value, 16);
    EXPECT_EQ(d->keys, nullptr); // a missing key file leaves no list
    ac_free_task(&task);
}

// A key-file name reaching out of the key directories is refused with an
// error naming the AC file and its line; the file it names is never read.
TEST_F(AcParse, KeyFileNamesAreSingleComponents) {
    write("key/EN/colors.key", "RED 1 Red\n");
    // Seen from key/EN, "../../outside" leads exactly to this file. It has to exist, or the case
    // could not tell a refused name from a file that was simply not found.
    write("outside.key", "SECRET 1 Secret\n");
    // The list covers climbing out, a subdirectory, the two dot names, a bad second name after a
    // good first one, and backslashes.
    for (const char* name : {"../../outside", "EN/colors", "..", ".", "colors|../x", "a\\\\b"}) {
        SCOPED_TRACE(name);
        testhost_reset();
        TaskDesc task = {};
        std::string text = std::string("task \"T\",\"t\"\nnorowid\nct \"C\",\"f\",\"t\"\n") +
                           " field \"A\",\"TAGKEY\",8,,\"" + name + "\",,,,,\nend\n";
        // A missing key file does not fail a parse, so a non-zero result here shows that the name
        // itself was rejected.
        EXPECT_NE(parse(text, &task), 0);
        ASSERT_FALSE(errors().empty());
        EXPECT_NE(errors()[0].find("acm_keyname"), std::string::npos) << errors()[0];
        EXPECT_NE(errors()[0].find("t.ac(3) acm_keyname"), std::string::npos) << errors()[0];
        ac_free_task(&task);
    }
}

TEST_F(AcParse, LoadFileSearchesAndKeepsName) {
    write("ac/one.ac", kTwoFields);
    // Points away from the test directory, so the load can succeed just by using the directory it
    // is given, and the check after it can see whether the old setting came back.
    ac_set_app_dir("/elsewhere");
    TaskDesc task = {};
    // No file name gives -1, a name that cannot be found gives -2.
    EXPECT_EQ(ac_load_file(dir.c_str(), nullptr, &task), -1);
    EXPECT_EQ(ac_load_file(dir.c_str(), "none.ac", &task), -2);
    EXPECT_STREQ(task.ac_file, "none.ac"); // the first name is kept
    // Also clears the kept file name. Without this call the next load would find "none.ac" in the
    // task and leave it there.
    ac_free_task(&task);
    // The file was written as ac/one.ac, so a bare name is looked up in the ac directory below the
    // one passed in.
    ASSERT_EQ(ac_load_file(dir.c_str(), "one.ac", &task), 0);
    EXPECT_STREQ(task.ac_file, "one.ac");
    EXPECT_STREQ(ac_get_app_dir(), "/elsewhere"); // restored after the load
    // Reloading replaces the tables instead of adding to them.
    ASSERT_EQ(ac_load_file(dir.c_str(), "one.ac", &task), 0);
    EXPECT_EQ(task.table_count, 1);
    EXPECT_EQ(task.tables->next, nullptr);
    ac_free_task(&task);
    EXPECT_EQ(task.ac_file, nullptr);
}

// The text is the same as in the default rule test, so the field list must come out the same, with
// no carriage return left in a name.
TEST_F(AcParse, CrlfFileParsesLikeLf) {
    std::string text = kTwoFields;
    std::string crlf;
    for (char ch : text)
        crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
    TaskDesc task = {};
    ASSERT_EQ(parse(crlf, &task), 0);
    EXPECT_EQ(field_names(task.tables), "A,B,ROWID");
    ac_free_task(&task);
}

// ---- Golden dumps through the acdump tool ------------------------------------------

// The output (standard output and standard error) of acdump on an AC file,
// run with the shipped data as its root.
std::string run_acdump(const std::string& tool, const char* file) {
    TestRunOptions opt;
    // Brings error messages into the compared text as well, so that a golden file covers them
    // together with the dump.
    opt.stderr_to_out = true;
    opt.env = {"QV6COMPAT", "QVROOT=" QV_SOURCE_DIR "/data"};
    // The exit status is not looked at; a tool that fails shows up through output that differs
    // from the golden file.
    return test_run_program({tool, "-d", QV_SOURCE_DIR "/data", file}, opt).out;
}

TEST(AcDumpTool, GoldenDumps) {
    std::string tool = test_build_path("tools/acdump");
    // Stops here if the tool was not built, as otherwise each case would fail with a less telling
    // difference.
    ASSERT_EQ(access(tool.c_str(), X_OK), 0) << "the acdump tool is missing: " << tool;
    struct Case {
        const char* file;   // AC file
        const char* golden; // golden dump
    } cases[] = {
        {QV_FIXTURE_DIR "/ac/full.ac", QV_FIXTURE_DIR "/ac/full.golden"},
        {QV_FIXTURE_DIR "/ac/errors.ac", QV_FIXTURE_DIR "/ac/errors.golden"},
        {QV_SOURCE_DIR "/data/ac/object.ac", QV_FIXTURE_DIR "/ac/object.golden"},
        {QV_SOURCE_DIR "/data/ac/type.ac", QV_FIXTURE_DIR "/ac/type.golden"},
        {QV_SOURCE_DIR "/data/ac/xref.ac", QV_FIXTURE_DIR "/ac/xref.golden"},
        {QV_SOURCE_DIR "/data/ac/domain.ac", QV_FIXTURE_DIR "/ac/domain.golden"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        std::string got = run_acdump(tool, c.file);
        std::string want = test_read_file(c.golden);
        // Checked before the comparison: with a missing golden file, a tool that prints nothing
        // would otherwise count as a match.
        ASSERT_FALSE(want.empty()) << "missing golden " << c.golden;
        EXPECT_EQ(got, want);
    }
}

} // namespace
