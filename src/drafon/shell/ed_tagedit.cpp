// ed_tagedit: tag edits on the drawings the editor holds (see ed_tagedit.h).
#include "src/drafon/shell/ed_tagedit.h"

#include <strings.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "anim/anim.h"
#include "anim/anim_db.h"
#include "anim/animtag.h"
#include "anim/spctr.h"
#include "anim/tgrep.h"
#include "base/fmt.h"
#include "base/host.h"
#include "base/path.h"
#include "cfgdb/ac_cat.h"
#include "cfgdb/ac_desc.h"
#include "cfgdb/cdb_err.h"
#include "cfgdb/cdb_key.h"
#include "cfgdb/tagdb.h"
#include "cfgdb/tge.h"
#include "cfgdb/tgefile.h"
#include "graphics/attr.h"
#include "graphics/drw.h"
#include "graphics/drwfile.h"
#include "graphics/drwname.h"
#include "graphics/gobj.h"
#include "graphics/gobj_class.h"
#include "script/scr_engine.h"
#include "script/scr_library.h"
#include "src/drafon/ui/controls/ctl_rows.h"
#include "src/drafon/core/ed_context.h"
#include "src/drafon/core/ed_notify.h"
#include "src/drafon/ui/ed_dlg.h"
#include "src/drafon/shell/ed_main.h"
#include "src/drafon/shell/ed_menu.h"
#include "src/drafon/dialogs/dlg_anim.h"
#include "src/drafon/shell/ed_cursor.h"
#include "src/drafon/shell/ed_prompt.h"
#include "src/drafon/shell/ed_undo.h"

