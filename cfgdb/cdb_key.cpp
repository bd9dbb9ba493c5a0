// cdb_key: keys, seeks and navigation over an open table.
#include "cfgdb/cdb_key.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "base/fmt.h"
#include "base/key.h"
#include "base/mem.h"
#include "base/tagname.h"
#include "cfgdb/ac_desc.h"
#include "cfgdb/cdb.h"
#include "cfgdb/cdb_err.h"
#include "cfgdb/cdb_int.h"
#include "cfgdb/tagdb.h"
#include "platform/dbf/dbf.h"

namespace {


// Null stands for "not open" here; the functions below test it before they touch the open state.
DbfData* kit(const TableDesc* t) {
    return t && t->open ? t->open->kit_data : nullptr;
}

// Copies text into a buffer of room bytes, cut to width.
void copy_cut(char* out, const char* text, int width, int room) {
    // Two limits apply: width is the field's length, room the buffer's size, and one byte of room
    // is kept for the terminator. A null text gives an empty string. room must be at least 1.
    int n = 0;
    for (; text && text[n] && n < width && n < room - 1; ++n)
        out[n] = text[n];
    out[n] = '\0';
}

// The column's text without trailing blanks, cut to width, in a static
// buffer (valid until the next call).  Null when the column is not bound.
const char* column(DbfData* d, int32_t col, int width) {
    static char buf[260];
    if (cdb_column_copy(d, col, buf, width, sizeof buf) != 0)
        return nullptr;
    return buf;
}

// The number stored in the record, as opposed to seq->current, which is the number being looked
// for. Base 10 is given so that leading zeros are not taken as octal: "0012" gives 12. An unbound
// column gives 0.
int32_t record_seq(TableDesc* t) {
    const char* s = column(kit(t), t->seq->kit_field, t->seq->width);
    return s ? (int32_t)std::strtol(s, nullptr, 10) : 0;
}

// A filter key that is not part of the primary index has no influence on where a seek lands, so
// cdb_seek must compare it in the record itself.
bool has_outside_filter(const TableDesc* t) {
    for (KeyFieldDesc* k = t->keys; k; k = k->next)
        if ((k->flags & KF_FILTER) && !(k->flags & KF_PRIMARY))
            return true;
    return false;
}

// Exact, case-sensitive comparison; with duplicate texts the first entry in the list wins.
const KeyValue* by_text(const KeyValue* k, const char* text) {
    for (; k; k = k->next)
        if (std::strcmp(k->text, text) == 0)
            return k;
    return nullptr;
}

// An empty p is a prefix of every text.
bool prefix(const char* p, const char* s) {
    return std::strncmp(p, s, std::strlen(p)) == 0;
}

} // namespace

// ---- Key building ----------------------------------------------------------

int cdb_build_key(TableDesc* t, int honour) {
    // Each part is padded to its full width so that it lines up with the index entries. With a
    // domain "AB" of width 4, a key "X" of width 3 and sequence 5 of width 3, the result is "AB  X
    // 005", length 10. A stop on the key leaves "AB  ", length 4, which finds any record of that
    // domain.
    char* out = t->open->key_buffer;
    int len = 0;
    bool stopped = false;
    if (DomainFieldDesc* dm = t->domain) {
        if (dm->flags & DF_PRIMARY) {
            // A stopped domain leaves the key empty, and cdb_seek then goes to the top or bottom
            // of the file.
            if (honour && dm->stop)
                stopped = true;
            else
                len = (int)(cdb_pad_copy_end(out, dm->value, dm->width) - out);
        }
    }
    for (KeyFieldDesc* k = t->keys; k && !stopped; k = k->next) {
        // This test comes before the stop test, so a stop on a key outside the primary index does
        // not shorten the seek key.
        if (!(k->flags & KF_PRIMARY))
            continue;
        if (honour && k->stop) {
            stopped = true;
            break;
        }
        len = (int)(cdb_pad_copy_end(out + len, k->value, k->width) - out);
    }
    // A current number of 0 means "any sequence": the part is left out and the key stays a prefix.
    if (!stopped && t->seq && t->seq->current > 0) {
        cdb_num_text(out + len, t->seq->current, t->seq->width);
        len += t->seq->width;
    }
    out[len] = '\0';
    return len;
}

