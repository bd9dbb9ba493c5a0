// tge: the tag edit engine.
//
// The engine renames, retypes, moves to another domain or re-dimensions one
// tag of the tag database (cfgdb/tagdb.h) and every reference to it.  A
// change runs in three steps:
//   1. tge_prepare builds a change request (TagChange) for the tag: its row,
//      its cross-references grouped by task and CT (one work item per
//      reference), and what the tag may become: the types and domains that
//      every referencing field allows and the smallest size of each
//      dimension that every subscript needs.  The caller may add references
//      of its own (tge_add_xref_item) and install a handler for a task.
//   2. tge_run validates a proposed new TagRecord against the request
//      (tge_check_type_domain) and commits it (tge_commit): a check pass and
//      an update pass over every task, then the cross-references and the
//      tag's row (and its members' rows) are rewritten.
//   3. The caller frees the request (tge_free_change).
//
// References in CTs of edit kind default, noedit or list whose task names
// no tag edit program are checked and rewritten in-process.  A task whose
// AC "tagedit" statement names a program owns all of its references (in
// any edit kind) and gets a work file listing its references (cfgdb/tgefile.h) and its
// program is started twice, "<root>/bin/<task>" with the options -p<root>
// -a<app> -i<task>.tei -w<task>.tew -oxxtgedit.teo, and -u in the update
// pass.  Programs are started with an argument vector, never a shell; a task
// name is accepted only as a plain name of 1 to 15 letters, digits or "_".
// The program checks (without -u) or updates (with -u), appends its
// messages to the shared log and exits 0 (success, log lines are warnings)
// or 1 (errors, described in the log).  A task entry with a handler runs
// the handler in place of a program.
//
// A change that rewrites references (name, type, domain or dimensions) is
// one change of every file it touches: in the update pass the engine holds
// a write bracket on every table it rewrites (the in-process CTs, the
// cross-references and the tag table) to the end of the change, writes the
// cross-references and the rows before the task programs run, and
// prepares the brackets (cdb_prepare_write: written and synced, journals
// kept).  The last task program of the pass is handed those tables
// (TGE_HANDED_TABLES in its environment, the data files one a line): a
// program that takes part (Pictotags) names them in the set commit of its
// own files and leaves the set's journal behind (platform/os/osl_set.h).
// After the pass the engine recovers the application's set journals
// (osl_set_recover): a set that names its tables was decided, its brackets
// are ended keeping their changes inside that recovery, so that a kill at
// any point leaves all old or all new for the next program that opens the
// application.  When no program took the tables and the pass succeeded the
// engine commits them as a set of its own; otherwise (a failure anywhere
// before a decision) every bracket is cancelled and nothing has changed.
// A program that commits its own files without taking part commits them
// apart from the engine's tables, as do the programs before the last one.
// A task handler (in-process) joins its files to the engine's own set
// (tge_join_set) and the tables it writes to the held ones
// (tge_hold_table).
//
// References that nobody can rewrite (a CT of edit kind execute, external
// or text without a tagedit program) are reported in the check pass as
// warnings, and their cross-references keep the old name.  After a failed
// pass the commit stops: nothing the engine holds changes (the tag's row,
// the cross-references, the CTs), and the log names the tasks whose
// programs had committed their own files before the failure.
//
// Message log "xxtgedit.teo" in the application directory: one line per
// message, caption, byte 0xFE, text (line feeds made blanks), line feed.
// It is removed when a change starts and stays afterwards.
//
// Every text comes from the catalogue "tgedit" (tge_msg) and is shown
// through the message-box host hook with kind 0 and the caption "Error" or
// "Canceled" unless stated otherwise.  The engine is single-threaded and
// relies on the exclusive edit lock (cfgdb/elock.h) held by the caller from
// tge_prepare until the change has been carried out.
#pragma once

#include "cfgdb/tagdb.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

struct AcCatalogue;
struct KeyValue;
struct TableDesc;
struct FieldDesc;
struct TagChange;
struct TgeTaskWork;

// The environment variable of a task program that names the tables handed
// to its set commit (see the top).
#define TGE_HANDED_TABLES "QV_TAGEDIT_TABLES"

