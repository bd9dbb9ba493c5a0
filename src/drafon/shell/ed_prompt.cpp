// ed_prompt: prompts, help, open-drawing helpers, cursors, Tag Count.
#include "src/drafon/shell/ed_prompt.h"

#include <QDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/fmt.h"
#include "base/host.h"
#include "base/msg.h"
#include "cfgdb/cdb.h"
#include "cfgdb/cdb_key.h"
#include "cfgdb/tagdb.h"
#include "graphics/drw.h"
#include "graphics/gobj.h"
#include "graphics/gr_event.h"
#include "platform/gui/gui.h"
#include "platform/os/osl.h"
#include "src/drafon/core/ed_context.h"
#include "src/drafon/core/ed_doc.h"
#include "src/drafon/ui/ed_dlg.h"
#include "src/drafon/shell/ed_frame.h"
#include "src/drafon/shell/ed_cursor.h"
#include "src/drafon/shell/ed_file.h"
#include "src/drafon/ui/ed_ui.h"
#include "src/drafon/dialogs/objscr.h"

// ---- Dialogs ---------------------------------------------------------------------

namespace {

// Turns small questions into return codes, and holds helpers for open drawings, cursors and the
// tag count. A prompt passes through ask(), which registers the dialog builders if need be,
// creates the dialog, lets the caller fill its labels, runs it and destroys it;
// ed_dlg_default_callback ends it with the id of the answering button, and callers decide by that
// id. The drawing helpers walk the context's linked list of drawings. Cursors are drawn in code,
// kept in cursor_ids and set per drawing window, with current_cursor remembering the last choice
// so that it can return after the wait cursor.
QWidget* with_id(QWidget* w, int id) {
    w->setProperty("ctlId", id);
    return w;
}

// The dialog is the button's Qt parent and deletes it, so the returned pointer must not outlive d.
QPushButton* button(QDialog* d, QHBoxLayout* row, const char* text, int id) {
    auto* b = new QPushButton(text, d);
    with_id(b, id);
    row->addWidget(b);
    return b;
}

// The name label starts empty; ed_save_prompt finds both labels by their ids and sets their texts
// before the dialog runs.
QDialog* unsaved_dialog(QWidget* parent) {
    auto* d = new QDialog(parent);
    d->setWindowTitle("Warning!");
    auto* top = new QVBoxLayout(d);
    top->addWidget(with_id(new QLabel(d), ED_UNSAVED_NAME));
    top->addWidget(with_id(new QLabel("Drawing has Unsaved Changes", d), ED_UNSAVED_TEXT));
    auto* row = new QHBoxLayout;
    button(d, row, "&Save", DLG_ID_OK);
    button(d, row, "&Discard", ED_ID_DISCARD);
    button(d, row, "&Cancel", DLG_ID_CANCEL);
    button(d, row, "&Help", DLG_ID_HELP);
    top->addLayout(row);
    return d;
}

// Both labels start empty because two questions share this dialog: the read-only case of
// ed_save_prompt and the overwrite question of ed_confirm_replace. No carries ED_ID_DISCARD, which
// lets callers tell it from Cancel.
QDialog* replace_dialog(QWidget* parent) {
    auto* d = new QDialog(parent);
    d->setWindowTitle("Replace existing file");
    auto* top = new QVBoxLayout(d);
    top->addWidget(with_id(new QLabel(d), ED_REPLACE_TEXT));
    top->addWidget(with_id(new QLabel(d), ED_REPLACE_FILE));
    auto* row = new QHBoxLayout;
    button(d, row, "&Yes", DLG_ID_OK);
    button(d, row, "&No", ED_ID_DISCARD);
    button(d, row, "&Cancel", DLG_ID_CANCEL);
    button(d, row, "&Help", DLG_ID_HELP);
    top->addLayout(row);
    return d;
}

QDialog* tag_count_dialog(QWidget* parent) {
    auto* d = new QDialog(parent);
    d->setWindowTitle("Application Tag Count");
    auto* top = new QVBoxLayout(d);
    for (int id : {ED_TAG_COUNT_TOTAL, ED_TAG_COUNT_USER, ED_TAG_COUNT_EFFICIENCY})
        top->addWidget(with_id(new QLabel(d), id));
    auto* row = new QHBoxLayout;
    button(d, row, "&OK", DLG_ID_OK);
    button(d, row, "&Help", DLG_ID_HELP);
    top->addLayout(row);
    return d;
}

} // namespace

