// The security commands of the Application menu: security classes, the
// administration program and the security option records.
#include "src/drafon/dialogs/dlg_security.h"

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "anim/anim.h"
#include "base/fmt.h"
#include "base/host.h"
#include "base/msg.h"
#include "base/os.h"
#include "cfgdb/ac_cat.h"
#include "cfgdb/ac_desc.h"
#include "cfgdb/ac_parse.h"
#include "cfgdb/sec_class.h"
#include "cfgdb/sec_file.h"
#include "cfgdb/tagdb.h"
#include "base/mem.h"
#include "src/drafon/dialogs/dlg_layout.h"
#include "src/drafon/dialogs/dlg_table.h"
#include "src/drafon/core/ed_context.h"
#include "src/drafon/ui/ed_dlg.h"
#include "src/drafon/ui/ed_form.h"
#include "src/drafon/ui/ed_help.h"
#include "src/drafon/ui/ed_text.h"
#include "src/drafon/ui/ed_ui.h"

#include "ui_dlg_sec_classes.h"
#include "ui_dlg_sec_define.h"

// ---- The security-options task ---------------------------------------------------

namespace {
// Null until a load has fully succeeded, so a non-null value means both loaded and in the
// catalogue. The option commands and build look up their CTs through it, and only
// dlg_free_security_config clears it.
TaskDesc* g_task = nullptr; // gconfig.ac, registered in ac_catalogue (not owned)
} // namespace

int dlg_load_security_config(void) {
    // Runs on each call, also when the task is loaded already, because it stands before the early
    // return.
    sec_admin_file_ensure(ed_app_dir); // its result is not used
    if (g_task)
        return 0;
    auto* t = static_cast<TaskDesc*>(ac_calloc(sizeof(TaskDesc)));
    if (!t)
        return -1;
    // The order matters: the file is read first, and the task enters the catalogue only when it is
    // complete. If any of the three tests fails, contents and block are freed and g_task stays
    // null, so the next call tries again from the start.
    if (ac_load_file(ed_root_dir, "gconfig.ac", t) != 0 || !ac_catalogue ||
        !acm_add_entry(ac_catalogue, t, 0)) {
        ac_free_task(t);
        gobj_mem_free(t);
        return -1;
    }
    g_task = t;
    return 0;
}

TaskDesc* dlg_security_task(void) {
    return g_task;
}

void dlg_free_security_config(void) {
    if (!g_task)
        return;
    // The inner loop repeats the close until the CT no longer reads as open, so one opened several
    // times is fully released. This has to come first, while the table list still exists. The task
    // then leaves the catalogue before its memory goes, or the catalogue would keep a pointer to
    // freed memory.
    for (TableDesc* t = g_task->tables; t; t = t->next)
        while (t->open)
            tagdb_close_table(t);
    if (ac_catalogue)
        acm_detach_task(ac_catalogue, g_task);
    ac_free_task(g_task);
    gobj_mem_free(g_task);
    g_task = nullptr;
}

// ---- The warning line and the builders -------------------------------------------

