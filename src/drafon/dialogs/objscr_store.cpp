// objscr_store: the object-script session's callbacks and storing a script
// back into its object (text, tag events with their trigger ids, tag
// cross-references and template references).
#include "src/drafon/dialogs/objscr.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "anim/anim.h"
#include "anim/animtag.h"
#include "anim/tgrep.h"
#include "base/fmt.h"
#include "base/host.h"
#include "base/msg.h"
#include "base/uexception.h"
#include "base/ulist.h"
#include "base/ustring.h"
#include "graphics/drw.h"
#include "graphics/gobj.h"
#include "graphics/gobj_class.h"
#include "script/scr_engine.h"
#include "script/scr_events.h"
#include "script/scr_object.h"
#include "script/scr_query.h"
#include "script/scr_scan.h"
#include "script/scr_xref.h"
#include "src/drafon/dialogs/dlg_anim.h"
#include "src/drafon/dialogs/sed_client.h"
#include "src/drafon/core/ed_context.h"
#include "src/drafon/core/ed_doc.h"
#include "src/drafon/core/ed_notify.h"
#include "src/drafon/shell/ed_sel.h"
#include "src/drafon/shell/ed_undo.h"

namespace {

enum {
    EV_EXECUTE = 51,
    FIELD_SOURCE = 2298, // the script CT's field of the script text
    FIELD_TRIGGER_FIRST = 2301,
    FIELD_TRIGGER_LAST = 2350,
    TEXT_TRIGGER_SIZE = 200, // TS_BADTRIG's text, terminator counted
};

// The script CT of the animation task, or null.
TableDesc* script_ct() {
    // Null before the animation task exists, so callers must test the result.
    return anim_task ? anim_find_ct(anim_task, "scrivane") : nullptr;
}

// Attribute id of a TVR as text ("" when none).
std::string attr_text(ObjRecord* tvr, int id) {
    // Zero-filled, so an object that does not answer the request yields an empty string.
    char buf[256] = {};
    GobjAttrReq q = {static_cast<int16_t>(id), 0, buf};
    gobj_send(nullptr, tvr, GOM_GET_ATTR, &q);
    return buf;
}

// The field id a TVR belongs to (attribute 1990), 0 when it is none.
int tvr_field(ObjRecord* tvr) {
    // Text without a leading number, the empty one included, becomes 0, which lies outside the
    // trigger range and differs from FIELD_SOURCE.
    return std::atoi(attr_text(tvr, 1990).c_str());
}

bool is_tvr(ObjRecord* o) {
    return o && o->cls && o->cls->type == GT_TVR;
}

// Both ends belong to the range, which gives 50 trigger fields: 2301 and 2350 pass, while the
// source field 2298 does not.
bool trigger_field(int id) {
    return id >= FIELD_TRIGGER_FIRST && id <= FIELD_TRIGGER_LAST;
}

// The object alone selected, the menus following.
void select_only(EditorContext* ctx, ObjRecord* obj) {
    ed_sel_alloc(ctx, 1);
    ed_sel_add(ctx, obj);
    ed_sel_bounds(ctx);
    // Sent last, so that the menus follow a finished selection.
    ed_notify(ctx, ED_N_SELECTION);
}

// out must hold TEXT_TRIGGER_SIZE bytes; a longer message is cut to fit.
void bad_trigger_text(char* out, const char* tag, const char* event) {
    std::snprintf(out, TEXT_TRIGGER_SIZE, msg_lookup("TS_BADTRIG"), tag ? tag : "",
                  event ? event : "");
}

// Adds tag to the event's group (made when missing) with id and checks it;
// 0 after the INVTRIGLIST message for an invalid tag.
int add_checked(SedHandle h, TriggerGroupList& list, ObjRecord* anim, const TagEventInfo* ev,
                const char* tag, int id) {
    TriggerGroup* g = list.find_group(ev->sub_name);
    if (!g) {
        g = new TriggerGroup(ev->sub_name);
        list.append(g);
    }
    // The trigger is added before its tag is checked, so a refusal leaves the bad tag in the list.
    // The caller has to give up the whole store, as objscr_store_triggers does by undoing it.
    g->add_trigger(tag, static_cast<int16_t>(id), 1);
    if (animtag_check_script_tag(tag, anim, id))
        return 1;
    char text[TEXT_TRIGGER_SIZE];
    bad_trigger_text(text, tag, ev->sub_name);
    sed_message_box(h, msg_lookup("INVTRIGLIST"), text);
    return 0;
}

// Collects each distinct template reference's name into the list.
void collect_ref(void* user, const uString& ref, int) {
    auto* names = static_cast<uNameList*>(user);
    // Duplicates must stay out: objscr_sync_template_refs strikes a name once for an existing
    // reference and adds whatever is left, so a tag used twice in the text would otherwise get a
    // second reference.
    if (!names->contains_string(ref.c_str()))
        names->append(new uString(ref.c_str()));
}

EditorContext* ct_editor = nullptr; // the editor context the Script command left
int undoing_store = 0;              // 1 while a refused store is undone

} // namespace

