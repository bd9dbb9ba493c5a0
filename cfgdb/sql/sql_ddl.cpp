// sql_ddl: CREATE/DROP TABLE and CREATE/DROP INDEX.
#include "cfgdb/sql/sql_ddl.h"

#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cfgdb/sql/sql_err.h"
#include "cfgdb/sql/sql_exec.h"
#include "cfgdb/sql/sql_parse.h"
#include "cfgdb/sql/sql_session.h"
#include "cfgdb/sql/sql_value.h"
#include "platform/dbf/dbf.h"

namespace {

// Carries out table and index definitions by changing two things together: the files in the
// database directory and the rows of the catalogue table. The exec_ functions check the statement,
// do the file and catalogue work and return plain codes, which the sv_exec_ wrappers turn into the
// current error. Index changes read the table's tags from the catalogue, detach the table from its
// users and pass the tag list to create_index_file. File names and tags must be gathered before
// that detach, and a statement that still needs the catalogue afterwards fetches its pointer
// again.
int g_dbf_extension = 0;

bool file_exists(SqlDatabase* db, const char* name) {
    char path[PATH_MAX];
    sv_db_path(db, name, path, sizeof path);
    return access(path, F_OK) == 0;
}

// The result of std::remove is ignored, so a file that is not there is no error. create_index_file
// relies on this for a table's first index, and exec_drop_table for a name it has listed twice.
void remove_file(SqlDatabase* db, const char* name) {
    char path[PATH_MAX];
    sv_db_path(db, name, path, sizeof path);
    std::remove(path);
}

// Counts up to the first entry with an empty name; a null list counts as 0. The list must end with
// such an entry, which sv_read_tag_infos provides by allocating zeroed entries beyond the tags it
// reads.
int tag_count(const SqlTagInfo* tags) {
    int n = 0;
    while (tags && tags[n].name[0])
        ++n;
    return n;
}

// Recreates an index file with the tags (none: the file is only removed).
// 0, or SQLERR_KIT with the kit failure recorded (sv_kit_failure; the new
// file removed).  Sets no current error.
int create_index_file(SqlDatabase* db, const char* data_file, const char* index_file,
                      const SqlTagInfo* tags) {
    // The old file goes before the tags are counted, so an empty list leaves the table without an
    // index file. Dropping a table's last index ends this way.
    remove_file(db, index_file);
    int n = tag_count(tags);
    if (n == 0)
        return 0;
    char path[PATH_MAX], ipath[PATH_MAX];
    sv_db_path(db, data_file, path, sizeof path);
    sv_db_path(db, index_file, ipath, sizeof ipath);
    // Opened by path, apart from any SqlTable, because the kit builds the tags from an open data
    // file. The callers detach the table before they come here.
    DbfData* d = dbf_open(path);
    if (!d)
        return sv_kit_failure_on(path);
    DbfTagDef defs[48];
    if (n > 47)
        n = 47;
    for (int i = 0; i < n; ++i)
        defs[i] = DbfTagDef{tags[i].name, tags[i].expr, "", tags[i].unique, 0};
    DbfIndex* ix = dbf_index_create(d, ipath, defs, n);
    int rc = ix ? 0 : sv_kit_failure_on(ipath);
    // The close stands first in the condition so that it runs even when the index could not be
    // created. Its own failure counts only if nothing failed before it.
    if (dbf_close(d) != 0 && rc == 0)
        rc = sv_kit_failure_on(ipath);
    if (rc != 0)
        std::remove(ipath);
    return rc;
}

// Whether the query is the only user of its table and the table may be
// changed by a definition statement.
bool sole_user(SqlDatabase* db, SqlQuery* q) {
    // The user list must hold exactly one entry, and that entry must be q. With a second user the
    // table would be closed under another query, so the callers answer SQLERR_OPNCURSOR.
    SqlTable* t = q->table;
    if (!t->users || t->users->query != q || t->users->next)
        return false;
    // The catalogue cannot be the target of a definition statement, because the statement edits
    // the catalogue's rows while it changes its target.
    if (std::strcmp(t->name, SQL_CAT_TABLE) == 0)
        return false;
    if (db->serial && std::strcmp(t->name, "SERIAL_TABLE") == 0)
        return false;
    return true;
}

// Copies a catalogue field without its trailing blanks.
void cat_trimmed(SqlTable* cat, int field, char* out, size_t size) {
    // Text beyond size - 1 characters is cut first, then the blanks at the end go. Blanks inside
    // the text stay, which a key expression needs.
    std::snprintf(out, size, "%s", dbf_field_text(cat->data, field));
    size_t n = std::strlen(out);
    while (n > 0 && out[n - 1] == ' ')
        out[--n] = '\0';
}

// The index name is the text of the statement's first token. Null, when there is no token, makes
// exec_create_index and exec_drop_index return SQLERR_INVARGS.
const char* index_name(const SqlQuery* q) {
    const SqlTokenNode* n = q->statement->tokens;
    return n && n->token ? n->token->text : nullptr;
}

// A failed kit operation on the database's catalogue: SQLERR_KIT.
int catalogue_failure(SqlDatabase* db) {
    char path[PATH_MAX];
    sv_db_path(db, SQL_CAT_FILE, path, sizeof path);
    return sv_kit_failure_on(path);
}

// sv_column_definition: 0, SQLERR_DECWIDTH or SQLERR_INVDATATYPE.
int column_definition(const SqlValueItem* item, SqlFieldDesc* out) {
    std::memset(out, 0, sizeof *out);
    std::snprintf(out->name, sizeof out->name, "%s", item->name);
    // Width and scale from the statement are only starting values. INT, SMALLINT, FLOAT and DATE
    // replace the width with a fixed one; CHAR and DECIMAL build on the given width.
    out->width = item->width;
    out->decimals = item->scale;
    switch (item->sql_type) {
    case SQL_INT:
        out->type = 'N', out->width = 11, out->decimals = 0;
        break;
    case SQL_SMALLINT:
        out->type = 'N', out->width = 6, out->decimals = 0;
        break;
    case SQL_FLOAT:
        out->type = 'F', out->width = 11, out->decimals = 5;
        break;
    case SQL_CHAR:
        out->type = 'C';
        break;
    case SQL_DATE:
        out->type = 'D', out->width = 17;
        break;
    case SQL_DECIMAL:
        out->type = 'N';
        // The width of an N field includes the decimal point, so a scale above 0 costs one more
        // character: width 10 with scale 2 becomes width 11 with 2 decimals. A width of 19 is not
        // raised further, and 20 is refused below.
        if (out->decimals > 0 && out->width < 19)
            ++out->width;
        if (out->width > 19)
            return SQLERR_DECWIDTH;
        break;
    default:
        return SQLERR_INVDATATYPE;
    }
    return 0;
}

} // namespace

