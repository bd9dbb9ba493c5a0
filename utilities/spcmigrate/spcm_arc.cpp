// spcm_arc: the SPR list and the migration of the old archives: one
// archive becomes a plan (spcpdefs, spcpcoll, spcpcalc, spcpmon) and an
// application (spcadefs, spcacoll, spcaaux, spcacalc, spcamon).
//
// Every domain of the domain list is walked, also after a failing archive:
// the step fails when any archive failed, so the clean-up of the run
// removes what was written and the old tables are never deleted with
// archives left unmigrated.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "anim/anim.h"
#include "anim/anim_db.h"
#include "base/fmt.h"
#include "base/msg.h"
#include "cfgdb/cdb.h"
#include "cfgdb/cdb_err.h"
#include "cfgdb/cdb_key.h"
#include "utilities/spcmigrate/spcm.h"

// The column lists end in a null pointer, so they can be counted with spcm_count_columns. A row
// must be read and queried with the same list, because spcm_col is given the list to locate a
// column by its name.
const char* const spcm_spr_columns[] = {
    "RCNAME",     "CALCTYPE",   "SQLSNDMBX", "DATABASE",   "SMP_TBL",    "SUB_TBL",
    "SUBGRP",     "SUBGRPT",    "SUBGSIZE",  "CHARNAME",   "CHARTAG",    "RCTRIG",
    "NBRREC",     "NBRRECT",    "BEGINTIME", "ENDTIME",    "HST_DSP",    "HST_CHRT",
    "BAR_COLOR",  "SIG_COLOR",  "FREQ",      "HST_XLGND1", "HST_XLGND2", "HST_YLGND1",
    "HST_YLGND2", "LGND_COLOR", "COMPLETE",  "UPDATEDB",   "DOMAIN",     nullptr};
// The list is loaded in spcm_migrate_spr with a fixed count of 2, not a computed one, so a new
// column here needs that number changed too.
const char* const spcm_spr_out_columns[] = {"SPROUT", "OUTPUT", nullptr};
const char* const spcm_arc_columns[] = {
    "ARCHIVE",  "SUBGRP",   "SUBGRPT",  "HSTSNDMBX", "DATABASE", "SMP_TBL",
    "SUB_TBL",  "SUBGSIZE", "SUBGSIZT", "CURSMPCNT", "MOVSIZE",  "MOVSIZET",
    "ARCH_UPD", "SUBGTRIG", "SAMPTRIG", "COMPLETE",  "ACCPTRIG", "SAMPQUAN",
    "SAMPDSAB", "AUX1",     "AUX2",     "AUX3",      "DOMAIN",   nullptr};
const char* const spcm_sample_columns[] = {"SAMPTAG", "CHARNAME", "CHARTAG", "CHARCNTTAG",
                                           "AUX1",    "AUX2",     "AUX3",    nullptr};
const char* const spcm_calc_columns[] = {
    "CALCTYPE", "CALCTYPET", "CHARNAME", "CHARTAG", "CALCSIZE", "UCENTERV", "UCENTERT", "LCENTERV",
    "LCENTERT", "ULIMITV",   "ULIMITT",  "LLIMITV", "LLIMITT",  "USPECV",   "USPECT",   "LSPECV",
    "LSPECT",   "OFFSVAL",   "OFFSVALT", "SCALVAL", "SCALVALT", "EWMA",     "EWMAT",    nullptr};
const char* const spcm_rule_columns[] = {"RULE",       "ALARMTAG", "RULEENABLE",
                                         "RULEFILTER", "RULEPRI",  nullptr};

