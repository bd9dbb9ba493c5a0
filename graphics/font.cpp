// font: family list and substitutes, surface font caches, text output,
// extents, the text cursor and positions.
#include "graphics/font.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <strings.h>
#include <string>
#include <vector>

#include "base/msg.h"
#include "base/path.h"
#include "graphics/drw.h"
#include "graphics/gdraw.h"
#include "graphics/gdraw_int.h"
#include "graphics/gr_disp.h"
#include "graphics/pal.h"
#include "platform/os/osl.h"

namespace {

// The same section name is read from both files, so add_substitute handles the entries of either
// one.
const char* const SUBST_SECTION = "FontSubstitutes";
const char* const SUBST_FILE = "drw/fontsubs.ini"; // along QVPATH / QVROOT
const char* const SETTINGS_FILE = "win.ini";
// Taken from the field itself, so copies and length checks follow its size. A face that fits has
// at most FACE - 1 characters before its zero.
const size_t FACE = sizeof(GdiFont{}.face); // 32

// One font substitute.
struct Substitute {
    std::string name;   // the face drawings name (key cut at its first comma)
    std::string face;   // the face it maps to
    int charset;        // character set of the value, 1 without one
};

// The process-wide family list and substitutes.
struct FontList {
    // Stays false after a build that found nothing, which makes the next gres_font_list call build
    // again.
    bool built = false;               // built and not empty
    // gres_font_list and gres_find_font hand out pointers into this vector. They hold only until
    // build_list or gres_font_list_free clears it.
    std::vector<GdiFont> fonts;       // families, then substitutes
    std::vector<Substitute> substs;   // the substitutes read
    // Bounds the searches for installed families. Substitutes are appended behind this index, so
    // they do not count as installed.
    size_t families = 0;              // entries of installed families at the head
};
FontList font_list;

// A font cache entry of a surface (newest first).
struct FontEntry {
    GdiFont font;    // the font's description
    FontEntry* next; // next older entry
};

// The buffer must have FACE bytes. A null face is written as an empty string, and a longer one is
// cut to 31 characters plus the zero.
void copy_face(char* out, const char* face) {
    std::snprintf(out, FACE, "%s", face ? face : "");
}

bool ascii(const char* s) {
    for (; *s; s++)
        if (static_cast<unsigned char>(*s) >= 0x80)
            return false;
    return true;
}

// ---- Substitutes -------------------------------------------------------

int add_substitute(void* ctx, const char* key, const char* value) {
    // For example, the key "Tms Rmn,0" with the value "Times New Roman,204" gives the name "Tms
    // Rmn", the face "Times New Roman" and the charset 204. Only blanks at the end of a name or
    // face are removed, and an entry with either one empty is skipped.
    auto* substs = static_cast<std::vector<Substitute>*>(ctx);
    std::string name(key);
    name = name.substr(0, name.find(','));
    while (!name.empty() && name.back() == ' ')
        name.pop_back();
    std::string face(value), charset;
    size_t comma = face.find(',');
    if (comma != std::string::npos) {
        charset = face.substr(comma + 1);
        face = face.substr(0, comma);
    }
    while (!face.empty() && face.back() == ' ')
        face.pop_back();
    if (name.empty() || face.empty())
        return 1;
    // The mask keeps the character set within one byte, the width build_list stores: "204" stays
    // 204 and "300" becomes 44. Text without a leading number gives 0, while a value without a
    // comma gives 1.
    int cs = comma == std::string::npos ? 1 : std::atoi(charset.c_str()) & 0xFF;
    for (Substitute& s : *substs) {
        // Replacing in place keeps one entry per name, so find_substitute has a single answer
        // whatever the case of the key.
        if (strcasecmp(s.name.c_str(), name.c_str()) == 0) {
            s.face = face; // a later file overrides
            s.charset = cs;
            return 1;
        }
    }
    substs->push_back({name, face, cs});
    return 1;
}

void read_substitutes(std::vector<Substitute>* substs) {
    // The shipped file has to be read first, because add_substitute lets a later entry replace an
    // earlier one. If it is not found, the settings file is still read.
    PathObject* path = path_search(nullptr, SUBST_FILE);
    if (path) {
        char text[4096];
        if (path_to_text(path, text, sizeof text))
            osl_ini_walk(text, SUBST_SECTION, add_substitute, substs);
        // The path is freed whether or not it could be turned into text.
        path_free(path);
    }
    osl_settings_walk(SETTINGS_FILE, SUBST_SECTION, add_substitute, substs);
}

const Substitute* find_substitute(const char* face) {
    for (const Substitute& s : font_list.substs)
        if (strcasecmp(s.name.c_str(), face) == 0)
            return &s;
    return nullptr;
}

bool is_family(const char* face) {
    // Needs font_list.families to be set already; build_list sets it right after the families are
    // collected.
    for (size_t i = 0; i < font_list.families; i++)
        if (strcasecmp(font_list.fonts[i].face, face) == 0)
            return true;
    return false;
}

// Hands the drawing layer's substitutes to gdi: a face that is no installed
// family is drawn with its substitute, and "DEFAULT" is "System" (drawn with
// the substitute of System when System is no family).
void set_gdi_substitutes() {
    // The table entries point into the strings of font_list.substs, so that vector must not change
    // between filling the table and handing it over.
    std::vector<GdiFontSubst> list;
    for (const Substitute& s : font_list.substs)
        if (strcasecmp(s.name.c_str(), "DEFAULT") != 0 && !is_family(s.name.c_str()))
            list.push_back({s.name.c_str(), s.face.c_str()});
    const Substitute* system = is_family("System") ? nullptr : find_substitute("System");
    if (system)
        list.push_back({"DEFAULT", system->face.c_str()});
    gdi_set_font_substitutes(list.data(), list.size());
}

// ---- Families ----------------------------------------------------------

int add_family(void* ctx, const char* family, int fixed) {
    auto* fonts = static_cast<std::vector<GdiFont>*>(ctx);
    if (!family || !*family || !ascii(family) || std::strlen(family) >= FACE)
        return 1; // a face the code page cannot name
    // Families that differ only in case are listed once, under the spelling that came first.
    for (const GdiFont& f : *fonts)
        if (strcasecmp(f.face, family) == 0)
            return 1;
    // The height stays 0 here: the entry is a template, and gdraw_text_font fills in height,
    // weight and style for each font it makes from it.
    GdiFont f = {};
    f.weight = 400;
    f.charset = 0;                         // ANSI
    f.pitch_family = fixed ? 0x31 : 0x22; // fixed/modern, variable/swiss
    copy_face(f.face, family);
    fonts->push_back(f);
    return 1;
}

// Reads the substitutes, collects the families, appends the substitutes that map to a family, and
// last hands the table to gdi. The gdi table depends on is_family, so it cannot be set before the
// families are known.
void build_list() {
    FontList& l = font_list;
    l.fonts.clear();
    l.substs.clear();
    try {
        read_substitutes(&l.substs);
        gdi_font_families(add_family, &l.fonts);
        // Must be fixed before the loop, which appends to the same vector while it searches the
        // families at its head.
        l.families = l.fonts.size();
        for (const Substitute& s : l.substs) {
            if (s.name.size() >= FACE || is_family(s.name.c_str()))
                continue;
            const GdiFont* target = nullptr;
            // Only installed families are searched, so a substitute that maps to another
            // substitute is not followed and gets no list entry.
            for (size_t i = 0; i < l.families && !target; i++)
                if (strcasecmp(l.fonts[i].face, s.face.c_str()) == 0)
                    target = &l.fonts[i];
            if (!target)
                continue;
            // The copy is made before push_back, which may move the vector's storage and leave
            // target pointing at freed memory.
            GdiFont f = *target;
            f.charset = uint8_t(s.charset);
            copy_face(f.face, s.name.c_str());
            l.fonts.push_back(f);
        }
    } catch (const std::bad_alloc&) {
        // A partly built list is dropped whole, so built becomes false below and a later call
        // starts afresh.
        l.fonts.clear();
        l.substs.clear();
        l.families = 0;
    }
    l.built = !l.fonts.empty();
    // Guarded separately because the table needs memory of its own. If that fails the family list
    // is kept and only gdi's substitutes are cleared.
    try {
        set_gdi_substitutes();
    } catch (const std::bad_alloc&) {
        gdi_set_font_substitutes(nullptr, 0);
    }
}

// ---- Text of a block -----------------------------------------------------

// The usable length of a block's text: its length bounded by the capacity
// and by the terminating zero.
int text_len(const TextBlock* t) {
    // The smallest bound wins: with length 10, capacity 8 and a zero at index 5 the result is 5.
    // The zero is searched for only within the first two bounds, so text without one is not read
    // past its capacity.
    if (!t || !t->text || t->length <= 0 || t->capacity <= 0)
        return 0;
    int n = std::min<int>(t->length, t->capacity);
    const void* z = std::memchr(t->text, 0, size_t(n));
    return z ? int(static_cast<const char*>(z) - t->text) : n;
}

// The block's pointer is compared but not read, so the walk itself works even when that pointer's
// entry has been released. Callers must use the returned entry and treat null as no font.
FontEntry* find_entry(DcRecord* rec, const void* entry) {
    for (auto* e = static_cast<FontEntry*>(rec->font_cache); e; e = e->next)
        if (e == entry)
            return e;
    return nullptr;
}

int16_t clamp16(int64_t v) {
    return int16_t(std::clamp<int64_t>(v, INT16_MIN, INT16_MAX));
}

} // namespace

