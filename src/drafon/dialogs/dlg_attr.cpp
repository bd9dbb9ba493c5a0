// dlg_attr: the Line, Fill, Screen Color, Text and Object Name dialogs and
// the Align, Space, and Size options.
#include "src/drafon/dialogs/dlg_attr.h"

#include <QDialog>

#include <cstdlib>
#include <cstring>

#include "base/fmt.h"
#include "base/host.h"
#include "base/msg.h"
#include "graphics/drw.h"
#include "graphics/font.h"
#include "graphics/gobj.h"
#include "graphics/gobj_class.h"
#include "graphics/gr_disp.h"
#include "graphics/text.h"
#include "src/drafon/dialogs/objscr.h"
#include "src/drafon/ui/controls/ctl.h"
#include "src/drafon/ui/controls/ctl_sample.h"
#include "src/drafon/core/ed_context.h"
#include "src/drafon/core/ed_doc.h"
#include "src/drafon/ui/ed_dlg.h"
#include "src/drafon/ui/ed_form.h"
#include "src/drafon/ui/ed_help.h"
#include "src/drafon/shell/ed_sel.h"
#include "src/drafon/shell/ed_undo.h"
#include "src/drafon/shell/ed_view.h"

#include "ui_dlg_attr_align.h"
#include "ui_dlg_attr_fill.h"
#include "ui_dlg_attr_line.h"
#include "ui_dlg_attr_objname.h"
#include "ui_dlg_attr_screen.h"
#include "ui_dlg_attr_text.h"

namespace {

// ---- The mappings ----------------------------------------------------------------

// Fill styles of the six hatch patterns, in the pattern chooser's order.
const uint32_t kHatchStyles[6] = {2, 3, 4, 6, 8, 10};
// Line styles of the four line kinds, in the style chooser's order.
const int32_t kLineStyles[4] = {1, 2, 3, 4};

// The text flags and the controls that toggle them.
const struct {
    int control;   // the control of dialog 1110
    uint32_t flag; // the flag it toggles
} kTextFlags[] = {
    {1448, DLGA_TS_BOLD},   {1449, DLGA_TS_ITALIC}, {1450, DLGA_TS_UNDERLINE},
    {1451, DLGA_TS_OPAQUE}, {1452, DLGA_TS_BORDER}, {1456, DLGA_TS_VARIABLE},
    {1457, DLGA_TS_NOCLIP}, {1580, DLGA_TS_LEFT},   {1581, DLGA_TS_CENTRE},
    {1582, DLGA_TS_RIGHT},  {1583, DLGA_TS_TOP},    {1584, DLGA_TS_MIDDLE},
    {1585, DLGA_TS_BOTTOM},
};

enum {
    CTL_OPAQUE = 1451,
    // The Clip box reads the opposite way to its flag: it is checked while DLGA_TS_NOCLIP is
    // clear. Code that fills or toggles the boxes tests for this id and inverts the state.
    CTL_CLIP = 1457,
    CTL_LEFT = 1580,   // first of the horizontal alignment buttons 1580-1582
    CTL_TOP = 1583,    // first of the vertical alignment buttons 1583-1585
    OBJ_NAME_MAX = 15, // longest object name
    FACE_MAX = 31,     // longest face name the text attributes keep
    SEL_10010 = 10010, // the text sample's further word
};

} // namespace

// Splits a stored style into a kind and a hatch index. Style 0 is transparent, a value in
// kHatchStyles is a hatch, and anything else counts as solid with hatch 0. Style 6 gives the hatch
// kind with index 3, while style 5 is not in the table and becomes solid. Either output pointer
// may be null.
void dlg_fill_style_to_choice(uint32_t style, int* kind, int* hatch) {
    int k = DLGA_FILL_KIND_SOLID, h = 0;
    if (style == 0)
        k = DLGA_FILL_KIND_TRANSPARENT;
    for (int i = 0; i < 6; ++i)
        if (style == kHatchStyles[i])
            k = DLGA_FILL_KIND_HATCH, h = i;
    if (kind)
        *kind = k;
    if (hatch)
        *hatch = h;
}

// The way back from dlg_fill_style_to_choice: hatch 3 gives style 6 again. Solid, an unknown kind
// or a hatch index outside 0 to 5 all give 1, so a style that was shown as solid for lack of a
// match is stored as 1.
uint32_t dlg_fill_choice_to_style(int kind, int hatch) {
    if (kind == DLGA_FILL_KIND_TRANSPARENT)
        return 0;
    if (kind == DLGA_FILL_KIND_HATCH && hatch >= 0 && hatch < 6)
        return kHatchStyles[hatch];
    return 1;
}

// Visibility and line kind are separate answers: style 0 is invisible but still reports index 0,
// so the chooser has something to show. Style 3 gives index 2 and visible, and an unknown nonzero
// style gives index 0 and visible.
void dlg_line_style_to_choice(int32_t style, int* index, int* visible) {
    int i = 0, v = style != 0;
    // The search can start at 1 because index 0 is already the result for no match.
    for (int k = 1; k < 4; ++k)
        if (style == kLineStyles[k])
            i = k;
    if (index)
        *index = i;
    if (visible)
        *visible = v;
}

// Invisible wins over the index, so the kind of a hidden line is not kept: index 2 with visible 0
// gives style 0, which later reads back as index 0. An index outside 0 to 3 falls back to style 1.
int32_t dlg_line_choice_to_style(int index, int visible) {
    if (!visible)
        return 0;
    return index >= 0 && index < 4 ? kLineStyles[index] : 1;
}

// Returns 0 for a control outside the table. dlg_attr_proc relies on this to tell the text flag
// buttons from the other controls, so a table entry must have a nonzero flag.
uint32_t dlg_text_flag_of_control(int control) {
    for (const auto& f : kTextFlags)
        if (f.control == control)
            return f.flag;
    return 0;
}

// ---- Builders ----------------------------------------------------------------------

