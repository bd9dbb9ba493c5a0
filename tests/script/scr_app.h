// scr_app: a scripted application for the companion and cross-reference
// tests and for "scrtool fixture".
//
// ScrApp::make(APPDIR) builds:
//   - the domains SHARED and USER (directories with drw/, rows of the
//     domain table) and a tag database with Level (analog), Flow (analog, 3
//     dimensions 2,3,4) and Alarm (digital);
//   - the drawing SHARED/drw/scripts.g: the ROOT (#1000), a BOX Box1 (#1001)
//     and a COMPOSITE Group1 (#1002) holding a TEXT Label1 (#1003); the
//     ROOT, Box1 and Group1 carry scripts: Box1 uses Level and Flow and the
//     paths \Group1\Label1 and ..\Group1, Group1 uses Level and Alarm and
//     has the tag event OnLevel triggered by Level (2301) and Alarm (2302),
//     the ROOT names the top-level object Box1; each has a Click sub;
//   - compiled (keep-lists 0) and saved as the editor saves: temporary names
//     on, drw_save to scripts.gt, drw_commit_script_file, names off; the
//     scripts' cross-references are queued and committed with the save when
//     the animation task (anim_task) is there.
// The drawing stays open in d (objects in root, box, group, label and their
// TSOs).
//
// ScrApp::make_library() (after make) adds the script library
// SHARED/drw/pumps.tss, whose script uses Level, compiled and written as the
// editor writes a library, its cross-references ("LIBRARY" rows of
// PUMPS.TSS) committed when the animation task is there.  The program kind must be the editor's, the catalogues and the tag
// descriptors loaded (QVROOT), and the script layer's hooks installed.
#pragma once

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

#include "anim/anim.h"
#include "anim/anim_db.h"
#include "anim/animtag.h"
#include "base/mem.h"
#include "base/uexception.h"
#include "cfgdb/ac_desc.h"
#include "cfgdb/cdb.h"
#include "cfgdb/cdb_key.h"
#include "cfgdb/tagdb.h"
#include "graphics/drw.h"
#include "graphics/drwfile.h"
#include "graphics/drwname.h"
#include "graphics/gobj.h"
#include "graphics/gobj_data.h"
#include "platform/dbf/dbf.h"
#include "script/scr_engine.h"
#include "script/scr_library.h"
#include "script/scr_object.h"
#include "script/scr_xref.h"

inline const char* const k_scr_app_root_script =
    "Sub scripts_g1000_Click(Button As Integer, X As Long, Y As Long)\n"
    "    Box1.left = 10\n"
    "End Sub\n";
inline const char* const k_scr_app_library_script =
    "Sub StartPumps()\n"
    "    Dim a As Integer\n"
    "    a = Level\n"
    "End Sub\n";
inline const char* const k_scr_app_box_script =
    "Sub scripts_g1001_Click(Button As Integer, X As Long, Y As Long)\n"
    "    Dim a As Integer\n"
    "    a = Level\n"
    "    a = Flow(1, 2, 3)\n"
    "    \\Group1\\Label1.text = \"A\"\n"
    "    ..\\Group1.width = 100\n"
    "End Sub\n";
inline const char* const k_scr_app_group_script =
    "Sub scripts_g1002_Click(Button As Integer, X As Long, Y As Long)\n"
    "    Dim b As Integer\n"
    "    b = Level + Alarm\n"
    "    Label1.left = b\n"
    "End Sub\n"
    "Sub scripts_g1002_OnLevel()\n"
    "    Dim c As Integer\n"
    "    c = Level\n"
    "End Sub\n";

struct ScrApp {
    std::string app;         // the application directory
    std::string drawing;     // SHARED/drw/scripts.g
    std::string temp;        // SHARED/drw/scripts.gt
    DrawingRecord* d = nullptr;
    ObjRecord* root = nullptr;
    ObjRecord* box = nullptr;
    ObjRecord* group = nullptr;
    ObjRecord* label = nullptr;
    ObjRecord* tso[3] = {nullptr, nullptr, nullptr}; // the TSOs of ROOT, Box1, Group1
    char domain_text[8] = "SHARED";                  // the drawing's domain
    char name_text[16] = "scripts.g";                // the drawing's name

    ScrApp() = default;
    ScrApp(const ScrApp&) = delete;
    ScrApp& operator=(const ScrApp&) = delete;
    ~ScrApp() { close(); }

    void close() {
        if (d != nullptr) {
            d->name = nullptr;
            d->domain = nullptr;
            drw_free(d);
            d = nullptr;
        }
    }

