// gr_disp: display windows, drawing surfaces and the drawing lock.
//
// Requests from other threads go through gui_invoke (each with its own
// completion; a request that times out is cancelled before it runs) or,
// where the caller does not wait, through gui_post with a block that names
// the DcRecord by its serial number, so that a request for a record freed
// meanwhile is dropped instead of touching freed memory.
#include "graphics/gr_disp.h"

#include "base/host.h"
#include "graphics/bmp.h"
#include "graphics/font.h"
#include "graphics/gdraw.h"
#include "graphics/gobj.h"
#include "graphics/gobj_class.h"
#include "graphics/gr_event.h"
#include "graphics/pal.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <string>
#include <thread>

// The owner is atomic because lock_held reads it without the lock, from any
// thread; a thread finds its own id there exactly while it holds the lock,
// and only the holder touches depth.
struct GrDrawLock {
    std::recursive_mutex m;               // the lock
    std::atomic<std::thread::id> owner{}; // holder while depth > 0
    int depth = 0;                        // levels held by the owner
};

int gr_blink_period_ms = 1000;

namespace {

// Display-system state (one per process).
struct GrState {
    bool started;          // gr_init ran (the graphics thread is known)
    int fixed_surface;     // gr_set_fixed_surface_mode
    int palette_once;      // the first shown drawing with a palette realises it
    DrawingRecord* hosted;     // the hosted drawing (gr_set_host; no program here sets it)
    GuiNativeId host_view;     // native id of the host's view window; 0 none
    int hosted_flag;           // a host owns the message loop
    uint64_t next_serial;      // serial of the next DcRecord
    std::string hosted_name;   // the window name whose creation is hosted
    GuiNativeId hosted_top;    // the hosted drawing's top window (the host view's outermost ancestor)
};
GrState gr = {false, 0, 1, nullptr, 0, 0, 1, std::string(), 0};

// Live records by serial, for requests queued without waiting.
std::mutex live_mutex;
std::map<uint64_t, DrawingRecord*> live;

const char* const DISPCLASS = "dispclass";

} // namespace

int gr_is_graphics_thread(void) {
    return gr.started && gui_is_gui_thread();
}

// On another thread than the graphics thread, once it exists.
static bool foreign_thread(void) {
    return gr.started && !gui_is_gui_thread();
}

// ---------------------------------------------------------------------------
// The drawing lock

static void lock_take(GrDrawLock* l) {
    l->m.lock();
    if (l->depth++ == 0)
        l->owner = std::this_thread::get_id();
}

static bool lock_held(const GrDrawLock* l) {
    return l && l->owner.load(std::memory_order_relaxed) == std::this_thread::get_id();
}

static void lock_leave(GrDrawLock* l) {
    if (--l->depth == 0)
        l->owner = std::thread::id();
    l->m.unlock();
}

int gr_lock_depth(DrawingRecord* drawing) {
    DcRecord* rec = drawing ? drawing->surface : nullptr;
    return rec && lock_held(rec->lock) ? rec->lock->depth : 0;
}

int gr_lock_release_all(DrawingRecord* drawing) {
    DcRecord* rec = drawing ? drawing->surface : nullptr;
    if (!rec || !lock_held(rec->lock))
        return 0;
    if (rec->dc)
        gdi_dc_flush(rec->dc);
    int n = rec->lock->depth;
    for (int i = 0; i < n; i++)
        lock_leave(rec->lock);
    return n;
}

void gr_lock_retake(DrawingRecord* drawing, int levels) {
    DcRecord* rec = drawing ? drawing->surface : nullptr;
    if (!rec || !rec->lock)
        return;
    for (int i = 0; i < levels; i++)
        lock_take(rec->lock);
}

// ---------------------------------------------------------------------------
// DC

