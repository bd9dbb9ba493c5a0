// ed_xchg: File/Export and File/Import, the interchange files of drawings,
// Bundlets and script libraries.
//
// Export writes chosen files of a domain's drw directory to their text
// interchange form next to them (".g" -> ".gx", ".gp" -> ".gpx", a library
// ".tss" -> ".tsx") through the interchange writer (gx_export) and the
// script export (scr_export_library).  Content options are the writer's
// flags: GX_GRAPHICS, GX_ANIMATION, GX_ALL_CONFIG (exactly one).
//
// Everything runs on the user-interface thread inside the dispatch.
#pragma once

#include <cstdint>

struct EditorContext;
struct DlgRecord;
struct FileRequest;

enum {
    ED_EXPORT_FLAGS = 0x6040, // FR_TYPES | FR_MULTI | FR_EXPORT_ALL
    ED_EXPORT_HELP = 1138,    // help context of the export chooser
};

// ---- Export ------------------------------------------------------------------------

// File/Export (4109, event 51 only): the drawing chooser over the current
// domain (pattern "*.g", title the text of "Export", flags
// ED_EXPORT_FLAGS, extra callback ed_export_files), bracketed by
// ed_save_domain / ed_restore_domain.  0.
int ed_cmd_export(EditorContext* ctx, int event);

// The export chooser's extra callback.
//   set-up (1107): the check box 1208 goes; 2135-2137 checked from the
//     request's content bits.  0.
//   1385 (file type changed; request->pattern is the new one): for "*.tss"
//     2137 checked, 2135 and 2136 unchecked, all three disabled and the
//     content bits := GX_ALL_CONFIG; for another pattern the three enabled.
//     0.
//   1200 OK: no selected line -> NOFILE (the chooser stays: 0).  Else the
//     content bits are read from 2135-2137 and each selected line (lower
//     case) exported with the progress box 1134 (title EXPORTING, "Drawing
//     %d of %d", the path): a library through scr_export_library (its own
//     messages), a drawing or Bundlet loaded into a scratch record and
//     written by gx_export.  Load -5 G_OLD_INCOMP, -6 QV_OLD_INCOMP (path,
//     caption ERROR); another load failure or a failed write EXPORTERROR
//     (empty caption); the next line goes on either way.  A line that is no
//     plain file name is never joined to the directory (skipped).  The
//     chooser then ends with 1: 0.
//   1202 / F1: help context ED_EXPORT_HELP.  0.
//   anything else: 1 (not handled).
int ed_export_files(DlgRecord* dlg, int event, FileRequest* request);

// ---- Import ------------------------------------------------------------------------
//
// File/Import reads interchange files of any directory the user browses to
// into a chosen destination domain.  The target name is the source's file
// name lower-cased and re-extensioned (".gx" -> ".g", ".gpx" -> ".gp",
// ".tsx" -> ".tss" as a library, none -> ".g"); it must pass the file-name
// rule (ed_check_file_name, mode 0, 10 for a library) and is joined to the
// destination's drw directory as one component, so nothing is written
// elsewhere.  A drawing is read into a scratch record and written through
// the save sequence (temporary file, rename over the target with its
// companions); only after that commit are the old target's
// cross-references replaced and its display number renewed: a read or
// write that fails leaves the old target, its cross-references and its
// display row as they were.  The dialog browses with a directory of its
// own: the process's current directory never changes.

class QDialog;
class QDir;
class QWidget;
struct DlgEvent;