// One builder serves the three ids, so it can be registered under each of them; any other id gives
// null.
QDialog* ed_build_prompt_dialog(int id, QWidget* parent) {
    switch (id) {
    case ED_DLG_UNSAVED: return unsaved_dialog(parent);
    case ED_DLG_REPLACE: return replace_dialog(parent);
    case ED_DLG_TAG_COUNT: return tag_count_dialog(parent);
    }
    return nullptr;
}

static bool registered = false; // the builders were registered once

// Sets the flag that ask() tests, so an explicit call at start-up keeps the first prompt from
// registering again.
void ed_prompt_register_dialogs(void) {
    registered = true;
    for (int id : {ED_DLG_UNSAVED, ED_DLG_REPLACE, ED_DLG_TAG_COUNT})
        ed_dlg_register(id, ed_build_prompt_dialog);
}

int ed_dlg_default_callback(DlgEvent* event, void* value, void*) {
    if (!event)
        return 1;
    // For an accelerator, value carries the command number in the pointer itself, not the address
    // of a number.
    if (!event->dialog) {
        // An accelerator: the dialog's record stands in for the event.
        if ((int)(intptr_t)value != ED_ACCEL_HELP)
            return 1;
        DlgRecord* dlg = reinterpret_cast<DlgRecord*>(event);
        ed_help(dlg->id, ed_dlg_focus_id(dlg, nullptr));
        return 0;
    }
    // The id given to ed_dlg_end becomes the answer that ask() hands to its caller. Help returns
    // without ending the dialog, so the question stays open.
    switch (event->control_id) {
    case DLG_ID_OK:
    case DLG_ID_CANCEL:
    case ED_ID_DISCARD:
        ed_dlg_end(event->dialog, event->control_id);
        return 0;
    case DLG_ID_HELP:
        ed_help(event->dialog->id, DLG_ID_HELP);
        return 0;
    }
    return 1;
}

// ---- Prompts -----------------------------------------------------------------------

namespace {

// Runs a prompt dialog with the default callback after set filled it; the
// button that ended it, or -1 when it could not be made.
template <typename Fill> int ask(int id, Fill set) {
    if (!registered)
        ed_prompt_register_dialogs();
    // The labels can be filled only once the dialog exists, so set runs between creation and the
    // run. When creation fails, set is not called and -1 comes back, which callers must keep apart
    // from a button id.
    DlgRecord* dlg = ed_dlg_create(id, ed_dlg_default_callback);
    if (!dlg)
        return -1;
    set(dlg);
    // The answer is held in a local because dlg must not be used after it is destroyed.
    int answer = ed_dlg_run(dlg);
    ed_dlg_destroy(dlg);
    return answer;
}

// The file name of a path (after the last separator).
const char* base_name(const char* path) {
    // Both separators count and the later one wins: in C:\work/plant.g the slash at index 7 beats
    // the backslash at 2, giving plant.g. A path that ends in a separator gives an empty string.
    // The result points into path and lives only as long as it does.
    const char* s = std::strrchr(path, '/');
    const char* b = std::strrchr(path, '\\');
    if (b && (!s || b > s))
        s = b;
    return s ? s + 1 : path;
}

// The open script taken over, then the save; 0 when both worked.
int save_with_script(EditorContext* ctx, DrawingRecord* d, int save_as) {
    // The script must be taken over before the save, and a failure here stops before the drawing
    // is written.
    if (objscr_save_open_script(d) == -1)
        return 1;
    return ed_save_drawing(ctx, save_as) == 0 ? 0 : 1;
}

// The prompt could not be shown: the drawing stays open.
int prompt_failed(const char* name) {
    // The 1 returned at the end is the stop answer of ed_save_prompt, so the caller can return it
    // directly. A long name is cut to the buffer size.
    char text[ED_MESSAGE_SIZE];
    fmt_snprintf(text, sizeof text, msg_lookup("ED_PROMPT_FAILED"), name);
    host_error_box(text, nullptr);
    return 1;
}

} // namespace

