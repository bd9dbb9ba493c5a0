// tagdb: the tag database tables, records and opening (see tagdb.h).
#include "cfgdb/tagdb.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "base/bid.h"
#include "base/fmt.h"
#include "base/host.h"
#include "base/mem.h"
#include "base/msg.h"
#include "cfgdb/ac_desc.h"
#include "cfgdb/ac_parse.h"
#include "cfgdb/cdb.h"
#include "cfgdb/cdb_err.h"
#include "cfgdb/cdb_key.h"
#include "cfgdb/elock.h"
#include "cfgdb/tagdb_int.h"
#include "platform/dbf/dbf.h"
#include "platform/os/osl_set.h"

// Keeps four tag tables described, open and readable, and moves their rows through fixed-width
// character records. Control starts with tagdb_load_descs, which fills the global g_db. tagdb_open
// then finishes interrupted changes, opens each table through the counted tagdb_open_table, binds
// the columns and takes the edit lock, and tagdb_close undoes this. The tdb_ helpers are the row
// layer beneath: they find columns by name, build blank-padded keys, seek past deleted rows,
// re-use such rows, and leave failure codes in the table's ecm. The record functions work on
// memory alone, driven by offset tables.
static_assert(sizeof(TagRecord) == TAGDB_RECORD_SIZE, "TagRecord is 269 bytes");
// The fields add up as 33 + 17 + 9 + 9 + 5 * 17 = 153, so a resized field or any padding stops the
// build here.
static_assert(sizeof(XrefRecord) == TAGDB_XREF_SIZE, "XrefRecord is 153 bytes");

