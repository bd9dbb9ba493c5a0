// Copying an old row into an animation record: defaults first, the key
// modifier letters, the chart divisions by direction and SPC mailbox, and
// the plain copy by field id.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "cfgdb/ac_desc.h"
#include "utilities/convert/conv.h"

namespace {

// A table of stored character fields {id, name, width, default} with value
// buffers; values set by text.
struct Table {
    // Owns the strings that the field descriptions point to, so it must live as long as they do.
    struct Col {
        int id;
        std::string name;
        int width;
        std::string def;
    };
    // Must stay declared before fields and values: members are initialised in this order, and the
    // other two take their size from cols after the argument was moved into it.
    std::vector<Col> cols;
    std::vector<FieldDesc> fields;
    std::vector<std::vector<char>> values;
    TableDesc table{};
    // The descriptions hold pointers into all three vectors, so none of them may grow after
    // construction. A copied Table would still point into the one it was copied from.
    explicit Table(std::vector<Col> c) : cols(std::move(c)), fields(cols.size()), values(cols.size()) {
        for (size_t i = 0; i < cols.size(); ++i) {
            // One byte more than the width, zeroed, so that an unset column reads as an empty
            // text.
            values[i].assign(cols[i].width + 1, 0);
            FieldDesc& f = fields[i];
            f = FieldDesc{};
            f.id = cols[i].id;
            f.name = cols[i].name.data();
            f.width = cols[i].width;
            f.type = ct_char;
            f.flags = FC_STORED;
            f.def = cols[i].def.data();
            f.value = values[i].data();
            // Links the columns in the order given; the last one ends the list with null.
            f.next = i + 1 < cols.size() ? &fields[i + 1] : nullptr;
        }
        table.fields = fields.data();
    }
    // Cuts the text to the column's width and does nothing for an unknown name.
    void set(const std::string& name, const std::string& text) {
        for (size_t i = 0; i < cols.size(); ++i)
            if (cols[i].name == name)
                snprintf(values[i].data(), values[i].size(), "%s", text.c_str());
    }
    std::string get(int id) const {
        for (size_t i = 0; i < cols.size(); ++i)
            if (cols[i].id == id)
                return values[i].data();
        // Differs from an empty value, so a wrong id in a test cannot pass as an empty column.
        return "<none>";
    }
};

Table old_chart() {
    return Table({{0, "DOMAIN", 8, ""},
                  {1400, "SYMBOLID", 16, ""},
                  {1600, "SCROLL", 48, ""},
                  {1607, "DIRECT", 11, ""},
                  {1601, "XDIV", 15, ""},
                  {1602, "YDIV", 15, ""},
                  {1608, "RATE", 11, ""}});
}

// The default "D" marks the columns that are worked out rather than copied: where it survives, no
// rule wrote to them. RATE is narrower here than in the old table, 3 against 11.
Table graph_chart() {
    return Table({{0, "DOMAIN", 8, ""},
                  {1400, "SYMBOLID", 16, ""},
                  {1600, "SCROLL", 48, ""},
                  {1607, "DIRECT", 6, ""},
                  {1608, "RATE", 3, "9"},
                  {1629, "SPAN", 15, "D"},
                  {1622, "DIVS", 15, "D"},
                  {1623, "SPANUNIT", 6, "D"},
                  {2050, "SPCFLAG", 6, "D"},
                  {1699, "CHOPT", 6, "7"}});
}

TEST(ConvCopy, ChartDivisionsFollowDirectionAndMailbox) {
    struct Case {
        const char* direct;
        const char* scroll;
        const char* span;     // 1629 and 1622
        const char* unit;     // 1623
        const char* axis;     // 2050
    };
    // With XDIV 60 and YDIV 30, DIRECT 2 or 3 takes XDIV and axis 1, while 0, 1 or nothing takes
    // YDIV and axis 0. The unit depends on SCROLL alone: 5 for the two mailbox names, otherwise 1.
    // So "2" with "TANK1" gives 60, 1, 1.
    const Case cases[] = {
        {"2", "SPCGMBX1", "60", "5", "1"},
        {"3", "SPRGMBX9", "60", "5", "1"},
        {"2", "TANK1", "60", "1", "1"},
        {"0", "SPCGMBX1", "30", "5", "0"},
        {"1", "", "30", "1", "0"},
        {"", "", "30", "1", "0"},        // no direction given counts as 0
        {"4", "SPCGMBX1", "D", "D", "D"}, // neither rule: defaults stay
    };
    for (const Case& c : cases) {
        Table old = old_chart();
        Table graph = graph_chart();
        old.set("SCROLL", c.scroll);
        old.set("DIRECT", c.direct);
        old.set("XDIV", "60");
        old.set("YDIV", "30");
        old.set("SYMBOLID", "17");
        old.set("DOMAIN", "PLANT");
        // Fills graph from the old row. The values it is expected to derive are checked by field
        // id, not by column name.
        conv_copy_animation_fields(&old.table, &graph.table);
        SCOPED_TRACE(std::string("DIRECT ") + c.direct + ", SCROLL " + c.scroll);
        EXPECT_EQ(graph.get(1629), c.span);
        EXPECT_EQ(graph.get(1622), c.span);
        EXPECT_EQ(graph.get(1623), c.unit);
        EXPECT_EQ(graph.get(2050), c.axis);
        EXPECT_EQ(graph.get(1600), c.scroll);
        EXPECT_EQ(graph.get(1400), "17");
        EXPECT_EQ(graph.get(1699), "7") << "a field with no old column keeps its default";
        EXPECT_EQ(graph.get(0), "") << "fields without an id are not copied";
    }
}

TEST(ConvCopy, TextsAreCutToTheRecordFieldsWidth) {
    Table old = old_chart();
    Table graph = graph_chart();
    // Fits the old column's 11 characters, so the cut to "123" comes from the copy and not from
    // set.
    old.set("RATE", "12345");
    old.set("DIRECT", "2");
    conv_copy_animation_fields(&old.table, &graph.table);
    EXPECT_EQ(graph.get(1608), "123");
    EXPECT_EQ(graph.get(1607), "2");
}

TEST(ConvCopy, KeyModifierLettersSetTheThreeFlags) {
    // The wanted digits stand for ALT, CTRL and SHIFT in that order. The order of the letters does
    // not matter, and lower-case letters set nothing.
    const std::map<std::string, std::string> cases = {
        {"AS", "101"}, {"", "000"}, {"C", "010"}, {"SCA", "111"}, {"as", "000"}};
    for (const auto& [state, want] : cases) {
        // STATE and SHIFT share id 1529. A plain copy by id would put the letters "AS" into SHIFT,
        // where the flag "1" is expected.
        Table old({{1528, "FKEY", 11, ""}, {1529, "STATE", 3, ""}});
        // The default "x" shows that all three flags are written, also when the answer is "0".
        Table graph({{1528, "FKEY", 11, ""},
                     {1532, "ALT", 3, "x"},
                     {1533, "CTRL", 3, "x"},
                     {1529, "SHIFT", 3, "x"}});
        old.set("STATE", state);
        old.set("FKEY", "112");
        conv_copy_animation_fields(&old.table, &graph.table);
        EXPECT_EQ(graph.get(1532) + graph.get(1533) + graph.get(1529), want) << state;
        EXPECT_EQ(graph.get(1528), "112");
    }
}

} // namespace
