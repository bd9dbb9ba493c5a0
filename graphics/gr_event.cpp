// gr_event: the "dispclass" window procedure and its paint, size, timer and
// close exports.
#include "graphics/gr_event.h"

#include <cstring>

#include "base/host.h"
#include "base/msg.h"
#include "graphics/drw.h"
#include "graphics/gobj_class.h"
#include "graphics/gr_disp.h"
#include "graphics/gr_lists.h"
#include "graphics/gr_paint.h"
#include "graphics/gupcall.h"
#include "outside/qvkernel/qvk.h"

// Turns the messages of a window into calls on the drawing in its window word 0, and from there
// into object messages sent with gobj_send. gr_window_proc unpacks the parameters. Keys then go
// through gr_process_key to the bindings and the focus entry; mouse events go through
// gr_dispatch_mouse, scripted objects first and the others after. Held buttons, a waiting lead
// byte and the update times live in one static record shared by all windows. Dispatchers that take
// the drawing lock give it back before they return.
int ed_test_mode = 0;
GobjPoint press_point = {0, 0};
int gr_run_task = -1;

// The process-wide event state (touched on the graphics thread only).
static struct {
    // Zero decides when the mouse capture is taken and released, so each button bit must be set
    // and cleared in step with the presses.
    int buttons;           // GrButtons held
    int16_t lead;          // DBCS lead byte waiting for its trail byte, 0 when none
    uint32_t interval;     // least time between two run-time database updates
    uint32_t last_update;  // host time of the last update
    // 16 characters and a terminator.
    char pending_name[17]; // pending drawing name
} ev;

int gr_mouse_buttons(void) {
    return ev.buttons;
}

void gr_event_reset(void) {
    // Clears the variables only; a mouse capture that is held is not released here.
    ev = {};
}

// The step through uint16_t and int16_t restores the sign: a low word of 0xFFFB becomes -5.
// Captured mouse positions left of or above the window are negative.
static int16_t lo_signed(intptr_t v) {
    return int16_t(uint16_t(v & 0xFFFF));
}
static int16_t hi_signed(intptr_t v) {
    return int16_t(uint16_t((v >> 16) & 0xFFFF));
}

// A window word of 0 gives null, so the handlers must cope with having no drawing.
static DrawingRecord* drawing_of(GuiWindow* win) {
    return reinterpret_cast<DrawingRecord*>(gui_get_word(win, 0));
}

// WM_PAINT: the update rectangle as the window's DC maps it (logical units).
static void window_paint(GuiWindow* win, DrawingRecord* drawing) {
    // Read before the flag is set below; otherwise the first paint could not be told from later
    // ones.
    bool painted_before = drawing && (drawing->flags & DRW_F_PAINTED);
    if (drawing)
        drawing->flags |= DRW_F_PAINTED;
    DcRecord* rec = drawing ? drawing->surface : nullptr;
    if (!rec) {
        // Nothing can be drawn without a DcRecord, but the update region must still be emptied or
        // the paint message would keep coming back.
        gui_validate(win);
    } else {
        GdiRect u = {0, 0, 0, 0};
        // Must come before gui_validate, which empties the region this rectangle is read from.
        int valid = gui_update_rect(win, &u);
        gr_dc_acquire(rec);
        GdiPoint p[2] = {{u.left, u.top}, {u.right, u.bottom}};
        if (rec->dc)
            gdi_dp_to_lp(rec->dc, p, 2);
        // Validating before painting lets an invalidation made during the paint survive and bring
        // another paint message.
        gui_validate(win);
        gr_ProcessPaint(drawing, rec->dc, p[0].x, p[0].y, p[1].x, p[1].y, valid);
        gr_dc_release(rec);
    }
    if (drawing && !painted_before)
        host_paint_done(drawing);
}

