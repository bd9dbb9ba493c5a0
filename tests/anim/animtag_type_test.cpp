// Tests of the tag type checks against the fixture's tag database.
#include "tests/anim/anim_fixture.h"

#include "base/key.h"

// The two refusals are told apart by their box: badtype for a name the type table does not know,
// typelist for a known type outside the field's list. Without a field there is no list, so any
// known type passes.
TEST_F(AnimTest, AnimtagTypeChecks) {
    ASSERT_EQ(anim_open_databases(), 0);
    KeyValue allowed{};
    std::snprintf(allowed.text, sizeof allowed.text, "ANALOG");
    // All other members stay zero; the check is given only the list of allowed types.
    FieldDesc with_list{};
    with_list.keys = &allowed;
    struct Case {
        FieldDesc* field;
        const char* type;
        int want;
        const char* box; // the text key of the box, or null
    } cases[] = {
        {nullptr, "DIGITAL", 0, nullptr},
        {nullptr, "ANALOG", 0, nullptr},
        {nullptr, "NOSUCH", -1, "badtype"},
        {nullptr, "", -1, "badtype"},
        {&with_list, "ANALOG", 0, nullptr},
        {&with_list, "DIGITAL", -1, "typelist"},
        {&with_list, "NOSUCH", -1, "badtype"}, // the type table is asked first
    };
    for (const Case& c : cases) {
        testhost_reset();
        EXPECT_EQ(animtag_check_type(c.field, c.type), c.want) << c.type;
        auto boxes = testhost_calls_of("host_message_box");
        if (!c.box) {
            EXPECT_TRUE(boxes.empty()) << c.type;
            continue;
        }
        ASSERT_EQ(boxes.size(), 1u) << c.type;
        EXPECT_EQ(boxes[0].args.at(0), msg_lookup(c.box)) << c.type;
        EXPECT_STRNE(msg_lookup(c.box), c.box); // the catalogue text, not the key
        EXPECT_EQ(boxes[0].args.at(1), msg_lookup("ERROR"));
        EXPECT_EQ(boxes[0].args.at(2), "32");
    }
}

TEST_F(AnimTest, AnimtagTagTypeCutsTrailingBlanks) {
    ASSERT_EQ(anim_open_databases(), 0);
    char buf[16];
    // Fatal on failure, because the buffer has no contents of its own and the lines below read it.
    ASSERT_EQ(animtag_tag_type(buf, "LEVEL1", sizeof buf), 0);
    EXPECT_STRNE(buf, "");
    EXPECT_NE(buf[std::strlen(buf) - 1], ' ') << "'" << buf << "'";
    EXPECT_NE(animtag_tag_type(buf, "NOSUCHTAG", sizeof buf), 0);
}

namespace {

// One call of animtag_check_tag. SETPOINT shows what the domain does: as a USER tag it is refused
// under SHARED and accepted under USER, while the SHARED tag LEVEL1 is accepted under both.
struct TagCase {
    const char* domain; // anim_xref_domain
    const char* text;
    // Decides what an unknown tag leads to. Mode 2 only reports it, with -3 and no dialog; mode 1
    // goes on to create it.
    int mode;
    // Sets FD_DEFAULT, which turns empty text from accepted into refused, without a box.
    bool required;
    int want;
    const char* box; // text key of the one box shown, or null for none
};

} // namespace

