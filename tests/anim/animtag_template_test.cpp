// Tests of template resolution, the field dispatch and the script tag check.
#include "tests/anim/anim_fixture.h"

#include <utility>

#include "anim/tgrep.h"
#include "base/key.h"

namespace {

// How the animation under test sits in its drawing.
enum Place {
    IN_COMPOSITE, // PAINT on a BOX that is a member of a COMPOSITE
    TOP_LEVEL,    // PAINT on a top-level BOX
};

// Fixture for the checks that go through the "pnt" table. The functions under test take the
// animation from the table's current_object, so a test picks its animation by setting that
// pointer, not by passing an object.
class AnimtagTemplate : public AnimTest {
protected:
    // When an ASSERT fails here, GoogleTest skips the test body but still runs TearDown, so table_
    // may still be null there.
    void SetUp() override {
        AnimTest::SetUp();
        ASSERT_EQ(anim_open_databases(), 0);
        table_ = anim_find_ct(anim_task, "pnt");
        ASSERT_NE(table_, nullptr);
        field_ = cdb_find_field(table_, "VALTAG");
        ASSERT_NE(field_, nullptr);
    }

    // The current object belongs to the test that built it, so the table lets go of it before the
    // base class cleans up.
    void TearDown() override {
        if (table_)
            table_->current_object = nullptr;
        // The mode is a global. Left at 1 by the last row of a table, it would change how later
        // tests in the same process resolve templates.
        anim_template_var_mode = 0;
        AnimTest::TearDown();
    }

    // A PAINT animation placed as asked, made the CT's current object.
    ObjRecord* animation(Place place) {
        // The PAINT is attached to the BOX first, and the BOX is then placed. If an object cannot
        // be made the result is null, which callers must check before they use it.
        ObjRecord* box = anim_test_object(GT_BOX, "#2");
        ObjRecord* paint = anim_test_object(GT_PAINT, "#3");
        if (!box || !paint)
            return nullptr;
        anim_test_attach(box, paint);
        if (place == IN_COMPOSITE) {
            ObjRecord* comp = object(GT_COMPOSITE, "#1");
            if (!comp)
                return nullptr;
            anim_fixture_add_member(comp, box);
        } else {
            // No composite holds a top-level box, so it is entered in the fixture's own object
            // list instead.
            objects_.push_back(box);
        }
        // Set only once the whole structure stands, so a failed build leaves the previous current
        // object in place.
        table_->current_object = paint;
        return paint;
    }

    TableDesc* table_ = nullptr;
    FieldDesc* field_ = nullptr;
};

// One call of animtag_resolve_template with its host answers and expected effects. In the rows,
// want is 3 for text without a template, 4 when the resolved text holds no template any more, 5
// when it is still a template, and -1 when the text is refused.
struct ResolveCase {
    int view;             // anim_template_var_mode
    Place place;          //
    const char* current;  // resolved text of an existing TVR, null for none
    const char* text;     // typed text
    int check_answer;     // host_template_check
    int rebind_answer;    // host_template_field_changed
    bool host_ref;        // host_template_add_ref gives an object
    const char* host_resolved; // resolved text the host delivers
    int want;
    const char* want_resolved;
    // Also tells which TVR the call must pass out on success: a nonzero count means the new one,
    // zero the existing one.
    int want_add;         // calls of host_template_add_ref
    int want_rebind;      // calls of host_template_field_changed
    // Checked only in rows that start with an existing TVR; elsewhere the false has no effect.
    bool want_tvr_kept;   // the existing TVR is still attached
    bool want_tv_root;    // the TV_ROOT box was shown
};

} // namespace

