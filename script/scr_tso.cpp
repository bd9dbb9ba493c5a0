// scr_tso: the TSO class procedure, the broadcast to scripted objects and
// the script error box (see scr_tso.h).
#include "script/scr_tso.h"

#include <cstring>
#include <memory>
#include <new>

#include "base/host.h"
#include "base/uexception.h"
#include "graphics/drw.h"
#include "graphics/drwname.h"
#include "graphics/gobj.h"
#include "graphics/gobj_class.h"
#include "graphics/tagref.h"
#include "graphics/anim_classes.h"
#include "graphics/gr_event.h"
#include "graphics/gr_lists.h"
#include "script/scr_engine.h"
#include "script/scr_event.h"
#include "script/scr_object.h"
#include "script/scr_sched.h"

namespace {

enum {
    // The sub-code of GOM_QUERY answered by dispatch; any other sub-code gets 0 and leaves the
    // query record untouched.
    TSO_QUERY_BLANK = 0x1901, // query: is the script source blank?
    CURRENT_MAX = 511,        // longest current domain or drawing name taken
};

// Copies the pointer's own bytes into the raw class data, not the object behind it. A null s is
// stored like any other value, which is how the slot is cleared.
void set_class_data(void* data, ScriptObject* s) {
    std::memcpy(data, &s, sizeof s);
}

int create(DrawingRecord* drawing, ObjRecord* obj) {
    char domain[CURRENT_MAX + 1] = "";
    char name[CURRENT_MAX + 1] = "";
    // On failure both names are blanked, so a buffer the call may have partly filled is never
    // passed on. The buffers are one byte longer than CURRENT_MAX to leave room for the
    // terminator.
    if (drw_get_current(domain, CURRENT_MAX, name, CURRENT_MAX) != 0) {
        domain[0] = 0;
        name[0] = 0;
    }
    ScriptObject* s = new (std::nothrow) ScriptObject(drawing, obj, domain, name);
    // Stored even when the allocation gave null, so the class data never holds leftover bytes. The
    // object then belongs to this slot until GOM_DESTROY releases it.
    set_class_data(gobj_data(obj), s);
    return 1;
}

// The copy is written to target, the class data of the new record, while from stays owned by its
// own TSO. No domain or drawing name is passed here; copy_from runs straight after construction.
int copy_data(DrawingRecord* drawing, ObjRecord* obj, ScriptObject& from, void* target) {
    ScriptObject* s = new (std::nothrow) ScriptObject(drawing, obj, nullptr, nullptr);
    if (s != nullptr) {
        s->copy_from(from);
    }
    if (target != nullptr) {
        set_class_data(target, s);
    }
    // Out of memory: the copy fails as a copy of any class does.
    return s != nullptr ? 1 : 0;
}

// Message 97 in the cursor of the drawing module: the position is the
// script's tag-reference cursor, the text the TagRef's text.
int next_tag_text(ScriptObject& s, GobjTagCursor* c) {
    if (c == nullptr) {
        return 0;
    }
    // next_tag_record advances the cursor through a non-const pointer, so the position goes
    // through a local and is written back even at the end of the list, before the null test.
    void* cursor = const_cast<void*>(c->position);
    const TagRef* ref = s.next_tag_record(&cursor);
    c->position = cursor;
    if (ref == nullptr) {
        return 0;
    }
    // The text points into the TagRef's own bytes and is not copied, so it is valid only as long
    // as that record is.
    c->text = reinterpret_cast<const char*>(ref->bytes + TAGREF_TEXT_OFFSET);
    return 1;
}

// ---- The run-time rows: events, pointing and pressing ----

enum {
    // These ids are the ones has_sub is asked about and the ones the display passes with
    // GOM_MOUSE_QUERY, so the values must agree with the script's sub table. The gaps (3, 4 and
    // 12) are ids this module does not post.
    EV_BEGINPOINTEDAT = 0,
    EV_CHANGE = 1,
    EV_CLICK = 2,
    EV_ENDPOINTEDAT = 5,
    EV_ENTERKEY = 6,
    EV_GOTFOCUS = 7,
    EV_LOSTFOCUS = 8,
    EV_MOUSEDOWN = 9,
    EV_MOUSEMOVE = 10,
    EV_MOUSEUP = 11,
    EV_WINGOTFOCUS = 13,
    EV_WINLOSTFOCUS = 14,
};

// Message arguments arrive untyped; a null one yields the point (0, 0) instead of being read.
GobjPoint point_of(const void* arg) {
    GobjPoint p{0, 0};
    if (arg != nullptr) {
        std::memcpy(&p, arg, sizeof p);
    }
    return p;
}

// A GUI event id when the script has its sub.
void post_gui(ScriptObject& s, int id) {
    // The sub is looked up before the event is allocated, so an object without a handler costs no
    // allocation and puts nothing in the queue.
    if (s.gui_subs.has_sub(id) != 0) {
        s.post_event(uNew<GuiEvent>(&s, id));
    }
}

// A mouse event (id, button 0..3) at p when the script has its sub.
void post_mouse(ScriptObject& s, int id, int button, const GobjPoint& p) {
    if (s.gui_subs.has_sub(id) == 0) {
        return;
    }
    MouseArgs args;
    args.set_position(ScrPoint{p.x, p.y});
    s.post_event(uNew<MouseEvent>(&s, args, id, button));
}

// Grabber and grabber drawing describe one press and are cleared together, so neither can outlive
// the other.
void clear_pressed() {
    gr_mouse_grabber = nullptr;
    gr_grabber_drawing = nullptr;
}

void button_down(DrawingRecord* drawing, ObjRecord* obj, ScriptObject& s, int button, const void* arg) {
    // The first press wins: while any object holds the grabber, a further button down on this or
    // another object neither posts an event nor moves the grabber.
    if (gr_mouse_grabber != nullptr) {
        return;
    }
    // The grabber is taken before the sub is looked up, so a script with a CLICK sub but no
    // MOUSEDOWN sub still gets its click on release.
    gr_mouse_grabber = obj;
    gr_grabber_drawing = drawing;
    post_mouse(s, EV_MOUSEDOWN, button, point_of(arg));
}

void button_up(ObjRecord* obj, ScriptObject& s, int button, const void* arg) {
    GobjPoint p = point_of(arg);
    // Must be read before clear_pressed wipes the grabber. Clearing comes before posting, so an
    // exception while posting cannot leave the object pressed.
    bool pressed = gr_mouse_grabber == obj;
    clear_pressed();
    post_mouse(s, EV_MOUSEUP, button, p);
    // A press on this object released outside it gives MOUSEUP but no CLICK, because the hit test
    // uses the release point. A release without a preceding press here also gives only MOUSEUP.
    if (pressed && scr_object_has_click_sub(&s, p) != 0) {
        post_mouse(s, EV_CLICK, button, p);
    }
}

void mouse_move(DrawingRecord* drawing, ObjRecord* obj, ScriptObject& s, const void* arg) {
    GobjPoint p = point_of(arg);
    post_mouse(s, EV_MOUSEMOVE, 0, p);
    if (gr_pointed_object == obj) {
        return;
    }
    // An object without a BEGINPOINTEDAT sub never becomes the pointed-at object, so passing over
    // it leaves the current pointing as it was.
    if (s.hit_test(p) != 0 && s.gui_subs.has_sub(EV_BEGINPOINTEDAT) != 0) {
        // Called while gr_pointed_object still names the earlier object; the assignments below
        // would otherwise overwrite it before its pointing was ended.
        drw_end_pointed_at(&p);
        gr_pointed_object = obj;
        gr_pointed_drawing = drawing;
        post_mouse(s, EV_BEGINPOINTEDAT, 0, p);
    }
}

// Message 2 in run mode: the scheduler forgets the object, and the
// process-wide pressing and pointing state forgets it too (it would point
// at a freed object).
void forget_destroyed(ObjRecord* obj, ScriptObject* s) {
    // Runs before the ScriptObject is released, because the scheduler is handed the pointer s. The
    // pressed and pointed-at state is cleared only when it names this object, so a press on
    // another one survives.
    ScriptScheduler* sched = scr_scheduler();
    if (gobj_run_mode != 0 && sched != nullptr) {
        sched->forget_object(s);
    }
    if (gr_mouse_grabber == obj) {
        clear_pressed();
    }
    if (gr_pointed_object == obj) {
        gr_pointed_object = nullptr;
        gr_pointed_drawing = nullptr;
    }
}

// Messages of the run time; *handled 0 for any other message.
int runtime_message(DrawingRecord* drawing, ObjRecord* obj, ScriptObject& s, int16_t msg, void* arg,
                    int* handled) {
    *handled = 1;
    switch (msg) {
    case GOM_PREPARE:
        // The hot spot covers the parent's rectangle, so a TSO without a graphic parent gets none.
        // Removing first keeps a repeated prepare from adding a second hot spot for the same
        // object.
        if (s.has_click_events() != 0 && obj->parent != nullptr && gobj_type(obj->parent) != GT_ROOT) {
            gr_hotspot_remove(drawing, obj);
            gr_hotspot_add(drawing, obj, &obj->parent->rect);
        }
        return 1;
    case GOM_FOCUS:
        post_gui(s, arg != nullptr ? EV_GOTFOCUS : EV_LOSTFOCUS);
        return 1;
    case GOM_LBUTTON_DOWN:
        // Button numbers run 1 left, 2 right, 3 middle; 0 is used for the pointing events, which
        // belong to no button.
        button_down(drawing, obj, s, 1, arg);
        return 1;
    case GOM_RBUTTON_DOWN:
        button_down(drawing, obj, s, 2, arg);
        return 1;
    case GOM_MBUTTON_DOWN:
        button_down(drawing, obj, s, 3, arg);
        return 1;
    case GOM_LBUTTON_UP:
        button_up(obj, s, 1, arg);
        return 1;
    case GOM_RBUTTON_UP:
        button_up(obj, s, 2, arg);
        return 1;
    case GOM_MBUTTON_UP:
        button_up(obj, s, 3, arg);
        return 1;
    case GOM_MOUSE_MOVE:
        mouse_move(drawing, obj, s, arg);
        return 1;
    case GOM_CHAR:
        post_gui(s, EV_CHANGE);
        return 1;
    case GOM_FOCUS_RING:
        // The message alone does not mean the enter key; the event is posted only while the commit
        // flag is set.
        if (tinput_commit_flag != 0) {
            post_gui(s, EV_ENTERKEY);
        }
        return 1;
    case GOM_TSO_ACTIVATE:
        s.activate();
        return 1;
    case GOM_MOUSE_QUERY:
        // The display's mouse dispatch passes the GUI event id as the value.
        return s.gui_subs.has_sub(static_cast<int>(reinterpret_cast<intptr_t>(arg))) != 0 ? 1 : 0;
    case GOM_MOUSE_CANCEL:
        clear_pressed();
        return 1;
    case GOM_ACTIVATION:
        post_gui(s, arg != nullptr ? EV_WINGOTFOCUS : EV_WINLOSTFOCUS);
        return 1;
    case GOM_TSO_UNLOAD:
        s.unload();
        if (drawing != nullptr) {
            drawing->captured = nullptr;
        }
        clear_pressed();
        return 1;
    case GOM_TSO_POINT_END:
        post_mouse(s, EV_ENDPOINTEDAT, 0, point_of(arg));
        return 1;
    // Returning 0 would not be enough to signal an unknown message, since GOM_MOUSE_QUERY also
    // answers 0; the flag tells the two apart.
    default:
        *handled = 0;
        return 0;
    }
}

int dispatch(DrawingRecord* drawing, ObjRecord* obj, int16_t msg, void* arg) {
    // Handled ahead of the lookup below, because the class data holds no ScriptObject until create
    // has stored one.
    if (msg == GOM_CREATE) {
        return create(drawing, obj);
    }
    // The cases below use s without a null test, so they depend on this call raising when the TSO
    // has no ScriptObject.
    ScriptObject* s = scr_get_script_object(obj);
    switch (msg) {
    case GOM_DESTROY:
        // The order matters: outside references are dropped first, then the class data is cleared,
        // and only then is the object released, so nothing reachable from here still points at it.
        forget_destroyed(obj, s);
        set_class_data(gobj_data(obj), nullptr);
        s->release();
        return 1;
    // Accepted with 1 although there is nothing to do; falling to the default would answer 0,
    // which means not handled.
    case GOM_DRAW:
    case GOM_FOCUS_LEAVE:
    case GOM_RT_CONNECT:
        return 1;
    case GOM_QUERY: {
        GobjQuery* q = static_cast<GobjQuery*>(arg);
        if (q == nullptr || q->code != TSO_QUERY_BLANK) {
            return 0;
        }
        q->aux = static_cast<int16_t>(s->source.is_blank());
        return 1;
    }
    case GOM_READ:
        // Without a drawing the stamp is 0. The stream order, index 1 before index 0, must stay
        // the same as in GOM_WRITE, or a saved script would not be read back from the streams it
        // went to.
        s->read_from_drawing(drawing != nullptr ? drawing->stamp : 0, static_cast<GfsFile*>(arg),
                             drw_streams[1], drw_streams[0], obj->id);
        // Triggers are registered only after the script has been read, and only in the run-time
        // program with a task.
        if (host_program_kind() == PK_RUNTIME && gr_run_task >= 0) {
            s->watch_triggers(drawing);
        }
        return 1;
    case GOM_WRITE:
        s->write_to_drawing(drawing != nullptr ? drawing->stamp : 0, static_cast<GfsFile*>(arg),
                            drw_streams[1], drw_streams[0], obj->id);
        return 1;
    case GOM_COPY_DATA:
        return copy_data(drawing, obj, *s, arg);
    case GOM_STATIC:
        return -1;
    case GOM_SET_ATTR:
        return s->set_attribute(static_cast<GobjAttrReq*>(arg));
    case GOM_GET_ATTR:
        return s->get_attribute(static_cast<GobjAttrReq*>(arg));
    case GOM_TEXT:
        return next_tag_text(*s, static_cast<GobjTagCursor*>(arg));
    case GOM_TSO_RENAMED:
        if (arg != nullptr) {
            s->on_drawing_renamed(drawing, obj->parent, *static_cast<ScrRenameRecord*>(arg));
        }
        return 1;
    case GOM_TSO_BIND:
        // The object bound is the one in the argument, not the obj that received the message.
        s->set_drawing_and_object(drawing, static_cast<ObjRecord*>(arg));
        return 1;
    // ---- tag changes (queries) ----
    case GOM_RT_VALUE:
        return s->forward_to_tag_events(drawing, obj, arg);
    default: {
        int handled = 0;
        int r = runtime_message(drawing, obj, *s, msg, arg, &handled);
        return handled != 0 ? r : 0;
    }
    }
}

} // namespace

