// ed_frame: window classes, the frame with its MDI client, drawing windows.
#include "src/drafon/shell/ed_frame.h"

#include "src/drafon/ui/controls/ctl.h"

#include <QEventLoop>
#include <QMdiSubWindow>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "anim/anim.h"
#include "anim/animtag.h"
#include "base/fmt.h"
#include "base/msg.h"
#include "platform/os/osl.h"
#include "cfgdb/ac_cat.h"
#include "cfgdb/ac_desc.h"
#include "src/drafon/ui/ed_ui.h"
#include "src/drafon/shell/ed_view.h"
#include "graphics/gdraw.h"
#include "graphics/drw.h"
#include "graphics/drwname.h"
#include "graphics/gr_disp.h"
#include "graphics/gr_event.h"
#include "graphics/gr_lists.h"
#include "graphics/gobj_class.h"
#include "src/drafon/dialogs/sed.h"
#include "graphics/gr_paint.h"
#include "graphics/gr_print.h"
#include "platform/gui/gui_qt.h"
#include "src/drafon/core/ed_context.h"
#include "src/drafon/core/ed_doc.h"
#include "src/drafon/core/ed_notify.h"
#include "src/drafon/ui/ed_dlg.h"
#include "base/host.h"
#include "src/drafon/shell/ed_test.h"
#include "src/drafon/shell/ed_cmd.h"
#include "src/drafon/shell/ed_main.h"
#include "src/drafon/shell/ed_menu.h"
#include "src/drafon/shell/ed_toolbox.h"
#include "src/drafon/shell/ed_prompt.h"
#include "src/drafon/shell/ed_sel.h"

namespace {
GuiWindow* frame_win = nullptr;   // the frame window
GuiWindow* mdi_client = nullptr;  // its MDI client
// Set when ed_create_frame_window replaces the client's procedure. Until then it is null and
// ed_mdiclient_proc uses the default procedure.
GuiProc mdi_old_proc = nullptr;   // the client's own procedure
GuiMenu* windows_menu = nullptr;  // the Windows popup
// One flag for all drawing windows. Losing the focus sets it, and gaining the focus or the next
// mouse activation clears it, so at most one click is swallowed, the one that brings the user
// back.
bool eat_click = false;           // a drawing window lost the keyboard focus
// Kept between two character messages: drawing_char stores the first byte here and joins it with
// the next one.
int dbcs_lead = 0;                // pending lead byte of a double-byte character
// Empty means that the menu has no such item and ed_run_ext_program does nothing.
std::string ext_program;          // program of the external-program item
GuiWindow* preview = nullptr;     // the preview window while it runs
// Points at a local of ed_view_window_run, so it is valid only while that function waits and is
// cleared before it returns.
QEventLoop* preview_loop = nullptr; // its loop
} // namespace

// Word 1 holds the context in the frame and in drawing windows alike. It is stored only after the
// window has been made, so a procedure can see null here for messages sent during creation and
// must check.
static EditorContext* ctx_of(GuiWindow* w) {
    return reinterpret_cast<EditorContext*>(gui_get_word(w, 1));
}
static DrawingRecord* drawing_of(GuiWindow* w) {
    return reinterpret_cast<DrawingRecord*>(gui_get_word(w, 0));
}

int ed_register_control_classes(void) {
    return ed_ctl_register_classes() > 0 ? 0 : -1; // the number registered
}

int ed_register_window_classes(void) {
    const GuiClass classes[] = {
        {"panclass", ed_frame_proc, GUI_CS_HREDRAW | GUI_CS_VREDRAW, 3, 0, 0xFFFFFFFFu},
        {"viewclass", ed_view_proc, GUI_CS_HREDRAW | GUI_CS_VREDRAW, 2, 0, GDI_RGB(255, 255, 255)},
        {"drwclass", ed_drawing_proc, GUI_CS_HREDRAW | GUI_CS_VREDRAW | GUI_CS_DBLCLKS | GUI_CS_OWNDC,
         2, 0, GDI_RGB(0, 0, 0)},
        {"hiddenClass", gui_default_proc, 0, 1, 0, 0xFFFFFFFFu},
    };
    for (const GuiClass& c : classes) {
        // A class that is registered already counts as success, so the frame can be created again
        // in the same run.
        int rc = gui_register_class(&c);
        if (rc != GUI_OK && rc != GUI_ERR_EXISTS)
            return -1;
    }
    ed_load_cursors();
    return ed_register_control_classes();
}

// ---------------------------------------------------------------------------
// The frame

int ed_create_frame_window(EditorContext* ctx, const char* title, unsigned style) {
    // A failing gr_init is accepted when this is already the graphics thread; otherwise there is
    // nothing to draw with.
    if (gr_init() != 0 && !gr_is_graphics_thread())
        return -1;
    ed_register_window_classes();
    DrawingRecord* d = drw_new(nullptr);
    if (!d)
        return -1;
    d->window_flags = style;
    // The context points at the frame's record while its window is being made. The failure path
    // clears the pointer again before the record is freed, so it never dangles.
    if (ctx)
        ctx->frame = d;
    if (gr_create_window_full(d, title, "panclass", 0, 0) != 0 || !d->surface) {
        if (ctx)
            ctx->frame = nullptr;
        drw_free(d);
        return -1;
    }
    frame_win = d->surface->top_window ? d->surface->top_window : d->surface->window;
    gui_set_word(frame_win, 1, (intptr_t)ctx);
    mdi_client = gui_mdi_create_client(frame_win);
    // The client's own procedure is kept because ed_mdiclient_proc hands each message on to it.
    if (mdi_client)
        mdi_old_proc = gui_set_proc(mdi_client, ed_mdiclient_proc);
    // The menu bar GraphicsEditMenu in the UI language; its Windows popup
    // gets the open drawings' entries; table 1003 on its items.
    const int lang = ed_menu_language_index(ed_ui_language());
    GuiMenu* bar = ed_menu_build(lang, &windows_menu);
    gui_set_menu(frame_win, bar);
    // Must follow gui_set_menu: it inserts its item into the menu bar it gets from the frame.
    ed_ext_program_menu(frame_win);
    ed_install_accelerators(frame_win);
    int sw, sh;
    gui_screen_size(&sw, &sh);
    gui_move_window(frame_win, 0, 0, sw, sh);
    gui_show_window(frame_win, GUI_SW_SHOWMAXIMIZED);
    ed_set_owner_window(gui_widget(frame_win));
    // The toolbox with the 36 tools (hidden until a drawing is opened).  A
    // click on it (a child of the frame) must leave the keyboard focus
    // where it is, so the frame takes none by a click either.
    ed_toolbox_create(frame_win, lang, ed_toolbox_ids, ED_TOOL_COUNT);
    gui_set_focusable(frame_win, 0);
    return 0;
}