namespace {

// Shorthand for one of the old task descriptions in the shared state; reorg_set does the same for
// the new tables. The index is one of the SPCM_OLD_ or SPCM_RO_ constants and is not range
// checked.
TaskDesc* old_set(int i) {
    return &spcm_state()->old_acs[i];
}
TaskDesc* reorg_set(int i) {
    return &spcm_state()->reorg_acs[i];
}

// This and the three helpers below bind a kind of row to the column list it was read with, so that
// a row cannot be queried with the wrong list by accident.
const char* arc(const SpcmArchive* a, const char* column) {
    return spcm_col(a->row, spcm_arc_columns, column);
}
const char* calc_col(const SpcmRow* c, const char* column) {
    return spcm_col(c, spcm_calc_columns, column);
}
const char* rule_col(const SpcmRow* r, const char* column) {
    return spcm_col(r, spcm_rule_columns, column);
}
const char* spr_col(const SpcmRow* s, const char* column) {
    return spcm_col(s, spcm_spr_columns, column);
}

// The description of an old column, or null.
FieldDesc* old_field(int set, const char* table, const char* column) {
    TableDesc* t = anim_find_ct(old_set(set), table);
    return t ? cdb_find_field(t, column) : nullptr;
}

// The value of a pair of the row read with columns.
const char* pair(const SpcmRow* row, const char* const* columns, const char* tag, const char* value,
                 SpcmText* out, const FieldDesc* field = nullptr) {
    // A column pair holds a tag name and a fixed value; spcm_pair_value settles on one text for
    // both. The text goes into the caller's out buffer, so a second call with the same buffer
    // overwrites the first result.
    return spcm_pair_value(spcm_col(row, columns, tag), spcm_col(row, columns, value), field, out);
}

// The value of a pair that also becomes its tag's default when it has none.
const char* pair_default(const SpcmRow* row, const char* const* columns, const char* tag,
                         const char* value, SpcmText* out) {
    // The tag's default is set before the pair is evaluated. Use this variant where the old fixed
    // value must live on in the tag, and plain pair where the value is just read.
    spcm_default_tag(spcm_col(row, columns, tag), spcm_col(row, columns, value));
    return pair(row, columns, tag, value, out);
}

// A null pointer counts as empty, so column texts can be tested without a separate null check.
bool empty(const char* text) {
    return !text || !text[0];
}

// The characteristic name of a sample or calculation row ("CHAR" after
// the message when none).
const char* char_name(const SpcmRow* row, const char* const* columns, const char* missing,
                      SpcmText* out) {
    pair(row, columns, "CHARTAG", "CHARNAME", out);
    if (empty(out->text)) {
        // The substitute name is stored in out, so the caller works on with "CHAR" as if the row
        // had named it. Several unnamed rows therefore share one name.
        spcm_say(missing);
        fmt_snprintf(out->text, sizeof out->text, "%s", "CHAR");
    }
    return out->text;
}

// Replaces the SPR row's NBRREC by its absolute value.
void absolute_nbrrec(SpcmRow* spr) {
    const char* text = spr_col(spr, "NBRREC");
    // An empty NBRREC stays empty; without this return it would turn into "0".
    if (empty(text))
        return;
    SpcmText n;
    // A value of "-25" becomes "25". The change is made in the shared SPR list, and as the
    // absolute value of 25 is again 25, the plan and application steps can both call this for the
    // same row.
    spcm_put_col(spr, spcm_spr_columns, "NBRREC", spcm_number_text(std::labs(std::atol(text)), &n));
}

// The rule number of a rule row.
long rule_number(const SpcmRow* rule) {
    return std::atol(rule_col(rule, "RULE"));
}

const char* rule_name(long n) {
    // The rule's name comes from the definition of the old RULE column, so the table spccalo must
    // be known in the old archive set.
    return spcm_key_name(old_field(SPCM_OLD_ARC, "spccalo", "RULE"), n);
}

int append(TableDesc* t) {
    return spcm_append_row(t);
}

// Sets the plan key of a cleared plan row.
void plan_row(TableDesc* t, const SpcmArchive* a) {
    // Clearing comes first, since it would wipe keys set earlier. Plan rows pass no domain to
    // spcm_set_keys, unlike the application rows below; the archive name serves as the plan name.
    spcm_clear_row(t);
    spcm_set_keys(t, nullptr);
    spcm_set_field(t, "PLAN_NAME", arc(a, "ARCHIVE"));
}

// Sets domain and application name of a cleared application row.
void app_row(TableDesc* t, const SpcmArchive* a) {
    spcm_clear_row(t);
    // The application key is the archive's domain plus its name, so archives of the same name in
    // two domains give two applications.
    spcm_set_keys(t, arc(a, "DOMAIN"));
    spcm_set_field(t, "SPCAPPNAME", arc(a, "ARCHIVE"));
}

// A constant text into a tag-or-text column.
int set_constant(TableDesc* t, const char* column, const char* text) {
    // The empty text stands for "no tag", which leaves the constant as the sole source of the
    // column. No number map is given, so the text is not renumbered.
    return spcm_set_migrated(t, column, "", text, nullptr, nullptr, 0);
}

// One plan collection row.
int collection_row(TableDesc* t, const SpcmArchive* a, const char* name, const char* dimn_char) {
    // SUBGSIZE is taken from the archive row, so the collection rows of one plan carry the same
    // size whatever the characteristic.
    SpcmText size;
    plan_row(t, a);
    spcm_set_field(t, "DORC_NAME", name);
    spcm_set_field(t, "DIMN_CHAR", dimn_char);
    spcm_set_field(t, "SUBGSIZE", pair(a->row, spcm_arc_columns, "SUBGSIZT", "SUBGSIZE", &size));
    return append(t);
}

// The first n entries are compared. Callers place the candidate at names[n] beforehand, just
// outside that range, so it does not match itself.
bool listed(const SpcmText* names, int n, const char* name) {
    for (int i = 0; i < n; ++i)
        if (std::strcmp(names[i].text, name) == 0)
            return true;
    return false;
}

int count_rows(const SpcmRow* r) {
    int n = 0;
    for (; r; r = r->next)
        ++n;
    return n;
}

// The calculation type map's number for t (the map as it stands).
long mapped_type(long t) {
    return spcm_map_number(spcm_calc_type_map, 15, t);
}

// Makes the map give 2 for type 0 while the calculation has an SPR of
// CALCTYPE 2; restored by restore_map.
void adjust_map(const SpcmRow* spr, long t) {
    // The map is shared and is changed in place, so restore_map must follow before another
    // calculation is mapped. Type 0 with an SPR of CALCTYPE 2 gives 2 for that moment; without an
    // SPR, or with another type, the map is untouched.
    if (spr && t == 0 && std::atol(spr_col(spr, "CALCTYPE")) == 2)
        spcm_calc_type_map[0].new_number = 2;
}
void restore_map(void) {
    spcm_calc_type_map[0].new_number = 1;
}

// Walks the archives of one domain; a failing archive ends the walk.  0,
// -1 when an archive failed, -2 when the domain cannot be sought.
int migrate_domain(TableDesc* spcarc, const char* domain, SpcmRow* spr_list,
                   SpcmLocation** locations) {
    int r = spcm_seek_domain(spcarc, domain);
    // A domain without archives is no failure.
    if (r == ECM_NOTFND)
        return 0;
    if (r != 0) {
        spcm_say("DBERR");
        return -2;
    }
    const int count = spcm_count_columns(spcm_arc_columns);
    while (r == 0) {
        // Zeroing matters beyond the row pointers: the entry counter and the cp_done and cpk_done
        // flags start afresh for each archive.
        SpcmArchive a{};
        a.row = spcm_read_row(spcarc, spcm_arc_columns, count);
        int rc = spcm_load_archive(&a);
        if (rc == 0) {
            bool named = false;
            for (SpcmRow* s = a.samples; s && !named; s = s->next)
                named = !empty(spcm_col(s, spcm_sample_columns, "CHARNAME")) ||
                        !empty(spcm_col(s, spcm_sample_columns, "CHARTAG"));
            // When no sample names a characteristic, by text or by tag, SAMPQUAN is blanked. The
            // later steps test SAMPQUAN to choose between characteristics and the single dimension
            // DIMN, so this must happen before spcm_migrate_archive.
            if (!named)
                spcm_put_col(a.row, spcm_arc_columns, "SAMPQUAN", "");
            rc = spcm_migrate_archive(&a, spr_list, locations);
        }
        // The rows are released on success and failure alike. After a failed load
        // spcm_load_archive has already freed the samples and calculations and set both pointers
        // to null, so they are not freed twice.
        spcm_free_rows(a.samples);
        spcm_free_rows(a.calcs);
        spcm_free_rows(a.row);
        if (rc != 0)
            return -1; // the walk of this domain ends; the next domain's goes on
        r = spcm_next_in_domain(spcarc);
        // ECM_NOTFND is the normal end of the walk: it leaves the loop with r not 0 and the
        // function returns 0.
        if (r != 0 && r != ECM_NOTFND) {
            spcm_say("DBERR");
            return -1;
        }
    }
    return 0;
}

} // namespace

