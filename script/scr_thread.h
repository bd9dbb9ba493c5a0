// scr_thread: script instances and script threads of the run time.
//
// At run time every event of a scripted object runs one sub of the object's
// script on an engine thread.  The script scheduler (script/scr_sched.h)
// keeps one ScriptInstance per scripted object: a runnable engine script
// made from a private copy of the object's compiled code, so that
// recompiling the object does not disturb running threads.  It keeps one
// ScriptThread per event: the thread creates its engine thread at the
// event's sub, hands it the event's arguments and runs it slice by slice.
// The programs of this system never drive a scheduler; these classes serve
// the run-time host and are tested against the engine's fake runner.
//
// Failures of ScriptThread::start raise the library exception, code -1
// (UEX_SCRIPT) unless stated, with a text by the engine's entry check:
//   2  gro_inventrypt (sub)       9  gro_entwrongtyp (sub)
//   10 gro_badargtype (sub)       11 gro_badargcount (sub)
//   12 gro_badsymbtable (sub)     13 gro_badretargtyp (sub)
//   any other gro_errcreatethr (sub, result)
// and by the thread creation: error 1 the out-of-memory exception (-2,
// gro_nomem), error 2 gro_inventrypt (sub), any other gro_errcreatethr
// (sub, error); a refused stack size gro_errsetstack (the thread then keeps
// its engine thread until it is ended).  The constructor of ScriptThread
// raises -6 gro_invnullarg without an instance or an event.
//
// Instances and threads are used only on the thread that drives the
// scheduler; the owner window is a setting of the one shared engine
// instance and is set again before every slice.
#pragma once

#include <cstdint>

#include "base/uobject.h"
#include "outside/kvbasic/kvb.h"
#include "script/scr_code.h"

class ScriptObject;
class ScriptEvent;

enum {
    SCR_THREAD_STACK = 8192, // stack size given to every script thread
};

class ScriptInstance : public uObject {
public:
    // Remembers object (not owned, no reference taken), copies its compiled
    // code and makes an engine script of the copy on the shared engine.
    // When that raises, the failure is shown (gro_erunscript with the
    // exception's text, a newline and "(" describe() ")", caption
    // gro_error, through scr_message_box) and the instance exists without a
    // script.  Raises only -2 when memory runs out.
    explicit ScriptInstance(ScriptObject* object);
    ScriptInstance(const ScriptInstance&) = delete;
    ScriptInstance& operator=(const ScriptInstance&) = delete;
    // Destroys the engine script (its threads must be ended before).
    ~ScriptInstance() override;

    kvb_script* script() const { return script_; }
    ScriptObject* script_object() const { return object_; }
    // The prologue line count of the copied code.
    int32_t prologue_lines() const { return code_.prologue_lines(); }
    // The engine's entry check against the copied code: 0 valid, else the
    // engine's result (2, 9-13), -1 without code.
    int check_entry(kvb_entry* entry) const { return code_.check_entry(entry); }
    // 1 when the instance belongs to object.
    int is_for(const ScriptObject* object) const { return object_ == object ? 1 : 0; }
    // 1 when an engine script was made.
    int has_script() const { return script_ != nullptr ? 1 : 0; }
    // "domain:drawing:object" of the script object ("" without one), in one
    // static text that every call reuses.
    const char* describe() const;

    ScriptInstance* prev = nullptr; // links of the scheduler's instance list
    ScriptInstance* next = nullptr;

private:
    ScriptObject* object_;      // the scripted object (not owned)
    kvb_script* script_;        // the engine script, or null
    CompiledScript code_;       // private copy of the object's code
};

class ScriptThread : public uObject {
public:
    // A thread of instance for event (owned from here on).  Either missing
    // raises -6 gro_invnullarg (a given event is then deleted).
    ScriptThread(ScriptInstance* instance, ScriptEvent* event);
    ScriptThread(const ScriptThread&) = delete;
    ScriptThread& operator=(const ScriptThread&) = delete;
    // end(), then the event is deleted.
    ~ScriptThread() override;

    // Creates the engine thread (see the head of this file): entry check,
    // kvb_create_thread, the thread as user data (code 5), the event's
    // arguments, the stack size SCR_THREAD_STACK (code 9).
    void start();
    // One slice: start() first without an engine thread (its exceptions go
    // to the caller); nothing more without a thread or while it waits
    // (state 1); else the shared engine's owner window (code 4) := the top
    // window of the script object's drawing surface (0 without drawing or
    // surface), and one kvb_run_slice.
    void run_slice();
    // 1 without an engine thread or when its state is 0, else 0.
    int is_finished() const;
    // A thread not finished is terminated (code 11); then destroyed; the
    // handle is cleared.  Nothing without a thread.
    void end();
    // The module (engine script) of the thread's run-time error (code 18
    // value 1), else the module it started in (value 0); null without a thread.
    kvb_script* module_name() const;
    ScriptObject* script_object() const;
    int is_for(const ScriptObject* object) const { return script_object() == object ? 1 : 0; }
    // Engine codes 1 and 2 on the thread; 0 and null without one.
    int32_t error_number() const;
    const char* error_text() const;

    ScriptEvent* event() const { return event_; }
    ScriptInstance* instance() const { return instance_; }
    kvb_thread* handle() const { return thread_; }

    ScriptThread* prev = nullptr; // links of the scheduler's run queue
    ScriptThread* next = nullptr;

private:
    kvb_thread* thread_ = nullptr; // the engine thread, null until started
    ScriptInstance* instance_;     // the instance (not owned)
    ScriptEvent* event_;           // the event (owned)
};