// Compares the current record with the values in memory: 1 for a match, 0 for none, -1 on failure.
// The sequence number is not compared; cdb_seek does that itself. With honour set, the first stop
// met ends the comparison as a match, so the parts after it are free.
int cdb_key_matches(TableDesc* t, int honour) {
    DbfData* d = kit(t);
    if (!d)
        return -1;
    if (DomainFieldDesc* dm = t->domain) {
        if (dm->flags & DF_PRIMARY) {
            if (honour && dm->stop)
                return 1;
            const char* c = column(d, dm->kit_field, dm->width);
            if (!c) {
                t->ecm = ECM_READF;
                return -1;
            }
            if (std::strcmp(c, dm->value ? dm->value : "") != 0)
                return 0;
        }
    }
    for (KeyFieldDesc* k = t->keys; k; k = k->next) {
        if (!(k->flags & KF_FILTER))
            continue;
        if (honour && k->stop)
            return 1;
        // An empty filter value accepts any text in the column.
        if (!k->value[0])
            continue;
        const char* c = column(d, k->kit_field, k->width);
        if (!c) {
            t->ecm = ECM_READF;
            return -1;
        }
        if (std::strcmp(c, k->value) != 0)
            return 0;
    }
    return 1;
}

// The reverse of cdb_build_key: the record's domain, keys and sequence replace the values in
// memory, and the key buffer gets the full primary key, whatever stops are set. Keys outside the
// primary index are loaded too but add nothing to the buffer. On ECM_READF the values copied
// before the missing column have already changed.
int cdb_load_key(TableDesc* t) {
    DbfData* d = kit(t);
    if (!d)
        return -1;
    char* out = t->open->key_buffer;
    int len = 0;
    if (DomainFieldDesc* dm = t->domain) {
        if (cdb_column_copy(d, dm->kit_field, dm->value, dm->width, dm->width + 1) != 0) {
            t->ecm = ECM_READF;
            return -1;
        }
        if (dm->flags & DF_PRIMARY)
            len = (int)(cdb_pad_copy_end(out, dm->value, dm->width) - out);
    }
    for (KeyFieldDesc* k = t->keys; k; k = k->next) {
        if (cdb_column_copy(d, k->kit_field, k->value, k->width, cdb_key_room(k)) != 0) {
            t->ecm = ECM_READF;
            return -1;
        }
        if (k->flags & KF_PRIMARY)
            len = (int)(cdb_pad_copy_end(out + len, k->value, k->width) - out);
    }
    if (SeqFieldDesc* sq = t->seq) {
        const char* c = column(d, sq->kit_field, sq->width);
        if (!c) {
            t->ecm = ECM_READF;
            return -1;
        }
        sq->current = (int32_t)std::strtol(c, nullptr, 10);
        cdb_num_text(out + len, sq->current, sq->width);
        len += sq->width;
    }
    out[len] = '\0';
    return 0;
}

// Moves off deleted records in the given direction and returns how many steps succeeded. The
// status tells the outcome: 0 on a live record, else the kit's result. Two deleted records
// followed by a live one give 2 and status 0; two at the end of the file give 1 and a non-zero
// status.
int cdb_skip_deleted(TableOpenState* os, int direction) {
    int n = 0;
    os->status = 0;
    while (dbf_deleted(os->kit_data)) {
        int r = dbf_skip(os->kit_data, direction < 0 ? -1 : 1);
        os->status = r;
        if (r != 0)
            break;
        ++n;
    }
    return n;
}

// A null or closed table counts as at the end, so loops over it finish at once.
int cdb_at_end(const TableDesc* t) {
    return !t || !t->open || t->open->status != 0 ? 1 : 0;
}

// ---- Seeks and moves -------------------------------------------------------

