// gobj_data_anim: class data of the dynamic (animation) classes: the
// animation block, defaults, freeing, stored forms and the tag-text
// enumeration of message 97 (the blocks' descriptor tables and attribute
// records are graphics/attr.h's).
#include <cstring>
#include <initializer_list>

#include "base/host.h"
#include "base/mem.h"
#include "graphics/anim_classes.h"
#include "graphics/attr.h"
#include "graphics/drw.h"
#include "graphics/gobj_class.h"
#include "graphics/gobj_data_int.h"
#include "graphics/rtanim.h"

// Carries creation, destruction, saving, loading and tag-text requests of eleven object classes
// through one frame. Each class procedure hands its message to anim_frame, which looks up the
// class's sizes, serves what is common and gives the rest to the second-level procedure passed in.
// RTGBEEP and RTGPRINT hold their block inside the class data, while the others own a separate
// block through AnimData; gobj_anim_block hides the difference. Run-mode creation makes no
// separate block, so reading then goes through a temporary one. gobj_beep_count is shared by the
// beeping objects and drops as each one stops.
int16_t gobj_beep_count = 0;

// Layout facts of the dynamic classes; their descriptor tables are the
// attribute module's (attr_table_of).
static const AnimClassInfo anim_info[] = {
    {GT_PAINT, 4, 1326, 1326, 16}, {GT_BAR, 2, 1496, 1496, 16}, {GT_MESSAGE, 2, 1644, 1644, 16},
    {GT_TINPUT, 2, 858, 858, 0},   {GT_SINPUT, 2, 858, 858, 0}, {GT_SYMBOL, 2, 862, 862, 8},
    {GT_CHART, 4, 1018, 856, 0},   {GT_PEN, 0, 1324, 1300, 16}, {GT_ANTLEG, 0, 372, 372, 0},
    {GT_RTGBEEP, 0, 62, 54, 0},    {GT_RTGPRINT, 0, 62, 54, 0},
};

const AnimClassInfo* gobj_anim_info(int type) {
    for (const AnimClassInfo& i : anim_info)
        if (i.type == type)
            return &i;
    return nullptr;
}

static int is_rtg(int type) {
    return type == GT_RTGBEEP || type == GT_RTGPRINT;
}

// For the two RTG classes the pointer leads into the object itself, so it must not be freed. For
// the other classes it is the owned block, which is null after a run-mode creation, so callers
// have to test it.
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
    // The RTG classes are excluded because their class data has no AnimData head: storing a block
    // pointer there would overwrite block bytes.
    if (!is_rtg(info->type) && !gobj_run_mode) {
        auto* a = static_cast<AnimData*>(gobj_data(o));
        a->block = static_cast<uint8_t*>(gobj_mem_alloc(size_t(info->block_bytes)));
    }
    switch (info->type) {
    case GT_PAINT: {
        auto* p = static_cast<PaintData*>(gobj_data(o));
        o->line.style = 1;
        // Row indexes and TagIds use -1 for none, since 0 could be taken for a real row or tag.
        // The BAR, MESSAGE and SYMBOL cases follow the same rule.
        p->current = -1;
        p->x_tag = p->y_tag = 0xFFFFFFFFu;
        break;
    }
    case GT_BAR:
        static_cast<BarData*>(gobj_data(o))->current = -1;
        for (uint32_t& t : static_cast<BarData*>(gobj_data(o))->tag)
            t = 0xFFFFFFFFu;
        break;
    case GT_MESSAGE:
        static_cast<MessageData*>(gobj_data(o))->current = -1;
        for (uint32_t& t : static_cast<MessageData*>(gobj_data(o))->tag)
            t = 0xFFFFFFFFu;
        break;
    case GT_ANTLEG:
        static_cast<AntlegData*>(gobj_data(o))->label_width = -1;
        break;
    case GT_SYMBOL:
        static_cast<SymbolData*>(gobj_data(o))->current = -1;
        for (uint32_t& t : static_cast<SymbolData*>(gobj_data(o))->tag)
            t = 0xFFFFFFFFu;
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
    // The state word at offset 54 tells whether this object holds a share of the global count, so
    // an object that is not beeping leaves the count and the host alone. The count never drops
    // below 0 here.
    if (osl_get_i32(b + 54) != 0 && gobj_beep_count > 0) {
        gobj_beep_count--;
        host_beep_stop(d);
    }
    // Clearing the state makes a repeated stop harmless: GOM_BEEP_STOP followed by GOM_DESTROY
    // lowers the count once.
    osl_put32(b + 54, 0);
}

