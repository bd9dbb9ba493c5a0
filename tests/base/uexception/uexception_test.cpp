// Tests of the exception object, its logging and the grobj texts.
#include "base/uexception.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/msg.h"
#include "base/uobject.h"
#include "base/ustring.h"
#include "tests/base/uexception/uraise.h"
#include "tests/support/testhost.h"

namespace {

// The texts the host's tag-edit log received.
std::vector<std::string> logged() {
    std::vector<std::string> out;
    // Keeps only the first argument of each call, and an empty text for a call without arguments,
    // so the number of entries still equals the number of calls.
    for (const TestHostCall& c : testhost_calls_of("host_tagedit_log"))
        out.push_back(c.args.empty() ? "" : c.args[0]);
    return out;
}

class UExceptionTest : public ::testing::Test {
protected:
    // Loads the message catalogue once for the suite, from the source tree, because the tests
    // compare texts taken from it.
    static void SetUpTestSuite() {
        msg_set_root(QV_SOURCE_DIR "/data");
        uMsgInit();
    }
    void SetUp() override {
        testhost_reset();
        // The logging switch is static and outlives a test, so it is turned off before and after
        // each one.
        uException::log_raises(0);
    }
    void TearDown() override { uException::log_raises(0); }
};

TEST_F(UExceptionTest, GuardedBlockGivesTheLogTheText) {
    uException::log_raises(1);
    Raised r = catch_raise([] { uRaiseKey(UEX_FILE, "gro_badfile", "/data/x.gs"); });
    ASSERT_TRUE(r.raised);
    EXPECT_EQ(r.code, -3);
    EXPECT_EQ(r.text, "Error reading or writing file /data/x.gs.");
    // Comparing the whole list also proves that the raise was logged exactly once.
    EXPECT_EQ(logged(), std::vector<std::string>{r.text});
}

TEST_F(UExceptionTest, RaiseThrowsPointerToTheInstance) {
    uException::reset();
    try {
        uException::raise(-6, "bad %s %d", "arg", 3);
        // Reached only if raise comes back to its caller, which it must not do.
        FAIL() << "raise returned";
    } catch (uException* e) {
        // The thrown pointer is the shared instance itself, so a handler must not delete it.
        EXPECT_EQ(e, uException::current());
        EXPECT_EQ(uException::check(), 1);
        EXPECT_EQ(uException::code(), -6);
        EXPECT_STREQ(uException::text(), "bad arg 3");
    }
}

TEST_F(UExceptionTest, ResetClearsAndSettersSetTheFlag) {
    // Setting a code or a text marks the exception as set without throwing anything.
    uException::set_code(-2);
    EXPECT_EQ(uException::is_set(), 1);
    uException::reset();
    EXPECT_EQ(uException::is_set(), 0);
    EXPECT_EQ(uException::code(), 0);
    EXPECT_STREQ(uException::text(), "");
    uException::set_text("hello");
    EXPECT_EQ(uException::is_set(), 1);
    EXPECT_STREQ(uException::text(), "hello");
}

TEST_F(UExceptionTest, TextIsCutAt1024) {
    // Well over the limit, so both ways in, raise and set_text, have to cut the text to 1024
    // characters.
    std::string longtext(3000, 'x');
    Raised r = catch_raise([&] { uException::raise(-5, "%s", longtext.c_str()); });
    EXPECT_EQ(r.text.size(), 1024u);
    uException::set_text(longtext.c_str());
    EXPECT_EQ(std::string(uException::text()).size(), 1024u);
}

TEST_F(UExceptionTest, LoggingGivesBackTheSettingBefore) {
    EXPECT_EQ(uException::log_raises(1), 0);
    // log_raises returns the setting it replaces, which lets a caller silence logging for a while
    // and put it back afterwards.
    const int saved = uException::log_raises(0);
    EXPECT_EQ(saved, 1);
    catch_raise([] { uRaiseNoMemory(); });
    EXPECT_TRUE(logged().empty());
    uException::log_raises(saved);
    Raised r = catch_raise([] { uRaiseNoMemory(); });
    EXPECT_EQ(r.code, -2);
    EXPECT_EQ(r.text, "Not enough memory.");
    // Only the second raise appears, since the first happened while logging was off.
    EXPECT_EQ(logged(), std::vector<std::string>{"Not enough memory."});
}

TEST_F(UExceptionTest, PassOnAfterCleanUp) {
    int cleaned = 0;
    Raised r = catch_raise([&] {
        try {
            uRaiseKey(UEX_FILE, "gro_badfileid", "/a/b");
        } catch (...) {
            // Confirms that the caught exception is one of ours before cleaning up; check aborts
            // when none is set.
            uException::check();
            cleaned++;
            // Throws the pending exception again, so the outer catch still sees the original code
            // and text.
            uException::throw_current();
        }
    });
    EXPECT_EQ(cleaned, 1);
    EXPECT_EQ(r.code, -3);
    EXPECT_EQ(r.text, "File /a/b does not belong to this drawing.");
}

TEST_F(UExceptionTest, DefaultCloneRaisesNoMemory) {
    uObject o;
    Raised r = catch_raise([&] { o.clone(); });
    EXPECT_EQ(r.code, -2);
    EXPECT_EQ(r.text, key_text("gro_nomem"));
}

TEST_F(UExceptionTest, UnknownKeyIsItsOwnText) {
    EXPECT_STREQ(uMsgText("gro_nosuchkey"), "gro_nosuchkey");
    Raised r = catch_raise([] { uRaiseKey(UEX_FILE, "gro_nosuchkey", "/p"); });
    // The unknown key has no %s to take the path, so the path is appended after a colon.
    EXPECT_EQ(r.text, "gro_nosuchkey: /p");
}

TEST_F(UExceptionTest, EveryKeyHasACatalogueTextThatTakesItsArgument) {
    struct Case {
        const char* key;
        bool takes_path;
    };
    const Case cases[] = {
        {"gro_nomem", false},        {"nomem", false},          {"gro_invfmtstring", false},
        {"gro_invstrtoobig", false}, {"gro_invopenmode", true}, {"gro_invbintext", true},
        {"gro_badfile", true},       {"gro_ereopenfile", true}, {"gro_invnullarg", false},
        {"gro_invsetpos", true},     {"gro_invseekspot", true}, {"gro_efilewonly", true},
        {"gro_efileronly", true},    {"gro_badfilecrc", true},  {"gro_badfilevrsn", true},
        {"gro_badfileid", true},
    };
    for (const Case& c : cases) {
        std::string t = uMsgText(c.key);
        // An unknown key comes back as its own text, so a difference proves that the catalogue has
        // an entry.
        EXPECT_NE(t, c.key) << c.key << " has no text";
        EXPECT_EQ(t.find("%s") != std::string::npos, c.takes_path) << c.key;
        Raised r = catch_raise([&] { uRaiseKey(-3, c.key, c.takes_path ? "/f" : nullptr); });
        // A percent sign left over would mean a placeholder that was not filled.
        EXPECT_EQ(r.text.find('%'), std::string::npos) << c.key << ": " << r.text;
    }
}

TEST(UExceptionDeathTest, CheckWithoutRaiseAborts) {
    // The statement runs in a child process, so the abort does not end the test program. The empty
    // pattern accepts whatever is printed.
    EXPECT_DEATH(
        {
            uException::reset();
            uException::check();
        },
        "");
}

TEST(UExceptionDeathTest, ForeignExceptionInCatchAllAborts) {
    EXPECT_DEATH(
        {
            uException::reset();
            try {
                // An int thrown directly never sets the exception state, so check finds nothing
                // set and aborts instead of treating it as a known error.
                throw 42;
            } catch (...) {
                uException::check();
            }
        },
        "");
}

} // namespace
