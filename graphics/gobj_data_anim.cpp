// gobj_data_anim: class data of the dynamic (animation) classes: the
// animation block, its descriptor tables, defaults, freeing, stored forms
// and the tag-text enumeration of message 97.
#include <cstring>
#include <initializer_list>

#include "base/host.h"
#include "base/mem.h"
#include "graphics/drw.h"
#include "graphics/gobj_class.h"
#include "graphics/gobj_data_int.h"

int16_t gobj_beep_count = 0;

// Descriptor tables: id, size, type, offset; ended by id -1.
static const AttrDesc paint_attrs[] = {
    {1352, 54, 5, 0},    {1358, 54, 5, 1110}, {1359, 54, 5, 1164}, {1513, 54, 5, 1218},
    {1514, 54, 5, 1272}, {1896, 1056, 7, 54}, {-1, 0, 0, 0},
};
static const AttrDesc bar_attrs[] = {
    {1352, 54, 5, 0},    {1512, 54, 5, 54},   {1510, 54, 5, 108},   {1511, 54, 5, 162},
    {1382, 4, 2, 216},   {1650, 4, 2, 220},   {1896, 1056, 7, 224}, {1358, 54, 5, 1280},
    {1359, 54, 5, 1334}, {1513, 54, 5, 1388}, {1514, 54, 5, 1442},  {-1, 0, 0, 0},
};
static const AttrDesc message_attrs[] = {
    {1352, 54, 5, 0},    {1976, 4, 2, 54},    {1973, 54, 5, 90},    {1526, 54, 5, 144},
    {1517, 54, 5, 202},  {1519, 4, 2, 198},   {1518, 54, 5, 260},   {1520, 4, 2, 256},
    {1521, 54, 5, 318},  {1522, 4, 2, 314},   {1896, 1056, 7, 372}, {1358, 54, 5, 1428},
    {1359, 54, 5, 1482}, {1513, 54, 5, 1536}, {1514, 54, 5, 1590},  {-1, 0, 0, 0},
};
static const AttrDesc input_attrs[] = {
    {1352, 54, 5, 0},   {1528, 4, 2, 54},   {1532, 4, 2, 58},   {1527, 4, 2, 62},
    {1525, 4, 2, 66},   {1976, 4, 2, 70},   {1510, 16, 6, 74},  {1512, 16, 6, 90},
    {1515, 32, 6, 106}, {1973, 54, 5, 138}, {1516, 54, 5, 192}, {1974, 54, 5, 246},
    {1975, 54, 5, 300}, {1517, 54, 5, 354}, {1519, 4, 2, 408},  {1518, 54, 5, 412},
    {1520, 4, 2, 466},  {1521, 54, 5, 470}, {1522, 4, 2, 524},  {1358, 54, 5, 528},
    {1359, 54, 5, 582}, {1513, 54, 5, 636}, {1514, 54, 5, 690}, {2021, 33, 6, 744},
    {2022, 81, 6, 777}, {-1, 0, 0, 0},
};
static const AttrDesc symbol_attrs[] = {
    {1352, 54, 5, 0},   {1530, 592, 8, 54}, {1358, 54, 5, 646}, {1359, 54, 5, 700},
    {1513, 54, 5, 754}, {1514, 54, 5, 808}, {-1, 0, 0, 0},
};
static const AttrDesc chart_attrs[] = {
    {1607, 2, 1, 32},   {1608, 2, 1, 36},   {1613, 2, 1, 38},   {1614, 2, 1, 40},
    {1612, 2, 1, 42},   {1618, 2, 1, 44},   {1623, 2, 1, 48},   {2050, 2, 1, 50},
    {1629, 24, 4, 52},  {1622, 24, 4, 76},  {1600, 54, 5, 100}, {1606, 54, 5, 154},
    {1615, 54, 5, 208}, {1616, 54, 5, 262}, {1619, 54, 5, 856}, {1620, 54, 5, 910},
    {1621, 54, 5, 964}, {1609, 54, 5, 316}, {1611, 54, 5, 370}, {1605, 54, 5, 424},
    {1603, 54, 5, 478}, {1604, 54, 5, 532}, {1358, 54, 5, 640}, {1359, 54, 5, 694},
    {1513, 54, 5, 748}, {1514, 54, 5, 802}, {-1, 0, 0, 0},
};
static const AttrDesc pen_attrs[] = {
    {1633, 32, 6, 0},   {1634, 32, 6, 32},   {1635, 32, 6, 64},  {1352, 54, 5, 112},
    {1632, 54, 5, 166}, {1711, 4, 3, 220},   {1700, 4, 3, 224},  {1724, 4, 3, 1316},
    {1726, 4, 3, 1320}, {1510, 24, 4, 228},  {1512, 24, 4, 252}, {1637, 54, 5, 276},
    {1638, 54, 5, 330}, {1530, 928, 9, 384}, {-1, 0, 0, 0},
};
static const AttrDesc antleg_attrs[] = {
    {1512, 24, 4, 0},   {1638, 54, 5, 24},  {1510, 24, 4, 78},  {1637, 54, 5, 102},
    {1680, 24, 4, 156}, {1681, 54, 5, 180}, {1682, 24, 4, 234}, {1683, 54, 5, 258},
    {1684, 32, 6, 312}, {1684, 16, 6, 344}, {1382, 4, 2, 360},  {1686, 4, 2, 364},
    {1690, 4, 2, 368},  {-1, 0, 0, 0},
};
static const AttrDesc rtg_attrs[] = {
    {1352, 54, 5, 0},
    {-1, 0, 0, 0},
};

