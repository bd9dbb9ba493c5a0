// gx_write: the interchange writer (gx_export, gx_write_tagdef,
// gx_write_tagrec).
//
// The header and definitions collect in one sink (gx_sink_open: memory in
// chunks) and the object blocks in another; the finished file is the two,
// "END" and the bitmap section, streamed into one atomic replace of the
// output name, so a failed export leaves the earlier file as it was.
//
// With "Graphics + all configuration" a tag entering the tag list (or
// gaining a subscript text) brings its configuration rows: the rows its
// cross-references name in a relation column, read whole (the walk and
// the CT buffers do not survive the nested collections their fields
// start), and the related rows of their key fields.  The tag blocks after
// the tagrec lines read the same rows again and write them.
#include "anim/gx.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <stdio_ext.h>
#include <string>
#include <strings.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "anim/anim.h"
#include "anim/anim_int.h"
#include "anim/sp.h"
#include "anim/sp_int.h"
#include "base/def.h"
#include "base/host.h"
#include "base/msg.h"
#include "base/tagname.h"
#include "cfgdb/ac_cat.h"
#include "cfgdb/ac_desc.h"
#include "cfgdb/cdb.h"
#include "cfgdb/cdb_err.h"
#include "cfgdb/cdb_key.h"
#include "cfgdb/tagdb.h"
#include "graphics/drw.h"
#include "graphics/gobj.h"
#include "graphics/gobj_class.h"
#include "graphics/gobj_data.h"
#include "graphics/gupcall.h"
#include "graphics/tvo.h"
#include "platform/os/osl.h"

namespace {

// Class types the animation procedure tells apart.
enum { TYPE_TVO = 22, TYPE_CTOBJ = 24, TYPE_TSO = 25 };

// Query of a scripted object: is its source blank (answer in aux)?
constexpr int16_t TSO_QUERY_BLANK = 0x1901;

// Deepest indentation level.
constexpr int MAX_LEVEL = 25;

// One tag of the export: its name and the subscript texts it was met under.
struct GxTagRef {
    std::string name;              // tag name without subscripts
    std::vector<std::string> dims; // subscript texts, first met first
    bool member = false;           // a member tag (its rows are its structure's)
};

char* sink_room(GxSink* sink, size_t* room);
void sink_commit(GxSink* sink, size_t n);

// The writer's output to one sink: lines are made straight in the sink's
// chunk memory (a stdio call per value costs more than the formatting,
// and the stream's buffer would copy every byte once more).  Nothing else
// writes to the sink's stream while bytes are pending: flush first.
struct GxOut {
    GxSink* sink = nullptr; // where the bytes go
    char* base = nullptr;   // pending bytes from here to p
    char* p = nullptr;
    char* end = nullptr;    // end of the room in the current chunk
    bool failed = false;    // the sink ran out of memory: the rest is dropped
    std::string scratch;    // a value made by a string-appending form

