// tagdb_tag: tag rows, single attributes, structures and their members, and
// the accounting of freed segment places (see tagdb.h).
#include <cstdlib>
#include <cstring>

#include "base/fmt.h"
#include "base/tagname.h"
#include "cfgdb/ac_desc.h"
#include "cfgdb/cdb.h"
#include "cfgdb/cdb_err.h"
#include "cfgdb/cdb_key.h"
#include "cfgdb/tagdb.h"
#include "cfgdb/tagdb_int.h"
#include "platform/dbf/dbf.h"

namespace {

// Selector -> object-table column.
const char* attr_column(uint32_t selector) {
    // A selector outside this list gives null, which row_attr and store_attr turn into -1 before
    // they touch the row.
    switch (selector) {
    case TAG_ATTR_NAME:
        return "TAGNAME";
    case TAG_ATTR_DOMAIN:
        return "TAGDOMAIN";
    case TAG_ATTR_TYPE:
        return "TAGTYPE";
    case TAG_ATTR_DESCR:
        return "TAGDESCR";
    case TAG_ATTR_DEFAULT:
        return "TAGDEFAULT";
    case TAG_ATTR_TASK:
        return "TASKNAME";
    case TAG_ATTR_DIMEN:
        return "TAGDIMEN";
    case TAG_ATTR_MSGLEN:
        return "TAGMSGLEN";
    case TAG_ATTR_PERWHEN:
        return "TAGPERWHEN";
    case TAG_ATTR_CHGBITS:
        return "TAGCHGBITS";
    case TAG_ATTR_FLAGS:
        return "TAGFLAGS";
    default:
        return nullptr;
    }
}

// These two columns hold the key-file TEXT in the table but travel as NAME everywhere else, so
// row_attr translates them on reading and store_attr on writing.
bool is_key_column(uint32_t selector) {
    return selector == TAG_ATTR_PERWHEN || selector == TAG_ATTR_CHGBITS;
}

// A change to one of these attributes makes the segment place of the tag obsolete, so store_attr
// gives the place up before it stores the new value.
bool moves_segment(uint32_t selector) {
    return selector == TAG_ATTR_NAME || selector == TAG_ATTR_TYPE || selector == TAG_ATTR_DOMAIN ||
           selector == TAG_ATTR_DIMEN;
}

// One attribute of the current row into buf (size bytes), as NAME.
int row_attr(TableDesc* t, uint32_t selector, char* buf, size_t size) {
    const char* col = attr_column(selector);
    if (!col || !buf || size == 0)
        return -1;
    char text[256];
    if (tdb_get(t, col, text, sizeof text) != 0)
        return -1;
    // The last argument 0 asks for TEXT to NAME; store_attr passes 1 for the way back.
    const char* v = is_key_column(selector) ? tdb_translate(t, col, text, 0) : text;
    tdb_copy(buf, size, v);
    return 0;
}

// Accounts the places of the current row and empties its segment columns.
int free_segment_place(TableDesc* t) {
    char seg[32];
    // An empty segment means the row holds no place. This also keeps one update from counting
    // twice: after the first call has emptied the column, later calls for the same row stop here.
    if (tdb_get(t, "TAGSEGMENT", seg, sizeof seg) != 0 || seg[0] == 0)
        return 0;
    char domain[16], type[16], dimen[32];
    tdb_get(t, "TAGDOMAIN", domain, sizeof domain);
    tdb_get(t, "TAGTYPE", type, sizeof type);
    tdb_get(t, "TAGDIMEN", dimen, sizeof dimen);
    tagdb_add_deleted_count(domain, type, strtol(seg, nullptr, 10), tagdb_element_count(dimen));
    tdb_put(t, "TAGSEGMENT", "");
    tdb_put(t, "TAGOFFSET", "");
    return 0;
}

// Stores one attribute into the current row of t and writes the row.
int store_attr(TableDesc* t, uint32_t selector, const char* text) {
    const char* col = attr_column(selector);
    if (!col || !tdb_on_row(t))
        return -1;
    // This has to come before tdb_put, because the place is counted under the domain, type and
    // dimension the row still holds. With the new value already in the buffer, the count would go
    // to the wrong segment row.
    if (moves_segment(selector))
        free_segment_place(t);
    const char* v = is_key_column(selector) ? tdb_translate(t, col, text, 1) : text;
    if (tdb_put(t, col, v) != 0)
        return -1;
    return tdb_write(t);
}

// The padded seek key of a name part in the object table.
int name_key(TableDesc* t, const char* name, char* key) {
    int width = tdb_width(t, "TAGNAME");
    // The callers' key buffers have 256 bytes, so a wider column is refused instead of overrunning
    // them.
    if (width <= 0 || width > 254)
        return -1;
    int pos = 0;
    // Padding to the full column width turns the prefix match of tdb_seek into a match of the
    // whole name: "PUMP" plus blanks does not find "PUMP2".
    tdb_key_part(key, &pos, name, width, 0);
    return width;
}

bool flags_hold(TableDesc* t, char letter) {
    char flags[16];
    if (tdb_get(t, "TAGFLAGS", flags, sizeof flags) != 0)
        return false;
    return strchr(flags, letter) != nullptr;
}

// The row name reduced to domain and name (mask 3), into out (33 bytes).
void reduce_name(const char* name, char* out) {
    // A name that cannot be parsed leaves out empty, and tagdb_is_member_of tests for that.
    out[0] = 0;
    TagNameRec rec;
    rec.magic = TAGNAME_MAGIC;
    tagname_clear(&rec);
    if (tagname_parse(&rec, name) != 0)
        return;
    // The buffer is zeroed and the format call gets one byte less than its size, so the last byte
    // stays a terminator.
    memset(out, 0, TAGDB_NAME_SIZE);
    tagname_format(&rec, TAGNAME_PART_DOMAIN | TAGNAME_PART_NAME, out, TAGDB_NAME_SIZE - 1);
}

// 1 when the current row belongs to structure s (name part): its name
// reduced to domain and name equals s and its flags hold "M".
bool row_belongs(TableDesc* t, const char* row_name, const char* s) {
    char reduced[TAGDB_NAME_SIZE];
    reduce_name(row_name, reduced);
    return strcmp(reduced, s) == 0 && flags_hold(t, 'M');
}

} // namespace