// Cases that return 0 end the message here; cases that break also get the default handling.
intptr_t gr_window_proc(GuiWindow* win, uint32_t msg, uintptr_t wparam, intptr_t lparam) {
    DrawingRecord* drawing = drawing_of(win);
    switch (msg) {
    case GUI_WM_PAINT:
        window_paint(win, drawing);
        return 0;
    case GUI_WM_SIZE:
        // Width and height are taken unsigned, unlike mouse coordinates: a width of 40000 stays
        // 40000.
        gr_ProcessSize(drawing, int(wparam), int32_t(lparam & 0xFFFF),
                       int32_t((lparam >> 16) & 0xFFFF));
        break;
    case GUI_WM_TIMER:
        gr_ProcessTimer(drawing, wparam);
        return 0;
    case GUI_WM_CLOSE:
        gr_ProcessClose(drawing);
        return 0;
    case GUI_WM_ACTIVATE:
        gr_ProcessActivate(drawing, int(wparam & 0xFFFF), lparam, int((wparam >> 16) & 0xFFFF));
        break;
    case GUI_WM_KILLFOCUS:
    case GUI_WM_CANCELMODE:
        gr_ProcessCancelMode(drawing);
        break;
    case GUI_WM_KEYDOWN:
    case GUI_WM_SYSKEYDOWN:
    case GUI_WM_KEYUP:
    case GUI_WM_SYSKEYUP: {
        bool sys = msg == GUI_WM_SYSKEYDOWN || msg == GUI_WM_SYSKEYUP;
        bool down = msg == GUI_WM_KEYDOWN || msg == GUI_WM_SYSKEYDOWN;
        // Bits 16 to 23 of lparam are the scan code. A result of 0 lets the key fall through to
        // the default procedure, as Alt+Tab does.
        if (gr_process_key(drawing, int(wparam), int(lparam & 0xFFFF), int((lparam >> 16) & 0xFF),
                           sys, down))
            return 0;
        break;
    }
    case GUI_WM_CHAR:
        gr_ProcessChar(drawing, int(wparam & 0xFF), int(lparam & 0xFFFF),
                       int((lparam >> 16) & 0xFF));
        return 0;
    case GUI_WM_MOUSEMOVE:
        gr_ProcessMouseMove(drawing, lo_signed(lparam), hi_signed(lparam));
        break;
    case GUI_WM_LBUTTONDOWN:
        gr_ProcessLButtonDown(drawing, lo_signed(lparam), hi_signed(lparam));
        break;
    case GUI_WM_LBUTTONUP:
        gr_ProcessLButtonUp(drawing, lo_signed(lparam), hi_signed(lparam));
        break;
    case GUI_WM_RBUTTONDOWN:
        gr_ProcessRButtonDown(drawing, lo_signed(lparam), hi_signed(lparam));
        break;
    case GUI_WM_RBUTTONUP:
        gr_ProcessRButtonUp(drawing, lo_signed(lparam), hi_signed(lparam));
        break;
    }
    return gui_default_proc(win, msg, wparam, lparam);
}

// The rectangle is reordered from left, top, right, bottom to left, bottom, right, top and grown
// by one: 10, 50, 30, 20 becomes {9, 19, 31, 51}. A failed lock returns before gr_unlock, since
// nothing is held then.
void gr_ProcessPaint(DrawingRecord* drawing, GdiDc*, int32_t left, int32_t top, int32_t right,
                     int32_t bottom, int valid) {
    if (!drawing || gr_lock(drawing, 0) != 0) {
        gui_beep();
        return;
    }
    // y grows upwards: the top edge has the larger y.
    ObjRect rect = {left - 1, bottom - 1, right + 1, top + 1};
    gr_paint_objects(drawing, valid ? &rect : nullptr);
    gr_unlock(drawing);
}

void gr_ProcessSize(DrawingRecord* drawing, int type, int32_t width, int32_t height) {
    if (!drawing || type == GUI_SIZE_MINIMIZED)
        return;
    int32_t size[2] = {width, height};
    gr_drawing_resized(drawing, size);
}

// Each tick has to start the timer again. The list is tested after the tick, so a list found empty
// by then lets the blinking stop.
void gr_ProcessTimer(DrawingRecord* drawing, uintptr_t) {
    if (!drawing)
        return;
    gr_blink_tick(drawing);
    if (drawing->blink_list)
        gr_start_blink_timer(drawing);
}

void gr_ProcessClose(DrawingRecord* drawing) {
    host_process_close(drawing);
}

