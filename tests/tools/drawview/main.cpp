// drawview [options] FILE.g: shows a drawing in a "dispclass" window, or
// renders it off-screen or onto the printer surface.
//
// Options:
//   --png OUT          renders off-screen into a PNG file and exits
//   --size WxH         the render's size (default: the design size)
//   --pdf OUT          prints one page on the printer surface (a PDF file)
//   --print-screen OUT prints what the window shows after its first paint
//                      into a PDF file (the window printing), then exits
//   --probe X,Y        prints "probe X,Y #RRGGBB" of the render's pixel
//                      (repeatable); without --png and --pdf the window's
//                      pixels are probed after its first paint, then it exits
//   --keep-aspect      keeps the background picture's aspect ratio
//   --symbols DIR      the symbol library of SYMBOL animations is
//                      DIR/drw/symbols.g (as a domain's directory holds it)
//   --test N           the editor's animation test before the render: state
//                      0, then N steps (message 17) to every attached
//                      animation (message 4 to it when a step asks for a
//                      redraw and the drawing has a surface)
//   --write-fixtures DIR
//                      writes the fixture drawings with their pictures:
//                      root.g (ROOT only), shapes.g (a red BOX, a blue
//                      ELLIPSE, a green triangle and a black LINE on white),
//                      rotated.g (those shapes turned 30 degrees and a
//                      rounded BOX drawn upright), group.g (a LINE and a
//                      PARABOLA filled as one figure), splines.g (splines of
//                      4 and 7 points), text.g (aligned, two-line and
//                      two-face texts on filled boxes), legend.g (a LEGEND
//                      per orientation, number and table labels) and,
//                      640 x 480 each, picture.g with
//                      picture.BMP (24 bits), picture8.g (12-byte core header,
//                      8 bits) and picturegz.g (gzip-compressed picture),
//                      pictures in quadrants red, green (top right), blue
//                      (bottom left) and white; the animation fixtures
//                      paint-test.g (a solid BOX (100, 100)-(300, 300)
//                      with a PAINT of rows 0 red, 50 green, 100 blue),
//                      bar-test.g (a BAR 0..100 on a BOX (250, 50)-(350,
//                      400), rows 25 green, 50 blue, 100 red over white),
//                      message-test.g (a MESSAGE on the TEXT "%5.1f", rows
//                      0, 50, 100 by a selector tag) and legend-test.g (an
//                      ANTLEG 0..100 step 20 on a LEGEND), chart-test.g (a
//                      CHART with two PENs on a BOX), symbol-test.g (a
//                      SYMBOL of "PUMP" from 0 and "VALVE" from 50, with
//                      the library drw/symbols.g), tinput-test.g (an input
//                      field "%5d" with its value shown), sinput-test.g (a
//                      button on a BOX) and rtgscreen-test.g (a screen
//                      selection on the ROOT); no FILE then
// Exit status: 0 ok; 1 usage; 2 the drawing was not loaded (its path and the
// load result on stderr); 3 an output was not written.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/gfs.h"
#include "base/mem.h"
#include "graphics/anim_classes.h"
#include "graphics/attr.h"
#include "graphics/bmp.h"
#include "graphics/drw.h"
#include "graphics/drwfile.h"
#include "graphics/drwname.h"
#include "graphics/gobj_class.h"
#include "graphics/gobj_data.h"
#include "graphics/gr_disp.h"
#include "graphics/gr_paint.h"
#include "graphics/gr_print.h"
#include "script/scr_engine.h"
#include "script/scr_init.h"
#include "graphics/root.h"
#include "graphics/tagref.h"
#include "platform/os/osl.h"
#include "platform/os/osl_bytes.h"
#include "platform/gdi/gdi.h"
#include "platform/gui/gui.h"
#include "graphics/gupcall.h"
#include "script/scr_init.h"
#include "tests/platform/gdi/lsan_qt.h"
#include "tests/support/bmp_make.h"
#include "tests/support/testhost.h"

namespace {

struct Probe {
    int x; // device x
    int y; // device y
};

struct Options {
    const char* file = nullptr;     // the drawing
    const char* png = nullptr;      // --png
    const char* pdf = nullptr;      // --pdf
    const char* screen = nullptr;   // --print-screen
    const char* fixtures = nullptr; // --write-fixtures
    const char* symbols = nullptr;  // --symbols
    int width = 0;                  // --size
    int height = 0;
    bool keep_aspect = false; // --keep-aspect
    int test_steps = -1;      // --test N; -1 no test
    std::vector<Probe> probes;
};

int usage() {
    std::fprintf(stderr, "usage: drawview [--png OUT] [--size WxH] [--pdf OUT] [--print-screen "
                         "OUT] [--probe X,Y]... "
                         "[--keep-aspect] [--symbols DIR] [--test N] FILE.g\n"
                         "       drawview --write-fixtures DIR\n");
    return 1;
}

bool parse(int argc, char** argv, Options* o) {
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        bool has_value = i + 1 < argc;
        if (a == "--png" && has_value) {
            o->png = argv[++i];
        } else if (a == "--pdf" && has_value) {
            o->pdf = argv[++i];
        } else if (a == "--print-screen" && has_value) {
            o->screen = argv[++i];
        } else if (a == "--symbols" && has_value) {
            o->symbols = argv[++i];
        } else if (a == "--write-fixtures" && has_value) {
            o->fixtures = argv[++i];
        } else if (a == "--size" && has_value) {
            if (std::sscanf(argv[++i], "%dx%d", &o->width, &o->height) != 2 || o->width <= 0 ||
                o->height <= 0)
                return false;
        } else if (a == "--probe" && has_value) {
            Probe p;
            if (std::sscanf(argv[++i], "%d,%d", &p.x, &p.y) != 2)
                return false;
            o->probes.push_back(p);
        } else if (a == "--test" && has_value) {
            char* end = nullptr;
            long n = std::strtol(argv[++i], &end, 10);
            if (*end != '\0' || n < 0 || n > 1000)
                return false;
            o->test_steps = int(n);
        } else if (a == "--keep-aspect") {
            o->keep_aspect = true;
        } else if (a.size() > 1 && a[0] == '-') {
            return false;
        } else if (!o->file) {
            o->file = argv[i];
        } else {
            return false;
        }
    }
    return o->fixtures ? !o->file : o->file != nullptr;
}

