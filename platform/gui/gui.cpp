// gui: windows of registered classes on QWidget.
//
// Each GuiWindow owns a GuiWidget (the client area), a backing surface of
// the client size and one DC on it.  Qt events are turned into the numbered
// messages of the procedure; the paint event first lets the procedure paint
// the invalid area into the surface and then copies the dirty part of the
// surface to the screen.
#include "platform/gui/gui.h"

#include "base/msg.h"
#include "platform/gdi/gdi_qt.h"
#include "platform/gui/gui_qt.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QAction>
#include <QKeySequence>
#include <QImage>
#include <QKeyEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QSessionManager>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QScrollBar>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

class GuiWidget;
struct GuiMenu;

struct GuiClassEntry {
    std::string name; // class name
    GuiClass cls;     // registration (cls.name points to name)
};

struct GuiWindow {
    GuiClassEntry cls;                // the class as registered at creation
    uint32_t style;                   // window style
    GuiWidget* widget;                // the client widget (the window itself when top level)
    GuiWindow* parent;                // parent window or null
    std::vector<GuiWindow*> children; // windows created with this parent
    GdiSurface* surface;              // backing image, client size
    GdiDc* dc;                        // the window's DC
    QRegion invalid;                  // area to be painted by WM_PAINT
    bool painting;                    // inside gui_begin_paint .. gui_end_paint
    bool close_enabled;               // the close item of the system menu
    std::vector<intptr_t> words;      // window words
    std::map<uintptr_t, int> timers;  // our id -> Qt timer id
    std::string title;                // title in the code page
    QScrollBar* bars[2];              // horizontal, vertical scroll bars or null
    uint64_t serial;                  // identity for queued messages
    QMdiSubWindow* sub;               // MDI child: its sub-window, else null
    QMdiArea* area;                   // MDI client: its area, else null
    GuiWindow* mdi_client;            // frame: its MDI client or null
    GuiWindow* mdi_active;            // MDI client: the active child or null
    GuiMenu* menu;                    // top level: its menu bar or null
    int cursor;                       // cursor id last set
    bool bar_off[2];                  // the bar is hidden by gui_show_scroll_bar
    std::vector<QAction*> accel_own;  // accelerators without a menu item (owned)
    std::vector<QPointer<QAction>> accel_items; // menu items given accelerator keys
    int accel_keys = 0;               // key combinations set
};

// A menu bar or popup: a QMenuBar or QMenu whose actions carry the item ids.
struct GuiMenu {
    QWidget* w;                   // the QMenuBar or QMenu
    bool bar;                     // a menu bar
    GuiMenu* parent;              // menu holding this popup, or null
    GuiWindow* owner;             // window holding this bar, or null
    std::vector<GuiMenu*> popups; // popups appended
};

static std::map<std::string, GuiClassEntry> classes;
static std::set<const GuiWindow*> windows; // live windows
static std::mutex windows_mutex;           // guards windows (asked from any thread)
static uint64_t next_serial = 1;           // serial of the next window
static GuiWindow* capture_window = nullptr;
static std::set<int> keys_down;   // virtual keys pressed in our windows and not released
static bool caps_lock_on = false; // toggled by each Caps Lock press our windows see

// ---------------------------------------------------------------------------
// Keys

// Qt key -> virtual key for keys whose code is not their character.
static int vk_of_qt_key(int key, bool keypad) {
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return 'A' + (key - Qt::Key_A);
    if (key >= Qt::Key_0 && key <= Qt::Key_9)
        return keypad ? 0x60 + (key - Qt::Key_0) : '0' + (key - Qt::Key_0);
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24)
        return 0x70 + (key - Qt::Key_F1);
    static const std::map<int, int> table = {
        {Qt::Key_Escape, 0x1B},      {Qt::Key_Tab, 0x09},          {Qt::Key_Backtab, 0x09},
        {Qt::Key_Backspace, 0x08},   {Qt::Key_Return, 0x0D},       {Qt::Key_Enter, 0x0D},
        {Qt::Key_Insert, 0x2D},      {Qt::Key_Delete, 0x2E},       {Qt::Key_Pause, 0x13},
        {Qt::Key_Print, 0x2C},       {Qt::Key_Home, 0x24},         {Qt::Key_End, 0x23},
        {Qt::Key_Left, 0x25},        {Qt::Key_Up, 0x26},           {Qt::Key_Right, 0x27},
        {Qt::Key_Down, 0x28},        {Qt::Key_PageUp, 0x21},       {Qt::Key_PageDown, 0x22},
        {Qt::Key_Shift, 0x10},       {Qt::Key_Control, 0x11},      {Qt::Key_Alt, 0x12},
        {Qt::Key_CapsLock, 0x14},    {Qt::Key_NumLock, 0x90},      {Qt::Key_ScrollLock, 0x91},
        {Qt::Key_Space, 0x20},       {Qt::Key_Menu, 0x5D},         {Qt::Key_Clear, 0x0C},
        {Qt::Key_Semicolon, 0xBA},   {Qt::Key_Colon, 0xBA},        {Qt::Key_Equal, 0xBB},
        {Qt::Key_Comma, 0xBC},       {Qt::Key_Less, 0xBC},         {Qt::Key_Underscore, 0xBD},
        {Qt::Key_Period, 0xBE},      {Qt::Key_Greater, 0xBE},      {Qt::Key_Slash, 0xBF},
        {Qt::Key_Question, 0xBF},    {Qt::Key_QuoteLeft, 0xC0},    {Qt::Key_AsciiTilde, 0xC0},
        {Qt::Key_BracketLeft, 0xDB}, {Qt::Key_BraceLeft, 0xDB},    {Qt::Key_Backslash, 0xDC},
        {Qt::Key_Bar, 0xDC},         {Qt::Key_BracketRight, 0xDD}, {Qt::Key_BraceRight, 0xDD},
        {Qt::Key_Apostrophe, 0xDE},  {Qt::Key_QuoteDbl, 0xDE},     {Qt::Key_Exclam, '1'},
        {Qt::Key_At, '2'},           {Qt::Key_NumberSign, '3'},    {Qt::Key_Dollar, '4'},
        {Qt::Key_Percent, '5'},      {Qt::Key_AsciiCircum, '6'},   {Qt::Key_Ampersand, '7'},
        {Qt::Key_ParenLeft, '9'},    {Qt::Key_ParenRight, '0'},
    };
    if (keypad) {
        switch (key) {
        case Qt::Key_Asterisk:
            return 0x6A;
        case Qt::Key_Plus:
            return 0x6B;
        case Qt::Key_Minus:
            return 0x6D;
        case Qt::Key_Period:
            return 0x6E;
        case Qt::Key_Slash:
            return 0x6F;
        }
    }
    switch (key) {
    case Qt::Key_Asterisk:
        return '8';
    case Qt::Key_Plus:
        return 0xBB;
    case Qt::Key_Minus:
        return 0xBD;
    }
    auto it = table.find(key);
    return it == table.end() ? 0 : it->second;
}

int gui_vk_scan_code(int vk, int* extended) {
    int ext = 0, sc = 0;
    static const char* rows[3] = {"QWERTYUIOP", "ASDFGHJKL", "ZXCVBNM"};
    static const int starts[3] = {16, 30, 44};
    if (vk >= 'A' && vk <= 'Z') {
        for (int r = 0; r < 3 && !sc; r++) {
            const char* p = std::strchr(rows[r], vk);
            if (p)
                sc = starts[r] + (int)(p - rows[r]);
        }
    } else if (vk >= '1' && vk <= '9') {
        sc = 2 + (vk - '1');
    } else if (vk >= 0x70 && vk <= 0x79) {
        sc = 59 + (vk - 0x70);
    } else {
        static const std::map<int, std::pair<int, int>> table = {
            {'0', {11, 0}},  {0xBD, {12, 0}}, {0xBB, {13, 0}}, {0x08, {14, 0}}, {0x09, {15, 0}},
            {0xDB, {26, 0}}, {0xDD, {27, 0}}, {0x0D, {28, 0}}, {0x11, {29, 0}}, {0xBA, {39, 0}},
            {0xDE, {40, 0}}, {0xC0, {41, 0}}, {0x10, {42, 0}}, {0xDC, {43, 0}}, {0xBC, {51, 0}},
            {0xBE, {52, 0}}, {0xBF, {53, 0}}, {0x6A, {55, 0}}, {0x12, {56, 0}}, {0x20, {57, 0}},
            {0x14, {58, 0}}, {0x90, {69, 1}}, {0x91, {70, 0}}, {0x67, {71, 0}}, {0x68, {72, 0}},
            {0x69, {73, 0}}, {0x6D, {74, 0}}, {0x64, {75, 0}}, {0x65, {76, 0}}, {0x66, {77, 0}},
            {0x6B, {78, 0}}, {0x61, {79, 0}}, {0x62, {80, 0}}, {0x63, {81, 0}}, {0x60, {82, 0}},
            {0x6E, {83, 0}}, {0x7A, {87, 0}}, {0x7B, {88, 0}}, {0x1B, {1, 0}},  {0x24, {71, 1}},
            {0x26, {72, 1}}, {0x21, {73, 1}}, {0x25, {75, 1}}, {0x27, {77, 1}}, {0x23, {79, 1}},
            {0x28, {80, 1}}, {0x22, {81, 1}}, {0x2D, {82, 1}}, {0x2E, {83, 1}}, {0x6F, {53, 1}},
            {0x2C, {55, 1}}, {0x5D, {93, 1}}, {0x13, {69, 0}},
        };
        auto it = table.find(vk);
        if (it != table.end()) {
            sc = it->second.first;
            ext = it->second.second;
        }
    }
    if (extended)
        *extended = ext;
    return sc;
}