QWidget* ed_frame_window(void) {
    return gui_is_window(frame_win) ? gui_widget(frame_win) : nullptr;
}
GuiWindow* ed_frame_gui_window(void) {
    return gui_is_window(frame_win) ? frame_win : nullptr;
}
GuiWindow* ed_mdi_client(void) {
    return gui_is_window(mdi_client) ? mdi_client : nullptr;
}
GuiMenu* ed_windows_menu(void) {
    return gui_is_window(frame_win) ? windows_menu : nullptr;
}

void ed_destroy_frame_window(void) {
    if (!gui_is_window(frame_win))
        return;
    if (ed_owner_window() == gui_widget(frame_win))
        ed_set_owner_window(nullptr);
    // Read while the window still exists, since the context is stored in the window's own words.
    EditorContext* ctx = ctx_of(frame_win);
    // The toolbox is a child of the frame: it goes first.
    ed_toolbox_destroy(ed_toolbox());
    GuiWindow* w = frame_win;
    // The globals are cleared before the window goes, so ed_frame_window, ed_mdi_client and
    // ed_windows_menu already answer null to code that runs during the destruction. The local w
    // keeps the handle for the calls below.
    frame_win = nullptr;
    mdi_client = nullptr;
    windows_menu = nullptr;
    DrawingRecord* fd = ctx ? ctx->frame : nullptr;
    if (fd && fd->surface)
        gr_destroy_window(fd);
    gui_destroy_window(w); // when the display system did not
    // The record is freed last, because gr_destroy_window still works on it and its surface.
    if (fd) {
        drw_free(fd);
        ctx->frame = nullptr;
    }
}

intptr_t ed_frame_proc(GuiWindow* win, uint32_t msg, uintptr_t wp, intptr_t lp) {
    EditorContext* ctx = ctx_of(win);
    switch (msg) {
    case GUI_WM_PAINT:
        gui_validate(win);
        return 0;
    case GUI_WM_ACTIVATE:
        // The toolbox's caption follows the frame's.
        ed_toolbox_set_frame_active(wp != GUI_WA_INACTIVE);
        if (ctx && ctx->current)
            ed_toolbox_ncactivate(ed_toolbox(), wp != GUI_WA_INACTIVE);
        break;
    case GUI_WM_SIZE:
        ed_toolbox_place(ed_toolbox()); // it stays at the right edge
        break;
    case GUI_WM_SHOWWINDOW:
        if (ctx && ctx->current) {
            if (wp)
                ed_toolbox_show(ed_toolbox());
            else
                ed_toolbox_hide(ed_toolbox());
        }
        break;
    case GUI_WM_CLOSE:
        // Closing only asks: command 4106 decides, and returning 0 without the default procedure
        // keeps the window in place until then.
        if (ctx)
            ed_dispatch_command(ctx, 4106);
        return 0;
    case GUI_WM_QUERYENDSESSION:
        host_message_box(msg_lookup("closewin"), "", 36);
        return 0;
    case GUI_WM_KEYDOWN:
    case GUI_WM_CHAR:
        // The frame can receive keys meant for the drawing. They are passed to the current
        // drawing's window, whose procedure does the mapping, and with no drawing open they are
        // dropped.
        if (ctx && ctx->current)
            gui_send_message(ed_drawing_window(ctx->current), msg, wp, lp);
        return 0;
    case GUI_WM_COMMAND: {
        int id = (int)(wp & 0xFFFF);
        // The window arrangement ids and the external program are handled here and work without a
        // context. Everything else is a window number or a command of the dispatch.
        if (id == 4301) {
            gui_mdi_tile(mdi_client);
        } else if (id == 4302) {
            gui_mdi_cascade(mdi_client);
        } else if (id == 4303) {
            gui_mdi_arrange_icons(mdi_client);
        } else if (id == 548) {
            gui_mdi_next(mdi_client);
        } else if (id == 65000) {
            ed_run_ext_program();
        } else if (ctx) {
            // Window numbers share the range 4800-5799 with a few commands
            // (5012 Switch Domain): a command id is always the command.
            if (id >= ED_FIRST_WINDOW_NUMBER && id < ED_FIRST_WINDOW_NUMBER + 1000 &&
                !ed_command_handler(id)) {
                // Example: 4800 with no handler activates the drawing that has this number, while
                // 5012 lies in the same range but has a handler and goes on to the dispatch.
                ed_activate_by_menu_id(ctx, id);
                return 0;
            }
            // A command acts on the current drawing, so its window is activated first if no
            // drawing window is active. The activation runs before the dispatch and can itself
            // send events to the mode.
            if (ctx->current && !(ctx->flags & ED_F_WINDOW_ACTIVE))
                gui_mdi_activate(ed_drawing_window(ctx->current));
            ed_dispatch_command(ctx, id);
        }
        return 0;
    }
    case GUI_WM_SYSCOMMAND:
        // In the test mode these two system commands are swallowed, so the window cannot be closed
        // from its caption. The mask drops the low four bits, which do not belong to the command.
        if (ed_test_mode && ((wp & 0xFFF0) == GUI_SC_CLOSE || (wp & 0xFFF0) == 0xF160))
            return 0;
        break;
    case ED_WM_SCRIPT_EVENT:
        sed_dispatch_event((int)wp, (SedHandle)lp);
        break;
    }
    return gui_default_proc(win, msg, wp, lp);
}

