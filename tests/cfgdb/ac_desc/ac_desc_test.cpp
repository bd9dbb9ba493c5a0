// Tests of the descriptor constructors the table layer uses on open, and of
// freeing a whole task.
#include "cfgdb/ac_desc.h"
#include "tests/support/testhost.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(AcDesc, ConstructorsAppendInitialiseAndFree) {
    TaskDesc task = {};
    TableDesc* a = ac_new_table(&task);
    TableDesc* b = ac_new_table(&task);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(task.tables, a);
    EXPECT_EQ(a->next, b);
    EXPECT_EQ(a->id, -1);
    EXPECT_EQ(a->flags, TD_NEW);
    EXPECT_EQ(b->task, &task);

    FieldDesc* f = ac_new_field(a);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->kit_field, -1);
    EXPECT_EQ(ac_new_field(a), f->next);

    // Key fields: buffers of width + 1 zero bytes inside the record's block;
    // an insertion before an existing key keeps the list order.
    KeyFieldDesc* k2 = ac_new_key_field(a, "K2", 4);
    KeyFieldDesc* k1 = ac_insert_key_field(a, k2, "K1", 6);
    KeyFieldDesc* k3 = ac_insert_key_field(a, nullptr, "K3", 0);
    ASSERT_NE(k1, nullptr);
    EXPECT_EQ(a->keys, k1);
    EXPECT_EQ(k1->next, k2);
    EXPECT_EQ(k2->next, k3);
    EXPECT_EQ(k1->saved - k1->value, 7);
    EXPECT_EQ(reinterpret_cast<char*>(k1) + sizeof(KeyFieldDesc), k1->value);
    std::memset(k1->value, 'x', 6);
    std::memset(k1->saved, 'y', 6);
    EXPECT_EQ(k1->value[6], 0);
    EXPECT_EQ(k1->saved[6], 0);
    EXPECT_EQ(k1->kit_field, -1);
    EXPECT_EQ(cdb_find_key_field(a, "K3"), k3);
    EXPECT_EQ(cdb_find_key_field(a, "k3"), nullptr);

    IndexDesc* x = ac_new_index(a, "I", "K1+K2");
    ASSERT_NE(x, nullptr);
    EXPECT_STREQ(x->expression, "K1+K2");
    EXPECT_EQ(a->indexes, x);

    // An open state left on a table is freed with it.
    a->open = static_cast<TableOpenState*>(ac_calloc(sizeof(TableOpenState)));
    a->open->key_buffer = static_cast<char*>(ac_calloc(8));
    a->open->value_block = static_cast<char*>(ac_calloc(8));

    EXPECT_EQ(ac_find_table(&task, nullptr), nullptr);
    ac_free_task(&task);
    EXPECT_EQ(task.tables, nullptr);
    EXPECT_EQ(task.table_count, 0);
}

TEST(AcDesc, FormatTextTrustsOnlyOnePlainConversion) {
    struct Case {
        const char* text;
        const char* want;
    } cases[] = {
        {"%s is reserved", "ROWID is reserved"},
        {"100%% %s", "100% ROWID"},
        {"no conversion", "no conversion ROWID"},
        {"%d and %s", "%d and %s ROWID"},
        {"%s%s", "%s%s ROWID"},
    };
    for (const Case& c : cases) {
        char out[64];
        ac_format_text(out, sizeof out, c.text, "ROWID");
        EXPECT_STREQ(out, c.want) << c.text;
    }
}

} // namespace