int cdb_seek(TableDesc* t, int direction) {
    // Finds the first (direction 0 or more) or last (negative) live record for the current values
    // and stops. It only positions: neither the key values nor the fields are loaded. Returns 0,
    // ECM_NOTFND, or -1 on failure.
    DbfData* d = kit(t);
    if (!d)
        return -1;
    TableOpenState* os = t->open;
    bool back = direction < 0;
    int len = cdb_build_key(t, 1);
    char* key = os->key_buffer;
    // To find the last record of a group, the seek aims just behind it. A key ending in "005"
    // becomes "006"; the seek lands on the first record at or after that, and one step back
    // reaches the last "005".
    if (back && len > 0)
        key[len - 1] = (char)((unsigned char)key[len - 1] + 1);
    int r = len > 0 ? dbf_seek_n(d, key, len) : (back ? dbf_bottom(d) : dbf_top(d));
    // The byte is put back so that the key buffer holds the true key again.
    if (back && len > 0)
        key[len - 1] = (char)((unsigned char)key[len - 1] - 1);
    // Landing after the key or at the end of the file are normal outcomes, sorted out below; other
    // results are passed on as the EcmCode.
    if (r != DBF_OK && r != DBF_R_AFTER && r != DBF_R_EOF) {
        t->ecm = r;
        return -1;
    }
    bool found = true;
    // A forward seek without an exact hit is a miss, but the position still moves past deleted
    // records.
    if (!back && r != DBF_OK) {
        cdb_skip_deleted(os, 1);
        found = false;
    } else if (back) {
        // After dbf_bottom with an empty key the record may already be the right one. Otherwise
        // the position is behind the group, and one step back must give a match.
        int m = r == DBF_OK ? cdb_key_matches(t, 1) : 0;
        if (m < 0)
            return -1;
        if (r != DBF_OK || m == 0) {
            int s = dbf_skip(d, -1);
            // Nothing lies before the position, so the group is empty; this is a miss and not an
            // error.
            if (s == DBF_R_EOF || s == DBF_R_BOF) {
                found = false;
            } else if (s != 0) {
                t->ecm = s;
                return -1;
            } else if ((m = cdb_key_matches(t, 1)) < 0) {
                return -1;
            } else if (m == 0) {
                found = false;
            }
        }
    }
    if (found) {
        int passed = cdb_skip_deleted(os, back ? -1 : 1);
        found = os->status == 0;
        // Passing deleted records may have led into another group, and a filter outside the
        // primary index has not been tested yet. In both cases the record reached is compared
        // again, including its sequence when a certain number was asked for.
        if (found && (passed > 0 || has_outside_filter(t))) {
            bool seq_ok = !t->seq || t->seq->current <= 0 || t->seq->current == record_seq(t);
            int m = seq_ok ? cdb_key_matches(t, 1) : 0;
            if (m < 0)
                return -1;
            found = m == 1;
        }
    }
    if (found) {
        t->ecm = 0;
        return 0;
    }
    // The status reports only the end of the file. After a miss in the middle it is 0, so
    // cdb_at_end does not tell whether the seek succeeded; the result does.
    os->status = dbf_eof(d) ? 1 : 0;
    t->ecm = ECM_NOTFND;
    return ECM_NOTFND;
}

// Stops on the domain and the first key, with sequence 0, leave an empty seek key when the first
// of these parts in the primary index is one of the two. The stops stay set afterwards, so
// cdb_next goes on across groups until cdb_clear_key_stops is called.
int cdb_first(TableDesc* t) {
    if (!t)
        return -1;
    if (t->domain)
        t->domain->stop = 1;
    if (t->keys)
        t->keys->stop = 1;
    if (t->seq)
        t->seq->current = 0;
    return cdb_seek(t, 1);
}

// The sequence number is left alone: after cdb_first it is still 0.
int cdb_clear_key_stops(TableDesc* t) {
    if (!t)
        return -1;
    if (t->domain)
        t->domain->stop = 0;
    for (KeyFieldDesc* k = t->keys; k; k = k->next)
        k->stop = 0;
    return 0;
}

// The parts before this field still restrict seeks and moves; this one and those after it become
// free. Stops set earlier remain.
int cdb_set_key_stop(TableDesc* t, const char* column_name) {
    KeyFieldDesc* k = t && column_name ? cdb_find_key_field(t, column_name) : nullptr;
    if (!k)
        return -1;
    k->stop = 1;
    return 0;
}

// Moves one live record on within the group. It returns ECM_NOTFND at the end of the file or when
// the group is left; in the second case the position is already on the foreign record while the
// key values are still those of the group.
int cdb_skip(TableDesc* t, int direction) {
    DbfData* d = kit(t);
    if (!d)
        return -1;
    TableOpenState* os = t->open;
    int dir = direction < 0 ? -1 : 1;
    int r = dbf_skip(d, dir);
    if (r != 0) {
        os->status = r;
        return r < 0 ? -1 : ECM_NOTFND;
    }
    os->status = 0;
    cdb_skip_deleted(os, dir);
    if (os->status != 0) {
        os->key_buffer[0] = '\0';
        return ECM_NOTFND;
    }
    // The comparison must come before cdb_load_key: once the record's own values are loaded, they
    // would match every time.
    int m = cdb_key_matches(t, 1);
    if (m < 0)
        return -1;
    if (m == 0)
        return ECM_NOTFND;
    return cdb_load_key(t) == 0 ? 0 : -1;
}

// When there is no next record the field buffers keep the previous record's texts, because nothing
// is read.
int cdb_next(TableDesc* t) {
    int r = cdb_skip(t, 1);
    return r == 0 ? cdb_read_record(t) : r;
}

int cdb_prev(TableDesc* t) {
    int r = cdb_skip(t, -1);
    return r == 0 ? cdb_read_record(t) : r;
}

