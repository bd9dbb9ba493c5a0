// The File commands on a fixture application: opening, the refusals of a
// load, the limit of 20, saving through a temporary file, Save As, Delete,
// the edit lock seen from another program and the domain switch.
#include "tests/src/drafon/shell/ed_fixture.h"
#include "tests/src/drafon/shell/ed_script_editors.h"

#include "script/scr_library.h"

#include <QListWidget>

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <strings.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include <zlib.h>

#include "anim/anim.h"
#include "anim/anim_db.h"
#include "anim/animtag.h"
#include "base/msg.h"
#include "base/os.h"
#include "cfgdb/ac_desc.h"
#include "cfgdb/cdb.h"
#include "cfgdb/cdb_key.h"
#include "cfgdb/elock.h"
#include "cfgdb/sec_class.h"
#include "cfgdb/tagdb.h"
#include "graphics/drw.h"
#include "graphics/drwfile.h"
#include "graphics/gobj.h"
#include "graphics/gobj_class.h"
#include "graphics/pal.h"
#include "platform/gui/gui.h"
#include "platform/os/osl.h"
#include "src/drafon/shell/ed_chooser.h"
#include "src/drafon/shell/ed_cmd.h"
#include "src/drafon/shell/ed_file.h"
#include "src/drafon/shell/ed_frame.h"
#include "src/drafon/shell/ed_prompt.h"
#include "src/drafon/shell/ed_view.h"
#include "tests/anim/gx_fixture.h"
#include "tests/support/fault.h"
#include "tests/support/run_program.h"
#include "tests/support/xref_rows.h"

extern char** environ;

