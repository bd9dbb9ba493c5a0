// The script editor killed during an edit.
#include "tests/acceptance/support/acc_sed.h"

namespace {

using AccScriptKilled = AccSed;

// A typed edit, then the script editor is killed by its PID: the session
// ends at once, the user is told once that the edits
// are lost, the stored text is unchanged, and Script again starts a new
// script editor showing the stored text.
TEST_F(AccScriptKilled, ScriptAgainOpensANewEditorOnTheUnchangedText) {
    ASSERT_EQ(start_with_sed({"-NSHARED", "overview.g"}), 0);
    ObjRecord* a = clickable(0);
    ASSERT_NE(a, nullptr);
    std::string id = a->id;
    ASSERT_TRUE(pick(a));
    ASSERT_TRUE(menu(4216));
    SedHandle h = wait_session(id);
    ASSERT_NE(h, 0u);
    // A first Save gives the object a stored script to keep.
    sed_menu(h, "Click");
    sed_key(h, Qt::Key_S, Qt::ControlModifier);
    ASSERT_TRUE(wait_for([&] { return stored_text(id.c_str()).find("Click") != std::string::npos; }));
    const std::string before = stored_text(id.c_str());

    sed_type(h, "' an edit that is never saved\n");
    sed_status(h); // the modified notice sent while typing has gone out
    settle();
    pid_t first = sed_pid(h);
    ASSERT_GT(first, 0);
    ui.clear();
    kill_sed(first);

    ASSERT_TRUE(wait_for([&] { return session_of(id) == 0; })) << "the death was not noticed";
    settle();
    EXPECT_TRUE(action(4216)->isChecked()) << "the object still carries its script";
    EXPECT_EQ(asked("box").size(), 1u);
    EXPECT_EQ(asked("box").size() == 1 && asked("box")[0].find("unsaved edits are lost") != std::string::npos,
              true)
        << (asked("box").empty() ? "no box" : asked("box")[0]);
    EXPECT_EQ(stored_text(id.c_str()), before);

    ASSERT_TRUE(pick(gobj_find_by_id(ed_context->current->objects, id.c_str(), 1)));
    ASSERT_TRUE(menu(4216));
    SedHandle again = wait_session(id);
    ASSERT_NE(again, 0u) << "Script after the death opened nothing";
    pid_t second = sed_pid(again);
    EXPECT_GT(second, 0);
    EXPECT_NE(second, first);
    QJsonArray shown = sed_call(again, "GetScvEdtrTxt");
    ASSERT_FALSE(shown.isEmpty());
    EXPECT_EQ(shown[0].toString().replace("\r\n", "\n").toStdString(), before);
}

// A new script, typed into and never saved, when its script editor is
// killed: nothing stays attached to the object and Script is unchecked.
TEST_F(AccScriptKilled, ANewScriptNeverSavedLeavesNothingAttached) {
    ASSERT_EQ(start_with_sed({"-NSHARED", "overview.g"}), 0);
    ObjRecord* a = clickable(1);
    ASSERT_NE(a, nullptr);
    std::string id = a->id;
    ASSERT_EQ(stored(id.c_str()), nullptr);
    ASSERT_TRUE(pick(a));
    ASSERT_TRUE(menu(4216));
    SedHandle h = wait_session(id);
    ASSERT_NE(h, 0u);
    sed_type(h, "' typed, never saved\n");
    sed_status(h);
    ui.clear();
    kill_sed(sed_pid(h));
    ASSERT_TRUE(wait_for([&] { return session_of(id) == 0; })) << "the death was not noticed";
    settle();
    EXPECT_EQ(stored(id.c_str()), nullptr);
    EXPECT_FALSE(action(4216)->isChecked());
    EXPECT_EQ(asked("box").size(), 1u);
}

} // namespace
