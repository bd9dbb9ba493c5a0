// Tests of the script text passes: identifier and reference scans, the
// old-source upgrade, the reserved words.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "base/ulist.h"
#include "script/scr_scan.h"
#include "script/scr_source.h"
#include "tests/support/run_program.h"
#include "tests/support/tempdir.h"

namespace {

using Found = std::vector<std::pair<std::string, int>>;

// Signature that the scans call for each match; the user pointer carries the Found to append to.
// The text is copied into a std::string, so nothing refers to s after the call.
void collect(void* user, const uString& s, int pos) {
    static_cast<Found*>(user)->emplace_back(s.c_str(), pos);
}

// The scan calls collect before it returns, so passing the address of the local f is enough and
// the matches stand in text order.
Found identifiers(const char* text) {
    Found f;
    scr_scan_identifiers(uString(text), collect, &f);
    return f;
}

// Drops the positions, so a case can state its expected words alone; order and repeats are kept.
std::vector<std::string> names(const Found& f) {
    std::vector<std::string> out;
    for (const auto& x : f) {
        out.push_back(x.first);
    }
    return out;
}

Found refs(const char* text) {
    Found f;
    scr_scan_tag_refs(uString(text), collect, &f);
    return f;
}

// The upgrade rewrites s.text in place. The length is passed explicitly on the way in and out, so
// the comparison covers the full text and not just what precedes a zero byte.
std::string upgraded(const std::string& text) {
    ScriptSource s;
    s.text = uString(text.data(), static_cast<int>(text.size()));
    scr_upgrade_old_source(s);
    return std::string(s.text.c_str(), static_cast<std::size_t>(s.text.length()));
}

using V = std::vector<std::string>;

// A doubled quote does not end a string, so "a "" b" is one literal and just x and y remain. Dot,
// backslash, underscore and exclamation mark belong to an identifier, braces do not: {level}
// yields level. REM counts in either case and, like the apostrophe, hides text up to the line end.
TEST(ScrScanIdentifiers, ReportsIdentifiersOutsideStringsAndComments) {
    struct Case {
        const char* text;
        V expect;
    } cases[] = {
        {"tag1.value = 3", {"tag1.value"}},
        {"x = \"a \"\" b\" + y", {"x", "y"}},
        {"a /* b c */ d", {"a", "d"}},
        {"a ' b c\nd", {"a", "d"}},
        {"x REM y z\nw", {"x", "w"}},
        {"rem\nw", {"w"}},
        {"\\panel.lamp x2_!", {"\\panel.lamp", "x2_!"}},
        {"v = {level}", {"v", "level"}},
        {"last", {"last"}},
        // The character that ends an identifier is scanned again.
        {"x'a", {"x"}},
        {"a'comment with tag1", {"a"}},
        {"Print\"x \" & tag1.value", {"Print", "tag1.value"}},
        {"a(b)", {"a", "b"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(names(identifiers(c.text)), c.expect) << c.text;
    }
}

// Positions count from 0. With two leading blanks ab starts at 2; the quoted q takes 7 to 9, the
// plus sign 11, and cd starts at 13.
TEST(ScrScanIdentifiers, PositionIsTheFirstCharacter) {
    Found f = identifiers("  ab = \"q\" + cd");
    ASSERT_EQ(f.size(), 2u);
    EXPECT_EQ(f[0].second, 2);
    EXPECT_EQ(f[1].second, 13);
}

// Unlike the identifier scan, this one looks inside strings, so "{e}" is reported. Blanks within
// the braces are dropped, {a b} becoming {ab}, and a brace that is never closed reports nothing.
TEST(ScrScanRefs, CollectsReferencesOutsideComments) {
    struct Case {
        const char* text;
        V expect;
    } cases[] = {
        {"x = {a} + {b_2}", {"{a}", "{b_2}"}},
        {"{a b}", {"{ab}"}},
        {"' {c}\n{d}", {"{d}"}},
        {"/* {c} */ {d}", {"{d}"}},
        {"s = \"{e}\"", {"{e}"}},
        {"x = {unclosed", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(names(refs(c.text)), c.expect) << c.text;
    }
}

// Four references give three entries: the second {b} is a repeat, while {B} counts as new because
// the comparison respects case.
TEST(ScrScanRefs, UniqueCollectionKeepsFirstAppearance) {
    uStringList list;
    scr_scan_tag_refs(uString("{b} {a} {b} {B}"), scr_collect_unique_ref, &list);
    ASSERT_EQ(list.count(), 3);
    EXPECT_STREQ(list.at(0)->c_str(), "{b}");
    EXPECT_STREQ(list.at(1)->c_str(), "{a}");
    EXPECT_STREQ(list.at(2)->c_str(), "{B}");
}

// A bare msg in either case becomes SCV650msg, but Msg.Text, MsgBox, strings, comments and {msg}
// stay. A type suffix goes only where As follows, if need be after the parentheses, so Dim t$ = 5
// keeps its $.
TEST(ScrUpgrade, RewritesOnlyWhatTheOldVersionNeeded) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"x = Msg.Text", "x = Msg.Text"},
        {"Msg = 1", "SCV650msg = 1"},
        {"y = msg\n", "y = SCV650msg\n"},
        {"MsgBox \"msg\" ' msg\n/* msg */ {msg}", "MsgBox \"msg\" ' msg\n/* msg */ {msg}"},
        {"REM msg\nmsg", "REM msg\nSCV650msg"},
        {"Dim s$ As String", "Dim s As String"},
        {"Dim a%(10) As Integer", "Dim a(10) As Integer"},
        {"Dim t$(3, 4) As String", "Dim t(3, 4) As String"},
        {"Dim t$ = 5", "Dim t$ = 5"},
        {"s = \"a$\"\" as b\" & c", "s = \"a$\"\" as b\" & c"},
        // A comment after an identifier stays a comment.
        {"a'msg", "a'msg"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(upgraded(c.in), c.out) << c.in;
    }
}

// Mixes both line endings, bytes above 127 and a control character, which a pass that normalised
// text or took bytes as signed could damage.
TEST(ScrUpgrade, TextWithoutTriggersIsKeptByteForByte) {
    std::string text = "Sub Main\r\n  x = \"\xe9t\xe9\" ' c\n  y = x * 2\nEnd Sub\n";
    text.push_back('\x01');
    EXPECT_EQ(upgraded(text), text);
}

// pos must be the index of the suffix itself: in "s$ As x" 1 succeeds and 0 does not. A tab may
// follow As, but Ask is another word and As at the end of the text is not enough. Nested
// parentheses are skipped as a whole.
TEST(ScrTypeSuffix, NeedsAsAfterTheParentheses) {
    struct Case {
        const char* text;
        int pos;
        int expect;
    } cases[] = {
        {"s$ As String", 1, 1}, {"s$ AS\tx", 1, 1}, {"s$(1, (2)) as x", 1, 1}, {"s$ = 5", 1, 0},
        {"s$ Ask", 1, 0},       {"s$ as", 1, 0},    {"s! as x", 1, 0},         {"s$", 1, 0},
        {"s$ As x", 0, 0},      {"s$) as x", 1, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(scr_type_suffix_before_as(uString(c.text), c.pos), c.expect) << c.text;
    }
}

TEST(ScrReservedWords, TableHasAllEntriesAndIgnoresCase) {
    int n = 0;
    // The table ends with a null entry, which the expected count leaves out.
    while (scr_reserved_words[n] != nullptr) {
        n++;
    }
    EXPECT_EQ(n, SCR_RESERVED_WORD_COUNT);
    for (const char* w : {"print", "PRINT", "Drawing", "this", "msgbox", "QV_LEGEND",
                          "KavrelInitGrWindowXXXXXXXXXXXXXXXXXXXXXXXXXXX", "abs", "year",
                          "privatespecialstartupxxxxxxxxxx", "VBTrace"}) {
        EXPECT_EQ(scr_is_reserved_word(w), 1) << w;
    }
    // PRIN and PRINTS sit on either side of the entry print, so a lookup that compared just a
    // prefix would fail here.
    for (const char* w : {"tag1", "Level", "", "PRIN", "PRINTS"}) {
        EXPECT_EQ(scr_is_reserved_word(w), 0) << w;
    }
    // Every entry is found after the sort.
    for (int i = 0; i < n; i++) {
        EXPECT_EQ(scr_is_reserved_word(scr_reserved_words[i]), 1) << scr_reserved_words[i];
    }
}

} // namespace

namespace {

TEST(ScrScanTool, ScrtoolPrintsTheUpgradedText) {
    std::string tool = test_build_path("tools/scrtool");
    if (access(tool.c_str(), X_OK) != 0)
        GTEST_SKIP() << "build the scrtool tool first: " << tool;
    // The tool's standard output must equal the fixture byte for byte; its error text is kept
    // apart and shown if the exit code is wrong.
    TestRunResult r =
        test_run_program({tool, "upgrade", QV_FIXTURE_DIR "/script/upgrade_old.bas"}, {});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, test_read_file(QV_FIXTURE_DIR "/script/upgrade_old.txt"));
    // A script that cannot be read must give exit code 1 and name the file in the error output.
    r = test_run_program({tool, "upgrade", QV_FIXTURE_DIR "/script/no_such_file.bas"}, {});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("no_such_file.bas"), std::string::npos);
}

} // namespace
