// ed_menu: the menu bar, its accelerators and the menu state.
#include "src/drafon/shell/ed_menu.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "base/msg.h"
#include "graphics/drw.h"
#include "graphics/gobj.h"
#include "graphics/gobj_class.h"
#include "graphics/gobj_data.h"
#include "graphics/gr_event.h"
#include "platform/gui/gui.h"
#include "src/drafon/dialogs/dlg_anim.h"
#include "src/drafon/shell/ed_cmd.h"
#include "src/drafon/core/ed_context.h"
#include "src/drafon/core/ed_notify.h"
#include "src/drafon/shell/ed_find.h"
#include "src/drafon/shell/ed_frame.h"
#include "src/drafon/shell/ed_main.h"
#include "src/drafon/shell/ed_toolbox.h"
#include "src/drafon/shell/ed_undo.h"

// ---- Id lists ----------------------------------------------------------------------

const int16_t ed_list_startup_enable[] = {4101, 4111, 4108, 4109, 4110, 4106, 4176, 4177, 4240,
                                          4241, 4113, 4115, 4112, 5012, 4402, 4401, 4403, 4406,
                                          4404, 4405, 0};
// Shares no id with the start-up enable list, so the order in which ed_menu_initial applies the
// two does not matter. Like the other lists it ends at 0, which therefore cannot serve as a
// command id.
const int16_t ed_list_startup_gray[] = {
    4102, 4103, 4104, 4105, 4136, 4125, 4124, 4126, 4122, 4139, 4140, 4114, 4121, 4137,
    4123, 4131, 4127, 4128, 4129, 4130, 4133, 4134, 4135, 4220, 4227, 4229, 4228, 4150,
    4151, 4152, 4153, 4154, 4155, 4156, 4157, 4158, 4174, 4170, 4171, 4172, 4173, 4212,
    4230, 4214, 4206, 4211, 4205, 4200, 4201, 4204, 4202, 4203, 4209, 4210, 4207, 4301,
    4302, 4303, 4213, 4231, 4232, 4233, 4234, 4235, 4236, 4216, 4138, 0};
// Each id here is also in the start-up gray list, so closing the last drawing takes back what
// opening one enabled. 4234 and 4236 are left out because they depend on the drawing's info
// record.
const int16_t ed_list_drawing_open[] = {4102, 4103, 4104, 4105, 4136, 4122, 4139, 4114, 4121, 4137,
                                        4220, 4150, 4151, 4152, 4153, 4154, 4155, 4156, 4157, 4158,
                                        4170, 4171, 4172, 4173, 4212, 4209, 4210, 4207, 4213, 4229,
                                        4231, 4301, 4302, 4303, 4232, 4233, 4235, 0};
// What is grayed when nothing is selected. 4229 is not in it although the selection lists enable
// it: it belongs to the open drawing and stays on.
const int16_t ed_list_selection[] = {4125, 4124, 4123, 4131, 4127, 4128, 4129, 4130, 4133,
                                     4134, 4135, 4227, 4174, 4214, 4206, 4211, 4205, 4200,
                                     4201, 4204, 4202, 4203, 4216, 4138, 0};
// Differs from the composite list in two ids: 4127 is on here and gray for a composite, while 4135
// is gray here and on for a composite.
const int16_t ed_list_one_enable[] = {4125, 4124, 4123, 4127, 4128, 4129,
                                      4130, 4227, 4229, 4174, 4138, 0};
const int16_t ed_list_one_gray[] = {4131, 4133, 4134, 4135, 0};
const int16_t ed_list_composite_enable[] = {4125, 4124, 4123, 4128, 4129, 4130,
                                            4135, 4227, 4229, 4174, 4138, 0};
const int16_t ed_list_composite_gray[] = {4131, 4127, 4133, 4134, 0};
// Applied after the enable lists as a correction: for a composite inside another composite it
// takes back 4135, and for several selected parts 4133 and 4134.
const int16_t ed_list_part_gray[] = {4135, 4133, 4134, 0};
const int16_t ed_list_several_enable[] = {4125, 4124, 4123, 4128, 4131, 4133, 4134,
                                          4227, 4229, 4129, 4130, 4138, 0};
