// objscr: the Script command, the guards and the session's state.
#include "src/drafon/dialogs/objscr.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "anim/animtag.h"
#include "base/fmt.h"
#include "base/host.h"
#include "base/msg.h"
#include "base/uexception.h"
#include "base/ustring.h"
#include "graphics/drw.h"
#include "graphics/drwname.h"
#include "graphics/gobj.h"
#include "graphics/gobj_class.h"
#include "script/scr_engine.h"
#include "script/scr_events.h"
#include "script/scr_object.h"
#include "script/scr_query.h"
#include "src/drafon/dialogs/dlg_anim.h"
#include "src/drafon/dialogs/dlg_attr.h"
#include "src/drafon/core/ed_names.h"
#include "src/drafon/core/ed_context.h"
#include "src/drafon/core/ed_notify.h"

namespace {

// Opens an object's script in the script editor and keeps the drawing, its ScriptContext and the
// ScriptObject's handle in step while the session lives. objscr_cmd_script builds that link; the
// later entries start from the drawing's context and use objscr_script_of_object to find the
// object, animation and script again by identifier. The shared state is the drawing's
// script_session and the script's editor_link, which objscr_forget_session clears together. The
// guards run before an editor command or undo and answer whether it may go on. Library calls that
// can raise sit between uException::reset and a catch block that calls uException::check.
enum {
    CMD_CLOSE = 4102,
    CMD_DELETE = 4123,
    CMD_COPY = 4124,
    CMD_CUT = 4125,
    EV_EXECUTE = 51,
    OBJ_SCRIPT_OPEN = 0x100, // the object's flags: it carries a script animation
};

ObjRecord* first_selected(EditorContext* ctx) {
    return ctx && ctx->selection && ctx->selection_count > 0 ? ctx->selection[0] : nullptr;
}

// Shows the exception's text with TS_INTERROR.
void show_exception() {
    scr_message_box(uException::text(), msg_lookup("TS_INTERROR"));
}

// The number of objects carrying id (first 15 characters) through
// composites, counting stops at 2.
int count_ids(ObjRecord* first, const char* id) {
    // Only 0, 1 or "more than one" can be read from the result: with n at 1, a composite whose own
    // members yield 2 gives 3. Comparing 15 characters matches what ScriptContext::object_id can
    // hold.
    int n = 0;
    for (ObjRecord* o = first; o && n < 2; o = o->next) {
        if (std::strncmp(o->id, id, 15) == 0)
            n++;
        if (n < 2 && o->cls && o->cls->type == GT_COMPOSITE)
            n += count_ids(gobj_group_first(o, nullptr), id);
    }
    return n;
}

// 1 when obj is target or target lies inside obj (a composite).
int holds(ObjRecord* obj, ObjRecord* target) {
    // Climbs from target through the parent links, so nesting of any depth is covered and an
    // object holds itself. A null target gives 0.
    for (ObjRecord* o = target; o; o = o->parent)
        if (o == obj)
            return 1;
    return 0;
}

// 1 when the scripted object is selected or inside a selected object.
int target_selected(EditorContext* ctx, ObjRecord* target) {
    for (int i = 0; i < ctx->selection_count; i++)
        if (holds(ctx->selection[i], target))
            return 1;
    return 0;
}

// Raises the session and shows the key's text there (caption ANMERR).
void refuse_in_editor(SedHandle h, const char* key) {
    // The editor is raised first so that the message box appears over a window the user can see.
    sed_raise(h);
    sed_message_box(h, msg_lookup("ANMERR"), msg_lookup(key));
}

// The drawing name without its last point's part.
void drawing_stem(const DrawingRecord* d, uString& out) {
    std::string s = d && d->name ? d->name : "";
    // Only the last point counts: "a.b.drw" gives "a.b", a name without a point stays whole, and a
    // drawing without a name gives an empty stem.
    size_t dot = s.rfind('.');
    if (dot != std::string::npos)
        s.resize(dot);
    out = s.c_str();
}

// The object's identifier made into a script identifier.
void script_ident(const ObjRecord* obj, uString& out) {
    // The identifier is changed in the copy only; obj->id keeps its spelling, which the session
    // lookup depends on.
    out = obj->id;
    scr_make_identifier(out);
}

// 1 when the drawing's open script is obj's.
int is_open_on(DrawingRecord* d, ObjRecord* obj) {
    // Compares identifiers rather than pointers, so an object record rebuilt with the same
    // identifier still counts as the scripted one. A null drawing or object gives 0.
    ScriptContext* sc = objscr_context(d);
    return sc && obj && std::strncmp(sc->object_id, obj->id, 15) == 0;
}

// Installs the five callbacks: 1, 0 when one failed.
int install_callbacks(SedHandle h, ScriptContext* sc) {
    // The chain stops at the first refusal, leaving the later callbacks uninstalled; the caller
    // must then close the session. Each callback gets sc as its data, so sc has to live as long as
    // the session can call back.
    return sed_set_validate_callback(h, objscr_on_validate, sc) &&
           sed_anim_set_delete_callback(h, objscr_on_delete, sc) &&
           sed_anim_set_save_callback(h, objscr_store_triggers, sc) &&
           sed_set_close_callback(h, objscr_on_close, sc) &&
           sed_anim_set_properties_callback(h, objscr_on_properties, sc);
}

// The object's script animation, made when it has none; null when that
// fails.
ObjRecord* script_animation(DrawingRecord* d, ObjRecord* obj) {
    // An existing animation is returned as it is, so a caller that must know whether one was made
    // has to look before calling.
    ObjRecord* a = dlg_find_animation(obj, GT_TSO);
    if (a)
        return a;
    a = gobj_create_attached(d, obj, GT_TSO);
    if (!a)
        return nullptr;
    // The new animation becomes the head of the attached list. The old head's back link is set
    // while first_attached still leads to it, and attached_count has to follow the list.
    a->parent = obj;
    a->next = obj->first_attached;
    if (a->next)
        a->next->prev = a;
    obj->first_attached = a;
    obj->attached_count++;
    return a;
}

// The registry's form of the trigger check.
int check_triggers(char** texts, int count, int* index) {
    return animtag_check_script_tags(texts, count, index);
}

} // namespace

