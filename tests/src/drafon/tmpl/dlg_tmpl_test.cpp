// Tests of template references and variable lists: the brace check, the
// scan of a reference against its template's variables, the Define
// Template Variable dialog and the variable-name check, the list
// operations that Combine and Separate run.
#include "tests/src/drafon/anim/dlg_anim_fixture.h"

#include <QDir>
#include <QImage>

#include "anim/tgrep.h"
#include "base/host.h"
#include "graphics/tvo.h"
#include "src/drafon/dialogs/dlg_tmpl_ref.h"
#include "src/drafon/dialogs/dlg_tmpl_var.h"
#include "src/drafon/dialogs/dlg_tvo.h"
#include "src/drafon/core/ed_notify.h"
#include "tests/platform/gdi/lsan_qt.h"
#include "tests/support/run_program.h"

#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "anim/sp.h"
#include "cfgdb/ac_cat.h"
#include "cfgdb/sec_class.h"
#include "tests/support/fault.h"
#include "tests/support/tempdir.h"
#include "tests/src/drafon/tmpl/tmpl_ctobj.h"
#include "tests/src/drafon/tmpl/tmpl_task_root.h"
#include "tests/support/xbase_read.h"

namespace {

// Shared ground for the template tests below. A test builds a composite with make_template, hangs
// a variable list on it with variables, scripts the dialogs it expects through hook, calls the
// function under test and then reads shown, entry or the reference's attributes. In the reference,
// 1990 holds the field id, 1991 the field type, 1993 the text as typed with its braces and 1994
// the resolved text. Scripts must be set before the call, because the dialogs run inside it.
class DlgTmplFixture : public DlgAnimFixture {
protected:
    static UiDlgAction text_act(int control, const char* text) {
        return UiDlgAction{UiDlgAction::TEXT, control, -1, text};
    }
    static UiDlgAction click_act(int control) {
        return UiDlgAction{UiDlgAction::CLICK, control, -1, ""};
    }
    // The text of a message key formatted with one argument.
    static std::string message(const char* key, const char* arg = nullptr) {
        // The texts are loaded before the lookup. Without an argument the text goes through "%s",
        // so a format sign in it stays as it is; shown_key relies on that to cut the text at its
        // first '%'.
        animtag_load_messages();
        char buf[512];
        if (arg)
            std::snprintf(buf, sizeof buf, msg_lookup(key), arg);
        else
            std::snprintf(buf, sizeof buf, "%s", msg_lookup(key));
        return buf;
    }
    // The boxes shown since the last clear.
    std::vector<std::string> shown() const { return boxes(""); }

