// Tests of the class table, the fan-out to attached objects, redraws and the
// redraw batch.
#include "graphics/gobj_class.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "graphics/drw.h"
#include "graphics/gobj_data.h"
#include "graphics/gr_disp.h"
#include "tests/support/testhost.h"

namespace {

TEST(GobjClassTable, LookupByName) {
    char stored[20] = {};
    std::memcpy(stored, "TEXT", 4);
    std::memcpy(stored + 16, "JUNK", 4); // only the first 16 characters count
    struct Case {
        const char* name;
        const char* row;
        int type;
    } cases[] = {
        {"ROOT", "ROOT", 0},      {"BOX", "BOX", 1},
        {"LEGEND", "LEGEND", 20}, {"LINE", "LINE", 17},
        {"DUMMY", "DUMMY", 26},   {"NOSUCH", "DUMMY", 26},
        {"", "DUMMY", 26},        {"SECURE", "SECURE", 27},
        {"box", "DUMMY", 26},     {"TEXTTEXTTEXTTEXT", "DUMMY", 26},
        {stored, "TEXT", 4},
    };
    for (const Case& c : cases) {
        const ClassEntry* e = gobj_class_by_name(c.name);
        ASSERT_NE(e, nullptr) << c.name;
        EXPECT_STREQ(e->name, c.row) << c.name;
        EXPECT_EQ(e->type, c.type) << c.name;
        EXPECT_EQ(gobj_class_proc(e), e->proc);
    }
}

TEST(GobjClassTable, LookupByType) {
    struct Case {
        int type;
        const char* row; // null: no class
    } cases[] = {{0, "ROOT"},   {5, "COMPOSITE"}, {12, "CHART"}, {14, "RTGSCREEN"},
                 {17, "LINE"},  {18, "PARABOLA"}, {19, nullptr}, {20, "LEGEND"},
                 {26, "DUMMY"}, {27, "SECURE"},   {28, nullptr}, {0xFFFF, nullptr},
                 {-1, nullptr}};
    for (const Case& c : cases) {
        const ClassEntry* e = gobj_class_by_type(c.type);
        if (!c.row) {
            EXPECT_EQ(e, nullptr) << c.type;
            continue;
        }
        ASSERT_NE(e, nullptr) << c.type;
        EXPECT_STREQ(e->name, c.row);
    }
}

TEST(GobjClassTable, RowsInOrderWithEndRow) {
    const char* names[] = {"ROOT",     "BOX",   "ELLIPSE",   "POLYGON",  "TEXT",    "COMPOSITE",
                           "LEGEND",   "PAINT", "BAR",       "SYMBOL",   "TINPUT",  "SINPUT",
                           "MESSAGE",  "CHART", "RTGSCREEN", "RTGPRINT", "RTGBEEP", "ANTLEG",
                           "PEN",      "TVO",   "TVR",       "CTOBJ",    "TSO",     "LINE",
                           "PARABOLA", "DUMMY", "SECURE"};
    const int sizes[] = {88, 36, 56, 8, 92, 16,  312, 36, 96, 44, 264, 196, 60, 210,
                         0,  62, 62, 4, 4,  102, 334, 16, 4,  16, 24,  0,   0};
    for (int i = 0; i < 27; i++) {
        EXPECT_STREQ(gobj_class_table[i].name, names[i]);
        EXPECT_EQ(gobj_class_table[i].data_size, sizes[i]) << names[i];
        EXPECT_NE(gobj_class_table[i].proc, nullptr);
    }
    EXPECT_EQ(gobj_class_table[27].name[0], 0);
    EXPECT_EQ(uint16_t(gobj_class_table[27].type), 0xFFFF);
}

TEST(GobjClassTable, SecureCanNeverBeCreated) {
    EXPECT_EQ(gobj_create(nullptr, "SECURE"), nullptr);
    ObjRecord fake = {};
    for (int16_t m : {1, 2, 10, 11, 64, 1000})
        EXPECT_EQ(secure_proc(nullptr, &fake, m, nullptr), 0);
    EXPECT_EQ(gobj_stub_proc_a(nullptr, &fake, 1, nullptr), 0);
    EXPECT_EQ(gobj_stub_proc_b(nullptr, &fake, 1, nullptr), 0);
}

// The repaints seen: each one is the ROOT's paint (message 16 with the
// area); a paint of another object with an area during it makes it a repaint
// of every overlapping object (mode 0x1400), else it stays the ROOT's alone
// (0x1000).
struct Repaint {
    ObjRect rect;
    ObjRecord* first;
    int mode;
};
std::vector<Repaint> repaints;

// Recording procedure for the fan-out and redraw tests (repaint paints are
// noted as repaints, not as sent messages).
struct Sent {
    ObjRecord* obj;
    int msg;
};
std::vector<Sent> sent;
int recording_proc(DrawingRecord* d, ObjRecord* o, int16_t msg, void* arg) {
    if (msg == GOM_PAINT && arg && !repaints.empty()) {
        repaints.back().mode = 0x1400;
        return 1;
    }
    sent.push_back({o, msg});
    return o->cls->proc(d, o, msg, arg);
}

int root_recorder(DrawingRecord* d, ObjRecord* o, int16_t msg, void* arg) {
    if (msg == GOM_PAINT && arg) {
        repaints.push_back({*static_cast<ObjRect*>(arg), o, 0x1000});
        return 1;
    }
    return o->cls->proc(d, o, msg, arg);
}

class FanOutTest : public ::testing::Test {
protected:
    DrawingRecord* d = nullptr;
    ObjRecord* root = nullptr;
    ObjRecord* box = nullptr;
    void SetUp() override {
        testhost_reset();
        sent.clear();
        repaints.clear();
        d = drw_new(nullptr);
        // A surface without window: repaints reach the objects, nothing is shown.
        ASSERT_EQ(gr_dc_record_new(d, nullptr), 0);
        root = gobj_create(d, "ROOT");
        box = gobj_create(d, "BOX");
        gobj_append(&d->objects, root);
        gobj_append(&d->objects, box);
        root->proc = root_recorder;
        box->proc = recording_proc;
    }
    void TearDown() override {
        gobj_redraw_batching_off();
        DcRecord* rec = d->surface;
        gr_dc_record_release(rec);
        delete rec;
        d->surface = nullptr;
        drw_free(d);
    }
    ObjRecord* attach(const char* cls) {
        ObjRecord* a = gobj_create(d, cls);
        a->proc = recording_proc;
        a->parent = box;
        gobj_append(&box->first_attached, a);
        box->attached_count++;
        return a;
    }
};

TEST_F(FanOutTest, SilentAttachmentsLeaveThePaintToTheOwner) {
    EXPECT_EQ(gobj_send_attached(d, box, GOM_PAINT, nullptr), 0); // none attached
    ObjRecord* tso = attach("TSO");
    attach("TVR");
    EXPECT_EQ(gobj_attached_silent(box->first_attached), 1);
    EXPECT_EQ(gobj_send_attached(d, box, GOM_PAINT, nullptr), 0);
    EXPECT_EQ(gobj_send_attached(d, box, GOM_DRAW, nullptr), 0);
    EXPECT_TRUE(sent.empty());
    // Other messages still reach them, in list order.
    EXPECT_EQ(gobj_send_attached(d, box, GOM_PREPARE, nullptr), 1);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].obj, tso);
    sent.clear();
    ObjRecord* paint = attach("PAINT");
    EXPECT_EQ(gobj_attached_silent(box->first_attached), 0);
    EXPECT_EQ(gobj_send_attached(d, box, GOM_PAINT, nullptr), 1);
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[2].obj, paint);
    EXPECT_EQ(sent[2].msg, GOM_PAINT);
}

