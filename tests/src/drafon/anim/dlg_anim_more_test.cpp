// The record-name chooser, Ctrl+T, the security animation, the chart
// dialog and the layouts built from the AC descriptions.
#include "tests/src/drafon/anim/dlg_anim_fixture.h"

#include <QAbstractButton>
#include <QDialog>
#include <QListWidget>

#include "anim/tgrep.h"
#include "graphics/drwfile.h"
#include "tests/support/tempdir.h"

namespace {

// The click runs the button's handler before push returns, so callers can read the result on the
// next line. A fatal assertion here leaves only push, and the calling test goes on, so a missing
// button shows up as a failure without stopping the dialog callback.
void push(DlgRecord* d, int id) {
    DlgRecord* r = ed_dlg_item(d, id);
    auto* b = r ? qobject_cast<QAbstractButton*>(r->window) : nullptr;
    ASSERT_NE(b, nullptr) << "no button " << id;
    b->click();
}

// An attached record of kind named id on owner (linked at the head).
ObjRecord* attach(DrawingRecord* d, ObjRecord* owner, int kind, const char* id) {
    // The created record is not yet in the owner's list, so it is linked by hand below. Zeroing
    // the id first drops whatever name creation gave it, and copying at most one byte less than
    // its size leaves a terminator.
    ObjRecord* a = gobj_create_attached(d, owner, kind);
    std::memset(a->id, 0, sizeof a->id);
    std::strncpy(a->id, id, sizeof a->id - 1);
    // The old head must be read into next before first_attached is overwritten, or the rest of the
    // list is lost. Linking at the head reverses the call order: attaching F2, F10 and A1 gives
    // A1, F10, F2.
    a->next = owner->first_attached;
    if (a->next)
        a->next->prev = a;
    owner->first_attached = a;
    owner->attached_count++;
    return a;
}

// ---- Record-name chooser -------------------------------------------------------------

class DlgRecName : public DlgAnimFixture {};

TEST(DlgRecNameCheck, NamesTheChooserRefuses) {
    const struct {
        const char* name;
        const char* fault;
    } cases[] = {{"F1", nullptr},    {"", "OBJMHN"},     {nullptr, "OBJMHN"},
                 {"F 1", "OBJNINV"}, {"#1", "OBJNINV"},  {"{K}", "OBJNINV"},
                 {"A}", "OBJNINV"},  {"Q\"", "OBJNINV"}, {"key_2", nullptr}};
    for (const auto& c : cases) {
        const char* f = dlg_check_record_name(c.name);
        // EXPECT_STREQ accepts two null pointers as equal but tells null from an empty string, so
        // a null fault really means that the name passed.
        EXPECT_STREQ(f, c.fault) << (c.name ? c.name : "(null)");
    }
}

TEST_F(DlgRecName, ListsTheRecordsInByteOrderAndGivesTheChosenOrANewOne) {
    ObjRecord* root = drw_root(drawing);
    for (const char* id : {"F2", "F10", "A1"})
        attach(drawing, root, GT_SINPUT, id);
    std::vector<std::string> lines;
    std::string edit, title, caption;
    hook.next = [&](DlgRecord* d) {
        auto* l = qobject_cast<QListWidget*>(w(d, DLG_ANIM_NAME_LIST));
        for (int i = 0; l && i < l->count(); ++i)
            lines.push_back(l->item(i)->text().toStdString());
        edit = text_of(d, DLG_ANIM_RECORD_NAME);
        title = text_of(d, DLG_ANIM_NAME_TITLE);
        caption = d->window->windowTitle().toStdString();
        // A pick in the list goes into the edit.
        l->setCurrentRow(2);
    };
    hook.script_dialog(DLG_ANIM_NAME_CHOOSER, {act(UiDlgAction::CLICK, 1200)});
    TableDesc* t = ct(DLG_ANIM_FUNCTION_KEY);
    int created = -1;
    ObjRecord* got = dlg_select_object_name(t, root, GT_SINPUT, &created);
    // Byte order compares characters and not numbers: F10 comes before F2 because '1' is below
    // '2'. Row 2 is therefore F2, the record the first call must give back with created at 0.
    EXPECT_EQ(lines, (std::vector<std::string>{"A1", "F10", "F2"}));
    EXPECT_EQ(edit, "A1") << "line 0 is copied into the edit";
    EXPECT_EQ(title, t->title);
    EXPECT_EQ(caption, std::string(msg_lookup("Select")) + " " + t->title);
    ASSERT_NE(got, nullptr);
    EXPECT_STREQ(got->id, "F2");
    EXPECT_EQ(created, 0);

    // F7 matches none of the three attached names, so the chooser makes a record and sets created
    // to 1. The caller owns that record until it links it, which is why the test destroys it
    // itself.
    hook.script_dialog(DLG_ANIM_NAME_CHOOSER,
                       {act(UiDlgAction::TEXT, 1400, -1, "F7"), act(UiDlgAction::CLICK, 1200)});
    got = dlg_select_object_name(t, root, GT_SINPUT, &created);
    ASSERT_NE(got, nullptr);
    EXPECT_STREQ(got->id, "F7");
    EXPECT_EQ(created, 1);
    EXPECT_NE(root->first_attached, got) << "a new record is not linked";
    gobj_destroy(drawing, got);

    hook.script_dialog(DLG_ANIM_NAME_CHOOSER, {act(UiDlgAction::CLICK, 1201)});
    EXPECT_EQ(dlg_select_object_name(t, root, GT_SINPUT, &created), nullptr);
}

TEST_F(DlgRecName, FunctionKeyStoresOneRecordPerNameAndChecksTheMenu) {
    for (const char* key : {"F1", "F2"}) {
        // One trigger opens two dialogs in turn, the chooser for the name and then the function
        // key dialog, so both scripts must be in place before it. The second round uses another
        // name and must add a record instead of replacing F1.
        hook.script_dialog(DLG_ANIM_NAME_CHOOSER,
                           {act(UiDlgAction::TEXT, 1400, -1, key), act(UiDlgAction::CLICK, 1200)});
        hook.script_dialog(DLG_ANIM_FUNCTION_KEY, {act(UiDlgAction::TEXT, 1352, -1, "TANK"),
                                                   act(UiDlgAction::CLICK, 1200)});
        trigger(4207);
    }
    ObjRecord* root = drw_root(drawing);
    int keys = 0;
    for (ObjRecord* a = root->first_attached; a; a = a->next)
        keys += gobj_type(a) == GT_SINPUT;
    EXPECT_EQ(keys, 2) << ::testing::PrintToString(hook.questions());
    EXPECT_NE(tgrep_find_anim(root, GT_SINPUT, "F2"), nullptr);
    EXPECT_TRUE(item_checked(4207));
}

// ---- Ctrl+T -----------------------------------------------------------------------------

class DlgAnimCtrlT : public DlgAnimFixture {};

TEST_F(DlgAnimCtrlT, UnknownTagsConstantsAndPlaceholdersWithoutReference) {
    // Only the first row is a tag name that can be looked up and found missing. The constant and
    // the placeholder have to pass silently, which the tagnoexist column turns into an expected
    // box count of one or zero.
    const struct {
        int field;
        const char* text;
        bool tagnoexist; // the box is shown
    } cases[] = {
        {DLG_ANIM_MAIN_TAG, "NOSUCHTAG", true},
        {1512, "100", false},    // a constant in a tag-or-constant field
        {1352, "{UNIT}", false}, // a placeholder without template reference
    };
    ObjRecord* b = box(10, 10, 50, 50);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        hook.clear();
        select({top(b->id)});
        QWidget* edit = nullptr;
        QWidget* after = nullptr;
        hook.next = [&](DlgRecord* d) {
            type(d, c.field, c.text);
            edit = w(d, c.field);
            // The dialog procedure is called directly, with the dialog record as the event and the
            // accelerator's number carried in the pointer argument, so no key event is needed. The
            // focus has to be read before Cancel closes the dialog.
            dlg_animation_dialog_proc(reinterpret_cast<DlgEvent*>(d),
                                      (void*)(intptr_t)DLG_ANIM_ACCEL_TAG, ctx);
            after = d->window->focusWidget();
            push(d, DLG_ANIM_CANCEL);
        };
        trigger(4201);
        EXPECT_EQ(after, edit) << "the focus returns to the field";
        EXPECT_EQ(boxes(msg_lookup("TAGNOEXIST")).size(), c.tagnoexist ? 1u : 0u);
        // The animation dialog itself counts as one question. An unknown tag gives two, the dialog
        // and its box, while the other rows give just the one.
        EXPECT_EQ(hook.questions().size(), c.tagnoexist ? 2u : 1u) << "nothing else is asked";
    }
}