// Unlike cdb_next this crosses group borders, reports the end as -1 with the kit's result as
// EcmCode, and loads only the key values, not the fields.
int cdb_next_any(TableDesc* t) {
    DbfData* d = kit(t);
    if (!d)
        return -1;
    TableOpenState* os = t->open;
    int r = dbf_skip(d, 1);
    if (r != 0) {
        os->status = r;
        t->ecm = r;
        return -1;
    }
    cdb_skip_deleted(os, 1);
    if (os->status != 0) {
        os->key_buffer[0] = '\0';
        t->ecm = os->status;
        return -1;
    }
    return cdb_load_key(t);
}

// 0 when search is a prefix of the column's text or of the key name that text stands for, else -1.
// If the stored text "1" has the key name "OPEN", both "OP" and "1" match.
int cdb_value_matches(const FieldDesc* f, const char* search, const char* col) {
    if (!f || !search || !col)
        return -1;
    char text[260];
    copy_cut(text, col, 256, sizeof text);
    cdb_rtrim(text);
    if (f->type == ct_key) {
        const KeyValue* k = by_text(f->keys, text);
        if (k && prefix(search, k->name))
            return 0;
    } else if (f->type == ct_tagkey && search[0] == '\'' && text[0] == '\'') {
        // The quote marks a key text in a tag field; it is taken off both sides before the second
        // key list is searched.
        const KeyValue* k = by_text(f->keys2, text + 1);
        if (k && prefix(search + 1, k->name))
            return 0;
    }
    return prefix(search, text) ? 0 : -1;
}

// The search begins with the current record itself, so a caller who wants the next hit must move
// on first. A hit loads the key values but not the fields. Running out of records gives -1 with
// EcmCode 0, which tells it apart from a missing column or a kit failure during the search.
int cdb_search(TableDesc* t, FieldDesc* f, const char* text) {
    DbfData* d = kit(t);
    if (!d)
        return -1;
    if (!f)
        f = t->fields;
    if (!f)
        return -1;
    char s[260];
    copy_cut(s, text ? text : "", 256, sizeof s);
    // Everything from the first "*" is dropped, since the comparison is by prefix anyway: "PUMP*7"
    // searches for "PUMP".
    if (char* star = std::strchr(s, '*'))
        *star = '\0';
    TableOpenState* os = t->open;
    for (;;) {
        if (os->status != 0) {
            t->ecm = 0;
            return -1;
        }
        int m = cdb_key_matches(t, 1);
        if (m < 0)
            return -1;
        if (m == 0) {
            t->ecm = 0;
            return -1;
        }
        // This must follow cdb_key_matches, which uses the same static buffer of column() and
        // would overwrite the text.
        const char* c = column(d, f->kit_field, 256);
        if (!c) {
            t->ecm = ECM_READF;
            return -1;
        }
        // An empty pattern, also one that was just "*", finds blank fields instead of matching
        // everything.
        bool hit = s[0] ? cdb_value_matches(f, s, c) == 0 : cdb_is_blank(c) == 1;
        if (hit)
            return cdb_load_key(t) == 0 ? 0 : -1;
        int r = dbf_skip(d, 1);
        if (r != 0) {
            os->status = r;
            t->ecm = 0;
            return -1;
        }
    }
}

// ---- Sequence numbers and GUID seeks ---------------------------------------

int cdb_get_seq(TableDesc* t, int32_t* out) {
    *out = 0;
    // A table without a sequence column succeeds with number 0.
    if (!t || !t->seq)
        return 0;
    const char* c = column(kit(t), t->seq->kit_field, t->seq->width);
    if (!c) {
        t->ecm = ECM_READF;
        return -1;
    }
    *out = (int32_t)std::strtol(c, nullptr, 10);
    return 0;
}

// Puts the number into the current record's column; seq->current, which steers seeks, is not
// changed.
int cdb_set_seq(TableDesc* t, int32_t number) {
    if (!t)
        return -1;
    // The width limit keeps the digits and their terminator inside the buffer below.
    if (!t->seq || t->seq->width > 64) {
        t->ecm = ECM_INVSEQ;
        return -1;
    }
    char digits[72];
    cdb_num_text(digits, number, t->seq->width);
    DbfData* d = kit(t);
    if (!d || t->seq->kit_field <= 0 || dbf_field_assign(d, t->seq->kit_field, digits) != 0) {
        t->ecm = ECM_READF;
        return -1;
    }
    t->flags |= TD_WRITTEN;
    t->ecm = 0;
    return 0;
}