// ---------------------------------------------------------------------------
// Families and faces

int gres_font_list(const GdiFont** list) {
    if (!font_list.built)
        build_list();
    if (list)
        *list = font_list.fonts.empty() ? nullptr : font_list.fonts.data();
    return int(font_list.fonts.size());
}

void gres_font_list_free(void) {
    font_list.fonts.clear();
    font_list.substs.clear();
    font_list.families = 0;
    font_list.built = false;
    gdi_set_font_substitutes(nullptr, 0);
}

const GdiFont* gres_find_font(const char* face) {
    if (!face)
        return nullptr;
    const GdiFont* list = nullptr;
    int n = gres_font_list(&list);
    for (int i = 0; i < n; i++)
        if (strcasecmp(list[i].face, face) == 0)
            return &list[i];
    return nullptr;
}

int gdraw_same_face(const char* a, const char* b) {
    return a && b && strcasecmp(a, b) == 0 ? 1 : 0;
}

void gres_default_face(char* buffer) {
    if (!buffer)
        return;
    const GdiFont* helv = gres_find_font("Helv");
    copy_face(buffer, helv ? helv->face : "DEFAULT");
}

int gres_fill_face_list(const GresFaceListBox* box, char* face) {
    const GdiFont* list = nullptr;
    int n = gres_font_list(&list);
    if (!box || !box->add || n == 0)
        return 0;
    // Done before the loop so that the exact comparison there matches the first entry. The
    // caller's buffer must be writable and hold FACE bytes.
    if (face && strcasecmp(face, "DEFAULT") == 0)
        copy_face(face, list[0].face);
    int wanted = -1;
    const char* last = nullptr;
    for (int i = 0; i < n; i++) {
        if (last && strcasecmp(last, list[i].face) == 0)
            continue;
        int index = box->add(box->ctx, list[i].face);
        // The index returned by add is remembered, not i: passed-over names make the two differ,
        // and the list box may place its items in its own order. The first match is kept.
        if (wanted < 0 && face && std::strcmp(list[i].face, face) == 0)
            wanted = index;
        last = list[i].face;
    }
    return box->select ? box->select(box->ctx, wanted < 0 ? 0 : wanted) : 0;
}

