// Fixture of the animation tests.
//
// Installation: a temporary root made of the shipped data/ac and data/key
// with tests/fixtures/anim/ (its ac and key files) copied over them.
// Application: a temporary directory holding the seed tag database of
// samples/make_tagdb.sh (domains SHARED and USER, LEVEL1, TEMPS, MSG1,
// PUMP, PUMP.SPEED, PUMP1, PUMP10, SETPOINT) plus TANK (dimensions 3), the
// structure TANK1 and its member TANK1.HI.  QVROOT and QVAPP name the two;
// graph.ac is loaded into anim_task.
//
// Animation objects: anim_test_object makes one of a class type.  A class
// whose procedure does not yet answer messages 95 and 96 gets a procedure
// that answers them from its attribute block (attr_set / attr_get) and
// passes every other message on; anim_test_unanswered lists those classes.
#pragma once

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "anim/anim.h"
#include "anim/anim_db.h"
#include "anim/animtag.h"
#include "base/mem.h"
#include "base/msg.h"
#include "cfgdb/ac_desc.h"
#include "cfgdb/ac_parse.h"
#include "cfgdb/cdb.h"
#include "cfgdb/tagdb.h"
#include "graphics/drw.h"
#include "graphics/drwfile.h"
#include "graphics/attr.h"
#include "graphics/gobj.h"
#include "graphics/gobj_class.h"
#include "graphics/gobj_data.h"
#include "tests/support/tempdir.h"
#include "tests/support/seed_tables.h"
#include "tests/support/testhost.h"

#define ANIM_DATA QV_SOURCE_DIR "/data"

// ---------------------------------------------------------------------------
// Animation objects

inline std::set<int>& anim_test_unanswered() {
    static std::set<int> types;
    return types;
}

// Answers 95 and 96 from the attribute block; the rest goes to the class.
inline int anim_test_attr_proc(DrawingRecord* d, ObjRecord* o, int16_t msg, void* arg) {
    if ((msg == GOM_SET_ATTR || msg == GOM_GET_ATTR) && arg) {
        const AttrDesc* table = attr_table_of(gobj_type(o));
        uint8_t* block = gobj_anim_block(o);
        auto* req = static_cast<GobjAttrReq*>(arg);
        if (msg == GOM_SET_ATTR)
            attr_set(table, block, req);
        else
            attr_get(table, block, req);
        return 1;
    }
    return o->cls->proc(d, o, msg, arg);
}

// A new object of the class type (not linked; free with gobj_destroy).
inline ObjRecord* anim_test_object(int type, const char* id = "#1") {
    const ClassEntry* c = gobj_class_by_type(type);
    ObjRecord* o = c ? gobj_create(nullptr, c->name) : nullptr;
    if (!o)
        return nullptr;
    std::snprintf(o->id, sizeof o->id, "%s", id);
    // Probe: an attribute set must read back (the block is restored).
    const AttrDesc* table = attr_table_of(type);
    uint8_t* block = gobj_anim_block(o);
    if (table && block) {
        std::vector<uint8_t> saved(block, block + attr_block_size(type));
        char probe[512] = "7";
        GobjAttrReq req = {table->id, 0, probe};
        gobj_send(nullptr, o, GOM_SET_ATTR, &req);
        std::memset(probe, 0, sizeof probe);
        gobj_send(nullptr, o, GOM_GET_ATTR, &req);
        std::memcpy(block, saved.data(), saved.size());
        if (std::strcmp(probe, "7") != 0) {
            anim_test_unanswered().insert(type);
            o->proc = anim_test_attr_proc;
        }
    }
    return o;
}

// Attaches child to owner's attached list (at the end).
inline void anim_test_attach(ObjRecord* owner, ObjRecord* child) {
    child->parent = owner;
    gobj_append(&owner->first_attached, child);
    owner->attached_count++;
    owner->flags |= GOBJ_F_DYNAMIC;
}

// A TVR for field_id with a template and a resolved text, attached to anim.
inline ObjRecord* anim_test_tvr(ObjRecord* anim, int field_id, const char* templ,
                                const char* resolved) {
    ObjRecord* tvr = anim_test_object(GT_TVR, "#tvr");
    char buf[64];
    std::snprintf(buf, sizeof buf, "%d", field_id);
    GobjAttrReq target = {1990, 0, buf};
    gobj_send(nullptr, tvr, GOM_SET_ATTR, &target);
    std::snprintf(buf, sizeof buf, "%s", templ);
    GobjAttrReq t = {1993, 0, buf};
    gobj_send(nullptr, tvr, GOM_SET_ATTR, &t);
    std::snprintf(buf, sizeof buf, "%s", resolved);
    GobjAttrReq r = {1994, 0, buf};
    gobj_send(nullptr, tvr, GOM_SET_ATTR, &r); // no parent yet: only the TVR
    anim_test_attach(anim, tvr);
    return tvr;
}

