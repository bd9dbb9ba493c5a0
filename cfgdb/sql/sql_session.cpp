// sql_session: sessions, databases, the kit context and the system catalogue.
#include "cfgdb/sql/sql_session.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "base/fmt.h"
#include "cfgdb/sql/sql_err.h"
#include "cfgdb/sql/sql_parse.h"
#include "cfgdb/sql/sql_value.h"
#include "platform/dbf/dbf.h"

namespace {

// Linked through next. attach_database puts a new database at the head and close_database unlinks
// it. A directory has one entry at most, because find_database compares resolved paths before a
// new entry is made.
SqlDatabase* g_databases = nullptr; // newest first
// The table whose indexes last_table_keys describes for a duplicate-key message. It is set through
// sv_set_last_table and goes back to null when a database is added or closed, so it does not
// outlive the tables of a closed database.
SqlTable* g_last_table = nullptr;
// Counts the sv_kit_init calls since the last release. Closing a session does not lower it; only
// mode -1 sets it back to 0.
int g_kit_users = 0;
// An empty first byte means that no line is waiting. sv_kit_failure_on tests that byte and empties
// the line once it has been reported.
char g_kit_line[256]; // the kit's last reported error line

// Width of TNAME and INAME.
constexpr int NAME_WIDTH = 32;

// Keeps the kit's last error line for the text of -1200.
void kit_error_hook(int code, const char* t1, const char* t2, const char* t3) {
    sv_kit_note_error(code, t1, t2, t3);
}

void upper_in_place(char* s) {
    // The cast to unsigned char is needed because toupper is undefined for negative values other
    // than EOF, which a byte from 0x80 up becomes where char is signed.
    for (; *s; ++s)
        *s = static_cast<char>(std::toupper(static_cast<unsigned char>(*s)));
}

// The text of a catalogue field of the current row (valid until the next
// kit call on the catalogue).
const char* field(SqlTable* cat, int f) {
    return dbf_field_text(cat->data, f);
}

bool name_equals(SqlTable* cat, int f, const char* name) {
    return sv_text_compare(name, field(cat, f), NAME_WIDTH) == 0;
}

// A blank INAME marks the row that stands for the table itself; a row with a name there describes
// one of the table's indexes. Table rows are started with dbf_blank and never assign INAME, which
// is what this test relies on.
bool iname_blank(SqlTable* cat) {
    return field(cat, SQL_CF_INAME)[0] == ' ';
}

// The catalogue's path, for the texts of its failures.
void catalogue_path(SqlTable* cat, char* path, int size) {
    if (cat->database)
        sv_db_path(cat->database, SQL_CAT_FILE, path, size);
    else
        std::snprintf(path, static_cast<size_t>(size), "%s", SQL_CAT_FILE);
}

// Records a failed kit operation on the catalogue; returns SQLERR_KIT.
int catalogue_failure(SqlTable* cat) {
    char path[PATH_MAX];
    catalogue_path(cat, path, sizeof path);
    return sv_kit_failure_on(path);
}

// Selects the catalogue's tag and seeks the table name.  Returns 0 when a
// row at or after the name exists, 100 at the end, SQLERR_KIT on a kit
// failure.
int seek_table(SqlTable* cat, const char* table) {
    dbf_tag_select(cat->data, dbf_tag(cat->data, SQL_CAT_TAG));
    char key[NAME_WIDTH + 1];
    // The seek below compares NAME_WIDTH characters, so the key has to fill the whole width and
    // not end with the name.
    sv_copy_padded(key, table, NAME_WIDTH);
    int r = dbf_seek_n(cat->data, key, NAME_WIDTH);
    // DBF_R_AFTER means that the seek stopped at a later key. That counts as success here, since
    // the callers compare TNAME themselves and answer 100 when the row belongs to another table.
    if (r == DBF_OK || r == DBF_R_AFTER)
        return 0;
    if (r == DBF_R_EOF)
        return SQLWRN_NOTFOUND;
    return catalogue_failure(cat);
}

// Ends a lookup: stores the position and unlocks the catalogue.
int end_walk(SqlTable* cat, int result) {
    // The record number is stored for failed lookups too. register_index goes back to this row
    // through cat->current after the lookup has released its lock.
    cat->current = dbf_recno(cat->data);
    dbf_unlock(cat->data);
    return result;
}

// Moves one row forward; false at the end or on a failure.
bool step(SqlTable* cat) {
    int r = dbf_skip(cat->data, 1);
    return r == DBF_OK && !dbf_eof(cat->data);
}

// Reports a damaged catalogue: the error -1200 whose text names the
// catalogue file, the row and what is wrong with it.  Returns SQLERR_KIT.
int cat_damaged(SqlTable* cat, int kit_code, const char* what) {
    char path[PATH_MAX], line[PATH_MAX + 128];
    catalogue_path(cat, path, sizeof path);
    std::snprintf(line, sizeof line, "%s: row %ld: %s", path,
                  static_cast<long>(dbf_recno(cat->data)), what);
    // The damage was found here and not by the kit, so the report is set directly;
    // sv_kit_failure_on would take its code from dbf_kit_error.
    sv_set_kit_report(kit_code, line);
    return SQLERR_KIT;
}

// A control byte (a NUL above all) in a name or file field of the current
// row: a damaged row, which no name can match or sort by.  Returns
// SQLERR_KIT with the cause recorded, or 0 for a sound row.
int check_row(SqlTable* cat) {
    static const struct {
        int field;        // catalogue field
        const char* name; // its name in the text
    } names[] = {{SQL_CF_TNAME, "TNAME"},
                 {SQL_CF_TFILE, "TFILE"},
                 {SQL_CF_INAME, "INAME"},
                 {SQL_CF_IFILE, "IFILE"}};
    for (const auto& n : names) {
        const char* text = field(cat, n.field);
        // The scan runs over the field's width and not to the end of the string, because a NUL is
        // one of the bytes looked for and would end a string scan early.
        int width = dbf_field_width(cat->data, n.field);
        for (int i = 0; i < width; ++i) {
            // Compared as unsigned, so that letters from 0x80 up pass instead of counting as
            // negative values below 0x20. The blanks that pad a name are 0x20 and pass as well.
            if (static_cast<unsigned char>(text[i]) < 0x20) {
                char what[64];
                std::snprintf(what, sizeof what, "damaged row (control byte in %s)", n.name);
                return cat_damaged(cat, DBF_E_DATA, what);
            }
        }
    }
    return 0;
}

// Steps of one walk: more than the catalogue has rows means the index leads
// in a circle.  Returns SQLERR_KIT with the cause recorded, else 0.
int count_step(SqlTable* cat, int32_t* steps) {
    // The counter starts at 0 in each lookup call. With 5 rows in the catalogue the calls 1 to 6
    // pass and the 7th fails, which leaves room for a complete walk.
    if (++*steps > dbf_reccount(cat->data) + 1)
        return cat_damaged(cat, DBF_E_INDEX, "the index of sys_file leads in a circle");
    return 0;
}

// Creates the catalogue's files and opens the table: 0 with it in *out, or
// the code (the files removed).
int create_catalogue(SqlDatabase* db, SqlTable** out) {
    *out = nullptr;
    char path[PATH_MAX], ipath[PATH_MAX];
    sv_db_path(db, SQL_CAT_FILE, path, sizeof path);
    sv_db_path(db, SQL_CAT_INDEX_FILE, ipath, sizeof ipath);
    static const DbfFieldDef fields[] = {
        {"TNAME", 'C', 32, 0},     {"TFILE", 'C', 12, 0},    {"INAME", 'C', 32, 0},
        {"IFILE", 'C', 12, 0},     {"INDX_COL", 'C', 80, 0}, {"UNIQFLAG", 'L', 1, 0},
        {"INDX_EXP", 'C', 255, 0},
    };
    DbfData* d = dbf_create(path, fields, 7);
    if (!d)
        return sv_kit_failure_on(path);
    // The tag sorts by TNAME alone, so a table's own row and the rows of its indexes share a key
    // and lie next to each other. The lookups depend on that.
    DbfTagDef tag = {SQL_CAT_TAG, "TNAME", "", 0, 0};
    // From here on ok carries the result: once a step fails, the later writes are skipped and
    // control falls through to the unlock and close below.
    bool ok = dbf_index_create(d, ipath, &tag, 1) != nullptr;
    ok = ok && dbf_append_start(d) == 0;
    if (ok) {
        // The first row registers the catalogue as a table in itself. The blanked record leaves
        // INAME empty, which makes it a table row.
        dbf_blank(d);
        dbf_field_assign(d, SQL_CF_TNAME, SQL_CAT_TABLE);
        dbf_field_assign(d, SQL_CF_TFILE, SQL_CAT_FILE);
        dbf_field_assign(d, SQL_CF_UNIQFLAG, "F");
        ok = dbf_append(d) == 0 && dbf_append_start(d) == 0;
    }
    if (ok) {
        // The second row describes the catalogue's index. There is no dbf_blank before it, because
        // it relies on TNAME and TFILE still being in the record from the first row.
        dbf_field_assign(d, SQL_CF_INAME, SQL_CAT_INDEX);
        dbf_field_assign(d, SQL_CF_IFILE, SQL_CAT_TAG);
        dbf_field_assign(d, SQL_CF_INDX_COL, "TNAME");
        dbf_field_assign(d, SQL_CF_UNIQFLAG, "F");
        dbf_field_assign(d, SQL_CF_INDX_EXP, "TNAME");
        ok = dbf_append(d) == 0;
    }
    // The failure is recorded before the unlock and the close, which could replace the kit's
    // error. Both still run after a failure, and the rc == 0 tests keep the first cause.
    int rc = ok ? 0 : sv_kit_failure_on(path);
    if (dbf_unlock(d) != 0 && rc == 0)
        rc = sv_kit_failure_on(path);
    if (dbf_close(d) != 0 && rc == 0)
        rc = sv_kit_failure_on(path);
    // The new file is closed and opened again by the routine that opens existing tables, so the
    // caller gets the same kind of table either way.
    if (rc == 0)
        rc = sv_open_data_file_code(path, out);
    // A half-made catalogue must not stay behind: the next open would find the file and take it
    // for an existing catalogue instead of creating one.
    if (rc != 0) {
        std::remove(path);
        std::remove(ipath);
    }
    return rc;
}

// A new database of the directory with its catalogue open: 0 with it in
// *out, or the code.
int create_database(const char* directory, SqlDatabase** out) {
    *out = nullptr;
    char normal[PATH_MAX];
    struct stat st;
    // realpath fails for a path that does not exist, and the stat test turns away a plain file.
    // Both give SQLERR_NODBDIR before anything is allocated.
    if (!realpath(directory, normal) || stat(normal, &st) != 0 || !S_ISDIR(st.st_mode))
        return SQLERR_NODBDIR;
    auto* db = static_cast<SqlDatabase*>(std::calloc(1, sizeof(SqlDatabase)));
    if (!db)
        return SQLERR_MEMORY;
    std::snprintf(db->role, sizeof db->role, "HSDBASE");
    // directory keeps the text as the caller gave it, while normal holds the resolved path that
    // find_database compares.
    std::snprintf(db->directory, sizeof db->directory, "%s", directory);
    std::snprintf(db->normal, sizeof db->normal, "%s", normal);
    SqlTable* cat = nullptr;
    // The 1 allows the catalogue to be created, so opening a directory that has none sets up a new
    // database there. On failure the database is not in g_databases yet and can simply be freed.
    if (int rc = sv_open_catalogue_table_code(db, 1, &cat)) {
        std::free(db);
        return rc;
    }
    *out = db;
    return 0;
}

// Compares resolved paths, so "/data/cfg" and "/data/./cfg" lead to the same database and its
// sessions share one set of tables. A path that cannot be resolved also gives null;
// create_database then reports it as SQLERR_NODBDIR.
SqlDatabase* find_database(const char* directory) {
    char normal[PATH_MAX];
    if (!realpath(directory, normal))
        return nullptr;
    for (SqlDatabase* db = g_databases; db; db = db->next)
        if (std::strcmp(db->normal, normal) == 0)
            return db;
    return nullptr;
}

// Attaches the session to its directory's database: 0 or the code.
int attach_database(SqlSession* s, const char* directory) {
    // Allocated before the database is looked up or created, so running out of memory here cannot
    // leave a database in the list without a session to close it.
    auto* node = static_cast<SqlSessionNode*>(std::calloc(1, sizeof(SqlSessionNode)));
    if (!node)
        return SQLERR_MEMORY;
    SqlDatabase* db = find_database(directory);
    if (!db) {
        if (int rc = create_database(directory, &db)) {
            std::free(node);
            return rc;
        }
        db->next = g_databases;
        g_databases = db;
        g_last_table = nullptr;
    }
    node->session = s;
    node->next = db->sessions;
    db->sessions = node;
    s->database = db;
    return 0;
}

// Closes every table of the database and frees it: 0, or the first failure
// of a table's close (the database is closed all the same).
int close_database(SqlDatabase* db) {
    int rc = 0;
    // Ordinary tables first, so that their counters reach the catalogue.
    bool again = true;
    // Each pass closes one table and then scans again from the head, since closing changes the
    // list being walked. The loop ends only if sv_close_table takes the table off the list even
    // when it reports a failure.
    while (again) {
        again = false;
        for (SqlTable* t = db->tables; t; t = t->next) {
            if (t == db->catalogue || t == db->serial)
                continue;
            // Queries can outlive the table they use. Each one loses its pointer and gets the
            // reason SQL_CLOSE_DEFINE before the table goes, and next is read before its node is
            // freed.
            for (SqlUserNode* u = t->users; u;) {
                SqlUserNode* next = u->next;
                u->query->table = nullptr;
                u->query->close_reason = SQL_CLOSE_DEFINE;
                std::free(u);
                u = next;
            }
            t->users = nullptr;
            std::snprintf(t->role, sizeof t->role, SQL_ROLE_TABLE);
            int r = sv_close_table(db, t);
            if (r != 0 && rc == 0)
                rc = r;
            again = true;
            break;
        }
    }
    // The catalogue goes last, after the tables that may still write to it. The list holds copies
    // of both pointers, taken before the first detach, and a null entry is skipped with result 0.
    for (SqlTable* t : {db->serial, db->catalogue}) {
        int r = t ? sv_detach_table(db, t, SQL_CLOSE_DEFINE) : 0;
        if (r != 0 && rc == 0)
            rc = r;
    }
    // Walks the links themselves, so that removing the head needs no special case. A database that
    // is not in the list leaves the list unchanged.
    SqlDatabase** p = &g_databases;
    while (*p && *p != db)
        p = &(*p)->next;
    if (*p)
        *p = db->next;
    std::free(db);
    g_last_table = nullptr;
    return rc;
}

// Duplicate-key text support: the indexes of the last table.
int last_table_keys(SqlDupIndex* out, int max) {
    // The entries handed out point into these static arrays, so the next call overwrites what an
    // earlier call returned. At most 10 indexes are described, and a value is cut after 256
    // characters.
    static char values[10][SQL_MAX_KEY_COLUMNS][257];
    static const char* names[10][SQL_MAX_KEY_COLUMNS];
    static const char* vals[10][SQL_MAX_KEY_COLUMNS];
    SqlTable* t = g_last_table;
    // -1 says that there is no open table to describe, as opposed to 0 for a table without
    // indexes.
    if (!t || !t->data)
        return -1;
    int n = 0;
    for (int i = 0; i < t->index_count && n < max && n < 10; ++i) {
        const SqlIndexSlot& s = t->indexes[i];
        DbfTag* tag = dbf_tag(t->data, s.tag);
        int k = 0;
        // A negative entry ends the column list unless it is full: {2, 0, -1} gives two key
        // columns, with k ending at 2.
        for (; k < SQL_MAX_KEY_COLUMNS && s.columns[k] >= 0; ++k) {
            const SqlColumn& c = t->columns[s.columns[k]];
            names[n][k] = c.name;
            // The values come from the table's current record and are copied, because the field
            // text does not stay valid across later kit calls.
            std::snprintf(values[n][k], sizeof values[n][k], "%s",
                          dbf_field_text(t->data, c.field));
            vals[n][k] = values[n][k];
        }
        out[n].unique = tag && dbf_tag_unique(tag) != 0;
        out[n].column_count = k;
        out[n].names = names[n];
        out[n].values = vals[n];
        ++n;
    }
    return n;
}

} // namespace

