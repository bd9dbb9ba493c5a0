// dlg_chart: the chart dialog's own rules (the unit groups, the rate
// checks) and Edit Pens, the pen dialog nested in it.
#include "src/drafon/dialogs/dlg_anim.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "anim/anim.h"
#include "base/fmt.h"
#include "base/host.h"
#include "base/msg.h"
#include "cfgdb/ac_desc.h"
#include "graphics/chart.h"
#include "graphics/drw.h"
#include "graphics/gobj.h"
#include "graphics/gobj_class.h"
#include "src/drafon/dialogs/dlg_anim_int.h"
#include "src/drafon/core/ed_doc.h"
#include "src/drafon/core/ed_context.h"
#include "src/drafon/ui/ed_dlg.h"
#include "src/drafon/shell/ed_undo.h"

namespace {

// The scroll frequency set aside while Points holds the RATE box at 1; -1 means nothing is kept.
// It outlives a single dialog, and dlg_chart_kept_frequency and dlg_chart_set_kept_frequency read
// and replace it.
int kept_frequency = -1;

// SECS to POINTS and FSECS to FHOURS must stay consecutive, because the loops and range tests
// below run from the first to the last. The radio number of a duration unit is its place in the
// run: 1 for 1623 up to 5 for 1627 (POINTS).
enum {
    SOURCE = 1600, // data source or scroll-trigger tag
    RATE = 1608,   // scroll frequency
    SPAN = 1629,   // chart duration
    SECS = 1623,   // duration units 1623-1627
    POINTS = 1627,
    FSECS = 2050, // frequency units 2050-2052
    FMINS = 2051,
    FHOURS = 2052,
    SOURCE_MAX = 47,
    MAX_POINTS = 3600,
};

void on(DlgRecord* dlg, int id, bool flag) {
    ed_enable(ed_dlg_item(dlg, id), flag ? 1 : 0);
}
void each(DlgRecord* dlg, std::initializer_list<int> ids, bool flag) {
    for (int id : ids)
        on(dlg, id, flag);
}

// Reads the source box as it stands now, so the mode follows what the user has typed rather than
// what the chart has stored.
int mode_of(DlgRecord* dlg) {
    char src[SOURCE_MAX + 1];
    ed_get_item_text(dlg, SOURCE, sizeof src, src);
    return dlg_chart_mode(src);
}

// Keeps the typed frequency (once) before Points fixes it at 1.
void keep_frequency(DlgRecord* dlg) {
    int f = 0;
    // A second click on Points would read back the 1 written below. With 30 typed, the first click
    // keeps 30 and later ones leave it alone, since the kept value is no longer negative.
    if (kept_frequency < 0 && ed_get_item_int(dlg, RATE, &f) == 0)
        kept_frequency = f;
    ed_set_item_text(dlg, RATE, "1");
}

void restore_frequency(DlgRecord* dlg) {
    if (kept_frequency >= 0) {
        ed_set_item_int(dlg, RATE, kept_frequency);
        // Back to -1, so that the next switch to Points keeps the frequency typed by then.
        kept_frequency = -1;
    }
}

// Points forced by an SPC data source.
void force_points(DlgRecord* dlg) {
    ed_check_item(dlg, POINTS, 1);
    keep_frequency(dlg);
    each(dlg, {RATE, FSECS, FMINS, FHOURS, 2060, 2064, 2065, 2066, 2067, 1620, 1619, 1621}, false);
    each(dlg, {2061, 2062, 2063, 1616, 1615}, true);
    for (int id : {1626, 1625, 1624, 1623})
        ed_check_item(dlg, id, 0);
}

// A checked duration unit in mode 0 or 1.
void duration_unit(DlgRecord* dlg, int id, int mode) {
    // Makes the clicked unit the only one checked. The clicked button itself is not touched:
    // dlg_chart_proc comes here only when it has not just been switched off.
    for (int u = SECS; u <= POINTS; ++u)
        if (u != id)
            ed_check_item(dlg, u, 0);
    if (id == POINTS) {
        keep_frequency(dlg);
        each(dlg, {RATE, FSECS, FMINS, FHOURS, 2060}, false);
        // These controls stay usable with Points only for an ordinary source (mode 0); a
        // TRENDMBX_U source (mode 1) disables them.
        each(dlg, {2061, 2062, 2063, 1616, 1615}, mode == 0);
        each(dlg, {2064, 2065, 2066, 2067, 1620, 1619, 1621}, true);
        return;
    }
    each(dlg, {RATE, FSECS}, true);
    // The frequency unit may not be coarser than the duration unit: 1623 leaves only FSECS, 1624
    // adds FMINS, and 1625 and 1626 allow all three.
    on(dlg, FMINS, id != SECS);
    on(dlg, FHOURS, id != SECS && id != 1624);
    restore_frequency(dlg);
    each(dlg, {2060, 2061, 2062, 2063, 1616, 1615, 2067, 1621}, true);
    each(dlg, {2064, 2065, 2066, 1620, 1619}, false);
}

// Shows a rate message with caption ANMERR; number: its one "%d"/"%ld"
// argument (a text without one is shown followed by the number).
void rate_box(const char* key, long number) {
    // The text comes from the message table, so it is used as a format only after fmt_format_ok
    // accepts it for one integer; otherwise it is printed as plain text.
    const char* fmt = msg_lookup(key);
    char text[256];
    if (fmt_format_ok(fmt, "d"))
        fmt_snprintf(text, sizeof text, fmt, (int32_t)number);
    else
        std::snprintf(text, sizeof text, "%s %ld", fmt, number);
    host_message_box(text, msg_lookup("ANMERR"), 36);
}

// The number of the checked button in the group of f, or 0 when the read leaves the buffer empty.
int radio_number(DlgRecord* dlg, const FieldDesc* f) {
    char b[DLG_ANIM_TEXT_SIZE] = "";
    dlg_read_radio_field(dlg, f, b, sizeof b);
    return std::atoi(b);
}

} // namespace