// ---- SPR list ----------------------------------------------------------------------

int spcm_migrate_spr(SpcmRow** spr_list) {
    StatmoveState* s = spcm_state();
    *spr_list = nullptr;
    spcm_say("CV_LOADSPR");
    TableDesc* spr = spcm_table(old_set(SPCM_OLD_SPR), "spr");
    TableDesc* out = spr ? spcm_table(old_set(SPCM_OLD_SPR), "sprovr") : nullptr;
    if (!spr || !out)
        return -1;
    // A nonzero answer is taken as "no such table": there is nothing to migrate, and the caller
    // gets success with an empty list.
    if (cdb_exists(spr, s->app) != 0)
        return 0;
    if (spcm_open_task_tables(old_set(SPCM_OLD_SPR)) != 0)
        return -1;
    int rc = 0;
    // tail points to the link where the next row belongs. After each domain it is moved on to the
    // last null link, so the next domain's rows are appended and the list keeps the order of the
    // domains.
    SpcmRow** tail = spr_list;
    const int count = spcm_count_columns(spcm_spr_columns);
    for (const AnimDomain* d = anim_domain_list(); d && rc == 0; d = d->next) {
        fmt_snprintf(anim_xref_domain, sizeof anim_xref_domain, "%s", d->name);
        rc = spcm_load_domain_rows(spr, d->name, spcm_spr_columns, count, tail);
        while (*tail)
            tail = &(*tail)->next;
    }
    // The output tags of an SPR become its children, found by domain and RCNAME. spcm_calc_spr
    // depends on them to connect an SPR with a calculation.
    for (SpcmRow* row = *spr_list; row && rc == 0; row = row->next) {
        spcm_set_keys(out, spr_col(row, "DOMAIN"));
        spcm_set_field(out, "RCNAME", spr_col(row, "RCNAME"));
        rc = spcm_load_rows(out, spcm_spr_out_columns, 2, &row->children);
    }
    // The tables are closed after a failed load too, and a failing close counts as a failure of
    // the whole load, so it must come before the list is judged below.
    if (spcm_close_task_tables(old_set(SPCM_OLD_SPR)) != 0)
        rc = -1;
    if (rc != 0) {
        // On failure the caller is left with a null list and has nothing to free.
        spcm_free_rows(*spr_list);
        *spr_list = nullptr;
    }
    return rc;
}

// Finds the SPR that writes one of this calculation's control limits: an output tag must equal the
// upper centre, upper limit or lower limit tag exactly. The first match in list order wins. The
// result points into spr_list, which keeps ownership, and null means that no SPR feeds the
// calculation.
SpcmRow* spcm_calc_spr(SpcmRow* spr_list, SpcmRow* calc) {
    const char* outputs[] = {calc_col(calc, "UCENTERT"), calc_col(calc, "ULIMITT"),
                             calc_col(calc, "LLIMITT")};
    for (SpcmRow* s = spr_list; s; s = s->next)
        for (SpcmRow* o = s->children; o; o = o->next) {
            const char* output = spcm_col(o, spcm_spr_out_columns, "OUTPUT");
            // The empty test keeps a calculation without limit tags from matching an output row
            // whose OUTPUT is empty as well.
            for (const char* want : outputs)
                if (!empty(want) && std::strcmp(output, want) == 0)
                    return s;
        }
    return nullptr;
}

// The column description goes along so that the text can be read by the definition of CALCTYPE.
// atol gives 0 for a text that does not start with a number, so such a calculation is handled as
// type 0.
long spcm_calc_type(SpcmRow* calc) {
    SpcmText t;
    pair(calc, spcm_calc_columns, "CALCTYPET", "CALCTYPE", &t,
         old_field(SPCM_OLD_ARC, "spccal", "CALCTYPE"));
    return std::atol(t.text);
}