// ---- Engine state ----------------------------------------------------------

SqlDatabase* sv_databases(void) {
    return g_databases;
}

SqlTable* sv_last_table(void) {
    return g_last_table;
}

void sv_set_last_table(SqlTable* table) {
    g_last_table = table;
}

// Mode -1 releases the kit at once, however many users were counted; any other mode adds a user
// and returns the new count. The switches and hooks are set only when the count is 0, so the first
// call after a release sets them again.
int sv_kit_init(int mode) {
    if (mode == -1) {
        if (g_kit_users > 0)
            dbf_kit_release();
        g_kit_users = 0;
        return 0;
    }
    if (g_kit_users == 0) {
        dbf_kit_init();
        dbf_kit_set(DBF_SW_UNIQUE_ERROR, 1);
        dbf_kit_set(DBF_SW_AUTO_OPEN, 0);
        dbf_kit_set(DBF_SW_REPORT_FIELD, 0);
        dbf_kit_set(DBF_SW_REPORT_OPEN, 0);
        dbf_kit_set(DBF_SW_REPORT_READ, 0);
        dbf_kit_set(DBF_SW_REPORT_TAG, 0);
        dbf_kit_set(DBF_SW_REPORT_ENTRY, 0);
        // From here on, errors that the kit reports arrive in g_kit_line, where sv_kit_failure_on
        // picks them up.
        dbf_kit_set_hooks(kit_error_hook, nullptr);
        // Lets the error layer ask for the key columns and values of the last table without
        // knowing the table structures.
        sv_set_last_table_keys(last_table_keys);
    }
    return ++g_kit_users;
}

