// The shipped old-table file ac/rtg.ac: it parses, holds the tables the
// conversion reads with their keys, and every column but the keys has a row
// of the conversion field table.
#include <gtest/gtest.h>

#include <string>

#include "cfgdb/ac_desc.h"
#include "cfgdb/ac_parse.h"
#include "tests/support/testhost.h"
#include "utilities/convert/conv.h"

namespace {

// Parses the shipped rtg.ac and walks its linked tables and their columns. Each table is checked
// for its place, its file name and its key columns. Then conv_map_field_ids changes the ids in
// place, and each column outside the skipped keys is compared with its row of the field table.
bool has_field(const TableDesc* t, const char* name) {
    for (const FieldDesc* f = t->fields; f; f = f->next)
        if (std::string(f->name) == name)
            return true;
    return false;
}

TEST(ConvRtg, ShippedFileHoldsTheOldTablesAndMapsEveryColumn) {
    // Clears the recorded host calls, so that an error box found below comes from this parse.
    testhost_reset();
    TaskDesc task = {};
    ASSERT_EQ(ac_parse_file(QV_SOURCE_DIR "/data/ac/rtg.ac", &task), 0);
    EXPECT_TRUE(testhost_calls_of("host_error_box").empty());
    const char* const names[] = {"sym", "bar", "pnt", "leg", "txt", "inp",
                                 "sel", "chart", "pen", "fkey", "prs", "beep"};
    int i = 0;
    for (TableDesc* t = task.tables; t; t = t->next, ++i) {
        // Guards names[i] below against a thirteenth table; the count after the loop catches one
        // too few.
        ASSERT_LT(i, 12);
        EXPECT_STREQ(t->name, names[i]);
        EXPECT_STREQ(t->file, names[i]) << "the old tables are named like their files";
        EXPECT_TRUE(has_field(t, "SYMBOLID")) << t->name;
        EXPECT_EQ(has_field(t, "CHARTID"), std::string(t->name) == "pen") << t->name;
        // The ids compared below are the mapped ones, so this must run before the column loop.
        conv_map_field_ids(t);
        for (const FieldDesc* f = t->fields; f; f = f->next) {
            std::string n = f->name;
            if (n == "DOMAIN" || n == "DISPLAY" || n == "CHARTID" || n == "ROWID")
                continue;
            EXPECT_NE(conv_find_field(f->name), nullptr) << t->name << "." << n;
            // The chart's CLRTAG has an id of its own, which differs from the one a lookup by name
            // gives.
            if (n == "CLRTAG" && std::string(t->name) == "chart")
                EXPECT_EQ(f->id, CONV_CHART_CLRTAG_ID);
            else
                EXPECT_EQ(f->id, conv_find_field(f->name)->id) << t->name << "." << n;
        }
    }
    EXPECT_EQ(i, 12);
    ac_free_task(&task);
}

} // namespace