// ---------------------------------------------------------------------------
// Records

enum {
    TGE_MAX_DIMS = 16,         // dimensions of a tag
    TGE_NAME_BUF = 33,         // buffer of a tag or member name
    TGE_BASE_MAX = 15,         // longest base name of a change file and task name
    TGE_PATH_SIZE = 512,       // buffer of a change file's path
    TGE_CMDLINE_MAX = 511,     // longest command line of a task program
    TGE_LOG_LINE_MAX = 255,    // characters of a log line that count
    TGE_CAPTION_MAX = 49,      // characters of a log line's caption in a box
    TGE_TABLE_ERROR_MAX = 199, // characters of a logged table error
};

// Item flags.
enum {
    TGE_ITEM_MEMBER = 0x01,  // the reference names a member of the structure tag
    TGE_ITEM_HANDLED = 0x02, // set by a task handler for items it has handled
    TGE_ITEM_DRAWING = 0x10, // the editor's mark of references inside drawings
};

// Change file kinds (tge_file_ext).
enum {
    TGE_KIND_TEI = 1, // "tei": a task's work file
    TGE_KIND_TEO = 2, // "teo": the message log
    TGE_KIND_TEW = 3, // "tew": a task program's own work file
    TGE_KIND_EXE = 4, // "exe": a task's program (the name without extension here)
};

// Passes.
enum {
    TGE_PASS_CHECK = 0,  // check only, nothing is written
    TGE_PASS_UPDATE = 1, // rewrite
};

// Item iterator scopes.
enum {
    TGE_SCOPE_ALL = 1,   // every item of the request
    TGE_SCOPE_TASK = 2,  // the items of one task entry
    TGE_SCOPE_TABLE = 3, // the items of one CT entry
};

// The engine's view of one application.
struct TagEditSession {
    const char* root_dir;   // reference: installation root directory
    const char* app_dir;    // reference: application directory
    AcCatalogue* catalogue; // reference: the application's AC catalogue
};

// One entry of a name list; the name is stored behind the entry.
struct TgeName {
    char* name;    // the name (inside the entry's allocation)
    char* second;  // owned second text (a domain's parent), or null
    int16_t mark;  // mark used while narrowing
    TgeName* next; // next entry
};

// One reference to the changed tag.
struct TgeItem {
    XrefRecord xref;  // copy of the cross-reference row
    FieldDesc* field; // reference: the referencing column in the CT's TableDesc, or null
    uint32_t flags;   // TGE_ITEM_* and the caller's own bits
    TgeItem* next;    // next item of the CT entry
};

// The references of one task held in one CT.
struct TgeTableWork {
    TableDesc* table;   // reference: the CT
    int32_t count;      // number of items
    TgeItem* first;     // first item
    TgeItem* last;      // last item
    int16_t rewritten;  // 1 when the update pass ended this CT's write bracket
    TgeTableWork* next; // next CT entry of the task
};

// A task's handler: replaces the task's program in both passes.  Returns 0
// or -1 (the pass fails).
typedef int (*TgeTaskHandler)(TagChange* change, TgeTaskWork* task, int pass);

// The references of one task (the empty name: CTs without a tagedit
// program).  The name is stored behind the entry.
struct TgeTaskWork {
    char* name;             // task name: the CTs' tagedit text, "" for none
    TgeTableWork* tables;   // CT entries in order of first need
    int16_t written;        // 1 while the task's work file is on disk
    int16_t updated;        // 1 when the task's program succeeded in the update pass
    TgeTaskHandler handler; // handler in place of the program, or null
    TgeTaskWork* next;      // next task entry
};

// A table whose write bracket a change holds in its update pass.
struct TgeHeld {
    TableDesc* table; // reference: the table, open
    int16_t opened;   // 1 when the change opened it (it is closed at the end)
    int16_t kept;     // 1 once its bracket was ended keeping the changes
    TgeHeld* next;    // next held table
};