void sv_kit_note_error(int code, const char* t1, const char* t2, const char* t3) {
    // A text that is null leaves out its separating blank as well: code 5 with "File Name:",
    // "a.dbf" and null gives "5 File Name: a.dbf". The new line replaces the one before it.
    fmt_snprintf(g_kit_line, sizeof g_kit_line, "%d%s%s%s%s%s%s", code, t1 ? " " : "",
                  t1 ? t1 : "", t2 ? " " : "", t2 ? t2 : "", t3 ? " " : "", t3 ? t3 : "");
}

const char* sv_kit_reason(int code) {
    static const struct {
        int code;           // kit code
        const char* reason; // its cause
    } reasons[] = {
        {DBF_E_CLOSE, "cannot be closed"},
        {DBF_E_CREATE, "cannot be created"},
        {DBF_E_LEN, "its length cannot be read"},
        {DBF_E_LEN_SET, "its length cannot be set"},
        {DBF_E_LOCK, "cannot be locked"},
        {DBF_E_OPEN, "cannot be opened"},
        {DBF_E_READ, "cannot be read (short or damaged)"},
        {DBF_E_REMOVE, "cannot be removed"},
        {DBF_E_RENAME, "cannot be renamed"},
        {DBF_E_SEEK, "seek failed"},
        {DBF_E_UNLOCK, "cannot be unlocked"},
        {DBF_E_WRITE, "write failed"},
        {DBF_E_DATA, "not a data file"},
        {DBF_E_FIELD_NAME, "bad field name"},
        {DBF_E_FIELD_TYPE, "bad field type or width"},
        {DBF_E_RECORD_LEN, "record length does not match the fields"},
        {DBF_E_ENTRY, "a tag entry is missing or points nowhere"},
        {DBF_E_INDEX, "not a valid index file"},
        {DBF_E_TAG_NAME, "unknown tag name"},
        {DBF_E_UNIQUE, "duplicate key in a unique tag"},
        {DBF_E_KEYSIZE, "key too long"},
        {DBF_E_MEMORY, "out of memory"},
    };
    // A code without an entry gets the general text below, so callers can format the result
    // without testing for null.
    for (const auto& r : reasons)
        if (r.code == code)
            return r.reason;
    return "the table kit failed";
}

