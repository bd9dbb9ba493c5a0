// scr_sched: the script scheduler (see scr_sched.h).
#include "script/scr_sched.h"

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/host.h"
#include "base/uexception.h"
#include "base/ustring.h"
#include "graphics/drw.h"
#include "graphics/gobj_class.h"
#include "graphics/rtanim.h"
#include "outside/qvkernel/qvk.h"
#include "script/scr_engine.h"
#include "script/scr_event.h"
#include "script/scr_object.h"
#include "script/scr_thread.h"

namespace {

// Queues script events and runs them as cooperative script threads that take turns, one slice at a
// time. A posted event waits both in one global list and in its object's entry in map_.
// dispatch_events turns it into a thread once the object's other threads allow it, and run gives
// slices to the head of the run list. run_steps then ends that thread or moves it to the tail. The
// counters critical_ and rtdb_locks_ belong to the scheduler, not to a thread, and keep the head
// in place while they are raised. Code that changes the lists does so under host_lock, but a slice
// itself runs without it.
int g_exists = 0;                  // 1 while a scheduler exists
ScriptScheduler* g_sched = nullptr; // the one scheduler
uString g_run_error_text;          // the last run error text

enum {
    KIND_DRAWLOAD = 3,
    KIND_ENDPOINTEDAT = 5,
    KIND_MOUSEMOVE = 10,
    KIND_STARTUP = 12,
    KIND_TAG = 16,
    MESSAGE_MAX = 4096, // longest message shown
};

// Takes n out of the doubly linked list first..last (prev/next members)
// and clears its links.
template <class Node>
void unlink_node(Node* n, Node*& first, Node*& last) {
    // The end pointers move only when n really is that end. With A B C, taking out A makes B the
    // first and clears B->prev; taking out the only node leaves both ends null. The counts are the
    // caller's business.
    if (n->prev != nullptr) {
        n->prev->next = n->next;
    } else if (first == n) {
        first = n->next;
    }
    if (n->next != nullptr) {
        n->next->prev = n->prev;
    } else if (last == n) {
        last = n->prev;
    }
    n->prev = n->next = nullptr;
}

// Shows the current exception's text formatted by key, caption gro_error.
void show_failure(const char* key) {
    char text[MESSAGE_MAX];
    // Reads the text of the current exception, so it must be called while handling one. The
    // callers here give back their own host_lock before the message box opens.
    scr_format_key(text, sizeof text, key, "s", uException::text());
    scr_message_box(text, uMsgText("gro_error"));
}

// "domain:drawing:object" of a script object.
std::string location(const ScriptObject* o) {
    if (o == nullptr) {
        return "";
    }
    return std::string(o->domain()) + ":" + o->drawing_name() + ":" + o->object_name();
}

// host_lock for the life of a block.
struct HostLock {
    // The lock must nest: report_thread_error runs with it held and calls find_instance_by_module,
    // which takes it again.
    HostLock() { host_lock(); }
    ~HostLock() { host_unlock(); }
    HostLock(const HostLock&) = delete;
    HostLock& operator=(const HostLock&) = delete;
};

} // namespace

// ---- Life ---------------------------------------------------------------------------------

ScriptScheduler::ScriptScheduler() {
    // Objects are released by hand, while entries taken out by map_.remove or map_.clear are not
    // deleted here: the map owns its values but not its keys.
    map_.set_ownership(0, 1);
    // Tested before g_sched is set, so a failed second start leaves the first scheduler
    // registered.
    if (g_exists != 0) {
        scr_raise_key(UEX_SCRIPT, "gro_eschedstart", "");
    }
    g_exists = 1;
    g_sched = this;
}

