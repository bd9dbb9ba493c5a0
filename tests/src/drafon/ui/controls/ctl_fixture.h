// ctl_fixture: one custom control alone in a test dialog.
//
// CtlEnv (a test environment) loads a standard colour table whose every
// entry differs from the built-in one before any control is made, so a
// test can tell the two apart.  CtlTest makes dialog 9101 holding one
// control of a class through the dialog framework, shows it, and records
// every notification the dialog callback receives.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QImage>
#include <QTest>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "graphics/pal.h"
#include "platform/gui/gui.h"
#include "src/drafon/ui/controls/ctl.h"
#include "src/drafon/ui/ed_dlg.h"
#include "src/drafon/ui/ed_ui.h"
#include "tests/support/tempdir.h"

enum { CTL_DLG = 9101, CTL_ID = 1530, CTL_NEXT = 1501 }; // 1530: a limit-row id

// What the dialog callback saw.
struct CtlSeen {
    int control_id; // the event's control
    intptr_t value; // the value handed over
};

inline std::string ctl_class;   // class of the next test dialog's control
inline QRect ctl_geometry;      // its place
inline std::vector<CtlSeen>* ctl_seen = nullptr;

inline int ctl_callback(DlgEvent* ev, void* value, void*) {
    if (ctl_seen && ev->dialog)
        ctl_seen->push_back({ev->control_id, (intptr_t)value});
    return 0;
}

inline QDialog* ctl_build(int, QWidget* parent) {
    auto* d = new QDialog(parent);
    d->resize(900, 300);
    ed_ctl_create(ctl_class.c_str(), d, CTL_ID, ctl_geometry);
    auto* next = new QWidget(d);
    next->setProperty("ctlId", CTL_NEXT);
    next->setFocusPolicy(Qt::StrongFocus);
    next->setGeometry(0, 280, 20, 20);
    return d;
}

class CtlEnv : public ::testing::Environment {
public:
    TestTempDir dir{"ctlpal"};
    void SetUp() override {
        gui_init();
        // A colour table unlike the built-in one.
        const std::string drw = dir.file("drw");
        ::mkdir(drw.c_str(), 0755);
        FILE* f = std::fopen((drw + "/palette.std").c_str(), "w");
        const uint32_t* b = gres_builtin_colours();
        for (int i = 0; i < 72; ++i)
            std::fprintf(f, "0x%06X%s", (b[i] ^ 0x204020u) & 0xFFFFFF, i < 71 ? "," : "");
        std::fclose(f);
        ::setenv("QVROOT", dir.path().c_str(), 1);
        gres_load_palettes(-1);
        ed_ctl_register_classes();
    }
};

class CtlTest : public ::testing::Test {
protected:
    ScriptedUiDriver ui;
    std::vector<CtlSeen> seen;
    DlgRecord* dlg = nullptr;
    EdControl* ctl = nullptr;

    void SetUp() override {
        ed_set_ui(&ui);
        ctl_seen = &seen;
        ed_dlg_register(CTL_DLG, ctl_build);
    }
    void TearDown() override {
        ed_dlg_destroy(dlg);
        ctl_seen = nullptr;
    }
    // Makes the dialog with one control of cls at r; shown unless told.
    EdControl* make(const char* cls, QRect r, bool show = true) {
        ctl_class = cls;
        ctl_geometry = r;
        dlg = ed_dlg_create(CTL_DLG, ctl_callback);
        EXPECT_NE(dlg, nullptr);
        ctl = dlg ? qobject_cast<EdControl*>(ed_dlg_item(dlg, CTL_ID)->window) : nullptr;
        EXPECT_NE(ctl, nullptr);
        if (show && dlg) {
            dlg->window->show();
            EXPECT_TRUE(QTest::qWaitForWindowExposed(dlg->window));
        }
        return ctl;
    }
    intptr_t send(int msg, uintptr_t w = 0, intptr_t l = 0) {
        return ed_send_item_message(dlg, CTL_ID, msg, w, l);
    }
    QImage shot() { return ctl->grab().toImage().convertToFormat(QImage::Format_RGB32); }
    static QRgb rgb(QImage& img, int x, int y) { return img.pixel(x, y) & 0xFFFFFF; }
    static QRgb pal(int i) { return ed_ctl_colour(i).rgb() & 0xFFFFFF; }
};
