// qvadmin: the administration program of an application's security files.
//
//   qvadmin -q -A<application directory>
// -A must name an existing directory (also "-A DIR"); anything else prints
// the usage on stderr and exits 1.  -q is accepted and changes nothing.
// The window sets the administrator password (typed twice; the rules of
// sec_password_check; sec_admin_password_set), adds (with a password,
// sec_operator_add) and removes (sec_operator_delete, with the operator's
// classes) operators of admin/operator.dat below the directory, and grants
// and takes each operator's security classes (the rows of uclasses; the
// classes are those of gclasses, both described in the installation root:
// QVROOT, else /qvroot).
//
// Environment:
//   QV_QVADMIN_TRACE   a directory: every start appends its arguments to
//                      args.txt there, one a line, then an empty line.
//                      The arguments hold no password.
//   QV_QVADMIN_SCRIPT  a JSON list of actions run without a window:
//                        {"action": "admin_password", "password": "..."}
//                        {"action": "add_operator", "user": "...", "password": "..."}
//                        {"action": "delete_operator", "user": "..."}
//                        {"action": "grant_class", "user": "...", "class": "..."}
//                        {"action": "revoke_class", "user": "...", "class": "..."}
//                      exit 0 when all ran, else 1 with the action's
//                      number and cause on stderr (the actions before it
//                      stay done).
//   QV_QVADMIN_SHOT    a PNG file: the window is shown with its first
//                      operator chosen, saved there once painted, and the
//                      program ends (exit 0, 1 when it cannot be saved).
// Exit code 0 on success, 1 on a usage error or a failed action.
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTimer>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/entry.h"
#include "base/osroot.h"
#include "cfgdb/sec_class.h"
#include "cfgdb/sec_file.h"
#include "outside/tools/task_host.h"

const char* const task_host_name = "qvadmin";

