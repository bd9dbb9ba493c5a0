// Fixture of the interchange tests: the every-class drawing and the
// configuration rows its tags have.
//
// Rows (gx_fixture_seed_rows) are made through SP records of the titled
// test tasks (tests/anim/sp_fixture.h: ALMTEST and LOGTEST loaded by
// ac_load_titles) and saved with their cross-references:
//   AL_UNIT  M "metres", KG "kilograms" (SHARED), S "seconds" (USER);
//   AL_DEF   TANK[0] (unit M, limit 50), TANK[2] (unit KG, limit 70),
//            TANK1 (unit M);
//   AL_INFO  TANK[2] only, its VAR1 naming LEVEL1 (a CT whose id has no
//            #define name, reached only through the second subscript);
//   AL_COND  PUMP1: HI, LO, HIHI in group G1.
//
// The drawing (gx_fixture_every_drawing): the ROOT #1 (four colours);
// BOX #2 with three
// PAINTs (TANK[0] with three limit rows, TANK[2], the member tag TANK1.HI);
// ELLIPSE #3 with a SYMBOL (two limit rows) and a BAR; POLYGON #4 (five
// points) with a CHART and three PENs; TEXT #5 (a text with CR and '"')
// with TINPUT, SINPUT and MESSAGE; COMPOSITE #10 holding COMPOSITE #11
// holding LINE #12 (with RTGPRINT and RTGBEEP) and PARABOLA #13; LEGEND #20
// with an ANTLEG; BOX #30 with a TVO #31 (two variables), a PAINT #32
// whose TVR #33 carries a CTOBJ #34 of AL_GROUP; the ELLIPSE's end angle
// is 1/65536.  The bitmap beside the drawing has 7 bytes.  (No scripted
// object: saving one needs the script layer.)
#pragma once

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "anim/gx.h"
#include "anim/sp.h"
#include "cfgdb/ac_cat.h"
#include "graphics/tvo.h"
#include "tests/anim/anim_fixture.h"

// The bytes of the every-class drawing's bitmap (odd size, with
// backslash pairs).
inline std::vector<uint8_t> gx_fixture_bitmap() {
    return {'B', 'M', 0x5C, 0x5C, 0x00, 0xFF, 0x7F};
}

// One row of a CT made through an SP record: tag and subscripts (null tag
// for a CT without tag), values by AC field name.  "" or the cause.
inline std::string gx_fixture_row(const char* ct, const char* tag, const char* subs,
                                  std::vector<std::pair<const char*, const char*>> values) {
    TableDesc* t = sp_find_ct_in_all(ct);
    if (!t)
        return std::string("no CT ") + ct;
    if (tag && t == sp_find_ct(t->task, t->task->gtitle ? t->task->gtitle->first : ""))
        sp_load_tag_records(tag, subs, t->task, nullptr);
    else if (tag)
        sp_load_element_records(t, tag, subs);
    SpRecord* r = sp_new_record(t, tag, tag ? subs : "", tag ? SP_NEW : 0);
    if (!r)
        return std::string("no record of ") + ct;
    for (auto& [f, text] : values)
        if (sp_set_value(r, f, text) < 0)
            return std::string("no value ") + f + " in " + ct;
    char msg[256], name[32];
    if (sp_validate_record(r, msg, sizeof msg, name, sizeof name, 1) != 0)
        return std::string("invalid row of ") + ct + ": " + msg;
    if (sp_commit_record(r, SP_APPLY_NEVER) != 0)
        return std::string("cannot commit the row of ") + ct;
    int rc = sp_save_all(tag ? tag : "", nullptr, nullptr);
    sp_free_all_records();
    return rc == 0 ? "" : std::string("cannot save the row of ") + ct;
}

