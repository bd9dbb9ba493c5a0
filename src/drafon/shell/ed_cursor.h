// ed_cursor: the editor's wait cursor.
//
// Long commands (loading, saving, imports, searches) show the wait cursor
// around their work.  The calls nest: the cursor returns when the last
// ed_busy_cursor(1) has its ed_busy_cursor(0).  Without a GUI application
// (console tests) both do nothing.
#pragma once

// Shows (1) or ends (0) the wait cursor.
void ed_busy_cursor(int on);

// Ends every wait cursor still shown (the editor's end; a test's tear-down).
void ed_busy_cursor_reset(void);
