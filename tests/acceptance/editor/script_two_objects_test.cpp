// Two objects' scripts edited one after the other in one script editor.
#include "tests/acceptance/support/acc_sed.h"

namespace {

using AccScriptTwo = AccSed;

// Script on A, the Click item of its Event menu, Save; then Script on B in
// the same script editor, its own Click item, Save: each object keeps its
// own Click routine, and B's text starts as B's, not as A's.
TEST_F(AccScriptTwo, EachObjectIsSavedWithItsOwnClickRoutine) {
    ASSERT_TRUE(std::filesystem::exists(test_build_path("scrivaneeditor")));
    ASSERT_EQ(start_with_sed({"-NSHARED", "overview.g"}), 0);
    ObjRecord* a = clickable(0);
    ObjRecord* b = clickable(1);
    ASSERT_TRUE(a && b) << "the demo drawing has no two objects with a Click event";
    std::string a_id = a->id, b_id = b->id;

    pid_t editor = 0;
    for (const std::string& id : {a_id, b_id}) {
        SCOPED_TRACE(id);
        ASSERT_TRUE(pick(gobj_find_by_id(ed_context->current->objects, id.c_str(), 1)));
        ASSERT_TRUE(menu(4216));
        SedHandle h = wait_session(id);
        ASSERT_NE(h, 0u) << "no session for the object";
        if (editor == 0)
            editor = sed_pid(h);
        EXPECT_EQ(sed_pid(h), editor) << "the second object did not reuse the script editor";
        std::string click = routine(h, "Click");
        QJsonArray shown = sed_call(h, "GetScvEdtrTxt");
        ASSERT_FALSE(shown.isEmpty());
        EXPECT_EQ(shown[0].toString().toStdString(), stored_text(id.c_str()))
            << "the script editor does not show the object's own text";

        ASSERT_EQ(stored_text(id.c_str()).find(click), std::string::npos) << "the object has a Click routine already";
        sed_menu(h, "Click");
        ASSERT_TRUE(wait_for([&] {
            QJsonArray t = sed_call(h, "GetScvEdtrTxt");
            return !t.isEmpty() && t[0].toString().contains(QString::fromStdString(click));
        })) << "picking Click added no Click routine";
        sed_key(h, Qt::Key_S, Qt::ControlModifier);
        ASSERT_TRUE(wait_for([&] {
            ScriptObject* so = stored(id.c_str());
            return so && so->gui_subs.contains_name("Click") &&
                   stored_text(id.c_str()).find(click) != std::string::npos;
        })) << "saved without its Click routine: " << stored_text(id.c_str());
        EXPECT_TRUE(wait_for([&] { return sed_status(h) == "The script has been saved."; }))
            << sed_status(h).toStdString();
    }
    ScriptObject* sa = stored(a_id.c_str());
    ScriptObject* sb = stored(b_id.c_str());
    ASSERT_TRUE(sa && sb);
    EXPECT_TRUE(sa->gui_subs.contains_name("Click"));
    EXPECT_TRUE(sb->gui_subs.contains_name("Click"));
    std::string b_text = stored_text(b_id.c_str());
    EXPECT_EQ(b_text.find("_" + a_id + "_"), std::string::npos) << "B's script holds A's routine:\n" << b_text;
}

} // namespace
