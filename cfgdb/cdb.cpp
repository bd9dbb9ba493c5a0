// cdb: table files, records and locks.
#include "cfgdb/cdb.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/fmt.h"
#include "base/key.h"
#include "base/mem.h"
#include "base/msg.h"
#include "cfgdb/ac_desc.h"
#include "cfgdb/cdb_err.h"
#include "cfgdb/cdb_int.h"
#include "cfgdb/cdb_key.h"
#include "cfgdb/sql/sql_session.h"
#include "cfgdb/tagdb.h"
#include "platform/dbf/dbf.h"
#include "platform/os/osl.h"
#include "platform/os/osl_set.h"

namespace {

constexpr int PATH_MAX_LEN = 4096; // longest path text handled

// Set on the first cdb_init call, so that the kit is set up once per process however many tables
// are opened.
bool g_initialised = false;            // cdb_init ran

// Tables inside a write bracket, with their flag 0x40 at the outermost
// cdb_begin_write.  What cdb_cancel_write needs to put the files back is
// kept by the kit's journal on the table's data handle.
std::unordered_map<const TableDesc*, bool> g_brackets;

// What the last failed open of a table's files failed on, "<path>: <cause>"
// (cdb_open_detail); dropped when an open begins.
std::unordered_map<const TableDesc*, std::string> g_open_detail;

// At most one session is held at a time; cdb_catalogue_open closes it before it opens one for
// another directory.
SqlSession* g_session = nullptr; // the "qvdbdoor" session
std::string g_session_dir;       // its directory

// Keeps a table's files directly inside the given directory: null, empty text, "." and "..", and
// names with either kind of slash are refused before a path is built from them.
bool plain_component(const char* s) {
    return s && *s && !std::strchr(s, '/') && !std::strchr(s, '\\') && std::strcmp(s, ".") != 0 &&
           std::strcmp(s, "..") != 0;
}

// Works in place. The cast matters because toupper is undefined for negative char values, which
// bytes above 127 can be.
void upper(char* s) {
    for (; *s; ++s)
        *s = (char)std::toupper((unsigned char)*s);
}

// Null counts as empty text. The cut comes first and counts bytes: "Description" with n = 10 gives
// "DESCRIPTIO".
std::string upper_cut(const char* s, size_t n) {
    std::string r(s ? s : "");
    if (r.size() > n)
        r.resize(n);
    for (char& c : r)
        c = (char)std::toupper((unsigned char)c);
    return r;
}

// True for regular files only, so a directory that bears a table's name does not pass as its data
// file.
bool exists(const char* path) {
    OslStat st;
    return osl_stat(path, &st) == 0 && st.is_reg;
}

// The path of an existing table file: the exact spelling, else a match
// ignoring letter case.  Empty when none exists.
std::string existing_path(const char* dir, const char* base, const char* ext) {
    char p[PATH_MAX_LEN];
    cdb_make_path(p, sizeof p, dir, base, ext);
    if (exists(p))
        return p;
    char r[PATH_MAX_LEN];
    // The resolved spelling is tested again, so that what comes back is a regular file and not
    // merely a matching name.
    if (osl_resolve_case(p, r, sizeof r, 0) == 0 && exists(r))
        return r;
    return "";
}

// The path a new table file gets: an existing file of any letter case is
// replaced, else the name is the AC spelling in lower case.
std::string new_path(const char* dir, const char* base, const char* ext) {
    std::string e = existing_path(dir, base, ext);
    if (!e.empty())
        return e;
    std::string low(base);
    for (char& c : low)
        c = (char)std::tolower((unsigned char)c);
    char p[PATH_MAX_LEN];
    cdb_make_path(p, sizeof p, dir, low.c_str(), ext);
    char r[PATH_MAX_LEN];
    // When the resolver fails, the plain lower-case path built above is used as it is.
    if (osl_resolve_case(p, r, sizeof r, 1) == 0)
        return r;
    return p;
}

// The result points into path, so it is valid only while that string lives unchanged.
const char* base_name(const std::string& path) {
    size_t s = path.rfind('/');
    return path.c_str() + (s == std::string::npos ? 0 : s + 1);
}

// Null for a null or closed table; the functions below use this as their test for an open table.
DbfData* kit(const TableDesc* t) {
    return t && t->open ? t->open->kit_data : nullptr;
}

// Fields of other classes have no column in the data file and are passed over when binding,
// reading and writing.
bool stored(const FieldDesc* f) {
    return (f->flags & FD_CLASS_MASK) == FC_STORED;
}

// Used on reading, to turn the stored text into its name. The comparison is exact, and the first
// of several equal texts wins.
const KeyValue* key_by_text(const KeyValue* k, const char* text) {
    for (; k; k = k->next)
        if (std::strcmp(k->text, text) == 0)
            return k;
    return nullptr;
}

// The opposite look-up, used on writing: put_fields turns a name back into the text that is
// stored.
const KeyValue* key_by_name(const KeyValue* k, const char* name) {
    for (; k; k = k->next)
        if (std::strcmp(k->name, name) == 0)
            return k;
    return nullptr;
}

// Clears every field's value pointer and frees the open state.
void free_open(TableDesc* t) {
    // The values point into value_block, which is freed below; without this they would dangle
    // after the close.
    for (FieldDesc* f = t->fields; f; f = f->next)
        f->value = nullptr;
    if (t->open) {
        gobj_mem_free(t->open->key_buffer);
        gobj_mem_free(t->open->value_block);
        gobj_mem_free(t->open);
        t->open = nullptr;
    }
    // The map is keyed by the descriptor's address, so an entry left behind would make a later
    // open look as if it were inside a bracket.
    g_brackets.erase(t);
}

// The common way out of cdb_open: closes the data handle if there is one, frees the open state and
// records the code. The text in g_open_detail stays, so cdb_open_detail can still explain the
// failure. The constant -1 lets callers return the call directly.
int fail_open(TableDesc* t, int code) {
    if (t->open && t->open->kit_data)
        dbf_close(t->open->kit_data);
    free_open(t);
    t->ecm = code;
    return -1;
}

// Why the kit could not open the file at path (code: the kit's error).
std::string open_cause(const std::string& path, int code) {
    switch (code) {
    case DBF_E_OPEN: {
        // The file is opened once more just to obtain the system's reason in errno. If that now
        // succeeds, only the general text below is left to give.
        int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return std::strerror(errno);
        close(fd);
        return "it cannot be opened";
    }
    case DBF_E_READ: {
        struct stat st;
        if (stat(path.c_str(), &st) == 0 && st.st_size == 0)
            return "the file is empty";
        return "its header is cut short";
    }
    case DBF_E_DATA:
        return "not a data file";
    case DBF_E_INDEX:
        return "not a valid index file";
    case DBF_E_WRITE:
    case DBF_E_LOCK:
    case DBF_E_REMOVE:
        return "the journal a writer left cannot be played back";
    default: {
        // An error code without a catalogue key is shown as its number, for instance "error 17".
        const char* key = cdb_kit_error_key(code);
        return key ? msg_lookup(key) : "error " + std::to_string(code);
    }
    }
}

void set_detail(const TableDesc* t, const std::string& path, const std::string& cause) {
    g_open_detail[t] = path + ": " + cause;
}

// Opens the data file and its production index, selects the primary tag.
int open_files(TableDesc* t, const std::string& data_path, const std::string& index_path) {
    TableOpenState* os = t->open;
    // The kit's error is cleared first, so that the code read after a failure belongs to this open
    // and not to an earlier call.
    dbf_kit_set_error(0);
    os->kit_data = dbf_open(data_path.c_str());
    if (!os->kit_data) {
        set_detail(t, data_path, open_cause(data_path, dbf_kit_error()));
        return ECM_OPNDB;
    }
    // An empty path means that existing_path found no index file. The detail then names the file
    // that was expected, derived from the data path: "/d/tags.cdb" gives "/d/tags.mdx".
    if (index_path.empty()) {
        std::string p = data_path;
        size_t dot = p.rfind('.');
        set_detail(t, p.substr(0, dot) + ".mdx", std::strerror(ENOENT));
        return ECM_OPNNDX;
    }
    dbf_kit_set_error(0);
    if ((os->kit_index = dbf_index_open(os->kit_data, index_path.c_str())) == nullptr) {
        set_detail(t, index_path, open_cause(index_path, dbf_kit_error()));
        return ECM_OPNNDX;
    }
    // The first index in the list is the primary one. Its name is cut and upper-cased exactly as
    // cdb_create does for the tags, otherwise the look-up would miss the tag.
    std::string tag = upper_cut(t->indexes->name, 64);
    DbfTag* tg = dbf_tag(os->kit_data, tag.c_str());
    if (!tg)
        return ECM_SELNDX;
    dbf_tag_select(os->kit_data, tg);
    // A table without a first record is no open error: the open succeeds and the status says end
    // of file, which makes the read functions refuse until a record is positioned.
    int r = dbf_top(os->kit_data);
    os->status = r == DBF_OK ? 0 : DBF_R_EOF;
    return 0;
}

// Binds a column by name: number and width.  False when it is missing.
bool bind(DbfData* d, const char* name, int32_t* number, int32_t* width) {
    // A null name and an unknown column both fail, and then number and width keep their old
    // values.
    int n = name ? dbf_field_number(d, name) : 0;
    if (n <= 0)
        return false;
    *number = n;
    *width = dbf_field_width(d, n);
    return true;
}

// Binds fields, domain, sequence and key fields; adds key fields for the
// parts of the primary index that have none.  Returns 0 or an EcmCode.
int bind_columns(TableDesc* t) {
    DbfData* d = t->open->kit_data;
    const char* primary = t->indexes->expression ? t->indexes->expression : "";
    // The width found in the file replaces the declared one, so the buffers allocated afterwards
    // fit the real column.
    for (FieldDesc* f = t->fields; f; f = f->next)
        if (stored(f) && !bind(d, f->name, &f->kit_field, &f->width))
            return ECM_INVFLD;
    if (DomainFieldDesc* dm = t->domain) {
        int32_t w = 0;
        if (!bind(d, dm->name, &dm->kit_field, &w))
            return ECM_INVFLD;
        // A wider column needs a larger buffer, and the domain value set before the open is
        // carried over into it. With an equal or narrower column the present buffer is kept, and
        // one is allocated only if there is none.
        if (w > dm->width) { // the buffer always holds width + 1 bytes
            char* v = static_cast<char*>(gobj_mem_alloc((size_t)w + 1));
            if (!v)
                return ECM_NOMEM;
            if (dm->value)
                std::strcpy(v, dm->value);
            gobj_mem_free(dm->value);
            dm->value = v;
        } else if (!dm->value && !(dm->value = static_cast<char*>(gobj_mem_alloc((size_t)w + 1)))) {
            return ECM_NOMEM;
        }
        dm->width = w;
        // The flag is worked out anew at each open, set or cleared by whether the domain is a part
        // of the primary expression. cdb_append writes the domain column only when it is set.
        dm->flags = cdb_expr_has_field(primary, dm->name) ? (dm->flags | DF_PRIMARY)
                                                          : (dm->flags & ~DF_PRIMARY);
    }
    if (SeqFieldDesc* sq = t->seq)
        if (!bind(d, sq->name, &sq->kit_field, &sq->width))
            return ECM_INVFLD;
    t->open->extra_keys = 0;
    for (KeyFieldDesc* k = t->keys; k; k = k->next) {
        if (!bind(d, k->name, &k->kit_field, &k->width))
            return ECM_INVFLD;
        // Key fields outside the primary expression are counted in extra_keys; those inside it are
        // marked KF_PRIMARY.
        if (cdb_expr_has_field(primary, k->name)) {
            k->flags |= KF_PRIMARY;
        } else {
            k->flags &= ~KF_PRIMARY;
            t->open->extra_keys++;
        }
    }
    // Parts of the primary index without a key field become key fields.
    KeyFieldDesc* pos = t->keys;
    std::string expr(primary);
    size_t at = 0;
    // Splits the expression at "+". After the last part, at becomes size + 1, which ends the loop:
    // "TAG+SEQ" has size 7, at goes 0, 4, 8. An empty expression passes once with an empty part,
    // which is skipped.
    while (at <= expr.size()) {
        size_t plus = expr.find('+', at);
        std::string part =
            expr.substr(at, plus == std::string::npos ? std::string::npos : plus - at);
        at = plus == std::string::npos ? expr.size() + 1 : plus + 1;
        // Blanks around a part are dropped, so "TAG + SEQ" names the same columns as "TAG+SEQ".
        while (!part.empty() && part.back() == ' ')
            part.pop_back();
        while (!part.empty() && part.front() == ' ')
            part.erase(0, 1);
        if (part.empty())
            continue;
        if (t->domain && t->domain->name && strcasecmp(part.c_str(), t->domain->name) == 0)
            continue;
        // pos moves along the key field list in step with the expression. Only the key field at
        // pos is compared, so the list is expected to follow the order of the parts.
        if (pos && pos->name && strcasecmp(part.c_str(), pos->name) == 0) {
            pos = pos->next;
            continue;
        }
        if (t->seq && t->seq->name && strcasecmp(part.c_str(), t->seq->name) == 0)
            continue;
        int32_t n = 0, w = 0;
        // A part that is no column of the file ends the open with ECM_READF, whereas a missing
        // declared column gives ECM_INVFLD.
        if (!bind(d, part.c_str(), &n, &w))
            return ECM_READF;
        KeyFieldDesc* k = ac_insert_key_field(t, pos, part.c_str(), w);
        if (!k)
            return ECM_NOMEM;
        k->kit_field = n;
        // KF_FIELD marks a part that is declared as a field as well.
        k->flags = KF_PRIMARY | (cdb_find_field(t, part.c_str()) ? KF_FIELD : 0);
    }
    return 0;
}

int allocate_buffers(TableDesc* t) {
    TableOpenState* os = t->open;
    // The key buffer has to serve every index as well as a key put together from all parts, so it
    // is sized by the larger. With index keys of 20 and 30 and parts of 8 + 12 + 4 = 24, room is
    // 32.
    int32_t longest = 0;
    for (IndexDesc* x = t->indexes; x; x = x->next)
        if (x->key_length > longest)
            longest = x->key_length;
    int32_t parts = t->domain ? t->domain->width : 0;
    for (KeyFieldDesc* k = t->keys; k; k = k->next)
        parts += k->width;
    if (t->seq)
        parts += t->seq->width;
    os->key_length = t->indexes->key_length;
    size_t room = (size_t)(longest > parts ? longest : parts) + 2;
    os->key_buffer = static_cast<char*>(gobj_mem_alloc(room));
    if (!os->key_buffer)
        return ECM_NOMEM;
    // All values share one block, each with its width plus a terminator. Widths 10 and 5 give 1 +
    // 11 + 6 = 18 bytes, with the values at offsets 0 and 11. Fields without a column get a place
    // too.
    size_t block = 1;
    for (FieldDesc* f = t->fields; f; f = f->next)
        block += (size_t)(f->width > 0 ? f->width : 0) + 1;
    os->value_block = static_cast<char*>(gobj_mem_alloc(block));
    if (!os->value_block)
        return ECM_NOMEM;
    char* p = os->value_block;
    // This loop must step by the same amounts as the one that summed the block, or the last values
    // would run past its end.
    for (FieldDesc* f = t->fields; f; f = f->next) {
        f->value = p;
        p += (f->width > 0 ? f->width : 0) + 1;
    }
    return 0;
}

// Assigns a text to a column; false when the column is not bound.
bool put(DbfData* d, int32_t column, const char* text) {
    return column > 0 && dbf_field_assign(d, column, text) == 0;
}

// Record numbers start at 1. The position count + 1, where reposition puts a table whose record is
// gone, counts as no record.
bool has_record(TableDesc* t) {
    DbfData* d = kit(t);
    if (!d)
        return false;
    int32_t n = dbf_recno(d);
    return n >= 1 && n <= dbf_reccount(d);
}

// Stores the data fields (mask 8) into the record buffer.
int put_fields(TableDesc* t) {
    DbfData* d = kit(t);
    for (FieldDesc* f = t->fields; f; f = f->next) {
        if (!stored(f))
            continue;
        const char* v = f->value ? f->value : "";
        std::string out = v;
        // Trailing blanks are removed for the key look-up only; a value that matches no key is
        // stored as it was given, blanks included.
        while (!out.empty() && out.back() == ' ')
            out.pop_back();
        if (f->type == ct_key) {
            if (const KeyValue* k = key_by_name(f->keys, out.c_str()))
                out = k->text;
            else
                out = v;
        } else if (f->type == ct_tagkey && v[0] == '\'') {
            // Tag key values are translated only when they begin with an apostrophe, which is
            // skipped for the look-up and put back. If keys2 pairs the name "Red" with the text
            // "1", then "'Red" is stored as "'1".
            if (const KeyValue* k = key_by_name(f->keys2, out.c_str() + 1))
                out = std::string("'") + k->text;
            else
                out = v;
        } else {
            out = v;
        }
        if (!put(d, f->kit_field, out.c_str()))
            return ECM_READF;
    }
    return 0;
}

int put_seq(TableDesc* t) {
    if (!t->seq)
        return 0;
    char digits[24];
    // Nineteen digits and the terminator fit the 24-byte buffer. The number is padded with zeros:
    // 42 in a column of width 4 becomes "0042".
    int w = t->seq->width > 19 ? 19 : t->seq->width;
    cdb_num_text(digits, t->seq->current, w);
    return put(kit(t), t->seq->kit_field, digits) ? 0 : ECM_READF;
}

int put_keys(TableDesc* t, bool all) {
    // With all false an empty key value leaves its column untouched, which suits an update.
    // cdb_append passes true, so that empty values are stored as well.
    for (KeyFieldDesc* k = t->keys; k; k = k->next)
        if ((all || k->value[0]) && !put(kit(t), k->kit_field, k->value))
            return ECM_READF;
    return 0;
}

int put_domain(TableDesc* t) {
    if (!t->domain)
        return 0;
    return put(kit(t), t->domain->kit_field, t->domain->value ? t->domain->value : "") ? 0
                                                                                       : ECM_READF;
}

void touch(DbfData* d) {
    // Null times set both the access and the modification time to now.
    utimensat(AT_FDCWD, dbf_path(d), nullptr, 0);
}

// Positions on the record number again after a restore, or at the end when
// it no longer exists.
void reposition(TableDesc* t, int32_t recno) {
    DbfData* d = t->open->kit_data;
    // The count may have shrunk in the restore, so the number is checked against it before the
    // move.
    if (recno >= 1 && recno <= dbf_reccount(d) && dbf_go(d, recno) == 0) {
        t->open->status = 0;
    } else {
        // One past the last record, together with the end status, makes cdb_read_record and
        // cdb_read_field refuse until the caller positions again.
        dbf_go(d, dbf_reccount(d) + 1);
        t->open->status = DBF_R_EOF;
    }
}

int unlock_files(TableDesc* t) {
    TableOpenState* os = t->open;
    os->lock_depth = 0;
    // The number of erased entries tells whether a bracket was open and ends it in the same step.
    // A plain lock without a bracket has no journal to commit.
    bool bracket = g_brackets.erase(t) > 0;
    // The commit writes what the kit still buffers and syncs it; a commit
    // that fails leaves the files as they were at the bracket's start.
    int c = bracket ? dbf_journal_commit(os->kit_data) : 0;
    // The locks are released even when the commit failed; of two errors the commit's is the one
    // reported.
    int r = dbf_unlock(os->kit_data);
    if (c || r) {
        t->ecm = c ? c : r;
        return -1;
    }
    // The file time is renewed once, at the last unlock, and only if something was written. After
    // a failure the flag stays set.
    if (t->flags & TD_WRITTEN) {
        t->flags &= ~TD_WRITTEN;
        touch(os->kit_data);
    }
    return 0;
}

} // namespace

