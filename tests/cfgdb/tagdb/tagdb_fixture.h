// Fixture of the tag database tests: a temporary application directory
// with the four empty tag tables made from the shipped AC files, opened
// through tagdb_open.  Helpers add domain and type rows and set single
// columns of a tag row directly through the kit.
#pragma once

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/mem.h"
#include "base/msg.h"
#include "cfgdb/ac_desc.h"
#include "cfgdb/ac_parse.h"
#include "cfgdb/cdb.h"
#include "cfgdb/cdb_err.h"
#include "cfgdb/cdb_key.h"
#include "cfgdb/tagdb.h"
#include "platform/dbf/dbf.h"
#include "tests/cfgdb/tagdb/tagdb_rows.h"
#include "tests/support/tempdir.h"
#include "tests/support/testhost.h"

// QV_SOURCE_DIR has to be a string literal, since the path is made by joining adjacent literals.
#define TAGDB_ROOT QV_SOURCE_DIR "/data"

// True for anything stat can reach, directories included; a failing stat counts as absent.
inline bool tdbt_exists(const std::string& p) {
    struct stat st;
    return stat(p.c_str(), &st) == 0;
}

class TagdbTest : public ::testing::Test {
protected:
    // Runs once before the first test of a suite. The descriptions have to be loaded before SetUp,
    // which fetches them through tagdb_table to create the tables.
    static void SetUpTestSuite() {
        setenv("QVROOT", TAGDB_ROOT, 1);
        msg_set_root(TAGDB_ROOT);
        msg_load_catalog("master");
        msg_load_catalog("cbase45");
        msg_load_catalog("tagdb");
        ASSERT_EQ(tagdb_load_descs(TAGDB_ROOT), 0);
    }

    void SetUp() override {
        testhost_reset();
        // A compat setting inherited from the environment would make the open bind the type table
        // by another column and fail.
        unsetenv("QV6COMPAT");
        make_tables();
        // With the flag off the tables exist but stay closed, and the test calls tagdb_open
        // itself.
        if (open_on_setup_) {
            ASSERT_EQ(tagdb_open(dir_.c_str()), 0);
        }
        obj_ = tagdb_table(TAGDB_OBJECT);
        type_ = tagdb_table(TAGDB_TYPE);
        xref_ = tagdb_table(TAGDB_XREF);
        dom_ = tagdb_table(TAGDB_DOMAIN);
    }

    // Also runs after tests that closed the database themselves or never got it open. The
    // environment and the kit's switches belong to the process, so changes left by one test would
    // reach the next.
    void TearDown() override {
        tagdb_close();
        setenv("QVROOT", TAGDB_ROOT, 1);
        unsetenv("QV6COMPAT");
        dbf_kit_set(DBF_SW_LOCK_WAIT, 1);
    }

    void make_tables() {
        for (int w = 0; w < 4; w++)
            ASSERT_EQ(cdb_create(tagdb_table(w), dir_.c_str()), 0);
    }

    void add_domain(const char* name, const char* parent) {
        tagdb_test_add_row(dom_, {{"DMNNAME", name}, {"DMNPARENT", parent}});
    }
    // The count is passed as text like the other columns, because the kit's assignment takes text.
    void add_type(const char* domain, const char* type, const char* segment,
                  const char* delcnt = "0") {
        tagdb_test_add_row(type_, {{"SEGDOMAIN", domain},
                                   {"SEGTYPE", type},
                                   {"SEGSEGMENT", segment},
                                   {"SEGDELCNT", delcnt}});
    }
    // A column of a type row (domain, type, segment).
    std::string type_column(const char* domain, const char* type, const char* segment,
                            const char* column) {
        DbfData* d = cdb_kit_data(type_);
        // Walks the rows in order up to the first live match, which leaves the table positioned on
        // that row.
        for (int s = dbf_top(d); s == 0; s = dbf_skip(d, 1)) {
            if (dbf_deleted(d))
                continue;
            // Blanks go from both ends, since text is padded on the right and numbers on the left:
            // a count stored as "   3" compares as "3".
            auto col = [&](const char* c) {
                std::string v = dbf_field_text(d, dbf_field_number(d, c));
                while (!v.empty() && v.back() == ' ')
                    v.pop_back();
                while (!v.empty() && v.front() == ' ')
                    v.erase(0, 1);
                return v;
            };
            if (col("SEGDOMAIN") == domain && col("SEGTYPE") == type &&
                col("SEGSEGMENT") == segment)
                return col(column);
        }
        // Differs from the empty string, which means that the row exists and the column is blank.
        return "<none>";
    }

    // Adds a tag with the few attributes the tests vary.
    int add(const char* name, const char* flags = "", const char* dims = "",
            const char* type = "ANALOG", const char* domain = "SHARED") {
        // The order is not that of this helper: the type follows the name directly, and the domain
        // comes before the dimensions.
        return tagdb_add_tag(nullptr, name, type, "", "", domain, dims, "", "", "", flags, "TEST");
    }

    // Sets one column of a tag's row through the kit.
    void set_tag_column(const char* tag, const char* column, const char* value) {
        // The lookup returns 1 when found and also makes the tag's row the current record, which
        // the assignment and write below work on.
        ASSERT_EQ(tagdb_find_tag(nullptr, tag), 1) << tag;
        DbfData* d = cdb_kit_data(obj_);
        dbf_field_assign(d, dbf_field_number(d, column), value);
        ASSERT_EQ(dbf_write(d, 0), 0);
        dbf_flush(d);
    }
    std::string tag_column(const char* tag, const char* column) {
        // The marker tells a missing tag from a blank column, which gives an empty string.
        if (tagdb_find_tag(nullptr, tag) != 1)
            return "<missing>";
        DbfData* d = cdb_kit_data(obj_);
        std::string v = dbf_field_text(d, dbf_field_number(d, column));
        while (!v.empty() && v.back() == ' ')
            v.pop_back();
        return v;
    }
    // The names of the live tag rows in index order.
    std::vector<std::string> tag_names() {
        std::vector<std::string> out;
        DbfData* d = cdb_kit_data(obj_);
        for (int s = dbf_top(d); s == 0; s = dbf_skip(d, 1)) {
            // Rows marked as deleted are still met on the walk until the table is packed.
            if (dbf_deleted(d))
                continue;
            std::string v = dbf_field_text(d, dbf_field_number(d, "TAGNAME"));
            while (!v.empty() && v.back() == ' ')
                v.pop_back();
            out.push_back(v);
        }
        return out;
    }

    // Has to stay declared before dir_: members are initialised in this order, and dir_ takes its
    // path from tmp_.
    TestTempDir tmp_{"tagdbtest"};
    std::string dir_ = tmp_.path();
    // A derived fixture changes this in its constructor, because SetUp already reads it.
    bool open_on_setup_ = true;
    TableDesc* obj_ = nullptr;
    TableDesc* type_ = nullptr;
    TableDesc* xref_ = nullptr;
    TableDesc* dom_ = nullptr;
};
