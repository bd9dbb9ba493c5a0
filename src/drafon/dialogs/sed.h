// sed: the graphics editor's sessions with the script editor, by handle.
//
// Script text is never edited in the graphics editor itself: each object
// script or script library is edited in its own script-editor process
// ("scrivaneeditor"), started and driven over a private automation link
// (platform/automation/link.h).  The editor works with those sessions only
// through the functions below and opaque handles (0 = no session).
//
// Every function runs on the editor's user-interface thread, which must run
// a Qt event loop.  Calls into the script editor wait for its answer; a
// session whose script editor has gone answers at once and every output
// keeps its preset (NULL text, 0 flag).  A text that cannot be read comes
// back as NULL (sed_last_error says why), never as an empty text.
//
// A script editor that ends by itself (it crashed, was killed or hung up)
// ends its session from the event loop: the close callback is called, the
// user is told once whether unsaved edits were lost, and the handle is
// closed, so the next open starts a new script editor.
//
// Texts are in the editor's code page (base/msg).  Texts returned as "new"
// are allocated with malloc: the caller frees them with free(); arrays of
// texts end with a NULL element and are freed element by element, then the
// array.
//
// Results common to every handle function: an unknown handle (0, closed,
// outside the registry's range) or a handle of the wrong session kind
// makes no call and gives 0, NULL, or 4 for sed_message_box.
//
// Events: the script editor reports what its user did as event codes.  They
// are queued in order and delivered from the event loop; while the editor is
// modal (sed_enter_modal .. sed_leave_modal) they wait, and afterwards they
// are delivered in the order they came.  A closed session's events are
// dropped.
#pragma once

#include "script/scr_events.h"

#include <cstdint>

// An opaque session handle (0 = no session).
using SedHandle = uintptr_t;

// ---- Callbacks -----------------------------------------------------------------

// Checks the session's script.  *error_text is preset to NULL; the callback
// may store a new text that the session frees.  Returns 0 when valid, else
// the error line (> 0) or another non-zero value.
using SedValidateFn = int (*)(SedHandle h, void* data, char** error_text);
// The script editor is closing.  Returns 0 to let the session close,
// non-zero to veto.
using SedCloseFn = int (*)(SedHandle h, void* data);
// An object script is being deleted (the session closes afterwards).
using SedDeleteFn = void (*)(SedHandle h, void* data);
// Stores an object script: the text, the checked GUI event names and the tag
// events, all three owned (and freed) by the callback.  Non-zero: saved.
using SedAnimSaveFn = int (*)(SedHandle h, void* data, char* text, char** names,
                              TagEventInfo* tags);
// Stores a library: the text and the chosen file name (NULL: the library's
// own), both owned by the callback.  Non-zero: saved.
using SedLibSaveFn = int (*)(SedHandle h, void* data, char* text, char* file_name);
// The property lines of an object, or of the selected text (NULL when
// nothing is selected): a new NULL-terminated array of new lines (the
// session frees them), or NULL for none.
using SedPropertiesFn = char** (*)(SedHandle h, void* data, const char* selection);
// Checks trigger tag texts (count of them).  Returns 1 when all are valid,
// else 0 with the index of the first refused one in *index.
using SedTriggerCheckFn = int (*)(char** texts, int count, int* index);

// ---- Registry ------------------------------------------------------------------

// Creates the registry (once, before the event loop) and makes the dialog
// framework's outermost modal level hold the events back
// (ed_set_modal_follower, ui/ed_dlg.h).  Returns 1.
int sed_create_client(void);
// Deletes the registry after the event loop; sessions still open are not
// closed (close them first).
void sed_destroy_client(void);
// The editor's outermost modal level starts / ends.  Events wait meanwhile.
void sed_enter_modal(void);
void sed_leave_modal(void);
// Installs the trigger check of tag-event definitions.  Until one is
// installed every definition is refused.
void sed_set_trigger_check(SedTriggerCheckFn fn);
// The script editor program: $QVROOT/bin/scrivaneeditor when it is an
// executable file, else "scrivaneeditor" beside the running program when it
// is one.  Returns a new path, or NULL when there is none.
char* sed_find_server(void);

// ---- Any session -------------------------------------------------------------------

