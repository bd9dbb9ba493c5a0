// Animation records: graph.ac against the attribute blocks, the record moves
// into and out of objects, limit rows, options and template variables.
#include <cstring>
#include <string>
#include <vector>

#include "anim/anim.h"
#include "base/key.h"
#include "cfgdb/ac_desc.h"
#include "cfgdb/ac_parse.h"
#include "graphics/attr.h"
#include "graphics/gobj_data.h"
#include "graphics/tvo.h"
#include "platform/os/osl_bytes.h"
#include "tests/anim/anim_fixture.h"

namespace {

// A non-default text for one attribute of a block, fitting its field.
std::string sample_value(const AttrDesc* d, const FieldDesc* f) {
    // For a key field the sample comes from the field's own list: the loop walks to the last entry
    // and takes its number. An empty list gives "1".
    if (f && f->type == ct_key) {
        const KeyValue* last = f->keys;
        while (last && last->next)
            last = last->next;
        return last ? std::to_string(last->value) : "1";
    }
    switch (d->type) {
    case ATTR_I16:
    case ATTR_I32:
    case ATTR_I32B:
        // The result lies between 3 and 91, so it is never zero and has at most two digits. Id
        // 1352 gives 1352 % 89 + 3 = 20.
        return std::to_string(d->id % 89 + 3);
    case ATTR_NUMTEXT:
        // The half keeps the value from ever being zero: id 1800 gives "0.5", id 1513 gives
        // "13.5".
        return std::to_string(d->id % 50) + ".5";
    case ATTR_TAGREF:
        // Odd ids get a plain tag name and even ids one with a field after the dot, so both forms
        // go through the record.
        return d->id % 2 ? "PUMP1" : "TANK1.HI";
    default:
        return "T" + std::to_string(d->id);
    }
}

// Fills slot row of a list attribute with non-default values.
void fill_slot(int type, uint8_t* slot, int row) {
    // Each value depends on the row number, so rows that change places are noticed. All layouts
    // begin with the tag text; ATTR_LISTNAME then has a text at 54 and a number at 70, while the
    // others have a number at 54. ATTR_LIST3 adds two more, so row 3 holds 8, 12 and 2.
    std::snprintf((char*)slot + ATTR_TAGREF_TEXT, 49, "L%d", row);
    if (type == ATTR_LISTNAME) {
        std::snprintf((char*)slot + 54, 16, "SYM%d", row);
        osl_put32(slot + 70, (uint32_t)(row % 3));
    } else {
        osl_put32(slot + 54, (uint32_t)(row + 5));
        if (type == ATTR_LIST3) {
            osl_put32(slot + 58, (uint32_t)(row + 9));
            osl_put32(slot + 62, (uint32_t)(row % 2 + 1));
        }
    }
}

// Every attribute of the block set to a non-default value; the ids the CT
// has no field for (list attributes excepted) go to missing.
void fill_object(ObjRecord* o, TableDesc* t, std::vector<int>* missing) {
    // The attribute table has no count; an entry with id -1 ends it.
    for (const AttrDesc* d = attr_table_of(gobj_type(o)); d->id != -1; ++d) {
        int slot = attr_slot_size(d->type);
        if (slot > 0) {
            // A list attribute is stored as equal slots, so its size divided by the slot size is
            // the number of rows.
            for (int row = 0; row < d->size / slot; ++row) {
                // The buffer is cleared for each row, so bytes that fill_slot does not write are
                // zero and the later byte comparison stays repeatable.
                uint8_t buf[ATTR_SLOTNAME_SIZE] = {};
                fill_slot(d->type, buf, row);
                GobjAttrReq req = {d->id, static_cast<int16_t>(row), buf};
                gobj_send(nullptr, o, GOM_SET_ATTR, &req);
            }
            continue;
        }
        const FieldDesc* f = anim_find_field(t, d->id);
        // A missing field is only noted. The attribute is still set, with sample_value falling
        // back on the attribute type because f is null.
        if (!f)
            missing->push_back(d->id);
        anim_test_set(o, d->id, sample_value(d, f).c_str());
    }
}

// Both numbers are needed because one class can use two records: GT_SINPUT is paired with CT 1116
// and with CT 1121.
struct Kind {
    int type; // class type of the object
    int ct;   // CT of the record
};

} // namespace

