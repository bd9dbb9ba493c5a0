// drw_fixtures: drawings and drawing files for tests, benchmarks and fuzz
// seeds (header-only).
//
// drwfix_every_class builds, in memory, a drawing holding an object of every
// class that can be stored (ROOT first; the animation classes attached to a
// BOX, a COMPOSITE with a member carrying a TVO, a TVO on the COMPOSITE),
// with non-default values in the headers, the attribute blocks and the
// template variables.  The drwfix_* byte builders write hand-made files in
// older or broken forms: LINE records in the current or the old header form,
// records of an unknown class, TVO records with or without length prefixes,
// and the 52-byte header with any version, count and header size.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/mem.h"
#include "graphics/attr.h"
#include "graphics/drw.h"
#include "graphics/drwfile.h"
#include "graphics/gobj.h"
#include "graphics/gobj_class.h"
#include "graphics/gobj_data.h"
#include "graphics/tvo.h"

typedef std::vector<uint8_t> DrwBytes;

inline void drwfix_put16(DrwBytes& b, int v) {
    b.push_back((uint8_t)v);
    b.push_back((uint8_t)((unsigned)v >> 8));
}

inline void drwfix_put32(DrwBytes& b, int64_t v) {
    for (int i = 0; i < 4; ++i) {
        b.push_back((uint8_t)((uint64_t)v >> (8 * i)));
    }
}

inline void drwfix_text(DrwBytes& b, const char* text, int size) {
    for (int i = 0; i < size; ++i) {
        b.push_back(text != nullptr && (int)std::strlen(text) > i ? (uint8_t)text[i] : 0);
    }
}

// The 52-byte header.
inline DrwBytes drwfix_header(int major, int minor, int count, int header_size = 52,
                              int32_t stamp = 77, const char* magic = "GOBJ",
                              const char* name = "FIXTURE", uint32_t flags = 0) {
    DrwBytes b;
    drwfix_text(b, magic, 4);
    drwfix_put16(b, major);
    drwfix_put16(b, minor);
    drwfix_put32(b, 100);
    drwfix_put32(b, flags);
    drwfix_put32(b, count);
    drwfix_put32(b, header_size);
    drwfix_put16(b, 800);
    drwfix_put16(b, 600);
    drwfix_put16(b, 5);
    drwfix_put16(b, 3);
    drwfix_put32(b, stamp);
    drwfix_text(b, name, 16);
    return b;
}

// Class name and object header (current form, or the 82-byte old form for
// minor versions below 5).
inline void drwfix_obj_header(DrwBytes& b, const char* cls, const char* id, uint32_t flags,
                              int minor, uint32_t fill_colour = 3, const char* name = "obj") {
    drwfix_text(b, cls, 16);
    drwfix_text(b, id, 16);
    for (int v : {10, 20, 110, 220}) {
        drwfix_put32(b, v); // rect
    }
    for (uint32_t v : {1u, 0u, fill_colour, 0x82u}) {
        drwfix_put32(b, v); // fill: pattern, spare, colour, background
    }
    for (int v : {1, 0, 0x90, 2}) {
        drwfix_put32(b, v); // line: style, spare, colour, width
    }
    drwfix_put32(b, 5);       // origin x
    drwfix_put32(b, 6);       // origin y
    drwfix_put32(b, 0x10000); // rotation
    drwfix_put16(b, 2);       // layer
    drwfix_put16(b, 0);       // spare
    if (minor < 5) {
        drwfix_put16(b, (int)(flags & 0xFFFF));
    } else {
        drwfix_put32(b, flags);
        drwfix_text(b, name, 16);
    }
}

// A LINE record (class data: length word from minor 3 on, four i32).
inline void drwfix_line(DrwBytes& b, const char* id, int minor, uint32_t flags = 0,
                        uint32_t fill_colour = 3) {
    drwfix_obj_header(b, "LINE", id, flags, minor, fill_colour);
    uint32_t read_flags = minor < 5 ? (uint32_t)(int32_t)(int16_t)(flags & 0xFFFF) : flags;
    if ((read_flags & GOBJ_F_STORE_ATTACHED) != 0) {
        drwfix_put32(b, 0); // attached count
    }
    if (minor > 2) {
        drwfix_put32(b, 16);
    }
    for (int v : {1, 2, 3, 4}) {
        drwfix_put32(b, v);
    }
}

// A record of a class no table knows (class data: two length-prefixed blocks,
// which the DUMMY class skips).
inline void drwfix_unknown(DrwBytes& b, const char* id, int minor) {
    drwfix_obj_header(b, "NOSUCHCLASS", id, 0, minor);
    drwfix_put32(b, 3);
    drwfix_text(b, "abc", 3);
    drwfix_put32(b, 0);
}

