// ed_view: repaint of editing views, scrolling, and the page, grid and snap
// settings.
#include "src/drafon/shell/ed_view.h"

#include "anim/anim.h"
#include "base/host.h"
#include "base/mem.h"
#include "base/msg.h"
#include "graphics/drw.h"
#include "graphics/gdraw.h"
#include "graphics/gdraw_shape.h"
#include "graphics/gobj_data.h"
#include "graphics/pal.h"
#include "graphics/gr_paint.h"
#include "graphics/gupcall.h"
#include "graphics/gobj.h"
#include "graphics/gobj_class.h"
#include "graphics/gr_disp.h"
#include "graphics/gr_event.h"
#include "src/drafon/dialogs/dlg_table.h"
#include "src/drafon/shell/ed_cmd.h"
#include "src/drafon/core/ed_context.h"
#include "src/drafon/core/ed_doc.h"
#include "src/drafon/ui/ed_dlg.h"
#include "src/drafon/shell/ed_chooser.h"
#include "src/drafon/shell/ed_file.h"
#include "src/drafon/shell/ed_frame.h"
#include "src/drafon/shell/ed_main.h"
#include "src/drafon/shell/ed_prompt.h"
#include "src/drafon/shell/ed_sel.h"
#include "src/drafon/shell/ed_track.h"
#include "src/drafon/ui/ed_ui.h"
#include "platform/gui/gui.h"

#include <QCheckBox>
#include <QDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {
// Counts the repaints that got past the null checks and the lock in ed_repaint; ed_repaint_calls
// reads it and nothing resets it.
int repaint_calls = 0;

// Menu items of the frame's menu bar by command id (the bar's items are
// the menu module's; an item that is not there is left alone).
void menu_enable(int id, bool on) {
    if (GuiWindow* f = ed_frame_gui_window())
        gui_menu_enable(gui_get_menu(f), id, on ? 1 : 0);
}
void menu_check(int id, bool on) {
    if (GuiWindow* f = ed_frame_gui_window())
        gui_menu_check(gui_get_menu(f), id, on ? 1 : 0);
}

// Ids shared with the menu bar's items, so a changed number here would miss its item.
// ED_CMD_SELECT_OBJECT is not used on a menu item here: ed_cmd_zoom_area dispatches it as a
// command to leave its mode.
enum {
    ED_CMD_SELECT_OBJECT = 4121,
    ED_CMD_ANIMATION_TEST = 4212,
    ED_CMD_ZOOM_OBJECT = 4227,
    ED_CMD_ZOOM_OUT = 4228,
    ED_CMD_TEMPLATE_VARS = 4232,
    ED_CMD_WHOLE_DRAWING = 4234,
    ED_CMD_TOGGLE_VIEW = 4236,
};

} // namespace

int ed_repaint_calls(void) {
    return repaint_calls;
}

// Exchanges the two y values of a rectangle and leaves x alone. The result is built in a local
// first, so dst and src may be the same rectangle. A null on either side leaves dst unchanged.
void ed_rect_swap_y(ObjRect* dst, const ObjRect* src) {
    if (!dst || !src)
        return;
    ObjRect r = {src->x1, src->y2, src->x2, src->y1};
    *dst = r;
}

// Overlap test for partial repaints. Both rectangles are put in ascending order first, since y may
// run either way between their corners. Edges are inclusive, so x 0 to 10 meets x 10 to 20. A null
// b stands for the whole drawing and meets everything.
static bool meets(const ObjRect& a, const ObjRect* b) {
    if (!b)
        return true;
    int32_t ax1 = std::min(a.x1, a.x2), ax2 = std::max(a.x1, a.x2);
    int32_t ay1 = std::min(a.y1, a.y2), ay2 = std::max(a.y1, a.y2);
    int32_t bx1 = std::min(b->x1, b->x2), bx2 = std::max(b->x1, b->x2);
    int32_t by1 = std::min(b->y1, b->y2), by2 = std::max(b->y1, b->y2);
    return ax1 <= bx2 && bx1 <= ax2 && ay1 <= by2 && by1 <= ay2;
}

