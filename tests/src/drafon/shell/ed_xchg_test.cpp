// File/Export and File/Import chosen from the editor's menu with their
// dialogs scripted, on a fixture application: what is written where, the
// options of the chooser and of the Import dialog, the replacement of an
// existing target that loses nothing on failure, the names refused, and the
// import report's boxes.
#include "tests/src/drafon/shell/ed_fixture.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QListWidget>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>

#include <zlib.h>

#include "anim/anim.h"
#include "anim/anim_db.h"
#include "anim/animtag.h"
#include "anim/gx.h"
#include "base/host.h"
#include "base/uexception.h"
#include "cfgdb/tagdb.h"
#include "graphics/drw.h"
#include "graphics/drwfile.h"
#include "graphics/drwname.h"
#include "graphics/gobj.h"
#include "graphics/gobj_class.h"
#include "platform/gui/gui.h"
#include "script/scr_impexp.h"
#include "script/scr_library.h"
#include "script/scr_object.h"
#include "src/drafon/shell/ed_chooser.h"
#include "src/drafon/shell/ed_cmd.h"
#include "src/drafon/shell/ed_file.h"
#include "src/drafon/shell/ed_menu.h"
#include "src/drafon/shell/ed_xchg.h"
#include "tests/support/fault.h"
#include "tests/support/run_program.h"