// ---- Helpers shared with cdb_key ---------------------------------------------

int cdb_key_room(const KeyFieldDesc* k) {
    // The room for a key value is the distance from value to saved, so both must lie in the same
    // allocated block, with saved behind value.
    return (int)(k->saved - k->value);
}

// Copies a column of the current record as text without trailing blanks. At most width characters
// and never more than room - 1 are taken, so out ends up terminated. A null handle or a bad column
// number yields empty text and -1; out must hold at least one byte.
int cdb_column_copy(DbfData* d, int column, char* out, int width, int room) {
    if (!d || column <= 0 || column > dbf_field_count(d)) {
        out[0] = '\0';
        return -1;
    }
    const char* s = dbf_field_text(d, column);
    int n = (int)std::strlen(s);
    if (n > width)
        n = width;
    if (n > room - 1)
        n = room - 1;
    // A negative width would turn into a huge size in the memcpy below.
    if (n < 0)
        n = 0;
    std::memcpy(out, s, (size_t)n);
    out[n] = '\0';
    cdb_rtrim(out);
    return 0;
}

int cdb_eof_flag(const TableDesc* t) {
    DbfData* d = kit(t);
    return d && dbf_eof(d) ? 1 : 0;
}

// ---- Kit context and files -------------------------------------------------