int tagdb_find_tag(TableDesc* table, const char* name) {
    TableDesc* t = tdb_object(table);
    if (!t || !t->open || !name)
        return -1;
    char nm[TAGDB_NAME_SIZE], dims[TAGDB_DIMS_SIZE];
    // Only the name part is sought; dimensions given with the name are split off and play no part
    // in the search.
    tagdb_split_tag_name(name, nm, dims);
    if (nm[0] == 0) {
        t->ecm = ECM_NOTFND;
        return 0;
    }
    char key[256];
    int len = name_key(t, nm, key);
    if (len < 0) {
        t->ecm = ECM_READF;
        return -1;
    }
    // A table that cannot be locked is a failure, not a missing tag.
    if (cdb_lock(t) != 0)
        return -1;
    int r = tdb_seek(t, key, len, 1);
    // The lock covers only the seek, but the row found stays current. Callers such as
    // tagdb_read_tag and tagdb_set_tag_attr go on to work on that row without seeking again.
    cdb_unlock(t);
    if (r == 0) {
        t->ecm = 0;
        return 1;
    }
    if (r < 0)
        return -1;
    t->ecm = ECM_NOTFND;
    return 0;
}

int tagdb_row_to_record(TableDesc* table, TagRecord* rec) {
    TableDesc* t = tdb_object(table);
    if (!t || !rec)
        return -1;
    static const uint32_t kSel[] = {TAG_ATTR_NAME,    TAG_ATTR_DOMAIN,  TAG_ATTR_TYPE,
                                    TAG_ATTR_DESCR,   TAG_ATTR_DEFAULT, TAG_ATTR_TASK,
                                    TAG_ATTR_DIMEN,   TAG_ATTR_MSGLEN,  TAG_ATTR_PERWHEN,
                                    TAG_ATTR_CHGBITS, TAG_ATTR_FLAGS};
    // The first attribute that cannot be read ends the loop with -1, and rec then holds just the
    // attributes copied before it.
    for (uint32_t sel : kSel) {
        char buf[128];
        if (row_attr(t, sel, buf, sizeof buf) != 0)
            return -1;
        tagdb_set_record_attr(rec, sel, buf);
    }
    return 0;
}