// ---------------------------------------------------------------------------
// The round trip: every attribute through a record and back

class AnimRecordRoundTrip : public AnimTest, public ::testing::WithParamInterface<Kind> {};

TEST_P(AnimRecordRoundTrip, AttributeBlocksComeBackByteEqual) {
    const Kind k = GetParam();
    TableDesc* t = ct(k.ct);
    ASSERT_NE(t, nullptr) << "graph.ac lacks CT " << k.ct;
    // GT_SINPUT by itself maps to 1116. Its second record, 1121, is reached through kind 19, so
    // that number is passed for this one pairing.
    EXPECT_EQ(anim_kind_to_ct_id(k.type == GT_SINPUT && k.ct == 1121 ? 19 : k.type), k.ct);
    ObjRecord* a = object(k.type, "#7");
    // Nothing is set in b by the test, so the sample values found in its block later can only have
    // come through the record.
    ObjRecord* b = object(k.type, "#8");
    ASSERT_NE(a, nullptr);
    // The class's own procedure answers 95 and 96 (no stand-in of the test).
    EXPECT_EQ(anim_test_unanswered().count(k.type), 0u) << "class " << k.type << " does not answer 95/96";
    std::vector<int> missing;
    fill_object(a, t, &missing);
    // The message is evaluated only when the expectation fails, so front() is never called on an
    // empty vector.
    EXPECT_TRUE(missing.empty()) << "CT " << k.ct << " lacks field " << missing.front();
    int size = attr_block_size(k.type);
    std::vector<uint8_t> before(gobj_anim_block(a), gobj_anim_block(a) + size);
    // If the filling had no effect, two zero blocks would compare equal and the round trip would
    // pass without testing anything.
    ASSERT_NE(std::vector<uint8_t>(size, 0), before);

    ASSERT_EQ(anim_record_from_object(t, a), 0);
    ASSERT_EQ(anim_record_to_object(t, b), 0);
    // Comparing byte by byte lets a failure name the first offset that differs, which can be
    // looked up in the attribute table.
    for (int i = 0; i < size; ++i)
        ASSERT_EQ(gobj_anim_block(b)[i], before[i]) << "CT " << k.ct << " byte " << i;
    // The source is unchanged by being read.
    EXPECT_EQ(0, std::memcmp(gobj_anim_block(a), before.data(), (size_t)size));
}

INSTANTIATE_TEST_SUITE_P(
    EveryAnimationClass, AnimRecordRoundTrip,
    ::testing::Values(Kind{GT_PAINT, 1113}, Kind{GT_BAR, 1114}, Kind{GT_SYMBOL, 1115},
                      Kind{GT_TINPUT, 1117}, Kind{GT_SINPUT, 1116}, Kind{GT_MESSAGE, 1118},
                      Kind{GT_CHART, 1126}, Kind{GT_PEN, 1120}, Kind{GT_RTGPRINT, 1306},
                      Kind{GT_RTGBEEP, 1305}, Kind{GT_ANTLEG, 1124}, Kind{GT_SINPUT, 1121}),
    [](const ::testing::TestParamInfo<Kind>& i) {
        // The class type alone would give GT_SINPUT the same test name twice, and names within a
        // suite must be unique. Only digits and an underscore are used because the framework
        // accepts no other punctuation.
        return std::to_string(i.param.type) + "_" + std::to_string(i.param.ct);
    });

