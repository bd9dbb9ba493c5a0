// Tests of the interchange keyword table, the type table, the member
// requests, the value forms and the bitmap encoding.
#include <gtest/gtest.h>

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

#include "anim/gx.h"
#include "base/acp.h"
#include "base/msg.h"
#include "graphics/gobj.h"
#include "graphics/gobj_class.h"
#include "graphics/gobj_data.h"
#include "graphics/tvo.h"
#include "tests/anim/comma_locale.h"
#include "tests/support/tempdir.h"
#include "tests/support/testhost.h"

namespace {

// Scans text as an interchange file with the format's keywords and gives
// the token codes up to the end.
std::vector<int> scan(const std::string& text) {
    TestTempDir dir("gxscan");
    const std::string path = dir.path() + "/scan.gx";
    std::ofstream(path, std::ios::binary) << text;
    std::vector<int> codes;
    // A file that can't be opened gives an empty list, so a caller comparing with a filled list
    // fails there.
    if (acp_open(path.c_str()) != 0)
        return codes;
    // The scanner takes its keywords from the global acp_keywords, so the format's table is put in
    // only for this scan and the former one is put back afterwards. Without that, later scans in
    // the same process would run with the wrong words.
    const AcpKeyword* saved = acp_keywords;
    acp_keywords = gx_keywords;
    // The end code stops the loop before it is stored, so expected lists do not carry ACP_EOF.
    for (int t; (t = acp_token()) != ACP_EOF;)
        codes.push_back(t);
    acp_keywords = saved;
    acp_close();
    return codes;
}

} // namespace

TEST(GxKeywordTable, ThirtyEightKeywordsWithTheirCodes) {
    int n = 0;
    // The table ends at an entry whose word is null; that entry is not counted among the 38.
    for (const AcpKeyword* k = gx_keywords; k->word; ++k)
        ++n;
    EXPECT_EQ(n, 38);
    EXPECT_EQ(gx_keyword_text(432), nullptr);
    EXPECT_STREQ(gx_keyword_text(GX_KW_RECT), "rect");
    EXPECT_STREQ(gx_keyword_text(GX_KW_WP_END), "wp_end");
    // "rect" and "RECTANGLE" share one code, and case does not matter. Only whole words match:
    // "rectangles" is an ordinary word, although it begins with a keyword.
    const std::vector<int> want = {GX_KW_RECT, GX_KW_RECT, GX_KW_TAGBEGIN, GX_KW_WP_BEGIN,
                                   GX_KW_LOCALNAME, GX_KW_CTDEF, ACP_WORD, ACP_NUMBER};
    EXPECT_EQ(scan("rect RECTANGLE TagBegin WP_BEGIN localName ctdef rectangles 0x12\n"), want);
}

TEST(GxKeywordTable, BraceAndWordBlocksAreTheSame) {
    // The last block opens with a word and closes with a brace. That is accepted, because both
    // spellings give the same codes and the scanner does not pair them.
    const std::vector<int> want = {ACP_WORD, GX_KW_BEGIN, GX_KW_END, ACP_WORD, GX_KW_BEGIN,
                                   GX_KW_END, GX_KW_BEGIN, GX_KW_END};
    EXPECT_EQ(scan("BOX { } BOX Begin END begin }\n"), want);
    // A "*" where a token starts is a comment, also after a word.
    EXPECT_EQ(scan("*BOX {\nEND\n"), std::vector<int>{GX_KW_END});
    // The "*" ends the word before it without a blank between them, so "end" is still recognised.
    EXPECT_EQ(scan("end*comment\n"), std::vector<int>{GX_KW_END});
}