// Turns the kit's pending error into the report behind SQLERR_KIT and then resets the kit's state.
// It has to run before any further kit call that could replace the error, and a second call for
// the same failure would find nothing left to report.
int sv_kit_failure_on(const char* file) {
    int code = dbf_kit_error();
    // A line from the hook takes precedence, and file is then not used. Only when the hook
    // reported nothing is a line built from the code, the file and the reason.
    if (!g_kit_line[0]) {
        // The kit's own cause (the system's error text) follows the reason.
        const char* cause = dbf_kit_error_cause();
        char reason[256];
        fmt_snprintf(reason, sizeof reason, "%s%s%s", sv_kit_reason(code), *cause ? ": " : "", cause);
        // Without a file both the label and the name are null, which leaves just the code and the
        // reason in the line.
        sv_kit_note_error(code, file ? "File Name:" : nullptr, file, reason);
    }
    sv_set_kit_report(code, g_kit_line);
    // Both the code and the line are cleared, so that the next failure is not reported with the
    // cause of this one.
    dbf_kit_set_error(0);
    g_kit_line[0] = '\0';
    return SQLERR_KIT;
}

int sv_kit_failure(void) {
    return sv_kit_failure_on(nullptr);
}

void sv_kit_failed(void) {
    sv_set_error(sv_kit_failure());
}