void objscr_undo_store(EditorContext* ctx) {
    // Raised for the length of the undo, so code that runs from within it can tell it from a
    // user's undo through objscr_undoing_store.
    undoing_store = 1;
    ed_undo(ctx, EV_EXECUTE);
    undoing_store = 0;
}

int objscr_undoing_store(void) {
    return undoing_store;
}

void objscr_set_ct_editor(EditorContext* ctx) {
    ct_editor = ctx;
}

EditorContext* objscr_ct_editor(void) {
    return ct_editor;
}

// Finds the trigger that tag had under event before the store, so that it can keep its id. The
// attached tag variables are asked first, since they hold the current tag: if the old list has "A"
// under id 2304 but variable 2304 now says "B", a script naming "B" still finds trigger 2304.
// Without such a variable the old list is searched by tag name.
RtdbTagVar* objscr_find_old_trigger(ObjRecord* anim, const TriggerGroupList* old, const char* event,
                                    const char* tag) {
    if (!anim || !old || !event || !tag)
        return nullptr;
    TriggerGroup* g = old->find_group(event);
    // An event that had no group before has no old triggers, so its tags count as new.
    if (!g)
        return nullptr;
    for (ObjRecord* o = anim->first_attached; o; o = o->next) {
        if (!is_tvr(o) || !trigger_field(tvr_field(o)) || attr_text(o, 1993) != tag)
            continue;
        // The same tag may serve several events under different ids. A variable whose id is not in
        // this event's group is passed over and the search goes on.
        if (RtdbTagVar* t = g->find_by_id(static_cast<int16_t>(tvr_field(o))))
            return t;
    }
    return old->find_trigger(event, tag);
}

// Rebuilds the script's trigger list in two passes: tags known from before return with their old
// ids, then new tags get free ones. In a single pass, a new tag listed first could take the id of
// an old one further down. Returns -1 at the first refusal, with the list half built and the
// attached variables untouched.
int objscr_build_tag_events(SedHandle h, ObjRecord* anim, const TagEventInfo* tags) {
    ScriptObject* so = scr_get_script_object(anim);
    // A real copy, because live is the same list and is cleared next, while both passes still look
    // up the old triggers.
    TriggerGroupList old(so->tag_events);
    TriggerGroupList& live = so->tag_events;
    live.clear();
    for (const TagEventInfo* ev = tags; ev; ev = ev->next)
        for (char** t = ev->triggers; t && *t; t++) {
            RtdbTagVar* was = objscr_find_old_trigger(anim, &old, ev->sub_name, *t);
            if (was && !add_checked(h, live, anim, ev, *t, was->trigger_id()))
                return -1;
        }
    for (const TagEventInfo* ev = tags; ev; ev = ev->next)
        for (char** t = ev->triggers; t && *t; t++) {
            if (objscr_find_old_trigger(anim, &old, ev->sub_name, *t))
                continue;
            // Asked again for each tag, since the tag added before it has used up an id. 0xFFFF
            // means that none is left.
            int id = live.next_free_trigger_id();
            if (id == 0xFFFF) {
                sed_message_box(h, msg_lookup("INVTRIGLIST"), msg_lookup("TS_TOOMANYTRIG"));
                return -1;
            }
            if (!add_checked(h, live, anim, ev, *t, id))
                return -1;
        }
    EditorContext* ectx = objscr_ct_editor();
    for (ObjRecord* o = anim->first_attached; o;) {
        // Read before the possible delete, after which o is gone.
        ObjRecord* next = o->next;
        int f = is_tvr(o) ? tvr_field(o) : 0;
        // Drops variables whose trigger is no longer in the script. Attached objects that are no
        // tag variables count as field 0 and are kept, as are the template references under field
        // 2298.
        if (trigger_field(f) && !live.find_trigger_by_id(static_cast<int16_t>(f)))
            tgrep_delete_tvr(ectx, o);
        o = next;
    }
    return 0;
}

