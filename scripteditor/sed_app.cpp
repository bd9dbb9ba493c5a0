// sed_app: the script editor's start, lifetime and end.
#include "scripteditor/sed_app.h"

#include "scripteditor/scr_res.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QMetaObject>

#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace {

// The one live application object, not owned here: the constructor sets it and the destructor
// clears it. It is null outside that span.
CScrivaneEditorApp* g_app = nullptr;

// The class name a peer must give as first parameter of link.hello.
const char kClass[] = "ScrivaneEditor.Document";

// Keeps two characters at most and raises ASCII letters only, so the result does not depend on the
// locale.
std::string upper2(const std::string& s) {
    std::string r = s.substr(0, 2);
    for (char& c : r)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return r;
}

bool known_language(const std::string& l) {
    return l == "EN" || l == "DE" || l == "FR";
}

} // namespace

std::string sed_language(const std::string& lang_arg, const char* qvroot) {
    if (!lang_arg.empty()) {
        std::string l = upper2(lang_arg);
        // The argument must be exactly two characters long: "de" is accepted, but "deu" falls
        // through to the file although its first two letters match.
        if (lang_arg.size() == 2 && known_language(l))
            return l;
    }
    if (qvroot && *qvroot) {
        std::ifstream f(std::string(qvroot) + "/install/qvlang.lst");
        std::string line;
        if (f && std::getline(f, line)) {
            // Only the start of the line counts here, so "de_DE" gives "DE".
            std::string l = upper2(line);
            if (known_language(l))
                return l;
        }
    }
    return "EN";
}

SedStart sed_parse_command_line(int argc, char** argv, const char* qvroot) {
    SedStart s;
    std::string lang;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        if (a.rfind("--ipc-fd=", 0) == 0) {
            s.has_ipc_fd = true;
            s.ipc_text = a.substr(9);
            s.ipc_fd = -1;
            // At most nine digits, so the largest value, 999999999, fits an int and atoi cannot
            // overflow. Other text leaves ipc_fd at -1, which sed_check_ipc_fd rejects.
            bool digits = !s.ipc_text.empty() && s.ipc_text.size() <= 9;
            for (char c : s.ipc_text)
                digits = digits && c >= '0' && c <= '9';
            if (digits)
                s.ipc_fd = std::atoi(s.ipc_text.c_str());
        } else if (a.rfind("--lang=", 0) == 0) {
            lang = a.substr(7);
        }
    }
    s.lang = sed_language(lang, qvroot);
    return s;
}

bool sed_check_ipc_fd(const SedStart& start, std::string* message) {
    std::string why;
    // The link is asked only about a non-negative number; message is written only on failure.
    if (start.ipc_fd < 0)
        why = "not a descriptor number";
    else if (link_check_fd(start.ipc_fd, &why))
        return true;
    *message = "scrivaneeditor: --ipc-fd=" + start.ipc_text + ": descriptor " + start.ipc_text +
               " is not a connected AF_UNIX stream socket (" + why + ")";
    return false;
}

CScrivaneEditorApp::CScrivaneEditorApp() {
    g_app = this;
}

CScrivaneEditorApp::~CScrivaneEditorApp() {
    // Covers a failed InitInstance as well. After a normal end it runs a second time and finds
    // link_ null and doc_ empty.
    ExitInstance();
    if (g_app == this)
        g_app = nullptr;
}

CScrivaneEditorApp* CScrivaneEditorApp::instance() {
    return g_app;
}

