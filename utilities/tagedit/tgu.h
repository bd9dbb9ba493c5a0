// tgu: Pictotags, the tag edit utility.
//
// Pictotags applies one tag change (a rename, retype, move to another
// domain or re-dimensioning prepared by the tag edit engine, cfgdb/tge.h)
// to the drawings of an application.  The engine lists every reference of
// the tag that lies in a drawing in a work file (cfgdb/tgefile.h) and
// starts the program twice:
//   pictotags -p<root> -a<app> -i<task>.tei -w<task>.tew -oxxtgedit.teo [-u]
// Pictotags reads the work file, groups its records by drawing (XREFDOMAIN
// and XREFTBLNAM), opens each drawing once, hands each record to the tag
// replacement engine (anim/tgrep.h) and, with -U, saves it under its
// temporary names and rewrites its chart and pen rows inside the run's
// brackets on those tables.  Only when every drawing succeeded does the
// run's change go in, as one set commit (platform/os/osl_set.h): the
// drawings with their script companions and the chart and pen rows
// together, so that a failure leaves the application as it was and a kill
// is completed or undone by the next program that opens it.  Without -U it
// only checks and reports: nothing is written.
//
// The tag edit engine joins its own tables to that change: it starts the
// program with TGE_HANDED_TABLES (cfgdb/tge.h) in the environment, naming the data files
// (relative to the application directory, or absolute inside it; one a
// line) of the tables whose brackets it holds, prepared
// (cdb_prepare_write).  They are named in the set, and the set's journal is
// left in place once every file is in place (osl_set_apply): the engine
// ends its brackets and then the set (osl_set_recover), and any program
// that opens the application after a kill completes it with the tables.
//
// Command line (tgu_parse_options): every argument begins with '-', the
// option letter in either case, its value glued to it:
//   -A<dir>   application directory (default QVAPP)
//   -I<file>  the work file, taken in the application directory (required)
//   -O<file>  the log file, taken in the application directory
//   -P<dir>   installation root (default QVROOT)
//   -U        apply and save (opens the chart and pen tables)
//   -V[<n>]   verbosity n (1 when absent): the chart row rewrite reports
//   -W        accepted and ignored
// Root and application become absolute (path_from_directory); a relative
// -I or -O name is taken in the application directory, an absolute one
// stands as given.  Each of the four path texts holds at most 512
// characters: a longer one is refused (e_invalarg with the argument),
// never cut.
//
// Messages go through host_tagedit_log: the log writer below writes them
// into the -O file (opened for appending at the first message), or prints
// them to standard output.  Texts are the keys of the catalogue
// "pictotags" (tgrep_msg):
//   e_invalarg  argument    an argument not beginning with '-', an unknown
//                           option letter, or a path text that is too long
//   e_nomem                 a path object or a list node cannot be made
//   e_noinpf                no -I
//   e_acparser  path        graph.ac cannot be parsed ("%s: %s")
//   e_noac      table       graph.ac lacks the table chart or pen
//   e_opendb    table       the table cannot be opened
//   e_noscript              the script engine cannot be started (or the
//                           up-calls of a layer are missing: "%s: %s")
//   e_membtag   tag         the change renames, moves or re-dimensions a
//                           member tag on its own
//   e_readlist  path        the work file could not be read completely
//   e_badref    domain, drawing, object, table
//                           a record's domain or drawing is not one plain
//                           path component
//   e_svgfile   path        a drawing cannot be saved under its temporary
//                           names (": cause" added before the stop)
//   e_spctrfix  path        its chart and pen rows cannot be rewritten
//   e_setcommit path        the run's change cannot be put in place (the
//                           file of the failure, ": cause")
// The tag replacement engine logs its own (e_nogfile, e_xrefdiff ...), the
// work-file reader its "tgef_" messages.
//
// Exit code: 0 when every drawing was processed without failure and, with
// -U, the change is in place; 1 otherwise (bad command line, tables,
// script engine, unreadable or refused work file, any failed reference,
// open, save or the commit: then no drawing and no row changed).
//
// Single-threaded; the module state (the log writer, the reference list)
// is process-wide.
#pragma once

