// ed_test: the animation test mode.
#include "src/drafon/shell/ed_test.h"

#include <cstring>
#include <vector>

#include <cstdlib>

#include "anim/anim.h"
#include "base/fmt.h"
#include "base/host.h"
#include "base/mem.h"
#include "base/msg.h"
#include "base/path.h"
#include "cfgdb/ac_desc.h"
#include "cfgdb/cdb_key.h"
#include "graphics/drw.h"
#include "graphics/drwfile.h"
#include "graphics/font.h"
#include "graphics/gobj.h"
#include "graphics/gobj_class.h"
#include "graphics/gobj_data.h"
#include "graphics/gobj_matrix.h"
#include "graphics/gr_disp.h"
#include "graphics/gr_event.h"
#include "graphics/text.h"
#include "platform/gui/gui.h"
#include "src/drafon/dialogs/dlg_tmpl.h"
#include "src/drafon/shell/ed_cmd.h"
#include "src/drafon/core/ed_context.h"
#include "src/drafon/core/ed_doc.h"
#include "src/drafon/core/ed_notify.h"
#include "src/drafon/ui/ed_dlg.h"
#include "src/drafon/shell/ed_file.h"
#include "src/drafon/shell/ed_frame.h"
#include "src/drafon/shell/ed_menu.h"
#include "src/drafon/shell/ed_cursor.h"
#include "src/drafon/shell/ed_prompt.h"
#include "src/drafon/shell/ed_sel.h"
#include "src/drafon/shell/ed_view.h"

