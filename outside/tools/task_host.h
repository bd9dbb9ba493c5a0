// task_host: the host hooks shared by the console stand-in programs that
// other programs start (tgetask, the tag edit engine's task program;
// tabulon, the table generator Statmove runs).  task_host.cpp is their host
// file: the program kind is PK_TAGEDIT; the four message boxes print
// "<name>: <caption>: <text>" to the standard error stream and answer
// MBR_OK (the styled box) or 0; every other hook is empty or answers a
// fixed "nothing" (-1 for run-time reads and writes), mostly the neutral
// answers of base/host_neutral.h.  Each program defines host_main.
#pragma once

// The program's name leading each printed box; each program defines it.
extern const char* const task_host_name;