TEST(GxKeywordTable, MemberTypesAndLengths) {
    struct Case {
        int code;
        int member; // gx_is_member_type
        // The size in bytes of the value a class answers, or -1 where the type has no fixed size.
        // A coord is two 32-bit words (8), a rect four (16), and a font a 32-byte face followed by
        // four 16-bit words (40).
        int length; // gx_member_length
    } cases[] = {
        {GX_KW_SHORT, 1, 2},     {GX_KW_LONG, 1, 4},      {GX_KW_FLOAT, 1, 8},
        {GX_KW_FIXED, 1, 4},     {GX_KW_FONT, 1, 40},     {GX_KW_FILL, 1, 16},
        {GX_KW_BORDER, 1, 16},   {GX_KW_OBJECT, 1, -1},   {GX_KW_OBJLIST, 1, -1},
        {GX_KW_COORD, 1, 8},     {GX_KW_COORDLIST, 1, -1}, {GX_KW_RECT, 1, 16},
        {GX_KW_STRING, 1, -1},   {GX_KW_STRPTR, 1, -1},   {GX_KW_NAME, 0, -1},
        {GX_KW_BEGIN, 0, -1},    {GX_KW_PALETTE, 0, -1},  {ACP_WORD, 0, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(gx_is_member_type(c.code), c.member) << c.code;
        EXPECT_EQ(gx_member_length(c.code), c.length) << c.code;
    }
}

// ---------------------------------------------------------------------------
// Type table

namespace {

// Gives each test an empty type table and a QVROOT of its own, so that gx_load_types reads only
// what the test wrote. The type table, the variable and the message catalog belong to the process,
// which is why both SetUp and TearDown clear the table.
class GxTypes : public ::testing::Test {
protected:
    void SetUp() override {
        gx_free_types();
        // The value is copied into a string because setenv below may invalidate the pointer getenv
        // returned.
        saved_root_ = std::getenv("QVROOT") ? std::getenv("QVROOT") : "";
        // Messages come from the source tree's data, set before QVROOT is moved to the temporary
        // directory, which has no catalog.
        msg_set_root(QV_SOURCE_DIR "/data");
        msg_load_catalog("parsers");
        setenv("QVROOT", root_.path().c_str(), 1);
    }
    void TearDown() override {
        gx_free_types();
        setenv("QVROOT", saved_root_.c_str(), 1);
    }

    // Writes <root>/drw/types.txt (directory named as given).
    void write_types(const std::string& text, const char* dir = "drw") {
        // The directory name is a parameter so that a test can also write "DRW" and check that the
        // lookup ignores case.
        std::filesystem::create_directories(root_.path() + "/" + dir);
        // Binary mode keeps line ends as given, so a "\r\n" in a test's text reaches the scanner
        // unchanged.
        std::ofstream(root_.path() + "/" + dir + "/types.txt", std::ios::binary) << text;
    }

    // The member names of a type in list order.
    static std::string members(const GxType* t) {
        // A null type gives an empty string, so a failed gx_find_type shows up as a mismatch and
        // not as a crash.
        std::string s;
        for (const GxMember* m = t ? t->members : nullptr; m; m = m->next)
            s += std::string(s.empty() ? "" : " ") + m->name;
        return s;
    }

    // The text of the one error box shown, or "".
    static std::string error_box() {
        auto boxes = testhost_calls_of("host_error_box");
        // Any count other than one comes back as text, such as "0 boxes", which is what tests
        // expecting no error compare with. Two boxes therefore cannot pass for one.
        return boxes.size() == 1 ? boxes[0].args.at(0) : std::to_string(boxes.size()) + " boxes";
    }

    TestTempDir root_{"gxroot"};
    std::string saved_root_;
};

} // namespace

TEST_F(GxTypes, MembersAndTypesInReverseFileOrder) {
    // The text mixes the spellings the reader accepts: braces and BEGIN/END, bare and quoted
    // names, decimal and hexadecimal numbers, a comment, and a line ending in "\r\n".
    write_types("# comment\n"
                "BOX {\n  a 256 coord\n  b 0x104 long\n  c 3 rectangle\n}\n"
                "\"LINE\" BEGIN start 4352 coord END\r\n"
                "box { only 7 short }\n");
    ASSERT_EQ(gx_load_types(), 0);
    EXPECT_EQ(error_box(), "0 boxes");
    ASSERT_NE(gx_types(), nullptr);
    // New types go to the head of the list, so walking from gx_types() meets the last definition
    // first. The lookup takes the first match, which is how "box" comes to hide "BOX".
    EXPECT_STREQ(gx_types()->name, "box");
    EXPECT_STREQ(gx_types()->next->name, "LINE");
    EXPECT_STREQ(gx_types()->next->next->name, "BOX");
    // The later definition hides the earlier one.
    EXPECT_EQ(members(gx_find_type("Box")), "only");
    const GxType* first = gx_types()->next->next;
    EXPECT_EQ(members(first), "c b a");
    // Member names are matched ignoring case, as type names are: "B" finds the member written as
    // "b".
    const GxMember* b = gx_find_member(first, "B");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->attr, 0x104);
    EXPECT_EQ(b->type, GX_KW_LONG);
    EXPECT_EQ(gx_find_member(first, "c")->type, GX_KW_RECT);
    EXPECT_EQ(gx_find_member(first, "d"), nullptr);
    EXPECT_EQ(gx_find_type("ELLIPSE"), nullptr);
}

