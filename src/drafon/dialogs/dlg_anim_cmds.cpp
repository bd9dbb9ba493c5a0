// dlg_anim_cmds: the commands of the Animation menu, the security animation
// and the registration of the animation dialogs' layouts.
#include "src/drafon/dialogs/dlg_anim.h"

#include <QDialog>

#include <cstring>

#include "anim/anim.h"
#include "graphics/drw.h"
#include "graphics/gobj.h"
#include "graphics/gobj_class.h"
#include "graphics/root.h"
#include "src/drafon/dialogs/dlg_layout.h"
#include "src/drafon/ui/controls/ctl.h"
#include "src/drafon/core/ed_context.h"
#include "src/drafon/core/ed_doc.h"
#include "src/drafon/ui/ed_dlg.h"
#include "src/drafon/ui/ed_form.h"
#include "src/drafon/core/ed_notify.h"
#include "src/drafon/ui/ed_help.h"

#include "ui_dlg_anim_chart.h"
#include "ui_dlg_anim_enable.h"
#include "ui_dlg_anim_name.h"
#include "ui_dlg_anim_security.h"

namespace {

// Builder shared by every id that dlg_anim_register_dialogs registers. Four ids have a Designer
// form of their own; any other id, such as 1113 for Paint, falls through to the layout builder, so
// a new form needs both a case here and its id in the registration list.
QDialog* build(int id, QWidget* parent) {
    switch (id) {
    case DLG_ANIM_NAME_CHOOSER:
        return ed_build_form<Ui::DlgAnimName>(parent);
    case DLG_ANIM_ENABLE_TAG:
        return ed_build_form<Ui::DlgAnimEnable>(parent);
    case DLG_ANIM_SECURITY:
        return ed_build_form<Ui::DlgAnimSecurity>(parent);
    case DLG_ANIM_CHART:
        return ed_build_form<Ui::DlgAnimChart>(parent);
    default:
        return dlg_layout_build(id, parent);
    }
}

// Guard for the handlers: once it returns true, ctx and ctx->current are non-null and may be used
// unchecked. Only the low 16 bits of event are compared, so anything in the upper bits is ignored.
bool execute(EditorContext* ctx, int event) {
    return ctx && ctx->current && (event & 0xFFFF) == ED_MODE_EXECUTE;
}

// Null when the selection array is missing or empty. ctx itself is not tested, so execute must
// have passed first.
ObjRecord* first_selected(EditorContext* ctx) {
    return ctx->selection && ctx->selection_count > 0 ? ctx->selection[0] : nullptr;
}

// The dialog of a command on the first selected object.
int on_selected(EditorContext* ctx, int event, int dialog, int kind) {
    // A refused event, an empty selection and a dialog that cannot be made all give -1, so callers
    // that act on the result test for values above 0.
    if (!execute(ctx, event))
        return -1;
    ObjRecord* o = first_selected(ctx);
    return o ? dlg_animation_dialog(ctx, o, dialog, kind, nullptr, nullptr) : -1;
}

// Input and Output Text: a new animation makes the object solid and its
// text clipped; a deleted one lets it go.
int text_command(EditorContext* ctx, int event, int dialog, int kind) {
    const int r = on_selected(ctx, event, dialog, kind);
    // A positive result proves that execute accepted ctx, which makes reading the selection here
    // valid. Cancel (0) and failure (-1) leave the object untouched; so does 2, an existing
    // animation stored again, which matches neither branch below.
    ObjRecord* o = r > 0 ? first_selected(ctx) : nullptr;
    if (!o)
        return 0;
    if (r == 1) {
        // The redraw is sent only when the pattern really changes; an object that is already solid
        // is left as it is.
        if (o->fill.pattern != 1) {
            o->fill.pattern = 1;
            gobj_send(ctx->current, o, GOM_DRAW, nullptr);
        }
        dlg_clip_text_on(ctx);
        o->flags |= GOBJ_F_SOLID_FILL;
    } else if (r == 3) {
        // Only the flag is taken back: the solid pattern and the text clipping set when the
        // animation was added stay.
        o->flags &= ~(uint32_t)GOBJ_F_SOLID_FILL;
    }
    return 0;
}

// Print Screen and Beep: the ROOT's record; the command checked while the
// ROOT has one.
int root_command(EditorContext* ctx, int event, unsigned what, int dialog, int kind) {
    if (!execute(ctx, event))
        return 0;
    ObjRecord* root = drw_root(ctx->current);
    if (!root)
        return 0;
    // The result is not needed: the notification goes out after a cancel too, and the mark is
    // worked out from what the ROOT then holds.
    dlg_animation_dialog(ctx, root, dialog, kind, nullptr, nullptr);
    ed_notify(ctx, what); // the command's mark follows the ROOT
    return 0;
}

} // namespace

