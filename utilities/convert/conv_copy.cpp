// conv_copy: an old table's row into an animation record, field by field.
#include <cstdlib>
#include <cstring>

#include "anim/anim.h"
#include "cfgdb/ac_desc.h"
#include "utilities/convert/conv.h"

namespace {

const char* text_of(const FieldDesc* f) {
    return f && f->value ? f->value : "";
}

// Puts text into the field's value buffer, cut to its width.
void put(TableDesc* graph, int id, const char* text) {
    FieldDesc* f = anim_find_field(graph, id);
    if (!f || !f->value || f->width < 0)
        return;
    size_t n = std::strlen(text);
    if (n > static_cast<size_t>(f->width))
        n = static_cast<size_t>(f->width);
    std::memcpy(f->value, text, n);
    f->value[n] = 0;
}

int direct_of(const TableDesc* old) {
    for (const FieldDesc* f = old->fields; f; f = f->next)
        if (f->id == CONV_F_DIRECT)
            return std::atoi(text_of(f));
    return 0;
}

bool names_spc_mailbox(const char* text) {
    return std::strncmp(text, "SPCGMBX", 7) == 0 || std::strncmp(text, "SPRGMBX", 7) == 0;
}

// XDIV or YDIV taken: span and divisions, span unit, axis.
void put_divisions(TableDesc* graph, const char* text, bool spc, const char* axis) {
    put(graph, CONV_F_SPAN, text);
    put(graph, CONV_F_DIVS, text);
    put(graph, CONV_F_SPANUNIT, spc ? "5" : "1");
    put(graph, CONV_F_AXIS, axis);
}

} // namespace

void conv_copy_animation_fields(const TableDesc* old, TableDesc* graph) {
    if (!old || !graph)
        return;
    anim_load_field_defaults(graph);
    const int direct = direct_of(old);
    bool spc = false;
    for (const FieldDesc* f = old->fields; f; f = f->next) {
        const char* text = text_of(f);
        switch (f->id) {
        case CONV_F_STATE:
            put(graph, CONV_F_ALT, std::strchr(text, 'A') ? "1" : "0");
            // The function key's Alt bit: 1532 is the whole modifier word
            // of the object, its Alt bit has an id of its own.
            put(graph, CONV_F_ALT_BIT, std::strchr(text, 'A') ? "1" : "0");
            put(graph, CONV_F_CTRL, std::strchr(text, 'C') ? "1" : "0");
            put(graph, CONV_F_SHIFT, std::strchr(text, 'S') ? "1" : "0");
            break;
        case CONV_F_XDIV:
            if (direct == 2 || direct == 3)
                put_divisions(graph, text, spc, "1");
            break;
        case CONV_F_YDIV:
            if (direct == 0 || direct == 1)
                put_divisions(graph, text, spc, "0");
            break;
        default:
            if (f->id <= 0)
                break;
            if (f->id == CONV_F_SCROLL && names_spc_mailbox(text))
                spc = true;
            put(graph, f->id, text);
        }
    }
}
