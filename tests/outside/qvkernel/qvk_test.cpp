// Tests of the kernel calls: the failing form without a database and the
// simulated database (values, changed bits, the lock and the wait).
#include "outside/qvkernel/qvk.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

namespace {

// Drives the qvk_ calls in two settings. With no database, the database calls must return -1 and
// leave a code for qvk_last_error. With the simulation running, one task number usually writes
// while another reads the values and checks changed bits, lock and wait. The fixture sets up
// tables 1 to 6 before each of its tests and stops the simulation afterwards, so the tag numbers
// in those tests refer to its SetUp. An error must be asked for under the task that made the
// failing call, or under QVK_NO_TASK for calls that take no task.
const int kTask = 7;
const int kWriter = 9;

TagId tag(uint16_t table, uint16_t index) {
    return tagid_make(table, index);
}

// Prepares a block to read into. The block only points at buf, so buf has to outlive it. The rest
// of the block starts as zero, so a length or rest found after a read was put there by the read.
RtValueBlock text_block(char* buf, uint16_t capacity) {
    RtValueBlock v{};
    v.msg.text = buf;
    v.msg.capacity = capacity;
    return v;
}

// The text goes out by length, without its terminator. The cast is needed because the same
// msg.text pointer also serves as the target of reads. The length has 16 bits, so text must stay
// below 65536 characters.
int write_text(int task, TagId t, const char* text) {
    RtValueBlock v{};
    v.msg.text = const_cast<char*>(text);
    v.msg.length = (uint16_t)strlen(text);
    return qvk_write(task, &t, 1, &v);
}

// Sets only the i16 member, so it suits tags whose values are read back through i16, such as those
// of table 1.
int write_i16(int task, TagId t, int16_t value) {
    RtValueBlock v{};
    v.i16 = value;
    return qvk_write(task, &t, 1, &v);
}

// The element counts here fix which tags exist: table 1 has four elements, so [1,3] is its last
// tag and [1,4] the first bad one. A failed ASSERT in SetUp skips the test body, but TearDown
// still runs.
class QvkSim : public ::testing::Test {
protected:
    void SetUp() override {
        qvk_sim_start();
        ASSERT_EQ(qvk_sim_add_table(1, QVK_ANALOG, 4), 0);
        ASSERT_EQ(qvk_sim_add_table(2, QVK_MESSAGE, 2), 0);
        ASSERT_EQ(qvk_sim_add_table(3, QVK_FLOAT, 1), 0);
        ASSERT_EQ(qvk_sim_add_table(4, QVK_LONG, 1), 0);
        ASSERT_EQ(qvk_sim_add_table(5, QVK_BLOCK, 1), 0);
        ASSERT_EQ(qvk_sim_add_table(6, QVK_DIGITAL, 1), 0);
    }
    void TearDown() override { qvk_sim_stop(); }
};

} // namespace

