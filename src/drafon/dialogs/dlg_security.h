// dlg_security: the security commands of the Application menu.
//
// Security Classes edits the classes of the security layer (cfgdb/sec_class)
// in dialogs 1151 (choose or type a class) and 1157 (its logging flags and
// error action).  Assign Users/Classes starts the administration program.
// The four Security Options commands edit the option rows of the CTs of the
// security-options task (gconfig.ac: 1153 Login Options, 1154 Error
// Dialog, 1155 Login Dialog, 1156 Event Log Config), one row per domain
// with TNAME "PAN", through the table-record dialog (dlg_table).  Dialogs
// 1151 and 1157 are Designer forms; 1153 and 1156 are laid out from their
// CTs (dlg_layout), 1154 and 1155 as five rows of a format edit and its
// three tag edits.
//
// While the application's administrator password is not usable
// (sec_admin_password_state is not 1), dialogs 1151, 1157 and 1153-1156
// show a warning line (control DLG_SEC_WARNING) at the top: SECNOADMINPW
// for a file without a password, SECADMINBAD with the file's path for a
// missing or damaged one.
//
// Everything runs on the user-interface thread.
#pragma once

struct DlgEvent;
struct EditorContext;
struct TaskDesc;

enum DlgSecId {
    DLG_SEC_CLASSES = 1151,       // dialog Security Classes
    DLG_SEC_DEFINE = 1157,        // dialog Define Security Class
    DLG_SEC_LOGIN_OPTIONS = 1153, // the option CTs and their dialogs
    DLG_SEC_ERROR_DIALOG = 1154,
    DLG_SEC_LOGIN_DIALOG = 1155,
    DLG_SEC_EVENT_LOG = 1156,
    DLG_SEC_NAME = 1400,          // 1151: the class-name edit
    DLG_SEC_LIST = 1401,          // 1151: the class list
    DLG_SEC_ATTR = 2080,          // 1157: the static naming the class
    DLG_SEC_LOG_FAILURE = 2081,   // 1157: Log Access Failure
    DLG_SEC_LOG_ACTION = 2082,    // 1157: Log User Action
    DLG_SEC_ACT_DIALOG = 2083,    // 1157: error action Error Dialog (2)
    DLG_SEC_ACT_LOGIN = 2084,     //       Login Prompt (3)
    DLG_SEC_ACT_BEEP = 2085,      //       Beep (4)
    DLG_SEC_ACT_NONE = 2086,      //       None (1)
    DLG_SEC_DELETE = 1206,        // 1157: Delete
    DLG_SEC_WARNING = 2079,       // the administrator-password warning line
};

// Makes sure the application's administrator file exists
// (sec_admin_file_ensure on the application directory; its result is not
// used), then loads gconfig.ac from the installation root and registers it
// in the AC catalogue (not owned) unless it is loaded already.  0, or -1
// when the file cannot be loaded or registered (nothing stays loaded).
int dlg_load_security_config(void);
// The loaded security-options task, or null.
TaskDesc* dlg_security_task(void);
// Closes its open CTs, takes it out of the catalogue and frees it (at the
// editor's end).  A later load starts afresh.
void dlg_free_security_config(void);

// Application/Security Classes (4401): dialog 1151 lists the classes; OK
// (or a double click on a line) takes the name of the edit.  A name that
// is empty, longer than 32 characters or holds a control character shows
// BADCLASSNAME (caption ERROR).  Then dialog 1157 on that class: an
// existing one shows its flags and action; a new one starts with both
// flags off and action None, and is refused with GSCLTOOMANY (32, caption
// GSCLERR) while 32 classes exist.  Delete is enabled for an existing
// class only.  OK writes the class (sec_class_put), Delete removes it
// (sec_class_delete); a failed write or delete shows SECCLASSWRERR with
// the name (caption DBERR).  Event 51 only.  0.
int dlg_cmd_security_classes(EditorContext* ctx, int event);
// The callback of 1151: OK ends with 0, Cancel with -1, Help shows help
// for 1151; a selection in the list copies its line into the edit, a
// double click also ends with 0.  0 handled, 1 not.
int dlg_security_classes_proc(DlgEvent* event, void* value, void* data);
// The callback of 1157 (data: the SecClassRow being edited): OK and
// Cancel end with their id; Delete of a class with a use count asks
// SECCLASSHASDEF (name, count; caption SECDELCONF, OK/Cancel) and stays
// open unless OK, else ends with 1206; Help shows help for 1157; a click
// on 2083-2086 checks that button alone.  0 handled, 1 not.
int dlg_define_class_proc(DlgEvent* event, void* value, void* data);

// Application/Assign Users/Classes (4402): starts "<root>/bin/qvadmin" (the
// installation root: QVROOT, else the editor's root) with the arguments
// "-q" and "-A<application directory>" as they are (no shell: blanks and
// shell characters stay in the one argument), without waiting.  A start
// that fails shows QVADMINERR with the program's path and the cause (error
// box).  Event 51 only.  0.
int dlg_cmd_assign_users(EditorContext* ctx, int event);

// Application/Security Options (4403-4406): dlg_load_security_config
// first (its failure is returned, nothing shown); on event 51 the option
// CT of the command (1153-1156) is opened for the application (made when
// missing; a failure shows the table's error box, tagdb_open_table) and its row of the
// current domain with TNAME "PAN" is edited (dlg_table_record_dialog),
// then the CT is released.  0.
int dlg_cmd_login_options(EditorContext* ctx, int event);
int dlg_cmd_error_dialog(EditorContext* ctx, int event);
int dlg_cmd_login_dialog(EditorContext* ctx, int event);
int dlg_cmd_event_log_config(EditorContext* ctx, int event);
