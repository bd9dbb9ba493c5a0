// tagdb_type: type and domain walks, the domain tree, dimension and
// subscript texts and the splitting of tag references (see tagdb.h).
#include <cstdlib>
#include <cstring>

#include "base/fmt.h"
#include "base/tagname.h"
#include "cfgdb/ac_desc.h"
#include "cfgdb/cdb.h"
#include "cfgdb/cdb_err.h"
#include "cfgdb/tagdb.h"
#include "cfgdb/tagdb_int.h"

namespace {

// The null for an unknown selector is what lets tagdb_get_domain_attr refuse it with -1 before it
// reads the table.
const char* domain_column(uint32_t selector) {
    switch (selector) {
    case DOM_ATTR_NAME:
        return "DMNNAME";
    case DOM_ATTR_PARENT:
        return "DMNPARENT";
    case DOM_ATTR_INST:
        return "DMNINST";
    case DOM_ATTR_PERWHEN:
        return "DMNPERWHEN";
    case DOM_ATTR_CHGBITS:
        return "DMNCHGBITS";
    default:
        return nullptr;
    }
}

// Scans the domain table from its first row for the domain; copies its
// parent into parent (size bytes).  1 found, 0 not in the table, -1 error.
int find_domain(const char* domain, char* parent, size_t size) {
    TableDesc* t = tdb_domain(nullptr);
    if (!t || !t->open)
        return -1;
    if (cdb_lock(t) != 0)
        return -1;
    int rc = 0;
    int s;
    // s keeps the status of the last move: a break leaves it at 0, the end of the table makes it
    // positive and a failed move negative. The test after the loop depends on this to tell an
    // absent domain from a walk that broke off.
    for (s = tdb_top(t); s == 0; s = tdb_step(t)) {
        char name[64];
        if (tdb_get(t, "DMNNAME", name, sizeof name) != 0) {
            rc = -1;
            break;
        }
        if (tdb_cmp_nocase(name, domain) == 0) {
            // A match whose parent can't be read gives -1, not 0, so callers don't take the domain
            // for a missing one.
            rc = tdb_get(t, "DMNPARENT", parent, size) == 0 ? 1 : -1;
            break;
        }
    }
    if (s < 0)
        rc = -1;
    cdb_unlock(t);
    return rc;
}

// Appends text to buf (length bytes with terminator) at *pos.  false when
// it does not fit (buf keeps what fitted before).
bool append(char* buf, size_t length, size_t* pos, const char* text) {
    size_t n = strlen(text);
    // The extra 1 is the terminator. With length 8 and *pos 5, "12" needs 5+2+1 = 8 and fits,
    // while "123" needs 9 and is refused.
    if (*pos + n + 1 > length)
        return false;
    // The terminator is copied too, so buf is a complete string after each call. *pos advances by
    // n alone, and the next text overwrites that terminator.
    memcpy(buf + *pos, text, n + 1);
    *pos += n;
    return true;
}

} // namespace

// ---- type table --------------------------------------------------------------------

namespace {

// One step of the type walk under one lock level: `move` goes to the first
// or the next row; the type name goes into buf.  0, -3 at the end, -1.
int type_walk(TableDesc* table, char* buf, int (*move)(TableDesc*)) {
    TableDesc* t = tdb_type(table);
    if (!buf || !t || !t->open)
        return -1;
    // Emptied before the move, so the end of the table or a failed move leaves an empty name
    // instead of the previous one.
    buf[0] = 0;
    if (cdb_lock(t) != 0)
        return -1;
    int s = move(t);
    int rc = s == 0 ? 0 : s == 3 ? -3 : -1;
    // The read may use 9 bytes, so the caller's buffer must be at least that large.
    if (rc == 0 && tdb_get(t, "SEGTYPE", buf, 9) != 0) {
        t->ecm = ECM_READF;
        rc = -1;
    }
    cdb_unlock(t);
    return rc;
}

} // namespace

// The walk's position is the table's current row, and the lock is released between calls. Other
// code that moves this row, such as tagdb_deleted_count on the same table, changes what
// tagdb_next_type returns.
int tagdb_first_type(TableDesc* table, char* buf) {
    return type_walk(table, buf, tdb_top);
}

int tagdb_next_type(TableDesc* table, char* buf) {
    return type_walk(table, buf, tdb_step);
}

long tagdb_deleted_count(void) {
    TableDesc* t = tdb_type(nullptr);
    // The lock is taken last in the condition, so a -1 from here leaves no lock to release.
    if (!t || !t->open || cdb_lock(t) != 0)
        return -1;
    long sum = 0;
    for (int s = tdb_top(t); s == 0; s = tdb_step(t)) {
        char del[32];
        if (tdb_get(t, "SEGDELCNT", del, sizeof del) == 0)
            sum += strtol(del, nullptr, 10);
    }
    cdb_unlock(t);
    return sum;
}

// ---- domain table -------------------------------------------------------------------

int tagdb_first_domain(TableDesc* table) {
    TableDesc* t = tdb_domain(table);
    if (!t || !t->open || cdb_lock(t) != 0)
        return -1;
    int s = tdb_top(t);
    cdb_unlock(t);
    // The end status 3 also becomes -1 here, whereas tagdb_next_domain reports it as -3.
    return s == 0 ? 0 : -1;
}