enum {
    ED_DLG_IMPORT = 1133,        // "Import"
    ED_IMP_PATH = 1381,          // directory path edit
    ED_IMP_DIRS = 1382,          // directory list
    ED_IMP_FILES = 1383,         // file list (multiple selection)
    ED_IMP_DOMAINS = 1384,       // destination-domain combo
    ED_IMP_TYPES = 1385,         // file-type combo
    ED_IMP_DRIVES = 1386,        // drive combo
    ED_IMP_ASK_REPLACE = 1388,   // "Before replacing file"
    ED_IMP_ASK_CREATE = 1389,    // "Before creating tags"
    ED_IMP_ASK_DIFFERENT = 1390, // "When tag definition is different"
    ED_IMP_ASK_USAGE = 1391,     // "When tag usage is different"
    ED_IMP_OPT_GRAPHICS = 2130,  // "Graphics only"
    ED_IMP_OPT_ANIM = 2131,      // "Graphics + animation only"
    ED_IMP_OPT_ALL = 2132,       // "Graphics + all configuration"
    ED_IMPORT_OPTIONS = 0x4F,    // the option word of the first import of a run
    ED_IMPORT_DIR_MAX = 511,     // longest import directory kept
    ED_IMPORT_TYPE_MAX = 31,     // longest file-type line kept
    ED_IMPORT_PATTERN_MAX = 16,  // longest name pattern of a file-type line
    ED_IMPORT_PATH_EDIT = 383,   // characters the path edit takes
    ED_IMPORT_DRIVES = 32,       // lines of the drive combo at most
};

// One run of the Import dialog.
struct ImportDialogState {
    DlgRecord* dlg;                          // the dialog
    DlgRecord* files;                        // 1383
    DlgRecord* dirs;                         // 1382
    DlgRecord* path;                         // 1381
    DlgRecord* types;                        // 1385
    DlgRecord* drives;                       // 1386
    DlgRecord* domains;                      // 1384
    uint32_t options;                        // option word: GX_ASK_* bits and one content bit
    QDir* dir;                               // the directory browsed (the dialog's own)
    char current[ED_IMPORT_DIR_MAX + 1];     // its absolute path
    char pattern[ED_IMPORT_PATTERN_MAX + 1]; // pattern of the chosen file type ("*.gx")
    int drive_count;                         // lines of the drive combo
    char drive_roots[ED_IMPORT_DRIVES][ED_IMPORT_DIR_MAX + 1]; // per line its root directory
};

// File/Import (4110, event 51 only): dialog 1133 preset from what the last
// import of the run chose (option word, file-type line, directory,
// destination; at first 0x4F, the first line, the current domain's drw
// directory and the current domain); Import then imports every selected
// file in turn, each failure reported and the next file taken.  Refusals:
// a name failing the rule (its key, caption IMPERR); an open target
// (OPNDEL) or a loaded library (TS_OPNIMP), caption IMPERR; an existing
// target with GX_ASK_REPLACE: IMPFERR (OK/Cancel), anything but OK skips;
// an existing drawing that cannot be read (G_OLD_INCOMP, QV_OLD_INCOMP,
// OPENFORDEL, caption IMPERR); a failed read IMPORTERROR; a failed write
// SAVERR (caption ERROR).  Once the new file is in place, a display number
// that cannot be registered shows INVFNAME, cross-references, security-class
// counts or chart rows that cannot all be written IMPROWERR (caption
// IMPERR).  A library goes in through gx_import_scripts: the script layer
// replaces an existing one only once the new one is read and written in
// full (scr_import_library), so a failed import (IMPORTERROR) leaves the
// old library's files, cross-references and row.  After each file its
// import report is shown.  Cross-reference queuing is off (but for the
// cross-references of the drawing being read, queued until it is in place
// and then settled) and the current domain is the destination for the time
// of the import; both are put back afterwards.  0.
int ed_cmd_import(EditorContext* ctx, int event);

// The callback of dialog 1133 (data: the ImportDialogState).
//   1385 selection or double click: the line's pattern, the content fixed
//     or freed (ed_import_type_changed), the file list refilled;
//   2130-2132: that content chosen, the warnings enabled to match;
//   1382 double click: browse into the chosen directory;
//   1386 selection: browse from the chosen root;
//   1200: a path edit that differs from the directory browses there (the
//     dialog stays; a directory that does not exist keeps the old one);
//     else with no selected file NOFILE; else the dialog ends with the
//     number of selected files;
//   1201: ends with -1; 1202 / F1: help context 1133.
int ed_import_dialog_proc(DlgEvent* event, void* value, void* data);

