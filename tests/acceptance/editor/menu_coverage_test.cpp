// Every command of the menu bar, every toolbox button and every key of
// table 1003, each triggered the way a user triggers it on the demo drawing
// (with a selection where the command needs one), and what the user then
// sees: a dialog or a message box, a help page or a started program, a
// change of the drawing, the selection, the view, the menu, the windows or
// the toolbox.  A command whose trigger changes nothing a user sees fails,
// unless its row says why (a toggle whose effect is checked, a command gray
// in that state).
#include "tests/acceptance/editor/acc_text_golden.h"
#include "tests/acceptance/support/acc_editor.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QMdiArea>
#include <QMdiSubWindow>

#include <algorithm>
#include <set>
#include <sstream>

#include "graphics/gobj_class.h"
#include "src/drafon/shell/ed_menu.h"

namespace {

// What a user sees, each aspect as a text to compare before and after.
struct Seen {
    size_t questions = 0;  // questions asked of the driver so far
    std::string drawing;   // every object of the current drawing: id, class, place, looks
    std::string selection; // the selected objects' ids
    std::string view;      // the view and the picture in the drawing window
    std::string menu;      // every menu item's text, gray and check state
    std::string windows;   // the drawing windows: titles, places, the active one
    std::string toolbox;   // the toolbox: shown, the selected button
    std::string file;      // the current drawing's file: size and bytes' digest
    std::string processes; // the programs this process started that still run
};

// Aspects a row expects to change (bits).
enum Aspect {
    DIALOG = 0x1,     // the row's dialog was run
    BOX = 0x2,        // a message box was asked
    HELP = 0x4,       // a help page was asked for
    START = 0x8,      // a program was started
    DRAWING = 0x10,   // the drawing changed
    SELECTION = 0x20, // the selection changed
    VIEW = 0x40,      // the view or the picture changed
    MENU = 0x80,      // the menu's state changed
    WINDOWS = 0x100,  // the windows changed
    TOOLBOX = 0x200,  // the toolbox changed
    FILE = 0x400,     // the drawing's file or a table of the application changed on disk
    PROCESS = 0x800,  // another program's process runs (its window)
    GRAY = 0x1000,    // gray in the row's state: the trigger sends nothing
};

void dump_object(std::ostringstream& o, const ObjRecord* r, int depth) {
    for (; r; r = r->next) {
        o << std::string(depth, ' ') << r->id << ' ' << (r->cls ? r->cls->name : "?") << ' '
          << r->rect.x1 << ',' << r->rect.y1 << ',' << r->rect.x2 << ',' << r->rect.y2 << " f"
          << r->fill.pattern << '/' << r->fill.colour << " l" << r->line.style << '/' << r->line.colour
          << '/' << r->line.width << " L" << r->layer << " " << r->name << '\n';
        dump_object(o, r->first_attached, depth + 2);
        ObjRecord* cursor = nullptr;
        if (depth == 0)
            while (ObjRecord* m = gobj_walk_members_next(const_cast<ObjRecord*>(r), &cursor))
                o << std::string(depth + 1, ' ') << "member " << m->id << '\n';
    }
}

std::string hash_of(const QImage& image) {
    QByteArray bytes(reinterpret_cast<const char*>(image.constBits()), (int)image.sizeInBytes());
    return QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex().toStdString();
}

std::string item_state(const QList<QAction*>& list) {
    std::string s;
    for (QAction* a : list) {
        if (a->menu() != nullptr)
            s += "[" + a->text().toStdString() + ":" + item_state(a->menu()->actions()) + "]";
        else if (!a->isSeparator())
            s += a->text().toStdString() + (a->isEnabled() ? "" : "~") +
                 (a->isChecked() ? "*" : "") + ";";
    }
    return s;
}

// One line per popup of the menu bar (its items' text, gray ~ and check *
// marks), the toolbox's buttons (id, state, checked), the frame's title and
// the drawing windows' titles: what the golden of each case holds.  The
// scenario's scratch directory reads as DEMO.
std::vector<std::string> menu_state_lines(const std::string& scratch) {
    auto masked = [&](std::string s) {
        for (size_t at; !scratch.empty() && (at = s.find(scratch)) != std::string::npos;)
            s.replace(at, scratch.size(), "DEMO");
        return s;
    };
    std::vector<std::string> out;
    QWidget* frame = ed_frame_window();
    if (frame == nullptr)
        return {"no frame"};
    if (QMenuBar* bar = frame->findChild<QMenuBar*>())
        for (QAction* a : bar->actions())
            out.push_back("menu " + masked(a->menu() ? a->text().toStdString() + ":" + item_state(a->menu()->actions())
                                                     : item_state({a})));
    std::ostringstream tb;
    tb << "toolbox " << ed_toolbox_visible() << ':';
    if (ToolboxRecord* t = ed_toolbox())
        for (ToolButton* b = t->first; b; b = b->next)
            if (b->id > 0)
                tb << ' ' << b->id << '/' << b->state << (b->checked ? "*" : "");
    out.push_back(tb.str());
    out.push_back("title " + masked(frame->windowTitle().toStdString()));
    std::string wins = "windows";
    if (QMdiArea* area = frame->findChild<QMdiArea*>())
        for (QMdiSubWindow* sub : area->subWindowList())
            wins += " [" + masked(sub->windowTitle().toStdString()) + "]" +
                    (sub == area->activeSubWindow() ? "*" : "");
    out.push_back(wins);
    return out;
}

class AccMenuCoverage : public AccEditor {
protected:
    Seen seen() {
        // Windows closed go at once, as they do for the user's eye.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        Seen s;
        s.questions = ui.questions().size();
        EditorContext* ctx = ed_context;
        std::ostringstream d, sel, view, win, tb;
        if (ctx && ctx->current) {
            d << ctx->current->name << ' ' << ctx->current->object_count << '\n';
            dump_object(d, ctx->current->objects, 0);
            for (int i = 0; i < ctx->selection_count; i++)
                sel << ctx->selection[i]->id << ' ';
            if (ViewRecord* v = ctx->current->info)
                view << v->x << ',' << v->y << ',' << v->width << ',' << v->height << ' ';
            view << ctx->current->view_width << 'x' << ctx->current->view_height << ' '
                 << ctx->flags << ' ' << ctx->grid_count[0] << ',' << ctx->grid_count[1] << ' ';
            if (QWidget* w = drawing_widget())
                view << hash_of(w->grab().toImage());
        }
        if (QWidget* frame = ed_frame_window()) {
            if (QMdiArea* area = frame->findChild<QMdiArea*>())
                for (QMdiSubWindow* sub : area->subWindowList())
                    win << sub->windowTitle().toStdString() << '@' << sub->geometry().x() << ','
                        << sub->geometry().y() << ',' << sub->width() << 'x' << sub->height()
                        << (sub == area->activeSubWindow() ? "*" : "") << (sub->isMinimized() ? "m" : "")
                        << ';';
            if (QMenuBar* bar = menu_bar())
                s.menu = item_state(bar->actions());
        }
        if (ctx && ctx->current && ctx->current->path) {
            QFile f(QString::fromLocal8Bit(ctx->current->path));
            if (f.open(QIODevice::ReadOnly))
                s.file = QCryptographicHash::hash(f.readAll(), QCryptographicHash::Md5).toHex().toStdString();
        }
        s.processes = children();
        // The application's tables (a window record stored by the preview).
        for (const QString& t : QDir(QString::fromStdString(demo.app())).entryList({"*.cdb"}, QDir::Files)) {
            QFile f(QString::fromStdString(demo.app()) + "/" + t);
            if (f.open(QIODevice::ReadOnly))
                s.file += " " + QCryptographicHash::hash(f.readAll(), QCryptographicHash::Md5).toHex().toStdString();
        }
        if (ToolboxRecord* t = ed_toolbox())
            tb << ed_toolbox_visible() << ' ' << (t->selected ? t->selected->id : 0);
        s.drawing = d.str();
        s.selection = sel.str();
        s.view = view.str();
        s.windows = win.str();
        s.toolbox = tb.str();
        return s;
    }

