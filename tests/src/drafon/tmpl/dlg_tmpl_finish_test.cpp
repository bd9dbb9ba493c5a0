// Tests of the Template dialog's finish: which references each OK resolves
// again, and the configuration rows the last OK writes (read back from the
// table files by the independent reader).
#include "tests/src/drafon/anim/dlg_anim_fixture.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <filesystem>
#include <sstream>

#include "anim/sp.h"
#include "cfgdb/ac_cat.h"
#include "cfgdb/sec_class.h"
#include "graphics/tvo.h"
#include "src/drafon/dialogs/dlg_tmpl.h"
#include "src/drafon/dialogs/dlg_tmpl_ref.h"
#include "src/drafon/dialogs/dlg_tvo.h"
#include "src/drafon/ui/controls/ctl.h"
#include "tests/support/tempdir.h"
#include "tests/src/drafon/tmpl/tmpl_task_root.h"
#include "tests/support/xbase_read.h"

namespace {

namespace fs = std::filesystem;

// A template (a composite of two boxes) whose variable TANK = T1 (prompt
// "Tank") is used by two references: `plain`, without attached objects,
// "{TANK}_FLOW" on the first box; `carrier`, "{TANK}_LVL" on the second,
// carrying an AL_DEF row whose LIMIT is a placeholder ("?").  The alarm
// test task of the animation fixtures is the configuration task.
class DlgTmplFinish : public DlgAnimFixture {
protected:
    TmplTaskRoot acroot{"tmplfin"};
    ObjRecord* composite_ = nullptr;
    ObjRecord* plain = nullptr;
    ObjRecord* carrier = nullptr;
    ObjRecord* tvo = nullptr;

    void SetUp() override {
        DlgAnimFixture::SetUp();
        if (HasFatalFailure())
            return;
        acroot.install();
        if (HasFatalFailure())
            return;
        for (const char* tag : {"T1_LVL", "T2_LVL", "T1_FLOW", "T2_FLOW"})
            ASSERT_EQ(tagdb_add_tag(nullptr, tag, "ANALOG", "Level", "0", "SHARED", "", "0", "", "",
                                    "", "SEED"),
                      0);
        ObjRecord* a = gobj_create(drawing, "BOX");
        ed_name_new_object(ctx, a, 1);
        ObjRecord* b = gobj_create(drawing, "BOX");
        ed_name_new_object(ctx, b, 1);
        composite_ = composite({a, b});
        plain = reference(a, "{TANK}_FLOW", "T1_FLOW");
        carrier = reference(b, "{TANK}_LVL", "T1_LVL");
        alarm_row(carrier);
        tvo = dlg_new_tvo(ctx, composite_, 0);
        ASSERT_NE(tvo, nullptr);
        tvo_add(tvo, "TANK", "Tank", "T1", 0);
        hook.clear();
    }
    void TearDown() override {
        acroot.restore();
        DlgAnimFixture::TearDown();
    }

