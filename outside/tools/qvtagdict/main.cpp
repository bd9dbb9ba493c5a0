// qvtagdict: the tag dictionary server stand-in.
//
//   qvtagdict --ipc-fd=N
// Served over the automation link the editor opens (descriptor N):
//   "link.hello" ["TagDictionaryServer"]                 -> [1]
//   "SetDirectories" [root or null, application or null]  -> []
//       opens the application's tag table (qvobject.cdb) and reads its
//       tags; nothing is written
//   "ShowDictionary" []                                   -> []
//       shows the tags (name, type, domain, dimensions, description) with
//       a filter on the name, or says that there are none
// The window stays up after the editor lets the channel go, until it is
// closed; without a window the server ends with the channel.
//
// Environment:
//   QV_TAGDICT_TRACE  a directory: pid.txt (the process id), calls.txt
//                     (each call with its arguments, "<null>" for null), rows.txt (the rows listed,
//                     fields joined by "|") and window.png (the window once shown)
//   QV_TAGDICT_FAIL   a method name that answers an error
//   QV_TAGDICT_CLOSE  milliseconds after which the window closes itself
// Without --ipc-fd: usage, exit 0.  A descriptor that is no connected
// socket: exit 1.
#include <QApplication>
#include <QFile>
#include <QHeaderView>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include "outside/tools/server_window.h"
#include "platform/automation/link.h"
#include "platform/dbf/dbf.h"
#include "base/osroot.h"

namespace {

Link* g_link = nullptr;
QWidget* g_window = nullptr;
QString g_app;                   // the application directory
bool g_have_app = false;         // SetDirectories named one
std::vector<QStringList> g_rows; // name, type, domain, dimensions, description
QString g_error;                 // why the tags could not be read

QString env(const char* name) {
    return server_env(name);
}

// A trace file written whole, or (append) a line added to the log.
void trace(const QString& name, const QByteArray& bytes, bool append) {
    const QString dir = env("QV_TAGDICT_TRACE");
    if (dir.isEmpty())
        return;
    if (!append) {
        server_write_trace(dir, name, bytes);
        return;
    }
    QFile f(dir + "/" + name);
    if (f.open(QIODevice::WriteOnly | QIODevice::Append))
        f.write(bytes);
}

// Reads the live rows of the tag table.
void read_tags() {
    g_rows.clear();
    g_error.clear();
    if (!g_have_app) {
        g_error = "no application directory";
        return;
    }
    const std::string path = (g_app + "/qvobject.cdb").toLocal8Bit().toStdString();
    DbfData* d = dbf_open(path.c_str());
    if (!d) {
        g_error = QString::fromLocal8Bit(path.c_str()) + ": cannot be opened";
        return;
    }
    const char* cols[] = {"TAGNAME", "TAGTYPE", "TAGDOMAIN", "TAGDIMEN", "TAGDESCR"};
    int num[5];
    for (int k = 0; k < 5; ++k)
        num[k] = dbf_field_number(d, cols[k]);
    const int32_t n = dbf_reccount(d);
    for (int32_t r = 1; r <= n; ++r) {
        if (dbf_go(d, r) != 0 || dbf_deleted(d))
            continue;
        QStringList row;
        for (int k = 0; k < 5; ++k)
            row << (num[k] ? QString::fromLocal8Bit(dbf_field_text(d, num[k])).trimmed()
                           : QString());
        if (row[0].isEmpty() || row[0].startsWith('@'))
            continue;
        g_rows.push_back(row);
    }
    dbf_close(d);
}

void show_dictionary() {
    QByteArray listed;
    for (const QStringList& r : g_rows)
        listed += r.join('|').toUtf8() + "\n";
    trace("rows.txt", listed, false);
    if (!g_window) {
        g_window = new QWidget;
        g_window->setAttribute(Qt::WA_DeleteOnClose);
        g_window->setWindowTitle("Tag Dictionary");
        g_window->setObjectName("qvtagdict");
        g_window->resize(640, 360);
    }
    auto* layout = new QVBoxLayout(g_window);
    auto* filter = new QLineEdit(g_window);
    filter->setPlaceholderText("Filter by name");
    auto* table = new QTableWidget((int)g_rows.size(), 5, g_window);
    table->setHorizontalHeaderLabels({"Name", "Type", "Domain", "Dimensions", "Description"});
    table->horizontalHeader()->setStretchLastSection(true);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    for (int i = 0; i < (int)g_rows.size(); ++i)
        for (int k = 0; k < 5; ++k)
            table->setItem(i, k, new QTableWidgetItem(g_rows[i][k]));
    QString none = g_error.isEmpty() ? "The application has no tags." : g_error;
    auto* empty = new QLabel(none, g_window);
    empty->setVisible(g_rows.empty());
    table->setVisible(!g_rows.empty());
    filter->setEnabled(!g_rows.empty());
    QObject::connect(filter, &QLineEdit::textChanged, table, [table](const QString& text) {
        for (int i = 0; i < table->rowCount(); ++i)
            table->setRowHidden(i, !table->item(i, 0)->text().contains(text, Qt::CaseInsensitive));
    });
    layout->addWidget(filter);
    layout->addWidget(table);
    layout->addWidget(empty);
    g_window->show();
    QTimer::singleShot(300, g_window,
                       [] { server_keep_picture(env("QV_TAGDICT_TRACE"), g_window); });
    bool ok = false;
    int ms = env("QV_TAGDICT_CLOSE").toInt(&ok);
    if (ok && ms >= 0)
        QTimer::singleShot(ms, g_window, [] { g_window->close(); });
}

LinkReply serve(const QString& method, const QJsonArray& params) {
    LinkReply reply;
    QByteArray line = method.toUtf8();
    for (const QJsonValue& p : params)
        line += " " + (p.isNull() ? QByteArray("<null>") : p.toString().toUtf8());
    trace("calls.txt", line + "\n", true);
    if (method == QLatin1String("link.hello")) {
        if (params.size() == 1 && params[0].toString() == QLatin1String("TagDictionaryServer"))
            reply.result = QJsonArray{1};
        else
            reply.code = LINK_E_PARAMS, reply.message = "unknown class";
        return reply;
    }
    if (method != QLatin1String("SetDirectories") && method != QLatin1String("ShowDictionary")) {
        reply.code = LINK_E_METHOD;
        reply.message = "unknown method";
        return reply;
    }
    if (env("QV_TAGDICT_FAIL") == method) {
        reply.code = -32000;
        reply.message = method + " failed";
        return reply;
    }
    if (method == QLatin1String("SetDirectories")) {
        if (params.size() != 2 || !(params[1].isString() || params[1].isNull())) {
            reply.code = LINK_E_PARAMS;
            reply.message = "SetDirectories takes [root, application]";
            return reply;
        }
        g_have_app = params[1].isString();
        g_app = params[1].toString();
        read_tags();
        return reply;
    }
    show_dictionary();
    return reply;
}

} // namespace

int main(int argc, char** argv) {
    os_settle_root();
    ServerStart s = server_start(argc, argv, "qvtagdict", "the graphics editor");
    if (!s.link)
        return s.exit_code;
    g_link = s.link;
    trace("pid.txt", QByteArray::number((qint64)getpid()) + "\n", false);
    link_on_request(g_link, serve);
    // Released by the editor: the window, when there is one, keeps the
    // program up (the application ends with its last window).
    link_on_closed(g_link, [] {
        if (!g_window)
            QApplication::exit(0);
    });
    return s.app->exec();
}