struct OslSet;
// Puts a task handler's own staged files into the change's set before it
// is decided: 0, or -1 (the change is dropped).
typedef int (*TgeStageFn)(void* ctx, OslSet* set);
// Removes them when the change is not kept (also after a failed stage),
// and frees ctx; also called after a successful commit with kept 1, only
// to free ctx.
typedef void (*TgeDropFn)(void* ctx, int kept);

// Files an in-process task handler staged for the change (tge_join_set).
struct TgeSetPart {
    TgeStageFn stage; // puts the files into the set
    TgeDropFn drop;   // removes them, or only frees ctx once kept
    void* ctx;        // the handler's own record
    TgeSetPart* next; // next part
};

// One change request.  The current tag heads the record, so the request's
// address is also the address of that TagRecord.
struct TagChange {
    TagRecord current;                // the tag's row when the request was made
    TgeName* types;                   // type names the changed tag may take
    TgeName* domains;                 // domains it may move to (second: parent)
    int16_t dim_count;                // number of dimensions of the current tag
    uint16_t min_sizes[TGE_MAX_DIMS]; // per dimension the smallest size all references allow
    TagRecord new_tag;                // the proposed new row (set by tge_run)
    uint32_t mask;                    // TagChangeMask of the attributes that change
    void* user;                       // the caller's own data
    FILE* log;                        // the message log while a pass runs, or null
    TagEditSession* owner;            // reference: the session
    TgeTaskWork* tasks;               // references grouped by task
    TgeHeld* held;                    // tables whose brackets the update pass holds
    TgeSetPart* parts;                // files handlers staged for the change's set
};

// A caller-owned item iterator, filled by the first call.
struct TgeIter {
    TagChange* change;   // the request (scope 1)
    TgeTaskWork* task;   // current task entry
    TgeTableWork* table; // current CT entry (the CT of the item returned)
    TgeItem* item;       // current item
    int scope;           // TGE_SCOPE_*
};

// ---------------------------------------------------------------------------
// Sessions and requests (tge.cpp)

// Makes a session on the root and application directories and catalogue
// (references).  0 and *out; -1 when an argument is missing or memory is
// short.
int tge_new_session(const char* root_dir, const char* app_dir, AcCatalogue* catalogue,
                    TagEditSession** out);
void tge_free_session(TagEditSession* session); // null allowed

// Builds the request for the tag named: requires the exclusive edit lock
// ("Error" box "e_nolock"), reads the row (tagdb_error_box of the object
// table), lists all types and domains, sets the dimension count and minimal
// sizes (1 for each dimension) and adds every reference of the tag and of
// its members (flags 1 for a member reference).  0 and *out, or -1 after a
// message and nothing left behind.
int tge_prepare(TagEditSession* session, const char* name, TagChange** out);
// Frees the request with everything below it and clears *change.
void tge_free_change(TagChange** change);
TagRecord* tge_current_record(TagChange* change);
void tge_set_user_data(TagChange* change, void* data);
void* tge_get_user_data(TagChange* change); // null for no request
// Fill names (array cleared first, at most capacity); the number of names
// in the list, -1 for no request.
int tge_allowed_types(TagChange* change, const char** names, int capacity);
int tge_allowed_domains(TagChange* change, const char** names, int capacity);

// Adds one reference: finds its CT by XREFCTNAME in the session's catalogue
// ("Error" box "noct4xref" with the CT name) and its column by XREFCOLUMN
// ("nocol4xref" with column and CT name), narrows the request (minimal
// sizes by XREFDIMEN, domains below XREFDOMAIN removed, unless flags bit 0
// the types kept to the field's key NAMEs) and appends an item to the CT
// entry of the CT's task.  0, or -1 after an "Error" box ("nomem").
int tge_add_xref_item(TagChange* change, const XrefRecord* xref, uint32_t flags);
// Walks the references of the current tag and its members into the
// request (tge_prepare step 4).  -3 (end of the walk) for success, -1.
int tge_collect_xrefs(TagChange* change);

