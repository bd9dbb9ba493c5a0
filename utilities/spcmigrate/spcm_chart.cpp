// spcm_chart: the migration of the old charts into the chart tables of
// spcgraph.ac, in two passes: the charts of the old chart tables, then a
// chart for every SPR row of CALCTYPE 3, 6 or 10.
//
// In the first pass every domain is walked, also after a failing chart:
// the pass fails when any domain failed.
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <utility>

#include "anim/anim.h"
#include "anim/anim_db.h"
#include "base/fmt.h"
#include "cfgdb/cdb.h"
#include "cfgdb/cdb_err.h"
#include "cfgdb/cdb_key.h"
#include "utilities/spcmigrate/spcm.h"

// Each chart is held as a record of text rows: one row of the chart table plus lists of samples,
// settings and bars. Pass 1 fills the record from the old tables. Pass 2 builds it from an SPR
// row, and both hand it to spcm_migrate_chart, which runs the writing steps in a fixed order and
// stops at the first failure. A non-null SPR row tells the steps that they serve pass 2. Steps may
// write back into the record, so it is working state and not just input. The graph tables must be
// open while the steps run; each pass opens and closes them itself.
const char* const spcm_chart_columns[] = {
    "DISP_NAME", "CHART_NAME", "CHRTTYPE", "CHRTTYPT",  "SUBGRP",   "SUBGRPT",   "CHARNAME",
    "CHARTAG",   "HSTSNDMBX",  "DATABASE", "SMP_TBL",   "SUB_TBL",  "CHARTMIN",  "CHARTMINT",
    "CHARTMAX",  "CHRTMAXT",   "YRESCALE", "CAUSEFLD",  "CAUSETBL", "DCAUSETBL", "FREEZE",
    "PAN",       "CRSRMODE",   "CRSRPOS",  "CRSRGRAPH", "DATIME",   "UCNTR",     "LCNTR",
    "UCL",       "LCL",        "USP",      "LSP",       "CALCVAL",  "CHRTRULE",  "AUX1",
    "AUX2",      "AUX3",       "VALIDFLD", "PAGEUP",    "PAGEDN",   "PAGENUM",   "DATAEDIT",
    "CHRTMSG",   "DOMAIN",     nullptr};
// As with the other column lists, the same list must be used to load a row and to look a column up
// in it. The closing nullptr ends the count made by spcm_count_columns.
const char* const spcm_chart_sample_columns[] = {"SMPLVAL",  "CHARNAME", "SMPLDATE", "SMPLAUX1",
                                                 "SMPLAUX2", "SMPLAUX3", nullptr};
const char* const spcm_settings_columns[] = {
    "DSPSIGMA",  "SHAPE",    "DSPFREQ",  "UCLCOLR",   "UCLSTLE",   "LCLCOLR",
    "LCLSTLE",   "USPCOLR",  "USPSTLE",  "LSPCOLR",   "LSPSTLE",   "UCNTCOLR",
    "UCNTSTLE",  "LCNTCOLR", "LCNTSTLE", "INCTLCOLR", "INCTLSTLE", "OTCTLCOLR",
    "OTCTLSTLE", "VIEWCOLR", "UPDCOLR",  "SIGMACOLR", "SIGMASTLE", "HISTCOLR",
    "XLEGEND1",  "XLEGEND2", "YLEGEND1", "YLEGEND2",  nullptr};
const char* const spcm_bar_columns[] = {"CHRTTYPE", "HISTENAB", "HISTRST", "FREQ",     "FREQT",
                                        "SAMPMIN",  "SAMPMINT", "SAMPMAX", "SAMPMAXT", "FREQALRM",
                                        "USMPALRM", "LSMPALRM", nullptr};

