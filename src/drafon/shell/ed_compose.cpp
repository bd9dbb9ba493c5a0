// ed_compose: Combine, Connect and Separate.
#include "src/drafon/shell/ed_compose.h"

#include <vector>

#include "anim/anim_db.h"
#include "base/host.h"
#include "base/msg.h"
#include "graphics/drw.h"
#include "graphics/gobj.h"
#include "graphics/gobj_class.h"
#include "graphics/tvo.h"
#include "src/drafon/shell/ed_clip.h"
#include "src/drafon/core/ed_context.h"
#include "src/drafon/core/ed_doc.h"
#include "src/drafon/core/ed_notify.h"
#include "src/drafon/shell/ed_draw.h"
#include "src/drafon/shell/ed_menu.h"
#include "src/drafon/dialogs/dlg_tvo.h"
#include "src/drafon/shell/ed_sel.h"
#include "src/drafon/shell/ed_undo.h"
#include "src/drafon/shell/ed_view.h"
#include "src/drafon/dialogs/objscr.h"

namespace {

// The KIND_ values are arguments of ed_make_composite and differ from the flags stored in the
// composite: 0 becomes ED_COMP_CONNECTED (1), 1 becomes ED_COMP_PLAIN (2) and 2 becomes
// ED_COMP_COMBINED (16).
enum {
    CMD_DELETE = 4123,
    EV_FROM_UNDO = 22,
    EV_EXECUTE = 51,
    EV_END = 52,
    GROUP_FLAGS = 1282,
    KIND_CONNECT = 0,
    KIND_PLAIN = 1,
    KIND_COMBINE = 2,
};

// Works once: ed_make_composite clears it when it tries to make a record. With undo off that step
// is skipped and the flag stays set.
bool fail_table = false; // ed_compose_fail_table

bool undo_on() {
    return ed_undo_depth > 0;
}

void set_kind_flag(DrawingRecord* d, ObjRecord* comp, int16_t flag) {
    // The query holds the address of the parameter, so it is good only during this send.
    GobjQuery q = {GROUP_FLAGS, 2, &flag};
    gobj_send(d, comp, GOM_SET, &q);
}

void apply_attrs(EditorContext* ctx, ObjRecord* comp) {
    gobj_send(ctx->current, comp, GOM_SET_FILL, &ctx->fill);
    gobj_send(ctx->current, comp, GOM_SET_LINE, &ctx->line);
}

// Connect: orders and turns the selection so that each part starts where
// the previous one ends, from the selection's left-bottom corner.
void order_for_connect(EditorContext* ctx) {
    DrawingRecord* d = ctx->current;
    const int n = ctx->selection_count;
    // Row i describes selection[i]; every move below is made in both arrays to keep them in step.
    std::vector<EdEndPoints> table(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        ObjRecord* o = ctx->selection[i];
        // Preset with the rectangle's corners, which stand if the object leaves the points
        // unchanged.
        GobjPoint pts[2] = {{o->rect.x1, o->rect.y1}, {o->rect.x2, o->rect.y2}};
        gobj_send(d, o, GOM_END_POINTS, pts);
        table[i] = {pts[0].x, pts[0].y, pts[1].x, pts[1].y};
    }
    const ObjRect& s = ctx->selection_rect;
    // The rectangle's corners may come in either order: x1 = 50, x2 = 20, y1 = 10, y2 = 40 gives
    // the starting point (20, 10).
    int32_t c[2] = {s.x1 < s.x2 ? s.x1 : s.x2, s.y1 < s.y2 ? s.y1 : s.y2};
    for (int k = 0; k < n; ++k) {
        int idx = 0;
        // Only the parts not yet placed are searched, and the index counts from row k: with k = 2,
        // an answer of 1 means row 3.
        const bool end = ed_nearest_endpoint(c, &table[k], n - k, &idx) == 1;
        idx += k;
        EdEndPoints e = table[idx];
        ObjRecord* o = ctx->selection[idx];
        if (end) {
            // The row's copy is swapped along with the object, so that c moves on to the new end.
            // A part from (0, 0) to (10, 0), reached at (10, 0), is turned and the search goes on
            // from (0, 0).
            gobj_send(d, o, GOM_REVERSE, nullptr);
            e = {e.end_x, e.end_y, e.start_x, e.start_y};
        }
        c[0] = e.end_x;
        c[1] = e.end_y;
        // Shifts the rows between up by one instead of swapping, which keeps the order of the
        // rest: A B C D with k = 1 and idx = 3 becomes A D B C.
        for (int j = idx; j > k; --j) {
            table[j] = table[j - 1];
            ctx->selection[j] = ctx->selection[j - 1];
        }
        table[k] = e;
        ctx->selection[k] = o;
    }
}

} // namespace

