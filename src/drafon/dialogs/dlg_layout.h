// dlg_layout: the layouts of the dialogs built from an AC description.
//
// A CT of the animation task (anim_task) is shown as a dialog whose
// controls are made from its FieldDesc list in list order: each field's
// heading (without a leading "*") as a QLabel beside its control, by the
// field's control type:
//   5, 6        QLineEdit, at most the field width
//   7, 8        QCheckBox (fields 1529 and 2090 of type 4: the three boxes
//               1529/1532/1533 and 2090/2088/2089, Shift, Alt, Ctrl)
//   10          QListWidget
//   11          radio buttons id, id + 1, ... (one per key-list entry, else
//               per character of the groups the animation callback keeps,
//               which are not automatic); the other groups are exclusive
//               within themselves
//   13, 32      QComboBox
//   15, 16, 17  the row controls symclass 1531, penlimit 1636, limclass
//               1530 (one per dialog)
//   18          colorpal, 19 arrclass
// then OK 1200, Cancel 1201, Delete 1206 and Help 1202.  A field of
// another type gets no control; a control id is made once.  Every control
// carries its id as "ctlId".  Fields run down in columns of at most
// DLG_LAYOUT_COLUMN_HEIGHT pixels, the buttons beside the last column.
//
// Everything runs on the user-interface thread.
#pragma once

class QDialog;
class QWidget;
struct TableDesc;

enum { DLG_LAYOUT_COLUMN_HEIGHT = 560 };

// A new dialog (parent: parent) laid out from CT id of anim_task; its title
// is the CT's title.  Null when anim_task has no such CT or it has no field.
// A DlgBuilder for ed_dlg_register.
QDialog* dlg_layout_build(int id, QWidget* parent);
// The same for the CT t of any task (the CTs of other tasks whose dialogs
// are laid out so).  Null for a null CT or one without fields.
QDialog* dlg_layout_build_table(const TableDesc* t, QWidget* parent);