int tagdb_read_tag(TableDesc* table, const char* name, TagRecord* rec) {
    TableDesc* t = tdb_object(table);
    // A missing tag and a failure both give -1 here; the ecm of the table tells them apart,
    // ECM_NOTFND standing for the missing tag.
    if (tagdb_find_tag(t, name) != 1)
        return -1;
    if (tagdb_row_to_record(t, rec) != 0) {
        t->ecm = ECM_READF;
        return -1;
    }
    return 0;
}

int tagdb_get_row_attr(uint32_t selector, char* buf, size_t size) {
    if (!buf)
        return -1;
    // size counts characters without the terminator, so buf needs size + 1 bytes. With size 8, up
    // to 8 characters and the closing zero are written.
    return row_attr(tdb_object(nullptr), selector, buf, size + 1);
}

int tagdb_set_row_attr(uint32_t selector, const char* text) {
    TableDesc* t = tdb_object(nullptr);
    // The current row is written directly, without the cdb_begin_write and cdb_end_write pair that
    // tagdb_set_tag_attr puts around the same step.
    return store_attr(t, selector, text);
}

int tagdb_get_tag_attr(TableDesc* table, uint32_t selector, const char* name, char* buf,
                       size_t size) {
    TableDesc* t = tdb_object(table);
    if (!t || !name || !*name || !buf)
        return -1;
    // The lock is held from the search to the read, so both see the same row. tagdb_find_tag takes
    // and releases its own lock inside this one, so locks on a table have to nest.
    if (cdb_lock(t) != 0)
        return -1;
    int rc = -1;
    if (tagdb_find_tag(t, name) == 1) {
        rc = row_attr(t, selector, buf, size + 1);
        if (rc != 0)
            t->ecm = ECM_READF;
    }
    cdb_unlock(t);
    return rc;
}

int tagdb_set_tag_attr(TableDesc* table, uint32_t selector, const char* name, const char* text) {
    TableDesc* t = tdb_object(table);
    if (!t || !name || !*name)
        return -1;
    // From here on each path must leave through cdb_end_write or cdb_cancel_write, or the write
    // stays open.
    if (cdb_begin_write(t) != 0)
        return -1;
    if (tagdb_find_tag(t, name) != 1 || store_attr(t, selector, text) != 0) {
        cdb_cancel_write(t);
        return -1;
    }
    return cdb_end_write(t);
}