int32_t ed_distance2(const int32_t* a, const int32_t* b) {
    // Unsigned, because signed overflow is undefined in C++. A negative difference still squares
    // correctly: -3 is held as 4294967293, whose square wraps to 9, so (0, 0) and (3, 4) give 25.
    const uint32_t dx = static_cast<uint32_t>(a[0]) - static_cast<uint32_t>(b[0]);
    const uint32_t dy = static_cast<uint32_t>(a[1]) - static_cast<uint32_t>(b[1]);
    return static_cast<int32_t>(dx * dx + dy * dy); // wraps as 32-bit arithmetic does
}

int ed_nearest_endpoint(const int32_t* point, const EdEndPoints* entries, int count, int* index) {
    int best = 0;
    int32_t best_d = 0;
    for (int i = 0; i < count; ++i) {
        const int32_t p[2] = {entries[i].start_x, entries[i].start_y};
        const int32_t dist = ed_distance2(point, p);
        // The first entry sets the distance to beat; the strict comparison keeps the lower index
        // on a tie.
        if (i == 0 || dist < best_d) {
            best = i;
            best_d = dist;
        }
    }
    int end = 0;
    for (int i = 0; i < count; ++i) {
        const int32_t p[2] = {entries[i].end_x, entries[i].end_y};
        const int32_t dist = ed_distance2(point, p);
        // best_d carries over from the start points, so an end at the same distance loses. A
        // closed part, whose start and end coincide, is therefore not turned.
        if (dist < best_d) {
            best = i;
            best_d = dist;
            end = 1;
        }
    }
    if (index)
        *index = best;
    return end;
}

void ed_compose_fail_table(int on) {
    fail_table = on != 0;
}

