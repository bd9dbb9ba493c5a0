// The test program's stand-in for rename (see rename_hook.cpp).
#pragma once

enum RenameMode {
    RENAME_PASS,  // rename as usual
    RENAME_FAIL,  // return -1 without renaming
    RENAME_CRASH, // end the process at once with status 42
};

extern RenameMode g_rename_mode;