namespace {

enum {
    PATH_MAX_TEST = 128,
    BOX_TEXT_MAX = 80, // the test box's texts: at most 79 characters
};

// One saved object.
struct Saved {
    ObjRecord* obj;  // the object in the drawing
    ObjRecord* copy; // its header and (but for ROOT and COMPOSITE) class data
    bool header_only;
};

TestState state = {0, '@'};
std::vector<Saved> saved;
DrawingRecord* symbols = nullptr;
bool symbols_loaded = false;
int last_event = 0;
int fail_at = 0;

// Objects whose header alone is saved: groups, the ROOT and the attached
// animations (whose class data is their run data, ended by the test's
// last step; their header takes what the test gives them, as a MESSAGE
// the fill of its text).
bool header_only(const ObjRecord* o) {
    const int t = gobj_type(o);
    return t == GT_COMPOSITE || t == GT_ROOT || (o->parent && gobj_is_dynamic(o));
}

Saved* find_saved(const ObjRecord* o) {
    for (Saved& s : saved)
        if (s.obj == o)
            return &s;
    return nullptr;
}

// Frees a saved copy: the class data it owns through its class.
void free_copy(DrawingRecord* d, Saved& s) {
    if (!s.copy)
        return;
    if (s.header_only)
        gobj_mem_free(s.copy);
    else
        gobj_destroy(d, s.copy);
    s.copy = nullptr;
}

// Calls f for every object of the drawing in tree order: a COMPOSITE
// before its members, depth first.
template <typename F> void walk(DrawingRecord* d, F f) {
    ObjRecord* o = d->objects;
    int depth = 0;
    while (o) {
        while (gobj_type(o) == GT_COMPOSITE) {
            f(o);
            ObjRecord* m = gobj_group_first(o, nullptr);
            if (!m)
                break;
            o = m;
            ++depth;
        }
        if (gobj_type(o) != GT_COMPOSITE)
            f(o);
        while (!o->next && depth > 0) {
            o = o->parent;
            --depth;
        }
        o = o->next;
    }
}

void walk_event(EditorContext* ctx, DrawingRecord* d, int event) {
    walk(d, [&](ObjRecord* o) { ed_test_object_state(ctx, d, event, o); });
}

// Grays (0) or enables (1) the other drawings' Windows-menu entries and
// hides or shows their windows.
void others(EditorContext* ctx, DrawingRecord* d, int on) {
    for (DrawingRecord* o = ctx->drawings; o; o = o->next) {
        if (o == d)
            continue;
        ed_menu_enable(ed_windows_menu(), o->window_number, on);
        if (GuiWindow* w = ed_drawing_window(o))
            gui_show_window(w, on ? GUI_SW_SHOW : GUI_SW_HIDE);
    }
}

// Saves every object; on a failure the copies made go and -1.
int save_all(DrawingRecord* d) {
    int failed = 0;
    walk(d, [&](ObjRecord* o) {
        if (!failed && ed_test_save_state(d, o) != 0)
            failed = 1;
        for (ObjRecord* a = o->first_attached; a && !failed; a = a->next)
            if (ed_test_save_state(d, a) != 0)
                failed = 1;
    });
    if (failed) {
        ed_test_discard_states(d);
        return -1;
    }
    return 0;
}

int enter(EditorContext* ctx, DrawingRecord* d) {
    // a.
    if (ctx->selection_count > 0) {
        ed_sel_clear(ctx);
    }
    // b. Template variables without a value may stop the test.
    if (!(d->editor_state & ED_D_PACK) &&
        dlg_check_unresolved_template_variables(ctx, d, 1) == DLG_ID_CANCEL)
        return 0;
    // The states are saved first: a drawing that cannot be saved is not
    // tested at all.
    ed_busy_cursor(1);
    if (save_all(d) != 0) {
        ed_busy_cursor(0);
        host_message_box_styled(msg_lookup("gro_nomem"), msg_lookup("ERROR"), MBK_ERROR);
        return 0;
    }
    // c, d.
    d->editor_state |= ED_D_TEST_RUNNING;
    state.phase = 0;
    state.letter = '@';
    ed_test_mode = 1;
    ed_notify(ctx, ED_N_TEST_MODE);
    // e.
    gui_enable_close(ed_frame_gui_window(), 0);
    // f.
    if (!symbols_loaded) {
        ed_test_load_symbols(ctx);
        symbols_loaded = true;
    }
    // g.
    others(ctx, d, 0);
    // h.
    walk(d, [&](ObjRecord* o) {
        for (ObjRecord* a = o->first_attached; a; a = a->next)
            gobj_send(d, a, GOM_UPDATE, &state);
    });
    ed_busy_cursor(0);
    // i.
    ed_set_cursor(ctx, ED_ID_TEST);
    ed_cmd_test_mode(ctx, ED_MODE_TEST_CYCLE);
    return 1;
}

int leave(EditorContext* ctx, DrawingRecord* d) {
    // a.
    if (symbols_loaded) {
        drw_free(symbols);
        symbols = nullptr;
        symbols_loaded = false;
    }
    // b.
    if (d->objects && gobj_type(d->objects) == GT_ROOT)
        drw_free_lists(d);
    // c.
    d->editor_state &= ~(uint32_t)ED_D_TEST_RUNNING;
    ed_test_mode = 0;
    ed_notify(ctx, ED_N_TEST_MODE);
    state.phase = 2;
    // d.  Showing the other windows activates them: the tested drawing is
    // made current and active again.
    others(ctx, d, 1);
    ed_doc_set_current(ctx, d);
    ed_mdi_activate(ctx);
    gui_enable_close(ed_frame_gui_window(), 1);
    // e.
    walk_event(ctx, d, ED_MODE_LEAVE);
    ed_test_discard_states(d); // objects that left the tree during the test
    // f.
    ed_repaint(ctx, d, nullptr);
    gr_show_window_cb(d);
    ed_dispatch_command(ctx, ED_ID_SELECT);
    return 2;
}

} // namespace

void ed_test_drawing_closed(EditorContext* ctx, DrawingRecord* d) {
    if (!ctx || !d || !(d->editor_state & ED_D_TEST_RUNNING))
        return;
    if (symbols_loaded) {
        drw_free(symbols);
        symbols = nullptr;
        symbols_loaded = false;
    }
    d->editor_state &= ~(uint32_t)ED_D_TEST_RUNNING;
    ed_test_mode = 0;
    ed_notify(ctx, ED_N_TEST_MODE);
    state.phase = 2;
    others(ctx, d, 1);
    gui_enable_close(ed_frame_gui_window(), 1);
    ed_test_discard_states(d);
}