TEST_F(AnimTest, AnimRecordRoundTripTemplateReference) {
    TableDesc* t = ct(1137);
    ASSERT_NE(t, nullptr);
    ObjRecord* a = object(GT_TVR);
    ObjRecord* b = object(GT_TVR);
    anim_test_set(a, 1990, "1352");
    anim_test_set(a, 1991, "4");
    anim_test_set(a, 1992, "5 6");
    // Ten consecutive ids get texts containing their own number, so two fields exchanged on the
    // way would show up.
    for (int id = 1993; id <= 2002; ++id)
        anim_test_set(a, id, ("V" + std::to_string(id)).c_str());
    ASSERT_EQ(anim_record_from_object(t, a), 0);
    ASSERT_EQ(anim_record_to_object(t, b), 0);
    // Here the whole TvrData is compared, reached through gobj_data and not through the animation
    // block the other classes use.
    EXPECT_EQ(0, std::memcmp(gobj_data(a), gobj_data(b), sizeof(TvrData)));
}

TEST_F(AnimTest, AnimRecordRoundTripTemplateList) {
    TableDesc* t = ct(1131);
    ASSERT_NE(t, nullptr);
    ObjRecord* a = object(GT_TVO);
    ObjRecord* b = object(GT_TVO);
    anim_test_set(a, 1374, "TANKS");
    anim_test_set(a, 1375, "Tank template");
    ASSERT_EQ(anim_record_from_object(t, a), 0);
    ASSERT_EQ(anim_record_to_object(t, b), 0);
    EXPECT_EQ(anim_test_get(b, 1374), "TANKS");
    EXPECT_EQ(anim_test_get(b, 1375), "Tank template");
}

// The kinds of graph.ac the editor's dialogs and the conversion rely on.
TEST_F(AnimTest, AnimRecordGraphTables) {
    struct Row {
        int id;
        const char* name;
        std::vector<int> fields;
    } rows[] = {
        {1113, "pnt", {1352, 1800, 1896}},
        {1114, "bar", {1352, 1510, 1512}},
        {1115, "sym", {1352, 1928, 1935}},
        {1116, "sel", {1528, 2021}},
        {1117, "inp", {1525, 2021}},
        {1118, "txt", {1526, 1521}},
        {1120, "pen", {1352, 1896, 1800}},
        {1121, "fkey", {1528, 1532, 2021, 2022}},
        {1122, "window", {1513, 1514, 1660, 1664, 1665, 1666, 1667, 1668, 1970, 1971}},
        {1124, "leg", {1684}},
        {1126, "chart", {1600, 1629}},
        {1147, "scrivane", {2298, 2299, 2301, 2350}},
        {1305, "beep", {1352}},
        {1306, "prs", {1352}},
    };
    for (const Row& r : rows) {
        TableDesc* t = anim_find_ct(anim_task, r.name);
        ASSERT_NE(t, nullptr) << r.name;
        EXPECT_EQ(t->id, r.id) << r.name;
        // Lookup by name and lookup by id have to return the same descriptor, not merely two with
        // equal contents.
        EXPECT_EQ(anim_find_ct_by_id(anim_task, r.id), t);
        for (int f : r.fields)
            EXPECT_NE(anim_find_field(t, f), nullptr) << r.name << " " << f;
    }
    // Table names are found regardless of upper or lower case.
    EXPECT_EQ(anim_find_ct(anim_task, "CHART"), anim_find_ct(anim_task, "chart"));
    EXPECT_STREQ(anim_task->name, "GRAPH");
    ASSERT_NE(anim_task->gtitle, nullptr);
    // chart and pen: the keys and fields the chart rows need.
    TableDesc* chart = anim_find_ct(anim_task, "chart");
    TableDesc* pen = anim_find_ct(anim_task, "pen");
    EXPECT_NE(cdb_find_key_field(chart, "DISPLAY"), nullptr);
    EXPECT_EQ(cdb_find_key_field(chart, "DISPLAY")->width, 63);
    EXPECT_NE(cdb_find_field(chart, "SYMBOLID"), nullptr);
    EXPECT_NE(cdb_find_field(pen, "CHARTID"), nullptr);
    EXPECT_NE(cdb_find_field(pen, "SYMBOLID"), nullptr);
    // Every animation table hands its drawings to the tag editor.
    for (const char* name : {"pnt", "bar", "sym", "chart", "pen", "scrivane"})
        EXPECT_STREQ(anim_find_ct(anim_task, name)->tagedit, "pictotags") << name;
}