namespace {

// Length of a device distance in logical units.
int32_t dp_length(DrawingRecord* d, int32_t pixels, bool horizontal) {
    // Converts two points, the origin and one that lies pixels away on the chosen axis, and takes
    // their distance. The subtraction cancels the mapping's offset, and the absolute value makes
    // up for an axis that runs downwards on the device but upwards in the drawing.
    GobjPoint p[2] = {{0, 0}, {horizontal ? pixels : 0, horizontal ? 0 : pixels}};
    gdraw_dp_to_lp(d, p, 2);
    return horizontal ? std::abs(p[1].x - p[0].x) : std::abs(p[1].y - p[0].y);
}

// The ROOT is the first object of the list. Null comes back for a null drawing, an empty list or a
// first object of another type, so callers must test the result before they read its flags.
RootData* root_of(DrawingRecord* d) {
    return d && d->objects && gobj_type(d->objects) == GT_ROOT
               ? static_cast<RootData*>(gobj_data(d->objects))
               : nullptr;
}

// The highlight colour as a colour value of the drawing: its RGB value on
// an RGB surface, else its index in the drawing's palette.
int32_t highlight_value(DrawingRecord* d) {
    if (d->surface && (d->surface->flags & GR_DC_RGB))
        return (int32_t)gres_standard_colours()[PAL_HIGHLIGHT];
    return gdraw_colour_highlight(d);
}

// Width and height of the visible page in logical units.
void visible_page(DrawingRecord* d, int32_t* w, int32_t* h) {
    *w = d->view_width ? d->view_width : d->design_width;
    *h = d->view_height ? d->view_height : d->design_height;
    // The view size, or the design size where a side is 0, is the starting value. In actual size
    // the window record's pixel size replaces it, converted to logical units. A drawing with no
    // window record and no zoom takes its client area instead.
    RootData* root = root_of(d);
    if (d->info && (d->info->flags & ED_VIEW_ACTUAL)) {
        *w = dp_length(d, d->info->width, true);
        *h = dp_length(d, d->info->height, false);
    } else if (!d->info && !(root && (root->flags & ROOT_F_ZOOM))) {
        gdraw_client_size(d, w, h);
    }
}

// The bottom and right edge of the visible page.  The design's top edge
// lies at the design height (y grows upwards, 1024 for a side of 0).
void page_border(DrawingRecord* d) {
    int32_t w = 0, h = 0;
    visible_page(d, &w, &h);
    // With a design height of 1000 and a visible height of 800, bottom is 200: the lower line runs
    // along y = 200 and the right line climbs from there to 1000.
    int32_t top = d->design_height ? d->design_height : 1024;
    int32_t bottom = top - h;
    // The pen is two pixels wide in logical units. A coarse mapping could round that down to 0,
    // hence the minimum of 1.
    LineRecord pen = {1, 0, highlight_value(d), std::max(1, dp_length(d, 2, true))};
    gdraw_set_pen(d, &pen, GDRAW_MODE_XOR);
    GobjPoint low[2] = {{0, bottom}, {w, bottom}};
    GobjPoint right[2] = {{w, bottom}, {w, top}};
    gdraw_line(d, low, GDRAW_OUTLINE);
    gdraw_line(d, right, GDRAW_OUTLINE);
}

// Draws the grid with the context's steps, over the whole design when rect is null, else over the
// part of the design that rect covers. A rect wholly outside the design draws nothing.
void grid(EditorContext* ctx, DrawingRecord* d, const ObjRect* rect) {
    LineRecord pen = {1, 0, highlight_value(d), 0};
    gdraw_set_pen(d, &pen, 0);
    ObjRect design = {0, 0, d->design_width ? d->design_width : 1024,
                      d->design_height ? d->design_height : 1024};
    ObjRect area = design;
    if (rect) {
        // A copy is normalised, so the caller's rectangle keeps its corner order.
        ObjRect r = *rect;
        gobj_rect_normalise(&r);
        if (!gobj_rect_intersect(&area, &r))
            return;
        // Whole steps from the design's corner, so a part repaints the
        // same dots as the whole.
        int32_t sx = ctx->grid_step[0], sy = ctx->grid_step[1];
        // The start moves back to a multiple of the step: with a step of 10, a part that begins at
        // x = 37 is drawn from 30. The test for steps above 0 keeps the remainder from dividing by
        // zero.
        if (sx > 0 && sy > 0) {
            area.x1 -= area.x1 % sx;
            area.y1 -= area.y1 % sy;
        }
        area.x2 = std::min(area.x2, design.x2);
        area.y2 = std::min(area.y2, design.y2);
    }
    gdraw_grid(d, &area, nullptr, ctx->grid_step[0], ctx->grid_step[1], ctx->dotted_grid);
}

} // namespace

// Paints the ROOT first, then the page border or the grid, then the objects in list order, so the
// grid lies beneath them and later objects cover earlier ones. A null rect repaints everything. A
// null ctx paints neither border nor grid. Without a surface or objects, or when the lock is
// refused, nothing is drawn or counted.
void ed_repaint(EditorContext* ctx, DrawingRecord* d, const ObjRect* rect) {
    if (!d || !d->surface || !d->objects)
        return;
    if (gr_lock(d, 1) != 0)
        return;
    repaint_calls++;
    gr_dc_acquire(d->surface);
    // Messages get this local copy, so a receiver that writes to it leaves the caller's rectangle
    // alone. The overlap test below still uses the caller's own.
    ObjRect r = rect ? *rect : ObjRect{0, 0, 0, 0};
    ObjRect old{};
    // The clip in force before is kept in old and put back after the last object; without that,
    // later drawing on this surface would stay confined to rect.
    if (rect)
        gdraw_set_clip(d, &r, &old);
    gobj_send(d, d->objects, 4, rect ? &r : nullptr);
    // While an animation test runs in this drawing, the page border takes the place of the grid
    // and the objects get message 16 instead of 4. The ROOT has had message 4 by then in either
    // case.
    bool testing = ed_test_mode && (d->editor_state & ED_D_TEST_RUNNING);
    if (ctx) {
        if (!(ctx->flags & ED_F_GRID) || testing)
            page_border(d);
        else
            grid(ctx, d, rect);
    }
    int msg = testing ? 16 : 4;
    // Starts behind the ROOT, which is already painted. Hidden objects and those that do not touch
    // rect are skipped.
    for (ObjRecord* o = d->objects->next; o; o = o->next)
        if (!(o->flags & GOBJ_F_HIDDEN) && meets(o->rect, rect))
            gobj_send(d, o, (int16_t)msg, rect ? &r : nullptr);
    // Clip, device context and lock are given back in the reverse order of their taking. An early
    // return added between them would leave the drawing locked.
    if (rect)
        gdraw_set_clip(d, &old, nullptr);
    gr_dc_release(d->surface);
    gr_unlock(d);
}

// The selection belongs to the current drawing: its rectangle and handles
// follow a new mapping of that drawing.
static void selection_bounds(EditorContext* ctx, DrawingRecord* d) {
    if (ctx && d && ctx->current == d)
        ed_sel_bounds(ctx);
}

// Moves the view's origin on one axis and repaints: 1 when it moved, 0 when there is no window
// record or the position is already the current one.
int ed_scroll(EditorContext* ctx, DrawingRecord* d, int position, int horizontal) {
    if (!d || !d->info)
        return 0;
    // Bit 15 marks a negative 16-bit position, so -1 becomes 0. Positions from 32768 to 65535
    // carry the same bit and also end at 0.
    if (position & 0x8000)
        position = 0;
    int32_t& origin = horizontal ? d->info->x : d->info->y;
    if (origin == position)
        return 0;
    origin = position;
    // The ROOT hears message 100 once the new origin is stored and before the repaint, so that
    // what is drawn next uses the new origin.
    if (d->objects)
        gobj_send(d, d->objects, 100, nullptr);
    // The current mode is deactivated before the pixels change and asked for its feedback only
    // after the repaint and the new selection bounds. In another order, feedback for the old
    // position could stay on screen. Modes are told only when d is the current drawing.
    bool cur = ctx && ctx->current == d && ctx->mode;
    if (cur)
        ctx->mode(ctx, ED_EV_DEACTIVATE);
    ed_repaint(ctx, d, nullptr);
    selection_bounds(ctx, d);
    if (cur)
        ctx->mode(ctx, ED_EV_REDRAW_FEEDBACK);
    return 1;
}

