// ed_undo: the undo records of the open drawings, their recorders,
// restorers and discarders.
#include "src/drafon/shell/ed_undo.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "anim/anim_db.h"
#include "anim/tgrep.h"
#include "base/mem.h"
#include "graphics/gobj_class.h"
#include "graphics/gr_paint.h"
#include "src/drafon/shell/ed_clip.h"
#include "src/drafon/shell/ed_cmd.h"
#include "src/drafon/shell/ed_compose.h"
#include "src/drafon/core/ed_context.h"
#include "src/drafon/core/ed_doc.h"
#include "src/drafon/core/ed_notify.h"
#include "src/drafon/shell/ed_menu.h"
#include "src/drafon/dialogs/dlg_attr.h"
#include "src/drafon/shell/ed_sel.h"
#include "src/drafon/shell/ed_view.h"
#include "src/drafon/dialogs/objscr.h"

namespace {

// Counted in ed_undo_free, so records dropped by trimming and recordings given up halfway are
// included. A record used up by a successful undo is freed directly and is not.
int discarded = 0; // records discarded since the start

enum {
    CMD_SELECT = 4121,    // Edit/Select Object
    ANIM_FKEY = 4207,     // Animation/Function Key
    ANIM_PRINT = 4209,    // Animation/Print Screen
    ANIM_BEEP = 4210,     // Animation/Beep
    TYPE_FKEY = 10,       // attached record types of kinds 29, 25, 26
    TYPE_PRINT = 15,
    TYPE_BEEP = 16,
};

// ---- Small helpers ------------------------------------------------------------

bool undo_on() {
    return ed_undo_depth > 0;
}

// For these kinds, a first selected object inside a composite makes make_record save the whole
// outermost composite as one pair of original and copy, in place of the kind's own layout.
bool single_kind(int kind) {
    switch (kind) {
    case UNDO_ALIGN: case UNDO_MOVE: case UNDO_STRETCH: case UNDO_STRETCHED_MOVE:
    case UNDO_ROTATE: case UNDO_LINE_STYLE: case UNDO_FILL_STYLE:
    case UNDO_TEXT_ATTRIBUTES: case UNDO_DELETE: case UNDO_MOVE_TO_TOP:
    case UNDO_MOVE_TO_BOTTOM:
        return true;
    default:
        return false;
    }
}

// These kinds keep the original of each selected top-level object outside the drawing and let the
// command change a copy, so undoing is an exchange and needs no inverse calculation.
bool swap_kind(int kind) {
    return kind == UNDO_ALIGN || kind == UNDO_MOVE || kind == UNDO_STRETCH ||
           kind == UNDO_STRETCHED_MOVE || kind == UNDO_ROTATE;
}

bool text_like(const ObjRecord* o) {
    int t = gobj_type(o);
    return t == GT_TEXT || t == GT_LEGEND;
}

ObjRecord* first_selected(EditorContext* ctx) {
    return ctx->selection_count > 0 && ctx->selection ? ctx->selection[0] : nullptr;
}

ObjRecord* root_of(DrawingRecord* d) {
    return d ? d->objects : nullptr;
}

// Makes room in the selection for n objects (emptied).
void room(EditorContext* ctx, int n) {
    if (ctx->selection_capacity < n)
        ed_sel_alloc(ctx, n);
    else
        ed_sel_clear(ctx);
}

// Destroys an object kept outside the drawing.
void destroy_kept(DrawingRecord* d, ObjRecord* o) {
    if (o)
        gobj_destroy(d, o);
}

// Selects obj alone with the member context cleared.
void select_alone(EditorContext* ctx, ObjRecord* obj) {
    ed_sel_clear(ctx);
    ctx->member_context = nullptr;
    if (obj)
        ed_sel_add(ctx, obj);
}

// The area the objects an undo takes away covered (copies standing in for
// kept objects, texts before their attributes came back): repainted with
// the restored objects, so nothing of them stays on the screen.
struct GoneArea {
    // The rectangle has a meaning only while the flag below is set; an unset area takes the first
    // rectangle as it is instead of joining it.
    ObjRect rect;
    bool any;
};
// Shared by the restorers during one undo. restore clears it at the start, so an area noted by a
// path that does not repaint cannot reach the next undo.
GoneArea gone = {};

// Notes the area of obj's outermost composite (or obj at the top level).
void note_gone(ObjRecord* obj) {
    // This reads the object's parent chain and rectangle, so it must run before the object is
    // unlinked or destroyed.
    const ObjRect& r = ed_top_ancestor(obj)->rect;
    if (gone.any) {
        gobj_rect_union(&gone.rect, &r);
    } else {
        gone.rect = r;
        gone.any = true;
    }
}

// Repaints the noted area and forgets it.
void repaint_gone(EditorContext* ctx) {
    if (gone.any && ctx->current)
        ed_repaint(ctx, ctx->current, &gone.rect);
    gone = {};
}

// Lets kept take the place of copy again, destroys copy, selects kept alone.
void swap_back(EditorContext* ctx, ObjRecord* kept, ObjRecord* copy, bool select = true) {
    if (!kept || !copy)
        return;
    // The order matters: the area is read while the copy is still linked, the original then takes
    // over the copy's position, and after that nothing in the drawing leads to the copy and it can
    // be destroyed.
    note_gone(copy);
    ed_undo_relink(kept, copy);
    gobj_destroy(ctx->current, copy);
    if (select) {
        ed_sel_clear(ctx);
        ctx->member_context = nullptr;
        ed_sel_add(ctx, kept);
    }
}

// The head of obj's level: the composite's first member or the top list.
ObjRecord* level_first(DrawingRecord* d, ObjRecord* parent) {
    return parent ? gobj_group_first(parent, nullptr) : d->objects;
}

// Links obj back between its own previous and next links on the level of
// parent; a top-level object counts again.
void link_back(EditorContext* ctx, ObjRecord* obj, ObjRecord* parent) {
    // Relies on obj's own links naming its neighbours. If B was taken from A B C, B still points
    // to A and C, so A's next and C's previous are set to B. Without a previous link, obj becomes
    // the head of its level.
    DrawingRecord* d = ctx->current;
    obj->parent = parent;
    ObjRecord* first = level_first(d, parent);
    if (obj->prev)
        obj->prev->next = obj;
    else
        first = obj;
    if (obj->next)
        obj->next->prev = obj;
    // A composite receives its member list through a message, while the top-level list and its
    // count are fields of the drawing. Members do not enter the drawing's object count.
    if (parent) {
        ed_object_link_msg(ctx, parent, first);
    } else {
        d->objects = first;
        d->object_count++;
    }
}

// Takes obj out of its level (top-level count lowered); obj keeps its links.
void level_unlink(EditorContext* ctx, ObjRecord* obj) {
    DrawingRecord* d = ctx->current;
    if (ObjRecord* parent = obj->parent) {
        // The head is fetched, possibly changed by the unlink, and handed back, so removing the
        // first member makes the next one the head.
        ObjRecord* first = gobj_group_first(parent, nullptr);
        ed_unlink_object(&first, obj);
        ed_object_link_msg(ctx, parent, first);
        // The parent stays on the object although it is off the list; restore_compose passes it to
        // link_back to find the right level again.
        obj->parent = parent;
    } else {
        ed_unlink_object(&d->objects, obj);
        d->object_count--;
    }
}

// Removes a placed object from the drawing and destroys it.
void remove_placed(EditorContext* ctx, ObjRecord* obj, ObjRect* area, bool* any) {
    DrawingRecord* d = ctx->current;
    // The first object sets the area outright. Joining it to the caller's zeroed rectangle would
    // stretch an object at 100 to 120 into an area reaching from 0 to 120.
    if (*any)
        gobj_rect_union(area, &obj->rect);
    else
        *area = obj->rect;
    *any = true;
    level_unlink(ctx, obj);
    // The cross references go while the object is still whole. Its links are then cleared, because
    // level_unlink leaves them pointing at neighbours that stay in the drawing.
    anim_xref_objects(obj, 0, ANIM_XREF_MEMBERS);
    obj->next = obj->prev = nullptr;
    gobj_destroy(d, obj);
}

int menu_anim_type(int kind) {
    return kind == UNDO_PRINT_ANIMATION ? TYPE_PRINT
           : kind == UNDO_BEEP_ANIMATION ? TYPE_BEEP
                                         : TYPE_FKEY;
}

// ---- Recording ----------------------------------------------------------------

// The single-object form: the first selected object's ancestor replaced by
// a copy, the selection pointed into it.
UndoRecord* record_single(EditorContext* ctx, int kind) {
    // One ancestor is taken for the whole selection, so the selected members must all belong to
    // the first one's outermost composite.
    ObjRecord* top = ed_top_ancestor(first_selected(ctx));
    UndoRecord* r = ed_undo_alloc(sizeof(UndoSingle), 1, kind);
    if (!r)
        return nullptr;
    // -1 marks this layout. restore and discard_data test it before looking at the kind, since the
    // data is an UndoSingle whatever the kind says. ed_undo_set_count cannot lower it, as it takes
    // no negative number.
    r->count = -1;
    ObjRecord* copy = ed_undo_copy_object(ctx, top);
    if (!copy) {
        ed_undo_free(ctx, r);
        return nullptr;
    }
    auto* s = static_cast<UndoSingle*>(r->data);
    s->kept = top;
    s->copy = copy;
    ObjRecord* members = gobj_group_first(copy, nullptr);
    // The command is to change the copy, so each selected member is replaced by the copy's member
    // with the same id. This depends on the copy keeping its members' ids.
    for (int i = 0; i < ctx->selection_count; ++i) {
        ObjRecord* o = ctx->selection[i];
        if (o)
            ctx->selection[i] = gobj_find_by_id(members, o->id, 1);
    }
    // The member context has to follow into the copy too; it is the first member of the composite
    // that now holds the first selected object.
    ObjRecord* f = first_selected(ctx);
    ctx->member_context = f && f->parent ? gobj_group_first(f->parent, nullptr) : nullptr;
    return r;
}

// Kinds 4, 15, 16, 18, 28: every selected object replaced by a copy.
UndoRecord* record_swaps(EditorContext* ctx, int kind) {
    int n = ctx->selection_count;
    UndoRecord* r = ed_undo_alloc(sizeof(UndoSwap), n, kind);
    if (!r)
        return nullptr;
    auto* e = static_cast<UndoSwap*>(r->data);
    for (int i = 0; i < n; ++i) {
        ObjRecord* o = ctx->selection[i];
        // An empty selection slot leaves its entry unfilled, and restore_swaps skips an entry
        // without an original.
        if (!o)
            continue;
        ObjRecord* copy = ed_undo_copy_object(ctx, o);
        if (!copy) {
            // The copies made stay in the drawing (equal to the objects).
            r->count = i;
            // With the count lowered to i, discarding destroys just the originals already
            // replaced. If the third of three copies fails, entries 0 and 1 are destroyed and the
            // third object is still in the drawing.
            ed_undo_free(ctx, r);
            return nullptr;
        }
        e[i] = {o, copy};
        ctx->selection[i] = copy;
    }
    return r;
}

// Kinds 10 to 13, 21, 23, 24: per selected object.
UndoRecord* record_objects(EditorContext* ctx, int kind) {
    int n = ctx->selection_count;
    if (kind == UNDO_OBJECT_NAME)
        n = n > 0 ? 1 : 0;
    // The block holds n entries and, for text attributes, one set of the context's text settings
    // right behind them. restore_objects finds that set at entry number count, so the count of
    // such a record must stay n.
    size_t extra = kind == UNDO_TEXT_ATTRIBUTES ? sizeof(UndoTextAttrs) : 0;
    UndoRecord* r = ed_undo_alloc(sizeof(UndoObj) * static_cast<size_t>(n) + extra, 1, kind);
    if (!r)
        return nullptr;
    r->count = n;
    auto* e = static_cast<UndoObj*>(r->data);
    if (kind == UNDO_TEXT_ATTRIBUTES) {
        auto* t = reinterpret_cast<UndoTextAttrs*>(e + n);
        std::memcpy(t->face, ctx->face, sizeof t->face);
        std::memcpy(t->text_colours, ctx->text_colours, sizeof t->text_colours);
        t->text_style = ctx->text_style;
        std::memcpy(t->text_metrics, ctx->text_metrics, sizeof t->text_metrics);
    }
    for (int i = 0; i < n; ++i) {
        ObjRecord* o = ctx->selection[i];
        if (!o)
            continue;
        // The links are taken for the whole selection before the command moves or deletes
        // anything, so together they describe the old order even when selected objects are
        // neighbours.
        e[i].obj = o;
        e[i].prev = o->prev;
        e[i].next = o->next;
        e[i].line = o->line;
        e[i].fill = o->fill;
        std::memcpy(e[i].name, o->name, sizeof e[i].name);
        bool styles = kind == UNDO_LINE_STYLE || kind == UNDO_FILL_STYLE ||
                      kind == UNDO_TEXT_ATTRIBUTES;
        // One line and one fill cannot describe the styles of a composite's members, so a
        // composite is exchanged for a copy, while a simple object stays in the drawing and has
        // its old values sent back.
        if (styles && gobj_type(o) == GT_COMPOSITE) {
            ObjRecord* copy = ed_undo_copy_object(ctx, o);
            if (!copy) {
                r->count = i;
                ed_undo_free(ctx, r);
                return nullptr;
            }
            e[i].copy = copy;
            ctx->selection[i] = copy;
        }
    }
    return r;
}

// Kinds 17, 27, 30: the selected object's ancestor replaced by a copy.
UndoRecord* record_anim(EditorContext* ctx, int kind) {
    ObjRecord* sel = first_selected(ctx);
    UndoRecord* r = ed_undo_alloc(sizeof(UndoAnim), 1, kind);
    if (!r)
        return nullptr;
    // Without a selection the record stays empty, and undoing it does no more than clear the
    // selection, after the script step for that kind.
    if (!sel)
        return r;
    ObjRecord* top = ed_top_ancestor(sel);
    ObjRecord* copy = ed_undo_copy_object(ctx, top);
    if (!copy) {
        ed_undo_free(ctx, r);
        return nullptr;
    }
    auto* a = static_cast<UndoAnim*>(r->data);
    a->kept = top;
    a->copy = copy;
    // This is the original object, inside the kept ancestor or the ancestor itself; the undo
    // selects it again. The live selection moves to its counterpart in the copy.
    a->selected = sel;
    ctx->selection[0] = top == sel ? copy : gobj_find_by_id(gobj_group_first(copy, nullptr), sel->id, 1);
    ctx->member_context = ctx->selection[0] && ctx->selection[0]->parent
                              ? gobj_group_first(ctx->selection[0]->parent, nullptr)
                              : nullptr;
    return r;
}

// Kinds 25, 26, 29: the ROOT's attached record replaced by a working copy.
UndoRecord* record_root_anim(EditorContext* ctx, int kind) {
    DrawingRecord* d = ctx->current;
    UndoRecord* r = ed_undo_alloc(sizeof(UndoRootAnim), 1, kind);
    if (!r)
        return nullptr;
    ObjRecord* root = root_of(d);
    // Only a key animation is looked up by key, so that undo_key must be set before recording; the
    // other two are found by type alone.
    const char* key = kind == UNDO_KEY_ANIMATION ? ctx->undo_key : nullptr;
    ObjRecord* rec = root ? tgrep_find_anim(root, menu_anim_type(kind), key) : nullptr;
    // An empty record is still a valid one: it stands for a ROOT that had no such animation. If a
    // copy is found in it later without a holder, restore_root_anim treats that as an added
    // record.
    if (!rec)
        return r;
    // Both allocations come before the first change to the ROOT, so a failure leaves its attached
    // list as it was. A clone made before the holder failed is destroyed.
    ObjRecord* copy = gobj_clone(d, rec);
    ObjRecord* holder = copy ? gobj_create(d, "BOX") : nullptr;
    if (!holder) {
        destroy_kept(d, copy);
        ed_undo_free(ctx, r);
        return nullptr;
    }
    // The original leaves the list and the cross references before the copy enters them. One
    // record replaces another, so the ROOT's attached count does not change.
    gobj_unlink(&root->first_attached, rec);
    anim_xref_anim_list(rec, root, 0);
    copy->parent = root;
    copy->next = copy->prev = nullptr;
    anim_xref_anim_list(copy, root, 1);
    gobj_insert_by_layer(&root->first_attached, copy, 0);
    std::memcpy(holder->id, root->id, sizeof holder->id);
    // The original is parked on a box outside the drawing that carries the ROOT's id. The record
    // then owns a single object, the holder, which is what discard_data destroys.
    rec->parent = holder;
    holder->first_attached = rec;
    holder->attached_count = 1;
    auto* a = static_cast<UndoRootAnim*>(r->data);
    a->holder = holder;
    a->copy = copy;
    return r;
}

UndoRecord* make_record(EditorContext* ctx, int kind) {
    DrawingRecord* d = ctx->current;
    ObjRecord* f = first_selected(ctx);
    // This test comes before the switch on the kind, so a member of a composite takes the
    // single-object layout even for kinds that have their own.
    if (single_kind(kind) && f && f->parent)
        return record_single(ctx, kind);
    switch (kind) {
    case UNDO_CUT:
    case UNDO_COPY: {
        UndoRecord* r = ed_undo_alloc(sizeof(UndoClip), 1, kind);
        if (!r)
            return nullptr;
        auto* c = static_cast<UndoClip*>(r->data);
        PasteBuffer* prev = ed_paste_buffer(ctx);
        // The extra use keeps the current paste buffer alive for as long as the undo may bring it
        // back. restore_clip and discard_data each give this use up again.
        c->previous = prev;
        if (prev)
            prev->use_count++;
        return r;
    }
    case UNDO_PASTE: {
        PasteBuffer* b = ed_paste_buffer(ctx);
        // Space for one pointer per buffer entry follows the structure in the same block. The
        // count starts at 0 and ed_undo_note_placed raises it as objects are placed, so a paste
        // that stops early undoes just what it placed.
        int room = b ? b->count : 0;
        UndoRecord* r = ed_undo_alloc(sizeof(UndoPaste) + sizeof(ObjRecord*) * room, 1, kind);
        if (!r)
            return nullptr;
        auto* p = static_cast<UndoPaste*>(r->data);
        p->room = room;
        p->placed = reinterpret_cast<ObjRecord**>(p + 1);
        r->count = 0;
        return r;
    }
    case UNDO_RESHAPE: {
        UndoRecord* r = ed_undo_alloc(sizeof(UndoReshape), 1, kind);
        if (!r)
            return nullptr;
        auto* s = static_cast<UndoReshape*>(r->data);
        s->obj = f;
        // The points are fetched before the command changes them and belong to the record; they
        // are freed by restore_reshape or by discard_data.
        if (f)
            gobj_send(d, f, GOM_GET_POINTS, &s->points);
        return r;
    }
    case UNDO_COMBINE:
    case UNDO_CONNECT: {
        int n = ctx->selection_count;
        UndoRecord* r = ed_undo_alloc(sizeof(UndoCompose) + sizeof(UndoPart) * n, 1, kind);
        if (!r)
            return nullptr;
        auto* c = static_cast<UndoCompose*>(r->data);
        // The part slots are not filled here. The command gets the data pointer from
        // ed_undo_record, and restore_compose skips slots without a part.
        c->parts = reinterpret_cast<UndoPart*>(c + 1);
        r->count = n;
        return r;
    }
    case UNDO_SEPARATE: {
        int16_t members = 0;
        gobj_group_first(f, &members);
        UndoRecord* r = ed_undo_alloc(sizeof(UndoSeparate) + sizeof(ObjRecord*) * members, 1, kind);
        if (!r)
            return nullptr;
        auto* s = static_cast<UndoSeparate*>(r->data);
        s->room = members;
        s->released = reinterpret_cast<ObjRecord**>(s + 1);
        r->count = 0;
        // The command takes the copy apart while the original composite stays whole in the record.
        // Undoing removes the released members and puts the original back, with no need to
        // assemble it again.
        ObjRecord* copy = f ? ed_undo_copy_object(ctx, f) : nullptr;
        if (!copy) {
            ed_undo_free(ctx, r);
            return nullptr;
        }
        s->kept = f;
        s->copy = copy;
        ctx->selection[0] = copy;
        return r;
    }
    case UNDO_DRAW: {
        UndoRecord* r = ed_undo_alloc(sizeof(ObjRecord*), 1, kind);
        // The record holds just this pointer, taken from the selection, so the new object must be
        // selected before the recording.
        if (r)
            *static_cast<ObjRecord**>(r->data) = f;
        return r;
    }
    case UNDO_VIEWPORT: {
        UndoRecord* r = ed_undo_alloc(sizeof(UndoViewport), 1, kind);
        if (!r)
            return nullptr;
        auto* v = static_cast<UndoViewport*>(r->data);
        std::memcpy(v->grid_step, ctx->grid_step, sizeof v->grid_step);
        std::memcpy(v->grid_count, ctx->grid_count, sizeof v->grid_count);
        std::memcpy(v->snap, ctx->snap, sizeof v->snap);
        v->design[0] = d->design_width;
        v->design[1] = d->design_height;
        v->flags = ctx->flags;
        v->dotted_grid = ctx->dotted_grid;
        return r;
    }
    case UNDO_ANIMATION:
    case UNDO_SCRIPT_ANIMATION:
    case UNDO_PEN_ANIMATION:
        return record_anim(ctx, kind);
    case UNDO_PRINT_ANIMATION:
    case UNDO_BEEP_ANIMATION:
    case UNDO_KEY_ANIMATION:
        return record_root_anim(ctx, kind);
    default:
        break;
    }
    // What is left is either a geometry change on top-level objects, recorded as swaps, or a kind
    // that saves per-object values and links.
    if (swap_kind(kind))
        return record_swaps(ctx, kind);
    return record_objects(ctx, kind);
}

// ---- Restoring ----------------------------------------------------------------

void restore_clip(EditorContext* ctx, UndoRecord* r) {
    DrawingRecord* d = ctx->current;
    auto* c = static_cast<UndoClip*>(r->data);
    auto* prev = static_cast<PasteBuffer*>(c->previous);
    auto* buf = static_cast<PasteBuffer*>(c->buffer);
    // This gives back the use taken at recording: a buffer at 0 went to 1 and returns to 0 here.
    // It then becomes the current buffer again before the command's own buffer is dealt with.
    if (prev)
        prev->use_count--;
    ed_paste_set(ctx, prev);
    if (!buf)
        return;
    if (c->ancestor) {
        // The buffer's entries are copies of their own; the drawing's
        // changed copy of the ancestor goes.
        swap_back(ctx, c->ancestor, c->copy);
        c->ancestor = nullptr;
        // A use above 0 means something else still counts on the buffer, so this gives up one use
        // and leaves the buffer in place; otherwise the buffer is freed together with its copies.
        if (buf->use_count > 0) {
            buf->use_count--;
        } else {
            ed_free_paste_buffer(ctx, &buf);
        }
    } else {
        ed_sel_alloc(ctx, buf->count);
        for (int i = buf->count - 1; i >= 0; --i) {
            ObjRecord* o = buf->entries[i];
            if (!o)
                continue;
            // After a copy the buffer holds the originals and the drawing their copies. The
            // original's old previous link leads to the copy: with X before A, X's next is the
            // object now in A's place. Without a previous link it is the head of the top list.
            if (r->kind == UNDO_COPY) {
                ObjRecord* copy = o->prev ? o->prev->next : d->objects;
                if (copy && copy != o) {
                    ed_undo_relink(o, copy);
                    copy->next = copy->prev = nullptr;
                    gobj_destroy(d, copy);
                }
            } else {
                // After a cut nothing stands in the object's place, so it goes back between its
                // own links and into the cross references.
                link_back(ctx, o, o->parent);
                anim_xref_objects(o, 1, ANIM_XREF_MEMBERS);
            }
            ed_sel_add(ctx, o);
        }
        // The entries are objects of the drawing again, so only the buffer's own memory is freed
        // here, not its contents as in the ancestor case above.
        if (buf->use_count > 0)
            buf->use_count--;
        else
            gobj_mem_free(buf);
    }
    if (prev && prev->use_count < 0) {
        // Entries that the buffer does not own are hidden by a count of 0 before it is freed, and
        // the current buffer is then cleared so it cannot name the freed one.
        if (!(prev->flags & PB_F_OWNED))
            prev->count = 0;
        prev->use_count = 0;
        ed_free_paste_buffer(ctx, &prev);
        ed_paste_set(ctx, nullptr);
    }
}

void restore_paste(EditorContext* ctx, UndoRecord* r) {
    auto* p = static_cast<UndoPaste*>(r->data);
    // The selection may name the objects about to be destroyed, so it is emptied first. The same
    // holds for the released members in restore_separate.
    ed_sel_clear(ctx);
    ObjRect area{};
    bool any = false;
    for (int i = r->count - 1; i >= 0; --i)
        if (p->placed[i])
            remove_placed(ctx, p->placed[i], &area, &any);
    r->count = 0;
    if (any)
        ed_repaint(ctx, ctx->current, &area);
}

void restore_swaps(EditorContext* ctx, UndoRecord* r) {
    auto* e = static_cast<UndoSwap*>(r->data);
    room(ctx, r->count);
    ctx->member_context = nullptr;
    for (int i = 0; i < r->count; ++i) {
        if (!e[i].kept)
            continue;
        // As in swap_back, the area is noted before the copy is unlinked and destroyed. The entry
        // is cleared afterwards, so the record names neither object any more.
        note_gone(e[i].copy);
        ed_undo_relink(e[i].kept, e[i].copy);
        gobj_destroy(ctx->current, e[i].copy);
        ed_sel_add(ctx, e[i].kept);
        e[i] = {};
    }
}

void restore_compose(EditorContext* ctx, UndoRecord* r) {
    auto* c = static_cast<UndoCompose*>(r->data);
    if (!c->composite)
        return;
    // The composite is taken apart by the Separate command, which works on the selection, so it
    // has to be the only selected object.
    select_alone(ctx, c->composite);
    if (ed_cmd_separate(ctx, 22) != 1)
        return;
    c->composite = nullptr;
    // Separating leaves the parts wherever that command puts them. All of them are taken out
    // before the first is linked back, so that no old link is written next to a part still in its
    // temporary position.
    for (int i = 0; i < r->count; ++i)
        if (c->parts[i].part)
            level_unlink(ctx, c->parts[i].part);
    room(ctx, r->count);
    for (int i = 0; i < r->count; ++i) {
        ObjRecord* p = c->parts[i].part;
        if (!p)
            continue;
        // The links from before the command replace those left by separating. The unlink lowered
        // the count for each top-level part and link_back raises it again, so the total stays
        // right.
        p->prev = c->parts[i].prev;
        p->next = c->parts[i].next;
        link_back(ctx, p, p->parent);
    }
    for (int i = r->count - 1; i >= 0; --i)
        if (c->parts[i].part)
            ed_sel_add(ctx, c->parts[i].part);
}

void restore_separate(EditorContext* ctx, UndoRecord* r) {
    auto* s = static_cast<UndoSeparate*>(r->data);
    ed_sel_clear(ctx);
    ObjRect area{};
    bool any = false;
    for (int i = r->count - 1; i >= 0; --i)
        if (s->released[i])
            remove_placed(ctx, s->released[i], &area, &any);
    r->count = 0;
    if (!s->kept)
        return;
    // The original's own links must still be those it had when the copy took its place. The
    // released members are gone by now, so they cannot stand between it and its neighbours.
    link_back(ctx, s->kept, s->kept->parent);
    select_alone(ctx, s->kept);
    anim_xref_objects(s->kept, 1, ANIM_XREF_MEMBERS);
    s->kept = nullptr;
    if (any)
        ed_repaint(ctx, ctx->current, &area);
}

void restore_draw(EditorContext* ctx, UndoRecord* r) {
    DrawingRecord* d = ctx->current;
    ObjRecord* o = *static_cast<ObjRecord**>(r->data);
    ed_sel_clear(ctx);
    if (!o)
        return;
    // The object leaves the list before the repaint so that it is not drawn again, and is
    // destroyed last because the repaint still reads its rectangle.
    gobj_unlink(&d->objects, o);
    d->object_count--;
    anim_xref_objects(o, 0, ANIM_XREF_MEMBERS);
    ed_repaint(ctx, d, &o->rect);
    ed_notify(ctx, ED_N_SELECTION);
    gobj_destroy(d, o);
}

void restore_objects(EditorContext* ctx, UndoRecord* r) {
    DrawingRecord* d = ctx->current;
    auto* e = static_cast<UndoObj*>(r->data);
    if (r->kind == UNDO_OBJECT_NAME) {
        if (r->count < 1 || !e[0].obj)
            return;
        ed_doc_set_modified(ctx, d);
        // The order counts: the script rename gets the object while it still has its present name,
        // together with the recorded one. The name is changed next, and dlg_object_renamed then
        // sees the restored name.
        objscr_rename_open_script(ctx, e[0].obj, e[0].name);
        std::memcpy(e[0].obj->name, e[0].name, sizeof e[0].name);
        dlg_object_renamed(ctx, e[0].obj);
        return;
    }
    room(ctx, r->count);
    ctx->member_context = nullptr;
    if (r->kind == UNDO_DELETE || r->kind == UNDO_MOVE_TO_TOP || r->kind == UNDO_MOVE_TO_BOTTOM) {
        // Objects moved to the top or bottom are still in the drawing and must come out of their
        // new positions first; deleted ones are out already. The count lowered here is raised
        // again by link_back.
        if (r->kind != UNDO_DELETE)
            for (int i = 0; i < r->count; ++i)
                if (e[i].obj)
                    gobj_unlink(&d->objects, e[i].obj), d->object_count--;
        for (int i = r->count - 1; i >= 0; --i) {
            ObjRecord* o = e[i].obj;
            if (!o)
                continue;
            // All links come from one snapshot, so neighbours fit together. With A and B deleted
            // from X A B C, B first sets A's next and C's previous, then A sets X's next and B's
            // previous.
            o->prev = e[i].prev;
            o->next = e[i].next;
            link_back(ctx, o, nullptr);
            if (r->kind == UNDO_DELETE)
                anim_xref_objects(o, 1, ANIM_XREF_MEMBERS);
        }
        // A separate pass selects the objects in their recorded order, since the relinking above
        // ran backwards.
        for (int i = 0; i < r->count; ++i)
            if (e[i].obj)
                ed_sel_add(ctx, e[i].obj);
        return;
    }
    auto* t = reinterpret_cast<UndoTextAttrs*>(e + r->count);
    for (int i = 0; i < r->count; ++i) {
        ObjRecord* o = e[i].obj;
        if (!o)
            continue;
        // An entry with a copy is a composite that was exchanged as a whole; putting the original
        // back restores all its styles, so no style message is needed.
        if (e[i].copy) {
            note_gone(e[i].copy);
            ed_undo_relink(o, e[i].copy);
            gobj_destroy(d, e[i].copy);
            e[i] = {};
            ed_sel_add(ctx, o);
            continue;
        }
        ed_sel_add(ctx, o);
        // In a text attribute record only texts and legends get their values back here; other
        // objects are just selected again. Line and fill style records restore their one value on
        // any object.
        if (r->kind == UNDO_LINE_STYLE || (r->kind == UNDO_TEXT_ATTRIBUTES && text_like(o)))
            gobj_send(d, o, GOM_SET_LINE, &e[i].line);
        if (r->kind == UNDO_FILL_STYLE || (r->kind == UNDO_TEXT_ATTRIBUTES && text_like(o)))
            gobj_send(d, o, GOM_SET_FILL, &e[i].fill);
        if (r->kind == UNDO_TEXT_ATTRIBUTES && text_like(o)) {
            // The context must hold the recorded settings before dlg_set_text_properties runs,
            // because that call is given just the context and the object.
            std::memcpy(ctx->face, t->face, sizeof ctx->face);
            std::memcpy(ctx->text_colours, t->text_colours, sizeof ctx->text_colours);
            ctx->text_style = t->text_style;
            std::memcpy(ctx->text_metrics, t->text_metrics, sizeof ctx->text_metrics);
            // The text may have a different size once its settings return, so the area it covers
            // now is noted before the change.
            note_gone(o);
            dlg_set_text_properties(ctx, o);
        }
    }
}

void restore_viewport(EditorContext* ctx, UndoRecord* r) {
    DrawingRecord* d = ctx->current;
    auto* v = static_cast<UndoViewport*>(r->data);
    std::memcpy(ctx->grid_step, v->grid_step, sizeof v->grid_step);
    std::memcpy(ctx->grid_count, v->grid_count, sizeof v->grid_count);
    std::memcpy(ctx->snap, v->snap, sizeof v->snap);
    d->design_width = v->design[0];
    d->design_height = v->design[1];
    // The whole flag word comes back, not just the bits for grid and snapping.
    ctx->flags = v->flags;
    ctx->dotted_grid = v->dotted_grid;
    // The drawing already has its old design size at this point, so the resize and the full
    // repaint work with the restored dimensions.
    gr_drawing_resized(d, v->design);
    ed_doc_set_modified(ctx, d);
    ed_repaint(ctx, d, nullptr);
}

// 0 when kind 27's script undo refused.
int restore_anim(EditorContext* ctx, UndoRecord* r) {
    auto* a = static_cast<UndoAnim*>(r->data);
    // The script step comes before any change here. When it refuses, the record is still complete
    // and ed_undo can put it back on the list.
    if (r->kind == UNDO_SCRIPT_ANIMATION && !objscr_undo_script(ctx, a->selected))
        return 0;
    ed_sel_clear(ctx);
    if (!a->kept)
        return 1;
    ed_sel_add(ctx, a->selected);
    ctx->member_context = a->selected && a->selected->parent
                              ? gobj_group_first(a->selected->parent, nullptr)
                              : nullptr;
    ed_undo_relink(a->kept, a->copy);
    gobj_destroy(ctx->current, a->copy);
    // A kept object with attached records is marked as scripted again, whatever its flag was when
    // it was set aside.
    if (a->kept->attached_count > 0)
        a->kept->flags |= GOBJ_F_SCRIPTED;
    *a = {};
    return 1;
}

void restore_root_anim(EditorContext* ctx, UndoRecord* r) {
    DrawingRecord* d = ctx->current;
    ObjRecord* root = root_of(d);
    auto* a = static_cast<UndoRootAnim*>(r->data);
    if (!root)
        return;
    // Copy and holder together tell what happened. Take 3 attached records: a changed one has both
    // and leaves 3; an added one has no holder, so 4 goes back to 3; a deleted one has only the
    // holder, so 2 goes back to 3.
    const bool had_copy = a->copy != nullptr; // else the command deleted the record
    if (a->copy) {
        gobj_unlink(&root->first_attached, a->copy);
        anim_xref_anim_list(a->copy, root, 0);
        gobj_destroy(d, a->copy);
        a->copy = nullptr;
        if (!a->holder)
            root->attached_count--;
    }
    if (a->holder) {
        ObjRecord* rec = a->holder->first_attached;
        if (rec) {
            // The holder is emptied before it is destroyed further down, so that destroying it
            // cannot reach the record that returns to the ROOT.
            a->holder->first_attached = nullptr;
            a->holder->attached_count = 0;
            rec->parent = root;
            rec->next = rec->prev = nullptr;
            anim_xref_anim_list(rec, root, 1);
            gobj_insert_by_layer(&root->first_attached, rec, 0);
        }
        gobj_destroy(d, a->holder);
        a->holder = nullptr;
        if (rec && !had_copy)
            root->attached_count++;
    }
    // The menu checks and the dynamic flag are worked out from what the ROOT has now, not from the
    // record, so they fit whether a record was added, changed or removed.
    GuiMenu* m = ed_get_menu(ctx);
    ed_menu_check(m, ANIM_BEEP, tgrep_find_anim(root, TYPE_BEEP, nullptr) != nullptr);
    ed_menu_check(m, ANIM_PRINT, tgrep_find_anim(root, TYPE_PRINT, nullptr) != nullptr);
    ed_menu_check(m, ANIM_FKEY, tgrep_find_anim(root, TYPE_FKEY, nullptr) != nullptr);
    if (root->first_attached)
        root->flags |= GOBJ_F_DYNAMIC;
    else
        root->flags &= ~GOBJ_F_DYNAMIC;
}

void restore_reshape(EditorContext* ctx, UndoRecord* r) {
    DrawingRecord* d = ctx->current;
    auto* s = static_cast<UndoReshape*>(r->data);
    ed_sel_clear(ctx);
    if (!s->obj)
        return;
    // The old rectangle is saved before the points change, because the object may shrink or move;
    // both the old and the new area are repainted.
    ObjRect old = s->obj->rect;
    gobj_send(d, s->obj, GOM_SET_POINTS, &s->points);
    gobj_mem_free(s->points.points); // the class copied them
    // Clearing the pointer keeps the record from naming freed memory.
    s->points = {};
    ObjRecord* top = ed_top_ancestor(s->obj);
    // A changed member can alter the extent of its composite, so the outermost one works out its
    // bounds again. For a top-level object that is the object itself.
    gobj_send(d, top, GOM_BOUNDS, &top->rect);
    ed_repaint(ctx, d, &old);
    ed_repaint(ctx, d, &s->obj->rect);
    ed_sel_add(ctx, s->obj);
}

// Restores r (taken off the list): 0, 2, or -1 when it refused (the
// record is to go back).
int restore(EditorContext* ctx, UndoRecord* r) {
    int kind = r->kind;
    gone = {};
    if (r->count == -1) {
        auto* s = static_cast<UndoSingle*>(r->data);
        swap_back(ctx, s->kept, s->copy);
        // A deleted member's cross references were dropped with it and come back once the kept
        // composite stands in the drawing again.
        if (kind == UNDO_DELETE)
            anim_xref_objects(s->kept, 1, ANIM_XREF_MEMBERS);
        *s = {};
        ed_undo_after_restore(ctx);
        ed_repaint(ctx, ctx->current, &ctx->selection_rect);
        repaint_gone(ctx);
        return 0;
    }
    switch (kind) {
    case UNDO_CUT:
    case UNDO_COPY:
        restore_clip(ctx, r);
        break;
    case UNDO_PASTE:
        restore_paste(ctx, r);
        // 2 makes ed_undo switch to the select command afterwards. Paste returns here, as its
        // restorer leaves nothing selected and has already repainted the area.
        return 2;
    case UNDO_RESHAPE:
        restore_reshape(ctx, r);
        break;
    case UNDO_COMBINE:
    case UNDO_CONNECT:
        restore_compose(ctx, r);
        break;
    case UNDO_SEPARATE:
        restore_separate(ctx, r);
        break;
    case UNDO_DRAW:
        restore_draw(ctx, r);
        return 0;
    case UNDO_OBJECT_NAME:
        restore_objects(ctx, r);
        return 0;
    case UNDO_VIEWPORT:
        restore_viewport(ctx, r);
        return 0;
    case UNDO_ANIMATION:
    case UNDO_SCRIPT_ANIMATION:
    case UNDO_PEN_ANIMATION:
        // This is the only refusal. Everything else counts as done, and ed_undo then frees the
        // record.
        if (!restore_anim(ctx, r))
            return -1;
        root_of(ctx->current)->flags |= GOBJ_F_SCRIPTED;
        break;
    case UNDO_PRINT_ANIMATION:
    case UNDO_BEEP_ANIMATION:
    case UNDO_KEY_ANIMATION:
        restore_root_anim(ctx, r);
        root_of(ctx->current)->flags |= GOBJ_F_SCRIPTED;
        return 0;
    default:
        if (swap_kind(kind))
            restore_swaps(ctx, r);
        else
            restore_objects(ctx, r);
        break;
    }
    // The selection rectangle used by the repaint below is worked out in this call, so it has to
    // come first.
    ed_undo_after_restore(ctx);
    if (ctx->selection_count > 0)
        ed_repaint(ctx, ctx->current, &ctx->selection_rect);
    repaint_gone(ctx);
    bool select_mode = kind == UNDO_CUT || kind == UNDO_COPY || kind == UNDO_COMBINE ||
                       kind == UNDO_CONNECT;
    return select_mode ? 2 : 0;
}

// ---- Discarding ---------------------------------------------------------------

void discard_data(EditorContext* ctx, UndoRecord* r) {
    // Only what the record holds outside the drawing is destroyed, and it is destroyed through the
    // current drawing. A record of another drawing therefore needs that drawing made current
    // first, as ed_undo_free_list does.
    DrawingRecord* d = ctx ? ctx->current : nullptr;
    if (r->count == -1) {
        destroy_kept(d, static_cast<UndoSingle*>(r->data)->kept);
        return;
    }
    switch (r->kind) {
    case UNDO_CUT:
    case UNDO_COPY: {
        auto* c = static_cast<UndoClip*>(r->data);
        destroy_kept(d, c->ancestor);
        // The buffer this record kept alive is released; freed when no other
        // record keeps it and it is not the current one.
        auto* prev = static_cast<PasteBuffer*>(c->previous);
        // The previous buffer is freed when this was its last use, unless it is the current paste
        // buffer, which stays available for pasting.
        if (prev && --prev->use_count <= 0 && ctx && prev != ctx->paste_buffer) {
            prev->use_count = 0;
            ed_free_paste_buffer(ctx, &prev);
        }
        break;
    }
    case UNDO_RESHAPE:
        gobj_mem_free(static_cast<UndoReshape*>(r->data)->points.points);
        break;
    case UNDO_SEPARATE:
        destroy_kept(d, static_cast<UndoSeparate*>(r->data)->kept);
        break;
    case UNDO_DELETE: {
        auto* e = static_cast<UndoObj*>(r->data);
        for (int i = 0; i < r->count; ++i)
            if (e[i].obj) {
                // The old neighbours may have been destroyed since the deletion, so the links are
                // cleared before the object is.
                e[i].obj->next = e[i].obj->prev = nullptr;
                destroy_kept(d, e[i].obj);
            }
        break;
    }
    case UNDO_LINE_STYLE:
    case UNDO_FILL_STYLE:
    case UNDO_TEXT_ATTRIBUTES: {
        auto* e = static_cast<UndoObj*>(r->data);
        // Without a copy the object itself is still in the drawing and must be left alone; with
        // one, the entry's object is the replaced original.
        for (int i = 0; i < r->count; ++i)
            if (e[i].copy)
                destroy_kept(d, e[i].obj);
        break;
    }
    case UNDO_ANIMATION:
    case UNDO_SCRIPT_ANIMATION:
    case UNDO_PEN_ANIMATION:
        destroy_kept(d, static_cast<UndoAnim*>(r->data)->kept);
        break;
    case UNDO_PRINT_ANIMATION:
    case UNDO_BEEP_ANIMATION:
    case UNDO_KEY_ANIMATION:
        destroy_kept(d, static_cast<UndoRootAnim*>(r->data)->holder);
        break;
    default:
        // Kinds that reach this point and are not swaps, such as paste, draw or viewport, keep no
        // object outside the drawing, so there is nothing to destroy.
        if (swap_kind(r->kind)) {
            auto* e = static_cast<UndoSwap*>(r->data);
            for (int i = 0; i < r->count; ++i)
                destroy_kept(d, e[i].kept);
        }
        break;
    }
}

} // namespace

