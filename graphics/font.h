// font: the font family list, the font cache of a drawing surface, and the
// drawing and measuring of text blocks.
//
// Text objects name their font by a face name, a height and three style
// bits (TextBlock, graphics/gobj_data.h).  This module keeps the process-
// wide list of installed font families with the font substitutes, answers
// face-name questions of the editor's font dialog, caches the fonts of each
// drawing surface (DcRecord: font_cache, font_entry, font_count) and draws
// and measures the text of a text block: lines, the text cursor in its two
// forms, extents, and the character position under a mouse x.
//
// Font substitutes map the Windows face names that drawings use to
// installed families.  They are read once, with the family list, from the
// section "FontSubstitutes" of the shipped file "drw/fontsubs.ini" (found
// along QVPATH/QVROOT) and then of the settings file "win.ini", whose
// entries add to and override the shipped ones.  A key is cut at its first
// comma; a value is "face[,charset]".  The substitutes reach the drawing
// layer as the table of gdi_set_font_substitutes, set whenever the list is
// built or freed: a face that is an installed family is not substituted,
// and the face "DEFAULT" means "System".
//
// Text lengths are never trusted: a block's text is taken up to its length,
// its capacity and its terminating zero, whichever comes first.  Operations
// that take a drawing do nothing without DcRecord (or as stated).
#pragma once

#include <cstddef>
#include <cstdint>

#include "graphics/gobj.h"
#include "graphics/gobj_data.h"
#include "platform/gdi/gdi.h"

struct DrawingRecord;
struct DcRecord;

// Style bits of a text block.
enum GdrawTextStyle : uint16_t {
    GDRAW_TEXT_ITALIC = 0x1,
    GDRAW_TEXT_UNDERLINE = 0x2,
    GDRAW_TEXT_BOLD = 0x20,
};

// A list box of face names (the editor's font dialogs implement it).
struct GresFaceListBox {
    void* ctx;                                // the dialog's own data
    int (*add)(void* ctx, const char* face);  // adds a text; its index
    int (*select)(void* ctx, int index);      // selects an index; its result
};

// A text size in logical units.
struct GdrawSize {
    int32_t cx; // width
    int32_t cy; // height
};

// Text metrics of gdraw_text_metrics.
struct GdrawTextMetrics {
    int32_t valid;      // 1 when filled
    int32_t height;     // text height
    int32_t mean_width; // (average + maximum) / 2
    int32_t ave_width;  // average character width
    int32_t max_width;  // widest character
};

// ---------------------------------------------------------------------------
// Families and faces

// The font family list (built on first use, with the substitutes, and kept
// for the run): every installed family under its own name, then each
// substitute that is not a listed family, under the substitute's name with
// the description of the family it maps to (a substitute whose family is
// not installed is left out).  *list receives the entries; returns their
// number (0 and a null list when there are none: the list is then built
// again at the next call).
int gres_font_list(const GdiFont** list);

// Forgets the family list and the substitutes (built again at next use).
void gres_font_list_free(void);

// Writes the default face (at most 32 bytes with the zero): the listed
// name of "Helv" (any case) when it is in the list, else "DEFAULT".
void gres_default_face(char* buffer);

// Fills a face list box with the face names in list order (names equal to
// the one before but for case are passed over) and selects the entry whose
// name equals face exactly (index 0 when none).  A face "DEFAULT" (any case)
// is first replaced in the buffer by the first listed face.  Returns the
// result of the select call, 0 when no font is listed.
int gres_fill_face_list(const GresFaceListBox* box, char* face);

// Writes "family:" and the face of the system's fixed font ("family:" and
// "Fixedsys" when it cannot be had) into buffer (size bytes, terminated).
// Returns buffer.
char* gres_fixed_face(char* buffer, size_t size);

// The list entry whose face equals face without regard to case, or null.
const GdiFont* gres_find_font(const char* face);

// 1 when two face names are equal without regard to case, else 0.
int gdraw_same_face(const char* a, const char* b);

// ---------------------------------------------------------------------------
// Fonts of a surface

// Finds or makes the block's font in the drawing's cache (same face in any
// case, height, weight 700 for bold else 400, italic, underline), selects it
// with the block's colour and sets the block's descent and mean width
// (height * 1000 / text height * ((maximum + average width) / 2) / 1000; a
// text height of 0 counts as 1).  A face "DEFAULT" becomes "System" in the
// block.  A new entry takes the family's description when the face is
// listed, else the face alone (character set 1).  Out of memory: nothing is
// selected and the block keeps its entry.
void gdraw_text_font(DrawingRecord* drawing, TextBlock* block);

// Selects the block's cached font (made on the DC when it is not the one
// selected; nothing when the entry is not in the drawing's cache) and sets
// the text colour (text colour rule) in the DC and the DcRecord.  Nothing
// without a font entry.
void gdraw_set_font(DrawingRecord* drawing, uint32_t colour, TextBlock* block);

// Empties the drawing's font cache.
void gdraw_free_fonts(DrawingRecord* drawing);

// Frees the font cache entries of a record (its release does this).
void gres_font_cache_release(DcRecord* rec);

// ---------------------------------------------------------------------------
// Text of a block

// Draws the block's text, transparent: lines end at a carriage return (a
// line feed right after it is passed over too); the first baseline is at
// y + y offset + descent, each next one a block height lower; empty lines
// are not drawn.  Needs a DcRecord and text.
void gdraw_text_out(DrawingRecord* drawing, TextBlock* block);

// The size of the first count bytes (bounded by the text): with a font
// entry, text and a count other than 0 measured with the block's font
// (height + 1); otherwise count * mean width by block height + 1.
void gdraw_text_extent(DrawingRecord* drawing, TextBlock* block, GdrawSize* out, int count);

// Moves the text cursor to the character under the point's x on the first
// line: the distance from the text's left edge is used up character by
// character (a double-byte character in one step); x left of the block
// gives 0, right of the line's end the line's length.  Needs a DcRecord
// with clipping on, a font entry and text.
void gdraw_position_from_x(DrawingRecord* drawing, TextBlock* block, const GobjPoint* point);

// Sets the cursor position (bounded by the text) and its offset: the
// extent of the bytes before it, the y reduced by the block height.
void gdraw_set_cursor(DrawingRecord* drawing, TextBlock* block, int position);

// The text cursor.  Outside run mode a line, two device pixels wide, in
// the rubber-band pen (XOR): both calls draw the same and so toggle it.  In
// run mode the character cell at the cursor (a blank at the end of the
// text) in inverted colours (on) or in its own colours (off); colour is the
// fill record whose colour is the cell's background.
void gdraw_cursor_on(DrawingRecord* drawing, TextBlock* block, const FillRecord* colour);
void gdraw_cursor_off(DrawingRecord* drawing, TextBlock* block, const FillRecord* colour);

// The metrics of the block's font (selected with colour 0); a static record
// overwritten by each call, zero (valid 0) without DcRecord.
const GdrawTextMetrics* gdraw_text_metrics(DrawingRecord* drawing, TextBlock* block);
