// anim_pen: the PEN attached to a CHART (graphics/chart.h).  At set-up it
// turns its attribute block into a PenRecord that it hands to the chart,
// which draws it and follows its tags from then on.
#include <cstring>

#include "base/host.h"
#include "base/mem.h"
#include "graphics/attr.h"
#include "graphics/chart.h"
#include "graphics/gobj_class.h"
#include "graphics/tagref.h"
#include "platform/os/osl_bytes.h"

namespace {

double get_double(const uint8_t* p) {
    uint64_t bits = uint64_t(osl_get_u32(p)) | (uint64_t(osl_get_u32(p + 4)) << 32);
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

const TagRef* ref_at(const uint8_t* block, int offset) {
    return reinterpret_cast<const TagRef*>(block + offset);
}

bool has_text(const TagRef* ref) {
    char text[TAGREF_TEXT_SIZE];
    tagref_get_text(ref, text);
    return text[0] != '\0';
}

// The reference's TagId, resolved by its name when it is not yet; 0 when
// that fails.
TagId resolved(const TagRef* ref) {
    TagId id = tagref_id(ref);
    if (tagref_connected(id))
        return id;
    char text[TAGREF_TEXT_SIZE];
    tagref_get_text(ref, text);
    int dims = 0;
    char dim_buf[TAGREF_DIMS_SIZE];
    if (!text[0] || tagref_resolve(text, &id, &dims, dim_buf) != 0)
        return 0;
    return id;
}

int16_t kernel_type(TagId id) {
    int16_t type = -1;
    if (!tagref_connected(id) || qvk_tag_types(&id, 1, &type, 0) != 0)
        return -1;
    return type;
}

// The used rows (limit text not empty) as run-time rows: a tag limit is
// subscribed on the chart with the next code from 3331 and read; a constant
// is atof of its text.  Sorted by descending limit.  Returns the count
// (0 when the allocation failed).
int build_rows(RtWindowEntry* entry, ObjRecord* chart, const uint8_t* block, RunRow** out) {
    *out = nullptr;
    int used = 0;
    for (int i = 0; i < 16; i++)
        used += has_text(ref_at(block, PEN_ROWS + i * PEN_ROW_SIZE));
    if (!used)
        return 0;
    auto* rows = static_cast<RunRow*>(gobj_mem_alloc(size_t(used) * sizeof(RunRow)));
    if (!rows)
        return 0;
    int k = 0;
    for (int i = 0; i < 16 && k < used; i++) {
        const uint8_t* row = block + PEN_ROWS + i * PEN_ROW_SIZE;
        const TagRef* limit = ref_at(row, 0);
        if (!has_text(limit))
            continue;
        RunRow& r = rows[k];
        r.code = int16_t(CHART_FIELD_LIMIT + k);
        rtanim_setting(entry, chart, limit, r.code, &r.limit);
        if (tagref_kind(limit) == 1) {
            TagId id = tagref_id(limit);
            r.tag_lo = uint16_t(id & 0xFFFF);
            r.tag_hi = uint16_t(id >> 16);
        }
        r.colour1 = int32_t(host_map_color(osl_get_u32(row + TAGREF_SIZE)));
        k++;
    }
    rtanim_sort_rows(rows, k);
    *out = rows;
    return k;
}

} // namespace

void pen_setup(RtWindowEntry* entry, ObjRecord* obj, const uint8_t* block) {
    ObjRecord* chart = obj ? obj->parent : nullptr;
    if (!chart || !block || gobj_type(chart) != GT_CHART)
        return;
    ChartRun* run = chart_run_of(chart);
    bool server = run && (run->flags & CHART_F_SERVER);
    const TagRef* value = ref_at(block, PEN_VALUE_TAG);
    TagId value_id = server ? 0 : resolved(value);
    if (!server && !tagref_connected(value_id))
        return;
    auto* rec = static_cast<PenRecord*>(gobj_mem_alloc(sizeof(PenRecord)));
    if (!rec)
        return;
    std::memcpy(rec->id, obj->id, 15);
    rec->value_type = rec->second_type = -1;
    if (!server) {
        rec->value_tag = value_id;
        rec->value_type = kernel_type(value_id);
    }
    const TagRef* second = ref_at(block, PEN_SECOND_TAG);
    if (has_text(second)) {
        rec->second_tag = resolved(second);
        rec->second_type = kernel_type(rec->second_tag);
    }
    rec->style = osl_get_i32(block + PEN_STYLE_LOW) + osl_get_i32(block + PEN_STYLE_MARK) * 256 +
                 osl_get_i32(block + PEN_STYLE_4096) * 4096 +
                 osl_get_i32(block + PEN_STYLE_8192) * 8192;
    rec->low = get_double(block + PEN_LOW);
    rec->high = get_double(block + PEN_HIGH);
    rec->low_tag = tagref_id(ref_at(block, PEN_LOW_TAG));
    rec->high_tag = tagref_id(ref_at(block, PEN_HIGH_TAG));
    rec->current_row = -1;
    rec->row_count = int16_t(build_rows(entry, chart, block, &rec->rows));
    GobjQuery q = {CHART_FIELD_PEN, 0, rec};
    gobj_send(nullptr, chart, GOM_SET, &q); // the chart owns rec from here
    rtanim_subscribe(entry, chart, ref_at(block, PEN_LOW_TAG), CHART_FIELD_LOW);
    rtanim_subscribe(entry, chart, ref_at(block, PEN_HIGH_TAG), CHART_FIELD_HIGH);
}

int pen_run_proc(DrawingRecord* d, ObjRecord* o, int16_t msg, void* arg) {
    switch (msg) {
    case GOM_COPY_DATA:
        return gobj_copy_class_data(d, o, arg);
    case GOM_SET_ATTR:
    case GOM_GET_ATTR: {
        uint8_t* block = gobj_anim_block(o);
        auto* req = static_cast<GobjAttrReq*>(arg);
        if (!block || !req)
            return 1;
        if (msg == GOM_SET_ATTR)
            attr_set(attr_table_of(GT_PEN), block, req);
        else
            attr_get(attr_table_of(GT_PEN), block, req);
        return 1;
    }
    default:
        return 1;
    }
}