void cdb_init(void) {
    // cdb_open and cdb_create both call this, so it has to be harmless when repeated.
    if (g_initialised)
        return;
    g_initialised = true;
    sv_kit_init(1);
    dbf_kit_set(DBF_SW_UNIQUE_ERROR, 1);
    dbf_kit_set(DBF_SW_AUTO_OPEN, 0);
    dbf_kit_set(DBF_SW_REPORT_FIELD, 0);
    dbf_kit_set(DBF_SW_REPORT_OPEN, 0);
    dbf_kit_set(DBF_SW_REPORT_READ, 0);
    dbf_kit_set(DBF_SW_CREATE_REPLACE, 1);
    dbf_kit_set(DBF_SW_REPORT_TAG, 1);
    dbf_kit_set(DBF_SW_REPORT_ENTRY, 1);
    cdb_kit_install_hooks();
}

// Opening is counted: a table already open only gets one more user, with dir and create ignored,
// and needs a matching number of cdb_close calls. Otherwise the files are found or created, the
// handles opened, the columns bound and the buffers allocated; a failure at one of these steps
// undoes the ones before it.
int cdb_open(TableDesc* t, const char* dir, int create) {
    cdb_init();
    if (!t)
        return -1;
    if (!t->indexes) {
        t->ecm = ECM_NOIDX;
        return -1;
    }
    if (t->open) {
        t->ecm = 0;
        t->open->use_count++;
        return 0;
    }
    // fail_open may read the handle and buffer pointers of this block before they are set, so the
    // code relies on getting it zeroed.
    t->open = static_cast<TableOpenState*>(gobj_mem_alloc(sizeof(TableOpenState)));
    if (!t->open) {
        t->ecm = ECM_NOMEM;
        return -1;
    }
    // A detail text from an earlier failed open must not be reported for this one.
    g_open_detail.erase(t);
    if (!plain_component(t->file)) {
        set_detail(t, t->file ? t->file : "", "not a plain file name");
        return fail_open(t, ECM_OPNDB);
    }
    std::string data_path = existing_path(dir, t->file, "cdb");
    if (data_path.empty()) {
        if (!create) {
            char p[PATH_MAX_LEN];
            cdb_make_path(p, sizeof p, dir, t->file, "cdb");
            set_detail(t, p, std::strerror(ENOENT));
            return fail_open(t, ECM_OPNDB);
        }
        // The state is put back before the result is looked at, so that fail_open can free it.
        TableOpenState* keep = t->open; // cdb_create needs the table closed
        t->open = nullptr;
        int r = cdb_create(t, dir);
        t->open = keep;
        // The error code that cdb_create left is replaced by ECM_CREDB here.
        if (r != 0)
            return fail_open(t, ECM_CREDB);
        // Searched again because new_path chose the spelling of the new file, normally lower case.
        data_path = existing_path(dir, t->file, "cdb");
        if (data_path.empty())
            return fail_open(t, ECM_OPNDB);
    }
    int r = open_files(t, data_path, existing_path(dir, t->file, "mdx"));
    if (r)
        return fail_open(t, r);
    t->open->use_count = 1;
    // Binding must come first: it takes the widths from the file and may add key fields, and
    // allocate_buffers computes its sizes from both.
    if ((r = bind_columns(t)) != 0 || (r = allocate_buffers(t)) != 0)
        return fail_open(t, r);
    t->ecm = 0;
    return 0;
}

