// Fixture of the tag edit engine tests: a temporary installation root (the
// shipped AC, key and message files, the test CTs of tests/fixtures/tge and
// the stand-in task program as bin/tgetask) and a temporary application
// with the four tag tables and the CTs "cells", "tcells" and "xcells",
// opened through tagdb_open with the exclusive edit lock held.
#pragma once

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/mem.h"
#include "base/msg.h"
#include "cfgdb/ac_cat.h"
#include "cfgdb/ac_desc.h"
#include "cfgdb/cdb.h"
#include "cfgdb/cdb_key.h"
#include "cfgdb/elock.h"
#include "cfgdb/tagdb.h"
#include "cfgdb/tge.h"
#include "cfgdb/tgefile.h"
#include "platform/dbf/dbf.h"
#include "tests/cfgdb/tagdb/tagdb_rows.h"
#include "tests/support/run_program.h"
#include "tests/support/tempdir.h"
#include "tests/support/testhost.h"

// Gives each test suite an installation root and each test an application directory of its own, so
// the engine works on table files on disk. Suite set-up fills the root with links and copies and
// loads messages and table descriptions; test set-up creates the tables, opens them, takes the
// exclusive lock and makes the session. A test then adds tags and cells and calls prepare(), which
// collects the references that exist at that moment into change_. The remaining helpers read back
// rows, cross-references, file bytes, boxes and the log.
#define TGE_DATA QV_SOURCE_DIR "/data"
#define TGE_FIX QV_FIXTURE_DIR "/tge"

// stat follows links, so a symbolic link whose target is missing counts as absent, as does a path
// that cannot be examined.
inline bool tget_exists(const std::string& p) {
    struct stat st;
    return stat(p.c_str(), &st) == 0;
}

// A symbolic link at link to target.
inline void tget_link(const std::string& target, const std::string& link) {
    // ASSERT_EQ returns from this helper only: a failed link is reported as a failure, but the
    // set-up that called it carries on.
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0) << link << ": " << std::strerror(errno);
}

// The stand-in program, built beside the test programs' directory.
inline std::string tget_program(void) {
    return test_build_path("tgetask");
}