intptr_t gui_key_lparam(int scan, int extended, int alt, int previous_down, int up) {
    uint32_t v = 1u | ((uint32_t)(scan & 0xFF) << 16) | (extended ? 1u << 24 : 0) |
                 (alt ? 1u << 29 : 0) | (previous_down ? 1u << 30 : 0) | (up ? 1u << 31 : 0);
    return (intptr_t)(int32_t)v;
}

// A Unicode character as a byte of the code page in use (Windows-1252 for
// the single-byte page); 0 when it has none.
static int cp_byte(char32_t u) {
    static const char16_t high[32] = {
        0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};
    if (u < 0x80 || (u >= 0xA0 && u <= 0xFF))
        return (int)u;
    for (int i = 0; i < 32; i++)
        if (high[i] && high[i] == u)
            return 0x80 + i;
    return 0;
}

// A typed Unicode character as the bytes of the code page in use: in a
// double-byte page one byte, or a lead and a trail byte; else cp_byte.  The
// number of bytes, 0 when the page has no such character.
static int cp_bytes(char32_t u, unsigned char out[2]) {
    if (msg_is_dbcs() && u >= 0x80) {
        char utf8[8] = {0};
        QByteArray b = QString::fromUcs4(&u, 1).toUtf8();
        std::memcpy(utf8, b.constData(), std::min<size_t>(size_t(b.size()), sizeof utf8 - 1));
        char* cp = msg_utf8_to_cp(utf8);
        int n = 0;
        if (cp) {
            size_t len = std::strlen(cp);
            if (len == 2 && msg_is_lead_byte(cp)) {
                out[0] = (unsigned char)cp[0];
                out[1] = (unsigned char)cp[1];
                n = 2;
            } else if (len == 1 && cp[0] != '?') {
                out[0] = (unsigned char)cp[0];
                n = 1;
            }
            std::free(cp);
        }
        return n;
    }
    int c = cp_byte(u);
    out[0] = (unsigned char)c;
    return c ? 1 : 0;
}

// ---------------------------------------------------------------------------
// The widget

static intptr_t send(GuiWindow* w, uint32_t msg, uintptr_t wp, intptr_t lp) {
    return w && w->cls.cls.proc ? w->cls.cls.proc(w, msg, wp, lp) : 0;
}

static intptr_t pack_xy(int x, int y) {
    return (intptr_t)(int32_t)(((uint32_t)(uint16_t)x) | ((uint32_t)(uint16_t)y << 16));
}

static uintptr_t mouse_keys(Qt::MouseButtons b, Qt::KeyboardModifiers m) {
    uintptr_t k = 0;
    if (b & Qt::LeftButton)
        k |= GUI_MK_LBUTTON;
    if (b & Qt::RightButton)
        k |= GUI_MK_RBUTTON;
    if (b & Qt::MiddleButton)
        k |= GUI_MK_MBUTTON;
    if (m & Qt::ShiftModifier)
        k |= GUI_MK_SHIFT;
    if (m & Qt::ControlModifier)
        k |= GUI_MK_CONTROL;
    return k;
}

class GuiWidget : public QWidget {
public:
    GuiWindow* win; // null once the window is destroyed

    bool pending_focus = false; // focus came by a press: WM_SETFOCUS follows WM_MOUSEACTIVATE
    bool eat_release = false;   // the press was eaten: so is its release

    GuiWidget(GuiWindow* w, QWidget* parent, Qt::WindowFlags flags)
        : QWidget(parent, flags), win(w) {
        setAttribute(Qt::WA_OpaquePaintEvent);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::StrongFocus);
        setMouseTracking(true);
    }

    // The client area inside the scroll bars.
    QSize client() const {
        int w = width(), h = height();
        if (win && win->bars[1] && !win->bar_off[1])
            w -= win->bars[1]->sizeHint().width();
        if (win && win->bars[0] && !win->bar_off[0])
            h -= win->bars[0]->sizeHint().height();
        return QSize(std::max(w, 1), std::max(h, 1));
    }

    void place_bars() {
        if (!win)
            return;
        int top = 0;
        if (win->menu && win->menu->w) {
            top = win->menu->w->sizeHint().height();
            win->menu->w->setGeometry(0, 0, width(), top);
        }
        if (win->mdi_client && gui_is_window(win->mdi_client))
            win->mdi_client->widget->setGeometry(0, top, width(), std::max(height() - top, 1));
        if (win->area)
            win->area->setGeometry(0, 0, width(), height());
        QSize c = client();
        if (win->bars[0])
            win->bars[0]->setGeometry(0, c.height(), c.width(), height() - c.height());
        if (win->bars[1])
            win->bars[1]->setGeometry(c.width(), 0, width() - c.width(), c.height());
    }

    // The surface follows the client size; WM_SIZE tells the procedure.
    void client_changed() {
        if (!win)
            return;
        QSize c = client();
        GdiColour bg = win->cls.cls.background == 0xFFFFFFFFu ? GDI_RGB(255, 255, 255)
                                                              : win->cls.cls.background;
        int ow = 0, oh = 0;
        gdi_surface_size(win->surface, &ow, &oh);
        if (ow == c.width() && oh == c.height())
            return;
        gdi_dc_flush(win->dc);
        gdi_surface_resize(win->surface, c.width(), c.height(), bg);
        uint32_t redraw = win->cls.cls.style & (GUI_CS_HREDRAW | GUI_CS_VREDRAW);
        if (redraw)
            gui_invalidate(win, nullptr);
        else
            win->invalid += QRegion(QRect(0, 0, c.width(), c.height()))
                                .subtracted(QRegion(QRect(0, 0, ow, oh)));
        int kind = isMinimized()   ? GUI_SIZE_MINIMIZED
                   : isMaximized() ? GUI_SIZE_MAXIMIZED
                                   : GUI_SIZE_RESTORED;
        send(win, GUI_WM_SIZE, kind, pack_xy(c.width(), c.height()));
        update();
    }

protected:
    void paintEvent(QPaintEvent* e) override {
        if (!win)
            return;
        GuiWindow* w = win;
        if (!w->invalid.isEmpty() && !w->painting)
            send(w, GUI_WM_PAINT, 0, 0);
        if (!gui_is_window(w))
            return;
        QPainter p(this);
        gdi_surface_lock(w->surface);
        QImage* img = gdi_surface_qimage(w->surface);
        for (const QRect& r : e->region())
            p.drawImage(r, *img, r);
        gdi_surface_unlock(w->surface);
    }

    void resizeEvent(QResizeEvent*) override {
        if (!win)
            return;
        place_bars();
        client_changed();
    }


    void closeEvent(QCloseEvent* e) override {
        e->ignore();
        if (win && win->close_enabled)
            send(win, GUI_WM_SYSCOMMAND, GUI_SC_CLOSE, 0);
    }

    void showEvent(QShowEvent*) override {
        if (win && isWindow())
            send(win, GUI_WM_SHOWWINDOW, 1, 0);
    }
    void hideEvent(QHideEvent*) override {
        if (win && isWindow())
            send(win, GUI_WM_SHOWWINDOW, 0, 0);
    }

    void changeEvent(QEvent* e) override {
        if (win && e->type() == QEvent::ActivationChange)
            send(win, GUI_WM_ACTIVATE, isActiveWindow() ? GUI_WA_ACTIVE : GUI_WA_INACTIVE, 0);
        QWidget::changeEvent(e);
    }

    void focusInEvent(QFocusEvent* e) override {
        // Focus given by a press: WM_MOUSEACTIVATE comes first, as on the
        // platform this layer stands in for.
        if (e->reason() == Qt::MouseFocusReason) {
            pending_focus = true;
            return;
        }
        if (win)
            send(win, GUI_WM_SETFOCUS, 0, 0);
    }
    void focusOutEvent(QFocusEvent*) override {
        keys_down.clear(); // their releases go elsewhere
        bool had = !pending_focus;
        pending_focus = false;
        if (win && had)
            send(win, GUI_WM_KILLFOCUS, 0, 0);
    }

    void key(QKeyEvent* e, bool up) {
        if (!win)
            return;
        GuiWindow* w = win;
        int vk = vk_of_qt_key(e->key(), e->modifiers() & Qt::KeypadModifier);
        bool alt = e->modifiers() & Qt::AltModifier;
        if (vk && up) {
            keys_down.erase(vk);
        } else if (vk) {
            if (vk == 0x14 && !e->isAutoRepeat())
                caps_lock_on = !caps_lock_on;
            keys_down.insert(vk);
        }
        if (vk) {
            int ext = 0;
            int sc = gui_vk_scan_code(vk, &ext);
            bool sys = alt || vk == 0x79;
            uint32_t msg = up ? (sys ? GUI_WM_SYSKEYUP : GUI_WM_KEYUP)
                              : (sys ? GUI_WM_SYSKEYDOWN : GUI_WM_KEYDOWN);
            send(w, msg, vk, gui_key_lparam(sc, ext, alt, up || e->isAutoRepeat(), up));
            if (!gui_is_window(w))
                return;
        }
        if (up)
            return;
        QString text = e->text();
        for (char32_t u : text.toUcs4()) {
            unsigned char bytes[2];
            int n = cp_bytes(u, bytes);
            int ext = 0;
            int sc = vk ? gui_vk_scan_code(vk, &ext) : 0;
            for (int i = 0; i < n; i++) {
                send(w, alt ? GUI_WM_SYSCHAR : GUI_WM_CHAR, (uintptr_t)bytes[i],
                     gui_key_lparam(sc, ext, alt, e->isAutoRepeat(), 0));
                if (!gui_is_window(w))
                    return;
            }
        }
    }
    void keyPressEvent(QKeyEvent* e) override { key(e, false); }
    void keyReleaseEvent(QKeyEvent* e) override { key(e, true); }

    // Mouse messages go to the capture holder while there is one.
    void mouse(QMouseEvent* e, uint32_t msg, Qt::MouseButtons buttons) {
        if (!win)
            return;
        const std::pair<Qt::MouseButton, int> vks[3] = {
            {Qt::LeftButton, 0x01}, {Qt::RightButton, 0x02}, {Qt::MiddleButton, 0x04}};
        for (const auto& [button, vk] : vks) {
            if (buttons & button)
                keys_down.insert(vk);
            else
                keys_down.erase(vk);
        }
        GuiWindow* target = win;
        QPoint pos = e->position().toPoint();
        if (capture_window && capture_window != win && gui_is_window(capture_window)) {
            target = capture_window;
            pos = target->widget->mapFromGlobal(mapToGlobal(pos));
        }
        send(target, msg, mouse_keys(buttons, e->modifiers()), pack_xy(pos.x(), pos.y()));
    }
    static uint32_t button_msg(Qt::MouseButton b, int kind) { // kind 0 down, 1 up, 2 double
        int base = b == Qt::RightButton    ? GUI_WM_RBUTTONDOWN
                   : b == Qt::MiddleButton ? GUI_WM_MBUTTONDOWN
                                           : GUI_WM_LBUTTONDOWN;
        if (base == GUI_WM_MBUTTONDOWN && kind == 2)
            kind = 0;
        return base + kind;
    }
    // WM_MOUSEACTIVATE, then a focus the press gave; true when the press
    // is eaten.
    bool activate_by_press(uint32_t msg) {
        if (!win)
            return true;
        GuiWindow* w = win;
        GuiWindow* top = gui_top_level(w);
        intptr_t r = send(w, GUI_WM_MOUSEACTIVATE, (uintptr_t)top, (intptr_t)((msg << 16) | 1));
        if (!gui_is_window(w))
            return true;
        if (pending_focus) {
            pending_focus = false;
            send(w, GUI_WM_SETFOCUS, 0, 0);
            if (!gui_is_window(w))
                return true;
        }
        if (r == GUI_MA_ACTIVATEANDEAT || r == GUI_MA_NOACTIVATEANDEAT) {
            eat_release = true;
            return true;
        }
        return false;
    }
    void mousePressEvent(QMouseEvent* e) override {
        uint32_t msg = button_msg(e->button(), 0);
        if (activate_by_press(msg))
            return;
        mouse(e, msg, e->buttons());
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (eat_release) {
            eat_release = false;
            return;
        }
        mouse(e, button_msg(e->button(), 1), e->buttons());
    }
    void mouseDoubleClickEvent(QMouseEvent* e) override {
        if (eat_release)
            return;
        bool dbl = win && (win->cls.cls.style & GUI_CS_DBLCLKS);
        mouse(e, button_msg(e->button(), dbl ? 2 : 0), e->buttons());
    }
    void mouseMoveEvent(QMouseEvent* e) override { mouse(e, GUI_WM_MOUSEMOVE, e->buttons()); }

    void timerEvent(QTimerEvent* e) override {
        if (!win)
            return;
        for (const auto& [id, qt] : win->timers)
            if (qt == e->timerId()) {
                send(win, GUI_WM_TIMER, id, 0);
                return;
            }
    }
};

