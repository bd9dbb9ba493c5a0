// anim_fixture: what the output animation tests share: a drawing on an
// off-screen surface (logical (x, y) is device (x, height - 1 - y)), parents
// with attached animations, attribute blocks filled field by field, and a
// stand-in TEXT procedure that keeps its text and colour.
#pragma once

#include <cstring>
#include <map>
#include <string>

#include "graphics/anim_classes.h"
#include "graphics/gobj_class.h"
#include "graphics/gobj_data.h"
#include "graphics/pal.h"
#include "graphics/tagref.h"
#include "platform/os/osl_bytes.h"
#include "tests/graphics/gdraw/surface_fixture.h"

#include <gtest/gtest.h>

namespace anim_fixture {

// Colour indices of the standard table and their pixels.
enum { RED = 0, GREEN = 8, BLUE = 16, BLACK = 48, WHITE = 63 };
const uint32_t RED_PX = 0xFF0000, GREEN_PX = 0x00FF00, BLUE_PX = 0x0000FF;

// A TEXT whose text and colour live here (the TEXT procedure is another
// module's): messages 7 and 8 with sub-codes 1024 and 1025.
struct FakeText {
    std::string text;  // the text
    int32_t colour = 0; // text colour
    int sets = 0;       // text sets received
    int colours = 0;    // colour sets received
    int fills = 0;      // fill records received (message 12)
};
inline std::map<ObjRecord*, FakeText>& texts() {
    static std::map<ObjRecord*, FakeText> m;
    return m;
}
inline int fake_text_proc(DrawingRecord* d, ObjRecord* o, int16_t msg, void* arg) {
    FakeText& t = texts()[o];
    auto* q = static_cast<GobjQuery*>(arg);
    if (msg == GOM_QUERY && q && q->code == 1024) {
        *static_cast<char**>(q->value) = t.text.empty() ? nullptr : t.text.data();
        q->aux = int16_t(t.text.size());
        return 1;
    }
    if (msg == GOM_SET && q && q->code == 1024) {
        t.text.assign(static_cast<const char*>(q->value), size_t(q->aux));
        t.sets++;
        return 1;
    }
    if (msg == GOM_SET && q && q->code == 1025) {
        t.colour = *static_cast<int32_t*>(q->value);
        t.colours++;
        return 1;
    }
    if (msg == GOM_SET_FILL && arg) {
        o->fill = *static_cast<FillRecord*>(arg);
        t.fills++;
        return 1;
    }
    if (msg == GOM_DESTROY)
        texts().erase(o);
    return text_proc(d, o, msg, arg);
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
    // A TEXT parent with the stand-in procedure and a text.
    ObjRecord* text(const char* initial) {
        ObjRecord* o = parent("TEXT", {10, 10, 90, 40}, WHITE);
        o->proc = fake_text_proc;
        texts()[o].text = initial;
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
