// scr_query: questions about a scripted object's script and the edits made
// to it from outside the script editor (the member functions are declared
// in script/scr_object.h, "queries from outside").
//
// The graphic object given to these functions is either the TSO object or
// the scripted graphic object carrying one among its attached objects; an
// object with neither raises -6 gro_notsobj.
#pragma once

#include "base/ustring.h"
#include "script/scr_events.h"

struct ObjRecord;
class RtdbTagVar;
class ScriptObject;

// The ScriptObject of obj: obj's own when it is a TSO, else the one of the
// first TSO attached to obj.  Raises -6 gro_notsobj when there is none.
ScriptObject* scr_script_of(ObjRecord* obj);

// A trial compile of text: a clone of so, given so's drawing name and
// object identifier with text as its source, is compiled (lists rebuilt)
// against obj and deleted.  0 when it compiles; for a compile failure the
// line of the error in the user's text, at least 1 (an error without a
// line, or one inside the generated prologue, answers 1), with the error's
// text in error_text; -1 when a library exception ended the trial (its
// text in error_text).  The exception state is cleared first.
int scr_compile_text(ObjRecord* obj, ScriptObject* so, const char* text, uString& error_text);

// Replaces every occurrence of old_text by new_text (exact case) in the
// source text of obj's script.  0; raises -6 gro_notsobj (scr_script_of).
int scr_replace_in_source(ObjRecord* obj, const char* old_text, const char* new_text);

// 1 when the source text of obj's script contains text (exact case), else
// 0; raises as scr_replace_in_source.
int scr_source_contains(ObjRecord* obj, const char* text);

// The script layer's replace_in_source entry (graphics/gupcall.h):
// scr_replace_in_source with the exception caught; 0, or -1 when it raised.
int scr_replace_in_source_hook(ObjRecord* obj, const char* old_text, const char* new_text);

// The text the script editor shows for a trigger: the field text
// (attribute 1993) of the first object attached to tso whose field id
// (attribute 1990, asked through message 96) equals the trigger's id; the
// trigger's tag name when none does.
void scr_trigger_display_text(ObjRecord* tso, const RtdbTagVar& trigger, uString& out);

// The GUI events offered by obj and by the objects attached to it (one
// level), in that order: for each of those objects whose type offers GUI
// events, each event not listed yet gets a node put in front of the list.
// Null when none is offered.  Free with scr_free_gui_events
// (script/scr_events.h).
GuiEventInfo* scr_list_gui_events(ObjRecord* obj);

