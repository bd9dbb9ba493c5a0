// ed_script_editors: fake script editors (tests/src/drafon/dialogs/
// fake_editor.h) serving the sessions the editor opens while a shell test
// runs, and an object script opened on a box of a drawing.
#pragma once

#include "tests/src/drafon/dialogs/fake_editor.h"

#include <cstring>
#include <memory>
#include <vector>

#include "graphics/drw.h"
#include "graphics/gobj.h"
#include "graphics/gobj_class.h"
#include "graphics/gobj_data.h"
#include "script/scr_object.h"
#include "src/drafon/dialogs/dlg_anim.h"
#include "src/drafon/dialogs/objscr.h"
#include "src/drafon/core/ed_context.h"
#include "src/drafon/shell/ed_sel.h"

class FakeScriptEditors {
public:
    FakeScriptEditors() {
        sed_set_connector([this](std::string* err) -> Link* {
            if (refuse) {
                *err = "no script editor";
                return nullptr;
            }
            int sv[2];
            if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) {
                *err = "no socketpair";
                return nullptr;
            }
            editors.push_back(std::make_unique<FakeEditor>(sv[1], true));
            return link_open_fd(sv[0], err);
        });
    }
    // Closes the libraries and every session left, before the editors go.
    ~FakeScriptEditors() {
        objscr_close_libraries(nullptr);
        while (SedHandle h = sed_anim_first())
            sed_close_session(h);
        sed_set_connector(nullptr);
        editors.clear();
    }
    FakeScriptEditors(const FakeScriptEditors&) = delete;
    FakeScriptEditors& operator=(const FakeScriptEditors&) = delete;

    FakeEditor& last() { return *editors.back(); }

    // Opens the script of a new box of d (named name when it has none, the
    // fixture frees it with forget_name) through the Script command.  The
    // session's script editor, or null when none opened.  With trigger, the
    // box's script has the tag event "Level" on that trigger.
    FakeEditor* open_object_script(EditorContext* ctx, DrawingRecord* d,
                                   const char* trigger = nullptr) {
        if (!d->name) {
            d->name = strdup("pump.g");
            gave_name_ = d;
        }
        if (!d->objects)
            d->objects = gobj_create(d, "ROOT");
        ObjRecord* o = gobj_create(d, "BOX");
        if (!o)
            return nullptr;
        static int next_id = 1001; // each box its own identifier "#n"
        std::snprintf(o->id, sizeof o->id, "#%d", next_id++);
        gobj_append(&d->objects, o);
        d->object_count++;
        if (trigger) {
            ObjRecord* a = gobj_create_attached(d, o, GT_TSO);
            a->parent = o;
            a->next = o->first_attached;
            o->first_attached = a;
            o->attached_count++;
            auto* g = new TriggerGroup("Level");
            g->add_trigger(trigger, 2301, 1);
            scr_get_script_object(a)->tag_events.append(g);
        }
        ctx->current = d;
        ed_sel_alloc(ctx, 2);
        ed_sel_add(ctx, o);
        size_t before = editors.size();
        objscr_cmd_script(ctx, 51);
        return editors.size() > before ? &last() : nullptr;
    }
    // Frees the name open_object_script gave.
    void forget_name() {
        if (gave_name_) {
            free(gave_name_->name);
            gave_name_->name = nullptr;
            gave_name_ = nullptr;
        }
    }

    std::vector<std::unique_ptr<FakeEditor>> editors;
    bool refuse = false; // no script editor starts

private:
    DrawingRecord* gave_name_ = nullptr;
};
