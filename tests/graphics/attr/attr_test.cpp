// Tests of attribute records, single attributes, tag enumeration and the
// indexed groups.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>
#include <zlib.h>

#include "base/gfs.h"
#include "graphics/attr.h"
#include "graphics/gobj.h"
#include "tests/support/tempdir.h"
#include "tests/support/testhost.h"

namespace {

// Checks how attribute blocks are stored, read back and edited: raw record bytes, single
// attributes passed as text, the walk over tag references, and the indexed slots of an object.
// Blocks come from fresh_block, are filled through set_text and set_slot, and write_record takes
// them through a real file. The read tests instead build their input by hand with entry, record
// and tagref. Block and slot offsets are written out as numbers, so a change of the attribute
// layout needs these tests changed too.
typedef std::vector<uint8_t> Bytes;

void put16(Bytes& b, int v) {
    b.push_back((uint8_t)v);
    b.push_back((uint8_t)(v >> 8));
}
void put32(Bytes& b, int32_t v) {
    // Works on the unsigned value, so a negative number gives its two's complement bytes, lowest
    // first.
    for (int i = 0; i < 4; ++i) {
        b.push_back((uint8_t)((uint32_t)v >> (8 * i)));
    }
}
int32_t get32(const uint8_t* p) {
    // The top byte is made unsigned before its shift, because 0x80 or more shifted by 24 does not
    // fit an int.
    return (int32_t)(p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24);
}
void set32(uint8_t* p, int32_t v) {
    for (int i = 0; i < 4; ++i) {
        p[i] = (uint8_t)((uint32_t)v >> (8 * i));
    }
}

// A block of a class with every list slot at its default words.
std::vector<uint8_t> fresh_block(int type) {
    std::vector<uint8_t> blk((size_t)attr_block_size(type), 0);
    // The descriptor table ends with id -1.
    for (const AttrDesc* d = attr_table_of(type); d->id != -1; ++d) {
        int ss = attr_slot_size(d->type);
        // The test for ss > 0 comes before the division, so descriptors without slots are passed
        // over and cannot divide by zero.
        for (int i = 0; ss > 0 && i < d->size / ss; ++i) {
            uint8_t* s = blk.data() + d->offset + i * ss;
            // Type ATTR_LIST3 has two default words in a slot, ATTR_LIST1 just the first one.
            // These are the values the reader must restore for slots that were not stored.
            if (d->type == ATTR_LIST3) {
                set32(s + 54, 63);
                set32(s + 58, 48);
            } else if (d->type == ATTR_LIST1) {
                set32(s + 54, 63);
            }
        }
    }
    return blk;
}

// Writes the record of block through a drawing-file writer and returns the
// uncompressed bytes.
Bytes write_record(const std::vector<uint8_t>& block, int type) {
    TestTempDir dir("attr");
    std::string path = dir.file("record");
    GfsFile* f = gfs_open(path.c_str(), "wb");
    EXPECT_NE(f, nullptr);
    EXPECT_EQ(attr_write_record(block.data(), attr_table_of(type), f), 0);
    // Closing comes before the file is opened again, so that everything written has reached it.
    EXPECT_EQ(gfs_close(f), 0);
    Bytes out;
    gzFile g = gzopen(path.c_str(), "rb");
    uint8_t buf[4096];
    int n;
    // gzread gives 0 at the end and a negative number on error; both end the loop.
    while ((n = gzread(g, buf, sizeof buf)) > 0) {
        out.insert(out.end(), buf, buf + n);
    }
    gzclose(g);
    return out;
}

void set_text(std::vector<uint8_t>& blk, int type, int16_t id, const char* text, int16_t row = 0) {
    GobjAttrReq r = {id, row, (void*)text};
    attr_set(attr_table_of(type), blk.data(), &r);
}

std::string get_text(const std::vector<uint8_t>& blk, int type, int16_t id) {
    // Zeroed so that an id which writes nothing reads as an empty text, as the unknown id 9999
    // does in SetAndGetByType.
    char buf[128] = {};
    GobjAttrReq r = {id, 0, buf};
    attr_get(attr_table_of(type), blk.data(), &r);
    return buf;
}

void set_slot(std::vector<uint8_t>& blk, int type, int16_t id, int16_t row, const char* text,
              int32_t w0) {
    // Builds a slot as it lies in the block: text from byte 4, words at 54 and 58. The second word
    // gets its default 48, so w0 is the word a test varies. The text must leave room for its end
    // before byte 54.
    uint8_t rec[ATTR_SLOTNAME_SIZE] = {};
    std::memcpy(rec + 4, text, std::strlen(text));
    set32(rec + 54, w0);
    set32(rec + 58, 48);
    GobjAttrReq r = {id, row, rec};
    attr_set(attr_table_of(type), blk.data(), &r);
}

TEST(AttrRecord, OnlyNonDefaultValuesAreStored) {
    auto blk = fresh_block(GT_PAINT);
    set_text(blk, GT_PAINT, 1352, "TAG1");
    Bytes b = write_record(blk, GT_PAINT);
    // 62 bytes are 4 for the total, 4 for the entry's key and length, and 54 for the tag
    // reference. The total, 58, does not count itself.
    ASSERT_EQ(b.size(), 62u);
    EXPECT_EQ(get32(b.data()), 58);
    // The key holds the type in its top four bits and the id below: 1352 is 0x548, and type 5
    // makes it 0x5548.
    EXPECT_EQ(b[4] | b[5] << 8, 0x5548);
    EXPECT_EQ(b[6] | b[7] << 8, 54);
    // The value starts at byte 8 of the record and its text 4 bytes further on.
    EXPECT_STREQ((const char*)b.data() + 12, "TAG1");
}

TEST(AttrRecord, ListStoredUpToTheLastUsedSlot) {
    auto blk = fresh_block(GT_PAINT);
    set_slot(blk, GT_PAINT, 1896, 0, "A", 5);
    set_slot(blk, GT_PAINT, 1896, 3, "B", 7);
    Bytes b = write_record(blk, GT_PAINT);
    // Slot 3 is the last one used, so four slots of 66 bytes are stored, 264 in all; the other 4
    // bytes are the key and the length.
    ASSERT_EQ(get32(b.data()), 4 + 264);
    EXPECT_EQ(b[6] | b[7] << 8, 264);
    // Read into a zeroed block: slots 1 and 2 keep what was stored (their
    // default words), slots 4 to 15 get the default words.
    std::vector<uint8_t> in((size_t)attr_block_size(GT_PAINT), 0);
    ASSERT_EQ(attr_read_bytes(in.data(), attr_table_of(GT_PAINT), b.data(), (int)b.size(), nullptr),
              0);
    // The list starts at byte 54 of the block, and slot s lies s * 66 bytes further on.
    const uint8_t* list = in.data() + 54;
    EXPECT_STREQ((const char*)list + 4, "A");
    EXPECT_EQ(get32(list + 54), 5);
    EXPECT_EQ(get32(list + 1 * 66 + 54), 63);
    EXPECT_STREQ((const char*)list + 3 * 66 + 4, "B");
    for (int s = 4; s < 16; ++s) {
        EXPECT_EQ(get32(list + s * 66 + 54), 63) << s;
        EXPECT_EQ(get32(list + s * 66 + 58), 48) << s;
    }
    // The input block began as zeros, so equality over the whole block shows that the default
    // words of the slots not stored were put back as well.
    EXPECT_EQ(in, blk);
}

// Entry bytes: key, length, value.
Bytes entry(int id, int type, const Bytes& value, int len = -1) {
    Bytes b;
    // Only 12 bits are left for the id; the type goes above them, as in the stored key 0x5548.
    put16(b, (id & 0xFFF) | type << 12);
    put16(b, len < 0 ? (int)value.size() : len);
    b.insert(b.end(), value.begin(), value.end());
    return b;
}

Bytes record(std::initializer_list<Bytes> entries, int total = -1) {
    Bytes body;
    for (const Bytes& e : entries) {
        body.insert(body.end(), e.begin(), e.end());
    }
    Bytes b;
    // A total of zero or more replaces the real body size. One tag entry has a body of 4 + 54 = 58
    // bytes, so stating 20 makes the entry run past its record.
    put32(b, total < 0 ? (int32_t)body.size() : total);
    b.insert(b.end(), body.begin(), body.end());
    return b;
}

Bytes tagref(const char* text, size_t size = 54) {
    // A size above 54 gives a value longer than the reference it is read into, with the text still
    // at byte 4.
    Bytes v(size, 0);
    std::memcpy(v.data() + 4, text, std::strlen(text));
    return v;
}

TEST(AttrRecord, ReadCases) {
    struct Case {
        const char* what;
        int type;
        Bytes bytes;
        int result;
        int16_t check_id;     // attribute whose text is checked, 0 none
        const char* expected; // its text
    };
    Bytes long_value = tagref("LONG", 80); // longer than the 54-byte descriptor
    // Where an entry is skipped or cut, the one checked comes after it, which shows that the
    // reader moves on by the stored length and not by the descriptor's size. The short data case
    // states 58 bytes but has 5 after the total; the short total case ends inside the total
    // itself.
    const Case cases[] = {
        {"total 0", GT_PAINT, record({}), 0, 1352, ""},
        {"one tag", GT_PAINT, record({entry(1352, 5, tagref("X"))}), 0, 1352, "X"},
        {"unknown id skipped", GT_PAINT,
         record({entry(1999, 5, tagref("U")), entry(1358, 5, tagref("Y"))}), 0, 1358, "Y"},
        {"longer value cut, rest skipped", GT_PAINT,
         record({entry(1352, 5, long_value), entry(1358, 5, tagref("Z"))}), 0, 1358, "Z"},
        {"entry past the total", GT_PAINT, record({entry(1352, 5, tagref("X"))}, 20), -1, 0, ""},
        {"short data", GT_PAINT, Bytes{58, 0, 0, 0, 0x48, 0x55, 54, 0, 'X'}, -1, 0, ""},
        {"short total", GT_PAINT, Bytes{1, 0}, -1, 0, ""},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> blk((size_t)attr_block_size(c.type), 0);
        int used = 0;
        EXPECT_EQ(attr_read_bytes(blk.data(), attr_table_of(c.type), c.bytes.data(),
                                  (int)c.bytes.size(), &used),
                  c.result)
            << c.what;
        if (c.check_id != 0) {
            EXPECT_EQ(get_text(blk, c.type, c.check_id), c.expected) << c.what;
        }
        // On success the count covers the 4 bytes of the total as well as the body, so it equals
        // the whole input.
        if (c.result == 0) {
            EXPECT_EQ(used, (int)c.bytes.size()) << c.what;
        }
    }
}

TEST(AttrRecord, PartialListSlotIsNotCopied) {
    // 100 bytes of a type 7 list: one whole slot, the partial second skipped.
    Bytes v(100, 0);
    std::memcpy(v.data() + 4, "S0", 2);
    set32(v.data() + 54, 9);
    // The text of S1 does lie inside the 34 bytes left over after the first slot, so copying part
    // of a slot would show.
    std::memcpy(v.data() + 66 + 4, "S1", 2);
    Bytes b = record({entry(1896, 7, v)});
    std::vector<uint8_t> blk((size_t)attr_block_size(GT_PAINT), 0);
    ASSERT_EQ(
        attr_read_bytes(blk.data(), attr_table_of(GT_PAINT), b.data(), (int)b.size(), nullptr), 0);
    EXPECT_STREQ((const char*)blk.data() + 54 + 4, "S0");
    EXPECT_EQ(get32(blk.data() + 54 + 54), 9);
    // The second slot stays empty and gets its default word, just like a slot that was not in the
    // record at all.
    EXPECT_STREQ((const char*)blk.data() + 54 + 66 + 4, "");
    EXPECT_EQ(get32(blk.data() + 54 + 66 + 54), 63);
}

TEST(AttrRecord, RepeatedIdGoesToTheMatchingDescriptor) {
    auto blk = fresh_block(GT_ANTLEG);
    const AttrDesc* t = attr_table_of(GT_ANTLEG);
    // The two 1684 texts: 32 bytes at 312, 16 bytes at 344.
    std::memcpy(blk.data() + 312, "first text", 10);
    std::memcpy(blk.data() + 344, "second", 6);
    // Both entries carry the same id, so a lookup that stopped at the first descriptor with it
    // would put both texts in one place.
    Bytes b = write_record(blk, GT_ANTLEG);
    std::vector<uint8_t> in((size_t)attr_block_size(GT_ANTLEG), 0);
    ASSERT_EQ(attr_read_bytes(in.data(), t, b.data(), (int)b.size(), nullptr), 0);
    EXPECT_STREQ((const char*)in.data() + 312, "first text");
    EXPECT_STREQ((const char*)in.data() + 344, "second");
}

TEST(AttrAccess, SetAndGetByType) {
    struct Case {
        int type;
        int16_t id;
        const char* in;
        const char* out;
    };
    // Values go in and come out as text whatever their stored type. The long pen text comes back
    // as 31 characters, trailing blank included, which leaves one of its 32 bytes for the end of
    // the text.
    const Case cases[] = {
        {GT_CHART, 1607, "-12", "-12"},   // i16
        {GT_BAR, 1382, "70000", "70000"}, // i32
        {GT_PEN, 1711, "-5", "-5"},       // i32 (type 3)
        {GT_PEN, 1510, "2.5", "2.5"},     // number with text
        {GT_PEN, 1633, "a pen text that is longer than thirty-two",
         "a pen text that is longer than "},
        {GT_PAINT, 1352, "PUMP.VALUE", "PUMP.VALUE"},
        {GT_PAINT, 9999, "ignored", ""}, // unknown id
    };
    for (const Case& c : cases) {
        auto blk = fresh_block(c.type);
        set_text(blk, c.type, c.id, c.in);
        EXPECT_EQ(get_text(blk, c.type, c.id), c.out) << c.id;
    }
}

TEST(AttrAccess, TagReferenceIsMarkedUnresolvedAndClassified) {
    struct Case {
        const char* text;
        int kind;
    };
    const Case cases[] = {{"TAG", 1}, {"12.5", 2}, {"'lit'", 3}, {"%x", -1}};
    for (const Case& c : cases) {
        auto blk = fresh_block(GT_RTGBEEP);
        set_text(blk, GT_RTGBEEP, 1352, c.text);
        // The first two bytes become 0xFF, so as a signed 16-bit value the reference reads -1
        // until it is resolved.
        EXPECT_EQ(blk[0], 0xFF);
        EXPECT_EQ(blk[1], 0xFF);
        // The last byte of the 54-byte reference holds the kind. It is read as signed, because the
        // kind of a text that fits no form is -1 and would otherwise compare as 255.
        EXPECT_EQ((int8_t)blk[53], c.kind) << c.text;
    }
}

TEST(AttrAccess, ChartSpanRecomputesItself) {
    auto blk = fresh_block(GT_CHART);
    set_text(blk, GT_CHART, 1629, "2");
    set_text(blk, GT_CHART, 1623, "3");
    set_text(blk, GT_CHART, 1622, "");
    // The text given to 1622 is not what reads back: with 1629 at 2 and 1623 at 3 it is 7200, that
    // is 2 * 3600, filled with blanks to eight characters.
    EXPECT_EQ(get_text(blk, GT_CHART, 1622), "7200    ");
    double v;
    // Copied out because byte 76 is not a multiple of 8, so the block gives no aligned double
    // there.
    std::memcpy(&v, blk.data() + 76, 8);
    EXPECT_EQ(v, 7200.0);
}

TEST(AttrAccess, NextTagRefWalksTagsAndSlots) {
    auto blk = fresh_block(GT_PAINT);
    set_text(blk, GT_PAINT, 1352, "T0");
    set_slot(blk, GT_PAINT, 1896, 2, "L2", 1);
    set_slot(blk, GT_PAINT, 1896, 15, "L15", 1);
    set_text(blk, GT_PAINT, 1514, "T5");
    // A zeroed cursor starts the walk at the beginning; the same cursor has to be passed to each
    // further call.
    GobjTagCursor cur = {};
    std::vector<std::string> seen;
    while (const uint8_t* r = attr_next_tag_ref(&cur, attr_table_of(GT_PAINT), blk.data(), 16)) {
        seen.push_back((const char*)r + 4);
        EXPECT_EQ(cur.text, (const char*)r + 4);
        // Ends the test if the cursor fails to advance, which would otherwise loop for ever.
        ASSERT_LT(seen.size(), 10u);
    }
    // Plain references come before list slots, and slots come in row order with empty ones left
    // out. T5 was set last and is still second, so the order does not follow the order of setting.
    EXPECT_EQ(seen, (std::vector<std::string>{"T0", "T5", "L2", "L15"}));
    // A larger slot count than the list holds is bounded by the list.
    cur = {};
    int n = 0;
    while (attr_next_tag_ref(&cur, attr_table_of(GT_PAINT), blk.data(), 1000) != nullptr) {
        ASSERT_LT(++n, 10);
    }
    EXPECT_EQ(n, 4);
}

// A class procedure answering messages 95 and 96 over a PAINT block.
int paint_attr_proc(DrawingRecord*, ObjRecord* o, int16_t msg, void* arg) {
    uint8_t* block = gobj_anim_block(o);
    // Both attribute messages return 1 for handled and any other message 0. The request is passed
    // on unchanged, so its id and row decide which field of the block is reached.
    if (msg == GOM_SET_ATTR) {
        attr_set(attr_table_of(GT_PAINT), block, (GobjAttrReq*)arg);
        return 1;
    }
    if (msg == GOM_GET_ATTR) {
        attr_get(attr_table_of(GT_PAINT), block, (GobjAttrReq*)arg);
        return 1;
    }
    return 0;
}

TEST(AttrIndexed, SlotOfAnId) {
    ObjRecord* sym = gobj_create(nullptr, "SYMBOL");
    ObjRecord* paint = gobj_create(nullptr, "PAINT");
    ObjRecord* pen = gobj_create(nullptr, "PEN");
    ASSERT_TRUE(sym && paint && pen);
    int slot = -1;
    // Which ids are indexed depends on the class: 1935 is slot 7 of a SYMBOL but no indexed id of
    // a PAINT. For PAINT, 1847 is 1832 + 15, the last of its 16 slots.
    EXPECT_EQ(gobj_indexed_attr_slot(sym, 1935, &slot), 1);
    EXPECT_EQ(slot, 7);
    EXPECT_EQ(gobj_indexed_attr_slot(paint, 1935, &slot), 0);
    EXPECT_EQ(gobj_indexed_attr_slot(paint, 1847, &slot), 1);
    EXPECT_EQ(slot, 15);
    EXPECT_EQ(gobj_indexed_attr_slot(pen, 1832, &slot), 0);
    // No object means no indexed attribute, not a crash.
    EXPECT_EQ(gobj_indexed_attr_slot(nullptr, 1896, &slot), 0);
    gobj_destroy(nullptr, sym);
    gobj_destroy(nullptr, paint);
    gobj_destroy(nullptr, pen);
}

TEST(AttrIndexed, SetAndGetOneFieldOfOneSlot) {
    ObjRecord* o = gobj_create(nullptr, "PAINT");
    ASSERT_NE(o, nullptr);
    ASSERT_NE(gobj_anim_block(o), nullptr);
    // Replaces the object's procedure so that the messages sent by the indexed calls reach the
    // block directly.
    o->proc = paint_attr_proc;
    char text[64] = "LEVEL.HI";
    // The slot is chosen by the id, here slot 4, while the row in the request stays 0.
    GobjAttrReq set_text_req = {1896 + 4, 0, text};
    EXPECT_EQ(gobj_set_indexed_attr(o, &set_text_req), 1);
    char word[] = "123";
    GobjAttrReq set_word = {1832 + 4, 0, word};
    EXPECT_EQ(gobj_set_indexed_attr(o, &set_word), 1);
    char out[64] = {};
    GobjAttrReq get_text_req = {1896 + 4, 0, out};
    // Both fields are read after both were set, so a set that replaced the whole slot and lost the
    // other field would fail here.
    EXPECT_EQ(gobj_get_indexed_attr(o, &get_text_req), 1);
    EXPECT_STREQ(out, "LEVEL.HI");
    GobjAttrReq get_word = {1832 + 4, 0, out};
    EXPECT_EQ(gobj_get_indexed_attr(o, &get_word), 1);
    EXPECT_STREQ(out, "123");
    // Slot 4 of the list at byte 54 starts at 54 + 4 * 66 = 318.
    uint8_t* slot = gobj_anim_block(o) + 54 + 4 * 66;
    EXPECT_EQ(slot[0], 0xFF); // resolved again later
    EXPECT_EQ(slot[53], 1);   // a tag name
    // Not indexed: passed on as it is.
    char tag[] = "OTHER";
    GobjAttrReq plain = {1352, 0, tag};
    EXPECT_EQ(gobj_set_indexed_attr(o, &plain), 1);
    EXPECT_STREQ((const char*)gobj_anim_block(o) + 4, "OTHER");
    // Put back before the object is destroyed, since the test procedure does nothing for messages
    // other than the two attribute ones.
    o->proc = paint_proc;
    gobj_destroy(nullptr, o);
}

} // namespace