intptr_t ed_mdiclient_proc(GuiWindow* win, uint32_t msg, uintptr_t wp, intptr_t lp) {
    return mdi_old_proc ? mdi_old_proc(win, msg, wp, lp) : gui_default_proc(win, msg, wp, lp);
}

// ---------------------------------------------------------------------------
// Drawing windows

GuiWindow* ed_drawing_window(const DrawingRecord* d) {
    if (!d || !d->surface)
        return nullptr;
    GuiWindow* w = d->surface->window;
    return gui_is_window(w) ? w : nullptr;
}

void ed_select_drawing_item(EditorContext* ctx, DrawingRecord* drawing) {
    if (!ctx || !windows_menu)
        return;
    // Only the entry of the given drawing ends up checked; with a null drawing the loop unchecks
    // them all.
    for (DrawingRecord* d = ctx->drawings; d; d = d->next)
        gui_menu_check(windows_menu, d->window_number, d == drawing);
    // A drawing shown before it is listed (its creation) is checked too.
    if (drawing)
        gui_menu_check(windows_menu, drawing->window_number, 1);
    // Objects picked in a Bundlet are pasted into the drawing activated
    // next (not into another Bundlet, not while the Template dialog runs).
    const ObjRecord* first = ed_paste_first(ctx);
    // The test on ctx->current means the caller has to make the drawing current first, as
    // activation_steps does. The old selection is cleared before the paste command starts its
    // mode.
    if (drawing && !tmpl_dialog_running && first && (first->flags & ED_PASTE_PENDING) &&
        !(drawing->editor_state & ED_D_PACK) && ctx->current == drawing) {
        ed_sel_clear(ctx);
        ed_dispatch_command(ctx, ED_ID_PASTE);
    }
    if (!ed_test_mode)
        ed_notify(ctx, ED_N_UNDO);
}

// Runs the mode with an event between ed_change_begin and ed_change_end, and gives 0 when there is
// no mode. Callers read 0 as "not handled". Painting does not go through here but calls the mode
// directly, without that bracket.
static int mode_event(EditorContext* ctx, int ev) {
    if (!ctx->mode)
        return 0;
    ed_change_begin(ctx);
    const int result = ctx->mode(ctx, ev);
    ed_change_end(ctx);
    return result;
}

// The window gaining activation.
static void activation_steps(EditorContext* ctx, DrawingRecord* d) {
    // The order matters: the drawing becomes current before ed_select_drawing_item, which pastes
    // only into the current drawing, and before the mode gets its event, which then works on the
    // new drawing.
    ctx->flags |= ED_F_WINDOW_ACTIVE;
    if (!d)
        return;
    d->editor_state = (d->editor_state | ED_D_ACTIVE) & ~(uint32_t)ED_D_INACTIVE;
    // Coming back to the drawing that is already current, for example from another program, keeps
    // the selection; only a real switch clears it.
    if (ctx->current != d) {
        ed_doc_set_current(ctx, d);
        ed_sel_clear(ctx);
    }
    ed_select_drawing_item(ctx, d);
    if (d->domain && d->path)
        drw_set_current(d->domain, d->path);
    mode_event(ctx, ED_EV_ACTIVATE);
    if (d->editor_state & ED_D_PACK)
        ctx->bundlet = d;
}

// The window losing activation.
static void deactivation_steps(EditorContext* ctx, DrawingRecord* d) {
    ctx->flags &= ~ED_F_WINDOW_ACTIVE;
    if (!d)
        return;
    d->editor_state = (d->editor_state | ED_D_INACTIVE) & ~(uint32_t)ED_D_ACTIVE;
    // The mode is told only while this drawing is still the current one. If another has become
    // current already, the event would reach the mode with the wrong drawing.
    if (d == ctx->current)
        mode_event(ctx, ED_EV_DEACTIVATE);
}

// Mapped codes of the keys a mode takes; 0 for the others.
static int mode_key_code(int vk) {
    switch (vk) {
    case 0x08: return 5;  // Backspace
    case 0x1B: return 15; // Escape
    case 0x23: return 19; // End
    case 0x24: return 20; // Home
    case 0x25: return 21; // Left
    case 0x27: return 23; // Right
    case 0x2E: return 27; // Delete
    }
    return 0;
}

static intptr_t drawing_key(GuiWindow* win, EditorContext* ctx, DrawingRecord* d, uintptr_t wp,
                            intptr_t lp) {
    // The top bit of lp marks a key being released; only presses are handled. Keys for a drawing
    // that is not current are dropped.
    if (((uint32_t)lp & 0x80000000u) || !ctx || d != ctx->current)
        return 0;
    int vk = (int)wp;
    if (ed_test_mode && (d->editor_state & ED_D_TEST_RUNNING)) {
        // Enter is left out because its character message runs the test cycle in test_char;
        // passing it on here too would handle one key press twice.
        if (vk != 0x0D)
            gr_process_key_down_lparam(d, vk, lp, 256);
        return 0;
    }
    if (!ctx->mode)
        return gui_default_proc(win, GUI_WM_KEYDOWN, wp, lp);
    int code = mode_key_code(vk);
    if (!code)
        return 0; // swallowed while a mode is active
    // Bits 16 to 23 of lp are the scan code: lp 0x001E0001 gives 0x1E. The record carries both the
    // mapped code and the raw key, and its first field is 2 here but 0 for characters.
    ctx->key = KeyEventRecord{2, gr_key_modifiers(), (int32_t)(((uint32_t)lp >> 16) & 0xFF), code, vk};
    if (mode_event(ctx, ED_EV_KEY) == 0)
        return gui_default_proc(win, GUI_WM_KEYDOWN, wp, lp);
    return 0;
}