namespace {

// The factory registered for the six dialog ids; an id it does not know yields null. A new dialog
// needs a case here and its id in the list of dlg_attr_register_dialogs.
QDialog* build(int id, QWidget* parent) {
    switch (id) {
    case DLGA_ALIGN:
        return ed_build_form<Ui::DlgAttrAlign>(parent);
    case DLGA_FILL:
        return ed_build_form<Ui::DlgAttrFill>(parent);
    case DLGA_LINE:
        return ed_build_form<Ui::DlgAttrLine>(parent);
    case DLGA_SCREEN_COLOR:
        return ed_build_form<Ui::DlgAttrScreen>(parent);
    case DLGA_OBJECT_NAME:
        return ed_build_form<Ui::DlgAttrObjname>(parent);
    case DLGA_TEXT:
        return ed_build_form<Ui::DlgAttrText>(parent);
    default:
        return nullptr;
    }
}

// Set by dlg_attr_register_dialogs and tested by create, so the forms are registered on first use
// even when nobody called the registration beforehand.
bool registered = false;

// Creates the dialog and attaches the data its callback works with. On failure it returns null
// with nothing attached, and the commands then leave without changing any attributes.
DlgRecord* create(int id, DlgCallback callback, void* data) {
    if (!registered)
        dlg_attr_register_dialogs();
    DlgRecord* dlg = ed_dlg_create(id, callback);
    if (dlg)
        ed_dlg_set_data(dlg, data);
    return dlg;
}

// The sample's word of selector.
intptr_t get(DlgRecord* dlg, int sample, int selector) {
    // The sample control holds the dialog's working state, and selectors mean different things in
    // each sample. The line sample keeps the style index under CTLS_BKCOLOUR, the width under
    // CTLS_5 and visibility under CTLS_6. The fill sample keeps the hatch index under CTLS_5 and
    // the kind under CTLS_6. The text sample keeps the face under CTLS_COLOUR, the text colour
    // under CTLS_6 and the border colour under CTLS_5.
    return ed_send_item_message(dlg, sample, CTLM_GET, (uintptr_t)selector, 0);
}
void set(DlgRecord* dlg, int sample, int selector, intptr_t value) {
    ed_send_item_message(dlg, sample, CTLM_SET, (uintptr_t)selector, value);
}
// A chooser's value.
void choose(DlgRecord* dlg, int chooser, int value, bool in_wparam) {
    // The choosers differ in which message argument carries the value: the calls here use the
    // first for the line style and fill pattern choosers, and the second for the colour palettes.
    if (in_wparam)
        ed_send_item_message(dlg, chooser, CTLM_SET, (uintptr_t)value, 0);
    else
        ed_send_item_message(dlg, chooser, CTLM_SET, 0, value);
}
void enable(DlgRecord* dlg, int id, int on) {
    ed_enable(ed_dlg_item(dlg, id), on);
}

// Every selected object carries flag 4 (false without a selection).
bool all_solid(const EditorContext* ctx) {
    // No selection counts as not solid, so a dialog that only edits the defaults keeps all its
    // controls enabled. A null entry in the selection also gives false.
    if (!ctx->selection || ctx->selection_count <= 0)
        return false;
    for (int i = 0; i < ctx->selection_count; ++i)
        if (!ctx->selection[i] || !(ctx->selection[i]->flags & GOBJ_F_SOLID_FILL))
            return false;
    return true;
}

// Decides where an accepted dialog writes: to the selected objects when this is true, otherwise
// only to the defaults in the context. The drawing is tested too because the apply code sends its
// messages through it.
bool has_selection(const EditorContext* ctx) {
    return ctx->current && ctx->selection && ctx->selection_count > 0;
}

// The help of an accelerator event: F1 shows help for the focused control.
int accelerator(DlgEvent* event, void* value) {
    if ((int)(intptr_t)value != DLGA_ACCEL_HELP)
        return 1;
    // For an accelerator the callback is handed the dialog record itself in place of an event. The
    // callbacks recognise this by a null event->dialog and must come here before they read any
    // other event field.
    DlgRecord* dlg = reinterpret_cast<DlgRecord*>(event);
    ed_help(dlg->id, ed_dlg_focus_id(dlg, nullptr));
    return 0;
}

// A button event's check state after the click.
int button_state(void* value) {
    // A missing value counts as unchecked.
    auto* b = static_cast<DlgButtonValue*>(value);
    return b ? b->state : 0;
}

// The colour of a colorpal event and whether it was a double click.
int pal_index(void* value) {
    // The low 16 bits carry the colour and the high 16 bits the notification. A value of
    // 0x0002000C therefore means colour 12 with notification 2.
    return (int)((uintptr_t)value & 0xFFFF);
}
bool pal_double(void* value) {
    return (((uintptr_t)value >> 16) & 0xFFFF) == CTLN_COLORPAL_DBL;
}

// Checks one of the fill kind buttons alone and sets the sample's kind.
void fill_kind(DlgRecord* dlg, int kind) {
    // Relies on the three kind buttons having consecutive ids in the order of the kind values,
    // starting at DLGA_FILL_SOLID. The callback uses the same order to turn a clicked id back into
    // a kind.
    for (int k = 0; k < 3; ++k)
        ed_check_item(dlg, DLGA_FILL_SOLID + k, k == kind);
    set(dlg, DLGA_FILL_SAMPLE, CTLS_6, kind);
}

// The sample's text flags.
uint32_t text_flags(DlgRecord* dlg) {
    return (uint32_t)get(dlg, DLGA_TEXT_SAMPLE, CTLS_FLAGS);
}

// Checks one button of an alignment group of three alone and sets its flag
// in the sample (the other two cleared).
void text_align(DlgRecord* dlg, int first, int chosen) {
    // The flags are read once, changed locally and written back once, so the sample never holds a
    // state with no alignment or with two. Clicking the button that is already chosen leaves it
    // chosen.
    uint32_t flags = text_flags(dlg);
    for (int c = first; c < first + 3; ++c) {
        ed_check_item(dlg, c, c == chosen);
        // Clearing all three flags first is what makes the group exclusive: choosing 1581 removes
        // the flags of 1580, 1581 and 1582, then the line after the loop puts back that of 1581.
        flags &= ~dlg_text_flag_of_control(c);
    }
    flags |= dlg_text_flag_of_control(chosen);
    set(dlg, DLGA_TEXT_SAMPLE, CTLS_FLAGS, (intptr_t)flags);
}

} // namespace

void dlg_attr_register_dialogs(void) {
    // Every id listed here must also have a case in build, which is the factory for all of them.
    for (int id :
         {DLGA_ALIGN, DLGA_FILL, DLGA_LINE, DLGA_SCREEN_COLOR, DLGA_OBJECT_NAME, DLGA_TEXT})
        ed_dlg_register(id, build);
    registered = true;
}