namespace {

UiDlgAction click(int control) {
    return UiDlgAction{UiDlgAction::CLICK, control, -1, ""};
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

// A scripted driver that first runs `before` on the dialog of id (through
// the dialog's own controls, so their signals reach its callback), then
// the scripted actions.
struct HookedUi : ScriptedUiDriver {
    int id = 0;
    std::function<void(DlgRecord*)> before;
    void run_dialog(DlgRecord* dlg, QEventLoop* loop) override {
        if (before && dlg->id == id)
            before(dlg);
        ScriptedUiDriver::run_dialog(dlg, loop);
    }
};

QListWidget* list_of(DlgRecord* dlg, int id) {
    DlgRecord* c = ed_dlg_item(dlg, id);
    return c ? qobject_cast<QListWidget*>(c->window) : nullptr;
}

// Selects the lines of a list by their texts (others unselected).
void select_lines(DlgRecord* dlg, int id, const std::vector<std::string>& lines) {
    QListWidget* l = list_of(dlg, id);
    ASSERT_NE(l, nullptr);
    l->clearSelection();
    for (const std::string& s : lines) {
        auto found = l->findItems(QString::fromStdString(s), Qt::MatchExactly);
        ASSERT_EQ(found.size(), 1) << s;
        found[0]->setSelected(true);
    }
}

// Clicks a button of the dialog.
void press(DlgRecord* dlg, int id) {
    DlgRecord* c = ed_dlg_item(dlg, id);
    ASSERT_NE(c, nullptr);
    auto* b = qobject_cast<QAbstractButton*>(c->window);
    ASSERT_NE(b, nullptr);
    b->click();
}

// Chooses a line of a combo box as the user does (its activated signal).
void choose(DlgRecord* dlg, int id, int index) {
    DlgRecord* c = ed_dlg_item(dlg, id);
    ASSERT_NE(c, nullptr);
    auto* box = qobject_cast<QComboBox*>(c->window);
    ASSERT_NE(box, nullptr);
    box->setCurrentIndex(index);
    emit box->activated(index);
}

class EdXchg : public EdFixture {
protected:
    EdInstall inst;
    EditorContext* ctx = nullptr;
    HookedUi hooked;

    void SetUp() override {
        EdFixture::SetUp();
        ASSERT_EQ(start(inst, {"-NUSER"}), 0);
        ctx = ed_context;
        ed_set_ui(&hooked);
    }

    std::string drw(const char* domain) { return inst.app + "/" + domain + "/drw"; }

    // Writes a drawing of a ROOT and n boxes into domain's drw directory
    // and registers its display number.
    std::string make(const char* domain, const char* file, int32_t stamp, int n = 2) {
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
        const std::string path = drw(domain) + "/" + file;
        EXPECT_EQ(drw_save(d, path.c_str()), 0);
        drw_free(d);
        ed_set_domain(domain);
        EXPECT_EQ(anim_display_id_put(file, (uint32_t)stamp, 1), 0);
        ed_set_domain("USER");
        return path;
    }

    // Writes the script library name of domain.  "" or the failure.
    std::string make_library(const char* domain, const char* name) {
        uException::reset();
        std::unique_ptr<ScriptLibrary> lib;
        try {
            lib.reset(new ScriptLibrary(domain, name));
            lib->set_source("Sub StartPumps()\n    Dim a As Integer\n    a = 1\nEnd Sub\n");
            if (lib->script()->compile(nullptr, 0) != 0)
                return "the library does not compile";
            lib->write(0, drw_streams[1], drw_streams[0]);
            if (drw_close_streams() != 0)
                return "the library cannot be written";
        } catch (...) {
            uException::check();
            drw_close_streams();
            return uException::text();
        }
        return "";
    }

    // Gives the library name of domain another script.  "" or the failure.
    std::string other_script(const char* domain, const char* name) {
        uException::reset();
        std::unique_ptr<ScriptLibrary> lib;
        try {
            lib.reset(new ScriptLibrary(domain, name));
            lib->read(0, drw_streams[1], drw_streams[0]);
            if (drw_close_streams() != 0)
                return "the library cannot be read";
            lib->set_source("Sub Other()\nEnd Sub\n");
            if (lib->script()->compile(nullptr, 0) != 0)
                return "the library does not compile";
            lib->write(0, drw_streams[1], drw_streams[0]);
            if (drw_close_streams() != 0)
                return "the library cannot be written";
        } catch (...) {
            uException::check();
            drw_close_streams();
            return uException::text();
        }
        return "";
    }

    // What the interchange writer (gx_export) makes of the drawing file at
    // path (read into a new record of domain and name), written next to a
    // copy in dir.
    std::string writer_output(const std::string& path, const char* domain, const char* name,
                              int flags) {
        const std::string dir = inst.dir.file("ref");
        fs::create_directories(dir);
        const std::string copy = dir + "/" + name;
        fs::copy_file(path, copy, fs::copy_options::overwrite_existing);
        DrawingRecord* d = drw_new(nullptr);
        EXPECT_EQ(drw_load(d, domain, copy.c_str(), -1), 0);
        char dom[17], own[64];
        std::snprintf(dom, sizeof dom, "%s", domain);
        std::snprintf(own, sizeof own, "%s", name);
        d->domain = dom;
        d->name = own;
        EXPECT_EQ(gx_export(d, copy.c_str(), flags), 0);
        drw_close(d);
        d->domain = d->name = nullptr;
        drw_free(d);
        return bytes_of(gx_output_name(copy.c_str()));
    }

    // A drawing of a ROOT and n boxes (identifiers from first_id), the first
    // with a PAINT animation of tag (none when empty), written to path (not
    // registered).
    void write_drawing(const std::string& path, int32_t stamp, int n, const char* tag = "",
                       int first_id = 1001) {
        DrawingRecord* d = drw_new(nullptr);
        ObjRecord* root = gobj_create(d, "ROOT");
        std::memcpy(root->id, "ROOT", 5);
        gobj_append(&d->objects, root);
        for (int i = 0; i < n; ++i) {
            ObjRecord* b = gobj_create(d, "BOX");
            std::snprintf(b->id, sizeof b->id, "#%d", first_id + i);
            std::snprintf(b->name, sizeof b->name, "h%d", first_id + i);
            b->rect = {10 + 50 * i, 10, 40 + 50 * i, 40};
            gobj_append(&d->objects, b);
            if (i == 0 && tag[0]) {
                ObjRecord* paint = gobj_create(d, "PAINT");
                ASSERT_NE(paint, nullptr);
                std::snprintf(paint->id, sizeof paint->id, "#%d", first_id + 99);
                char t[512];
                std::snprintf(t, sizeof t, "%s", tag);
                GobjAttrReq req = {1352, 0, t};
                gobj_send(nullptr, paint, GOM_SET_ATTR, &req);
                paint->parent = b;
                gobj_append(&b->first_attached, paint);
                b->attached_count++;
                b->flags |= GOBJ_F_DYNAMIC;
            }
        }
        d->object_count = 1 + n;
        d->stamp = stamp;
        d->design_width = 1024;
        d->design_height = 768;
        ASSERT_EQ(drw_save(d, path.c_str()), 0);
        drw_free(d);
    }

    // Adds (add 1) or removes the cross-references of the drawing file at
    // path as drawing file of domain.
    static void xrefs_of_file(const char* domain, const char* file, const std::string& path,
                              int add) {
        DrawingRecord* d = drw_new(nullptr);
        if (drw_load(d, domain, path.c_str(), -1) == 0) {
            ed_set_domain(domain);
            const int queueing = anim_xref_queueing;
            anim_xref_queueing = 0;
            anim_set_drawing_name(file);
            anim_xref_objects(drw_root(d), add, ANIM_XREF_MEMBERS | ANIM_XREF_SIBLINGS);
            anim_xref_queueing = queueing;
            ed_set_domain("USER");
        } else {
            ADD_FAILURE() << path << " does not load";
        }
        drw_free(d);
    }

    // A registered drawing of domain with its cross-references written, as
    // a save would have left them.
    std::string make_animated(const char* domain, const char* file, int32_t stamp, int n,
                              const char* tag) {
        const std::string path = drw(domain) + "/" + file;
        write_drawing(path, stamp, n, tag);
        ed_set_domain(domain);
        EXPECT_EQ(anim_display_id_put(file, (uint32_t)stamp, 1), 0);
        ed_set_domain("USER");
        xrefs_of_file(domain, file, path, 1);
        return path;
    }

    // An interchange file of a drawing (written to dir/file, then exported
    // next to it).  Its path.
    std::string make_source(const std::string& dir, const char* file, int32_t stamp, int n,
                            const char* tag, int flags, int first_id = 1001) {
        fs::create_directories(dir);
        const std::string path = dir + "/" + file;
        write_drawing(path, stamp, n, tag, first_id);
        DrawingRecord* d = drw_new(nullptr);
        EXPECT_EQ(drw_load(d, "USER", path.c_str(), -1), 0);
        char dom[] = "USER";
        char own[64];
        std::snprintf(own, sizeof own, "%s", file);
        d->domain = dom;
        d->name = own;
        EXPECT_EQ(gx_export(d, path.c_str(), flags), 0);
        drw_close(d);
        d->domain = d->name = nullptr;
        drw_free(d);
        fs::remove(path);
        return gx_output_name(path.c_str());
    }

    // The rows of the cross-reference table naming tag: "TABLE ROW DOMAIN".
    static std::vector<std::string> xref_rows(const char* tag) {
        std::vector<std::string> out;
        XrefRecord x;
        for (int r = tagdb_first_xref(tag, nullptr, nullptr, &x); r == 0;
             r = tagdb_next_xref(tag, nullptr, nullptr, &x))
            out.push_back(std::string(x.tblnam) + " " + x.recid + " " + x.domain);
        std::sort(out.begin(), out.end());
        return out;
    }

    // 1 when the display number of file in domain is stamp.
    bool registered(const char* domain, const char* file, int32_t stamp) {
        ed_set_domain(domain);
        const bool ok = anim_display_id_put(file, (uint32_t)stamp, 0) == 0;
        ed_set_domain("USER");
        return ok;
    }

    // The stamp in a drawing file's header (-1 when it does not load).
    static int32_t stamp_of(const std::string& path) {
        DrawingRecord* d = drw_new(nullptr);
        const int32_t s = drw_load(d, "USER", path.c_str(), -1) == 0 ? d->stamp : -1;
        drw_free(d);
        return s;
    }

    // What the Import dialog is to choose before Import is pressed.
    struct ImportChoice {
        std::string dir;                // browsed to through the path edit
        int type = -1;                  // file-type line
        std::vector<std::string> files; // the lines selected
        const char* domain = nullptr;   // destination
        int ask_replace = -1;           // "Before replacing file" set to it
        int content = 0;                // radio button clicked
    };

    // Scripts the next Import dialog: the choice made through its controls,
    // then end (Import, or Cancel).
    void script_import(const ImportChoice& c, int end = DLG_ID_OK) {
        hooked.id = ED_DLG_IMPORT;
        hooked.before = [c](DlgRecord* dlg) {
            char shown[600];
            ed_get_item_text(dlg, ED_IMP_PATH, sizeof shown, shown);
            if (!c.dir.empty() && c.dir != shown) {
                ed_set_item_text(dlg, ED_IMP_PATH, c.dir.c_str());
                press(dlg, DLG_ID_OK);
            }
            if (c.type >= 0)
                choose(dlg, ED_IMP_TYPES, c.type);
            if (c.domain) {
                auto* box = qobject_cast<QComboBox*>(ed_dlg_item(dlg, ED_IMP_DOMAINS)->window);
                ASSERT_NE(box, nullptr);
                const int i = box->findText(c.domain);
                ASSERT_GE(i, 0) << c.domain;
                choose(dlg, ED_IMP_DOMAINS, i);
            }
            if (c.ask_replace >= 0)
                ed_check_item(dlg, ED_IMP_ASK_REPLACE, c.ask_replace);
            if (c.content)
                press(dlg, c.content);
            select_lines(dlg, ED_IMP_FILES, c.files);
        };
        hooked.script_dialog(ED_DLG_IMPORT, {click(end)});
    }

    void menu(int id) {
        ASSERT_EQ(gui_menu_choose(ed_get_menu(ctx), id), GUI_OK);
        gui_process_events(0);
    }

    // The texts of the boxes asked, in order.
    std::vector<std::string> boxes() {
        std::vector<std::string> out;
        for (const std::string& q : hooked.questions()) {
            if (q.rfind("box ", 0) != 0)
                continue;
            size_t bar = q.find(" | ");
            size_t arrow = q.rfind(" -> ");
            out.push_back(q.substr(bar + 3, arrow - bar - 3));
        }
        return out;
    }
};

// ---- Export --------------------------------------------------------------------------

class EdExport : public EdXchg {};

// Bundlets chosen in the chooser: each file that cannot be read shows its
// box and the next one is written, byte for byte as the writer makes it.
TEST_F(EdExport, WritesTheWritersFileAndGoesOnAfterAnOldOne) {
    const std::string plant = make("user", "plant.gp", 4242, 3);
    // A drawing of the older form: a plain file of major version 0.
    const std::string old = drw("user") + "/aold.gp";
    {
        gzFile g = gzopen(make("user", "aold.gp", 5).c_str(), "rb");
        ASSERT_NE(g, nullptr);
        std::string plain;
        char buf[4096];
        int n;
        while ((n = gzread(g, buf, sizeof buf)) > 0)
            plain.append(buf, (size_t)n);
        gzclose(g);
        ASSERT_GT(plain.size(), 6u);
        plain[4] = 0;
        plain[5] = 0;
        std::ofstream(old, std::ios::binary | std::ios::trunc) << plain;
    }
    // One that is no drawing at all.
    std::ofstream(drw("user") + "/broken.gp", std::ios::binary) << "not a drawing";
    hooked.id = ED_DLG_FILES;
    uint32_t boxes_checked = 0;
    hooked.before = [&](DlgRecord* dlg) {
        choose(dlg, ED_CH_TYPES, 1); // Bundlets
        for (int id : {ED_CH_OPT_GRAPHICS, ED_CH_OPT_ANIM, ED_CH_OPT_ALL})
            boxes_checked = boxes_checked << 1 | (uint32_t)ed_get_check(ed_dlg_item(dlg, id));
        select_lines(dlg, ED_CH_FILES, {"aold.gp", "broken.gp", "plant.gp"});
    };
    hooked.script_dialog(ED_DLG_FILES, {click(DLG_ID_OK)});
    menu(4109);
    EXPECT_EQ(boxes_checked, 1u) << "Graphics + all configuration preset";
    EXPECT_EQ(boxes(),
              (std::vector<std::string>{text_of("G_OLD_INCOMP", old), msg_lookup("EXPORTERROR")}));
    EXPECT_FALSE(fs::exists(drw("user") + "/aold.gpx"));
    EXPECT_FALSE(fs::exists(drw("user") + "/broken.gpx"));
    ASSERT_TRUE(fs::exists(drw("user") + "/plant.gpx"));
    EXPECT_EQ(bytes_of(drw("user") + "/plant.gpx"),
              writer_output(plant, "USER", "plant.gp", GX_ALL_CONFIG));
    EXPECT_STREQ(ed_domain, "USER");
}

// The library line fixes the content to all configuration and disables
// the three boxes; another line enables them again.  The library's export
// file is written next to it.
TEST_F(EdExport, ALibraryAlwaysTakesAllConfiguration) {
    ASSERT_EQ(make_library("USER", "pumps.tss"), "");
    make("user", "plant.g", 7);
    std::vector<std::string> states; // per step: enabled and checked of 2135-2137
    const auto state = [&](DlgRecord* dlg) {
        std::string s;
        for (int id : {ED_CH_OPT_GRAPHICS, ED_CH_OPT_ANIM, ED_CH_OPT_ALL}) {
            DlgRecord* b = ed_dlg_item(dlg, id);
            s += b->window->isEnabled() ? 'e' : '-';
            s += ed_get_check(b) ? 'x' : 'o';
        }
        states.push_back(s);
    };
    hooked.id = ED_DLG_FILES;
    hooked.before = [&](DlgRecord* dlg) {
        ed_check_item(dlg, ED_CH_OPT_GRAPHICS, 1);
        ed_check_item(dlg, ED_CH_OPT_ALL, 0);
        choose(dlg, ED_CH_TYPES, 2); // libraries
        state(dlg);
        choose(dlg, ED_CH_TYPES, 0); // drawings
        state(dlg);
        choose(dlg, ED_CH_TYPES, 2);
        select_lines(dlg, ED_CH_FILES, {"pumps.tss"});
    };
    hooked.script_dialog(ED_DLG_FILES, {click(DLG_ID_OK)});
    menu(4109);
    EXPECT_EQ(states, (std::vector<std::string>{"-o-o-x", "eoeoex"}));
    EXPECT_EQ(boxes(), std::vector<std::string>{});
    EXPECT_TRUE(fs::exists(drw("user") + "/pumps.tsx"));
    EXPECT_GT(fs::file_size(drw("user") + "/pumps.tsx"), 0u);
}

// OK with nothing selected keeps the chooser open with NOFILE; Cancel then
// writes nothing.
TEST_F(EdExport, WithNothingChosenAsksAgain) {
    make("user", "plant.g", 7);
    hooked.script_dialog(ED_DLG_FILES, {click(DLG_ID_OK), click(DLG_ID_CANCEL)});
    menu(4109);
    EXPECT_EQ(boxes(), std::vector<std::string>{msg_lookup("NOFILE")});
    EXPECT_FALSE(fs::exists(drw("user") + "/plant.gx"));
}

// ---- Import --------------------------------------------------------------------------

class EdImport : public EdXchg {};

// A Bundlet carried from another directory lands in SHARED's drawing
// directory, registered with a new stamp, its cross-references under
// SHARED; exported again it gives the file it came from.  The process's
// current directory is where it was.
TEST_F(EdImport, ABundletLandsInTheDestinationAndExportsToTheSameFile) {
    const std::string carry = inst.dir.file("carry");
    const std::string source = make_source(carry, "plant.gp", 4242, 3, "LEVEL1", GX_ANIMATION);
    ASSERT_TRUE(fs::exists(source));
    char before[4096];
    ASSERT_NE(getcwd(before, sizeof before), nullptr);
    const int32_t t0 = (int32_t)time(nullptr);
    ImportChoice c;
    c.dir = carry;
    c.type = 1;
    c.files = {"plant.gpx"};
    c.domain = "SHARED";
    script_import(c);
    menu(4110);
    char after[4096];
    ASSERT_NE(getcwd(after, sizeof after), nullptr);
    EXPECT_STREQ(after, before);
    EXPECT_EQ(boxes(), std::vector<std::string>{});
    const std::string target = drw("shared") + "/plant.gp";
    ASSERT_TRUE(fs::exists(target));
    const int32_t stamp = stamp_of(target);
    EXPECT_GE(stamp, t0);
    EXPECT_TRUE(registered("SHARED", "plant.gp", stamp));
    // The row of the object that carries the animation (#1001), which the
    // tag replacement finds, not the animation's own identifier.
    EXPECT_EQ(xref_rows("LEVEL1"), std::vector<std::string>{"PLANT.GP #1001 SHARED"});
    EXPECT_EQ(writer_output(target, "SHARED", "plant.gp", GX_ANIMATION), bytes_of(source));
    EXPECT_STREQ(ed_domain, "USER");
    EXPECT_EQ(anim_xref_queueing, 1);
    EXPECT_FALSE(fs::exists(drw("user") + "/plant.gp"));
}

// "Before replacing file" checked asks, and Cancel keeps the old file;
// unchecked replaces without a question.  The choices of one import are
// those the next one shows.
TEST_F(EdImport, ReplacingAsksOnlyWhenWarnedAndTheChoicesCarryOver) {
    const std::string carry = inst.dir.file("carry");
    make_source(carry, "tank.g", 9, 3, "", GX_GRAPHICS);
    const std::string target = make("shared", "tank.g", 31, 1);
    const std::string old = bytes_of(target);
    ImportChoice c;
    c.dir = carry;
    c.files = {"tank.gx"};
    c.domain = "SHARED";
    c.ask_replace = 1;
    c.content = ED_IMP_OPT_GRAPHICS;
    script_import(c);
    menu(4110);
    EXPECT_EQ(boxes(), std::vector<std::string>{text_of("IMPFERR", target)});
    EXPECT_EQ(bytes_of(target), old);
    EXPECT_TRUE(registered("SHARED", "tank.g", 31));
    EXPECT_EQ(ed_import_options(), (uint32_t)(GX_GRAPHICS | 0xF));

    // The next dialog shows what this one chose.
    std::string shown;
    hooked.clear();
    hooked.id = ED_DLG_IMPORT;
    hooked.before = [&](DlgRecord* dlg) {
        char path[600];
        ed_get_item_text(dlg, ED_IMP_PATH, sizeof path, path);
        char dom[32];
        ed_get_item_text(dlg, ED_IMP_DOMAINS, sizeof dom, dom);
        shown = std::string(path) + " " + dom;
        for (int id : {ED_IMP_ASK_REPLACE, ED_IMP_ASK_CREATE, ED_IMP_ASK_DIFFERENT,
                       ED_IMP_ASK_USAGE, ED_IMP_OPT_GRAPHICS, ED_IMP_OPT_ANIM, ED_IMP_OPT_ALL}) {
            DlgRecord* b = ed_dlg_item(dlg, id);
            shown += std::string(" ") + (ed_get_check(b) ? "x" : "o") +
                     (b->window->isEnabled() ? "" : "-");
        }
        ed_check_item(dlg, ED_IMP_ASK_REPLACE, 0);
        select_lines(dlg, ED_IMP_FILES, {"tank.gx"});
    };
    hooked.script_dialog(ED_DLG_IMPORT, {click(DLG_ID_OK)});
    menu(4110);
    EXPECT_EQ(shown, carry + " SHARED x x- x- x- x o o");
    EXPECT_EQ(boxes(), std::vector<std::string>{});
    EXPECT_NE(bytes_of(target), old);
    const int32_t stamp = stamp_of(target);
    EXPECT_NE(stamp, 31);
    EXPECT_TRUE(registered("SHARED", "tank.g", stamp));
}

// A target open in the editor is refused; the other file of the same
// import goes in.
TEST_F(EdImport, AnOpenTargetIsRefusedForThatFileOnly) {
    const std::string carry = inst.dir.file("carry");
    make_source(carry, "tank.g", 9, 3, "", GX_GRAPHICS);
    make_source(carry, "pump.g", 9, 2, "", GX_GRAPHICS);
    const std::string tank = make("shared", "tank.g", 31, 1);
    const std::string old = bytes_of(tank);
    ed_set_domain("SHARED");
    FileRequest r{};
    r.max_path = ED_PATH_MAX;
    r.ctx = ctx;
    r.block = ed_file_block_new();
    std::snprintf(r.block->path, sizeof r.block->path, "%s", tank.c_str());
    ASSERT_EQ(ed_open_drawing(ctx, &r), 2);
    ed_set_domain("USER");
    ImportChoice c;
    c.dir = carry;
    c.files = {"pump.gx", "tank.gx"};
    c.domain = "SHARED";
    script_import(c);
    menu(4110);
    EXPECT_EQ(boxes(), std::vector<std::string>{text_of("OPNDEL", "tank.g")});
    EXPECT_EQ(bytes_of(tank), old);
    EXPECT_TRUE(fs::exists(drw("shared") + "/pump.g"));
}

// An existing target that cannot be read is not replaced: its box names
// it (caption IMPERR) and it stays as it was.
TEST_F(EdImport, AnUnreadableOldTargetIsKept) {
    const std::string carry = inst.dir.file("carry");
    make_source(carry, "tank.g", 9, 3, "", GX_GRAPHICS);
    const std::string target = make("shared", "tank.g", 31, 1);
    std::string plain;
    {
        gzFile g = gzopen(target.c_str(), "rb");
        ASSERT_NE(g, nullptr);
        char buf[4096];
        int n;
        while ((n = gzread(g, buf, sizeof buf)) > 0)
            plain.append(buf, (size_t)n);
        gzclose(g);
    }
    const struct {
        int16_t major;   // the header's major version
        const char* key; // the box
    } rows[] = {{0, "G_OLD_INCOMP"}, {4, "QV_OLD_INCOMP"}, {-1, "OPENFORDEL"}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.key);
        std::string bytes = plain;
        if (r.major >= 0) {
            bytes[4] = (char)(r.major & 0xFF);
            bytes[5] = (char)(r.major >> 8);
        } else {
            bytes = "XOBJ" + bytes.substr(4);
        }
        std::ofstream(target, std::ios::binary | std::ios::trunc) << bytes;
        hooked.clear();
        ImportChoice c;
        c.dir = carry;
        c.files = {"tank.gx"};
        c.domain = "SHARED";
        c.ask_replace = 0;
        script_import(c);
        menu(4110);
        EXPECT_EQ(boxes(), std::vector<std::string>{text_of(r.key, target)});
        for (const std::string& q : hooked.questions())
            if (q.rfind("box ", 0) == 0) {
                EXPECT_EQ(q.rfind(std::string("box ") + msg_lookup("IMPERR") + " | ", 0), 0u) << q;
            }
        EXPECT_EQ(bytes_of(target), bytes);
        EXPECT_TRUE(registered("SHARED", "tank.g", 31));
    }
}

// The directory list and the drive combo browse with the dialog's own
// directory; the process's current directory stays.  The dialog is kept as
// tests/artefacts/mimicraft-import.png of the build tree.
TEST_F(EdImport, BrowsingMovesOnlyTheDialogsDirectory) {
    const std::string carry = inst.dir.file("carry");
    make_source(carry + "/sub", "plant.gp", 7, 1, "", GX_GRAPHICS);
    fs::create_directories(carry + "/.hidden");
    char before[4096];
    ASSERT_NE(getcwd(before, sizeof before), nullptr);
    std::vector<std::string> seen; // per step: the path edit, the directories, the files
    const auto look = [&](DlgRecord* dlg) {
        char path[600];
        ed_get_item_text(dlg, ED_IMP_PATH, sizeof path, path);
        std::string line = path;
        for (int id : {ED_IMP_DIRS, ED_IMP_FILES}) {
            line += " |";
            QListWidget* l = list_of(dlg, id);
            for (int i = 0; l && i < l->count(); ++i)
                line += " " + l->item(i)->text().toStdString();
        }
        seen.push_back(line);
    };
    const auto open_dir = [](DlgRecord* dlg, const char* name) {
        QListWidget* l = list_of(dlg, ED_IMP_DIRS);
        ASSERT_NE(l, nullptr);
        auto found = l->findItems(name, Qt::MatchExactly);
        ASSERT_EQ(found.size(), 1) << name;
        l->setCurrentItem(found[0]);
        emit l->itemDoubleClicked(found[0]);
    };
    hooked.id = ED_DLG_IMPORT;
    hooked.before = [&](DlgRecord* dlg) {
        ed_set_item_text(dlg, ED_IMP_PATH, carry.c_str());
        press(dlg, DLG_ID_OK);
        choose(dlg, ED_IMP_TYPES, 1);
        look(dlg);
        open_dir(dlg, "sub");
        look(dlg);
        const std::string dir = test_build_path("tests/artefacts");
        mkdir(dir.c_str(), 0755);
        EXPECT_TRUE(ed_dlg_item(dlg, ED_IMP_FILES)
                        ->parent->window->grab()
                        .save(QString::fromStdString(dir + "/mimicraft-import.png")));
        open_dir(dlg, "..");
        look(dlg);
        choose(dlg, ED_IMP_DRIVES, 0);
        char path[600];
        ed_get_item_text(dlg, ED_IMP_PATH, sizeof path, path);
        seen.push_back(path);
    };
    hooked.script_dialog(ED_DLG_IMPORT, {click(DLG_ID_CANCEL)});
    menu(4110);
    EXPECT_EQ(seen,
              (std::vector<std::string>{carry + " | .. sub |", carry + "/sub | .. | plant.gpx",
                                        carry + " | .. sub |", "/"}));
    char after[4096];
    ASSERT_NE(getcwd(after, sizeof after), nullptr);
    EXPECT_STREQ(after, before);
    EXPECT_EQ(boxes(), std::vector<std::string>{});
}

// A label with an "&" names its control's mnemonic: it has that control
// as its buddy, so the "&" is not shown ("D&rives:" and the drive combo).
TEST_F(EdImport, TheLabelsMnemonicsLeadToTheirControls) {
    std::unique_ptr<QDialog> d(ed_import_build(ED_DLG_IMPORT, nullptr));
    ASSERT_NE(d, nullptr);
    int marked = 0;
    for (QLabel* label : d->findChildren<QLabel*>()) {
        if (!label->text().contains('&'))
            continue;
        ++marked;
        EXPECT_NE(label->buddy(), nullptr) << label->text().toStdString();
        if (label->text() == "D&rives:") {
            ASSERT_NE(label->buddy(), nullptr);
            EXPECT_EQ(label->buddy()->objectName().toStdString(),
                      "ctl_" + std::to_string(ED_IMP_DRIVES));
        }
    }
    EXPECT_GE(marked, 1);
}

// A library's export file (".tsx") comes in as the library ".tss" of the
// destination, registered; its file type fixes the content to all
// configuration with the three options disabled.
TEST_F(EdImport, ALibraryExportFileBecomesALibraryOfTheDestination) {
    ASSERT_EQ(make_library("USER", "pumps.tss"), "");
    ASSERT_EQ(scr_export_library("USER", "pumps.tss", (drw("user") + "/pumps.tss").c_str()), 0);
    const std::string carry = inst.dir.file("carry");
    fs::create_directories(carry);
    fs::copy_file(drw("user") + "/pumps.tsx", carry + "/pumps.tsx");
    std::string options;
    hooked.id = ED_DLG_IMPORT;
    hooked.before = [&](DlgRecord* dlg) {
        ed_set_item_text(dlg, ED_IMP_PATH, carry.c_str());
        press(dlg, DLG_ID_OK);
        press(dlg, ED_IMP_OPT_GRAPHICS);
        choose(dlg, ED_IMP_TYPES, 2);
        for (int id : {ED_IMP_OPT_GRAPHICS, ED_IMP_OPT_ANIM, ED_IMP_OPT_ALL}) {
            DlgRecord* b = ed_dlg_item(dlg, id);
            options +=
                std::string(ed_get_check(b) ? "x" : "o") + (b->window->isEnabled() ? "" : "-");
        }
        auto* box = qobject_cast<QComboBox*>(ed_dlg_item(dlg, ED_IMP_DOMAINS)->window);
        choose(dlg, ED_IMP_DOMAINS, box->findText("SHARED"));
        select_lines(dlg, ED_IMP_FILES, {"pumps.tsx"});
    };
    hooked.script_dialog(ED_DLG_IMPORT, {click(DLG_ID_OK)});
    menu(4110);
    EXPECT_EQ(options, "o-o-x-");
    EXPECT_EQ(boxes(), std::vector<std::string>{});
    EXPECT_TRUE(fs::exists(drw("shared") + "/pumps.tss"));
    ed_set_domain("SHARED");
    EXPECT_EQ(anim_display_id_put("pumps.tss", 0xFFFFFFFFu, 0), 0) << "registered";
    ed_set_domain("USER");
    EXPECT_EQ(ed_import_options() & 0x70, (uint32_t)GX_ALL_CONFIG);
}

// A library loaded in the editor is not replaced (TS_OPNIMP, caption
// IMPERR); once it is no longer loaded the same import goes in.
TEST_F(EdImport, ALoadedLibraryIsRefused) {
    ASSERT_EQ(make_library("SHARED", "pumps.tss"), "");
    const std::string library = drw("shared") + "/pumps.tss";
    ASSERT_EQ(scr_export_library("SHARED", "pumps.tss", library.c_str()), 0);
    const std::string carry = inst.dir.file("carry");
    fs::create_directories(carry);
    fs::copy_file(drw("shared") + "/pumps.tsx", carry + "/pumps.tsx");
    ed_set_domain("SHARED");
    ASSERT_EQ(anim_display_id_put("pumps.tss", 0u, 1), 0);
    ed_set_domain("USER");
    ASSERT_EQ(other_script("SHARED", "pumps.tss"), "");
    const std::string old = bytes_of(library);
    struct Loaded {
        Loaded() { scr_loaded_libraries().append(new ScriptLibrary("shared", "PUMPS.TSS")); }
        ~Loaded() { scr_loaded_libraries().clear(); }
    };
    auto loaded = std::make_unique<Loaded>();
    ImportChoice c;
    c.dir = carry;
    c.type = 2;
    c.files = {"pumps.tsx"};
    c.domain = "SHARED";
    c.ask_replace = 0;
    script_import(c);
    menu(4110);
    EXPECT_EQ(boxes(), std::vector<std::string>{text_of("TS_OPNIMP", "pumps.tss")});
    for (const std::string& q : hooked.questions())
        if (q.rfind("box ", 0) == 0) {
            EXPECT_EQ(q.rfind(std::string("box ") + msg_lookup("IMPERR") + " | ", 0), 0u) << q;
        }
    EXPECT_EQ(bytes_of(library), old);

    loaded.reset();
    hooked.clear();
    script_import(c);
    menu(4110);
    EXPECT_EQ(boxes(), std::vector<std::string>{});
    EXPECT_NE(bytes_of(library), old);
}

// A library imported over one that is there: a corrupt export file leaves
// the old library's files and row; a good one replaces them.
TEST_F(EdImport, ALibraryIsReplacedOnlyByAGoodExportFile) {
    ASSERT_EQ(make_library("USER", "pumps.tss"), "");
    ASSERT_EQ(scr_export_library("USER", "pumps.tss", (drw("user") + "/pumps.tss").c_str()), 0);
    const std::string good = bytes_of(drw("user") + "/pumps.tsx");
    const std::string carry = inst.dir.file("carry");
    fs::create_directories(carry);
    // The old library of SHARED: another script.
    ASSERT_EQ(make_library("SHARED", "pumps.tss"), "");
    const std::string source = drw("shared") + "/pumps.tss";
    const std::string compiled = drw("shared") + "/pumps.tsc";
    ASSERT_EQ(other_script("SHARED", "pumps.tss"), "");
    ed_set_domain("SHARED");
    ASSERT_EQ(anim_display_id_put("pumps.tss", 0u, 1), 0);
    ed_set_domain("USER");
    const std::string old_source = bytes_of(source), old_compiled = bytes_of(compiled);
    const auto listing = [&] {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(drw("shared")))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    };
    const auto before = listing();
    ImportChoice c;
    c.dir = carry;
    c.type = 2;
    c.files = {"pumps.tsx"};
    c.domain = "SHARED";
    c.ask_replace = 0;
    std::ofstream(carry + "/pumps.tsx", std::ios::binary) << good.substr(0, good.size() / 2);
    script_import(c);
    menu(4110);
    ASSERT_FALSE(boxes().empty());
    EXPECT_EQ(boxes().back(), msg_lookup("IMPORTERROR"));
    EXPECT_EQ(bytes_of(source), old_source);
    EXPECT_EQ(bytes_of(compiled), old_compiled);
    EXPECT_EQ(listing(), before);
    ed_set_domain("SHARED");
    EXPECT_EQ(anim_display_id_put("pumps.tss", 0u, 0), 0) << "still registered";
    ed_set_domain("USER");

