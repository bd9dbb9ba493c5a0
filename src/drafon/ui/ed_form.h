// ed_form: a dialog laid out by a Designer form.
#pragma once

#include <QDialog>

#include "src/drafon/ui/controls/ctl.h"
#include "src/drafon/ui/ed_dlg.h"

// A new dialog (Qt parent: parent) laid out by Form's setupUi, its own
// controls put in place (ed_ctl_place) and every control numbered
// (ed_dlg_number_controls).  A builder of ed_dlg_register calls it.
template <typename Form> QDialog* ed_build_form(QWidget* parent) {
    auto* d = new QDialog(parent);
    Form form;
    form.setupUi(d);
    ed_ctl_place(d);
    ed_dlg_number_controls(d);
    return d;
}