// A TVO record with entries (length prefixes from minor 3 on).
inline void drwfix_tvo(DrwBytes& b, int minor, const std::vector<std::string>& names) {
    drwfix_obj_header(b, "TVO", "#3", 0, minor);
    if (minor > 2) {
        drwfix_put32(b, 90);
    }
    drwfix_text(b, "tvo", 16);
    drwfix_text(b, "template", 64);
    drwfix_put16(b, 0);
    drwfix_put32(b, (int64_t)names.size());
    drwfix_put32(b, (int64_t)names.size());
    for (const std::string& n : names) {
        if (minor > 2) {
            drwfix_put32(b, 130);
        }
        drwfix_text(b, n.c_str(), 32);
        drwfix_text(b, ("v_" + n).c_str(), 64);
        drwfix_text(b, ("t_" + n).c_str(), 32);
        drwfix_put16(b, 0);
    }
}

// A LINE carrying (flag 0x10) one attached TVO with the given entries.
inline void drwfix_line_with_tvo(DrwBytes& b, const char* id, int minor,
                                 const std::vector<std::string>& names) {
    drwfix_obj_header(b, "LINE", id, GOBJ_F_TEMPLATE, minor);
    drwfix_put32(b, 1); // attached count
    if (minor > 2) {
        drwfix_put32(b, 16);
    }
    for (int v : {1, 2, 3, 4}) {
        drwfix_put32(b, v);
    }
    drwfix_tvo(b, minor, names);
}

inline bool drwfix_write(const std::string& path, const DrwBytes& b) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) {
        return false;
    }
    bool ok = std::fwrite(b.data(), 1, b.size(), f) == b.size();
    return std::fclose(f) == 0 && ok;
}

// ---------------------------------------------------------------------------
// The every-class drawing

inline void drwfix_set(ObjRecord* o, int16_t id, const char* text, int16_t row = 0) {
    const AttrDesc* t = attr_table_of(gobj_type(o));
    uint8_t* block = gobj_anim_block(o);
    if (t != nullptr && block != nullptr) {
        GobjAttrReq r = {id, row, (void*)text};
        attr_set(t, block, &r);
    }
}

// Sets slot row of a list attribute from a text and words.
inline void drwfix_set_slot(ObjRecord* o, int16_t id, int16_t row, const char* text, int32_t w0,
                            int32_t w1 = 0, int32_t w2 = 0) {
    uint8_t rec[ATTR_SLOTNAME_SIZE] = {};
    std::memcpy(rec + 4, text, std::strlen(text));
    int32_t w[3] = {w0, w1, w2};
    for (int i = 0; i < 3 && 54 + 4 * i + 4 <= ATTR_SLOTNAME_SIZE; ++i) {
        for (int k = 0; k < 4; ++k) {
            rec[54 + 4 * i + k] = (uint8_t)((uint32_t)w[i] >> (8 * k));
        }
    }
    const AttrDesc* t = attr_table_of(gobj_type(o));
    uint8_t* block = gobj_anim_block(o);
    if (t != nullptr && block != nullptr) {
        GobjAttrReq r = {id, row, rec};
        attr_set(t, block, &r);
    }
}

inline ObjRecord* drwfix_make(DrawingRecord* d, const char* cls, int n) {
    ObjRecord* o = gobj_create(d, cls);
    if (o == nullptr) {
        return nullptr;
    }
    std::snprintf(o->id, sizeof o->id, "#%d", n);
    std::snprintf(o->name, sizeof o->name, "%s%d", cls, n);
    o->rect = {n, n + 1, n + 100, n + 50};
    o->fill = {1, 0, (uint32_t)(n % 128), (uint32_t)((n + 7) % 128)};
    o->line = {1, 0, (n + 3) % 128, 2};
    o->origin_x = n;
    o->origin_y = -n;
    o->rotation = n << 16;
    o->layer = (int16_t)(n % 4);
    return o;
}

inline void drwfix_attach(ObjRecord* owner, ObjRecord* a) {
    a->parent = owner;
    gobj_append(&owner->first_attached, a);
    owner->attached_count++;
    owner->flags |= GOBJ_F_DYNAMIC;
}

// Classes that cannot stand in a stored drawing without the layers above
// (TSO needs script support; SECURE and DUMMY are never stored).
inline bool drwfix_storable(const char* cls) {
    return std::strcmp(cls, "TSO") != 0 && std::strcmp(cls, "SECURE") != 0 &&
           std::strcmp(cls, "DUMMY") != 0;
}

