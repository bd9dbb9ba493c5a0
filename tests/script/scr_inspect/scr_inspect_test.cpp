// Tests of the script inspector and the variables report, in the library and
// through scrtool.
#include "script/scr_inspect.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/ufile.h"
#include "tests/script/scr_fixture.h"
#include "tests/support/run_program.h"
#include "tests/support/tempdir.h"

namespace {

// Checks how variables are read out of compiled script code, both one at a time through
// ScriptInspector and as the finished variables report. Source text is compiled on an inspection
// engine into a CompiledScript, which is then either walked or written to a report file. Reports
// are compared with a golden file or with text built from the message table. The walking tests
// depend on call order: open first, then first, next or select_procedure, and only then the get
// calls.
class ScrInspectTest : public ScrTest {
protected:
    // cs := the compiled text (on an inspection instance); the engine result.
    int compile(const std::string& text, CompiledScript* cs) {
        // The engine lives for this one compile only; the caller keeps just the code stored in cs,
        // which is left alone if the compile fails.
        kvb_engine* e = scr_new_inspection_engine();
        void* code = nullptr;
        int r = scr_compile_source(e, text.c_str(), &code);
        if (r == KVB_OK)
            cs->set_code(code, 0);
        kvb_free(code);
        scr_free_inspection_engine(e);
        return r;
    }
    // The report as written into a file.
    std::string report(const CompiledScript& cs, const char* leave_out) {
        std::string p = dir_.file("report.txt");
        {
            // The inner block ends the uTextFile before the file is read back, so that nothing is
            // still held in its buffer.
            uTextFile f(p.c_str(), UFM_WRITE | UFM_TEXT);
            cs.write_variables_report(f, leave_out);
        }
        return test_read_file(p);
    }
    TestTempDir dir_;
};

// Builds the heading line of one procedure as the report is expected to print it. The result is a
// std::string, so it outlives the local buffer.
std::string scr_text_procvars(const char* name) {
    char out[256];
    return scr_format_key(out, sizeof out, "tsr_procvars", "s", name);
}

std::string sample() {
    return test_read_file(QV_FIXTURE_DIR "/script/vars_sample.bas");
}

// What the inspector delivers, one "scope name" a variable, "procedure:"
// prefixed for locals.
std::vector<std::string> walk(ScriptInspector& in, int first) {
    // Takes the result of the call that made the first step, so one loop serves first, next and
    // select_procedure. It goes on while the result is 0, and any other value ends it.
    std::vector<std::string> seen;
    uint8_t rec[SCR_VARREC_SIZE];
    uint8_t proc[SCR_PROCREC_SIZE];
    for (int r = first; r == 0; r = in.next()) {
        EXPECT_EQ(in.get_variable(rec), 0);
        std::string s = std::to_string(in.scope()) + " ";
        // get_procedure gives 0 only when the current variable is a local, so a global reads "0
        // Counter" and a local "2 Move:dx".
        if (in.get_procedure(proc) == 0)
            s += std::string(scr_procedure_name(proc)) + ":";
        seen.push_back(s + scr_variable_name(rec));
    }
    return seen;
}

TEST_F(ScrInspectTest, ReportOfTheSampleEqualsTheGoldenFile) {
    CompiledScript cs;
    ASSERT_EQ(compile(sample(), &cs), KVB_OK);
    // The start-up sub is left out whatever the case of its name.
    EXPECT_EQ(report(cs, "PANEL_G12_START"),
              test_read_file(QV_FIXTURE_DIR "/script/vars_sample.txt"));
}

TEST_F(ScrInspectTest, ScrtoolPrintsTheSameReport) {
    std::string tool = test_build_path("tools/scrtool");
    // The tool is a separate build target, so its absence skips the test and does not fail it.
    if (access(tool.c_str(), X_OK) != 0)
        GTEST_SKIP() << "build the scrtool tool first: " << tool;
    TestRunOptions opt;
    opt.env.push_back("QVROOT=" QV_SOURCE_DIR "/data");
    TestRunResult r = test_run_program(
        {tool, "vars", QV_FIXTURE_DIR "/script/vars_sample.bas", "panel_g12_start"}, opt);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, test_read_file(QV_FIXTURE_DIR "/script/vars_sample.txt"));

    // With Option Explicit, y must be declared. The message starts with 3:3, line and column,
    // since y is the third character of the third line. It comes on standard output, with exit
    // code 1.
    std::string bad = dir_.file("bad.bas");
    ASSERT_TRUE(test_write_file(bad, "Option Explicit\nSub Main()\n  y = 2\nEnd Sub\n"));
    r = test_run_program({tool, "vars", bad}, opt);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "3:3 2 name not declared: y\n");
}

