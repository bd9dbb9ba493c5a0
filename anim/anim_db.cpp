// anim_db: animation databases and tag cross-references (see anim_db.h).
#include "anim/anim_db.h"

#include <cstring>
#include <map>
#include <string>

#include "anim/anim.h"
#include "anim/anim_int.h"
#include "anim/animtag.h"
#include "anim/ndisp.h"
#include "base/fmt.h"
#include "base/mem.h"
#include "base/msg.h"
#include "base/tagname.h"
#include "cfgdb/ac_desc.h"
#include "cfgdb/cdb.h"
#include "cfgdb/cdb_err.h"
#include "cfgdb/cdb_key.h"
#include "cfgdb/sec_class.h"
#include "cfgdb/tagdb.h"
#include "graphics/gobj.h"
#include "graphics/gupcall.h"
#include "platform/os/osl.h"

// Keeps tag cross-references and security-class use counts in step with a drawing's animation
// records, and opens and closes the tables this needs. A field change or a whole record first gets
// its identity from build_identity; its tag references then go through write_xref, which queues or
// writes them as anim_xref_queueing says. The list and object walkers load animations into their
// CTs and end in the same per-record function. Domain, drawing name and owner names are shared
// state behind the identity, so set them first, and to the same values for a removal as for its
// addition.
char anim_xref_domain[ANIM_DOMAIN_SIZE] = "SHARED";
char anim_xref_display[ANIM_DISPLAY_SIZE] = "";
int anim_xref_queueing = 1;