int ed_save_prompt(EditorContext* ctx) {
    DrawingRecord* d = ctx ? ctx->current : nullptr;
    // A change in either the drawing or its script is enough to ask, so an untouched drawing with
    // an edited script still prompts.
    if (!d || (!ed_doc_modified(d) && !objscr_is_script_modified(d)))
        return 0;
    const char* name = d->path && *d->path ? d->path : "UNTITLED";
    if (d->editor_state & ED_D_PACK_RO) {
        // The line is built outside the lambda so that its characters stay alive while ask() fills
        // the label.
        std::string line = std::string(base_name(name)) + " " + msg_lookup("IS") + " " +
                           msg_lookup("READONLY");
        int answer = ask(ED_DLG_REPLACE, [&](DlgRecord* dlg) {
            ed_set_item_text(dlg, ED_REPLACE_TEXT, line.c_str());
            ed_set_item_text(dlg, ED_REPLACE_FILE, msg_lookup("SAVEAS"));
        });
        if (answer < 0)
            return prompt_failed(name);
        // Yes goes to Save As here, since the drawing is marked read-only; the ordinary prompt
        // below passes 0 and saves in place.
        if (answer == DLG_ID_OK)
            return save_with_script(ctx, d, 1);
        // Only an explicit Discard goes on. Any other id, Cancel included, stops, so an unexpected
        // way of ending the dialog keeps the drawing open.
        return answer == ED_ID_DISCARD ? 0 : 1;
    }
    ed_mdi_activate(ctx);
    ed_doc_set_current(ctx, d);
    int answer = ask(ED_DLG_UNSAVED, [&](DlgRecord* dlg) {
        ed_set_item_text(dlg, ED_UNSAVED_NAME, name);
        ed_set_item_text(dlg, ED_UNSAVED_TEXT, msg_lookup("EXITMSG"));
    });
    // Other events may run while the dialog is up and change the current drawing. The save takes
    // only the context, so d is made current again before it.
    ed_doc_set_current(ctx, d);
    if (answer < 0)
        return prompt_failed(name);
    if (answer == DLG_ID_OK)
        return save_with_script(ctx, d, 0);
    return answer == ED_ID_DISCARD ? 0 : 1;
}

int ed_confirm_replace(const char* path, int* answer) {
    int dummy = 0;
    // The reference lets the code below write the answer without testing for null each time. It
    // starts at 0, so only the two cases that allow writing have to set it.
    int& a = answer ? *answer : dummy;
    a = 0;
    OslStat st{};
    // An empty path, a failed stat and a directory count as nothing to replace, so no question is
    // asked.
    if (!path || !*path || osl_stat(path, &st) != 0 || st.is_dir) {
        a = 1;
        return 1;
    }
    int pressed = ask(ED_DLG_REPLACE, [&](DlgRecord* dlg) {
        ed_set_item_text(dlg, ED_REPLACE_TEXT, msg_lookup("REPLACE"));
        ed_set_item_text(dlg, ED_REPLACE_FILE, base_name(path));
    });
    if (pressed == DLG_ID_OK) {
        a = 2;
        return 1;
    }
    // With the answer still 0, the return value tells the rest apart: 1 for Cancel ends the
    // request, 0 for No or a dialog that could not be made asks for another name. A caller that
    // passes a null answer cannot tell Cancel from Yes.
    return pressed == DLG_ID_CANCEL ? 1 : 0;
}