// ---- Page, grid and snap --------------------------------------------------------

namespace {

// Stores the control id as a dynamic property and hands the same widget back, so a call can sit
// inside addWidget.
QWidget* with_id(QWidget* w, int id) {
    w->setProperty("ctlId", id);
    return w;
}

QLineEdit* number_field(QWidget* parent, int id) {
    auto* e = new QLineEdit(parent);
    with_id(e, id);
    e->setMaxLength(8);
    return e;
}

// The controls of the square grid's vertical side, disabled while it is on.
const int square_locked[] = {ED_GRID_LABEL_Y, ED_GRID_COUNT_Y, ED_GRID_LABEL_SNAP_Y, ED_GRID_SNAP_Y};

void lock_vertical(DlgRecord* dlg, bool locked) {
    for (int id : square_locked)
        ed_enable(ed_dlg_item(dlg, id), locked ? 0 : 1);
}

// The field's number, with v preset to 0 for a read that stores nothing. The count checks then
// refuse that field as zero.
int field(DlgRecord* dlg, int id) {
    int v = 0;
    ed_get_item_int(dlg, id, &v);
    return v;
}

// Warning box of a refused value.
void refuse(const char* caption, const char* text) {
    // The caption is copied into a string before the second lookup, so it does not depend on the
    // first result outliving that call.
    std::string c = msg_lookup(caption);
    host_show_message(msg_lookup(text), c.c_str());
}

// Checks a count against its upper bound; true when good.
bool check_count(int value, int high, const char* caption, const char* neg, const char* zero,
                 const char* above) {
    // The tests exclude one another, so a bad value brings up one message box. The bound itself is
    // allowed: with high 100, 100 passes and 101 is refused.
    if (value < 0)
        refuse(caption, neg);
    else if (value == 0)
        refuse(caption, zero);
    else if (value > high)
        refuse(caption, above);
    else
        return true;
    return false;
}

// Checks the fields in a chain and stops at the first bad one: page sides not negative, grid
// counts from 1 to the page side, snap counts from 1 to the grid count. A page side of 0 passes
// its own test, but then no count can fit under it. Because a count is at most its side, side /
// count is at least 1, on which the divisions in ed_cmd_grid rely.
bool grid_fields_valid(DlgRecord* dlg) {
    int width = field(dlg, ED_GRID_WIDTH);
    if (width < 0) {
        refuse("BADPAGE", "badpagex");
        return false;
    }
    int height = field(dlg, ED_GRID_HEIGHT);
    if (height < 0) {
        refuse("BADPAGE", "badpagey");
        return false;
    }
    int cx = field(dlg, ED_GRID_COUNT_X);
    if (!check_count(cx, width, "BADGRIDX", "badgridneg", "badgridzero", "badgridhigh"))
        return false;
    int cy = field(dlg, ED_GRID_COUNT_Y);
    if (!check_count(cy, height, "BADGRIDY", "badgridneg", "badgridzero", "badgridhigh"))
        return false;
    int sx = field(dlg, ED_GRID_SNAP_X);
    if (!check_count(sx, cx, "BADSNAPX", "badsnapneg", "badsnapzero", "badsnaphigh"))
        return false;
    int sy = field(dlg, ED_GRID_SNAP_Y);
    return check_count(sy, cy, "BADSNAPY", "badsnapneg", "badsnapzero", "badsnaphigh");
}

// "Make Grids Square" turned on: the vertical side follows the horizontal
// one.  A horizontal count that gives no spacing (0, negative, above the
// width) leaves the fields as they are; OK refuses it later.
void square_from_dialog(DlgRecord* dlg) {
    int width = field(dlg, ED_GRID_WIDTH);
    int cx = field(dlg, ED_GRID_COUNT_X);
    if (cx <= 0 || cx > width)
        return;
    // The test above makes spacing at least 1, so the next division cannot fail. Width 1000 with
    // 20 horizontal grids gives a spacing of 50; a height of 600 then gets 12 vertical grids.
    int spacing = width / cx;
    ed_set_item_int(dlg, ED_GRID_COUNT_Y, field(dlg, ED_GRID_HEIGHT) / spacing);
    ed_set_item_int(dlg, ED_GRID_SNAP_Y, field(dlg, ED_GRID_SNAP_X));
}

// A row of the grid dialog: the label (its id, 0 for none) and its number
// field.  The field is the label's buddy, so the label shows its mnemonic
// underlined (not a literal "&") and Alt+letter goes to the field.
void labelled(QGridLayout* layout, int row, const char* text, int label_id, int field_id) {
    QWidget* box = layout->parentWidget();
    auto* label = new QLabel(text, box);
    if (label_id)
        with_id(label, label_id);
    QLineEdit* field = number_field(box, field_id);
    label->setBuddy(field);
    layout->addWidget(label, row, 0);
    layout->addWidget(field, row, 1);
}

} // namespace