int tagdb_next_domain(TableDesc* table) {
    TableDesc* t = tdb_domain(table);
    if (!t || !t->open || cdb_lock(t) != 0)
        return -1;
    int s = tdb_step(t);
    cdb_unlock(t);
    return s == 0 ? 0 : s == 3 ? -3 : -1;
}

// Reads the row on which tagdb_first_domain or tagdb_next_domain left the default domain table, so
// one of them has to succeed first. It takes no lock itself.
int tagdb_get_domain_attr(uint32_t selector, char* buf, size_t size) {
    const char* col = domain_column(selector);
    if (!col || !buf || size == 0)
        return -1;
    return tdb_get(tdb_domain(nullptr), col, buf, size);
}

// Returns 0 for yes and -1 for no or error. A domain counts as under itself, even without a row in
// the table. With PUMP under AREA under PLANT, asking for PUMP and PLANT reads AREA in the first
// step and PLANT in the second, then returns 0.
int tagdb_domain_is_under(const char* domain, const char* ancestor) {
    if (!domain || !ancestor)
        return -1;
    if (tdb_cmp_nocase(domain, ancestor) == 0)
        return 0;
    char current[64];
    tdb_copy(current, sizeof current, domain);
    // Each step climbs one level; a chain longer than any table can hold
    // without repeating a domain is a cycle.
    for (int steps = 0; steps < 4096; steps++) {
        char parent[64];
        // A missing row, a read error and the empty parent of a root all end the climb with -1.
        if (find_domain(current, parent, sizeof parent) != 1 || parent[0] == 0)
            return -1;
        if (tdb_cmp_nocase(parent, ancestor) == 0)
            return 0;
        // Catches just the cycles that contain the start. In A, B, C, B the climb from A never
        // meets A again, and the step limit ends it.
        if (tdb_cmp_nocase(parent, domain) == 0)
            return -1; // back at the start: a cycle
        tdb_copy(current, sizeof current, parent);
    }
    return -1;
}

// Returns 1 with a parent, 0 for a root, -3 when the domain has no row and -1 on error. buf must
// hold 64 bytes, the size passed on to find_domain.
int tagdb_domain_parent(const char* domain, char* buf) {
    if (!buf)
        return -1;
    buf[0] = 0;
    int r = find_domain(domain ? domain : "", buf, 64);
    if (r < 0)
        return -1;
    if (r == 0)
        return -3;
    return buf[0] ? 1 : 0;
}

int tagdb_root_domain(char* buf, size_t size) {
    if (!buf || size == 0)
        return -1;
    buf[0] = 0;
    TableDesc* t = tdb_domain(nullptr);
    if (!t || !t->open || cdb_lock(t) != 0)
        return -1;
    // Stays -3 when the walk reaches the end without a row whose parent is empty. With several
    // such rows, the first in table order wins.
    int rc = -3;
    int s;
    for (s = tdb_top(t); s == 0; s = tdb_step(t)) {
        char parent[64];
        if (tdb_get(t, "DMNPARENT", parent, sizeof parent) != 0) {
            rc = -1;
            break;
        }
        if (parent[0] == 0) {
            rc = tdb_get(t, "DMNNAME", buf, size) == 0 ? 0 : -1;
            break;
        }
    }
    if (s < 0)
        rc = -1;
    cdb_unlock(t);
    return rc;
}

// An error in find_domain also reads as 0, so 0 does not prove that the domain is absent.
int tagdb_domain_exists(const char* domain) {
    char parent[64];
    return domain && find_domain(domain, parent, sizeof parent) == 1 ? 1 : 0;
}

// ---- dimension texts ------------------------------------------------------------------

long tagdb_element_count(const char* dimen) {
    // Null or empty text means a scalar, which counts as one element. Text that can't be parsed
    // gives 1 as well, but sizes that tagdb_dim_count rejects give 0.
    if (!dimen || !*dimen)
        return 1;
    uint16_t sizes[TAGDB_MAX_DIMS];
    int n = tagname_parse_dim_list(dimen, sizes, TAGDB_MAX_DIMS);
    if (n < 0 || n > TAGDB_MAX_DIMS)
        return 1;
    long count = 0;
    return tagdb_dim_count(sizes, n, &count) == 0 ? count : 0;
}

// *out is written on success alone. sizes may be null when count is 0.
int tagdb_dim_count(const uint16_t* sizes, int count, long* out) {
    if (count < 0 || (count > 0 && !sizes))
        return -1;
    int r = tagname_element_count(count, sizes);
    if (r < 1)
        return -1;
    if (out)
        *out = r;
    return 0;
}

int tagdb_parse_dims(const char* dimen, uint16_t* out, int capacity) {
    if (!dimen)
        return -1;
    // Parsing goes into a local array first, so out stays untouched unless the whole list is valid
    // and fits capacity. A null out asks for the number of dimensions alone, still limited by
    // capacity.
    uint16_t sizes[64];
    int n = tagname_parse_dim_list(dimen, sizes, 64);
    if (n < 0 || n > capacity || n > 64)
        return -1;
    for (int i = 0; i < n && out; i++)
        out[i] = sizes[i];
    return n;
}