TEST_F(FanOutTest, RunModeFanOutOnlyInRunMode) {
    attach("PAINT");
    EXPECT_EQ(gobj_send_attached_run(d, box, GOM_FOCUS_RING, nullptr), 0);
    EXPECT_TRUE(sent.empty());
    gobj_run_mode = 1;
    EXPECT_EQ(gobj_send_attached_run(d, box, GOM_FOCUS_RING, nullptr), 1);
    EXPECT_EQ(sent.size(), 1u);
    // Overlap marking after message 3: a later object over the box marks it.
    ObjRecord* over = gobj_create(d, "BOX");
    over->rect = box->rect = {0, 0, 10, 10};
    gobj_append(&d->objects, over);
    gobj_overlap_marking = 1;
    gobj_send_attached_run(d, box, GOM_PREPARE, nullptr);
    EXPECT_TRUE(box->flags & GOBJ_F_OFFSCREEN);
    gobj_overlap_marking = 0;
    gobj_run_mode = 0;
}

TEST_F(FanOutTest, RedrawPreparesBoundsAndRepaints) {
    box->rect = {1, 2, 3, 4};
    gobj_redraw(d, box, GOBJ_REDRAW_PREPARE | GOBJ_REDRAW_BOUNDS);
    EXPECT_TRUE(sent.empty()); // not painted yet: nothing
    d->flags |= DRW_F_PAINTED;
    gobj_redraw(d, box, GOBJ_REDRAW_PREPARE | GOBJ_REDRAW_BOUNDS);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].msg, GOM_PREPARE);
    EXPECT_EQ(sent[1].msg, GOM_BOUNDS);
    ASSERT_EQ(repaints.size(), 1u);
    EXPECT_EQ(repaints[0].mode, 0x1400);
    EXPECT_EQ(repaints[0].first, root);
    gobj_invalidate_rect(d, &box->rect, 0);
    EXPECT_EQ(repaints.back().mode, 0x1000);
}

