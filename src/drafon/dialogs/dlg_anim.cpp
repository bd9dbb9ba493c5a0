// dlg_anim: the generic animation dialog, its callback, the Animation-menu
// tables and marks, and the template-reference clean-up of an animation.
#include "src/drafon/dialogs/dlg_anim.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "anim/anim.h"
#include "anim/anim_db.h"
#include "anim/tgrep.h"
#include "base/msg.h"
#include "cfgdb/ac_desc.h"
#include "graphics/drw.h"
#include "graphics/gobj.h"
#include "graphics/gobj_class.h"
#include "graphics/text.h"
#include "graphics/tvo.h"
#include "src/drafon/dialogs/dlg_anim_int.h"
#include "src/drafon/ui/controls/ctl.h"
#include "src/drafon/core/ed_context.h"
#include "src/drafon/core/ed_doc.h"
#include "src/drafon/core/ed_notify.h"
#include "src/drafon/ui/ed_dlg.h"
#include "src/drafon/shell/ed_menu.h"
#include "src/drafon/ui/ed_help.h"
#include "src/drafon/shell/ed_undo.h"
#include "src/drafon/dialogs/objscr.h"

// Both lists end with 0, which the loop in dlg_marks_after_add relies on to stop. Command 4211
// stands in both, which fixes the order of the calls in dlg_marks_after_delete.
const int16_t dlg_exclusive_commands[] = {4214, 4206, 4211, 4205, 4200, 4201, 4204, 4202, 0};
const int16_t dlg_legend_only_commands[] = {4211, 0};

