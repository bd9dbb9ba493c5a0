// spcm_table: the table and tag helpers every migration step uses.
//
// Field conversions of spcm_set_field (the stored text is cut to the
// field's width, a constant's quote included):
//   key (4): a text beginning with a digit is a number and becomes the
//     name of that entry of the first key list ("" without one);
//   tag or number (10): a leading quote is dropped;
//   tag or key (12): a leading quote is dropped and marks a constant; a
//     text that then begins with a digit becomes the name of that entry of
//     the second key list ("" without one) and is a constant too; a
//     constant is stored behind a quote.
// The stored text is then checked as the animation dialogs check it.
//
// spcm_set_migrated (table, column, tag, value, source field, map):
//   text = the tag's default, or the value (spcm_tag_or_value with the
//   source field); a number through the map for a key or tag-or-key
//   column; a quote in front for a tag-or-text column without a tag.
//   Without a tag the column takes the text (a pure tag column keeps its
//   own); with a tag it takes the tag's name and the text becomes the
//   tag's default.
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include <string>
#include <vector>

#include "anim/anim.h"
#include "anim/anim_db.h"
#include "anim/animtag.h"
#include "base/fmt.h"
#include "base/key.h"
#include "base/msg.h"
#include "base/tagname.h"
#include "cfgdb/cdb.h"
#include "cfgdb/cdb_err.h"
#include "cfgdb/cdb_key.h"
#include "cfgdb/tagdb.h"
#include "platform/os/osl.h"
#include "platform/os/osl_set.h"
#include "utilities/spcmigrate/spcm.h"

SpcmNumberPair spcm_calc_type_map[15] = {{0, 1},   {1, 5},   {2, 4},   {3, 7},   {4, 6},
                                         {5, 9},   {6, 8},   {7, 0},   {8, 13},  {9, 0},
                                         {10, 10}, {11, 14}, {12, 11}, {13, 12}, {14, 0}};
const SpcmNumberPair spcm_chart_type_map[15] = {{0, 1},   {1, 5},   {2, 4},   {3, 7},   {4, 6},
                                                {5, 9},   {6, 8},   {7, 17},  {8, 13},  {9, 18},
                                                {10, 10}, {11, 14}, {12, 11}, {13, 12}, {14, 19}};
const SpcmNumberPair spcm_capability_map[2] = {{12, 15}, {13, 16}};
const SpcmNumberPair spcm_colour_map[9] = {{-1, 48}, {48, 48}, {16, 16}, {8, 8},  {12, 12},
                                           {0, 0},   {20, 20}, {4, 4},   {63, 63}};
const SpcmNumberPair spcm_line_style_map[5] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}};
const SpcmNumberPair spcm_marker_map[6] = {{768, 768}, {256, 256},   {1536, 1536},
                                           {512, 512}, {1280, 1280}, {1024, 1024}};