// ---- The shared callback ---------------------------------------------------------

int dlg_attr_proc(DlgEvent* event, void* value, void*) {
    // The result tells the caller whether the event was dealt with: 0 when it was handled here, 1
    // when it was not.
    if (!event)
        return 1;
    if (!event->dialog)
        return accelerator(event, value);
    DlgRecord* dlg = event->dialog;
    const int id = event->control_id;
    // The text flag buttons are taken out before the switch, so a control listed in kTextFlags
    // never reaches a case below. Alignment buttons act as two groups of three, the remaining ones
    // as independent toggles.
    if (uint32_t flag = dlg_text_flag_of_control(id)) {
        if (id >= CTL_LEFT && id < CTL_LEFT + 3) {
            text_align(dlg, CTL_LEFT, id);
        } else if (id >= CTL_TOP && id < CTL_TOP + 3) {
            text_align(dlg, CTL_TOP, id);
        } else {
            // The new state comes from flipping the flag in the sample, not from the button's own
            // check state. The check mark is then set from the result, which keeps the two in
            // step.
            uint32_t flags = text_flags(dlg) ^ flag;
            set(dlg, DLGA_TEXT_SAMPLE, CTLS_FLAGS, (intptr_t)flags);
            bool on = (flags & flag) != 0;
            // With the clip box, setting DLGA_TS_NOCLIP removes the check mark and clearing it
            // puts the mark back.
            ed_check_item(dlg, id, id == CTL_CLIP ? !on : on);
        }
        return 0;
    }
    switch (id) {
    case DLGA_FILL_COLOUR:
        set(dlg, DLGA_FILL_SAMPLE, CTLS_COLOUR, pal_index(value));
        // Picking a colour while the fill is transparent switches to solid so that the colour
        // shows. The Screen Color dialog shares this palette and sample id, and the test of the
        // dialog id keeps the kind change to the Fill dialog.
        if (get(dlg, DLGA_FILL_SAMPLE, CTLS_6) == DLGA_FILL_KIND_TRANSPARENT &&
            dlg->id == DLGA_FILL)
            fill_kind(dlg, DLGA_FILL_KIND_SOLID);
        // A double click on a palette picks and accepts in one go. The sample has to be updated
        // first, because the command reads its result from there after the dialog ends.
        if (pal_double(value))
            ed_dlg_end(dlg, DLG_ID_OK);
        return 0;
    case DLGA_FILL_BACKGROUND:
        set(dlg, DLGA_FILL_SAMPLE, CTLS_BKCOLOUR, pal_index(value));
        // A chosen background or pattern turns the fill into a hatch whatever kind it was before,
        // including solid.
        fill_kind(dlg, DLGA_FILL_KIND_HATCH);
        if (pal_double(value))
            ed_dlg_end(dlg, DLG_ID_OK);
        return 0;
    case DLGA_FILL_PATTERN:
        set(dlg, DLGA_FILL_SAMPLE, CTLS_5, (intptr_t)value);
        fill_kind(dlg, DLGA_FILL_KIND_HATCH);
        return 0;
    case DLGA_FILL_SOLID:
    case DLGA_FILL_TRANSPARENT:
    case DLGA_FILL_HATCH:
        // Turns the button id into a kind by its distance from the first button, so the three ids
        // must stay in kind order.
        fill_kind(dlg, id - DLGA_FILL_SOLID);
        return 0;
    // The text colour is cut to 8 bits here, unlike the other palettes: an index of 0x010C would
    // be stored as 12.
    case DLGA_TEXT_COLOUR:
        set(dlg, DLGA_TEXT_SAMPLE, CTLS_6, pal_index(value) & 0xFF);
        if (pal_double(value))
            ed_dlg_end(dlg, DLG_ID_OK);
        return 0;
    // A background choice also switches the text to opaque, in both the check box and the sample's
    // flags. Changing just one of them would make the next click on the box show the wrong state.
    case DLGA_TEXT_BACKGROUND:
        ed_check_item(dlg, CTL_OPAQUE, 1);
        set(dlg, DLGA_TEXT_SAMPLE, CTLS_FLAGS, (intptr_t)(text_flags(dlg) | DLGA_TS_OPAQUE));
        set(dlg, DLGA_TEXT_SAMPLE, CTLS_BKCOLOUR, pal_index(value));
        if (pal_double(value))
            ed_dlg_end(dlg, DLG_ID_OK);
        return 0;
    // Choosing a colour or a style makes the line visible again; choosing a width does not.
    case DLGA_LINE_COLOUR:
        set(dlg, DLGA_LINE_SAMPLE, CTLS_COLOUR, pal_index(value));
        ed_check_item(dlg, DLGA_LINE_VISIBLE, 1);
        set(dlg, DLGA_LINE_SAMPLE, CTLS_6, 1);
        if (pal_double(value))
            ed_dlg_end(dlg, DLG_ID_OK);
        return 0;
    // The chooser's value is an index from 0 to 3, not a line style. It becomes a style only when
    // dlg_cmd_line converts it on acceptance.
    case DLGA_LINE_STYLE:
        set(dlg, DLGA_LINE_SAMPLE, CTLS_BKCOLOUR, (intptr_t)value);
        ed_check_item(dlg, DLGA_LINE_VISIBLE, 1);
        set(dlg, DLGA_LINE_SAMPLE, CTLS_6, 1);
        return 0;
    case DLGA_LINE_WIDTH:
        set(dlg, DLGA_LINE_SAMPLE, CTLS_5, (intptr_t)value);
        return 0;
    case DLGA_LINE_VISIBLE:
        set(dlg, DLGA_LINE_SAMPLE, CTLS_6, button_state(value) ? 1 : 0);
        return 0;
    case DLGA_TEXT_FONT: {
        char face[64] = "";
        // A negative result means that no text could be fetched from the list, and the sample then
        // keeps its face. The size list below follows the same rule.
        if (ed_lb_get_sel_text(ed_dlg_item(dlg, id), sizeof face, face) >= 0)
            set(dlg, DLGA_TEXT_SAMPLE, CTLS_COLOUR, (intptr_t)face);
        return 0;
    }
    case DLGA_TEXT_SIZE: {
        char size[16] = "";
        if (ed_lb_get_sel_text(ed_dlg_item(dlg, id), sizeof size, size) >= 0)
            set(dlg, DLGA_TEXT_SAMPLE, CTLS_HEIGHT16, std::atoi(size) & 0xFFFF);
        return 0;
    }
    // The control id becomes the result of ed_dlg_run. The commands that use this callback compare
    // it with DLG_ID_CANCEL alone, so DLGA_ID_END accepts the changes just as OK does.
    case DLG_ID_OK:
    case DLG_ID_CANCEL:
    case DLGA_ID_END:
        ed_dlg_end(dlg, id);
        return 0;
    case DLG_ID_HELP:
        ed_help(dlg->id, DLG_ID_HELP);
        return 0;
    default:
        return 1;
    }
}

