// sp_load: opening the CTs of the SP records.
#include "anim/sp.h"

#include "anim/anim_int.h"
#include "cfgdb/ac_desc.h"
#include "cfgdb/tagdb.h"

int sp_open_ct(TableDesc* table) {
    if (!table)
        return -1;
    if (table->open)
        return 0;
    char app[512];
    return tagdb_open_table(anim_app_dir(app, sizeof app), table, 1) == 0 ? 0 : -1;
}