namespace {

// The text of an absent column (handed out writable; always emptied again).
char g_empty[1];

// 1 after a tag default could not be stored for the row being built: the
// row's append fails (a row whose value went missing is not written as if
// it were whole).
int g_tag_write_failed;

// A failed store of a tag default: DBERR, and the row being built fails.
int tag_write_failed(void) {
    spcm_print(msg_lookup("DBERR"));
    g_tag_write_failed = 1;
    return -1;
}

// Tag attribute texts are at most this long.
constexpr size_t ATTR_SIZE = 256;

// The stored field of that column (case ignored), or null.
FieldDesc* stored_field(const TableDesc* t, const char* column) {
    for (FieldDesc* f = t ? t->fields : nullptr; f; f = f->next)
        if (ac_field_class(f) == FC_STORED && !(f->flags & FD_ROWGUID) && f->name &&
            strcasecmp(f->name, column) == 0)
            return f;
    return nullptr;
}

// The key field of that column (case ignored), or null.
KeyFieldDesc* key_field(const TableDesc* t, const char* column) {
    for (KeyFieldDesc* k = t ? t->keys : nullptr; k; k = k->next)
        if (k->name && strcasecmp(k->name, column) == 0)
            return k;
    return nullptr;
}

bool is_domain(const TableDesc* t, const char* column) {
    return t && t->domain && t->domain->name && strcasecmp(t->domain->name, column) == 0;
}

// The entry of a key list with that name (exact), or null.
const KeyValue* key_by_name(const KeyValue* keys, const char* name) {
    for (const KeyValue* k = keys; k; k = k->next)
        if (std::strcmp(k->name, name) == 0)
            return k;
    return nullptr;
}

// The name of the entry with that number, or "".
const char* key_name_of(const KeyValue* keys, long number) {
    for (const KeyValue* k = keys; k; k = k->next)
        if (k->value == number)
            return k->name;
    return "";
}

// Copies text into a buffer of width + 1 bytes, cut to width.
void put_cut(char* dest, int width, const char* text) {
    if (!dest)
        return;
    size_t n = std::strlen(text);
    if (width >= 0 && n > static_cast<size_t>(width))
        n = static_cast<size_t>(width);
    std::memmove(dest, text, n);
    dest[n] = 0;
}

// Writes number left-justified in width columns.
void put_number(char* dest, int width, long number) {
    char text[64];
    std::snprintf(text, sizeof text, "%-*ld", width > 60 ? 60 : width, number);
    put_cut(dest, width, text);
}

char* trim(char* text) {
    size_t n = std::strlen(text);
    while (n > 0 && text[n - 1] == ' ')
        text[--n] = 0;
    return text;
}

bool begins_with_digit(const char* text) {
    return std::isdigit(static_cast<unsigned char>(text[0])) != 0;
}

TableDesc* tag_table(void) {
    return tagdb_table(TAGDB_OBJECT);
}

// Reads one attribute of a tag into out (size bytes).  0 or -1.
int tag_attr(const char* tag, uint32_t selector, char* out, size_t size) {
    out[0] = 0;
    if (tagdb_get_tag_attr(tag_table(), selector, tag, out, size - 1) != 0) {
        out[0] = 0;
        return -1;
    }
    out[size - 1] = 0;
    trim(out);
    return 0;
}

// Stores one attribute of a tag inside a write bracket of the object table.
int store_tag_attr(const char* tag, uint32_t selector, const char* text) {
    TableDesc* t = tag_table();
    if (!t || cdb_begin_write(t) != 0)
        return -1;
    if (tagdb_set_tag_attr(t, selector, tag, text) != 0) {
        cdb_cancel_write(t);
        return -1;
    }
    return cdb_end_write(t) == 0 ? 0 : -1;
}

int db_error(void) {
    spcm_print(msg_lookup("DBERR"));
    return -1;
}

// Adds (1) or removes (0) the current row's cross-references directly.
int xrefs(TableDesc* table, int add) {
    anim_xref_queueing = 0;
    return anim_xref_record(table, add) == 0 ? 0 : db_error();
}

} // namespace

// ---- Fields and rows ---------------------------------------------------------------

char* spcm_get_field(TableDesc* table, const char* column) {
    g_empty[0] = 0;
    if (!table || !column)
        return g_empty;
    if (is_domain(table, column))
        return table->domain->value ? trim(table->domain->value) : g_empty;
    if (KeyFieldDesc* k = key_field(table, column))
        return k->value ? trim(k->value) : g_empty;
    FieldDesc* f = stored_field(table, column);
    if (!f || !f->value)
        return g_empty;
    if (f->type == ct_key) {
        if (const KeyValue* k = key_by_name(f->keys, f->value))
            put_number(f->value, f->width, k->value);
    } else if (f->type == ct_tagkey && f->value[0] == '\'') {
        const KeyValue* k = key_by_name(f->keys2, f->value + 1);
        put_number(f->value, f->width, k ? k->value : 0);
    }
    return trim(f->value);
}

