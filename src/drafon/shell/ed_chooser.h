// ed_chooser: the editor's own file choosers, the file-name rule, the
// window-name chooser and the domain dialog.
//
// Drawings ("*.g"), Bundlets ("*.gp") and script libraries ("*.tss") lie in
// the drw directory of a domain of the application (ed_drawing_dir).  Every
// file command picks its files with one of the choosers here:
//   ed_file_chooser     drawings (Open, Save As, Delete, Export): dialog 1107,
//                       or the small 5002 without domain list (Open, Save As)
//   ed_pack_chooser     Bundlets: dialog 1107, only the packs registered in
//                       the domain's display-number table are listed
//   ed_library_chooser  script libraries: dialog 1107
// Listings come from the directory search (path_find_first) with the
// request's pattern, matched ignoring case, lines lower-cased.  A chosen
// name is one plain path component (no '/', no '\\', not "." or ".."),
// joined to the drawing directory as one component, never parsed as a
// path: a listed or typed name cannot reach outside the domain.  The
// result path has '/' separators and names the file as it exists on disk
// (resolved ignoring case) when it exists.
//
// A chooser's domain list switches the current domain at once; every
// command that runs a chooser brackets it with ed_save_domain and
// ed_restore_domain, so the switch holds for that command only.
//
// Everything runs on the user-interface thread; choosers do not nest.
#pragma once

#include <cstdint>

#include "src/drafon/core/ed_names.h"

struct EditorContext;
struct DlgRecord;
struct DlgEvent;
struct TableDesc;
struct TaskDesc;
struct FileRequest;

enum {
    ED_PATH_MAX = 128,   // longest path a file command keeps
    ED_PATTERN_MAX = 127, // longest name pattern
    ED_TITLE_MAX = 127,  // longest chooser title
    ED_DOMAIN_MAX = 16,  // longest domain name
};

// Bits of FileRequest::flags.
enum FileRequestFlags : uint32_t {
    FR_EXPORT_GRAPHICS = 0x10, // export: graphics only
    FR_EXPORT_ANIM = 0x20,     // export: graphics and animation only
    FR_EXPORT_ALL = 0x40,      // export: graphics and all configuration
    FR_BUNDLET = 0x100,        // the request is for a Bundlet
    FR_SAVE_AS = 0x200,        // Save As: no domain list, small dialog 5002, help 1141
    FR_NO_READONLY = 0x400,    // Bundlet chooser without the read-only check box
    FR_OPEN = 0x800,           // Open: small dialog 5002 (no domain list)
    FR_READONLY = 0x1000,      // answer: the read-only box was checked
    FR_WRITABLE = 0x2000,      // answer: the read-only box was not checked
    FR_TYPES = 0x2000,         // drawing chooser input: show the file-type list
    FR_MULTI = 0x4000,         // multiple selection; the extra callback works on OK
    FR_LIBRARY = 0x8000,       // the request is for a script library
};

// The path block of a file request, adopted by the drawing opened or saved
// with it (the drawing's domain and name point into it).
struct EdFileBlock {
    char path[ED_PATH_MAX + 1];     // full path of the file
    char domain[ED_DOMAIN_MAX + 1]; // domain, upper case
    char name[ED_PATH_MAX + 1];     // file name with extension ("boiler.g")
};

// The extra callback of a request: (dialog, event, request).  Called once
// with the dialog's resource id after the dialog is built (set-up), then
// with 1200 (OK), 1202 (Help, request null), 1385 (file type of an export)
// and any other control id the chooser does not handle.  Its answer is
// returned to the dialog framework; on 1200 of a multiple selection it
// ends the dialog itself (ed_dlg_end).
typedef int (*FileRequestCallback)(DlgRecord* dlg, int event, FileRequest* request);

// What a command hands to a chooser and gets back.
struct FileRequest {
    uint32_t flags;                    // FR_* bits
    uint32_t max_path;                 // maximum path length (128)
    char pattern[ED_PATTERN_MAX + 1];  // name pattern, e.g. "*.g"
    char title[ED_TITLE_MAX + 1];      // dialog title
    EdFileBlock* block;                // result buffer: block->path receives the chosen path; a
                                       // file name pre-filled there is the initially selected line
    EditorContext* ctx;                // the editor's context (the Delete callback)
    FileRequestCallback callback;      // extra callback, or null
};