// Writes an empty data file and its index file, closes them, and then registers both in the SQL
// catalogue. A failure while the files are being made removes them; a failure in the catalogue
// steps returns -1 but leaves the finished files in place.
int cdb_create(TableDesc* t, const char* dir) {
    cdb_init();
    if (!t)
        return -1;
    if (!plain_component(t->file) || !t->indexes) {
        t->ecm = !t->indexes ? ECM_NOIDX : ECM_CREDB;
        return -1;
    }
    // Columns: domain, key fields, sequence, then the other stored fields.
    std::vector<std::string> names;
    std::vector<int> widths;
    // Column names are cut to 10 characters, the limit of dBASE field names.
    auto add = [&](const char* name, int32_t width) {
        names.push_back(upper_cut(name, 10));
        widths.push_back(width);
    };
    std::vector<std::string> full; // names as written, for the duplicate test
    if (t->domain)
        add(t->domain->name, t->domain->width),
            full.push_back(t->domain->name ? t->domain->name : "");
    for (KeyFieldDesc* k = t->keys; k; k = k->next)
        add(k->name, k->width), full.push_back(k->name ? k->name : "");
    if (t->seq)
        add(t->seq->name, t->seq->width), full.push_back(t->seq->name ? t->seq->name : "");
    // A field named like the domain, a key field or the sequence shares that column instead of
    // getting a second one. The test ignores letter case and uses the uncut names.
    for (FieldDesc* f = t->fields; f; f = f->next) {
        if (!stored(f) || !f->name)
            continue;
        bool known = false;
        for (const std::string& n : full)
            known = known || strcasecmp(n.c_str(), f->name) == 0;
        if (!known) {
            add(f->name, f->width);
            full.push_back(f->name);
        }
    }
    // The definitions hold pointers into the strings of names, so that vector must not change
    // until dbf_create has run.
    std::vector<DbfFieldDef> defs(names.size());
    for (size_t i = 0; i < names.size(); ++i)
        defs[i] = DbfFieldDef{names[i].c_str(), 'C', widths[i], 0};
    std::string data_path = new_path(dir, t->file, "cdb");
    std::string index_path = new_path(dir, t->file, "mdx");
    DbfData* d = dbf_create(data_path.c_str(), defs.data(), (int)defs.size());
    if (!d) {
        unlink(data_path.c_str());
        t->ecm = ECM_CREDB;
        return -1;
    }
    // All strings are collected before the tag definitions are built. Adding to these vectors
    // later could move the strings and leave the tags with dead pointers.
    std::vector<std::string> tnames, texprs;
    for (IndexDesc* x = t->indexes; x; x = x->next) {
        tnames.push_back(upper_cut(x->name, 64));
        texprs.push_back(upper_cut(x->expression, 4096));
    }
    std::vector<DbfTagDef> tags;
    size_t i = 0;
    for (IndexDesc* x = t->indexes; x; x = x->next, ++i)
        tags.push_back(DbfTagDef{tnames[i].c_str(), texprs[i].c_str(), nullptr,
                                 x->unique ? DBF_E_UNIQUE : 0, 0});
    if (!dbf_index_create(d, index_path.c_str(), tags.data(), (int)tags.size())) {
        dbf_close(d);
        unlink(data_path.c_str());
        unlink(index_path.c_str());
        t->ecm = ECM_CREDB;
        return -1;
    }
    // An error at the close counts as a failed creation, as the files may then be incomplete.
    if (dbf_close(d) != 0) {
        unlink(data_path.c_str());
        unlink(index_path.c_str());
        t->ecm = ECM_CREDB;
        return -1;
    }
    t->ecm = 0;
    // Registration in the SQL catalogue of the directory.
    if (cdb_catalogue_open(dir) != 0) {
        cdb_error_box(msg_lookup("opensesserr"));
        t->ecm = ECM_CREDB;
        return -1;
    }
    // The catalogue gets table and index names of at most 8 characters, while tags in the index
    // file may have 64. File names are given without their directory, because the session was
    // opened for that directory.
    std::string tname = upper_cut(t->file, 8);
    cdb_catalogue_add_table(tname.c_str(), base_name(data_path));
    for (IndexDesc* x = t->indexes; x; x = x->next)
        cdb_catalogue_add_index(tname.c_str(), upper_cut(x->name, 8).c_str(), base_name(index_path),
                                x->expression ? x->expression : "", x->unique);
    if (cdb_catalogue_close() != 0) {
        cdb_error_box(msg_lookup("closesesserr"));
        t->ecm = ECM_CREDB;
        return -1;
    }
    return 0;
}

