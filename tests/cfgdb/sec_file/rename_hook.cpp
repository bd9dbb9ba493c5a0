// A rename that the security-file tests can make fail or "crash": it stands
// in for the C library's rename in this test program only.
#include "rename_hook.h"

#include <fcntl.h>
#include <unistd.h>

extern "C" int renameat(int olddirfd, const char* oldpath, int newdirfd, const char* newpath);

RenameMode g_rename_mode = RENAME_PASS;

extern "C" int rename(const char* from, const char* to) {
    switch (g_rename_mode) {
    case RENAME_FAIL:
        return -1;
    case RENAME_CRASH:
        _exit(42); // the process dies between writing and renaming
    default:
        return renameat(AT_FDCWD, from, AT_FDCWD, to);
    }
}