// A drawing with an object of every storable class; the COMPOSITE and its
// member each carry a TVO.  Null when a class cannot be created.
inline DrawingRecord* drwfix_every_class() {
    DrawingRecord* d = drw_new(nullptr);
    if (d == nullptr) {
        return nullptr;
    }
    d->design_width = 1024;
    d->design_height = 768;
    d->stamp = 4242;
    d->window_flags = DRW_W_STORED | 0x309;
    drw_set_info_name(d, "EVERYCLASS");
    int n = 1001;
    ObjRecord* host = nullptr;
    for (int i = 0; gobj_class_table[i].name[0] != 0; ++i) {
        const ClassEntry* c = &gobj_class_table[i];
        char cls[17] = {};
        std::memcpy(cls, c->name, 16);
        if (!drwfix_storable(cls) || c->type == GT_COMPOSITE || c->type == GT_TVO) {
            continue;
        }
        ObjRecord* o = drwfix_make(d, cls, n++);
        if (o == nullptr) {
            drw_free(d);
            return nullptr;
        }
        if (gobj_is_dynamic(o) || c->type == GT_TVR || c->type == GT_CTOBJ) {
            if (host == nullptr) {
                host = drwfix_make(d, "BOX", n++);
                host->flags |= GOBJ_F_SOLID_FILL; // it carries input and chart animations
                gobj_append(&d->objects, host);
            }
            drwfix_attach(host, o);
        } else {
            gobj_append(&d->objects, o);
        }
        switch (c->type) {
        case GT_ROOT: {
            // A colour table of its own (the 72 standard colours and two
            // more), so that reading adds none.
            RootData* r = (RootData*)gobj_data(o);
            r->colours = (uint32_t*)gobj_mem_alloc(74 * sizeof(uint32_t));
            if (r->colours != nullptr) {
                std::memcpy(r->colours, gobj_standard_colours, sizeof gobj_standard_colours);
                r->colours[72] = 0x123456;
                r->colours[73] = 0xABCDEF;
                r->colour_count = 74;
            }
            break;
        }
        case GT_PAINT:
        case GT_BAR:
        case GT_MESSAGE:
            drwfix_set(o, 1352, "PUMP1.VALUE");
            drwfix_set_slot(o, 1896, 0, "LIMIT1", 5, 48, 1);
            drwfix_set_slot(o, 1896, 3, "'lit'", 7, 9, 2);
            break;
        case GT_SYMBOL:
            drwfix_set(o, 1352, "VALVE");
            drwfix_set_slot(o, 1530, 1, "12.5", 0x6D616E, 3);
            break;
        case GT_TINPUT:
        case GT_SINPUT:
            drwfix_set(o, 1352, "SETPOINT");
            drwfix_set(o, 1528, "-17");
            drwfix_set(o, 2022, "a longer text field of eighty-one bytes");
            break;
        case GT_CHART:
            drwfix_set(o, 1607, "3");
            drwfix_set(o, 1629, "2");
            drwfix_set(o, 1623, "3");
            drwfix_set(o, 1622, "");
            drwfix_set(o, 1600, "TREND");
            break;
        case GT_PEN:
            drwfix_set(o, 1633, "pen one");
            drwfix_set(o, 1711, "70000");
            drwfix_set(o, 1510, "1.5");
            drwfix_set_slot(o, 1530, 2, "PENTAG", 9);
            break;
        case GT_ANTLEG:
            drwfix_set(o, 1684, "first legend text");
            drwfix_set(o, 1686, "11");
            break;
        default:
            break;
        }
    }
    // ROOT first.
    for (ObjRecord* o = d->objects; o != nullptr; o = o->next) {
        if (gobj_type(o) == GT_ROOT && o != d->objects) {
            gobj_unlink(&d->objects, o);
            o->next = d->objects;
            o->prev = nullptr;
            d->objects->prev = o;
            d->objects = o;
            break;
        }
    }
    // COMPOSITE with one LINE member carrying a TVO, and a TVO of its own.
    ObjRecord* comp = drwfix_make(d, "COMPOSITE", n++);
    ObjRecord* member = drwfix_make(d, "LINE", n++);
    ObjRecord* tv1 = drwfix_make(d, "TVO", n++);
    ObjRecord* tv2 = drwfix_make(d, "TVO", n++);
    if (comp == nullptr || member == nullptr || tv1 == nullptr || tv2 == nullptr) {
        drw_free(d);
        return nullptr;
    }
    CompositeData* cd = (CompositeData*)gobj_data(comp);
    cd->first = member;
    cd->count = 1;
    member->parent = comp;
    drwfix_attach(comp, tv1);
    comp->flags |= GOBJ_F_TEMPLATE;
    tvo_add(tv1, "outer", "value1", "text1", 0);
    tvo_add(tv1, "shared", "value2", "text2", 0);
    drwfix_attach(member, tv2);
    member->flags |= GOBJ_F_TEMPLATE;
    tvo_add(tv2, "inner", "value3", "text3", 0);
    gobj_append(&d->objects, comp);
    tvo_merge_subtree(comp);
    int count = 0;
    for (ObjRecord* o = d->objects; o != nullptr; o = o->next) {
        ++count;
    }
    d->object_count = count;
    return d;
}