// ---- Archives ----------------------------------------------------------------------

int spcm_migrate_archives(SpcmRow* spr_list, SpcmLocation** locations) {
    StatmoveState* s = spcm_state();
    TableDesc* spcarc = spcm_table(old_set(SPCM_OLD_ARC), "spcarc");
    if (!spcarc)
        return -1;
    if (cdb_exists(spcarc, s->app) != 0)
        return 0;
    // One old set is read and two new sets are written, and all three must be open before the
    // first archive is migrated.
    TaskDesc* sets[] = {old_set(SPCM_OLD_ARC), reorg_set(SPCM_RO_APP), reorg_set(SPCM_RO_PLAN)};
    for (int i = 0; i < 3; ++i) {
        if (spcm_open_task_tables(sets[i]) != 0) {
            // Just the sets opened so far are closed again: if the third fails to open, the first
            // two are closed.
            for (int j = 0; j < i; ++j)
                spcm_close_task_tables(sets[j]);
            return -1;
        }
    }
    int rc = 0;
    for (const AnimDomain* d = anim_domain_list(); d; d = d->next) {
        const int r = migrate_domain(spcarc, d->name, spr_list, locations);
        if (r != 0)
            rc = -1;
        // A result of -1 concerns one domain and the loop goes on with the next one, but -2 means
        // that the seek itself failed, which ends the loop. The sets are still closed below.
        if (r == -2)
            break;
    }
    for (TaskDesc* set : sets)
        if (spcm_close_task_tables(set) != 0)
            rc = -1;
    return rc;
}

int spcm_load_archive(SpcmArchive* a) {
    spcm_say("CV_LOADARC", arc(a, "ARCHIVE"));
    TaskDesc* set = old_set(SPCM_OLD_ARC);
    // Each lookup runs only if the one before succeeded, so a null in any of them ends up in rules
    // and a single test covers all three.
    TableDesc* samples = spcm_table(set, "spcarco");
    TableDesc* calcs = samples ? spcm_table(set, "spccal") : nullptr;
    TableDesc* rules = calcs ? spcm_table(set, "spccalo") : nullptr;
    if (!rules)
        return -1;
    // The description of CALCTYPE is needed further down to turn the stored number into the name
    // by which the rule table is keyed.
    FieldDesc* type = cdb_find_field(calcs, "CALCTYPE");
    if (!type) {
        spcm_say("CV_NO_FLDINCT", "CALCTYPE");
        return -1;
    }
    int rc = 0;
    // Samples and calculations hang on the same key, domain and archive name, so both tables are
    // set up in one loop before either is read.
    for (TableDesc* t : {samples, calcs}) {
        spcm_set_keys(t, arc(a, "DOMAIN"));
        spcm_set_field(t, "ARCH_NAME", arc(a, "ARCHIVE"));
    }
    rc = spcm_load_rows(samples, spcm_sample_columns, spcm_count_columns(spcm_sample_columns),
                        &a->samples);
    if (rc == 0)
        rc = spcm_load_rows(calcs, spcm_calc_columns, spcm_count_columns(spcm_calc_columns),
                            &a->calcs);
    // The rules of a calculation become its children. Their key has the calculation type as third
    // part, written as a name and not as the number held in the row.
    for (SpcmRow* c = a->calcs; c && rc == 0; c = c->next) {
        spcm_set_keys(rules, arc(a, "DOMAIN"));
        spcm_set_field(rules, "ARCH_NAME", arc(a, "ARCHIVE"));
        spcm_set_field(rules, "CALC", spcm_key_name(type, std::atol(calc_col(c, "CALCTYPE"))));
        rc = spcm_load_rows(rules, spcm_rule_columns, spcm_count_columns(spcm_rule_columns),
                            &c->children);
    }
    // A partly loaded archive is not handed on. Both pointers are reset because the caller frees
    // them again; a->row stays with the caller.
    if (rc != 0) {
        spcm_free_rows(a->samples);
        spcm_free_rows(a->calcs);
        a->samples = a->calcs = nullptr;
    }
    return rc;
}

// Runs the six steps in order and stops at the first failure, leaving the rows already appended in
// place. The order matters within each half: the definition comes first, then the collections,
// then the calculations, which append their own monitor rows.
int spcm_migrate_archive(SpcmArchive* a, SpcmRow* spr_list, SpcmLocation** locations) {
    spcm_say("CV_MIGARC", arc(a, "ARCHIVE"));
    int rc = spcm_migrate_plan(a);
    if (rc == 0)
        rc = spcm_migrate_plan_collections(a);
    if (rc == 0)
        rc = spcm_migrate_plan_calcs(a, spr_list);
    if (rc == 0)
        rc = spcm_migrate_application(a, locations);
    if (rc == 0)
        rc = spcm_migrate_app_collections(a);
    if (rc == 0)
        rc = spcm_migrate_app_calcs(a, spr_list);
    return rc;
}

// ---- Plan --------------------------------------------------------------------------

int spcm_migrate_plan(SpcmArchive* a) {
    TableDesc* t = spcm_table(reorg_set(SPCM_RO_PLAN), "spcpdefs");
    if (!t)
        return -1;
    // The plan is named after the archive, and spcm_migrate_application writes the same name into
    // PLAN_NAME, which ties the two together.
    plan_row(t, a);
    for (const char* column : {"RESTRICT", "REJNEWNAME", "ACCEPTSAMP"})
        if (spcm_set_field(t, column, "0") != 0)
            return -1;
    return append(t);
}