// Task and CT entries.
TgeTaskWork* tge_new_task_work(const char* name); // null when memory is short
void tge_free_task_work(TgeTaskWork* task);       // with its CT entries and items
// The entry of that name (null selects ""), or null.
TgeTaskWork* tge_find_task_work(TgeTaskWork* list, const char* name);
// Finds or adds the entry: the empty name first, others appended.  Null
// when memory is short.
TgeTaskWork* tge_task_work(TgeTaskWork** list, const char* name);
TgeTableWork* tge_new_table_work(TableDesc* table); // null when memory is short
TgeTableWork* tge_find_table_work(TgeTableWork* list, const TableDesc* table);
void tge_free_table_work(TgeTableWork* entry); // with its items
// Finds or appends the CT entry; null when memory is short.
TgeTableWork* tge_table_work(TgeTableWork** list, TableDesc* table);
TgeItem* tge_new_item(const XrefRecord* xref, FieldDesc* field, uint32_t flags);
void tge_append_item(TgeTableWork* entry, TgeItem* item); // at the end, counted
void tge_free_item(TgeItem* item);

// Item iteration, task by task, CT by CT, in list order.  Each returns the
// item, or null at the end of the scope; iter->table is the item's CT.
TgeItem* tge_first_item(TagChange* change, TgeIter* iter);
TgeItem* tge_first_task_item(TgeTaskWork* task, TgeIter* iter);
TgeItem* tge_first_table_item(TgeTableWork* table, TgeIter* iter);
TgeItem* tge_next_item(TgeIter* iter);

// Name lists.  Names are unique and compared exactly.
TgeName* tge_new_name(const char* name, const char* second); // null when memory is short
// Appends unless present; the entry (present or new), null when memory is short.
TgeName* tge_add_name(TgeName** list, const char* name, const char* second);
TgeName* tge_find_name(TgeName* list, const char* name);
int tge_remove_name(TgeName** list, const char* name); // 0 removed, -1 absent
void tge_free_name(TgeName* entry);
void tge_free_name_list(TgeName** list);
// Fills names (cleared first) with at most capacity names; returns the
// number of names in the list.
int tge_names_to_array(TgeName* list, const char** names, int capacity);
// Every SEGTYPE of the type table in table order / every domain (DMNNAME,
// at most 16 characters) with its DMNPARENT.  0, or -1 after a message
// ("nomem" or tagdb_error_box) with the list freed.
int tge_list_types(TgeName** out);
int tge_list_domains(TgeName** out);
// Keeps only the names that are a NAME of the key list; nothing for an
// empty key list.
void tge_keep_key_names(TgeName** list, const KeyValue* keys);
// Removes every domain other than domain that lies below it.
void tge_prune_domains(TgeName** list, const char* domain);
// 1 when ancestor is met following the parent texts upwards from domain
// (its parent first); 0 otherwise, also when domain is not in the list.
int tge_domain_under(TgeName* list, const char* ancestor, const char* domain);
// Raises each size to at least its subscript + 1; nothing for "" or a
// subscript text that does not parse.
void tge_min_dims(uint16_t* min_sizes, const char* subscripts);
void tge_narrow_dims(TagChange* change, const char* subscripts);
void tge_narrow_domains(TagChange* change, const char* domain);
void tge_narrow_types(TagChange* change, const KeyValue* keys);

// ---------------------------------------------------------------------------
// Validation and reference rewriting (tge_check.cpp)
// Messages in "Canceled" boxes.

