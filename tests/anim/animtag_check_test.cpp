// Tests of the animation field checks that need no tag database.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "anim/animtag.h"
#include "base/key.h"
#include "base/msg.h"
#include "cfgdb/ac_desc.h"
#include "tests/anim/comma_locale.h"
#include "tests/support/run_program.h"
#include "tests/support/tempdir.h"
#include "tests/support/testhost.h"

namespace {

// A field of the given type and flags with minimum and maximum texts.
struct TestField {
    // A field description with its own limit texts and list, so a test can build one on the stack
    // without a table.
    FieldDesc f{};
    std::string min, max;
    AcTriple list{};
    TestField(int type, uint32_t flags, const char* lo = "", const char* hi = "") : min(lo), max(hi) {
        f.type = type;
        f.flags = FC_STORED | flags;
        // The description points into this object's own strings. A copied TestField would still
        // point at the texts of the one it came from, so build it in place and do not copy it.
        f.min = min.data();
        f.max = max.data();
    }
};

// A key list of texts (linked in order).
struct TestKeys {
    std::vector<KeyValue> k;
    // The vector gets its full size before linking, because the next pointers refer to its
    // elements and growing it would leave them dangling.
    explicit TestKeys(std::initializer_list<const char*> texts) : k(texts.size()) {
        size_t i = 0;
        for (const char* t : texts) {
            // Names K0, K1 and so on differ from the texts, so a test can tell a match by name
            // from a match by text.
            std::snprintf(k[i].name, sizeof k[i].name, "K%zu", i);
            std::snprintf(k[i].text, sizeof k[i].text, "%s", t);
            k[i].next = i + 1 < k.size() ? &k[i + 1] : nullptr;
            ++i;
        }
    }
    KeyValue* head() { return k.empty() ? nullptr : &k[0]; }
};

int check_number(TestField& tf, const char* text) {
    // The check may shorten its text in place, so it gets a writable copy and not the literal from
    // the table.
    std::string buf(text);
    return animtag_check_number(&tf.f, buf.data());
}

struct NumberCase {
    uint32_t flags;
    const char* min;
    const char* max;
    const char* text;
    int want;
};

// Limits are inclusive and are read in the field's own base. In hexadecimal, 100 is 256 and
// exceeds FF, which is 255; in octal, 20 is 16 and exceeds 17, which is 15. Limits may have
// exponents: 1E+2 to 2E+2 is 100 to 200 and admits 150. Blanks around a number pass, while a blank
// inside, a lone sign or an unfinished exponent does not.
const NumberCase kNumberCases[] = {
    {0, "", "", "12.5E+3", 0},
    {0, "", "", "12.5e3", -1}, // lower-case exponent
    {0, "", "", "  7  ", 0},
    {0, "", "", "", 0},
    {FD_DEFAULT, "", "", "", -1}, // required
    {0, "", "", "-3.25", 0},
    {0, "", "", "+4", 0},
    {0, "", "", ".5", 0},
    {0, "", "", "12,5", -1}, // a decimal comma is not a point
    {0, "", "", "1 2", -1},
    {0, "", "", "abc", -1},
    {0, "", "", "-", -1},
    {0, "", "", "1E", -1},
    {FD_V, "0", "100", "100", 0},
    {FD_V, "0", "100", "100.5", -1},
    {FD_V, "-1.5", "1.5", "-1.5", 0},
    {FD_V, "-1.5", "1.5", "-1.6", -1},
    {FD_V, "1E+2", "2E+2", "150", 0},
    {FD_X | FD_V, "0", "FF", "100", -1},
    {FD_X | FD_V, "0", "FF", "ff", 0},
    {FD_X, "", "", "0x10", -1},
    {FD_X | FD_V, "0", "FF", "0x10", -1},
    {FD_X, "", "", "FFFFFFFF", 0},
    {FD_X, "", "", "12G", -1},
    {FD_O, "", "", "17", 0},
    {FD_O, "", "", "18", -1},
    {FD_O | FD_V, "0", "17", "20", -1},
    {FD_O | FD_V, "0", "17", "17", 0},
};

void run_number_table(const char* where) {
    for (const NumberCase& c : kNumberCases) {
        // A new field for each case, so that no flag or limit carries over. The message names the
        // locale because the same table runs twice.
        TestField tf(ct_numb, c.flags, c.min, c.max);
        EXPECT_EQ(check_number(tf, c.text), c.want)
            << where << ": '" << c.text << "' flags " << c.flags << " range " << c.min << ".." << c.max;
    }
}

} // namespace

