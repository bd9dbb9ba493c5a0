// ctl: the editor's custom controls — their common base, the class factory,
// the shared palette, frames and the private messages.
//
// Fifteen control classes (ed_ctl_register_classes registers them in this
// order): blink, arrclass, colorpal, palclass, matctrl, limclass, penlimit,
// symclass, linctrl, lstyle, clrctrl, txtctrl, static_bmp, static_nbmp,
// tvarclass.  Every control is an EdControl: a QWidget carrying its id as
// "ctlId", painting into its own backing image (RGB32, the client size), so
// drawing "at once" outside a paint event works as on the platform the
// dialogs were made for; the paint event only copies the image.
//
// Dialogs set and read values with the private messages (CtlMessage) through
// ed_ctl_send (or ed_send_message of ed_dlg, which lands here), and learn of
// picks through the notifications 10009-10012, which every control emits as
// ctlNotify(wparam, lparam) packed as the platform packs WM_COMMAND:
//   10009 lstyle    wparam = id | 10009 << 16, lparam = the control
//   10010 colorpal  wparam = id, lparam = index | 10010 << 16 (release)
//   10011 colorpal  wparam = id, lparam = index | 10011 << 16 (double click)
//   10012 matctrl   wparam = id | 10012 << 16, lparam = the control
// and which reach the dialog's callback through ed_dlg_control_notify.
//
// Colours are palette indexes 0-63 of ed_control_palette.  Everything runs
// on the user-interface thread.
#pragma once

#include <QColor>
#include <QImage>
#include <QWidget>

#include <cstdint>

class QPainter;

// Private messages of the custom controls (what each means depends on the
// class; see the class headers).
enum CtlMessage {
    CTLM_GET = 10001,         // value controls: get; samples: get selector; rows: set row
    CTLM_SET = 10002,         // value controls: set; samples: set selector; rows: get row
    CTLM_LOAD = 10003,        // arrclass: load bitmap set; tvarclass: focus the current field
    CTLM_CURRENT_ROW = 10004, // tvarclass: the row being edited
    CTLM_CREATE_ROWS = 10005, // tvarclass: create rows
    CTLM_DESTROY_ROWS = 10006,// tvarclass: destroy rows
    CTLM_FOCUS_FIELD = 10008, // limclass, symclass, penlimit: attribute id of the focused field
    CTLN_LSTYLE = 10009,      // lstyle: left button released
    CTLN_COLORPAL = 10010,    // colorpal: left button released
    CTLN_COLORPAL_DBL = 10011,// colorpal: double click on a cell
    CTLN_MATCTRL = 10012,     // matctrl: left button released
};

// Fixed palette indexes the controls paint with.
enum {
    CTL_BLACK = 48,     // texts, pens, marks
    CTL_DARKGREY = 55,  // frames
    CTL_GREY = 60,      // transparent fill sample, hatch background
    CTL_WHITE = 63,
    CTL_PALETTE_SIZE = 72, // entries of ed_control_palette
};

// Window messages the controls answer besides the private ones.
enum {
    CTL_WM_GETDLGCODE = 0x0087,
    CTL_DLGC_WANTARROWS = 0x0001,
    CTL_DLGC_WANTTAB = 0x0002,
};

