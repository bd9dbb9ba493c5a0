// The tag-definition server reached from the editor's own dialogs: Ctrl+T
// in an animation dialog and a template reference typed into a tag field,
// with the stand-in qvtagdef playing a request script.
#include "tests/src/drafon/anim/dlg_anim_fixture.h"

#include <QAbstractButton>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "anim/tgrep.h"
#include "src/drafon/dialogs/dlg_tmpl_var.h"
#include "src/drafon/dialogs/tagdef.h"
#include "tests/support/run_program.h"
#include "tests/support/tempdir.h"

namespace {

// The animation dialogs' editor on an installation root that is the
// shipped data with the stand-in server as bin/qvtagdef (every other entry
// a link to data/).
class TagDefEndToEnd : public DlgAnimFixture {
protected:
    TestTempDir root{"tdroot"};
    TestTempDir trace{"tdtrace"};

    void SetUp() override {
        DlgAnimFixture::SetUp();
        if (HasFatalFailure())
            return;
        for (const auto& e : fs::directory_iterator(std::string(QV_SOURCE_DIR) + "/data"))
            fs::create_symlink(e.path(), root.file(e.path().filename().string()));
        fs::create_directories(root.file("bin"));
        fs::create_symlink(test_build_path("qvtagdef"), root.file("bin/qvtagdef"));
        setenv("QVROOT", root.path().c_str(), 1);
        for (const char* v : {"QV_TAGDEF_SCRIPT", "QV_TAGDEF_FAIL", "QV_TAGDEF_ANSWER"})
            unsetenv(v);
        setenv("QV_TAGDEF_TRACE", trace.path().c_str(), 1);
        // The server's leak report (the font configuration's caches) would
        // be its exit status; read by the children only.
        setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
    }
    void TearDown() override {
        for (const char* v : {"QV_TAGDEF_SCRIPT", "QV_TAGDEF_TRACE", "QV_TAGDEF_FAIL"})
            unsetenv(v);
        DlgAnimFixture::TearDown();
    }

