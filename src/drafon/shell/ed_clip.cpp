// ed_clip: Delete, Cut, Copy, the Paste mode and the paste buffer.
#include "src/drafon/shell/ed_clip.h"

#include <cstring>

#include "anim/anim_db.h"
#include "base/host.h"
#include "base/mem.h"
#include "base/msg.h"
#include "graphics/drw.h"
#include "graphics/gobj_class.h"
#include "graphics/gr_disp.h"
#include "graphics/tvo.h"
#include "script/scr_drawing.h"
#include "src/drafon/dialogs/dlg_anim.h"
#include "src/drafon/dialogs/dlg_tmpl.h"
#include "src/drafon/core/ed_context.h"
#include "src/drafon/core/ed_doc.h"
#include "src/drafon/core/ed_notify.h"
#include "src/drafon/shell/ed_draw.h"
#include "src/drafon/shell/ed_file.h"
#include "src/drafon/shell/ed_menu.h"
#include "src/drafon/dialogs/dlg_tvo.h"
#include "src/drafon/shell/ed_cursor.h"
#include "src/drafon/shell/ed_sel.h"
#include "src/drafon/shell/ed_track.h"
#include "src/drafon/shell/ed_undo.h"
#include "src/drafon/shell/ed_view.h"
#include "src/drafon/dialogs/objscr.h"

namespace {

enum {
    CMD_SELECT = 4121,
    CMD_DELETE = 4123,
    CMD_COPY = 4124,
    CMD_CUT = 4125,
    EV_DELETE = 19, // ed_delete_selection: unlink and destroy
    // Passed by ed_cmd_cut to ed_cmd_copy: it makes the record a CUT one, skips the copy
    // permission check and moves top-level objects into the buffer instead of copying them.
    EV_FROM_CUT = 20,
    EV_BUTTON_DOWN = 43,
    EV_BUTTON_UP = 44,
    EV_MOUSE_MOVE = 49,
    EV_EXECUTE = 51,
    GROUP_FIRST = 0x500,
};

// Countdown to the paste clone that is made to fail; 0 means none does.
int fail_clone_at = 0; // ed_clip_fail_clone_at

bool undo_on() {
    return ed_undo_depth > 0;
}

// The slot itself can be null, as ed_delete_selection empties slots while it works, so callers
// test the answer before using it.
ObjRecord* first_selected(EditorContext* ctx) {
    return ctx->selection_count > 0 && ctx->selection ? ctx->selection[0] : nullptr;
}

// The count comes back through the second argument of gobj_group_first; it stays 0 when the call
// does not write it.
int member_count(ObjRecord* composite) {
    int16_t n = 0;
    gobj_group_first(composite, &n);
    return n;
}

void comp_del_box() {
    host_message_box_styled(msg_lookup("COMPDEL"), msg_lookup("COMP_DEL"), MBK_WARN_OK);
}

// The clone of Paste, with the test seam of ed_clip_fail_clone_at.
ObjRecord* paste_clone(DrawingRecord* d, ObjRecord* o) {
    // With 3 set, two clones succeed and the third fails; the counter is then 0 again, so later
    // clones are made normally.
    if (fail_clone_at > 0 && --fail_clone_at == 0)
        return nullptr;
    return gobj_clone(d, o);
}

// One allocation holds the header and, right behind it, the entry array, so the two live and die
// together. A count of 0 or less still gets one slot.
PasteBuffer* new_buffer(int count) {
    size_t n = count > 0 ? static_cast<size_t>(count) : 1;
    auto* b = static_cast<PasteBuffer*>(gobj_mem_alloc(sizeof(PasteBuffer) + n * sizeof(ObjRecord*)));
    if (!b)
        return nullptr;
    b->entries = reinterpret_cast<ObjRecord**>(b + 1);
    b->count = 0;
    return b;
}

} // namespace

// ---- Links ---------------------------------------------------------------------