    // A template: a composite holding a box with an input-text animation;
    // the animation's TVR for field 1352 (none linked when tvr is false).
    struct Template {
        ObjRecord* composite;
        ObjRecord* member;
        ObjRecord* anim;
        ObjRecord* tvr;
    };
    Template make_template() {
        // The objects are linked by hand. gobj_append only extends the list, so each append needs
        // its own attached_count++, and the TVR, made with plain gobj_create, needs its parent set
        // before anything can walk up from it to the composite. No variable list and no
        // GOBJ_F_TEMPLATE mark is made here; tests that need them add them.
        Template t{};
        t.member = gobj_create(drawing, "BOX");
        ed_name_new_object(ctx, t.member, 1);
        t.composite = composite({t.member});
        t.anim = gobj_create_attached(drawing, t.member, GT_TINPUT);
        gobj_append(&t.member->first_attached, t.anim);
        t.member->attached_count++;
        t.tvr = gobj_create(drawing, "TVR");
        t.tvr->parent = t.anim;
        gobj_append(&t.anim->first_attached, t.tvr);
        t.anim->attached_count++;
        // Ties the reference to field 1352, the id the field tests look up in table 1117. The cast
        // is needed because the request carries a non-const pointer for reading and setting alike.
        GobjAttrReq r = {1990, 0, const_cast<char*>("1352")};
        gobj_send(drawing, t.tvr, GOM_SET_ATTR, &r);
        return t;
    }
    // The TVO of a template's composite with the entries (name, value).
    ObjRecord* variables(ObjRecord* owner, std::vector<std::pair<const char*, const char*>> vars,
                         const char* prompt = "") {
        // Mind the names: tvo_add takes name, prompt, value, but the entry keeps the prompt in its
        // member value and the variable's value in text. So {"v", "TANK1"} with the prompt "Tank"
        // gives value "Tank" and text "TANK1". All entries of one call share the prompt.
        ObjRecord* tvo = dlg_new_tvo(ctx, owner, 0);
        EXPECT_NE(tvo, nullptr);
        for (auto& v : vars)
            tvo_add(tvo, v.first, prompt, v.second, 0);
        return tvo;
    }
    static TvoEntry* entry(ObjRecord* tvo, const char* name) {
        // Walks the ring from its head and returns the first entry of that name, so a later
        // duplicate is not found this way. The result points into the list itself and can be
        // written through. A missing list gives null, like a missing name.
        TvoData* t = tvo_data(tvo);
        for (TvoEntry* e = t ? tvo_entry_next(t->ring) : nullptr; e; e = tvo_entry_next(e))
            if (std::strncmp(e->name, name, sizeof e->name) == 0)
                return e;
        return nullptr;
    }
};

// ---- Brace syntax and variable names --------------------------------------------------

class DlgTmplRefCheck : public DlgTmplFixture {};

TEST_F(DlgTmplRefCheck, BraceErrorsNameTheirCause) {
    // One character more than the longest accepted name, which has 30.
    const std::string name31(31, 'n');
    const std::string long_ref = "{" + name31 + "}";
    // The closing brace sits at index 48, behind the 48 characters that a reference can hold. The
    // case expects no error although the same stray brace in "a}" is refused, so the check must
    // stop at 48.
    const std::string past48 = std::string(48, 'x') + "}";
    struct Case {
        std::string text;
        const char* key; // null: accepted
    } cases[] = {
        {"{a}_1", nullptr},       {"{}", "TV_ZEROLEN"},   {"{a{b}}", "TV_NEST"},
        {"a}", "TV_CBRACE"},      {"{abc", "TV_OBRACE"},  {"{1a}", "TV_BADNAME"},
        {"{a-b}", "TV_BADNAME"},  {"{.a}", "TV_BADNAME"}, {"{a$b@c.d}", nullptr},
        {long_ref, "TV_TOOLONG"}, {past48, nullptr},
    };
    for (const Case& c : cases) {
        // Drops the boxes of the case before, so that the count of one below belongs to this text
        // alone.
        hook.clear();
        const int r = host_template_check(c.text.c_str());
        if (!c.key) {
            EXPECT_EQ(r, 0) << c.text;
            EXPECT_TRUE(shown().empty()) << c.text;
            continue;
        }
        EXPECT_EQ(r, -1) << c.text;
        // The too-long message quotes the text from behind the opening brace, closing brace
        // included: 31 times n and "}" make the 32 characters compared here. The other messages
        // take no argument.
        const std::string want = std::strcmp(c.key, "TV_TOOLONG") == 0
                                     ? message(c.key, (name31 + "}").substr(0, 32).c_str())
                                     : message(c.key);
        ASSERT_EQ(shown().size(), 1u) << c.text;
        EXPECT_NE(shown()[0].find(want), std::string::npos) << c.text << ": " << shown()[0];
        // The caption is recorded together with the text, so one string is searched for both.
        // message has loaded the texts by now, so a bare lookup is enough.
        EXPECT_NE(shown()[0].find(msg_lookup("ANMERR")), std::string::npos) << c.text;
    }
}

TEST_F(DlgTmplRefCheck, VariableNamesFollowTheNameRules) {
    struct Case {
        const char* name;
        const char* key;
    } cases[] = {
        {"a$b@c.d", nullptr},
        {"_x9", nullptr},
        {"abcdefghijabcdefghijabcdefghij", nullptr}, // 30
        {"", "TV_ZEROLEN"},
        {"9a", "TV_BADNAME"},
        {".a", "TV_BADNAME"},
        {"a b", "TV_BADNAME"},
    };
    for (const Case& c : cases) {
        hook.clear();
        TvoEntry e{};
        std::snprintf(e.name, sizeof e.name, "%s", c.name);
        // This check answers 1 for a good name and 0 for a refused one, unlike
        // host_template_check, which gives 0 and -1.
        EXPECT_EQ(dlg_check_variable_name(&e), c.key ? 0 : 1) << c.name;
        if (c.key) {
            ASSERT_EQ(shown().size(), 1u) << c.name;
            EXPECT_NE(shown()[0].find(message(c.key)), std::string::npos) << shown()[0];
        } else {
            EXPECT_TRUE(shown().empty()) << c.name;
        }
    }
    // 31 characters fill the 32-byte field.
    TvoEntry e{};
    // Only 31 bytes are set; the zeroed record supplies the terminator at index 31, which the "%s"
    // in message needs.
    std::memset(e.name, 'a', 31);
    hook.clear();
    EXPECT_EQ(dlg_check_variable_name(&e), 0);
    ASSERT_EQ(shown().size(), 1u);
    EXPECT_NE(shown()[0].find(message("TV_TOOLONG", e.name)), std::string::npos) << shown()[0];
    // A null entry counts as refused.
    EXPECT_EQ(dlg_check_variable_name(nullptr), 0);
}

// ---- The scan --------------------------------------------------------------------------

class DlgTmplRefScan : public DlgTmplFixture {};

TEST_F(DlgTmplRefScan, KnownValuesReplaceTheirReferencesAndEmptyOnesStay) {
    Template t = make_template();
    // b is on the list but has no value. It is therefore known, and no definition dialog is
    // scripted; its reference just stays in the output for a later scan.
    variables(t.composite, {{"a", "TANK"}, {"b", ""}});
    char out[49] = "";
    EXPECT_EQ(host_template_scan(ctx, t.tvr, "{a}{b}", out), 0);
    EXPECT_STREQ(out, "TANK{b}");
    EXPECT_TRUE(shown().empty()) << "a text still holding a reference is not checked";
}

TEST_F(DlgTmplRefScan, AnOutputPast48CharactersIsTooLong) {
    Template t = make_template();
    const std::string v(30, 'v');
    // Two references of 3 characters each grow to 30 + 30 = 60, over the limit of 48. It is the
    // length after replacement that counts, as "{a}{a}" itself is short. The buffer of 49 is the
    // limit plus the terminator.
    variables(t.composite, {{"a", v.c_str()}});
    char out[49] = "";
    EXPECT_EQ(host_template_scan(ctx, t.tvr, "{a}{a}", out), -1);
    ASSERT_EQ(shown().size(), 1u);
    // Only the first four characters of the message are compared, because the quoted output
    // follows inside the same text; the next line looks for part of that output.
    EXPECT_NE(shown()[0].find(message("TV_TOOLONG", "").substr(0, 4)), std::string::npos);
    EXPECT_NE(shown()[0].find(v.substr(0, 18)), std::string::npos) << "the output is named";
}

TEST_F(DlgTmplRefScan, AnUnknownNameIsDefinedWithItsPrompt) {
    Template t = make_template();
    ObjRecord* tvo = variables(t.composite, {{"a", "T"}});
    // The name pump is not on the list, so the scan itself opens this dialog. The script must give
    // the prompt before OK, which ends the dialog.
    hook.script_dialog(DLG_TMPL_DEFINE,
                       {text_act(DLG_TMPL_PROMPT, "Pump name"), click_act(DLG_ID_OK)});
    char out[49] = "";
    EXPECT_EQ(host_template_scan(ctx, t.tvr, "{a}{pump}", out), 0);
    // The new variable has a prompt but an empty value, so its reference survives the scan while
    // {a} is replaced by T.
    EXPECT_STREQ(out, "T{pump}");
    TvoEntry* e = entry(tvo, "pump");
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e->value, "Pump name");
    EXPECT_STREQ(e->text, "") << "a new variable has no value";
}

TEST_F(DlgTmplRefScan, CancellingTheDefinitionLeavesNothingBehind) {
    // No list is made here on purpose: the scan has to create one for pump and take it away again
    // when the dialog is cancelled.
    Template t = make_template();
    hook.script_dialog(DLG_TMPL_DEFINE, {click_act(DLG_ID_CANCEL)});
    char out[49] = "";
    EXPECT_EQ(host_template_scan(ctx, t.tvr, "{pump}_LVL", out), -1);
    EXPECT_EQ(tvo_find_attached(t.composite), nullptr) << "the TVO the scan made is gone";
    // The input-text animation hangs on the member, not on the composite, so zero is the count the
    // composite started with.
    EXPECT_EQ(t.composite->attached_count, 0);
    EXPECT_FALSE(t.composite->flags & GOBJ_F_TEMPLATE);
}

TEST_F(DlgTmplRefScan, CancellingOnAnExistingListRemovesOnlyTheNewName) {
    Template t = make_template();
    ObjRecord* tvo = variables(t.composite, {{"a", "T"}});
    hook.script_dialog(DLG_TMPL_DEFINE, {click_act(DLG_ID_CANCEL)});
    char out[49] = "";
    EXPECT_EQ(host_template_scan(ctx, t.tvr, "{a}{pump}", out), -1);
    // Compares the pointer, so a list that was deleted and made anew would not pass.
    EXPECT_EQ(tvo_find_attached(t.composite), tvo) << "a list the scan did not make stays";
    EXPECT_EQ(entry(tvo, "pump"), nullptr);
    EXPECT_NE(entry(tvo, "a"), nullptr);
}

TEST_F(DlgTmplRefScan, AResolvedValueIsCheckedByItsField) {
    Template t = make_template();
    variables(t.composite, {{"a", "NOSUCH TAG"}});
    // With type 2 the result is checked as a tag. "{a}" resolves fully to "NOSUCH TAG", no brace
    // is left, and so the check runs; a text like "TANK{b}" would be passed over.
    GobjAttrReq r = {1991, 0, const_cast<char*>("2")}; // a tag field
    gobj_send(drawing, t.tvr, GOM_SET_ATTR, &r);
    char out[49] = "";
    EXPECT_EQ(host_template_scan(ctx, t.tvr, "{a}", out), -1);
    bool refused = false;
    // The check may show more than one box, so it is enough that one of them names the value.
    for (const std::string& q : shown())
        refused |= q.find("NOSUCH TAG") != std::string::npos;
    EXPECT_TRUE(refused) << "the refusal names the resolved value";
}