namespace {

// Made on demand by ed_tagedit_open and kept until ed_tagedit_close. Null means no session, so a
// failed open can be tried again.
TagEditSession* g_session = nullptr; // the run's session
// Set only while ed_tagedit_callback runs. host_tagedit_log takes the change to log into from here
// and drops the text when it is null.
TagChange* g_committing = nullptr;   // the request in the handler
// There is a single record, so one library view can be held at a time. ed_tagedit_find_drawing
// fills it, and its address tells ed_tagedit_release_drawing that there is something to free.
DrawingRecord g_library_view = {};   // a loaded script library viewed as a drawing

// CT ids of the dialogs this module refreshes.
enum {
    CT_PAINT = 1113,
    CT_BAR = 1114,
    CT_SYMBOL = 1115,
    CT_BUTTON = 1116,
    CT_MESSAGE = 1118,
    CT_PEN = 1120,
    CT_FKEY = 1121,
};

// Row controls and their messages.
enum {
    ROW_LIMITS = 1530,
    ROW_SYMBOLS = 1531,
    ROW_PEN = 1636,
    ROW_SET = 10001,
    ROW_GET = 10002,
};

// The template mark of a field (set by the dialog layers).
constexpr uint32_t FIELD_TEMPLATE = 0x2000;
// Name, domain and dimensions: what a member tag cannot change on its own.
constexpr uint32_t MEMBER_REFUSED = TAG_CHG_NAME | TAG_CHG_DOMAIN | TAG_CHG_DIMEN;
// Changes that need a request (name, type, domain, dimensions).
constexpr uint32_t NEEDS_REQUEST = TAG_CHG_NAME | TAG_CHG_TYPE | TAG_CHG_DOMAIN | TAG_CHG_DIMEN;

// Logs the text of a "pictotags" key with up to two text arguments.
void log_key(const char* key, const char* a = "", const char* b = "") {
    char text[512];
    tge_format(text, sizeof text, tgrep_msg(key), "ss", a, b);
    host_tagedit_log(text);
}

// The text of an attribute of obj (at most size - 1 characters).
void get_attr(ObjRecord* obj, int id, char* buf, size_t size) {
    // The object writes its answer into this larger, zeroed buffer through the request. The copy
    // into buf then cuts it to the caller's size, and an object that writes nothing gives an empty
    // text.
    char text[512] = {};
    GobjAttrReq q = {static_cast<int16_t>(id), 0, text};
    gobj_send(nullptr, obj, GOM_GET_ATTR, &q);
    fmt_snprintf(buf, size, "%s", text);
}

// The tag-edit record of an item of the CT entry.
TgeRecord record_of(const TgeTableWork* entry, const TgeItem* item) {
    TgeRecord r = {};
    r.xref = item->xref;
    // An id of -1 stands for an item without a table or without a field.
    r.ct_id = entry && entry->table ? entry->table->id : -1;
    r.field_id = item->field ? item->field->id : -1;
    r.member = (item->flags & TGE_ITEM_MEMBER) ? 1 : 0;
    return r;
}

// Compares exactly, case included, unlike names_dialog_object, which ignores case for the domain
// and the drawing name.
bool same_drawing(const XrefRecord& a, const XrefRecord& b) {
    return std::strcmp(a.domain, b.domain) == 0 && std::strcmp(a.tblnam, b.tblnam) == 0;
}

// The directory text of a path object without a closing "/".
bool dir_text(const PathObject* p, char* out, size_t size) {
    if (!path_to_text(p, out, size))
        return false;
    size_t n = std::strlen(out);
    // Strips every closing slash but keeps the first character: "/a/b//" becomes "/a/b", while "/"
    // alone stays as it is.
    while (n > 1 && out[n - 1] == '/')
        out[--n] = '\0';
    return true;
}

// ---- Undo records -------------------------------------------------------------------

// The object an animation undo record keeps outside the drawing, or null
// (also when the kind keeps none this module can patch; *known says which).
ObjRecord* kept_object(const UndoRecord* r, bool* known) {
    *known = true;
    // The kind decides which structure data points to, so a new kind must be added under the
    // matching cast. A null result with *known true is a known kind that holds no object.
    switch (r->kind) {
    case UNDO_ANIMATION:
    case UNDO_SCRIPT_ANIMATION:
    case UNDO_PEN_ANIMATION:
        return static_cast<UndoAnim*>(r->data)->kept;
    case UNDO_PRINT_ANIMATION:
    case UNDO_BEEP_ANIMATION:
    case UNDO_KEY_ANIMATION:
        return static_cast<UndoRootAnim*>(r->data)->holder;
    default:
        *known = false;
        return nullptr;
    }
}

// Applies the change to the objects of one kept object through a fresh
// pending list of its cross-references.  0 or -1.
int patch_kept(DrawingRecord* drawing, AcCatalogue* catalogue, ObjRecord* kept,
               const TagEditFile* header, int pass) {
    // Outside the drawing the kept object's links are stale: look at it alone.
    ObjRecord* prev = kept->prev;
    ObjRecord* next = kept->next;
    kept->prev = kept->next = nullptr;
    int result = 0;
    // Fills the pending list with the references of the kept object. This relies on
    // ed_tagedit_fix_undo having emptied the list, switched queueing on and set the drawing's
    // names.
    if (anim_xref_objects(kept, 1, ANIM_XREF_MEMBERS) != 0)
        result = -1;
    const char* tag = header->header.old_tag.name;
    XrefChange* c = nullptr;
    int structure = 0;
    // The walk stops at the list's end; each entry is one reference.
    for (int rc = animtag_first_xref_change(tag, &c, &structure); rc == 0;
         rc = animtag_next_xref_change(tag, &c, &structure)) {
        TableDesc* ct = catalogue ? acm_find_table(catalogue, c->xref.ctname) : nullptr;
        FieldDesc* f = ct ? cdb_find_field(ct, c->xref.column) : nullptr;
        // A reference whose table or column cannot be found fails the result, but the remaining
        // ones are still processed.
        if (!f) {
            result = -1;
            continue;
        }
        TgeRecord r = {};
        r.xref = c->xref;
        r.ct_id = ct->id;
        r.field_id = f->id;
        r.member = structure ? 1 : 0;
        // In the check pass the update is called with TGREP_CHECK; in the update pass that flag is
        // absent.
        int flags = TGREP_NO_TVR_LOG | (pass == TGE_PASS_CHECK ? TGREP_CHECK : 0);
        if (tgrep_update_in_list(drawing, kept, &r, &header->header, flags) == -1)
            result = -1;
    }
    // The list must be empty again before the next undo record is patched and before the caller
    // puts the editor's own pending list back.
    animtag_free_xref_changes();
    kept->prev = prev;
    kept->next = next;
    return result;
}

// The current drawing's animation dialog's CT when its object lies in it.
TableDesc* dialog_on(EditorContext* ctx, DrawingRecord* drawing) {
    // A dialog counts only when it edits an object and the drawing is the editor's current one. A
    // table without a drawing of its own is taken to belong to the current drawing.
    TableDesc* t = ctx ? ctx->table : nullptr;
    if (!t || !t->current_object || ctx->current != drawing)
        return nullptr;
    return t->current_drawing == nullptr || t->current_drawing == drawing ? t : nullptr;
}

// ---- Dialog refresh ---------------------------------------------------------------

// The cross-reference row and sub-row of the dialog's object.
// (the identity the cross-references were written with).
void dialog_identity(TableDesc* t, char* row, char* subrow) {
    anim_xref_identity(t, 1, row, subrow);
}

// 1 when the item names the object the dialog of t edits (or t edits none).
bool names_dialog_object(const TableDesc* table, const XrefRecord& x) {
    auto* t = const_cast<TableDesc*>(table);
    // A dialog without an object accepts every item, so its fields are refreshed whichever object
    // the reference belongs to.
    if (!t->current_object)
        return true;
    EditorContext* ctx = ed_context;
    DrawingRecord* d = ctx ? ctx->current : nullptr;
    if (!d || !d->domain || !d->name || strcasecmp(x.domain, d->domain) != 0 ||
        strcasecmp(x.tblnam, d->name) != 0)
        return false;
    char row[32], subrow[32];
    dialog_identity(t, row, subrow);
    // Row and sub-row must both match; drawing names alone would also accept references of other
    // objects in the same drawing.
    return std::strcmp(x.recid, row) == 0 && std::strcmp(x.subrid, subrow) == 0;
}

// The row control of a CT, 0 for none.
int row_control(int ct_id) {
    switch (ct_id) {
    case CT_PAINT:
    case CT_BAR:
    case CT_MESSAGE:
        return ROW_LIMITS;
    case CT_SYMBOL:
        return ROW_SYMBOLS;
    case CT_PEN:
        return ROW_PEN;
    default:
        return 0;
    }
}

// Replaces the limit text of one row of a row control; the changed bit goes
// unless keep_mark.
template <typename Row>
void rewrite_row(DlgRecord* dlg, int control, int slot, const char* text, uint16_t changed,
                 bool keep_mark) {
    // The row is fetched whole, changed and sent back, so that its other members keep their
    // values. Row must be the structure the control exchanges for ROW_GET and ROW_SET.
    Row row = {};
    ed_send_item_message(dlg, control, ROW_GET, static_cast<uintptr_t>(slot),
                         reinterpret_cast<intptr_t>(&row));
    fmt_snprintf(row.limit, sizeof row.limit, "%s", text);
    if (!keep_mark)
        row.mark &= static_cast<uint16_t>(~changed);
    ed_send_item_message(dlg, control, ROW_SET, static_cast<uintptr_t>(slot),
                         reinterpret_cast<intptr_t>(&row));
}

} // namespace

