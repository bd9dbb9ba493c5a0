// spctr: the SPC and trend chart rows of a drawing (see spctr.h).
#include "anim/spctr.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "anim/anim.h"
#include "anim/anim_db.h"
#include "base/host.h"
#include "cfgdb/ac_desc.h"
#include "cfgdb/cdb.h"
#include "cfgdb/cdb_key.h"
#include "graphics/drw.h"
#include "graphics/gobj.h"

namespace {

// The CTs and fields located by the last successful check.
TableDesc* g_chart = nullptr;
TableDesc* g_pen = nullptr;
FieldDesc* g_chart_symid = nullptr;

constexpr const char* K_DISPLAY = "DISPLAY";
constexpr const char* K_SYMBOLID = "SYMBOLID";
constexpr const char* K_CHARTID = "CHARTID";

// Copies at most max characters of text, upper-cased, into out (max + 1).
void upper_cut(char* out, const char* text, size_t max) {
    size_t n = 0;
    for (; text && text[n] && n < max; ++n)
        out[n] = (char)std::toupper((unsigned char)text[n]);
    out[n] = 0;
}

// Sets domain and DISPLAY of a CT's record from the name, the other key
// given (when key is not null) and clears the SYMBOLID key, stopping the
// key before it.
void set_keys(TableDesc* t, const SpctrName& n, const char* key, const char* value) {
    cdb_clear_key_stops(t);
    cdb_set_domain_value(t, n.domain);
    cdb_set_key_value(t, K_DISPLAY, n.display);
    if (key)
        cdb_set_key_value(t, key, value);
    cdb_set_key_value(t, K_SYMBOLID, "");
    cdb_set_key_stop(t, K_SYMBOLID);
}

// Deletes every live row matching the keys already set by set_keys (again
// before each seek, since a delete reloads the keys of the next row).
// 0, or -1 when a seek or a delete fails.
int delete_matches(TableDesc* t, const SpctrName& n, const char* key, const char* value) {
    for (;;) {
        set_keys(t, n, key, value);
        int r = cdb_seek(t, 1);
        if (r == 18)
            return 0;
        if (r != 0 || cdb_delete(t) != 0)
            return -1;
    }
}

// Deletes every pen row of the drawing, also one whose chart row is gone
// (the pen table's change committed, the chart table's not).  0 or -1.
int delete_display_pens(const SpctrName& n) {
    for (;;) {
        cdb_clear_key_stops(g_pen);
        cdb_set_domain_value(g_pen, n.domain);
        cdb_set_key_value(g_pen, K_DISPLAY, n.display);
        cdb_set_key_value(g_pen, K_CHARTID, "");
        cdb_set_key_stop(g_pen, K_CHARTID);
        int r = cdb_seek(g_pen, 1);
        if (r == 18)
            return 0;
        if (r != 0 || cdb_delete(g_pen) != 0)
            return -1;
    }
}

// Deletes the chart rows of the drawing and the pen rows of each, then any
// pen row of the drawing left without its chart.
int delete_rows(const SpctrName& n) {
    for (;;) {
        set_keys(g_chart, n, nullptr, nullptr);
        int r = cdb_seek(g_chart, 1);
        if (r == 18)
            return delete_display_pens(n);
        if (r != 0 || cdb_read_record(g_chart) != 0)
            return -1;
        char chart_id[64];
        std::snprintf(chart_id, sizeof chart_id, "%s",
                      g_chart_symid->value ? g_chart_symid->value : "");
        if (delete_matches(g_pen, n, K_CHARTID, chart_id) != 0)
            return -1;
        // The pen deletions leave the position in "chart" where it was.
        if (cdb_delete(g_chart) != 0)
            return -1;
    }
}

// Appends the chart row of CHART a and the pen rows of its PENs.
// 0, or -1 with the failing step in what.
int write_chart(ObjRecord* a, const SpctrName& n, const char** what) {
    anim_load_field_defaults(g_chart);
    anim_record_from_object(g_chart, a);
    cdb_clear_key_stops(g_chart);
    cdb_set_domain_value(g_chart, n.domain);
    cdb_set_key_value(g_chart, K_DISPLAY, n.display);
    cdb_set_key_value(g_chart, K_SYMBOLID, a->id);
    cdb_set_field_text(g_chart, K_SYMBOLID, a->id);
    if (cdb_append(g_chart) != 0) {
        *what = "CHART";
        return -1;
    }
    for (ObjRecord* p = a->first_attached; p; p = p->next) {
        if (gobj_type(p) != GT_PEN)
            continue;
        anim_load_field_defaults(g_pen);
        anim_record_from_object(g_pen, p);
        cdb_clear_key_stops(g_pen);
        cdb_set_domain_value(g_pen, n.domain);
        cdb_set_key_value(g_pen, K_DISPLAY, n.display);
        cdb_set_key_value(g_pen, K_CHARTID, a->id);
        cdb_set_field_text(g_pen, K_CHARTID, a->id);
        cdb_set_key_value(g_pen, K_SYMBOLID, p->id);
        cdb_set_field_text(g_pen, K_SYMBOLID, p->id);
        if (cdb_append(g_pen) != 0) {
            *what = "PEN";
            return -1;
        }
    }
    return 0;
}

// The first attached CHART of an object, or null.
ObjRecord* first_chart(ObjRecord* o) {
    for (ObjRecord* a = o->first_attached; a; a = a->next)
        if (gobj_type(a) == GT_CHART)
            return a;
    return nullptr;
}

// Writes the charts of every object after the ROOT, depth first.
int write_charts(DrawingRecord* d, const SpctrName& n, const char** what) {
    ObjRecord* root = drw_root(d);
    ObjRecord* o = root ? root->next : nullptr;
    while (o) {
        if (ObjRecord* a = first_chart(o); a && write_chart(a, n, what) != 0)
            return -1;
        ObjRecord* member = gobj_type(o) == GT_COMPOSITE ? gobj_group_first(o, nullptr) : nullptr;
        if (member) {
            o = member;
            continue;
        }
        while (o && !o->next)
            o = o->parent;
        o = o ? o->next : nullptr;
    }
    return 0;
}

// Opens both write brackets; -1 (none left open) when one cannot start.
int begin_both(void) {
    if (cdb_begin_write(g_chart) != 0)
        return -1;
    if (cdb_begin_write(g_pen) != 0) {
        cdb_cancel_write(g_chart);
        return -1;
    }
    return 0;
}

void cancel_both(void) {
    cdb_cancel_write(g_pen);
    cdb_cancel_write(g_chart);
    cdb_clear_key_stops(g_pen);
    cdb_clear_key_stops(g_chart);
}

// Commits both brackets.  0, or -1 (what could be cancelled is).
int end_both(void) {
    cdb_clear_key_stops(g_pen);
    cdb_clear_key_stops(g_chart);
    if (cdb_end_write(g_pen) != 0) {
        cdb_cancel_write(g_chart);
        return -1;
    }
    return cdb_end_write(g_chart) == 0 ? 0 : -1;
}

// Plain file name part of a path.
const char* base_name(const char* path) {
    const char* b = path;
    for (const char* p = path; *p; ++p)
        if (*p == '/' || *p == '\\')
            b = p + 1;
    return b;
}

} // namespace

