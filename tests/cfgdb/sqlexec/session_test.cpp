// Sessions, the system catalogue, registration, open tables and file slots.
#include <sys/stat.h>

#include <cstring>

#include "tests/cfgdb/sqlexec/sqlexec_fixture.h"

namespace {

using Session = SqlDir;

const std::vector<std::string> kNewCatalogue = {
    "0|SYSTEM_TABLE|sys_file.cdb||||F|",
    "0|SYSTEM_TABLE|sys_file.cdb|SYSTEM_TABLE_INDEX|SYSTEM_TAB|TNAME|F|TNAME",
};

// A data file with one C field NAME (10) and one N field A (5).
void make_table(const std::string& path, int rows = 0) {
    DbfFieldDef f[] = {{"NAME", 'C', 10, 0}, {"A", 'N', 5, 0}};
    DbfData* d = dbf_create(path.c_str(), f, 2);
    ASSERT_NE(d, nullptr);
    for (int i = 1; i <= rows; ++i) {
        dbf_append_start(d);
        dbf_blank(d);
        dbf_field_assign(d, 1, ("R" + std::to_string(i)).c_str());
        dbf_field_assign_long(d, 2, i);
        ASSERT_EQ(dbf_append(d), 0);
    }
    ASSERT_EQ(dbf_close(d), 0);
}

TEST_F(Session, NewCatalogueHoldsItsTwoRowsAlsoForXBase) {
    open();
    close();
    EXPECT_EQ(catalogue(), kNewCatalogue);
    if (!test_have_xbase())
        GTEST_SKIP() << "Perl XBase is not installed: the independent read-back is skipped";
    TestRunResult r =
        test_xbase_read(path("sys_file.cdb"), path("sys_file.mdx"), "SYSTEM_TAB", "TNAME");
    ASSERT_EQ(r.exit_code, 0) << r.out;
    EXPECT_EQ(r.out, "0|SYSTEM_TABLE|sys_file.cdb||||0|\n"
                     "0|SYSTEM_TABLE|sys_file.cdb|SYSTEM_TABLE_INDEX|SYSTEM_TAB|TNAME|0|"
                     "TNAME\n--\nSYSTEM_TABLE\nSYSTEM_TABLE\n");
}

TEST_F(Session, DirectoriesAreSharedAfterNormalising) {
    open();
    SqlSession* other = sv_open_catalogue((dir + "/./").c_str(), "x");
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->database, s->database);
    EXPECT_EQ(sv_session_kind(other), 0x3004);
    EXPECT_EQ(sv_close(other), 0);
    EXPECT_NE(sv_databases(), nullptr); // still held by the first session
    close();
    EXPECT_EQ(sv_databases(), nullptr);
    open(); // reopens the catalogue
    EXPECT_EQ(catalogue(), kNewCatalogue);
}

TEST_F(Session, OpenErrors) {
    EXPECT_EQ(sv_open_catalogue((dir + "/missing").c_str(), "x"), nullptr);
    EXPECT_EQ(sv_error(), SQLERR_NODBDIR);
    EXPECT_EQ(sv_open(nullptr), nullptr);
    EXPECT_EQ(sv_error(), SQLERR_INVARGS);
    EXPECT_EQ(sv_open_catalogue(nullptr, "x"), nullptr);
    EXPECT_EQ(sv_error(), SQLERR_INVARGS);
    EXPECT_EQ(sv_close(nullptr), 0);
    EXPECT_EQ(sv_close_cursor(nullptr), 0);
    EXPECT_EQ(sv_session_kind(nullptr), 0x3004);
}

