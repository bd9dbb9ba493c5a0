// anim_fixture: what the output animation tests share: a drawing on an
// off-screen surface (logical (x, y) is device (x, height - 1 - y)), parents
// with attached animations (on TEXT parents of the TEXT class itself),
// attribute blocks filled field by field.
#pragma once

#include <cstdio>
#include <cstring>
#include <string>

#include "graphics/anim_classes.h"
#include "graphics/gobj_class.h"
#include "graphics/gobj_data.h"
#include "graphics/pal.h"
#include "graphics/tagref.h"
#include "graphics/text.h"
#include "platform/os/osl_bytes.h"
#include "tests/graphics/gdraw/surface_fixture.h"

#include <gtest/gtest.h>

namespace anim_fixture {

// Colour indices of the standard table and their pixels.
enum { RED = 0, GREEN = 8, BLUE = 16, BLACK = 48, WHITE = 63 };
const uint32_t RED_PX = 0xFF0000, GREEN_PX = 0x00FF00, BLUE_PX = 0x0000FF;

// The text of a TEXT object as its class data holds it.
inline TextBlock* text_block(ObjRecord* o) {
    return static_cast<TextBlock*>(gobj_data(o));
}
inline std::string text_of(ObjRecord* o) {
    const TextBlock* t = text_block(o);
    return t && t->text ? std::string(t->text, size_t(t->length)) : std::string();
}
inline int32_t text_colour(ObjRecord* o) {
    return text_block(o)->colour;
}
// Sets a TEXT's text as every caller does: message 8, sub-code 1024.
inline int set_text(DrawingRecord* d, ObjRecord* o, const char* text) {
    GobjQuery q = {TEXT_SC_TEXT, int16_t(std::strlen(text)), const_cast<char*>(text)};
    return gobj_send(d, o, GOM_SET, &q);
}

// A tag reference in a block.
inline void set_ref(uint8_t* block, int offset, const char* text, uint32_t id = 0) {
    auto* ref = reinterpret_cast<TagRef*>(block + offset);
    tagref_set_text(ref, text);
    tagref_set_id(ref, id);
}

// Limit row i of the 66-byte rows at rows_offset.
inline void set_row(uint8_t* block, int rows_offset, int i, const char* limit, int32_t c1,
                    int32_t c2, int32_t blink, uint32_t id = 0) {
    int at = rows_offset + i * 66;
    set_ref(block, at, limit, id);
    osl_put32(block + at + 54, uint32_t(c1));
    osl_put32(block + at + 58, uint32_t(c2));
    osl_put32(block + at + 62, uint32_t(blink));
}

// A drawing on a surface with the standard colours, and its objects.
struct AnimDrawing : SurfaceDrawing {
    explicit AnimDrawing(int width = 100, int height = 220) : SurfaceDrawing(width, height) {
        gdraw_palette_create(drawing, 72, gres_builtin_colours());
    }
    ~AnimDrawing() {
        for (ObjRecord* o : owned)
            gobj_destroy(drawing, o);
    }
    // A top-level object of class cls with rect r, solid fill colour fill
    // (-1: none) and black outline.
    ObjRecord* parent(const char* cls, ObjRect r, int fill) {
        ObjRecord* o = gobj_create(drawing, cls);
        EXPECT_NE(o, nullptr);
        o->rect = r;
        o->fill = {fill >= 0 ? 1u : 0u, 0, uint32_t(fill >= 0 ? fill : 0), uint32_t(WHITE)};
        o->line = {0, 0, BLACK, 1};
        if (gobj_type(o) == GT_BOX) {
            auto* b = static_cast<BoxData*>(gobj_data(o));
            b->p[0] = {r.x1, r.y1}, b->p[1] = {r.x2, r.y2};
            b->p[2] = {r.x2, r.y1}, b->p[3] = {r.x1, r.y2};
        }
        owned.push_back(o);
        return o;
    }
    // A TEXT parent (the TEXT class itself) anchored at (12, 15), 16 units
    // high, holding a text.
    ObjRecord* text(const char* initial) {
        ObjRecord* o = parent("TEXT", {10, 10, 90, 40}, WHITE);
        TextBlock* t = text_block(o);
        std::snprintf(t->face, sizeof t->face, "Helv");
        t->x = 12, t->y = 15, t->height = 16;
        EXPECT_EQ(set_text(drawing, o, initial), 1);
        return o;
    }
    // An animation of type attached to owner.
    ObjRecord* attach(ObjRecord* owner, int type) {
        ObjRecord* a = gobj_create_attached(drawing, owner, type);
        EXPECT_NE(a, nullptr);
        gobj_append(&owner->first_attached, a);
        owner->attached_count++;
        owner->flags |= GOBJ_F_DYNAMIC;
        return a;
    }
    // Pixel at logical (x, y).
    uint32_t at(int x, int y) {
        flush();
        return px(x, h - 1 - y);
    }
    // Sends message 17 with a state; the state written back.
    int test(ObjRecord* a, int16_t state) {
        GobjTestRecord rec = {state, 'W'};
        gobj_send(drawing, a, GOM_UPDATE, &rec);
        return rec.state;
    }
    std::vector<ObjRecord*> owned;
};

} // namespace anim_fixture
