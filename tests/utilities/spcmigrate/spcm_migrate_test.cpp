// Statmove's migration on a fixture application (tests/fixtures/statmove):
// every new table after a run, dumped as "|"-joined rows, against its
// expected file; the messages and failures of the migration members.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "anim/anim.h"
#include "anim/anim_db.h"
#include "anim/tgrep.h"
#include "base/def.h"
#include "base/msg.h"
#include "base/os.h"
#include "base/path.h"
#include "cfgdb/ac_desc.h"
#include "cfgdb/ac_parse.h"
#include "cfgdb/cdb.h"
#include "cfgdb/cdb_err.h"
#include "cfgdb/cdb_key.h"
#include "cfgdb/tagdb.h"
#include "tests/anim/anim_fixture.h"
#include "tests/support/fault.h"
#include "tests/support/run_program.h"
#include "tests/support/spcm_app.h"
#include "tests/support/tempdir.h"
#include "tests/support/testhost.h"
#include "utilities/common/envset.h"
#include "utilities/spcmigrate/spcm.h"

namespace fs = std::filesystem;

namespace {

const std::string kFixture = QV_SOURCE_DIR "/tests/fixtures/statmove";

// The catalogue text of a key (loaded again after a run in this process
// set up the catalogues of its own).
std::string text_of(const char* key) {
    if (std::strcmp(msg_lookup(key), key) == 0) {
        msg_set_root(QV_SOURCE_DIR "/data");
        msg_load_catalog("statmove");
    }
    return msg_lookup(key);
}

// The text of a key with its "%s" replaced by the arguments in order (a
// leading carriage return dropped).
std::string formatted(const char* key, std::vector<std::string> args = {}) {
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
    if (!out.empty() && out[0] == '\r')
        out.erase(0, 1);
    return out;
}

bool has(const std::string& text, const std::string& what) {
    return text.find(what) != std::string::npos;
}

size_t count_of(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

std::string trimmed(const char* text) {
    std::string s = text ? text : "";
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    return s;
}

// Every row of the table: domain, keys and stored fields joined by "|".
std::string dump_table(const std::string& root, const std::string& app, const std::string& ac,
                       const std::string& name) {
    setenv("QVROOT", root.c_str(), 1);
    // Read as statmove reads them: with the compatibility flag.
    ac_set_compat(1);
    TaskDesc task{};
    if (ac_parse_file((root + "/ac/" + ac).c_str(), &task) != 0)
        return "(no " + ac + ")\n";
    TableDesc* t = ac_find_table(&task, name.c_str());
    std::string out;
    if (!t || cdb_exists(t, app.c_str()) != 0) {
        ac_free_task(&task);
        return "(no table " + name + " " + (t && t->file ? t->file : "-") + " in " + app + ")\n";
    }
    if (cdb_open(t, app.c_str(), 0) != 0) {
        const std::string cause = cdb_error_text(t);
        ac_free_task(&task);
        return "(" + name + " does not open: " + cause + ")\n";
    }
    for (int r = cdb_first(t); r == 0; r = cdb_next(t)) {
        if (cdb_fetch(t) != 0)
            break;
        std::string line;
        auto add = [&line](const std::string& s) {
            if (!line.empty() || s.size() || true)
                line += (line.empty() && s.empty() && false) ? "" : s + "|";
        };
        if (t->domain)
            add(trimmed(t->domain->value));
        for (KeyFieldDesc* k = t->keys; k; k = k->next)
            add(trimmed(k->value));
        for (FieldDesc* f = t->fields; f; f = f->next)
            if ((f->flags & FD_CLASS_MASK) == FC_STORED && !(f->flags & FD_ROWGUID) &&
                !cdb_find_key_field(t, f->name))
                add(trimmed(f->value));
        line.pop_back();
        out += line + "\n";
    }
    while (t->open)
        cdb_close(t);
    ac_free_task(&task);
    return out;
}

// The fixture application with statmove's run.
class StatmoveRun : public ::testing::Test {
protected:
    TestTempDir root_{"spcm root"};
    TestTempDir app_{"spcm app"};
    TestTempDir trace_{"spcm trace"};
    TestRunResult run_;

    void SetUp() override {
        testhost_reset();
        ASSERT_EQ(spcm_install_root(root_.path(), test_build_path("tabulon")), "");
        ASSERT_EQ(spcm_install_app(app_.path()), "");
        std::ifstream tags(kFixture + "/tags.txt");
        std::string line;
        while (std::getline(tags, line)) {
            std::vector<std::string> f;
            std::stringstream in(line);
            std::string cell;
            while (std::getline(in, cell, '|'))
                f.push_back(cell);
            f.resize(4);
            std::vector<std::string> argv = {
                test_build_path("tools/tagdbtool"), app_.path(), "add", f[0], f[1], f[2]};
            if (!f[3].empty())
                argv.push_back("default=" + f[3]);
            TestRunResult r = test_run_program(argv, {"", false, {"QVROOT=" + root_.path()}});
            ASSERT_EQ(r.exit_code, 0) << line << r.err;
        }
        std::vector<std::string> csvs;
        for (const auto& e : fs::directory_iterator(kFixture))
            if (e.path().extension() == ".csv")
                csvs.push_back(e.path().filename().string());
        std::sort(csvs.begin(), csvs.end());
        std::vector<SpcmOldTable> tables;
        for (const std::string& c : csvs) {
            const size_t dash = c.find('-');
            tables.push_back({c.substr(0, dash) + ".ac", c.substr(dash + 1, c.size() - dash - 5),
                              test_read_file(kFixture + "/" + c)});
        }
        ASSERT_EQ(
            spcm_fill_tables(test_build_path("tools/tablefill"), root_.path(), app_.path(), tables),
            "");
    }

    // Runs statmove with the answers yes (proceed) and no (keep old tables).
    void run(std::vector<std::string> env = {}, const std::string& answers = "y\nn\n") {
        TestRunOptions opt;
        opt.stdin_file = trace_.file("answers.txt");
        test_write_file(opt.stdin_file, answers);
        opt.env = {"QVROOT=" + root_.path(), "QVPATH", "QV6COMPAT",
                   "QV_TABULON_TRACE=" + trace_.path(), "QV_TABULON_FAIL"};
        opt.env.insert(opt.env.end(), env.begin(), env.end());
        run_ = test_run_program(
            {test_build_path("statmove"), "-A" + app_.path(), "-P" + root_.path()}, opt);
    }

    std::string dump(const std::string& ac, const std::string& table) {
        return dump_table(root_.path(), app_.path(), ac, table);
    }

    // Compares the table with its expected file (QV_UPDATE_GOLDEN=1 writes it).
    void expect_golden(const std::string& ac, const std::string& table) {
        const std::string got = dump(ac, table);
        const std::string file = kFixture + "/expected/" + table + ".txt";
        if (getenv("QV_UPDATE_GOLDEN"))
            test_write_file(file, got);
        EXPECT_EQ(got, test_read_file(file)) << table;
    }

    const std::string& out() const { return run_.out; }
};

using SpcmMigrate = StatmoveRun;

using SpcmCharts = StatmoveRun;

TEST_F(SpcmCharts, OldChartsAndSprChartsBecomeChartTables) {
    run();
    ASSERT_EQ(run_.exit_code, 0) << out() << run_.err;
    for (const char* t :
         {"spccdefs", "spcccntl", "spcccurs", "spccdata", "spccaux", "spccstyl", "spccbar"})
        expect_golden("spcgraph.ac", t);
    // The display without charts is passed over; the two bar rows give one
    // bar row and one message.
    EXPECT_EQ(count_of(out(), formatted("CV_2MANYBAR", {"HISTOGRAM"})), 1u) << out();
    EXPECT_TRUE(has(out(), formatted("CV_MIGCHART", {"CH3", "LINE3"})));
    // The value legend's new limit tag carries the old limit as its default.
    TestRunResult tags = test_run_program({test_build_path("tools/tagdbtool"), app_.path(), "list"},
                                          {"", false, {"QVROOT=" + root_.path()}});
    EXPECT_TRUE(has(tags.out, "CH1_Y_MIN_VAL|")) << tags.out;
    EXPECT_TRUE(has(tags.out, "CH1_Y_MAX_VAL|")) << tags.out;
}

// The display drawing user/drw/line1.g: the ROOT; chart objects CH1 and
// SPR6 and, inside a COMPOSITE, SPR10, each with a CHART animation; legend
// objects XL1, YL1, XL6, YL6, XL10 with legend animations.
std::string make_line1(const std::string& app) {
    DrawingRecord* d = drw_new(nullptr);
    ObjRecord* root = anim_fixture_make(d, GT_ROOT, "#1");
    ObjRecord* comp = anim_fixture_make(d, GT_COMPOSITE, "#10");
    gobj_append(&d->objects, root);
    gobj_append(&d->objects, comp);
    d->object_count = 2;
    auto object = [&](const char* id, int type, std::vector<std::pair<int, const char*>> attrs,
                      bool inside) {
        ObjRecord* box = anim_fixture_make(d, GT_BOX, id);
        ObjRecord* anim = anim_fixture_make(d, type, ("#a" + std::string(id)).c_str());
        anim_test_attach(box, anim);
        for (auto& [attr, text] : attrs)
            anim_test_set(anim, attr, text);
        if (inside) {
            anim_fixture_add_member(comp, box);
        } else {
            gobj_append(&d->objects, box);
            d->object_count++;
        }
    };
    object("CH1", GT_CHART, {{1607, "0"}}, false);
    object("SPR6", GT_CHART, {{1607, "1"}}, false);
    object("SPR10", GT_CHART, {{1607, "2"}}, true);
    object("XL1", GT_ANTLEG, {{1638, "SPRGMBX"}, {1684, "hh:mi"}}, false);
    object("YL1", GT_ANTLEG, {{1684, "%g"}}, false);
    object("XL6", GT_ANTLEG, {{1638, "SPCGMBX_U"}}, false);
    object("YL6", GT_ANTLEG, {}, false);
    object("XL10", GT_ANTLEG, {{1638, "MBX1"}, {1684, "hh:mi"}}, true);
    const std::string cause = anim_fixture_save(d, app, "user", "line1.g");
    drw_free(d);
    return cause;
}

// The drawing of the application's domain, loaded (free with drw_free).
DrawingRecord* load_drawing(const std::string& app, const char* domain, const char* file) {
    DrawingRecord* d = drw_new(nullptr);
    const std::string path = app + "/" + domain + "/drw/" + file;
    if (tgrep_load_drawing(d, domain, path.c_str()) != 0) {
        drw_free(d);
        return nullptr;
    }
    anim_fixture_answer_attrs(d->objects);
    return d;
}

// An attribute of the first animation of the type attached to object id.
std::string anim_attr(DrawingRecord* d, const char* id, int type, int attr) {
    ObjRecord* o = gobj_find_by_id(d->objects, id, 1);
    ObjRecord* a = o ? tgrep_find_anim(o, type, nullptr) : nullptr;
    return a ? trimmed(anim_test_get(a, attr).c_str()) : "(none)";
}

class SpcmDrawings : public StatmoveRun {
protected:
    void SetUp() override {
        StatmoveRun::SetUp();
        ASSERT_EQ(make_line1(app_.path()), "");
    }
};

TEST_F(SpcmDrawings, ChartAndLegendAnimationsFollowTheMigratedCharts) {
    run();
    ASSERT_EQ(run_.exit_code, 0) << out() << run_.err;
    DrawingRecord* d = load_drawing(app_.path(), "user", "line1.g");
    ASSERT_NE(d, nullptr);
    enum {
        SCROLL = 1600,
        PAN = 1604,
        MODE = 1605,
        VALCURS = 1606,
        DIRECT = 1607,
        ENDTIME = 1615,
        STTIME = 1616,
        MIN = 1510,
        MAX = 1512,
        MINTAG = 1637,
        MAXTAG = 1638,
        DIVS = 1680,
        FORMAT = 1684,
        CNTFLG = 1686,
        NUMSTYLE = 1690
    };
    struct Case {
        const char* object;
        int type, attr;
        std::string want;
    } cases[] = {
        // The mailbox tag read last for USER; the old chart's cursor tags.
        {"CH1", GT_CHART, SCROLL, "MBX3"},
        {"CH1", GT_CHART, VALCURS, "S3"},
        {"CH1", GT_CHART, PAN, "S3"},
        {"CH1", GT_CHART, MODE, "TRIG"},
        {"CH1", GT_CHART, DIRECT, "0"},
        {"CH1", GT_CHART, STTIME, "CH1_STTIME"},
        // CALCTYPE 10: direction 2 becomes 3, which runs from a new start tag.
        {"SPR10", GT_CHART, DIRECT, "3"},
        {"SPR10", GT_CHART, STTIME, "SPR10_STTIME"},
        {"SPR10", GT_CHART, ENDTIME, ""},
        {"SPR10", GT_CHART, SCROLL, "MBX3"},
        // CALCTYPE 6: direction 1 becomes 0.
        {"SPR6", GT_CHART, DIRECT, "0"},
        {"SPR6", GT_CHART, STTIME, "SPR6_STTIME"},
        // A time legend whose end tag was a mailbox gets the date-time format.
        {"XL1", GT_ANTLEG, FORMAT, "mo/dy/yr hr:mi:sc"},
        {"XL1", GT_ANTLEG, MINTAG, "CH1_STTIME"},
        {"XL1", GT_ANTLEG, MAXTAG, ""},
        {"XL1", GT_ANTLEG, MIN, "0"},
        {"XL1", GT_ANTLEG, NUMSTYLE, "1"},
        {"XL1", GT_ANTLEG, CNTFLG, "0"},
        {"XL1", GT_ANTLEG, DIVS, "1"},
        {"XL6", GT_ANTLEG, FORMAT, "mo/dy/yr hr:mi:sc"},
        {"XL10", GT_ANTLEG, FORMAT, "hh:mi"},
        {"XL10", GT_ANTLEG, MINTAG, "SPR10_STTIME"},
        // Value legends: 10 to 110 divides by 20, empty limits by 5.
        {"YL1", GT_ANTLEG, MIN, "10"},
        {"YL1", GT_ANTLEG, MAX, "110"},
        {"YL1", GT_ANTLEG, MINTAG, "CH1_Y_MIN_VAL"},
        {"YL1", GT_ANTLEG, MAXTAG, "CH1_Y_MAX_VAL"},
        {"YL1", GT_ANTLEG, DIVS, "20"},
        {"YL1", GT_ANTLEG, NUMSTYLE, "0"},
        {"YL1", GT_ANTLEG, CNTFLG, "1"},
        {"YL1", GT_ANTLEG, FORMAT, "%g"},
        {"YL6", GT_ANTLEG, DIVS, "5"},
        {"YL6", GT_ANTLEG, MINTAG, "SPR6_Y_MIN_VAL"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(anim_attr(d, c.object, c.type, c.attr), c.want) << c.object << " " << c.attr;
    EXPECT_TRUE(d->objects->flags & 0x800) << "ROOT";
    ObjRecord* ch1 = gobj_find_by_id(d->objects, "CH1", 1);
    ASSERT_NE(ch1, nullptr);
    EXPECT_EQ(ch1->flags & 0x900, 0x900u);
    drw_free(d);
    // The chart rows of the saved drawing name its three charts.
    const std::string rows = dump("graph.ac", "chart");
    for (const char* chart : {"|#aCH1|", "|#aSPR6|", "|#aSPR10|"})
        EXPECT_TRUE(has(rows, chart)) << rows;
    // A chart whose display has no drawing is migrated in the tables only.
    EXPECT_TRUE(has(out(), formatted("CV_NO_DISP", {app_.path() + "/user/drw/line3.g"}))) << out();
    EXPECT_TRUE(has(dump("spcgraph.ac", "spccdefs"), "USER|LINE3|CH3|"));
    // SHARED has no mailbox row.
    EXPECT_TRUE(
        has(out(), formatted("CV_NO_CHRTMBX", {"C7", app_.path() + "/shared/drw/line4.g"})));
}

TEST_F(SpcmDrawings, ADisplayNameThatIsNoPlainFileNameFailsTheChart) {
    ASSERT_EQ(spcm_fill_tables(test_build_path("tools/tablefill"), root_.path(), app_.path(),
                               {{"spcc.ac", "spcchdr", "DOMAIN,DISPLAY\nUSER,..\n"},
                                {"spcc.ac", "spccovr",
                                 "DOMAIN,DISP_NAME,CHART_NAME,CHRTTYPE\nUSER,..,CHX,XBAR_R\n"}}),
              "");
    const std::string before = test_read_file(app_.path() + "/user/drw/line1.g");
    run();
    EXPECT_EQ(run_.exit_code, 1);
    EXPECT_TRUE(has(out(), formatted("E_DISPOPEN", {app_.path() + "/user/drw/...g"}))) << out();
    EXPECT_TRUE(has(out(), formatted("CV_DELRO")));
    EXPECT_FALSE(fs::exists(app_.path() + "/user/drw/...g"));
    EXPECT_FALSE(fs::exists(app_.path() + "/user/..g"));
}

using SpcmUserTables = StatmoveRun;

TEST_F(SpcmUserTables, RulesCausesFactorsAndTheSystemTable) {
    run();
    ASSERT_EQ(run_.exit_code, 0) << out() << run_.err;
    expect_golden("spcudaux.ac", "spcudaux");
    expect_golden("spcudrr.ac", "spcudrr");
    expect_golden("spcudcc.ac", "spcudcc");
    expect_golden("spcfact.ac", "spcfact");
    expect_golden("spcfact.ac", "spcfactv");
    expect_golden("sys.ac", "sys");
    EXPECT_TRUE(has(out(), formatted("CV_CMDLINE_LONG", {"SHARED"}))) << out();
}

// The files of the application: name and contents.
std::vector<std::pair<std::string, std::string>> files_of(const std::string& dir,
                                                          const std::vector<std::string>& names) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const std::string& n : names)
        out.emplace_back(n, test_read_file(dir + "/" + n));
    return out;
}

// Statmove's steps run in this process on a copy of the fixture
// application (for the fault-injection cases).
class StatmoveSteps : public StatmoveRun {
protected:
    TestTempDir work_{"spcm work"};

    void TearDown() override { close_steps(); }

    // Copies the fixture application afresh and opens what the steps need.
    bool open_steps() {
        if (!open_steps_only())
            return false;
        // The new tables are made before any failure is armed: a table
        // that cannot be registered in the SQL catalogue is the table
        // layer's own concern.
        StatmoveState* s = spcm_state();
        for (int i = 0; i < SPCM_REORG_COUNT; ++i) {
            if (spcm_open_task_tables(&s->reorg_acs[i]) != 0)
                return false;
            spcm_close_task_tables(&s->reorg_acs[i]);
        }
        return true;
    }

    bool open_steps_only() {
        close_steps();
        std::error_code ec;
        fs::remove_all(work_.file("app"), ec);
        fs::copy(app_.path(), work_.file("app"), fs::copy_options::recursive, ec);
        if (ec)
            return false;
        setenv("QVROOT", root_.path().c_str(), 1);
        setenv("QVAPP", work_.file("app").c_str(), 1);
        unsetenv("QV6COMPAT");
        msg_set_root(root_.path().c_str());
        msg_load_catalog("statmove");
        spcm_reset_state();
        StatmoveState* s = spcm_state();
        std::snprintf(s->app, sizeof s->app, "%s", work_.file("app").c_str());
        std::snprintf(s->root, sizeof s->root, "%s", root_.path().c_str());
        s->app_path = path_from_directory(nullptr, s->app);
        s->root_path = path_from_directory(nullptr, s->root);
        os_set_root_dir(s->root);
        os_set_app_dir(s->app);
        ac_set_compat(1);
        opened_ = true;
        return spcm_load_old_acs() == 0 && spcm_load_cm_acs() == 0 &&
               spcm_migrate_spr(&s->spr_list) == 0;
    }

    void close_steps() {
        if (!opened_)
            return;
        opened_ = false;
        StatmoveState* s = spcm_state();
        spcm_forget_made_tables();
        spcm_free_acs();
        spcm_free_rows(s->spr_list);
        spcm_free_locations(s->locations);
        spcm_free_mailboxes(s->mailboxes);
        def_free_all();
        anim_close_databases();
        anim_free_field_buffers(&s->cm_ac);
        anim_task = nullptr;
        ac_free_task(&s->cm_ac);
        tagdb_free_descs();
        path_free(s->app_path);
        path_free(s->root_path);
        spcm_close_log();
        spcm_reset_state();
    }

    std::string work_dump(const std::string& ac, const std::string& table) {
        return dump_table(root_.path(), work_.file("app"), ac, table);
    }

    // Runs step with the n-th file operation failing (0: none).  The step's
    // result; *fired tells whether the failure happened.
    int faulted(long n, const std::function<int()>& step, bool* fired) {
        TestFaultOff off;
        osl_fault_arm(OSL_FAULT_ALL, n);
        const int rc = step();
        *fired = osl_fault_fired() != 0;
        osl_fault_arm(0, 0);
        return rc;
    }

    // Runs step with the n-th file operation failing at points spread over
    // all its operations: each failure fails the step and leaves the files
    // in old as they were; after(n) checks more.
    void expect_faults_fail(const std::function<int()>& step, const std::vector<std::string>& old,
                            const std::function<void(long n, long total)>& after = nullptr) {
        ASSERT_TRUE(open_steps());
        const long total = test_count_ops(OSL_FAULT_ALL, [&] { step(); });
        ASSERT_GT(total, 10);
        for (long n : {1L, 2L, total / 8, total / 4, total / 2, total * 7 / 8}) {
            SCOPED_TRACE(n);
            ASSERT_TRUE(open_steps());
            const auto before = files_of(work_.file("app"), old);
            bool fired = false;
            EXPECT_EQ(faulted(n, step, &fired), -1);
            EXPECT_TRUE(fired);
            close_steps();
            EXPECT_EQ(files_of(work_.file("app"), old), before) << "an old table changed";
            if (after)
                after(n, total);
        }
    }

    bool opened_ = false;
};

using SpcmMigrateFaults = StatmoveSteps;

// A failed write inside one archive fails the step, leaves the old tables
// as they were, and the walk goes on with the next domain's archives.
TEST_F(SpcmMigrateFaults, AFailedWriteFailsTheArchiveStepAndTheOtherDomainsGoOn) {
    const std::vector<std::string> old = {"spcarc.cdb",  "spcarco.cdb", "spccal.cdb",
                                          "spccalo.cdb", "spr.cdb",     "sprovr.cdb"};
    auto step = [] {
        StatmoveState* s = spcm_state();
        return spcm_migrate_archives(s->spr_list, &s->locations);
    };
    expect_faults_fail(step, old, [this](long n, long total) {
        if (n == total / 4) { // inside SHARED's archives: USER's is still migrated
            EXPECT_TRUE(has(work_dump("spcapp.ac", "spcadefs"), "USER|ARC3|")) << n;
        }
    });
}

TEST_F(SpcmMigrateFaults, AFailedWriteFailsEachUserTableStep) {
    const std::vector<std::string> old = {"spcrules.cdb", "spccaus.cdb", "spccauso.cdb"};
    for (auto step : {spcm_migrate_aux_columns, spcm_migrate_rules, spcm_migrate_cause_codes,
                      spcm_migrate_factors})
        expect_faults_fail(step, old);
    // The system table is changed in place: a failure fails the step.
    expect_faults_fail(spcm_update_system_table, {});
}

TEST_F(SpcmMigrateFaults, AFailedWriteFailsEitherChartPass) {
    const std::vector<std::string> old = {"spcchdr.cdb", "spccovr.cdb", "spcsmpl.cdb", "spcset.cdb",
                                          "spcbar.cdb"};
    expect_faults_fail([] { return spcm_migrate_charts(&spcm_state()->locations); }, old,
                       [this](long n, long total) {
                           if (n == total / 4) { // inside SHARED's charts: USER's still come
                               EXPECT_TRUE(
                                   has(work_dump("spcgraph.ac", "spccdefs"), "USER|LINE1|CH1|"));
                           }
                       });
    expect_faults_fail(
        [] {
            StatmoveState* s = spcm_state();
            return spcm_migrate_spr_charts(s->spr_list, &s->locations);
        },
        {"spr.cdb", "sprovr.cdb"});
}

TEST_F(SpcmMigrate, ArchivesBecomePlansAndApplications) {
    run();
    ASSERT_EQ(run_.exit_code, 0) << out() << run_.err;
    for (const char* t : {"spcpdefs", "spcpcoll", "spcpcalc", "spcpmon"})
        expect_golden("spcplan.ac", t);
    for (const char* t : {"spcadefs", "spcacoll", "spcaaux", "spcacalc", "spcamon"})
        expect_golden("spcapp.ac", t);
    EXPECT_EQ(count_of(out(), formatted("CV_DUP_CP") + "\n"), 3u) << out();
    EXPECT_EQ(count_of(out(), formatted("CV_NO_GRAND", {"GRAND_AVG"})), 4u)
        << "plan and application";
    EXPECT_TRUE(has(out(), formatted("CV_NO_COLLCHAR")));
    EXPECT_TRUE(has(out(), formatted("CV_NO_CALCCHAR")));
}

} // namespace

namespace {

// A drawing that cannot be saved is reported with its path and cause and
// keeps its file; the save of the run's drawings fails (-1), as does any
// other failed write of the member.
TEST_F(SpcmMigrateFaults, ADrawingThatCannotBeSavedKeepsItsFile) {
    ASSERT_EQ(make_line1(app_.path()), "");
    const std::string drawing = work_.file("app") + "/user/drw/line1.g";
    auto step = [] {
        StatmoveState* s = spcm_state();
        s->mailboxes = spcm_load_mailboxes();
        SpcmChart c{};
        const int n = spcm_count_columns(spcm_chart_columns);
        c.row = static_cast<SpcmRow*>(spcm_alloc(sizeof(SpcmRow)));
        c.row->count = n;
        c.row->slots = static_cast<char*>(spcm_alloc(size_t(n) * SPCM_SLOT_SIZE + 1));
        spcm_put_col(c.row, spcm_chart_columns, "DOMAIN", "USER");
        spcm_put_col(c.row, spcm_chart_columns, "DISP_NAME", "LINE1");
        spcm_put_col(c.row, spcm_chart_columns, "CHART_NAME", "CH1");
        spcm_put_col(c.row, spcm_chart_columns, "FREEZE", "TRIG");
        int rc = spcm_migrate_chart_objects(&c, nullptr);
        spcm_free_rows(c.row);
        if (rc == 0)
            rc = spcm_save_drawings();
        spcm_drop_drawings();
        return rc;
    };
    ASSERT_TRUE(open_steps());
    const long total = test_count_ops(OSL_FAULT_ALL, [&] { step(); });
    ASSERT_GT(total, 3);
    int unsaved = 0;
    for (long n = 1; n <= total; n += 1 + total / 40) {
        SCOPED_TRACE(n);
        ASSERT_TRUE(open_steps());
        const std::string before = test_read_file(drawing);
        testing::internal::CaptureStdout();
        bool fired = false;
        const int rc = faulted(n, step, &fired);
        const std::string said = testing::internal::GetCapturedStdout();
        const bool marked = has(said, formatted("CV_SV_DISP", {drawing, "Input/output error"}));
        close_steps();
        if (!fired)
            continue;
        EXPECT_EQ(rc, -1) << "a failure went unreported";
        EXPECT_EQ(test_read_file(drawing), before) << "the drawing changed";
        if (marked) {
            ++unsaved;
            EXPECT_TRUE(has(said, formatted("CV_SV_DISP", {drawing, "Input/output error"})))
                << said;
        }
    }
    EXPECT_GT(unsaved, 0) << "no failure point was inside the save";
}

} // namespace

namespace {

// The whole run in this process with the answers yes and no; its exit code.
int main_in_process(const std::string& root, const std::string& app, const std::string& answers) {
    test_write_file(app + "/../answers.txt", answers);
    if (!std::freopen((app + "/../answers.txt").c_str(), "r", stdin))
        return -1;
    setenv("QVROOT", root.c_str(), 1);
    unsetenv("QV6COMPAT");
    unsetenv("QVPATH");
    msg_set_root(root.c_str()); // not an earlier test's root
    spcm_reset_state();
    std::string a = "-A" + app, r = "-P" + root;
    char* argv[] = {const_cast<char*>("statmove"), a.data(), r.data(), nullptr};
    const int code = spcm_main(3, argv);
    tagdb_free_descs();
    ac_set_compat(0);
    return code;
}

// A display drawing that cannot be saved fails the run, which then leaves
// the application as it was: the new tables removed, the old ones, the tag
// table and the drawing unchanged.
TEST_F(SpcmMigrateFaults, ARunWhoseDrawingCannotBeSavedChangesNothing) {
    ASSERT_EQ(make_line1(app_.path()), "");
    const std::string app = work_.file("app");
    const std::string drawing = app + "/user/drw/line1.g";
    auto fresh = [&] {
        std::error_code ec;
        fs::remove_all(app, ec);
        fs::copy(app_.path(), app, fs::copy_options::recursive, ec);
    };
    fresh();
    const std::string tags = test_read_file(app + "/qvobject.cdb");
    const std::string before = test_read_file(drawing);
    const std::string sys = dump_table(root_.path(), app, "sys.ac", "sys");
    ASSERT_TRUE(has(sys, "SPCLOG")) << sys;
    const long renames = test_count_ops(OSL_FAULT_RENAME, [&] {
        testing::internal::CaptureStdout();
        main_in_process(root_.path(), app, "y\nn\n");
        testing::internal::GetCapturedStdout();
    });
    ASSERT_GT(renames, 0);
    bool seen = false;
    for (long n = 1; n <= renames && !seen; ++n) {
        fresh();
        TestFaultOff off;
        testing::internal::CaptureStdout();
        osl_fault_arm(OSL_FAULT_RENAME, n);
        const int code = main_in_process(root_.path(), app, "y\ny\n");
        osl_fault_arm(0, 0);
        const std::string said = testing::internal::GetCapturedStdout();
        if (!has(said, formatted("CV_SV_DISP", {drawing, "Input/output error"})))
            continue;
        seen = true;
        EXPECT_EQ(code, 1);
        EXPECT_FALSE(has(said, formatted("CV_DELVNT"))) << said;
        EXPECT_TRUE(has(said, formatted("CV_DELRO"))) << said;
        EXPECT_FALSE(has(said, formatted("CV_DONE")));
        EXPECT_TRUE(fs::exists(app + "/spcarc.cdb")) << "the old tables are kept";
        EXPECT_FALSE(fs::exists(app + "/spcadefs.cdb")) << "the new tables are removed";
        EXPECT_EQ(test_read_file(drawing), before);
        EXPECT_EQ(test_read_file(app + "/qvobject.cdb"), tags) << "no tag of the migration stays";
        // The system table the application had is changed in place, and back.
        EXPECT_EQ(dump_table(root_.path(), app, "sys.ac", "sys"), sys);
    }
    EXPECT_TRUE(seen) << "no rename was the drawing's save";
}

} // namespace

namespace {

// A write that fails inside an archive of SHARED: USER's archive is still
// migrated, then the run fails, removes every new table again and leaves
// the old ones as they were.
TEST_F(SpcmMigrateFaults, AFailedArchiveInOneDomainFailsTheRunAndRemovesTheNewTables) {
    const std::string app = work_.file("app");
    auto fresh = [&] {
        std::error_code ec;
        fs::remove_all(app, ec);
        fs::copy(app_.path(), app, fs::copy_options::recursive, ec);
    };
    const std::vector<std::string> old = {"spcarc.cdb", "spcarco.cdb", "spccal.cdb", "spccalo.cdb"};
    fresh();
    const long total = test_count_ops(OSL_FAULT_WRITE, [&] {
        testing::internal::CaptureStdout();
        main_in_process(root_.path(), app, "y\ny\n");
        testing::internal::GetCapturedStdout();
    });
    bool seen = false;
    for (long n = 1; n <= total && !seen; n += 1 + total / 150) {
        fresh();
        const auto before = files_of(app, old);
        TestFaultOff off;
        testing::internal::CaptureStdout();
        osl_fault_arm(OSL_FAULT_WRITE, n);
        const int code = main_in_process(root_.path(), app, "y\ny\n");
        osl_fault_arm(0, 0);
        const std::string said = testing::internal::GetCapturedStdout();
        const size_t arc1 = said.find(formatted("CV_MIGARC", {"ARC1"}));
        const size_t arc2 = said.find(formatted("CV_LOADARC", {"ARC2"}));
        const size_t failed = said.find(formatted("DBERR"), arc1 == std::string::npos ? 0 : arc1);
        if (arc1 == std::string::npos || failed == std::string::npos ||
            (arc2 != std::string::npos && failed > arc2))
            continue; // the failure is not inside ARC1's migration
        seen = true;
        EXPECT_EQ(code, 1);
        EXPECT_EQ(arc2, std::string::npos) << "a failure ends its domain's walk";
        EXPECT_TRUE(has(said, formatted("CV_MIGARC", {"ARC3"}))) << "USER is still migrated";
        EXPECT_TRUE(has(said, formatted("CV_DELRO")));
        EXPECT_FALSE(has(said, formatted("CV_DELVNT")));
        EXPECT_FALSE(has(said, formatted("CV_LOADCHART", {"C7", "LINE4"}))) << "no chart pass";
        for (const char* t : {"spcpdefs", "spcadefs", "spcacalc", "spccdefs"})
            EXPECT_FALSE(fs::exists(app + "/" + t + ".cdb")) << t;
        EXPECT_EQ(files_of(app, old), before);
    }
    EXPECT_TRUE(seen) << "no failure point inside ARC1";
}

} // namespace