namespace {

// The warning of the administrator password's state, "" when it is usable.
std::string admin_warning(void) {
    // The state is asked anew for each dialog built, so a password set in the meantime makes the
    // line disappear from the next one. 1 gives no text, 0 the missing-password text, and any
    // other value the text with the file's path.
    const int state = sec_admin_password_state(ed_app_dir);
    if (state == 1)
        return "";
    if (state == 0)
        return msg_lookup("SECNOADMINPW");
    char text[1024];
    const std::string path = std::string(ed_app_dir) + "/admin/admin.dat";
    fmt_snprintf(text, sizeof text, msg_lookup("SECADMINBAD"), path.c_str());
    return text;
}

// Puts the warning line above the dialog's controls when there is one.
QDialog* with_warning(QDialog* d) {
    // A builder that made no dialog passes its null straight through, so build can wrap each
    // result without testing it.
    if (!d)
        return d;
    const std::string text = admin_warning();
    if (text.empty())
        return d;
    // The children are collected before the label is made, since the label becomes a child of d
    // too and would be pushed down with the rest. Direct children suffice: nested widgets move
    // with their parent.
    const QList<QWidget*> kids = d->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    auto* line = new QLabel(ed_qs(text.c_str()), d);
    line->setObjectName(QString("ctl_%1").arg(DLG_SEC_WARNING));
    line->setProperty("ctlId", (int)DLG_SEC_WARNING);
    // Word wrap has to be on before heightForWidth is asked, so that a long message gets the
    // height of its wrapped lines.
    line->setWordWrap(true);
    line->setStyleSheet("QLabel { color: #a00000; }");
    const int width = d->width() - 20;
    const int height = line->heightForWidth(width);
    line->setGeometry(10, 10, width, height);
    // Controls and dialog height shift by the same amount. With a text 32 pixels high, the label
    // covers y 10 to 42, a control at y 10 moves to 50, and the dialog grows by 40, which leaves 8
    // pixels between them.
    for (QWidget* w : kids)
        w->move(w->x(), w->y() + height + 8);
    d->resize(d->width(), d->height() + height + 8);
    return d;
}

// Dialogs 1154 and 1155: the five message lines, one row each of the
// format edit and its three tag edits, under column headings.
QDialog* build_lines(const TableDesc* t, QWidget* parent) {
    if (!t)
        return nullptr;
    enum { kLines = 5, kFirst = 2101, kLeft = 70, kFormatW = 260, kTagW = 150, kRowH = 30 };
    auto* d = new QDialog(parent);
    d->setWindowTitle(QString::fromLatin1(t->title ? t->title : ""));
    const char* const heads[4] = {"Format", "Tag 1", "Tag 2", "Tag 3"};
    int x = kLeft;
    for (int c = 0; c < 4; ++c) {
        const int width = c ? kTagW : kFormatW;
        auto* h = new QLabel(heads[c], d);
        h->setGeometry(x, 10, width, 20);
        x += width + 8;
    }
    // The x left by the heading loop is the right end of the columns: 70 + 268 + 3 * 158 = 812, so
    // the buttons start at 820 and the dialog becomes 920 wide.
    const int buttons_x = x + 8;
    for (int line = 0; line < kLines; ++line) {
        const int y = 34 + line * kRowH;
        auto* l = new QLabel(QString("Line %1").arg(line + 1), d);
        l->setGeometry(10, y + 3, kLeft - 14, 20);
        x = kLeft;
        for (int c = 0; c < 4; ++c) {
            const int id = kFirst + 4 * line + c;
            const int width = c ? kTagW : kFormatW;
            const FieldDesc* f = anim_find_field(t, id);
            // A field the CT lacks leaves a gap: x still advances below, so the later edits stay
            // under their headings.
            if (f) {
                auto* e = new QLineEdit(d);
                e->setObjectName(QString("ctl_%1").arg(id));
                e->setProperty("ctlId", id);
                if (f->width > 0)
                    e->setMaxLength(f->width);
                e->setGeometry(x, y, width, 24);
            }
            x += width + 8;
        }
    }
    const struct {
        int id;
        const char* text;
    } buttons[] = {{DLG_ID_OK, "OK"}, {DLG_ID_CANCEL, "Cancel"}, {DLG_SEC_DELETE, "&Delete"},
                   {DLG_ID_HELP, "&Help"}};
    int y = 34;
    for (const auto& b : buttons) {
        auto* w = new QPushButton(b.text, d);
        w->setObjectName(QString("ctl_%1").arg(b.id));
        w->setProperty("ctlId", b.id);
        // Qt makes push buttons in a QDialog auto-default, so Return in an edit could press one;
        // this turns that off.
        w->setAutoDefault(false);
        w->setGeometry(buttons_x, y, 90, 26);
        y += 32;
    }
    // The taller of the two columns sets the height. Here the lines end at 34 + 150 = 184 and the
    // four buttons at 34 + 128 = 162, so the result is 194.
    d->resize(buttons_x + 100, std::max(34 + kLines * kRowH, y) + 10);
    return d;
}

// The builder registered for all six dialogs. The two class dialogs are forms and do not touch
// g_task, so the class command works without the option file; the other ids need the task loaded
// first.
QDialog* build(int id, QWidget* parent) {
    switch (id) {
    case DLG_SEC_ERROR_DIALOG:
    case DLG_SEC_LOGIN_DIALOG:
        return with_warning(build_lines(anim_find_ct_by_id(g_task, id), parent));
    case DLG_SEC_CLASSES:
        return with_warning(ed_build_form<Ui::DlgSecClasses>(parent));
    case DLG_SEC_DEFINE:
        return with_warning(ed_build_form<Ui::DlgSecDefine>(parent));
    default:
        return with_warning(dlg_layout_build_table(anim_find_ct_by_id(g_task, id), parent));
    }
}

void register_dialogs(void) {
    for (int id : {DLG_SEC_CLASSES, DLG_SEC_DEFINE, DLG_SEC_LOGIN_OPTIONS, DLG_SEC_ERROR_DIALOG,
                   DLG_SEC_LOGIN_DIALOG, DLG_SEC_EVENT_LOG})
        ed_dlg_register(id, build);
}

// ---- Security classes ------------------------------------------------------------

enum {
    kNameRead = 256, // a typed name is read this long, so a longer one is refused
    kActionNone = 1,
    kActionDialog = 2,
    kActionLogin = 3,
    kActionBeep = 4,
};

// The radio button of an error action and back.
const struct {
    int action;
    int control;
} kActions[] = {
    {kActionNone, DLG_SEC_ACT_NONE},
    {kActionDialog, DLG_SEC_ACT_DIALOG},
    {kActionLogin, DLG_SEC_ACT_LOGIN},
    {kActionBeep, DLG_SEC_ACT_BEEP},
};

// Sets the chosen button and clears the others in one pass, which keeps exactly one of the four
// checked when control is in the table.
void check_action(DlgRecord* dlg, int control) {
    for (const auto& a : kActions)
        ed_check_item(dlg, a.control, a.control == control);
}

// The counterpart of check_action. With no button checked the result is None, so the row always
// gets one of the four action values.
int action_of(DlgRecord* dlg) {
    if (ed_get_check(ed_dlg_item(dlg, DLG_SEC_ACT_BEEP)))
        return kActionBeep;
    if (ed_get_check(ed_dlg_item(dlg, DLG_SEC_ACT_LOGIN)))
        return kActionLogin;
    if (ed_get_check(ed_dlg_item(dlg, DLG_SEC_ACT_DIALOG)))
        return kActionDialog;
    return kActionNone;
}

void class_error(const char* key, const char* caption, const char* name) {
    char text[512];
    fmt_snprintf(text, sizeof text, msg_lookup(key), name);
    host_message_box(text, msg_lookup(caption), 36);
}

// Dialog 1157 on the class of name (already checked).
void define_class(const char* name) {
    DlgRecord* dlg = ed_dlg_create(DLG_SEC_DEFINE, dlg_define_class_proc);
    if (!dlg)
        return;
    // The name in the row is the key sec_class_get looks up; the "%.*s" precision keeps it within
    // the class-name limit.
    SecClassRow row{};
    std::snprintf(row.name, sizeof row.name, "%.*s", (int)SEC_CLASS_NAME_MAX, name);
    const bool known = sec_class_get(&row) == 0;
    if (!known) {
        // The limit applies to new classes only, so with 32 stored an existing one can still be
        // edited. The dialog exists already and must be destroyed on this way out.
        if (sec_class_count() >= SEC_CLASS_MAX) {
            ed_dlg_destroy(dlg);
            char text[256];
            fmt_snprintf(text, sizeof text, msg_lookup("GSCLTOOMANY"), (int)SEC_CLASS_MAX);
            host_message_box(text, msg_lookup("GSCLERR"), 36);
            return;
        }
        // Starts from a blank row again, so nothing the failed lookup may have left in it reaches
        // the dialog or the stored class.
        row = SecClassRow{};
        std::snprintf(row.name, sizeof row.name, "%.*s", (int)SEC_CLASS_NAME_MAX, name);
        row.erract = kActionNone;
    }
    ed_check_item(dlg, DLG_SEC_LOG_FAILURE, row.logerr != 0);
    ed_check_item(dlg, DLG_SEC_LOG_ACTION, row.logop != 0);
    // An action value that is not in kActions is shown as None, and OK then stores 1 in its place.
    int control = DLG_SEC_ACT_NONE;
    for (const auto& a : kActions)
        if (a.action == row.erract)
            control = a.control;
    check_action(dlg, control);
    ed_enable(ed_dlg_item(dlg, DLG_SEC_DELETE), known);
    char text[256];
    fmt_snprintf(text, sizeof text, msg_lookup("DLGSECCLASSDEF"), row.name);
    ed_set_window_text(dlg, text);
    fmt_snprintf(text, sizeof text, msg_lookup("DLGSECATTR"), row.name);
    ed_set_item_text(dlg, DLG_SEC_ATTR, text);
    // The callback gets a pointer to this local row and reads its name and use count. That holds
    // because the dialog is run and destroyed before the function returns.
    ed_dlg_set_data(dlg, &row);
    const int end = ed_dlg_run(dlg);
    // Stays 0 on Cancel, so nothing is written and no error is shown.
    int rc = 0;
    if (end == DLG_ID_OK) {
        // The controls are read after the run but before ed_dlg_destroy. The callback only ends
        // the dialog; storing is done here.
        row.logerr = (int16_t)(ed_get_check(ed_dlg_item(dlg, DLG_SEC_LOG_FAILURE)) != 0);
        row.logop = (int16_t)(ed_get_check(ed_dlg_item(dlg, DLG_SEC_LOG_ACTION)) != 0);
        row.erract = (int16_t)action_of(dlg);
        rc = sec_class_put(&row);
    } else if (end == DLG_SEC_DELETE) {
        rc = sec_class_delete(row.name);
    }
    ed_dlg_destroy(dlg);
    if (rc != 0)
        class_error("SECCLASSWRERR", "DBERR", row.name);
}

} // namespace

