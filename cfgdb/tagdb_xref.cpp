// tagdb_xref: tag cross-references: adding, deleting, walking, rewriting
// and keeping them in step with CT cells (see tagdb.h).
#include <cctype>
#include <cstring>

#include "base/fmt.h"
#include "base/msg.h"
#include "base/tagname.h"
#include "cfgdb/ac_desc.h"
#include "cfgdb/cdb.h"
#include "cfgdb/cdb_err.h"
#include "cfgdb/cdb_key.h"
#include "cfgdb/tagdb.h"
#include "cfgdb/tagdb_int.h"
#include "platform/dbf/dbf.h"

namespace {

// State of the one walk of tagdb_first_tag_xref in progress.
struct XrefWalk {
    int is_structure;           // the walked tag is a structure tag
    char last[TAGDB_NAME_SIZE]; // the last member candidate examined
    int last_member;            // whether it was a member tag
};

// There is one state for the whole program, so two tag walks can't be interleaved: starting the
// second replaces what the first remembers.
XrefWalk g_walk;
bool g_iml_search = false; // an IMLTAGS member search is under way

// Columns of the cross-reference row, in XrefField order.
const char* const kCols[9] = {"XREFNAME",   "XREFDIMEN", "XREFDOMAIN", "XREFTASK",  "XREFCTNAME",
                              "XREFTBLNAM", "XREFRECID", "XREFCOLUMN", "XREFSUBRID"};

void upper_cut(char* out, size_t size, const char* text) {
    tdb_copy(out, size, text);
    // The cast keeps characters above 127 from reaching toupper as negative values, for which its
    // behaviour is undefined.
    for (char* p = out; *p; ++p)
        *p = (char)toupper((unsigned char)*p);
}

// Builds a seek key from up to five parts (null ends the key early):
// name, CT name (upper-cased), subscripts, table name, record id.  Returns
// its length, -1 when a column is missing.
int build_key(TableDesc* t, char* key, const char* name, const char* ct, const char* subs,
              const char* tbl, const char* recid) {
    // This order is the column order of the key. A shorter list of values gives a leading part of
    // the key, which is how a seek by name alone or by name and CT name works.
    static const char* const kParts[5] = {"XREFNAME", "XREFCTNAME", "XREFDIMEN", "XREFTBLNAM",
                                          "XREFRECID"};
    const char* values[5] = {name, ct, subs, tbl, recid};
    int pos = 0;
    // The first null stops the key, so parts given after it are ignored: subscripts without a CT
    // name have no effect.
    for (int i = 0; i < 5 && values[i]; i++) {
        int w = tdb_width(t, kParts[i]);
        // Callers pass 256-byte buffers, and the limit of 250 keeps the key inside them.
        if (w <= 0 || pos + w > 250)
            return -1;
        tdb_key_part(key, &pos, values[i], w, i == 1);
    }
    return pos;
}

int fill(TableDesc* t, XrefRecord* rec) {
    // Success without a record lets callers position on a row or test for one without wanting its
    // contents.
    if (!rec)
        return 0;
    memset(rec, 0, sizeof *rec);
    for (int i = 0; i < 9; i++) {
        // Attribute numbers start at 1 and kCols at 0, so XREFCTNAME at index 4 is attribute 5.
        // kCols must keep the order of the attributes.
        char* f = tagdb_xref_attr_ptr(rec, i + 1);
        char buf[64];
        if (tdb_get(t, kCols[i], buf, sizeof buf) != 0)
            return -1;
        // Sizes include the terminator: 33 for the name, 9 for domain and task, 17 for the rest.
        // Longer column text is cut to these.
        size_t size = (i == 2 || i == 3) ? 9 : (i == 0 ? 33 : 17);
        tdb_copy(f, size, buf);
    }
    return 0;
}

// A null value compares as empty text, trailing blanks don't count, and a column that can't be
// read counts as different.
bool column_is(TableDesc* t, const char* col, const char* value) {
    char buf[64];
    return tdb_get(t, col, buf, sizeof buf) == 0 && tagdb_text_cmp(buf, value ? value : "") == 0;
}

// The domain of the referencing row: its domain field's value, else the
// root domain.
void row_domain(TableDesc* t, char* out, size_t size) {
    out[0] = 0;
    if (t && t->domain && t->domain->value) {
        // Keeps at most 16 characters of the domain, even when out is larger.
        tdb_copy(out, size < 17 ? size : 17, t->domain->value);
        cdb_rtrim(out);
        return;
    }
    // The result is not checked: when the table has no root row, out is simply left empty.
    tagdb_root_domain(out, size);
}

void report_missing(const char* value, const char* ct) {
    tagdb_load_messages();
    char text[300];
    fmt_snprintf(text, sizeof text, "%s - TAGNAME=%s, CTNAME=%s", msg_lookup("nofindtag"),
                 value ? value : "", ct ? ct : "");
    cdb_error_box(text);
}

// After a failed tagdb_delete_xref of the cells' synchronisation: a
// reference that is missing is reported and the work goes on (0); any other
// failure gets the table's error box and ends it (-1).
int delete_failed(const char* value, const char* ct) {
    TableDesc* x = tdb_xref(nullptr);
    // Depends on the code end_delete left in the table, so this must run before another operation
    // on the cross-reference table can change it.
    if (x && x->open && x->ecm == ECM_NOTFND) {
        report_missing(value, ct);
        return 0;
    }
    tagdb_error_box(x);
    return -1;
}

// Steps on for the walks: to the marked row when the mark is set, else to
// the next row.  0, -3 end, -1 error.
int step_on(TableDesc* t) {
    // tagdb_write_xref can rewrite key columns and so move the row in key order. Stepping from its
    // new place could skip or repeat rows, so the remembered successor is used instead.
    if (t->open->mark)
        return tagdb_goto_marked(t);
    int s = tdb_step(t);
    return s == 0 ? 0 : s == 3 ? -3 : -1;
}

// 0 when the current row still matches the tag, CT and subscripts.
bool row_matches(TableDesc* t, const char* name, const char* subs, const char* ct) {
    if (!column_is(t, "XREFNAME", name))
        return false;
    // Subscripts are compared only together with a CT name, the same rule build_key follows for
    // the seek that started the walk.
    if (ct) {
        char up[32];
        upper_cut(up, sizeof up, ct);
        if (!column_is(t, "XREFCTNAME", up))
            return false;
        if (subs && !column_is(t, "XREFDIMEN", subs))
            return false;
    }
    return true;
}

// How a tagdb_delete_xref ends.
enum class DeleteEnd { deleted, missing, failed };

// Ends the bracket tagdb_delete_xref began.  owner: it began the outermost
// bracket on the table, so a failure cancels it and a deletion commits it.
// Inside a caller's bracket only the deletion is flushed and the depth
// lowered: a failure is returned with its code and the caller, who owns
// the bracket, decides (a cancel here would discard the caller's changes
// too).  A missing row changes nothing.  0 deleted; -1 with EcmCode 18
// when missing, with the failure's code otherwise.
int end_delete(TableDesc* t, bool owner, DeleteEnd how) {
    if (how == DeleteEnd::failed) {
        // A failure must not carry "no error" or "not found" out of here: delete_failed would take
        // the latter for a missing reference and let the work go on. Both become ECM_ERROR.
        int code = t->ecm == ECM_OK || t->ecm == ECM_NOTFND ? ECM_ERROR : t->ecm;
        // Cancelling or unlocking may set a new error, so the cause is saved first and put back
        // afterwards.
        int keep = dbf_kit_error();
        if (owner)
            cdb_cancel_write(t);
        else
            cdb_unlock(t);
        dbf_kit_set_error(keep);
        t->ecm = code;
        return -1;
    }
    if (how == DeleteEnd::missing) {
        // Nothing was changed, so the lock level is just given back, for an owner as well. The
        // code is set after the unlock so that it is what the caller finds.
        if (cdb_unlock(t) != 0)
            return -1;
        t->ecm = ECM_NOTFND;
        return -1;
    }
    if (owner)
        return cdb_end_write(t) == 0 ? 0 : -1;
    int r = dbf_flush(tdb_kit(t));
    if (r != 0) {
        t->ecm = r;
        cdb_unlock(t);
        return -1;
    }
    return cdb_unlock(t) == 0 ? 0 : -1;
}

} // namespace