namespace {

UiDlgAction click(int control) {
    return UiDlgAction{UiDlgAction::CLICK, control, -1, ""};
}
UiDlgAction text(int control, const std::string& t) {
    return UiDlgAction{UiDlgAction::TEXT, control, -1, t};
}
UiDlgAction select(int control, int line) {
    return UiDlgAction{UiDlgAction::SELECT, control, line, ""};
}

std::string bytes_of(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The catalogue text of key with its "%s" filled in.
std::string text_of(const char* key, const std::string& arg = "") {
    std::string t = msg_lookup(key);
    size_t at = t.find("%s");
    if (at != std::string::npos)
        t.replace(at, 2, arg);
    return t;
}

class EdFile : public EdFixture {
protected:
    EdInstall inst;
    EditorContext* ctx = nullptr;
    std::string drw; // the shared domain's drawing directory

    void SetUp() override {
        EdFixture::SetUp();
        ASSERT_EQ(start(inst, {"-Nshared"}), 0);
        ctx = ed_context;
        drw = inst.app + "/shared/drw";
        ui.clear();
    }

    // Writes a drawing of a ROOT and n boxes to the shared domain, stamp,
    // header name window (the view record); registered: its display
    // number too.
    std::string make(const char* file, int32_t stamp, int n = 2, bool registered = true,
                     const char* window = "") {
        DrawingRecord* d = drw_new(nullptr);
        ObjRecord* root = gobj_create(d, "ROOT");
        std::memcpy(root->id, "ROOT", 5);
        gobj_append(&d->objects, root);
        for (int i = 0; i < n; ++i) {
            ObjRecord* b = gobj_create(d, "BOX");
            std::snprintf(b->id, sizeof b->id, "#%d", 1001 + i);
            std::snprintf(b->name, sizeof b->name, "h%d", 1001 + i);
            b->rect = {10 + 50 * i, 10, 40 + 50 * i, 40};
            gobj_append(&d->objects, b);
        }
        d->object_count = 1 + n;
        d->stamp = stamp;
        d->design_width = 1024;
        d->design_height = 768;
        if (window[0])
            drw_set_info_name(d, window);
        const std::string path = drw + "/" + file;
        EXPECT_EQ(drw_save(d, path.c_str()), 0);
        drw_free(d);
        if (registered) {
            EXPECT_EQ(anim_display_id_put(file, (uint32_t)stamp, 1), 0);
        }
        return path;
    }

    // The uncompressed bytes of a (gzip-compressed) drawing file.
    static std::string plain_bytes(const std::string& path) {
        std::string out;
        gzFile g = gzopen(path.c_str(), "rb");
        if (!g)
            return out;
        char buf[4096];
        int n;
        while ((n = gzread(g, buf, sizeof buf)) > 0)
            out.append(buf, (size_t)n);
        gzclose(g);
        return out;
    }

    int open(const std::string& path, uint32_t flags = 0) {
        FileRequest r{};
        r.flags = flags;
        r.max_path = ED_PATH_MAX;
        r.ctx = ctx;
        r.block = ed_file_block_new();
        std::snprintf(r.block->path, sizeof r.block->path, "%s", path.c_str());
        return ed_open_drawing(ctx, &r);
    }

    int open_count() {
        int n = 0;
        for (DrawingRecord* d = ctx->drawings; d; d = d->next)
            ++n;
        return n;
    }

    bool holder() { return (elock_state() & ELOCK_ST_HOLDER) != 0; }

    // Writes the shared domain's window record name: width and height in
    // 1/16384 of the screen, no options.
    void window_row(const char* name, int width, int height) {
        TableDesc* w = anim_find_ct_by_id(&ctx->graph_task, 1122);
        ASSERT_NE(w, nullptr);
        if (cdb_exists(w, inst.app.c_str()) != 0) {
            ASSERT_EQ(cdb_create(w, inst.app.c_str()), 0);
        }
        ASSERT_EQ(anim_set_key_value(w, "WINNAM", name), 0);
        anim_load_field_defaults(w);
        cdb_set_domain_value(w, "SHARED");
        cdb_set_field_text(w, "WINNAM", name);
        anim_set_field_int(w, 1513, width);
        anim_set_field_int(w, 1514, height);
        ASSERT_EQ(cdb_begin_write(w), 0);
        ASSERT_EQ(cdb_append(w), 0);
        ASSERT_EQ(cdb_end_write(w), 0);
    }

    std::string title(DrawingRecord* d) {
        char buf[256] = {};
        gui_get_title(ed_drawing_window(d), buf, sizeof buf);
        return buf;
    }

    // The texts of the boxes asked, in order.
    std::vector<std::string> boxes() {
        std::vector<std::string> out;
        for (const std::string& q : asked("box ")) {
            size_t bar = q.find(" | ");
            size_t arrow = q.rfind(" -> ");
            out.push_back(q.substr(bar + 3, arrow - bar - 3));
        }
        return out;
    }
};

// Open, move, save: the file is replaced, no temporary file stays, the
// display number holds the stamp, and a reload gives every record back.
TEST_F(EdFile, RoundTripKeepsEveryRecordAndLeavesNoTemporaryFile) {
    const std::string path = make("tank.g", 424242, 3);
    ASSERT_EQ(open(path), 2);
    DrawingRecord* d = ctx->current;
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(ed_open_drawing_count(), 1);
    EXPECT_STREQ(d->name, "tank.g");
    EXPECT_STREQ(d->domain, "SHARED");
    // The title update hands the just-opened mark over to the active one.
    EXPECT_FALSE(d->editor_state & ED_D_OPENED);
    EXPECT_TRUE(d->editor_state & ED_D_ACTIVE);
    EXPECT_FALSE(d->window_flags & DRW_W_MODIFIED);
    ObjRecord* box = drw_root(d)->next;
    ASSERT_NE(box, nullptr);
    box->rect.x1 += 7;
    box->rect.x2 += 7;
    d->window_flags |= DRW_W_MODIFIED;

    ASSERT_EQ(ed_save_drawing(ctx, 0), 0);
    EXPECT_FALSE(d->window_flags & DRW_W_MODIFIED);
    EXPECT_FALSE(fs::exists(drw + "/tank.gt"));
    EXPECT_EQ(anim_display_id_put("tank.g", 424242u, 0), 0);

    DrawingRecord* back = drw_new(nullptr);
    ASSERT_EQ(drw_load(back, "SHARED", path.c_str(), -1), 0);
    ObjRecord* a = drw_root(d);
    ObjRecord* b = drw_root(back);
    int n = 0;
    for (; a && b; a = a->next, b = b->next, ++n) {
        SCOPED_TRACE(a->id);
        EXPECT_EQ(0, std::memcmp(a->id, b->id, sizeof a->id));
        EXPECT_EQ(0, std::memcmp(a->name, b->name, sizeof a->name));
        EXPECT_EQ(0, std::memcmp(&a->rect, &b->rect, sizeof a->rect));
        EXPECT_EQ(0, std::memcmp(&a->fill, &b->fill, sizeof a->fill));
        EXPECT_EQ(0, std::memcmp(&a->line, &b->line, sizeof a->line));
        EXPECT_EQ(a->flags, b->flags);
        EXPECT_STREQ(a->cls->name, b->cls->name);
    }
    EXPECT_EQ(n, 4);
    EXPECT_EQ(a, nullptr);
    EXPECT_EQ(b, nullptr);
    EXPECT_EQ(back->stamp, 424242);
    drw_free(back);
}

// A name without file opens a new drawing; File/Save writes it to that
// name without asking for one, and registers its display number.
TEST_F(EdFile, AMissingNameOpensANewDrawingThatSaveWritesAtOnce) {
    const int64_t before = os_time(nullptr);
    ASSERT_EQ(open(drw + "/fresh.g"), 2);
    DrawingRecord* d = ctx->current;
    ASSERT_NE(d, nullptr);
    ObjRecord* root = drw_root(d);
    ASSERT_NE(root, nullptr);
    EXPECT_STREQ(root->id, "ROOT");
    EXPECT_EQ(d->design_width, 1024);
    EXPECT_EQ(d->design_height, 768);
    EXPECT_GE(d->stamp, before);
    EXPECT_LE(d->stamp, os_time(nullptr));
    EXPECT_EQ(root->fill.colour, (uint32_t)gdraw_colour_grey(d));
    EXPECT_EQ(root->fill.background, (uint32_t)gdraw_colour_white(d));
    EXPECT_FALSE(fs::exists(drw + "/fresh.g"));

    ui.clear();
    EXPECT_EQ(ed_cmd_save(ctx, ED_MODE_EXECUTE), 0);
    EXPECT_TRUE(asked("dialog").empty()) << "no chooser";
    EXPECT_TRUE(fs::exists(drw + "/fresh.g"));
    EXPECT_EQ(anim_display_id_put("fresh.g", (uint32_t)d->stamp, 0), 0);
}

// Twenty drawings open; the 21st is refused with MAXDRW and nothing
// changes; Close takes the count down.
TEST_F(EdFile, TheTwentiethOpensAndTheTwentyFirstIsRefused) {
    for (int i = 1; i <= 20; ++i)
        ASSERT_EQ(open(drw + "/d" + std::to_string(i) + ".g"), 2) << i;
    EXPECT_EQ(ed_open_drawing_count(), 20);
    DrawingRecord* current = ctx->current;
    ui.clear();
    EXPECT_EQ(open(drw + "/d21.g"), 0);
    EXPECT_EQ(boxes(), std::vector<std::string>{msg_lookup("MAXDRW")});
    EXPECT_EQ(ed_open_drawing_count(), 20);
    EXPECT_EQ(open_count(), 20);
    EXPECT_EQ(ctx->current, current);
    EXPECT_EQ(ed_cmd_close(ctx, ED_MODE_EXECUTE), ED_CMD_DONE);
    EXPECT_EQ(ed_open_drawing_count(), 19);
    EXPECT_EQ(open(drw + "/d21.g"), 2);
}

// Every refusal of a load: its box, nothing opened, the file's bytes as
// they were, the count and the edit-lock registration back.
TEST_F(EdFile, RefusedLoadsOpenNothingAndLeaveTheFileAsItWas) {
    // A plain (uncompressed) drawing file: the reader takes both forms.
    const std::string good = plain_bytes(make("model.g", 777, 3));
    ASSERT_GT(good.size(), (size_t)GOBJ_HEADER_SIZE);
    auto with_major = [&](int16_t major) {
        std::string s = good;
        s[4] = (char)(major & 0xFF);
        s[5] = (char)(major >> 8);
        return s;
    };
    struct Row {
        const char* what;
        std::string bytes; // the file's content
        bool registered;   // its display number (stamp 777) is registered
        int32_t stamp;     // the stamp registered
        const char* key;   // the box
    };
    const Row rows[] = {
        {"truncated header", good.substr(0, 20), true, 777, "READ_ERR"},
        {"wrong magic", "XOBJ" + good.substr(4), true, 777, "READ_ERR"},
        {"major version 0", with_major(0), true, 777, "G_OLD_INCOMP"},
        {"major version 4", with_major(4), true, 777, "QV_OLD_INCOMP"},
        {"no display number", good, false, 777, "INVFNAME"},
        {"another stamp", good, true, 778, "INVFNAME"},
    };
    int i = 0;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        const std::string file = "bad" + std::to_string(++i) + ".g";
        const std::string path = drw + "/" + file;
        std::ofstream(path, std::ios::binary) << r.bytes;
        if (r.registered) {
            ASSERT_EQ(anim_display_id_put(file.c_str(), (uint32_t)r.stamp, 1), 0);
        }
        ui.clear();
        EXPECT_EQ(open(path), 0);
        std::string shown = path;
        if (!std::strcmp(r.key, "INVFNAME"))
            msg_strlwr(shown.data()); // that text names the path lower-cased
        EXPECT_EQ(boxes(), std::vector<std::string>{text_of(r.key, shown)});
        EXPECT_EQ(ctx->drawings, nullptr);
        EXPECT_EQ(ctx->current, nullptr);
        EXPECT_EQ(ed_open_drawing_count(), 0);
        EXPECT_FALSE(holder());
        EXPECT_EQ(bytes_of(path), r.bytes);
    }
}

// A drawing file whose records stop in the middle is refused whole: it is
// not opened as the part that could be read.
TEST_F(EdFile, ARecordFailingMidFileOpensNothing) {
    const std::string path = make("cut.g", 55, 40);
    // The compressed stream ends inside the records: the header reads, a
    // record does not.
    const std::string whole = bytes_of(path);
    ASSERT_GT(whole.size(), 200u);
    const std::string cut = whole.substr(0, whole.size() / 2);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << cut;
    ui.clear();
    EXPECT_EQ(open(path), 0);
    EXPECT_EQ(boxes(), std::vector<std::string>{text_of("READ_ERR", path)});
    EXPECT_EQ(ctx->drawings, nullptr);
    EXPECT_EQ(bytes_of(path), cut);
    EXPECT_EQ(ed_open_drawing_count(), 0);
}

// A name that exists but cannot be read (a directory in its place, or a
// file without read permission) is an error, never a new drawing that Save
// would write over it.
TEST_F(EdFile, AnUnreadableFileOpensNothing) {
    const std::string dir = drw + "/dir.g";
    ASSERT_EQ(::mkdir(dir.c_str(), 0755), 0);
    ui.clear();
    EXPECT_EQ(open(dir), 0);
    EXPECT_EQ(boxes(), std::vector<std::string>{text_of("READ_ERR", dir)});
    EXPECT_EQ(ctx->drawings, nullptr);
    EXPECT_EQ(ed_open_drawing_count(), 0);
    EXPECT_FALSE(holder());

    if (::geteuid() == 0)
        return; // the permission bits do not hold back the superuser
    const std::string path = make("locked.g", 56, 3);
    const std::string before = bytes_of(path);
    ASSERT_EQ(::chmod(path.c_str(), 0), 0);
    ui.clear();
    EXPECT_EQ(open(path), 0);
    EXPECT_EQ(boxes(), std::vector<std::string>{text_of("READ_ERR", path)});
    EXPECT_EQ(ctx->drawings, nullptr);
    ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
    EXPECT_EQ(bytes_of(path), before);
}
// A drawing naming a window record that is gone: BADFRAME, opened whole.
TEST_F(EdFile, AMissingWindowRecordOpensTheWholeDrawing) {
    const std::string path = make("framed.g", 99, 1, true, "GONEWIN");
    ui.clear();
    ASSERT_EQ(open(path), 2);
    ASSERT_FALSE(boxes().empty());
    EXPECT_EQ(boxes()[0], text_of("BADFRAME", "GONEWIN"));
    ASSERT_NE(ctx->current, nullptr);
    EXPECT_EQ(ctx->current->info, nullptr) << "the view record is dropped";
}

// A drawing naming a window that has its record opens in that window's
// size: no question, the view record kept, its size the record's share of
// the screen.
TEST_F(EdFile, AWindowRecordThatExistsSizesTheOpenedView) {
    window_row("OVERVIEW", 8192, 4096);
    const std::string path = make("framed.g", 99, 1, true, "OVERVIEW");
    ui.clear();
    ui.set_screen_size(1280, 1024);
    ASSERT_EQ(open(path), 2);
    EXPECT_EQ(boxes(), std::vector<std::string>{});
    DrawingRecord* d = ctx->current;
    ASSERT_NE(d, nullptr);
    ASSERT_NE(d->info, nullptr) << "the view record stays";
    EXPECT_EQ(std::string(d->info->name, strnlen(d->info->name, sizeof d->info->name)), "OVERVIEW");
    EXPECT_EQ(d->info->width, 640);
    EXPECT_EQ(d->info->height, 256);
}

// Actual Size... with a window chosen that has its record: the view takes
// the record's size (the whole screen, more than the frame: both bars), the
// window's title and Windows-menu entry name the window, the drawing is
// modified.  A name without record changes nothing.
TEST_F(EdFile, ActualSizeTakesTheChosenWindowsRecord) {
    window_row("OVERVIEW", 16384, 16384);
    const std::string path = make("plain.g", 7, 1);
    ASSERT_EQ(open(path), 2);
    DrawingRecord* d = ctx->current;
    ASSERT_EQ(d->info, nullptr);
    const std::string whole = title(d);
    int mw = 0, mh = 0;
    gui_client_size(ed_mdi_client(), &mw, &mh);
    ui.set_screen_size(mw + 200, mh + 100);

    ui.clear();
    ui.script_dialog(ED_DLG_WINDOW, {text(ED_WIN_NAME, "NOSUCH"), click(DLG_ID_OK)});
    EXPECT_EQ(ed_cmd_actual_size(ctx, 0), 0);
    EXPECT_EQ(boxes(), std::vector<std::string>{text_of("BADFRAME", "NOSUCH")});
    EXPECT_EQ(d->info, nullptr);
    EXPECT_EQ(title(d), whole);
    EXPECT_FALSE(d->window_flags & DRW_W_MODIFIED);

    ui.clear();
    ui.script_dialog(ED_DLG_WINDOW, {text(ED_WIN_NAME, "OVERVIEW"), click(DLG_ID_OK)});
    EXPECT_EQ(ed_cmd_actual_size(ctx, 0), 0);
    EXPECT_EQ(boxes(), std::vector<std::string>{});
    ASSERT_NE(d->info, nullptr);
    EXPECT_TRUE(d->info->flags & ED_VIEW_ACTUAL);
    EXPECT_EQ(d->info->width, mw + 200);
    EXPECT_EQ(d->info->height, mh + 100);
    GuiWindow* w = ed_drawing_window(d);
    EXPECT_TRUE(gui_scroll_bar_shown(w, GUI_SB_HORZ));
    EXPECT_TRUE(gui_scroll_bar_shown(w, GUI_SB_VERT));
    EXPECT_NE(title(d), whole);
    EXPECT_NE(title(d).find("OVERVIEW"), std::string::npos) << title(d);
    char menu[256] = {};
    gui_menu_text(ed_windows_menu(), d->window_number, menu, sizeof menu);
    EXPECT_EQ(std::string(menu), title(d));
    EXPECT_TRUE(d->window_flags & DRW_W_MODIFIED);
}

// Opening the path of an open drawing activates it; no second copy.
TEST_F(EdFile, OpeningAnOpenDrawingActivatesIt) {
    const std::string path = make("pump.g", 5);
    ASSERT_EQ(open(path), 2);
    ASSERT_EQ(open(drw + "/other.g"), 2);
    ui.script_dialog(ED_DLG_FILES_SMALL, {text(ED_CH_NAME, "pump.g"), click(DLG_ID_OK)});
    EXPECT_EQ(ed_cmd_open(ctx, ED_MODE_EXECUTE), 0);
    EXPECT_EQ(open_count(), 2);
    EXPECT_EQ(ed_open_drawing_count(), 2);
}

// ---- Saving ------------------------------------------------------------------------

// Every failing file operation of a save: SAVERR (Cancel), the drawing
// still modified, the old file's bytes intact; the run without failure
// writes.
TEST_F(EdFile, AFailedWriteOrCommitKeepsTheOldFileAndTheMark) {
    const std::string path = make("tank.g", 31, 2);
    const std::string old = bytes_of(path);
    ASSERT_EQ(open(path), 2);
    DrawingRecord* d = ctx->current;
    long points = test_each_fault(
        OSL_FAULT_ALL,
        [&] {
            ui.clear();
            d->window_flags |= DRW_W_MODIFIED;
            drw_root(d)->next->rect.x1 = 3;
        },
        [&] { return ed_save_drawing(ctx, 0) == 0; },
        [&](long n, bool ok) {
            SCOPED_TRACE(n);
            if (ok) {
                EXPECT_NE(bytes_of(path), old);
                EXPECT_FALSE(d->window_flags & DRW_W_MODIFIED);
                return;
            }
            EXPECT_TRUE(d->window_flags & DRW_W_MODIFIED);
            if (bytes_of(path) != old) {
                // The new file is in place but what follows the rename (the
                // directory's sync, the display number) failed: reported,
                // still marked.
                const auto b = boxes();
                ASSERT_EQ(b.size(), 1u);
                EXPECT_TRUE(b[0] == text_of("INVFNAME", path) || b[0] == text_of("SAVERR", path))
                    << b[0];
                return;
            }
            EXPECT_EQ(boxes(), std::vector<std::string>{text_of("SAVERR", path)});
            EXPECT_TRUE(d->window_flags & DRW_W_MODIFIED);
            EXPECT_EQ(bytes_of(path), old);
            EXPECT_STREQ(d->name, "tank.g");
        });
    EXPECT_GE(points, 3) << "write, sync and rename";
}

// Save As to the drawing's own name is a Save: no question, same stamp.
TEST_F(EdFile, SaveAsToItsOwnNameIsASave) {
    const std::string path = make("self.g", 1234);
    ASSERT_EQ(open(path), 2);
    DrawingRecord* d = ctx->current;
    d->window_flags |= DRW_W_MODIFIED;
    ui.clear();
    ui.script_dialog(ED_DLG_FILES_SMALL, {text(ED_CH_NAME, "self.g"), click(DLG_ID_OK)});
    EXPECT_EQ(ed_save_drawing(ctx, 1), 0);
    EXPECT_EQ(asked("dialog"), std::vector<std::string>{"dialog 5002 -> 0"});
    EXPECT_EQ(d->stamp, 1234);
    EXPECT_STREQ(d->name, "self.g");
    EXPECT_FALSE(d->window_flags & DRW_W_MODIFIED);
}

// Save As a.g onto b.g: the replace question, a new stamp and name after
// a write that worked; a write that failed and Cancel put back the old
// name, domain and stamp, and b.g and its display number stay as they were.
TEST_F(EdFile, SaveAsOntoAnotherFileGivenUpChangesNothing) {
    const std::string a = make("a.g", 100, 1);
    const std::string b = make("b.g", 200, 2);
    const std::string b_old = bytes_of(b);
    ASSERT_EQ(open(a), 2);
    DrawingRecord* d = ctx->current;
    const auto script = [&] {
        ui.clear();
        ui.script_dialog(ED_DLG_FILES_SMALL, {text(ED_CH_NAME, "b.g"), click(DLG_ID_OK)});
        ui.script_dialog(ED_DLG_REPLACE, {click(DLG_ID_OK)});
    };
    script();
    {
        TestFaultOff off;
        osl_fault_arm(OSL_FAULT_RENAME, 1);
        EXPECT_NE(ed_save_drawing(ctx, 1), 0);
    }
    EXPECT_STREQ(d->name, "a.g");
    EXPECT_STREQ(d->domain, "SHARED");
    EXPECT_EQ(d->stamp, 100);
    EXPECT_EQ(bytes_of(b), b_old);
    EXPECT_EQ(anim_display_id_put("b.g", 200u, 0), 0);
    EXPECT_FALSE(fs::exists(drw + "/b.gt"));

    script();
    EXPECT_EQ(ed_save_drawing(ctx, 1), 0);
    EXPECT_STREQ(d->name, "b.g");
    EXPECT_NE(d->stamp, 100);
    EXPECT_EQ(anim_display_id_put("b.g", (uint32_t)d->stamp, 0), 0);
    EXPECT_EQ(std::string(d->path), b);
}

// Save As a.g onto b.g, whose objects carry animations: a commit that fails
// and Cancel leave b.g's cross-reference rows as they were; the Save As that
// works takes them away (a.g has none).
TEST_F(EdFile, SaveAsOntoAnAnimatedFileGivenUpKeepsItsCrossReferences) {
    const std::string a = make("a.g", 100, 1);
    const std::string b = drw + "/b.g";
    {
        DrawingRecord* d = drw_new(nullptr);
        ObjRecord* root = gobj_create(d, "ROOT");
        std::memcpy(root->id, "ROOT", 5);
        gobj_append(&d->objects, root);
        ObjRecord* box = gobj_create(d, "BOX");
        std::snprintf(box->id, sizeof box->id, "#1001");
        box->rect = {10, 10, 40, 40};
        gobj_append(&d->objects, box);
        ObjRecord* paint = gobj_create(d, "PAINT");
        ASSERT_NE(paint, nullptr);
        std::snprintf(paint->id, sizeof paint->id, "#1002");
        char tag[512] = "LEVEL1";
        GobjAttrReq req = {1352, 0, tag};
        gobj_send(nullptr, paint, GOM_SET_ATTR, &req);
        paint->parent = box;
        gobj_append(&box->first_attached, paint);
        box->attached_count++;
        box->flags |= GOBJ_F_DYNAMIC;
        d->object_count = 3;
        d->stamp = 200;
        d->design_width = 1024;
        d->design_height = 768;
        ASSERT_EQ(drw_save(d, b.c_str()), 0);
        ASSERT_EQ(anim_display_id_put("b.g", 200u, 1), 0);
        // Its rows, as a save of b.g would have left them.
        const int queueing = anim_xref_queueing;
        anim_xref_queueing = 0;
        anim_set_drawing_name("b.g");
        std::snprintf(anim_xref_domain, sizeof anim_xref_domain, "SHARED");
        EXPECT_EQ(anim_xref_objects(root, 1, ANIM_XREF_MEMBERS | ANIM_XREF_SIBLINGS), 0);
        anim_xref_queueing = queueing;
        drw_free(d);
    }
    const auto rows = [] {
        std::vector<std::string> out;
        XrefRecord x;
        for (int r = tagdb_first_xref("LEVEL1", nullptr, nullptr, &x); r == 0;
             r = tagdb_next_xref("LEVEL1", nullptr, nullptr, &x))
            out.push_back(std::string(x.tblnam) + " " + x.recid + " " + x.domain);
        return out;
    };
    const std::vector<std::string> before = rows();
    ASSERT_EQ(before.size(), 1u) << "the fixture's row";
    const std::string b_old = bytes_of(b);

    ASSERT_EQ(open(a), 2);
    DrawingRecord* d = ctx->current;
    const auto script = [&] {
        ui.clear();
        ui.script_dialog(ED_DLG_FILES_SMALL, {text(ED_CH_NAME, "b.g"), click(DLG_ID_OK)});
        ui.script_dialog(ED_DLG_REPLACE, {click(DLG_ID_OK)});
    };
    script();
    {
        TestFaultOff off;
        osl_fault_arm(OSL_FAULT_RENAME, 1);
        EXPECT_NE(ed_save_drawing(ctx, 1), 0);
    }
    EXPECT_EQ(boxes(), std::vector<std::string>{text_of("SAVERR", drw + "/b.g")});
    EXPECT_EQ(rows(), before);
    EXPECT_EQ(bytes_of(b), b_old);
    EXPECT_STREQ(d->name, "a.g");

    script();
    EXPECT_EQ(ed_save_drawing(ctx, 1), 0);
    EXPECT_EQ(rows(), std::vector<std::string>{}) << "b.g's rows go with the file replaced";
}

// The same for a security class: the use of it by the file replaced goes
// only when the replacing file is in place.
TEST_F(EdFile, SaveAsOntoAFileUsingASecurityClassGivenUpKeepsItsUse) {
    SecClassRow row{};
    std::snprintf(row.name, sizeof row.name, "OPERATOR");
    row.use_count = 1; // b.g's input text
    ASSERT_EQ(sec_class_put(&row), 0);
    const std::string a = make("a.g", 100, 1);
    const std::string b = drw + "/b.g";
    {
        DrawingRecord* d = drw_new(nullptr);
        ObjRecord* root = anim_fixture_make(d, GT_ROOT, "ROOT");
        ObjRecord* text = anim_fixture_make(d, GT_TEXT, "#2");
        ASSERT_TRUE(root && text);
        d->objects = root;
        gobj_append(&d->objects, text);
        d->object_count = 2;
        ASSERT_NE(gx_fixture_anim(d, text, GT_SINPUT, "#3",
                                  {{"VALTAG", "LEVEL1"}, {"SECCLASS", "OPERATOR"}}),
                  nullptr);
        d->object_count = 3;
        d->stamp = 200;
        d->design_width = 1024;
        d->design_height = 768;
        ASSERT_EQ(drw_save(d, b.c_str()), 0);
        ASSERT_EQ(anim_display_id_put("b.g", 200u, 1), 0);
        drw_free(d);
    }
    const auto uses = [&] {
        SecClassRow r{};
        std::snprintf(r.name, sizeof r.name, "OPERATOR");
        return sec_class_get(&r) == 0 ? r.use_count : -1;
    };
    ASSERT_EQ(open(a), 2);
    const auto script = [&] {
        ui.clear();
        ui.script_dialog(ED_DLG_FILES_SMALL, {text(ED_CH_NAME, "b.g"), click(DLG_ID_OK)});
        ui.script_dialog(ED_DLG_REPLACE, {click(DLG_ID_OK)});
    };
    script();
    {
        TestFaultOff off;
        osl_fault_arm(OSL_FAULT_RENAME, 1);
        EXPECT_NE(ed_save_drawing(ctx, 1), 0);
    }
    EXPECT_EQ(uses(), 1) << "the failed Save As took b.g's use away";
    script();
    EXPECT_EQ(ed_save_drawing(ctx, 1), 0);
    EXPECT_EQ(uses(), 0) << "b.g's use goes with the file replaced";
}

// The temporary names of a save.
TEST(EdFileName, TheTemporaryNameAppendsToTheTarget) {
    const struct {
        const char* target;
        const char* temp;
    } rows[] = {{"/a/boiler.g", "/a/boiler.gt"},
                {"/a/pack.gp", "/a/pack.gpt"},
                {"/a/plain", "/a/plain.tmp"},
                {"/a.b/plain", "/a.b/plain.tmp"}};
    for (const auto& r : rows) {
        char out[64];
        ed_temp_save_name(r.target, out, sizeof out);
        EXPECT_STREQ(out, r.temp);
    }
}

// ---- Bundlets ----------------------------------------------------------------------

// A Bundlet opened read-only refuses File/Save with PACREADONLY and writes
// nothing.
TEST_F(EdFile, AReadOnlyBundletIsNotSaved) {
    const std::string path = make("parts.gp", 8);
    const std::string old = bytes_of(path);
    ASSERT_EQ(open(path, FR_BUNDLET | FR_READONLY), 2);
    DrawingRecord* d = ctx->current;
    EXPECT_EQ(d->editor_state & (ED_D_PACK | ED_D_PACK_RO), (uint32_t)(ED_D_PACK | ED_D_PACK_RO));
    EXPECT_EQ(ctx->bundlet, d);
    d->window_flags |= DRW_W_MODIFIED;
    ui.clear();
    EXPECT_NE(ed_save_drawing(ctx, 0), 0);
    EXPECT_EQ(boxes(), std::vector<std::string>{msg_lookup("PACREADONLY")});
    EXPECT_EQ(bytes_of(path), old);
}

// ---- Delete ------------------------------------------------------------------------

// Three files chosen, one open: OPNDEL for it, the others go with their
// companions; a display row that cannot go keeps its file.
TEST_F(EdFile, DeleteRefusesAnOpenDrawingAndRemovesTheOthers) {
    const std::string one = make("one.g", 1);
    const std::string two = make("two.g", 2);
    const std::string three = make("three.g", 3);
    std::ofstream(drw + "/two.gs") << "source";
    ASSERT_EQ(open(one), 2);
    // Every line of the file list selected, then OK.
    struct SelectAll : ScriptedUiDriver {
        void run_dialog(DlgRecord* dlg, QEventLoop* loop) override {
            if (dlg->id == ED_DLG_FILES)
                if (auto* l = qobject_cast<QListWidget*>(ed_dlg_item(dlg, ED_CH_FILES)->window))
                    l->selectAll();
            ScriptedUiDriver::run_dialog(dlg, loop);
        }
    } all;
    all.script_dialog(ED_DLG_FILES, {click(DLG_ID_OK)});
    UiDriver* old = ed_set_ui(&all);
    EXPECT_EQ(ed_cmd_delete_file(ctx, ED_MODE_EXECUTE), 0);
    ed_set_ui(old);
    std::vector<std::string> shown;
    for (const std::string& q : all.questions())
        if (q.rfind("box ", 0) == 0)
            shown.push_back(q);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_NE(shown[0].find(text_of("OPNDEL", "one.g")), std::string::npos) << shown[0];
    EXPECT_TRUE(fs::exists(one));
    EXPECT_FALSE(fs::exists(two));
    EXPECT_FALSE(fs::exists(drw + "/two.gs"));
    EXPECT_FALSE(fs::exists(three));
    EXPECT_NE(anim_display_id_put("two.g", 2u, 0), 0);
    EXPECT_EQ(anim_display_id_put("one.g", 1u, 0), 0);
}

// When the display row cannot be deleted, the file and its companions stay
// (the row is deleted first, before anything that refers to the file).
TEST_F(EdFile, DeleteKeepsTheFileWhenItsDisplayRowCannotGo) {
    const std::string path = make("kept.g", 11);
    std::ofstream(drw + "/kept.gs") << "source";
    ui.script_dialog(ED_DLG_FILES, {select(ED_CH_FILES, 0), click(DLG_ID_OK)});
    {
        TestFaultOff off;
        osl_fault_arm(OSL_FAULT_ALL, 1); // the first write: the display table's
        EXPECT_EQ(ed_cmd_delete_file(ctx, ED_MODE_EXECUTE), ED_CMD_DONE);
        EXPECT_TRUE(osl_fault_fired());
    }
    std::vector<std::string> want{text_of("INVFNAME", path)};
    EXPECT_EQ(boxes(), want);
    EXPECT_TRUE(fs::exists(path));
    EXPECT_TRUE(fs::exists(drw + "/kept.gs"));
    EXPECT_EQ(anim_display_id_put("kept.g", 11u, 0), 0);
}

// A drawing that cannot be read loses its cross-references by domain and
// drawing name; those of other drawings and domains stay.
TEST_F(EdFile, DeletingAnUnreadableDrawingRemovesItsRowsByName) {
    const std::string path = drw + "/junk.g";
    std::ofstream(path) << "not a drawing";
    ASSERT_EQ(anim_display_id_put("junk.g", 4u, 1), 0);
    TableDesc* t = tagdb_table(TAGDB_XREF);
    ASSERT_NE(t, nullptr);
    for (const char* tbl : {"JUNK.G", "JUNK.G", "OTHER.G"})
        ASSERT_EQ(tagdb_add_xref(t, "TANK", "VALTAG", "PNT", tbl, "#1", "", "GRAPH", "SHARED"), 0);
    ASSERT_EQ(tagdb_add_xref(t, "TANK", "VALTAG", "PNT", "JUNK.G", "#1", "", "GRAPH", "USER"), 0);
    ASSERT_EQ(test_xref_rows("SHARED", "JUNK.G"), 2);
    ui.script_dialog(ED_DLG_FILES, {select(ED_CH_FILES, 0), click(DLG_ID_OK)});
    EXPECT_EQ(ed_cmd_delete_file(ctx, ED_MODE_EXECUTE), ED_CMD_DONE);
    EXPECT_FALSE(fs::exists(path));
    EXPECT_EQ(test_xref_rows("SHARED", "JUNK.G"), 0);
    EXPECT_EQ(test_xref_rows("SHARED", "OTHER.G"), 1);
    EXPECT_EQ(test_xref_rows("USER", "JUNK.G"), 1);
}

// A script library: a file that exists must be registered (INVFNAME with
// its path); a registered one opens in a session with its text; a session
// that cannot start shows TS_LIBOPENFAIL.
TEST_F(EdFile, ALibraryOpensOnlyWhenRegisteredOrNew) {
    FakeScriptEditors editors;
    const std::string lib = drw + "/pumps.tss";
    {
        ScriptLibrary stored("SHARED", "pumps.tss");
        ASSERT_EQ(objscr_store_library(&stored, "sub pump\nend sub\n"), 0);
        ASSERT_EQ(anim_display_id_delete("pumps.tss"), 0);
    }
    ASSERT_TRUE(fs::exists(lib));
    auto open_lib = [&](const std::string& path) {
        FileRequest r{};
        r.flags = FR_LIBRARY;
        r.ctx = ctx;
        r.block = ed_file_block_new();
        std::snprintf(r.block->path, sizeof r.block->path, "%s", path.c_str());
        int rc = ed_open_library_file(ctx, &r);
        ed_file_block_free(r.block);
        return rc;
    };
    ui.clear();
    EXPECT_EQ(open_lib(lib), 0);
    EXPECT_EQ(boxes(), std::vector<std::string>{text_of("INVFNAME", lib)});
    EXPECT_TRUE(editors.editors.empty());

    ASSERT_EQ(anim_display_id_put("pumps.tss", 1u, 1), 0);
    ui.clear();
    EXPECT_EQ(open_lib(lib), 2);
    ASSERT_EQ(editors.editors.size(), 1u);
    SedHandle h = sed_lib_first();
    char* name = sed_lib_get_name(h);
    EXPECT_STREQ(name, "SHARED:pumps.tss");
    free(name);
    EXPECT_EQ(editors.last().last("OpenScvEditor")[1].toString().toStdString().rfind("sub pump", 0),
              0u)
        << "the session shows the stored text";

    editors.refuse = true;
    ui.clear();
    EXPECT_EQ(open_lib(drw + "/fresh.tss"), 0);
    EXPECT_EQ(boxes(), std::vector<std::string>{text_of("TS_LIBOPENFAIL", drw + "/fresh.tss")});
    EXPECT_EQ(objscr_libraries().find("SHARED", "fresh.tss"), nullptr);
}

// Help/About starts the splash program without arguments.
TEST_F(EdFile, AboutStartsTheSplashProgram) {
    ui.clear();
    EXPECT_EQ(ed_cmd_about(ctx, ED_MODE_EXECUTE), 0);
    ASSERT_EQ(asked("start").size(), 1u);
    EXPECT_NE(asked("start")[0].find("/bin/qvsplash"), std::string::npos);
}

// ---- Edit lock ---------------------------------------------------------------------

// While a drawing is open another program cannot take the edit lock
// exclusively; after the last Close it can.
TEST_F(EdFile, EdEditLockAnotherProgramSeesTheOpenDrawing) {
    const std::string probe = test_build_path("tools/elockprobe");
    ASSERT_EQ(open(drw + "/lock.g"), 2);
    TestRunResult r = test_run_program({probe, inst.app});
    ASSERT_TRUE(r.started) << r.err;
    EXPECT_EQ(r.out, "exclusive " + std::to_string(ELOCK_E_PARTIAL) + "\n") << r.err;
    EXPECT_EQ(ed_cmd_close(ctx, ED_MODE_EXECUTE), ED_CMD_DONE);
    r = test_run_program({probe, inst.app});
    EXPECT_EQ(r.out, "exclusive 0\n") << r.err;
}

// While another program holds the lock exclusively, Open shows the lock's
// text and opens nothing.
TEST_F(EdFile, EdEditLockAnExclusiveHolderRefusesTheOpen) {
    const std::string probe = test_build_path("tools/elockprobe");
    const std::string ready = inst.dir.file("ready"), go = inst.dir.file("go");
    std::vector<std::string> args = {probe, inst.app, "hold", ready, go};
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, probe.c_str(), nullptr, nullptr, argv.data(), environ), 0);
    for (int i = 0; i < 300 && !fs::exists(ready); ++i)
        usleep(50000);
    ASSERT_TRUE(fs::exists(ready));
    ui.clear();
    EXPECT_EQ(open(drw + "/locked.g"), 0);
    EXPECT_EQ(ctx->drawings, nullptr);
    EXPECT_EQ(ed_open_drawing_count(), 0);
    ASSERT_EQ(boxes().size(), 1u);
    std::ofstream(go) << "";
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_EQ(open(drw + "/locked.g"), 2) << "the lock is free again";
}

