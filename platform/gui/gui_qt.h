// gui_qt: the Qt side of platform/gui, for the GUI programs and tests.
//
// The widget of a window (to embed it, or to send it synthetic input in
// tests).  Nothing outside platform/, the GUI programs and tests includes
// this header.
#pragma once

class QWidget;
struct GuiWindow;

// The widget of a window (its client area); null for a bad window.
QWidget* gui_widget(GuiWindow* win);
// The window of a widget made by gui_create_window; null for others.
GuiWindow* gui_window_of(QWidget* widget);

#include <QByteArray>
#include <QEvent>

#include <cstdint>

// A message a host window received (gui_host_send, gui_host_post): its
// number, wparam and text (empty when none was given).
class GuiHostMessage : public QEvent {
public:
    GuiHostMessage(uint32_t message, uintptr_t wparam, const char* text);
    // The event type of every GuiHostMessage.
    static QEvent::Type event_type();
    uint32_t message;  // the message number (0x8088 a window name, 0x8006 ...)
    uintptr_t wparam;  // its first argument
    QByteArray text;   // its text, in the installation's code page
};
