// tmpl_cmd_fixture: the editor with one open drawing (the animation
// dialogs' fixture) on an installation whose titled tasks are the SP record
// test tasks (ALMTEST with AL_DEF, AL_GROUP, ...; LOGTEST with LOG_DEF),
// the stand-in tag-definition server as $QVROOT/bin/qvtagdef, and the tags
// TANK and T1_LVL in the tag database.  Helpers build templates (a
// composite with an animated box, its TVR and TVO), their configuration
// objects, and read a CT's rows back with the independent reader.
#pragma once

#include "tests/src/drafon/anim/dlg_anim_fixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "anim/sp.h"
#include "anim/tgrep.h"
#include "base/host.h"
#include "cfgdb/ac_cat.h"
#include "cfgdb/sec_class.h"
#include "graphics/gobj_data.h"
#include "graphics/tvo.h"
#include "src/drafon/dialogs/dlg_tmpl_ref.h"
#include "src/drafon/dialogs/dlg_tmpl_var.h"
#include "src/drafon/dialogs/dlg_tvo.h"
#include "tests/support/run_program.h"
#include "tests/src/drafon/tmpl/tmpl_ctobj.h"
#include "tests/src/drafon/tmpl/tmpl_task_root.h"
#include "tests/support/tempdir.h"
#include "tests/support/xbase_read.h"

class TmplCmdFixture : public DlgAnimFixture {
protected:
    TmplTaskRoot acroot{"tmplcmd"};
    TestTempDir trace{"tmpltrace"};
    int made = 0;

    void SetUp() override {
        DlgAnimFixture::SetUp();
        if (HasFatalFailure())
            return;
        acroot.install({"QV_TAGDEF_SCRIPT", "QV_TAGDEF_TRACE", "QV_TAGDEF_FAIL",
                        "QV_TAGDEF_ANSWER", "ASAN_OPTIONS"});
        if (HasFatalFailure())
            return;
        namespace fs = std::filesystem;
        std::error_code ec;
        fs::create_directories(acroot.file("bin"));
        fs::create_symlink(test_build_path("qvtagdef"), acroot.file("bin/qvtagdef"), ec);
        ASSERT_FALSE(ec) << ec.message();
        setenv("QV_TAGDEF_TRACE", trace.path().c_str(), 1);
        // A session no test scripted ends at once instead of waiting.
        setenv("QV_TAGDEF_ANSWER", "cancel", 1);
        // The servers are Qt programs whose font caches the leak checker
        // would report; read by the children only.
        setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
        ASSERT_EQ(tagdb_add_tag(nullptr, "T1_LVL", "ANALOG", "Level of T1", "0", "SHARED", "", "0",
                                "", "", "", "SEED"),
                  0);
        hook.clear();
    }
    void TearDown() override {
        acroot.restore();
        DlgAnimFixture::TearDown();
    }

    static UiDlgAction text_act(int control, const char* text) {
        return UiDlgAction{UiDlgAction::TEXT, control, -1, text};
    }
    static UiDlgAction click_act(int control) {
        return UiDlgAction{UiDlgAction::CLICK, control, -1, ""};
    }
    // A message's text formatted with up to two arguments.
    static std::string message(const char* key, const char* a = "", const char* b = "") {
        animtag_load_messages();
        char buf[512];
        std::snprintf(buf, sizeof buf, msg_lookup(key), a, b);
        return buf;
    }
    std::vector<std::string> shown() const { return boxes(""); }
    bool shown_text(const std::string& text) const { return !boxes(text).empty(); }

    void set(ObjRecord* o, int id, const char* text) {
        GobjAttrReq r = {(int16_t)id, 0, const_cast<char*>(text)};
        gobj_send(drawing, o, GOM_SET_ATTR, &r);
    }

