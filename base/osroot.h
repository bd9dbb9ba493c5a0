// osroot: how a program finds its installation root and whether it can
// reach a display.  Header only: the programs that link nothing of the
// library (ScrivaneEditor) use it as well.
//
// A program finds its installation root in this order: its -P option (each
// program's own), else QVROOT, else the root it was installed in, found
// from its own executable, else QVROOT's default /qvroot.  The root it was
// installed in is, for the executable EXE (the target of /proc/self/exe):
//   1. the directory above EXE's directory (ROOT/bin/EXE), and
//   2. EXE's directory's "root" (the build tree's BUILD/EXE with the
//      installation BUILD/root that ./run.sh lays out),
// the first of the two that holds the catalogues (a directory msg/en).
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

// os_root_of_executable (exe, out, size): the installation root of the
// executable exe (an absolute path) into out (size bytes, at least 2): 1
// found, 0 when neither place holds the catalogues (out "").
//
// os_settle_root (): when QVROOT is unset or empty and the running
// executable's installation root is found (os_root_of_executable of
// /proc/self/exe), sets QVROOT to it for the process and the programs it
// starts: 1.  Else 0, the environment untouched.  os_entry_main calls it;
// programs whose main does not go through os_entry_main call it first.
//
// os_require_display (program): for a program with windows: 0 when it can
// reach a display (DISPLAY, WAYLAND_DISPLAY or QT_QPA_PLATFORM set and not
// empty); else one line on standard error saying that program needs a
// display and how to give it one (xvfb-run), and 1, the exit code the
// program then ends with.

// 1 when dir/msg/en is a directory.
inline bool os_holds_catalogues(const char* dir) {
    char path[PATH_MAX];
    if (std::snprintf(path, sizeof path, "%s/msg/en", dir) >= static_cast<int>(sizeof path))
        return false;
    struct stat st;
    return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

inline int os_root_of_executable(const char* exe, char* out, int size) {
    out[0] = 0;
    if (exe == nullptr || exe[0] != '/' || size < 2)
        return 0;
    char dir[PATH_MAX];
    if (std::snprintf(dir, sizeof dir, "%s", exe) >= static_cast<int>(sizeof dir))
        return 0;
    *std::strrchr(dir, '/') = 0; // the executable's directory ("" for /)
    char above[PATH_MAX];
    std::snprintf(above, sizeof above, "%s", dir);
    char* up = std::strrchr(above, '/');
    if (up != nullptr)
        *up = 0;
    if (above[0] == 0)
        std::snprintf(above, sizeof above, "/");
    char below[PATH_MAX];
    if (std::snprintf(below, sizeof below, "%s/root", dir) >= static_cast<int>(sizeof below))
        below[0] = 0;
    for (const char* c : {static_cast<const char*>(above), static_cast<const char*>(below)}) {
        if (c[0] != 0 && os_holds_catalogues(c) && static_cast<int>(std::strlen(c)) < size) {
            std::snprintf(out, static_cast<size_t>(size), "%s", c);
            return 1;
        }
    }
    return 0;
}

inline int os_settle_root(void) {
    const char* set = std::getenv("QVROOT");
    if (set != nullptr && set[0] != 0)
        return 0;
    char exe[PATH_MAX];
    ssize_t len = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (len <= 0)
        return 0;
    exe[len] = 0;
    char root[PATH_MAX];
    if (os_root_of_executable(exe, root, sizeof root) == 0)
        return 0;
    return setenv("QVROOT", root, 1) == 0 ? 1 : 0;
}

inline int os_require_display(const char* program) {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        const char* v = std::getenv(name);
        if (v != nullptr && v[0] != 0)
            return 0;
    }
    std::fprintf(stderr,
                 "%s: no display: it needs a graphical session (DISPLAY or WAYLAND_DISPLAY); "
                 "without one start it as \"xvfb-run %s\"\n",
                 program, program);
    return 1;
}