TEST_F(DlgAnimCtrlT, AFieldOfNoTagKindStartsNothing) {
    TableDesc* t = ct(DLG_ANIM_BAR);
    // Both calls pass no dialog record, so the refusal has to come from the table alone: field
    // 1382 is of the wrong kind and 4321 is not there. The empty question list confirms that
    // nothing was opened on the way to -1.
    EXPECT_EQ(dlg_insert_tag(t, nullptr, ctx, 1382), -1) << "the direction is a number";
    EXPECT_EQ(dlg_insert_tag(t, nullptr, ctx, 4321), -1) << "no such field";
    EXPECT_TRUE(hook.questions().empty());
}

// ---- Security animation -------------------------------------------------------------

class DlgSecAnim : public DlgAnimFixture {
protected:
    // False covers three cases: the root does not answer the message, it answers with a null
    // pointer because no block is stored, or the block does not unpack. The pointer is only read
    // here and is not freed.
    bool block(RootSecurity* out) {
        uint8_t* b = nullptr;
        if (!gobj_send(drawing, drw_root(drawing), GOM_GET_SECURITY, &b) || !b)
            return false;
        return root_security_unpack(b, out) == 0;
    }
};

TEST(DlgSecAnimBlock, PacksTheLevelWithItsLengthAndTheMask) {
    const char* levels[] = {"OPER7", "", "ZONE", "ZZZZZZZZZZZZZZ", "A"};
    for (const char* level : levels) {
        SCOPED_TRACE(level);
        RootSecurity in{};
        in.check_first = 1;
        std::strcpy(in.level, level);
        uint8_t b[ROOT_SECURITY_SIZE];
        root_security_pack(&in, b);
        // The length has a byte of its own because the mask is applied by XOR: a character equal
        // to the mask becomes zero, so a zero byte could not mark the end of the level.
        EXPECT_EQ(b[18], std::strlen(level));
        EXPECT_EQ(b[19], 0);
        // The level starts at byte 4, and its longest form of 14 characters fills bytes 4 to 17,
        // right up to the length at byte 18. For "A" only byte 4 is checked and byte 18 holds 1.
        for (size_t i = 0; i < std::strlen(level); ++i)
            EXPECT_EQ(b[4 + i], (uint8_t)(level[i] ^ ROOT_SECURITY_MASK));
        RootSecurity out{};
        ASSERT_EQ(root_security_unpack(b, &out), 0);
        EXPECT_STREQ(out.level, level);
        EXPECT_EQ(out.check_first, 1);
    }
    uint8_t bad[ROOT_SECURITY_SIZE] = {};
    // A length of 15 would reach from byte 4 to byte 18 and take the length byte itself for a
    // character. Unpacking must refuse it and leave the level empty.
    bad[18] = 15;
    RootSecurity out{};
    EXPECT_EQ(root_security_unpack(bad, &out), -1) << "a length above 14";
    EXPECT_STREQ(out.level, "");
}