    // The aspects that differ between a and b, and the questions asked since a.
    int changed(const Seen& a, const Seen& b, std::string* asked) {
        int bits = 0;
        for (size_t i = a.questions; i < ui.questions().size(); i++) {
            const std::string& q = ui.questions()[i];
            *asked += q + "\n";
            if (q.rfind("dialog ", 0) == 0)
                bits |= DIALOG;
            else if (q.rfind("box ", 0) == 0)
                bits |= BOX;
            else if (q.rfind("help ", 0) == 0)
                bits |= HELP;
            else if (q.rfind("start ", 0) == 0)
                bits |= START;
        }
        if (a.drawing != b.drawing)
            bits |= DRAWING;
        if (a.selection != b.selection)
            bits |= SELECTION;
        if (a.view != b.view)
            bits |= VIEW;
        if (a.menu != b.menu)
            bits |= MENU;
        if (a.windows != b.windows)
            bits |= WINDOWS;
        if (a.toolbox != b.toolbox)
            bits |= TOOLBOX;
        if (a.file != b.file)
            bits |= FILE;
        if (a.processes != b.processes)
            bits |= PROCESS;
        return bits;
    }

    // The names of the running children of this process, sorted.
    static std::string children() {
        std::vector<std::string> names;
        QDir proc("/proc");
        const QString me = QString::number(getpid());
        for (const QString& pid : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile f("/proc/" + pid + "/stat");
            if (!f.open(QIODevice::ReadOnly))
                continue;
            const QString stat = QString::fromLatin1(f.readAll());
            // pid (comm) state ppid ...
            const int close = stat.lastIndexOf(')');
            const QStringList rest = stat.mid(close + 2).split(' ');
            if (rest.size() > 1 && rest[1] == me && rest[0] != "Z")
                names.push_back(stat.mid(stat.indexOf('(') + 1, close - stat.indexOf('(') - 1).toStdString());
        }
        std::sort(names.begin(), names.end());
        std::string out;
        for (const std::string& n : names)
            out += n + " ";
        return out;
    }
};

// What the user did before picking the command.
enum Before {
    B_NONE,
    B_COPY,     // the object copied (Edit/Copy)
    B_DELETE,   // the object deleted (Edit/Delete Object)
    B_ZOOM,     // zoomed on the object (View/Zoom on Object)
    B_ACTUAL,   // View/Actual Size with the window MAIN
    B_FIND,     // Edit/Find by Name found the object named pump
    B_TEST,     // Animation/Test on
    B_TWO,      // two objects selected by a rubber band round them
    B_COMBINED, // the two combined (Edit/Combine) and selected
    B_CHANGED,  // the drawing changed (an object deleted)
    B_SECOND,   // the Bundlet pumps.gp opened in a second window
    B_ICONS,    // both windows minimised
};

// What the user does once the command is picked (it became a mode).
enum After {
    A_NONE,
    A_CLICK,  // a click on the object of the row's select, else on #4
    A_DRAG,   // a drag across an empty part of the drawing
    A_DRAG1,  // the drag, then a click (a third point)
    A_DRAG2,  // the drag, then two clicks (a third and a fourth point)
    A_POINTS, // three clicks, then the right button
    A_TYPE,   // a click, the word "Pump" typed, the right button
    A_PLACE,  // a click on an empty part of the drawing
};

struct Row {
    int id;             // the command
    const char* select; // the object selected first ("#4"), "" none
    Before before;      // what was done before
    int expect;         // the aspects that must change (Aspect bits)
    int dialog;         // the dialog that must run (DIALOG), else 0
    After after;        // what the user does in the mode
    const char* cls;    // the class of the object a draw mode makes, else ""
    const char* why;    // why the row expects no more (GRAY, a toggle), else ""
    std::vector<UiDlgAction> actions = {}; // the user's steps in the row's dialog
};

const UiDlgAction kOk = {UiDlgAction::CLICK, DLG_ID_OK, -1, ""};
UiDlgAction pick(int list, int line) { return {UiDlgAction::SELECT, list, line, ""}; }
UiDlgAction type(int edit, const char* text) { return {UiDlgAction::TEXT, edit, -1, text}; }

// Every item of the menu table.  The objects of overview.g: #2 the tank
// (BAR), #4 the pump (PAINT), #6 the message (TEXT with MESSAGE), #8 the
// chart's frame (CHART), #11 the LEGEND, #18 the pump state (SYMBOL).
const std::vector<Row>& rows() {
    static const std::vector<Row> r = {
        // File
        {4101, "", B_NONE, DIALOG | WINDOWS, 5002, A_NONE, "", "", {pick(1383, 1), kOk}},
        {4102, "", B_NONE, WINDOWS | MENU, 0, A_NONE, "", ""},
        {4108, "", B_NONE, DIALOG, 1107, A_NONE, "", "the chooser is cancelled: nothing is deleted"},
        {4103, "", B_CHANGED, FILE, 0, A_NONE, "", ""},
        {4104, "", B_NONE, DIALOG | FILE, 5002, A_NONE, "", "", {type(1380, "copy.g"), kOk}},
        {4113, "", B_NONE, DIALOG, 1107, A_NONE, "", "the chooser is cancelled"},
        {4111, "", B_NONE, DIALOG | WINDOWS, 1107, A_NONE, "", "", {pick(1383, 0), kOk}},
        {4110, "", B_NONE, DIALOG, 1133, A_NONE, "", "the chooser is cancelled"},
        {4109, "", B_NONE, DIALOG, 1107, A_NONE, "", "the chooser is cancelled"},
        {4114, "", B_NONE, BOX, 0, A_NONE, "", "overview.g has no scripts: a box says so"},
        {4105, "", B_NONE, BOX, 0, A_NONE, "", ""},
        {4106, "", B_NONE, WINDOWS, 0, A_NONE, "", ""},
        // Edit
        {4136, "", B_DELETE, DRAWING, 0, A_NONE, "", ""},
        {4125, "#4", B_NONE, DRAWING | SELECTION, 0, A_NONE, "", ""},
        {4124, "#4", B_NONE, MENU, 0, A_NONE, "", "Paste becomes available"},
        {4126, "", B_COPY, DRAWING, 0, A_PLACE, "", ""},
        {4123, "#4", B_NONE, DRAWING | SELECTION, 0, A_NONE, "", ""},
        {4122, "", B_NONE, DIALOG | SELECTION, 1108, A_NONE, "", "", {type(1400, "#4"), kOk}},
        {4139, "", B_NONE, DIALOG | SELECTION, 1109, A_NONE, "", "", {type(1351, "pump"), kOk}},
        {4140, "", B_FIND, BOX, 0, A_NONE, "", "the one object named pump is found: a box says there is no further one"},
        {4121, "", B_NONE, SELECTION, 0, A_CLICK, "", ""},
        {4137, "", B_NONE, SELECTION, 0, A_CLICK, "", ""},
        {4131, "", B_TWO, DIALOG, 1101, A_NONE, "", "the dialog is cancelled"},
        {4127, "#4", B_NONE, TOOLBOX, 0, A_NONE, "", "the handles become reshape handles"},
        {4128, "#4", B_NONE, DRAWING, 0, A_NONE, "", ""},
        {4138, "#4", B_NONE, DRAWING, 0, A_NONE, "", ""},
        {4129, "#4", B_NONE, DRAWING, 0, A_NONE, "", ""},
        {4130, "#4", B_NONE, DRAWING, 0, A_NONE, "", ""},
        {4133, "", B_TWO, DRAWING, 0, A_NONE, "", ""},
        {4134, "", B_TWO, DRAWING, 0, A_NONE, "", ""},
        {4135, "", B_COMBINED, DRAWING, 0, A_NONE, "", ""},
        {4235, "", B_NONE, DRAWING, 0, A_NONE, "", ""},
        // View
        {4227, "#4", B_NONE, VIEW, 0, A_NONE, "", ""},
        {4229, "", B_NONE, VIEW, 0, A_DRAG, "", ""},
        {4228, "", B_ZOOM, VIEW, 0, A_NONE, "", ""},
        {4233, "", B_NONE, DIALOG | VIEW, 1125, A_NONE, "", "", {pick(1421, 1), kOk}},
        {4234, "", B_ACTUAL, VIEW, 0, A_NONE, "", ""},
        {4236, "", B_ACTUAL, VIEW, 0, A_NONE, "", ""},
        {4220, "", B_NONE, DIALOG | VIEW, 1104, A_NONE, "", "",
         {{UiDlgAction::CHECK, 1472, 1, ""}, kOk}},
        {4231, "", B_NONE, TOOLBOX | MENU, 0, A_NONE, "", ""},
        {4232, "", B_NONE, MENU, 0, A_NONE, "",
         "a toggle: its check mark; the variables show in the Template dialog"},
        // Draw
        {4151, "", B_NONE, DRAWING, 0, A_DRAG2, "ELLIPSE", ""},
        {4153, "", B_NONE, DRAWING, 0, A_DRAG, "BOX", ""},
        {4154, "", B_NONE, DRAWING, 0, A_DRAG, "ELLIPSE", ""},
        {4158, "", B_NONE, DRAWING, 0, A_DRAG, "LEGEND", ""},
        {4150, "", B_NONE, DRAWING, 0, A_DRAG, "LINE", ""},
        {4152, "", B_NONE, DRAWING, 0, A_DRAG1, "PARABOLA", ""},
        {4155, "", B_NONE, DRAWING, 0, A_POINTS, "POLYGON", ""},
        {4156, "", B_NONE, DRAWING, 0, A_POINTS, "POLYGON", ""},
        {4157, "", B_NONE, DRAWING, 0, A_TYPE, "TEXT", ""},
        // Attributes
        {4174, "#4", B_NONE, DIALOG, 1109, A_NONE, "", "the dialog is cancelled"},
        {4170, "", B_NONE, DIALOG, 1105, A_NONE, "", "the dialog is cancelled"},
        {4171, "", B_NONE, DIALOG, 1103, A_NONE, "", "the dialog is cancelled"},
        {4172, "", B_NONE, DIALOG, 1110, A_NONE, "", "the dialog is cancelled"},
        {4173, "", B_NONE, DIALOG, 1106, A_NONE, "", "the dialog is cancelled"},
        // Animation
        {4212, "", B_NONE, DRAWING | MENU, 0, A_NONE, "", ""},
        {4230, "", B_TEST, 0, 0, A_NONE, "", "one cycle with no tag changed draws the same picture"},
        {4201, "#2", B_NONE, DIALOG, 1114, A_NONE, "", "the dialog is cancelled"},
        {4203, "#4", B_NONE, DIALOG, 1116, A_NONE, "", "the dialog is cancelled"},
        {4204, "#8", B_NONE, DIALOG, 1126, A_NONE, "", "the dialog is cancelled"},
        {4206, "#15", B_NONE, DIALOG, 1117, A_NONE, "", "the dialog is cancelled"},
        {4211, "#11", B_NONE, DIALOG, 1124, A_NONE, "", "the dialog is cancelled"},
        {4205, "#6", B_NONE, DIALOG, 1118, A_NONE, "", "the dialog is cancelled"},
        {4200, "#4", B_NONE, DIALOG, 1113, A_NONE, "", "the dialog is cancelled"},
        {4216, "#4", B_NONE, PROCESS, 0, A_NONE, "", "the script editor's window"},
        {4202, "#18", B_NONE, DIALOG, 1115, A_NONE, "", "the dialog is cancelled"},
        {4214, "#21", B_NONE, DIALOG, 1131, A_NONE, "", "the dialog is cancelled"},
        {4209, "", B_NONE, DIALOG, 1111, A_NONE, "", "the dialog is cancelled"},
        {4210, "", B_NONE, DIALOG, 1111, A_NONE, "", "the dialog is cancelled"},
        {4207, "", B_NONE, DIALOG, 1108, A_NONE, "", "the dialog is cancelled"},
        // Application
        {4115, "", B_NONE, PROCESS, 0, A_NONE, "", "the tag dictionary's window"},
        {4112, "", B_NONE, DIALOG, 1144, A_NONE, "", ""},
        {5012, "", B_NONE, DIALOG | WINDOWS, 5001, A_NONE, "", "", {pick(1384, 1), kOk}},
        {4176, "", B_NONE, DIALOG, 1122, A_NONE, "", "the record dialog is cancelled"},
        {4177, "", B_NONE, DIALOG | FILE, 1125, A_NONE, "", "", {pick(1421, 1), kOk}},
        {4179, "", B_NONE, DIALOG, 1149, A_NONE, "", "the dialog is cancelled"},
        {4402, "", B_NONE, START, 0, A_NONE, "", "the administration program"},
        {4401, "", B_NONE, DIALOG, 1151, A_NONE, "", "the dialog is cancelled"},
        {4403, "", B_NONE, DIALOG, 1153, A_NONE, "", "the dialog is cancelled"},
        {4406, "", B_NONE, DIALOG, 1156, A_NONE, "", "the dialog is cancelled"},
        {4405, "", B_NONE, DIALOG, 1155, A_NONE, "", "the dialog is cancelled"},
        {4404, "", B_NONE, DIALOG, 1154, A_NONE, "", "the dialog is cancelled"},
        // Windows
        {4301, "", B_SECOND, WINDOWS, 0, A_NONE, "", ""},
        {4302, "", B_NONE, WINDOWS, 0, A_NONE, "", ""},
        {4303, "", B_ICONS, 0, 0, A_NONE, "", "arranges the icons of minimised windows; a drawing window "
                                              "asked to minimise stays as it is, so there are none"},
        // Help
        {4239, "", B_NONE, HELP, 0, A_NONE, "", ""},
        {4240, "", B_NONE, HELP, 0, A_NONE, "", ""},
        {4241, "", B_NONE, START, 0, A_NONE, "", "the splash program shows the build"},
    };
    return r;
}

const Row* row_of(int id) {
    for (const Row& r : rows())
        if (r.id == id)
            return &r;
    return nullptr;
}

// The programs the editor starts by path (built before this test).
const char* const kPrograms[] = {"scrivaneeditor", "qvtagdict", "qvtagdef", "qvsplash", "qvadmin"};
[[maybe_unused]] void programs_built_first() {
    (void)test_build_path("scrivaneeditor");
    (void)test_build_path("qvtagdict");
    (void)test_build_path("qvtagdef");
    (void)test_build_path("qvsplash");
    (void)test_build_path("qvadmin");
}

// How the command is triggered.
enum Via { MENU_ITEM, TOOL_BUTTON, KEY };

struct Case {
    const Row* row;
    Via via;
    Qt::Key key;                // KEY: the key
    Qt::KeyboardModifiers mods; // KEY: its modifiers
    std::string name;           // the test's name
};

std::string aspects(int bits) {
    static const char* const names[] = {"dialog", "box",    "help",    "start", "drawing",
                                        "selection", "view", "menu", "windows", "toolbox",
                                        "file", "process", "gray"};
    std::string out;
    for (int i = 0; i < 13; i++)
        if (bits & (1 << i))
            out += std::string(out.empty() ? "" : "|") + names[i];
    return out.empty() ? "nothing" : out;
}

class AccCommand : public AccMenuCoverage, public ::testing::WithParamInterface<Case> {
protected:
    // A rubber band round the pump (#4) and its state (#18) in Select mode.
    void select_two() {
        ASSERT_TRUE(menu(4121));
        drag(device(190, 90), device(290, 290));
        ASSERT_EQ(ed_context->selection_count, 2);
    }