// Brings the attached template references in line with the tags named in text. Returns -1 without
// the script CT or its source field, and when a reference cannot be added; references added up to
// then stay for the caller to undo.
int objscr_sync_template_refs(EditorContext* ctx, ObjRecord* anim, ScriptObject*,
                              const char* text) {
    TableDesc* ct = script_ct();
    FieldDesc* field = ct ? anim_find_field(ct, FIELD_SOURCE) : nullptr;
    if (!field)
        return -1;
    uNameList names;
    scr_scan_tag_refs(uString(text ? text : ""), collect_ref, &names);
    for (ObjRecord* o = anim->first_attached; o;) {
        ObjRecord* next = o->next;
        // remove_string does two jobs: its result tells whether the text still uses the tag, and
        // what it leaves in names is what has to be added. With references A and B and a text
        // using B and C, A is deleted, B is struck from the list and C remains.
        if (is_tvr(o) && tvr_field(o) == FIELD_SOURCE &&
            !names.remove_string(attr_text(o, 1993).c_str()))
            tgrep_delete_tvr(ctx, o);
        o = next;
    }
    int result = 0;
    ct->current_object = anim;
    uIterator it;
    // host_template_add_ref works on the CT's current object, so the loop ends as soon as that is
    // no longer anim.
    for (uString* n = names.first(it); n && ct->current_object == anim; n = names.next(it)) {
        char out[ANIMTAG_RESOLVED_SIZE] = {};
        if (!host_template_add_ref(ct, field, n->c_str(), out)) {
            result = -1;
            break;
        }
    }
    ct->current_object = nullptr;
    return result;
}

void objscr_delete_script_animation(EditorContext* ctx, DrawingRecord* d, ObjRecord* obj,
                                    ObjRecord* anim) {
    // Cross-references and template references are removed while the animation still exists. It is
    // then unlinked before it is destroyed, so the object's list does not point to a dead entry,
    // and the count is lowered to match the list.
    scr_remove_tag_xrefs(anim, 0);
    dlg_remove_template_refs(ctx, anim);
    tgrep_purge_template_vars(ctx, obj);
    dlg_unlink_attached(obj, anim);
    obj->attached_count--;
    gobj_destroy(d, anim);
}

void objscr_remove_script(EditorContext* ctx, DrawingRecord* d, ObjRecord* obj, ObjRecord* anim,
                          ScriptObject* so) {
    // The session is forgotten first, while the script and its animation still exist; the
    // notification comes last, when the object no longer has them.
    objscr_forget_session(so, d);
    ed_doc_set_modified(ctx, d);
    objscr_delete_script_animation(ctx, d, obj, anim);
    ed_notify(ctx, ED_N_ANIMATION); // the Script item's mark
}

// ---- Callbacks -----------------------------------------------------------------------