TEST_F(GxTypes, LoadResults) {
    struct Case {
        const char* text; // null: no file
        // 0 means at least one type was loaded, 1 that there was none, and -1 that a definition
        // broke off. After -1 the table is empty even when an earlier type was complete, as with
        // "BOX { }" before the bad TEXT. A stray token between types shows an error box but keeps
        // what was read before it.
        int want;
        const char* box_tail; // what the one error box names after "Expected ", or null
        const char* first;    // the first type's name after the load, or null
    } cases[] = {
        {nullptr, 1, nullptr, nullptr},
        {"", 1, nullptr, nullptr},
        {"# only a comment\n", 1, nullptr, nullptr},
        {"{ a 1 short }\n", 1, "TYPE", nullptr},
        {"BOX { a 1 short }\n} X { }\n", 0, "TYPE", "BOX"}, // stops at the stray "}"
        {"BOX a 1 short }\n", -1, "BEGIN", nullptr},
        {"BOX { a b short }\n", -1, "NUMBER", nullptr},
        {"BOX { a 1 name }\n", -1, "MEMBER TYPE", nullptr},
        {"BOX { a 1 short\n", -1, "END", nullptr},
        {"BOX { }\nTEXT { a 1 wibble }\n", -1, "MEMBER TYPE", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "(no file)");
        // Results are remembered between calls, so the table is freed before each case; otherwise
        // the first failure would answer for the cases after it. The recorded host calls are
        // cleared too, so that the boxes counted belong to this case alone.
        gx_free_types();
        testhost_reset();
        // Removes the file of the case before, so that a null text really means that no file
        // exists.
        std::filesystem::remove_all(root_.path() + "/drw");
        if (c.text)
            write_types(c.text);
        EXPECT_EQ(gx_load_types(), c.want);
        auto boxes = testhost_calls_of("host_error_box");
        if (c.box_tail) {
            ASSERT_EQ(boxes.size(), 1u);
            // The expected name must follow the catalog's "exp" text directly, so the check holds
            // whatever that text says.
            EXPECT_NE(boxes[0].args.at(0).find(std::string(msg_lookup("exp")) + c.box_tail),
                      std::string::npos)
                << boxes[0].args.at(0);
            EXPECT_NE(boxes[0].args.at(0).find("types.txt"), std::string::npos);
        } else {
            EXPECT_TRUE(boxes.empty());
        }
        if (c.first) {
            ASSERT_NE(gx_types(), nullptr);
            EXPECT_STREQ(gx_types()->name, c.first);
        } else {
            EXPECT_EQ(gx_types(), nullptr);
        }
    }
}

// The file is read once: a loaded table stays, a failed load keeps
// failing (no export runs on part of the table), a missing file is looked
// for again.
TEST_F(GxTypes, LoadsOncePerRun) {
    write_types("BOX { a 1 short }\n");
    ASSERT_EQ(gx_load_types(), 0);
    // The new file on disk must have no effect: the second load returns 0 from the table in
    // memory, and LINE stays unknown.
    write_types("LINE { b 2 long }\n");
    EXPECT_EQ(gx_load_types(), 0);
    EXPECT_NE(gx_find_type("BOX"), nullptr);
    EXPECT_EQ(gx_find_type("LINE"), nullptr);

    // Freeing the types also forgets the remembered result, so the next load reads the file again.
    gx_free_types();
    write_types("BOX { a 1 short }\nLINE { b x long }\n");
    EXPECT_EQ(gx_load_types(), -1);
    // The file is now correct, yet the load must still fail until gx_free_types is called.
    write_types("BOX { a 1 short }\n");
    // Drops the box shown by the first failure, so the count below covers only the repeated call.
    testhost_reset();
    EXPECT_EQ(gx_load_types(), -1);
    EXPECT_EQ(gx_types(), nullptr);
    EXPECT_EQ(testhost_count("host_error_box"), 0); // not read again

    gx_free_types();
    std::filesystem::remove_all(root_.path() + "/drw");
    // Result 1 is not remembered: the load after this one finds the new file with no gx_free_types
    // in between.
    EXPECT_EQ(gx_load_types(), 1);
    write_types("TEXT { t 1024 strptr }\n", "DRW"); // found ignoring case
    EXPECT_EQ(gx_load_types(), 0);
    EXPECT_NE(gx_find_type("text"), nullptr);
}

TEST_F(GxTypes, TooLongRootPathIsNotOpened) {
    // The file written below this 120-character directory does exist, so the result 1 comes from
    // the length of the path and not from a missing file.
    std::string deep = root_.path() + "/" + std::string(120, 'd');
    std::filesystem::create_directories(deep + "/drw");
    std::ofstream(deep + "/drw/types.txt") << "BOX { a 1 short }\n";
    setenv("QVROOT", deep.c_str(), 1);
    EXPECT_EQ(gx_load_types(), 1);
}