int ed_rotation_error(ObjRecord* member, ObjRecord* object) {
    if (!object)
        return 1;
    std::string text;
    // The member is named only when it differs from the composite itself; a plain object, or a
    // composite passed as its own member, gets the wording with It.
    if (gobj_type(object) == GT_COMPOSITE && member && member != object)
        text = std::string(object->id) + " " + msg_lookup("ROT_ERR1") + " " + member->id + " " +
               msg_lookup("ROT_ERR2");
    else
        text = std::string(object->id) + " " + msg_lookup("ROT_ERR1") + "It " +
               msg_lookup("ROT_ERR2");
    // host_message_box answers 0 for Yes.
    return host_message_box(text.c_str(), msg_lookup("ERROR"), MBK_WARN_YES_NO) == 0 ? 0 : 1;
}

// ---- Open drawings -------------------------------------------------------------------

DrawingRecord* ed_find_drawing_by_number(EditorContext* ctx, int number) {
    for (DrawingRecord* d = ctx ? ctx->drawings : nullptr; d; d = d->next)
        if (d->window_number == number)
            return d;
    return nullptr;
}

DrawingRecord* ed_find_drawing_by_name(EditorContext* ctx, const char* path, int* number) {
    if (!path)
        return nullptr;
    // Drawings without a path are skipped. When nothing matches, *number keeps the value it had.
    for (DrawingRecord* d = ctx ? ctx->drawings : nullptr; d; d = d->next)
        if (d->path && !strcasecmp(d->path, path)) {
            if (number)
                *number = d->window_number;
            return d;
        }
    return nullptr;
}

DrawingRecord* ed_find_active_drawing(EditorContext* ctx) {
    for (DrawingRecord* d = ctx ? ctx->drawings : nullptr; d; d = d->next)
        if (d->editor_state & ED_D_ACTIVE)
            return d;
    return nullptr;
}

int ed_activate_by_menu_id(EditorContext* ctx, int number) {
    if (ed_test_mode)
        return 0;
    DrawingRecord* d = ed_find_drawing_by_number(ctx, number);
    GuiWindow* w = ed_drawing_window(d);
    if (!w)
        return 0;
    gui_mdi_activate(w);
    objscr_raise_editor(d); // its open object script comes to the front too
    return 1;
}

void ed_activate_drawing(EditorContext* ctx) {
    ed_mdi_activate(ctx);
}

GuiWindow* ed_drawing_hwnd(const DrawingRecord* drawing) {
    return ed_drawing_window(drawing);
}

GuiWindow* ed_frame_hwnd(EditorContext*) {
    return ed_frame_gui_window();
}

// ---- Cursors -------------------------------------------------------------------------

