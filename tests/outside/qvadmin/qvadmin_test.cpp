// The administration program stand-in: its command line, the trace of its
// arguments and the scripted actions on the application's security files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cfgdb/sec_file.h"
#include "platform/os/osl.h"
#include "tests/support/run_program.h"
#include "tests/support/tempdir.h"

namespace {

std::string read_all(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class QvAdmin : public ::testing::Test {
protected:
    TestTempDir tmp_{"qvadmin"};
    std::string app_ = tmp_.file("my app");
    std::string config_ = tmp_.file("config");

    void SetUp() override {
        ASSERT_EQ(system(("mkdir -p '" + app_ + "' '" + config_ + "'").c_str()), 0);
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
        opt.env.insert(opt.env.end(), env.begin(), env.end());
        return test_run_program(args, opt);
    }
    std::string script(const std::string& name, const std::string& json) {
        const std::string path = tmp_.file(name);
        std::ofstream(path) << json;
        return path;
    }
};

TEST_F(QvAdmin, BadCommandLinesExitWith1) {
    const std::string none = script("none.json", "[]");
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{},
                                               {"-q"},
                                               {"-A"},
                                               {"-q", "-A" + tmp_.file("missing")},
                                               {"-x", "-A" + app_},
                                               {"-q", "-A" + app_, "extra"}}) {
        TestRunResult r = run(args, {"QV_QVADMIN_SCRIPT=" + none});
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
    EXPECT_EQ(read_all(tmp_.file("args.txt")), "-q\n-A" + app_ + "\n\n-x\n\n");
}

// A new application without InitialAdminPassword has no usable password
// until the script sets one.
TEST_F(QvAdmin, AScriptSetsThePasswordAndTheOperators) {
    ASSERT_EQ(sec_admin_file_ensure(app_.c_str()), 0);
    EXPECT_EQ(sec_admin_password_state(app_.c_str()), 0);
    const std::string s = script("set.json", R"([
        {"action": "admin_password", "password": "Chosen pw1"},
        {"action": "add_operator", "user": "op1", "password": "op pw"},
        {"action": "add_operator", "user": "op2", "password": "op pw2"},
        {"action": "delete_operator", "user": "op2"}])");
    TestRunResult r = run({"-q", "-A" + app_}, {"QV_QVADMIN_SCRIPT=" + s});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(sec_admin_password_state(app_.c_str()), 1);
    EXPECT_EQ(sec_admin_password_verify("Chosen pw1"), 0);
    EXPECT_EQ(sec_logon("op1", "op pw"), 0);
    EXPECT_NE(sec_logon("op2", "op pw2"), 0) << "deleted";
}

TEST_F(QvAdmin, AFailedActionExitsWith1AndNamesIt) {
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
    for (const Row& row : rows) {
        const std::string s = script("bad" + std::to_string(i++) + ".json", row.json);
        TestRunResult r = run({"-q", "-A" + app_}, {"QV_QVADMIN_SCRIPT=" + s});
        EXPECT_EQ(r.exit_code, 1) << row.json;
        EXPECT_NE(r.err.find(row.cause), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("Chosen"), std::string::npos);
    }
    TestRunResult r = run({"-q", "-A" + app_}, {"QV_QVADMIN_SCRIPT=" + tmp_.file("missing.json")});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("cannot be read"), std::string::npos) << r.err;
}

} // namespace
