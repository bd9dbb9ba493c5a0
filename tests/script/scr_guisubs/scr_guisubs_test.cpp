// Tests of the GUI event tables and the GUI sub record: binary record (new
// and old forms), the GUI_SUBS section and its warnings.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/gfs.h"
#include "base/ufile.h"
#include "script/scr_guisubs.h"
#include "script/scr_source.h"
#include "tests/script/scr_fixture.h"
#include "tests/support/tempdir.h"

namespace {

// Checks the GUI event tables and GuiSubSet, the set of event names a GUI object has subs for. A
// set is filled by name, then sent through its two stored forms, a binary record and a text
// section, and compared with what comes back. The fixture turns both forms into real files in a
// temporary directory, so the same stream code runs as in normal use. Flags and name list have to
// agree after each path, which is why tests query has_sub by event id as well as count and at.
class LineCollector : public ScrLineOutput {
public:
    void puts(const char* line) override { lines.emplace_back(line); }
    std::vector<std::string> lines;
};

// Each helper writes to a fixed file name in the test's own directory, so a second call to the
// same helper replaces the earlier file. A stream from stream_of belongs to the caller, who closes
// it with gfs_close.
class ScrGuiSubsTest : public ScrTest {
protected:
    std::string path(const char* name) { return dir_.file(name); }

    // Writes raw bytes as a drawing stream and opens it for reading.
    GfsFile* stream_of(const std::string& bytes) {
        std::string p = path("raw.gfs");
        GfsFile* w = gfs_open(p.c_str(), "wb");
        // An empty string still creates the file, which gives read_binary a stream that ends at
        // once.
        if (!bytes.empty()) {
            gfs_write(w, bytes.data(), static_cast<int>(bytes.size()));
        }
        gfs_close(w);
        return gfs_open(p.c_str(), "rb");
    }
    // The bytes write_binary produces.
    std::string binary_of(const GuiSubSet& s) {
        // Going through a file and back gives the bytes as a string, so two sets can be compared
        // whole, flags and names together.
        std::string p = path("set.gfs");
        GfsFile* w = gfs_open(p.c_str(), "wb");
        s.write_binary(w);
        gfs_close(w);
        GfsFile* r = gfs_open(p.c_str(), "rb");
        std::string out;
        char buf[512];
        int n;
        while ((n = gfs_read(r, buf, sizeof buf)) > 0) {
            out.append(buf, static_cast<std::size_t>(n));
        }
        gfs_close(r);
        return out;
    }
    // Returns what import_text returns: 1 when a section was read, 0 when the text starts with
    // something else. The file name matters, as the message for an early end contains it.
    int import(const std::string& text, GuiSubSet& s) {
        std::string p = path("section.txt");
        test_write_file(p, text);
        uTextFile f(p.c_str(), UFM_READ);
        // Trimming lets indented sections pass, and blank lines never reach the parser.
        f.set_options(UTF_SKIP_BLANK | UTF_TRIM | UTF_STRIP_NEWLINE);
        return s.import_text(f);
    }