void anim_spctr_message(const char* format, ...) {
    if (!lib_verbose || !format)
        return;
    char text[1024];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    host_message_box(text, "SPCTRFIX", 0);
}

void anim_spctr_name(const char* domain, const char* name, SpctrName* out) {
    upper_cut(out->domain, domain ? domain : anim_xref_domain, sizeof out->domain - 1);
    const char* b = base_name(name ? name : "");
    const char* dot = std::strrchr(b, '.');
    size_t len = dot ? (size_t)(dot - b) : std::strlen(b);
    out->plain_ext = !dot || ((dot[1] == 'g' || dot[1] == 'G') && dot[2] == 0);
    if (len > sizeof out->display - 1)
        len = sizeof out->display - 1;
    char cut[64];
    std::memcpy(cut, b, len);
    cut[len] = 0;
    upper_cut(out->display, cut, sizeof out->display - 1);
}

int anim_spctr_check_tables(void) {
    g_chart = g_pen = nullptr;
    g_chart_symid = nullptr;
    TableDesc* chart = anim_find_ct(anim_task, "chart");
    if (!chart) {
        anim_spctr_message("Cannot find CHART CT");
        return -1;
    }
    FieldDesc* symid = cdb_find_field(chart, K_SYMBOLID);
    if (!symid) {
        anim_spctr_message("Cannot find CHART SYMBOLID field");
        return -1;
    }
    if (!cdb_find_key_field(chart, K_DISPLAY)) {
        anim_spctr_message("Cannot find CHART DISPLAY field");
        return -1;
    }
    TableDesc* pen = anim_find_ct(anim_task, "pen");
    if (!pen) {
        anim_spctr_message("Cannot find PEN CT");
        return -1;
    }
    if (!cdb_find_field(pen, K_CHARTID)) {
        anim_spctr_message("Cannot find PEN CHARTID field");
        return -1;
    }
    if (!cdb_find_field(pen, K_SYMBOLID)) {
        anim_spctr_message("Cannot find PEN SYMBOLID field");
        return -1;
    }
    g_chart = chart;
    g_pen = pen;
    g_chart_symid = symid;
    return 0;
}

int anim_spctr_fix_drawing(DrawingRecord* drawing) {
    if (anim_spctr_check_tables() != 0)
        return -1;
    const char* name = drawing ? drawing->name : nullptr;
    if ((!name || !name[0]) && drawing && drawing->path)
        name = drawing->path;
    if (!name || !name[0])
        return 0;
    SpctrName n;
    anim_spctr_name(drawing->domain, name, &n);
    if (!n.plain_ext || !n.display[0])
        return 0;
    anim_spctr_message("Updating SPC/TREND G Databases for %s:%s ...", n.domain, n.display);
    if (begin_both() != 0) {
        anim_spctr_message("Cannot lock the CHART and PEN tables for %s:%s", n.domain, n.display);
        return -1;
    }
    if (delete_rows(n) != 0) {
        cancel_both();
        anim_spctr_message("Cannot delete the CHART and PEN rows of %s:%s", n.domain, n.display);
        return -1;
    }
    const char* what = "";
    if (write_charts(drawing, n, &what) != 0) {
        cancel_both();
        anim_spctr_message("Cannot append a %s row for %s:%s", what, n.domain, n.display);
        return -1;
    }
    if (end_both() != 0) {
        anim_spctr_message("Cannot write the CHART and PEN tables for %s:%s", n.domain, n.display);
        return -1;
    }
    return 0;
}

int anim_spctr_remove_drawing(const char* domain, const char* name) {
    SpctrName n;
    anim_spctr_name(domain, name ? name : "", &n);
    if (!name || !n.plain_ext)
        return 0;
    if (anim_spctr_check_tables() != 0)
        return -1;
    if (!n.display[0])
        return 0;
    if (begin_both() != 0)
        return -1;
    if (delete_rows(n) != 0) {
        cancel_both();
        anim_spctr_message("Cannot delete the CHART and PEN rows of %s:%s", n.domain, n.display);
        return -1;
    }
    return end_both();
}
