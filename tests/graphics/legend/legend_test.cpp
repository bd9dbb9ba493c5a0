// Tests of the LEGEND scale: layout of ticks and labels by step mode and
// orientation, the counts of degenerate and huge ranges, label formats and
// kinds, labels kept inside the frame, drawing, the BOX-like messages and
// the label table a copy owns.  Renders every orientation into
// tests/artefacts/legend_orientations.png.
#include "graphics/legend.h"

#include "base/mem.h"
#include "graphics/font.h"
#include "graphics/gdraw.h"
#include "graphics/gobj_class.h"
#include "graphics/gobj_data.h"
#include "graphics/gr_disp.h"
#include "graphics/pal.h"
#include "graphics/text.h"
#include "tests/graphics/gdraw/surface_fixture.h"
#include "tests/platform/gdi/lsan_qt.h"
#include "tests/support/run_program.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

namespace {

// WHITE and RED are 0xRRGGBB pixel values as read back from the surface, while the C_ constants
// are indices into the drawing's palette. Index 0 resolves to the pixel value RED, so a tick drawn
// with C_RED is compared with RED.
const uint32_t WHITE = 0xFFFFFF, RED = 0xFF0000;
const int C_BLACK = 48, C_RED = 0, C_GREY = 62;

// Runs once before the first test of the program. QVROOT points at the source tree's data and
// QVPATH is removed, so the results don't depend on the environment of whoever starts the tests.
class LegendEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        setenv("QVROOT", QV_SOURCE_DIR "/data", 1);
        unsetenv("QVPATH");
        ASSERT_EQ(gr_init(), 0);
        gres_font_list_free();
    }
};
// The variable exists for its initialiser, which registers the environment before main starts the
// tests. GoogleTest takes ownership of the object, so it must not be deleted here.
const auto* env = ::testing::AddGlobalTestEnvironment(new LegendEnvironment);

// A drawing of 400 x 300 on white; logical (x, y) is device (x, 299 - y).
struct Scale : SurfaceDrawing {
    // The palette must exist before anything is drawn, since lines, fills and text name their
    // colours by index. The tests send GOM_DRAW themselves, outside a paint pass, so the clip is
    // set here as such a pass would set it.
    Scale() : SurfaceDrawing(400, 300) {
        gdraw_palette_create(drawing, 72, gres_builtin_colours());
        flush();
        gdi_surface_fill(surface, GDI_RGB(255, 255, 255));
        ObjRect all = {0, 0, 399, 299}; // the clip of a paint pass over everything
        gdraw_set_clip(drawing, &all, nullptr);
    }
    // This body runs before the base class's destructor, so the drawing still exists while its
    // objects are destroyed.
    ~Scale() {
        for (ObjRecord* o : objects)
            gobj_destroy(drawing, o);
    }
    // A new LEGEND with the frame (x0, y0)-(x1, y1), labels in "DejaVu Sans"
    // of height 12, red ticks, no fill or outline.
    LegendData* add(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
        // The range, steps and format keep the class's defaults, and several tests count on them:
        // 0 to 100, major step 20, minor step 5. The corners are stored as given, in either order.
        // The pointer returned refers to the object's own data and is valid until the object is
        // destroyed.
        ObjRecord* o = gobj_create(drawing, "LEGEND");
        EXPECT_NE(o, nullptr);
        objects.push_back(o);
        auto* l = static_cast<LegendData*>(gobj_data(o));
        l->x0 = x0, l->y0 = y0, l->x1 = x1, l->y1 = y1;
        std::snprintf(l->text.face, sizeof l->text.face, "DejaVu Sans");
        l->text.height = 12;
        l->text.colour = C_BLACK;
        // The first field is 0, so no outline is drawn, yet the colour still matters because the
        // ticks take it from this record.
        o->line = {0, 0, C_RED, 1};
        o->fill = {0, 0, 0, 0};
        gobj_send(drawing, o, GOM_PREPARE, nullptr);
        return l;
    }
    ObjRecord* last() { return objects.back(); }
    // Lays out the given object, or the newest one when none is given. A layout also writes to the
    // object: it stores the margin and, if the orientation is still -1, the orientation it chose.
    std::vector<LegendItem> layout(ObjRecord* o = nullptr) {
        o = o ? o : last();
        // With no buffer the call only counts. The second call fills a buffer of exactly that size
        // and must report the same number, or the two passes disagree. A negative result becomes
        // an empty list.
        int n = legend_layout(drawing, o, nullptr, 0);
        std::vector<LegendItem> items(size_t(std::max(n, 0)));
        EXPECT_EQ(legend_layout(drawing, o, items.data(), n), n);
        return items;
    }
    // Texts come in layout order, which is the order of the ticks from the low end of the scale to
    // the high end.
    std::vector<std::string> labels(ObjRecord* o = nullptr) {
        std::vector<std::string> out;
        for (const LegendItem& it : layout(o))
            if (it.kind == LEGEND_LABEL)
                out.push_back(it.text);
        return out;
    }
    int count(int16_t kind, ObjRecord* o = nullptr) {
        int n = 0;
        for (const LegendItem& it : layout(o))
            n += it.kind == kind;
        return n;
    }
    // Takes logical coordinates, with y growing upwards, and flushes first so that drawing still
    // pending has reached the pixels.
    uint32_t at(int x, int y) {
        flush();
        return px(x, 299 - y);
    }
    // Owned by the fixture, in the order of the add calls, so an index here matches the index of
    // the call that made the object.
    std::vector<ObjRecord*> objects;
};