void objscr_install_trigger_check(void) {
    sed_set_trigger_check(check_triggers);
}

// ---- ScriptContext ---------------------------------------------------------------------

ScriptContext::ScriptContext(EditorContext* ctx, DrawingRecord* d, const char* id)
    : editor(ctx), drawing(d) {
    set_object_id(id);
}

uObject* ScriptContext::clone() const {
    uRaiseKey(UEX_NOMEM, "gro_nomem", nullptr);
}

void ScriptContext::set_object_id(const char* id) {
    // The 16-byte field takes 15 characters and the closing zero; a longer identifier is cut,
    // which is why comparisons with it stop at 15. Null becomes an empty identifier.
    std::snprintf(object_id, sizeof object_id, "%s", id ? id : "");
}

ScriptContext* objscr_context(DrawingRecord* d) {
    // The downcast is unchecked: script_session must hold a ScriptContext or null, nothing else.
    return d ? static_cast<ScriptContext*>(static_cast<uObject*>(d->script_session)) : nullptr;
}

ScriptTarget objscr_script_of_object(ScriptContext* sc) {
    // Refuses a context that its drawing no longer points to. Object and script are looked up
    // afresh on each call, so callers need not keep pointers that an undo or a delete could
    // invalidate.
    if (!sc || !sc->drawing || objscr_context(sc->drawing) != sc)
        uException::raise(UEX_INVARG, "%s", msg_lookup("TS_BADXTRADATA"));
    ScriptTarget t = {};
    t.editor = sc->editor;
    t.object = gobj_find_by_id(sc->drawing->objects, sc->object_id, 1);
    t.animation = dlg_find_animation(t.object, GT_TSO);
    t.script = scr_get_script_object(t.animation);
    return t;
}