TEST_F(AnimTest, AnimtagCheckTagTable) {
    ASSERT_EQ(anim_open_databases(), 0);
    // A text starting with a question mark passes even with a blank in it, while "bad name" does
    // not. TANK[3] and TANK[1][1] share a box, so an index too high and an index too many are
    // reported alike. The long name has 33 characters.
    const TagCase cases[] = {
        {"SHARED", "", 1, false, 0, nullptr},
        {"SHARED", "", 1, true, -1, nullptr},
        {"SHARED", "LEVEL1", 1, false, 0, nullptr},
        {"SHARED", "TANK[2]", 1, false, 0, nullptr},
        {"SHARED", "TANK[3]", 1, false, -1, "VBADDIMSIZ"},
        {"SHARED", "TANK[1][1]", 1, false, -1, "VBADDIMSIZ"},
        {"SHARED", "?bad name", 1, false, 0, nullptr},
        {"SHARED", "bad name", 1, false, -1, "VBADTAGCHR"},
        {"SHARED", "TANK[x]", 1, false, -1, "VBADDIMSYN"},
        {"SHARED", "ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFG", 1, false, -1, "VBADTAGSIZ"},
        {"SHARED", "SETPOINT", 1, false, -1, nullptr}, // USER tag under SHARED: no box
        {"USER", "SETPOINT", 1, false, 0, nullptr},
        {"USER", "LEVEL1", 1, false, 0, nullptr}, // USER lies under SHARED
        {"SHARED", "NOSUCHTAG", 2, false, -3, nullptr},
    };
    for (const TagCase& c : cases) {
        testhost_reset();
        std::snprintf(anim_xref_domain, sizeof anim_xref_domain, "%s", c.domain);
        FieldDesc f{};
        f.type = ct_tag;
        f.flags = FC_STORED | (c.required ? FD_DEFAULT : 0);
        EXPECT_EQ(animtag_check_tag(nullptr, &f, c.text, c.mode, nullptr), c.want) << c.text;
        auto boxes = testhost_calls_of("host_message_box");
        // Holds for the unknown tag as well, since mode 2 must not open the dialog.
        EXPECT_EQ(testhost_count("host_edit_tag"), 0) << c.text;
        if (!c.box) {
            EXPECT_TRUE(boxes.empty()) << c.text;
            continue;
        }
        ASSERT_EQ(boxes.size(), 1u) << c.text;
        char want[512];
        std::snprintf(want, sizeof want, msg_lookup(c.box), c.text);
        EXPECT_EQ(boxes[0].args.at(0), want) << c.text;
        EXPECT_EQ(boxes[0].args.at(1), msg_lookup("ANMERR"));
        EXPECT_EQ(boxes[0].args.at(2), "32");
    }
}

TEST_F(AnimTest, AnimtagQuestionMarkNeedsNoDatabase) {
    // The databases stay closed: a lookup would refuse.
    FieldDesc f{};
    f.type = ct_tag;
    f.flags = FC_STORED;
    EXPECT_EQ(animtag_check_tag(nullptr, &f, "?no good!", 1, nullptr), 0);
    // LEVEL1 is a known tag and passes once the databases are open, so this failure shows that
    // they are closed and that the line above needed no lookup.
    EXPECT_EQ(animtag_check_tag(nullptr, &f, "LEVEL1", 1, nullptr), -1);
    EXPECT_EQ(testhost_count("host_message_box"), 0);
}

TEST_F(AnimTest, AnimtagRefusedTypeShowsTypelist) {
    ASSERT_EQ(anim_open_databases(), 0);
    KeyValue analog{};
    std::snprintf(analog.text, sizeof analog.text, "ANALOG");
    FieldDesc f{};
    f.type = ct_tag;
    f.flags = FC_STORED;
    f.keys = &analog;
    EXPECT_EQ(animtag_check_tag(nullptr, &f, "LEVEL1", 1, nullptr), 0);
    EXPECT_EQ(animtag_check_tag(nullptr, &f, "PUMP1", 1, nullptr), -1);
    // The count covers both calls, so the accepted ANALOG tag showed no box.
    ASSERT_EQ(testhost_count("host_message_box"), 1);
    EXPECT_EQ(testhost_last("host_message_box").args.at(0), msg_lookup("typelist"));
}

