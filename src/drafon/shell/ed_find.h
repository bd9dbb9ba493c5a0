// ed_find: Edit/Find, Find by Name and Find Next.
//
// Find (4122) picks an object of the current drawing by its identifier from
// a sorted list (dialog 1108); Find by Name (4139) searches by name (dialog
// 1109) and Find Next (4140) goes on with that search.  A found object is
// selected (inside a composite as a member, its composite's members being
// the selection level) and the Select mode starts.
//
// Both searches visit the objects in walk order: after the ROOT the
// top-level objects in list order, each COMPOSITE followed at once by its
// members, depth first; attached records are not visited.
//
// The search name lives for the whole run.  The search position is kept as
// (drawing, identifier of the last object found) and looked up again by each
// Find Next, so it never outlives its object: when the object or its drawing
// is gone, Find Next reports that nothing is found and the search ends.
//
// Everything runs on the user-interface thread.
#pragma once

struct DlgEvent;
struct EditorContext;
struct ObjRecord;

enum {
    ED_DLG_FIND = 1108,       // the Find dialog
    ED_FIND_EDIT = 1400,      // its identifier edit (15 characters)
    ED_FIND_LIST = 1401,      // its identifier list
    ED_FIND_PROMPT = 1402,    // its prompt
    ED_FIND_NAME_MAX = 15,    // longest identifier or name searched
    ED_FIND_NAME_HELP = 1148, // help topic of Find by Name
};

// Edit/Find, event 51 with a current drawing: ed_find_dialog; after OK a
// non-empty identifier is searched (gobj_find_by_id from the ROOT,
// descending into composites): found, ed_find_select and 2; not found, the
// box FINDE (the identifier) captioned FINDT with the warning icon, 0.
// 0 also after Cancel or when the dialog cannot be made.
int ed_cmd_find(EditorContext* ctx, int event);

// Edit/Find by Name, event 51 with a current drawing: dialog 1109 titled
// FINDBYNAMET with the prompt FINDBYNAMEM and the search name; after OK the
// search is reset, the name (at most 15 characters) kept, the position put
// before the first object, and Find Next runs: its result.  0 after Cancel.
int ed_cmd_find_by_name(EditorContext* ctx, int event);

// Edit/Find Next, event 51 while a search is under way: the first object
// after the position whose name equals the search name exactly (case
// counts) becomes the position, is selected (ed_find_select), Find Next is
// enabled, 2.  At the end (no wrap), or when the position's object or
// drawing is gone: ed_find_reset and the box FINDBYNAMEE (the name)
// captioned FINDBYNAMET, 0.  Without a search: 0.
int ed_cmd_find_next(EditorContext* ctx, int event);

// Dialog 1108: title FINDT, prompt FINDM, the identifiers of the drawing in
// walk order sorted by their bytes (duplicates kept) with the first
// preselected and in the edit.  1 after OK (buf, 16 characters, holds the
// edit's text), else 0.
int ed_find_dialog(EditorContext* ctx, char* buf);

// The callback of dialog 1108: a selection in the list goes into the edit;
// a double click also ends the dialog as OK; OK ends with 1200, Cancel with
// -1; Help and F1 show the dialog's help.  0 for what it handled, else 1.
int ed_find_dialog_callback(DlgEvent* event, void* value, void* data);

// The callback of dialog 1109 for Find by Name: OK and Cancel end with their
// ids; Help shows topic 1148.  0 for what it handled, else 1.
int ed_find_by_name_callback(DlgEvent* event, void* value, void* data);

// Selects obj: inside a composite its parent first becomes the only
// selected object, the flags select-subobject and keep-member are set and
// the member context is the parent's first member; then obj becomes the
// only selected object; the Select mode starts (command 4121).
void ed_find_select(EditorContext* ctx, ObjRecord* obj);

// Ends the search by name (no position) and grays Find Next.
void ed_find_reset(EditorContext* ctx);

// The search name (for tests).
const char* ed_find_name(void);