TEST(AnimtagNumber, Table) {
    run_number_table("C locale");
}

TEST(AnimtagNumber, DecimalCommaLocaleChangesNothing) {
    TestTempDir dir("qvloc");
    if (!use_comma_locale(dir))
        GTEST_SKIP() << "no locale with a decimal comma available";
    char probe[16];
    std::snprintf(probe, sizeof probe, "%.1f", 1.5);
    ASSERT_STREQ(probe, "1,5"); // the locale is really in force
    run_number_table("comma locale");
    // The locale belongs to the whole process; later tests that print or read decimals would
    // otherwise meet a comma.
    std::setlocale(LC_ALL, "C");
}

TEST(AnimtagNumber, ValidlistCutsAtTheColonInPlace) {
    TestField tf(ct_numb, FD_V, "0", "10");
    // The list itself stays empty: that the field has one is enough to make the check cut the text
    // at the colon.
    tf.f.validlist = &tf.list;
    char text[] = "5:Five";
    EXPECT_EQ(animtag_check_number(&tf.f, text), 0);
    EXPECT_STREQ(text, "5");
    // The part before the colon is still held against the limits: 12 is above 10 and fails.
    char big[] = "12:Twelve";
    EXPECT_EQ(animtag_check_number(&tf.f, big), -1);
    // Without a validlist the colon is a character left over.
    TestField plain(ct_numb, 0);
    char other[] = "5:Five";
    EXPECT_EQ(animtag_check_number(&plain.f, other), -1);
    EXPECT_STREQ(other, "5:Five");
}

TEST(AnimtagChoice, Table) {
    TestKeys keys{"LOW", "HIGH"};
    // HIGH is in both lists, LOW only in the first and OPEN only in the second, so the results
    // show which list was searched.
    TestKeys tagkeys{"OPEN", "HIGH"};
    struct Case {
        int type;
        uint32_t flags;
        bool with_lists;
        const char* text;
        int want;
    } cases[] = {
        {ct_key, 0, true, "HIGH", 0},
        {ct_key, 0, true, "high", -1}, // exact comparison
        {ct_key, 0, true, "HIG", -1},
        {ct_key, 0, true, "K1", 0},     // the entry's NAME, as a record keeps it
        {ct_key, 0, true, "k1", -1},
        {ct_key, 0, true, "", 0},
        {ct_key, FD_DEFAULT, true, "", -1},
        {ct_key, 0, false, "HIGH", -1}, // no list
        {ct_tagkey, 0, true, "'HIGH", 0}, // the quote is dropped, keys2 is used
        {ct_tagkey, 0, true, "'OPEN", 0},
        {ct_tagkey, 0, true, "'LOW", -1}, // LOW is only in the first list
        {ct_tagkey, 0, true, "HIGH", -1}, // the first character is always dropped
    };
    for (const Case& c : cases) {
        TestField tf(c.type, c.flags);
        // Without this step both list pointers stay null, and a text that is otherwise valid is
        // refused.
        if (c.with_lists) {
            tf.f.keys = keys.head();
            tf.f.keys2 = tagkeys.head();
        }
        EXPECT_EQ(animtag_check_choice(&tf.f, c.text), c.want) << c.type << " '" << c.text << "'";
    }
}