namespace {

TaskDesc* old_charts(void) {
    return &spcm_state()->old_acs[SPCM_OLD_CHART];
}
TaskDesc* graph_set(void) {
    return &spcm_state()->reorg_acs[SPCM_RO_GRAPH];
}

const char* rec(const SpcmChart* c, const char* column) {
    return spcm_col(c->row, spcm_chart_columns, column);
}
const char* setting(const SpcmChart* c, const char* column) {
    return spcm_col(c->settings, spcm_settings_columns, column);
}

bool empty(const char* text) {
    return !text || !text[0];
}

// The chart type t of the record (the number in CHRTTYPE).
long chart_type(const SpcmChart* c) {
    // Text without a leading number gives 0, so a record with a blank CHRTTYPE counts as type 0.
    return std::atol(rec(c, "CHRTTYPE"));
}

// A cleared row of a chart table with the chart's keys.
void chart_row(TableDesc* t, const SpcmChart* c) {
    // The clearing must come first, since it would wipe the keys. Every row written here starts
    // this way, so no column left unset can carry a value over from the row written before it.
    spcm_clear_row(t);
    spcm_set_keys(t, rec(c, "DOMAIN"));
    spcm_set_field(t, "DISP_NAME", rec(c, "DISP_NAME"));
    spcm_set_field(t, "CHART_NAME", rec(c, "CHART_NAME"));
}

// A pair of the record into a new column.
int migrated(TableDesc* t, const char* column, const SpcmChart* c, const char* tag,
             const char* value) {
    // The tag column comes before the value column in the arguments. No number map is passed,
    // unlike for CHART_TYPE.
    return spcm_set_migrated(t, column, rec(c, tag), rec(c, value), nullptr, nullptr, 0);
}

// Plain copies of record columns: pairs of (new column, old column).
void copy_columns(TableDesc* t, const SpcmChart* c,
                  std::initializer_list<std::pair<const char*, const char*>> columns) {
    for (const auto& p : columns)
        spcm_set_field(t, p.first, rec(c, p.second));
}

// The charts of one display header's rows; a failing chart ends the walk
// (-1).  0 also for a header without charts.
int migrate_display(TableDesc* covr, const char* domain, const char* display,
                    SpcmLocation** locations) {
    spcm_set_keys(covr, domain);
    spcm_set_field(covr, "DISP_NAME", display);
    int r = cdb_seek(covr, 1);
    if (r == ECM_NOTFND)
        return 0;
    // The seek only finds the first chart, and the fetch reads it. Later charts come from
    // spcm_next_in_domain at the foot of the loop.
    if (r != 0 || cdb_fetch(covr) != 0) {
        spcm_say("DBERR");
        return -1;
    }
    const int count = spcm_count_columns(spcm_chart_columns);
    while (r == 0) {
        // The record starts zeroed because spcm_load_chart needs empty lists: on failure it frees
        // all three, loaded or not.
        SpcmChart c{};
        c.row = spcm_read_row(covr, spcm_chart_columns, count);
        int rc = spcm_load_chart(&c);
        if (rc == 0)
            rc = spcm_migrate_chart(&c, locations, nullptr);
        // The rows are freed after success and failure alike. A failed load has already freed its
        // lists and set them to null, so nothing is freed twice.
        spcm_free_rows(c.samples);
        spcm_free_rows(c.settings);
        spcm_free_rows(c.bars);
        spcm_free_rows(c.row);
        if (rc != 0)
            return -1;
        r = spcm_next_in_domain(covr);
        if (r != 0 && r != ECM_NOTFND) {
            spcm_say("DBERR");
            return -1;
        }
    }
    return 0;
}

// The displays of one domain; the first failing chart ends the walk.
int migrate_domain(TableDesc* hdr, TableDesc* covr, const char* domain, SpcmLocation** locations) {
    int r = spcm_seek_domain(hdr, domain);
    if (r == ECM_NOTFND)
        return 0;
    // The walk should end with ECM_NOTFND, which means that the domain has no more headers. Any
    // other non-zero code is a database error and fails the domain.
    while (r == 0) {
        char display[SPCM_SLOT_SIZE];
        fmt_snprintf(display, sizeof display, "%s", spcm_get_field(hdr, "DISPLAY"));
        if (migrate_display(covr, domain, display, locations) != 0)
            return -1;
        r = spcm_next_in_domain(hdr);
    }
    if (r != ECM_NOTFND) {
        spcm_say("DBERR");
        return -1;
    }
    return 0;
}

} // namespace

// ---- Pass 1 ------------------------------------------------------------------------

