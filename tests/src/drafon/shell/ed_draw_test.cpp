// Tests of the naming of new objects: identifiers from the drawing's counter
// (members of a composite renumbered depth first, its siblings not), unique
// names with letter prefixes, and the identifier check of the object-name
// hook.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/host.h"
#include "graphics/drw.h"
#include "graphics/gobj.h"
#include "graphics/gobj_class.h"
#include "src/drafon/core/ed_context.h"
#include "src/drafon/shell/ed_draw.h"

namespace {

class EdNaming : public ::testing::Test {
protected:
    EditorContext* ctx = new EditorContext{};
    EditorContext* saved = nullptr;
    DrawingRecord* d = nullptr;
    void SetUp() override {
        saved = ed_context;
        ed_context = ctx;
        d = drw_new(nullptr);
        ASSERT_NE(d, nullptr);
        d->objects = gobj_create(d, "ROOT");
        ASSERT_NE(d->objects, nullptr);
        ctx->current = d;
    }
    void TearDown() override {
        ed_context = saved;
        drw_free(d);
        delete ctx;
    }
    // A top-level BOX with that name.
    ObjRecord* top(const char* name, const char* id = "") {
        ObjRecord* o = gobj_create(d, "BOX");
        EXPECT_NE(o, nullptr);
        std::strncpy(o->name, name, 15);
        std::strncpy(o->id, id, 15);
        gobj_append(&d->objects, o);
        return o;
    }
    // A COMPOSITE holding the objects given, in order.
    ObjRecord* group(std::vector<ObjRecord*> members) {
        ObjRecord* g = gobj_create(d, "COMPOSITE");
        EXPECT_NE(g, nullptr);
        for (size_t i = 0; i < members.size(); ++i) {
            members[i]->parent = g;
            members[i]->prev = i ? members[i - 1] : nullptr;
            members[i]->next = i + 1 < members.size() ? members[i + 1] : nullptr;
        }
        GobjQuery q = {0x500, 0, members.empty() ? nullptr : members[0]};
        gobj_send(d, g, GOM_SET, &q);
        return g;
    }
    ObjRecord* fresh(const char* id) {
        ObjRecord* o = gobj_create(d, "BOX");
        EXPECT_NE(o, nullptr);
        std::strncpy(o->id, id, 15);
        return o;
    }
};

TEST_F(EdNaming, AFirstNewObjectGetsTheNextCounterValueAndTheNameH) {
    ASSERT_EQ(d->last_object_number, 1000);
    ObjRecord* o = fresh("");
    ed_name_new_object(ctx, o, 1);
    EXPECT_STREQ(o->id, "#1001");
    EXPECT_STREQ(o->name, "h1001");
    EXPECT_EQ(d->last_object_number, 1001);
    gobj_destroy(d, o);

    ObjRecord* unnamed = fresh("");
    ed_name_new_object(ctx, unnamed, 0);
    EXPECT_STREQ(unnamed->id, "#1002");
    EXPECT_STREQ(unnamed->name, "") << "naming flag 0: identifier only";
    gobj_destroy(d, unnamed);
}

// Which name a new object with identifier #1001 gets beside siblings that
// already bear names.
TEST_F(EdNaming, TheFirstFreePrefixIsTaken) {
    struct Case {
        std::vector<std::string> taken;
        const char* expect;
    };
    std::vector<std::string> all_single;
    for (const char* c = "hjkmnpqrstuvwxyz"; *c; ++c)
        all_single.push_back(std::string(1, *c) + "1001");
    const Case cases[] = {
        {{}, "h1001"},
        {{"h1001"}, "j1001"},
        {{"h1001", "j1001", "z1001"}, "k1001"},
        {all_single, "jh1001"},
    };
    for (const Case& c : cases) {
        for (const std::string& n : c.taken)
            top(n.c_str());
        ObjRecord* o = fresh("#1001");
        ed_unique_object_name(ctx, o, o);
        EXPECT_STREQ(o->name, c.expect) << c.taken.size() << " taken";
        gobj_destroy(d, o);
        drw_close(d);
        d->objects = gobj_create(d, "ROOT");
    }
}

// The prefix never makes a name longer than 15 characters: the candidates
// number 16^min(7, 15 - d) for d digits.  14 digits allow one letter (all
// sixteen taken: the name stays), 13 digits two; 15 digits leave no room.
TEST_F(EdNaming, ThePrefixLengthIsBoundedByTheDigits) {
    for (const char* c = "hjkmnpqrstuvwxyz"; *c; ++c) {
        top((std::string(1, *c) + "12345678901234").c_str());
        top((std::string(1, *c) + "1234567890123").c_str());
    }
    struct Case {
        const char* id;
        const char* expect;
    };
    const Case cases[] = {
        {"#12345678901234", "old"},
        {"#1234567890123", "jh1234567890123"},
        {"#123456789012345", "old"},
        {"#4294967295", "h4294967295"},
    };
    for (const Case& c : cases) {
        ObjRecord* o = fresh(c.id);
        std::strcpy(o->name, "old");
        ed_unique_object_name(ctx, o, o);
        EXPECT_STREQ(o->name, c.expect) << c.id;
        gobj_destroy(d, o);
    }
}

// A composite and its members are renumbered depth first; the composite's
// siblings keep their identifiers; attached objects carry their owner's.
TEST_F(EdNaming, CompositeMembersAreRenumberedDepthFirstSiblingsNot) {
    ObjRecord* a = fresh("#1");
    ObjRecord* inner_a = fresh("#2");
    ObjRecord* inner_b = fresh("#3");
    ObjRecord* inner = group({inner_a, inner_b});
    ObjRecord* b = fresh("#4");
    ObjRecord* g = group({a, inner, b});
    gobj_append(&d->objects, g);
    ObjRecord* sibling = top("", "#77");
    ObjRecord* attached = gobj_create_attached(d, a, 7);
    if (attached) {
        a->first_attached = attached;
        a->attached_count = 1;
    }
    d->last_object_number = 2000;
    host_assign_object_ids(d, g);
    EXPECT_STREQ(g->id, "#2001");
    EXPECT_STREQ(a->id, "#2002");
    EXPECT_STREQ(inner->id, "#2003");
    EXPECT_STREQ(inner_a->id, "#2004");
    EXPECT_STREQ(inner_b->id, "#2005");
    EXPECT_STREQ(b->id, "#2006");
    EXPECT_STREQ(sibling->id, "#77") << "the start's siblings are left alone";
    EXPECT_EQ(d->last_object_number, 2006);
    if (attached) {
        EXPECT_STREQ(attached->id, "#2002");
    }
}

TEST_F(EdNaming, CheckObjectNamePassesOnlyTheFirstSelectedObject) {
    ObjRecord* first = top("", "#1001");
    ObjRecord* member = fresh("#1003");
    ObjRecord* g = group({member});
    std::strcpy(g->id, "#1002");
    gobj_append(&d->objects, g);
    ObjRecord* sel[2] = {first, nullptr};
    ctx->selection = sel;
    ctx->selection_count = 1;
    EXPECT_EQ(host_check_object_name(d, "#1001"), 0) << "the first selected object's own";
    EXPECT_EQ(host_check_object_name(d, "#1002"), -1);
    EXPECT_EQ(host_check_object_name(d, "#1003"), -1) << "inside a composite";
    EXPECT_EQ(host_check_object_name(d, "#1004"), 0) << "nobody's";
    ctx->selection_count = 0;
    EXPECT_EQ(host_check_object_name(d, "#1001"), -1) << "nothing selected";
    ctx->selection = nullptr;
}

} // namespace