// Attribute text of an object.
inline std::string anim_test_get(ObjRecord* o, int id) {
    char buf[512] = {};
    GobjAttrReq req = {static_cast<int16_t>(id), 0, buf};
    gobj_send(nullptr, o, GOM_GET_ATTR, &req);
    return buf;
}

inline void anim_test_set(ObjRecord* o, int id, const char* text) {
    char buf[512] = {};
    std::snprintf(buf, sizeof buf, "%s", text);
    GobjAttrReq req = {static_cast<int16_t>(id), 0, buf};
    gobj_send(nullptr, o, GOM_SET_ATTR, &req);
}

// ---------------------------------------------------------------------------
// Installation and application

inline int anim_fixture_add_tag(const char* name, const char* type, const char* dims,
                                const char* flags) {
    return tagdb_add_tag(nullptr, name, type, "", "", "SHARED", dims, "", "", "", flags, "SEED");
}

// Writes the fixture installation into root and the application into app
// (both existing directories), points QVROOT and QVAPP at them and seeds the
// tag database (left closed).  "" on success, else the cause.
inline std::string anim_fixture_install(const std::string& root, const std::string& app) {
    namespace fs = std::filesystem;
    unsetenv("QV6COMPAT");
    std::error_code ec;
    const auto opts = fs::copy_options::recursive | fs::copy_options::overwrite_existing;
    fs::copy(ANIM_DATA "/ac", root + "/ac", opts, ec);
    if (!ec)
        fs::copy(ANIM_DATA "/key", root + "/key", opts, ec);
    if (!ec)
        fs::copy(QV_FIXTURE_DIR "/anim", root, opts, ec);
    for (const char* base : {"qvdomain", "qvobject", "qvtype", "qvxref", "sys_file"})
        for (const char* ext : {".cdb", ".mdx"})
            if (!ec)
                fs::copy_file(test_seed_table_source(std::string(base) + ext),
                              app + "/" + base + ext, fs::copy_options::overwrite_existing, ec);
    if (ec)
        return "cannot copy the fixture files: " + ec.message();
    setenv("QVROOT", root.c_str(), 1);
    setenv("QVAPP", app.c_str(), 1);
    if (tagdb_load_descs(root.c_str()) != 0)
        return "cannot load the tag database descriptions of " + root;
    if (tagdb_open(app.c_str()) != 0)
        return "cannot open the tag database of " + app;
    bool ok = anim_fixture_add_tag("TANK", "ANALOG", "3", "") == 0 &&
              anim_fixture_add_tag("TANK1", "STRUCT", "", "S") == 0 &&
              anim_fixture_add_tag("TANK1.HI", "ANALOG", "", "M") == 0;
    tagdb_close();
    return ok ? "" : "cannot add the fixture tags to " + app;
}

// An object of a class type for a drawing, identifier id, a name of its own.
// (Classes that do not answer messages 95 and 96 yet get the answering
// procedure, as anim_test_object gives them.)
inline ObjRecord* anim_fixture_make(DrawingRecord* d, int type, const char* id) {
    (void)d;
    ObjRecord* o = anim_test_object(type, id);
    if (!o)
        return nullptr;
    std::snprintf(o->name, sizeof o->name, "O%s", id + (id[0] == '#'));
    o->rect = {10, 10, 110, 60};
    return o;
}

// Gives the objects of a loaded drawing whose classes do not answer
// messages 95 and 96 yet (anim_test_unanswered) the answering procedure.
inline void anim_fixture_answer_attrs(ObjRecord* first) {
    for (ObjRecord* o = first; o; o = o->next) {
        if (anim_test_unanswered().count(gobj_type(o)))
            o->proc = anim_test_attr_proc;
        anim_fixture_answer_attrs(o->first_attached);
        if (gobj_type(o) == GT_COMPOSITE)
            anim_fixture_answer_attrs(gobj_group_first(o, nullptr));
    }
}

// Adds a CHART with identifier chart_id and three PENs (the identifiers
// after it: "#n+1".."#n+3") to host; value tags PUMP1 and LEVEL1.
inline bool anim_fixture_add_chart(DrawingRecord* d, ObjRecord* host, int chart_id) {
    char id[16];
    std::snprintf(id, sizeof id, "#%d", chart_id);
    ObjRecord* chart = anim_fixture_make(d, GT_CHART, id);
    if (!chart)
        return false;
    host->flags |= GOBJ_F_SOLID_FILL;
    anim_test_attach(host, chart);
    for (int i = 1; i <= 3; ++i) {
        std::snprintf(id, sizeof id, "#%d", chart_id + i);
        ObjRecord* pen = anim_fixture_make(d, GT_PEN, id);
        if (!pen)
            return false;
        anim_test_attach(chart, pen);
    }
    return true;
}