int spcm_migrate_charts(SpcmLocation** locations) {
    StatmoveState* s = spcm_state();
    TableDesc* hdr = spcm_table(old_charts(), "spcchdr");
    TableDesc* covr = hdr ? spcm_table(old_charts(), "spccovr") : nullptr;
    if (!covr)
        return -1;
    // A missing header table means that there are no old charts, which is a success. The test
    // stands before the opening, so nothing needs closing on this path.
    if (cdb_exists(hdr, s->app) != 0)
        return 0;
    if (spcm_open_task_tables(old_charts()) != 0)
        return -1;
    // From here on both sets are open, and the function has no early return until both have been
    // closed.
    if (spcm_open_task_tables(graph_set()) != 0) {
        spcm_close_task_tables(old_charts());
        return -1;
    }
    int rc = 0;
    for (const AnimDomain* d = anim_domain_list(); d; d = d->next)
        if (migrate_domain(hdr, covr, d->name, locations) != 0)
            rc = -1;
    // A failed close of the new tables fails the pass even when every chart went through. The old
    // tables are only read here, so the result of closing them is not used.
    if (spcm_close_task_tables(graph_set()) != 0)
        rc = -1;
    spcm_close_task_tables(old_charts());
    return rc;
}

// Fills the three lists from the old tables, looking up by the chart's own keys. The caller must
// set c->row and leave the lists null. The result is all or nothing: after -1 the three lists are
// null again, and c->row still belongs to the caller.
int spcm_load_chart(SpcmChart* c) {
    spcm_say("CV_LOADCHART", rec(c, "CHART_NAME"), rec(c, "DISP_NAME"));
    struct {
        const char* table;
        const char* const* columns;
        SpcmRow** list;
    } lists[] = {{"spcsmpl", spcm_chart_sample_columns, &c->samples},
                 {"spcset", spcm_settings_columns, &c->settings},
                 {"spcbar", spcm_bar_columns, &c->bars}};
    for (auto& l : lists) {
        TableDesc* t = spcm_table(old_charts(), l.table);
        int rc = t ? 0 : -1;
        if (rc == 0) {
            chart_row(t, c);
            rc = spcm_load_rows(t, l.columns, spcm_count_columns(l.columns), l.list);
        }
        if (rc != 0) {
            // This goes over all the lists, not just the failing one. If spcbar fails, for
            // example, the samples and settings loaded before it are released too.
            for (auto& m : lists) {
                spcm_free_rows(*m.list);
                *m.list = nullptr;
            }
            return -1;
        }
    }
    return 0;
}

// Runs the steps one after another, each only if those before it returned 0. Rows appended by
// earlier steps are not taken back here when a later one fails. Pass 1 gives a null spr.
int spcm_migrate_chart(SpcmChart* c, SpcmLocation** locations, SpcmRow* spr) {
    spcm_say("CV_MIGCHART", rec(c, "CHART_NAME"), rec(c, "DISP_NAME"));
    int rc = spcm_migrate_chart_defs(c, locations, spr);
    if (rc == 0)
        rc = spcm_migrate_chart_control(c);
    if (rc == 0)
        rc = spcm_migrate_chart_cursor(c);
    if (rc == 0)
        rc = spcm_migrate_chart_data(c);
    if (rc == 0)
        rc = spcm_migrate_chart_styles(c, spr);
    if (rc == 0)
        rc = spcm_migrate_chart_bar(c, spr);
    if (rc == 0)
        rc = spcm_migrate_chart_objects(c, spr);
    return rc;
}

// ---- The chart tables --------------------------------------------------------------

int spcm_migrate_chart_defs(SpcmChart* c, SpcmLocation** locations, SpcmRow* spr) {
    // The old chart table is needed in pass 2 as well, though only for the description of its
    // CHRTTYPE field, which goes with the type map.
    TableDesc* covr = spcm_table(old_charts(), "spccovr");
    TableDesc* t = covr ? spcm_table(graph_set(), "spccdefs") : nullptr;
    if (!t)
        return -1;
    chart_row(t, c);
    if (spcm_set_migrated(t, "CHART_TYPE", rec(c, "CHRTTYPT"), rec(c, "CHRTTYPE"),
                          cdb_find_field(covr, "CHRTTYPE"), spcm_chart_type_map, 15) != 0)
        return -1;
    // Only calculation class 2 takes the name from CHARNAME. The other classes get the fixed value
    // DIMN, still paired with the chart's own tag.
    if (spcm_calc_class(chart_type(c)) == 2)
        migrated(t, "DORC_NAME", c, "CHARTAG", "CHARNAME");
    else
        spcm_set_migrated(t, "DORC_NAME", rec(c, "CHARTAG"), "DIMN", nullptr, nullptr, 0);
    if (migrated(t, "SUBGRPNAME", c, "SUBGRPT", "SUBGRP") != 0)
        return -1;
    copy_columns(t, c,
                 {{"SPCHISTMBX", "HSTSNDMBX"}, {"SPCDBNAME", "DATABASE"}, {"MESSAGE", "CHRTMSG"}});
    // The lookup returns the entry for this exact pair of tables or adds one, so its alias can be
    // read directly. The first new pair gets qvapp1, and with two pairs known a third gets qvapp3.
    // Charts that share both tables share the alias.
    spcm_set_field(t, "APP_LOC",
                   spcm_find_location(locations, rec(c, "SMP_TBL"), rec(c, "SUB_TBL"))->alias);
    spcm_set_field(t, "AD_HOC", "0");
    if (spr) {
        spcm_set_field(t, "OLDEST_OUT", spcm_col(spr, spcm_spr_columns, "BEGINTIME"));
        spcm_set_field(t, "NEWEST_OUT", spcm_col(spr, spcm_spr_columns, "ENDTIME"));
    }
    return spcm_append_row(t);
}