// Seeds the rows above; the tag database and the titled tasks must be
// loaded.  "" or the cause.
inline std::string gx_fixture_seed_rows() {
    struct Row {
        const char* ct;
        const char* tag;
        const char* subs;
        std::vector<std::pair<const char*, const char*>> values;
    };
    const Row rows[] = {
        {"AL_UNIT", nullptr, "", {{"S_UNITNAME", "M"}, {"F_UNITNAME", "M"}, {"F_UNITTEXT", "metres"}}},
        {"AL_UNIT",
         nullptr,
         "",
         {{"S_UNITNAME", "KG"}, {"F_UNITNAME", "KG"}, {"F_UNITTEXT", "kilograms"}}},
        {"AL_UNIT",
         nullptr,
         "",
         {{"S_UNITNAME", "S"}, {"F_UNITNAME", "S"}, {"F_UNITTEXT", "seconds"}, {"DOMAIN", "USER"}}},
        {"AL_DEF", "TANK", "[0]", {{"S_UNIT", "M"}, {"F_LIMIT", "50"}}},
        {"AL_DEF", "TANK", "[2]", {{"S_UNIT", "KG"}, {"F_LIMIT", "70"}}},
        {"AL_DEF", "TANK1", "", {{"S_UNIT", "M"}, {"F_LIMIT", "5"}}},
        {"AL_INFO", "TANK", "[2]", {{"S_INFOGRP", "I1"}, {"F_VAR1", "LEVEL1"}}},
        {"AL_COND", "PUMP1", "", {{"S_GROUP", "G1"}, {"F_COND", "HI"}, {"F_CLIMIT", "9"}}},
        {"AL_COND", "PUMP1", "", {{"S_GROUP", "G1"}, {"F_COND", "LO"}, {"F_CLIMIT", "1"}}},
        {"AL_COND", "PUMP1", "", {{"S_GROUP", "G1"}, {"F_COND", "HIHI"}, {"F_CLIMIT", "12"}}},
    };
    for (const Row& r : rows) {
        std::string cause = gx_fixture_row(r.ct, r.tag, r.subs, r.values);
        if (!cause.empty())
            return cause;
    }
    return "";
}

// An animation of a class type attached to host, its table's fields the
// defaults with the columns given; null when it cannot be made.
inline ObjRecord* gx_fixture_anim(DrawingRecord* d, ObjRecord* host, int type, const char* id,
                                  std::vector<std::pair<const char*, const char*>> columns = {}) {
    ObjRecord* a = anim_fixture_make(d, type, id);
    if (!a)
        return nullptr;
    anim_test_attach(host, a);
    TableDesc* t = anim_find_ct_by_id(anim_task, anim_kind_to_ct_id(type));
    if (t) {
        anim_load_field_defaults(t);
        for (auto& [column, text] : columns)
            if (FieldDesc* f = cdb_find_field(t, column); f && f->value)
                std::snprintf(f->value, size_t(f->width) + 1, "%s", text);
        if (anim_record_to_object(t, a) != 0)
            return nullptr;
    }
    return a;
}

// Passes an animation's record, and those of its attached animations,
// through the object once, as the editor's dialogs leave it (a CHART keeps
// an empty span in seconds as "0").
inline void gx_fixture_through_record(ObjRecord* a) {
    for (; a; a = a->next) {
        TableDesc* t = anim_find_ct_by_id(anim_task, anim_kind_to_ct_id(gobj_type(a)));
        if (t && anim_record_from_object(t, a) == 0)
            anim_record_to_object(t, a);
        gx_fixture_through_record(a->first_attached);
    }
}

// Sets a member of an object through message 8.
inline void gx_fixture_member(DrawingRecord* d, ObjRecord* o, int16_t attr, int16_t type,
                              void* data, int16_t length) {
    GxMember m{};
    m.attr = attr;
    m.type = type;
    gx_set_member(d, o, &m, data, length);
}

// A CTOBJ item.
inline void gx_fixture_item(ObjRecord* ctobj, char kind, const char* column, int width,
                            const char* value) {
    auto* data = static_cast<CtObjData*>(gobj_data(ctobj));
    CtObjItem* it = ctobj_item_new(data, width);
    if (!it)
        return;
    it->kind = kind;
    std::snprintf(it->column, sizeof it->column, "%s", column);
    std::snprintf(it->value, size_t(width) + 1, "%s", value);
}

