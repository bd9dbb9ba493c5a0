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

// ---- The Template dialog (1131) ---------------------------------------------
//
// Stage 0 shows one row per unmarked variable (its prompt, or its name, and
// its value) with the template's Class (1374) and Description (1375).  OK
// applies the names changed through Edit (1207) to the references, reads
// the values typed and resolves again the references without attached
// objects of every variable whose value changed; any failure puts back
// what that OK changed and keeps the dialog open.  When the template's
// configuration rows hold placeholders, OK (reading CONTINUE) then shows
// one row per placeholder (stage 1, Edit disabled) and the next OK reads
// them back.  The finish resolves the references that carry a
// configuration object, writes the configuration rows (for the tags those
// references now name) and compiles the template's scripts (1201 of the
// compilation is a failure).  Cancel in stage 0 gives the entries, their
// duplicates and the references the names they had when the dialog opened.

struct DlgEvent;
struct ObjRecord;

enum {
    DLG_TMPL_TEMPLATE = 1131, // the Template dialog
    DLG_TMPL_GRID = 1373,     // tvarclass: Name, Value
    DLG_TMPL_CLASS = 1374,    // the template's class (32 typed, 16 kept)
    DLG_TMPL_DESC = 1375,     // its description (63)
    DLG_TMPL_EDIT = 1207,     // Edit: the Define Template Variable dialog
};

// Template (4214): on event 51 dlg_template_dialog on the first selected
// object with an undo record; a result of -1 undoes that record
// (ed_undo).  0.
int dlg_cmd_template(EditorContext* ctx, int event);

// The Template dialog for obj's template (the TVO of its outermost
// object).  With undo an undo record of kind 17 is made first and the first
// selected object used instead (none: -1).  named: the object whose
// identifier SCVTEMPCORRUPTM names (obj when null).  0 after OK or when
// obj's template has no variables; -1 cancelled or failed (no object; out
// of memory "nomem"; a grid that refuses the rows SCVTEMPCORRUPTM with the
// caption SCVTEMPCORRUPTT).  After OK the Class and Description are kept,
// the ROOT gets flag 0x800 and the drawing is modified.  The working
// arrays and the dialog are released on every way out.  tmpl_dialog_running
// is 1 while the dialog runs.
int dlg_template_dialog(EditorContext* ctx, ObjRecord* obj, int undo, ObjRecord* named);

// The callback of 1131 (data: the TVO): OK, Cancel, Edit, Help, F1.
int dlg_template_proc(DlgEvent* event, void* value, void* data);

// Registers the layout of 1131 (done by dlg_template_dialog).
void dlg_tmpl_register_dialog(void);
