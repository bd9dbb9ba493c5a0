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

// Shows (1) or ends (0) the wait cursor.
void ed_busy_cursor(int on);
// Hands a mouse event to the current mode: the position (device units,
// signed) is kept in the context's mouse member, then the mode gets the
// event.  The mode's answer, 0 without a mode.
int ed_mouse_event(EditorContext* ctx, int event, int x, int y);
// Runs the handler of a command id.  Least form: records the id
// (ed_pending_last_command) and answers 0.
int ed_dispatch_command(EditorContext* ctx, int id);
// The last id given to ed_dispatch_command (0 none); reset by
// ed_pending_reset.
int ed_pending_last_command(void);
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