bool CScrivaneEditorApp::InitInstance(const SedStart& start) {
    lang_ = start.lang;
    // Comes before the document is created, so that texts it fetches are in the right language.
    scr_res_set_language(lang_);
    const char* drive = std::getenv("QV_SED_DRIVE");
    drive_ = drive && std::string(drive) == "1";
    std::string err;
    link_ = link_open_fd(start.ipc_fd, &err);
    if (!link_) {
        std::fprintf(stderr, "scrivaneeditor: --ipc-fd=%s: %s\n", start.ipc_text.c_str(),
                     err.c_str());
        return false;
    }
    notifier_ = std::make_unique<CNotifyDataObject>(link_);
    doc_ = std::make_unique<CScrivaneEditorDoc>();
    doc_->notify = [this](int16_t code) {
        if (notifier_)
            notifier_->Notify(code);
    };
    doc_->notify_modified = [this](bool modified) {
        // A change of the modified state before link.hello is dropped, not kept for later.
        if (notifier_ && greeted_)
            notifier_->NotifyModified(modified);
    };
    // The answer goes out before the end.
    doc_->close_editor = [this] {
        // Queued, so Quit runs from the event loop; a direct call would close the link while a
        // request is still being served on it.
        QMetaObject::invokeMethod(qApp, [this] { Quit(); }, Qt::QueuedConnection);
    };
    document_ = [this](const QString& m, const QJsonArray& p) { return doc_->invoke(m, p); };
    link_on_request(link_, [this](const QString& m, const QJsonArray& p) { return serve(m, p); });
    link_on_closed(link_, [this] { Quit(); });
    return true;
}

LinkReply CScrivaneEditorApp::serve(const QString& method, const QJsonArray& params) {
    LinkReply r;
    // Test methods bypass the parameter check below, so drive checks the sizes itself. Without
    // drive mode or before the greeting they are treated like any other method.
    if (drive_ && greeted_ && method.startsWith(QLatin1String("test.")))
        return drive(method, params);
    // Has to precede the access to params[0] in the greeting.
    r.code = link_check_params(method, params, &r.message);
    if (r.code != 0)
        return r;
    if (method == QLatin1String("link.hello")) {
        if (params[0].toString() != QLatin1String(kClass)) {
            r.code = LINK_E_METHOD;
            r.message = "no class " + params[0].toString() + " here";
            return r;
        }
        greeted_ = true;
        r.result = QJsonArray{1};
        return r;
    }
    if (!greeted_) {
        // The session opens with link.hello: nothing is served before it.
        r.code = LINK_E_REQUEST;
        r.message = method + ": the session has not been opened with link.hello";
        return r;
    }
    if (!document_) {
        r.code = LINK_E_METHOD;
        r.message = method + ": no document";
        return r;
    }
    return document_(method, params);
}

namespace {

// The visible widget of a control id, the active window's first.
QWidget* control(int id) {
    QList<QWidget*> tops = QApplication::topLevelWidgets();
    if (QWidget* active = QApplication::activeWindow())
        tops.prepend(active);
    for (QWidget* top : tops) {
        if (!top->isVisible())
            continue;
        // An unset property converts to 0, so without isValid a search for id 0 would match any
        // visible widget.
        if (top->property("ctlId").isValid() && top->property("ctlId").toInt() == id)
            return top;
        for (QWidget* w : top->findChildren<QWidget*>())
            if (w->isVisible() && w->property("ctlId").isValid() && w->property("ctlId").toInt() == id)
                return w;
    }
    return nullptr;
}

void send_key(QWidget* to, int key, Qt::KeyboardModifiers mods, const QString& text) {
    QKeyEvent press(QEvent::KeyPress, key, mods, text);
    QCoreApplication::sendEvent(to, &press);
    QKeyEvent release(QEvent::KeyRelease, key, mods, text);
    QCoreApplication::sendEvent(to, &release);
}

// The enabled item captioned text in the menus below list, or null.
QAction* menu_item(const QList<QAction*>& list, const QString& text) {
    for (QAction* a : list) {
        if (a->menu()) {
            // Depth first: a popup's own caption is never compared, and the first match in menu
            // order wins.
            if (QAction* f = menu_item(a->menu()->actions(), text))
                return f;
        } else if (a->isEnabled() && !a->isSeparator() && QString(a->text()).remove('&') == text) {
            return a;
        }
    }
    return nullptr;
}

} // namespace

