// tgu_app: the fixture application of the Pictotags tests.
//
// On top of TestApp (tests/support/test_app.h):
//   - the root's AC map (which lists graph.ac, the animation CTs whose
//     tag edit program is pictotags) also lists global.ac (its CT
//     "global", edit kind default), and bin/pictotags is the built program;
//   - LEVEL1 is named by row 1 of "global" (TAG) and
//     SHARED a.g: BOX #2 with a BAR, BOX #3 with a PAINT, BOX #4 with a
//              CHART #5 holding the PEN #6 (value tag LEVEL1 each);
//     USER b.g: BOX #2 with a script whose source reads LEVEL1 (its tag
//              variable 1) and whose tag event OnLevel is triggered by
//              LEVEL1 (2301);
//     the chart and pen rows of a.g; the cross-references of all of these
//     in the form the editor writes them.
// make() builds it; the test host must answer as the editor (program kind
// 2, its default) while the script is compiled.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "anim/anim.h"
#include "base/uexception.h"
#include "cfgdb/tagdb.h"
#include "graphics/drwname.h"
#include "graphics/gupcall.h"
#include "script/scr_engine.h"
#include "script/scr_init.h"
#include "script/scr_object.h"
#include "script/scr_query.h"
#include "script/scr_tagevents.h"
#include "tests/support/run_program.h"
#include "tests/support/test_app.h"

inline const char* const k_tgu_script = "Sub b_g2_Click(Button As Integer, X As Long, Y As Long)\n"
                                        "    Dim a As Integer\n"
                                        "    a = LEVEL1\n"
                                        "End Sub\n"
                                        "Sub b_g2_OnLevel()\n"
                                        "    Dim c As Integer\n"
                                        "    c = LEVEL1 + 1\n"
                                        "End Sub\n";

enum { TGU_F_VALTAG = 1352 };

// The text of an attribute of an object.
inline std::string tgu_attr(ObjRecord* o, int id, int row = 0) {
    char buf[512] = {};
    GobjAttrReq req = {static_cast<int16_t>(id), static_cast<int16_t>(row), buf};
    gobj_send(nullptr, o, GOM_GET_ATTR, &req);
    return buf;
}

inline void tgu_set_attr(ObjRecord* o, int id, const char* text) {
    char buf[512] = {};
    std::snprintf(buf, sizeof buf, "%s", text);
    GobjAttrReq req = {static_cast<int16_t>(id), 0, buf};
    gobj_send(nullptr, o, GOM_SET_ATTR, &req);
}

// The first object attached to o of the class type, or null.
inline ObjRecord* tgu_attached(ObjRecord* o, int type) {
    for (ObjRecord* a = o ? o->first_attached : nullptr; a; a = a->next)
        if (gobj_type(a) == type)
            return a;
    return nullptr;
}

inline ObjRecord* tgu_top(DrawingRecord* d, const char* id) {
    for (ObjRecord* o = d ? d->objects : nullptr; o; o = o->next)
        if (std::strcmp(o->id, id) == 0)
            return o;
    return nullptr;
}

inline std::string tgu_read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Every file below dir, relative, sorted.
inline std::vector<std::string> tgu_files(const std::string& dir) {
    namespace fs = std::filesystem;
    std::vector<std::string> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir, ec); it != fs::end(it); it.increment(ec))
        if (it->is_regular_file() || it->is_symlink())
            out.push_back(fs::relative(it->path(), dir).string());
    std::sort(out.begin(), out.end());
    return out;
}

class TguApp {
public:
    TestApp app;

    std::string make() {
        std::string cause = app.install();
        if (!cause.empty())
            return cause;
        if ((cause = extend_root()) != "" || (cause = make_a()) != "" || (cause = make_b()) != "" ||
            (cause = make_rows()) != "")
            return cause;
        return "";
    }

    // A cross-reference row (all columns given).
    std::string xref(const char* tag, const char* column, const char* ct, const char* table,
                     const char* recid, const char* subrid, const char* task, const char* domain) {
        if (tagdb_open(app.app().c_str()) != 0)
            return "cannot open the tag database";
        int rc = tagdb_add_xref(nullptr, tag, column, ct, table, recid, subrid, task, domain);
        tagdb_close();
        return rc == 0 ? "" : std::string("cannot add a cross-reference of ") + tag;
    }

    // a.g as the fixture makes it, under another name or domain.
    std::string save_a(const std::string& domain, const std::string& file) {
        TestDrawing d;
        struct {
            const char* id;
            int type;
        } anims[] = {{"#2", GT_BAR}, {"#3", GT_PAINT}};
        for (const auto& a : anims) {
            ObjRecord* box = d.add(GT_BOX, a.id);
            ObjRecord* anim = box ? d.attach(box, a.type, a.id) : nullptr;
            if (!anim)
                return "cannot make the animation of " + std::string(a.id);
            tgu_set_attr(anim, TGU_F_VALTAG, "LEVEL1");
        }
        ObjRecord* box = d.add(GT_BOX, "#4");
        ObjRecord* chart = box ? d.attach(box, GT_CHART, "#5") : nullptr;
        ObjRecord* pen = chart ? d.attach(chart, GT_PEN, "#6") : nullptr;
        if (!pen)
            return "cannot make the chart";
        box->flags |= GOBJ_F_SOLID_FILL;
        tgu_set_attr(pen, TGU_F_VALTAG, "LEVEL1");
        d.get()->object_count = 6;
        return app.save_drawing(d, domain, file);
    }

private:
    std::string extend_root() {
        // The shipped map knows graph.ac; the application's global values
        // join it here.
        std::ofstream map(app.root() + "/ac/ac2ct.map", std::ios::app);
        map << "\nAC \"global.ac\"\nBEGIN\n\tTASK \"GLOBAL\"\n\tTITLE \"Global values\"\n"
               "\tCT \"global\"\nEND\n";
        map.close();
        if (!map)
            return "cannot extend the AC map";
        std::error_code ec;
        std::filesystem::create_directory(app.root() + "/bin", ec);
        const std::string program = test_build_path("pictotags");
        if (ec || symlink(program.c_str(), (app.root() + "/bin/pictotags").c_str()) != 0)
            return "cannot link " + program;
        return "";
    }

