// Tests of the tag cross-references of scripted objects: rows of the
// application's scripts, sub-rows, library rows, template references, the
// pending queue, long drawing names and failures.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "cfgdb/cdb_err.h"
#include "graphics/gupcall.h"
#include "script/scr_xref.h"
#include "tests/script/scr_files/scr_files_fixture.h"

namespace {

// The rows of a tag as "CT|table|row|column|subrow|domain|task".
std::set<std::string> rows_of(const char* tag) {
    std::set<std::string> out;
    XrefRecord x;
    // The cursor starts at 0 and is handed from the first call to the following ones. Any result
    // other than 0 ends the loop, so a failed read looks the same as a tag without rows. The set
    // makes the order of the rows irrelevant.
    int member = 0;
    for (int rc = tagdb_first_tag_xref(tag, &x, &member); rc == 0;
         rc = tagdb_next_tag_xref(tag, &x, &member))
        out.insert(std::string(x.ctname) + "|" + x.tblnam + "|" + x.recid + "|" + x.column + "|" +
                   x.subrid + "|" + x.domain + "|" + x.task);
    return out;
}

int pending_count() {
    // Counts the changes still waiting in the queue, which have not reached the table.
    int n = 0;
    for (XrefChange* c = animtag_get_xref_changes(); c != nullptr; c = c->next)
        n++;
    return n;
}

} // namespace

class ScrXrefTest : public ScrFilesTest {
protected:
    // The application without its save: tag database open, scripts compiled.
    void build_only() {
        // Nothing is saved, so the table holds no rows of these scripts yet and a test sees just
        // those it adds itself.
        ASSERT_EQ(app_.prepare(dir_.path()), "");
        ASSERT_EQ(app_.make_tags(), "");
        ASSERT_EQ(app_.build(), "");
        ASSERT_EQ(app_.compile(), "");
    }
    ScriptObject* box_script() { return scr_get_script_object(app_.tso[1]); }
};

TEST_F(ScrXrefTest, TheApplicationsScriptsAreInTheTable) {
    make_app();
    // A variable's row carries its position in the script's list as sub-row. A trigger's row has
    // the trigger id in its column name and an empty sub-row, so object #1002 appears twice for
    // this tag.
    EXPECT_EQ(rows_of("Level"), (std::set<std::string>{
                                    "SCRIVANE|SCRIPTS.G|#1001|TAGVAR|2|SHARED|GRAPH",
                                    "SCRIVANE|SCRIPTS.G|#1002|TAGVAR|2|SHARED|GRAPH",
                                    "SCRIVANE|SCRIPTS.G|#1002|TRIG2301||SHARED|GRAPH",
                                }));
    EXPECT_EQ(rows_of("Flow"),
              (std::set<std::string>{"SCRIVANE|SCRIPTS.G|#1001|TAGVAR|1|SHARED|GRAPH"}));
    EXPECT_EQ(rows_of("Alarm"), (std::set<std::string>{
                                    "SCRIVANE|SCRIPTS.G|#1002|TAGVAR|1|SHARED|GRAPH",
                                    "SCRIVANE|SCRIPTS.G|#1002|TRIG2302||SHARED|GRAPH",
                                }));
    EXPECT_EQ(pending_count(), 0);

    // Removal at once takes them out again.
    for (ObjRecord* t : app_.tso)
        scr_remove_tag_xrefs(t, 0);
    EXPECT_TRUE(rows_of("Level").empty());
    EXPECT_TRUE(rows_of("Alarm").empty());
}

TEST_F(ScrXrefTest, ThreeVariablesGiveSubRowsInListOrderAndALibrarySaysLibrary) {
    build_only();
    ScriptObject* s = box_script();
    // The list is replaced to fix the order. Sub-rows count from 1, so Level, Flow and Alarm get
    // 1, 2 and 3.
    s->tags.clear();
    for (const char* n : {"Level", "Flow", "Alarm"})
        s->tags.append(uNew<RtdbTagVar>(uString(n)));
    scr_add_tag_xrefs(app_.tso[1], 0);
    EXPECT_EQ(rows_of("Level"),
              (std::set<std::string>{"SCRIVANE|SCRIPTS.G|#1001|TAGVAR|1|SHARED|GRAPH"}));
    EXPECT_EQ(rows_of("Flow"),
              (std::set<std::string>{"SCRIVANE|SCRIPTS.G|#1001|TAGVAR|2|SHARED|GRAPH"}));
    EXPECT_EQ(rows_of("Alarm"),
              (std::set<std::string>{"SCRIVANE|SCRIPTS.G|#1001|TAGVAR|3|SHARED|GRAPH"}));
    // The rows of the object are removed first, since the library rows differ in the record name
    // and would stand beside them.
    scr_remove_tag_xrefs(app_.tso[1], 0);
    // With 1 as second argument the record name is LIBRARY instead of the object's number; table,
    // column and sub-row stay the same.
    scr_add_tag_xrefs(app_.tso[1], 1);
    EXPECT_EQ(rows_of("Flow"),
              (std::set<std::string>{"SCRIVANE|SCRIPTS.G|LIBRARY|TAGVAR|2|SHARED|GRAPH"}));
}

