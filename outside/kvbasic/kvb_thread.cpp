// kvb_thread: threads of the fake runner.  Nothing here interprets BASIC: a
// thread walks the plan set for its procedure, one step per slice, so that
// the scheduler above can be tested with threads that run for a while, wait,
// call back into the extension or end with a run-time error.
#include "outside/kvbasic/kvb_int.h"

#include <cstring>
#include <new>

struct kvb_thread {
    uint32_t magic;                   // KVBI_MAGIC_THREAD
    kvb_script* script;               // script the thread runs
    std::string proc;                 // entry procedure as declared
    std::vector<kvb_fake_step> steps; // plan
    size_t step;                      // next step
    int wait_left;                    // state queries left in the current wait
    bool waiting;                     // in a wait step
    bool finished;                    // no step left, terminated or failed
    bool failed;                      // ended with a run-time error
    int slices;                       // slices run
    int32_t error;                    // run-time error number
    std::string error_text;           // run-time error text
    void* user;                       // user data
    uint32_t stack;                   // stack size
    bool refuse_stack;                // KVB_REFUSE_STACK was set for the procedure
    uint16_t arg_count;               // arguments of the entry
    int64_t args[16];                 // argument storage
};

int kvb_fake_plan(kvb_engine* engine, const char* procedure, const kvb_fake_step* steps,
                  int count) {
    if (!engine || !procedure || count < 0 || (count > 0 && !steps))
        return 0;
    for (size_t i = 0; i < engine->plans.size(); i++)
        if (kvbi_same(engine->plans[i].proc, procedure)) {
            engine->plans.erase(engine->plans.begin() + (long)i);
            break;
        }
    if (count > 0) {
        kvbi_plan p;
        p.proc = procedure;
        p.steps.assign(steps, steps + count);
        engine->plans.push_back(p);
    }
    return 1;
}

// ---- Failure switches (kvb_fake_refuse) ----

int kvb_fake_refuse(kvb_engine* engine, const char* procedure, int what) {
    if (!engine || !procedure)
        return 0;
    for (size_t i = 0; i < engine->refusals.size(); i++)
        if (kvbi_same(engine->refusals[i].proc, procedure)) {
            engine->refusals.erase(engine->refusals.begin() + (long)i);
            break;
        }
    if (what != 0)
        engine->refusals.push_back({procedure, what});
    return 1;
}

namespace {
int refusals_of(const kvb_engine* e, const std::string& proc) {
    if (e)
        for (const kvbi_refusal& r : e->refusals)
            if (kvbi_same(r.proc, proc))
                return r.what;
    return 0;
}
} // namespace

kvb_thread* kvb_create_thread(kvb_script* script, kvb_entry* entry, int reserved, int32_t* error) {
    (void)reserved;
    int32_t dummy;
    if (!error)
        error = &dummy;
    if (!script || !entry ||
        kvb_check_entry_point(script->blob.data(), script->blob.size(), entry) != 0) {
        *error = 2;
        return nullptr;
    }
    int refused = refusals_of(script->engine, script->mod.procs[(size_t)entry->check].name);
    kvb_thread* t = (refused & KVB_REFUSE_THREAD) ? nullptr : new (std::nothrow) kvb_thread();
    if (!t) {
        *error = 1;
        return nullptr;
    }
    t->magic = KVBI_MAGIC_THREAD;
    t->script = script;
    t->proc = script->mod.procs[(size_t)entry->check].name;
    t->step = 0;
    t->wait_left = 0;
    t->waiting = false;
    t->finished = false;
    t->failed = false;
    t->slices = 0;
    t->error = 0;
    t->user = nullptr;
    t->stack = 0;
    t->refuse_stack = (refused & KVB_REFUSE_STACK) != 0;
    t->arg_count = entry->arg_count;
    std::memset(t->args, 0, sizeof t->args);
    if (script->engine)
        for (const kvbi_plan& p : script->engine->plans)
            if (kvbi_same(p.proc, t->proc))
                t->steps = p.steps;
    if (t->steps.empty())
        t->steps.push_back({KVB_STEP_RUN, 0, 0});
    *error = 0;
    return t;
}

void* kvb_push_thread_arg(kvb_thread* thread, int n) {
    if (!thread || n < 1 || n > thread->arg_count || n > 16)
        return nullptr;
    return &thread->args[n - 1];
}

int kvb_fake_slices(kvb_thread* thread) {
    return thread ? thread->slices : 0;
}

void kvb_fake_release(kvb_thread* thread) {
    if (thread && thread->waiting) {
        thread->waiting = false;
        thread->wait_left = 0;
    }
}

namespace {
int state(kvb_thread* t) {
    if (t->finished)
        return 0;
    if (t->waiting) {
        if (t->wait_left > 0) {
            t->wait_left--;
            return 1;
        }
        t->waiting = false;
    }
    return 2;
}
} // namespace

int kvb_run_slice(kvb_thread* t) {
    if (!t || t->finished)
        return 0;
    if (t->waiting)
        return 1; // a waiting thread does not move
    t->slices++;
    if (t->step < t->steps.size()) {
        const kvb_fake_step& s = t->steps[t->step++];
        kvb_engine* e = t->script->engine;
        switch (s.kind) {
        case KVB_STEP_WAIT:
            t->waiting = true;
            t->wait_left = s.arg;
            break;
        case KVB_STEP_CALL:
            if (e)
                for (const kvbi_ext& x : e->exts)
                    if (x.dispatch) {
                        x.dispatch(t, s.arg, 0, nullptr);
                        break;
                    }
            break;
        case KVB_STEP_ERROR:
            t->error = s.arg;
            t->error_text = "run-time error " + std::to_string(s.arg) + " in " + t->proc;
            t->finished = true;
            t->failed = true;
            if (e && e->on_runtime)
                e->on_runtime(e, t, s.arg, s.arg2, t->error_text.c_str());
            return 0;
        default:
            break;
        }
    }
    if (t->step >= t->steps.size() && !t->waiting)
        t->finished = true;
    return t->finished ? 0 : 1;
}

void kvb_destroy_thread(kvb_thread* thread) {
    if (!thread)
        return;
    thread->magic = 0;
    delete thread;
}

intptr_t kvb_control(kvb_thread* t, int code, intptr_t value, void* pointer) {
    if (!t || t->magic != KVBI_MAGIC_THREAD)
        return 0;
    switch (code) {
    case 1:
        return t->error;
    case 2:
        return (intptr_t)t->error_text.c_str();
    case 3:
        return state(t);
    case 5:
        t->user = pointer;
        return 1;
    case 6:
        return (intptr_t)t->user;
    case 9:
        if (value <= 0 || t->refuse_stack)
            return 0;
        t->stack = (uint32_t)value;
        return 1;
    case 11:
        t->finished = true;
        t->waiting = false;
        return 1;
    case 18:
        // a fake thread runs in one module: its own script
        if (value == 1)
            return t->failed ? (intptr_t)t->script : 0;
        if (value == 0)
            return (intptr_t)t->script;
        return 0;
    }
    return 0;
}