int dlg_chart_kept_frequency(void) {
    return kept_frequency;
}
void dlg_chart_set_kept_frequency(int value) {
    kept_frequency = value;
}

// Sorts a source by its leading characters, case included: 2 for the SPC groups, 1 for TRENDMBX_U,
// 0 for anything else or null. "SPRGMBX_U7" gives 2, while "TRENDMBX" without the suffix gives 0.
int dlg_chart_mode(const char* source) {
    if (!source)
        return 0;
    int mode = 0;
    for (const char* spc : {"SPCGMBX", "SPCGMBX_U", "SPRGMBX", "SPRGMBX_U"})
        if (std::strncmp(source, spc, std::strlen(spc)) == 0)
            mode = 2;
    if (std::strncmp(source, "TRENDMBX_U", 10) == 0)
        mode = 1;
    return mode;
}

// Sets the controls for a dialog about to open, from the stored unit (1 to 5) and the source mode.
// Unlike duration_unit it leaves kept_frequency alone, and for units 1 to 4 it mostly disables,
// relying on the other controls being enabled already.
void dlg_chart_enable_controls(DlgRecord* dlg, int unit, int mode) {
    if (!dlg)
        return;
    if (mode == 2) {
        ed_set_item_text(dlg, RATE, "1");
        ed_check_item(dlg, POINTS, 1);
        for (int id : {1626, 1625, 1624, 1623})
            ed_check_item(dlg, id, 0);
        each(dlg, {RATE, FSECS, FMINS, FHOURS, 2053, 2060}, false);
        each(dlg, {1616, 1615, 2061, 2062, 2063}, true);
        each(dlg, {2064, 2065, 2066, 2067, 1620, 1619, 1621}, false);
        return;
    }
    // A unit outside 1 to 5 leaves the controls as they are.
    if (unit < 1 || unit > 5)
        return;
    if (unit == 5) {
        ed_set_item_text(dlg, RATE, "1");
        each(dlg, {RATE, FSECS, FMINS, FHOURS, 2053, 2060}, false);
        each(dlg, {2061, 2062, 2063, 1616, 1615}, mode == 0);
        return;
    }
    if (unit == 1)
        each(dlg, {FHOURS, FMINS}, false);
    if (unit == 2)
        on(dlg, FHOURS, false);
    each(dlg, {2064, 2065, 2066, 1620, 1619}, false);
    each(dlg, {2067, 1621}, true);
}