char* gres_fixed_face(char* buffer, size_t size) {
    if (!buffer || size == 0)
        return buffer;
    char family[64];
    if (gdi_fixed_font_family(family, sizeof family) != 0 || !ascii(family))
        std::snprintf(family, sizeof family, "Fixedsys");
    std::snprintf(buffer, size, "family:%s", family);
    return buffer;
}

// ---------------------------------------------------------------------------
// Fonts of a surface

void gdraw_set_font(DrawingRecord* drawing, uint32_t colour, TextBlock* block) {
    DcRecord* rec = gdraw_record(drawing);
    if (!rec || !block || !block->font)
        return;
    GdrawDcHold hold(rec);
    // When the entry is already the selected one, only the colour is set. An entry that is not in
    // this surface's cache returns early, leaving both font and colour as they were.
    if (block->font != rec->font_entry) {
        FontEntry* e = find_entry(rec, block->font);
        if (!e)
            return;
        // The record is updated even when there is no DC; only the gdi calls depend on one.
        rec->font = e->font;
        rec->font_made = 1;
        rec->font_entry = e;
        if (hold.dc())
            gdi_select_font(hold.dc(), &rec->font);
    }
    GdiColour c = gdraw_colour(drawing, colour, PAL_USE_TEXT, 1);
    rec->text_colour = c;
    if (hold.dc())
        gdi_set_text_colour(hold.dc(), c);
}

