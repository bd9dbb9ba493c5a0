// sed_frame: the script editor's main frame.
#include "scripteditor/sed_frame.h"

#include "scripteditor/scr_res.h"
#include "scripteditor/sed_find.h"
#include "scripteditor/sed_ui.h"
#include "scripteditor/ui_about.h"

#include <QCloseEvent>
#include <QDesktopServices>
#include <QDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMenuBar>
#include <QScreen>
#include <QStatusBar>
#include <QTextBlock>
#include <QToolBar>
#include <QUrl>
#include <QWhatsThis>

#include <cstdlib>

namespace {

// The toolbar's icon of a command id.
QString icon_of(int id) {
    // The names are Qt resource paths, so the resources have to be registered before the toolbar
    // is built. An id without an icon gets an empty name.
    switch (id) {
    case SCR_ID_VALIDATE: return ":/scrivane/icons/validate.xpm";
    case SCR_ID_SAVE: return ":/scrivane/icons/save.xpm";
    case SCR_ID_CUT: return ":/scrivane/icons/cut.xpm";
    case SCR_ID_COPY: return ":/scrivane/icons/copy.xpm";
    case SCR_ID_PASTE: return ":/scrivane/icons/paste.xpm";
    case SCR_ID_CONTEXT_HELP: return ":/scrivane/icons/contexthelp.xpm";
    case SCR_ID_ABOUT: return ":/scrivane/icons/about.xpm";
    }
    return QString();
}

// Status prompt and tool tip of a command id (string "prompt\ntip").
void prompts(int id, QString* status, QString* tip) {
    // The part before the first line break is the status prompt and the rest is the tool tip. A
    // text without a break is all prompt, and the tip is empty.
    QString s = scr_res_text(id);
    int nl = s.indexOf('\n');
    *status = nl < 0 ? s : s.left(nl);
    *tip = nl < 0 ? QString() : s.mid(nl + 1);
}

// Commands without a handler stay disabled, as the framework does; every
// command of the two menus has one.
bool has_handler(int id) {
    (void)id;
    return true;
}

} // namespace

CMainFrame::CMainFrame() {
    // Resources linked in from a static library are not registered by themselves; this has to come
    // before build_toolbar loads its icons.
    Q_INIT_RESOURCE(scrivane);
    // The view comes first because set_menu ends in OnUpdateUndoRedo, which asks the view, and
    // view_ has no value until this line.
    view_ = new CScrivaneEditorVw(this);
    setCentralWidget(view_);
    view_->on_overwrite = [this](bool on) {
        overwrite_ = on;
        OnUpdateOvr();
    };
    view_->on_undo_state = [this] { OnUpdateUndoRedo(); };
    setWindowTitle(scr_res_text(57344));
    set_menu(128);
    build_toolbar();
    build_accelerators();
    build_status_bar();
    // These connections come after build_status_bar because OnUpdateLineCol writes to a pane that
    // is null until then. The direct call below fills the pane for the first time.
    connect(view_, &QPlainTextEdit::cursorPositionChanged, this, [this] { OnUpdateLineCol(); });
    connect(view_, &QPlainTextEdit::selectionChanged, this, [this] { OnUpdateLineCol(); });
    OnUpdateLineCol();
}