#include <cstdint>

#include "cfgdb/tgefile.h"

struct DrawingRecord;
struct PathObject;
struct TableDesc;
struct TaskDesc;
struct TguCommit;

enum {
    TGU_PATH_MAX = 512, // longest root, application, input or log path text
};

// One reference of the work file.
struct TguChange {
    unsigned char record[TGEF_RECORD_SIZE]; // the 164-byte record as read
    int done;                               // 1 once its drawing was handled
    TguChange* next;                        // the record read before it
};

// The state of one run.
struct TguRun {
    PathObject* root_path;        // owned: the installation root
    PathObject* app_path;         // owned: the application directory
    char root[TGU_PATH_MAX + 1];  // root directory text, absolute
    char app[TGU_PATH_MAX + 1];   // application directory text, absolute
    char input[TGU_PATH_MAX + 1]; // the work file's path ("" until -I)
    char log[TGU_PATH_MAX + 1];   // the log file's path ("" without -O)
    int update;                   // 1 with -U
    int verbose;                  // the -V level, 0 without
    TaskDesc* graph;              // owned with -U: graph.ac
    TableDesc* chart;             // reference into graph: the chart table, open
    TableDesc* pen;               // reference into graph: the pen table, open
    TagEditFile* work;            // owned: the open work file
    TguChange* changes;           // owned: the reference list, newest first
    DrawingRecord* drawing;       // owned: the drawing being processed, or null
    int engine_started;           // 1 after the script engine started
    TguCommit* commit;            // owned with -U: the run's change (tgu_commit.cpp)
    const char* handed;           // the engine's table list (TGE_HANDED_TABLES), or null
};

// Results of tgu_parse_options.
enum {
    TGU_PARSE_OK = 0,    // the options are in run
    TGU_PARSE_ERROR = 1, // an error was logged and the usage printed
};

// The program's main: command line, tables (with -U), script engine, work
// file, reference list, the drawings, clean-up.  The exit code, 0 or 1.
int tgu_main(int argc, char** argv, char** envp);

// Parses the command line into run (cleared first).  QVROOT and QVAPP of
// envp (null: the process environment) give the defaults of -P and -A.
// The message root is set to the root directory before any message.  On
// an error its text (e_invalarg with the argument, e_nomem, e_noinpf) goes
// to host_tagedit_log; then, and also without any argument, the usage
// (tgu_print_usage).  The path objects made are kept in run either way
// (tgu_free_run frees them).
int tgu_parse_options(int argc, char** argv, char** envp, TguRun* run);

// Prints the texts of "pictotags_use1", "pictotags_use2" ... to standard
// output as they stand, up to the first key the catalogue lacks.
void tgu_print_usage(void);

// With -U: parses <root>/ac/graph.ac, makes it the animation task, finds
// and opens its tables chart and pen in the application directory.  0, or
// -1 after a logged e_acparser, e_noac or e_opendb (what was opened is
// closed again).
int tgu_open_tables(TguRun* run);

// Releases chart and pen and frees graph.ac (nothing when not opened).
void tgu_close_tables(TguRun* run);

// Reads every record of the open work file into run->changes, newest
// first.  0; -1 when a node cannot be made (e_nomem) or a read fails (the
// reader's message); then e_readlist is logged and the list is freed.
int tgu_read_changes(TguRun* run);

// Processes the list from its head: each drawing once (see the top); with
// -U every drawing is saved into the run's change (tgu_commit_save), which
// is kept (tgu_commit_end) only when every drawing succeeded.  0 when every
// drawing succeeded and the change is in place, else 1.
int tgu_process_changes(TguRun* run);

// ---- The run's one change (tgu_commit.cpp) ----

