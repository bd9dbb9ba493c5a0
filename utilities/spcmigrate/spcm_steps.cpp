// spcm_steps: the migration members of Statmove (SPR rows, archives,
// charts, chart objects in drawings, user-defined tables, factors and the
// system table).
//
// Until the members are built they migrate nothing and succeed, so the
// run around them (questions, checks, clean-up, tabulon) works end to end:
// the mailbox list stays empty, the SPR and location lists stay empty.
#include "utilities/spcmigrate/spcm.h"

SpcmMailbox* spcm_load_mailboxes(void) {
    return nullptr;
}

int spcm_migrate_spr(SpcmRow** spr_list) {
    *spr_list = nullptr;
    return 0;
}

int spcm_migrate_archives(SpcmRow*, SpcmLocation**) {
    return 0;
}

int spcm_migrate_charts(SpcmLocation**) {
    return 0;
}

int spcm_migrate_spr_charts(SpcmRow*, SpcmLocation**) {
    return 0;
}

int spcm_migrate_aux_columns(void) {
    return 0;
}

int spcm_migrate_rules(void) {
    return 0;
}

int spcm_migrate_cause_codes(void) {
    return 0;
}

int spcm_migrate_factors(void) {
    return 0;
}

int spcm_update_system_table(void) {
    return 0;
}