// Builds the dialog's widgets and layouts only: no signal is connected and no value is filled in
// here. ed_cmd_grid loads the fields, and ed_grid_dialog_callback answers the controls by the ids
// set here. The dialog owns its widgets through Qt parenting, so deleting it deletes them.
QDialog* ed_build_grid_dialog(int, QWidget* parent) {
    auto* d = new QDialog(parent);
    d->setWindowTitle("Grid/Snap Options");
    auto* top = new QVBoxLayout(d);

    auto* grid = new QGroupBox("Grid", d);
    auto* g = new QGridLayout(grid);
    g->addWidget(with_id(new QCheckBox("&Show Grid", grid), ED_GRID_SHOW), 0, 0);
    g->addWidget(with_id(new QCheckBox("&Make Grids Square", grid), ED_GRID_SQUARE), 0, 1);
    g->addWidget(with_id(new QCheckBox("&Draw with solid lines", grid), ED_GRID_SOLID), 1, 0, 1, 2);
    labelled(g, 2, "Ho&rizontal Grids:", ED_GRID_LABEL_X, ED_GRID_COUNT_X);
    labelled(g, 3, "&Vertical Grids:", ED_GRID_LABEL_Y, ED_GRID_COUNT_Y);
    top->addWidget(grid);

    auto* snap = new QGroupBox("Snap", d);
    auto* s = new QGridLayout(snap);
    s->addWidget(with_id(new QCheckBox("&Enable Snap Points", snap), ED_GRID_SNAP_ON), 0, 0, 1, 2);
    labelled(s, 1, "Snap Points/Hori&zontal Grid:", ED_GRID_LABEL_SNAP_X, ED_GRID_SNAP_X);
    labelled(s, 2, "Snap Points/Ver&tical Grid:", ED_GRID_LABEL_SNAP_Y, ED_GRID_SNAP_Y);
    top->addWidget(snap);

    auto* page = new QGroupBox("Logical Coordinate System", d);
    auto* p = new QGridLayout(page);
    labelled(p, 0, "&Width:", 0, ED_GRID_WIDTH);
    labelled(p, 1, "Height:", 0, ED_GRID_HEIGHT);
    top->addWidget(page);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(with_id(new QPushButton("OK", d), DLG_ID_OK));
    buttons->addWidget(with_id(new QPushButton("Cancel", d), DLG_ID_CANCEL));
    buttons->addWidget(with_id(new QPushButton("Help", d), DLG_ID_HELP));
    top->addLayout(buttons);
    return d;
}

void ed_view_register_dialogs(void) {
    ed_dlg_register(ED_DLG_GRID, ed_build_grid_dialog);
}

// Reads a number field into *value and answers 1 only when that changed it. An empty field, text
// that is no number or an equal number leaves *value alone and gives 0, so an unreadable field
// keeps the old setting.
int ed_read_int_changed(DlgRecord* dlg, int control, int32_t* value) {
    int v = 0;
    char text[32];
    ed_get_item_text(dlg, control, sizeof text, text);
    if (!value || !text[0] || ed_get_item_int(dlg, control, &v) != 0 || v == *value)
        return 0;
    *value = v;
    return 1;
}

// Brings one flag bit into line with a check box and answers 1 only when the bit had to change.
// The other bits stay as they were. A missing control or null flags gives 0.
int ed_read_check_flag(DlgRecord* dlg, int control, uint16_t* flags, int bit) {
    DlgRecord* rec = ed_dlg_item(dlg, control);
    if (!rec || !flags)
        return 0;
    bool on = ed_get_check(rec) != 0;
    if (on == ((*flags & bit) != 0))
        return 0;
    *flags = (uint16_t)(on ? (*flags | bit) : (*flags & ~bit));
    return 1;
}

// Handles the grid dialog's controls while it runs. It changes only the dialog; the settings are
// taken over by ed_cmd_grid once the dialog has ended with OK.
int ed_grid_dialog_callback(DlgEvent* event, void* value, void*) {
    if (!event)
        return 0;
    if (!event->dialog) { // an accelerator; F1 shows the dialog's help
        if ((int)(intptr_t)value == ED_ACCEL_HELP)
            ed_help(ED_DLG_GRID, DLG_ID_HELP);
        return 0;
    }
    DlgRecord* dlg = event->dialog;
    switch (event->control_id) {
    case DLG_ID_OK:
        // A refused value leaves the dialog open with its fields intact, so the user can correct
        // it.
        if (grid_fields_valid(dlg))
            ed_dlg_end(dlg, DLG_ID_OK);
        break;
    case ED_GRID_SQUARE:
        if (ed_get_check(ed_dlg_item(dlg, ED_GRID_SQUARE))) {
            // The vertical fields are filled once, at the moment the box is ticked. A horizontal
            // value typed later does not reach them here; ed_cmd_grid works out the vertical side
            // again from the final horizontal step.
            square_from_dialog(dlg);
            lock_vertical(dlg, true);
        } else {
            lock_vertical(dlg, false);
        }
        break;
    case DLG_ID_CANCEL:
    case 1206:
        ed_dlg_end(dlg, event->control_id);
        break;
    case DLG_ID_HELP:
        ed_help(ED_DLG_GRID, DLG_ID_HELP);
        break;
    default:
        break;
    }
    return 0;
}

static void repaint_all(EditorContext* ctx) {
    for (DrawingRecord* d = ctx->drawings; d; d = d->next)
        ed_repaint(ctx, d, nullptr);
}