// ---------------------------------------------------------------------------
// The shipped type table against the classes

namespace {

// A font record of the message form: face, then four 16-bit words.
void put_font(uint8_t* buf, const char* face, int16_t w0, int16_t w1, int16_t w2, int16_t w3) {
    // Clearing the whole buffer gives the bytes behind the face a known value, which matters
    // because the caller compares all 40 bytes of the record. snprintf cuts a face at 31
    // characters and ends it with a zero.
    std::memset(buf, 0, GX_VALUE_BUF);
    std::snprintf(reinterpret_cast<char*>(buf), 32, "%s", face);
    int16_t w[4] = {w0, w1, w2, w3};
    std::memcpy(buf + 32, w, sizeof w);
}

} // namespace

// Every member of the shipped table is answered by its class: a value set
// with message 8 reads back with message 7.
TEST_F(GxTypes, ShippedTableRoundTripsThroughTheClasses) {
    // Points the fixture's root at the shipped data for this test; TearDown puts the saved value
    // back.
    setenv("QVROOT", QV_SOURCE_DIR "/data", 1);
    ASSERT_EQ(gx_load_types(), 0);
    EXPECT_EQ(error_box(), "0 boxes");
    const char* classes[] = {"ROOT", "BOX",     "ELLIPSE", "POLYGON", "TEXT",
                             "COMPOSITE", "LEGEND", "LINE", "PARABOLA"};
    for (const char* cls : classes) {
        const GxType* type = gx_find_type(cls);
        ASSERT_NE(type, nullptr) << cls;
        ObjRecord* obj = gobj_create(nullptr, cls);
        ASSERT_NE(obj, nullptr) << cls;
        int n = 0;
        // n also goes into the values set below, so neighbouring members get different values and
        // an answer taken from the wrong member is noticed. It is stepped in the loop header, so
        // the branches that continue still advance it.
        for (const GxMember* m = type->members; m; m = m->next, ++n) {
            SCOPED_TRACE(std::string(cls) + "." + m->name);
            // An object member has no written form: gx_write_member gives an empty text for it.
            EXPECT_NE(m->type, GX_KW_OBJECT);
            // The shipped table must not list these names for any of the classes, in whatever case
            // they are spelled.
            for (const char* fixed : {"name", "localname", "bounds", "fill", "border", "origin",
                                      "rotate"})
                EXPECT_STRCASENE(m->name, fixed);
            GxValue v;
            uint8_t in[GX_VALUE_BUF] = {};
            switch (m->type) {
            case GX_KW_SHORT: {
                // Flag words keep only their own bits: read back what the
                // class keeps of all bits set, then set and read that.
                int16_t all = -1;
                // The 16-bit -1 has every bit set, so the query that follows shows which bits the
                // class keeps.
                gx_set_member(nullptr, obj, m, &all, 2);
                ASSERT_EQ(gx_query_member(nullptr, obj, m, &v), 0);
                int16_t kept;
                std::memcpy(&kept, v.buf, 2);
                int16_t zero = 0;
                gx_set_member(nullptr, obj, m, &zero, 2);
                ASSERT_EQ(gx_query_member(nullptr, obj, m, &v), 0);
                int16_t cleared;
                std::memcpy(&cleared, v.buf, 2);
                // A class that ignored the member would answer the same both times. The kept value
                // need not equal the one set, which is why this branch leaves out the byte
                // comparison at the end of the loop.
                EXPECT_NE(kept, cleared);
                continue;
            }
            case GX_KW_LONG:
            case GX_KW_FIXED: {
                // Read as fixed, 0x1E0000 is 30 and each step of n adds one 65536th, so a loss in
                // the lowest bit would show.
                int32_t x = 0x1E0000 + n;
                std::memcpy(in, &x, 4);
                break;
            }
            case GX_KW_COORD: {
                // Corners are kept normalised: corners of one rectangle
                // read back as set.
                int32_t p[2] = {100, 50};
                if (std::strcmp(cls, "BOX") == 0) {
                    const int32_t corners[4][2] = {{10, 20}, {110, 80}, {110, 20}, {10, 80}};
                    // Each attribute is given its own corner of the rectangle from (10,20) to
                    // (110,80): 258 the first, 259 the opposite one, 256 (110,20) and any other
                    // (10,80).
                    int i = m->attr == 258 ? 0 : m->attr == 259 ? 1 : m->attr == 256 ? 2 : 3;
                    p[0] = corners[i][0];
                    p[1] = corners[i][1];
                } else {
                    // In other classes the points are spread by n: the third member, with n = 2,
                    // gets (114,56).
                    p[0] += 7 * n;
                    p[1] += 3 * n;
                }
                std::memcpy(in, p, 8);
                break;
            }
            case GX_KW_FONT:
                put_font(in, "Helv", 0x20, 12, 5, 0);
                break;
            case GX_KW_STRPTR: {
                char text[] = "hello";
                gx_set_member(nullptr, obj, m, text, 5);
                ASSERT_EQ(gx_query_member(nullptr, obj, m, &v), 0);
                // A text is answered through a pointer and not in the value's own buffer. It is
                // read by its length, so nothing here depends on a closing zero.
                ASSERT_NE(v.data, static_cast<void*>(v.buf));
                EXPECT_EQ(std::string(static_cast<const char*>(v.data), size_t(v.length)),
                          "hello");
                continue;
            }
            case GX_KW_COORDLIST: {
                GobjPoint pts[3] = {{1, 2}, {30, 40}, {-5, 6}};
                // The length is passed in bytes, 24 for three points, while the answer gives the
                // number of points in v.result. The query provides the array it answers with, so
                // gx_value_free has to follow.
                gx_set_member(nullptr, obj, m, pts, sizeof pts);
                ASSERT_EQ(gx_query_member(nullptr, obj, m, &v), 0);
                ASSERT_EQ(v.result, 3);
                EXPECT_EQ(std::memcmp(v.points, pts, sizeof pts), 0);
                gx_value_free(&v);
                continue;
            }
            case GX_KW_OBJLIST: {
                ObjRecord* a = gobj_create(nullptr, "BOX");
                ObjRecord* b = gobj_create(nullptr, "LINE");
                ASSERT_TRUE(a && b);
                a->next = b;
                b->prev = a;
                // For an object list the length is the number of objects, 2, not a size in bytes.
                // The answer is the very list that was set: the same first object, not a copy.
                gx_set_member(nullptr, obj, m, a, 2);
                ASSERT_EQ(gx_query_member(nullptr, obj, m, &v), 0);
                EXPECT_EQ(v.data, a);
                EXPECT_EQ(v.length, 2);
                continue;
            }
            default:
                // A member type added to the shipped table without a branch here fails the test
                // instead of passing unchecked.
                ADD_FAILURE() << "member type " << m->type << " not covered";
                continue;
            }
            // Reached by the types of fixed size: long, fixed, coord and font. gx_member_length
            // gives both the bytes sent and the bytes compared.
            gx_set_member(nullptr, obj, m, in, int16_t(gx_member_length(m->type)));
            ASSERT_EQ(gx_query_member(nullptr, obj, m, &v), 0);
            EXPECT_EQ(std::memcmp(v.buf, in, size_t(gx_member_length(m->type))), 0);
        }
        gobj_destroy(nullptr, obj);
    }
}