// Begins the run's brackets on the chart and pen tables.  0; -1 after
// "e_opendb: table: cause" or e_nomem.
int tgu_commit_begin(TguRun* run);
// Saves the drawing (a tgrep_open_drawing record) under its temporary
// names (drw_temp_names; the drawing file's path with "t" after it) and
// rewrites its chart and pen rows inside the run's brackets.  0; -1 after
// e_svgfile or e_spctrfix with the cause (the errno of the first message a
// lower layer gave during the step, else errno after it; the drawing's
// temporaries removed).
int tgu_commit_save(TguRun* run, DrawingRecord* drawing);
// Ends the change.  keep 0: the brackets are cancelled and every temporary
// removed; 0.  keep 1: one set (in the application directory) of the
// tables chart and pen, the tables of handed (the TGE_HANDED_TABLES text,
// null or "" for none) and every saved drawing with its companions,
// decided and applied, the run's brackets ended; without handed tables the
// set is ended too, with them its journal is left for the caller (see the
// top).  0; -1 after e_setcommit naming the file and the cause: nothing
// changed.  Either way run->commit is freed.
int tgu_commit_end(TguRun* run, int keep, const char* handed);
// 1 between tgu_commit_begin and tgu_commit_end.
int tgu_commit_active(const TguRun* run);
// Logs the text of key formatted with arg and arg2, the cause (strerror of
// err, nothing for 0) added as ": cause" before its closing stop.
void tgu_say_cause(const char* key, const char* arg, int err, const char* arg2 = nullptr);

// Frees a reference list; null is allowed.
void tgu_free_changes(TguChange* list);

// 1 when the change may not be applied by the drawings alone: the old tag
// is a member tag (its flags hold 'M') and the mask renames, moves or
// re-dimensions it (0x61).
int tgu_member_refused(const TgeHeader* header);

// Frees what run still holds: the open drawing (not saved), the list, the
// work file, the tables and the path objects.
void tgu_free_run(TguRun* run);

// ---- Own versions of the script layer's routines (scr_set_program_hooks) ----

// Registers the script object model with the started engine; a non-zero
// result raises the library failure with that code and the text of
// CANT_SETUP_QUARVANE_EXT, caught here.  0, or -1.
int tgu_setup_extensions(void);
// Unregisters it; CANT_CLEANUP_QUARVANE_E.  0, or -1.
int tgu_cleanup_extensions(void);
// The real-time information of a tag is not available here: the result
// (12 bytes) is cleared.  -1.
struct ScrTagInfo;
int tgu_tag_rtdb_info(const char* name, ScrTagInfo* out);

// ---- The log writer (host_message_box, host_report_error, host_tagedit_log) ----

// Sets the log file's path (null or "": no log file) and forgets an open
// log (closing it).
void tgu_log_set_path(const char* path);
// Writes one message: opens the log for appending when a path is set and
// it is not open yet (tge_open_log, retried at every message until it
// opens); writes the text as one log line captioned with the text of
// PICTOTAGS (tge_write_log_line).  Without an open log, or when a message
// arrives while the log is being opened or written, the text and "\n" go
// to standard output.  errno is as it was before the call.  0.
int tgu_log_message(const char* text);
// host_report_error's form: at most 20 characters of key, ": ", at most 40
// of text, through tgu_log_message.
void tgu_log_report_error(const char* key, const char* text);
// 1 while the log file is open.
int tgu_log_is_open(void);
// Closes the log (it is opened again by the next message).
void tgu_log_close(void);
// The cause of a failure that a lower layer reported before giving up: a
// layer that fails on a call of the system reports it at once, before its
// cleaning up changes errno.  tgu_log_mark_cause starts listening;
// tgu_log_first_cause gives errno as it was at the first message since
// then (0 when no message came, or errno was 0 then).
void tgu_log_mark_cause(void);
int tgu_log_first_cause(void);
