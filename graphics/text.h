// text: the TEXT object engine.
//
// A TEXT is a text anchored at a point (TextBlock x, y), drawn in one font
// and colour, aligned around the anchor, optionally inside a filled or
// outlined box (the object's rect), and optionally edited in place with a
// caret.  Its class data is the TextBlock of graphics/gobj_data.h, whose
// first-level procedure (text_proc) creates, frees, reads and writes it and
// passes every other message to text_shape_proc here.  Input and MESSAGE
// animations attached to a TEXT drive its text at run time; the editor's
// text mode calls text_edit_key directly.
//
// Conventions:
// - Lines end at a carriage return (with or without a line feed after it);
//   the first baseline is y + y offset + descent, each next one a font
//   height lower.  Multi-line text is measured as one line holding all its
//   characters.
// - While the text is edited (TEXT_F_EDITING) the caret is hidden before
//   and shown after every change; outside run mode it is the XOR line
//   cursor, in run mode the character cell (graphics/font.h).
// - Characters are stepped over as one or two bytes by the double-byte
//   rules of the installation's code page (msg_char_len, msg_prev_char_len).
// - A text is never trusted beyond its length, its capacity and its zero.
#pragma once

#include <cstdint>

#include "graphics/gobj.h"
#include "graphics/gobj_class.h"
#include "graphics/gr_event.h"

struct DrawingRecord;

// Text flags (TextBlock::flags).
enum TextFlags : uint16_t {
    TEXT_F_INPUT = 0x1,         // the text is an input field
    TEXT_F_EDITING = 0x2,       // being edited: the caret is shown
    TEXT_F_MODIFIED = 0x4,      // modified since last asked
    TEXT_F_OPTION8 = 0x8,       // class option of sub-code 1030 (kept for its users)
    TEXT_F_LEFT = 0x10,         // left aligned
    TEXT_F_CENTRE = 0x20,       // centred on the anchor
    TEXT_F_RIGHT = 0x40,        // right aligned
    TEXT_F_TOP = 0x100,         // anchor at the top
    TEXT_F_VCENTRE = 0x200,     // centred vertically
    TEXT_F_BOTTOM = 0x400,      // anchor at the bottom
    TEXT_F_ALIGN = 0x770,       // all alignment bits
    TEXT_F_TRANSPARENT = 0x800, // the fill pattern is 0
    TEXT_F_GROW = 0x1000,       // the buffer may grow while typing
    TEXT_F_OPTION2000 = 0x2000, // class option of sub-code 1033 (kept for its users)
    TEXT_F_FOCUS_RING = 0x8000, // in the drawing's focus ring
};

// Style bit of TextBlock::style beside italic, underline and bold: the text
// may run past its box (drawing clips to the box widened by half its width
// on both sides, or to the update rect).
enum { TEXT_STYLE_OVERRUN = 0x40 };

// Sub-codes of messages 7 (query) and 8 (set); GobjQuery::value points to
// the value named unless stated.
enum TextSubCode : int16_t {
    // The text.  The query writes the text pointer (char*) through value
    // when value is not null, then puts the text pointer into value itself
    // and the length into aux (so a query with a null value still answers
    // the pointer and the length; a record queried once holds the text
    // pointer, so another query needs value reset); a set takes aux as the
    // new length and value as its characters.
    TEXT_SC_TEXT = 1024,
    TEXT_SC_COLOUR = 1025,   // int32_t colour value
    TEXT_SC_MODIFIED = 1026, // int16_t: flag 4
    TEXT_SC_FONT = 1027,     // TextFontRecord
    TEXT_SC_INPUT = 1028,    // int16_t: flag 1
    TEXT_SC_ALIGN = 1029,    // int16_t: the alignment bits 0x770
    TEXT_SC_OPTION8 = 1030,  // int16_t: flag 8
    TEXT_SC_ANCHOR = 1031,   // GobjPoint anchor (8 bytes)
    TEXT_SC_GROW = 1032,     // set only, int16_t: input with growth (flags 0x1001)
    TEXT_SC_OPTION2000 = 1033, // int16_t: flag 0x2000
};