int dlg_security_classes_proc(DlgEvent* event, void* value, void*) {
    if (!event || !event->dialog)
        return 1;
    DlgRecord* dlg = event->dialog;
    switch (event->control_id) {
    case DLG_ID_OK:
        ed_dlg_end(dlg, 0);
        return 0;
    case DLG_ID_CANCEL:
        ed_dlg_end(dlg, -1);
        return 0;
    case DLG_ID_HELP:
        ed_help(DLG_SEC_CLASSES, DLG_ID_HELP);
        return 0;
    case DLG_SEC_LIST: {
        auto* v = static_cast<DlgListValue*>(value);
        if (!v || v->index < 0 || !v->text)
            return 1;
        // The edit is filled before a double click ends the dialog, because the command takes the
        // name from the edit and not from the list.
        ed_set_item_text(dlg, DLG_SEC_NAME, v->text);
        if (v->code == DLGV_DBLCLK)
            ed_dlg_end(dlg, 0);
        return 0;
    }
    default:
        return 1;
    }
}

int dlg_define_class_proc(DlgEvent* event, void*, void* data) {
    if (!event || !event->dialog)
        return 1;
    DlgRecord* dlg = event->dialog;
    auto* row = static_cast<SecClassRow*>(data);
    switch (event->control_id) {
    case DLG_ID_OK:
    case DLG_ID_CANCEL:
        ed_dlg_end(dlg, event->control_id);
        return 0;
    case DLG_SEC_DELETE:
        // Only a class in use needs the question. A new class has a zero use count, and its Delete
        // button is disabled anyway.
        if (row && row->use_count != 0) {
            char text[512];
            fmt_snprintf(text, sizeof text, msg_lookup("SECCLASSHASDEF"), row->name,
                         (int)row->use_count);
            if (host_message_box_styled(text, msg_lookup("SECDELCONF"), MBK_OK_CANCEL) != MBR_OK)
                return 0;
        }
        ed_dlg_end(dlg, DLG_SEC_DELETE);
        return 0;
    case DLG_ID_HELP:
        ed_help(DLG_SEC_DEFINE, DLG_ID_HELP);
        return 0;
    case DLG_SEC_ACT_DIALOG:
    case DLG_SEC_ACT_LOGIN:
    case DLG_SEC_ACT_BEEP:
    case DLG_SEC_ACT_NONE:
        check_action(dlg, event->control_id);
        return 0;
    default:
        return 1;
    }
}