void sv_set_dbf_extension(int on) {
    g_dbf_extension = on;
}

int sv_column_definition(const SqlValueItem* item, SqlFieldDesc* out) {
    return sv_return(column_definition(item, out));
}

// Tries the first 8 characters of the table name as they stand, then endings that count up through
// the letters. For CUSTOMERS that is CUSTOMER, then CUSTOMEA to CUSTOMEZ, then endings where the
// seventh letter moves on as well, such as CUSTOMFA. Only the absence of the file is established
// here; the caller creates it.
int sv_unique_file_name(SqlDatabase* db, const char* table, char* out) {
    const char* ext = g_dbf_extension ? ".dbf" : ".cdb";
    char base[9];
    std::snprintf(base, sizeof base, "%s", table);
    int len = static_cast<int>(std::strlen(base));
    if (len == 0)
        return -1;
    std::snprintf(out, 16, "%s%s", base, ext);
    if (!file_exists(db, out))
        return 0;
    // limit is the leftmost position the count may change. It starts at the last character and
    // moves left once the letter at that position has reached Z, but stops at 1, so the first
    // character of the name stays. A one-character name has nothing to vary and gets -1 if its
    // file exists.
    for (int limit = len - 1; limit > 0; --limit) {
        // One below A, because the loop increments before it tries a name; the first try then ends
        // in A.
        base[len - 1] = 'A' - 1;
        do {
            int i = len - 1;
            ++base[i];
            // Carries to the left as in an addition: after CUSTOMEZ the last letter passes Z and
            // returns to A, while the one before it goes from E to F, giving CUSTOMFA. The test on
            // i keeps the carry from going left of limit.
            while (base[i] > 'Z' && i > limit) {
                base[i] = 'A';
                --i;
                ++base[i];
            }
            std::snprintf(out, 16, "%s%s", base, ext);
            if (!file_exists(db, out))
                return 0;
        } while (base[limit] < 'Z');
    }
    return -1;
}