int spcm_set_field(TableDesc* table, const char* column, const char* text) {
    text = text ? text : "";
    if (!table || !column)
        return -1;
    if (is_domain(table, column)) {
        put_cut(table->domain->value, table->domain->width, text);
        return 0;
    }
    if (KeyFieldDesc* k = key_field(table, column)) {
        put_cut(k->value, k->width, text);
        // A stored field of the key's name is written with the record: it
        // takes the same text, so the written key is the one set here.
        if (FieldDesc* f = stored_field(table, column))
            put_cut(f->value, f->width, text);
        return 0;
    }
    FieldDesc* f = stored_field(table, column);
    if (!f) {
        spcm_say("CV_NO_FLDINCT", column);
        return -1;
    }
    if (!f->value)
        return 0;
    char buf[512];
    fmt_snprintf(buf, sizeof buf, "%s", text);
    if (f->type == ct_key) {
        if (begins_with_digit(buf))
            fmt_snprintf(buf, sizeof buf, "%s", key_name_of(f->keys, std::atol(buf)));
    } else if (f->type == ct_tagnum) {
        if (buf[0] == '\'')
            std::memmove(buf, buf + 1, std::strlen(buf));
    } else if (f->type == ct_tagkey) {
        bool constant = false;
        if (buf[0] == '\'') {
            std::memmove(buf, buf + 1, std::strlen(buf));
            constant = true;
        }
        if (begins_with_digit(buf)) {
            fmt_snprintf(buf, sizeof buf, "%s", key_name_of(f->keys2, std::atol(buf)));
            constant = true;
        }
        if (constant && buf[0]) {
            char quoted[sizeof buf + 1];
            fmt_snprintf(quoted, sizeof quoted, "'%s", buf);
            fmt_snprintf(buf, sizeof buf, "%s", quoted);
        }
    }
    put_cut(f->value, f->width, buf);
    if (f->value[0] && animtag_validate_field(table, f, f->value) != 0) {
        spcm_say("CV_BAD_SETFLD", text, f->heading && f->heading[0] ? f->heading : f->name);
        f->value[0] = 0;
    }
    return 0;
}

void spcm_clear_row(TableDesc* table) {
    if (!table)
        return;
    if (table->domain && table->domain->value)
        table->domain->value[0] = 0;
    for (KeyFieldDesc* k = table->keys; k; k = k->next)
        if (k->value)
            k->value[0] = 0;
    for (FieldDesc* f = table->fields; f; f = f->next)
        if (ac_field_class(f) == FC_STORED && !(f->flags & FD_ROWGUID) && f->value)
            f->value[0] = 0;
}

int spcm_append_row(TableDesc* table) {
    if (!table)
        return -1;
    if (g_tag_write_failed) {
        g_tag_write_failed = 0;
        return -1;
    }
    // A stored field of a key's name only repeats the key: it writes no row.
    bool any = false;
    for (FieldDesc* f = table->fields; f && !any; f = f->next)
        if (ac_field_class(f) == FC_STORED && !(f->flags & FD_ROWGUID) && f->value && f->value[0] &&
            !key_field(table, f->name) && !is_domain(table, f->name))
            any = true;
    if (!any)
        return 0;
    if (table->seq) {
        int32_t last = 0;
        if (cdb_last_seq(table, &last) != 0 || last < 0)
            last = 0;
        table->seq->current = last + 10000;
    }
    if (cdb_begin_write(table) != 0)
        return db_error();
    const int appended = cdb_append(table);
    const int ended = cdb_end_write(table);
    if (appended != 0 || ended != 0)
        return db_error();
    return xrefs(table, 1);
}

int spcm_rewrite_row(TableDesc* table) {
    if (!table || xrefs(table, 0) != 0)
        return -1;
    if (cdb_begin_write(table) != 0)
        return db_error();
    const int written = cdb_write_fields(table);
    const int ended = cdb_end_write(table);
    if (written != 0 || ended != 0)
        return db_error();
    return xrefs(table, 1);
}

int spcm_delete_row(TableDesc* table) {
    if (!table || xrefs(table, 0) != 0)
        return -1;
    if (cdb_begin_write(table) != 0)
        return db_error();
    const int deleted = cdb_delete(table);
    const bool current = table->open && table->open->status == 0;
    const int ended = cdb_end_write(table);
    if ((deleted != 0 && current) || ended != 0)
        return db_error();
    if (current && cdb_read_record(table) != 0)
        return db_error();
    return 0;
}