// ---------------------------------------------------------------------------
// Fixtures

bool write_bytes(const std::string& path, const std::vector<uint8_t>& bytes, bool gzip) {
    if (gzip) {
        GfsFile* f = gfs_open(path.c_str(), "wb");
        if (!f)
            return false;
        if (gfs_write(f, bytes.data(), int(bytes.size())) != int(bytes.size())) {
            gfs_abort(f);
            return false;
        }
        return gfs_close(f) == 0;
    }
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

// Adds an object of class cls, filled and outlined in the colour indices
// given (-1: none), to the top-level list of d.
ObjRecord* add_object(DrawingRecord* d, const char* cls, int fill, int line) {
    ObjRecord* o = gobj_create(d, cls);
    if (!o)
        return nullptr;
    o->fill = {fill >= 0 ? 1u : 0u, 0, uint32_t(fill >= 0 ? fill : 0), 0};
    o->line = {line >= 0 ? 1 : 0, 0, line >= 0 ? line : 0, 1};
    gobj_append(&d->objects, o);
    d->object_count++;
    return o;
}

// Colour indices of the standard table.
enum { RED = 0, YELLOW = 4, GREEN = 8, BLUE = 16, MAGENTA = 20, BLACK = 48 };

// The shapes of shapes.g after the ROOT: a solid red BOX (100, 100)-(200,
// 200), a blue filled ELLIPSE at (400, 150) with radii 50 and 30, a green
// filled triangle (100, 300), (200, 300), (150, 400) and a black LINE (300,
// 300)-(500, 300).
bool add_shapes(DrawingRecord* d) {
    ObjRecord* box = add_object(d, "BOX", RED, RED);
    ObjRecord* ell = add_object(d, "ELLIPSE", BLUE, BLUE);
    ObjRecord* tri = add_object(d, "POLYGON", GREEN, GREEN);
    ObjRecord* line = add_object(d, "LINE", -1, BLACK);
    if (!box || !ell || !tri || !line)
        return false;
    auto* b = static_cast<BoxData*>(gobj_data(box));
    b->p[0] = {100, 100}, b->p[1] = {200, 200}, b->p[2] = {200, 100}, b->p[3] = {100, 200};
    auto* e = static_cast<EllipseRec*>(gobj_data(ell));
    e->cx = 400, e->cy = 150, e->rx = 50, e->ry = 30;
    static GobjPoint three[3] = {{100, 300}, {200, 300}, {150, 400}};
    GobjQuery q = {768, int16_t(sizeof(three)), three};
    if (!gobj_send(d, tri, GOM_SET, &q))
        return false;
    auto* l = static_cast<LineData*>(gobj_data(line));
    l->p[0] = {300, 300}, l->p[1] = {500, 300};
    for (ObjRecord* o = d->objects; o; o = o->next)
        gobj_send(d, o, GOM_BOUNDS, &o->rect);
    return true;
}

// Turns obj by angle degrees about centre (message 18), then bakes the
// matrix into its points (72) as the editor does before a save.
void turn(DrawingRecord* d, ObjRecord* obj, GobjPoint centre, int32_t angle) {
    GobjRotateArg r = {angle, centre.x, centre.y};
    gobj_send(d, obj, GOM_ROTATE, &r);
    gobj_send(d, obj, GOM_APPLY_TRANSFORM, nullptr);
}

// The shapes of shapes.g, each turned 30 degrees clockwise about its centre,
// and a BOX (480, 320)-(580, 420) with corner diameter 20 turned the same
// way, which is drawn upright between its turned first and second corners:
// (462, 352)-(598, 388).
bool add_rotated(DrawingRecord* d) {
    if (!add_shapes(d))
        return false;
    ObjRecord* box = d->objects->next;
    ObjRecord* ell = box->next;
    ObjRecord* tri = ell->next;
    ObjRecord* line = tri->next;
    ObjRecord* rounded = add_object(d, "BOX", YELLOW, YELLOW);
    if (!rounded)
        return false;
    auto* b = static_cast<BoxData*>(gobj_data(rounded));
    b->p[0] = {480, 320}, b->p[1] = {580, 420}, b->p[2] = {580, 320}, b->p[3] = {480, 420};
    b->rounding = 20;
    turn(d, box, {150, 150}, 30);
    turn(d, ell, {400, 150}, 30);
    turn(d, tri, {150, 333}, 30);
    turn(d, line, {400, 300}, 30);
    turn(d, rounded, {530, 370}, 30);
    for (ObjRecord* o = d->objects->next; o; o = o->next)
        gobj_send(d, o, GOM_BOUNDS, &o->rect);
    return true;
}

// A filled one-figure COMPOSITE (group flag 1, magenta fill, black outline)
// of a LINE (100, 100)-(500, 100) and a PARABOLA from (500, 100) through the
// control point (300, 400) back to (100, 100); the curve's top is (300, 250).
bool add_group(DrawingRecord* d) {
    ObjRecord* group = add_object(d, "COMPOSITE", MAGENTA, BLACK);
    ObjRecord* line = gobj_create(d, "LINE");
    ObjRecord* par = gobj_create(d, "PARABOLA");
    if (!group || !line || !par) {
        gobj_destroy(d, line);
        gobj_destroy(d, par);
        return false;
    }
    auto* l = static_cast<LineData*>(gobj_data(line));
    l->p[0] = {100, 100}, l->p[1] = {500, 100};
    auto* p = static_cast<ParabolaData*>(gobj_data(par));
    p->p[0] = {500, 100}, p->p[1] = {300, 400}, p->p[2] = {100, 100};
    line->line = par->line = {1, 0, BLACK, 1};
    line->next = par;
    par->prev = line;
    GobjQuery members = {0x500, 0, line};
    int16_t flags = 1;
    GobjQuery figure = {1282, 0, &flags};
    if (!gobj_send(d, group, GOM_SET, &members) || !gobj_send(d, group, GOM_SET, &figure))
        return false;
    gobj_send(d, group, GOM_BOUNDS, &group->rect);
    return true;
}

// Two black POLYGON splines drawn 3 wide: one segment of 4 points, (100,
// 100), (100, 300), (300, 300), (300, 100), whose middle is (200, 250), and
// two segments of 7 points, (350, 100), (350, 250), (450, 250), (450, 175),
// (450, 100), (550, 100), (550, 250), whose middles are (400, 222) and
// (500, 128).
bool add_splines(DrawingRecord* d) {
    static GobjPoint four[4] = {{100, 100}, {100, 300}, {300, 300}, {300, 100}};
    static GobjPoint seven[7] = {{350, 100}, {350, 250}, {450, 250}, {450, 175},
                                 {450, 100}, {550, 100}, {550, 250}};
    struct {
        GobjPoint* points;
        int16_t bytes;
    } curves[] = {{four, int16_t(sizeof four)}, {seven, int16_t(sizeof seven)}};
    for (const auto& c : curves) {
        ObjRecord* o = add_object(d, "POLYGON", -1, BLACK);
        if (!o)
            return false;
        o->line.width = 3;
        GobjQuery q = {768, c.bytes, c.points};
        int16_t spline = 2;
        GobjQuery f = {769, 0, &spline};
        if (!gobj_send(d, o, GOM_SET, &q) || !gobj_send(d, o, GOM_SET, &f))
            return false;
        gobj_send(d, o, GOM_BOUNDS, &o->rect);
    }
    return true;
}

// An animation of type attached to owner (stored with it).
ObjRecord* attach(DrawingRecord* d, ObjRecord* owner, int type) {
    ObjRecord* a = gobj_create_attached(d, owner, type);
    if (!a)
        return nullptr;
    gobj_append(&owner->first_attached, a);
    owner->attached_count++;
    owner->flags |= GOBJ_F_DYNAMIC;
    return a;
}

// A tag reference or constant in a block.
void put_ref(uint8_t* block, int offset, const char* text) {
    tagref_set_text(reinterpret_cast<TagRef*>(block + offset), text);
}

// Limit row i of the rows at offset: limit text, two colours, no blink.
void put_row(uint8_t* block, int offset, int i, const char* limit, int c1, int c2) {
    put_ref(block, offset + i * 66, limit);
    osl_put32(block + offset + i * 66 + 54, uint32_t(c1));
    osl_put32(block + offset + i * 66 + 58, uint32_t(c2));
}

// A value field of a block: the double and its text.
void put_value(uint8_t* block, int offset, double value, const char* text) {
    osl_put_f64(block + offset, value);
    std::snprintf(reinterpret_cast<char*>(block + offset + 8), 16, "%s", text);
}

ObjRecord* add_box(DrawingRecord* d, ObjRect r, int fill) {
    ObjRecord* box = add_object(d, "BOX", fill, BLACK);
    if (!box)
        return nullptr;
    auto* b = static_cast<BoxData*>(gobj_data(box));
    b->p[0] = {r.x1, r.y1}, b->p[1] = {r.x2, r.y2}, b->p[2] = {r.x2, r.y1}, b->p[3] = {r.x1, r.y2};
    box->rect = r;
    return box;
}

bool add_text(DrawingRecord* d, const char* face, int32_t x, int32_t y, uint16_t align,
              const char* text, ObjRect box, int fill);

bool add_paint_test(DrawingRecord* d) {
    ObjRecord* box = add_box(d, {100, 100, 300, 300}, BLACK);
    ObjRecord* paint = box ? attach(d, box, GT_PAINT) : nullptr;
    if (!paint)
        return false;
    uint8_t* block = gobj_anim_block(paint);
    put_row(block, 54, 0, "0", RED, RED);
    put_row(block, 54, 1, "50", GREEN, GREEN);
    put_row(block, 54, 2, "100", BLUE, BLUE);
    return true;
}

bool add_bar_test(DrawingRecord* d) {
    ObjRecord* box = add_box(d, {250, 50, 350, 400}, RED);
    if (box)
        box->fill.background = 63; // the rest before the first step: white
    ObjRecord* bar = box ? attach(d, box, GT_BAR) : nullptr;
    if (!bar)
        return false;
    uint8_t* block = gobj_anim_block(bar);
    put_ref(block, 108, "0");
    put_ref(block, 54, "100");
    put_row(block, 224, 0, "25", GREEN, 63);
    put_row(block, 224, 1, "50", BLUE, 63);
    put_row(block, 224, 2, "100", RED, 63);
    return true;
}

bool add_message_test(DrawingRecord* d) {
    ObjRecord* text = add_object(d, "TEXT", 63, BLACK);
    if (!text)
        return false;
    auto* t = static_cast<TextBlock*>(gobj_data(text));
    static const char format[] = "%5.1f";
    t->text = static_cast<char*>(gobj_mem_alloc(sizeof format));
    if (!t->text)
        return false;
    std::memcpy(t->text, format, sizeof format);
    t->length = t->capacity = int16_t(sizeof format - 1);
    t->x = 100, t->y = 200, t->height = 40;
    text->rect = {100, 200, 300, 240};
    ObjRecord* msg = attach(d, text, GT_MESSAGE);
    if (!msg)
        return false;
    uint8_t* block = gobj_anim_block(msg);
    put_ref(block, 144, "SELECT");
    put_row(block, 372, 0, "0", RED, 63);
    put_row(block, 372, 1, "50", GREEN, 63);
    put_row(block, 372, 2, "100", BLUE, 63);
    return true;
}

bool add_legend_test(DrawingRecord* d) {
    ObjRecord* legend = add_object(d, "LEGEND", 63, BLACK);
    if (!legend)
        return false;
    auto* l = static_cast<LegendData*>(gobj_data(legend));
    l->x0 = 100, l->y0 = 50, l->x1 = 140, l->y1 = 400;
    legend->rect = {100, 50, 200, 400};
    ObjRecord* ant = attach(d, legend, GT_ANTLEG);
    if (!ant)
        return false;
    uint8_t* block = gobj_anim_block(ant);
    // A value field is its double and its text; a drawing stores the field
    // only with its text.
    put_value(block, 0, 100.0, "100"); // to
    put_value(block, 78, 0.0, "0");    // from
    put_value(block, 156, 20.0, "20"); // major step
    put_value(block, 234, 5.0, "5");   // minor step
    std::memcpy(block + 312, "XXX", 4); // picture: %3.0lf
    osl_put32(block + 364, 1);       // step mode: value distances
    return true;
}

// symbol-test.g: a white BOX (200, 150)-(400, 350) shown by a SYMBOL whose
// rows give the library's symbol "PUMP" from 0 and "VALVE" from 50.
bool add_symbol_test(DrawingRecord* d) {
    ObjRecord* box = add_box(d, {200, 150, 400, 350}, 63);
    ObjRecord* sym = box ? attach(d, box, GT_SYMBOL) : nullptr;
    if (!sym)
        return false;
    uint8_t* block = gobj_anim_block(sym);
    const char* names[2] = {"PUMP", "VALVE"};
    const char* limits[2] = {"0", "50"};
    for (int i = 0; i < 2; i++) {
        put_ref(block, 54 + i * 74, limits[i]);
        std::memcpy(block + 54 + i * 74 + 54, names[i], std::strlen(names[i]) + 1);
    }
    return true;
}

// The symbol library drw/symbols.g: "PUMP", a red BOX (0, 0)-(100, 100),
// and "VALVE", a blue ELLIPSE about (50, 50) with radii 50 and 25.
bool add_symbols(DrawingRecord* d) {
    ObjRecord* pump = add_box(d, {0, 0, 100, 100}, RED);
    ObjRecord* valve = add_object(d, "ELLIPSE", BLUE, BLACK);
    if (!pump || !valve)
        return false;
    std::snprintf(pump->name, sizeof pump->name, "PUMP");
    std::snprintf(valve->name, sizeof valve->name, "VALVE");
    auto* e = static_cast<EllipseRec*>(gobj_data(valve));
    e->cx = 50, e->cy = 50, e->rx = 50, e->ry = 25;
    valve->rect = {0, 25, 100, 75};
    return true;
}

// tinput-test.g: an operator input field: the TEXT "%5d" on a yellow box
// (100, 200)-(300, 240) with a TINPUT writing LEVEL that shows the tag's
// value (echo on).
bool add_tinput_test(DrawingRecord* d) {
    if (!add_text(d, "Helv", 110, 210, 0x10, "%5d", {100, 200, 300, 240}, YELLOW))
        return false;
    ObjRecord* text = d->objects;
    while (text->next)
        text = text->next;
    ObjRecord* in = attach(d, text, GT_TINPUT);
    if (!in)
        return false;
    uint8_t* block = gobj_anim_block(in);
    put_ref(block, 0, "LEVEL");
    osl_put32(block + 62, 4);  // numeric input with range check
    osl_put32(block + 66, 1);  // echo
    std::memcpy(block + 90, "100", 4);
    return true;
}

// sinput-test.g: a button: a green BOX (100, 100)-(300, 200) with a SINPUT
// that writes 1 to PUMP_ON, bound to the key F2.
bool add_sinput_test(DrawingRecord* d) {
    ObjRecord* box = add_box(d, {100, 100, 300, 200}, GREEN);
    ObjRecord* button = box ? attach(d, box, GT_SINPUT) : nullptr;
    if (!button)
        return false;
    uint8_t* block = gobj_anim_block(button);
    put_ref(block, 0, "PUMP_ON");
    osl_put32(block + 54, 113); // F2
    osl_put32(block + 62, 0);
    std::memcpy(block + 106, "1", 2);
    return true;
}

// rtgscreen-test.g: a screen selection on the ROOT (tag SCREEN) beside a
// magenta BOX (100, 100)-(200, 200).
bool add_rtgscreen_test(DrawingRecord* d) {
    ObjRecord* screen = attach(d, d->objects, GT_RTGSCREEN);
    if (!screen)
        return false;
    if (uint8_t* block = gobj_anim_block(screen))
        put_ref(block, 0, "SCREEN");
    return add_box(d, {100, 100, 200, 200}, MAGENTA) != nullptr;
}

// ---------------------------------------------------------------------------
// Text and legend fixtures

// A TEXT in face at (x, y), height 24, aligned by align (text flags 0x10,
// 0x20, 0x40 with 0x400), on a box (x1, y1)-(x2, y2) filled with fill.
bool add_text(DrawingRecord* d, const char* face, int32_t x, int32_t y, uint16_t align,
              const char* text, ObjRect box, int fill) {
    ObjRecord* o = add_object(d, "TEXT", fill, BLACK);
    if (!o)
        return false;
    auto* t = static_cast<TextBlock*>(gobj_data(o));
    std::snprintf(t->face, sizeof t->face, "%s", face);
    t->x = x, t->y = y, t->height = 24, t->colour = BLACK;
    t->flags = uint16_t(align | 0x400);
    FillRecord f = o->fill;
    gobj_send(d, o, GOM_SET_FILL, &f);
    GobjQuery q = {1024, int16_t(std::strlen(text)), const_cast<char*>(text)};
    o->rect = box;
    return gobj_send(d, o, GOM_SET, &q) == 1;
}

// text.g: left (x 40), centred (x 320) and right-aligned (x 600) texts on
// filled boxes in "Helv", the same in "Courier" below, and a two-line text.
bool add_texts(DrawingRecord* d) {
    enum { YELLOW = 4, CYAN = 12, GREY = 62 };
    struct Item {
        const char* face;
        int32_t x, y;
        uint16_t align;
        const char* text;
        ObjRect box;
        int fill;
    } items[] = {
        {"Helv", 40, 400, 0x10, "Left", {30, 390, 230, 430}, YELLOW},
        {"Helv", 320, 340, 0x20, "Centred", {220, 330, 420, 370}, CYAN},
        {"Helv", 600, 280, 0x40, "Right", {400, 270, 610, 310}, YELLOW},
        {"Courier", 40, 200, 0x10, "Courier left", {30, 190, 300, 230}, GREY},
        {"Courier", 600, 200, 0x40, "right", {400, 190, 610, 230}, GREY},
        {"Helv", 40, 60, 0x10, "First line\r\nSecond line", {30, 30, 300, 110}, CYAN},
    };
    for (const Item& it : items)
        if (!add_text(d, it.face, it.x, it.y, it.align, it.text, it.box, it.fill))
            return false;
    return true;
}

// legend.g: one LEGEND per orientation: 0 and 1 vertical (60 x 300) with
// number labels, 2 and 3 horizontal (400 x 60), the last with labels of its
// table (from its chart at run time).  A drawing stores only a legend's frame and font: each legend has
// a legend animation whose orientation (1382) and label kind (1690) the run
// time applies; outside it the scale chooses its orientation (0 for the
// vertical frames, 3 for the horizontal ones) and shows number labels.  In
// the animation test the legend animations give the scale 0 to 100 in
// steps of 20 and 5.
bool add_legends(DrawingRecord* d) {
    struct Item {
        ObjRect frame;
        int16_t orientation;
        int16_t kind;
    } items[] = {
        {{20, 100, 80, 400}, 0, 0},
        {{120, 100, 180, 400}, 1, 0},
        {{220, 320, 620, 380}, 2, 0},
        {{220, 120, 620, 180}, 3, 2},
    };
    for (const Item& it : items) {
        ObjRecord* o = add_object(d, "LEGEND", 62, BLACK);
        if (!o)
            return false;
        auto* l = static_cast<LegendData*>(gobj_data(o));
        l->x0 = it.frame.x1, l->y0 = it.frame.y1, l->x1 = it.frame.x2, l->y1 = it.frame.y2;
        std::snprintf(l->text.face, sizeof l->text.face, "Helv");
        l->text.height = 14;
        l->text.colour = BLACK;
        gobj_send(d, o, GOM_BOUNDS, &o->rect);
        ObjRecord* a = gobj_create_attached(d, o, GT_ANTLEG);
        const AttrDesc* table = attr_table_of(GT_ANTLEG);
        if (!a || !table || !gobj_anim_block(a))
            return false;
        char orientation[8], kind[8];
        std::snprintf(orientation, sizeof orientation, "%d", it.orientation);
        std::snprintf(kind, sizeof kind, "%d", it.kind);
        GobjAttrReq r1 = {1382, 0, orientation}, r2 = {1690, 0, kind};
        attr_set(table, gobj_anim_block(a), &r1);
        attr_set(table, gobj_anim_block(a), &r2);
        // The scale the animation test shows: 0 to 100, steps 20 and 5.
        put_value(gobj_anim_block(a), 0, 100.0, "100");
        put_value(gobj_anim_block(a), 78, 0.0, "0");
        put_value(gobj_anim_block(a), 156, 20.0, "20");
        put_value(gobj_anim_block(a), 234, 5.0, "5");
        osl_put32(gobj_anim_block(a) + 364, 1); // step mode: value distances
        gobj_append(&o->first_attached, a);
        o->attached_count++;
        o->flags |= GOBJ_F_DYNAMIC;
    }
    return true;
}

// A CHART on a white BOX (100, 100)-(500, 400): newest slot at the right,
// 20 s at one sample a second (20 pixels a slot), two PENs 0..100: the first
// a line with square markers, blue below 50 and red from 50, the second a
// green stepped line.
bool add_chart_test(DrawingRecord* d) {
    ObjRecord* box = add_box(d, {100, 100, 500, 400}, 63);
    ObjRecord* chart = box ? attach(d, box, GT_CHART) : nullptr;
    if (!chart)
        return false;
    uint8_t* block = gobj_anim_block(chart);
    osl_put16(block + CHART_ORIENTATION, 2);
    osl_put16(block + CHART_SPAN_UNIT, 1);
    osl_put_f64(block + CHART_SPAN, 20.0); // a value: the double and its text
    std::memcpy(block + CHART_SPAN + 8, "20", 3);
    osl_put16(block + CHART_INTERVAL_UNIT, 5);
    for (int k = 0; k < 2; k++) {
        ObjRecord* pen = attach(d, chart, GT_PEN);
        if (!pen)
            return false;
        uint8_t* pb = gobj_anim_block(pen);
        osl_put32(pb + PEN_STYLE_LOW, 1);
        osl_put_f64(pb + PEN_HIGH, 100.0);
        std::memcpy(pb + PEN_HIGH + 8, "100", 4);
        put_ref(pb, PEN_ROWS, "0");
        osl_put32(pb + PEN_ROWS + 54, uint32_t(k == 0 ? BLUE : GREEN));
        if (k == 0) {
            osl_put32(pb + PEN_STYLE_MARK, 3);
            put_ref(pb, PEN_ROWS + PEN_ROW_SIZE, "50");
            osl_put32(pb + PEN_ROWS + PEN_ROW_SIZE + 54, uint32_t(RED));
        } else {
            osl_put32(pb + PEN_STYLE_4096, 1);
        }
    }
    return true;
}

// A drawing of a ROOT, 640 x 480, with the objects add gives it (none when
// null), saved at path.
bool write_root_drawing(const std::string& path, bool (*add)(DrawingRecord*) = nullptr) {
    DrawingRecord* d = drw_new(nullptr);
    if (!d)
        return false;
    d->design_width = 640;
    d->design_height = 480;
    ObjRecord* root = gobj_create(d, "ROOT");
    bool ok = root != nullptr;
    if (ok) {
        auto* r = static_cast<RootData*>(gobj_data(root));
        r->design_width = 640;
        r->design_height = 480;
        r->screen_width = 1024;
        r->screen_height = 768;
        root->rect = {0, 0, 640, 480};
        gobj_append(&d->objects, root);
        d->object_count = 1;
        ok = (!add || add(d)) && drw_save(d, path.c_str()) == 0;
    }
    drw_free(d);
    return ok;
}

int write_fixtures(const char* dir) {
    std::string base = dir;
    std::vector<uint32_t> quads = bmp_make_quadrants(640, 480);
    BmpMakeSpec b24;
    b24.width = 640, b24.height = 480, b24.bits = 24;
    BmpMakeSpec b8 = b24;
    b8.bits = 8, b8.header = 12;
    b8.palette.assign(256, 0);
    b8.palette[1] = 0xFF0000, b8.palette[2] = 0x00FF00, b8.palette[3] = 0x0000FF,
    b8.palette[4] = 0xFFFFFF;
    struct Item {
        const char* drawing;
        const char* picture;
        const BmpMakeSpec* spec;
        bool gzip;
        bool (*add)(DrawingRecord*); // objects after the ROOT
    } items[] = {
        {"root.g", nullptr, nullptr, false, nullptr},
        {"shapes.g", nullptr, nullptr, false, add_shapes},
        {"rotated.g", nullptr, nullptr, false, add_rotated},
        {"group.g", nullptr, nullptr, false, add_group},
        {"splines.g", nullptr, nullptr, false, add_splines},
        {"text.g", nullptr, nullptr, false, add_texts},
        {"legend.g", nullptr, nullptr, false, add_legends},
        {"picture.g", "picture.BMP", &b24, false, nullptr},
        {"picture8.g", "picture8.BMP", &b8, false, nullptr},
        {"picturegz.g", "picturegz.BMP", &b24, true, nullptr},
        {"paint-test.g", nullptr, nullptr, false, add_paint_test},
        {"bar-test.g", nullptr, nullptr, false, add_bar_test},
        {"message-test.g", nullptr, nullptr, false, add_message_test},
        {"legend-test.g", nullptr, nullptr, false, add_legend_test},
        {"chart-test.g", nullptr, nullptr, false, add_chart_test},
        {"symbol-test.g", nullptr, nullptr, false, add_symbol_test},
        {"drw/symbols.g", nullptr, nullptr, false, add_symbols},
        {"tinput-test.g", nullptr, nullptr, false, add_tinput_test},
        {"sinput-test.g", nullptr, nullptr, false, add_sinput_test},
        {"rtgscreen-test.g", nullptr, nullptr, false, add_rtgscreen_test},
    };
    std::string drw = base + "/drw";
    if (osl_mkdir_p(drw.c_str()) != 0) {
        std::fprintf(stderr, "drawview: %s: not made\n", drw.c_str());
        return 3;
    }
    for (const Item& it : items) {
        std::string g = base + "/" + it.drawing;
        if (!write_root_drawing(g, it.add)) {
            std::fprintf(stderr, "drawview: %s: not written\n", g.c_str());
            return 3;
        }
        if (!it.picture)
            continue;
        std::string p = base + "/" + it.picture;
        if (!write_bytes(p, bmp_make(*it.spec, quads), it.gzip)) {
            std::fprintf(stderr, "drawview: %s: not written\n", p.c_str());
            return 3;
        }
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Animation test (--test N)

// Every attached animation of the drawing, in drawing order.
std::vector<ObjRecord*> animations(DrawingRecord* d) {
    std::vector<ObjRecord*> out;
    for (ObjRecord* top = d->objects; top; top = top->next) {
        ObjRecord *members = nullptr, *attached = nullptr;
        for (ObjRecord* o = gobj_walk_next(top, &members, &attached); o;
             o = gobj_walk_next(top, &members, &attached))
            if (o->parent && gobj_is_dynamic(o))
                out.push_back(o);
    }
    return out;
}

void run_test_steps(DrawingRecord* d, int steps) {
    std::vector<ObjRecord*> anims = animations(d);
    for (ObjRecord* a : anims) {
        GobjTestRecord rec = {GOBJ_TEST_START, 'W'};
        gobj_send(d, a, GOM_UPDATE, &rec);
    }
    for (int i = 0; i < steps; i++)
        for (ObjRecord* a : anims) {
            GobjTestRecord rec = {GOBJ_TEST_STEP, 'W'};
            gobj_send(d, a, GOM_UPDATE, &rec);
            if (rec.state == 1 && d->surface)
                gobj_send(d, a, GOM_DRAW, nullptr);
        }
}

// ---------------------------------------------------------------------------
// Rendering

void print_probes(const Options& o, const GdiSurface* s) {
    for (const Probe& p : o.probes)
        std::printf("probe %d,%d #%06X\n", p.x, p.y, gdi_surface_pixel(s, p.x, p.y) & 0xFFFFFF);
}

// Paints the whole drawing on the surface it has now.
void paint_all(DrawingRecord* d) {
    int32_t size[2] = {0, 0};
    d->flags |= DRW_F_PAINTED;
    gr_drawing_resized(d, size);
    gr_paint_objects(d, nullptr);
}

int render_png(DrawingRecord* d, const Options& o) {
    int w = o.width ? o.width : (d->design_width ? d->design_width : 640);
    int h = o.height ? o.height : (d->design_height ? d->design_height : 480);
    if (gr_offscreen_open(d, w, h) != 0) {
        std::fprintf(stderr, "drawview: no off-screen surface of %dx%d\n", w, h);
        return 3;
    }
    paint_all(d);
    GdiSurface* s = gr_offscreen_surface(d);
    print_probes(o, s);
    int rc = 0;
    if (gdi_surface_save_png(s, o.png) != 0) {
        std::fprintf(stderr, "drawview: %s: not written\n", o.png);
        rc = 3;
    }
    gr_offscreen_close(d);
    return rc;
}

int render_pdf(DrawingRecord* d, const Options& o) {
    std::string entry = std::string("drawview,pdf,") + o.pdf;
    if (gr_printer_open_entry(d, entry.c_str()) != 0) {
        std::fprintf(stderr, "drawview: %s: the printer surface cannot be opened\n", o.pdf);
        return 3;
    }
    if (gr_printer_start_doc(d, o.file) != 0) {
        std::fprintf(stderr, "drawview: %s: the print document cannot be started\n", o.pdf);
        gr_printer_close(d);
        return 3;
    }
    if (ObjRecord* root = drw_root(d))
        root_metrics(d, root);
    paint_all(d);
    if (gr_printer_close(d) != 0) {
        std::fprintf(stderr, "drawview: %s: not written\n", o.pdf);
        return 3;
    }
    return 0;
}

int show_window(DrawingRecord* d, const Options& o) {
    int sw = 0, sh = 0;
    gui_screen_size(&sw, &sh);
    int w = o.width ? o.width : (d->design_width ? d->design_width : 640);
    int h = o.height ? o.height : (d->design_height ? d->design_height : 480);
    d->window_flags = 0;
    if (gr_create_window_full(d, o.file, nullptr, 0, 0) != 0) {
        std::fprintf(stderr, "drawview: no window\n");
        return 3;
    }
    GuiWindow* top = d->surface->top_window;
    int ml = 0, mt = 0, mr = 0, mb = 0;
    gui_frame_margins(gui_style(top), &ml, &mt, &mr, &mb);
    gui_move_window(top, 0, 0, w + ml + mr, h + mt + mb);
    if (ObjRecord* root = drw_root(d))
        root_metrics(d, root);
    gr_show_window(d);
    int rc = 0;
    for (int i = 0;; i++) {
        gui_process_events(10);
        if (testhost_count("host_process_close") > 0)
            break;
        if (o.screen && testhost_count("host_paint_done") > 0) {
            gui_process_events(100);
            std::string entry = std::string("drawview,pdf,") + o.screen;
            if (gr_print_window_entry(d->surface->window, entry.c_str()) != GR_PRINT_OK) {
                std::fprintf(stderr, "drawview: %s: not written\n", o.screen);
                rc = 3;
            }
            break;
        }
        if (!o.probes.empty() && testhost_count("host_paint_done") > 0) {
            gui_process_events(100); // the screen shows the paint
            GdiSurface* shot = gui_grab_screen(d->surface->window);
            if (!shot) {
                std::fprintf(stderr, "drawview: the screen cannot be grabbed\n");
                rc = 3;
            } else {
                print_probes(o, shot);
                gdi_surface_free(shot);
            }
            break;
        }
        if ((o.screen || !o.probes.empty()) && i > 1000) {
            std::fprintf(stderr, "drawview: the window was not painted\n");
            rc = 3;
            break;
        }
    }
    gr_destroy_window(d);
    return rc;
}

} // namespace

int main(int argc, char** argv) {
    Options o;
    if (!parse(argc, argv, &o))
        return usage();
    if (o.fixtures)
        return write_fixtures(o.fixtures);
    bool offscreen = o.png || o.pdf || o.screen;
    if (offscreen)
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
    if (gr_init() != 0) {
        std::fprintf(stderr, "drawview: the display cannot be started\n");
        return 3;
    }
    gr_set_keep_aspect(o.keep_aspect);
    // A drawing holding scripts loads only with the script layer installed
    // and its engine started (for the application of QVAPP, if any).
    if (const char* missing = scr_install_program_upcalls()) {
        std::fprintf(stderr, "drawview: the %s calls are not installed\n", missing);
        return 3;
    }
    // A drawing of an application lies in APP/<domain>/drw/: its scripts
    // find their companions through the domain and the application (QVAPP
    // when set, else the directory above the domain).
    std::string domain, app_dir;
    {
        std::string path = o.file;
        size_t drw = path.rfind("/drw/");
        if (drw != std::string::npos) {
            size_t start = path.rfind('/', drw - 1);
            start = start == std::string::npos ? 0 : start + 1;
            domain = path.substr(start, drw - start);
            for (char& c : domain)
                c = (char)std::toupper((unsigned char)c);
            app_dir = path.substr(0, start == 0 ? 0 : start - 1);
            drw_app_dir = app_dir.c_str();
            drw_set_current(domain.c_str(), o.file);
        }
    }
    const char* app = std::getenv("QVAPP");
    if (scr_start_engine(app && *app ? app : app_dir.empty() ? "." : app_dir.c_str()) != 0) {
        std::fprintf(stderr, "drawview: the script engine cannot be started\n");
        return 3;
    }
    DrawingRecord* d = drw_new(nullptr);
    int loaded = d ? drw_load(d, domain.empty() ? nullptr : domain.c_str(), o.file, -1) : -1;
    if (loaded != 0) {
        std::fprintf(stderr, "drawview: %s: not loaded (drw_load %d), cause %s\n", o.file, loaded, drw_load_cause().key);
        drw_free(d);
        scr_stop_engine();
        return 2;
    }
    if (o.symbols && symbol_load_library(o.symbols) != 0) {
        std::fprintf(stderr, "drawview: %s/drw/symbols.g: the symbol library is not loaded\n",
                     o.symbols);
        drw_free(d);
        gr_shutdown();
        return 2;
    }
    if (o.test_steps >= 0)
        run_test_steps(d, o.test_steps);
    int rc = 0;
    if (o.pdf)
        rc = render_pdf(d, o);
    if (rc == 0 && o.png)
        rc = render_png(d, o);
    if (!o.png && !o.pdf)
        rc = show_window(d, o);
    drw_free(d);
    symbol_free_library();
    scr_stop_engine();
    gr_shutdown();
    return rc;
}
