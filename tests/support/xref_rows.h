// test_xref_rows: how many live rows of the tag cross-reference table name
// a domain and a table (a drawing or a library), and, when tag is given,
// that tag.  The table is locked for the count and its cache reset after,
// so the count sees what another process wrote.  -1 if the table cannot be
// opened or locked.
#pragma once

#include <strings.h>

#include "cfgdb/cdb.h"
#include "cfgdb/cdb_key.h"
#include "cfgdb/tagdb.h"

inline int test_xref_rows(const char* domain, const char* table, const char* tag = nullptr) {
    TableDesc* t = tagdb_table(TAGDB_XREF);
    if (!t || cdb_lock(t) != 0)
        return -1;
    int n = 0;
    cdb_clear_key_stops(t);
    for (int at = cdb_first(t); at == 0; at = cdb_next_any(t)) {
        XrefRecord x;
        if (tagdb_xref_from_row(&x) == 0 && !strcasecmp(x.domain, domain) &&
            !strcasecmp(x.tblnam, table) && (!tag || !strcasecmp(x.name, tag)))
            ++n;
    }
    cdb_clear_key_stops(t);
    cdb_unlock(t);
    tagdb_reset_cache(t);
    return n;
}