// ---- Template references through the field check --------------------------------------

class DlgTmplRefField : public DlgTmplFixture {};

TEST_F(DlgTmplRefField, ATopLevelAnimationCannotUseVariables) {
    // The box lies directly in the drawing. Variable lists hang on composites, so there is no
    // place for the variable a and the field is refused with TV_ROOT.
    ObjRecord* b = box(10, 10, 50, 50);
    animate(b);
    TableDesc* table = ct(1117);
    ASSERT_NE(table, nullptr);
    FieldDesc* f = anim_find_field(table, 1352);
    ASSERT_NE(f, nullptr);
    // The field check finds the animation through the table rather than through an argument, so
    // object and drawing have to be set before the call.
    table->current_object = b->first_attached;
    table->current_drawing = drawing;
    char text[64] = "{a}";
    EXPECT_EQ(animtag_validate_field(table, f, text), -1);
    // The table is not made by this test, so it must not go on pointing to an object of this
    // drawing.
    table->current_object = nullptr;
    ASSERT_FALSE(shown().empty());
    EXPECT_NE(shown()[0].find(message("TV_ROOT")), std::string::npos) << shown()[0];
    EXPECT_EQ(tgrep_has_tvr(b), 0);
}

TEST_F(DlgTmplRefField, ATagReferenceWhoseTagDefinitionFailsLeavesNoReference) {
    Template t = make_template();
    // The prepared TVR is not wanted here: the field gets its own.
    tgrep_delete_tvr(ctx, t.tvr);
    TableDesc* table = ct(1117);
    FieldDesc* f = anim_find_field(table, 1352);
    ASSERT_NE(f, nullptr);
    table->current_object = t.anim;
    table->current_drawing = drawing;
    // The variable dialog is confirmed, so TANK is already on a new list when the tag definition
    // fails. The checks after the call therefore test the undoing of a half-finished reference:
    // TVR, list and template mark all have to go.
    hook.script_dialog(DLG_TMPL_DEFINE, {click_act(DLG_ID_OK)});
    char text[64] = "{TANK}_LVL";
    // The tag definition session refuses (none runs in these tests).
    EXPECT_EQ(animtag_validate_field(table, f, text), -1);
    table->current_object = nullptr;
    EXPECT_EQ(tgrep_has_tvr(t.composite), 0);
    EXPECT_EQ(tvo_find_attached(t.composite), nullptr) << "its variable went with it";
    EXPECT_FALSE(t.composite->flags & GOBJ_F_TEMPLATE);
}

TEST_F(DlgTmplRefField, TagValuesGoBothWaysBetweenRecordAndReference) {
    Template t = make_template();
    TagRecord* rec = tagdb_new_tag_record();
    ASSERT_NE(rec, nullptr);
    // Each line pairs a selector of the tag record with the reference attribute that holds the
    // same value. The table drives both directions, so a swapped pair in either copy shows up as a
    // wrong text.
    const struct {
        uint32_t sel;
        int attr;
        const char* text;
    } rows[] = {{TAG_ATTR_DOMAIN, 1995, "SHARED"}, {TAG_ATTR_TYPE, 1996, "ANALOG"},
                {TAG_ATTR_DESCR, 1997, "Level"},   {TAG_ATTR_DEFAULT, 1998, "5"},
                {TAG_ATTR_CHGBITS, 1999, "ALL"},   {TAG_ATTR_DIMEN, 2000, "4"},
                {TAG_ATTR_MSGLEN, 2001, "12"},     {TAG_ATTR_PERWHEN, 2002, "NEVER"}};
    for (const auto& r : rows)
        tagdb_set_record_attr(rec, r.sel, r.text);
    // Record to reference first; the call on back below then reads the same attributes into a
    // fresh record, so nothing is left over from rec.
    dlg_store_tag_values(t.tvr, rec);
    for (const auto& r : rows)
        EXPECT_EQ(attr(t.tvr, r.attr), r.text) << r.attr;
    TagRecord* back = tagdb_new_tag_record();
    EXPECT_EQ(host_tag_dialog_values(t.tvr, back), 0);
    for (const auto& r : rows) {
        char buf[96] = "";
        tagdb_get_record_attr(back, r.sel, buf, sizeof buf);
        EXPECT_STREQ(buf, r.text) << r.attr;
    }
    // Dimensions that do not begin with a digit stay out of the record.
    GobjAttrReq req = {2000, 0, const_cast<char*>("x")};
    gobj_send(drawing, t.tvr, GOM_SET_ATTR, &req);
    EXPECT_EQ(host_tag_dialog_values(t.tvr, back), 0);
    // back held "4" from the call before, so the field has to be emptied, not just left alone.
    EXPECT_STREQ(back->dimen, "");
    // The tag type is the one value that cannot be missing: without it the call fails, while the
    // bad dimension above was only left out.
    req = {1996, 0, const_cast<char*>("")};
    gobj_send(drawing, t.tvr, GOM_SET_ATTR, &req);
    EXPECT_EQ(host_tag_dialog_values(t.tvr, back), -1) << "no tag type";
    tagdb_free_record(rec);
    tagdb_free_record(back);
}

TEST_F(DlgTmplRefField, FindWalksTheReferencesWithATagTypeAndThatText) {
    Template a = make_template();
    Template b = make_template();
    for (ObjRecord* tvr : {a.tvr, b.tvr}) {
        GobjAttrReq r = {1993, 0, const_cast<char*>("{x}")};
        gobj_send(drawing, tvr, GOM_SET_ATTR, &r);
    }
    // Both references carry the text {x}, but only a gets a tag type. The search needs both, which
    // is why b gives nothing below.
    GobjAttrReq r = {1996, 0, const_cast<char*>("ANALOG")};
    gobj_send(drawing, a.tvr, GOM_SET_ATTR, &r);
    EXPECT_EQ(dlg_find_template_ref(a.composite, "{x}"), a.tvr);
    // The next search takes the same arguments as the first and still moves on, so it depends on
    // the walk begun by the call just before it. Keep the two calls together.
    EXPECT_EQ(dlg_find_next_template_ref(a.composite, "{x}"), nullptr);
    EXPECT_EQ(dlg_find_template_ref(b.composite, "{x}"), nullptr) << "b has no tag type";
    EXPECT_EQ(dlg_find_template_ref(a.composite, "{y}"), nullptr);
}

// ---- The Define Template Variable dialog -----------------------------------------------

class DlgTmplVar : public DlgTmplFixture {};

