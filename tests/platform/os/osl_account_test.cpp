// Tests of the machine-accounts log-on check.
#include "platform/os/osl_account.h"

#include <gtest/gtest.h>

namespace {

// No account of this machine has the name: the check refuses it.  (One
// case: PAM delays every refusal.)
TEST(OslAccount, TheMachineRefusesAnAccountItDoesNotHold) {
    EXPECT_EQ(osl_account_logon("qv-no-such-account", "pw"), -1);
}

} // namespace
