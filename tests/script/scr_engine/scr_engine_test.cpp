// Tests of the shared engine's start and stop, the object model, the engine
// callbacks, the memory reserve and the message hook.
#include "script/scr_engine.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "base/host.h"
#include "base/ustring.h"
#include "graphics/drwname.h"
#include "outside/kvbasic/kvb_model.h"
#include "script/scr_code.h"
#include "script/scr_scan.h"
#include "tests/script/scr_fixture.h"
#include "tests/support/tempdir.h"

namespace {

// The texts the tag-edit log received.
std::vector<std::string> logged() {
    std::vector<std::string> out;
    // A call recorded without arguments becomes an empty string, so the size of the result still
    // equals the number of log calls.
    for (const TestHostCall& c : testhost_calls_of("host_tagedit_log"))
        out.push_back(c.args.empty() ? "" : c.args[0]);
    return out;
}

// Two handlers that do nothing. The tests compare their addresses with the installed one to see
// whose handler is in force.
void test_new_handler() {}
void other_new_handler() {}

// The new-handler belongs to the whole process, so it is set to null around each test; otherwise a
// handler left by one test would be taken for the previous handler in the next.
class ScrEngineTest : public ScrTest {
protected:
    void SetUp() override {
        ScrTest::SetUp();
        std::set_new_handler(nullptr);
    }
    void TearDown() override {
        // The base goes first: if its teardown puts a saved handler back, the reset that follows
        // still clears it.
        ScrTest::TearDown();
        std::set_new_handler(nullptr);
    }
};

// ---- start and stop by program kind ------------------------------------------------

struct KindCase {
    int kind;     // host_program_kind
    bool engine;  // an instance is made
    bool reserve; // the memory reserve is held
};

class ScrEngineKindTest : public ScrEngineTest, public ::testing::WithParamInterface<KindCase> {};

// Runs one start and one stop for each KindCase. The engine and the reserve are expected
// separately, since a kind can have one without the other.
TEST_P(ScrEngineKindTest, StartMakesWhatTheProgramKindNeedsAndStopUndoesIt) {
    const KindCase& c = GetParam();
    set_kind(c.kind);
    // Installed before the start, so that the start has a recognisable handler to save and the
    // stop one to put back.
    std::set_new_handler(test_new_handler);
    ASSERT_EQ(scr_start_engine("/apps/plant"), 0);
    EXPECT_EQ(drw_app_dir, "/apps/plant");
    EXPECT_EQ(scr_engine() != nullptr, c.engine);
    EXPECT_EQ(scr_engine_started(), c.engine ? 1 : 0);
    EXPECT_EQ(scr_memory_reserved(), c.reserve ? 1 : 0);
    // Holding the reserve and having scr_out_of_memory installed go together; a kind without a
    // reserve must leave the caller's handler alone.
    EXPECT_EQ(std::get_new_handler(), c.reserve ? &scr_out_of_memory : &test_new_handler);
    EXPECT_EQ(scr_stop_engine(), 0);
    EXPECT_EQ(scr_engine(), nullptr);
    // Kind -1 holds a reserve but has no engine, so what the stop does with that reserve is left
    // out of these checks.
    if (c.engine) {
        EXPECT_EQ(scr_memory_reserved(), 0);
        // The handler before start is back, and the editor's (which made no
        // reserve) is left as it was instead of being replaced by null.
        EXPECT_EQ(std::get_new_handler(), &test_new_handler);
    }
}

// Kind -1 gives a reserve without an engine, kind 2 an engine without a reserve, and 0, 3 and 4
// give both.
INSTANTIATE_TEST_SUITE_P(Kinds, ScrEngineKindTest,
                         ::testing::Values(KindCase{-1, false, true}, KindCase{0, true, true},
                                           KindCase{2, true, false}, KindCase{3, true, true},
                                           KindCase{4, true, true}),
                         [](const ::testing::TestParamInfo<KindCase>& i) {
                             // Test names may hold only letters, digits and underscores, so the
                             // minus sign is spelled out: kind -1 becomes "kind_minus1".
                             return "kind" + std::string(i.param.kind < 0 ? "_minus" : "") +
                                    std::to_string(i.param.kind < 0 ? -i.param.kind : i.param.kind);
                         });

TEST_F(ScrEngineTest, TwoStartsMakeOneInstanceAndKeepOneReserve) {
    set_kind(3);
    std::set_new_handler(test_new_handler);
    ASSERT_EQ(scr_start_engine("/a"), 0);
    kvb_engine* first = scr_engine();
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(scr_start_engine("/b"), 0);
    // The second start keeps the instance but still takes over the new application directory, so a
    // repeated start is not wholly without effect.
    EXPECT_EQ(scr_engine(), first);
    EXPECT_EQ(drw_app_dir, "/b");
    EXPECT_EQ(scr_stop_engine(), 0);
    EXPECT_EQ(scr_engine(), nullptr);
    // The second start did not save scr_out_of_memory as the previous handler.
    EXPECT_EQ(std::get_new_handler(), &test_new_handler);
    EXPECT_EQ(scr_stop_engine(), 0); // destroys nothing a second time
    EXPECT_EQ(std::get_new_handler(), &test_new_handler);
}

TEST_F(ScrEngineTest, StartOptionsAndCallbacksAreOnTheInstance) {
    set_kind(2);
    ASSERT_EQ(scr_start_engine("/a"), 0);
    unsigned char options[KVB_OPTIONS_SIZE];
    // Reads the options back from the running instance instead of trusting what the start passed
    // in: byte 56 holds the point and byte 57 ends it with 0.
    ASSERT_EQ(kvb_control(scr_engine(), 13, 0, options), 1);
    EXPECT_EQ(options[56], '.');
    EXPECT_EQ(options[57], 0);
    // The model is registered: a second registration of the name is refused.
    EXPECT_EQ(kvb_model_register(scr_engine()), 3);
}

// A program hook that registers the model first, so that the library's
// registration is refused.
int register_twice() {
    // The result is dropped on purpose: this call takes the name, so the registration inside
    // ts_setup_extensions is the one refused, and its failure code reaches the start.
    kvb_model_register(scr_engine());
    return ts_setup_extensions();
}

TEST_F(ScrEngineTest, RefusedRegistrationFailsTheStartWithGroEfunc) {
    set_kind(3);
    // Entries left null keep the library's defaults, so only the set-up step differs from a normal
    // start.
    ScrProgramHooks hooks = {};
    hooks.setup_extensions = register_twice;
    scr_set_program_hooks(&hooks);
    // Makes raises go to the tag-edit log, which is where logged() finds the text of the failure.
    uException::log_raises(1);
    std::set_new_handler(test_new_handler);
    EXPECT_EQ(scr_start_engine("/a"), -1);
    // The failed start gave back its reserve and the new-handler before it.
    EXPECT_EQ(scr_memory_reserved(), 0);
    EXPECT_EQ(std::get_new_handler(), &test_new_handler);
    ASSERT_EQ(logged().size(), 1u);
    EXPECT_EQ(uException::code(), UEX_SCRIPT);
    char want[256];
    // The expected text comes from the same formatter, so the literal comparison below is needed
    // too: with the catalogue entry missing, both sides would fall back to the same "gro_efunc:
    // ..." text and still agree.
    scr_format_key(want, sizeof want, "gro_efunc", "sd", "ts_setup_extensions", -1);
    EXPECT_EQ(logged()[0], want);
    EXPECT_STREQ(want, "Function ts_setup_extensions failed with code -1.");
    // The failed start destroyed its instance; stop has nothing to do.
    EXPECT_EQ(scr_engine(), nullptr);
    EXPECT_EQ(scr_engine_started(), 0);
    EXPECT_EQ(scr_stop_engine(), 0);
    // The failed attempt counts as the one start of the process: a later start reports success,
    // yet makes no instance. Callers must look at scr_engine() and not only at the result.
    EXPECT_EQ(scr_start_engine("/a"), 0); // started once per process
    EXPECT_EQ(scr_engine(), nullptr);
}

int g_cleanups = 0;
int count_cleanup() {
    // Counts the call and then runs the library's own cleanup, so the stop still does its normal
    // work.
    g_cleanups++;
    return ts_cleanup_extensions();
}

TEST_F(ScrEngineTest, ProgramHooksReplaceOnlyTheirEntries) {
    EXPECT_EQ(scr_program_hooks().setup_extensions, &ts_setup_extensions);
    ScrProgramHooks hooks = {};
    hooks.cleanup_extensions = count_cleanup;
    scr_set_program_hooks(&hooks);
    EXPECT_EQ(scr_program_hooks().setup_extensions, &ts_setup_extensions);
    EXPECT_EQ(scr_program_hooks().cleanup_extensions, &count_cleanup);
    EXPECT_EQ(scr_program_hooks().lookup_tag, &scr_lookup_tag);
    g_cleanups = 0;
    set_kind(3);
    ASSERT_EQ(scr_start_engine("/a"), 0);
    // The second stop finds no instance and must not call the cleanup hook again, so the count
    // stays at 1.
    scr_stop_engine();
    scr_stop_engine();
    EXPECT_EQ(g_cleanups, 1);
}

// ---- the object model -----------------------------------------------------------------

std::string table_of(void (*define)(kvb_defset*)) {
    // Lets the given function fill a definition set and turns the set into one block of bytes. The
    // block is copied by its size, as it may contain zero bytes, and then given back with
    // kvb_free. A failed build yields an empty string.
    kvb_defset* set = kvb_new_definition_set();
    define(set);
    void* table = nullptr;
    uint32_t size = 0;
    if (!kvb_build_definition_table(set, &table, &size))
        return "";
    std::string bytes(static_cast<const char*>(table), size);
    kvb_free(table);
    return bytes;
}

TEST_F(ScrEngineTest, ObjectModelTableEqualsTheEngineToolsCopy) {
    std::string ours = table_of(scr_define_object_model);
    // Two failed builds would give two equal empty strings, so the comparison means something only
    // after this check.
    ASSERT_FALSE(ours.empty());
    EXPECT_EQ(ours, table_of(kvb_model_define));
}

// Compiles on the shared instance, which must have been started. The compiled code is thrown away;
// the caller gets the result code through the pointer and the error text as the return value.
std::string compile_on_shared(const char* text, int32_t* result) {
    void* code = nullptr;
    *result = scr_compile_source(scr_engine(), text, &code);
    kvb_free(code);
    return scr_last_compile_result().text.c_str();
}

TEST_F(ScrEngineTest, EveryClassMemberConstantBinderAndRoutineCompiles) {
    set_kind(2);
    ASSERT_EQ(scr_start_engine("/a"), 0);
    std::string text = test_read_file(QV_FIXTURE_DIR "/script/every_member.bas");
    ASSERT_FALSE(text.empty());
    int32_t r = -1;
    std::string why = compile_on_shared(text.c_str(), &r);
    EXPECT_EQ(r, KVB_OK) << why << " at line " << scr_last_compile_result().line;
}

TEST_F(ScrEngineTest, UndeclaredNameLeavesCodeLineAndColumn) {
    set_kind(2);
    ASSERT_EQ(scr_start_engine("/a"), 0);
    // Empties the shared result first, so that the values checked below can only come from this
    // compile.
    scr_last_compile_result().clear();
    int32_t r = -1;
    compile_on_shared("Option Explicit\nSub Main()\n    x = QV_BOX\nEnd Sub\n", &r);
    EXPECT_EQ(r, KVB_ERR_UNDECLARED);
    const uErrorInfo& e = scr_last_compile_result();
    EXPECT_EQ(e.code, KVB_ERR_UNDECLARED);
    EXPECT_EQ(e.line, 3);
    EXPECT_EQ(e.column, 5);
    EXPECT_NE(std::strstr(e.text.c_str(), "x"), nullptr);
}

TEST_F(ScrEngineTest, CallbacksKeepLow16BitsOfLinesAndColumns) {
    scr_compile_error_callback(nullptr, "bad", 7, 0x10003, 0x20004);
    const uErrorInfo& e = scr_last_compile_result();
    EXPECT_EQ(e.code, 7);
    EXPECT_EQ(e.line, 3);
    EXPECT_EQ(e.column, 4);
    EXPECT_STREQ(e.text.c_str(), "bad");
    // A compile error must not mark a runtime error as pending; the two callbacks fill separate
    // records.
    EXPECT_EQ(scr_runtime_error().pending, 0);
    scr_runtime_error_callback(nullptr, nullptr, 91, 0x12345, "x");
    EXPECT_EQ(scr_runtime_error().pending, 1);
    EXPECT_EQ(scr_runtime_error().code, 91);
    EXPECT_EQ(scr_runtime_error().line, 0x2345);
}

TEST_F(ScrEngineTest, ExtensionsOnAPrivateInstance) {
    int32_t err = 0;
    // An instance of its own, without scr_start_engine, shows that set-up and cleanup work on the
    // engine passed in and not on the shared one.
    kvb_engine* e = kvb_create_engine(2, 0, &err, 0, 4);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(scr_setup_extensions_impl(e, scr_extension_dispatch), 0);
    EXPECT_EQ(scr_setup_extensions_impl(e, scr_extension_dispatch), -1); // already registered
    EXPECT_EQ(scr_cleanup_extensions_impl(e), 0);
    EXPECT_EQ(scr_cleanup_extensions_impl(e), 0); // nothing left: still 0
    // Set-up succeeds again after the cleanup, which shows that the cleanup really took the
    // registration back and did not just return 0.
    EXPECT_EQ(scr_setup_extensions_impl(e, scr_extension_dispatch), 0);
    kvb_destroy_engine(e);
    EXPECT_EQ(scr_extension_dispatch(nullptr, 74, 0, nullptr), 0);
}

// ---- memory reserve -------------------------------------------------------------------

TEST_F(ScrEngineTest, ReserveOnceReleaseOnlyWhatWasMade) {
    std::set_new_handler(test_new_handler);
    scr_release_memory(); // nothing held: the handler stays
    EXPECT_EQ(std::get_new_handler(), &test_new_handler);
    // Reserving twice and releasing once must bring back test_new_handler. Had the second call
    // saved the current handler, the release would put scr_out_of_memory back.
    scr_reserve_memory();
    scr_reserve_memory();
    EXPECT_EQ(std::get_new_handler(), &scr_out_of_memory);
    scr_release_memory();
    EXPECT_EQ(std::get_new_handler(), &test_new_handler);
    // A handler installed after the release belongs to someone else; a further release holds
    // nothing and must not overwrite it with the older saved one.
    std::set_new_handler(other_new_handler);
    scr_release_memory();
    EXPECT_EQ(std::get_new_handler(), &other_new_handler);
}

TEST_F(ScrEngineTest, OutOfMemoryShowsNomemWithFatalCaptionAndExits1) {
    // The threadsafe style runs the test program anew for the child instead of going on from a
    // plain fork, so the child repeats this test up to the statement.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The echo makes the host calls appear in the child's error output, which is what the pattern
    // is matched against. The handler has to end the process itself: if it returned, the death
    // test would fail.
    EXPECT_EXIT(
        {
            testhost_set_echo(true);
            scr_reserve_memory();
            scr_out_of_memory();
        },
        ::testing::ExitedWithCode(1),
        "host_message_box.*Not enough memory\\..*Fatal error: not enough memory");
}

#if defined(__SANITIZE_ADDRESS__)
// GCC announces the address sanitizer with this macro; the branch below asks Clang through
// __has_feature.
#define SCR_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// The query has its own nested #if, because a preprocessor without __has_feature could not parse
// the call even behind a defined() test on the same line.
#define SCR_ASAN 1
#endif
#endif

TEST_F(ScrEngineTest, ExhaustedHeapAfterStartEndsTheProgramWith1) {
#ifdef SCR_ASAN
    GTEST_SKIP() << "the sanitizer's allocator reports a failed allocation itself";
#else
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Kind 3 holds the reserve, so its start installs scr_out_of_memory.
    set_kind(3);
    // Here the handler is reached through operator new, not called directly. A quarter of SIZE_MAX
    // is more than can be allocated; volatile hides the size from the compiler, and the write to
    // p[0] keeps the allocation in use.
    EXPECT_EXIT(
        {
            testhost_set_echo(true);
            scr_start_engine("/a");
            volatile std::size_t n = SIZE_MAX / 4;
            char* p = new char[n];
            p[0] = 1;
        },
        ::testing::ExitedWithCode(1), "host_message_box.*Not enough memory\\.");
#endif
}

// ---- message hook ---------------------------------------------------------------------

TEST_F(ScrEngineTest, MessageBoxIsTheHostsGeneralBoxOfAnInformationMessage) {
    // The scripted 1211 is an answer the test can recognise: getting it back shows that the host's
    // result is passed through unchanged.
    testhost_script("host_message_box", 1211);
    EXPECT_EQ(scr_message_box("Script failed", "Script Error"), 1211);
    ASSERT_EQ(testhost_count("host_message_box"), 1);
    TestHostCall c = testhost_last("host_message_box");
    EXPECT_EQ(c.args, (std::vector<std::string>{"Script failed", "Script Error", "32"}));
    EXPECT_EQ(mbox_style_of_kind(32), MBK_WARN_OK) << "the box host_show_message shows";
    EXPECT_EQ(testhost_count("host_show_message"), 0);
}

TEST_F(ScrEngineTest, TheLogTakesMessagesAndRaisesUntilTheEnd) {
    // The log now answers 1211, so the same value from scr_message_box shows that the log's answer
    // replaces that of the box.
    testhost_set_default("host_tagedit_log", 1211);
    scr_log_messages_begin();
    EXPECT_EQ(scr_message_box("Script failed", "Script Error"), 1211);
    EXPECT_EQ(testhost_count("host_message_box"), 0);
    Raised r = catch_raise([] { uRaiseKey(UEX_FILE, "gro_badfile", "/d/x.gs"); });
    ASSERT_TRUE(r.raised);
    ASSERT_EQ(logged().size(), 2u);
    EXPECT_EQ(logged()[0], "Script failed");
    EXPECT_EQ(logged()[1], "Error reading or writing file /d/x.gs.");
    scr_log_messages_end();
    // After the end neither the raise nor the message may reach the log: its count stays at 2, and
    // the message goes to the host's box instead.
    catch_raise([] { uRaiseKey(UEX_FILE, "gro_badfile", "/d/y.gs"); });
    EXPECT_EQ(scr_message_box("Shown", "Script Error"), 0);
    EXPECT_EQ(logged().size(), 2u);
    EXPECT_EQ(testhost_count("host_message_box"), 1);
}

// The end puts uException's logging back as the begin found it.
TEST_F(ScrEngineTest, TheEndPutsTheRaiseLoggingBack) {
    for (int before : {0, 1}) {
        uException::log_raises(before);
        scr_log_messages_begin();
        scr_log_messages_end();
        // log_raises returns the setting it replaces, so this call both reads the restored state
        // and switches the logging off.
        EXPECT_EQ(uException::log_raises(0), before) << before;
    }
}

// ---- catalogue formats ------------------------------------------------------------------

TEST_F(ScrEngineTest, KeyTextIsAFormatOnlyWhenItsConversionsMatch) {
    char out[256];
    EXPECT_STREQ(scr_format_key(out, sizeof out, "gro_efunc", "sd", "f", 3),
                 "Function f failed with code 3.");
    // gro_efunc takes a text and an int: two texts are appended instead.
    EXPECT_STREQ(scr_format_key(out, sizeof out, "gro_efunc", "ss", "f", "%n"),
                 "Function %s failed with code %d.: f, %n");
    // An unknown key stands in for its own text, with the argument appended in the same way.
    EXPECT_STREQ(scr_format_key(out, sizeof out, "no_such_key", "d", 5), "no_such_key: 5");
}

} // namespace