TEST_F(DlgTmplVar, OkTakesNameAndPromptOnlyForAValidName) {
    TvoEntry e{};
    std::strcpy(e.name, "old");
    // One script serves one run of the dialog. The first OK is refused for "9bad" and leaves the
    // dialog open, so the remaining actions reach the same window; if it closed, "good" would
    // never be entered.
    hook.script_dialog(DLG_TMPL_DEFINE,
                       {text_act(DLG_TMPL_VARIABLE, "9bad"), click_act(DLG_ID_OK),
                        text_act(DLG_TMPL_VARIABLE, "good"), text_act(DLG_TMPL_PROMPT, "Prompt"),
                        click_act(DLG_ID_OK)});
    EXPECT_EQ(dlg_define_variable(&e, 0), 0);
    EXPECT_STREQ(e.name, "good");
    EXPECT_STREQ(e.value, "Prompt");
    ASSERT_EQ(boxes(message("TV_BADNAME")).size(), 1u) << "the bad name was refused first";

    hook.script_dialog(DLG_TMPL_DEFINE,
                       {text_act(DLG_TMPL_VARIABLE, "other"), click_act(DLG_ID_CANCEL)});
    // The entry is written only on OK. The name typed here is thrown away and the entry keeps what
    // the first run gave it.
    EXPECT_EQ(dlg_define_variable(&e, 0), -1);
    EXPECT_STREQ(e.name, "good") << "cancel changes nothing";
}

TEST_F(DlgTmplVar, ConflictGivesEveryEntryOfTheNameOnePrompt) {
    Template t = make_template();
    ObjRecord* tvo = variables(t.composite, {});
    // The order matters: v, w, v puts an unrelated entry between the two of the same name, so the
    // walk has to pass over w without changing its prompt.
    tvo_add(tvo, "v", "First", "", 0);
    tvo_add(tvo, "w", "Other", "", 0);
    tvo_add(tvo, "v", "Second", "", 0);
    TvoData* d = tvo_data(tvo);
    TvoEntry* first = tvo_entry_next(d->ring);
    TvoEntry* third = tvo_entry_next(tvo_entry_next(first));
    std::string title;
    // The title has to be read while the window is open; after the call the dialog is gone.
    hook.next = [&](DlgRecord* dlg) { title = dlg->window->windowTitle().toStdString(); };
    hook.script_dialog(DLG_TMPL_CONFLICT,
                       {text_act(DLG_TMPL_PROMPT, "Chosen"), click_act(DLG_ID_OK)});
    EXPECT_EQ(dlg_resolve_variable_conflict(tvo, first, third, d->ring), 0);
    EXPECT_EQ(title, "Variable Conflict");
    EXPECT_STREQ(first->value, "Chosen");
    EXPECT_STREQ(third->value, "Chosen");
    // Both entries are marked as resolved, but only the later one becomes a duplicate. Masking
    // with both bits and comparing with one proves that the merged bit is absent on the first.
    EXPECT_EQ(first->flags & (TVO_E_MERGED | DLG_TVO_E_RESOLVED), DLG_TVO_E_RESOLVED);
    EXPECT_EQ(third->flags & (TVO_E_MERGED | DLG_TVO_E_RESOLVED),
              TVO_E_MERGED | DLG_TVO_E_RESOLVED);
    EXPECT_STREQ(entry(tvo, "w")->value, "Other");

    // Asks again about entries that are already resolved, so cancelling is tested without building
    // a second list.
    hook.script_dialog(DLG_TMPL_CONFLICT, {click_act(DLG_ID_CANCEL)});
    EXPECT_EQ(dlg_resolve_variable_conflict(tvo, first, third, d->ring), -1);
}

TEST_F(DlgTmplVar, TheTemplateItemFollowsTheSelectedObjectsVariables) {
    Template t = make_template();
    ObjRecord* other = box(500, 500, 600, 600);
    select({t.composite});
    t.composite->flags |= GOBJ_F_TEMPLATE;
    dlg_template_menu_on(ctx);
    EXPECT_TRUE(item_enabled(DLG_TMPL_MENU));
    EXPECT_TRUE(item_checked(DLG_TMPL_MENU));

    // The cast makes the complement unsigned before it is applied to the flags.
    t.composite->flags &= ~(uint32_t)GOBJ_F_TEMPLATE;
    host_template_menu_state(nullptr); // as the library calls it
    EXPECT_FALSE(item_enabled(DLG_TMPL_MENU));
    EXPECT_FALSE(item_checked(DLG_TMPL_MENU));

    // Inside a change bracket the mark follows when the bracket ends.
    ed_change_begin(ctx);
    t.composite->flags |= GOBJ_F_TEMPLATE;
    // This call has no visible effect yet. While the bracket is open the item keeps its old state,
    // and ed_change_end brings it up to date.
    dlg_template_menu_on(ctx);
    EXPECT_FALSE(item_checked(DLG_TMPL_MENU));
    ed_change_end(ctx);
    EXPECT_TRUE(item_checked(DLG_TMPL_MENU));

    // Another object's variables do not mark the item.
    select({other});
    dlg_template_menu_on(ctx);
    EXPECT_FALSE(item_enabled(DLG_TMPL_MENU));
    EXPECT_FALSE(item_checked(DLG_TMPL_MENU));
}

TEST_F(DlgTmplVar, ScreenshotOfTheDefineDialog) {
    TvoEntry e{};
    std::strcpy(e.name, "TANK");
    std::strcpy(e.value, "Tank of the pump station");
    QImage shot;
    // The picture is taken from the live window before the scripted Cancel closes it. The result
    // of the dialog does not matter here.
    hook.next = [&](DlgRecord* dlg) { shot = dlg->window->grab().toImage(); };
    hook.script_dialog(DLG_TMPL_DEFINE, {click_act(DLG_ID_CANCEL)});
    dlg_define_variable(&e, 0);
    ASSERT_FALSE(shot.isNull());
    const std::string dir = test_build_path("tests/artefacts");
    QDir().mkpath(QString::fromStdString(dir));
    EXPECT_TRUE(shot.save(QString::fromStdString(dir + "/dlg-define-variable.png")));
}

// ---- Lists on Combine and Separate --------------------------------------------------------

class DlgTvo : public DlgTmplFixture {};

TEST_F(DlgTvo, TwoValuesOfOneVariableStopTheCombine) {
    Template a = make_template();
    Template b = make_template();
    // Both values are filled and differ, which no choice of prompt can settle. The check fails
    // with a message and opens no dialog.
    variables(a.composite, {{"v", "TANK1"}});
    variables(b.composite, {{"v", "TANK2"}});
    select({a.composite, b.composite});
    EXPECT_EQ(dlg_check_template_variable_conflicts(ctx), -1);
    EXPECT_EQ(boxes(message("TV_TWOVAL", "v")).size(), 1u);
}

