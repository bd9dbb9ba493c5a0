// The administration program stand-in: its command line, the trace of its
// arguments and the scripted actions on the application's security files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cfgdb/sec_class.h"
#include "cfgdb/sec_file.h"
#include "platform/os/osl.h"
#include "tests/support/run_program.h"
#include "tests/support/screen_child.h"
#include "tests/support/tempdir.h"

namespace {

// Runs the administration program as a child process on a temporary application folder and checks
// its exit status, its messages and what it left on disk. A test writes a list of actions as JSON,
// names that file in the child's environment and, once the child has ended, reads the result with
// the application's own security functions. The setup therefore points both processes at the same
// configuration and application folders. A second setup adds two security classes for the tests
// that grant and revoke them, and the last test checks a picture of the window.
std::string read_all(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class QvAdmin : public ::testing::Test {
protected:
    // Must stay the first member: members are initialised in the order of declaration, and app_
    // and config_ are built from it.
    TestTempDir tmp_{"qvadmin"};
    // The space is useful: a path that was split on its way to the program would show up in the
    // trace and in the exit status.
    std::string app_ = tmp_.file("my app");
    std::string config_ = tmp_.file("config");

    void SetUp() override {
        // The quotes keep the path with its space in one piece for the shell.
        ASSERT_EQ(system(("mkdir -p '" + app_ + "' '" + config_ + "'").c_str()), 0);
        // Set in the test's own process too, because the tests call the security functions
        // directly. It comes before the setting is written, so a lookup that follows this variable
        // stays inside the temporary folder.
        setenv("XDG_CONFIG_HOME", config_.c_str(), 1);
        setenv("QVAPP", app_.c_str(), 1);
        ASSERT_EQ(osl_settings_set("security.ini", "Security", "HashIterations", "1000"), 0);
    }
    void TearDown() override {
        unsetenv("QVAPP");
        unsetenv("XDG_CONFIG_HOME");
    }
    TestRunResult run(std::vector<std::string> args, std::vector<std::string> env = {}) {
        args.insert(args.begin(), test_build_path("qvadmin"));
        TestRunOptions opt;
        opt.env = {"XDG_CONFIG_HOME=" + config_, "QV_QVADMIN_TRACE", "QV_QVADMIN_SCRIPT", "QVAPP"};
        // The caller's entries go after the defaults, so a test's QV_QVADMIN_SCRIPT=... follows
        // the bare name of the same variable.
        opt.env.insert(opt.env.end(), env.begin(), env.end());
        return test_run_program(args, opt);
    }
    std::string script(const std::string& name, const std::string& json) {
        const std::string path = tmp_.file(name);
        // The stream is a temporary and closes at the end of this statement, so the text is in the
        // file before a child opens it.
        std::ofstream(path) << json;
        return path;
    }
};

TEST_F(QvAdmin, BadCommandLinesExitWith1) {
    // An empty list of actions is a valid script, as the last run of this test shows. The failures
    // before it can thus come from the command line alone.
    const std::string none = script("none.json", "[]");
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{},
                                               {"-q"},
                                               {"-A"},
                                               {"-q", "-A" + tmp_.file("missing")},
                                               {"-x", "-A" + app_},
                                               {"-q", "-A" + app_, "extra"}}) {
        TestRunResult r = run(args, {"QV_QVADMIN_SCRIPT=" + none});
        // args.back() needs at least one element, and the first case has none.
        EXPECT_EQ(r.exit_code, 1) << (args.empty() ? "" : args.back());
        EXPECT_NE(r.err.find("usage"), std::string::npos) << r.err;
    }
    EXPECT_EQ(run({"-q", "-A" + app_}, {"QV_QVADMIN_SCRIPT=" + none}).exit_code, 0);
}

TEST_F(QvAdmin, EveryStartIsTracedArgumentByArgument) {
    const std::string none = script("none.json", "[]");
    const std::vector<std::string> env = {"QV_QVADMIN_SCRIPT=" + none,
                                          "QV_QVADMIN_TRACE=" + tmp_.path()};
    EXPECT_EQ(run({"-q", "-A" + app_}, env).exit_code, 0);
    EXPECT_EQ(run({"-x"}, env).exit_code, 1);
    // One argument to a line and an empty line after each start. The folder with a space takes one
    // line, the second start is appended to the first, and the refused -x is recorded as well.
    EXPECT_EQ(read_all(tmp_.file("args.txt")), "-q\n-A" + app_ + "\n\n-x\n\n");
}

