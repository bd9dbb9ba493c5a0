// Pictoship end to end: the built program on a fixture application whose
// drawings are the demo drawings (mksample: animations of many kinds, a
// scripted object in USER, a Bundlet, a library pair), and the loops
// in-process under injected file faults.
#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "anim/anim.h"
#include "anim/anim_db.h"
#include "anim/ndisp.h"
#include "base/msg.h"
#include "cfgdb/sec_class.h"
#include "graphics/drw.h"
#include "graphics/drwfile.h"
#include "graphics/drwname.h"
#include "graphics/gupcall.h"
#include "script/scr_init.h"
#include "tests/anim/gx_fixture.h"
#include "tests/support/fault.h"
#include "tests/support/run_program.h"
#include "tests/support/test_app.h"
#include "tests/support/testhost.h"
#include "utilities/export/exp.h"

namespace fs = std::filesystem;

namespace {

// The search resumes one character past each match, so overlapping matches count too: "aa" is
// found twice in "aaa". A longer word that contains the part is counted as well.
int count_of(const std::string& text, const std::string& part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The sources and the texts of the demo drawings, relative to the app.
const std::vector<std::string> k_sources = {
    "shared/drw/overview.g", "shared/drw/pumps.gp", "shared/drw/symbols.g", "user/drw/line1.g",
    "user/drw/line1.gs",     "user/drw/line1.gc",   "user/drw/tools.tss",   "user/drw/tools.tsc"};
const std::vector<std::string> k_texts = {"shared/drw/overview.gx", "shared/drw/pumps.gpx",
                                          "shared/drw/symbols.gx", "user/drw/line1.gx",
                                          "user/drw/tools.tsx"};

// The decompressed bytes of a drawing file ("" when unreadable).
std::string gunzip(const std::string& path) {
    // gzread returns 0 at the end and a negative number on an error, and both end the loop. A
    // damaged file therefore gives the bytes read before the damage, so callers check the size
    // before they index the result.
    gzFile f = gzopen(path.c_str(), "rb");
    if (!f)
        return "";
    std::string out;
    char buf[4096];
    for (int n; (n = gzread(f, buf, sizeof buf)) > 0;)
        out.append(buf, size_t(n));
    gzclose(f);
    return out;
}

bool gzip_to(const std::string& path, const std::string& bytes) {
    gzFile f = gzopen(path.c_str(), "wb");
    if (!f)
        return false;
    // gzwrite returns the count of bytes taken, 0 on an error, so anything but the full size is a
    // failure.
    bool ok = gzwrite(f, bytes.data(), unsigned(bytes.size())) == int(bytes.size());
    // gzclose writes out what is still buffered, so its result counts as much as that of gzwrite.
    // It stands first in the condition so that the file is closed even when the write failed.
    return gzclose(f) == Z_OK && ok;
}

// Each test gets its own application, filled with the demo drawings by mksample as a separate
// process. The tests then run the built program on it and compare files, table rows and output
// before and after. A fatal failure in SetUp keeps the test body from running.
class Pictoship : public ::testing::Test {
protected:
    TestApp app;

    void SetUp() override {
        testhost_reset();
        ASSERT_EQ(app.install(), "");
        // Scripted objects load through the script layer's calls.
        GupAnimCalls anim = {0};
        GupRuntimeCalls runtime = {};
        const char* missing = nullptr;
        ASSERT_EQ(gup_install_anim(&anim, &missing), GUP_OK);
        ASSERT_EQ(scr_install_hooks(), GUP_OK);
        ASSERT_EQ(gup_install_runtime(&runtime, &missing), GUP_OK);
        TestRunResult r = test_run_program({test_build_path("tools/mksample"), app.app()});
        ASSERT_EQ(r.exit_code, 0) << r.err;
    }

    std::string at(const std::string& rel) const { return app.app() + "/" + rel; }

    // Runs pictoship with the fixture's environment and returns its exit code and output. Errors
    // and usage texts are merged into r.out, which is why the tests search only there.
    TestRunResult run(const std::vector<std::string>& args, std::vector<std::string> env = {}) {
        std::vector<std::string> argv = {test_build_path("pictoship")};
        argv.insert(argv.end(), args.begin(), args.end());
        TestRunOptions opt;
        // The entries of env replace the fixture's of the same name.
        for (const std::string& e : app.env()) {
            // The name keeps its '=', so "QVROOT=/a" gives "QVROOT=" and a variable whose name
            // merely starts with the same letters is not taken for it.
            const std::string name = e.substr(0, e.find('=') + 1);
            if (std::none_of(env.begin(), env.end(),
                             [&](const std::string& o) { return o.rfind(name, 0) == 0; }))
                opt.env.push_back(e);
        }
        opt.env.insert(opt.env.end(), env.begin(), env.end());
        opt.stderr_to_out = true;
        return test_run_program(argv, opt);
    }

    // Keyed by the relative name, so the maps of two runs compare as a whole and a difference
    // shows which text changed.
    std::map<std::string, std::string> texts() {
        std::map<std::string, std::string> m;
        for (const std::string& t : k_texts)
            m[t] = test_read_file(at(t));
        return m;
    }

    std::vector<std::string> chart_rows() {
        return app.rows(app.ct("graph.ac", "chart"), {"DOMAIN", "DISPLAY", "SYMBOLID"});
    }
    std::vector<std::string> pen_rows() {
        return app.rows(app.ct("graph.ac", "pen"),
                        {"DOMAIN", "DISPLAY", "CHARTID", "SYMBOLID", "VALTAG"});
    }
};

TEST_F(Pictoship, ExportsEveryFileThenImportRebuildsThem) {
    TestRunResult r = run({});
    ASSERT_EQ(r.exit_code, 0) << r.out;
    // Eight sources make five texts: line1.g, line1.gs and line1.gc share line1.gx, tools.tss and
    // tools.tsc share tools.tsx, and the other three have one each.
    EXPECT_EQ(count_of(r.out, "Exporting "), 5) << r.out;
    EXPECT_FALSE(has(r.out, "Error")) << r.out;
    const auto exported = texts();
    for (const auto& [name, text] : exported) {
        SCOPED_TRACE(name);
        // Dropping the last letter turns overview.gx into overview.g and pumps.gpx into pumps.gp.
        // For the library, tools.tsx becomes tools.ts, which still matches as the beginning of
        // tools.tss in the output.
        EXPECT_TRUE(has(r.out, at(name.substr(0, name.size() - 1))));
        EXPECT_FALSE(text.empty());
    }
    EXPECT_TRUE(has(exported.at("user/drw/line1.gx"), "line1_g6_OnLevel"));
    EXPECT_TRUE(has(exported.at("user/drw/tools.tsx"), "ResetSetpoint"));
    const auto charts = chart_rows(), pens = pen_rows();
    // Without rows here the comparisons after the import would pass on two empty lists.
    ASSERT_FALSE(charts.empty());
    ASSERT_FALSE(pens.empty());

    // The sources go; the chart and pen tables are made afresh by the run.
    for (const std::string& s : k_sources)
        ASSERT_TRUE(fs::remove(at(s))) << s;
    // With the tables gone, the rows compared below can only come from the import. The result of
    // remove is not checked, as a table file that is not there is no failure.
    for (const char* t : {"gchart.cdb", "gchart.mdx", "gpen.cdb", "gpen.mdx"})
        fs::remove(at(t));
    r = run({"-I"});
    ASSERT_EQ(r.exit_code, 0) << r.out;
    EXPECT_EQ(count_of(r.out, "Importing "), 5) << r.out;
    for (const std::string& s : k_sources)
        EXPECT_TRUE(fs::exists(at(s))) << s;
    // Charts and pens are compared unsorted, so the import has to enter them in the order the
    // first tables had. The cross-references further down are sorted first.
    EXPECT_EQ(chart_rows(), charts);
    EXPECT_EQ(pen_rows(), pens);

    // Each rebuilt drawing loads, and its stamp is its display number.
    for (const auto& [domain, file] : std::vector<std::pair<std::string, std::string>>{
             {"SHARED", "overview.g"}, {"SHARED", "pumps.gp"}, {"USER", "line1.g"}}) {
        SCOPED_TRACE(file);
        // The header and the objects (the scripts are the program's).
        DrawingRecord* d = drw_new(nullptr);
        drw_app_dir = app.app().c_str();
        drw_set_current(domain.c_str(), app.drawing_path(domain, file).c_str());
        ASSERT_EQ(drw_load_static(d, domain.c_str(), app.drawing_path(domain, file).c_str(), -1), 0)
            << drw_load_cause().key;
        EXPECT_GE(d->version, 0x102);
        ASSERT_EQ(anim_ndisp_open(app.root().c_str(), app.app().c_str(), 0), 0);
        EXPECT_EQ(anim_ndisp_put(domain.c_str(), file.c_str(), uint32_t(d->stamp), 0), 0);
        anim_ndisp_close();
        drw_free(d);
    }

    // A second import replaces the drawings: their cross-references are
    // not entered twice.
    auto sorted = [](std::vector<std::string> v) {
        std::sort(v.begin(), v.end());
        return v;
    };
    const auto xrefs = sorted(app.xref_rows());
    // Fixes the count after the first import. If that import had already doubled the rows,
    // comparing it with the second alone would not show it.
    EXPECT_EQ(count_of(testing::PrintToString(xrefs), "OVERVIEW.G"), 6);
    r = run({"-I"});
    ASSERT_EQ(r.exit_code, 0) << r.out;
    EXPECT_EQ(sorted(app.xref_rows()), xrefs);

    // The rebuilt files export to the same text.
    for (const std::string& t : k_texts)
        fs::remove(at(t));
    // The old texts were removed first, so what is compared here was written from the rebuilt
    // files: the round trip is export, import, import again, export.
    r = run({});
    ASSERT_EQ(r.exit_code, 0) << r.out;
    EXPECT_EQ(texts(), exported);
}

// An input object's security class gets its use from the import.
TEST_F(Pictoship, ImportCountsTheSecurityClassUses) {
    ASSERT_EQ(sec_classes_load(nullptr, app.root().c_str(), app.app().c_str()), 0);
    // The row starts zeroed, so the class is entered with a use count of 0 and the 1 expected at
    // the end has to be added later.
    SecClassRow row{};
    std::snprintf(row.name, sizeof row.name, "OPERATOR");
    ASSERT_EQ(sec_class_put(&row), 0);
    sec_classes_free();
    ASSERT_EQ(anim_load_task(app.root().c_str()), 0);
    DrawingRecord* d = drw_new(nullptr);
    ObjRecord* root = anim_fixture_make(d, GT_ROOT, "ROOT");
    ObjRecord* text = anim_fixture_make(d, GT_TEXT, "#2");
    ASSERT_TRUE(root && text);
    // The drawing is put together by hand: ROOT heads the list and the text follows it.
    // gobj_append is handed only the list, so the count of 2 is set here.
    d->objects = root;
    gobj_append(&d->objects, text);
    d->object_count = 2;
    ASSERT_NE(gx_fixture_anim(d, text, GT_SINPUT, "#3",
                              {{"VALTAG", "SETPOINT"}, {"SECCLASS", "OPERATOR"}}),
              nullptr);
    ASSERT_EQ(drw_save(d, at("user/drw/secure.g").c_str()), 0);
    drw_free(d);
    anim_unload_task();

    TestRunResult r = run({"secure.g"});
    ASSERT_EQ(r.exit_code, 0) << r.out;
    EXPECT_TRUE(has(test_read_file(at("user/drw/secure.gx")), "\"OPERATOR\""));
    // With the drawing gone, the first import has to create it from the text; the second finds one
    // in place.
    ASSERT_TRUE(fs::remove(at("user/drw/secure.g")));
    // Imported twice: the second replaces the first and its use.
    for (int i = 0; i < 2; ++i) {
        r = run({"-I", "secure.gx"});
        ASSERT_EQ(r.exit_code, 0) << r.out;
    }
    // The program changed the table in its own process, so the classes are loaded again before the
    // row is read. row still holds the name OPERATOR, by which it is looked up. Two imports that
    // each added a use without taking the old one back would give 2 here.
    ASSERT_EQ(sec_classes_load(nullptr, app.root().c_str(), app.app().c_str()), 0);
    EXPECT_EQ(sec_class_get(&row), 0);
    EXPECT_EQ(row.use_count, 1);
    sec_classes_free();
}

TEST_F(Pictoship, CommandLines) {
    const std::string overview = "shared/drw/overview.gx";
    // The cases with exit code 1 also expect no "Exporting " line and no text: a bad option,
    // pattern or directory stops the run before the first drawing. A pattern that matches nothing,
    // such as nothing*.g, is no failure, and patterns match in either case, so OVERVIEW.G finds
    // overview.g.
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> env; // added to the fixture's
        int exit_code;
        int lines; // EXPORTING lines
        // This is the full set: a text of k_texts that is not listed must not exist after the run.
        std::vector<std::string> written;
        std::string output_has;              // part of the output
        std::vector<std::string> text_has;   // parts of overview.gx
        std::vector<std::string> text_lacks; // not in overview.gx
    } cases[] = {
        {{"-X"}, {}, 0, 5, k_texts, "", {"BEGIN"}, {"antdef", "tagdef"}},
        {{"-Y"}, {}, 0, 5, k_texts, "", {"antdef", "tagdef"}, {"TAGBEGIN"}},
        {{"-Y", "-X"}, {}, 0, 5, k_texts, "", {}, {"antdef"}},
        {{"OVERVIEW.G"}, {}, 0, 1, {overview}, "overview.g", {"antdef"}, {}},
        {{"*.GP", "nothing*.g"}, {}, 0, 1, {"shared/drw/pumps.gpx"}, "pumps.gp", {}, {}},
        {{"-Z"}, {}, 1, 0, {}, "usage: pictoship", {}, {}},
        {{"../*.g"}, {}, 1, 0, {}, "../*.g", {}, {}},
        {{"sub\\*.g"}, {}, 1, 0, {}, "usage: pictoship", {}, {}},
        {{".."}, {}, 1, 0, {}, "usage: pictoship", {}, {}},
        {{"-A"}, {}, 0, 5, k_texts, "", {}, {}},
        {{"-A" + std::string("/nonexistent/app")}, {}, 1, 0, {}, "/nonexistent/app", {}, {}},
        {{}, {"QVROOT=/nonexistent/root"}, 1, 0, {}, "/nonexistent/root/msg", {}, {}},
    };
    for (const Case& c : cases) {
        std::string label;
        for (const std::string& a : c.args)
            label += a + " ";
        SCOPED_TRACE(label);
        // The cases share one application, so a text left by the case before would pass for one
        // written by this run.
        for (const std::string& t : k_texts)
            fs::remove(at(t));
        TestRunResult r = run(c.args, c.env);
        EXPECT_EQ(r.exit_code, c.exit_code) << r.out;
        EXPECT_EQ(count_of(r.out, "Exporting "), c.lines) << r.out;
        if (!c.output_has.empty()) {
            EXPECT_TRUE(has(r.out, c.output_has)) << r.out;
        }
        for (const std::string& t : k_texts) {
            bool want = std::find(c.written.begin(), c.written.end(), t) != c.written.end();
            EXPECT_EQ(fs::exists(at(t)), want) << t;
        }
        const std::string text = test_read_file(at(overview));
        for (const std::string& part : c.text_has)
            EXPECT_TRUE(has(text, part)) << part;
        for (const std::string& part : c.text_lacks)
            EXPECT_FALSE(has(text, part)) << part;
    }
}

TEST_F(Pictoship, OldDrawingIsReportedAndTheRestExported) {
    std::string bytes = gunzip(at("shared/drw/overview.g"));
    // An unreadable file gives an empty string, so this check also keeps the two byte writes below
    // inside the buffer.
    ASSERT_GT(bytes.size(), 52u);
    bytes[4] = 1; // major version 1: the older form
    bytes[5] = 0;
    ASSERT_TRUE(gzip_to(at("shared/drw/old.g"), bytes));
    TestRunResult r = run({});
    EXPECT_EQ(r.exit_code, 1) << r.out;
    EXPECT_TRUE(has(r.out, "Error: " + at("shared/drw/old.g") + " was made by an older release"))
        << r.out;
    // The old drawing is announced before it fails, so its line adds to the usual five. The run
    // goes on to the other drawings and only the exit code tells of the failure.
    EXPECT_EQ(count_of(r.out, "Exporting "), 6) << r.out;
    for (const std::string& t : k_texts)
        EXPECT_TRUE(fs::exists(at(t))) << t;
    EXPECT_FALSE(fs::exists(at("shared/drw/old.gx")));
}

TEST_F(Pictoship, UnwritableTextIsReported) {
    // A directory under the text's name makes the write fail for any user, where removed
    // permissions would not stop a privileged one.
    ASSERT_TRUE(fs::create_directory(at("shared/drw/overview.gx")));
    TestRunResult r = run({});
    EXPECT_EQ(r.exit_code, 1) << r.out;
    EXPECT_TRUE(has(r.out, "Error: " + at("shared/drw/overview.gx") + " cannot be written"))
        << r.out;
    EXPECT_TRUE(fs::exists(at("shared/drw/pumps.gpx")));
    EXPECT_TRUE(fs::exists(at("user/drw/line1.gx")));
}

TEST_F(Pictoship, UnreadableTextIsReportedOnImport) {
    ASSERT_EQ(run({}).exit_code, 0);
    const std::string before = test_read_file(at("shared/drw/overview.g"));
    ASSERT_TRUE(test_write_file(at("shared/drw/overview.gx"), "not an interchange file\n"));
    TestRunResult r = run({"-I"});
    EXPECT_EQ(r.exit_code, 1) << r.out;
    EXPECT_TRUE(has(r.out, "Error: " + at("shared/drw/overview.gx") + " cannot be read")) << r.out;
    // The bad text is announced like the others and does not stop the import, so all five lines
    // appear.
    EXPECT_EQ(count_of(r.out, "Importing "), 5) << r.out;
    // The bytes are compared as stored, so the drawing must not even have been rewritten with the
    // same content.
    EXPECT_EQ(test_read_file(at("shared/drw/overview.g")), before);
}

// The loops in-process: every failing write, sync or rename of an export
// or an import is counted as a failure, and the earlier file stays whole.
class PictoshipFaults : public Pictoship {
protected:
    // TearDown frees this even when start was never reached, so it begins zeroed.
    ExpRun r{};
    // Points into the strings of args, so args must be complete before this is filled and must not
    // change while it is in use.
    std::vector<char*> argv;
    std::vector<std::string> args;

