// mksample: writes the demo drawings of the demo application.
//
//   mksample APP
//       APP holds the seed tag database (samples/make_tagdb.sh) and no
//       cross-reference yet.  Writes, with fixed stamps,
//         shared/drw/overview.g  a tank BOX with a BAR on LEVEL1, a pump
//                                (ELLIPSE) with a PAINT on PUMP1, a TEXT
//                                with a MESSAGE on MSG1, a BOX with a
//                                CHART whose PEN draws TEMPS[1], and a
//                                LEGEND with its ANTLEG; a title and
//                                labels;
//                                the pump named "pump", and a BOX with a
//                                SYMBOL on PUMP1 that shows
//                                the symbols PUMPOFF (0) and PUMPON (1);
//                                a template pump BOX (its variable PUMP
//                                is PUMP10, which its PAINT follows);
//         shared/drw/pumps.gp    a Bundlet of two pump COMPOSITEs (body and
//                                base each);
//         shared/drw/symbols.g   the SHARED domain's symbol library: the
//                                top-level objects PUMPOFF and PUMPON;
//         user/drw/line1.g       a TEXT with an SINPUT on SETPOINT, a BOX
//                                with a BAR on LEVEL1 and a button BOX with
//                                a script (a Click sub and the tag event
//                                OnLevel triggered by LEVEL1, which calls
//                                ResetSetpoint of the library tools.tss),
//                                saved with its companions as the editor
//                                saves it;
//         user/drw/tools.tss     a script library (and its .tsc) with the
//                                Sub ResetSetpoint;
//       and for each the rows the editor writes: the tag cross-references,
//       the display number (the drawing's stamp; 0 for the library) and
//       the chart and pen rows.  The installation is the source tree's
//       data/ (QVROOT).
//
// Exit code 0; 1 with the cause on stderr; 2 for a usage error.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "anim/anim.h"
#include "anim/anim_db.h"
#include "anim/animtag.h"
#include "anim/spctr.h"
#include "base/uexception.h"
#include "cfgdb/cdb.h"
#include "cfgdb/cdb_key.h"
#include "cfgdb/tagdb.h"
#include "graphics/drwname.h"
#include "graphics/gupcall.h"
#include "graphics/pal.h"
#include "script/scr_engine.h"
#include "script/scr_init.h"
#include "script/scr_library.h"
#include "script/scr_object.h"
#include "script/scr_tagevents.h"
#include "script/scr_xref.h"
#include "graphics/tvo.h"
#include "tests/anim/gx_fixture.h"

