// spcm_draw: the chart mailbox tags of the domains, and the chart and
// legend animations of a migrated chart's display drawing.
//
// The drawing of a chart is <application>/<domain>/drw/<display>.g, both
// names lower-cased.  They come from the old tables, so each must be one
// plain path component: any other is reported with E_DISPOPEN and fails
// the chart like a drawing that cannot be loaded; nothing outside the
// domain's drw directory is opened or written.
//
// The animation tables of the installed graph.ac name some columns
// differently: the legend's kind is NUMSTYLE, its step mode CNTFLG and its
// major division DIVS; a column neither name describes is passed over.
// The drawings a run changes are kept in memory and saved at its end under
// temporary names, each with its companions, into the run's one change
// (spcm_stage_drawings): a drawing that cannot be saved fails the run,
// which then leaves the application as it was.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include <list>
#include <string>
#include <vector>

#include "anim/anim.h"
#include "anim/anim_db.h"
#include "anim/spctr.h"
#include "anim/tgrep.h"
#include "base/fmt.h"
#include "base/msg.h"
#include "base/os.h"
#include "cfgdb/ac_parse.h"
#include "cfgdb/cdb.h"
#include "cfgdb/cdb_err.h"
#include "graphics/drw.h"
#include "graphics/drwfile.h"
#include "graphics/drwname.h"
#include "graphics/gobj.h"
#include "platform/os/osl.h"
#include "platform/os/osl_set.h"
#include "utilities/spcmigrate/spcm.h"

namespace {

constexpr uint32_t SPCM_OBJ_ANIMATED = GOBJ_F_DYNAMIC;    // 0x100: animations attached
constexpr uint32_t SPCM_OBJ_CHANGED = TGREP_MARK_CHANGED; // 0x800: changed by a migration

const char* const kMailboxNames[] = {"SPCGMBX_U", "SPRGMBX_U", "SPRGMBX", "SPCGMBX"};
const char* const kTimeFormat = "mo/dy/yr hr:mi:sc";

// Columns whose installed name differs: (column, installed name).
const char* const kColumnNames[][2] = {
    {"LEGTYPE", "NUMSTYLE"}, {"DIVTYPE", "CNTFLG"}, {"DIVMJ", "DIVS"}};

// Sets an animation column under the name the table describes; nothing
// when it describes neither name.
void set_anim(TableDesc* t, const char* column, const char* text) {
    if (cdb_find_field(t, column)) {
        spcm_set_field(t, column, text);
        return;
    }
    for (const auto& n : kColumnNames)
        if (std::strcmp(n[0], column) == 0 && cdb_find_field(t, n[1]))
            spcm_set_field(t, n[1], text);
}

bool empty(const char* text) {
    return !text || !text[0];
}

void lower_copy(char* out, size_t size, const char* text) {
    fmt_snprintf(out, size, "%s", text ? text : "");
    msg_strlwr(out);
}

// Adds (1) or removes (0) the current row's cross-references at once.
int row_xrefs(TableDesc* t, int add) {
    anim_xref_queueing = 0;
    if (anim_xref_record(t, add) == 0)
        return 0;
    spcm_say("DBERR");
    return -1;
}

// Loads an animation's row: the animation current, the domain set, the
// row's cross-references removed.
int open_row(TableDesc* t, ObjRecord* anim, const char* domain) {
    anim_record_from_object(t, anim);
    t->current_object = anim;
    if (t->domain)
        spcm_set_field(t, t->domain->name, domain);
    return row_xrefs(t, 0);
}

// Stores the row back into the animation and marks the object.
int close_row(TableDesc* t, ObjRecord* anim, ObjRecord* obj) {
    int rc = row_xrefs(t, 1);
    if (anim_record_to_object(t, anim) != 0)
        rc = -1;
    obj->flags |= SPCM_OBJ_ANIMATED | SPCM_OBJ_CHANGED;
    t->current_object = nullptr;
    return rc;
}

const SpcmMailbox* mailbox_of(const char* domain) {
    for (const SpcmMailbox* m = spcm_state()->mailboxes; m; m = m->next)
        if (m->domain && m->domain->name && std::strcmp(m->domain->name, domain) == 0)
            return m;
    return nullptr;
}

bool file_exists(const char* path) {
    OslStat st;
    return osl_stat(path, &st) == 0;
}

// Frees a drawing made by drw_new and loaded by tgrep_load_drawing.
void free_drawing(DrawingRecord* d) {
    d->name = nullptr;
    d->domain = nullptr;
    tgrep_free_drawing(d);
}

// A display drawing changed by the run, waiting for spcm_save_drawings.
struct PendingDrawing {
    std::string path;   // its file
    std::string name;   // its file name ("line1.g"), the drawing's name
    std::string domain; // its domain in lower case, the drawing's domain
    std::string temp;   // the file it was saved to for the change ("" before)
    DrawingRecord* drawing = nullptr;
};

// In the order first loaded; each node stays where it is (the drawing
// points at its texts).
std::list<PendingDrawing> g_pending;

PendingDrawing* pending_of(const std::string& path) {
    for (PendingDrawing& p : g_pending)
        if (p.path == path)
            return &p;
    return nullptr;
}

// The temporary file a drawing is saved to beside its own ("line1.gt"):
// its companions then take their temporary names from it.
std::string temp_name(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    const bool dot = path.find('.', slash == std::string::npos ? 0 : slash) != std::string::npos;
    return path + (dot ? "t" : ".tmp");
}

// Removes what a save under temporary names left: the drawing's temporary
// file and its temporary companions.
void drop_temp(const std::string& temp) {
    drw_remove_temporaries(temp.c_str());
}

} // namespace