TEST_F(AnimtagTemplate, AnimtagResolveTemplateTable) {
    // For example, current "PUMP1" with typed "{tank}" and host text "LEVEL1" keeps the existing
    // TVR: no reference is added, host_template_field_changed is called once and the result is 4.
    // The same TVR with typed "LEVEL1" gives 3 and is removed, because plain text needs no
    // binding.
    const ResolveCase cases[] = {
        // Values shown (default variant).
        {0, IN_COMPOSITE, nullptr, "LEVEL1", 0, 0, true, "X", 3, "", 0, 0, false, false},
        {0, IN_COMPOSITE, nullptr, "{pump}", 0, 0, true, "PUMP1", 4, "PUMP1", 1, 0, false, false},
        {0, IN_COMPOSITE, nullptr, "{pump}", 0, 0, true, "{pump}", 5, "{pump}", 1, 0, false, false},
        {0, IN_COMPOSITE, nullptr, "{pump}", 0, 0, false, nullptr, -1, "", 1, 0, false, false},
        {0, IN_COMPOSITE, nullptr, "{pump", -1, 0, true, "X", -1, "", 0, 0, false, false},
        {0, IN_COMPOSITE, nullptr, "pump}", -1, 0, true, "X", -1, "", 0, 0, false, false},
        {0, TOP_LEVEL, nullptr, "{pump}", 0, 0, true, "X", -1, "", 0, 0, false, true},
        {0, TOP_LEVEL, nullptr, "LEVEL1", 0, 0, true, "X", 3, "", 0, 0, false, false},
        {0, IN_COMPOSITE, "PUMP1", "PUMP1", 0, 0, true, "X", 4, "PUMP1", 0, 0, true, false},
        {0, IN_COMPOSITE, "PUMP1", "LEVEL1", 0, 0, true, "X", 3, "", 0, 0, false, false},
        {0, IN_COMPOSITE, "PUMP1", "{tank}", 0, 0, true, "LEVEL1", 4, "LEVEL1", 0, 1, true, false},
        {0, IN_COMPOSITE, "PUMP1", "{tank}", 0, -1, true, "LEVEL1", -1, "", 0, 1, true, false},
        {0, IN_COMPOSITE, "{pump}", "{pump}", 0, 0, true, "X", 5, "{pump}", 0, 0, true, false},
        // An existing binding of a top-level object is re-bound, not refused.
        {0, TOP_LEVEL, "PUMP1", "{tank}", 0, 0, true, "LEVEL1", 4, "LEVEL1", 0, 1, true, false},
        // Template texts shown (the view's variant).
        {1, IN_COMPOSITE, nullptr, "{pump}", 0, 0, true, "PUMP1", 4, "PUMP1", 1, 0, false, false},
        {1, IN_COMPOSITE, "PUMP1", "{pump}", 0, 0, true, "{pump}", 5, "{pump}", 0, 1, true, false},
        {1, IN_COMPOSITE, "PUMP1", "{pump", -1, 0, true, "X", -1, "", 0, 0, true, false},
        {1, IN_COMPOSITE, nullptr, "{pump}", 0, 0, false, nullptr, -1, "", 1, 0, false, false},
        {1, TOP_LEVEL, "PUMP1", "{pump}", 0, 0, true, "X", -1, "", 0, 0, true, true},
        {1, IN_COMPOSITE, "PUMP1", "LEVEL1", 0, 0, true, "X", 3, "", 0, 0, false, false},
        {1, IN_COMPOSITE, nullptr, "LEVEL1", 0, 0, true, "X", 3, "", 0, 0, false, false},
    };
    for (const ResolveCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << "view " << c.view << " place " << c.place
                                          << " current " << (c.current ? c.current : "-")
                                          << " text " << c.text);
        // Each row gets a new animation, so a TVR left attached by one row cannot be found by the
        // next.
        ObjRecord* anim = animation(c.place);
        ASSERT_NE(anim, nullptr);
        // The TVR is bound to the field's id, which is also the id used to look for it after the
        // call.
        ObjRecord* old = c.current ? anim_test_tvr(anim, field_->id, c.current, c.current)
                                   : nullptr;
        ObjRecord* made = object(GT_TVR, "#9");
        // The reset stands between building the objects and setting the answers. The counts below
        // then cover the call under test alone, and the row's answers stay in force.
        testhost_reset();
        anim_template_var_mode = c.view;
        testhost_set_default("host_template_check", c.check_answer);
        testhost_set_default("host_template_field_changed", c.rebind_answer);
        testhost_set_template_answer(c.host_ref ? made : nullptr, c.host_resolved);
        // The starting text shows that the buffer is written on every path: rows that are refused
        // or hold no template expect an empty string, not "junk".
        char resolved[ANIMTAG_RESOLVED_SIZE] = "junk";
        ObjRecord* out = made; // must be overwritten
        EXPECT_EQ(animtag_resolve_template(table_, field_, c.text, resolved, &out), c.want);
        EXPECT_STREQ(resolved, c.want_resolved);
        EXPECT_EQ(testhost_count("host_template_add_ref"), c.want_add);
        EXPECT_EQ(testhost_count("host_template_field_changed"), c.want_rebind);
        ObjRecord* now = tgrep_find_tvr(anim, field_->id);
        // Without an existing TVR there is nothing to keep or remove, so the lookup result matters
        // only here. Pointers are compared, so a new TVR for the same field would not count as
        // kept.
        if (old) {
            EXPECT_EQ(now == old, c.want_tvr_kept);
            if (!c.want_tvr_kept) { // the lists were purged after the removal
                EXPECT_GE(testhost_count("host_template_menu_state"), 1);
            }
        }
        // The TVR is passed out while one remains or was made.
        ObjRecord* want_out = nullptr;
        // With 4 or 5 a binding exists. Typing "PUMP1" over a TVR already resolved to "PUMP1"
        // needs no host call, so want_add is 0 and the old TVR is expected; a fresh "{pump}" has
        // want_add 1 and expects the made one. Other results must pass out null.
        if (c.want == 4 || c.want == 5)
            want_out = c.want_add ? made : old;
        EXPECT_EQ(out, want_out);
        auto boxes = testhost_calls_of("host_message_box");
        if (c.want_tv_root) {
            // This must be fatal, since the lines below index the first box.
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].args.at(0), msg_lookup("TV_ROOT"));
            // Both sides of the comparison above come from the same lookup, so it would also hold
            // if the lookup merely gave back the key. This line rules that out.
            EXPECT_STRNE(msg_lookup("TV_ROOT"), "TV_ROOT");
            EXPECT_EQ(boxes[0].args.at(1), msg_lookup("ANMERR"));
            EXPECT_EQ(boxes[0].args.at(2), "32");
        } else {
            EXPECT_TRUE(boxes.empty());
        }
    }
}