// Writes the limits once from the record and, when a Y legend is set, a second time after making
// tags for those limits that have none.
int spcm_migrate_chart_control(SpcmChart* c) {
    TableDesc* t = spcm_table(graph_set(), "spcccntl");
    if (!t)
        return -1;
    chart_row(t, c);
    spcm_set_field(t, "EDIT_TAG", rec(c, "CRSRMODE"));
    if (migrated(t, "Y_MIN_VAL", c, "CHARTMINT", "CHARTMIN") != 0 ||
        migrated(t, "Y_MAX_VAL", c, "CHRTMAXT", "CHARTMAX") != 0)
        return -1;
    if (c->settings && (!empty(setting(c, "YLEGEND1")) || !empty(setting(c, "YLEGEND2")))) {
        // A value legend needs tags for its limits.
        const char* pairs[][2] = {{"CHARTMINT", "Y_MIN_VAL"}, {"CHRTMAXT", "Y_MAX_VAL"}};
        for (auto& p : pairs) {
            if (!empty(rec(c, p[0])))
                continue;
            // The first migration may have left something in the column, so it is blanked before a
            // tag is made from the chart name. The tag then goes back into the record for the
            // second migration to find.
            spcm_set_field(t, p[1], "");
            if (spcm_set_tag_field(t, p[1], "", rec(c, "CHART_NAME")) != 0)
                return -1;
            spcm_put_col(c->row, spcm_chart_columns, p[0], spcm_get_field(t, p[1]));
        }
        // Repeated because the record may have changed. With CHARTMIN 10, no CHARTMINT and a
        // legend, the first call passes an empty tag with 10, and this one passes the new tag with
        // 10.
        migrated(t, "Y_MIN_VAL", c, "CHARTMINT", "CHARTMIN");
        migrated(t, "Y_MAX_VAL", c, "CHRTMAXT", "CHARTMAX");
    }
    copy_columns(t, c, {{"Y_RESCALE", "YRESCALE"}, {"EDITCOMP", "DATAEDIT"}});
    return spcm_append_row(t);
}

int spcm_migrate_chart_cursor(SpcmChart* c) {
    TableDesc* t = spcm_table(graph_set(), "spcccurs");
    if (!t)
        return -1;
    chart_row(t, c);
    spcm_set_field(t, "CAUSECODE", rec(c, "CAUSEFLD"));
    if (migrated(t, "CAUSECLASS", c, "DCAUSETBL", "CAUSETBL") != 0)
        return -1;
    // AUX1 here is a column of the chart record and ends up as the comment. It has nothing to do
    // with the AUX1 that spcm_migrate_chart_data writes as an AUX_NAME.
    copy_columns(t, c,
                 {{"DATE_OUT", "DATIME"},
                  {"CEN_OUT", "UCNTR"},
                  {"UCL_OUT", "UCL"},
                  {"LCL_OUT", "LCL"},
                  {"USL_OUT", "USP"},
                  {"LSL_OUT", "LSP"},
                  {"VALUE_OUT", "CALCVAL"},
                  {"VIO_RULE", "CHRTRULE"},
                  {"COMMENT", "AUX1"},
                  {"RAW_PAGE", "PAGENUM"}});
    return spcm_append_row(t);
}