// ---- Entry points ---------------------------------------------------------------

UndoRecord* ed_undo_alloc(size_t size, int count, int kind) {
    size_t n = count > 0 ? static_cast<size_t>(count) : 1;
    // Header and data share one block, so a single free releases both. A count of 0 still gets one
    // element. Recorders leave some fields unset and restorers test them for null, so they rely on
    // this memory being zeroed.
    auto* r = static_cast<UndoRecord*>(gobj_mem_alloc(sizeof(UndoRecord) + size * n));
    if (!r)
        return nullptr;
    r->kind = kind;
    r->count = count;
    r->data = r + 1;
    r->next = nullptr;
    return r;
}

void ed_undo_push(void** head, UndoRecord* record) {
    // The newest record becomes the head. The drawing's record count is not touched; callers raise
    // it themselves.
    record->next = static_cast<UndoRecord*>(*head);
    *head = record;
}

intptr_t ed_undo_record(EditorContext* ctx, DrawingRecord* drawing, int kind) {
    if (!ctx || !undo_on() || kind < 1 || kind > UNDO_KIND_MAX || kind == 19 || kind == 20 ||
        kind == 22 || !drawing || drawing != ctx->current)
        return 0;
    // This must run before the command changes anything. On return the selection may name copies,
    // and those are what the command has to work on.
    UndoRecord* r = make_record(ctx, kind);
    if (!r)
        return 0;
    ed_undo_push(&drawing->undo, r);
    drawing->undo_count++;
    ed_notify(ctx, ED_N_UNDO);
    // Trimming follows the push, and the depth is at least 1 here, so the new record at the head
    // survives and its data can still be returned below.
    ed_undo_trim(ctx, drawing, ed_undo_depth);
    // These kinds return the address of their data so that the command can complete it; the
    // address is good until the record is undone or discarded. Other kinds return 1, and 0 means
    // nothing was recorded.
    switch (kind) {
    case UNDO_CUT: case UNDO_COPY: case UNDO_PASTE: case UNDO_COMBINE: case UNDO_CONNECT:
    case UNDO_SEPARATE: case UNDO_ANIMATION: case UNDO_PRINT_ANIMATION:
    case UNDO_BEEP_ANIMATION: case UNDO_SCRIPT_ANIMATION: case UNDO_KEY_ANIMATION:
    case UNDO_PEN_ANIMATION:
        return reinterpret_cast<intptr_t>(r->data);
    default:
        return 1;
    }
}

