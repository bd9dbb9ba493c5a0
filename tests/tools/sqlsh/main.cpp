// sqlsh DIR "<statement>" [PARAM ...]: runs one SQL statement on the
// database directory DIR (creating its catalogue when it has none).  "?"
// markers take the PARAM texts in order ("\N" is NULL).  A SELECT prints its
// rows, fields joined by "|"; other statements print "ok <rows>".  Errors
// print "error <code>: <message>" on the standard error stream.  Exit code 0
// on success, 1 when the statement failed (also when it found no rows), 2
// for a bad command line.
#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/svtext.h"

namespace {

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
        std::vector<std::string> rows = svtext::read_rows(c);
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