QWidget* gui_widget(GuiWindow* win) {
    return gui_is_window(win) ? win->widget : nullptr;
}

GuiWindow* gui_window_of(QWidget* widget) {
    GuiWidget* g = dynamic_cast<GuiWidget*>(widget);
    return g ? g->win : nullptr;
}

// ---------------------------------------------------------------------------
// Start and threads

static QThread* gui_thread = nullptr;

namespace {
// Notes the input, paint and timer events the application delivers, for
// gui_input_pending.
class InputNote : public QObject {
public:
    bool eventFilter(QObject* o, QEvent* e) override {
        switch (e->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::Wheel:
        case QEvent::Paint:
        case QEvent::UpdateRequest:
        case QEvent::Timer:
            noted = true;
            break;
        default:
            break;
        }
        return QObject::eventFilter(o, e);
    }
    bool noted = false;
};
InputNote* input_note = nullptr;
} // namespace

int gui_input_pending(void) {
    if (!input_note)
        return 0;
    bool n = input_note->noted;
    input_note->noted = false;
    return n ? 1 : 0;
}

int gui_init(void) {
    static int argc = 1;
    static char name[] = "quarvane";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance())
        new QApplication(argc, argv);
    if (QCoreApplication::instance()->thread() != QThread::currentThread())
        return -1;
    gui_thread = QCoreApplication::instance()->thread();
    if (!input_note) {
        input_note = new InputNote;
        QCoreApplication::instance()->installEventFilter(input_note);
        if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
            QObject::connect(app, &QGuiApplication::commitDataRequest, app,
                             [](QSessionManager& m) {
                                 if (!gui_query_end_session())
                                     m.cancel();
                             });
    }
    return 0;
}

int gui_is_gui_thread(void) {
    return gui_thread && QThread::currentThread() == gui_thread ? 1 : 0;
}

namespace {
// One request to the GUI thread with its own completion.
struct GuiRequest {
    std::mutex m;
    std::condition_variable cv;
    int state = 0; // 0 queued, 1 running, 2 done, 3 cancelled
    void (*fn)(void*) = nullptr;
    void* ctx = nullptr;
};
} // namespace

int gui_invoke(void (*fn)(void* ctx), void* ctx, int timeout_ms) {
    if (!gui_thread || !fn)
        return GUI_ERR;
    if (gui_is_gui_thread()) {
        fn(ctx);
        return GUI_OK;
    }
    auto req = std::make_shared<GuiRequest>();
    req->fn = fn;
    req->ctx = ctx;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [req] {
            {
                std::lock_guard<std::mutex> lk(req->m);
                if (req->state == 3)
                    return;
                req->state = 1;
            }
            req->fn(req->ctx);
            {
                std::lock_guard<std::mutex> lk(req->m);
                req->state = 2;
            }
            req->cv.notify_all();
        },
        Qt::QueuedConnection);
    std::unique_lock<std::mutex> lk(req->m);
    auto done = [&] { return req->state == 2; };
    if (timeout_ms < 0)
        req->cv.wait(lk, done);
    else if (!req->cv.wait_for(lk, std::chrono::milliseconds(timeout_ms), done)) {
        if (req->state == 0) {
            req->state = 3; // never runs: nothing of the caller is touched later
            return GUI_WAIT_TIMEOUT;
        }
        req->cv.wait(lk, done); // started: ctx is in use until it ends
    }
    return GUI_OK;
}

int gui_post(void (*fn)(void* ctx), void* ctx) {
    if (!gui_thread || !fn)
        return -1;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [fn, ctx] { fn(ctx); }, Qt::QueuedConnection);
    return 0;
}

void gui_process_events(int ms) {
    if (!QCoreApplication::instance())
        return;
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    if (ms > 0) {
        QTimer::singleShot(ms, QCoreApplication::instance(), [] {}); // ends the wait below
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
}

static int run_depth = 0; // gui_run calls running

int gui_run(void) {
    if (!QCoreApplication::instance())
        return -1;
    ++run_depth;
    int rc = QCoreApplication::exec();
    --run_depth;
    return rc;
}

int gui_running(void) {
    return run_depth > 0;
}

void gui_quit(int code) {
    if (QCoreApplication::instance())
        QCoreApplication::exit(code);
}

// ---------------------------------------------------------------------------
// Classes

int gui_register_class(const GuiClass* cls) {
    if (!cls || !cls->name || !*cls->name || !cls->proc)
        return GUI_ERR;
    if (classes.count(cls->name))
        return GUI_ERR_EXISTS;
    GuiClassEntry& e = classes[cls->name];
    e.name = cls->name;
    e.cls = *cls;
    e.cls.window_words = std::clamp(cls->window_words, 0, 16);
    e.cls.name = e.name.c_str();
    return GUI_OK;
}

int gui_unregister_class(const char* name) {
    if (!name || !classes.erase(name))
        return GUI_ERR_NOCLASS;
    return GUI_OK;
}

int gui_class_info(const char* name, GuiClass* out) {
    auto it = name ? classes.find(name) : classes.end();
    if (it == classes.end())
        return GUI_ERR_NOCLASS;
    if (out)
        *out = it->second.cls;
    return GUI_OK;
}

// ---------------------------------------------------------------------------
// Windows

void gui_frame_margins(uint32_t style, int* left, int* top, int* right, int* bottom) {
    int border = 0, caption = 0;
    if (style & GUI_WS_THICKFRAME)
        border = 4;
    else if ((style & GUI_WS_CAPTION) == GUI_WS_CAPTION)
        border = 3;
    else if (style & GUI_WS_BORDER)
        border = 1;
    if ((style & GUI_WS_CAPTION) == GUI_WS_CAPTION)
        caption = 19;
    if (left)
        *left = border;
    if (right)
        *right = border;
    if (top)
        *top = border + caption;
    if (bottom)
        *bottom = border;
}

void gui_screen_size(int* width, int* height) {
    QScreen* s = QGuiApplication::primaryScreen();
    QSize z = s ? s->geometry().size() : QSize(640, 480);
    if (width)
        *width = z.width();
    if (height)
        *height = z.height();
}

static Qt::WindowFlags qt_flags(uint32_t style, bool close) {
    if (style & GUI_WS_CHILD)
        return Qt::Widget;
    Qt::WindowFlags f = Qt::Window | Qt::CustomizeWindowHint;
    if ((style & GUI_WS_CAPTION) == GUI_WS_CAPTION) {
        f |= Qt::WindowTitleHint;
        if (style & GUI_WS_SYSMENU) {
            f |= Qt::WindowSystemMenuHint;
            if (close)
                f |= Qt::WindowCloseButtonHint;
        }
        if (style & GUI_WS_MINIMIZEBOX)
            f |= Qt::WindowMinimizeButtonHint;
        if (style & GUI_WS_MAXIMIZEBOX)
            f |= Qt::WindowMaximizeButtonHint;
    } else if (!(style & GUI_WS_THICKFRAME)) {
        f |= Qt::FramelessWindowHint;
    }
    return f;
}

// Scroll bar actions become scroll messages; the bar stays where the
// procedure puts it (gui_set_scroll), not where Qt's step would move it.
static void connect_bar(GuiWindow* w, int i) {
    QScrollBar* bar = w->bars[i];
    bar->setFocusPolicy(Qt::NoFocus);
    bar->setTracking(false);
    uint32_t msg = i ? GUI_WM_VSCROLL : GUI_WM_HSCROLL;
    QObject::connect(bar, &QAbstractSlider::actionTriggered, w->widget, [w, bar, msg](int a) {
        int code;
        switch (a) {
        case QAbstractSlider::SliderSingleStepSub: code = GUI_SB_LINEUP; break;
        case QAbstractSlider::SliderSingleStepAdd: code = GUI_SB_LINEDOWN; break;
        case QAbstractSlider::SliderPageStepSub: code = GUI_SB_PAGEUP; break;
        case QAbstractSlider::SliderPageStepAdd: code = GUI_SB_PAGEDOWN; break;
        case QAbstractSlider::SliderToMinimum: code = GUI_SB_TOP; break;
        case QAbstractSlider::SliderToMaximum: code = GUI_SB_BOTTOM; break;
        case QAbstractSlider::SliderMove: code = GUI_SB_THUMBPOSITION; break;
        default: return;
        }
        int pos = code == GUI_SB_THUMBPOSITION ? bar->sliderPosition() : 0;
        QPointer<QScrollBar> guard(bar);
        send(w, msg, (uintptr_t)code | ((uintptr_t)(uint16_t)pos << 16), 0);
        if (!guard)
            return;
        QSignalBlocker block(bar);
        bar->setSliderPosition(bar->value());
    });
    QObject::connect(bar, &QAbstractSlider::sliderMoved, w->widget, [w, msg](int pos) {
        send(w, msg, (uintptr_t)GUI_SB_THUMBTRACK | ((uintptr_t)(uint16_t)pos << 16), 0);
    });
}

static void window_dirty(void* ctx, const GdiRect* r) {
    QPointer<QWidget> w = static_cast<QWidget*>(ctx);
    QRect rect(QPoint(r->left, r->top), QPoint(r->right - 1, r->bottom - 1));
    if (gui_is_gui_thread()) {
        w->update(rect);
        return;
    }
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [w, rect] {
            if (w)
                w->update(rect);
        },
        Qt::QueuedConnection);
}

