// host: Pictomorph's definitions of the host hooks.
//
// Pictomorph is a console program without windows.  Its messages go to
// standard output as "caption: text" without a line end (the texts carry
// their own), every question is answered 0 (OK or Yes) so the library goes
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

// "caption: text" on standard output, no line end added and no flush.
int host_show_message(const char* text, const char* caption) {
    std::printf("%s: ", caption ? caption : "");
    std::printf("%s", text ? text : "");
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