int scr_tso_proc(DrawingRecord* drawing, ObjRecord* obj, int16_t msg, void* arg) {
    if (obj == nullptr) {
        return 0;
    }
    // Clears any earlier failure, so a text shown by the handler below belongs to this message. No
    // exception leaves this procedure; the caller sees only the result 0.
    uException::reset();
    try {
        return dispatch(drawing, obj, msg, arg);
    } catch (...) {
        uException::check();
        scr_show_script_error(obj->id, 1);
        return 0;
    }
}

// ---- Broadcasts ---------------------------------------------------------------------------

namespace {

// The next link is read after the class procedure and the nested walk return, so a handler must
// not unlink or free the object it is called for.
void send_to_attached(DrawingRecord* drawing, ObjRecord* owner, int16_t msg, void* arg) {
    for (ObjRecord* a = owner->first_attached; a != nullptr; a = a->next) {
        if (gobj_type(a) == GT_TSO) {
            a->proc(drawing, a, msg, arg);
        }
        if (a->first_attached != nullptr) {
            send_to_attached(drawing, a, msg, arg);
        }
    }
}

} // namespace

void scr_send_to_subtree(DrawingRecord* drawing, ObjRecord* obj, int16_t msg, void* arg) {
    if (obj == nullptr) {
        return;
    }
    if (gobj_type(obj) == GT_TSO) {
        obj->proc(drawing, obj, msg, arg);
    }
    send_to_attached(drawing, obj, msg, arg);
    // Example: a composite with script T1 attached and a member carrying script T2 reaches T1
    // first, then T2 through the recursive call on the member.
    if (gobj_type(obj) == GT_COMPOSITE) {
        for (ObjRecord* m = gobj_group_first(obj, nullptr); m != nullptr; m = m->next) {
            scr_send_to_subtree(drawing, m, msg, arg);
        }
    }
}

