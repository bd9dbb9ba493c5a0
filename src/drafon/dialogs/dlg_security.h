// dlg_security: the security commands of the Application menu.
//
// Everything runs on the user-interface thread.
#pragma once

struct EditorContext;

// Application/Assign Users/Classes: starts "<root>/bin/qvadmin" (the
// installation root: QVROOT, else the editor's root) with the arguments
// "-q" and "-A<application directory>" as they are (no shell: blanks and
// shell characters stay in the one argument), without waiting.  A start
// that fails shows QVADMINERR with the program's path and the cause (error
// box).  Event 51 only.  0.
int dlg_cmd_assign_users(EditorContext* ctx, int event);