int spcm_load_rows(TableDesc* table, const char* const* columns, int count, SpcmRow** list) {
    *list = nullptr;
    if (!table || !table->open)
        return db_error();
    if (table->seq)
        table->seq->current = 0;
    int r = cdb_seek(table, 1);
    if (r == ECM_NOTFND)
        return 0;
    if (r != 0)
        return db_error();
    SpcmRow** tail = list;
    while (r == 0) {
        if (cdb_fetch(table) != 0) {
            r = -1;
            break;
        }
        auto* row = static_cast<SpcmRow*>(spcm_alloc(sizeof(SpcmRow)));
        row->count = count;
        row->slots =
            static_cast<char*>(spcm_alloc(static_cast<size_t>(count) * SPCM_SLOT_SIZE + 1));
        for (int i = 0; i < count; ++i)
            fmt_snprintf(spcm_slot(row, i), SPCM_SLOT_SIZE, "%s",
                         spcm_get_field(table, columns[i]));
        *tail = row;
        tail = &row->next;
        r = cdb_next(table);
    }
    if (r != ECM_NOTFND) {
        spcm_free_rows(*list);
        *list = nullptr;
        return db_error();
    }
    return 0;
}

void spcm_free_rows(SpcmRow* list) {
    while (list) {
        SpcmRow* next = list->next;
        spcm_free_rows(list->children);
        std::free(list->slots);
        std::free(list);
        list = next;
    }
}

// ---- Tags --------------------------------------------------------------------------

char* spcm_tag_default(const char* tag, const FieldDesc* field, char* out, size_t size) {
    if (!out || size == 0)
        return out;
    out[0] = 0;
    if (!tag || !tag[0])
        return out;
    char text[ATTR_SIZE];
    tag_attr(tag, SPCM_TAGDEFAULT, text, sizeof text);
    fmt_snprintf(out, size, "%s", text);
    if (out[0] && field && (field->type == ct_key || field->type == ct_tagkey)) {
        const KeyValue* k = key_by_name(field->type == ct_key ? field->keys : field->keys2, text);
        char number[64];
        std::snprintf(number, sizeof number, "%-*ld", field->width > 60 ? 60 : field->width,
                      k ? static_cast<long>(k->value) : 0L);
        fmt_snprintf(out, size, "%s", number);
    }
    trim(out);
    return out;
}

char* spcm_tag_or_value(const char* tag, const char* value, const FieldDesc* field, char* out,
                        size_t size) {
    if (!out || size == 0)
        return out;
    out[0] = 0;
    if (tag && tag[0])
        spcm_tag_default(tag, field, out, size);
    if (!out[0])
        fmt_snprintf(out, size, "%s", value ? value : "");
    return out;
}

int spcm_default_tag(const char* tag, const char* value) {
    if (!tag || !tag[0] || !value || !value[0])
        return 0;
    char def[ATTR_SIZE];
    if (tag_attr(tag, SPCM_TAGDEFAULT, def, sizeof def) != 0)
        return -1;
    if (def[0])
        return 0;
    return store_tag_attr(tag, SPCM_TAGDEFAULT, value) == 0 ? 0 : tag_write_failed();
}

int spcm_store_tag_default(const char* tag, const FieldDesc* field, const char* text) {
    text = text ? text : "";
    char type[ATTR_SIZE];
    if (tag_attr(tag, SPCM_TAGTYPE, type, sizeof type) != 0)
        return -1;
    char buf[ATTR_SIZE];
    fmt_snprintf(buf, sizeof buf, "%s", text);
    if (begins_with_digit(buf) && strcasecmp(type, "MESSAGE") == 0 && field &&
        (field->type == ct_key || field->type == ct_tagkey))
        fmt_snprintf(
            buf, sizeof buf, "%s",
            key_name_of(field->type == ct_key ? field->keys : field->keys2, std::atol(text)));
    return store_tag_attr(tag, SPCM_TAGDEFAULT, buf);
}

