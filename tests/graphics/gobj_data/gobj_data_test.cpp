// Tests of the class data: defaults, stored forms (current and old), fix-ups
// after reading, attribute records, deep copies and freeing.
#include "graphics/gobj_data.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "base/gfs.h"
#include "base/mem.h"
#include "graphics/drw.h"
#include "graphics/gobj_class.h"
#include "graphics/gr_disp.h"
#include "graphics/pal.h"
#include "tests/support/tempdir.h"
#include "tests/support/testhost.h"

namespace {

using Bytes = std::vector<uint8_t>;

void put32(Bytes& b, int32_t v) {
    for (int i = 0; i < 4; i++)
        b.push_back(uint8_t(uint32_t(v) >> (8 * i)));
}
void put16(Bytes& b, int16_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(uint16_t(v) >> 8));
}
int32_t get32(const Bytes& b, size_t at) {
    return int32_t(b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (uint32_t(b[at + 3]) << 24));
}

class DataTest : public ::testing::Test {
protected:
    DrawingRecord* d = nullptr;
    TestTempDir tmp{"qvgdata"};
    std::string path = tmp.file("data");
    void SetUp() override {
        testhost_reset();
        d = drw_new(nullptr);
        ASSERT_TRUE(test_write_file(path, ""));
    }
    void TearDown() override {
        if (DcRecord* rec = d->surface) {
            gr_dc_record_release(rec);
            delete rec;
            d->surface = nullptr;
        }
        drw_free(d);
    }
    // Gives d a surface without window, whose record shows the colour table
    // installed (palette entries and size, the RGB flag).
    DcRecord* give_surface() {
        EXPECT_EQ(gr_dc_record_new(d, nullptr), 0);
        return d->surface;
    }
    // The colour table installed in d's record.
    std::vector<uint32_t> installed() const {
        const DcRecord* rec = d->surface;
        return std::vector<uint32_t>(rec->palette, rec->palette + rec->palette_size);
    }
    // Writes the class data of obj with message 11; the bytes written.
    Bytes write_obj(ObjRecord* o, int expect = 1) {
        GfsFile* f = gfs_open(path.c_str(), "wb");
        EXPECT_NE(f, nullptr);
        EXPECT_EQ(gobj_send(d, o, GOM_WRITE, f) != 0, expect == 1);
        EXPECT_EQ(gfs_close(f), 0);
        return read_all();
    }
    void write_bytes(const Bytes& b) {
        GfsFile* f = gfs_open(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        if (!b.empty()) {
            ASSERT_EQ(gfs_write(f, b.data(), int(b.size())), int(b.size()));
        }
        ASSERT_EQ(gfs_close(f), 0);
    }
    Bytes read_all() {
        Bytes out;
        GfsFile* f = gfs_open(path.c_str(), "rb");
        EXPECT_NE(f, nullptr);
        uint8_t buf[4096];
        int n;
        while ((n = gfs_read(f, buf, sizeof buf)) > 0)
            out.insert(out.end(), buf, buf + n);
        gfs_close(f);
        return out;
    }
    // A fresh object of the class read (message 10) from the file; null when
    // the read is refused (the object is then destroyed).
    ObjRecord* read_obj(const char* cls, ObjRecord* parent = nullptr) {
        ObjRecord* o = gobj_create(d, cls);
        if (!o)
            return nullptr;
        o->parent = parent;
        GfsFile* f = gfs_open(path.c_str(), "rb");
        EXPECT_NE(f, nullptr);
        int ok = gobj_send(d, o, GOM_READ, f);
        gfs_close(f);
        if (!ok) {
            gobj_destroy(d, o);
            return nullptr;
        }
        return o;
    }
    ObjRecord* roundtrip(ObjRecord* o, const char* cls) {
        write_obj(o);
        return read_obj(cls);
    }
};

template <typename T> T* data(ObjRecord* o) {
    return static_cast<T*>(gobj_data(o));
}

TEST_F(DataTest, BoxDerivesMissingCorners) {
    struct Case {
        int32_t p2x, p2y, p3x, p3y;
        int32_t ex2x, ex2y, ex3x, ex3y;
    } cases[] = {
        {0, 0, 0, 0, 30, 10, 20, 40}, // two corners stored: the others derived
        {1, 2, 3, 4, 1, 2, 3, 4},     // all four: unchanged
    };
    for (const Case& c : cases) {
        ObjRecord* b = gobj_create(d, "BOX");
        EXPECT_EQ(b->line.width, 1);
        *data<BoxData>(b) = {{{20, 10}, {30, 40}, {c.p2x, c.p2y}, {c.p3x, c.p3y}}, 5};
        Bytes bytes = write_obj(b);
        ASSERT_EQ(bytes.size(), 40u);
        EXPECT_EQ(get32(bytes, 0), 36);
        ObjRecord* r = read_obj("BOX");
        ASSERT_NE(r, nullptr);
        BoxData* bd = data<BoxData>(r);
        EXPECT_EQ(bd->p[2].x, c.ex2x);
        EXPECT_EQ(bd->p[2].y, c.ex2y);
        EXPECT_EQ(bd->p[3].x, c.ex3x);
        EXPECT_EQ(bd->p[3].y, c.ex3y);
        EXPECT_EQ(bd->rounding, 5);
        gobj_destroy(d, b);
        gobj_destroy(d, r);
    }
}

TEST_F(DataTest, BoxReadsByStoredLengthAndRefusesLonger) {
    Bytes b;
    put32(b, 16); // only p0 and p1
    for (int v : {1, 2, 3, 4})
        put32(b, v);
    write_bytes(b);
    ObjRecord* r = read_obj("BOX");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(data<BoxData>(r)->p[2].x, 3); // derived from p1
    gobj_destroy(d, r);
    Bytes too_long;
    put32(too_long, 40);
    too_long.resize(44, 0);
    write_bytes(too_long);
    EXPECT_EQ(read_obj("BOX"), nullptr);
}

TEST_F(DataTest, EllipseMirrorsWords) {
    ObjRecord* e = gobj_create(d, "ELLIPSE");
    int32_t w[ELLIPSE_WORDS];
    for (int i = 0; i < ELLIPSE_WORDS; i++)
        w[i] = i + 1;
    w[7] = int32_t(0xABCD0004u); // kind 4 and the kept high half
    ellipse_from_words(data<EllipseRec>(e), w);
    ObjRecord* r = roundtrip(e, "ELLIPSE");
    ASSERT_NE(r, nullptr);
    const EllipseRec* g = data<EllipseRec>(r);
    EXPECT_EQ(g->ref_x, 1);
    EXPECT_EQ(g->ref_height, 4);
    EXPECT_EQ(g->rotation_loaded, 14);
    EXPECT_EQ(g->kind, ELLIPSE_ARC);
    EXPECT_EQ(uint16_t(g->kind_spare), 0xABCD);
    int32_t back[ELLIPSE_WORDS];
    ellipse_to_words(g, back);
    EXPECT_EQ(back[7], int32_t(0xABCD0004u));
    EXPECT_EQ(back[13], 14);
    gobj_destroy(d, e);
    gobj_destroy(d, r);
}

TEST_F(DataTest, PolygonCounts) {
    ObjRecord* p = gobj_create(d, "POLYGON");
    Bytes empty = write_obj(p);
    EXPECT_EQ(empty.size(), 8u); // length word and the 4-byte fixed part only
    ObjRecord* r = read_obj("POLYGON");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(data<PolygonData>(r)->count, 0);
    EXPECT_EQ(data<PolygonData>(r)->points, nullptr);
    gobj_destroy(d, r);

    PolygonData* pd = data<PolygonData>(p);
    pd->count = 8191;
    pd->points = static_cast<GobjPoint*>(gobj_mem_alloc(8191 * sizeof(GobjPoint)));
    for (int i = 0; i < 8191; i++)
        pd->points[i] = {i, -i};
    Bytes full = write_obj(p);
    EXPECT_EQ(full.size(), 8u + 8191u * 8u);
    r = read_obj("POLYGON");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(data<PolygonData>(r)->count, 8191);
    EXPECT_EQ(data<PolygonData>(r)->points[8190].y, -8190);
    gobj_destroy(d, r);
    gobj_destroy(d, p);

    for (int16_t bad : {int16_t(-1), int16_t(8192)}) {
        Bytes b;
        put32(b, 4);
        put16(b, bad);
        put16(b, 0);
        write_bytes(b);
        EXPECT_EQ(read_obj("POLYGON"), nullptr) << bad;
    }
    Bytes cut;
    put32(cut, 4);
    put16(cut, 3);
    put16(cut, 0);
    put32(cut, 1);
    write_bytes(cut);
    EXPECT_EQ(read_obj("POLYGON"), nullptr); // short read: refused, nothing leaks
}

TEST_F(DataTest, TextStoredFormAndFixUps) {
    ObjRecord* t = gobj_create(d, "TEXT");
    TextBlock* td = data<TextBlock>(t);
    EXPECT_STREQ(td->face, "System");
    EXPECT_EQ(td->colour, 48);
    EXPECT_EQ(td->flags, 0x410);
    Bytes b = write_obj(t);
    EXPECT_EQ(b.size(), 64u); // no text bytes for length 0
    ObjRecord* r = read_obj("TEXT");
    ASSERT_NE(r, nullptr);
    ASSERT_NE(data<TextBlock>(r)->text, nullptr);
    EXPECT_EQ(data<TextBlock>(r)->text[0], 0);
    EXPECT_EQ(data<TextBlock>(r)->flags, 0x410 | 0x800); // fill pattern 0: transparent
    gobj_destroy(d, r);

    td->text = static_cast<char*>(gobj_mem_alloc(20));
    std::strcpy(td->text, "pump");
    td->length = 4;
    td->capacity = 19;
    td->flags = 0x1807 | 0x1000;
    td->colour = 0x1F3;
    t->fill.pattern = 1;
    b = write_obj(t);
    EXPECT_EQ(b.size(), 68u);
    r = read_obj("TEXT");
    r->fill.pattern = 1;
    ASSERT_NE(r, nullptr);
    EXPECT_STREQ(data<TextBlock>(r)->text, "pump");
    EXPECT_EQ(data<TextBlock>(r)->capacity, 4);
    EXPECT_EQ(data<TextBlock>(r)->colour, 0xF3);
    EXPECT_EQ(data<TextBlock>(r)->flags & 0x1007, 0);
    ObjRecord* c = gobj_clone(d, t);
    ASSERT_NE(c, nullptr);
    EXPECT_NE(data<TextBlock>(c)->text, td->text);
    EXPECT_STREQ(data<TextBlock>(c)->text, "pump");
    gobj_destroy(d, c);
    gobj_destroy(d, r);
    gobj_destroy(d, t);
}

TEST_F(DataTest, RootColourTablesAndSecurity) {
    DcRecord* rec = give_surface();
    const uint32_t* base = gres_standard_colours();
    ObjRecord* root = gobj_create(d, "ROOT");
    EXPECT_EQ(root->rect.x2, 1024);
    EXPECT_EQ(root->fill.colour, 63u);
    RootData* rd = data<RootData>(root);
    rd->design_width = 800;
    rd->design_height = 600;
    rd->flags = ROOT_F_ZOOM;
    rec->palette_size = 0;
    ObjRecord* r = roundtrip(root, "ROOT");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(data<RootData>(r)->colour_count, 72);
    EXPECT_EQ(data<RootData>(r)->colours[63], 0xFFFFFFu);
    EXPECT_EQ(data<RootData>(r)->flags & ROOT_F_ZOOM, 0);
    EXPECT_EQ(rd->flags & ROOT_F_ZOOM, 0); // cleared in memory by the write too
    ASSERT_EQ(installed().size(), 72u);    // the standard colours in use
    EXPECT_EQ(installed()[0], base[0] & 0xFFFFFF);
    EXPECT_EQ(installed()[71], base[71] & 0xFFFFFF);
    EXPECT_EQ(d->design_width, 800); // taken from the ROOT where the drawing had none
    gobj_destroy(d, r);

    rd->colour_count = 80;
    rd->colours = static_cast<uint32_t*>(gobj_mem_alloc(80 * 4));
    for (int i = 0; i < 80; i++)
        rd->colours[i] = 0x100 + uint32_t(i);
    rd->flags = ROOT_F_SECURITY;
    rd->security = static_cast<uint8_t*>(gobj_mem_alloc(20));
    std::memset(rd->security, 0x5A, 20);
    Bytes b = write_obj(root);
    EXPECT_EQ(b.size(), 4u + 56u + 320u + 20u);
    r = read_obj("ROOT");
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(installed().size(), 80u);
    EXPECT_EQ(installed()[71], base[71] & 0xFFFFFF); // the standard colours
    EXPECT_EQ(installed()[72], 0x100u + 72);         // the file's own entries
    ASSERT_NE(data<RootData>(r)->security, nullptr);
    EXPECT_EQ(data<RootData>(r)->security[19], 0x5A);
    gobj_destroy(d, r);

    // Flag 2 without a block is written cleared; a count without a table as 0.
    gobj_mem_free(rd->security);
    rd->security = nullptr;
    gobj_mem_free(rd->colours);
    rd->colours = nullptr;
    b = write_obj(root);
    EXPECT_EQ(b.size(), 60u);
    EXPECT_EQ(b[4 + 24] & ROOT_F_SECURITY, 0);
    EXPECT_EQ(b[4 + 26], 0);
    gobj_destroy(d, root);
}

TEST_F(DataTest, RootColourTableReplacedAndEmptied) {
    DcRecord* rec = give_surface();
    ObjRecord* root = gobj_create(d, "ROOT");
    ASSERT_NE(root, nullptr);
    RootData* rd = data<RootData>(root);
    uint32_t table[3] = {0x010203, 0x040506, 0x070809};
    struct Case {
        int16_t bytes;
        int count; // entries kept and installed
    } cases[] = {{12, 3}, {0, 0}, {12, 3}, {2, 0}};
    for (const Case& c : cases) {
        // The opposite state first, so the install shows.
        rec->palette_size = c.count > 0 ? 0 : 5;
        rec->flags = int16_t(c.count > 0 ? rec->flags | GR_DC_RGB : rec->flags & ~GR_DC_RGB);
        GobjQuery q = {0, c.bytes, table};
        EXPECT_EQ(gobj_send(d, root, GOM_SET, &q), 1) << c.bytes;
        EXPECT_EQ(rd->colour_count, c.count) << c.bytes;
        EXPECT_EQ(rd->colours != nullptr, c.count > 0) << c.bytes;
        // An empty table is installed too: the drawing switches to RGB colours.
        EXPECT_EQ(rec->palette_size, c.count) << c.bytes;
        EXPECT_EQ((rec->flags & GR_DC_RGB) != 0, c.count == 0) << c.bytes;
        if (c.count > 0) {
            EXPECT_EQ(installed()[2], 0x070809u) << c.bytes;
        }
    }
    GobjQuery other = {1, 0, table};
    rec->palette_size = 7;
    EXPECT_EQ(gobj_send(d, root, GOM_SET, &other), 0);
    EXPECT_EQ(rec->palette_size, 7); // not a colour table: nothing installed
    gobj_destroy(d, root);
}

TEST_F(DataTest, DummyRefusesOldDrawingsAndSkipsItsData) {
    d->version = 0x302;
    EXPECT_EQ(gobj_create(d, "NOSUCHCLASS"), nullptr);
    d->version = 0x308;
    Bytes b;
    put32(b, 2);
    put16(b, 7);
    put32(b, 3);
    b.insert(b.end(), {1, 2, 3});
    put32(b, 0x12345678); // what follows the record
    write_bytes(b);
    ObjRecord* o = gobj_create(d, "NOSUCHCLASS");
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(gobj_type(o), GT_DUMMY);
    GfsFile* f = gfs_open(path.c_str(), "rb");
    EXPECT_EQ(gobj_send(d, o, GOM_READ, f), 1);
    uint8_t next[4];
    EXPECT_EQ(gfs_read(f, next, 4), 4);
    EXPECT_EQ(next[0], 0x78);
    gfs_close(f);
    EXPECT_EQ(gobj_send(d, o, GOM_DRAW, nullptr), 0);
    gobj_destroy(d, o);
}

TEST_F(DataTest, PaintAttributeRecord) {
    ObjRecord* p = gobj_create(d, "PAINT");
    EXPECT_EQ(p->line.style, 1);
    uint8_t* blk = gobj_anim_block(p);
    ASSERT_NE(blk, nullptr);
    // Every list slot at its default words.
    for (int s = 0; s < 16; s++) {
        uint8_t* slot = blk + 54 + 66 * s;
        slot[54] = 63;
        slot[58] = 48;
    }
    std::strcpy(reinterpret_cast<char*>(blk + 4), "TANK1");
    Bytes b = write_obj(p);
    // Length word 4, the i32 fixed part, total 58, key 0x5548, length 54.
    ASSERT_EQ(b.size(), 4u + 4u + 4u + 58u);
    EXPECT_EQ(get32(b, 0), 4);
    EXPECT_EQ(get32(b, 8), 58);
    EXPECT_EQ(b[12] | (b[13] << 8), 0x5548);
    EXPECT_EQ(b[14] | (b[15] << 8), 54);

    // Slots 0 and 3 used: 4 slots stored; after reading, slots 4.. default.
    std::strcpy(reinterpret_cast<char*>(blk + 54 + 4), "A");
    std::strcpy(reinterpret_cast<char*>(blk + 54 + 66 * 3 + 4), "B");
    blk[54 + 66 * 1 + 54] = 7;
    b = write_obj(p);
    EXPECT_EQ(get32(b, 8), 58 + 4 + 264);
    ObjRecord* r = read_obj("PAINT");
    ASSERT_NE(r, nullptr);
    uint8_t* rb = gobj_anim_block(r);
    EXPECT_STREQ(reinterpret_cast<char*>(rb + 4), "TANK1");
    EXPECT_EQ(rb[54 + 66 * 1 + 54], 7);
    EXPECT_EQ(rb[54 + 66 * 5 + 54], 63);
    EXPECT_EQ(rb[54 + 66 * 5 + 58], 48);

    // Message 97 walks the non-empty tag texts.
    GobjTagCursor c = {};
    std::vector<std::string> texts;
    while (gobj_send(d, r, GOM_TEXT, &c))
        texts.push_back(c.text);
    EXPECT_EQ(texts, (std::vector<std::string>{"TANK1", "A", "B"}));
    gobj_destroy(d, r);
    gobj_destroy(d, p);
}

TEST_F(DataTest, AttributeRecordNeverOverrunsTheBlock) {
    // An unknown id is skipped by its length; an oversized value is cut to
    // its descriptor and the rest skipped; the entries after still load.
    Bytes b;
    put32(b, 0); // length word
    put32(b, 7); // fixed part
    Bytes rec;
    put16(rec, int16_t(0x5000 | 999));
    put16(rec, 3);
    rec.insert(rec.end(), {9, 9, 9});
    put16(rec, int16_t(0x5000 | 1358));
    put16(rec, 200); // 200 bytes for a 54-byte tag reference
    Bytes big(200, 'x');
    big[4] = 'Q';
    rec.insert(rec.end(), big.begin(), big.end());
    put16(rec, int16_t(0x5000 | 1359));
    put16(rec, 54);
    Bytes ref(54, 0);
    ref[4] = 'Z';
    rec.insert(rec.end(), ref.begin(), ref.end());
    put32(b, int32_t(rec.size()));
    b.insert(b.end(), rec.begin(), rec.end());
    write_bytes(b);
    ObjRecord* r = read_obj("PAINT");
    ASSERT_NE(r, nullptr);
    uint8_t* rb = gobj_anim_block(r);
    EXPECT_EQ(data<AnimData>(r)->fixed, 7);
    EXPECT_EQ(rb[1110 + 4], 'Q');
    EXPECT_EQ(rb[1110 + 54], 0);  // the next attribute was not overwritten...
    EXPECT_EQ(rb[1164 + 4], 'Z'); // ...and read from its own entry
    gobj_destroy(d, r);
}

TEST_F(DataTest, OldFormPenAndChart) {
    d->version = 0x302;
    Bytes pen(1300, 0xAB);
    write_bytes(pen);
    ObjRecord* p = read_obj("PEN");
    ASSERT_NE(p, nullptr);
    uint8_t* blk = gobj_anim_block(p);
    EXPECT_EQ(blk[95], 0xAB);
    for (int i = 96; i < 112; i++)
        EXPECT_EQ(blk[i], 0) << i;
    EXPECT_EQ(blk[112], 0xAB);
    EXPECT_EQ(blk[1315], 0xAB);
    gobj_destroy(d, p);

    Bytes chart;
    put32(chart, 0x11); // fixed part
    chart.resize(4 + 856, 'c');
    write_bytes(chart);
    ObjRecord* owner = gobj_create(d, "BOX");
    ObjRecord* c = read_obj("CHART", owner);
    ASSERT_NE(c, nullptr);
    blk = gobj_anim_block(c);
    EXPECT_EQ(blk[855], 'c');
    EXPECT_EQ(blk[856], 0xFF);
    EXPECT_EQ(blk[857], 0xFF);
    EXPECT_EQ(blk[860], 0);
    EXPECT_TRUE(owner->flags & GOBJ_F_SOLID_FILL);
    gobj_destroy(d, c);
    gobj_destroy(d, owner);
}

TEST_F(DataTest, DynamicDefaultsAndEmptyBlockWrite) {
    ObjRecord* bar = gobj_create(d, "BAR");
    for (int16_t t : data<BarData>(bar)->tag)
        EXPECT_EQ(t, -1);
    ObjRecord* chart = gobj_create(d, "CHART");
    EXPECT_EQ(chart->line.style, 1);
    EXPECT_EQ(chart->line.colour, 48);
    EXPECT_EQ(data<ChartData>(chart)->tag[5], -1);
    // An object without a block writes the record of an all-zero block (whose
    // list slots are not at their default words, so the list is written
    // whole), and cannot be read outside run mode.
    gobj_mem_free(data<AnimData>(bar)->block);
    data<AnimData>(bar)->block = nullptr;
    Bytes b = write_obj(bar);
    EXPECT_EQ(b.size(), 4u + 2u + 4u + 4u + 1056u);
    b.clear();
    write_bytes(Bytes{2, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    GfsFile* f = gfs_open(path.c_str(), "rb");
    EXPECT_EQ(gobj_send(d, bar, GOM_READ, f), 0);
    gfs_close(f);
    GobjTagCursor c = {};
    EXPECT_EQ(gobj_send(d, bar, GOM_TEXT, &c), 0);
    gobj_destroy(d, bar);
    gobj_destroy(d, chart);
}

TEST_F(DataTest, RtgbeepStopsItsBeep) {
    ObjRecord* o = gobj_create(d, "RTGBEEP");
    uint8_t* blk = gobj_anim_block(o);
    blk[54] = 1;
    gobj_beep_count = 1;
    EXPECT_EQ(gobj_send(d, o, GOM_BEEP_STOP, nullptr), 1);
    EXPECT_EQ(gobj_beep_count, 0);
    EXPECT_EQ(testhost_count("host_beep_stop"), 1);
    EXPECT_EQ(blk[54], 0);
    gobj_destroy(d, o); // not beeping any more: no second stop
    EXPECT_EQ(testhost_count("host_beep_stop"), 1);
}

TEST_F(DataTest, CtobjItems) {
    ObjRecord* o = gobj_create(d, "CTOBJ");
    Bytes b = write_obj(o);
    EXPECT_EQ(b.size(), 12u);
    EXPECT_EQ(get32(b, 8), 0);
    ObjRecord* r = read_obj("CTOBJ");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(data<CtObjData>(r)->items, nullptr);
    gobj_destroy(d, r);

    CtObjData* cd = data<CtObjData>(o);
    char len[16] = "3";
    GobjAttrReq req = {2200, 0, len};
    EXPECT_EQ(gobj_send(d, o, GOM_SET_ATTR, &req), 1);
    char val[16] = "abc";
    req = {2201, 0, val};
    EXPECT_EQ(gobj_send(d, o, GOM_SET_ATTR, &req), 1);
    CtObjItem* it = ctobj_item_new(cd, 5);
    ASSERT_NE(it, nullptr);
    std::memcpy(it->value, "hello", 5);
    it->kind = 'C';
    ctobj_item_new(cd, 0);
    b = write_obj(o);
    EXPECT_EQ(b.size(), 4u + 4u + 3u + 4u + (8u + 5u + 12u) + (8u + 0u + 12u));
    r = read_obj("CTOBJ");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(data<CtObjData>(r)->item_count, 2);
    EXPECT_EQ(std::memcmp(data<CtObjData>(r)->value, "abc", 3), 0);
    EXPECT_STREQ(data<CtObjData>(r)->items->value, "hello");
    EXPECT_EQ(data<CtObjData>(r)->items->kind, 'C');
    ObjRecord* c = gobj_clone(d, r);
    ASSERT_NE(c, nullptr);
    EXPECT_NE(data<CtObjData>(c)->items, data<CtObjData>(r)->items);
    EXPECT_EQ(data<CtObjData>(c)->item_count, 2);
    // Printed as one line, each value quoted after the prefix.
    char* printed = nullptr;
    size_t printed_size = 0;
    FILE* mem = open_memstream(&printed, &printed_size);
    ASSERT_NE(mem, nullptr);
    EXPECT_EQ(ctobj_print_items(c, mem, "> "), 0);
    EXPECT_EQ(ctobj_print_items(o->next, mem, "> "), -1); // not a CTOBJ
    std::fclose(mem);
    EXPECT_STREQ(printed, "> \"hello\"> \"\"\n");
    std::free(printed);
    gobj_destroy(d, c);
    gobj_destroy(d, r);
    gobj_destroy(d, o);
}

TEST_F(DataTest, TvrOldFormMovesItsLastFields) {
    // Minor 2 has no length word; minor 3 has one before the old 332 bytes;
    // from minor 4 on the 334 bytes follow as stored.  Short bodies fail.
    struct Case {
        uint16_t version;
        bool length; // an i32 length comes first
        size_t body; // bytes after it
        bool read;   // the read succeeds
    } cases[] = {{0x302, false, 332, true},  {0x303, true, 332, true},  {0x308, true, 334, true},
                 {0x302, false, 331, false}, {0x303, true, 331, false}, {0x308, true, 333, false},
                 {0x303, false, 0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.version) + " " + std::to_string(c.body));
        d->version = c.version;
        Bytes b;
        if (c.length)
            put32(b, 0);
        for (size_t i = 0; i < c.body; i++)
            b.push_back(uint8_t('A' + i % 26));
        write_bytes(b);
        ObjRecord* r = read_obj("TVR");
        if (!c.read) {
            EXPECT_EQ(r, nullptr);
            continue;
        }
        ASSERT_NE(r, nullptr);
        TvrData* t = data<TvrData>(r);
        const uint8_t* body = b.data() + (c.length ? 4 : 0);
        EXPECT_EQ(std::memcmp(t->templ, body + 8, 49), 0) << "the first fields as they are";
        if (c.version < 0x304) {
            // Through the attributes: four characters of 2001, six of 2002.
            char out[8] = {};
            GobjAttrReq g = {2001, 0, out};
            EXPECT_EQ(gobj_send(d, r, GOM_GET_ATTR, &g), 1);
            EXPECT_EQ(std::string(out), std::string(reinterpret_cast<const char*>(body) + 322, 4));
            g = {2002, 0, out};
            EXPECT_EQ(gobj_send(d, r, GOM_GET_ATTR, &g), 1);
            EXPECT_EQ(std::string(out), std::string(reinterpret_cast<const char*>(body) + 326, 6));
            EXPECT_EQ(std::memcmp(t->a2001, body + 322, 4), 0);
            EXPECT_EQ(t->a2001[4], 0);
            EXPECT_EQ(std::memcmp(t->a2002, body + 326, 6), 0);
        } else {
            EXPECT_EQ(std::memcmp(t->a2002, body + 327, 6), 0);
        }
        gobj_destroy(d, r);
    }
}

TEST_F(DataTest, LegendStoresFrameAndFontOnly) {
    ObjRecord* l = gobj_create(d, "LEGEND");
    LegendData* ld = data<LegendData>(l);
    EXPECT_EQ(ld->to, 100.0);
    EXPECT_EQ(ld->orientation, -1);
    ld->x1 = 40;
    ld->y1 = 200;
    std::strcpy(ld->text.face, "Arial");
    ld->to = 5.0;
    Bytes b = write_obj(l);
    EXPECT_EQ(b.size(), 112u);
    ObjRecord* r = read_obj("LEGEND");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(data<LegendData>(r)->y1, 200);
    EXPECT_STREQ(data<LegendData>(r)->text.face, "Arial");
    EXPECT_EQ(data<LegendData>(r)->to, 100.0); // scale values are not stored
    gobj_destroy(d, r);
    gobj_destroy(d, l);
}

TEST_F(DataTest, CompositeMembersRoundTripAndDummyDropped) {
    ObjRecord* g = gobj_create(d, "COMPOSITE");
    CompositeData* cd = data<CompositeData>(g);
    const char* classes[] = {"BOX", "TEXT", "LINE"};
    for (const char* cls : classes) {
        ObjRecord* m = gobj_create(d, cls);
        m->parent = g;
        m->fill.colour = 0x85; // masked to 7 bits on reading
        gobj_append(&cd->first, m);
        cd->count++;
    }
    std::strcpy(cd->first->id, "#1500");
    ObjRecord* paint = gobj_create(d, "PAINT");
    paint->parent = cd->first;
    cd->first->first_attached = paint;
    cd->first->attached_count = 1;
    cd->first->flags = GOBJ_F_DYNAMIC;
    ObjRecord* r = roundtrip(g, "COMPOSITE");
    ASSERT_NE(r, nullptr);
    int16_t n = 0;
    ObjRecord* m = gobj_group_first(r, &n);
    EXPECT_EQ(n, 3);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->parent, r);
    EXPECT_EQ(m->fill.colour, 5u);
    EXPECT_EQ(m->attached_count, 1);
    EXPECT_EQ(gobj_type(m->first_attached), GT_PAINT);
    EXPECT_EQ(d->last_object_number, 1500);
    EXPECT_TRUE(d->flags & DRW_F_UNNAMED); // the other members have empty ids
    gobj_destroy(d, r);

    // A count that disagrees with the members fails the write.
    cd->count = 4;
    write_obj(g, 0);
    cd->count = 3;
    gobj_destroy(d, g);
}

} // namespace