int scr_send_to_scripts(DrawingRecord* drawing, ObjRecord* obj, int16_t msg, void* arg) {
    uException::reset();
    try {
        // A given obj takes precedence and limits the walk to its subtree; with both pointers null
        // nothing is sent and the result is 0. An exception caught here ends the walk, so later
        // objects do not get the message.
        if (obj != nullptr) {
            scr_send_to_subtree(drawing, obj, msg, arg);
        } else if (drawing != nullptr) {
            for (ObjRecord* o = drawing->objects; o != nullptr; o = o->next) {
                scr_send_to_subtree(drawing, o, msg, arg);
            }
        }
    } catch (...) {
        uException::check();
        return -1;
    }
    return 0;
}

// ---- The error box -------------------------------------------------------------------------

void scr_show_script_error(const char* id, int use_exception) {
    const char* text = use_exception != 0 && uException::is_set() != 0 && *uException::text() != 0
                           ? uException::text()
                           : uMsgText("gro_blank");
    const char* name = id != nullptr ? id : uMsgText("gro_blank");
    const char* format = uMsgText("gro_generalerror");
    // The placeholders in the format are counted although the name and text replace them, so the
    // sum is an upper bound. With a format of 20, a name of 5 and a text of 30 characters it gives
    // 56, terminator included.
    std::size_t size = std::strlen(format) + std::strlen(name) + std::strlen(text) + 1;
    std::unique_ptr<char[]> message(new (std::nothrow) char[size]);
    // This path shows fixed message texts and needs no buffer of its own, so the user still gets a
    // box when memory is short.
    if (message == nullptr) {
        scr_message_box(uMsgText("gro_nomem"), uMsgText("gro_tserror"));
        return;
    }
    scr_format_key(message.get(), static_cast<int>(size), "gro_generalerror", "ss", name, text);
    scr_message_box(message.get(), uMsgText("gro_tserror"));
}