// Font record of sub-code 1027.
struct TextFontRecord {
    char face[32];      // face name, "DEFAULT" meaning "System"
    uint16_t style;     // 1 italic, 2 underline, 0x20 bold, 0x40 overrun
    int16_t height;     // font height in drawing units, also the line step
    int16_t mean_width; // mean character width (2 or more)
    int16_t font_word;  // the fourth font word (kept for its users)
};

// Internal key codes text_edit_key knows (KeyEvent::key with GR_KM_KEY).
// Codes 1 to 3, 9 to 11 and 30 (return) are declined without a beep; any
// other code (up, down, tab ...) beeps.
enum TextKey : int16_t {
    TEXT_KEY_BACKSPACE = 5,
    TEXT_KEY_ESCAPE = 15,
    TEXT_KEY_SPACE = 16,
    TEXT_KEY_END = 19,
    TEXT_KEY_HOME = 20,
    TEXT_KEY_LEFT = 21,
    TEXT_KEY_RIGHT = 23,
    TEXT_KEY_DELETE = 27,
};

// The run-time text query.  In run mode a TEXT measures for its bounds the
// text of its first attached TINPUT or MESSAGE object rather than its own:
// it sends that object TEXT_MSG_RUN_TEXT with a TextRunText whose text is
// null.  A class that shows a run-time text answers by pointing text at its
// characters (they stay valid until the object's next message) and setting
// length to their number of bytes (0 or more).  The result of the message is
// not used: a class that does not answer leaves text null, and the TEXT then
// measures its own text.  The answer is measured over the TEXT's capacity
// (at most capacity bytes of it) in the TEXT's font.
enum { TEXT_MSG_RUN_TEXT = 1060 };
struct TextRunText {
    const char* text; // out: the run-time text, null when the class does not answer
    int16_t length;   // out: its bytes
};


// The run-time host's layout lock: while non-zero, message 3 in run mode
// keeps the object's rect instead of making it the text's bounds.  0.
extern int text_layout_lock;
// The input objects' notification switch: while non-zero a text set (8,
// sub-code 1024) does not pass message 50 to the attached TSO.  0.
extern int text_notify_off;

// The second-level class procedure (declared with the others in
// graphics/gobj_data.h).  It first raises the mean width to 2 when it is
// below.  Messages (arg as in graphics/gobj_class.h):
//   3   selects the font (descent, mean width); while editing the caret is
//       placed at the caret index; in run mode, unless text_layout_lock is
//       set, and when arg is null, the bounds become the object's rect; the
//       alignment is recomputed; 3 goes to the attached objects (run mode).
//   4   text_draw with arg as update rect, unless object flag 8 is set.
//   5   a blinking object (flags 1 or 2) draws (only its box while hidden)
//       and selects the ROOT's brush and pen again; else fills its rect
//       with the brush in use.
//   6   outlines the rect (arg non-null: into the open path).
//   7   queries by TextSubCode: 1024 result the modified flag (4 or 0) for
//       an input field, else 1; 1025 the colour; 1026, 1028, 1029, 1030
//       and 1033 the flags masked with 4, 1, 0x770, 8 and 0x2000, also the
//       result; 1027, 1031: 1; other sub-codes 0.
//   8   text_set.
//   9   the bounds into the ObjRect arg: the object's rect when no font is
//       selected yet, or in run mode unless gobj_bounds_recompute is set;
//       else text_bounds, realigned, normalised.
//   12, 20  the fill record (flag 4: pattern 1; a non-zero pattern becomes
//       1 and clears TEXT_F_TRANSPARENT, 0 sets it).
//   13, 21  the line record.
//   16  the run-mode fan-out of 4; drawn as 4 when no attached object drew.
//   41  arg non-null: editing starts (caret placed and shown, drawn); null:
//       editing ends (caret hidden) and, outside run mode, for a text that
//       is neither empty nor transparent, every later sibling overlapping
//       the rect is redrawn (4).  Both pass 41 to the attached TSO.
//   43 to 46  while editing the caret goes to the clicked x (GobjPoint arg).
//   50  while editing applies the KeyEvent arg (text_edit_key); when it
//       changed something the object is drawn and 50 goes to the TSO.
//   62  moves rect and anchor by the GobjPoint arg.
//   63  scales the anchor (GobjResizeArg), the height by fy and the mean
//       width by fx (both positive), then sends 3.
//   64  deep copy into arg (own buffer); 0 when memory runs out.
//   93  -1.
//   1028, 1029  for an input field the result of the first attached TINPUT;
//       else 0.
//   anything else 0; handled messages 1 unless stated.
int text_shape_proc(DrawingRecord* drawing, ObjRecord* obj, int16_t msg, void* arg);