    std::ofstream(carry + "/pumps.tsx", std::ios::binary | std::ios::trunc) << good;
    hooked.clear();
    script_import(c);
    menu(4110);
    EXPECT_EQ(boxes(), std::vector<std::string>{});
    EXPECT_NE(bytes_of(source), old_source);
    EXPECT_EQ(listing(), before);
    std::unique_ptr<ScriptLibrary> back(new ScriptLibrary("SHARED", "pumps.tss"));
    back->read(0, drw_streams[1], drw_streams[0]);
    ASSERT_EQ(drw_close_streams(), 0);
    EXPECT_NE(std::string(back->script()->source.text.c_str()).find("StartPumps"), std::string::npos);
}

// Names read from the browsed directory that the file-name rule refuses
// are skipped with its key; nothing is written outside SHARED's drw.
TEST_F(EdImport, NamesTheRuleRefusesAreSkipped) {
    const std::string carry = inst.dir.file("carry");
    const std::string good = make_source(carry, "good.g", 9, 1, "", GX_GRAPHICS);
    for (const char* bad : {"1bad.gx", "a\\b.gx", "..gx"})
        fs::copy_file(good, carry + "/" + bad);
    const auto listing = [&] {
        std::vector<std::string> out;
        for (const auto& e : fs::recursive_directory_iterator(inst.dir.path()))
            out.push_back(e.path().string());
        std::sort(out.begin(), out.end());
        return out;
    };
    const std::vector<std::string> before = listing();
    ImportChoice c;
    c.dir = carry;
    c.files = {"..gx", "1bad.gx", "a\\b.gx", "good.gx"};
    c.domain = "SHARED";
    script_import(c);
    menu(4110);
    EXPECT_EQ(boxes(),
              (std::vector<std::string>{msg_lookup("INVFFIRSTCHAR"), msg_lookup("INVFFIRSTCHAR"),
                                        msg_lookup("INVFCHAR")}));
    std::vector<std::string> added;
    for (const std::string& p : listing())
        if (!std::binary_search(before.begin(), before.end(), p))
            added.push_back(p);
    EXPECT_EQ(added, std::vector<std::string>{drw("shared") + "/good.g"});
}