const TestState* ed_test_state(void) {
    return &state;
}

int ed_test_last_event(void) {
    return last_event;
}

void ed_test_fail_save_at(int n) {
    fail_at = n;
}

void ed_test_reset(void) {
    last_event = 0;
    fail_at = 0;
    state = {0, '@'};
}

DrawingRecord* ed_test_symbols(void) {
    return symbols;
}

int ed_test_save_state(DrawingRecord* d, ObjRecord* obj) {
    if (!obj || !obj->cls)
        return -1;
    if (Saved* old = find_saved(obj)) {
        free_copy(d, *old);
        *old = saved.back();
        saved.pop_back();
    }
    if (fail_at > 0 && --fail_at == 0)
        return -1;
    const bool head = header_only(obj);
    const size_t size = sizeof(ObjRecord) + (head ? 0 : obj->cls->mem_size);
    auto* c = static_cast<ObjRecord*>(gobj_mem_alloc(size));
    if (!c)
        return -1;
    std::memcpy(c, obj, sizeof(ObjRecord));
    c->transform = nullptr;
    c->first_attached = nullptr;
    c->attached_count = 0;
    c->parent = c->next = c->prev = nullptr;
    if (!head) {
        const int copied = gobj_copy_class_data(d, obj, gobj_data(c));
        if ((copied == 0 && obj->cls->mem_size > 0) || gobj_matrix_copy(c, obj) != 0) {
            gobj_destroy(d, c);
            return -1;
        }
    }
    try {
        saved.push_back({obj, c, head});
    } catch (const std::bad_alloc&) {
        Saved s = {obj, c, head};
        free_copy(d, s);
        return -1;
    }
    return 0;
}

void ed_test_restore_state(DrawingRecord* d, ObjRecord* obj) {
    Saved* s = obj ? find_saved(obj) : nullptr;
    if (!s)
        return;
    ObjRecord* c = s->copy;
    std::memcpy(obj->id, c->id, sizeof obj->id);
    obj->rect = c->rect;
    obj->fill = c->fill;
    obj->line = c->line;
    obj->origin_x = c->origin_x;
    obj->origin_y = c->origin_y;
    obj->rotation = c->rotation;
    obj->layer = c->layer;
    obj->spare = c->spare;
    obj->flags = c->flags;
    std::memcpy(obj->name, c->name, sizeof obj->name);
    obj->rot_cx = c->rot_cx;
    obj->rot_cy = c->rot_cy;
    if (!s->header_only) {
        // The saved class data goes to the object and the object's present
        // data (with what the test allocated) to the copy, which is freed.
        const size_t n = obj->cls->mem_size;
        std::vector<unsigned char> swap(static_cast<const unsigned char*>(gobj_data(obj)),
                                        static_cast<const unsigned char*>(gobj_data(obj)) + n);
        std::memcpy(gobj_data(obj), gobj_data(c), n);
        std::memcpy(gobj_data(c), swap.data(), n);
        std::swap(obj->transform, c->transform);
        if (gobj_type(obj) == GT_TEXT)
            gdraw_text_font(d, static_cast<TextBlock*>(gobj_data(obj)));
    }
    free_copy(d, *s);
    *s = saved.back();
    saved.pop_back();
}

void ed_test_discard_states(DrawingRecord* d) {
    for (Saved& s : saved)
        free_copy(d, s);
    saved.clear();
}