// Each pair is a kind and the CT expected for it. The last row holds kinds without a record, which
// must give -1 and not a neighbour's CT.
TEST_F(AnimTest, AnimRecordKindTable) {
    const int kinds[][2] = {{6, 1113},  {7, 1114},  {8, 1115},  {9, 1117},  {10, 1116},
                            {11, 1118}, {12, 1126}, {13, 1120}, {15, 1306}, {16, 1305},
                            {19, 1121}, {21, 1124}, {22, 1131}, {23, 1137}, {25, 1147},
                            {0, -1},    {5, -1},    {14, -1},   {20, -1},   {24, -1}};
    for (const auto& k : kinds)
        EXPECT_EQ(anim_kind_to_ct_id(k[0]), k[1]) << k[0];
    // Without a task both lookups return null, the same answer as for an id that does not exist.
    EXPECT_EQ(anim_find_ct(nullptr, "pnt"), nullptr);
    EXPECT_EQ(anim_find_ct_by_id(nullptr, 1113), nullptr);
    EXPECT_EQ(anim_find_ct_by_id(anim_task, 4711), nullptr);
}

// ---------------------------------------------------------------------------
// The test records of animtest.ac

class AnimRecordTest : public AnimTest {
protected:
    void SetUp() override {
        AnimTest::SetUp();
        // The task is parsed anew for each test, so texts and flags changed in short_ do not reach
        // the next one. The base SetUp has to come first because root_ is inherited from it.
        ASSERT_EQ(ac_load_file(root_.path().c_str(), "animtest.ac", &task_), 0);
        ASSERT_EQ(anim_alloc_field_buffers(&task_), 0);
        short_ = anim_find_ct(&task_, "short");
        ASSERT_NE(short_, nullptr);
    }
    void TearDown() override {
        for (TableDesc* t = task_.tables; t; t = t->next)
            if (t->open)
                tagdb_close_table(t);
        anim_free_field_buffers(&task_);
        ac_free_task(&task_);
        AnimTest::TearDown();
    }
    TaskDesc task_{};
    TableDesc* short_ = nullptr;
};

TEST_F(AnimRecordTest, AnimRecordRowsStopAtTheFirstMissingField) {
    ObjRecord* o = object(GT_PAINT);
    // Row 3 is put into the object beforehand. The record has limit fields for rows 0 to 2 only,
    // so the transfer must end there and leave these bytes alone instead of clearing them.
    uint8_t row3[ATTR_SLOT3_SIZE] = {};
    std::snprintf((char*)row3 + 4, 49, "KEEP");
    osl_put32(row3 + 54, 33);
    GobjAttrReq keep = {1896, 3, row3};
    gobj_send(nullptr, o, GOM_SET_ATTR, &keep);
    // Row i is spread over four fields, one from each range: row 1 uses 1801, 1833, 1865 and 1897
    // with the values 11, 21, 1 and LIM1.
    for (int i = 0; i < 3; ++i) {
        set(short_, 1800 + i, std::to_string(10 + i).c_str());
        set(short_, 1832 + i, std::to_string(20 + i).c_str());
        set(short_, 1864 + i, "1");
        set(short_, 1896 + i, ("LIM" + std::to_string(i)).c_str());
    }
    ASSERT_EQ(anim_record_to_object(short_, o), 0);
    // The limit rows of this class begin 54 bytes into the block. Inside a row the three numbers
    // stand at 54, 58 and 62.
    const uint8_t* rows = gobj_anim_block(o) + 54;
    for (int i = 0; i < 4; ++i) {
        const uint8_t* r = rows + i * ATTR_SLOT3_SIZE;
        std::string limit = (const char*)r + ATTR_TAGREF_TEXT;
        if (i < 3) {
            EXPECT_EQ(limit, "LIM" + std::to_string(i));
            EXPECT_EQ(osl_get_i32(r + 54), 10 + i);
            EXPECT_EQ(osl_get_i32(r + 58), 20 + i);
            EXPECT_EQ(osl_get_i32(r + 62), 1);
        } else {
            EXPECT_EQ(limit, "KEEP") << "row 3 is not sent";
            EXPECT_EQ(osl_get_i32(r + 54), 33);
        }
    }
}