int cdb_close(TableDesc* t) {
    if (!t || !t->open)
        return -1;
    TableOpenState* os = t->open;
    // Only the last user's close frees anything; the earlier ones just lower the count and
    // succeed.
    if (--os->use_count > 0) {
        t->ecm = 0;
        return 0;
    }
    if (dbf_close(os->kit_data) != 0) {
        // The kit frees the handle in every case; the table is closed.
        os->kit_data = nullptr;
        free_open(t);
        t->ecm = ECM_CLOSDB;
        return -1;
    }
    free_open(t);
    t->ecm = 0;
    return 0;
}

// Returns 0 when the data file exists and -1 when it does not, so the result must not be used as a
// truth value.
int cdb_exists(const TableDesc* t, const char* dir) {
    if (!t || !plain_component(t->file))
        return -1;
    return existing_path(dir, t->file, "cdb").empty() ? -1 : 0;
}

// ---- Records ---------------------------------------------------------------

int cdb_read_field(TableDesc* t, FieldDesc* f) {
    // Gives the column's raw text. Unlike cdb_read_record it does not turn key texts into names.
    DbfData* d = kit(t);
    if (!d || !f || !stored(f) || !f->value)
        return -1;
    if (t->open->status != 0) {
        t->ecm = ECM_INVREC;
        return -1;
    }
    if (cdb_column_copy(d, f->kit_field, f->value, f->width, f->width + 1) != 0) {
        t->ecm = ECM_READF;
        return -1;
    }
    t->ecm = 0;
    return 0;
}

int cdb_read_record(TableDesc* t) {
    DbfData* d = kit(t);
    if (!d) {
        if (t)
            t->ecm = ECM_INVREC;
        return -1;
    }
    // The status itself becomes the error code, so a caller can tell the end of the file from a
    // read error.
    if (t->open->status != 0) {
        t->ecm = t->open->status;
        return -1;
    }
    if (t->domain && cdb_column_copy(d, t->domain->kit_field, t->domain->value, t->domain->width,
                                     t->domain->width + 1) != 0) {
        t->ecm = ECM_READF;
        return -1;
    }
    char text[260];
    for (FieldDesc* f = t->fields; f; f = f->next) {
        if (!stored(f))
            continue;
        if (cdb_column_copy(d, f->kit_field, text, 256, sizeof text) != 0) {
            t->ecm = ECM_READF;
            return -1;
        }
        // Reverses put_fields: the file holds the key's text and the value receives its name,
        // bounded by the field's width because a name may be longer than the column. A text
        // without a matching key is kept as it is.
        const KeyValue* k = nullptr;
        if (f->type == ct_key && (k = key_by_text(f->keys, text)) != nullptr) {
            fmt_snprintf(f->value, (size_t)f->width + 1, "%s", k->name);
        } else if (f->type == ct_tagkey && text[0] == '\'' &&
                   (k = key_by_text(f->keys2, text + 1)) != nullptr) {
            fmt_snprintf(f->value, (size_t)f->width + 1, "'%s", k->name);
        } else {
            // Cutting to the width makes the strcpy fit the field's place in value_block.
            text[f->width < 256 ? f->width : 256] = '\0';
            std::strcpy(f->value, text);
            // The cut can leave a blank at the end: "ab cd" at width 3 becomes "ab ", and then
            // "ab".
            cdb_rtrim(f->value);
        }
    }
    // A deleted record is still read in full and the result is 0; only ecm tells the caller that
    // it is deleted.
    t->ecm = dbf_deleted(d) ? ECM_DELETED : 0;
    return 0;
}

int cdb_fetch(TableDesc* t) {
    // The key must be loaded successfully first; otherwise the record is not read at all.
    if (cdb_load_key(t) != 0)
        return -1;
    return cdb_read_record(t);
}

// The mask chooses the groups that are put into the record buffer, and the buffer is written once
// at the end, so a failed put returns before the write. The order matters for shared columns: a
// key field is put after a data field of the same name, so its value is the one kept.
int cdb_write_record(TableDesc* t, int mask) {
    DbfData* d = kit(t);
    if (!d)
        return -1;
    if (!has_record(t)) {
        t->ecm = ECM_INVREC;
        return -1;
    }
    int r = 0;
    if ((mask & CDB_W_FIELDS) && (r = put_fields(t)) != 0)
        return t->ecm = r, -1;
    if ((mask & CDB_W_SEQ) && (r = put_seq(t)) != 0)
        return t->ecm = r, -1;
    // Empty key values are skipped here, which leaves those columns of the record as they are.
    if ((mask & CDB_W_KEYS) && (r = put_keys(t, false)) != 0)
        return t->ecm = r, -1;
    if ((mask & CDB_W_DOMAIN) && (r = put_domain(t)) != 0)
        return t->ecm = r, -1;
    if ((r = dbf_write(d, 0)) != 0) {
        t->ecm = r;
        return -1;
    }
    t->flags |= TD_WRITTEN;
    t->ecm = 0;
    return 0;
}

