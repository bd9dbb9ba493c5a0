// host: Pictomorph's definitions of the host hooks.
//
// Pictomorph is a console program without windows.  Its messages go to
// standard output as "caption: text", each on a line of its own (a line
// end is added to a text that does not carry one), every question is answered 0 (OK or Yes) so the library goes
// on, and the hooks that would draw, subscribe or talk to the real-time
// database do nothing (the batch utilities' answers, batch_host.h, else
// the neutral ones).  host_main hands the arguments to conv_main.
#include <cstdio>
#include <cstring>

#include "base/host.h"
#include "utilities/batchhost/batch_host.h"
#include "utilities/convert/conv.h"

#define HOST_OWN_host_main
#define HOST_OWN_host_program_kind
#define HOST_OWN_host_show_message
#include "base/host_neutral.h"

int host_main(int argc, char** argv, char** envp) {
    return conv_main(argc, argv, envp);
}

int host_program_kind(void) {
    return PK_EXPORT;
}

// ---- Messages -----------------------------------------------------------------------

// "caption: text" on standard output, ended by a line end, flushed.
int host_show_message(const char* text, const char* caption) {
    const char* t = text ? text : "";
    const size_t n = std::strlen(t);
    std::printf("%s: %s%s", caption ? caption : "", t, n > 0 && t[n - 1] == '\n' ? "" : "\n");
    std::fflush(stdout);
    return 0;
}

// The library's parsers (AC files, #define files) report their errors
// through the error box: they print as a shown message (the neutral
// host_error_box); a field check that would create a tag fails (the
// neutral host_edit_tag).

