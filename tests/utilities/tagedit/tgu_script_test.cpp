// Pictotags' own versions of the script layer's routines, installed
// through the program hooks.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "anim/tgrep.h"
#include "base/msg.h"
#include "base/uexception.h"
#include "script/scr_engine.h"
#include "script/scr_scan.h"
#include "tests/support/tempdir.h"
#include "tests/support/testhost.h"
#include "utilities/tagedit/tgu.h"

namespace {

class TguScript : public ::testing::Test {
protected:
    void SetUp() override {
        testhost_reset();
        msg_set_root(QV_SOURCE_DIR "/data");
        scr_engine_reset();
        const ScrProgramHooks own = {tgu_setup_extensions, tgu_cleanup_extensions,
                                     tgu_tag_rtdb_info};
        scr_set_program_hooks(&own);
    }
    void TearDown() override {
        scr_engine_reset();
        scr_set_program_hooks(nullptr);
        uException::reset();
    }
    TestTempDir app_{"tguscr"};
};

TEST_F(TguScript, TheEngineStartsAndStopsWithTheOwnRegistration) {
    ASSERT_EQ(scr_start_engine(app_.path().c_str()), 0);
    EXPECT_EQ(scr_engine_started(), 1);
    EXPECT_EQ(scr_stop_engine(), 0);
    EXPECT_EQ(scr_engine_started(), 0);
}

// A registration the engine refuses (the model is registered already)
// raises with the program's text and answers -1.
TEST_F(TguScript, ARefusedRegistrationRaisesWithTheProgramsText) {
    ASSERT_EQ(scr_start_engine(app_.path().c_str()), 0);
    EXPECT_EQ(tgu_setup_extensions(), -1);
    EXPECT_EQ(uException::is_set(), 1);
    EXPECT_STREQ(uException::text(), tgrep_msg("CANT_SETUP_QUARVANE_EXT"));
    EXPECT_STRNE(uException::text(), "CANT_SETUP_QUARVANE_EXT");
}

// Script messages reach the general box, which Pictotags answers with a
// line of its log and 0 (utilities/tagedit/host.cpp), inside the logging
// bracket or not.
TEST_F(TguScript, ScriptMessagesGoToTheGeneralBoxOrTheTagEditLog) {
    EXPECT_EQ(scr_message_box("a script message", "caption"), 0);
    ASSERT_EQ(testhost_count("host_message_box"), 1);
    EXPECT_EQ(testhost_last("host_message_box").args.at(0), "a script message");
    scr_log_messages_begin();
    EXPECT_EQ(scr_message_box("a logged message", "caption"), 0);
    scr_log_messages_end();
    ASSERT_EQ(testhost_count("host_tagedit_log"), 1);
    EXPECT_EQ(testhost_last("host_tagedit_log").args.at(0), "a logged message");
    EXPECT_EQ(testhost_count("host_show_message"), 0);
}

TEST_F(TguScript, NoTagHasRealTimeInformation) {
    ScrTagInfo info;
    std::memset(&info, 0x5A, sizeof info);
    EXPECT_EQ(scr_program_hooks().lookup_tag("LEVEL1", &info), -1);
    EXPECT_EQ(info.found, 0);
    EXPECT_EQ(info.dims, 0);
    EXPECT_EQ(info.structure, 0);
}

} // namespace
