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
#include "graphics/attr.h"
#include "graphics/gobj.h"
#include "graphics/gobj_class.h"
#include "graphics/gobj_data.h"
#include "tests/support/tempdir.h"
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
        unsetenv("QV6COMPAT");
        namespace fs = std::filesystem;
        const auto opts = fs::copy_options::recursive | fs::copy_options::overwrite_existing;
        fs::copy(ANIM_DATA "/ac", root_.file("ac"), opts);
        fs::copy(ANIM_DATA "/key", root_.file("key"), opts);
        fs::copy(QV_FIXTURE_DIR "/anim", root_.path(), opts);
        for (const char* base : {"qvdomain", "qvobject", "qvtype", "qvxref", "sys_file"})
            for (const char* ext : {".cdb", ".mdx"})
                fs::copy_file(std::string(QV_SOURCE_DIR "/samples/") + base + ext,
                              app_.file(std::string(base) + ext));
        setenv("QVROOT", root_.path().c_str(), 1);
        setenv("QVAPP", app_.path().c_str(), 1);
        ASSERT_EQ(tagdb_load_descs(root_.path().c_str()), 0);
        ASSERT_EQ(tagdb_open(app_.path().c_str()), 0);
        ASSERT_EQ(add_tag("TANK", "ANALOG", "3", ""), 0);
        ASSERT_EQ(add_tag("TANK1", "STRUCT", "", "S"), 0);
        ASSERT_EQ(add_tag("TANK1.HI", "ANALOG", "", "M"), 0);
        tagdb_close();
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
        return tagdb_add_tag(nullptr, name, type, "", "", "SHARED", dims, "", "", "", flags,
                             "SEED");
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
