// Tests of CompiledScript (its stream record, copies, scripts, entry checks
// and procedure lines) and the engine layer beneath it.
#include "script/scr_code.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/ustream.h"
#include "tests/script/scr_fixture.h"
#include "tests/support/tempdir.h"

namespace {

const int32_t k_id = 77; // stream identifier of the test files

// Each test gets its own engine, and a source text goes through it into a CompiledScript by way of
// compile(). write_raw() and read_back() work at the other end: they put hand-made bytes in a file
// of the temporary directory and let CompiledScript read them, so a record can be tested without
// compiling anything.
class ScrCodeTest : public ScrTest {
protected:
    void SetUp() override {
        ScrTest::SetUp();
        int32_t err = 0;
        engine_ = kvb_create_engine(3, 0, &err, 0, 10000);
        kvb_control(engine_, 7, 0, reinterpret_cast<void*>(&scr_compile_error_callback));
        // A fatal failure here makes the test framework skip the test body, but TearDown still
        // runs.
        ASSERT_EQ(scr_setup_extensions_impl(engine_, scr_extension_dispatch), 0);
    }
    void TearDown() override {
        // The engine goes before the base fixture is torn down, the reverse of the order in SetUp.
        kvb_destroy_engine(engine_);
        ScrTest::TearDown();
    }
    // Compiles text into cs with the prologue line count; the engine result.
    int compile(const char* text, CompiledScript* cs, int32_t prologue = 0) {
        // Starts null because the kvb_free below runs after a failed compile too.
        void* code = nullptr;
        int r = scr_compile_source(engine_, text, &code);
        // After a failed compile cs keeps what it held before. set_code has to take its own copy,
        // since the engine's block is freed right after it and the tests go on reading cs.
        if (r == KVB_OK)
            cs->set_code(code, prologue);
        kvb_free(code);
        return r;
    }
    std::string path(const char* name) { return dir_.file(name); }
    // Writes a stream file whose only record is bytes.
    void write_raw(const std::string& p, const std::string& bytes) {
        uStreamFile s;
        // The last argument is the mode: 0 writes the file, 1 (as in read_back) reads it.
        s.open(k_id, p.c_str(), 0);
        s.write(bytes.data(), static_cast<int>(bytes.size()));
        s.close();
    }
    // Open, read and close run under catch_raise, so a raise from one of them comes back as the
    // result. The close is then skipped and s is left to its destructor.
    Raised read_back(const std::string& p, CompiledScript* cs) {
        uStreamFile s;
        Raised r = catch_raise([&] {
            s.open(k_id, p.c_str(), 1);
            cs->read(s);
            s.close();
        });
        return r;
    }