void gr_SetupDC(DrawingRecord* drawing, GdiDc* dc) {
    DcRecord* rec = drawing ? drawing->surface : nullptr;
    if (!rec)
        return;
    // Stored first because gr_dc_setup is given only the record and has to find the DC there.
    rec->dc = dc;
    gr_dc_setup(rec);
}

void gr_CleanupDC(DrawingRecord* drawing, GdiDc* dc) {
    DcRecord* rec = drawing ? drawing->surface : nullptr;
    if (!rec)
        return;
    // Stored again so that the reset works on the DC passed here, whatever the record held in
    // between.
    rec->dc = dc;
    gr_dc_reset(rec);
}

// ---------------------------------------------------------------------------
// Keys and characters

int gr_key_code(int vk, int shift, int alt) {
    // Function keys map in one run: F1 is 112 - 80 = 32, F10 is 41 and F24 is 55. The 41 is tested
    // for by number in dispatch_key.
    if (vk >= 112 && vk <= 135)
        return vk - 80;
    switch (vk) {
    case 1:
        return 1;
    case 2:
        return 2;
    case 8:
        return 5;
    case 9:
        // Alt is tested before Shift, so Alt+Shift+Tab is refused as well.
        return alt ? -1 : shift ? 7 : 6;
    case 13:
        return 30;
    case 18:
        return 11;
    case 19:
        return 13;
    case 27:
        return 15;
    case 32:
        return 16;
    case 33:
        return 17;
    case 34:
        return 18;
    case 35:
        return 19;
    case 36:
        return 20;
    case 37:
        return 21;
    case 38:
        return 22;
    case 39:
        return 23;
    case 40:
        return 24;
    case 42:
        return 25;
    case 43:
        return 31;
    case 45:
        return 26;
    case 46:
        return 27;
    case 144:
        return 29;
    }
    return -1;
}

static bool key_down(int vk) {
    // The high bit of the key state means held down; the low bit, used for Caps Lock below, means
    // toggled on.
    return (gup_runtime().key_state(vk) & 0x8000) != 0;
}

// Steps 4 to 7 of gr_process_key, under the lock: the number of handlings.
static int dispatch_key(DrawingRecord* drawing, KeyEvent* ke, int sys, int down) {
    int handled = 0;
    for (auto* b = static_cast<GrKeyBinding*>(drawing->key_bindings); b;) {
        // Read before the send, so the walk need not touch this entry again if its handler removes
        // it.
        GrKeyBinding* next = b->next;
        // The mask drops GR_KM_KEY: an event with Shift carries 0x0A and matches a binding of
        // 0x08, as both give 0x08. A negative value such as -1 accepts every combination.
        bool mods = b->modifiers < 0 || (b->modifiers & GR_KM_MASK) == (ke->modifiers & GR_KM_MASK);
        if (mods && b->key == ke->key) {
            gobj_send(drawing, b->object, down ? GOM_KEY_DOWN : GOM_KEY_UP, b);
            handled++;
        }
        b = next;
    }
    // Releases stop here, so the built-in actions below run on the press and not a second time on
    // the release.
    if (!down || handled)
        return handled;
    // Zero is the answer that means the key was taken.
    if (gup_runtime().global_key(drawing, ke->key, ke->modifiers & GR_KM_MASK) == 0)
        return 1;
    switch (ke->key) {
    case 6:
        gr_focus_next(drawing);
        return 1;
    case 7:
        gr_focus_prev(drawing);
        return 1;
    case 30:
        gr_focus_ring_notify(drawing);
        return 1;
    // Alt, Space and F10 do nothing here, but counting them as handled keeps them from the default
    // window procedure.
    case 11:
    case 16:
    case 41:
        return 1;
    }
    if (sys)
        return 1;
    // This send is not counted: the result stays 0, so the window procedure still gives the key
    // its default handling.
    if (ObjRecord* parent = gr_focus_parent(drawing))
        gobj_send(drawing, parent, GOM_CHAR, ke);
    return 0;
}

