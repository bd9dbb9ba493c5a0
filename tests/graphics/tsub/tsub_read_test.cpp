// Tests of the subscription table's batch reads with values the host's read
// hooks deliver (testhost_set_rt_value), over the simulated database that
// gives the tag types and block sizes.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "graphics/tsub.h"
#include "tests/support/testhost.h"

namespace {

const int kTask = 5;

// Tables of the simulated database, one per type.
enum : uint16_t {
    kDigital = 10,
    kAnalog = 11,
    kFloat = 12,
    kMessage = 13,
    kLong = 14,
    kBlock = 15,
};

// What a change callback saw: the subscriber's word, the tag and the value
// as text (texts exactly as delivered, numbers by their type; type 5 also
// its rest bytes, hex).
struct Seen {
    uint32_t word;
    TagId tag;
    std::string value;
    bool operator==(const Seen&) const = default;
};
std::vector<Seen> g_seen;

std::string value_text(int type, const RtValueBlock* v) {
    char buf[64];
    switch (type) {
    case QVK_DIGITAL:
    case QVK_ANALOG:
        return std::to_string(v->i16);
    case QVK_LONG:
        return std::to_string(v->i32);
    case QVK_FLOAT:
        std::snprintf(buf, sizeof buf, "%.3f", v->f64);
        return buf;
    case QVK_MESSAGE:
    case QVK_BLOCK: {
        if (!v->msg.text)
            return "(null)";
        // The delivered text must be terminated right after its length.
        EXPECT_EQ(std::strlen(v->msg.text), v->msg.length);
        std::string s(v->msg.text, v->msg.length);
        if (type == QVK_BLOCK) {
            s += "|";
            for (uint8_t b : v->rest) {
                std::snprintf(buf, sizeof buf, "%02x", b);
                s += buf;
            }
        }
        return s;
    }
    default:
        return "?";
    }
}

void on_change(TagSubEntry* e, RtValueBlock* v, int count, uint32_t* words) {
    g_seen.push_back({count > 0 ? words[0] : 0, e->tag, value_text(e->type, v)});
}

RtValueBlock number(int type, double x) {
    RtValueBlock v{};
    if (type == QVK_FLOAT)
        v.f64 = x;
    else if (type == QVK_LONG)
        v.i32 = static_cast<int32_t>(x);
    else
        v.i16 = static_cast<int16_t>(x);
    return v;
}

// Sets a text value from a scratch buffer that is wiped afterwards, so a
// value must live on in the host's own copy.
void set_text(TagId tag, int type, const std::string& text, uint8_t rest_fill = 0) {
    std::vector<char> scratch(text.begin(), text.end());
    RtValueBlock v{};
    v.msg.text = scratch.data();
    v.msg.length = static_cast<uint16_t>(text.size());
    std::memset(v.rest, rest_fill, sizeof v.rest);
    testhost_set_rt_value(tag, type, v);
    std::fill(scratch.begin(), scratch.end(), '#');
}

std::string rest_hex(uint8_t fill) {
    char buf[3];
    std::snprintf(buf, sizeof buf, "%02x", fill);
    std::string s;
    for (int i = 0; i < QVK_BLOCK_REST; i++)
        s += buf;
    return s;
}

class TsubBatchRead : public ::testing::Test {
protected:
    void SetUp() override {
        qvk_sim_start();
        ASSERT_EQ(qvk_sim_add_table(kDigital, QVK_DIGITAL, 2), 0);
        ASSERT_EQ(qvk_sim_add_table(kAnalog, QVK_ANALOG, 4), 0);
        ASSERT_EQ(qvk_sim_add_table(kFloat, QVK_FLOAT, 2), 0);
        ASSERT_EQ(qvk_sim_add_table(kMessage, QVK_MESSAGE, 2), 0);
        ASSERT_EQ(qvk_sim_add_table(kLong, QVK_LONG, 2), 0);
        ASSERT_EQ(qvk_sim_add_table(kBlock, QVK_BLOCK, 2), 0);
        ASSERT_EQ(tsub_create(&table_), 0);
        g_seen.clear();
    }
    void TearDown() override {
        if (table_) {
            EXPECT_EQ(tsub_free(table_), 0);
        }
        qvk_sim_stop();
    }
    void sub(TagId tag, uint32_t word, int32_t priority = 0) {
        TagSubscriber* s = nullptr;
        ASSERT_EQ(tsub_subscribe_ex(table_, &tag, on_change, 1, &word, priority, &s), 0);
    }
    // The entry's stored value as text.
    std::string stored(TagId tag) {
        TagSubEntry* e = tsub_lookup(table_, &tag);
        if (!e)
            return "(none)";
        RtValueBlock v;
        EXPECT_EQ(tsub_get_entry_value(e, &v), 0);
        return value_text(e->type, &v);
    }
    TagSubTable* table_ = nullptr;
};

} // namespace