void gdraw_text_font(DrawingRecord* drawing, TextBlock* block) {
    DcRecord* rec = gdraw_record(drawing);
    if (!rec || !block)
        return;
    char face[FACE];
    std::memcpy(face, block->face, FACE - 1); // a stored face may fill all 32 bytes
    face[FACE - 1] = 0;
    if (strcasecmp(face, "DEFAULT") == 0) {
        copy_face(face, "System");
        copy_face(block->face, "System");
    }
    int32_t weight = (block->style & GDRAW_TEXT_BOLD) ? 700 : 400;
    uint8_t italic = (block->style & GDRAW_TEXT_ITALIC) ? 1 : 0;
    uint8_t underline = (block->style & GDRAW_TEXT_UNDERLINE) ? 1 : 0;
    FontEntry* entry = nullptr;
    // Face, height, weight, italic and underline together are the cache key. A field that is to
    // vary between blocks must be compared here as well, or blocks would share the wrong font.
    for (auto* e = static_cast<FontEntry*>(rec->font_cache); e && !entry; e = e->next) {
        const GdiFont& f = e->font;
        if (strcasecmp(f.face, face) == 0 && f.height == block->height &&
            f.weight == weight && f.italic == italic && f.underline == underline)
            entry = e;
    }
    if (!entry) {
        entry = new (std::nothrow) FontEntry();
        if (!entry)
            return;
        const GdiFont* family = gres_find_font(face);
        if (family) {
            // Copying the description keeps the cache entry independent of the family list, which
            // can be freed and rebuilt while surfaces still hold their fonts.
            entry->font = *family;
        } else {
            copy_face(entry->font.face, face);
            entry->font.charset = 1;
        }
        entry->font.height = block->height;
        entry->font.width = 0;
        entry->font.weight = weight;
        entry->font.underline = underline;
        entry->font.italic = italic;
        entry->font.quality = 0;
        entry->next = static_cast<FontEntry*>(rec->font_cache);
        rec->font_cache = entry;
        rec->font_count++;
    }
    // Has to be set before gdraw_set_font, which selects whatever entry the block names. The
    // metrics read next are then those of this font.
    block->font = entry;
    GdiTextMetrics tm = {};
    {
        GdrawDcHold hold(rec);
        gdraw_set_font(drawing, uint32_t(block->colour), block);
        if (hold.dc())
            gdi_text_metrics(hold.dc(), &tm);
    }
    block->descent = tm.descent;
    // With a block height of 20, a text height of 16, a maximum width of 30 and an average of 10,
    // this gives 20 * 1000 / 16 = 1250, times 20 is 25000, and over 1000 is 25. Without metrics
    // the widths are 0, so the mean width is 0.
    int64_t th = tm.height ? tm.height : 1;
    int64_t mean = int64_t(block->height) * 1000 / th *
                   ((int64_t(tm.max_char_width) + tm.ave_char_width) / 2) / 1000;
    block->mean_width = clamp16(mean);
}

void gres_font_cache_release(DcRecord* rec) {
    if (!rec)
        return;
    // The next pointer is read before the entry is deleted.
    auto* e = static_cast<FontEntry*>(rec->font_cache);
    while (e) {
        FontEntry* next = e->next;
        delete e;
        e = next;
    }
    rec->font_cache = nullptr;
    // Left set, it would equal the font of a block that still names the freed entry, and
    // gdraw_set_font would skip its lookup. After a release, gdraw_text_font must run again to
    // give such a block a new entry.
    rec->font_entry = nullptr;
    rec->font_count = 0;
}

void gdraw_free_fonts(DrawingRecord* drawing) {
    gres_font_cache_release(gdraw_record(drawing));
}

// ---------------------------------------------------------------------------
// Text of a block

void gdraw_text_out(DrawingRecord* drawing, TextBlock* block) {
    DcRecord* rec = gdraw_record(drawing);
    int len = text_len(block);
    if (!rec || len == 0)
        return;
    GdrawDcHold hold(rec);
    GdiDc* dc = hold.dc();
    if (!dc)
        return;
    gdi_set_bk_mode(dc, GDI_TRANSPARENT);
    int64_t x = int64_t(block->x) + block->x_offset;
    // Logical y grows upward, so later lines have smaller values: y 100, offset 0, descent 4 and
    // height 20 put the baselines at 104, 84 and 64. The sums are 64-bit and clamped only when
    // drawn.
    int64_t base = int64_t(block->y) + block->y_offset + block->descent;
    const char* t = block->text;
    int i = 0;
    while (i < len) {
        int start = i;
        // For "ab\r\n\rcd" this draws "ab", passes an empty line and draws "cd" two block heights
        // below. A line feed that does not follow a carriage return stays part of the line's text.
        while (i < len && t[i] != '\r')
            i++;
        if (i > start)
            gdi_text_out(dc, int32_t(std::clamp<int64_t>(x, INT32_MIN, INT32_MAX)),
                         int32_t(std::clamp<int64_t>(base, INT32_MIN, INT32_MAX)), t + start,
                         i - start);
        if (i < len) {
            i++; // the carriage return
            if (i < len && t[i] == '\n')
                i++;
        }
        base -= block->height;
    }
}

