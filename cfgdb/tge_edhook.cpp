// tge_edhook: the drawings' task handler until the graphics editor exists.
//
// The editor defines ed_tagedit_callback itself (it loads each drawing named
// by the task's items and applies the change through the tag replacement
// engine); a program that links its own definition never pulls this file
// out of the library.  Here the handler has no drawings to handle.
#include "cfgdb/tge.h"

int ed_tagedit_callback(TagChange* change, TgeTaskWork* task, int pass) {
    (void)change;
    (void)task;
    (void)pass;
    return 0;
}