    static QJsonArray req(int code, const QJsonValue& v, const char* name = "") {
        return QJsonArray{code, v, name};
    }
    static QJsonValue strings(const QJsonArray& a = {}) {
        return QJsonObject{{"vt", TAGDEF_VT_ARRAY}, {"v", a}};
    }
    // The script the server plays: the requests (appended one by one), the
    // HRESULT it answers.
    void script(std::initializer_list<QJsonArray> requests, int hresult = 0) {
        QJsonArray list;
        for (const QJsonArray& r : requests)
            list.append(r);
        std::ofstream(trace.file("script.json"))
            << QJsonDocument(QJsonObject{{"requests", list}, {"hresult", hresult}})
                   .toJson()
                   .toStdString();
        setenv("QV_TAGDEF_SCRIPT", trace.file("script.json").c_str(), 1);
    }
    std::string trace_file(const char* name) {
        std::ifstream in(trace.file(name));
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::vector<std::string> args() {
        std::vector<std::string> out;
        std::istringstream in(trace_file("args.txt"));
        for (std::string l; std::getline(in, l);)
            out.push_back(l);
        return out;
    }
    // The answers of the server's transcript, in order.
    QJsonArray answers() {
        QJsonArray out;
        for (const QJsonValue& e :
             QJsonDocument::fromJson(QByteArray::fromStdString(trace_file("transcript.json")))
                 .array())
            out.append(e.toObject().value("answer"));
        return out;
    }
    static std::string descr_of(const char* tag) {
        TagRecord r = {};
        tagdb_read_tag(nullptr, tag, &r);
        return r.descr;
    }
};

} // namespace

// Ctrl+T on the tag TANK in the bar dialog: DefineTag gets the root, the
// application and the name; the server reads the tag's attributes and its
// new description reaches the tag database.  A server that fails its call
// changes nothing.  Either way the dialog is usable again afterwards and
// the focus is back in the field.
TEST_F(TagDefEndToEnd, CtrlTOnATagDefinesItThroughTheServer) {
    for (const char* fail : {"call", (const char*)nullptr}) { // QV_TAGDEF_FAIL
        SCOPED_TRACE(fail ? fail : "ok");
        if (fail)
            setenv("QV_TAGDEF_FAIL", fail, 1);
        const std::string before = descr_of("TANK");
        const std::string descr = "Tank level, checked";
        script({req(11, strings()), req(15, strings({QJsonValue(), QJsonValue(), descr.c_str()}))});
        ObjRecord* b = box(10, 10, 50, 50);
        hook.clear();
        select({top(b->id)});
        bool enabled = false;
        QWidget* edit = nullptr;
        QWidget* after = nullptr;
        hook.next = [&](DlgRecord* d) {
            type(d, DLG_ANIM_MAIN_TAG, "TANK");
            edit = w(d, DLG_ANIM_MAIN_TAG);
            dlg_animation_dialog_proc(reinterpret_cast<DlgEvent*>(d),
                                      (void*)(intptr_t)DLG_ANIM_ACCEL_TAG, ctx);
            enabled = d->window->isEnabled();
            after = d->window->focusWidget();
            auto* cancel = qobject_cast<QAbstractButton*>(w(d, DLG_ANIM_CANCEL));
            ASSERT_NE(cancel, nullptr);
            cancel->click();
        };
        trigger(4201);
        EXPECT_EQ(args(), (std::vector<std::string>{"DefineTag", root.path(), inst.app, "TANK"}));
        EXPECT_TRUE(enabled);
        EXPECT_EQ(after, edit);
        if (fail) {
            EXPECT_EQ(descr_of("TANK"), before);
            unsetenv("QV_TAGDEF_FAIL");
            continue;
        }
        const QJsonArray a = answers();
        ASSERT_EQ(a.size(), 2) << trace_file("transcript.json");
        const QJsonArray attrs = a[0].toObject().value("v").toArray();
        ASSERT_EQ(attrs.size(), 8);
        EXPECT_EQ(attrs[1], "ANALOG");
        EXPECT_EQ(attrs[2], QString::fromStdString(before));
        EXPECT_EQ(a[1].toObject().value("vt").toInt(), TAGDEF_VT_ARRAY) << "no error text";
        EXPECT_EQ(descr_of("TANK"), descr);
    }
}

// A template reference typed into a tag field of a template's animation:
// DefineTemplateTag gets the reference, and the new reference object keeps
// the type the server wrote (attribute 1996), not the field's default.
TEST_F(TagDefEndToEnd, ATemplateReferenceKeepsTheTypeTheServerSet) {
    ObjRecord* member = gobj_create(drawing, "BOX");
    ed_name_new_object(ctx, member, 1);
    ObjRecord* group = composite({member});
    ObjRecord* anim = gobj_create_attached(drawing, member, GT_TINPUT);
    gobj_append(&member->first_attached, anim);
    member->attached_count++;
    TableDesc* table = ct(1117);
    ASSERT_NE(table, nullptr);
    FieldDesc* f = anim_find_field(table, 1352);
    ASSERT_NE(f, nullptr);
    const char* type = f->def && std::strcmp(f->def, "MESSAGE") == 0 ? "DIGITAL" : "MESSAGE";
    script({req(15, strings({QJsonValue(), type}))});
    table->current_object = anim;
    table->current_drawing = drawing;
    hook.script_dialog(DLG_TMPL_DEFINE, {UiDlgAction{UiDlgAction::CLICK, DLG_ID_OK, -1, ""}});
    char text[64] = "{TANK}_LVL";
    EXPECT_EQ(animtag_validate_field(table, f, text), 0);
    table->current_object = nullptr;
    EXPECT_EQ(args(),
              (std::vector<std::string>{"DefineTemplateTag", root.path(), inst.app, "{TANK}_LVL"}));
    ObjRecord* tvr = tgrep_find_tvr(anim, 1352);
    ASSERT_NE(tvr, nullptr) << "no reference object";
    EXPECT_EQ(attr(tvr, 1996), type);
    EXPECT_EQ(attr(tvr, 1993), "{TANK}_LVL");
    EXPECT_NE(tgrep_has_tvr(group), 0);
}