    std::string make_a() { return save_a("SHARED", "a.g"); }

    // b.g with its script, compiled and saved as the editor saves it (the
    // tag database open for the compile's tag lookups).
    std::string make_b() {
        if (tagdb_open(app.app().c_str()) != 0)
            return "cannot open the tag database";
        std::string cause = build_b();
        tagdb_close();
        return cause;
    }

    std::string build_b() {
        GupAnimCalls anim = {0};
        GupRuntimeCalls runtime = {};
        const char* missing = nullptr;
        if (gup_install_anim(&anim, &missing) != GUP_OK || scr_install_hooks() != GUP_OK ||
            gup_install_runtime(&runtime, &missing) != GUP_OK)
            return "cannot install the up-calls";
        if (scr_start_engine(app.app().c_str()) != 0)
            return "cannot start the script engine";
        const std::string path = app.drawing_path("USER", "b.g");
        const std::string temp = app.drawing_path("USER", "b.gt");
        drw_app_dir = app.app().c_str();
        drw_set_current("USER", path.c_str());
        TestDrawing d;
        char domain[] = "USER";
        char name[] = "b.g";
        d.get()->domain = domain;
        d.get()->name = name;
        d.get()->stamp = 0x51A3;
        ObjRecord* box = d.add(GT_BOX, "#2");
        ObjRecord* tso = box ? gobj_create_attached(d.get(), box, GT_TSO) : nullptr;
        std::string cause;
        if (!tso) {
            cause = "cannot make the scripted object";
        } else {
            std::snprintf(tso->id, sizeof tso->id, "#2");
            gobj_append(&box->first_attached, tso);
            box->attached_count++;
            d.get()->object_count = 2;
            TriggerGroupList events;
            TriggerGroup* g = uNew<TriggerGroup>("OnLevel");
            g->add_trigger("LEVEL1", 2301, 1);
            events.append(g);
            const char* names[] = {"Click", nullptr};
            ScriptObject* s = scr_get_script_object(tso);
            s->set_script(d.get(), box, k_tgu_script, names, &events);
            if (s->compile(box, 0) != 0) {
                cause = std::string("the script does not compile: ") + s->error.text.c_str();
            } else {
                drw_set_temp_names(1);
                int saved = drw_save(d.get(), temp.c_str());
                int committed =
                    saved == 0 ? drw_commit_script_file(d.get(), temp.c_str(), path.c_str()) : 0;
                drw_set_temp_names(0);
                if (saved != 0 || committed != 0)
                    cause = "cannot save " + path;
            }
        }
        d.get()->domain = nullptr;
        d.get()->name = nullptr;
        scr_stop_engine();
        scr_engine_reset();
        return cause;
    }

    std::string make_rows() {
        std::string cause;
        if ((cause = app.add_rows("global.ac", "global",
                                  "DOMAIN,GLOBALSEQ,ID,TAG\nSHARED,1,43,LEVEL1\n")) != "" ||
            (cause = app.add_rows("graph.ac", "chart", "DOMAIN,DISPLAY,SYMBOLID\nSHARED,A,#5\n")) !=
                "" ||
            (cause = app.add_rows(
                 "graph.ac", "pen",
                 "DOMAIN,DISPLAY,CHARTID,SYMBOLID,VALTAG\nSHARED,A,#5,#6,LEVEL1\n")) != "")
            return cause;
        struct Row {
            const char *column, *ct, *table, *recid, *subrid, *task, *domain;
        } rows[] = {
            {"TAG", "GLOBAL", "SHARED", "0000000001", "", "GLOBAL", "SHARED"},
            {"VALTAG", "BAR", "A.G", "#2", "", "GRAPH", "SHARED"},
            {"VALTAG", "PNT", "A.G", "#3", "", "GRAPH", "SHARED"},
            {"VALTAG", "PEN", "A.G", "#4", "#6", "GRAPH", "SHARED"},
            {"TRIG2301", "SCRIVANE", "B.G", "#2", "", "GRAPH", "USER"},
            {"TAGVAR", "SCRIVANE", "B.G", "#2", "1", "GRAPH", "USER"},
        };
        for (const Row& r : rows)
            if ((cause = xref("LEVEL1", r.column, r.ct, r.table, r.recid, r.subrid, r.task,
                              r.domain)) != "")
                return cause;
        return "";
    }
};