// Sends one attribute message to each selected object, skipping null entries. Callers record the
// undo step beforehand, since the objects have already changed when this returns.
void dlg_apply_attributes(EditorContext* ctx, int message, void* record) {
    if (!ctx || !has_selection(ctx))
        return;
    DrawingRecord* d = ctx->current;
    for (int i = 0; i < ctx->selection_count; ++i)
        if (ctx->selection[i])
            gobj_send(d, ctx->selection[i], (int16_t)message, record);
    // The bounds are worked out again after the objects have changed, because the repaint below
    // uses selection_rect.
    ed_sel_bounds(ctx);
    ed_repaint(ctx, d, &ctx->selection_rect);
    ed_doc_set_modified(ctx, d);
}

// ---- Line ---------------------------------------------------------------------------

int dlg_cmd_line(EditorContext* ctx, int event) {
    if (!ctx || event != ED_MODE_EXECUTE)
        return 0;
    // Loads the context's attributes from the selection first, so the dialog opens with the values
    // of the selected objects.
    ed_attrs_from_selection(ctx);
    DlgRecord* dlg = create(DLGA_LINE, dlg_attr_proc, ctx);
    if (!dlg)
        return 0;
    choose(dlg, DLGA_LINE_COLOUR, ctx->line.colour, false);
    set(dlg, DLGA_LINE_SAMPLE, CTLS_COLOUR, ctx->line.colour);
    set(dlg, DLGA_LINE_SAMPLE, CTLS_5, ctx->line.width);
    int index = 0, visible = 1;
    // The sample and the chooser both receive the converted index, never the raw style. Style 4,
    // for example, is shown as index 3.
    dlg_line_style_to_choice(ctx->line.style, &index, &visible);
    set(dlg, DLGA_LINE_SAMPLE, CTLS_BKCOLOUR, index);
    choose(dlg, DLGA_LINE_STYLE, index, true);
    set(dlg, DLGA_LINE_SAMPLE, CTLS_6, visible);
    ed_check_item(dlg, DLGA_LINE_VISIBLE, visible);
    int result = ed_dlg_run(dlg);
    // The sample must be read before ed_dlg_destroy, as it is the only place that holds the user's
    // choices.
    if (result != DLG_ID_CANCEL) {
        LineRecord line{};
        line.style = dlg_line_choice_to_style((int)get(dlg, DLGA_LINE_SAMPLE, CTLS_BKCOLOUR),
                                              (int)get(dlg, DLGA_LINE_SAMPLE, CTLS_6));
        line.colour = (int32_t)get(dlg, DLGA_LINE_SAMPLE, CTLS_COLOUR);
        line.width = 1;
        // Without a selection the choice becomes the default in the context. With one, the objects
        // are changed and the context is then reloaded from them, so it shows what they really
        // took.
        if (!has_selection(ctx)) {
            ctx->line = line;
        } else {
            ed_undo_record(ctx, ctx->current, UNDO_LINE_STYLE);
            dlg_apply_attributes(ctx, GOM_SET_LINE, &line);
            ed_attrs_from_selection(ctx);
        }
    }
    ed_dlg_destroy(dlg);
    return 0;
}

// ---- Fill ---------------------------------------------------------------------------

int dlg_cmd_fill(EditorContext* ctx, int event) {
    if (!ctx || event != ED_MODE_EXECUTE)
        return 0;
    ed_attrs_from_selection(ctx);
    DlgRecord* dlg = create(DLGA_FILL, dlg_attr_proc, ctx);
    if (!dlg)
        return 0;
    set(dlg, DLGA_FILL_SAMPLE, CTLS_COLOUR, (intptr_t)ctx->fill.colour);
    choose(dlg, DLGA_FILL_COLOUR, (int)ctx->fill.colour, false);
    set(dlg, DLGA_FILL_SAMPLE, CTLS_BKCOLOUR, (intptr_t)ctx->fill.background);
    choose(dlg, DLGA_FILL_BACKGROUND, (int)ctx->fill.background, false);
    int kind = 0, hatch = 0;
    // Style 8 sets index 4 in the sample and the pattern chooser and checks the hatch button. A
    // solid or transparent fill still selects pattern 0, but fill_kind then sets the right kind.
    dlg_fill_style_to_choice(ctx->fill.pattern, &kind, &hatch);
    set(dlg, DLGA_FILL_SAMPLE, CTLS_5, hatch);
    choose(dlg, DLGA_FILL_PATTERN, hatch, true);
    fill_kind(dlg, kind);
    // When every selected object carries the solid fill flag, only the solid kind and its colour
    // stay available. A mixed selection keeps all the controls enabled.
    if (all_solid(ctx))
        for (int id :
             {DLGA_FILL_TRANSPARENT, DLGA_FILL_HATCH, DLGA_FILL_PATTERN, DLGA_FILL_BACKGROUND})
            enable(dlg, id, 0);
    int result = ed_dlg_run(dlg);
    if (result != DLG_ID_CANCEL) {
        FillRecord fill{};
        fill.pattern = dlg_fill_choice_to_style((int)get(dlg, DLGA_FILL_SAMPLE, CTLS_6),
                                                (int)get(dlg, DLGA_FILL_SAMPLE, CTLS_5));
        fill.colour = (uint32_t)get(dlg, DLGA_FILL_SAMPLE, CTLS_COLOUR);
        fill.background = (uint32_t)get(dlg, DLGA_FILL_SAMPLE, CTLS_BKCOLOUR);
        if (!has_selection(ctx)) {
            ctx->fill = fill;
        } else {
            ed_undo_record(ctx, ctx->current, UNDO_FILL_STYLE);
            dlg_apply_attributes(ctx, GOM_SET_FILL, &fill);
            ed_attrs_from_selection(ctx);
        }
    }
    ed_dlg_destroy(dlg);
    return 0;
}