void CMainFrame::set_menu(int id) {
    size_t n = 0;
    // An unknown id returns before anything is cleared, so the menu shown so far stays.
    const ScrMenuEntry* m = scr_res_menu(id, &n);
    if (!m)
        return;
    QMenuBar* bar = menuBar();
    bar->clear();
    // The popups of the menu shown so far go with their items (a command of
    // theirs may still be running: deleted from the event loop).
    for (QMenu* old : bar->findChildren<QMenu*>(Qt::FindDirectChildrenOnly)) {
        // Detaching takes the popup out of the menu bar's children at once, though it is deleted
        // later.
        old->setParent(nullptr);
        old->deleteLater();
    }
    // The old actions are deleted along with their popups, so pointers to them must not stay in
    // the map.
    actions_.clear();
    event_popup_ = nullptr;
    menu_id_ = id;
    // levels[d] is the popup opened last at depth d, and an entry of depth d goes into levels[d -
    // 1]. An item of depth 2 thus lands in the latest popup of depth 1. The table has to list a
    // popup before its entries, keep popups at depths 0 to 2 and give other entries at least depth
    // 1.
    QMenu* levels[3] = {nullptr, nullptr, nullptr};
    for (size_t i = 0; i < n; i++) {
        const ScrMenuEntry& e = m[i];
        QString text = scr_res_entry_text(e);
        if (e.kind == SCR_M_POPUP) {
            QMenu* popup = e.depth == 0 ? bar->addMenu(text) : levels[e.depth - 1]->addMenu(text);
            popup->menuAction()->setEnabled(!e.grayed);
            levels[e.depth] = popup;
            // The new popup is already counted here, so a size of 4 means position 3 on the bar.
            if (e.depth == 0 && bar->actions().size() == 4 && id == 128)
                event_popup_ = popup;
            continue;
        }
        QMenu* into = levels[e.depth - 1];
        if (e.kind == SCR_M_SEPARATOR) {
            into->addSeparator();
            continue;
        }
        QAction* a = into->addAction(text);
        a->setProperty("cmdId", e.id);
        QString status, tip;
        prompts(e.id, &status, &tip);
        a->setStatusTip(status);
        a->setEnabled(!e.grayed && has_handler(e.id));
        if (e.id == SCR_ID_TOOLBAR || e.id == SCR_ID_STATUS_BAR) {
            a->setCheckable(true);
            a->setChecked(true);
        }
        // The id is copied so that the lambda holds a plain value and no reference to this loop's
        // entry.
        int cmd = e.id;
        connect(a, &QAction::triggered, this, [this, cmd] { command(cmd); });
        actions_[e.id] = a;
    }
    // The new Undo and Redo actions were enabled from the table alone, so they are now set to the
    // view's state.
    OnUpdateUndoRedo();
}

void CMainFrame::OnUpdateUndoRedo() {
    // The pointer is null when the current menu lacks the command. Only menu actions are in the
    // map; toolbar and accelerator actions are not changed here.
    if (QAction* a = action(SCR_ID_UNDO))
        a->setEnabled(view_ && view_->can_undo());
    if (QAction* a = action(SCR_ID_REDO))
        a->setEnabled(view_ && view_->can_redo());
}

QAction* CMainFrame::action(int id) const {
    auto it = actions_.find(id);
    return it == actions_.end() ? nullptr : it->second;
}

QMenu* CMainFrame::event_group(int group) const {
    if (!event_popup_ || group < 0)
        return nullptr;
    // Only entries with a submenu are counted. In a popup holding a command, a submenu, a
    // separator and a submenu, group 1 is the fourth entry. A group past the last one gives null.
    int k = 0;
    for (QAction* a : event_popup_->actions())
        if (a->menu()) {
            if (k == group)
                return a->menu();
            k++;
        }
    return nullptr;
}

void CMainFrame::build_toolbar() {
    toolbar_ = addToolBar(QString());
    toolbar_->setObjectName("toolbar128");
    toolbar_->setIconSize(QSize(18, 18));
    toolbar_->setAllowedAreas(Qt::AllToolBarAreas);
    toolbar_->setMovable(true);
    size_t n = 0;
    const int* ids = scr_res_toolbar(&n);
    for (size_t i = 0; i < n; i++) {
        // An id of 0 in the table stands for a separator.
        if (ids[i] == 0) {
            toolbar_->addSeparator();
            continue;
        }
        int cmd = ids[i];
        QAction* a = toolbar_->addAction(QIcon(icon_of(cmd)), QString());
        a->setProperty("cmdId", cmd);
        QString status, tip;
        prompts(cmd, &status, &tip);
        a->setStatusTip(status);
        a->setToolTip(tip);
        connect(a, &QAction::triggered, this, [this, cmd] { command(cmd); });
    }
}