TEST(GxValue, PointListsAskTheCountFirst) {
    ObjRecord* poly = gobj_create(nullptr, "POLYGON");
    ASSERT_NE(poly, nullptr);
    // The member is built by hand with the attribute of the point list, so this test needs no type
    // table.
    GxMember points{"points", 768, GX_KW_COORDLIST, nullptr};
    std::vector<GobjPoint> many(1500);
    for (size_t i = 0; i < many.size(); ++i)
        many[i] = {int32_t(i), -int32_t(i)};
    ASSERT_EQ(gx_set_member(nullptr, poly, &points, many.data(), int16_t(many.size() * 8)), 1);
    GxValue v;
    ASSERT_EQ(gx_query_member(nullptr, poly, &points, &v), 0);
    EXPECT_EQ(v.result, 1500); // more than the 1024 asked for at least
    ASSERT_NE(v.points, nullptr);
    EXPECT_EQ(v.points[1499].x, 1499);
    EXPECT_EQ(v.points[1499].y, -1499);
    gx_value_free(&v);
    // Freeing also clears the pointer, so the same value can be used for the next query.
    EXPECT_EQ(v.points, nullptr);
    // Empty: no points.
    ASSERT_EQ(gx_set_member(nullptr, poly, &points, nullptr, 0), 1);
    ASSERT_EQ(gx_query_member(nullptr, poly, &points, &v), 0);
    EXPECT_EQ(v.result, 0);
    gx_value_free(&v);
    // The most a 16-bit byte length can ask for.
    many.resize(4095);
    // 4095 points take 32760 bytes, just below the int16_t limit of 32767; one more point would
    // need 32768.
    ASSERT_EQ(gx_set_member(nullptr, poly, &points, many.data(), int16_t(many.size() * 8)), 1);
    ASSERT_EQ(gx_query_member(nullptr, poly, &points, &v), 0);
    EXPECT_EQ(v.result, 4095);
    gx_value_free(&v);
    gobj_destroy(nullptr, poly);
}

