// The demo session of ./run.sh, run as the built program: mimicraft
// -NSHARED overview.g on a copy of the demo with an installed root, its
// questions answered from a script file (QV_UI_SCRIPT) and logged.
#include "tests/acceptance/support/acc_editor.h"

namespace {

// The program starts the splash from the root's bin/ and opens the demo
// drawing without asking anything (no error box), and keeps running.
TEST(AccDemoSession, TheBuiltEditorOpensTheDemoDrawingWithoutABox) {
    AccApp demo;
    const std::string script = demo.scratch().file("ui.txt");
    ASSERT_TRUE(test_write_file(script, "# every question gets its safe answer\n"));
    const std::string root = demo.installed_root();
    AccEditorProcess editor(test_build_path("mimicraft"), root, demo.app(), script,
                            {"-NSHARED", "overview.g"});
    ASSERT_TRUE(editor.started());
    EXPECT_TRUE(editor.wait_for("ui: start " + root + "/bin/qvsplash", 15000)) << editor.output();
    EXPECT_EQ(editor.wait_exit(1000), -1) << "it ended: " << editor.output();
    EXPECT_EQ(editor.output().find("ui: box"), std::string::npos) << editor.output();
    editor.stop();
}

} // namespace