namespace {

// One of the four tables: its AC file, role bit, message key, open bit.
struct TableInfo {
    const char* ac_file;
    uint32_t role;
    const char* key;
    int open_bit;
};

// In load order: xref, object, type, domain.
const TableInfo kLoadOrder[4] = {
    {"xref.ac", TD_ROLE_XREF, "noacxref", TAGDB_OPEN_XREF},
    {"object.ac", TD_ROLE_OBJECT, "noactag", TAGDB_OPEN_OBJECT},
    {"type.ac", TD_ROLE_TYPE, "noactype", TAGDB_OPEN_TYPE},
    {"domain.ac", TD_ROLE_DOMAIN, "noacdom", TAGDB_OPEN_DOMAIN},
};
// Index into kLoadOrder of each TagdbWhich.
const int kLoadIndex[4] = {1, 2, 0, 3};

// Columns bound after opening, in binding order.
const char* const kObjectCols[] = {
    "TAGNAME", "TAGTYPE",  "TAGDESCR",  "TASKNAME", "TAGDEFAULT", "TAGSEGMENT", "TAGOFFSET",
    "TAGSIZE", "TAGFLAGS", "TAGDOMAIN", "TAGDIMEN", "TAGMSGLEN",  "TAGPERWHEN", "TAGCHGBITS"};
// The counts in tagdb_bind_columns are written out by hand and must follow these lists; the second
// index of TagdbState::cols is sized for the longest, the 14 object columns.
const char* const kTypeCols[] = {"SEGTYPE",    "SEGTYPENBR", "SEGSEGMENT", "SEGSIZE",
                                 "SEGELEMLEN", "SEGELEMCNT", "SEGDOMAIN",  "SEGDELCNT"};
const char* const kXrefCols[] = {"XREFNAME",   "XREFDIMEN", "XREFDOMAIN", "XREFTASK",  "XREFCTNAME",
                                 "XREFTBLNAM", "XREFRECID", "XREFCOLUMN", "XREFSUBRID"};
const char* const kDomainCols[] = {"DMNNAME", "DMNPARENT", "DMNINST", "DMNPERWHEN", "DMNCHGBITS"};

// Process-wide state of the tag database.
struct TagdbState {
    TaskDesc tasks[4];   // by load order
    TaskDesc* loaded[4]; // set once the file is loaded
    int open_bits;       // TAGDB_OPEN_* set by tagdb_open
    int cols[4][14];     // bound kit columns by TagdbWhich
};

TagdbState g_db;
// Set at the first attempt to load the texts, whether or not it succeeds.
bool g_messages_loaded = false;

// Attribute selector -> offset, size and column of a TagRecord field.
struct AttrInfo {
    uint32_t selector;
    size_t offset;
    size_t size;
    const char* column;
};

// The order of the rows is also the order of the byte image written by tagdb_record_bytes, so
// reordering them changes that layout. The sizes include the terminator and must add up to
// TAGDB_RECORD_SIZE.
const AttrInfo kAttrs[] = {
    {TAG_ATTR_NAME, offsetof(TagRecord, name), 33, "TAGNAME"},
    {TAG_ATTR_DOMAIN, offsetof(TagRecord, domain), 9, "TAGDOMAIN"},
    {TAG_ATTR_TYPE, offsetof(TagRecord, type), 9, "TAGTYPE"},
    {TAG_ATTR_DESCR, offsetof(TagRecord, descr), 81, "TAGDESCR"},
    {TAG_ATTR_DEFAULT, offsetof(TagRecord, def), 81, "TAGDEFAULT"},
    {TAG_ATTR_TASK, offsetof(TagRecord, task), 17, "TASKNAME"},
    {TAG_ATTR_DIMEN, offsetof(TagRecord, dimen), 17, "TAGDIMEN"},
    {TAG_ATTR_MSGLEN, offsetof(TagRecord, msglen), 6, "TAGMSGLEN"},
    {TAG_ATTR_PERWHEN, offsetof(TagRecord, perwhen), 7, "TAGPERWHEN"},
    {TAG_ATTR_CHGBITS, offsetof(TagRecord, chgbits), 4, "TAGCHGBITS"},
    {TAG_ATTR_FLAGS, offsetof(TagRecord, flags), 5, "TAGFLAGS"},
};

struct XrefInfo {
    size_t offset;
    size_t size;
};

// Indexed by selector minus one, so the order must follow XrefField: XREF_RECID is 7 and finds its
// entry at index 6.
const XrefInfo kXrefFields[9] = {
    {offsetof(XrefRecord, name), 33},   {offsetof(XrefRecord, dimen), 17},
    {offsetof(XrefRecord, domain), 9},  {offsetof(XrefRecord, task), 9},
    {offsetof(XrefRecord, ctname), 17}, {offsetof(XrefRecord, tblnam), 17},
    {offsetof(XrefRecord, recid), 17},  {offsetof(XrefRecord, column), 17},
    {offsetof(XrefRecord, subrid), 17},
};

// A table that is not open has nowhere to keep a status, so the call is then ignored.
void set_status(TableDesc* t, int status) {
    if (t && t->open)
        t->open->status = status;
}

// Either source is enough: the environment setting or the flag kept by the AC layer, which
// tagdb_close clears.
bool compat_mode(void) {
    return ac_env_compat() == 1 || ac_get_compat() != 0;
}

// The major release number of a build identification file, -1 when it is
// missing or unreadable.
int release_major(const std::string& path) {
    BuildIdRec* rec = bid_read(nullptr, path.c_str());
    if (!rec)
        return -1;
    int major = bid_release_major(rec);
    bid_free(rec);
    return major;
}

// Works on the text alone and does not check that the directory exists. With the current directory
// /home, "app" gives "/home/app" and null or "" gives "/home". If the current directory cannot be
// read, the relative text comes back unchanged.
std::string absolute(const char* dir) {
    std::string d = dir ? dir : "";
    if (!d.empty() && d[0] == '/')
        return d;
    char cwd[1024];
    if (!getcwd(cwd, sizeof cwd))
        return d;
    return d.empty() ? std::string(cwd) : std::string(cwd) + "/" + d;
}

// The catalogue is loaded first because a text that is not loaded would be looked up as its bare
// key.
void error_box_key(const char* key, const char* arg) {
    tagdb_load_messages();
    char text[512];
    ac_format_text(text, sizeof text, msg_lookup(key), arg);
    cdb_error_box(text);
}

// The row GUID column is counted in field_count but left out here, so a table with 15 fields of
// which one is the GUID gives 14.
int columns_of(TableDesc* t) {
    int n = t->field_count;
    if (t->rowguid)
        n--;
    return n;
}

// 1 from a good tagdb_open to tagdb_close: the table layer's calls
// (tagdb_object_row_deleting, tagdb_derived_attr) take effect.
int g_serving = 0;

const AttrInfo* attr_info(uint32_t selector) {
    for (const AttrInfo& a : kAttrs)
        if (a.selector == selector)
            return &a;
    return nullptr;
}

} // namespace

// ---- the table layer's calls --------------------------------------------------

void tagdb_object_row_deleting(TableDesc* t) {
    // A null table is taken to be the object table; any other table than the loaded object
    // description is ignored.
    if (!g_serving || (t && t != tagdb_table(TAGDB_OBJECT)))
        return;
    tagdb_note_deleted_tag();
}

int tagdb_derived_attr(uint32_t selector, const char* tag, char* out, size_t size) {
    if (!g_serving) {
        if (out && size > 0)
            out[0] = '\0';
        return 0;
    }
    // Here size includes the terminator, while the called function takes the number of characters
    // without it, hence one less.
    return tagdb_get_tag_attr(nullptr, selector, tag, out, size > 0 ? size - 1 : 0);
}