int ed_undo(EditorContext* ctx, int event) {
    if (!ctx || event != 51)
        return 0;
    DrawingRecord* d = ctx->current;
    UndoRecord* r = ed_undo_head(d);
    if (!undo_on() || !r) {
        ed_notify(ctx, ED_N_UNDO);
        return 0;
    }
    // The record leaves the list before the restore, because a restorer can run a command itself,
    // as restore_compose does with Separate, and this record must be out of reach of any change to
    // the list.
    d->undo = r->next;
    d->undo_count--;
    r->next = nullptr;
    int result = restore(ctx, r);
    // A refused record goes back to the head, with the count corrected, and the same undo can be
    // tried again.
    if (result < 0) {
        ed_undo_push(&d->undo, r);
        d->undo_count++;
        result = 0;
    } else {
        gobj_mem_free(r); // the restorer took back everything the record kept
    }
    if (result == 2)
        ed_dispatch_command(ctx, CMD_SELECT);
    ed_notify(ctx, ED_N_UNDO);
    return result;
}

void ed_undo_trim(EditorContext* ctx, DrawingRecord* drawing, int depth) {
    if (!drawing)
        return;
    UndoRecord** link = reinterpret_cast<UndoRecord**>(&drawing->undo);
    int kept = 0;
    // With depth 2 and five records, the walk passes the two newest and the three oldest are cut
    // off. A negative depth counts as 0 and removes them all.
    while (*link && kept < (depth > 0 ? depth : 0)) {
        link = &(*link)->next;
        ++kept;
    }
    // The tail is detached and the count set before the first record is freed, so the drawing's
    // list never leads to a freed record.
    UndoRecord* rest = *link;
    *link = nullptr;
    drawing->undo_count = static_cast<int16_t>(kept);
    while (rest) {
        UndoRecord* next = rest->next;
        ed_undo_free(ctx, rest);
        rest = next;
    }
}