// ---------------------------------------------------------------------------
// Bitmap encoding

namespace {

// The quoted lines of an encoding, without quotes and line feeds.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        // Skips the opening quote and drops the closing one: in "\"00z\"\n" the line feed is at 5,
        // so three characters from position 1 are taken. Each line must end with a line feed, as
        // the encoder's output does.
        lines.push_back(text.substr(at + 1, end - at - 2));
        at = end + 1;
    }
    return lines;
}

std::vector<uint8_t> decode_all(const std::string& text, size_t size) {
    std::vector<uint8_t> out(size);
    size_t got = 0;
    for (const std::string& line : lines_of(text)) {
        // Each line may write only into the room that is left, so a decoder giving too many bytes
        // cannot run past the buffer.
        long n = gx_bitmap_decode(line.data(), line.size(), out.data() + got, size - got);
        if (n < 0)
            return {};
        got += size_t(n);
    }
    // Cut to what was really decoded, so missing bytes show as a different length and are not
    // hidden by the zeros the buffer began with.
    out.resize(got);
    return out;
}

} // namespace

TEST(GxBitmap, EveryPairRoundTrips) {
    std::vector<uint8_t> data;
    data.reserve(65536 * 2);
    for (unsigned v = 0; v < 65536; ++v) {
        // The low byte comes first, so the pair for 0xB000 is 00 B0.
        data.push_back(uint8_t(v & 0xFF));
        data.push_back(uint8_t(v >> 8));
    }
    std::string text;
    gx_bitmap_encode(data.data(), data.size(), &text);
    // The encoding stands between quotes in the file, where a backslash would start an escape. For
    // the same reason the lines must hold no quote characters.
    EXPECT_EQ(text.find('\\'), std::string::npos);
    for (const std::string& line : lines_of(text)) {
        // A full line holds 31 pairs of three characters each, 93 characters for 62 bytes.
        ASSERT_LE(line.size(), 93u);
        EXPECT_EQ(line.find('"'), std::string::npos);
        EXPECT_EQ(line.find('\''), std::string::npos);
    }
    EXPECT_EQ(lines_of(text).size(), (65536 + 30) / 31);
    EXPECT_EQ(decode_all(text, data.size()), data);
}

TEST(GxBitmap, SizesKeepTheirLength) {
    struct Case {
        size_t size;
        size_t lines;
        // A pair takes three characters and a single last byte two. So 61 bytes give 30 * 3 + 2 =
        // 92, and 63 bytes fill one line and leave a single byte, two characters, for the second.
        size_t last; // characters of the last line
    } cases[] = {
        {0, 0, 0}, {1, 1, 2}, {2, 1, 3}, {3, 1, 5}, {61, 1, 92}, {62, 1, 93}, {63, 2, 2}, {64, 2, 3},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> data(c.size);
        // The bytes begin 255, 36, 73, so even the one-byte case has all eight bits to carry.
        for (size_t i = 0; i < c.size; ++i)
            data[i] = uint8_t(i * 37 + 255);
        std::string text;
        gx_bitmap_encode(data.data(), data.size(), &text);
        auto lines = lines_of(text);
        ASSERT_EQ(lines.size(), c.lines) << c.size;
        // The empty input gives no lines, and back() must not be called on an empty vector.
        if (c.lines) {
            EXPECT_EQ(lines.back().size(), c.last) << c.size;
        }
        EXPECT_EQ(decode_all(text, c.size), data) << c.size;
    }
}