    // Hands the pending bytes to the sink (before anything writes to the
    // sink's stream itself, and at the end).
    void flush() {
        if (p != base)
            sink_commit(sink, size_t(p - base));
        base = p = end = nullptr;
    }
    void write(const char* data, size_t n) {
        if (size_t(end - p) >= n && n) {
            std::memcpy(p, data, n);
            p += n;
        } else if (n) {
            write_on(data, n);
        }
    }
    // write when the room of the chunk is too small.
    void write_on(const char* data, size_t n) {
        while (size_t(end - p) < n) {
            const size_t k = size_t(end - p);
            if (k) {
                std::memcpy(p, data, k);
                p += k;
                data += k;
                n -= k;
            }
            flush();
            size_t room = 0;
            if (failed || !(base = p = sink_room(sink, &room))) {
                failed = true;
                base = p = end = nullptr;
                return;
            }
            end = p + room;
        }
        std::memcpy(p, data, n);
        p += n;
    }
    void write(const std::string& text) { write(text.data(), text.size()); }
};

// State of the one export under way.
struct GxState {
    GxOut out;                        // header and definitions
    GxOut objs;                       // object blocks
    int level = 0;                    // indentation level
    std::vector<std::string> antdefs; // antdef lines written (table names)
    std::vector<std::string> ctdefs;  // ctdef lines written (table names)
    std::vector<GxTagRef> tags;       // collected tags, most recent first
    bool animations = false;          // 0x20 or 0x40
    bool rows = false;                // 0x40: configuration rows are written
    bool scripted = false;            // a scripted object was written
    bool failed = false;              // a message was shown
    bool lossy = false;               // a member could not be written: no file is put in place
    bool quiet = false;               // the tag blocks are written: row steps report nothing
    DrawingRecord* drawing = nullptr; // the drawing exported
    // The type of each class met (gx_find_type of its name; the table does
    // not change while the export runs).
    std::vector<std::pair<const ClassEntry*, const GxType*>> types;
};

GxState g;

void put(GxOut& o, const char* text) {
    o.write(text, std::strlen(text));
}

void put(GxOut& o, const std::string& text) {
    o.write(text);
}

void put_num(GxOut& o, int32_t v) {
    char buf[16];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    o.write(buf, size_t(r.ptr - buf));
}

// text quoted as tvo_write_quoted writes it.
void put_quoted(GxOut& o, const char* text, int newline) {
    const char* t = text ? text : "";
    const size_t run = std::strcspn(t, tvo_escaped_chars);
    if (t[run] == 0) { // nothing to escape: the text as it is
        if (size_t(o.end - o.p) >= run + 3) {
            *o.p++ = '"';
            std::memcpy(o.p, t, run);
            o.p += run;
            *o.p++ = '"';
            if (newline)
                *o.p++ = '\n';
        } else {
            o.write("\"", 1);
            o.write(t, run);
            o.write(newline ? "\"\n" : "\"", newline ? 2 : 1);
        }
        return;
    }
    o.scratch.clear();
    tvo_append_quoted(&o.scratch, text, newline);
    o.write(o.scratch);
}

// Blanks of the deepest indentation.
constexpr char BLANKS[] = "                                                  "
                          "                                                  ";
static_assert(sizeof BLANKS - 1 == MAX_LEVEL * 4);

void indent(GxOut& o) {
    o.write(BLANKS, size_t(g.level) * 4);
}

void level_up() {
    if (g.level < MAX_LEVEL)
        ++g.level;
}

void level_down() {
    if (g.level > 0)
        --g.level;
}

// Shows a writer message: the catalogue text of key with its arguments,
// captioned with the text of "SPEXPERR"; the export then gives -1.
void show(const char* key, const char* a1 = nullptr, const char* a2 = nullptr) {
    char text[512];
    sp_format(text, sizeof text, key, a1, a2);
    msg_load_catalog("anim");
    host_show_message(text, msg_lookup("SPEXPERR"));
    g.failed = true;
}

bool contains(const std::vector<std::string>& list, const std::string& s) {
    for (const std::string& e : list)
        if (e == s)
            return true;
    return false;
}

// The #define name of an id, or its decimal text when it has none (the
// reader takes numbers as well).
std::string id_name(int32_t id) {
    const char* n = def_name_of_value(id);
    return n ? std::string(n) : std::to_string(id);
}

// The text of a value buffer without its trailing blanks.
std::string trimmed(const char* text) {
    std::string s = text ? text : "";
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    return s;
}

// ---------------------------------------------------------------------------
// Definitions

// The antdef or ctdef line of a table, once per export each: the keyword,
// the table's id name, "; " and its stored fields (antdef: each field's
// #define name, or its column name without one; ctdef: the column names,
// then ";" and the key field names when there are any, then ";" and the
// domain field's name).
void write_definition(TableDesc* table, bool ct) {
    std::vector<std::string>& written = ct ? g.ctdefs : g.antdefs;
    if (contains(written, table->name))
        return;
    written.push_back(table->name);
    put(g.out, ct ? "ctdef  " : "antdef ");
    put(g.out, id_name(table->id));
    put(g.out, "; ");
    bool first = true;
    for (FieldDesc* f = table->fields; f; f = f->next) {
        if (!anim_is_stored(f))
            continue;
        if (!first)
            put(g.out, ",");
        first = false;
        const char* n = ct ? nullptr : def_name_of_value(f->id);
        put(g.out, n ? n : f->name);
    }
    if (ct) {
        if (table->keys) {
            put(g.out, ";");
            for (KeyFieldDesc* k = table->keys; k; k = k->next) {
                put(g.out, k->name);
                if (k->next)
                    put(g.out, ",");
            }
        }
        put(g.out, ";");
        if (table->domain)
            put(g.out, table->domain->name);
    }
    put(g.out, "\n");
}

void write_antdef(TableDesc* table) {
    write_definition(table, false);
}

void write_ctdef(TableDesc* table) {
    write_definition(table, true);
}

// ---------------------------------------------------------------------------
// Tags

GxTagRef* find_tag(const std::string& name) {
    for (GxTagRef& t : g.tags)
        if (t.name == name)
            return &t;
    return nullptr;
}

void add_tag(const std::string& name, const std::string& dims, bool member = false) {
    g.tags.insert(g.tags.begin(), GxTagRef{name, {dims}, member});
}

void collect_rows(const std::string& name, const std::string& dims);

// Adds a subscript text to a tag of the list; true when it is new.
bool add_dims(GxTagRef* t, const std::string& dims) {
    if (contains(t->dims, dims))
        return false;
    t->dims.push_back(dims);
    return true;
}

// Collects a tag reference (field null: a script's tag name).  With 0x40
// the configuration rows of the tag are collected for every subscript text
// it gains (a member tag: those of its structure tag).
void collect_tag(const FieldDesc* field, const char* text) {
    if (!text || !*text)
        return;
    // A relation column (type 14) names the tag of its row: collected
    // too, though no tag name is replaced in it on reading.
    if (field && (!anim_is_stored(field) ||
                  !(field->type == ct_ptag || anim_field_holds_tag(field, text))))
        return;
    char name[TAGDB_NAME_SIZE] = {};
    char dims[TAGDB_DIMS_SIZE] = {};
    if (tagdb_split_tag_name(text, name, dims) != 0)
        return;
    // A tag of the list was found in the tag database when it entered it.
    if (GxTagRef* t = find_tag(name)) {
        if (add_dims(t, dims) && !t->member && g.rows)
            collect_rows(name, dims);
        return;
    }
    if (tagdb_find_tag(nullptr, name) != 1)
        return;
    const bool member = tagdb_is_member_tag(nullptr, name) == 1;
    if (member) {
        // The structure tag's record goes ahead of its member's: the member
        // stands right behind the structure in the list.
        TagNameRec* rec = tagname_new();
        char structure[TAGDB_NAME_SIZE] = {};
        bool ok = rec && tagname_parse(rec, name) == TAGNAME_OK &&
                  tagname_format(rec, TAGNAME_PART_DOMAIN | TAGNAME_PART_NAME, structure,
                                 sizeof structure - 1) > 0;
        tagname_free(rec);
        if (ok) {
            if (GxTagRef* s = find_tag(structure)) {
                const bool gained = add_dims(s, dims);
                g.tags.insert(g.tags.begin() + (s - g.tags.data()) + 1,
                              GxTagRef{name, {dims}, true});
                if (gained && g.rows)
                    collect_rows(structure, dims);
            } else {
                add_tag(name, dims, true);
                add_tag(structure, dims);
                if (g.rows)
                    collect_rows(structure, dims);
            }
            return;
        }
    }
    add_tag(name, dims, member);
    if (g.rows && !member)
        collect_rows(name, dims);
}

// The columns of a tagdef and tagrec line.
bool tagrec_column(const FieldDesc* f) {
    return anim_is_stored(f) && strcasecmp(f->name, "TAGSEGMENT") != 0 &&
           strcasecmp(f->name, "TAGOFFSET") != 0;
}

// ---------------------------------------------------------------------------
// Configuration rows (0x40)

// One cross-reference of a tag, copied out of the walk (the walk's position
// does not survive the nested collections).
struct GxXref {
    std::string dimen;  // XREFDIMEN
    std::string ctname; // XREFCTNAME
    std::string column; // XREFCOLUMN
    std::string recid;  // XREFRECID
};

// A CT row read through a cross-reference: its texts, trailing blanks cut.
struct GxRow {
    TableDesc* table = nullptr;             // the CT
    FieldDesc* relation = nullptr;          // the relation column named by the reference
    std::vector<std::string> fields;        // stored field values, in field order
    std::vector<std::string> keys;          // key values, in key order
    std::string domain;                     // the domain value ("" without domain field)
};

bool same_nocase(const std::string& a, const char* b) {
    return strcasecmp(trimmed(a.c_str()).c_str(), trimmed(b).c_str()) == 0;
}

// A box for a failed step of the rows: text of key, caption the table's name.
void show_db_error(const TableDesc* table) {
    char text[512];
    sp_format(text, sizeof text, "SPE_DBERR", nullptr, nullptr);
    host_show_message(text, table && table->name ? table->name : "");
    g.failed = true;
}

// Locks the cross-reference table; false after the box.
bool lock_xrefs() {
    TableDesc* x = tagdb_table(TAGDB_XREF);
    if (!x || !x->open || cdb_lock(x) != 0) {
        show_db_error(x);
        return false;
    }
    return true;
}

void unlock_xrefs() {
    cdb_unlock(tagdb_table(TAGDB_XREF));
}

// The cross-references of a tag (every CT, every subscript text); false
// after the box when the walk fails.  The table is locked by the caller.
bool tag_xrefs(const std::string& name, std::vector<GxXref>* out) {
    XrefRecord x;
    int r = tagdb_first_xref(name.c_str(), nullptr, nullptr, &x);
    for (; r == 0; r = tagdb_next_xref(name.c_str(), nullptr, nullptr, &x))
        out->push_back(GxXref{trimmed(x.dimen), trimmed(x.ctname), trimmed(x.column),
                              trimmed(x.recid)});
    if (r == -1) {
        show_db_error(tagdb_table(TAGDB_XREF));
        return false;
    }
    return true;
}

// The stored field of a table named column (ignoring case), or null.
FieldDesc* find_column(TableDesc* table, const char* column) {
    for (FieldDesc* f = table ? table->fields : nullptr; f; f = f->next)
        if (anim_is_stored(f) && same_nocase(f->name, column))
            return f;
    return nullptr;
}

// Takes the CT's current row (read, its key loaded) into row.
void take_row(TableDesc* t, GxRow* row) {
    *row = GxRow{};
    row->table = t;
    for (FieldDesc* f = t->fields; f; f = f->next)
        if (anim_is_stored(f))
            row->fields.push_back(trimmed(f->value));
    for (KeyFieldDesc* k = t->keys; k; k = k->next)
        row->keys.push_back(trimmed(k->value));
    if (t->domain)
        row->domain = trimmed(t->domain->value);
}

// A message of a row step, shown unless the tag blocks are being written
// (the collection of the rows showed it already).
void row_error(const char* key, const char* a1 = nullptr, const char* a2 = nullptr) {
    if (!g.quiet)
        show(key, a1, a2);
}

void row_db_error(const TableDesc* table) {
    if (!g.quiet)
        show_db_error(table);
}

// Reads the row a cross-reference names.  1 read into row; 0 passed over
// (no loaded task has the CT, the column is no relation column, the row is
// gone); -1 after its message (the step ends; while the tag blocks are
// written, which report nothing of what the collection reported, 0).
int read_xref_row(const GxXref& x, GxRow* row) {
    TableDesc* t = sp_find_ct_in_all(x.ctname.c_str());
    if (!t)
        return 0;
    FieldDesc* column = find_column(t, x.column.c_str());
    if (!column) {
        row_error("SPFINDCTF", x.column.c_str(), t->name);
        return g.quiet ? 0 : -1;
    }
    if (column->type != ct_ptag)
        return 0;
    if (sp_open_ct(t) != 0) {
        row_error("SPOPENDB", t->name);
        return g.quiet ? 0 : -1;
    }
    if (cdb_lock(t) != 0) {
        row_db_error(t);
        return g.quiet ? 0 : -1;
    }
    int rc = 1;
    const int failed = g.quiet ? 0 : -1;
    if (cdb_goto(t, x.recid.c_str()) != 0) {
        row_error("SPCDBGO", t->name);
        rc = failed;
    } else if (cdb_read_record(t) != 0) {
        row_error("SPCDBGET", t->name);
        rc = failed;
    } else if (t->ecm == ECM_DELETED) {
        rc = 0; // a reference left behind by a deleted row
    } else if (cdb_load_key(t) != 0) {
        row_error("SPCDBKEY", t->name);
        rc = failed;
    }
    if (rc == 1) {
        take_row(t, row);
        row->relation = column;
    }
    cdb_unlock(t);
    return rc;
}

// The value of a stored field in a row (by position), or "".
const std::string& row_value(const GxRow& row, const FieldDesc* field) {
    static const std::string none;
    size_t i = 0;
    for (FieldDesc* f = row.table->fields; f; f = f->next) {
        if (!anim_is_stored(f))
            continue;
        if (f == field)
            return i < row.fields.size() ? row.fields[i] : none;
        ++i;
    }
    return none;
}

// The related table of a key field, its rows loaded as SP records and its
// related column; null after the message (none while the tag blocks are
// written).
TableDesc* related_table(TaskDesc* task, KeyFieldDesc* key, FieldDesc** column) {
    if (sp_load_table_ct(task, key) != 0) {
        row_error("SPTBLRECS", key->relating_ct);
        return nullptr;
    }
    TableDesc* r = sp_find_ct(task, key->relating_ct);
    if (!r) {
        row_error("SPFINDCT", key->relating_ct);
        return nullptr;
    }
    if (sp_open_ct(r) != 0) {
        row_error("SPOPENDB", r->name);
        return nullptr;
    }
    *column = find_column(r, key->relating_field ? key->relating_field : "");
    if (!*column) {
        row_error("SPFINDCTF", key->relating_field ? key->relating_field : "", r->name);
        return nullptr;
    }
    return r;
}

// The related rows of a key value: the rows of the related table in domain
// SHARED (every row of a table without domain field) whose related column
// holds it, with its SP records loaded.  Null
// after a message.
TableDesc* related_rows(TaskDesc* task, KeyFieldDesc* key, const std::string& value,
                        std::vector<GxRow>* out) {
    FieldDesc* column = nullptr;
    TableDesc* r = related_table(task, key, &column);
    if (!r)
        return nullptr;
    if (cdb_lock(r) != 0) {
        row_db_error(r);
        return nullptr;
    }
    bool ok = true;
    for (int m = cdb_first(r); m == 0; m = cdb_next(r)) {
        if (cdb_read_record(r) != 0 || cdb_load_key(r) != 0) {
            row_error("SPCDBGET", r->name);
            ok = false;
            break;
        }
        GxRow row;
        take_row(r, &row);
        row.relation = column;
        if ((!r->domain || same_nocase(row.domain, "SHARED")) && row_value(row, column) == value)
            out->push_back(std::move(row));
    }
    cdb_unlock(r);
    return ok ? r : nullptr;
}

// Collects the related rows of a key value: their table's ctdef line and
// the tags their fields name.  false after a message.
bool collect_related(TaskDesc* task, KeyFieldDesc* key, const std::string& value) {
    std::vector<GxRow> rows;
    TableDesc* r = related_rows(task, key, value, &rows);
    if (!r)
        return false;
    for (const GxRow& row : rows) {
        write_ctdef(r);
        for (FieldDesc* f = r->fields; f; f = f->next)
            if (anim_is_stored(f))
                collect_tag(f, row_value(row, f).c_str());
    }
    return true;
}

// Collects the configuration rows of a tag under one subscript text: the
// rows whose relation column a cross-reference of it names, their ctdef
// lines, the tags their other fields name, and the related rows of their
// key fields.
void collect_rows(const std::string& name, const std::string& dims) {
    if (!lock_xrefs())
        return;
    std::vector<GxXref> xrefs;
    if (tag_xrefs(name, &xrefs)) {
        for (const GxXref& x : xrefs) {
            if (x.dimen != dims)
                continue;
            GxRow row;
            int r = read_xref_row(x, &row);
            if (r < 0)
                break;
            if (r == 0)
                continue;
            write_ctdef(row.table);
            for (FieldDesc* f = row.table->fields; f; f = f->next)
                if (f != row.relation && anim_is_stored(f))
                    collect_tag(f, row_value(row, f).c_str());
            bool ok = true;
            size_t i = 0;
            for (KeyFieldDesc* k = row.table->keys; k && ok; k = k->next, ++i)
                if (k->relating_ct && *k->relating_ct)
                    ok = collect_related(row.table->task, k, row.keys[i]);
            if (!ok)
                break;
        }
    }
    unlock_xrefs();
}

// Writes a ctrec line: the indentation, the table's id name, the field
// values, the key values (when the table has key fields) and the domain.
void write_ctrec(TableDesc* table, const std::vector<std::string>& fields,
                 const std::vector<std::string>& keys, const std::string& domain) {
    indent(g.out);
    put(g.out, "ctrec  ");
    put(g.out, id_name(table->id));
    put(g.out, "; ");
    for (size_t i = 0; i < fields.size(); ++i) {
        if (i)
            put(g.out, ",");
        put_quoted(g.out, fields[i].c_str(), 0);
    }
    if (table->keys) {
        put(g.out, ";");
        for (size_t i = 0; i < keys.size(); ++i) {
            if (i)
                put(g.out, ",");
            put_quoted(g.out, keys[i].c_str(), 0);
        }
    }
    put(g.out, ";");
    put_quoted(g.out, domain.c_str(), 0);
    put(g.out, "\n");
}

// Writes the ctrec lines of the related rows of a key value: every row of
// the related table in domain SHARED whose related column holds it, each
// SP record once per export (SP_EXPORTED).  false after "SPSELREC" (the
// other failures were reported while the rows were collected).
bool write_related(TaskDesc* task, KeyFieldDesc* key, const std::string& value) {
    std::vector<GxRow> rows;
    TableDesc* r = related_rows(task, key, value, &rows);
    if (!r)
        return true; // reported while the rows were collected
    for (const GxRow& row : rows) {
        SpRecord* rec = sp_find_record_by_value(r, row_value(row, row.relation).c_str());
        if (!rec) {
            show("SPSELREC", r->name);
            return false;
        }
        if (rec->flags & SP_EXPORTED)
            continue;
        rec->flags |= SP_EXPORTED;
        write_ctrec(r, row.fields, row.keys, row.domain);
    }
    return true;
}

// Writes the tag block of a tag: TAGBEGIN, the ctrec lines of the rows
// whose relation column names it under one of its subscript texts and of
// their related rows, TAGEND; nothing without such a row.
void write_tag_block(const GxTagRef& tag) {
    if (!lock_xrefs())
        return;
    g.quiet = true;
    bool opened = false;
    std::vector<GxXref> xrefs;
    std::vector<std::string> done; // rows written (CT and record number)
    if (tag_xrefs(tag.name, &xrefs)) {
        for (const GxXref& x : xrefs) {
            GxRow row;
            int r = read_xref_row(x, &row);
            if (r < 0)
                break;
            if (r == 0 || contains(done, x.ctname + " " + x.recid))
                continue;
            char name[TAGDB_NAME_SIZE] = {};
            char dims[TAGDB_DIMS_SIZE] = {};
            if (tagdb_split_tag_name(row_value(row, row.relation).c_str(), name, dims) != 0 ||
                strcasecmp(name, tag.name.c_str()) != 0 || !contains(tag.dims, dims))
                continue;
            done.push_back(x.ctname + " " + x.recid);
            if (!opened) {
                put(g.out, "TAGBEGIN\n");
                g.level = 1;
                opened = true;
            }
            write_ctrec(row.table, row.fields, row.keys, row.domain);
            bool ok = true;
            size_t i = 0;
            for (KeyFieldDesc* k = row.table->keys; k && ok; k = k->next, ++i)
                if (k->relating_ct && *k->relating_ct)
                    ok = write_related(row.table->task, k, row.keys[i]);
            if (!ok)
                break;
        }
    }
    g.quiet = false;
    unlock_xrefs();
    if (opened) {
        level_down();
        put(g.out, "TAGEND\n");
    }
}

// ---------------------------------------------------------------------------
// Animations

void write_object(ObjRecord* obj);
void write_animation(ObjRecord* anim);

void write_attached(ObjRecord* obj) {
    if (!obj->first_attached)
        return;
    indent(g.objs);
    put(g.objs, "antlist BEGIN\n");
    level_up();
    for (ObjRecord* a = obj->first_attached; a; a = a->next)
        write_animation(a);
    level_down();
    indent(g.objs);
    put(g.objs, "END\n");
}

const char* class_name(const ObjRecord* obj) {
    return obj->cls ? obj->cls->name : "";
}

// Scripted object; false when its source is blank (nothing written).
bool write_tso(ObjRecord* tso) {
    GobjQuery q{TSO_QUERY_BLANK, 0, nullptr};
    gobj_send(g.drawing, tso, GOM_QUERY, &q);
    if (q.aux != 0)
        return false;
    g.scripted = true;
    if (!contains(g.antdefs, "ID_TSO")) {
        g.antdefs.push_back("ID_TSO");
        put(g.out, "antdef ID_TSO; \n");
    }
    indent(g.objs);
    put(g.objs, class_name(tso));
    put(g.objs, "; ");
    put_quoted(g.objs, tso->id, 1);
    GobjTagCursor cur{0, nullptr, nullptr};
    while (gobj_send(g.drawing, tso, GOM_TEXT, &cur) == 1 && cur.text)
        collect_tag(nullptr, cur.text);
    return true;
}

// The column of a CTOBJ data item (any field of the table, ignoring case),
// or null.
FieldDesc* item_column(TableDesc* table, const CtObjItem* it) {
    for (FieldDesc* f = table->fields; f; f = f->next)
        if (strcasecmp(f->name, it->column) == 0)
            return f;
    return nullptr;
}

// Configuration-record object; false when it was not written.
bool write_ctobj(ObjRecord* obj) {
    char size_text[16] = {};
    GobjAttrReq r{2200, 0, size_text};
    gobj_send(g.drawing, obj, GOM_GET_ATTR, &r);
    int size = std::atoi(size_text);
    std::vector<char> name(size_t(size > 0 ? size : 0) + 1, 0);
    r = GobjAttrReq{2201, 0, name.data()};
    if (size > 0)
        gobj_send(g.drawing, obj, GOM_GET_ATTR, &r);
    if (!name[0]) {
        show("SPNONAME");
        return false;
    }
    TableDesc* table = sp_find_ct_in_all(name.data());
    if (!table) {
        show("SPFINDCT", name.data());
        return false;
    }
    auto* data = static_cast<CtObjData*>(gobj_data(obj));
    // Every data item needs its column; check them all before the line starts.
    for (CtObjItem* it = data ? data->items : nullptr; it; it = it->next) {
        if (it->kind == 'F' && !item_column(table, it)) {
            show("SPFINDCTF", it->column, table->name);
            return false;
        }
    }
    write_ctdef(table);
    indent(g.objs);
    put(g.objs, class_name(obj));
    put(g.objs, "; ");
    put_quoted(g.objs, name.data(), 0);
    put(g.objs, ",");
    put_quoted(g.objs, obj->id, 0);
    put(g.objs, ",");
    int group = 0; // 0 data, 1 keys, 2 domain
    bool first = true;
    for (CtObjItem* it = data ? data->items : nullptr; it; it = it->next) {
        // The ctdef line lists the stored columns only: an item of the row
        // GUID (or a derived column) has no place on the line.
        FieldDesc* column = it->kind == 'F' ? item_column(table, it) : nullptr;
        if (column && !anim_is_stored(column))
            continue;
        int kind = it->kind == 'F' ? 0 : it->kind == 'S' ? 1 : 2;
        while (group < kind) {
            put(g.objs, ";");
            ++group;
            first = true;
        }
        if (!first)
            put(g.objs, ",");
        first = false;
        std::string value(it->value ? it->value : "");
        if (value.size() > size_t(it->width))
            value.resize(size_t(it->width));
        if (column)
            collect_tag(column, value.c_str());
        put_quoted(g.objs, value.c_str(), 0);
    }
    put(g.objs, "\n");
    return true;
}

// Any other animation; false when its class has no table.
bool write_standard(ObjRecord* anim) {
    int type = gobj_type(anim);
    TableDesc* table = anim_find_ct_by_id(anim_task, anim_kind_to_ct_id(type));
    if (!table) {
        // The reader shows the same text without a name: the class follows it.
        msg_load_catalog("anim");
        std::string text = std::string(msg_lookup("InvObjType")) + ": " + class_name(anim);
        host_show_message(text.c_str(), msg_lookup("SPEXPERR"));
        g.failed = true;
        return false;
    }
    write_antdef(table);
    anim_record_from_object(table, anim);
    indent(g.objs);
    put(g.objs, class_name(anim));
    put(g.objs, "; ");
    put_quoted(g.objs, anim->id, 0);
    put(g.objs, ",");
    bool first = true;
    for (FieldDesc* f = table->fields; f; f = f->next) {
        if (!anim_is_stored(f))
            continue;
        if (!first)
            put(g.objs, ",");
        first = false;
        const char* v = f->value ? f->value : "";
        collect_tag(f, v);
        put_quoted(g.objs, v, 0);
    }
    if (type == TYPE_TVO) {
        ++g.level;
        std::string prefix(size_t(g.level) * 4, ' ');
        g.objs.flush();
        tvo_export(anim, g.objs.sink->file, prefix.c_str());
        --g.level;
    } else {
        put(g.objs, "\n");
    }
    return true;
}

void write_animation(ObjRecord* anim) {
    bool written;
    switch (gobj_type(anim)) {
    case TYPE_TSO:
        written = write_tso(anim);
        break;
    case TYPE_CTOBJ:
        written = write_ctobj(anim);
        break;
    default:
        written = write_standard(anim);
        break;
    }
    if (written)
        write_attached(anim);
}

// ---------------------------------------------------------------------------
// Objects

// A line "key (v,v,...)" of at most four numbers, made whole and written
// at once.
void write_rect_line(const char* key, const int32_t* v, int n) {
    char line[128];
    char* p = line;
    const size_t k = std::strlen(key);
    std::memcpy(p, key, k);
    p += k;
    *p++ = ' ';
    *p++ = '(';
    for (int i = 0; i < n && i < 4; ++i) {
        if (i)
            *p++ = ',';
        p = std::to_chars(p, line + sizeof line, v[i]).ptr;
    }
    *p++ = ')';
    *p++ = '\n';
    indent(g.objs);
    g.objs.write(line, size_t(p - line));
}

// The type of an object's class, or null.
const GxType* object_type(const ObjRecord* obj) {
    for (const auto& [cls, type] : g.types)
        if (cls == obj->cls)
            return type;
    const GxType* type = gx_find_type(class_name(obj));
    g.types.emplace_back(obj->cls, type);
    return type;
}

void write_members(ObjRecord* obj) {
    const GxType* type = object_type(obj);
    if (!type)
        return;
    for (const GxMember* m = type->members; m; m = m->next) {
        GxValue v;
        if (gx_query_member(g.drawing, obj, m, &v) != 0) {
            // The file would lose the member: the export fails, the file
            // before stays.
            show("GXMEMBERWRITE", m->name, obj->id);
            g.lossy = true;
            continue;
        }
        indent(g.objs);
        put(g.objs, m->name);
        put(g.objs, " ");
        g.objs.scratch.clear();
        const int form = gx_append_member(&g.objs.scratch, m, &v);
        g.objs.write(g.objs.scratch);
        if (form == 1) {
            put(g.objs, "BEGIN\n");
            level_up();
            // A class answers an object list with its first object; data
            // still on the value's own buffer is no list (a member the type
            // table names objlist that the class does not answer so).
            ObjRecord* o = v.data != v.buf ? static_cast<ObjRecord*>(v.data) : nullptr;
            for (int i = 0; o && i < v.length; ++i, o = o->next)
                write_object(o);
            level_down();
            indent(g.objs);
            put(g.objs, "END");
        }
        put(g.objs, "\n");
        gx_value_free(&v);
    }
}

void write_object(ObjRecord* obj) {
    indent(g.objs);
    put(g.objs, class_name(obj));
    put(g.objs, " BEGIN\n");
    level_up();
    indent(g.objs);
    put(g.objs, "name ");
    put_quoted(g.objs, obj->id, 1);
    indent(g.objs);
    put(g.objs, "localname ");
    put_quoted(g.objs, obj->name, 1);
    const int32_t bounds[4] = {obj->rect.x1, obj->rect.y1, obj->rect.x2, obj->rect.y2};
    write_rect_line("bounds", bounds, 4);
    const int32_t fill[3] = {int32_t(obj->fill.colour), int32_t(obj->fill.background),
                             int32_t(obj->fill.pattern)};
    write_rect_line("fill", fill, 3);
    if (obj->line.width > 100)
        obj->line.width = 1;
    const int32_t border[3] = {obj->line.colour, obj->line.style, obj->line.width};
    write_rect_line("border", border, 3);
    const int32_t origin[2] = {obj->origin_x, obj->origin_y};
    write_rect_line("origin", origin, 2);
    indent(g.objs);
    put(g.objs, "rotate ");
    g.objs.scratch.clear();
    gx_append_real(&g.objs.scratch, obj->rotation / 65536.0);
    g.objs.write(g.objs.scratch);
    put(g.objs, "\n");
    write_members(obj);
    if (g.animations)
        write_attached(obj);
    level_down();
    indent(g.objs);
    put(g.objs, "END\n");
}

// ---------------------------------------------------------------------------
// Header and bitmap

void write_header(DrawingRecord* d) {
    char buf[64];
    put(g.out, "attributes ");
    put_num(g.out, int32_t(d->window_flags));
    put(g.out, "\npage ( ");
    put_num(g.out, d->design_width);
    put(g.out, " , ");
    put_num(g.out, d->design_height);
    put(g.out, " )\nnpages ");
    put_num(g.out, d->page_count);
    std::snprintf(buf, sizeof buf, "\nversion 0x%04X\n", unsigned(d->version));
    put(g.out, buf);
    if (d->info && d->info->name[0]) {
        char name[sizeof d->info->name + 1] = {};
        std::memcpy(name, d->info->name, sizeof d->info->name);
        put(g.out, "window ");
        put_quoted(g.out, name, 1);
    }
    ObjRecord* root = d->objects;
    if (root && gobj_type(root) == GT_ROOT) {
        GobjQuery q{0, 0, nullptr};
        if (gobj_send(d, root, GOM_QUERY, &q) && q.value && q.aux >= 4) {
            const auto* colours = static_cast<const uint32_t*>(q.value);
            put(g.out, "palette (");
            for (int i = 0; i < q.aux / 4; ++i) {
                if (i)
                    put(g.out, ",");
                put_num(g.out, int32_t(colours[i]));
            }
            put(g.out, ")\n");
        }
    }
}

// The bitmap file beside the drawing: its extension replaced by ".bmp".
std::string bitmap_path(const std::string& path) {
    size_t slash = path.find_last_of('/');
    size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return path + ".bmp";
    return path.substr(0, dot) + ".bmp";
}

void write_bitmap(std::string* text, const std::string& path) {
    FILE* f = std::fopen(bitmap_path(path).c_str(), "rb");
    if (!f)
        return;
    std::vector<uint8_t> bytes;
    uint8_t buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;)
        bytes.insert(bytes.end(), buf, buf + n);
    std::fclose(f);
    *text += "WP_BEGIN " + std::to_string(bytes.size()) + "\n";
    gx_bitmap_encode(bytes.data(), bytes.size(), text);
    *text += "WP_END\n";
}

