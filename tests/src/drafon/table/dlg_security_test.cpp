// Tests of Assign Users/Classes: the administration program gets its
// arguments as a vector (a directory with blanks stays one argument), and
// a program that cannot start is reported with its path.
#include "tests/src/drafon/shell/ed_view_fixture.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "base/msg.h"
#include "base/os.h"
#include "base/path.h"
#include "cfgdb/sec_file.h"
#include "src/drafon/dialogs/dlg_security.h"
#include "src/drafon/shell/ed_cmd.h"
#include "src/drafon/core/ed_context.h"
#include "src/drafon/ui/ed_ui.h"
#include "tests/support/run_program.h"

namespace fs = std::filesystem;

namespace {

// The scripted driver that starts programs for real.
class StartingDriver : public ScriptedUiDriver {
public:
    // The scripted base sees the call first and its result is dropped. The answer is that of the
    // real start, which does not wait for the program to end, or -1 if the path cannot be parsed.
    int start_program(const char* path, const char* const* args) override {
        ScriptedUiDriver::start_program(path, args);
        PathObject* p = path_parse(nullptr, path);
        if (!p)
            return -1;
        const int rc = os_start_program(p, args, OS_START_NOWAIT);
        path_free(p);
        return rc;
    }
};

// A file that does not exist yet gives an empty string, so a caller can poll for it.
std::string read_all(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class DlgSecurity : public EdOpenDrawing {
protected:
    StartingDriver driver;
    TestTempDir tmp{"dlgsec"};
    std::string kept_app;
    void SetUp() override {
        EdOpenDrawing::SetUp();
        // A failed ASSERT in the base SetUp returns only from that function, so it has to be asked
        // for here.
        if (HasFatalFailure())
            return;
        ed_set_ui(&driver);
        kept_app = ed_app_dir;
    }
    void TearDown() override {
        // The driver is a member of this fixture, so the editor must stop pointing to it before
        // the fixture is destroyed.
        ed_set_ui(&ui);
        std::snprintf(ed_app_dir, sizeof ed_app_dir, "%s", kept_app.c_str());
        // The environment belongs to the whole process and would carry over to later tests.
        unsetenv("QVROOT");
        unsetenv("QV_QVADMIN_TRACE");
        unsetenv("QV_QVADMIN_SCRIPT");
        EdOpenDrawing::TearDown();
    }
    // An installation root whose bin/qvadmin is the built program.
    std::string root_with_program() {
        const std::string root = tmp.file("root");
        fs::create_directories(root + "/bin");
        fs::create_symlink(test_build_path("qvadmin"), root + "/bin/qvadmin");
        return root;
    }
};

TEST_F(DlgSecurity, AssignUsersHandsTheApplicationOverAsOneArgument) {
    // A shell would split this name at the blanks and the semicolon and expand the $(x).
    const std::string app = tmp.file("my app; $(x)");
    fs::create_directories(app);
    std::snprintf(ed_app_dir, sizeof ed_app_dir, "%s", app.c_str());
    const std::string root = root_with_program();
    const std::string trace = tmp.file("trace");
    fs::create_directories(trace);
    const std::string script = tmp.file("none.json");
    std::ofstream(script) << "[]";
    // The started program inherits the environment as it is at the start, so these come before the
    // command.
    setenv("QVROOT", root.c_str(), 1);
    setenv("QV_QVADMIN_TRACE", trace.c_str(), 1);
    setenv("QV_QVADMIN_SCRIPT", script.c_str(), 1);
    EXPECT_EQ(dlg_cmd_assign_users(ctx, ED_MODE_EXECUTE), 0);
    // The trace holds one argument per line. A path split at its blank would put "app;" on a line
    // of its own.
    const std::string expect = "-q\n-A" + app + "\n\n";
    std::string got;
    // The program runs on its own, so its trace is polled for up to 100 times 50 ms, or 5 seconds.
    // Comparing the whole text means that a half-written file is simply read again.
    for (int i = 0; i < 100 && got != expect; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        got = read_all(trace + "/args.txt");
    }
    EXPECT_EQ(got, expect);
    for (const std::string& q : driver.questions())
        EXPECT_EQ(q.rfind("box", 0), std::string::npos) << q;
}

TEST_F(DlgSecurity, AMissingProgramIsReportedWithItsPath) {
    // This root has no bin directory, so there is no program to start. The blank in its name shows
    // that the path is reported whole.
    const std::string root = tmp.file("empty root");
    fs::create_directories(root);
    setenv("QVROOT", root.c_str(), 1);
    // The command answers 0 here too; the failure shows only in the box.
    EXPECT_EQ(dlg_cmd_assign_users(ctx, ED_MODE_EXECUTE), 0);
    bool shown = false;
    for (const std::string& q : driver.questions())
        shown |= q.rfind("box", 0) == 0 && q.find(root + "/bin/qvadmin") != std::string::npos;
    EXPECT_TRUE(shown) << "QVADMINERR names the program";
}

TEST_F(DlgSecurity, OnlyTheCommandsOwnEventStartsIt) {
    // A mode other than ED_MODE_EXECUTE is answered with 0 and leaves no question behind.
    EXPECT_EQ(dlg_cmd_assign_users(ctx, ED_MODE_EXECUTE + 1), 0);
    EXPECT_TRUE(driver.questions().empty());
}

} // namespace
