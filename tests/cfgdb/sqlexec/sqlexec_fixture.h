// Shared fixture of the engine tests: a temporary database directory, kit
// helpers to build and dump tables, statement runners.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "cfgdb/sql/sql_value.h"
#include "tests/support/svtext.h"
#include "tests/support/tempdir.h"
#include "tests/support/xbase_read.h"

class SqlDir : public ::testing::Test {
protected:
    TestTempDir tmp{"sqlexec"};
    std::string dir = tmp.path();
    SqlSession* s = nullptr;

    void TearDown() override {
        close();
        while (sv_databases()) {
            // A test that left sessions open: close them so the next starts clean.
            SqlDatabase* db = sv_databases();
            sv_close(db->sessions->session);
        }
        sv_kit_init(-1);
        sv_reset_slots();
    }

    std::string path(const std::string& name) const { return tmp.file(name); }

    void open() {
        if (!s)
            s = sv_open_catalogue(dir.c_str(), "test");
        ASSERT_NE(s, nullptr) << sv_error();
    }
    void close() {
        if (s) {
            EXPECT_EQ(sv_close(s), 0);
        }
        s = nullptr;
    }

    // Runs a statement: its result; *rows gets the rows of a SELECT.
    int run(const std::string& text, const std::vector<std::string>& params = {},
            std::vector<std::string>* rows = nullptr) {
        open();
        SqlCursor* c = svtext::prepare(s, text.c_str(), params);
        if (!c)
            return -1;
        int rc = svtext::exec(c);
        if (rc == 0 && rows)
            *rows = svtext::read_rows(c);
        int err = sv_error(), kit = sv_saved_kit_error();
        sv_close_cursor(c);
        sv_set_kit_report(kit, nullptr);
        sv_set_error(err);
        return rc;
    }
    std::vector<std::string> select(const std::string& text,
                                    const std::vector<std::string>& params = {}) {
        std::vector<std::string> rows;
        EXPECT_EQ(run(text, params, &rows), 0) << text << ": " << sv_error();
        return rows;
    }
    void ok(const std::string& text, const std::vector<std::string>& params = {}) {
        EXPECT_EQ(run(text, params), 0) << text << ": " << sv_error();
    }

    // Every record of a data file as "deleted|field|..." (fields trimmed).
    static std::vector<std::string> dump(const std::string& file) {
        std::vector<std::string> out;
        DbfData* d = dbf_open(file.c_str());
        if (!d)
            return {"<cannot open " + file + ">"};
        int n = dbf_reccount(d);
        for (int r = 1; r <= n; ++r) {
            dbf_go(d, r);
            std::string row = dbf_deleted(d) ? "1" : "0";
            for (int f = 1; f <= dbf_field_count(d); ++f) {
                std::string v = dbf_field_text(d, f);
                while (!v.empty() && v.back() == ' ')
                    v.pop_back();
                size_t b = v.find_first_not_of(' ');
                row += "|" + (b == std::string::npos ? std::string() : v.substr(b));
            }
            out.push_back(row);
        }
        dbf_close(d);
        return out;
    }
    std::vector<std::string> catalogue() { return dump(path("sys_file.cdb")); }

    bool exists(const std::string& name) const { return access(path(name).c_str(), F_OK) == 0; }
};

// A data file with one blank row and a column of every type (C 6, D, I N 8,
// X N 8.2, L, F 10.3), opened as an engine table positioned on that row.
class OneRowTable : public SqlDir {
protected:
    SqlTable* t = nullptr;
    void SetUp() override {
        sv_kit_init(1);
        DbfFieldDef f[] = {{"C", 'C', 6, 0}, {"D", 'D', 8, 0}, {"I", 'N', 8, 0},
                           {"X", 'N', 8, 2}, {"L", 'L', 1, 0}, {"F", 'F', 10, 3}};
        DbfData* d = dbf_create(path("row.cdb").c_str(), f, 6);
        ASSERT_NE(d, nullptr);
        dbf_append_blank(d);
        ASSERT_EQ(dbf_close(d), 0);
        t = sv_open_data_file(path("row.cdb").c_str());
        ASSERT_NE(t, nullptr);
        dbf_go(t->data, 1);
    }
    void TearDown() override {
        sv_free_table(t);
        SqlDir::TearDown();
    }
};
