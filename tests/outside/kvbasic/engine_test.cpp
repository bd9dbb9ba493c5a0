// Instances, definition sets, extensions, the fake thread runner and the
// kvbc tool.
#include "tests/outside/kvbasic/kvb_fixture.h"
#include "tests/support/run_program.h"
#include "tests/support/tempdir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

// Checks the engine's C interface by the values it answers with. The tests of instances and
// definition sets create their own engine, while the thread tests share a setup that compiles two
// empty subs, makes a script from the blob and starts threads on it. A plan of steps, not the text
// of the sub, decides what such a thread does, and kvb_run_slice moves it along one step at a
// time. Callbacks record what they were given in a global that is reset before each thread test.
// The last test runs kvbc as a child process and compares its output and exit status.
TEST(KvbEngine, InstanceControlCodes) {
    int32_t err = -1;
    kvb_engine* e = kvb_create_engine(2, 0, &err, 0, 4);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(err, 0);
    unsigned char opt[KVB_OPTIONS_SIZE];
    // Code 13 copies the options out and code 14 stores them. The block is read first and changed
    // in one place, so the rest goes back as the engine gave it.
    ASSERT_EQ(kvb_control(e, 13, 0, opt), 1);
    std::memcpy(opt + 56, ".", 2);
    ASSERT_EQ(kvb_control(e, 14, 0, opt), 1);
    unsigned char back[KVB_OPTIONS_SIZE] = {};
    // A second read into a zeroed buffer shows that the engine kept the change, since opt itself
    // would hold the "." in any case.
    kvb_control(e, 13, 0, back);
    EXPECT_STREQ((const char*)back + 56, ".");
    // A read without a buffer answers 0 instead of writing through the null pointer.
    EXPECT_EQ(kvb_control(e, 13, 0, nullptr), 0);
    EXPECT_NE(kvb_control(e, 0, 1000000, nullptr) & 0xFFFF, 0);
    // Code 4 stores a number and answers 0, not the number; code 20 reads it back.
    EXPECT_EQ(kvb_control(e, 4, 77, nullptr), 0);
    EXPECT_EQ(kvb_control(e, 20, 0, nullptr), 77);
    EXPECT_EQ(kvb_control(e, 99, 0, nullptr), 0);
    // the untyped form finds the instance too
    EXPECT_EQ(kvb_control((const void*)e, 20, 0, nullptr), 77);
    kvb_destroy_engine(e);
    kvb_destroy_engine(nullptr);
}