void gr_dc_setup(DcRecord* rec) {
    if (!rec || !rec->dc)
        return;
    GdiDc* dc = rec->dc;
    if (rec->pen_made)
        gdi_select_pen(dc, &rec->pen_desc);
    if (rec->brush_made)
        gdi_select_brush(dc, &rec->brush_desc);
    if (rec->font_made)
        gdi_select_font(dc, &rec->font);
    if (rec->palette_size > 0)
        gdi_set_palette(dc, rec->palette, rec->palette_size);
    if ((rec->flags & GR_DC_CLIP) && rec->clip_region)
        gdi_select_clip(dc, rec->clip_region);
    gdi_set_bk_mode(dc, rec->bk_mode ? (int)rec->bk_mode : (int)GDI_TRANSPARENT);
    gdi_set_bk_colour(dc, rec->bk_colour);
    gdi_set_text_align(dc, GDI_TA_BASELINE | GDI_TA_LEFT);
    gdi_set_text_colour(dc, rec->text_colour);
    gdi_set_map_mode(dc, GDI_MM_ISOTROPIC);
    gdi_set_window_ext(dc, rec->win_ext.x, rec->win_ext.y, nullptr);
    gdi_set_viewport_ext(dc, rec->vp_ext.x, rec->vp_ext.y, nullptr);
    gdi_set_viewport_org(dc, rec->vp_org.x, rec->vp_org.y, nullptr);
    gdi_set_window_org(dc, rec->win_org.x, rec->win_org.y, nullptr);
    gdi_set_poly_fill(dc, GDI_ALTERNATE);
}

void gr_dc_reset(DcRecord* rec) {
    if (!rec || !rec->dc)
        return;
    GdiPen black_pen = {GDI_PS_SOLID, 0, GDI_RGB(0, 0, 0)};
    GdiBrush black_brush = {GDI_BS_SOLID, 0, GDI_RGB(0, 0, 0)};
    GdiFont system_font = {};
    gdi_select_pen(rec->dc, &black_pen);
    gdi_select_brush(rec->dc, &black_brush);
    gdi_select_font(rec->dc, &system_font);
    gdi_set_palette(rec->dc, nullptr, 0);
}

// The level at which a record holds no use of its DC.
static int base_nesting(const DcRecord* rec) {
    return rec->kept_dc ? 1 : 0;
}

void gr_dc_acquire(DcRecord* rec) {
    if (!rec)
        return;
    if (rec->nesting == 0 && rec->window) {
        rec->dc = gui_get_dc(rec->window);
        gr_dc_setup(rec);
    }
    rec->nesting++;
}

void gr_dc_release(DcRecord* rec) {
    if (!rec || rec->nesting <= 0)
        return;
    if (rec->nesting - 1 <= base_nesting(rec) && rec->dc)
        gdi_dc_flush(rec->dc); // the screen shows what was drawn
    if (rec->nesting == 1 && !rec->kept_dc && !(rec->flags & GR_DC_PRINTER)) {
        gr_dc_reset(rec);
        if (rec->window)
            gui_release_dc(rec->window, rec->dc);
        rec->dc = nullptr;
    }
    if (rec->nesting == 1 && (rec->kept_dc || (rec->flags & GR_DC_PRINTER)))
        return; // a kept DC is held until the record goes
    rec->nesting--;
}

int gr_lock(DrawingRecord* drawing, int) {
    DcRecord* rec = drawing ? drawing->surface : nullptr;
    if (!rec || !rec->lock)
        return -1;
    lock_take(rec->lock);
    gr_dc_acquire(rec);
    return 0;
}

DrawingRecord* gr_unlock(DrawingRecord* drawing) {
    DcRecord* rec = drawing ? drawing->surface : nullptr;
    if (!rec || !lock_held(rec->lock))
        return drawing;
    if (rec->dc)
        gdi_dc_flush(rec->dc);
    gr_dc_release(rec);
    lock_leave(rec->lock);
    return drawing;
}

void gr_dc_record_release(DcRecord* rec) {
    if (!rec)
        return;
    gr_dc_reset(rec);
    gres_font_cache_release(rec);
    rec->pen_made = rec->brush_made = rec->font_made = 0;
    if (rec->dc) {
        gdi_dc_flush(rec->dc);
        if (rec->window)
            gui_release_dc(rec->window, rec->dc);
    }
    rec->dc = nullptr;
    rec->nesting = 0;
    delete rec->lock;
    rec->lock = nullptr;
    gdi_region_free(rec->clip_region);
    rec->clip_region = nullptr;
}

// ---------------------------------------------------------------------------
// Records

int gr_set_fixed_surface_mode(int flag) {
    gr.fixed_surface = flag ? 1 : 0;
    return gr.fixed_surface;
}