// Writes the finished file: the header and definitions, the object blocks,
// END and the bitmap section, through one atomic replace of name.  0; -1
// (also when a write to a sink failed: nothing is replaced then).
// The script sections of the drawing (the script layer's export_drawing_scripts)
// written to a scratch file beside name and appended to r: 0, or the
// hook's failure (-1 when the scratch file cannot be made or read).
int append_scripts(const std::string& name, DrawingRecord* drawing, OslReplace* r) {
    std::string scratch = name + ".scrXXXXXX";
    int fd = mkstemp(scratch.data());
    if (fd < 0)
        return -1;
    close(fd);
    int result = gup_script().export_drawing_scripts(drawing, scratch.c_str());
    if (result == 0) {
        FILE* in = std::fopen(scratch.c_str(), "rb");
        char buf[1 << 16];
        size_t n = 0;
        while (in && (n = std::fread(buf, 1, sizeof buf, in)) > 0)
            osl_replace_write(r, buf, n);
        if (!in || std::ferror(in))
            result = -1;
        if (in)
            std::fclose(in);
    }
    unlink(scratch.c_str());
    return result;
}

// The file put in place whole: header, objects, bitmap, and the script
// sections when scripts is set; on any failure the old file stays.
int put_in_place(const std::string& name, GxSink* head, GxSink* objs, const std::string& path,
                 DrawingRecord* scripts) {
    std::string tail = "END\n";
    write_bitmap(&tail, path);
    OslReplace r;
    if (osl_replace_begin(&r, name.c_str(), OSL_MODE_DEFAULT, OSL_REPLACE_KEEP_MODE) != 0)
        return -1;
    if (gx_sink_write(head, &r) != 0 || gx_sink_write(objs, &r) != 0) {
        osl_replace_abort(&r);
        return -1;
    }
    osl_replace_write(&r, tail.data(), tail.size());
    if (scripts) {
        int result = append_scripts(name, scripts, &r);
        if (result != 0) {
            osl_replace_abort(&r);
            return result;
        }
    }
    return osl_replace_commit(&r) == 0 ? 0 : -1;
}