// Finds the highest sequence number of the group given by the full domain and key values, stops
// ignored. Returns ECM_NOTFND when the group has no record; the EcmCode is not set for that.
int cdb_last_seq(TableDesc* t, int32_t* out) {
    *out = 0;
    DbfData* d = kit(t);
    if (!d || !t->seq)
        return -1;
    char* key = t->open->key_buffer;
    int32_t keep = t->seq->current;
    // With current at 0 cdb_build_key leaves the sequence out, which makes room for the filler;
    // the caller's number is put back right after.
    t->seq->current = 0;
    int len = cdb_build_key(t, 0);
    t->seq->current = keep;
    // 0xFF sorts after every digit, so the seek lands just behind the group. With 001, 002 and 007
    // stored, the step back reaches 007 and the result is 7.
    std::memset(key + len, 0xFF, (size_t)t->seq->width);
    len += t->seq->width;
    key[len] = '\0';
    int r = dbf_seek_n(d, key, len);
    if (r != DBF_OK && r != DBF_R_AFTER && r != DBF_R_EOF)
        return -1;
    if (r != DBF_OK && dbf_skip(d, -1) != 0)
        return ECM_NOTFND;
    // The step back may have reached the group before this one.
    int m = cdb_key_matches(t, 0);
    if (m < 0)
        return -1;
    if (m == 0)
        return ECM_NOTFND;
    *out = record_seq(t);
    return 0;
}

// Positions on the live record with this row GUID. The key values still belong to the earlier
// record; cdb_fetch loads the new ones.
int cdb_seek_guid(TableDesc* t, const char* guid) {
    DbfData* d = kit(t);
    if (!d || !guid || !guid[0] || !t->rowguid || !t->rowguid->name || !t->rowguid->name[0])
        return -1;
    t->ecm = 0;
    const char* name = t->rowguid->name;
    size_t nl = std::strlen(name);
    // The index is recognised by its key expression, which must start with the row GUID column's
    // name in any letter case.
    IndexDesc* x = t->indexes;
    while (x && !(x->expression && strncasecmp(x->expression, name, nl) == 0))
        x = x->next;
    if (!x)
        return -1;
    char tname[64];
    fmt_snprintf(tname, sizeof tname, "%s", x->name ? x->name : "");
    for (char* p = tname; *p; ++p)
        *p = (char)std::toupper((unsigned char)*p);
    DbfTag* tag = dbf_tag(d, tname);
    if (!tag)
        return -1;
    // The GUID tag is selected only for the seek. Each path from here selects the earlier tag
    // again, because later moves follow the selected tag.
    DbfTag* keep = dbf_tag_selected(d);
    dbf_tag_select(d, tag);
    char g[64];
    fmt_snprintf(g, sizeof g, "%s", guid);
    for (char* p = g; *p; ++p)
        *p = (char)std::toupper((unsigned char)*p);
    int r = dbf_seek(d, g);
    if (r == DBF_OK && !dbf_deleted(d)) {
        // The record number carries the position over: go to it with no tag selected, then bring
        // the earlier tag back.
        int32_t recno = dbf_recno(d);
        dbf_tag_select(d, nullptr);
        dbf_go(d, recno);
        dbf_tag_select(d, keep);
        t->open->status = 0;
        return 0;
    }
    dbf_tag_select(d, keep);
    if (r == DBF_OK || r == DBF_R_AFTER || r == DBF_R_EOF) {
        t->open->status = dbf_eof(d) ? 1 : 0;
        t->ecm = ECM_NOTFND;
        return ECM_NOTFND;
    }
    t->ecm = r;
    return -1;
}

// ---- Key and value accessors -----------------------------------------------

int cdb_set_field_text(TableDesc* t, const char* col, const char* text) {
    // Changes only the value in memory; cdb_write_fields or cdb_write_field brings it to the file.
    // Fails for a field without a value buffer, as after cdb_close.
    FieldDesc* f = t && col ? cdb_find_field(t, col) : nullptr;
    if (!f || !f->value)
        return -1;
    copy_cut(f->value, text ? text : "", f->width, f->width + 1);
    if (f->flags & FD_UPPER)
        for (char* p = f->value; *p; ++p)
            *p = (char)std::toupper((unsigned char)*p);
    cdb_rtrim(f->value);
    return 0;
}

int cdb_set_domain_value(TableDesc* t, const char* text) {
    if (!t || !t->domain || !t->domain->value)
        return -1;
    copy_cut(t->domain->value, text ? text : "", t->domain->width, t->domain->width + 1);
    return 0;
}