    void do_before(Before b) {
        switch (b) {
        case B_NONE: break;
        case B_COPY: ASSERT_TRUE(select("#4")); ASSERT_TRUE(menu(4124)); break;
        case B_DELETE:
        case B_CHANGED: ASSERT_TRUE(select("#4")); ASSERT_TRUE(menu(4123)); break;
        case B_ZOOM: ASSERT_TRUE(select("#4")); ASSERT_TRUE(menu(4227)); break;
        case B_ACTUAL:
            ui.script_dialog(1125, {pick(1421, 1), kOk});
            ASSERT_TRUE(menu(4233));
            break;
        case B_FIND:
            ui.script_dialog(1109, {type(1351, "pump"), kOk});
            ASSERT_TRUE(menu(4139));
            ASSERT_EQ(ed_context->selection_count, 1);
            break;
        case B_TEST: ASSERT_TRUE(menu(4212)); break;
        case B_TWO: select_two(); break;
        case B_COMBINED:
            select_two();
            ASSERT_TRUE(menu(4133));
            break;
        case B_SECOND:
        case B_ICONS:
            ui.script_dialog(1107, {pick(1383, 0), kOk});
            ASSERT_TRUE(menu(4111));
            ASSERT_NE(ed_context->drawings->next, nullptr) << "the Bundlet did not open";
            // Minimised, and one icon dragged aside.
            if (b == B_ICONS) {
                for (QMdiSubWindow* sub : ed_frame_window()->findChild<QMdiArea*>()->subWindowList()) {
                    sub->showNormal();
                    sub->showMinimized();
                    settle();
                }
                settle();
                ed_frame_window()->findChild<QMdiArea*>()->subWindowList().first()->move(200, 150);
            }
            settle();
            break;
        }
    }

