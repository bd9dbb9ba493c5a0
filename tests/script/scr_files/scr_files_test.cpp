// Tests of the script companion files: a scripted drawing saved as the
// editor saves it and read back, records by program kind, the commit of the
// temporaries, damaged companions, removal.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "graphics/drwfile.h"
#include "platform/os/osl.h"
#include "script/scr_files.h"
#include "script/scr_tso.h"
#include "tests/script/scr_files/scr_files_fixture.h"
#include "tests/support/fault.h"

namespace {

// What the reload must give back of one script object.
void expect_same_script(ScriptObject* a, ScriptObject* b) {
    EXPECT_STREQ(a->source.text.c_str(), b->source.text.c_str());
    EXPECT_STREQ(a->source.drawing.c_str(), b->source.drawing.c_str());
    EXPECT_STREQ(a->source.object.c_str(), b->source.object.c_str());
    ASSERT_EQ(a->code.code_size(), b->code.code_size());
    EXPECT_EQ(std::memcmp(a->code.code(), b->code.code(), a->code.code_size()), 0);
    EXPECT_EQ(a->code.prologue_lines(), b->code.prologue_lines());
    EXPECT_EQ(a->code.version(), b->code.version());
    EXPECT_EQ(a->error.code, b->error.code);
    EXPECT_EQ(a->error.line, b->error.line);
    EXPECT_STREQ(a->error.text.c_str(), b->error.text.c_str());
    ASSERT_EQ(a->tags.count(), b->tags.count());
    for (int i = 0; i < a->tags.count(); i++) {
        EXPECT_STREQ(a->tags.at(i)->name().c_str(), b->tags.at(i)->name().c_str());
        EXPECT_EQ(a->tags.at(i)->stored_dimension_count(), b->tags.at(i)->stored_dimension_count());
        EXPECT_EQ(std::memcmp(a->tags.at(i)->reference().bytes, b->tags.at(i)->reference().bytes,
                              TAGREF_SIZE),
                  0);
    }
    ASSERT_EQ(a->objects.count(), b->objects.count());
    for (int i = 0; i < a->objects.count(); i++)
        EXPECT_STREQ(a->objects.at(i)->name, b->objects.at(i)->name);
    for (int id = 0; id < 15; id++)
        EXPECT_EQ(a->gui_subs.has_sub(id), b->gui_subs.has_sub(id)) << id;
    ASSERT_EQ(a->tag_events.count(), b->tag_events.count());
    for (int i = 0; i < a->tag_events.count(); i++) {
        TriggerGroup* ga = a->tag_events.at(i);
        TriggerGroup* gb = b->tag_events.at(i);
        EXPECT_STREQ(ga->sub_name.c_str(), gb->sub_name.c_str());
        ASSERT_EQ(ga->triggers.count(), gb->triggers.count());
        for (int j = 0; j < ga->triggers.count(); j++) {
            EXPECT_STREQ(ga->triggers.at(j)->name().c_str(), gb->triggers.at(j)->name().c_str());
            EXPECT_EQ(ga->triggers.at(j)->trigger_id(), gb->triggers.at(j)->trigger_id());
        }
    }
}

ScriptObject* script_of(ObjRecord* owner) {
    for (ObjRecord* a = owner->first_attached; a != nullptr; a = a->next)
        if (gobj_type(a) == GT_TSO)
            return scr_get_script_object(a);
    return nullptr;
}

} // namespace

TEST_F(ScrFilesTest, EditorSaveLeavesFinalFilesAndReloadGivesEqualScripts) {
    make_app();
    EXPECT_TRUE(scr_exists(drw("scripts.g")));
    EXPECT_TRUE(scr_exists(drw("scripts.gs")));
    EXPECT_TRUE(scr_exists(drw("scripts.gc")));
    for (const char* gone : {"scripts.gt", "scripts.ts", "scripts.tc"})
        EXPECT_FALSE(scr_exists(drw(gone))) << gone;

    DrawingRecord* d2 = drw_new(nullptr);
    ASSERT_EQ(drw_load(d2, "SHARED", drw("scripts.g").c_str(), -1), 0);
    EXPECT_EQ(error_boxes(), std::vector<std::string>{});
    ObjRecord* root2 = d2->objects;
    ASSERT_NE(root2, nullptr);
    ObjRecord* box2 = root2->next;
    ASSERT_NE(box2, nullptr);
    ObjRecord* group2 = box2->next;
    ASSERT_NE(group2, nullptr);
    ObjRecord* owners[3] = {app_.root, app_.box, app_.group};
    ObjRecord* owners2[3] = {root2, box2, group2};
    for (int i = 0; i < 3; i++) {
        SCOPED_TRACE(owners[i]->id);
        ScriptObject* a = script_of(owners[i]);
        ScriptObject* b = script_of(owners2[i]);
        ASSERT_NE(b, nullptr);
        expect_same_script(a, b);
    }
    // The lists are not empty: what was compared is there.
    ScriptObject* bs = script_of(box2);
    ASSERT_EQ(bs->tags.count(), 2);
    EXPECT_STREQ(bs->tags.at(0)->name().c_str(), "Flow");
    EXPECT_STREQ(bs->tags.at(1)->name().c_str(), "Level");
    EXPECT_EQ(bs->tags.at(0)->stored_dimension_count(), 3);
    EXPECT_EQ(bs->code.has_code(), 1);
    EXPECT_EQ(script_of(group2)->tag_events.at(0)->triggers.count(), 2);
    EXPECT_EQ(script_of(group2)->objects.count(), 1);
    // The ROOT's reference names the reloaded Box1, bound after the read.
    ScriptObject* rs = script_of(root2);
    ASSERT_EQ(rs->objects.count(), 1);
    EXPECT_EQ(rs->objects.at(0), box2);
    EXPECT_TRUE(rs->deferred_objects.empty());

    // Saving the reloaded drawing again gives the same companions.
    std::string gs = scr_unpacked(drw("scripts.gs"));
    std::string gc = scr_unpacked(drw("scripts.gc"));
    ASSERT_FALSE(gs.empty());
    char domain[] = "SHARED";
    char name[] = "scripts.g";
    d2->domain = domain;
    d2->name = name;
    drw_set_temp_names(1);
    ASSERT_EQ(drw_save(d2, drw("scripts.gt").c_str()), 0);
    ASSERT_EQ(drw_commit_script_file(d2, drw("scripts.gt").c_str(), drw("scripts.g").c_str()), 0);
    drw_set_temp_names(0);
    EXPECT_EQ(scr_unpacked(drw("scripts.gs")), gs);
    EXPECT_EQ(scr_unpacked(drw("scripts.gc")), gc);
    d2->domain = nullptr;
    d2->name = nullptr;
    drw_free(d2);
}
