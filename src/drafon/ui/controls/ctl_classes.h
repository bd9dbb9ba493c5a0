// ctl_classes: the makers of the control classes (internal to controls/).
#pragma once

// Declares one maker for each control class, so that the factory can build a control without
// seeing its type. A maker takes only parent and id. Geometry is not passed here: ed_ctl_create
// places the control afterwards and then runs its creation step.
class EdControl;
class QWidget;

EdControl* ed_make_blink(QWidget* parent, int id);
EdControl* ed_make_arrclass(QWidget* parent, int id);
EdControl* ed_make_colorpal(QWidget* parent, int id);
EdControl* ed_make_palclass(QWidget* parent, int id);
EdControl* ed_make_matctrl(QWidget* parent, int id);
EdControl* ed_make_limclass(QWidget* parent, int id);
EdControl* ed_make_penlimit(QWidget* parent, int id);
EdControl* ed_make_symclass(QWidget* parent, int id);
EdControl* ed_make_linctrl(QWidget* parent, int id);
EdControl* ed_make_lstyle(QWidget* parent, int id);
EdControl* ed_make_clrctrl(QWidget* parent, int id);
EdControl* ed_make_txtctrl(QWidget* parent, int id);
EdControl* ed_make_static_bmp(QWidget* parent, int id);
EdControl* ed_make_static_nbmp(QWidget* parent, int id);
EdControl* ed_make_tvarclass(QWidget* parent, int id);