int spcm_set_migrated(TableDesc* table, const char* column, const char* tag, const char* value,
                      const FieldDesc* source, const SpcmNumberPair* map, int map_size) {
    FieldDesc* f = table ? cdb_find_field(table, column) : nullptr;
    if (!f) {
        spcm_say("CV_NO_FLDINCT", column);
        return -1;
    }
    tag = tag ? tag : "";
    value = value ? value : "";
    char text[SPCM_SLOT_SIZE];
    spcm_tag_or_value(tag, value, source, text, sizeof text);
    if (begins_with_digit(text) && map && (f->type == ct_key || f->type == ct_tagkey))
        fmt_snprintf(text, sizeof text, "%ld", spcm_map_number(map, map_size, std::atol(text)));
    if (text[0] && !tag[0] && f->type == ct_tagchar) {
        char quoted[SPCM_SLOT_SIZE + 1];
        fmt_snprintf(quoted, sizeof quoted, "'%s", text);
        fmt_snprintf(text, sizeof text, "%s", quoted);
    }
    if (!tag[0]) {
        if (f->type != ct_tag)
            spcm_set_field(table, column, text);
    } else {
        spcm_set_field(table, column, tag);
        if (spcm_store_tag_default(tag, f, text) != 0)
            return tag_write_failed();
    }
    return 0;
}

int spcm_set_tag_field(TableDesc* table, const char* column, const char* value, const char* base) {
    if (value && value[0])
        return spcm_set_field(table, column, value);
    FieldDesc* f = table ? stored_field(table, column) : nullptr;
    if (!f) {
        spcm_say("CV_NO_FLDINCT", column);
        return -1;
    }
    char stem[SPCM_SLOT_SIZE];
    fmt_snprintf(stem, sizeof stem, "%s", base ? base : "");
    char name[128];
    fmt_snprintf(name, sizeof name, "%s_%s", stem, f->name);
    for (long counter = 0;; ++counter) {
        const int found = tagdb_find_tag(tag_table(), name);
        if (found < 0)
            return db_error();
        if (found == 0)
            break;
        if (std::strlen(name) >= 47) {
            spcm_say("ERR_NOGENTAG", f->name, stem);
            return -1;
        }
        fmt_snprintf(name, sizeof name, "%s_%s%ld", stem, f->name, counter);
    }
    // The name is checked before anything is added (a chart named "#8"
    // gives no tag name).
    TagNameRec rec;
    tagname_clear(&rec);
    if (tagname_set_name(&rec, name) != TAGNAME_OK) {
        spcm_say("ERR_NOGENTAG", f->name, stem);
        return -1;
    }
    const char* type = f->def && f->def[0] ? f->def : f->keys ? f->keys->name : "DIGITAL";
    const char* domain = table->domain && table->domain->value ? table->domain->value : "";
    if (!table->domain)
        domain = "SHARED";
    if (tagdb_add_tag(tag_table(), name, type, "", "", domain, "", "1", "", "", "", "") != 0)
        return db_error();
    spcm_note_made_tag(name);
    return spcm_set_field(table, column, name);
}

int spcm_move_tag_domain(const char* tag, const char* domain) {
    if (!tag || !tag[0])
        return 0;
    if (!domain || !domain[0])
        return -1;
    char current[ATTR_SIZE];
    if (tag_attr(tag, SPCM_TAGDOMAIN, current, sizeof current) != 0)
        return -1;
    if (tagdb_domain_is_under(domain, current) == 0)
        return 0;
    if (tagdb_domain_is_under(current, domain) != 0)
        return -1;
    spcm_say("CV_MVDOM", tag, current, domain);
    return store_tag_attr(tag, SPCM_TAGDOMAIN, domain);
}

// ---- Numbers and memory ------------------------------------------------------------

long spcm_map_number(const SpcmNumberPair* map, int size, long n) {
    for (int i = 0; map && i < size; ++i)
        if (map[i].old_number == n)
            return map[i].new_number;
    return -1;
}

int spcm_calc_class(long type) {
    switch (type) {
    case 0:
    case 1:
    case 2:
    case 4:
        return 1;
    case 3:
    case 5:
    case 6:
    case 10:
        return 3;
    case 8:
    case 11:
    case 12:
    case 13:
        return 2;
    default:
        return 0;
    }
}

