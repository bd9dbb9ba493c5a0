// ed_help: the editor's help pages.
//
// The help "file" of the editor is the folder
// "{root}/HELP/{LANG}/Mimicraft" (LANG the message language, "EN" when
// none is set); a topic "/html/<page>.htm" in it is a page shown by the UI
// driver (UiDriver::show_help).  A page that is missing is still asked for
// by its path, which the help window then names.
//
// Everything runs on the user-interface thread.
#pragma once

// Shows the help page of (context number, item number): both numbers become
// their #define names (the decimal number for one without name), the key
// "<context>_<item>" is looked up in the help-topic table ignoring case,
// and the page is the entry's, else the key itself.  0, or -1 when the
// help path cannot be built (no installation root, or too long).
int ed_help(int context, int item);
// The topic text "/html/<page>.htm" of (context name, item name) (one
// buffer, overwritten by the next call).
const char* ed_help_topic(const char* context, const char* item);
// The help file path "{root}/HELP/{LANG}/Mimicraft" built on the first
// request ("" before).
const char* ed_help_path(void);
// Forgets the help path (the end of a run).
void ed_help_reset(void);