// ---- shared helpers ------------------------------------------------------------

TableDesc* tdb_object(TableDesc* t) {
    // The four helpers from here on let callers pass null for the shared table. The result can
    // still be null while the descriptions are not loaded.
    return t ? t : tagdb_table(TAGDB_OBJECT);
}
TableDesc* tdb_type(TableDesc* t) {
    return t ? t : tagdb_table(TAGDB_TYPE);
}
TableDesc* tdb_xref(TableDesc* t) {
    return t ? t : tagdb_table(TAGDB_XREF);
}
TableDesc* tdb_domain(TableDesc* t) {
    return t ? t : tagdb_table(TAGDB_DOMAIN);
}

DbfData* tdb_kit(TableDesc* t) {
    return t ? cdb_kit_data(t) : nullptr;
}

// Returns the column number, or 0 for a missing column, a null name or a table without kit data.
// Callers can therefore test for a column without treating its absence as a kit error.
int tdb_col(TableDesc* t, const char* column) {
    DbfData* d = tdb_kit(t);
    if (!d || !column)
        return 0;
    // The kit's reporting of unknown fields is switched off just for this lookup and put back
    // afterwards, since callers expect that a column may be missing.
    int prev = dbf_kit_set(DBF_SW_REPORT_FIELD, 0);
    int n = dbf_field_number(d, column);
    dbf_kit_set(DBF_SW_REPORT_FIELD, prev);
    // The failed lookup leaves an error code in the kit; it is cleared so that later kit calls do
    // not start with it.
    if (n <= 0)
        dbf_kit_set_error(0);
    return n > 0 ? n : 0;
}

int tdb_width(TableDesc* t, const char* column) {
    int c = tdb_col(t, column);
    return c ? dbf_field_width(tdb_kit(t), c) : 0;
}

// A row counts as current only with a record number from 1 to the record count and no end-of-file
// state, so an empty table gives 0.
int tdb_on_row(TableDesc* t) {
    DbfData* d = tdb_kit(t);
    if (!d)
        return 0;
    int32_t n = dbf_recno(d);
    return n >= 1 && n <= dbf_reccount(d) && !dbf_eof(d) ? 1 : 0;
}

// Cuts to size - 1 characters and terminates; null text gives an empty string, and a size of 0
// writes nothing.
void tdb_copy(char* out, size_t size, const char* text) {
    if (!out || size == 0)
        return;
    size_t n = text ? strlen(text) : 0;
    if (n > size - 1)
        n = size - 1;
    if (n)
        memcpy(out, text, n);
    out[n] = 0;
}

// The output is emptied first, so a caller that ignores the -1 sees "" and not an older value. A
// missing column sets ECM_READF, a table not standing on a row ECM_INVREC.
int tdb_get(TableDesc* t, const char* column, char* out, size_t size) {
    if (out && size)
        out[0] = 0;
    int c = tdb_col(t, column);
    if (!c) {
        if (t)
            t->ecm = ECM_READF;
        return -1;
    }
    if (!tdb_on_row(t)) {
        t->ecm = ECM_INVREC;
        return -1;
    }
    const char* text = dbf_field_text(tdb_kit(t), c);
    size_t n = strlen(text);
    while (n > 0 && text[n - 1] == ' ')
        n--;
    if (out && size) {
        if (n > size - 1)
            n = size - 1;
        memcpy(out, text, n);
        out[n] = 0;
        // Cutting can expose blanks again: "AB  CD" read into 4 bytes is cut to "AB " and must be
        // trimmed a second time to "AB".
        cdb_rtrim(out);
    }
    return 0;
}

// Changes the current record only; callers finish with tdb_write or tdb_commit_row. Null text is
// stored as "".
int tdb_put(TableDesc* t, const char* column, const char* text) {
    int c = tdb_col(t, column);
    if (!c) {
        if (t)
            t->ecm = ECM_READF;
        return -1;
    }
    dbf_field_assign(tdb_kit(t), c, text ? text : "");
    return 0;
}

int tdb_write(TableDesc* t) {
    DbfData* d = tdb_kit(t);
    if (!d)
        return -1;
    int r = dbf_write(d, 0);
    if (r) {
        t->ecm = r;
        return -1;
    }
    t->flags |= TD_WRITTEN;
    return 0;
}

