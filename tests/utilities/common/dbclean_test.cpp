// The table clean-up helpers on an application whose tables were made the
// way the table layer makes them (kit files registered in the catalogue).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "platform/dbf/dbf.h"
#include "tests/support/svtext.h"
#include "tests/support/tempdir.h"
#include "utilities/common/dbclean.h"

namespace {

// The tests build an application directory of real kit files, run the clean-up helpers on it and
// compare three things: the lines printed on stdout, the files that remain and the cross-reference
// rows that remain. make_application sets the scene through make_registered, which first writes
// and closes a table's files and then enters them in the catalogue. The checks go round the SQL
// layer: xref() reads qvxref.cdb directly and exists() asks the file system. Sessions that a test
// leaves open are closed in TearDown.
const std::vector<DbfFieldDef> kXrefFields = {{"XREFNAME", 'C', 32, 0},
                                              {"XREFCTNAME", 'C', 16, 0},
                                              {"XREFRECID", 'C', 16, 0}};
// The key joins the three fixed-width fields, 32 + 16 + 16 = 64 characters. The tag is not unique.
const std::vector<DbfTagDef> kXrefTags = {
    {"XREFKEY", "XREFNAME+XREFCTNAME+XREFRECID", "", 0, 0}};
const std::vector<DbfFieldDef> kAnimFields = {{"NAME", 'C', 10, 0}};

class DbcCleanUp : public ::testing::Test {
protected:
    TestTempDir tmp{"dbclean"};
    // Initialised from tmp, so it must stay declared after it.
    std::string app = tmp.path();

    void TearDown() override {
        // Closes the first session of the first database until no database is left, which also
        // covers a test that an ASSERT ended before its own sv_close. The kit is shut down only
        // after that.
        while (sv_databases())
            sv_close(sv_databases()->sessions->session);
        sv_kit_init(-1);
        sv_reset_slots();
    }

    // Returns void because the ASSERT macros leave the function with a plain return. Row values go
    // by position, and a row shorter than the field list leaves its remaining fields blank.
    void make_registered(const char* table, const std::vector<DbfFieldDef>& fields,
                         const std::vector<DbfTagDef>& tags,
                         const std::vector<std::vector<std::string>>& rows) {
        // Only the file names are lower-cased: PNT gives pnt.cdb and pnt.mdx, while the catalogue
        // keeps the name PNT.
        std::string lower = table;
        for (char& ch : lower)
            ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        DbfData* d = dbf_create(tmp.file(lower + ".cdb").c_str(), fields.data(),
                                static_cast<int>(fields.size()));
        ASSERT_NE(d, nullptr);
        ASSERT_NE(dbf_index_create(d, tmp.file(lower + ".mdx").c_str(), tags.data(),
                                   static_cast<int>(tags.size())),
                  nullptr);
        for (const auto& row : rows) {
            ASSERT_EQ(dbf_append_start(d), 0);
            dbf_blank(d);
            // Kit fields count from 1, so row[0] goes to field 1.
            for (size_t f = 0; f < row.size(); ++f)
                dbf_field_assign(d, static_cast<int>(f) + 1, row[f].c_str());
            ASSERT_EQ(dbf_append(d), 0);
        }
        ASSERT_EQ(dbf_close(d), 0);
        SqlSession* s = sv_open_catalogue(app.c_str(), "test");
        ASSERT_NE(s, nullptr);
        // A writable copy with its terminating zero, four characters for PNT.
        std::vector<char> t(table, table + std::strlen(table) + 1);
        ASSERT_EQ(sv_register_table(s, t.data(), (lower + ".cdb").c_str()), 0);
        // Every tag is registered with the same .mdx file, since one index file holds all tags of
        // the table.
        for (const DbfTagDef& tag : tags) {
            std::vector<char> i(tag.name, tag.name + std::strlen(tag.name) + 1);
            ASSERT_EQ(sv_register_index(s, t.data(), i.data(), (lower + ".mdx").c_str(),
                                        tag.expr, tag.unique != 0),
                      0);
        }
        sv_close(s);
    }

    // The live rows of QVXREF as "NAME CTNAME".
    std::vector<std::string> xref() {
        std::vector<std::string> out;
        DbfData* d = dbf_open(tmp.file("qvxref.cdb").c_str());
        if (!d)
            return {"<no qvxref.cdb>"};
        // Record numbers run from 1 in file order, not in key order, so the expected lists keep
        // the order in which make_application added the rows. Rows marked deleted still count in
        // dbf_reccount and are skipped.
        for (int r = 1; r <= dbf_reccount(d); ++r) {
            dbf_go(d, r);
            if (dbf_deleted(d))
                continue;
            std::string n = dbf_field_text(d, 1), c = dbf_field_text(d, 2);
            // Cuts the blank padding at the first blank. A text that fills its field has no blank,
            // find gives npos and substr keeps it whole.
            out.push_back(n.substr(0, n.find(' ')) + " " + c.substr(0, c.find(' ')));
        }
        dbf_close(d);
        return out;
    }
    bool exists(const char* file) { return access(tmp.file(file).c_str(), F_OK) == 0; }

