// acc_editor_q2: what the editor scenarios of dialogs, pixels and the
// mouse need beyond AccEditor.
//
// KeyedUiDriver is the scripted driver with one more way to answer a
// dialog: real key presses.  keys(id, {...}) queues, for the next run of
// dialog id, keys that are sent as a user's keyboard sends them: to the
// focused widget, else to the active window (a window without a focused
// control gets its keys itself).  Each key may be preceded by typed text.
// After the keys the dialog is left to the scripted driver (Escape, then
// 1201) when it still runs, and key_result() tells whether the keys ended
// it and with what.
//
// Pixel helpers read the current drawing window's backing surface.
#pragma once

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <map>
#include <string>
#include <vector>

#include "platform/gdi/gdi.h"
#include "platform/gui/gui.h"
#include "src/drafon/ui/ed_dlg.h"
#include "src/drafon/shell/ed_frame.h"
#include "src/drafon/ui/ed_ui.h"
#include "tests/acceptance/support/acc_editor.h"

// One step of a keyed dialog run: text typed first (may be empty), then key.
struct AccKeyStep {
    std::string text; // typed into the focused widget before the key
    Qt::Key key;      // then this key (Qt::Key_unknown: none)
    Qt::KeyboardModifiers mods = Qt::NoModifier; // held with the key
};

class KeyedUiDriver : public ScriptedUiDriver {
public:
    // Queues the keys of the next run of dialog id.
    void keys(int id, std::vector<AccKeyStep> steps) { plans_[id] = std::move(steps); }
    // The result the keys ended dialog id with the last time it ran with
    // keys; kStillRunning when the keys left it running (or it never ran so).
    static constexpr int kStillRunning = -100000;
    int key_result(int id) const {
        auto it = results_.find(id);
        return it == results_.end() ? kStillRunning : it->second;
    }
    // The widget keys reach now, as they reach it from a keyboard.
    static QWidget* key_target() {
        if (QWidget* f = QApplication::focusWidget())
            return f;
        return QApplication::activeWindow();
    }

    void run_dialog(DlgRecord* dlg, QEventLoop* loop) override {
        auto it = plans_.find(dlg->id);
        if (it != plans_.end()) {
            std::vector<AccKeyStep> steps = it->second;
            plans_.erase(it);
            const int level = ed_dlg_level();
            const int id = dlg->id;
            results_[id] = kStillRunning;
            QWidget* dlg_window = dlg->window;
            QTimer::singleShot(0, loop, [this, steps, level, id, dlg_window] {
                // The window manager activates a window that is shown (at
                // once: handling events here would let the scripted
                // driver's own answer run first).
                QApplication::setActiveWindow(dlg_window);
                for (const AccKeyStep& s : steps) {
                    if (ed_dlg_level() < level)
                        break;
                    QWidget* t = key_target();
                    if (t == nullptr)
                        break;
                    if (!s.text.empty())
                        QTest::keyClicks(t, QString::fromStdString(s.text));
                    if (s.key != Qt::Key_unknown)
                        QTest::keyClick(key_target(), s.key, s.mods);
                }
                if (ed_dlg_level() < level)
                    results_[id] = ed_dlg_last_result();
            });
        }
        ScriptedUiDriver::run_dialog(dlg, loop);
    }

private:
    std::map<int, std::vector<AccKeyStep>> plans_;
    std::map<int, int> results_;
};

// AccEditor with the keyed driver in force in place of the plain one (its
// boxes and dialogs are scripted the same way, through kui).
class AccEditorQ2 : public AccEditor {
protected:
    KeyedUiDriver kui;

    void SetUp() override {
        AccEditor::SetUp();
        ed_set_ui(&kui);
    }

    std::vector<std::string> kasked(const std::string& prefix) const {
        std::vector<std::string> out;
        for (const std::string& q : kui.questions())
            if (q.compare(0, prefix.size(), prefix) == 0)
                out.push_back(q);
        return out;
    }

    // The current drawing window's backing surface (null when none).
    static GdiSurface* surface() {
        if (ed_context == nullptr || ed_context->current == nullptr)
            return nullptr;
        return gui_surface(ed_drawing_window(ed_context->current));
    }
    // Every pixel of the current drawing window, row by row.
    static std::vector<uint32_t> screen_pixels() {
        int w = 0, h = 0;
        gdi_surface_size(surface(), &w, &h);
        std::vector<uint32_t> px;
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++)
                px.push_back(gdi_surface_pixel(surface(), x, y));
        return px;
    }
    // The colour of pixel (x, y) of the current drawing window.
    static uint32_t pixel(int x, int y) { return gdi_surface_pixel(surface(), x, y) & 0xFFFFFF; }
    // The pixels of the box [x0, x1) x [y0, y1) that differ from colour.
    static int pixels_unlike(int x0, int y0, int x1, int y1, uint32_t colour) {
        int n = 0;
        for (int y = y0; y < y1; y++)
            for (int x = x0; x < x1; x++)
                if (pixel(x, y) != colour)
                    n++;
        return n;
    }
    // A right-button click in the current drawing window.
    static void right_click(QPoint p) {
        QTest::mouseClick(drawing_widget(), Qt::RightButton, {}, p);
        settle();
    }
    // A left-button click (press and release at one place).
    static void click(QPoint p) {
        press(p);
        release(p);
    }
};
