// scr_rtevents: the run-time side of scripted objects: activation, unload,
// posting events to the script scheduler, and the tag events' trigger watch
// and notifications (see scr_object.h and scr_tagevents.h).  Without a
// scheduler (the programs of this system) events are freed.
#include <cstring>

#include "base/host.h"
#include "base/uexception.h"
#include "graphics/gobj.h"
#include "graphics/tagref.h"
#include "script/scr_event.h"
#include "script/scr_object.h"
#include "script/scr_sched.h"
#include "script/scr_tagevents.h"

namespace {

// The GUI_ numbers identify the events for has_sub and GuiEvent; the NOTE_ values are byte offsets
// into the notification record.
enum {
    GUI_DRAWLOAD = 3,
    GUI_DRAWUNLOAD = 4,
    GUI_STARTUP = 12,
    NOTE_GROUP_AT = 8, // notification record: i32 group index
    NOTE_TAG_AT = 16,  // notification record: the TagId
};

uint32_t le32(const void* record, int at) {
    // Put together byte by byte, so neither the alignment of the record nor the byte order of the
    // machine matters. The bytes 02 01 00 00 give 0x0102, which is 258.
    const uint8_t* b = static_cast<const uint8_t*>(record) + at;
    return static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
           (static_cast<uint32_t>(b[2]) << 16) | (static_cast<uint32_t>(b[3]) << 24);
}

} // namespace

// ---- ScriptObject -----------------------------------------------------------------------------

void ScriptObject::post_event(ScriptEvent* event) {
    // Takes over the event in every case: it is deleted here or handed to the scheduler, and the
    // caller must not touch it afterwards.
    ScriptScheduler* s = scr_scheduler();
    if (event == nullptr || unloaded != 0 || s == nullptr) {
        delete event;
        return;
    }
    // The first event starts the script, so the startup and load events are posted ahead of it.
    if (started == 0) {
        try {
            activate();
        } catch (...) {
            uException::check();
            delete event;
            throw;
        }
        // activate may have given the script up, in which case this event is dropped as well.
        if (unloaded != 0) {
            delete event;
            return;
        }
    }
    s->post_event(this, event);
}

void ScriptObject::activate() {
    if (started != 0) {
        return;
    }
    // Set before anything is posted: activate calls post_event, which would otherwise call
    // activate again without end.
    started = 1;
    try {
        if (has_startup_sub() != 0) {
            tags.first(tag_cursor);
            post_event(uNew<GuiEvent>(this, GUI_STARTUP));
        }
    } catch (...) {
        uException::check();
        // A failed startup is not passed on. The script counts as unloaded from here, so later
        // events are dropped and the load event below is not posted.
        unloaded = 1;
    }
    if (unloaded == 0 && gui_subs.has_sub(GUI_DRAWLOAD) != 0) {
        post_event(uNew<GuiEvent>(this, GUI_DRAWLOAD));
    }
}

void ScriptObject::unload() {
    ScriptScheduler* s = scr_scheduler();
    if (s == nullptr) {
        return;
    }
    if (object_ != nullptr) {
        saved_name_ = object_name();
    }
    // From now on ScriptObject::post_event drops everything, so the unload event below goes
    // straight to the scheduler.
    unloaded = 1;
    if (gui_subs.has_sub(GUI_DRAWUNLOAD) == 0) {
        return;
    }
    ScriptEvent* e = uNew<GuiEvent>(this, GUI_DRAWUNLOAD);
    // While the startup event still waits, the unload event is queued too, so that it does not run
    // before the startup.
    if (s->has_waiting_startup(this) != 0) {
        s->post_event(this, e);
    } else {
        s->run_event_now(this, e);
    }
}

void ScriptObject::watch_triggers(void* context) {
    tag_events.watch_all(context, object_);
}

// ---- Tag events -----------------------------------------------------------------------------------

void TriggerGroup::watch_tags(void* context, ObjRecord* obj, int16_t index) const {
    uIterator it;
    for (RtdbTagVar* v = triggers.first(it); v != nullptr; v = triggers.next(it)) {
        // The host is given the address of a local copy, not of the trigger's own reference.
        TagRef copy = v->reference();
        host_tag_subscribe_trigger(context, obj, &copy, index, 1);
    }
}

void TriggerGroup::on_tag_change(void*, ObjRecord* obj, TagId tag) const {
    ScriptObject* s = scr_get_script_object(obj);
    RtdbTagVar* changed = triggers.find_by_tag_id(tag);
    // The trigger may be unknown here; the event is then posted without a tag.
    TagEvent* e = uNew<TagEvent>(s, sub_name.c_str());
    try {
        if (changed != nullptr) {
            RtdbTagVar local;
            local.assign(*changed);
            e->tags().prepend(static_cast<RtdbTagVar*>(local.clone()));
        }
    } catch (...) {
        uException::check();
        delete e;
        throw;
    }
    // Stands outside the try because post_event owns the event from here and deletes it itself
    // when activation raises; a second delete must not follow.
    s->post_event(e);
}

void TriggerGroupList::watch_all(void* context, ObjRecord* obj) const {
    uIterator it;
    int16_t index = 0;
    for (TriggerGroup* g = first(it); g != nullptr; g = next(it)) {
        // The index is the group's position in the list. on_tag_change finds the group by that
        // number, so the order must not change while tags are being watched.
        g->watch_tags(context, obj, index);
        index++;
    }
}

void TriggerGroupList::on_tag_change(void* context, ObjRecord* obj, const void* notification) const {
    if (notification == nullptr) {
        return;
    }
    int32_t index = static_cast<int32_t>(le32(notification, NOTE_GROUP_AT));
    // The index comes from outside the list, so it is checked before at() uses it.
    if (index < 0 || index >= count()) {
        return;
    }
    TriggerGroup* g = static_cast<TriggerGroup*>(at(index));
    g->on_tag_change(context, obj, static_cast<TagId>(le32(notification, NOTE_TAG_AT)));
}
