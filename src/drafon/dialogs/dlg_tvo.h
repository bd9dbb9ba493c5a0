// dlg_tvo: template-variable lists (TVO objects) across the editing
// commands.
//
// Every template keeps its variables in one TVO attached to its outermost
// object (graphics/tvo.h).  When objects are combined, separated, copied,
// pasted or deleted, the variables follow the references (TVRs) that use
// them.  The commands call, in this order:
//   Copy:     stash (source, copy).
//   Paste:    for each pasted object reconcile, keep, commit (then the
//             Template dialog).
//   Delete of a template part: dlg_remove_template_refs; stash (part,
//             part), keep, commit, reconcile.
//   Combine:  conflicts first (-1 cancels the command), merge after the
//             composite exists.
//   Separate: stash (composite, part) for the parts, split the composite,
//             then for each part reconcile, keep, commit.
// Messages: TV_TWOVAL with caption "ANMERR"; out of memory "nomem" with
// caption CAUTION (host_message_box kind 36).
#pragma once

struct EditorContext;
struct ObjRecord;

enum { DLG_TVO_OUTERMOST = 10 }; // placement of dlg_new_tvo

// A new TVO linked at the head of the attached list of obj (with placement
// 10: of obj's outermost parent), with an object identifier; that object
// gets the template mark 0x10.  Null when obj is null or the TVO cannot be
// made ("nomem" shown).
ObjRecord* dlg_new_tvo(EditorContext* ctx, ObjRecord* obj, int placement);

// Before Combine: the variables of the selected objects' unmerged lists
// are compared by name on copies; two different non-empty values show
// TV_TWOVAL (the name) and give -1; different prompts ask the Variable
// Conflict dialog (cancel -1).  On success the prompts chosen reach their
// source entries.  0, -1 stop the command.
int dlg_check_template_variable_conflicts(EditorContext* ctx);

// After Combine or Connect: a new TVO on composite's outermost object takes
// the entries of every other TVO below it (those become merged), the list
// is reconciled, the composite is marked 0x10, Template is enabled and
// every variable's references are resolved again.  Nothing for null.
void dlg_merge_template_variables(EditorContext* ctx, ObjRecord* composite);

// On Separate: composite's list gives every TVO of its tree back the
// entries it owns; entries no TVO of the tree owns are freed.  Nothing
// without a TVO.
void dlg_split_template_variables(EditorContext* ctx, ObjRecord* composite);

// Duplicates and shared values of obj's list (obj a TVO, or an object
// standing for its own TVO): among entries of one name the first with a
// prompt stays (different prompts ask the Variable Conflict dialog), the
// others become duplicates (flag 1); an empty value is filled from a
// duplicate and a value is copied to all duplicates.  Nothing for null.
void dlg_reconcile_template_variables(EditorContext* ctx, ObjRecord* obj);

// Carries the entries of source's (unmerged) list to target as pending
// entries (flag 8) owned by target's TVO (a clone of target, the pasted
// object, carries them); target gets a TVO of its own when it has none and its
// tree holds references, otherwise the copies are dropped.
void dlg_stash_template_variables(EditorContext* ctx, ObjRecord* source, ObjRecord* target);

// Keeps (clears flag 8 on) the pending entries of obj's TVO that its list
// lacks and that a reference of obj's tree uses.
void dlg_keep_referenced_template_variables(EditorContext* ctx, ObjRecord* obj);

// Moves the kept pending entries of obj's TVO into its list (owned by it),
// frees the others and the pending ring.
void dlg_commit_template_variables(EditorContext* ctx, ObjRecord* obj);