namespace {

constexpr const char* XREF_TASK = "GRAPH";
constexpr int SECCLASS_FIELD = 2021;

// Head of the list in table order. Each entry is one block that also holds its two texts, so
// freeing the entry frees them too.
AnimDomain* g_domains = nullptr;
// Owner names by CT address. A CT without an entry has no owner, which reads as "".
std::map<const TableDesc*, std::string> g_owners;

// The identity of a record's cross-references.
struct XrefIdent {
    // Each of the four parts keeps 16 characters and the terminator; longer texts are cut, on
    // adding and on removing alike.
    char ct[17];     // XREFCTNAME
    char table[17];  // XREFTBLNAM
    char row[17];    // XREFRECID
    char subrow[17]; // XREFSUBRID
};

void cut(char* dest, size_t size, const char* text) {
    fmt_snprintf(dest, size, "%s", text ? text : "");
}

void cut_upper(char* dest, size_t size, const char* text) {
    cut(dest, size, text);
    msg_strupr(dest);
}

bool is_tag_name(const char* text) {
    return text && tagname_classify(text) == 1;
}

// The drawing object an animation hangs on: up through the animations it
// is attached to (a pen's chart), to the first object of no animation kind;
// the last one reached when the chain ends inside animations.  Null without
// parent.
ObjRecord* carrier_of(ObjRecord* anim) {
    // A pen in a chart on a rectangle: o starts at the chart, whose kind has a CT id above 0, and
    // moves on to the rectangle, whose kind has none, so the rectangle is returned. The test of
    // o->parent keeps the result from becoming null at the top of a chain.
    ObjRecord* o = anim->parent;
    while (o && o->parent && anim_kind_to_ct_id(gobj_type(o)) > 0)
        o = o->parent;
    return o;
}

// Builds the identity; use_owner: the owner name stands for a missing
// parent.  0, or -1 when nothing may be written.
int build_identity(TableDesc* t, bool use_owner, XrefIdent* id) {
    // Clearing first leaves the sub-row id empty on the paths below that do not set it.
    std::memset(id, 0, sizeof *id);
    ObjRecord* obj = t->current_object;
    // Without a current object the record is not an animation, so its own table name, first key
    // and record number identify it.
    if (!obj) {
        cut_upper(id->ct, sizeof id->ct, t->name);
        anim_first_key_value(t, id->table, sizeof id->table);
        if (cdb_recno_text(t, id->row) != 0)
            id->row[0] = 0;
        return 0;
    }
    int type = gobj_type(obj);
    // The CT name follows the kind of the object, not the CT the record is held in; t's own name
    // serves only when the kind has no CT.
    TableDesc* kind = anim_find_ct_by_id(t->task ? t->task : anim_task, anim_kind_to_ct_id(type));
    cut_upper(id->ct, sizeof id->ct, kind ? kind->name : t->name);
    // The drawing name may hold 259 characters, but only its first 16 become the table name.
    cut_upper(id->table, sizeof id->table, anim_xref_display);
    // The row is the object that carries the animation (the one the tag
    // replacement finds in the drawing's list or a group), the sub-row the
    // animation itself where an object carries several of a kind.
    ObjRecord* carrier = carrier_of(obj);
    const char* row = carrier ? carrier->id : nullptr;
    bool under_root = carrier && gobj_type(carrier) == GT_ROOT;
    // The owner name is a fallback only: a parent always wins over it. Its text has to say "ROOT"
    // to count as the root, as there is no object whose type could be asked.
    if (!row && use_owner && anim_record_owner(t)[0]) {
        row = anim_record_owner(t);
        under_root = std::strcmp(row, "ROOT") == 0;
    }
    // A pen, and a key input of a record (whose parent may be the ROOT),
    // need their object: without one nothing is written.
    if (!row && (type == GT_PEN || (type == GT_SINPUT && use_owner)))
        return -1;
    // Several pens, or several function keys of the root, share one row id, so their own
    // identifier goes into the sub-row id to tell them apart. row is not null here: a pen without
    // one has already returned, and under_root is set only along with a row.
    if (type == GT_PEN || (type == GT_SINPUT && under_root)) {
        cut(id->row, sizeof id->row, row);
        cut(id->subrow, sizeof id->subrow, obj->id);
        return 0;
    }
    // An animation without parent or owner name: its own identifier, which
    // is its object's (an attached animation takes its object's).
    cut(id->row, sizeof id->row, row ? row : obj->id);
    return 0;
}

// Adds or removes one cross-reference, queued or at once.  A removal of a
// row that is already gone counts as done.
int write_xref(bool add, const char* tag, const FieldDesc* f, const XrefIdent& id) {
    // Every path returns exactly 0 or -1 for the direct writes, so callers can join results with
    // |= and test for nonzero.
    const char* column = f->name ? f->name : "";
    if (anim_xref_queueing)
        return add ? animtag_queue_xref_add(tag, column, id.ct, id.table, id.row, id.subrow,
                                            anim_xref_domain, XREF_TASK)
                   : animtag_queue_xref_delete(tag, column, id.ct, id.table, id.row, id.subrow,
                                               anim_xref_domain, XREF_TASK);
    // The direct call takes the task before the domain, while the queue functions above take the
    // domain first.
    if (add)
        return tagdb_add_xref(nullptr, tag, column, id.ct, id.table, id.row, id.subrow, XREF_TASK,
                              anim_xref_domain) == 0
                   ? 0
                   : -1;
    if (tagdb_delete_xref(nullptr, tag, column, id.ct, id.table, id.row, id.subrow,
                          anim_xref_domain) == 0)
        return 0;
    // The error code that the failed delete left in the table tells a missing row from a real
    // failure. Without an open table there is no such code to go by, and the removal fails.
    TableDesc* x = tagdb_table(TAGDB_XREF);
    return x && x->open && x->ecm == ECM_NOTFND ? 0 : -1;
}

int class_use(bool add, const char* name) {
    return add ? sec_class_use_add(name, anim_xref_domain, anim_xref_display)
               : sec_class_use_remove(name, anim_xref_domain, anim_xref_display);
}

// Whether the field's text is cross-referenced by anim_xref_record.
bool referenced(const FieldDesc* f, const char* text) {
    return anim_field_holds_tag(f, text) && is_tag_name(text) && !std::strchr(text, '{');
}

// Handles an animation before those attached to it, and goes on after a failure so that one bad
// entry does not keep the rest from being processed.
int walk_list(ObjRecord* first, const char* owner, bool add) {
    int rc = 0;
    for (ObjRecord* a = first; a; a = a->next) {
        if (gobj_type(a) == GT_TSO) {
            rc |= gup_script().update_tag_xrefs(a, add ? 1 : 0) != 0 ? -1 : 0;
        } else if (TableDesc* ct = anim_find_ct_by_id(anim_task, anim_kind_to_ct_id(gobj_type(a)))) {
            // anim_xref_record takes the identity from the CT's current object and owner, so both
            // are lent to this animation and put back afterwards.
            ObjRecord* saved_object = ct->current_object;
            // This must be a copy: the pointer from anim_record_owner refers to the map entry that
            // the next calls replace or erase.
            std::string saved_owner = anim_record_owner(ct);
            ct->current_object = a;
            anim_set_record_owner(ct, owner);
            // Loads the field texts from the object; anim_xref_record reads the tags from those
            // texts, so this has to come before it.
            anim_record_from_object(ct, a);
            rc |= anim_xref_record(ct, add ? 1 : 0);
            ct->current_object = saved_object;
            anim_set_record_owner(ct, saved_owner.c_str());
        }
        // Nested lists (a chart's pens) belong to the same object.
        if (a->first_attached)
            rc |= walk_list(a->first_attached, owner, add);
    }
    return rc;
}

// Leaves g_domains null, which is what makes the next anim_open_databases load the list again.
void free_domains() {
    while (g_domains) {
        AnimDomain* next = g_domains->next;
        gobj_mem_free(g_domains);
        g_domains = next;
    }
}

} // namespace

