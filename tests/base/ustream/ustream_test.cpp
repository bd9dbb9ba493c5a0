// Tests of stream files: the exact uncompressed bytes, the header checks,
// record continuation across opens and the replace-on-close rule.
#include "base/ustream.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>
#include <zlib.h>

#include "base/uhash.h"
#include "tests/base/uexception/uraise.h"
#include "tests/support/tempdir.h"
#include "tests/support/testhost.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Returns the uncompressed content. gzread also passes plain files through unchanged, so success
// here does not prove compression; is_gzip() checks that. The loop ends on 0 at the end and on -1
// for an error alike, keeping what was read until then.
Bytes gunzip(const std::string& path) {
    Bytes out;
    gzFile gz = gzopen(path.c_str(), "rb");
    EXPECT_NE(gz, nullptr) << path;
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

// The stream is a temporary destroyed at the end of the statement, so the file is complete and
// closed when this returns.
void put(const std::string& path, const Bytes& b) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// Looks at the stored bytes, not the decoded ones: a gzip file starts with 1f 8b.
bool is_gzip(const std::string& path) {
    Bytes b = raw(path);
    return b.size() > 2 && b[0] == 0x1f && b[1] == 0x8b;
}

// Gives each test its own directory and a reset host. Counting the directory's entries lets a test
// notice a temporary file that was not removed.
class UStreamTest : public ::testing::Test {
protected:
    void SetUp() override { testhost_reset(); }
    std::string path(const char* name) const { return tmp_.file(name); }
    int files_in_dir() const { return static_cast<int>(test_list_dir(tmp_.path()).size()); }
    // Writes a stream file with identifier 7 and the string record "abc".
    std::string write_abc(const char* name) {
        std::string p = path(name);
        uStreamFile s;
        s.open(7, p.c_str(), 0);
        s.write_string("abc");
        s.close();
        return p;
    }
    TestTempDir tmp_{"ustream_test."};
};

TEST_F(UStreamTest, WrittenBytesAreExact) {
    std::string p = write_abc("a.gs");
    ASSERT_TRUE(is_gzip(p));
    Bytes content = gunzip(p);
    // All numbers are stored low byte first: version 0x00050000, identifier 7, then the record as
    // length 3 and its three characters. With the four CRC bytes in front that makes 4 + 4 + 4 + 4
    // + 3 = 19 bytes.
    const Bytes body = {0x00, 0x00, 0x05, 0x00, 0x07, 0x00, 0x00, 0x00,
                        0x03, 0x00, 0x00, 0x00, 'a',  'b',  'c'};
    ASSERT_EQ(content.size(), 19u);
    EXPECT_EQ(Bytes(content.begin() + 4, content.end()), body);
    EXPECT_EQ(uCrc16(body.data(), body.size(), 0), 0x4378);
    EXPECT_EQ(content[0], 0x78); // CRC-16/KERMIT of the 15 bytes behind it
    EXPECT_EQ(content[1], 0x43);
    // The CRC has 16 bits but takes up four bytes, the upper two being zero; the "crchigh" case in
    // HeaderChecks shows that they are checked too.
    EXPECT_EQ(content[2], 0);
    EXPECT_EQ(content[3], 0);
    EXPECT_EQ(files_in_dir(), 1); // no temporary left beside the target
}

TEST_F(UStreamTest, ReadsBackFromGzipAndPlainCopies) {
    std::string gz = write_abc("a.gs");
    std::string plain = path("plain.gs");
    // Stores the decoded content without compression, so the same bytes are read once through gzip
    // and once as they are.
    put(plain, gunzip(gz));
    for (const std::string& p : {gz, plain}) {
        uStreamFile s;
        uString text("old");
        Raised r = catch_raise([&] {
            s.open(7, p.c_str(), 1);
            s.read_string(text);
        });
        EXPECT_FALSE(r.raised) << r.text;
        EXPECT_STREQ(text.c_str(), "abc") << p;
        r = catch_raise([&] {
            char c;
            // Asking for one byte more than is stored raises and also closes the stream, so no
            // further read can go on from a bad position.
            s.read(&c, 1); // past the last record
        });
        EXPECT_EQ(r.text, key_text("gro_badfile", p.c_str()));
        EXPECT_EQ(s.is_open(), 0);
    }
}

TEST_F(UStreamTest, HeaderChecks) {
    std::string good = write_abc("g.gs");
    Bytes content = gunzip(good);
    struct Case {
        const char* name;
        int flip_at;      // byte to change, -1 none
        uint32_t version; // stored version (fixed CRC), 0 keep
        int32_t id;       // identifier asked for
        const char* key;
    };
    // Offset 4 lies in the version, 14 in the record length, 18 is the last character and 2 is in
    // the upper half of the CRC. Changing the version byte alone reports the CRC, which shows that
    // the CRC is checked before the version.
    const Case cases[] = {
        {"wrongid", -1, 0, 8, "gro_badfileid"}, {"flip4", 4, 0, 7, "gro_badfilecrc"},
        {"flip14", 14, 0, 7, "gro_badfilecrc"}, {"flip18", 18, 0, 7, "gro_badfilecrc"},
        {"crchigh", 2, 0, 7, "gro_badfilecrc"}, {"version4", -1, 0x00040000, 7, "gro_badfilevrsn"},
    };
    for (const Case& c : cases) {
        Bytes b = content;
        if (c.flip_at >= 0) {
            b[static_cast<std::size_t>(c.flip_at)] ^= 0x01;
        }
        if (c.version != 0) {
            // Writes the version low byte first, so 0x00040000 becomes 00 00 04 00 at offsets 4 to
            // 7.
            for (int i = 0; i < 4; i++) {
                b[4 + static_cast<std::size_t>(i)] =
                    static_cast<unsigned char>(c.version >> (8 * i));
            }
            // The CRC covers everything behind its own four bytes. Without this correction the
            // changed version would be reported as a CRC failure and the version check would not
            // be reached.
            uint16_t crc = uCrc16(b.data() + 4, b.size() - 4, 0);
            b[0] = crc & 0xFF;
            b[1] = crc >> 8;
        }
        std::string p = path(c.name);
        put(p, b);
        uStreamFile s;
        // Nothing is read after the open, so damage anywhere in the file, even in its last record
        // byte, has to be found by open() itself.
        Raised r = catch_raise([&] { s.open(c.id, p.c_str(), 1); });
        EXPECT_EQ(r.code, -3) << c.name;
        EXPECT_EQ(r.text, key_text(c.key, p.c_str())) << c.name;
    }
    // Short and missing files.
    for (const Bytes& b : {Bytes{}, Bytes{1, 2}, Bytes(content.begin(), content.begin() + 10)}) {
        // Lengths 0, 2 and 10 all fall short of the 12 header bytes: CRC, version and identifier.
        std::string p = path("short");
        put(p, b);
        uStreamFile s;
        Raised r = catch_raise([&] { s.open(7, p.c_str(), 1); });
        EXPECT_TRUE(r.raised) << b.size();
        EXPECT_EQ(r.code, -3);
    }
    std::string missing = path("missing.gs");
    uStreamFile s;
    Raised r = catch_raise([&] { s.open(7, missing.c_str(), 1); });
    EXPECT_EQ(r.text, key_text("gro_badfile", missing.c_str()));
}

TEST_F(UStreamTest, ReopenSamePathContinues) {
    std::string one = path("one.gs");
    std::string two = path("two.gs");
    uStreamFile s;
    s.open(3, one.c_str(), 0);
    s.write_string("first");
    s.open(3, one.c_str(), 0); // same path and direction: continues
    s.write_string("second");
    s.open(3, two.c_str(), 0); // another path: produces one.gs
    s.write_string("third");
    s.close();
    // A text record takes four length bytes plus its characters: 9 for "first" and 10 for
    // "second". There is a single 12-byte header, so the second open neither restarted the file
    // nor wrote another header.
    EXPECT_EQ(gunzip(one).size(), 12u + 9 + 10);
    EXPECT_EQ(gunzip(two).size(), 12u + 9);

    uStreamFile r;
    uString a, b;
    r.open(3, one.c_str(), 1);
    r.read_string(a);
    // Opening the same path for reading again keeps the position; starting over would give "first"
    // a second time.
    r.open(3, one.c_str(), 1);
    r.read_string(b);
    r.close();
    EXPECT_STREQ(a.c_str(), "first");
    EXPECT_STREQ(b.c_str(), "second");
}

TEST_F(UStreamTest, StringRecords) {
    std::string p = path("s.gs");
    {
        uStreamFile s;
        s.open(1, p.c_str(), 0);
        s.write_string("");
        // Null is stored like an empty text, as a record of length 0.
        s.write_string(nullptr);
        // A record built by hand, since write_string() takes a C string and could not store a zero
        // byte inside the text. write() adds no length of its own.
        const unsigned char embedded[] = {5, 0, 0, 0, 'a', 'b', 0, 'c', 'd'};
        s.write(embedded, sizeof embedded);
        // A length of 0x7fffffff with no characters behind it.
        const unsigned char huge[] = {0xff, 0xff, 0xff, 0x7f};
        s.write(huge, 4);
        s.close();
    }
    uStreamFile s;
    s.open(1, p.c_str(), 1);
    uString t("kept");
    s.read_string(t);
    EXPECT_STREQ(t.c_str(), "kept"); // length 0 leaves the target
    s.read_string(t);
    EXPECT_STREQ(t.c_str(), "kept");
    s.read_string(t);
    EXPECT_STREQ(t.c_str(), "ab"); // cut at the stored zero byte
    // The previous record was consumed for its full stored length of 5 although only "ab" was
    // kept, so this read starts exactly at the oversized length.
    Raised r = catch_raise([&] { s.read_string(t); });
    EXPECT_EQ(r.text, key_text("gro_badfile", p.c_str())); // longer than what remains

    uStreamFile w;
    w.open(1, p.c_str(), 1);
    r = catch_raise([&] { w.write("x", 1); });
    EXPECT_EQ(r.code, -3); // open for reading
}

TEST_F(UStreamTest, ErrorInfoRecord) {
    std::string p = path("e.gs");
    uErrorInfo e;
    e.code = 12;
    e.line = 34;
    e.column = 5;
    e.text = "boom";
    // Left at its defaults to check that reading it back clears the fields filled by the first
    // record.
    uErrorInfo blank;
    {
        uStreamFile s;
        s.open(9, p.c_str(), 0);
        e.write(s);
        blank.write(s);
        s.close();
    }
    Bytes c = gunzip(p);
    // Code, line and column take four bytes each, low byte first, followed by the text as an
    // ordinary length-prefixed record: 12 + 4 + 4 = 20 bytes.
    const Bytes rec = {12, 0, 0, 0, 34, 0, 0, 0, 5, 0, 0, 0, 4, 0, 0, 0, 'b', 'o', 'o', 'm'};
    // Skips the 12 header bytes.
    EXPECT_EQ(Bytes(c.begin() + 12, c.begin() + 12 + static_cast<long>(rec.size())), rec);
    uStreamFile s;
    s.open(9, p.c_str(), 1);
    uErrorInfo back;
    back.read(s);
    EXPECT_EQ(back.code, 12);
    EXPECT_EQ(back.line, 34);
    EXPECT_EQ(back.column, 5);
    EXPECT_STREQ(back.text.c_str(), "boom");
    // Differs from a plain read_string(), which leaves its target alone on length 0; otherwise
    // "boom" would survive next to code 0.
    back.read(s); // an empty stored text replaces the previous one
    EXPECT_EQ(back.code, 0);
    EXPECT_STREQ(back.text.c_str(), "");
    // Setting only a text marks code and line as unknown with -1, replacing the zeros just read.
    back.set_text("caught");
    EXPECT_EQ(back.code, -1);
    EXPECT_EQ(back.line, -1);
    uObject* cl = back.clone();
    EXPECT_STREQ(static_cast<uErrorInfo*>(cl)->text.c_str(), "caught");
    delete cl;
}

TEST_F(UStreamTest, FailedCloseKeepsThePreviousFile) {
    std::string p = write_abc("keep.gs");
    // Compares the compressed bytes, so even a rewrite with equal content but different packing
    // could be noticed.
    Bytes before = raw(p);
    testhost_set_default("host_file_denied", 0);
    {
        uStreamFile s;
        s.open(7, p.c_str(), 0);
        s.write_string("new content");
        // Scripted only after the open and the write, so that the refusal is met by close() and
        // not used up earlier.
        testhost_script("host_file_denied", 1); // the target is refused at close
        Raised r = catch_raise([&] { s.close(); });
        EXPECT_EQ(r.text, key_text("gro_badfile", p.c_str()));
        // The stream counts as closed even though closing failed, so its destructor has no pending
        // write to finish.
        EXPECT_EQ(s.is_open(), 0);
    }
    EXPECT_EQ(raw(p), before);

    // A target in a directory that does not exist: reported, nothing left.
    std::string bad = path("nodir/x.gs");
    uStreamFile s;
    // Opening for writing does not touch the target path, so the missing directory is only
    // reported by close().
    s.open(7, bad.c_str(), 0);
    Raised r = catch_raise([&] { s.close(); });
    EXPECT_EQ(r.text, key_text("gro_badfile", bad.c_str()));
    // Only keep.gs remains: both failed closes removed their temporary data.
    EXPECT_EQ(files_in_dir(), 1);

    // A stream destroyed while open for writing leaves the target untouched.
    {
        uStreamFile d;
        d.open(7, p.c_str(), 0);
        // Only close() puts the new content in place; leaving the block without it drops the
        // record.
        d.write_string("never");
    }
    EXPECT_EQ(raw(p), before);
}

TEST_F(UStreamTest, ReplacedFileKeepsItsPermissions) {
    std::string p = write_abc("perm.gs");
    ASSERT_EQ(chmod(p.c_str(), 0640), 0);
    // Writes the same path again, replacing the file whose mode was just changed. A newly created
    // file would otherwise get its mode from the process defaults.
    write_abc("perm.gs");
    struct stat st;
    ASSERT_EQ(stat(p.c_str(), &st), 0);
    // The mask drops the file type bits that st_mode also carries.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

} // namespace
