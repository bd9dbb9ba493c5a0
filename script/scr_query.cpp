// scr_query: attribute access, tag-reference walk, trial compiles and
// source substitution of scripts (see scr_query.h and scr_object.h).
#include "script/scr_query.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include "base/uexception.h"
#include "graphics/gobj.h"
#include "graphics/gobj_class.h"
#include "graphics/tagref.h"
#include "script/scr_guisubs.h"
#include "script/scr_object.h"

namespace {

enum {
    ATTR_ANSWERED = 2298,      // answered with 1, nothing read or written
    ATTR_TAG_VARIABLE = 2299,  // the tag variable at the row, counted from 1
    ATTR_TRIGGER_FIRST = 2301, // trigger ids 2301..2350
    ATTR_TRIGGER_LAST = 2350,
    ATTR_FIELD_ID = 1990,      // a template reference's field id
    ATTR_FIELD_TEXT = 1993,    // a template reference's field text
    FIELD_ID_CHARS = 7,        // characters of a field id asked
    FIELD_TEXT_SIZE = 512,     // buffer of a field text asked
    PATH_LEVELS = 40,          // levels of an object path
};

// The phase of the walk of message 97 (one walk at a time in the process).
enum WalkPhase { PHASE_TRIGGERS, PHASE_TAG_VARIABLES };
WalkPhase walk_phase = PHASE_TRIGGERS;

int is_trigger_id(int id) {
    return id >= ATTR_TRIGGER_FIRST && id <= ATTR_TRIGGER_LAST ? 1 : 0;
}

void copy_name(const TagRef& ref, void* out) {
    tagref_get_text(&ref, static_cast<char*>(out));
}

} // namespace

// ---- attributes --------------------------------------------------------------------------

int ScriptObject::get_attribute(GobjAttrReq* req) {
    if (req == nullptr) {
        return 0;
    }
    if (is_trigger_id(req->id)) {
        RtdbTagVar* t = tag_events.find_trigger_by_id(req->id);
        if (t == nullptr || req->value == nullptr) {
            return 0;
        }
        copy_name(t->reference(), req->value);
        return 1;
    }
    if (req->id == ATTR_TAG_VARIABLE) {
        if (req->row <= 0 || req->value == nullptr) {
            return -1;
        }
        RtdbTagVar* v = tags.at(req->row - 1);
        if (v == nullptr) {
            return 0;
        }
        copy_name(v->reference(), req->value);
        return 1;
    }
    return req->id == ATTR_ANSWERED ? 1 : 0;
}

int ScriptObject::set_attribute(GobjAttrReq* req) {
    if (req == nullptr) {
        return 0;
    }
    if (is_trigger_id(req->id)) {
        RtdbTagVar* t = tag_events.find_trigger_by_id(req->id);
        if (t == nullptr || req->value == nullptr) {
            return 0;
        }
        tagref_set_text(&t->reference(), static_cast<const char*>(req->value));
        return 1;
    }
    return req->id == ATTR_ANSWERED ? 1 : 0;
}

// ---- tag references ----------------------------------------------------------------------

const TagRef* ScriptObject::next_tag_record(void** cursor) {
    if (cursor == nullptr) {
        return nullptr;
    }
    if (*cursor == nullptr) {
        walk_phase = PHASE_TRIGGERS;
    }
    if (walk_phase == PHASE_TRIGGERS) {
        const TagRef* ref = tag_events.next_trigger_ref(cursor);
        if (ref != nullptr) {
            return ref;
        }
        walk_phase = PHASE_TAG_VARIABLES;
    }
    const TagRef* ref = next_tag_variable(cursor);
    if (ref == nullptr) {
        walk_phase = PHASE_TRIGGERS;
    }
    return ref;
}

const TagRef* ScriptObject::next_tag_variable(void** cursor) {
    if (cursor == nullptr) {
        return nullptr;
    }
    uIterator* it = static_cast<uIterator*>(*cursor);
    RtdbTagVar* v = nullptr;
    if (it == nullptr) {
        it = new uIterator;
        v = tags.first(*it);
    } else {
        v = tags.next(*it);
    }
    if (v == nullptr) {
        delete it;
        *cursor = nullptr;
        return nullptr;
    }
    *cursor = it;
    return &v->reference();
}

// ---- source ------------------------------------------------------------------------------

ScriptObject* scr_script_of(ObjRecord* obj) {
    if (obj != nullptr && gobj_type(obj) != GT_TSO) {
        for (ObjRecord* a = obj->first_attached; a != nullptr; a = a->next) {
            if (gobj_type(a) == GT_TSO) {
                return scr_get_script_object(a);
            }
        }
    }
    return scr_get_script_object(obj);
}

int scr_compile_text(ObjRecord* obj, ScriptObject* so, const char* text, uString& error_text) {
    uException::reset();
    error_text = "";
    try {
        std::unique_ptr<ScriptObject, void (*)(ScriptObject*)> trial(
            static_cast<ScriptObject*>(so->clone()), [](ScriptObject* s) { s->release(); });
        trial->source.set(so->drawing_name(), so->object_name(), text != nullptr ? text : "");
        if (trial->compile(obj, 0) == 0) {
            return 0;
        }
        error_text = trial->error.text;
        // A failure is never answered as success: an error without a line,
        // or one inside the generated prologue, is put on the first line.
        return trial->error.line >= 1 ? trial->error.line : 1;
    } catch (...) {
        uException::check();
        error_text = uException::text();
        return -1;
    }
}

