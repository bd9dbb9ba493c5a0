// ed_pending: what start-up calls of modules that are still to come.
//
// The frame and drawing windows, the menus, the file commands and the
// security dialogs are separate modules of the editor.  Until each is in
// place, the entry start-up needs from it lives here in its least form, with
// the name and result the module will give it; a module that lands deletes
// its entries from this file.
#pragma once

struct EditorContext;
class QWidget;

// Registers the editor's window classes.  0 (nothing to register yet).
int ed_register_window_classes(void);
// Makes the frame window titled title with the style flags; it becomes the
// owner window of dialogs and boxes.  A plain main window stands in for the
// multiple-document frame; closing it ends the main loop.  0, or -1 when it
// cannot be made.
int ed_create_frame_window(EditorContext* ctx, const char* title, unsigned style);
// The frame window (null before ed_create_frame_window or after
// ed_destroy_frame_window).
QWidget* ed_frame_window(void);
// Destroys the frame window (the end of a run).
void ed_destroy_frame_window(void);
// Shows (1) or ends (0) the wait cursor.
void ed_busy_cursor(int on);
// Sets the initial state of the menus.  Nothing to set yet.
void ed_menu_initial(EditorContext* ctx);

// The open handlers of the file named on the command line, each given the
// absolute path with its extension: 0 opened, non-zero not (the handler
// reports).  Until the file commands are in place each handler records the
// request (ed_pending_last_open) and answers 0.
int ed_open_drawing(EditorContext* ctx, const char* path);
int ed_open_pack_file(EditorContext* ctx, const char* path);
int ed_open_library_file(EditorContext* ctx, const char* path);
// The last request: which handler ("drawing", "pack", "library"; "" none)
// and the path.  For tests of the start-up file.
const char* ed_pending_last_open(const char** path);
void ed_pending_reset(void);

// Loads the security option descriptors.  Least form: makes sure the
// application's administrator file exists; the descriptors themselves are
// loaded by the security dialogs.  0.
int dlg_load_security_config(void);