// Prepares a blank row and tells through append whether it is a new one. The caller fills in the
// columns and passes that same value to tdb_commit_row. The selected index must start with
// name_col, because the search for a deleted row uses its key.
int tdb_new_row(TableDesc* t, const char* name_col, int* append) {
    DbfData* d = tdb_kit(t);
    if (!d)
        return -1;
    *append = 0;
    char key[256];
    int width = tdb_width(t, name_col);
    int pos = 0;
    // The padded key is built in a buffer of 256 bytes, so wider columns are refused before
    // anything is written to it.
    if (width <= 0 || width > 254) {
        t->ecm = ECM_READF;
        return -1;
    }
    tdb_key_part(key, &pos, "@", width, 0);
    // Deleted rows carry "@" in the name column, so they sort together under this key. The seek
    // must not skip deleted rows (live is 0), and the delete mark is checked as well so that a
    // live row named "@" is not overwritten.
    if (tdb_seek(t, key, width, 0) == 0 && dbf_deleted(d)) {
        dbf_blank(d); // also clears the delete mark
    } else {
        int r = dbf_append_start(d);
        if (r) {
            t->ecm = r;
            return -1;
        }
        dbf_blank(d);
        *append = 1;
    }
    // Blanking has also emptied the GUID column, so a re-used row gets a fresh identifier just
    // like an appended one.
    if (t->rowguid && t->rowguid->name) {
        char* guid = nullptr;
        if (cdb_new_guid(&guid) != 0) {
            gobj_mem_free(guid);
            t->ecm = ECM_ERROR;
            return -1;
        }
        tdb_put(t, t->rowguid->name, guid);
        gobj_mem_free(guid);
    }
    return 0;
}

// append must be the value set by tdb_new_row: an appended row is completed with dbf_append, a
// re-used one is rewritten in place.
int tdb_commit_row(TableDesc* t, int append) {
    if (!append)
        return tdb_write(t);
    DbfData* d = tdb_kit(t);
    int r = d ? dbf_append(d) : -1;
    if (r) {
        t->ecm = r;
        return -1;
    }
    t->flags |= TD_WRITTEN;
    set_status(t, 0);
    return 0;
}

// The name becomes "@" before the row is marked, which is how tdb_new_row later finds it for
// re-use. Both changes go out in one write.
int tdb_mark_deleted(TableDesc* t, const char* column) {
    if (tdb_put(t, column, "@") != 0)
        return -1;
    dbf_delete(tdb_kit(t));
    return tdb_write(t);
}

namespace {
// 0 when the current row's key begins with key.
int key_prefix_cmp(DbfData* d, const char* key, int len) {
    DbfTag* tag = dbf_tag_selected(d);
    if (!tag)
        return -1;
    unsigned char buf[512];
    int n = dbf_tag_key(tag, buf);
    // A key shorter than the wanted prefix cannot match, and comparing it would read beyond the
    // bytes the index delivered.
    if (n < len)
        return -1;
    return memcmp(buf, key, (size_t)len) == 0 ? 0 : 1;
}

} // namespace

// Returns 0 when the row's key begins with key, 2 when the table stands on a later key, 3 at the
// end and -1 on failure with ecm set. With live set, deleted rows are passed over. Result 2 still
// leaves a valid current row, which range walks can start from.
int tdb_seek(TableDesc* t, const char* key, int len, int live) {
    DbfData* d = tdb_kit(t);
    if (!d)
        return -1;
    int r = dbf_seek_n(d, key, len);
    if (r < 0) {
        t->ecm = r;
        return -1;
    }
    if (r == DBF_R_EOF) {
        set_status(t, DBF_R_EOF);
        return 3;
    }
    while (live && dbf_deleted(d)) {
        int s = dbf_skip(d, 1);
        if (s == DBF_R_EOF) {
            set_status(t, DBF_R_EOF);
            return 3;
        }
        if (s < 0) {
            t->ecm = s;
            return -1;
        }
        // After each skip the match has to be judged anew. If the row found for "ABC" is deleted
        // and the next live one is "ABD", the result changes from 0 to 2.
        r = key_prefix_cmp(d, key, len) == 0 ? 0 : DBF_R_AFTER;
    }
    set_status(t, 0);
    return r == 0 ? 0 : 2;
}

// Moves to the next row without a delete mark, in the order of the selected index: 0 moved, 3 at
// the end, -1 on failure. It does not compare keys, so a caller walking one name must check where
// it landed.
int tdb_step(TableDesc* t) {
    DbfData* d = tdb_kit(t);
    if (!d)
        return -1;
    do {
        int s = dbf_skip(d, 1);
        if (s == DBF_R_EOF) {
            set_status(t, DBF_R_EOF);
            return 3;
        }
        if (s < 0) {
            t->ecm = s;
            return -1;
        }
    } while (dbf_deleted(d));
    set_status(t, 0);
    return 0;
}