namespace {

// The drawing commands with a cursor of their own, in table order.
const int kCursorCommands[] = {4150, 4152, 4151, 4153, 4154, 4155, 4157, 4156, 4126, 4121, 4158};
constexpr int kCursorCount = sizeof kCursorCommands / sizeof kCursorCommands[0];
// Runs parallel to kCursorCommands: slot i holds the cursor of command i of that table, so the
// order of the two must agree.
int cursor_ids[kCursorCount];   // the loaded cursors (0 not loaded)
int current_cursor = GUI_IDC_ARROW;

// A 32 x 32 cursor: a cross hair with its hot spot at (7, 7) and the
// command's sign beside it, black with a white outline.
struct CursorImage {
    // Zero means a pixel not drawn yet; ink() relies on this to add the outline only where nothing
    // stands.
    uint32_t px[32 * 32] = {};
    void dot(int x, int y, uint32_t c) {
        if (x >= 0 && x < 32 && y >= 0 && y < 32)
            px[y * 32 + x] = c;
    }
    // The white ring goes only on pixels still 0, so it cannot eat into black strokes drawn
    // earlier, while the black centre overwrites any white. Crossing lines therefore stay solid in
    // either drawing order.
    void ink(int x, int y) {
        for (int dy = -1; dy <= 1; dy++)
            for (int dx = -1; dx <= 1; dx++)
                if (x + dx >= 0 && x + dx < 32 && y + dy >= 0 && y + dy < 32 &&
                    px[(y + dy) * 32 + x + dx] == 0)
                    px[(y + dy) * 32 + x + dx] = 0xFFFFFFFFu;
        dot(x, y, 0xFF000000u);
    }
    void line(int x0, int y0, int x1, int y1) {
        // Stepping along the longer axis leaves no gaps: (7, 0) to (7, 14) gives n = 14 and 15
        // inked points. A line of no length has n = 0 and inks one point, with the tests below
        // avoiding a division by zero.
        int n = std::max(std::abs(x1 - x0), std::abs(y1 - y0));
        for (int i = 0; i <= n; i++)
            ink(x0 + (n ? (x1 - x0) * i / n : 0), y0 + (n ? (y1 - y0) * i / n : 0));
    }
};

void draw_sign(CursorImage& im, int command) {
    // The signs fill the square from 14 to 28 with its centre at 21, below and to the right of the
    // hot spot. A command without a case leaves the cross hair alone.
    const int l = 14, t = 14, r = 28, b = 28, cx = 21, cy = 21;
    switch (command) {
    case 4150: im.line(l, b, r, t); break; // Line
    case 4152:                             // Parabola
        // 49 is the square of the half width 7, so the curve spans the full height: x = 14 gives
        // 14 + 49 * 14 / 49 = 28, and x = 21 gives the top, 14.
        for (int x = l; x < r; x++)
            im.line(x, t + (x - cx) * (x - cx) * (b - t) / 49, x + 1,
                    t + (x + 1 - cx) * (x + 1 - cx) * (b - t) / 49);
        break;
    case 4151: // Arc: a quarter circle
        // Starts at (14, 14) for i = 0 and ends at (28, 28), where the root becomes 0.
        for (int i = 0; i < 14; i++)
            im.line(l + 14 * i / 14, b - (int)(14 * std::sqrt(1.0 - (i / 14.0) * (i / 14.0))),
                    l + 14 * (i + 1) / 14,
                    b - (int)(14 * std::sqrt(1.0 - ((i + 1) / 14.0) * ((i + 1) / 14.0))));
        break;
    case 4153: // Box
        im.line(l, t, r, t); im.line(r, t, r, b); im.line(r, b, l, b); im.line(l, b, l, t);
        break;
    case 4154: // Ellipse
        // 24 chords with radii 7 and 5 stand in for the curve.
        for (int i = 0; i < 24; i++) {
            double a0 = i * 6.2831853 / 24, a1 = (i + 1) * 6.2831853 / 24;
            im.line(cx + (int)(7 * std::cos(a0)), cy + (int)(5 * std::sin(a0)),
                    cx + (int)(7 * std::cos(a1)), cy + (int)(5 * std::sin(a1)));
        }
        break;
    case 4155: // Polygon
        im.line(l, b, cx, t); im.line(cx, t, r, cy); im.line(r, cy, cx, b); im.line(cx, b, l, b);
        break;
    case 4157: // Text: a T
        im.line(l, t, r, t); im.line(cx, t, cx, b);
        break;
    case 4156: // Spline: an S
        im.line(r, t, l, t + 4); im.line(l, t + 4, r, b - 4); im.line(r, b - 4, l, b);
        break;
    case 4126: // Paste: two sheets
        im.line(l, t, l + 9, t); im.line(l + 9, t, l + 9, t + 9); im.line(l + 9, t + 9, l, t + 9);
        im.line(l, t + 9, l, t); im.line(l + 5, t + 5, r, t + 5); im.line(r, t + 5, r, b);
        im.line(r, b, l + 5, b); im.line(l + 5, b, l + 5, t + 5);
        break;
    case 4121: // Select Object: an arrow
        im.line(l, t, l, b); im.line(l, t, r, cy); im.line(l, b, cx, cy); im.line(cx, cy, r, b);
        break;
    case 4158: // Legend: lines of text
        im.line(l, t, r, t); im.line(l, cy, r, cy); im.line(l, b, cx, b);
        break;
    }
}

int make_cursor(int command) {
    CursorImage im;
    im.line(7, 0, 7, 14);
    im.line(0, 7, 14, 7);
    draw_sign(im, command);
    return gui_cursor_from_image(im.px, 32, 32, 7, 7);
}

} // namespace

void ed_load_cursors(void) {
    // Only slots still 0 are made, so repeated calls keep the cursors they have and try again
    // those that gave 0.
    for (int i = 0; i < kCursorCount; i++)
        if (!cursor_ids[i])
            cursor_ids[i] = make_cursor(kCursorCommands[i]);
}