// ---- Sessions -------------------------------------------------------------------------------

int objscr_close_session(ScriptObject* so, DrawingRecord* d) {
    // A null script counts as not closed and gives 0. When the editor refuses to close, link and
    // context stay, so the session remains usable.
    int r = so ? sed_close_session(static_cast<SedHandle>(so->editor_link)) : 0;
    if (r)
        objscr_forget_session(so, d);
    return r;
}

void objscr_forget_session(ScriptObject* so, DrawingRecord* d) {
    // Does not close the script editor, so a caller that wants to reuse the window must save the
    // handle first. Any ScriptContext pointer taken from the drawing is dangling after this.
    if (so)
        so->editor_link = 0;
    if (d) {
        delete objscr_context(d);
        d->script_session = nullptr;
    }
}

// ---- The Script command ------------------------------------------------------------------

int objscr_check_names(DrawingRecord* d, ObjRecord* obj) {
    if (!d || !obj)
        return -1;
    // The object's identifier is checked only when the drawing's name passed, so one fault is
    // reported at a time.
    const char* key = ed_check_file_name(d->name ? d->name : "", 0);
    if (!key && obj->id[0] != '#')
        key = dlg_check_object_name(obj->id);
    if (!key)
        return 1;
    char text[512];
    std::snprintf(text, sizeof text, "%s\n\n%s", msg_lookup(key), msg_lookup("BONNSCV"));
    host_message_box_styled(text, msg_lookup("ERROR"), MBK_WARN_OK);
    return 0;
}

int objscr_cmd_script(EditorContext* ctx, int event) {
    DrawingRecord* d = ctx ? ctx->current : nullptr;
    ObjRecord* obj = first_selected(ctx);
    // Only the low 16 bits carry the event: 0x10033 masks to 0x33, which is 51, and is accepted.
    if ((event & 0xFFFF) != EV_EXECUTE || !d || !obj)
        return 0;
    objscr_set_ct_editor(ctx);
    if (objscr_check_names(d, obj) != 1)
        return 0;
    // The session finds its object again by identifier alone, so a second object with the same one
    // could be taken for it.
    if (count_ids(d->objects, obj->id) > 1) {
        host_message_box_styled(msg_lookup("OBJMHUN"), msg_lookup("OBJNAME"), MBK_WARN_OK);
        return 0;
    }
    uException::reset();
    try {
        SedHandle reuse = 0;
        if (ScriptContext* sc = objscr_context(d)) {
            ScriptTarget open = objscr_script_of_object(sc);
            SedHandle h = static_cast<SedHandle>(open.script->editor_link);
            // A session whose script editor has ended is ended now (the
            // user is told): a new script editor starts below.
            if (sed_check_alive(h) != 1) {
                // The context is fetched again because the check may already have ended the
                // session; sc is compared as an address only and not dereferenced.
                if (objscr_context(d) == sc)
                    objscr_forget_session(open.script, d);
            }
        }
        // Asked anew, since the block above may have cleared the session.
        if (ScriptContext* sc = objscr_context(d)) {
            ScriptTarget open = objscr_script_of_object(sc);
            SedHandle h = static_cast<SedHandle>(open.script->editor_link);
            if (open.object == obj) {
                sed_raise(h);
                return 0;
            }
            int modified = 0;
            // Unsaved text of another object blocks the switch; the user has to settle it in the
            // script editor first.
            if (sed_is_modified(h, &modified)) {
                sed_raise(h);
                sed_message_box(h, msg_lookup("TS_RESLVTITLE"), msg_lookup("TS_RESLVOLDOBJ"));
                return 0;
            }
            // The window is kept for the new script: the handle is saved before the forget sets
            // editor_link to 0, and the old context is deleted before a new one takes its place in
            // the drawing.
            reuse = h;
            objscr_forget_session(open.script, d);
        }
        if (drw_set_current(d->domain, d->name) != 0)
            uRaiseKey(UEX_NOMEM, "gro_nomem", nullptr);
        // Must be read before script_animation, which would attach an animation and hide the
        // difference. The failure path below needs it to remove only what this call added.
        bool had_script = dlg_find_animation(obj, GT_TSO) != nullptr;
        ObjRecord* anim = script_animation(d, obj);
        if (!anim)
            return 0;
        ScriptObject* so = scr_get_script_object(anim);
        GuiEventInfo* gui = scr_list_gui_events(obj);
        TagEventInfo* tags = so->list_tag_events();
        auto* sc = new ScriptContext(ctx, d, obj->id);
        // From here the drawing owns the context, and both failure paths below delete it through
        // the session functions.
        d->script_session = sc;
        uString stem, ident;
        drawing_stem(d, stem);
        script_ident(obj, ident);
        // A reuse of 0 asks for a new session; otherwise the existing window is loaded with this
        // object's script.
        SedHandle h = sed_anim_open(reuse, stem.c_str(), obj->name, ident.c_str(),
                                    so->source.text.c_str(), gui, tags);
        so->editor_link = static_cast<intptr_t>(h);
        scr_free_gui_events(gui);
        scr_free_tag_events(tags);
        if (!h) {
            // Has to come before the animation is destroyed, because it writes to the ScriptObject
            // that the animation holds.
            objscr_forget_session(so, d);
            if (!had_script) {
                // Nothing is attached for a script that could not be edited.
                dlg_unlink_attached(obj, anim);
                // Takes back the increment made in script_animation.
                obj->attached_count--;
                gobj_destroy(d, anim);
            }
            char text[1024];
            fmt_snprintf(text, sizeof text, msg_lookup("TS_SEDNOSTART"), sed_last_error());
            host_message_box_styled(text, msg_lookup("ERROR"), MBK_WARN_OK);
            return 0;
        }
        if (!install_callbacks(h, sc)) {
            objscr_close_session(so, d);
            return 0;
        }
        // Set only once the session is open with all callbacks installed, so a failed start does
        // not mark the object.
        obj->flags |= OBJ_SCRIPT_OPEN;
        ed_notify(ctx, ED_N_ANIMATION); // the Script item's mark
        if (reuse)
            sed_raise(h);
    } catch (...) {
        uException::check();
    }
    return 0;
}