int tdb_top(TableDesc* t) {
    DbfData* d = tdb_kit(t);
    if (!d)
        return -1;
    int s = dbf_top(d);
    if (s == DBF_R_EOF) {
        set_status(t, DBF_R_EOF);
        return 3;
    }
    if (s < 0) {
        t->ecm = s;
        return -1;
    }
    // The first row may itself be deleted; tdb_step then looks for the first live one and its
    // result is passed on.
    if (dbf_deleted(d))
        return tdb_step(t);
    set_status(t, 0);
    return 0;
}

// Appends one part of a composite key at *pos and advances it by the full width. "TANK" with width
// 6 is stored as "TANK" and two blanks, and longer text is cut. No terminator is written, and the
// buffer must have room for the sum of the widths.
void tdb_key_part(char* buf, int* pos, const char* text, int width, int upper) {
    int n = text ? (int)strlen(text) : 0;
    if (n > width)
        n = width;
    for (int i = 0; i < width; i++) {
        char c = i < n ? text[i] : ' ';
        buf[*pos + i] = upper ? (char)toupper((unsigned char)c) : c;
    }
    *pos += width;
}

// Tests for equality only: 1 means different and gives no order, so it cannot be used for sorting.
// Null counts as "", and trailing white space is ignored on both sides.
int tdb_cmp_nocase(const char* a, const char* b) {
    a = a ? a : "";
    b = b ? b : "";
    size_t la = strlen(a), lb = strlen(b);
    while (la > 0 && isspace((unsigned char)a[la - 1]))
        la--;
    while (lb > 0 && isspace((unsigned char)b[lb - 1]))
        lb--;
    if (la != lb)
        return 1;
    for (size_t i = 0; i < la; i++)
        if (toupper((unsigned char)a[i]) != toupper((unsigned char)b[i]))
            return 1;
    return 0;
}

// Converts between the stored text of a key entry and its name. The result can be the value
// pointer itself, for instance when the column has no key list, so the value must stay valid as
// long as the result is used.
const char* tdb_translate(TableDesc* t, const char* column, const char* value, int to_text) {
    const FieldDesc* f = t ? cdb_find_field(t, column) : nullptr;
    if (!f || !f->keys || !value)
        return value;
    return to_text ? cdb_key_text(f->keys, value, 1) : cdb_key_name_of_text(f->keys, value, 1);
}

// ---- descriptions ----------------------------------------------------------------

void tagdb_load_messages(void) {
    if (g_messages_loaded)
        return;
    // Set before loading, so a catalogue that fails to load is not tried again at each later
    // message.
    g_messages_loaded = true;
    // A lookup that gives back the key itself means the text is not there; texts already supplied
    // by another catalogue are kept.
    if (strcmp(msg_lookup("notag"), "notag") == 0)
        msg_load_catalog("tagdb");
}

// Stops at the first failure but keeps what was loaded before it. A second call skips those and
// goes on with the file that failed.
int tagdb_load_descs(const char* root) {
    for (int i = 0; i < 4; i++) {
        if (g_db.loaded[i])
            continue;
        TaskDesc* task = &g_db.tasks[i];
        if (ac_load_file(root, kLoadOrder[i].ac_file, task) != 0 || !task->tables) {
            ac_free_task(task);
            error_box_key(kLoadOrder[i].key, kLoadOrder[i].ac_file);
            return -1;
        }
        // Only the first table of the file gets the role bit, and it is the one tagdb_table
        // returns. The bit later keeps tagdb_open_table from creating the table.
        task->tables->flags |= kLoadOrder[i].role;
        g_db.loaded[i] = task;
    }
    return 0;
}

int tagdb_free_descs(void) {
    for (int i = 0; i < 4; i++) {
        if (g_db.loaded[i])
            ac_free_task(&g_db.tasks[i]);
        // The description is reset as well as freed, so a later tagdb_load_descs starts from an
        // empty one.
        g_db.tasks[i] = TaskDesc{};
        g_db.loaded[i] = nullptr;
    }
    return 0;
}

TaskDesc* tagdb_task(int which) {
    if (which < 0 || which > 3)
        return nullptr;
    // The load order differs from TagdbWhich, so the index is translated: TAGDB_XREF is 2 but was
    // loaded first, at index 0.
    return g_db.loaded[kLoadIndex[which]];
}

TableDesc* tagdb_table(int which) {
    TaskDesc* t = tagdb_task(which);
    return t ? t->tables : nullptr;
}

int tagdb_open_bits(void) {
    return g_db.open_bits;
}

// ---- opening -------------------------------------------------------------------------

namespace {

// The tables of a completed set change keep their brackets' changes.
int drop_table_journal(void*, const char* data_path) {
    return dbf_journal_discard(data_path) == 0 ? 0 : -1;
}

} // namespace

