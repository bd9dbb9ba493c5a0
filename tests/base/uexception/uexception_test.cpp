// Tests of the exception object, its handler chain and the grobj texts.
#include "base/uexception.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/msg.h"
#include "base/uobject.h"
#include "base/ustring.h"
#include "tests/base/uexception/uraise.h"

namespace {

std::vector<std::pair<int, std::string>> g_seen;

int record_handler(int code, const char* text) {
    g_seen.emplace_back(code, text);
    return 7;
}

int other_handler(int, const char*) {
    return 0;
}

class UExceptionTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        msg_set_root(QV_SOURCE_DIR "/data");
        uMsgInit();
    }
    void SetUp() override {
        g_seen.clear();
        uException::set_handler(nullptr);
    }
    void TearDown() override { uException::set_handler(nullptr); }
};

TEST_F(UExceptionTest, GuardedBlockGivesHandlersText) {
    uException::set_handler(record_handler);
    Raised r = catch_raise([] { uRaiseKey(UEX_FILE, "gro_badfile", "/data/x.gs"); });
    ASSERT_TRUE(r.raised);
    EXPECT_EQ(r.code, -3);
    EXPECT_EQ(r.text, "Error reading or writing file /data/x.gs.");
    ASSERT_EQ(g_seen.size(), 1u);
    EXPECT_EQ(g_seen[0].first, -3);
    EXPECT_EQ(g_seen[0].second, r.text);
}

TEST_F(UExceptionTest, RaiseThrowsPointerToTheInstance) {
    uException::reset();
    try {
        uException::raise(-6, "bad %s %d", "arg", 3);
        FAIL() << "raise returned";
    } catch (uException* e) {
        EXPECT_EQ(e, uException::current());
        EXPECT_EQ(uException::check(), 1);
        EXPECT_EQ(uException::code(), -6);
        EXPECT_STREQ(uException::text(), "bad arg 3");
    }
}

TEST_F(UExceptionTest, ResetClearsAndSettersSetTheFlag) {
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
    std::string longtext(3000, 'x');
    Raised r = catch_raise([&] { uException::raise(-5, "%s", longtext.c_str()); });
    EXPECT_EQ(r.text.size(), 1024u);
    uException::set_text(longtext.c_str());
    EXPECT_EQ(std::string(uException::text()).size(), 1024u);
}

TEST_F(UExceptionTest, HandlerChainRestoresPrevious) {
    uException::set_handler(record_handler);
    uExceptionHandler saved = uException::handler();
    uException::set_handler(other_handler);
    catch_raise([] { uRaiseNoMemory(); });
    EXPECT_TRUE(g_seen.empty());
    uException::set_handler(saved);
    Raised r = catch_raise([] { uRaiseNoMemory(); });
    EXPECT_EQ(r.code, -2);
    EXPECT_EQ(r.text, "Not enough memory.");
    ASSERT_EQ(g_seen.size(), 1u);
}

TEST_F(UExceptionTest, PassOnAfterCleanUp) {
    int cleaned = 0;
    Raised r = catch_raise([&] {
        try {
            uRaiseKey(UEX_FILE, "gro_badfileid", "/a/b");
        } catch (...) {
            uException::check();
            cleaned++;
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
        EXPECT_NE(t, c.key) << c.key << " has no text";
        EXPECT_EQ(t.find("%s") != std::string::npos, c.takes_path) << c.key;
        Raised r = catch_raise([&] { uRaiseKey(-3, c.key, c.takes_path ? "/f" : nullptr); });
        EXPECT_EQ(r.text.find('%'), std::string::npos) << c.key << ": " << r.text;
    }
}

TEST(UExceptionDeathTest, CheckWithoutRaiseAborts) {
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
                throw 42;
            } catch (...) {
                uException::check();
            }
        },
        "");
}

} // namespace