// A null session gives the default kind. A session whose kind is still 0 has the default stored in
// it on the first call; any other kind is returned as it is.
uint16_t sv_session_kind(SqlSession* session) {
    if (!session)
        return SQL_SESSION_KIND;
    if (session->kind == 0)
        session->kind = SQL_SESSION_KIND;
    return session->kind;
}

// ---- Sessions --------------------------------------------------------------

SqlSession* sv_open(const SqlConnInfo* info) {
    sv_clear_errors();
    if (!info || !info->database) {
        sv_set_error(SQLERR_INVARGS);
        return nullptr;
    }
    auto* s = static_cast<SqlSession*>(std::calloc(1, sizeof(SqlSession)));
    if (!s) {
        sv_set_error(SQLERR_MEMORY);
        return nullptr;
    }
    s->state = 1;
    s->logon = info->logon;
    // The kit has to be set up before attach_database, which may open or create the catalogue's
    // files.
    sv_kit_init(1);
    if (int rc = attach_database(s, info->database)) {
        sv_set_error(rc);
        // The hook data is taken from the session, so the error is reported before the session is
        // freed.
        SqlHookInfo hook = {s->state, s->statement, s->logon};
        sv_report_error(&hook, rc);
        std::free(s);
        return nullptr;
    }
    s->kind = SQL_SESSION_KIND;
    return s;
}

SqlSession* sv_open_catalogue(const char* directory, const char*) {
    sv_clear_errors();
    if (!directory) {
        sv_set_error(SQLERR_INVARGS);
        return nullptr;
    }
    // The result is an ordinary session from sv_open and ends with sv_close like any other.
    SqlConnInfo info = {directory, "LOGONTO", "NODE"};
    return sv_open(&info);
}

namespace {

// Frees a cursor (sv_close_cursor): 0 or the failure of its table's close.
int close_cursor(SqlCursor* cursor) {
    if (!cursor)
        return 0;
    SqlSession* s = cursor->session;
    if (s) {
        s->state = 9;
        s->statement = nullptr;
    }
    for (SqlValueArray* a : {cursor->parameters, cursor->columns}) {
        sv_clear_value_array(a);
        sv_free_value_array(a);
    }
    std::free(cursor->text);
    // The result is kept while the rest of the cursor is taken down, so a failed table close does
    // not stop the cleanup. A cursor without a session passes a null database.
    int rc = sv_drop_query(s ? s->database : nullptr, &cursor->query);
    if (s) {
        // Taking the cursor off the session's list is what lets the loop in sv_close end, since
        // that loop closes the head until the list is empty.
        SqlCursor** p = &s->cursors;
        while (*p && *p != cursor)
            p = &(*p)->next;
        if (*p)
            *p = cursor->next;
    }
    std::free(cursor);
    return rc;
}

} // namespace

int sv_close_cursor(SqlCursor* cursor) {
    sv_clear_errors();
    return sv_return(close_cursor(cursor));
}

int sv_close(SqlSession* session) {
    sv_clear_errors();
    if (!session)
        return 0;
    int rc = 0;
    // close_cursor unlinks what it closes, so the head is a new cursor each time. All cursors are
    // closed even after a failure, and the first failure is the one returned.
    while (session->cursors) {
        int r = close_cursor(session->cursors);
        if (r != 0 && rc == 0)
            rc = r;
    }
    session->state = 2;
    session->statement = nullptr;
    // Kept in a local variable because the session is freed before the database is looked at
    // again.
    SqlDatabase* db = session->database;
    if (!db)
        return sv_return(rc);
    SqlSessionNode** p = &db->sessions;
    while (*p && (*p)->session != session)
        p = &(*p)->next;
    if (!*p)
        return sv_return(rc);
    SqlSessionNode* node = *p;
    *p = node->next;
    std::free(node);
    std::free(session);
    // The database lives as long as it has sessions, and the last one to leave closes its tables.
    // A failure there is returned only if no cursor failed before it.
    if (!db->sessions) {
        int r = close_database(db);
        if (rc == 0)
            rc = r;
    }
    return sv_return(rc);
}