// Takes things down in order of dependence: waiting events, threads, the instances those threads
// were made with, and last the entries and the object references.
ScriptScheduler::~ScriptScheduler() {
    host_lock();
    if (g_sched == this) {
        g_exists = 0;
        g_sched = nullptr;
    }
    try {
        for (ScriptEvent* e = wait_first_; e != nullptr;) {
            ScriptEvent* next = e->next;
            delete e;
            e = next;
        }
        wait_first_ = wait_last_ = nullptr;
        wait_count_ = 0;
        for (ScriptThread* t = run_first_; t != nullptr;) {
            ScriptThread* next = t->next;
            delete t;
            t = next;
        }
        run_first_ = run_last_ = nullptr;
        run_count_ = 0;
        for (ScriptInstance* i = inst_first_; i != nullptr;) {
            ScriptInstance* next = i->next;
            delete i;
            i = next;
        }
        inst_first_ = inst_last_ = nullptr;
        inst_count_ = 0;
        // The keys are copied out first because release may destroy an object, which must not
        // happen while the map still uses it as a key. The iterator is let go before the map is
        // cleared.
        std::vector<ScriptObject*> objects;
        uIterator it;
        uObject* key = nullptr;
        for (int ok = map_.first(it, &key, nullptr); ok != 0; ok = map_.next(it, &key, nullptr)) {
            objects.push_back(static_cast<ScriptObject*>(key));
        }
        it.release();
        map_.clear();
        for (ScriptObject* o : objects) {
            o->release();
        }
    } catch (...) {
        uException::check();
    }
    host_unlock();
}

// ---- Accepting events ------------------------------------------------------------------------

void ScriptScheduler::post_event(ScriptObject* object, ScriptEvent* event) {
    // A non-null event belongs to this call: it ends up queued, merged into a waiting event and
    // deleted, or deleted after a failure. The caller must not touch it afterwards.
    if (event == nullptr) {
        return;
    }
    (void)object; // the event names its object
    uException::reset();
    host_lock();
    try {
        if (event->kind() == KIND_TAG) {
            // A tag that changes faster than its script runs takes one place in the queue: the
            // newer event is merged into the one already waiting for the same object and sub
            // suffix, which keeps its position.
            TagEvent* waiting = dynamic_cast<TagEvent*>(find_queued_tag_event(event));
            TagEvent* newer = dynamic_cast<TagEvent*>(event);
            if (waiting != nullptr && newer != nullptr) {
                waiting->merge(*newer);
                delete event;
                host_unlock();
                return;
            }
        } else if (event->kind() == KIND_MOUSEMOVE && wait_last_ != nullptr &&
                   wait_last_->object() == event->object() && wait_last_->kind() == KIND_MOUSEMOVE) {
            // Only the very last event of the whole queue can absorb a mouse move, so moves are
            // never merged across another event. Move, move, startup, move for one object leaves
            // three events: move, startup, move.
            MouseEvent* waiting = dynamic_cast<MouseEvent*>(wait_last_);
            MouseEvent* newer = dynamic_cast<MouseEvent*>(event);
            if (waiting != nullptr && newer != nullptr) {
                waiting->merge(*newer);
                delete event;
                host_unlock();
                return;
            }
        }
        queue_event(event);
    } catch (...) {
        uException::check();
        // A failed queue_event leaves the event unlinked: it goes here.
        delete event;
        host_unlock();
        show_failure("gro_estartevent");
        return;
    }
    host_unlock();
}

// Skips the waiting list and its rules: the thread goes to the front of the run list, even when
// that list is at its limit, and gets its slices from run later. An object without an entry, one
// that has had no event queued so far or has been forgotten, gets nothing and the event is
// deleted.
void ScriptScheduler::run_event_now(ScriptObject* object, ScriptEvent* event) {
    uException::reset();
    host_lock();
    try {
        if (entry_of(object) != nullptr) {
            make_thread(event, 0);
        } else {
            delete event;
        }
    } catch (...) {
        // When make_thread throws it has already deleted the event, so nothing is freed here.
        uException::check();
        host_unlock();
        std::string text = uException::text();
        char message[MESSAGE_MAX];
        scr_format_key(message, sizeof message, "gro_efinishanim", "ss",
                       object != nullptr ? object->object_name() : "", text.c_str());
        scr_message_box(message, uMsgText("gro_error"));
        return;
    }
    host_unlock();
}

// Looks at waiting events only: once the startup event has become a thread the answer is 0, even
// while that thread still runs.
int ScriptScheduler::has_waiting_startup(const ScriptObject* object) const {
    ScriptEntry* entry = entry_of(object);
    if (entry == nullptr) {
        return 0;
    }
    uIterator it;
    for (uObject* p = entry->waiting.first(it); p != nullptr; p = entry->waiting.next(it)) {
        if (static_cast<ScriptEvent*>(p)->kind() == KIND_STARTUP) {
            return 1;
        }
    }
    return 0;
}

// ---- Entries and queues -----------------------------------------------------------------------