// 1388 always enabled; 1389 and 1390 only for content 0x20 or 0x40, 1391
// only for 0x40.
void ed_import_enable_confirms(DlgRecord* dlg, uint32_t options);
// Fills 1382 with the subdirectories of the directory browsed (".." kept,
// other names beginning with "." left out), and 1381 with its path.
void ed_import_fill_dirs(ImportDialogState* state);
// Fills 1383 with the files of the directory browsed that match the
// state's pattern (ignoring case), sorted.
void ed_import_fill_files(ImportDialogState* state);
// state->pattern := the text between the line's "(" and the next ")" (at
// most 16 characters); a line without "(" takes the first file-type line's.
void ed_import_type_pattern(ImportDialogState* state, const char* line);
// For "*.tsx" the content is fixed to 0x40 (2132 checked, 2130 and 2131
// unchecked, all three disabled, the warnings as for 0x40); for any other
// pattern the three are enabled.  event is the dialog event (unused).
void ed_import_type_changed(ImportDialogState* state, DlgEvent* event);
// Browses to directory (absolute, or relative to the one browsed).  0; -1
// when it does not exist (nothing changes).  The process's current
// directory is not touched.
int ed_import_change_dir(ImportDialogState* state, const char* directory);
// Fills 1386: "/", the user's home directory and the root of every mounted
// volume (each once), labelled by ed_drive_label; selects the line whose
// root holds the directory browsed (the longest; else the first).
void ed_drive_list(ImportDialogState* state);
// out := root, followed by " [name]" when name is not empty (size bytes).
void ed_drive_label(const char* root, const char* name, char* out, int size);

// The three file-type lines (built on first use from EXPORTED_DRAWINGS_GX,
// EXPORTED_BUNDLETS_GPX and EXPORTED_LIBRARIES + "tsx)"); index 0-2.
const char* ed_import_type_line(int index);
// The builder of dialog 1133 (registered by ed_cmd_import).
QDialog* ed_import_build(int id, QWidget* parent);
// The remembered option word of the run.
uint32_t ed_import_options(void);
// Back to the state of a new run (option word 0x4F, nothing remembered,
// the report emptied).
void ed_xchg_reset(void);

// ---- Import report -----------------------------------------------------------------
//
// While a file is read the interchange reader reports its tag findings
// through the import-report hooks of base/host.h, which the editor defines
// here: each becomes an ImportNote at the end of one list, shown and
// emptied after the file by ed_import_show_report.

enum {
    ED_NOTE_TEXT = 32, // characters kept of each text of an entry
};

// Kinds of ImportNote.
enum EdImportNoteKind {
    ED_NOTE_NEW_TAG = 1,    // host_import_note_tag: a tag was created (IMPTAG_ADD)
    ED_NOTE_TYPE = 2,       // host_import_note_type: the type differs (IMPTAG_TYPE)
    ED_NOTE_DIM = 3,        // host_import_note_dim(.., 0): dimensions differ (IMPTAG_DIM)
    ED_NOTE_MERGED_DIM = 4, // host_import_note_dim(.., non-zero): merged (IMPTAG_MRGDIM)
    ED_NOTE_LENGTH = 5,     // host_import_note_length: the length differs (IMPTAG_LEN)
    ED_NOTE_TVR = 6,        // host_import_note_tvr: a template-variable reference (IMPTAG_TVR)
};

// One entry of the import report.
struct ImportNote {
    int32_t kind;                        // EdImportNoteKind
    char tag[ED_NOTE_TEXT + 1];          // tag name
    char second_name[ED_NOTE_TEXT + 1];  // the created tag, or the new name (note_detail)
    char first_value[ED_NOTE_TEXT + 1];  // the database's value, or the object (kind 6)
    char second_value[ED_NOTE_TEXT + 1]; // the file's value
    ImportNote* prev;                    // older entry, null for the first
    ImportNote* next;                    // newer entry, null for the last
};

// The list, oldest first (null when empty).
extern ImportNote* ed_import_notes;

// Links note at the end of the list (null is ignored).
void ed_import_note_append(ImportNote* note);
// The number of entries.
int ed_import_note_count(void);
// Shows the report of the file just imported and empties it.  Oldest
// first, each entry with k entries after it as IMPTAG_WARN (its message,
// k) in a Yes/No box, the last in an OK box, all with warning icon and
// caption CAUTION; No suppresses the remaining boxes.  Every entry is
// unlinked and freed, shown or not.
void ed_import_show_report(void);
