// An object script edited in the real script editor ($QVROOT/bin/
// scrivaneeditor): opened from the Animation menu, given a new text with a
// tag event, saved from the script editor, then the drawing saved: its
// script companions and the trigger's cross-reference row exist; closing
// the script editor ends its process.
#include "tests/src/drafon/anim/dlg_anim_fixture.h"
#include "tests/support/run_program.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "cfgdb/cdb.h"
#include "cfgdb/cdb_key.h"
#include "cfgdb/tagdb.h"
#include "platform/automation/link.h"
#include "script/scr_object.h"
#include "src/drafon/dialogs/objscr.h"
#include "src/drafon/dialogs/sed_client.h"
#include "src/drafon/core/ed_context.h"
#include "src/drafon/shell/ed_file.h"
#include "tests/support/xref_rows.h"

namespace {

namespace fs = std::filesystem;

class ObjScrEndToEnd : public DlgAnimFixture {
protected:
    void SetUp() override {
        DlgAnimFixture::SetUp();
        if (HasFatalFailure())
            return;
        const char* old = getenv("QVROOT");
        old_root_ = old ? old : "";
        root_ = inst.dir.file("root");
        fs::create_directories(root_ + "/bin");
        // The catalogues and descriptors of the installation stay where they are.
        for (const auto& e : fs::directory_iterator(old_root_))
            fs::create_symlink(e.path(), root_ + "/" + e.path().filename().string());
        ASSERT_EQ(symlink(test_build_path("scrivaneeditor").c_str(),
                          (root_ + "/bin/scrivaneeditor").c_str()),
                  0);
        setenv("QVROOT", root_.c_str(), 1);
        sed_set_connector(nullptr);
    }
    void TearDown() override {
        for (DrawingRecord* d = ctx ? ctx->drawings : nullptr; d; d = d->next)
            objscr_close_open_script(ctx, d);
        setenv("QVROOT", old_root_.c_str(), 1);
        DlgAnimFixture::TearDown();
    }
    std::string root_, old_root_;
};

TEST_F(ObjScrEndToEnd, AScriptSavedInTheScriptEditorReachesTheDrawingsFiles) {
    std::string lower = ed_domain;
    for (char& c : lower)
        c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    const std::string drw = inst.app + "/" + lower + "/drw";
    FileRequest r{};
    r.max_path = ED_PATH_MAX;
    r.ctx = ctx;
    r.block = ed_file_block_new();
    std::snprintf(r.block->path, sizeof r.block->path, "%s", (drw + "/tanks.g").c_str());
    ASSERT_EQ(ed_open_drawing(ctx, &r), 2);
    DrawingRecord* d = ctx->current;
    ASSERT_NE(d, drawing);
    ObjRecord* o = gobj_create(d, "BOX");
    ASSERT_NE(o, nullptr);
    std::snprintf(o->id, sizeof o->id, "#1001");
    o->rect = {10, 10, 100, 100};
    gobj_append(&d->objects, o);
    d->object_count++;
    select({o});
    trigger(4216); // Animation/Script
    ObjRecord* a = dlg_find_animation(o, GT_TSO);
    ASSERT_NE(a, nullptr);
    const SedHandle h = static_cast<SedHandle>(scr_get_script_object(a)->editor_link);
    ASSERT_NE(h, 0u) << "the script editor did not start";
    const pid_t pid = link_pid(sed_registry()->table().get(h)->link());
    ASSERT_GT(pid, 0);

    // The script editor gets a new text and the tag event Level on TANK,
    // then its user saves.
    TagEventInfo* tags = static_cast<TagEventInfo*>(calloc(1, sizeof(TagEventInfo)));
    tags->sub_name = strdup("Level");
    tags->triggers = static_cast<char**>(calloc(2, sizeof(char*)));
    tags->triggers[0] = strdup("TANK");
    ASSERT_EQ(sed_anim_open(h, "tanks", "", "g1001", "' the tank\n", nullptr, tags), h);
    scr_free_tag_events(tags);
    sed_dispatch_event(13, h);
    o = gobj_find_by_id(d->objects, "#1001", 1); // the store's undo record keeps the old one
    ASSERT_NE(o, nullptr);
    ScriptObject* so = scr_get_script_object(dlg_find_animation(o, GT_TSO));
    ASSERT_NE(so->tag_events.find_trigger("Level", "TANK"), nullptr) << "the save stored it";
    EXPECT_NE(std::string(so->source.text.c_str()).find("tanks_g1001_Level"), std::string::npos)
        << so->source.text.c_str();

    ASSERT_EQ(ed_save_drawing(ctx, 0), 0);
    EXPECT_TRUE(fs::exists(drw + "/tanks.g"));
    EXPECT_TRUE(fs::exists(drw + "/tanks.gs"));
    EXPECT_TRUE(fs::exists(drw + "/tanks.gc"));
    EXPECT_EQ(test_xref_rows(ed_domain, "TANKS.G", "TANK"), 1);

    objscr_close_open_script(ctx, d);
    EXPECT_EQ(objscr_context(d), nullptr);
    EXPECT_EQ(kill(pid, 0), -1) << "the script editor's process ended";
    EXPECT_EQ(errno, ESRCH);
}

} // namespace
