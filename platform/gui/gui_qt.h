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
