// scr_sched: the script scheduler of the run time.
//
// The scheduler runs the event subs of scripted graphic objects
// cooperatively on the one thread of the run-time display that drives it.
// Events arrive from the TSO class procedure, from tag-event notifications
// and from the drawing lifecycle; each waits in one waiting queue until the
// rules below let it become a script thread (script/scr_thread.h) in the
// run queue; the host then calls run() repeatedly, and each call runs a
// bounded number of slices round robin.  Scripts can hold the processor
// between slices (Critical) and lock the real-time database (LockRTDB).  A
// thread that ends with a run-time error is reported in a message box.
//
// There is at most one scheduler, made by the run-time host; the programs
// of this system never make one, so every entry point that reaches the
// scheduler through scr_scheduler() finds none and returns at once.
//
// Queue rules:
//   - a tag event merges into a waiting tag event of the same object and
//     sub (names without case): the waiting one takes the new triggers;
//   - a MOUSEMOVE behind a waiting MOUSEMOVE of the same object (the last
//     waiting event) merges into it (the waiting one takes the position);
//   - a dispatch pass moves waiting events, in order, into the run queue:
//     at most 500 minus the queued threads (closing: every waiting event of
//     an unloaded object and no other); a tag event waits while its object
//     has a thread of the same tag sub or a DRAWLOAD thread; any other event
//     but DRAWLOAD waits while its object has a thread that is not a tag
//     event's; so an object has at most one non-tag thread, and one thread
//     per tag sub.
// Every step that touches the queues runs between host_lock and
// host_unlock; a slice of a script thread runs outside that bracket.
//
// Failures are caught per step and shown through scr_message_box with the
// caption text of gro_error: gro_estartevent (post_event), gro_efinishanim
// (run_event_now), gro_erunscript (run, close_drawing), gro_esetrunerr
// (scr_set_run_error_text); each formatted with the exception's text.
// A run-time error of a finished thread shows gro_erunthr (code, error
// text, the failing module's location, the line counted in the user's
// text, the event's sub suffix, the event object's location), or
// gro_erunthrdsc with the last run error text added when one was set.
//
// Per object the scheduler keeps a ScriptEntry, made with the object's
// first queued event or instance; the entry holds a reference on the
// object.  The entry goes (reference released) when the object is
// unloaded and has neither waiting events nor threads, when it is
// forgotten (destroyed while the run time is active) and with the
// scheduler.
#pragma once

#include <cstdint>

#include "base/uhash.h"
#include "base/ulist.h"
#include "outside/kvbasic/kvb.h"

class ScriptObject;
class ScriptEvent;
class ScriptThread;
class ScriptInstance;
struct DrawingRecord;

enum {
    SCR_RUN_QUEUE_MAX = 500,     // threads a normal dispatch pass fills the run queue to
    SCR_ERR_END_POINTING = 0x7FFF, // error code not reported for ENDPOINTEDAT of an inactive drawing
};

// Member ids of the object model's routines the scheduler answers
// (scr_scheduler_dispatch).
enum {
    SCR_ID_LOCKRTDB = 72,
    SCR_ID_UNLOCKRTDB = 73,
    SCR_ID_CRITICAL = 74,
    SCR_ID_ENDCRITICAL = 75,
};

// What the scheduler keeps for one scripted object.
class ScriptEntry : public uObject {
public:
    ScriptEntry() = default;
    ~ScriptEntry() override = default;

    uList waiting{0};                 // the object's waiting events (not owned)
    uList threads{0};                 // the object's threads in the run queue (not owned)
    ScriptInstance* instance = nullptr; // the object's script instance, or null
};

class ScriptScheduler : public uObject {
public:
    // Empty queues and counts.  A scheduler that exists already raises -1
    // gro_eschedstart; else this one becomes the one (scr_scheduler()).
    ScriptScheduler();
    ScriptScheduler(const ScriptScheduler&) = delete;
    ScriptScheduler& operator=(const ScriptScheduler&) = delete;
    // Under host_lock: no scheduler any more; every waiting event, thread
    // and instance is deleted and every object released.  Exceptions of the
    // teardown are swallowed.
    ~ScriptScheduler() override;