    static ObjRecord* named(DrawingRecord* dr, const char* cls, const char* name, const char* id,
                            ObjRect rect) {
        ObjRecord* o = gobj_create(dr, cls);
        if (o != nullptr) {
            std::strncpy(o->name, name, sizeof o->name - 1);
            std::strncpy(o->id, id, sizeof o->id - 1);
            o->rect = rect;
        }
        return o;
    }

    // A TSO attached to owner carrying text and the GUI sub Click.
    static ObjRecord* script(DrawingRecord* dr, ObjRecord* owner, const char* text,
                             const TriggerGroupList* events) {
        ObjRecord* t = gobj_create_attached(dr, owner, GT_TSO);
        if (t == nullptr) {
            return nullptr;
        }
        gobj_append(&owner->first_attached, t);
        owner->attached_count++;
        ScriptObject* s = scr_get_script_object(t);
        const char* names[] = {"Click", nullptr};
        s->set_script(dr, owner, text, names, events);
        return t;
    }

    // Appends a row to a plain tag table: 0 or -1.
    static int add_row(TableDesc* t, const char* const* cols, const char* const* values, int n) {
        if (cdb_begin_write(t) != 0) {
            return -1;
        }
        DbfData* data = cdb_kit_data(t);
        dbf_append_start(data);
        dbf_blank(data);
        if (t->rowguid != nullptr) {
            char* guid = nullptr;
            int c = dbf_field_number(data, t->rowguid->name);
            if (cdb_new_guid(&guid) != 0 || c <= 0) {
                gobj_mem_free(guid);
                cdb_cancel_write(t);
                return -1;
            }
            dbf_field_assign(data, c, guid);
            gobj_mem_free(guid);
        }
        for (int i = 0; i < n; i++) {
            int c = dbf_field_number(data, cols[i]);
            if (c <= 0) {
                cdb_cancel_write(t);
                return -1;
            }
            dbf_field_assign(data, c, values[i]);
        }
        if (dbf_append(data) != 0) {
            cdb_cancel_write(t);
            return -1;
        }
        return cdb_end_write(t);
    }

    // The tag database of the application, left open.  "" or the failure.
    std::string make_tags() {
        for (int w = 0; w < 4; w++) {
            if (cdb_create(tagdb_table(w), app.c_str()) != 0) {
                return "the tag tables cannot be made";
            }
        }
        if (tagdb_open(app.c_str()) != 0) {
            return "the tag database cannot be opened";
        }
        const char* cols[] = {"DMNNAME", "DMNPARENT"};
        const char* shared[] = {"SHARED", ""};
        const char* user[] = {"USER", "SHARED"};
        if (add_row(tagdb_table(TAGDB_DOMAIN), cols, shared, 2) != 0 ||
            add_row(tagdb_table(TAGDB_DOMAIN), cols, user, 2) != 0) {
            return "the domain rows cannot be added";
        }
        struct {
            const char* name;
            const char* type;
            const char* dims;
        } tags[] = {{"Level", "ANALOG", ""}, {"Flow", "ANALOG", "2,3,4"}, {"Alarm", "DIGITAL", ""}};
        for (const auto& t : tags) {
            if (tagdb_add_tag(nullptr, t.name, t.type, "", "", "SHARED", t.dims, "", "", "", "",
                              "TEST") != 0) {
                return std::string("the tag ") + t.name + " cannot be added";
            }
        }
        return "";
    }

    // Builds the drawing in memory, scripts set, not compiled.  "" or the failure.
    std::string build() {
        drawing = app + "/shared/drw/scripts.g";
        temp = app + "/shared/drw/scripts.gt";
        drw_app_dir = app.c_str();
        drw_set_current("SHARED", drawing.c_str());
        d = drw_new(nullptr);
        if (d == nullptr) {
            return "no drawing";
        }
        d->stamp = 0x51A3;
        d->domain = domain_text;
        d->name = name_text;
        root = named(d, "ROOT", "", "#1000", ObjRect{0, 0, 640, 480});
        box = named(d, "BOX", "Box1", "#1001", ObjRect{10, 10, 110, 60});
        group = named(d, "COMPOSITE", "Group1", "#1002", ObjRect{200, 10, 300, 60});
        label = named(d, "TEXT", "Label1", "#1003", ObjRect{200, 10, 300, 60});
        if (root == nullptr || box == nullptr || group == nullptr || label == nullptr) {
            return "objects cannot be made";
        }
        gobj_append(&d->objects, root);
        gobj_append(&d->objects, box);
        gobj_append(&d->objects, group);
        CompositeData* cd = static_cast<CompositeData*>(gobj_data(group));
        cd->first = label;
        cd->count = 1;
        label->parent = group;
        d->object_count = 3;
        TriggerGroupList events;
        TriggerGroup* g = uNew<TriggerGroup>("OnLevel");
        g->add_trigger("Level", 2301, 1);
        g->add_trigger("Alarm", 2302, 1);
        events.append(g);
        tso[0] = script(d, root, k_scr_app_root_script, nullptr);
        tso[1] = script(d, box, k_scr_app_box_script, nullptr);
        tso[2] = script(d, group, k_scr_app_group_script, &events);
        if (tso[0] == nullptr || tso[1] == nullptr || tso[2] == nullptr) {
            return "scripted objects cannot be made";
        }
        return "";
    }

