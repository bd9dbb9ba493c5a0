// Tests of the tag edit work file: the byte layout of header and records,
// the writer of a task's work file and the reader's refusals.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/msg.h"
#include "cfgdb/ac_desc.h"
#include "cfgdb/tge.h"
#include "cfgdb/tgefile.h"
#include "tests/support/tempdir.h"
#include "tests/support/testhost.h"

namespace {

// A failed stat of any kind reads as absent, so false also covers a path whose directory cannot be
// searched.
bool exists(const std::string& p) {
    struct stat st;
    return stat(p.c_str(), &st) == 0;
}

// The casts to unsigned char matter: where char is signed, a byte of 0x80 or more would
// sign-extend and overwrite the high half. Bytes 2C 02 give 0x022C, which is 556. The caller must
// keep off + 1 inside the string.
uint16_t u16_at(const std::string& b, size_t off) {
    return (uint16_t)((unsigned char)b[off] | ((unsigned char)b[off + 1] << 8));
}

// The value is built unsigned so that a set top bit can be shifted into bit 31 without signed
// overflow, and converted only at the end: four bytes of FF give -1.
int32_t i32_at(const std::string& b, size_t off) {
    uint32_t u = 0;
    for (int i = 0; i < 4; i++)
        u |= (uint32_t)(unsigned char)b[off + i] << (8 * i);
    return (int32_t)u;
}

// Reads up to the first zero byte, not to a field width. A field written without its terminator
// would therefore run into the next one and fail the comparison.
std::string text_at(const std::string& b, size_t off) {
    return std::string(b.c_str() + off);
}

// The copies are unbounded, so arguments must fit their fields with the terminator. Unlike xref(),
// which starts from zeros, this leaves non-zero bytes after each text, so an encoder that copied
// whole fields would be noticed.
TagRecord tag(const char* name, const char* type, const char* dimen) {
    TagRecord t;
    std::memset(&t, 0x5A, sizeof t); // garbage behind every terminator
    std::strcpy(t.name, name);
    std::strcpy(t.domain, "SHARED");
    std::strcpy(t.type, type);
    std::strcpy(t.descr, "Pump speed");
    std::strcpy(t.def, "0");
    std::strcpy(t.task, "TASK1");
    std::strcpy(t.dimen, dimen);
    std::strcpy(t.msglen, "12");
    std::strcpy(t.perwhen, "NEVER");
    std::strcpy(t.chgbits, "NO");
    std::strcpy(t.flags, "");
    return t;
}

// Starts from zeros, so subrid, which has no parameter here, is an empty text unless a test fills
// it in afterwards.
XrefRecord xref(const char* name, const char* dimen, const char* ct, const char* recid,
                const char* column) {
    XrefRecord x;
    std::memset(&x, 0, sizeof x);
    std::strcpy(x.name, name);
    std::strcpy(x.dimen, dimen);
    std::strcpy(x.domain, "SHARED");
    std::strcpy(x.task, "TASK1");
    std::strcpy(x.ctname, ct);
    std::strcpy(x.tblnam, "ROW1");
    std::strcpy(x.recid, recid);
    std::strcpy(x.column, column);
    return x;
}

// Gives each test its own directory and a reset test host. Members are initialized in declaration
// order, so tmp_ must stay above dir_, which takes its path.
class TgeFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        msg_set_root(QV_SOURCE_DIR "/data");
        testhost_reset();
    }
    // The text of the last box, and whether it was the text of key.
    // The box of key with path and, when err is not 0, the cause of err
    // before the closing stop.
    bool last_box_is(const char* key, const char* path = nullptr, int err = 0) {
        TestHostCall c = testhost_last("host_message_box");
        // An empty hook name is taken to mean that no box was recorded, which fails the check
        // instead of comparing blank arguments.
        if (c.hook.empty())
            return false;
        char want[1024];
        tge_format(want, sizeof want, tge_msg(key), "s", path != nullptr ? path : "");
        std::string text = want;
        // The cause goes in front of the stop: "X." with ENOENT becomes "X: " plus the system's
        // text and a new stop. A message that doesn't end in a stop is compared without any cause.
        if (err != 0 && !text.empty() && text.back() == '.')
            text = text.substr(0, text.size() - 1) + ": " + std::strerror(err) + ".";
        return c.args[0] == text && c.args[1] == tge_msg("Error");
    }
    // Encodes a real work file header instead of spelling out bytes, so tests that damage one part
    // of it know that the rest is what the writer produces. The new tag is the first argument and
    // the old one the second.
    std::string valid_header() {
        TagRecord o = tag("T", "ANALOG", "10");
        TagRecord n = tag("U", "ANALOG", "10");
        TagEditFile* f = tge_new_work_file(&n, &o);
        unsigned char bytes[TGEF_HEADER_SIZE];
        tge_header_to_bytes(&f->header, bytes);
        tge_free_work_file(f);
        // The length is given explicitly because the header holds zero bytes, at which a plain C
        // string conversion would stop.
        return std::string((const char*)bytes, sizeof bytes);
    }
    TestTempDir tmp_{"tgefile"};
    std::string dir_ = tmp_.path();
};

