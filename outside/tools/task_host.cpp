// task_host: the host file of the console stand-in programs that other
// programs start (see task_host.h).
//
// Such a program runs no displays and no real-time database: its hooks give
// the neutral answers of base/host_neutral.h but for those named here.
// Message boxes are printed to the standard error stream, led by the
// program's name, so a box the library shows is not lost (host_message_box
// and host_error_box print through host_show_message and answer 0).
#include "outside/tools/task_host.h"

#include <cstdio>

#include "base/host.h"

// host_main is each program's main.cpp.
#define HOST_OWN_host_main
#define HOST_OWN_host_program_kind
#define HOST_OWN_host_message_box_styled
#define HOST_OWN_host_show_message
#define HOST_OWN_host_value_to_double
#define HOST_OWN_host_value_to_int
#define HOST_OWN_host_value_to_text
#define HOST_OWN_host_value_to_ref
#define HOST_OWN_host_value_format
#define HOST_OWN_host_input_parse
#define HOST_OWN_host_input_convert
#define HOST_OWN_host_template_scan
#define HOST_OWN_host_edit_tag
#define HOST_OWN_host_file_time
#include "base/host_neutral.h"

namespace {

void print_box(const char* text, const char* caption) {
    std::fprintf(stderr, "%s: %s: %s\n", task_host_name, caption ? caption : "",
                 text ? text : "");
}

} // namespace

int host_program_kind(void) {
    return PK_TAGEDIT;
}

int host_message_box_styled(const char* text, const char* caption, int) {
    print_box(text, caption);
    return MBR_OK;
}

int host_show_message(const char* text, const char* caption) {
    print_box(text, caption);
    return 0;
}

// The answers below differ from the neutral ones.  Kept as before: these
// programs load no drawings, run no input objects and edit no tags, so no
// caller in them reaches the hooks; every run-time read already fails (-1),
// so no conversion of a read value is asked.

// The conversions and the input checks fail.
int host_value_to_double(const RtValueBlock*, int, double*) {
    return -1;
}
int host_value_to_int(const RtValueBlock*, int, int32_t*) {
    return -1;
}
int host_value_to_text(const RtValueBlock*, int, char*, int) {
    return -1;
}
int host_value_to_ref(const RtValueBlock*, int, uint32_t*) {
    return -1;
}
int host_value_format(const RtValueBlock*, int, char*, int, const char*) {
    return -1;
}
int host_input_parse(const char*, const char*, int, char*, int*) {
    return -1;
}
int host_input_convert(const char*, RtValueBlock*, int, int) {
    return -1;
}
// 0 with out left as it was (the neutral answer copies the text).
int host_template_scan(EditorContext*, ObjRecord*, const char*, char*) {
    return 0;
}
// A tag a field check would create is taken as created (the neutral
// answer fails the check).
int host_edit_tag(TagRecord*, const char*, FieldDesc*, ObjRecord*, DrawingRecord*, int) {
    return 0;
}
// 0 with out left as it was (the neutral answer sets 0 seconds).
int host_file_time(const char*, int64_t*) {
    return 0;
}