// An empty text acts in two ways: cdb_key_matches then accepts any value, but cdb_build_key still
// adds the blanks for it unless a stop comes first.
int cdb_set_key_value(TableDesc* t, const char* col, const char* text) {
    KeyFieldDesc* k = t && col ? cdb_find_key_field(t, col) : nullptr;
    if (!k)
        return -1;
    copy_cut(k->value, text ? text : "", k->width, cdb_key_room(k));
    cdb_rtrim(k->value);
    return 0;
}

// out must hold the key's width plus 1 bytes.
int cdb_get_key_value(TableDesc* t, const char* col, char* out) {
    KeyFieldDesc* k = t && col ? cdb_find_key_field(t, col) : nullptr;
    if (!k)
        return -1;
    copy_cut(out, k->value, k->width, k->width + 1);
    cdb_rtrim(out);
    return 0;
}

// Each key field has a single saved copy, so a second save replaces the first and saves cannot be
// nested. The domain and sequence go to the caller, whose domain buffer must hold the whole value
// and its terminator.
int cdb_save_keys(TableDesc* t, char* domain, int32_t* seq) {
    if (!t)
        return -1;
    for (KeyFieldDesc* k = t->keys; k; k = k->next)
        std::memcpy(k->saved, k->value, (size_t)cdb_key_room(k));
    if (seq)
        *seq = t->seq ? t->seq->current : 0;
    if (domain)
        std::strcpy(domain, t->domain && t->domain->value ? t->domain->value : "");
    return 0;
}

// Stops, key buffer and file position are not restored; a cdb_seek is needed to get back to the
// record. A null domain leaves the domain value as it is, while seq is taken over whenever the
// table has a sequence.
int cdb_restore_keys(TableDesc* t, const char* domain, int32_t seq) {
    if (!t)
        return -1;
    for (KeyFieldDesc* k = t->keys; k; k = k->next)
        std::memcpy(k->value, k->saved, (size_t)cdb_key_room(k));
    if (t->seq)
        t->seq->current = seq;
    if (domain)
        cdb_set_domain_value(t, domain);
    return 0;
}

int cdb_first_key_saved(const TableDesc* t, char* out, size_t size) {
    fmt_snprintf(out, size, "%s", t && t->keys ? t->keys->saved : "");
    return 0;
}

int cdb_table_name(const TableDesc* t, char* out, size_t size) {
    fmt_snprintf(out, size, "%s", t && t->name ? t->name : "");
    for (char* p = out; *p; ++p)
        *p = (char)std::toupper((unsigned char)*p);
    return 0;
}

int cdb_task_name(const TableDesc* t, char* out, size_t size) {
    fmt_snprintf(out, size, "%s", t && t->task && t->task->name ? t->task->name : "");
    // Only the part after the last dot goes: "line.a.b" becomes "LINE.A".
    if (char* dot = std::strrchr(out, '.'))
        *dot = '\0';
    for (char* p = out; *p; ++p)
        *p = (char)std::toupper((unsigned char)*p);
    return 0;
}

// With fallback set an unknown name is returned itself, so the result then points to the caller's
// text and not into the key list.
const char* cdb_key_text(const KeyValue* keys, const char* name, int fallback) {
    for (const KeyValue* k = keys; k && name; k = k->next)
        if (std::strcmp(k->name, name) == 0)
            return k->text;
    return fallback ? name : nullptr;
}

const char* cdb_key_name_of_text(const KeyValue* keys, const char* text, int fallback) {
    const KeyValue* k = text ? by_text(keys, text) : nullptr;
    return k ? k->name : (fallback ? text : nullptr);
}

const char* cdb_key_name(const KeyValue* keys, int32_t number) {
    for (const KeyValue* k = keys; k; k = k->next)
        if (k->value == number)
            return k->name;
    return "";
}

const char* cdb_key_text_of_number(const KeyValue* keys, int32_t number) {
    for (const KeyValue* k = keys; k; k = k->next)
        if (k->value == number)
            return k->text;
    return "";
}

// 0 is returned for an unknown name as well as for a key whose number is 0.
int32_t cdb_key_number(const KeyValue* keys, const char* name) {
    for (const KeyValue* k = keys; k && name; k = k->next)
        if (std::strcmp(k->name, name) == 0)
            return k->value;
    return 0;
}

int cdb_field_tag_or_const(const FieldDesc* f) {
    return f && ac_is_tag_or_const(f->type) ? 1 : 0;
}