    static void right_click(QPoint p) {
        QTest::mouseClick(drawing_widget(), Qt::RightButton, Qt::NoModifier, p);
        settle();
    }

    void TearDown() override {
        AccMenuCoverage::TearDown();
        // The servers a command started whose windows stay up (the tag
        // dictionary's) are ended by their pid.
        QDir proc("/proc");
        const QString me = QString::number(getpid());
        for (const QString& pid : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile f("/proc/" + pid + "/stat");
            if (!f.open(QIODevice::ReadOnly))
                continue;
            const QString stat = QString::fromLatin1(f.readAll());
            const QStringList rest = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
            if (rest.size() > 1 && rest[1] == me) {
                kill(pid.toInt(), SIGKILL);
                waitpid(pid.toInt(), nullptr, 0);
            }
        }
    }

    // The menu, toolbox and titles now are those of the case's golden lines.
    void expect_menu_golden(const Case& c) {
        EXPECT_TRUE(acc_compare_text_golden("menu_states", c.name, menu_state_lines(demo.scratch().path())));
    }

    bool trigger(const Case& c) {
        switch (c.via) {
        case MENU_ITEM: return menu(c.row->id);
        case TOOL_BUTTON: return tool(c.row->id);
        case KEY: drawing_key(c.key, c.mods); return true;
        }
        return false;
    }