TEST(GxBitmap, KnownGroupsAndBadCharacters) {
    // 0xB000 has bits 10-15 = 44, which would be the backslash.
    const uint8_t pair[] = {0x00, 0xB0};
    std::string text;
    gx_bitmap_encode(pair, 2, &text);
    // The characters count up from '0' and carry 5, 5 and 6 bits, lowest first. 44 would be '0' +
    // 44, the backslash, so 'z' stands in its place.
    EXPECT_EQ(text, "\"00z\"\n");
    const uint8_t odd[] = {0xFF};
    text.clear();
    gx_bitmap_encode(odd, 1, &text);
    // 0xFF splits into its low five bits, 31, written 'O', and its high three bits, 7, written
    // '7'.
    EXPECT_EQ(text, "\"O7\"\n");
    struct Case {
        const char* line;
        // The number of bytes the decoder may write. With room for 3, "000000" gives two bytes
        // from the first group and just one from the second.
        size_t room;
        long want;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"00z", 2, 2, {0x00, 0xB0}},
        {"O7", 1, 1, {0xFF}},
        {"000000", 3, 3, {0, 0, 0}}, // the room ends it
        {"0", 4, -1, {}},            // a lone character
        {"P00", 2, -1, {}},          // beyond five bits
        {"00\\", 2, -1, {}},         // an unescaped backslash
        {"08", 1, -1, {}},           // beyond three bits in an odd group
        {"0/0", 2, -1, {}},          // below '0'
        {"", 2, 0, {}},
    };
    for (const Case& c : cases) {
        // The buffer is larger than any room in the table. Its filling is a value that no case
        // expects, so a byte counted but never written is noticed.
        std::vector<uint8_t> out(8, 0xEE);
        long n = gx_bitmap_decode(c.line, std::strlen(c.line), out.data(), c.room);
        EXPECT_EQ(n, c.want) << c.line;
        if (n > 0) {
            out.resize(size_t(n));
            EXPECT_EQ(out, c.bytes) << c.line;
        }
    }
}

// ---------------------------------------------------------------------------
// Quoted values

// Every text written by the format's quoting comes back through the
// scanner as it was, a carriage return too (also before a digit).
TEST(GxValue, QuotedTextsReadBackThroughTheScanner) {
    // The carriage return is written as the three-digit escape \015, which keeps a following digit
    // out of it: in "cr\r7digit" the 7 stays text.
    const char* texts[] = {"plain", "a\"b", "back\\slash", "it's", "two\nlines", "tab\there",
                           "cr\rend", "cr\r7digit", "\r\r0", "", "\r"};
    TestTempDir dir("gxquote");
    const std::string path = dir.path() + "/q.gx";
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    for (const char* t : texts)
        ASSERT_EQ(tvo_write_quoted(f, t, 1), 0);
    // The file is closed first so that buffered text reaches the disk before the scanner opens it.
    std::fclose(f);
    ASSERT_EQ(acp_open(path.c_str()), 0);
    for (const char* t : texts) {
        ASSERT_EQ(acp_scan(), ACP_STRING) << t;
        EXPECT_STREQ(acp_token_text, t);
    }
    // Nothing may follow the last text; a badly escaped quote would have left extra tokens behind.
    EXPECT_EQ(acp_scan(), ACP_EOF);
    acp_close();
}

namespace {

// The value form gx_write_member writes for a member type and an answer.
std::string written(int type, const GxValue& v, int* result = nullptr) {
    char* buf = nullptr;
    size_t len = 0;
    FILE* f = open_memstream(&buf, &len);
    GxMember m{"m", 1, int16_t(type), nullptr};
    int r = gx_write_member(f, &m, &v);
    // With open_memstream the buffer and length are valid only after a flush or close, so the
    // string is built after fclose. The buffer then belongs to the caller and is freed here.
    std::fclose(f);
    std::string s(buf, len);
    std::free(buf);
    if (result)
        *result = r;
    return s;
}

// Builds a value as a class would answer it in the buffer, packing the words one after another in
// the width of T. The rest of the buffer stays zero, and an empty list gives an all-zero buffer to
// fill by hand.
template <class T> GxValue answer(std::initializer_list<T> words) {
    GxValue v{};
    v.data = v.buf;
    size_t at = 0;
    for (T w : words) {
        std::memcpy(v.buf + at, &w, sizeof w);
        at += sizeof w;
    }
    return v;
}

} // namespace

