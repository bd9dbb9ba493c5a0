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

#define HOST_OWN_host_main
#define HOST_OWN_host_program_kind
#define HOST_OWN_host_show_message
#define HOST_OWN_host_edit_tag // succeeds: the tag keeps its old name
#include "base/host_neutral.h"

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

// ---- Templates, tag dialogs and object names (no editing here) ----------------------

// Unlike the neutral answer (the check fails) the tag is left as it is
// named: the migration keeps the old tables' tag names.
int host_edit_tag(TagRecord*, const char*, FieldDesc*, ObjRecord*, DrawingRecord*, int) {
    return 0;
}