int ed_cursor_of(int id) {
    if (id == -2)
        return current_cursor;
    // A command whose cursor was not loaded falls through to the arrow, just as an unknown id
    // does.
    for (int i = 0; i < kCursorCount; i++)
        if (kCursorCommands[i] == id && cursor_ids[i])
            return cursor_ids[i];
    return GUI_IDC_ARROW;
}

static void apply_cursor(EditorContext* ctx, int cursor) {
    for (DrawingRecord* d = ctx ? ctx->drawings : nullptr; d; d = d->next)
        if (GuiWindow* w = ed_drawing_window(d))
            gui_set_cursor(w, cursor);
}

void ed_set_cursor(EditorContext* ctx, int id) {
    // For -2 this assigns the current cursor to itself, and the next line puts it back on the
    // windows.
    current_cursor = ed_cursor_of(id);
    apply_cursor(ctx, current_cursor);
}

void ed_busy_cursor(EditorContext* ctx) {
    // current_cursor is left alone on purpose of the return path: ed_set_cursor with -2 afterwards
    // brings back the cursor from before the wait.
    apply_cursor(ctx, GUI_IDC_WAIT);
}

void ed_free_cursors(void) {
    // cursor_ids keeps its entries, so ed_cursor_of still finds them and ed_load_cursors makes
    // nothing new for those slots.
    current_cursor = GUI_IDC_ARROW;
    apply_cursor(ed_context, GUI_IDC_ARROW);
}

// ---- Application/Tag Count -------------------------------------------------------------

int ed_tag_counts(long* configured, long* own, long* efficiency) {
    TableDesc* t = (tagdb_open_bits() & TAGDB_OPEN_OBJECT) ? tagdb_table(TAGDB_OBJECT) : nullptr;
    // On -1 none of the outputs is written, so callers must give them starting values.
    if (!t || cdb_lock(t) != 0)
        return -1;
    long rows = 0;
    cdb_clear_key_stops(t);
    if (cdb_seek(t, 1) == 0) {
        // The seek already stands on the first row, so counting starts at 1 and each successful
        // step adds one.
        rows = 1;
        while (cdb_next_any(t) == 0)
            rows++;
    }
    cdb_unlock(t);
    tagdb_reset_cache(t);
    // A negative result is taken as no deleted places, which keeps the divisor below from
    // shrinking.
    long deleted = tagdb_deleted_count();
    if (deleted < 0)
        deleted = 0;
    if (configured)
        *configured = rows;
    if (own)
        *own = rows;
    // The sum is the condition, which avoids dividing by zero in an empty table. 90 rows with 10
    // deleted places give 9000 / 100 = 90; the division rounds down, so 2 rows and 1 place give
    // 66.
    if (efficiency)
        *efficiency = rows + deleted ? rows * 100 / (rows + deleted) : 100;
    return 0;
}

int ed_cmd_tag_count(EditorContext*, int) {
    // These are the figures shown when the counts cannot be read, as the result of ed_tag_counts
    // is not tested.
    long total = 0, own = 0, efficiency = 100;
    ed_tag_counts(&total, &own, &efficiency);
    char lines[3][256];
    fmt_snprintf(lines[0], sizeof lines[0], msg_lookup("totltags"), (int32_t)total);
    fmt_snprintf(lines[1], sizeof lines[1], msg_lookup("usertags"), (int32_t)own);
    fmt_snprintf(lines[2], sizeof lines[2], msg_lookup("memeff"), (int32_t)efficiency);
    ask(ED_DLG_TAG_COUNT, [&](DlgRecord* dlg) {
        ed_set_window_text(dlg, msg_lookup("appsize"));
        ed_set_item_text(dlg, ED_TAG_COUNT_TOTAL, lines[0]);
        ed_set_item_text(dlg, ED_TAG_COUNT_USER, lines[1]);
        ed_set_item_text(dlg, ED_TAG_COUNT_EFFICIENCY, lines[2]);
    });
    return 0;
}