ScriptEntry* ScriptScheduler::entry_of(const ScriptObject* object) const {
    if (object == nullptr) {
        return nullptr;
    }
    return static_cast<ScriptEntry*>(map_.lookup(static_cast<const uObject*>(object)));
}

// Finds or creates the entry. A new entry holds one reference on the object, given back by
// forget_entry or the destructor, so the object outlives its queued events and threads.
ScriptEntry* ScriptScheduler::entry_for(ScriptObject* object) {
    ScriptEntry* entry = entry_of(object);
    if (entry != nullptr) {
        return entry;
    }
    entry = uNew<ScriptEntry>();
    try {
        map_.insert(static_cast<uObject*>(object), entry);
    } catch (...) {
        uException::check();
        delete entry;
        throw;
    }
    // Taken only after the insert succeeded, so a failed insert leaves the reference count as it
    // was.
    object->add_ref();
    return entry;
}

void ScriptScheduler::queue_event(ScriptEvent* event) {
    ScriptEntry* entry = entry_for(event->object());
    // This append can throw and therefore comes before the global list is touched: post_event
    // relies on a failed event being in no global list when it deletes it.
    entry->waiting.append(event);
    event->next = nullptr;
    event->prev = wait_last_;
    if (wait_last_ != nullptr) {
        wait_last_->next = event;
    } else {
        wait_first_ = event;
    }
    wait_last_ = event;
    wait_count_++;
}

// Takes the event out of both lists without deleting it; the caller then owns it and either
// deletes it or hands it to make_thread.
void ScriptScheduler::unlink_event(ScriptEvent* event) {
    ScriptEntry* entry = entry_of(event->object());
    if (entry != nullptr) {
        entry->waiting.remove(event);
    }
    unlink_node(event, wait_first_, wait_last_);
    wait_count_--;
}

// Leaves the thread in its entry's list. Code that ends a thread removes it there as well, while
// code that only moves it links it again and raises run_count_ back.
void ScriptScheduler::unlink_thread(ScriptThread* t) {
    unlink_node(t, run_first_, run_last_);
    run_count_--;
}

void ScriptScheduler::unlink_instance(ScriptInstance* i) {
    unlink_node(i, inst_first_, inst_last_);
    inst_count_--;
}

ScriptEvent* ScriptScheduler::find_queued_tag_event(const ScriptEvent* tag_event) const {
    ScriptEntry* entry = entry_of(tag_event->object());
    if (entry == nullptr) {
        return nullptr;
    }
    uIterator it;
    for (uObject* p = entry->waiting.first(it); p != nullptr; p = entry->waiting.next(it)) {
        ScriptEvent* e = static_cast<ScriptEvent*>(p);
        if (e->kind() == KIND_TAG && e->object() == tag_event->object() &&
            strcasecmp(e->sub_suffix(), tag_event->sub_suffix()) == 0) {
            return e;
        }
    }
    return nullptr;
}

ScriptThread* ScriptScheduler::find_tag_thread(const ScriptEvent* tag_event) const {
    ScriptEntry* entry = entry_of(tag_event->object());
    if (entry == nullptr) {
        return nullptr;
    }
    uIterator it;
    for (uObject* p = entry->threads.first(it); p != nullptr; p = entry->threads.next(it)) {
        ScriptThread* t = static_cast<ScriptThread*>(p);
        if (t->event()->kind() == KIND_TAG &&
            strcasecmp(t->event()->sub_suffix(), tag_event->sub_suffix()) == 0) {
            return t;
        }
    }
    return nullptr;
}

// The event only serves to name the object; its own kind and sub suffix play no part.
ScriptThread* ScriptScheduler::find_drawload_thread(const ScriptEvent* event) const {
    ScriptEntry* entry = entry_of(event->object());
    if (entry == nullptr) {
        return nullptr;
    }
    uIterator it;
    for (uObject* p = entry->threads.first(it); p != nullptr; p = entry->threads.next(it)) {
        ScriptThread* t = static_cast<ScriptThread*>(p);
        if (t->event()->kind() == KIND_DRAWLOAD) {
            return t;
        }
    }
    return nullptr;
}