TEST(KvbEngine, DefinitionSetsAndRegistration) {
    kvb_defset* s = kvb_new_definition_set();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(kvb_define_constant(s, "QV_LEGEND", KVB_INTEGER, nullptr, 27), 1);
    EXPECT_EQ(kvb_define_constant(s, "QV_LEGEND", KVB_INTEGER, nullptr, 27), 1); // twice is fine
    // No class has been defined in this set yet, and the property is refused with 0. The set
    // remembers the refusal, so the two good constants before it do not save the build.
    EXPECT_EQ(kvb_define_property(s, 0, "orphan", KVB_NO_ID, 1, KVB_LONG, nullptr), 0);
    void* table = nullptr;
    uint32_t size = 0;
    EXPECT_EQ(kvb_build_definition_table(s, &table, &size), 0); // the failed member spoils it
    EXPECT_EQ(table, nullptr);

    s = kvb_new_definition_set();
    kvb_define_class(s, "Gauge", 5, 0);
    // The default member is what lets the script below write g = 5 without naming a member: the
    // value goes to level.
    kvb_define_property(s, KVB_FLAG_DEFAULT, "level", 1, 2, KVB_LONG, nullptr);
    const int t1[] = {KVB_STRING};
    // One string argument in and a Gauge out, so g.part("a") can be followed by .level in the
    // script.
    kvb_define_indexed_property(s, 0, "part", 3, KVB_OBJECT, "Gauge", 1, 1, t1);
    kvb_define_function(s, 0, "MakeGauge", 4, KVB_OBJECT, "Gauge", 0, 0, nullptr);
    kvb_define_sub(s, 0, "Ping", 6, 0, 1, t1);
    ASSERT_EQ(kvb_build_definition_table(s, &table, &size), 1);
    EXPECT_GT(size, 0u);

    int32_t err;
    kvb_engine* e = kvb_create_engine(3, 0, &err, 0, 10000);
    EXPECT_EQ(kvb_register_extension(e, "Gauges", table, nullptr), 0);
    // Names are compared without regard to case, so "GAUGES" collides with "Gauges" and gives 3.
    // The next calls show the other refusals: 1 for a null name and 2 for bytes that are not a
    // definition table.
    EXPECT_EQ(kvb_register_extension(e, "GAUGES", table, nullptr), 3);
    EXPECT_EQ(kvb_register_extension(e, nullptr, table, nullptr), 1);
    char junk[16] = "not a table";
    EXPECT_EQ(kvb_register_extension(e, "Other", junk, nullptr), 2);
    // The table is freed before the compile that uses its names, so the engine must not need the
    // caller's memory once the registration has returned.
    kvb_free(table);

    kvb_compile_params p{};
    p.mode = 1;
    p.engine = e;
    p.text = "Option Explicit\nSub Main()\n Dim g As Gauge\n Set g = MakeGauge()\n g = 5\n"
             " g.part(\"a\").level = 1\n Ping\nEnd Sub\n";
    EXPECT_EQ(kvb_compile(&p), KVB_OK); // Gauge has a default member, so g = 5 is fine
    kvb_free(p.code);
    // The same text is compiled again with the extension gone. Its Dim names Gauge, which nothing
    // declares any more, so the result changes from KVB_OK to the undeclared error.
    EXPECT_EQ(kvb_unregister_extension(e, "Gauges"), 0);
    EXPECT_EQ(kvb_compile(&p), KVB_ERR_UNDECLARED);
    kvb_destroy_engine(e);

    // a member of type 13 must name a defined class
    s = kvb_new_definition_set();
    kvb_define_function(s, 0, "F", 1, KVB_OBJECT, "Missing", 0, 0, nullptr);
    EXPECT_EQ(kvb_build_definition_table(s, &table, &size), 0);
}

TEST(KvbEngine, ModelRegistersOnInspectionInstances) {
    int32_t err;
    kvb_engine* e = kvb_create_engine(2, 0, &err, 0, 4);
    EXPECT_EQ(kvb_model_register(e), 0);
    EXPECT_EQ(kvb_model_register(e), 3); // once per instance
    kvb_destroy_engine(e);
}

// --- threads -----------------------------------------------------------------

struct Calls {
    std::vector<int32_t> ids;
    int runtime_errors = 0;
    int32_t code = 0, line = 0;
};
// Global because the two callbacks below are plain functions, and their parameters offer no place
// for a pointer to the test.
Calls g_calls;

// The ids are kept in the order of the calls, so a test can check the sequence as well as the set.
int32_t dispatch(kvb_thread*, int32_t id, int32_t, const int32_t*) {
    g_calls.ids.push_back(id);
    return 0;
}
void runtime_error(kvb_engine*, kvb_thread*, int32_t code, int32_t line, const char*) {
    g_calls.runtime_errors++;
    g_calls.code = code;
    g_calls.line = line;
}