int tagdb_recover_changes(const char* app_dir) {
    char what[1024];
    // Zero and positive results both count as success, which covers a directory with nothing to
    // recover.
    if (osl_set_recover(app_dir, drop_table_journal, nullptr, what, sizeof what) >= 0)
        return 0;
    char arg[1400];
    fmt_snprintf(arg, sizeof arg, "%s: %s", what[0] ? what : app_dir, strerror(errno));
    error_box_key("setrecov", arg);
    return -1;
}

int tagdb_open(const char* app_dir) {
    const char* root = getenv("QVROOT");
    // Without QVROOT the installation's release is -1. An application that lacks its own
    // identification file takes the same value, so the two do not differ.
    int build = root && *root ? release_major(std::string(root) + "/qvbuild.id") : -1;
    // An application without an identification (nothing here writes one)
    // is not of another release: it takes the installation's.
    std::string app_id = absolute(app_dir) + "/qvapp.id";
    int app = access(app_id.c_str(), F_OK) == 0 ? release_major(app_id) : build;

    // The domain description is loaded last and loading stops at the first failure, so its
    // presence proves that the other three are there too.
    if (!g_db.loaded[3] || g_db.open_bits)
        return -1;
    // A change of several files that a killed program left half done is
    // completed or undone before any table is read.
    if (tagdb_recover_changes(app_dir) != 0)
        return -1;
    static const int kOpenOrder[4] = {TAGDB_OBJECT, TAGDB_TYPE, TAGDB_XREF, TAGDB_DOMAIN};
    static const int kBits[4] = {TAGDB_OPEN_OBJECT, TAGDB_OPEN_TYPE, TAGDB_OPEN_XREF,
                                 TAGDB_OPEN_DOMAIN};
    for (int i = 0; i < 4; i++) {
        TableDesc* t = tagdb_table(kOpenOrder[i]);
        if (tagdb_open_sized(app_dir, t) != 0) {
            // The code is saved before the cleanup, which works on the same table and could change
            // it.
            int ecm = t->ecm;
            tagdb_close();
            error_box_key("notag", t->file ? t->file : t->name);
            return ecm ? ecm : -1;
        }
        // The bit is set only after a successful open, so on a failure tagdb_close gives back
        // exactly the tables opened so far.
        g_db.open_bits |= kBits[i];
    }
    if (tagdb_bind_columns(tagdb_table(TAGDB_OBJECT), tagdb_table(TAGDB_TYPE),
                           tagdb_table(TAGDB_XREF), tagdb_table(TAGDB_DOMAIN)) != 0) {
        tagdb_close();
        return -1;
    }
    int r = elock_open(app_dir);
    if (r != 0) {
        cdb_error_box(elock_error_text(r));
        tagdb_close();
        return -1;
    }
    // Switched on last, when tables, columns and edit lock are all ready, because it lets the
    // table layer call in.
    g_serving = 1;
    // The release difference is reported only after everything is open; a caller that gets -3 must
    // still call tagdb_close.
    return build != app ? -3 : 0;
}

int tagdb_close(void) {
    elock_close();
    static const int kOrder[4] = {TAGDB_OBJECT, TAGDB_TYPE, TAGDB_XREF, TAGDB_DOMAIN};
    static const int kBits[4] = {TAGDB_OPEN_OBJECT, TAGDB_OPEN_TYPE, TAGDB_OPEN_XREF,
                                 TAGDB_OPEN_DOMAIN};
    // Each table gives back the one use taken by tagdb_open. If another caller opened it too, it
    // stays open until that use is closed.
    for (int i = 0; i < 4; i++)
        if (g_db.open_bits & kBits[i])
            tagdb_close_table(tagdb_table(kOrder[i]));
    g_db.open_bits = 0;
    memset(g_db.cols, 0, sizeof g_db.cols);
    g_serving = 0;
    tdb_xref_reset();
    ac_set_compat(0);
    return 0;
}