// Without an animation even text in braces counts as no template, and the host is not called at
// all.
TEST_F(AnimtagTemplate, AnimtagResolveWithoutObjectIsNoTemplate) {
    char resolved[ANIMTAG_RESOLVED_SIZE];
    ObjRecord* out = nullptr;
    table_->current_object = nullptr;
    EXPECT_EQ(animtag_resolve_template(table_, field_, "{pump}", resolved, &out),
              ANIMTAG_TMPL_NONE);
    // A null table gives the same answer as a table without a current object. The out pointer may
    // be null as well.
    EXPECT_EQ(animtag_resolve_template(nullptr, field_, "{pump}", resolved, nullptr),
              ANIMTAG_TMPL_NONE);
    EXPECT_TRUE(testhost_calls().empty());
}

namespace {

// One call of animtag_validate_field. In want, 0 means the text is accepted and -1 that it is
// refused; many refusals show no box, so box can be null in either case.
struct DispatchCase {
    int type;            // FieldType
    uint32_t flags;      // FieldDesc flags (class and FD_*)
    const char* text;    // typed text
    int symid_answer;    // host_check_object_name
    int want;
    const char* box;     // text key of the one box shown, or null
};

} // namespace

TEST_F(AnimtagTemplate, AnimtagValidateFieldDispatch) {
    // The one permitted key: "HIGH" passes for a key field and "LOW" does not.
    KeyValue high{};
    std::snprintf(high.text, sizeof high.text, "HIGH");
    // The rows pair texts that lie close to a rule. TANK[2] is accepted and TANK[3] refused as
    // past the last index; "12.5E+3" is a number for this check and "12.5e3" is not. The first two
    // rows lack FC_STORED, so even "abc" passes for a numeric field.
    const DispatchCase cases[] = {
        {ct_expr, FC_TAGTYPE, "any + thing", 0, 0, nullptr}, // not stored: not checked
        {ct_numb, FC_TAGDIMEN, "abc", 0, 0, nullptr},
        {ct_numb, FC_STORED, "12.5E+3", 0, 0, nullptr},
        {ct_numb, FC_STORED, "12.5e3", 0, -1, nullptr},
        {ct_tag, FC_STORED, "LEVEL1", 0, 0, nullptr},
        {ct_rtag, FC_STORED, "TANK[3]", 0, -1, "VBADDIMSIZ"},
        {ct_dtag, FC_STORED, "bad name", 0, -1, "VBADTAGCHR"},
        {ct_ptag, FC_STORED, "TANK[2]", 0, 0, nullptr},
        {ct_tag, FC_STORED, "NOSUCH", 0, -1, nullptr}, // mode 1 creates: the dialog fails
        {ct_expr, FC_STORED, "LEVEL1 + 1", 0, -1, nullptr},
        {ct_expr, FC_STORED, "", 0, -1, nullptr},
        {ct_key, FC_STORED, "HIGH", 0, 0, nullptr},
        {ct_key, FC_STORED, "LOW", 0, -1, nullptr},
        {ct_char, FC_STORED | FD_DEFAULT, "", 0, -1, nullptr},
        {ct_char, FC_STORED, "text", 0, 0, nullptr},
        {ct_symid, FC_STORED, "", 0, -1, nullptr},
        {ct_symid, FC_STORED, "PUMPA", -1, -1, nullptr},
        {ct_symid, FC_STORED, "PUMPA", 0, 0, nullptr},
        {ct_symb, FC_STORED, "@#!", 0, 0, nullptr},
        {ct_tagnum, FC_STORED, "LEVEL1", 0, 0, nullptr},
        {ct_tagnum, FC_STORED, "7", 0, 0, nullptr},
        {ct_tagkey, FC_STORED, "'HIGH", 0, 0, nullptr},
        {ct_tagchar, FC_STORED, "'text", 0, 0, nullptr},
        {13, FC_STORED, "x", 0, -1, nullptr},
        {0, FC_STORED, "x", 0, -1, nullptr},
    };
    // With no current object nothing is resolved as a template, so the rows test the typed text
    // itself.
    table_->current_object = nullptr;
    for (const DispatchCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << "type " << c.type << " '" << c.text << "'");
        testhost_reset();
        testhost_set_default("host_check_object_name", c.symid_answer);
        // The tag dialog answers with failure, so an unknown tag such as NOSUCH ends as -1 instead
        // of being accepted as newly created.
        testhost_set_default("host_edit_tag", -1);
        FieldDesc f{};
        f.type = c.type;
        f.flags = c.flags;
        // Given to a tag field, this list would demand the tag type HIGH, and LEVEL1, an ANALOG
        // tag, would be refused for its type.
        f.keys = c.type == ct_key ? &high : nullptr; // for tag fields: allowed types
        f.keys2 = &high;
        // The function takes a writable buffer, so the literal is copied first.
        std::string buf(c.text);
        EXPECT_EQ(animtag_validate_field(table_, &f, buf.data()), c.want);
        auto boxes = testhost_calls_of("host_message_box");
        if (!c.box) {
            EXPECT_TRUE(boxes.empty());
            continue;
        }
        ASSERT_EQ(boxes.size(), 1u);
        char want[512];
        // The expected box is the catalogue text formatted with the typed text, so for TANK[3] it
        // must quote TANK[3].
        std::snprintf(want, sizeof want, msg_lookup(c.box), c.text);
        EXPECT_EQ(boxes[0].args.at(0), want);
    }
}

