// scr_tso: the class procedure of scripted objects (TSO) and the broadcast
// of class messages to the scripted objects of a drawing.
//
// A TSO object (class type 25, 4 bytes of class data: the pointer to its
// ScriptObject, script/scr_object.h) is attached to the graphic object whose
// script it carries.  Its class procedure answers every message itself:
//
//   message                       action                                     result
//   1    GOM_CREATE               a new ScriptObject (drawing, object, the    1
//                                 current domain and drawing file name)
//                                 into the class data (null when it cannot
//                                 be made)
//   2    GOM_DESTROY              run mode with a scheduler: the scheduler    1
//                                 forgets the object; the pressed and
//                                 pointed-at state forget it; the
//                                 ScriptObject released, class data null
//   3    GOM_PREPARE              with click events and a parent that is not  1
//                                 the ROOT: the TSO's hot spot is made again
//                                 over the parent's rectangle
//   4    GOM_DRAW                 nothing                                     1
//   7    GOM_QUERY                sub-code 0x1901: aux := 1 when the source   1
//                                 is blank, else 0; another sub-code is not
//                                 answered (argument untouched)               0
//   10   GOM_READ                 ScriptObject::read_from_drawing (the        1
//                                 drawing's stamp, the GfsFile, the drawing
//                                 module's source and compiled streams, the
//                                 TSO's identifier); program kind 0 with a
//                                 run-time task (gr_run_task >= 0): the
//                                 triggers go to the host's trigger watch
//                                 (ScriptObject::watch_triggers, context the
//                                 drawing)
//   41   GOM_FOCUS                GOTFOCUS (argument non-null), else          1
//                                 LOSTFOCUS
//   43, 45, 47 button down        a pressed object exists: nothing; else      1
//        (left, right, middle)    MOUSEDOWN with button 1, 2, 3 and this TSO
//                                 becomes the pressed object (the grabber
//                                 gr_mouse_grabber) whether or not the
//                                 script has the sub
//   44, 46, 48 button up          MOUSEUP; then CLICK with the button when    1
//                                 this TSO was the pressed object and
//                                 scr_object_has_click_sub holds; the pressed
//                                 object is cleared in every case
//   49   GOM_MOUSE_MOVE           MOUSEMOVE (button 0); unless this TSO is    1
//                                 the pointed-at object already: when the
//                                 point is in the parent's rectangle and the
//                                 script has BEGINPOINTEDAT, the previous
//                                 pointing ends (drw_end_pointed_at), this
//                                 TSO and the drawing are pointed at and
//                                 BEGINPOINTEDAT is posted
//   50   GOM_CHAR                 CHANGE                                      1
//   53   GOM_FOCUS_RING           ENTERKEY inside a text input commit         1
//                                 (tinput_commit_flag), else nothing
//   11   GOM_WRITE                ScriptObject::write_to_drawing, the same    1
//   57   GOM_FOCUS_LEAVE          nothing                                     1
//   64   GOM_COPY_DATA            a new ScriptObject for (drawing, object)    1
//                                 with a copy of this one, stored through the
//                                 argument (the copy's class data); null
//                                 stored when memory runs out                 0
//   91   GOM_RT_CONNECT           nothing                                     1
//   92   GOM_RT_VALUE             ScriptObject::forward_to_tag_events        its result
//                                 (drawing, the TSO, the argument)
//   93   GOM_STATIC               nothing                                     -1
//   95   GOM_SET_ATTR             ScriptObject::set_attribute (GobjAttrReq)  its result
//   96   GOM_GET_ATTR             ScriptObject::get_attribute (GobjAttrReq)  its result
//   97   GOM_TEXT                 ScriptObject::next_tag_record with the      1, 0 at
//                                 cursor's position as its cursor; the text   the end
//                                 := the TagRef's text                        (position null)
//   1024 GOM_TSO_RENAMED          ScriptObject::on_drawing_renamed with the   1
//                                 ScrRenameRecord of the argument
//   1025 GOM_TSO_ACTIVATE         ScriptObject::activate                      1
//   1026 GOM_MOUSE_QUERY          the argument's value is a GUI event id:    1 or 0
//                                 whether the script has that sub
//   1027 GOM_TSO_BIND             ScriptObject::set_drawing_and_object        1
//                                 (drawing, the argument as the object)
//   1032 GOM_MOUSE_CANCEL         the pressed object is cleared               1
//   1033 GOM_ACTIVATION           WINGOTFOCUS (argument non-null), else       1
//                                 WINLOSTFOCUS
//   1034 GOM_TSO_UNLOAD           ScriptObject::unload; the drawing's         1
//                                 captured object and the pressed object
//                                 are cleared
//   1035 GOM_TSO_POINT_END        ENDPOINTEDAT at the argument's point        1
//   any other                     nothing                                     0
//
// Events (GUI event ids of script/scr_guisubs.h; mouse events carry the
// argument's point {i32 x, y}) are made only when the script has the sub,
// and reach the scheduler only while one exists (ScriptObject::post_event).
// The pressing and pointing state is process-wide: the pressed object is
// the grabber gr_mouse_grabber (with gr_grabber_drawing), the pointed-at
// object gr_pointed_object (with gr_pointed_drawing), graphics/gr_lists.h.
//
// Every message but 1 first fetches the ScriptObject (scr_get_script_object):
// a TSO without one answers through the script error box (gro_notsobj) with
// 0.  A library exception raised by any message, companion files included,
// is caught: the script error box is shown for the object and the result is
// 0, so the drawing module sees the object as failed.
#pragma once