// A new application without InitialAdminPassword has no usable password
// until the script sets one.
TEST_F(QvAdmin, AScriptSetsThePasswordAndTheOperators) {
    ASSERT_EQ(sec_admin_file_ensure(app_.c_str()), 0);
    EXPECT_EQ(sec_admin_password_state(app_.c_str()), 0);
    // The actions run in the order of the list: op2 has to exist before the last one can delete
    // it.
    const std::string s = script("set.json", R"([
        {"action": "admin_password", "password": "Chosen pw1"},
        {"action": "add_operator", "user": "op1", "password": "op pw"},
        {"action": "add_operator", "user": "op2", "password": "op pw2"},
        {"action": "delete_operator", "user": "op2"}])");
    TestRunResult r = run({"-q", "-A" + app_}, {"QV_QVADMIN_SCRIPT=" + s});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // These checks run in the test's process, so they depend on what the child wrote to disk.
    EXPECT_EQ(sec_admin_password_state(app_.c_str()), 1);
    EXPECT_EQ(sec_admin_password_verify("Chosen pw1"), 0);
    EXPECT_EQ(sec_logon("op1", "op pw"), 0);
    EXPECT_NE(sec_logon("op2", "op pw2"), 0) << "deleted";
}

TEST_F(QvAdmin, AFailedActionExitsWith1AndNamesIt) {
    // The number in a message is the action's place in the list, counted from 1. In the first row
    // action 1 adds op1 and action 2 meets it again, hence "action 2".
    struct Row {
        const char* json;  // the script
        const char* cause; // a part of the message
    } rows[] = {
        {R"([{"action": "add_operator", "user": "op1", "password": "a"},
             {"action": "add_operator", "user": "op1", "password": "b"}])",
         "action 2: the operator exists already"},
        {R"([{"action": "admin_password", "password": ""}])", "action 1: a password has"},
        {R"([{"action": "add_operator", "user": "a:b", "password": "x"}])",
         "action 1: an operator"},
        {R"([{"action": "format_disk"}])", "unknown action"},
        {R"({"action": "admin_password"})", "not a JSON list"},
        {R"([{"action": "delete_operator", "user": "nobody"}])", "action 1: no such operator"},
    };
    int i = 0;
    // The rows share one application folder, since SetUp runs once for the whole test. A new row
    // has to allow for what earlier rows may have left there.
    for (const Row& row : rows) {
        const std::string s = script("bad" + std::to_string(i++) + ".json", row.json);
        TestRunResult r = run({"-q", "-A" + app_}, {"QV_QVADMIN_SCRIPT=" + s});
        EXPECT_EQ(r.exit_code, 1) << row.json;
        EXPECT_NE(r.err.find(row.cause), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("Chosen"), std::string::npos);
    }
    // Here the script does not exist at all, as opposed to one with the wrong content.
    TestRunResult r = run({"-q", "-A" + app_}, {"QV_QVADMIN_SCRIPT=" + tmp_.file("missing.json")});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("cannot be read"), std::string::npos) << r.err;
}

// The classes an operator holds, read as the editor's security layer reads them.
std::vector<std::string> classes_of(const std::string& app, const char* user) {
    std::vector<std::string> out;
    // A failed load returns a marker, not an empty list. Otherwise a test that expects no classes
    // would pass without having read anything.
    if (sec_classes_load(nullptr, QV_SOURCE_DIR "/data", app.c_str()) != 0)
        return {"<not loaded>"};
    char names[8][SEC_CLASS_NAME_MAX + 1];
    const int n = sec_user_classes(user, names, 8);
    // The count is held to the 8 rows of the array as well, in case n is larger than what fits; a
    // negative n gives an empty list.
    for (int i = 0; i < n && i < 8; ++i)
        out.push_back(names[i]);
    // The names were copied into strings, so they outlive the loaded classes.
    sec_classes_free();
    return out;
}

class QvAdminClasses : public QvAdmin {
protected:
    void SetUp() override {
        // The base setup comes first, as it creates the folder that the classes are stored in.
        QvAdmin::SetUp();
        setenv("QVROOT", QV_SOURCE_DIR "/data", 1);
        ASSERT_EQ(sec_classes_load(nullptr, QV_SOURCE_DIR "/data", app_.c_str()), 0);
        for (const char* name : {"Alarm", "Boiler"}) {
            SecClassRow r{};
            std::snprintf(r.name, sizeof r.name, "%s", name);
            r.erract = 1;
            ASSERT_EQ(sec_class_put(&r), 0);
        }
        // The classes must be on disk by now, because the child program loads them afresh.
        // Dropping them here also makes classes_of read the files and not what this process still
        // held.
        sec_classes_free();
    }
    void TearDown() override {
        unsetenv("QVROOT");
        QvAdmin::TearDown();
    }
    // QVROOT is passed by name along with the script, since the actions on classes need the data
    // folder as well as the application's.
    TestRunResult run_script(const std::string& name, const std::string& json) {
        return run({"-q", "-A" + app_},
                   {"QV_QVADMIN_SCRIPT=" + script(name, json), "QVROOT=" QV_SOURCE_DIR "/data"});
    }
};

