// lsan_qt: leak-check suppressions for the system libraries Qt loads.
//
// Font configuration and D-Bus keep caches for the life of the process that
// the leak checker reports at exit; they are not ours to free.  Include this
// header in exactly one source file of a test program that starts Qt.
#pragma once

extern "C" __attribute__((used)) const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\nleak:libdbus-1.so\n";
}
