// exp: Pictoship, the batch export and import of drawings.
//
// Pictoship exports the binary drawings (".g"), Bundlets (".gp") and script
// libraries (".tss") of every domain of an application to the text
// interchange form (".gx", ".gpx", ".tsx" beside them), or with -I imports
// such text files back into binary drawings and libraries:
//   pictoship [-A<app>] [-P<root>] [-I] [-X|-Y] [-V[<n>]] [pattern ...]
//
// Command line (exp_parse_options): an argument beginning with '-' or '/'
// is an option, the letter in either case, its value glued to it; the
// first other argument ends the options, and it and the following ones are
// file name patterns (among them, arguments beginning with '-' or '/' are
// skipped):
//   -A<dir>  application directory (default QVAPP; an empty value keeps it)
//            "-A dir" and "-P dir" take the next argument as the value when
//            nothing is glued to the letter and it does not begin with '-'
//   -I       import instead of export
//   -P<dir>  installation root (default QVROOT, else "/qvroot"; an empty
//            value keeps it)
//   -V[<n>]  verbosity n (1 when absent or 0): the chart and pen row fix of
//            an import reports its progress
//   -X       export the graphics only (interchange flags 0x10)
//   -Y       export graphics and animations only (0x20); without -X and -Y
//            everything, the tags' configuration rows too (0x40); of -X and
//            -Y the last one given holds
// A pattern is a file name pattern ("*", "?", matched ignoring case) inside
// each domain's drawing directory <app>/<domain lower case>/drw: one
// holding '/' or '\', or being "." or "..", is refused, so that no file
// outside the domain directories is read or written.  Without patterns
// export takes "*.g", "*.gp", "*.tss" and import "*.gx", "*.gpx", "*.tsx".
// Root and application become absolute and are put into QVROOT and QVAPP
// for the library.
//
// An import replaces a drawing or library of the same name: the
// cross-references of that name (task GRAPH, the domain) are removed
// before the file's own are entered, all in one write bracket of the
// cross-reference table, kept when the drawing or library was written and
// undone when it was not.  The imported drawing's stamp is the time of the
// import and becomes its display number; its chart and pen rows are
// rewritten.
//
// Standard output, flushed after each write: per file the text of
// EXPORTING_S or IMPORTING_S with the file's path, then "\n" on success,
// or "Error: " and the text of G_OLD_INCOMP (load result -5),
// QV_OLD_INCOMP (-6) or READ_ERR (any other failure of an export) or
// ERROR_READING_FILE (a failed import) with the path, followed by the
// cause when one is known; the later steps of an import add EXP_DISPID_ERR,
// EXP_SAVE_ERR, EXP_SPCTR_ERR or EXP_XREF_ERR with the target's path, and
// a path longer than EXP_PATH_MAX is reported (EXP_PATHLONG) and skipped,
// never cut.  Texts come from the catalogues drafon, gobj,
// grobj and qvcmlib.  Start-up failures print EXP_NOGRAPHAC,
// EXP_NOTITLES, EXP_NODB, EXP_NOMEM with the file concerned; the script
// engine's gro_tsoinit / gro_tsoterm captioned with gro_error.
//
// Without the catalogue drafon below the root one plain English line says
// so (exit code 1).
//
// Exit code: 0 when every file and every step succeeded; 1 after a bad
// command line (the usage is printed, nothing is read or written), a
// start-up failure, a failed engine start or stop, or any failed file (the
// run goes on with the next file).
//
// Single-threaded; the run state is one ExpRun of the caller.
#pragma once

#include <cstdint>

struct DrawingRecord;
struct TaskDesc;

enum {
    EXP_PATH_MAX = 512, // longest root, application and file path text
    EXP_MODE_IMPORT = 1,
    EXP_MODE_EXPORT = 2,
    EXP_FLAGS_ALL = 0x40,       // graphics and all configuration
    EXP_FLAGS_GRAPHICS = 0x10,  // -X
    EXP_FLAGS_ANIMATION = 0x20, // -Y
    EXP_IMPORT_FLAGS = 64 | 4,  // interchange reader flags of every import (all configuration,
                                // differing tag definitions reported)
};

// Results of exp_parse_options.
enum {
    EXP_PARSE_OK = 0,    // run holds the options
    EXP_PARSE_ERROR = 1, // the cause and the usage were printed
};

// The state of one run.
struct ExpRun {
    char root[EXP_PATH_MAX + 1]; // installation root, absolute
    char app[EXP_PATH_MAX + 1];  // application directory, absolute
    int mode;                    // EXP_MODE_EXPORT or EXP_MODE_IMPORT
    int flags;                   // interchange writer flags of an export
    int verbose;                 // the -V level, 0 without
    char** patterns;             // the pattern arguments (into argv), or null
    int pattern_count;           // their number (skipped ones included)
    TaskDesc* graph;             // owned: graph.ac, the animation task
    DrawingRecord* drawing;      // owned: the one drawing record reused
    int titles_loaded;           // 1 after ac_load_titles
    int databases_open;          // 1 after anim_open_databases
    int engine_started;          // 1 after scr_start_engine succeeded
    int files;                   // files handled
    int failures;                // failed files and steps
    char domain[32];             // the current domain (as the domain list spells it)
    char name[EXP_PATH_MAX + 1]; // the current file name, for the drawing record
};

// The program's main: catalogues, options, start-up, script engine, one
// loop, clean-up.  The exit code, 0 or 1 (see the top).
int exp_main(int argc, char** argv, char** envp);

// Parses the command line into run (cleared first; export, flags 0x40).
// QVROOT and QVAPP of envp (null: the process environment) are the
// defaults of -P and -A.  EXP_PARSE_OK; EXP_PARSE_ERROR after printing the
// cause (EXP_BADOPT with the argument: an unknown option letter, a refused
// pattern, a directory text too long or not made absolute) and the usage.
int exp_parse_options(int argc, char** argv, char** envp, ExpRun* run);

// Prints the texts of "PICTOSHIP_USE1", "PICTOSHIP_USE2" ... as they stand,
// up to the first key the catalogues lack.
void exp_print_usage(void);

// Start-up: QVROOT and QVAPP set to the run's directories, the AC title
// list of the root (mode 2), <root>/ac/graph.ac parsed as the animation
// task, the animation databases of the application opened (the build
// number warning -3 accepted), the task's field buffers and the drawing
// record made.  0; -1 after printing what failed with the file and cause
// (what was made stays in run for exp_free_run).
int exp_load_startup(ExpRun* run);

// The export loop (see the top): every pattern (or the default ones) in
// every domain; one line per file.  The number of failed files.
int exp_export_drawings(ExpRun* run);

// The import loop: the security classes loaded, every pattern (or the
// default ones) in every domain, then the queued security-class use counts
// applied.  The number of failed files and steps.
int exp_import_drawings(ExpRun* run);

// The target name of an imported file name: ".g" appended without a
// point; "tsx" (any case) becomes "tss" (*library set to 1); any other
// extension loses its last character (".gx" -> ".g", ".gpx" -> ".gp").
// 0; -1 when out (size bytes) is too small.
int exp_target_name(const char* name, char* out, int size, int* library);

// 1 when a pattern may be used (a plain name pattern), else 0.
int exp_pattern_ok(const char* pattern);

// Frees what run holds: the drawing record, the animation databases, the
// #define tables, graph.ac, the title list and the key lists.
void exp_free_run(ExpRun* run);
