// ed_tagedit: tag edits on the drawings the editor holds.
//
// When a tag is renamed, retyped, moved to another domain or re-dimensioned
// in the tag-definition dialogs, the tag edit engine (cfgdb/tge.h) rewrites
// every reference of the tag.  The references inside drawings belong to the
// drawings' task "pictotags"; outside the editor its program does that
// work on the saved files.  Inside the editor this module does it, because
// a drawing may be open with references that exist only in memory (the
// pending cross-reference changes of anim/animtag.h), its undo records hold
// objects with the old references, and an animation dialog may show the
// tag:
//   - ed_tagedit_run prepares the engine's request and adds the editor's
//     pending references of the tag as items (TGE_ITEM_DRAWING, with
//     TGE_ITEM_MEMBER for a member);
//   - the drawings' task entry of the request gets ed_tagedit_callback as
//     its handler, which the engine calls in its check and update passes;
//   - ed_tag_change runs the change and afterwards refreshes an open
//     animation dialog (ed_tagedit_apply).
//
// Messages: the handler's messages and those of the tag replacement engine
// (anim/tgrep.h) go into the engine's log through host_tagedit_log, each
// line captioned with the text of PICTOTAGS (catalogue "pictotags"):
//   nomem       the application directory's path object cannot be made
//   e_membtag   tag      a member tag's name, domain or dimensions change
//   e_noinmemg  domain, drawing   a pending reference lies in a drawing
//               that is not open (any more)
// Boxes: "nomem" (catalogue "tgedit") through cdb_error_box when the
// session cannot be made; "e_tgeill" through tge_error_box for a change of
// name, type, domain or dimensions of a tag without request.
//
// The session lives from its first use to ed_tagedit_close (the end of the
// run).  Everything runs on the user-interface thread; the engine calls the
// handler synchronously from tge_run.
#pragma once

#include <cstdint>

struct AcCatalogue;
struct DrawingRecord;
struct EditorContext;
struct FieldDesc;
struct ObjRecord;
struct TableDesc;
struct TagChange;
struct TagEditSession;
struct TagEditFile;
struct TagRecord;
struct TgeItem;
struct TgeName;
struct TgeTableWork;
struct TgeTaskWork;

// The name of the drawings' task entry of a request.
inline constexpr const char* ED_TAGEDIT_TASK = "pictotags";

// Opens the session once (tge_new_session with the installation root, the
// application directory and the AC catalogue).  0 (also when open); -1
// after a "nomem" box (cdb_error_box).
int ed_tagedit_open(void);
// Frees the session (the end of a run); nothing when none is open.
void ed_tagedit_close(void);
// The session, or null before ed_tagedit_open.
TagEditSession* ed_tagedit_session(void);

// Prepares the request for the tag named when a tag-definition session
// starts for an existing tag: wait cursor; tge_prepare (the exclusive
// configuration lock is needed; its messages); the context becomes the
// request's user data; every pending cross-reference change of the tag
// (animtag_first_xref_change) is added as an item with flags 16, or 17
// when it names the tag's structure; the task entry "pictotags" gets
// ed_tagedit_callback as its handler; the arrow cursor.  0 and *request;
// -1 (or tge_prepare's result) with *request null and nothing left.
int ed_tagedit_run(const char* tag, EditorContext* ctx, TagChange** request);

// Narrows list (allowed tag types) for a tag field of obj that holds a
// template-variable placeholder: obj's template text (attribute 1993, at
// most 48 characters) is read, and for every template reference (TVR)
// under obj's top-level ancestor with the same text the list keeps only the
// names that the referenced animation field's key list holds
// (tge_keep_key_names).  Nothing for null arguments or an empty text.
void ed_tagedit_object_tags(ObjRecord* obj, TgeName** list);

// Applies a tag add or change from the tag-definition dialog.
//   request null: refused with an "e_tgeill" box for mask bits 0x63 (name,
//     type, domain, dimensions); with 0x80 the message length must pass
//     tge_check_msglen; then tagdb_update_tag (failure: tagdb_error_box).
//   request set: wait cursor, tge_run, on success ed_tagedit_apply, the
//     arrow cursor.
// 0 done; -1 refused or failed.
int ed_tag_change(TagChange* request, const TagRecord* record, uint32_t mask);

// Frees the request when one is set (tge_free_change; *request cleared).
void ed_tagedit_free(TagChange** request);