// Returns 0 when the rates are acceptable, else the id of the control to correct, after showing
// the message; callers move the focus there. A table without the duration unit field passes
// unchecked.
int dlg_check_chart_rates(DlgRecord* dlg, TableDesc* table) {
    const FieldDesc* unit_field = anim_find_field(table, SECS);
    if (!dlg || !unit_field)
        return 0;
    const int u = radio_number(dlg, unit_field);
    long period = 0; // seconds between two points; 0 when unknown
    FieldDesc* rate = anim_find_field(table, RATE);
    const FieldDesc* rate_unit = anim_find_field(table, FSECS);
    if (u == 5) {
        period = 1;
    } else if (rate && rate_unit) {
        const long max = rate->max ? std::atol(rate->max) : 0;
        int f = 0;
        ed_get_item_int(dlg, RATE, &f);
        if (f <= 0) {
            rate_box("BADCHRTRATE", max);
            return RATE;
        }
        // The range check below is made on the frequency converted to seconds, not on the number
        // typed, so the limits of the RATE field apply whatever unit is chosen.
        period = (long)chart_to_seconds(f, radio_number(dlg, rate_unit));
        char text[24];
        std::snprintf(text, sizeof text, "%ld", period);
        if (host_check_field_value(table, rate, text) != 0) {
            rate_box("MAXCHRTRATE", max);
            return RATE;
        }
    }
    if (!anim_find_field(table, SPAN))
        return 0;
    int d = 0;
    ed_get_item_int(dlg, SPAN, &d);
    if (d <= 0) {
        rate_box("BADCHRTLEN", 0);
        return SPAN;
    }
    const double length = chart_to_seconds(d, u);
    // The chart may hold at most 3600 points: with a period of 10 seconds the longest duration is
    // 36000 seconds. With period 0 only a negative length is refused.
    if (length < 0 || (period > 0 && length > (double)MAX_POINTS * (double)period)) {
        rate_box("MAXCHRTPTS", MAX_POINTS);
        return SPAN;
    }
    return 0;
}

// Applies the chart's rules first and then hands the event to dlg_animation_dialog_proc. Only an
// OK that fails the rate checks stops here, answering 1, so the common handling never sees it.
int dlg_chart_proc(DlgEvent* event, void* value, void* data) {
    if (!event || !event->dialog)
        return dlg_animation_dialog_proc(event, value, data);
    auto* ctx = static_cast<EditorContext*>(data);
    DlgRecord* dlg = event->dialog;
    const int id = event->control_id;
    const bool unit = id >= SECS && id <= POINTS;
    const bool freq = id >= FSECS && id <= FHOURS;
    const int mode = mode_of(dlg);
    auto* b = static_cast<DlgButtonValue*>(value);
    // This test comes first: with an SPC source a click on any unit or frequency button falls back
    // to Points.
    if (mode == 2 && (unit || freq)) {
        force_points(dlg);
    } else if ((unit || freq) && b && !b->state) {
        // Clicking the checked button again would switch it off; it is checked again so that the
        // group is never left empty.
        ed_check_item(dlg, id, 1);
    } else if (freq) {
        for (int f = FSECS; f <= FHOURS; ++f)
            if (f != id)
                ed_check_item(dlg, f, 0);
    } else if (unit) {
        duration_unit(dlg, id, mode);
    } else if (id == DLG_ANIM_OK) {
        const int rc = dlg_check_chart_rates(dlg, ctx ? ctx->table : nullptr);
        if (rc) {
            ed_set_focus(ed_dlg_item(dlg, rc));
            return 1;
        }
    }
    return dlg_animation_dialog_proc(event, value, data);
}

