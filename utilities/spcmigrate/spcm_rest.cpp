// spcm_rest: the members still to come migrate nothing and succeed.
#include "utilities/spcmigrate/spcm.h"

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