TEST_F(AnimTest, AnimtagUnknownTagOpensTheTagDialog) {
    ASSERT_EQ(anim_open_databases(), 0);
    TableDesc* t = anim_find_ct(anim_task, "pnt");
    ASSERT_NE(t, nullptr);
    FieldDesc f{};
    f.type = ct_tag;
    f.flags = FC_STORED;
    // The expected flags follow from two conditions. The value starts at 17, drops by 16 while a
    // template dialog is running and grows by 4 when the task has a graphic title: 17, 1, 21 and
    // 5.
    struct Case {
        int tmpl_running;
        bool gtitle;
        // Only 0 counts as success; 1 and -1 both make the check return -1.
        int answer;
        int want_flags;
        int want;
    } cases[] = {
        {0, false, 0, 17, 0},
        {1, false, 0, 1, 0},
        {0, true, 0, 21, 0},
        {1, true, 0, 5, 0},
        {0, false, 1, 17, -1}, // the dialog was cancelled
        {0, false, -1, 17, -1},
    };
    AcGraphicTitle title{};
    AcGraphicTitle* saved = t->task->gtitle;
    for (const Case& c : cases) {
        testhost_reset();
        tmpl_dialog_running = c.tmpl_running;
        t->task->gtitle = c.gtitle ? &title : nullptr;
        testhost_script("host_edit_tag", c.answer);
        EXPECT_EQ(animtag_check_tag(t, &f, "NEW[4][2]", 1, nullptr), c.want);
        ASSERT_EQ(testhost_count("host_edit_tag"), 1);
        TestHostCall call = testhost_last("host_edit_tag");
        // The dialog gets the whole text with its indexes, not just the tag name.
        EXPECT_EQ(call.args.at(1), "NEW[4][2]");
        EXPECT_EQ(call.args.at(5), std::to_string(c.want_flags));
    }
    // The title is a local variable, so the task must not keep pointing at it after the test.
    t->task->gtitle = saved;
    tmpl_dialog_running = 0;
}

// The tag definition values of a reference object lead to a direct add:
// what the object leaves empty is filled in.
TEST_F(AnimTest, AnimtagTagFromReferenceValuesIsAddedDirectly) {
    ASSERT_EQ(anim_open_databases(), 0);
    // A plain BOX is enough as the reference object, because the scripted host answer decides
    // whether it has values.
    ObjRecord* tvr = object(GT_BOX, "#5");
    ASSERT_NE(tvr, nullptr);
    FieldDesc f{};
    f.type = ct_tag;
    f.flags = FC_STORED;
    for (const char* domain : {"SHARED", "USER"}) {
        testhost_reset();
        std::snprintf(anim_xref_domain, sizeof anim_xref_domain, "%s", domain);
        // Each pass needs its own name. A tag made under SHARED is visible from USER, so with a
        // common name the second pass would find it and add nothing.
        std::string name = std::string("NEW") + domain;
        std::string text = name + "[4][2]";
        testhost_script("host_tag_dialog_values", 0);
        ASSERT_EQ(animtag_check_tag(nullptr, &f, text.c_str(), 1, tvr), 0) << domain;
        EXPECT_EQ(testhost_count("host_edit_tag"), 0);
        TagRecord rec{};
        ASSERT_EQ(tagdb_read_tag(nullptr, name.c_str(), &rec), 0) << name;
        // Each index n needs n + 1 elements, so [4][2] becomes "5,3".
        EXPECT_STREQ(rec.dimen, "5,3");
        EXPECT_STREQ(rec.domain, domain);
        // The type used when the field has no default type; the block after the loop sets one.
        EXPECT_STREQ(rec.type, "DIGITAL");
        EXPECT_STREQ(rec.msglen, "0");
        // The tag just made passes the next check in the same domain.
        testhost_reset();
        // No reference object is passed this time, so the text can pass quietly only if the tag is
        // found.
        EXPECT_EQ(animtag_check_tag(nullptr, &f, text.c_str(), 1, nullptr), 0) << domain;
        EXPECT_EQ(testhost_count("host_message_box"), 0);
    }
    // A field with a default type gives that type.
    char analog[] = "ANALOG";
    f.def = analog;
    testhost_script("host_tag_dialog_values", 0);
    ASSERT_EQ(animtag_check_tag(nullptr, &f, "NEWANALOG", 1, tvr), 0);
    TagRecord rec{};
    ASSERT_EQ(tagdb_read_tag(nullptr, "NEWANALOG", &rec), 0);
    EXPECT_STREQ(rec.type, "ANALOG");
    EXPECT_STREQ(rec.dimen, "");
    // Without values from the object the dialog is asked instead.
    testhost_reset();
    testhost_script("host_tag_dialog_values", -1);
    // The result is 0 because the dialog reports success, although no tag was stored.
    EXPECT_EQ(animtag_check_tag(nullptr, &f, "OTHERNEW", 1, tvr), 0);
    EXPECT_EQ(testhost_count("host_edit_tag"), 1);
    EXPECT_NE(tagdb_read_tag(nullptr, "OTHERNEW", &rec), 0); // the recording host adds nothing
}

