// host: Pictomorph's definitions of the host hooks.
//
// Pictomorph is a console program without windows.  Its messages go to
// standard output as "caption: text", each on a line of its own (a line
// end is added to a text that does not carry one), every question is answered 0 (OK or Yes) so the library goes
// on, and the hooks that would draw, subscribe or talk to the real-time
// database do nothing.  host_main hands the arguments to conv_main.
#include <cstdio>
#include <cstring>

#include "base/host.h"
#include "utilities/batchhost/batch_host.h"
#include "utilities/convert/conv.h"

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
// through the error box: they print as a shown message.
int host_error_box(const char* text, const char* caption) {
    return host_show_message(text, caption);
}

// ---- Templates, tag dialogs and object names (no editing here) ----------------------

int host_edit_tag(TagRecord*, const char*, FieldDesc*, ObjRecord*, DrawingRecord*, int) {
    return -1;
}