int spcm_migrate_plan_collections(SpcmArchive* a) {
    TableDesc* t = spcm_table(reorg_set(SPCM_RO_PLAN), "spcpcoll");
    if (!t)
        return -1;
    const bool per_char = !empty(arc(a, "SAMPQUAN"));
    // Without SAMPQUAN the samples are measurements of one dimension, so a single row named DIMN
    // with DIMN_CHAR 0 stands for them, however many there are. An archive without samples gets no
    // row.
    if (!per_char)
        return a->samples ? collection_row(t, a, "DIMN", "0") : 0;
    // The list can hold one name for each source row. The extra element keeps the allocation above
    // zero bytes when there are neither samples nor calculations.
    const int most = count_rows(a->samples) + count_rows(a->calcs);
    auto* names = static_cast<SpcmText*>(spcm_alloc(sizeof(SpcmText) * (most + 1)));
    int n = 0, rc = 0;
    for (SpcmRow* s = a->samples; s && rc == 0; s = s->next) {
        // The candidate goes into the first free slot, and n moves on only if the name is new.
        // Samples A, B, A and a calculation on B fill slots 0 and 1; the later A and B land in
        // slot 2, are found listed and leave n at 2, so two rows are written.
        char_name(s, spcm_sample_columns, "CV_NO_COLLCHAR", &names[n]);
        if (listed(names, n, names[n].text))
            continue;
        rc = collection_row(t, a, names[n++].text, "1");
    }
    // Calculations may name a characteristic that no sample has, and that one needs a collection
    // row as well. The list is carried over from the samples, so a shared name is not written
    // twice.
    for (SpcmRow* c = a->calcs; c && rc == 0; c = c->next) {
        char_name(c, spcm_calc_columns, "CV_NO_COLLCHAR", &names[n]);
        if (listed(names, n, names[n].text))
            continue;
        rc = collection_row(t, a, names[n++].text, "1");
    }
    std::free(names);
    return rc;
}

int spcm_migrate_plan_calcs(SpcmArchive* a, SpcmRow* spr_list) {
    TableDesc* t = spcm_table(reorg_set(SPCM_RO_PLAN), "spcpcalc");
    if (!t)
        return -1;
    const char* const* C = spcm_calc_columns;
    int rc = 0;
    for (SpcmRow* c = a->calcs; c && rc == 0; c = c->next) {
        const long type = spcm_calc_type(c);
        const int cls = spcm_calc_class(type);
        SpcmRow* spr = spcm_calc_spr(spr_list, c);
        SpcmText v;
        plan_row(t, a);
        // The map is adjusted just for the one lookup and put back at once, so that the monitor
        // rows and the next calculation see the normal map.
        adjust_map(spr, type);
        spcm_set_field(t, "CALC_NAME", spcm_number_text(mapped_type(type), &v));
        restore_map();
        // Besides filling the plan, these calls hand the old fixed limits to their tags as
        // defaults. The application row written later refers to the tags alone.
        spcm_set_field(t, "PRECNTLCTR", pair_default(c, C, "UCENTERT", "UCENTERV", &v));
        spcm_set_field(t, "PRECNTLUCL", pair_default(c, C, "ULIMITT", "ULIMITV", &v));
        spcm_set_field(t, "PRECNTLLCL", pair_default(c, C, "LLIMITT", "LLIMITV", &v));
        // Class 2 calculations work on a characteristic and take its name; the other classes work
        // on the dimension DIMN and therefore also need specification limits, offset and scale.
        if (cls == 2) {
            spcm_set_field(t, "DORC_NAME", char_name(c, C, "CV_NO_CALCCHAR", &v));
        } else {
            spcm_set_field(t, "DORC_NAME", "DIMN");
            spcm_set_field(t, "DIMN_USL", pair_default(c, C, "USPECT", "USPECV", &v));
            spcm_set_field(t, "DIMN_LSL", pair_default(c, C, "LSPECT", "LSPECV", &v));
            spcm_set_field(t, "OFFSET", pair_default(c, C, "OFFSVALT", "OFFSVAL", &v));
            spcm_set_field(t, "SCALE", pair_default(c, C, "SCALVALT", "SCALVAL", &v));
        }
        if (type == 5)
            spcm_set_field(t, "CONSTANT", pair_default(c, C, "EWMAT", "EWMA", &v));
        // For type 4 the two centre lines are turned into a middle and a distance. With an upper
        // centre of 12 and a lower one of 8, PRECNTLCTR becomes 10, replacing the value set above,
        // and CONSTANT becomes 4. The test also fills v, from which hi is read before the next
        // pair call overwrites it.
        if (type == 4 && cls != 2 && !empty(pair(c, C, "UCENTERT", "UCENTERV", &v))) {
            // The centre lines may hold fractions: read as numbers.
            const double hi = std::strtod(v.text, nullptr);
            const double lo = std::strtod(pair(c, C, "LCENTERT", "LCENTERV", &v), nullptr);
            fmt_snprintf(v.text, sizeof v.text, "%.8g", (hi + lo) / 2);
            spcm_set_field(t, "PRECNTLCTR", v.text);
            fmt_snprintf(v.text, sizeof v.text, "%.8g", std::fabs(hi - lo));
            spcm_set_field(t, "CONSTANT", v.text);
        }
        // Class 3 has its size set here: type 10 uses single values, types 3, 5 and 6 the moving
        // size of the archive. Other types leave CALC_SIZE as plan_row cleared it.
        if (cls == 3) {
            if (type == 10)
                spcm_set_field(t, "CALC_SIZE", "1");
            else if (type == 3 || type == 5 || type == 6)
                spcm_set_field(t, "CALC_SIZE",
                               pair(a->row, spcm_arc_columns, "MOVSIZET", "MOVSIZE", &v));
        }
        if (spr) {
            absolute_nbrrec(spr);
            spcm_set_field(t, "LIMIT_PTS", pair(spr, spcm_spr_columns, "NBRRECT", "NBRREC", &v));
        }
        rc = append(t);
        // The monitors follow only after the calculation row is appended, because they may use the
        // spcpcalc row for capability entries and would overwrite an unsaved one.
        if (rc == 0)
            rc = spcm_migrate_plan_monitors(a, c, type);
    }
    return rc;
}