TEST_F(TgeFileTest, HeaderLayoutFieldByField) {
    TagRecord o = tag("PUMP1", "ANALOG", "10");
    TagRecord n = tag("PUMP2", "MESSAGE", "12");
    TagEditFile* f = tge_new_work_file(&n, &o);
    ASSERT_NE(f, nullptr);
    f->header.mask = 0x441;
    unsigned char bytes[TGEF_HEADER_SIZE];
    tge_header_to_bytes(&f->header, bytes);
    tge_free_work_file(f);
    std::string b((const char*)bytes, sizeof bytes);
    // The magic takes eight bytes including its closing zero. The explicit length keeps that zero
    // in the expected string.
    EXPECT_EQ(b.substr(0, 8), std::string("TAGedit\0", 8));
    // The four 16-bit numbers are version, header size, record size and contents; 3 means both
    // tags are there. The header size adds up as 18 bytes in front plus two tags of 269 bytes, 18
    // + 538 = 556.
    EXPECT_EQ(u16_at(b, 8), 1);
    EXPECT_EQ(u16_at(b, 10), 556);
    EXPECT_EQ(u16_at(b, 12), 164);
    EXPECT_EQ(u16_at(b, 14), 3);
    EXPECT_EQ((unsigned char)b[16], 0x41); // 0x0441, little-endian
    EXPECT_EQ((unsigned char)b[17], 0x04);
    // Offsets count from the start of a tag. The old tag starts at 18 and the new one at 287, 269
    // bytes later, so one table serves both. Name, type and dimen differ between the two, which
    // would expose swapped tags.
    struct {
        size_t off;
        const char* old_text;
        const char* new_text;
    } fields[] = {{0, "PUMP1", "PUMP2"},
                  {33, "SHARED", "SHARED"},
                  {42, "ANALOG", "MESSAGE"},
                  {51, "Pump speed", "Pump speed"},
                  {132, "0", "0"},
                  {213, "TASK1", "TASK1"},
                  {230, "10", "12"},
                  {247, "12", "12"},
                  {253, "NEVER", "NEVER"},
                  {260, "NO", "NO"},
                  {264, "", ""}};
    for (auto& c : fields) {
        EXPECT_EQ(text_at(b, 18 + c.off), c.old_text) << c.off;
        EXPECT_EQ(text_at(b, 287 + c.off), c.new_text) << c.off;
    }
    // Bytes behind a terminator are written as zeros, not copied.
    EXPECT_EQ(b[18 + 5], '\0');
    // PUMP1 ends at offset 5, and offset 32 is the last byte of the 33-byte name field. tag() left
    // 0x5A there, so a zero shows that the encoder cleared the rest of the field.
    EXPECT_EQ(b[18 + 32], '\0');
    // A header with only the new tag says so.
    TagEditFile* g = tge_new_work_file(&n, nullptr);
    EXPECT_EQ(g->header.contents, TGEF_HAS_NEW);
    tge_free_work_file(g);
}

