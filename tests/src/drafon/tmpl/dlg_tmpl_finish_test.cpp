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
#include "src/drafon/shell/controls/ctl.h"
#include "tests/support/tempdir.h"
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
    TestTempDir acroot{"tmplfin"};
    std::string saved_qvpath, saved_qvroot;
    bool had_qvpath = false;
    ObjRecord* composite_ = nullptr;
    ObjRecord* plain = nullptr;
    ObjRecord* carrier = nullptr;
    ObjRecord* tvo = nullptr;

    void SetUp() override {
        DlgAnimFixture::SetUp();
        if (HasFatalFailure())
            return;
        std::error_code ec;
        const auto opts = fs::copy_options::recursive | fs::copy_options::overwrite_existing;
        fs::copy(QV_SOURCE_DIR "/data/ac", acroot.file("ac"), opts, ec);
        ASSERT_FALSE(ec) << ec.message();
        fs::copy(QV_FIXTURE_DIR "/anim/ac", acroot.file("ac"), opts, ec);
        ASSERT_FALSE(ec) << ec.message();
        fs::copy(QV_FIXTURE_DIR "/anim/key", acroot.file("key"), opts, ec);
        ASSERT_FALSE(ec) << ec.message();
        if (const char* r = std::getenv("QVROOT"))
            saved_qvroot = r;
        setenv("QVROOT", acroot.path().c_str(), 1);
        if (const char* q = std::getenv("QVPATH")) {
            had_qvpath = true;
            saved_qvpath = q;
        }
        unsetenv("QVPATH");
        sec_classes_free();
        ac_free_titles();
        ASSERT_EQ(ac_load_titles(acroot.path().c_str(), 0), 0);
        ASSERT_NE(sp_find_ct_in_all("AL_DEF"), nullptr);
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
        sp_free_all_records();
        close_cts();
        ac_free_titles();
        if (had_qvpath)
            setenv("QVPATH", saved_qvpath.c_str(), 1);
        if (!saved_qvroot.empty())
            setenv("QVROOT", saved_qvroot.c_str(), 1);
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
    static void close_cts() {
        for (int i = 0; i < ac_title_count(); ++i)
            for (TableDesc* c = ac_title_tasks()[i].tables; c; c = c->next)
                if (c->open)
                    tagdb_close_table(c);
    }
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
    // The live rows of a CT's data file in the application directory
    // ("field|field|..."); none when the file is missing.
    std::vector<std::string> rows(const char* file) {
        std::vector<std::string> out;
        const std::string path = inst.app + "/" + file;
        if (!fs::exists(path))
            return out;
        TestRunOptions opt;
        opt.stderr_to_out = true;
        TestRunResult r =
            test_run_program({"perl", QV_SOURCE_DIR "/tests/support/xbase_read.pl", path}, opt);
        EXPECT_EQ(r.exit_code, 0) << r.out;
        std::istringstream in(r.out);
        std::string line;
        while (std::getline(in, line) && line != "--")
            if (line.rfind("0|", 0) == 0)
                out.push_back(line.substr(2));
        return out;
    }
    // The fields of a row, blanks trimmed.
    static std::vector<std::string> fields(const std::string& row) {
        std::vector<std::string> out;
        std::stringstream ss(row);
        std::string f;
        while (std::getline(ss, f, '|')) {
            const size_t b = f.find_first_not_of(' '), e = f.find_last_not_of(' ');
            out.push_back(b == std::string::npos ? "" : f.substr(b, e - b + 1));
        }
        return out;
    }
    static bool has(const std::string& row, const std::string& field) {
        for (const std::string& f : fields(row))
            if (f == field)
                return true;
        return false;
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