int anim_xref_identity(TableDesc* table, int use_owner, char* row, char* subrow) {
    // Emptied before anything can fail, so the caller finds "" in both on a -1 return.
    row[0] = subrow[0] = '\0';
    XrefIdent id;
    if (!table || build_identity(table, use_owner != 0, &id) != 0)
        return -1;
    std::memcpy(row, id.row, sizeof id.row);
    std::memcpy(subrow, id.subrow, sizeof id.subrow);
    return 0;
}

char* anim_set_drawing_name(const char* name) {
    cut(anim_xref_display, sizeof anim_xref_display, name);
    msg_strupr(anim_xref_display);
    return anim_xref_display;
}

void anim_set_record_owner(TableDesc* table, const char* name) {
    if (!table)
        return;
    if (!name || !name[0]) {
        g_owners.erase(table);
        return;
    }
    g_owners[table] = std::string(name).substr(0, 15);
}

// The pointer holds until the owner of this CT is next set or cleared; copy the text to keep it
// longer. Looking up with find adds no entry for an unknown CT.
const char* anim_record_owner(const TableDesc* table) {
    auto it = g_owners.find(table);
    return it == g_owners.end() ? "" : it->second.c_str();
}

int anim_open_databases(void) {
    const char* root = osl_getenv("QVROOT");
    char app[512];
    anim_app_dir(app, sizeof app);
    if (tagdb_load_descs(root ? root : "") != 0)
        return -1;
    int build = 0;
    // Opens the tag database only when no part of it is open yet. A result of -3 is no failure: it
    // is kept in build while the remaining steps run, and returned at the end.
    if (tagdb_open_bits() == 0) {
        int r = tagdb_open(app);
        if (r == -3)
            build = -3;
        else if (r != 0)
            return -1;
    }
    if (!g_domains && anim_load_domains(tagdb_task(TAGDB_DOMAIN)) != 0)
        return -1;
    if (anim_ndisp_open(root ? root : "", app, 1) != 0)
        return -1;
    for (const char* name : {"chart", "pen"}) {
        TableDesc* ct = anim_find_ct(anim_task, name);
        if (!ct || tagdb_open_table(app, ct, 1) != 0)
            return -1;
    }
    return build;
}

int anim_close_databases(void) {
    free_domains();
    tagdb_close();
    anim_ndisp_close();
    // anim_task may be null when nothing was set up; the loop then does nothing.
    for (TableDesc* t = anim_task ? anim_task->tables : nullptr; t; t = t->next) {
        if (t->open) {
            tagdb_close_table(t);
            // Closing clears the field buffers, so they are pointed back at their block to keep
            // the record usable while the CT is closed.
            anim_rebind_field_buffers(t);
        }
    }
    return 0;
}

const AnimDomain* anim_domain_list(void) {
    return g_domains;
}

int anim_load_domains(TaskDesc* domain_task) {
    TableDesc* t = domain_task ? domain_task->tables : nullptr;
    FieldDesc* name = t ? cdb_find_field(t, "DMNNAME") : nullptr;
    FieldDesc* parent = t ? cdb_find_field(t, "DMNPARENT") : nullptr;
    if (!name || !parent || !t->open)
        return -1;
    // From here on every way out passes the unlock at the end, which is why the loop breaks on an
    // error instead of returning.
    if (cdb_lock(t) != 0)
        return -1;
    // Finds the end of the list, so that a second load appends to what is there instead of
    // replacing it.
    AnimDomain** tail = &g_domains;
    while (*tail)
        tail = &(*tail)->next;
    int rc = 0;
    // r only steers the loop: any nonzero value, the end of the table included, stops it. The
    // function's result is rc, so an empty table gives 0.
    int r = cdb_first(t);
    if (r == 0 && cdb_read_record(t) != 0)
        r = -1;
    while (r == 0) {
        const char* n = anim_text(name);
        const char* p = anim_text(parent);
        size_t ln = std::strlen(n) + 1, lp = std::strlen(p) + 1;
        // One block holds the entry, then the name, then the parent. For "PLANT" with parent ""
        // the texts add 6 + 1 bytes, terminators included. The copies are needed because the field
        // buffers are reused by the next record.
        auto* d = static_cast<AnimDomain*>(gobj_mem_alloc(sizeof(AnimDomain) + ln + lp));
        if (!d) {
            rc = -1;
            break;
        }
        char* texts = reinterpret_cast<char*>(d + 1);
        std::memcpy(texts, n, ln);
        std::memcpy(texts + ln, p, lp);
        d->name = texts;
        d->parent = texts + ln;
        *tail = d;
        tail = &d->next;
        r = cdb_next(t);
    }
    cdb_unlock(t);
    cdb_clear_key_stops(t);
    return rc;
}