static const AnimClassInfo anim_info[] = {
    {GT_PAINT, 4, 1326, 1326, 16, paint_attrs},     {GT_BAR, 2, 1496, 1496, 16, bar_attrs},
    {GT_MESSAGE, 2, 1644, 1644, 16, message_attrs}, {GT_TINPUT, 2, 858, 858, 0, input_attrs},
    {GT_SINPUT, 2, 858, 858, 0, input_attrs},       {GT_SYMBOL, 2, 862, 862, 8, symbol_attrs},
    {GT_CHART, 4, 1018, 856, 0, chart_attrs},       {GT_PEN, 0, 1324, 1300, 16, pen_attrs},
    {GT_ANTLEG, 0, 372, 372, 0, antleg_attrs},      {GT_RTGBEEP, 0, 62, 54, 0, rtg_attrs},
    {GT_RTGPRINT, 0, 62, 54, 0, rtg_attrs},
};

const AnimClassInfo* gobj_anim_info(int type) {
    for (const AnimClassInfo& i : anim_info)
        if (i.type == type)
            return &i;
    return nullptr;
}

const AttrDesc* gobj_attr_table(int type) {
    const AnimClassInfo* i = gobj_anim_info(type);
    return i ? i->table : nullptr;
}

static int is_rtg(int type) {
    return type == GT_RTGBEEP || type == GT_RTGPRINT;
}

uint8_t* gobj_anim_block(ObjRecord* obj) {
    int t = gobj_type(obj);
    if (!gobj_anim_info(t))
        return nullptr;
    if (is_rtg(t))
        return static_cast<RtgData*>(gobj_data(obj))->block;
    return static_cast<AnimData*>(gobj_data(obj))->block;
}

// ---------------------------------------------------------------------------
// The common frame

static void anim_create(DrawingRecord*, ObjRecord* o, const AnimClassInfo* info) {
    if (!is_rtg(info->type) && !gobj_run_mode) {
        auto* a = static_cast<AnimData*>(gobj_data(o));
        a->block = static_cast<uint8_t*>(gobj_mem_alloc(size_t(info->block_bytes)));
    }
    switch (info->type) {
    case GT_PAINT:
        o->line.style = 1;
        break;
    case GT_BAR:
        for (int16_t& t : static_cast<BarData*>(gobj_data(o))->tag)
            t = -1;
        break;
    case GT_MESSAGE:
        for (int16_t& t : static_cast<MessageData*>(gobj_data(o))->tag)
            t = -1;
        break;
    case GT_CHART:
        for (int16_t& t : static_cast<ChartData*>(gobj_data(o))->tag)
            t = -1;
        o->line.style = 1;
        o->line.colour = 48;
        o->line.width = 1;
        break;
    default:
        break;
    }
}