// The drawings' task handler (TgeTaskHandler): called by the engine's
// commit with pass 0 (check) and pass 1 (update).
//   - the request is the one being committed and the library's message
//     hook is host_tagedit_log for the call;
//   - a member tag whose name, domain or dimensions change: -1 (e_membtag);
//   - the items are handled per drawing (equal XREFDOMAIN and XREFTBLNAM):
//     items without TGE_ITEM_DRAWING are references in the saved file,
//     which is opened through tgrep_open_drawing and, in the update pass
//     and only when the group had no failure, saved by tgrep_close_drawing;
//     items with it must lie in a drawing open in the editor (e_noinmemg);
//     the open drawing's undo records are patched (ed_tagedit_fix_undo);
//     each item is applied to the file's drawing (saved items) and to the
//     open drawing (unless the editor holds an equal pending change for a
//     saved item, or an equal pending deletion); in the update pass of a
//     rename the equal pending change is renamed too;
//   - every item of the task gets TGE_ITEM_HANDLED;
//   - a failed group makes the result -1, the other groups go on.
// The hook, the work-file header and the path object go on every path.
// 0 or -1.
int ed_tagedit_callback(TagChange* change, TgeTaskWork* task, int pass);

// Patches the undo records of an open drawing for the change described by
// header (pass 0 check, 1 update).
//   - no drawing: 0;
//   - the current drawing with an animation dialog open on one of its
//     objects (ctx->table with its object in this drawing): in the update
//     pass the list is trimmed to its newest record, two when the newest is
//     of kind 30; the records kept (the newest, and the next when the
//     newest is of kind 30) get the change applied to the objects they keep
//     outside the drawing: their cross-references are listed in a fresh
//     pending list (the editor's own is set aside and put back), and each
//     of the changed tag is applied (tgrep_update_in_list with
//     TGREP_NO_TVR_LOG, plus TGREP_CHECK in the check pass; its CT by name
//     in catalogue, its field by the column).  A record of another kind
//     cannot be patched: in the update pass the whole list is dropped then.
//     Afterwards the dialog's record is loaded again from its object.
//   - any other drawing: in the update pass all records are dropped and,
//     for the current drawing, the Undo text is refreshed.
// 0, or -1 when a CT or field is missing or a change did not apply.
int ed_tagedit_fix_undo(EditorContext* ctx, AcCatalogue* catalogue, DrawingRecord* drawing,
                        const TagEditFile* header, int pass);

// Refreshes an open animation dialog after a committed change: every item
// of the request through ed_tagedit_apply_object with the new tag and the
// mask; then, with exactly one object selected whose flag 0x10 is clear,
// host_template_menu_state.
void ed_tagedit_apply(TagChange* request);

// One item: the item's CT (entry) and field.  A Button reference (CT 1116)
// whose dialog is not open goes to the Function Key dialog (CT 1121) when
// that one is, through its field of the same id.  Nothing unless the CT's
// dialog is open, for changes other than a rename some field of the CT
// derives from the item's field, and (when the dialog edits an object) the
// item names that object: domain and table name those of the current
// drawing (ignoring case), record and sub-record id the object's
// cross-reference identity.  A rename clears field flag 0x2000; the field's
// text is rebuilt for the new tag (tge_rename_reference with the item's
// subscripts and member flag); the field and every field derived from it
// (reloaded, cdb_load_derived_field) are shown again.
void ed_tagedit_apply_object(const TagRecord* new_tag, TgeTableWork* entry, TgeItem* item,
                             uint32_t mask);

// Shows one field in the running dialog of the CT: a field that is no
// indexed attribute row of the dialog's object goes into the control of its
// id (losing the highlight colours first unless the field carries 0x2000);
// a row field into its row control (PAINT, BAR, MESSAGE 1530; SYMBOL 1531;
// PEN 1636): the row is fetched (10002), its limit text replaced, its
// changed bit cleared unless the field carries 0x2000, and stored (10001).
// Other CTs, or no dialog: nothing.
void ed_tagedit_apply_field(TableDesc* table, FieldDesc* field);

// The drawing open in the editor of (domain, name), ignoring case
// (ed_find_drawing); else a loaded script library of that name viewed as a
// drawing (scr_open_loaded_library_drawing into the module's one static
// record); else null.
DrawingRecord* ed_tagedit_find_drawing(EditorContext* ctx, const char* domain, const char* name);
// Empties a library view and clears *drawing; an open drawing is only
// forgotten (*drawing cleared).  Null is ignored.
void ed_tagedit_release_drawing(DrawingRecord** drawing);

// The request whose commit is in the handler, or null.
TagChange* ed_tagedit_committing(void);
