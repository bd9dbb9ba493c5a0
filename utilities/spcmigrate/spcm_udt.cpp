// spcm_udt: the tables that come from no one archive or chart: the
// user-defined auxiliary columns, run rules and cause codes, the SPC
// factors, and the SPC programs of the application's system table.
//
// " -tGRAPH" is appended to a command line only when it fits the field:
// a line it would overflow is reported (CV_CMDLINE_LONG) and kept as it was.
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "anim/anim.h"
#include "anim/anim_db.h"
#include "base/fmt.h"
#include "cfgdb/ac_parse.h"
#include "cfgdb/cdb.h"
#include "cfgdb/cdb_err.h"
#include "utilities/spcmigrate/spcm.h"

namespace {

// The pointer leads into the run's shared state, so callers open and close the set but do not own
// it. The index is not checked: it has to be one of the SPCM_RO_ values.
TaskDesc* reorg_set(int i) {
    return &spcm_state()->reorg_acs[i];
}

// The built-in run rules: type, zone, points to violate, points to
// invalidate, for rule numbers 0 to 8.
const long kRunRules[9][4] = {{0, 3, 1, 1},   {0, 0, 2, 3}, {0, 1, 4, 5},
                              {0, 2, 8, 8},   {2, 2, 7, 7}, {1, 2, 15, 15},
                              {1, 2, 23, 25}, {0, 1, 8, 8}, {0, 1, 15, 25}};

// Factor name and description. A name must be spelled as in kFactorValues, because the text in
// FACT_NAME is all that ties a value row to its factor here.
const char* const kFactorNames[][2] = {{"A2", "Avg Factors"},
                                       {"D3", "Range Factors"},
                                       {"D4", "Range Factors"},
                                       {"E2", "Indiv Factors"}};

// Name, subgroup size, value: stored as these texts.
const char* const kFactorValues[][3] = {
    {"D3", "13", "0.308"}, {"D3", "14", "0.329"}, {"D3", "15", "0.348"}, {"D3", "16", "0.364"},
    {"D3", "17", "0.379"}, {"D3", "18", "0.392"}, {"D3", "20", "0.414"}, {"D3", "22", "0.434"},
    {"D4", "5", "2.115"},  {"D4", "12", "1.716"}, {"D4", "13", "1.692"}, {"D4", "14", "1.671"},
    {"D4", "15", "1.652"}, {"D4", "16", "1.636"}, {"D4", "17", "1.621"}, {"D4", "18", "1.608"},
    {"D4", "20", "1.586"}, {"D4", "22", "1.566"}, {"E2", "2", "2.660"},  {"E2", "11", "0.927"}};

// A cleared row without domain or keys.
void new_row(TableDesc* t) {
    spcm_clear_row(t);
    spcm_set_keys(t, nullptr);
}

// Opens the set and finds the table; null (the set released) on failure.
TableDesc* open_table(TaskDesc* set, const char* name) {
    TableDesc* t = spcm_table(set, name);
    if (!t || spcm_open_task_tables(set) != 0)
        return nullptr;
    return t;
}

// Closes the set, keeping rc or making it -1 when the close fails.
int close_set(TaskDesc* set, int rc) {
    // The close is tried whatever rc is, so a run whose appends failed still closes its tables,
    // and an earlier -1 is not turned back into 0 by a good close.
    return spcm_close_task_tables(set) != 0 ? -1 : rc;
}

// One sys row by its name; 0 done, 1 the row was deleted (the table stands
// on the next one), -1 after a failed rewrite or delete.
int update_sys_row(TableDesc* sys, const AnimDomain* d) {
    // The tests below work on a copy, so they do not depend on the row's own field, which the
    // branches overwrite. The new names SPCDATA and SPCGRAPH match none of the tests: a row met a
    // second time is left alone and does not get the option appended twice.
    char name[SPCM_SLOT_SIZE];
    fmt_snprintf(name, sizeof name, "%s", spcm_get_field(sys, "NAME"));
    if (std::strcmp(name, "SPCLOG") == 0) {
        spcm_set_field(sys, "NAME", "SPCDATA");
        spcm_set_field(sys, "PATH", "bin/controlix");
        return spcm_rewrite_row(sys);
    }
    if (std::strcmp(name, "SPCVIEW") == 0) {
        spcm_set_field(sys, "NAME", "SPCGRAPH");
        spcm_set_field(sys, "PATH", "bin/controlix");
        // Only a domain without a parent (null or empty text) gets the option. In other domains
        // the row is renamed and its command line stays as it is.
        if (!d->parent || !d->parent[0]) {
            const FieldDesc* f = cdb_find_field(sys, "CMDLINE");
            char line[512];
            fmt_snprintf(line, sizeof line, "%s -tGRAPH", spcm_get_field(sys, "CMDLINE"));
            // The option with its leading space takes 8 characters. With a field width of 80, a
            // command line of 72 characters still fits, while one of 73 is reported. A missing
            // CMDLINE field is reported the same way. In either case the new name and path are
            // still written below.
            if (f && std::strlen(line) <= static_cast<size_t>(f->width))
                spcm_set_field(sys, "CMDLINE", line);
            else
                spcm_say("CV_CMDLINE_LONG", d->name);
        }
        return spcm_rewrite_row(sys);
    }
    if (std::strcmp(name, "SPR") == 0)
        return spcm_delete_row(sys) == 0 ? 1 : -1;
    return 0;
}

// The sys rows of one domain.  0, or -1 when a row could not be read or
// changed.
int update_sys_domain(TableDesc* sys, const AnimDomain* d) {
    // A domain without sys rows ends the loop at once with ECM_NOTFND, which counts as success
    // below. Any other non-zero result, from the seek or from a later step, is a database error.
    int r = spcm_seek_domain(sys, d->name);
    while (r == 0) {
        const int done = update_sys_row(sys, d);
        if (done < 0)
            return -1;
        // After a delete the table already stands on the following row, so stepping on would skip
        // that row unexamined. The row may belong to another domain, or there may be none, hence
        // the check of status and domain before the loop goes round with r still 0.
        if (done == 1) {
            // Deleted: the next row is examined where the table stands.
            const bool on_row = sys->open && sys->open->status == 0 &&
                                std::strcmp(spcm_get_field(sys, sys->domain->name), d->name) == 0;
            if (!on_row)
                return 0;
            continue;
        }
        r = spcm_next_in_domain(sys);
    }
    if (r != ECM_NOTFND) {
        spcm_say("DBERR");
        return -1;
    }
    return 0;
}

} // namespace

