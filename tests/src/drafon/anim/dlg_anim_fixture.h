// dlg_anim_fixture: the editor with one open drawing (the attribute
// dialogs' fixture) and what the animation dialog tests read back: the
// tag TANK in the application's tag database, the pending cross-reference
// changes, menu states, the texts of the boxes asked.
#pragma once

#include "tests/src/drafon/attr/dlg_attr_fixture.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>

#include <string>
#include <vector>

#include "anim/anim.h"
#include "anim/animtag.h"
#include "cfgdb/tagdb.h"
#include "graphics/root.h"
#include "src/drafon/dialogs/dlg_anim.h"
#include "src/drafon/ui/controls/ctl_rows.h"
#include "src/drafon/shell/ed_menu.h"

class DlgAnimFixture : public DlgAttrFixture {
protected:
    void SetUp() override {
        DlgAttrFixture::SetUp();
        if (HasFatalFailure())
            return;
        animtag_free_xref_changes();
        ASSERT_EQ(tagdb_add_tag(nullptr, "TANK", "ANALOG", "Tank level", "0", "SHARED", "", "0", "",
                                "", "", "SEED"),
                  0);
        ui.clear();
        hook.clear();
    }
    void TearDown() override {
        animtag_free_xref_changes();
        DlgAttrFixture::TearDown();
    }

    // The top-level object of the drawing with the identifier (the undo
    // copies keep it).
    ObjRecord* top(const char* id) {
        for (ObjRecord* o = drawing->objects; o; o = o->next)
            if (std::strncmp(o->id, id, sizeof o->id) == 0)
                return o;
        return nullptr;
    }
    // An attribute of an animation object as text.
    static std::string attr(ObjRecord* a, int id) {
        char buf[256] = "";
        GobjAttrReq r = {(int16_t)id, 0, buf};
        gobj_send(nullptr, a, GOM_GET_ATTR, &r);
        return buf;
    }
    // The pending cross-reference change of the tag with the flags, or null.
    static XrefChange* pending(const char* tag, int flags) {
        for (XrefChange* c = animtag_get_xref_changes(); c; c = c->next)
            if (std::strcmp(c->xref.name, tag) == 0 && c->flags == flags)
                return c;
        return nullptr;
    }
    // The menu item of id.
    QAction* item(int id) {
        return action(ed_frame_window()->findChild<QMenuBar*>()->actions(), id);
    }
    bool item_checked(int id) { return item(id) && item(id)->isChecked(); }
    bool item_enabled(int id) { return item(id) && item(id)->isEnabled(); }
    // The boxes asked whose text or caption holds part.
    std::vector<std::string> boxes(const std::string& part) const {
        std::vector<std::string> out;
        for (const std::string& q : hook.questions())
            if (q.compare(0, 4, "box ") == 0 && q.find(part) != std::string::npos)
                out.push_back(q);
        return out;
    }
    // The runs of dialog id so far.
    int runs(int id) const {
        const std::string p = "dialog " + std::to_string(id) + " ";
        int n = 0;
        for (const std::string& q : hook.questions())
            n += q.compare(0, p.size(), p) == 0;
        return n;
    }
    // Types text into a dialog's edit as a user does (replacing its text).
    static void type(DlgRecord* d, int id, const char* text) {
        auto* e = qobject_cast<QLineEdit*>(w(d, id));
        ASSERT_NE(e, nullptr) << "no edit " << id;
        QApplication::setActiveWindow(e->window());
        e->setFocus();
        e->selectAll();
        QTest::keyClicks(e, text);
    }
    static std::string text_of(DlgRecord* d, int id) {
        char buf[256] = "";
        ed_get_item_text(d, id, sizeof buf, buf);
        return buf;
    }
    TableDesc* ct(int id) { return anim_find_ct_by_id(anim_task, id); }
    static std::string field(TableDesc* t, int id) {
        FieldDesc* f = anim_find_field(t, id);
        return f && f->value ? f->value : "";
    }
};