int scr_replace_in_source(ObjRecord* obj, const char* old_text, const char* new_text) {
    ScriptObject* so = scr_script_of(obj);
    so->source.text.replace_all(old_text, new_text);
    return 0;
}

int scr_source_contains(ObjRecord* obj, const char* text) {
    ScriptObject* so = scr_script_of(obj);
    return text != nullptr && so->source.text.find(text) >= 0 ? 1 : 0;
}

int scr_replace_in_source_hook(ObjRecord* obj, const char* old_text, const char* new_text) {
    uException::reset();
    try {
        return scr_replace_in_source(obj, old_text, new_text);
    } catch (...) {
        uException::check();
        return -1;
    }
}

// ---- texts for the script editor and reports ---------------------------------------------

void scr_trigger_display_text(ObjRecord* tso, const RtdbTagVar& trigger, uString& out) {
    for (ObjRecord* a = tso != nullptr ? tso->first_attached : nullptr; a != nullptr; a = a->next) {
        char id[FIELD_ID_CHARS + 1] = "";
        GobjAttrReq q = {ATTR_FIELD_ID, 0, id};
        gobj_send(nullptr, a, GOM_GET_ATTR, &q);
        id[FIELD_ID_CHARS] = 0;
        if (std::atoi(id) != trigger.trigger_id()) {
            continue;
        }
        char text[FIELD_TEXT_SIZE] = "";
        GobjAttrReq t = {ATTR_FIELD_TEXT, 0, text};
        gobj_send(nullptr, a, GOM_GET_ATTR, &t);
        text[FIELD_TEXT_SIZE - 1] = 0;
        out = text;
        return;
    }
    out = trigger.name();
}

void ScriptObject::object_path(uString& out) const {
    out = "";
    const ObjRecord* chain[PATH_LEVELS];
    int n = 0;
    for (const ObjRecord* o = object_ != nullptr ? object_->parent : nullptr; o != nullptr && n < PATH_LEVELS;
         o = o->parent) {
        chain[n++] = o;
    }
    for (int i = n - 1; i >= 0; i--) {
        char name[sizeof chain[i]->name + 1] = "";
        std::memcpy(name, chain[i]->name, sizeof chain[i]->name);
        out += name;
        if (i > 0) {
            out += "\\";
        }
    }
}

// ---- lists for the script editor ---------------------------------------------------------
// Their nodes and texts come from malloc (script/scr_events.h).

namespace {

void* checked(void* p) {
    if (p == nullptr) {
        uRaiseNoMemory();
    }
    return p;
}

char* copy_text(const char* text) {
    return static_cast<char*>(checked(strdup(text != nullptr ? text : "")));
}

} // namespace

TagEventInfo* ScriptObject::list_tag_events() const {
    TagEventInfo* head = nullptr;
    try {
        uIterator it;
        for (TriggerGroup* g = tag_events.first(it); g != nullptr; g = tag_events.next(it)) {
            TagEventInfo* node = static_cast<TagEventInfo*>(checked(std::calloc(1, sizeof(TagEventInfo))));
            node->next = head;
            head = node;
            node->sub_name = copy_text(g->sub_name.c_str());
            int n = g->triggers.count();
            node->triggers = static_cast<char**>(checked(std::calloc(size_t(n) + 1, sizeof(char*))));
            uIterator tit;
            int i = 0;
            for (RtdbTagVar* t = g->triggers.first(tit); t != nullptr && i < n; t = g->triggers.next(tit)) {
                uString text;
                scr_trigger_display_text(object_, *t, text);
                node->triggers[i++] = copy_text(text.c_str());
            }
        }
    } catch (...) {
        scr_free_tag_events(head);
        throw;
    }
    return head;
}

namespace {

int gui_listed(const GuiEventInfo* head, const char* suffix) {
    for (; head != nullptr; head = head->next) {
        if (std::strcmp(head->suffix, suffix) == 0) {
            return 1;
        }
    }
    return 0;
}

void add_gui_events(ObjRecord* obj, GuiEventInfo*& head) {
    int count = 0;
    const GuiEventDesc* descs = scr_gui_events_for_type(gobj_type(obj), &count);
    for (int i = 0; i < count; i++) {
        if (gui_listed(head, descs[i].suffix)) {
            continue;
        }
        GuiEventInfo* node = static_cast<GuiEventInfo*>(checked(std::calloc(1, sizeof(GuiEventInfo))));
        node->next = head;
        node->category = descs[i].category;
        head = node;
        node->suffix = copy_text(descs[i].suffix);
        node->name = copy_text(descs[i].name);
        node->args = copy_text(descs[i].args);
    }
}

} // namespace

GuiEventInfo* scr_list_gui_events(ObjRecord* obj) {
    GuiEventInfo* head = nullptr;
    if (obj == nullptr) {
        return nullptr;
    }
    try {
        add_gui_events(obj, head);
        for (ObjRecord* a = obj->first_attached; a != nullptr; a = a->next) {
            add_gui_events(a, head);
        }
    } catch (...) {
        scr_free_gui_events(head);
        throw;
    }
    return head;
}