int tagdb_add_tag(TableDesc* table, const char* name, const char* type, const char* descr,
                  const char* def, const char* domain, const char* dimen, const char* msglen,
                  const char* chgbits, const char* perwhen, const char* flags, const char* task) {
    TableDesc* t = tdb_object(table);
    if (!t || !t->open)
        return -1;
    // Both values arrive as NAME and are stored as TEXT. A null is passed on as an empty string.
    const char* pw = tdb_translate(t, "TAGPERWHEN", perwhen ? perwhen : "", 1);
    const char* cb = tdb_translate(t, "TAGCHGBITS", chgbits ? chgbits : "", 1);
    if (!name || !*name || !type || !*type)
        return -1;
    char nm[TAGDB_NAME_SIZE], dims[TAGDB_DIMS_SIZE];
    tagdb_split_tag_name(name, nm, dims);
    if (!nm[0])
        return -1;
    if (cdb_begin_write(t) != 0)
        return -1;
    // An existing tag of this name is overwritten in place, which keeps names unique. A new row is
    // started only for the result 0; a negative result is a failure and must not lead to a second
    // row.
    int found = tagdb_find_tag(t, nm);
    if (found < 0) {
        cdb_cancel_write(t);
        return -1;
    }
    // Stays 0 when an existing row is overwritten, so tdb_commit_row writes that row instead of
    // appending one.
    int append = 0;
    if (found == 0 && tdb_new_row(t, "TAGNAME", &append) != 0) {
        cdb_cancel_write(t);
        return -1;
    }
    // The list names the segment, offset and size columns with empty values, so an overwritten row
    // does not keep the place of its former definition.
    struct {
        const char* col;
        const char* value;
    } const cols[] = {
        {"TAGNAME", nm},     {"TASKNAME", task},    {"TAGTYPE", type},   {"TAGDESCR", descr},
        {"TAGDEFAULT", def}, {"TAGSEGMENT", ""},    {"TAGOFFSET", ""},   {"TAGSIZE", ""},
        {"TAGFLAGS", flags}, {"TAGDOMAIN", domain}, {"TAGDIMEN", dimen}, {"TAGMSGLEN", msglen},
        {"TAGPERWHEN", pw},  {"TAGCHGBITS", cb},
    };
    for (const auto& c : cols) {
        // A null argument blanks its column; it does not keep the old value of an existing row.
        if (tdb_put(t, c.col, c.value ? c.value : "") != 0) {
            cdb_cancel_write(t);
            return -1;
        }
    }
    if (tdb_commit_row(t, append) != 0) {
        cdb_cancel_write(t);
        return -1;
    }
    return cdb_end_write(t);
}

int tagdb_update_tag(TableDesc* table, const char* old_name, const TagRecord* rec, uint32_t mask) {
    TableDesc* t = tdb_object(table);
    if (!t || !rec || !old_name)
        return -1;
    if (cdb_begin_write(t) != 0)
        return -1;
    if (tagdb_find_tag(t, old_name) != 1) {
        cdb_cancel_write(t);
        return -1;
    }
    // The name, type, dimension and domain come first. Whichever of them is stored first releases
    // the segment place while the other columns are still old; the later ones find TAGSEGMENT
    // empty and count nothing. The task name has no entry and is not changed here.
    static const struct {
        uint32_t bit;
        uint32_t selector;
    } kOrder[] = {
        {TAG_CHG_NAME, TAG_ATTR_NAME},       {TAG_CHG_TYPE, TAG_ATTR_TYPE},
        {TAG_CHG_DIMEN, TAG_ATTR_DIMEN},     {TAG_CHG_DOMAIN, TAG_ATTR_DOMAIN},
        {TAG_CHG_DESCR, TAG_ATTR_DESCR},     {TAG_CHG_DEFAULT, TAG_ATTR_DEFAULT},
        {TAG_CHG_MSGLEN, TAG_ATTR_MSGLEN},   {TAG_CHG_PERWHEN, TAG_ATTR_PERWHEN},
        {TAG_CHG_CHGBITS, TAG_ATTR_CHGBITS}, {TAG_CHG_FLAGS, TAG_ATTR_FLAGS},
    };
    for (const auto& o : kOrder) {
        if (!(mask & o.bit))
            continue;
        char value[128];
        tagdb_get_record_attr(rec, o.selector, value, sizeof value);
        // The tag is sought once, before the loop, so each pass relies on the row still being
        // current after the write of the pass before, even when that write changed the name and
        // with it the index key.
        if (store_attr(t, o.selector, value) != 0) {
            cdb_cancel_write(t);
            return -1;
        }
    }
    return cdb_end_write(t) == 0 ? 0 : -1;
}

int tagdb_delete_tag(TableDesc* table, const char* name) {
    TableDesc* t = tdb_object(table);
    if (!t || !name || !*name)
        return -1;
    if (cdb_begin_write(t) != 0)
        return -1;
    // Only this one row gets the delete mark. Members of a structure stay, unlike in
    // tagdb_delete_tag_record, and segment places are not counted here.
    if (tagdb_find_tag(t, name) != 1 || tdb_mark_deleted(t, "TAGNAME") != 0) {
        cdb_cancel_write(t);
        return -1;
    }
    return cdb_end_write(t);
}