// Writes one spccdata row per sample and one spccaux row per filled auxiliary column, joined by
// AUX_TABLE. If the second sample has SMPLAUX1 and SMPLAUX3, it gives AUXTBL2 in spccdata and two
// spccaux rows, AUX1 and AUX3. A chart without samples writes nothing and succeeds.
int spcm_migrate_chart_data(SpcmChart* c) {
    TableDesc* data = spcm_table(graph_set(), "spccdata");
    TableDesc* aux = data ? spcm_table(graph_set(), "spccaux") : nullptr;
    if (!aux)
        return -1;
    const char* const* S = spcm_chart_sample_columns;
    long k = 0;
    int rc = 0;
    for (SpcmRow* s = c->samples; s && rc == 0; s = s->next) {
        char name[SPCM_SLOT_SIZE];
        // The number counts samples, with or without auxiliary values, and starts at 1 again for
        // each chart. The name is therefore unique only together with the chart's keys.
        fmt_snprintf(name, sizeof name, "AUXTBL%ld", ++k);
        chart_row(data, c);
        spcm_set_field(data, "AUX_TABLE", name);
        spcm_set_field(data, "RAW_VALUE", spcm_col(s, S, "SMPLVAL"));
        spcm_set_field(data, "DORC_NAME", spcm_col(s, S, "CHARNAME"));
        spcm_set_field(data, "DATE_TIME", spcm_col(s, S, "SMPLDATE"));
        rc = spcm_append_row(data);
        const char* auxes[][2] = {{"SMPLAUX1", "AUX1"}, {"SMPLAUX2", "AUX2"}, {"SMPLAUX3", "AUX3"}};
        for (auto& a : auxes) {
            if (rc != 0 || empty(spcm_col(s, S, a[0])))
                continue;
            chart_row(aux, c);
            spcm_set_field(aux, "AUX_TABLE", name);
            spcm_set_field(aux, "AUX_NAME", a[1]);
            spcm_set_field(aux, "AUX_DATA", spcm_col(s, S, a[0]));
            rc = spcm_append_row(aux);
        }
    }
    return rc;
}

// The caller must have called chart_row on t, as only the line and its looks are set here. Null
// counts as empty text, and a line with no colour, style or marker gets no row and returns 0.
int spcm_add_style_row(TableDesc* t, long line, const char* colour, const char* style,
                       const char* marker) {
    colour = colour ? colour : "";
    style = style ? style : "";
    marker = marker ? marker : "";
    if (!colour[0] && !style[0] && !marker[0])
        return 0;
    struct {
        const char* column;
        const char* source;
        const SpcmNumberPair* map;
        int size;
    } parts[] = {{"COLOR", colour, spcm_colour_map, 9},
                 {"STYLE", style, spcm_line_style_map, 5},
                 {"MARKER", marker, spcm_marker_map, 6}};
    SpcmText v;
    spcm_set_field(t, "LINE", spcm_number_text(line, &v));
    // Each old number is translated through its own map. Empty text stays empty, because atol
    // would turn it into 0, which is a number of its own.
    for (auto& p : parts)
        spcm_set_field(
            t, p.column,
            p.source[0] ? spcm_number_text(spcm_map_number(p.map, p.size, std::atol(p.source)), &v)
                        : "");
    return spcm_append_row(t);
}

