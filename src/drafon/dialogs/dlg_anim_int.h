// dlg_anim_int: what the files of the animation dialogs share among
// themselves (not for other modules).
#pragma once

#include <cstddef>

class QDialog;
class QWidget;
struct DlgRecord;
struct FieldDesc;
struct TableDesc;

// A radio group the animation callback keeps itself: the value is the first
// character of the field text.
struct DlgKeptGroup {
    int field;         // field id = first control id
    int count;         // controls field .. field + count - 1
    const char* chars; // the character of each control; null: from the default (1711)
};

// The kept group of a field id / of one of its controls, or null.
const DlgKeptGroup* dlg_kept_group(int field_id);
const DlgKeptGroup* dlg_kept_group_of_control(int control);
// The character of control field + index (f: the group's field, for 1711).
char dlg_kept_char(const DlgKeptGroup* g, const FieldDesc* f, int index);
// The index of the control of character c, -1 when none.
int dlg_kept_index(const DlgKeptGroup* g, const FieldDesc* f, char c);

// Edit Pens (control 1617 of the chart dialog dlg): the pen dialog nested
// in the chart's (dlg_chart.cpp).
struct EditorContext;
void dlg_chart_edit_pens(EditorContext* ctx, DlgRecord* dlg);
