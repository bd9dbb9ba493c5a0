// Key operations of animation records: opening on demand, saving and
// restoring, propagation along field relations (also in a ring), the
// window record.
#include <cstring>
#include <string>

#include "anim/anim.h"
#include "cfgdb/ac_desc.h"
#include "cfgdb/ac_parse.h"
#include "cfgdb/cdb.h"
#include "cfgdb/cdb_key.h"
#include "tests/anim/anim_fixture.h"
#include "tests/support/fault.h"

namespace {

// Exercises the key functions on tables whose files the tests create under app_, and on one table
// without files, where opening has to fail. SetUp parses animtest.ac into a task of its own,
// allocates the field buffers, and only then creates files for the ring tables and the window
// table. Keys live in the table descriptors, so a key set by one call is what a later seek,
// propagation or read works with. The fault tests repeat an operation, reopen the table and look
// at the row that is really stored. TearDown walks task_, so closing tables comes before freeing
// that task.
class AnimKeysTest : public AnimTest {
protected:
    void SetUp() override {
        AnimTest::SetUp();
        ASSERT_EQ(ac_load_file(root_.path().c_str(), "animtest.ac", &task_), 0);
        ASSERT_EQ(anim_alloc_field_buffers(&task_), 0);
        for (const char* name : {"ring1", "ring2", "ring3"})
            ASSERT_EQ(cdb_create(anim_find_ct(&task_, name), app_.path().c_str()), 0);
        window_ = ct(1122);
        ASSERT_EQ(cdb_create(window_, app_.path().c_str()), 0);
    }
    void TearDown() override {
        for (TableDesc* t = task_.tables; t; t = t->next)
            if (t->open)
                tagdb_close_table(t);
        anim_free_field_buffers(&task_);
        ac_free_task(&task_);
        AnimTest::TearDown();
    }
    std::string key(TableDesc* t, const char* name) {
        KeyFieldDesc* k = cdb_find_key_field(t, name);
        return k ? k->value : "<none>";
    }
    TaskDesc task_{};
    TableDesc* window_ = nullptr;
};

TEST_F(AnimKeysTest, AnimKeysOpenOnDemandKeepsTheRecord) {
    set(window_, 1662, "MAIN");
    set(window_, 1664, "YES");
    // Creating the files in SetUp leaves the table closed. Without this premise the next call
    // would not prove that setting a key opens the table.
    ASSERT_EQ(window_->open, nullptr);
    ASSERT_EQ(anim_set_key_value(window_, "WINNAM", "MAIN"), 0);
    EXPECT_NE(window_->open, nullptr);
    // Both texts were set while the table was closed, so opening it must carry them over instead
    // of clearing them.
    EXPECT_EQ(text(window_, 1662), "MAIN");
    EXPECT_EQ(text(window_, 1664), "YES");
    char out[64] = {};
    ASSERT_EQ(anim_get_key_value(window_, "WINNAM", out), 0);
    EXPECT_STREQ(out, "MAIN");
    EXPECT_EQ(anim_set_key_stop(window_, "WINNAM"), 0);
    EXPECT_NE(cdb_find_key_field(window_, "WINNAM")->stop, 0);
    EXPECT_EQ(anim_set_key_value(window_, "NOSUCH", "X"), -1);
    EXPECT_EQ(anim_get_key_value(window_, "NOSUCH", out), -1);
    // Closing the databases gives the texts their own buffers back.
    anim_close_databases();
    EXPECT_EQ(window_->open, nullptr);
    set(window_, 1662, "AFTER");
    // Writing and reading a field after the close shows that its text no longer depends on the
    // open table.
    EXPECT_EQ(text(window_, 1662), "AFTER");
}

TEST_F(AnimKeysTest, AnimKeysTableThatCannotOpen) {
    TableDesc* pnt = ct(1113); // its files do not exist and are not created
    // This call works on the descriptor alone and needs no open table, which is how the key gets a
    // value that the failing call below must preserve.
    cdb_set_key_value(pnt, "DISPLAY", "OLD");
    set(pnt, 1352, "LEVEL1");
    EXPECT_EQ(anim_set_key_value(pnt, "DISPLAY", "NEW"), -1);
    EXPECT_EQ(key(pnt, "DISPLAY"), "OLD");
    EXPECT_EQ(anim_set_key_stop(pnt, "DISPLAY"), -1);
    // The buffer starts with a text so that a failing get which still wrote to it would be
    // noticed.
    char out[80] = "untouched";
    EXPECT_EQ(anim_get_key_value(pnt, "DISPLAY", out), -1);
    EXPECT_STREQ(out, "untouched");
    EXPECT_EQ(text(pnt, 1352), "LEVEL1");
    // The failed attempts above must not have created the table's files as a side effect.
    EXPECT_EQ(cdb_exists(pnt, app_.path().c_str()), -1);
}

TEST_F(AnimKeysTest, AnimKeysSaveRestoreAndFirstKey) {
    TableDesc* chart = ct(1126);
    cdb_set_key_value(chart, "DISPLAY", "main");
    cdb_set_key_value(chart, "SYMBOLID", "#4");
    anim_save_keys(chart);
    // Both keys are overwritten, so a restore that brought back only the first one would fail.
    cdb_set_key_value(chart, "DISPLAY", "other");
    cdb_set_key_value(chart, "SYMBOLID", "#9");
    anim_restore_keys(chart);
    EXPECT_EQ(key(chart, "DISPLAY"), "main");
    EXPECT_EQ(key(chart, "SYMBOLID"), "#4");
    // Eight bytes hold seven characters and the terminator: "longdrawingname" is put in upper case
    // and cut to "LONGDRA".
    char first[8];
    EXPECT_STREQ(anim_first_key_value(chart, first, sizeof first), "MAIN");
    cdb_set_key_value(chart, "DISPLAY", "longdrawingname");
    EXPECT_STREQ(anim_first_key_value(chart, first, sizeof first), "LONGDRA");
    // A zeroed descriptor has no key fields, and the result is then an empty string, not null.
    TableDesc none{};
    EXPECT_STREQ(anim_first_key_value(&none, first, sizeof first), "");
}

// A ring of relations (ring1 → ring2 → RING3 → ring1) propagates once
// around and ends.
TEST_F(AnimKeysTest, AnimKeysCyclicRelationPropagatesAndEnds) {
    TableDesc* r1 = anim_find_ct(&task_, "ring1");
    TableDesc* r2 = anim_find_ct(&task_, "ring2");
    TableDesc* r3 = anim_find_ct(&task_, "ring3");
    ASSERT_EQ(anim_set_key_value(r1, "UNIT", "U7"), 0);
    EXPECT_EQ(anim_propagate_keys(r1), 0);
    EXPECT_EQ(key(r2, "UNIT"), "U7");
    EXPECT_EQ(key(r3, "UNIT"), "U7");
    EXPECT_EQ(key(r1, "UNIT"), "U7");
    // From the middle of the ring, too.
    ASSERT_EQ(anim_set_key_value(r2, "UNIT", "U8"), 0);
    // Starting at ring2 the value passes ring3 and then ring1, whose U7 from the first round must
    // be replaced by U8.
    EXPECT_EQ(anim_propagate_keys(r2), 0);
    EXPECT_EQ(key(r3, "UNIT"), "U8");
    EXPECT_EQ(key(r1, "UNIT"), "U8");
    EXPECT_EQ(anim_propagate_keys(nullptr), 0);
}

TEST_F(AnimKeysTest, AnimKeysChartPropagatesToItsPens) {
    TableDesc* chart = ct(1126);
    TableDesc* pen = ct(1120);
    ASSERT_EQ(cdb_create(chart, app_.path().c_str()), 0);
    ASSERT_EQ(cdb_create(pen, app_.path().c_str()), 0);
    ASSERT_EQ(anim_set_key_value(chart, "SYMBOLID", "#12"), 0);
    EXPECT_EQ(anim_propagate_keys(chart), 0);
    // The related columns have different names: the chart's SYMBOLID arrives in the pen as
    // CHARTID.
    EXPECT_EQ(key(pen, "CHARTID"), "#12");
}

// Writes one window row with the given name and returns to it.
void window_row(TableDesc* w, const char* dir) {
    // The order matters: setting the key opens the new table, and loading the defaults replaces
    // field texts, so WINNAM is filled in after that. The append has to stand between begin and
    // end of the write.
    ASSERT_EQ(cdb_create(w, dir), 0);
    ASSERT_EQ(anim_set_key_value(w, "WINNAM", "MAIN"), 0);
    anim_load_field_defaults(w);
    cdb_set_domain_value(w, "SHARED");
    cdb_set_field_text(w, "WINNAM", "MAIN");
    ASSERT_EQ(cdb_begin_write(w), 0);
    ASSERT_EQ(cdb_append(w), 0);
    ASSERT_EQ(cdb_end_write(w), 0);
}

// The four numbers of the stored row (-1 each when it cannot be read).
std::string window_rect(TableDesc* w) {
    // Domain and key are set again here, so the seek does not depend on what the caller left in
    // them. A row that cannot be found or read gives "none"; otherwise each number is followed by
    // a space, as in "0 0 0 0 ".
    cdb_set_domain_value(w, "SHARED");
    cdb_set_key_value(w, "WINNAM", "MAIN");
    if (cdb_seek(w, 1) != 0 || cdb_read_record(w) != 0)
        return "none";
    std::string r;
    for (int id : {1970, 1971, 1513, 1514})
        r += std::to_string(anim_get_field_int(w, id)) + " ";
    return r;
}

TEST_F(AnimKeysTest, AnimKeysWindowRectIsWritten) {
    window_row(window_, app_.path().c_str());
    EXPECT_EQ(anim_put_window_rect(window_, 100, 200, 8192, 4096), 0);
    EXPECT_EQ(window_rect(window_), "100 200 8192 4096 ");
    tagdb_close_table(window_);
    EXPECT_EQ(anim_put_window_rect(window_, 1, 2, 3, 4), -1) << "a closed table";
}

TEST_F(AnimKeysTest, AnimKeysWindowRectUnderFailingWrites) {
    TestFaultOff off;
    std::string dir = app_.path();
    // Every round needs the same start: a table left open is closed, the files are created again,
    // and the new row must show four zeros.
    auto fresh = [&] {
        if (window_->open)
            tagdb_close_table(window_);
        window_row(window_, dir.c_str());
        ASSERT_EQ(window_rect(window_), "0 0 0 0 ");
    };
    auto run = [&] { return anim_put_window_rect(window_, 100, 200, 8192, 4096) == 0; };
    long points = test_each_fault(OSL_FAULT_ALL, fresh, run, [&](long n, bool ok) {
        if (window_->open)
            tagdb_close_table(window_);
        // The table was closed just before, so this opens it again and the row compared is the one
        // in the files, not one left in memory.
        ASSERT_EQ(anim_set_key_value(window_, "WINNAM", "MAIN"), 0) << n;
        std::string r = window_rect(window_);
        if (ok)
            EXPECT_EQ(r, "100 200 8192 4096 ") << n;
        else
            EXPECT_TRUE(r == "0 0 0 0 " || r == "100 200 8192 4096 ") << n << ": " << r;
    });
    // With no fault point reached, the checks on failing writes would have proved nothing.
    EXPECT_GE(points, 1);
}

} // namespace

