// A drawing of a ROOT and a box "Lamp" (#1001) carrying a TSO whose class
// data points at the box's ScriptObject ("USER", "panel.drw"), with the
// engine started as in the editor.
#pragma once

#include <cstring>

#include "graphics/drw.h"
#include "graphics/gobj.h"
#include "script/scr_object.h"
#include "tests/script/scr_fixture.h"

struct ScrDrawing {
    DrawingRecord* d;
    ObjRecord* root;
    ObjRecord* box;
    ObjRecord* tso;
    ScriptObject* so;
    ScrDrawing() {
        d = drw_new(nullptr);
        root = gobj_create(nullptr, "ROOT");
        box = gobj_create(nullptr, "BOX");
        std::strncpy(box->name, "Lamp", sizeof box->name - 1);
        std::strncpy(box->id, "#1001", sizeof box->id - 1);
        box->rect = ObjRect{0, 0, 100, 50};
        gobj_append(&d->objects, root);
        gobj_append(&d->objects, box);
        tso = gobj_create(nullptr, "TSO");
        std::memcpy(tso->id, box->id, sizeof tso->id);
        tso->parent = box;
        gobj_append(&box->first_attached, tso);
        box->attached_count++;
        so = new ScriptObject(d, tso, "USER", "panel.drw");
        std::memcpy(gobj_data(tso), &so, sizeof so);
    }
    ~ScrDrawing() {
        ScriptObject* none = nullptr;
        std::memcpy(gobj_data(tso), &none, sizeof none);
        if (so != nullptr) {
            so->release();
        }
        drw_free(d);
    }
};

class ScrObjectTest : public ScrTest {
protected:
    void SetUp() override {
        ScrTest::SetUp();
        set_kind(PK_EDITOR);
        ASSERT_EQ(scr_start_engine(nullptr), 0);
    }
};