    TestTempDir dir_{"scrgui"};
};

TEST_F(ScrGuiSubsTest, EventIdsIgnoreCaseAndUnknownNamesRaise) {
    EXPECT_EQ(scr_gui_event_id("mousemove"), 10);
    EXPECT_EQ(scr_gui_event_id("BeginPointedAt"), 0);
    EXPECT_EQ(scr_gui_event_id("WINLOSTFOCUS"), 14);
    // The ten extra characters after the event's name do not hinder the match: the id is still 12.
    EXPECT_EQ(scr_gui_event_id("PRIVATESPECIALSTARTUPxxxxxxxxxx"), 12);
    Raised r = catch_raise([] { scr_gui_event_id("Wobble"); });
    EXPECT_EQ(r.code, -6);
    EXPECT_EQ(r.text, key_text("gro_badguievtnm", "Wobble"));
    // Every descriptor's suffix is an event of the name table.
    for (const GuiEventDesc& d : SCR_GUI_EVENT_DESCS) {
        EXPECT_STRCASEEQ(scr_gui_event_name(scr_gui_event_id(d.suffix)), d.suffix);
    }
}

TEST_F(ScrGuiSubsTest, EventsByObjectType) {
    struct Case {
        int type;
        int count;
        const char* first;
    } cases[] = {{9, 4, "Change"}, {1, 10, "BeginPointedAt"}, {18, 10, "BeginPointedAt"},
                 {20, 10, "BeginPointedAt"}, {25, 0, nullptr}, {0, 0, nullptr}};
    for (const Case& c : cases) {
        // Starts at -1 so that a call which leaves the count unset cannot pass for the types that
        // have no events.
        int n = -1;
        const GuiEventDesc* d = scr_gui_events_for_type(c.type, &n);
        EXPECT_EQ(n, c.count) << c.type;
        if (c.first != nullptr) {
            ASSERT_NE(d, nullptr);
            EXPECT_STREQ(d->suffix, c.first);
        } else {
            EXPECT_EQ(d, nullptr);
        }
    }
}

TEST_F(ScrGuiSubsTest, EmptySetWritesFlagsButNoSection) {
    GuiSubSet s;
    std::string b = binary_of(s);
    // 204 bytes are a 2-byte flag count, 200 flag bytes and a 2-byte name count. The first word is
    // C8 00, which is 200 with the low byte first.
    ASSERT_EQ(b.size(), 204u);
    EXPECT_EQ(b.substr(0, 2), std::string("\xC8\x00", 2));
    EXPECT_EQ(b.substr(2, 200), std::string(200, '\0'));
    EXPECT_EQ(b.substr(202), std::string("\0\0", 2));
    LineCollector out;
    s.export_text(out);
    EXPECT_TRUE(out.lines.empty());
}

TEST_F(ScrGuiSubsTest, HasSubOutsideTheFlagsIsZero) {
    GuiSubSet s;
    const char* names[] = {"Click", "MouseUp", nullptr};
    s.set_names(names);
    EXPECT_EQ(s.has_sub(2), 1);
    EXPECT_EQ(s.has_sub(11), 1);
    // Three ways to get 0: an event in range without a sub, a negative id, and 200, which is one
    // past the last flag (199).
    EXPECT_EQ(s.has_sub(3), 0);
    EXPECT_EQ(s.has_sub(-1), 0);
    EXPECT_EQ(s.has_sub(200), 0);
    // Names in the set are compared with case, unlike the lookup of event ids.
    EXPECT_EQ(s.contains_name("Click"), 1);
    EXPECT_EQ(s.contains_name("click"), 0);
}

// Names are added one at a time and nothing is rolled back, so Click, which came before the bad
// name, stays, and MouseUp after it is never reached.
TEST_F(ScrGuiSubsTest, SetNamesStopsAtAnUnknownName) {
    GuiSubSet s;
    const char* names[] = {"Click", "Nope", "MouseUp", nullptr};
    Raised r = catch_raise([&] { s.set_names(names); });
    EXPECT_EQ(r.code, -6);
    EXPECT_EQ(s.count(), 1); // Click only
    EXPECT_EQ(s.has_sub(2), 1);
    EXPECT_EQ(s.has_sub(11), 0);
}

TEST_F(ScrGuiSubsTest, BinaryRoundTripIsByteExact) {
    GuiSubSet s;
    const char* names[] = {"Click", "mousemove", "DrawLoad", nullptr};
    s.set_names(names);
    std::string b = binary_of(s);
    GfsFile* f = stream_of(b);
    GuiSubSet r;
    r.read_binary(f);
    gfs_close(f);
    EXPECT_EQ(r.count(), 3);
    // The name keeps the spelling it was given, here all lower case. It is not replaced by the
    // table's spelling, or the byte comparison below would fail.
    EXPECT_STREQ(r.at(1)->name.c_str(), "mousemove");
    EXPECT_EQ(binary_of(r), b);
    // The clone is a separate object that the caller deletes, and it has to write the same bytes
    // as its source.
    GuiSubSet* c = static_cast<GuiSubSet*>(r.clone());
    EXPECT_EQ(binary_of(*c), b);
    delete c;
}

TEST_F(ScrGuiSubsTest, OldRecordRebuildsFlagsFromNames) {
    // The old form has no flags: it opens with the number of names, here 2, where the new form has
    // 200. Each name follows a 2-byte length, so Click comes after 05 00.
    std::string b("\x02\x00", 2);
    b += std::string("\x05\x00", 2) + "Click";
    b += std::string("\x08\x00", 2) + std::string("GotFocus", 8);
    GfsFile* f = stream_of(b);
    GuiSubSet s;
    s.read_binary(f);
    gfs_close(f);
    ASSERT_EQ(s.count(), 2);
    EXPECT_EQ(s.has_sub(2), 1);
    EXPECT_EQ(s.has_sub(7), 1);
    EXPECT_EQ(s.has_sub(0), 0);
}

TEST_F(ScrGuiSubsTest, ShortRecordsFail) {
    GuiSubSet full;
    const char* names[] = {"Click", nullptr};
    full.set_names(names);
    std::string b = binary_of(full);
    // The cuts fall before the first word, inside it, inside the flags, between the two bytes of
    // the name count (byte 203 of 204), and one byte short of the full record.
    for (std::size_t cut : {std::size_t(0), std::size_t(1), std::size_t(100), std::size_t(203),
                            b.size() - 1}) {
        GfsFile* f = stream_of(b.substr(0, cut));
        GuiSubSet s;
        Raised r = catch_raise([&] { s.read_binary(f); });
        gfs_close(f);
        EXPECT_EQ(r.code, -3) << cut;
        EXPECT_EQ(r.text, key_text("gro_badfile", "")) << cut;
        // A failed read leaves no half-filled set behind, even when only the last byte was
        // missing.
        EXPECT_EQ(s.count(), 0) << cut;
    }
}

TEST_F(ScrGuiSubsTest, SectionRoundTrip) {
    GuiSubSet s;
    const char* names[] = {"Click", "MouseMove", nullptr};
    s.set_names(names);
    LineCollector out;
    s.export_text(out);
    std::vector<std::string> want = {"SCV_BEGIN GUI_SUBS", "name \"Click\"", "name \"MouseMove\"",
                                     "SCV_END GUI_SUBS"};
    EXPECT_EQ(out.lines, want);
    std::string text;
    for (const std::string& l : out.lines) {
        // The added indent is what the importer has to trim away; the exported lines themselves
        // have none.
        text += "  " + l + "\n";
    }
    GuiSubSet r;
    ASSERT_EQ(import(text, r), 1);
    EXPECT_EQ(binary_of(r), binary_of(s));
}

TEST_F(ScrGuiSubsTest, BadLineGivesOneWarningAndTheRestIsRead) {
    GuiSubSet s;
    // Loose spelling is accepted: the begin line with its words swapped and in lower case, a bare
    // end, extra blanks after NAME and a doubled opening quote. Only Wobble is refused, so two of
    // three names remain.
    ASSERT_EQ(import("gui_subs begin\nname \"Click\"\nname \"Wobble\"\nNAME   \"\"MouseUp\"\nend\n", s), 1);
    EXPECT_EQ(s.count(), 2);
    EXPECT_EQ(s.has_sub(2), 1);
    EXPECT_EQ(s.has_sub(11), 1);
    ASSERT_EQ(testhost_count("host_message_box"), 1);
    TestHostCall c = testhost_last("host_message_box");
    EXPECT_EQ(c.args[0], key_text("gro_badguievtnm", "Wobble"));
    EXPECT_EQ(c.args[1], uMsgText("gro_warning"));
}

TEST_F(ScrGuiSubsTest, SectionImportEdges) {
    // One set is used for all the steps, so the first import starts with Click in it and shows
    // that old contents go even when 0 is returned.
    GuiSubSet s;
    const char* names[] = {"Click", nullptr};
    s.set_names(names);
    // Not a section: the line stays for the next reader and the set is emptied.
    ASSERT_EQ(import("SCV_BEGIN TAG_SUBS\n", s), 0);
    EXPECT_EQ(s.count(), 0);
    EXPECT_EQ(s.has_sub(2), 0);
    // A line without the word name is a warning.
    ASSERT_EQ(import("SCV_BEGIN GUI_SUBS\nevent \"Click\"\nSCV_END GUI_SUBS\n", s), 1);
    EXPECT_EQ(s.count(), 0);
    // The count covers both imports so far, so the refused TAG_SUBS line showed no box of its own.
    EXPECT_EQ(testhost_count("host_message_box"), 1);
    // An early end names the file.
    Raised r = catch_raise([&] { import("SCV_BEGIN GUI_SUBS\nname \"Click\"\n", s); });
    EXPECT_EQ(r.code, -3);
    EXPECT_EQ(r.text, key_text("gro_badfile", path("section.txt").c_str()));
}

class FixedLines : public ScrSubLines {
public:
    int sub_line(const char* event) const override { return std::string(event) == "Click" ? 12 : -1; }
};

TEST_F(ScrGuiSubsTest, ReportLines) {
    GuiSubSet s;
    const char* names[] = {"Click", "MouseUp", nullptr};
    s.set_names(names);
    LineCollector out;
    // The result is the number of lines written. Click has a line and gets the text with the
    // number; MouseUp got -1 and gets the text without it.
    EXPECT_EQ(s.write_report(FixedLines(), out), 2);
    ASSERT_EQ(out.lines.size(), 2u);
    char want[200];
    EXPECT_EQ(out.lines[0], scr_format_key(want, sizeof want, "tsr_evttocline", "sd", "Click", 12));
    EXPECT_EQ(out.lines[1], scr_format_key(want, sizeof want, "tsr_evttoc", "s", "MouseUp"));
}

} // namespace
