// host: Pictoship's definitions of the host hooks.
//
// Pictoship is a console program without windows (program kind 3).  A
// shown message and a message box print "caption: text" and a line end,
// flushed, and answer 0 (OK/Yes), so the library goes on; an error box
// (also the interchange code's gx_show_error and the parsers' errors)
// prints "text caption" on one line.  Every other hook is the batch
// utilities' common one (batch_host.h) or the neutral one: the tags of an
// imported file are not confirmed (0), the real-time reads and writes do
// nothing.  host_main hands the arguments to exp_main.
#include <cstdio>

#include "base/host.h"
#include "utilities/batchhost/batch_host.h"
#include "utilities/export/exp.h"

#define HOST_OWN_host_main
#define HOST_OWN_host_program_kind
#define HOST_OWN_host_show_message
#define HOST_OWN_host_error_box // "text caption" on one line
#include "base/host_neutral.h"

int host_main(int argc, char** argv, char** envp) {
    return exp_main(argc, argv, envp);
}

int host_program_kind(void) {
    return PK_EXPORT;
}

// ---- Messages -----------------------------------------------------------------------

int host_show_message(const char* text, const char* caption) {
    std::printf("%s: ", caption ? caption : "");
    std::printf("%s\n", text ? text : "");
    std::fflush(stdout);
    return 0;
}

int host_error_box(const char* text, const char* caption) {
    std::printf("%s %s\n", text ? text : "", caption ? caption : "");
    std::fflush(stdout);
    return 0;
}

// A field check that would create a tag fails (the neutral host_edit_tag).
