// Tests of the tag variables of scripts and their list.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include "base/host.h"
#include "outside/qvkernel/qvk.h"
#include "script/scr_tagvar.h"
#include "tests/script/scr_fixture.h"

namespace {

// Checks tag variables and their list in two settings. Under the editor kind names are not looked
// up and setters refuse a variable of unknown type. Under the run-time kind a simulated kernel
// supplies one table per tag type, and the test host supplies values and records writes. A read
// takes a planted value through the type of the tag's table to long, double or text, and a write
// is checked in the block the host last received. References built here carry a tag id, so
// run-time variables can skip the lookup by name.
TagRef ref_of(TagId id, const char* name) {
    TagRef r;
    // The zero fill also ends the text, since the copy below leaves out the terminating zero. The
    // name must fit the text field, as its length is not checked.
    std::memset(r.bytes, 0, sizeof r.bytes);
    tagref_set_id(&r, id);
    std::memcpy(r.bytes + TAGREF_TEXT_OFFSET, name, std::strlen(name));
    r.bytes[TAGREF_KIND_OFFSET] = 1;
    return r;
}

class ScrTagVarTest : public ScrTest {
protected:
    void SetUp() override {
        ScrTest::SetUp();
        set_kind(PK_EDITOR);
    }
};

TEST_F(ScrTagVarTest, NameIsCutTo48Characters) {
    std::string name(50, 'n');
    RtdbTagVar v{uString(name.c_str())};
    EXPECT_EQ(std::string(v.name().c_str()), name.substr(0, 48));
    // A variable made from a name alone has no tag id yet; -1 marks the dimension count and the
    // trigger id as not set.
    EXPECT_EQ(v.is_unresolved(), 1);
    EXPECT_EQ(tagref_kind(&v.reference()), 1);
    EXPECT_EQ(v.stored_dimension_count(), -1);
    EXPECT_EQ(v.trigger_id(), -1);
    EXPECT_STREQ(v.declared_dims(), "");
}

TEST_F(ScrTagVarTest, UnresolvedVariableOutsideTheRuntime) {
    RtdbTagVar v{uString("Level")};
    EXPECT_EQ(v.tag_type(), -1);
    EXPECT_EQ(v.needs_no_lookup(), 1);
    EXPECT_EQ(v.dimension_count(), -1); // never resolved here
    std::string unknown = key_text("gro_unktagtype");
    // The three setters share one rule: with tag type -1 they raise -6 and put the type into the
    // text. The host counters below show that they do so before a write is tried.
    for (int which = 0; which < 3; which++) {
        Raised r = catch_raise([&] {
            if (which == 0)
                v.set_long(1, 0);
            else if (which == 1)
                v.set_double(1.5, 1);
            else
                v.set_text("1", 0);
        });
        EXPECT_TRUE(r.raised) << which;
        EXPECT_EQ(r.code, -6) << which;
        EXPECT_NE(r.text.find("-1"), std::string::npos) << r.text;
    }
    EXPECT_EQ(testhost_count("host_rt_write") + testhost_count("host_rt_forced_write"), 0);

    // Reading has no such check on the type. It goes to the host, and a failure there raises -1
    // with the name of the call and the host's last error, here 77.
    testhost_set_default("host_rt_read", -1);
    testhost_set_default("host_rt_last_error", 77);
    Raised r = catch_raise([&] { v.read(); });
    EXPECT_TRUE(r.raised);
    EXPECT_EQ(r.code, -1);
    EXPECT_NE(r.text.find("qv_read"), std::string::npos) << r.text;
    EXPECT_NE(r.text.find("77"), std::string::npos) << r.text;
}

TEST_F(ScrTagVarTest, CloneAndAssignCarryCountAndTrigger) {
    RtdbTagVar v{ref_of(tagid_make(3, 4), "Flow")};
    v.set_dimension_count(2);
    v.set_trigger_id(2301);
    // The clone belongs to the caller, who deletes it below. Besides the reference it carries the
    // dimension count, which makes it an array, and the trigger id.
    RtdbTagVar* c = static_cast<RtdbTagVar*>(v.clone());
    EXPECT_EQ(std::memcmp(c->reference().bytes, v.reference().bytes, TAGREF_SIZE), 0);
    EXPECT_EQ(c->dimension_count(), 2);
    EXPECT_EQ(c->is_array(), 1);
    EXPECT_EQ(c->trigger_id(), 2301);
    RtdbTagVar copy(v); // the copy constructor takes the reference only
    EXPECT_EQ(copy.stored_dimension_count(), -1);
    EXPECT_EQ(copy.trigger_id(), -1);
    // Assignment takes over what the copy constructor left at -1.
    copy.assign(*c);
    EXPECT_EQ(copy.trigger_id(), 2301);
    delete c;
}

TEST_F(ScrTagVarTest, ListSearches) {
    RtdbTagList list;
    RtdbTagVar* a = uNew<RtdbTagVar>(ref_of(tagid_make(1, 2), "A"));
    RtdbTagVar* b = uNew<RtdbTagVar>(ref_of(tagid_make(1, 3), "B"));
    b->set_trigger_id(2305);
    list.append(a);
    list.append(b);
    EXPECT_EQ(list.find_by_id(2305), b);
    EXPECT_EQ(list.find_by_id(2399), nullptr);
    // -1 is not rejected as an id: it matches the first variable without a trigger id, here the
    // one named "A".
    EXPECT_EQ(list.find_by_id(-1), a);
    EXPECT_EQ(list.find_by_name("B"), b);
    // Names are compared with case.
    EXPECT_EQ(list.find_by_name("b"), nullptr);
    EXPECT_EQ(list.contains_name("A"), 1);
    EXPECT_EQ(list.contains_var(*b), 1);
    EXPECT_EQ(list.find_by_tag_id(tagid_make(1, 3)), b);
    // The same two numbers in the other order make a different tag id.
    EXPECT_EQ(list.contains_tag_id(tagid_make(3, 1)), 0);
    RtdbTagList copy(list);
    ASSERT_EQ(copy.count(), 2);
    // Copying a list makes new variables that keep their trigger ids, which the copy constructor
    // of a single variable would drop.
    EXPECT_NE(copy.at(1), b);
    EXPECT_EQ(copy.at(1)->trigger_id(), 2305);
}

// The run-time program with a simulated kernel: table 1 float, 2 analog,
// 3 message, 4 long analog.
class ScrTagVarRuntimeTest : public ScrTest {
protected:
    void SetUp() override {
        ScrTest::SetUp();
        set_kind(PK_RUNTIME);
        // The host calls succeed unless a test sets another default, as the failing write at the
        // end does.
        testhost_set_default("host_rt_read", 0);
        testhost_set_default("host_rt_write", 0);
        testhost_set_default("host_rt_forced_write", 0);
        qvk_sim_start();
        // The first part of a tag id selects the table and thereby the type: tagid_make(1, 0) is a
        // float tag and tagid_make(2, 0) an analog one.
        ASSERT_EQ(qvk_sim_add_table(1, QVK_FLOAT, 10), 0);
        ASSERT_EQ(qvk_sim_add_table(2, QVK_ANALOG, 10), 0);
        ASSERT_EQ(qvk_sim_add_table(3, QVK_MESSAGE, 10), 0);
        ASSERT_EQ(qvk_sim_add_table(4, QVK_LONG, 10), 0);
    }
    void TearDown() override {
        qvk_sim_stop();
        ScrTest::TearDown();
    }
};

TEST_F(ScrTagVarRuntimeTest, KnownTagIdIsNotLookedUpAgain) {
    // No object table exists: a lookup by name would raise gro_elkptagname.
    Raised r = catch_raise([&] {
        RtdbTagVar v{ref_of(tagid_make(1, 0), "NoSuchTag")};
        EXPECT_EQ(v.tag_type(), QVK_FLOAT);
    });
    EXPECT_FALSE(r.raised) << r.text;
    // The counterpart with a bare name does raise, which shows that the quiet construction above
    // skipped the lookup and did not merely survive it.
    Raised by_name = catch_raise([&] { RtdbTagVar v{uString("NoSuchTag")}; });
    EXPECT_TRUE(by_name.raised);
    EXPECT_EQ(by_name.code, -6);
    EXPECT_NE(by_name.text.find("NoSuchTag"), std::string::npos);
}

TEST_F(ScrTagVarRuntimeTest, ReadConversions) {
    RtValueBlock f{};
    f.f64 = -2.9;
    testhost_set_rt_value(tagid_make(1, 0), QVK_FLOAT, f);
    RtdbTagVar fv{ref_of(tagid_make(1, 0), "F")};
    // The fraction is cut toward zero, so -2.9 gives -2 and not -3.
    EXPECT_EQ(fv.get_long(), -2);
    EXPECT_DOUBLE_EQ(fv.get_double(), -2.9);
    uString t;
    fv.get_text(t);
    EXPECT_STREQ(t.c_str(), "-2.9");

    RtValueBlock a{};
    a.i16 = -5;
    testhost_set_rt_value(tagid_make(2, 0), QVK_ANALOG, a);
    RtdbTagVar av{ref_of(tagid_make(2, 0), "A")};
    EXPECT_EQ(av.get_long(), -5);
    av.get_text(t);
    EXPECT_STREQ(t.c_str(), "-5");

    RtValueBlock m{};
    char text[] = "123abc";
    m.msg.text = text;
    m.msg.length = 6;
    testhost_set_rt_value(tagid_make(3, 0), QVK_MESSAGE, m);
    RtdbTagVar mv{ref_of(tagid_make(3, 0), "M")};
    // A message is converted from its leading digits, and the rest of the text is ignored.
    EXPECT_EQ(mv.get_long(), 123);
    mv.get_text(t);
    EXPECT_STREQ(t.c_str(), "123abc");

    RtValueBlock l{};
    // 70000 does not fit in 16 bits, so a read through the short analog field would show.
    l.i32 = 70000;
    testhost_set_rt_value(tagid_make(4, 0), QVK_LONG, l);
    RtdbTagVar lv{ref_of(tagid_make(4, 0), "L")};
    EXPECT_EQ(lv.get_long(), 70000);
    lv.get_text(t);
    EXPECT_STREQ(t.c_str(), "70000");
}

// Doubles outside the integer's range and NaN convert to defined values:
// truncated and held to the long's range, NaN 0; the 16-bit tags keep the
// low 16 bits of the truncated value.
TEST_F(ScrTagVarRuntimeTest, DoublesBeyondTheIntegerRangeConvertToDefinedValues) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double value;
        int32_t as_long;  // get_long of a float tag, set_double of a long analog tag
        int16_t as_low16; // set_double of an analog tag
    } cases[] = {
        {nan, 0, 0},
        {-2.9, -2, -2},
        {2147483647.9, INT32_MAX, -1},
        {3e9, INT32_MAX, static_cast<int16_t>(3000000000LL & 0xFFFF)},
        {-3e9, INT32_MIN, static_cast<int16_t>(-3000000000LL & 0xFFFF)},
        {1e300, INT32_MAX, -1},
        {inf, INT32_MAX, -1},
        {-inf, INT32_MIN, 0},
    };
    RtdbTagVar fv{ref_of(tagid_make(1, 2), "F")};
    RtdbTagVar av{ref_of(tagid_make(2, 2), "A")};
    RtdbTagVar lv{ref_of(tagid_make(4, 2), "L")};
    // The 16-bit result does not come from the value held to the long's range. 3e9 is 0xB2D05E00,
    // so its low half 0x5E00 gives 24064, whereas the low half of INT32_MAX would give -1. The
    // variables are reused for all rows, so get_long must fetch the newly planted value each time.
    for (const Case& c : cases) {
        RtValueBlock f{};
        f.f64 = c.value;
        testhost_set_rt_value(tagid_make(1, 2), QVK_FLOAT, f);
        EXPECT_EQ(fv.get_long(), c.as_long) << c.value;
        lv.set_double(c.value, 0);
        EXPECT_EQ(testhost_last_rt_write().i32, c.as_long) << c.value;
        av.set_double(c.value, 0);
        EXPECT_EQ(testhost_last_rt_write().i16, c.as_low16) << c.value;
    }
}