// Loads the dialog from the context and the current drawing, runs it and, on OK, takes the fields
// over. Grid, snap and flag settings belong to the context and so apply to every open drawing; the
// page size belongs to the current drawing alone. Cancel leaves these settings as loaded.
int ed_cmd_grid(EditorContext* ctx, int) {
    if (!ctx || !ctx->current)
        return 0;
    DrawingRecord* d = ctx->current;
    ed_view_register_dialogs();
    DlgRecord* dlg = ed_dlg_create(ED_DLG_GRID, ed_grid_dialog_callback);
    if (!dlg)
        return 0;
    ed_dlg_set_data(dlg, ctx);
    // A horizontal count of 0 means the counts have not been worked out yet, so both come from the
    // steps: width 1000 with step 50 shows 20. A step of 0 or less leaves its count alone, which
    // also avoids a division by zero.
    if (ctx->grid_count[0] == 0) {
        if (ctx->grid_step[0] > 0)
            ctx->grid_count[0] = d->design_width / ctx->grid_step[0];
        if (ctx->grid_step[1] > 0)
            ctx->grid_count[1] = d->design_height / ctx->grid_step[1];
    }
    ed_set_item_int(dlg, ED_GRID_COUNT_X, ctx->grid_count[0]);
    ed_set_item_int(dlg, ED_GRID_COUNT_Y, ctx->grid_count[1]);
    ed_set_item_int(dlg, ED_GRID_SNAP_X, ctx->snap[0]);
    ed_set_item_int(dlg, ED_GRID_SNAP_Y, ctx->snap[1]);
    ed_set_item_int(dlg, ED_GRID_WIDTH, d->design_width);
    ed_set_item_int(dlg, ED_GRID_HEIGHT, d->design_height);
    ed_check_item(dlg, ED_GRID_SHOW, (ctx->flags & ED_F_GRID) != 0);
    ed_check_item(dlg, ED_GRID_SQUARE, (ctx->flags & ED_F_SQUARE_GRID) != 0);
    ed_check_item(dlg, ED_GRID_SNAP_ON, (ctx->flags & ED_F_SNAP) != 0);
    ed_check_item(dlg, ED_GRID_SOLID, ctx->dotted_grid == 0);
    if (ctx->flags & ED_F_SQUARE_GRID)
        lock_vertical(dlg, true);

    if (ed_dlg_run(dlg) == DLG_ID_OK) {
        bool changed = false;
        // Both sides go into locals first, so the drawing takes its new width and height together
        // and is told of the resize once.
        int32_t width = d->design_width, height = d->design_height;
        int size_changed = ed_read_int_changed(dlg, ED_GRID_WIDTH, &width);
        // The |= evaluates its right side even when the width has already changed. With a
        // short-circuit || the height would go unread.
        size_changed |= ed_read_int_changed(dlg, ED_GRID_HEIGHT, &height);
        if (size_changed) {
            d->design_width = width;
            d->design_height = height;
            gr_drawing_resized(d, nullptr);
            if (gup_runtime().window_ready)
                gup_runtime().window_ready(d);
            if (gup_runtime().window_option)
                gup_runtime().window_option(d, 16);
            // Only a new page size marks the drawing as modified. Grid and snap changes are
            // settings of the editor and leave it unmarked.
            ed_doc_set_modified(ctx, d);
            changed = true;
        }
        changed |= ed_read_int_changed(dlg, ED_GRID_COUNT_X, &ctx->grid_count[0]) != 0;
        // The new page size must be in place before the steps are worked out. The division drops
        // the remainder: width 1000 with 30 grids gives a step of 33.
        ctx->grid_step[0] = d->design_width / ctx->grid_count[0];
        changed |= ed_read_check_flag(dlg, ED_GRID_SQUARE, &ctx->flags, ED_F_SQUARE_GRID) != 0;
        bool square = (ctx->flags & ED_F_SQUARE_GRID) != 0;
        // In square mode the vertical step copies the horizontal one and the count follows from
        // it; otherwise the count is read and the step follows. The square flag must therefore be
        // read before this point.
        if (square) {
            ctx->grid_step[1] = ctx->grid_step[0];
            int32_t cy = d->design_height / ctx->grid_step[1];
            changed |= cy != ctx->grid_count[1];
            ctx->grid_count[1] = cy;
        } else {
            changed |= ed_read_int_changed(dlg, ED_GRID_COUNT_Y, &ctx->grid_count[1]) != 0;
            ctx->grid_step[1] = d->design_height / ctx->grid_count[1];
        }
        changed |= ed_read_check_flag(dlg, ED_GRID_SHOW, &ctx->flags, ED_F_GRID) != 0;
        // Snap values are left out of changed, since the painting here does not show them and a
        // repaint would alter nothing.
        ed_read_int_changed(dlg, ED_GRID_SNAP_X, &ctx->snap[0]);
        if (square)
            ctx->snap[1] = ctx->snap[0];
        else
            ed_read_int_changed(dlg, ED_GRID_SNAP_Y, &ctx->snap[1]);
        ed_read_check_flag(dlg, ED_GRID_SNAP_ON, &ctx->flags, ED_F_SNAP);
        // The check box says solid while the context stores dotted, so the value is turned round
        // here, as it was when the dialog was loaded.
        int32_t dotted = ed_get_check(ed_dlg_item(dlg, ED_GRID_SOLID)) ? 0 : 1;
        changed |= dotted != ctx->dotted_grid;
        ctx->dotted_grid = dotted;
        if (changed)
            repaint_all(ctx);
    }
    ed_dlg_destroy(dlg);
    return 0;
}

int ed_cmd_toggle_grid(EditorContext* ctx, int) {
    if (!ctx)
        return 0;
    ctx->flags ^= ED_F_GRID;
    if (ctx->current)
        ed_repaint(ctx, ctx->current, nullptr);
    return 0;
}

int ed_cmd_toggle_snap(EditorContext* ctx, int) {
    if (ctx)
        ctx->flags ^= ED_F_SNAP;
    return 0;
}

int ed_cmd_template_vars(EditorContext*, int) {
    // The mode is a global of the animation module, so it holds for the whole program and not for
    // one drawing.
    anim_template_var_mode = !anim_template_var_mode;
    menu_check(ED_CMD_TEMPLATE_VARS, anim_template_var_mode != 0);
    return 0;
}

// A TEXT object takes its computed bounds; true when it was one.
static bool recalc_text(DrawingRecord* d, ObjRecord* o, ObjRect* last) {
    if (gobj_type(o) != GT_TEXT)
        return false;
    // The drawing is marked modified for a TEXT object even when its computed bounds equal the old
    // ones.
    ed_doc_set_modified(ed_context, d);
    ObjRect r = o->rect;
    gobj_send(d, o, GOM_BOUNDS, &r);
    o->rect = r;
    *last = r;
    return true;
}

int ed_cmd_recalc_text_clip(EditorContext* ctx, int) {
    if (!ctx || !ctx->current || !ctx->current->objects)
        return 0;
    DrawingRecord* d = ctx->current;
    bool any = false;
    ObjRect last{};
    // Starts at the ROOT and visits the members of each top-level object as well, so TEXT inside
    // composites is updated too. The |= calls recalc_text whatever any already holds.
    for (ObjRecord* o = d->objects; o; o = o->next) {
        any |= recalc_text(d, o, &last);
        ObjRecord* cursor = nullptr;
        while (ObjRecord* m = gobj_walk_members_next(o, &cursor))
            any |= recalc_text(d, m, &last);
    }
    if (any && last.y1 != last.y2)
        ed_repaint(ctx, d, nullptr);
    return 0;
}

int ed_cmd_toggle_view_flag(EditorContext* ctx, int) {
    if (!ctx || !ctx->current)
        return 0;
    DrawingRecord* d = ctx->current;
    // Flips the flag first, then sends message 100 to the ROOT, repaints and works out the
    // selection bounds, so that each step sees the new setting.
    d->window_flags ^= DRW_W_SCALED;
    if (d->objects)
        gobj_send(d, d->objects, 100, nullptr);
    ed_repaint(ctx, d, nullptr);
    selection_bounds(ctx, d);
    return 0;
}