    void set(ObjRecord* o, int id, const char* text) {
        GobjAttrReq r = {(int16_t)id, 0, const_cast<char*>(text)};
        gobj_send(drawing, o, GOM_SET_ATTR, &r);
    }
    // The TVR of an input-text animation given to member: tag field 1352.
    ObjRecord* reference(ObjRecord* member, const char* templ, const char* resolved) {
        ObjRecord* anim = gobj_create_attached(drawing, member, GT_TINPUT);
        gobj_append(&member->first_attached, anim);
        member->attached_count++;
        ObjRecord* t = gobj_create(drawing, "TVR");
        t->parent = anim;
        gobj_append(&anim->first_attached, t);
        anim->attached_count++;
        set(t, 1990, "1352");
        set(t, 1991, "2");
        set(t, 1993, templ);
        set(t, 1994, resolved);
        return t;
    }
    // The AL_DEF row under the reference.
    void alarm_row(ObjRecord* tvr) {
        ObjRecord* o = gobj_create(drawing, "CTOBJ");
        ASSERT_NE(o, nullptr);
        std::snprintf(o->id, sizeof o->id, "#c1");
        o->parent = tvr;
        gobj_append(&tvr->first_attached, o);
        tvr->attached_count++;
        auto* cd = static_cast<CtObjData*>(gobj_data(o));
        cd->value = static_cast<uint8_t*>(gobj_mem_alloc(7));
        std::memcpy(cd->value, "AL_DEF", 7);
        cd->value_length = 6; // the buffer holds one byte more (the NUL)
        for (auto [column, value] : {std::pair{"TAGNAME", "{TANK}_LVL"}, {"LIMIT", "?"}, {"UNIT", "M"}}) {
            CtObjItem* it = ctobj_item_new(cd, 32);
            std::snprintf(it->column, sizeof it->column, "%s", column);
            std::snprintf(it->value, 33, "%s", value);
        }
    }
    static void close_cts() { TmplTaskRoot::close_tables(); }
    // Row i of the running dialog's grid gets the value (as typed).
    static void type_value(DlgRecord* dlg, int i, const char* value) {
        TvarRow row{};
        ASSERT_EQ(ed_send_item_message(dlg, DLG_TMPL_GRID, CTLM_SET, i, (intptr_t)&row), 0);
        std::snprintf(row.value, sizeof row.value, "%s", value);
        ASSERT_EQ(ed_send_item_message(dlg, DLG_TMPL_GRID, CTLM_GET, i, (intptr_t)&row), 0);
    }
    static void press_ok(DlgRecord* dlg) {
        qobject_cast<QAbstractButton*>(w(dlg, DLG_ID_OK))->click();
    }
    // The live rows of a CT's data file in the application directory; none
    // when the file is missing.
    std::vector<std::string> rows(const char* file) {
        return test_xbase_rows(inst.app + "/" + file);
    }
    static std::vector<std::string> fields(const std::string& row) {
        return test_xbase_fields(row);
    }
    static bool has(const std::string& row, const std::string& field) {
        return test_xbase_row_has(row, field);
    }
};

// The first OK resolves again only the reference without attached
// objects; the second only the one carrying the configuration object.
TEST_F(DlgTmplFinish, EachOkResolvesItsKindOfReference) {
    std::string plain_1, carrier_1;
    hook.next = [&](DlgRecord* dlg) {
        type_value(dlg, 0, "T2");
        press_ok(dlg);
        plain_1 = attr(plain, 1994);
        carrier_1 = attr(carrier, 1994);
        type_value(dlg, 0, "50");
        press_ok(dlg);
    };
    hook.script_dialog(DLG_TMPL_TEMPLATE, {});
    EXPECT_EQ(dlg_template_dialog(ctx, composite_, 0, nullptr), 0);
    EXPECT_EQ(plain_1, "T2_FLOW");
    EXPECT_EQ(carrier_1, "T1_LVL") << "the carrier waits for the last OK";
    EXPECT_EQ(attr(plain, 1994), "T2_FLOW");
    EXPECT_EQ(attr(carrier, 1994), "T2_LVL");
}

// The second OK writes the row typed for the tag the new value names; the
// rows of the tag the old value named are neither asked about nor touched.
TEST_F(DlgTmplFinish, TheSecondOkWritesTheRowsOfTheNewTag) {
    if (!test_have_xbase())
        GTEST_SKIP() << "perl XBase is not installed";
    auto run = [&](const char* value, const char* limit) {
        hook.next = [=](DlgRecord* dlg) {
            type_value(dlg, 0, value);
            press_ok(dlg);
            type_value(dlg, 0, limit);
            press_ok(dlg);
        };
        hook.script_dialog(DLG_TMPL_TEMPLATE, {});
        EXPECT_EQ(dlg_template_dialog(ctx, composite_, 0, nullptr), 0);
    };
    run("T1", "50"); // T1_LVL gets its row
    hook.clear();
    run("T2", "60");
    const auto asked = boxes("");
    EXPECT_TRUE(asked.empty()) << asked[0];
    close_cts();
    const auto live = rows("aldef.cdb");
    ASSERT_EQ(live.size(), 2u);
    std::map<std::string, std::vector<std::string>> by_tag;
    for (const std::string& row : live)
        for (const char* tag : {"T1_LVL", "T2_LVL"})
            if (has(row, tag))
                by_tag[tag] = fields(row);
    ASSERT_EQ(by_tag.size(), 2u) << live[0] << "\n" << live[1];
    for (auto& [tag, f] : by_tag) {
        const std::string limit = tag == "T1_LVL" ? "50" : "60";
        EXPECT_NE(std::find(f.begin(), f.end(), limit), f.end()) << tag;
        EXPECT_NE(std::find(f.begin(), f.end(), "M"), f.end()) << tag;
    }
}

} // namespace