void ed_unlink_object(ObjRecord** head, ObjRecord* obj) {
    // Takes obj out of its list without destroying it. The parent and sibling pointers of obj
    // itself stay as they were; only the head and the neighbours that still point at obj are
    // changed.
    if (!head || !obj)
        return;
    if (*head == obj)
        *head = obj->next;
    if (obj->prev && obj->prev->next == obj)
        obj->prev->next = obj->next;
    if (obj->next && obj->next->prev == obj)
        obj->next->prev = obj->prev;
}

// A composite's first-member link is set through its message handler; a null first leaves it
// without members.
void ed_object_link_msg(EditorContext* ctx, ObjRecord* composite, ObjRecord* first) {
    GobjQuery q = {GROUP_FIRST, 0, first};
    gobj_send(ctx ? ctx->current : nullptr, composite, GOM_SET, &q);
}

// Puts obj in the list position of other. The links of other are left alone, so a later call with
// the two swapped can put it back as long as the neighbours are the same.
void ed_undo_relink(ObjRecord* obj, ObjRecord* other) {
    if (!obj || !other || obj == other)
        return;
    EditorContext* ctx = ed_context;
    DrawingRecord* d = ctx ? ctx->current : nullptr;
    obj->parent = other->parent;
    obj->prev = other->prev;
    obj->next = other->next;
    if (obj->prev)
        obj->prev->next = obj;
    if (obj->next)
        obj->next->prev = obj;
    // Without a predecessor obj is the first of its list, so the owner of the list must learn the
    // new head: the composite by message, or the drawing when other was its head.
    if (!obj->prev) {
        if (obj->parent)
            ed_object_link_msg(ctx, obj->parent, obj);
        else if (d && d->objects == other)
            d->objects = obj;
    }
    // The cross references follow the object that is in the drawing: other is taken out before obj
    // is entered.
    anim_xref_objects(other, 0, ANIM_XREF_MEMBERS);
    anim_xref_objects(obj, 1, ANIM_XREF_MEMBERS);
}

// The copy takes the place of obj in the drawing and is returned; obj drops out of the list and is
// free to be held by a record or the paste buffer. On null nothing was relinked.
ObjRecord* ed_undo_copy_object(EditorContext* ctx, ObjRecord* obj) {
    DrawingRecord* d = ctx ? ctx->current : nullptr;
    if (!obj)
        return nullptr;
    ObjRecord* copy = gobj_clone(d, obj);
    if (!copy)
        return nullptr;
    tvo_merge_subtree(copy);
    ed_undo_relink(copy, obj);
    return copy;
}

void ed_clip_fail_clone_at(int n) {
    fail_clone_at = n;
}

// ---- Delete ----------------------------------------------------------------------

