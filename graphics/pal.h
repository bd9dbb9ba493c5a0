// pal: the colour model, palette files and the drawing palette.
//
// Objects store colour values, not RGB values.  In palette mode a colour
// value is an index into the drawing's colour table: entries 0..71 are the
// standard colours (loaded once per process from a palette file of the
// installation, else the built-in table), entries 72..127 the drawing's own.
// In RGB mode (a drawing whose colour table is empty) a colour value is
// 0xRRGGBB itself.
//
// There are no hardware palettes underneath: the drawing's "logical palette"
// is the list of 0xRRGGBB entries kept in its DcRecord (and handed to the DC
// for GDI_PALETTEINDEX colours); selecting and realising it is bookkeeping.
// Every colour value is resolved to a plain RGB GDI colour when a pen, brush
// or text colour is set (gdraw_colour).
//
// One rule for indices outside the palette: a palette index at or above the
// palette size (also any index while the drawing has no palette) is black,
// 0x000000.  gdraw_colour_rgb gives 0 for it, and every pen, brush, text and
// segment colour resolved from it draws black.
//
// Palette files ("{QVROOT}/drw/palette.N" for a desktop of N colours, else
// "{QVROOT}/drw/palette.std") hold up to 72 hexadecimal values 0xRRGGBB
// separated by commas; white space is ignored wherever it stands (also inside
// a value), a value may carry the prefix 0x or 0X (an x drops the digits
// before it), and the last value may end at the end of the file.  Entries a
// file does not give (from its first bad value on) are the built-in ones.
#pragma once

#include <cstdint>
#include <cstdio>

#include "platform/gdi/gdi.h"

struct DrawingRecord;
struct PathObject;

enum {
    PAL_STANDARD_COUNT = 72, // standard colours at the head of every colour table
    PAL_MAX_ENTRIES = 128,   // entries of a drawing palette at most
    PAL_BLACK = 48,          // black: default line and background colour
    PAL_HIGHLIGHT = 58,      // 0x9E9E9E: selection handles, rubber-band outlines
    PAL_GREY = 60,           // 0xC0C0C0
    PAL_WHITE = 63,          // default fill colour
};

// What a colour is resolved for (gdraw_colour_ref); each use has its rule.
enum PalUse {
    PAL_USE_BRUSH = 0,   // brush and fill background colours
    PAL_USE_PEN = 1,     // pen colours
    PAL_USE_TEXT = 2,    // text colours
    PAL_USE_SEGMENT = 3, // segment colours of a multi-colour polyline (index: low 8 bits)
    PAL_USE_CURSOR = 4,  // text cursor colours
};

// ---------------------------------------------------------------------------
// Standard colour table

// The built-in standard colours (72 values 0xRRGGBB).
const uint32_t* gres_builtin_colours(void);

// The standard colour table in use: the loaded table, else the built-in one.
// Never null; valid for the whole run.
const uint32_t* gres_standard_colours(void);

// Loads the standard colour table for a desktop of colour_count colours (-1
// for true colour): "palette.<colour_count>" in "{QVROOT}/drw", else
// "palette.std" there, else the built-in table.  A table loaded before is
// replaced.  Nothing is reported; when no path object can be allocated no
// table is loaded and the built-in table is used.
void gres_load_palettes(int colour_count);

// Reads a palette file.  Returns a 72-entry table from malloc (the caller
// frees it with free), with the built-in value in every entry the file does
// not give; null when the file cannot be opened or memory runs out.
uint32_t* gres_read_palette_file(PathObject* path);

// Reads one value of a palette file into *value.  Returns 0 with a value
// (ended by a comma or by the end of the file after at least one character),
// -1 at the end of the file before any character or on a character that is
// neither white space, a comma, x, X nor a hexadecimal digit (*value is then
// not set).
int gres_read_hex_value(FILE* file, uint32_t* value);

// ---------------------------------------------------------------------------
// Drawing palette (nothing without DcRecord)

// Makes the drawing's palette from count 0xRRGGBB values (at most 128 are
// taken; fewer than 0 count as 0) and selects it.  The record keeps its own
// copy of the values (DcRecord::colour_table points at that copy), so values
// may be freed after the call.  The same count and entries as the current
// palette only select it again.  A new palette switches RGB mode off.
void gdraw_palette_create(DrawingRecord* drawing, int count, const uint32_t* values);

// Switches the drawing to RGB mode: no colour table, palette size 0, the
// RGB flag set (the palette entries stay as they are).
void gdraw_rgb_mode(DrawingRecord* drawing);

// Installs a colour table of count entries in the drawing (copied, as
// gdraw_palette_create); an empty table (count 0 or table null) switches the
// drawing to RGB mode.
void gdraw_install_colours(DrawingRecord* drawing, const uint32_t* table, int count);

// The 0xRRGGBB value of a colour index of the drawing's colour table; 0 when
// the index is outside 0..palette size - 1 or there is no table.
uint32_t gdraw_colour_rgb(DrawingRecord* drawing, uint32_t index);

// The standard indices: 58, 63, 60 and 48 (the drawing is not used).
int gdraw_colour_highlight(DrawingRecord* drawing);
int gdraw_colour_white(DrawingRecord* drawing);
int gdraw_colour_grey(DrawingRecord* drawing);
int gdraw_colour_black(DrawingRecord* drawing);

// ---------------------------------------------------------------------------
// Resolving colour values

// The GDI colour reference of a colour value for a use (PalUse), as the
// Windows platform forms it: in RGB mode the swapped value 0x00BBGGRR;
// otherwise GDI_PALETTEINDEX(low 16 bits; low 8 for segments), or, for a
// non-solid pen or segment (solid = 0), for text on a printer surface and
// for the hosted drawing on a display of at most 256 colours, the palette
// entry as a GDI colour (black outside the palette).  Without DcRecord the
// palette-index form (swapped in no case).
GdiColour gdraw_colour_ref(DrawingRecord* drawing, uint32_t value, int use, int solid);

// A GDI colour reference as the plain RGB GDI colour (0x00BBGGRR) it draws
// with on the drawing: GDI_PALETTEINDEX(i) is palette entry i (black when
// i is at or above the palette size), 0x02000000 | colour (palette-relative
// RGB) is that colour, anything else is taken as it is.
GdiColour gdraw_colour_resolve(DrawingRecord* drawing, GdiColour ref);

// gdraw_colour_resolve(gdraw_colour_ref(...)): the RGB GDI colour a colour
// value is drawn with.
GdiColour gdraw_colour(DrawingRecord* drawing, uint32_t value, int use, int solid);