// The bytes of a sink: full chunks and the one being filled.
constexpr size_t SINK_CHUNK = size_t(1) << 20;
constexpr size_t SINK_BUFFER = size_t(64) << 10;

struct SinkChunks {
    std::vector<std::unique_ptr<char[]>> chunks; // every chunk SINK_CHUNK bytes
    size_t used = 0;                             // bytes used in the last chunk
    size_t total = 0;                            // bytes of all chunks
    bool failed = false;                         // sink_room ran out of memory
};

// Chunks of closed sinks kept for the next ones (at most SINK_KEEP): fresh
// pages cost a fault each on first touch, more than the copy into them.
constexpr size_t SINK_KEEP = 64;
std::vector<std::unique_ptr<char[]>> spare_chunks;

char* new_chunk() {
    if (!spare_chunks.empty()) {
        char* c = spare_chunks.back().release();
        spare_chunks.pop_back();
        return c;
    }
    return new (std::nothrow) char[SINK_CHUNK];
}

ssize_t sink_write(void* cookie, const char* buf, size_t n) {
    auto* c = static_cast<SinkChunks*>(cookie);
    for (size_t done = 0; done < n;) {
        if (c->chunks.empty() || c->used == SINK_CHUNK) {
            char* chunk = new_chunk();
            if (!chunk)
                return done > 0 ? ssize_t(done) : -1;
            c->chunks.emplace_back(chunk);
            c->used = 0;
        }
        const size_t k = std::min(n - done, SINK_CHUNK - c->used);
        std::memcpy(c->chunks.back().get() + c->used, buf + done, k);
        c->used += k;
        c->total += k;
        done += k;
    }
    return ssize_t(n);
}