// Owns the blob and the script; fx owns the engine. TearDown runs before the members are
// destroyed, so the script is gone by the time fx destroys the engine it was made with.
class KvbThreads : public ::testing::Test {
protected:
    void SetUp() override {
        g_calls = Calls();
        // KvbFixture has already registered the object model without a dispatch function. That
        // registration has to go first, because a second one on the same instance gives 3 and
        // dispatch would not be installed.
        kvb_unregister_extension(fx.engine, "Quarvane Ostrel Graphics Extensions");
        ASSERT_EQ(kvb_model_register(fx.engine, &dispatch), 0);
        kvb_control(fx.engine, 2, 0, (void*)&runtime_error);
        ASSERT_EQ(fx.compile("Sub d_o_Click(Button As Integer, X As Long, Y As Long)\nEnd Sub\n"
                             "Sub d_o_DrawLoad()\nEnd Sub\n")
                      .result,
                  KVB_OK);
        // Takes the blob away from fx, which would otherwise free it at its next compile or in its
        // destructor; TearDown frees it here.
        blob = fx.take_blob();
        int32_t err;
        script = kvb_create_script(fx.engine, blob, kvb_size(blob), &err, nullptr, 0);
        ASSERT_NE(script, nullptr);
    }
    void TearDown() override {
        kvb_destroy_script(script);
        kvb_free(blob);
    }
    kvb_thread* start(const char* name, int args) {
        // Static, so that the pointer put into the entry stays valid after this function returns.
        // The records are reset on each call, and the first byte of each holds the type: Integer,
        // Long, Long, as d_o_Click declares them.
        static uint8_t types[3 * KVB_ARGREC_SIZE];
        std::memset(types, 0, sizeof types);
        types[0] = KVB_INTEGER;
        types[KVB_ARGREC_SIZE] = KVB_LONG;
        types[2 * KVB_ARGREC_SIZE] = KVB_LONG;
        kvb_entry e{};
        std::strcpy(e.name, name);
        e.arg_count = (uint16_t)args;
        e.arg_types = types;
        int32_t err = -1;
        kvb_thread* t = kvb_create_thread(script, &e, 4, &err);
        // Ties the error code to the outcome: 0 with a thread, 2 without. A test that expects a
        // different code calls kvb_create_thread itself.
        EXPECT_EQ(err, t ? 0 : 2);
        return t;
    }
    KvbFixture fx;
    void* blob = nullptr;
    kvb_script* script = nullptr;
};

TEST_F(KvbThreads, DefaultPlanRunsOneSlice) {
    kvb_thread* t = start("d_o_DrawLoad", 0);
    ASSERT_NE(t, nullptr);
    // Code 3 asks for the state: 2 is ready to run, 1 is waiting and 0 is finished.
    EXPECT_EQ(kvb_control(t, 3, 0, nullptr), 2);
    EXPECT_EQ(kvb_run_slice(t), 0);
    EXPECT_EQ(kvb_control(t, 3, 0, nullptr), 0);
    // Running a finished thread is allowed and answers 0. It is not counted, so the number of
    // slices stays at 1.
    EXPECT_EQ(kvb_run_slice(t), 0);
    EXPECT_EQ(kvb_fake_slices(t), 1);
    // the module is the script the thread was made from; without a run-time
    // error there is no failing module
    EXPECT_EQ(kvb_control(t, 18, 1, nullptr), 0);
    EXPECT_EQ((kvb_script*)kvb_control(t, 18, 0, nullptr), script);
    EXPECT_EQ(kvb_control(t, 18, 5, nullptr), 0);
    kvb_destroy_thread(t);
}