static void set_client_geometry(GuiWindow* w, int x, int y, int width, int height) {
    if (w->sub) {
        w->sub->setGeometry(x, y, std::max(width, 1), std::max(height, 1));
        return;
    }
    int l, t, r, b;
    gui_frame_margins(w->style, &l, &t, &r, &b);
    w->widget->setGeometry(x + l, y + t, std::max(width - l - r, 1), std::max(height - t - b, 1));
}

namespace {
// Close of an MDI sub-window's system menu: WM_SYSCOMMAND to the child.
class SubCloseFilter : public QObject {
public:
    GuiWindow* win;
    explicit SubCloseFilter(GuiWindow* w, QObject* parent) : QObject(parent), win(w) {}
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() != QEvent::Close)
            return false;
        e->ignore();
        if (gui_is_window(win) && win->close_enabled)
            send(win, GUI_WM_SYSCOMMAND, GUI_SC_CLOSE, 0);
        return true;
    }
};
} // namespace

static GuiWindow* create_window(const char* cls, const char* title, uint32_t style, int x, int y,
                                int width, int height, GuiWindow* parent, void* create_param,
                                QMdiArea* area);

GuiWindow* gui_create_window(const char* cls, const char* title, uint32_t style, int x, int y,
                             int width, int height, GuiWindow* parent, void* create_param) {
    return create_window(cls, title, style, x, y, width, height, parent, create_param, nullptr);
}

static GuiWindow* create_window(const char* cls, const char* title, uint32_t style, int x, int y,
                                int width, int height, GuiWindow* parent, void* create_param,
                                QMdiArea* area) {
    auto it = cls ? classes.find(cls) : classes.end();
    if (it == classes.end() || !gui_is_gui_thread())
        return nullptr;
    if (parent && !gui_is_window(parent))
        parent = nullptr;
    GuiWindow* w = new (std::nothrow) GuiWindow();
    if (!w)
        return nullptr;
    w->cls = it->second;
    w->cls.cls.name = w->cls.name.c_str();
    w->style = style;
    w->parent = parent;
    w->close_enabled = (style & GUI_WS_SYSMENU) != 0;
    w->words.assign(w->cls.cls.window_words, 0);
    w->title = title ? title : "";
    w->surface = gdi_surface_new(GDI_SURFACE_WINDOW, 1, 1);
    w->dc = gdi_dc_new(w->surface);
    if (!w->surface || !w->dc) {
        gdi_dc_free(w->dc);
        gdi_surface_free(w->surface);
        delete w;
        return nullptr;
    }
    int sw, sh;
    gui_screen_size(&sw, &sh);
    gdi_surface_set_device_size(w->surface, sw, sh);
    w->cursor = GUI_IDC_ARROW;
    QWidget* qparent = parent && !area ? parent->widget : nullptr;
    w->widget = new GuiWidget(w, qparent, area ? Qt::Widget : qt_flags(style, w->close_enabled));
    if (area) {
        w->close_enabled = true;
        w->sub = area->addSubWindow(w->widget);
        w->sub->setAttribute(Qt::WA_DeleteOnClose, false);
        w->sub->installEventFilter(new SubCloseFilter(w, w->sub));
    }
    gdi_surface_set_dirty_hook(w->surface, window_dirty, w->widget);
    if (style & GUI_WS_HSCROLL)
        w->bars[0] = new QScrollBar(Qt::Horizontal, w->widget);
    if (style & GUI_WS_VSCROLL)
        w->bars[1] = new QScrollBar(Qt::Vertical, w->widget);
    for (int i = 0; i < 2; i++)
        if (w->bars[i])
            connect_bar(w, i);
    char utf8[2048];
    if (w->sub)
        w->sub->setWindowTitle(QString::fromUtf8(msg_to_utf8(w->title.c_str(), utf8, sizeof utf8)));
    w->widget->setWindowTitle(QString::fromUtf8(msg_to_utf8(w->title.c_str(), utf8, sizeof utf8)));
    {
        std::lock_guard<std::mutex> lk(windows_mutex);
        w->serial = next_serial++;
        windows.insert(w);
    }
    if (parent)
        parent->children.push_back(w);
    set_client_geometry(w, x, y, width, height);
    QSize c = w->widget->client();
    GdiColour bg =
        w->cls.cls.background == 0xFFFFFFFFu ? GDI_RGB(255, 255, 255) : w->cls.cls.background;
    gdi_surface_resize(w->surface, c.width(), c.height(), bg);
    gdi_surface_fill(w->surface, bg);
    w->widget->place_bars();
    w->invalid = QRegion(0, 0, c.width(), c.height());
    if (send(w, GUI_WM_CREATE, 0, (intptr_t)create_param) == -1) {
        gui_destroy_window(w);
        return nullptr;
    }
    if (!gui_is_window(w))
        return nullptr;
    send(w, GUI_WM_SIZE, GUI_SIZE_RESTORED, pack_xy(c.width(), c.height()));
    if (gui_is_window(w) && (style & GUI_WS_VISIBLE))
        gui_show_window(w, GUI_SW_SHOW);
    return gui_is_window(w) ? w : nullptr;
}

static void free_menu_struct(GuiMenu* m) {
    for (GuiMenu* p : m->popups)
        free_menu_struct(p);
    if (m->w) {
        m->w->hide();
        m->w->deleteLater(); // an item of it may be running its command
    }
    delete m;
}

void gui_destroy_window(GuiWindow* w) {
    if (!gui_is_window(w))
        return;
    // An MDI child leaves first, so that the next child is activated while
    // this one is still whole.
    if (w->sub && w->sub->isVisible()) {
        GuiWindow* client = w->parent;
        w->sub->hide();
        if (!gui_is_window(w))
            return;
        if (gui_is_window(client) && client->area &&
            (client->mdi_active == w || !client->mdi_active)) {
            // The most recently active child still shown takes over.
            auto list = client->area->subWindowList(QMdiArea::ActivationHistoryOrder);
            for (auto it = list.rbegin(); it != list.rend(); ++it) {
                GuiWindow* next = gui_window_of((*it)->widget());
                if (next && next != w && (*it)->isVisible()) {
                    gui_mdi_activate(next);
                    break;
                }
            }
        }
    }
    if (w->parent && w->parent->mdi_active == w)
        w->parent->mdi_active = nullptr;
    // Children first, each once (their list shrinks as they go).
    while (!w->children.empty())
        gui_destroy_window(w->children.back());
    send(w, GUI_WM_DESTROY, 0, 0);
    if (!gui_is_window(w))
        return; // destroyed by its own WM_DESTROY handler
    {
        std::lock_guard<std::mutex> lk(windows_mutex);
        windows.erase(w);
    }
    if (capture_window == w)
        capture_window = nullptr;
    if (w->parent) {
        auto& c = w->parent->children;
        c.erase(std::remove(c.begin(), c.end(), w), c.end());
    }
    if (w->parent && w->parent->mdi_client == w)
        w->parent->mdi_client = nullptr;
    for (const auto& t : w->timers)
        w->widget->killTimer(t.second);
    for (QAction* a : w->accel_own)
        a->deleteLater(); // one of them may be running its command
    w->accel_own.clear();
    w->accel_items.clear();
    if (w->menu) {
        w->menu->owner = nullptr;
        free_menu_struct(w->menu);
        w->menu = nullptr;
    }
    w->widget->win = nullptr;
    w->widget->hide();
    w->widget->deleteLater(); // may be inside one of its own event handlers
    if (w->sub) {
        // The filter has no meta-object of its own, so findChild would take
        // any child for it: look for it by its C++ type.
        for (QObject* c : w->sub->children())
            if (auto* f = dynamic_cast<SubCloseFilter*>(c))
                w->sub->removeEventFilter(f);
        w->sub->deleteLater();
    }
    gdi_dc_free(w->dc);
    gdi_surface_free(w->surface);
    delete w;
}