int sink_close(void*) {
    return 0;
}

// The free room behind the bytes of a sink (the stream is flushed first),
// a fresh chunk when the last is full: its start, *room its size; null when
// memory runs out (the sink's gx_sink_write fails then).
char* sink_room(GxSink* sink, size_t* room) {
    auto* c = static_cast<SinkChunks*>(sink->chunks);
    if (std::fflush(sink->file) != 0) {
        c->failed = true;
        return nullptr;
    }
    if (c->chunks.empty() || c->used == SINK_CHUNK) {
        char* chunk = new_chunk();
        if (!chunk) {
            c->failed = true;
            return nullptr;
        }
        c->chunks.emplace_back(chunk);
        c->used = 0;
    }
    *room = SINK_CHUNK - c->used;
    return c->chunks.back().get() + c->used;
}

// Takes n bytes written at the room sink_room gave into the sink.
void sink_commit(GxSink* sink, size_t n) {
    auto* c = static_cast<SinkChunks*>(sink->chunks);
    c->used += n;
    c->total += n;
}

} // namespace

// ---------------------------------------------------------------------------

int gx_sink_open(GxSink* sink) {
    *sink = GxSink{};
    auto* c = new (std::nothrow) SinkChunks;
    if (!c)
        return -1;
    cookie_io_functions_t io{nullptr, sink_write, nullptr, sink_close};
    FILE* f = fopencookie(c, "w", io);
    if (!f || std::setvbuf(f, nullptr, _IOFBF, SINK_BUFFER) != 0) {
        if (f)
            std::fclose(f);
        delete c;
        return -1;
    }
    __fsetlocking(f, FSETLOCKING_BYCALLER);
    sink->file = f;
    sink->chunks = c;
    return 0;
}

