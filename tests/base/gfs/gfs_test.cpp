// Tests of the drawing-file stream: gzip and plain reading, forward skips,
// the temporary-file writer and its compressed, replace-on-close target.
#include "base/gfs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>
#include <zlib.h>

#include "base/os.h"
#include "base/ugzip.h"
#include "platform/os/osl.h"
#include "tests/support/fault.h"
#include "tests/support/tempdir.h"
#include "tests/support/testhost.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Reads with zlib directly, so the content check does not rest on the reader under test. zlib also
// passes files that are not gzip through unchanged, so a match here alone does not prove that the
// file is compressed.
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

// The bytes as stored on disk, without decompression. A file that cannot be opened gives an empty
// result.
Bytes raw(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Gives 1, 8, 15 and so on, modulo 256. Neighbouring bytes differ, so a read that is off by one
// position shows up; the sequence repeats after 256 bytes.
Bytes pattern(int n) {
    Bytes b;
    for (int i = 0; i < n; i++) {
        b.push_back(static_cast<unsigned char>(i * 7 + 1));
    }
    return b;
}

// The test framework builds a new fixture object for each test, so each test has its own temporary
// directory member and can count the files in it from zero.
class GfsTest : public ::testing::Test {
protected:
    void SetUp() override { testhost_reset(); }
    std::string path(const char* name) const { return tmp_.file(name); }
    // Replaces the file if it exists, which lets a test write altered bytes over a compressed
    // file. The stream is a temporary object that ends with the statement, so the data is flushed
    // and the file closed before the path is returned.
    std::string write_plain(const char* name, const Bytes& b) {
        std::string p = path(name);
        std::ofstream(p, std::ios::binary)
            .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
        return p;
    }
    // The gzip trailer is written by gzclose, so the file is complete only when this returns.
    std::string write_gzip(const char* name, const Bytes& b) {
        std::string p = path(name);
        gzFile gz = gzopen(p.c_str(), "wb");
        gzwrite(gz, b.data(), static_cast<unsigned>(b.size()));
        gzclose(gz);
        return p;
    }
    // Counts what is in the directory, so a working file left behind by a writer raises the number
    // even if its name is unknown to the test.
    int files_in_dir() const { return static_cast<int>(test_list_dir(tmp_.path()).size()); }
    TestTempDir tmp_{"gfs_test."};
};

TEST_F(GfsTest, ReadsPlainAndGzipWithEveryReadingMode) {
    Bytes data = pattern(40);
    std::string plain = write_plain("plain.drw", data);
    std::string packed = write_gzip("packed.drw", data);
    // "r+b" opens a reader like the other two modes: the write and flush below must fail for it as
    // well.
    for (const char* mode : {"rb", "r+b", "r"}) {
        for (const std::string& p : {plain, packed}) {
            GfsFile* f = gfs_open(p.c_str(), mode);
            ASSERT_NE(f, nullptr) << mode << " " << p;
            unsigned char buf[52];
            // Asking for 52 bytes of a 40-byte file gives the short count 40; the end is reported
            // only by the next read, as 0.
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
    // 257 characters with the leading slash.
    std::string longpath = "/" + std::string(256, 'a');
    EXPECT_EQ(gfs_open(longpath.c_str(), "wb"), nullptr);
    // Scripted just before the open so that the denial meets this call; the recorded argument then
    // shows that the host was asked about the very path given.
    testhost_script("host_file_denied", 1);
    EXPECT_EQ(gfs_open(p.c_str(), "rb"), nullptr);
    EXPECT_EQ(testhost_last("host_file_denied").args.at(0), p);
    EXPECT_EQ(gfs_close(nullptr), -1);
}

TEST_F(GfsTest, ReaderSkipsForwardOnly) {
    std::string p = write_gzip("s.drw", pattern(30));
    GfsFile* f = gfs_open(p.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    // The last argument is the origin, numbered as for fseek: 0 is the start, 1 the current
    // position and 2 the end.
    EXPECT_EQ(gfs_seek(f, 10, 1), 0);
    unsigned char c;
    EXPECT_EQ(gfs_read(f, &c, 1), 1);
    EXPECT_EQ(c, pattern(30)[10]);
    EXPECT_EQ(gfs_seek(f, 0, 0), 0);  // accepted without moving
    EXPECT_EQ(gfs_seek(f, -5, 1), 0); // accepted without moving
    // The position was 11 after the first read. Both seeks returned 0 yet moved nothing, so this
    // reads index 11, and a caller cannot take a 0 from a reader's backward seek as proof of a
    // move.
    EXPECT_EQ(gfs_read(f, &c, 1), 1);
    EXPECT_EQ(c, pattern(30)[11]);
    EXPECT_EQ(gfs_seek(f, 100, 1), 0); // past the end: the next read reports it
    EXPECT_EQ(gfs_read(f, &c, 1), 0);
    gfs_close(f);
}

TEST_F(GfsTest, WriterCompressesAsItGoesAndAppearsOnlyAtClose) {
    std::string p = path("out.drw");
    GfsFile* f = gfs_open(p.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    Bytes data = pattern(100);
    EXPECT_EQ(gfs_write(f, data.data(), 60), 60);
    // An empty write is an error, not a success of zero bytes, so callers must not pass a count of
    // zero.
    EXPECT_EQ(gfs_write(f, data.data(), 0), -1);
    EXPECT_EQ(gfs_flush(f), 0);
    EXPECT_EQ(gfs_read(f, data.data(), 1), -1);
    EXPECT_NE(access(p.c_str(), F_OK), 0); // nothing at the target before the close
    // Only a move onto the current position is possible.
    EXPECT_EQ(gfs_seek(f, 0, 1), 0);
    // After 60 bytes written, offset 60 from the start, 0 from the current position and 0 from the
    // end all name the same place. The three refused seeks below would lead to 0, 70 and 56.
    EXPECT_EQ(gfs_seek(f, 60, 0), 0);
    EXPECT_EQ(gfs_seek(f, 0, 2), 0);
    EXPECT_EQ(gfs_seek(f, 0, 0), -1);
    EXPECT_EQ(gfs_seek(f, 10, 1), -1);
    EXPECT_EQ(gfs_seek(f, -4, 2), -1);
    // Continues at byte 60, which shows that neither the flush nor the refused calls above
    // disturbed the stream.
    EXPECT_EQ(gfs_write(f, data.data() + 60, 40), 40);
    EXPECT_EQ(gfs_close(f), 0);
    Bytes on_disk = raw(p);
    ASSERT_GT(on_disk.size(), 2u);
    EXPECT_EQ(on_disk[0], 0x1f); // gzip
    EXPECT_EQ(on_disk[1], 0x8b);
    EXPECT_EQ(gunzip(p), data);
    // Only the target remains; the working file no longer exists under another name.
    EXPECT_EQ(files_in_dir(), 1);

    // Read back through gfs itself.
    GfsFile* r = gfs_open(p.c_str(), "r+b");
    ASSERT_NE(r, nullptr);
    unsigned char buf[200];
    EXPECT_EQ(gfs_read(r, buf, 200), 100);
    EXPECT_EQ(Bytes(buf, buf + 100), data);
    gfs_close(r);
}

// The file's bytes are those of the whole content compressed in one go at
// the mode's level (as the stream files of base/ugzip.h write them),
// however the writes were cut.
TEST_F(GfsTest, WrittenBytesDoNotDependOnHowTheWritesWereCut) {
    Bytes data;
    for (int i = 0; i < 300000; i++) {
        // The remainder is taken before the exclusive or. The shifted term changes every 512
        // bytes, so the data does not simply repeat with the period of 251.
        data.push_back(static_cast<unsigned char>((i * 31) % 251 ^ (i >> 9)));
    }
    for (const char* mode : {"wb", "wb1", "wb9"}) {
        SCOPED_TRACE(mode);
        // The reference file is made from the whole content in a single call with the same mode
        // string, so the level is the same on both sides of the comparison.
        OsTempFile* whole = os_temp_file();
        ASSERT_NE(whole, nullptr);
        ASSERT_EQ(std::fwrite(data.data(), 1, data.size(), whole->stream), data.size());
        std::string expect_path = path("expect.drw");
        ASSERT_EQ(uGzipReplace(whole->stream, expect_path.c_str(), mode), 0);
        os_temp_close(whole);

        std::string p = path("cut.drw");
        GfsFile* f = gfs_open(p.c_str(), mode);
        ASSERT_NE(f, nullptr);
        size_t at = 0;
        for (int k = 0; at < data.size(); k++) {
            // One round of these sizes is 79176 bytes, so the 300000 bytes take three full rounds
            // and part of a fourth. Tiny pieces stand next to large ones.
            static const int sizes[] = {1, 116, 4, 70000, 3, 9000, 52};
            // The last piece is cut to what is left: in the fourth round the 70000 becomes 62351.
            int n = static_cast<int>(std::min<size_t>(sizes[k % 7], data.size() - at));
            ASSERT_EQ(gfs_write(f, data.data() + at, n), n);
            at += static_cast<size_t>(n);
        }
        ASSERT_EQ(gfs_close(f), 0);
        // Compares the compressed bytes themselves; equal content alone would not show that the
        // cuts left no trace in the stream.
        EXPECT_EQ(raw(p), raw(expect_path));
        EXPECT_EQ(gunzip(p), data);
    }
}

// Reads of every size, and skips, across the reader's buffer give the file
// in order, for plain and compressed files.
TEST_F(GfsTest, ReadsAndSkipsAcrossTheBufferKeepTheOrder) {
    Bytes data;
    for (int i = 0; i < 3 * GFS_READ_BUFFER + 1234; i++) {
        // The product repeats every 256 bytes; the shifted term adds one per block, so data
        // misplaced by a whole block is noticed too.
        data.push_back(static_cast<unsigned char>(i * 13 + (i >> 8)));
    }
    for (const std::string& p : {write_plain("big.drw", data), write_gzip("big.gz", data)}) {
        SCOPED_TRACE(p);
        GfsFile* f = gfs_open(p.c_str(), "rb");
        ASSERT_NE(f, nullptr);
        Bytes got(data.size() + 10);
        size_t at = 0;
        // The sizes follow the reader's buffer: a few bytes, then a full buffer starting at offset
        // 3, a skip, and a read of more than two buffers. The steps before the last cover three
        // buffers and 179 bytes, so the final request finds 1055 bytes left and must return just
        // those.
        struct Step {
            int n;     // bytes asked
            bool skip; // skipped rather than read
        } steps[] = {{3, false},  {GFS_READ_BUFFER, false}, {100, true}, {2 * GFS_READ_BUFFER + 5, false},
                     {1, false}, {70, true}, {1 << 20, false}};
        for (const Step& s : steps) {
            if (s.skip) {
                ASSERT_EQ(gfs_seek(f, s.n, 1), 0);
                // The skipped range stays unfilled in the result, and the next read is stored and
                // compared at its true file offset.
                at += static_cast<size_t>(s.n);
                continue;
            }
            int want = static_cast<int>(std::min<size_t>(static_cast<size_t>(s.n), data.size() - at));
            ASSERT_EQ(gfs_read(f, got.data() + at, s.n), want) << "at " << at;
            EXPECT_TRUE(std::equal(got.begin() + static_cast<long>(at),
                                   got.begin() + static_cast<long>(at) + want,
                                   data.begin() + static_cast<long>(at)))
                << "at " << at;
            at += static_cast<size_t>(want);
        }
        EXPECT_EQ(at, data.size());
        EXPECT_EQ(gfs_read(f, got.data(), 10), 0);
        gfs_close(f);
    }
}

// A compressed file damaged in its middle reads as zlib's own reader reads
// it in small pieces: the same bytes (not the content), then the same end
// (0 or -1), and nothing more after that.
TEST_F(GfsTest, DamagedDataReadsAsTheGzipReaderReadsIt) {
    Bytes data;
    // Unsigned is needed for the product: 399999 * 7919 is about 3.17 billion, beyond a 32-bit int
    // but within a 32-bit unsigned.
    for (unsigned i = 0; i < 400000; i++) {
        data.push_back(static_cast<unsigned char>((i * 7919u) >> 5));
    }
    std::string p = write_gzip("bad.gz", data);
    Bytes z = raw(p);
    // Flips bits in 64 bytes from the middle on. The gzip header is untouched, so the file is
    // still recognised as compressed and the damage is met during decompression.
    for (size_t i = z.size() / 2; i < z.size() / 2 + 64; i++) {
        z[i] ^= 0x5a;
    }
    write_plain("bad.gz", z);
    unsigned char buf[1000];
    // Collects pieces until the reader returns 0 or less and stores that last result. The size
    // limit ends the loop if a reader keeps producing more than the original data, in which case
    // the stored result is positive.
    auto read_all = [&](auto&& read_piece, int* last) {
        Bytes got;
        int n;
        while ((n = read_piece()) > 0 && got.size() <= data.size()) {
            got.insert(got.end(), buf, buf + n);
        }
        *last = n;
        return got;
    };
    gzFile g = gzopen(p.c_str(), "rb");
    ASSERT_NE(g, nullptr);
    int zlib_end = 0;
    Bytes zlib_got = read_all([&] { return gzread(g, buf, sizeof buf); }, &zlib_end);
    gzclose(g);
    GfsFile* f = gfs_open(p.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    int gfs_end = 0;
    Bytes gfs_got = read_all([&] { return gfs_read(f, buf, sizeof buf); }, &gfs_end);
    // Guards the comparison below: if the damage had no effect, both readers would agree without
    // having been tested on it.
    EXPECT_NE(gfs_got, data);
    EXPECT_EQ(gfs_got, zlib_got);
    EXPECT_EQ(gfs_end, zlib_end);
    EXPECT_LE(gfs_read(f, buf, 1), 0);
    gfs_close(f);
}

// Files that are not one whole gzip member read exactly as zlib's gzip
// reader reads them: several members, bytes after the member, a cut
// trailer, a trailer whose size or checksum is wrong, a file too short to
// tell, an empty file.
TEST_F(GfsTest, FilesOtherThanOneWholeMemberReadAsTheGzipReaderReadsThem) {
    Bytes a = pattern(70000), b = pattern(1234);
    Bytes one = raw(write_gzip("a.gz", a)), two = raw(write_gzip("b.gz", b));
    auto joined = [](Bytes x, const Bytes& y) {
        x.insert(x.end(), y.begin(), y.end());
        return x;
    };
    // Counts from 1 at the last byte. A gzip trailer is four checksum bytes followed by four size
    // bytes, low byte first, so 1 is the highest byte of the size and 8 the lowest byte of the
    // checksum.
    auto changed = [](Bytes x, size_t from_end, unsigned char bits) {
        x[x.size() - from_end] ^= bits;
        return x;
    };
    Bytes cut = one;
    // Leaves five of the eight trailer bytes: the whole checksum and one byte of the size.
    cut.resize(cut.size() - 3);
    const struct {
        const char* name;
        Bytes file;
    } cases[] = {
        {"two members", joined(one, two)},
        {"trailing bytes", joined(one, Bytes{'x', 'y', 'z'})},
        {"cut trailer", cut},
        {"wrong size", changed(one, 1, 0x01)},
        {"wrong checksum", changed(one, 8, 0x10)},
        {"one byte", Bytes{0x1F}},
        {"empty", Bytes{}},
        {"magic alone", Bytes{0x1F, 0x8B}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string p = write_plain("case.gz", c.file);
        unsigned char buf[4096];
        Bytes want, got;
        int want_end, got_end;
        gzFile g = gzopen(p.c_str(), "rb");
        ASSERT_NE(g, nullptr);
        while ((want_end = gzread(g, buf, sizeof buf)) > 0)
            want.insert(want.end(), buf, buf + want_end);
        gzclose(g);
        GfsFile* f = gfs_open(p.c_str(), "rb");
        ASSERT_NE(f, nullptr);
        while ((got_end = gfs_read(f, buf, sizeof buf)) > 0)
            got.insert(got.end(), buf, buf + got_end);
        gfs_close(f);
        EXPECT_EQ(got, want);
        // Only the kind of end is compared, clean end or error, as any negative result counts as
        // an error.
        EXPECT_EQ(got_end < 0, want_end < 0);
    }
}

// Every failing write, close, sync or rename of a writer is reported and
// leaves the old target and no temporary file.
TEST_F(GfsTest, EveryFailureKeepsTheOldTarget) {
    std::string p = write_gzip("t.drw", pattern(20));
    const Bytes before = raw(p);
    const Bytes data = pattern(5000);
    long points = test_each_fault(
        OSL_FAULT_ALL, [] {},
        [&] {
            GfsFile* f = gfs_open(p.c_str(), "wb");
            // A fault can strike the open itself; there is then no writer to close, and the run
            // counts as failed.
            if (f == nullptr) {
                return false;
            }
            bool ok = gfs_write(f, data.data(), 2000) == 2000;
            // The call stands to the left of ok so that it runs even after a failed first write.
            // The close below is placed the same way: it must run in each case to release the
            // writer.
            ok = gfs_write(f, data.data() + 2000, 3000) == 3000 && ok;
            return gfs_close(f) == 0 && ok;
        },
        [&](long n, bool ok) {
            if (ok) {
                EXPECT_EQ(gunzip(p), data);
                return;
            }
            // A failed sync of the directory comes after the rename.
            EXPECT_TRUE(raw(p) == before || gunzip(p) == data) << "failure " << n;
            EXPECT_EQ(files_in_dir(), 1) << "failure " << n;
        });
    EXPECT_GE(points, 5); // two writes, the gzip close, file sync, rename
}

TEST_F(GfsTest, FailedCloseKeepsTheOldTargetAndLeavesNoTemporary) {
    std::string p = write_gzip("old.drw", pattern(20));
    Bytes before = raw(p);
    GfsFile* f = gfs_open(p.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    gfs_write(f, "new", 3);
    // Scripted after the open and the write, so the denial is met by the close.
    testhost_script("host_file_denied", 1);
    EXPECT_EQ(gfs_close(f), -1);
    EXPECT_EQ(raw(p), before);
    EXPECT_EQ(files_in_dir(), 1);

    // A target directory that cannot hold the temporary file refuses the
    // writer at once.
    std::string bad = path("nodir/x.drw");
    EXPECT_EQ(gfs_open(bad.c_str(), "wb"), nullptr);
    EXPECT_EQ(files_in_dir(), 1);
    testhost_script("host_file_denied", 1);
    EXPECT_EQ(gfs_open(path("denied.drw").c_str(), "wb"), nullptr);
    EXPECT_EQ(files_in_dir(), 1);
}

TEST_F(GfsTest, AbortDropsTheWriterAndItsWorkingFile) {
    std::string old = write_gzip("old.drw", pattern(20));
    Bytes before = raw(old);
    struct Case {
        std::string target;
        bool exists; // the target existed before
    } cases[] = {{old, true}, {path("new.drw"), false}};
    // The first case must leave the existing bytes as they were, the second must not bring a
    // target into being.
    for (const Case& c : cases) {
        GfsFile* f = gfs_open(c.target.c_str(), "wb");
        ASSERT_NE(f, nullptr) << c.target;
        EXPECT_EQ(gfs_write(f, "replacement", 11), 11);
        EXPECT_EQ(gfs_flush(f), 0);
        // Copied before the abort, because the path is needed to check for the file after the
        // writer is gone.
        std::string working = f->out->temp;
        ASSERT_EQ(access(working.c_str(), F_OK), 0) << working;
        EXPECT_EQ(gfs_abort(f), 0) << c.target;
        EXPECT_NE(access(working.c_str(), F_OK), 0) << "working file left: " << working;
        if (c.exists) {
            EXPECT_EQ(raw(c.target), before);
        } else {
            EXPECT_NE(access(c.target.c_str(), F_OK), 0) << c.target;
        }
    }
    // The single file is old.drw: neither a working file nor new.drw was added by the two aborted
    // writers.
    EXPECT_EQ(files_in_dir(), 1);

    // A reader is closed as by gfs_close; null is refused.
    GfsFile* r = gfs_open(old.c_str(), "rb");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(gfs_abort(r), 0);
    EXPECT_EQ(gfs_abort(nullptr), -1);
}

} // namespace