namespace {

bool in(const int* list, int n, int id) {
    for (int i = 0; i < n; ++i)
        if (list[i] == id)
            return true;
    return false;
}

// The name a dialog shows for an object: its name, else its identifier.
const char* shown_name(const ObjRecord* o) {
    if (!o)
        return "";
    return o->name[0] ? o->name : o->id;
}

// The name a record's dialog shows for its owner: an unnamed animation (a
// chart) goes by the object it is attached to.
const char* owner_name(const ObjRecord* o) {
    while (o && !o->name[0] && !o->id[0] && o->parent)
        o = o->parent;
    return shown_name(o);
}

// Writes fmt with up to two texts in place of its "%s" ("%%" gives "%");
// any other conversion is copied as it stands (a catalogue text is not
// trusted as a format).
void format_texts(char* out, size_t size, const char* fmt, const char* a, const char* b) {
    // The texts are used in order and a third "%s" gives nothing: "%s of %s: 5%%" with "A1" and
    // "T2" becomes "A1 of T2: 5%". A null text or format counts as empty.
    const char* args[2] = {a ? a : "", b ? b : ""};
    int next = 0;
    size_t n = 0;
    // Keeps one byte for the terminator: with size 4 at most three characters are stored and the
    // rest is dropped.
    auto put = [&](char c) {
        if (n + 1 < size)
            out[n++] = c;
    };
    for (const char* p = fmt ? fmt : ""; *p; ++p) {
        if (p[0] == '%' && p[1] == 's') {
            for (const char* s = next < 2 ? args[next] : ""; *s; ++s)
                put(*s);
            ++next;
            ++p;
        } else if (p[0] == '%' && p[1] == '%') {
            put('%');
            ++p;
        } else {
            put(*p);
        }
    }
    if (size)
        out[n] = 0;
}

// Where the table has a value for the field, the text goes there and reaches the control later
// through dlg_fill_controls; without one the control is written directly. The value buffer must
// hold width + 1 bytes, and longer text is cut to width.
void set_field_or_control(TableDesc* t, DlgRecord* dlg, int id, const char* text) {
    FieldDesc* f = anim_find_field(t, id);
    if (f && f->value) {
        std::snprintf(f->value, (size_t)f->width + 1, "%s", text);
        return;
    }
    ed_set_item_text(dlg, id, text);
}

// The kind alone does not settle it for GT_SINPUT: opened from DLG_ANIM_FUNCTION_KEY it is a key
// animation, from another dialog an ordinary one.
int undo_kind_of(int kind, int dialog_id) {
    switch (kind) {
    case GT_RTGBEEP:
        return UNDO_BEEP_ANIMATION;
    case GT_RTGPRINT:
        return UNDO_PRINT_ANIMATION;
    case GT_PEN:
        return UNDO_PEN_ANIMATION;
    default:
        return kind == GT_SINPUT && dialog_id == DLG_ANIM_FUNCTION_KEY ? UNDO_KEY_ANIMATION
                                                                       : UNDO_ANIMATION;
    }
}

// The kinds whose undo record is an UndoRootAnim. The casts in forget and dlg_animation_dialog
// depend on this test, so a kind may be added here only if its record has that layout.
bool root_kind(int undo_kind) {
    return undo_kind == UNDO_PRINT_ANIMATION || undo_kind == UNDO_BEEP_ANIMATION ||
           undo_kind == UNDO_KEY_ANIMATION;
}

// The undo record of step 4 no longer names anim.
void forget(int undo_kind, intptr_t record, ObjRecord* anim) {
    // record is 0 when no undo record was made. Called before anim is destroyed, so that a later
    // undo does not follow a pointer to a freed object.
    if (record && root_kind(undo_kind)) {
        auto* r = reinterpret_cast<UndoRootAnim*>(record);
        if (r->copy == anim)
            r->copy = nullptr;
    }
}

// Puts anim first in owner's list and raises the count. dlg_unlink_attached is not its full
// mirror: it leaves the count to its caller.
void link_head(ObjRecord* owner, ObjRecord* anim) {
    anim->parent = owner;
    anim->prev = nullptr;
    anim->next = owner->first_attached;
    if (anim->next)
        anim->next->prev = anim;
    owner->first_attached = anim;
    owner->attached_count++;
}

// Moves the focus to the control of a refused field.
void focus_field(DlgRecord* dlg, int id) {
    if (id > 0)
        ed_set_focus(ed_dlg_item(dlg, id));
}

// The TVRs and TVOs of obj's tree.
void collect_refs(ObjRecord* obj, ObjRecord** tvrs, int* n, int cap, ObjRecord** tvos, int* m) {
    // Goes depth first through the attached objects, and for a composite through its members too;
    // obj itself is not collected. A full array drops further finds, but the walk goes on, so the
    // other array can still fill.
    for (ObjRecord* a = obj->first_attached; a; a = a->next) {
        if (gobj_type(a) == GT_TVR && *n < cap)
            tvrs[(*n)++] = a;
        else if (gobj_type(a) == GT_TVO && *m < cap)
            tvos[(*m)++] = a;
        collect_refs(a, tvrs, n, cap, tvos, m);
    }
    if (gobj_type(obj) == GT_COMPOSITE)
        for (ObjRecord* c = gobj_group_first(obj, nullptr); c; c = c->next)
            collect_refs(c, tvrs, n, cap, tvos, m);
}

} // namespace

// ---- Tables ------------------------------------------------------------------------

int dlg_animation_command_of_dialog(int dialog_id) {
    // Pairs of dialog and menu command, so dialog 1113 gives 4200. A dialog without a pair gives
    // -1, and the two marks functions then do nothing.
    static const int map[][2] = {{1113, 4200}, {1114, 4201}, {1115, 4202}, {1116, 4203},
                                 {1117, 4206}, {1118, 4205}, {1121, 4207}, {1124, 4211},
                                 {1126, 4204}, {1147, 4216}};
    for (const auto& m : map)
        if (m[0] == dialog_id)
            return m[1];
    return -1;
}

int dlg_menu_animation_kind(int id) {
    static const struct {
        int id;   // command id
        int kind; // animation class type
    } kinds[] = {
        {4200, 6},  {4201, 7},  {4202, 8},  {4203, 10}, {4204, 12}, {4205, 11}, {4206, 9},
        {4207, 19}, {4209, 15}, {4210, 16}, {4211, 21}, {4214, 22}, {4216, 25},
    };
    for (const auto& k : kinds)
        if (k.id == id)
            return k.kind;
    return -1;
}