TEST_F(DlgTvo, DifferentPromptsAskOnceAndBothEntriesShareTheChosenOne) {
    Template a = make_template();
    Template b = make_template();
    // Only one side has a value, so TANK1 can serve both and this is no two-value conflict. The
    // prompts "Tank" and "Vessel" differ, and that is what opens the dialog.
    ObjRecord* ta = variables(a.composite, {{"v", "TANK1"}}, "Tank");
    ObjRecord* tb = variables(b.composite, {{"v", ""}}, "Vessel");
    select({a.composite, b.composite});
    hook.script_dialog(DLG_TMPL_CONFLICT,
                       {text_act(DLG_TMPL_PROMPT, "Tank or vessel"), click_act(DLG_ID_OK)});
    EXPECT_EQ(dlg_check_template_variable_conflicts(ctx), 0);
    EXPECT_STREQ(entry(ta, "v")->value, "Tank or vessel");
    EXPECT_STREQ(entry(tb, "v")->value, "Tank or vessel");
    int asked = 0;
    for (const std::string& q : hook.questions())
        asked += q.rfind("dialog 1132", 0) == 0;
    EXPECT_EQ(asked, 1);

    // Merged into one list, one of the two is a duplicate with the value.
    ObjRecord* g = composite({});
    (void)g;
    TvoData* d = tvo_data(ta);
    // Puts both entries into one ring by hand, as a merge would, so that the reconcile step can be
    // tested alone. Afterwards the list ta holds v twice.
    tvo_ring_splice(d->ring, tvo_data(tb)->ring);
    dlg_reconcile_template_variables(ctx, ta);
    TvoEntry* first = tvo_entry_next(d->ring);
    TvoEntry* second = tvo_entry_next(first);
    ASSERT_NE(second, nullptr);
    // The sum equals the bit only if exactly one entry has it: neither would give 0, both would
    // give twice the bit. Which of the two is the duplicate is left open.
    EXPECT_EQ((first->flags & TVO_E_MERGED) + (second->flags & TVO_E_MERGED), TVO_E_MERGED);
    EXPECT_STREQ(first->text, "TANK1");
    EXPECT_STREQ(second->text, "TANK1") << "the duplicate follows the value";
}

TEST_F(DlgTvo, SplitGivesEveryPartBackWhatItOwned) {
    Template a = make_template();
    Template b = make_template();
    ObjRecord* ta = variables(a.composite, {{"p", "P1"}});
    ObjRecord* tb = variables(b.composite, {{"q", "Q1"}});
    // An outer composite whose list holds both parts' entries.
    ObjRecord* outer = gobj_create(drawing, "COMPOSITE");
    for (ObjRecord* part : {a.composite, b.composite}) {
        // The parts leave the top level one by one, and the count is kept in step with the list:
        // two less here, one more when outer is appended.
        gobj_unlink(&drawing->objects, part);
        drawing->object_count--;
    }
    a.composite->parent = b.composite->parent = outer;
    // Only a is passed in the request below, so b must be reachable through the sibling links
    // before it is sent.
    a.composite->next = b.composite;
    b.composite->prev = a.composite;
    GobjQuery q = {0x500, 0, a.composite};
    gobj_send(drawing, outer, GOM_SET, &q);
    gobj_append(&drawing->objects, outer);
    drawing->object_count++;
    // outer has no list yet; the merge makes one, moves the parts' entries into it and leaves the
    // parts with empty lists marked TVO_F_MERGED. The split needs those lists to be still there to
    // give the entries back.
    dlg_merge_template_variables(ctx, outer);
    ObjRecord* to = tvo_find_attached(outer);
    ASSERT_NE(to, nullptr);
    EXPECT_NE(entry(to, "p"), nullptr);
    EXPECT_NE(entry(to, "q"), nullptr);
    EXPECT_EQ(entry(ta, "p"), nullptr) << "the parts' entries moved";
    EXPECT_TRUE(tvo_data(ta)->flags & TVO_F_MERGED);

    dlg_split_template_variables(ctx, outer);
    EXPECT_NE(entry(ta, "p"), nullptr);
    EXPECT_EQ(entry(ta, "q"), nullptr);
    EXPECT_NE(entry(tb, "q"), nullptr);
    // The entries are moved back, not copied, so the outer list must no longer have them.
    EXPECT_EQ(entry(to, "p"), nullptr);
    EXPECT_FALSE(tvo_data(ta)->flags & TVO_F_MERGED);
}

TEST_F(DlgTvo, ACopyCommitsOnlyTheVariablesItsReferencesUse) {
    Template src = make_template();
    // Only the reference text decides what is used: {used} occurs in it, unused does not. The same
    // request is sent to the target's reference further down.
    GobjAttrReq r = {1993, 0, const_cast<char*>("{used}_LVL")};
    gobj_send(drawing, src.tvr, GOM_SET_ATTR, &r);
    variables(src.composite, {{"used", "T1"}, {"unused", "T2"}});
    Template dst = make_template();
    gobj_send(drawing, dst.tvr, GOM_SET_ATTR, &r);
    // The four steps build on each other. The stash puts the source's variables on the target as
    // pending, reconcile compares them with what is there, the keep step drops those no reference
    // names, and commit makes the rest ordinary entries. Committing before the keep step would let
    // unused in.
    dlg_stash_template_variables(ctx, src.composite, dst.composite);
    ObjRecord* tvo = tvo_find_attached(dst.composite);
    ASSERT_NE(tvo, nullptr) << "a target with references gets a list";
    dlg_reconcile_template_variables(ctx, dst.composite);
    dlg_keep_referenced_template_variables(ctx, dst.composite);
    dlg_commit_template_variables(ctx, dst.composite);
    TvoEntry* e = entry(tvo, "used");
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e->text, "T1");
    EXPECT_EQ(e->flags & TVO_E_PENDING, 0);
    EXPECT_EQ(entry(tvo, "unused"), nullptr);
    EXPECT_EQ(tvo_data(tvo)->pending, nullptr);
    // Two variables were stashed and one is owned, so the dropped one was not counted.
    EXPECT_EQ(tvo_data(tvo)->owned_count, 1);
}

} // namespace

