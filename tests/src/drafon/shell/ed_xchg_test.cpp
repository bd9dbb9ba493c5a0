// File/Export and File/Import chosen from the editor's menu with their
// dialogs scripted, on a fixture application: what is written where, the
// options of the chooser and of the Import dialog, the replacement of an
// existing target that loses nothing on failure, the names refused, and the
// import report's boxes.
#include "tests/src/drafon/shell/ed_fixture.h"

#include <QComboBox>
#include <QListWidget>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>

#include <zlib.h>

#include "anim/anim.h"
#include "anim/anim_db.h"
#include "anim/gx.h"
#include "base/uexception.h"
#include "cfgdb/tagdb.h"
#include "graphics/drw.h"
#include "graphics/drwfile.h"
#include "graphics/drwname.h"
#include "graphics/gobj.h"
#include "graphics/gobj_class.h"
#include "platform/gui/gui.h"
#include "script/scr_library.h"
#include "script/scr_object.h"
#include "src/drafon/shell/ed_chooser.h"
#include "src/drafon/shell/ed_cmd.h"
#include "src/drafon/shell/ed_file.h"
#include "src/drafon/shell/ed_menu.h"
#include "src/drafon/shell/ed_xchg.h"
#include "tests/support/fault.h"

namespace {

UiDlgAction click(int control) {
    return UiDlgAction{UiDlgAction::CLICK, control, -1, ""};
}
UiDlgAction check(int control, int state) {
    return UiDlgAction{UiDlgAction::CHECK, control, state, ""};
}
UiDlgAction text(int control, const std::string& t) {
    return UiDlgAction{UiDlgAction::TEXT, control, -1, t};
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

    // What A5's writer makes of the drawing file at path (read into a new
    // record of domain and name), written next to a copy in dir.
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

// Bundlets chosen in the chooser: the file that cannot be read shows its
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
    hooked.id = ED_DLG_FILES;
    uint32_t boxes_checked = 0;
    hooked.before = [&](DlgRecord* dlg) {
        choose(dlg, ED_CH_TYPES, 1); // Bundlets
        for (int id : {ED_CH_OPT_GRAPHICS, ED_CH_OPT_ANIM, ED_CH_OPT_ALL})
            boxes_checked = boxes_checked << 1 | (uint32_t)ed_get_check(ed_dlg_item(dlg, id));
        select_lines(dlg, ED_CH_FILES, {"aold.gp", "plant.gp"});
    };
    hooked.script_dialog(ED_DLG_FILES, {click(DLG_ID_OK)});
    menu(4109);
    EXPECT_EQ(boxes_checked, 1u) << "Graphics + all configuration preset";
    EXPECT_EQ(boxes(), std::vector<std::string>{text_of("G_OLD_INCOMP", old)});
    EXPECT_FALSE(fs::exists(drw("user") + "/aold.gpx"));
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

} // namespace