namespace {

void usage(void) {
    std::fprintf(stderr, "usage: qvadmin -q -A<application directory>\n");
}

bool is_directory(const std::string& path) {
    struct stat st;
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Appends the arguments to args.txt of the trace directory, when one is set.
void trace(int argc, char** argv) {
    const char* dir = std::getenv("QV_QVADMIN_TRACE");
    if (!dir || !*dir)
        return;
    const std::string path = std::string(dir) + "/args.txt";
    FILE* f = std::fopen(path.c_str(), "a");
    if (!f) {
        std::fprintf(stderr, "qvadmin: %s: cannot be opened\n", path.c_str());
        return;
    }
    for (int i = 1; i < argc; ++i)
        std::fprintf(f, "%s\n", argv[i]);
    std::fprintf(f, "\n");
    if (std::fclose(f) != 0)
        std::fprintf(stderr, "qvadmin: %s: cannot be written\n", path.c_str());
}

// The cause of a SecResult for the messages.
std::string cause(int rc) {
    switch (rc) {
    case SEC_USER_EXISTS:
        return "the operator exists already";
    case SEC_OPER_DELETE:
        return "no such operator, or operator.dat cannot be written";
    case SEC_ADMIN_OPEN:
    case SEC_OPER_OPEN:
        return "the security file cannot be opened";
    case SEC_ADMIN_SHORT:
        return "admin.dat is damaged";
    case SEC_ADMIN_WRITE:
    case SEC_OPER_WRITE:
        return "the security file cannot be written";
    default:
        return "security error " + std::to_string(rc);
    }
}

// The password rule of both paths; "" when acceptable.
std::string password_refusal(const std::string& password) {
    return sec_password_check(password.c_str()) == 0
               ? ""
               : "a password has 1 to 32 characters and no control character";
}

std::string set_admin_password(const std::string& password) {
    std::string refused = password_refusal(password);
    if (!refused.empty())
        return refused;
    const int rc = sec_admin_password_set(password.c_str());
    return rc == SEC_OK ? "" : cause(rc);
}

std::string add_operator(const std::string& user, const std::string& password) {
    if (sec_user_name_check(user.c_str()) != 0)
        return "an operator name has 1 to 32 characters, no control character and none of "
               "\" / \\ [ ] : ; | = , + * ? < >";
    std::string refused = password_refusal(password);
    if (!refused.empty())
        return refused;
    const int rc = sec_operator_add(user.c_str(), password.c_str());
    return rc == SEC_OK ? "" : cause(rc);
}

// The security classes, loaded once from the installation root; "" when
// they are there.
std::string classes_loaded(const std::string& app) {
    const char* root = std::getenv("QVROOT");
    if (sec_classes_load(nullptr, root && *root ? root : "/qvroot", app.c_str()) != 0)
        return "the security classes (gclasses.ac, uclasses.ac) cannot be loaded";
    return "";
}

std::string grant_class(const std::string& app, const std::string& user, const std::string& cls) {
    std::string failed = classes_loaded(app);
    if (!failed.empty())
        return failed;
    switch (sec_user_class_add(user.c_str(), cls.c_str())) {
    case 0:
        return "";
    case 17:
        return "the operator has the class already";
    case 18:
        return "no such security class";
    default:
        return "the operator classes cannot be written";
    }
}

std::string revoke_class(const std::string& app, const std::string& user, const std::string& cls) {
    std::string failed = classes_loaded(app);
    if (!failed.empty())
        return failed;
    switch (sec_user_class_remove(user.c_str(), cls.c_str())) {
    case 0:
        return "";
    case 18:
        return "the operator does not have the class";
    default:
        return "the operator classes cannot be written";
    }
}

// Whether the application has an operator-class table (its file, named
// as in uclasses.ac, in any letter case).
bool has_class_table(const std::string& app) {
    const QDir dir(QString::fromStdString(app));
    for (const QString& name : dir.entryList(QDir::Files))
        if (name.compare("qvuclass.cdb", Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// Removes the operator and the classes granted to the name, so that an
// operator added later under it starts without them.
std::string delete_operator(const std::string& app, const std::string& user) {
    const int rc = sec_operator_delete(user.c_str());
    if (rc != SEC_OK)
        return cause(rc);
    if (!has_class_table(app))
        return "";
    if (!classes_loaded(app).empty() || sec_user_class_remove(user.c_str(), nullptr) != 0)
        return "the operator is removed, but its classes cannot be taken";
    return "";
}

// Runs the script file: 0, or 1 with the cause on stderr.
int run_script(const std::string& app, const char* path) {
    QFile f(QString::fromLocal8Bit(path));
    if (!f.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "qvadmin: %s: cannot be read\n", path);
        return 1;
    }
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &error);
    if (!doc.isArray()) {
        std::fprintf(stderr, "qvadmin: %s: not a JSON list of actions (%s)\n", path,
                     error.errorString().toLocal8Bit().constData());
        return 1;
    }
    int n = 0;
    for (const QJsonValue& v : doc.array()) {
        ++n;
        const QJsonObject a = v.toObject();
        const std::string action = a.value("action").toString().toStdString();
        const std::string user = a.value("user").toString().toStdString();
        const std::string password = a.value("password").toString().toStdString();
        const std::string cls = a.value("class").toString().toStdString();
        std::string failed;
        if (action == "admin_password")
            failed = set_admin_password(password);
        else if (action == "add_operator")
            failed = add_operator(user, password);
        else if (action == "delete_operator")
            failed = delete_operator(app, user);
        else if (action == "grant_class")
            failed = grant_class(app, user, cls);
        else if (action == "revoke_class")
            failed = revoke_class(app, user, cls);
        else
            failed = "unknown action \"" + action + "\"";
        if (!failed.empty()) {
            std::fprintf(stderr, "qvadmin: %s: action %d: %s\n", path, n, failed.c_str());
            return 1;
        }
    }
    return 0;
}

// The operators of operator.dat (every second line is a user line).
QStringList operators(const std::string& app) {
    QStringList out;
    QFile f(QString::fromStdString(app + "/admin/operator.dat"));
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return out;
    int line = 0;
    while (!f.atEnd()) {
        const QByteArray l = f.readLine().trimmed();
        if (line++ % 2 == 0 && !l.isEmpty()) {
            const char* user = sec_decode_static(l.constData());
            if (user)
                out << QString::fromLocal8Bit(user);
        }
    }
    return out;
}

// The names of the security classes, in table order.
QStringList class_names(void) {
    QStringList out;
    for (const SecClassRow* r = sec_class_first_row(); r; r = sec_class_next_row())
        out << QString::fromLocal8Bit(r->name);
    return out;
}

// Checks the classes of user in the class list (none without a user).
void show_classes(QListWidget* classes, QLabel* title, const QString& user) {
    char granted[SEC_CLASS_MAX][SEC_CLASS_NAME_MAX + 1];
    const int n = user.isEmpty() ? 0
                                 : sec_user_classes(user.toLocal8Bit().constData(), granted,
                                                    SEC_CLASS_MAX);
    const QSignalBlocker quiet(classes);
    for (int i = 0; i < classes->count(); ++i) {
        QListWidgetItem* item = classes->item(i);
        bool on = false;
        for (int k = 0; k < n && k < SEC_CLASS_MAX; ++k)
            on |= item->text().compare(QString::fromLocal8Bit(granted[k]), Qt::CaseInsensitive) == 0;
        item->setCheckState(on ? Qt::Checked : Qt::Unchecked);
        item->setFlags(user.isEmpty() ? Qt::NoItemFlags
                                      : Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
    }
    title->setText(user.isEmpty() ? QString("Classes (choose an operator)")
                                  : "Classes of " + user);
}

int run_window(const std::string& app, int argc, char** argv) {
    QApplication qt(argc, argv);
    QDialog w;
    w.setWindowTitle("Assign Users/Classes - " + QString::fromStdString(app));
    auto* columns = new QHBoxLayout(&w);
    auto* layout = new QVBoxLayout;
    columns->addLayout(layout, 3);

    auto* admin = new QFormLayout;
    auto* pw1 = new QLineEdit;
    auto* pw2 = new QLineEdit;
    pw1->setEchoMode(QLineEdit::Password);
    pw2->setEchoMode(QLineEdit::Password);
    admin->addRow("Administrator password", pw1);
    admin->addRow("Repeat the password", pw2);
    auto* set = new QPushButton("Set Password");
    admin->addRow("", set);
    layout->addLayout(admin);

    layout->addWidget(new QLabel("Operators"));
    auto* list = new QListWidget;
    list->addItems(operators(app));
    layout->addWidget(list);
    auto* add_row = new QFormLayout;
    auto* user = new QLineEdit;
    auto* upw = new QLineEdit;
    upw->setEchoMode(QLineEdit::Password);
    add_row->addRow("Operator", user);
    add_row->addRow("Password", upw);
    layout->addLayout(add_row);
    auto* buttons = new QHBoxLayout;
    auto* add = new QPushButton("Add");
    auto* remove = new QPushButton("Remove");
    buttons->addWidget(add);
    buttons->addWidget(remove);
    layout->addLayout(buttons);

    // The classes of the chosen operator.
    auto* right = new QVBoxLayout;
    columns->addLayout(right, 2);
    auto* classes_title = new QLabel;
    right->addWidget(classes_title);
    auto* classes = new QListWidget;
    const std::string classes_failed = classes_loaded(app);
    if (classes_failed.empty())
        for (const QString& name : class_names())
            classes->addItem(name);
    right->addWidget(classes);
    if (!classes_failed.empty()) {
        auto* note = new QLabel(QString::fromStdString(classes_failed));
        note->setWordWrap(true);
        right->addWidget(note);
    } else if (classes->count() == 0) {
        auto* note = new QLabel("No security classes are defined (Security Classes in the editor).");
        note->setWordWrap(true);
        right->addWidget(note);
    }
    auto* close = new QDialogButtonBox(QDialogButtonBox::Close);
    right->addWidget(close);
    show_classes(classes, classes_title, "");

    auto report = [&](const std::string& failed, const char* done) {
        if (failed.empty())
            QMessageBox::information(&w, "qvadmin", done);
        else
            QMessageBox::warning(&w, "qvadmin", QString::fromStdString(failed));
    };
    auto chosen = [&]() -> QString {
        QListWidgetItem* item = list->currentItem();
        return item ? item->text() : QString();
    };
    QObject::connect(set, &QPushButton::clicked, [&] {
        if (pw1->text() != pw2->text()) {
            report("the two passwords differ", "");
            return;
        }
        report(set_admin_password(pw1->text().toStdString()), "The password is set.");
        pw1->clear();
        pw2->clear();
    });
    QObject::connect(add, &QPushButton::clicked, [&] {
        const std::string failed =
            add_operator(user->text().toStdString(), upw->text().toStdString());
        upw->clear();
        if (failed.empty()) {
            list->clear();
            list->addItems(operators(app));
            user->clear();
        }
        report(failed, "The operator is added.");
    });
    QObject::connect(remove, &QPushButton::clicked, [&] {
        QListWidgetItem* item = list->currentItem();
        if (!item)
            return;
        const std::string failed = delete_operator(app, item->text().toStdString());
        list->clear();
        list->addItems(operators(app));
        show_classes(classes, classes_title, chosen());
        report(failed, "The operator is removed.");
    });
    QObject::connect(list, &QListWidget::currentItemChanged,
                     [&] { show_classes(classes, classes_title, chosen()); });
    QObject::connect(classes, &QListWidget::itemChanged, [&](QListWidgetItem* item) {
        const QString who = chosen();
        if (who.isEmpty())
            return;
        const std::string u = who.toStdString(), c = item->text().toStdString();
        const std::string failed = item->checkState() == Qt::Checked ? grant_class(app, u, c)
                                                                     : revoke_class(app, u, c);
        show_classes(classes, classes_title, who);
        if (!failed.empty())
            report(failed, "");
    });
    QObject::connect(close, &QDialogButtonBox::rejected, &w, &QDialog::reject);
    w.resize(620, 420);
    if (const char* shot = std::getenv("QV_QVADMIN_SHOT"); shot && *shot) {
        if (list->count())
            list->setCurrentRow(0);
        int rc = 1;
        w.show();
        QTimer::singleShot(300, &w, [&] {
            rc = w.grab().save(QString::fromLocal8Bit(shot)) ? 0 : 1;
            w.reject();
        });
        w.exec();
        return rc;
    }
    w.exec();
    return 0;
}

} // namespace

int host_main(int argc, char** argv, char**) {
    trace(argc, argv);
    std::string app;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "-q"))
            continue;
        if (!std::strncmp(argv[i], "-A", 2)) {
            if (argv[i][2])
                app = argv[i] + 2;
            else if (i + 1 < argc)
                app = argv[++i];
            continue;
        }
        usage();
        return 1;
    }
    if (!is_directory(app)) {
        if (!app.empty())
            std::fprintf(stderr, "qvadmin: %s: no such directory\n", app.c_str());
        usage();
        return 1;
    }
    // The security layer works in QVAPP.
    setenv("QVAPP", app.c_str(), 1);
    if (const char* script = std::getenv("QV_QVADMIN_SCRIPT"); script && *script)
    {
        const int rc = run_script(app, script);
        sec_classes_free();
        return rc;
    }
    if (os_require_display("qvadmin") != 0) {
        sec_classes_free();
        return 1;
    }
    int qargc = 1;
    const int rc = run_window(app, qargc, argv);
    sec_classes_free();
    return rc;
}

int main(int argc, char** argv, char** envp) {
    return os_entry_main(argc, argv, envp);
}