// Keeps the list's commas inside parentheses. A bare braced list would be split into several
// arguments by the EXPECT macros.
std::vector<std::string> texts(std::initializer_list<const char*> l) {
    return std::vector<std::string>(l.begin(), l.end());
}

TEST(LegendLayout, NewVerticalLegendGetsOrientation0AndDefaultLabels) {
    Scale s;
    LegendData* l = s.add(10, 10, 50, 210); // 40 wide, 200 high
    EXPECT_EQ(l->orientation, -1);
    auto items = s.layout();
    EXPECT_EQ(l->orientation, 0) << "chosen and stored";
    EXPECT_EQ(s.labels(), texts({"  0", " 20", " 40", " 60", " 80", "100"}));
    std::vector<int32_t> major, minor;
    for (const LegendItem& it : items) {
        if (it.kind == LEGEND_MAJOR)
            major.push_back(it.p[0].y);
        if (it.kind == LEGEND_MINOR)
            minor.push_back(it.p[0].y);
    }
    ASSERT_EQ(major.size(), 6u);
    ASSERT_EQ(minor.size(), 21u); // every 5 from 0 to 100
    // Minor ticks are also laid out where major ones stand: with steps 5 and 20, minor tick 4 is
    // at value 20, the place of major tick 1. That explains 21 minor ticks, 100 / 5 + 1, rather
    // than 15.
    for (size_t i = 0; i < major.size(); i++)
        EXPECT_EQ(minor[i * 4], major[i]) << "every fourth minor tick is a major one";
    // The scale runs from y0 + margin to y1 - margin, ticks on the right edge.
    EXPECT_EQ(major.front(), 10 + l->margin);
    EXPECT_EQ(major.back(), 210 - l->margin);
    // The second point of a tick is its end on the frame, here x1 = 50. Labels are skipped because
    // they don't reach to that edge.
    for (const LegendItem& it : items) {
        if (it.kind != LEGEND_LABEL) {
            EXPECT_EQ(it.p[1].x, 50);
        }
    }
    // A frame less high than wide gets orientation 3.
    LegendData* h = s.add(10, 10, 210, 50);
    // Called for its side effect alone: the orientation stays -1 until a first layout.
    s.layout();
    EXPECT_EQ(h->orientation, 3);
}