// A name of up to 10 characters is its own tag. A longer one is cut to 10, and if a slot already
// has that tag, the tenth character is replaced: CUSTOMER_NAME gives CUSTOMER_N, then CUSTOMER_0,
// CUSTOMER_1 and so on up to CUSTOMER_8.
int sv_index_tag_name(const SqlTable* t, const char* index, char* out) {
    std::snprintf(out, 11, "%s", index);
    if (std::strlen(index) <= 10)
        return 0;
    // The pass with -1 tests the cut name unchanged; the digits start at 0.
    for (int candidate = -1; candidate <= 8; ++candidate) {
        if (candidate >= 0)
            out[9] = static_cast<char>('0' + candidate);
        bool taken = false;
        for (int i = 0; t && i < t->index_count && !taken; ++i)
            taken = std::strcmp(t->indexes[i].tag, out) == 0;
        if (!taken)
            return 0;
    }
    return -1;
}

int sv_index_column_list(const SqlValueArray* items, char* out, int size) {
    std::string s;
    for (int i = 0; items && i < items->count; ++i) {
        if (i)
            s += ",";
        s += items->items[i].name;
    }
    // The second test leaves room for the terminating zero: a list of exactly size characters is
    // already too long. On failure nothing is written to out.
    if (s.size() > 255 || static_cast<int>(s.size()) >= size)
        return -1;
    std::snprintf(out, static_cast<size_t>(size), "%s", s.c_str());
    return 0;
}

int sv_index_expression(const SqlTable* t, const SqlValueArray* items, char* out, int size) {
    std::string s;
    for (int i = 0; items && i < items->count; ++i) {
        int col = sv_column_index(t, items->items[i].name);
        if (col < 0)
            return -1;
        const SqlColumn& c = t->columns[col];
        char term[64];
        switch (c.dbf_type) {
        // DTOS turns a date into text in the order year, month, day, so that the order of the text
        // is the order of the dates.
        case 'D':
            std::snprintf(term, sizeof term, "DTOS(%s)", c.name);
            break;
        case 'F':
        case 'N':
            // The parts of a longer key are joined as text, so a number must become text of a
            // fixed width. An index on NAME and a number AMOUNT of width 11 with 2 decimals gets
            // NAME+STR(AMOUNT,11,2), while an index on AMOUNT alone uses the plain field and keeps
            // its numeric order.
            if (items->count > 1)
                std::snprintf(term, sizeof term, "STR(%s,%d,%d)", c.name, c.width, c.decimals);
            else
                std::snprintf(term, sizeof term, "%s", c.name);
            break;
        case 'L':
            std::snprintf(term, sizeof term, "IIF(%s,'1','0')", c.name);
            break;
        default:
            std::snprintf(term, sizeof term, "%s", c.name);
            break;
        }
        if (i)
            s += "+";
        s += term;
    }
    if (s.size() > 255 || static_cast<int>(s.size()) >= size)
        return -1;
    std::snprintf(out, static_cast<size_t>(size), "%s", s.c_str());
    return 0;
}

// Leaves the catalogue positioned on the table's row, so a caller that needs another row must look
// it up afterwards. A data file name refused by sv_plain_file_name makes the row unusable. The
// index file name is derived from the data file name, not read from a field of its own.
int sv_table_files(SqlDatabase* db, const char* name, char* data_file, char* index_file) {
    SqlTable* cat = nullptr;
    if (sv_need_catalogue_code(db, &cat) != 0 || sv_cat_find_table_code(cat, name) != 0)
        return -1;
    sv_cat_word(cat, SQL_CF_TFILE, data_file, 16);
    if (!sv_plain_file_name(data_file))
        return -1;
    sv_index_file_name(data_file, index_file, 16);
    return 0;
}