// ---- Catalogue -------------------------------------------------------------

int sv_open_catalogue_table_code(SqlDatabase* db, int create, SqlTable** out) {
    *out = nullptr;
    char path[PATH_MAX], ipath[PATH_MAX];
    int rc = 0;
    // The slot is taken before any file is touched. If it fails, rc is already set and the opening
    // steps below are skipped.
    int slot = sv_take_slot(db, 2, &rc);
    sv_db_path(db, SQL_CAT_FILE, path, sizeof path);
    sv_db_path(db, SQL_CAT_INDEX_FILE, ipath, sizeof ipath);
    SqlTable* t = nullptr;
    if (rc == 0)
        rc = sv_open_data_file_code(path, &t);
    // Only a missing file leads to a new catalogue. Any other failure to open stays an error, so
    // an existing file that cannot be read is not replaced by an empty one.
    if (rc == SQLERR_NODBFILE && create)
        rc = create_catalogue(db, &t);
    if (rc == 0) {
        // One slot is enough, as the catalogue has a single tag. index_count is set only after the
        // allocation succeeded, so it does not count a slot that is not there.
        t->indexes = static_cast<SqlIndexSlot*>(std::calloc(1, sizeof(SqlIndexSlot)));
        if (!t->indexes) {
            rc = SQLERR_MEMORY;
        } else {
            t->index_count = 1;
            rc = sv_open_index_file_code(ipath, t);
        }
    }
    if (rc != 0) {
        sv_free_table(t);
        sv_free_slot(slot);
        return rc;
    }
    // The catalogue's own index is described by hand, because finding it by a catalogue lookup
    // would need the catalogue to be open already. Column 0 is TNAME and -1 ends the list.
    SqlIndexSlot& s = t->indexes[0];
    std::snprintf(s.name, sizeof s.name, SQL_CAT_INDEX);
    std::snprintf(s.tag, sizeof s.tag, SQL_CAT_TAG);
    std::snprintf(s.file, sizeof s.file, SQL_CAT_INDEX_FILE);
    s.columns[0] = 0;
    s.columns[1] = -1;
    std::snprintf(t->role, sizeof t->role, SQL_ROLE_SYSTEM);
    std::snprintf(t->name, sizeof t->name, SQL_CAT_TABLE);
    std::snprintf(t->file, sizeof t->file, SQL_CAT_FILE);
    dbf_unlock(t->data); // nothing written yet: the open's read locks only
    // The table is linked into the database only now, after the steps that can fail, so the
    // failure path above has nothing to unlink.
    db->catalogue = t;
    t->next = db->tables;
    db->tables = t;
    t->database = db;
    t->slot = static_cast<int16_t>(slot);
    sv_touch_slot(t, slot);
    *out = t;
    return 0;
}

SqlTable* sv_open_catalogue_table(SqlDatabase* db, int create) {
    SqlTable* t = nullptr;
    int rc = sv_open_catalogue_table_code(db, create, &t);
    if (rc != 0)
        sv_set_error(rc);
    return t;
}

int sv_need_catalogue_code(SqlDatabase* db, SqlTable** out) {
    *out = db ? db->catalogue : nullptr;
    if (!db)
        return SQLERR_INVARGS;
    // Uses the open catalogue when there is one. Otherwise it is opened with create 0, so a
    // missing file is reported as SQLERR_NODBFILE and no new catalogue is made.
    return *out ? 0 : sv_open_catalogue_table_code(db, 0, out);
}

// A null database gives null without setting an error; a failed open gives null with the current
// error set.
SqlTable* sv_need_catalogue(SqlDatabase* db) {
    if (!db)
        return nullptr;
    SqlTable* t = nullptr;
    int rc = sv_need_catalogue_code(db, &t);
    if (rc != 0)
        sv_set_error(rc);
    return t;
}

// Finds the table's own row, the one with a blank INAME. Equal names are neighbours in the tag, so
// for T1 with the rows (T1, IX_A) and (T1, blank) the first is stepped over and the second gives
// 0. The first row of another table ends the walk with 100.
int sv_cat_find_table_code(SqlTable* cat, const char* table) {
    if (!cat || !table)
        return SQLERR_INVARGS;
    int r = seek_table(cat, table);
    if (r != 0)
        return end_walk(cat, r);
    int32_t steps = 0;
    for (;;) {
        // Deleted rows are passed over before any check, so neither damage nor another table's
        // name in one of them ends the walk.
        if (!dbf_deleted(cat->data)) {
            // The check comes before the comparison: a damaged name would not match and would pass
            // for the end of the table's rows.
            if (int rc = check_row(cat))
                return end_walk(cat, rc);
            if (!name_equals(cat, SQL_CF_TNAME, table))
                return end_walk(cat, SQLWRN_NOTFOUND);
            if (iname_blank(cat))
                return end_walk(cat, 0);
        }
        if (int rc = count_step(cat, &steps))
            return end_walk(cat, rc);
        if (!step(cat))
            return end_walk(cat, SQLWRN_NOTFOUND);
    }
}

