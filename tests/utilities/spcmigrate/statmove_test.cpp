// Statmove as a user runs it: command lines, the questions, the checks of
// old and left-over tables, the log, the map log and the two tabulon runs.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/msg.h"
#include "platform/dbf/dbf.h"
#include "tests/support/run_program.h"
#include "tests/support/spcm_app.h"
#include "tests/support/tempdir.h"

namespace fs = std::filesystem;

namespace {

// The catalogue text of a key (the installation's statmove catalogue).
std::string text_of(const char* key) {
    static bool loaded = false;
    if (!loaded) {
        msg_set_root(QV_SOURCE_DIR "/data");
        msg_load_catalog("statmove");
        msg_load_catalog("yesno");
        loaded = true;
    }
    return msg_lookup(key);
}

// The text of a key with its "%s" replaced by the arguments in order.
std::string formatted(const char* key, std::vector<std::string> args) {
    std::string t = text_of(key), out;
    size_t a = 0;
    for (size_t i = 0; i < t.size(); ++i) {
        if (t[i] == '%' && i + 1 < t.size() && t[i + 1] == 's') {
            out += a < args.size() ? args[a++] : "";
            ++i;
        } else {
            out += t[i];
        }
    }
    return out;
}

// The console text as the log holds it: a progress line (a carriage
// return, the text, blanks to 79 columns) becomes a line of its own.
std::string as_logged(const std::string& console) {
    std::string out;
    for (char c : console) {
        if (c == '\r' || c == '\n') {
            while (!out.empty() && out.back() == ' ')
                out.pop_back();
            if (c == '\n' || (!out.empty() && out.back() != '\n'))
                out += '\n';
        } else {
            out += c;
        }
    }
    return out;
}

bool has(const std::string& text, const std::string& what) {
    return text.find(what) != std::string::npos;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    size_t at = 0;
    while (at < text.size()) {
        size_t nl = text.find('\n', at);
        if (nl == std::string::npos)
            nl = text.size();
        out.push_back(text.substr(at, nl - at));
        at = nl + 1;
    }
    return out;
}

// The live table names of the application's SQL catalogue.
std::vector<std::string> catalogue_tables(const std::string& app) {
    std::vector<std::string> out;
    DbfData* d = dbf_open((app + "/sys_file.cdb").c_str());
    if (!d)
        return out;
    const int tname = dbf_field_number(d, "TNAME");
    for (int32_t r = 1; r <= dbf_reccount(d); ++r) {
        if (dbf_go(d, r) != 0 || dbf_deleted(d))
            continue;
        std::string name = dbf_field_text(d, tname);
        while (!name.empty() && name.back() == ' ')
            name.pop_back();
        out.push_back(name);
    }
    dbf_close(d);
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

bool contains(const std::vector<std::string>& v, const std::string& s) {
    return std::find(v.begin(), v.end(), s) != v.end();
}

class Statmove : public ::testing::Test {
protected:
    // Blanks in both paths: nothing may split them.
    TestTempDir root_{"statmove root "};
    TestTempDir app_{"statmove app "};
    TestTempDir trace_{"statmove trace"};
    std::string statmove_ = test_build_path("statmove");
    std::string tabulon_ = test_build_path("tabulon");
    std::string tablefill_ = test_build_path("tools/tablefill");

    void SetUp() override {
        ASSERT_EQ(spcm_install_root(root_.path(), tabulon_), "");
        ASSERT_EQ(spcm_install_app(app_.path()), "");
    }

    void fill(const std::vector<SpcmOldTable>& tables) {
        ASSERT_EQ(spcm_fill_tables(tablefill_, root_.path(), app_.path(), tables), "");
    }

    // Runs statmove with args and the answers as its input.
    TestRunResult run(const std::vector<std::string>& args, const std::string& answers,
                      std::vector<std::string> env = {}) {
        std::vector<std::string> argv = {statmove_};
        argv.insert(argv.end(), args.begin(), args.end());
        TestRunOptions opt;
        opt.stdin_file = trace_.file("answers.txt");
        test_write_file(opt.stdin_file, answers);
        opt.env = {"QVROOT=" + root_.path(), "QVPATH", "QV6COMPAT",
                   "QV_TABULON_TRACE=" + trace_.path(), "QV_TABULON_FAIL"};
        opt.env.insert(opt.env.end(), env.begin(), env.end());
        return test_run_program(argv, opt);
    }

    std::vector<std::string> tabulon_runs() {
        return lines_of(test_read_file(trace_.file("args.txt")));
    }

    std::string app_arg() const { return "-A" + app_.path(); }
    std::string root_arg() const { return "-P" + root_.path(); }
};

TEST_F(Statmove, NoArgumentsPrintsAnEmptyLineAndTheUsage) {
    TestRunResult r = run({}, "");
    ASSERT_TRUE(r.started) << r.err;
    EXPECT_EQ(r.exit_code, 1);
    std::string usage = "\n";
    for (const char* key : {"STATMOVE", "STATMOVE1", "STATMOVE2", "STATMOVE3", "CV_WARN1",
                            "CV_WARN2", "CV_WARN3", "CV_WARN4"})
        usage += text_of(key);
    EXPECT_EQ(r.out, usage);
    EXPECT_FALSE(fs::exists(app_.file("log")));
}

TEST_F(Statmove, WrongCommandLinesNameTheArgument) {
    const std::string long_dir = "/" + std::string(140, 'd');
    struct Case {
        std::vector<std::string> args;
        std::string named;
    } cases[] = {
        {{app_.path(), "second"}, "second"},
        {{app_arg(), "bare"}, "bare"},
        {{"-x"}, "-x"},
        {{app_arg(), "-Qvalue"}, "-Qvalue"},
        {{"-A" + long_dir}, "-A" + long_dir}, // refused, never cut
        {{app_arg(), "-L" + long_dir}, "-L" + long_dir},
        {{app_arg(), "-P/" + std::string(600, 'r')}, "-P/" + std::string(600, 'r')},
    };
    for (const Case& c : cases) {
        TestRunResult r = run(c.args, "y\ny\n");
        SCOPED_TRACE(c.named.substr(0, 20));
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.out.rfind(formatted("INVALARG", {c.named}) + "\n" + text_of("STATMOVE"), 0), 0u)
            << r.out;
        EXPECT_FALSE(has(r.out, text_of("CV_HEADING")));
    }
    EXPECT_FALSE(fs::exists(app_.file("log")));
}

TEST_F(Statmove, NoToTheQuestionLeavesTheApplicationAlone) {
    fill(spcm_default_old_tables());
    const std::vector<std::string> before = spcm_tree(app_.path());
    TestRunResult r = run({app_arg(), root_arg()}, "n\n");
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_TRUE(has(r.out, formatted("CV_PROCEED", {app_.path()})));
    EXPECT_EQ(spcm_tree(app_.path()), before);
    EXPECT_TRUE(tabulon_runs().empty());
}

TEST_F(Statmove, AFullRunChecksRebuildsAndLogsWhatItPrints) {
    fill(spcm_default_old_tables());
    TestRunResult r = run({app_arg(), root_arg(), "-V"}, "y\ny\n");
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_EQ(tabulon_runs(),
              (std::vector<std::string>{"-c\t" + app_arg() + "\t-v", "-r\t" + app_arg() + "\t-v"}));
    EXPECT_TRUE(has(r.out, text_of("CV_DONE") + "\n"));
    // The command lines shown are the vectors joined by blanks.
    EXPECT_TRUE(has(r.out, root_.path() + "/bin/tabulon -c " + app_arg() + " -v\n")) << r.out;
    EXPECT_TRUE(fs::exists(app_.file("ct/object.ct")));
    // The old tables are gone (files and catalogue rows), asked for by the second yes.
    EXPECT_TRUE(has(r.out, text_of("CV_DELVNT")));
    EXPECT_FALSE(fs::exists(app_.file("spcarc.cdb")));
    EXPECT_FALSE(fs::exists(app_.file("spccovr.cdb")));
    EXPECT_FALSE(contains(catalogue_tables(app_.path()), "SPCARC"));
    EXPECT_TRUE(contains(catalogue_tables(app_.path()), "QVOBJECT"));
    // The log holds every line printed after the questions, without CR.
    const std::string log = test_read_file(app_.file("log/statmove.log"));
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.find('\r'), std::string::npos);
    EXPECT_EQ(log.back(), '\n');
    // The piped answer is written after the prompt with its line end.
    const std::string answered = text_of("YN_PROMPT") + "Y\by\n";
    const size_t after = r.out.rfind(answered);
    ASSERT_NE(after, std::string::npos);
    EXPECT_EQ(as_logged(r.out.substr(after + answered.size())), log);
    EXPECT_EQ(lines_of(log).front(), formatted("CV_LOGGING", {app_.file("log/statmove.log")}));
    // The locations of the archive and of the chart (which names none) are
    // in the map log beside the log, the newest first.
    EXPECT_EQ(test_read_file(app_.file("log/spc_cvdb.map")), "  qvapp2\nsmp1 sub1 qvapp1\n");
}