// Decides by type alone; the value only has its trailing blanks removed on the way.
int cdb_field_is_tag_kind(const FieldDesc* f) {
    if (!f)
        return 0;
    if (f->value)
        cdb_rtrim(f->value);
    switch (f->type) {
    case ct_tag:
    case ct_expr:
    case ct_rtag:
    case ct_dtag:
    case ct_tagnum:
    case ct_tagchar:
    case ct_tagkey:
    case ct_ptag:
        return 1;
    default:
        return 0;
    }
}

// Four types count as tags whatever they contain. The other tag-or-constant types depend on how
// tagname_classify rates the present value, so the answer can change with the text.
int cdb_field_holds_tag(FieldDesc* f) {
    if (!f)
        return 0;
    if (f->value)
        cdb_rtrim(f->value);
    if (f->type == ct_tag || f->type == ct_rtag || f->type == ct_dtag || f->type == ct_ptag)
        return 1;
    return ac_is_tag_or_const(f->type) && f->value && tagname_classify(f->value) == 1 ? 1 : 0;
}

// Like cdb_field_holds_tag, but a second text may also decide: a field that now holds a constant
// still gives 1 when other is classified as a tag.
int cdb_field_may_hold_tag(FieldDesc* f, const char* other) {
    if (!f)
        return 0;
    if (f->type == ct_tag || f->type == ct_rtag || f->type == ct_dtag || f->type == ct_ptag)
        return 1;
    if (!ac_is_tag_or_const(f->type))
        return 0;
    return (f->value && tagname_classify(f->value) == 1) || (other && tagname_classify(other) == 1)
               ? 1
               : 0;
}


int cdb_load_derived_field(FieldDesc* f) {
    if (!f || !f->value)
        return -1;
    // Cleared first, so that neither a missing source nor a failed lookup leaves an old value
    // behind. A missing source counts as success.
    f->value[0] = '\0';
    if (!f->source || !f->source->value)
        return 0;
    char buf[260];
    buf[0] = '\0';
    if (tagdb_derived_attr(f->flags & FD_CLASS_MASK, f->source->value, buf, sizeof buf) != 0)
        return -1;
    copy_cut(f->value, buf, f->width, f->width + 1);
    return 0;
}

// Counts without the row GUID field and wraps round in both directions. With four other fields, n
// = 4 gives the first and n = -1 the last.
FieldDesc* cdb_nth_field(const TableDesc* t, int n) {
    if (!t)
        return nullptr;
    int count = 0;
    for (FieldDesc* f = t->fields; f; f = f->next)
        if (f != t->rowguid)
            ++count;
    if (count == 0)
        return nullptr;
    n %= count;
    // The remainder of a negative number is negative or zero in C++, so it is lifted into the
    // range 0 to count - 1.
    if (n < 0)
        n += count;
    for (FieldDesc* f = t->fields; f; f = f->next)
        if (f != t->rowguid && n-- == 0)
            return f;
    return nullptr;
}

// Null and "" count as blank.
int cdb_is_blank(const char* text) {
    for (; text && *text; ++text)
        if (!std::isspace((unsigned char)*text))
            return 0;
    return 1;
}

// Returns the place after the padded part, where the next part of a key goes.
char* cdb_pad_copy_end(char* dest, const char* text, int width) {
    cdb_pad_copy(dest, text, width);
    return dest + (width > 0 ? width : 0);
}

// ext comes without its dot, and name must have room for both. "items" and "items." become
// "items.cdb", "items.old" becomes "items.old.cdb", and "items.CDB" stays. Returns 1 when the name
// was changed.
int cdb_ensure_ext(char* name, const char* ext) {
    char* dot = std::strrchr(name, '.');
    if (dot && dot[1] && strcasecmp(dot + 1, ext) == 0)
        return 0;
    size_t n = std::strlen(name);
    if (n > 0 && name[n - 1] == '.')
        std::strcpy(name + n, ext);
    else {
        name[n] = '.';
        std::strcpy(name + n + 1, ext);
    }
    return 1;
}

DbfData* cdb_kit_data(const TableDesc* t) {
    return kit(t);
}

// ---- Kit expressions ---------------------------------------------------------

DbfExpr* cdb_expr_parse(TableDesc* t, const char* text) {
    // The expression is parsed against the open data file; the caller releases it with
    // cdb_free_expr.
    DbfData* d = kit(t);
    return d && text ? dbf_expr_parse(d, text) : nullptr;
}

int cdb_expr_true(DbfExpr* e) {
    return e ? dbf_expr_true(e) : -1;
}

void cdb_free_expr(DbfExpr* e) {
    dbf_expr_free(e);
}

void cdb_kit_clear_error(TableDesc* t) {
    (void)t;
    dbf_kit_set_error(0);
}

// ---- Record snapshots --------------------------------------------------------

