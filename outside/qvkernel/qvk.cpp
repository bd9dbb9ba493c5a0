// qvk: the kernel calls over the simulated real-time database, or failing as
// without a database when none runs.
//
// One mutex guards the whole state; one condition variable carries every
// change of it that a blocked caller may wait for (the database lock
// released, a tag written or marked, a terminate flag set, the database
// stopped).  The database lock of a task is a recorded owner and depth: the
// calls of other tasks wait until it is free, and qvk_wait hands it back
// while it blocks.
#include "outside/qvkernel/qvk.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

// One element's value.
struct SimValue {
    int16_t i16 = 0;                // types 0 and 1
    int32_t i32 = 0;                // type 4
    double f64 = 0;                 // type 2
    std::string text;               // types 3 and 5
    uint8_t rest[QVK_BLOCK_REST]{}; // type 5
    uint16_t indicator = 0;         // answer of qvk_tag_query
};

struct SimTable {
    int16_t type = 0;             // tag type of every element
    std::vector<SimValue> values; // one per element
};

enum { BIT_CHANGED = 1, BIT_ARMED = 2 };

// What the database keeps per task.
struct SimTask {
    std::map<uint16_t, std::vector<uint8_t>> bits; // per table, per element: BIT_*
    bool terminate = false;                        // the task must end
};

struct Sim {
    std::map<uint16_t, SimTable> tables;
    std::map<int, SimTask> tasks;
    int lock_owner = 0; // task holding the database lock (valid with depth > 0)
    int lock_depth = 0; // its depth, 0 when free
    int wait_ms = 1000; // longest wait of qvk_wait
};

std::mutex g_mu;
std::condition_variable g_cv;
std::unique_ptr<Sim> g_sim;
unsigned g_generation = 0;       // counts starts and stops
std::map<int, int> g_last_error; // per task

using Lock = std::unique_lock<std::mutex>;

int fail(int task, int err) {
    g_last_error[task] = err;
    return -1;
}

int ok(int task) {
    g_last_error[task] = QVK_ERR_NONE;
    return 0;
}

// Waits until no other task holds the database lock.  false when the
// database stopped meanwhile.
bool wait_access(Lock& lk, int task) {
    unsigned gen = g_generation;
    g_cv.wait(lk, [&] {
        return g_generation != gen || !g_sim || g_sim->lock_depth == 0 || g_sim->lock_owner == task;
    });
    return g_generation == gen && g_sim;
}

SimTable* find_table(uint16_t table) {
    auto it = g_sim->tables.find(table);
    return it == g_sim->tables.end() ? nullptr : &it->second;
}

// The value of a tag, or null for an unresolved or unknown tag.
SimValue* find_value(TagId tag, int16_t* type) {
    if (tagid_table(tag) == 0xFFFF)
        return nullptr;
    SimTable* t = find_table(tagid_table(tag));
    if (!t || tagid_index(tag) >= t->values.size())
        return nullptr;
    if (type)
        *type = t->type;
    return &t->values[tagid_index(tag)];
}

// The task's bit byte of a known tag (created on first use).
uint8_t* task_bits(int task, TagId tag) {
    SimTable* t = find_table(tagid_table(tag));
    std::vector<uint8_t>& v = g_sim->tasks[task].bits[tagid_table(tag)];
    if (v.size() < t->values.size())
        v.resize(t->values.size(), 0);
    return &v[tagid_index(tag)];
}

// Common entry of a call over a tag array: checks the database and the
// arguments, waits for access to the values.  0 to go on, else the failure
// result.
int enter(Lock& lk, int task, const void* tags, int count) {
    if (!g_sim)
        return fail(task, QVK_ERR_NO_DATABASE);
    if ((!tags && count > 0) || count < 0)
        return fail(task, QVK_ERR_ARGUMENT);
    if (!wait_access(lk, task))
        return fail(task, QVK_ERR_NO_DATABASE);
    g_sim->tasks[task]; // known from now on
    return 0;
}

// Entry of the calls without a task (types, table and tag information):
// the layout of the database never changes under a lock, so they do not
// wait for it (a task holding the lock asks them too).
int enter_info(const void* arg, int count) {
    if (!g_sim)
        return fail(QVK_NO_TASK, QVK_ERR_NO_DATABASE);
    if ((!arg && count > 0) || count < 0)
        return fail(QVK_NO_TASK, QVK_ERR_ARGUMENT);
    return 0;
}

