// Sessions with the real script editor, found as $QVROOT/bin/scrivaneeditor:
// the greeting, one process per session, a re-open in the same process, and
// closing, which ends and reaps it.  (The script editor's document methods
// are not served by this build: their outputs keep their presets.)
#include "tests/src/drafon/dialogs/fake_editor.h"
#include "tests/support/run_program.h"
#include "tests/support/tempdir.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace {

class SedEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        link_test_app();
        msg_set_root(QV_SOURCE_DIR "/data");
        const char* old = getenv("QVROOT");
        had_root_ = old != nullptr;
        if (old)
            old_root_ = old;
        std::string bin = dir_.path() + "/bin";
        ASSERT_EQ(mkdir(bin.c_str(), 0755), 0);
        server_ = bin + "/scrivaneeditor";
        ASSERT_EQ(symlink(test_build_path("scrivaneeditor").c_str(), server_.c_str()), 0);
        setenv("QVROOT", dir_.path().c_str(), 1);
        sed_set_connector(nullptr);
        sed_create_client();
    }
    void TearDown() override {
        SedRegistry* r = sed_registry();
        for (int i = 0; r && i < r->table().capacity(); i++)
            sed_close_session(r->table().base() + static_cast<SedHandle>(i));
        sed_destroy_client();
        if (had_root_)
            setenv("QVROOT", old_root_.c_str(), 1);
        else
            unsetenv("QVROOT");
    }
    static pid_t pid_of(SedHandle h) { return link_pid(sed_registry()->table().get(h)->link()); }
    TestTempDir dir_;
    std::string server_;
    std::string old_root_;
    bool had_root_ = false;
};

TEST_F(SedEndToEnd, FindsTheInstalledProgram) {
    char* p = sed_find_server();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(std::string(p), server_);
    free(p);
}

TEST_F(SedEndToEnd, SessionsRunInTheirOwnProcessAndCloseReapsIt) {
    SedHandle lib = sed_lib_open("USER:mylib.tss", "sub main\nend sub\n");
    ASSERT_NE(lib, 0u);
    TagEventInfo* tags = tag_event("Alarm", 1, nullptr);
    SedHandle obj = sed_anim_open(0, "pump", "Pump 1", "#7", "", nullptr, tags);
    ASSERT_NE(obj, 0u);
    pid_t a = pid_of(lib), b = pid_of(obj);
    EXPECT_GT(a, 0);
    EXPECT_GT(b, 0);
    EXPECT_NE(a, b);
    // A re-open keeps the process.
    EXPECT_EQ(sed_anim_open(obj, "tank", "Tank", "#9", "", nullptr, nullptr), obj);
    EXPECT_EQ(pid_of(obj), b);
    char* name = nullptr;
    sed_anim_get_names(obj, nullptr, &name, nullptr);
    EXPECT_STREQ(name, "Tank");
    free(name);
    // The editor's answers: not modified, and the text with LF line ends.
    int answer = 7;
    EXPECT_EQ(sed_is_modified(lib, &answer), 0);
    EXPECT_EQ(answer, 0);
    char* text = sed_lib_get_text(lib);
    EXPECT_STREQ(text, "sub main\nend sub\n");
    free(text);
    EXPECT_EQ(sed_close_session(lib), 1);
    EXPECT_EQ(kill(a, 0), -1);
    EXPECT_EQ(errno, ESRCH);
    EXPECT_EQ(sed_close_session(obj), 1);
    EXPECT_EQ(kill(b, 0), -1);
    scr_free_tag_events(tags);
}

TEST_F(SedEndToEnd, NoProgramNoSession) {
    ASSERT_EQ(unlink(server_.c_str()), 0);
    // Beside the test program there is no script editor either.
    char* p = sed_find_server();
    EXPECT_EQ(p, nullptr);
    free(p);
    EXPECT_EQ(sed_lib_open("USER:mylib.tss", "x"), 0u);
    EXPECT_EQ(sed_lib_first(), 0u);
}

} // namespace