// The base of every custom control.
class EdControl : public QWidget {
    Q_OBJECT
public:
    EdControl(QWidget* parent, int id, const char* class_name);
    ~EdControl() override;
    // Answers a private (or window) message; 0 for messages the class does
    // not know.
    virtual intptr_t ctlMessage(int msg, uintptr_t wparam, intptr_t lparam);
    // Called once after the control got its place and size (the creation
    // step: some classes resize themselves here).
    virtual void created() {}
    int ctlId() const { return id_; }
    const char* className() const { return class_name_; }
    // The backing image (drawn up to date first).
    const QImage& image();

signals:
    // A WM_COMMAND notification to the parent, packed as above.
    void ctlNotify(uintptr_t wparam, intptr_t lparam);

protected:
    // Draws the whole client area (the image is already filled with the
    // class background, when it has one).
    virtual void paintAll(QPainter& p);
    // Marks the whole image for drawing again (at the next paint); without
    // erase the class background is not filled first.
    void invalidate(bool erase = true);
    // Opens a painter on the up-to-date image for drawing at once; call
    // shown() when done.
    QImage& canvas();
    void shown() { update(); }
    // The class background (invalid: none, the image keeps what it had).
    void setBackground(QColor c) { bg_ = c; }
    // Sends a notification.
    void notify(uintptr_t wparam, intptr_t lparam) { emit ctlNotify(wparam, lparam); }

    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void redraw();
    int id_;
    const char* class_name_;
    QImage img_;
    QColor bg_;
    bool dirty_ = true;
    bool noerase_ = false;
};

// ---- Factory ---------------------------------------------------------------

// Makes a control of a class (ignoring case): new control of parent with
// the id, placed at geometry (the creation step then runs).  Null for an
// unknown or unregistered class.
EdControl* ed_ctl_create(const char* class_name, QWidget* parent, int id, const QRect& geometry);
// Registers the fifteen classes in the order above, reads the caption
// colours of the row controls and installs ed_ctl_send as the dialog
// framework's control handler.  Returns the number of classes (15).
int ed_ctl_register_classes(void);
// The registered class names in order (index 0..count-1; null beyond).
const char* ed_ctl_class_name(int index);
// Replaces every child of dialog that carries the property "ctlClass" (a
// placeholder of a Designer form; its id from "ctlId" or objectName
// "ctl_<id>") by a control of that class with its geometry.  Returns the
// number placed.
int ed_ctl_place(QWidget* dialog);
// Sends a message to a control: its answer; 0 for a widget that is no
// custom control.
intptr_t ed_ctl_send(QWidget* control, int msg, uintptr_t wparam, intptr_t lparam);

// ---- Palette, colours, painting rules -------------------------------------

// Makes ed_control_palette once (later calls do nothing): the first 72
// colours of the standard colour table in use (gres_standard_colours: the
// loaded table, else the built-in one).
void ed_create_palette(void);
// The shared palette (72 values 0xRRGGBB); null before ed_create_palette.
const uint32_t* ed_control_palette(void);
// The colour of palette index i (black outside the palette or before it
// was made).
QColor ed_ctl_colour(int index);
// The caption colours of marked row fields (background, text).
QColor ed_ctl_caption_bk(void);
QColor ed_ctl_caption_text(void);
// The raised (sunken = 0) or sunken three-dimensional frame of rectangle
// (x, y, a, b): four one-pixel polylines, end points excluded.
void ed_draw_3d_frame(QPainter& p, int x, int y, int a, int b, int sunken);
// A rectangle as the platform draws it: outline with pen over left..right-1,
// top..bottom-1, the inside with brush.
void ed_draw_rect(QPainter& p, int left, int top, int right, int bottom, const QPen& pen,
                  const QBrush& brush);
// The double outline of the row controls: the rectangle with pen and brush,
// then one pixel inside with no brush.
void ed_draw_double_outline(QPainter& p, const QRect& r, const QPen& pen, const QBrush& brush);
// A hatch brush of hatch index 0-5 (0 vertical, 1 horizontal, 2 "/", 3 "\",
// 4 cross, 5 diagonal cross) in colour c; NoBrush for another index.
QBrush ed_hatch_brush(int index, QColor c);
// A cosmetic pen of line style 0-3 (solid, dotted, dashed, dash-dot) one
// pixel wide, or solid width pixels wide for a wider line.
QPen ed_style_pen(int style, QColor c, int width);
// Inverts the dotted focus rectangle over r in the image (a second call
// removes it).
void ed_draw_focus_rect(QImage& image, const QRect& r);