int spcm_migrate_aux_columns(void) {
    spcm_say("CV_MIGUDAUX");
    TaskDesc* set = reorg_set(SPCM_RO_UDAUX);
    TableDesc* t = open_table(set, "spcudaux");
    if (!t)
        return -1;
    int rc = 0;
    new_row(t);
    spcm_set_field(t, "AUX_TYPE", "3");
    spcm_set_field(t, "AUX_WIDTH", "17");
    // Alias and column get the same text. Type and width are set once before the loop, so the
    // three rows share them as long as nothing clears the row in between. A failed append is
    // remembered in rc and the remaining columns are still tried.
    for (const char* column : {"AUX1", "AUX2", "AUX3"}) {
        spcm_set_field(t, "AUX_ALIAS", column);
        spcm_set_field(t, "AUX_COLUMN", column);
        if (spcm_append_row(t) != 0)
            rc = -1;
    }
    return close_set(set, rc);
}

int spcm_migrate_rules(void) {
    spcm_say("CV_MIGUDRR");
    TaskDesc* old = &spcm_state()->old_acs[SPCM_OLD_RULES];
    TableDesc* rules = spcm_table(old, "spcrules");
    if (!rules)
        return -1;
    // The old table's field description is needed later to turn the numbers 0 to 8 into rule name
    // texts, so its absence ends the step before any table is opened.
    FieldDesc* name_field = cdb_find_field(rules, "RULE_NAME");
    if (!name_field) {
        spcm_say("CV_NO_FLDINCT", "RULE_NAME");
        return -1;
    }
    static const char* const columns[] = {"RULE_NAME", "RULE_MNEM", "RULE_PRI", nullptr};
    SpcmRow* list = nullptr;
    if (spcm_open_task_tables(old) != 0)
        return -1;
    // The old rows are read into memory and the old tables closed before the new set is opened.
    // From here on only the list is used, and each way out must free it.
    int rc = spcm_load_domain_rows(rules, nullptr, columns, 3, &list);
    if (spcm_close_task_tables(old) != 0)
        rc = -1;
    TaskDesc* set = reorg_set(SPCM_RO_UDRR);
    TableDesc* t = rc == 0 ? open_table(set, "spcudrr") : nullptr;
    if (!t) {
        spcm_free_rows(list);
        return -1;
    }
    // Nine rows are written whatever the old table held. Old rows supply only the display text and
    // the priority; old rules that match none of the nine numbers are dropped.
    for (long n = 0; n <= 8; ++n) {
        const char* name = spcm_key_name(name_field, n);
        const SpcmRow* old_row = nullptr;
        // The first match wins, either by the exact name text or by a leading number: "3" and "3
        // x" both match rule 3. The digit test is needed because atol gives 0 for plain words,
        // which would otherwise all match rule 0.
        for (const SpcmRow* r = list; r && !old_row; r = r->next) {
            const char* have = spcm_col(r, columns, "RULE_NAME");
            if (std::strcmp(have, name) == 0 ||
                (have[0] >= '0' && have[0] <= '9' && std::atol(have) == n))
                old_row = r;
        }
        SpcmText v;
        new_row(t);
        spcm_set_field(t, "RULE_NAME", name);
        const char* mnemonic = spcm_col(old_row, columns, "RULE_MNEM");
        // Without an old row, or with an empty mnemonic, the rule's name is shown instead, so the
        // display text does not come out blank for lack of a mnemonic.
        spcm_set_field(t, "RULE_DISP", old_row && mnemonic[0] ? mnemonic : name);
        if (old_row)
            spcm_set_field(t, "RULE_PRIO", spcm_col(old_row, columns, "RULE_PRI"));
        const char* const numbers[] = {"RULE_TYPE", "RULE_ZONE", "PTS_TO_VIO", "PTS_TO_INV"};
        // The numbers come from the built-in table and not from the old row. Rule 5, for example,
        // gets type 1, zone 2, and 15 for both point counts.
        for (int i = 0; i < 4; ++i)
            spcm_set_field(t, numbers[i], spcm_number_text(kRunRules[n][i], &v));
        if (spcm_append_row(t) != 0)
            rc = -1;
    }
    spcm_free_rows(list);
    return close_set(set, rc);
}