TEST_F(TgeFileTest, RecordLayoutAndRoundTrip) {
    TgeRecord r;
    std::memset(&r, 0, sizeof r);
    r.xref = xref("S.A", "[2][1]", "ALARMS", "0000000007", "ALMTAG");
    std::strcpy(r.xref.subrid, "SUB");
    // Four different bytes make a wrong byte order visible, and the -1 below checks that a
    // negative id survives the trip.
    r.ct_id = 0x01020304;
    r.field_id = -1;
    r.member = 1;
    unsigned char bytes[TGEF_RECORD_SIZE];
    // The prefill exposes bytes that the encoder fails to write. Byte 153, between the end of
    // subrid and the number at 154, must come out as zero and not as EE.
    std::memset(bytes, 0xEE, sizeof bytes);
    tge_record_to_bytes(&r, bytes);
    std::string b((const char*)bytes, sizeof bytes);
    EXPECT_EQ(text_at(b, 0), "S.A");
    EXPECT_EQ(text_at(b, 33), "[2][1]");
    EXPECT_EQ(text_at(b, 50), "SHARED");
    EXPECT_EQ(text_at(b, 59), "TASK1");
    EXPECT_EQ(text_at(b, 68), "ALARMS");
    EXPECT_EQ(text_at(b, 85), "ROW1");
    EXPECT_EQ(text_at(b, 102), "0000000007");
    EXPECT_EQ(text_at(b, 119), "ALMTAG");
    EXPECT_EQ(text_at(b, 136), "SUB");
    EXPECT_EQ(b[153], '\0');
    EXPECT_EQ((unsigned char)b[154], 0x04);
    EXPECT_EQ(i32_at(b, 154), 0x01020304);
    EXPECT_EQ(i32_at(b, 158), -1);
    EXPECT_EQ(u16_at(b, 162), 1);
    TgeRecord back;
    tge_record_from_bytes(&back, bytes);
    EXPECT_STREQ(back.xref.name, "S.A");
    EXPECT_STREQ(back.xref.subrid, "SUB");
    EXPECT_EQ(back.ct_id, 0x01020304);
    EXPECT_EQ(back.field_id, -1);
    EXPECT_EQ(back.member, 1);
    // A file whose text fields carry no terminator still decodes to
    // terminated texts.
    std::memset(bytes, 'X', sizeof bytes);
    tge_record_from_bytes(&back, bytes);
    // The 33-byte name field keeps 32 characters and the 17-byte subrid field keeps 16: the last
    // byte of each gives way to the terminator.
    EXPECT_EQ(std::strlen(back.xref.name), 32u);
    EXPECT_EQ(std::strlen(back.xref.subrid), 16u);
}