int ed_delete_selection(EditorContext* ctx, int event) {
    // Removes the selected objects from the drawing. EV_DELETE also destroys them; with any other
    // event they stay alive for the undo record or paste buffer that holds them. Answers -1 when
    // the selection would empty a composite, else 0.
    DrawingRecord* d = ctx ? ctx->current : nullptr;
    if (!d || ctx->selection_count <= 0)
        return 0;
    ObjRecord* lone = ctx->selection_count == 1 ? ctx->selection[0] : nullptr;
    ObjRect area = lone && gobj_type(lone) == GT_TEXT ? lone->rect : ctx->selection_rect;
    ed_busy_cursor(1);
    anim_set_drawing_name(d->name ? d->name : "");
    ObjRecord* from = nullptr; // the composite members were taken from
    bool first = true;
    for (int i = 0; i < ctx->selection_count; ++i) {
        ObjRecord* o = ctx->selection[i];
        if (!o || gobj_type(o) == GT_ROOT)
            continue;
        bool tmpl = (o->flags & GOBJ_F_TEMPLATE) != 0;
        ObjRecord* parent = o->parent;
        // A composite must keep at least one member. With 3 members, selecting 2 passes and
        // selecting 3 is refused. The test runs before the first removal, because member counts
        // shrink afterwards, so a refusal leaves the drawing untouched.
        if (parent && first && ctx->selection_count >= member_count(parent)) {
            ed_busy_cursor(0);
            comp_del_box();
            return -1;
        }
        first = false;
        if (event == EV_DELETE)
            dlg_remove_template_refs(ctx, o);
        // Looked up now, because the parent link it starts from is cleared further down.
        ObjRecord* top = parent ? ed_top_ancestor(o) : nullptr;
        // The template variables of the top composite are stashed while the member is still in it;
        // the keep, commit and reconcile steps after the removal work on the same composite.
        if (tmpl && top)
            dlg_stash_template_variables(ctx, top, top);
        if (parent) {
            // A local copy of the head: unlinking updates this variable, and the composite learns
            // of it by the message below.
            ObjRecord* head = gobj_group_first(parent, nullptr);
            if (event == EV_DELETE)
                gobj_unlink(&head, o);
            else
                ed_unlink_object(&head, o);
            o->parent = nullptr;
            ed_object_link_msg(ctx, parent, head);
            ctx->member_context = head;
            from = parent;
        } else {
            if (event == EV_DELETE)
                gobj_unlink(&d->objects, o);
            else
                ed_unlink_object(&d->objects, o);
            // Counts top-level objects only, so removing a member leaves it alone.
            d->object_count--;
        }
        // Emptied before the object may be destroyed, so the selection never holds a dangling
        // pointer.
        ctx->selection[i] = nullptr;
        anim_xref_objects(o, 0, ANIM_XREF_MEMBERS);
        if (event == EV_DELETE)
            gobj_destroy(d, o);
        if (tmpl && top) {
            dlg_keep_referenced_template_variables(ctx, top);
            dlg_commit_template_variables(ctx, top);
            dlg_reconcile_template_variables(ctx, top);
        }
    }
    // Losing members can shrink the composite. The area joins its rectangle before and after the
    // new bounds, so the part it no longer covers is repainted too. The composite the members came
    // from becomes the selection.
    if (from) {
        ObjRecord* top = ed_top_ancestor(from);
        area = top->rect;
        gobj_send(d, top, GOM_BOUNDS, &top->rect);
        gobj_rect_union(&area, &top->rect);
        ed_sel_clear(ctx);
        ctx->member_context = from->parent ? gobj_group_first(from->parent, nullptr) : nullptr;
        ed_sel_add(ctx, from);
        ed_sel_bounds(ctx);
        ed_attrs_from_selection(ctx);
    } else {
        ed_sel_clear(ctx);
    }
    ed_busy_cursor(0);
    ed_doc_set_modified(ctx, d);
    ed_repaint(ctx, d, &area);
    return 0;
}

int ed_cmd_delete(EditorContext* ctx, int event) {
    DrawingRecord* d = ctx ? ctx->current : nullptr;
    if (event != EV_EXECUTE || !d || ctx->selection_count <= 0)
        return 0;
    if (!objscr_check_command(ctx, CMD_DELETE))
        return 0;
    ObjRecord* f = first_selected(ctx);
    // Three cases: with undo off the objects are destroyed; members are destroyed after the record
    // is made; top-level objects are only unlinked, since the record keeps them.
    if (!undo_on()) {
        ed_delete_selection(ctx, EV_DELETE);
    } else if (f && f->parent) {
        if (member_count(f->parent) < 2) {
            comp_del_box();
            return 0;
        }
        // Tested here as well as in ed_delete_selection, because the record is made before that
        // function runs.
        if (ctx->selection_count >= member_count(f->parent)) {
            comp_del_box(); // nothing recorded for a refused delete
            return 0;
        }
        ed_undo_record(ctx, d, UNDO_DELETE);
        ed_delete_selection(ctx, EV_DELETE);
    } else {
        // Without a record (memory ran out) the objects are destroyed.
        ed_delete_selection(ctx, ed_undo_record(ctx, d, UNDO_DELETE) ? EV_EXECUTE : EV_DELETE);
    }
    return 0;
}