// ---- Drawings of the run -----------------------------------------------------------

int spcm_stage_drawings(OslSet* set) {
    for (PendingDrawing& p : g_pending) {
        const std::string temp = temp_name(p.path);
        drw_set_temp_names(1);
        errno = 0;
        const int saved = drw_save(p.drawing, temp.c_str());
        drw_set_temp_names(0);
        if (saved != 0) {
            spcm_say("CV_SV_DISP", p.path.c_str(), std::strerror(errno ? errno : EIO));
            drop_temp(temp);
            return -1;
        }
        p.temp = temp;
        // This program writes no scripts (they are the editor's): the
        // drawing's companions stay as they are, and only its file is
        // staged.
        errno = 0;
        if (osl_set_stage_file(set, temp.c_str(), p.path.c_str()) != 0) {
            spcm_say("CV_SV_DISP", p.path.c_str(), std::strerror(errno ? errno : EIO));
            return -1;
        }
        if (anim_spctr_fix_drawing(p.drawing) != 0) {
            spcm_say("DBERR");
            return -1;
        }
    }
    return 0;
}

int spcm_save_drawings(void) {
    OslSet set;
    if (osl_set_begin(&set, spcm_app_dir()) != 0) {
        spcm_say("CV_SV_DISP", spcm_app_dir(), std::strerror(errno));
        spcm_drop_drawings();
        return -1;
    }
    int rc = spcm_stage_drawings(&set);
    if (rc == 0 && osl_set_commit(&set) != 0) {
        spcm_say("CV_SV_DISP", set.failed[0] ? set.failed : spcm_app_dir(),
                 std::strerror(set.error ? set.error : EIO));
        rc = -1;
    }
    osl_set_abort(&set);
    spcm_drop_drawings();
    return rc;
}

void spcm_drop_drawings(void) {
    for (PendingDrawing& p : g_pending) {
        // Temporaries that are left (a change not made, companions that
        // did not change) go.
        if (!p.temp.empty())
            drop_temp(p.temp);
        if (p.drawing)
            free_drawing(p.drawing);
    }
    g_pending.clear();
}

int spcm_pending_drawings(void) {
    return static_cast<int>(g_pending.size());
}

// ---- Mailboxes ---------------------------------------------------------------------

