// scr_query: attribute access, tag-reference walk, trial compiles and
// source substitution of scripts (see scr_query.h and scr_object.h).
#include "script/scr_query.h"

#include <strings.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "base/uexception.h"
#include "graphics/drw.h"
#include "graphics/drwname.h"
#include "graphics/gobj.h"
#include "graphics/gobj_class.h"
#include "graphics/tagref.h"
#include "script/scr_engine.h"
#include "script/scr_guisubs.h"
#include "script/scr_inspect.h"
#include "script/scr_object.h"
#include "script/scr_path.h"
#include "script/scr_prologue.h"
#include "outside/kvbasic/kvb.h"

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
// Tells which of the two lists the caller's cursor currently belongs to, as the cursor itself does
// not show it. A second walk started before the first has ended changes the phase for both.
WalkPhase walk_phase = PHASE_TRIGGERS;

int is_trigger_id(int id) {
    return id >= ATTR_TRIGGER_FIRST && id <= ATTR_TRIGGER_LAST ? 1 : 0;
}

// No size is passed on, so the caller's buffer must have room for the whole reference text.
void copy_name(const TagRef& ref, void* out) {
    tagref_get_text(&ref, static_cast<char*>(out));
}

} // namespace

// ---- attributes --------------------------------------------------------------------------

int ScriptObject::get_attribute(GobjAttrReq* req) {
    // Gives 1 when the request was answered and 0 when there is nothing to answer: no request, an
    // unknown id, or no such trigger or tag variable. A missing value buffer gives 0 for a trigger
    // but -1 for a tag variable.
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
        // Rows count from 1 and the list from 0: row 1 asks for element 0, which is why row 0 was
        // turned away above.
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
        // A trigger's reference is changed in place. The source is not touched and nothing is
        // compiled, unlike the tag variable case below.
        tagref_set_text(&t->reference(), static_cast<const char*>(req->value));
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
        // A tag variable's name also occurs in the source, so the change goes through the full
        // rename with its new compile. The results are turned round: 0 from rename_tag becomes 1
        // here, and its -1 becomes 0.
        return rename_tag(v->name().c_str(), static_cast<const char*>(req->value)) == 0 ? 1 : 0;
    }
    return req->id == ATTR_ANSWERED ? 1 : 0;
}

// ---- tag references ----------------------------------------------------------------------

const TagRef* ScriptObject::next_tag_record(void** cursor) {
    if (cursor == nullptr) {
        return nullptr;
    }
    // A null cursor value starts a new walk. Setting the phase here also discards what a walk
    // broken off earlier left behind.
    if (*cursor == nullptr) {
        walk_phase = PHASE_TRIGGERS;
    }
    if (walk_phase == PHASE_TRIGGERS) {
        const TagRef* ref = tag_events.next_trigger_ref(cursor);
        if (ref != nullptr) {
            return ref;
        }
        // Falls through to the tag variables in the same call, so the caller does not see a null
        // between the two lists. The trigger walk has to leave the cursor value null at its end,
        // because next_tag_variable takes anything else for its own iterator.
        walk_phase = PHASE_TAG_VARIABLES;
    }
    const TagRef* ref = next_tag_variable(cursor);
    // The end of both lists; the phase goes back so that the next walk begins with the triggers.
    if (ref == nullptr) {
        walk_phase = PHASE_TRIGGERS;
    }
    return ref;
}

const TagRef* ScriptObject::next_tag_variable(void** cursor) {
    if (cursor == nullptr) {
        return nullptr;
    }
    // The iterator lives on the heap and travels in the caller's cursor between calls. It is
    // deleted only when the list runs out, so a caller has to keep calling until null comes back.
    // For an empty list it is created and deleted within the one call.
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
    // Accepts either the script-carrying object itself or an object it is attached to; the first
    // attached GT_TSO wins. When none is attached, obj itself is asked.
    if (obj != nullptr && gobj_type(obj) != GT_TSO) {
        for (ObjRecord* a = obj->first_attached; a != nullptr; a = a->next) {
            if (gobj_type(a) == GT_TSO) {
                return scr_get_script_object(a);
            }
        }
    }
    return scr_get_script_object(obj);
}