// The resolved text is what is checked; a text still a template passes
// unchecked, and the typed text is left as it was.
TEST_F(AnimtagTemplate, AnimtagValidateFieldChecksTheResolvedText) {
    struct Case {
        int type;
        const char* host_resolved;
        int want;
        const char* box;
    } cases[] = {
        {ct_numb, "12", 0, nullptr},
        {ct_numb, "LEVEL1", -1, nullptr},
        {ct_tag, "LEVEL1", 0, nullptr},
        {ct_tag, "TANK[3]", -1, "VBADDIMSIZ"},
        {ct_tag, "{tank}", 0, nullptr},  // still a template
        {ct_expr, "{tank}", 0, nullptr}, // unchecked, also for an expression
        {ct_expr, "LEVEL1", -1, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "type " << c.type << " " << c.host_resolved);
        // The box must be inside a composite. On a top-level box a new template reference is
        // refused before the host is asked, and no resolved text would reach the check.
        ObjRecord* anim = animation(IN_COMPOSITE);
        ASSERT_NE(anim, nullptr);
        ObjRecord* made = object(GT_TVR, "#9");
        testhost_reset();
        testhost_set_template_answer(made, c.host_resolved);
        FieldDesc f{};
        // The binding is kept under the field id, so the id is that of a real field while the type
        // changes from row to row.
        f.id = field_->id;
        f.type = c.type;
        f.flags = FC_STORED;
        // Declared inside the loop so that each row starts from the typed text again, whatever the
        // last call did to it.
        char text[] = "{tank}";
        EXPECT_EQ(animtag_validate_field(table_, &f, text), c.want);
        EXPECT_STREQ(text, "{tank}");
        // The count is 1 in refused rows too, because the reference has to exist before there is a
        // resolved text to check.
        EXPECT_EQ(testhost_count("host_template_add_ref"), 1);
        auto boxes = testhost_calls_of("host_message_box");
        if (!c.box) {
            EXPECT_TRUE(boxes.empty());
            continue;
        }
        ASSERT_EQ(boxes.size(), 1u);
        char want[512];
        // The box quotes the resolved text, here TANK[3], and not the "{tank}" that was typed.
        std::snprintf(want, sizeof want, msg_lookup(c.box), c.host_resolved);
        EXPECT_EQ(boxes[0].args.at(0), want);
    }
}