// In mode 0 major and minor are numbers of intervals, so 4 gives 5 ticks at 0, 25, 50, 75 and 100.
// In mode 1 they are distances in value, so 5 over 0 to 100 gives 21 ticks. A step of 0 leaves out
// its kind of tick, and no kind gets more than 32768, which bounds the work for 1e300 or 1e9.
TEST(LegendLayout, StepModesAndDegenerateSteps) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        int16_t mode;
        double from, to, major, minor;
        int labels;                   // number of labels (and of major ticks)
        int minors;                   // number of minor ticks
        std::vector<std::string> want; // the labels, when given
    } cases[] = {
        {"counts: 4 intervals", 0, 0, 100, 4, 5, 5, 6, texts({"  0", " 25", " 50", " 75", "100"})},
        {"major 0: minor ticks only", 1, 0, 100, 0, 5, 0, 21, {}},
        {"both 0: frame only", 1, 0, 100, 0, 0, 0, 0, {}},
        {"from = to in mode 1 is mode 0", 1, 50, 50, 2, 3, 3, 4, texts({" 50", " 50", " 50"})},
        {"falling range draws nothing", 1, 100, 0, 20, 5, 0, 0, {}},
        {"huge range is clamped", 1, 0, 1e300, 1, 0, 32768, 0, {}},
        {"non-finite range: no ticks", 1, 0, inf, 20, 5, 0, 0, {}},
        {"NaN end: no ticks", 1, 0, nan, 20, 5, 0, 0, {}},
        {"infinite step: no ticks", 1, 0, 100, inf, nan, 0, 0, {}},
        {"huge count in mode 0", 0, 0, 100, 1e9, 0, 32768, 0, {}},
    };
    // A new drawing for each case, so no orientation, margin or object carries over from the one
    // before.
    for (const Case& c : cases) {
        Scale s;
        LegendData* l = s.add(10, 10, 50, 290);
        l->step_mode = c.mode;
        l->from = c.from, l->to = c.to, l->major = c.major, l->minor = c.minor;
        EXPECT_EQ(s.count(LEGEND_LABEL), c.labels) << c.name;
        EXPECT_EQ(s.count(LEGEND_MAJOR), c.labels) << c.name;
        EXPECT_EQ(s.count(LEGEND_MINOR), c.minors) << c.name;
        if (!c.want.empty()) {
            EXPECT_EQ(s.labels(), c.want) << c.name;
        }
        EXPECT_EQ(l->step_mode, c.mode) << "the stored mode is kept";
    }
}

// The scale keeps a margin at both ends of the frame: the label font's line
// height along a vertical frame, two of its character widths along a
// horizontal one.
TEST(LegendLayout, TheMarginIsALineOrTwoCharacters) {
    // Orientations 0 and 1 run along y, 2 and 3 along x. Both frames begin at 20 on the axis the
    // scale runs along, so one expectation for the low end serves all four.
    for (int16_t orientation : {0, 1, 2, 3}) {
        Scale s;
        bool vertical = orientation <= 1;
        LegendData* l = vertical ? s.add(20, 20, 80, 280) : s.add(20, 100, 380, 160);
        l->orientation = orientation;
        auto items = s.layout();
        const GdrawTextMetrics* m = gdraw_text_metrics(s.drawing, &l->text);
        ASSERT_TRUE(m->valid);
        int32_t margin = vertical ? m->height : 2 * m->mean_width;
        ASSERT_GT(m->mean_width * 2, 0);
        // Were the two equal, a layout that used the wrong rule for an orientation would still
        // pass.
        ASSERT_NE(m->height, 2 * m->mean_width) << "the two margins must differ";
        EXPECT_EQ(l->margin, margin) << orientation;
        // Start values beyond any coordinate of the frame. If no major tick is found they remain
        // and the comparisons below fail.
        int32_t lo = 1 << 30, hi = -(1 << 30);
        for (const LegendItem& it : items) {
            if (it.kind != LEGEND_MAJOR)
                continue;
            int32_t at = vertical ? it.p[0].y : it.p[0].x;
            lo = std::min(lo, at);
            hi = std::max(hi, at);
        }
        EXPECT_EQ(lo, 20 + margin) << orientation;
        EXPECT_EQ(hi, (vertical ? 280 : 380) - margin) << orientation;
    }
}

// A format is used only with exactly one floating-point conversion; literal text and %% may
// surround it. Otherwise the value is printed without decimals, three wide, so 7.25 gives "  7".
// This matters because %s or %n would make printf take the double for a pointer. "%40.1f" is
// accepted, but its 37 leading blanks fill all 32 characters kept, so no digit is left.
TEST(LegendLabels, FormatsOutsideOneNumberConversionFallBack) {
    struct Case {
        const char* format;
        const char* want; // for 7.25
    } cases[] = {
        {"%s", "  7"},          {"%n", "  7"},         {"%d", "  7"},
        {"%5.2f%s", "  7"},     {"%f%f", "  7"},       {"no conversion", "  7"},
        {"%123f", "  7"},       {"%5.2f", " 7.25"},    {"%e", "7.250000e+000"},
        {"%lf", "7.250000"},    {"%g kg", "7.25 kg"},  {"%% %-6.2f|", "% 7.25  |"},
        {"%40.1f", "                                "}, // cut to 32 characters
    };
    for (const Case& c : cases) {
        LegendData l = {};
        std::snprintf(l.format, sizeof l.format, "%s", c.format);
        char out[LEGEND_LABEL_CHARS + 1];
        legend_label_text(&l, 0, 7.25, out);
        EXPECT_STREQ(out, c.want) << c.format;
    }
    // A format field filled to its end is read up to 32 characters.
    LegendData full = {};
    // No terminator remains in the field, so the reader must stop at the field's size. The text
    // holds no conversion, hence the fallback "  1", and the return value is its length.
    std::memset(full.format, 'x', sizeof full.format);
    char out[LEGEND_LABEL_CHARS + 1];
    EXPECT_EQ(legend_label_text(&full, 0, 1.0, out), 3);
    EXPECT_STREQ(out, "  1");
}