int gui_is_window(const GuiWindow* w) {
    std::lock_guard<std::mutex> lk(windows_mutex);
    return w && windows.count(w) ? 1 : 0;
}
GuiWindow* gui_parent(const GuiWindow* w) {
    return gui_is_window(w) ? w->parent : nullptr;
}
GuiWindow* gui_top_level(GuiWindow* w) {
    if (!gui_is_window(w))
        return nullptr;
    while (w->parent)
        w = w->parent;
    return w;
}
const char* gui_class_name(const GuiWindow* w) {
    return gui_is_window(w) ? w->cls.name.c_str() : "";
}
uint32_t gui_style(const GuiWindow* w) {
    return gui_is_window(w) ? w->style : 0;
}
uint32_t gui_class_style(const GuiWindow* w) {
    return gui_is_window(w) ? w->cls.cls.style : 0;
}

int gui_show_window(GuiWindow* w, int cmd) {
    if (!gui_is_window(w))
        return 0;
    QWidget* q = w->sub ? (QWidget*)w->sub : (QWidget*)w->widget;
    int was = q->isVisible() ? 1 : 0;
    switch (cmd) {
    case GUI_SW_HIDE:
        q->hide();
        break;
    case GUI_SW_SHOWMINIMIZED:
    case GUI_SW_MINIMIZE:
        q->showMinimized();
        break;
    case GUI_SW_SHOWMAXIMIZED:
        q->showMaximized();
        break;
    case GUI_SW_RESTORE:
    case GUI_SW_SHOWNORMAL:
        q->showNormal();
        break;
    default:
        q->show();
        break;
    }
    return was;
}

int gui_is_visible(const GuiWindow* w) {
    return gui_is_window(w) && (w->sub ? w->sub->isVisible() : w->widget->isVisible());
}
int gui_is_iconic(const GuiWindow* w) {
    return gui_is_window(w) && (w->sub ? w->sub->isMinimized() : w->widget->isMinimized());
}

GuiWindow* gui_foreground(void) {
    QWidget* a = QApplication::activeWindow();
    return a ? gui_window_of(a) : nullptr;
}

GuiWindow* gui_set_foreground(GuiWindow* w) {
    GuiWindow* old = gui_foreground();
    if (gui_is_window(w)) {
        QWidget* top = w->widget->window();
        top->raise();
        top->activateWindow();
    }
    return old;
}

void gui_set_title(GuiWindow* w, const char* text) {
    if (!gui_is_window(w))
        return;
    w->title = text ? text : "";
    char utf8[4096];
    QString t = QString::fromUtf8(msg_to_utf8(w->title.c_str(), utf8, sizeof utf8));
    if (w->sub)
        w->sub->setWindowTitle(t);
    w->widget->setWindowTitle(t);
}

int gui_get_title(const GuiWindow* w, char* buf, size_t size) {
    if (!buf || !size)
        return 0;
    buf[0] = 0;
    if (!gui_is_window(w))
        return 0;
    size_t n = std::min(w->title.size(), size - 1);
    std::memcpy(buf, w->title.data(), n);
    buf[n] = 0;
    return (int)n;
}

void gui_move_window(GuiWindow* w, int x, int y, int width, int height) {
    if (gui_is_window(w))
        set_client_geometry(w, x, y, width, height);
}

void gui_window_rect(const GuiWindow* w, GdiRect* rect) {
    if (!rect)
        return;
    *rect = {0, 0, 0, 0};
    if (!gui_is_window(w))
        return;
    if (w->sub) {
        QRect g = w->sub->geometry();
        *rect = {g.x(), g.y(), g.x() + g.width(), g.y() + g.height()};
        return;
    }
    int l, t, r, b;
    gui_frame_margins(w->style, &l, &t, &r, &b);
    QRect g = w->widget->geometry();
    *rect = {g.x() - l, g.y() - t, g.x() + g.width() + r, g.y() + g.height() + b};
}

void gui_client_size(const GuiWindow* w, int* width, int* height) {
    QSize c = gui_is_window(w) ? w->widget->client() : QSize(0, 0);
    if (width)
        *width = c.width();
    if (height)
        *height = c.height();
}

intptr_t gui_set_word(GuiWindow* w, int index, intptr_t value) {
    if (!gui_is_window(w) || index < 0 || index >= (int)w->words.size())
        return 0;
    intptr_t old = w->words[index];
    w->words[index] = value;
    return old;
}

intptr_t gui_get_word(const GuiWindow* w, int index) {
    if (!gui_is_window(w) || index < 0 || index >= (int)w->words.size())
        return 0;
    return w->words[index];
}

void gui_enable_close(GuiWindow* w, int on) {
    if (!gui_is_window(w) || w->close_enabled == (on != 0))
        return;
    w->close_enabled = on != 0;
    if (w->style & GUI_WS_CHILD)
        return;
    bool shown = w->widget->isVisible();
    w->widget->setWindowFlag(Qt::WindowCloseButtonHint,
                             w->close_enabled && (w->style & GUI_WS_SYSMENU));
    if (shown)
        w->widget->show(); // changing the flags hides a window
}

int gui_close_enabled(const GuiWindow* w) {
    return gui_is_window(w) && w->close_enabled;
}

int gui_has_close_button(const GuiWindow* w) {
    return gui_is_window(w) && (w->widget->windowFlags() & Qt::WindowCloseButtonHint) ? 1 : 0;
}

intptr_t gui_send_message(GuiWindow* w, uint32_t msg, uintptr_t wp, intptr_t lp) {
    return gui_is_window(w) ? send(w, msg, wp, lp) : 0;
}

int gui_post_message(GuiWindow* w, uint32_t msg, uintptr_t wp, intptr_t lp) {
    if (!gui_thread)
        return -1;
    uint64_t serial = 0;
    {
        std::lock_guard<std::mutex> lk(windows_mutex);
        if (!w || !windows.count(w))
            return -1;
        serial = w->serial;
    }
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [w, serial, msg, wp, lp] {
            // The window may have gone meanwhile, and its address be reused.
            if (gui_is_window(w) && w->serial == serial)
                send(w, msg, wp, lp);
        },
        Qt::QueuedConnection);
    return 0;
}