int gr_dc_record_new(DrawingRecord* drawing, GuiWindow* window) {
    if (!drawing)
        return -1;
    DcRecord* rec = new (std::nothrow) DcRecord();
    if (!rec)
        return -1;
    rec->lock = new (std::nothrow) GrDrawLock();
    rec->clip_region = gdi_region_new_rect(0, 0, GR_UNITS, GR_UNITS);
    if (!rec->lock || !rec->clip_region) {
        delete rec->lock;
        gdi_region_free(rec->clip_region);
        delete rec;
        return -1;
    }
    drawing->surface = rec;
    rec->window = window;
    rec->top_window = window;
    // The hosted drawing's window is our own one inside the host's view
    // window, so it carries the drawing like any other.
    if (window)
        gui_set_word(window, 0, (intptr_t)drawing);
    rec->flags = gr.fixed_surface ? (int16_t)0xC1 : (int16_t)GR_DC_CLIP;
    rec->bk_mode = GDI_TRANSPARENT;
    rec->bk_colour = GDI_PALETTEINDEX(0);
    if (drawing == gr.hosted)
        drawing->flags |= DRW_F_PAINTED;
    std::lock_guard<std::mutex> lk(live_mutex);
    rec->serial = gr.next_serial++;
    live[rec->serial] = drawing;
    return 0;
}

// Detaches and frees a record (its window is gone or not its own).
static void record_free(DrawingRecord* drawing) {
    DcRecord* rec = drawing->surface;
    {
        std::lock_guard<std::mutex> lk(live_mutex);
        live.erase(rec->serial);
    }
    drawing->surface = nullptr;
    gdi_surface_free(rec->own_surface);
    bmp_free(static_cast<BmpImage*>(rec->bg_image)); // a picture still held goes with it
    gres_font_cache_release(rec);                    // and so do the cached fonts
    delete rec;
}

// ---------------------------------------------------------------------------
// The "dispclass" procedure

static intptr_t dispclass_proc(GuiWindow* win, uint32_t msg, uintptr_t wp, intptr_t lp) {
    if (msg == GUI_WM_DESTROY) {
        // A window destroyed from outside (with its parent, say) leaves its
        // record without a window rather than with a dangling one.
        DrawingRecord* drawing = (DrawingRecord*)gui_get_word(win, 0);
        if (drawing && drawing->surface) {
            DcRecord* rec = drawing->surface;
            if (rec->top_window == win)
                rec->top_window = nullptr;
            if (rec->window == win) {
                rec->window = nullptr;
                rec->dc = nullptr;
            }
        }
        return 0;
    }
    return gr_window_proc(win, msg, wp, lp);
}

int gr_init(void) {
    int rc = gui_init();
    gr.started = rc == 0;
    if (rc != 0)
        return -1;
    gres_load_palettes(-1); // true colour: no colour count
    if (gui_class_info(DISPCLASS, nullptr) == GUI_OK)
        return 0;
    GuiClass cls = {DISPCLASS, dispclass_proc, GUI_CS_VREDRAW | GUI_CS_HREDRAW | GUI_CS_OWNDC,
                    1,         GUI_IDC_ARROW,  0xFFFFFFFFu};
    return gui_register_class(&cls) == GUI_OK ? 0 : -1;
}

void gr_shutdown(void) {
    gui_unregister_class(DISPCLASS);
}

// ---------------------------------------------------------------------------
// Callbacks

namespace {
struct Callback {
    int (*fn)(void*); // the function
    void* arg;        // its argument
};
} // namespace

static void run_callback(void* p) {
    Callback* cb = static_cast<Callback*>(p);
    if (cb->fn(cb->arg))
        delete cb;
    else if (gui_post(run_callback, cb) != 0)
        delete cb;
}

int gr_post_callback(int (*function)(void* argument), void* argument) {
    if (!gr.started || !function)
        return 0;
    Callback* cb = new (std::nothrow) Callback{function, argument};
    if (!cb)
        return 0;
    if (gui_post(run_callback, cb) != 0) {
        delete cb;
        return 0;
    }
    return 1;
}

void gr_update_failed(void) {
    if (gr.host_view)
        gui_host_post(gr.host_view, GR_MSG_UPDATE_FAILED, 0, nullptr);
    if (!gr.hosted_flag)
        gui_quit(0);
}

void gr_set_host(uintptr_t host_view, int hosted_flag, const char* window_name) {
    gr.host_view = host_view;
    gr.hosted_flag = hosted_flag;
    gr.hosted_name = window_name ? window_name : "";
}

DrawingRecord* gr_hosted_drawing(void) {
    return gr.hosted;
}

