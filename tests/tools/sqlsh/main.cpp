// sqlsh DIR "<statement>" [PARAM ...]: runs one SQL statement on the
// database directory DIR (creating its catalogue when it has none).  "?"
// markers take the PARAM texts in order ("\N" is NULL).  A SELECT prints its
// rows, the columns of its list in the list's order ("*": every column in
// the table's order), fields joined by "|"; other statements print
// "ok <rows>".  Errors
// print "error <code>: <message>" on the standard error stream.  Exit code 0
// on success, 1 when the statement failed (also when it found no rows), 2
// for a bad command line.
#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/svtext.h"

namespace {

// The text of a field, blanks cut at both ends.
std::string field_text(DbfData* d, int field) {
    std::string f = dbf_field_text(d, field);
    size_t b = f.find_first_not_of(' ');
    if (b == std::string::npos)
        return std::string();
    return f.substr(b, f.find_last_not_of(' ') - b + 1);
}

// The rows a SELECT positioned on, each one the columns of the statement's
// list (bound by the prepare, "*" included) joined by "|".
std::vector<std::string> selected_rows(SqlCursor* c) {
    std::vector<std::string> rows;
    SqlQuery* q = &c->query;
    const SqlValueArray* list = q->statement->select;
    for (;;) {
        int r = sv_row_test(q, c->parameters);
        if (r < 0)
            break;
        if (r == 0) {
            std::string row;
            for (int i = 0; list && i < list->count; ++i)
                row += (i ? "|" : "") + field_text(q->table->data, list->items[i].column + 1);
            rows.push_back(row);
        }
        if (sv_step(q) != 0)
            break;
    }
    if (q->table)
        dbf_unlock(q->table->data);
    return rows;
}

int report(const char* what) {
    int code = sv_error();
    const char* msg = sv_report_error(nullptr, code);
    std::fprintf(stderr, "error %d: %s%s%s\n", code, what, *what ? ": " : "", msg ? msg : "");
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: sqlsh DIR \"<statement>\" [PARAM ...]\n");
        return 2;
    }
    std::vector<std::string> params(argv + 3, argv + argc);
    SqlSession* s = sv_open_catalogue(argv[1], "sqlsh");
    if (!s)
        return report("cannot open the database");
    int rc = 0;
    SqlCursor* c = svtext::prepare(s, argv[2], params);
    if (!c) {
        rc = report("prepare");
    } else if (svtext::exec(c) != 0) {
        rc = report("execute");
    } else if (c->query.statement->type == SQL_ST_SELECT) {
        std::vector<std::string> rows = selected_rows(c);
        for (const std::string& row : rows)
            std::printf("%s\n", row.c_str());
        if (rows.empty())
            rc = 1; // found no row
    } else {
        std::printf("ok %d\n", c->query.rows);
    }
    // A close that fails (the rows or counters it writes did not reach the
    // files) fails the run.
    if (sv_close(s) != 0 && rc == 0)
        rc = report("close");
    sv_kit_init(-1);
    return rc;
}
