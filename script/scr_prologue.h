// scr_prologue: the steps that turn a script's source into the text the
// engine compiles.
//
// In this order: template references (a name in braces) are replaced by the
// values of the template variables of the drawing (ScriptSource::
// resolve_template_refs, script/scr_source.h); object path expressions are
// replaced by access expressions (scr_resolve_object_paths); and a generated
// prologue is put in front (scr_generate_prologue).  The prologue declares
// the drawing, the script's own graphic object, the window and every tag and
// graphic object the script names, and a start-up sub that binds them.  Its
// line count is kept with the compiled code: the engine's line L is the
// user's line L minus that count.
//
// Failures come back as -1 with the error information filled (code, line,
// text); nothing is shown here.
#pragma once

#include <cstdint>
#include <vector>

#include "base/ulist.h"
#include "base/ustream.h"
#include "base/ustring.h"

struct DrawingRecord;
struct ObjRecord;
class RtdbTagList;
class ScriptSource;

enum {
    SCR_TEMPLATE_NAME_MAX = 31,  // characters of a template variable's name
    SCR_TEMPLATE_VALUE_MAX = 32, // characters of a template variable's value text
    SCR_TVO_GET_ATTR = 96,       // class message: get an attribute
    SCR_TVO_ATTR_FIND = 2006,    // the entry of a name: its index
    SCR_TVO_ATTR_TEXT = 2004,    // an entry's value text
};

// The start-up sub's suffix and the binding functions of the prologue.
extern const char* const SCR_STARTUP_SUFFIX; // "PRIVATESPECIALSTARTUPxxxxxxxxxx"
extern const char* const SCR_BIND_DRAWING;   // "KavrelInitGrDrawingXXXXXXXXXXXXXXXXXXXXXXXX"
extern const char* const SCR_BIND_WINDOW;    // "KavrelInitGrWindowXXXXXXXXXXXXXXXXXXXXXXXXXXX"
extern const char* const SCR_BIND_TAG;       // "KavrelInitializeRTDBObjectVariableXXXXXXXXX"
extern const char* const SCR_BIND_TAG_ARRAY; // "KavrelInitializeRTDBObjectArrayVariableXXXXXXXXX"

// The graphic objects a script names, in order of detection (not owned).
class GraphicRefList : public uObject {
public:
    GraphicRefList() = default;
    ~GraphicRefList() override = default;
    uObject* clone() const override { return uNew<GraphicRefList>(*this); }
    void append(ObjRecord* obj) { items_.push_back(obj); }
    void clear() { items_.clear(); }
    int count() const { return static_cast<int>(items_.size()); }
    // The object at index, null outside 0..count-1.
    ObjRecord* at(int index) const {
        return index >= 0 && index < count() ? items_[static_cast<std::size_t>(index)] : nullptr;
    }

private:
    std::vector<ObjRecord*> items_; // the objects, in order
};

// A reference (braces included) and the value text that replaces it.
struct ScrTemplateValue {
    uString ref;   // "{name}"
    uString value; // the template variable's value text
};

// Looks every reference of refs up in the template object (TVO) attached to
// the outermost parent of scripted: message 96 with attribute 2006 and the
// name gives the index (negative: unresolved), then message 96 with
// attribute 2004 and the index gives the value text (empty: unresolved).
// Resolved references are appended to out in order.  Returns the first
// unresolved reference's index in refs, or -1 when all resolved.
int scr_lookup_template_values(ObjRecord* scripted, const uStringList& refs,
                               std::vector<ScrTemplateValue>& out);

// text with every occurrence of each reference replaced by its value (exact
// case, all occurrences, left to right).
void scr_replace_template_refs(uString& text, const std::vector<ScrTemplateValue>& values);

// Replaces every object path of the resolved text (the source text when the
// resolved text is empty) by the access expression of the object it names;
// the rewritten text becomes the resolved text.  0; or -1 with error code
// -1, the path's line and gro_HGONformat (a path that cannot be parsed) or
// gro_HGONresolve (a path naming no object), each with the scripted
// object's identifier.
int scr_resolve_object_paths(ScriptSource& source, DrawingRecord* drawing, ObjRecord* scripted,
                             uErrorInfo& error);

// Lines of the prologue: (library ? (n > 0 ? 2 : 0) : 8) + 2n + 1 with n =
// tags + objects.
int scr_prologue_line_count(int library, int tags, int objects);

// out := the prologue followed by user_text; *line_count (when not null)
// gets its line count.  Lines, each ending in "\n":
//   Option Explicit
//   (not a library) Private drawing as DrawingObject / this as
//     GraphicObject / window as WindowObject
//   per tag: Public <name> as RTDBObject (RTDBObjectArray with dimensions)
//   per object: Private <name> as GraphicObject
//   (not a library or n > 0) Sub <prefix>PRIVATESPECIALSTARTUPxxxxxxxxxx
//   (not a library) the three Set lines of drawing, this (the access
//     expression of scripted; Nothing when scripted is null) and window
//   per tag: "   Set <name> = " and its binding function
//   per object: "   Set <name> = " and its access expression
//   (not a library or n > 0) End Sub
void scr_generate_prologue(const ScriptSource& source, int library, RtdbTagList& tags,
                           const GraphicRefList& objects, const char* prefix,
                           const uString& user_text, uString& out, int* line_count,
                           ObjRecord* scripted);
