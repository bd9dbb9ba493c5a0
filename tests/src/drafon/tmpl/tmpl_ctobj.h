// tmpl_ctobj: a configuration object (CTOBJ) made under a template
// reference as the template tests need it.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "graphics/gobj.h"
#include "base/mem.h"
#include "graphics/gobj_data.h"

// A CTOBJ of table (its name stored with the NUL) attached to tvr in the
// drawing, named "#c<serial>", with one item per (column, value).
inline ObjRecord* tmpl_test_ctobj(DrawingRecord* drawing, ObjRecord* tvr, int serial,
                                  const char* table,
                                  const std::vector<std::pair<const char*, const char*>>& items) {
    ObjRecord* o = gobj_create(drawing, "CTOBJ");
    EXPECT_NE(o, nullptr);
    if (!o)
        return nullptr;
    std::snprintf(o->id, sizeof o->id, "#c%d", serial);
    o->parent = tvr;
    gobj_append(&tvr->first_attached, o);
    tvr->attached_count++;
    auto* cd = static_cast<CtObjData*>(gobj_data(o));
    const size_t n = std::strlen(table) + 1;
    cd->value = static_cast<uint8_t*>(gobj_mem_alloc((long)n));
    std::memcpy(cd->value, table, n);
    cd->value_length = (int32_t)n;
    for (auto& i : items) {
        CtObjItem* it = ctobj_item_new(cd, 32);
        std::snprintf(it->column, sizeof it->column, "%s", i.first);
        std::snprintf(it->value, 33, "%s", i.second);
    }
    return o;
}