const int16_t ed_list_several_gray[] = {4127, 4135, 4174, 0};
// Covers 4214 and the ids of the per-type lists below. 4203 and 4216 are not in it, so code that
// uses this list has to handle those two separately.
const int16_t ed_list_animation[] = {4214, 4206, 4211, 4205, 4200, 4201, 4204, 4202, 0};
const int16_t ed_list_order[] = {4129, 4130, 0};
// 4212 and 4230 are absent. 4230 is switched on for the test through kCycleTest, and 4212 keeps
// the state it had.
const int16_t ed_list_test_gray[] = {
    4101, 4111, 4102, 4108, 4103, 4104, 4109, 4110, 4105, 4106, 4136, 4125, 4124, 4126,
    4122, 4139, 4140, 4121, 4137, 4123, 4131, 4127, 4128, 4129, 4130, 4133, 4134, 4135,
    4220, 4227, 4229, 4228, 4232, 4150, 4151, 4152, 4153, 4154, 4155, 4156, 4157, 4158,
    4174, 4170, 4171, 4172, 4173, 4214, 4206, 4211, 4205, 4200, 4201, 4204, 4202, 4203,
    4209, 4210, 4207, 4213, 4176, 4177, 4240, 4241, 4301, 4302, 4303, 4231, 4235, 4234,
    4233, 4236, 4216, 4113, 4114, 4138, 4115, 4112, 5012, 4402, 4401, 4403, 4406, 4404,
    4405, 0};

namespace {

const int16_t kCycleTest[] = {4230, 0};
const int16_t kFindNext[] = {4140, 0};
const int16_t kPaste[] = {4126, 0};

// Order matters in these per-type lists: update_one marks the first id for which the object has an
// animation. Each id must also be in ed_list_animation, or it would not be grayed and unchecked
// with the rest.
const int16_t kAnimBox[] = {4200, 4201, 4204, 4202, 0};
const int16_t kAnimShape[] = {4200, 4201, 4202, 0};
const int16_t kAnimText[] = {4200, 4201, 4204, 4206, 4205, 4202, 0};
const int16_t kAnimLegend[] = {4211, 0};

// Catalogue keys of the undo kinds 1 to 30 (null: none).
const char* const kUndoKeys[31] = {
    nullptr,         "CUT",          "COPY",           "PASTE",          "ALIGN",
    "RESHAPE",       "COMBINE",      "CONNECT",        "SEPARATET",      "DRAW",
    "OBJECT_NAME",   "LINE_STYLE",   "FILL_STYLE",     "TEXT_ATTRIBUTES", "VIEWPORT",
    "MOVE",          "STRETCH",      "ANIMATION",      "STRETCHED_MOVE", nullptr,
    nullptr,         "DELETE1",      nullptr,          "MOVE_TO_TOP",    "MOVE_TO_BOTTOM",
    "ANIMATION",     "ANIMATION",    "SCRIVANE_ANIMATION", "ROTATE",     "ANIMATION",
    "ANIMATION",
};

GuiWindow* frame_keys = nullptr; // the window table 1003 is on

// A UTF-8 table text in the code page.
std::string cp_text(const char* utf8) {
    // The converted text is a heap block, copied into the string and freed. If the conversion
    // gives null, the text is empty.
    char* cp = msg_utf8_to_cp(utf8 ? utf8 : "");
    std::string s = cp ? cp : "";
    std::free(cp);
    return s;
}

} // namespace

// ---- Building ----------------------------------------------------------------------

int ed_menu_language_index(int ui_language) {
    return ui_language == ED_LANG_DE ? ED_ML_DE : ui_language == ED_LANG_FR ? ED_ML_FR : ED_ML_EN;
}