// ---- Session ------------------------------------------------------------------------

int ed_tagedit_open(void) {
    if (g_session)
        return 0;
    // On failure the pointer is put back to null, so the early return above cannot mistake a
    // failed open for a session.
    if (tge_new_session(ed_root_dir, ed_app_dir, ac_catalogue, &g_session) != 0) {
        g_session = nullptr;
        cdb_error_box(tge_msg("nomem"));
        return -1;
    }
    return 0;
}

void ed_tagedit_close(void) {
    tge_free_session(g_session);
    g_session = nullptr;
}

TagEditSession* ed_tagedit_session(void) {
    return g_session;
}

TagChange* ed_tagedit_committing(void) {
    return g_committing;
}

// ---- Requests -----------------------------------------------------------------------

int ed_tagedit_run(const char* tag, EditorContext* ctx, TagChange** request) {
    // Builds a request in three steps: the engine prepares it for the tag, the editor's pending
    // references are added as items, and the editor's task gets its handler. On success the caller
    // owns *request and releases it with ed_tagedit_free; on failure it is null or freed here.
    if (!request)
        return -1;
    *request = nullptr;
    if (ed_tagedit_open() != 0)
        return -1;
    ed_busy_cursor(ctx);
    int rc = tge_prepare(g_session, tag, request);
    if (rc != 0 || !*request) {
        *request = nullptr;
        ed_set_cursor(ctx, -1);
        // A zero result without a request is turned into -1, so the caller can rely on 0 meaning
        // that a request exists.
        return rc != 0 ? rc : -1;
    }
    // handle_group reads the context back from here to find the drawings open in the editor.
    tge_set_user_data(*request, ctx);
    XrefChange* c = nullptr;
    int structure = 0;
    rc = animtag_first_xref_change(tag, &c, &structure);
    while (rc == 0) {
        // TGE_ITEM_DRAWING marks a reference that exists only as a pending change of the editor.
        // handle_group uses it to tell such items from those of the saved drawing.
        uint32_t flags = TGE_ITEM_DRAWING | (structure ? TGE_ITEM_MEMBER : 0);
        if (tge_add_xref_item(*request, &c->xref, flags) != 0) {
            rc = -1;
            break;
        }
        rc = animtag_next_xref_change(tag, &c, &structure);
    }
    // -3 is the normal end of the walk. Any other value, including the -1 set when an item could
    // not be added, discards the whole request, since it would lack some references.
    if (rc != -3) {
        tge_free_change(request);
        ed_set_cursor(ctx, -1);
        return -1;
    }
    // The handler must be in place before ed_tag_change runs the request. A change without this
    // task needs none.
    if (TgeTaskWork* t = tge_find_task_work((*request)->tasks, ED_TAGEDIT_TASK))
        t->handler = ed_tagedit_callback;
    ed_set_cursor(ctx, -1);
    return 0;
}