namespace {

// ---- Through the editing commands and the field check ---------------------------------

class DlgTvoCommands : public DlgTmplFixture {};

TEST_F(DlgTvoCommands, TwoValuesCancelCombineAndNothingIsCombined) {
    Template a = make_template();
    Template b = make_template();
    variables(a.composite, {{"v", "TANK1"}});
    variables(b.composite, {{"v", "TANK2"}});
    // The count and the empty parents below show together that the parts are still separate
    // top-level objects.
    const int before = drawing->object_count;
    select({a.composite, b.composite});
    trigger(4133);
    EXPECT_EQ(boxes(message("TV_TWOVAL", "v")).size(), 1u);
    EXPECT_EQ(drawing->object_count, before);
    EXPECT_EQ(a.composite->parent, nullptr);
    EXPECT_EQ(b.composite->parent, nullptr);
}

TEST_F(DlgTvoCommands, CombineMergesAndSeparateGivesEachPartItsOwn) {
    Template a = make_template();
    Template b = make_template();
    ObjRecord* ta = variables(a.composite, {{"p", "P1"}});
    ObjRecord* tb = variables(b.composite, {{"q", "Q1"}});
    for (auto* t : {&a, &b}) {
        // Each part's reference uses only its own variable. The template mark is set here because
        // make_template does not set it.
        GobjAttrReq r = {1993, 0, const_cast<char*>(t == &a ? "{p}" : "{q}")};
        gobj_send(drawing, t->tvr, GOM_SET_ATTR, &r);
        t->composite->flags |= GOBJ_F_TEMPLATE;
    }
    select({a.composite, b.composite});
    trigger(4133);
    ASSERT_NE(a.composite->parent, nullptr) << "combined";
    ObjRecord* comp = a.composite->parent;
    ObjRecord* to = tvo_find_attached(comp);
    ASSERT_NE(to, nullptr);
    EXPECT_NE(entry(to, "p"), nullptr);
    EXPECT_NE(entry(to, "q"), nullptr);
    EXPECT_TRUE(comp->flags & GOBJ_F_TEMPLATE);
    EXPECT_TRUE(item_enabled(DLG_TMPL_MENU));

    // The ids are kept because a command can leave other records in the drawing than the ones held
    // here. After Separate the parts are looked up by id, not through a and b.
    const std::string ida = a.composite->id, idb = b.composite->id;
    select({comp});
    trigger(4135);
    ObjRecord* pa = top(ida.c_str());
    ObjRecord* pb = top(idb.c_str());
    ASSERT_NE(pa, nullptr) << "separated";
    ASSERT_NE(pb, nullptr);
    ObjRecord* la = tvo_find_attached(pa);
    ObjRecord* lb = tvo_find_attached(pb);
    ASSERT_NE(la, nullptr);
    ASSERT_NE(lb, nullptr);
    EXPECT_NE(entry(la, "p"), nullptr);
    EXPECT_EQ(entry(la, "q"), nullptr);
    EXPECT_NE(entry(lb, "q"), nullptr);
    EXPECT_EQ(entry(lb, "p"), nullptr);
    (void)ta;
    (void)tb;
}

// Uses a number field because its reference needs no tag definition session, so
// animtag_validate_field can succeed all the way here, which the tag field above cannot.
class DlgTmplRefNumber : public DlgTmplFixture {
protected:
    // The first number field of the Paint record and its table, with the
    // template's animation as the record's object.
    FieldDesc* number_field(Template& t, TableDesc** table) {
        *table = ct(1113);
        FieldDesc* f = nullptr;
        // Stops at the first match. Fields of another class are passed over, since the test needs
        // one whose value is stored in the record.
        for (FieldDesc* x = *table ? (*table)->fields : nullptr; x && !f; x = x->next)
            if (x->type == ct_numb && (x->flags & FD_CLASS_MASK) == FC_STORED)
                f = x;
        // A Paint animation in place of the input text.
        ObjRecord* paint = gobj_create_attached(drawing, t.member, GT_PAINT);
        gobj_append(&t.member->first_attached, paint);
        t.member->attached_count++;
        // The input text stays attached with its own TVR; only t.anim moves on. The template is
        // passed by reference so that the caller's later tgrep_find_tvr looks under the Paint
        // animation.
        t.anim = paint;
        (*table)->current_object = paint;
        (*table)->current_drawing = drawing;
        return f;
    }
};

TEST_F(DlgTmplRefNumber, AChangedReferenceDropsTheVariableNoOtherUses) {
    Template t = make_template();
    TableDesc* table = nullptr;
    FieldDesc* f = number_field(t, &table);
    ASSERT_NE(f, nullptr);
    ObjRecord* tvo = variables(t.composite, {{"a", "12"}, {"b", "13"}});
    select({t.member}); // its animation dialog is the one open
    char text[64] = "{a}";
    // One call does it all: the scan turns {a} into 12, the number is checked, the TVR is made
    // under the Paint animation, and member and composite get the template mark.
    EXPECT_EQ(animtag_validate_field(table, f, text), 0);
    ObjRecord* tvr = tgrep_find_tvr(t.anim, f->id);
    ASSERT_NE(tvr, nullptr) << "the field got its reference";
    EXPECT_EQ(attr(tvr, 1993), "{a}");
    EXPECT_EQ(attr(tvr, 1994), "12");
    EXPECT_EQ(attr(tvr, 1990), std::to_string(f->id));
    char both[32];
    std::snprintf(both, sizeof both, "%d %d", table->id, (int)GT_PAINT);
    EXPECT_EQ(attr(tvr, 1992), both);
    EXPECT_TRUE(t.member->flags & GOBJ_F_TEMPLATE);
    EXPECT_TRUE(t.composite->flags & GOBJ_F_TEMPLATE);
    EXPECT_TRUE(item_enabled(DLG_TMPL_MENU));

    std::strcpy(text, "{b}");
    EXPECT_EQ(animtag_validate_field(table, f, text), 0);
    // Read through the same pointer: a changed text updates the reference the field already has.
    EXPECT_EQ(attr(tvr, 1993), "{b}");
    EXPECT_EQ(attr(tvr, 1994), "13");
    // a goes because the changed reference was its only user. b had no user either after the first
    // check and still survived it, so only names given up by a change are dropped.
    EXPECT_EQ(entry(tvo, "a"), nullptr) << "nothing uses a any more";
    EXPECT_NE(entry(tvo, "b"), nullptr);
    table->current_object = nullptr;
}

TEST_F(DlgTmplRefNumber, AResolvedNumberOutOfRangeIsRefused) {
    Template t = make_template();
    TableDesc* table = nullptr;
    FieldDesc* f = number_field(t, &table);
    ASSERT_NE(f, nullptr);
    // The value is no number at all. The reference is well formed and a is known, so the refusal
    // can only come from checking the resolved text.
    variables(t.composite, {{"a", "x9"}});
    char text[64] = "{a}";
    EXPECT_EQ(animtag_validate_field(table, f, text), -1);
    EXPECT_EQ(tgrep_find_tvr(t.anim, f->id), nullptr);
    bool named = false;
    for (const std::string& q : shown())
        named |= q.find("x9") != std::string::npos;
    EXPECT_TRUE(named) << "TVFLDINV names the value";
    table->current_object = nullptr;
}

} // namespace

namespace {

// ---- Placeholders of the configuration objects -----------------------------------------

class DlgTmplRefPlaceholder : public DlgTmplFixture {
protected:
    // A CTOBJ of table under tvr with one item per (column, value).
    ObjRecord* ctobj(ObjRecord* tvr, const char* table,
                     std::vector<std::pair<const char*, const char*>> items) {
        // The counter gives each object made in a test its own number.
        return tmpl_test_ctobj(drawing, tvr, ++made, table, items);
    }
    // Counts the objects made so far; the fixture is new for each test, so the numbers start at 1
    // every time.
    int made = 0;
};

TEST_F(DlgTmplRefPlaceholder, QuestionMarksAndUnknownNamesAreCounted) {
    Template t = make_template();
    ObjRecord* tvo = variables(t.composite, {{"x", "VX"}});
    GobjAttrReq r = {1994, 0, const_cast<char*>("T1|LVL")};
    gobj_send(drawing, t.tvr, GOM_SET_ATTR, &r);
    // Traced by column: A counts, B is a known variable, C counts although its brace is never
    // closed, D is plain text, and E counts once although it holds both {z} and a question mark.
    // That makes 3.
    ctobj(t.tvr, "nosuchct",
          {{"A", "?"}, {"B", "{x}"}, {"C", "{y"}, {"D", "plain"}, {"E", "{z}?"}});
    EXPECT_EQ(dlg_count_placeholders(tvo), 3) << "?, {y and {z}; {x} is a variable";
    EXPECT_EQ(dlg_fill_placeholder_rows(tvo), 0) << "an unknown CT gives no row";
    // The name is taken from behind the opening brace and ends at the closing one, so "x}" is
    // looked up as x.
    EXPECT_TRUE(dlg_is_variable(tvo, "x}"));
    EXPECT_FALSE(dlg_is_variable(tvo, "y"));
}

} // namespace