TEST(LegendLabels, TableEntriesAreBoundedByTheTableAndTimeZeroIsEmpty) {
    Scale s;
    LegendData* l = s.add(10, 10, 50, 290);
    l->label_kind = 2;
    // Entries are 32 bytes apart, so entry 2 starts at byte 64. The default scale has six ticks
    // but the table three entries, so ticks 3 to 5 get empty labels. Copying "low" without a
    // terminator relies on the new table being zeroed.
    ASSERT_EQ(legend_labels_alloc(l, 3), 0);
    EXPECT_EQ(l->label_count, 3);
    std::memcpy(l->labels, "low", 3);
    std::memcpy(l->labels + 32, "mid", 3);
    std::memset(l->labels + 64, 'h', 32); // an entry of 32 characters, unterminated
    std::string full(32, 'h');
    EXPECT_EQ(s.labels(), std::vector<std::string>({"low", "mid", full, "", "", ""}));
    // Without a table the kind stays 2, and the layout must still give one label per tick, all
    // empty.
    legend_labels_free(l);
    EXPECT_EQ(s.labels(), std::vector<std::string>(6, ""));
    // Kind 1: a time of 0 is empty.
    l->label_kind = 1;
    std::snprintf(l->format, sizeof l->format, "hh:mm");
    char out[LEGEND_LABEL_CHARS + 1];
    EXPECT_EQ(legend_label_text(l, 0, 0.0, out), 0);
    EXPECT_GT(legend_label_text(l, 0, 3600.0, out), 0);
}

TEST(LegendLabels, HorizontalLabelsStayHalfACharacterInsideTheFrame) {
    for (int16_t orientation : {2, 3}) {
        Scale s;
        LegendData* l = s.add(20, 100, 220, 160);
        l->orientation = orientation;
        // One interval over the whole range leaves two ticks, one at each end, where a centred
        // label is likeliest to pass the frame. A minor step of 0 keeps other ticks away.
        l->from = 0, l->to = 100000000, l->major = 100000000, l->minor = 0;
        // The doubled percent sign is for snprintf; the stored format is "%.0f".
        std::snprintf(l->format, sizeof l->format, "%%.0f");
        gobj_send(s.drawing, s.last(), GOM_DRAW, nullptr);
        const GdrawTextMetrics* m = gdraw_text_metrics(s.drawing, &l->text);
        ASSERT_TRUE(m->valid);
        int32_t cw = m->mean_width;
        // The dark pixels of the labels: the first label begins at x0 + cw/2
        // or later; the last ("100000000"), centred on its tick, would pass
        // x1 and ends at x1 - cw/2 instead.
        s.flush();
        // A pixel counts as label text when both its red and its blue part are below half. This
        // leaves out the white ground and the red ticks, whose red part is full.
        int left = 400, right = -1;
        for (int y = 0; y < 300; y++)
            for (int x = 0; x < 400; x++)
                if ((s.px(x, y) & 0xFF) < 0x80 && (s.px(x, y) & 0xFF0000) < 0x800000) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                }
        EXPECT_LE(right, 220 - cw / 2) << orientation;
        // The lower bound shows that the label was shifted to end at the limit, not merely that it
        // was short enough to fit.
        EXPECT_GE(right, 220 - cw / 2 - 3) << orientation;
        EXPECT_GE(left, 20 + cw / 2 - 1) << orientation;
    }
}