// A read that fails (a corrupt interchange file) and a write that fails
// (every write, sync and rename of the replacement in turn) leave the old
// target's bytes, cross-references and display row as they were.
TEST_F(EdImport, AFailedReadOrWriteLeavesTheOldTarget) {
    const std::string carry = inst.dir.file("carry");
    const std::string target = make_animated("shared", "tank.g", 31, 1, "LEVEL1");
    const std::string old = bytes_of(target);
    const std::vector<std::string> rows = xref_rows("LEVEL1");
    ASSERT_EQ(rows, std::vector<std::string>{"TANK.G #1001 SHARED"});
    ImportChoice c;
    c.dir = carry;
    c.files = {"tank.gx"};
    c.domain = "SHARED";
    c.ask_replace = 0;
    c.content = ED_IMP_OPT_ANIM;

    fs::create_directories(carry);
    std::ofstream(carry + "/tank.gx") << "attributes 1,2,\n{ nonsense";
    script_import(c);
    menu(4110);
    EXPECT_EQ(boxes().back(), msg_lookup("IMPORTERROR"));
    EXPECT_EQ(bytes_of(target), old);
    EXPECT_EQ(xref_rows("LEVEL1"), rows);
    EXPECT_TRUE(registered("SHARED", "tank.g", 31));

    fs::remove(carry + "/tank.gx");
    make_source(carry, "tank.g", 9, 3, "LEVEL1", GX_ANIMATION, 2001);
    const std::string saved = inst.dir.file("tank.old");
    fs::copy_file(target, saved);
    // Puts the old target back after a replacement that went through.
    const auto fresh = [&] {
        hooked.clear();
        script_import(c);
        if (bytes_of(target) == old)
            return;
        xrefs_of_file("SHARED", "tank.g", target, 0);
        fs::copy_file(saved, target, fs::copy_options::overwrite_existing);
        xrefs_of_file("SHARED", "tank.g", target, 0);
        xrefs_of_file("SHARED", "tank.g", target, 1);
        ed_set_domain("SHARED");
        EXPECT_EQ(anim_display_id_put("tank.g", 31u, 1), 0);
        ed_set_domain("USER");
    };
    long points = test_each_fault(
        OSL_FAULT_ALL, fresh,
        [&] {
            menu(4110);
            return boxes().empty() && bytes_of(target) != old;
        },
        [&](long n, bool ok) {
            SCOPED_TRACE(n);
            if (bytes_of(target) == old) {
                EXPECT_FALSE(ok);
                EXPECT_EQ(xref_rows("LEVEL1"), rows);
                EXPECT_TRUE(registered("SHARED", "tank.g", 31));
                EXPECT_EQ(boxes(), std::vector<std::string>{text_of("SAVERR", target)});
                return;
            }
            // The new file is in place.
            std::string shown;
            if (!ok) {
                // What followed the rename failed and says so.
                const auto b = boxes();
                ASSERT_EQ(b.size(), 1u);
                shown = b[0];
                EXPECT_TRUE(shown == text_of("IMPROWERR", target) ||
                            shown == text_of("SAVERR", target) ||
                            shown == text_of("INVFNAME", "tank.g"))
                    << shown;
            }
            if (ok || shown == text_of("SAVERR", target)) {
                EXPECT_EQ(xref_rows("LEVEL1"), std::vector<std::string>{"TANK.G #2001 SHARED"});
                EXPECT_TRUE(registered("SHARED", "tank.g", stamp_of(target)));
            }
            EXPECT_EQ(fs::exists(drw("shared") + "/tank.gt"), false);
        });
    EXPECT_GE(points, 3) << "write, sync and rename";
}

