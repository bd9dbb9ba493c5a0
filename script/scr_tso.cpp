// scr_tso: the TSO class procedure, the broadcast to scripted objects and
// the script error box (see scr_tso.h).
#include "script/scr_tso.h"

#include <cstring>
#include <memory>
#include <new>

#include "base/uexception.h"
#include "graphics/drw.h"
#include "graphics/drwname.h"
#include "graphics/gobj.h"
#include "graphics/gobj_class.h"
#include "graphics/tagref.h"
#include "script/scr_engine.h"
#include "script/scr_object.h"

namespace {

enum {
    TSO_QUERY_BLANK = 0x1901, // query: is the script source blank?
    CURRENT_MAX = 511,        // longest current domain or drawing name taken
};

void set_class_data(void* data, ScriptObject* s) {
    std::memcpy(data, &s, sizeof s);
}

int create(DrawingRecord* drawing, ObjRecord* obj) {
    char domain[CURRENT_MAX + 1] = "";
    char name[CURRENT_MAX + 1] = "";
    if (drw_get_current(domain, CURRENT_MAX, name, CURRENT_MAX) != 0) {
        domain[0] = 0;
        name[0] = 0;
    }
    ScriptObject* s = new (std::nothrow) ScriptObject(drawing, obj, domain, name);
    set_class_data(gobj_data(obj), s);
    return 1;
}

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
    void* cursor = const_cast<void*>(c->position);
    const TagRef* ref = s.next_tag_record(&cursor);
    c->position = cursor;
    if (ref == nullptr) {
        return 0;
    }
    c->text = reinterpret_cast<const char*>(ref->bytes + TAGREF_TEXT_OFFSET);
    return 1;
}

int dispatch(DrawingRecord* drawing, ObjRecord* obj, int16_t msg, void* arg) {
    if (msg == GOM_CREATE) {
        return create(drawing, obj);
    }
    ScriptObject* s = scr_get_script_object(obj);
    switch (msg) {
    case GOM_DESTROY:
        set_class_data(gobj_data(obj), nullptr);
        s->release();
        return 1;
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
        s->read_from_drawing(drawing != nullptr ? drawing->stamp : 0, static_cast<GfsFile*>(arg),
                             drw_streams[1], drw_streams[0], obj->id);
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
        s->set_drawing_and_object(drawing, static_cast<ObjRecord*>(arg));
        return 1;
    // ---- tag changes (queries) ----
    case GOM_RT_VALUE:
        return s->forward_to_tag_events(drawing, obj, arg);
    default:
        return 0;
    }
}

} // namespace

int scr_tso_proc(DrawingRecord* drawing, ObjRecord* obj, int16_t msg, void* arg) {
    if (obj == nullptr) {
        return 0;
    }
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
    if (gobj_type(obj) == GT_COMPOSITE) {
        for (ObjRecord* m = gobj_group_first(obj, nullptr); m != nullptr; m = m->next) {
            scr_send_to_subtree(drawing, m, msg, arg);
        }
    }
}

int scr_send_to_scripts(DrawingRecord* drawing, ObjRecord* obj, int16_t msg, void* arg) {
    uException::reset();
    try {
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
    std::size_t size = std::strlen(format) + std::strlen(name) + std::strlen(text) + 1;
    std::unique_ptr<char[]> message(new (std::nothrow) char[size]);
    if (message == nullptr) {
        scr_message_box(uMsgText("gro_nomem"), uMsgText("gro_tserror"));
        return;
    }
    scr_format_key(message.get(), static_cast<int>(size), "gro_generalerror", "ss", name, text);
    scr_message_box(message.get(), uMsgText("gro_tserror"));
}