namespace {

// Runs the same table under whichever locale is set; the label in each failure tells the two runs
// apart.
void run_value_forms(const char* where) {
    GxValue font = answer<int16_t>({});
    // Only the six characters are copied; the zeroed buffer supplies the end of the face. The
    // quote in it checks that the name is escaped.
    std::memcpy(font.buf, "Helv\"1", 6);
    const int16_t words[4] = {0x20, 12, 5, 9}; // style, height, mean width, fourth word
    std::memcpy(font.buf + 32, words, sizeof words);
    // The written order is not the stored one. A font gives height, mean width, style, then the
    // fourth word. A fill gives its third, fourth and first words, a border its third, first and
    // fourth; the second word, 99 here, must not appear. Fixed values are divided by 65536, so
    // 0x28000 becomes 2.5.
    struct Case {
        int type;
        GxValue value;
        const char* want;
    } cases[] = {
        {GX_KW_SHORT, answer<int16_t>({-5}), "-5"},
        {GX_KW_LONG, answer<int32_t>({-2147483647 - 1}), "-2147483648"},
        {GX_KW_FLOAT, answer<double>({0.1}), "0.1"},
        {GX_KW_FLOAT, answer<double>({123456.789}), "123456.789"}, // more than six digits kept
        {GX_KW_FIXED, answer<int32_t>({1}), "1.52587890625e-05"},
        {GX_KW_FIXED, answer<int32_t>({0x28000}), "2.5"},
        {GX_KW_FIXED, answer<int32_t>({-0x1680000}), "-360"},
        {GX_KW_FONT, font, "(\"Helv\\\"1\",12,5,32,9)"},
        {GX_KW_FILL, answer<int32_t>({1, 99, 0xFF0000, 7}), "(16711680,7,1)"},
        {GX_KW_BORDER, answer<int32_t>({2, 99, 5, 3}), "(5,2,3)"},
        {GX_KW_COORD, answer<int32_t>({-10, 20}), "(-10,20)"},
        {GX_KW_RECT, answer<int32_t>({1, 2, 3, 4}), "(1,2,3,4)"},
        {GX_KW_OBJECT, answer<int32_t>({1}), ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(written(c.type, c.value), c.want) << where << ": " << c.type;
    // The fixed value of one 65536th reads back exactly.
    const std::string one = written(GX_KW_FIXED, answer<int32_t>({1}));
    double back = 0;
    // from_chars expects a point in any locale, so this check also works in the run with a decimal
    // comma.
    std::from_chars(one.data(), one.data() + one.size(), back);
    // The cast cuts off the fraction, so a text even slightly too small would give 0 instead of 1.
    EXPECT_EQ(int32_t(back * 65536), 1);
}

} // namespace

TEST(GxValue, ValueForms) {
    run_value_forms("C locale");
}

TEST(GxValue, ValueFormsIgnoreTheLocale) {
    TestTempDir dir("gxloc");
    // A machine without such a locale skips the test instead of failing it.
    if (!use_comma_locale(dir))
        GTEST_SKIP() << "no locale with a decimal comma available";
    char probe[16];
    std::snprintf(probe, sizeof probe, "%.1f", 2.5);
    ASSERT_STREQ(probe, "2,5"); // the locale is really in force
    run_value_forms("comma locale");
    // The locale belongs to the whole process, so it is set back for the tests that run after this
    // one.
    std::setlocale(LC_ALL, "C");
}

TEST(GxValue, TextAndListForms) {
    GxValue v{};
    v.data = v.buf;
    // Data still pointing at the value's own buffer means that no text was answered, and an empty
    // quoted text is written.
    EXPECT_EQ(written(GX_KW_STRPTR, v), "\"\""); // the class gave no text
    char text[] = "a\"b\rc\\";
    v.data = text;
    v.length = 4; // only the first four characters are the text
    EXPECT_EQ(written(GX_KW_STRPTR, v), "\"a\\\"b\\015\"");
    // A string is the text the class answered with, as strptr; bytes the
    // class left in the buffer are never taken for its address (a colour
    // answered there would be read through).
    GxValue s{};
    char its[] = "it's";
    s.data = its;
    s.length = 4;
    EXPECT_EQ(written(GX_KW_STRING, s), "\"it\\'s\"");
    // Here the buffer holds a valid address, but data points at the buffer, so the result must
    // still be the empty text.
    GxValue in_buffer{};
    const char* ptr = "it's";
    std::memcpy(in_buffer.buf, &ptr, sizeof ptr);
    in_buffer.data = in_buffer.buf;
    EXPECT_EQ(written(GX_KW_STRING, in_buffer), "\"\"");
    GxValue colour{};
    const int32_t c = 48;
    std::memcpy(colour.buf, &c, sizeof c);
    colour.data = colour.buf;
    EXPECT_EQ(written(GX_KW_STRING, colour), "\"\"");
    GxValue none{};
    EXPECT_EQ(written(GX_KW_STRING, none), "\"\"");
    // Point lists are taken from points and result; data stays null here.
    GxValue list{};
    GobjPoint pts[2] = {{1, -2}, {30, 40}};
    list.points = pts;
    list.result = 2;
    EXPECT_EQ(written(GX_KW_COORDLIST, list), "(1,-2,30,40)");
    // The count alone decides: points is still set, yet only the empty brackets are written.
    list.result = 0;
    EXPECT_EQ(written(GX_KW_COORDLIST, list), "()");
    int r = 0;
    EXPECT_EQ(written(GX_KW_OBJLIST, list, &r), "");
    // An object list writes nothing as a value, and the return value 1 tells the caller so.
    EXPECT_EQ(r, 1);
}