TEST_F(AnimRecordTest, AnimRecordOptions) {
    ObjRecord* o = object(GT_PAINT);
    // A choice is sent as its number: HIGH is 2, LOW is 1, and both NONE and an empty text are 0.
    // In the TAGKEY field a leading quote marks a choice, so 'HIGH is sent as 2, while PUMP1 has
    // no quote and is sent unchanged as a tag.
    struct Case {
        const char* choice;  // KEY field on a list control
        const char* levtag;  // TAGKEY field
        std::string choice_sent;
        std::string levtag_sent;
        const char* levtag_back;
    } cases[] = {
        {"HIGH", "'HIGH", "2", "2", "'HIGH"},
        {"LOW", "'LOW", "1", "1", "'LOW"},
        {"NONE", "'NONE", "0", "0", "'"},
        {"", "PUMP1", "0", "PUMP1", "PUMP1"},
        {"HIGH", "", "2", "", ""},
    };
    for (const Case& c : cases) {
        set(short_, 1358, c.choice);
        set(short_, 1359, c.levtag);
        ASSERT_EQ(anim_record_to_object(short_, o), 0);
        EXPECT_EQ(anim_test_get(o, 1358), c.choice_sent) << c.choice;
        EXPECT_EQ(anim_test_get(o, 1359), c.levtag_sent) << c.levtag;
        set(short_, 1358, "junk");
        set(short_, 1359, "junk");
        // Both fields were filled with junk first, so each must really be rewritten, even where
        // the right result is an empty text.
        ASSERT_EQ(anim_record_from_object(short_, o), 0);
        // The number 0 cannot tell NONE from an empty text, so both come back empty. The TAGKEY
        // field returns a lone quote for the same number.
        EXPECT_EQ(text(short_, 1358), c.choice_sent == "0" ? "" : c.choice) << c.choice;
        EXPECT_EQ(text(short_, 1359), c.levtag_back) << c.levtag;
    }
}

TEST_F(AnimRecordTest, AnimRecordDefaults) {
    for (int id : {1352, 1358, 1359, 1513, 1514})
        set(short_, id, "X");
    // The flag is set by hand so that the last expectation can show that loading the defaults
    // clears it.
    anim_find_field(short_, 1352)->flags |= ANIM_FD_TEMPLATE;
    anim_load_field_defaults(short_);
    EXPECT_EQ(text(short_, 1352), "");      // tag field
    EXPECT_EQ(text(short_, 1358), "");      // key without default
    EXPECT_EQ(text(short_, 1359), "'HIGH"); // tag or key: quote and second default
    EXPECT_EQ(text(short_, 1513), "OFF");   // key default
    EXPECT_EQ(text(short_, 1514), "7");     // tag or number: second default
    EXPECT_EQ(anim_find_field(short_, 1352)->flags & ANIM_FD_TEMPLATE, 0u);
}