int tagdb_delete_tag_record(TableDesc* table) {
    TableDesc* t = tdb_object(table);
    if (!t || !t->open)
        return -1;
    if (cdb_begin_write(t) != 0)
        return -1;
    // The name and flags are copied out first because the member walk below moves the table to
    // other rows.
    TagRecord rec;
    memset(&rec, 0, sizeof rec);
    if (tagdb_row_to_record(t, &rec) != 0) {
        cdb_cancel_write(t);
        return -1;
    }
    DbfData* d = tdb_kit(t);
    int32_t recno = dbf_recno(d);
    if (strchr(rec.flags, 'S')) {
        TagRecord m;
        // Deleting inside the walk works because tagdb_next_member has already marked the
        // following row by record number when it returns. Renaming the current row to "@" moves it
        // in the index, but the walk goes on from the mark and not from that row.
        for (int r = tagdb_first_member(rec.name, &m); r == 0; r = tagdb_next_member(rec.name, &m))
            tdb_mark_deleted(t, "TAGNAME");
    }
    // The walk has left the table on some other row and used up the mark, so the row to delete is
    // made current again by its record number.
    if (dbf_go(d, recno) == 0) {
        // The successor must be marked before the deletion, since a step taken afterwards would
        // start from the index position of "@". The table then ends on the next live row with its
        // key loaded; at the end of the table no key is loaded.
        if (tagdb_mark_next(t) == 0) {
            tdb_mark_deleted(t, "TAGNAME");
            if (tagdb_goto_marked(t) == 0)
                cdb_load_key(t);
        }
    }
    cdb_end_write(t);
    return 0;
}

int tagdb_record_to_fields(TableDesc* t, const TagRecord* rec) {
    if (!t || !rec)
        return -1;
    static const struct {
        const char* col;
        uint32_t selector;
    } kMap[] = {
        {"TAGNAME", TAG_ATTR_NAME},       {"TAGTYPE", TAG_ATTR_TYPE},
        {"TAGDIMEN", TAG_ATTR_DIMEN},     {"TAGDOMAIN", TAG_ATTR_DOMAIN},
        {"TAGDESCR", TAG_ATTR_DESCR},     {"TAGDEFAULT", TAG_ATTR_DEFAULT},
        {"TAGMSGLEN", TAG_ATTR_MSGLEN},   {"TAGPERWHEN", TAG_ATTR_PERWHEN},
        {"TAGCHGBITS", TAG_ATTR_CHGBITS}, {"TAGFLAGS", TAG_ATTR_FLAGS},
    };
    for (const auto& m : kMap) {
        FieldDesc* f = cdb_find_field(t, m.col);
        // A column without a value buffer is passed over and is no error, so a description may
        // bind just some of the columns.
        if (!f || !f->value || f->width <= 0)
            continue;
        char value[128];
        tagdb_get_record_attr(rec, m.selector, value, sizeof value);
        // Each value buffer must have width + 1 bytes; longer text is cut to the width. No row is
        // read or written here.
        tdb_copy(f->value, (size_t)f->width + 1, value);
    }
    // The key and domain descriptions have value buffers of their own and are filled as well, so
    // that they agree with the record.
    if (t->keys && t->keys->value && t->keys->width > 0)
        tdb_copy(t->keys->value, (size_t)t->keys->width + 1, rec->name);
    if (t->domain && t->domain->value && t->domain->width > 0)
        tdb_copy(t->domain->value, (size_t)t->domain->width + 1, rec->domain);
    return 0;
}