int gr_process_key(DrawingRecord* drawing, int vk, int, int scan, int sys, int down) {
    if (!drawing || (vk >= 0x30 && vk <= 0x6F))
        return 0;
    if (gr_lock(drawing, 0) != 0) {
        gr_beep(drawing);
        return 0;
    }
    // The modifiers come from the key state and not from the message, so callers of the exports
    // cannot pass their own.
    bool shift = key_down(0x10), ctrl = key_down(0x11), alt = key_down(0x12);
    KeyEvent ke = {};
    ke.modifiers = int16_t(GR_KM_KEY | (shift ? GR_KM_SHIFT : 0) | (ctrl ? GR_KM_CTRL : 0) |
                           (alt ? GR_KM_ALT : 0));
    ke.scan = int16_t(scan & 0xFF);
    int code = gr_key_code(vk, shift, alt);
    int handled = 0;
    if (code >= 0) {
        ke.key = int16_t(code);
        handled = dispatch_key(drawing, &ke, sys, down);
    }
    gr_unlock(drawing);
    return handled;
}

int gr_ProcessKeyDown(DrawingRecord* drawing, int vk, int repeat, int scan, int sys) {
    return gr_process_key(drawing, vk, repeat, scan, sys, 1);
}

int gr_ProcessKeyUp(DrawingRecord* drawing, int vk, int repeat, int scan, int sys) {
    return gr_process_key(drawing, vk, repeat, scan, sys, 0);
}

int gr_process_key_down_lparam(DrawingRecord* drawing, int vk, intptr_t lparam, int sys) {
    return gr_process_key(drawing, vk, int(lparam & 0xFFFF), int((lparam >> 16) & 0xFF), sys, 1);
}

int16_t gr_key_modifiers(void) {
    int m = key_down(0x10) ? GR_KM_SHIFT : 0;
    if (gup_runtime().key_state(0x14) & 0x1)
        m ^= GR_KM_SHIFT;
    if (key_down(0x11))
        m |= GR_KM_CTRL;
    return int16_t(m);
}

void gr_ProcessChar(DrawingRecord* drawing, int ch, int, int scan) {
    ObjRecord* parent = gr_focus_parent(drawing);
    ch &= 0xFF;
    if (!parent || ch < 32)
        return;
    char byte = char(ch);
    // Tested only while no lead byte waits, so a trail byte whose value could also be a lead byte
    // still completes the pair.
    if (!ev.lead && msg_is_lead_byte(&byte)) {
        ev.lead = int16_t(ch);
        return;
    }
    KeyEvent ke = {};
    ke.modifiers = gr_key_modifiers();
    ke.scan = int16_t(scan & 0xFF);
    if (ev.lead) {
        // A lead byte of 0x81 becomes -127, while a single character stays positive: 0xE9 is
        // passed as 233.
        ke.ch1 = int16_t(int8_t(uint8_t(ev.lead))); // sign-extended, as a signed char
        ke.ch2 = int16_t(ch);
    } else {
        ke.ch1 = int16_t(ch);
    }
    // Cleared before the send, so a character processed from inside the handler starts afresh.
    ev.lead = 0;
    gobj_send(drawing, parent, GOM_CHAR, &ke);
}

// ---------------------------------------------------------------------------
// Mouse

static GuiWindow* surface_window(DrawingRecord* drawing) {
    return drawing && drawing->surface ? drawing->surface->window : nullptr;
}

static void button_down(DrawingRecord* drawing, int bit, int msg, int32_t x, int32_t y) {
    // Tested before the bit is set, so only the first button of a combination takes the capture.
    if (!ev.buttons && surface_window(drawing))
        gui_set_capture(surface_window(drawing));
    ev.buttons |= bit;
    gr_dispatch_mouse(drawing, msg, x, y);
}

static void button_up(DrawingRecord* drawing, int bit, int msg, int32_t x, int32_t y) {
    // Cleared before the test: with left and right held (5), releasing right leaves 1 and the
    // capture stays until left is released too.
    ev.buttons &= ~bit;
    if (!ev.buttons)
        gui_release_capture();
    gr_dispatch_mouse(drawing, msg, x, y);
}