    void make_application(const std::vector<const char*>& tables) {
        // PUMP1 and LEVEL1 each occur under two CT names, so a clean-up that went by tag name
        // instead of CT name would remove the wrong rows.
        make_registered("QVXREF", kXrefFields, kXrefTags,
                        {{"PUMP1", "PNT", "1"},
                         {"LEVEL1", "SCRIVANE", "7"},
                         {"PUMP1", "BAR", "2"},
                         {"MSG1", "SYM", "4"},
                         {"LEVEL1", "QVOBJECT", "9"}});
        for (const char* t : tables)
            make_registered(t, kAnimFields, {{"NAME", "NAME", "", 0, 0}}, {{"x"}});
    }
};

TEST_F(DbcCleanUp, RemoveOldTables) {
    make_application({"PNT", "BAR"});
    const char* names[] = {"PNT", "BAR", "CHART"};
    testing::internal::CaptureStdout();
    // CHART has neither a table nor cross-references: printed, no failure.
    EXPECT_EQ(dbc_remove_old_tables(names, 3, app.c_str(), "QVXREF"), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "SV_PREPARE error for drop table CHART\n");
    for (const char* f : {"pnt.cdb", "pnt.mdx", "bar.cdb", "bar.mdx"})
        EXPECT_FALSE(exists(f)) << f;
    // Of the five rows the two under PNT and BAR are gone, and the other three keep their order.
    EXPECT_EQ(xref(), (std::vector<std::string>{"LEVEL1 SCRIVANE", "MSG1 SYM", "LEVEL1 QVOBJECT"}));
}

// A refused name prints one line and counts as one failure. The long name has 34 characters and is
// refused, while one of 32 with an underscore passes.
TEST_F(DbcCleanUp, NamesThatAreNoIdentifiersAreRefused) {
    make_application({"PNT"});
    struct Case {
        const char* name;
        const char* line;
    } cases[] = {
        {"PNT;X", "SV_PREPARE error for drop table PNT;X\n"},
        {"PNT X", "SV_PREPARE error for drop table PNT X\n"},
        {"", "SV_PREPARE error for drop table \n"},
        {"A234567890123456789012345678901234", "SV_PREPARE error for drop table "
                                               "A234567890123456789012345678901234\n"},
    };
    SqlSession* s = dbc_connect_application(app.c_str());
    ASSERT_NE(s, nullptr);
    for (const Case& c : cases) {
        testing::internal::CaptureStdout();
        // The address of the single name serves as an array of one.
        EXPECT_EQ(dbc_drop_tables(&c.name, 1, s), 1) << c.name;
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.line);
    }
    sv_close(s);
    // PNT;X and PNT X must not be cut down to PNT, which would have dropped this table.
    EXPECT_TRUE(exists("pnt.cdb"));
    EXPECT_EQ(dbc_plain_table_name("A23456789012345678901234567890_2"), 1); // 32 characters
}

TEST_F(DbcCleanUp, QuotedNameDeletesNothing) {
    make_application({});
    std::vector<std::string> before = xref();
    SqlSession* s = dbc_connect_application(app.c_str());
    ASSERT_NE(s, nullptr);
    // Pasted into a statement as it stands, the first name would close the quote and make the
    // condition true for every row. Taken as a plain value it matches no CT name.
    const char* names[] = {"SYM' OR 'A'='A", "NONE"};
    testing::internal::CaptureStdout();
    EXPECT_EQ(dbc_clear_xref(names, 2, s, "QVXREF"), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // A cross-reference table name that is no identifier: nothing runs.
    testing::internal::CaptureStdout();
    // The result 2 matches the two lines printed, one for the single name and one for the pack
    // statement.
    EXPECT_EQ(dbc_clear_xref(names, 1, s, "QVXREF WHERE 1=1"), 2);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "SV_PREPARE error for table SYM' OR 'A'='A\n"
              "SV_PREPARE error - Pack XREF statement\n");
    sv_close(s);
    EXPECT_EQ(xref(), before);
}

// The old chart and pen tables (chart.cdb, pen.cdb) are old animation
// tables like the others; the application's own are gchart and gpen.
TEST_F(DbcCleanUp, OldTablesIncludeChartAndPen) {
    make_application({"PNT", "SYM", "CHART", "PEN"});
    testing::internal::CaptureStdout();
    EXPECT_EQ(dbc_clear_old_xref(app.c_str(), "QVXREF"), 0);
    EXPECT_EQ(dbc_drop_old_tables(app.c_str()), 0);
    std::string out = testing::internal::GetCapturedStdout();
    // The ten absent tables are passed over: a converted application's
    // clean-up reports no error for tables it never had.
    EXPECT_EQ(out.find("SV_PREPARE error for drop table"), std::string::npos) << out;
    for (const char* f : {"pnt.cdb", "sym.cdb", "chart.cdb", "pen.cdb"})
        EXPECT_FALSE(exists(f)) << f;
    // The SCRIVANE and BAR references go although no such tables were made here, so clearing does
    // not depend on a table being present. QVOBJECT is not among the old tables and keeps its row.
    EXPECT_EQ(xref(), (std::vector<std::string>{"LEVEL1 QVOBJECT"}));
}

TEST_F(DbcCleanUp, NoApplicationNoChange) {
    // The directory is not created, so connecting fails and the helper reports it once and returns
    // 1.
    std::string missing = app + "/none";
    testing::internal::CaptureStdout();
    EXPECT_EQ(dbc_drop_old_tables(missing.c_str()), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Error connecting to application " + missing + "\n");
}

} // namespace
