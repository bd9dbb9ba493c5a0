// host: the services the library asks of the program that links it.
//
// The shared library never shows a window, never talks to the real-time
// database and never decides by itself which program it runs in.  Wherever it
// needs such a service it calls a host hook: a plain function declared here
// and defined exactly once by every program (the graphics editor, each batch
// utility, the recording test host of the tests).  There is no registration
// and no table of pointers: the binding is made when the program is linked.
// The neutral answers (an empty body or a fixed result, for a program that
// has no use for the hook) are one table, base/host_neutral.h, which each
// program's host file includes after naming the hooks it defines itself.
// A hook never throws; failures come back as results.
//
// The hooks are the one way up from the layers below graphics (base,
// platform, cfgdb), which cannot reach graphics/gupcall.h; from graphics up,
// the calls to the layers above go through gupcall's records and only what
// the program answers is a hook here (see graphics/gupcall.h).
//
// Besides the hooks this header holds what goes with them: the program kind,
// the message-box styles, kinds and result ids with the pure functions that
// translate between them (every program's box hooks use those, so the tables
// live in one place), and the library's verbose switch.
//
// The set of hooks is called HostHooks in the design; it is this header.
#pragma once

#include <cstdint>

// Records of higher layers that some hooks pass through.  The library's lower
// layers only hand the pointers on.
struct CtFile;        // open CT file handle (base/ct.h)
struct TableDesc;     // configuration-table descriptor (cfgdb)
struct FieldDesc;     // field descriptor of a configuration table (cfgdb)
struct TagRecord;     // in-memory image of one object-table row (cfgdb)
struct DrawingRecord; // one drawing in memory (graphics)
struct ObjRecord;     // one graphic object (graphics)
struct ObjRect;       // x1, y1, x2, y2 rectangle (graphics)
struct RtWindowEntry; // entry of the run-time window table (graphics/rtanim.h)
struct TagRef;        // 54-byte tag reference (graphics/tagref.h)
struct TagNotice;     // run-time notice handed to an animation object (graphics/rtanim.h)
struct RtValueBlock;  // one typed tag value (outside/qvkernel/qvk.h)
struct EditorContext; // the graphics editor's context (editor)

// ---------------------------------------------------------------------------
// Program kind

// The value of host_program_kind(); a constant for the life of the process.
enum ProgramKind {
    PK_SPCMIGRATE = -1, // the SPC migration utility (no script engine)
    PK_RUNTIME = 0,     // the run-time display program (outside this system)
    PK_KIND1 = 1,       // tested by the library, returned by no program here
    PK_EDITOR = 2,      // the graphics editor
    PK_EXPORT = 3,      // the export and the conversion utilities
    PK_TAGEDIT = 4,     // the tag edit utility
};

// ---------------------------------------------------------------------------
// Message boxes

// Style of host_message_box_styled: the low four bits choose the buttons,
// bits 0x70 the icon.
enum MsgBoxStyleBits {
    MBS_BUTTON_MASK = 0x0F,
    MBS_ICON_MASK = 0x70,
    MBS_ABORT_RETRY_IGNORE = 1,
    MBS_OK_CANCEL = 3, // 5 also gives OK/Cancel
    MBS_RETRY_CANCEL = 6,
    MBS_YES_NO = 7,
    MBS_YES_NO_CANCEL = 8,
    MBS_ICON_INFORMATION = 0x10,
    MBS_ICON_EXCLAMATION = 0x20,
    MBS_ICON_STOP = 0x30,
    MBS_ICON_QUESTION = 0x40,
};