void gr_ProcessLButtonDown(DrawingRecord* drawing, int32_t x, int32_t y) {
    button_down(drawing, GR_BUTTON_LEFT, GOM_LBUTTON_DOWN, x, y);
}
void gr_ProcessLButtonUp(DrawingRecord* drawing, int32_t x, int32_t y) {
    button_up(drawing, GR_BUTTON_LEFT, GOM_LBUTTON_UP, x, y);
}
void gr_ProcessRButtonDown(DrawingRecord* drawing, int32_t x, int32_t y) {
    button_down(drawing, GR_BUTTON_RIGHT, GOM_RBUTTON_DOWN, x, y);
}
void gr_ProcessRButtonUp(DrawingRecord* drawing, int32_t x, int32_t y) {
    button_up(drawing, GR_BUTTON_RIGHT, GOM_RBUTTON_UP, x, y);
}
void gr_ProcessMouseMove(DrawingRecord* drawing, int32_t x, int32_t y) {
    gr_dispatch_mouse(drawing, GOM_MOUSE_MOVE, x, y);
}

// The drawing must not be null. Without a DC the device coordinates pass through unchanged.
static GobjPoint logical(DrawingRecord* drawing, int32_t x, int32_t y) {
    GdiPoint p = {x, y};
    if (drawing->surface && drawing->surface->dc)
        gdi_dp_to_lp(drawing->surface->dc, &p, 1);
    return GobjPoint{p.x, p.y};
}

static const ObjRecord* host_of(const ObjRecord* o) {
    return o->parent ? o->parent : o;
}

static bool inside(const ObjRecord* o, const GobjPoint& p) {
    const ObjRect& r = o->rect;
    // A rect may have its corners in either order, so each axis is sorted before the comparison.
    int32_t x1 = r.x1 < r.x2 ? r.x1 : r.x2, x2 = r.x1 < r.x2 ? r.x2 : r.x1;
    int32_t y1 = r.y1 < r.y2 ? r.y1 : r.y2, y2 = r.y1 < r.y2 ? r.y2 : r.y1;
    return p.x >= x1 && p.x <= x2 && p.y >= y1 && p.y <= y2;
}

static bool under(const ObjRecord* o, const GobjPoint& p) {
    return inside(host_of(o), p);
}

// The value travels in the pointer itself; the receiver must read it as a number and not follow
// it.
static void* int_arg(intptr_t v) {
    return reinterpret_cast<void*>(v);
}

void gr_dispatch_mouse(DrawingRecord* drawing, int msg, int32_t x, int32_t y) {
    if (!drawing)
        return;
    if (gr_lock(drawing, 0) != 0) {
        // Only presses beep; a beep for every move while the lock is taken would be a stream of
        // them.
        if (msg == GOM_LBUTTON_DOWN || msg == GOM_RBUTTON_DOWN)
            gr_beep(drawing);
        return;
    }
    gr_dispatch_mouse_scripts(drawing, msg, x, y);
    if (msg != GOM_MOUSE_MOVE)
        gr_dispatch_mouse_objects(drawing, msg, x, y);
    gr_unlock(drawing);
}

void gr_dispatch_mouse_scripts(DrawingRecord* drawing, int msg, int32_t x, int32_t y) {
    if (!drawing)
        return;
    GobjPoint p = logical(drawing, x, y);
    if (gr_pointed_object && !under(gr_pointed_object, p))
        drw_end_pointed_at(&p);
    // Comes before the range check below, so a grabber also receives GOM_MOUSE_CANCEL, which
    // scripted hot spots do not. Its own drawing may differ from the one under the mouse, whose
    // mapping produced the point.
    if (gr_mouse_grabber) {
        gobj_send(gr_grabber_drawing ? gr_grabber_drawing : drawing, gr_mouse_grabber, int16_t(msg),
                  &p);
        return;
    }
    if (msg < GOM_LBUTTON_DOWN || msg > GOM_MOUSE_MOVE)
        return;
    for (auto* h = static_cast<GrHotSpot*>(drawing->hot_spots); h;) {
        GrHotSpot* next = h->next;
        ObjRecord* o = h->object;
        if (gobj_type(o) == GT_TSO && under(o, p)) {
            if (msg != GOM_MOUSE_MOVE) {
                gobj_send(drawing, o, int16_t(msg), &p);
            } else {
                // Both queries are sent even if the first answers non-zero. Answers of 0 and 1 sum
                // to 1, so the object gets the move and the search ends; a sum of 0 tries the next
                // hot spot.
                int sum = gobj_send(drawing, o, GOM_MOUSE_QUERY, int_arg(10)) +
                          gobj_send(drawing, o, GOM_MOUSE_QUERY, int_arg(0));
                if (sum != 0) {
                    gobj_send(drawing, o, int16_t(msg), &p);
                    return;
                }
            }
        }
        h = next;
    }
}