GuiMenu* ed_menu_build(int language, GuiMenu** windows) {
    // The language is used as an index into each entry's texts, so a value outside 0 to 2 falls
    // back to English.
    if (language < 0 || language > 2)
        language = ED_ML_EN;
    int n;
    const EdMenuEntry* e = ed_menu_entries(&n);
    GuiMenu* bar = gui_menu_new_bar();
    if (!bar)
        return nullptr;
    // The entry table is flat: a popup entry opens a level and an end entry closes it.
    // stack[depth] is the menu now being filled. The bar takes slot 0, which leaves room for three
    // nested popups.
    GuiMenu* stack[4] = {bar};
    int depth = 0;
    for (int i = 0; i < n; i++) {
        std::string text = cp_text(e[i].text[language]);
        switch (e[i].kind) {
        case ED_ME_POPUP: {
            GuiMenu* p = gui_menu_new_popup();
            // The depth is tested before anything is stored. The new popup is not attached to the
            // bar yet, so it has to be freed separately.
            if (!p || depth + 1 >= 4) {
                gui_menu_free(p);
                gui_menu_free(bar);
                return nullptr;
            }
            gui_menu_append_popup(stack[depth], p, text.c_str());
            stack[++depth] = p;
            break;
        }
        case ED_ME_ITEM:
            gui_menu_append(stack[depth], e[i].id, text.c_str(), 0);
            // Hands back the popup that holds 4301. Without such an entry *windows is not written,
            // so the caller should set it beforehand, and it must not be used when the function
            // returns null.
            if (windows && e[i].id == 4301)
                *windows = stack[depth];
            break;
        case ED_ME_SEPARATOR:
            gui_menu_append(stack[depth], 0, "", GUI_MF_SEPARATOR);
            break;
        case ED_ME_END:
            // An end entry at bar level is ignored, so the index cannot drop below 0.
            if (depth > 0)
                --depth;
            break;
        }
    }
    return bar;
}

int ed_install_accelerators(GuiWindow* frame) {
    int n;
    const EdAccel* t = ed_accelerator_table(&n);
    // A fixed table: entries after the 64th are left out without a report.
    GuiAccel keys[64];
    if (n > 64)
        n = 64;
    for (int i = 0; i < n; i++)
        keys[i] = GuiAccel{t[i].key, t[i].flags, t[i].id};
    if (gui_set_accelerators(frame, keys, n) != GUI_OK)
        return -1;
    // Remembered only after success, since ed_menu_test_mode uses it to switch the keys off and
    // on.
    frame_keys = frame;
    return 0;
}

// ---- Wrappers ----------------------------------------------------------------------

GuiMenu* ed_get_menu(EditorContext* ctx) {
    // Gives null without a context or a frame window. The wrappers below accept a null menu, and
    // the toolbox is still updated in that case.
    GuiWindow* f = ctx ? ed_frame_gui_window() : nullptr;
    return f ? gui_get_menu(f) : nullptr;
}

int ed_menu_append(GuiMenu* menu, int id, const char* text) {
    return menu && gui_menu_append(menu, id, text ? text : "", 0) == GUI_OK ? 0 : 1;
}

void ed_menu_delete(GuiMenu* menu, int id) {
    if (menu)
        gui_menu_remove(menu, id);
}

// The toolbox buttons share the ids of the menu items, so both change here together. Calling
// gui_menu_enable directly would leave the button behind.
void ed_menu_enable(GuiMenu* menu, int id, int flag) {
    if (menu)
        gui_menu_enable(menu, id, flag != 0);
    ed_toolbox_button_state(ed_toolbox(), id, flag != 0);
}

void ed_menu_check(GuiMenu* menu, int id, int flag) {
    // The flag is inverted compared with ed_menu_enable: 0 sets the check mark and presses the
    // button, anything else clears both. That is why callers write "found ? 0 : 1".
    if (menu)
        gui_menu_check(menu, id, flag == 0);
    ed_toolbox_button_press(ed_toolbox(), id, flag == 0);
}

void ed_menu_enable_list(EditorContext* ctx, const int16_t* list) {
    if (!ctx || !list)
        return;
    GuiMenu* m = ed_get_menu(ctx);
    for (; *list; ++list)
        ed_menu_enable(m, *list, 1);
}

void ed_menu_gray_list(EditorContext* ctx, const int16_t* list) {
    if (!ctx || !list)
        return;
    GuiMenu* m = ed_get_menu(ctx);
    for (; *list; ++list)
        ed_menu_enable(m, *list, 0);
}

void ed_menu_set_text(EditorContext* ctx, int id, const char* text) {
    GuiMenu* bar = ed_get_menu(ctx);
    // A popup is recognised by the id of its first item, so the text changes only if that item is
    // the first of its popup. If the Undo item were moved down, its text would silently stop
    // changing.
    for (int i = 0; bar && i < gui_menu_count(bar); i++) {
        GuiMenu* p = gui_menu_popup(bar, i);
        if (p && gui_menu_item_id(p, 0) == id) {
            gui_menu_set_text(p, id, text ? text : "");
            return;
        }
    }
}

