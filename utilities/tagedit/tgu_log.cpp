// tgu_log: Pictotags' log writer (see tgu.h).
//
// Every message of the program and of the library reaches the writer
// through the host hooks.  The log file is opened for appending at the
// first message and stays open to the end; when it cannot be opened the
// message goes to standard output and the open is tried again at the next
// one.  The open and the write themselves may produce messages (the
// engine's "Error" box when the file cannot be created): the under-way mark
// sends those to standard output instead of back into the log.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "anim/tgrep.h"
#include "base/fmt.h"
#include "cfgdb/tge.h"
#include "utilities/tagedit/tgu.h"

namespace {

char g_path[TGU_PATH_MAX + 1] = "";
FILE* g_log = nullptr;
bool g_busy = false; // a log operation is under way
int g_first_errno = 0; // errno at the first message since tgu_log_mark_cause
bool g_marked = false; // a message came since tgu_log_mark_cause

void to_stdout(const char* text) {
    std::fputs(text ? text : "", stdout);
    std::fputs("\n", stdout);
    std::fflush(stdout);
}

} // namespace

void tgu_log_set_path(const char* path) {
    tgu_log_close();
    fmt_snprintf(g_path, sizeof g_path, "%s", path ? path : "");
}

int tgu_log_message(const char* text) {
    // A message about a failure is told before its cause is read.
    const int err = errno;
    struct Keep {
        int e;
        ~Keep() { errno = e; }
    } keep{err};
    // The log's own messages (its open failing) tell nothing of the step.
    if (!g_marked && !g_busy) {
        g_marked = true;
        g_first_errno = err;
    }
    if (g_path[0] && g_log == nullptr && !g_busy) {
        g_busy = true;
        g_log = tge_open_log(g_path);
        g_busy = false;
    }
    if (g_log == nullptr || g_busy) {
        to_stdout(text);
        return 0;
    }
    g_busy = true;
    // The caption is looked up first: loading the catalogue may report.
    const char* caption = tgrep_msg("PICTOTAGS");
    int rc = tge_write_log_line(g_log, caption, text ? text : "");
    g_busy = false;
    if (rc != 0)
        to_stdout(text);
    return 0;
}

void tgu_log_report_error(const char* key, const char* text) {
    char line[20 + 2 + 40 + 1];
    fmt_snprintf(line, sizeof line, "%-.20s: %-.40s", key ? key : "", text ? text : "");
    tgu_log_message(line);
}

int tgu_log_is_open(void) {
    return g_log != nullptr ? 1 : 0;
}

void tgu_log_close(void) {
    if (g_log != nullptr)
        tge_close_file(g_log);
    g_log = nullptr;
}

void tgu_log_mark_cause(void) {
    g_marked = false;
    g_first_errno = 0;
}

int tgu_log_first_cause(void) {
    return g_marked ? g_first_errno : 0;
}
