// Tag edits on the drawings the editor holds: a rename carried out by the
// tag edit engine with the editor's handler for the drawings' task, on the
// Pictotags fixture application (a.g in SHARED, b.g with its script in
// USER, all naming LEVEL1) and on drawings made in the editor.
#include "tests/src/drafon/shell/ed_fixture.h"

#include <QDialog>
#include <QLineEdit>

#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "anim/anim.h"
#include "anim/anim_db.h"
#include "anim/animtag.h"
#include "anim/ndisp.h"
#include "anim/tgrep.h"
#include "base/key.h"
#include "cfgdb/elock.h"
#include "cfgdb/tagdb.h"
#include "cfgdb/tge.h"
#include "cfgdb/tgefile.h"
#include "graphics/attr.h"
#include "graphics/drw.h"
#include "graphics/gobj.h"
#include "graphics/gobj_class.h"
#include "src/drafon/ui/controls/ctl.h"
#include "src/drafon/ui/controls/ctl_rows.h"
#include "src/drafon/shell/ed_chooser.h"
#include "src/drafon/shell/ed_file.h"
#include "src/drafon/shell/ed_menu.h"
#include "src/drafon/shell/ed_prompt.h"
#include "src/drafon/shell/ed_sel.h"
#include "src/drafon/shell/ed_tagedit.h"
#include "src/drafon/shell/ed_undo.h"
#include "tests/platform/gdi/lsan_qt.h"
#include "tests/support/fault.h"
#include "tests/utilities/tagedit/tgu_app.h"