#include <cstdint>

struct DrawingRecord;
struct ObjRecord;
struct GobjPoint;
class ScriptObject;

// The class procedure of TSO (installed as the script layer's tso_proc,
// graphics/gupcall.h).
int scr_tso_proc(DrawingRecord* drawing, ObjRecord* obj, int16_t msg, void* arg);

// Sends msg with arg to the scripted objects of obj's subtree, or of every
// top-level object of the drawing (in list order) when obj is null.  The
// exception state is cleared first.  0, or -1 when a library exception was
// caught.  A drawing without scripted objects: nothing is called, 0.
int scr_send_to_scripts(DrawingRecord* drawing, ObjRecord* obj, int16_t msg, void* arg);

// The walk behind it, depth first: obj itself when it is a TSO; each
// attached object in list order (its class procedure when it is a TSO, then
// the walk of its own attached objects); for a COMPOSITE each member in
// member order.  Exceptions pass through.
void scr_send_to_subtree(DrawingRecord* drawing, ObjRecord* obj, int16_t msg, void* arg);

// The script error box: the text of gro_generalerror with the name (id, or
// the text of gro_blank when null) and the text (the current exception's
// text when use_exception is set and the exception holds a text, else the
// text of gro_blank), with the caption gro_tserror, through scr_message_box.
// When the message cannot be allocated the text of gro_nomem is shown with
// the same caption.
void scr_show_script_error(const char* id, int use_exception);

// The pointed-at scripted object and the mouse grabber (the pressed
// object), as the script support keeps them: the display's mouse dispatch
// ends the pointing when the pointer leaves the object's host and sends
// every mouse message to the grabber alone while there is one.
ObjRecord* scr_pointed_at(void);
ObjRecord* scr_mouse_grabber(void);

// 1 when the run mode is on, p lies on the scripted graphic object
// (ScriptObject::hit_test) and the script has a CLICK sub; else 0.
int scr_object_has_click_sub(const ScriptObject* s, const GobjPoint& p);

// The drawing closes (drw_close, the script layer's drawing_closing).  Run
// mode only: a pointing in this drawing ends with no point; message 1034
// goes to every scripted object of the drawing; the scheduler (when one
// exists) runs the unloading threads to their end and drops the drawing's
// waiting events (ScriptScheduler::close_drawing).
void scr_drawing_closing(DrawingRecord* drawing);
