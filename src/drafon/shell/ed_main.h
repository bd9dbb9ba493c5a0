// ed_main: the graphics editor's start-up, command line and end of a run.
//
// host_main (base/host.h) makes the Qt application, sets the C library's
// locale back to "C" (Qt sets the environment's, which changes the number
// formats of the library), chooses the UI language, checks that the script
// editor program exists (missing: box TS_INTERROR captioned ERROR, exit 0),
// creates the script-editor client, runs ed_init and then the main loop,
// and ends with ed_end.
//
// ed_init, in order; a failure returns at once with its exit code:
//   1 the zeroed context (no memory: 1)      9 the animation field buffers
//   2 the code page (QVCODEPAGE)             10 the application's databases
//   3 the message buffer, graph.ac's task       (-3: NOTCOMP, else NOQVAPP: 1)
//   4 the window classes (failure: 1)        11 the tag database's AC trees (1)
//   5 the wait cursor                        12 the security classes (NOSEC: 1)
//   6 ed_parse_command_line (its result)     13 the security option descriptors
//   7 the start-up splash                    14 the initial menu state
//   8 ed_create_main_window (its result)     15 the script engine (gro_tsoinit: 1)
//      and the up-calls of graphics         16 the file named on the command line
// Boxes are error boxes (host_error_box) captioned with the text of ERROR,
// except step 15's (caption gro_error).
//
// Command line: each argument beginning '-' or '/' is an option, its letter
// (any case) followed by its value with no blank:
//   A dir   application directory (an empty value keeps QVAPP)
//   F       keep aspect of background pictures
//   L file  log file (default log/drafon.log, made absolute against the
//           application directory; stored, never read)
//   N name  domain (cut to 16; empty allowed); a name that is no plain path
//           component ('/', '\', ".", "..") is refused as a bad argument
//   P dir   installation root (an empty value keeps QVROOT)
//   U n     undo depth: above 1 gives 1, 0 or below switches undo off
//   V n     stored; nothing reads it
//   W name  window name, upper-cased, cut to 15
// Any other letter: ed_bad_argument, 1.  The first argument that is no
// option is the file to open (lower-cased); arguments after it are ignored.
// The root and the application directory are made absolute against the
// current directory and put into the environment as QVROOT and QVAPP.
#pragma once

#include "src/drafon/core/ed_context.h"

struct EditorContext;
struct DrawingRecord;

// UI languages (the thread locale's numbers).
enum EdLanguage {
    ED_LANG_EN = 1033,
    ED_LANG_DE = 1031,
    ED_LANG_FR = 1036,
};

// Sets the UI language from the product language (msg_get_language): FR,
// DE, anything else EN.  Returns it.
int ed_set_thread_locale(void);
// The UI language set (ED_LANG_EN before).
int ed_ui_language(void);

// The start-up sequence above.  0 ready, else the exit code.
int ed_init(int argc, char** argv);
// Reads the command line into the start-up globals.  0, or 1 after
// ed_bad_argument.
int ed_parse_command_line(EditorContext* ctx, int argc, char** argv);
// Error box "Invalid command argument" captioned with the argument.
void ed_bad_argument(const char* argument);
// ed_set_domain (the current domain and drawing directory) is the core's:
// src/drafon/core/ed_context.h.
// Catalogues, build identification, AC titles, graph.ac, the frame window,
// the defaults of the context.  0; 1 (titles, graph.ac, frame); -1
// (graph.ac not added to the catalogue).
int ed_create_main_window(EditorContext* ctx);
// Starts {QVROOT}/bin/qvsplash with "-a" "-t5" without waiting and waits
// 3 s (through the UiDriver).  Not reported when it cannot start.
void ed_show_startup_splash(void);
// Starts the splash program without arguments (Help/About).
void ed_start_splash(void);
// Opens the file named on the command line: extension (after the first
// point) "gp" a Bundlet, "tss" a script library, anything else the drawing
// with extension "g" (in place of the name's last extension); the path is made absolute against the drawing
// directory.  0 (also when no file is named), else the handler's result.
int ed_open_startup_file(EditorContext* ctx);
// The open drawing of that domain and file name (ignoring case), or null.
// A null context means the global one.
DrawingRecord* ed_find_drawing(EditorContext* ctx, const char* domain, const char* file);

// The steps of start-up that belong to the animation layer.
enum EdAnimStep {
    ED_ANIM_LOAD_GRAPH = 1,    // load graph.ac into the context's task
    ED_ANIM_ADD_GRAPH = 2,     // enter that task into the AC catalogue
    ED_ANIM_FIELD_BUFFERS = 3, // text buffers of the graph.ac fields
    ED_ANIM_DATABASES = 4,     // the application's databases
    ED_ANIM_TAG_TREES = 5,     // the tag database's AC trees into the catalogue
};
// Runs one step of the animation layer's start-up: 0, or the step's failure
// result (ED_ANIM_DATABASES: -3 a tag database of another build).
int ed_open_animation_layer(EditorContext* ctx, int step);
// What start-up does when an animation step failed with result: the step's
// box and its exit code (LOAD_GRAPH 1, ADD_GRAPH -1, FIELD_BUFFERS the
// result, DATABASES 1 after NOTCOMP or NOQVAPP, TAG_TREES 1).
int ed_animation_step_failed(int step, int result);

// Installs the registration records of graphics' up-calls (animation,
// scripts, the run-time host) and checks that none is missing.  0, or 1
// after an error box naming what is missing.
int ed_install_upcalls(void);

// The end of a run (after the main loop; also after a failed ed_init):
// frees what start-up made and puts the globals back to their values at
// process start, so a later ed_init starts afresh.
void ed_end(void);