// ---- Lists -------------------------------------------------------------------------

const int16_t* ed_menu_anim_ids(int type) {
    // Null means that the type has no animation items; update_one and marked_object both rely on
    // that.
    switch (type) {
    case GT_BOX: return kAnimBox;
    case GT_ELLIPSE:
    case GT_POLYGON:
    case GT_COMPOSITE:
    case GT_PARABOLA: return kAnimShape;
    case GT_TEXT:
    case GT_LINE: return kAnimText;
    case GT_LEGEND: return kAnimLegend;
    }
    return nullptr;
}

// Returns the id itself and not its position, so the result can be used as a truth value.
int ed_id_in_list(const int16_t* list, int id) {
    for (; list && *list; ++list)
        if (*list == id)
            return id;
    return 0;
}

// ---- State -------------------------------------------------------------------------

void ed_menu_uncheck_anims(EditorContext* ctx, const int16_t* list) {
    if (!ctx)
        return;
    GuiMenu* m = ed_get_menu(ctx);
    // 1 is the value that clears a mark, see ed_menu_check.
    for (; list && *list; ++list)
        ed_menu_check(m, *list, 1);
    for (int id : {4214, 4203, 4216})
        ed_menu_check(m, id, 1);
    // These three marks describe the drawing rather than the selection, so they are cleared only
    // when there is no current drawing.
    if (!ctx->current)
        for (int id : {4209, 4210, 4207})
            ed_menu_check(m, id, 1);
}

void ed_menu_initial(EditorContext* ctx) {
    ed_menu_enable_list(ctx, ed_list_startup_enable);
    ed_menu_gray_list(ctx, ed_list_startup_gray);
    ed_menu_uncheck_anims(ctx, ed_list_animation);
    // Without a drawing the Undo item reads "Can't Undo" (the closing
    // drawing set its text while it was still current).
    if (ctx && !ctx->current)
        ed_menu_undo_text(ctx);
}

void ed_menu_paste_state(EditorContext* ctx) {
    // Can only switch the item on; an empty paste buffer leaves it as it was.
    if (ctx && ctx->paste_buffer)
        ed_menu_enable_list(ctx, kPaste);
}

void ed_menu_after_open(EditorContext* ctx) {
    if (!ctx)
        return;
    ed_menu_enable_list(ctx, ed_list_drawing_open);
    ed_menu_undo_text(ctx);
    ed_menu_paste_state(ctx);
    GuiMenu* m = ed_get_menu(ctx);
    // The two ids are set explicitly in both directions, because the previous drawing may have had
    // an info record when this one has none.
    int view = ctx->current && ctx->current->info;
    ed_menu_enable(m, 4234, view);
    ed_menu_enable(m, 4236, view);
}

void ed_menu_no_selection(EditorContext* ctx) {
    ed_menu_gray_list(ctx, ed_list_selection);
    ed_menu_uncheck_anims(ctx, ed_list_animation);
}

void ed_menu_find_next_on(EditorContext* ctx) {
    ed_menu_enable_list(ctx, kFindNext);
}

void ed_menu_find_next_off(EditorContext* ctx) {
    ed_menu_gray_list(ctx, kFindNext);
}

void ed_menu_test_mode(EditorContext* ctx, int entering) {
    if (!ctx)
        return;
    if (entering) {
        // The marks are cleared first, then the lists are applied. The accelerators go off as
        // well, so that keys cannot start the commands that are now gray.
        ed_menu_uncheck_anims(ctx, ed_list_animation);
        ed_menu_gray_list(ctx, ed_list_test_gray);
        ed_menu_enable_list(ctx, kCycleTest);
        if (gui_is_window(frame_keys))
            gui_enable_accelerators(frame_keys, 0);
    } else {
        // Rebuilds the state from the start-up list and the open-drawing list. Ids that depend on
        // a selection stay gray until ed_menu_update runs for it.
        ed_menu_enable_list(ctx, ed_list_startup_enable);
        ed_menu_after_open(ctx);
        ed_menu_gray_list(ctx, kCycleTest);
        if (gui_is_window(frame_keys))
            gui_enable_accelerators(frame_keys, 1);
    }
}

