/*
 * Rewrites a script's source in stages and builds the declarations put in front of it. The
 * template step reads the source text and writes the resolved text. The object path step then
 * continues from that resolved text, so it has to run second: the template step starts again from
 * the source text and would overwrite the path results. The prologue generator takes the finished
 * text as an argument and reports its line count through a separate formula, which has to agree
 * with the lines it emits.
 */
#include "script/scr_prologue.h"

#include <cstring>

#include "base/uexception.h"
#include "graphics/gobj.h"
#include "graphics/gobj_class.h"
#include "graphics/tvo.h"
#include "script/scr_engine.h"
#include "script/scr_path.h"
#include "script/scr_scan.h"
#include "script/scr_source.h"
#include "script/scr_tagvar.h"

const char* const SCR_STARTUP_SUFFIX = "PRIVATESPECIALSTARTUPxxxxxxxxxx";
const char* const SCR_BIND_DRAWING = "KavrelInitGrDrawingXXXXXXXXXXXXXXXXXXXXXXXX";
const char* const SCR_BIND_WINDOW = "KavrelInitGrWindowXXXXXXXXXXXXXXXXXXXXXXXXXXX";
const char* const SCR_BIND_TAG = "KavrelInitializeRTDBObjectVariableXXXXXXXXX";
const char* const SCR_BIND_TAG_ARRAY = "KavrelInitializeRTDBObjectArrayVariableXXXXXXXXX";

namespace {

// The value text of the template variable name in tvo, or empty.
uString template_value(ObjRecord* tvo, const uString& name) {
    uString value;
    if (name.length() > SCR_TEMPLATE_NAME_MAX) {
        return value;
    }
    // The length limit above also protects this buffer: at most 31 characters go into 96 zeroed
    // bytes, so the name stays terminated although no terminator is copied.
    char buf[96] = {};
    std::memcpy(buf, name.c_str(), static_cast<std::size_t>(name.length()));
    GobjAttrReq req = {SCR_TVO_ATTR_FIND, 0, buf};
    tvo->proc(nullptr, tvo, SCR_TVO_GET_ATTR, &req);
    // The index comes back in the row field of the request; the return value of the message is not
    // looked at.
    if (req.row < 0) {
        return value;
    }
    char text[96] = {};
    GobjAttrReq get = {SCR_TVO_ATTR_TEXT, req.row, text};
    tvo->proc(nullptr, tvo, SCR_TVO_GET_ATTR, &get);
    // Cuts the value after 32 characters, whatever length the template object wrote.
    text[SCR_TEMPLATE_VALUE_MAX] = 0;
    value = text;
    return value;
}

// The identifier text of an object (at most 16 characters).
uString object_id(const ObjRecord* obj) {
    if (obj == nullptr) {
        return uString();
    }
    // One byte more than the field, so an identifier that fills the field completely still ends in
    // a zero.
    char id[sizeof obj->id + 1];
    std::memcpy(id, obj->id, sizeof obj->id);
    id[sizeof obj->id] = 0;
    return uString(id);
}

void set_error(uErrorInfo& error, int code, int line, const char* key, const char* arg) {
    char text[512];
    scr_format_key(text, sizeof text, key, "s", arg);
    error.code = code;
    error.line = line;
    error.column = 0;
    error.text = text;
}

} // namespace

// ---- template references -----------------------------------------------------------------

int scr_lookup_template_values(ObjRecord* scripted, const uStringList& refs,
                               std::vector<ScrTemplateValue>& out) {
    // Without a scripted object there is no template object, so each reference counts as
    // unresolved and the result is 0 for a list that is not empty.
    ObjRecord* tvo = scripted != nullptr ? tvo_of_outermost(scripted) : nullptr;
    int index = 0;
    int first_unresolved = -1;
    uIterator it;
    for (uString* ref = refs.first(it); ref != nullptr; ref = refs.next(it), index++) {
        uString value;
        if (tvo != nullptr) {
            // For "{abc}" the closing brace is at 4, so 3 characters from position 1 give "abc".
            // For "{}" or a missing brace the name is empty.
            int close = ref->find_nth('}', 1);
            value = template_value(tvo, ref->mid(1, close > 1 ? close - 1 : 0));
        }
        if (value.is_empty()) {
            // Only the first failure is remembered; the loop goes on, so later references that
            // resolve still reach out.
            if (first_unresolved < 0) {
                first_unresolved = index;
            }
            continue;
        }
        out.push_back(ScrTemplateValue{*ref, value});
    }
    return first_unresolved;
}

void scr_replace_template_refs(uString& text, const std::vector<ScrTemplateValue>& values) {
    // Each pass works on the result of the one before. With {a} standing for "{b}" and {b} for
    // "1", in this order, {a} ends up as 1.
    for (const ScrTemplateValue& v : values) {
        text.replace_all(v.ref.c_str(), v.value.c_str());
    }
}