int objscr_on_validate(SedHandle h, void* data, char** error_text) {
    *error_text = nullptr;
    char** names = nullptr;
    TagEventInfo* tags = nullptr;
    uException::reset();
    try {
        ScriptTarget t = objscr_script_of_object(static_cast<ScriptContext*>(data));
        char* text = sed_anim_get_text(h, &names, &tags);
        if (!text) {
            // Nothing was read: no verdict on a text nobody has seen.
            *error_text = strdup(sed_last_error());
            return -1;
        }
        uString err;
        int result = scr_compile_text(t.animation, t.script, text ? text : "", err);
        free(text);
        if (result != 0 && err.length() > 0)
            *error_text = strdup(err.c_str());
        // Runs even when the compile failed. The first event with an invalid tag ends the loop,
        // and its message replaces the compiler's.
        for (TagEventInfo* ev = tags; ev; ev = ev->next) {
            int n = 0;
            while (ev->triggers && ev->triggers[n])
                n++;
            // Stays -1 unless the check names an offending tag, which separates a bad tag from a
            // check that could not run.
            int index = -1;
            if (animtag_check_script_tags(ev->triggers, n, &index))
                continue;
            if (index < 0) { // no script CT: that check showed its message
                result = -1;
                break;
            }
            free(*error_text);
            *error_text = static_cast<char*>(malloc(TEXT_TRIGGER_SIZE));
            bad_trigger_text(*error_text, ev->triggers[index], ev->sub_name);
            result = -1;
            break;
        }
        sed_free_strings(names);
        scr_free_tag_events(tags);
        return result;
    } catch (...) {
        uException::check();
        sed_free_strings(names);
        scr_free_tag_events(tags);
        free(*error_text);
        *error_text = strdup(uException::text());
        return -1;
    }
}

// Returns 1 when the script was stored and 0 when it was refused or failed. It owns text, names
// and tags and frees them at the end, so callers must not touch them afterwards.
int objscr_store_triggers(SedHandle h, void* data, char* text, char** names, TagEventInfo* tags) {
    auto* sc = static_cast<ScriptContext*>(data);
    bool recorded = false;
    int saved = 0;
    uException::reset();
    try {
        ScriptTarget t = objscr_script_of_object(sc);
        DrawingRecord* d = sc->drawing;
        select_only(t.editor, t.object);
        // Remembered because an undo without a record of this store would take back some earlier
        // step instead.
        recorded = ed_undo_record(t.editor, d, UNDO_SCRIPT_ANIMATION) != 0;
        // Looked up again so that the code below works with the pointers that hold after the
        // record was made; objscr_on_delete does the same.
        t = objscr_script_of_object(sc);
        // Must come before set_script, while the animation still has the tags these
        // cross-references were made from. They are added again only after a successful compile
        // step.
        scr_remove_tag_xrefs(t.animation, 0);
        const TriggerGroupList kept(t.script->tag_events); // set_script copies from it
        t.script->set_script(d, t.object, text ? text : "", names, &kept);
        int result = objscr_build_tag_events(h, t.animation, tags);
        // The template references are touched only if the trigger list was accepted.
        if (result == 0 && objscr_sync_template_refs(t.editor, t.animation, t.script, text) != 0)
            result = -1;
        sed_raise(h);
        if (result == -1) {
            if (recorded)
                objscr_undo_store(t.editor);
        } else {
            t.script->compile(t.object, 0);
            scr_add_tag_xrefs(t.animation, 0);
            saved = 1;
        }
    } catch (...) {
        uException::check();
        // Copied before the undo, which may itself change the current exception.
        std::string what = uException::text();
        // The object may be half stored: the undo record restores it.
        if (recorded && sc && sc->editor)
            objscr_undo_store(sc->editor);
        scr_message_box(what.c_str(), msg_lookup("TS_INTERROR"));
    }
    free(text);
    sed_free_strings(names);
    scr_free_tag_events(tags);
    return saved;
}

