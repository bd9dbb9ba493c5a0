// The script editor stopped (SIGSTOP) during a Save, then let go on.
#include "tests/acceptance/support/acc_sed.h"

namespace {

using AccScriptStopped = AccSed;

// Ctrl+S, and the script editor stops before it answers: while it is
// stopped the stored text stays as it was (sampled from a timer, so also
// inside the editor's waits) and the user is told nothing was stored; once
// it goes on, Save stores the edit.
TEST_F(AccScriptStopped, TheStoredTextIsNeverBlanked) {
    ASSERT_EQ(start_with_sed({"-NSHARED", "overview.g"}), 0);
    ObjRecord* a = clickable(0);
    ASSERT_NE(a, nullptr);
    std::string id = a->id;
    ASSERT_TRUE(pick(a));
    ASSERT_TRUE(menu(4216));
    SedHandle h = wait_session(id);
    ASSERT_NE(h, 0u);
    sed_menu(h, "Click");
    sed_key(h, Qt::Key_S, Qt::ControlModifier);
    ASSERT_TRUE(wait_for([&] { return stored_text(id.c_str()).find("Click") != std::string::npos; }));
    const std::string before = stored_text(id.c_str());

    const QString edit = "' the edit saved while stopped";
    sed_type(h, edit + "\n");
    std::string worst = before; // a stored text that is neither before nor with the edit
    auto sampler = std::make_unique<AccSampler>(
        [&] {
            std::string now = stored_text(id.c_str());
            if (now != before && now.find(edit.toStdString()) == std::string::npos)
                worst = now;
        },
        50);
    ui.clear();
    pid_t pid = sed_pid(h);
    sed_key(h, Qt::Key_S, Qt::ControlModifier); // its notice is out; the answers are not
    stop_sed(pid);

    EXPECT_TRUE(wait_for([&] { return !asked("box").empty(); }, 30000)) << "the stopped Save never ended";
    EXPECT_EQ(stored_text(id.c_str()), before);
    EXPECT_EQ(session_of(id), h) << "a stopped script editor is not a dead one";
    if (!asked("box").empty()) {
        EXPECT_NE(asked("box")[0].find("Nothing has been stored"), std::string::npos) << asked("box")[0];
    }

    resume_sed(pid);
    sed_key(h, Qt::Key_S, Qt::ControlModifier);
    EXPECT_TRUE(wait_for([&] { return stored_text(id.c_str()).find(edit.toStdString()) != std::string::npos; }))
        << "Save after the stop stored nothing: " << stored_text(id.c_str());
    sampler.reset();
    EXPECT_EQ(worst, before) << "a stored text other than the old one or the edit";
}

} // namespace