uintptr_t gr_hosted_top_window(void) {
    return gr.hosted ? gr.hosted_top : 0;
}

// ---------------------------------------------------------------------------
// Windows

namespace {
struct CreateArgs {
    DrawingRecord* drawing;
    const char* name;
    const char* cls;
    int32_t word;
    int16_t short_word;
    int32_t x, y, width, height;
    int result;
};
} // namespace

// Window style from the drawing's window flags.
static uint32_t window_style(DrawingRecord* drawing) {
    uint32_t f = drawing->window_flags, style = GUI_WS_POPUP;
    if (f & 0x100) {
        style |= GUI_WS_MAXIMIZEBOX;
        if (gobj_run_mode)
            drawing->window_flags |= 0x400;
        f = drawing->window_flags;
    }
    if (f & 0x1)
        style |= GUI_WS_CAPTION;
    if (f & 0x400)
        style |= GUI_WS_CAPTION | GUI_WS_SYSMENU;
    if (f & 0x8)
        style |= GUI_WS_THICKFRAME;
    if (f & 0x200)
        style |= GUI_WS_MINIMIZEBOX;
    if (f & 0x20)
        style |= GUI_WS_HSCROLL;
    if (f & 0x10)
        style |= GUI_WS_VSCROLL;
    return style;
}

static void copy_title(DcRecord* rec, const char* text) {
    std::snprintf(rec->title, sizeof rec->title, "%s", text ? text : "");
}

static int create_here(DrawingRecord* drawing, const char* name, const char* cls, int32_t x,
                       int32_t y, int32_t width, int32_t height) {
    GuiWindow* parent = nullptr;
    if (drawing->parent && drawing->parent->surface)
        parent = drawing->parent->surface->window;
    int sw = 0, sh = 0;
    gui_screen_size(&sw, &sh);
    int64_t pw = (int64_t)width * sw / GR_UNITS;
    int64_t ph = (int64_t)height * sh / GR_UNITS;
    int64_t left = (int64_t)x * sw / GR_UNITS;
    int64_t top = sh - ((int64_t)y * sh / GR_UNITS + ph);
    uint32_t style = window_style(drawing);
    const bool hosted = gr.hosted_flag && gr.hosted_name == name;
    GuiWindow* win = nullptr;
    if (hosted) {
        // The host view window (a window of the host, by its native id)
        // takes our window in, which covers it.
        win = gui_create_in_host(cls ? cls : DISPCLASS, name, gr.host_view);
        if (!win)
            return -1;
        gr.hosted = drawing;
    } else {
        win = gui_create_window(cls ? cls : DISPCLASS, name, style, (int)left, (int)top, (int)pw,
                                (int)ph, parent, nullptr);
    }
    if (!win)
        return -1;
    if (gr_dc_record_new(drawing, win) != 0) {
        gui_destroy_window(win); // no window stays without its record
        if (hosted)
            gr.hosted = nullptr;
        return -1;
    }
    DcRecord* rec = drawing->surface;
    if (hosted) {
        GuiNativeId top_id = gui_host_top(gr.host_view);
        gr.hosted_top = top_id ? top_id : gr.host_view;
    }
    copy_title(rec, name);
    if ((style & GUI_WS_SYSMENU) && !(drawing->window_flags & 0x800) && drawing != gr.hosted)
        gui_enable_close(rec->top_window, 0);
    if (hosted || (gui_class_style(rec->top_window) & (GUI_CS_OWNDC | GUI_CS_CLASSDC))) {
        rec->dc = gui_get_dc(win);
        rec->kept_dc = 1;
        rec->nesting = 1;
        gdi_set_map_mode(rec->dc, GDI_MM_ISOTROPIC);
        gdi_set_text_align(rec->dc, GDI_TA_BASELINE | GDI_TA_LEFT);
        gdi_set_poly_fill(rec->dc, GDI_ALTERNATE);
    }
    if (hosted && gr.host_view)
        gui_host_send(gr.host_view, GR_MSG_WINDOW_NAME, 0, name);
    return 0;
}

static void create_request(void* p) {
    CreateArgs* a = static_cast<CreateArgs*>(p);
    a->result = create_here(a->drawing, a->name, a->cls, a->x, a->y, a->width, a->height);
}