namespace {

// Create defaults of every class that can be created, and the length word
// that opens the stored form of a fresh object (-1: not checked here).
TEST_F(DataTest, CreateDefaultsAndLengthWordOfEveryClass) {
    struct Case {
        const char* cls;
        int line_width;
        int line_style;
        bool block; // an animation block is kept outside run mode
        int32_t length_word;
    } cases[] = {
        {"BOX", 1, 0, false, 36},     {"ELLIPSE", 1, 0, false, 56},  {"POLYGON", 1, 0, false, 4},
        {"LINE", 1, 0, false, 16},    {"PARABOLA", 1, 0, false, 24}, {"COMPOSITE", 1, 0, false, 4},
        {"TEXT", 1, 0, false, 60},    {"ROOT", 0, 0, false, 56},     {"PAINT", 0, 1, true, 4},
        {"BAR", 0, 0, true, 2},       {"MESSAGE", 0, 0, true, 2},    {"TINPUT", 0, 0, true, 2},
        {"SINPUT", 0, 0, true, 2},    {"SYMBOL", 0, 0, true, 2},     {"CHART", 1, 1, true, 4},
        {"PEN", 0, 0, true, 0},       {"ANTLEG", 0, 0, true, 0},     {"RTGBEEP", 0, 0, false, 0},
        {"RTGPRINT", 0, 0, false, 0}, {"CTOBJ", 0, 0, false, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cls);
        ObjRecord* o = gobj_create(d, c.cls);
        ASSERT_NE(o, nullptr);
        EXPECT_EQ(o->line.width, c.line_width);
        EXPECT_EQ(o->line.style, c.line_style);
        const AnimClassInfo* info = gobj_anim_info(gobj_type(o));
        uint8_t* blk = gobj_anim_block(o);
        if (c.block) {
            ASSERT_NE(info, nullptr);
            ASSERT_NE(blk, nullptr);
            bool zero = true;
            for (int i = 0; i < info->block_bytes; i++)
                zero = zero && blk[i] == 0;
            EXPECT_TRUE(zero);
        }
        Bytes b = write_obj(o);
        ASSERT_GE(b.size(), 4u);
        if (c.length_word >= 0) {
            EXPECT_EQ(get32(b, 0), c.length_word);
        }
        gobj_destroy(d, o);
        // In run mode no block is kept.
        if (c.block) {
            gobj_run_mode = 1;
            o = gobj_create(d, c.cls);
            gobj_run_mode = 0;
            ASSERT_NE(o, nullptr);
            EXPECT_EQ(gobj_anim_block(o), nullptr);
            gobj_destroy(d, o);
        }
    }
    ObjRecord* m = gobj_create(d, "MESSAGE");
    for (int16_t t : data<MessageData>(m)->tag)
        EXPECT_EQ(t, -1);
    gobj_destroy(d, m);
}

} // namespace