int tagdb_parse_subscripts(const char* subs, uint16_t* out, int capacity) {
    if (!subs)
        return -1;
    uint16_t values[64];
    int n = tagname_parse_subscripts(subs, values, 64);
    if (n < 0 || n > capacity || n > 64)
        return -1;
    for (int i = 0; i < n && out; i++)
        out[i] = values[i];
    return n;
}

int tagdb_format_dims(const uint16_t* highest, int count, char* buf, size_t length) {
    if (!buf || length == 0)
        return -1;
    buf[0] = 0;
    size_t pos = 0;
    for (int i = 0; i < count; i++) {
        char part[16];
        // highest holds the top index of each dimension, so the size is one more: {4, 9} becomes
        // "5,10". With length 4, "5," fits but "10" would need 5 bytes, so the result is -1 and
        // buf keeps "5,".
        fmt_snprintf(part, sizeof part, i + 1 < count ? "%ld," : "%ld", (long)highest[i] + 1);
        if (!append(buf, length, &pos, part))
            return -1;
    }
    return 0;
}

int tagdb_format_subscripts(const uint16_t* indices, int count, char* buf, size_t length) {
    if (!buf || length == 0)
        return -1;
    buf[0] = 0;
    size_t pos = 0;
    for (int i = 0; i < count; i++) {
        char part[16];
        // Indices are written unchanged, each in its own brackets: {4, 9} becomes "[4][9]".
        fmt_snprintf(part, sizeof part, "[%ld]", (long)indices[i]);
        if (!append(buf, length, &pos, part))
            return -1;
    }
    return 0;
}

int tagdb_check_subscripts(const char* dimen, const char* subs) {
    uint16_t sizes[TAGDB_MAX_DIMS], idx[TAGDB_MAX_DIMS];
    int nd = tagdb_parse_dims(dimen ? dimen : "", sizes, TAGDB_MAX_DIMS);
    int ns = tagdb_parse_subscripts(subs ? subs : "", idx, TAGDB_MAX_DIMS);
    // The number of subscripts must equal the number of dimensions, so a partly subscripted
    // reference is refused.
    if (nd < 0 || ns < 0 || nd != ns)
        return -1;
    for (int i = 0; i < nd; i++)
        if (idx[i] >= sizes[i])
            return -1;
    return 0;
}

// ---- tag-name parts -------------------------------------------------------------------

int tagdb_split_plain(const char* text, char* name, char* dims) {
    if (!name || !dims)
        return -1;
    // Both outputs are emptied before the checks, so a failure after this point leaves two empty
    // strings.
    name[0] = 0;
    dims[0] = 0;
    if (!text)
        return -1;
    // Cuts at the first bracket, which stays with the subscripts: "Level[3,2]" gives "Level" and
    // "[3,2]". Both lengths are checked before either part is copied.
    const char* bracket = strchr(text, '[');
    size_t nlen = bracket ? (size_t)(bracket - text) : strlen(text);
    if (bracket && strlen(bracket) > TAGNAME_SUBS_MAX)
        return -1;
    if (nlen > TAGNAME_NAME_MAX)
        return -1;
    memcpy(name, text, nlen);
    name[nlen] = 0;
    if (bracket)
        strcpy(dims, bracket);
    return 0;
}

int tagdb_split_tag_name(const char* ref, char* name, char* dims) {
    if (!name || !dims)
        return -1;
    TagNameRec rec;
    rec.magic = TAGNAME_MAGIC;
    tagname_clear(&rec);
    if (!ref || tagname_parse(&rec, ref) != 0) {
        // The plain split still fills name and dims where it can, although the result stays -1.
        // tagdb_add_xref and tagdb_delete_xref ignore the result and work with these parts.
        tagdb_split_plain(ref, name, dims);
        return -1;
    }
    // Clearing the whole buffer and offering the formatter one byte less keeps the last byte zero.
    // name must hold TAGDB_NAME_SIZE bytes and dims TAGDB_DIMS_SIZE.
    memset(name, 0, TAGDB_NAME_SIZE);
    tagname_format(&rec, TAGNAME_MASK_KEY, name, TAGDB_NAME_SIZE - 1);
    tdb_copy(dims, TAGDB_DIMS_SIZE, rec.subscripts);
    return 0;
}

// Returns 0 for yes and -1 for no, so the result can't be used directly as a truth value. A name
// with subscripts is refused here but accepted by tagdb_is_tag_name.
int tagdb_is_plain_tag_name(const char* text) {
    TagNameRec rec;
    rec.magic = TAGNAME_MAGIC;
    tagname_clear(&rec);
    if (!text || tagname_parse(&rec, text) != 0 || rec.subscripts[0])
        return -1;
    return 0;
}

int tagdb_is_tag_name(const char* text) {
    TagNameRec rec;
    rec.magic = TAGNAME_MAGIC;
    tagname_clear(&rec);
    return text && tagname_parse(&rec, text) == 0 ? 0 : -1;
}