    void do_after(const Row& r) {
        switch (r.after) {
        case A_NONE: break;
        case A_CLICK: click(middle(object(r.select[0] ? r.select : "#4"))); break;
        case A_PLACE: click(device(480, 250)); break;
        case A_DRAG:
        case A_DRAG1:
        case A_DRAG2:
            drag(device(420, 300), device(560, 200));
            if (r.after != A_DRAG)
                click(device(500, 320));
            if (r.after == A_DRAG2)
                click(device(540, 330));
            break;
        case A_POINTS:
            drag(device(420, 300), device(560, 200));
            click(device(500, 320));
            right_click(device(500, 320));
            break;
        case A_TYPE:
            click(device(420, 300));
            for (Qt::Key k : {Qt::Key_P, Qt::Key_U, Qt::Key_M, Qt::Key_P})
                drawing_key(k);
            right_click(device(420, 300));
            break;
        }
    }
};

TEST_P(AccCommand, DoesWhatTheUserSees) {
    const Case& c = GetParam();
    ASSERT_NE(c.row, nullptr) << c.name << ": no row";
    if (c.via == KEY) {
        ASSERT_NE(c.key, Qt::Key_unknown) << c.name << ": a key of no known Qt key";
    }
    const Row& r = *c.row;
    ASSERT_EQ(start_installed({"-NSHARED", "overview.g"}), 0);
    ASSERT_NE(ed_context->current, nullptr);
    do_before(r.before);
    if (HasFatalFailure())
        return;
    // A click selects the object, or Find does where another lies on it.
    if (r.select[0]) {
        ASSERT_TRUE(select(r.select) || find(r.select)) << "cannot select " << r.select;
    }
    if (!r.actions.empty())
        ui.script_dialog(r.dialog, r.actions);
    if (r.id == 4176)
        ui.script_dialog(1125, {pick(1421, 1), kOk});
    // The preview of Window Size/Position: the window made wider by a key,
    // Enter keeps it.
    bool previewed = false;
    if (r.id == 4177)
        ui.on_loop([&] {
            QWidget* w = gui_widget(ed_preview_window());
            previewed = w != nullptr && w->isVisible();
            if (w) {
                QTest::keyClick(w, Qt::Key_Right, Qt::ShiftModifier);
                QTest::keyClick(w, Qt::Key_Return);
            }
        });
    // The tag dictionary tells what it listed, and closes by itself.
    const std::string trace = demo.scratch().file("tagdict");
    if (r.id == 4115) {
        QDir().mkpath(QString::fromStdString(trace));
        setenv("QV_TAGDICT_TRACE", trace.c_str(), 1);
        setenv("QV_TAGDICT_CLOSE", "300", 1);
    }
    const size_t asked_before = ui.questions().size();
    const size_t dialogs_before = ui.dialogs_run().size();
    Seen before = seen();
    const bool sent = trigger(c);
    if (r.expect & GRAY) {
        EXPECT_FALSE(sent) << "gray: " << r.why;
        expect_menu_golden(c);
        return;
    }
    ASSERT_TRUE(sent) << "missing or gray";
    do_after(r);
    Seen after = seen();
    std::string asked;
    const int bits = changed(before, after, &asked);
    EXPECT_EQ(bits & r.expect, r.expect)
        << "expected " << aspects(r.expect) << ", the user saw " << aspects(bits) << "\n"
        << asked << "windows before: " << before.windows << "\nwindows after: " << after.windows;
    if (r.dialog) {
        const std::vector<int>& run = ui.dialogs_run();
        EXPECT_NE(std::find(run.begin() + (long)dialogs_before, run.end(), r.dialog), run.end())
            << "dialog " << r.dialog << " was not shown\n" << asked;
    }
    if (r.cls[0]) {
        const ObjRecord* last = nullptr;
        for (const ObjRecord* o = ed_context->current->objects; o; o = o->next)
            last = o;
        ASSERT_NE(last, nullptr);
        EXPECT_STREQ(last->cls->name, r.cls);
    }
    (void)asked_before;
    EXPECT_EQ(ui.loops_left(), 0) << "a modal loop stayed";
    expect_menu_golden(c);
    if (r.id == 4177) {
        EXPECT_TRUE(previewed) << "no preview window";
    }
    if (r.id == 4115) {
        QElapsedTimer t;
        t.start();
        std::string listed;
        while (listed.find("LEVEL1") == std::string::npos && t.elapsed() < 10000) {
            QTest::qWait(20);
            listed = test_read_file(trace + "/rows.txt");
        }
        unsetenv("QV_TAGDICT_TRACE");
        unsetenv("QV_TAGDICT_CLOSE");
        EXPECT_NE(listed.find("LEVEL1"), std::string::npos) << "the dictionary listed: " << listed;
    }
}

std::vector<Case> menu_and_tool_cases() {
    std::vector<Case> out;
    for (const Row& r : rows())
        out.push_back({&r, MENU_ITEM, Qt::Key_unknown, {}, "Menu" + std::to_string(r.id)});
    for (int id : ed_toolbox_ids)
        if (const Row* r = row_of(id))
            out.push_back({r, TOOL_BUTTON, Qt::Key_unknown, {}, "Tool" + std::to_string(id)});
    return out;
}

std::string case_name(const ::testing::TestParamInfo<Case>& info) { return info.param.name; }
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

INSTANTIATE_TEST_SUITE_P(Menu, AccCommand, ::testing::ValuesIn(menu_and_tool_cases()), case_name);

// The keys of table 1003 without an item of their own: their rows.
const std::vector<Row>& key_rows() {
    static const std::vector<Row> r = {
        {1201, "#4", B_NONE, 0, 0, A_NONE, "",
         "Escape is Cancel in dialogs; in the drawing window it reaches the dispatch's fallback"},
        {4217, "#4", B_NONE, 0, 0, A_NONE, "", "Ctrl+T (browse tag) has no handler in the frame"},
    };
    return r;
}

// The Qt key and modifiers of a key of table 1003.
bool qt_key(const EdAccel& a, Qt::Key* key, Qt::KeyboardModifiers* mods, std::string* name) {
    *mods = {};
    if (!(a.flags & ED_ACC_VIRTKEY)) {
        // A control character: Ctrl and its letter.
        *key = Qt::Key(Qt::Key_A + a.key - 1);
        *mods = Qt::ControlModifier;
        *name = std::string("Ctrl") + char('A' + a.key - 1);
        return true;
    }
    static const struct {
        uint16_t vk;
        Qt::Key key;
        const char* name;
    } keys[] = {{0x70, Qt::Key_F1, "F1"},         {0x72, Qt::Key_F3, "F3"},
                {0x73, Qt::Key_F4, "F4"},         {0x76, Qt::Key_F7, "F7"},
                {0x77, Qt::Key_F8, "F8"},         {0x7B, Qt::Key_F12, "F12"},
                {0x2E, Qt::Key_Delete, "Delete"}, {0x08, Qt::Key_Backspace, "Backspace"},
                {0x1B, Qt::Key_Escape, "Escape"}, {0x2D, Qt::Key_Insert, "Insert"},
                {'T', Qt::Key_T, "T"}};
    for (const auto& k : keys)
        if (k.vk == a.key) {
            *key = k.key;
            *name = k.name;
            if (a.flags & ED_ACC_CONTROL) {
                *mods |= Qt::ControlModifier;
                *name = "Ctrl" + *name;
            }
            if (a.flags & ED_ACC_SHIFT) {
                *mods |= Qt::ShiftModifier;
                *name = "Shift" + *name;
            }
            if (a.flags & ED_ACC_ALT) {
                *mods |= Qt::AltModifier;
                *name = "Alt" + *name;
            }
            return true;
        }
    return false;
}

std::vector<Case> key_cases() {
    std::vector<Case> out;
    int n = 0;
    const EdAccel* t = ed_accelerator_table(&n);
    for (int i = 0; i < n; i++) {
        Qt::Key key = Qt::Key_unknown;
        Qt::KeyboardModifiers mods;
        std::string name;
        if (!qt_key(t[i], &key, &mods, &name))
            name = "Unknown" + std::to_string(i);
        const Row* r = row_of(t[i].id);
        for (const Row& k : key_rows())
            if (k.id == t[i].id)
                r = &k;
        out.push_back({r, KEY, key, mods, name + "_" + std::to_string(t[i].id)});
    }
    return out;
}

INSTANTIATE_TEST_SUITE_P(Key, AccCommand, ::testing::ValuesIn(key_cases()), case_name);

// The table covers every item of the menu bar and every toolbox button.
TEST(AccCommandTable, CoversEveryMenuItemAndToolboxButton) {
    int count = 0;
    const EdMenuEntry* e = ed_menu_entries(&count);
    std::set<int> items;
    for (int i = 0; i < count; i++)
        if (e[i].kind == ED_ME_ITEM) {
            items.insert(e[i].id);
            EXPECT_NE(row_of(e[i].id), nullptr) << "menu item " << e[i].id << " has no row";
        }
    for (int id : ed_toolbox_ids)
        if (id > 0) {
            EXPECT_NE(row_of(id), nullptr) << "toolbox button " << id << " has no row";
        }
    for (const Row& r : rows()) {
        EXPECT_TRUE(items.count(r.id)) << r.id << " is no menu item";
        // A row that expects nothing to be seen says why.
        if (r.expect == 0 || (r.expect & GRAY)) {
            EXPECT_STRNE(r.why, "") << r.id;
        }
    }
    (void)kPrograms;
}

} // namespace