void gr_dispatch_mouse_objects(DrawingRecord* drawing, int msg, int32_t x, int32_t y) {
    if (!drawing)
        return;
    GobjPoint p = logical(drawing, x, y);
    // Selection goes by where the press happened, while the message carries the current point. A
    // button released outside its object thus still reports the release to it. The return also
    // keeps the focus from moving during a capture.
    if (drawing->captured && !ed_test_mode) {
        for (auto* h = static_cast<GrHotSpot*>(drawing->hot_spots); h;) {
            GrHotSpot* next = h->next;
            if (gobj_type(h->object) != GT_TSO && under(h->object, press_point))
                gobj_send(drawing, h->object, int16_t(msg), &p);
            h = next;
        }
        return;
    }
    // GOM_MOUSE_CANCEL lies outside this range, so without a capture it reaches no object in this
    // stage.
    if (msg >= GOM_LBUTTON_DOWN && msg <= GOM_MBUTTON_UP) {
        for (auto* h = static_cast<GrHotSpot*>(drawing->hot_spots); h;) {
            GrHotSpot* next = h->next;
            if (gobj_type(h->object) != GT_TSO && under(h->object, p))
                gobj_send(drawing, h->object, int16_t(msg), &p);
            h = next;
        }
    }
    bool click = msg == GOM_LBUTTON_DOWN || msg == GOM_RBUTTON_DOWN || msg == GOM_MBUTTON_DOWN;
    if (!click || !(drawing->window_flags & DRW_W_ACTIVE))
        return;
    for (auto* f = static_cast<GrFocusEntry*>(drawing->focus_ring); f; f = f->next) {
        // Focus messages go to the parent, so an entry without one cannot take the focus.
        if (!f->object->parent || !under(f->object, p))
            continue;
        if (drawing->current_focus != f) {
            // The old parent is told while current_focus still names its entry; the new one is
            // told after the switch. The click itself follows, so it arrives at an object that
            // already has the focus.
            if (ObjRecord* old = gr_focus_parent(drawing))
                gobj_send(drawing, old, GOM_FOCUS, nullptr);
            drawing->current_focus = f;
            gobj_send(drawing, f->object->parent, GOM_FOCUS, int_arg(1));
        }
        gobj_send(drawing, f->object->parent, int16_t(msg), &p);
        return;
    }
}

// Takes no lock itself, unlike gr_dispatch_watch.
void gr_dispatch_named_key(DrawingRecord* drawing, int key) {
    if (!drawing)
        return;
    for (auto* k = static_cast<GrNamedKey*>(drawing->named_keys); k;) {
        GrNamedKey* next = k->next;
        if (k->key == key)
            gobj_send(drawing, k->object, GOM_NAMED_KEY, k);
        k = next;
    }
}

void gr_dispatch_watch(DrawingRecord* drawing, int id, int32_t value, int16_t short_value) {
    if (!drawing)
        return;
    if (gr_lock(drawing, 0) != 0) {
        gr_beep(drawing);
        return;
    }
    for (auto* w = static_cast<GrWatchEntry*>(drawing->watch_list); w;) {
        GrWatchEntry* next = w->next;
        if (w->id == id) {
            // Stored before the send because the object receives the entry and reads the values
            // from it. The walk goes on after a match, so several entries may share one id.
            w->value = value;
            w->short_value = short_value;
            gobj_send(drawing, w->object, GOM_WATCH, w);
        }
        w = next;
    }
    gr_unlock(drawing);
}

// ---------------------------------------------------------------------------
// Activation, cancel, palette