// ---- Import report -------------------------------------------------------------------

class EdImportReport : public EdXchg {
protected:
    // The catalogue text of key with its conversions filled in order.
    static std::string formatted(const char* key, std::vector<std::string> args) {
        std::string t = msg_lookup(key);
        std::string out;
        size_t k = 0;
        for (size_t i = 0; i < t.size(); ++i) {
            if (t[i] == '%' && i + 1 < t.size() && (t[i + 1] == 's' || t[i + 1] == 'd')) {
                out += k < args.size() ? args[k++] : "";
                ++i;
            } else {
                out += t[i];
            }
        }
        return out;
    }
};

// Each hook's entry reads as its message; texts are cut at 32 characters.
TEST_F(EdImportReport, EachFindingReadsAsItsMessage) {
    const std::string forty(40, 'T');
    const std::string cut(32, 'T');
    const struct {
        std::function<void()> note;
        std::string shown;
    } rows[] = {
        {[&] { host_import_note_tag(forty.c_str()); }, formatted("IMPTAG_ADD", {cut})},
        {[] {
             host_import_note_type("PUMP1", "REAL", "INT");
             host_import_note_detail("PUMP10001");
         },
         formatted("IMPTAG_TYPE", {"PUMP1", "REAL", "PUMP10001", "INT"})},
        {[] {
             host_import_note_dim("TANK", "[3]", "[4]", 0);
             host_import_note_detail("TANK0001");
         },
         formatted("IMPTAG_DIM", {"TANK", "[3]", "TANK0001", "[4]"})},
        {[] { host_import_note_dim("TANK", "[3]", "[4]", 1); },
         formatted("IMPTAG_MRGDIM", {"TANK", "[3]", "[4]"})},
        {[] {
             host_import_note_length("NAME1", 8, 12);
             host_import_note_detail("");
         },
         formatted("IMPTAG_LEN", {"NAME1", "8", "", "12"})},
        {[] { host_import_note_tvr("#1001"); }, formatted("IMPTAG_TVR", {"#1001"})},
    };
    for (const auto& r : rows) {
        hooked.clear();
        r.note();
        ASSERT_EQ(ed_import_note_count(), 1);
        ed_import_show_report();
        EXPECT_EQ(boxes(), std::vector<std::string>{r.shown});
        EXPECT_EQ(ed_import_notes, nullptr);
    }
    // A detail with no entry does nothing.
    host_import_note_detail("LOST");
    EXPECT_EQ(ed_import_note_count(), 0);
}