// ---- Animation objects -------------------------------------------------------------

ObjRecord* dlg_find_animation(ObjRecord* obj, int kind) {
    if (!obj)
        return nullptr;
    // Looks at obj's own attached list, not at what hangs deeper; with several of the kind the one
    // nearest the head is found.
    for (ObjRecord* a = obj->first_attached; a; a = a->next)
        if (gobj_type(a) == kind)
            return a;
    return nullptr;
}

// Takes anim out of the list but keeps its parent and leaves owner's attached_count alone, so the
// caller has to lower the count.
void dlg_unlink_attached(ObjRecord* owner, ObjRecord* anim) {
    if (!owner || !anim)
        return;
    if (owner->first_attached == anim)
        owner->first_attached = anim->next;
    if (anim->prev)
        anim->prev->next = anim->next;
    if (anim->next)
        anim->next->prev = anim->prev;
    anim->next = anim->prev = nullptr;
    // With nothing attached any more the owner stops being dynamic; its other flags stay.
    if (!owner->first_attached)
        owner->flags &= ~(uint32_t)GOBJ_F_DYNAMIC;
}

void dlg_remove_template_refs(EditorContext* ctx, ObjRecord* obj) {
    if (!obj)
        return;
    enum { CAP = 256 };
    ObjRecord* tvrs[CAP];
    ObjRecord* tvos[CAP];
    int n = 0, m = 0;
    // The references are gathered before the first is deleted, so that deleting does not disturb
    // the lists being walked. At most 256 of each sort are handled.
    collect_refs(obj, tvrs, &n, CAP, tvos, &m);
    for (int i = 0; i < n; ++i)
        tgrep_delete_tvr(ctx, tvrs[i]);
    // Entries owned by a TVO of the tree now belong to the outermost TVO.
    ObjRecord* outer = tvo_of_outermost(obj);
    TvoData* od = tvo_data(outer);
    if (!od || !od->ring)
        return;
    for (int i = 0; i < m; ++i) {
        TvoData* td = tvo_data(tvos[i]);
        // The outermost TVO is passed over, since its key is the one the entries are to get.
        if (!td || tvos[i] == outer)
            continue;
        // The ring is circular and od->ring is its fixed point: the walk starts behind it and
        // stops on coming back. With an outer key of 5 and an inner key of 7, an entry owned by 7
        // is then owned by 5.
        for (TvoEntry* e = od->ring->next; e && e != od->ring; e = e->next)
            if (e->owner == td->key)
                e->owner = od->key;
    }
}

// Clears bit 0x40 in the first selected object's font style and in the style for new texts. The
// whole font record is read, changed and sent back, so its other settings survive.
void dlg_clip_text_on(EditorContext* ctx) {
    if (!ctx || !ctx->current || ctx->selection_count <= 0 || !ctx->selection[0])
        return;
    ObjRecord* o = ctx->selection[0];
    TextFontRecord font{};
    GobjQuery q = {TEXT_SC_FONT, (int16_t)sizeof font, &font};
    // An object that does not answer the font query is left alone, and so is the style for new
    // texts.
    if (!gobj_send(ctx->current, o, GOM_QUERY, &q))
        return;
    font.style &= (uint16_t)~0x40u;
    ctx->text_style &= ~0x40u;
    q = {TEXT_SC_FONT, (int16_t)sizeof font, &font};
    gobj_send(ctx->current, o, GOM_SET, &q);
}

// ---- Marks -------------------------------------------------------------------------

void dlg_marks_after_add(int dialog_id) {
    const int cmd = dlg_animation_command_of_dialog(dialog_id);
    EditorContext* ctx = ed_context;
    if (cmd < 0 || !ctx)
        return;
    GuiMenu* m = ed_get_menu(ctx);
    // The value 0 goes with an animation that is there and 1 with none; dlg_marks_after_delete
    // uses the same sense.
    ed_menu_check(m, cmd, 0);
    // These commands can stand beside the others, so adding one disables nothing. The count passed
    // to in() must match the array.
    static const int keep[] = {4203, 4207, 4209, 4210, 4213, 4216};
    if (in(keep, 6, cmd))
        return;
    // Adding through dialog 1113 disables 4214, 4206, 4211, 4205, 4201, 4204 and 4202, and leaves
    // 4200 enabled so that the animation can be opened again.
    for (const int16_t* p = dlg_exclusive_commands; *p; ++p)
        if (*p != cmd)
            ed_menu_enable(m, *p, 0);
}