LinkReply CScrivaneEditorApp::drive(const QString& m, const QJsonArray& p) {
    LinkReply r;
    if (m == "test.key" && p.size() == 2) {
        int key = p[0].toInt();
        auto mods = Qt::KeyboardModifiers(p[1].toInt());
        QKeySequence seq(QKeyCombination(mods, Qt::Key(key)));
        QWidget* window = QApplication::activeWindow() ? QApplication::activeWindow() : doc_->frame();
        // A key sent directly to a widget does not pass through Qt's shortcut handling, so
        // matching actions are looked up and triggered here, the active window's before the
        // frame's.
        for (QWidget* w : {window, static_cast<QWidget*>(doc_->frame())})
            for (QAction* a : w->findChildren<QAction*>())
                if (a->isEnabled() && a->shortcut() == seq) {
                    a->trigger();
                    return r;
                }
        QWidget* to = QApplication::focusWidget() ? QApplication::focusWidget() : doc_->view();
        send_key(to, key, mods, QString());
        return r;
    }
    if (m == "test.type" && p.size() == 2) {
        QWidget* to = control(p[1].toInt());
        if (!to) {
            r.code = LINK_E_PARAMS;
            r.message = QString("no visible control %1").arg(p[1].toInt());
            return r;
        }
        // Each character becomes a press and a release. A newline is sent as Return with "\r", the
        // others with key code 0 and their text.
        for (QChar c : p[0].toString())
            send_key(to, c == '\n' ? Qt::Key_Return : 0, Qt::NoModifier, c == '\n' ? QString("\r") : QString(c));
        return r;
    }
    if (m == "test.click" && p.size() == 1) {
        auto* b = qobject_cast<QAbstractButton*>(control(p[0].toInt()));
        if (!b) {
            r.code = LINK_E_PARAMS;
            r.message = QString("no visible button %1").arg(p[0].toInt());
            return r;
        }
        // Handlers run inside click(), so if one opens a modal dialog the reply waits until it
        // closes.
        b->click();
        return r;
    }
    if (m == "test.menu" && p.size() == 1) {
        QMenuBar* bar = doc_->frame()->menuBar();
        QAction* a = bar ? menu_item(bar->actions(), p[0].toString()) : nullptr;
        if (!a) {
            r.code = LINK_E_PARAMS;
            r.message = "no enabled menu item " + p[0].toString();
            return r;
        }
        a->trigger();
        return r;
    }
    if (m == "test.status") {
        r.result = QJsonArray{doc_->frame()->message()};
        return r;
    }
    r.code = LINK_E_METHOD;
    r.message = "unknown method " + m;
    return r;
}

void CScrivaneEditorApp::Quit() {
    // Both the document's close request and a closed link lead here; the flag makes the second
    // call do nothing.
    if (quitting_)
        return;
    quitting_ = true;
    if (notifier_)
        notifier_->detach();
    if (link_) {
        link_close(link_);
        // Cleared so that ExitInstance does not close the same link again.
        link_ = nullptr;
    }
    // exit() leaves every running event loop (modal ones too) and makes
    // loops started afterwards return at once.
    QCoreApplication::exit(0);
}

int CScrivaneEditorApp::ExitInstance() {
    if (notifier_)
        notifier_->detach();
    if (link_) {
        link_close(link_);
        link_ = nullptr;
    }
    // The document goes last, after the notifier is detached and the link closed, so neither is
    // still in use while it is torn down.
    doc_.reset();
    return 0;
}

int sed_main(int argc, char** argv) {
    SedStart start = sed_parse_command_line(argc, argv, std::getenv("QVROOT"));
    if (!start.has_ipc_fd) {
        std::printf("usage: scrivaneeditor --ipc-fd=N [--lang=EN|DE|FR] "
                    "(started by the graphics editor)\n");
        return 0;
    }
    std::string message;
    if (!sed_check_ipc_fd(start, &message)) {
        std::fprintf(stderr, "%s\n", message.c_str());
        return 1;
    }
    QApplication qapp(argc, argv);
    // Declared after qapp and therefore destroyed before it; the document's widgets need a living
    // QApplication.
    CScrivaneEditorApp app;
    if (!app.InitInstance(start))
        return 1;
    // Closing a window must not end the event loop; Quit does that, after closing the link.
    QApplication::setQuitOnLastWindowClosed(false);
    qapp.exec();
    // Objects whose deletion was deferred inside a nested loop go now.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return app.ExitInstance();
}