int ScriptSource::resolve_template_refs(ObjRecord* scripted, uErrorInfo& error) {
    uStringList refs;
    scr_scan_tag_refs(text, scr_collect_unique_ref, &refs);
    // Without references the resolved text is a plain copy of the source, and no template object
    // is needed.
    if (refs.count() == 0) {
        resolved = text;
        return 0;
    }
    std::vector<ScrTemplateValue> values;
    int bad = scr_lookup_template_values(scripted, refs, values);
    if (bad >= 0) {
        const uString* ref = refs.at(bad);
        int pos = text.find(ref->c_str());
        int line = 1;
        for (int i = 0; i < pos; i++) {
            if (text.char_at(i) == '\n') {
                line++;
            }
        }
        set_error(error, -2, line, "gro_eresttst", ref->c_str());
        return -1;
    }
    resolved = text;
    scr_replace_template_refs(resolved, values);
    return 0;
}

// ---- object paths ----------------------------------------------------------------------------

int scr_resolve_object_paths(ScriptSource& source, DrawingRecord* drawing, ObjRecord* scripted,
                             uErrorInfo& error) {
    ObjectPath path(drawing, scripted, source.resolved.is_empty() ? source.text : source.resolved);
    // Each turn handles one path and rewrites it inside the path object. The source gets the new
    // text only when no path is left, so a failure leaves its resolved text unchanged.
    for (;;) {
        int line = path.find_next();
        if (line == 0) {
            source.resolved = path.text();
            return 0;
        }
        if (path.resolve() == 0) {
            set_error(error, -1, line, "gro_HGONformat", object_id(scripted).c_str());
            return -1;
        }
        if (path.replace_with_access() == 0) {
            set_error(error, -1, line, "gro_HGONresolve", object_id(scripted).c_str());
            return -1;
        }
    }
}

// ---- prologue -------------------------------------------------------------------------------

int scr_prologue_line_count(int library, int tags, int objects) {
    int n = tags + objects;
    // A script with 2 tags and 1 object has n = 3 and 8 + 6 + 1 = 15 lines; a library with neither
    // has only Option Explicit, 1 line. Any line added to or dropped from the generator must be
    // matched here, or error lines shift.
    return (library != 0 ? (n > 0 ? 2 : 0) : 8) + 2 * n + 1;
}

void scr_generate_prologue(const ScriptSource& /*source*/, int library, RtdbTagList& tags,
                           const GraphicRefList& objects, const char* prefix,
                           const uString& user_text, uString& out, int* line_count,
                           ObjRecord* scripted) {
    const int n = tags.count() + objects.count();
    uString line;
    out = "";
    auto put = [&](const uString& l) {
        out += l;
        out += '\n';
    };
    auto object_name = [](const ObjRecord* obj) {
        char name[sizeof obj->name + 1];
        std::memcpy(name, obj->name, sizeof obj->name);
        name[sizeof obj->name] = 0;
        return uString(name);
    };
    put("Option Explicit");
    if (library == 0) {
        put(line.format("Private %s as %s", "drawing", "DrawingObject"));
        put(line.format("Private %s as %s", "this", "GraphicObject"));
        put(line.format("Private %s as %s", "window", "WindowObject"));
    }
    uIterator it;
    for (RtdbTagVar* v = tags.first(it); v != nullptr; v = tags.next(it)) {
        put(line.format("Public %s as %s", v->name().c_str(),
                        v->is_array() != 0 ? "RTDBObjectArray" : "RTDBObject"));
    }
    for (int i = 0; i < objects.count(); i++) {
        put(line.format("Private %s as %s", object_name(objects.at(i)).c_str(), "GraphicObject"));
    }
    // Same condition as in scr_prologue_line_count: a library with nothing to bind gets no
    // start-up sub. The End Sub below must keep the same test.
    if (library == 0 || n > 0) {
        put(uString("Sub ") + (prefix != nullptr ? prefix : "") + SCR_STARTUP_SUFFIX);
    }
    if (library == 0) {
        put(line.format("   Set %s = %s", "drawing", SCR_BIND_DRAWING));
        // A script without a carrying object (none given) binds this to
        // Nothing: the line stays, so the prologue keeps its line count.
        put(line.format("   Set %s = ", "this") +
            (scripted != nullptr ? scr_object_access_expr(scripted) : uString("Nothing")));
        put(line.format("   Set %s = %s", "window", SCR_BIND_WINDOW));
    }
    for (RtdbTagVar* v = tags.first(it); v != nullptr; v = tags.next(it)) {
        put(line.format("   Set %s = %s", v->name().c_str(),
                        v->is_array() != 0 ? SCR_BIND_TAG_ARRAY : SCR_BIND_TAG));
    }
    for (int i = 0; i < objects.count(); i++) {
        put(line.format("   Set %s = ", object_name(objects.at(i)).c_str()) +
            scr_object_access_expr(objects.at(i)));
    }
    if (library == 0 || n > 0) {
        put("End Sub");
    }
    out += user_text;
    if (line_count != nullptr) {
        *line_count = scr_prologue_line_count(library, tags.count(), objects.count());
    }
}