// ---- Guards -----------------------------------------------------------------------------------

int objscr_check_command(EditorContext* ctx, int id) {
    DrawingRecord* d = ctx ? ctx->current : nullptr;
    ScriptContext* sc = objscr_context(d);
    if (!sc)
        return 1;
    const char* key = nullptr;
    switch (id) {
    case CMD_CLOSE:
        key = "TS_CANTCLOSE";
        break;
    case CMD_DELETE:
        key = "TS_CANTDEL";
        break;
    case CMD_COPY:
        key = "TS_CANTCOPY";
        break;
    case CMD_CUT:
        key = "TS_CANTCUT";
        break;
    default:
        return 1;
    }
    uException::reset();
    try {
        ScriptTarget t = objscr_script_of_object(sc);
        // Close affects the whole drawing and skips this test; the other commands matter only if
        // they touch the scripted object, directly or through a selected composite.
        if (id != CMD_CLOSE && !target_selected(ctx, t.object))
            return 1;
        SedHandle h = static_cast<SedHandle>(t.script->editor_link);
        int modified = 0;
        if (sed_is_modified(h, &modified)) {
            refuse_in_editor(h, key);
            return 0;
        }
        // Copying leaves the original in place, so its session may stay open.
        if (id == CMD_COPY)
            return 1;
        // The session must be gone before the object or drawing is; if it will not close, the
        // command is refused.
        return objscr_close_session(t.script, d) ? 1 : 0;
    } catch (...) {
        uException::check();
        show_exception();
        return 0;
    }
}