size_t gx_sink_size(GxSink* sink) {
    if (!sink->file)
        return 0;
    std::fflush(sink->file);
    return static_cast<SinkChunks*>(sink->chunks)->total;
}

int gx_sink_write(GxSink* sink, OslReplace* r) {
    if (!sink->file || std::fflush(sink->file) != 0 || std::ferror(sink->file))
        return -1;
    const auto* c = static_cast<SinkChunks*>(sink->chunks);
    if (c->failed)
        return -1;
    for (size_t i = 0; i < c->chunks.size(); ++i) {
        const size_t n = i + 1 == c->chunks.size() ? c->used : SINK_CHUNK;
        if (osl_replace_write(r, c->chunks[i].get(), n) != 0)
            return -1;
    }
    return 0;
}

void gx_sink_close(GxSink* sink) {
    if (sink->file)
        std::fclose(sink->file);
    auto* c = static_cast<SinkChunks*>(sink->chunks);
    for (size_t i = 0; c && i < c->chunks.size() && spare_chunks.size() < SINK_KEEP; ++i)
        spare_chunks.push_back(std::move(c->chunks[i]));
    delete c;
    *sink = GxSink{};
}

// ---------------------------------------------------------------------------

int gx_write_tagdef(FILE* file) {
    TableDesc* table = tagdb_table(TAGDB_OBJECT);
    std::fputs("tagdef ", file);
    bool first = true;
    for (FieldDesc* f = table ? table->fields : nullptr; f; f = f->next) {
        if (!tagrec_column(f))
            continue;
        if (!first)
            std::fputs(",", file);
        first = false;
        std::fputs(f->name, file);
    }
    std::fputs("\n", file);
    return std::ferror(file) ? -1 : 0;
}