// ---- Zoom ----------------------------------------------------------------------

namespace {

// The ROOT shows zoom (null: the whole drawing); every top-level object
// hears message 3, the scroll bars follow and, unless they changed, the
// drawing is repainted.
void show_area(EditorContext* ctx, DrawingRecord* d, GobjZoomArg* zoom) {
    gobj_send(d, d->objects, GOM_ZOOM, zoom);
    gobj_broadcast(d, 3, nullptr);
    selection_bounds(ctx, d);
    // The zoomed flag must be set before ed_scrollbars runs, because a zoomed drawing gets no
    // scroll bars. ed_cmd_zoom_out clears it before calling here for the same reason.
    if (zoom)
        d->flags = (int16_t)(d->flags | DRW_F_ZOOMED);
    if (!ed_scrollbars(ctx, d))
        ed_repaint(ctx, d, nullptr);
    // Zoom Out is enabled only while zoomed and Animation Test only when not. Zoom Object comes
    // back with the whole drawing if something is selected.
    menu_enable(ED_CMD_ZOOM_OUT, zoom != nullptr);
    menu_enable(ED_CMD_ANIMATION_TEST, zoom == nullptr);
    if (!zoom)
        menu_enable(ED_CMD_ZOOM_OBJECT, ctx->selection_count > 0);
}

} // namespace

int ed_cmd_zoom_object(EditorContext* ctx, int) {
    if (!ctx || !ctx->current || !ctx->current->objects || ctx->selection_count <= 0)
        return 0;
    DrawingRecord* d = ctx->current;
    int32_t mx = 10, my = 10;
    gdraw_ten_pixel_size(d, &mx, &my);
    const ObjRect& s = ctx->selection_rect;
    // The selection gets a margin of ten pixels, converted to logical units, on each side, and the
    // 1 counts the last unit. With x from 100 to 200 and a margin of 10, the width is 121 and
    // starts at 90, which covers 90 to 210. The start is taken from x1 and y1, so these must be
    // the lower values.
    GobjZoomArg zoom = {std::abs(s.x1 - s.x2) + 2 * mx + 1, std::abs(s.y2 - s.y1) + 2 * my + 1,
                        s.x1 - mx, s.y1 - my};
    show_area(ctx, d, &zoom);
    return 0;
}

int ed_cmd_zoom_out(EditorContext* ctx, int) {
    if (!ctx || !ctx->current || !ctx->current->objects)
        return 0;
    DrawingRecord* d = ctx->current;
    d->flags = (int16_t)(d->flags & ~DRW_F_ZOOMED);
    show_area(ctx, d, nullptr);
    return 0;
}

int ed_zoom_area_tracking(EditorContext* ctx) {
    return ctx && ctx->track.tracking == 2;
}

// The mode that zooms to a rubber band. The button press starts the band through ed_track_rect,
// moves and repaints update it, and the release turns it into a zoom and returns to the Select
// mode. The low 16 bits of event hold the code; the tracking gets the whole event. Activate,
// deactivate and redraw-feedback answer 1, even with a null ctx, and the rest 0.
int ed_cmd_zoom_area(EditorContext* ctx, int event) {
    const int code = event & 0xffff;
    const bool lasting = code == ED_EV_ACTIVATE || code == ED_EV_DEACTIVATE ||
                         code == ED_EV_REDRAW_FEEDBACK;
    if (!ctx)
        return lasting ? 1 : 0;
    DrawingRecord* d = ctx->current;
    PointBuf& t = ctx->track;
    switch (code) {
    case ED_EV_ACTIVATE:
    case ED_EV_DEACTIVATE:
    case ED_EV_REDRAW_FEEDBACK:
        ed_track_rect(ctx, event);
        return 1;
    case ED_EV_LEFT_DOWN:
        if (!d)
            return 0;
        // The capture keeps moves and the release coming to this window when the pointer leaves
        // it. The release branch gives it up before its own tests, so a band that is refused does
        // not keep the mouse.
        gui_set_capture(ed_drawing_window(d));
        ed_hit_handle(ctx);
        t.count = 0;
        ed_track_rect(ctx, event);
        return 0;
    case ED_MODE_REPAINT:
    case ED_EV_MOUSE_MOVE:
        if (d && t.tracking == 2)
            ed_track_rect(ctx, event);
        return 0;
    case ED_EV_LEFT_UP: {
        if (!d)
            return 0;
        gui_release_capture();
        // Without a running band of two points there is nothing to zoom to, as when the release
        // had no press before it in this mode.
        if (t.tracking != 2 || t.count < 2)
            return 0;
        ed_track_rect(ctx, event); // takes the band down
        GobjPoint a = t.points[0], b = t.points[1];
        // The drag may go in either direction. From (50, 80) to (20, 100) the zoom is 31 wide and
        // 21 high and starts at (20, 80).
        GobjZoomArg zoom = {std::abs(a.x - b.x) + 1, std::abs(a.y - b.y) + 1, std::min(a.x, b.x),
                            std::min(a.y, b.y)};
        // A plain click gives 1 by 1 and only beeps. The mode stays on, so the user can draw
        // another band at once.
        if (zoom.width < 2 || zoom.height < 2) {
            gr_beep(d);
            return 0;
        }
        if (d->objects)
            show_area(ctx, d, &zoom);
        ed_dispatch_command(ctx, ED_CMD_SELECT_OBJECT);
        return 0;
    }
    }
    return 0;
}

// ---- Actual Size... ---------------------------------------------------------------

// Copies text into a field of size bytes, cut and zero padded.
static void copy_padded(char* field, size_t size, const char* text) {
    // A text that fills the field leaves no terminating zero: with size 8, "abc" gets five zeros
    // behind it and an eight-letter name gets none. Readers must bound the field or copy it into a
    // longer one.
    size_t n = std::min(std::strlen(text), size);
    std::memcpy(field, text, n);
    std::memset(field + n, 0, size - n);
}

