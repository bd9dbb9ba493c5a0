// legend: the LEGEND scale object's drawing and messages.
//
// A LEGEND (type 20) is a scale: a framed rectangle with major tick marks,
// labels and minor tick marks between a "from" and a "to" value, laid out
// vertically or horizontally.  Its class data (LegendData,
// graphics/gobj_data.h) is created, freed, copied, read and written by
// legend_proc (graphics/gobj_data_misc.cpp), which passes every other
// message here.  The scale values are set at run time by the legend
// animation through the set sub-codes 5123 to 5126; drawings store only the
// frame and the label font.
//
// Layout (legend_layout), with lh the label font's height and cw the mean
// of its average and widest character (the text block's own values without
// a surface):
// - Orientation -1 becomes 3 when the frame is less high than wide, else 0,
//   and is stored.  0: vertical, ticks on the right edge; 1: vertical,
//   ticks on the left edge; 2: horizontal, ticks rising from the bottom
//   edge; 3: horizontal, ticks hanging from the top edge.
// - Step mode 1: the steps are value distances (n = trunc((to - from) /
//   major) intervals); step mode 0: they are interval counts (n =
//   trunc(major), label step (to - from) / major).  From equal to to in
//   step mode 1 is drawn as step mode 0.  Minor ticks likewise with the
//   minor step.  A step of 0, or a count that is not a finite number, gives
//   no ticks of that kind; a negative count draws nothing; counts above
//   32767 are taken as 32767.  Ticks 0..n (and 0..m) are drawn.
// - Labels: kind 0 the value through the format when fmt_format_ok(format,
//   "feEgG") holds for it, else through "%3.0f"; kind 1 the value (a time,
//   seconds since 1980) through the date/time picture in the format field,
//   empty for 0; kind 2 the label table's entry i, empty beyond the entries
//   the table holds.  A label has at most 32 characters; the format field
//   is read up to 32 characters.  Horizontal labels are centred on their
//   tick and kept half a character width inside the frame.
#pragma once

#include <cstdint>

#include "graphics/gobj.h"
#include "graphics/gobj_data.h"

struct DrawingRecord;

// Sub-codes of messages 7 and 8.
enum LegendSubCode : int16_t {
    LEGEND_SC_CORNER1 = 5121, // GobjPoint: first corner
    LEGEND_SC_CORNER2 = 5122, // GobjPoint: second corner
    LEGEND_SC_FROM = 5123,    // set only, double: from value
    LEGEND_SC_TO = 5124,      // set only, double: to value
    LEGEND_SC_MAJOR = 5125,   // set only, double: major step
    LEGEND_SC_MINOR = 5126,   // set only, double: minor step
    LEGEND_SC_FONT = 5133,    // TextFontRecord (graphics/text.h), as 1027
    LEGEND_SC_COLOUR = 5135,  // int32_t label colour, as 1025
};

// Characters of a label at most; its buffer holds one more for the zero.
enum { LEGEND_LABEL_CHARS = 32 };

// One element of a laid-out scale.
enum LegendItemKind : int16_t {
    LEGEND_MAJOR = 1, // a major tick mark
    LEGEND_MINOR = 2, // a minor tick mark
    LEGEND_LABEL = 3, // a label
};
struct LegendItem {
    int16_t kind;                       // LegendItemKind
    int16_t index;                      // tick number i or j
    GobjPoint p[2];                     // ticks: the line's ends; labels: p[0] the anchor
    int32_t x_offset;                   // labels: offset of the text from the anchor
    int32_t y_offset;                   // labels
    char text[LEGEND_LABEL_CHARS + 1];  // labels: the text, zero terminated
};

// The second-level procedure (messages other than 1, 2, 10, 11, 64):
//   3   the label font is found or added in the drawing's font cache, then
//       3 goes to the attached objects (run mode); 1.
//   4, 16  draws the scale (legend_draw); 1.
//   5   fills the frame with the caller's brush; 6 outlines it (arg non-null:
//       into the open path); 1.
//   7   5121, 5122 the corners; 1025, 5135 the colour (also the result);
//       1027, 5133 the font record; other sub-codes 1.
//   8   5121, 5122 corners; 5123..5126 from, to, major and minor step; 1025,
//       5135 colour; 1027, 5133 font record (a mean width below 2 becomes
//       2, but 0, the face's own width, stays); other sub-codes 1.
//   9   the frame, ordered, into the ObjRect arg; 1.
//   12, 13  the FillRecord / LineRecord; 1.
//   15  the first corner twice (two GobjPoints); 1.
//   62  both corners move by the GobjPoint arg; 1.
//   63  each corner coordinate is scaled about the origin (GobjResizeArg,
//       rounded), then the frame ordered; 1.
//   65  1.
//   66 to 71  outline editing through a PointBuf as a BOX without corners:
//       66 corners from points 0 and 1, ordered; 67 the two corners (0 when
//       memory runs out); 68 with exactly 2 points the rubber-band
//       rectangle; 69 the moved point becomes the cursor; 70 starts a list
//       of two points at the cursor (0 with more than one point or out of
//       memory); 71 gives 2.
//   93  0; anything else 0.
int legend_shape_proc(DrawingRecord* drawing, ObjRecord* obj, int16_t msg, void* arg);

// Lays the scale out (chooses and stores the orientation -1): writes up to
// max items into items (items may be null with max 0), major ticks and
// labels in tick order, then minor ticks.  Returns the number of items the
// scale has (more than max when they did not all fit); 0 for a null object
// or one that is no LEGEND.
int legend_layout(DrawingRecord* drawing, ObjRecord* obj, LegendItem* items, int max);

// Draws the scale: the frame (filled when the fill style is non-zero,
// outlined when the line style is), clipped to the frame within the
// current clip, then the ticks in a solid pen of the line record's colour
// and width and the labels in the label font and colour.  Nothing when the
// frame lies outside the clip.  The clip and the text block are restored.
void legend_draw(DrawingRecord* drawing, ObjRecord* obj);

// The label text of tick i with value (kinds above) into out, which holds
// LEGEND_LABEL_CHARS + 1 bytes.  Returns its length.
int legend_label_text(const LegendData* legend, int i, double value, char* out);

// Gives the legend a zeroed label table of count 32-character entries
// (count 0: none), freeing the table it had: 0, or -1 when memory runs out
// (the legend then has no table).  The count is kept with the table.
int legend_labels_alloc(LegendData* legend, int count);
// Frees the label table; the legend has none afterwards.
void legend_labels_free(LegendData* legend);
