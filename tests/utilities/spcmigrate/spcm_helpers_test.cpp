// Statmove's table and tag helpers, the location map and the console
// output, on the re-org tables of a fixture application.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "anim/anim_db.h"
#include "base/msg.h"
#include "base/path.h"
#include "cfgdb/ac_parse.h"
#include "cfgdb/cdb.h"
#include "cfgdb/cdb_key.h"
#include "cfgdb/tagdb.h"
#include "tests/support/fault.h"
#include "tests/support/run_program.h"
#include "tests/support/spcm_app.h"
#include "tests/support/tempdir.h"
#include "tests/support/testhost.h"
#include "utilities/common/envset.h"
#include "utilities/spcmigrate/spcm.h"

namespace {

// What a piece of code writes to standard output.
template <typename F> std::string console_of(F&& f) {
    // Text buffered before the call is flushed first, or it would be written into the temporary
    // file and counted as output of f.
    std::fflush(stdout);
    FILE* tmp = std::tmpfile();
    // The swap is done on the descriptor, so anything written to descriptor 1 is caught as well.
    // The duplicate in saved is the only way back to the real output.
    const int saved = dup(STDOUT_FILENO);
    dup2(fileno(tmp), STDOUT_FILENO);
    f();
    // What f left in the stdio buffer must reach the temporary file before the descriptor is put
    // back, or it would appear on the real console and be lost from the result.
    std::fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
    std::string out;
    // The duplicated descriptor shares its file position with tmp, which now stands after the last
    // byte written.
    std::rewind(tmp);
    // An int, so that a byte of 0xFF is not taken for EOF.
    int c;
    while ((c = std::fgetc(tmp)) != EOF)
        out += static_cast<char>(c);
    std::fclose(tmp);
    return out;
}

// Gives each test its own root and application directory and three parsed task descriptions with
// their tables open. The helpers under test also read process-wide state (environment, catalogue,
// StatmoveState, tag tables), so SetUp fills all of it and TearDown releases it in an order that
// keeps every pointer valid until its last use.
class SpcmHelpers : public ::testing::Test {
protected:
    TestTempDir root_{"spcmroot"};
    TestTempDir app_{"spcmapp"};
    TaskDesc apps_{};  // spcapp.ac
    TaskDesc graph_{}; // spcgraph.ac
    TaskDesc plan_{};  // spcplan.ac
    // Points into apps_, so it is valid only between SetUp's lookup and TearDown and is not
    // released on its own.
    TableDesc* adefs_ = nullptr;

    // The order matters: the directories are installed and the extra domain is added by a separate
    // program before this process opens the tag tables, and the state is reset before its paths
    // are filled in.
    void SetUp() override {
        testhost_reset();
        ASSERT_EQ(spcm_install_root(root_.path(), ""), "");
        ASSERT_EQ(spcm_install_app(app_.path()), "");
        // A domain beside SHARED, under none.
        TestRunResult r =
            test_run_program({test_build_path("tools/tagdbtool"), app_.path(), "domain", "OTHER"},
                             {"", false, {"QVROOT=" + root_.path()}});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        setenv("QVROOT", root_.path().c_str(), 1);
        setenv("QVAPP", app_.path().c_str(), 1);
        unsetenv("QVPATH");
        unsetenv("QV6COMPAT");
        msg_set_root(root_.path().c_str());
        msg_load_catalog("statmove");
        // Must come before the assignments below, which a later reset would undo.
        spcm_reset_state();
        StatmoveState* s = spcm_state();
        std::snprintf(s->app, sizeof s->app, "%s", app_.path().c_str());
        std::snprintf(s->root, sizeof s->root, "%s", root_.path().c_str());
        s->app_path = path_from_directory(nullptr, s->app);
        ASSERT_EQ(tagdb_load_descs(root_.path().c_str()), 0);
        // A result of -3 is accepted like 0; any other value ends the set-up here.
        const int opened = tagdb_open(app_.path().c_str());
        ASSERT_TRUE(opened == 0 || opened == -3) << opened;
        std::snprintf(anim_xref_domain, sizeof anim_xref_domain, "SHARED");
        // Each description is parsed before its tables are opened, and a failure names the file or
        // task it came from.
        for (auto [name, task] : {std::pair{"spcapp", &apps_}, std::pair{"spcgraph", &graph_},
                                  std::pair{"spcplan", &plan_}}) {
            const std::string path = root_.path() + "/ac/" + name + ".ac";
            ASSERT_EQ(ac_parse_file(path.c_str(), task), 0) << path;
            ASSERT_EQ(spcm_open_task_tables(task), 0) << name;
        }
        adefs_ = ac_find_table(&apps_, "spcadefs");
        ASSERT_NE(adefs_, nullptr);
    }