// Adds to the list the key names of the fields through which obj's whole object tree refers to the
// same tag text as obj. Tags compare exactly, after both have been cut to 48 characters by the
// equal buffers.
void ed_tagedit_object_tags(ObjRecord* obj, TgeName** list) {
    if (!obj || !list)
        return;
    char text[49];
    get_attr(obj, 1993, text, sizeof text);
    if (!text[0])
        return;
    // The outermost object: through the attached lists and the composites.
    ObjRecord* top = obj;
    while (top->parent)
        top = top->parent;
    ObjRecord* members = nullptr;
    ObjRecord* attached = nullptr;
    for (ObjRecord* o = gobj_walk_next(top, &members, &attached); o;
         o = gobj_walk_next(top, &members, &attached)) {
        // Only a TVR with a parent is of use: the parent's type selects the CT, and the TVR's
        // attribute 1990 gives the field id within it.
        if (gobj_type(o) != GT_TVR || !o->parent)
            continue;
        char other[49];
        get_attr(o, 1993, other, sizeof other);
        if (std::strcmp(other, text) != 0)
            continue;
        TableDesc* ct = anim_find_ct_by_id(anim_task, anim_kind_to_ct_id(gobj_type(o->parent)));
        char id[16];
        get_attr(o, 1990, id, sizeof id);
        FieldDesc* f = ct ? anim_find_field(ct, std::atoi(id)) : nullptr;
        if (f)
            tge_keep_key_names(list, f->keys);
    }
}

// Has two paths. Without a request the tag record is written straight to the tag database; with
// one the engine runs the change over the references, and the open dialogs are refreshed after
// success.
int ed_tag_change(TagChange* request, const TagRecord* record, uint32_t mask) {
    if (!record)
        return -1;
    EditorContext* ctx = ed_context;
    if (!request) {
        // A change of name, type, domain or dimensions is refused here, because this path writes
        // the tag record alone and visits no reference.
        if (mask & NEEDS_REQUEST) {
            tge_error_box(tge_msg("e_tgeill"));
            return -1;
        }
        if ((mask & TAG_CHG_MSGLEN) && tge_check_msglen(record->msglen) != 0)
            return -1;
        if (tagdb_update_tag(nullptr, record->name, record, mask) != 0) {
            tagdb_error_box(nullptr);
            return -1;
        }
        return 0;
    }
    ed_busy_cursor(ctx);
    int rc = tge_run(request, record, mask);
    // Dialogs are refreshed only after the run succeeded; after a failure they keep showing the
    // old names.
    if (rc == 0)
        ed_tagedit_apply(request);
    ed_set_cursor(ctx, -1);
    return rc;
}

void ed_tagedit_free(TagChange** request) {
    if (request && *request)
        tge_free_change(request);
}

// ---- The drawings' task handler ---------------------------------------------------

DrawingRecord* ed_tagedit_find_drawing(EditorContext* ctx, const char* domain, const char* name) {
    // A drawing open in the editor takes precedence over a loaded script library of the same name.
    // Pass the result to ed_tagedit_release_drawing in either case.
    if (DrawingRecord* d = ed_find_drawing(ctx, domain, name))
        return d;
    if (scr_open_loaded_library_drawing(domain, name, &g_library_view) == 0)
        return &g_library_view;
    return nullptr;
}

void ed_tagedit_release_drawing(DrawingRecord** drawing) {
    if (!drawing || !*drawing)
        return;
    // Only the library view is freed. A drawing open in the editor stays with the editor, and just
    // the caller's pointer is cleared.
    if (*drawing == &g_library_view)
        scr_free_library_drawing(&g_library_view);
    *drawing = nullptr;
}