TEST(AnimtagText, Table) {
    struct Case {
        int type;
        uint32_t flags;
        const char* text;
        int want;
    } cases[] = {
        {ct_char, 0, "", 0},
        {ct_char, FD_DEFAULT, "", -1},
        {ct_char, FD_DEFAULT, "x", 0},
        {ct_tagchar, FD_DEFAULT, "'", -1},  // only the quote: empty
        {ct_tagchar, FD_DEFAULT, "'a", 0},
        {ct_char, FD_DEFAULT, "'", 0},      // other types keep the quote
        {ct_tagchar, FD_DEFAULT, "''", 0},  // one quote only is dropped
    };
    for (const Case& c : cases) {
        // The leading quote of a ct_tagchar text is dropped before the test for empty. So "'"
        // fails as a required text, while "''" leaves one quote and passes.
        TestField tf(c.type, c.flags);
        EXPECT_EQ(animtag_check_text(&tf.f, c.text), c.want) << c.type << " '" << c.text << "'";
    }
}

TEST(AnimtagSymid, AsksTheHostAboutTheName) {
    testhost_reset();
    TableDesc ct{};
    EXPECT_EQ(animtag_check_symid(&ct, ""), -1);
    // An empty name is refused before the host is asked, so the count stays at 0.
    EXPECT_EQ(testhost_count("host_check_object_name"), 0);
    EXPECT_EQ(animtag_check_symid(&ct, "PUMP_A"), 0);
    ASSERT_EQ(testhost_count("host_check_object_name"), 1);
    EXPECT_EQ(testhost_last("host_check_object_name").args.at(1), "PUMP_A");
    // The host's refusal becomes the result of the check, although the same name passed just
    // before.
    testhost_script("host_check_object_name", -1);
    EXPECT_EQ(animtag_check_symid(&ct, "PUMP_A"), -1);
    // An empty text is accepted here, unlike in animtag_check_symid, which refuses it.
    EXPECT_EQ(animtag_check_symbol(&ct, ""), 0);
}

TEST(AnimtagMsglen, Table) {
    // The value is limited, not the number of digits: 65536 is the last one allowed, and 0065536
    // passes with its zeros. Only digits count, so a sign or a leading blank fails. The 20-digit
    // number is beyond 64 bits and must fail instead of wrapping to something small. Empty and
    // null pass as no limit given.
    struct Case {
        const char* text;
        int want;
    } cases[] = {
        {"", 0},      {nullptr, 0}, {"0", 0},       {"65536", 0},        {"65537", -1},
        {"0065536", 0}, {"-1", -1},   {"12a", -1},    {" 12", -1},         {"99999999999999999999", -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(animtag_check_msglen(c.text), c.want) << (c.text ? c.text : "(null)");
}

// Every message key the checks and the configuration records use has a text
// in the catalogue "anim".
TEST(AnimtagMessages, EveryKeyHasAText) {
    const char* keys[] = {"ANMERR",    "VBADDIMSIZ", "VBADDIMSYN", "VBADTAGSIZ", "VBADTAGCHR",
                          "VBADPARENT", "TV_ROOT",   "badtype",    "typelist",   "NOMEM",
                          "MISSINGSCV", "SPCTFLDERR", "TGTOOLONG", "SPE_DBERR"};
    // Starts with no message tree, so that a text loaded earlier cannot hide one missing from the
    // catalogue.
    MsgNode* saved = msg_set_tree(nullptr);
    msg_set_root(QV_SOURCE_DIR "/data");
    animtag_load_messages();
    for (const char* k : keys)
        EXPECT_STRNE(msg_lookup(k), k) << k;
    // The format keys take the typed text; TGTOOLONG a number.
    char buf[256];
    std::snprintf(buf, sizeof buf, msg_lookup("TGTOOLONG"), 27);
    EXPECT_NE(std::strstr(buf, "27"), nullptr) << buf;
    std::snprintf(buf, sizeof buf, msg_lookup("VBADDIMSIZ"), "TANK[3]");
    EXPECT_NE(std::strstr(buf, "TANK[3]"), nullptr) << buf;
    // The saved tree goes back first; the call returns the test's own tree, which is then freed
    // while no longer in use.
    msg_free_tree(msg_set_tree(saved));
}
