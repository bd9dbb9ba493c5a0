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
//   --write-fixtures DIR
//                      writes the fixture drawings with their pictures:
//                      root.g (ROOT only), shapes.g (a red BOX, a blue
//                      ELLIPSE, a green triangle and a black LINE on white)
//                      text.g (aligned, two-line and two-face texts on
//                      filled boxes), legend.g (a LEGEND per orientation,
//                      number and table labels)
//                      and, 640 x 480 each, picture.g with
//                      picture.BMP (24 bits), picture8.g (12-byte core header,
//                      8 bits) and picturegz.g (gzip-compressed picture),
//                      pictures in quadrants red, green (top right), blue
//                      (bottom left) and white; no FILE then
// Exit status: 0 ok; 1 usage; 2 the drawing was not loaded (its path and the
// load result on stderr); 3 an output was not written.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/gfs.h"
#include "graphics/attr.h"
#include "graphics/bmp.h"
#include "graphics/drw.h"
#include "graphics/drwfile.h"
#include "graphics/gobj_class.h"
#include "graphics/gobj_data.h"
#include "graphics/gr_disp.h"
#include "graphics/gr_paint.h"
#include "graphics/gr_print.h"
#include "graphics/root.h"
#include "platform/gdi/gdi.h"
#include "platform/gui/gui.h"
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
    int width = 0;                  // --size
    int height = 0;
    bool keep_aspect = false; // --keep-aspect
    std::vector<Probe> probes;
};

int usage() {
    std::fprintf(stderr, "usage: drawview [--png OUT] [--size WxH] [--pdf OUT] [--print-screen "
                         "OUT] [--probe X,Y]... "
                         "[--keep-aspect] FILE.g\n"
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
enum { RED = 0, GREEN = 8, BLUE = 16, BLACK = 48 };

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
// vertical frames, 3 for the horizontal ones) and shows number labels.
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
        gobj_append(&o->first_attached, a);
        o->attached_count++;
        o->flags |= GOBJ_F_DYNAMIC;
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
        {"text.g", nullptr, nullptr, false, add_texts},
        {"legend.g", nullptr, nullptr, false, add_legends},
        {"picture.g", "picture.BMP", &b24, false, nullptr},
        {"picture8.g", "picture8.BMP", &b8, false, nullptr},
        {"picturegz.g", "picturegz.BMP", &b24, true, nullptr},
    };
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
    gr_printer_start_doc(d, o.file);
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
    DrawingRecord* d = drw_new(nullptr);
    int loaded = d ? drw_load(d, nullptr, o.file, -1) : -1;
    if (loaded != 0) {
        std::fprintf(stderr, "drawview: %s: not loaded (drw_load %d)\n", o.file, loaded);
        drw_free(d);
        return 2;
    }
    int rc = 0;
    if (o.pdf)
        rc = render_pdf(d, o);
    if (rc == 0 && o.png)
        rc = render_png(d, o);
    if (!o.png && !o.pdf)
        rc = show_window(d, o);
    drw_free(d);
    gr_shutdown();
    return rc;
}