int read_one(const SimValue& v, int16_t type, RtValueBlock* out) {
    switch (type) {
    case QVK_DIGITAL:
    case QVK_ANALOG:
        out->i16 = v.i16;
        return 0;
    case QVK_FLOAT:
        out->f64 = v.f64;
        return 0;
    case QVK_LONG:
        out->i32 = v.i32;
        return 0;
    default:
        break;
    }
    if (!out->msg.text && out->msg.capacity > 0)
        return QVK_ERR_TEXT;
    size_t n = v.text.size() < out->msg.capacity ? v.text.size() : out->msg.capacity;
    if (n)
        memcpy(out->msg.text, v.text.data(), n);
    out->msg.length = (uint16_t)n;
    if (n < out->msg.capacity)
        out->msg.text[n] = '\0';
    if (type == QVK_BLOCK)
        memcpy(out->rest, v.rest, QVK_BLOCK_REST);
    return 0;
}

int write_one(SimValue& v, int16_t type, const RtValueBlock& in) {
    switch (type) {
    case QVK_DIGITAL:
    case QVK_ANALOG:
        v.i16 = in.i16;
        return 0;
    case QVK_FLOAT:
        v.f64 = in.f64;
        return 0;
    case QVK_LONG:
        v.i32 = in.i32;
        return 0;
    default:
        break;
    }
    size_t n = in.msg.length;
    if (n > (size_t)QVK_TEXT_MAX)
        n = QVK_TEXT_MAX;
    if (n && !in.msg.text)
        return QVK_ERR_TEXT;
    v.text.assign(n ? in.msg.text : "", n);
    if (type == QVK_BLOCK)
        memcpy(v.rest, in.rest, QVK_BLOCK_REST);
    return 0;
}

// Sets every known task's changed bit of a tag.
void set_changed_all(TagId tag) {
    for (auto& kv : g_sim->tasks)
        *task_bits(kv.first, tag) |= BIT_CHANGED;
}

int do_read(int task, const TagId* tags, int count, RtValueBlock* values) {
    Lock lk(g_mu);
    if (int r = enter(lk, task, tags, count))
        return r;
    if (count > 0 && !values)
        return fail(task, QVK_ERR_ARGUMENT);
    for (int i = 0; i < count; i++) {
        int16_t type = 0;
        SimValue* v = find_value(tags[i], &type);
        if (!v)
            return fail(task, QVK_ERR_UNKNOWN_TAG);
        if (int e = read_one(*v, type, &values[i]))
            return fail(task, e);
    }
    return ok(task);
}

int do_write(int task, const TagId* tags, int count, const RtValueBlock* values) {
    Lock lk(g_mu);
    if (int r = enter(lk, task, tags, count))
        return r;
    if (count > 0 && !values)
        return fail(task, QVK_ERR_ARGUMENT);
    int result = 0;
    int err = QVK_ERR_NONE;
    for (int i = 0; i < count && !result; i++) {
        int16_t type = 0;
        SimValue* v = find_value(tags[i], &type);
        if (!v) {
            err = QVK_ERR_UNKNOWN_TAG;
        } else if ((err = write_one(*v, type, values[i])) == 0) {
            set_changed_all(tags[i]);
            continue;
        }
        result = -1;
    }
    g_cv.notify_all();
    return result ? fail(task, err) : ok(task);
}

// Sets (set) or clears the given bit of each known tag for the task.
int do_bits(int task, const TagId* tags, int count, uint8_t bit, bool set) {
    Lock lk(g_mu);
    if (int r = enter(lk, task, tags, count))
        return r;
    for (int i = 0; i < count; i++) {
        if (!find_value(tags[i], nullptr))
            return fail(task, QVK_ERR_UNKNOWN_TAG);
        uint8_t* b = task_bits(task, tags[i]);
        *b = set ? (uint8_t)(*b | bit) : (uint8_t)(*b & ~bit);
    }
    if (set)
        g_cv.notify_all();
    return ok(task);
}

// 1 when one of the task's armed tags has its changed bit set.
bool armed_changed(int task) {
    for (auto& kv : g_sim->tasks[task].bits)
        for (uint8_t b : kv.second)
            if ((b & (BIT_CHANGED | BIT_ARMED)) == (BIT_CHANGED | BIT_ARMED))
                return true;
    return false;
}

} // namespace

int qvk_tag_types(const TagId* tags, int count, int16_t* types, int reserved) {
    (void)reserved;
    Lock lk(g_mu);
    if (int r = enter_info(tags, count))
        return r;
    if (count > 0 && !types)
        return fail(QVK_NO_TASK, QVK_ERR_ARGUMENT);
    for (int i = 0; i < count; i++) {
        if (!find_value(tags[i], &types[i]))
            return fail(QVK_NO_TASK, QVK_ERR_UNKNOWN_TAG);
    }
    return ok(QVK_NO_TASK);
}