// The first use opens the table and builds its cache, later uses only raise the count. Each
// success needs one tagdb_close_table. A repeated open also moves the shared table to its first
// record, so an earlier user loses its position.
int tagdb_open_table(const char* dir, TableDesc* t, int create) {
    if (!t)
        return -1;
    if (t->tagdb_open_count > 0) {
        t->tagdb_open_count++;
        tagdb_reset_cache(t);
        return 0;
    }
    // This overrides the caller: tagdb_open_sized asks for creation, but a missing tag table has
    // to fail instead of appearing as an empty one.
    if (t->flags & (TD_ROLE_DOMAIN | TD_ROLE_OBJECT | TD_ROLE_TYPE | TD_ROLE_XREF))
        create = 0;
    if (cdb_open(t, dir, create) != 0) {
        tagdb_error_box(t);
        return -1;
    }
    int cols = columns_of(t);
    int size = t->cache_size ? t->cache_size : cols;
    if (size > 0) {
        t->record_cache = gobj_mem_alloc((size_t)size);
        // One entry takes one byte for each column. With 14 columns a cache size of 30 gives 2
        // entries, and a size below 14 is raised to 1 entry. The directory holds three integers
        // per entry.
        int entries = cols > 0 ? size / cols : size;
        if (entries < 1)
            entries = 1;
        t->cache_dir = (int32_t*)gobj_mem_alloc((size_t)entries * 3 * sizeof(int32_t));
        // The table is already open at this point, so it is closed and the record cache freed
        // before failing; the open count is still 0.
        if (!t->cache_dir) {
            cdb_close(t);
            gobj_mem_free(t->record_cache);
            t->record_cache = nullptr;
            error_box_key("nomem", nullptr);
            return -1;
        }
        for (int i = 0; i < entries; i++) {
            t->cache_dir[i * 3] = 4;
            t->cache_dir[i * 3 + 1] = -1;
            t->cache_dir[i * 3 + 2] = 0;
        }
    }
    // The count is set before the reset, whose failures are shown to the user but do not undo the
    // open.
    t->tagdb_open_count = 1;
    tagdb_reset_cache(t);
    return 0;
}

int tagdb_open_sized(const char* dir, TableDesc* t) {
    if (!t)
        return -1;
    // A cache size equal to the column count leads to exactly one cache entry for a table that has
    // columns.
    t->cache_size = columns_of(t);
    return tagdb_open_table(dir, t, 1);
}

int tagdb_close_table(TableDesc* t) {
    if (!t || t->tagdb_open_count <= 0)
        return 0;
    // Earlier users still hold the table, so only the last one closes it and frees the cache. A
    // call on a table that is not open is harmless and returns 0.
    if (--t->tagdb_open_count > 0)
        return 0;
    cdb_close(t);
    gobj_mem_free(t->record_cache);
    t->record_cache = nullptr;
    gobj_mem_free(t->cache_dir);
    t->cache_dir = nullptr;
    return 0;
}

// Forgets the remembered positions, then reads the first record under a lock so that the key
// values match the row the table stands on. Without a cache directory only the positions and key
// stops are cleared.
void tagdb_reset_cache(TableDesc* t) {
    if (!t)
        return;
    if (t->seq) {
        t->seq->current = -1;
        t->seq->cache_pos1 = -1;
        t->seq->cache_pos2 = -1;
    }
    if (t->cache_dir) {
        if (cdb_lock(t) != 0) {
            tagdb_error_box(t);
        } else {
            int r = cdb_first(t);
            if (r == 0)
                r = cdb_fetch(t);
            if (r == 0) {
                for (KeyFieldDesc* k = t->keys; k; k = k->next)
                    if (k->value && k->saved)
                        strcpy(k->saved, k->value);
                // With a sequence the first directory entry is tied to the record just read by
                // storing its sequence number.
                if (t->seq) {
                    int32_t seq = 0;
                    cdb_get_seq(t, &seq);
                    t->cache_dir[0] = 0;
                    t->cache_dir[1] = seq;
                }
            } else {
                // With no first record the old key values would name a row that is not current, so
                // the values and their saved copies are emptied.
                for (KeyFieldDesc* k = t->keys; k; k = k->next) {
                    if (k->value)
                        k->value[0] = 0;
                    if (k->saved)
                        k->saved[0] = 0;
                }
                // Other non-zero results, such as those of a table without records, are not shown
                // as errors.
                if (r == -1)
                    tagdb_error_box(t);
            }
            cdb_unlock(t);
        }
    }
    cdb_clear_key_stops(t);
}

int tagdb_error_box(TableDesc* t) {
    tagdb_load_messages();
    char text[256];
    fmt_snprintf(text, sizeof text, "%s - %s", cdb_error_text(t), t && t->name ? t->name : "");
    return host_message_box(text, msg_lookup("dberr"), 0);
}

// The parameters must come in TagdbWhich order, since w is also the row of g_db.cols. On a missing
// column the numbers bound so far remain; tagdb_open clears them by calling tagdb_close.
int tagdb_bind_columns(TableDesc* object, TableDesc* type, TableDesc* xref, TableDesc* domain) {
    TableDesc* tables[4] = {object, type, xref, domain};
    const char* const* lists[4] = {kObjectCols, kTypeCols, kXrefCols, kDomainCols};
    const int counts[4] = {14, 8, 9, 5};
    bool compat = compat_mode();
    for (int w = 0; w < 4; w++) {
        for (int i = 0; i < counts[w]; i++) {
            const char* col = lists[w][i];
            // In compatibility mode the type table names this column differently; its number still
            // goes into the same slot, so users of the slot need not know the mode.
            if (w == 1 && compat && strcmp(col, "SEGELEMLEN") == 0)
                col = "SEGELEMSIZ";
            int n = tdb_col(tables[w], col);
            if (!n)
                return -1;
            g_db.cols[w][i] = n;
        }
    }
    return 0;
}

