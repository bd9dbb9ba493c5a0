// tagdb_rows: appends rows to the tag tables directly through the kit, for
// the fixtures of the tag database and tag edit engine tests.
#pragma once

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "base/mem.h"
#include "cfgdb/cdb.h"
#include "cfgdb/cdb_key.h"
#include "platform/dbf/dbf.h"

// Appends a row to a plain table (domain or type) with a new row GUID and
// the columns given by name.
inline void tagdb_test_add_row(TableDesc* t,
                               const std::vector<std::pair<const char*, const char*>>& cols) {
    ASSERT_EQ(cdb_begin_write(t), 0);
    DbfData* d = cdb_kit_data(t);
    dbf_append_start(d);
    dbf_blank(d);
    char* guid = nullptr;
    ASSERT_EQ(cdb_new_guid(&guid), 0);
    dbf_field_assign(d, dbf_field_number(d, "ROWID"), guid);
    gobj_mem_free(guid);
    for (auto& c : cols) {
        int n = dbf_field_number(d, c.first);
        ASSERT_GT(n, 0) << c.first;
        dbf_field_assign(d, n, c.second);
    }
    ASSERT_EQ(dbf_append(d), 0);
    ASSERT_EQ(cdb_end_write(t), 0);
}