int qvk_table_info(uint16_t table, QvkTableInfo* info) {
    Lock lk(g_mu);
    if (int r = enter_info(info, 1))
        return r;
    SimTable* t = find_table(table);
    if (!t || table == 0xFFFF)
        return fail(QVK_NO_TASK, QVK_ERR_UNKNOWN_TAG);
    info->elements = (uint32_t)t->values.size();
    info->value_size = (uint32_t)sizeof(RtValueBlock);
    info->type = t->type;
    return ok(QVK_NO_TASK);
}

int qvk_next_changed(int task, const TagId* tags, int count, int* index, RtValueBlock* value) {
    Lock lk(g_mu);
    if (int r = enter(lk, task, tags, count))
        return r;
    if (!index || !value || *index < 0)
        return fail(task, QVK_ERR_ARGUMENT);
    for (int i = *index; i < count; i++) {
        int16_t type = 0;
        SimValue* v = find_value(tags[i], &type);
        if (!v)
            continue;
        uint8_t* b = task_bits(task, tags[i]);
        if (!(*b & BIT_CHANGED))
            continue;
        if (int e = read_one(*v, type, value))
            return fail(task, e);
        *b &= (uint8_t)~BIT_CHANGED;
        *index = i;
        return ok(task);
    }
    return fail(task, QVK_ERR_NO_CHANGE);
}

int qvk_mark(int task, const TagId* tags, int count) {
    return do_bits(task, tags, count, BIT_CHANGED, true);
}

int qvk_unmark(int task, const TagId* tags, int count) {
    return do_bits(task, tags, count, BIT_CHANGED, false);
}

int qvk_arm(int task, const TagId* tags, int count) {
    return do_bits(task, tags, count, BIT_ARMED, true);
}

int qvk_disarm(int task, const TagId* tags, int count) {
    return do_bits(task, tags, count, BIT_ARMED, false);
}