// Walks the table's index rows and so moves the catalogue's position. Null means that memory ran
// out; a catalogue that cannot be had gives an empty list instead.
SqlTagInfo* sv_read_tag_infos(SqlDatabase* db, const char* name, int count) {
    if (count < 0)
        count = 0;
    // Two entries beyond count: one that exec_create_index fills with the new tag, and one that
    // stays zeroed as the end of the list.
    auto* tags =
        static_cast<SqlTagInfo*>(std::calloc(static_cast<size_t>(count) + 2, sizeof(SqlTagInfo)));
    if (!tags)
        return nullptr;
    SqlTable* cat = nullptr;
    if (sv_need_catalogue_code(db, &cat) != 0)
        return tags;
    int r = sv_cat_find_index_code(cat, name, nullptr);
    for (int i = 0; i < count && r == 0; ++i) {
        sv_cat_word(cat, SQL_CF_IFILE, tags[i].name, sizeof tags[i].name);
        // The whole expression: it may hold blanks of its own.
        cat_trimmed(cat, SQL_CF_INDX_EXP, tags[i].expr, sizeof tags[i].expr);
        tags[i].unique = dbf_field_text(cat->data, SQL_CF_UNIQFLAG)[0] == 'T' ? DBF_E_UNIQUE : 0;
        r = sv_cat_next_index_code(cat, name);
    }
    return tags;
}

// File names and tags are collected while the table is still attached, because its index_count
// bounds the walk. Only then is the table detached and the file rebuilt.
int sv_rebuild_indexes_code(SqlDatabase* db, SqlTable* t, const char* name) {
    char table[33], data_file[16], index_file[16];
    std::snprintf(table, sizeof table, "%s", name);
    // The report is composed here because SQLERR_KIT shows whatever line was recorded last.
    // Without this one the message could describe an older failure.
    if (sv_table_files(db, table, data_file, index_file) != 0) {
        char path[PATH_MAX], line[PATH_MAX + 96];
        sv_db_path(db, SQL_CAT_FILE, path, sizeof path);
        std::snprintf(line, sizeof line, "%s: no usable row for table %s", path, table);
        sv_set_kit_report(DBF_E_DATA, line);
        return SQLERR_KIT;
    }
    SqlTagInfo* tags = sv_read_tag_infos(db, table, t->index_count);
    if (!tags)
        return SQLERR_MEMORY;
    if (db->catalogue)
        dbf_unlock(db->catalogue->data); // only read by the walk
    // The rebuild runs even when the detach failed; the code of the detach is then the one
    // returned.
    int rc = sv_detach_table(db, t, SQL_CLOSE_DEFINE);
    int r = create_index_file(db, data_file, index_file, tags);
    std::free(tags);
    return rc ? rc : r;
}

int sv_rebuild_indexes(SqlDatabase* db, SqlTable* t, const char* name) {
    return sv_return(sv_rebuild_indexes_code(db, t, name));
}