    kvb_engine* engine_ = nullptr;
    TestTempDir dir_;
};

// Lowest byte first whatever the host's byte order: le32(12) gives 0C 00 00 00.
std::string le32(uint32_t v) {
    std::string b(4, 0);
    for (int i = 0; i < 4; i++)
        b[i] = static_cast<char>(v >> (8 * i));
    return b;
}
std::string le16(uint16_t v) {
    // The braces choose the character-list constructor, giving a two-byte string; parentheses
    // would mean a count and a fill character.
    return std::string{static_cast<char>(v), static_cast<char>(v >> 8)};
}

// A source needs a procedure to give code: "Dim x" alone ends with KVB_NO_PROGRAM (see
// CompileSourceResults).
const char* k_main = "Sub Main()\nEnd Sub\n";

// ---- the stream record ---------------------------------------------------------------

TEST_F(ScrCodeTest, RecordRoundTripsWithAndWithoutCode) {
    CompiledScript with;
    ASSERT_EQ(compile(k_main, &with, 9), KVB_OK);
    ASSERT_TRUE(with.has_code());
    CompiledScript without;
    // Without code the line count still travels (the holder is empty).
    struct Case {
        const CompiledScript* src;
        const char* file;
    } cases[] = {{&with, "with.gc"}, {&without, "without.gc"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        uStreamFile s;
        s.open(k_id, path(c.file).c_str(), 0);
        c.src->write(s);
        s.close();
        CompiledScript back;
        ASSERT_FALSE(read_back(path(c.file), &back).raised);
        EXPECT_EQ(back.code_size(), c.src->code_size());
        EXPECT_EQ(back.prologue_lines(), c.src->prologue_lines());
        EXPECT_EQ(back.version(), SCR_CODE_VERSION);
        if (c.src->has_code())
            EXPECT_EQ(std::memcmp(back.code(), c.src->code(), c.src->code_size()), 0);
        else
            EXPECT_EQ(back.code(), nullptr);
    }
}

TEST_F(ScrCodeTest, RecordBytesAreFieldByField) {
    CompiledScript cs;
    // The current layout: the marker 0xFFFFFFFF, a 2-byte version, a 4-byte code size, the code
    // and a 4-byte line count, here 4 + 2 + 4 + 4 + 4 = 18 bytes.
    std::string rec = le32(0xFFFFFFFF) + le16(3) + le32(4) + "ABCD" + le32(12);
    write_raw(path("v3.gc"), rec);
    ASSERT_FALSE(read_back(path("v3.gc"), &cs).raised);
    EXPECT_EQ(cs.version(), 3);
    EXPECT_EQ(cs.prologue_lines(), 12);
    // A copy keeps the foreign code byte for byte and writes it back as read.
    CompiledScript copy(cs);
    uStreamFile s;
    s.open(k_id, path("again.gc").c_str(), 0);
    copy.write(s);
    s.close();
    uStreamFile a;
    a.open(k_id, path("again.gc").c_str(), 1);
    // The buffer has exactly the length of the original record, so nothing remaining after the
    // read proves that the copy wrote no extra bytes.
    std::string bytes(rec.size(), 0);
    a.read(bytes.data(), static_cast<int>(bytes.size()));
    EXPECT_EQ(a.remaining(), 0);
    a.close();
    EXPECT_EQ(bytes, rec);
}

TEST_F(ScrCodeTest, OldLayoutRecordIsReadAsVersion1) {
    CompiledScript cs;
    // The old layout has neither marker nor version and begins with the code size: 4 + 5 + 4 = 13
    // bytes. A first field other than 0xFFFFFFFF is what tells it from the newer one.
    write_raw(path("old.gc"), le32(5) + "HELLO" + le32(3));
    ASSERT_FALSE(read_back(path("old.gc"), &cs).raised);
    EXPECT_EQ(cs.version(), SCR_CODE_VERSION_OLD);
    EXPECT_EQ(cs.code_size(), 5u);
    EXPECT_EQ(std::string(static_cast<const char*>(cs.code()), 5), "HELLO");
    EXPECT_EQ(cs.prologue_lines(), 3);
}

TEST_F(ScrCodeTest, DamagedRecordsFailWithBadfile) {
    // Each record breaks one rule. In the third, the size 3 uses up the last bytes, so none are
    // left for the line count; 0xFFFFFFFE is not the marker and is -2 as a signed size; the short
    // header ends after 6 bytes, before its size field.
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"size beyond the stream", le32(0xFFFFFFFF) + le16(4) + le32(0x7FFFFFF0) + "ab" + le32(0)},
        {"old size beyond the stream", le32(0x40000000) + "abc"},
        {"size leaves no line count", le32(0xFFFFFFFF) + le16(4) + le32(3) + "abc"},
        {"negative old size", le32(0xFFFFFFFE) + le32(0)},
        {"short header", le32(0xFFFFFFFF) + le16(4)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_raw(path("bad.gc"), c.bytes);
        // A new holder for each record, so that has_code() below speaks for this read alone.
        CompiledScript cs;
        Raised r = read_back(path("bad.gc"), &cs);
        ASSERT_TRUE(r.raised);
        EXPECT_EQ(r.code, -3);
        EXPECT_EQ(r.text, key_text("gro_badfile", path("bad.gc").c_str()));
        EXPECT_FALSE(cs.has_code());
    }
}

// ---- holding code -----------------------------------------------------------------------

TEST_F(ScrCodeTest, SetCodeOfSizeZeroLeavesTheHolderEmpty) {
    CompiledScript cs;
    // The holder is filled with real code first, so the test shows that size 0 drops the earlier
    // code and that the line count 7 is not taken over.
    ASSERT_EQ(compile(k_main, &cs, 4), KVB_OK);
    unsigned char not_code[64] = {}; // the engine gives size 0 for it
    cs.set_code(not_code, 7);
    EXPECT_FALSE(cs.has_code());
    EXPECT_EQ(cs.code_size(), 0u);
    EXPECT_EQ(cs.prologue_lines(), 0);
}

TEST_F(ScrCodeTest, CopiesAssignmentAndCloneAreDeep) {
    CompiledScript a;
    ASSERT_EQ(compile(k_main, &a, 2), KVB_OK);
    CompiledScript b;
    // b already exists, so this runs the assignment operator; an initialisation would run the copy
    // constructor.
    b = a;
    uObject* c = a.clone();
    auto* cc = dynamic_cast<CompiledScript*>(c);
    ASSERT_NE(cc, nullptr);
    for (const CompiledScript* x :
         {static_cast<const CompiledScript*>(&b), static_cast<const CompiledScript*>(cc)}) {
        EXPECT_NE(x->code(), a.code());
        EXPECT_EQ(x->code_size(), a.code_size());
        EXPECT_EQ(x->prologue_lines(), 2);
        EXPECT_EQ(std::memcmp(x->code(), a.code(), a.code_size()), 0);
    }
    // Clearing the source shows that b has its own block and does not look into that of a.
    a.clear();
    EXPECT_EQ(a.prologue_lines(), 0);
    EXPECT_TRUE(b.has_code());
    delete c;
}

TEST_F(ScrCodeTest, ProcedureLineCountsFromTheUserText) {
    std::string text;
    for (int i = 0; i < 9; i++)
        text += "' prologue line\n";
    text += "Sub OnClick()\nEnd Sub\nFunction Calc() As Integer\nEnd Function\n";
    CompiledScript cs;
    ASSERT_EQ(compile(text.c_str(), &cs, 9), KVB_OK);
    EXPECT_EQ(cs.procedure_line("OnClick"), 1);
    EXPECT_EQ(cs.procedure_line("onclick"), 1);
    EXPECT_EQ(cs.procedure_line("CALC"), 3);
    EXPECT_EQ(cs.procedure_line("Missing"), -1);
    EXPECT_EQ(CompiledScript().procedure_line("OnClick"), -1);
}

// ---- scripts and entries ------------------------------------------------------------------

TEST_F(ScrCodeTest, MakeScriptWithoutCodeCallsNoEngine) {
    CompiledScript empty;
    // The null engine shows that the check for missing code comes before the engine is used.
    Raised r = catch_raise([&] { empty.make_script(nullptr); });
    ASSERT_TRUE(r.raised);
    EXPECT_EQ(r.code, -6);
    EXPECT_EQ(r.text, uMsgText("gro_invnullexe"));
    EXPECT_EQ(testhost_count("host_report_error"), 0);
}

TEST_F(ScrCodeTest, ForeignCodeIsReportedOnceAndRaisesErrmkscript) {
    // Reading does not examine the code bytes, so this record loads without a raise and the
    // failure comes from make_script.
    write_raw(path("v3.gc"), le32(0xFFFFFFFF) + le16(3) + le32(8) + "FOREIGN!" + le32(0));
    CompiledScript cs;
    ASSERT_FALSE(read_back(path("v3.gc"), &cs).raised);
    Raised r = catch_raise([&] { cs.make_script(engine_); });
    ASSERT_TRUE(r.raised);
    EXPECT_EQ(r.code, -6);
    ASSERT_EQ(testhost_count("host_report_error"), 1);
    TestHostCall c = testhost_last("host_report_error");
    ASSERT_EQ(c.args.size(), 2u);
    EXPECT_EQ(c.args[0], "create script err # 1\n %s");
    EXPECT_FALSE(c.args[1].empty());
    char want[512];
    // The engine's own message is taken from the recorded report, so the test does not fix its
    // wording; the check after it fixes the start of the text without the formatter.
    scr_format_key(want, sizeof want, "gro_errmkscript", "ds", 1, c.args[1].c_str());
    EXPECT_EQ(r.text, want);
    EXPECT_EQ(r.text.rfind("The script could not be created (error 1): ", 0), 0u);
}

TEST_F(ScrCodeTest, MadeScriptAndEntryChecks) {
    CompiledScript cs;
    ASSERT_EQ(compile("Sub OnClick(b As Integer, x As Long, y As Long)\nEnd Sub\n"
                      "Sub Main()\nEnd Sub\n",
                      &cs),
              KVB_OK);
    kvb_script* s = cs.make_script(engine_);
    ASSERT_NE(s, nullptr);
    // The caller owns the script that make_script returns.
    kvb_destroy_script(s);

    // Names match without regard to case. OnClick declares three arguments, so two give 11, while
    // an unknown name gives 2.
    struct Case {
        const char* name;
        int args;
        int want;
    } cases[] = {{"Main", 0, 0}, {"onclick", 3, 0}, {"OnClick", 2, 11}, {"Nothing", 0, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kvb_entry e{};
        std::strncpy(e.name, c.name, 80);
        e.arg_count = static_cast<uint16_t>(c.args);
        e.arg_types = c.args > 0 ? scr_arg_types_block(c.args) : nullptr;
        EXPECT_EQ(cs.check_entry(&e), c.want);
    }
    kvb_entry e{};
    std::strncpy(e.name, "Main", 80);
    EXPECT_EQ(CompiledScript().check_entry(&e), -1);
}

TEST_F(ScrCodeTest, ArgumentTypeBlocks) {
    const uint8_t* b = scr_arg_types_block(3);
    EXPECT_EQ(b[0], KVB_INTEGER);
    EXPECT_EQ(b[SCR_ARGREC_SIZE], KVB_LONG);
    EXPECT_EQ(b[2 * SCR_ARGREC_SIZE], KVB_LONG);
    // The block for three arguments has been checked by now, so the test does not depend on
    // whether the two calls share storage.
    b = scr_arg_types_block(2);
    EXPECT_EQ(b[0], KVB_LONG);
    EXPECT_EQ(b[SCR_ARGREC_SIZE], KVB_LONG);
    EXPECT_EQ(b[2 * SCR_ARGREC_SIZE], 0);
    // Byte 0 of a record is the type; the rest of the record has to be zero.
    for (int i = 1; i < SCR_ARGREC_SIZE; i++)
        ASSERT_EQ(b[i], 0) << i;
}

TEST_F(ScrCodeTest, CompileSourceResults) {
    void* code = reinterpret_cast<void*>(1);
    EXPECT_EQ(scr_compile_source(engine_, nullptr, &code), -1);
    EXPECT_EQ(scr_compile_source(engine_, "Dim x\n", &code), KVB_NO_PROGRAM);
    EXPECT_EQ(scr_compile_source(engine_, "Sub Main(\nEnd Sub\n", &code), KVB_ERR_SYNTAX);
    EXPECT_EQ(scr_last_compile_result().line, 1);
}

TEST_F(ScrCodeTest, ProcedureRecordFields) {
    CompiledScript cs;
    ASSERT_EQ(compile("Dim a\nSub One()\n  Dim x\nEnd Sub\n", &cs), KVB_OK);
    uint8_t* rec = scr_new_procedure_record();
    kvb_enum* en = scr_first_procedure(cs.code(), cs.code_size(), rec);
    ASSERT_NE(en, nullptr);
    EXPECT_STREQ(scr_procedure_name(rec), "One");
    EXPECT_EQ(scr_procedure_first_line(rec), 2);
    EXPECT_EQ(scr_procedure_last_line(rec), 4);
    uint8_t copy[SCR_PROCREC_SIZE];
    scr_copy_procedure_record(copy, rec);
    EXPECT_EQ(std::memcmp(copy, rec, SCR_PROCREC_SIZE), 0);
    EXPECT_EQ(scr_next_procedure(en, rec), 0);
    kvb_end_enumeration(en);
    scr_free_record(rec);
}

} // namespace