int spcm_migrate_chart_styles(SpcmChart* c, SpcmRow* spr) {
    if (!c->settings)
        return 0;
    TableDesc* t = spcm_table(graph_set(), "spccstyl");
    if (!t)
        return -1;
    // Type 7 also occurs in pass 2, for CALCTYPE 3, so the type alone does not tell the two kinds
    // apart.
    const bool old_histogram = !spr && chart_type(c) == 7;
    struct {
        long line;
        const char* colour;
        const char* style;
        const char* marker;
    } lines[] = {{2, "UCLCOLR", "UCLSTLE", nullptr},     {4, "LCLCOLR", "LCLSTLE", nullptr},
                 {5, "USPCOLR", "USPSTLE", nullptr},     {7, "LSPCOLR", "LSPSTLE", nullptr},
                 {3, "UCNTCOLR", "UCNTSTLE", nullptr},   {0, "INCTLCOLR", "INCTLSTLE", "SHAPE"},
                 {1, "OTCTLCOLR", "OTCTLSTLE", "SHAPE"}, {9, "HISTCOLR", nullptr, nullptr},
                 {8, "SIGMACOLR", "SIGMASTLE", nullptr}};
    int rc = 0;
    for (auto& l : lines) {
        if (rc != 0)
            break;
        const char* style = l.style ? setting(c, l.style) : "";
        const char* marker = l.marker ? setting(c, l.marker) : "";
        if (l.line == 9) {
            style = old_histogram ? "0" : "1";
            marker = old_histogram ? "" : setting(c, "SHAPE");
        }
        // With DSPSIGMA 0 or blank the old style is overridden in the record too, so later readers
        // of the settings see 0. Pass 2 never fills DSPSIGMA, so its charts take this branch.
        if (l.line == 8 && std::atol(setting(c, "DSPSIGMA")) == 0) {
            spcm_put_col(c->settings, spcm_settings_columns, "SIGMASTLE", "0");
            style = setting(c, "SIGMASTLE");
        }
        chart_row(t, c);
        rc = spcm_add_style_row(t, l.line, setting(c, l.colour), style, marker);
    }
    return rc;
}

// Only the first bar row is migrated, and a chart without one gets no spccbar row. Pass 2
// therefore has to supply a bar row, even a blank one.
int spcm_migrate_chart_bar(SpcmChart* c, SpcmRow* spr) {
    if (!c->bars)
        return 0;
    TableDesc* t = spcm_table(graph_set(), "spccbar");
    if (!t)
        return -1;
    const char* const* B = spcm_bar_columns;
    const SpcmRow* bar = c->bars;
    auto pair = [bar, B](TableDesc* table, const char* column, const char* tag, const char* value) {
        return spcm_set_migrated(table, column, spcm_col(bar, B, tag), spcm_col(bar, B, value),
                                 nullptr, nullptr, 0);
    };
    chart_row(t, c);
    if (c->settings) {
        if (spcm_set_migrated(t, "DSP_FREQ", "", setting(c, "DSPFREQ"), nullptr, nullptr, 0) != 0)
            return -1;
        spcm_set_field(t, "X_LEGEND", setting(c, "XLEGEND1"));
    }
    // In pass 1 FREQT and FREQ feed both BAR_SIZE and MAX_FREQ. In pass 2 the bar size comes from
    // the SPR row, while the columns below are read from a blank bar row.
    if (spr)
        spcm_set_migrated(t, "BAR_SIZE", spcm_col(spr, spcm_spr_columns, "NBRRECT"),
                          spcm_col(spr, spcm_spr_columns, "NBRREC"), nullptr, nullptr, 0);
    else
        pair(t, "BAR_SIZE", "FREQT", "FREQ");
    pair(t, "MAX_FREQ", "FREQT", "FREQ");
    pair(t, "MIN_VALUE", "SAMPMINT", "SAMPMIN");
    pair(t, "MAX_VALUE", "SAMPMAXT", "SAMPMAX");
    spcm_set_field(t, "CLEAR_TRIG", spcm_col(bar, B, "HISTRST"));
    spcm_set_field(t, "MAXF_ALARM", spcm_col(bar, B, "FREQALRM"));
    spcm_set_field(t, "MIN_ALARM", spcm_col(bar, B, "LSMPALRM"));
    spcm_set_field(t, "MAX_ALARM", spcm_col(bar, B, "USMPALRM"));
    // Surplus bar rows are reported one by one and dropped, without failing the chart. A missing
    // CHRTTYPE description does fail it, before the row is appended, since the message needs the
    // type's name.
    if (bar->next) {
        TableDesc* old = spcm_table(old_charts(), "spcbar");
        FieldDesc* type = old ? cdb_find_field(old, "CHRTTYPE") : nullptr;
        if (!old)
            return -1;
        if (!type) {
            spcm_say("CV_NO_FLDINCT", "CHRTTYPE");
            return -1;
        }
        for (const SpcmRow* more = bar->next; more; more = more->next)
            spcm_say("CV_2MANYBAR", spcm_key_name(type, chart_type(c)));
    }
    return spcm_append_row(t);
}

// ---- Pass 2 ------------------------------------------------------------------------