int objscr_undo_script(EditorContext* ctx, ObjRecord* obj) {
    DrawingRecord* d = ctx ? ctx->current : nullptr;
    ScriptContext* sc = objscr_context(d);
    // An undo run by objscr_undo_store passes without a question, so that the typed text stays in
    // the editor.
    if (!sc || !is_open_on(d, obj) || objscr_undoing_store())
        return 1;
    if (host_message_box_styled(msg_lookup("TS_UNDOM"), msg_lookup("TS_UNDOT"), MBK_OK_CANCEL) !=
        MBR_OK)
        return 0;
    uException::reset();
    SedHandle h = 0;
    try {
        ScriptTarget open = objscr_script_of_object(sc);
        h = static_cast<SedHandle>(open.script->editor_link);
        ObjRecord* anim = dlg_find_animation(obj, GT_TSO);
        if (!anim) {
            // The restored object has no script: nothing to show any more.
            objscr_close_session(open.script, d);
            return 1;
        }
        ScriptObject* so = scr_get_script_object(anim);
        char *drawing = nullptr, *object = nullptr, *ident = nullptr;
        // The names come from the session itself, so reloading keeps the titles it currently
        // shows. The three strings belong to this function and are freed below.
        sed_anim_get_names(h, &drawing, &object, &ident);
        GuiEventInfo* gui = scr_list_gui_events(obj);
        TagEventInfo* tags = so->list_tag_events();
        sed_anim_open(h, drawing ? drawing : "", object ? object : "", ident ? ident : "",
                      so->source.text.c_str(), gui, tags);
        // The restored ScriptObject need not be the one that held the handle before, so the link
        // is written again.
        so->editor_link = static_cast<intptr_t>(h);
        sed_raise(h);
        scr_free_gui_events(gui);
        scr_free_tag_events(tags);
        free(drawing);
        free(object);
        free(ident);
    } catch (...) {
        uException::check();
        // The undo must go on: the session has nothing valid to show.
        if (h && sed_close_session(h))
            objscr_forget_session(nullptr, d);
    }
    return 1;
}

void objscr_rename_open_script(EditorContext* ctx, ObjRecord* obj, const char* name) {
    DrawingRecord* d = ctx ? ctx->current : nullptr;
    if (!is_open_on(d, obj))
        return;
    uException::reset();
    try {
        ScriptTarget t = objscr_script_of_object(objscr_context(d));
        uString title = name ? name : "";
        scr_make_identifier(title);
        // Changes the shown title only; the object and the context's identifier are not touched
        // here.
        sed_anim_set_title(static_cast<SedHandle>(t.script->editor_link), nullptr, title.c_str());
    } catch (...) {
        uException::check();
        show_exception();
    }
}

void objscr_update_events(EditorContext* ctx, ObjRecord* obj) {
    DrawingRecord* d = ctx ? ctx->current : nullptr;
    if (!is_open_on(d, obj))
        return;
    uException::reset();
    try {
        ScriptTarget t = objscr_script_of_object(objscr_context(d));
        // Only the GUI events are sent; tag events are left alone. The list is made for this call
        // and freed after it.
        GuiEventInfo* gui = scr_list_gui_events(obj);
        sed_anim_update_events(static_cast<SedHandle>(t.script->editor_link), gui);
        scr_free_gui_events(gui);
    } catch (...) {
        uException::check();
        show_exception();
    }
}

// ---- The drawing's session ----------------------------------------------------------------

void objscr_close_open_script(EditorContext*, DrawingRecord* d) {
    ScriptContext* sc = objscr_context(d);
    if (!sc)
        return;
    uException::reset();
    try {
        // The result is dropped: if the editor does not close, the session simply stays recorded.
        objscr_close_session(objscr_script_of_object(sc).script, d);
    } catch (...) {
        uException::check();
        show_exception();
    }
}

void objscr_raise_editor(DrawingRecord* d) {
    ScriptContext* sc = objscr_context(d);
    if (!sc)
        return;
    uException::reset();
    try {
        // A failure here is swallowed without a message, unlike in objscr_close_open_script.
        sed_raise(static_cast<SedHandle>(objscr_script_of_object(sc).script->editor_link));
    } catch (...) {
        uException::check();
    }
}