TEST_F(Session, RegistrationResults) {
    make_table(path("tags.cdb"));
    open();
    char t1[] = "tags", t2[] = "TAGS", t3[] = "NOPE", t4[] = "TAGS", t5[] = "TAGS";
    char i1[] = "tag_by_name_long", i2[] = "TAG_BY_NAME_LONG", i3[] = "BYA", i4[] = "X";
    EXPECT_EQ(sv_register_table(s, t1, "tags.cdb"), 0);
    EXPECT_STREQ(t1, "TAGS"); // upper-cased in place
    EXPECT_EQ(sv_register_table(s, t2, "tags.cdb"), -1);
    EXPECT_EQ(sv_error(), SQLERR_TBLEXISTS);
    EXPECT_EQ(sv_register_index(s, t3, i4, "nope.mdx", "NAME", 0), -1);
    EXPECT_EQ(sv_error(), SQLERR_TBLNOTFOUND);
    EXPECT_EQ(sv_register_index(s, t4, i1, "tags.mdx", "NAME+A", 1), 0);
    EXPECT_EQ(sv_register_index(s, t5, i2, "tags.mdx", "NAME", 0), -1);
    EXPECT_EQ(sv_error(), SQLERR_IDXEXISTS);
    EXPECT_EQ(sv_register_index(s, t5, i3, "tags.mdx", "A", 0), 0);
    char missing[] = "GONE";
    EXPECT_EQ(sv_register_table(s, missing, "gone.cdb"), -1);
    EXPECT_EQ(sv_error(), 0); // no data file: no SQL code
    char bad[] = "BAD";
    EXPECT_EQ(sv_register_table(s, bad, "../tags.cdb"), -1);
    EXPECT_EQ(sv_error(), SQLERR_INVARGS);
    close();
    std::vector<std::string> cat = catalogue();
    ASSERT_EQ(cat.size(), 5u);
    EXPECT_EQ(cat[2], "0|TAGS|tags.cdb||||F|");
    // Unique indexes are recorded "T" so that rebuilds keep them unique.
    EXPECT_EQ(cat[3], "0|TAGS|tags.cdb|TAG_BY_NAME_LONG|TAG_BY_NAM|NAME,A|T|NAME+A");
    EXPECT_EQ(cat[4], "0|TAGS|tags.cdb|BYA|BYA|A|F|A");
}

TEST_F(Session, CatalogueLookups) {
    make_table(path("t1.cdb"));
    make_table(path("t2.cdb"));
    open();
    char a[] = "T1", b[] = "T2", i1[] = "I1", i2[] = "I2", i3[] = "I3";
    ASSERT_EQ(sv_register_table(s, a, "t1.cdb"), 0);
    ASSERT_EQ(sv_register_table(s, b, "t2.cdb"), 0);
    ASSERT_EQ(sv_register_index(s, a, i1, "t1.mdx", "NAME", 0), 0);
    ASSERT_EQ(sv_register_index(s, b, i2, "t2.mdx", "NAME", 0), 0);
    ASSERT_EQ(sv_register_index(s, a, i3, "t1.mdx", "A", 0), 0);
    SqlTable* cat = s->database->catalogue;
    char name[33];
    EXPECT_EQ(sv_cat_find_table(cat, "T1"), 0);
    EXPECT_EQ(sv_cat_find_table(cat, "T"), 100);
    EXPECT_EQ(sv_cat_find_table(cat, "T3"), 100);
    EXPECT_EQ(sv_cat_find_table(cat, nullptr), -1);
    ASSERT_EQ(sv_cat_find_index(cat, "T1", nullptr), 0);
    sv_cat_word(cat, SQL_CF_INAME, name, sizeof name);
    EXPECT_STREQ(name, "I1");
    ASSERT_EQ(sv_cat_next_index(cat, "T1"), 0);
    sv_cat_word(cat, SQL_CF_INAME, name, sizeof name);
    EXPECT_STREQ(name, "I3");
    EXPECT_EQ(sv_cat_next_index(cat, "T1"), 100);
    EXPECT_EQ(sv_cat_find_index(cat, "T2", "I1"), 100);
    EXPECT_EQ(sv_table_of_index(cat, "I2", name, sizeof name), 0);
    EXPECT_STREQ(name, "T2");
    EXPECT_EQ(sv_table_of_index(cat, "I9", name, sizeof name), 100);
}

TEST_F(Session, TableOpensFromCatalogueCounters) {
    make_table(path("t.cdb"), 9);
    open();
    char t[] = "T", i[] = "BYNAME";
    ASSERT_EQ(sv_register_table(s, t, "t.cdb"), 0);
    ASSERT_EQ(sv_register_index(s, t, i, "t.mdx", "NAME+XYZ+A", 0), 0);
    {
        SqlQuery q{};
        q.index = -1;
        SqlTable* tab = sv_open_table(&q, s->database, "T");
        ASSERT_EQ(tab, nullptr); // the index file is missing
        EXPECT_EQ(sv_error(), SQLERR_NOIDXFILE);
    }
    // Build the index file and store counters in the catalogue.
    DbfData* d = dbf_open(path("t.cdb").c_str());
    DbfTagDef tag = {"BYNAME", "NAME", "", 0, 0};
    ASSERT_NE(dbf_index_create(d, path("t.mdx").c_str(), &tag, 1), nullptr);
    dbf_close(d);
    SqlTable* cat = s->database->catalogue;
    for (const char* counters : {"MAXREC 100 7", "MAXREC 100 70"}) {
        ASSERT_EQ(sv_cat_find_table(cat, "T"), 0);
        dbf_field_assign(cat->data, SQL_CF_INDX_EXP, counters);
        dbf_write(cat->data, 0);
        dbf_unlock(cat->data);
        SqlQuery q{};
        q.index = -1;
        SqlTable* tab = sv_open_table(&q, s->database, "T");
        ASSERT_NE(tab, nullptr) << sv_error();
        EXPECT_EQ(tab->max_records, 100);
        bool low = std::strcmp(counters, "MAXREC 100 7") == 0;
        EXPECT_EQ(tab->last_record, low ? 7 : 9); // lowered to the record count
        EXPECT_EQ(dbf_recno(tab->data), low ? 7 : 9);
        ASSERT_EQ(tab->index_count, 1);
        // NAME is a column, XYZ is not: the list ends there.
        EXPECT_EQ(tab->indexes[0].columns[0], 0);
        EXPECT_EQ(tab->indexes[0].columns[1], -1);
        EXPECT_EQ(tab->indexes[0].key_type, 'C');
        EXPECT_EQ(catalogue()[2].substr(0, 18), "0|T|t.cdb||||T|MAX"); // open: "T"
        sv_drop_query(s->database, &q);
        EXPECT_EQ(catalogue()[2],
                  low ? "0|T|t.cdb||||F|MAXREC 100 7" : "0|T|t.cdb||||F|MAXREC 100 9");
    }
}