// Styles the library and the editor use.
enum MsgBoxKind {
    MBK_ERROR = 0,               // OK, information: error boxes
    MBK_OK = 4,                  // OK, information
    MBK_OK_CANCEL = 5,           // OK/Cancel, information
    MBK_RETRY_CANCEL = 6,        // Retry/Cancel, information
    MBK_YES_NO_CANCEL = 8,       // Yes/No/Cancel, information
    MBK_WARN_OK = 36,            // OK, exclamation: information messages
    MBK_WARN_OK_CANCEL = 37,     // OK/Cancel, exclamation
    MBK_WARN_RETRY_CANCEL = 38,  // Retry/Cancel, exclamation
    MBK_WARN_YES_NO = 39,        // Yes/No, exclamation
    MBK_WARN_YES_NO_CANCEL = 40, // Yes/No/Cancel, exclamation
    MBK_ASK_OK_CANCEL = 69,      // OK/Cancel, question
    MBK_ASK_YES_NO = 71,         // Yes/No, question
};

// Results of host_message_box_styled.
enum MsgBoxResult {
    MBR_OK = 1200,     // OK, Yes or Abort
    MBR_CANCEL = 1201, // Cancel, Ignore, or a box the system failed to show
    MBR_NO = 1211,     // No
    MBR_RETRY = 1214,  // Retry
};

// Buttons a style shows (mbox_buttons).
enum MsgBoxButtons {
    MBB_OK = 0,
    MBB_ABORT_RETRY_IGNORE = 1,
    MBB_OK_CANCEL = 2,
    MBB_RETRY_CANCEL = 3,
    MBB_YES_NO = 4,
    MBB_YES_NO_CANCEL = 5,
};

// Icon a style shows (mbox_icon).
enum MsgBoxIcon {
    MBI_INFORMATION = 0,
    MBI_EXCLAMATION = 1,
    MBI_STOP = 2,
    MBI_QUESTION = 3,
};

// The button the user pressed in a shown box (what a GUI layer reports to
// mbox_map_answer); MBA_NONE when no box could be shown.
enum MsgBoxAnswer {
    MBA_NONE = 0,
    MBA_OK = 1,
    MBA_CANCEL = 2,
    MBA_ABORT = 3,
    MBA_RETRY = 4,
    MBA_IGNORE = 5,
    MBA_YES = 6,
    MBA_NO = 7,
};

// Buttons of a style: low four bits 1 Abort/Retry/Ignore, 3 and 5 OK/Cancel,
// 6 Retry/Cancel, 7 Yes/No, 8 Yes/No/Cancel, anything else OK.
MsgBoxButtons mbox_buttons(int style);

// Icon of a style: bits 0x70 0x10 information, 0x20 exclamation, 0x30 stop,
// 0x40 question, anything else information.
MsgBoxIcon mbox_icon(int style);

// Maps the pressed button to the styled result: OK, Yes, Abort -> 1200;
// Cancel, Ignore, none -> 1201; No -> 1211; Retry -> 1214; any other value is
// returned unchanged.
int mbox_map_answer(int answer);

// Style for a kind of host_message_box: low four bits 0 or 1 -> 4 (OK),
// 2 -> 5 (OK/Cancel), 3 -> 6 (Retry/Cancel), other -> 0 (OK); bits 0xF0 of
// 0x10 add the question icon 0x40, of 0x20 the exclamation icon 0x20, any
// other value no icon (the bits above 0xFF choose none).
int mbox_style_of_kind(int kind);

// Result of host_message_box from the styled result: 1200 -> 0, 1201 -> 1,
// 1214 -> 3, any other value (1211 for No) unchanged.
int mbox_result_of_styled(int styled);

// ---------------------------------------------------------------------------
// The library's verbose switch: set from the command line of some batch
// utilities, never in the editor.  0 at start.
extern int lib_verbose;

// ---------------------------------------------------------------------------
// Host hooks.  Every program defines all of them.

// Program entry and kind ----------------------------------------------------

// The program's main: called once by os_entry_main (base/entry.h) with the
// argument count, the null-terminated argument vector and the environment.
// Returns the process exit code.
int host_main(int argc, char** argv, char** envp);

// The ProgramKind of the program; constant for the life of the process.
int host_program_kind(void);

// Messages and errors -------------------------------------------------------
// Every text and caption is already looked up and formatted by the caller.