TEST_F(DlgSecAnim, TheLevelSurvivesSaveAndLoadAndDeleteLeavesNoBlock) {
    // The second level is shorter than the first, so characters left over from OPER7 would show up
    // in ZONE. The last round also leaves ZONE stored, which the Delete part below relies on.
    for (const char* level : {"OPER7", "ZONE"}) {
        SCOPED_TRACE(level);
        hook.clear();
        bool del = true;
        hook.next = [&](DlgRecord* d) {
            del = enabled(d, DLG_ANIM_DELETE);
            type(d, DLG_ANIM_MAIN_TAG, level);
            ed_check_item(d, DLG_ANIM_CHECK_FIRST, 1);
        };
        hook.script_dialog(DLG_ANIM_SECURITY, {act(UiDlgAction::CLICK, 1200)});
        // The command is dispatched directly and not through a menu item. Checking for its handler
        // first makes a missing registration fail here and not later as a missing block.
        ASSERT_TRUE(ed_command_handler(4213));
        ed_dispatch_command(ctx, 4213);
        RootSecurity sec{};
        ASSERT_TRUE(block(&sec));
        EXPECT_STREQ(sec.level, level);

        TestTempDir dir("secanim");
        const std::string path = dir.file("sec.g");
        ASSERT_EQ(drw_save(drawing, path.c_str()), 0);
        // Loading into a second drawing proves that the level came from the file and not from
        // memory. The block is reached through that drawing, so it is unpacked into back before
        // drw_free.
        DrawingRecord* e = drw_new(nullptr);
        ASSERT_EQ(drw_load(e, nullptr, path.c_str(), -1), 0);
        uint8_t* b = nullptr;
        ASSERT_TRUE(gobj_send(e, drw_root(e), GOM_GET_SECURITY, &b) && b);
        RootSecurity back{};
        ASSERT_EQ(root_security_unpack(b, &back), 0);
        EXPECT_STREQ(back.level, level);
        EXPECT_EQ(back.check_first, 1);
        drw_free(e);
        (void)del;
    }
    bool del = false;
    std::string shown;
    // This callback only looks and types nothing, so what it reads is what the dialog loaded from
    // the stored block. Delete must be enabled because a block exists by now.
    hook.next = [&](DlgRecord* d) {
        del = enabled(d, DLG_ANIM_DELETE);
        shown = text_of(d, DLG_ANIM_MAIN_TAG);
    };
    hook.script_dialog(DLG_ANIM_SECURITY, {act(UiDlgAction::CLICK, 1206)});
    ed_dispatch_command(ctx, 4213);
    EXPECT_TRUE(del);
    EXPECT_EQ(shown, "ZONE");
    RootSecurity sec{};
    EXPECT_FALSE(block(&sec)) << "no block after Delete";
}

