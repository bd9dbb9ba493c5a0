// sqlparse "<statement>": parses one SQL statement and prints its record and
// its postfix condition (see sql_dump.h).  Exit code 0 when it parses, 1
// when it does not, 2 for a bad command line.
#include <cstdio>
#include <cstring>
#include <string>

#include "tests/tools/sqlparse/sql_dump.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: sqlparse \"<statement>\"\n");
        return 2;
    }
    std::string text = argv[1];
    SqlStatement* st = sql_dump_parse(text.data());
    std::fputs(sql_dump(st).c_str(), stdout);
    int rc = st ? 0 : 1;
    sv_free_statement(st);
    return rc;
}
