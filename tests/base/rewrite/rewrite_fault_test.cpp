// Tests of the rewriting modules of the base layer under failing writes,
// syncs and renames (fault injection): a CT rewrite, a stream-file close, a
// build identification write and the language file each report every
// failure and leave their file with its old bytes or its new ones complete,
// and no temporary file behind.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "base/bid.h"
#include "base/ct.h"
#include "base/msg.h"
#include "base/uexception.h"
#include "base/ustream.h"
#include "tests/base/ct/ct_writer.h"
#include "tests/support/fault.h"
#include "tests/support/tempdir.h"
#include "tests/support/testhost.h"

namespace {

struct Case {
    const char* what;
    std::string file;                     // the file rewritten, below the directory
    std::string old_bytes;                // its content before
    std::function<bool(TestTempDir&)> run; // the rewrite; true when it reported success
    long min_points;                      // failure points at least walked
};

// A version-0x300 CT file whose rebuild differs from it: bytes after the
// last table's data are dropped.
std::string ct_with_trailer() {
    CtWriterTable a, b;
    a.id = 1;
    a.name = "ALPHA";
    a.record_length = 8;
    a.records = {"a0", "a1", "a2"};
    b.id = 2;
    b.name = "BRAVO";
    b.prefix = "PRE";
    b.record_length = 4;
    b.records = {"b0"};
    std::vector<uint8_t> v = ct_writer_build(0x300, {a, b});
    return std::string(v.begin(), v.end()) + "TRAILER";
}

bool ct_rewrite(TestTempDir& dir) {
    CtFile h{};
    if (ct_open_update(&h, dir.path().c_str(), "t.ct") != CT_OK)
        return false;
    return ct_close(&h) == CT_OK;
}

bool stream_close(TestTempDir& dir) {
    uStreamFile s;
    try {
        s.open(0x51, dir.file("s.gs").c_str(), 0);
        s.write_string("first record");
        s.write_string(std::string(3000, 'x').c_str());
        s.close();
    } catch (...) {
        uException::reset();
        return false;
    }
    return true;
}

bool bid_rewrite(TestTempDir& dir) {
    BuildIdRec* r = bid_new();
    if (r == nullptr)
        return false;
    bool ok = bid_write(r, dir.file("b.id").c_str()) == BID_ERR_NONE;
    bid_free(r);
    return ok;
}

bool language_rewrite(TestTempDir&) {
    return msg_set_language("DE") == 2;
}

TEST(BaseRewriteFault, EveryFailureLeavesTheOldFileOrTheNewOneComplete) {
    const Case cases[] = {
        {"CT rewrite", "t.ct", ct_with_trailer(), ct_rewrite, 4},
        {"stream-file close", "s.gs", "old stream", stream_close, 5},
        {"build identification", "b.id", "OS: OLD\n", bid_rewrite, 4},
        {"language file", "install/qvlang.lst", "EN\n", language_rewrite, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testhost_reset();
        TestTempDir dir("rewrite");
        mkdir(dir.file("install").c_str(), 0755);
        setenv("QVROOT", dir.path().c_str(), 1);
        unsetenv("QVPATH");
        msg_set_root("");
        const std::string path = dir.file(c.file);
        auto fresh = [&] { ASSERT_TRUE(test_write_file(path, c.old_bytes)); };
        fresh();
        ASSERT_TRUE(c.run(dir));
        const std::string new_bytes = test_read_file(path);
        ASSERT_NE(new_bytes, c.old_bytes);
        const std::vector<std::string> files = test_list_dir(dir.path());
        const std::string parent = path.substr(0, path.rfind('/'));
        const std::vector<std::string> siblings = test_list_dir(parent);
        long points = test_each_fault(
            OSL_FAULT_ALL, fresh, [&] { return c.run(dir); },
            [&](long n, bool ok) {
                std::string now = test_read_file(path);
                if (ok)
                    EXPECT_EQ(now, new_bytes) << n;
                else
                    EXPECT_TRUE(now == c.old_bytes || now == new_bytes) << "failure " << n;
                EXPECT_EQ(test_list_dir(parent), siblings) << "a temporary file stays, " << n;
            });
        EXPECT_GE(points, c.min_points);
        EXPECT_EQ(test_list_dir(dir.path()), files);
    }
    unsetenv("QVROOT");
    msg_set_root("");
}

} // namespace
