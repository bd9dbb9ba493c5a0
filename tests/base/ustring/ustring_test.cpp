// Tests of uString: the shared empty state, exact growth, the parts and
// editing operations and the bounded format.
#include "base/ustring.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/mem.h"
#include "tests/base/uexception/uraise.h"

namespace {

// Drives uString through its public calls and checks length, capacity and text afterwards. The
// first tests cover storage: empty strings point at one common text, appends grow to the exact
// size, and the buffer can be written directly, compacted or detached. The middle ones cover
// parts, searches, replacement, padding and comparisons, partly as tables of inputs and expected
// texts. The last ones cover format, which estimates the size of its result and raises when the
// result would not fit. Each test builds its own strings, so none depends on another having run.
TEST(UStringTest, EmptyStatesShareOneText) {
    uString a;
    uString b("");
    // Starts with a text of its own, so that the null assignment below has to bring a used string
    // back to the shared empty state.
    uString c("x");
    c = static_cast<const char*>(nullptr);
    uString d(static_cast<const char*>(nullptr));
    uString e(-3);
    uString f('x', 0);
    uString g(static_cast<const void*>("abc"), 0);
    for (const uString* s : {&a, &b, &c, &d, &e, &f, &g}) {
        EXPECT_EQ(s->length(), 0);
        EXPECT_EQ(s->capacity(), 0);
        // Compares the pointers, not the characters: a separately allocated empty text would pass
        // the string check but fail here.
        EXPECT_EQ(s->c_str(), a.c_str());
        EXPECT_STREQ(s->c_str(), "");
    }
}

TEST(UStringTest, GrowthIsExact) {
    uString s;
    s += "abc";
    EXPECT_EQ(s.capacity(), 3);
    s += 'd';
    EXPECT_EQ(s.capacity(), 4);
    EXPECT_STREQ(s.c_str(), "abcd");
    uString copy(s);
    EXPECT_EQ(copy.capacity(), 4);
    s.reserve(10);
    EXPECT_EQ(s.capacity(), 10);
    s = "xy"; // buffer kept
    EXPECT_EQ(s.capacity(), 10);
    s.compact();
    EXPECT_EQ(s.capacity(), 2);
    // A character assignment takes the capacity from 2 down to 1, whereas assigning "xy" above
    // left the larger buffer of 10 in place.
    s = 'q';
    EXPECT_EQ(s.capacity(), 1);
    EXPECT_STREQ(s.c_str(), "q");
}

TEST(UStringTest, AppendOfOwnTextSurvivesGrowth) {
    uString s("abc");
    // The source lies in the buffer that has to grow from 3 to 6 characters, so its bytes must be
    // copied before the old buffer is released.
    s.append(s.length(), s.c_str());
    EXPECT_STREQ(s.c_str(), "abcabc");
    s = s.c_str() + 2; // assignment from inside its own buffer
    EXPECT_STREQ(s.c_str(), "cabc");
}

TEST(UStringTest, BufferOperations) {
    uString s;
    char* p = s.resize(5);
    // Copies no terminator, so the comparison below relies on resize having put a zero after the
    // fifth character.
    std::memcpy(p, "hello", 5);
    EXPECT_STREQ(s.c_str(), "hello");
    // The pointer is fetched again because growing from 5 to 8 may move the buffer.
    p = s.reserve(8);
    std::strcpy(p, "hi");
    // Writing through the pointer leaves the stored length at 5; a negative argument measures the
    // text up to its zero, which gives 2.
    s.set_length(-1);
    EXPECT_EQ(s.length(), 2);
    s.set_length(100); // at most the capacity
    EXPECT_EQ(s.length(), 8);
    s = "text";
    // The caller owns the detached buffer and must release it with gobj_mem_free. The string falls
    // back to the empty state, from which a second detach has nothing to give and returns null.
    char* owned = s.detach();
    EXPECT_STREQ(owned, "text");
    EXPECT_EQ(s.length(), 0);
    EXPECT_EQ(s.capacity(), 0);
    gobj_mem_free(owned);
    EXPECT_EQ(s.detach(), nullptr);
    EXPECT_EQ(s.char_at(0), 0);
}

TEST(UStringTest, CharAccessOutsideIsZeroAndIgnored) {
    uString s("ab");
    EXPECT_EQ(s[1], 'b');
    EXPECT_EQ(s[2], 0);
    EXPECT_EQ(s[-1], 0);
    s.set_char(5, 'x');
    s.set_char(0, 'z');
    EXPECT_STREQ(s.c_str(), "zb");
}

struct PartCase {
    const char* text;
    int start, count; // mid arguments
    const char* expect;
};

TEST(UStringTest, MidLeftRight) {
    // A count of -1 takes the rest, and a count past the end is cut: 10 from position 4 of
    // "abcdef" gives "ef". A negative start gives an empty text and is not moved up to 0.
    const PartCase cases[] = {
        {"abcdef", 2, -1, "cdef"}, {"abcdef", 6, 1, ""},    {"abcdef", -1, 2, ""},
        {"abcdef", 4, 10, "ef"},   {"abcdef", 0, 3, "abc"}, {"", 0, 1, ""},
    };
    for (const PartCase& c : cases) {
        EXPECT_STREQ(uString(c.text).mid(c.start, c.count).c_str(), c.expect)
            << c.text << " " << c.start << "," << c.count;
    }
    EXPECT_STREQ(uString("abc").right(10).c_str(), "abc");
    EXPECT_STREQ(uString("abc").right(2).c_str(), "bc");
    EXPECT_STREQ(uString("abc").left(2).c_str(), "ab");
    EXPECT_STREQ(uString("abc").left(0).c_str(), "");
}

TEST(UStringTest, SearchAndSpans) {
    uString s("a,b,c;d");
    // Occurrences count from 1 while positions count from 0: the commas stand at 1 and 3, so the
    // second is at 3, and occurrence 0 is never found.
    EXPECT_EQ(s.find_nth(',', 2), 3);
    EXPECT_EQ(s.find_nth(',', 3), -1);
    EXPECT_EQ(s.find_nth(',', 0), -1);
    EXPECT_EQ(s.find_first_of(";,"), 1);
    EXPECT_EQ(s.find_first_of(nullptr), -1);
    EXPECT_EQ(s.find_last(','), 3);
    EXPECT_EQ(s.find("c;"), 4);
    EXPECT_EQ(s.find("zz"), -1);
    EXPECT_EQ(s.find(nullptr), -1);
    EXPECT_STREQ(uString("  ab").span_including(" ").c_str(), "  ");
    EXPECT_STREQ(s.span_excluding(";").c_str(), "a,b,c");
    // A null set gives an empty span, not the whole text as a set without a match would.
    EXPECT_STREQ(s.span_excluding(nullptr).c_str(), "");
}

TEST(UStringTest, NextToken) {
    uString s("a,;b");
    // The token ends at the first separator, and the whole run ",;" is removed with it, so no
    // empty token lies between "a" and "b".
    EXPECT_STREQ(s.next_token(",;").c_str(), "a");
    EXPECT_STREQ(s.c_str(), "b");
    uString t("abc");
    EXPECT_STREQ(t.next_token(",;").c_str(), "abc");
    EXPECT_EQ(t.length(), 0);
}

TEST(UStringTest, ReplaceAll) {
    struct Case {
        const char* text;
        const char* old_text;
        const char* new_text;
        bool nocase;
        const char* expect;
    };
    // Matches are taken from the left without overlap: in "aaa" the first two characters become
    // "b" and the last stays. A null replacement deletes the match; an empty or null search text
    // changes nothing.
    const Case cases[] = {
        {"aaa", "aa", "b", false, "ba"},    {"xaxbx", "x", nullptr, false, "ab"},
        {"abc", "", "z", false, "abc"},     {"abc", nullptr, "z", false, "abc"},
        {"ab", "b", "bb", false, "abb"}, // the replacement is not searched again
        {"AbcaBC", "abc", "-", true, "--"}, {"AbcaBC", "abc", "-", false, "AbcaBC"},
    };
    for (const Case& c : cases) {
        uString s(c.text);
        if (c.nocase) {
            s.ireplace_all(c.old_text, c.new_text);
        } else {
            s.replace_all(c.old_text, c.new_text);
        }
        EXPECT_STREQ(s.c_str(), c.expect) << c.text;
    }
}

TEST(UStringTest, CentreAndTrim) {
    uString s("ab");
    // Width 7 leaves 5 places to fill, 2 on the left and 3 on the right: the odd one goes right.
    s.centre(7, '*', '-');
    EXPECT_STREQ(s.c_str(), "**ab---");
    uString t("ab");
    // A zero fill character leaves out the right side, yet the left side still gets its 2 places.
    t.centre(7, '*', 0);
    EXPECT_STREQ(t.c_str(), "**ab");
    uString u("abc");
    u.centre(2, '*', '*');
    EXPECT_STREQ(u.c_str(), "abc");

    struct Case {
        const char* text;
        const char* expect;
    };
    const Case cases[] = {
        {"  \n", ""}, {" a b ", "a b"}, {"\t\r\nx\v\f", "x"}, {"\xa0x\xa0", "\xa0x\xa0"}};
    for (const Case& c : cases) {
        uString v(c.text);
        v.trim();
        EXPECT_STREQ(v.c_str(), c.expect);
    }
}

TEST(UStringTest, CaseAndComparisons) {
    uString s("aBc\xe9");
    // The byte 0xe9 stays as it is in both directions; the case change touches the ASCII letters
    // here.
    s.to_upper();
    EXPECT_STREQ(s.c_str(), "ABC\xe9");
    s.to_lower();
    EXPECT_STREQ(s.c_str(), "abc\xe9");
    EXPECT_EQ(uStrICompare("abc", "ABC"), 0);
    EXPECT_NE(uStrICompare("abc", "ABD"), 0);
    EXPECT_NE(uStrICompare("abc", "ab"), 0);
    EXPECT_EQ(uStrNICompare("abcx", "ABCy", 3), 0);
    EXPECT_EQ(uString("abc").icompare(nullptr), -1);
    // A negative count gives -1 whatever the texts, while a count of 0 compares nothing and gives
    // equality.
    EXPECT_EQ(uString("abc").icompare_n("x", -1), -1);
    EXPECT_EQ(uString("abc").icompare_n("x", 0), 0);
    EXPECT_EQ(uString("abc").compare(nullptr), -1);
    EXPECT_LT(uString("abc").compare("abd"), 0);
    EXPECT_EQ(uString("abcx").compare_n("abcy", 3), 0);
    // Ordering operators compare bytes as unsigned values.
    EXPECT_TRUE(uString("a") < uString("\xe9"));
    EXPECT_TRUE(uString("abc") == "abc");
    EXPECT_TRUE("abd" > uString("abc"));
    EXPECT_TRUE(uString("abc") != uString("abC"));
    EXPECT_TRUE(uString("a") <= "a");
    EXPECT_STREQ(("x" + uString("y") + 'z' + static_cast<const char*>(nullptr)).c_str(), "xyz");
    EXPECT_STREQ(('<' + uString("y")).c_str(), "<y");
}

TEST(UStringTest, CloneIsANewCopy) {
    uString s("abc");
    uObject* o = s.clone();
    auto* c = dynamic_cast<uString*>(o);
    ASSERT_NE(c, nullptr);
    EXPECT_STREQ(c->c_str(), "abc");
    EXPECT_NE(c->c_str(), s.c_str());
    // The clone belongs to the caller and is deleted through the base pointer, which needs a
    // virtual destructor in uObject.
    delete o;
}

TEST(UStringFormatTest, FormatsWithinTheBound) {
    std::string big(200, 'q');
    uString s;
    s.format("<%s>", big.c_str());
    EXPECT_EQ(std::string(s.c_str()), "<" + big + ">");

    uString t;
    t.format("%10.3s", "abcdef");
    // The estimate must allow for the width of 10 although the precision lets just 3 characters
    // through.
    EXPECT_GE(t.capacity(), 10);
    EXPECT_STREQ(t.c_str(), "       abc");

    struct Case {
        const char* expect;
        const char* format;
        int value;
    };
    const Case cases[] = {
        {"42", "%d", 42},      {"-7", "%i", -7},     {"ff", "%x", 255},       {"FF", "%X", 255},
        {"  5", "%3d", 5},     {"5  |", "%-3d|", 5}, {"005", "%03d", 5},      {"+5", "%+d", 5},
        {"17", "%o", 15},      {"-1", "%hd", 65535}, {"65535", "%hu", 65535}, {"9", "%ld", 9},
        {"100%", "%d%%", 100}, {"A", "%c", 'A'},
    };
    for (const Case& c : cases) {
        uString u;
        u.format(c.format, c.value);
        EXPECT_STREQ(u.c_str(), c.expect) << c.format;
    }
    uString w;
    // Each star takes an int from the arguments in order: 4 is the width for 7, and 2 the
    // precision for "xyz".
    w.format("%*d|%.*s", 4, 7, 2, "xyz");
    EXPECT_STREQ(w.c_str(), "   7|xy");
    uString f;
    f.format("%.2f", 2.5);
    EXPECT_STREQ(f.c_str(), "2.50");
    uString wide;
    wide.format("%S", L"ab");
    EXPECT_STREQ(wide.c_str(), "ab");
}

TEST(UStringFormatTest, BadFormatsRaiseAndKeepTheText) {
    const char* bad[] = {"%q", "%n", "abc%", "%5", "%.3h"};
    for (const char* f : bad) {
        uString s("keep");
        // Gives %n a real int to point at, so the call has a matching argument for it.
        int dummy = 0;
        Raised r = catch_raise([&] { s.format(f, &dummy); });
        EXPECT_TRUE(r.raised) << f;
        EXPECT_EQ(r.code, -4) << f;
        EXPECT_EQ(r.text, key_text("gro_invfmtstring")) << f;
        EXPECT_STREQ(s.c_str(), "keep") << f;
    }
    uString s("keep");
    // A negative star width or precision is an error here, whereas the C library reads it as left
    // alignment or as no precision.
    Raised r = catch_raise([&] { s.format("%*d", -3, 1); });
    EXPECT_EQ(r.code, -4);
    r = catch_raise([&] { s.format("%.*d", -1, 1); });
    EXPECT_EQ(r.code, -4);
    EXPECT_STREQ(s.c_str(), "keep");
}

TEST(UStringFormatTest, ResultBeyondTheEstimateRaisesWithoutOverrun) {
    // 'c' is estimated at one byte, so a wide %c exceeds the bound.
    uString s;
    Raised r = catch_raise([&] { s.format("%40c", 'x'); });
    EXPECT_EQ(r.code, -5);
    EXPECT_EQ(r.text, key_text("gro_invstrtoobig"));
}

} // namespace