// ---- Copy and Cut ---------------------------------------------------------------

int ed_cmd_copy(EditorContext* ctx, int event) {
    DrawingRecord* d = ctx ? ctx->current : nullptr;
    // Fills the paste buffer from the selection. 0 means every selected object went in, -1 that
    // the copy was refused or cut short; ed_cmd_cut relies on this before it deletes.
    if ((event != EV_EXECUTE && event != EV_FROM_CUT) || !d || ctx->selection_count <= 0)
        return 0;
    if (event == EV_EXECUTE && !objscr_check_command(ctx, CMD_COPY))
        return 0;
    const bool cut = event == EV_FROM_CUT;
    ObjRecord* f = first_selected(ctx);
    // Refused before anything is recorded or the old buffer is touched.
    if (cut && f && f->parent && member_count(f->parent) < 2)
        return -1;
    auto* rec = reinterpret_cast<UndoClip*>(ed_undo_record(ctx, d, cut ? UNDO_CUT : UNDO_COPY));
    const bool keep = rec != nullptr; // the record keeps the present buffer
    ed_busy_cursor(1);
    if (!keep) {
        PasteBuffer* old = ed_paste_buffer(ctx);
        ed_free_paste_buffer(ctx, &old);
        ed_paste_set(ctx, old); // still kept by an older record when not freed
    }
    PasteBuffer* b = new_buffer(ctx->selection_count);
    ed_paste_set(ctx, b);
    if (!b) {
        ed_busy_cursor(0);
        return -1;
    }
    // The selection's rectangle is the reference for Paste: the outline is sized by it and the
    // move offset is measured from its corner.
    b->rect = ctx->selection_rect;
    ObjRecord* ancestor = nullptr;
    // Members copied under undo: the whole top composite is cloned and the clone takes its place
    // in the drawing, while the record keeps both. The selection and member context must then be
    // moved to the clone, or they would point into the composite that was taken out.
    if (keep && f && f->parent) {
        ancestor = ed_top_ancestor(f);
        ObjRecord* clone = gobj_clone(d, ancestor);
        if (!clone) {
            ed_busy_cursor(0);
            return -1;
        }
        tvo_merge_subtree(clone);
        ObjRecord* members = gobj_group_first(clone, nullptr);
        // Members of the clone are matched to the selected ones by id.
        for (int i = 0; i < ctx->selection_count; ++i)
            if (ObjRecord* o = ctx->selection[i])
                ctx->selection[i] = gobj_find_by_id(members, o->id, 1);
        ed_undo_relink(clone, ancestor);
        f = first_selected(ctx);
        ctx->member_context = f && f->parent ? gobj_group_first(f->parent, nullptr) : nullptr;
        rec->ancestor = ancestor;
        rec->copy = clone;
    }
    int n = 0;
    for (int i = 0; i < ctx->selection_count; ++i) {
        ObjRecord* o = ctx->selection[i];
        if (!o || gobj_type(o) == GT_ROOT)
            continue;
        ObjRecord* entry = nullptr;
        // Without a record, and for members, the buffer gets its own detached clone. It is marked
        // owned when a record exists, as top-level entries are then the original objects.
        if (!keep || o->parent) {
            entry = gobj_clone(d, o);
            if (!entry)
                break;
            // Must come before the parent link is cleared, as the variables are taken from the top
            // composite of the source object.
            if (o->parent)
                dlg_stash_template_variables(ctx, ed_top_ancestor(o), entry);
            tvo_merge_subtree(entry);
            entry->parent = nullptr;
            entry->next = entry->prev = nullptr;
            if (keep)
                b->flags |= PB_F_OWNED;
        } else if (cut) {
            // The object itself goes into the buffer; the delete step of Cut then merely unlinks
            // it.
            entry = o;
        } else {
            // The clone stays in the drawing and in the selection, and the original goes into the
            // buffer.
            ObjRecord* copy = ed_undo_copy_object(ctx, o);
            if (!copy)
                break;
            ctx->selection[i] = copy;
            entry = o;
        }
        b->entries[n++] = entry;
    }
    b->count = n;
    ed_busy_cursor(0);
    if (n < ctx->selection_count && !keep) {
        // Out of memory with undo off: no paste buffer remains.
        ed_free_paste_buffer(ctx, &b);
        ed_paste_set(ctx, nullptr);
        return -1;
    }
    if (rec)
        rec->buffer = b;
    if (n > 0 && !(d->editor_state & ED_D_PACK))
        b->entries[0]->flags &= ~static_cast<uint32_t>(ED_PASTE_PENDING);
    return n < ctx->selection_count ? -1 : 0;
}