void ed_undo_free_list(EditorContext* ctx, UndoRecord* record) {
    DrawingRecord* d = ctx ? ctx->current : nullptr;
    // A null record stands for the whole list of the current drawing.
    if (!record) {
        if (d)
            ed_undo_trim(ctx, d, 0);
        return;
    }
    if (d) {
        // The count is lowered only when the record is found in the current drawing's list; a
        // record outside it is freed all the same.
        for (UndoRecord** link = reinterpret_cast<UndoRecord**>(&d->undo); *link;
             link = &(*link)->next)
            if (*link == record) {
                *link = record->next;
                d->undo_count--;
                break;
            }
    }
    record->next = nullptr;
    ed_undo_free(ctx, record);
}

void ed_undo_free_list(DrawingRecord* drawing) {
    if (!drawing)
        return;
    EditorContext* ctx = ed_context;
    DrawingRecord* saved = ctx ? ctx->current : nullptr;
    // discard_data destroys kept objects through the current drawing, so the drawing being emptied
    // is made current for the trim and the previous one is put back afterwards.
    if (ctx)
        ed_doc_set_current(ctx, drawing);
    ed_undo_trim(ctx, drawing, 0);
    if (ctx)
        ed_doc_set_current(ctx, saved);
}

void ed_undo_free(EditorContext* ctx, UndoRecord* record) {
    if (!record)
        return;
    discard_data(ctx, record);
    gobj_mem_free(record);
    ++discarded;
}