// ---- Screen Color ---------------------------------------------------------------------

int dlg_cmd_screen_color(EditorContext* ctx, int event) {
    // The screen colour is the fill of the drawing's root object, so the command needs an open
    // drawing with a root and pays no attention to the selection.
    if (!ctx || event != ED_MODE_EXECUTE || !ctx->current || !ctx->current->objects)
        return 0;
    DrawingRecord* d = ctx->current;
    ObjRecord* root = d->objects;
    DlgRecord* dlg = create(DLGA_SCREEN_COLOR, dlg_attr_proc, ctx);
    if (!dlg)
        return 0;
    set(dlg, DLGA_FILL_SAMPLE, CTLS_COLOUR, (intptr_t)root->fill.colour);
    choose(dlg, DLGA_FILL_COLOUR, (int)root->fill.colour, false);
    int result = ed_dlg_run(dlg);
    if (result != DLG_ID_CANCEL) {
        // Starting from a copy keeps the root's other fill fields; only the colour and the pattern
        // are replaced. Pattern 1 is the solid style, so the screen cannot stay hatched or
        // transparent.
        FillRecord fill = root->fill;
        fill.colour = (uint32_t)get(dlg, DLGA_FILL_SAMPLE, CTLS_COLOUR);
        fill.pattern = 1;
        gobj_send(d, root, GOM_SET_FILL, &fill);
        ed_repaint(ctx, d, nullptr);
        ed_doc_set_modified(ctx, d);
    }
    ed_dlg_destroy(dlg);
    return 0;
}

// ---- Text ---------------------------------------------------------------------------

namespace {

// The face list box of dialog 1110: only faces the text attributes can keep.
struct FaceBox {
    DlgRecord* list;
};
int face_add(void* p, const char* face) {
    // A name of 31 characters still fits with its terminator in 32 bytes; a longer one is left out
    // of the list and reported as -1.
    if (!face || std::strlen(face) > FACE_MAX)
        return -1;
    return ed_lb_add(static_cast<FaceBox*>(p)->list, DLG_ADD_ALWAYS, face);
}
int face_select(void* p, int index) {
    DlgRecord* list = static_cast<FaceBox*>(p)->list;
    ed_lb_set_sel(list, index);
    // Scrolls the selected face to the top of the list, where it would otherwise be selected but
    // possibly out of view.
    ed_lb_set_top(list, index);
    return index;
}

// The text attributes given to one TEXT, LEGEND or COMPOSITE.
void text_to_object(EditorContext* ctx, ObjRecord* o) {
    DrawingRecord* d = ctx->current;
    const uint32_t flags = ctx->text_style;
    const bool solid = (o->flags & GOBJ_F_SOLID_FILL) != 0;
    const int32_t bg = ctx->text_colours[1], border = ctx->text_colours[2];
    const int type = gobj_type(o);
    // A TEXT takes background and border through its own fill and line, starting from copies so
    // that the other fields survive. A COMPOSITE gets them through separate text messages. A
    // LEGEND has neither changed and receives only the properties set at the end.
    if (type == GT_TEXT) {
        FillRecord fill = o->fill;
        fill.colour = fill.background = (uint32_t)bg;
        // A solid object keeps the pattern it has, so clearing Opaque cannot make it transparent.
        if (!solid)
            fill.pattern = (flags & DLGA_TS_OPAQUE) ? 1 : 0;
        gobj_send(d, o, GOM_SET_FILL, &fill);
        LineRecord line = o->line;
        line.colour = border;
        line.style = (flags & DLGA_TS_BORDER) ? 1 : 0;
        gobj_send(d, o, GOM_SET_LINE, &line);
    } else if (type == GT_COMPOSITE) {
        // For a COMPOSITE the records are built from scratch. A solid object gets pattern 1 even
        // without the opaque flag, and any other object follows the flag.
        FillRecord fill = {(solid || (flags & DLGA_TS_OPAQUE)) ? 1u : 0u, 0, (uint32_t)bg,
                           (uint32_t)bg};
        gobj_send(d, o, GOM_TEXT_FILL, &fill);
        LineRecord line = {(flags & DLGA_TS_BORDER) ? 1 : 0, 0, border, 1};
        gobj_send(d, o, GOM_TEXT_LINE, &line);
    }
    dlg_set_text_properties(ctx, o);
}

void rect_join(ObjRect* into, bool* any, const ObjRect& r) {
    // Works on a copy, so the caller's rectangle keeps its corners as they were. The first
    // rectangle replaces the target; a union with the zeroed start value could stretch the area to
    // the origin.
    ObjRect n = r;
    gobj_rect_normalise(&n);
    if (!*any)
        *into = n;
    else
        gobj_rect_union(into, &n);
    *any = true;
}

} // namespace