void gdraw_text_extent(DrawingRecord* drawing, TextBlock* block, GdrawSize* out, int count) {
    if (!block || !out)
        return;
    int len = text_len(block);
    count = std::clamp(count, 0, len);
    DcRecord* rec = gdraw_record(drawing);
    // A count of 0 skips measuring and falls to the estimate below, which gives width 0 and the
    // block height + 1.
    if (rec && block->font && len > 0 && count != 0) {
        GdrawDcHold hold(rec);
        gdraw_set_font(drawing, uint32_t(block->colour), block);
        int32_t cx = 0, cy = 0;
        if (hold.dc() && gdi_text_extent(hold.dc(), block->text, count, &cx, &cy)) {
            out->cx = cx;
            out->cy = cy + 1;
            return;
        }
    }
    // Also reached when there is no DC or the measuring fails. Five bytes at a mean width of 8
    // give 40.
    out->cx = int32_t(int64_t(count) * block->mean_width);
    out->cy = block->height + 1;
}

void gdraw_set_cursor(DrawingRecord* drawing, TextBlock* block, int position) {
    if (!block)
        return;
    position = std::clamp(position, 0, text_len(block));
    GdrawSize size = {0, 0};
    gdraw_text_extent(drawing, block, &size, position);
    block->cursor_dx = size.cx;
    // Comes to 1 for an estimated extent. A measured height of 18 in a block of height 20 gives 18
    // + 1 - 20 = -1.
    block->cursor_dy = size.cy - block->height;
    block->caret = int16_t(position);
}

void gdraw_position_from_x(DrawingRecord* drawing, TextBlock* block, const GobjPoint* point) {
    DcRecord* rec = gdraw_record(drawing);
    int len = text_len(block);
    if (!rec || !(rec->flags & GR_DC_CLIP) || !point || !block->font || len == 0)
        return;
    int i = 0;
    {
        GdrawDcHold hold(rec);
        GdiDc* dc = hold.dc();
        if (!dc)
            return;
        gdraw_set_font(drawing, uint32_t(block->colour), block);
        int64_t d = int64_t(point->x) - block->x - block->x_offset;
        const char* t = block->text;
        // With characters 10 wide and a distance of 25, the remainder runs 15, 5, -5 and the
        // position is 3: the character the point falls in is counted as passed. A distance of 0 or
        // less leaves position 0.
        while (d > 0 && i < len && t[i] != '\r' && t[i] != '\n') {
            // Bounded by the bytes left, so a double-byte character cut off at the end of the text
            // is not measured beyond it.
            int n = std::min(msg_char_len(t + i), len - i);
            int32_t w = 0, h = 0;
            gdi_text_extent(dc, t + i, n, &w, &h);
            d -= w;
            i += n;
        }
    }
    gdraw_set_cursor(drawing, block, i);
}