namespace {

// ---- Configuration rows written when a template is confirmed ---------------------------

namespace fs = std::filesystem;

// The template of the fixture, its reference resolved to T1_LVL by the
// variable TANK = T1, and the alarm test task of the animation fixtures
// loaded as the editor's configuration task (AL_DEF: an ordinary CT with a
// primary tag, a LIMIT of 0..1000 and the key UNIT related from AL_UNIT;
// AL_GROUP: a relate-keyed CT).  Its tables are made in the application
// directory on first use.
class DlgTmplRefRows : public DlgTmplRefPlaceholder {
protected:
    // Installed in SetUp and restored in TearDown, so the alarm task is in place only while one of
    // these tests runs.
    TmplTaskRoot acroot{"tmplac"};
    Template t{};
    ObjRecord* tvo = nullptr;

    void SetUp() override {
        DlgTmplRefPlaceholder::SetUp();
        // A failed ASSERT leaves only the function it stands in. Without this test SetUp would go
        // on with a fixture that is half built.
        if (HasFatalFailure())
            return;
        acroot.install();
        if (HasFatalFailure())
            return;
        ASSERT_EQ(tagdb_add_tag(nullptr, "T1_LVL", "ANALOG", "Level of T1", "0", "SHARED", "", "0",
                                "", "", "", "SEED"),
                  0);
        t = make_template();
        set(t.tvr, 1991, "2");
        set(t.tvr, 1993, "{TANK}_LVL");
        set(t.tvr, 1994, "T1_LVL");
        // TANK resolves the tag name. U is there for the case of a key too long for its column and
        // does no harm to the tests that give a plain unit.
        tvo = variables(t.composite, {{"TANK", "T1"}, {"U", "KILOGRAMS"}}, "Tank");
        ASSERT_NE(tvo, nullptr);
        hook.clear();
    }
    void TearDown() override {
        // Undone in the reverse order of SetUp: the task goes before the base fixture it was
        // installed on.
        acroot.restore();
        DlgTmplRefPlaceholder::TearDown();
    }