void dlg_marks_after_delete(ObjRecord* obj, int dialog_id) {
    const int cmd = dlg_animation_command_of_dialog(dialog_id);
    EditorContext* ctx = ed_context;
    if (cmd < 0 || !ctx)
        return;
    GuiMenu* m = ed_get_menu(ctx);
    // obj may hold another animation of kind 19, so the mark follows a fresh search. That is right
    // only when the deleted one has been unlinked before the call.
    if (cmd == 4207) {
        ed_menu_check(m, 4207, dlg_find_animation(obj, 19) ? 0 : 1);
        return;
    }
    ed_menu_check(m, cmd, 1);
    static const int keep[] = {4203, 4209, 4210, 4216};
    if (in(keep, 4, cmd))
        return;
    // The whole list is enabled first and the legend-only commands are grayed after it. In the
    // other order 4211 would end up enabled for objects that are no legend.
    ed_menu_enable_list(ctx, dlg_exclusive_commands);
    if (gobj_type(obj) != GT_LEGEND)
        ed_menu_gray_list(ctx, dlg_legend_only_commands);
}

// Touches no menu itself: the observers do, at once or, inside a change bracket, when the
// outermost one ends.
void dlg_update_animation_menu(EditorContext* ctx) {
    ed_notify(ctx, ED_N_BEEP | ED_N_PRINT_SCREEN | ED_N_FUNCTION_KEYS | ED_N_VIEW_RECORD);
}

// ---- The generic dialog ------------------------------------------------------------