// A new tag named through a template variable whose reference carries tag
// definition values is added directly, in the current domain.
TEST_F(AnimtagTemplate, AnimtagTagThroughTemplateTakesCurrentDomain) {
    ObjRecord* anim = animation(IN_COMPOSITE);
    ASSERT_NE(anim, nullptr);
    ObjRecord* made = object(GT_TVR, "#9");
    // USER differs from the SHARED domain used by other tests, so the stored record shows whether
    // the current domain was taken over.
    std::snprintf(anim_xref_domain, sizeof anim_xref_domain, "USER");
    testhost_set_template_answer(made, "NEWTANK[1]");
    // The answer 0 says that the reference supplies tag definition values. With -1 the tag dialog
    // would be asked instead.
    testhost_script("host_tag_dialog_values", 0);
    char text[] = "{tank}";
    ASSERT_EQ(animtag_validate_field(table_, field_, text), 0);
    EXPECT_EQ(testhost_count("host_edit_tag"), 0);
    ASSERT_EQ(testhost_count("host_tag_dialog_values"), 1);
    // Pointers are recorded as the word "ptr", so this shows that an object was passed but not
    // which one.
    EXPECT_EQ(testhost_last("host_tag_dialog_values").args.at(0), "ptr"); // the new TVR
    TagRecord rec{};
    // The tag is stored under its bare name; the index in the typed text only shapes its
    // dimension.
    ASSERT_EQ(tagdb_read_tag(nullptr, "NEWTANK", &rec), 0);
    EXPECT_STREQ(rec.domain, "USER");
    // The dimension is a count and the index starts at 0, so NEWTANK[1] needs 2 elements.
    EXPECT_STREQ(rec.dimen, "2");
    // The tag passes the next check in USER.
    testhost_reset();
    // Clearing the current object makes the second check run on the plain name, without a template
    // binding from the first.
    table_->current_object = nullptr;
    char again[] = "NEWTANK[1]";
    EXPECT_EQ(animtag_validate_field(table_, field_, again), 0);
    EXPECT_TRUE(testhost_calls_of("host_message_box").empty());
}