namespace {

const char* const k_button_script = "Declare Sub ResetSetpoint Lib \"tools.tss\"\n"
                                    "Sub line1_g6_Click(Button As Integer, X As Long, Y As Long)\n"
                                    "    SETPOINT = LEVEL1\n"
                                    "End Sub\n"
                                    "Sub line1_g6_OnLevel()\n"
                                    "    Dim high As Integer\n"
                                    "    high = LEVEL1 > 80\n"
                                    "    If high Then ResetSetpoint\n"
                                    "End Sub\n";

const char* const k_library_script = "Sub ResetSetpoint()\n"
                                     "    SETPOINT = 50\n"
                                     "End Sub\n";

// Palette indexes.
enum : uint32_t {
    GREEN = 8,
    BLUE = 16,
    BLACK = 48,
    LIGHT_GREY = 60,
    WHITE = 63,
};

enum {
    OVERVIEW_STAMP = 0x0A01,
    PUMPS_STAMP = 0x0A02,
    SYMBOLS_STAMP = 0x0A03,
    LINE1_STAMP = 0x0B01,
};

int fail(const std::string& cause) {
    std::fprintf(stderr, "mksample: %s\n", cause.c_str());
    return 1;
}

struct Sample {
    DrawingRecord* d = drw_new(nullptr);
    bool ok = d != nullptr;
    ~Sample() {
        if (d) {
            d->domain = nullptr;
            d->name = nullptr;
        }
        drw_free(d);
    }
    ObjRecord* make(int type, const char* id, ObjRect rect) {
        ObjRecord* o = anim_fixture_make(d, type, id);
        ok = ok && o;
        if (o) {
            o->rect = rect;
            // The editor's defaults: a black outline, no fill.
            o->line = LineRecord{type == GT_TEXT ? 0 : 1, 0, BLACK, 1};
            o->fill = FillRecord{0, 0, WHITE, BLACK};
            // The shape's own points, as the editor sets them when it is
            // drawn (y grows upwards).
            if (type != GT_ROOT && type != GT_COMPOSITE) {
                GobjPoint corners[2] = {{rect.x1, rect.y1}, {rect.x2, rect.y2}};
                PointBuf pb{};
                pb.points = corners;
                pb.count = 2;
                gobj_send(d, o, GOM_SET_POINTS, &pb);
                gobj_send(d, o, GOM_BOUNDS, &o->rect);
            }
        }
        return o;
    }
    // A solid fill of a palette colour.
    static void paint(ObjRecord* o, uint32_t colour) {
        if (o)
            o->fill = FillRecord{1, 0, colour, BLACK};
    }
    ObjRecord* top(int type, const char* id, ObjRect rect) {
        ObjRecord* o = make(type, id, rect);
        if (o) {
            gobj_append(&d->objects, o);
            d->object_count++;
        }
        return o;
    }
    ObjRecord* anim(ObjRecord* host, int type, const char* id,
                    std::vector<std::pair<const char*, const char*>> columns = {}) {
        ObjRecord* a = host ? gx_fixture_anim(d, host, type, id, columns) : nullptr;
        ok = ok && a;
        return a;
    }
    // The ROOT as the editor makes it: id "ROOT", no name, the design size.
    void root() {
        ObjRecord* r = top(GT_ROOT, "ROOT", {0, 0, 640, 480});
        if (r) {
            r->name[0] = '\0';
            // A white window (a new drawing's is grey, which would hide
            // the light grey tank).
            r->fill = FillRecord{1, 0, (uint32_t)gdraw_colour_white(d),
                                 (uint32_t)gdraw_colour_white(d)};
        }
        d->design_width = 640;
        d->design_height = 480;
    }
    // The words of a TEXT, left aligned at the middle of its box's left
    // edge (its anchor).
    void text(ObjRecord* o, const char* words) {
        if (!o)
            return;
        gx_fixture_member(d, o, 1024, GX_KW_STRPTR, const_cast<char*>(words),
                          int16_t(std::strlen(words)));
        int32_t anchor[2] = {o->rect.x1 + 4, (o->rect.y1 + o->rect.y2) / 2};
        gx_fixture_member(d, o, 1031, GX_KW_COORD, anchor, int16_t(sizeof anchor));
        gobj_send(d, o, GOM_BOUNDS, &o->rect);
    }
};

std::string drw_dir(const std::string& app, const char* domain) {
    return app + "/" + domain + "/drw";
}

// The rows the editor writes for a saved drawing: its cross-references,
// its display number, its chart and pen rows.
std::string enter_rows(DrawingRecord* d, char* domain, char* name) {
    d->domain = domain;
    d->name = name;
    std::snprintf(anim_xref_domain, sizeof anim_xref_domain, "%s", domain);
    anim_set_drawing_name(name);
    if (anim_xref_objects(d->objects, 1, ANIM_XREF_MEMBERS | ANIM_XREF_SIBLINGS) != 0)
        return std::string("cannot write the cross-references of ") + name;
    if (anim_display_id_put(name, (uint32_t)d->stamp, 1) != 0)
        return std::string("cannot enter the display number of ") + name;
    if (anim_spctr_fix_drawing(d) != 0)
        return std::string("cannot write the chart and pen rows of ") + name;
    return "";
}

std::string save(Sample& s, const std::string& app, char* domain, char* name, char* lower) {
    if (!s.ok)
        return std::string("cannot build ") + name;
    const std::string path = drw_dir(app, lower) + "/" + name;
    if (drw_save(s.d, path.c_str()) != 0)
        return "cannot save " + path;
    return enter_rows(s.d, domain, name);
}

// The name the user finds the pump by (Edit/Find by Name).
void name_pump(ObjRecord* pump) {
    if (pump)
        std::snprintf(pump->name, sizeof pump->name, "pump");
}

// The pump state shown by a SYMBOL on PUMP1: the symbols of symbols.g.
void add_symbol_pump(Sample& s) {
    ObjRecord* place = s.top(GT_BOX, "#18", {200, 200, 280, 280});
    s.anim(place, GT_SYMBOL, "#19",
           {{"VALTAG", "PUMP1"}, {"LIM0VAL", "0"}, {"NAME0", "PUMPOFF"}, {"LIM1VAL", "1"},
            {"NAME1", "PUMPON"}});
    s.text(s.top(GT_TEXT, "#20", {200, 176, 330, 200}), "Pump 1 state");
}

// A template: a pump BOX whose template variable PUMP (value PUMP10)
// names the tag its PAINT follows ("{PUMP}").
void add_template_pump(Sample& s) {
    ObjRecord* holder = s.top(GT_BOX, "#21", {200, 320, 280, 380});
    Sample::paint(holder, GREEN);
    ObjRecord* tvo = s.anim(holder, GT_TVO, "#22");
    if (tvo)
        tvo_add(tvo, "PUMP", "PUMP10", "the pump", 0);
    ObjRecord* paint =
        s.anim(holder, GT_PAINT, "#23", {{"VALTAG", "PUMP10"}, {"LIM0VAL", "1"}, {"FGCLR1", "10"}});
    ObjRecord* tvr = paint ? anim_test_tvr(paint, 1352, "{PUMP}", "PUMP10") : nullptr;
    if (tvr)
        std::snprintf(tvr->id, sizeof tvr->id, "#24");
    s.ok = s.ok && tvr;
    if (holder)
        holder->flags |= GOBJ_F_TEMPLATE;
    s.text(s.top(GT_TEXT, "#25", {200, 290, 330, 315}), "Pump 10 template");
}

std::string make_overview(const std::string& app) {
    Sample s;
    s.d->stamp = OVERVIEW_STAMP;
    s.root();
    ObjRecord* tank = s.top(GT_BOX, "#2", {40, 100, 160, 380});
    Sample::paint(tank, LIGHT_GREY);
    s.anim(tank, GT_BAR, "#3", {{"VALTAG", "LEVEL1"}, {"MAX", "100"}});
    ObjRecord* pump = s.top(GT_ELLIPSE, "#4", {200, 100, 280, 180});
    Sample::paint(pump, GREEN);
    name_pump(pump);
    s.anim(pump, GT_PAINT, "#5", {{"VALTAG", "PUMP1"}, {"LIM0VAL", "1"}, {"FGCLR1", "10"}});
    ObjRecord* message = s.top(GT_TEXT, "#6", {40, 30, 600, 60});
    s.text(message, "Operator message");
    s.anim(message, GT_MESSAGE, "#7", {{"VALTAG", "MSG1"}});
    ObjRecord* frame = s.top(GT_BOX, "#8", {340, 140, 600, 380});
    if (frame) {
        Sample::paint(frame, WHITE);
        frame->flags |= GOBJ_F_SOLID_FILL;
        ObjRecord* chart = s.anim(frame, GT_CHART, "#9");
        s.anim(chart, GT_PEN, "#10", {{"VALTAG", "TEMPS[1]"}});
    }
    ObjRecord* legend = s.top(GT_LEGEND, "#11", {340, 100, 600, 130});
    if (legend) {
        // The label font: face "System", its second word 2 (as a TEXT's).
        uint8_t font[40] = {};
        std::memcpy(font, "System", 6);
        font[36] = 2;
        gx_fixture_member(s.d, legend, 5133, GX_KW_FONT, font, int16_t(sizeof font));
    }
    s.anim(legend, GT_ANTLEG, "#12");
    ObjRecord* title = s.top(GT_TEXT, "#13", {40, 420, 600, 460});
    s.text(title, "Tank farm overview");
    // The tank's wall (the BAR draws the level inside) and the labels.
    s.top(GT_BOX, "#14", {40, 100, 160, 380});
    s.text(s.top(GT_TEXT, "#15", {40, 70, 160, 95}), "Tank 1 (LEVEL1)");
    s.text(s.top(GT_TEXT, "#16", {200, 70, 330, 95}), "Pump 1");
    s.text(s.top(GT_TEXT, "#17", {340, 385, 600, 410}), "Zone temperatures");
    add_symbol_pump(s);
    add_template_pump(s);
    char domain[] = "SHARED", name[] = "overview.g", lower[] = "shared";
    return save(s, app, domain, name, lower);
}

std::string make_pumps(const std::string& app) {
    Sample s;
    s.d->stamp = PUMPS_STAMP;
    s.root();
    const char* ids[2][3] = {{"#2", "#3", "#4"}, {"#5", "#6", "#7"}};
    for (int i = 0; i < 2; ++i) {
        const int x = 40 + 160 * i;
        ObjRecord* pump = s.top(GT_COMPOSITE, ids[i][0], {x, 40, x + 100, 160});
        ObjRecord* body = s.make(GT_ELLIPSE, ids[i][1], {x, 60, x + 100, 160});
        ObjRecord* base = s.make(GT_BOX, ids[i][2], {x, 40, x + 100, 60});
        Sample::paint(body, GREEN);
        Sample::paint(base, LIGHT_GREY);
        if (pump && body && base) {
            anim_fixture_add_member(pump, body);
            anim_fixture_add_member(pump, base);
        }
    }
    char domain[] = "SHARED", name[] = "pumps.gp", lower[] = "shared";
    return save(s, app, domain, name, lower);
}

// The SHARED symbol library: a pump at rest (grey) and running (green),
// each a named top-level object.
std::string make_symbols(const std::string& app) {
    Sample s;
    s.d->stamp = SYMBOLS_STAMP;
    s.root();
    ObjRecord* off = s.top(GT_ELLIPSE, "#2", {40, 40, 120, 120});
    ObjRecord* on = s.top(GT_ELLIPSE, "#3", {160, 40, 240, 120});
    Sample::paint(off, LIGHT_GREY);
    Sample::paint(on, GREEN);
    if (off)
        std::snprintf(off->name, sizeof off->name, "PUMPOFF");
    if (on)
        std::snprintf(on->name, sizeof on->name, "PUMPON");
    char domain[] = "SHARED", name[] = "symbols.g", lower[] = "shared";
    return save(s, app, domain, name, lower);
}

std::string make_line1(const std::string& app) {
    Sample s;
    s.d->stamp = LINE1_STAMP;
    char domain[] = "USER", name[] = "line1.g";
    const std::string path = drw_dir(app, "user") + "/line1.g";
    const std::string temp = drw_dir(app, "user") + "/line1.gt";
    drw_app_dir = app.c_str();
    drw_set_current(domain, path.c_str());
    s.d->domain = domain;
    s.d->name = name;
    s.root();
    ObjRecord* entry = s.top(GT_TEXT, "#2", {40, 40, 240, 70});
    s.text(entry, "Set point");
    s.anim(entry, GT_SINPUT, "#3", {{"VALTAG", "SETPOINT"}});
    ObjRecord* level = s.top(GT_BOX, "#4", {40, 100, 100, 300});
    Sample::paint(level, LIGHT_GREY);
    s.anim(level, GT_BAR, "#5", {{"VALTAG", "LEVEL1"}, {"MAX", "100"}});
    s.top(GT_BOX, "#7", {40, 100, 100, 300});
    s.text(s.top(GT_TEXT, "#8", {40, 420, 600, 460}), "Line 1");
    s.text(s.top(GT_TEXT, "#9", {300, 100, 600, 140}), "Copy the level into the set point");
    ObjRecord* button = s.top(GT_BOX, "#6", {160, 100, 280, 140});
    Sample::paint(button, BLUE);
    ObjRecord* tso = button ? gobj_create_attached(s.d, button, GT_TSO) : nullptr;
    if (!s.ok || !tso)
        return "cannot build line1.g";
    std::snprintf(tso->id, sizeof tso->id, "#6");
    gobj_append(&button->first_attached, tso);
    button->attached_count++;
    button->flags |= GOBJ_F_DYNAMIC;
    TriggerGroupList events;
    TriggerGroup* g = uNew<TriggerGroup>("OnLevel");
    g->add_trigger("LEVEL1", 2301, 1);
    events.append(g);
    const char* names[] = {"Click", nullptr};
    ScriptObject* script = scr_get_script_object(tso);
    script->set_script(s.d, button, k_button_script, names, &events);
    if (script->compile(button, 0) != 0)
        return std::string("the script of line1.g does not compile: ") + script->error.text.c_str();
    drw_set_temp_names(1);
    int saved = drw_save(s.d, temp.c_str());
    int committed = saved == 0 ? drw_commit_script_file(s.d, temp.c_str(), path.c_str()) : 0;
    drw_set_temp_names(0);
    if (saved != 0 || committed != 0)
        return "cannot save " + path;
    return enter_rows(s.d, domain, name);
}

std::string make_tools(const std::string& app) {
    const std::string path = drw_dir(app, "user") + "/tools.tss";
    drw_app_dir = app.c_str();
    drw_set_current("USER", path.c_str());
    std::snprintf(anim_xref_domain, sizeof anim_xref_domain, "USER");
    anim_set_drawing_name("tools.tss");
    uException::reset();
    // Freed after a failure is read: its class procedure resets the
    // exception state.
    std::unique_ptr<ScriptLibrary> lib;
    try {
        lib.reset(new ScriptLibrary("USER", "tools.tss"));
        lib->set_source(k_library_script);
        if (lib->script()->compile(nullptr, 0) != 0)
            return std::string("the library does not compile: ") +
                   lib->script()->error.text.c_str();
        scr_add_tag_xrefs(lib->object(), 1);
        lib->write(0, drw_streams[1], drw_streams[0]);
        if (drw_close_streams() != 0)
            return "cannot write " + path;
    } catch (...) {
        uException::check();
        drw_close_streams();
        return uException::text();
    }
    if (animtag_commit_xrefs("USER", "TOOLS.TSS", 1) != 0)
        return "cannot write the cross-references of tools.tss";
    if (anim_display_id_put("tools.tss", 0, 1) != 0)
        return "cannot enter the display number of tools.tss";
    return "";
}

std::string make_all(const std::string& app) {
    for (const char* sub : {"/shared", "/shared/drw", "/user", "/user/drw"}) {
        const std::string p = app + sub;
        if (mkdir(p.c_str(), 0755) != 0 && errno != EEXIST)
            return "cannot make " + p + ": " + std::strerror(errno);
    }
    GupAnimCalls anim = {0};
    GupRuntimeCalls runtime = {};
    const char* missing = nullptr;
    if (gup_install_anim(&anim, &missing) != GUP_OK || scr_install_hooks() != GUP_OK ||
        gup_install_runtime(&runtime, &missing) != GUP_OK)
        return "cannot install the up-calls";
    std::string cause;
    int r = anim_open_databases();
    if (r != 0 && r != -3) {
        anim_close_databases();
        return "cannot open the tag database of " + app;
    }
    if (cdb_first(tagdb_table(TAGDB_XREF)) == 0)
        cause = app + " holds cross-references already: run make_tagdb.sh first";
    else if (scr_start_engine(app.c_str()) != 0)
        cause = "cannot start the script engine";
    anim_xref_queueing = 0;
    if (cause.empty())
        cause = make_overview(app);
    if (cause.empty())
        cause = make_pumps(app);
    if (cause.empty())
        cause = make_symbols(app);
    if (cause.empty())
        cause = make_line1(app);
    if (cause.empty())
        cause = make_tools(app);
    scr_stop_engine();
    anim_close_databases();
    return cause;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: mksample APP\n");
        return 2;
    }
    const std::string app = argv[1];
    const char* root = QV_SOURCE_DIR "/data";
    setenv("QVROOT", root, 1);
    setenv("QVAPP", app.c_str(), 1);
    unsetenv("QVPATH");
    unsetenv("QV6COMPAT");
    msg_set_root(root);
    for (const char* c : {"drafon", "qvcmlib", "grobj", "gobj"})
        msg_load_catalog(c);
    if (tagdb_load_descs(root) != 0)
        return fail(std::string("cannot load the tag database descriptions of ") + root);
    if (anim_load_task(root) != 0)
        return fail(std::string("cannot load graph.ac from ") + root);
    std::string cause = make_all(app);
    anim_unload_task();
    return cause.empty() ? 0 : fail(cause);
}