TEST_F(KvbThreads, ScriptedPlan) {
    kvb_fake_step plan[] = {{KVB_STEP_CALL, 74, 0}, // Critical
                            {KVB_STEP_RUN, 0, 0},
                            {KVB_STEP_WAIT, 2, 0},
                            {KVB_STEP_CALL, 72, 0}, // LockRTDB
                            {KVB_STEP_ERROR, 11, 7}};
    // The plan is found although its name differs in case from the d_o_Click that starts the
    // thread. It is set before the thread is made.
    ASSERT_EQ(kvb_fake_plan(fx.engine, "D_O_CLICK", plan, 5), 1);
    kvb_thread* t = start("d_o_Click", 3);
    ASSERT_NE(t, nullptr);
    // Arguments are numbered from 1, so 1 to 3 give a place to write to, while 0 and 4 give null.
    int32_t* button = (int32_t*)kvb_push_thread_arg(t, 1);
    ASSERT_NE(button, nullptr);
    *button = 4;
    EXPECT_NE(kvb_push_thread_arg(t, 3), nullptr);
    EXPECT_EQ(kvb_push_thread_arg(t, 4), nullptr);
    EXPECT_EQ(kvb_push_thread_arg(t, 0), nullptr);
    int marker = 0;
    // Code 5 attaches a pointer of the caller's to the thread and code 6 hands the same pointer
    // back.
    EXPECT_EQ(kvb_control(t, 5, 0, &marker), 1);
    EXPECT_EQ((void*)kvb_control(t, 6, 0, nullptr), &marker);
    EXPECT_EQ(kvb_control(t, 9, 8192, nullptr), 1);
    EXPECT_EQ(kvb_control(t, 9, 0, nullptr), 0);

    EXPECT_EQ(kvb_run_slice(t), 1); // Critical
    EXPECT_EQ(kvb_run_slice(t), 1); // run
    EXPECT_EQ(kvb_run_slice(t), 1); // starts to wait
    // Asking for the state is what uses up the wait. With a wait of 2, this query and the one
    // after the next slice give 1, and the third gives 2. An extra query here would end the wait
    // early and shift the results below.
    EXPECT_EQ(kvb_control(t, 3, 0, nullptr), 1);
    EXPECT_EQ(kvb_run_slice(t), 1); // waiting: does not move
    EXPECT_EQ(kvb_control(t, 3, 0, nullptr), 1);
    EXPECT_EQ(kvb_control(t, 3, 0, nullptr), 2); // the wait is over
    EXPECT_EQ(kvb_run_slice(t), 1);              // LockRTDB
    EXPECT_EQ(kvb_run_slice(t), 0);              // the error
    EXPECT_EQ(kvb_control(t, 3, 0, nullptr), 0);
    EXPECT_EQ(g_calls.ids, (std::vector<int32_t>{74, 72}));
    EXPECT_EQ(g_calls.runtime_errors, 1);
    EXPECT_EQ(g_calls.code, 11);
    EXPECT_EQ(g_calls.line, 7);
    EXPECT_EQ(kvb_control(t, 1, 0, nullptr), 11);
    EXPECT_EQ((kvb_script*)kvb_control(t, 18, 1, nullptr), script); // the failing module
    EXPECT_GT(std::strlen((const char*)kvb_control(t, 2, 0, nullptr)), 0u);
    // Six calls were made to kvb_run_slice, but the one during the wait did not move the thread,
    // which leaves the five steps of the plan.
    EXPECT_EQ(kvb_fake_slices(t), 5);
    kvb_destroy_thread(t);
}

TEST_F(KvbThreads, ReleaseAndTerminate) {
    kvb_fake_step plan[] = {{KVB_STEP_WAIT, 1000, 0}, {KVB_STEP_RUN, 0, 0}};
    kvb_fake_plan(fx.engine, "d_o_DrawLoad", plan, 2);
    kvb_thread* t = start("d_o_DrawLoad", 0);
    kvb_run_slice(t);
    EXPECT_EQ(kvb_control(t, 3, 0, nullptr), 1);
    // Ends the wait at once; by queries alone it would take 1000 of them.
    kvb_fake_release(t);
    EXPECT_EQ(kvb_control(t, 3, 0, nullptr), 2);
    kvb_destroy_thread(t);
    t = start("d_o_DrawLoad", 0);
    // Code 11 ends a thread that has not run yet. Its state becomes 0, and a later slice answers 0
    // without starting the plan.
    EXPECT_EQ(kvb_control(t, 11, 0, nullptr), 1);
    EXPECT_EQ(kvb_control(t, 3, 0, nullptr), 0);
    EXPECT_EQ(kvb_run_slice(t), 0);
    kvb_destroy_thread(t);
    kvb_fake_plan(fx.engine, "d_o_DrawLoad", nullptr, 0);
}

TEST_F(KvbThreads, FailureSwitchesRefuseTheThreadOrItsStack) {
    kvb_entry e{};
    std::strcpy(e.name, "d_o_drawload");
    int32_t err = -1;
    ASSERT_EQ(kvb_fake_refuse(fx.engine, "D_O_DRAWLOAD", KVB_REFUSE_THREAD), 1);
    EXPECT_EQ(kvb_create_thread(script, &e, 4, &err), nullptr);
    EXPECT_EQ(err, KVB_E_MEMORY);
    // A wrong entry still gives 2.
    std::strcpy(e.name, "d_o_Missing");
    EXPECT_EQ(kvb_create_thread(script, &e, 4, &err), nullptr);
    EXPECT_EQ(err, KVB_E_BAD_ENTRY);
    std::strcpy(e.name, "d_o_DrawLoad");
    // Replaces the earlier switch for this sub instead of adding to it: the thread is now made,
    // and the refusal shows up later, when code 9 asks for 8192 and gets 0.
    ASSERT_EQ(kvb_fake_refuse(fx.engine, "d_o_DrawLoad", KVB_REFUSE_STACK), 1);
    kvb_thread* t = kvb_create_thread(script, &e, 4, &err);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(kvb_control(t, 9, 8192, nullptr), 0);
    kvb_destroy_thread(t);
    // Zero clears the switch, so both the thread and its stack are granted again.
    ASSERT_EQ(kvb_fake_refuse(fx.engine, "d_o_DrawLoad", 0), 1);
    t = kvb_create_thread(script, &e, 4, &err);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(kvb_control(t, 9, 8192, nullptr), 1);
    kvb_destroy_thread(t);
    EXPECT_EQ(kvb_fake_refuse(nullptr, "x", 1), 0);
}