int gr_create_window(DrawingRecord* drawing, const char* name, const char* cls, int32_t word,
                     int16_t short_word, int32_t x, int32_t y, int32_t width, int32_t height) {
    if (!drawing)
        return -1;
    if (!name)
        name = "";
    if (foreign_thread()) {
        // Waits without limit, so the arguments may live on this stack.
        CreateArgs a = {drawing, name, cls, word, short_word, x, y, width, height, -1};
        if (gui_invoke(create_request, &a, -1) != GUI_OK)
            return -1;
        return a.result;
    }
    return create_here(drawing, name, cls, x, y, width, height);
}

int gr_create_window_full(DrawingRecord* drawing, const char* name, const char* cls, int32_t word,
                          int16_t short_word) {
    return gr_create_window(drawing, name, cls, word, short_word, 0, 0, GR_UNITS, GR_UNITS);
}

void gr_move_window(DrawingRecord* drawing, const ObjRect* r) {
    if (!drawing || !r || !drawing->surface || drawing == gr.hosted)
        return;
    int sw = 0, sh = 0;
    gui_screen_size(&sw, &sh);
    gui_move_window(drawing->surface->top_window, r->x1, sh - r->y2, r->x2 - r->x1 + 1,
                    r->y2 - r->y1 + 1);
}

static void destroy_here(void* p) {
    DrawingRecord* drawing = static_cast<DrawingRecord*>(p);
    DcRecord* rec = drawing->surface;
    if (!rec)
        return;
    // Waits until no other thread draws with the record (a thread that
    // holds the lock must not find its DC and record freed under it).
    if (rec->lock)
        lock_take(rec->lock);
    gr_dc_reset(rec);
    gdi_region_free(rec->clip_region);
    rec->clip_region = nullptr;
    if (rec->nesting > 0 && rec->dc) {
        gdi_dc_flush(rec->dc);
        if (rec->window)
            gui_release_dc(rec->window, rec->dc);
    }
    rec->dc = nullptr;
    if (rec->top_window) {
        // The hosted drawing's window is ours (inside the host's view
        // window); the host's windows stay.
        GuiWindow* top = rec->top_window;
        rec->top_window = nullptr;
        rec->window = nullptr;
        gui_destroy_window(top);
    }
    if (drawing == gr.hosted) {
        gr.hosted = nullptr;
        gr.hosted_top = 0;
    }
    while (lock_held(rec->lock)) // ours and the caller's own (gr_lock around the destroy)
        lock_leave(rec->lock);
    delete rec->lock;
    rec->lock = nullptr;
    record_free(drawing);
}

int gr_destroy_window(DrawingRecord* drawing) {
    if (!drawing || !drawing->surface || !gr.started)
        return -1;
    if (foreign_thread()) {
        // The graphics thread deletes the lock: give up this thread's levels
        // first (a mutex is never deleted while held), and take them again
        // when the request was cancelled and the record stays.
        int levels = gr_lock_release_all(drawing);
        if (gui_invoke(destroy_here, drawing, GR_REQUEST_WAIT_MS) == GUI_OK)
            return 0;
        gr_lock_retake(drawing, levels);
        return GR_WAIT_TIMEOUT;
    }
    destroy_here(drawing);
    return 0;
}

void gr_dc_record_free(DrawingRecord* drawing) {
    DcRecord* rec = drawing ? drawing->surface : nullptr;
    if (!rec || rec->window || rec->top_window)
        return;
    if (rec->lock)
        lock_take(rec->lock);
    GdiDc* dc = rec->dc;
    gr_dc_reset(rec);
    rec->dc = nullptr;
    gdi_dc_free(dc); // before destroy_here frees the surface it draws on
    if (rec->lock)
        lock_leave(rec->lock);
    destroy_here(drawing);
}

static void show_here(void* p) {
    DrawingRecord* drawing = static_cast<DrawingRecord*>(p);
    DcRecord* rec = drawing->surface;
    if (!rec)
        return;
    if (drawing == gr.hosted) {
        host_notify(32905, 1, nullptr);
        gui_host_activate(gr.hosted_top);
    } else {
        GuiWindow* top = rec->top_window;
        gui_show_window(top, gui_is_iconic(top) ? GUI_SW_RESTORE : GUI_SW_SHOW);
        if (gui_foreground() != top) {
            drawing->flags &= ~DRW_F_PAINTED;
            gui_invalidate(rec->window, nullptr);
        }
        gui_set_foreground(top);
    }
    if (gr.palette_once && rec->palette_size > 0) {
        gui_invalidate(rec->window, nullptr);
        gr.palette_once = 0;
    }
    drawing->flags |= DRW_F_SHOWN;
}