ScriptThread* ScriptScheduler::find_non_tag_thread(const ScriptObject* object) const {
    ScriptEntry* entry = entry_of(object);
    if (entry == nullptr) {
        return nullptr;
    }
    uIterator it;
    for (uObject* p = entry->threads.first(it); p != nullptr; p = entry->threads.next(it)) {
        ScriptThread* t = static_cast<ScriptThread*>(p);
        if (t->event()->kind() != KIND_TAG) {
            return t;
        }
    }
    return nullptr;
}

// One instance serves all threads of an object. It is made for the first thread and stays until
// forget_entry, so later events of the object meet the same instance.
ScriptInstance* ScriptScheduler::instance_for(ScriptObject* object) {
    ScriptEntry* entry = entry_for(object);
    if (entry->instance != nullptr) {
        return entry->instance;
    }
    ScriptInstance* i = uNew<ScriptInstance>(object);
    i->next = nullptr;
    i->prev = inst_last_;
    if (inst_last_ != nullptr) {
        inst_last_->next = i;
    } else {
        inst_first_ = i;
    }
    inst_last_ = i;
    inst_count_++;
    entry->instance = i;
    return i;
}

// ---- Threads ---------------------------------------------------------------------------------------

void ScriptScheduler::dispatch_events(int closing) {
    // On closing every waiting event may start, whatever the limit. Otherwise only the free places
    // of the run list are filled; run_event_now can push run_count_ past the limit, and a budget
    // of zero or less then starts nothing.
    int budget = closing != 0 ? wait_count_ : SCR_RUN_QUEUE_MAX - run_count_;
    try {
        for (ScriptEvent* e = wait_first_; e != nullptr && budget > 0;) {
            // Read ahead, because unlink_event clears the links and make_thread may delete the
            // event.
            ScriptEvent* next = e->next;
            ScriptObject* o = e->object();
            bool stays;
            // While a drawing closes, only events of objects already marked unloaded may start.
            if (closing != 0 && o->unloaded == 0) {
                stays = true;
            } else if (e->kind() == KIND_TAG) {
                // A tag event waits for a running thread of the same tag and for the object's
                // DRAWLOAD thread, but may run beside threads of other tags.
                stays = find_tag_thread(e) != nullptr || find_drawload_thread(e) != nullptr;
            } else {
                // A DRAWLOAD event starts at once; other non-tag events run one at a time per
                // object. If STARTUP and MOUSEMOVE wait for an idle object, STARTUP becomes a
                // thread and is then found here, so MOUSEMOVE stays. A waiting event does not hold
                // up those of other objects behind it.
                stays = e->kind() != KIND_DRAWLOAD && find_non_tag_thread(o) != nullptr;
            }
            if (!stays) {
                unlink_event(e);
                make_thread(e, 1);
                budget--;
            }
            e = next;
        }
    } catch (...) {
        // The event that failed was deleted by make_thread; those not reached stay queued for the
        // next dispatch.
        uException::check();
    }
}

// Takes over the event in every case: on success it belongs to the thread, on failure it is
// deleted before the exception goes on.
ScriptThread* ScriptScheduler::make_thread(ScriptEvent* event, int at_tail) {
    ScriptThread* t = nullptr;
    try {
        ScriptObject* o = event->object();
        ScriptInstance* instance = instance_for(o);
        ScriptEntry* entry = entry_for(o);
        t = uNew<ScriptThread>(instance, event);
        entry->threads.append(t);
    } catch (...) {
        uException::check();
        if (t != nullptr) {
            delete t; // with the event
        } else {
            delete event;
        }
        throw;
    }
    // With A B in the run list, a new T gives A B T at the tail, T A B in front, and A T B in
    // front while a critical section is open.
    if (at_tail != 0 || run_first_ == nullptr) {
        t->prev = run_last_;
        t->next = nullptr;
        if (run_last_ != nullptr) {
            run_last_->next = t;
        } else {
            run_first_ = t;
        }
        run_last_ = t;
    } else if (critical_ > 0) {
        // Behind the head, which keeps the processor.
        t->prev = run_first_;
        t->next = run_first_->next;
        if (t->next != nullptr) {
            t->next->prev = t;
        } else {
            run_last_ = t;
        }
        run_first_->next = t;
    } else {
        t->prev = nullptr;
        t->next = run_first_;
        run_first_->prev = t;
        run_first_ = t;
    }
    run_count_++;
    return t;
}