    // Compiles every script (keep-lists 0).  "" or the first failure.
    std::string compile() {
        ObjRecord* owners[3] = {root, box, group};
        for (int i = 0; i < 3; i++) {
            ScriptObject* s = scr_get_script_object(tso[i]);
            if (s->compile(owners[i], 0) != 0) {
                return std::string("compile of ") + owners[i]->id + ": " + s->error.text.c_str() +
                       " at line " + std::to_string(s->error.line);
            }
        }
        return "";
    }

    // Saves as the editor does.  "" or the failing step.
    std::string save() {
        drw_set_temp_names(1);
        int saved = drw_save(d, temp.c_str());
        int committed = saved == 0 ? drw_commit_script_file(d, temp.c_str(), drawing.c_str()) : 0;
        drw_set_temp_names(0);
        if (saved != 0) {
            return "drw_save failed";
        }
        if (committed != 0) {
            return "drw_commit_script_file failed";
        }
        return "";
    }

    // Queues the additions of the scripts' cross-references (when the
    // animation task is there).  "" or the failure.
    std::string queue_xrefs() {
        if (anim_task == nullptr) {
            return "";
        }
        int queueing = anim_xref_queueing;
        anim_xref_queueing = 1;
        uException::reset();
        std::string err;
        try {
            for (ObjRecord* t : tso) {
                scr_add_tag_xrefs(t, 0);
            }
        } catch (...) {
            uException::check();
            err = uException::text();
        }
        anim_xref_queueing = queueing;
        return err;
    }

    // Commits the drawing's pending cross-references.  "" or the failure.
    std::string commit_xrefs() {
        return animtag_commit_xrefs("SHARED", "SCRIPTS.G", 1) == 0
                   ? ""
                   : "the cross-references cannot be committed";
    }

    // The library SHARED/drw/pumps.tss (see the top).  "" or the failure.
    std::string make_library() {
        uException::reset();
        std::string err;
        // Freed after a failure is read: its class procedure resets the
        // exception state.
        std::unique_ptr<ScriptLibrary> lib;
        try {
            lib.reset(new ScriptLibrary("SHARED", "pumps.tss"));
            lib->set_source(k_scr_app_library_script);
            if (lib->script()->compile(nullptr, 0) != 0) {
                return std::string("compile of the library: ") + lib->script()->error.text.c_str();
            }
            if (anim_task != nullptr) {
                int queueing = anim_xref_queueing;
                anim_xref_queueing = 1;
                scr_add_tag_xrefs(lib->object(), 1);
                anim_xref_queueing = queueing;
            }
            lib->write(0, drw_streams[1], drw_streams[0]);
            if (drw_close_streams() != 0) {
                return "the library cannot be written";
            }
        } catch (...) {
            uException::check();
            drw_close_streams();
            return uException::text();
        }
        if (anim_task != nullptr && animtag_commit_xrefs("SHARED", "PUMPS.TSS", 1) != 0) {
            return "the library's cross-references cannot be committed";
        }
        return err;
    }

    // The application directory with the domains' drw directories.  "" or
    // the failure.
    std::string prepare(const std::string& dir) {
        app = dir;
        for (const char* sub : {"/shared", "/shared/drw", "/user", "/user/drw"}) {
            std::string p = app + sub;
            if (mkdir(p.c_str(), 0755) != 0 && errno != EEXIST) {
                return "cannot make " + p;
            }
        }
        return "";
    }

    // The whole fixture (see the top).  "" or the failure.
    std::string make(const std::string& dir) {
        std::string err = prepare(dir);
        if (err.empty()) {
            err = make_tags();
        }
        if (err.empty()) {
            err = build();
        }
        if (err.empty()) {
            err = compile();
        }
        if (err.empty()) {
            err = queue_xrefs();
        }
        if (err.empty()) {
            err = save();
        }
        if (err.empty()) {
            err = commit_xrefs();
        }
        return err;
    }
};