// A character in the animation test of the drawing: Enter runs one test
// cycle; other characters from 32 go to the owner of the focused input
// object as object message 50 with the key record.
static intptr_t test_char(GuiWindow* win, EditorContext* ctx, DrawingRecord* d, uintptr_t wp,
                          intptr_t lp) {
    int ch = (int)(wp & 0xFF);
    if (ch == 0x0D) {
        ed_cmd_test_mode(ctx, ED_EV_TEST_CYCLE);
        return 0;
    }
    GrFocusEntry* focus = static_cast<GrFocusEntry*>(d->current_focus);
    // The message goes to the parent of the focused object, so an object without a parent, like a
    // missing focus, leaves the character to the default procedure.
    if (ch < 32 || !focus || !focus->object || !focus->object->parent)
        return gui_default_proc(win, GUI_WM_CHAR, wp, lp);
    ctx->key = KeyEventRecord{0, gr_key_modifiers(), (int32_t)(((uint32_t)lp >> 16) & 0xFF), ch, 0};
    gobj_send(d, focus->object->parent, 50, &ctx->key);
    return 0;
}

static intptr_t drawing_char(GuiWindow* win, EditorContext* ctx, DrawingRecord* d, uintptr_t wp,
                             intptr_t lp) {
    int ch = (int)(wp & 0xFF);
    if (ctx && d && d == ctx->current && ed_test_mode && (d->editor_state & ED_D_TEST_RUNNING))
        return test_char(win, ctx, d, wp, lp);
    if (!ctx || d != ctx->current || ed_test_mode || !ctx->mode || ch < 32)
        return gui_default_proc(win, GUI_WM_CHAR, wp, lp);
    char b[3] = {(char)ch, 0, 0};
    // A first byte is only remembered, and nothing reaches the mode until its second byte arrives.
    // The test is skipped while one is pending, since a second byte can have a value that would
    // also count as a first byte.
    if (!dbcs_lead && msg_is_lead_byte(b)) {
        dbcs_lead = ch;
        return 0;
    }
    // Example: first byte 0x82 and second byte 0xA0 give the code 0x82A0; a single-byte character
    // passes through unchanged. The pending byte is cleared before the mode runs, so it cannot
    // stick to the next character.
    int code = dbcs_lead ? ((dbcs_lead << 8) | ch) : ch;
    dbcs_lead = 0;
    ctx->key = KeyEventRecord{0, gr_key_modifiers(), (int32_t)(((uint32_t)lp >> 16) & 0xFF), code, 0};
    if (mode_event(ctx, ED_EV_KEY) != 0)
        return 0;
    return gui_default_proc(win, GUI_WM_CHAR, wp, lp);
}

// The paint row: the mode takes its feedback down (59, 52) around the
// repaint and draws it again (55) when this drawing is current.
static intptr_t drawing_paint(GuiWindow* win, EditorContext* ctx, DrawingRecord* d) {
    GdiRect u;
    // Begin and end must be paired on each path, so the branch for a window without a drawing ends
    // the paint as well after filling it white.
    GdiDc* dc = gui_begin_paint(win, &u);
    if (!ctx || !d || !d->surface) {
        GdiBrush white = {GDI_BS_SOLID, 0, GDI_RGB(255, 255, 255)};
        if (dc)
            gdi_fill_rect(dc, &u, &white);
        gui_end_paint(win);
        return 0;
    }
    gr_dc_setup(d->surface);
    // One pixel is added on the right and at the bottom: an update area of 0,0 to 99,49 becomes
    // 0,0 to 100,50. The rectangle is then turned into logical units, which is what ed_repaint is
    // given.
    ObjRect dev = {u.left, u.top, u.right + 1, u.bottom + 1};
    ObjRect r;
    ed_rect_swap_y(&r, &dev);
    GobjPoint pts[2] = {{r.x1, r.y1}, {r.x2, r.y2}};
    gdraw_dp_to_lp(d, pts, 2);
    r = ObjRect{pts[0].x, pts[0].y, pts[1].x, pts[1].y};
    // Feedback belongs to the current drawing's mode alone, so repainting a window in the
    // background must not send events to it.
    bool bracket = (ctx->flags & ED_F_WINDOW_ACTIVE) && ctx->current == d && ctx->mode;
    if (bracket) {
        ctx->mode(ctx, ED_EV_PAINT_BEGIN);
        ctx->mode(ctx, ED_EV_DEACTIVATE);
    }
    ed_repaint(ctx, d, &r);
    // The mode is tested again, as the calls above may have ended it.
    if (bracket && ctx->mode)
        ctx->mode(ctx, ED_EV_REDRAW_FEEDBACK);
    gr_dc_reset(d->surface);
    gui_end_paint(win);
    return 0;
}