int spcm_migrate_spr_charts(SpcmRow* spr_list, SpcmLocation** locations) {
    const int chart_count = spcm_count_columns(spcm_chart_columns);
    const int settings_count = spcm_count_columns(spcm_settings_columns);
    const int bar_count = spcm_count_columns(spcm_bar_columns);
    bool any = false;
    // Looks for a matching row first, because opening the graph set also makes its missing tables.
    // Without a match nothing is opened or made.
    for (SpcmRow* s = spr_list; s && !any; s = s->next) {
        const long calc = std::atol(spcm_col(s, spcm_spr_columns, "CALCTYPE"));
        any = calc == 3 || calc == 6 || calc == 10;
    }
    if (!any)
        return 0;
    if (spcm_open_task_tables(graph_set()) != 0)
        return -1;
    SpcmChart c{};
    auto blank = [](int count) {
        auto* row = static_cast<SpcmRow*>(spcm_alloc(sizeof(SpcmRow)));
        row->count = count;
        row->slots =
            static_cast<char*>(spcm_alloc(static_cast<size_t>(count) * SPCM_SLOT_SIZE + 1));
        return row;
    };
    // One set of rows serves all the SPR rows. Settings and bars must exist, or the style and bar
    // steps would skip the chart. The samples stay null, so no sample rows are written.
    c.row = blank(chart_count);
    c.settings = blank(settings_count);
    c.bars = blank(bar_count);
    int rc = 0;
    for (SpcmRow* s = spr_list; s && rc == 0; s = s->next) {
        auto spr = [s](const char* column) { return spcm_col(s, spcm_spr_columns, column); };
        const long calc = std::atol(spr("CALCTYPE"));
        // CALCTYPE 3 becomes chart type 7, 6 becomes 9 and 10 becomes 14. Other rows are passed
        // over.
        const long type = calc == 3 ? 7 : calc == 6 ? 9 : calc == 10 ? 14 : -1;
        if (type < 0)
            continue;
        // Clears what the last chart left, including values the steps wrote back, such as a
        // generated CHARTMINT. Without this the next chart would take that tag for its own.
        std::memset(c.row->slots, 0, static_cast<size_t>(chart_count) * SPCM_SLOT_SIZE);
        std::memset(c.settings->slots, 0, static_cast<size_t>(settings_count) * SPCM_SLOT_SIZE);
        std::memset(c.bars->slots, 0, static_cast<size_t>(bar_count) * SPCM_SLOT_SIZE);
        fmt_snprintf(anim_xref_domain, sizeof anim_xref_domain, "%s", spr("DOMAIN"));
        const char* copies[][2] = {
            {"DOMAIN", "DOMAIN"},       {"DISP_NAME", "HST_DSP"}, {"CHART_NAME", "HST_CHRT"},
            {"HSTSNDMBX", "SQLSNDMBX"}, {"DATABASE", "DATABASE"}, {"SMP_TBL", "SMP_TBL"},
            {"SUB_TBL", "SUB_TBL"},     {"SUBGRP", "SUBGRP"},     {"SUBGRPT", "SUBGRPT"},
            {"CHARNAME", "CHARNAME"},   {"CHARTAG", "CHARTAG"}};
        for (auto& p : copies)
            spcm_put_col(c.row, spcm_chart_columns, p[0], spr(p[1]));
        SpcmText v;
        spcm_put_col(c.row, spcm_chart_columns, "CHRTTYPE", spcm_number_text(type, &v));
        const char* settings[][2] = {{"INCTLCOLR", "BAR_COLOR"},
                                     {"HISTCOLR", "SIG_COLOR"},
                                     {"DSPFREQ", "FREQ"},
                                     {"XLEGEND1", "HST_XLGND1"},
                                     {"YLEGEND1", "HST_YLGND1"}};
        for (auto& p : settings)
            spcm_put_col(c.settings, spcm_settings_columns, p[0], spr(p[1]));
        spcm_put_col(c.settings, spcm_settings_columns, "INCTLSTLE", "1");
        if (type == 9 || type == 14)
            spcm_put_col(c.settings, spcm_settings_columns, "SHAPE", "768");
        rc = spcm_migrate_chart(&c, locations, s);
    }
    // Reached after a failure too: the first failing chart ends the loop, but the tables are still
    // closed and the rows freed.
    if (spcm_close_task_tables(graph_set()) != 0)
        rc = -1;
    spcm_free_rows(c.row);
    spcm_free_rows(c.settings);
    spcm_free_rows(c.bars);
    return rc != 0 ? -1 : 0;
}