// Works in a fixed order: checks, composite and undo record, then the relinking. Every early
// return comes before the first part is unlinked.
int ed_make_composite(EditorContext* ctx, int event, int kind) {
    if (event == EV_END)
        return 1;
    DrawingRecord* d = ctx ? ctx->current : nullptr;
    if (event != EV_EXECUTE || !d || ctx->selection_count < 2)
        return 0;
    // 1, 2.
    if (dlg_check_template_variable_conflicts(ctx) == -1)
        return 0;
    const int n = ctx->selection_count;
    // The limit concerns the undo record's part table, so it does not apply with undo off.
    if (undo_on() && n > ED_COMBINE_MAX) {
        host_message_box_styled(msg_lookup("COMBERR"), "", MBK_OK);
        return 0;
    }
    // 3.  The composite first, then the record with its part table: a
    // failure of either leaves nothing behind.
    ObjRecord* comp = gobj_create(d, "COMPOSITE");
    if (!comp)
        return 0;
    apply_attrs(ctx, comp);
    UndoCompose* rec = nullptr;
    if (undo_on()) {
        const int ukind = kind == KIND_CONNECT ? UNDO_CONNECT : UNDO_COMBINE;
        // The test switch leaves rec null, which takes the same path as a real failure: the new
        // composite is destroyed.
        if (!fail_table)
            rec = reinterpret_cast<UndoCompose*>(ed_undo_record(ctx, d, ukind));
        fail_table = false;
        if (!rec) {
            gobj_destroy(d, comp);
            return 0;
        }
    }
    // 4, 5.
    ed_name_new_object(ctx, comp, 1);
    int16_t flag = ED_COMP_PLAIN;
    if (kind == KIND_COMBINE) {
        flag = ED_COMP_COMBINED;
    } else if (kind == KIND_CONNECT) {
        flag = ED_COMP_CONNECTED;
        order_for_connect(ctx);
        apply_attrs(ctx, comp);
    }
    // 6.
    if (rec) {
        // The links must be saved before the loop below overwrites them. The table runs backwards
        // through the selection as Connect has ordered it: with n = 3, parts[0] holds
        // selection[2].
        rec->composite = comp;
        for (int j = 0; j < n; ++j) {
            ObjRecord* o = ctx->selection[n - 1 - j];
            rec->parts[j] = {o, o ? o->prev : nullptr, o ? o->next : nullptr};
        }
    }
    // 7, 8.
    ObjRecord* outer = ctx->selection[0] ? ctx->selection[0]->parent : nullptr;
    ObjRecord* outer_head = outer ? gobj_group_first(outer, nullptr) : nullptr;
    ObjRecord* chain = nullptr;
    bool any_template = false;
    // Taking the last first and putting each in front leaves the chain in selection order: for A B
    // C it grows as C, B C, A B C.
    for (int i = n - 1; i >= 0; --i) {
        ObjRecord* o = ctx->selection[i];
        ctx->selection[i] = nullptr;
        if (!o)
            continue;
        any_template |= (o->flags & GOBJ_F_TEMPLATE) != 0;
        if (outer) {
            ed_unlink_object(&outer_head, o);
        } else {
            ed_unlink_object(&d->objects, o);
            // Each part leaves the count and the composite adds one later: 3 parts out of 10
            // objects leave 8.
            d->object_count--;
        }
        // ed_unlink_object leaves the object's own links alone, so they are set anew here.
        o->prev = nullptr;
        o->next = chain;
        if (chain)
            chain->prev = o;
        o->parent = comp;
        chain = o;
    }
    ctx->selection_count = 0;
    // 9.
    ed_object_link_msg(ctx, comp, chain);
    set_kind_flag(d, comp, flag);
    gobj_send(d, comp, GOM_PREPARE, nullptr);
    // Asked after the members are linked, since the rectangle depends on them.
    gobj_send(d, comp, GOM_BOUNDS, &comp->rect);
    // 10, 11.
    if (outer) {
        // outer_head is what remains of the outer chain, null when every member was taken. The
        // composite goes before it, and linking the chain anew recounts the outer composite.
        comp->prev = nullptr;
        comp->next = outer_head;
        if (outer_head)
            outer_head->prev = comp;
        ed_object_link_msg(ctx, outer, comp);
        ObjRecord* top = ed_top_ancestor(outer);
        gobj_send(d, top, GOM_BOUNDS, &top->rect);
    } else {
        comp->prev = comp->next = nullptr;
        gobj_insert_by_layer(&d->objects, comp, 0);
        d->object_count++;
    }
    ObjRecord* member_ctx = outer ? comp : nullptr;
    ed_sel_clear(ctx);
    // Set between the clear and the add, so that it holds whatever the clear did to it.
    ctx->member_context = member_ctx;
    ed_sel_add(ctx, comp);
    ed_sel_bounds(ctx);
    // 12.
    ed_attrs_from_selection(ctx);
    ed_notify(ctx, ED_N_SELECTION);
    if (any_template)
        dlg_merge_template_variables(ctx, comp);
    ed_repaint(ctx, d, &comp->rect);
    ed_doc_set_modified(ctx, d);
    return 0;
}

int ed_cmd_compose(EditorContext* ctx, int event) {
    return ed_make_composite(ctx, event, KIND_PLAIN);
}

int ed_cmd_connect(EditorContext* ctx, int event) {
    return ed_make_composite(ctx, event, KIND_CONNECT);
}

int ed_cmd_combine(EditorContext* ctx, int event) {
    return ed_make_composite(ctx, event, KIND_COMBINE);
}

