// qvtagdef: the tag-definition server stand-in.
//
//   qvtagdef --ipc-fd=N
// Served over the automation link the editor opens (descriptor N):
//   "link.hello" ["TagDefinitionServer"]                 -> [1]
//   "DefineTag" / "DefineTemplateTag" [root, app, name]  -> [HRESULT]
// A Define call asks the editor (requests "OnTagRequest" [code, value,
// name]) for the type count (4), the types (3), the domain count (5), the
// domains (1) and the tag's attributes (11), shows a dialog (name, type,
// domain, dimensions, description) and on OK writes the tag (15): an error
// text in the answer is shown and the dialog stays; OK answers 0, Cancel 1.
//
// Environment:
//   QV_TAGDEF_SCRIPT  a file holding {"requests": [[code, value, name], ...],
//                     "hresult": n}: the requests are sent in order instead
//                     of the dialog, and n is the answer; a file that
//                     cannot be read or holds anything else sends nothing
//                     and answers E_FAIL
//   QV_TAGDEF_TRACE   a directory: args.txt (the method and its three
//                     arguments, one a line, "<null>" for null) and
//                     transcript.json ([{"request": [...], "answer": v}, ...])
//   QV_TAGDEF_FAIL    start (exit 1 before the greeting), call (the Define
//                     call answers an error), crash (abort in the call)
//   QV_TAGDEF_ANSWER  ok or cancel: the dialog presses that button itself
//                     shortly after it is shown (with QV_TAGDEF_TRACE its
//                     picture is kept as window.png first)
// Without --ipc-fd: usage, exit 0.  A descriptor that is no connected
// socket: exit 1.  The server ends when the channel ends.
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFile>
#include <QFormLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "outside/tools/server_window.h"
#include "platform/automation/link.h"
#include "base/osroot.h"

namespace {

Link* g_link = nullptr;
QJsonArray g_transcript;

QString env(const char* name) {
    return server_env(name);
}

void write_file(const QString& name, const QByteArray& bytes) {
    server_write_trace(env("QV_TAGDEF_TRACE"), name, bytes);
}

// One request to the editor; its answer (undefined when none came).
QJsonValue ask(int code, const QJsonValue& value, const QString& name) {
    QJsonArray params{code, value, name};
    QJsonArray r;
    QJsonValue answer;
    if (link_call(g_link, "OnTagRequest", params, &r, nullptr, LINK_NO_TIMEOUT) == LINK_OK &&
        r.size() == 1)
        answer = r[0];
    g_transcript.append(QJsonObject{{"request", params}, {"answer", answer}});
    write_file("transcript.json", QJsonDocument(g_transcript).toJson());
    return answer;
}

QJsonValue i2() {
    return QJsonObject{{"vt", 2}, {"v", 0}};
}
QJsonValue strings(const QJsonArray& a = {}) {
    return QJsonObject{{"vt", 8200}, {"v", a}};
}
QJsonArray array_of(const QJsonValue& v) {
    return v.toObject().value("v").toArray();
}

// The dialog of a Define call: 0 OK, 1 Cancel.  A template placeholder
// (DefineTemplateTag) names no tag: its name cannot be changed, and the
// dialog says that the attributes go with the template and no tag is made.
int run_dialog(const QString& name, bool placeholder) {
    ask(4, i2(), "");
    const QJsonArray types = array_of(ask(3, strings(), ""));
    ask(5, i2(), "");
    const QJsonArray domains = array_of(ask(1, strings(), ""));
    const QJsonArray attrs = array_of(ask(11, strings(), ""));
    QDialog dlg;
    dlg.setWindowTitle(placeholder ? "Template tag definition" : "Tag definition");
    dlg.setObjectName("qvtagdef");
    auto* form = new QFormLayout(&dlg);
    auto* name_edit = new QLineEdit(name, &dlg);
    name_edit->setReadOnly(placeholder);
    if (placeholder)
        form->addRow(new QLabel(QString("%1 is a template placeholder: its attributes go with the "
                                        "template, and no tag is made.")
                                    .arg(name),
                                &dlg));
    auto* type = new QComboBox(&dlg);
    auto* domain = new QComboBox(&dlg);
    auto* dims = new QLineEdit(attrs.at(4).toString(), &dlg);
    auto* descr = new QLineEdit(attrs.at(2).toString(), &dlg);
    for (const QJsonValue& t : types)
        type->addItem(t.toString());
    for (const QJsonValue& d : domains)
        domain->addItem(d.toString());
    type->setCurrentText(attrs.at(1).toString());
    domain->setCurrentText(attrs.at(0).toString());
    form->addRow("&Name:", name_edit);
    form->addRow("&Type:", type);
    form->addRow("&Domain:", domain);
    form->addRow("D&imensions:", dims);
    form->addRow("De&scription:", descr);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dlg);
    form->addRow(buttons);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dlg, [&] {
        QJsonArray a = attrs;
        while (a.size() < 9)
            a.append(QJsonValue());
        a[0] = domain->currentText();
        a[1] = type->currentText();
        a[2] = descr->text();
        a[4] = dims->text();
        a[8] = name_edit->text();
        QJsonValue answer = ask(15, strings(a), "");
        if (answer.toObject().value("vt").toInt() == 8) {
            QMessageBox::warning(&dlg, "Tag definition", answer.toObject().value("v").toString());
            return;
        }
        dlg.accept();
    });
    const QString answer = env("QV_TAGDEF_ANSWER");
    if (!answer.isEmpty())
        QTimer::singleShot(300, &dlg, [&dlg, buttons, answer] {
            server_keep_picture(env("QV_TAGDEF_TRACE"), &dlg);
            buttons
                ->button(answer == QLatin1String("ok") ? QDialogButtonBox::Ok
                                                       : QDialogButtonBox::Cancel)
                ->click();
        });
    return dlg.exec() == QDialog::Accepted ? 0 : 1;
}