// A box with caption and text in the session's script editor.  0 done, 4
// for no registry or an unknown handle.
int sed_message_box(SedHandle h, const char* caption, const char* text);
// Whether the script text is modified: the 0/1 answer is stored in *answer
// and returned; an unknown handle gives 0 and leaves *answer alone.
int sed_is_modified(SedHandle h, int* answer);
// Callback setters: 1, or 0 for an unknown handle.
int sed_set_validate_callback(SedHandle h, SedValidateFn fn, void* data);
int sed_set_close_callback(SedHandle h, SedCloseFn fn, void* data);
// Closes the session: its script editor ends.  1 / 0.
int sed_close_session(SedHandle h);
// Brings the session's script editor to the front.  1 / 0.
int sed_raise(SedHandle h);
// Hands an event code to the session h names; an unknown handle is ignored.
void sed_dispatch_event(int code, SedHandle h);
// Whether the session's script editor still runs: 1 it does; 0 it has
// ended, and the session is ended now (its close callback is called, the
// user is told whether edits were lost, the handle is closed); -1 for an
// unknown handle.  A session whose script editor ends is ended this way
// from the event loop anyway; this makes it happen before a command goes on.
int sed_check_alive(SedHandle h);
// Why the last sed_anim_open, sed_lib_open, sed_anim_get_text or
// sed_lib_get_text that failed for a known handle failed ("" before any).
const char* sed_last_error(void);

// ---- Library sessions -------------------------------------------------------------

// Opens a session on a library, named "DOMAIN:file" (sed_lib_name), with its
// text.  Returns the handle, or 0 when there is no registry, the script
// editor cannot be started or does not answer.
SedHandle sed_lib_open(const char* name, const char* text);
// The library name of a domain and a file name: "DOMAIN:file", new.
char* sed_lib_name(const char* domain, const char* file_name);
// The session's text, new; NULL for an unknown or object-script handle,
// or when it cannot be read (sed_last_error says why).
char* sed_lib_get_text(SedHandle h);
// New library name ("DOMAIN:file") and title.  1 / 0.
int sed_lib_set_name(SedHandle h, const char* name);
// A new copy of the library name, or NULL.
char* sed_lib_get_name(SedHandle h);
// The first library session / the next after the last one returned.  0 when
// none.
SedHandle sed_lib_first(void);
SedHandle sed_lib_next(void);
// The save callback (Save and Save As).  1 / 0.
int sed_lib_set_callbacks(SedHandle h, SedLibSaveFn fn, void* data);

// ---- Object-script sessions ---------------------------------------------------------

// h 0: opens a session on an object's script (drawing name without
// extension, object name, object identifier "#n", text, the object's GUI
// events and tag events; the lists stay the caller's) and returns its
// handle (0 as for sed_lib_open).  h of an object-script session: shows the
// new script in that session's script editor and returns h.  Else 0.
SedHandle sed_anim_open(SedHandle h, const char* drawing, const char* object, const char* ident,
                        const char* text, const GuiEventInfo* gui, const TagEventInfo* tags);
// Adds the GUI events the session does not list yet.  1 / 0.
int sed_anim_update_events(SedHandle h, const GuiEventInfo* gui);
// The text (new), the checked GUI event names (*names, new array) and the
// tag events (*tags, new list, scr_free_tag_events), after bringing the
// Event menu up to date.  NULL and nothing stored for an unknown handle or
// when the text cannot be read (sed_last_error says why).
char* sed_anim_get_text(SedHandle h, char*** names, TagEventInfo** tags);
// Replaces the names given (NULL keeps one) and sets the title.  1 / 0.
int sed_anim_set_title(SedHandle h, const char* drawing, const char* object);
// New copies of the names (a NULL pointer skips one).  1 / 0.
int sed_anim_get_names(SedHandle h, char** drawing, char** object, char** ident);
// The first object-script session / the next one.  0 when none.
SedHandle sed_anim_first(void);
SedHandle sed_anim_next(void);
// Callback setters: 1, or 0 for an unknown or library handle.
int sed_anim_set_delete_callback(SedHandle h, SedDeleteFn fn, void* data);
int sed_anim_set_save_callback(SedHandle h, SedAnimSaveFn fn, void* data);
int sed_anim_set_properties_callback(SedHandle h, SedPropertiesFn fn, void* data);