namespace {

// A saved drawing of the change, under its temporary names.
struct StagedDrawing {
    // The names are copies because handle_group frees the drawing before the change stages its
    // files. Once tge_join_set has succeeded the change owns the record and ends it through
    // drop_staged.
    std::string temp, target, domain, name;
};

// Removes a staged drawing's temporaries (unless kept) and frees it; only
// files, never a directory of that name.
void drop_staged(void* ctx, int kept) {
    auto* s = static_cast<StagedDrawing*>(ctx);
    if (!kept)
        drw_remove_temporaries(s->temp.c_str());
    delete s;
}

// Stages the drawing and its companions into the change's set.
int stage_staged(void* ctx, OslSet* set) {
    auto* s = static_cast<StagedDrawing*>(ctx);
    DrawingRecord* d = drw_new(nullptr);
    if (!d)
        return -1;
    std::string domain = s->domain, name = s->name;
    // The drawing record only borrows the two local strings. Both pointers are cleared again
    // before drw_free, because the strings own that memory.
    d->domain = domain.data();
    d->name = name.data();
    const int rc = drw_stage_script_file(set, d, s->temp.c_str(), s->target.c_str());
    d->domain = nullptr;
    d->name = nullptr;
    drw_free(d);
    return rc;
}

// The handler's save of a drawing inside the engine's change: under its
// temporary names, its chart and pen rows rewritten inside the change's
// brackets, both kept or dropped with the change.  0, or -1 after e_svgfile
// or e_spctrfix.
int stage_saved_drawing(TagChange* change, DrawingRecord* file) {
    // file->name is followed by two more texts in the same buffer, each after the terminator of
    // the one before; the third is the path. With "pic" first, the second text starts at offset 4.
    const char* path = file->name + std::strlen(file->name) + 1;
    path += std::strlen(path) + 1;
    // The temporary name is the path with "t" appended, so "/d/pic" is saved as "/d/pict" and the
    // real file stays untouched until the set is committed.
    auto* s = new StagedDrawing{std::string(path) + "t", path, file->domain ? file->domain : "",
                                file->name ? file->name : ""};
    // The temporary-name mode is switched off right after the save, whether or not it worked, so
    // that later saves use the normal names.
    drw_set_temp_names(1);
    const bool saved = drw_save(file, s->temp.c_str()) == 0;
    drw_set_temp_names(0);
    // Until the join succeeds this function owns s and must drop it along with its temporaries.
    // Failures further down leave it alone, as the change then drops it.
    if (!saved || tge_join_set(change, stage_staged, drop_staged, s) != 0) {
        drop_staged(s, 0);
        log_key("e_svgfile", path);
        return -1;
    }
    bool held = true;
    // Both tables must be held before the rows are rewritten. Once one cannot be found or held,
    // the rest is skipped and the rows stay untouched.
    for (const char* ct : {"chart", "pen"}) {
        TableDesc* t = anim_find_ct(anim_task, ct);
        held = held && t && tge_hold_table(change, t, 0) == 0;
    }
    if (!held || anim_spctr_fix_drawing(file) != 0) {
        log_key("e_spctrfix", path);
        return -1;
    }
    return 0;
}

// One drawing's items of the task, from first (not yet handled) on.  0 or
// -1 (the group failed).
int handle_group(TagChange* change, TgeTaskWork* task, TgeItem* first, const TagEditFile* work,
                 const char* app, int pass) {
    auto* ctx = static_cast<EditorContext*>(tge_get_user_data(change));
    // Copied by value as the group's identity. Every unhandled item with the same domain and
    // drawing name is dealt with in this one call.
    const XrefRecord key = first->xref;
    bool saved = false, pending = false;
    TgeIter it;
    // Sorts the group's items into pending and saved ones first, so that the file is opened only
    // when a saved reference needs it.
    for (TgeItem* i = tge_first_task_item(task, &it); i; i = tge_next_item(&it))
        if (!(i->flags & TGE_ITEM_HANDLED) && same_drawing(i->xref, key))
            (i->flags & TGE_ITEM_DRAWING ? pending : saved) = true;
    bool failed = false;
    DrawingRecord* file = nullptr;
    if (saved) {
        file = tgrep_open_drawing(app, key.domain, key.tblnam);
        failed = file == nullptr;
    }
    DrawingRecord* open = ed_tagedit_find_drawing(ctx, key.domain, key.tblnam);
    // A pending reference lives only in memory, so without the drawing in memory there is nothing
    // to apply the change to.
    if (pending && !open) {
        log_key("e_noinmemg", key.domain, key.tblnam);
        failed = true;
    }
    // A library view is not edited here and has no undo records to adjust.
    if (open && open != &g_library_view &&
        ed_tagedit_fix_undo(ctx, change->owner ? change->owner->catalogue : nullptr, open, work,
                            pass) != 0)
        failed = true;
    const int flags = pass == TGE_PASS_CHECK ? TGREP_CHECK : 0;
    const bool rename = pass == TGE_PASS_UPDATE && (change->mask & TAG_CHG_NAME);
    for (TgeItem* i = tge_first_task_item(task, &it); i; i = tge_next_item(&it)) {
        if ((i->flags & TGE_ITEM_HANDLED) || !same_drawing(i->xref, key))
            continue;
        // Marked before any update is tried, so a failing item is not taken up again by the
        // callback's loop.
        i->flags |= TGE_ITEM_HANDLED;
        const TgeRecord r = record_of(it.table, i);
        const bool is_pending = (i->flags & TGE_ITEM_DRAWING) != 0;
        if (!is_pending && file && tgrep_update_drawing(file, &r, &work->header, flags) != 0)
            failed = true;
        if (!open)
            continue;
        XrefChange probe = {};
        probe.xref = i->xref;
        XrefChange* held = animtag_find_xref_change(&probe);
        // Decides whether the drawing in memory is changed too. With no pending change for this
        // reference it is. With one, a saved item is skipped and a pending item applied, unless
        // the pending change deletes the reference.
        bool apply = held == nullptr || (is_pending && held->flags != XREF_CHANGE_DELETE);
        if (apply && tgrep_update_drawing(open, &r, &work->header, flags) != 0)
            failed = true;
        // The queued entry itself must also take the new name, or the editor would later write the
        // old tag name from its pending list.
        if (held && is_pending && rename) {
            char name[TGE_NAME_BUF];
            if (tge_rename_reference(&change->new_tag, held->xref.name, "",
                                     (i->flags & TGE_ITEM_MEMBER) ? 1 : 0, name, sizeof name) == 0)
                fmt_snprintf(held->xref.name, sizeof held->xref.name, "%s", name);
            else
                failed = true;
        }
    }
    // Inside the engine's change the saved drawing joins its set commit;
    // called on its own the handler saves it at once.
    if (file && pass == TGE_PASS_UPDATE && !failed && change->held) {
        if (stage_saved_drawing(change, file) != 0)
            failed = true;
        // Freed without the close-and-save below, as the saved copy already belongs to the change.
        // The null pointer makes that step pass it by.
        tgrep_free_drawing(file);
        file = nullptr;
    }
    // The file is written only in the update pass and only when the whole group succeeded;
    // otherwise it is closed unsaved.
    if (file && tgrep_close_drawing(&file, pass == TGE_PASS_UPDATE && !failed ? 1 : 0) != 0)
        failed = true;
    ed_tagedit_release_drawing(&open);
    return failed ? -1 : 0;
}

} // namespace