TEST_F(AnimRecordTest, AnimRecordYesNoFields) {
    TableDesc* w = ct(1122);
    struct Case {
        const char* text;
        int yes;
    } cases[] = {{"YES", 1}, {"1", 1}, {"y", 1}, {"Yes", 1}, {"NO", 0}, {"0", 0}, {"", 0}, {"n", 0}};
    // The option may be given as the word, its number or its first letter, in either case. An
    // empty text counts as no.
    for (const Case& c : cases) {
        set(w, 1664, c.text);
        EXPECT_EQ(anim_field_is_yes(w, 1664), c.yes) << c.text;
    }
    // Without an option whose text begins with Y: never yes.
    for (const char* t : {"ON", "1", "OFF", "Y"}) {
        set(short_, 1513, t);
        EXPECT_EQ(anim_field_is_yes(short_, 1513), 0) << t;
    }
    // Not a KEY field, or missing.
    set(short_, 1352, "YES");
    EXPECT_EQ(anim_field_is_yes(short_, 1352), 0);
    EXPECT_EQ(anim_field_is_yes(short_, 4711), 0);

    // Each option adds its own bit. 1664 and 1667 together give 0x408 and 1666 gives 0x1, so of
    // the full 0x589 the remaining 0x180 belongs to 1665 and 1668.
    const struct {
        std::vector<int> on;
        uint32_t bits;
    } opts[] = {{{1664, 1667}, 0x408}, {{}, 0}, {{1664, 1665, 1666, 1667, 1668}, 0x589}, {{1666}, 0x1}};
    for (const auto& o : opts) {
        // All five options are set to NO first, because the cases share one record and an earlier
        // YES would add its bit.
        for (int id = 1664; id <= 1668; ++id)
            set(w, id, "NO");
        for (int id : o.on)
            set(w, id, "YES");
        EXPECT_EQ(anim_get_option_bits(w), o.bits);
    }
}

TEST_F(AnimRecordTest, AnimRecordFieldHelpers) {
    set(short_, 1800, "42");
    EXPECT_EQ(anim_get_field_int(short_, 1800), 42);
    EXPECT_EQ(anim_get_field_int(short_, 4711), 0);
    // 70000 - 65536 = 4464. The -5 that follows shows that the 16 bits are read as a signed
    // number.
    anim_set_field_int(short_, 1801, 70000); // taken as 16 bits
    EXPECT_EQ(text(short_, 1801), "4464");
    anim_set_field_int(short_, 1801, -5);
    EXPECT_EQ(text(short_, 1801), "-5");
    anim_set_field_int(short_, 4711, 1); // missing: nothing
    EXPECT_EQ(anim_set_field_by_column(short_, "VALTAG", "LEVEL1"), 0);
    EXPECT_EQ(text(short_, 1352), "LEVEL1");
    EXPECT_EQ(anim_set_field_by_column(short_, "NOSUCH", "x"), -1);
    EXPECT_EQ(anim_set_row_value(short_, "USER"), 0);
    EXPECT_STREQ(short_->domain->value, "USER");

    // For ct_tag, ct_expr, ct_rtag and ct_dtag the type decides alone, even with a number or an
    // empty text. For the mixed types the text decides: "5" in a ct_tagnum or a leading quote is a
    // literal, while PUMP1 is a tag. The plain types hold no tag, whatever the text looks like.
    struct {
        int type;
        const char* text;
        int holds;
    } tags[] = {{ct_tag, "5", 1},         {ct_expr, "A+B", 1},   {ct_rtag, "", 1},
                {ct_dtag, "PUMP1", 1},    {ct_tagnum, "PUMP1", 1}, {ct_tagnum, "5", 0},
                {ct_tagchar, "'abc", 0},  {ct_tagkey, "'HIGH", 0}, {ct_tagkey, "TANK1.HI", 1},
                {ct_char, "PUMP1", 0},    {ct_numb, "PUMP1", 0},   {ct_key, "PUMP1", 0}};
    for (const auto& c : tags) {
        FieldDesc f{};
        f.type = c.type;
        EXPECT_EQ(anim_field_holds_tag(&f, c.text), c.holds) << c.type << " " << c.text;
    }

    // The longest result, "-2147483648", needs 11 characters and the terminator.
    char buf[16];
    struct {
        int v;
        const char* text;
    } nums[] = {{0, "0"}, {7, "7"}, {-12, "-12"}, {2147483647, "2147483647"}, {-2147483647 - 1, "-2147483648"}};
    for (const auto& n : nums) {
        // The returned pointer stands on the terminator, so a caller can go on writing there
        // without measuring the text.
        char* end = anim_itoa(buf, n.v);
        EXPECT_STREQ(buf, n.text);
        EXPECT_EQ(end, buf + std::strlen(n.text));
    }

    // Only the part after the last slash changes: it becomes lower case and its last extension is
    // replaced, so SHARED keeps its capitals and the dot in dir.d is not taken for an extension.
    // The new extension may come with or without its dot, and an empty one removes the old:
    // a/b.c.G becomes a/b.c. A path without a file name stays as it is.
    struct {
        const char* path;
        const char* ext;
        const char* result;
    } paths[] = {{"/app/SHARED/drw/MAIN.G", "gx", "/app/SHARED/drw/main.gx"},
                 {"Tank", "g", "tank.g"},
                 {"dir.d/Name", ".TXT", "dir.d/name.txt"},
                 {"a/b.c.G", "", "a/b.c"},
                 {"", "g", ""},
                 {"dir/", "g", "dir/"}};
    for (const auto& p : paths) {
        char text[128];
        // The path is changed in place, so each case works on a writable copy.
        std::snprintf(text, sizeof text, "%s", p.path);
        anim_path_set_ext(text, p.ext);
        EXPECT_STREQ(text, p.result) << p.path;
    }
    char full[128];
    // With ".longer" added, the 126 characters would need 134 bytes including the terminator, more
    // than the array has.
    std::memset(full, 'a', 126);
    full[126] = 0;
    anim_path_set_ext(full, "longer");
    EXPECT_EQ(std::strlen(full), 126u) << "a result that would not fit leaves the text";
}