// The root is static and shared by the tests of a suite, so tests must not change it for good; one
// that renames a file in it has to rename it back. The application directory, tables and session
// are new for every test.
class TgeTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        root_dir_ = std::make_unique<TestTempDir>("tgeroot");
        root_ = root_dir_->path();
        const std::string r = root_;
        // mkdir makes one level at a time, so "/key" has to stand before "/key/EN".
        for (const char* d : {"/ac", "/key", "/key/EN", "/bin"})
            ASSERT_EQ(mkdir((r + d).c_str(), 0755), 0) << d;
        for (std::string f : {"xref.ac", "object.ac", "type.ac", "domain.ac", "tagdb.def"})
            tget_link(TGE_DATA "/ac/" + f, r + "/ac/" + f);
        // Copied before the loop below, which links the shipped key files but skips names already
        // present. That way the anmsg.key of the fixtures takes the place of a shipped one.
        for (std::string f : {"ac/tge.ac", "ac/ac2ct.map", "key/EN/anmsg.key"})
            std::filesystem::copy_file(TGE_FIX "/" + f, r + "/" + f);
        // The size test comes first because f.size() - 4 would wrap around for a shorter name and
        // make compare throw.
        for (const std::string& f : test_list_dir(TGE_DATA "/key/EN"))
            if (f.size() > 4 && f.compare(f.size() - 4, 4, ".key") == 0 &&
                !tget_exists(r + "/key/EN/" + f))
                tget_link(TGE_DATA "/key/EN/" + f, r + "/key/EN/" + f);
        for (std::string d : {"msg", "install", "DLL"})
            tget_link(TGE_DATA "/" + d, r + "/" + d);
        // symlink succeeds even when its target does not exist, so a program that was not built
        // has to be caught here and not by the link below.
        ASSERT_TRUE(tget_exists(tget_program())) << "build the target tgetask first";
        tget_link(tget_program(), r + "/bin/tgetask");
        setenv("QVROOT", root_.c_str(), 1);
        msg_set_root(root_.c_str());
        msg_load_catalog("master");
        msg_load_catalog("cbase45");
        msg_load_catalog("tagdb");
        ASSERT_EQ(tagdb_load_descs(root_.c_str()), 0);
    }

    static void TearDownTestSuite() { root_dir_.reset(); }

    // The order matters: table files are created before tagdb_open opens them, the catalogue is
    // read before its tables are looked up, and domain and type rows go in last, through the
    // opened tables. A failed ASSERT skips the test body, but TearDown still runs.
    void SetUp() override {
        trace_ = app_ + "/trace";
        ASSERT_EQ(mkdir(trace_.c_str(), 0755), 0);
        setenv("QV_TGETASK_TRACE", trace_.c_str(), 1);
        testhost_reset();
        for (int w = 0; w < 4; w++)
            ASSERT_EQ(cdb_create(tagdb_table(w), app_.c_str()), 0);
        cat_ = acm_new_catalogue(root_.c_str());
        ASSERT_NE(cat_, nullptr);
        ASSERT_EQ(acm_read_map(cat_), 0);
        cells_ = acm_find_table(cat_, "cells");
        tcells_ = acm_find_table(cat_, "tcells");
        xcells_ = acm_find_table(cat_, "xcells");
        ASSERT_TRUE(cells_ && tcells_ && xcells_);
        for (TableDesc* t : {cells_, tcells_, xcells_})
            ASSERT_EQ(cdb_create(t, app_.c_str()), 0);
        ASSERT_EQ(tagdb_open(app_.c_str()), 0);
        ASSERT_EQ(elock_lock_exclusive(0), 0);
        ASSERT_EQ(tge_new_session(root_.c_str(), app_.c_str(), cat_, &session_), 0);
        // Two trees result: LINE1 below AREA below SHARED, and OTHER alone. The domain tests
        // depend on this shape, and the type tests on the three types added to SHARED below.
        for (const auto& d : std::vector<std::pair<const char*, const char*>>{
                 {"SHARED", ""}, {"AREA", "SHARED"}, {"LINE1", "AREA"}, {"OTHER", ""}})
            add_domain(d.first, d.second);
        for (const char* t : {"ANALOG", "DIGITAL", "MESSAGE"})
            add_type("SHARED", t);
    }

    // Roughly the reverse of SetUp. The change points to its session and to table descriptions
    // found in the catalogue, so it is freed first and the catalogue last.
    void TearDown() override {
        tge_free_change(&change_);
        tge_free_session(session_);
        elock_release_all();
        tagdb_close();
        acm_free_catalogue(cat_);
        unsetenv("QV_TGETASK_TRACE");
    }

    void add_domain(const char* name, const char* parent) {
        tagdb_test_add_row(tagdb_table(TAGDB_DOMAIN), {{"DMNNAME", name}, {"DMNPARENT", parent}});
    }
    void add_type(const char* domain, const char* type) {
        tagdb_test_add_row(tagdb_table(TAGDB_TYPE),
                           {{"SEGDOMAIN", domain}, {"SEGTYPE", type}, {"SEGSEGMENT", "1"}});
    }
    // The domain is always SHARED. Flags "S" makes a structure and "M" a member, whose name is
    // written "S.A"; dims is a list such as "10".
    int add_tag(const char* name, const char* dims = "", const char* flags = "",
                const char* type = "ANALOG") {
        return tagdb_add_tag(nullptr, name, type, "Test tag", "0", "SHARED", dims, "", "", "",
                             flags, "TEST");
    }

    // Appends a row named row to a test CT with value in the column and
    // adds its cross-reference (of xref_ref, the value by default) from
    // the domain.  Returns the record number text.
    std::string add_cell(TableDesc* t, const char* row, const char* column, const char* value,
                         const char* domain = "SHARED", const char* xref_ref = nullptr) {
        // Passing xref_ref makes cell and cross-reference disagree: value "X[3]" with xref_ref
        // "T[2]" gives a cell edited after its reference was recorded. Checks are EXPECT because
        // ASSERT cannot be used in a function that returns a value.
        EXPECT_EQ(cdb_open(t, app_.c_str(), 0), 0);
        EXPECT_EQ(cdb_begin_write(t), 0);
        // The field buffers belong to the description and outlive one call, so text from the row
        // appended before would otherwise end up in columns this call does not set.
        for (FieldDesc* f = t->fields; f; f = f->next)
            if (f->value)
                f->value[0] = '\0';
        cdb_set_key_value(t, "CELLNAME", row);
        cdb_set_field_text(t, "CELLNAME", row);
        cdb_set_field_text(t, column, value);
        EXPECT_EQ(cdb_append(t), 0);
        // Read while the table is still open and on the appended record; the cross-reference needs
        // this number to find the row again.
        char recno[16] = "";
        EXPECT_EQ(cdb_recno_text(t, recno), 0);
        EXPECT_EQ(cdb_end_write(t), 0);
        cdb_close(t);
        char ct[17];
        std::snprintf(ct, sizeof ct, "%s", t->name);
        EXPECT_EQ(tagdb_add_xref(nullptr, xref_ref ? xref_ref : value, column, ct, row, recno, "",
                                 "TGETEST", domain),
                  0);
        return recno;
    }

    // The value of a column in the row named row of a test CT.
    std::string cell(TableDesc* t, const char* row, const char* column) {
        DbfData* d = nullptr;
        std::string out = "<none>";
        EXPECT_EQ(cdb_open(t, app_.c_str(), 0), 0);
        d = cdb_kit_data(t);
        for (int s = dbf_top(d); s == 0; s = dbf_skip(d, 1)) {
            auto col = [&](const char* c) {
                std::string v = dbf_field_text(d, dbf_field_number(d, c));
                while (!v.empty() && v.back() == ' ')
                    v.pop_back();
                return v;
            };
            if (!dbf_deleted(d) && col("CELLNAME") == row)
                out = col(column);
        }
        cdb_close(t);
        return out;
    }

    // Every cross-reference row as "NAME DIMEN CTNAME".
    std::vector<std::string> xrefs() {
        // Uses the table that tagdb_open opened and does not open it itself, so it cannot be
        // called after tagdb_close. T[3] in "cells" gives "T [3] CELLS".
        std::vector<std::string> out;
        DbfData* d = cdb_kit_data(tagdb_table(TAGDB_XREF));
        for (int s = dbf_top(d); s == 0; s = dbf_skip(d, 1)) {
            if (dbf_deleted(d))
                continue;
            auto col = [&](const char* c) {
                std::string v = dbf_field_text(d, dbf_field_number(d, c));
                while (!v.empty() && v.back() == ' ')
                    v.pop_back();
                return v;
            };
            out.push_back(col("XREFNAME") + " " + col("XREFDIMEN") + " " + col("XREFCTNAME"));
        }
        return out;
    }

    // An error result counts as "not there", since only 1 means found.
    bool tag_exists(const char* name) { return tagdb_find_tag(nullptr, name) == 1; }
    // Zeroed first, so fields that a failed read leaves alone are empty strings and not stack
    // contents.
    TagRecord read_tag(const char* name) {
        TagRecord t;
        std::memset(&t, 0, sizeof t);
        EXPECT_EQ(tagdb_read_tag(nullptr, name, &t), 0) << name;
        return t;
    }

    // The bytes of every data and index file of the application.
    std::map<std::string, std::string> table_files() {
        // Two of these maps compared with == show whether any byte changed, index files included.
        std::map<std::string, std::string> out;
        for (const char* base :
             {"qvobject", "qvtype", "qvxref", "qvdomain", "cells", "tcells", "xcells"})
            for (const char* ext : {".cdb", ".mdx"})
                out[std::string(base) + ext] = test_read_file(app_ + "/" + base + ext);
        return out;
    }

    // Texts shown in boxes, in order.
    std::vector<std::string> box_texts() {
        std::vector<std::string> out;
        for (auto& c : testhost_calls_of("host_message_box"))
            out.push_back(c.args[0]);
        return out;
    }
    std::vector<std::string> box_captions() {
        std::vector<std::string> out;
        for (auto& c : testhost_calls_of("host_message_box"))
            out.push_back(c.args[1]);
        return out;
    }
    // Looks for the catalogue text as it stands inside each box text, so it suits messages without
    // conversions such as %s.
    bool shown(const char* key) {
        std::string want = tge_msg(key);
        for (auto& t : box_texts())
            if (t.find(want) != std::string::npos || (!want.empty() && t == want))
                return true;
        return false;
    }
    std::string log_text() { return test_read_file(app_ + "/xxtgedit.teo"); }
    std::string args_seen() { return test_read_file(trace_ + "/args.txt"); }

    // Frees the change before, so a test may prepare several times, but pointers into the earlier
    // change are no longer valid afterwards.
    int prepare(const char* name) {
        tge_free_change(&change_);
        return tge_prepare(session_, name, &change_);
    }

    static std::unique_ptr<TestTempDir> root_dir_;
    static std::string root_;
    // Must stay declared before app_, whose initializer calls path() on it; members are
    // initialized in declaration order.
    TestTempDir app_dir_{"tgeapp"};
    std::string app_ = app_dir_.path();
    std::string trace_;
    // Owned by the fixture and freed in TearDown. The three table pointers below are looked up in
    // it and not freed one by one.
    AcCatalogue* cat_ = nullptr;
    TableDesc* cells_ = nullptr;
    TableDesc* tcells_ = nullptr;
    TableDesc* xcells_ = nullptr;
    TagEditSession* session_ = nullptr;
    TagChange* change_ = nullptr;
};

// Inline, because several test sources include this header and may be linked into one program,
// which needs a single definition of each static.
inline std::unique_ptr<TestTempDir> TgeTest::root_dir_;
inline std::string TgeTest::root_;
