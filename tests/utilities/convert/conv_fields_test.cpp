// Conversion field table: order, first match, numbered groups, and the
// mapping of an opened table's fields (chart CLRTAG columns).
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "cfgdb/ac_desc.h"
#include "utilities/convert/conv.h"

namespace {

// Checks the conversion field table in two ways: by looking names up, and by mapping the columns
// of a table built in memory. The lookups compare the control and id of the row found, and one
// test walks the whole table for termination and repeated names. The mapping tests start from
// columns numbered by position, so an id that still equals its position shows that the column was
// left alone.
struct Row {
    const char* name;
    int control;
    int id;
};

TEST(ConvFields, LookupsFindTheFirstRowOfAName) {
    const Row cases[] = {
        {"FILENAME", 6, 1380}, {"SYMBOLID", 5, 1400}, {"DIRVAL", 19, 1382},
        {"SECCLASS", 32, 2021}, {"OUTPUT", 7, 1525}, {"DIRECT", 19, 1607},
        {"LGINKEY", 10, 1528}, {"FKEY", 10, 1528},
        // Second rows of ALT, CTRL and SHIFT are never found.
        {"ALT", 7, 1532}, {"CTRL", 7, 1533}, {"SHIFT", 7, 1529},
        {"LGOUTTIM", 6, 2094},
        // Numbered groups; COLORn meets the FGCLRn ids, COLOR its own row.
        {"LIM0VAL", 6, 1896}, {"LIM15VAL", 6, 1911}, {"FGCLR0", 6, 1800},
        {"BGCLR7", 6, 1839}, {"BLINK15", 6, 1879}, {"NAME3", 6, 1931},
        {"COLOR15", 6, 1815}, {"COLOR", 18, 1610},
    };
    for (const Row& c : cases) {
        const ConvField* f = conv_find_field(c.name);
        ASSERT_NE(f, nullptr) << c.name;
        EXPECT_EQ(f->control, c.control) << c.name;
        EXPECT_EQ(f->id, c.id) << c.name;
    }
}

TEST(ConvFields, NamesMatchExactlyAndCaseSensitively) {
    // LIM16VAL and FGCLR16 are one past the last number of their groups, 15. LIMVAL lacks the
    // number, and "TAG " has a space too many.
    for (const char* n : {"filename", "Tag", "TAG ", "LIM16VAL", "FGCLR16", "CLRTAG1", "", "LIMVAL"})
        EXPECT_EQ(conv_find_field(n), nullptr) << '"' << n << '"';
    EXPECT_EQ(conv_find_field(nullptr), nullptr);
}

TEST(ConvFields, TableHasItsRowsInOrder) {
    const ConvField* t = conv_field_table();
    EXPECT_STREQ(t[0].name, "FILENAME");
    EXPECT_STREQ(t[82].name, "LGOUTTIM");
    // The numbered groups start here, after the 83 single rows 0 to 82.
    EXPECT_STREQ(t[83].name, "LIM0VAL");
    EXPECT_STREQ(t[CONV_FIELD_COUNT - 1].name, "COLOR15");
    EXPECT_EQ(t[CONV_FIELD_COUNT - 1].id, 1815);
    // Every name is terminated within its 16 bytes; ALT, CTRL, SHIFT are
    // the only names given twice.
    std::multiset<std::string> names;
    for (int i = 0; i < CONV_FIELD_COUNT; ++i) {
        // Has to come before the insert, which reads the name up to its terminator. memchr stays
        // within the array even if there is none.
        ASSERT_NE(std::memchr(t[i].name, 0, sizeof t[i].name), nullptr) << i;
        names.insert(t[i].name);
    }
    for (const std::string& n : names)
        EXPECT_EQ(names.count(n), (n == "ALT" || n == "CTRL" || n == "SHIFT") ? 2u : 1u) << n;
}

// A table with the given columns, ids 1, 2, 3 ... and control 0.
struct FakeTable {
    // Declared before fields, whose size is taken from it. The descriptions point into these
    // strings, so the vector must not change afterwards.
    std::vector<std::string> names;
    std::vector<FieldDesc> fields;
    std::string table_name;
    TableDesc table{};
    FakeTable(const char* tname, std::vector<std::string> cols)
        : names(std::move(cols)), fields(names.size()), table_name(tname) {
        for (size_t i = 0; i < names.size(); ++i) {
            fields[i] = FieldDesc{};
            fields[i].name = names[i].data();
            // Position plus one, a value the mapping overwrites only for a column it knows.
            fields[i].id = static_cast<int32_t>(i + 1);
            fields[i].next = i + 1 < names.size() ? &fields[i + 1] : nullptr;
        }
        table.name = table_name.data();
        // A table without columns gets an empty list.
        table.fields = fields.empty() ? nullptr : fields.data();
    }
};

TEST(ConvFields, MappingGivesRowIdsAndKeepsUnknownColumns) {
    FakeTable t("bar", {"DOMAIN", "DISPLAY", "SYMBOLID", "LEVTAG", "CLRTAG", "CLRTAG2", "MIN"});
    // SYMBOLID, LEVTAG, CLRTAG and MIN are known, hence 4. DOMAIN, DISPLAY and CLRTAG2 keep their
    // positions 1, 2 and 6. Outside a chart, CLRTAG has its ordinary id 1526 and CLRTAG2 is
    // unknown.
    EXPECT_EQ(conv_map_field_ids(&t.table), 4);
    const int ids[] = {1, 2, 1400, 1352, 1526, 6, 1510};
    const int controls[] = {0, 0, 5, 6, 6, 0, 6};
    for (size_t i = 0; i < t.fields.size(); ++i) {
        EXPECT_EQ(t.fields[i].id, ids[i]) << t.names[i];
        EXPECT_EQ(t.fields[i].control, controls[i]) << t.names[i];
    }
}

TEST(ConvFields, ChartTablesMapEveryClrtagColumnToTheChartColour) {
    FakeTable t("chart", {"CLRTAG", "CLRTAG1", "CLRTAGX", "XDIV", "clrtag"});
    // The three columns beginning with CLRTAG and XDIV make 4. The table's name "chart" is what
    // turns the prefix rule on.
    EXPECT_EQ(conv_map_field_ids(&t.table), 4);
    EXPECT_EQ(t.fields[0].id, CONV_CHART_CLRTAG_ID);
    EXPECT_EQ(t.fields[0].control, 6);
    EXPECT_EQ(t.fields[1].id, CONV_CHART_CLRTAG_ID);
    EXPECT_EQ(t.fields[2].id, CONV_CHART_CLRTAG_ID);
    EXPECT_EQ(t.fields[3].id, 1601);
    EXPECT_EQ(t.fields[4].id, 5); // prefix is case-sensitive too
    EXPECT_EQ(conv_map_field_ids(nullptr), 0);
}

} // namespace