// A modal box with the buttons and icon of style (MsgBoxKind / bits above).
// Returns 1200, 1201, 1211 or 1214 (MsgBoxResult); the batch utilities return
// 0 without output.
int host_message_box_styled(const char* text, const char* caption, int style);

// The library's general box; kind as for mbox_style_of_kind.  Returns 0 for
// OK or Yes, 1 for Cancel, 3 for Retry, any other styled result unchanged.
// The library treats a non-zero result as "not confirmed".
int host_message_box(const char* text, const char* caption, int kind);

// An error box; a null or empty caption stands for the catalogue text of
// ERROR.  Returns the box result.
int host_error_box(const char* text, const char* caption);

// An information message.  Returns the box result.
int host_show_message(const char* text, const char* caption);

// A run-time error (date/time picture errors, missing symbol, script creation
// errors): a message key or text and an argument text; the caller goes on.
void host_report_error(const char* key, const char* text);

// Run-time database, values and subscriptions --------------------------------
// A tag is named by its 32-bit TagId (table number low half, index high half).
// Every program of this system defines these as empty or fixed results.

// Reads count tag values into value blocks lying one after another.
// 0 ok, -1 failure.
int host_rt_read(int task, const uint32_t* tags, int count, RtValueBlock* values);
// The read used by the animation procedures and the drawing loader; a caller
// holding a TagRef passes its TagId (tagref_id) with count 1.
int host_rt_read_anim(int task, const uint32_t* tags, int count, RtValueBlock* values);
// Writes count tag values; 0 ok, -1 failure.
int host_rt_write(int task, const uint32_t* tags, int count, RtValueBlock* values);
// Forced write; 0 ok, -1 failure.
int host_rt_forced_write(int task, const uint32_t* tags, int count, RtValueBlock* values);
// Error number of the last failed real-time call (11: no further tag
// changed); -1 when unknown.
int host_rt_last_error(int task);
// Reads the current value of one tag into a block prepared by
// host_value_from_double; 0 when filled, -1 otherwise.
int host_tag_read_value(int task, const TagRef* tag, RtValueBlock* value);

// Writes an integer to an animation output tag.
void host_tag_write_int(uint32_t tag, int type, int32_t value);
// Writes a 64-bit floating value given as its low and high 32-bit halves.
void host_tag_write_double(uint32_t tag, int type, uint32_t low, uint32_t high);
// Writes a text of at most size (72) bytes for a chart or legend field.
void host_tag_write_text(uint32_t tag, int task, int field, const char* text, int size);
// Writes a value prepared by host_value_from_double; 0 ok, -1 failure.
int host_tag_write_value(int task, uint32_t tag, RtValueBlock* value);

// Prepares a typed block from a double given as two 32-bit halves;
// 0 ok, -1 failure.
int host_value_from_double(RtValueBlock* value, int type, uint32_t low, uint32_t high);
// Converts a received value; negative when it cannot be converted (the output
// is then left unchanged and not used).
int host_value_to_double(const RtValueBlock* value, int type, double* out);
// Converts a received value to an integer; 0 on success (out unchanged else).
int host_value_to_int(const RtValueBlock* value, int type, int32_t* out);
// Converts a received value to text (at most size bytes); 0 on success.
int host_value_to_text(const RtValueBlock* value, int type, char* buf, int size);
// Converts a received value to a 32-bit object, handle or colour reference;
// 0 on success.
int host_value_to_ref(const RtValueBlock* value, int type, uint32_t* out);
// The text of a value by an object's format (at most size bytes); 0 on
// success.
int host_value_format(const RtValueBlock* value, int type, char* buf, int size, const char* format);
// Compares an entered value with a range limit: negative, 0 or positive as
// the limit is below, equal to or above the value.
int host_value_compare(const RtValueBlock* limit, const RtValueBlock* value, int type);
// Maps a stored colour or attribute value to the one drawn (identity here).
uint32_t host_map_color(uint32_t value);
// Maps a colour value received from a tag to the colour to draw.
uint32_t host_map_tag_color(uint32_t value);