TEST(LegendDraw, TicksOnTheirEdgeAndNothingOutsideTheClip) {
    struct Case {
        int16_t orientation;
        int tick_x, tick_y;   // on a major tick
        int clear_x, clear_y; // the opposite edge, no tick
    } cases[] = {
        {0, 48, 110, 12, 110},  // vertical, frame (10, 10)-(50, 210): tick 0 at y 10 + lh
        {1, 12, 110, 48, 110},
    };
    for (const Case& c : cases) {
        Scale s;
        LegendData* l = s.add(10, 10, 50, 210);
        l->orientation = c.orientation;
        // Ticks fall at 0, 50 and 100. The middle one is probed, well away from the ends of the
        // frame.
        l->from = 0, l->to = 100, l->major = 50, l->minor = 0;
        auto items = s.layout();
        ASSERT_GE(items.size(), 2u);
        int32_t y = items[2].p[0].y; // tick 1, the middle
        gobj_send(s.drawing, s.last(), GOM_DRAW, nullptr);
        // Both probes lie two pixels inside a vertical edge of the frame: the tick must show at
        // the edge its orientation uses and leave the opposite one white.
        EXPECT_EQ(s.at(c.tick_x, y), RED) << c.orientation;
        EXPECT_EQ(s.at(c.clear_x, y), WHITE) << c.orientation;
    }
    // A frame outside the clip draws nothing.
    Scale s;
    s.add(10, 10, 50, 210);
    s.last()->fill = {1, 0, uint32_t(C_GREY), 0};
    ObjRect clip = {300, 0, 399, 299};
    // The clip starts at x 300 and the frame ends at 50, so they share no pixel. The fill was
    // switched on so that any drawing would be seen at the probed point.
    gdraw_set_clip(s.drawing, &clip, nullptr);
    gobj_send(s.drawing, s.last(), GOM_DRAW, nullptr);
    EXPECT_EQ(s.at(30, 100), WHITE);
    ObjRect all = {0, 0, 399, 299};
    gdraw_set_clip(s.drawing, &all, nullptr);
    // The same object drawn under the full clip does change the pixel, which proves that the white
    // result before came from the clip and not from an object that draws nothing.
    gobj_send(s.drawing, s.last(), GOM_DRAW, nullptr);
    EXPECT_NE(s.at(30, 100), WHITE);
}

TEST(LegendMessages, GeometryLikeABoxWithoutCorners) {
    Scale s;
    // The corners are given in reverse on purpose: the bounds must come back ordered all the same.
    LegendData* l = s.add(50, 60, 10, 20);
    ObjRecord* o = s.last();
    ObjRect b = {};
    EXPECT_EQ(gobj_send(s.drawing, o, GOM_BOUNDS, &b), 1);
    EXPECT_EQ(b.x1, 10);
    EXPECT_EQ(b.y1, 20);
    EXPECT_EQ(b.x2, 50);
    EXPECT_EQ(b.y2, 60);
    // Factors are 16.16 fixed point, 2 across and 0.5 up, about the point (10, 20). So x 50
    // becomes 10 + 40 * 2 = 90 and y 60 becomes 20 + 40 / 2 = 40, while the corner at the centre
    // stays. The move below then takes (10, 20) to (15, 15).
    GobjResizeArg r = {0x20000, 0x8000, 10, 20};
    EXPECT_EQ(gobj_send(s.drawing, o, GOM_RESIZE, &r), 1);
    EXPECT_EQ(l->x0, 10); // ordered after scaling
    EXPECT_EQ(l->x1, 90);
    EXPECT_EQ(l->y1, 40);
    GobjPoint d = {5, -5};
    EXPECT_EQ(gobj_send(s.drawing, o, GOM_MOVE, &d), 1);
    EXPECT_EQ(l->x0, 15);
    EXPECT_EQ(l->y0, 15);
    double to = 500;
    GobjQuery q = {LEGEND_SC_TO, 0, &to};
    EXPECT_EQ(gobj_send(s.drawing, o, GOM_SET, &q), 1);
    EXPECT_EQ(l->to, 500);
    int32_t colour = 7;
    GobjQuery c = {LEGEND_SC_COLOUR, 0, &colour};
    EXPECT_EQ(gobj_send(s.drawing, o, GOM_SET, &c), 1);
    // Cleared so that the 7 read back must have been written by the query, which both fills the
    // buffer and returns the value.
    colour = 0;
    EXPECT_EQ(gobj_send(s.drawing, o, GOM_QUERY, &c), 7);
    EXPECT_EQ(colour, 7);
    PointBuf pb = {};
    EXPECT_EQ(gobj_send(s.drawing, o, GOM_GET_POINTS, &pb), 1);
    EXPECT_EQ(pb.count, 2);
    // Reversed corners again, to show that setting points orders them as scaling does.
    pb.points[0] = {100, 100};
    pb.points[1] = {0, 0};
    EXPECT_EQ(gobj_send(s.drawing, o, GOM_SET_POINTS, &pb), 1);
    EXPECT_EQ(l->x0, 0);
    EXPECT_EQ(l->y1, 100);
    // GOM_GET_POINTS allocated the array and the caller has to free it with the matching function.
    gobj_mem_free(pb.points);
    EXPECT_EQ(gobj_send(s.drawing, o, GOM_POINT_COUNT, nullptr), 2);
    EXPECT_EQ(gobj_send(s.drawing, o, GOM_STATIC, nullptr), 0);
    EXPECT_EQ(gobj_send(s.drawing, o, 99, nullptr), 0);
}

