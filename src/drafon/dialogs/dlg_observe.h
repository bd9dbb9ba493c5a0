// dlg_observe: what the dialogs follow of the editor's core.
//
// dlg_observe registers the dialogs' lifecycle observer (core/ed_notify.h):
//   ED_E_OPENED, ED_E_RENAMED  the drawing's window title, its Windows-menu
//                              entry and the Animation menu's marks
//                              (dlg_update_drawing_title);
//   ED_E_SAVING                the template variables without a value of a
//                              drawing (not of a Bundlet) are asked for
//                              (dlg_check_unresolved_template_variables); a
//                              Cancel there refuses the save.
// Called by ed_init after the menu bar's observers (again: nothing
// changes).
#pragma once

void dlg_observe(void);