int spcm_migrate_plan_monitors(SpcmArchive* a, SpcmRow* c, long type) {
    TaskDesc* set = reorg_set(SPCM_RO_PLAN);
    TableDesc* mon = spcm_table(set, "spcpmon");
    // This is the table the caller fills as well; the caller's row must be appended before this
    // call and is built anew with plan_row afterwards.
    TableDesc* calc = mon ? spcm_table(set, "spcpcalc") : nullptr;
    if (!calc)
        return -1;
    const char* const* C = spcm_calc_columns;
    const int cls = spcm_calc_class(type);
    int rc = 0;
    for (SpcmRow* r = c->children; r && rc == 0; r = r->next) {
        const long n = rule_number(r);
        SpcmText v;
        // Rules 0 to 8 become monitor rows, 12 and 13 become capability calculations, and 14 and
        // 15 just give a message. Other numbers pass without a row; rule 11 is picked up by
        // spcm_migrate_app_calcs for the output tag.
        if (n >= 0 && n <= 8) {
            plan_row(mon, a);
            spcm_set_field(mon, "CALC_NAME", spcm_number_text(mapped_type(type), &v));
            spcm_set_field(mon, "DORC_NAME",
                           cls == 2 ? pair(c, C, "CHARTAG", "CHARNAME", &v) : "DIMN");
            spcm_set_field(mon, "RULE_NAME", rule_name(n));
            spcm_tag_default(rule_col(r, "RULEFILTER"), nullptr, v.text, sizeof v.text);
            // A filter tag without a default gets "3" for rule 4 and "0" for the other rules.
            if (empty(v.text))
                fmt_snprintf(v.text, sizeof v.text, "%s", n == 4 ? "3" : "0");
            spcm_set_field(mon, "RULE_FILT", v.text);
            spcm_set_field(mon, "RULE_SEQ", rule_col(r, "RULEPRI"));
            rc = append(mon);
        } else if (n == 12 || n == 13) {
            // The flags belong to the archive, not to the calculation, so a plan gets at most one
            // row for rule 12 and one for rule 13. The first calculation that has the rule
            // supplies the limits and size; later ones are reported and skipped.
            int* done = n == 12 ? &a->cp_done : &a->cpk_done;
            if (*done) {
                spcm_say(n == 12 ? "CV_DUP_CP" : "CV_DUP_CPK");
                continue;
            }
            *done = 1;
            plan_row(calc, a);
            spcm_set_field(calc, "CALC_NAME",
                           spcm_number_text(spcm_map_number(spcm_capability_map, 2, n), &v));
            spcm_set_field(calc, "DORC_NAME", "DIMN");
            spcm_set_field(calc, "DIMN_USL", pair_default(c, C, "USPECT", "USPECV", &v));
            spcm_set_field(calc, "DIMN_LSL", pair_default(c, C, "LSPECT", "LSPECV", &v));
            long m = 1;
            // CALCSIZE is multiplied by the subgroup size, except for type 10, where the factor
            // stays 1. A CALCSIZE of 20 with subgroups of 5 gives 100, and with type 10 it gives
            // 20.
            if (type != 10)
                m = std::atol(pair(a->row, spcm_arc_columns, "SUBGSIZT", "SUBGSIZE", &v));
            spcm_set_field(calc, "CALC_SIZE",
                           spcm_number_text(std::atol(calc_col(c, "CALCSIZE")) * m, &v));
            rc = append(calc);
        } else if (n == 14 || n == 15) {
            spcm_say("CV_NO_GRAND", rule_name(n));
        }
    }
    return rc;
}

// ---- Application -------------------------------------------------------------------