// ---- Chart --------------------------------------------------------------------------------

class DlgChart : public DlgAnimFixture {
protected:
    void SetUp() override {
        // The kept frequency lives outside the dialog and would carry over from one test to the
        // next. Setting it to -1, which stands for nothing kept, gives each chart test the same
        // start.
        DlgAnimFixture::SetUp();
        dlg_chart_set_kept_frequency(-1);
    }
    // Opens the chart dialog of a new box, lets act work on it, then ends it
    // with OK (when still open) and Cancel; the boxes asked.
    ObjRecord* chart_box() {
        ObjRecord* b = box(10, 10, 90, 90);
        select({b});
        return b;
    }
    void run(const std::function<void(DlgRecord*)>& act_on) {
        // The callback must leave the dialog open, because push then needs its Cancel button. That
        // also means run stores no chart: an OK inside the callback has to be one that the dialog
        // refuses.
        hook.next = [&, act_on](DlgRecord* d) {
            act_on(d);
            push(d, DLG_ANIM_CANCEL);
        };
        trigger(4204);
    }
    // The chart dialog's script: rates that pass, Edit Pens (the chooser takes
    // PEN1, the pen dialog OK), then last.
    static std::vector<UiDlgAction> pens_then(int last) {
        // A duration of 60 Secs at a frequency of 1 second gives 60 points, well under the limit
        // of 3600, so the rate checks cannot be what stops the chart.
        return {act(UiDlgAction::TEXT, 1629, -1, "60"),      act(UiDlgAction::CLICK, 1623),
                act(UiDlgAction::TEXT, 1608, -1, "1"),       act(UiDlgAction::CLICK, 2050),
                act(UiDlgAction::CLICK, DLG_ANIM_EDIT_PENS), act(UiDlgAction::CLICK, last)};
    }
    // Duration, its unit, frequency and its unit typed and clicked; OK.
    static void rates(DlgRecord* d, const char* duration, int unit, const char* freq, int funit) {
        // The order matters. Clicking a duration unit can rewrite the frequency: Points sets it to
        // 1 and another unit may bring back a kept one. The frequency is therefore typed after the
        // unit, and a null leaves the field and its unit alone.
        type(d, 1629, duration);
        push(d, unit);
        if (freq) {
            type(d, 1608, freq);
            push(d, funit);
        }
    }
};