// Releases run-time state first and the animation block last. Pointers freed here are set to null,
// so a second pass finds nothing left to free.
static void anim_destroy(DrawingRecord* d, ObjRecord* o, const AnimClassInfo* info) {
    void* cd = gobj_data(o);
    switch (info->type) {
    case GT_PAINT:
    case GT_BAR:
    case GT_MESSAGE:
    case GT_SYMBOL:
        rtanim_free(o);
        break;
    case GT_ANTLEG:
        antleg_release(d, o);
        break;
    case GT_TINPUT:
        gobj_mem_free(static_cast<TinputData*>(cd)->rt_buf);
        static_cast<TinputData*>(cd)->rt_buf = nullptr;
        break;
    case GT_CHART:
        gobj_mem_free(static_cast<ChartData*>(cd)->rt_data);
        static_cast<ChartData*>(cd)->rt_data = nullptr;
        break;
    case GT_RTGBEEP:
        rtgbeep_stop(d, o);
        // Returns before the common tail, because an RTG block is part of the object and is not a
        // separate allocation. RTGPRINT does the same.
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

// Writes the length of the fixed part, the fixed part and then the block's attribute record. A BAR
// gives an i32 of 2, an i16 and the record; a PEN gives an i32 of 0 and the record at once.
// Returns 0 on the first failure.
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
    // An object without a block is stored as an all-zero one, so the file keeps the same structure
    // and can be read back.
    if (!block) {
        zero = static_cast<uint8_t*>(gobj_mem_alloc(size_t(info->block_bytes)));
        if (!zero)
            return 0;
        block = zero;
    }
    int ok = attr_write_record(block, attr_table_of(info->type), f) == 0;
    gobj_mem_free(zero);
    return ok;
}

// Old form of the block: raw bytes, with CHART's and PEN's conversions.
static int anim_read_old(const AnimClassInfo* info, uint8_t* block, GfsFile* f) {
    if (info->type == GT_PEN) {
        uint8_t scratch[1300];
        if (!gd_read(f, scratch, 1300))
            return 0;
        // The old PEN form lacks 16 bytes at offset 96. The first 96 bytes stay in place, the gap
        // is zeroed and the other 1204 move up to 112, ending at 1316; the last 8 bytes of the
        // 1324-byte block are left as they were.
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
            osl_put16(block + off, -1);
        }
    return 1;
}

static int anim_read(DrawingRecord* d, ObjRecord* o, const AnimClassInfo* info, GfsFile* f) {
    auto* a = static_cast<AnimData*>(gobj_data(o));
    int32_t len;
    // The length word exists only above minor version 2. It is read to move past it; the size
    // actually used comes from the class's table row.
    if (drw_minor(d) > 2 && !gd_read_i32(f, &len))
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
    // In run mode the block is needed only while loading, so a temporary one stands in and
    // a->block stays null.
    if (!block) {
        if (!gobj_run_mode)
            return 0; // edit mode without a block: cannot be read
        temp = static_cast<uint8_t*>(gobj_mem_alloc(size_t(info->block_bytes)));
        if (!temp)
            return 0;
        block = temp;
    }
    int ok;
    if (drw_minor(d) > 2) {
        // Whatever the record does not fill is then zero and not left over from earlier contents.
        // The old form is read over the block without this clearing.
        std::memset(block, 0, size_t(info->block_bytes));
        ok = attr_read_record(block, attr_table_of(info->type), f) == 0;
    } else {
        ok = anim_read_old(info, block, f);
    }
    if (ok && o->parent &&
        (info->type == GT_MESSAGE || info->type == GT_TINPUT || info->type == GT_CHART))
        o->parent->flags |= GOBJ_F_SOLID_FILL;
    // In run mode the output animations come alive from the block read.
    if (ok && gobj_run_mode)
        rtanim_setup_read(o, block);
    // The temporary block ends here, so run-time state set up from it must not keep pointers into
    // it. For an object with its own block temp is null.
    gobj_mem_free(temp);
    return ok;
}

// Returns 1 while the cursor finds another tag text and 0 at the end. In run mode the classes with
// a separate block normally have none, and so answer 0 at once.
static int anim_text(ObjRecord* o, const AnimClassInfo* info, GobjTagCursor* c) {
    const uint8_t* block = gobj_anim_block(o);
    if (!block || !c)
        return 0;
    return attr_next_tag_ref(c, attr_table_of(info->type), block, info->rows97) != nullptr;
}

static int anim_frame(DrawingRecord* d, ObjRecord* o, int16_t msg, void* arg, ClassProc second) {
    // The result is used without a test, so a procedure may enter this frame only if its objects'
    // type has a row in anim_info.
    const AnimClassInfo* info = gobj_anim_info(gobj_type(o));
    switch (msg) {
    case GOM_CREATE:
        anim_create(d, o, info);
        return 1;
    case GOM_DESTROY:
        anim_destroy(d, o, info);
        return 1;
    case GOM_BEEP_STOP:
        // For the other ten classes the break leads to the second-level procedure, as for a
        // message not listed here.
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
