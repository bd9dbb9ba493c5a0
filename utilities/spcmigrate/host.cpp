// host: Statmove's definitions of the host hooks.
//
// Statmove is a console program without windows: the program kind is -1
// (the SPC migration); a message box, a shown message and the error output
// of the AC and #define parsers print "caption:  text" (two blanks) through
// spcm_print and answer 0 (OK); every other hook does nothing.  A tag that
// a field check would create is left as it is named (the migration keeps
// the old tables' tag names).  host_main hands the arguments to spcm_main.
#include <cstring>

#include "base/fmt.h"
#include "base/host.h"
#include "utilities/batchhost/batch_host.h"
#include "utilities/spcmigrate/spcm.h"

int host_main(int argc, char** argv, char**) {
    return spcm_main(argc, argv);
}

int host_program_kind(void) {
    return PK_SPCMIGRATE;
}

// ---- Messages -----------------------------------------------------------------------

int host_show_message(const char* text, const char* caption) {
    char line[SPCM_MSG_SIZE];
    fmt_snprintf(line, sizeof line, "%s:  %s", caption ? caption : "", text ? text : "");
    spcm_print(line);
    return 0;
}

int host_error_box(const char* text, const char* caption) {
    return host_show_message(text, caption);
}

// ---- Templates, tag dialogs and object names (no editing here) ----------------------

int host_edit_tag(TagRecord*, const char*, FieldDesc*, ObjRecord*, DrawingRecord*, int) {
    return 0;
}