// The object follows the tag for an animation field; returns the tag's type
// (0 digital, 1 analog, 2 float, 3 message, 4 long analog, 5 22-byte value),
// which the caller keeps for later conversions.
int host_tag_subscribe(RtWindowEntry* entry, ObjRecord* obj, const TagRef* tag, int field);
// The same for a message (text) tag.
int host_tag_subscribe_message(RtWindowEntry* entry, ObjRecord* obj, const TagRef* tag, int field);
// A script trigger follows the tag (group index, then 1).
void host_tag_subscribe_trigger(void* context, ObjRecord* obj, const TagRef* tag, int group,
                                int flag);
// Called for each tag reference while a drawing's references are resolved.
void host_tagref_bind(TagRef* tag, CtFile* objects);

// Bracket every step of the script scheduler.
void host_lock(void);
void host_unlock(void);
// A time count (0 here), compared unsigned with the display update interval.
uint32_t host_time(void);
// Hands the display update over with an input-pending callback (null removes
// it); 0 when handed over, non-zero when the update failed.
int host_set_update_callback(int (*input_pending)(void));
// The update interval has not elapsed.
void host_update_idle(void);
// A log-on check handed to the host: encoded user and password lines.
// Result code of the check, -1 here.
int host_check_logon(const char* user_line, const char* password_line);
// The machine-accounts log-on of sec_logon (cfgdb/sec_file.h): 0 when user
// may log on with password, non-zero when refused.  Neutral answer: the
// machine's accounts decide (osl_account_logon, platform/os/osl_account.h).
int host_account_logon(const char* user, const char* password);

// Input objects (run mode only) -----------------------------------------------

// An input object takes its tag for input; returns 16-bit flag bits that are
// added to the object's input flags.  value and text may be null.
int host_input_acquire(uint32_t tag, RtValueBlock* value, const char* text);
// An input object lets its tag go.
void host_input_release(uint32_t tag, RtValueBlock* value, int flags);
// Enter commits the text of an input object (called first in every commit).
void host_input_enter(void);
// Checks an entered text by a format and tag type into out; 0 acceptable.
int host_input_parse(const char* text, const char* format, int type, char* out, int* aux);
// Converts a checked text into a typed value; 0 on success.
int host_input_convert(const char* text, RtValueBlock* value, int type, int aux);
// Writes an entered number; 0 when written.
int host_input_write_number(uint32_t tag, int flags, const RtValueBlock* value, void* extra);
// Writes an entered text; limit is the object's low-limit record; 0 when
// written.
int host_input_write_text(uint32_t tag, int flags, const char* text, const void* limit,
                          void* extra);
// The editor's value test box of an input object in animation test mode.
void host_test_box(ObjRecord* obj);

// Display notifications -------------------------------------------------------

// After the first paint of a drawing window.
void host_paint_done(DrawingRecord* drawing);
// A display window was activated (second argument 0) or deactivated.
void host_window_activated(DrawingRecord* drawing, int flag);
void host_window_deactivated(DrawingRecord* drawing);
// gr_ProcessClose of a drawing.
void host_process_close(DrawingRecord* drawing);
// The drawing shown in a run-time display window: kernel task number, screen
// entry name, drawing name, 0.  0 ok, -1 failure.
int host_set_drawing_name(int task, const char* entry, const char* name, int flag);
// Notification from the display windows: 32900 (flag 0, the drawing name),
// 32905 (flag 1 shown / 0 hidden, no text).  Returns 0.
int host_notify(int code, int flag, const char* text);
// The host is to redraw an animated object within bounds.
void host_object_changed(DrawingRecord* drawing, const ObjRect* bounds);
// An animated object is about to change.
void host_before_anim_update(void);
// Moves (flag 1, position tag pair) or resizes (flag 0, size tag pair) an
// object by its tags; the library does not redraw afterwards.
void host_anim_move_resize(DrawingRecord* drawing, ObjRecord* obj, uint32_t tag_a, uint32_t tag_b,
                           int flag);
