// Tests of the compressed replace: a source that cannot be sought back to
// its start or read to its end never replaces the target.
#include "base/ugzip.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include <zlib.h>

#include "tests/support/tempdir.h"

namespace {

std::string gunzip(const std::string& path) {
    std::string out;
    gzFile gz = gzopen(path.c_str(), "rb");
    if (gz == nullptr) {
        return out;
    }
    char buf[512];
    int n;
    while ((n = gzread(gz, buf, sizeof buf)) > 0) {
        out.append(buf, static_cast<std::size_t>(n));
    }
    gzclose(gz);
    return out;
}

// The source streams of the table: each opens a stream for the case.
struct SourceCase {
    const char* name; // what the source is
    bool good;        // uGzipReplace should succeed
    FILE* (*open)(const std::string& dir);
};

// A seekable file left at its end: the whole content must still be copied.
FILE* file_at_end(const std::string& dir) {
    FILE* f = std::fopen((dir + "/src").c_str(), "w+b");
    std::string text(5000, 'a');
    std::fwrite(text.data(), 1, text.size(), f);
    return f;
}

// A pipe: the seek to the start fails.
FILE* pipe_source(const std::string&) {
    int fds[2];
    if (::pipe(fds) != 0) {
        return nullptr;
    }
    (void)!::write(fds[1], "new content", 11);
    ::close(fds[1]);
    return ::fdopen(fds[0], "rb");
}

// A directory: it opens and seeks, every read fails.
FILE* dir_source(const std::string& dir) {
    ::mkdir((dir + "/d").c_str(), 0755);
    return std::fopen((dir + "/d").c_str(), "rb");
}

TEST(UGzipReplaceTest, CopiesAllOrLeavesTheTarget) {
    const SourceCase cases[] = {
        {"file left at its end", true, file_at_end},
        {"pipe (no seek)", false, pipe_source},
        {"directory (no read)", false, dir_source},
    };
    for (const SourceCase& c : cases) {
        SCOPED_TRACE(c.name);
        TestTempDir dir("ugzip");
        std::string target = dir.path() + "/t.g";
        test_write_file(target, "old content");
        FILE* src = c.open(dir.path());
        ASSERT_NE(src, nullptr);
        int rc = uGzipReplace(src, target.c_str(), "wb");
        std::fclose(src);
        if (c.good) {
            EXPECT_EQ(rc, 0);
            EXPECT_EQ(gunzip(target), std::string(5000, 'a'));
        } else {
            EXPECT_EQ(rc, -1);
            EXPECT_EQ(test_read_file(target), "old content");
        }
        std::vector<std::string> names = test_list_dir(dir.path());
        for (const std::string& n : names) {
            EXPECT_TRUE(n == "t.g" || n == "src" || n == "d") << "left behind: " << n;
        }
    }
}

} // namespace
