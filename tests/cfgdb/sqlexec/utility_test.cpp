// The batch utilities' clean-up statements on an application whose tables
// were made the way the table layer makes them: data and index files written
// through the kit, then registered in the catalogue (unique indexes "T").
#include <cstring>

#include "tests/cfgdb/sqlexec/sqlexec_fixture.h"

namespace {

class Utility : public SqlDir {
protected:
    // Creates a data file with its index file and registers both.
    void make_registered(const char* table, const std::vector<DbfFieldDef>& fields,
                         const std::vector<DbfTagDef>& tags,
                         const std::vector<std::vector<std::string>>& rows) {
        std::string lower = table;
        for (char& ch : lower)
            ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        std::string data = path(lower + ".cdb"), index = path(lower + ".mdx");
        DbfData* d = dbf_create(data.c_str(), fields.data(), static_cast<int>(fields.size()));
        ASSERT_NE(d, nullptr);
        ASSERT_NE(dbf_index_create(d, index.c_str(), tags.data(), static_cast<int>(tags.size())),
                  nullptr);
        for (const auto& row : rows) {
            ASSERT_EQ(dbf_append_start(d), 0);
            dbf_blank(d);
            for (size_t f = 0; f < row.size(); ++f)
                dbf_field_assign(d, static_cast<int>(f) + 1, row[f].c_str());
            ASSERT_EQ(dbf_append(d), 0);
        }
        ASSERT_EQ(dbf_close(d), 0);
        open();
        std::vector<char> t(table, table + std::strlen(table) + 1);
        ASSERT_EQ(sv_register_table(s, t.data(), (lower + ".cdb").c_str()), 0);
        for (const DbfTagDef& tag : tags) {
            std::vector<char> i(tag.name, tag.name + std::strlen(tag.name) + 1);
            ASSERT_EQ(sv_register_index(s, t.data(), i.data(), (lower + ".mdx").c_str(), tag.expr,
                                        tag.unique != 0),
                      0);
        }
    }

    // The statements of the utilities' table clean-up for `names`: drop
    // each table, clear its cross-references, pack XREF.  Each result in
    // order ("0", or the error code).
    std::vector<std::string> remove_old_tables(const std::vector<std::string>& names) {
        std::vector<std::string> results;
        auto result = [&](int rc) {
            results.push_back(rc == 0 ? "0" : std::to_string(sv_error()));
        };
        for (const std::string& n : names)
            result(run("DROP TABLE " + n));
        for (const std::string& n : names)
            result(run("DELETE FROM XREF WHERE XREFCTNAME = ?", {n}));
        result(run("PACK TABLE XREF"));
        close();
        return results;
    }
};

const std::vector<DbfFieldDef> kXrefFields = {{"XREFNAME", 'C', 32, 0},
                                              {"XREFCTNAME", 'C', 16, 0},
                                              {"XREFRECID", 'C', 16, 0},
                                              {"ROWID", 'C', 40, 0}};
const std::vector<DbfTagDef> kXrefTags = {{"XREFKEY", "XREFNAME+XREFCTNAME+XREFRECID", "", 0, 0},
                                          {"ROWIDNDX", "ROWID", "", DBF_E_UNIQUE, 0}};

TEST_F(Utility, CleanUpStatementsOnARegisteredApplication) {
    make_registered("XREF", kXrefFields, kXrefTags,
                    {{"PUMP1", "PNT", "1", "g1"},
                     {"LEVEL1", "SCRIVANE", "7", "g2"},
                     {"PUMP1", "BAR", "2", "g3"},
                     {"TEMPS", "PNT", "3", "g4"},
                     {"LEVEL1", "QVOBJECT", "9", "g5"},
                     {"MSG1", "BAR", "4", "g6"}});
    const std::vector<DbfFieldDef> anim = {{"NAME", 'C', 10, 0}, {"ROWID", 'C', 40, 0}};
    make_registered("PNT", anim, {{"PNTNAME", "NAME", "", 0, 0}}, {{"P1", "r1"}});
    make_registered("BAR", anim, {{"BARNAME", "NAME", "", 0, 0}}, {{"B1", "r2"}});
    close();
    std::vector<std::string> xref_before = dump(path("xref.cdb"));
    std::vector<std::string> cat_before = catalogue();
    ASSERT_EQ(cat_before.size(), 9u);

    // PNT and BAR go; CHART has neither a table nor cross-references.
    EXPECT_EQ(remove_old_tables({"PNT", "BAR", "CHART"}),
              (std::vector<std::string>{"0", "0", "-1207", "0", "0", "100", "0"}));

    for (const char* f : {"pnt.cdb", "pnt.mdx", "bar.cdb", "bar.mdx"})
        EXPECT_FALSE(exists(f)) << f;
    EXPECT_EQ(dump(path("xref.cdb")), (std::vector<std::string>{xref_before[1], xref_before[4]}));
    // Only the rows of the dropped tables left the catalogue; the unique
    // index keeps its "T".  XREF was never appended to by the engine: its
    // last record stays 0 (not a ring, so the next INSERT counts again).
    std::vector<std::string> cat_after;
    for (const std::string& row : cat_before)
        if (row.rfind("0|PNT|", 0) != 0 && row.rfind("0|BAR|", 0) != 0)
            cat_after.push_back(row);
    cat_after[2] = "0|XREF|xref.cdb||||F|MAXREC 0 0";
    EXPECT_EQ(catalogue(), cat_after);
    EXPECT_EQ(cat_after[4], "0|XREF|xref.cdb|ROWIDNDX|ROWIDNDX|ROWID|T|ROWID");

    // The packed index file is in key order, also for an independent reader.
    if (test_have_xbase()) {
        TestRunResult r =
            test_xbase_read(path("xref.cdb"), path("xref.mdx"), "XREFKEY", "XREFNAME");
        ASSERT_EQ(r.exit_code, 0) << r.out;
        std::string got = r.out;
        EXPECT_EQ(got.substr(got.find("--\n")), "--\nLEVEL1\nLEVEL1\n");
    }

    // ROWIDNDX still refuses a duplicate after the pack.
    EXPECT_EQ(run("INSERT INTO XREF (XREFNAME, ROWID) VALUES (?, ?)", {"X", "g2"}), -1);
    EXPECT_EQ(sv_saved_kit_error(), DBF_E_UNIQUE);
    EXPECT_EQ(select("SELECT XREFNAME FROM XREF WHERE XREFNAME = ?", {"LEVEL1"}),
              (std::vector<std::string>{"LEVEL1|QVOBJECT|9|g5", "LEVEL1|SCRIVANE|7|g2"}));
}

TEST_F(Utility, ClearingNamesWithoutRowsChangesNothing) {
    make_registered("XREF", kXrefFields, kXrefTags, {{"PUMP1", "SYM", "1", "g1"}});
    close();
    std::vector<std::string> before = dump(path("xref.cdb"));
    EXPECT_EQ(run("DELETE FROM XREF WHERE XREFCTNAME = ?", {"PNT"}), -1);
    EXPECT_EQ(sv_error(), SQLWRN_NOTFOUND);
    // A name holding a quote travels as a parameter, never as statement text.
    EXPECT_EQ(run("DELETE FROM XREF WHERE XREFCTNAME = ?", {"SYM' OR 'A'='A"}), -1);
    EXPECT_EQ(sv_error(), SQLWRN_NOTFOUND);
    close();
    EXPECT_EQ(dump(path("xref.cdb")), before);
}

} // namespace