// Handles one pass of the editor's task. It groups the items by drawing and hands each group to
// handle_group; one failed group makes the result -1 but does not stop the others.
int ed_tagedit_callback(TagChange* change, TgeTaskWork* task, int pass) {
    if (!change || !task)
        return -1;
    g_committing = change;
    scr_log_messages_begin();
    int result = 0;
    TagEditFile* work = nullptr;
    char app[512] = "";
    PathObject* path = path_new();
    if (!path || !path_set_dir(path, change->owner ? change->owner->app_dir : "") ||
        !dir_text(path, app, sizeof app)) {
        log_key("nomem");
        result = -1;
    } else if (std::strchr(change->current.flags, 'M') && (change->mask & MEMBER_REFUSED)) {
        // A tag flagged 'M' cannot have its name, domain or dimensions changed on its own, so the
        // pass fails before any drawing is opened.
        log_key("e_membtag", change->current.name);
        result = -1;
    } else if (!(work = tge_new_work_file(&change->new_tag, &change->current))) {
        result = -1;
    } else {
        work->header.mask = static_cast<uint16_t>(change->mask);
        TgeIter it;
        // Marks from an earlier pass are cleared first; otherwise an update pass after a check
        // pass would find everything handled and change nothing.
        for (TgeItem* i = tge_first_task_item(task, &it); i; i = tge_next_item(&it))
            i->flags &= ~static_cast<uint32_t>(TGE_ITEM_HANDLED);
        // Each unhandled item starts a group. With items of drawings A, B, A the first call takes
        // items 1 and 3, the second takes item 2, and the third item is then skipped.
        for (TgeItem* i = tge_first_task_item(task, &it); i; i = tge_next_item(&it))
            if (!(i->flags & TGE_ITEM_HANDLED) &&
                handle_group(change, task, i, work, app, pass) != 0)
                result = -1;
    }
    scr_log_messages_end();
    tge_free_work_file(work);
    path_free(path);
    g_committing = nullptr;
    return result;
}