    void set(ObjRecord* o, int id, const char* text) {
        // The cast is required, as brace initialisation does not allow an int to narrow to 16
        // bits.
        GobjAttrReq r = {(int16_t)id, 0, const_cast<char*>(text)};
        gobj_send(drawing, o, GOM_SET_ATTR, &r);
    }
    // Call this before reading a data file: rows looks at the file on disk, not at the open table.
    static void close_cts() { TmplTaskRoot::close_tables(); }
    // The AL_DEF row of the reference: its limit a placeholder row ("?").
    ObjRecord* alarm_row(const char* unit = "M") {
        return ctobj(t.tvr, "AL_DEF", {{"TAGNAME", "{TANK}_LVL"}, {"LIMIT", "?"}, {"UNIT", unit}});
    }
    // Types value into the placeholder row of column.
    void type_row(const char* column, const char* value) {
        // Filling builds the rows anew and empty, so call this after the last ctobj and right
        // before the write. A second call for another column loses the value typed by the first. A
        // column without a placeholder row is passed over silently.
        dlg_fill_placeholder_rows(tvo);
        int n = 0;
        DlgPlaceholderRow* rows = dlg_placeholder_rows(&n);
        for (int i = 0; i < n; ++i)
            if (std::strcmp(rows[i].column, column) == 0)
                std::snprintf(rows[i].row.value, sizeof rows[i].row.value, "%s", value);
    }
    // The live rows of a CT's data file in the application directory; none
    // when the file is missing.
    std::vector<std::string> rows(const char* file) {
        return test_xbase_rows(inst.app + "/" + file);
    }
    static bool has(const std::string& row, const std::string& field) {
        return test_xbase_row_has(row, field);
    }
    bool shown_key(const char* key) {
        const std::string text = message(key);
        // Only the text before the first argument is compared, since the arguments are not known
        // here. A message without '%' is compared whole, because find then gives npos. The key
        // needs some text before its first argument, as an empty head would match any box.
        const std::string head = text.substr(0, text.find('%'));
        for (const std::string& q : shown())
            if (q.find(head) != std::string::npos)
                return true;
        return false;
    }
};

TEST_F(DlgTmplRefRows, ResolvedRowsLandInTheirCtAndTheRecordsAreFreed) {
    if (!test_have_xbase())
        GTEST_SKIP() << "perl XBase is not installed";
    alarm_row();
    type_row("LIMIT", "50");
    EXPECT_EQ(dlg_write_template_records(tvo), 0);
    // The streamed shown()[0] is evaluated only if the check fails, and then there is at least one
    // box.
    EXPECT_TRUE(shown().empty()) << shown()[0];
    EXPECT_EQ(sp_element_first(sp_find_ct_in_all("AL_DEF"), 0), nullptr) << "records freed";
    close_cts();
    const auto live = rows("aldef.cdb");
    ASSERT_EQ(live.size(), 1u);
    EXPECT_TRUE(has(live[0], "T1_LVL")) << live[0];
    EXPECT_TRUE(has(live[0], "50")) << live[0];
    EXPECT_TRUE(has(live[0], "M")) << live[0];
}

// A reference still unresolved, or of a type that names no tag, writes
// nothing.
TEST_F(DlgTmplRefRows, OnlyResolvedTagReferencesWriteRows) {
    alarm_row();
    type_row("LIMIT", "50");
    struct Case {
        // The type and the resolved text of the reference. Type 2 with T1_LVL is the pair that
        // writes a row in the test before, so each case departs from it in one point: braces left,
        // a question mark left, another type, a number instead of a name.
        const char* type;
        const char* resolved;
    } cases[] = {{"2", "{TANK}_LVL"}, {"2", "T?"}, {"5", "T1_LVL"}, {"2", "12"}};
    for (const Case& c : cases) {
        set(t.tvr, 1991, c.type);
        set(t.tvr, 1994, c.resolved);
        EXPECT_EQ(dlg_write_template_records(tvo), 0);
        // The data file is made when the table is first used, so its absence shows that the table
        // was not even opened. This also works without the reader for the file.
        EXPECT_FALSE(fs::exists(inst.app + "/aldef.cdb")) << c.type << " " << c.resolved;
    }
}

// A value that does not fit its column is refused, not cut (a cut tag name
// could name another tag), as is one the field does not accept; nothing of
// that record is written.
TEST_F(DlgTmplRefRows, AValueThatDoesNotFitOrIsInvalidIsRefused) {
    if (!test_have_xbase())
        GTEST_SKIP() << "perl XBase is not installed";
    const std::string long_tank(30, 'T'); // "TTT..._LVL": 34 characters in 32
    struct Case {
        const char* what;
        // The first three fill the record; value and column are what the message must name. Each
        // case has one bad value and is otherwise valid, so the box can only be about that one.
        std::string tank, limit, unit, value, column;
    } cases[] = {
        {"tag too long", long_tank, "50", "M", long_tank + "_LVL", "TAGNAME"},
        {"key too long", "T1", "50", "{U}", "KILOGRAMS", "UNIT"},
        {"limit out of range", "T1", "5000", "M", "5000", "LIMIT"},
    };
    for (const Case& c : cases) {
        // Removes the records of the case before. Each is taken off the list and out of the count
        // before it is destroyed, and its next pointer is read while it still exists.
        for (ObjRecord* o; (o = t.tvr->first_attached) != nullptr;) {
            t.tvr->first_attached = o->next;
            t.tvr->attached_count--;
            gobj_destroy(drawing, o);
        }
        // Changes only the variable. The reference's own resolved text stays T1_LVL, so the write
        // goes ahead, and the length shows up when the record's {TANK}_LVL is resolved: 30 + 4 =
        // 34 characters.
        std::snprintf(entry(tvo, "TANK")->text, sizeof entry(tvo, "TANK")->text, "%s",
                      c.tank.c_str());
        alarm_row(c.unit.c_str());
        type_row("LIMIT", c.limit.c_str());
        hook.clear();
        // The result is 0 for a refused record too; the refusal can be seen only in the box and in
        // the missing row.
        EXPECT_EQ(dlg_write_template_records(tvo), 0);
        char want[512];
        std::snprintf(want, sizeof want, msg_lookup("SPE_INVREC"), c.value.c_str(),
                      c.column.c_str());
        ASSERT_EQ(shown().size(), 1u) << c.what;
        EXPECT_NE(shown()[0].find(want), std::string::npos) << c.what << ": " << shown()[0];
        close_cts();
        EXPECT_TRUE(rows("aldef.cdb").empty()) << c.what;
    }
}

// A tag with rows in the CT asks before they are overwritten: No keeps
// them, Yes rewrites the row in place.
TEST_F(DlgTmplRefRows, ExistingRowsAreOverwrittenOnlyWhenConfirmed) {
    if (!test_have_xbase())
        GTEST_SKIP() << "perl XBase is not installed";
    alarm_row();
    type_row("LIMIT", "50");
    // The table is still empty, so this first write asks nothing. It stores the 50 that the cases
    // below start from.
    ASSERT_EQ(dlg_write_template_records(tvo), 0);
    ASSERT_TRUE(shown().empty());
    struct Case {
        int answer;
        const char* limit;
        const char* stored;
    } cases[] = {{MBA_NO, "60", "50"}, {MBA_YES, "70", "70"}};
    for (const Case& c : cases) {
        hook.clear();
        hook.answer_box(c.answer);
        // The records stay under the reference after a write, so typing a new limit is enough to
        // write again.
        type_row("LIMIT", c.limit);
        EXPECT_EQ(dlg_write_template_records(tvo), 0);
        ASSERT_EQ(shown().size(), 1u);
        EXPECT_TRUE(shown_key("STV_OVERWR")) << shown()[0];
        EXPECT_NE(shown()[0].find("ALMTEST"), std::string::npos) << shown()[0];
        ASSERT_FALSE(hook.box_styles().empty());
        EXPECT_EQ(hook.box_styles().back(), MBK_WARN_YES_NO) << "the question can be refused";
        close_cts();
        const auto live = rows("aldef.cdb");
        // Still one row after Yes, so the old row was changed and no second one added.
        ASSERT_EQ(live.size(), 1u) << c.limit;
        EXPECT_TRUE(has(live[0], c.stored)) << live[0];
    }
}

// A relate-keyed CT is written without asking and its row is not added a
// second time (the row it has is kept).
TEST_F(DlgTmplRefRows, ARelateKeyedCtKeepsOneRow) {
    if (!test_have_xbase())
        GTEST_SKIP() << "perl XBase is not installed";
    ctobj(t.tvr, "AL_GROUP", {{"GRPNAME", "G1"}, {"GRPTEXT", "?"}});
    // The second pass brings the same key G1 with another text. One row at the end shows that the
    // key alone decides whether a row is added.
    for (const char* text : {"first text", "second text"}) {
        type_row("GRPTEXT", text);
        hook.clear();
        EXPECT_EQ(dlg_write_template_records(tvo), 0);
        EXPECT_TRUE(shown().empty()) << shown()[0];
    }
    close_cts();
    const auto live = rows("algroup.cdb");
    ASSERT_EQ(live.size(), 1u);
    EXPECT_TRUE(has(live[0], "G1")) << live[0];
}

// Every failing file operation of the write is reported and leaves the CT
// without a half row.
TEST_F(DlgTmplRefRows, AFailedWriteIsReported) {
    if (!test_have_xbase())
        GTEST_SKIP() << "perl XBase is not installed";
    ctobj(t.tvr, "AL_GROUP", {{"GRPNAME", "G1"}, {"GRPTEXT", "?"}});
    // Typed once for all runs: a write does not use up the typed value, and fresh restores only
    // the files.
    type_row("GRPTEXT", "from the template");
    // The empty table, made once, put back before each run.
    TestTempDir keep{"tmplrows"};
    // Opening the table makes its files. They are closed before copying so that the copy is
    // complete.
    ASSERT_EQ(sp_open_ct(sp_find_ct_in_all("AL_GROUP")), 0);
    close_cts();
    for (const char* f : {"algroup.cdb", "algroup.mdx"})
        fs::copy_file(inst.app + "/" + f, keep.file(f));
    // The tables are closed first, because files of an open table must not be replaced beneath it.
    // Data and index are put back together, as one describes the other.
    auto fresh = [&] {
        close_cts();
        for (const char* f : {"algroup.cdb", "algroup.mdx"})
            fs::copy_file(keep.file(f), inst.app + "/" + f, fs::copy_options::overwrite_existing);
        hook.clear();
    };
    // The return value is ignored on purpose, since it does not tell a refused record from a
    // written one. Success means that neither error message was shown.
    auto run = [&] {
        dlg_write_template_records(tvo);
        return !shown_key("STV_WRITE") && !shown_key("SPE_DBERR");
    };
    // After success there must be exactly one full row. After a failure there may be none, or a
    // row that was finished before the fault struck; a row without its text is the one thing not
    // allowed. The records must be freed in either case.
    auto check = [&](long n, bool ok) {
        EXPECT_EQ(sp_element_first(sp_find_ct_in_all("AL_GROUP"), 0), nullptr) << n;
        close_cts();
        const auto live = rows("algroup.cdb");
        if (ok) {
            ASSERT_EQ(live.size(), 1u) << n;
            EXPECT_TRUE(has(live[0], "from the template")) << live[0];
        } else {
            for (const std::string& r : live)
                EXPECT_TRUE(has(r, "from the template")) << n << ": " << r;
        }
    };
    // Runs the write again and again with a failing file operation. A result of zero would mean
    // that no operation was made to fail and the test had shown nothing.
    EXPECT_GT(test_each_fault(OSL_FAULT_ALL, fresh, run, check), 0);
}

} // namespace