// ---- Run time -------------------------------------------------------------------------------

ObjRecord* scr_pointed_at(void) {
    return gr_pointed_object;
}

ObjRecord* scr_mouse_grabber(void) {
    return gr_mouse_grabber;
}

// Besides the sub it demands run mode and a hit, so button_up can use it as the whole condition
// for a click apart from the press itself.
int scr_object_has_click_sub(const ScriptObject* s, const GobjPoint& p) {
    return gobj_run_mode != 0 && s != nullptr && s->hit_test(p) != 0 &&
                   s->gui_subs.has_sub(EV_CLICK) != 0
               ? 1
               : 0;
}

void scr_drawing_closing(DrawingRecord* drawing) {
    if (gobj_run_mode == 0) {
        return;
    }
    // The pointing is ended before the unload message, while the scripts are still loaded; a
    // pointing in another drawing is left alone.
    if (gr_pointed_object != nullptr && gr_pointed_drawing == drawing) {
        drw_end_pointed_at(nullptr);
    }
    scr_send_to_scripts(drawing, nullptr, GOM_TSO_UNLOAD, nullptr);
    ScriptScheduler* sched = scr_scheduler();
    if (sched != nullptr) {
        // Comes after the broadcast, because the unload handlers start the work that the scheduler
        // must finish before the drawing goes away.
        sched->close_drawing(drawing);
    }
}
