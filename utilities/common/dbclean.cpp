// dbclean: dropping the old animation tables and clearing their
// cross-reference rows (see dbclean.h).
#include "utilities/common/dbclean.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cfgdb/sql/sql_table.h"

// Builds the clean-up statements as SQL text and runs them through the svstmt cursor calls. The
// helpers that take an open session add up failures instead of stopping; the functions that take
// an application open a session, call those helpers on it and count a failed close as well. A
// table name that becomes part of the statement text has to pass dbc_plain_table_name first, while
// a name that is compared with rows travels in a one-item input array. Where tables are dropped
// and cross-references cleared in one call, the drops come first and the pack comes last.
const char* const dbc_old_tables[14] = {"PNT", "BAR", "SYM", "TXT", "INP",   "SEL", "FKEY",
                                        "NEW", "PRS", "BEEP", "LEG", "DISP", "CHART", "PEN"};

namespace {

// An input array of one text item holding `value`; none when out of memory
// or the statement has not exactly one input item.
SqlValueArray* one_text_param(SqlSession* s, const char* text, const char* value) {
    SqlValueArray* in = nullptr;
    SqlValueArray* out = nullptr;
    if (sv_describe_statement(s, text, &in, &out) != 0)
        return nullptr;
    // Only the input description is wanted, so the output side is released before the input is
    // judged.
    sv_clear_value_array(out);
    sv_free_value_array(out);
    // strdup gives the array its own copy, so `value` need not outlive the call. The caller passes
    // the array on to sv_prepare, which stores it in the cursor or frees it on failure.
    if (!in || in->count != 1 || !(in->items[0].text = strdup(value))) {
        sv_clear_value_array(in);
        sv_free_value_array(in);
        return nullptr;
    }
    return in;
}

} // namespace

int dbc_plain_table_name(const char* name) {
    if (!name || !(std::isalpha(static_cast<unsigned char>(name[0])) || name[0] == '_'))
        return 0;
    size_t n = 1;
    // The length test sits inside the loop: a name of 32 characters ends at name[32] and passes,
    // while a 33rd character is met with n at 32 and refuses the name. The statement buffers below
    // are sized on this limit.
    for (; name[n]; ++n)
        if (!(std::isalnum(static_cast<unsigned char>(name[n])) || name[n] == '_') || n >= 32)
            return 0;
    return 1;
}

int dbc_drop_tables(const char* const* names, int count, SqlSession* session) {
    int failed = 0;
    for (int i = 0; names && i < count; ++i) {
        const char* name = names[i] ? names[i] : "";
        SqlCursor* c = nullptr;
        if (dbc_plain_table_name(name)) {
            // The longest text is "DROP TABLE " (11 characters) plus a 32-character name, 43 in
            // all, so nothing is cut.
            char text[64];
            std::snprintf(text, sizeof text, "DROP TABLE %s", name);
            c = sv_prepare(session, text, nullptr, nullptr);
        }
        if (!c) {
            std::printf("SV_PREPARE error for drop table %s\n", name);
            // The name is tested again because a refused name ran no statement: sv_error() could
            // then still hold the status of earlier work and hide the failure.
            if (!dbc_plain_table_name(name) || sv_error() != SQLERR_TBLNOTFOUND)
                ++failed;
            continue;
        }
        if (sv_exec(c) != 0) {
            std::printf("SV_EXEC error - deleting table %s\n", name);
            ++failed;
            continue;
        }
        if (sv_close_cursor(c) != 0) {
            std::printf("SV_CLOSE_STMT error for table %s\n", name);
            ++failed;
        }
    }
    return failed;
}

int dbc_clear_xref(const char* const* names, int count, SqlSession* session, const char* xref) {
    int failed = 0;
    bool usable = dbc_plain_table_name(xref) != 0;
    char text[96];
    // xref may be null, so it enters the text only after the name check. The longest usable text
    // is 12 + 32 + 21 = 65 characters.
    std::snprintf(text, sizeof text, "DELETE FROM %s WHERE XREFCTNAME = ?", usable ? xref : "");
    for (int i = 0; names && i < count; ++i) {
        const char* name = names[i] ? names[i] : "";
        SqlCursor* c = nullptr;
        if (usable) {
            // Each name needs a new array, because the cursor takes it over. When sv_prepare fails
            // it has already freed the array, so nothing is freed here.
            SqlValueArray* in = one_text_param(session, text, name);
            if (in)
                c = sv_prepare(session, text, in, nullptr);
        }
        if (!c) {
            std::printf("SV_PREPARE error for table %s\n", name);
            ++failed;
            continue;
        }
        if (sv_exec(c) != 0 && sv_error() != SQLWRN_NOTFOUND) {
            std::printf("SV_EXEC error - clearing old XREF entries for table %s\n", name);
            ++failed;
        }
        // The cursor is closed after a failed execution too, so one name can add two failures.
        if (sv_close_cursor(c) != 0) {
            std::printf("SV_CLOSE_STMT error for table %s\n", name);
            ++failed;
        }
    }
    SqlCursor* pack = nullptr;
    if (usable) {
        // The buffer can be used again because a cursor keeps its own copy of the statement text.
        std::snprintf(text, sizeof text, "PACK TABLE %s", xref);
        pack = sv_prepare(session, text, nullptr, nullptr);
    }
    if (!pack) {
        std::printf("SV_PREPARE error - Pack XREF statement\n");
        // With an unusable xref the fifteen names of dbc_clear_old_xref fail one by one and the
        // pack adds one more, which makes 16.
        return failed + 1;
    }
    if (sv_exec(pack) != 0) {
        std::printf("SV_EXEC error - Executing Pack on XREF table\n");
        ++failed;
    }
    if (sv_close_cursor(pack) != 0) {
        std::printf("SV_CLOSE_STMT error - Pack XREF statement\n");
        ++failed;
    }
    return failed;
}