void CMainFrame::build_accelerators() {
    size_t n = 0;
    const ScrAccel* acc = scr_res_accels(&n);
    for (size_t i = 0; i < n; i++) {
        // These actions belong to the frame and not to a menu, so the shortcuts keep working when
        // set_menu replaces the menu's actions.
        QAction* a = new QAction(this);
        a->setProperty("cmdId", acc[i].id);
        a->setShortcut(QKeySequence(QString::fromLatin1(acc[i].keys)));
        a->setShortcutContext(Qt::WindowShortcut);
        int cmd = acc[i].id;
        connect(a, &QAction::triggered, this, [this, cmd] { command(cmd); });
        // A shortcut works only once its action has been added to a widget, here the frame.
        addAction(a);
    }
    // F3 repeats the last search (Find Next), as text editors do.
    QAction* repeat = new QAction(this);
    repeat->setProperty("cmdId", SCR_ID_REPEAT);
    repeat->setShortcut(QKeySequence(Qt::Key_F3));
    repeat->setShortcutContext(Qt::WindowShortcut);
    connect(repeat, &QAction::triggered, this, [this] { command(SCR_ID_REPEAT); });
    addAction(repeat);
}

void CMainFrame::build_status_bar() {
    const int ids[SED_PANE_COUNT] = {0, SCR_ID_LINE_COL_PANE, 59137, 59138, 59139,
                                     SCR_ID_OVERWRITE_PANE};
    const char* widths[SED_PANE_COUNT] = {"", nullptr, "CAP", "NUM", "SCRL", "OVR"};
    for (int i = 0; i < SED_PANE_COUNT; i++) {
        QLabel* l = new QLabel(this);
        l->setProperty("ctlId", ids[i]);
        // This text only measures the pane, so that its width is reserved while it is still empty.
        // The line/column pane is measured with its resource text, hence the null in widths.
        QString w = i == SED_PANE_LINE_COL ? scr_res_text(SCR_ID_LINE_COL_PANE)
                                           : QString::fromLatin1(widths[i]);
        l->setMinimumWidth(l->fontMetrics().horizontalAdvance(w) + 6);
        // The message pane takes the space left over. Temporary messages such as the status tips
        // of menu entries cover it for a while, but not the permanent panes to its right.
        if (i == SED_PANE_MESSAGE)
            statusBar()->addWidget(l, 1);
        else
            statusBar()->addPermanentWidget(l);
        panes_[i] = l;
    }
}

void CMainFrame::set_message(const QString& text) {
    panes_[SED_PANE_MESSAGE]->setText(text);
}

QString CMainFrame::message() const {
    return panes_[SED_PANE_MESSAGE]->text();
}

void CMainFrame::show_frame() {
    setGeometry(0, 0, 528, 528);
    resize(528, 528);
    if (QScreen* s = screen()) {
        QRect r = s->availableGeometry();
        // The frame's top left corner lies half its size before the centre of the usable screen
        // area. With 1920 x 1080 usable from 0, 0 the centre is 959, 539 and the frame goes to
        // 695, 275.
        move(r.center() - QPoint(528 / 2, 528 / 2));
    }
    show();
    update();
    raise();
    activateWindow();
}

void CMainFrame::command(int id) {
    // The handler may be unset; then the command is handled below at once.
    if (on_command && on_command(id))
        return;
    switch (id) {
    case SCR_ID_CLOSE: OnClose(); return;
    case SCR_ID_TOOLBAR:
        toolbar_->setVisible(!toolbar_->isVisible());
        // A click on the menu entry has already flipped its check mark, while other ways into
        // command() have not. Setting the mark from the real visibility is right for both.
        if (QAction* a = action(id))
            a->setChecked(toolbar_->isVisible());
        return;
    case SCR_ID_STATUS_BAR:
        statusBar()->setVisible(!statusBar()->isVisible());
        if (QAction* a = action(id))
            a->setChecked(statusBar()->isVisible());
        return;
    case SCR_ID_UNDO:
        // The test is repeated here because an accelerator can arrive although the menu's Undo is
        // disabled.
        if (view_->can_undo())
            view_->OnEditUndo();
        return;
    case SCR_ID_REDO:
        if (view_->can_redo())
            view_->OnEditRedo();
        return;
    case SCR_ID_CUT: view_->cut(); return;
    case SCR_ID_COPY: view_->copy(); return;
    case SCR_ID_PASTE: view_->paste(); return;
    case SCR_ID_FIND:
    case SCR_ID_REPLACE:
        find_dialog()->open_form(id == SCR_ID_REPLACE);
        return;
    case SCR_ID_REPEAT:
        // Repeating needs a search text, so without a dialog or with an empty field the find form
        // opens instead. Otherwise the search uses the dialog's present fields, even while it is
        // hidden.
        if (!find_ || find_->search().what.isEmpty())
            find_dialog()->open_form(false);
        else
            find_->OnFindNext();
        return;
    case SCR_ID_HELP_TOPICS:
    case SCR_ID_HELP_DEFAULT:
    case SCR_ID_HELP: show_help(); return;
    case SCR_ID_CONTEXT_HELP: QWhatsThis::enterWhatsThisMode(); return;
    case SCR_ID_ABOUT: show_about(); return;
    default: return; // F6 / Shift+F6: one pane, nothing to move to
    }
}