TEST_F(AnimTest, AnimtagTagOrConstantByClass) {
    ASSERT_EQ(anim_open_databases(), 0);
    KeyValue high{};
    std::snprintf(high.text, sizeof high.text, "HIGH");
    // A leading apostrophe marks a constant in the character and key rows. What follows is free
    // for ct_tagchar, where it may even be empty, but for ct_tagkey it must be a permitted key.
    struct Case {
        int type;
        const char* text;
        int want;
    } cases[] = {
        {ct_tagnum, "LEVEL1", 0},
        {ct_tagnum, "12.5E+3", 0},
        {ct_tagnum, "12.5e3", -1},
        {ct_tagnum, "", 0},
        {ct_tagnum, "NOSUCH1", -1}, // mode 0 creates; the tag dialog fails here
        {ct_tagchar, "'any text", 0},
        {ct_tagchar, "'", 0},
        {ct_tagkey, "'HIGH", 0},
        {ct_tagkey, "'LOW", -1},
        {ct_tagnum, "#x", -1},
    };
    for (const Case& c : cases) {
        testhost_reset();
        testhost_set_default("host_edit_tag", -1);
        FieldDesc f{};
        f.type = c.type;
        f.flags = FC_STORED;
        // Constants of a ct_tagkey field are compared with this list, so 'HIGH passes and 'LOW
        // fails.
        f.keys2 = &high;
        std::string buf(c.text);
        EXPECT_EQ(animtag_check_tag_or_constant(nullptr, &f, buf.data(), nullptr), c.want)
            << c.type << " '" << c.text << "'";
    }
}

TEST_F(AnimTest, AnimtagScriptTags) {
    ASSERT_EQ(anim_open_databases(), 0);
    struct Case {
        std::vector<const char*> texts;
        int template_answer; // host_template_check
        int want;
        // The position, from 0, of the first text that fails, or -1 when none does. In the second
        // row both TANK[3] and SETPOINT are bad, and 1 is expected.
        int want_index;
    } cases[] = {
        {{"LEVEL1", "NOSUCHTAG", "TANK[1]"}, 0, 1, -1}, // an unknown tag passes
        {{"LEVEL1", "TANK[3]", "SETPOINT"}, 0, 0, 1},
        {{"LEVEL1", "SETPOINT"}, 0, 0, 1}, // a USER tag under SHARED
        {{"{tank}", "LEVEL1"}, 0, 1, -1},
        {{"LEVEL1", "{tank"}, -1, 0, 1},
        {{}, 0, 1, -1},
    };
    for (const Case& c : cases) {
        testhost_reset();
        testhost_set_default("host_template_check", c.template_answer);
        int index = 7;
        // An empty list passes: with a count of 0 there is no text to refuse.
        EXPECT_EQ(animtag_check_script_tags(c.texts.data(), (int)c.texts.size(), &index), c.want);
        EXPECT_EQ(index, c.want_index);
        // Unknown tags in a script list are let through without being created, so the dialog stays
        // closed.
        EXPECT_EQ(testhost_count("host_edit_tag"), 0);
    }
}

TEST_F(AnimTest, AnimtagScriptTagsWithoutScriptTable) {
    TaskDesc* saved = anim_task;
    anim_task = nullptr;
    const char* texts[] = {"LEVEL1"};
    int index = 7;
    EXPECT_EQ(animtag_check_script_tags(texts, 1, &index), 0);
    // The return value alone tells of the failure here. An index of -1 with a result of 0 means
    // that no single text was at fault.
    EXPECT_EQ(index, -1);
    // Restored before the ASSERT below, which could leave the test early and strand later tests
    // without a task.
    anim_task = saved;
    ASSERT_EQ(testhost_count("host_show_message"), 1);
    EXPECT_EQ(testhost_last("host_show_message").args.at(0), msg_lookup("MISSINGSCV"));
    EXPECT_STRNE(msg_lookup("MISSINGSCV"), "MISSINGSCV");
}