// true when the application's catalogue has no table of that name (an
// application converted before, or one that never had it): there is
// nothing to drop and nothing to report.
static bool absent_table(SqlSession* s, const char* name) {
    SqlTable* t = sv_open_table(nullptr, s->database, name);
    if (t) {
        sv_close_table(s->database, t);
        return false;
    }
    // Any other reason for a failed open counts as present, so the table still reaches the drop
    // and its error is reported there.
    return sv_error() == SQLERR_TBLNOTFOUND;
}

// Removes the files of an old table the catalogue no longer names (a drop
// cut off after its catalogue change): <app>/<name lower case>.cdb, .mdx.
static void remove_left_files(const char* app, const char* name) {
    std::string base = std::string(app) + "/";
    for (const char* c = name; *c; ++c)
        base += static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
    // The result of remove is ignored, since a file that is not there is the usual case and no
    // failure.
    for (const char* ext : {".cdb", ".mdx"})
        std::remove((base + ext).c_str());
}

int dbc_drop_old_tables(const char* app) {
    SqlSession* s = dbc_connect_application(app);
    if (!s)
        return 1;
    const char* names[DBC_OLD_TABLE_COUNT];
    int n = 0;
    for (const char* name : dbc_old_tables) {
        if (!absent_table(s, name))
            names[n++] = name;
        else
            remove_left_files(app, name);
    }
    // The absent tables were filtered out beforehand, so they print no "SV_PREPARE" line.
    int failed = dbc_drop_tables(names, n, s);
    if (sv_close(s) != 0)
        ++failed;
    return failed;
}

int dbc_clear_old_xref(const char* app, const char* xref) {
    SqlSession* s = dbc_connect_application(app);
    if (!s)
        return 1;
    const char* names[DBC_OLD_TABLE_COUNT + 1];
    for (int i = 0; i < DBC_OLD_TABLE_COUNT; ++i)
        names[i] = dbc_old_tables[i];
    names[DBC_OLD_TABLE_COUNT] = "SCRIVANE";
    int failed = dbc_clear_xref(names, DBC_OLD_TABLE_COUNT + 1, s, xref);
    if (sv_close(s) != 0)
        ++failed;
    return failed;
}

int dbc_remove_old_tables(const char* const* names, int count, const char* app,
                          const char* xref) {
    SqlSession* s = dbc_connect_application(app);
    if (!s)
        return 1;
    int failed = dbc_drop_tables(names, count, s);
    failed += dbc_clear_xref(names, count, s, xref);
    if (sv_close(s) != 0)
        ++failed;
    return failed;
}

int dbc_forget_tables(const char* const* names, int count, const char* app, const char* xref) {
    SqlSession* s = dbc_connect_application(app);
    if (!s)
        return 1;
    int failed = 0;
    const char* present[64] = {};
    int n = 0;
    for (int i = 0; names && i < count; ++i) {
        if (!dbc_plain_table_name(names[i])) {
            ++failed;
            continue;
        }
        // A refused name was counted above and is skipped here, as in the loop below, so these two
        // loops count it once.
        if (!absent_table(s, names[i]) && n < 64)
            present[n++] = names[i];
    }
    // What opens is dropped; a table cut off while it was made does not
    // open (no index file, or no catalogue row): its rows and files go.
    failed += dbc_drop_tables(present, n, s);
    static const char kForget[] = "DELETE FROM SYSTEM_TABLE WHERE TNAME = ?";
    for (int i = 0; names && i < count; ++i) {
        if (!dbc_plain_table_name(names[i]))
            continue;
        SqlValueArray* in = one_text_param(s, kForget, names[i]);
        SqlCursor* c = in ? sv_prepare(s, kForget, in, nullptr) : nullptr;
        if (!c) {
            std::printf("SV_PREPARE error for table %s\n", names[i]);
            ++failed;
            continue;
        }
        // A table that was dropped just before may have no catalogue row left, so finding none is
        // no failure.
        if (sv_exec(c) != 0 && sv_error() != SQLWRN_NOTFOUND) {
            std::printf("SV_EXEC error - forgetting table %s\n", names[i]);
            ++failed;
        }
        if (sv_close_cursor(c) != 0)
            ++failed;
        // The files go after the catalogue row, and also when the deletion of the row failed.
        remove_left_files(app, names[i]);
    }
    failed += dbc_clear_xref(names, count, s, xref);
    if (sv_close(s) != 0)
        ++failed;
    return failed;
}
