// Tests of the atomic replace and the fault-injection switch under it: at
// every write, sync and rename that fails the target keeps its old bytes
// (or, when only the directory sync after the rename failed, holds the new
// ones complete), the failure is reported and no temporary file stays; and
// of the little-endian field helpers.
#include "platform/os/osl.h"
#include "platform/os/osl_bytes.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <signal.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "tests/support/fault.h"
#include "tests/support/tempdir.h"

namespace {

// The names in dir other than "." and "..".
std::vector<std::string> names_in(const std::string& dir) {
    std::vector<std::string> out;
    OslEntry* list = nullptr;
    int n = 0;
    EXPECT_EQ(osl_list_dir(dir.c_str(), nullptr, &list, &n), 0);
    for (int i = 0; i < n; i++)
        if (std::string(list[i].name) != "." && std::string(list[i].name) != "..")
            out.push_back(list[i].name);
    osl_list_free(list);
    return out;
}

int mode_of(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? (int)(st.st_mode & 07777) : -1;
}

TEST(OslReplace, EveryFailedStepLeavesTheOldFileOrTheNewOneComplete) {
    struct Case {
        const char* what;
        bool exists; // the target exists before
        int flags;   // OSL_REPLACE_*
        bool stream; // written through the stdio stream
        long points; // failure points: writes, file sync, rename, directory sync
    } cases[] = {
        {"replace, two writes", true, 0, false, 5},
        {"new file", false, 0, false, 5},
        {"through the stream", true, OSL_REPLACE_KEEP_MODE, true, 4},
        {"exclusive, new file", false, OSL_REPLACE_EXCLUSIVE, false, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestTempDir dir("oslreplace");
        const std::string target = dir.file("t.dat");
        const std::string old_bytes = "old content\n", new_bytes = "new content, longer\n";
        auto fresh = [&] {
            if (c.exists)
                ASSERT_TRUE(test_write_file(target, old_bytes));
            else
                unlink(target.c_str());
        };
        long seen = 0;
        auto run = [&] {
            OslReplace r;
            if (osl_replace_begin(&r, target.c_str(), 0644, c.flags) != 0)
                return false;
            if (c.stream) {
                FILE* f = osl_replace_stream(&r);
                if (f == nullptr || fputs(new_bytes.c_str(), f) < 0) {
                    osl_replace_abort(&r);
                    return false;
                }
            } else if (osl_replace_write(&r, new_bytes.data(), 5) != 0 ||
                       osl_replace_write(&r, new_bytes.data() + 5, new_bytes.size() - 5) != 0) {
                osl_replace_abort(&r);
                return false;
            }
            return osl_replace_commit(&r) == 0;
        };
        long points = test_each_fault(OSL_FAULT_ALL, fresh, run, [&](long n, bool ok) {
            seen = n;
            std::string now = test_read_file(target);
            if (ok) {
                EXPECT_EQ(now, new_bytes) << n;
            } else if (n == c.points) {
                // The last step is the directory sync after the rename.
                EXPECT_EQ(now, new_bytes) << n;
            } else if (c.exists) {
                EXPECT_EQ(now, old_bytes) << n;
            } else {
                EXPECT_EQ(mode_of(target), -1) << n;
            }
            EXPECT_EQ(names_in(dir.path()).size(), c.exists || ok || n == c.points ? 1u : 0u)
                << "a temporary file stays after failure " << n;
        });
        EXPECT_EQ(points, c.points);
        EXPECT_EQ(seen, c.points + 1);
    }
}

TEST(OslReplace, ModesPatternsAndExclusiveTargets) {
    TestTempDir dir("oslreplace");
    const std::string target = dir.file("sec.dat");
    ASSERT_TRUE(test_write_file(target, "x"));
    ASSERT_EQ(chmod(target.c_str(), 0640), 0);
    // An existing target's permissions win with KEEP_MODE, not without.
    ASSERT_EQ(osl_replace_file(target.c_str(), "a", 1, 0600, OSL_REPLACE_KEEP_MODE), 0);
    EXPECT_EQ(mode_of(target), 0640);
    ASSERT_EQ(osl_replace_file(target.c_str(), "b", 1, 0600, 0), 0);
    EXPECT_EQ(mode_of(target), 0600);
    // A pattern with a suffix names the temporary file.
    OslReplace r;
    ASSERT_EQ(osl_replace_begin(&r, target.c_str(), 0600, 0, "sec-XXXXXX.tmp"), 0);
    std::string temp = r.temp;
    EXPECT_EQ(temp.rfind(dir.path() + "/sec-", 0), 0u) << temp;
    EXPECT_EQ(temp.substr(temp.size() - 4), ".tmp");
    osl_replace_abort(&r);
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"sec.dat"});
    // A pattern must hold the X run and stay in the target's directory.
    EXPECT_EQ(osl_replace_begin(&r, target.c_str(), 0600, 0, "sec.tmp"), -1);
    EXPECT_EQ(osl_replace_begin(&r, target.c_str(), 0600, 0, "../XXXXXX"), -1);
    // Exclusive: an existing target stays and the cause is EEXIST.
    EXPECT_EQ(osl_replace_file(target.c_str(), "c", 1, 0600, OSL_REPLACE_EXCLUSIVE), -1);
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(test_read_file(target), "b");
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"sec.dat"});
    // A failed write is remembered: the commit refuses.
    ASSERT_EQ(osl_replace_begin(&r, target.c_str(), 0600, 0), 0);
    osl_fault_arm(OSL_FAULT_WRITE, 1);
    EXPECT_EQ(osl_replace_write(&r, "d", 1), -1);
    osl_fault_arm(0, 0);
    EXPECT_EQ(osl_replace_write(&r, "e", 1), -1);
    EXPECT_EQ(osl_replace_commit(&r), -1);
    EXPECT_EQ(test_read_file(target), "b");
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"sec.dat"});
}