int dlg_cmd_security_classes(EditorContext* ctx, int event) {
    if (!ctx || event != ED_MODE_EXECUTE)
        return 0;
    register_dialogs();
    DlgRecord* dlg = ed_dlg_create(DLG_SEC_CLASSES, dlg_security_classes_proc);
    if (!dlg)
        return 0;
    ed_set_window_text(dlg, msg_lookup("DLGSECCLASS"));
    ed_limit_text(ed_dlg_item(dlg, DLG_SEC_NAME), SEC_CLASS_NAME_MAX);
    DlgRecord* list = ed_dlg_item(dlg, DLG_SEC_LIST);
    ed_lb_reset(list);
    for (const SecClassRow* r = sec_class_first_row(); r; r = sec_class_next_row())
        ed_lb_add(list, DLG_ADD_ALWAYS, r->name);
    ed_lb_set_sel(list, 0);
    ed_lb_set_top(list, 0);
    char first[SEC_CLASS_NAME_MAX + 1] = "";
    // With no classes there is no selection and the call gives a negative value; the edit then
    // starts empty.
    if (ed_lb_get_sel_text(list, sizeof first, first) < 0)
        first[0] = 0;
    ed_set_item_text(dlg, DLG_SEC_NAME, first);
    ed_set_item_text(dlg, DLG_ID_OK, msg_lookup("OK"));
    const int end = ed_dlg_run(dlg);
    char name[kNameRead] = "";
    // The name must be copied out while the dialog still exists. It is destroyed next, so dialog
    // 1151 is gone before a message or dialog 1157 appears.
    if (end == 0)
        ed_get_item_text(dlg, DLG_SEC_NAME, sizeof name, name);
    ed_dlg_destroy(dlg);
    if (end != 0)
        return 0;
    // define_class relies on this check, as it would merely cut a name that is too long.
    if (sec_password_check(name) != 0) {
        char text[512];
        fmt_snprintf(text, sizeof text, msg_lookup("BADCLASSNAME"), name);
        host_show_message(text, msg_lookup("ERROR"));
        return 0;
    }
    define_class(name);
    return 0;
}

