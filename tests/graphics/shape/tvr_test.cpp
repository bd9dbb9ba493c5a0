// Tests of the TVR attributes: bounded text fields and the push of the
// resolved text into the parent's attribute.
#include "graphics/gobj_class.h"
#include "graphics/gobj_data.h"
#include "graphics/drw.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Records the attribute sets that reach the parent.
int parent_sets = 0;
int16_t parent_id = 0;
std::string parent_text;
// Stands in as the parent's procedure: it answers 1 to GOM_SET_ATTR and 0 to other messages. The
// text is copied into a std::string, so the tests can compare it after the sender's buffer has
// changed.
int parent_proc(DrawingRecord*, ObjRecord*, int16_t msg, void* arg) {
    if (msg == GOM_SET_ATTR) {
        auto* r = static_cast<GobjAttrReq*>(arg);
        parent_sets++;
        parent_id = r->id;
        parent_text = static_cast<const char*>(r->value);
        return 1;
    }
    return 0;
}

struct Tvr : ::testing::Test {
    void SetUp() override {
        d = drw_new(nullptr);
        tvr = gobj_create(d, "TVR");
        ASSERT_NE(tvr, nullptr);
        t = static_cast<TvrData*>(gobj_data(tvr));
        // The counter is a global that outlives a test, so it starts from zero here; parent_id and
        // parent_text mean something only once parent_sets has risen.
        parent_sets = 0;
        gobj_import_running = 0;
    }
    void TearDown() override {
        // The parent set by a test is a local of its body and is gone by now, so the link is cut
        // before the object is destroyed.
        tvr->parent = nullptr;
        gobj_destroy(d, tvr);
        drw_free(d);
        gobj_import_running = 0;
    }
    // Sends the text as the attribute's value and returns the object's answer, 1 when the set was
    // taken.
    int set(int16_t id, const char* text) {
        GobjAttrReq r = {id, 0, const_cast<char*>(text)};
        return gobj_send(d, tvr, GOM_SET_ATTR, &r);
    }
    DrawingRecord* d = nullptr;
    ObjRecord* tvr = nullptr;
    TvrData* t = nullptr;
};

TEST_F(Tvr, TextFieldsAreBoundedAndPadded) {
    // Filling the field with a visible letter first proves that the zeros after "ab" were written
    // by the set.
    std::memset(t->a2001, 'x', sizeof t->a2001);
    std::memset(t->a2002, 'y', sizeof t->a2002);
    EXPECT_EQ(set(2001, "ab"), 1); // shorter than the field: the rest zero
    EXPECT_EQ(std::string(t->a2001, 5), std::string("ab\0\0\0", 5));
    EXPECT_EQ(set(2002, "123456789"), 1); // longer: cut at the field's size
    EXPECT_EQ(std::string(t->a2002, 6), "123456");
    EXPECT_EQ(t->pad, 0) << "the next byte is untouched";

    char out[16];
    std::memset(out, '#', sizeof out);
    GobjAttrReq g = {2002, 0, out};
    EXPECT_EQ(gobj_send(d, tvr, GOM_GET_ATTR, &g), 1);
    EXPECT_STREQ(out, "123456"); // a full field comes back terminated

    EXPECT_EQ(set(1992, "12 34"), 1);
    EXPECT_EQ(t->a1992[1], 34);
    EXPECT_EQ(set(1992, "12"), 1);
    EXPECT_EQ(t->a1992[1], 0);
    g = {1992, 0, out};
    gobj_send(d, tvr, GOM_GET_ATTR, &g);
    EXPECT_STREQ(out, "12 0");
    EXPECT_EQ(set(1990, "7abc"), 1);
    // Without a text buffer the number still comes back in the row member: "7abc" was read up to
    // its first non-digit, giving 7.
    g = {1990, 0, nullptr};
    gobj_send(d, tvr, GOM_GET_ATTR, &g);
    EXPECT_EQ(g.row, 7);
}

TEST_F(Tvr, ResolvedTextReachesTheParentUnlessImporting) {
    ObjRecord parent = {}, top = {};
    parent.proc = parent_proc;
    parent.parent = &top;
    tvr->parent = &parent;
    // The resolved text is pushed under this attribute id, which parent_proc then reports as
    // parent_id.
    t->target = 1800;
    gobj_import_running = 1;
    EXPECT_EQ(set(1994, "TAG.A"), 1);
    EXPECT_STREQ(t->resolved, "TAG.A");
    EXPECT_EQ(parent_sets, 0);
    EXPECT_EQ(parent.flags, 0u);

    gobj_import_running = 0;
    EXPECT_EQ(set(1994, "TAG.B"), 1);
    EXPECT_EQ(parent_sets, 1);
    EXPECT_EQ(parent_id, 1800);
    EXPECT_EQ(parent_text, "TAG.B");
    // The push also marks the ancestors: the same two flags appear on the parent and on its own
    // parent.
    EXPECT_EQ(parent.flags, uint32_t(GOBJ_F_DYNAMIC | GOBJ_F_SCRIPTED));
    EXPECT_EQ(top.flags, uint32_t(GOBJ_F_DYNAMIC | GOBJ_F_SCRIPTED));
}

} // namespace