TEST_F(QvAdminClasses, EachOperatorGetsAndLosesItsOwnClasses) {
    // Anna gains Alarm and Boiler and then loses Boiler; bert keeps his Boiler, so a revocation
    // touches one operator. The grant says "alarm", yet the class is listed as "Alarm", the
    // spelling it was defined with.
    TestRunResult r = run_script("grant.json", R"([
        {"action": "add_operator", "user": "anna", "password": "pw a"},
        {"action": "add_operator", "user": "bert", "password": "pw b"},
        {"action": "grant_class", "user": "anna", "class": "alarm"},
        {"action": "grant_class", "user": "anna", "class": "Boiler"},
        {"action": "grant_class", "user": "bert", "class": "Boiler"},
        {"action": "revoke_class", "user": "anna", "class": "Boiler"}])");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(classes_of(app_, "anna"), std::vector<std::string>{"Alarm"});
    EXPECT_EQ(classes_of(app_, "bert"), std::vector<std::string>{"Boiler"});

    // A removed operator's classes go with it: a new operator of the name
    // starts without them.
    r = run_script("again.json", R"([
        {"action": "delete_operator", "user": "bert"},
        {"action": "add_operator", "user": "bert", "password": "new pw"}])");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(classes_of(app_, "bert").empty());
    EXPECT_EQ(classes_of(app_, "anna"), std::vector<std::string>{"Alarm"});
}

TEST_F(QvAdminClasses, AClassActionThatCannotBeDoneExitsWith1) {
    // In the second row action 1 succeeds and action 2 repeats it in capitals, so operators and
    // classes are both matched without regard to case. The grant goes through although no row adds
    // anna as an operator.
    const struct {
        const char* json;
        const char* cause;
    } rows[] = {
        {R"([{"action": "grant_class", "user": "anna", "class": "Cooling"}])",
         "action 1: no such security class"},
        {R"([{"action": "grant_class", "user": "anna", "class": "Alarm"},
             {"action": "grant_class", "user": "ANNA", "class": "ALARM"}])",
         "action 2: the operator has the class already"},
        {R"([{"action": "revoke_class", "user": "bert", "class": "Alarm"}])",
         "action 1: the operator does not have the class"},
    };
    int i = 0;
    for (const auto& row : rows) {
        TestRunResult r = run_script("c" + std::to_string(i++) + ".json", row.json);
        EXPECT_EQ(r.exit_code, 1) << row.json;
        EXPECT_NE(r.err.find(row.cause), std::string::npos) << r.err;
    }
    // The action itself is well formed; the data folder that QVROOT names does not exist, so the
    // run ends before the grant is tried.
    TestRunResult r = run({"-q", "-A" + app_},
                          {"QV_QVADMIN_SCRIPT=" + script("noroot.json", R"([
        {"action": "grant_class", "user": "anna", "class": "Alarm"}])"),
                           "QVROOT=" + tmp_.file("no root")});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("cannot be loaded"), std::string::npos) << r.err;
}

// The window on a real X display, kept as dialogs/qvadmin.png under
// $QV_ARTEFACT_DIR (tests/artefacts of the build tree when unset).
TEST_F(QvAdminClasses, WindowScreenshot) {
    // The string is this test's full name and has to follow it when the test is renamed. Where the
    // call gives true, this process has nothing more to do.
    if (test_screen_parent("QvAdminClasses.WindowScreenshot"))
        return;
    ASSERT_EQ(run_script("fill.json", R"([
        {"action": "add_operator", "user": "anna", "password": "pw a"},
        {"action": "add_operator", "user": "bert", "password": "pw b"},
        {"action": "grant_class", "user": "anna", "class": "Boiler"}])")
                  .exit_code,
              0);
    const char* base = std::getenv("QV_ARTEFACT_DIR");
    // A variable that is set but empty counts as unset.
    std::string dir = base && base[0] ? base : test_build_path("tests/artefacts");
    ASSERT_EQ(system(("mkdir -p '" + dir + "/dialogs'").c_str()), 0);
    const std::string png = dir + "/dialogs/qvadmin.png";
    // Removes the picture of an earlier run, which would otherwise satisfy the check at the end
    // even if no new one was written.
    std::remove(png.c_str());
    // The window's process keeps the caches of the font configuration and
    // D-Bus to its end: not ours for the leak checker of a sanitizer build.
    const std::string lsan = script("lsan.supp", "leak:libfontconfig.so\nleak:libdbus-1.so\n");
    TestRunResult r = run({"-q", "-A" + app_}, {"QV_QVADMIN_SHOT=" + png,
                                                "QVROOT=" QV_SOURCE_DIR "/data",
                                                "LSAN_OPTIONS=suppressions=" + lsan});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    std::ifstream in(png, std::ios::binary);
    // Zeroed, so a missing or short file fails the comparison. A PNG file starts with a byte that
    // is not a letter, followed by "PNG", hence the three characters from the second on.
    char magic[4] = {};
    in.read(magic, 4);
    EXPECT_EQ(std::string(magic + 1, 3), "PNG");
}

} // namespace