// Three entries: Yes/No with 2 left, Yes/No with 1, then OK, captioned
// CAUTION; No at the first suppresses the other two.  Every entry is freed
// either way.
TEST_F(EdImportReport, ThreeEntriesAskTwiceThenTellAndNoSuppressesTheRest) {
    const auto three = [] {
        host_import_begin();
        host_import_note_tag("A");
        host_import_note_tag("B");
        host_import_note_tag("C");
        ASSERT_EQ(ed_import_note_count(), 3);
    };
    const std::string caution = msg_lookup("CAUTION");
    three();
    hooked.answer_box(MBA_YES);
    hooked.answer_box(MBA_YES);
    ed_import_show_report();
    EXPECT_EQ(boxes(), (std::vector<std::string>{
                           formatted("IMPTAG_WARN", {formatted("IMPTAG_ADD", {"A"}), "2"}),
                           formatted("IMPTAG_WARN", {formatted("IMPTAG_ADD", {"B"}), "1"}),
                           formatted("IMPTAG_ADD", {"C"})}));
    EXPECT_EQ(hooked.box_styles(),
              (std::vector<int>{MBK_WARN_YES_NO, MBK_WARN_YES_NO, MBK_WARN_OK}));
    for (const std::string& q : hooked.questions())
        EXPECT_EQ(q.rfind("box " + caution + " | ", 0), 0u) << q;
    EXPECT_EQ(ed_import_notes, nullptr);

    hooked.clear();
    three();
    hooked.answer_box(MBA_NO);
    ed_import_show_report();
    EXPECT_EQ(boxes(), (std::vector<std::string>{
                           formatted("IMPTAG_WARN", {formatted("IMPTAG_ADD", {"A"}), "2"})}));
    EXPECT_EQ(ed_import_notes, nullptr);
    EXPECT_EQ(ed_import_note_count(), 0);
}