TEST_F(KvbThreads, InvalidEntryGivesNoThread) {
    EXPECT_EQ(start("d_o_Missing", 0), nullptr);
    // d_o_Click exists but declares three parameters, so an entry with two does not match it.
    EXPECT_EQ(start("d_o_Click", 2), nullptr);
}

// --- kvbc ----------------------------------------------------------------------

// kvbc is built beside the test programs' directory (BUILD/kvbc, the tests in
// BUILD/tests); found from this program's own path, whatever the working
// directory.
std::string kvbc_path() {
    std::string tool = test_build_path("kvbc");
    // An empty string means there is no program to run, which lets the caller stop with a message
    // of its own.
    return access(tool.c_str(), X_OK) == 0 ? tool : std::string();
}

// Runs kvbc with the arguments; "@" stands for a file holding text.
TestRunResult run_kvbc(const std::string& tool, std::vector<std::string> args,
                       const std::string& text) {
    // The folder lives until this function returns, which is after kvbc has ended, so the script
    // is there for the whole run.
    TestTempDir dir("kvbc_test_");
    std::string script = dir.file("script.bas");
    EXPECT_TRUE(test_write_file(script, text)) << script;
    std::vector<std::string> argv{tool};
    for (std::string& a : args)
        argv.push_back(a == "@" ? script : a);
    TestRunResult r = test_run_program(argv);
    if (!r.started)
        ADD_FAILURE() << r.err;
    return r;
}

TEST(Kvbc, PrintsOkOrTheFirstError) {
    std::string tool = kvbc_path();
    ASSERT_FALSE(tool.empty()) << "kvbc is not built beside the tests (build the target kvbc)";
    // An error is printed as line:column, a code and a text. For zz = 1 after two spaces that is
    // 3:3 with code 2. The If without Then is reported at 2:10, just past the nine characters of
    // its line. A text without a program has no position and gives 0:0. With --bare the name
    // Critical, which compiles in the first case, is undeclared.
    struct Case {
        const char* what;
        std::vector<std::string> args;
        const char* text;
        const char* out_prefix; // expected start of the output
        int status;
    } cases[] = {
        {"compiles", {"@"}, "Option Explicit\nSub Main()\n Critical\nEnd Sub\n", "OK\n", 0},
        {"undeclared", {"@"}, "Option Explicit\nSub Main()\n  zz = 1\nEnd Sub\n", "3:3 2 ", 1},
        {"syntax", {"@"}, "Sub Main()\n If 1 = 1\n End If\nEnd Sub\n", "2:10 1 ", 1},
        {"no program", {"@"}, "Dim a\n", "0:0 18 ", 1},
        {"without the object model",
         {"--bare", "@"},
         "Option Explicit\nSub Main()\n Critical\nEnd Sub\n",
         "3:2 2 ",
         1},
    };
    for (const Case& c : cases) {
        TestRunResult r = run_kvbc(tool, c.args, c.text);
        // rfind with position 0 matches at the start alone, so the wording after the code is left
        // open.
        EXPECT_EQ(r.out.rfind(c.out_prefix, 0), 0u) << c.what << ": " << r.out << r.err;
        EXPECT_EQ(r.exit_code, c.status) << c.what;
    }
    // Status 2 is for a run that got no script to compile, through an unreadable path or no
    // argument; status 1 is for errors in the script.
    TestRunResult r = run_kvbc(tool, {"/nonexistent/x.bas"}, "");
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_NE(r.err.find("/nonexistent/x.bas"), std::string::npos) << r.err;
    r = run_kvbc(tool, {}, "");
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_NE(r.err.find("usage"), std::string::npos) << r.err;
}

} // namespace