int dlg_animation_dialog(EditorContext* ctx, ObjRecord* obj, int dialog_id, int kind,
                         const char* record_name, DlgRecord* dlg) {
    TableDesc* t = anim_find_ct_by_id(anim_task, dialog_id);
    DrawingRecord* d = ctx ? ctx->current : nullptr;
    if (!t || !d || !obj) {
        ed_dlg_destroy(dlg);
        return -1;
    }
    // 1. The dialog.
    if (!dlg) {
        dlg_anim_register_dialogs();
        // Beep and print screen share one dialog, so its id does not tell which table is open; the
        // help request in the callback takes the table's id for that reason.
        const bool shared = dialog_id == DLG_ANIM_BEEP || dialog_id == DLG_ANIM_PRINT_SCREEN;
        dlg = ed_dlg_create(shared ? DLG_ANIM_ENABLE_TAG : dialog_id, dlg_animation_dialog_proc);
        if (!dlg)
            return -1;
    }
    ed_dlg_set_data(dlg, ctx);
    // 2. Direction pictures.
    if (dialog_id == DLG_ANIM_BAR || dialog_id == DLG_ANIM_LEGEND)
        ed_send_item_message(dlg, DLG_ANIM_DIRECTION, CTLM_LOAD, dialog_id == DLG_ANIM_BAR ? 0 : 2,
                             0);
    else if (dialog_id == DLG_ANIM_CHART)
        ed_send_item_message(dlg, DLG_ANIM_SCROLL_DIR, CTLM_LOAD, 1, 0);
    // 3, 4. The window flags and the undo record.
    const bool undo_on = ed_undo_depth > 0;
    // Read before the undo record is made, so that a cancel can put back the modified bit as it
    // was before the dialog.
    const uint32_t kept_flags = d->window_flags;
    const int ukind = undo_kind_of(kind, dialog_id);
    // The key name reaches ed_undo_record through the context. It is set for this one call and
    // cleared right after, so no later record picks it up.
    if (ukind == UNDO_KEY_ANIMATION)
        ctx->undo_key = record_name;
    const intptr_t urec = ed_undo_record(ctx, d, ukind);
    ctx->undo_key = nullptr;
    // Remembers the record this call made, so a rollback can check that it is still the newest
    // one.
    UndoRecord* made = urec ? ed_undo_head(d) : nullptr;
    // The object is taken from the selection again once the undo record exists; from here on obj
    // is what the selection holds, not necessarily what the caller passed.
    if ((ukind == UNDO_ANIMATION || ukind == UNDO_PEN_ANIMATION) && ctx->selection_count > 0 &&
        ctx->selection[0])
        obj = ctx->selection[0];
    // 5. The animation: the owner's, or a new one with the defaults.
    ObjRecord* owner = obj;
    // A pen hangs on the chart animation, not on the drawn object. When obj is not itself the
    // chart, its chart is looked up; without one owner is null and the call ends with -1.
    if (kind == GT_PEN && gobj_type(obj) != GT_CHART)
        owner = dlg_find_animation(obj, GT_CHART);
    ObjRecord* anim = nullptr;
    // While the dialog runs, 1 means a new animation and 2 one that was there before. The steps
    // after the run depend on the difference: only a new one is linked on OK or destroyed on
    // cancel.
    int result = 1;
    if (owner)
        anim = tgrep_find_anim(owner, kind == GT_PEN ? -GT_PEN : kind, record_name);
    if (anim) {
        anim_record_from_object(t, anim);
        result = 2;
    } else {
        anim = owner ? gobj_create_attached(d, owner, kind) : nullptr;
        if (!anim) {
            ed_dlg_destroy(dlg);
            if (made && ed_undo_head(d) == made)
                ed_undo(ctx, ED_MODE_EXECUTE);
            return -1;
        }
        // The undo record names the new animation, so each path that destroys it has to call
        // forget first.
        if (root_kind(ukind) && urec)
            reinterpret_cast<UndoRootAnim*>(urec)->copy = anim;
        if (record_name) {
            std::memset(anim->id, 0, sizeof anim->id);
            std::memcpy(anim->id, record_name, std::min(sizeof anim->id, std::strlen(record_name)));
        }
        anim_load_field_defaults(t);
    }
    // 6, 7. Names; Delete only for an existing animation.
    if (record_name) {
        set_field_or_control(t, dlg, DLG_ANIM_RECORD_NAME, record_name);
        set_field_or_control(t, dlg, DLG_ANIM_OWNER_NAME, owner_name(obj));
        // A non-zero answer leads to the control being written directly, so the name shows either
        // way.
        anim_set_field_by_column(t, "CHARTID", owner_name(obj)); // a pen's chart
    } else if (anim_set_field_by_column(t, "SYMBOLID", shown_name(obj)) != 0) {
        ed_set_item_text(dlg, DLG_ANIM_RECORD_NAME, shown_name(obj));
    }
    ed_enable(ed_dlg_item(dlg, DLG_ANIM_DELETE), result == 2);
    // 8. Links, then the controls.
    anim_set_drawing_name(d->name ? d->name : "");
    // Animation dialogs can nest, as Edit Pens opens from a running one. The outer table and
    // dialog are kept here and put back at the end.
    TableDesc* outer = ctx->table;
    void* outer_dialog = t->dialog_work;
    t->dialog_work = dlg;
    t->current_object = anim;
    t->current_drawing = d;
    anim_set_record_owner(t, obj->id);
    // The callback finds its table through ctx->table, so this must be set before the dialog runs.
    ctx->table = t;
    // Comes after the defaults or the object's record, the names and the links are in t, because
    // the controls are filled from them.
    dlg_fill_controls(t);
    // 9. A TEXT is selected alone.
    if (gobj_type(obj) == GT_TEXT)
        ctx->selection_flags |= 2;
    // 10. The title.
    char key[32];
    std::snprintf(key, sizeof key, "DT_%s", anim->cls ? anim->cls->name : "");
    char title[160];
    if (record_name)
        format_texts(title, sizeof title, msg_lookup(key), record_name, shown_name(obj));
    else
        format_texts(title, sizeof title, msg_lookup(key), shown_name(obj), nullptr);
    ed_set_window_text(dlg, title);
    // 11. Run it.
    int end = ed_dlg_run(dlg);
    // Edit Pens may have put a copy of the object in its place: go on with
    // what the drawing and the CT hold now.
    if ((ukind == UNDO_ANIMATION || ukind == UNDO_PEN_ANIMATION) && ctx->selection_count > 0 &&
        ctx->selection[0] && ctx->selection[0] != obj) {
        obj = ctx->selection[0];
        owner = kind == GT_PEN ? dlg_find_animation(obj, GT_CHART) : obj;
    }
    // The table's pointer wins over the local one; it may be null by now, which the next test
    // turns into a cancel.
    if (t->current_object != anim)
        anim = t->current_object;
    if (!anim || !owner)
        end = DLG_ANIM_CANCEL;
    ObjRecord* root = drw_root(d);
    if (end == DLG_ANIM_OK) {
        // The controls go into the table's fields first and the fields into the object second; the
        // other way round the object would get the values from before the edit.
        dlg_validate_fields(t, dlg_store_field_value);
        anim_record_to_object(t, anim);
        if (root)
            root->flags |= GOBJ_F_SCRIPTED;
        obj->flags |= GOBJ_F_DYNAMIC | GOBJ_F_SCRIPTED;
        // A pen's chart is flagged as well as the object that carries the chart.
        if (kind == GT_PEN && owner)
            owner->flags |= GOBJ_F_DYNAMIC | GOBJ_F_SCRIPTED;
        dlg_marks_after_add(dialog_id);
        if (obj->flags & GOBJ_F_TEMPLATE)
            ed_notify(ctx, ED_N_ANIMATION); // the Template item's mark
        // An animation found earlier is already in the owner's list; linking it again would break
        // the list and count it twice.
        if (result == 1)
            link_head(owner, anim);
        ed_doc_set_modified(ctx, d);
        objscr_update_events(ctx, obj); // an open script lists the new events
    } else if (end == DLG_ANIM_DELETE) {
        // An animation not yet stored has no place in the list, the count or the marks, so Delete
        // then only forgets and destroys it. For an existing one the order matters: references,
        // list and cross-references are dealt with while the object still exists.
        if (result == 2) {
            dlg_remove_template_refs(ctx, anim);
            tgrep_purge_template_vars(ctx, obj);
            dlg_unlink_attached(owner, anim);
            anim_xref_anim_list(anim, owner, 0);
            // The unlink leaves the count alone, so it is lowered here to balance link_head.
            owner->attached_count--;
            dlg_marks_after_delete(obj, dialog_id);
            ed_doc_set_modified(ctx, d);
        }
        forget(ukind, urec, anim);
        gobj_destroy(d, anim);
        ed_notify(ctx, ED_N_SELECTION);
        result = 3;
    } else {
        // A new animation was not linked yet, so destroying it is enough. This comes before
        // ed_undo, and forget before the destruction, so that the undo does not meet the freed
        // object.
        if (result == 1 && anim) {
            dlg_remove_template_refs(ctx, anim);
            forget(ukind, urec, anim);
            gobj_destroy(d, anim);
        }
        // Only the record made here is undone, never an older one.
        if (made && ed_undo_head(d) == made)
            ed_undo(ctx, ED_MODE_EXECUTE);
        // Puts the flags back after the undo, so a cancelled dialog does not leave the drawing
        // marked as modified. With undo off they stay as they are.
        if (undo_on)
            d->window_flags = kept_flags;
        result = 0;
    }
    ed_dlg_destroy(dlg);
    // The outer dialog and table come back, while the object links are cleared so that the table
    // does not point at an animation that may be gone.
    t->dialog_work = outer_dialog;
    t->current_object = nullptr;
    t->current_drawing = nullptr;
    ctx->table = outer;
    return result;
}