// Validates change->new_tag for the bits of change->mask: type 0x002
// ("e_invtype"), domain 0x020 ("e_invdom"), dimensions 0x040
// (tge_check_dim_change), message length 0x080 (tge_check_msglen), name
// 0x001 (tge_check_name).  0, or -1 after the first failing test's message.
int tge_check_type_domain(TagChange* change);
// Checks a new dimension list against a required one: "e_baddimsiz" (a
// size or product too large, or no valid element count), "e_baddimsyn",
// "dimchange" (the number of sizes differs), "dimsize" (position, required
// size).  0 or -1.
int tge_check_dims(const char* required, const char* dims);
// Builds the required list from the minimal sizes and checks dims.  0, -1.
int tge_check_dim_change(const uint16_t* min_sizes, int count, const char* dims);
// 0 when the text is all decimal digits (or empty) and below 65537;
// "TLENINV" / "TLENTOOLONG" and -1.
int tge_check_msglen(const char* text);
// Validates a rename: the new name must be a plain tag name
// ("e_badtagchr"), apply to the current name ("e_badtagchr"), not exist
// ("ren2exist"); for a structure every member's new name must be buildable
// ("e_badtagsiz") and not exist ("ren2exist"); a failed member walk gives
// "TGE_ERR".  0 (-3 when members were validated), or -1.
int tge_check_name(const TagRecord* new_tag, TagChange* change);
// The new text of one reference to the changed tag new_tag: for a member
// tag the old reference itself; for a member reference (member set) the
// new name with the old member; else the new name; then the subscripts.
// Written into buf (at most size - 1 characters, terminated).  0, or -1
// when a part does not parse, the subscripts are refused or the text does
// not fit (buf untouched).
int tge_rename_reference(const TagRecord* new_tag, const char* old_ref, const char* subscripts,
                         int member, char* buf, size_t size);

// ---------------------------------------------------------------------------
// Commit, passes and task programs (tge_commit.cpp)

// Carries the change out: -1 without request or new tag; 0 for mask 0
// (nothing happens); "e_nolock" without the exclusive lock; then stores
// new_tag and mask, validates and commits.  0 or -1.
int tge_run(TagChange* change, const TagRecord* new_tag, uint32_t mask);
// Removes the old log; for name, type, domain or dimension changes runs the
// check pass (a failure abandons the change) and the update pass, which
// rewrites the CTs, the cross-references (name changes) and the rows in
// held brackets before the task programs, and ends the held brackets
// (tge_end_held: kept with the programs' files, or, after a failure,
// dropped: nothing changed).  Other changes rewrite the rows only.  Work
// files are removed in every case.  0, or -1 (after "e_rencommit" when the
// update failed).
int tge_commit(TagChange* change);
// One pass over every task: in-process CTs, then (update pass, after
// tge_write_own_tables; none once something failed) task programs, the
// last one handed the held tables (TGE_HANDED_TABLES); shows the log and
// asks whether warnings are ignored ("tg_ignwarn") or reports the failure
// ("tg_abort" / "e_rencommit" under "tg_errors").  0 or -1.
int tge_run_pass(TagChange* change, int pass);
// Checks or rewrites the references of one CT in-process inside one write
// bracket (cancelled when any item fails).  In the update pass of a change
// that rewrites references the bracket is held to the end of the change
// (tge_hold_table) and the CT stays open; otherwise it is ended here.  0
// or -1 (logged).
int tge_edit_table(TagChange* change, TgeTableWork* entry, int pass);
// Begins a write bracket on the open table and holds it to the end of the
// change (once per table; opened: the change opened the table and closes
// it at the end).  0, or -1 with the table's error logged.
int tge_hold_table(TagChange* change, TableDesc* table, int opened);
// The update pass's rewrite of the change's own tables, before the task
// programs: the cross-references (name changes) and the rows, inside held
// brackets on the cross-reference and tag tables, then every held bracket
// prepared (cdb_prepare_write).  0, or -1 (logged or boxed).
int tge_write_own_tables(TagChange* change);
// Ends the change's held brackets: kept (ok 1) when a set journal naming
// them was completed by osl_set_recover, or, when none was and ok is 1,
// by a set commit of their own; else cancelled.  The CTs the change opened
// are closed and the list freed.  0 when the changes were kept, -1 when
// they were dropped (after a "setrecov" box when the recovery or the
// commit failed).
int tge_end_held(TagChange* change, int ok);
// For a task handler in the update pass (the change holds its tables): the
// handler's files, staged by stage into the change's own set commit with
// the held tables (a table the handler writes joins through
// tge_hold_table), or removed by drop when the change is not kept.  0; -1
// when the change holds no tables (outside its update pass: the handler
// then puts its files in place itself) or memory is short.
int tge_join_set(TagChange* change, TgeStageFn stage, TgeDropFn drop, void* ctx);
// One reference: the cell must still hold it ("xrefdiff"), or, for a
// rename, already hold it renamed (a run of the same rename that ended
// before the cross-references followed; the cell is left as it is, so the
// rename can be run again); in the update pass of a name, type, domain or
// dimension change it is rewritten ("e_altref" when the new text cannot be
// built).  0 or -1 (logged).
int tge_edit_item(TagChange* change, TgeTableWork* entry, TgeItem* item, int pass);
// The task's handler, or its program (the work file written in pass 0).
// 0, or -1 (the program's exit code 1 with a log, or "e_tgexec" logged).
int tge_run_task_program(TagChange* change, TgeTaskWork* task, int pass);
// 1 when the task name is a plain name of 1 to 15 letters, digits or "_".
int tge_task_name_ok(const char* name);
// The task program's argument vector (program path first) and its command
// line as text for messages.  0, or -1 when the name is refused or the line
// would exceed 511 characters.
struct TgeCommand {
    char program[TGE_PATH_SIZE];    // the program's path
    char args[6][TGE_PATH_SIZE];    // -p, -a, -i, -w, -o, -u
    const char* argv[8];            // program, options, null
    char line[TGE_CMDLINE_MAX + 1]; // the command line as text
};
int tge_build_command(TagChange* change, const char* task, int pass, TgeCommand* out);
// Rewrites the tag's row and, for a structure, its members' rows.  0, -1.
int tge_update_members(TagChange* change, const TagRecord* new_tag, uint32_t mask);
// Rewrites XREFNAME of every reference of old_name and its members.  With
// keep, references that keep reports as not rewritten (tge_xref_kept) stay.
// The walk's end code (-3) or -1.
int tge_update_xrefs(const char* old_name, const TagRecord* new_tag, const TagChange* keep);
// 1 when the reference is one of the request's items that nobody rewrites
// (a CT of edit kind execute, external or text without a tagedit program).
int tge_xref_kept(const TagChange* change, const XrefRecord* xref);
// Shows the log's message lines one by one (OK/Cancel boxes, Cancel
// stops).  The number of message lines; 0 without a log; -1 when it cannot
// be read (box "e_tgefio").
int tge_show_warnings(const char* app_dir, const char* base);