    // ---- entry points ----
    // Accepts event (owned from here on) for object by the queue rules;
    // a failure shows gro_estartevent and the event is deleted.
    void post_event(ScriptObject* object, ScriptEvent* event);
    // When object has an entry: a thread for event at once (make_thread
    // (event, 0)), bypassing the waiting queue; else the event is deleted.
    // A failure shows gro_efinishanim (object name, text).
    void run_event_now(ScriptObject* object, ScriptEvent* event);
    // 1 when the object's entry lists a waiting start-up event (kind 12).
    int has_waiting_startup(const ScriptObject* object) const;
    // The host's periodic call: dispatch, then at most slices slices (more
    // while the RTDB lock is held), see scr_sched.cpp.
    void run(int slices);
    // The drawing closes (its objects were told to unload): the threads of
    // unloaded objects run to their end, then the drawing's waiting events
    // are dropped.
    void close_drawing(DrawingRecord* drawing);
    // The object is destroyed: its waiting events and threads are deleted,
    // its instance deleted, its entry removed and the object released.
    // Nothing without an entry.  Not called from a slice of the object's
    // own thread.
    void forget_object(ScriptObject* object);
    // Critical count + 1 / - 1 (never below 0).
    void enter_critical();
    void leave_critical();
    // enter_critical, the kernel's database lock for the run-time task
    // (rtanim_task), RTDB lock count + 1.
    void lock_rtdb();
    // Only while the lock count is above 0: the kernel's unlock, count - 1,
    // leave_critical.
    void unlock_rtdb();
    // out := the text of "gro_rterr<code>", or "" when the catalogue has
    // no such key.  Returns out.
    static char* run_error_text(int32_t code, char* out, int size);

    // ---- the steps behind the queue rules (used above; public for tests) ----
    ScriptEntry* entry_of(const ScriptObject* object) const; // null when none
    ScriptEntry* entry_for(ScriptObject* object);            // made when missing (reference taken)
    void queue_event(ScriptEvent* event);
    void unlink_event(ScriptEvent* event);
    ScriptEvent* find_queued_tag_event(const ScriptEvent* tag_event) const;
    ScriptThread* find_tag_thread(const ScriptEvent* tag_event) const;
    ScriptThread* find_drawload_thread(const ScriptEvent* event) const;
    ScriptThread* find_non_tag_thread(const ScriptObject* object) const;
    ScriptInstance* instance_for(ScriptObject* object);
    // Moves waiting events into the run queue by the rules; a library
    // exception ends the pass quietly.  closing: the closing pass.
    void dispatch_events(int closing);
    // A thread for event (owned; deleted when no thread can be made) put at
    // the end (at_tail) or, while Critical holds a head, right behind it,
    // else at the front.  Returns the thread.
    ScriptThread* make_thread(ScriptEvent* event, int at_tail);
    // One slice of the head thread (see scr_sched.cpp); 1 when it finished.
    int run_slice();
    void report_thread_error(ScriptThread* thread);
    void finish_head_thread();
    void release_if_idle(ScriptObject* object, ScriptEntry* entry);
    void rotate_head_thread();
    int any_unloading_thread() const;
    ScriptInstance* find_instance_by_module(const kvb_script* module) const;

    // ---- state ----
    ScriptEvent* first_waiting() const { return wait_first_; }
    ScriptEvent* last_waiting() const { return wait_last_; }
    int waiting_count() const { return wait_count_; }
    ScriptThread* head_thread() const { return run_first_; }
    ScriptThread* last_thread() const { return run_last_; }
    int thread_count() const { return run_count_; }
    ScriptInstance* first_instance() const { return inst_first_; }
    int instance_count() const { return inst_count_; }
    int critical_count() const { return critical_; }
    int rtdb_lock_count() const { return rtdb_locks_; }
    int entry_count() const { return map_.count(); }

private:
    void forget_entry(ScriptObject* object, ScriptEntry* entry);
    void unlink_thread(ScriptThread* thread);
    void unlink_instance(ScriptInstance* instance);
    void run_steps(int closing, int slices);

    uHashMap map_;                      // ScriptObject -> ScriptEntry (values owned)
    ScriptEvent* wait_first_ = nullptr; // waiting queue
    ScriptEvent* wait_last_ = nullptr;
    int wait_count_ = 0;
    ScriptThread* run_first_ = nullptr; // run queue; the first is the head
    ScriptThread* run_last_ = nullptr;
    int run_count_ = 0;
    ScriptInstance* inst_first_ = nullptr; // instance list
    ScriptInstance* inst_last_ = nullptr;
    int inst_count_ = 0;
    int32_t critical_ = 0;   // Critical nesting count
    int32_t rtdb_locks_ = 0; // RTDB lock count
};

// The one scheduler, or null (always null in the programs of this system).
ScriptScheduler* scr_scheduler(void);
// 1 while a scheduler exists.
int scr_scheduler_exists(void);

// When a scheduler exists, under host_lock: the last run error text :=
// text (null empties it); a failure shows gro_esetrunerr.
void scr_set_run_error_text(const char* text);
// The last run error text (never null).
const char* scr_run_error_text_last(void);

// The scheduler hook of the drawing module (run_scheduler of the script
// layer's registration record): run (slices) when a scheduler exists.
void scr_run_scheduler(int slices);

// The extension dispatch a run-time host registers in place of the empty
// one (scr_setup_extensions_impl): LockRTDB, UnlockRTDB, Critical and
// EndCritical go to the scheduler's calls; other ids and no scheduler: 0.
int32_t scr_scheduler_dispatch(kvb_thread* thread, int32_t id, int32_t argc, const int32_t* args);