void ScriptScheduler::finish_head_thread() {
    ScriptThread* t = run_first_;
    if (t == nullptr) {
        return;
    }
    // Object and entry are fetched before the thread is deleted, since release_if_idle needs them
    // afterwards; the entry's reference keeps the object alive until then.
    ScriptObject* o = t->script_object();
    ScriptEntry* entry = entry_of(o);
    if (entry != nullptr) {
        entry->threads.remove(t);
    }
    unlink_thread(t);
    delete t;
    if (entry != nullptr) {
        release_if_idle(o, entry);
    }
}

void ScriptScheduler::release_if_idle(ScriptObject* object, ScriptEntry* entry) {
    // A loaded object keeps its entry and instance even when idle. Only an unloaded one with
    // nothing waiting and nothing running is let go.
    if (object->unloaded == 0 || entry->waiting.count() != 0 || entry->threads.count() != 0) {
        return;
    }
    forget_entry(object, entry);
}

// Both lists of the entry must be empty. The object is released last, as that may destroy it; the
// caller may use neither entry nor object afterwards.
void ScriptScheduler::forget_entry(ScriptObject* object, ScriptEntry* entry) {
    if (entry->instance != nullptr) {
        unlink_instance(entry->instance);
        delete entry->instance;
        entry->instance = nullptr;
    }
    map_.remove(static_cast<uObject*>(object));
    object->release();
}

// Unlike release_if_idle this does not wait for the object to be unloaded or idle: its waiting
// events and threads are dropped without being run to their end.
void ScriptScheduler::forget_object(ScriptObject* object) {
    HostLock lock;
    ScriptEntry* entry = entry_of(object);
    if (entry == nullptr) {
        return;
    }
    // Events and threads name the object and its instance: they go first.
    while (entry->waiting.count() > 0) {
        ScriptEvent* e = static_cast<ScriptEvent*>(entry->waiting.at(0));
        unlink_event(e);
        delete e;
    }
    while (entry->threads.count() > 0) {
        ScriptThread* t = static_cast<ScriptThread*>(entry->threads.at(0));
        entry->threads.remove(t);
        unlink_thread(t);
        delete t;
    }
    forget_entry(object, entry);
}

// A B C becomes B C A. A lone thread stays where it is, and the count lowered by unlink_thread is
// raised again.
void ScriptScheduler::rotate_head_thread() {
    ScriptThread* t = run_first_;
    if (t == nullptr || t == run_last_) {
        return;
    }
    unlink_thread(t);
    t->prev = run_last_;
    run_last_->next = t;
    run_last_ = t;
    run_count_++;
}

// Covers unloaded objects of all drawings, so close_drawing also runs out threads of another
// drawing that is being unloaded.
int ScriptScheduler::any_unloading_thread() const {
    for (ScriptThread* t = run_first_; t != nullptr; t = t->next) {
        if (t->script_object()->unloaded != 0) {
            return 1;
        }
    }
    return 0;
}

ScriptInstance* ScriptScheduler::find_instance_by_module(const kvb_script* module) const {
    HostLock lock;
    for (ScriptInstance* i = inst_first_; i != nullptr; i = i->next) {
        if (module != nullptr && i->script() == module) {
            return i;
        }
    }
    return nullptr;
}

// ---- Running ---------------------------------------------------------------------------------------

int ScriptScheduler::run_slice() {
    // Cleared before each slice, so that a text found by report_thread_error was set during this
    // slice.
    scr_set_run_error_text(nullptr);
    ScriptThread* t = run_first_;
    if (t == nullptr) {
        return 0;
    }
    try {
        // Runs without host_lock, so the script can post events or start threads meanwhile; the
        // order of the list must be checked again afterwards.
        t->run_slice();
    } catch (...) {
        uException::check();
        // A thread that could not create its engine thread can never run:
        // it goes, or it would fail again at every later slice.
        if (t->handle() == nullptr && run_first_ == t) {
            HostLock lock;
            finish_head_thread();
        }
        throw;
    }
    int finished;
    host_lock();
    // run_steps works on the head, and without this it would end or rotate the wrong thread. If A
    // starts X during its slice, X A B is put back to A X B; then ending A leaves X B, and
    // rotating gives X B A, so X is next either way.
    if (run_first_ != t) {
        // A thread put in front during the slice runs next: the one that
        // ran is the head again for the steps that follow.
        unlink_thread(t);
        t->next = run_first_;
        if (run_first_ != nullptr) {
            run_first_->prev = t;
        } else {
            run_last_ = t;
        }
        run_first_ = t;
        run_count_++;
    }
    try {
        finished = t->is_finished();
        if (finished != 0) {
            report_thread_error(t);
        }
    } catch (...) {
        uException::check();
        host_unlock();
        throw;
    }
    host_unlock();
    return finished;
}