// Three references in two CTs of one task: 556 + 3 * 164 bytes, records of
// the first CT entry first, field id -1 without a FieldDesc.
TEST_F(TgeFileTest, WritesTaskWorkFileInEntryOrder) {
    TaskDesc task;
    std::memset(&task, 0, sizeof task);
    TableDesc* a = ac_new_table(&task);
    TableDesc* b = ac_new_table(&task);
    a->id = 7;
    b->id = 9;
    FieldDesc* fa = ac_new_field(a);
    fa->id = 101;
    // The first path does not exist and the write below still succeeds, because the work file goes
    // to the second one, dir_.
    TagEditSession session = {"/nonexistent", dir_.c_str(), nullptr};
    TagChange change;
    std::memset(&change, 0, sizeof change);
    change.owner = &session;
    change.current = tag("T", "ANALOG", "10");
    change.new_tag = tag("U", "ANALOG", "10");
    change.mask = 0x10441; // only the low 16 bits are stored
    TgeTaskWork* t = tge_task_work(&change.tasks, "Almtask");
    // The entry for A is made before the one for B. This order, and not the order in which items
    // are added below, decides which records come first.
    TgeTableWork* ea = tge_table_work(&t->tables, a);
    TgeTableWork* eb = tge_table_work(&t->tables, b);
    XrefRecord x1 = xref("T", "[3]", "A", "0000000001", "C1");
    XrefRecord x2 = xref("T", "[4]", "B", "0000000002", "C2");
    XrefRecord x3 = xref("T.M", "", "A", "0000000003", "C1");
    // Added in the order B, A, A: the file groups by CT entry (A first).
    tge_append_item(eb, tge_new_item(&x2, nullptr, 0));
    // Within one entry the items keep the order of their appending, so x1 comes before x3 in the
    // file.
    tge_append_item(ea, tge_new_item(&x1, fa, 0));
    // Only the member flag reaches the record: its member number is expected to be exactly 1, with
    // no trace of the drawing flag.
    tge_append_item(ea, tge_new_item(&x3, fa, TGE_ITEM_MEMBER | TGE_ITEM_DRAWING));
    ASSERT_EQ(tge_write_work_file(&change, t), 0);
    EXPECT_EQ(t->written, 1);
    std::string path = dir_ + "/almtask.tei"; // the file name is lower case
    std::string bytes = test_read_file(path);
    // An assertion that stops the test, because the fixed offsets read below are only valid in a
    // file of full length.
    ASSERT_EQ(bytes.size(), 1048u);
    EXPECT_EQ(u16_at(bytes, 16), 0x0441);
    EXPECT_EQ(text_at(bytes, 18), "T");
    EXPECT_EQ(text_at(bytes, 287), "U");
    struct {
        const char* name;
        const char* dimen;
        int32_t ct;
        int32_t field;
        uint16_t member;
    } want[] = {{"T", "[3]", 7, 101, 0}, {"T.M", "", 7, 101, 1}, {"T", "[4]", 9, -1, 0}};
    for (int i = 0; i < 3; i++) {
        // Records follow the header without gaps, so the three start at 556, 720 and 884.
        size_t r = 556 + 164 * (size_t)i;
        EXPECT_EQ(text_at(bytes, r), want[i].name) << i;
        EXPECT_EQ(text_at(bytes, r + 33), want[i].dimen) << i;
        EXPECT_EQ(i32_at(bytes, r + 154), want[i].ct) << i;
        EXPECT_EQ(i32_at(bytes, r + 158), want[i].field) << i;
        EXPECT_EQ(u16_at(bytes, r + 162), want[i].member) << i;
    }
    // Read back through the reader.
    TagEditFile* f = tge_open_work_file(path.c_str());
    ASSERT_NE(f, nullptr);
    EXPECT_STREQ(f->header.old_tag.name, "T");
    EXPECT_STREQ(f->header.new_tag.name, "U");
    unsigned char rec[TGEF_RECORD_SIZE];
    int n = 0;
    // The first call positions at the first record and reads it, the later ones read on from
    // there. Any result but 0 ends the loop, so the count is what shows that all records were
    // read.
    for (int rc = tge_read_record_at(f, rec); rc == 0; rc = tge_read_record(f, rec))
        n++;
    EXPECT_EQ(n, 3);
    EXPECT_EQ(tge_read_record_at(f, rec), 0); // starts again
    tge_free_work_file(f);
    tge_free_task_work(change.tasks);
    ac_free_task(&task);
}

// A task name that cannot be a file name writes nothing.
TEST_F(TgeFileTest, RefusesTaskNamesThatAreNoPlainName) {
    TagEditSession session = {"/nonexistent", dir_.c_str(), nullptr};
    TagChange change;
    std::memset(&change, 0, sizeof change);
    change.owner = &session;
    // The names cover a parent directory, a slash, a length of 16 characters, an empty name and a
    // space. Each must be refused before a file is made from it.
    for (const char* name : {"../evil", "a/b", "SIXTEEN_CHARS_XX", "", "x y"}) {
        TgeTaskWork* t = tge_new_task_work(name);
        // Preset to 1 so that the 0 expected after the call proves that a refused write clears the
        // mark, not that it was never set.
        t->written = 1;
        EXPECT_EQ(tge_write_work_file(&change, t), -1) << name;
        EXPECT_EQ(t->written, 0) << name;
        tge_free_task_work(t);
    }
    EXPECT_FALSE(exists(dir_ + "/../evil.tei"));
}

TEST_F(TgeFileTest, CreateFailsWhenTheDirectoryIsMissing) {
    TagEditFile* f = tge_new_work_file(nullptr, nullptr);
    std::string path = dir_ + "/missing/x.tei";
    EXPECT_EQ(tge_create_work_file(f, path.c_str()), -1);
    EXPECT_TRUE(last_box_is("tgef_create", path.c_str(), ENOENT));
    // After a failed create the object stays allocated with a null file. It can still be passed to
    // the write, which refuses, and must still be freed.
    EXPECT_EQ(f->file, nullptr);
    unsigned char rec[TGEF_RECORD_SIZE] = {};
    EXPECT_EQ(tge_write_record(f, rec), -1); // no open file
    tge_free_work_file(f);
}