    // Tables are closed while their descriptions still exist. The path and the location list are
    // freed through the state, so the reset that forgets those pointers comes last.
    void TearDown() override {
        for (TaskDesc* t : {&apps_, &graph_, &plan_}) {
            spcm_close_task_tables(t);
            ac_free_task(t);
        }
        tagdb_close();
        spcm_close_log();
        path_free(spcm_state()->app_path);
        spcm_free_locations(spcm_state()->locations);
        spcm_reset_state();
    }

    // Uses EXPECT because gtest's ASSERT macros cannot be used in a function that returns a value.
    // A missing table is reported, and the caller then gets null.
    TableDesc* table(TaskDesc* task, const char* name) {
        TableDesc* t = ac_find_table(task, name);
        EXPECT_NE(t, nullptr) << name;
        return t;
    }

    // The sequence numbers stored under the table's current key.
    std::vector<int> sequences(TableDesc* t) {
        std::vector<int> out;
        // Starting from sequence 0 puts the seek before the first row, as stored numbers begin at
        // 10000. The caller must have set the key fields, and the fetches overwrite the row, so
        // callers set the key again before using it.
        t->seq->current = 0;
        int r = cdb_seek(t, 1);
        while (r == 0) {
            cdb_fetch(t);
            int32_t seq = 0;
            cdb_get_seq(t, &seq);
            out.push_back(seq);
            r = cdb_next(t);
        }
        return out;
    }

