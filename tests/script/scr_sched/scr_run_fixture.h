// Fixture of the run-time script tests: program kind 0 on the test host,
// the kernel stand-in's simulated database, the engine started with the
// scheduler's dispatch, run
// mode on, and a drawing with scripted boxes whose scripts are compiled.
// The tests make the scheduler themselves.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/host.h"
#include "graphics/drw.h"
#include "graphics/drwname.h"
#include "graphics/gobj.h"
#include "graphics/gr_event.h"
#include "graphics/gr_lists.h"
#include "graphics/gupcall.h"
#include "graphics/rtanim.h"
#include "outside/qvkernel/qvk.h"
#include "script/scr_event.h"
#include "script/scr_init.h"
#include "script/scr_object.h"
#include "script/scr_sched.h"
#include "script/scr_thread.h"
#include "script/scr_tso.h"
#include "graphics/gobj_class.h"
#include "tests/script/scr_app.h"
#include "tests/script/scr_fixture.h"
#include "tests/support/tempdir.h"

enum {
    RUN_TASK = 7, // the run-time task's kernel number in these tests
};

// The run-time host's registration: the scheduler's dispatch.
inline int scr_run_test_setup_extensions(void) {
    return scr_setup_extensions_impl(scr_engine(), scr_scheduler_dispatch);
}

class ScrRunTest : public ScrTest {
protected:
    void SetUp() override {
        ScrTest::SetUp();
        set_kind(PK_RUNTIME);
        gup_reset();
        ASSERT_EQ(scr_install_hooks(), 0);
        ScrProgramHooks hooks{};
        hooks.setup_extensions = scr_run_test_setup_extensions;
        scr_set_program_hooks(&hooks);
        ASSERT_EQ(scr_start_engine(dir_.path().c_str()), 0);
        qvk_sim_start();
        ASSERT_EQ(qvk_sim_add_table(1, QVK_ANALOG, 16), 0); // the tags 0x000n0001 of the tests
        rtanim_task = RUN_TASK;
        gobj_run_mode = 1;
        scr_runtime_error() = ScrRuntimeError{};
        path_ = dir_.path() + "/run.g";
        drw_set_current("SHARED", path_.c_str());
        d_ = drw_new(nullptr);
        ASSERT_NE(d_, nullptr);
        root_ = ScrApp::named(d_, "ROOT", "", "#1000", ObjRect{0, 0, 640, 480});
        ASSERT_NE(root_, nullptr);
        gobj_append(&d_->objects, root_);
        d_->object_count = 1;
    }

    void TearDown() override {
        sched_.reset();
        if (d_ != nullptr) {
            drw_free(d_);
        }
        gobj_run_mode = 0;
        rtanim_task = 0;
        gr_mouse_grabber = nullptr;
        gr_grabber_drawing = nullptr;
        gr_pointed_object = nullptr;
        gr_pointed_drawing = nullptr;
        qvk_sim_stop();
        gup_reset();
        ScrTest::TearDown();
    }

    // A box (id, rect) with a TSO whose script has a sub for each GUI event
    // name given (Click, MouseDown, DrawLoad ...; "Tag:<name>" a tag event
    // sub <name>), with the argument list each takes; compiled.  Returns
    // the TSO.
    ObjRecord* scripted(const char* id, ObjRect rect, std::vector<std::string> subs,
                        const TriggerGroupList* events = nullptr, const char* extra = "") {
        ObjRecord* box = ScrApp::named(d_, "BOX", id, id, rect);
        EXPECT_NE(box, nullptr);
        gobj_append(&d_->objects, box);
        d_->object_count++;
        ObjRecord* t = gobj_create_attached(d_, box, GT_TSO);
        EXPECT_NE(t, nullptr);
        gobj_append(&box->first_attached, t);
        box->attached_count++;
        ScriptObject* s = scr_get_script_object(t);
        uString prefix;
        s->set_drawing_and_object(d_, t);
        s->entry_prefix(prefix);
        std::string text;
        std::vector<const char*> names;
        for (const std::string& sub : subs) {
            std::string name = sub;
            std::string args = "";
            if (sub.rfind("Tag:", 0) == 0) {
                name = sub.substr(4);
            } else {
                names.push_back(sub.c_str());
                if (sub == "Click" || sub == "MouseDown" || sub == "MouseUp")
                    args = "(Button As Integer, X As Long, Y As Long)";
                else if (sub == "MouseMove" || sub == "BeginPointedAt" || sub == "EndPointedAt")
                    args = "(X As Long, Y As Long)";
            }
            text += "Sub " + std::string(prefix.c_str()) + name + args + "\nEnd Sub\n";
        }
        text += extra;
        names.push_back(nullptr);
        s->set_script(d_, box, text.c_str(), names.data(), events);
        EXPECT_EQ(s->compile(box, 0), 0) << s->error.text.c_str() << " line " << s->error.line;
        return t;
    }

    static ScriptObject* so(ObjRecord* tso) { return scr_get_script_object(tso); }

    // The full sub name of a suffix for the script of tso.
    static std::string sub(ObjRecord* tso, const char* suffix) {
        uString prefix;
        so(tso)->entry_prefix(prefix);
        return std::string(prefix.c_str()) + suffix;
    }

    // Sets the fake runner's plan of a sub.
    void plan(ObjRecord* tso, const char* suffix, std::vector<kvb_fake_step> steps) {
        ASSERT_EQ(kvb_fake_plan(scr_engine(), sub(tso, suffix).c_str(), steps.data(),
                                static_cast<int>(steps.size())),
                  1);
    }

    void make_scheduler() { sched_ = std::make_unique<ScriptScheduler>(); }

    static MouseEvent* mouse(ObjRecord* tso, int id, int button, int x, int y) {
        MouseArgs a;
        a.set_position(ScrPoint{x, y});
        return new MouseEvent(so(tso), a, id, button);
    }
    static GuiEvent* gui(ObjRecord* tso, int id) { return new GuiEvent(so(tso), id); }

    // The kinds of the waiting events, in order.
    std::vector<int> waiting_kinds() const {
        std::vector<int> out;
        for (ScriptEvent* e = sched_->first_waiting(); e != nullptr; e = e->next)
            out.push_back(e->kind());
        return out;
    }
    // The kinds of the queued threads' events, head first.
    std::vector<int> thread_kinds() const {
        std::vector<int> out;
        for (ScriptThread* t = sched_->head_thread(); t != nullptr; t = t->next)
            out.push_back(t->event()->kind());
        return out;
    }

    // The texts of the message boxes with the caption of gro_error.
    static std::vector<std::string> error_boxes() {
        std::vector<std::string> out;
        for (const TestHostCall& c : testhost_calls_of("host_message_box"))
            if (c.args.size() >= 2 && c.args[1] == uMsgText("gro_error"))
                out.push_back(c.args[0]);
        return out;
    }

    TestTempDir dir_{"scrrun"};
    std::string path_;
    DrawingRecord* d_ = nullptr;
    ObjRecord* root_ = nullptr;
    std::unique_ptr<ScriptScheduler> sched_;
};
