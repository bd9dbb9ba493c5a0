// dlg_commands: the dialogs' commands in the editor's command table.
//
// The shell's command table (ed_cmd.h) holds a row for every command id;
// the rows of the dialogs' commands (the Attributes dialogs, the Animation
// dialogs, the window and security dialogs, the tag dictionary, the object
// script) get their handlers from here: dlg_register_commands hands each one
// to ed_command_set_handler.  ed_init calls it first; ed_end's
// ed_command_reset takes them away again.  0, or -1 when the table has no
// row for one of them (the others are registered all the same).
#pragma once

int dlg_register_commands(void);