TEST_F(ScrInspectTest, ReportWithoutGlobalsOrCode) {
    CompiledScript cs;
    ASSERT_EQ(compile("Sub Main()\nEnd Sub\n", &cs), KVB_OK);
    std::string want = std::string(uMsgText("tsr_variables")) + "\n" + uMsgText("tsr_globalvars") +
                       "\n" + uMsgText("tsr_noglobalvars") + "\n" + uMsgText("tsr_privatevars") +
                       "\n" + uMsgText("tsr_noprivatevars") + "\n";
    std::string locals = scr_text_procvars("Main") + "\n" + uMsgText("tsr_nolocalvars") + "\n";
    // A name that matches no procedure leaves Main in the report; "main" drops its whole block,
    // heading included, but not the global and private parts.
    EXPECT_EQ(report(cs, "Other"), want + locals);
    EXPECT_EQ(report(cs, "main"), want);
    // Without any code the report is not an error: it has the title and one line saying that the
    // variables cannot be given.
    EXPECT_EQ(report(CompiledScript(), nullptr),
              std::string(uMsgText("tsr_variables")) + "\n" + uMsgText("tsr_cantcompvars") + "\n");
}

TEST_F(ScrInspectTest, ForeignCodeRaisesErrrptvars) {
    // Code compiled elsewhere: read as an old record, refused by our engine.
    std::string p = dir_.file("old.gc");
    {
        uStreamFile s;
        s.open(1, p.c_str(), 0);
        // Laid out as a length of 4 with the low byte first, four bytes in place of code, and a
        // zero word.
        const unsigned char rec[] = {4, 0, 0, 0, 'a', 'b', 'c', 'd', 0, 0, 0, 0};
        s.write(rec, sizeof rec);
        s.close();
    }
    CompiledScript cs;
    uStreamFile s;
    s.open(1, p.c_str(), 1);
    cs.read(s);
    s.close();
    std::string out;
    // Reading such a record succeeds; it is the report that raises, when the engine has to work
    // with the bytes.
    Raised r = catch_raise([&] { out = report(cs, nullptr); });
    ASSERT_TRUE(r.raised);
    EXPECT_EQ(r.code, -1);
    EXPECT_EQ(r.text, uMsgText("tsr_errrptvars"));
}

TEST_F(ScrInspectTest, InspectorWalksGlobalsPrivatesThenLocals) {
    CompiledScript cs;
    ASSERT_EQ(compile(sample(), &cs), KVB_OK);
    ScriptInspector in;
    EXPECT_EQ(in.state(), SCR_INSP_DONE);
    EXPECT_EQ(in.next(), -1);
    ASSERT_EQ(in.open(cs), 0);
    uint8_t rec[SCR_VARREC_SIZE];
    // Opening does not yet stand on a variable; a step with first or next has to come before
    // get_variable.
    EXPECT_EQ(in.get_variable(rec), -1); // state 0
    std::vector<std::string> want = {"0 Counter",     "1 this",        "1 labels",    "2 Move:dx",
                                     "2 Move:dy",     "2 Move:steps",  "2 Move:name", "2 Scale:f",
                                     "2 Scale:parts", "2 Scale:target"};
    // Panel_g12_Start's local comes first among the locals.
    want.insert(want.begin() + 3, "2 Panel_g12_Start:unused");
    EXPECT_EQ(walk(in, in.first()), want);
    EXPECT_EQ(in.state(), SCR_INSP_DONE);
    EXPECT_EQ(in.scope(), SCR_SCOPE_NONE);
    // Asking again after the end is harmless and gives -1 each time.
    EXPECT_EQ(in.next(), -1);
    EXPECT_EQ(in.next(), -1);
    in.reset();
    // After a reset, next begins with the first variable, just as first does.
    EXPECT_EQ(walk(in, in.next()), want);
    in.close();
    EXPECT_EQ(in.next(), -1);
}

TEST_F(ScrInspectTest, SelectProcedureAndFind) {
    CompiledScript cs;
    ASSERT_EQ(compile(sample(), &cs), KVB_OK);
    ScriptInspector in;
    ASSERT_EQ(in.open(cs), 0);
    EXPECT_EQ(in.select_procedure("scale"), -1); // exact case
    // A failed selection leaves the inspector at its end state but still open, so the next
    // selection works without another open.
    EXPECT_EQ(in.state(), SCR_INSP_DONE);
    std::vector<std::string> seen = walk(in, in.select_procedure("Scale"));
    EXPECT_EQ(seen, (std::vector<std::string>{"2 Scale:f", "2 Scale:parts", "2 Scale:target"}));
    uint8_t rec[SCR_VARREC_SIZE];
    // find ignores case, unlike select_procedure, and takes a null record when only the presence
    // matters. It looks at globals and privates, so the local steps is not found.
    EXPECT_EQ(in.find("COUNTER", rec), 0);
    EXPECT_STREQ(scr_variable_name(rec), "Counter");
    EXPECT_EQ(in.find("labels", nullptr), 0);
    EXPECT_EQ(in.find("steps", rec), -1); // a local
    EXPECT_EQ(in.find("nothing_here", rec), -1);
}

TEST_F(ScrInspectTest, OpenOfEmptyCodePassesTheRaiseAndLeavesNothing) {
    ScriptInspector in;
    // The script is a temporary that is gone once the statement ends, so the inspector must not
    // keep a pointer to it after the raise.
    Raised r = catch_raise([&] { in.open(CompiledScript()); });
    ASSERT_TRUE(r.raised);
    EXPECT_EQ(r.code, -6);
    EXPECT_EQ(in.state(), SCR_INSP_DONE);
    EXPECT_EQ(in.script(), nullptr);
}

} // namespace
