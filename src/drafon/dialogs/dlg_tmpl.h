// dlg_tmpl: the Template dialog (1131) and the check for template variables
// left without a value before a drawing is saved or tested.
//
// A template is a top-level object (flag 0x10) whose TVO (graphics/tvo.h)
// lists its variables; an entry's field `text` is its value, `value` its
// prompt.  Messages are shown with the caption "ANMERR".
#pragma once

struct EditorContext;
struct DrawingRecord;

// Before Save (test 0) and the animation test (test 1): the ROOT of the
// drawing loses flag 0x2000; then for each top-level template, each of its
// unmarked entries whose value is empty or still holds "{" sets 0x2000 on
// the ROOT and asks TV_UNRES (the template's identifier) with Yes/No
// (kind 39) or, for the test, Yes/No/Cancel (kind 40).  No -> 1200 at once
// (go on); Cancel -> 1201 at once (stop); Yes -> the next entry.  At the
// end 1201 when any entry was unresolved, else 1200.  1200 for a drawing
// without a ROOT.
int dlg_check_unresolved_template_variables(EditorContext* ctx, DrawingRecord* drawing, int test);
