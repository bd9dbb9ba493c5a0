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
//   2    GOM_DESTROY              the ScriptObject released, class data null  1
//   4    GOM_DRAW                 nothing                                     1
//   7    GOM_QUERY                sub-code 0x1901: aux := 1 when the source   1
//                                 is blank, else 0; another sub-code is not
//                                 answered (argument untouched)               0
//   10   GOM_READ                 ScriptObject::read_from_drawing (the        1
//                                 drawing's stamp, the GfsFile, the drawing
//                                 module's source and compiled streams, the
//                                 TSO's identifier)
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
//   1027 GOM_TSO_BIND             ScriptObject::set_drawing_and_object        1
//                                 (drawing, the argument as the object)
//   any other                     nothing                                     0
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