// The security command calls this before each dialog it creates, so it runs repeatedly and
// registers the same ids with the same builder again.
void dlg_anim_register_dialogs(void) {
    for (int id :
         {DLG_ANIM_NAME_CHOOSER, DLG_ANIM_ENABLE_TAG, DLG_ANIM_PAINT, DLG_ANIM_BAR, DLG_ANIM_SYMBOL,
          DLG_ANIM_BUTTON, DLG_ANIM_INPUT_TEXT, DLG_ANIM_OUTPUT_TEXT, DLG_ANIM_PEN,
          DLG_ANIM_FUNCTION_KEY, DLG_ANIM_LEGEND, DLG_ANIM_CHART, DLG_ANIM_SECURITY})
        ed_dlg_register(id, build);
}

int dlg_cmd_paint(EditorContext* ctx, int event) {
    on_selected(ctx, event, DLG_ANIM_PAINT, GT_PAINT);
    return 0;
}
int dlg_cmd_bar(EditorContext* ctx, int event) {
    on_selected(ctx, event, DLG_ANIM_BAR, GT_BAR);
    return 0;
}
int dlg_cmd_symbol(EditorContext* ctx, int event) {
    on_selected(ctx, event, DLG_ANIM_SYMBOL, GT_SYMBOL);
    return 0;
}
int dlg_cmd_button(EditorContext* ctx, int event) {
    on_selected(ctx, event, DLG_ANIM_BUTTON, GT_SINPUT);
    return 0;
}
int dlg_cmd_legend(EditorContext* ctx, int event) {
    on_selected(ctx, event, DLG_ANIM_LEGEND, GT_ANTLEG);
    return 0;
}
int dlg_cmd_input_text(EditorContext* ctx, int event) {
    return text_command(ctx, event, DLG_ANIM_INPUT_TEXT, GT_TINPUT);
}
int dlg_cmd_output_text(EditorContext* ctx, int event) {
    return text_command(ctx, event, DLG_ANIM_OUTPUT_TEXT, GT_MESSAGE);
}
int dlg_cmd_print_screen(EditorContext* ctx, int event) {
    return root_command(ctx, event, ED_N_PRINT_SCREEN, DLG_ANIM_PRINT_SCREEN, GT_RTGPRINT);
}
int dlg_cmd_beep(EditorContext* ctx, int event) {
    return root_command(ctx, event, ED_N_BEEP, DLG_ANIM_BEEP, GT_RTGBEEP);
}
int dlg_cmd_nothing(EditorContext*, int) {
    return 0;
}

int dlg_cmd_function_key(EditorContext* ctx, int event) {
    if (!execute(ctx, event))
        return 0;
    DrawingRecord* d = ctx->current;
    ObjRecord* root = drw_root(d);
    TableDesc* t = anim_find_ct_by_id(anim_task, DLG_ANIM_FUNCTION_KEY);
    if (!root || !t)
        return 0;
    // Set only after the early returns, so that each path from here on reaches the call that
    // clears it, including a cancelled chooser.
    dlg_set_name_check_object(root);
    int created = 0;
    if (ObjRecord* rec = dlg_select_object_name(t, root, GT_SINPUT, &created)) {
        char name[DLG_ANIM_NAME_MAX + 1];
        // The id is copied at its full width and terminated by hand, because a name that fills the
        // field has no terminator. The id must not be wider than DLG_ANIM_NAME_MAX, 16 bytes.
        std::memcpy(name, rec->id, sizeof rec->id);
        name[sizeof rec->id] = 0;
        dlg_animation_dialog(ctx, root, DLG_ANIM_FUNCTION_KEY, GT_SINPUT, name, nullptr);
        // A created record is not linked to the ROOT and served only to carry the name, so it is
        // destroyed whatever the dialog returned. A listed record belongs to the ROOT and must
        // stay.
        if (created)
            gobj_destroy(d, rec);
    }
    dlg_set_name_check_object(nullptr);
    ed_notify(ctx, ED_N_FUNCTION_KEYS); // its mark follows the ROOT
    return 0;
}