namespace {

TEST_F(AnimKeysTest, AnimKeysDeleteRecordUnderFailingWrites) {
    TestFaultOff off;
    std::string dir = app_.path();
    anim_xref_queueing = 1; // the cross-references stay in the queue
    auto fresh = [&] {
        if (window_->open)
            tagdb_close_table(window_);
        // The delete works on the current record, so the row is written, sought and read before
        // each run.
        window_row(window_, dir.c_str());
        cdb_set_domain_value(window_, "SHARED");
        cdb_set_key_value(window_, "WINNAM", "MAIN");
        ASSERT_EQ(cdb_seek(window_, 1), 0);
        ASSERT_EQ(cdb_read_record(window_), 0);
    };
    auto run = [&] { return anim_delete_record(window_) == 0; };
    long points = test_each_fault(OSL_FAULT_ALL, fresh, run, [&](long n, bool ok) {
        tagdb_close_table(window_);
        ASSERT_EQ(anim_set_key_value(window_, "WINNAM", "MAIN"), 0) << n;
        std::string r = window_rect(window_);
        // This is stricter than the rectangle test: after a failed delete only the unchanged row
        // is accepted.
        if (ok)
            EXPECT_EQ(r, "none") << n;
        else
            EXPECT_EQ(r, "0 0 0 0 ") << n << ": a failed delete keeps the row";
    });
    EXPECT_GE(points, 1);
    EXPECT_EQ(anim_delete_record(ct(1113)), -1) << "a table that is not open";
}

} // namespace