int spcm_migrate_application(SpcmArchive* a, SpcmLocation** locations) {
    TableDesc* t = spcm_table(reorg_set(SPCM_RO_APP), "spcadefs");
    if (!t)
        return -1;
    const char* const* A = spcm_arc_columns;
    app_row(t, a);
    if (set_constant(t, "PLAN_NAME", arc(a, "ARCHIVE")) != 0 ||
        spcm_set_migrated(t, "SUB_NAME", arc(a, "SUBGRPT"), arc(a, "SUBGRP"), nullptr, nullptr,
                          0) != 0)
        return -1;
    spcm_set_field(t, "SPCHISTMBX", arc(a, "HSTSNDMBX"));
    spcm_set_field(t, "HIST_ALIAS", arc(a, "DATABASE"));
    // The location is looked up by the pair of sample and subgroup table. The list is passed
    // through from the caller of the whole step, so it spans the archives of all domains walked.
    spcm_set_field(t, "LOC_NAME",
                   spcm_find_location(locations, arc(a, "SMP_TBL"), arc(a, "SUB_TBL"))->alias);
    spcm_set_field(t, "APPSTATUS", arc(a, "ARCH_UPD"));
    spcm_set_field(t, "ACCEPTDATA", arc(a, "SAMPTRIG"));
    spcm_set_field(t, "ACCEPTCOMP", arc(a, "COMPLETE"));
    if (spcm_set_tag_field(t, "APPDISABLE", arc(a, "SAMPDSAB"), arc(a, "ARCHIVE")) != 0)
        return -1;
    SpcmText v;
    const bool per_char = !empty(spcm_col(a->row, A, "SAMPQUAN"));
    // Without SAMPQUAN the quantity is the number of sample rows, so an archive with five samples
    // accepts "5". An archive whose SAMPQUAN was blanked in migrate_domain takes this way too.
    spcm_set_field(t, "ACCEPTQTY",
                   per_char ? arc(a, "SAMPQUAN") : spcm_number_text(count_rows(a->samples), &v));
    if (per_char)
        spcm_set_field(t, "COLLDATA", arc(a, "ACCPTRIG"));
    return append(t);
}

int spcm_migrate_app_collections(SpcmArchive* a) {
    TaskDesc* set = reorg_set(SPCM_RO_APP);
    TableDesc* coll = spcm_table(set, "spcacoll");
    TableDesc* aux = coll ? spcm_table(set, "spcaaux") : nullptr;
    if (!aux)
        return -1;
    const char* const* S = spcm_sample_columns;
    const bool per_char = !empty(arc(a, "SAMPQUAN"));
    long k = 0;
    int rc = 0;
    for (SpcmRow* s = a->samples; s && rc == 0; s = s->next) {
        SpcmText name;
        // The number counts sample rows from 1, and the name links a collection row with its
        // auxiliary rows. Unlike in the plan, samples of the same characteristic are not merged,
        // since each has its own tags.
        fmt_snprintf(name.text, sizeof name.text, "COLL%ld", ++k);
        app_row(coll, a);
        spcm_set_field(coll, "AUX_TABLE", name.text);
        // Per characteristic, the sample tag delivers the failures and the count tag the defects;
        // for the dimension DIMN the same sample tag is the measured value.
        if (per_char) {
            spcm_set_migrated(coll, "DORC_NAME", spcm_col(s, S, "CHARTAG"),
                              spcm_col(s, S, "CHARNAME"), nullptr, nullptr, 0);
            spcm_set_field(coll, "DIMN_CHAR", "1");
            spcm_set_field(coll, "INSP_FAIL", spcm_col(s, S, "SAMPTAG"));
            spcm_set_field(coll, "INSP_DEF", spcm_col(s, S, "CHARCNTTAG"));
        } else {
            set_constant(coll, "DORC_NAME", "DIMN");
            spcm_set_field(coll, "DIMN_CHAR", "0");
            spcm_set_field(coll, "MEAS_VAL", spcm_col(s, S, "SAMPTAG"));
        }
        rc = append(coll);
        // Up to three auxiliary rows follow, one for each filled AUX column, and the column's own
        // name is stored as the field name. The rc test skips the remaining columns after a failed
        // append, as this loop has no other stop.
        for (const char* column : {"AUX1", "AUX2", "AUX3"}) {
            if (rc != 0 || empty(spcm_col(s, S, column)))
                continue;
            app_row(aux, a);
            spcm_set_field(aux, "AUX_TABLE", name.text);
            spcm_set_field(aux, "AUX_FIELD", column);
            spcm_set_field(aux, "AUX_DATA", spcm_col(s, S, column));
            rc = append(aux);
        }
    }
    return rc;
}