TEST_F(AnimRecordTest, AnimRecordTemplateView) {
    ObjRecord* o = object(GT_PAINT);
    anim_test_set(o, 1352, "TANK");
    anim_test_tvr(o, 1352, "{T1}", "TANK");
    // The variable's name is shown only in template view and outside an export. Otherwise the
    // field gets the object's own text, and ANIM_FD_TEMPLATE marks that a variable lies behind it.
    struct Case {
        int view;
        int exporting;
        const char* shown;
        bool marked;
    } cases[] = {{1, 0, "{T1}", false}, {1, 1, "TANK", true}, {0, 0, "TANK", true}};
    for (const Case& c : cases) {
        anim_template_var_mode = c.view;
        anim_export_running = c.exporting;
        set(short_, 1352, "junk");
        ASSERT_EQ(anim_record_from_object(short_, o), 0);
        EXPECT_EQ(text(short_, 1352), c.shown) << c.view << c.exporting;
        EXPECT_EQ((anim_find_field(short_, 1352)->flags & ANIM_FD_TEMPLATE) != 0, c.marked);
    }
    // Into the object a bound field sends the TVR's resolved text.
    anim_test_set(o, 1352, "OTHER");
    set(short_, 1352, "{T1}");
    ASSERT_EQ(anim_record_to_object(short_, o), 0);
    EXPECT_EQ(anim_test_get(o, 1352), "TANK");
    // The binding is found by object and attribute id together: 1358 of the same object has none,
    // and a null object gives null.
    EXPECT_NE(tgrep_find_tvr(o, 1352), nullptr);
    EXPECT_EQ(tgrep_find_tvr(o, 1358), nullptr);
    EXPECT_EQ(tgrep_find_tvr(nullptr, 1352), nullptr);
}