void ed_undo_set_count(EditorContext*, DrawingRecord* drawing, int kind, int n) {
    UndoRecord* r = ed_undo_head(drawing);
    // The count can only go down, since the entries were allocated at recording: 3 can become 2
    // but not 4. A newest record of another kind is left unchanged.
    if (r && r->kind == kind && n >= 0 && n < r->count)
        r->count = n;
}

void ed_undo_note_placed(DrawingRecord* drawing, int kind, ObjRecord* obj) {
    UndoRecord* r = ed_undo_head(drawing);
    if (!r || r->kind != kind)
        return;
    if (kind == UNDO_PASTE) {
        auto* p = static_cast<UndoPaste*>(r->data);
        // The count is also the index of the next free slot. Once it reaches the room set aside at
        // recording, further objects are not noted, which keeps the writes inside the block. The
        // separate case works the same way.
        if (r->count < p->room)
            p->placed[r->count++] = obj;
    } else if (kind == UNDO_SEPARATE) {
        auto* s = static_cast<UndoSeparate*>(r->data);
        if (r->count < s->room)
            s->released[r->count++] = obj;
    }
}

void ed_undo_after_restore(EditorContext* ctx) {
    // The bounds and attributes are brought up to date before observers are told of the selection,
    // so they find current values.
    ed_sel_bounds(ctx);
    ed_attrs_from_selection(ctx);
    ed_notify(ctx, ED_N_SELECTION);
    if (ctx->current)
        ed_doc_set_modified(ctx, ctx->current);
}

int ed_undo_discarded(void) {
    return discarded;
}