int cdb_write_fields(TableDesc* t) {
    return cdb_write_record(t, CDB_W_FIELDS);
}

int cdb_write_fields_keys(TableDesc* t) {
    return cdb_write_record(t, CDB_W_FIELDS | CDB_W_KEYS);
}

// Stores the value as given, without the key translation of put_fields; this matches
// cdb_read_field, which returns raw text. A null value is stored as empty text.
int cdb_write_field(TableDesc* t, FieldDesc* f) {
    DbfData* d = kit(t);
    if (!d || !f || !stored(f))
        return -1;
    if (!has_record(t)) {
        t->ecm = ECM_INVREC;
        return -1;
    }
    if (!put(d, f->kit_field, f->value ? f->value : "")) {
        t->ecm = ECM_READF;
        return -1;
    }
    int r = dbf_write(d, 0);
    if (r) {
        t->ecm = r;
        return -1;
    }
    t->flags |= TD_WRITTEN;
    t->ecm = 0;
    return 0;
}

// Reuses a deleted record when the selected index has one, else adds a record at the end. The
// columns are filled in the order GUID, domain, keys, sequence and data fields, so for a shared
// column the data field's value stays.
int cdb_append(TableDesc* t) {
    DbfData* d = kit(t);
    if (!d)
        return -1;
    bool reuse = false;
    // cdb_delete writes "@" into a leading column, so this seek finds deleted records. The delete
    // mark is checked too, because a live record may also begin with "@".
    int r = dbf_seek_n(d, "@ ", 2);
    if (r == DBF_OK && dbf_deleted(d)) {
        dbf_blank(d); // clears the delete mark too
        reuse = true;
    } else {
        r = dbf_append_start(d);
        if (r) {
            t->ecm = r;
            return -1;
        }
        dbf_blank(d);
    }
    // Must come before put_fields: it also updates the field's value, which put_fields would
    // otherwise overwrite the new GUID with.
    if (t->rowguid && cdb_set_guid(t, nullptr) != 0)
        return -1;
    if (t->domain && (t->domain->flags & DF_PRIMARY) && (r = put_domain(t)) != 0)
        return t->ecm = r, -1;
    if ((r = put_keys(t, true)) != 0 || (r = put_seq(t)) != 0 || (r = put_fields(t)) != 0)
        return t->ecm = r, -1;
    // A reused record is rewritten in its place; only a new one enlarges the file.
    r = reuse ? dbf_write(d, 0) : dbf_append(d);
    if (r) {
        t->ecm = r;
        return -1;
    }
    t->open->status = 0;
    t->flags |= TD_WRITTEN;
    t->ecm = 0;
    return 0;
}

// Marks the current record as deleted and moves to the following one that still matches the key.
// When there is none, the sequence's current becomes -1 and the status tells whether the end was
// reached.
int cdb_delete(TableDesc* t) {
    DbfData* d = kit(t);
    if (!d)
        return -1;
    TableOpenState* os = t->open;
    int32_t here = dbf_recno(d);
    // The neighbour is looked up before anything changes, because the "@" stored below can move
    // this record to another place in the index.
    int r = dbf_skip(d, 1);
    if (r < 0)
        return -1;
    bool at_end = r == DBF_R_EOF;
    int eof_flag = dbf_eof(d) ? 1 : 0;
    int32_t next = at_end ? 0 : dbf_recno(d);
    if (dbf_go(d, here) != 0) {
        t->ecm = ECM_READR;
        return -1;
    }
    os->status = 0;
    // Called while the row still has its old contents.
    if (t->flags & TD_ROLE_OBJECT)
        tagdb_object_row_deleting(t);
    // The column that receives "@" is the domain, except in an object table, else the first key
    // field, else the sequence. With none of them column stays -1, so put fails and the function
    // reports ECM_READF.
    int32_t column = -1;
    if (t->domain && !(t->flags & TD_ROLE_OBJECT))
        column = t->domain->kit_field;
    else if (t->keys)
        column = t->keys->kit_field;
    else if (t->seq)
        column = t->seq->kit_field;
    if (!put(d, column, "@")) {
        t->ecm = ECM_READF;
        return -1;
    }
    dbf_delete(d);
    t->flags |= TD_WRITTEN;
    // The deleted row gets a fresh GUID, so its former one no longer stands in the file and can be
    // used by another row.
    if (t->rowguid && cdb_set_guid(t, nullptr) != 0)
        return -1;
    if ((r = dbf_write(d, 0)) != 0) {
        t->ecm = r;
        return -1;
    }
    if (at_end) {
        dbf_bottom(d);
        if (t->seq)
            t->seq->current = -1;
        os->status = eof_flag;
    } else {
        int m = 0;
        r = dbf_go(d, next);
        // Records that are deleted or do not match are passed over; the search goes on to the end
        // instead of stopping at the first mismatch.
        while (r == 0) {
            m = cdb_key_matches(t, 1);
            if (m < 0)
                return -1;
            if (m == 1 && !dbf_deleted(d))
                break;
            r = dbf_skip(d, 1);
        }
        // Reached at the end of the file and on kit errors alike; the status is set only in the
        // first case.
        if (r != 0) {
            os->status = dbf_eof(d) ? 1 : 0;
            if (t->seq)
                t->seq->current = -1;
        } else if (cdb_load_key(t) != 0) {
            return -1;
        }
    }
    t->ecm = 0;
    return 0;
}

int cdb_goto(TableDesc* t, const char* recno) {
    DbfData* d = kit(t);
    if (!d)
        return -1;
    char* end = nullptr;
    // Null and text without digits give 0, which the range test refuses. Base 10 is needed because
    // cdb_recno_text writes leading zeros, which base 0 would read as octal.
    long n = recno ? std::strtol(recno, &end, 10) : 0;
    // The range is tested before the cast, so that a number too large for 32 bits cannot wrap to a
    // valid record.
    if (n < 1 || n > INT32_MAX || dbf_go(d, (int32_t)n) != 0) {
        t->ecm = ECM_READR;
        return -1;
    }
    t->open->status = 0;
    t->ecm = 0;
    return 0;
}

int cdb_recno_text(TableDesc* t, char* out) {
    out[0] = '\0';
    if (!t)
        return -1;
    if (!has_record(t)) {
        t->ecm = ECM_INVREC;
        return -1;
    }
    // Ten digits hold the largest 32-bit record number; out needs 11 bytes. Record 42 gives
    // "0000000042", which cdb_goto accepts.
    cdb_num_text(out, dbf_recno(kit(t)), 10);
    t->ecm = 0;
    return 0;
}

// ---- Row GUIDs -------------------------------------------------------------