// Every numeric type reaches every subscriber of its tag, each tag its own
// value (blocks of mixed tables side by side), through either read hook and
// in either delivery mode.
TEST_F(TsubBatchRead, NumbersReachEverySubscriber) {
    struct Case {
        bool anim;
        int mode;
    } cases[] = {{false, 0}, {false, 1}, {true, 0}, {true, 1}};
    const TagId d = tagid_make(kDigital, 1), a0 = tagid_make(kAnalog, 0),
                a3 = tagid_make(kAnalog, 3), f = tagid_make(kFloat, 1), l = tagid_make(kLong, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "anim " << c.anim << " mode " << c.mode);
        testhost_reset();
        g_seen.clear();
        ASSERT_EQ(tsub_free(table_), 0);
        ASSERT_EQ(tsub_create(&table_), 0);
        if (c.anim) {
            ASSERT_EQ(tsub_use_anim_read(table_), 0);
        }
        ASSERT_EQ(tsub_set_delivery_mode(table_, c.mode), 0);
        // Only the hook the table must use answers success.
        testhost_set_default(c.anim ? "host_rt_read_anim" : "host_rt_read", 0);
        testhost_set_rt_value(d, QVK_DIGITAL, number(QVK_DIGITAL, 1));
        testhost_set_rt_value(a0, QVK_ANALOG, number(QVK_ANALOG, -1234));
        testhost_set_rt_value(a3, QVK_ANALOG, number(QVK_ANALOG, 32767));
        testhost_set_rt_value(f, QVK_FLOAT, number(QVK_FLOAT, 2.5e6 + 0.125));
        testhost_set_rt_value(l, QVK_LONG, number(QVK_LONG, -2000000000));
        sub(d, 1, 4);
        sub(a0, 2, 3);
        sub(f, 3, 2);
        sub(a0, 4, 1);
        sub(l, 5, 0);
        sub(a3, 6, 5);
        sub(f, 7, 6);
        ASSERT_EQ(tsub_read_and_deliver(table_, kTask), 0);
        EXPECT_EQ(testhost_count(c.anim ? "host_rt_read_anim" : "host_rt_read"), 1);
        EXPECT_EQ(testhost_count(c.anim ? "host_rt_read" : "host_rt_read_anim"), 0);
        std::vector<Seen> want =
            c.mode == 0
                ? std::vector<Seen>{{1, d, "1"},           {4, a0, "-1234"},
                                    {2, a0, "-1234"},      {3, f, "2500000.125"},
                                    {7, f, "2500000.125"}, {5, l, "-2000000000"},
                                    {6, a3, "32767"}}
                : std::vector<Seen>{{5, l, "-2000000000"}, {4, a0, "-1234"}, {3, f, "2500000.125"},
                                    {2, a0, "-1234"},      {1, d, "1"},      {6, a3, "32767"},
                                    {7, f, "2500000.125"}};
        EXPECT_EQ(g_seen, want);
        EXPECT_EQ(stored(a3), "32767");
        EXPECT_EQ(stored(l), "-2000000000");
    }
}

// A text longer than the table's text capacity arrives cut to the capacity
// and terminated; a later shorter text leaves nothing of the longer one; a
// larger capacity lets the whole text through.
TEST_F(TsubBatchRead, LongTextsAreCutAndTerminated) {
    testhost_set_default("host_rt_read", 0);
    const TagId m = tagid_make(kMessage, 0), b = tagid_make(kBlock, 1);
    std::string long_text;
    for (int i = 0; i < 100; i++)
        long_text += static_cast<char>('a' + i % 26);
    ASSERT_EQ(tsub_text_capacity(table_), TSUB_TEXT_DEFAULT);
    sub(m, 1);
    sub(b, 2);
    set_text(m, QVK_MESSAGE, long_text);
    set_text(b, QVK_BLOCK, long_text, 0x5A);
    ASSERT_EQ(tsub_read_and_deliver(table_, kTask), 0);
    const std::string cut = long_text.substr(0, TSUB_TEXT_DEFAULT);
    EXPECT_EQ(g_seen, (std::vector<Seen>{{1, m, cut}, {2, b, cut + "|" + rest_hex(0x5A)}}));
    EXPECT_EQ(stored(m), cut);

    g_seen.clear();
    set_text(m, QVK_MESSAGE, "short");
    set_text(b, QVK_BLOCK, "", 0x01);
    ASSERT_EQ(tsub_read_and_deliver(table_, kTask), 0);
    EXPECT_EQ(g_seen, (std::vector<Seen>{{1, m, "short"}, {2, b, "|" + rest_hex(0x01)}}));

    g_seen.clear();
    ASSERT_EQ(tsub_set_text_capacity(table_, 120), 0);
    set_text(m, QVK_MESSAGE, long_text);
    set_text(b, QVK_BLOCK, long_text, 0x02);
    ASSERT_EQ(tsub_read_and_deliver(table_, kTask), 0);
    EXPECT_EQ(g_seen,
              (std::vector<Seen>{{1, m, long_text}, {2, b, long_text + "|" + rest_hex(0x02)}}));
}

