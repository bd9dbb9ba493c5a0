// Sessions with the real script editor, found as $QVROOT/bin/scrivaneeditor:
// the greeting, one process per session, a re-open in the same process, and
// closing, which ends and reaps it; an object's Event menu in the editor
// (stubs of tag events, check marks of GUI events whose routines exist);
// and, under xvfb-run, the editor window's title before and after a
// re-open, read from the X server.
#include "tests/src/drafon/dialogs/fake_editor.h"
#include "tests/support/run_program.h"
#include "tests/support/tempdir.h"

#include <QElapsedTimer>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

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

// The number of times needle occurs in hay.
int occurrences(const std::string& hay, const std::string& needle) {
    int n = 0;
    for (size_t at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + 1))
        n++;
    return n;
}

TEST_F(SedEndToEnd, TagEventsGetTheirStubsAndGuiEventsWithRoutinesAreChecked) {
    // Click has its routine, MouseUp and the tag event Alarm have none.
    GuiEventInfo* gui = gui_event("Click", "(Button As Integer)", 1,
                                  gui_event("MouseUp", "(Button As Integer)", 1, nullptr));
    TagEventInfo* tags = tag_event("Alarm", 2, nullptr);
    SedHandle obj =
        sed_anim_open(0, "pump", "Pump 1", "g7",
                      "sub pump_g7_Click(Button As Integer)\n    x = 1\nend sub\n", gui, tags);
    ASSERT_NE(obj, 0u);
    for (int round = 0; round < 2; round++) {
        SCOPED_TRACE(round == 0 ? "after the open" : "asked again");
        char** names = nullptr;
        TagEventInfo* out = nullptr;
        char* text = sed_anim_get_text(obj, &names, &out);
        ASSERT_NE(text, nullptr);
        std::string t = text;
        EXPECT_EQ(occurrences(t, "\nsub pump_g7_Alarm\n\nend sub\n"), 1) << t;
        EXPECT_EQ(occurrences(t, "sub pump_g7_Click(Button As Integer)\n    x = 1\nend sub\n"), 1)
            << t;
        EXPECT_EQ(occurrences(t, "MouseUp"), 0) << "a GUI event gets no stub by itself\n" << t;
        // The editor's check marks: exactly the event with a routine.
        ASSERT_NE(names, nullptr);
        std::vector<std::string> checked;
        for (char** n = names; *n; n++)
            checked.push_back(*n);
        EXPECT_EQ(checked, std::vector<std::string>{"Click"});
        ASSERT_NE(out, nullptr);
        EXPECT_STREQ(out->sub_name, "Alarm");
        EXPECT_EQ(out->next, nullptr);
        free(text);
        sed_free_strings(names);
        scr_free_tag_events(out);
    }
    scr_free_gui_events(gui);
    scr_free_tag_events(tags);
}

// Whether the X server shows a window with exactly that title (xwininfo
// prints each window's name in double quotes); asked for up to about 5 s.
bool x_window_titled(const std::string& title, bool expect) {
    for (int i = 0; i < 50; i++) {
        TestRunResult r = test_run_program({"xwininfo", "-root", "-tree"});
        bool shown = r.exit_code == 0 && r.out.find("\"" + title + "\"") != std::string::npos;
        if (shown == expect)
            return shown;
        usleep(100000);
    }
    return !expect;
}

TEST_F(SedEndToEnd, AReopenKeepsTheProcessAndChangesTheTitle) {
    if (!getenv("QV_SED_TITLE_CHILD")) {
        // The title lives in the editor's window: ask a real X server.
        if (access("/usr/bin/xvfb-run", X_OK) != 0 || access("/usr/bin/xwininfo", X_OK) != 0)
            GTEST_SKIP() << "xvfb-run or xwininfo is not installed";
        char self[4096];
        ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
        ASSERT_GT(n, 0);
        self[n] = 0;
        TestRunOptions opt;
        opt.env = {"QV_SED_TITLE_CHILD=1", "QT_QPA_PLATFORM=xcb"};
        TestRunResult r = test_run_program(
            {"xvfb-run", "-a", "-s", "-screen 0 1024x768x24", self,
             "--gtest_filter=SedEndToEnd.AReopenKeepsTheProcessAndChangesTheTitle"},
            opt);
        ASSERT_TRUE(r.started) << r.err;
        EXPECT_EQ(r.exit_code, 0) << "the child under xvfb-run failed\n" << r.out << r.err;
        EXPECT_NE(r.out.find("[  PASSED  ] 1 test"), std::string::npos) << r.out;
        return;
    }
    SedHandle obj =
        sed_anim_open(0, "pump", "Pump 1", "g7", "sub main\nend sub\n", nullptr, nullptr);
    ASSERT_NE(obj, 0u);
    pid_t pid = pid_of(obj);
    EXPECT_TRUE(x_window_titled("Script of pump - Pump 1", true));
    EXPECT_EQ(sed_anim_open(obj, "tank", "Tank", "g9", "sub other\nend sub\n", nullptr, nullptr),
              obj);
    EXPECT_EQ(pid_of(obj), pid) << "the same editor process";
    EXPECT_TRUE(x_window_titled("Script of tank - Tank", true));
    EXPECT_FALSE(x_window_titled("Script of pump - Pump 1", false)) << "the old title is gone";
    char* text = sed_anim_get_text(obj, nullptr, nullptr);
    EXPECT_STREQ(text, "sub other\nend sub\n");
    free(text);
    EXPECT_EQ(sed_close_session(obj), 1);
    EXPECT_EQ(kill(pid, 0), -1) << "ended and reaped";
}

// A library of 50 MB: opened in the real script editor, then Save reads it
// back through GetScvEdtrTxt whole and hands it to the save callback.
TEST_F(SedEndToEnd, AFiftyMegabyteTextRoundTripsThroughSave) {
    LinkTestWatch::get()->allow(240); // seconds under the sanitizers
    std::string text;
    text.reserve(50u << 20);
    for (int i = 0; text.size() < (50u << 20); i++)
        text += "  level_of_the_tank = level_of_the_tank + flow_in - flow_out + " + std::to_string(i) +
                " ' caf\xE9 au lait, line by line\n";
    struct Seen {
        int saves = 0;
        bool same = false;
    } seen;
    const std::string* want = &text;
    static const std::string* s_want;
    s_want = want;
    QElapsedTimer t;
    t.start();
    SedHandle h = sed_lib_open("USER:big.tss", text.c_str());
    ASSERT_NE(h, 0u) << sed_last_error();
    qint64 opened = t.elapsed();
    sed_lib_set_callbacks(
        h,
        [](SedHandle, void* data, char* got, char* file) {
            auto* s = static_cast<Seen*>(data);
            s->saves++;
            s->same = got && *s_want == got;
            free(got);
            free(file);
            return 1;
        },
        &seen);
    t.restart();
    sed_dispatch_event(13, h);
    qint64 saved = t.elapsed();
    EXPECT_EQ(seen.saves, 1) << sed_last_error();
    EXPECT_TRUE(seen.same) << "the text came back changed";
    std::printf("50 MB script text: opened in %lld ms, read back and saved in %lld ms\n",
                static_cast<long long>(opened), static_cast<long long>(saved));
    RecordProperty("open_ms", static_cast<int>(opened));
    RecordProperty("save_ms", static_cast<int>(saved));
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