void gr_ProcessActivate(DrawingRecord* drawing, int state, intptr_t, int) {
    if (!drawing || gr_lock(drawing, 0) != 0)
        return;
    // The state is passed on as it came, so an activation by mouse click sends 2 and not 1.
    if (ObjRecord* parent = gr_focus_parent(drawing))
        gobj_send(drawing, parent, GOM_FOCUS, int_arg(state));
    if (state) {
        // Clicks can move the focus only while this flag is set; see gr_dispatch_mouse_objects.
        drawing->window_flags |= DRW_W_ACTIVE;
        host_window_activated(drawing, 0);
        if (gobj_run_mode)
            gup_script().send_to_scripts(drawing, nullptr, GOM_ACTIVATION, int_arg(1));
    } else {
        drawing->window_flags &= ~uint32_t(DRW_W_ACTIVE);
        host_window_deactivated(drawing);
        if (gobj_run_mode) {
            // Takes the drawing lock a second time while it is held here, so gr_lock has to allow
            // nesting.
            gr_dispatch_mouse(drawing, GOM_MOUSE_CANCEL, 0, 0);
            gup_script().send_to_scripts(drawing, nullptr, GOM_ACTIVATION, int_arg(0));
        }
    }
    gr_unlock(drawing);
}

void gr_ProcessCancelMode(DrawingRecord* drawing) {
    if (!drawing || !gobj_run_mode)
        return;
    // Must precede dropping the captured object: the object stage delivers a cancel only while
    // there is one.
    gr_dispatch_mouse(drawing, GOM_MOUSE_CANCEL, 0, 0);
    gr_set_capture(drawing, nullptr, 0);
    // The releases may never arrive after a cancel; with the bits cleared, the next press takes
    // the capture again.
    ev.buttons = 0;
    gui_release_capture();
}

int gr_ProcessQueryNewPalette(DrawingRecord* drawing, GuiWindow* window) {
    DcRecord* rec = drawing ? drawing->surface : nullptr;
    if (!rec || rec->palette_size <= 0)
        return 0;
    // A null rectangle stands for the whole window.
    if (window)
        gui_invalidate(window, nullptr);
    return 1;
}

void gr_ProcessPaletteChanged(DrawingRecord* drawing, GuiWindow* window, uintptr_t wparam) {
    if (reinterpret_cast<GuiWindow*>(wparam) != window)
        gr_ProcessQueryNewPalette(drawing, window);
}

// ---------------------------------------------------------------------------
// Run-time exports

int gr_SetDrawingName(const char* name) {
    // The whole buffer is zeroed and at most 16 bytes are copied, so the last byte stays 0: a name
    // of 20 characters keeps its first 16. A null name leaves it empty.
    std::memset(ev.pending_name, 0, sizeof ev.pending_name);
    if (name)
        std::strncpy(ev.pending_name, name, 16);
    return 1;
}

const char* gr_pending_drawing_name(void) {
    // Points into the shared buffer, so the text changes with the next gr_SetDrawingName.
    return ev.pending_name;
}

uint32_t gr_SetRTDBUpdateInterval(uint32_t ms) {
    uint32_t old = ev.interval;
    ev.interval = ms;
    return old;
}

int gr_Update(void) {
    uint32_t now = host_time();
    // Unsigned subtraction survives a wrap of the clock: from 0xFFFFFFF0 to 0x10 is 0x20, or 32.
    // With an interval of 0 every call updates.
    if (uint32_t(now - ev.last_update) >= ev.interval) {
        // Set before the outcome is known, so a failed update also waits a full interval before
        // the next try.
        ev.last_update = now;
        if (host_set_update_callback(gr_input_pending) != 0) {
            host_set_update_callback(nullptr); // the host's callback goes
            gr_update_failed();
            return 0;
        }
        return 1;
    }
    host_update_idle();
    return 1;
}

int gr_input_pending(void) {
    return gui_input_pending();
}

int gr_CheckTermFlag(void) {
    // Any negative id counts as no task, and the kernel is not asked.
    if (gr_run_task < 0)
        return 0;
    return qvk_terminate_flag(gr_run_task) != 0 ? 1 : 0;
}

int gr_ProcessGraphMessages(const void*) {
    return 0;
}
