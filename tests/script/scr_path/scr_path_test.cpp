// Tests of object path expressions and the wildcard matchers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "graphics/drw.h"
#include "graphics/gobj.h"
#include "graphics/gobj_data.h"
#include "script/scr_path.h"

namespace {

// A drawing: ROOT, a top-level composite Box1 holding Text1, and a
// top-level box Lamp.
struct PathDrawing {
    DrawingRecord* d;
    ObjRecord* root;
    ObjRecord* box1;
    ObjRecord* text1;
    ObjRecord* lamp;
    PathDrawing() {
        d = drw_new(nullptr);
        root = named("ROOT", "");
        box1 = named("COMPOSITE", "Box1");
        text1 = named("TEXT", "Text1");
        lamp = named("BOX", "Lamp");
        gobj_append(&d->objects, root);
        gobj_append(&d->objects, box1);
        gobj_append(&d->objects, lamp);
        // Text1 is not in the drawing's own list. It hangs on the composite's member list, which
        // serves steps down, and its parent link serves steps up; both have to be set for paths to
        // work in either direction.
        CompositeData* cd = (CompositeData*)gobj_data(box1);
        cd->first = text1;
        cd->count = 1;
        text1->parent = box1;
    }
    ~PathDrawing() { drw_free(d); }
    static ObjRecord* named(const char* cls, const char* name) {
        ObjRecord* o = gobj_create(nullptr, cls);
        std::strncpy(o->name, name, sizeof o->name - 1);
        return o;
    }
};

// The rewritten text, or "FORMAT@line" / "RESOLVE@line" at the first failure.
std::string rewrite(PathDrawing& pd, ObjRecord* start, const char* text) {
    // The path object keeps its own place in the text, so find_next goes on behind the last
    // replacement. It answers the line of the next path, counted from 1, or 0 when there is none
    // left.
    ObjectPath p(pd.d, start, uString(text));
    for (;;) {
        int line = p.find_next();
        if (line == 0) {
            return p.text().c_str();
        }
        // resolve fails for a path that is badly formed. A well-formed path to an object that does
        // not exist passes here and fails in replace_with_access, which is why the two outcomes
        // have different names.
        if (p.resolve() == 0) {
            return "FORMAT@" + std::to_string(line);
        }
        if (p.replace_with_access() == 0) {
            return "RESOLVE@" + std::to_string(line);
        }
    }
}

TEST(ScrObjectPath, RewritesPathsInCodeOnly) {
    PathDrawing pd;
    struct Case {
        const char* text;
        const char* expect;
    } cases[] = {
        {"\\Box1\\Text1.visible = 1", "drawing.c(\"Box1\").c(\"Text1\").visible = 1"},
        {"x = Box1\\Text1", "RESOLVE@1"}, // relative to Lamp, which has no members
        {"s = \"\\Box1 ..\"", "s = \"\\Box1 ..\""},
        {"' \\Box1\n", "' \\Box1\n"},
        {"x rem \\Box1 ..\n", "x rem \\Box1 ..\n"},
        {"/* \\Box1\n.. */ y", "/* \\Box1\n.. */ y"},
        {"s = \"open\n\\Lamp", "s = \"open\ndrawing.c(\"Lamp\")"},
        {"rem \\Lamp", "rem drawing.c(\"Lamp\")"}, // REM at the start: nothing before it
        {"a = 7 \\ 2", "FORMAT@1"},
        {"\n\nx = \\Nothing", "RESOLVE@3"},
        {"x = ..", "RESOLVE@1"}, // the root has no access expression
        {"x = ..\\Box1", "x = drawing.c(\"Box1\")"},
        {"x = .", "x = ."},
        {"x = ..\\.", "FORMAT@1"},
    };
    // The start object is Lamp at the top level. One step up reaches the ROOT, so "..\Box1"
    // becomes drawing.c("Box1"), while ".." alone names the ROOT and cannot be expressed. A
    // backslash used as a division sign is reported as a badly formed path.
    for (const Case& c : cases) {
        EXPECT_EQ(rewrite(pd, pd.lamp, c.text), c.expect) << c.text;
    }
}

// From Text1 one step up is Box1 and two steps are the top. So "..\Text1" comes back to the start,
// "..\..\Lamp" finds a top-level object, and "..\.." stops at the top, which has no access
// expression.
TEST(ScrObjectPath, ParentStepsFromAMember) {
    PathDrawing pd;
    EXPECT_EQ(rewrite(pd, pd.text1, "..\\Text1"), "drawing.c(\"Box1\").c(\"Text1\")");
    EXPECT_EQ(rewrite(pd, pd.text1, "..\\..\\Lamp"), "drawing.c(\"Lamp\")");
    EXPECT_EQ(rewrite(pd, pd.text1, "..\\.."), "RESOLVE@1");
}

TEST(ScrObjectPath, StartMovesBackOverTheNameBeforeTheBackslash) {
    PathDrawing pd;
    // The characters 1 and 2 are at positions 4 and 5, Text1 at 6 to 10, the backslash at 11 and
    // the two dots at 12 and 13. The path goes down from Box1 to Text1 and up again, so it ends at
    // Box1.
    ObjectPath p(pd.d, pd.box1, uString("x = 12Text1\\.."));
    EXPECT_EQ(p.find_next(), 1);
    EXPECT_EQ(p.start_pos(), 6); // past the digits, at the T
    EXPECT_EQ(p.resolve(), 1);
    EXPECT_EQ(p.last_pos(), 13);
    EXPECT_EQ(p.resolved(), pd.box1);
}

TEST(ScrObjectPath, NameEndsAfterSixteenCharacters) {
    PathDrawing pd;
    // The name has 17 letters. The path ends at position 16 with the p, and the q is left outside.
    // resolve still answers 1, because the form is right; that nothing was found shows in the null
    // object.
    ObjectPath p(pd.d, pd.lamp, uString("\\abcdefghijklmnopq"));
    ASSERT_EQ(p.find_next(), 1);
    EXPECT_EQ(p.resolve(), 1);
    EXPECT_EQ(p.last_pos(), 16); // the backslash and 16 letters
    EXPECT_EQ(p.resolved(), nullptr);
}

TEST(ScrObjectPath, AccessExpression) {
    PathDrawing pd;
    EXPECT_STREQ(scr_object_access_expr(pd.text1).c_str(), "drawing.c(\"Box1\").c(\"Text1\")");
    EXPECT_STREQ(scr_object_access_expr(nullptr).c_str(), "");
}

// 0 is a match. Otherwise the sign tells the order at the first difference, pattern against text:
// "b" against "a" gives 1, and a pattern that ends before the text gives -1. An unclosed set gives
// 1. Inside a set ^ negates but ! is an ordinary member: if it negated, "Dim s" would match.
TEST(ScrWildcard, Cases) {
    struct Case {
        const char* pattern;
        const char* text;
        int expect;
    } cases[] = {
        {"a[b-d]?", "acx", 0},
        {"a[^b-d]x", "acx", 1},
        {"*", "", 0},
        {"abc", "ab", 1},
        {"ab", "abc", -1},
        {"b", "a", 1},
        {"a", "b", -1},
        {"*msg*", "xmsgy", 0},
        {"a\\*", "a*", 0},
        {"a\\*", "ab", -1},
        {"[\\]]", "]", 0},
        {"[a-", "b", 1},
        {"*[!$%&#]*", "Dim s$", 0},
        {"*[!$%&#]*", "Dim s", 1},
        {"a**b", "axxb", 0},
        {"[z-b]", "a", 0},
        {"[z-b]", "m", 1}, // the range wraps past 255
    };
    // The exact sign is compared, so a change of the matcher that keeps only match and no match
    // apart fails here.
    for (const Case& c : cases) {
        EXPECT_EQ(scr_wildcard_match(c.pattern, c.text), c.expect) << c.pattern << " / " << c.text;
    }
}

// Folding also applies to the ends of a range in a set: B matches [a-c]. The last line shows that
// the plain matcher keeps the cases apart.
TEST(ScrWildcard, NoCaseFoldsLettersOnBothSides) {
    EXPECT_EQ(scr_wildcard_match_nocase("*MSG*", "x = msgText"), 0);
    EXPECT_EQ(scr_wildcard_match_nocase("[a-c]X", "Bx"), 0);
    EXPECT_EQ(scr_wildcard_match("*MSG*", "x = msgText"), 1);
}

// The text has no b, so the match must fail. A matcher that retried at each of the 40 stars would
// try a huge number of splits of the 1000 letters; no time is checked, such a matcher would simply
// not finish.
TEST(ScrWildcard, ManyStarsStayFast) {
    std::string pattern;
    for (int i = 0; i < 40; i++) {
        pattern += "*a";
    }
    pattern += "b";
    std::string text(1000, 'a');
    EXPECT_NE(scr_wildcard_match(pattern.c_str(), text.c_str()), 0);
    EXPECT_NE(scr_wildcard_match_nocase(pattern.c_str(), text.c_str()), 0);
}

} // namespace
