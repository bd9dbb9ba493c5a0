// spcm_steps: what every migration member shares: finding a table, walking
// the rows of one domain, old records held as slot rows, the value of a
// tag-or-value pair.
#include <cstdlib>
#include <cstring>

#include "anim/anim.h"
#include "anim/anim_db.h"
#include "base/fmt.h"
#include "base/key.h"
#include "cfgdb/cdb.h"
#include "cfgdb/cdb_err.h"
#include "cfgdb/cdb_key.h"
#include "utilities/spcmigrate/spcm.h"

// Walks the rows of one domain in a migration table, either one by one (spcm_seek_domain, then
// spcm_next_in_domain until ECM_NOTFND) or all at once as a list of SpcmRow copies. Both ways
// start from blanked keys and a key stop that is set only after the old stops are cleared. Slots
// carry no column names, so a row must be looked up with the column array it was read with.
TableDesc* spcm_table(TaskDesc* set, const char* name) {
    TableDesc* t = anim_find_ct(set, name);
    if (!t)
        spcm_say("CV_NO_CTINAC", name);
    return t;
}

void spcm_use_domain(TableDesc* table, const char* domain) {
    fmt_snprintf(anim_xref_domain, sizeof anim_xref_domain, "%s", domain ? domain : "");
    spcm_set_keys(table, domain);
}

void spcm_set_keys(TableDesc* table, const char* domain) {
    if (!table)
        return;
    cdb_clear_key_stops(table);
    if (table->domain)
        spcm_set_field(table, table->domain->name, domain);
    for (KeyFieldDesc* k = table->keys; k; k = k->next)
        if (k->value)
            k->value[0] = 0;
    if (table->seq)
        table->seq->current = 0;
}

int spcm_seek_domain(TableDesc* table, const char* domain) {
    spcm_use_domain(table, domain);
    if (table->keys)
        cdb_set_key_stop(table, table->keys->name);
    // ECM_NOTFND means the domain has no rows and is passed on as such; other failures become -1,
    // with no message printed here.
    const int r = cdb_seek(table, 1);
    if (r == ECM_NOTFND)
        return ECM_NOTFND;
    if (r != 0 || cdb_fetch(table) != 0)
        return -1;
    return 0;
}

int spcm_next_in_domain(TableDesc* table) {
    const int r = cdb_next(table);
    if (r == ECM_NOTFND)
        return ECM_NOTFND;
    if (r != 0 || cdb_fetch(table) != 0)
        return -1;
    return 0;
}

// Leaves anim_xref_domain alone, unlike spcm_seek_domain. An empty domain returns 0 with a null
// list; the caller releases the rows with spcm_free_rows.
int spcm_load_domain_rows(TableDesc* table, const char* domain, const char* const* columns,
                          int count, SpcmRow** list) {
    spcm_set_keys(table, domain);
    if (table->keys)
        cdb_set_key_stop(table, table->keys->name);
    const int r = spcm_load_rows(table, columns, count, list);
    cdb_clear_key_stops(table);
    return r;
}

SpcmRow* spcm_read_row(TableDesc* table, const char* const* columns, int count) {
    auto* row = static_cast<SpcmRow*>(spcm_alloc(sizeof(SpcmRow)));
    row->count = count;
    // The extra byte keeps the size above zero, for which spcm_alloc would return null.
    row->slots = static_cast<char*>(spcm_alloc(static_cast<size_t>(count) * SPCM_SLOT_SIZE + 1));
    for (int i = 0; i < count; ++i)
        fmt_snprintf(spcm_slot(row, i), SPCM_SLOT_SIZE, "%s", spcm_get_field(table, columns[i]));
    return row;
}

char* spcm_col(const SpcmRow* row, const char* const* columns, const char* name) {
    static char none[1];
    // Callers get this shared buffer writable, so it is emptied again on each call.
    none[0] = 0;
    if (!row)
        return none;
    for (int i = 0; i < row->count && columns[i]; ++i)
        if (std::strcmp(columns[i], name) == 0)
            return spcm_slot(const_cast<SpcmRow*>(row), i);
    return none;
}

void spcm_put_col(SpcmRow* row, const char* const* columns, const char* name, const char* text) {
    char* slot = spcm_col(row, columns, name);
    // The address tells a missing column from an empty slot: text for an unknown column is dropped
    // instead of landing in the shared buffer.
    if (row && slot != spcm_col(nullptr, columns, name))
        fmt_snprintf(slot, SPCM_SLOT_SIZE, "%s", text ? text : "");
}

// A tag default missing from the field's key list comes back as "0", which is not empty and so
// wins over value.
const char* spcm_pair_value(const char* tag, const char* value, const FieldDesc* field,
                            SpcmText* out) {
    return spcm_tag_or_value(tag, value, field, out->text, sizeof out->text);
}

const char* spcm_number_text(long n, SpcmText* out) {
    fmt_snprintf(out->text, sizeof out->text, "%ld", n);
    return out->text;
}

int spcm_count_columns(const char* const* columns) {
    int n = 0;
    while (columns[n])
        ++n;
    return n;
}

// Searches only the first key list, so names held in keys2 are not found.
const char* spcm_key_name(const FieldDesc* field, long number) {
    for (const KeyValue* k = field ? field->keys : nullptr; k; k = k->next)
        if (k->value == number)
            return k->name;
    return "";
}