// Writes font, colour, option and alignment to one object from the context, then refreshes its
// layout and the rectangle of its topmost ancestor. Both pointers and the current drawing must be
// valid, as nothing is tested here.
void dlg_set_text_properties(EditorContext* ctx, ObjRecord* o) {
    DrawingRecord* d = ctx->current;
    const uint32_t flags = ctx->text_style;
    const bool solid = (o->flags & GOBJ_F_SOLID_FILL) != 0;
    const int type = gobj_type(o);
    TextFontRecord font{};
    GobjQuery q = {TEXT_SC_FONT, (int16_t)sizeof font, &font};
    // The query loads the current font record before most of it is overwritten, so fields not set
    // below keep their values. For a COMPOSITE they stay zero.
    if (type != GT_COMPOSITE)
        gobj_send(d, o, GOM_QUERY, &q); // keeps the fourth font word
    std::memcpy(font.face, ctx->face, sizeof font.face);
    font.face[sizeof font.face - 1] = '\0';
    font.height = (int16_t)ctx->text_metrics[2];
    font.mean_width = (int16_t)ctx->text_metrics[1];
    // The text style packs two things: the low byte goes into the font style, and the next byte
    // holds the alignment that is sent separately below.
    font.style = (uint16_t)(flags & 0xFF);
    if (solid)
        font.style &= (uint16_t)~DLGA_TS_NOCLIP; // animated texts stay clipped
    q = {TEXT_SC_FONT, (int16_t)sizeof font, &font};
    gobj_send(d, o, GOM_SET, &q);
    q = {TEXT_SC_COLOUR, (int16_t)sizeof(int32_t), &ctx->text_colours[0]};
    gobj_send(d, o, GOM_SET, &q);
    int16_t variable = (flags & DLGA_TS_VARIABLE) ? 1 : 0;
    q = {TEXT_SC_OPTION8, (int16_t)sizeof variable, &variable};
    gobj_send(d, o, GOM_SET, &q);
    // Moves the alignment byte up by four bits. A style of 0x0900 gives 9 and is sent as 144.
    int16_t align = (int16_t)(((flags >> 8) & 0xFF) * 16);
    q = {TEXT_SC_ALIGN, (int16_t)sizeof align, &align};
    gobj_send(d, o, GOM_SET, &q);
    // The new attributes must all be in place before GOM_PREPARE. The bounds are asked for last
    // and stored in the topmost ancestor, so an enclosing group also follows the text's new size.
    gobj_send(d, o, GOM_PREPARE, nullptr);
    ObjRecord* top = ed_top_ancestor(o);
    gobj_send(d, top, GOM_BOUNDS, &top->rect);
}

int dlg_cmd_text(EditorContext* ctx, int event) {
    // This answer comes before the null test, so leaving the mode returns 1 even without a
    // context.
    if (event == ED_MODE_LEAVE)
        return 1;
    if (!ctx || event != ED_MODE_EXECUTE)
        return 0;
    ed_attrs_from_selection(ctx);
    DlgRecord* dlg = create(DLGA_TEXT, dlg_attr_proc, ctx);
    if (!dlg)
        return 0;
    FaceBox box = {ed_dlg_item(dlg, DLGA_TEXT_FONT)};
    GresFaceListBox faces = {&box, face_add, face_select};
    char shown[ED_FACE_SIZE]; // "DEFAULT" becomes the first face here, not in ctx
    std::memcpy(shown, ctx->face, sizeof shown);
    shown[ED_FACE_SIZE - 1] = '\0';
    gres_fill_face_list(&faces, shown);
    ed_fill_font_sizes(ed_dlg_item(dlg, DLGA_TEXT_SIZE), ctx->text_metrics[2]);
    const uint32_t flags = ctx->text_style;
    for (const auto& f : kTextFlags) {
        // Applies the same inversion as the callback, so the clip box opens checked when
        // DLGA_TS_NOCLIP is clear.
        bool on = (flags & f.flag) != 0;
        ed_check_item(dlg, f.control, f.control == CTL_CLIP ? !on : on);
    }
    set(dlg, DLGA_TEXT_SAMPLE, CTLS_DRAWING, (intptr_t)ctx->current);
    set(dlg, DLGA_TEXT_SAMPLE, CTLS_COLOUR, (intptr_t)ctx->face);
    set(dlg, DLGA_TEXT_SAMPLE, CTLS_HEIGHT, ctx->text_metrics[2]);
    set(dlg, DLGA_TEXT_SAMPLE, CTLS_CHARW, ctx->text_metrics[1]);
    set(dlg, DLGA_TEXT_SAMPLE, CTLS_6, ctx->text_colours[0]);
    set(dlg, DLGA_TEXT_SAMPLE, CTLS_BKCOLOUR, ctx->text_colours[1]);
    set(dlg, DLGA_TEXT_SAMPLE, CTLS_5, ctx->text_colours[2]);
    set(dlg, DLGA_TEXT_SAMPLE, CTLS_FLAGS, (intptr_t)flags);
    choose(dlg, DLGA_TEXT_COLOUR, ctx->text_colours[0], false);
    choose(dlg, DLGA_TEXT_BACKGROUND, ctx->text_colours[1], false);
    // A solid selection shows clipping as on and locks it together with Opaque. Only the boxes
    // change here, not the sample's flags; dlg_set_text_properties drops DLGA_TS_NOCLIP for such
    // objects when the style is applied.
    if (all_solid(ctx)) {
        enable(dlg, CTL_OPAQUE, 0);
        ed_check_item(dlg, CTL_CLIP, 1);
        enable(dlg, CTL_CLIP, 0);
    }
    int result = ed_dlg_run(dlg);
    if (result == DLG_ID_CANCEL) {
        ed_dlg_destroy(dlg);
        return 0;
    }
    const bool selected = has_selection(ctx);
    // The undo step is recorded before any object is touched. Whether there was a selection is
    // remembered, as it also decides if anything is applied after the dialog is gone.
    if (selected)
        ed_undo_record(ctx, ctx->current, UNDO_TEXT_ATTRIBUTES);
    char face[ED_FACE_SIZE] = "";
    // Reading the face needs a buffer as the last argument, so it cannot go through get, which
    // passes 0 there.
    ed_send_item_message(dlg, DLGA_TEXT_SAMPLE, CTLM_GET, CTLS_COLOUR, (intptr_t)face);
    face[ED_FACE_SIZE - 1] = '\0';
    // Unlike Line and Fill, the context takes the new values whether or not objects are selected:
    // it is the source from which text_to_object works below.
    std::memcpy(ctx->face, face, sizeof ctx->face);
    ctx->text_metrics[0] = (int32_t)get(dlg, DLGA_TEXT_SAMPLE, SEL_10010);
    ctx->text_colours[0] = (int32_t)get(dlg, DLGA_TEXT_SAMPLE, CTLS_6);
    ctx->text_colours[1] = (int32_t)get(dlg, DLGA_TEXT_SAMPLE, CTLS_BKCOLOUR);
    ctx->text_style = (uint32_t)get(dlg, DLGA_TEXT_SAMPLE, CTLS_FLAGS);
    ctx->text_metrics[1] = (int32_t)get(dlg, DLGA_TEXT_SAMPLE, CTLS_CHARW);
    ctx->text_metrics[2] = (int32_t)get(dlg, DLGA_TEXT_SAMPLE, CTLS_HEIGHT);
    ed_dlg_destroy(dlg);
    if (!selected)
        return 0;
    ObjRect area{};
    bool any = false;
    for (int i = 0; i < ctx->selection_count; ++i) {
        ObjRecord* o = ctx->selection[i];
        // A null entry gets type -1 and is skipped along with every object that is not a TEXT,
        // LEGEND or COMPOSITE.
        const int type = o ? gobj_type(o) : -1;
        if (type != GT_TEXT && type != GT_LEGEND && type != GT_COMPOSITE)
            continue;
        // The old rectangle has to be joined before the change, because dlg_set_text_properties
        // overwrites it. With the new selection bounds added after the loop, the repaint covers
        // both the old and the new extent, even when the text shrinks.
        rect_join(&area, &any, ed_top_ancestor(o)->rect);
        text_to_object(ctx, o);
    }
    ed_sel_bounds(ctx);
    rect_join(&area, &any, ctx->selection_rect);
    ed_repaint(ctx, ctx->current, &area);
    ed_doc_set_modified(ctx, ctx->current);
    return 0;
}