int ed_cmd_separate(EditorContext* ctx, int event) {
    DrawingRecord* d = ctx ? ctx->current : nullptr;
    if ((event != EV_EXECUTE && event != EV_FROM_UNDO) || !d || ctx->selection_count != 1)
        return 0;
    // 1, 2.
    if (!objscr_check_command(ctx, CMD_DELETE))
        return 0;
    ObjRecord* comp = ctx->selection[0];
    int16_t count = 0;
    // For an object that is no composite, first is null and the command ends below.
    ObjRecord* first = gobj_type(comp) == GT_COMPOSITE ? gobj_group_first(comp, &count) : nullptr;
    if (!first || count <= 0)
        return 0;
    // 3.
    std::vector<char> clash;
    bool any_clash = false;
    for (ObjRecord* m = first; m; m = m->next) {
        // Finding the composite itself is no clash, since its name goes away with it. The answers
        // are kept by position in the chain, not by pointer.
        ObjRecord* other = gobj_find_sibling_by_name(d, comp, m->name);
        clash.push_back(other && other != comp);
        any_clash |= clash.back() != 0;
    }
    if (any_clash && host_message_box_styled(msg_lookup("SEPARATEM"), msg_lookup("SEPARATET"),
                                             MBK_WARN_OK_CANCEL) != MBR_OK)
        return 0;
    // 4.
    if (event == EV_EXECUTE && ed_undo_record(ctx, d, UNDO_SEPARATE)) {
        // Recording may put another object in the selection, so both pointers are read again. The
        // clash answers still fit, being matched by position.
        comp = ctx->selection[0];
        first = gobj_group_first(comp, &count);
    }
    // A fixed list, because the relinking below overwrites the next links that a walk would
    // follow.
    std::vector<ObjRecord*> members;
    for (ObjRecord* m = first; m; m = m->next)
        members.push_back(m);
    // 5.
    for (size_t i = 0; i < members.size() && i < clash.size(); ++i)
        if (clash[i])
            ed_unique_object_name(ctx, members[i], comp);
    // 6, 7.
    ObjRecord* outer = comp->parent;
    ed_sel_alloc(ctx, static_cast<int>(members.size()));
    for (ObjRecord* m : members) {
        dlg_stash_template_variables(ctx, comp, m);
        m->flags &= ~static_cast<uint32_t>(GOBJ_F_ROT_CENTRE);
    }
    // Comes after every member has had its stash call and before the template members are merged
    // and committed.
    dlg_split_template_variables(ctx, comp);
    for (ObjRecord* m : members) {
        if (m->flags & GOBJ_F_TEMPLATE) {
            tvo_merge_subtree(m);
            dlg_reconcile_template_variables(ctx, m);
            dlg_keep_referenced_template_variables(ctx, m);
            dlg_commit_template_variables(ctx, m);
        }
    }
    // The members leave the composite before they are linked elsewhere.
    ed_object_link_msg(ctx, comp, nullptr);
    if (outer) {
        // 8.
        ObjRecord* head = gobj_group_first(outer, nullptr);
        // The members go to the end of the outer chain in their own order: X comp Y with members a
        // and b becomes X Y a b. If comp was alone, last is null and the first member becomes the
        // head.
        ed_unlink_object(&head, comp);
        ObjRecord* last = nullptr;
        for (ObjRecord* o = head; o; o = o->next)
            last = o;
        for (ObjRecord* m : members) {
            m->prev = last;
            m->next = nullptr;
            if (last)
                last->next = m;
            else
                head = m;
            last = m;
        }
        ed_object_link_msg(ctx, outer, head);
        ObjRecord* top = ed_top_ancestor(outer);
        gobj_send(d, top, GOM_BOUNDS, &top->rect);
        ctx->member_context = head;
        ctx->selection_flags |= ED_SEL_KEEP_MEMBER;
        ed_sel_clear(ctx);
        // Set again after the clear, so that the members are added with the outer chain as
        // context.
        ctx->member_context = head;
        for (ObjRecord* m : members) {
            ed_sel_add(ctx, m);
            ed_undo_note_placed(d, UNDO_SEPARATE, m);
        }
    } else {
        // 9.
        gobj_unlink(&d->objects, comp);
        // The composite goes and its members come: 10 objects and 4 members give 13.
        d->object_count += static_cast<int32_t>(members.size()) - 1;
        for (ObjRecord* m : members) {
            m->parent = nullptr;
            // These still point to the former fellow members and must be cleared before the
            // insertion.
            m->next = m->prev = nullptr;
            gobj_insert_by_layer(&d->objects, m, 0);
            ed_sel_add(ctx, m);
            ed_undo_note_placed(d, UNDO_SEPARATE, m);
        }
    }
    // 10, 11.
    ed_sel_bounds(ctx);
    ed_attrs_from_selection(ctx);
    ed_notify(ctx, ED_N_SELECTION);
    // By now comp has neither members nor neighbours, so destroying it does not reach the objects
    // just placed.
    comp->next = comp->prev = nullptr;
    anim_xref_objects(comp, 0, 0);
    gobj_destroy(d, comp);
    // 12.
    ed_repaint(ctx, d, &ctx->selection_rect);
    ed_doc_set_modified(ctx, d);
    return 1;
}
