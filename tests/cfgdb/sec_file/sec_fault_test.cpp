// Tests of the security-file rewrites under failing writes, syncs and
// renames (fault injection): each reports every failure and leaves the
// files with their old bytes or the new content complete, and no temporary
// file behind.
#include "cfgdb/sec_file.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "platform/os/osl.h"
#include "tests/support/fault.h"
#include "tests/support/tempdir.h"
#include "tests/support/testhost.h"

namespace {

TEST(SecFileFault, EveryFailedRewriteLeavesOldOrCompleteFiles) {
    struct Case {
        const char* what;
        std::function<bool()> run;    // the rewrite; true when it reported success
        std::function<bool()> is_new; // the files hold the new content
    } cases[] = {
        {"operator added", [] { return sec_operator_add("Bob", "bob-pw1") == 0; },
         [] { return sec_logon("Bob", "bob-pw1") == 0; }},
        {"operator password", [] { return sec_operator_password_set("Alice", "new-pw") == 0; },
         [] { return sec_logon("Alice", "new-pw") == 0; }},
        {"operator deleted", [] { return sec_operator_delete("Alice") == 0; },
         [] { return sec_logon("Alice", "old-pw") != 0; }},
        {"admin password", [] { return sec_admin_password_set("New-Pw2") == 0; },
         [] { return sec_admin_password_verify("New-Pw2") == 0; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testhost_reset();
        TestTempDir tmp("secfault");
        const std::string app = tmp.file("app");
        setenv("XDG_CONFIG_HOME", tmp.file("config").c_str(), 1);
        setenv("QVAPP", app.c_str(), 1);
        ASSERT_EQ(osl_mkdir_p(app.c_str()), 0);
        ASSERT_EQ(osl_settings_set("security.ini", "Security", "HashIterations", "1000"), 0);
        ASSERT_EQ(osl_settings_set("security.ini", "Security", "InitialAdminPassword", "Init-Pw1"),
                  0);
        ASSERT_EQ(sec_admin_file_ensure(app.c_str()), 0);
        ASSERT_EQ(sec_operator_add("Alice", "old-pw"), 0);
        const std::string admin = app + "/admin/admin.dat", ops = app + "/admin/operator.dat";
        const std::string old_admin = test_read_file(admin), old_ops = test_read_file(ops);
        ASSERT_FALSE(c.is_new());
        auto fresh = [&] {
            ASSERT_TRUE(test_write_file(admin, old_admin));
            ASSERT_TRUE(test_write_file(ops, old_ops));
        };
        long points = test_each_fault(OSL_FAULT_ALL, fresh, c.run, [&](long n, bool ok) {
            bool old = test_read_file(admin) == old_admin && test_read_file(ops) == old_ops;
            if (ok)
                EXPECT_TRUE(c.is_new()) << n;
            else
                EXPECT_TRUE(old || c.is_new()) << "failure " << n << ": damaged files";
            // The lock files of the rewrites stay; nothing else may.
            std::vector<std::string> names;
            for (const std::string& name : test_list_dir(app + "/admin"))
                if (name != "admin.dat.lock" && name != "operator.dat.lock")
                    names.push_back(name);
            EXPECT_EQ(names, (std::vector<std::string>{"admin.dat", "operator.dat"}))
                << "a temporary file stays, " << n;
        });
        EXPECT_GE(points, 3); // (a write unless empty,) file sync, rename, directory sync
        unsetenv("QVAPP");
        unsetenv("XDG_CONFIG_HOME");
    }
}

} // namespace
