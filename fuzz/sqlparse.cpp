// Fuzz target of the SQL statement parser: any bytes as a statement text,
// through the engine's parser and the statement layer's own parser.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "cfgdb/sql/sql_err.h"
#include "cfgdb/sql/sql_parse.h"
#include "tests/support/testhost.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    testhost_reset(); // the host's call log starts empty for every input
    std::string text(reinterpret_cast<const char*>(data), size);
    std::string copy = text;
    sv_clear_errors();
    sv_free_statement(sv_parse_statement(text.data()));
    sv_clear_errors();
    sv_free_statement(sv_parse_table_option(copy.data()));
    return 0;
}