// ---- The callback ------------------------------------------------------------------

namespace {

// A click on a control of a kept radio group.
void kept_click(TableDesc* t, DlgRecord* dlg, const DlgKeptGroup* g, int control) {
    FieldDesc* f = anim_find_field(t, g->field);
    if (f && f->value && f->width > 0) {
        char cur = f->value[0];
        // In these two fields a value that does not start with a digit, an empty one included,
        // counts as "0", so the button belonging to "0" is unchecked.
        if ((g->field == 1700 || g->field == 1711) && !std::isdigit((unsigned char)cur))
            cur = '0';
        const int old = dlg_kept_index(g, f, cur);
        if (old >= 0)
            ed_check_item(dlg, g->field + old, 0);
        const bool empty = f->value[0] == 0;
        // Buttons are numbered from the field's id: for field 1700 a control 1702 is index 2.
        f->value[0] = dlg_kept_char(g, f, control - g->field);
        // An empty value needs a new terminator behind its first character; a longer one keeps the
        // text that follows.
        if (empty)
            f->value[1] = 0;
    }
    ed_check_item(dlg, control, 1);
}

// Answers 0 when the key was handled and 1 when it was not. The tag key counts as handled even if
// no field has the focus.
int accelerator(EditorContext* ctx, DlgRecord* dlg, int id) {
    TableDesc* t = ctx ? ctx->table : nullptr;
    if (id == DLG_ANIM_ACCEL_TAG) {
        QWidget* focus = nullptr;
        const int field = ed_dlg_focus_id(dlg, &focus);
        if (field > 0 && t)
            dlg_insert_tag(t, tgrep_find_tvr(t->current_object, field), ctx, field);
        // Inserting a tag can move the focus, so it goes back to the widget noted before.
        ed_restore_focus(&focus);
        return 0;
    }
    if (id == DLG_ANIM_ACCEL_HELP) {
        ed_help(t ? t->id : dlg->id, ed_dlg_focus_id(dlg, nullptr));
        return 0;
    }
    return 1;
}

} // namespace

