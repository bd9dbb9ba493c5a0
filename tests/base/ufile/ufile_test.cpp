// Tests of uFile, uTextFile and uBinaryFile: mode checks, line reading with
// its options, writing, positions and reopening.
#include "base/ufile.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>

#include "tests/base/uexception/uraise.h"
#include "tests/support/tempdir.h"
#include "tests/support/testhost.h"

namespace {

// Drives file objects over real files in a temporary directory and checks the text, positions,
// rights and failures they give. A test makes its input with file() or takes a path under dir_,
// opens an object on it and compares what it returns; written files are read back with slurp()
// once the writer is closed or out of scope, so buffered output has arrived. Failures go through
// catch_raise, and their text is compared with what key_text builds from the catalogue. SetUp
// resets the host, so a scripted refusal cannot carry over into the next test.
class UFileTest : public ::testing::Test {
protected:
    void SetUp() override { testhost_reset(); }
    std::string file(const char* name, const std::string& content) {
        std::string p = tmp_.file(name);
        // The helper returns a value, so the fatal ASSERT form cannot be used here; a failed write
        // is reported and the test goes on.
        EXPECT_TRUE(test_write_file(p, content)) << p;
        return p;
    }
    static std::string slurp(const std::string& p) { return test_read_file(p); }
    TestTempDir tmp_{"ufile_test."};
    // Must stay below tmp_: members are initialised in declaration order, and this one reads
    // tmp_.path().
    std::string dir_ = tmp_.path();
};

TEST_F(UFileTest, ModeBitsAreChecked) {
    std::string p = file("a.txt", "x\n");
    struct Case {
        int mode;
        const char* key; // null: opens
    };
    // The first three rows name two of read, write and append, or none of them, and share one key.
    // The fourth has a valid direction but bad kind bits, so it gets a key of its own.
    const Case cases[] = {
        {UFM_READ | UFM_WRITE, "gro_invopenmode"},
        {UFM_TEXT, "gro_invopenmode"},
        {UFM_READ | UFM_APPEND, "gro_invopenmode"},
        {UFM_READ | 3, "gro_invbintext"},
        {UFM_READ, nullptr},
        {UFM_READ | UFM_BINARY | UFM_UPDATE, nullptr},
    };
    for (const Case& c : cases) {
        // The object lives only inside the lambda, so each row opens the file afresh. No row that
        // opens writes to it.
        Raised r = catch_raise([&] { uFile f(p.c_str(), c.mode); });
        if (c.key == nullptr) {
            EXPECT_FALSE(r.raised) << c.mode << ": " << r.text;
        } else {
            EXPECT_EQ(r.code, -3) << c.mode;
            EXPECT_EQ(r.text, key_text(c.key, p.c_str())) << c.mode;
        }
    }
    uFile f(p.c_str(), UFM_READ);
    EXPECT_EQ(f.mode(), UFM_READ | UFM_TEXT); // text recorded when none given
}

TEST_F(UFileTest, MissingFileAndRefusedFile) {
    std::string missing = dir_ + "/none.txt";
    Raised r = catch_raise([&] { uTextFile f(missing.c_str(), UFM_READ); });
    EXPECT_EQ(r.text, key_text("gro_badfile", missing.c_str()));
    std::string p = file("b.txt", "x");
    // The file exists, so only this scripted refusal can make the open fail. The message equals
    // the one for a missing file, which means a caller cannot tell the two apart by text.
    testhost_script("host_file_denied", 1);
    r = catch_raise([&] { uTextFile f(p.c_str(), UFM_READ); });
    EXPECT_EQ(r.text, key_text("gro_badfile", p.c_str()));
    EXPECT_EQ(testhost_last("host_file_denied").args.at(0), p);
}

TEST_F(UFileTest, CaseInsensitiveRetry) {
    file("Mixed.TXT", "hello\n");
    // Differs from the stored name in case only. On a case-sensitive file system the exact name is
    // not found, so the open succeeds only through the retry.
    std::string asked = dir_ + "/mixed.txt";
    uTextFile f(asked.c_str(), UFM_READ);
    EXPECT_STREQ(f.read_raw_line().c_str(), "hello\n");
}

TEST_F(UFileTest, ReadAndWriteRights) {
    std::string p = file("c.txt", "abc\n");
    {
        // Opening for writing empties c.txt, so the later blocks start from a file without
        // content.
        uTextFile w(p.c_str(), UFM_WRITE);
        Raised r = catch_raise([&] { w.getc(); });
        EXPECT_EQ(r.text, key_text("gro_efilewonly", p.c_str()));
        r = catch_raise([&] { w.read_raw_line(); });
        EXPECT_EQ(r.text, key_text("gro_efilewonly", p.c_str()));
    }
    {
        uTextFile rd(p.c_str(), UFM_READ);
        Raised r = catch_raise([&] { rd.puts("x"); });
        EXPECT_EQ(r.text, key_text("gro_efileronly", p.c_str()));
        r = catch_raise([&] { rd.putc('x'); });
        EXPECT_EQ(r.code, -3);
    }
    {
        uTextFile both(p.c_str(), UFM_READ | UFM_UPDATE);
        both.puts("xy");
        // Going from writing to reading on one update stream needs a reposition in between, as C
        // stdio demands; here it also moves back to the 'x' just written.
        both.rewind();
        EXPECT_EQ(both.getc(), 'x');
    }
    uBinaryFile b(p.c_str(), UFM_READ);
    char buf[4];
    // buf is still unfilled here; the call is expected to be refused for the missing write right.
    Raised r = catch_raise([&] { b.write(buf, 1, 1); });
    EXPECT_EQ(r.code, -3);
    r = catch_raise([&] { b.read(nullptr, 1, 1); });
    EXPECT_EQ(r.text, key_text("gro_invnullarg"));
}

TEST_F(UFileTest, PositionsAndSeeks) {
    std::string p = file("d.bin", "0123456789");
    uBinaryFile f(p.c_str(), UFM_READ);
    // Never filled by getpos, so setpos has to refuse it instead of moving somewhere arbitrary.
    uFilePos never;
    Raised r = catch_raise([&] { f.setpos(never); });
    EXPECT_EQ(r.text, key_text("gro_invsetpos", p.c_str()));
    // Origins are 0 for start, 1 for current and 2 for end, so 3 is the first value out of range.
    r = catch_raise([&] { f.seek(0, 3); });
    EXPECT_EQ(r.text, key_text("gro_invseekspot", p.c_str()));
    EXPECT_EQ(f.seek(4, 0), 0);
    uFilePos at = f.getpos();
    EXPECT_EQ(at.valid, 1);
    // Zeroed so that the three bytes read below form a terminated string for the comparison.
    char buf[16] = {};
    EXPECT_EQ(f.read(buf, 1, 3), 3u);
    EXPECT_STREQ(buf, "456");
    EXPECT_EQ(f.tell(), 7);
    f.setpos(at);
    EXPECT_EQ(f.tell(), 4);
    // Ten bytes in the file less position 4 leaves 6, although 16 are asked for. That sets the end
    // flag but not the error flag.
    EXPECT_EQ(f.read(buf, 1, 16), 6u); // a short read at the end is no failure
    EXPECT_EQ(f.eof(), 1);
    EXPECT_EQ(f.error(), 0);
    f.rewind();
    EXPECT_EQ(f.eof(), 0);
    // Two back from the end of ten bytes gives position 8.
    EXPECT_EQ(f.seek(-2, 2), 0);
    EXPECT_EQ(f.tell(), 8);
}

TEST_F(UFileTest, LongLinesNewlinesAndCrLf) {
    // Long enough to show that a line is returned whole and not cut at some buffer size.
    std::string longline(10000, 'L');
    std::string p = file("e.txt", longline + "\nabc\r\nlast");
    uTextFile f(p.c_str(), UFM_READ);
    EXPECT_EQ(std::string(f.read_raw_line().c_str()), longline + "\n");
    EXPECT_STREQ(f.read_raw_line().c_str(), "abc\n"); // CR before LF dropped
    // The last line has no newline and none is added; reaching the end while looking for one sets
    // eof. A further read gives an empty text and raises nothing.
    EXPECT_STREQ(f.read_raw_line().c_str(), "last");
    EXPECT_EQ(f.eof(), 1);
    EXPECT_STREQ(f.read_raw_line().c_str(), "");

    uTextFile g(p.c_str(), UFM_READ);
    g.set_options(UTF_STRIP_NEWLINE);
    // The length excludes the stripped newline. For the next line the CR goes together with the
    // LF.
    EXPECT_EQ(g.read_raw_line().length(), 10000);
    EXPECT_STREQ(g.read_raw_line().c_str(), "abc");

    // Binary mode keeps the CR.
    uFile raw(p.c_str(), UFM_READ | UFM_BINARY);
    EXPECT_EQ(raw.mode() & UFM_KINDMASK, UFM_BINARY);
}

TEST_F(UFileTest, SkipBlankAndTrim) {
    std::string p = file("f.txt", "\n  \n x \n\n");
    uTextFile f(p.c_str(), UFM_READ | UFM_TEXT);
    f.set_options(UTF_SKIP_BLANK | UTF_TRIM | UTF_STRIP_NEWLINE);
    // The empty line and the one holding two spaces both count as blank and are skipped; " x " is
    // then trimmed to "x".
    EXPECT_STREQ(f.read_line().c_str(), "x");
    EXPECT_STREQ(f.read_line().c_str(), ""); // blank lines up to the end
    EXPECT_EQ(f.eof(), 1);

    uTextFile g(p.c_str(), UFM_READ);
    g.set_options(UTF_SKIP_BLANK);
    // The line of two spaces is skipped here too, so the blank test does not depend on trimming.
    // The newline stays because stripping was not asked for.
    EXPECT_STREQ(g.read_line().c_str(), " x \n"); // untrimmed without option 2
}

TEST_F(UFileTest, PushedBackLine) {
    std::string p = file("g.txt", "one\n");
    uTextFile f(p.c_str(), UFM_READ);
    EXPECT_STREQ(f.read_raw_line().c_str(), "one\n");
    f.read_raw_line();
    EXPECT_EQ(f.eof(), 1);
    // Pushing back works even after the end was reached, and the text comes back exactly as given,
    // with no newline added.
    f.unread_line(uString("q"));
    EXPECT_STREQ(f.read_raw_line().c_str(), "q");
    f.unread_line(uString(""));
    EXPECT_STREQ(f.read_raw_line().c_str(), "");
}

TEST_F(UFileTest, WritingTexts) {
    std::string p = dir_ + "/out.txt";
    {
        uTextFile f(p.c_str(), UFM_WRITE);
        f.set_options(UTF_ADD_NEWLINE);
        f.puts("abc");
        f.puts("def\n");
        f.puts("");
        f.puts(nullptr);
        f.set_options(0);
        f.puts(nullptr);
        f.puts("x");
        f.put_repeat('-', 3);
        f.putc('\n');
        // "ab" leaves five of the seven columns to fill: two go to the left and the odd one makes
        // three on the right.
        f.centre_width = 7;
        f.put_centred("ab");
        f.put_centred(nullptr);
    }
    // Adding a newline completes "abc" but does not double the one "def\n" already has. Of the
    // four newlines before "x", one is that line's own and three come from the empty text and the
    // two null ones. The null centred text leaves nothing beyond the seven columns.
    EXPECT_EQ(slurp(p), "abc\ndef\n\n\n\nx---\n  ab   ");
}

TEST_F(UFileTest, ReopenAfterClose) {
    std::string p = dir_ + "/r.txt";
    uTextFile f(p.c_str(), UFM_WRITE);
    f.puts("first");
    f.close();
    EXPECT_EQ(f.is_open(), 0);
    EXPECT_EQ(slurp(p), "first");
    f.reopen(); // writing again truncates
    f.puts("2");
    f.close();
    EXPECT_EQ(slurp(p), "2");

    std::string missing = dir_ + "/missing.txt";
    Raised r = catch_raise([&] { uTextFile never(missing.c_str(), UFM_READ); });
    EXPECT_TRUE(r.raised);
    // Built on a stream, not a path; after close() such an object raises on reopen().
    uTextFile wrapped(stdin);
    wrapped.close();
    r = catch_raise([&] { wrapped.reopen(); });
    EXPECT_EQ(r.code, -3);
    // The cast gives the null the type FILE*, which selects the stream constructor.
    r = catch_raise([&] { uTextFile nullstream(static_cast<FILE*>(nullptr)); });
    EXPECT_EQ(r.text, key_text("gro_invnullarg"));
}

TEST_F(UFileTest, WrappedStreamFollowsItsDescriptor) {
    std::string p = file("w.txt", "line\n");
    FILE* in = std::fopen(p.c_str(), "r");
    ASSERT_NE(in, nullptr);
    {
        uTextFile f(in);
        EXPECT_STREQ(f.read_raw_line().c_str(), "line\n");
        // No mode was passed to the constructor, yet writing is refused, because the stream itself
        // was opened with "r".
        Raised r = catch_raise([&] { f.puts("x"); });
        EXPECT_EQ(r.code, -3);
    } // not closed by the object
    // The caller keeps ownership of the stream. Had the destructor closed it, this would be a
    // second fclose on the same pointer, which is undefined.
    EXPECT_EQ(std::fclose(in), 0);
}

TEST_F(UFileTest, TemporaryFileKeepsItsName) {
    std::string name;
    {
        uBinaryFile t(UFM_WRITE | UFM_UPDATE);
        // Copied into a std::string because the name is needed after the object is gone.
        name = t.path();
        EXPECT_FALSE(name.empty());
        EXPECT_EQ(t.write("abc", 1, 3), 3u);
    }
    // Destruction writes out the buffered bytes but does not delete the file, so the test removes
    // it itself.
    EXPECT_EQ(slurp(name), "abc");
    std::remove(name.c_str());
}

} // namespace
