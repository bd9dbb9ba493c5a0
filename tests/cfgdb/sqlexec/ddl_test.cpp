// Definition statements: file names, column mapping, key expressions, the
// index file rebuilt from the catalogue.
#include <cstring>

#include "cfgdb/sql/sql_ddl.h"
#include "tests/cfgdb/sqlexec/sqlexec_fixture.h"

namespace {

using Ddl = SqlDir;

// Tag names, expressions and unique flags of an index file.
std::vector<std::string> tags_of(const std::string& data, const std::string& index) {
    // Reads the files directly through the kit, past the SQL engine, so the tests see what is
    // really stored. A data file that cannot be opened gives a marker entry, an index file that
    // cannot be opened an empty list.
    std::vector<std::string> out;
    DbfData* d = dbf_open(data.c_str());
    if (!d)
        return {"<no data>"};
    DbfIndex* ix = dbf_index_open(d, index.c_str());
    for (int i = 0; ix && i < dbf_index_tag_count(ix); ++i) {
        DbfTag* t = dbf_index_tag(ix, i);
        out.push_back(std::string(dbf_tag_name(t)) + "=" + dbf_tag_expr(t) +
                      (dbf_tag_unique(t) ? " unique" : ""));
    }
    dbf_close(d);
    return out;
}

TEST_F(Ddl, UniqueFileNames) {
    // The session is opened by hand because the test uses s->database before any statement has
    // run.
    open();
    // Empty files are enough to occupy the names, as neither is in the catalogue. ABCDEFGHIJK is
    // cut to ABCDEFGH, which is taken; the last letter is then replaced, A is taken too, and B is
    // free.
    for (const char* f : {"ABCDEFGH.cdb", "ABCDEFGA.cdb"})
        std::fclose(std::fopen(path(f).c_str(), "w"));
    // Eight characters, the extension and the terminator need 13 bytes.
    char name[16];
    ASSERT_EQ(sv_unique_file_name(s->database, "ABCDEFGHIJK", name), 0);
    EXPECT_STREQ(name, "ABCDEFGB.cdb");
    ASSERT_EQ(sv_unique_file_name(s->database, "SHORT", name), 0);
    EXPECT_STREQ(name, "SHORT.cdb");
    // Asking for a name creates no file, so the statement arrives at ABCDEFGB.cdb again.
    ok("CREATE TABLE ABCDEFGHIJK (A CHAR(2))");
    EXPECT_TRUE(exists("ABCDEFGB.cdb"));
    // Table names are compared in full. The repeated name is refused instead of getting the next
    // free file name.
    EXPECT_EQ(run("CREATE TABLE ABCDEFGHIJK (A CHAR(2))"), -1);
    EXPECT_EQ(sv_error(), SQLERR_TBLEXISTS);
}

TEST_F(Ddl, ColumnDefinitions) {
    // A decimal with a scale gets one more place for the point, so (8,2) is stored 9 wide, but the
    // width stops at 19: (19,2) stays 19, and 20 is refused. Without a scale the width is
    // unchanged.
    struct {
        int sql_type, width, scale;
        char type;
        int out_width, out_decimals, error;
    } cases[] = {
        {SQL_INT, 0, 0, 'N', 11, 0, 0},      {SQL_SMALLINT, 0, 0, 'N', 6, 0, 0},
        {SQL_FLOAT, 0, 0, 'F', 11, 5, 0},    {SQL_CHAR, 20, 0, 'C', 20, 0, 0},
        {SQL_DATE, 0, 0, 'D', 17, 0, 0},     {SQL_DECIMAL, 8, 2, 'N', 9, 2, 0},
        {SQL_DECIMAL, 19, 2, 'N', 19, 2, 0}, {SQL_DECIMAL, 20, 0, 0, 0, 0, SQLERR_DECWIDTH},
        {SQL_DECIMAL, 7, 0, 'N', 7, 0, 0},   {500, 1, 0, 0, 0, 0, SQLERR_INVDATATYPE},
    };
    for (auto& k : cases) {
        SqlValueItem item{};
        std::strcpy(item.name, "COL");
        item.sql_type = static_cast<int16_t>(k.sql_type);
        item.width = static_cast<int16_t>(k.width);
        item.scale = static_cast<int16_t>(k.scale);
        SqlFieldDesc f;
        sv_clear_errors();
        int rc = sv_column_definition(&item, &f);
        // A refused column defines no field, so the out values of such a case are not compared.
        if (k.error) {
            EXPECT_EQ(rc, -1);
            EXPECT_EQ(sv_error(), k.error) << k.sql_type << " " << k.width;
            continue;
        }
        ASSERT_EQ(rc, 0);
        EXPECT_EQ(f.type, k.type);
        EXPECT_EQ(f.width, k.out_width) << k.sql_type << " " << k.width;
        EXPECT_EQ(f.decimals, k.out_decimals);
    }
    ok("CREATE TABLE M (P DECIMAL(8,2), Q DATE, R SMALLINT)");
    close();
    DbfData* d = dbf_open(path("M.cdb").c_str());
    ASSERT_NE(d, nullptr);
    // The kit counts fields from 1, so P is 1, Q is 2 and R is 3.
    EXPECT_EQ(dbf_field_width(d, 1), 9);
    EXPECT_EQ(dbf_field_decimals(d, 1), 2);
    EXPECT_EQ(dbf_field_type(d, 2), 'D');
    EXPECT_EQ(dbf_field_width(d, 3), 6);
    dbf_close(d);
    EXPECT_EQ(run("CREATE TABLE W (P DECIMAL(20))"), -1);
    EXPECT_EQ(sv_error(), SQLERR_DECWIDTH);
    // The refusal must come without leaving a data file behind.
    EXPECT_FALSE(exists("W.cdb"));
}

TEST_F(Ddl, IndexExpressionsAndCatalogueRows) {
    ok("CREATE TABLE T (A DECIMAL(5), B DECIMAL(7,2), D DATE, L SMALLINT, C CHAR(4))");
    ok("CREATE INDEX T_AB ON T (A, B)");
    ok("CREATE INDEX T_A ON T (A)");
    ok("CREATE INDEX T_DC ON T (D, C)");
    ok("CREATE UNIQUE INDEX T_C ON T (C)");
    // The engine closes its files before the test opens them with the kit.
    close();
    // A key of several columns is joined as text, so numbers go through STR and dates through
    // DTOS. B is DECIMAL(7,2), stored 8 wide, hence STR(B,8,2). A single numeric column needs no
    // joining and stays plain A.
    EXPECT_EQ(tags_of(path("T.cdb"), path("T.mdx")),
              (std::vector<std::string>{"T_AB=STR(A,5,0)+STR(B,8,2)", "T_A=A", "T_DC=DTOS(D)+C",
                                        "T_C=C unique"}));
    std::vector<std::string> cat = catalogue();
    // Two rows remain even when no user table exists (see DropIndexAndTable); T adds one and its
    // four indexes one each. The T or F before the expression is the unique flag.
    ASSERT_EQ(cat.size(), 7u);
    EXPECT_EQ(cat[3], "0|T|T.cdb|T_AB|T_AB|A,B|F|STR(A,5,0)+STR(B,8,2)");
    EXPECT_EQ(cat[6], "0|T|T.cdb|T_C|T_C|C|T|C");
    // Logical columns (an L field made by the kit).
    DbfFieldDef f[] = {{"FLAG", 'L', 1, 0}, {"N", 'C', 2, 0}};
    dbf_close(dbf_create(path("lg.cdb").c_str(), f, 2));
    open();
    char lg[] = "LG";
    // Registering gives an existing file a table name in the catalogue, so later statements can
    // use it.
    ASSERT_EQ(sv_register_table(s, lg, "lg.cdb"), 0);
    ok("CREATE INDEX LG_F ON LG (FLAG, N)");
    close();
    // A logical column cannot be joined to text as it is, so the key turns it into '1' or '0'.
    EXPECT_EQ(tags_of(path("lg.cdb"), path("lg.mdx")),
              (std::vector<std::string>{"LG_F=IIF(FLAG,'1','0')+N"}));
}

TEST_F(Ddl, IndexNamesAndLimits) {
    ok("CREATE TABLE T (A CHAR(4), B CHAR(4))");
    ok("CREATE TABLE U (A CHAR(4))");
    ok("CREATE INDEX SHARED ON U (A)");
    // An index name must be unique across tables: SHARED belongs to U and is refused on T.
    EXPECT_EQ(run("CREATE INDEX SHARED ON T (A)"), -1);
    EXPECT_EQ(sv_error(), SQLERR_IDXEXISTS);
    EXPECT_EQ(run("CREATE INDEX NOCOL ON T (Z)"), -1);
    EXPECT_EQ(sv_error(), SQLERR_COLUMN);
    // Tag names hold ten characters. INDEXNAME_AB is cut to INDEXNAME_, and as INDEXNAME_CD would
    // be cut to the same name, its last character is replaced by 0.
    ok("CREATE INDEX INDEXNAME_AB ON T (A)");
    ok("CREATE INDEX INDEXNAME_CD ON T (B)");
    close();
    EXPECT_EQ(tags_of(path("T.cdb"), path("T.mdx")),
              (std::vector<std::string>{"INDEXNAME_=A", "INDEXNAME0=B"}));
    // Seven more indexes bring T to nine, and the tenth is refused.
    for (int i = 3; i <= 9; ++i)
        ok("CREATE INDEX I" + std::to_string(i) + " ON T (A)");
    EXPECT_EQ(run("CREATE INDEX I10 ON T (B)"), -1);
    EXPECT_EQ(sv_error(), SQLERR_IDXFILES);
    EXPECT_EQ(select("SELECT A FROM T").size(), 0u); // the table still opens
}

TEST_F(Ddl, DropIndexAndTable) {
    ok("CREATE TABLE T (A CHAR(4), B CHAR(4))");
    ok("CREATE INDEX T_A ON T (A)");
    ok("CREATE INDEX T_B ON T (B)");
    ok("INSERT INTO T VALUES ('x', 'y')");
    ok("DROP INDEX T_A");
    close();
    EXPECT_EQ(tags_of(path("T.cdb"), path("T.mdx")), (std::vector<std::string>{"T_B=B"}));
    // Four rows are left: the two that stay in an otherwise empty catalogue, one for T and one for
    // T_B.
    EXPECT_EQ(catalogue().size(), 4u); // packed
    EXPECT_EQ(run("DROP INDEX T_A"), -1);
    EXPECT_EQ(sv_error(), SQLERR_IDXNOTFOUND);
    // Dropping the last index removes the index file itself, and the table must still open without
    // it.
    ok("DROP INDEX T_B");
    close();
    EXPECT_FALSE(exists("T.mdx"));
    EXPECT_EQ(select("SELECT A FROM T"), (std::vector<std::string>{"x|y"}));
    // The catalogue's own table is refused with the same code as a table in use.
    EXPECT_EQ(run("DROP TABLE SYSTEM_TABLE"), -1);
    EXPECT_EQ(sv_error(), SQLERR_OPNCURSOR);
    // A table used by another open query cannot be dropped.
    open();
    // A prepared query holds the table even before a row is fetched; the drop succeeds only after
    // its cursor is closed.
    SqlCursor* other = svtext::prepare(s, "SELECT A FROM T");
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(run("DROP TABLE T"), -1);
    EXPECT_EQ(sv_error(), SQLERR_OPNCURSOR);
    sv_close_cursor(other);
    ok("DROP TABLE T");
    close();
    EXPECT_FALSE(exists("T.cdb"));
    EXPECT_EQ(catalogue().size(), 2u);
}

TEST_F(Ddl, RegisteredUniqueIndexStaysUniqueThroughRebuilds) {
    DbfFieldDef f[] = {{"TAGNAME", 'C', 10, 0}, {"ATTR", 'C', 4, 0}};
    DbfData* d = dbf_create(path("tags.cdb").c_str(), f, 2);
    // The kit makes the tag unique first. Its name is TAGS_BY_NAME cut to ten characters, the name
    // the rebuilt file must show again.
    DbfTagDef tag = {"TAGS_BY_NA", "TAGNAME", "", DBF_E_UNIQUE, 0};
    ASSERT_NE(dbf_index_create(d, path("tags.mdx").c_str(), &tag, 1), nullptr);
    dbf_close(d);
    open();
    char t[] = "TAGS", i[] = "TAGS_BY_NAME";
    ASSERT_EQ(sv_register_table(s, t, "tags.cdb"), 0);
    // The last argument records the index as unique in the catalogue. The rebuild below works from
    // there, so a lost flag would turn the tag into an ordinary one.
    ASSERT_EQ(sv_register_index(s, t, i, "tags.mdx", "TAGNAME", 1), 0);
    ok("CREATE INDEX TAGS_ATTR ON TAGS (ATTR)"); // rebuilds the whole file
    close();
    EXPECT_EQ(tags_of(path("tags.cdb"), path("tags.mdx")),
              (std::vector<std::string>{"TAGS_BY_NA=TAGNAME unique", "TAGS_ATTR=ATTR"}));
    ok("INSERT INTO TAGS VALUES ('T1', 'a')");
    // The same TAGNAME with another ATTR must fail, which shows that the rebuilt tag still
    // enforces uniqueness and is not merely marked so.
    EXPECT_EQ(run("INSERT INTO TAGS VALUES ('T1', 'b')"), -1);
    EXPECT_EQ(sv_saved_kit_error(), DBF_E_UNIQUE);
}

TEST_F(Ddl, FailedUniqueIndexKeepsTheExistingIndexes) {
    ok("CREATE TABLE T (A CHAR(4), B CHAR(4))");
    ok("CREATE INDEX T_A ON T (A)");
    ok("INSERT INTO T VALUES ('x', 'same')");
    ok("INSERT INTO T VALUES ('y', 'same')");
    // Both rows hold 'same' in B, so the unique index cannot be built. The index file must come
    // out of the failed rebuild with T_A alone, and the rows must still be found.
    EXPECT_EQ(run("CREATE UNIQUE INDEX T_B ON T (B)"), -1);
    EXPECT_EQ(sv_error(), SQLERR_KIT);
    close();
    EXPECT_EQ(tags_of(path("T.cdb"), path("T.mdx")), (std::vector<std::string>{"T_A=A"}));
    EXPECT_EQ(select("SELECT A FROM T WHERE A = 'y'"), (std::vector<std::string>{"y|same"}));
}

} // namespace
