// Tests of the script source record: the SOURCE section, the binary record,
// the listing, identifiers and renaming.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/ufile.h"
#include "base/ustream.h"
#include "script/scr_source.h"
#include "tests/script/scr_fixture.h"
#include "tests/support/tempdir.h"

namespace {

// The section writer's indenting line output, onto a text file.
class IndentingOutput : public ScrLineOutput {
public:
    // Keeps a reference, so the text file must outlive this object.
    explicit IndentingOutput(uTextFile& f) : file_(f) {}
    // An end marker lowers the depth before its line is written and a begin marker raises it
    // afterwards, so both stand in the same column. Markers are recognised on a trimmed copy,
    // whatever their case, but the line itself is written untrimmed. That keeps the script's own
    // indentation: "  b" inside CODE is at depth 3 and gets 12 spaces plus its own 2.
    void puts(const char* line) override {
        uString t(line);
        t.trim();
        if (t.icompare("SCV_END SOURCE") == 0 || t.icompare("SCV_END CODE") == 0) {
            depth_--;
        }
        // End markers must not outnumber the begin markers plus the starting level, because a
        // negative depth would turn into a huge count in this cast.
        std::string out(static_cast<std::size_t>(4 * depth_), ' ');
        out += line;
        // Lines arriving with or without a newline both end up with exactly one added or kept.
        if (out.empty() || out.back() != '\n') {
            out += '\n';
        }
        file_.puts(out.c_str());
        if (t.icompare("SCV_BEGIN SOURCE") == 0 || t.icompare("SCV_BEGIN CODE") == 0) {
            depth_++;
        }
    }

private:
    uTextFile& file_;
    int depth_ = 1; // inside an object section
};

// Set on the reader before import_text is called. Script lines must still come back with their
// blank lines and relative indentation under these options, as the tests below check.
const int kReaderOptions = UTF_SKIP_BLANK | UTF_TRIM | UTF_STRIP_NEWLINE;

class ScrSourceTest : public ScrTest {
protected:
    std::string path(const char* name) { return dir_.file(name); }

    // Writes the section of s and reads it back into r; returns import's result.
    int round_trip(const ScriptSource& s, ScriptSource& r) {
        std::string p = path("section.txt");
        {
            // The writer is closed and its scope left before the same path is opened for reading.
            uTextFile f(p.c_str(), UFM_WRITE);
            IndentingOutput out(f);
            s.export_text(out);
            f.close();
        }
        return import(p, r);
    }
    // Gives 1 when a section was read and 0 when the first line does not begin one; a section that
    // starts but goes wrong raises instead.
    int import(const std::string& p, ScriptSource& r) {
        uTextFile f(p.c_str(), UFM_READ);
        f.set_options(kReaderOptions);
        return r.import_text(f);
    }