void ScriptScheduler::run_steps(int closing, int finished) {
    host_lock();
    try {
        // Only a finished thread can free a place or unblock a waiting event, so only then are
        // events dispatched. An unfinished one goes to the tail, unless a critical section is
        // open: then it keeps the head and gets the next slice too.
        if (finished != 0) {
            finish_head_thread();
            dispatch_events(closing);
        } else if (critical_ == 0) {
            rotate_head_thread();
        }
    } catch (...) {
        uException::check();
        host_unlock();
        show_failure("gro_erunscript");
        return;
    }
    host_unlock();
}

void ScriptScheduler::run(int slices) {
    uException::reset();
    host_lock();
    dispatch_events(0);
    host_unlock();
    int done = 0;
    // The limit is exceeded while a script holds the database lock, so that the lock is not kept
    // between calls. With slices 3, a lock taken in slice 3 and given back in slice 5 makes the
    // loop end after 5. The lock also counts as critical, so these extra slices go to its holder.
    while (run_first_ != nullptr && (done < slices || rtdb_locks_ > 0)) {
        int finished;
        try {
            finished = run_slice();
        } catch (...) {
            uException::check();
            show_failure("gro_erunscript");
            return;
        }
        run_steps(0, finished);
        done++;
    }
}

void ScriptScheduler::close_drawing(DrawingRecord* drawing) {
    uException::reset();
    try {
        host_lock();
        dispatch_events(1);
        host_unlock();
        while (any_unloading_thread() != 0) {
            // Threads of loaded objects are passed over, not run, while others are run out. In a
            // critical section the head must run even if its object is loaded, since nobody else
            // may have its turn. The head exists because any_unloading_thread has just found a
            // thread.
            if (critical_ == 0 && run_first_->script_object()->unloaded == 0) {
                HostLock lock;
                rotate_head_thread();
                continue;
            }
            int finished;
            try {
                finished = run_slice();
            } catch (...) {
                uException::check();
                show_failure("gro_erunscript");
                continue;
            }
            run_steps(1, finished);
        }
        HostLock lock;
        // Drops the events of this drawing that never started, such as those of objects not marked
        // unloaded.
        for (ScriptEvent* e = wait_first_; e != nullptr;) {
            ScriptEvent* next = e->next;
            ScriptObject* o = e->object();
            if (o->drawing() == drawing) {
                unlink_event(e);
                delete e;
                // The event is gone, but the entry's reference still keeps o valid for this
                // lookup.
                ScriptEntry* entry = entry_of(o);
                if (entry != nullptr) {
                    release_if_idle(o, entry);
                }
            }
            e = next;
        }
    } catch (...) {
        uException::check();
        show_failure("gro_erunscript");
    }
}

void ScriptScheduler::report_thread_error(ScriptThread* t) {
    // Called for every finished thread, with or without an error. A thread that ended without
    // giving back its locks would block the others for good, so all database locks are undone
    // here, and the line after the loop drops any Critical still open.
    while (rtdb_locks_ > 0) {
        unlock_rtdb();
    }
    critical_ = 0;
    ScriptEvent* ev = t->event();
    ScriptObject* o = ev->object();
    if (o->drawing() != nullptr) {
        gobj_redraw_flush(o->drawing());
    }
    ScrRuntimeError& state = scr_runtime_error();
    // No error is pending after a normal end. Otherwise the flag is cleared at once, so the same
    // error is not reported again for the next thread.
    if (state.pending == 0) {
        return;
    }
    state.pending = 0;
    char error_text[512];
    run_error_text(state.code, error_text, sizeof error_text);
    int line = state.line;
    std::string module_at;
    ScriptInstance* failing = find_instance_by_module(t->module_name());
    if (failing != nullptr) {
        module_at = location(failing->script_object());
        line -= failing->prologue_lines();
    }
    // This one error is passed over in silence when the object has no drawing or its window is not
    // active.
    if (state.code == SCR_ERR_END_POINTING && ev->kind() == KIND_ENDPOINTEDAT &&
        (o->drawing() == nullptr || (o->drawing()->window_flags & DRW_W_ACTIVE) == 0)) {
        return;
    }
    std::string event_at = location(o);
    char message[MESSAGE_MAX];
    if (*g_run_error_text.c_str() == 0) {
        scr_format_key(message, sizeof message, "gro_erunthr", "dssdss", static_cast<int>(state.code),
                       error_text, module_at.c_str(), line, ev->sub_suffix(), event_at.c_str());
    } else {
        scr_format_key(message, sizeof message, "gro_erunthrdsc", "dssdsss",
                       static_cast<int>(state.code), error_text, module_at.c_str(), line,
                       ev->sub_suffix(), event_at.c_str(), g_run_error_text.c_str());
    }
    scr_message_box(message, uMsgText("gro_error"));
}