constexpr int kEFail = -2147467259; // E_FAIL

// A request of a script: [code, value, name] with a numeric code and a
// text name.
bool is_request(const QJsonValue& r) {
    const QJsonArray q = r.toArray();
    return r.isArray() && q.size() == 3 && q[0].isDouble() && q[2].isString();
}

// A scripted Define call: the requests in order, then the HRESULT.  A
// script that cannot be read, or holds anything but requests, sends
// nothing and answers E_FAIL.
int run_script(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "qvtagdef: %s: cannot be read\n", path.toLocal8Bit().constData());
        return kEFail;
    }
    QJsonParseError perr;
    const QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &perr);
    const QJsonObject script = doc.object();
    const QJsonValue list = script.value("requests");
    bool ok = perr.error == QJsonParseError::NoError && doc.isObject() && list.isArray() &&
              (script.value("hresult").isUndefined() || script.value("hresult").isDouble());
    for (const QJsonValue& r : list.toArray())
        ok = ok && is_request(r);
    if (!ok) {
        std::fprintf(stderr, "qvtagdef: %s: not a list of [code, value, name] requests\n",
                     path.toLocal8Bit().constData());
        return kEFail;
    }
    for (const QJsonValue& r : list.toArray()) {
        const QJsonArray q = r.toArray();
        ask(q[0].toInt(), q[1], q[2].toString());
    }
    return script.value("hresult").toInt(0);
}

LinkReply serve(const QString& method, const QJsonArray& params) {
    LinkReply reply;
    if (method == QLatin1String("link.hello")) {
        if (params.size() == 1 && params[0].toString() == QLatin1String("TagDefinitionServer"))
            reply.result = QJsonArray{1};
        else
            reply.code = LINK_E_PARAMS, reply.message = "unknown class";
        return reply;
    }
    if (method != QLatin1String("DefineTag") && method != QLatin1String("DefineTemplateTag")) {
        reply.code = LINK_E_METHOD;
        reply.message = "unknown method";
        return reply;
    }
    if (params.size() != 3) {
        reply.code = LINK_E_PARAMS;
        reply.message = "Define takes [root, app, name]";
        return reply;
    }
    QByteArray args = method.toUtf8() + "\n";
    for (const QJsonValue& p : params)
        args += (p.isNull() ? QByteArray("<null>") : p.toString().toUtf8()) + "\n";
    write_file("args.txt", args);
    const QString fail = env("QV_TAGDEF_FAIL");
    if (fail == QLatin1String("crash"))
        std::abort();
    if (fail == QLatin1String("call")) {
        reply.code = -32000;
        reply.message = "the definition failed";
        return reply;
    }
    const QString script = env("QV_TAGDEF_SCRIPT");
    reply.result =
        QJsonArray{script.isEmpty()
                       ? run_dialog(params[2].toString(), method == QLatin1String("DefineTemplateTag"))
                       : run_script(script)};
    return reply;
}

} // namespace

int main(int argc, char** argv) {
    os_settle_root();
    ServerStart s = server_start(argc, argv, "qvtagdef", "the graphics editor", [] {
        return env("QV_TAGDEF_FAIL") == QLatin1String("start") ? 1 : 0;
    });
    if (!s.link)
        return s.exit_code;
    g_link = s.link;
    link_on_request(g_link, serve);
    link_on_closed(g_link, [] { QApplication::exit(0); });
    return s.app->exec();
}