long spcm_major_division(long r) {
    if (r <= 0)
        return 5;
    const double l = std::log10(static_cast<double>(r));
    const double e = std::trunc(l);
    double step = std::pow(10.0, e);
    if (l <= 0)
        step *= 0.1;
    if (r / step <= 5) {
        step /= 2;
        if (r / step <= 5)
            step /= 2.5;
    }
    return static_cast<long>(std::trunc(step));
}

void* spcm_alloc(size_t size) {
    if (size == 0)
        return nullptr;
    void* p = std::calloc(1, size);
    if (!p) {
        std::fputs(msg_lookup("NOMEMORY"), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
        std::exit(1);
    }
    return p;
}

char* spcm_append_text(char* buffer, const char* text, size_t size) {
    if (!buffer || !text || size == 0)
        return buffer;
    size_t n = std::strlen(buffer);
    size_t m = std::strlen(text);
    if (n + 1 >= size)
        return buffer;
    if (m > size - 1 - n)
        m = size - 1 - n;
    std::memcpy(buffer + n, text, m);
    buffer[n + m] = 0;
    return buffer;
}

void spcm_free_mailboxes(SpcmMailbox* list) {
    while (list) {
        SpcmMailbox* next = list->next;
        std::free(list);
        list = next;
    }
}

// ---- Tags the migration made -------------------------------------------------------

namespace {

// The names spcm_set_tag_field added in this run.
std::vector<std::string> g_made_tags;

std::string made_tags_path(void) {
    return std::string(spcm_app_dir()) + "/" + SPCM_MADE_TAGS_FILE;
}

} // namespace

void spcm_note_made_tag(const char* name) {
    g_made_tags.emplace_back(name);
}

void spcm_clear_made_tags(void) {
    g_made_tags.clear();
}

namespace {

OslReplace g_tags_file; // the list's temporary file while staged
bool g_tags_staged = false;

} // namespace

int spcm_stage_made_tags(OslSet* set) {
    std::string text;
    for (const std::string& n : g_made_tags)
        text += n + "\n";
    g_made_tags.clear();
    spcm_close_made_tags();
    const std::string path = made_tags_path();
    if (osl_replace_begin(&g_tags_file, path.c_str(), OSL_MODE_DEFAULT, 0) != 0) {
        spcm_say("E_CRE_FILE", path.c_str(), std::strerror(errno));
        return -1;
    }
    g_tags_staged = true;
    if ((!text.empty() && osl_replace_write(&g_tags_file, text.data(), text.size()) != 0) ||
        osl_set_stage_file(set, g_tags_file.temp, path.c_str()) != 0) {
        const int e = g_tags_file.error ? g_tags_file.error : errno;
        spcm_say("E_CRE_FILE", path.c_str(), std::strerror(e));
        spcm_close_made_tags();
        return -1;
    }
    return 0;
}

void spcm_close_made_tags(void) {
    if (g_tags_staged)
        osl_replace_abort(&g_tags_file);
    g_tags_staged = false;
}

int spcm_forget_made_tags(void) {
    g_made_tags.clear();
    const std::string path = made_tags_path();
    FILE* f = std::fopen(path.c_str(), "r");
    if (!f)
        return 0;
    std::vector<std::string> names;
    char line[256];
    while (std::fgets(line, sizeof line, f)) {
        std::string n = line;
        while (!n.empty() && (n.back() == '\n' || n.back() == '\r'))
            n.pop_back();
        if (!n.empty())
            names.push_back(n);
    }
    std::fclose(f);
    TableDesc* tags = tag_table();
    TableDesc* xref = tagdb_table(TAGDB_XREF);
    int rc = 0;
    for (const std::string& n : names) {
        // Only a tag nothing refers to any more (its rows went with the
        // earlier migration's tables): one the user has put to use stays.
        const int found = tagdb_find_tag(tags, n.c_str());
        if (found < 0)
            return db_error();
        if (found == 0 || tagdb_tag_has_xref(xref, n.c_str()) != 0)
            continue;
        if (cdb_begin_write(tags) != 0)
            return db_error();
        rc = tagdb_delete_tag(tags, n.c_str());
        if (cdb_end_write(tags) != 0 || rc != 0)
            return db_error();
    }
    return 0;
}