// The scroll rows: steps of 4 and 16, the released thumb; the position
// goes to ed_scroll as a distance in logical units.
static intptr_t drawing_scroll(GuiWindow* win, EditorContext* ctx, DrawingRecord* d, int bar,
                               uintptr_t wp) {
    if (!d || !d->info)
        return 0;
    int code = (int)(wp & 0xFFFF);
    int pos = gui_get_scroll_pos(win, bar);
    switch (code) {
    case GUI_SB_LINEUP: pos -= 4; break;
    case GUI_SB_LINEDOWN: pos += 4; break;
    case GUI_SB_PAGEUP: pos -= 16; break;
    case GUI_SB_PAGEDOWN: pos += 16; break;
    // The new position is in the high half of wp. Codes not listed, such as those sent while the
    // thumb is being dragged, change nothing, so the drawing moves only on release.
    case GUI_SB_THUMBPOSITION: pos = (int)((wp >> 16) & 0xFFFF); break;
    default: return 0;
    }
    int lo, hi;
    gui_get_scroll_range(win, bar, &lo, &hi);
    // The inner max keeps the bounds in order even if the range is reversed, which std::clamp
    // requires. Example: range 0 to 100, position 98 and one line down gives 102, cut to 100.
    pos = std::clamp(pos, lo, std::max(lo, hi));
    gui_set_scroll(win, bar, lo, hi, pos);
    // Two points are converted and subtracted, so the origin of the drawing's coordinates cancels
    // out and only a distance remains. Its sign is dropped below because a logical axis can run
    // against the device axis.
    GobjPoint pts[2] = {{0, 0}, {bar == GUI_SB_HORZ ? pos : 0, bar == GUI_SB_VERT ? pos : 0}};
    gdraw_dp_to_lp(d, pts, 2);
    int logical = bar == GUI_SB_HORZ ? pts[1].x - pts[0].x : pts[1].y - pts[0].y;
    ed_scroll(ctx, d, logical < 0 ? -logical : logical, bar == GUI_SB_HORZ);
    return 0;
}

intptr_t ed_drawing_proc(GuiWindow* win, uint32_t msg, uintptr_t wp, intptr_t lp) {
    EditorContext* ctx = ctx_of(win);
    DrawingRecord* d = drawing_of(win);
    bool current = ctx && d && ctx->current == d;
    // Signed halves: a drag left of or above the window gives negatives.
    int x = (int16_t)(lp & 0xFFFF), y = (int16_t)((lp >> 16) & 0xFFFF);
    switch (msg) {
    case GUI_WM_SETFOCUS:
        eat_click = false;
        return 1;
    case GUI_WM_KILLFOCUS:
        eat_click = true;
        return 1;
    case GUI_WM_MOUSEACTIVATE:
        if (eat_click) {
            // The window is activated but the click is not passed on, so returning to the editor
            // with the mouse does not select or draw something by accident.
            eat_click = false;
            return GUI_MA_ACTIVATEANDEAT;
        }
        break;
    case GUI_WM_CLOSE:
        if (ctx && d) {
            // Command 4102 closes the current drawing, so the window being closed has to be made
            // current first.
            ed_doc_set_current(ctx, d);
            ed_dispatch_command(ctx, 4102);
        }
        return 0;
    case GUI_WM_SYSCOMMAND:
        if (ed_test_mode && ((wp & 0xFFF0) == GUI_SC_CLOSE || (wp & 0xFFF0) == 0xF160))
            return 0;
        break;
    case GUI_WM_KEYDOWN:
        return drawing_key(win, ctx, d, wp, lp);
    case GUI_WM_CHAR:
        return drawing_char(win, ctx, d, wp, lp);
    case GUI_WM_TIMER:
        return 0;
    case GUI_WM_PAINT:
        return drawing_paint(win, ctx, d);
    case GUI_WM_SIZE:
        // A new size of an active drawing reaches the display system.
        if (d && wp != GUI_SIZE_MINIMIZED && (lp & 0xFFFF) && ((lp >> 16) & 0xFFFF) &&
            (d->editor_state & ED_D_ACTIVE)) {
            // Minimised windows, zero sizes and drawings that are not active are skipped. The
            // scroll bars are updated before the display system learns the new size.
            int32_t size[2] = {(int32_t)(lp & 0xFFFF), (int32_t)((lp >> 16) & 0xFFFF)};
            ed_scrollbars(ctx, d);
            gr_drawing_resized(d, size);
        }
        break;
    case GUI_WM_HSCROLL:
        return drawing_scroll(win, ctx, d, GUI_SB_HORZ, wp);
    case GUI_WM_VSCROLL:
        return drawing_scroll(win, ctx, d, GUI_SB_VERT, wp);
    case GUI_WM_MOUSEMOVE:
        if (current)
            ed_mouse_event(ctx, ED_EV_MOUSE_MOVE, x, y);
        gui_set_cursor(win, ed_cursor_of(-2)); // the current mode's cursor
        return 0;
    case GUI_WM_LBUTTONDOWN:
        // With Ctrl held, the press is sent as a sub-object selection instead of a plain left
        // press. Unlike the releases, presses then also go to the default procedure.
        if (current)
            ed_mouse_event(ctx, (wp & GUI_MK_CONTROL) ? ED_EV_SELECT_SUB : ED_EV_LEFT_DOWN, x, y);
        break;
    // The class asks for double clicks, so the second press of a fast pair arrives as this
    // message. It is sent on as an ordinary press, or the mode would miss it.
    case GUI_WM_LBUTTONDBLCLK:
        if (current)
            ed_mouse_event(ctx, ED_EV_LEFT_DOWN, x, y);
        break;
    case GUI_WM_LBUTTONUP:
        if (current) {
            ed_mouse_event(ctx, ED_EV_LEFT_UP, x, y);
            return 0;
        }
        break;
    case GUI_WM_RBUTTONDOWN:
    case GUI_WM_RBUTTONDBLCLK:
        if (current)
            ed_mouse_event(ctx, ED_EV_RIGHT_DOWN, x, y);
        break;
    case GUI_WM_RBUTTONUP:
        if (current) {
            ed_mouse_event(ctx, ED_EV_RIGHT_UP, x, y);
            return 0;
        }
        break;
    case GUI_WM_MDIACTIVATE:
        if (!ctx)
            break;
        // The gaining window runs the activation steps, the losing one the
        // deactivation steps.
        if ((GuiWindow*)lp == win)
            activation_steps(ctx, d);
        else if ((GuiWindow*)wp == win)
            deactivation_steps(ctx, d);
        break;
    }
    return gui_default_proc(win, msg, wp, lp);
}