// With a null index the first index row of the table is accepted, which is how a walk over all its
// indexes starts; sv_cat_next_index_code continues from there.
int sv_cat_find_index_code(SqlTable* cat, const char* table, const char* index) {
    if (!cat || !table)
        return SQLERR_INVARGS;
    int r = seek_table(cat, table);
    if (r != 0)
        return end_walk(cat, r);
    int32_t steps = 0;
    for (;;) {
        if (!dbf_deleted(cat->data)) {
            if (int rc = check_row(cat))
                return end_walk(cat, rc);
            if (!name_equals(cat, SQL_CF_TNAME, table))
                return end_walk(cat, SQLWRN_NOTFOUND);
            if (!iname_blank(cat) && (!index || name_equals(cat, SQL_CF_INAME, index)))
                return end_walk(cat, 0);
        }
        if (int rc = count_step(cat, &steps))
            return end_walk(cat, rc);
        if (!step(cat))
            return end_walk(cat, SQLWRN_NOTFOUND);
    }
}

// Continues from the row where the catalogue stands, so it has to follow a lookup that ended on a
// row of the same table. A kit call that moves the catalogue in between would make it continue
// somewhere else.
int sv_cat_next_index_code(SqlTable* cat, const char* table) {
    if (!cat || !table)
        return SQLERR_INVARGS;
    // The walk goes on from the tag's own position.  Selecting the tag
    // again would place it anew by the current row's key, which an index
    // that disagrees with its rows puts behind the entry just read: the
    // walk would then read the same rows for ever.
    DbfTag* tag = dbf_tag(cat->data, SQL_CAT_TAG);
    if (dbf_tag_selected(cat->data) != tag)
        dbf_tag_select(cat->data, tag);
    int32_t steps = 0;
    for (;;) {
        // Counted ahead of the move, so that deleted rows, which jump back to the top of the loop,
        // count as well.
        if (int rc = count_step(cat, &steps))
            return end_walk(cat, rc);
        if (!step(cat))
            return end_walk(cat, SQLWRN_NOTFOUND);
        if (dbf_deleted(cat->data))
            continue;
        if (int rc = check_row(cat))
            return end_walk(cat, rc);
        if (!name_equals(cat, SQL_CF_TNAME, table))
            return end_walk(cat, SQLWRN_NOTFOUND);
        if (!iname_blank(cat))
            return end_walk(cat, 0);
    }
}

// The tag is sorted by table and not by index, so this reads through the catalogue from the top.
// When two tables have an index of the same name, the table that comes first by TNAME is returned.
int sv_table_of_index_code(SqlTable* cat, const char* index, char* out, int size) {
    if (!cat || !index || !out || size <= 0)
        return SQLERR_INVARGS;
    dbf_tag_select(cat->data, dbf_tag(cat->data, SQL_CAT_TAG));
    if (dbf_top(cat->data) != DBF_OK)
        return end_walk(cat, SQLWRN_NOTFOUND);
    int32_t steps = 0;
    do {
        if (!dbf_deleted(cat->data)) {
            if (int rc = check_row(cat))
                return end_walk(cat, rc);
        }
        if (!dbf_deleted(cat->data) && !iname_blank(cat) && name_equals(cat, SQL_CF_INAME, index)) {
            // The name is copied out before end_walk releases the lock, while the row is still the
            // current one.
            sv_cat_word(cat, SQL_CF_TNAME, out, size);
            return end_walk(cat, 0);
        }
        if (int rc = count_step(cat, &steps))
            return end_walk(cat, rc);
    } while (step(cat));
    return end_walk(cat, SQLWRN_NOTFOUND);
}

namespace {

// A lookup's result as its entry point gives it: 0, 100, or -1 with the
// code as the current error.
int lookup_return(int code) {
    return code < 0 ? sv_return(code) : code;
}

} // namespace

int sv_cat_find_table(SqlTable* cat, const char* table) {
    return lookup_return(sv_cat_find_table_code(cat, table));
}

int sv_cat_find_index(SqlTable* cat, const char* table, const char* index) {
    return lookup_return(sv_cat_find_index_code(cat, table, index));
}

int sv_cat_next_index(SqlTable* cat, const char* table) {
    return lookup_return(sv_cat_next_index_code(cat, table));
}

int sv_table_of_index(SqlTable* cat, const char* index, char* out, int size) {
    return lookup_return(sv_table_of_index_code(cat, index, out, size));
}

void sv_cat_word(SqlTable* cat, int f, char* out, int size) {
    // Holds the widest catalogue field, INDX_EXP with 255 characters, and its terminator. The
    // result is cut to size - 1 characters.
    char buf[257];
    const char* text = field(cat, f);
    sv_copy_word(buf, text, static_cast<int>(std::strlen(text)));
    std::snprintf(out, static_cast<size_t>(size), "%s", buf);
}