void objscr_on_delete(SedHandle, void* data) {
    uException::reset();
    try {
        auto* sc = static_cast<ScriptContext*>(data);
        ScriptTarget t = objscr_script_of_object(sc);
        select_only(t.editor, t.object);
        // Recorded before anything is removed, so the deletion can be undone.
        ed_undo_record(t.editor, sc->drawing, UNDO_SCRIPT_ANIMATION);
        t = objscr_script_of_object(sc);
        objscr_remove_script(t.editor, sc->drawing, t.object, t.animation, t.script);
    } catch (...) {
        uException::check();
        scr_message_box(msg_lookup("TS_ERRDELEDIT"), msg_lookup("TS_INTERROR"));
    }
}

// A script left blank is removed from its object along with the session; otherwise just the
// session is forgotten. objscr_remove_script forgets the session itself, so the branches exclude
// each other. Returns 0 even after an exception.
int objscr_on_close(SedHandle, void* data) {
    uException::reset();
    try {
        auto* sc = static_cast<ScriptContext*>(data);
        DrawingRecord* d = sc->drawing;
        ScriptTarget t = objscr_script_of_object(sc);
        if (t.script->source_is_blank())
            objscr_remove_script(t.editor, d, t.object, t.animation, t.script);
        else
            objscr_forget_session(t.script, d);
    } catch (...) {
        uException::check();
        scr_message_box(msg_lookup("TS_ERRCLOSEEDIT"), msg_lookup("TS_INTERROR"));
    }
    return 0;
}

char** objscr_on_properties(SedHandle, void* data, const char* selection) {
    uException::reset();
    try {
        ScriptTarget t = objscr_script_of_object(static_cast<ScriptContext*>(data));
        return t.script->list_object_properties(selection);
    } catch (...) {
        uException::check();
        return nullptr;
    }
}

// ---- The save prompt's take-over -----------------------------------------------------------

int objscr_is_script_modified(DrawingRecord* d) {
    // A drawing without a context has no open script session, hence nothing modified. An exception
    // is shown and also counts as unmodified.
    ScriptContext* sc = objscr_context(d);
    if (!sc)
        return 0;
    uException::reset();
    try {
        ScriptTarget t = objscr_script_of_object(sc);
        int modified = 0;
        return sed_is_modified(static_cast<SedHandle>(t.script->editor_link), &modified) ? 1 : 0;
    } catch (...) {
        uException::check();
        scr_message_box(uException::text(), msg_lookup("TS_INTERROR"));
        return 0;
    }
}

// Returns 0 when nothing was modified or the script was stored, and -1 when its text could not be
// read or the store failed.
int objscr_save_open_script(DrawingRecord* d) {
    if (!objscr_is_script_modified(d))
        return 0;
    ScriptContext* sc = objscr_context(d);
    uException::reset();
    try {
        ScriptTarget t = objscr_script_of_object(sc);
        SedHandle h = static_cast<SedHandle>(t.script->editor_link);
        char** names = nullptr;
        TagEventInfo* tags = nullptr;
        char* text = sed_anim_get_text(h, &names, &tags);
        if (!text) {
            // Nothing was read: the stored script stays as it is.
            sed_free_strings(names);
            scr_free_tag_events(tags);
            char msg[1024];
            fmt_snprintf(msg, sizeof msg, msg_lookup("TS_SEDNOTEXT"), sed_last_error());
            host_message_box_styled(msg, msg_lookup("ERROR"), MBK_WARN_OK);
            return -1;
        }
        // Copied because objscr_store_triggers frees text, and the test for a blank script comes
        // after it.
        uString kept(text);
        if (!objscr_store_triggers(h, sc, text, names, tags))
            return -1;
        kept.trim();
        // Text of spaces or line ends alone trims to length 0, and such a script is removed as in
        // objscr_on_close. The context is compared because the store may have ended or replaced
        // the session.
        if (kept.length() == 0 && objscr_context(d) == sc) {
            // The store made an undo record, so the earlier pointers are not relied on. The
            // session is then closed before the script it edits is removed.
            t = objscr_script_of_object(sc);
            sed_close_session(h);
            objscr_remove_script(t.editor, d, t.object, t.animation, t.script);
        }
        return 0;
    } catch (...) {
        uException::check();
        scr_message_box(uException::text(), msg_lookup("TS_INTERROR"));
        return -1;
    }
}