// With Close grayed the drawing's sub-window shows no close button (nor
// the menu button beside the caption, which holds Close): a button that
// does nothing would only puzzle.  Minimise, maximise and restore stay.
static void without_close_button(GuiWindow* w) {
    // The drawing's widget lies somewhere inside the MDI sub-window, so the parents are climbed
    // until that is found. CustomizeWindowHint turns the default buttons off, so only the hints
    // listed with it apply.
    for (QWidget* q = gui_widget(w); q; q = q->parentWidget())
        if (auto* sub = qobject_cast<QMdiSubWindow*>(q)) {
            sub->setWindowFlags(Qt::SubWindow | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                Qt::WindowMinMaxButtonsHint);
            return;
        }
}

// Gives an existing drawing its MDI window. On -1 the drawing has no window and still belongs to
// the caller, who must free it. It does not list the drawing in the context; that is done
// afterwards, by ed_doc_add in ed_add_drawing_window.
int ed_new_drawing_mdi(EditorContext* ctx, DrawingRecord* d) {
    if (!ctx || !d || !gui_is_window(mdi_client))
        return -1;
    int cw, ch;
    gui_client_size(mdi_client, &cw, &ch);
    GuiWindow* w = gui_mdi_create_child(
        mdi_client, "drwclass", d->name ? d->name : "",
        GUI_WS_CAPTION | GUI_WS_SYSMENU | GUI_WS_THICKFRAME | GUI_WS_HSCROLL | GUI_WS_VSCROLL, 0, 0,
        cw, ch, nullptr);
    if (!w)
        return -1;
    // Has to come before anything that makes the window handle messages, since ed_drawing_proc
    // finds the context only through this word.
    gui_set_word(w, 1, (intptr_t)ctx);
    if (gr_dc_record_new(d, w) != 0) {
        gui_destroy_window(w);
        return -1;
    }
    // The bars come with an actual-size view; a drawing closes through
    // File/Close, which asks about unsaved changes.
    gui_show_scroll_bar(w, GUI_SB_HORZ, 0);
    gui_show_scroll_bar(w, GUI_SB_VERT, 0);
    gui_enable_close(w, 0);
    without_close_button(w);
    // A window number never takes the id of a command of the table.
    while (ed_command_handler(ctx->window_counter))
        ctx->window_counter++;
    // The number is both the drawing's mark and the id of its Windows-menu entry, which
    // ed_frame_proc maps back to the window. The counter only goes up here, past ids that have a
    // handler: at 5012 the loop above moves it to 5013.
    d->window_number = (int16_t)ctx->window_counter++;
    if (windows_menu)
        gui_menu_append(windows_menu, d->window_number, d->name ? d->name : "", GUI_MF_CHECKABLE);
    gui_validate(w);
    // A drawing is open: View/Toolbox is checked and the toolbox shown.
    ed_menu_check(ed_get_menu(ctx), ED_ID_TOOLBOX, 0);
    ed_toolbox_show(ed_toolbox());
    ctx->flags |= ED_F_WINDOW_ACTIVE;
    d->flags = (int16_t)(d->flags | DRW_F_PAINTED);
    // Maximising and focusing come last, when the number, menu entry and flags are in place for
    // the messages they can cause.
    gui_mdi_maximize(w);
    gui_set_focus(w);
    return 0;
}

DrawingRecord* ed_add_drawing_window(EditorContext* ctx) {
    DrawingRecord* d = ctx ? drw_new(nullptr) : nullptr;
    if (!d || ed_new_drawing_mdi(ctx, d) != 0) {
        drw_free(d);
        host_error_box(msg_lookup("CANNOT_CREATE_EDIT_WINDOW"), nullptr);
        return nullptr;
    }
    ed_doc_add(ctx, d);
    return d;
}

// Answers 0 when the window already had the wanted size, else 1, also when there is no window. A
// size equal to the MDI client's means maximised, not an ordinary window of that size.
int ed_resize_drawing_window(DrawingRecord* d, int width, int height) {
    GuiWindow* w = ed_drawing_window(d);
    if (!w)
        return 1;
    int cw = 0, ch = 0;
    gui_client_size(mdi_client, &cw, &ch);
    if (width != cw || height != ch) {
        GdiRect r;
        gui_window_rect(w, &r);
        // Decided before the window is touched, since the calls below change both the maximised
        // state and the rectangle it compares.
        bool same = gui_mdi_is_maximized(w) == 0 && r.right - r.left == width &&
                    r.bottom - r.top == height;
        if (gui_mdi_is_maximized(w))
            gui_show_window(w, GUI_SW_SHOWNORMAL);
        gui_move_window(w, 0, 0, width, height);
        return same ? 0 : 1;
    }
    if (gui_mdi_is_maximized(w))
        return 0;
    gui_mdi_maximize(w);
    return 1;
}

void ed_show_drawing(DrawingRecord* d, int show) {
    GuiWindow* w = ed_drawing_window(d);
    if (w)
        gui_show_window(w, show ? GUI_SW_SHOWMAXIMIZED : GUI_SW_HIDE);
}

void ed_mdi_activate(EditorContext* ctx) {
    if (ctx && ctx->current)
        gui_mdi_activate(ed_drawing_window(ctx->current));
}

void ed_destroy_drawing_view(EditorContext* ctx, DrawingRecord* d) {
    if (!ctx || !d)
        return;
    // The drawing leaves the list and the menu before its window is destroyed, so nothing run by
    // the destruction finds it there. The record is not freed here; that stays with the caller.
    ed_doc_remove(ctx, d);
    if (windows_menu)
        gui_menu_remove(windows_menu, d->window_number);
    if (d->surface)
        gr_destroy_window(d);
}

// ---------------------------------------------------------------------------
// External program