    // A template: a composite holding a named box with an input-text
    // animation whose TVR serves field 1352 with the text (a tag field).
    struct Template {
        ObjRecord* composite;
        ObjRecord* member;
        ObjRecord* anim;
        ObjRecord* tvr;
    };
    Template make_template(const char* text = "") {
        Template t{};
        t.member = gobj_create(drawing, "BOX");
        PointBuf pb{};
        EXPECT_EQ(gobj_points_reserve(&pb, 2), 0);
        pb.points[0] = {10, 10};
        pb.points[1] = {60, 60};
        pb.count = 2;
        gobj_send(drawing, t.member, GOM_SET_POINTS, &pb);
        gobj_mem_free(pb.points);
        ed_name_new_object(ctx, t.member, 1);
        gobj_send(drawing, t.member, GOM_BOUNDS, &t.member->rect);
        t.composite = composite({t.member});
        t.anim = gobj_create_attached(drawing, t.member, GT_TINPUT);
        gobj_append(&t.member->first_attached, t.anim);
        t.member->attached_count++;
        t.member->flags |= GOBJ_F_TEMPLATE;
        t.composite->flags |= GOBJ_F_TEMPLATE;
        t.tvr = gobj_create(drawing, "TVR");
        t.tvr->parent = t.anim;
        gobj_append(&t.anim->first_attached, t.tvr);
        t.anim->attached_count++;
        set(t.tvr, 1990, "1352");
        set(t.tvr, 1991, "2");
        set(t.tvr, 1993, text);
        return t;
    }
    // The TVO of owner with the entries (name, value), all with the prompt.
    ObjRecord* variables(ObjRecord* owner, std::vector<std::pair<const char*, const char*>> vars,
                         const char* prompt = "") {
        ObjRecord* tvo = tvo_find_attached(owner);
        if (!tvo)
            tvo = dlg_new_tvo(ctx, owner, 0);
        EXPECT_NE(tvo, nullptr);
        for (auto& v : vars)
            tvo_add(tvo, v.first, prompt, v.second, 0);
        return tvo;
    }
    // The first entry of name in tvo's ring (duplicates included).
    static TvoEntry* entry(ObjRecord* tvo, const char* name) {
        TvoData* t = tvo_data(tvo);
        for (TvoEntry* e = t ? tvo_entry_next(t->ring) : nullptr; e; e = tvo_entry_next(e))
            if (std::strncmp(e->name, name, sizeof e->name) == 0)
                return e;
        return nullptr;
    }
    // The names of tvo's ring in order, a duplicate written "name*".
    static std::vector<std::string> names(ObjRecord* tvo) {
        std::vector<std::string> out;
        TvoData* t = tvo_data(tvo);
        for (TvoEntry* e = t ? tvo_entry_next(t->ring) : nullptr; e; e = tvo_entry_next(e))
            out.push_back(std::string(e->name) + (e->flags & TVO_E_MERGED ? "*" : ""));
        return out;
    }

    // A CTOBJ of table under tvr with one item per (column, value).
    ObjRecord* ctobj(ObjRecord* tvr, const char* table,
                     std::vector<std::pair<const char*, const char*>> items) {
        return tmpl_test_ctobj(drawing, tvr, ++made, table, items);
    }
    // The CTOBJ objects attached to o.
    static std::vector<ObjRecord*> ctobjs(ObjRecord* o) {
        std::vector<ObjRecord*> out;
        for (ObjRecord* a = o ? o->first_attached : nullptr; a; a = a->next)
            if (gobj_type(a) == GT_CTOBJ)
                out.push_back(a);
        return out;
    }
    // The value of column in a CTOBJ, or "<none>".
    static std::string item(ObjRecord* o, const char* column) {
        auto* cd = static_cast<CtObjData*>(gobj_data(o));
        for (CtObjItem* it = cd ? cd->items : nullptr; it; it = it->next)
            if (strcasecmp(it->column, column) == 0)
                return it->value;
        return "<none>";
    }
    // Types value into every placeholder row of column.
    static void type_row(ObjRecord* tvo, const char* column, const char* value) {
        dlg_fill_placeholder_rows(tvo);
        int n = 0;
        DlgPlaceholderRow* rows = dlg_placeholder_rows(&n);
        for (int i = 0; i < n; ++i)
            if (std::strcmp(rows[i].column, column) == 0)
                std::snprintf(rows[i].row.value, sizeof rows[i].row.value, "%s", value);
    }

    static void close_cts() { TmplTaskRoot::close_tables(); }
    // The live rows of a CT's data file in the application directory; none
    // when the file is missing.
    std::vector<std::string> rows(const char* file) {
        return test_xbase_rows(inst.app + "/" + file);
    }
    // Whether a row read by rows() holds the field (blanks trimmed).
    static bool has(const std::string& row, const std::string& field) {
        return test_xbase_row_has(row, field);
    }

    // The request script the stand-in server plays for its next session.
    void server_script(const QJsonArray& requests, int hresult = 0) {
        const std::string path = trace.file("script.json");
        std::ofstream(path) << QJsonDocument(
                                   QJsonObject{{"requests", requests}, {"hresult", hresult}})
                                   .toJson()
                                   .toStdString();
        setenv("QV_TAGDEF_SCRIPT", path.c_str(), 1);
    }
    std::string trace_file(const char* name) {
        std::ifstream in(trace.file(name));
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    static QJsonArray req(int code, const QJsonValue& v, const char* name = "") {
        return QJsonArray{code, v, name};
    }
    static QJsonValue strings(const QJsonArray& a = {}) {
        return QJsonObject{{"vt", 8200}, {"v", a}};
    }
};