intptr_t gui_default_proc(GuiWindow* w, uint32_t msg, uintptr_t wp, intptr_t) {
    switch (msg) {
    case GUI_WM_SYSCOMMAND:
        if ((wp & 0xFFF0) == GUI_SC_CLOSE)
            send(w, GUI_WM_CLOSE, 0, 0);
        return 0;
    case GUI_WM_QUERYENDSESSION:
        return 1;
    case GUI_WM_MOUSEACTIVATE:
        return GUI_MA_ACTIVATE;
    case GUI_WM_CLOSE:
        gui_destroy_window(w);
        return 0;
    case GUI_WM_PAINT:
        gui_validate(w);
        return 0;
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Painting

void gui_invalidate(GuiWindow* w, const GdiRect* r) {
    if (!gui_is_window(w))
        return;
    QSize c = w->widget->client();
    QRect all(0, 0, c.width(), c.height());
    QRect add = r ? QRect(QPoint(r->left, r->top), QPoint(r->right - 1, r->bottom - 1)) : all;
    w->invalid += add.intersected(all);
    w->widget->update(add);
}

void gui_validate(GuiWindow* w) {
    if (gui_is_window(w))
        w->invalid = QRegion();
}

void gui_update_window(GuiWindow* w) {
    if (gui_is_window(w) && !w->invalid.isEmpty() && !w->painting)
        send(w, GUI_WM_PAINT, 0, 0);
}

int gui_update_rect(const GuiWindow* w, GdiRect* rect) {
    if (rect)
        *rect = {0, 0, 0, 0};
    if (!gui_is_window(w) || w->invalid.isEmpty())
        return 0;
    QRect b = w->invalid.boundingRect();
    if (rect)
        *rect = {b.left(), b.top(), b.right() + 1, b.bottom() + 1};
    return 1;
}

GdiDc* gui_begin_paint(GuiWindow* w, GdiRect* update) {
    if (!gui_is_window(w))
        return nullptr;
    gui_update_rect(w, update);
    GdiRegion* clip = gdi_region_new_rect(0, 0, 0, 0);
    if (clip) {
        for (const QRect& r : w->invalid) {
            GdiRegion* part = gdi_region_new_rect(r.left(), r.top(), r.right() + 1, r.bottom() + 1);
            gdi_region_combine(clip, clip, part, GDI_RGN_OR);
            gdi_region_free(part);
        }
    }
    w->widget->update(w->invalid.boundingRect());
    w->invalid = QRegion();
    w->painting = true;
    GdiDc* dc = gui_get_dc(w);
    gdi_set_system_clip(dc, clip);
    gdi_region_free(clip);
    return dc;
}

void gui_end_paint(GuiWindow* w) {
    if (!gui_is_window(w))
        return;
    w->painting = false;
    gdi_set_system_clip(w->dc, nullptr);
    gdi_dc_flush(w->dc);
}

GdiDc* gui_get_dc(GuiWindow* w) {
    if (!gui_is_window(w))
        return nullptr;
    if (!(w->cls.cls.style & (GUI_CS_OWNDC | GUI_CS_CLASSDC)) && !w->painting)
        gdi_dc_reset(w->dc);
    return w->dc;
}

void gui_release_dc(GuiWindow* w, GdiDc* dc) {
    if (gui_is_window(w) && dc == w->dc)
        gdi_dc_flush(dc);
}

GdiSurface* gui_surface(GuiWindow* w) {
    return gui_is_window(w) ? w->surface : nullptr;
}

GdiSurface* gui_grab_screen(GuiWindow* w) {
    if (!gui_is_window(w))
        return nullptr;
    QScreen* screen = w->widget->screen();
    if (!screen)
        return nullptr;
    QSize c = w->widget->client();
    QPoint at = w->widget->mapToGlobal(QPoint(0, 0));
    QPixmap shot = screen->grabWindow(0, at.x(), at.y(), c.width(), c.height());
    if (shot.isNull())
        return nullptr;
    QImage img = shot.toImage().convertToFormat(QImage::Format_RGB32);
    GdiSurface* s = gdi_surface_new(GDI_SURFACE_IMAGE, img.width(), img.height());
    if (s)
        *gdi_surface_qimage(s) = img;
    return s;
}

// ---------------------------------------------------------------------------
// Input and the rest

int gui_set_timer(GuiWindow* w, uintptr_t id, int ms) {
    if (!gui_is_window(w))
        return 0;
    auto it = w->timers.find(id);
    if (it != w->timers.end())
        w->widget->killTimer(it->second);
    int qt = w->widget->startTimer(std::max(ms, 1));
    if (!qt) {
        w->timers.erase(id);
        return 0;
    }
    w->timers[id] = qt;
    return 1;
}

int gui_kill_timer(GuiWindow* w, uintptr_t id) {
    if (!gui_is_window(w))
        return 0;
    auto it = w->timers.find(id);
    if (it == w->timers.end())
        return 0;
    w->widget->killTimer(it->second);
    w->timers.erase(it);
    return 1;
}

GuiWindow* gui_set_capture(GuiWindow* w) {
    GuiWindow* old = gui_is_window(capture_window) ? capture_window : nullptr;
    if (!gui_is_window(w) || w == old)
        return old;
    capture_window = w;
    w->widget->grabMouse();
    if (old)
        send(old, GUI_WM_CAPTURECHANGED, 0, (intptr_t)w);
    return old;
}

void gui_release_capture(void) {
    GuiWindow* old = gui_is_window(capture_window) ? capture_window : nullptr;
    capture_window = nullptr;
    if (old) {
        old->widget->releaseMouse();
        send(old, GUI_WM_CAPTURECHANGED, 0, 0);
    }
}

GuiWindow* gui_get_capture(void) {
    return gui_is_window(capture_window) ? capture_window : nullptr;
}

void gui_set_focus(GuiWindow* w) {
    if (gui_is_window(w))
        w->widget->setFocus(Qt::OtherFocusReason);
}

GuiWindow* gui_focus(void) {
    QWidget* f = QApplication::focusWidget();
    return f ? gui_window_of(f) : nullptr;
}

static std::map<int, QCursor> custom_cursors; // gui_cursor_from_image

void gui_set_cursor(GuiWindow* w, int cursor) {
    if (!gui_is_window(w))
        return;
    static const std::map<int, Qt::CursorShape> shapes = {
        {GUI_IDC_ARROW, Qt::ArrowCursor},        {GUI_IDC_IBEAM, Qt::IBeamCursor},
        {GUI_IDC_WAIT, Qt::WaitCursor},          {GUI_IDC_CROSS, Qt::CrossCursor},
        {GUI_IDC_SIZENWSE, Qt::SizeFDiagCursor}, {GUI_IDC_SIZENESW, Qt::SizeBDiagCursor},
        {GUI_IDC_SIZEWE, Qt::SizeHorCursor},     {GUI_IDC_SIZENS, Qt::SizeVerCursor},
        {GUI_IDC_SIZEALL, Qt::SizeAllCursor},    {GUI_IDC_NO, Qt::ForbiddenCursor},
        {GUI_IDC_HAND, Qt::PointingHandCursor},
    };
    w->cursor = cursor;
    auto custom = custom_cursors.find(cursor);
    if (custom != custom_cursors.end()) {
        w->widget->setCursor(custom->second);
        return;
    }
    auto it = shapes.find(cursor);
    w->widget->setCursor(QCursor(it == shapes.end() ? Qt::ArrowCursor : it->second));
}

int gui_get_cursor(const GuiWindow* w) {
    return gui_is_window(w) ? w->cursor : GUI_IDC_ARROW;
}

int gui_cursor_from_image(const uint32_t* pixels, int width, int height, int hot_x, int hot_y) {
    if (!pixels || width <= 0 || height <= 0 || width > 256 || height > 256 || hot_x < 0 ||
        hot_y < 0 || hot_x >= width || hot_y >= height || custom_cursors.size() >= 30000)
        return 0;
    QImage img(width, height, QImage::Format_ARGB32);
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++)
            img.setPixel(x, y, pixels[(size_t)y * width + x]);
    int id = (int)custom_cursors.size() + 1;
    custom_cursors.emplace(id, QCursor(QPixmap::fromImage(img), hot_x, hot_y));
    return id;
}

void gui_set_scroll(GuiWindow* w, int bar, int min, int max, int pos) {
    if (!gui_is_window(w) || bar < 0 || bar > 1 || !w->bars[bar])
        return;
    QSignalBlocker block(w->bars[bar]);
    w->bars[bar]->setRange(min, max);
    w->bars[bar]->setValue(pos);
}

int gui_get_scroll_pos(const GuiWindow* w, int bar) {
    if (!gui_is_window(w) || bar < 0 || bar > 1 || !w->bars[bar])
        return 0;
    return w->bars[bar]->value();
}

static int beeps = 0;

int gui_beep_count(void) {
    return beeps;
}

void gui_beep(void) {
    beeps++;
    if (qobject_cast<QApplication*>(QCoreApplication::instance()))
        QApplication::beep();
}

int gui_key_state(int vk) {
    bool down = keys_down.count(vk) != 0;
    if (QCoreApplication::instance()) {
        Qt::KeyboardModifiers m = QGuiApplication::queryKeyboardModifiers();
        Qt::MouseButtons b = QGuiApplication::mouseButtons();
        switch (vk) {
        case 0x01: // VK_LBUTTON
            down = down || (b & Qt::LeftButton);
            break;
        case 0x02: // VK_RBUTTON
            down = down || (b & Qt::RightButton);
            break;
        case 0x04: // VK_MBUTTON
            down = down || (b & Qt::MiddleButton);
            break;
        case 0x10: // VK_SHIFT
            down = down || (m & Qt::ShiftModifier);
            break;
        case 0x11: // VK_CONTROL
            down = down || (m & Qt::ControlModifier);
            break;
        case 0x12: // VK_MENU
            down = down || (m & Qt::AltModifier);
            break;
        }
    }
    int16_t state = int16_t((down ? 0x8000 : 0) | (vk == 0x14 && caps_lock_on ? 1 : 0));
    return state;
}

void gui_get_scroll_range(const GuiWindow* w, int bar, int* min, int* max) {
    bool ok = gui_is_window(w) && bar >= 0 && bar <= 1 && w->bars[bar];
    if (min)
        *min = ok ? w->bars[bar]->minimum() : 0;
    if (max)
        *max = ok ? w->bars[bar]->maximum() : 0;
}

void gui_show_scroll_bar(GuiWindow* w, int bar, int show) {
    if (!gui_is_window(w) || bar < 0 || bar > 1)
        return;
    if (!w->bars[bar]) {
        if (!show)
            return;
        w->bars[bar] = new QScrollBar(bar ? Qt::Vertical : Qt::Horizontal, w->widget);
        connect_bar(w, bar);
        w->bar_off[bar] = true;
    }
    if (w->bar_off[bar] == !show)
        return;
    w->bar_off[bar] = !show;
    w->bars[bar]->setVisible(show != 0);
    w->widget->place_bars();
    w->widget->client_changed();
}

int gui_scroll_bar_shown(const GuiWindow* w, int bar) {
    return gui_is_window(w) && bar >= 0 && bar <= 1 && w->bars[bar] && !w->bar_off[bar]
               ? 1
               : 0;
}

// ---------------------------------------------------------------------------
// Procedures and the session

GuiProc gui_set_proc(GuiWindow* w, GuiProc proc) {
    if (!gui_is_window(w) || !proc)
        return nullptr;
    GuiProc old = w->cls.cls.proc;
    w->cls.cls.proc = proc;
    return old;
}

GuiProc gui_get_proc(const GuiWindow* w) {
    return gui_is_window(w) ? w->cls.cls.proc : nullptr;
}

int gui_query_end_session(void) {
    std::vector<GuiWindow*> tops;
    {
        std::lock_guard<std::mutex> lk(windows_mutex);
        for (const GuiWindow* w : windows)
            if (!w->parent)
                tops.push_back(const_cast<GuiWindow*>(w));
    }
    for (GuiWindow* w : tops)
        if (gui_is_window(w) && send(w, GUI_WM_QUERYENDSESSION, 0, 0) == 0)
            return 0;
    return 1;
}

// ---------------------------------------------------------------------------
// Menus

static QString menu_text(const char* text) {
    char utf8[1024];
    return QString::fromUtf8(msg_to_utf8(text ? text : "", utf8, sizeof utf8));
}

static GuiMenu* menu_make(bool bar) {
    GuiMenu* m = new (std::nothrow) GuiMenu();
    if (!m)
        return nullptr;
    m->bar = bar;
    if (bar)
        m->w = new QMenuBar();
    else
        m->w = new QMenu();
    if (bar)
        static_cast<QMenuBar*>(m->w)->setNativeMenuBar(false);
    return m;
}

GuiMenu* gui_menu_new_bar(void) {
    return menu_make(true);
}
GuiMenu* gui_menu_new_popup(void) {
    return menu_make(false);
}

void gui_menu_free(GuiMenu* m) {
    if (m && !m->owner && !m->parent)
        free_menu_struct(m);
}

static GuiWindow* menu_owner(const GuiMenu* m) {
    while (m && m->parent)
        m = m->parent;
    return m && gui_is_window(m->owner) ? m->owner : nullptr;
}

static QAction* menu_action(GuiMenu* m, int id, const char* text, int flags) {
    QAction* a = new QAction(menu_text(text), m->w);
    if (flags & GUI_MF_SEPARATOR) {
        a->setSeparator(true);
        return a;
    }
    a->setData(id);
    a->setCheckable((flags & (GUI_MF_CHECKABLE | GUI_MF_CHECKED)) != 0);
    a->setChecked((flags & GUI_MF_CHECKED) != 0);
    a->setEnabled(!(flags & GUI_MF_GRAYED));
    QObject::connect(a, &QAction::triggered, a, [m, a, id] {
        if (a->isCheckable()) { // the check mark is the program's to set
            QSignalBlocker b(a);
            a->setChecked(!a->isChecked());
        }
        if (GuiWindow* w = menu_owner(m))
            send(w, GUI_WM_COMMAND, (uintptr_t)(uint16_t)id, 0);
    });
    return a;
}

int gui_menu_append(GuiMenu* m, int id, const char* text, int flags) {
    if (!m)
        return GUI_ERR;
    m->w->addAction(menu_action(m, id, text, flags));
    return GUI_OK;
}

int gui_menu_append_popup(GuiMenu* m, GuiMenu* popup, const char* text) {
    if (!m || !popup || popup->bar || popup->parent || popup->owner || popup == m)
        return GUI_ERR;
    QMenu* q = static_cast<QMenu*>(popup->w);
    q->setTitle(menu_text(text));
    popup->parent = m;
    m->popups.push_back(popup);
    m->w->addAction(q->menuAction());
    return GUI_OK;
}

// The menu holding the item id and its action (depth first), or false.
static bool menu_find(const GuiMenu* m, int id, GuiMenu** holder, QAction** action) {
    if (!m)
        return false;
    for (QAction* a : m->w->actions()) {
        if (!a->menu() && !a->isSeparator() && a->data().isValid() && a->data().toInt() == id) {
            *holder = const_cast<GuiMenu*>(m);
            *action = a;
            return true;
        }
    }
    for (const GuiMenu* p : m->popups)
        if (menu_find(p, id, holder, action))
            return true;
    return false;
}

int gui_menu_insert_before(GuiMenu* m, int before_id, int id, const char* text, int flags) {
    GuiMenu* h;
    QAction* a;
    if (!menu_find(m, before_id, &h, &a))
        return GUI_ERR;
    h->w->insertAction(a, menu_action(h, id, text, flags));
    return GUI_OK;
}

int gui_menu_remove(GuiMenu* m, int id) {
    GuiMenu* h;
    QAction* a;
    if (!menu_find(m, id, &h, &a))
        return GUI_ERR;
    h->w->removeAction(a);
    a->deleteLater(); // it may be the one running
    return GUI_OK;
}

int gui_menu_check(GuiMenu* m, int id, int on) {
    GuiMenu* h;
    QAction* a;
    if (!menu_find(m, id, &h, &a))
        return GUI_ERR;
    a->setCheckable(true);
    a->setChecked(on != 0);
    return GUI_OK;
}

int gui_menu_enable(GuiMenu* m, int id, int on) {
    GuiMenu* h;
    QAction* a;
    if (!menu_find(m, id, &h, &a))
        return GUI_ERR;
    a->setEnabled(on != 0);
    return GUI_OK;
}

int gui_menu_state(const GuiMenu* m, int id) {
    GuiMenu* h;
    QAction* a;
    if (!menu_find(m, id, &h, &a))
        return -1;
    return (a->isEnabled() ? 0 : GUI_MF_GRAYED) | (a->isCheckable() ? GUI_MF_CHECKABLE : 0) |
           (a->isChecked() ? GUI_MF_CHECKED : 0);
}

int gui_menu_text(const GuiMenu* m, int id, char* buf, size_t size) {
    GuiMenu* h;
    QAction* a;
    if (!menu_find(m, id, &h, &a))
        return -1;
    char* cp = msg_utf8_to_cp(a->text().toUtf8().constData());
    std::string t = cp ? cp : "";
    free(cp);
    if (buf && size) {
        size_t n = std::min(t.size(), size - 1);
        std::memcpy(buf, t.data(), n);
        buf[n] = 0;
    }
    return (int)t.size();
}

int gui_menu_count(const GuiMenu* m) {
    return m ? (int)m->w->actions().size() : 0;
}

int gui_menu_item_id(const GuiMenu* m, int index) {
    if (!m || index < 0 || index >= (int)m->w->actions().size())
        return -1;
    QAction* a = m->w->actions()[index];
    return a->menu() || a->isSeparator() ? 0 : a->data().toInt();
}

GuiMenu* gui_menu_popup(const GuiMenu* m, int index) {
    if (!m || index < 0 || index >= (int)m->w->actions().size())
        return nullptr;
    QAction* a = m->w->actions()[index];
    for (GuiMenu* p : m->popups)
        if (static_cast<QMenu*>(p->w)->menuAction() == a)
            return p;
    return nullptr;
}

int gui_set_menu(GuiWindow* w, GuiMenu* bar) {
    if (!gui_is_window(w) || w->parent || !bar || !bar->bar || bar->parent ||
        (bar->owner && bar->owner != w))
        return GUI_ERR;
    if (w->menu == bar)
        return GUI_OK;
    if (w->menu) {
        w->menu->owner = nullptr;
        free_menu_struct(w->menu);
    }
    w->menu = bar;
    bar->owner = w;
    bar->w->setParent(w->widget);
    bar->w->show();
    w->widget->place_bars();
    return GUI_OK;
}

GuiMenu* gui_get_menu(const GuiWindow* w) {
    return gui_is_window(w) ? w->menu : nullptr;
}

int gui_menu_choose(GuiMenu* m, int id) {
    GuiMenu* h;
    QAction* a;
    if (!menu_find(m, id, &h, &a) || !a->isEnabled())
        return GUI_ERR;
    a->trigger();
    return GUI_OK;
}

int gui_menu_set_text(GuiMenu* m, int id, const char* text) {
    GuiMenu* h;
    QAction* a;
    if (!menu_find(m, id, &h, &a))
        return GUI_ERR;
    a->setText(menu_text(text));
    return GUI_OK;
}

// ---------------------------------------------------------------------------
// Accelerators

// The Qt key of a virtual key (0 when there is none).
static int qt_key_of_vk(int vk) {
    if (vk >= 'A' && vk <= 'Z')
        return Qt::Key_A + (vk - 'A');
    if (vk >= '0' && vk <= '9')
        return Qt::Key_0 + (vk - '0');
    if (vk >= 0x70 && vk <= 0x87)
        return Qt::Key_F1 + (vk - 0x70);
    switch (vk) {
    case 0x08: return Qt::Key_Backspace;
    case 0x09: return Qt::Key_Tab;
    case 0x0D: return Qt::Key_Return;
    case 0x1B: return Qt::Key_Escape;
    case 0x20: return Qt::Key_Space;
    case 0x21: return Qt::Key_PageUp;
    case 0x22: return Qt::Key_PageDown;
    case 0x23: return Qt::Key_End;
    case 0x24: return Qt::Key_Home;
    case 0x25: return Qt::Key_Left;
    case 0x26: return Qt::Key_Up;
    case 0x27: return Qt::Key_Right;
    case 0x28: return Qt::Key_Down;
    case 0x2D: return Qt::Key_Insert;
    case 0x2E: return Qt::Key_Delete;
    }
    return 0;
}

// The key combinations of one table entry.
static QList<QKeySequence> accel_sequences(const GuiAccel& a) {
    QList<QKeySequence> out;
    if (a.flags & GUI_ACC_VIRTKEY) {
        int key = qt_key_of_vk(a.key);
        if (!key)
            return out;
        Qt::KeyboardModifiers mods;
        if (a.flags & GUI_ACC_SHIFT)
            mods |= Qt::ShiftModifier;
        if (a.flags & GUI_ACC_CONTROL)
            mods |= Qt::ControlModifier;
        if (a.flags & GUI_ACC_ALT)
            mods |= Qt::AltModifier;
        out.append(QKeySequence(QKeyCombination(mods, Qt::Key(key))));
    } else if (a.key >= 1 && a.key <= 26) {
        Qt::Key key = Qt::Key(Qt::Key_A + (a.key - 1));
        out.append(QKeySequence(QKeyCombination(Qt::ControlModifier, key)));
        out.append(QKeySequence(QKeyCombination(Qt::ControlModifier | Qt::ShiftModifier, key)));
    } else if (a.key > 32 && a.key < 127) {
        out.append(QKeySequence(QString(QChar(a.key))));
    }
    return out;
}

static void accel_clear(GuiWindow* w) {
    for (QAction* a : w->accel_own)
        delete a;
    w->accel_own.clear();
    for (const QPointer<QAction>& a : w->accel_items)
        if (a)
            a->setShortcuts(QList<QKeySequence>());
    w->accel_items.clear();
    w->accel_keys = 0;
}

int gui_set_accelerators(GuiWindow* w, const GuiAccel* table, int count) {
    if (!gui_is_window(w) || w->parent || (!table && count > 0) || count < 0)
        return GUI_ERR;
    accel_clear(w);
    // Keys by id, in table order.
    std::vector<std::pair<int, QList<QKeySequence>>> by_id;
    for (int i = 0; i < count; i++) {
        QList<QKeySequence> keys = accel_sequences(table[i]);
        auto it = std::find_if(by_id.begin(), by_id.end(),
                               [&](const auto& p) { return p.first == table[i].id; });
        if (it == by_id.end())
            by_id.push_back({table[i].id, keys});
        else
            it->second.append(keys);
    }
    for (const auto& [id, keys] : by_id) {
        if (keys.isEmpty())
            continue;
        w->accel_keys += (int)keys.size();
        GuiMenu* h;
        QAction* item;
        if (w->menu && menu_find(w->menu, id, &h, &item)) {
            QList<QKeySequence> all = item->shortcuts();
            all.append(keys);
            item->setShortcuts(all);
            item->setShortcutContext(Qt::WindowShortcut);
            w->accel_items.push_back(item);
            continue;
        }
        QAction* a = new QAction(w->widget);
        a->setShortcuts(keys);
        a->setShortcutContext(Qt::WindowShortcut);
        GuiWindow* target = w;
        const int cmd = id;
        QObject::connect(a, &QAction::triggered, a, [target, cmd] {
            if (gui_is_window(target))
                send(target, GUI_WM_COMMAND, (uintptr_t)(uint16_t)cmd, 0);
        });
        w->widget->addAction(a);
        w->accel_own.push_back(a);
    }
    return GUI_OK;
}

void gui_enable_accelerators(GuiWindow* w, int on) {
    if (!gui_is_window(w))
        return;
    for (QAction* a : w->accel_own)
        a->setEnabled(on != 0);
}

int gui_accelerator_count(const GuiWindow* w) {
    return gui_is_window(w) ? w->accel_keys : 0;
}

void gui_set_focusable(GuiWindow* w, int on) {
    if (gui_is_window(w))
        w->widget->setFocusPolicy(on ? Qt::StrongFocus : Qt::NoFocus);
}

void gui_raise_window(GuiWindow* w) {
    if (gui_is_window(w))
        w->widget->raise();
}

// ---------------------------------------------------------------------------
// Multiple-document client

static void mdi_activated(GuiWindow* client, QMdiSubWindow* s) {
    if (!gui_is_window(client))
        return;
    GuiWindow* gain = s ? gui_window_of(s->widget()) : nullptr;
    GuiWindow* lose = client->mdi_active;
    if (lose && !gui_is_window(lose))
        lose = nullptr;
    // The area deactivates its children when the application loses the
    // focus: no change of the active child while that one is still shown.
    if (!gain && lose && lose->sub && lose->sub->isVisible())
        return;
    if (gain == lose)
        return;
    client->mdi_active = gain;
    if (lose)
        send(lose, GUI_WM_MDIACTIVATE, (uintptr_t)lose, (intptr_t)gain);
    if (gain && gui_is_window(gain) && client->mdi_active == gain)
        send(gain, GUI_WM_MDIACTIVATE, (uintptr_t)lose, (intptr_t)gain);
}

GuiWindow* gui_mdi_create_client(GuiWindow* frame) {
    if (!gui_is_window(frame) || frame->mdi_client || frame->area || frame->sub)
        return nullptr;
    if (!classes.count("MDICLIENT")) {
        GuiClass c = {"MDICLIENT", gui_default_proc, 0, 0, 0, 0xFFFFFFFFu};
        gui_register_class(&c);
    }
    GuiWindow* client = gui_create_window("MDICLIENT", "", GUI_WS_CHILD | GUI_WS_VISIBLE, 0, 0,
                                          1, 1, frame, nullptr);
    if (!client)
        return nullptr;
    client->area = new QMdiArea(client->widget);
    client->area->setActivationOrder(QMdiArea::ActivationHistoryOrder);
    QObject::connect(client->area, &QMdiArea::subWindowActivated, client->widget,
                     [client](QMdiSubWindow* s) { mdi_activated(client, s); });
    frame->mdi_client = client;
    frame->widget->place_bars();
    client->widget->place_bars();
    client->area->show();
    return client;
}

GuiWindow* gui_mdi_client(const GuiWindow* frame) {
    return gui_is_window(frame) && gui_is_window(frame->mdi_client) ? frame->mdi_client : nullptr;
}

GuiWindow* gui_mdi_create_child(GuiWindow* client, const char* cls, const char* title,
                                uint32_t style, int x, int y, int width, int height,
                                void* create_param) {
    if (!gui_is_window(client) || !client->area)
        return nullptr;
    return create_window(cls, title, style & ~(uint32_t)GUI_WS_CHILD, x, y, width, height, client,
                         create_param, client->area);
}

int gui_mdi_activate(GuiWindow* child) {
    if (!gui_is_window(child) || !child->sub || !child->parent || !child->parent->area)
        return GUI_ERR;
    if (!child->sub->isVisible())
        child->sub->show();
    child->parent->area->setActiveSubWindow(child->sub);
    // Without an active application window the area may not tell us.
    if (child->parent->mdi_active != child)
        mdi_activated(child->parent, child->sub);
    return GUI_OK;
}

GuiWindow* gui_mdi_active(const GuiWindow* client) {
    return gui_is_window(client) && gui_is_window(client->mdi_active) ? client->mdi_active
                                                                       : nullptr;
}

void gui_mdi_next(GuiWindow* client) {
    if (!gui_is_window(client) || !client->area)
        return;
    client->area->activateNextSubWindow();
    QMdiSubWindow* s = client->area->activeSubWindow();
    if (s)
        mdi_activated(client, s);
}

void gui_mdi_tile(GuiWindow* client) {
    if (gui_is_window(client) && client->area)
        client->area->tileSubWindows();
}

void gui_mdi_cascade(GuiWindow* client) {
    if (gui_is_window(client) && client->area)
        client->area->cascadeSubWindows();
}

void gui_mdi_arrange_icons(GuiWindow* client) {
    if (!gui_is_window(client) || !client->area)
        return;
    int x = 0, bottom = client->area->viewport()->height();
    for (QMdiSubWindow* s : client->area->subWindowList(QMdiArea::CreationOrder)) {
        if (!s->isMinimized())
            continue;
        QSize z = s->size();
        s->move(x, std::max(bottom - z.height(), 0));
        x += z.width();
    }
}

void gui_mdi_maximize(GuiWindow* child) {
    if (gui_is_window(child) && child->sub)
        child->sub->showMaximized();
}

int gui_mdi_is_maximized(const GuiWindow* child) {
    return gui_is_window(child) && child->sub && child->sub->isMaximized() ? 1 : 0;
}

void gui_mdi_set_background(GuiWindow* client, GdiColour c) {
    if (gui_is_window(client) && client->area)
        client->area->setBackground(QBrush(QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF)));
}