    TestTempDir dir_{"scrsrc"};
};

// The text goes in without a final newline and comes back with one. The indentation added for the
// file is taken off again, while the two blanks before b survive.
TEST_F(ScrSourceTest, SectionRoundTripsWithFinalNewline) {
    ScriptSource s;
    s.set("panel", "#12", "a\n  b");
    ScriptSource r;
    ASSERT_EQ(round_trip(s, r), 1);
    EXPECT_STREQ(r.drawing.c_str(), "panel");
    EXPECT_STREQ(r.object.c_str(), "#12");
    EXPECT_STREQ(r.text.c_str(), "a\n  b\n");
    std::string written = test_read_file(path("section.txt"));
    EXPECT_EQ(written, "    SCV_BEGIN SOURCE\n"
                       "        :VORUDA2.2 \"0x308\"\n"
                       "        drawing \"panel\"\n"
                       "        object \"#12\"\n"
                       "        SCV_BEGIN CODE\n"
                       "            a\n"
                       "              b\n"
                       "        SCV_END CODE\n"
                       "    SCV_END SOURCE\n");
}

// The loss is accepted quietly: import still returns 1 although "my panel" comes back as "my".
TEST_F(ScrSourceTest, BlankEndsTheDrawingName) {
    ScriptSource s;
    s.set("my panel", "obj", "x = 1\n");
    ScriptSource r;
    ASSERT_EQ(round_trip(s, r), 1);
    EXPECT_STREQ(r.drawing.c_str(), "my");
}

TEST_F(ScrSourceTest, OldAndNewMarkersAndVersions) {
    // file is the section as stored and text the script expected after import. With version 0x307,
    // or no version line, Msg turns into SCV650msg; with 0x308 it stays as it is. The last case
    // has no version line either, yet nothing is put before its text, so the change concerns the
    // name Msg and not the start of the script. There 4 blanks are removed from both a and b, and
    // the empty line does not count as the smallest indentation.
    struct Case {
        const char* file;
        const char* text;
    } cases[] = {
        {"SOURCE BEGIN\ndrawing \"d\"\nobject \"o\"\nCODE BEGIN\n  Msg = 1\nEND\nEND\n",
         "SCV650msg = 1\n"},
        {"SCV_BEGIN SOURCE\n:VORUDA2.2 \"0x307\"\ndrawing \"d\"\nobject \"o\"\n"
         "SCV_BEGIN CODE\nMsg = 1\nSCV_END CODE\nSCV_END SOURCE\n",
         "SCV650msg = 1\n"},
        {"SCV_BEGIN SOURCE\n:VORUDA2.2 \"0x308\"\ndrawing \"d\"\nobject \"o\"\n"
         "SCV_BEGIN CODE\nMsg = 1\nSCV_END CODE\nSCV_END SOURCE\n",
         "Msg = 1\n"},
        // Code lines keep their blank lines; the smallest indentation goes.
        {"scv_begin source\ndrawing \"d\"\nobject \"o\"\nscv_begin code\n    a\n\n      b\n"
         "scv_end code\nscv_end source\n",
         "a\n\n  b\n"},
    };
    for (const Case& c : cases) {
        std::string p = path("in.txt");
        ASSERT_TRUE(test_write_file(p, c.file));
        ScriptSource r;
        ASSERT_EQ(import(p, r), 1) << c.file;
        EXPECT_STREQ(r.text.c_str(), c.text) << c.file;
    }
}

// Returning 0 must leave the stream where it was, so that the caller can still read the line and
// treat it as something else.
TEST_F(ScrSourceTest, ForeignFirstLineIsPushedBack) {
    std::string p = path("in.txt");
    ASSERT_TRUE(test_write_file(p, "SCV_BEGIN GUI_SUBS\n"));
    uTextFile f(p.c_str(), UFM_READ);
    f.set_options(kReaderOptions);
    ScriptSource r;
    EXPECT_EQ(r.import_text(f), 0);
    EXPECT_STREQ(f.read_line().c_str(), "SCV_BEGIN GUI_SUBS");
}

TEST_F(ScrSourceTest, BadSectionsRaiseBadImpFile) {
    // Once the begin line is accepted there is no way back to a 0 result. The cases are, in order:
    // no drawing line, an empty drawing name, a wrong keyword for the object, an incomplete code
    // marker, a file ending inside the code, a missing end of SOURCE, and nothing after the begin
    // line.
    const char* files[] = {
        "SCV_BEGIN SOURCE\nobject \"o\"\n",
        "SCV_BEGIN SOURCE\ndrawing \"\"\nobject \"o\"\n",
        "SCV_BEGIN SOURCE\ndrawing \"d\"\nthing \"o\"\n",
        "SCV_BEGIN SOURCE\ndrawing \"d\"\nobject \"o\"\nCODE\n",
        "SCV_BEGIN SOURCE\ndrawing \"d\"\nobject \"o\"\nSCV_BEGIN CODE\nx = 1\n",
        "SCV_BEGIN SOURCE\ndrawing \"d\"\nobject \"o\"\nSCV_BEGIN CODE\nSCV_END CODE\n",
        "SCV_BEGIN SOURCE\n",
    };
    for (const char* file : files) {
        std::string p = path("bad.txt");
        ASSERT_TRUE(test_write_file(p, file));
        ScriptSource r;
        Raised rr = catch_raise([&] { import(p, r); });
        EXPECT_TRUE(rr.raised) << file;
        EXPECT_EQ(rr.code, -3) << file;
        // The message has to name the file that was being read.
        EXPECT_NE(rr.text.find(p), std::string::npos) << file;
    }
}

TEST_F(ScrSourceTest, BinaryRecordKeepsEveryByte) {
    std::string p = path("src.bin");
    std::string text = "\n\nx = \"\xff\x01\xfe\"\ny = 2\n";
    ScriptSource s;
    s.set("panel", "#12", "");
    // Assigned with an explicit length, apart from set, so the bytes 0xff, 0x01 and 0xfe go in
    // unchanged.
    s.text = uString(text.data(), static_cast<int>(text.size()));
    uStreamFile w;
    w.open(7, p.c_str(), USF_WRITING);
    s.write_binary("KEY", w);
    w.close();
    // Saved trimmed, and kept so.
    std::string trimmed = "x = \"\xff\x01\xfe\"\ny = 2";
    // write_binary changes the record it saves: the two leading newlines and the final one are
    // gone from s.text as well as from the file.
    EXPECT_EQ(std::string(s.text.c_str(), static_cast<std::size_t>(s.text.length())), trimmed);

    ScriptSource r;
    uStreamFile in;
    in.open(7, p.c_str(), USF_READING);
    r.read_binary("KEY", in);
    in.close();
    EXPECT_STREQ(r.drawing.c_str(), "panel");
    EXPECT_STREQ(r.object.c_str(), "#12");
    EXPECT_EQ(std::string(r.text.c_str(), static_cast<std::size_t>(r.text.length())), trimmed);
}

// Builds the record by hand as four strings: key, drawing, object and code. With no marker in it
// the reader applies the old rule to Msg, and unlike the text import it adds no final newline.
TEST_F(ScrSourceTest, BinaryRecordWithoutMarkerIsOld) {
    std::string p = path("old.bin");
    uString code("Msg = 1");
    // The code is inverted in place before it is written, because read_binary turns the bytes
    // back.
    scr_invert_bytes(code.resize(-1), code.length());
    uStreamFile w;
    w.open(0, p.c_str(), USF_WRITING);
    w.write_string("KEY");
    w.write_string("panel");
    w.write_string("obj");
    w.write_string(code.c_str());
    w.close();
    ScriptSource r;
    uStreamFile in;
    in.open(0, p.c_str(), USF_READING);
    r.read_binary("KEY", in);
    in.close();
    EXPECT_STREQ(r.drawing.c_str(), "panel");
    EXPECT_STREQ(r.object.c_str(), "obj");
    EXPECT_STREQ(r.text.c_str(), "SCV650msg = 1");

    uStreamFile again;
    again.open(0, p.c_str(), USF_READING);
    // The key is compared with its case, so "key" does not match the stored "KEY". A fresh stream
    // is needed to start again at the beginning of the record.
    Raised rr = catch_raise([&] { r.read_binary("key", again); });
    EXPECT_TRUE(rr.raised);
    EXPECT_EQ(rr.code, -3);
}

TEST_F(ScrSourceTest, RecordOperations) {
    ScriptSource s;
    s.set("d", "o", " \n\t");
    EXPECT_EQ(s.is_blank(), 1);
    s.text = "x";
    EXPECT_EQ(s.is_blank(), 0);
    s.resolved = "work";
    // The copy takes the text but starts with an empty resolved, and it belongs to the caller, who
    // deletes it.
    ScriptSource* c = static_cast<ScriptSource*>(s.clone());
    EXPECT_STREQ(c->text.c_str(), "x");
    EXPECT_STREQ(c->resolved.c_str(), "");
    delete c;
    s.clear();
    EXPECT_STREQ(s.drawing.c_str(), "");
    // clear empties the drawing name but leaves resolved alone.
    EXPECT_STREQ(s.resolved.c_str(), "work");
}

// Lines count from 1. The mark takes the place of a blank between number and text, so the text
// stays in one column.
TEST_F(ScrSourceTest, ListingMarksTheErrorLine) {
    std::string p = path("report.txt");
    ScriptSource s;
    s.set("d", "o", "a\nb\nc");
    {
        uTextFile f(p.c_str(), UFM_WRITE);
        s.write_listing(f, 2);
        f.close();
    }
    EXPECT_EQ(test_read_file(p), "Source code:\n    1   a\n    2 > b\n    3   c\n");
}

TEST(ScrIdentifier, PrefixesAndSanitising) {
    struct Case {
        const char* drawing;
        const char* object;
        const char* suffix;
        const char* expect;
    } cases[] = {
        {"panel.g", "#12", nullptr, "panel_g12_"},
        {"my-view", "pump 1", nullptr, "my_view_pump_1_"},
        {"a.b.drw", "LIBRARY", "Click", "a_b_LIBRARY_Click"},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(scr_identifier_prefix(c.drawing, c.object, c.suffix).c_str(), c.expect);
    }
    struct One {
        const char* in;
        // A leading # becomes g when it stands alone, and "#12" above gives g12, but "#1a" gives
        // _1a. The string is changed in place and its length returned, 0 for an empty one.
        const char* out;
    } ones[] = {{"#", "g"}, {"#1a", "_1a"}, {"", ""}, {"a#1", "a_1"}, {"\xe9t", "_t"}};
    for (const One& o : ones) {
        uString s(o.in);
        EXPECT_EQ(scr_make_identifier(s), s.length());
        EXPECT_STREQ(s.c_str(), o.out) << o.in;
    }
}

// The old prefix, panel_g12_, comes from the names held in the record, so these must be set before
// the call. The rest of each word keeps its case, and the record takes over the new names.
TEST(ScrIdentifier, RenameReplacesThePrefixInAnyCase) {
    ScriptSource s;
    s.set("panel.drw", "#12", "Sub PANEL_G12_Click\nx = panel_g12_PRIVATE\n");
    s.rename_prefix("main.drw", "#7");
    EXPECT_STREQ(s.text.c_str(), "Sub main_g7_Click\nx = main_g7_PRIVATE\n");
    EXPECT_STREQ(s.drawing.c_str(), "main.drw");
    EXPECT_STREQ(s.object.c_str(), "#7");
}

TEST(ScrIdentifier, MarkAndReplace) {
    ScriptSource s;
    // Two places count, at 0 and 10. The others are passed over: Tag1 differs in case, tag12 is a
    // longer word, and the rest stand in a string, after an apostrophe, after a backslash or after
    // a dot.
    s.set("d", "o", "tag1 Tag1 tag1.value tag12 \"tag1\" ' tag1\n\\tag1 .tag1");
    IdentifierMarkList* marks = nullptr;
    ASSERT_EQ(s.mark_identifier("tag1", &marks), 0);
    ASSERT_EQ(marks->count(), 2);
    EXPECT_EQ(marks->at(0)->position, 0);
    EXPECT_EQ(marks->at(1)->position, 10);
    EXPECT_EQ(marks->any_in_range(1, 9), 0);
    // The end of the range is inclusive: position 10 is found by 1 to 10 but not by 1 to 9.
    EXPECT_EQ(marks->any_in_range(1, 10), 1);
    // The new name is one character longer, so the second replacement lands at 11 although its
    // mark was made at 10.
    ASSERT_EQ(s.replace_marked("level", *marks), 0);
    EXPECT_STREQ(s.text.c_str(), "level Tag1 level.value tag12 \"tag1\" ' tag1\n\\tag1 .tag1");
    marks->remove_range(0, 0);
    EXPECT_EQ(marks->count(), 1);
    // The list was created by mark_identifier and is the caller's to delete.
    delete marks;

    IdentifierMarkList empty("x");
    std::string before = s.text.c_str();
    // An empty list is no error: the result is 0 and the text stays the same. A null place for the
    // list gives -1.
    EXPECT_EQ(s.replace_marked("yy", empty), 0);
    EXPECT_EQ(before, s.text.c_str());
    EXPECT_EQ(s.mark_identifier("x", nullptr), -1);
}

} // namespace