SpcmMailbox* spcm_load_mailboxes(void) {
    StatmoveState* s = spcm_state();
    char path[SPCM_ROOT_MAX + 32];
    fmt_snprintf(path, sizeof path, "%s/ac/global.ac", s->root);
    TaskDesc task{};
    if (ac_parse_file(path, &task) != 0) {
        spcm_say("E_ACPARSE", path);
        ac_free_task(&task);
        return nullptr;
    }
    SpcmMailbox* list = nullptr;
    TableDesc* global = spcm_table(&task, "global");
    if (global && spcm_open_task_tables(&task) == 0) {
        for (const AnimDomain* d = anim_domain_list(); d; d = d->next) {
            int r = spcm_seek_domain(global, d->name);
            while (r == 0) {
                if (std::atol(spcm_get_field(global, "ID")) == 43) {
                    auto* m = static_cast<SpcmMailbox*>(spcm_alloc(sizeof(SpcmMailbox)));
                    m->domain = d;
                    fmt_snprintf(m->tag, sizeof m->tag, "%s", spcm_get_field(global, "TAG"));
                    m->next = list;
                    list = m;
                }
                r = spcm_next_in_domain(global);
            }
            if (r != ECM_NOTFND)
                break;
        }
        spcm_close_task_tables(&task);
    }
    ac_free_task(&task);
    return list;
}

// ---- Chart objects -----------------------------------------------------------------

int spcm_migrate_chart_objects(SpcmChart* c, SpcmRow* spr) {
    StatmoveState* s = spcm_state();
    auto rec = [c](const char* column) { return spcm_col(c->row, spcm_chart_columns, column); };
    TableDesc* t = spcm_table(&s->cm_ac, "chart");
    if (!t)
        return -1;
    char domain[SPCM_SLOT_SIZE], display[SPCM_SLOT_SIZE], file[SPCM_SLOT_SIZE + 4];
    lower_copy(domain, sizeof domain, rec("DOMAIN"));
    lower_copy(display, sizeof display, rec("DISP_NAME"));
    fmt_snprintf(file, sizeof file, "%s.g", display);
    char path[SPCM_APP_MAX + 3 * SPCM_SLOT_SIZE];
    fmt_snprintf(path, sizeof path, "%s/%s/drw/%s", spcm_app_dir(), domain, file);
    if (!drw_plain_name(domain) || !drw_plain_name(display)) {
        spcm_say("E_DISPOPEN", path);
        return -1;
    }
    const SpcmMailbox* mailbox = mailbox_of(rec("DOMAIN"));
    if (!mailbox)
        spcm_say("CV_NO_CHRTMBX", rec("CHART_NAME"), path);
    if (!file_exists(path)) {
        spcm_say("CV_NO_DISP", path);
        return 0;
    }
    // A drawing with several charts is loaded once and changed by each.
    PendingDrawing* pending = pending_of(path);
    if (!pending) {
        DrawingRecord* d = drw_new(nullptr);
        if (!d) {
            spcm_print(msg_lookup("NOMEMORY"));
            return -1;
        }
        g_pending.push_back({path, file, domain, "", d});
        pending = &g_pending.back();
        d->name = pending->name.data();
        d->domain = pending->domain.data();
        const int loaded = tgrep_load_drawing(d, pending->domain.c_str(), path);
        if (loaded != 0) {
            spcm_say("E_DISPOPEN", path);
            free_drawing(d);
            g_pending.pop_back();
            return -1;
        }
    }
    DrawingRecord* d = pending->drawing;
    int rc = 0;
    ObjRecord* obj = gobj_find_by_id(d->objects, rec("CHART_NAME"), 1);
    ObjRecord* anim = obj ? tgrep_find_anim(obj, GT_CHART, nullptr) : nullptr;
    if (!obj) {
        spcm_say("CV_NO_CHRTOBJ", rec("CHART_NAME"), path);
    } else if (!anim) {
        spcm_say("CV_NO_CHRTANT", rec("CHART_NAME"), path);
    } else {
        // Cross-reference rows name the drawing file ("LINE1.G"), as every
        // other writer does: the rename of a tag finds the drawing by it.
        char xname[SPCM_SLOT_SIZE + 4];
        fmt_snprintf(xname, sizeof xname, "%s.G", rec("DISP_NAME"));
        str_upper(xname);
        anim_set_drawing_name(xname);
        rc = open_row(t, anim, rec("DOMAIN"));
        if (mailbox)
            spcm_set_field(t, "SCROLL", mailbox->tag);
        spcm_set_field(t, "VALCURS", rec("CRSRPOS"));
        spcm_set_field(t, "PAN", rec("PAN"));
        spcm_set_field(t, "MODE", rec("FREEZE"));
        set_anim(t, "CHDIVTYPE", "5");
        long direction = std::atol(spcm_get_field(t, "DIRECT"));
        const long calc = spr ? std::atol(spcm_col(spr, spcm_spr_columns, "CALCTYPE")) : -1;
        if (calc == 6 || calc == 10) {
            static const long swapped[] = {1, 0, 3, 2};
            if (direction >= 0 && direction <= 3)
                direction = swapped[direction];
            SpcmText v;
            spcm_set_field(t, "DIRECT", spcm_number_text(direction, &v));
        }
        if (c->settings) {
            auto set = [c](const char* column) {
                return spcm_col(c->settings, spcm_settings_columns, column);
            };
            if (!empty(set("XLEGEND1")) || !empty(set("XLEGEND2"))) {
                // The time legends run from a start or to an end tag.
                const char* column = direction == 0 || direction == 3   ? "STTIME"
                                     : direction == 1 || direction == 2 ? "ENDTIME"
                                                                        : nullptr;
                if (column && empty(spcm_get_field(t, column)) &&
                    spcm_set_tag_field(t, column, "", rec("CHART_NAME")) != 0)
                    rc = -1;
                char start[SPCM_SLOT_SIZE], end[SPCM_SLOT_SIZE];
                fmt_snprintf(start, sizeof start, "%s", spcm_get_field(t, "STTIME"));
                fmt_snprintf(end, sizeof end, "%s", spcm_get_field(t, "ENDTIME"));
                for (const char* legend : {set("XLEGEND1"), set("XLEGEND2")})
                    spcm_migrate_legends(d, rec("DOMAIN"), legend, 1, "", start, "", end);
            }
            for (const char* legend : {set("YLEGEND1"), set("YLEGEND2")})
                spcm_migrate_legends(d, rec("DOMAIN"), legend, 2, rec("CHARTMIN"), rec("CHARTMINT"),
                                     rec("CHARTMAX"), rec("CHRTMAXT"));
        }
        if (close_row(t, anim, obj) != 0)
            rc = -1;
    }
    if (d->objects)
        d->objects->flags |= SPCM_OBJ_CHANGED;
    return rc;
}