int anim_xref_field_change(TableDesc* table, FieldDesc* field, const char* text, int keep_old) {
    if (!table || !field)
        return 0;
    // Read from the field's buffer, so call this before the new text is stored there; afterwards
    // the old reference could no longer be told.
    const char* now = anim_text(field);
    const char* next = text ? text : "";
    if (!anim_is_tag_kind(field->type)) {
        if (field->id != SECCLASS_FIELD)
            return 0;
        int rc = 0;
        if (!keep_old && now[0])
            rc |= class_use(false, now);
        if (next[0])
            rc |= class_use(true, next);
        return rc != 0 ? -1 : 0;
    }
    // Checked before the identity is built, so a pen without parent whose constant changes from
    // "5" to "7" gives 0, not -1.
    if (ac_is_tag_or_const(field->type) && !is_tag_name(now) && !is_tag_name(next))
        return 0;
    XrefIdent id;
    if (build_identity(table, false, &id) != 0)
        return -1;
    int rc = 0;
    if (!keep_old && is_tag_name(now)) {
        // An unchanged tag needs no removal and no addition. With keep_old set this test is not
        // reached, and the reference is added even when the texts are equal.
        if (std::strcmp(now, next) == 0)
            return 0;
        // A text with "{" was not entered, so there is nothing to take out.
        if (!std::strchr(now, '{'))
            rc |= write_xref(false, now, field, id);
    }
    if (next[0] && referenced(field, next))
        rc |= write_xref(true, next, field, id);
    return rc != 0 ? -1 : 0;
}

int anim_xref_record(TableDesc* table, int add) {
    if (!table)
        return -1;
    XrefIdent id;
    // Passes true, unlike a field change, so a record whose object has no parent is entered under
    // its owner name.
    if (build_identity(table, true, &id) != 0)
        return -1;
    int rc = 0;
    for (FieldDesc* f = table->fields; f; f = f->next) {
        if (!anim_is_stored(f))
            continue;
        const char* text = anim_text(f);
        // The field id alone does not decide: a field 2021 of a tag kind is treated as a tag like
        // the others.
        if (f->id == SECCLASS_FIELD && !anim_is_tag_kind(f->type)) {
            if (text[0])
                rc |= class_use(add != 0, text) != 0 ? -1 : 0;
        } else if (referenced(f, text)) {
            rc |= write_xref(add != 0, text, f, id);
        }
    }
    return rc != 0 ? -1 : 0;
}

int anim_xref_anim_list(ObjRecord* first, ObjRecord* owner, int add) {
    return walk_list(first, owner ? owner->id : "", add != 0);
}

int anim_xref_objects(ObjRecord* obj, int add, int flags) {
    int rc = 0;
    for (ObjRecord* o = obj; o; o = o->next) {
        if (o->first_attached)
            rc |= anim_xref_anim_list(o->first_attached, o, add);
        // Members are visited with the sibling flag added, so a call with flags 1 goes into the
        // group with 3 and covers all members, nested composites included, without touching the
        // siblings of o itself.
        if ((flags & ANIM_XREF_MEMBERS) && gobj_type(o) == GT_COMPOSITE)
            if (ObjRecord* member = gobj_group_first(o, nullptr))
                rc |= anim_xref_objects(member, add, flags | ANIM_XREF_SIBLINGS);
        if (!(flags & ANIM_XREF_SIBLINGS))
            break;
    }
    return rc != 0 ? -1 : 0;
}

int anim_delete_record(TableDesc* table) {
    if (!table || !table->open)
        return -1;
    // Must come before the delete, since the identity and the tag texts are taken from the record
    // that is about to go.
    anim_xref_record(table, 0);
    if (cdb_begin_write(table) != 0)
        return -1;
    if (cdb_delete(table) != 0) {
        cdb_cancel_write(table);
        return -1;
    }
    return cdb_end_write(table) == 0 ? 0 : -1;
}

int anim_display_id_delete(const char* drawing) {
    return anim_ndisp_delete(anim_xref_domain, drawing);
}

int anim_display_id_put(const char* drawing, uint32_t number, int write) {
    return anim_ndisp_put(anim_xref_domain, drawing, number, write);
}