// The first beep object became active (window entry or message argument, 0).
void host_beep_start(void* arg, int flag);
// The last beep object stopped.
void host_beep_stop(DrawingRecord* drawing);
// The print trigger of an object fired with a non-zero value.
void host_print_screen(TagNotice* notice, int32_t value);
// Called first when a drawing is freed.
void host_drawing_closing(DrawingRecord* drawing);

// Templates, tag dialogs and object names (editor; stubs reporting success
// elsewhere) -----------------------------------------------------------------

// Validates one field text of a configuration record (may upper-case it in
// place); -1 bad value, else 0.
int host_check_field_value(TableDesc* table, FieldDesc* field, char* text);
// Template variables changed: refresh the Template menu entry.
void host_template_menu_state(EditorContext* context);
// A template-variable reference (a name in braces) was found in a field:
// returns the new reference object bound to the field (resolved text to out,
// 49 bytes), or null.
ObjRecord* host_template_add_ref(TableDesc* table, FieldDesc* field, const char* text, char* out);
// A field text of a reference object changed: re-binds it (resolved text to
// out); -1 failure, else 0.
int host_template_field_changed(ObjRecord* tvr, TableDesc* table, FieldDesc* field,
                                const char* text, char* out);
// -1 when the text holds no valid template-variable reference (the host
// reports the reason), else 0.
int host_template_check(const char* text);
// Resolves a template text of a 48-character tag field into out (49 bytes);
// -1 on error.
int host_template_scan(EditorContext* context, ObjRecord* tvr, const char* text, char* out);
// Reports a name over the template-variable name limit; the box result.
int host_template_name_too_long(const char* name);
// Fills a tag record from the tag definition values of a reference object;
// -1 when it carries none, else 0.
int host_tag_dialog_values(ObjRecord* tvr, TagRecord* record);
// Opens the tag definition dialog for a new tag; 0, 1, or -1 on failure.
int host_edit_tag(TagRecord* record, const char* name, FieldDesc* field, ObjRecord* obj,
                  DrawingRecord* drawing, int flags);
// Gives the object (and its children) new object ids from the drawing's
// counter.
void host_assign_object_ids(DrawingRecord* drawing, ObjRecord* obj);
// -1 when another object of the drawing has the name, else 0.
int host_check_object_name(DrawingRecord* drawing, const char* name);

// Import reports (text-interchange import) ------------------------------------

// Starts a new import report; 0.
int host_import_begin(void);
// Asked at most once per import: 1200 to use the tag definitions of the file.
int host_import_confirm_tags(void);
// Entry kind 1: a tag was created.
void host_import_note_tag(const char* name);
// Entry kind 2: the type of a tag differs (database type, file type).
void host_import_note_type(const char* name, const char* old_type, const char* new_type);
// Entry kind 3 (merged 0) or 4: the dimensions differ (database, file).
void host_import_note_dim(const char* name, const char* old_dim, const char* new_dim, int merged);
// Entry kind 5: the lengths differ (file length, database length).
void host_import_note_length(const char* name, int32_t first, int32_t second);
// Completes the last entry's second name (ignored when empty or no entry).
void host_import_note_detail(const char* text);
// Entry kind 6: a template-variable reference was dropped.
void host_import_note_tvr(const char* name);

// Tag-edit log and files --------------------------------------------------------

// One tag replacement message for the tag-edit log; 0.
int host_tagedit_log(const char* text);
// Asked before a support-class, stream or drawing file is opened; non-zero
// refuses (the open then fails with the file error).
int host_file_denied(const char* path);
// Modification time of a script file when the host keeps it (seconds since
// 1970 UTC into out); 0 ok.
int host_file_time(const char* path, int64_t* out);
// Told the full path of every table file ct_open reads (base/ct.h), just
// before it opens it.  Nothing to answer.
void host_ct_opening(const char* path);
// Told the full path of admin.dat or operator.dat before each read by
// sec_admin_password_verify, sec_enable_get, sec_mode_get and sec_logon
// (cfgdb/sec_file.h).  Nothing to answer.
void host_sec_file_reading(const char* path);
