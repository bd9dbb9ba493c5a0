// Tests of tag events and their triggers: the binary record, the TAG_SUBS
// section with its id repair, the searches and the trigger enumeration.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/gfs.h"
#include "base/ufile.h"
#include "script/scr_guisubs.h"
#include "script/scr_source.h"
#include "script/scr_tagevents.h"
#include "tests/script/scr_fixture.h"
#include "tests/support/tempdir.h"

namespace {

// Builds trigger groups in memory, sends them out as TAG_SUBS text or as a binary record, and
// reads the result back through files in a temporary directory. LineCollector catches exported
// lines, and describe flattens a list into one string, so names, ids and order are compared at
// once. The fixture helpers carry text and bytes through those files and leave raised errors to
// the test. Expected values spell out markers and bytes, so a change of either format shows up
// here.
class LineCollector : public ScrLineOutput {
public:
    void puts(const char* line) override { lines.emplace_back(line); }
    std::vector<std::string> lines;
};

// "name:id" of every trigger of every group, groups separated by "|".
std::string describe(const TriggerGroupList& l) {
    std::string out;
    uIterator it;
    // Each loop needs its own iterator, because the iterator holds the position of the walk and
    // the trigger loop runs inside the group loop.
    for (TriggerGroup* g = l.first(it); g != nullptr; g = l.next(it)) {
        out += g->sub_name.c_str();
        out += "(";
        uIterator jt;
        for (RtdbTagVar* t = g->triggers.first(jt); t != nullptr; t = g->triggers.next(jt)) {
            // The blank after each trigger stays in the result: one trigger gives "E(T:2310 )|"
            // and a group without triggers gives "E()|".
            out += std::string(t->name().c_str()) + ":" + std::to_string(t->trigger_id()) + " ";
        }
        out += ")|";
    }
    return out;
}

class ScrTagEventsTest : public ScrTest {
protected:
    void SetUp() override {
        ScrTest::SetUp();
        // The kind must be set before a test builds triggers. In the run-time program a variable
        // made from a bare name is looked up at once, and names such as "Tank1.level" exist in no
        // table here.
        set_kind(2); // the editor: no lookups
    }
    std::string path(const char* name) { return dir_.file(name); }
    // Puts the bytes into raw.gfs and reopens it for reading. The caller closes the returned
    // stream, and must do so before the next call, which rewrites the same file.
    GfsFile* stream_of(const std::string& bytes) {
        std::string p = path("raw.gfs");
        GfsFile* w = gfs_open(p.c_str(), "wb");
        if (!bytes.empty()) {
            gfs_write(w, bytes.data(), static_cast<int>(bytes.size()));
        }
        gfs_close(w);
        return gfs_open(p.c_str(), "rb");
    }
    // Returns the list's binary record as a string. Comparing two such strings also covers fields
    // that describe leaves out, such as the TagId. The writer is closed before the file is
    // reopened, so that buffered bytes have reached it.
    std::string binary_of(const TriggerGroupList& l) {
        std::string p = path("list.gfs");
        GfsFile* w = gfs_open(p.c_str(), "wb");
        l.write_binary(w);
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
    // Passes on the result of import_text: 1 when a TAG_SUBS section was read, 0 when the text
    // opens another section. Errors raised by the parser go through to the caller, and their text
    // contains the path of section.txt.
    int import(const std::string& text, TriggerGroupList& l) {
        std::string p = path("section.txt");
        test_write_file(p, text);
        uTextFile f(p.c_str(), UFM_READ);
        f.set_options(UTF_SKIP_BLANK | UTF_TRIM | UTF_STRIP_NEWLINE);
        return l.import_text(f);
    }
    // Exported lines carry no line end, so one is added to each to make text that import can read.
    static std::string join(const std::vector<std::string>& lines) {
        std::string t;
        for (const std::string& l : lines) {
            t += l + "\n";
        }
        return t;
    }

    // The file names inside are fixed, so a later call of a helper in the same test replaces the
    // file of the earlier one.
    TestTempDir dir_{"scrtag"};
};

TEST_F(ScrTagEventsTest, EmptyListWritesNoSection) {
    TriggerGroupList l;
    LineCollector out;
    l.export_text(out);
    EXPECT_TRUE(out.lines.empty());
    // The binary form has no such shortcut: it still holds the 16-bit group count, two zero bytes.
    // The length is given because the literal would otherwise end at its first zero.
    EXPECT_EQ(binary_of(l), std::string("\0\0", 2));
}

TEST_F(ScrTagEventsTest, SectionRoundTripAndEventWithoutTriggers) {
    TriggerGroupList l;
    TriggerGroup* a = uNew<TriggerGroup>("OnLevel");
    a->add_trigger("Tank1.level", 2301, 1);
    a->add_trigger("Tank2", 2305, 1);
    l.append(a);
    l.append(uNew<TriggerGroup>("Idle"));
    LineCollector out;
    l.export_text(out);
    // An event without triggers is written as its name line alone, with no TRIGGERS block, and
    // must come back as an empty group.
    std::vector<std::string> want = {"SCV_BEGIN TAG_SUBS", "name \"OnLevel\"", "SCV_BEGIN TRIGGERS",
                                     "name \"Tank1.level\" id 2301", "name \"Tank2\" id 2305",
                                     "SCV_END TRIGGERS", "name \"Idle\"", "SCV_END TAG_SUBS"};
    EXPECT_EQ(out.lines, want);
    TriggerGroupList r;
    ASSERT_EQ(import(join(out.lines), r), 1);
    EXPECT_EQ(describe(r), "OnLevel(Tank1.level:2301 Tank2:2305 )|Idle()|");
    // The text holds just name and id for a trigger. Equal records therefore show that import
    // fills the remaining fields as add_trigger did.
    EXPECT_EQ(binary_of(r), binary_of(l));
}

// The old form puts the block name before BEGIN and closes with a bare END; the new form puts
// SCV_BEGIN first and repeats the name at the end. Keywords such as NAME and ID are also matched
// without regard to case.
TEST_F(ScrTagEventsTest, OldMarkersInAnyCaseReadAlike) {
    TriggerGroupList a;
    TriggerGroupList b;
    ASSERT_EQ(import("tag_subs begin\nNAME \"E\"\ntriggers BEGIN\nname \"T\" ID 2310\nend\nEnd\n", a), 1);
    ASSERT_EQ(import("scv_begin tag_subs\nname \"E\"\nSCV_BEGIN triggers\nname \"T\" id 2310\n"
                     "scv_end TRIGGERS\nSCV_END TAG_SUBS\n",
                     b),
              1);
    EXPECT_EQ(describe(a), "E(T:2310 )|");
    EXPECT_EQ(describe(b), describe(a));
}

// The search for a free id starts at 2301 each time. In the first case C passes over 2302, which B
// holds, and gets 2303. In the second, B repeats 2301 and moves to 2302, then 17 and -1 become
// 2303 and 2304. In the third, B gets 2301, not 2351, so the search does not go on from the last
// id seen.
TEST_F(ScrTagEventsTest, ImportedIdsAreMadeSound) {
    struct Case {
        const char* triggers; // lines of the TRIGGERS block of one event
        const char* want;
    } cases[] = {
        // Missing ids count up, skipping ids already present.
        {"name \"A\"\nname \"B\" id 2302\nname \"C\"\n", "E(A:2301 B:2302 C:2303 )|"},
        // Out of range and duplicates get the next free id.
        {"name \"A\" id 2301\nname \"B\" id 2301\nname \"C\" id 17\nname \"D\" id -1\n",
         "E(A:2301 B:2302 C:2303 D:2304 )|"},
        // 2350 is a valid trigger attribute and is kept.
        {"name \"A\" id 2350\nname \"B\"\n", "E(A:2350 B:2301 )|"},
    };
    for (const Case& c : cases) {
        TriggerGroupList l;
        std::string text = std::string("SCV_BEGIN TAG_SUBS\nname \"E\"\nSCV_BEGIN TRIGGERS\n") + c.triggers +
                           "SCV_END TRIGGERS\nSCV_END TAG_SUBS\n";
        ASSERT_EQ(import(text, l), 1) << c.triggers;
        EXPECT_EQ(describe(l), c.want) << c.triggers;
    }
}

// Ids are unique over the whole list, not per group: B asks for 2301 in the second group and gets
// 2302. The 47 unnamed ids then fill 2303 to 2349. Handing out stops there, although an explicit
// 2350 is accepted.
TEST_F(ScrTagEventsTest, IdsAcrossGroupsAndTheFiftiethTriggerFails) {
    // The second TRIGGERS block is left open, so the same text can be closed as it is or extended
    // by one more trigger first.
    std::string text = "SCV_BEGIN TAG_SUBS\nname \"E\"\nSCV_BEGIN TRIGGERS\nname \"A\" id 2301\n"
                       "SCV_END TRIGGERS\nname \"F\"\nSCV_BEGIN TRIGGERS\nname \"B\" id 2301\n";
    for (int i = 0; i < 47; i++) { // with A and B: all 49 ids
        text += "name \"T" + std::to_string(i) + "\"\n";
    }
    std::string ok = text + "SCV_END TRIGGERS\nSCV_END TAG_SUBS\n";
    TriggerGroupList l;
    ASSERT_EQ(import(ok, l), 1);
    EXPECT_EQ(l.at(1)->triggers.at(0)->trigger_id(), 2302);
    // 0xFFFF is the answer for "no id left"; a caller must test for it before storing the result
    // as an id.
    EXPECT_EQ(l.next_free_trigger_id(), 0xFFFF);
    // One more: no id left, the import fails and names the file.
    TriggerGroupList m;
    Raised r = catch_raise([&] { import(text + "name \"X\"\nSCV_END TRIGGERS\nSCV_END TAG_SUBS\n", m); });
    EXPECT_EQ(r.code, -3);
    EXPECT_EQ(r.text, key_text("gro_badimpfile", path("section.txt").c_str()));
    EXPECT_EQ(m.count(), 2); // what was read stays
}

TEST_F(ScrTagEventsTest, SectionErrors) {
    std::string p;
    struct Case {
        const char* text;
        const char* key; // gro_badimpfile with the path, or null for the end-of-import text
    } cases[] = {
        {"SCV_BEGIN TAG_SUBS\nevent \"E\"\nSCV_END TAG_SUBS\n", "gro_badimpfile"},
        {"SCV_BEGIN TAG_SUBS\nname\nSCV_END TAG_SUBS\n", "gro_badimpfile"},
        {"SCV_BEGIN TAG_SUBS\nname \"E\"\n", "gro_badimpfile"},
        {"SCV_BEGIN TAG_SUBS\nname \"E\"\nSCV_BEGIN TRIGGERS\nname \"T\" idx 3\n", "gro_badimpfile"},
        {"SCV_BEGIN TAG_SUBS\nname \"E\"\nSCV_BEGIN TRIGGERS\nname \"T\" id\n", "gro_badimpfile"},
        {"SCV_BEGIN TAG_SUBS\nname \"E\"\nSCV_BEGIN TRIGGERS\nname \"T\"\n", nullptr},
    };
    // The rows cover an unknown keyword, a name without a value, a section cut off between events,
    // an unknown word after a trigger name and an id without a number. The last row ends inside a
    // TRIGGERS block after a complete trigger, and that alone gives the end-of-import text.
    for (const Case& c : cases) {
        TriggerGroupList l;
        Raised r = catch_raise([&] { import(c.text, l); });
        EXPECT_EQ(r.code, -3) << c.text;
        if (c.key != nullptr) {
            EXPECT_EQ(r.text, key_text(c.key, path("section.txt").c_str())) << c.text;
        } else {
            EXPECT_EQ(r.text, msg_lookup("UNEXPECTED_END_OF_IMPORT_F")) << c.text;
        }
    }
    TriggerGroupList l;
    // The opening line of another section is not an error: the import answers 0 and raises
    // nothing.
    EXPECT_EQ(import("SCV_BEGIN SOURCE\n", l), 0);
}

TEST_F(ScrTagEventsTest, BinaryRecordLayoutAndRoundTrip) {
    TriggerGroupList l;
    TriggerGroup* g = uNew<TriggerGroup>("Ev");
    TagId id{};
    // A repeated byte makes the TagId easy to find in the record and independent of the byte order
    // of its parts.
    std::memset(&id, 0x5A, sizeof id);
    g->add_trigger("A", 2303, 1, &id);
    l.append(g);
    std::string b = binary_of(l);
    // The sum is group count 2, name length 2, "Ev" with its zero 3, trigger count 2 and one
    // trigger record of 56. That record is 4 bytes of TagId, 49 of text, 1 kind byte and 2 of
    // trigger id.
    ASSERT_EQ(b.size(), 2u + 2 + 3 + 2 + 56);
    // The name length 3 includes the terminating zero. The literal is split because a hex escape
    // takes in following hex digits and would swallow the E of "Ev".
    EXPECT_EQ(b.substr(0, 7), std::string("\x01\x00\x03\x00" "Ev\0", 7));
    EXPECT_EQ(b.substr(7, 2), std::string("\x01\x00", 2));
    EXPECT_EQ(b.substr(9, 4), std::string(4, '\x5A'));       // TagId
    EXPECT_EQ(b.substr(13, 2), std::string("A\0", 2));       // text
    EXPECT_EQ(b[9 + 53], '\x01');                            // kind byte
    // 2303 is 0x08FF, stored low byte first.
    EXPECT_EQ(b.substr(9 + 54), std::string("\xFF\x08", 2)); // 2303
    GfsFile* f = stream_of(b);
    TriggerGroupList r;
    r.read_binary(f);
    gfs_close(f);
    EXPECT_EQ(binary_of(r), b);
    TriggerGroupList copy(r);
    // A copied list has its own groups and triggers: the pointers differ while the bytes agree, so
    // changing one list leaves the other alone.
    EXPECT_NE(copy.at(0), r.at(0));
    EXPECT_NE(copy.at(0)->triggers.at(0), r.at(0)->triggers.at(0));
    EXPECT_EQ(binary_of(copy), b);
}

TEST_F(ScrTagEventsTest, BadBinaryRecordsFail) {
    // One group, name length 2 for "E" and its zero, and a trigger count of 0. The damaged records
    // below vary this one.
    std::string good("\x01\x00\x02\x00" "E\0" "\x00\x00", 8);
    std::vector<std::string> bad = {
        std::string("\x01\x00\x00\x00" "E\0\x00\x00", 8), // name length 0
        std::string("\x01\x00\xFF\xFF" "E\0\x00\x00", 8), // name length -1
        good.substr(0, 5),                                 // short name
        std::string("\x01\x00\x02\x00" "E\0\x01\x00", 8) + std::string(40, 'x'), // short trigger
    };
    for (const std::string& b : bad) {
        GfsFile* f = stream_of(b);
        TriggerGroupList l;
        Raised r = catch_raise([&] { l.read_binary(f); });
        gfs_close(f);
        EXPECT_EQ(r.code, -3);
        EXPECT_EQ(r.text, key_text("gro_badfile", ""));
        // A group that fails while being read does not stay in the list, unlike the text import,
        // which keeps what it has read.
        EXPECT_EQ(l.count(), 0);
    }
    // The undamaged record must read, which shows that the failures above come from the damage and
    // not from the common part.
    GfsFile* f = stream_of(good);
    TriggerGroupList l;
    l.read_binary(f);
    gfs_close(f);
    EXPECT_EQ(describe(l), "E()|");
}

TEST_F(ScrTagEventsTest, Searches) {
    TriggerGroupList l;
    TriggerGroup* a = uNew<TriggerGroup>("OnLevel");
    a->add_trigger("T1", 2301, 1);
    l.append(a);
    TriggerGroup* b = uNew<TriggerGroup>("onlevel");
    b->add_trigger("T2", 2302, 1);
    l.append(b);
    // find_group ignores case and returns the first match, so the later "onlevel" is hidden behind
    // "OnLevel".
    EXPECT_EQ(l.find_group("ONLEVEL"), a);
    EXPECT_EQ(l.find_group("Other"), nullptr);
    // find_trigger compares the event name exactly. That is how T2 is reached under "onlevel", and
    // why "ONLEVEL" finds nothing even though find_group accepts it.
    EXPECT_EQ(l.find_trigger("OnLevel", "T1"), a->triggers.at(0));
    EXPECT_EQ(l.find_trigger("OnLevel", "T2"), nullptr);
    EXPECT_EQ(l.find_trigger("onlevel", "T2"), b->triggers.at(0));
    EXPECT_EQ(l.find_trigger("ONLEVEL", "T1"), nullptr);
    EXPECT_EQ(l.find_trigger_by_id(2302), b->triggers.at(0));
    EXPECT_EQ(l.find_trigger_by_id(2303), nullptr);
    EXPECT_EQ(l.next_free_trigger_id(), 2303);
    EXPECT_EQ(a->find_by_id(2301), a->triggers.at(0));
}

TEST_F(ScrTagEventsTest, EnumerationSkipsGroupsWithoutTriggers) {
    TriggerGroupList empty;
    // The state must be null to start a walk. It stays null for an empty list, is set while
    // triggers are being returned, and is null again after the last one, so the variable can start
    // another walk.
    void* state = nullptr;
    EXPECT_EQ(empty.next_trigger_ref(&state), nullptr);
    EXPECT_EQ(state, nullptr);

    TriggerGroupList l;
    // Groups without triggers stand at the start, in the middle and at the end, the places where
    // stepping to the next group could stop early or return nothing.
    l.append(uNew<TriggerGroup>("G0"));
    TriggerGroup* g1 = uNew<TriggerGroup>("G1");
    g1->add_trigger("A", 2301, 1);
    g1->add_trigger("B", 2302, 1);
    l.append(g1);
    l.append(uNew<TriggerGroup>("G2"));
    TriggerGroup* g3 = uNew<TriggerGroup>("G3");
    g3->add_trigger("C", 2303, 1);
    l.append(g3);
    l.append(uNew<TriggerGroup>("G4"));
    std::vector<std::string> got;
    state = nullptr;
    for (const TagRef* r = l.next_trigger_ref(&state); r != nullptr; r = l.next_trigger_ref(&state)) {
        char text[TAGREF_TEXT_SIZE];
        tagref_get_text(r, text);
        got.emplace_back(text);
        EXPECT_NE(state, nullptr);
    }
    EXPECT_EQ(got, (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_EQ(state, nullptr);
}

class FixedLines : public ScrSubLines {
public:
    // The two answers select the two report forms: a line number for "Ev", and -1 for an event
    // that has no sub.
    int sub_line(const char* event) const override { return std::string(event) == "Ev" ? 7 : -1; }
};

TEST_F(ScrTagEventsTest, ReportLines) {
    TriggerGroupList l;
    TriggerGroup* a = uNew<TriggerGroup>("Ev");
    a->add_trigger("T1", 2301, 1);
    a->add_trigger("T2", 2302, 1);
    l.append(a);
    l.append(uNew<TriggerGroup>("None"));
    LineCollector out;
    // The result is the number of lines written, one per event.
    EXPECT_EQ(l.write_report(FixedLines(), out), 2);
    ASSERT_EQ(out.lines.size(), 2u);
    char head[200];
    EXPECT_EQ(out.lines[0], std::string(scr_format_key(head, sizeof head, "tsr_evttocline", "sd", "Ev", 7)) +
                                uMsgText("tsr_triggeredby") + "T1, T2");
    // With -1 for the line, the key without a number is used, and an event without triggers gets
    // no "triggered by" part.
    EXPECT_EQ(out.lines[1], scr_format_key(head, sizeof head, "tsr_evttoc", "s", "None"));
}

} // namespace