// Logging.
int tge_log(TagChange* change, const char* caption, const char* text);
int tge_log_error(TagChange* change, const char* text); // caption "CDBTGEDIT"
int tge_table_error(TagChange* change, TableDesc* table);
FILE* tge_open_log(const char* path); // append; null after "tgef_create" (with the cause)
int tge_write_log_line(FILE* file, const char* caption, const char* text); // 0, -1
int tge_close_file(FILE* file);                                            // 0, -1

// Change files.
const char* tge_file_ext(int kind); // "" for an unknown kind
// dir / sub / base.ext into buf; 0, or -1 ("nomem" box, or too long).
int tge_make_path(char* buf, size_t size, const char* dir, const char* sub, const char* base,
                  const char* ext);
// The change file of the base name (lower-cased) in dir; -1 when the name
// has 16 characters or more or is not a plain name.
int tge_work_path(char* buf, size_t size, const char* dir, const char* base, int kind);
// "<root>/bin/<task lower-cased>"; -1 when the name is refused.
int tge_program_path(char* buf, size_t size, const char* root, const char* task);
int tge_file_missing(const char* dir, const char* base, int kind);     // 1, 0, -1
int tge_remove_work_file(const char* dir, const char* base, int kind); // 0, -1

// Boxes and texts.
int tge_message_box(const char* text, const char* caption, int kind);
int tge_error_box(const char* text);
int tge_canceled_box(const char* text);
// Formats a catalogue text with arguments described by kinds ("s" text,
// "d" int per argument).  The text is used as a format only when its
// conversions take the leading kinds in order (arguments left over are not
// used); otherwise the text and the arguments are joined by blanks.  out is always terminated.
// Returns out.
char* tge_format(char* out, size_t size, const char* text, const char* kinds, ...);
// Puts the system's text for err (errno) after text, before its closing
// stop when it has one: "… cannot be saved." becomes "… cannot be saved:
// Read-only file system."  err 0 leaves text as it is.  Returns text.
char* tge_add_cause(char* text, size_t size, int err);