void ed_ext_program_menu(GuiWindow* frame) {
    // Cleared first, so when the catalogue, the entry or its program is missing, no program of an
    // earlier call stays behind without a menu item.
    ext_program.clear();
    AcEntry* e = ac_catalogue ? acm_find_entry(ac_catalogue, "sa__lbds.ac") : nullptr;
    TaskDesc* t = e ? acm_entry_task(ac_catalogue, e) : nullptr;
    if (!t || !t->tables || t->tables->edit_kind != EDIT_EXECUTE || !t->tables->edit_exec ||
        !t->tables->edit_exec->first || !*t->tables->edit_exec->first)
        return;
    ext_program = t->tables->edit_exec->first;
    gui_menu_insert_before(gui_get_menu(frame), 4114, 65000, t->title ? t->title : "", 0);
}

// Example: root "/r" and name "calc" give the path "/r/bin/calc" and the arguments {"/r/bin/calc",
// app_dir}. A name that is empty, holds a slash or backslash, or is "." or ".." gives -1 and
// leaves both outputs untouched. Either output may be null.
int ed_ext_program_command(const char* root, const char* name, const char* app_dir,
                           std::string* path, std::vector<std::string>* argv) {
    if (!root || !name || !*name || std::strchr(name, '/') || std::strchr(name, '\\') ||
        !std::strcmp(name, ".") || !std::strcmp(name, ".."))
        return -1;
    std::string p = std::string(root) + "/bin/" + name;
    if (path)
        *path = p;
    if (argv)
        *argv = {p, app_dir ? app_dir : ""};
    return 0;
}

void ed_run_ext_program(void) {
    std::string path;
    std::vector<std::string> argv;
    if (ext_program.empty() ||
        ed_ext_program_command(ed_root_dir, ext_program.c_str(), ed_app_dir, &path, &argv) != 0)
        return;
    // Holds pointers into argv's strings, so argv must stay alive and unchanged until
    // start_program has returned. The list ends with a null pointer.
    std::vector<const char*> args;
    for (size_t i = 1; i < argv.size(); i++) // the driver takes the arguments after the name
        args.push_back(argv[i].c_str());
    args.push_back(nullptr);
    if (UiDriver* ui = ed_ui())
        ui->start_program(path.c_str(), args.data());
}

const char* ed_ext_program_name(void) {
    return ext_program.c_str();
}

void ed_set_ext_program_name(const char* name) {
    ext_program = name ? name : "";
}

// ---------------------------------------------------------------------------
// Window Size/Position preview

GuiWindow* ed_preview_window(void) {
    return gui_is_window(preview) ? preview : nullptr;
}

static void screen(int* w, int* h) {
    *w = 640;
    *h = 480;
    if (UiDriver* ui = ed_ui())
        ui->screen_size(w, h);
    // Width and height are kept above 0 whatever the driver reports, because preview_store divides
    // by them.
    if (*w <= 0)
        *w = 640;
    if (*h <= 0)
        *h = 480;
}

int ed_view_window_run(TableDesc* table, int x, int y, int width, int height, unsigned flags) {
    uint32_t style = GUI_WS_POPUP;
    if (flags & 8)
        style |= GUI_WS_THICKFRAME;
    if (flags & (0x100 | 0x200))
        style |= GUI_WS_CAPTION | GUI_WS_MINIMIZEBOX | GUI_WS_MAXIMIZEBOX;
    if (flags & 1)
        style |= GUI_WS_CAPTION;
    if (flags & 0x400)
        style |= GUI_WS_CAPTION | GUI_WS_SYSMENU;
    if (flags & 0x20)
        style |= GUI_WS_HSCROLL;
    if (flags & 0x10)
        style |= GUI_WS_VSCROLL;
    int sw, sh;
    screen(&sw, &sh);
    int l, t, w, h;
    // The record counts in 1/16384 of the screen with y from the bottom. On a 1600 x 1200 screen,
    // x 4096, y 4096, width 8192 and height 8192 give left 400, width 800, height 600 and top 1200
    // x (16384 - 4096 - 8192) / 16384 = 300. The 64-bit step keeps the products from overflowing.
    if (width && height) {
        l = (int)((int64_t)x * sw / 16384);
        w = (int)((int64_t)width * sw / 16384);
        h = (int)((int64_t)height * sh / 16384);
        t = (int)((int64_t)sh * (16384 - y - height) / 16384);
    } else {
        // With no width or no height recorded, the preview starts centred at half the screen size.
        l = sw / 4;
        t = sh / 4;
        w = sw / 2;
        h = sh / 2;
    }
    GuiWindow* win = gui_create_window("viewclass", msg_lookup("SIZEWND_TITLE"), style, l, t, w, h,
                                       nullptr, nullptr);
    if (!win)
        return 0;
    if (flags & 0x400)
        gui_enable_close(win, 0);
    // ed_view_proc reaches the table through this word when Enter stores the rectangle.
    gui_set_word(win, 0, (intptr_t)table);
    gui_show_window(win, GUI_SW_SHOW);
    QEventLoop loop;
    preview = win;
    preview_loop = &loop;
    ed_set_modal(0);
    // Waits here until Enter or Escape quits the loop. The modal state is lifted for that time and
    // set again afterwards; without a driver there is no wait and the preview goes at once.
    if (UiDriver* ui = ed_ui())
        ui->run_loop(&loop);
    ed_set_modal(1);
    preview = nullptr;
    preview_loop = nullptr;
    gui_destroy_window(win);
    // The result says only that the preview was shown. Whether a new rectangle was stored is seen
    // in the table alone, since Enter and Escape end the loop alike.
    return 1;
}

// The preview's rectangle in 1/16384 of the screen, y from the bottom, each
// cut to 16 bits.
static void preview_store(GuiWindow* win) {
    GdiRect r;
    gui_window_rect(win, &r);
    int sw, sh;
    screen(&sw, &sh);
    // The reverse of the conversion in ed_view_window_run: on a 1600 x 1200 screen, left 400 gives
    // 4096, and a bottom edge at 900 gives (1200 - 900) x 16384 / 1200 = 4096. Divisions drop the
    // fraction, so a rectangle can come back slightly smaller.
    int x = (int16_t)((int64_t)r.left * 16384 / sw);
    int y = (int16_t)((int64_t)(sh - r.bottom) * 16384 / sh);
    int w = (int16_t)((int64_t)(r.right - r.left) * 16384 / sw);
    int h = (int16_t)((int64_t)(r.bottom - r.top) * 16384 / sh);
    TableDesc* table = reinterpret_cast<TableDesc*>(gui_get_word(win, 0));
    if (table)
        anim_put_window_rect(table, x, y, w, h);
}