namespace {

constexpr int F_VALTAG = 1352; // the value tag of BAR, PAINT and PEN

std::string bytes_of(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The PAINT dialog as far as a tag edit reaches it: the value tag edit
// (1352) and the limit rows (1530).
QDialog* paint_dialog(int, QWidget* parent) {
    auto* dlg = new QDialog(parent);
    auto* edit = new QLineEdit(dlg);
    edit->setProperty("ctlId", 1352);
    ed_ctl_create("limclass", dlg, 1530, QRect(0, 40, 400, 120));
    return dlg;
}

bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

class EdTagEdit : public EdFixture {
protected:
    TguApp f;
    EditorContext* ctx = nullptr;
    TagChange* request = nullptr;

    void SetUp() override {
        EdFixture::SetUp();
        ASSERT_EQ(f.make(), "");
        ASSERT_EQ(start_in(f.app.root(), f.app.app(), {"-Nshared"}), 0);
        ctx = ed_context;
        ed_undo_depth = 3; // room for the records a test stacks up
        ui.clear();
    }

    void TearDown() override {
        ed_tagedit_free(&request);
        elock_unlock_exclusive();
        animtag_free_xref_changes(); // of drawings a failed test left open
        EdFixture::TearDown();
    }

    std::string app() { return f.app.app(); }
    std::string log_text() { return bytes_of(app() + "/xxtgedit.teo"); }

    // Opens (or makes) a drawing of the shared domain in a window.
    DrawingRecord* open(const std::string& file) {
        FileRequest r{};
        r.max_path = ED_PATH_MAX;
        r.ctx = ctx;
        r.block = ed_file_block_new();
        std::snprintf(r.block->path, sizeof r.block->path, "%s",
                      f.app.drawing_path("SHARED", file).c_str());
        return ed_open_drawing(ctx, &r) == 2 ? ctx->current : nullptr;
    }

    // A BOX with a PAINT naming tag added to the open drawing, its
    // cross-references queued as the PAINT dialog queues them.
    ObjRecord* add_paint(DrawingRecord* d, const char* id, const char* tag,
                         const char* limit1 = nullptr) {
        ObjRecord* box = gobj_create(d, "BOX");
        ObjRecord* paint = box ? gobj_create(d, "PAINT") : nullptr;
        if (!paint)
            return nullptr;
        std::snprintf(box->id, sizeof box->id, "%s", id);
        std::snprintf(paint->id, sizeof paint->id, "%s", id);
        box->rect = {10, 10, 60, 60};
        paint->parent = box;
        gobj_append(&box->first_attached, paint);
        box->attached_count++;
        box->flags |= GOBJ_F_DYNAMIC;
        tgu_set_attr(paint, F_VALTAG, tag);
        if (limit1) {
            char text[64];
            std::snprintf(text, sizeof text, "%s", limit1);
            GobjAttrReq set = {1897, 0, text};
            gobj_set_indexed_attr(paint, &set);
        }
        gobj_append(&d->objects, box);
        d->object_count++;
        anim_set_drawing_name(d->name);
        std::snprintf(anim_xref_domain, sizeof anim_xref_domain, "%s", d->domain);
        EXPECT_EQ(anim_xref_objects(box, 1, ANIM_XREF_MEMBERS), 0);
        return box;
    }

    // The pending change of the drawing's PAINT #id, or null.
    XrefChange* pending_of(const char* id) {
        for (XrefChange* c = animtag_get_xref_changes(); c; c = c->next)
            if (std::strcmp(c->xref.recid, id) == 0 && std::strcmp(c->xref.ctname, "PNT") == 0)
                return c;
        return nullptr;
    }

    // Renames tag to name through a prepared request.  The result of
    // ed_tag_change.
    int rename(const char* tag, const char* name) {
        EXPECT_EQ(elock_lock_exclusive(1), 0);
        EXPECT_EQ(ed_tagedit_run(tag, ctx, &request), 0);
        if (!request)
            return -99;
        TagRecord rec = request->current;
        std::snprintf(rec.name, sizeof rec.name, "%s", name);
        int rc = ed_tag_change(request, &rec, TAG_CHG_NAME);
        ed_tagedit_free(&request);
        elock_unlock_exclusive();
        return rc;
    }

    bool tag_exists(const char* name) {
        TagRecord rec = {};
        return tagdb_read_tag(nullptr, name, &rec) == 0;
    }
};

// (a) A tag referenced only in an unsaved open drawing: the objects and the
// pending change carry the new name, the file is not written, and closing
// without saving leaves no file and no cross-reference of the new name.
TEST_F(EdTagEdit, RenameInUnsavedOpenDrawing) {
    DrawingRecord* d = open("fresh.g");
    ASSERT_NE(d, nullptr);
    ObjRecord* box = add_paint(d, "#7", "TEMPS");
    ASSERT_NE(box, nullptr);
    ASSERT_NE(pending_of("#7"), nullptr);
    ASSERT_EQ(rename("TEMPS", "TEMPS2"), 0) << log_text();
    EXPECT_EQ(tgu_attr(box->first_attached, F_VALTAG), "TEMPS2");
    ASSERT_NE(pending_of("#7"), nullptr);
    EXPECT_STREQ(pending_of("#7")->xref.name, "TEMPS2");
    EXPECT_TRUE(tag_exists("TEMPS2"));
    const std::string path = f.app.drawing_path("SHARED", "fresh.g");
    EXPECT_FALSE(fs::exists(path));
    ui.script_dialog(ED_DLG_UNSAVED, {UiDlgAction{UiDlgAction::CLICK, ED_ID_DISCARD, -1, ""}});
    EXPECT_EQ(ed_cmd_close(ctx, 51), 2);
    EXPECT_FALSE(fs::exists(path));
    EXPECT_EQ(pending_of("#7"), nullptr);
}

// (b) A saved drawing that is not open: changed and saved by the handler;
// its reload shows the new name in every animation, the script's drawing
// too, and the log has no failure.
TEST_F(EdTagEdit, RenameInSavedDrawingNotOpen) {
    const std::string before = bytes_of(f.app.drawing_path("SHARED", "a.g"));
    ASSERT_EQ(rename("LEVEL1", "TANKLEVEL"), 0) << log_text();
    EXPECT_NE(bytes_of(f.app.drawing_path("SHARED", "a.g")), before);
    DrawingRecord* a = f.app.load_drawing("SHARED", "a.g");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(tgu_attr(tgu_attached(tgu_top(a, "#2"), GT_BAR), F_VALTAG), "TANKLEVEL");
    EXPECT_EQ(tgu_attr(tgu_attached(tgu_top(a, "#3"), GT_PAINT), F_VALTAG), "TANKLEVEL");
    drw_free(a);
    EXPECT_TRUE(tag_exists("TANKLEVEL"));
    EXPECT_FALSE(tag_exists("LEVEL1"));
    EXPECT_FALSE(has(log_text(), "e_")) << log_text();
}

// (d) Pending references discarded by a Close leave nothing for the editor:
// the rename succeeds without the handler's messages.
TEST_F(EdTagEdit, ClosedDrawingAsksNothing) {
    DrawingRecord* d = open("gone.g");
    ASSERT_NE(d, nullptr);
    ASSERT_NE(add_paint(d, "#7", "TEMPS"), nullptr);
    ui.script_dialog(ED_DLG_UNSAVED, {UiDlgAction{UiDlgAction::CLICK, ED_ID_DISCARD, -1, ""}});
    ASSERT_EQ(ed_cmd_close(ctx, 51), 2);
    ASSERT_EQ(rename("TEMPS", "TEMPS3"), 0) << log_text();
    EXPECT_TRUE(tag_exists("TEMPS3"));
    EXPECT_FALSE(has(log_text(), tgrep_msg("PICTOTAGS"))) << log_text();
}

// (c) An open PAINT dialog shows the new name: the value tag edit and the
// limit row holding the tag, whose changed bit is cleared.
TEST_F(EdTagEdit, OpenPaintDialogShowsNewName) {
    DrawingRecord* d = open("dlg.g");
    ASSERT_NE(d, nullptr);
    ObjRecord* box = add_paint(d, "#7", "TEMPS", "TEMPS");
    ASSERT_NE(box, nullptr);
    ObjRecord* paint_obj = box->first_attached;
    TableDesc* paint = anim_find_ct_by_id(&ctx->graph_task, 1113);
    ASSERT_NE(paint, nullptr);
    ed_dlg_register(1113, paint_dialog);
    DlgRecord* dlg = ed_dlg_create(1113, ed_dlg_default_callback);
    ASSERT_NE(dlg, nullptr);
    ctx->table = paint;
    paint->current_object = paint_obj;
    paint->current_drawing = d;
    ASSERT_EQ(anim_record_from_object(paint, paint_obj), 0);
    ed_set_item_text(dlg, 1352, "TEMPS");
    LimitRow row = {};
    row.mark = 1;
    std::snprintf(row.limit, sizeof row.limit, "TEMPS");
    ed_send_item_message(dlg, 1530, 10001, 1, reinterpret_cast<intptr_t>(&row));
    paint->dialog_work = dlg;
    EXPECT_EQ(rename("TEMPS", "TEMPS4"), 0) << log_text();
    LimitRow back = {};
    ed_send_item_message(dlg, 1530, 10002, 1, reinterpret_cast<intptr_t>(&back));
    EXPECT_STREQ(back.limit, "TEMPS4");
    EXPECT_EQ(back.mark & 1, 0);
    char text[64] = {};
    ed_get_item_text(dlg, 1352, sizeof text, text);
    EXPECT_STREQ(text, "TEMPS4");
    char stored[64] = {};
    GobjAttrReq get = {1897, 0, stored};
    gobj_get_indexed_attr(paint_obj, &get);
    EXPECT_STREQ(stored, "TEMPS4");
    paint->dialog_work = nullptr;
    ctx->table = nullptr;
    paint->current_object = nullptr;
    paint->current_drawing = nullptr;
    ed_dlg_destroy(dlg);
    ed_dlg_register(1113, nullptr);
}

// A dialog on another object keeps its texts: the items of the changed tag
// name #7, the dialog edits #8.
TEST_F(EdTagEdit, DialogOfAnotherObjectKeepsItsTexts) {
    DrawingRecord* d = open("other.g");
    ASSERT_NE(d, nullptr);
    ASSERT_NE(add_paint(d, "#7", "TEMPS"), nullptr);
    ObjRecord* other = add_paint(d, "#8", "PUMP1");
    ASSERT_NE(other, nullptr);
    TableDesc* paint = anim_find_ct_by_id(&ctx->graph_task, 1113);
    ASSERT_NE(paint, nullptr);
    ed_dlg_register(1113, paint_dialog);
    DlgRecord* dlg = ed_dlg_create(1113, ed_dlg_default_callback);
    ASSERT_NE(dlg, nullptr);
    ctx->table = paint;
    paint->current_object = other->first_attached;
    paint->current_drawing = d;
    ASSERT_EQ(anim_record_from_object(paint, other->first_attached), 0);
    ed_set_item_text(dlg, 1352, "PUMP1");
    paint->dialog_work = dlg;
    EXPECT_EQ(rename("TEMPS", "TEMPS5"), 0) << log_text();
    char text[64] = {};
    ed_get_item_text(dlg, 1352, sizeof text, text);
    EXPECT_STREQ(text, "PUMP1");
    EXPECT_STREQ(anim_find_field(paint, 1352)->value, "PUMP1");
    paint->dialog_work = nullptr;
    ctx->table = nullptr;
    paint->current_object = nullptr;
    paint->current_drawing = nullptr;
    ed_dlg_destroy(dlg);
    ed_dlg_register(1113, nullptr);
}

// A pending reference in a drawing that is not open: e_noinmemg in the log
// under the PICTOTAGS caption, the check pass fails, nothing is committed,
// and a.g, checked in the same pass, is not written.
TEST_F(EdTagEdit, PendingReferenceOfClosedDrawingFails) {
    const std::string before = bytes_of(f.app.drawing_path("SHARED", "a.g"));
    ASSERT_EQ(elock_lock_exclusive(1), 0);
    ASSERT_EQ(ed_tagedit_run("LEVEL1", ctx, &request), 0);
    XrefRecord x = {};
    std::snprintf(x.name, sizeof x.name, "LEVEL1");
    std::snprintf(x.domain, sizeof x.domain, "SHARED");
    std::snprintf(x.task, sizeof x.task, "GRAPH");
    std::snprintf(x.ctname, sizeof x.ctname, "PNT");
    std::snprintf(x.tblnam, sizeof x.tblnam, "NOTOPEN.G");
    std::snprintf(x.recid, sizeof x.recid, "#9");
    std::snprintf(x.column, sizeof x.column, "VALTAG");
    ASSERT_EQ(tge_add_xref_item(request, &x, TGE_ITEM_DRAWING), 0);
    TagRecord rec = request->current;
    std::snprintf(rec.name, sizeof rec.name, "TANKLEVEL");
    EXPECT_EQ(ed_tag_change(request, &rec, TAG_CHG_NAME), -1);
    const std::string log = log_text();
    std::string line = std::string(tgrep_msg("PICTOTAGS")) + "\xFE";
    EXPECT_TRUE(has(log, line + "The unsaved references of the drawing SHARED:NOTOPEN.G")) << log;
    EXPECT_EQ(bytes_of(f.app.drawing_path("SHARED", "a.g")), before);
    EXPECT_TRUE(tag_exists("LEVEL1"));
    EXPECT_FALSE(tag_exists("TANKLEVEL"));
    EXPECT_EQ(ed_tagedit_committing(), nullptr);
}

// A member tag cannot be renamed through the drawings: -1, nothing changed.
TEST_F(EdTagEdit, MemberTagRefused) {
    ASSERT_EQ(elock_lock_exclusive(1), 0);
    ASSERT_EQ(ed_tagedit_run("PUMP.SPEED", ctx, &request), 0);
    ASSERT_NE(std::strchr(request->current.flags, 'M'), nullptr);
    XrefRecord x = {};
    std::snprintf(x.name, sizeof x.name, "PUMP.SPEED");
    std::snprintf(x.domain, sizeof x.domain, "SHARED");
    std::snprintf(x.ctname, sizeof x.ctname, "PNT");
    std::snprintf(x.tblnam, sizeof x.tblnam, "A.G");
    std::snprintf(x.recid, sizeof x.recid, "#3");
    std::snprintf(x.column, sizeof x.column, "VALTAG");
    ASSERT_EQ(tge_add_xref_item(request, &x, 0), 0);
    TgeTaskWork* task = tge_find_task_work(request->tasks, ED_TAGEDIT_TASK);
    ASSERT_NE(task, nullptr);
    const std::string before = bytes_of(f.app.drawing_path("SHARED", "a.g"));
    for (uint32_t mask : {TAG_CHG_NAME, TAG_CHG_DOMAIN, TAG_CHG_DIMEN}) {
        request->new_tag = request->current;
        request->mask = mask;
        for (int pass : {TGE_PASS_CHECK, TGE_PASS_UPDATE}) {
            EXPECT_EQ(ed_tagedit_callback(request, task, pass), -1) << mask;
        }
    }
    EXPECT_EQ(bytes_of(f.app.drawing_path("SHARED", "a.g")), before);
    EXPECT_TRUE(has(log_text(), "PUMP.SPEED")) << log_text();
}

// Without a request: name, type, domain and dimensions are refused with
// e_tgeill, a message length must pass its check, other attributes are
// written to the tag's row.
TEST_F(EdTagEdit, ChangeWithoutRequest) {
    TagRecord rec = {};
    ASSERT_EQ(tagdb_read_tag(nullptr, "TEMPS", &rec), 0);
    const std::string refused = tge_msg("e_tgeill");
    for (uint32_t mask : {TAG_CHG_NAME, TAG_CHG_TYPE, TAG_CHG_DOMAIN, TAG_CHG_DIMEN}) {
        ui.clear();
        EXPECT_EQ(ed_tag_change(nullptr, &rec, mask | TAG_CHG_DESCR), -1) << mask;
        ASSERT_EQ(ui.questions().size(), 1u) << mask;
        EXPECT_TRUE(has(ui.questions()[0], refused)) << ui.questions()[0];
    }
    TagRecord len = rec;
    std::snprintf(len.msglen, sizeof len.msglen, "70000");
    ui.clear();
    EXPECT_EQ(ed_tag_change(nullptr, &len, TAG_CHG_MSGLEN), -1);
    EXPECT_EQ(ui.questions().size(), 1u);
    TagRecord descr = rec;
    std::snprintf(descr.descr, sizeof descr.descr, "A new description");
    EXPECT_EQ(ed_tag_change(nullptr, &descr, TAG_CHG_DESCR), 0);
    TagRecord back = {};
    ASSERT_EQ(tagdb_read_tag(nullptr, "TEMPS", &back), 0);
    EXPECT_STREQ(back.descr, "A new description");
}

// Undo after a tag change: with an animation dialog open on the current
// drawing one record stays (two after a pen's), none without; Edit/Undo of
// a kept record brings back objects with the new name.
TEST_F(EdTagEdit, UndoRecordsAfterChange) {
    struct Case {
        bool dialog;
        int newest; // kind of the newest record
        int left;   // records left afterwards
    } cases[] = {
        {true, UNDO_ANIMATION, 1},
        {true, UNDO_PEN_ANIMATION, 2},
        {false, UNDO_ANIMATION, 0},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string file = "u" + std::to_string(n) + ".g";
        const std::string tag = "TEMPS";
        const std::string name = "TEMPU" + std::to_string(n++);
        const std::string old = n == 1 ? tag : "TEMPU" + std::to_string(n - 2);
        DrawingRecord* d = open(file);
        ASSERT_NE(d, nullptr);
        ObjRecord* box = add_paint(d, "#7", old.c_str());
        ASSERT_NE(box, nullptr);
        ed_sel_alloc(ctx, 16);
        ed_sel_add(ctx, box);
        ASSERT_NE(ed_undo_record(ctx, d, UNDO_MOVE), 0);
        ASSERT_NE(ed_undo_record(ctx, d, UNDO_ANIMATION), 0);
        if (c.newest == UNDO_PEN_ANIMATION) {
            ASSERT_NE(ed_undo_record(ctx, d, UNDO_PEN_ANIMATION), 0);
        }
        ObjRecord* shown = ctx->selection[0];
        TableDesc* paint = anim_find_ct_by_id(&ctx->graph_task, 1113);
        ASSERT_NE(paint, nullptr);
        if (c.dialog) {
            ctx->table = paint;
            paint->current_object = shown->first_attached;
            paint->current_drawing = d;
        }
        EXPECT_EQ(rename(old.c_str(), name.c_str()), 0) << log_text();
        ctx->table = nullptr;
        paint->current_object = nullptr;
        paint->current_drawing = nullptr;
        EXPECT_EQ(d->undo_count, c.left) << c.newest;
        int counted = 0;
        for (UndoRecord* r = ed_undo_head(d); r; r = r->next)
            ++counted;
        EXPECT_EQ(counted, c.left);
        if (c.left > 0) {
            ed_undo(ctx, 51);
            for (ObjRecord* o = d->objects; o; o = o->next) {
                if (std::strcmp(o->id, "#7") == 0) {
                    EXPECT_EQ(tgu_attr(o->first_attached, F_VALTAG), name) << c.newest;
                }
            }
        }
        ui.script_dialog(ED_DLG_UNSAVED, {UiDlgAction{UiDlgAction::CLICK, ED_ID_DISCARD, -1, ""}});
        ASSERT_EQ(ed_cmd_close(ctx, 51), 2);
    }
}

// Every write of the update pass failing in turn: the handler reports the
// failure, each drawing file stays whole with either name throughout, the
// message hook is gone and no request is left committing.
TEST_F(EdTagEdit, UpdatePassWriteFailuresLeaveEachDrawingWhole) {
    ASSERT_EQ(elock_lock_exclusive(1), 0);
    ASSERT_EQ(ed_tagedit_run("LEVEL1", ctx, &request), 0);
    request->new_tag = request->current;
    std::snprintf(request->new_tag.name, sizeof request->new_tag.name, "TANKLEVEL");
    request->mask = TAG_CHG_NAME;
    TgeTaskWork* task = tge_find_task_work(request->tasks, ED_TAGEDIT_TASK);
    ASSERT_NE(task, nullptr);
    std::map<std::string, std::string> files;
    for (const char* dir : {"/shared/drw", "/user/drw"})
        for (const auto& e : fs::directory_iterator(app() + dir))
            files[e.path().string()] = bytes_of(e.path().string());
    auto fresh = [&]() {
        for (const char* dir : {"/shared/drw", "/user/drw"})
            for (const auto& e : fs::directory_iterator(app() + dir))
                if (!files.count(e.path().string()))
                    fs::remove(e.path());
        for (const auto& [path, bytes] : files)
            std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    };
    auto run = [&]() {
        int rc = ed_tagedit_callback(request, task, TGE_PASS_UPDATE);
        EXPECT_EQ(ed_tagedit_committing(), nullptr);
        ui.clear();
        scr_message_box("probe", "hook");
        EXPECT_EQ(ui.questions().size(), 1u) << "the message hook stayed";
        return rc == 0;
    };
    auto check = [&](long n, bool ok) {
        DrawingRecord* a = f.app.load_drawing("SHARED", "a.g");
        ASSERT_NE(a, nullptr) << "failure " << n;
        const std::string bar = tgu_attr(tgu_attached(tgu_top(a, "#2"), GT_BAR), F_VALTAG);
        const std::string paint = tgu_attr(tgu_attached(tgu_top(a, "#3"), GT_PAINT), F_VALTAG);
        drw_free(a);
        EXPECT_EQ(bar, paint) << "failure " << n;
        EXPECT_TRUE(bar == "LEVEL1" || bar == "TANKLEVEL") << bar;
        if (ok) {
            EXPECT_EQ(bar, "TANKLEVEL");
        }
        DrawingRecord* b = f.app.load_drawing("USER", "b.g");
        EXPECT_NE(b, nullptr) << "failure " << n;
        drw_free(b);
    };
    long points = test_each_fault(OSL_FAULT_ALL, fresh, run, check);
    EXPECT_GT(points, 2);
}

// The rename is one change in the editor too: a saved drawing that cannot
// be written (b.g's temporary name is taken by a directory) fails the
// update pass, and neither the other drawing nor the tag row changes, nor
// does a temporary stay behind.
TEST_F(EdTagEdit, ADrawingThatCannotBeSavedKeepsEveryDrawingAndTheTag) {
    const std::string a = f.app.drawing_path("SHARED", "a.g");
    const std::string blocker = f.app.drawing_path("USER", "b.g") + "t";
    fs::create_directory(blocker);
    std::map<std::string, std::string> files;
    for (const char* dir : {"/shared/drw", "/user/drw"})
        for (const auto& e : fs::directory_iterator(app() + dir))
            files[e.path().string()] = e.is_regular_file() ? bytes_of(e.path().string()) : "";
    EXPECT_EQ(rename("LEVEL1", "TANKLEVEL"), -1);
    std::map<std::string, std::string> now;
    for (const char* dir : {"/shared/drw", "/user/drw"})
        for (const auto& e : fs::directory_iterator(app() + dir))
            now[e.path().string()] = e.is_regular_file() ? bytes_of(e.path().string()) : "";
    std::string changed;
    for (const auto& [path, bytes] : now)
        if (!files.count(path) || files.at(path) != bytes)
            changed += " " + path;
    for (const auto& [path, bytes] : files)
        if (!now.count(path))
            changed += " -" + path;
    EXPECT_EQ(changed, "") << log_text();
    EXPECT_TRUE(tag_exists("LEVEL1"));
    EXPECT_FALSE(tag_exists("TANKLEVEL"));
    fs::remove(blocker);
}

// The allowed types of a template placeholder are those every field using
// the same template text accepts; a field of another text does not count.
TEST_F(EdTagEdit, TemplateFieldsNarrowTheAllowedTypes) {
    TestDrawing d;
    ObjRecord* box = d.add(GT_BOX, "#2");
    ObjRecord* paint = d.attach(box, GT_PAINT, "#2");
    ObjRecord* bar = d.attach(box, GT_BAR, "#2");
    ObjRecord* sym = d.attach(box, GT_SYMBOL, "#2");
    ASSERT_TRUE(paint && bar && sym);
    struct {
        ObjRecord* owner;
        const char* text;
    } refs[] = {{paint, "{PUMP}"}, {bar, "{PUMP}"}, {sym, "{OTHER}"}};
    ObjRecord* first = nullptr;
    for (const auto& r : refs) {
        ObjRecord* tvr = d.attach(r.owner, GT_TVR, "#2");
        ASSERT_NE(tvr, nullptr);
        tgu_set_attr(tvr, 1993, r.text);
        tgu_set_attr(tvr, 1990, "1352");
        first = first ? first : tvr;
    }
    KeyValue paint_keys[2] = {}, bar_keys[2] = {}, sym_keys[1] = {};
    std::snprintf(paint_keys[0].name, sizeof paint_keys[0].name, "ANALOG");
    std::snprintf(paint_keys[1].name, sizeof paint_keys[1].name, "DIGITAL");
    paint_keys[0].next = &paint_keys[1];
    std::snprintf(bar_keys[0].name, sizeof bar_keys[0].name, "DIGITAL");
    std::snprintf(bar_keys[1].name, sizeof bar_keys[1].name, "TEXT");
    bar_keys[0].next = &bar_keys[1];
    std::snprintf(sym_keys[0].name, sizeof sym_keys[0].name, "ANALOG");
    struct {
        int ct;
        KeyValue* keys;
        KeyValue* saved;
    } fields[] = {
        {1113, paint_keys, nullptr}, {1114, bar_keys, nullptr}, {1115, sym_keys, nullptr}};
    for (auto& f : fields) {
        FieldDesc* fd = anim_find_field(anim_find_ct_by_id(anim_task, f.ct), 1352);
        ASSERT_NE(fd, nullptr) << f.ct;
        f.saved = fd->keys;
        fd->keys = f.keys;
    }
    TgeName* list = nullptr;
    for (const char* t : {"ANALOG", "DIGITAL", "TEXT", "MESSAGE"})
        ASSERT_NE(tge_add_name(&list, t, nullptr), nullptr);
    ed_tagedit_object_tags(first, &list);
    for (auto& f : fields)
        anim_find_field(anim_find_ct_by_id(anim_task, f.ct), 1352)->keys = f.saved;
    const char* names[8] = {};
    EXPECT_EQ(tge_names_to_array(list, names, 8), 1);
    EXPECT_STREQ(names[0], "DIGITAL");
    tge_free_name_list(&list);
}

} // namespace