    std::string tag_domain(const char* tag) {
        // The buffer is zeroed and one byte is held back from the call, so the text ends in a null
        // even when the value fills it.
        char buf[64] = {};
        tagdb_get_tag_attr(tagdb_table(TAGDB_OBJECT), SPCM_TAGDOMAIN, tag, buf, sizeof buf - 1);
        std::string d = buf;
        // Stored values may be padded with blanks, which would spoil the comparison with a plain
        // domain name.
        while (!d.empty() && d.back() == ' ')
            d.pop_back();
        return d;
    }
};

TEST_F(SpcmHelpers, RowsUnderAKeyGetSequencesAndEmptyRowsAreNotWritten) {
    // Run before each append, seek or load, since those steps may leave other values in the row.
    // The lower-case names here and the upper-case ones below reach the same columns, so the
    // lookup must ignore case.
    auto key = [&] {
        spcm_clear_row(adefs_);
        spcm_set_field(adefs_, "domain", "SHARED");
        spcm_set_field(adefs_, "spcappname", "APP1");
    };
    key();
    EXPECT_EQ(spcm_append_row(adefs_), 0) << "domain and key alone write nothing";
    key();
    EXPECT_TRUE(sequences(adefs_).empty());
    // Both rows share one key, so the sequence alone tells them apart: h1 gets 10000 and h2 gets
    // 20000.
    for (const char* alias : {"h1", "h2"}) {
        key();
        spcm_set_field(adefs_, "HIST_ALIAS", alias);
        ASSERT_EQ(spcm_append_row(adefs_), 0);
    }
    key();
    EXPECT_EQ(sequences(adefs_), (std::vector<int>{10000, 20000}));
    key();
    SpcmRow* rows = nullptr;
    // Slots follow the order of this list, not that of the table. A column the table lacks does
    // not fail the load; its slot is just empty.
    const char* const cols[] = {"HIST_ALIAS", "SPCAPPNAME", "DOMAIN", "NOSUCH"};
    ASSERT_EQ(spcm_load_rows(adefs_, cols, 4, &rows), 0);
    ASSERT_NE(rows, nullptr);
    ASSERT_NE(rows->next, nullptr);
    EXPECT_STREQ(spcm_slot(rows, 0), "h1");
    EXPECT_STREQ(spcm_slot(rows->next, 0), "h2");
    EXPECT_STREQ(spcm_slot(rows, 1), "APP1");
    EXPECT_STREQ(spcm_slot(rows, 2), "SHARED");
    EXPECT_STREQ(spcm_slot(rows, 3), "");
    EXPECT_EQ(rows->next->next, nullptr);
    spcm_free_rows(rows);
    // Another key starts again at 10000.
    key();
    spcm_set_field(adefs_, "spcappname", "APP2");
    spcm_set_field(adefs_, "HIST_ALIAS", "h3");
    ASSERT_EQ(spcm_append_row(adefs_), 0);
    EXPECT_EQ(sequences(adefs_), (std::vector<int>{10000}));
}

// A number is turned into the name of its entry when set and back into the number when read: 3 is
// stored as SIGMA and read as 3. In CHART_TYPE the stored key name carries a leading quote, which
// keeps it apart from a tag name such as LEVEL1. A number without an entry empties the field and
// still returns 0.
TEST_F(SpcmHelpers, KeyAndTagOrKeyFieldsTakeNumbersAndNames) {
    TableDesc* pcalc = table(&plan_, "spcpcalc");
    TableDesc* cdefs = table(&graph_, "spccdefs");
    struct Case {
        TableDesc* t;
        const char* column;
        const char* set;
        const char* stored; // the field's text afterwards
        const char* got;    // spcm_get_field
    } cases[] = {
        {pcalc, "CALC_NAME", "3", "SIGMA", "3"},
        {pcalc, "CALC_NAME", "17", "", ""},        // no entry 17
        {pcalc, "CALC_NAME", "EWMA", "EWMA", "9"}, // a name stays a name
        {cdefs, "CHART_TYPE", "5", "'MOVAVG", "5"},
        {cdefs, "CHART_TYPE", "'5", "'MOVAVG", "5"},
        {cdefs, "CHART_TYPE", "15", "", ""}, // no entry 15
        {cdefs, "CHART_TYPE", "LEVEL1", "LEVEL1", "LEVEL1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.column) + " " + c.set);
        // Clearing first makes sure that an empty result comes from this case and not from the one
        // before.
        spcm_clear_row(c.t);
        ASSERT_EQ(spcm_set_field(c.t, c.column, c.set), 0);
        EXPECT_STREQ(cdb_find_field(c.t, c.column)->value, c.stored);
        EXPECT_STREQ(spcm_get_field(c.t, c.column), c.got);
    }
    std::string out = console_of([&] { EXPECT_EQ(spcm_set_field(pcalc, "NOSUCH", "1"), -1); });
    EXPECT_EQ(out, std::string(spcm_format("CV_NO_FLDINCT", "NOSUCH")) + "\n");
}

TEST_F(SpcmHelpers, ANewTagForAnEmptyFieldGetsAFreeName) {
    // Takes the plain name, made of base and column, so that the calls below have to look for a
    // free one.
    ASSERT_EQ(tagdb_add_tag(nullptr, "ARC1_APPDISABLE", "DIGITAL", "", "", "SHARED", "", "1", "",
                            "", "", ""),
              0);
    spcm_clear_row(adefs_);
    spcm_set_field(adefs_, "DOMAIN", "SHARED");
    // ARC1_APPDISABLE is taken, so a counter from 0 is added. The second call, with null in place
    // of the empty text, finds 0 taken as well and gets 1.
    ASSERT_EQ(spcm_set_tag_field(adefs_, "APPDISABLE", "", "ARC1"), 0);
    EXPECT_STREQ(spcm_get_field(adefs_, "APPDISABLE"), "ARC1_APPDISABLE0");
    ASSERT_EQ(spcm_set_tag_field(adefs_, "APPDISABLE", nullptr, "ARC1"), 0);
    EXPECT_STREQ(spcm_get_field(adefs_, "APPDISABLE"), "ARC1_APPDISABLE1");
    EXPECT_EQ(tagdb_find_tag(tagdb_table(TAGDB_OBJECT), "ARC1_APPDISABLE1"), 1);
    EXPECT_EQ(tag_domain("ARC1_APPDISABLE1"), "SHARED");
    // A value is simply set.
    ASSERT_EQ(spcm_set_tag_field(adefs_, "APPDISABLE", "PUMP1", "ARC1"), 0);
    EXPECT_STREQ(spcm_get_field(adefs_, "APPDISABLE"), "PUMP1");
}

// A name made from a chart object's id ("#8") is no tag name: refused
// before anything is added, so no tag of that name is left behind.
TEST_F(SpcmHelpers, ANewTagNameIsCheckedBeforeTheTagIsAdded) {
    spcm_clear_row(adefs_);
    spcm_set_field(adefs_, "DOMAIN", "SHARED");
    // The other two bases are refused for a blank inside the name and for a digit at its start.
    for (const char* base : {"#8", "A B", "1ARC"}) {
        const std::string name = std::string(base) + "_APPDISABLE";
        std::string out =
            console_of([&] { EXPECT_EQ(spcm_set_tag_field(adefs_, "APPDISABLE", "", base), -1); });
        // The message names the column and the base, not the name put together from them.
        EXPECT_EQ(out, std::string(spcm_format("ERR_NOGENTAG", "APPDISABLE", base)) + "\n");
        EXPECT_EQ(tagdb_find_tag(tagdb_table(TAGDB_OBJECT), name.c_str()), 0) << name;
        EXPECT_STREQ(spcm_get_field(adefs_, "APPDISABLE"), "");
    }
}

// USER lies below SHARED, and OTHER is outside that line. A move up changes the tag and prints a
// message; a request towards a child succeeds silently without a change; an unrelated domain gives
// -1. An empty tag name counts as nothing to do, while an empty domain or an unknown tag is an
// error.
TEST_F(SpcmHelpers, TagsMoveUpToTheTargetDomainOnly) {
    std::string out = console_of([&] { EXPECT_EQ(spcm_move_tag_domain("SETPOINT", "SHARED"), 0); });
    EXPECT_EQ(tag_domain("SETPOINT"), "SHARED");
    EXPECT_EQ(out, std::string(spcm_format("CV_MVDOM", "SETPOINT", "USER", "SHARED")) + "\n");
    out = console_of([&] { EXPECT_EQ(spcm_move_tag_domain("LEVEL1", "USER"), 0); });
    EXPECT_EQ(tag_domain("LEVEL1"), "SHARED") << "never down to a child";
    EXPECT_EQ(out, "");
    EXPECT_EQ(spcm_move_tag_domain("LEVEL1", "OTHER"), -1);
    EXPECT_EQ(tag_domain("LEVEL1"), "SHARED");
    EXPECT_EQ(spcm_move_tag_domain("", "OTHER"), 0);
    EXPECT_EQ(spcm_move_tag_domain("LEVEL1", ""), -1);
    EXPECT_EQ(spcm_move_tag_domain("NOSUCHTAG", "SHARED"), -1);
}

TEST_F(SpcmHelpers, MigratedPairsReferToTheTagOrHoldTheValue) {
    TableDesc* acalc = table(&apps_, "spcacalc");
    spcm_clear_row(acalc);
    // A value through the calculation type map into a tag-or-key field.
    ASSERT_EQ(spcm_set_migrated(acalc, "CALC_NAME", "", "2", nullptr, spcm_calc_type_map, 15), 0);
    EXPECT_STREQ(spcm_get_field(acalc, "CALC_NAME"), "4");
    // A tag: the field names it and the value becomes its default.
    ASSERT_EQ(spcm_set_migrated(acalc, "DIMN_USL", "PUMP1", "12", nullptr, nullptr, 0), 0);
    EXPECT_STREQ(spcm_get_field(acalc, "DIMN_USL"), "PUMP1");
    char def[64];
    EXPECT_STREQ(spcm_tag_default("PUMP1", nullptr, def, sizeof def), "12");
    EXPECT_EQ(spcm_set_migrated(acalc, "NOSUCH", "", "1", nullptr, nullptr, 0), -1);
}

// The expected steps split 100 into five parts, 30 into six and 1000 into five. Ranges of 1 and 3
// give 0, meaning no step, while zero and negative ranges fall back to 5.
TEST_F(SpcmHelpers, NumberMapsAndMajorDivisions) {
    struct Case {
        long range, step;
    } divisions[] = {{100, 20}, {30, 5}, {7, 1}, {3, 0}, {1, 0}, {0, 5}, {-4, 5}, {1000, 200}};
    for (const Case& c : divisions)
        EXPECT_EQ(spcm_major_division(c.range), c.step) << c.range;
    EXPECT_EQ(spcm_map_number(spcm_chart_type_map, 15, 14), 19);
    EXPECT_EQ(spcm_map_number(spcm_colour_map, 9, -1), 48);
    // A number that is not in the map gives -1, yet -1 is itself an entry of the colour map and
    // gives 48 above.
    EXPECT_EQ(spcm_map_number(spcm_colour_map, 9, 5), -1);
    EXPECT_EQ(spcm_map_number(spcm_capability_map, 2, 13), 16);
    EXPECT_EQ(spcm_calc_class(10), 3);
    EXPECT_EQ(spcm_calc_class(13), 2);
    EXPECT_EQ(spcm_calc_class(7), 0);
    char buf[8] = "ab";
    // Eight bytes hold the two letters already there, five more and the closing null; the rest is
    // cut off.
    EXPECT_STREQ(spcm_append_text(buf, "cdefghij", sizeof buf), "abcdefg");
}

TEST_F(SpcmHelpers, LocationsGetOneAliasPerPairAndTheMapListsTheNewestFirst) {
    // A reference to the state's own list head, because new entries go in at the front and
    // TearDown frees the list from there.
    SpcmLocation*& list = spcm_state()->locations;
    SpcmLocation* a = spcm_find_location(&list, "smp1", "sub1");
    EXPECT_STREQ(a->alias, "qvapp1");
    // The same pair returns the very same entry, so no second alias is used up. Swapping the two
    // names makes a different pair.
    EXPECT_EQ(spcm_find_location(&list, "smp1", "sub1"), a);
    EXPECT_STREQ(spcm_find_location(&list, "sub1", "smp1")->alias, "qvapp2");
    EXPECT_STREQ(spcm_find_location(&list, "SMP1", "sub1")->alias, "qvapp3") << "case matters";
    // Shows that writing the map has to create the log directory itself.
    ASSERT_FALSE(std::filesystem::exists(app_.file("log")));
    ASSERT_EQ(spcm_write_map_log(list), 0);
    EXPECT_EQ(test_read_file(app_.file("log/spc_cvdb.map")),
              "SMP1 sub1 qvapp3\nsub1 smp1 qvapp2\nsmp1 sub1 qvapp1\n");
}

// Every failing write, sync or rename of the map log is reported and leaves
// the map of the earlier run as it was, never a part of the new one.
TEST_F(SpcmHelpers, AFailedMapLogWriteKeepsTheEarlierMap) {
    SpcmLocation*& list = spcm_state()->locations;
    spcm_find_location(&list, "smp1", "sub1");
    spcm_find_location(&list, "smp2", "sub2");
    const std::string map = app_.file("log/spc_cvdb.map");
    const std::string earlier = "old old qvapp1\n";
    const long points = test_each_fault(
        OSL_FAULT_ALL,
        [&] {
            // The earlier map is written afresh for each failure point, as a run that gets past
            // the rename replaces it.
            std::filesystem::create_directories(app_.file("log"));
            test_write_file(map, earlier);
        },
        [&] {
            // The result is carried out by reference, since console_of returns only the printed
            // text, which is dropped here.
            int rc = 0;
            console_of([&] { rc = spcm_write_map_log(list); });
            return rc == 0;
        },
        [&](long n, bool ok) {
            // Only a failed directory sync after the rename leaves the new
            // map (complete) in place; it is still reported.
            const std::string now = test_read_file(map),
                              fresh = "smp2 sub2 qvapp2\nsmp1 sub1 qvapp1\n";
            if (ok)
                EXPECT_EQ(now, fresh) << n;
            else
                EXPECT_TRUE(now == earlier || now == fresh) << n << ": " << now;
        });
    EXPECT_GE(points, 3) << "write, sync and rename";
    // No temporary file may stay beside the map, whichever operation failed.
    EXPECT_EQ(test_list_dir(app_.file("log")), (std::vector<std::string>{"spc_cvdb.map"}));
}

// A leading carriage return marks a progress text, which is padded with blanks so that it covers a
// longer one before it. A plain line after it first ends the progress line, and a missing newline
// is added but never doubled, as "Done" shows.
TEST_F(SpcmHelpers, AProgressLineStaysOnItsOwnConsoleLine) {
    const std::string log = app_.file("run.log");
    std::string out = console_of([&] {
        ASSERT_EQ(spcm_open_log(log.c_str()), 0);
        spcm_print("\rLoading archive ARC1...");
        spcm_print("\rMigrating archive ARC1...");
        spcm_print("Rule 14 is not migrated.");
        spcm_print("Done\n");
        spcm_close_log();
    });
    const std::string logging = std::string(spcm_format("CV_LOGGING", log.c_str())) + "\n";
    // The carriage return counts towards the 79: this text has 24 characters and gets 55 blanks,
    // the next has 26 and gets 53.
    const std::string first = "\rLoading archive ARC1...";
    const std::string second = "\rMigrating archive ARC1...";
    EXPECT_EQ(out, logging + first + std::string(79 - first.size(), ' ') + second +
                       std::string(79 - second.size(), ' ') + "\nRule 14 is not migrated.\n" +
                       "Done\n");
    // The log file gets neither carriage returns nor padding; each progress text becomes a line of
    // its own.
    EXPECT_EQ(test_read_file(log), logging + "Loading archive ARC1...\nMigrating archive ARC1...\n"
                                             "Rule 14 is not migrated.\nDone\n");
}

} // namespace