TEST_F(FanOutTest, RedrawBatchCounts) {
    ASSERT_EQ(gobj_redraw_batch_new(d), 0);
    gobj_redraw_batching_on();
    box->rect = {0, 0, 10, 10};
    ObjRect a = {0, 0, 5, 5}, b = {10, 10, 20, 20};
    // Sequence of operations: 'f' RedrawOff, 'n' RedrawOn, 'a'/'b' a repaint
    // request, with the count expected after it and the repaints seen so far.
    struct Step {
        char op;
        int count;
        size_t repaints;
    } steps[] = {
        {'n', -1, 0}, {'a', -1, 1}, {'f', 0, 1}, {'a', 0, 2}, // not collected at 0
        {'f', 1, 2},  {'a', 1, 2},  {'b', 1, 2}, {'f', 2, 2}, // collected
        {'n', 1, 2},  {'n', 0, 3},                            // one repaint of the union
    };
    for (const Step& s : steps) {
        int count = d->redraw_batch->count;
        if (s.op == 'f')
            count = gobj_redraw_off(d);
        else if (s.op == 'n')
            count = gobj_redraw_on(d);
        else
            gobj_invalidate_rect(d, s.op == 'a' ? &a : &b, 0);
        EXPECT_EQ(count, s.count) << s.op;
        EXPECT_EQ(repaints.size(), s.repaints) << s.op;
    }
    EXPECT_EQ(repaints.back().rect.x1, 0);
    EXPECT_EQ(repaints.back().rect.x2, 20);
    EXPECT_EQ(repaints.back().mode, 0x1400);
    // Flush repaints what was collected and ends every level.
    gobj_redraw_off(d);
    gobj_redraw_off(d);
    gobj_invalidate_rect(d, &a, 0);
    gobj_redraw_flush(d);
    EXPECT_EQ(d->redraw_batch->count, 0);
    EXPECT_EQ(repaints.size(), 4u);
    gobj_redraw_batch_free(d);
    EXPECT_EQ(d->redraw_batch, nullptr);
    gobj_redraw_flush(d); // no batch record: nothing
}

} // namespace