// The every-class drawing described above; null when an object cannot be
// made.  Free with drw_free.
inline DrawingRecord* gx_fixture_every_drawing() {
    DrawingRecord* d = drw_new(nullptr);
    if (!d)
        return nullptr;
    bool ok = true;
    auto make = [&](int type, const char* id) {
        ObjRecord* o = anim_fixture_make(d, type, id);
        ok = ok && o;
        return o;
    };
    auto top = [&](ObjRecord* o) {
        if (o) {
            gobj_append(&d->objects, o);
            d->object_count++;
        }
    };
    auto anim = [&](ObjRecord* host, int type, const char* id,
                    std::vector<std::pair<const char*, const char*>> columns = {}) {
        ObjRecord* a = host ? gx_fixture_anim(d, host, type, id, columns) : nullptr;
        ok = ok && a;
        return a;
    };
    ObjRecord* root = make(GT_ROOT, "#1");
    top(root);
    if (root) {
        uint32_t colours[4] = {0xFF0000, 0x00FF00, 0x0000FF, 7};
        GobjQuery q{0, int16_t(sizeof colours), colours};
        gobj_send(d, root, GOM_SET, &q);
    }

    ObjRecord* box = make(GT_BOX, "#2");
    top(box);
    anim(box, GT_PAINT, "#40",
         {{"VALTAG", "TANK[0]"}, {"LIM0VAL", "10"}, {"LIM1VAL", "20"}, {"LIM2VAL", "30"},
          {"FGCLR1", "12"}, {"FGCLR2", "9"}});
    anim(box, GT_PAINT, "#41", {{"VALTAG", "TANK[2]"}});
    anim(box, GT_PAINT, "#42", {{"VALTAG", "TANK1.HI"}});

    ObjRecord* ellipse = make(GT_ELLIPSE, "#3");
    top(ellipse);
    if (ellipse) {
        int32_t one = 1; // 1/65536
        gx_fixture_member(d, ellipse, 516, GX_KW_FIXED, &one, 4);
        anim(ellipse, GT_SYMBOL, "#43", {{"VALTAG", "LEVEL1"}, {"LIM0VAL", "5"}, {"LIM1VAL", "7"}});
        anim(ellipse, GT_BAR, "#44", {{"VALTAG", "LEVEL1"}, {"MAX", "100"}});
    }

    ObjRecord* polygon = make(GT_POLYGON, "#4");
    top(polygon);
    if (polygon) {
        int32_t points[10] = {10, 10, 60, 10, 80, 40, 40, 70, 5, 40};
        gx_fixture_member(d, polygon, 768, GX_KW_COORDLIST, points, int16_t(sizeof points));
        ok = ok && anim_fixture_add_chart(d, polygon, 45); // #45, PENs #46..#48
        gx_fixture_through_record(polygon->first_attached);
    }

    ObjRecord* text = make(GT_TEXT, "#5");
    top(text);
    if (text) {
        char words[] = "Level\r\"high\"";
        gx_fixture_member(d, text, 1024, GX_KW_STRPTR, words, int16_t(sizeof words - 1));
        std::snprintf(text->name, sizeof text->name, "cr\r\"q\"");
        anim(text, GT_TINPUT, "#50", {{"VALTAG", "SETPOINT"}});
        anim(text, GT_SINPUT, "#51", {{"VALTAG", "PUMP1"}});
        anim(text, GT_MESSAGE, "#52", {{"VALTAG", "MSG1"}});
    }

    ObjRecord* outer = make(GT_COMPOSITE, "#10");
    ObjRecord* inner = make(GT_COMPOSITE, "#11");
    ObjRecord* line = make(GT_LINE, "#12");
    ObjRecord* parabola = make(GT_PARABOLA, "#13");
    top(outer);
    if (outer && inner && line && parabola) {
        anim_fixture_add_member(outer, inner);
        anim_fixture_add_member(inner, line);
        anim_fixture_add_member(inner, parabola);
        anim(line, GT_RTGPRINT, "#53");
        anim(line, GT_RTGBEEP, "#54");
    }

    ObjRecord* legend = make(GT_LEGEND, "#20");
    top(legend);
    if (legend) {
        uint8_t font[GX_VALUE_BUF] = {}; // set through the class, as an import does
        gx_fixture_member(d, legend, 5133, GX_KW_FONT, font, int16_t(sizeof font));
    }
    anim(legend, GT_ANTLEG, "#55");

    ObjRecord* holder = make(GT_BOX, "#30");
    top(holder);
    if (holder) {
        ObjRecord* tvo = anim(holder, GT_TVO, "#31");
        if (tvo) {
            tvo_add(tvo, "PUMP", "PUMP1", "the pump", 0);
            tvo_add(tvo, "UNIT", "M", "its unit", 1);
        }
        ObjRecord* paint = anim(holder, GT_PAINT, "#32", {{"VALTAG", "PUMP1"}});
        if (paint) {
            ObjRecord* tvr = anim_test_tvr(paint, 1352, "{PUMP}", "PUMP1");
            if (tvr)
                std::snprintf(tvr->id, sizeof tvr->id, "#33");
            ObjRecord* ctobj = tvr ? anim_fixture_make(d, GT_CTOBJ, "#34") : nullptr;
            ok = ok && ctobj;
            if (ctobj) {
                anim_test_set(ctobj, 2200, "8");
                anim_test_set(ctobj, 2201, "AL_GROUP");
                gx_fixture_item(ctobj, 'F', "GRPNAME", 8, "G1");
                gx_fixture_item(ctobj, 'F', "GRPTEXT", 30, "Group one");
                gx_fixture_item(ctobj, 'F', "ACKTAG", 32, "{PUMP}");
                gx_fixture_item(ctobj, 'S', "GRPKEY", 8, "G1");
                gx_fixture_item(ctobj, 'D', "DOMAIN", 8, "SHARED");
                anim_test_attach(tvr, ctobj);
            }
        }
    }
    if (!ok) {
        drw_free(d);
        return nullptr;
    }
    return d;
}