// The reader's question before the rows of unchanged tags: Yes/No with
// question icon, captioned WARNING, answered as pressed.
TEST_F(EdImportReport, TheTagQuestionIsAYesNoBox) {
    hooked.answer_box(MBA_YES);
    EXPECT_EQ(host_import_confirm_tags(), MBR_OK);
    EXPECT_EQ(host_import_confirm_tags(), MBR_NO) << "the unasked answer";
    EXPECT_EQ(hooked.box_styles(), (std::vector<int>{MBK_ASK_YES_NO, MBK_ASK_YES_NO}));
    EXPECT_EQ(boxes(),
              (std::vector<std::string>{msg_lookup("IMPTAG_USE"), msg_lookup("IMPTAG_USE")}));
}

// A tag the read creates is reported after its file, through the reader's
// hook, in an OK box captioned CAUTION.
TEST_F(EdImportReport, ATagTheImportCreatesIsReportedAfterItsFile) {
    const std::string carry = inst.dir.file("carry");
    const std::string source = make_source(carry, "plant.g", 7, 1, "LEVEL1", GX_ANIMATION);
    std::string text = bytes_of(source);
    for (size_t at = text.find("LEVEL1"); at != std::string::npos; at = text.find("LEVEL1", at))
        text.replace(at, 6, "NEWLVL1");
    std::ofstream(source, std::ios::binary | std::ios::trunc) << text;
    ImportChoice c;
    c.dir = carry;
    c.files = {"plant.gx"};
    c.domain = "SHARED";
    script_import(c);
    menu(4110);
    EXPECT_EQ(boxes(), std::vector<std::string>{formatted("IMPTAG_ADD", {"NEWLVL1"})});
    EXPECT_EQ(hooked.box_styles(), std::vector<int>{MBK_WARN_OK});
    EXPECT_TRUE(fs::exists(drw("shared") + "/plant.g"));
    EXPECT_EQ(tagdb_find_tag(tagdb_table(TAGDB_OBJECT), "NEWLVL1"), 1);
    EXPECT_EQ(ed_import_notes, nullptr);
}