// ---- Object Name ------------------------------------------------------------------------

namespace {

bool ascii_letter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool ascii_digit(char c) {
    return c >= '0' && c <= '9';
}

// 1 to 15 characters, a letter first, then letters, digits or '_'.
bool valid_object_name(const char* name) {
    size_t n = std::strlen(name);
    if (n < 1 || n > OBJ_NAME_MAX || !ascii_letter(name[0]))
        return false;
    // Starts at 1 because the first character has passed the stricter letter test. "P_1" is
    // accepted, while "1P" and "_P" are refused.
    for (size_t i = 1; i < n; ++i)
        if (!ascii_letter(name[i]) && !ascii_digit(name[i]) && name[i] != '_')
            return false;
    return true;
}

// The refusal box; the old name back into the edit.
void refuse(DlgRecord* dlg, const DlgObjectName* on, const char* key) {
    // The key selects the message text; the title is the same for every refusal. The dialog stays
    // open, since the callback returns without ending it.
    host_message_box(msg_lookup(key), msg_lookup("OBJNAMET"), 36);
    ed_set_item_text(dlg, DLGA_OBJNAME_EDIT, on->old_name);
}

} // namespace

// Returns the message key for the first rule that is broken, or null when the name passes. An
// empty or null name gives OBJMHN, "1A" gives OBJNAME and "A-1" gives OBJNINV. Length is not
// tested.
const char* dlg_check_object_name(const char* name) {
    if (!name || !*name)
        return "OBJMHN";
    if (!ascii_letter(name[0]))
        return "OBJNAME";
    for (const char* p = name + 1; *p; ++p)
        if (!ascii_letter(*p) && !ascii_digit(*p))
            return "OBJNINV";
    return nullptr;
}

void dlg_object_renamed(EditorContext*, ObjRecord*) {}

int dlg_objname_proc(DlgEvent* event, void* value, void* data) {
    if (!event)
        return 1;
    if (!event->dialog)
        return accelerator(event, value);
    DlgRecord* dlg = event->dialog;
    auto* on = static_cast<DlgObjectName*>(data);
    switch (event->control_id) {
    case DLG_ID_OK: {
        if (!on)
            return 1;
        char name[64] = "";
        ed_get_item_text(dlg, DLGA_OBJNAME_EDIT, sizeof name, name);
        // An unchanged name ends the dialog as a cancel, so the command records no undo step and
        // does not mark the drawing as modified. It also means that an old name which breaks the
        // rules can be kept.
        if (std::strcmp(name, on->old_name) == 0) {
            ed_dlg_end(dlg, DLG_ID_CANCEL);
            return 0;
        }
        if (!valid_object_name(name)) {
            refuse(dlg, on, "OBJNAMEE");
            return 0;
        }
        DrawingRecord* d = on->ctx ? on->ctx->current : nullptr;
        // Uniqueness is checked after the form of the name and only among siblings, so the same
        // name may occur elsewhere in the drawing.
        if (gobj_find_sibling_by_name(d, on->obj, name)) {
            refuse(dlg, on, "OBJMHUNAS");
            return 0;
        }
        // The checks above limit the name to 15 characters, so copying 16 bytes always includes
        // the terminator.
        std::memcpy(on->name, name, OBJ_NAME_MAX + 1);
        ed_dlg_end(dlg, DLG_ID_OK);
        return 0;
    }
    case DLG_ID_CANCEL:
        ed_dlg_end(dlg, DLG_ID_CANCEL);
        return 0;
    case DLG_ID_HELP:
        ed_help(DLGA_OBJECT_NAME, DLG_ID_HELP);
        return 0;
    default:
        return 1;
    }
}

int dlg_cmd_object_name(EditorContext* ctx, int event) {
    if (!ctx || event != ED_MODE_EXECUTE)
        return 0;
    // Renaming works on exactly one object; none or several selected gives a beep and no dialog.
    if (!has_selection(ctx) || ctx->selection_count != 1 || !ctx->selection[0]) {
        gr_beep(ctx->current);
        return 0;
    }
    ObjRecord* obj = ctx->selection[0];
    // The record lives on this function's stack and is shared with the callback, which reads the
    // old name and leaves the accepted one in it. That works because the dialog is run and
    // destroyed before the function returns.
    DlgObjectName on{};
    on.ctx = ctx;
    on.obj = obj;
    std::memcpy(on.old_name, obj->name, sizeof on.old_name);
    on.old_name[OBJ_NAME_MAX] = '\0';
    DlgRecord* dlg = create(DLGA_OBJECT_NAME, dlg_objname_proc, &on);
    if (!dlg)
        return 0;
    // The id field is copied into a buffer one byte longer and terminated there, so an id that
    // fills its whole field can still be printed.
    char id[sizeof obj->id + 1];
    std::memcpy(id, obj->id, sizeof obj->id);
    id[sizeof obj->id] = '\0';
    char prompt[256];
    fmt_snprintf(prompt, sizeof prompt, msg_lookup("ENTER_NEW_NAME_FOR_OBJECT"), id);
    ed_set_item_text(dlg, DLGA_OBJNAME_PROMPT, prompt);
    ed_limit_text(ed_dlg_item(dlg, DLGA_OBJNAME_EDIT), OBJ_NAME_MAX);
    ed_set_item_text(dlg, DLGA_OBJNAME_EDIT, on.old_name);
    int result = ed_dlg_run(dlg);
    ed_dlg_destroy(dlg);
    if (result != DLG_ID_OK)
        return 0;
    ed_undo_record(ctx, ctx->current, UNDO_OBJECT_NAME);
    // The script is renamed while the object still carries its old name; the new one is passed
    // separately and stored just after.
    objscr_rename_open_script(ctx, obj, on.name);
    // Clearing the field first leaves no remains of a longer old name: "PUMP" changed to "P1"
    // would otherwise keep bytes behind the terminator.
    std::memset(obj->name, 0, sizeof obj->name);
    std::memcpy(obj->name, on.name, OBJ_NAME_MAX);
    dlg_object_renamed(ctx, obj);
    ed_doc_set_modified(ctx, ctx->current);
    return 0;
}