// ---- Critical and the database lock ----------------------------------------------------------------

void ScriptScheduler::enter_critical() {
    // Calls nest: the section ends only when each has been matched by leave_critical, or when the
    // thread finishes.
    critical_++;
}

void ScriptScheduler::leave_critical() {
    // A surplus call is ignored; a negative count would no longer equal 0 and would stop run_steps
    // from rotating.
    if (critical_ > 0) {
        critical_--;
    }
}

void ScriptScheduler::lock_rtdb() {
    // Each lock opens a critical section too, so the holder keeps its turn and no other script
    // thread runs into the lock. Two calls leave both counters 2 higher and need two unlocks.
    enter_critical();
    qvk_lock(rtanim_task);
    rtdb_locks_++;
}

void ScriptScheduler::unlock_rtdb() {
    // An unlock without a lock must do nothing, or it would also end a critical section that the
    // script opened on its own.
    if (rtdb_locks_ <= 0) {
        return;
    }
    qvk_unlock(rtanim_task);
    rtdb_locks_--;
    leave_critical();
}

char* ScriptScheduler::run_error_text(int32_t code, char* out, int size) {
    if (out == nullptr || size <= 0) {
        return out;
    }
    char key[32];
    // Code 13 gives the key gro_rterr13. A lookup that returns the key itself counts as no text
    // and leaves out empty; a longer text is cut to size.
    std::snprintf(key, sizeof key, "gro_rterr%d", static_cast<int>(code));
    const char* text = uMsgText(key);
    std::snprintf(out, static_cast<size_t>(size), "%s", std::strcmp(text, key) == 0 ? "" : text);
    return out;
}

// ---- Module state -------------------------------------------------------------------------------------

ScriptScheduler* scr_scheduler(void) {
    return g_exists != 0 ? g_sched : nullptr;
}

int scr_scheduler_exists(void) {
    return g_exists;
}

void scr_set_run_error_text(const char* text) {
    if (g_exists == 0) {
        return;
    }
    host_lock();
    try {
        // Null clears the text. Without a scheduler the function returns before this and the old
        // text stays.
        g_run_error_text = text != nullptr ? text : "";
    } catch (...) {
        uException::check();
        host_unlock();
        show_failure("gro_esetrunerr");
        return;
    }
    host_unlock();
}

const char* scr_run_error_text_last(void) {
    // Points into the shared string, so the pointer must not be kept across a later change of the
    // text, which also happens at the start of each slice.
    return g_run_error_text.c_str();
}

void scr_run_scheduler(int slices) {
    ScriptScheduler* s = scr_scheduler();
    if (s != nullptr) {
        s->run(slices);
    }
}

// Connects the engine's statement ids to the scheduler. An unknown id or a missing scheduler is
// passed over, and the result is 0 in every case.
int32_t scr_scheduler_dispatch(kvb_thread*, int32_t id, int32_t, const int32_t*) {
    ScriptScheduler* s = scr_scheduler();
    if (s == nullptr) {
        return 0;
    }
    switch (id) {
    case SCR_ID_LOCKRTDB:
        s->lock_rtdb();
        break;
    case SCR_ID_UNLOCKRTDB:
        s->unlock_rtdb();
        break;
    case SCR_ID_CRITICAL:
        s->enter_critical();
        break;
    case SCR_ID_ENDCRITICAL:
        s->leave_critical();
        break;
    default:
        break;
    }
    return 0;
}