// Lets the user choose a window record and gives the drawing that window's actual size. A drawing
// without a view record gets a new one, which made owns until the choice succeeds; on cancel or a
// failed read it is freed and d->info stays null.
int ed_cmd_actual_size(EditorContext* ctx, int) {
    if (!ctx || !ctx->current)
        return 0;
    DrawingRecord* d = ctx->current;
    ViewRecord* made = nullptr;
    if (!d->info) {
        made = static_cast<ViewRecord*>(gobj_mem_alloc(sizeof(ViewRecord)));
        if (!made)
            return 0;
        std::memset(made, 0, sizeof *made);
        if (d->name)
            copy_padded(made->name, sizeof made->name, d->name);
        if (d->domain)
            ed_set_domain(d->domain);
    }
    ViewRecord* v = d->info ? d->info : made;
    // One byte longer than the name size and zeroed, so a name that fills its field still ends in
    // a zero here.
    char name[ED_WINDOW_NAME_SIZE + 1] = {};
    std::memcpy(name, v->name, sizeof v->name);
    EdWindowRecord rec{};
    if (dlg_choose_window_name(&ctx->graph_task, name, msg_lookup("FRAME_WINDOW_SELECTION")) &&
        ed_read_window_record(ctx, name, &rec) == 0) {
        copy_padded(v->name, sizeof v->name, name);
        copy_padded(ctx->window_name, sizeof ctx->window_name - 1, name);
        ctx->window_name[sizeof ctx->window_name - 1] = 0;
        // Ownership passes to the drawing, and made is cleared so that the release below leaves
        // the record alone. This must come before ed_view_resize, which returns at once while
        // d->info is null.
        d->info = v;
        made = nullptr;
        ed_doc_set_modified(ctx, d);
        // Replaces the old flags instead of adding to them; ed_view_resize then adds the record's
        // options. The actual-size flag has to be there by then, or the window would not be
        // resized.
        v->flags = ED_VIEW_ACTUAL;
        ed_view_resize(ctx, d, rec.width, rec.height, (int)rec.options);
        ed_view_refresh_title(d);
        menu_enable(ED_CMD_WHOLE_DRAWING, true);
        menu_enable(ED_CMD_TOGGLE_VIEW, true);
    }
    if (made)
        gobj_mem_free(made);
    ed_drawing_size_from_record(ctx, d);
    return 0;
}

// ---- Actual size and scroll bars -------------------------------------------------

namespace {

// Thickness of the system's horizontal (bar height) and vertical (bar
// width) scroll bars.
void bar_sizes(int* bar_height, int* bar_width) {
    int l = 0, t = 0, r = 0, b = 0;
    // A horizontal bar takes its height from the bottom margin and a vertical bar its width from
    // the right margin, so one output of each call is the thickness wanted.
    gui_frame_margins(GUI_WS_HSCROLL, &l, &t, &r, bar_height);
    (void)b;
    gui_frame_margins(GUI_WS_VSCROLL, &l, &t, bar_width, &b);
}

} // namespace

// Decides which scroll bars the drawing's window needs, shows or hides them, and sets their ranges
// and positions. The answer is 1 when a bar appeared or went or an origin was pulled back, else 0;
// callers here repaint on 0. Bars are wanted only in actual size without zoom.
int ed_scrollbars(EditorContext*, DrawingRecord* d) {
    if (!d || !d->info || (d->info->flags & ED_VIEW_UPDATING))
        return 0;
    GuiWindow* w = ed_drawing_window(d);
    if (!w)
        return 0;
    ViewRecord* v = d->info;
    // Showing or hiding a bar changes the client area, which can lead back here. The flag makes
    // such a nested call return 0 at once, and it must be cleared on the way out, or later calls
    // would do nothing.
    v->flags = (uint16_t)(v->flags | ED_VIEW_UPDATING);
    int changed = 0;
    // Both arrays are indexed by GUI_SB_HORZ and GUI_SB_VERT, so the horizontal value has to stand
    // first.
    bool shown[2] = {gui_scroll_bar_shown(w, GUI_SB_HORZ) != 0,
                     gui_scroll_bar_shown(w, GUI_SB_VERT) != 0};
    bool need[2] = {false, false};
    int cw = 0, ch = 0;
    if ((v->flags & ED_VIEW_ACTUAL) && !(d->flags & DRW_F_ZOOMED)) {
        int bh = 0, bw = 0;
        bar_sizes(&bh, &bw);
        gui_client_size(w, &cw, &ch);
        // Bars already shown are added back, so the decision starts from the area without bars and
        // does not depend on the present state.
        if (shown[GUI_SB_VERT])
            cw += bw;
        if (shown[GUI_SB_HORZ])
            ch += bh;
        need[GUI_SB_HORZ] = cw < v->width;
        if (need[GUI_SB_HORZ])
            ch -= bh;
        need[GUI_SB_VERT] = ch < v->height;
        // One bar can force the other. A view of 390 x 320 in an area of 400 x 300 with bars of 16
        // fits in width at first, but the vertical bar leaves 384, so the horizontal one is needed
        // too. A horizontal bar found earlier has already reduced ch before the height was tested.
        if (need[GUI_SB_VERT]) {
            cw -= bw;
            if (!need[GUI_SB_HORZ] && cw < v->width) {
                need[GUI_SB_HORZ] = true;
                ch -= bh;
            }
        }
    } else {
        // A whole or zoomed drawing has no bars, so its origin must return to the corner; an old
        // offset could no longer be scrolled away.
        v->x = v->y = 0;
    }
    for (int bar : {GUI_SB_HORZ, GUI_SB_VERT}) {
        int32_t& origin = bar == GUI_SB_HORZ ? v->x : v->y;
        if (need[bar] && !shown[bar]) {
            gui_show_scroll_bar(w, bar, 1);
            gui_set_scroll(w, bar, 0, 0, 0);
            changed = 1;
        } else if (!need[bar] && shown[bar]) {
            gui_show_scroll_bar(w, bar, 0);
            origin = 0;
            changed = 1;
        }
    }
    // Read again, because the bars just shown or hidden have changed the client area.
    gui_client_size(w, &cw, &ch);
    for (int bar : {GUI_SB_HORZ, GUI_SB_VERT}) {
        if (!need[bar])
            continue;
        int32_t& origin = bar == GUI_SB_HORZ ? v->x : v->y;
        // The range is the part that does not fit: a view 1000 pixels wide in a client of 600
        // scrolls from 0 to 400. After the window has grown, an old position of 450 is cut to 400
        // and the origin follows, converted from pixels to logical units.
        int max = bar == GUI_SB_HORZ ? v->width - cw : v->height - ch;
        int pos = gui_get_scroll_pos(w, bar);
        if (pos > max) {
            pos = max;
            origin = dp_length(d, pos, bar == GUI_SB_HORZ);
            changed = 1;
        }
        gui_set_scroll(w, bar, 0, max, pos);
    }
    v->flags = (uint16_t)(v->flags & ~ED_VIEW_UPDATING);
    return changed;
}