TEST(OslReplace, InstallPutsAWrittenFileInPlaceOrLeavesBoth) {
    TestTempDir dir("oslinstall");
    const std::string target = dir.file("a.gs"), temp = dir.file("a.gs.new");
    auto fresh = [&] {
        ASSERT_TRUE(test_write_file(target, "old"));
        ASSERT_TRUE(test_write_file(temp, "new"));
    };
    long points = test_each_fault(
        OSL_FAULT_ALL, fresh,
        [&] { return osl_replace_install(temp.c_str(), target.c_str()) == 0; },
        [&](long n, bool ok) {
            if (ok || n == 3) { // 3: the directory sync after the rename
                EXPECT_EQ(test_read_file(target), "new") << n;
                EXPECT_EQ(mode_of(temp), -1) << n;
            } else {
                EXPECT_EQ(test_read_file(target), "old") << n;
                EXPECT_EQ(test_read_file(temp), "new") << n;
            }
        });
    EXPECT_EQ(points, 3); // file sync, rename, directory sync
}

TEST(OslReplace, SettingsStoreKeepsItsFileOrWritesItWhole) {
    TestTempDir dir("oslsettings");
    setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);
    ASSERT_EQ(osl_settings_set("t.ini", "Main", "Old", "1"), 0);
    const std::string file = dir.file("quarvane/t.ini"), old_bytes = test_read_file(file);
    auto fresh = [&] { ASSERT_TRUE(test_write_file(file, old_bytes)); };
    auto run = [] { return osl_settings_set("t.ini", "Main", "New", "2") == 0; };
    fresh();
    ASSERT_TRUE(run());
    const std::string new_bytes = test_read_file(file);
    long points = test_each_fault(OSL_FAULT_ALL, fresh, run, [&](long n, bool ok) {
        std::string now = test_read_file(file);
        EXPECT_TRUE(now == new_bytes || (!ok && now == old_bytes)) << n;
        EXPECT_EQ(names_in(dir.file("quarvane")), std::vector<std::string>{"t.ini"}) << n;
    });
    EXPECT_EQ(points, 4);
    EXPECT_EQ(mode_of(file), 0600);
    unsetenv("XDG_CONFIG_HOME");
}