TEST_F(Session, CloseWritesZeroCountersAndBudgetUsesLeastRecentlyUsed) {
    open();
    const int n = 41;
    for (int i = 0; i < n; ++i) {
        std::string name = "T" + std::to_string(i);
        make_table(path(name + ".cdb"));
        std::vector<char> t(name.begin(), name.end());
        t.push_back('\0');
        ASSERT_EQ(sv_register_table(s, t.data(), (name + ".cdb").c_str()), 0);
    }
    // The catalogue holds 2 of the 40 files: 38 tables fit.
    std::vector<SqlQuery> q(n);
    for (int i = 0; i < n; ++i) {
        q[i].index = -1;
        q[i].direction = 1;
        q[i].statement = static_cast<SqlStatement*>(std::calloc(1, sizeof(SqlStatement)));
        std::snprintf(q[i].statement->table, sizeof q[i].statement->table, "T%d", i);
        ASSERT_NE(sv_open_table(&q[i], s->database, ("T" + std::to_string(i)).c_str()), nullptr);
        if (i == 37) { // T0 is used again: T1 becomes the least recently used
            ASSERT_EQ(sv_close_idle(s->database, &q[0]), 0);
            sv_touch_slot(q[0].table, q[0].table->slot);
        }
    }
    EXPECT_EQ(sv_file_budget(), 0);
    EXPECT_NE(q[0].table, nullptr);
    for (int i : {1, 2, 3}) {
        EXPECT_EQ(q[i].table, nullptr) << i;
        EXPECT_EQ(q[i].close_reason, SQL_CLOSE_SLOTS) << i;
    }
    EXPECT_NE(q[4].table, nullptr);
    // A closed table comes back at its query's next execution.
    ASSERT_EQ(sv_close_idle(s->database, &q[1]), 0);
    ASSERT_NE(q[1].table, nullptr);
    EXPECT_EQ(q[1].close_reason, 0);
    for (auto& x : q)
        sv_drop_query(s->database, &x);
    close();
    for (const std::string& row : catalogue())
        if (row.find("|T") != std::string::npos && row.find("SYSTEM") == std::string::npos) {
            EXPECT_EQ(row.substr(row.find("||||")), "||||F|MAXREC 0 0") << row;
        }
}

TEST(SqlSlots, MaxOpenIsClamped) {
    EXPECT_EQ(sv_set_max_open(10), 40);
    EXPECT_EQ(sv_set_max_open(500), 200);
    EXPECT_EQ(sv_set_max_open(40), 40);
}

TEST(SqlSlots, TakeAndFree) {
    sv_reset_slots();
    int a = sv_take_slot(nullptr, 30);
    int b = sv_take_slot(nullptr, 10);
    EXPECT_GE(a, 0);
    EXPECT_GE(b, 0);
    EXPECT_EQ(sv_file_budget(), 0);
    EXPECT_EQ(sv_take_slot(nullptr, 1), -1); // nothing bound that could be closed
    sv_free_slot(a);
    sv_free_slot(-1);
    sv_free_slot(1000);
    EXPECT_EQ(sv_file_budget(), 30);
    sv_free_slot(b);
    sv_reset_slots();
}

} // namespace