int cdb_new_guid(char** text) {
    unsigned char b[16];
    size_t got = 0;
    // getrandom may deliver fewer bytes than asked for or be interrupted by a signal; the loop
    // continues until all 16 are there.
    while (got < sizeof b) {
        ssize_t n = getrandom(b + got, sizeof b - got, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return -1;
        got += (size_t)n;
    }
    bool zero = true;
    for (unsigned char c : b)
        zero = zero && c == 0;
    if (zero)
        return -1;
    // Keeps the low half of the byte and sets the high half to 4: 0xAB becomes 0x4B.
    b[6] = (unsigned char)((b[6] & 0x0F) | 0x40); // version 4: random
    // Fixes the top two bits to binary 10: 0xFF becomes 0xBF.
    b[8] = (unsigned char)((b[8] & 0x3F) | 0x80); // variant 1
    // With *text null a buffer is allocated and handed to the caller; a buffer passed in must hold
    // 40 bytes.
    if (!*text && !(*text = static_cast<char*>(gobj_mem_alloc(40))))
        return -1;
    // 32 hex digits, 4 hyphens and 2 braces make 38 characters, 39 bytes with the terminator.
    fmt_snprintf(*text, 40,
                 "{%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X}", b[0],
                 b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13],
                 b[14], b[15]);
    return 0;
}

int cdb_get_guid(TableDesc* t, char** text) {
    if (!t)
        return -1;
    // A table without a row GUID is no error: the result is 0 with a null text, so callers must
    // test the pointer as well.
    if (!t->rowguid) {
        *text = nullptr; // the caller's buffer stays the caller's
        return 0;
    }
    DbfData* d = kit(t);
    char buf[260];
    if (cdb_column_copy(d, t->rowguid->kit_field, buf, 256, sizeof buf) != 0) {
        t->ecm = ECM_READF;
        return -1;
    }
    // A buffer passed in must have room for 50 bytes, the limit of the formatted copy below.
    if (!*text && !(*text = static_cast<char*>(gobj_mem_alloc(50)))) {
        t->ecm = ECM_NOMEM;
        return -1;
    }
    upper(buf);
    fmt_snprintf(*text, 50, "%s", buf);
    t->ecm = 0;
    return 0;
}

// Puts a GUID into the record buffer only; the caller has to write the record, as cdb_append and
// cdb_delete do. A non-empty text is used in upper case, an empty or null one asks for a new GUID,
// and any buffer given receives the result.
int cdb_set_guid(TableDesc* t, char* text) {
    if (!t)
        return -1;
    if (!t->rowguid) {
        t->ecm = ECM_INVSEQ;
        return -1;
    }
    char guid[64];
    if (text && text[0]) {
        fmt_snprintf(guid, sizeof guid, "%s", text);
        upper(guid);
    } else {
        char* p = guid;
        if (cdb_new_guid(&p) != 0)
            return -1;
    }
    if (!put(kit(t), t->rowguid->kit_field, guid)) {
        t->ecm = ECM_READF;
        return -1;
    }
    t->flags |= TD_WRITTEN;
    t->ecm = 0;
    // Keeps the field's value equal to the column, so that a later put_fields stores the same GUID
    // again.
    if (t->rowguid->value)
        fmt_snprintf(t->rowguid->value, (size_t)t->rowguid->width + 1, "%s", guid);
    if (text) // an empty buffer holds at least 39 bytes; a given GUID is not shorter
        std::memcpy(text, guid, std::strlen(guid) + 1);
    return 0;
}

// ---- Locks and write brackets -----------------------------------------------

int cdb_lock(TableDesc* t) {
    DbfData* d = kit(t);
    if (!d)
        return -1;
    TableOpenState* os = t->open;
    // Locks nest: only the first level takes the kit's locks, and the deeper ones just count.
    if (++os->lock_depth > 1)
        return 0;
    int r = dbf_lock_file(d);
    if (r == 0 && (r = dbf_lock_index(d)) != 0)
        dbf_unlock(d); // give the data file lock up at once
    if (r) {
        t->ecm = r;
        // The count is taken back on failure, so a caller must not unlock after a failed cdb_lock.
        os->lock_depth--;
        return -1;
    }
    return 0;
}

int cdb_begin_write(TableDesc* t) {
    // Each bracket adds one lock level, even a nested one, so each needs its own cdb_end_write or
    // cdb_cancel_write.
    if (cdb_lock(t) != 0)
        return -1;
    // An inner bracket joins the journal already running; there is one journal per table.
    if (g_brackets.count(t))
        return 0;
    DbfData* d = t->open->kit_data;
    // The journal starts from the files as they are after the flush.
    int r = dbf_flush(d);
    if (r == 0)
        r = dbf_journal_begin(d);
    if (r) {
        t->ecm = r;
        cdb_unlock(t);
        return -1;
    }
    // Registered only once the journal runs, so the cdb_unlock in the failure path above does not
    // try to commit. The saved flag lets a cancel restore TD_WRITTEN.
    g_brackets.emplace(t, (t->flags & TD_WRITTEN) != 0);
    return 0;
}

int cdb_unlock(TableDesc* t) {
    if (!kit(t))
        return -1;
    // The commit happens in unlock_files at depth 0. A bracket begun inside a plain cdb_lock is
    // therefore committed at the last unlock, not at its own end.
    if (--t->open->lock_depth > 0)
        return 0;
    return unlock_files(t);
}

int cdb_end_write(TableDesc* t) {
    DbfData* d = kit(t);
    if (!d)
        return -1;
    // Every level flushes, so a write error surfaces at the bracket that caused it, while the
    // commit waits for the outermost level.
    int r = dbf_flush(d);
    if (r) {
        // A write that failed is never half kept: the bracket is cancelled.
        int keep = dbf_kit_error();
        cdb_cancel_write(t);
        // The cancel may change the kit's error as well as ecm; both are set back to the failed
        // flush, which is the cause the caller needs.
        dbf_kit_set_error(keep);
        t->ecm = r;
        return -1;
    }
    return cdb_unlock(t);
}

int cdb_cancel_write(TableDesc* t) {
    if (!kit(t))
        return -1;
    // Without a bracket there is nothing to restore, and the call just gives up one lock level.
    auto it = g_brackets.find(t);
    if (it == g_brackets.end())
        return cdb_unlock(t);
    TableOpenState* os = t->open;
    DbfData* d = os->kit_data;
    // The lock levels that remain once this bracket is gone.
    int depth = os->lock_depth - 1;
    bool written = it->second;
    int32_t recno = dbf_recno(d);
    // The kit forgets what it buffered and writes the saved bytes back; the
    // handle keeps its locks and re-reads the files.
    int r = dbf_journal_rollback(d);
    t->flags = written ? (t->flags | TD_WRITTEN) : (t->flags & ~TD_WRITTEN);
    if (r) {
        // After a failed restore the outer levels cannot go on either: the bracket is dropped and
        // the locks are released whatever the depth was.
        g_brackets.erase(t);
        os->lock_depth = 0;
        dbf_unlock(d);
        t->ecm = ECM_ERROR;
        return -1;
    }
    if (depth > 0) {
        // Still inside an outer bracket: it goes on from the files as they
        // were at its start.
        os->lock_depth = depth;
        // The entry in g_brackets stays with its first saved flag. Changes of the outer bracket
        // made before this cancel are undone too, as there is one journal for all levels.
        if ((r = dbf_journal_begin(d)) != 0) {
            g_brackets.erase(t);
            t->ecm = r;
            return -1;
        }
        reposition(t, recno);
        return 0;
    }
    reposition(t, recno);
    // Drops the bracket entry and the locks. A write from before the bracket still has its flag,
    // so the file time is renewed for it here.
    return unlock_files(t);
}