int host_tagedit_log(const char* text) {
    if (!g_committing || !text)
        return 0;
    return tge_log(g_committing, tgrep_msg("PICTOTAGS"), text);
}

// ---- Undo records -------------------------------------------------------------------

int ed_tagedit_fix_undo(EditorContext* ctx, AcCatalogue* catalogue, DrawingRecord* drawing,
                        const TagEditFile* header, int pass) {
    if (!drawing)
        return 0;
    TableDesc* dialog = dialog_on(ctx, drawing);
    // Without a dialog on this drawing the undo records are not patched but dropped, since they
    // would bring back objects with the old tag. The check pass leaves them alone.
    if (!dialog) {
        if (pass == TGE_PASS_UPDATE) {
            ed_undo_free_list(drawing);
            if (ctx && ctx->current == drawing)
                ed_notify(ctx, ED_N_UNDO);
        }
        return 0;
    }
    UndoRecord* head = ed_undo_head(drawing);
    // A pen animation at the head keeps two records, anything else one. Only these are patched;
    // older ones are trimmed in the update pass.
    const int keep = head && head->kind == UNDO_PEN_ANIMATION ? 2 : 1;
    bool patchable = true;
    int n = 0;
    for (UndoRecord* r = head; r && n < keep; r = r->next, ++n) {
        bool known = false;
        kept_object(r, &known);
        // One record of an unknown kind among those to keep makes all of them unpatchable, and the
        // trim below then removes the whole list.
        patchable = patchable && known;
    }
    if (pass == TGE_PASS_UPDATE)
        ed_undo_trim(ctx, drawing, patchable ? keep : 0);
    // Read again, because the trim may have freed the record that head pointed to.
    head = ed_undo_head(drawing);
    int result = 0;
    if (head && patchable) {
        // Set aside what the editor has pending; each record gets a list of its own.
        XrefChange* pending = animtag_get_xref_changes();
        animtag_set_xref_changes(nullptr);
        const int queueing = anim_xref_queueing;
        char display[ANIM_DISPLAY_SIZE];
        char domain[ANIM_DOMAIN_SIZE];
        std::memcpy(display, anim_xref_display, sizeof display);
        std::memcpy(domain, anim_xref_domain, sizeof domain);
        // Queueing and the drawing's names are module-wide settings of the cross-reference code.
        // They are set so that patch_kept collects references under this drawing's identity, and
        // are restored below.
        anim_xref_queueing = 1;
        anim_set_drawing_name(drawing->name ? drawing->name : "");
        fmt_snprintf(anim_xref_domain, sizeof anim_xref_domain, "%s",
                     drawing->domain ? drawing->domain : "");
        n = 0;
        for (UndoRecord* r = head; r && n < keep; r = r->next, ++n) {
            bool known = false;
            if (ObjRecord* kept = kept_object(r, &known))
                if (patch_kept(drawing, catalogue, kept, header, pass) != 0)
                    result = -1;
        }
        std::memcpy(anim_xref_display, display, sizeof display);
        std::memcpy(anim_xref_domain, domain, sizeof domain);
        anim_xref_queueing = queueing;
        // Put back last, after each patch_kept has freed its own list. Skipping this would lose
        // the editor's unsaved reference changes.
        animtag_set_xref_changes(pending);
    }
    if (pass == TGE_PASS_UPDATE) {
        // The dialog's record is reloaded from the changed object. The pointer is held and set
        // again so that the dialog goes on editing the same object.
        ObjRecord* obj = dialog->current_object;
        anim_record_from_object(dialog, obj);
        dialog->current_object = obj;
        if (ctx->current == drawing)
            ed_notify(ctx, ED_N_UNDO);
    }
    return result;
}

// ---- Dialog refresh ---------------------------------------------------------------