// Compiles text in a clone, so the source and code of so stay as they are whatever the outcome.
// The result is 0 for success, a line of 1 or more for a compile error, and -1 when an exception
// was raised, with error_text set in the last two cases.
int scr_compile_text(ObjRecord* obj, ScriptObject* so, const char* text, uString& error_text) {
    uException::reset();
    error_text = "";
    try {
        // The deleter hands the clone back through release() on each way out, including an
        // exception from compile.
        std::unique_ptr<ScriptObject, void (*)(ScriptObject*)> trial(
            static_cast<ScriptObject*>(so->clone()), [](ScriptObject* s) { s->release(); });
        trial->source.set(so->drawing_name(), so->object_name(), text != nullptr ? text : "");
        if (trial->compile(obj, 0) == 0) {
            return 0;
        }
        // Copied out now, since the clone and its error information go when the block is left.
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

// Changes only the source text: the compiled code still reflects the old text until the next
// compile. The answer is 0 even if old_text does not occur. obj must lead to a script object, as
// the pointer is used without a test.
int scr_replace_in_source(ObjRecord* obj, const char* old_text, const char* new_text) {
    ScriptObject* so = scr_script_of(obj);
    so->source.text.replace_all(old_text, new_text);
    return 0;
}

int scr_source_contains(ObjRecord* obj, const char* text) {
    ScriptObject* so = scr_script_of(obj);
    // A match at the very start has position 0, hence the test for >= 0 instead of > 0.
    return text != nullptr && so->source.text.find(text) >= 0 ? 1 : 0;
}

// Same replacement for callers that must not see an exception: whatever is raised ends here and
// becomes -1.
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
    // Looks for the attached object whose field id, read as a number, equals the trigger's id: the
    // text "2301" belongs to trigger 2301. An object that leaves the id empty reads as 0, which
    // lies outside the trigger ids 2301..2350.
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
        // The last byte is forced to zero, so a text that fills the buffer is cut to 511
        // characters.
        text[FIELD_TEXT_SIZE - 1] = 0;
        out = text;
        return;
    }
    // Reached when tso is null or no attached object has the id; the trigger's own name stands in.
    out = trigger.name();
}

// Builds the path of the object carrying the script; the script object's own record is left out.
// Parents are collected from the inside out and written in reverse, so a Button in Group in Root
// gives "Root\Group\Button". The path is empty when there is no parent.
void ScriptObject::object_path(uString& out) const {
    out = "";
    const ObjRecord* chain[PATH_LEVELS];
    int n = 0;
    // Stops after 40 levels. As the climb starts at the innermost parent, a deeper nesting loses
    // its outermost names.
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

// Turns a failed allocation into an exception, so the list builders need no null tests and clean
// up in one catch block.
void* checked(void* p) {
    if (p == nullptr) {
        uRaiseNoMemory();
    }
    return p;
}

char* copy_text(const char* text) {
    // A null text becomes an empty string, so the field of a finished node is not null.
    return static_cast<char*>(checked(strdup(text != nullptr ? text : "")));
}

} // namespace