// The stored message and type-5 values are the table's own copies: they are
// delivered and read back intact after the read's buffer is gone (ASan
// builds catch a text left pointing into it), also when a later read makes
// them grow.
TEST_F(TsubBatchRead, TextsOutliveTheReadBuffer) {
    testhost_set_default("host_rt_read", 0);
    const TagId m = tagid_make(kMessage, 1), b = tagid_make(kBlock, 0), a = tagid_make(kAnalog, 2);
    ASSERT_EQ(tsub_set_delivery_mode(table_, 1), 0);
    sub(m, 1, 2);
    sub(b, 2, 1);
    sub(a, 3, 0);
    testhost_set_rt_value(a, QVK_ANALOG, number(QVK_ANALOG, 77));
    set_text(m, QVK_MESSAGE, "pump 3 running");
    set_text(b, QVK_BLOCK, "valve", 0xC3);
    ASSERT_EQ(tsub_read_all(table_, kTask), 0);
    EXPECT_TRUE(g_seen.empty()); // read only, nothing delivered yet
    EXPECT_EQ(stored(m), "pump 3 running");
    EXPECT_EQ(stored(b), "valve|" + rest_hex(0xC3));
    EXPECT_EQ(stored(a), "77");

    // Longer texts: the stored copies must grow, not overrun.
    const std::string longer(70, 'x');
    set_text(m, QVK_MESSAGE, longer);
    set_text(b, QVK_BLOCK, longer + "yz", 0x3C);
    ASSERT_EQ(tsub_read_and_deliver(table_, kTask), 0);
    EXPECT_EQ(g_seen, (std::vector<Seen>{
                          {3, a, "77"}, {2, b, longer + "yz|" + rest_hex(0x3C)}, {1, m, longer}}));
    EXPECT_EQ(stored(m), longer);
    EXPECT_EQ(stored(b), longer + "yz|" + rest_hex(0x3C));
}

// A failed read (either hook) delivers nothing and keeps the stored values,
// even when the host filled some blocks before failing.
TEST_F(TsubBatchRead, FailedReadDeliversNothing) {
    const TagId m = tagid_make(kMessage, 0), l = tagid_make(kLong, 1), b = tagid_make(kBlock, 1);
    sub(m, 1);
    sub(l, 2);
    sub(b, 3);
    testhost_set_rt_value(l, QVK_LONG, number(QVK_LONG, 42));
    set_text(m, QVK_MESSAGE, "old");
    set_text(b, QVK_BLOCK, "old block", 0x11);
    testhost_script("host_rt_read", 0);
    ASSERT_EQ(tsub_read_and_deliver(table_, kTask), 0);
    ASSERT_EQ(g_seen.size(), 3u);

    testhost_set_rt_value(l, QVK_LONG, number(QVK_LONG, 43));
    set_text(m, QVK_MESSAGE, "new");
    set_text(b, QVK_BLOCK, "new block", 0x22);
    for (bool anim : {false, true}) {
        SCOPED_TRACE(anim ? "anim" : "plain");
        g_seen.clear();
        if (anim) {
            ASSERT_EQ(tsub_use_anim_read(table_), 0);
        }
        testhost_script(anim ? "host_rt_read_anim" : "host_rt_read", -1);
        EXPECT_EQ(tsub_read_and_deliver(table_, kTask), TSUB_RT_FAILED);
        EXPECT_TRUE(g_seen.empty());
        EXPECT_EQ(tsub_read_all(table_, kTask), TSUB_RT_FAILED); // default answer -1
        EXPECT_EQ(stored(l), "42");
        EXPECT_EQ(stored(m), "old");
        EXPECT_EQ(stored(b), "old block|" + rest_hex(0x11));
        EXPECT_EQ(testhost_count(anim ? "host_rt_read_anim" : "host_rt_read"), anim ? 2 : 3);
    }
}