int tagdb_key_exists(TableDesc* t, const char* key) {
    if (!t || !t->open || !key || !*key)
        return 0;
    DbfData* d = tdb_kit(t);
    // The key length comes from the selected tag, so this works for whichever table is passed and
    // not just for the object table. The key is padded to that length to match whole keys.
    DbfTag* tag = dbf_tag_selected(d);
    int len = tag ? dbf_tag_key_len(tag) : 0;
    if (len <= 0 || len > 254)
        return 0;
    char buf[256];
    int pos = 0;
    tdb_key_part(buf, &pos, key, len, 0);
    if (cdb_lock(t) != 0)
        return -1;
    int r = tdb_seek(t, buf, len, 1);
    cdb_unlock(t);
    if (r == 0)
        return 1;
    // A kit error also returns 0 but keeps its own code in ecm, so a caller who must tell it from
    // a missing key has to look there. Only a failed lock returns -1.
    t->ecm = r < 0 ? t->ecm : ECM_NOTFND;
    return 0;
}

int tagdb_is_member_tag(TableDesc* table, const char* name) {
    TableDesc* t = tdb_object(table);
    // A failed search counts as no. The call moves the current row to the tag, so a caller in the
    // middle of a walk loses its position.
    return tagdb_find_tag(t, name) == 1 && flags_hold(t, 'M') ? 1 : 0;
}

int tagdb_is_structure_tag(TableDesc* table, const char* name) {
    TableDesc* t = tdb_object(table);
    return tagdb_find_tag(t, name) == 1 && flags_hold(t, 'S') ? 1 : 0;
}

int tagdb_row_is_member(void) {
    return flags_hold(tdb_object(nullptr), 'M') ? 1 : 0;
}

int tagdb_row_is_structure(void) {
    return flags_hold(tdb_object(nullptr), 'S') ? 1 : 0;
}

int tagdb_is_member_of(TableDesc* table, const char* member, const char* structure) {
    if (!member || !structure)
        return 0;
    char reduced[TAGDB_NAME_SIZE];
    reduce_name(member, reduced);
    // The name test needs no table access and so comes before the two searches. structure has to
    // be given in the reduced form, in the same case, since the texts are compared exactly. When
    // all tests pass, the structure's row is current.
    if (!reduced[0] || strcmp(reduced, structure) != 0)
        return 0;
    return tagdb_is_member_tag(table, member) && tagdb_is_structure_tag(table, structure) ? 1 : 0;
}

int tagdb_mark_next(TableDesc* t) {
    DbfData* d = tdb_kit(t);
    if (!d)
        return -1;
    int32_t cur = dbf_recno(d);
    t->open->mark = 1;
    // The successor can only be found by moving there, so the table steps forward, notes the
    // record number and goes back. mark_recno holds a positive record number, 0 for the end of the
    // table or -1 for an error.
    int s = tdb_step(t);
    if (s == 0)
        t->open->mark_recno = dbf_recno(d);
    else if (s == 3)
        t->open->mark_recno = 0;
    else
        t->open->mark_recno = -1;
    // Outside this range there was no row to return to. Going back also resets the status, which
    // the step may have left at the end of the table.
    if (cur >= 1 && cur <= dbf_reccount(d)) {
        dbf_go(d, cur);
        t->open->status = 0;
    }
    return t->open->mark_recno < 0 ? -1 : 0;
}

int tagdb_goto_marked(TableDesc* t) {
    DbfData* d = tdb_kit(t);
    if (!d || !t->open->mark)
        return -1;
    // A mark serves once: a second call without tagdb_mark_next in between returns -1.
    t->open->mark = 0;
    int32_t n = t->open->mark_recno;
    if (n < 0)
        return -1;
    if (n == 0) {
        dbf_bottom(d);
        return -3;
    }
    // The row is reached by number, without regard to its delete mark, which is why
    // tagdb_next_member tests dbf_deleted itself.
    if (dbf_go(d, n) != 0) {
        t->ecm = ECM_READR;
        return -1;
    }
    t->open->status = 0;
    return 0;
}

int tagdb_first_member(const char* structure, TagRecord* rec) {
    TableDesc* t = tdb_object(nullptr);
    if (!t || !t->open || !structure)
        return -1;
    if (cdb_lock(t) != 0)
        return -1;
    int rc = 0;
    if (tagdb_find_tag(t, structure) != 1)
        rc = -1;
    else if (!flags_hold(t, 'S'))
        rc = -3;
    else if (tagdb_mark_next(t) != 0)
        rc = -1;
    cdb_unlock(t);
    if (rc != 0)
        return rc;
    return tagdb_next_member(structure, rec);
}