// The reader's refusals, one line per case: the bytes of the file and the
// message (null: the file opens).
TEST_F(TgeFileTest, ReaderRefusesOtherLayouts) {
    std::string good = valid_header();
    // Returns a changed copy and leaves good intact, so each case differs from a valid header in
    // one number only. The low byte goes first: 600 is 0x0258, stored as 58 02.
    auto with16 = [&](size_t off, uint16_t v) {
        std::string b = good;
        b[off] = (char)(v & 0xFF);
        b[off + 1] = (char)(v >> 8);
        return b;
    };
    std::string bad_magic = good;
    bad_magic[0] = 't';
    struct {
        const char* what;
        std::string bytes;
        const char* key;
    } cases[] = {
        {"valid", good, nullptr},
        {"version 2", with16(8, 2), "tgef_ver_inpf"},
        {"version 0", with16(8, 0), "tgef_ver_inpf"},
        {"header size 600", with16(10, 600), "tgef_ver_inpf"},
        {"record size 165", with16(12, 165), "tgef_ver_inpf"},
        {"record size 0", with16(12, 0), "tgef_ver_inpf"},
        {"magic", bad_magic, "tgef_ver_inpf"},
        {"555 bytes", good.substr(0, 555), "tgef_read_inpf"},
        {"empty", std::string(), "tgef_read_inpf"},
    };
    for (auto& c : cases) {
        // Clears the recorded boxes, so that a box from the previous case can't satisfy this one
        // and the valid case can expect a count of 0.
        testhost_reset();
        std::string path = dir_ + "/case.tei";
        ASSERT_TRUE(test_write_file(path, c.bytes)) << c.what;
        TagEditFile* f = tge_open_work_file(path.c_str());
        if (c.key == nullptr) {
            EXPECT_NE(f, nullptr) << c.what;
            EXPECT_EQ(testhost_count("host_message_box"), 0) << c.what;
        } else {
            EXPECT_EQ(f, nullptr) << c.what;
            // No cause is passed: these files open without a system error and are refused for
            // their contents. The missing file below does carry ENOENT in its text.
            EXPECT_TRUE(last_box_is(c.key, path.c_str())) << c.what;
        }
        tge_free_work_file(f);
    }
    testhost_reset();
    std::string missing = dir_ + "/none.tei";
    EXPECT_EQ(tge_open_work_file(missing.c_str()), nullptr);
    EXPECT_TRUE(last_box_is("tgef_open", missing.c_str(), ENOENT));
}

TEST_F(TgeFileTest, RecordReadsAtTheEndAndOfPartialRecords) {
    std::string path = dir_ + "/r.tei";
    unsigned char rec[TGEF_RECORD_SIZE];
    // Exactly a header: opens, and there is no first record.
    ASSERT_TRUE(test_write_file(path, valid_header()));
    TagEditFile* f = tge_open_work_file(path.c_str());
    ASSERT_NE(f, nullptr);
    // The result -2 is a plain end of file at a record boundary and shows no box. A record cut
    // short gives -1 and a box, so callers can tell the two apart.
    EXPECT_EQ(tge_read_record_at(f, rec), -2);
    EXPECT_EQ(testhost_count("host_message_box"), 0);
    tge_free_work_file(f);
    // One record and a part of a second.
    ASSERT_TRUE(
        test_write_file(path, valid_header() + std::string(164, 'a') + std::string(100, 'b')));
    f = tge_open_work_file(path.c_str());
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(tge_read_record_at(f, rec), 0);
    EXPECT_EQ(rec[0], 'a');
    // Only 100 of the 164 bytes are left, so the second read is an error although the first record
    // was read whole.
    EXPECT_EQ(tge_read_record(f, rec), -1);
    EXPECT_TRUE(last_box_is("tgef_read", path.c_str()));
    // Closing ends the reading but keeps the object: a later read returns -1, and the free is
    // still due.
    tge_close_work_file(f);
    EXPECT_EQ(tge_read_record(f, rec), -1); // closed
    tge_free_work_file(f);
}

} // namespace