TEST(OslReplace, TheNextSaveRemovesTemporariesOfKilledWritersOnly) {
    TestTempDir tmp("oslstale");
    const std::string target = tmp.file("t.g");
    ASSERT_EQ(osl_replace_file(target.c_str(), "old", 3, 0644, 0), 0);
    struct Case {
        const char* pattern; // null: the default ".<name>.XXXXXX"
    } cases[] = {{nullptr}, {".s.XXXXXX.tmp"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern ? c.pattern : "default pattern");
        // Writers killed in the middle of their saves leave temporaries
        // (each save removes those of the writers killed before it).
        for (int k = 0; k < 3; k++) {
            pid_t pid = fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) {
                OslReplace r;
                if (osl_replace_begin(&r, target.c_str(), 0644, 0, c.pattern) == 0)
                    osl_replace_write(&r, "partial", 7);
                raise(SIGKILL);
                _exit(3);
            }
            int status = 0;
            waitpid(pid, &status, 0);
            ASSERT_TRUE(WIFSIGNALED(status));
        }
        ASSERT_EQ(names_in(tmp.path()).size(), 2u);
        // A save in progress here holds its temporary, which stays.
        OslReplace live;
        ASSERT_EQ(osl_replace_begin(&live, target.c_str(), 0644, 0, c.pattern), 0);
        ASSERT_EQ(osl_replace_write(&live, "live", 4), 0);
        ASSERT_EQ(osl_replace_file(target.c_str(), "new", 3, 0644, 0, c.pattern), 0);
        std::vector<std::string> left = names_in(tmp.path());
        EXPECT_EQ(left.size(), 2u) << "the killed writer's temporary stays";
        EXPECT_EQ(access(live.temp, F_OK), 0) << "the live temporary was removed";
        ASSERT_EQ(osl_replace_commit(&live), 0);
        EXPECT_EQ(names_in(tmp.path()), std::vector<std::string>{"t.g"});
        EXPECT_EQ(test_read_file(target), "live");
    }
}

TEST(OslFault, CountsOnlyTheArmedKindsAndFailsOnce) {
    TestTempDir dir("oslfault");
    int fd = open(dir.file("f").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    osl_fault_arm(OSL_FAULT_TRUNCATE | OSL_FAULT_FSYNC, 2);
    EXPECT_EQ(osl_write_all(fd, "abc", 3), 0); // not counted
    EXPECT_EQ(osl_ftruncate(fd, 2), 0);        // 1
    EXPECT_EQ(osl_fsync(fd), -1);              // 2: fails
    EXPECT_EQ(errno, EIO);
    EXPECT_EQ(osl_fault_fired(), 1);
    EXPECT_EQ(osl_fdatasync(fd), 0); // 3: once only
    EXPECT_EQ(osl_fault_count(), 3);
    osl_fault_arm(0, 0);
    EXPECT_EQ(osl_fault_count(), 0);
    EXPECT_EQ(osl_pwrite_all(fd, "z", 1, 5), 0);
    close(fd);
    EXPECT_EQ(test_read_file(dir.file("f")), std::string("ab\0\0\0z", 6));
}

TEST(OslBytes, FieldsAreLittleEndianTwosComplement) {
    uint8_t b[8];
    osl_put16(b, (uint16_t)(int16_t)-2);
    EXPECT_EQ(b[0], 0xFE);
    EXPECT_EQ(b[1], 0xFF);
    EXPECT_EQ(osl_get_i16(b), -2);
    EXPECT_EQ(osl_get_u16(b), 0xFFFE);
    osl_put32(b, 0x12345678);
    EXPECT_EQ(std::string((char*)b, 4), "\x78\x56\x34\x12");
    EXPECT_EQ(osl_get_u32(b), 0x12345678u);
    osl_put32(b, (uint32_t)INT32_MIN);
    EXPECT_EQ(osl_get_i32(b), INT32_MIN);
    osl_put_f64(b, 1.0); // IEEE 1.0 is 3FF0000000000000
    EXPECT_EQ(std::string((char*)b, 8), std::string("\0\0\0\0\0\0\xF0\x3F", 8));
    EXPECT_EQ(osl_get_f64(b), 1.0);
}

} // namespace