namespace {

// The line cursor: two XOR lines one device column apart.
void line_cursor(DrawingRecord* drawing, DcRecord* rec, GdiDc* dc, const TextBlock* b) {
    gdraw_rubberband_pen(drawing);
    gdraw_select_outline_fill(rec, GDRAW_OUTLINE);
    // Clamping to half the 32-bit range leaves room for the step k and the block height added
    // below.
    int32_t x = int32_t(std::clamp<int64_t>(int64_t(b->x) + b->x_offset + b->cursor_dx,
                                            INT32_MIN / 2, INT32_MAX / 2));
    int32_t y = int32_t(std::clamp<int64_t>(int64_t(b->y) + b->y_offset - b->cursor_dy,
                                            INT32_MIN / 2, INT32_MAX / 2));
    gdi_move_to(dc, x, y, nullptr);
    gdi_line_to(dc, x, y + b->height);
    GdiPoint p0 = {x, y};
    gdi_lp_to_dp(dc, &p0, 1);
    int32_t k = 1;
    // Finds the smallest logical step that lands in another device column, since one logical unit
    // may be less than a pixel. Two XOR lines in the same column would cancel each other and show
    // nothing.
    for (; k < (1 << 20); k++) {
        GdiPoint p = {x + k, y};
        gdi_lp_to_dp(dc, &p, 1);
        if (p.x != p0.x)
            break;
    }
    gdi_move_to(dc, x + k, y, nullptr);
    gdi_line_to(dc, x + k, y + b->height);
}

// The character cell cursor (run mode).
void cell_cursor(DrawingRecord* drawing, DcRecord* rec, GdiDc* dc, TextBlock* b,
                 const FillRecord* colour, bool on) {
    // Colours are compared as 24-bit values on an RGB surface and as 8-bit values otherwise;
    // higher bits are ignored.
    uint32_t mask = (rec->flags & GR_DC_RGB) ? 0xFFFFFFu : 255u;
    uint32_t fgv = uint32_t(b->colour), bgv = colour ? colour->colour : 0;
    int len = text_len(b);
    int pos = std::clamp<int>(b->caret, 0, len);
    // Room for a double-byte character and its zero. The blank stays when the cursor is at the end
    // of the text.
    char cell[3] = " ";
    if (pos < len) {
        int n = std::min(msg_char_len(b->text + pos), len - pos);
        std::memcpy(cell, b->text + pos, size_t(n));
        cell[n] = 0;
    }
    // Text in the background's colour would give a cursor that cannot be seen. The text colour is
    // inverted within the mask, for example 7 becomes 248 with 255, and the cell is drawn blank: a
    // solid block when on, plain background when off.
    if ((fgv & mask) == (bgv & mask)) {
        fgv ^= mask;
        std::snprintf(cell, sizeof cell, " ");
    }
    GdiColour fg = gdraw_colour(drawing, fgv, PAL_USE_CURSOR, 1);
    GdiColour bg = gdraw_colour(drawing, bgv, PAL_USE_CURSOR, 1);
    // Must come before the cell's own colours are set, because it also sets the text colour to the
    // block's colour.
    gdraw_set_font(drawing, uint32_t(b->colour), b);
    gdi_set_text_colour(dc, on ? bg : fg);
    gdi_set_bk_colour(dc, on ? fg : bg);
    gdi_set_bk_mode(dc, GDI_OPAQUE);
    gdi_text_out(dc, int32_t(int64_t(b->x) + b->x_offset + b->cursor_dx),
                 int32_t(int64_t(b->y) + b->y_offset + b->descent), cell, -1);
    // The opaque mode and cell background are only for this one character, so the DC goes back to
    // the values kept in the record.
    gdi_set_bk_mode(dc, rec->bk_mode);
    gdi_set_bk_colour(dc, rec->bk_colour);
}

void cursor(DrawingRecord* drawing, TextBlock* block, const FillRecord* colour, bool on) {
    DcRecord* rec = gdraw_record(drawing);
    if (!rec || !block)
        return;
    GdrawDcHold hold(rec);
    if (!hold.dc())
        return;
    // The on flag matters only to the cell cursor. The line cursor is XOR, so calls for on and off
    // must alternate for it to appear and vanish.
    if (gobj_run_mode)
        cell_cursor(drawing, rec, hold.dc(), block, colour, on);
    else
        line_cursor(drawing, rec, hold.dc(), block);
}

} // namespace

void gdraw_cursor_on(DrawingRecord* drawing, TextBlock* block, const FillRecord* colour) {
    cursor(drawing, block, colour, true);
}

void gdraw_cursor_off(DrawingRecord* drawing, TextBlock* block, const FillRecord* colour) {
    cursor(drawing, block, colour, false);
}

const GdrawTextMetrics* gdraw_text_metrics(DrawingRecord* drawing, TextBlock* block) {
    static GdrawTextMetrics m;
    // Cleared before any return, so a failed call does not show the previous block's metrics.
    // Callers that need two results must copy the first.
    m = {};
    DcRecord* rec = gdraw_record(drawing);
    if (!rec || !block)
        return &m;
    GdrawDcHold hold(rec);
    // For a block with a cached font, colour 0 stays set in the DC and the record afterwards, so
    // the text colour has to be set again before drawing.
    gdraw_set_font(drawing, 0, block);
    GdiTextMetrics tm = {};
    if (hold.dc() && gdi_text_metrics(hold.dc(), &tm)) {
        m.valid = 1;
        m.height = tm.height;
        m.ave_width = tm.ave_char_width;
        m.max_width = tm.max_char_width;
        m.mean_width = int32_t((int64_t(tm.ave_char_width) + tm.max_char_width) / 2);
    }
    return &m;
}