TEST_F(DlgChart, TheRateChecks) {
    // The limit is 3600 points, and 3600 itself passes. Two hours are 7200 seconds: at a frequency
    // of 1 second that is 7200 points and refused, at 2 seconds it is 3600 and accepted. A zero in
    // either field has its own message and puts the focus on that field.
    const struct {
        const char* duration;
        int unit;
        const char* freq;
        int funit;
        const char* box; // message key shown, or null
        int focus;       // control focused after OK, 0: the dialog ended
    } cases[] = {
        {"4000", 1627, nullptr, 0, "MAXCHRTPTS", 1629}, {"3600", 1627, nullptr, 0, nullptr, 0},
        {"2", 1625, "1", 2050, "MAXCHRTPTS", 1629},     {"2", 1625, "2", 2050, nullptr, 0},
        {"5", 1624, "0", 2050, "BADCHRTRATE", 1608},    {"0", 1624, "1", 2050, "BADCHRTLEN", 1629},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.duration) + " " + std::to_string(c.unit));
        hook.clear();
        // Each case gets a new box, so a chart stored by an earlier passing case cannot be taken
        // for the result of this one.
        ObjRecord* b = chart_box();
        const std::string id = b->id;
        QWidget* focus = nullptr;
        QWidget* want = nullptr;
        int level = -1;
        hook.next = [&](DlgRecord* d) {
            rates(d, c.duration, c.unit, c.freq, c.funit);
            want = c.focus ? w(d, c.focus) : nullptr;
            push(d, DLG_ANIM_OK);
            level = ed_dlg_level();
            focus = d->window->focusWidget();
            // A refused OK leaves the dialog open and it must be cancelled for trigger to return.
            // After an accepted OK the dialog has ended and there is nothing left to cancel.
            if (c.focus)
                push(d, DLG_ANIM_CANCEL);
        };
        trigger(4204);
        if (c.box) {
            char text[256];
            // Only the first 20 characters are compared, because MAXCHRTPTS is a format whose
            // number is filled in when the box is shown. The complete text is checked once after
            // the loop.
            std::snprintf(text, sizeof text, "%.40s", msg_lookup(c.box));
            EXPECT_EQ(boxes(std::string(text).substr(0, 20)).size(), 1u)
                << ::testing::PrintToString(hook.questions());
            EXPECT_EQ(focus, want);
            EXPECT_EQ(dlg_find_animation(top(id.c_str()), GT_CHART), nullptr);
        } else {
            EXPECT_NE(dlg_find_animation(top(id.c_str()), GT_CHART), nullptr)
                << ::testing::PrintToString(hook.questions());
        }
    }
    char expect[256];
    std::snprintf(expect, sizeof expect, msg_lookup("MAXCHRTPTS"), 3600);
    hook.clear();
    chart_box();
    run([&](DlgRecord* d) {
        rates(d, "4000", 1627, nullptr, 0);
        push(d, DLG_ANIM_OK);
    });
    EXPECT_EQ(boxes(expect).size(), 1u) << "formatted with 3600";
}