TEST_F(Statmove, AFailedTabulonCheckSkipsTheRebuildAndFailsTheRun) {
    fill(spcm_default_old_tables());
    TestRunResult r = run({app_arg(), root_arg()}, "y\nn\n", {"QV_TABULON_FAIL=c"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(tabulon_runs(), (std::vector<std::string>{"-c\t" + app_arg()}));
    EXPECT_TRUE(has(r.out, formatted("CV_TABULON_ERR", {"-c", "3"}))) << r.out;
    EXPECT_FALSE(has(r.out, text_of("CV_DONE")));
    // The old tables were kept (no to the second question), the migration stays.
    EXPECT_TRUE(fs::exists(app_.file("spcarc.cdb")));
    EXPECT_FALSE(has(r.out, text_of("CV_DELRO")));

    fs::remove(trace_.file("args.txt"));
    // The first run's tables are left over: the third answer deletes them.
    r = run({app_arg(), root_arg()}, "y\nn\ny\n", {"QV_TABULON_FAIL=r"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(tabulon_runs().size(), 2u);
    EXPECT_TRUE(has(r.out, formatted("CV_TABULON_ERR", {"-r", "3"})));
}

TEST_F(Statmove, OneOldTableIsEnoughNoneIsRefused) {
    fill({{"spcc.ac", "spccovr", "DOMAIN,DISP_NAME,CHART_NAME\nSHARED,LINE1,CH1\n"}});
    TestRunResult r = run({app_arg(), root_arg()}, "y\nn\n");
    EXPECT_EQ(r.exit_code, 0) << r.out;

    fs::remove(app_.file("spccovr.cdb"));
    fs::remove(app_.file("spccovr.mdx"));
    fs::remove(trace_.file("args.txt"));
    r = run({app_arg(), root_arg()}, "y\nn\n");
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_TRUE(has(r.out, formatted("CV_NOVNT", {app_.path()}))) << r.out;
    EXPECT_TRUE(tabulon_runs().empty());
}

TEST_F(Statmove, LeftOverTablesAreDeletedOnlyAfterAYes) {
    fill(spcm_default_old_tables());
    fill({{"spcplan.ac", "spcpdefs", "PLAN_NAME,RESTRICT\nOLDPLAN,0\n"},
          {"spcfact.ac", "spcfactv", "FACT_NAME,FACT_SIZE,FACT_VALUE\nZZ,99,9.999\n"}});
    // No: the run stops, nothing deleted.
    TestRunResult r = run({app_arg(), root_arg()}, "y\ny\nn\n");
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_TRUE(has(r.out, text_of("CV_WARN5")));
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '?'), 3) << "the question is asked again";
    EXPECT_TRUE(fs::exists(app_.file("spcpdefs.cdb")));
    EXPECT_TRUE(fs::exists(app_.file("spcfactv.cdb")));
    EXPECT_TRUE(fs::exists(app_.file("spcarc.cdb")));
    EXPECT_TRUE(tabulon_runs().empty());

    // Yes: every table of the seven re-org sets goes, files and catalogue rows.
    r = run({app_arg(), root_arg()}, "y\nn\ny\n");
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_TRUE(has(r.out, text_of("CV_DEL_RO")));
    EXPECT_TRUE(has(r.out, formatted("CV_DELDB", {"Factor values"})));
    EXPECT_TRUE(has(r.out, formatted("CV_DELDB", {"SPC applications"})));
    // The migration makes its tables anew: the left-over rows are gone.
    EXPECT_FALSE(has(test_read_file(app_.file("spcpdefs.cdb")), "OLDPLAN"));
    EXPECT_FALSE(has(test_read_file(app_.file("spcfactv.cdb")), "9.999"));
    const std::vector<std::string> cat = catalogue_tables(app_.path());
    EXPECT_FALSE(contains(cat, "SPCADEFS") && !fs::exists(app_.file("spcadefs.cdb")));
    EXPECT_TRUE(fs::exists(app_.file("spcarc.cdb"))) << "no to the second question";
}

TEST_F(Statmove, ALogElsewhereLeavesTheApplicationsLogDirectoryAlone) {
    fill(spcm_default_old_tables());
    TestTempDir logs("statmove logs");
    const std::string log = logs.file("run.log");
    TestRunResult r = run({app_arg(), root_arg(), "-L" + log}, "y\nn\n");
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_FALSE(fs::exists(app_.file("log")));
    EXPECT_TRUE(has(test_read_file(log), text_of("CV_DONE")));
    EXPECT_TRUE(fs::exists(logs.file("spc_cvdb.map")));
}

// A failure after the migration has begun removes the new tables again: the
// map log cannot be written where a file stands in the log directory's way.
TEST_F(Statmove, AFailureAfterTheMigrationBeganRemovesTheNewTables) {
    fill(spcm_default_old_tables());
    ASSERT_TRUE(test_write_file(app_.file("log"), "not a directory"));
    TestRunResult r = run({app_arg(), root_arg()}, "y\ny\n");
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_TRUE(has(r.out, text_of("CV_DELRO"))) << r.out;
    EXPECT_TRUE(has(r.out, formatted("CV_DELDB", {"SPC plans"})));
    EXPECT_TRUE(fs::exists(app_.file("spcarc.cdb"))) << "old tables stay after a failure";
    EXPECT_TRUE(tabulon_runs().empty());
}

} // namespace