// Sizes the drawing's window so that its client area without bars is
// width x height: the window's frame comes on top, and the outer size is
// limited to the MDI client's (where the window is maximised, frameless).
static void size_client(DrawingRecord* d, int width, int height) {
    int mw = width, mh = height;
    if (GuiWindow* client = ed_mdi_client())
        gui_client_size(client, &mw, &mh);
    ed_resize_drawing_window(d, std::min(width, mw), std::min(height, mh));
    GuiWindow* w = ed_drawing_window(d);
    int bh = 0, bw = 0;
    bar_sizes(&bh, &bw);
    // In its normal state the window's frame lies between the outer
    // rectangle and the client area with its bars; it is known only once
    // the window has it, so the outer size follows the client's shortfall
    // (twice at most: a frame measured while it is being laid out).
    for (int pass = 0; pass < 2 && w && !gui_mdi_is_maximized(w); ++pass) {
        GdiRect r{};
        gui_window_rect(w, &r);
        int cw = 0, ch = 0;
        gui_client_size(w, &cw, &ch);
        cw += gui_scroll_bar_shown(w, GUI_SB_VERT) ? bw : 0;
        ch += gui_scroll_bar_shown(w, GUI_SB_HORZ) ? bh : 0;
        int ow = r.right - r.left, oh = r.bottom - r.top;
        // The outer size grows by what the client area lacks. If 400 is wanted and an outer width
        // of 400 leaves a client of 384, the new width is 400 + 400 - 384 = 416. The next pass
        // then finds nothing to change and stops, unless the frame has changed meanwhile.
        int nw = std::min(ow + width - cw, mw), nh = std::min(oh + height - ch, mh);
        if (nw == ow && nh == oh)
            break;
        ed_resize_drawing_window(d, nw, nh);
    }
}

// Stores a new actual size in the view record and, in actual-size mode, fits the window to it.
// Without that flag only the record changes. The origin returns to 0 and flags are added to those
// already set.
void ed_view_resize(EditorContext* ctx, DrawingRecord* d, int width, int height, int flags) {
    if (!d || !d->info)
        return;
    ViewRecord* v = d->info;
    int sw = 0, sh = 0;
    ed_ui()->screen_size(&sw, &sh);
    // The sizes are fractions of the screen in units of 1/16384, so 8192 on a screen 1920 pixels
    // wide gives 960. The 64-bit product keeps large values from overflowing before the division.
    v->width = (int32_t)((int64_t)width * sw / 16384);
    v->height = (int32_t)((int64_t)height * sh / 16384);
    v->flags = (uint16_t)(v->flags | flags);
    v->x = v->y = 0;
    if (!(v->flags & ED_VIEW_ACTUAL))
        return;
    bool cur = ctx && ctx->current == d && ctx->mode;
    if (cur)
        ctx->mode(ctx, ED_EV_DEACTIVATE);
    // A maximised window of the target size is not resized, so the bars
    // are worked out here as well as on a new size.
    size_client(d, v->width + 2, v->height + 2);
    // When the bars did not change, the resize notice and the repaint are done here, since the
    // window may have kept its size.
    if (!ed_scrollbars(ctx, d)) {
        gr_drawing_resized(d, nullptr);
        ed_repaint(ctx, d, nullptr);
    }
    selection_bounds(ctx, d);
    if (cur)
        ctx->mode(ctx, ED_EV_REDRAW_FEEDBACK);
}

void ed_view_refresh_title(DrawingRecord* d) {
    char title[256];
    // The title is formatted before d is tested; only the Windows menu entry, found by the
    // drawing's window number, needs a drawing and an existing menu.
    dlg_format_drawing_title(d, title, sizeof title);
    if (d && ed_windows_menu())
        gui_menu_set_text(ed_windows_menu(), d->window_number, title);
}

// Brings bars, mapping, title, menu and selection into line after the view mode has changed. The
// mode's feedback is taken down first and redrawn last, around the whole sequence.
void ed_view_refit(EditorContext* ctx, DrawingRecord* d) {
    if (!d)
        return;
    bool cur = ctx && ctx->current == d && ctx->mode;
    if (cur)
        ctx->mode(ctx, ED_EV_DEACTIVATE);
    // The bars come first because they change the client area that gr_drawing_resized has to work
    // with.
    int bars = ed_scrollbars(ctx, d);
    gr_drawing_resized(d, nullptr);
    if (!bars)
        ed_repaint(ctx, d, nullptr);
    ed_view_refresh_title(d);
    menu_enable(ED_CMD_WHOLE_DRAWING, d->info && (d->info->flags & ED_VIEW_ACTUAL));
    selection_bounds(ctx, d);
    if (cur)
        ctx->mode(ctx, ED_EV_REDRAW_FEEDBACK);
}

// Shared by the two view commands: with toggle the actual-size flag is flipped, without it
// cleared. A drawing with no view record has no actual size to switch to and is left alone.
static int set_view_mode(EditorContext* ctx, bool toggle) {
    if (!ctx || !ctx->current || !ctx->current->info)
        return 0;
    ViewRecord* v = ctx->current->info;
    if (toggle)
        v->flags = (uint16_t)(v->flags ^ ED_VIEW_ACTUAL);
    else
        v->flags = (uint16_t)(v->flags & ~ED_VIEW_ACTUAL);
    ed_view_refit(ctx, ctx->current);
    return 0;
}

int ed_cmd_whole_drawing(EditorContext* ctx, int) {
    return set_view_mode(ctx, false);
}

int ed_cmd_toggle_actual_whole(EditorContext* ctx, int) {
    return set_view_mode(ctx, true);
}