TEST(LegendMessages, ACopyOwnsItsLabelTable) {
    Scale s;
    LegendData* l = s.add(10, 10, 50, 210);
    ASSERT_EQ(legend_labels_alloc(l, 2), 0);
    std::memcpy(l->labels, "one", 4);
    // The clone is not in the fixture's list, so the test destroys it itself. Changing the
    // original's table afterwards shows whether the two share storage: the copy must still read
    // "one".
    ObjRecord* copy = gobj_clone(s.drawing, s.last());
    ASSERT_NE(copy, nullptr);
    auto* c = static_cast<LegendData*>(gobj_data(copy));
    EXPECT_NE(c->labels, l->labels);
    EXPECT_EQ(c->label_count, 2);
    std::memcpy(l->labels, "two", 4);
    EXPECT_STREQ(c->labels, "one");
    gobj_destroy(s.drawing, copy); // frees only the copy's table
    EXPECT_STREQ(l->labels, "two");
}

TEST(LegendDraw, EveryOrientationRendered) {
    Scale s;
    struct Item {
        ObjRect frame;
        int16_t orientation, kind;
    } items[] = {{{10, 20, 70, 280}, 0, 0},
                 {{90, 20, 150, 280}, 1, 0},
                 {{170, 200, 390, 260}, 2, 0},
                 {{170, 40, 390, 100}, 3, 2}};
    for (const Item& it : items) {
        // Each add appends to the fixture's list, so objects[k] below is the scale of items[k].
        LegendData* l = s.add(it.frame.x1, it.frame.y1, it.frame.x2, it.frame.y2);
        s.last()->fill = {1, 0, uint32_t(C_GREY), 0};
        s.last()->line = {1, 0, C_BLACK, 1};
        l->orientation = it.orientation;
        l->label_kind = it.kind;
        if (it.kind == 2) {
            // Six entries for the six labels of the default range, 0 to 100 by 20.
            ASSERT_EQ(legend_labels_alloc(l, 6), 0);
            const char* names[] = {"low", "cool", "mild", "warm", "hot", "max"};
            for (int i = 0; i < 6; i++)
                std::snprintf(l->labels + 32 * i, 32, "%s", names[i]);
        }
        gobj_send(s.drawing, s.last(), GOM_DRAW, nullptr);
    }
    s.flush();
    std::string dir = test_build_path("tests/artefacts");
    std::filesystem::create_directories(dir);
    // The picture is not compared with anything; the checks that follow look at the layout.
    EXPECT_EQ(gdi_surface_save_png(s.surface, (dir + "/legend_orientations.png").c_str()), 0);
    // Orientation 2's ticks rise from its bottom edge, 3's hang from its top;
    // the table's labels are the last scale's.
    for (size_t k = 2; k < 4; k++)
        for (const LegendItem& it : s.layout(s.objects[k]))
            if (it.kind == LEGEND_MAJOR) {
                // Logical y grows upwards, so the bottom edge of orientation 2's frame is 200, its
                // lower y, and the top edge of orientation 3's is 100, its upper y.
                EXPECT_EQ(it.p[1].y, k == 2 ? 200 : 100);
            }
    EXPECT_EQ(s.labels(s.objects[3]), texts({"low", "cool", "mild", "warm", "hot", "max"}));
}

} // namespace