// Prepares the journal and, if a set is given, adds the data file's path to it. The bracket and
// its locks stay, so cdb_end_write or cdb_cancel_write must still follow. Outside a bracket it
// does nothing and returns 0.
int cdb_prepare_write(TableDesc* t, OslSet* set) {
    DbfData* d = kit(t);
    if (!d)
        return -1;
    if (!g_brackets.count(t))
        return 0;
    int r = dbf_journal_prepare(d);
    if (r) {
        t->ecm = r;
        return -1;
    }
    if (set && osl_set_table(set, dbf_path(d)) != 0) {
        t->ecm = ECM_ERROR;
        return -1;
    }
    return 0;
}

const char* cdb_data_path(const TableDesc* t) {
    DbfData* d = t ? kit(t) : nullptr;
    return d ? dbf_path(d) : nullptr;
}

int cdb_in_write(const TableDesc* t) {
    return t && g_brackets.count(t) ? 1 : 0;
}

// ---- Helpers ---------------------------------------------------------------

const char* cdb_open_detail(const TableDesc* t) {
    // The text lives in the map and is valid until the next real open of the same table drops it.
    // Null means that no failure is recorded.
    auto it = g_open_detail.find(t);
    return it == g_open_detail.end() ? nullptr : it->second.c_str();
}

int cdb_field_number(TableDesc* t, const char* column) {
    DbfData* d = kit(t);
    int n = d && column ? dbf_field_number(d, column) : 0;
    // A closed table, a null column and an unknown name all end here with the same error.
    if (n <= 0) {
        if (t)
            t->ecm = ECM_INVFLD;
        return -1;
    }
    return n;
}

char* cdb_make_path(char* out, size_t size, const char* dir, const char* base, const char* ext) {
    const char* e = ext ? ext : "";
    // The dot is added only when the extension lacks one, so "cdb" and ".cdb" give the same path.
    const char* dot = (*e && *e != '.') ? "." : "";
    if (dir && *dir) {
        size_t n = std::strlen(dir);
        // Avoids a double slash: "/d" and "/d/" with "tags" and "cdb" both give "/d/tags.cdb". An
        // empty directory leaves a relative name.
        const char* sep = (dir[n - 1] == '/') ? "" : "/";
        fmt_snprintf(out, size, "%s%s%s%s%s", dir, sep, base ? base : "", dot, e);
    } else {
        fmt_snprintf(out, size, "%s%s%s", base ? base : "", dot, e);
    }
    return out;
}

// Fills exactly width bytes and writes no terminator: "ab" at width 5 gives "ab" and three blanks.
// Null text gives blanks only, and longer text is cut.
void cdb_pad_copy(char* dest, const char* text, int width) {
    int i = 0;
    for (; text && text[i] && i < width; ++i)
        dest[i] = text[i];
    for (; i < width; ++i)
        dest[i] = ' ';
}

// Writes the digits from the right with leading zeros; dest needs width + 1 bytes. Negative
// numbers become zeros, and digits that do not fit are lost on the left: 12345 at width 3 gives
// "345".
void cdb_num_text(char* dest, long number, int width) {
    if (width < 0)
        width = 0;
    unsigned long long v = number > 0 ? (unsigned long long)number : 0;
    for (int i = width - 1; i >= 0; --i) {
        dest[i] = (char)('0' + v % 10);
        v /= 10;
    }
    dest[width] = '\0';
}

// Shortens the text in place and returns the same pointer. Only blanks are removed, so a text of
// nothing but blanks becomes empty.
char* cdb_rtrim(char* text) {
    if (!text)
        return text;
    size_t n = std::strlen(text);
    while (n > 0 && text[n - 1] == ' ')
        text[--n] = '\0';
    return text;
}

int cdb_expr_has_field(const char* expression, const char* column) {
    if (!expression || !column || !*column)
        return 0;
    size_t cl = std::strlen(column);
    const char* p = expression;
    for (;;) {
        while (*p == ' ')
            ++p;
        const char* e = std::strchr(p, '+');
        size_t n = e ? (size_t)(e - p) : std::strlen(p);
        size_t m = n;
        while (m > 0 && p[m - 1] == ' ')
            --m;
        // The lengths must agree as well as the letters, so "SE" is not found in "TAG+SEQ", while
        // "seq" is: its part starts after the "+" and has 3 characters.
        if (m == cl && strncasecmp(p, column, cl) == 0)
            return 1;
        if (!e)
            return 0;
        p = e + 1;
    }
}

// ---- SQL catalogue registration ---------------------------------------------

int cdb_catalogue_open(const char* dir) {
    // A session already open for the same directory is kept; null and "" count as the same
    // directory.
    if (g_session && g_session_dir == (dir ? dir : ""))
        return 0;
    if (g_session)
        cdb_catalogue_close();
    if (g_session)
        return 1;
    SqlConnInfo info = {dir, "qvdbdoor", "NODE"};
    g_session = sv_open(&info);
    if (!g_session)
        return 1;
    g_session_dir = dir ? dir : "";
    return 0;
}

int16_t cdb_catalogue_add_table(const char* table, const char* file) {
    char name[64];
    fmt_snprintf(name, sizeof name, "%s", table ? table : "");
    // Needs the session opened by cdb_catalogue_open, so registrations belong between that call
    // and cdb_catalogue_close.
    return (int16_t)sv_register_table(g_session, name, file);
}

int16_t cdb_catalogue_add_index(const char* table, const char* index, const char* file,
                                const char* expression, int unique) {
    char tname[64], iname[64];
    fmt_snprintf(tname, sizeof tname, "%s", table ? table : "");
    fmt_snprintf(iname, sizeof iname, "%s", index ? index : "");
    return (int16_t)sv_register_index(g_session, tname, iname, file, expression, unique);
}

int cdb_catalogue_close(void) {
    // Closing without an open session returns -1, so each successful open should be closed once.
    if (!g_session)
        return -1;
    // sv_close frees the session whatever it reports: forget it first.
    int rc = sv_close(g_session);
    g_session = nullptr;
    g_session_dir.clear();
    return rc != 0 ? -1 : 0;
}
