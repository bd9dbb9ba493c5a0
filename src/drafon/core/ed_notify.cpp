// ed_notify: observers of the editor's state, change brackets, lifecycle
// events (see ed_notify.h).
#include "src/drafon/core/ed_notify.h"

namespace {

struct Observer {
    EdObserver fn; // the observer
    void* data;    // handed back to it
};

struct LifecycleObserver {
    EdLifecycleObserver fn; // the observer
    void* data;             // handed back to it
};

Observer observers[ED_OBSERVERS_MAX];
int observer_count = 0;
LifecycleObserver lifecycle[ED_OBSERVERS_MAX];
int lifecycle_count = 0;
int depth = 0;          // open change brackets
unsigned gathered = 0;  // what changed inside them

void deliver(EditorContext* ctx, unsigned what) {
    // observer_count is read again on each round, so an observer registered during a delivery is
    // called in that same delivery.
    for (int i = 0; i < observer_count; i++)
        observers[i].fn(ctx, what, observers[i].data);
}

} // namespace

int ed_observe(EdObserver fn, void* data) {
    if (fn == nullptr)
        return -1;
    // The pair is compared: one function registered with two different data pointers counts as two
    // observers.
    for (int i = 0; i < observer_count; i++)
        if (observers[i].fn == fn && observers[i].data == data)
            return 1;
    if (observer_count >= ED_OBSERVERS_MAX)
        return -1;
    observers[observer_count++] = {fn, data};
    return 0;
}

int ed_observe_lifecycle(EdLifecycleObserver fn, void* data) {
    if (fn == nullptr)
        return -1;
    for (int i = 0; i < lifecycle_count; i++)
        if (lifecycle[i].fn == fn && lifecycle[i].data == data)
            return 1;
    if (lifecycle_count >= ED_OBSERVERS_MAX)
        return -1;
    lifecycle[lifecycle_count++] = {fn, data};
    return 0;
}

// Open brackets are dropped too, so an ed_change_end that comes later finds depth 0 and returns.
void ed_observe_reset(void) {
    observer_count = 0;
    lifecycle_count = 0;
    depth = 0;
    gathered = 0;
}

void ed_notify(EditorContext* ctx, unsigned what) {
    if (ctx == nullptr || what == 0)
        return;
    if (depth > 0) {
        gathered |= what;
        return;
    }
    deliver(ctx, what);
}

void ed_change_begin(EditorContext* ctx) {
    (void)ctx;
    depth++;
}

void ed_change_end(EditorContext* ctx) {
    if (depth == 0)
        return;
    if (--depth > 0)
        return;
    // Taken and cleared before the delivery. The depth is 0 by now, so what an observer announces
    // goes out at once, and a bracket it opens starts with nothing gathered.
    const unsigned what = gathered;
    gathered = 0;
    // With a null context the gathered bits are dropped, not kept for the next bracket.
    if (ctx != nullptr && what != 0)
        deliver(ctx, what);
}

int ed_change_depth(void) { return depth; }

int ed_announce(EditorContext* ctx, int event, DrawingRecord* d) {
    for (int i = 0; i < lifecycle_count; i++) {
        int answer = lifecycle[i].fn(ctx, event, d, lifecycle[i].data);
        // For the other events a non-zero answer is passed over and the loop goes on.
        if (answer != 0 && (event == ED_E_SAVING || event == ED_E_CLOSING))
            return answer;
    }
    return 0;
}