// Adds members to a COMPOSITE.
inline void anim_fixture_add_member(ObjRecord* comp, ObjRecord* member) {
    auto* cd = static_cast<CompositeData*>(gobj_data(comp));
    member->parent = comp;
    gobj_append(&cd->first, member);
    cd->count++;
}

// The drawing of "charts.g": the ROOT; BOX #2 with CHART #3 (PENs #4 to
// #6); COMPOSITE #10 holding COMPOSITE #11 holding BOX #12 with CHART #13
// (PENs #14 to #16); a last BOX #20 without animation.  Null when an
// object cannot be made.  Free with drw_free.
inline DrawingRecord* anim_fixture_charts_drawing() {
    DrawingRecord* d = drw_new(nullptr);
    if (!d)
        return nullptr;
    ObjRecord* root = anim_fixture_make(d, GT_ROOT, "#1");
    ObjRecord* box = anim_fixture_make(d, GT_BOX, "#2");
    ObjRecord* outer = anim_fixture_make(d, GT_COMPOSITE, "#10");
    ObjRecord* inner = anim_fixture_make(d, GT_COMPOSITE, "#11");
    ObjRecord* deep = anim_fixture_make(d, GT_BOX, "#12");
    ObjRecord* last = anim_fixture_make(d, GT_BOX, "#20");
    if (!root || !box || !outer || !inner || !deep || !last) {
        for (ObjRecord* o : {root, box, outer, inner, deep, last})
            gobj_destroy(d, o);
        drw_free(d);
        return nullptr;
    }
    gobj_append(&d->objects, root);
    gobj_append(&d->objects, box);
    gobj_append(&d->objects, outer);
    gobj_append(&d->objects, last);
    anim_fixture_add_member(outer, inner);
    anim_fixture_add_member(inner, deep);
    d->object_count = 4;
    if (!anim_fixture_add_chart(d, box, 3) || !anim_fixture_add_chart(d, deep, 13)) {
        drw_free(d);
        return nullptr;
    }
    return d;
}

// Writes the drawing to <app>/<domain>/drw/<file>.  "" or the cause.
inline std::string anim_fixture_save(DrawingRecord* d, const std::string& app,
                                     const char* domain, const char* file) {
    std::error_code ec;
    const std::string dir = app + "/" + domain + "/drw";
    std::filesystem::create_directories(dir, ec);
    if (ec)
        return "cannot create " + dir + ": " + ec.message();
    const std::string path = dir + "/" + file;
    return drw_save(d, path.c_str()) == 0 ? "" : "cannot save " + path;
}

// ---------------------------------------------------------------------------
// Fixture

class AnimTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        msg_set_root(ANIM_DATA);
        msg_load_catalog("master");
        msg_load_catalog("cbase45");
        msg_load_catalog("tagdb");
    }

    void SetUp() override {
        testhost_reset();
        ASSERT_EQ(anim_fixture_install(root_.path(), app_.path()), "");
        ASSERT_EQ(anim_load_task(root_.path().c_str()), 0);
        std::snprintf(anim_xref_domain, sizeof anim_xref_domain, "SHARED");
        anim_set_drawing_name("tanks");
        anim_xref_queueing = 1;
        anim_template_var_mode = 0;
        anim_export_running = 0;
    }

    void TearDown() override {
        animtag_free_xref_changes();
        anim_close_databases();
        anim_unload_task();
        tagdb_close();
        for (ObjRecord* o : objects_)
            gobj_destroy(nullptr, o);
        objects_.clear();
    }

    static int add_tag(const char* name, const char* type, const char* dims, const char* flags) {
        return anim_fixture_add_tag(name, type, dims, flags);
    }

    // An object freed at the end of the test (with what is attached to it).
    ObjRecord* object(int type, const char* id = "#1") {
        ObjRecord* o = anim_test_object(type, id);
        if (o)
            objects_.push_back(o);
        return o;
    }

    TableDesc* ct(int id) { return anim_find_ct_by_id(anim_task, id); }

    std::string text(TableDesc* t, int field_id) {
        FieldDesc* f = anim_find_field(t, field_id);
        return f && f->value ? f->value : "<none>";
    }
    void set(TableDesc* t, int field_id, const char* value) {
        FieldDesc* f = anim_find_field(t, field_id);
        ASSERT_NE(f, nullptr) << field_id;
        ASSERT_NE(f->value, nullptr) << field_id;
        std::snprintf(f->value, (size_t)f->width + 1, "%s", value);
    }

    TestTempDir root_{"animroot"};
    TestTempDir app_{"animapp"};
    std::vector<ObjRecord*> objects_;
};