// ---- Align, Space, and Size ---------------------------------------------------------

namespace {

// These control ids are also the values stored in the AlignSpec choices, with 0 for no choice.
// Whoever reads the result compares with them, so renumbering the form changes the meaning of the
// result as well.
enum {
    AL_LEFT = 1490,
    AL_RIGHT = 1491,
    AL_TOP = 1492,
    AL_BOTTOM = 1493,
    AL_WIDEST = 1494,
    AL_TALLEST = 1495,
    AL_ACROSS = 1496,
    AL_DOWN = 1497,
    AL_HCENTRE = 1498,
    AL_VCENTRE = 1499,
    AL_NARROWEST = 1500,
    AL_SHORTEST = 1501,
};

const int kHorizontal[] = {AL_LEFT, AL_HCENTRE, AL_RIGHT};
const int kVertical[] = {AL_TOP, AL_VCENTRE, AL_BOTTOM};
const int kWidth[] = {AL_WIDEST, AL_NARROWEST};
const int kHeight[] = {AL_TALLEST, AL_SHORTEST};

template <size_t N> bool in(const int (&group)[N], int id) {
    for (int g : group)
        if (g == id)
            return true;
    return false;
}

// A click on a box of a group whose choice is *choice: the box clicked
// again leaves none, another one becomes the choice (the previous one
// unchecked).  True when a new choice was made.
bool pick(DlgRecord* dlg, int* choice, int id) {
    // With 1490 chosen, a click on 1498 unchecks 1490, checks 1498 and returns true. A second
    // click on 1498 unchecks it, sets the choice to 0 and returns false.
    if (*choice == id) {
        ed_check_item(dlg, id, 0);
        *choice = 0;
        return false;
    }
    if (*choice)
        ed_check_item(dlg, *choice, 0);
    ed_check_item(dlg, id, 1);
    *choice = id;
    return true;
}

// The last checked box of a group, 0 when none.
template <size_t N> int last_checked(DlgRecord* dlg, const int (&group)[N]) {
    int chosen = 0;
    for (int g : group)
        if (ed_get_check(ed_dlg_item(dlg, g)))
            chosen = g;
    return chosen;
}

} // namespace

int dlg_align_proc(DlgEvent* event, void* value, void* data) {
    if (!event)
        return 1;
    if (!event->dialog)
        return accelerator(event, value);
    DlgRecord* dlg = event->dialog;
    auto* spec = static_cast<AlignSpec*>(data);
    const int id = event->control_id;
    if (!spec)
        return 1;
    if (in(kHorizontal, id)) {
        // Horizontal alignment and spacing across exclude each other, so a new choice clears the
        // spacing box. Removing a choice leaves the box alone. The vertical group and AL_DOWN work
        // the same way.
        if (pick(dlg, &spec->horizontal, id)) {
            ed_check_item(dlg, AL_ACROSS, 0);
            spec->across = 0;
        }
        return 0;
    }
    if (in(kVertical, id)) {
        if (pick(dlg, &spec->vertical, id)) {
            ed_check_item(dlg, AL_DOWN, 0);
            spec->down = 0;
        }
        return 0;
    }
    if (in(kWidth, id)) {
        // Width and height choices conflict with no other group, so the result of pick is not
        // needed.
        pick(dlg, &spec->width, id);
        return 0;
    }
    if (in(kHeight, id)) {
        pick(dlg, &spec->height, id);
        return 0;
    }
    switch (id) {
    case AL_ACROSS:
    case AL_DOWN: {
        const bool across = id == AL_ACROSS;
        int* choice = across ? &spec->horizontal : &spec->vertical;
        int on = button_state(value) ? 1 : 0;
        (across ? spec->across : spec->down) = on;
        // The reverse of the rule in the alignment groups: turning spacing on removes the
        // alignment choice of the same direction. Turning it off changes nothing else.
        if (on && *choice) {
            ed_check_item(dlg, *choice, 0);
            *choice = 0;
        }
        return 0;
    }
    case DLG_ID_OK:
    case DLG_ID_CANCEL:
        ed_dlg_end(dlg, id);
        return 0;
    case DLG_ID_HELP:
        ed_help(DLGA_ALIGN, DLG_ID_HELP);
        return 0;
    default:
        return 1;
    }
}

// While the dialog runs, spec is the callback's working state, and it is cleared first so that no
// group starts with a choice. Returns the id that ended the dialog, or 0 when there is no spec or
// the dialog could not be created.
int dlg_align_dialog(EditorContext*, AlignSpec* spec) {
    if (!spec)
        return 0;
    *spec = AlignSpec{};
    DlgRecord* dlg = create(DLGA_ALIGN, dlg_align_proc, spec);
    if (!dlg)
        return 0;
    int result = ed_dlg_run(dlg);
    *spec = AlignSpec{};
    // The spec was cleared again after the run, so any ending other than OK leaves it empty. For
    // OK it is filled from the check boxes themselves, which must happen before the dialog is
    // destroyed.
    if (result == DLG_ID_OK) {
        spec->horizontal = last_checked(dlg, kHorizontal);
        spec->vertical = last_checked(dlg, kVertical);
        spec->across = ed_get_check(ed_dlg_item(dlg, AL_ACROSS)) ? 1 : 0;
        spec->down = ed_get_check(ed_dlg_item(dlg, AL_DOWN)) ? 1 : 0;
        spec->width = last_checked(dlg, kWidth);
        spec->height = last_checked(dlg, kHeight);
    }
    ed_dlg_destroy(dlg);
    return result;
}
