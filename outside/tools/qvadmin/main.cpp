// qvadmin: the administration program of an application's security files.
//
//   qvadmin -q -A<application directory>
// -A must name an existing directory (also "-A DIR"); anything else prints
// the usage on stderr and exits 1.  -q is accepted and changes nothing.
// The window sets the administrator password (typed twice; the rules of
// sec_password_check; sec_admin_password_set) and adds (with a password,
// sec_operator_add) and removes (sec_operator_delete) operators of
// admin/operator.dat below the directory.
//
// Environment:
//   QV_QVADMIN_TRACE   a directory: every start appends its arguments to
//                      args.txt there, one a line, then an empty line.
//                      The arguments hold no password.
//   QV_QVADMIN_SCRIPT  a JSON list of actions run without a window:
//                        {"action": "admin_password", "password": "..."}
//                        {"action": "add_operator", "user": "...", "password": "..."}
//                        {"action": "delete_operator", "user": "..."}
//                      exit 0 when all ran, else 1 with the action's
//                      number and cause on stderr (the actions before it
//                      stay done).
// Exit code 0 on success, 1 on a usage error or a failed action.
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFile>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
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

std::string delete_operator(const std::string& user) {
    const int rc = sec_operator_delete(user.c_str());
    return rc == SEC_OK ? "" : cause(rc);
}

// Runs the script file: 0, or 1 with the cause on stderr.
int run_script(const char* path) {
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
        std::string failed;
        if (action == "admin_password")
            failed = set_admin_password(password);
        else if (action == "add_operator")
            failed = add_operator(user, password);
        else if (action == "delete_operator")
            failed = delete_operator(user);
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

int run_window(const std::string& app, int argc, char** argv) {
    QApplication qt(argc, argv);
    QDialog w;
    w.setWindowTitle("Assign Users/Classes - " + QString::fromStdString(app));
    auto* layout = new QVBoxLayout(&w);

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
    auto* close = new QDialogButtonBox(QDialogButtonBox::Close);
    layout->addWidget(close);

    auto report = [&](const std::string& failed, const char* done) {
        if (failed.empty())
            QMessageBox::information(&w, "qvadmin", done);
        else
            QMessageBox::warning(&w, "qvadmin", QString::fromStdString(failed));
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
        const std::string failed = delete_operator(item->text().toStdString());
        if (failed.empty()) {
            list->clear();
            list->addItems(operators(app));
        }
        report(failed, "The operator is removed.");
    });
    QObject::connect(close, &QDialogButtonBox::rejected, &w, &QDialog::reject);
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
        return run_script(script);
    int qargc = 1;
    return run_window(app, qargc, argv);
}

int main(int argc, char** argv, char** envp) {
    return os_entry_main(argc, argv, envp);
}