// ---- Security animation ------------------------------------------------------------

int dlg_security_animation_proc(DlgEvent* event, void* value, void*) {
    if (!event)
        return 1;
    // An accelerator call has no dialog in its event: the pointer is then the dialog record itself
    // and value holds the accelerator id. Only F1 is handled here; Ctrl+T returns 1.
    if (!event->dialog) {
        if ((int)(intptr_t)value != DLG_ANIM_ACCEL_HELP)
            return 1;
        auto* dlg = reinterpret_cast<DlgRecord*>(event);
        ed_help(DLG_ANIM_SECURITY, ed_dlg_focus_id(dlg, nullptr));
        return 0;
    }
    switch (event->control_id) {
    case DLG_ANIM_OK:
    case DLG_ANIM_CANCEL:
    case DLG_ANIM_DELETE:
        // The id given here is what ed_dlg_run returns to dlg_cmd_security_animation, which
        // chooses between store and delete by it.
        ed_dlg_end(event->dialog, event->control_id);
        return 0;
    case DLG_ANIM_HELP:
        ed_help(DLG_ANIM_SECURITY, DLG_ANIM_HELP);
        return 0;
    default:
        return 1;
    }
}

int dlg_cmd_security_animation(EditorContext* ctx, int event) {
    if (!execute(ctx, event))
        return 0;
    DrawingRecord* d = ctx->current;
    ObjRecord* root = drw_root(d);
    if (!root)
        return 0;
    dlg_anim_register_dialogs();
    DlgRecord* dlg = ed_dlg_create(DLG_ANIM_SECURITY, dlg_security_animation_proc);
    if (!dlg)
        return 0;
    ed_dlg_set_data(dlg, ctx);
    uint8_t* block = nullptr;
    RootSecurity sec{};
    // The tests run in order, so unpacking never sees a null block. With no block, sec keeps its
    // zeros and the dialog opens with an unchecked box and an empty level.
    const bool has = gobj_send(d, root, GOM_GET_SECURITY, &block) && block &&
                     root_security_unpack(block, &sec) == 0;
    // Delete is also enabled for a block that could not be unpacked, so such a record can still be
    // removed.
    ed_enable(ed_dlg_item(dlg, DLG_ANIM_DELETE), has || block);
    ed_check_item(dlg, DLG_ANIM_CHECK_FIRST, has && sec.check_first);
    ed_limit_text(ed_dlg_item(dlg, DLG_ANIM_MAIN_TAG), ROOT_SECURITY_LEVEL_MAX);
    ed_set_item_text(dlg, DLG_ANIM_MAIN_TAG, sec.level);
    const int end = ed_dlg_run(dlg);
    if (end == DLG_ANIM_OK) {
        RootSecurity out{};
        out.check_first = ed_get_check(ed_dlg_item(dlg, DLG_ANIM_CHECK_FIRST)) ? 1 : 0;
        ed_get_item_text(dlg, DLG_ANIM_MAIN_TAG, sizeof out.level, out.level);
        uint8_t bytes[ROOT_SECURITY_SIZE];
        root_security_pack(&out, bytes);
        // The mark and the modified state change only when the ROOT accepts the packed block.
        if (gobj_send(d, root, GOM_SET_SECURITY, bytes)) {
            ed_notify(ctx, ED_N_SECURITY);
            ed_doc_set_modified(ctx, d);
        }
    } else if (end == DLG_ANIM_DELETE) {
        // A null block in place of packed bytes stands for removal.
        gobj_send(d, root, GOM_SET_SECURITY, nullptr);
        ed_notify(ctx, ED_N_SECURITY);
        ed_doc_set_modified(ctx, d);
    }
    // OK, Delete and Cancel all end here. The controls are read after the run has ended, so the
    // dialog must not be destroyed earlier.
    ed_dlg_destroy(dlg);
    return 0;
}
