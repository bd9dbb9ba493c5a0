// Tests of the drawing-file stream: gzip and plain reading, forward skips,
// the temporary-file writer and its compressed, replace-on-close target.
#include "base/gfs.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>
#include <zlib.h>

#include "base/os.h"
#include "tests/support/tempdir.h"
#include "tests/support/testhost.h"

namespace {

using Bytes = std::vector<unsigned char>;

Bytes gunzip(const std::string& path) {
    Bytes out;
    gzFile gz = gzopen(path.c_str(), "rb");
    if (gz == nullptr) {
        return out;
    }
    unsigned char buf[512];
    int n;
    while ((n = gzread(gz, buf, sizeof buf)) > 0) {
        out.insert(out.end(), buf, buf + n);
    }
    gzclose(gz);
    return out;
}

Bytes raw(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Bytes pattern(int n) {
    Bytes b;
    for (int i = 0; i < n; i++) {
        b.push_back(static_cast<unsigned char>(i * 7 + 1));
    }
    return b;
}

class GfsTest : public ::testing::Test {
protected:
    void SetUp() override { testhost_reset(); }
    std::string path(const char* name) const { return tmp_.file(name); }
    std::string write_plain(const char* name, const Bytes& b) {
        std::string p = path(name);
        std::ofstream(p, std::ios::binary)
            .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
        return p;
    }
    std::string write_gzip(const char* name, const Bytes& b) {
        std::string p = path(name);
        gzFile gz = gzopen(p.c_str(), "wb");
        gzwrite(gz, b.data(), static_cast<unsigned>(b.size()));
        gzclose(gz);
        return p;
    }
    int files_in_dir() const { return static_cast<int>(test_list_dir(tmp_.path()).size()); }
    TestTempDir tmp_{"gfs_test."};
};

TEST_F(GfsTest, ReadsPlainAndGzipWithEveryReadingMode) {
    Bytes data = pattern(40);
    std::string plain = write_plain("plain.drw", data);
    std::string packed = write_gzip("packed.drw", data);
    for (const char* mode : {"rb", "r+b", "r"}) {
        for (const std::string& p : {plain, packed}) {
            GfsFile* f = gfs_open(p.c_str(), mode);
            ASSERT_NE(f, nullptr) << mode << " " << p;
            unsigned char buf[52];
            EXPECT_EQ(gfs_read(f, buf, 52), 40);
            EXPECT_EQ(Bytes(buf, buf + 40), data);
            EXPECT_EQ(gfs_read(f, buf, 52), 0);
            EXPECT_EQ(gfs_write(f, buf, 1), -1);
            EXPECT_EQ(gfs_flush(f), -1);
            EXPECT_EQ(gfs_close(f), 0);
        }
    }
}

TEST_F(GfsTest, OpenRefusals) {
    std::string p = write_plain("x.drw", pattern(4));
    EXPECT_EQ(gfs_open(path("missing.drw").c_str(), "rb"), nullptr);
    EXPECT_EQ(gfs_open(p.c_str(), "ab"), nullptr);
    EXPECT_EQ(gfs_open(p.c_str(), "rb+x"), nullptr);
    EXPECT_EQ(gfs_open(nullptr, "rb"), nullptr);
    std::string longpath = "/" + std::string(256, 'a');
    EXPECT_EQ(gfs_open(longpath.c_str(), "wb"), nullptr);
    testhost_script("host_file_denied", 1);
    EXPECT_EQ(gfs_open(p.c_str(), "rb"), nullptr);
    EXPECT_EQ(testhost_last("host_file_denied").args.at(0), p);
    EXPECT_EQ(gfs_close(nullptr), -1);
}

TEST_F(GfsTest, ReaderSkipsForwardOnly) {
    std::string p = write_gzip("s.drw", pattern(30));
    GfsFile* f = gfs_open(p.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(gfs_seek(f, 10, 1), 0);
    unsigned char c;
    EXPECT_EQ(gfs_read(f, &c, 1), 1);
    EXPECT_EQ(c, pattern(30)[10]);
    EXPECT_EQ(gfs_seek(f, 0, 0), 0);  // accepted without moving
    EXPECT_EQ(gfs_seek(f, -5, 1), 0); // accepted without moving
    EXPECT_EQ(gfs_read(f, &c, 1), 1);
    EXPECT_EQ(c, pattern(30)[11]);
    EXPECT_EQ(gfs_seek(f, 100, 1), 0); // past the end: the next read reports it
    EXPECT_EQ(gfs_read(f, &c, 1), 0);
    gfs_close(f);
}

TEST_F(GfsTest, WriterRewritesHeaderAndCompressesAtClose) {
    std::string p = path("out.drw");
    GfsFile* f = gfs_open(p.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    Bytes data = pattern(100);
    EXPECT_EQ(gfs_write(f, data.data(), 100), 100);
    EXPECT_EQ(gfs_write(f, data.data(), 0), -1);
    EXPECT_EQ(gfs_flush(f), 0);
    EXPECT_EQ(gfs_read(f, data.data(), 1), -1);
    EXPECT_EQ(files_in_dir(), 0); // nothing at the target before the close
    EXPECT_EQ(gfs_seek(f, 0, 0), 0);
    const unsigned char head[4] = {'G', 'O', 'B', 'J'};
    EXPECT_EQ(gfs_write(f, head, 4), 4);
    EXPECT_EQ(gfs_close(f), 0);
    Bytes on_disk = raw(p);
    ASSERT_GT(on_disk.size(), 2u);
    EXPECT_EQ(on_disk[0], 0x1f); // gzip
    EXPECT_EQ(on_disk[1], 0x8b);
    Bytes expect = data;
    std::copy(head, head + 4, expect.begin());
    EXPECT_EQ(gunzip(p), expect);
    EXPECT_EQ(files_in_dir(), 1);

    // Read back through gfs itself.
    GfsFile* r = gfs_open(p.c_str(), "r+b");
    ASSERT_NE(r, nullptr);
    unsigned char buf[200];
    EXPECT_EQ(gfs_read(r, buf, 200), 100);
    EXPECT_EQ(Bytes(buf, buf + 100), expect);
    gfs_close(r);
}

TEST_F(GfsTest, FailedCloseKeepsTheOldTargetAndLeavesNoTemporary) {
    std::string p = write_gzip("old.drw", pattern(20));
    Bytes before = raw(p);
    GfsFile* f = gfs_open(p.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    gfs_write(f, "new", 3);
    testhost_script("host_file_denied", 1);
    EXPECT_EQ(gfs_close(f), -1);
    EXPECT_EQ(raw(p), before);
    EXPECT_EQ(files_in_dir(), 1);

    // A writer that is never closed successfully leaves the target: an
    // unwritable target directory gives -1 and no temporary file.
    std::string bad = path("nodir/x.drw");
    GfsFile* g = gfs_open(bad.c_str(), "wb");
    ASSERT_NE(g, nullptr);
    gfs_write(g, "abc", 3);
    EXPECT_EQ(gfs_close(g), -1);
    EXPECT_EQ(files_in_dir(), 1);
}

TEST_F(GfsTest, AbortDropsTheWriterAndItsWorkingFile) {
    std::string old = write_gzip("old.drw", pattern(20));
    Bytes before = raw(old);
    struct Case {
        std::string target;
        bool exists; // the target existed before
    } cases[] = {{old, true}, {path("new.drw"), false}};
    for (const Case& c : cases) {
        GfsFile* f = gfs_open(c.target.c_str(), "wb");
        ASSERT_NE(f, nullptr) << c.target;
        EXPECT_EQ(gfs_write(f, "replacement", 11), 11);
        EXPECT_EQ(gfs_flush(f), 0);
        std::string working = f->temp->name;
        ASSERT_EQ(access(working.c_str(), F_OK), 0) << working;
        EXPECT_EQ(gfs_abort(f), 0) << c.target;
        EXPECT_NE(access(working.c_str(), F_OK), 0) << "working file left: " << working;
        if (c.exists) {
            EXPECT_EQ(raw(c.target), before);
        } else {
            EXPECT_NE(access(c.target.c_str(), F_OK), 0) << c.target;
        }
    }
    EXPECT_EQ(files_in_dir(), 1);

    // A reader is closed as by gfs_close; null is refused.
    GfsFile* r = gfs_open(old.c_str(), "rb");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(gfs_abort(r), 0);
    EXPECT_EQ(gfs_abort(nullptr), -1);
}

} // namespace