TEST_F(AnimRecordTest, AnimRecordTemplateLimitRow) {
    ObjRecord* o = object(GT_PAINT);
    uint8_t row[ATTR_SLOT3_SIZE] = {};
    std::snprintf((char*)row + 4, 49, "TANK");
    osl_put32(row + 54, 1);
    // Row 1 of list attribute 1896 corresponds to field 1897, that is 1896 plus the row. The
    // variable is therefore bound to 1897, not to the id of the list.
    GobjAttrReq req = {1896, 1, row};
    gobj_send(nullptr, o, GOM_SET_ATTR, &req);
    anim_test_tvr(o, 1897, "{LIM}", "PUMP1");
    anim_template_var_mode = 1;
    ASSERT_EQ(anim_record_from_object(short_, o), 0);
    EXPECT_EQ(text(short_, 1897), "{LIM}");
    // Only the limit text of the row is bound, so the number beside it still comes from the
    // object.
    EXPECT_EQ(text(short_, 1801), "1");
    anim_template_var_mode = 0;
    ASSERT_EQ(anim_record_from_object(short_, o), 0);
    // Outside template view the field shows the text stored in the row, TANK, and not the
    // variable's resolved text PUMP1.
    EXPECT_EQ(text(short_, 1897), "TANK");
    EXPECT_NE(anim_find_field(short_, 1897)->flags & ANIM_FD_TEMPLATE, 0u);
    ASSERT_EQ(anim_record_to_object(short_, o), 0);
    uint8_t back[ATTR_SLOT3_SIZE] = {};
    GobjAttrReq get = {1896, 1, back};
    gobj_send(nullptr, o, GOM_GET_ATTR, &get);
    EXPECT_STREQ((const char*)back + 4, "PUMP1") << "the resolved text goes into the row";
}

TEST_F(AnimRecordTest, AnimRecordNullArguments) {
    EXPECT_EQ(anim_record_to_object(nullptr, object(GT_PAINT)), -1);
    EXPECT_EQ(anim_record_from_object(short_, nullptr), -1);
    // Allocating for no task counts as success, unlike the record moves above, which return -1 for
    // a null argument.
    EXPECT_EQ(anim_alloc_field_buffers(nullptr), 0);
    anim_load_field_defaults(nullptr);
    EXPECT_EQ(anim_find_field(nullptr, 1352), nullptr);
}

TEST_F(AnimTest, AnimRecordDefaultTagTexts) {
    ASSERT_EQ(tagdb_load_descs(root_.path().c_str()), 0);
    EXPECT_STREQ(anim_default_chgbits(), "OFF");
    EXPECT_STREQ(anim_default_perwhen(), "NEVER");
}

TEST_F(AnimTest, AnimRecordUnansweredClasses) {
    for (int type : {GT_PAINT, GT_BAR, GT_SYMBOL, GT_TINPUT, GT_SINPUT, GT_MESSAGE, GT_CHART,
                     GT_PEN, GT_RTGPRINT, GT_RTGBEEP, GT_ANTLEG})
        object(type);
    std::string list;
    for (int t : anim_test_unanswered())
        list += " " + std::to_string(t);
    RecordProperty("classes_without_95_96", list);
    // This test only reports: the list goes into the test properties and is not compared with
    // anything. The round trip test is the one that fails when a class it covers is in the list.
    SUCCEED() << "classes answered by the test procedure:" << list;
}

TEST_F(AnimRecordTest, AnimRecordBuffersAreCarvedInFieldOrder) {
    const FieldDesc* prev = nullptr;
    int stored = 0;
    for (const FieldDesc* f = short_->fields; f; f = f->next) {
        // Fields that are not stored, and the row identifier, are skipped and do not become prev,
        // so the distance is measured between neighbouring stored fields.
        if ((f->flags & FD_CLASS_MASK) != FC_STORED || (f->flags & FD_ROWGUID))
            continue;
        ASSERT_NE(f->value, nullptr) << f->name;
        if (prev) {
            // Each buffer takes the field's width plus one byte for the terminator, and the next
            // begins right behind it. A field of width 63 is followed 64 bytes later.
            EXPECT_EQ(f->value - prev->value, prev->width + 1) << f->name;
        }
        prev = f;
        ++stored;
    }
    // The count is tied to the table short in animtest.ac; adding or removing a stored field there
    // means changing it here.
    EXPECT_EQ(stored, 17);
    // A second allocation gives fresh, zeroed buffers.
    set(short_, 1352, "PUMP1");
    ASSERT_EQ(anim_alloc_field_buffers(&task_), 0);
    EXPECT_EQ(text(short_, 1352), "");
}