// A part of a composite: its parent is a COMPOSITE it is a member of.
static bool in_composite(const ObjRecord* o) {
    // Looks at the immediate parent only, and a parent of any other type does not count.
    return o && o->parent && gobj_type(o->parent) == GT_COMPOSITE;
}

// The number of neighbours that decides the order items.
static int neighbours(const EditorContext* ctx, ObjRecord* o) {
    if (in_composite(o)) {
        // For a part, the size of its group is taken from the composite.
        int16_t n = 0;
        gobj_group_first(o->parent, &n);
        return n;
    }
    int n = 0;
    ObjRecord* first = ctx->current ? ctx->current->objects : nullptr;
    // Counting starts after the first entry of the list and stops at 3, since the caller asks only
    // whether there is more than one. A list of first, a gives 1 and order items go gray; first,
    // a, b gives 2 and they stay on.
    for (ObjRecord* p = first ? first->next : nullptr; p && n < 3; p = p->next)
        ++n;
    return n;
}

// Step 3 of ed_menu_update: one object selected.
static void update_one(EditorContext* ctx, ObjRecord* o) {
    GuiMenu* m = ed_get_menu(ctx);
    // Enabled before the type is known; a type without animation items has both grayed again below
    // through ed_list_selection.
    ed_menu_enable(m, 4203, 1);
    ed_menu_enable(m, 4216, 1);
    if (gobj_type(o) == GT_COMPOSITE) {
        ed_menu_enable_list(ctx, ed_list_composite_enable);
        ed_menu_gray_list(ctx, ed_list_composite_gray);
        if (in_composite(o))
            ed_menu_gray_list(ctx, ed_list_part_gray);
    } else {
        ed_menu_enable_list(ctx, ed_list_one_enable);
        ed_menu_gray_list(ctx, ed_list_one_gray);
    }
    const int16_t* allowed = ed_menu_anim_ids(gobj_type(o));
    // Such an object gets the menu of an empty selection, although one is selected, and the
    // remaining steps are skipped.
    if (!allowed) {
        ed_menu_gray_list(ctx, ed_list_selection);
        ed_menu_uncheck_anims(ctx, ed_list_animation);
        return;
    }
    const bool animated = (o->flags & (GOBJ_F_TEMPLATE | GOBJ_F_DYNAMIC)) != 0;
    // First pass: ids the type does not allow are unchecked and grayed, and allowed ids of an
    // object that is not animated are unchecked and enabled. Allowed ids of an animated object
    // wait for the second pass.
    for (const int16_t* p = ed_list_animation; *p; ++p) {
        bool ok = ed_id_in_list(allowed, *p) != 0;
        if (!ok || !animated) {
            ed_menu_check(m, *p, 1);
            ed_menu_enable(m, *p, ok);
        }
    }
    if (animated) {
        bool tvo = (o->flags & GOBJ_F_TEMPLATE) != 0;
        ed_menu_check(m, 4214, tvo ? 0 : 1);
        // 4214 is in no per-type list, so the first pass has grayed it; an object with the
        // template flag gets it back here.
        ed_menu_enable(m, 4214, tvo);
        for (int id : {4203, 4216})
            ed_menu_check(m, id, dlg_find_animation(o, dlg_menu_animation_kind(id)) ? 0 : 1);
        int found = 0;
        for (const int16_t* p = allowed; *p && !found; ++p)
            if (dlg_find_animation(o, dlg_menu_animation_kind(*p)))
                found = *p;
        // Once one animation is found, the others are locked. A box whose first match is 4201
        // shows 4201 checked and enabled, with 4200, 4204 and 4202 gray. If none is found, all
        // allowed ids are enabled.
        for (const int16_t* p = allowed; *p; ++p) {
            ed_menu_check(m, *p, *p == found ? 0 : 1);
            ed_menu_enable(m, *p, *p == found || !found);
        }
    } else {
        for (int id : {4214, 4203, 4216})
            ed_menu_check(m, id, 1);
    }
    // Has to come after the enable lists, which switch 4129 and 4130 on.
    if (neighbours(ctx, o) <= 1)
        ed_menu_gray_list(ctx, ed_list_order);
}