int gr_show_window(DrawingRecord* drawing) {
    if (!drawing || !drawing->surface || !gr.started)
        return -1;
    if (foreign_thread())
        return gui_invoke(show_here, drawing, GR_REQUEST_WAIT_MS) == GUI_OK ? 0 : GR_WAIT_TIMEOUT;
    show_here(drawing);
    return 0;
}

int gr_show_drawing(DrawingRecord* drawing) {
    return gr_show_window(drawing);
}
void gr_show_window_cb(void* drawing) {
    gr_show_window(static_cast<DrawingRecord*>(drawing));
}

static void hide_here(void* p) {
    DrawingRecord* drawing = static_cast<DrawingRecord*>(p);
    DcRecord* rec = drawing->surface;
    if (!rec)
        return;
    if (drawing == gr.hosted)
        host_notify(32905, 0, nullptr);
    else
        gui_show_window(rec->top_window, GUI_SW_HIDE);
    drawing->flags &= ~DRW_F_SHOWN;
}

void gr_hide_window(DrawingRecord* drawing) {
    if (!drawing || !drawing->surface)
        return;
    if (foreign_thread())
        gui_invoke(hide_here, drawing, GR_REQUEST_WAIT_MS); // widgets live on the GUI thread
    else
        hide_here(drawing);
}

namespace {
struct TitleRequest {
    uint64_t serial;  // the record meant
    std::string text; // copy of the text
};
} // namespace

static void title_here(DrawingRecord* drawing, const char* text) {
    DcRecord* rec = drawing->surface;
    if (!rec)
        return;
    const char* slash = std::strrchr(text, '\\');
    const char* title = slash ? slash + 1 : text;
    if (drawing != gr.hosted)
        gui_set_title(rec->top_window, title);
    copy_title(rec, title);
    if (drawing == gr.hosted && gr.host_view)
        gui_host_send(gr.host_view, GR_MSG_WINDOW_NAME, 0, rec->title);
}

static void title_request(void* p) {
    TitleRequest* t = static_cast<TitleRequest*>(p);
    DrawingRecord* drawing = nullptr;
    {
        std::lock_guard<std::mutex> lk(live_mutex);
        auto it = live.find(t->serial);
        if (it != live.end())
            drawing = it->second;
    }
    if (drawing && drawing->surface && drawing->surface->serial == t->serial)
        title_here(drawing, t->text.c_str());
    delete t;
}

void gr_set_window_title(DrawingRecord* drawing, const char* text) {
    if (!drawing)
        return;
    if (!text)
        text = "(Un-named)";
    if (foreign_thread()) {
        DcRecord* rec = drawing->surface;
        if (!rec)
            return;
        TitleRequest* t = new (std::nothrow) TitleRequest();
        if (!t)
            return;
        t->serial = rec->serial;
        t->text = text;
        if (gui_post(title_request, t) != 0)
            delete t;
        return;
    }
    title_here(drawing, text);
}

void gr_get_window_title(DrawingRecord* drawing, char* buffer, int size) {
    if (!buffer || size <= 0)
        return;
    buffer[0] = 0;
    if (drawing && drawing->surface)
        std::snprintf(buffer, (size_t)size, "%s", drawing->surface->title);
}

ObjRecord* gr_set_capture(DrawingRecord* drawing, ObjRecord* obj, int on) {
    if (!drawing || !drawing->surface)
        return nullptr;
    ObjRecord* old = drawing->captured;
    if (on) {
        gui_set_capture(drawing->surface->window);
        drawing->captured = obj;
    } else {
        gui_release_capture();
        drawing->captured = nullptr;
    }
    return old;
}

void gr_tell_drawing_name(DrawingRecord* drawing) {
    if (drawing && drawing == gr.hosted)
        host_notify(32900, 0, drawing->name);
}

void gr_beep(DrawingRecord*) {
    gui_beep();
}

void gr_start_blink_timer(DrawingRecord* drawing) {
    if (drawing && drawing->surface)
        gui_set_timer(drawing->surface->window, GR_BLINK_TIMER, gr_blink_period_ms);
}

void gr_stop_blink_timer(DrawingRecord* drawing) {
    if (drawing && drawing->surface)
        gui_kill_timer(drawing->surface->window, GR_BLINK_TIMER);
}