static void rtgbeep_stop(DrawingRecord* d, ObjRecord* o) {
    uint8_t* b = static_cast<RtgData*>(gobj_data(o))->block;
    if (gd_get32(b + 54) != 0 && gobj_beep_count > 0) {
        gobj_beep_count--;
        host_beep_stop(d);
    }
    gd_put32(b + 54, 0);
}

static void anim_destroy(DrawingRecord* d, ObjRecord* o, const AnimClassInfo* info) {
    void* cd = gobj_data(o);
    switch (info->type) {
    case GT_PAINT:
        gobj_mem_free(static_cast<PaintData*>(cd)->rt_items);
        static_cast<PaintData*>(cd)->rt_items = nullptr;
        break;
    case GT_BAR:
        gobj_mem_free(static_cast<BarData*>(cd)->rt_array);
        static_cast<BarData*>(cd)->rt_array = nullptr;
        break;
    case GT_MESSAGE:
        for (void*& p : static_cast<MessageData*>(cd)->rt_buf) {
            gobj_mem_free(p);
            p = nullptr;
        }
        break;
    case GT_TINPUT:
        gobj_mem_free(static_cast<TinputData*>(cd)->rt_buf);
        static_cast<TinputData*>(cd)->rt_buf = nullptr;
        break;
    case GT_SYMBOL:
        gobj_mem_free(static_cast<SymbolData*>(cd)->rt_buf);
        static_cast<SymbolData*>(cd)->rt_buf = nullptr;
        break;
    case GT_CHART:
        gobj_mem_free(static_cast<ChartData*>(cd)->rt_data);
        static_cast<ChartData*>(cd)->rt_data = nullptr;
        break;
    case GT_RTGBEEP:
        rtgbeep_stop(d, o);
        return;
    case GT_RTGPRINT:
        return;
    default:
        break;
    }
    auto* a = static_cast<AnimData*>(cd);
    gobj_mem_free(a->block);
    a->block = nullptr;
}

static int anim_write(ObjRecord* o, const AnimClassInfo* info, GfsFile* f) {
    auto* a = static_cast<AnimData*>(gobj_data(o));
    if (!gd_write_i32(f, info->fixed_bytes))
        return 0;
    if (info->fixed_bytes == 4 && !gd_write_i32(f, a->fixed))
        return 0;
    if (info->fixed_bytes == 2 && !gd_write_i16(f, int16_t(a->fixed)))
        return 0;
    const uint8_t* block = gobj_anim_block(o);
    uint8_t* zero = nullptr;
    if (!block) {
        zero = static_cast<uint8_t*>(gobj_mem_alloc(size_t(info->block_bytes)));
        if (!zero)
            return 0;
        block = zero;
    }
    int ok = gd_attr_write(block, info->table, f) == 0;
    gobj_mem_free(zero);
    return ok;
}

// Old form of the block: raw bytes, with CHART's and PEN's conversions.
static int anim_read_old(const AnimClassInfo* info, uint8_t* block, GfsFile* f) {
    if (info->type == GT_PEN) {
        uint8_t scratch[1300];
        if (!gd_read(f, scratch, 1300))
            return 0;
        std::memcpy(block, scratch, 96);
        std::memset(block + 96, 0, 16);
        std::memcpy(block + 112, scratch + 96, 1204);
        return 1;
    }
    if (!gd_read(f, block, info->old_bytes))
        return 0;
    if (info->type == GT_CHART)
        for (int off : {856, 910, 964}) {
            std::memset(block + off, 0, 54);
            gd_put16(block + off, -1);
        }
    return 1;
}