// ---- Assign Users/Classes --------------------------------------------------------

int dlg_cmd_assign_users(EditorContext* ctx, int event) {
    if (!ctx || event != ED_MODE_EXECUTE)
        return 0;
    char root[ED_DIR_SIZE];
    // An unset and an empty QVROOT both fall back to the editor's root.
    const char* r = os_getenv("QVROOT", root, sizeof root);
    const std::string program = std::string(r && *r ? r : ed_root_dir) + "/bin/qvadmin";
    const std::string app = std::string("-A") + ed_app_dir;
    const char* const args[] = {"-q", app.c_str(), nullptr};
    // Cleared so that a failed start which sets no errno is told apart from an old value; the
    // message then uses the fixed text.
    errno = 0;
    if (ed_ui()->start_program(program.c_str(), args) == 0)
        return 0;
    // Saved at once, since the message lookup and formatting below may change errno.
    const int error = errno;
    char text[1024];
    fmt_snprintf(text, sizeof text, msg_lookup("QVADMINERR"), program.c_str(),
                 error ? std::strerror(error) : "the program could not be started");
    host_message_box(text, msg_lookup("ERROR"), 32);
    return 0;
}

// ---- Security options ------------------------------------------------------------

namespace {

int option_record(EditorContext* ctx, int event, int id) {
    // Comes before the event test, so the task is loaded, or its failure returned, for other
    // events as well.
    if (const int rc = dlg_load_security_config())
        return rc;
    if (!ctx || event != ED_MODE_EXECUTE)
        return 0;
    TableDesc* t = anim_find_ct_by_id(g_task, id);
    if (!t)
        return 0;
    // A table that cannot be opened or made is shown by the open itself.
    if (tagdb_open_table(ed_app_dir, t, 1) != 0)
        return 0;
    register_dialogs();
    // This dialog opens a CT only when it is not open yet and does not close it, so the open above
    // is paired with the close below.
    dlg_table_record_dialog(ctx, g_task, "PAN", "TNAME", id);
    tagdb_close_table(t);
    return 0;
}

} // namespace

// The four commands differ only in the id, which names both the CT and its dialog.
int dlg_cmd_login_options(EditorContext* ctx, int event) {
    return option_record(ctx, event, DLG_SEC_LOGIN_OPTIONS);
}

int dlg_cmd_error_dialog(EditorContext* ctx, int event) {
    return option_record(ctx, event, DLG_SEC_ERROR_DIALOG);
}

int dlg_cmd_login_dialog(EditorContext* ctx, int event) {
    return option_record(ctx, event, DLG_SEC_LOGIN_DIALOG);
}

int dlg_cmd_event_log_config(EditorContext* ctx, int event) {
    return option_record(ctx, event, DLG_SEC_EVENT_LOG);
}