TEST_F(ScrTagVarRuntimeTest, WriteConversions) {
    RtdbTagVar av{ref_of(tagid_make(2, 1), "A")};
    av.set_long(70000, 0);
    // 70000 less 65536 leaves 4464: an integer too large for the analog tag wraps and is not held
    // to the limit.
    EXPECT_EQ(testhost_last_rt_write().i16, 4464);
    // A second argument of 1 selects the forced write, which the host counts separately.
    av.set_double(-3.7, 1);
    EXPECT_EQ(testhost_last_rt_write().i16, -3);
    EXPECT_EQ(testhost_count("host_rt_forced_write"), 1);
    av.set_text("12", 0);
    EXPECT_EQ(testhost_last_rt_write().i16, 12);

    RtdbTagVar mv{ref_of(tagid_make(3, 1), "M")};
    std::string big(5000, 'x');
    mv.set_text(big.c_str(), 0);
    RtValueBlock w = testhost_last_rt_write();
    // Of 5000 characters 4095 are kept, leaving room for the terminating zero in a block of 4096.
    // A number written to a message tag uses a block of 80 instead.
    EXPECT_EQ(w.msg.length, 4095);
    EXPECT_EQ(w.msg.capacity, 4096);
    mv.set_long(-42, 0);
    w = testhost_last_rt_write();
    EXPECT_STREQ(w.msg.text, "-42");
    EXPECT_EQ(w.msg.capacity, 80);

    RtdbTagVar lv{ref_of(tagid_make(4, 1), "L")};
    lv.set_double(-2.9, 0);
    EXPECT_EQ(testhost_last_rt_write().i32, -2);

    // A host failure during a write raises -1 and names qv_write, in the same way as a failed read
    // names qv_read.
    testhost_set_default("host_rt_write", -1);
    testhost_set_default("host_rt_last_error", 5);
    Raised r = catch_raise([&] { lv.set_long(1, 0); });
    EXPECT_TRUE(r.raised);
    EXPECT_EQ(r.code, -1);
    EXPECT_NE(r.text.find("qv_write"), std::string::npos) << r.text;
}

} // namespace