int spcm_migrate_cause_codes(void) {
    spcm_say("CV_MIGUDCC");
    TaskDesc* old = &spcm_state()->old_acs[SPCM_OLD_CAUSE];
    TableDesc* causes = spcm_table(old, "spccaus");
    if (!causes || spcm_open_task_tables(old) != 0)
        return -1;
    static const char* const cause_columns[] = {"CAUS_NAME", "DOMAIN", nullptr};
    static const char* const code_columns[] = {"CAUS_CODE", "DESCR", nullptr};
    SpcmRow* list = nullptr;
    // tail points at the link where the next domain's rows are to be hung. After each load it is
    // moved to the last null link, so the domains form one list in domain order.
    SpcmRow** tail = &list;
    for (const AnimDomain* d = anim_domain_list(); d; d = d->next) {
        if (spcm_load_domain_rows(causes, d->name, cause_columns, 2, tail) != 0)
            break; // the rows read so far are kept
        while (*tail)
            tail = &(*tail)->next;
    }
    TableDesc* codes = spcm_table(old, "spccauso");
    int rc = codes ? 0 : -1;
    // Each cause's codes are hung below it as children. Domain and cause name are set as the
    // search values first, since the same cause name can occur in several domains. The first
    // failed load stops the loop.
    for (SpcmRow* c = list; c && rc == 0; c = c->next) {
        spcm_set_keys(codes, spcm_col(c, cause_columns, "DOMAIN"));
        spcm_set_field(codes, "CAUS_NAME", spcm_col(c, cause_columns, "CAUS_NAME"));
        rc = spcm_load_rows(codes, code_columns, 2, &c->children);
    }
    if (spcm_close_task_tables(old) != 0)
        rc = -1;
    TaskDesc* set = reorg_set(SPCM_RO_UDCC);
    TableDesc* t = rc == 0 ? open_table(set, "spcudcc") : nullptr;
    if (!t) {
        spcm_free_rows(list);
        return -1;
    }
    // The two levels are flattened into one row per code, with the cause name repeated as its
    // class. A cause without codes therefore yields no row, and the domain, used only to find the
    // codes, is not carried over.
    for (SpcmRow* c = list; c; c = c->next)
        for (SpcmRow* code = c->children; code; code = code->next) {
            new_row(t);
            spcm_set_field(t, "ASSIGNABLE", "1");
            spcm_set_field(t, "CODE_CLASS", spcm_col(c, cause_columns, "CAUS_NAME"));
            spcm_set_field(t, "CODE_NAME", spcm_col(code, code_columns, "CAUS_CODE"));
            spcm_set_field(t, "CODE_DESC", spcm_col(code, code_columns, "DESCR"));
            if (spcm_append_row(t) != 0)
                rc = -1;
        }
    spcm_free_rows(list);
    return close_set(set, rc);
}

