// entry: program entry and the command-line splitter (see entry.h).
#include "base/entry.h"

#include <unistd.h>

#include <cstring>

#include "base/fmt.h"
#include "base/host.h"
#include "base/osroot.h"

// Turns a program's start arguments into a bounded, null-terminated vector and hands it to
// host_main. os_entry_main copies a ready argv, while os_winmain builds one from a single line
// with os_split_command_line, which cuts its own copy of the line in place.
static bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

int os_split_command_line(const char* cmdline, const char* module, OsCmdLine* out) {
    fmt_snprintf(out->line, sizeof out->line, "%s", cmdline ? cmdline : "");
    fmt_snprintf(out->module, sizeof out->module, "%s", module ? module : "");
    int argc = 0;
    out->argv[argc++] = out->module;
    char* p = out->line;
    while (*p && argc < OS_MAX_ARGS) {
        while (is_space(*p))
            p++;
        if (!*p)
            break;
        if (*p == '"' || *p == '\'') {
            char quote = *p++;
            out->argv[argc++] = p;
            while (*p && *p != quote)
                p++;
        } else {
            out->argv[argc++] = p;
            while (*p && !is_space(*p))
                p++;
        }
        // The terminator replaces the closing quote or the white space, so "a b"c gives the
        // arguments a b and c although no space parts them.
        if (*p)
            *p++ = 0;
    }
    out->argv[argc] = nullptr;
    out->argc = argc;
    return argc;
}

int os_entry_main(int argc, char** argv, char** envp) {
    if (os_settle_root() != 0)
        envp = environ;
    char* args[OS_MAX_ARGS + 1];
    int n = 0;
    for (; argv && n < argc && n < OS_MAX_ARGS && argv[n]; n++)
        args[n] = argv[n];
    args[n] = nullptr;
    return host_main(n, args, envp);
}

int os_winmain(const char* cmdline, char** envp) {
    static OsCmdLine split;
    char module[OS_MODULE_SIZE];
    ssize_t len = readlink("/proc/self/exe", module, sizeof module - 1);
    // readlink adds no terminator and returns -1 on failure, which leaves an empty module name
    // here.
    module[len > 0 ? len : 0] = 0;
    os_split_command_line(cmdline, module, &split);
    return host_main(split.argc, split.argv, envp);
}