intptr_t ed_view_proc(GuiWindow* win, uint32_t msg, uintptr_t wp, intptr_t lp) {
    if (msg == GUI_WM_PAINT) {
        gui_validate(win);
        return 0;
    }
    if (msg != GUI_WM_KEYDOWN || ((uint32_t)lp & 0x80000000u))
        return gui_default_proc(win, msg, wp, lp);
    // Ctrl makes the step 8 pixels instead of 1, and with Shift the arrow keys change the size
    // instead of the position. A negative key state means that the key is down.
    int step = gui_key_state(0x11) < 0 ? 8 : 1;
    bool shift = gui_key_state(0x10) < 0;
    GdiRect r;
    gui_window_rect(win, &r);
    int x = r.left, y = r.top, w = r.right - r.left, h = r.bottom - r.top;
    int sw, sh;
    screen(&sw, &sh);
    switch ((int)wp) {
    case 0x0D: // Enter
        // Enter stores the rectangle and then falls through to Escape's code, which ends the wait.
        // Escape alone therefore leaves the table as it was.
        preview_store(win);
        [[fallthrough]];
    case 0x1B: // Escape
        if (preview_loop && win == preview)
            preview_loop->quit();
        return 0;
    case 0x21: w *= 2; h *= 2; break;          // Page Up
    case 0x22: w /= 2; h /= 2; break;          // Page Down
    case 0x24: x = 0; y = 0; break;            // Home
    case 0x23: x = sw - w; y = sh - h; break;  // End
    case 0x25: if (shift) w -= step; else x -= step; break; // Left
    case 0x26: if (shift) h -= step; else y -= step; break; // Up
    case 0x27: if (shift) w += step; else x += step; break; // Right
    case 0x28: if (shift) h += step; else y += step; break; // Down
    default:
        return gui_default_proc(win, msg, wp, lp);
    }
    // The size is held at 1 pixel or more: Page Down on a width of 1 gives 0, which becomes 1.
    // Without this, Page Up could never make the window grow again.
    gui_move_window(win, x, y, std::max(w, 1), std::max(h, 1));
    return 0;
}

// ---------------------------------------------------------------------------
// File/Print Screen

int ed_print_screen(EditorContext* ctx, int event) {
    // The toolbox is not printed: hidden meanwhile, the screen repainted.
    const bool shown = ed_toolbox_visible();
    if (shown) {
        ed_toolbox_hide(ed_toolbox());
        // Lets the windows beneath repaint the area the toolbox covered before the screen is
        // captured.
        gui_process_events(0);
    }
    // Its destructor brings the toolbox back on each way out of the function, but only if it was
    // visible before. It runs at the return, so the toolbox stays hidden while the result box is
    // up.
    struct Again {
        bool on;
        ~Again() {
            if (on)
                ed_toolbox_show(ed_toolbox());
        }
    } again{shown};
    if (event != ED_EV_ACTIVATE || !ctx || !ctx->current)
        return 0;
    GuiWindow* w = ed_drawing_window(ctx->current);
    // Stays at this value when the drawing has no window, which then counts as a failed print
    // below.
    int rc = GR_PRINT_NONE;
    if (w) {
        gui_process_events(0); // the window shows what it should before it is printed
        rc = gr_print_window(w, nullptr);
        gui_set_cursor(w, GUI_IDC_ARROW);
    }
    if (rc == GR_PRINT_OK)
        host_message_box(msg_lookup("PRINT_SCREEN_COMPLETE"), "STATUS", 36);
    else if (rc != GR_PRINT_BUSY) // a print that runs already only beeped
        ed_print_failed();
    return 0;
}

namespace {

// The path of the settings file holding the printer entry ("win.ini" in
// the settings directory; the bare name when that is unknown).
std::string printer_settings_file() {
    char dir[1024];
    if (osl_settings_dir(dir, sizeof dir) != 0)
        return "win.ini";
    return std::string(dir) + "/win.ini";
}

} // namespace

void ed_print_failed(void) {
    // Chooses one of three texts: no printer entry, an entry that is not complete, or an entry
    // that looks right although printing failed.
    const std::string file = printer_settings_file();
    char entry[GR_PRINT_TITLE + 1] = "";
    const bool none = gr_default_printer(entry, sizeof entry) != 0;
    // A complete entry has three parts parted by commas, so fewer than two commas is a bad one:
    // "Laser,drv" has one comma and gets PRINT_SCREEN_BADENTRY.
    const char* key = none ? "PRINT_SCREEN_NOPRINTER"
                      : std::count(entry, entry + std::strlen(entry), ',') < 2 ? "PRINT_SCREEN_BADENTRY"
                                                                               : "PRINT_SCREEN_FAILED";
    const char* f = msg_lookup(key);
    char text[1600];
    // The text comes from the message catalogue, so its conversions are checked against the
    // arguments before it is used as a format: one string when there is no entry, two otherwise. A
    // mismatch would make the formatter read arguments that were not passed.
    if (none && fmt_format_ok(f, "s"))
        fmt_snprintf(text, sizeof text, f, file.c_str());
    else if (!none && fmt_conversions_are(f, "ss"))
        fmt_snprintf(text, sizeof text, f, entry, file.c_str());
    else // a catalogue whose text does not fit its arguments
        fmt_snprintf(text, sizeof text, "Nothing was printed: printer entry \"%s\" in %s.", entry, file.c_str());
    host_error_box(text, nullptr);
}