namespace {

// Makes the data file first and the catalogue row second, so that no row is added for a file that
// could not be created. If the row fails, the file is removed again.
int exec_create_table(SqlDatabase* db, SqlQuery* q) {
    if (!db || !q || !q->statement)
        return SQLERR_INVARGS;
    SqlStatement* st = q->statement;
    if (q->table)
        return SQLERR_TBLEXISTS;
    SqlTable* cat = nullptr;
    if (int rc = sv_need_catalogue_code(db, &cat))
        return rc;
    // Three outcomes: 0 means that the name is taken, a negative value is a failure, and a
    // positive one, not found, is the case wanted here.
    int r = sv_cat_find_table_code(cat, st->table);
    if (r == 0)
        return SQLERR_TBLEXISTS;
    if (r < 0)
        return r;
    int n = st->values ? st->values->count : 0;
    if (n <= 0)
        return SQLERR_INVARGS;
    auto* defs =
        static_cast<DbfFieldDef*>(std::calloc(static_cast<size_t>(n), sizeof(DbfFieldDef)));
    auto* descs =
        static_cast<SqlFieldDesc*>(std::calloc(static_cast<size_t>(n), sizeof(SqlFieldDesc)));
    int rc = (defs && descs) ? 0 : SQLERR_MEMORY;
    for (int i = 0; rc == 0 && i < n; ++i) {
        rc = column_definition(&st->values->items[i], &descs[i]);
        // defs takes its names from descs, so both arrays are kept until dbf_create has run.
        defs[i] = DbfFieldDef{descs[i].name, descs[i].type, descs[i].width, descs[i].decimals};
    }
    char file[16];
    if (rc == 0 && sv_unique_file_name(db, st->table, file) != 0)
        rc = SQLERR_UNIQFILE;
    if (rc == 0) {
        char path[PATH_MAX];
        sv_db_path(db, file, path, sizeof path);
        DbfData* d = dbf_create(path, defs, n);
        if (!d)
            rc = sv_kit_failure_on(path);
        else if (dbf_close(d) != 0)
            rc = sv_kit_failure_on(path);
    }
    std::free(defs);
    std::free(descs);
    if (rc == 0) {
        DbfData* c = cat->data;
        rc = dbf_append_start(c);
        if (rc == 0) {
            dbf_blank(c);
            dbf_field_assign(c, SQL_CF_TNAME, st->table);
            dbf_field_assign(c, SQL_CF_TFILE, file);
            rc = dbf_append(c);
        }
        if (rc != 0) {
            rc = catalogue_failure(db);
            remove_file(db, file);
        }
    }
    // The unlock comes first in the condition so that it also runs after a failure, whose code is
    // then kept.
    if (dbf_unlock(cat->data) != 0 && rc == 0)
        rc = catalogue_failure(db);
    if (rc == 0)
        rc = sv_detach_table(db, cat, SQL_CLOSE_DEFINE);
    return rc;
}

// Puts the table's index file back as the catalogue has it (`tags` without
// the new one) after a failure; the first failure's report is kept.
void restore_index_file(SqlDatabase* db, const char* data_file, const char* index_file,
                        const SqlTagInfo* tags) {
    // Read before the rebuild, because a failure inside create_index_file records a kit code of
    // its own.
    int kit = sv_saved_kit_error();
    create_index_file(db, data_file, index_file, tags);
    sv_set_kit_report(kit, nullptr);
}

// Writes the index file with the new tag before it adds the catalogue row. If the file or the row
// cannot be written, the file is built again from the old tags, to match the catalogue as it was.
int exec_create_index(SqlDatabase* db, SqlQuery* q) {
    if (!db || !q || !q->statement || !index_name(q))
        return SQLERR_INVARGS;
    SqlStatement* st = q->statement;
    char iname[33], table[33], other[33];
    std::snprintf(iname, sizeof iname, "%s", index_name(q));
    std::snprintf(table, sizeof table, "%s", st->table);
    SqlTable* cat = nullptr;
    if (int rc = sv_need_catalogue_code(db, &cat))
        return rc;
    // The lookup goes by index name alone and reports the owner in other, so a name used by a
    // different table is refused too.
    int r = sv_table_of_index_code(cat, iname, other, sizeof other);
    if (r == 0)
        return SQLERR_IDXEXISTS;
    if (r < 0)
        return r;
    // This early test needs a table that is already open. It is repeated after sv_close_idle_code,
    // from where q->table is used without a null test.
    if (q->table && q->table->index_count >= SQL_MAX_KEY_COLUMNS)
        return SQLERR_IDXFILES;
    char data_file[16], index_file[16];
    if (sv_table_files(db, table, data_file, index_file) != 0)
        return SQLERR_TBLNOTFOUND;
    if (int rc = sv_close_idle_code(db, q))
        return rc;
    SqlTable* t = q->table;
    if (t->index_count >= SQL_MAX_KEY_COLUMNS)
        return SQLERR_IDXFILES;
    if (!sole_user(db, q))
        return SQLERR_OPNCURSOR;
    for (int i = 0; i < t->index_count; ++i)
        if (std::strcmp(t->indexes[i].name, iname) == 0)
            return SQLERR_IDXEXISTS;
    for (int i = 0; st->values && i < st->values->count; ++i)
        if (sv_column_index(t, st->values->items[i].name) < 0)
            return SQLERR_COLUMN;
    char tag[11], expr[256], columns[256];
    if (sv_index_tag_name(t, iname, tag) != 0)
        return SQLERR_IDXFILES;
    if (!st->values || st->values->count == 0 ||
        sv_index_expression(t, st->values, expr, sizeof expr) != 0 ||
        sv_index_column_list(st->values, columns, sizeof columns) != 0)
        return SQLERR_IDXEXPR;
    SqlTagInfo* tags = sv_read_tag_infos(db, table, t->index_count);
    if (!tags)
        return SQLERR_MEMORY;
    // At most index_count tags were read and two more entries allocated, so entry n is free for
    // the new tag and entry n + 1 remains the end mark.
    int n = tag_count(tags);
    SqlTagInfo& extra = tags[n];
    std::snprintf(extra.name, sizeof extra.name, "%s", tag);
    std::snprintf(extra.expr, sizeof extra.expr, "%s", expr);
    extra.unique = st->type == SQL_ST_CREATE_UNIQUE_INDEX ? DBF_E_UNIQUE : 0;
    int rc = sv_detach_table(db, t, SQL_CLOSE_DEFINE);
    if (rc == 0)
        rc = create_index_file(db, data_file, index_file, tags);
    if (rc != 0) {
        // Put the table's existing indexes back so that it still opens; the
        // first failure stays the cause.
        extra.name[0] = '\0';
        restore_index_file(db, data_file, index_file, tags);
        std::free(tags);
        return rc;
    }
    rc = sv_need_catalogue_code(db, &cat);
    if (rc == 0) {
        // More than a check: the new row starts from the current record, and the table's name and
        // file fields are not assigned below. They carry over from the row found here, which is
        // why dbf_blank, used in exec_create_table, must not be called before the append.
        rc = sv_cat_find_table_code(cat, table);
        if (rc == SQLWRN_NOTFOUND)
            rc = SQLERR_TBLNOTFOUND;
    }
    if (rc == 0) {
        DbfData* c = cat->data;
        rc = dbf_append_start(c);
        if (rc == 0) {
            dbf_field_assign(c, SQL_CF_INAME, iname);
            dbf_field_assign(c, SQL_CF_IFILE, tag);
            dbf_field_assign(c, SQL_CF_INDX_COL, columns);
            dbf_field_assign(c, SQL_CF_INDX_EXP, expr);
            dbf_field_assign(c, SQL_CF_UNIQFLAG, extra.unique ? "T" : "F");
            rc = dbf_append(c);
        }
        if (rc != 0) {
            rc = catalogue_failure(db);
            dbf_unlock(c); // the failure just recorded is the cause
        } else if (dbf_unlock(c) != 0) {
            // The row may be in the file: the index file keeps the new tag,
            // which a catalogue without the row does not miss.
            std::free(tags);
            return catalogue_failure(db);
        }
    }
    if (rc != 0) {
        // An empty name ends the list before the new tag, so the restored file gets only the old
        // ones.
        extra.name[0] = '\0';
        restore_index_file(db, data_file, index_file, tags);
    }
    std::free(tags);
    if (rc == 0 && db->catalogue)
        rc = sv_detach_table(db, db->catalogue, SQL_CLOSE_DEFINE);
    return rc;
}

// Deletes the catalogue row before it touches the index file. If the row cannot be deleted, the
// file still has all its tags.
int exec_drop_index(SqlDatabase* db, SqlQuery* q) {
    if (!db || !q || !q->statement || !index_name(q))
        return SQLERR_INVARGS;
    if (int rc = sv_close_idle_code(db, q))
        return rc;
    if (!sole_user(db, q))
        return SQLERR_OPNCURSOR;
    SqlTable* t = q->table;
    char table[33], iname[33], tag[13], data_file[16], index_file[16];
    std::snprintf(table, sizeof table, "%s", t->name);
    std::snprintf(iname, sizeof iname, "%s", index_name(q));
    SqlTable* cat = nullptr;
    if (sv_need_catalogue_code(db, &cat) != 0 ||
        sv_table_files(db, table, data_file, index_file) != 0)
        return SQLERR_IDXNOTFOUND;
    int r = sv_cat_find_index_code(cat, table, iname);
    if (r != 0)
        return r < 0 ? r : SQLERR_IDXNOTFOUND;
    // The row number is kept because sv_read_tag_infos moves the catalogue's position; dbf_go
    // returns to this row for the delete.
    int32_t row = cat->current;
    sv_cat_word(cat, SQL_CF_IFILE, tag, sizeof tag);
    SqlTagInfo* tags = sv_read_tag_infos(db, table, t->index_count);
    if (!tags)
        return SQLERR_MEMORY;
    int n = tag_count(tags), found = -1;
    for (int i = 0; i < n && found < 0; ++i)
        if (std::strcmp(tags[i].name, tag) == 0)
            found = i;
    if (found < 0) {
        std::free(tags);
        return SQLERR_IDXNOTFOUND;
    }
    // The last entry fills the gap and its old place becomes the end mark: dropping A from A, B, C
    // leaves C, B. A single tag leaves an empty list, for which create_index_file just removes the
    // file.
    tags[found] = tags[n - 1];
    tags[n - 1] = SqlTagInfo{};
    int rc = sv_detach_table(db, t, SQL_CLOSE_DEFINE);
    if (rc == 0)
        rc = sv_need_catalogue_code(db, &cat);
    if (rc == 0) {
        if (dbf_go(cat->data, row) == 0) {
            dbf_delete(cat->data);
            rc = dbf_write(cat->data, 0);
        } else {
            rc = -1;
        }
        if (rc != 0)
            rc = catalogue_failure(db);
    }
    if (rc != 0) {
        std::free(tags);
        if (cat)
            dbf_unlock(cat->data); // the failure above is the cause
        return rc;
    }
    // The row is already marked deleted here, so a failed rebuild does not skip the pack and the
    // unlock. Its code is still the one returned.
    rc = create_index_file(db, data_file, index_file, tags);
    std::free(tags);
    if (dbf_pack(cat->data) != 0 && rc == 0)
        rc = catalogue_failure(db);
    if (dbf_unlock(cat->data) != 0 && rc == 0)
        rc = catalogue_failure(db);
    return rc;
}

int exec_drop_table(SqlDatabase* db, SqlQuery* q) {
    if (!db || !q || !q->statement)
        return SQLERR_INVARGS;
    if (int rc = sv_close_idle_code(db, q))
        return rc;
    if (!sole_user(db, q))
        return SQLERR_OPNCURSOR;
    char table[33];
    // Copied because the name is needed for the catalogue searches after the detach has closed the
    // table it belongs to.
    std::snprintf(table, sizeof table, "%s", q->table->name);
    // The table's files and rows go: a failed close of them loses nothing.
    sv_detach_table(db, q->table, SQL_CLOSE_DEFINE);
    SqlTable* cat = nullptr;
    int rc = sv_need_catalogue_code(db, &cat);
    if (rc != 0)
        return rc;
    // The catalogue's rows of the table go as one change (the kit's
    // journal: a failure or a kill leaves every row); its files are
    // removed only once that change is committed.
    if (dbf_journal_begin(cat->data) != 0) {
        rc = catalogue_failure(db);
        dbf_unlock(cat->data);
        return rc;
    }
    std::vector<std::string> files;
    int r = sv_cat_find_table_code(cat, table);
    bool table_row = true;
    // The first pass handles the table's own row, later passes its index rows. Each search starts
    // afresh, so the loop advances only because the row just handled has been deleted and is not
    // found again.
    while (r == 0) {
        char file[16], name[16];
        sv_cat_word(cat, SQL_CF_TFILE, file, sizeof file);
        dbf_delete(cat->data);
        if (dbf_write(cat->data, 0) != 0) {
            if (rc == 0)
                rc = catalogue_failure(db);
            break;
        }
        // Index rows carry the data file name too, and the index file name is derived from it. A
        // table with two indexes therefore lists its index file twice; the second removal finds
        // nothing and is ignored.
        if (table_row)
            std::snprintf(name, sizeof name, "%s", file);
        else
            sv_index_file_name(file, name, sizeof name);
        if (sv_plain_file_name(name))
            files.emplace_back(name);
        table_row = false;
        r = sv_cat_find_index_code(cat, table, nullptr);
    }
    if (r < 0 && rc == 0)
        rc = r;
    // Pack and commit run only while rc is 0, so an earlier failure goes straight to the rollback.
    if (rc == 0 && dbf_pack(cat->data) != 0)
        rc = catalogue_failure(db);
    if (rc == 0 && dbf_journal_commit(cat->data) != 0)
        rc = catalogue_failure(db);
    if (rc != 0)
        dbf_journal_rollback(cat->data);
    if (dbf_unlock(cat->data) != 0 && rc == 0)
        rc = catalogue_failure(db);
    if (rc == 0)
        for (const std::string& f : files)
            remove_file(db, f.c_str());
    return rc;
}

} // namespace

// sv_return stores a failure code as the current error and gives the caller -1. The other three
// entry points work the same way.
int sv_exec_create_table(SqlDatabase* db, SqlQuery* q) {
    return sv_return(exec_create_table(db, q));
}

int sv_exec_create_index(SqlDatabase* db, SqlQuery* q) {
    return sv_return(exec_create_index(db, q));
}

int sv_exec_drop_index(SqlDatabase* db, SqlQuery* q) {
    return sv_return(exec_drop_index(db, q));
}

int sv_exec_drop_table(SqlDatabase* db, SqlQuery* q) {
    return sv_return(exec_drop_table(db, q));
}