int spcm_migrate_app_calcs(SpcmArchive* a, SpcmRow* spr_list) {
    TableDesc* t = spcm_table(reorg_set(SPCM_RO_APP), "spcacalc");
    if (!t)
        return -1;
    const FieldDesc* type_field = old_field(SPCM_OLD_ARC, "spccal", "CALCTYPE");
    int rc = 0;
    for (SpcmRow* c = a->calcs; c && rc == 0; c = c->next) {
        const long type = spcm_calc_type(c);
        const int cls = spcm_calc_class(type);
        SpcmRow* spr = spcm_calc_spr(spr_list, c);
        // The number is kept in a local because a->entry moves on while the monitors are written.
        // If the first calculation has rules 12 and 13, it is CALC1, they become CALC2 and CALC3,
        // and the next calculation is CALC4.
        const long entry = ++a->entry;
        SpcmText v;
        app_row(t, a);
        fmt_snprintf(v.text, sizeof v.text, "CALC%ld", entry);
        spcm_set_field(t, "ENTRY_NAME", v.text);
        adjust_map(spr, type);
        rc = spcm_set_migrated(t, "CALC_NAME", calc_col(c, "CALCTYPET"), calc_col(c, "CALCTYPE"),
                               type_field, spcm_calc_type_map, 15);
        // The map is restored before rc is tested, so a failure cannot leave the changed entry
        // behind for the next archive.
        restore_map();
        if (rc != 0)
            break;
        if (cls == 2)
            spcm_set_migrated(t, "DORC_NAME", calc_col(c, "CHARTAG"), calc_col(c, "CHARNAME"),
                              nullptr, nullptr, 0);
        else
            set_constant(t, "DORC_NAME", "DIMN");
        if (cls == 1 || cls == 2)
            spcm_set_field(t, "CALCTRIG", arc(a, "SUBGTRIG"));
        if (cls != 2) {
            // The application stores the tag names here, where the plan stored values; the tags
            // received their defaults in spcm_migrate_plan_calcs.
            spcm_set_field(t, "DIMN_USL", calc_col(c, "USPECT"));
            spcm_set_field(t, "DIMN_LSL", calc_col(c, "LSPECT"));
            spcm_set_field(t, "OFFSET", calc_col(c, "OFFSVALT"));
            spcm_set_field(t, "SCALE", calc_col(c, "SCALVALT"));
            // CONSTANT follows the type as in the plan, but for type 4 it names the lower centre
            // tag instead of a computed distance.
            if (type == 5)
                spcm_set_field(t, "CONSTANT", calc_col(c, "EWMAT"));
            else if (type == 4)
                spcm_set_field(t, "CONSTANT", calc_col(c, "LCENTERT"));
        }
        // Classes 1 and 2 take the subgroup size tag, and otherwise types 3 and 6 take the moving
        // size tag. For the remaining types the column stays cleared.
        if (cls == 1 || cls == 2)
            spcm_set_field(t, "CALC_SIZE", arc(a, "SUBGSIZT"));
        else if (type == 3 || type == 6)
            spcm_set_field(t, "CALC_SIZE", arc(a, "MOVSIZET"));
        if (cls != 3)
            spcm_set_field(t, "CURRCALCSZ", arc(a, "CURSMPCNT"));
        spcm_set_field(t, "CENTER", calc_col(c, "UCENTERT"));
        spcm_set_field(t, "UCL", calc_col(c, "ULIMITT"));
        spcm_set_field(t, "LCL", calc_col(c, "LLIMITT"));
        // Rule 11 is not a monitor: its alarm tag is where the calculation's result goes. If the
        // rule occurs more than once, the first row counts.
        for (SpcmRow* r = c->children; r; r = r->next)
            if (rule_number(r) == 11) {
                spcm_set_field(t, "CALCOUTPUT", rule_col(r, "ALARMTAG"));
                break;
            }
        if (spr) {
            absolute_nbrrec(spr);
            const char* pairs[][2] = {
                {"LIMITTRIG", "RCTRIG"}, {"LIMIT_PTS", "NBRRECT"}, {"LIMITCOMP", "COMPLETE"}};
            for (auto& p : pairs) {
                // The SPR may live in another domain than the archive, so its tags are passed
                // through spcm_move_tag_domain with the archive's domain before the row refers to
                // them.
                spcm_move_tag_domain(spr_col(spr, p[1]), arc(a, "DOMAIN"));
                spcm_set_field(t, p[0], spr_col(spr, p[1]));
            }
        }
        rc = append(t);
        // The calculation row must be appended first, since the monitors may reuse the spcacalc
        // row. They get entry, not a->entry, to name the calculation they belong to.
        if (rc == 0)
            rc = spcm_migrate_app_monitors(a, c, entry);
    }
    return rc;
}

int spcm_migrate_app_monitors(SpcmArchive* a, SpcmRow* c, long entry) {
    TaskDesc* set = reorg_set(SPCM_RO_APP);
    TableDesc* mon = spcm_table(set, "spcamon");
    TableDesc* calc = mon ? spcm_table(set, "spcacalc") : nullptr;
    if (!calc)
        return -1;
    int rc = 0;
    for (SpcmRow* r = c->children; r && rc == 0; r = r->next) {
        const long n = rule_number(r);
        SpcmText v;
        if (n >= 0 && n <= 8) {
            app_row(mon, a);
            // The monitor finds its calculation by this name, so it must be built in the same form
            // as ENTRY_NAME in spcm_migrate_app_calcs.
            fmt_snprintf(v.text, sizeof v.text, "CALC%ld", entry);
            spcm_set_field(mon, "ENTRY_NAME", v.text);
            spcm_set_field(mon, "RULE_NAME", rule_name(n));
            spcm_set_field(mon, "RULEALARM", rule_col(r, "ALARMTAG"));
            spcm_set_field(mon, "RULEENABLE", rule_col(r, "RULEENABLE"));
            spcm_set_field(mon, "RULE_FILT", rule_col(r, "RULEFILTER"));
            rc = append(mon);
        } else if (n == 12 || n == 13) {
            app_row(calc, a);
            // A capability calculation is an entry of its own and takes the next free number. The
            // done flags are not consulted here: each rule 12 or 13 row gets an entry, as each has
            // its own output tag, while the plan holds one row per kind.
            fmt_snprintf(v.text, sizeof v.text, "CALC%ld", ++a->entry);
            spcm_set_field(calc, "ENTRY_NAME", v.text);
            spcm_set_field(calc, "DIMN_USL", calc_col(c, "USPECT"));
            spcm_set_field(calc, "DIMN_LSL", calc_col(c, "LSPECT"));
            spcm_set_field(calc, "CALC_NAME",
                           spcm_number_text(spcm_map_number(spcm_capability_map, 2, n), &v));
            set_constant(calc, "DORC_NAME", "DIMN");
            spcm_set_field(calc, "CALCOUTPUT", rule_col(r, "ALARMTAG"));
            rc = append(calc);
        } else if (n == 14 || n == 15) {
            spcm_say("CV_NO_GRAND", rule_name(n));
        }
    }
    return rc;
}