// ---------------------------------------------------------------------------
// Host windows

GuiHostMessage::GuiHostMessage(uint32_t m, uintptr_t wp, const char* t)
    : QEvent(event_type()), message(m), wparam(wp), text(t ? t : "") {}

QEvent::Type GuiHostMessage::event_type() {
    static const QEvent::Type type = QEvent::Type(QEvent::registerEventType());
    return type;
}

// The QWindow of a host's native id: a window of this process, else a
// wrapper of the foreign window (kept for the rest of the run).
static QWindow* host_window(GuiNativeId id) {
    if (id == 0 || !gui_is_gui_thread())
        return nullptr;
    for (QWindow* w : QGuiApplication::allWindows())
        if (w->handle() != nullptr && GuiNativeId(w->winId()) == id)
            return w;
    static std::map<GuiNativeId, QPointer<QWindow>> foreign;
    auto it = foreign.find(id);
    if (it != foreign.end() && it->second)
        return it->second;
    QWindow* f = QWindow::fromWinId(WId(id));
    if (f)
        foreign[id] = f;
    return f;
}

GuiWindow* gui_create_in_host(const char* cls, const char* title, GuiNativeId host) {
    QWindow* view = host_window(host);
    if (!view)
        return nullptr;
    const QSize size = view->size();
    GuiWindow* w = create_window(cls, title, 0, 0, 0, std::max(size.width(), 1),
                                 std::max(size.height(), 1), nullptr, nullptr, nullptr);
    if (!w)
        return nullptr;
    w->widget->winId(); // its own native window, which the host's takes in
    if (QWindow* own = w->widget->windowHandle())
        own->setParent(view);
    w->widget->move(0, 0);
    gui_show_window(w, GUI_SW_SHOW);
    return w;
}

GuiNativeId gui_host_top(GuiNativeId host) {
    QWindow* w = host_window(host);
    if (!w)
        return 0;
    while (w->parent() != nullptr)
        w = w->parent();
    return GuiNativeId(w->winId());
}

int gui_host_send(GuiNativeId host, uint32_t msg, uintptr_t wparam, const char* text) {
    QWindow* w = host_window(host);
    if (!w)
        return GUI_ERR;
    GuiHostMessage m(msg, wparam, text);
    QCoreApplication::sendEvent(w, &m);
    return GUI_OK;
}

int gui_host_post(GuiNativeId host, uint32_t msg, uintptr_t wparam, const char* text) {
    QWindow* w = host_window(host);
    if (!w)
        return GUI_ERR;
    QCoreApplication::postEvent(w, new GuiHostMessage(msg, wparam, text));
    return GUI_OK;
}

int gui_host_activate(GuiNativeId host) {
    QWindow* w = host_window(host);
    if (!w)
        return GUI_ERR;
    w->requestActivate();
    return GUI_OK;
}