TEST_F(ScrXrefTest, ABracedNameIsNeverAddedButItsRemovalIsTried) {
    build_only();
    ScriptObject* s = box_script();
    s->tags.clear();
    s->tags.append(uNew<RtdbTagVar>(uString("Tank{n}")));
    scr_add_tag_xrefs(app_.tso[1], 0);
    EXPECT_TRUE(rows_of("Tank{n}").empty());
    // A row of that name made by someone else goes with the removal.
    ASSERT_EQ(tagdb_add_xref(nullptr, "Tank{n}", "TAGVAR", "SCRIVANE", "SCRIPTS.G", "#1001", "1",
                             "GRAPH", "SHARED"),
              0);
    // The row must be there before the removal, or the empty result below would prove nothing.
    ASSERT_EQ(rows_of("Tank{n}").size(), 1u);
    // The removal goes by the key of the row and not by who added it, so a row written by hand
    // with the same key goes too.
    scr_remove_tag_xrefs(app_.tso[1], 0);
    EXPECT_TRUE(rows_of("Tank{n}").empty());
}

TEST_F(ScrXrefTest, QueuedAddThenRemoveLeavesNothingToCommit) {
    build_only();
    // While queueing is on, changes collect in a list and the table stays as it is.
    anim_xref_queueing = 1;
    scr_add_tag_xrefs(app_.tso[2], 0);
    EXPECT_EQ(pending_count(), 4); // two triggers, two variables
    EXPECT_TRUE(rows_of("Level").empty());
    // A removal cancels the waiting addition of the same row instead of queueing a second change,
    // so the count falls from 4 to 0.
    scr_remove_tag_xrefs(app_.tso[2], 0);
    EXPECT_EQ(pending_count(), 0);
    // The update function follows the same path: 1 adds and 0 removes.
    EXPECT_EQ(scr_update_tag_xrefs(app_.tso[1], 1), 0);
    EXPECT_EQ(scr_update_tag_xrefs(app_.tso[1], 0), 0);
    EXPECT_EQ(animtag_get_xref_changes(), nullptr);
}

TEST_F(ScrXrefTest, ALongDrawingNameIsCutToSixteenInUpperCase) {
    build_only();
    // The first sixteen characters end at p, so the rest of the name and its extension are lost.
    // Drawings that agree in those characters share one table name.
    box_script()->set_drawing_name("abcdefghijklmnopqrst.g");
    scr_add_tag_xrefs(app_.tso[1], 0);
    EXPECT_EQ(rows_of("Level"),
              (std::set<std::string>{"SCRIVANE|ABCDEFGHIJKLMNOP|#1001|TAGVAR|2|SHARED|GRAPH"}));
}

TEST_F(ScrXrefTest, FailuresRaise) {
    build_only();
    // No animation task.
    anim_task = nullptr;
    // The update function reports a failure as -1 and leaves the text in uException.
    EXPECT_EQ(scr_update_tag_xrefs(app_.tso[1], 1), -1);
    EXPECT_STREQ(uException::text(), uMsgText("gro_efindlogictd"));
    // A trigger whose field is missing: the rows before it stay.
    anim_task = task_;
    ScriptObject* s = scr_get_script_object(app_.tso[2]);
    // The scripts have no field for trigger 2360. The first trigger's row is already written by
    // then and is not taken back, so a failed update can leave part of the rows behind.
    s->tag_events.at(0)->triggers.at(1)->set_trigger_id(2360);
    EXPECT_EQ(scr_update_tag_xrefs(app_.tso[2], 1), -1);
    EXPECT_STREQ(uException::text(), uMsgText("gro_efindlogictd"));
    EXPECT_EQ(rows_of("Level").size(), 1u); // the first trigger's row
    // The table refuses the row: it raises with the tag.
    tagdb_close();
    // Flow is named because it is the first variable of this script; the message adds the table's
    // own error text. Removal fails on the closed table as well.
    EXPECT_EQ(scr_update_tag_xrefs(app_.tso[1], 1), -1);
    char want[200];
    scr_format_key(want, sizeof want, "gro_exrefrow", "s", "Flow");
    EXPECT_EQ(std::string(uException::text()),
              std::string(want) + ": " + cdb_error_text(tagdb_table(TAGDB_XREF)));
    EXPECT_EQ(scr_update_tag_xrefs(app_.tso[1], 0), -1);
}

TEST_F(ScrXrefTest, TheAnimationLayerReachesTheScriptRowsThroughItsHook) {
    build_only();
    EXPECT_EQ(gup_script().update_tag_xrefs, &scr_update_tag_xrefs);
    // Every object of the drawing, members and siblings included.
    EXPECT_EQ(anim_xref_objects(app_.root, 1, ANIM_XREF_MEMBERS | ANIM_XREF_SIBLINGS), 0);
    // Two scripts use Level as a variable and one also as a trigger, which makes three rows, the
    // same as for the saved application. Alarm has one of each kind.
    EXPECT_EQ(rows_of("Level").size(), 3u);
    EXPECT_EQ(rows_of("Alarm").size(), 2u);
    // Removal with the same flags visits the same objects, so no row is left over.
    EXPECT_EQ(anim_xref_objects(app_.root, 0, ANIM_XREF_MEMBERS | ANIM_XREF_SIBLINGS), 0);
    EXPECT_TRUE(rows_of("Level").empty());
    EXPECT_TRUE(rows_of("Flow").empty());
}