int spcm_migrate_legends(DrawingRecord* d, const char* domain, const char* name, int kind,
                         const char* min_value, const char* min_tag, const char* max_value,
                         const char* max_tag) {
    if (empty(name))
        return 0;
    TableDesc* t = spcm_table(&spcm_state()->cm_ac, "leg");
    if (!t)
        return -1;
    ObjRecord* obj = gobj_find_by_id(d->objects, name, 1);
    ObjRecord* anim = obj ? tgrep_find_anim(obj, GT_ANTLEG, nullptr) : nullptr;
    if (!obj) {
        spcm_say("CV_NO_LEGOBJ", name, anim_xref_display);
        return 0;
    }
    if (!anim) {
        spcm_say("CV_NO_LEGANT", name, anim_xref_display);
        return 0;
    }
    int rc = open_row(t, anim, domain);
    long division = 1;
    if (kind == 1) {
        for (const char* mailbox : kMailboxNames)
            if (std::strcmp(spcm_get_field(t, "MAXTAG"), mailbox) == 0)
                spcm_set_field(t, "FORMAT", kTimeFormat);
        spcm_set_field(t, "MIN", "0");
        spcm_set_field(t, "MAX", "0");
        spcm_set_field(t, "MAXTAG", max_tag);
        spcm_set_field(t, "MINTAG", min_tag);
        set_anim(t, "LEGTYPE", "1");
        set_anim(t, "DIVTYPE", "0");
    } else {
        const char* lo = empty(min_value) ? "0" : min_value;
        const char* hi = empty(max_value) ? "0" : max_value;
        division = spcm_major_division(std::atol(hi) - std::atol(lo));
        spcm_set_field(t, "MIN", min_value);
        spcm_set_field(t, "MINTAG", min_tag);
        spcm_set_field(t, "MAX", max_value);
        spcm_set_field(t, "MAXTAG", max_tag);
        set_anim(t, "LEGTYPE", "0");
        set_anim(t, "DIVTYPE", "1");
    }
    SpcmText v;
    set_anim(t, "DIVMJ", spcm_number_text(division, &v));
    if (close_row(t, anim, obj) != 0)
        rc = -1;
    return rc;
}