    // Does in this process what the program does at its start, so that faults can be injected into
    // the loops. Its assertions return only from start itself, so callers wrap it in
    // ASSERT_NO_FATAL_FAILURE. A second call within a test needs exp_free_run first, as r is
    // filled again.
    void start(const std::vector<std::string>& a) {
        args = {"pictoship", "-A" + app.app(), "-P" + app.root()};
        args.insert(args.end(), a.begin(), a.end());
        argv.clear();
        for (std::string& s : args)
            argv.push_back(s.data());
        anim_xref_queueing = 0;
        msg_set_root(app.root().c_str());
        for (const char* c : {"drafon", "qvcmlib", "grobj", "gobj"})
            msg_load_catalog(c);
        ASSERT_EQ(exp_parse_options(int(argv.size()), argv.data(), nullptr, &r), EXP_PARSE_OK);
        ASSERT_EQ(exp_load_startup(&r), 0);
    }
    // Tests set drw_app_dir to a string of this fixture's application, so it is cleared before the
    // application goes away.
    void TearDown() override {
        exp_free_run(&r);
        drw_app_dir = "";
    }
};

TEST_F(PictoshipFaults, ExportKeepsTheEarlierText) {
    ASSERT_NO_FATAL_FAILURE(start({"overview.g"}));
    ASSERT_EQ(exp_export_drawings(&r), 0);
    const std::string good = test_read_file(at("shared/drw/overview.gx"));
    ASSERT_FALSE(good.empty());
    // Nothing is restored between faults: the drawing does not change, so a successful export
    // writes the same text and the check can ignore the outcome. The count must be positive, or no
    // fault was tried and nothing was proved.
    long points = test_each_fault(
        OSL_FAULT_ALL, [] {}, [&] { return exp_export_drawings(&r) == 0; },
        [&](long, bool) { EXPECT_EQ(test_read_file(at("shared/drw/overview.gx")), good); });
    EXPECT_GT(points, 0);
}

TEST_F(PictoshipFaults, ImportKeepsTheEarlierDrawing) {
    ASSERT_NO_FATAL_FAILURE(start({"overview.g"}));
    ASSERT_EQ(exp_export_drawings(&r), 0);
    exp_free_run(&r);
    ASSERT_NO_FATAL_FAILURE(start({"-I", "overview.gx"}));
    long points = test_each_fault(
        OSL_FAULT_ALL, [] {}, [&] { return exp_import_drawings(&r) == 0; },
        [&](long, bool) {
            // Either the earlier or the new drawing is accepted here; what counts is that it
            // loads, which a half-written file would not.
            DrawingRecord* d = app.load_drawing("SHARED", "overview.g");
            EXPECT_NE(d, nullptr) << "the drawing was damaged";
            drw_free(d);
        });
    EXPECT_GT(points, 0);
}

// A library imported over the one there: the files are the old ones, byte
// for byte, or the new ones whole; never one of each, never a temporary
// file left.
TEST_F(PictoshipFaults, ImportKeepsTheEarlierLibrary) {
    ASSERT_NO_FATAL_FAILURE(start({"tools.tss"}));
    // The library's files are found in the application directory, as the
    // program's start sets it.
    drw_app_dir = app.app().c_str();
    ASSERT_EQ(exp_export_drawings(&r), 0);
    exp_free_run(&r);
    const std::string tsx = at("user/drw/tools.tsx");
    std::string text = test_read_file(tsx);
    ASSERT_TRUE(has(text, "ResetSetpoint")) << text;
    // The new word has the same 13 letters in length, so nothing else in the text shifts. It does
    // not contain the old word, so searching again from the same place moves on and the loop ends.
    for (size_t at = text.find("ResetSetpoint"); at != std::string::npos;
         at = text.find("ResetSetpoint", at))
        text.replace(at, 13, "ResetSetpoinX");
    ASSERT_TRUE(test_write_file(tsx, text));
    const std::vector<std::string> files = {at("user/drw/tools.tss"), at("user/drw/tools.tsc")};
    const auto now = [&] {
        std::vector<std::string> bytes;
        for (const std::string& f : files)
            bytes.push_back(test_read_file(f));
        return bytes;
    };
    // Takes the bytes in the order of files, as now returns them. A failed assertion leaves only
    // this lambda.
    const auto put = [&](const std::vector<std::string>& bytes) {
        for (size_t i = 0; i < files.size(); ++i)
            ASSERT_TRUE(test_write_file(files[i], bytes[i]));
    };
    const auto old = now();
    ASSERT_NO_FATAL_FAILURE(start({"-I", "tools.tsx"}));
    ASSERT_EQ(exp_import_drawings(&r), 0);
    const auto fresh = now();
    // If the edited text gave the same files, the old and the new pair could not be told apart
    // below.
    ASSERT_NE(fresh, old);
    long kept = 0;
    // The old pair is put back before each attempt, since one that got through leaves the new
    // files. A failed import may end with either pair, as the fault can strike after both files
    // are in place. One old and one new file equal neither list and fail the comparison.
    long points = test_each_fault(
        OSL_FAULT_ALL, [&] { put(old); }, [&] { return exp_import_drawings(&r) == 0; },
        [&](long n, bool ok) {
            SCOPED_TRACE(n);
            const auto bytes = now();
            if (ok)
                EXPECT_EQ(bytes, fresh);
            else if (bytes == old)
                ++kept;
            else
                EXPECT_EQ(bytes, fresh);
            for (const char* temp : {"user/drw/tools.tls", "user/drw/tools.tlc"})
                EXPECT_FALSE(fs::exists(at(temp))) << temp;
        });
    // At least one failure must have left the old pair, and not every point may have ended that
    // way, so the faults reached both sides of the replacement.
    EXPECT_GT(kept, 0);
    EXPECT_GT(points, kept);
}

// A drawing's text loses its last letter, a library's .tsx becomes .tss, and a name without an
// extension gets .g. Only the last extension counts, so v1.2.gx gives v1.2.g. In A.TSX the stem
// keeps its case while the extension comes out in lower case.
TEST(PictoshipNames, TargetNames) {
    struct {
        const char* name;
        const char* target;
        int library;
    } cases[] = {
        {"a.gx", "a.g", 0},        {"a.gpx", "a.gp", 0},    {"A.TSX", "A.tss", 1},
        {"lib.tsx", "lib.tss", 1}, {"plain", "plain.g", 0}, {"v1.2.gx", "v1.2.g", 0},
    };
    for (const auto& c : cases) {
        char out[64];
        // Starts at a value no case expects, so the function has to set it for drawings as well.
        int library = -1;
        ASSERT_EQ(exp_target_name(c.name, out, sizeof out, &library), 0) << c.name;
        EXPECT_STREQ(out, c.target) << c.name;
        EXPECT_EQ(library, c.library) << c.name;
    }
    char small[4];
    int library = 0;
    // "long.g" needs 7 bytes with its terminator and 4 are given: the call fails instead of
    // returning a shortened name.
    EXPECT_EQ(exp_target_name("long.gx", small, sizeof small, &library), -1);
}

// Wildcards are allowed, but either kind of slash, "." and ".." as whole names and an empty
// pattern are refused, so a pattern cannot lead out of the drawing directories.
TEST(PictoshipNames, PatternsInsideTheDomains) {
    struct {
        const char* pattern;
        int ok;
    } cases[] = {{"*.g", 1},    {"TANK?.GP", 1}, {"../*.g", 0}, {"a/b.g", 0},
                 {"a\\b.g", 0}, {".", 0},        {"..", 0},     {"", 0}};
    for (const auto& c : cases)
        EXPECT_EQ(exp_pattern_ok(c.pattern), c.ok) << c.pattern;
}

} // namespace