int dlg_cmd_chart(EditorContext* ctx, int event) {
    if (!ctx || !ctx->current || (event & 0xFFFF) != ED_MODE_EXECUTE || ctx->selection_count <= 0 ||
        !ctx->selection || !ctx->selection[0])
        return 0;
    DrawingRecord* d = ctx->current;
    dlg_anim_register_dialogs();
    // The dialog is created here rather than by dlg_animation_dialog, so that its controls can be
    // set before it runs.
    DlgRecord* dlg = ed_dlg_create(DLG_ANIM_CHART, dlg_chart_proc);
    if (!dlg)
        return 0;
    ed_dlg_set_data(dlg, ctx);
    ObjRecord* obj = ctx->selection[0];
    if (ObjRecord* chart = dlg_find_animation(obj, GT_CHART)) {
        char text[DLG_ANIM_TEXT_SIZE] = "";
        GobjAttrReq q = {SOURCE, 0, text};
        gobj_send(d, chart, GOM_GET_ATTR, &q);
        const int mode = dlg_chart_mode(text);
        char unit[DLG_ANIM_TEXT_SIZE] = "";
        // The unit is corrected in the chart object itself before the dialog runs, so the stored
        // attributes agree with the controls enabled below.
        if (mode == 2) {
            std::strcpy(unit, "5");
            q = {SECS, 0, unit};
            gobj_send(d, chart, GOM_SET_ATTR, &q);
            // An SPC group scrolls once a point: the frequency shown is 1.
            char one[] = "1";
            q = {RATE, 0, one};
            gobj_send(d, chart, GOM_SET_ATTR, &q);
        } else {
            q = {SECS, 0, unit};
            gobj_send(d, chart, GOM_GET_ATTR, &q);
            // A chart with no usable unit gets unit 1, since dlg_chart_enable_controls ignores 0.
            if (std::atoi(unit) == 0) {
                std::strcpy(unit, "1");
                q = {SECS, 0, unit};
                gobj_send(d, chart, GOM_SET_ATTR, &q);
            }
        }
        dlg_chart_enable_controls(dlg, std::atoi(unit), mode);
    } else {
        dlg_chart_enable_controls(dlg, 2, 0);
    }
    const int r = dlg_animation_dialog(ctx, obj, DLG_ANIM_CHART, GT_CHART, nullptr, dlg);
    // The object is taken from the selection again, so nothing below depends on the pointer held
    // before the dialog ran.
    ObjRecord* o = ctx->selection_count > 0 ? ctx->selection[0] : nullptr;
    if (!o)
        return 0;
    if (r == 1 || r == 2) {
        if (o->fill.pattern != 1) {
            o->fill.pattern = 1;
            gobj_send(d, o, GOM_DRAW, nullptr);
        }
        // Marks the object as keeping a solid fill, which the attribute dialogs respect; result 3
        // takes the mark off again.
        o->flags |= GOBJ_F_SOLID_FILL;
        if (ObjRecord* chart = dlg_find_animation(o, GT_CHART)) {
            char none[1] = "";
            GobjAttrReq q = {1622, 0, none};
            gobj_send(d, chart, GOM_SET_ATTR, &q);
        }
    } else if (r == 3) {
        o->flags &= ~(uint32_t)GOBJ_F_SOLID_FILL;
    }
    return 0;
}

