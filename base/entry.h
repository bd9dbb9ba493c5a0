// entry: program entry and the command-line splitter.
//
// Programs do not put their logic in main(): each program's own main()
// calls os_entry_main, which hands the arguments to the program's host_main
// hook (base/host.h).  A program that receives its arguments as one command
// line (the editor re-reading its own command line, a line from a settings
// file) builds the vector with os_split_command_line, the same splitter the
// entry has always used:
//   - the line is copied into a 256-byte buffer (at most 255 characters);
//   - argument 0 is the program's module name (at most 127 characters);
//   - white space separates arguments; an argument that begins with " or '
//     begins behind that quote and ends before the next same quote (an
//     unclosed quote runs to the end of the line); quotes inside an
//     argument have no meaning;
//   - at most 127 arguments in all, the module name included; the rest of
//     the line is ignored; the vector ends with a null entry.
#pragma once

enum {
    OS_CMDLINE_SIZE = 256, // command-line buffer, terminator included
    OS_MODULE_SIZE = 128,  // module-name buffer, terminator included
    OS_MAX_ARGS = 127,     // most arguments, the module name included
};

// The split form of a command line.  argv points into line and module.
struct OsCmdLine {
    char line[OS_CMDLINE_SIZE];  // copy of the command line, cut into arguments
    char module[OS_MODULE_SIZE]; // argument 0
    char* argv[OS_MAX_ARGS + 1]; // the arguments, null-terminated
    int argc;                    // number of arguments (at least 1)
};

// Splits cmdline (null: empty) into out with module (null: "") as argument
// 0.  Returns out->argc.
int os_split_command_line(const char* cmdline, const char* module, OsCmdLine* out);

// The entry of every program: settles the installation root
// (os_settle_root, base/osroot.h), then calls host_main with argc, argv
// (cut to at most 127 arguments, null-terminated) and envp (the process's
// environment when the root was settled), and returns its result as the
// process exit code.
// argv[0] is the program's name as the system gave it.
int os_entry_main(int argc, char** argv, char** envp);

// The entry for a program started with one command line: splits cmdline
// with the running program's file name as argument 0 and calls host_main
// with the result and envp.  Returns host_main's result.
int os_winmain(const char* cmdline, char** envp);