namespace {

TEST_F(Session, CatalogueFileNamesStayInsideTheDirectory) {
    std::string db = path("db");
    ASSERT_EQ(mkdir(db.c_str(), 0700), 0);
    make_table(path("victim.cdb"), 1); // outside the database directory
    make_table(db + "/t.cdb", 1);
    s = sv_open_catalogue(db.c_str(), "x");
    ASSERT_NE(s, nullptr);
    char t[] = "T";
    ASSERT_EQ(sv_register_table(s, t, "t.cdb"), 0);
    close();
    DbfData* d = dbf_open((db + "/sys_file.cdb").c_str());
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(dbf_go(d, 3), 0);
    dbf_field_assign(d, SQL_CF_TFILE, "../victim.cdb");
    ASSERT_EQ(dbf_write(d, 0), 0);
    dbf_close(d);
    s = sv_open_catalogue(db.c_str(), "x");
    ASSERT_NE(s, nullptr);
    SqlCursor* c = svtext::prepare(s, "SELECT NAME FROM T");
    EXPECT_EQ(c, nullptr);
    EXPECT_EQ(sv_error(), SQLERR_NODBFILE);
    close();
    EXPECT_EQ(access(path("victim.cdb").c_str(), F_OK), 0);
}


// Regression: over a damaged catalogue index whose entry for an index row
// holds another key than the row itself, every further step of the index
// walk started again from the row's own key and found the same entry, so
// opening the table counted that row for ever.
TEST_F(Session, IndexWalkEndsOverAnIndexThatDisagreesWithItsRows) {
    ok("CREATE TABLE T (K CHAR(8))");
    ok("CREATE INDEX T_K ON T (K)");
    ok("CREATE INDEX T_K2 ON T (K)");
    ok("INSERT INTO T VALUES ('A')");
    close();
    // The catalogue rows: SYSTEM_TABLE, its index, T, T_K, T_K2 (record 5).
    // The index entry of record 5 gets the key "U" instead of "T".
    std::string mdx = test_read_file(path("sys_file.mdx"));
    std::string entry = std::string("\x05\0\0\0T", 5) + std::string(31, ' ');
    size_t at = mdx.find(entry);
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(mdx.find(entry, at + 1), std::string::npos);
    mdx[at + 4] = 'U';
    ASSERT_TRUE(test_write_file(path("sys_file.mdx"), mdx));
    std::vector<std::string> rows;
    EXPECT_EQ(run("SELECT K FROM T", {}, &rows), 0) << sv_error();
    EXPECT_EQ(rows, std::vector<std::string>{"A"});
}

} // namespace

namespace {

// A NUL byte written into the table name of one of T's catalogue rows, in
// the data file only (the index keeps the good key): every statement on T
// ends, with an error naming the catalogue, or reads the rows it can.
TEST_F(Session, NulByteInACatalogueTableNameEnds) {
    struct Case {
        int row; // catalogue record: 3 T, 4 T_K, 5 T_K2
        int at;  // byte of TNAME set to NUL
    };
    const Case cases[] = {{3, 0}, {3, 1}, {4, 0}, {4, 1}, {5, 0}, {5, 1}, {4, 31}};
    ok("CREATE TABLE T (K CHAR(8))");
    ok("CREATE INDEX T_K ON T (K)");
    ok("CREATE INDEX T_K2 ON T (K)");
    ok("INSERT INTO T VALUES ('A')");
    close();
    const char* files[] = {"sys_file.cdb", "sys_file.mdx", "t.cdb", "t.mdx"};
    std::vector<std::string> pristine;
    for (const char* f : files)
        pristine.push_back(test_read_file(path(f)));
    for (const Case& c : cases) {
        SCOPED_TRACE("row " + std::to_string(c.row) + " byte " + std::to_string(c.at));
        for (size_t i = 0; i < pristine.size(); ++i)
            ASSERT_TRUE(test_write_file(path(files[i]), pristine[i]));
        std::string cdb = test_read_file(path("sys_file.cdb"));
        ASSERT_GT(cdb.size(), 32u);
        size_t header = static_cast<unsigned char>(cdb[8]) | static_cast<unsigned char>(cdb[9]) << 8;
        size_t width = static_cast<unsigned char>(cdb[10]) | static_cast<unsigned char>(cdb[11]) << 8;
        size_t at = header + width * static_cast<size_t>(c.row - 1) + 1 + static_cast<size_t>(c.at);
        ASSERT_LT(at, cdb.size());
        cdb[at] = '\0';
        ASSERT_TRUE(test_write_file(path("sys_file.cdb"), cdb));
        for (const char* statement : {"SELECT K FROM T", "INSERT INTO T VALUES ('B')"}) {
            SCOPED_TRACE(statement);
            EXPECT_EQ(run(statement), -1);
            EXPECT_EQ(sv_error(), SQLERR_KIT);
            SqlHookInfo info = {11, nullptr, nullptr};
            std::string text = sv_report_error(&info, sv_error());
            EXPECT_NE(text.find("sys_file.cdb: row " + std::to_string(c.row) +
                                ": damaged row (control byte in TNAME)"),
                      std::string::npos)
                << text;
        }
        close();
    }
}

} // namespace