// Runs the pen dialog from inside the open chart dialog. The undo depth, the chart's place in the
// object and ctx->table are changed for the nested run and put back afterwards, so a new exit
// between those steps must restore them too.
void dlg_chart_edit_pens(EditorContext* ctx, DlgRecord* dlg) {
    TableDesc* ct = ctx ? ctx->table : nullptr;
    DrawingRecord* d = ctx ? ctx->current : nullptr;
    if (!ct || !d || ctx->selection_count <= 0 || !ctx->selection[0])
        return;
    // 1. The chart's own checks first.
    int rc = dlg_check_chart_rates(dlg, ct);
    if (rc == 0)
        rc = dlg_check_fields(ct);
    if (rc != 0) {
        // Only a positive result names a control to focus; a negative one just ends the command.
        if (rc > 0)
            ed_set_focus(ed_dlg_item(dlg, rc));
        return;
    }
    // 2, 3. The pen record.
    TableDesc* pen_ct = anim_find_ct_by_id(anim_task, DLG_ANIM_PEN);
    ObjRecord* chart = ct->current_object;
    ObjRecord* obj = ctx->selection[0];
    if (!pen_ct || !chart)
        return;
    // Must be determined before the chart is linked below, after which the search would find it.
    const bool is_new = dlg_find_animation(obj, GT_CHART) == nullptr;
    int created = 0;
    ObjRecord* rec = dlg_select_object_name(pen_ct, chart, GT_PEN, &created);
    if (!rec)
        return;
    char name[DLG_ANIM_NAME_MAX + 1];
    std::memcpy(name, rec->id, sizeof rec->id);
    // The id is copied at its full size and terminated here, so it need not carry its own end
    // mark.
    name[sizeof rec->id] = 0;
    // 4. A new chart is linked for the time being.
    if (is_new) {
        // The chart goes to the head of the object's attached list; step 7 has to undo the links,
        // the count and the flag.
        chart->parent = obj;
        chart->prev = nullptr;
        chart->next = obj->first_attached;
        if (chart->next)
            chart->next->prev = chart;
        obj->first_attached = chart;
        obj->attached_count++;
        obj->flags |= GOBJ_F_DYNAMIC;
    }
    // 5. One undo level more for the pen dialog.
    ++ed_undo_depth;
    ed_undo_trim(ctx, d, ed_undo_depth);
    // Remembered so that step 6 can tell a record added by the pen dialog from one that was
    // already on top.
    UndoRecord* before = ed_undo_head(d);
    dlg_animation_dialog(ctx, chart, DLG_ANIM_PEN, GT_PEN, name, nullptr);
    // 6. The pen dialog's record goes; the chart's record keeps the object
    // now in the drawing.
    UndoRecord* head = ed_undo_head(d);
    if (head && head != before && head->kind == UNDO_PEN_ANIMATION && head->next) {
        ed_undo_free_list(ctx, head);
        UndoRecord* h = ed_undo_head(d);
        if (h && h->kind == UNDO_ANIMATION && ctx->selection[0])
            static_cast<UndoAnim*>(h->data)->copy = ed_top_ancestor(ctx->selection[0]);
    }
    // 7. The chart being edited, found anew; a new chart unlinked again.
    obj = ctx->selection[0];
    chart = dlg_find_animation(obj, GT_CHART);
    ct->current_object = chart;
    if (is_new && chart) {
        dlg_unlink_attached(obj, chart);
        // Matches the increment in step 4. The dynamic flag goes only when no other animation
        // remains attached.
        obj->attached_count--;
        if (obj->attached_count <= 0)
            obj->flags &= ~(uint32_t)GOBJ_F_DYNAMIC;
    }
    // 8, 9.
    --ed_undo_depth;
    ed_undo_trim(ctx, d, ed_undo_depth);
    // Only a pen record that dlg_select_object_name made for this call is destroyed.
    if (created)
        gobj_destroy(d, rec);
    // The chart dialog is still open, and its OK checks read the fields through ctx->table.
    ctx->table = ct;
}