// Applies one key to an edited text (the editor's text mode).  Results:
//   0  declined (codes 1-3, 9-11, 30 silently; with a beep: character 0, a
//      full buffer without TEXT_F_GROW or a failed growth, backspace at
//      caret 0, delete on an empty text, left at 0, right at the end, any
//      unknown code); nothing changed;
//   1  a character was inserted (a character event, or space 16): one byte,
//      or two for a double-byte character (KeyEvent::ch2 non-zero); with
//      TEXT_F_GROW a full buffer grows by exactly 16 bytes;
//   for the other named keys: (1 when the text changed) + (1 when the x
//   offset changed), so 0, 1 or 2.  Backspace and delete remove one
//   character, escape empties the text (the capacity stays), end and home
//   move the caret to the end and the start.
// A change sets TEXT_F_MODIFIED.  Null arguments give 0.
int text_edit_key(DrawingRecord* drawing, ObjRecord* obj, const KeyEvent* key);

// Draws the object: nothing without text buffer or drawing surface; the box
// is the rect, or its intersection with update (nothing when empty); the box
// is filled and/or outlined as the fill pattern and line style ask; unless
// the object is hidden (flag 0x200) the text lines follow, clipped to the
// box (style 0x40: to update, or the box widened by half its width on both
// sides).  The previous clip is restored.
void text_draw(DrawingRecord* drawing, ObjRecord* obj, const ObjRect* update);

// Message 8 by sub-code (TextSubCode).  1024 sets the text: a negative
// length, or characters missing for a positive one, give 0 and change
// nothing; a length above the capacity takes a new buffer of length + 1
// bytes (0 and nothing changed when that fails) and the capacity becomes
// the length; the caret goes to length/2 when centred, to the end when
// right aligned or when it lay beyond the new end, else to 0; unless
// text_notify_off is set, 50 with a null argument goes to the attached
// TSO.  1027 raises a mean width below 2 to 2, in the caller's record too.
// 1032 true sets flags 0x1001, false clears them and sets the capacity to
// the length.  Handled sub-codes give 1, others (and a null query) 0.
int text_set(DrawingRecord* drawing, ObjRecord* obj, GobjQuery* query);

// Recomputes the alignment offsets from the width w of the whole text:
// x offset -w/2 centred, -w right aligned, else 0; y offset -height/2
// centred vertically, -height anchored at the top, else 0.  In run mode
// while editing, the x offset shrinks so that the character under the caret
// (a space at the end) ends inside the rect's right edge.  1 when the x
// offset changed, else 0.
int text_align(DrawingRecord* drawing, ObjRecord* obj);

// The rect the text occupies, into out: width w of the text (in run mode the
// answer of TEXT_MSG_RUN_TEXT when there is one), raised to the font's
// widest character, height h = font height + 1; x from x - w/2 to x + w/2
// centred, x - w to x right aligned, else x to x + w; y from y - h/2 to
// y + h/2 centred vertically, y - h to y anchored at the top, else y to
// y + h.
void text_bounds(DrawingRecord* drawing, ObjRecord* obj, ObjRect* out);

// In run mode passes msg and arg to the first attached TSO object and gives
// its result; 0 otherwise (also without a TSO).
int text_notify_script(DrawingRecord* drawing, ObjRecord* obj, int16_t msg, void* arg);