namespace {

// The data file given to sv_register_table does not open: -1 without a code.
constexpr int kNoDataFile = 1;

int register_table(SqlSession* session, char* table, const char* file) {
    // The limits of 12 and 32 characters are the widths of TFILE and TNAME; a longer text would
    // not fit its field.
    if (!session || !session->database || !table || !*table || !file || !sv_plain_file_name(file) ||
        std::strlen(file) > 12 || std::strlen(table) > 32)
        return SQLERR_INVARGS;
    // Changes the caller's buffer, so after the call the caller sees the name in the form in which
    // it was looked up and stored.
    upper_in_place(table);
    SqlTable* cat = nullptr;
    if (int rc = sv_need_catalogue_code(session->database, &cat))
        return rc;
    // Here 100 is the wanted answer, as the name must still be free. 0 means that it is taken, and
    // a negative code is a failed lookup.
    int r = sv_cat_find_table_code(cat, table);
    if (r == 0)
        return SQLERR_TBLEXISTS;
    if (r < 0)
        return r;
    char path[PATH_MAX];
    sv_db_path(session->database, file, path, sizeof path);
    // Tried before the row is written, so that a file that cannot be opened is not registered. The
    // kit's error is cleared in that case, since this outcome is returned without an error code.
    DbfData* probe = dbf_open(path);
    if (!probe) {
        dbf_kit_set_error(0);
        dbf_unlock(cat->data);
        return kNoDataFile;
    }
    dbf_close(probe); // opened to read its header only: nothing to write
    DbfData* d = cat->data;
    int rc = dbf_append_start(d);
    if (rc == 0) {
        // Starts from an empty record, so INAME stays blank and the lookups recognise the row as
        // the table's own.
        dbf_blank(d);
        dbf_field_assign(d, SQL_CF_TNAME, table);
        dbf_field_assign(d, SQL_CF_TFILE, file);
        dbf_field_assign(d, SQL_CF_UNIQFLAG, "F");
        rc = dbf_append(d);
    }
    if (rc != 0) {
        rc = catalogue_failure(cat);
        dbf_unlock(d); // the failure just recorded is the cause
        return rc;
    }
    // A failed unlock fails the registration too, even though the append itself reported success.
    return dbf_unlock(d) == 0 ? 0 : catalogue_failure(cat);
}

int register_index(SqlSession* session, char* table, char* index, const char* file,
                   const char* expression, int unique) {
    if (!session || !session->database || !table || !index || !*index || !file || !expression ||
        std::strlen(table) > 32 || std::strlen(index) > 32)
        return SQLERR_INVARGS;
    upper_in_place(table);
    upper_in_place(index);
    SqlTable* cat = nullptr;
    if (int rc = sv_need_catalogue_code(session->database, &cat))
        return rc;
    int r = sv_cat_find_table_code(cat, table);
    if (r != 0)
        return r < 0 ? r : SQLERR_TBLNOTFOUND;
    r = sv_cat_find_index_code(cat, table, index);
    if (r == 0)
        return SQLERR_IDXEXISTS;
    if (r < 0)
        return r;
    // The index lookup above moved the catalogue's position. The table is looked up once more so
    // that cat->current is its own row again, which the new row is built from.
    if (sv_cat_find_table_code(cat, table) != 0)
        return SQLERR_TBLNOTFOUND;
    // Sized for the fields they go to: 80 characters for INDX_COL and 10 for the tag. The index
    // name CUSTOMER_NAME_IX, for example, gives the tag CUSTOMER_N.
    char columns[81], tag[11];
    std::snprintf(columns, sizeof columns, "%s", expression);
    // Turns the key expression into a column list: "LAST+FIRST" is stored as "LAST,FIRST" in
    // INDX_COL, while INDX_EXP keeps the expression as given.
    for (char* p = columns; *p; ++p)
        if (*p == '+')
            *p = ',';
    std::snprintf(tag, sizeof tag, "%s", index);
    DbfData* d = cat->data;
    // Going to the table's row puts it into the record, and the append starts without dbf_blank,
    // so the new row takes over TNAME and TFILE. The other five fields are all assigned below, so
    // no further value of the table's row remains.
    int rc = dbf_go(d, cat->current);
    if (rc == 0)
        rc = dbf_append_start(d);
    if (rc == 0) {
        dbf_field_assign(d, SQL_CF_INAME, index);
        dbf_field_assign(d, SQL_CF_IFILE, tag);
        dbf_field_assign(d, SQL_CF_INDX_COL, columns);
        dbf_field_assign(d, SQL_CF_INDX_EXP, expression);
        // A unique index keeps its unique flag through every rebuild of the
        // table's index file from the catalogue.
        dbf_field_assign(d, SQL_CF_UNIQFLAG, unique ? "T" : "F");
        rc = dbf_append(d);
    }
    if (rc != 0) {
        rc = catalogue_failure(cat);
        dbf_unlock(d); // the failure just recorded is the cause
        return rc;
    }
    return dbf_unlock(d) == 0 ? 0 : catalogue_failure(cat);
}

} // namespace

int sv_register_table(SqlSession* session, char* table, const char* file) {
    sv_clear_errors();
    int rc = register_table(session, table, file);
    // A data file that does not open gives -1 while the current error stays clear; other failures
    // go through sv_return, which records their code.
    return rc == kNoDataFile ? -1 : sv_return(rc);
}

int sv_register_index(SqlSession* session, char* table, char* index, const char* file,
                      const char* expression, int unique) {
    sv_clear_errors();
    return sv_return(register_index(session, table, index, file, expression, unique));
}