namespace {

// The attribute sets (message 95) a scripted object received: id and text.
std::vector<std::pair<int, std::string>>& script_sets() {
    // The list outlives a single test, so scripted() empties it each time it builds an object.
    static std::vector<std::pair<int, std::string>> sets;
    return sets;
}

// Stands in front of the object's class procedure. It keeps attribute sets that carry a request
// and answers 1 for them; everything else, including a set with a null argument, goes on to the
// class.
int script_record_proc(DrawingRecord* d, ObjRecord* o, int16_t msg, void* arg) {
    if (msg == GOM_SET_ATTR && arg) {
        auto* req = static_cast<GobjAttrReq*>(arg);
        // The value is copied into a string, so the record stays valid after the caller's buffer
        // is gone.
        script_sets().emplace_back(req->id, static_cast<const char*>(req->value));
        return 1;
    }
    // The call must go through the class. The object's own proc is this function, and calling that
    // would recurse without end.
    return o->cls->proc(d, o, msg, arg);
}

class AnimtagScriptTag : public AnimTest {
protected:
    void SetUp() override {
        AnimTest::SetUp();
        ASSERT_EQ(anim_open_databases(), 0);
        table_ = anim_find_ct(anim_task, "scrivane");
        ASSERT_NE(table_, nullptr);
    }

    // A scripted object on a BOX inside a COMPOSITE.
    ObjRecord* scripted() {
        ObjRecord* comp = object(GT_COMPOSITE, "#1");
        ObjRecord* box = anim_test_object(GT_BOX, "#2");
        ObjRecord* tso = anim_test_object(GT_TSO, "#3");
        if (!comp || !box || !tso)
            return nullptr;
        anim_fixture_add_member(comp, box);
        anim_test_attach(box, tso);
        // Replaced only after attaching, so messages sent while the object is being built reach
        // the class's own procedure.
        tso->proc = script_record_proc;
        script_sets().clear();
        return tso;
    }

    TableDesc* table_ = nullptr;
};

} // namespace