TEST_F(DlgChart, UnitGroupsFollowTheSourceAndKeepTheFrequency) {
    chart_box();
    run([&](DlgRecord* d) {
        // Secs disables the Mins and Hours frequency units.
        push(d, 1623);
        EXPECT_TRUE(enabled(d, 2050));
        EXPECT_FALSE(enabled(d, 2051));
        EXPECT_FALSE(enabled(d, 2052));
        // Points keeps the frequency typed; Hours brings it back.
        type(d, 1608, "7");
        push(d, 1627);
        EXPECT_EQ(text_of(d, 1608), "1");
        EXPECT_FALSE(enabled(d, 1608));
        EXPECT_EQ(dlg_chart_kept_frequency(), 7);
        push(d, 1625);
        EXPECT_EQ(text_of(d, 1608), "7");
        EXPECT_TRUE(enabled(d, 2052));
        // Taking the frequency back empties the kept value: it goes from -1 to 7 when Points is
        // clicked and returns to -1 when Hours restores the field.
        EXPECT_EQ(dlg_chart_kept_frequency(), -1);
        // An SPC data source forces Points, whatever is clicked.
        type(d, 1600, "SPRGMBX_U.X");
        push(d, 1623);
        EXPECT_TRUE(checked(d, 1627));
        EXPECT_FALSE(checked(d, 1623));
        EXPECT_EQ(text_of(d, 1608), "1");
    });
    // A chart whose source is an SPC group opens with Points and 1.
    ObjRecord* b = chart_box();
    ObjRecord* chart = attach(drawing, b, GT_CHART, "C");
    // attach only links the record, so the flag that marks an object with attached animations is
    // set by hand. The source then goes in under attribute 1600, the same number as the dialog's
    // field.
    b->flags |= GOBJ_F_DYNAMIC;
    char src[] = "SPRGMBX.ONE";
    GobjAttrReq q = {1600, 0, src};
    gobj_send(drawing, chart, GOM_SET_ATTR, &q);
    run([&](DlgRecord* d) {
        EXPECT_TRUE(checked(d, 1627));
        EXPECT_EQ(text_of(d, 1608), "1");
        EXPECT_FALSE(enabled(d, 1608));
        push(d, 1623);
        EXPECT_TRUE(checked(d, 1627)) << "Secs checks Points again";
    });
}

TEST_F(DlgChart, WithoutAFrequencyFieldThePointsCheckIsSkipped) {
    TableDesc* t = ct(DLG_ANIM_CHART);
    FieldDesc* unit = anim_find_field(t, 2050);
    ASSERT_NE(unit, nullptr);
    chart_box();
    int lacking = -1, zero = -1;
    run([&](DlgRecord* d) {
        // Changing the id hides the field from a lookup by number without altering the list. It is
        // put back inside the callback, before run clicks Cancel, so that later lookups find 2050
        // again.
        unit->id = 9050; // the CT lacks 2050 now
        type(d, 1629, "90000");
        push(d, 1623);
        // The check returns the number of the control at fault, or 0 when there is none. At a
        // frequency of 1 second, 90000 seconds would be far above 3600 points, so a 0 here shows
        // that the points check did not run.
        lacking = dlg_check_chart_rates(d, t);
        type(d, 1629, "0");
        zero = dlg_check_chart_rates(d, t);
        unit->id = 2050;
    });
    EXPECT_EQ(lacking, 0) << "no period: no points check, no fault";
    EXPECT_EQ(zero, 1629) << "a duration of 0 is still refused";
}

TEST_F(DlgChart, EditPensOnANewChartThenOkStoresTheChartWithItsPen) {
    ObjRecord* b = chart_box();
    const std::string id = b->id;
    // The three dialogs nest: the chart dialog's Edit Pens click opens the chooser and then the
    // pen dialog, and the chart script continues with its last click when both have ended. All
    // three scripts must be set before the trigger.
    hook.script_dialog(DLG_ANIM_CHART, pens_then(DLG_ANIM_OK));
    hook.script_dialog(DLG_ANIM_PEN_CHOOSER,
                       {act(UiDlgAction::TEXT, 1400, -1, "PEN1"), act(UiDlgAction::CLICK, 1200)});
    hook.script_dialog(DLG_ANIM_PEN, {act(UiDlgAction::CLICK, 1200)});
    trigger(4204);
    const std::string asked = ::testing::PrintToString(hook.questions());
    EXPECT_NE(asked.find("dialog 1307 -> 1200"), std::string::npos) << asked;
    EXPECT_NE(asked.find("dialog 1120 -> 1200"), std::string::npos) << asked;
    ObjRecord* o = top(id.c_str());
    ASSERT_NE(o, nullptr);
    ObjRecord* chart = dlg_find_animation(o, GT_CHART);
    ASSERT_NE(chart, nullptr) << asked;
    EXPECT_NE(tgrep_find_anim(chart, -GT_PEN, "PEN1"), nullptr);
    int charts = 0;
    for (ObjRecord* a = o->first_attached; a; a = a->next)
        charts += gobj_type(a) == GT_CHART;
    EXPECT_EQ(charts, 1) << "the chart linked once";
    UndoRecord* h = ed_undo_head(drawing);
    ASSERT_NE(h, nullptr);
    // The pen was edited while the chart was still new, so the newest undo record must not be one
    // for the pen alone.
    EXPECT_NE(h->kind, UNDO_PEN_ANIMATION);
}