int tagdb_next_member(const char* structure, TagRecord* rec) {
    TableDesc* t = tdb_object(nullptr);
    if (!t || !t->open || !structure)
        return -1;
    char s[TAGDB_NAME_SIZE], dims[TAGDB_DIMS_SIZE];
    tagdb_split_tag_name(structure, s, dims);
    size_t slen = strlen(s);
    if (cdb_lock(t) != 0)
        return -1;
    int rc = tagdb_goto_marked(t);
    while (rc == 0) {
        char name[TAGDB_NAME_SIZE];
        if (tdb_get(t, "TAGNAME", name, sizeof name) != 0) {
            rc = -1;
            break;
        }
        // Names with the same beginning stand together in the index, so the first row without it
        // ends the walk. A marked row that has been deleted in the meantime ends it too.
        if (dbf_deleted(tdb_kit(t)) || strncmp(name, s, slen) != 0) {
            rc = -3;
            break;
        }
        // The shared beginning is not enough: for the structure "PUMP" a row "PUMP2" passes the
        // test above, but its reduced name differs, so it is stepped over and the walk goes on.
        if (row_belongs(t, name, s)) {
            if (rec && tagdb_row_to_record(t, rec) != 0)
                rc = -1;
            else if (tagdb_mark_next(t) != 0)
                rc = -1;
            break;
        }
        int st = tdb_step(t);
        rc = st == 0 ? 0 : st == 3 ? -3 : -1;
    }
    cdb_unlock(t);
    return rc;
}

int tagdb_add_deleted_count(const char* domain, const char* type, long segment, long count) {
    TableDesc* t = tdb_type(nullptr);
    if (!t || !t->open)
        return -1;
    if (cdb_begin_write(t) != 0)
        return -1;
    // The rows are scanned from the top and the first one that matches domain, type and segment
    // number takes the count. Domain and type ignore case and trailing blanks.
    for (int s = tdb_top(t); s == 0; s = tdb_step(t)) {
        char dom[32], typ[32], seg[32], del[32];
        if (tdb_get(t, "SEGDOMAIN", dom, sizeof dom) || tdb_get(t, "SEGTYPE", typ, sizeof typ) ||
            tdb_get(t, "SEGSEGMENT", seg, sizeof seg))
            break;
        if (tdb_cmp_nocase(dom, domain) || tdb_cmp_nocase(typ, type) ||
            strtol(seg, nullptr, 10) != segment)
            continue;
        tdb_get(t, "SEGDELCNT", del, sizeof del);
        // A blank count reads as 0. With "5" in the column and a count of 3, "8" is written back.
        unsigned long sum = strtoul(del, nullptr, 10) + (unsigned long)count;
        char text[32];
        fmt_snprintf(text, sizeof text, "%u", (unsigned)sum);
        if (tdb_put(t, "SEGDELCNT", text) != 0 || tdb_write(t) != 0)
            break;
        return cdb_end_write(t);
    }
    // Reached when no row matches or a read or write fails; both give -1.
    cdb_cancel_write(t);
    return -1;
}

int tagdb_note_deleted_tag(void) {
    TableDesc* t = tdb_object(nullptr);
    char seg[32];
    // A row without a segment holds no place, so there is nothing to count and the result is 0.
    if (!t || tdb_get(t, "TAGSEGMENT", seg, sizeof seg) != 0 || seg[0] == 0)
        return 0;
    char domain[16], type[16], dimen[32];
    tdb_get(t, "TAGDOMAIN", domain, sizeof domain);
    tdb_get(t, "TAGTYPE", type, sizeof type);
    tdb_get(t, "TAGDIMEN", dimen, sizeof dimen);
    // The same count as in free_segment_place, but the segment columns keep their values, so a
    // second call on the same row would count its places again.
    return tagdb_add_deleted_count(domain, type, strtol(seg, nullptr, 10),
                                   tagdb_element_count(dimen));
}