TagEventInfo* ScriptObject::list_tag_events() const {
    TagEventInfo* head = nullptr;
    try {
        uIterator it;
        for (TriggerGroup* g = tag_events.first(it); g != nullptr; g = tag_events.next(it)) {
            TagEventInfo* node = static_cast<TagEventInfo*>(checked(std::calloc(1, sizeof(TagEventInfo))));
            // Linked in before its texts are allocated: if one of them fails, the catch block
            // frees this node with the rest, and calloc has left its unfilled fields null. Adding
            // at the head also means the groups come out in reverse order.
            node->next = head;
            head = node;
            node->sub_name = copy_text(g->sub_name.c_str());
            int n = g->triggers.count();
            // One entry more than there are triggers; the zeroed last one marks the end of the
            // array.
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
        // The first description with a given suffix wins. scr_list_gui_events adds the object's
        // own events before those of its attachments, so an attachment cannot replace an event of
        // the object.
        if (gui_listed(head, descs[i].suffix)) {
            continue;
        }
        GuiEventInfo* node = static_cast<GuiEventInfo*>(checked(std::calloc(1, sizeof(GuiEventInfo))));
        // Linked before its texts are copied, so that the caller's catch block can reach a
        // half-filled node through head.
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
    // A null object gives the same answer as one without events: an empty list.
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

// ---- renaming a tag ----------------------------------------------------------------------

namespace {

// A script object released when the holder goes.
struct ReleaseScript {
    void operator()(ScriptObject* s) const {
        if (s != nullptr) {
            s->release();
        }
    }
};
using ScriptHolder = std::unique_ptr<ScriptObject, ReleaseScript>;

// Ends a rename step by raising the keyed message; the catch block in rename_tag turns it into -1.
[[noreturn]] void refuse(const char* key) {
    uRaiseKey(UEX_SCRIPT, key, nullptr);
}

// 1 when the engine refuses the code as not being one of its own (code
// saved by an earlier version), else 0.
int engine_refuses_code(const CompiledScript& code) {
    // Without code there is nothing to judge, and without an engine no judgement is possible. Both
    // answer 0 and leave it to load_walker to accept or refuse the code.
    if (code.has_code() == 0) {
        return 0;
    }
    kvb_engine* engine = scr_new_inspection_engine();
    if (engine == nullptr) {
        return 0;
    }
    int32_t error = 0;
    char reason[256] = "";
    kvb_script* script = scr_create_script(engine, code.code(), code.code_size(), &error, reason,
                                           static_cast<int>(sizeof reason));
    kvb_destroy_script(script);
    scr_free_inspection_engine(engine);
    // The script pointer is only compared with null here, not followed, as it has already been
    // destroyed. Other load errors do not count as a refusal in this sense.
    return script == nullptr && error == KVB_E_NOT_BLOB ? 1 : 0;
}

// Loads code into the walker; gro_noscript when it cannot.
void load_walker(ScriptInspector& walker, const CompiledScript& code) {
    // Opening can fail by a result or by an exception. Both are brought to the same rc, and the
    // pending exception is cleared before the uniform message is raised.
    int rc = -1;
    try {
        rc = walker.open(code);
    } catch (...) {
        uException::check();
        rc = -1;
    }
    if (rc != 0) {
        uException::reset();
        refuse("gro_noscript");
    }
}

// The byte range of the source holding a procedure's lines: from the n-th
// newline to the m-th, n = first line - P - 1, m = last line - P - 1 (an n
// of 0 or less starts at -1; an m beyond the last newline ends at the end).
void procedure_range(const uString& text, const uint8_t* proc, int prologue, int* from, int* to) {
    int n = scr_procedure_first_line(proc) - prologue - 1;
    int m = scr_procedure_last_line(proc) - prologue - 1;
    *from = n <= 0 ? -1 : text.find_nth('\n', n);
    if (*from < 0) {
        *from = -1;
    }
    *to = m <= 0 ? -1 : text.find_nth('\n', m);
    if (*to < 0) {
        *to = m <= 0 ? -1 : text.length();
    }
}

// The number of procedure-local variables (parameters included).
int count_locals(ScriptInspector& walker) {
    // Moves the walker back to its first variable and on to the end, so it must not be called from
    // inside another walk over the same walker.
    int n = 0;
    for (int rc = walker.first(); rc == 0; rc = walker.next()) {
        if (walker.scope() == SCR_SCOPE_LOCAL) {
            n++;
        }
    }
    return n;
}

int same_name(const char* a, const char* b) {
    // Case is ignored: Tag1 and TAG1 are the same variable here.
    return strcasecmp(a, b) == 0 ? 1 : 0;
}

} // namespace

// Renames a tag in the source, the tag list and the compiled code together. All steps work on a
// clone, and this object changes only in the final copy_from, so a refusal or exception at any
// step leaves the script as it was. The result is 0, or -1 after a failure.
int ScriptObject::rename_tag(const char* old_name, const char* new_name) {
    uException::reset();
    try {
        if (old_name == nullptr || new_name == nullptr) {
            refuse("gro_notstag");
        }
        // 1. the walker and the work copy
        std::unique_ptr<ScriptInspector> walker(new ScriptInspector);
        ScriptHolder copy(static_cast<ScriptObject*>(clone()));
        ObjRecord* scripted = object_ != nullptr ? object_->parent : nullptr;
        // 2. the tag variable renamed in the copy
        RtdbTagVar* var = copy->tags.find_by_name(old_name);
        if (var == nullptr) {
            refuse("gro_notstag");
        }
        // Code made by an earlier version, which the walker cannot load, is
        // first compiled again as it stands (the lists kept).
        if (engine_refuses_code(copy->code) != 0) {
            if (copy->compile(scripted, 1) != 0) {
                uException::reset();
                scr_raise_key(UEX_SCRIPT, "gro_erencc", "s", copy->error.text.c_str());
            }
            // The new compile may have touched the tag list, so the variable is looked up again
            // and the earlier pointer is not used any more.
            var = copy->tags.find_by_name(old_name);
            if (var == nullptr) {
                refuse("gro_notstag");
            }
        }
        // From here to the compile in step 9 the copy is mixed: its tag list has the new name,
        // while its source and code still have the old one. Steps 4 to 6 need the old code,
        // because they look for old_name among its variables.
        tagref_set_text(&var->reference(), new_name);
        // 3. the prologue's lines
        int library = drw_is_library_source(copy->drawing_name());
        // Depends on the numbers of tags and objects, not on their names, so the rename does not
        // shift any line.
        int prologue = scr_prologue_line_count(library, copy->tags.count(), copy->objects.count());
        // 4. the compiled code into the walker
        load_walker(*walker, copy->code);
        // 5. the uses of the old name, less those a local of that name hides
        IdentifierMarkList* raw_marks = nullptr;
        copy->source.mark_identifier(old_name, &raw_marks);
        // Takes over the list at once, so the refusals further down do not lose it.
        std::unique_ptr<IdentifierMarkList> marks(raw_marks);
        const uString& text = copy->source.text;
        uint8_t rec[SCR_VARREC_SIZE];
        uint8_t proc[SCR_PROCREC_SIZE];
        for (int rc = walker->first(); rc == 0; rc = walker->next()) {
            walker->get_variable(rec);
            if (same_name(scr_variable_name(rec), old_name) == 0) {
                continue;
            }
            if (walker->scope() == SCR_SCOPE_PRIVATE) {
                refuse("gro_elocload");
            }
            // A procedure that declares its own T means that variable wherever it says T. When the
            // tag T is renamed, the marks within that procedure's lines are dropped and its uses
            // stay T.
            if (walker->scope() == SCR_SCOPE_LOCAL && walker->get_procedure(proc) == 0) {
                int from = 0, to = 0;
                procedure_range(text, proc, prologue, &from, &to);
                marks->remove_range(from, to);
            }
        }
        // 6. the new name must not meet a variable of the script
        if (walker->find(old_name, nullptr) == 0 || walker->find(new_name, nullptr) == 0) {
            refuse("gro_etagloc");
        }
        // This second walk must follow the removal of hidden uses, so that the marks left are the
        // ones that will really be renamed.
        for (int rc = walker->first(); rc == 0; rc = walker->next()) {
            walker->get_variable(rec);
            if (same_name(scr_variable_name(rec), new_name) == 0) {
                continue;
            }
            int scope = walker->scope();
            if (scope == SCR_SCOPE_GLOBAL || scope == SCR_SCOPE_PRIVATE) {
                refuse("gro_etagloc");
            }
            // A local with the new name matters only where the tag is used. Renaming A to B in a
            // procedure that has its own B and uses A would make that use read the local; without
            // a use of A there, the two can stand side by side.
            if (scope == SCR_SCOPE_LOCAL && walker->get_procedure(proc) == 0) {
                int from = 0, to = 0;
                procedure_range(text, proc, prologue, &from, &to);
                if (marks->any_in_range(from, to) != 0) {
                    refuse("gro_etagloc");
                }
            }
        }
        // 7. the locals counted
        int locals = count_locals(*walker);
        // 8. the remaining uses renamed
        if (copy->source.replace_marked(new_name, *marks) != 0) {
            refuse("gro_esrcren");
        }
        // 9. the copy compiled
        walker->close();
        if (copy->compile(scripted, 1) != 0) {
            uException::reset();
            scr_raise_key(UEX_SCRIPT, "gro_erencc", "s", copy->error.text.c_str());
        }
        // 10. the same locals as before
        load_walker(*walker, copy->code);
        // A changed number of locals means the rename altered more than the tag's name, so the new
        // code is not taken over.
        if (count_locals(*walker) != locals) {
            refuse("gro_etagloc");
        }
        walker->close();
        // 11. renamed in place: whoever holds this script object (the TSO,
        // a loaded library) keeps a valid pointer.
        copy_from(*copy);
        compiled_ok = 1;
        return 0;
    } catch (...) {
        uException::check();
        return -1;
    }
}

// ---- tag changes -------------------------------------------------------------------------

int ScriptObject::forward_to_tag_events(DrawingRecord* drawing, ObjRecord* obj, void* arg) {
    // The answer is 1 whatever the triggers do with the change.
    tag_events.on_tag_change(drawing, obj, arg);
    return 1;
}

// ---- properties --------------------------------------------------------------------------

namespace {

// The thirteen properties of the shapes; LEGEND takes the first eleven,
// TEXT the first eleven and its own.
const char* const SHAPE_PROPERTIES[] = {
    "Name",      "Parent or P", "Type",      "Left",      "Bottom",
    "Width",     "Height",      "LineColor", "FillColor", "BackColor",
    "HasAnimation(animation_type)", "Rotate x, y, angle", "Reset",
};
// These counts belong to the order of SHAPE_PROPERTIES: the first 11 end with HasAnimation, and
// the full 13 add Rotate and Reset. A new entry placed among the common ones has to raise both.
const int SHAPE_COUNT = 13;
const int COMMON_COUNT = 11;
const char* const TEXT_PROPERTIES[] = {"Text", "Font", "Bold", "Italic", "Underline", "TextColor"};
const char* const CHILD_PROPERTY = "Child(\"name\") or C(\"name\")";

// Adds each text once. An object and its attachments can contribute the same property, and the
// list shown should name it a single time.
void add_property(uStringList& list, const char* text) {
    uIterator it;
    for (uString* s = list.first(it); s != nullptr; s = list.next(it)) {
        if (std::strcmp(s->c_str(), text) == 0) {
            return;
        }
    }
    list.append(uNew<uString>(text));
}

void add_properties_of(uStringList& list, const ObjRecord* obj) {
    int type = gobj_type(obj);
    int shapes = 0;
    switch (type) {
    case GT_LINE:
    case GT_BOX:
    case GT_ELLIPSE:
    case GT_POLYGON:
    case GT_PARABOLA:
    case GT_COMPOSITE:
        shapes = SHAPE_COUNT;
        break;
    case GT_LEGEND:
    case GT_TEXT:
        shapes = COMMON_COUNT;
        break;
    // The two input types have one property each and none of the shape properties, so they return
    // before the loop.
    case GT_TINPUT:
        add_property(list, "BackgroundUpdate");
        return;
    case GT_SINPUT:
        add_property(list, "ActionValue");
        return;
    default:
        return;
    }
    for (int i = 0; i < shapes; i++) {
        add_property(list, SHAPE_PROPERTIES[i]);
    }
    if (type == GT_COMPOSITE) {
        add_property(list, CHILD_PROPERTY);
    }
    if (type == GT_TEXT) {
        for (const char* t : TEXT_PROPERTIES) {
            add_property(list, t);
        }
    }
}

// The object a property list is asked for (see list_object_properties).
ObjRecord* property_object(DrawingRecord* drawing, ObjRecord* scripted, const char* text) {
    // Without a text the question concerns the drawing's root object; without a drawing the root
    // is null.
    ObjRecord* root = drawing != nullptr ? drawing->objects : nullptr;
    if (text == nullptr) {
        return root;
    }
    const uString whole(text);
    ObjectPath path(drawing, scripted, whole);
    if (path.find_next() != 0) {
        // The path has to cover the whole text: for 10 characters it must start at 0 and end at 9.
        // Anything before or after it makes the request fail. last_pos is read only after resolve
        // has succeeded.
        if (path.start_pos() != 0 || path.resolve() == 0 || path.last_pos() != whole.length() - 1) {
            return nullptr;
        }
        // A path that resolves without naming an object stands for the root.
        return path.resolved() != nullptr ? path.resolved() : root;
    }
    // Text that holds no path is taken as the plain name of a member of the root.
    return root != nullptr ? gobj_find_member_by_name(root, text) : nullptr;
}

} // namespace

char** ScriptObject::list_object_properties(const char* text) const {
    ObjRecord* scripted = object_ != nullptr ? object_->parent : nullptr;
    ObjRecord* obj = property_object(drawing_, scripted, text);
    if (obj == nullptr) {
        return nullptr;
    }
    uStringList list;
    add_properties_of(list, obj);
    // Attached objects add their properties to those of the object, so an input attached to a box
    // contributes its own entry to the box's list.
    for (ObjRecord* a = obj->first_attached; a != nullptr; a = a->next) {
        add_properties_of(list, a);
    }
    // An object without listed properties gives null, the same answer as an object that was not
    // found.
    if (list.count() == 0) {
        return nullptr;
    }
    // Holds pointers into the strings of list, so list must stay alive and unchanged until ordered
    // has been filled.
    std::vector<const char*> sorted;
    uIterator it;
    for (uString* s = list.first(it); s != nullptr; s = list.next(it)) {
        sorted.push_back(s->c_str());
    }
    // Compares by character code, so the order is case-sensitive, with capitals before small
    // letters.
    std::sort(sorted.begin(), sorted.end(), [](const char* a, const char* b) { return std::strcmp(a, b) < 0; });
    uStringList ordered;
    for (const char* s : sorted) {
        ordered.append(uNew<uString>(s));
    }
    return ordered.to_string_array();
}