TEST(QvkNoDatabase, EveryDatabaseCallFailsWithNoDatabase) {
    // Tests may run in any order or alone, so the absence of a database is forced here. The stop
    // must therefore also work when nothing is running.
    qvk_sim_stop();
    TagId t = tag(1, 0);
    int16_t type = 0;
    QvkTableInfo ti;
    QvkTagInfo info;
    RtValueBlock v{};
    int index = 0;
    uint32_t q = 0;
    // The calls run while the array is being filled, from top to bottom, so all of them are over
    // before the first result is checked. The error codes read after the loop are those left by
    // the last failing call of each task.
    struct Case {
        const char* name;
        int result;
    } cases[] = {
        {"types", qvk_tag_types(&t, 1, &type, 0)},
        {"table info", qvk_table_info(1, &ti)},
        {"next changed", qvk_next_changed(kTask, &t, 1, &index, &v)},
        {"mark", qvk_mark(kTask, &t, 1)},
        {"unmark", qvk_unmark(kTask, &t, 1)},
        {"arm", qvk_arm(kTask, &t, 1)},
        {"disarm", qvk_disarm(kTask, &t, 1)},
        {"wait", qvk_wait(kTask, 1)},
        {"lock", qvk_lock(kTask)},
        {"unlock", qvk_unlock(kTask)},
        {"query", qvk_tag_query(kTask, &t, 1, &q)},
        {"info", qvk_tag_info(t, &info)},
        {"read", qvk_read(kTask, &t, 1, &v)},
        {"read anim", qvk_read_anim(kTask, &t, 1, &v)},
        {"write", qvk_write(kTask, &t, 1, &v)},
        {"forced write", qvk_forced_write(kTask, &t, 1, &v)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.result, -1) << c.name;
    EXPECT_EQ(qvk_last_error(kTask), QVK_ERR_NO_DATABASE);
    EXPECT_EQ(qvk_last_error(QVK_NO_TASK), QVK_ERR_NO_DATABASE);
    // These three report a state and not a failure, so without a database they give 0 and not -1.
    EXPECT_EQ(qvk_terminate_flag(kTask), 0);
    EXPECT_EQ(qvk_sim_lock_depth(kTask), 0);
    EXPECT_EQ(qvk_sim_running(), 0);
}

TEST(QvkNoDatabase, LocalTimeComesFromTheClock) {
    DtpFields f;
    // A field that the call leaves alone keeps all its bits set, so the check of unused against 0
    // shows that the call really writes it.
    memset(&f, 0xFF, sizeof f);
    ASSERT_EQ(qvk_local_time(0, &f), 0);
    EXPECT_LT(f.hours, 24);
    EXPECT_LT(f.minutes, 60);
    EXPECT_LT(f.seconds, 60);
    EXPECT_EQ(f.unused, 0);
    EXPECT_GE(f.day, 1);
    EXPECT_LE(f.day, 31);
    EXPECT_GE(f.month, 1);
    EXPECT_LE(f.month, 12);
    // The year is the full number, not a count from 1900. The check needs a machine whose clock is
    // set to 2020 or later.
    EXPECT_GE(f.year, 2020);
    EXPECT_LT(f.weekday, 7);
    EXPECT_EQ(qvk_local_time(0, nullptr), -1);
}

TEST_F(QvkSim, TablesAndTypes) {
    // Rows run in order. Table 1 exists from SetUp, and table 9 is refused for a bad type, for 0
    // elements and for 65536 before 65535 is accepted. That success also shows that the refused
    // attempts left no table 9 behind and that a good call resets the error.
    struct Case {
        uint16_t table;
        int16_t type;
        uint32_t elements;
        int result;
        int error;
    } cases[] = {
        {1, QVK_ANALOG, 1, -1, QVK_ERR_EXISTS},
        {0xFFFF, QVK_ANALOG, 1, -1, QVK_ERR_ARGUMENT},
        {9, 6, 1, -1, QVK_ERR_ARGUMENT},
        {9, QVK_ANALOG, 0, -1, QVK_ERR_ARGUMENT},
        {9, QVK_ANALOG, 65536, -1, QVK_ERR_ARGUMENT},
        {9, QVK_LONG, 65535, 0, QVK_ERR_NONE},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(qvk_sim_add_table(c.table, c.type, c.elements), c.result) << c.table;
        EXPECT_EQ(qvk_last_error(QVK_NO_TASK), c.error) << c.table;
    }
    // Mostly last elements: index 3 of 4 in table 1, and 65534 of 65535 in table 9, which exists
    // only because the last row above added it.
    TagId tags[] = {tag(1, 3), tag(2, 1), tag(5, 0), tag(9, 65534)};
    int16_t types[4] = {-1, -1, -1, -1};
    ASSERT_EQ(qvk_tag_types(tags, 4, types, 0), 0);
    EXPECT_EQ(types[0], QVK_ANALOG);
    EXPECT_EQ(types[1], QVK_MESSAGE);
    EXPECT_EQ(types[2], QVK_BLOCK);
    EXPECT_EQ(types[3], QVK_LONG);
    // Unresolved, unknown table, element beyond the table.
    for (TagId bad : {tag(0xFFFF, 0), tag(8, 0), tag(1, 4)}) {
        EXPECT_EQ(qvk_tag_types(&bad, 1, types, 0), -1);
        EXPECT_EQ(qvk_last_error(QVK_NO_TASK), QVK_ERR_UNKNOWN_TAG);
    }
    QvkTableInfo ti{};
    ASSERT_EQ(qvk_table_info(2, &ti), 0);
    EXPECT_EQ(ti.type, QVK_MESSAGE);
    EXPECT_EQ(ti.elements, 2u);
    // Only the low 16 bits are compared. The size is that of the whole value block, not of the
    // text in it.
    EXPECT_EQ(ti.value_size & 0xFFFF, sizeof(RtValueBlock));
    EXPECT_EQ(qvk_table_info(8, &ti), -1);
    QvkTagInfo info{};
    ASSERT_EQ(qvk_tag_info(tag(1, 2), &info), 0);
    EXPECT_EQ(info.type, QVK_ANALOG);
    EXPECT_EQ(info.table, 1);
    EXPECT_EQ(info.index, 2);
    // This counts the elements of the tag's table, not something of the single tag.
    EXPECT_EQ(info.elements, 4);
}

TEST_F(QvkSim, NumericValuesRoundTrip) {
    // The table's type decides which member counts: i16 for tables 1 and 6, f64 for table 3 and
    // i32 for table 4.
    RtValueBlock in[4]{};
    in[0].i16 = -1234;
    in[1].f64 = 2.5;
    // 70000 does not fit in 16 bits; cut to them it would come back as 4464.
    in[2].i32 = 70000;
    in[3].i16 = 1;
    TagId tags[] = {tag(1, 1), tag(3, 0), tag(4, 0), tag(6, 0)};
    ASSERT_EQ(qvk_write(kWriter, tags, 4, in), 0);
    RtValueBlock out[4]{};
    ASSERT_EQ(qvk_read(kTask, tags, 4, out), 0);
    EXPECT_EQ(out[0].i16, -1234);
    EXPECT_EQ(out[1].f64, 2.5);
    EXPECT_EQ(out[2].i32, 70000);
    EXPECT_EQ(out[3].i16, 1);
    // A failure stops at the bad tag.
    TagId bad[] = {tag(1, 0), tag(1, 9)};
    EXPECT_EQ(qvk_read(kTask, bad, 2, out), -1);
    EXPECT_EQ(qvk_last_error(kTask), QVK_ERR_UNKNOWN_TAG);
    // A negative count is an argument error, not an empty read that succeeds.
    EXPECT_EQ(qvk_read(kTask, tags, -1, out), -1);
    EXPECT_EQ(qvk_last_error(kTask), QVK_ERR_ARGUMENT);
}

TEST_F(QvkSim, MessagesAreCutToTheCapacity) {
    ASSERT_EQ(write_text(kWriter, tag(2, 0), "PUMP RUNNING"), 0); // 12 characters
    struct Case {
        uint16_t capacity;
        const char* text;
        uint16_t length;
        bool terminated;
    } cases[] = {
        {80, "PUMP RUNNING", 12, true},  {13, "PUMP RUNNING", 12, true},
        {12, "PUMP RUNNING", 12, false}, // exactly full: no terminator
        {4, "PUMP", 4, false},           {0, "", 0, false},
    };
    for (const Case& c : cases) {
        // Larger than the largest capacity in the table, so looking at buf[c.length] stays inside
        // the array.
        char buf[100];
        memset(buf, '#', sizeof buf);
        RtValueBlock v = text_block(buf, c.capacity);
        TagId t = tag(2, 0);
        ASSERT_EQ(qvk_read(kTask, &t, 1, &v), 0) << c.capacity;
        // The length is the number of characters copied, not the stored length: capacity 4 gives 4
        // although the message has 12.
        EXPECT_EQ(v.msg.length, c.length) << c.capacity;
        EXPECT_EQ(std::string(buf, c.length), c.text) << c.capacity;
        // The terminator is written only if there is room after the text. Capacity 13 puts it at
        // buf[12]; capacity 12 leaves the '#' there, which also shows that nothing is written past
        // the capacity. A caller that wants a C string must allow one byte more than the text.
        EXPECT_EQ(buf[c.length], c.terminated ? '\0' : '#') << c.capacity;
    }
    // A message read without a buffer fails.
    RtValueBlock v = text_block(nullptr, 10);
    TagId t = tag(2, 0);
    EXPECT_EQ(qvk_read(kTask, &t, 1, &v), -1);
    EXPECT_EQ(qvk_last_error(kTask), QVK_ERR_TEXT);
    // The writer's buffer is copied, not kept.
    char src[] = "ABC";
    RtValueBlock w{};
    w.msg.text = src;
    w.msg.length = 3;
    ASSERT_EQ(qvk_write(kWriter, &t, 1, &w), 0);
    src[0] = 'X';
    char buf[10];
    v = text_block(buf, 9);
    ASSERT_EQ(qvk_read(kTask, &t, 1, &v), 0);
    EXPECT_STREQ(buf, "ABC");
}

TEST_F(QvkSim, BlockValuesKeepTheirRest) {
    RtValueBlock in{};
    in.msg.text = const_cast<char*>("AB");
    in.msg.length = 2;
    // Counting up from 1 makes a lost or shifted byte visible, since the block read into starts
    // with zeros.
    for (int i = 0; i < QVK_BLOCK_REST; i++)
        in.rest[i] = (uint8_t)(i + 1);
    TagId t = tag(5, 0);
    ASSERT_EQ(qvk_write(kWriter, &t, 1, &in), 0);
    char buf[8];
    RtValueBlock out = text_block(buf, 7);
    ASSERT_EQ(qvk_read(kTask, &t, 1, &out), 0);
    EXPECT_STREQ(buf, "AB");
    EXPECT_EQ(memcmp(out.rest, in.rest, QVK_BLOCK_REST), 0);
}

TEST_F(QvkSim, ChangedBitsPerTask) {
    // The index used below is a position in this list, not an element number: position 3 is tag
    // [1,2], and position 1 is an unresolved tag.
    TagId tags[] = {tag(1, 0), tag(0xFFFF, 0), tag(1, 1), tag(1, 2)};
    int index = 0;
    RtValueBlock v{};
    // Both tasks become known; nothing changed yet.
    EXPECT_EQ(qvk_next_changed(kTask, tags, 4, &index, &v), -1);
    EXPECT_EQ(qvk_last_error(kTask), QVK_ERR_NO_CHANGE);
    // Made only so that kWriter is known before the writes, because a write sets the bit for the
    // tasks known by then.
    EXPECT_EQ(qvk_next_changed(kWriter, tags, 4, &index, &v), -1);

    ASSERT_EQ(write_i16(kWriter, tag(1, 2), 42), 0);
    ASSERT_EQ(write_i16(kWriter, tag(1, 0), 5), 0);
    EXPECT_EQ(qvk_sim_changed(kTask, tag(1, 2)), 1);
    EXPECT_EQ(qvk_sim_changed(kWriter, tag(1, 2)), 1); // every known task
    // From index 1 the unresolved tag is skipped and [1,2] found.
    index = 1;
    // The index goes in as the start and comes out as the place found. From 1 the search passes
    // the unresolved tag and the unchanged [1,1] and stops at 3, so the earlier entry [1,0] stays
    // pending.
    ASSERT_EQ(qvk_next_changed(kTask, tags, 4, &index, &v), 0);
    EXPECT_EQ(index, 3);
    EXPECT_EQ(v.i16, 42);
    EXPECT_EQ(qvk_sim_changed(kTask, tag(1, 2)), 0); // cleared for this task only
    EXPECT_EQ(qvk_sim_changed(kWriter, tag(1, 2)), 1);
    // The last call left 3 here, so the start must be set back to reach [1,0].
    index = 0;
    ASSERT_EQ(qvk_next_changed(kTask, tags, 4, &index, &v), 0);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(v.i16, 5);
    index = 0;
    EXPECT_EQ(qvk_next_changed(kTask, tags, 4, &index, &v), -1);
    EXPECT_EQ(qvk_last_error(kTask), QVK_ERR_NO_CHANGE);
    // A search that finds nothing leaves the caller's index as it was.
    EXPECT_EQ(index, 0);
    // Mark sets bits without a write, unmark clears them.
    ASSERT_EQ(qvk_mark(kTask, tags + 2, 2), 0);
    EXPECT_EQ(qvk_sim_changed(kTask, tag(1, 1)), 1);
    ASSERT_EQ(qvk_unmark(kTask, tags + 2, 1), 0);
    EXPECT_EQ(qvk_sim_changed(kTask, tag(1, 1)), 0);
    EXPECT_EQ(qvk_sim_changed(kTask, tag(1, 2)), 1);
    // The search for changes skips an unresolved tag, but a mark over the same list fails on it.
    EXPECT_EQ(qvk_mark(kTask, tags, 2), -1); // the unresolved tag
    EXPECT_EQ(qvk_last_error(kTask), QVK_ERR_UNKNOWN_TAG);
}

TEST_F(QvkSim, TagQueryGivesTheIndicator) {
    TagId t = tag(1, 3);
    // Starts at a value other than 0, so the 0 below must have been written by the query.
    uint32_t r = 99;
    ASSERT_EQ(qvk_tag_query(kTask, &t, 1, &r), 0);
    EXPECT_EQ(r, 0u);
    ASSERT_EQ(qvk_sim_set_indicator(t, 0x1234), 0);
    ASSERT_EQ(qvk_tag_query(kTask, &t, 1, &r), 0);
    EXPECT_EQ(r & 0xFFFF, 0x1234u);
    // Both t and r hold a single element, so the count of 2 has to be refused before a second one
    // is touched.
    EXPECT_EQ(qvk_tag_query(kTask, &t, 2, &r), -1);
}

TEST_F(QvkSim, LockIsRecursivePerTask) {
    EXPECT_EQ(qvk_unlock(kTask), -1);
    EXPECT_EQ(qvk_last_error(kTask), QVK_ERR_NOT_LOCKED);
    ASSERT_EQ(qvk_lock(kTask), 0);
    ASSERT_EQ(qvk_lock(kTask), 0);
    EXPECT_EQ(qvk_sim_lock_depth(kTask), 2);
    EXPECT_EQ(qvk_unlock(kWriter), -1); // not the holder
    // The holder may still ask for types and information.
    TagId t = tag(1, 0);
    int16_t type = -1;
    QvkTagInfo info;
    QvkTableInfo ti;
    EXPECT_EQ(qvk_tag_types(&t, 1, &type, 0), 0);
    EXPECT_EQ(qvk_tag_info(t, &info), 0);
    EXPECT_EQ(qvk_table_info(1, &ti), 0);
    // Another task's write waits until the lock is free.
    std::atomic<bool> written{false};
    // The write blocks, so it needs a thread of its own. The flag is set only after the write has
    // returned.
    std::thread writer([&] {
        write_i16(kWriter, tag(1, 0), 1);
        written = true;
    });
    // Gives the writer time to reach the lock. A slow thread start cannot make the check below
    // fail.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(written);
    ASSERT_EQ(qvk_unlock(kTask), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(written); // one level still held
    ASSERT_EQ(qvk_unlock(kTask), 0);
    // Joining first makes the next check independent of timing.
    writer.join();
    EXPECT_TRUE(written);
    EXPECT_EQ(qvk_sim_lock_depth(kTask), 0);
}

TEST_F(QvkSim, WaitGivesUpTheLockAndWakesOnAnArmedChange) {
    TagId armed = tag(1, 1);
    ASSERT_EQ(qvk_lock(kTask), 0);
    ASSERT_EQ(qvk_lock(kTask), 0);
    ASSERT_EQ(qvk_arm(kTask, &armed, 1), 0);
    qvk_sim_set_wait_timeout(5000);
    // The writes come about 30 ms and 60 ms after the thread starts, far inside the 5 s limit of
    // the wait.
    std::thread writer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        write_i16(kWriter, tag(1, 0), 1); // not armed: no wake
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        write_i16(kWriter, armed, 2); // possible only while the waiter's lock is given up
    });
    auto start = std::chrono::steady_clock::now();
    // The lock is held twice here, and both levels must be given up, or the writer could not get
    // in.
    EXPECT_EQ(qvk_wait(kTask, 1), 0);
    auto took = std::chrono::steady_clock::now() - start;
    writer.join();
    EXPECT_LT(took, std::chrono::milliseconds(4000));
    EXPECT_EQ(qvk_sim_lock_depth(kTask), 2);     // taken back at the same depth
    EXPECT_EQ(qvk_sim_changed(kTask, armed), 1); // the wait does not consume the change
    ASSERT_EQ(qvk_unlock(kTask), 0);
    ASSERT_EQ(qvk_unlock(kTask), 0);
}