static int anim_read(DrawingRecord* d, ObjRecord* o, const AnimClassInfo* info, GfsFile* f) {
    auto* a = static_cast<AnimData*>(gobj_data(o));
    int32_t len;
    if (gd_minor(d) > 2 && !gd_read_i32(f, &len))
        return 0;
    if (info->fixed_bytes == 4 && !gd_read_i32(f, &a->fixed))
        return 0;
    if (info->fixed_bytes == 2) {
        int16_t v;
        if (!gd_read_i16(f, &v))
            return 0;
        a->fixed = v;
    }
    uint8_t* block = gobj_anim_block(o);
    uint8_t* temp = nullptr;
    if (!block) {
        if (!gobj_run_mode)
            return 0; // edit mode without a block: cannot be read
        temp = static_cast<uint8_t*>(gobj_mem_alloc(size_t(info->block_bytes)));
        if (!temp)
            return 0;
        block = temp;
    }
    int ok;
    if (gd_minor(d) > 2) {
        std::memset(block, 0, size_t(info->block_bytes));
        ok = gd_attr_read(block, info->table, f) == 0;
    } else {
        ok = anim_read_old(info, block, f);
    }
    if (ok && o->parent &&
        (info->type == GT_MESSAGE || info->type == GT_TINPUT || info->type == GT_CHART))
        o->parent->flags |= GOBJ_F_SOLID_FILL;
    // The run-time set-up of the block belongs to the run-time procedures.
    gobj_mem_free(temp);
    return ok;
}

static int anim_text(ObjRecord* o, const AnimClassInfo* info, GobjTagCursor* c) {
    const uint8_t* block = gobj_anim_block(o);
    if (!block || !c)
        return 0;
    if (!c->position) {
        c->position = info->table;
        c->row = 0;
    }
    c->text = gd_attr_next_tag(c, block, info->table, info->rows97);
    return c->text != nullptr;
}

static int anim_frame(DrawingRecord* d, ObjRecord* o, int16_t msg, void* arg, ClassProc second) {
    const AnimClassInfo* info = gobj_anim_info(gobj_type(o));
    switch (msg) {
    case GOM_CREATE:
        anim_create(d, o, info);
        return 1;
    case GOM_DESTROY:
        anim_destroy(d, o, info);
        return 1;
    case GOM_BEEP_STOP:
        if (info->type != GT_RTGBEEP)
            break;
        rtgbeep_stop(d, o);
        return 1;
    case GOM_WRITE:
        return anim_write(o, info, static_cast<GfsFile*>(arg));
    case GOM_READ:
        return anim_read(d, o, info, static_cast<GfsFile*>(arg));
    case GOM_TEXT:
        return anim_text(o, info, static_cast<GobjTagCursor*>(arg));
    default:
        break;
    }
    return second(d, o, msg, arg);
}

int paint_proc(DrawingRecord* d, ObjRecord* o, int16_t msg, void* arg) {
    return anim_frame(d, o, msg, arg, paint_run_proc);
}
int bar_proc(DrawingRecord* d, ObjRecord* o, int16_t msg, void* arg) {
    return anim_frame(d, o, msg, arg, bar_run_proc);
}
int symbol_proc(DrawingRecord* d, ObjRecord* o, int16_t msg, void* arg) {
    return anim_frame(d, o, msg, arg, symbol_run_proc);
}
int tinput_proc(DrawingRecord* d, ObjRecord* o, int16_t msg, void* arg) {
    return anim_frame(d, o, msg, arg, tinput_run_proc);
}
int sinput_proc(DrawingRecord* d, ObjRecord* o, int16_t msg, void* arg) {
    return anim_frame(d, o, msg, arg, sinput_run_proc);
}
int message_proc(DrawingRecord* d, ObjRecord* o, int16_t msg, void* arg) {
    return anim_frame(d, o, msg, arg, message_run_proc);
}
int chart_proc(DrawingRecord* d, ObjRecord* o, int16_t msg, void* arg) {
    return anim_frame(d, o, msg, arg, chart_run_proc);
}
int rtgprint_proc(DrawingRecord* d, ObjRecord* o, int16_t msg, void* arg) {
    return anim_frame(d, o, msg, arg, rtgprint_run_proc);
}
int rtgbeep_proc(DrawingRecord* d, ObjRecord* o, int16_t msg, void* arg) {
    return anim_frame(d, o, msg, arg, rtgbeep_run_proc);
}
int antleg_proc(DrawingRecord* d, ObjRecord* o, int16_t msg, void* arg) {
    return anim_frame(d, o, msg, arg, antleg_run_proc);
}
int pen_proc(DrawingRecord* d, ObjRecord* o, int16_t msg, void* arg) {
    return anim_frame(d, o, msg, arg, pen_run_proc);
}