void ed_menu_update(EditorContext* ctx) {
    if (!ctx)
        return;
    if (ctx->selection_count <= 0 || !ctx->selection || !ctx->selection[0]) {
        ed_menu_no_selection(ctx);
        return;
    }
    ObjRecord* first = ctx->selection[0];
    // Several objects: the animation items are grayed and unchecked without looking at the
    // objects. Only the first selected object is tested for being part of a composite.
    if (ctx->selection_count > 1) {
        ed_menu_enable(ed_get_menu(ctx), 4216, 0);
        ed_menu_enable_list(ctx, ed_list_several_enable);
        ed_menu_gray_list(ctx, ed_list_several_gray);
        ed_menu_gray_list(ctx, ed_list_animation);
        ed_menu_uncheck_anims(ctx, ed_list_animation);
        if (in_composite(first))
            ed_menu_gray_list(ctx, ed_list_part_gray);
        return;
    }
    update_one(ctx, first);
}

// ---- Undo text ---------------------------------------------------------------------

const char* ed_menu_undo_key(int kind) {
    // The range test guards the table index, so UNDO_KIND_MAX must not exceed 30. Kinds within the
    // range may still have no key, for example 19.
    return kind >= 1 && kind <= UNDO_KIND_MAX ? kUndoKeys[kind] : nullptr;
}

// The text of a drawn object for the DRAW kind.
static std::string drawn_text(DrawingRecord* d, ObjRecord* o) {
    if (!o)
        return "";
    int type = gobj_type(o);
    if (type == GT_ELLIPSE || type == GT_POLYGON) {
        // Starts at 0, so a query that goes unanswered reads as a plain ELLIPSE or POLYGON. The
        // value 4 means ARC for an ellipse, and any value but 0 means SPLINE for a polygon.
        int16_t value = 0;
        GobjQuery q = {(int16_t)(type == GT_ELLIPSE ? (2 << 8) | 5 : (3 << 8) | 1), 0, &value};
        gobj_send(d, o, GOM_QUERY, &q);
        if (type == GT_ELLIPSE)
            return msg_lookup(value == 4 ? "ARC" : "ELLIPSE");
        return msg_lookup(value ? "SPLINE" : "POLYGON");
    }
    // The length is bounded by the size of the field, so a name that fills it without a terminator
    // is still read correctly.
    return o->cls ? std::string(o->cls->name, strnlen(o->cls->name, sizeof o->cls->name)) : "";
}

void ed_menu_undo_text(EditorContext* ctx) {
    if (!ctx)
        return;
    // A side effect of each update with a context: the find state is reset even if the undo text
    // turns out the same.
    ed_find_reset(ctx);
    GuiMenu* m = ed_get_menu(ctx);
    std::string text = msg_lookup("UNDO2");
    DrawingRecord* d = ctx->current;
    if (!d) {
        ed_menu_set_text(ctx, ED_ID_UNDO, msg_lookup("CANT_UNDOCTRLZ2"));
        ed_menu_enable(m, ED_ID_UNDO, 0);
        return;
    }
    // Without a record the item keeps the general text and goes gray. With one, the text is built
    // in parts: UNDO2, the text of the kind if it has a key, the object's text for a drawing step,
    // and the shortcut after a tab.
    UndoRecord* r = ed_undo_head(d);
    if (!r) {
        text += msg_lookup("CtrlZ1");
        ed_menu_set_text(ctx, ED_ID_UNDO, text.c_str());
        ed_menu_enable(m, ED_ID_UNDO, 0);
        return;
    }
    ed_menu_enable(m, ED_ID_UNDO, 1);
    if (const char* key = ed_menu_undo_key(r->kind)) {
        text += msg_lookup(key);
        if (r->kind == UNDO_DRAW && r->data)
            text += drawn_text(d, *static_cast<ObjRecord**>(r->data));
    }
    text += "\tCtrl+Z";
    ed_menu_set_text(ctx, ED_ID_UNDO, text.c_str());
}

// ---- Marks derived from the selected object --------------------------------------

// The one selected object whose type has animation items, else null.
static ObjRecord* marked_object(const EditorContext* ctx) {
    // Both the count and the array are tested, since the first entry is read next.
    if (ctx->selection_count != 1 || !ctx->selection || !ctx->selection[0])
        return nullptr;
    ObjRecord* o = ctx->selection[0];
    return ed_menu_anim_ids(gobj_type(o)) ? o : nullptr;
}