// ---- records ---------------------------------------------------------------------------

TagRecord* tagdb_new_tag_record(void) {
    return (TagRecord*)gobj_mem_alloc(sizeof(TagRecord));
}

void tagdb_copy_tag_record(TagRecord* dest, const TagRecord* src) {
    if (dest && src)
        memcpy(dest, src, sizeof(TagRecord));
}

char* tagdb_attr_ptr(TagRecord* rec, uint32_t selector) {
    const AttrInfo* a = attr_info(selector);
    return rec && a ? (char*)rec + a->offset : nullptr;
}

// A null buffer is allowed and then only the selector is checked. Text too long for the buffer is
// cut and still gives 0.
int tagdb_get_record_attr(const TagRecord* rec, uint32_t selector, char* buf, size_t size) {
    const AttrInfo* a = attr_info(selector);
    if (!rec || !a)
        return -1;
    const char* field = (const char*)rec + a->offset;
    // The search for the terminator is bounded by the field, so a field filled to its last byte
    // does not run into the next one.
    size_t n = strnlen(field, a->size - 1);
    if (buf && size > 0) {
        if (n > size - 1)
            n = size - 1;
        memcpy(buf, field, n);
        buf[n] = 0;
    }
    return 0;
}

int tagdb_set_record_attr(TagRecord* rec, uint32_t selector, const char* text) {
    const AttrInfo* a = attr_info(selector);
    if (!rec || !a)
        return -1;
    tdb_copy((char*)rec + a->offset, a->size, text);
    return 0;
}

void tagdb_free_record(TagRecord* rec) {
    gobj_mem_free(rec);
}

// Bytes behind a terminator are copied too, so a record not zero-filled at first can give
// different images for equal texts. The domain starts at byte 33 and the type at 33 + 9 = 42.
void tagdb_record_bytes(const TagRecord* rec, unsigned char out[TAGDB_RECORD_SIZE]) {
    size_t pos = 0;
    for (const AttrInfo& a : kAttrs) {
        memcpy(out + pos, (const char*)rec + a.offset, a.size);
        pos += a.size;
    }
}

void tagdb_record_from_bytes(TagRecord* rec, const unsigned char in[TAGDB_RECORD_SIZE]) {
    size_t pos = 0;
    for (const AttrInfo& a : kAttrs) {
        char* f = (char*)rec + a.offset;
        memcpy(f, in + pos, a.size);
        // The image may come from a file, so the last byte of each field is forced to be the
        // terminator, whatever was read.
        f[a.size - 1] = 0;
        pos += a.size;
    }
}

XrefRecord* tagdb_new_xref_record(void) {
    return (XrefRecord*)gobj_mem_alloc(sizeof(XrefRecord));
}

char* tagdb_xref_attr_ptr(XrefRecord* rec, int selector) {
    if (!rec || selector < 1 || selector > 9)
        return nullptr;
    // The pointer leads into the record, so it ends with the record, and writing through it is not
    // limited to the field's size.
    return (char*)rec + kXrefFields[selector - 1].offset;
}

int tagdb_get_xref_attr(const XrefRecord* rec, int selector, char* buf, size_t size) {
    if (!rec || selector < 1 || selector > 9)
        return -1;
    const XrefInfo& x = kXrefFields[selector - 1];
    const char* field = (const char*)rec + x.offset;
    size_t n = strnlen(field, x.size - 1);
    if (buf && size > 0) {
        if (n > size - 1)
            n = size - 1;
        memcpy(buf, field, n);
        buf[n] = 0;
    }
    return 0;
}

void tagdb_free_xref_record(XrefRecord* rec) {
    gobj_mem_free(rec);
}

// Prefers the width of the real column, then the described width, so it also answers while the
// object table is not open. The result is at least 1, which lets callers size a field with it.
int tagdb_attr_width(uint32_t selector) {
    const AttrInfo* a = attr_info(selector);
    if (!a)
        return 1;
    TableDesc* obj = tagdb_table(TAGDB_OBJECT);
    int w = tdb_width(obj, a->column);
    if (w > 0)
        return w;
    const FieldDesc* f = obj ? cdb_find_field(obj, a->column) : nullptr;
    return f && f->width > 0 ? f->width : 1;
}