void tdb_xref_reset(void) {
    // Ends a tag walk in progress; the next one has to begin with tagdb_first_tag_xref.
    g_walk = XrefWalk{};
    g_iml_search = false;
}

int tagdb_text_cmp(const char* stored, const char* given) {
    stored = stored ? stored : "";
    given = given ? given : "";
    size_t a = strlen(stored), b = strlen(given);
    while (a > 0 && isspace((unsigned char)stored[a - 1]))
        a--;
    while (b > 0 && isspace((unsigned char)given[b - 1]))
        b--;
    // Length decides before content, so "B" sorts before "AA". The result suits tests for
    // equality, not alphabetical order.
    if (a != b)
        return a < b ? -1 : 1;
    return memcmp(stored, given, a);
}

int tagdb_add_xref(TableDesc* table, const char* ref, const char* column, const char* ctname,
                   const char* tblnam, const char* recid, const char* subrid, const char* task,
                   const char* domain) {
    TableDesc* t = tdb_xref(table);
    if (!t || !t->open || !ref || !*ref || !recid || !*recid)
        return -1;
    char name[TAGDB_NAME_SIZE], subs[TAGDB_DIMS_SIZE], ct[TAGDB_DIMS_SIZE];
    // The result is ignored because a reference that doesn't parse may still get its parts from
    // the plain split. tagdb_delete_xref splits the same way, so both arrive at the same name and
    // subscripts.
    tagdb_split_tag_name(ref, name, subs);
    // The CT name is stored in upper case because the seeks build their keys from upper-cased
    // text.
    upper_cut(ct, sizeof ct, ctname ? ctname : "");
    if (cdb_begin_write(t) != 0)
        return -1;
    int append = 0;
    if (tdb_new_row(t, "XREFNAME", &append) != 0) {
        cdb_cancel_write(t);
        return -1;
    }
    // The sub-row id names the animation inside its row (pens, function
    // keys); tagdb_delete_xref matches it, so it is written as given.
    const char* values[9] = {name, subs,   domain, task,  ct, tblnam ? tblnam : "",
                             recid, column, subrid ? subrid : ""};
    for (int i = 0; i < 9; i++) {
        // Null arguments, such as a missing domain or task, are stored as empty text. A failure
        // here or below cancels the bracket so that no half-filled row remains.
        if (tdb_put(t, kCols[i], values[i] ? values[i] : "") != 0) {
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

int tagdb_delete_xref(TableDesc* table, const char* ref, const char* column, const char* ctname,
                      const char* tblnam, const char* recid, const char* subrid,
                      const char* domain) {
    TableDesc* t = tdb_xref(table);
    if (!t || !t->open || !ref || !*ref || !recid || !*recid)
        return -1;
    char name[TAGDB_NAME_SIZE], subs[TAGDB_DIMS_SIZE], ct[TAGDB_DIMS_SIZE];
    tagdb_split_tag_name(ref, name, subs);
    upper_cut(ct, sizeof ct, ctname ? ctname : "");
    const char* tbl = tblnam ? tblnam : "";
    // Must be asked before cdb_begin_write, after which the table is in a write bracket in either
    // case and the outermost caller can't be recognised.
    bool owner = !cdb_in_write(t);
    if (cdb_begin_write(t) != 0)
        return -1;
    char key[256];
    int len = build_key(t, key, name, ct, subs, tbl, recid);
    if (len <= 0) {
        t->ecm = ECM_READF;
        return end_delete(t, owner, DeleteEnd::failed);
    }
    int r = tdb_seek(t, key, len, 1);
    if (r < 0)
        return end_delete(t, owner, DeleteEnd::failed);
    if (r != 0)
        return end_delete(t, owner, DeleteEnd::missing);
    // Column, sub-row id and domain are not part of the key, so several rows can share it. If two
    // pens of one record have sub-row ids 1 and 2, deleting 2 lands on the first, steps on and
    // marks the second.
    for (;;) {
        // Rows sharing these columns lie together in key order, so the first one that differs ends
        // the search.
        if (!column_is(t, "XREFNAME", name) || !column_is(t, "XREFCTNAME", ct) ||
            !column_is(t, "XREFTBLNAM", tbl) || !column_is(t, "XREFRECID", recid))
            return end_delete(t, owner, DeleteEnd::missing);
        if (column_is(t, "XREFCOLUMN", column) && column_is(t, "XREFSUBRID", subrid) &&
            column_is(t, "XREFDOMAIN", domain)) {
            if (tdb_mark_deleted(t, "XREFNAME") != 0)
                return end_delete(t, owner, DeleteEnd::failed);
            // Stops at the first match; an identical second reference stays and needs another
            // call.
            return end_delete(t, owner, DeleteEnd::deleted);
        }
        int s = tdb_step(t);
        if (s < 0)
            return end_delete(t, owner, DeleteEnd::failed);
        if (s != 0)
            return end_delete(t, owner, DeleteEnd::missing);
    }
}

int tagdb_tag_has_xref(TableDesc* table, const char* tag) {
    TableDesc* t = tdb_xref(table);
    if (!t || !t->open || !tag)
        return 0;
    char name[TAGDB_NAME_SIZE], subs[TAGDB_DIMS_SIZE];
    // The subscripts are split off and not used, so a reference to one element of an array counts
    // as a reference to the tag. An error also reads as 0.
    tagdb_split_tag_name(tag, name, subs);
    if (!name[0])
        return 0;
    char key[256];
    int len = build_key(t, key, name, nullptr, nullptr, nullptr, nullptr);
    if (len <= 0 || cdb_lock(t) != 0)
        return 0;
    int r = tdb_seek(t, key, len, 1);
    cdb_unlock(t);
    return r == 0 ? 1 : 0;
}

// name is read and may be written: when a member is found instead of the tag itself, it receives
// the member's name, so it must hold TAGDB_NAME_SIZE bytes.
int tagdb_xref_exists(TableDesc* table, char* name, const char* ctname) {
    TableDesc* t = tdb_xref(table);
    if (!t || !t->open || !name)
        return 0;
    char ct[TAGDB_DIMS_SIZE];
    upper_cut(ct, sizeof ct, ctname ? ctname : "");
    char key[256];
    int len = build_key(t, key, name, ct, nullptr, nullptr, nullptr);
    if (len <= 0)
        return 0;
    if (cdb_lock(t) != 0)
        return -1;
    int r = tdb_seek(t, key, len, 1);
    cdb_unlock(t);
    if (r == 0)
        return 1;
    // The member search is for the CT name IMLTAGS alone. The flag makes the nested calls below
    // stop after their own seek, so members are not expanded again.
    if (r < 0 || strcmp(ct, "IMLTAGS") != 0 || g_iml_search)
        return 0;
    TagRecord tag;
    memset(&tag, 0, sizeof tag);
    // A tag that can't be read, or has no dimension text, ends the search without looking at
    // members.
    if (tagdb_read_tag(nullptr, name, &tag) != 0 || !tag.dimen[0])
        return 0;
    g_iml_search = true;
    int found = 0;
    TagRecord m;
    for (int w = tagdb_first_member(tag.name, &m); w == 0 && !found;
         w = tagdb_next_member(tag.name, &m)) {
        char member[TAGDB_NAME_SIZE];
        // The nested call takes a writable name, so it gets a copy and m stays as
        // tagdb_next_member left it.
        tdb_copy(member, sizeof member, m.name);
        if (tagdb_xref_exists(t, member, ctname) == 1) {
            tdb_copy(name, TAGDB_NAME_SIZE, member);
            found = 1;
        }
    }
    g_iml_search = false;
    return found;
}

int tagdb_first_xref(const char* name, const char* subs, const char* ctname, XrefRecord* rec) {
    TableDesc* t = tdb_xref(nullptr);
    if (!t || !t->open || !name)
        return -1;
    if (cdb_lock(t) != 0)
        return -1;
    // A mark left by an earlier rewrite would send the next step to the wrong place, so a new walk
    // starts without one.
    t->open->mark = 0;
    char key[256];
    int len;
    char ct[TAGDB_DIMS_SIZE];
    if (ctname) {
        upper_cut(ct, sizeof ct, ctname);
        len = build_key(t, key, name, ct, subs, nullptr, nullptr);
    } else {
        len = build_key(t, key, name, nullptr, nullptr, nullptr, nullptr);
    }
    int rc;
    int r = len > 0 ? tdb_seek(t, key, len, 1) : -1;
    if (ctname)
        rc = r == 0 ? 0 : -3;
    else if (r < 0)
        rc = -1;
    else
        rc = r != 3 && column_is(t, "XREFNAME", name) ? 0 : -3;
    if (rc == 0 && fill(t, rec) != 0)
        rc = -1;
    cdb_unlock(t);
    return rc;
}

int tagdb_next_xref(const char* name, const char* subs, const char* ctname, XrefRecord* rec) {
    TableDesc* t = tdb_xref(nullptr);
    if (!t || !t->open || !name)
        return -1;
    if (cdb_lock(t) != 0)
        return -1;
    // Continues from the current or the marked row, so the caller should pass the same name,
    // subscripts and CT name as to tagdb_first_xref; the row reached is tested against them.
    int rc = step_on(t);
    if (rc == 0 && !row_matches(t, name, subs, ctname))
        rc = -3;
    if (rc == 0 && fill(t, rec) != 0)
        rc = -1;
    cdb_unlock(t);
    return rc;
}

int tagdb_current_xref(TableDesc* table, XrefRecord* rec) {
    TableDesc* t = tdb_xref(table);
    if (!t || !t->open || cdb_lock(t) != 0)
        return -1;
    int rc = fill(t, rec);
    // Dropping the mark makes the next step start from this row instead of going to a remembered
    // one.
    t->open->mark = 0;
    cdb_unlock(t);
    return rc;
}

// Takes no lock and leaves the mark alone, unlike tagdb_current_xref, so a walk with a remembered
// row can go on afterwards.
int tagdb_xref_from_row(XrefRecord* rec) {
    TableDesc* t = tdb_xref(nullptr);
    return t && t->open ? fill(t, rec) : -1;
}

int tagdb_write_xref(const XrefRecord* rec, int remember) {
    TableDesc* t = tdb_xref(nullptr);
    if (!t || !t->open || !rec)
        return -1;
    if (cdb_begin_write(t) != 0)
        return -1;
    // The successor has to be marked before the write, while the current row is still in its old
    // place in key order. The walks then continue there through step_on.
    if (remember && tagdb_mark_next(t) != 0) {
        t->ecm = ECM_READF;
        cdb_cancel_write(t);
        return -1;
    }
    for (int i = 0; i < 9; i++) {
        char value[64];
        tagdb_get_xref_attr(rec, i + 1, value, sizeof value);
        // Index 4 is the CT name, upper-cased here as in tagdb_add_xref so that seeks find the
        // rewritten row.
        if (i == 4)
            upper_cut(value, sizeof value, value);
        if (tdb_put(t, kCols[i], value) != 0) {
            cdb_cancel_write(t);
            return -1;
        }
    }
    if (tdb_write(t) != 0) {
        cdb_cancel_write(t);
        return -1;
    }
    return cdb_end_write(t);
}

int tagdb_match_tag_xref(const char* name, int first, XrefRecord* rec, int* member) {
    TableDesc* t = tdb_xref(nullptr);
    int dummy;
    if (!member)
        member = &dummy;
    *member = 0;
    if (!t || !t->open || !name)
        return -1;
    // Works on the table's current row and takes no lock; tagdb_first_tag_xref and
    // tagdb_next_tag_xref hold one around the call.
    if (!tdb_on_row(t))
        return -3;
    size_t n = strlen(name);
    if (first) {
        g_walk.is_structure = tagdb_is_structure_tag(nullptr, name);
        g_walk.last[0] = 0;
        g_walk.last_member = 0;
    }
    // The first call tests the row the seek landed on before it steps. Later calls step first, or
    // they would return the same row again.
    bool examine = first != 0;
    for (;;) {
        if (!examine) {
            int s = step_on(t);
            if (s != 0)
                return s;
        }
        examine = false;
        char row[64];
        if (tdb_get(t, "XREFNAME", row, sizeof row) != 0)
            return -1;
        // Rows come in name order, so once the prefix differs no further match can follow.
        if (strncmp(row, name, n) != 0)
            return -3;
        // The character after the prefix decides. Walking the structure tag "Tank": "Tank" has 0
        // there and is returned, "Tank-1" has '-', below '.', and is skipped, "Tank.Level" is a
        // member candidate, and "Tank2" lies past the members and ends the walk with -3.
        unsigned char c = (unsigned char)row[n];
        if (c == 0)
            return fill(t, rec) == 0 ? 0 : -1;
        // For a tag that isn't a structure, the exact names come first, so the first longer name
        // already ends the walk.
        if (!g_walk.is_structure || c > '.')
            return -3;
        if (c < '.')
            continue;
        // Several references to one member lie next to each other, so the verdict on the last name
        // is reused instead of parsing it and looking up the tag again.
        if (g_walk.last[0] && strcmp(row, g_walk.last) == 0) {
            if (!g_walk.last_member)
                continue;
        } else {
            tdb_copy(g_walk.last, sizeof g_walk.last, row);
            TagNameRec tn;
            tn.magic = TAGNAME_MAGIC;
            tagname_clear(&tn);
            char reduced[TAGDB_NAME_SIZE];
            memset(reduced, 0, sizeof reduced);
            // A row that doesn't parse leaves reduced empty, so it fails the comparison below and
            // is skipped.
            if (tagname_parse(&tn, row) == 0)
                tagname_format(&tn, TAGNAME_PART_DOMAIN | TAGNAME_PART_NAME, reduced,
                               sizeof reduced - 1);
            // The name without its member part must equal the walked tag. This is tested first,
            // which spares the tag lookup for names that can't qualify.
            g_walk.last_member =
                strcmp(reduced, name) == 0 && tagdb_is_member_tag(nullptr, row) == 1;
            if (!g_walk.last_member)
                continue;
        }
        if (fill(t, rec) != 0)
            return -1;
        *member = 1;
        return 0;
    }
}

int tagdb_first_tag_xref(const char* name, XrefRecord* rec, int* member) {
    TableDesc* t = tdb_xref(nullptr);
    if (member)
        *member = 0;
    // An empty name is refused because it would be a prefix of every row.
    if (!t || !t->open || !name || !*name)
        return -1;
    if (cdb_lock(t) != 0)
        return -1;
    t->open->mark = 0;
    int r = tdb_seek(t, name, (int)strlen(name), 1);
    int rc;
    // The seek uses the bare name as a prefix, so a stop on a nearby row (2) is as useful as an
    // exact hit: tagdb_match_tag_xref decides whether the row belongs. 3 means there is no row at
    // or after the name.
    if (r == 0 || r == 2) {
        rc = tagdb_match_tag_xref(name, 1, rec, member);
    } else if (r == 3) {
        rc = -3;
    } else {
        t->ecm = ECM_READF;
        rc = -1;
    }
    cdb_unlock(t);
    return rc;
}

int tagdb_next_tag_xref(const char* name, XrefRecord* rec, int* member) {
    TableDesc* t = tdb_xref(nullptr);
    if (member)
        *member = 0;
    if (!t || !t->open || !name)
        return -1;
    if (cdb_lock(t) != 0)
        return -1;
    // Relies on g_walk as set by tagdb_first_tag_xref, so name must be the one that walk began
    // with.
    int rc = tagdb_match_tag_xref(name, 0, rec, member);
    cdb_unlock(t);
    return rc;
}

// Must run while the field still holds its old value, since value is the new one. Changing TankA
// to TankB deletes the TankA reference and adds TankB; changing it to empty text deletes alone.
int tagdb_sync_field_xref(TableDesc* table, FieldDesc* field, const char* value, int new_row) {
    if (!table || !field)
        return -1;
    char recid[16], ct[TAGDB_DIMS_SIZE + 16], domain[32], tbl[64], task[32];
    cdb_recno_text(table, recid);
    cdb_table_name(table, ct, sizeof ct);
    row_domain(table, domain, sizeof domain);
    cdb_first_key_saved(table, tbl, sizeof tbl);
    cdb_task_name(table, task, sizeof task);
    const char* v = value ? value : "";
    // A new row has no earlier references, so there is nothing to compare or delete.
    if (!new_row && field->value && field->value[0]) {
        char current[256];
        tdb_copy(current, sizeof current, field->value);
        cdb_rtrim(current);
        // Text that differs only in trailing blanks is no change, and the table is left alone.
        if (tagdb_text_cmp(current, v) == 0)
            return 0;
        // A reference that is already missing is reported and the new one is still added. Another
        // failure stops here, before the add.
        if (cdb_field_holds_tag(field) &&
            tagdb_delete_xref(nullptr, current, field->name, ct, tbl, recid, "", domain) != 0 &&
            delete_failed(current, ct) != 0)
            return -1;
    }
    // In a field that takes a tag or a constant, a value gets a reference only when
    // tagname_classify returns 1.
    if (!v[0] || (cdb_field_tag_or_const(field) && tagname_classify(v) != 1))
        return 0;
    if (tagdb_add_xref(nullptr, v, field->name, ct, tbl, recid, "", task, domain) != 0) {
        tagdb_error_box(tdb_xref(nullptr));
        return -1;
    }
    return 0;
}

// recid is used for adding alone; deleting takes the record number of the table's current row. The
// first failure ends the loop, with the fields before it already handled.
int tagdb_sync_row_xrefs(TableDesc* table, int add, const char* recid) {
    if (!table)
        return -1;
    char ct[TAGDB_DIMS_SIZE + 16], domain[32], tbl[64], task[32], current[16];
    cdb_table_name(table, ct, sizeof ct);
    cdb_first_key_saved(table, tbl, sizeof tbl);
    cdb_task_name(table, task, sizeof task);
    bool have_domain = false;
    for (FieldDesc* f = table->fields; f; f = f->next) {
        if (!cdb_field_holds_tag(f) || !f->value || !f->value[0])
            continue;
        // The domain is fetched once, at the first field that holds a tag. The lookup may walk the
        // domain table, so rows without tags don't pay for it.
        if (!have_domain) {
            row_domain(table, domain, sizeof domain);
            have_domain = true;
        }
        if (add) {
            if (tagdb_add_xref(nullptr, f->value, f->name, ct, tbl, recid, "", task, domain) != 0) {
                tagdb_error_box(tdb_xref(nullptr));
                return -1;
            }
        } else {
            cdb_recno_text(table, current);
            // A missing reference is reported and the loop goes on, so one lost row doesn't keep
            // the other fields' references from being deleted.
            if (tagdb_delete_xref(nullptr, f->value, f->name, ct, tbl, current, "", domain) != 0 &&
                delete_failed(f->value, ct) != 0)
                return -1;
        }
    }
    return 0;
}

int tagdb_check_tag_deletable(TableDesc* table) {
    tagdb_load_messages();
    // A null table is treated like a table without a TAGNAME field, so both cases show the same
    // message and return -1.
    FieldDesc* f = table ? cdb_find_field(table, "TAGNAME") : nullptr;
    if (!f || !f->value) {
        cdb_canceled_box(msg_lookup("notagfld"));
        return -1;
    }
    // References are looked up by name without subscripts, so one to a single element is enough to
    // block the deletion.
    if (tagdb_tag_has_xref(nullptr, f->value)) {
        char text[256];
        ac_format_text(text, sizeof text, msg_lookup("cantdel"), f->value);
        cdb_canceled_box(text);
        return -1;
    }
    return 0;
}
