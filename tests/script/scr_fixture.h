// Shared pieces of the script-support tests: the catalogues of the source
// tree, a clean engine module per test, and a catcher of library raises.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "base/msg.h"
#include "base/uexception.h"
#include "script/scr_engine.h"
#include "tests/base/uexception/uraise.h"
#include "tests/support/testhost.h"

class ScrTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        msg_set_root(QV_SOURCE_DIR "/data");
        uMsgInit();
    }
    void SetUp() override {
        testhost_reset();
        scr_engine_reset();
        scr_set_program_hooks(nullptr);
        uException::log_raises(0);
    }
    void TearDown() override {
        scr_engine_reset();
        scr_set_program_hooks(nullptr);
        uException::log_raises(0);
    }
    static void set_kind(int kind) { testhost_set_default("host_program_kind", kind); }
};