void ed_menu_animation_marks(EditorContext* ctx) {
    if (!ctx)
        return;
    GuiMenu* m = ed_get_menu(ctx);
    ObjRecord* o = marked_object(ctx);
    // With no object, or several, tvo and script are both false, so the marks are cleared rather
    // than left from the last selection.
    const bool tvo = o && (o->flags & GOBJ_F_TEMPLATE);
    ed_menu_check(m, ED_ID_TEMPLATE, tvo ? 0 : 1);
    ed_menu_enable(m, ED_ID_TEMPLATE, tvo);
    const bool script = o && dlg_find_animation(o, dlg_menu_animation_kind(ED_ID_SCRIPT));
    ed_menu_check(m, ED_ID_SCRIPT, script ? 0 : 1);
}

void ed_menu_drawing_marks(EditorContext* ctx, unsigned what) {
    if (!ctx || !ctx->current)
        return;
    GuiMenu* m = ed_get_menu(ctx);
    ObjRecord* root = drw_root(ctx->current);
    static const struct {
        unsigned what;
        int id, kind;
    } kMarks[] = {{ED_N_BEEP, 4210, GT_RTGBEEP},
                  {ED_N_PRINT_SCREEN, 4209, GT_RTGPRINT},
                  {ED_N_FUNCTION_KEYS, 4207, GT_SINPUT}};
    // Only the marks named in what are looked up, on the drawing's root object; the others stay
    // untouched.
    for (const auto& k : kMarks)
        if (what & k.what)
            ed_menu_check(m, k.id, dlg_find_animation(root, k.kind) ? 0 : 1);
    if (what & ED_N_VIEW_RECORD) {
        const int view = ctx->current->info != nullptr;
        ed_menu_enable(m, 4234, view);
        ed_menu_enable(m, 4236, view);
    }
}

void ed_menu_security_mark(EditorContext* ctx) {
    DrawingRecord* d = ctx ? ctx->current : nullptr;
    ObjRecord* root = d ? drw_root(d) : nullptr;
    if (!root)
        return;
    uint8_t* block = nullptr;
    // Counts as present only if the root answers the message and also fills in a block.
    const bool has = gobj_send(d, root, GOM_GET_SECURITY, &block) && block;
    ed_menu_check(ed_get_menu(ctx), ED_ID_SECURITY, has ? 0 : 1);
}

// ---- The observer of the core ------------------------------------------------------

namespace {

void observe_changes(EditorContext* ctx, unsigned what, void*) {
    // The last drawing gone: the start-up state.
    if ((what & ED_N_CURRENT) && !ctx->current && !ctx->drawings)
        ed_menu_initial(ctx);
    if (what & ED_N_TEST_MODE) {
        // One notification can carry several bits. The broad resets run before the selection, undo
        // and paste steps, so that the narrower states are laid over them and not wiped out.
        ed_menu_test_mode(ctx, ed_test_mode != 0);
        ed_menu_check(ed_get_menu(ctx), ED_ID_TEST, ed_test_mode ? 0 : 1);
    }
    if (what & (ED_N_BEEP | ED_N_PRINT_SCREEN | ED_N_FUNCTION_KEYS | ED_N_VIEW_RECORD))
        ed_menu_drawing_marks(ctx, what);
    if (what & ED_N_SECURITY)
        ed_menu_security_mark(ctx);
    if ((what & ED_N_ANIMATION) && !(what & ED_N_SELECTION))
        ed_menu_animation_marks(ctx);
    if (what & ED_N_SELECTION)
        ed_menu_update(ctx);
    if (what & ED_N_UNDO)
        ed_menu_undo_text(ctx);
    if (what & ED_N_PASTE)
        ed_menu_paste_state(ctx);
}

int observe_lifecycle(EditorContext* ctx, int event, DrawingRecord*, void*) {
    if (event == ED_E_OPENED)
        ed_menu_after_open(ctx);
    return 0;
}

} // namespace

void ed_menu_observe(void) {
    // ed_init calls this before it opens the start-up file. The first observer handles changes of
    // state, the second refreshes the menu when a drawing has been opened.
    ed_observe(observe_changes, nullptr);
    ed_observe_lifecycle(observe_lifecycle, nullptr);
}