// Answers 0 for what it handled and 1 for the rest. It stores nothing in the object: OK, Cancel
// and Delete just end the dialog, and dlg_animation_dialog acts on the id it gets back.
int dlg_animation_dialog_proc(DlgEvent* event, void* value, void* data) {
    auto* ctx = static_cast<EditorContext*>(data);
    if (!event)
        return 1;
    // Without a dialog in the event this is an accelerator: the event pointer is then the dialog
    // record itself, and value carries the accelerator's id.
    if (!event->dialog)
        return accelerator(ctx, reinterpret_cast<DlgRecord*>(event), (int)(intptr_t)value);
    DlgRecord* dlg = event->dialog;
    const int id = event->control_id;
    TableDesc* t = ctx ? ctx->table : nullptr;
    if (const DlgKeptGroup* g = dlg_kept_group_of_control(id)) {
        // A group whose field the table lacks falls through to the switch below, which has no case
        // for it unless its id is one of the buttons.
        if (t && anim_find_field(t, g->field)) {
            kept_click(t, dlg, g, id);
            return 0;
        }
    }
    switch (id) {
    case DLG_ANIM_OK: {
        // 0 lets the dialog end. Otherwise it stays open, and a positive answer is the id of the
        // field that gets the focus.
        const int rc = dlg_check_fields(t);
        if (rc == 0)
            ed_dlg_end(dlg, DLG_ANIM_OK);
        else
            focus_field(dlg, rc);
        return 0;
    }
    case DLG_ANIM_CANCEL:
    case DLG_ANIM_DELETE:
        // Neither choice checks the fields, so a dialog with a refused value can still be left.
        ed_dlg_end(dlg, id);
        return 0;
    case DLG_ANIM_HELP:
        ed_help(dlg->id == DLG_ANIM_ENABLE_TAG && t ? t->id : dlg->id, DLG_ANIM_HELP);
        return 0;
    case DLG_ANIM_EDIT_PENS:
        // May change the selected object or the table's current animation while this dialog runs;
        // dlg_animation_dialog reads both again after the run.
        dlg_chart_edit_pens(ctx, dlg);
        return 0;
    default:
        return 1;
    }
}
