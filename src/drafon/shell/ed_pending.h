// ed_pending: what start-up calls of modules that are still to come.
//
// The frame and drawing windows, the menus, the file commands and the
// security dialogs are separate modules of the editor.  Until each is in
// place, the entry start-up needs from it lives here in its least form, with
// the name and result the module will give it; a module that lands deletes
// its entries from this file.
#pragma once

#include <cstdint>

#include "src/drafon/shell/ed_file.h"

struct EditorContext;
class QWidget;

// Shows (1) or ends (0) the wait cursor.
void ed_busy_cursor(int on);

// Puts the least forms' recorded state and answers back.
void ed_pending_reset(void);

// ---- What the command dispatch, File/Exit and the menu state need ----------
// (least forms until the selection, undo, find, prompt, cursor and script
// library modules land; each module deletes its lines here).

struct DrawingRecord;