// Dialogs and controls of the choosers.
enum EdChooserDialog {
    ED_DLG_FILES = 1107,      // "File Selection"
    ED_DLG_FILES_SMALL = 5002, // "File Selection" without domain list, check box, options
    ED_DLG_WINDOW = 1125,     // "Select Window"
    ED_DLG_DOMAIN = 5001,     // "Switch Domain"
    ED_DLG_PROGRESS = 1134,   // progress of File/Delete
    ED_CH_APP_DIR = 1381,     // application directory text
    ED_CH_NAME = 1380,        // file name edit
    ED_CH_FILES = 1383,       // file list
    ED_CH_DOMAIN_LABEL = 1210, // "Domains:" label (progress dialog: the path line)
    ED_CH_DOMAINS = 1384,     // domain list
    ED_CH_CHECK = 1208,       // check box (Bundlet: read-only)
    ED_CH_TYPE_LABEL = 1209,  // "File Type:" label (progress dialog: the "i of n" line)
    ED_CH_TYPES = 1385,       // file-type combo box
    ED_CH_OPTIONS = 2138,     // Options group
    ED_CH_OPT_GRAPHICS = 2135, // "Graphics only"
    ED_CH_OPT_ANIM = 2136,    // "Graphics + animation only"
    ED_CH_OPT_ALL = 2137,     // "Graphics + all configuration"
    ED_WIN_NAME = 1420,       // window name edit
    ED_WIN_LIST = 1421,       // window name list
};

// Registers the builders of dialogs 1107, 5002, 1125, 5001 and 1134 (the
// choosers do it on first use).
void ed_chooser_register_dialogs(void);

// The drawing chooser.  0 OK (block->path holds the chosen path), -1
// cancelled or failed (dialog or search object not made); an extra
// callback may end it with another value (the export's 1).
int ed_file_chooser(FileRequest* request);
// The Bundlet chooser: 0 / -1.  On OK without FR_SAVE_AS and
// FR_NO_READONLY the flags receive FR_READONLY (box checked) or
// FR_WRITABLE.
int ed_pack_chooser(FileRequest* request);
// The script-library chooser: 0 / -1.  A name without "." gets ".tss".
int ed_library_chooser(FileRequest* request);

// Chooses a record name of table in the current domain (dialog 1125); name
// (at least 17 bytes) holds the proposal and takes the choice.  0 OK; -1
// cancelled, or the table has no record-name field (no dialog then).
int ed_choose_shared_drawing(TableDesc* table, char* name, const char* title);
// The window-name chooser of the task's Window Setup table (CT 1122):
// ed_choose_shared_drawing.  1 chosen, 0 not.
int dlg_choose_window_name(TaskDesc* task, char* name, const char* title);
// Application/Switch Domain's dialog 5001.  1 switched (every drawing was
// closed through ed_close_all_drawings), 0 the same domain chosen, -1
// cancelled or failed.  A refused close shows CANTCHDOM and the dialog
// stays.
int ed_domain_dialog(EditorContext* ctx);

// The file-name rule (ed_check_file_name, ed_plain_file_name) is the
// core's: src/drafon/core/ed_names.h.

// Remembers the current domain / makes the remembered one current again
// (dlg_set_domain).
void ed_save_domain(void);
void ed_restore_domain(void);
// The remembered domain ("" before ed_save_domain).
const char* ed_saved_domain(void);

// Fills the file list 1383 of a chooser with the matching files of the
// current drawing directory (lower-cased, each once) and selects the
// pre-filled line (else line 0), single selection only.
void ed_chooser_fill_files(DlgRecord* dlg, FileRequest* request);
// 1 when a line of the file list equals name exactly, else 0.
int ed_chooser_has_name(DlgRecord* dlg, const char* name);
// The file names of the current drawing directory that match pattern
// (ignoring case), lower-cased, sorted, each once; registered_only: only
// those whose display number is registered (anim_display_id_put(name, -1,
// 0) = 0).  Written into out (size bytes) as names separated by '\n'.  The
// number of names.
int ed_list_files(const char* pattern, int registered_only, char* out, int size);
// out := the drawing directory joined with name as one component (name
// must be a plain component), the file's real spelling on disk when one
// exists ignoring case.  0, or -1 (name not plain, or too long: out
// emptied).
int ed_join_drawing_dir(const char* name, char* out, int size);

// The choosers' dialog callbacks (data: the request; the domain dialog's:
// the context; the window chooser's: the table).
int ed_file_chooser_callback(DlgEvent* event, void* value, void* data);
int ed_pack_chooser_callback(DlgEvent* event, void* value, void* data);
int ed_library_chooser_callback(DlgEvent* event, void* value, void* data);
int ed_shared_chooser_callback(DlgEvent* event, void* value, void* data);
int ed_domain_dialog_callback(DlgEvent* event, void* value, void* data);