int qvk_wait(int task, int mode) {
    Lock lk(g_mu);
    if (!g_sim)
        return fail(task, QVK_ERR_NO_DATABASE);
    if (mode != 1)
        return fail(task, QVK_ERR_ARGUMENT);
    if (!wait_access(lk, task))
        return fail(task, QVK_ERR_NO_DATABASE);
    unsigned gen = g_generation;
    int depth = 0;
    if (g_sim->lock_depth > 0 && g_sim->lock_owner == task) {
        depth = g_sim->lock_depth; // give the lock up while blocked
        g_sim->lock_depth = 0;
        g_cv.notify_all();
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(g_sim->wait_ms);
    int err = QVK_ERR_NONE;
    for (;;) {
        if (g_generation != gen || !g_sim) {
            return fail(task, QVK_ERR_NO_DATABASE);
        }
        if (g_sim->tasks[task].terminate) {
            err = QVK_ERR_TERMINATED;
            break;
        }
        if (armed_changed(task))
            break;
        if (g_cv.wait_until(lk, deadline) == std::cv_status::timeout) {
            if (g_generation == gen && g_sim && !armed_changed(task))
                err = QVK_ERR_TIMEOUT;
            if (g_generation != gen || !g_sim)
                return fail(task, QVK_ERR_NO_DATABASE);
            break;
        }
    }
    if (depth > 0) { // take the lock back at the same depth
        if (!wait_access(lk, task))
            return fail(task, QVK_ERR_NO_DATABASE);
        g_sim->lock_owner = task;
        g_sim->lock_depth = depth;
    }
    return err ? fail(task, err) : ok(task);
}

int qvk_lock(int task) {
    Lock lk(g_mu);
    if (!g_sim)
        return fail(task, QVK_ERR_NO_DATABASE);
    if (!wait_access(lk, task))
        return fail(task, QVK_ERR_NO_DATABASE);
    g_sim->lock_owner = task;
    g_sim->lock_depth++;
    return ok(task);
}

int qvk_unlock(int task) {
    Lock lk(g_mu);
    if (!g_sim)
        return fail(task, QVK_ERR_NO_DATABASE);
    if (g_sim->lock_depth == 0 || g_sim->lock_owner != task)
        return fail(task, QVK_ERR_NOT_LOCKED);
    if (--g_sim->lock_depth == 0)
        g_cv.notify_all();
    return ok(task);
}

int qvk_tag_query(int task, const TagId* tags, int count, uint32_t* result) {
    Lock lk(g_mu);
    if (int r = enter(lk, task, tags, count))
        return r;
    if (count != 1 || !result)
        return fail(task, QVK_ERR_ARGUMENT);
    SimValue* v = find_value(tags[0], nullptr);
    if (!v)
        return fail(task, QVK_ERR_UNKNOWN_TAG);
    *result = v->indicator;
    return ok(task);
}

int qvk_terminate_flag(int task) {
    Lock lk(g_mu);
    if (!g_sim)
        return 0;
    auto it = g_sim->tasks.find(task);
    return it != g_sim->tasks.end() && it->second.terminate ? 1 : 0;
}

int qvk_local_time(int reserved, DtpFields* fields) {
    (void)reserved;
    if (!fields)
        return -1;
    time_t now = time(nullptr);
    struct tm tm;
    if (!localtime_r(&now, &tm))
        return -1;
    fields->hours = (uint16_t)tm.tm_hour;
    fields->minutes = (uint16_t)tm.tm_min;
    fields->seconds = (uint16_t)(tm.tm_sec > 59 ? 59 : tm.tm_sec);
    fields->unused = 0;
    fields->day = (uint16_t)tm.tm_mday;
    fields->month = (uint16_t)(tm.tm_mon + 1);
    fields->year = (uint16_t)(tm.tm_year + 1900);
    fields->weekday = (uint16_t)tm.tm_wday;
    return 0;
}

int qvk_tag_info(TagId tag, QvkTagInfo* info) {
    Lock lk(g_mu);
    if (int r = enter_info(info, 1))
        return r;
    int16_t type = 0;
    if (!find_value(tag, &type))
        return fail(QVK_NO_TASK, QVK_ERR_UNKNOWN_TAG);
    info->type = type;
    info->table = tagid_table(tag);
    info->index = tagid_index(tag);
    info->elements = (uint16_t)find_table(tagid_table(tag))->values.size();
    info->value_size = (uint32_t)sizeof(RtValueBlock);
    return ok(QVK_NO_TASK);
}

int qvk_read(int task, const TagId* tags, int count, RtValueBlock* values) {
    return do_read(task, tags, count, values);
}

int qvk_read_anim(int task, const TagId* tags, int count, RtValueBlock* values) {
    return do_read(task, tags, count, values);
}

int qvk_write(int task, const TagId* tags, int count, const RtValueBlock* values) {
    return do_write(task, tags, count, values);
}

int qvk_forced_write(int task, const TagId* tags, int count, const RtValueBlock* values) {
    return do_write(task, tags, count, values);
}

int qvk_last_error(int task) {
    Lock lk(g_mu);
    auto it = g_last_error.find(task);
    return it == g_last_error.end() ? QVK_ERR_NONE : it->second;
}

void qvk_sim_start(void) {
    Lock lk(g_mu);
    g_sim = std::make_unique<Sim>();
    g_generation++;
    g_last_error.clear();
    g_cv.notify_all();
}

void qvk_sim_stop(void) {
    Lock lk(g_mu);
    g_sim.reset();
    g_generation++;
    g_cv.notify_all();
}

int qvk_sim_running(void) {
    Lock lk(g_mu);
    return g_sim ? 1 : 0;
}

int qvk_sim_add_table(uint16_t table, int16_t type, uint32_t elements) {
    Lock lk(g_mu);
    if (!g_sim)
        return fail(QVK_NO_TASK, QVK_ERR_NO_DATABASE);
    if (table == 0xFFFF || type < QVK_DIGITAL || type > QVK_BLOCK || elements < 1 ||
        elements > 65535)
        return fail(QVK_NO_TASK, QVK_ERR_ARGUMENT);
    if (find_table(table))
        return fail(QVK_NO_TASK, QVK_ERR_EXISTS);
    SimTable& t = g_sim->tables[table];
    t.type = type;
    t.values.resize(elements);
    return ok(QVK_NO_TASK);
}

int qvk_sim_set_terminate(int task, int flag) {
    Lock lk(g_mu);
    if (!g_sim)
        return fail(task, QVK_ERR_NO_DATABASE);
    g_sim->tasks[task].terminate = flag != 0;
    g_cv.notify_all();
    return ok(task);
}

void qvk_sim_set_wait_timeout(int milliseconds) {
    Lock lk(g_mu);
    if (g_sim)
        g_sim->wait_ms = milliseconds < 0 ? 0 : milliseconds;
}

int qvk_sim_set_indicator(TagId tag, uint16_t indicator) {
    Lock lk(g_mu);
    if (!g_sim)
        return fail(QVK_NO_TASK, QVK_ERR_NO_DATABASE);
    SimValue* v = find_value(tag, nullptr);
    if (!v)
        return fail(QVK_NO_TASK, QVK_ERR_UNKNOWN_TAG);
    v->indicator = indicator;
    return ok(QVK_NO_TASK);
}

int qvk_sim_lock_depth(int task) {
    Lock lk(g_mu);
    if (!g_sim || g_sim->lock_depth == 0 || g_sim->lock_owner != task)
        return 0;
    return g_sim->lock_depth;
}

int qvk_sim_changed(int task, TagId tag) {
    Lock lk(g_mu);
    if (!g_sim || !find_value(tag, nullptr))
        return -1;
    return (*task_bits(task, tag) & BIT_CHANGED) ? 1 : 0;
}