// The pattern of a file-type line stands between its "(" and ")"; a line
// without one takes the first line's.
TEST_F(EdImportReport, TheFileTypeLinesGiveTheirPatterns) {
    ImportDialogState st{};
    const struct {
        std::string line;
        const char* pattern;
    } rows[] = {{ed_import_type_line(0), "*.gx"},
                {ed_import_type_line(1), "*.gpx"},
                {ed_import_type_line(2), "*.tsx"},
                {"no pattern", "*.gx"},
                {"open (*.abc", "*.abc"},
                {"long (*.abcdefghijklmnopqrstuvwxyz)", "*.abcdefghijklmn"}};
    for (const auto& r : rows) {
        ed_import_type_pattern(&st, r.line.c_str());
        EXPECT_STREQ(st.pattern, r.pattern) << r.line;
    }
}

} // namespace

namespace {

// The confirmation boxes the content choice leaves enabled: tag questions
// only with animation or configuration, the usage question only with all
// configuration.
TEST_F(EdImport, ConfirmBoxesFollowTheContent) {
    const struct Case {
        uint32_t content;
        bool replace, create, different, usage; // enabled
    } cases[] = {
        {GX_GRAPHICS, true, false, false, false},
        {GX_ANIMATION, true, true, true, false},
        {GX_ALL_CONFIG, true, true, true, true},
    };
    ed_dlg_register(ED_DLG_IMPORT, ed_import_build); // as File/Import does
    DlgRecord* dlg = ed_dlg_create(ED_DLG_IMPORT, nullptr);
    ASSERT_NE(dlg, nullptr);
    for (const Case& c : cases) {
        ed_import_enable_confirms(dlg, c.content);
        auto on = [&](int id) { return ed_dlg_item(dlg, id)->window->isEnabled(); };
        EXPECT_EQ(on(ED_IMP_ASK_REPLACE), c.replace) << std::hex << c.content;
        EXPECT_EQ(on(ED_IMP_ASK_CREATE), c.create) << std::hex << c.content;
        EXPECT_EQ(on(ED_IMP_ASK_DIFFERENT), c.different) << std::hex << c.content;
        EXPECT_EQ(on(ED_IMP_ASK_USAGE), c.usage) << std::hex << c.content;
    }
    ed_dlg_destroy(dlg);
}

} // namespace