int gx_write_tagrec(FILE* file, const char* ref) {
    char name[TAGDB_NAME_SIZE] = {};
    char dims[TAGDB_DIMS_SIZE] = {};
    if (!ref || tagdb_split_tag_name(ref, name, dims) != 0)
        return 0;
    TableDesc* table = tagdb_table(TAGDB_OBJECT);
    if (!table || tagdb_find_tag(table, name) != 1 || cdb_read_record(table) != 0)
        return 0;
    std::fputs("tagrec ", file);
    bool first = true;
    for (FieldDesc* f = table->fields; f; f = f->next) {
        if (!tagrec_column(f))
            continue;
        if (!first)
            std::fputs(",", file);
        first = false;
        tvo_write_quoted(file, trimmed(f->value).c_str(), 0);
    }
    std::fputs("\n", file);
    return std::ferror(file) ? -1 : 1;
}

std::string gx_output_name(const char* path) {
    std::string p = path ? path : "";
    size_t slash = p.find_last_of('/');
    size_t dot = p.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return p + ".gx";
    return p + "x";
}

int gx_export(DrawingRecord* drawing, const char* path, int flags) {
    if (!drawing || !path || !*path)
        return -1;
    g = GxState{};
    g.drawing = drawing;
    g.animations = (flags & (GX_ANIMATION | GX_ALL_CONFIG)) != 0;
    g.rows = (flags & GX_ALL_CONFIG) != 0;
    const std::string out_name = gx_output_name(path);
    if (gx_load_types() != 0)
        return -1;

    GxSink head, objs;
    if (gx_sink_open(&head) != 0 || gx_sink_open(&objs) != 0) {
        gx_sink_close(&head);
        g = GxState{};
        return -1;
    }
    g.out.sink = &head;
    g.objs.sink = &objs;

    anim_export_running = 1;
    write_header(drawing);
    put(g.objs, "BEGIN\n");
    g.level = 1;
    for (ObjRecord* o = drawing->objects; o; o = o->next)
        write_object(o);
    if (!g.tags.empty()) {
        g.out.flush();
        gx_write_tagdef(head.file);
        for (const GxTagRef& t : g.tags) {
            g.out.flush();
            if (gx_write_tagrec(head.file, t.name.c_str()) == 1 && g.rows)
                write_tag_block(t);
        }
    }
    g.out.flush();
    g.objs.flush();
    if (g.animations)
        sp_free_all_records();

    const bool scripts = g.animations && g.scripted;
    int result =
        g.lossy ? -1 : put_in_place(out_name, &head, &objs, path, scripts ? drawing : nullptr);
    gx_sink_close(&head);
    gx_sink_close(&objs);
    if (result == 0 && g.failed)
        result = -1;
    anim_export_running = 0;
    g = GxState{};
    return result;
}