int ed_cmd_cut(EditorContext* ctx, int event) {
    DrawingRecord* d = ctx ? ctx->current : nullptr;
    if (event != EV_EXECUTE || !d || ctx->selection_count <= 0)
        return 0;
    if (!objscr_check_command(ctx, CMD_CUT))
        return 0;
    // Noted before the copy, which may replace the selection's members by those of a clone.
    ObjRecord* f = first_selected(ctx);
    const bool member = f && f->parent;
    if (ed_cmd_copy(ctx, EV_FROM_CUT) != 0) {
        // Only the refusal for a lone member goes on to the delete step,
        // whose COMPDEL box changes nothing; a copy cut short deletes
        // nothing (the objects would be lost).
        if (member && member_count(f->parent) < 2)
            ed_delete_selection(ctx, EV_DELETE);
        return 0;
    }
    // The objects themselves are in the buffer only when the CUT record
    // that keeps them was made.
    UndoRecord* h = ed_undo_head(d);
    const bool kept = h && h->kind == UNDO_CUT &&
                      static_cast<UndoClip*>(h->data)->buffer == ctx->paste_buffer;
    // Destroying is right whenever the buffer holds clones: undo off, members, or no CUT record.
    // Otherwise the buffer holds these very objects and they may only be unlinked.
    ed_delete_selection(ctx, !undo_on() || member || !kept ? EV_DELETE : EV_EXECUTE);
    return 0;
}

// ---- Paste -----------------------------------------------------------------------