int spcm_migrate_factors(void) {
    spcm_say("CV_MIGFACT");
    TaskDesc* set = reorg_set(SPCM_RO_FACT);
    // Both factor tables belong to this one set, so it is opened once here and each later exit
    // goes through close_set.
    if (spcm_open_task_tables(set) != 0)
        return -1;
    TableDesc* names = spcm_table(set, "spcfact");
    if (!names)
        return close_set(set, -1);
    int rc = 0;
    for (const auto& f : kFactorNames) {
        new_row(names);
        spcm_set_field(names, "FACT_NAME", f[0]);
        spcm_set_field(names, "FACT_DESC", f[1]);
        if (spcm_append_row(names) != 0)
            rc = -1;
    }
    TableDesc* values = spcm_table(set, "spcfactv");
    if (!values)
        return close_set(set, -1);
    // Size and value are stored in the other order than they are listed: {"D3", "13", "0.308"}
    // becomes FACT_SIZE 13 and FACT_VALUE 0.308. They are passed on as text, so "2.660" reaches
    // the field with its final zero.
    for (const auto& f : kFactorValues) {
        new_row(values);
        spcm_set_field(values, "FACT_NAME", f[0]);
        spcm_set_field(values, "FACT_VALUE", f[2]);
        spcm_set_field(values, "FACT_SIZE", f[1]);
        if (spcm_append_row(values) != 0)
            rc = -1;
    }
    return close_set(set, rc);
}

int spcm_update_system_table(void) {
    StatmoveState* s = spcm_state();
    spcm_say("CV_UPDSYS");
    char path[SPCM_ROOT_MAX + 32];
    fmt_snprintf(path, sizeof path, "%s/ac/sys.ac", s->root);
    // The description lives in the shared state and may still be open from an earlier call. It has
    // to be released before the parser fills it again.
    spcm_release_system_table();
    TaskDesc* task = &s->sys_ac;
    if (ac_parse_file(path, task) != 0) {
        spcm_say("E_ACPARSE", path);
        ac_free_task(task);
        return -1;
    }
    if (spcm_open_task_tables(task) != 0) {
        ac_free_task(task);
        return -1;
    }
    TableDesc* sys = spcm_table(task, "sys");
    int rc = sys ? 0 : -1;
    // Inside the run's change the rows are changed in a bracket that the
    // change keeps or undoes with the others.
    const bool held = rc == 0 && s->change_open;
    // The bracket must be open before the first row is touched, otherwise these changes could not
    // be undone together with the rest of the run.
    if (held && cdb_begin_write(sys) != 0) {
        spcm_say("DBERR");
        spcm_release_system_table();
        return -1;
    }
    // The global cross-reference domain is switched to each domain before its rows are worked on,
    // and is left at the last one handled. The first failing domain ends the loop.
    for (const AnimDomain* d = anim_domain_list(); d && rc == 0; d = d->next) {
        fmt_snprintf(anim_xref_domain, sizeof anim_xref_domain, "%s", d->name);
        rc = update_sys_domain(sys, d);
    }
    // With the bracket open, the table stays open and the description allocated, on failure too.
    // Ending the bracket is left to the run's change; spcm_release_system_table must follow to
    // close and free them.
    if (held)
        return rc;
    rc = close_set(task, rc);
    ac_free_task(task);
    return rc;
}

// The order matters: open brackets are cancelled while their tables are still open, then the
// tables are closed, and the descriptions are freed last. Rows still in a bracket are lost here,
// so a change that is to be kept must have ended its bracket before this call.
void spcm_release_system_table(void) {
    TaskDesc* task = &spcm_state()->sys_ac;
    for (TableDesc* t = task->tables; t; t = t->next)
        if (cdb_in_write(t))
            cdb_cancel_write(t);
    spcm_close_task_tables(task);
    ac_free_task(task);
}
