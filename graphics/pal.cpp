// pal: standard colour table, palette files, drawing palettes and the rules
// that turn colour values into GDI colours.
#include "graphics/pal.h"

#include <cstdlib>
#include <cstring>

#include "base/fmt.h"
#include "base/os.h"
#include "base/path.h"
#include "graphics/drw.h"
#include "graphics/gdraw.h"
#include "graphics/gobj_data.h"
#include "graphics/gr_disp.h"

namespace {

// The standard colour table loaded by gres_load_palettes (malloc), or null.
uint32_t* loaded_table = nullptr;

// Gives null for a null drawing as well as for one without a surface, so callers test a single
// pointer.
DcRecord* record_of(DrawingRecord* drawing) {
    return drawing ? drawing->surface : nullptr;
}

// 0xRRGGBB as a GDI colour (red in the low byte): the swapped value.
GdiColour swapped(uint32_t rgb) {
    // 0xFF8000 splits into red FF, green 80 and blue 00 and becomes 0x000080FF.
    return GDI_RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
}

// The value 0..15 of a hexadecimal digit in either case, or -1, which gres_read_hex_value takes as
// a bad character.
int hex_digit(int c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool is_blank(int c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

// Reads the palette file name in "{QVROOT}/drw"; null when it gives no table.
uint32_t* read_installed(PathObject* path, const char* name) {
    if (!path_set_dir(path, "{QVROOT}/drw") || !path_set_name(path, name))
        return nullptr;
    return gres_read_palette_file(path);
}

// A palette entry of the record as a GDI colour; black outside the palette.
GdiColour entry_colour(const DcRecord* rec, uint32_t index) {
    // A palette size of 0, as gdraw_rgb_mode leaves it, makes every index black. The size is
    // compared as unsigned, so the PAL_MAX_ENTRIES test is what bounds the read if the size were
    // ever negative.
    if (!rec || index >= (uint32_t)rec->palette_size || index >= PAL_MAX_ENTRIES)
        return GDI_RGB(0, 0, 0);
    return swapped(rec->palette[index]);
}

// A display of at most 256 colours (NUMCOLORS of the surface DC).
bool small_display(const DcRecord* rec) {
    if (!rec->dc)
        return false;
    // A count of 0 or below is not a small display, so a device that reports -1 for true colour
    // gives false.
    int n = gdi_dc_caps(rec->dc, GDI_NUMCOLORS);
    return n > 0 && n <= 256;
}

// The hosted drawing (a host program's view window; gr_set_host).
bool is_hosted(const DrawingRecord* drawing) {
    return drawing && drawing == gr_hosted_drawing();
}

} // namespace

// ---------------------------------------------------------------------------
// Standard colour table

const uint32_t* gres_builtin_colours(void) {
    return gobj_standard_colours;
}

const uint32_t* gres_standard_colours(void) {
    return loaded_table ? loaded_table : gobj_standard_colours;
}

void gres_load_palettes(int colour_count) {
    PathObject* path = path_new();
    // Returning here leaves loaded_table as it was.
    if (!path)
        return;
    char name[32];
    fmt_snprintf(name, sizeof name, "palette.%d", colour_count);
    // Only a null result leads on to palette.std. A file that opens but holds bad values still
    // gives a table, completed with built-in entries.
    uint32_t* table = read_installed(path, name);
    if (!table)
        table = read_installed(path, "palette.std");
    path_free(path);
    // The old table goes only after the new one has been read; on the first load this is
    // free(null), which does nothing.
    std::free(loaded_table);
    loaded_table = table; // null: the built-in table is used
}

uint32_t* gres_read_palette_file(PathObject* path) {
    if (!path)
        return nullptr;
    FILE* f = path_fopen(path, "r");
    if (!f)
        return nullptr;
    auto* table = static_cast<uint32_t*>(std::malloc(PAL_STANDARD_COUNT * sizeof(uint32_t)));
    if (!table) {
        std::fclose(f);
        return nullptr;
    }
    int n = 0;
    // The count is tested first, so values after the 72nd are not read. The first failed read ends
    // the file's part, and n is then the first entry still to fill.
    while (n < PAL_STANDARD_COUNT && gres_read_hex_value(f, &table[n]) == 0)
        n++;
    // A file holding "FF0000,00FF00" sets entries 0 and 1; entries 2..71 come from the built-in
    // table.
    for (; n < PAL_STANDARD_COUNT; n++)
        table[n] = gobj_standard_colours[n];
    std::fclose(f);
    return table;
}

int gres_read_hex_value(FILE* file, uint32_t* value) {
    if (!file || !value)
        return -1;
    // The first character is read apart from the loop, because the end of the file is a failure
    // here but ends a value normally later. An empty field counts as 0: "FF,,1" reads as 0xFF, 0,
    // 1.
    int c = std::fgetc(file);
    if (c == EOF)
        return -1;
    uint32_t v = 0;
    for (; c != EOF; c = std::fgetc(file)) {
        if (is_blank(c))
            continue;
        if (c == ',')
            break;
        // In "0xC0C0C0" the leading 0 is dropped here and the digits after the x form the value;
        // "12x34" gives 0x34.
        if (c == 'x' || c == 'X') {
            v = 0;
            continue;
        }
        int d = hex_digit(c);
        if (d < 0)
            return -1; // also every byte from 128 up
        // Unsigned arithmetic keeps the low 32 bits of a longer value: 123456789 becomes
        // 0x23456789.
        v = v * 16 + uint32_t(d);
    }
    *value = v;
    return 0;
}

// ---------------------------------------------------------------------------
// Drawing palette

void gdraw_palette_create(DrawingRecord* drawing, int count, const uint32_t* values) {
    DcRecord* rec = record_of(drawing);
    if (!rec)
        return;
    if (count > PAL_MAX_ENTRIES)
        count = PAL_MAX_ENTRIES;
    if (count < 0 || !values)
        count = 0;
    // Starts all zero and is copied whole below, so record entries from count on become 0 rather
    // than keeping older colours.
    uint32_t entries[PAL_MAX_ENTRIES] = {};
    for (int i = 0; i < count; i++)
        entries[i] = values[i] & 0xFFFFFF;
    gr_dc_acquire(rec);
    // The counts are compared first, so memcmp looks only at entries both palettes have. After
    // gdraw_rgb_mode the size is 0, so any non-empty palette differs and the branch below clears
    // the RGB flag.
    bool same = count == rec->palette_size &&
                std::memcmp(entries, rec->palette, size_t(count) * sizeof(uint32_t)) == 0;
    if (!same) {
        std::memcpy(rec->palette, entries, sizeof entries);
        rec->palette_size = int16_t(count);
        rec->flags &= int16_t(~GR_DC_RGB);
    }
    // The record's own copy: callers free their table after the call.
    rec->colour_table = rec->palette;
    // Runs for an unchanged palette too, so the DC is given the entries on every call.
    if (rec->dc)
        gdi_set_palette(rec->dc, rec->palette, rec->palette_size);
    gr_dc_release(rec);
}

void gdraw_rgb_mode(DrawingRecord* drawing) {
    DcRecord* rec = record_of(drawing);
    if (!rec)
        return;
    rec->colour_table = nullptr;
    rec->palette_size = 0;
    rec->flags |= GR_DC_RGB;
}

// Reads the record's palette; colour_table only serves as the test for whether a table is
// installed. A result of 0 may also be a real black entry.
uint32_t gdraw_colour_rgb(DrawingRecord* drawing, uint32_t index) {
    DcRecord* rec = record_of(drawing);
    if (!rec || !rec->colour_table || index >= (uint32_t)rec->palette_size ||
        index >= PAL_MAX_ENTRIES)
        return 0;
    return rec->palette[index] & 0xFFFFFF;
}

int gdraw_colour_highlight(DrawingRecord*) {
    return PAL_HIGHLIGHT;
}
int gdraw_colour_white(DrawingRecord*) {
    return PAL_WHITE;
}
int gdraw_colour_grey(DrawingRecord*) {
    return PAL_GREY;
}
int gdraw_colour_black(DrawingRecord*) {
    return PAL_BLACK;
}

// ---------------------------------------------------------------------------
// Resolving colour values

GdiColour gdraw_colour_ref(DrawingRecord* drawing, uint32_t value, int use, int solid) {
    DcRecord* rec = record_of(drawing);
    // Upper bits are dropped, not rejected: for a segment, 300 becomes index 44. RGB mode below
    // uses the whole value instead.
    uint32_t index = use == PAL_USE_SEGMENT ? (value & 0xFF) : (value & 0xFFFF);
    if (!rec)
        return GDI_PALETTEINDEX(index);
    if (rec->flags & GR_DC_RGB)
        return swapped(value);
    // This is the starting choice for brushes, pens and text; the segment and cursor cases replace
    // it.
    bool entry = is_hosted(drawing) && small_display(rec);
    switch (use) {
    case PAL_USE_PEN:
        entry = entry || !solid;
        break;
    case PAL_USE_TEXT:
        entry = entry || (rec->flags & GR_DC_PRINTER);
        break;
    case PAL_USE_SEGMENT:
        entry = !solid;
        break;
    case PAL_USE_CURSOR:
        entry = false;
        break;
    default:
        break;
    }
    return entry ? entry_colour(rec, index) : GDI_PALETTEINDEX(index);
}

GdiColour gdraw_colour_resolve(DrawingRecord* drawing, GdiColour ref) {
    switch (ref >> 24) {
    case 0x01:
        // 0x0100003A asks for entry 58. Without a record entry_colour gives black.
        return entry_colour(record_of(drawing), ref & 0xFFFF);
    case 0x02:
        return ref & 0xFFFFFF;
    default:
        return ref;
    }
}

void gdraw_install_colours(DrawingRecord* drawing, const uint32_t* table, int count) {
    // A negative count also selects RGB mode here, whereas gdraw_palette_create would make an
    // empty palette of it.
    if (count <= 0 || !table)
        gdraw_rgb_mode(drawing);
    else
        gdraw_palette_create(drawing, count, table);
}

// In palette mode both reference forms resolve to the same entry, so use changes the result only
// through the index width: 300 is entry 44 for a segment but black for a pen.
GdiColour gdraw_colour(DrawingRecord* drawing, uint32_t value, int use, int solid) {
    return gdraw_colour_resolve(drawing, gdraw_colour_ref(drawing, value, use, solid));
}