// ---- Domain switch -----------------------------------------------------------------

// The same domain closes nothing; another one asks for an unsaved drawing,
// and Cancel there keeps everything open after CANTCHDOM.
TEST_F(EdFile, EdDomainSwitchClosesOnlyForAnotherDomain) {
    ASSERT_EQ(open(drw + "/keep.g"), 2);
    DrawingRecord* d = ctx->current;
    d->window_flags |= DRW_W_MODIFIED;
    auto pick = [&](const char* domain) {
        // The line of the domain in the dialog's list.
        ui.script_dialog(
            ED_DLG_DOMAIN,
            {UiDlgAction{UiDlgAction::SELECT, ED_CH_DOMAINS, -1, domain}, click(DLG_ID_OK)});
    };
    (void)pick;
    // Same domain: the current line is selected at the start.
    ui.clear();
    ui.script_dialog(ED_DLG_DOMAIN, {click(DLG_ID_OK)});
    EXPECT_EQ(ed_cmd_switch_domain(ctx, ED_MODE_EXECUTE), 0);
    EXPECT_EQ(open_count(), 1);
    EXPECT_STREQ(ed_domain, "SHARED");

    // Another domain with the unsaved drawing: the prompt is cancelled.
    ui.clear();
    ui.script_dialog(ED_DLG_DOMAIN,
                     {select(ED_CH_DOMAINS, 1), click(DLG_ID_OK), click(DLG_ID_CANCEL)});
    ui.script_dialog(ED_DLG_UNSAVED, {click(DLG_ID_CANCEL)});
    EXPECT_EQ(ed_cmd_switch_domain(ctx, ED_MODE_EXECUTE), 0);
    EXPECT_EQ(open_count(), 1);
    EXPECT_EQ(ctx->current, d);
    EXPECT_EQ(boxes(), std::vector<std::string>{msg_lookup("CANTCHDOM")});
    EXPECT_EQ(ed_open_drawing_count(), 1);
}

// Another domain with nothing unsaved: every drawing is closed, the count
// and the registration go, the new domain is current.
TEST_F(EdFile, EdDomainSwitchToAnotherDomainClosesEverything) {
    ASSERT_EQ(open(drw + "/one.g"), 2);
    ASSERT_EQ(open(drw + "/two.g"), 2);
    ui.clear();
    ui.script_dialog(ED_DLG_DOMAIN, {select(ED_CH_DOMAINS, 1), click(DLG_ID_OK)});
    EXPECT_EQ(ed_cmd_switch_domain(ctx, ED_MODE_EXECUTE), 1);
    EXPECT_EQ(ctx->drawings, nullptr);
    EXPECT_EQ(ed_open_drawing_count(), 0);
    EXPECT_FALSE(holder());
    EXPECT_STRNE(ed_domain, "SHARED");
}

} // namespace