void ed_tagedit_apply(TagChange* request) {
    if (!request)
        return;
    TgeIter it;
    // Every item is offered to the dialogs; ed_tagedit_apply_object skips those whose table has no
    // dialog or whose reference belongs to another object.
    for (TgeItem* i = tge_first_item(request, &it); i; i = tge_next_item(&it))
        ed_tagedit_apply_object(&request->new_tag, it.table, i, request->mask);
    EditorContext* ctx = ed_context;
    if (ctx && ctx->selection_count == 1 && ctx->selection && ctx->selection[0] &&
        !(ctx->selection[0]->flags & 0x10))
        host_template_menu_state(ctx);
}

void ed_tagedit_apply_object(const TagRecord* new_tag, TgeTableWork* entry, TgeItem* item,
                             uint32_t mask) {
    if (!new_tag || !entry || !entry->table || !item || !item->field)
        return;
    TableDesc* t = entry->table;
    FieldDesc* f = item->field;
    // When the button table has no dialog but the function key table does, the field with the same
    // id there is refreshed instead.
    if (t->id == CT_BUTTON && !dlg_table_dialog(t)) {
        TableDesc* fkey = anim_find_ct_by_id(t->task ? t->task : anim_task, CT_FKEY);
        FieldDesc* same = fkey && dlg_table_dialog(fkey) ? anim_find_field(fkey, f->id) : nullptr;
        if (same) {
            t = fkey;
            f = same;
        }
    }
    if (!dlg_table_dialog(t) || !f->value)
        return;
    // Without a rename the field's own text stays the same, so a refresh is worthwhile only if
    // another field of the table derives its value from it.
    if (!(mask & TAG_CHG_NAME)) {
        bool derived = false;
        for (FieldDesc* d = t->fields; d && !derived; d = d->next)
            derived = d->source == f;
        if (!derived)
            return;
    }
    if (!names_dialog_object(t, item->xref))
        return;
    // Cleared before ed_tagedit_apply_field reads it, so that a renamed field is shown in plain
    // colours and its row loses the changed bit.
    if (mask & TAG_CHG_NAME)
        f->flags &= ~FIELD_TEMPLATE;
    // The old name is copied because f->value is also the output, and cut at the bracket because
    // the dimension is passed separately: "tank[3]" gives "tank".
    char old[64];
    fmt_snprintf(old, sizeof old, "%s", f->value);
    if (char* bracket = std::strchr(old, '['))
        *bracket = '\0';
    tge_rename_reference(new_tag, old, item->xref.dimen, (item->flags & TGE_ITEM_MEMBER) ? 1 : 0,
                         f->value, static_cast<size_t>(f->width) + 1);
    // Refreshes the field and those derived from it. f->value is already rewritten, so the derived
    // fields load from the new name wherever they stand in the list.
    for (FieldDesc* d = t->fields; d; d = d->next) {
        if (d != f && d->source != f)
            continue;
        if (d != f)
            cdb_load_derived_field(d);
        ed_tagedit_apply_field(t, d);
    }
}

void ed_tagedit_apply_field(TableDesc* table, FieldDesc* field) {
    DlgRecord* dlg = table ? dlg_table_dialog(table) : nullptr;
    if (!dlg || !field)
        return;
    const bool marked = (field->flags & FIELD_TEMPLATE) != 0;
    const char* text = field->value ? field->value : "";
    int slot = 0;
    // An attribute without an index on the object is an ordinary dialog item. An indexed one is
    // one line of a row control, and slot receives its position.
    if (!table->current_object ||
        !gobj_indexed_attr_slot(table->current_object, field->id, &slot)) {
        if (!marked)
            ed_ctl_plain_colors(ed_dlg_item(dlg, field->id));
        ed_set_item_text(dlg, field->id, text);
        return;
    }
    switch (row_control(table->id)) {
    case ROW_LIMITS:
        // The changed bit differs by row type: 0x1 for limit and pen rows, 0x2 for symbol rows. It
        // stays set while the field still carries the template mark.
        rewrite_row<LimitRow>(dlg, ROW_LIMITS, slot, text, 0x1, marked);
        break;
    case ROW_SYMBOLS:
        rewrite_row<SymbolRow>(dlg, ROW_SYMBOLS, slot, text, 0x2, marked);
        break;
    case ROW_PEN:
        rewrite_row<PenLimitRow>(dlg, ROW_PEN, slot, text, 0x1, marked);
        break;
    default:
        break;
    }
}