TEST_F(DlgChart, EditPensOnANewChartThenCancelLeavesNothing) {
    ObjRecord* b = chart_box();
    const std::string id = b->id;
    hook.script_dialog(DLG_ANIM_CHART, pens_then(DLG_ANIM_CANCEL));
    hook.script_dialog(DLG_ANIM_PEN_CHOOSER,
                       {act(UiDlgAction::TEXT, 1400, -1, "PEN1"), act(UiDlgAction::CLICK, 1200)});
    hook.script_dialog(DLG_ANIM_PEN, {act(UiDlgAction::CLICK, 1200)});
    trigger(4204);
    const std::string asked = ::testing::PrintToString(hook.questions());
    EXPECT_NE(asked.find("dialog 1120 -> 1200"), std::string::npos) << asked;
    UndoRecord* h = ed_undo_head(drawing);
    EXPECT_TRUE(!h || h->kind != UNDO_PEN_ANIMATION);
    ObjRecord* o = top(id.c_str());
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(dlg_find_animation(o, GT_CHART), nullptr);
    // This goes further than the missing chart: it also catches a pen left attached directly to
    // the box.
    EXPECT_EQ(o->first_attached, nullptr) << "neither chart nor pen";
}

// ---- Layouts --------------------------------------------------------------------------------

class DlgLayout : public DlgAnimFixture {};

TEST_F(DlgLayout, EveryDialogHoldsItsControlsInsideWithoutOverlaps) {
    dlg_anim_register_dialogs();
    for (int id : {1108, 1111, 1113, 1114, 1115, 1116, 1117, 1118, 1120, 1121, 1124, 1126, 1129}) {
        SCOPED_TRACE(id);
        DlgRecord* d = ed_dlg_create(id, dlg_animation_dialog_proc);
        ASSERT_NE(d, nullptr);
        if (id == 1114)
            ed_send_item_message(d, DLG_ANIM_DIRECTION, CTLM_LOAD, 0, 0);
        QWidget* dlg = d->window;
        // A child's geometry is relative to its parent, so the dialog's own area starts at 0,0
        // here. For the same reason only direct children are collected.
        const QRect inside(QPoint(0, 0), dlg->size());
        std::vector<QWidget*> kids;
        for (QWidget* c : dlg->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (!c->isWindow() && !c->isHidden())
                kids.push_back(c);
        for (QWidget* c : kids)
            EXPECT_TRUE(inside.contains(c->geometry())) << c->objectName().toStdString();
        for (size_t i = 0; i < kids.size(); ++i)
            for (size_t j = i + 1; j < kids.size(); ++j)
                EXPECT_FALSE(kids[i]->geometry().intersects(kids[j]->geometry()))
                    << kids[i]->objectName().toStdString() << " / "
                    << kids[j]->objectName().toStdString();
        for (int b : {1200, 1201, 1202})
            EXPECT_NE(ed_dlg_item(d, b), nullptr) << b;
        // Dialog 1126 is left out of this comparison, and an id without a table is passed over.
        // Fields of control kinds other than the six named are not required to have an item.
        if (TableDesc* t = id == 1126 ? nullptr : ct(id))
            for (FieldDesc* f = t->fields; f; f = f->next)
                if (f->control == CTL_TEDIT || f->control == CTL_CHECK || f->control == CTL_RADIO ||
                    f->control == CTL_PALETTE || f->control == CTL_ARROW ||
                    f->control == CTL_SECLIST) {
                    EXPECT_NE(ed_dlg_item(d, f->id), nullptr) << f->id << " " << f->name;
                }
        ed_dlg_destroy(d);
    }
}

} // namespace