TEST_F(AnimtagScriptTag, AnimtagScriptTagTable) {
    struct Case {
        const char* text;
        const char* host_resolved; // the new TVR's resolved text, null: no TVR made
        int edit_answer;           // host_edit_tag
        // Here 1 is a pass and 0 a refusal, unlike animtag_validate_field, where 0 is the pass.
        int want;
        // Text is stored only when a template resolved to a valid tag. Plain "LEVEL1" passes
        // without being stored, and so does "{tank}" when it resolves to itself.
        const char* stored;        // the text stored under 2301, null for none
    } cases[] = {
        {"LEVEL1", nullptr, 0, 1, nullptr},
        {"TANK[3]", nullptr, 0, 0, nullptr},
        {"NOSUCH", nullptr, 0, 1, nullptr},  // created through the tag dialog
        {"NOSUCH", nullptr, -1, 0, nullptr}, // the dialog failed
        {"{tank}", "LEVEL1", 0, 1, "LEVEL1"},
        {"{tank}", "TANK[3]", 0, 0, nullptr},
        {"{tank}", "{tank}", 0, 1, nullptr},
        {"{tank}", nullptr, 0, 0, nullptr}, // the host made no reference
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.text << " -> "
                                          << (c.host_resolved ? c.host_resolved : "-"));
        ObjRecord* tso = scripted();
        ASSERT_NE(tso, nullptr);
        ObjRecord* made = object(GT_TVR, "#9");
        // The last row sets no template answer and relies on this reset to drop the one from the
        // row before.
        testhost_reset();
        testhost_set_default("host_edit_tag", c.edit_answer);
        if (c.host_resolved)
            testhost_set_template_answer(made, c.host_resolved);
        EXPECT_EQ(animtag_check_script_tag(c.text, tso, 2301), c.want);
        if (c.stored) {
            ASSERT_EQ(script_sets().size(), 1u);
            EXPECT_EQ(script_sets()[0].first, 2301);
            EXPECT_EQ(script_sets()[0].second, c.stored);
        } else {
            EXPECT_TRUE(script_sets().empty());
        }
        // Holds after passing and refused rows alike: the check leaves no current object behind in
        // the script table.
        EXPECT_EQ(table_->current_object, nullptr);
        EXPECT_EQ(testhost_count("host_show_message"), 0);
    }
}

TEST_F(AnimtagScriptTag, AnimtagScriptTagWithoutTableOrField) {
    ObjRecord* tso = scripted();
    ASSERT_NE(tso, nullptr);
    // No field has the id 9999. The call below has the right id but no task to find the table in,
    // and both must end with the same message.
    EXPECT_EQ(animtag_check_script_tag("LEVEL1", tso, 9999), 0);
    TaskDesc* saved = anim_task;
    anim_task = nullptr;
    EXPECT_EQ(animtag_check_script_tag("LEVEL1", tso, 2301), 0);
    // Put back before the first ASSERT, because a failing ASSERT leaves the test at once and later
    // tests would find no task.
    anim_task = saved;
    auto shown = testhost_calls_of("host_show_message");
    ASSERT_EQ(shown.size(), 2u);
    for (const TestHostCall& call : shown) {
        EXPECT_EQ(call.args.at(0), msg_lookup("MISSINGSCV"));
        EXPECT_EQ(call.args.at(1), msg_lookup("ERROR"));
    }
    EXPECT_EQ(testhost_count("host_message_box"), 0);
}

// A script tag list with an unknown tag passes; one with a tag of a type
// the script field does not allow does not.
TEST_F(AnimtagScriptTag, AnimtagScriptTagsRefuseATypeOutsideTheList) {
    FieldDesc* field = anim_find_field(table_, 2301);
    ASSERT_NE(field, nullptr);
    KeyValue analog{};
    std::snprintf(analog.text, sizeof analog.text, "ANALOG");
    KeyValue* saved = field->keys;
    // The field belongs to the loaded table, not to this test, and now points at a local variable.
    // It has to be restored before the function returns.
    field->keys = &analog;
    const char* unknown[] = {"LEVEL1", "NOSUCHTAG"};
    const char* refused[] = {"LEVEL1", "PUMP1"}; // PUMP1 is DIGITAL
    // Neither expected value is 7, so both calls are shown to write the index.
    int index = 7;
    EXPECT_EQ(animtag_check_script_tags(unknown, 2, &index), 1);
    EXPECT_EQ(index, -1);
    // The index counts from 0 and names the text that failed, here PUMP1 in second place.
    EXPECT_EQ(animtag_check_script_tags(refused, 2, &index), 0);
    EXPECT_EQ(index, 1);
    field->keys = saved;
    // One box for both calls together: the list with the unknown tag passed without showing any.
    ASSERT_EQ(testhost_count("host_message_box"), 1);
    EXPECT_EQ(testhost_last("host_message_box").args.at(0), msg_lookup("typelist"));
}