namespace {

// Ends the paste: clones each buffer entry into the drawing at the tracked position and selects
// the clones. The buffer keeps its entries, so it can be pasted again.
void place(EditorContext* ctx) {
    DrawingRecord* d = ctx->current;
    PasteBuffer* b = ed_paste_buffer(ctx);
    PointBuf& t = ctx->track;
    if (!d || !b || !d->objects || t.count < 2 || !t.points)
        return;
    gr_set_capture(d, nullptr, 0);
    ed_track_move(ctx, EV_BUTTON_UP, &b->rect);
    // The shift from the copied position to the dropped one: a buffer rectangle starting at x 100
    // and a track point at x 140 give dx = 40 for every object, which keeps their arrangement.
    const int32_t dx = t.points[0].x - b->rect.x1;
    const int32_t dy = t.points[0].y - b->rect.y1;
    ObjRecord* root = d->objects;
    // Name clashes are settled before anything is inserted, so the pasted objects are compared
    // with the drawing as it was and not with each other.
    bool* taken = new bool[static_cast<size_t>(b->count > 0 ? b->count : 1)];
    for (int i = 0; i < b->count; ++i)
        taken[i] = b->entries[i] && gobj_find_member_by_name(root, b->entries[i]->name) != nullptr;
    // Made before the loop, so that each placed object can be noted in it.
    ed_undo_record(ctx, d, UNDO_PASTE);
    ed_sel_alloc(ctx, b->count);
    ed_busy_cursor(1);
    anim_set_drawing_name(d->name ? d->name : "");
    ObjRect area{};
    bool any = false;
    bool cancelled = false;
    for (int i = 0; i < b->count; ++i) {
        ObjRecord* e = b->entries[i];
        if (!e)
            continue;
        ObjRecord* c = paste_clone(d, e);
        if (!c)
            break;
        ed_name_new_object(ctx, c, taken[i] ? 1 : 0);
        c->parent = nullptr;
        c->next = c->prev = nullptr;
        scr_rename_drawing_scripts(d, c, d->domain, d->path);
        anim_xref_objects(c, 1, ANIM_XREF_MEMBERS);
        gobj_insert_by_layer(&d->objects, c, 0);
        d->object_count++;
        ed_undo_note_placed(d, UNDO_PASTE, c);
        gobj_send(d, c, GOM_PREPARE, nullptr);
        int32_t offset[2] = {dx, dy};
        gobj_send(d, c, GOM_MOVE, offset);
        // Bounds are computed after the move, because the repaint area is built from them.
        gobj_send(d, c, GOM_BOUNDS, &c->rect);
        ed_sel_add(ctx, c);
        if (any)
            gobj_rect_union(&area, &c->rect);
        else
            area = c->rect;
        any = true;
        if (c->flags & GOBJ_F_TEMPLATE) {
            tvo_merge_subtree(c);
            dlg_reconcile_template_variables(ctx, c);
            dlg_keep_referenced_template_variables(ctx, c);
            dlg_commit_template_variables(ctx, c);
            // Cancelling the template dialog takes back the whole paste. Cancelled at i = 2, the
            // record count is set to 3, which takes in the object just placed, and the undo below
            // removes them.
            if (!(d->editor_state & ED_D_PACK) && dlg_template_dialog(ctx, c, 0, e) == -1) {
                ed_undo_set_count(ctx, d, UNDO_PASTE, i + 1);
                cancelled = true;
                break;
            }
        }
    }
    delete[] taken;
    ed_busy_cursor(0);
    if (cancelled) {
        ed_undo(ctx, EV_EXECUTE);
        ed_dispatch_command(ctx, CMD_SELECT);
        return;
    }
    ed_sel_bounds(ctx);
    if (any)
        ed_repaint(ctx, d, &area);
    ed_doc_set_modified(ctx, d);
    if (b->count > 0 && b->entries[0])
        b->entries[0]->flags &= ~static_cast<uint32_t>(ED_PASTE_PENDING);
    ed_notify(ctx, ED_N_SELECTION);
}

} // namespace

// EV_EXECUTE answers whether there is something to paste. The mouse then drives the mode: button
// down shows the outline, moves drag it, and button up places the objects.
int ed_cmd_paste(EditorContext* ctx, int event) {
    if (!ctx)
        return 0;
    PasteBuffer* b = ed_paste_buffer(ctx);
    switch (event) {
    case EV_EXECUTE:
        return b ? 1 : 0;
    case EV_BUTTON_DOWN:
        if (b && ctx->current) {
            ctx->selection_flags |= ED_SEL_PASTING;
            gr_set_capture(ctx->current, nullptr, 1);
            GobjPoint p{};
            ed_track_point(ctx, &p);
            // Centres the outline on the pointer. The far edges add the full size to the near
            // ones, so odd sizes survive the halving: a width of 101 runs from p.x - 50 to p.x +
            // 51.
            const int32_t hw = (b->rect.x2 - b->rect.x1) / 2, hh = (b->rect.y2 - b->rect.y1) / 2;
            ObjRect r = {p.x - hw, p.y - hh, p.x - hw + (b->rect.x2 - b->rect.x1),
                         p.y - hh + (b->rect.y2 - b->rect.y1)};
            ed_track_move(ctx, EV_BUTTON_DOWN, &r);
        }
        return 1;
    case EV_MOUSE_MOVE:
        if (b)
            ed_track_move(ctx, EV_MOUSE_MOVE, &b->rect);
        return 1;
    case EV_BUTTON_UP: {
        // Read before the flags are cleared: a button up places objects only after a button down
        // that began the paste.
        const bool pasting = (ctx->selection_flags & ED_SEL_PASTING) != 0;
        ctx->selection_flags = 0;
        if (pasting)
            place(ctx);
        return 1;
    }
    default:
        return 0;
    }
}