CFindReplaceDlg* CMainFrame::find_dialog() {
    if (!find_) {
        // The dialog is a child of the frame, which deletes it, and it keeps a pointer to the
        // frame's view.
        find_ = new CFindReplaceDlg(view_, this);
        find_->status = [this](const QString& t) { set_message(t); };
    }
    return find_;
}

void CMainFrame::show_help() {
    const char* root = std::getenv("QVROOT");
    // getenv gives null for an unset QVROOT, which counts as empty here, so the path becomes
    // /help/scrivane.html.
    QString path = QString::fromLocal8Bit(root ? root : "") + "/help/scrivane.html";
    // The check comes before the desktop is asked, so a missing or unreadable file, or a directory
    // of that name, ends in a message with the path.
    if (!QFileInfo(path).isFile() || !QFileInfo(path).isReadable()) {
        sed_ui()->ask(this, scr_res_text(57344),
                      QString("The help file %1 cannot be opened: it does not exist or cannot be "
                              "read.")
                          .arg(path),
                      SED_B_OK, SED_I_WARNING);
        return;
    }
    QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

void CMainFrame::show_about() {
    // The dialog and its ui object live on the stack, so run_dialog must be finished with the
    // dialog when it returns.
    QDialog d(this);
    Ui::SedAboutDialog ui;
    ui.setupUi(&d);
    d.setWindowTitle(scr_res_about_caption());
    ui.version->setText(scr_res_about_text());
    ui.icon->setPixmap(windowIcon().pixmap(32, 32));
    sed_ui()->run_dialog(&d);
}

void CMainFrame::closeEvent(QCloseEvent* e) {
    e->ignore(); // only the graphics editor ends the editor
    OnClose();
}

void CMainFrame::OnClose() {
    // Without a notifier no event could be sent, so the user isn't asked either.
    if (!notify)
        return;
    if (view_->document()->isModified()) {
        SedAnswer a = sed_ui()->ask(this, scr_res_text(57344), scr_res_text(61226),
                                    SED_B_YES_NO_CANCEL, SED_I_QUESTION);
        if (a == SED_A_CANCEL)
            return;
        // Yes sends 13 and then goes on to 0 below, while No goes straight to 0. The order
        // matters, because 0 is the event that reports the closing.
        if (a == SED_A_YES)
            notify(13);
    }
    notify(0);
}

void CMainFrame::OnUpdateLineCol() {
    QTextCursor c = view_->textCursor();
    int s = c.selectionStart(), e = c.selectionEnd();
    QTextBlock caret = view_->document()->findBlock(c.position());
    int pos;
    // The pane shows the end of the selection that moved, judged by the position kept from the
    // last call. With the caret at 10, extending to 14 gives 14 and keeps 10, while extending to 6
    // gives 6 and also keeps 10. Without a selection both ends are the caret, and either branch
    // gives its position.
    if (s < last_pos_) {
        pos = s;
        last_pos_ = e;
    } else {
        pos = e;
        last_pos_ = s;
    }
    long line = caret.blockNumber() + 1;
    // Line and column count from 1: position 43 in a block that starts at 40 is column 4.
    int col = pos - caret.position() + 1;
    QByteArray fmt = scr_res_text(61231).toUtf8();
    // The resource text is the format, so each language has to take a long for the line and then
    // an int for the column. The bytes stay in fmt because constData() only points into them.
    panes_[SED_PANE_LINE_COL]->setText(QString::asprintf(fmt.constData(), line, col));
}

void CMainFrame::OnUpdateOvr() {
    // The pane is empty in insert mode, and its minimum width keeps its place.
    panes_[SED_PANE_OVERWRITE]->setText(overwrite_ ? QStringLiteral("OVR") : QString());
}