namespace {

// Block layout: all fields, 4 bytes of sequence if there is one, the keys, then the domain, each
// text taking width + 1 bytes. Fields of 10 and 4, a sequence, a key of 8 and a domain of 8 need
// 11 + 5 + 4 + 9 + 9 = 38. Saving, loading and cdb_snapshot_offset walk the same order and must
// change together.
size_t snapshot_size(const TableDesc* t) {
    size_t n = 0;
    for (FieldDesc* f = t->fields; f; f = f->next)
        n += (size_t)(f->width > 0 ? f->width : 0) + 1;
    if (t->seq)
        n += 4;
    for (KeyFieldDesc* k = t->keys; k; k = k->next)
        n += (size_t)(k->width > 0 ? k->width : 0) + 1;
    if (t->domain)
        n += (size_t)(t->domain->width > 0 ? t->domain->width : 0) + 1;
    return n;
}

// Copies between a value and its place in the block (width + 1 bytes).
void move(char* to, const char* from, int width, int room) {
    copy_cut(to, from ? from : "", width, room);
}

} // namespace

char* cdb_snapshot_new(const TableDesc* t) {
    return t ? static_cast<char*>(gobj_mem_alloc(snapshot_size(t) + 1)) : nullptr;
}

int cdb_snapshot_save(const TableDesc* t, char* block) {
    if (!t || !block)
        return -1;
    char* p = block;
    for (FieldDesc* f = t->fields; f; f = f->next) {
        int w = f->width > 0 ? f->width : 0;
        move(p, f->value, w, w + 1);
        p += w + 1;
    }
    if (t->seq) {
        // Stored byte by byte, low byte first, because the place in the block need not be aligned
        // for an integer: 258 becomes 02 01 00 00.
        uint32_t v = (uint32_t)t->seq->current;
        for (int i = 0; i < 4; ++i)
            *p++ = (char)((v >> (8 * i)) & 0xFF);
    }
    for (KeyFieldDesc* k = t->keys; k; k = k->next) {
        int w = k->width > 0 ? k->width : 0;
        move(p, k->value, w, w + 1);
        p += w + 1;
    }
    if (t->domain) {
        int w = t->domain->width > 0 ? t->domain->width : 0;
        move(p, t->domain->value, w, w + 1);
    }
    return 0;
}

// The block must come from the same table description, since it carries no widths or names. Only
// values in memory change; the key buffer and the position in the file do not.
int cdb_snapshot_load(TableDesc* t, const char* block) {
    if (!t || !block)
        return -1;
    const char* p = block;
    for (FieldDesc* f = t->fields; f; f = f->next) {
        int w = f->width > 0 ? f->width : 0;
        if (f->value)
            move(f->value, p, w, w + 1);
        // Advances also for a field without a buffer, else all later values would be read from the
        // wrong place.
        p += w + 1;
    }
    if (t->seq) {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v |= (uint32_t)(unsigned char)*p++ << (8 * i);
        t->seq->current = (int32_t)v;
    }
    for (KeyFieldDesc* k = t->keys; k; k = k->next) {
        int w = k->width > 0 ? k->width : 0;
        move(k->value, p, w, cdb_key_room(k));
        p += w + 1;
    }
    if (t->domain && t->domain->value) {
        int w = t->domain->width > 0 ? t->domain->width : 0;
        move(t->domain->value, p, w, w + 1);
    }
    return 0;
}

// The first match in block order wins, so a name shared by a field and a key gives the field's
// place. In the example of snapshot_size the sequence is at 16, the key at 20 and the domain at
// 29. An empty name asks for the sequence; an unknown one gives -1.
long cdb_snapshot_offset(const TableDesc* t, const char* name) {
    if (!t || !name)
        return -1;
    long off = 0;
    for (FieldDesc* f = t->fields; f; f = f->next) {
        if (f->name && std::strcmp(f->name, name) == 0)
            return off;
        off += (f->width > 0 ? f->width : 0) + 1;
    }
    long seq_off = off;
    if (t->seq)
        off += 4;
    if (t->seq && (!name[0] || (t->seq->name && std::strcmp(t->seq->name, name) == 0)))
        return seq_off;
    for (KeyFieldDesc* k = t->keys; k; k = k->next) {
        if (k->name && std::strcmp(k->name, name) == 0)
            return off;
        off += (k->width > 0 ? k->width : 0) + 1;
    }
    if (t->domain && t->domain->name && std::strcmp(t->domain->name, name) == 0)
        return off;
    return -1;
}

void cdb_snapshot_free(char* block) {
    gobj_mem_free(block);
}