namespace {

// LEGEND read by the drawing's version: a length word above minor 2; the
// 108 stored bytes from 0x102 on; before that 198 bytes with the frame at 0
// and the text block at 106.
TEST_F(DataTest, LegendOldForms) {
    struct Case {
        uint16_t version;
        bool length_word;
        int size;    // bytes after the length word
        int text_at; // offset of the text block
    } cases[] = {
        {0x308, true, 108, 16},
        {0x202, false, 108, 16},
        {0x101, false, 198, 106},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        Bytes b;
        if (c.length_word)
            put32(b, 999); // not used
        Bytes rec(size_t(c.size), 0xEE);
        for (int i = 0; i < 4; i++)
            for (int k = 0; k < 4; k++)
                rec[size_t(4 * i + k)] = uint8_t(k == 0 ? 10 + i : 0);
        std::memset(rec.data() + c.text_at, 0, 92);
        std::memcpy(rec.data() + c.text_at + 8, "Arial", 6);
        b.insert(b.end(), rec.begin(), rec.end());
        write_bytes(b);
        d->version = c.version;
        ObjRecord* r = read_obj("LEGEND");
        d->version = 0x308;
        ASSERT_NE(r, nullptr);
        LegendData* l = data<LegendData>(r);
        EXPECT_EQ(l->x0, 10);
        EXPECT_EQ(l->y1, 13);
        EXPECT_STREQ(l->text.face, "Arial");
        EXPECT_EQ(l->text.text, nullptr); // no pointer is ever read from a file
        EXPECT_EQ(l->to, 100.0);
        gobj_destroy(d, r);
        // One byte short fails.
        b.pop_back();
        write_bytes(b);
        d->version = c.version;
        EXPECT_EQ(read_obj("LEGEND"), nullptr);
        d->version = 0x308;
    }
}

} // namespace
