// host: Pictotags' definitions of the host hooks.
//
// Pictotags is a console program without windows (program kind 4).  The
// message box (the script layer's messages too), the error report and the
// tag-edit log go through its log writer (tgu_log_message: the -O file,
// else standard output) and answer 0 (OK/Yes), so the library goes on
// after its question was logged.  The
// real-time reads and writes are passed unchanged to the kernel.  The
// parsers' error output prints as "caption: text" without a line end.
// Every other hook is the batch utilities' common one (batch_host.h,
// compiled with BATCH_HOST_OWN_LOG) or the neutral one.  host_main hands the arguments to
// tgu_main.
#include <cstdio>

#include "base/host.h"
#include "outside/qvkernel/qvk.h"
#include "utilities/batchhost/batch_host.h"
#include "utilities/tagedit/tgu.h"

#define HOST_OWN_host_main
#define HOST_OWN_host_program_kind
#define HOST_OWN_host_show_message
#define HOST_OWN_host_message_box  // its log
#define HOST_OWN_host_report_error // its log
#define HOST_OWN_host_tagedit_log  // its log
#define HOST_OWN_host_rt_read      // the kernel ...
#define HOST_OWN_host_rt_read_anim
#define HOST_OWN_host_rt_write     // ... to here
#include "base/host_neutral.h"

int host_main(int argc, char** argv, char** envp) {
    return tgu_main(argc, argv, envp);
}

int host_program_kind(void) {
    return PK_TAGEDIT;
}

// ---- Messages -----------------------------------------------------------------------

int host_show_message(const char* text, const char* caption) {
    std::printf("%s: ", caption ? caption : "");
    std::printf("%s", text ? text : "");
    return 0;
}

int host_message_box(const char* text, const char*, int) {
    return tgu_log_message(text);
}

void host_report_error(const char* key, const char* text) {
    tgu_log_report_error(key, text);
}

int host_tagedit_log(const char* text) {
    return tgu_log_message(text);
}

// ---- The real-time database: the kernel's own functions ------------------------------

int host_rt_read(int task, const uint32_t* tags, int count, RtValueBlock* values) {
    return qvk_read(task, tags, count, values);
}

int host_rt_read_anim(int task, const uint32_t* tags, int count, RtValueBlock* values) {
    return qvk_read_anim(task, tags, count, values);
}

int host_rt_write(int task, const uint32_t* tags, int count, RtValueBlock* values) {
    return qvk_write(task, tags, count, values);
}

// A field check that would create a tag fails (the neutral host_edit_tag).