TEST_F(QvkSim, WaitEndsAtOnceTimeoutOrTerminate) {
    TagId armed = tag(1, 1);
    ASSERT_EQ(qvk_arm(kTask, &armed, 1), 0);
    // Kept short because two of the waits below are meant to run for their full time.
    qvk_sim_set_wait_timeout(30);
    EXPECT_EQ(qvk_wait(kTask, 1), -1);
    EXPECT_EQ(qvk_last_error(kTask), QVK_ERR_TIMEOUT);
    EXPECT_EQ(qvk_wait(kTask, 2), -1);
    EXPECT_EQ(qvk_last_error(kTask), QVK_ERR_ARGUMENT);
    // A change made before the wait ends it at once.
    ASSERT_EQ(write_i16(kWriter, armed, 3), 0);
    EXPECT_EQ(qvk_wait(kTask, 1), 0);
    // Disarmed, the same change no longer ends it.
    ASSERT_EQ(qvk_disarm(kTask, &armed, 1), 0);
    // The change is still pending, since the wait before did not consume it, so only the disarming
    // can explain the timeout.
    EXPECT_EQ(qvk_wait(kTask, 1), -1);
    EXPECT_EQ(qvk_last_error(kTask), QVK_ERR_TIMEOUT);
    // The terminate flag ends a blocked wait.
    qvk_sim_set_wait_timeout(5000);
    // The delay lets the main thread enter its wait first. The limit was raised to 5 s so that the
    // flag comes well before the timeout.
    std::thread t([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        qvk_sim_set_terminate(kTask, 1);
    });
    EXPECT_EQ(qvk_wait(kTask, 1), -1);
    t.join();
    EXPECT_EQ(qvk_last_error(kTask), QVK_ERR_TERMINATED);
    EXPECT_EQ(qvk_terminate_flag(kTask), 1);
    EXPECT_EQ(qvk_terminate_flag(kWriter), 0);
}