void ed_test_object_state(EditorContext*, DrawingRecord* d, int event, ObjRecord* obj) {
    if (!d || !obj)
        return;
    const int ev = event & 0xFFFF;
    if (ev == ED_MODE_EXECUTE)
        ed_test_save_state(d, obj);
    for (ObjRecord* a = obj->first_attached; a; a = a->next) {
        if (ev == ED_MODE_TEST_CYCLE)
            state.phase = 1;
        gobj_send(d, a, GOM_UPDATE, &state);
        if (ev == ED_MODE_TEST_CYCLE && gobj_type(obj) != GT_ROOT && state.phase != 0)
            gobj_send(d, a, GOM_DRAW, nullptr);
    }
    // The records' last step may still write into their owner (an input's
    // end marks its text), so the saved state goes back after it.
    if (ev == ED_MODE_LEAVE) {
        for (ObjRecord* a = obj->first_attached; a; a = a->next)
            ed_test_restore_state(d, a);
        ed_test_restore_state(d, obj);
    }
}

int ed_test_load_symbols(EditorContext*) {
    char rel[PATH_MAX_TEST];
    fmt_snprintf(rel, sizeof rel, "%s/drw/symbols.g", ed_domain);
    for (char* p = rel; *p; ++p)
        if (*p >= 'A' && *p <= 'Z')
            *p = (char)(*p - 'A' + 'a');
    char path[PATH_MAX_TEST];
    path_make_absolute(path, ed_app_dir, rel);
    drw_free(symbols);
    symbols = drw_new(nullptr);
    if (!symbols)
        return -1;
    return drw_load(symbols, ed_domain, path, -1);
}

int ed_cmd_test_mode(EditorContext* ctx, int event) {
    const int ev = event & 0xFFFF;
    last_event = ev;
    DrawingRecord* d = ctx ? ctx->current : nullptr;
    if (!d || !ed_drawing_window(d) || !d->objects)
        return 0;
    switch (ev) {
    case ED_MODE_EXECUTE:
        return enter(ctx, d);
    case ED_MODE_TEST_CYCLE:
        if (!(d->editor_state & ED_D_TEST_RUNNING))
            return 0;
        state.phase = 1;
        state.letter = state.letter >= 'Z' || state.letter < '@' ? 'A' : (char)(state.letter + 1);
        walk_event(ctx, d, ED_MODE_TEST_CYCLE);
        return 1;
    case ED_MODE_LEAVE:
        if (!(d->editor_state & ED_D_TEST_RUNNING))
            return 0;
        return leave(ctx, d);
    default:
        walk_event(ctx, d, ev);
        return 1;
    }
}

// ---- The value test box -----------------------------------------------------------

void host_test_box(ObjRecord* obj) {
    EditorContext* ctx = ed_context;
    if (!obj || !ctx)
        return;
    static const int16_t kIds[4] = {1528, 1529, 1527, 1352};
    char value[4][BOX_TEXT_MAX];
    const TableDesc* ct = anim_find_ct_by_id(&ctx->graph_task, anim_kind_to_ct_id(gobj_type(obj)));
    for (int i = 0; i < 4; ++i) {
        char buf[256] = "";
        GobjAttrReq req = {kIds[i], 0, buf};
        gobj_send(ctx->current, obj, GOM_GET_ATTR, &req);
        buf[BOX_TEXT_MAX - 1] = '\0';
        if (i < 3) {
            const FieldDesc* f = anim_find_field(ct, kIds[i]);
            const char* name = f && f->keys ? cdb_key_name(f->keys, std::atoi(buf)) : nullptr;
            if (name && *name) // no entry of that number: the number stays
                fmt_snprintf(buf, BOX_TEXT_MAX, "%s", name);
        }
        fmt_snprintf(value[i], BOX_TEXT_MAX, "%s", buf);
    }
    if (value[1][0] == 'N')
        value[1][0] = '\0';
    char text[BOX_TEXT_MAX];
    fmt_snprintf(text, sizeof text, msg_lookup("TestBoxMsg"), value[1], value[0], value[2],
                 value[3]);
    host_message_box_styled(text, msg_lookup("TestBoxTitle"), MBK_WARN_OK);
}
