// testhost: definitions of every host hook for the tests (see testhost.h).
#include "tests/support/testhost.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "base/host.h"
#include "outside/qvkernel/qvk.h"

namespace {

// A value the real-time reads deliver for one tag.
struct RtValue {
    int type;           // tag type (QVK_*)
    RtValueBlock block; // the value; msg.text unused for types 3 and 5
    std::string text;   // text of a type 3 or 5 value
};

// The lock guards the other fields; functions take it for short stretches and release it before
// running test-supplied code. It is a plain std::mutex, so code that holds it must not call
// record_call, state readers or setters that lock it again, or the thread would block on itself.
struct HostState {
    std::mutex lock;
    std::vector<TestHostCall> calls;
    // Answers queued per hook name, used from the front, one for each call of that hook.
    std::map<std::string, std::deque<long>> scripted;
    // Standing answers per hook name, used when the hook has no queued answer left; they replace
    // the default that the hook itself passes to record.
    std::map<std::string, long> defaults;
    std::map<uint32_t, RtValue> rt_values;
    RtValueBlock last_write{}; // the block of the last real-time write
    int (*main_fn)(int, char**, char**) = nullptr;
    // Not touched by testhost_reset, so echo switched on once stays on for the tests that follow.
    bool echo = false;
    bool rt_on = false; // the run-time switch
    // A copy of the caller's table of handlers. Single entries may be null, and the hooks test for
    // that before they call one.
    TestHostRt rt{};    // its record
    bool tmpl_on = false;          // template answers set (testhost_set_template_answer)
    ObjRecord* tmpl_ref = nullptr; // what host_template_add_ref gives
    std::string tmpl_resolved;     // resolved text the template hooks deliver
};

// Never destroyed, so hooks called while the process ends stay safe.
HostState& state() {
    static HostState* s = new HostState;
    return *s;
}

// Null text is recorded as "(null)", so a recorded call cannot tell a null pointer from that
// literal text.
std::string arg_text(const char* s) {
    return s ? std::string(s) : std::string("(null)");
}
std::string arg_text(char* s) {
    return arg_text(static_cast<const char*>(s));
}
std::string arg_text(int v) {
    return std::to_string(v);
}
std::string arg_text(unsigned v) {
    return std::to_string(v);
}
// Gives only "ptr" or "null", which keeps addresses out of the recorded arguments, so a test can
// compare them with fixed strings. Pointers to records end up here too, since they convert to
// const void*.
std::string arg_text(const void* p) {
    return p ? "ptr" : "null";
}

// An output buffer or other pointer that must not be read.
const void* P(const void* p) {
    // The changed static type is the whole effect: it makes arg_text pick the const void*
    // overload. Without it a char output buffer would be read as text, although it may hold
    // nothing yet and need not have a terminating zero.
    return p;
}

// Stores the call, then picks the answer: first the hook's queue, then its standing default, then
// dflt. With 5 and 7 queued and a default of 1, four calls answer 5, 7, 1, 1. One lock covers both
// steps, so with several threads the order of the stored calls matches the order in which answers
// are handed out.
long record_call(const char* hook, long dflt, std::vector<std::string> args) {
    HostState& s = state();
    std::lock_guard<std::mutex> g(s.lock);
    TestHostCall c;
    c.hook = hook;
    c.args = std::move(args);
    // Must come before the push_back below, which moves the name and arguments out of c.
    if (s.echo) {
        std::string line = c.hook + "(";
        for (size_t i = 0; i < c.args.size(); i++)
            line += (i ? ", " : "") + c.args[i];
        std::fprintf(stderr, "%s)\n", line.c_str());
    }
    s.calls.push_back(std::move(c));
    auto q = s.scripted.find(hook);
    // A queue stays in the map after its last answer is popped, so finding the name is not enough
    // and emptiness has to be tested as well.
    if (q != s.scripted.end() && !q->second.empty()) {
        long a = q->second.front();
        q->second.pop_front();
        return a;
    }
    auto d = s.defaults.find(hook);
    return d != s.defaults.end() ? d->second : dflt;
}

// Turns the arguments into texts and records them. The fold runs over the comma operator, which
// works from left to right, so the texts keep the order of the arguments. Text is copied here, so
// a caller may reuse its buffer afterwards, but a char pointer passed without P must point to
// zero-terminated text or be null.
template <class... A> long record(const char* hook, long dflt, A... args) {
    std::vector<std::string> texts;
    (texts.push_back(arg_text(args)), ...);
    return record_call(hook, dflt, std::move(texts));
}

// Resets the host before every test, so no test sees another's calls.
class ResetListener : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override { testhost_reset(); }
};

// The constant exists only so that its initialiser runs during static initialisation, which puts
// the listener in place before the tests start. GoogleTest owns the listener after Append and
// deletes it, so it is not freed here.
const bool listener_installed = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new ResetListener);
    return true;
}();

// The run-time switch's record, or null while it is off.
const TestHostRt* rt_calls() {
    // Gives a pointer to the stored record, not a copy, and the lock is released on return. Hooks
    // therefore call a handler without holding the lock, and the handler may itself call hooks or
    // testhost functions.
    HostState& s = state();
    std::lock_guard<std::mutex> g(s.lock);
    return s.rt_on ? &s.rt : nullptr;
}

// Used both when a value is stored and when it is delivered, so the two sides agree on which types
// keep their characters in RtValue::text.
bool is_text_type(int type) {
    return type == QVK_MESSAGE || type == QVK_BLOCK;
}

// Fills one caller block with a set value, as the kernel's read does.
void fill_block(const RtValue& rv, RtValueBlock* v) {
    // Other types carry their value in the block itself, so the whole block is overwritten. For
    // text types the caller's own buffer pointer and capacity have to survive, which is why the
    // fields are set one by one below.
    if (!is_text_type(rv.type)) {
        *v = rv.block;
        return;
    }
    size_t n = rv.text.size();
    // The caller sets msg.text and msg.capacity beforehand. Text longer than the capacity is cut,
    // and a zero is added only if there is room: with capacity 8, a 5-character text gets a zero
    // at index 5, while an 8-character text fills the buffer and has none. Readers must go by
    // msg.length.
    if (n > v->msg.capacity)
        n = v->msg.capacity;
    if (v->msg.text) {
        rv.text.copy(v->msg.text, n);
        if (n < v->msg.capacity)
            v->msg.text[n] = '\0';
    } else {
        // Without a buffer nothing is delivered, so the length must be 0 and not the length of the
        // stored text.
        n = 0;
    }
    v->msg.length = static_cast<uint16_t>(n);
    // Only QVK_BLOCK takes over the stored rest bytes; for QVK_MESSAGE the caller's rest stays as
    // it was.
    if (rv.type == QVK_BLOCK)
        std::memcpy(v->rest, rv.block.rest, sizeof v->rest);
}

// Fills the blocks of the tags that have a set value.
void fill_reads(const uint32_t* tags, int count, RtValueBlock* values) {
    if (!tags || !values)
        return;
    HostState& s = state();
    std::lock_guard<std::mutex> g(s.lock);
    for (int i = 0; i < count; i++) {
        // A tag without a set value leaves its block untouched, so the caller finds there whatever
        // it held before the read.
        auto it = s.rt_values.find(tags[i]);
        if (it != s.rt_values.end())
            fill_block(it->second, &values[i]);
    }
}

} // namespace

// ---- Control ------------------------------------------------------------------

void testhost_reset(void) {
    // Drops calls, answers, values and handlers, but keeps echo. Pointers such as tmpl_ref are
    // only forgotten, not freed; what they point to stays with the test.
    HostState& s = state();
    std::lock_guard<std::mutex> g(s.lock);
    s.calls.clear();
    s.scripted.clear();
    s.defaults.clear();
    s.rt_values.clear();
    s.last_write = RtValueBlock{};
    s.main_fn = nullptr;
    s.rt_on = false;
    s.rt = TestHostRt{};
    s.tmpl_on = false;
    s.tmpl_ref = nullptr;
    s.tmpl_resolved.clear();
    // Called while the state lock is held. That works because the assign handler has its own
    // mutex; moving it under the state lock would make this call block on itself.
    testhost_set_assign_ids(nullptr);
}

void testhost_set_template_answer(ObjRecord* ref, const char* resolved) {
    HostState& s = state();
    std::lock_guard<std::mutex> g(s.lock);
    // Either argument is enough to switch the answers on, and an empty but non-null resolved text
    // counts. Passing null for both switches them off.
    s.tmpl_on = ref || resolved;
    s.tmpl_ref = ref;
    // Cut to 48 characters, which together with the terminating zero fills the 49 bytes that
    // template_answer writes at most.
    s.tmpl_resolved = resolved ? std::string(resolved).substr(0, 48) : std::string();
}

void testhost_set_rt(const TestHostRt* calls) {
    HostState& s = state();
    std::lock_guard<std::mutex> g(s.lock);
    s.rt_on = calls != nullptr;
    // The table is copied, so the caller's record need not outlive this call, and changes made to
    // it later have no effect until it is set again.
    s.rt = calls ? *calls : TestHostRt{};
}

std::vector<TestHostCall> testhost_calls(void) {
    HostState& s = state();
    std::lock_guard<std::mutex> g(s.lock);
    // Returns a copy made under the lock, so a test can walk through it while hooks go on
    // recording.
    return s.calls;
}

std::vector<TestHostCall> testhost_calls_of(const char* hook) {
    HostState& s = state();
    std::lock_guard<std::mutex> g(s.lock);
    std::vector<TestHostCall> out;
    // Compares names by content and keeps the order of the calls; testhost_last relies on that
    // order to find the newest one.
    for (const TestHostCall& c : s.calls)
        if (c.hook == hook)
            out.push_back(c);
    return out;
}

int testhost_count(const char* hook) {
    return static_cast<int>(testhost_calls_of(hook).size());
}

TestHostCall testhost_last(const char* hook) {
    std::vector<TestHostCall> v = testhost_calls_of(hook);
    // If the hook was not called, the result is an empty record whose hook name is empty, so a
    // test that has to tell the cases apart can check that or testhost_count.
    return v.empty() ? TestHostCall{} : v.back();
}

void testhost_script(const char* hook, long answer) {
    HostState& s = state();
    std::lock_guard<std::mutex> g(s.lock);
    // Adds to the end of the queue, so repeated calls script successive answers and do not replace
    // each other.
    s.scripted[hook].push_back(answer);
}

void testhost_set_default(const char* hook, long answer) {
    HostState& s = state();
    std::lock_guard<std::mutex> g(s.lock);
    // Replaces an earlier default for the hook and holds until the next reset. Answers still in
    // the queue go first.
    s.defaults[hook] = answer;
}

void testhost_set_rt_value(uint32_t tag, int type, const RtValueBlock& value) {
    RtValue rv;
    rv.type = type;
    rv.block = value;
    // Text is copied by msg.length, not up to a zero, so it may contain zero bytes and needs no
    // terminator. The stored pointer is then cleared, so the table does not hold on to the
    // caller's buffer, which may be gone by the time of a read.
    if (is_text_type(type)) {
        if (value.msg.text)
            rv.text.assign(value.msg.text, value.msg.length);
        rv.block.msg.text = nullptr;
    }
    HostState& s = state();
    std::lock_guard<std::mutex> g(s.lock);
    // A second value for the same tag replaces the first.
    s.rt_values[tag] = std::move(rv);
}

void testhost_set_main(int (*fn)(int, char**, char**)) {
    HostState& s = state();
    std::lock_guard<std::mutex> g(s.lock);
    s.main_fn = fn;
}

long testhost_record_call(const char* hook, long dflt, std::vector<std::string> args) {
    return record_call(hook, dflt, std::move(args));
}

void testhost_set_echo(bool on) {
    HostState& s = state();
    std::lock_guard<std::mutex> g(s.lock);
    s.echo = on;
}

// ---- Program entry and kind ------------------------------------------------------

int host_main(int argc, char** argv, char** envp) {
    // Only argv[0] is recorded, and it is read only when argc is above 0 and argv is not null;
    // otherwise the record shows "(null)".
    long r = record("host_main", 0, argc, argc > 0 && argv ? argv[0] : nullptr, P(envp));
    int (*fn)(int, char**, char**);
    {
        // The function pointer is copied under the lock and called after the lock is released. The
        // program it runs may call hooks, and these need the same lock.
        std::lock_guard<std::mutex> g(state().lock);
        fn = state().main_fn;
    }
    // A set function decides the result. The call to record has still used up a scripted answer by
    // then.
    return fn ? fn(argc, argv, envp) : static_cast<int>(r);
}

int host_program_kind(void) {
    return static_cast<int>(record("host_program_kind", 2));
}

// ---- Messages and errors -------------------------------------------------------

int host_message_box_styled(const char* text, const char* caption, int style) {
    return static_cast<int>(record("host_message_box_styled", MBR_OK, text, caption, style));
}

int host_message_box(const char* text, const char* caption, int kind) {
    return static_cast<int>(record("host_message_box", 0, text, caption, kind));
}

int host_error_box(const char* text, const char* caption) {
    return static_cast<int>(record("host_error_box", 0, text, caption));
}

int host_show_message(const char* text, const char* caption) {
    return static_cast<int>(record("host_show_message", 0, text, caption));
}

void host_report_error(const char* key, const char* text) {
    record("host_report_error", 0, key, text);
}

// ---- Run-time database, values and subscriptions --------------------------------

int host_rt_read(int task, const uint32_t* tags, int count, RtValueBlock* values) {
    // Recording comes first, so a scripted answer is used up even if a handler then supplies the
    // result. Without a handler, values set by testhost_set_rt_value are filled in whatever the
    // answer is, and they do not change it: the result stays -1 until a test scripts an answer or
    // sets a default.
    long r = record("host_rt_read", -1, task, P(tags), count, P(values));
    if (const TestHostRt* rt = rt_calls(); rt && rt->rt_read)
        return rt->rt_read(task, tags, count, values);
    fill_reads(tags, count, values);
    return static_cast<int>(r);
}

int host_rt_read_anim(int task, const uint32_t* tags, int count, RtValueBlock* values) {
    // Has its own name for answers and its own handler, but without one it draws on the same set
    // values as host_rt_read.
    long r = record("host_rt_read_anim", -1, task, P(tags), count, P(values));
    if (const TestHostRt* rt = rt_calls(); rt && rt->rt_read_anim)
        return rt->rt_read_anim(task, tags, count, values);
    fill_reads(tags, count, values);
    return static_cast<int>(r);
}

namespace {

void keep_write(const RtValueBlock* values) {
    if (values == nullptr)
        return;
    HostState& s = state();
    std::lock_guard<std::mutex> g(s.lock);
    // Keeps only the first block, even if count is larger. The copy is shallow: a text pointer
    // inside it still refers to the writer's buffer, so a test may follow it only while that
    // buffer exists.
    std::memcpy(&s.last_write, values, sizeof *values);
}

} // namespace

int host_rt_write(int task, const uint32_t* tags, int count, RtValueBlock* values) {
    // Done before the handler runs, so the kept block shows what the caller passed even if the
    // handler changes it.
    keep_write(values);
    long r = record("host_rt_write", -1, task, P(tags), count, P(values));
    if (const TestHostRt* rt = rt_calls(); rt && rt->rt_write)
        return rt->rt_write(task, tags, count, values);
    return static_cast<int>(r);
}

int host_rt_forced_write(int task, const uint32_t* tags, int count, RtValueBlock* values) {
    keep_write(values);
    // No handler is asked here, unlike in host_rt_write; the result comes from the recorded
    // answers alone.
    return static_cast<int>(record("host_rt_forced_write", -1, task, P(tags), count, P(values)));
}

RtValueBlock testhost_last_rt_write(void) {
    HostState& s = state();
    std::lock_guard<std::mutex> g(s.lock);
    return s.last_write;
}

int host_rt_last_error(int task) {
    return static_cast<int>(record("host_rt_last_error", -1, task));
}

int host_tag_read_value(int task, const TagRef* tag, RtValueBlock* value) {
    return static_cast<int>(record("host_tag_read_value", -1, task, P(tag), P(value)));
}

void host_tag_write_int(uint32_t tag, int type, int32_t value) {
    record("host_tag_write_int", 0, tag, type, value);
    if (const TestHostRt* rt = rt_calls(); rt && rt->tag_write_int)
        rt->tag_write_int(tag, type, value);
}

void host_tag_write_double(uint32_t tag, int type, uint32_t low, uint32_t high) {
    record("host_tag_write_double", 0, tag, type, low, high);
    if (const TestHostRt* rt = rt_calls(); rt && rt->tag_write_double)
        rt->tag_write_double(tag, type, low, high);
}

void host_tag_write_text(uint32_t tag, int task, int field, const char* text, int size) {
    record("host_tag_write_text", 0, tag, task, field, text, size);
}

int host_tag_write_value(int task, uint32_t tag, RtValueBlock* value) {
    return static_cast<int>(record("host_tag_write_value", -1, task, tag, P(value)));
}

int host_value_from_double(RtValueBlock* value, int type, uint32_t low, uint32_t high) {
    long r = record("host_value_from_double", -1, P(value), type, low, high);
    if (const TestHostRt* rt = rt_calls(); rt && rt->value_from_double)
        return rt->value_from_double(value, type, low, high);
    return static_cast<int>(r);
}

int host_value_to_double(const RtValueBlock* value, int type, double* out) {
    long r = record("host_value_to_double", -1, P(value), type, P(out));
    if (const TestHostRt* rt = rt_calls(); rt && rt->value_to_double)
        return rt->value_to_double(value, type, out);
    return static_cast<int>(r);
}

int host_value_to_int(const RtValueBlock* value, int type, int32_t* out) {
    long r = record("host_value_to_int", 0, P(value), type, P(out));
    if (const TestHostRt* rt = rt_calls(); rt && rt->value_to_int)
        return rt->value_to_int(value, type, out);
    return static_cast<int>(r);
}

int host_value_to_text(const RtValueBlock* value, int type, char* buf, int size) {
    long r = record("host_value_to_text", 0, P(value), type, P(buf), size);
    if (const TestHostRt* rt = rt_calls(); rt && rt->value_to_text)
        return rt->value_to_text(value, type, buf, size);
    return static_cast<int>(r);
}

int host_value_to_ref(const RtValueBlock* value, int type, uint32_t* out) {
    long r = record("host_value_to_ref", 0, P(value), type, P(out));
    if (const TestHostRt* rt = rt_calls(); rt && rt->value_to_ref)
        return rt->value_to_ref(value, type, out);
    return static_cast<int>(r);
}

int host_value_format(const RtValueBlock* value, int type, char* buf, int size,
                      const char* format) {
    long r = record("host_value_format", 0, P(value), type, P(buf), size, format);
    if (const TestHostRt* rt = rt_calls(); rt && rt->value_format)
        return rt->value_format(value, type, buf, size, format);
    return static_cast<int>(r);
}

int host_value_compare(const RtValueBlock* limit, const RtValueBlock* value, int type) {
    long r = record("host_value_compare", 0, P(limit), P(value), type);
    // The handler is asked only if the answer is 0, so a nonzero answer set by a test takes
    // precedence. With a default of 1 the result is 1 and the handler does not run; a scripted 0
    // does not hold it back. In host_value_to_int and the other conversions above, a set handler
    // decides regardless of the answer.
    if (const TestHostRt* rt = rt_calls(); rt && rt->value_compare && r == 0)
        return rt->value_compare(limit, value, type);
    return static_cast<int>(r);
}

uint32_t host_map_color(uint32_t value) {
    // The default answer is the input, so colours pass through unchanged unless a test sets an
    // answer: 0xFF0000 gives 0xFF0000. Where long has 32 bits a large value turns negative on the
    // way, and the cast back to uint32_t restores it.
    return static_cast<uint32_t>(record("host_map_color", static_cast<long>(value), value));
}

uint32_t host_map_tag_color(uint32_t value) {
    return static_cast<uint32_t>(record("host_map_tag_color", static_cast<long>(value), value));
}

int host_tag_subscribe(RtWindowEntry* entry, ObjRecord* obj, const TagRef* tag, int field) {
    long r = record("host_tag_subscribe", 0, P(entry), P(obj), P(tag), field);
    if (const TestHostRt* rt = rt_calls(); rt && rt->tag_subscribe)
        return rt->tag_subscribe(entry, obj, tag, field);
    return static_cast<int>(r);
}

int host_tag_subscribe_message(RtWindowEntry* entry, ObjRecord* obj, const TagRef* tag, int field) {
    long r = record("host_tag_subscribe_message", 0, P(entry), P(obj), P(tag), field);
    if (const TestHostRt* rt = rt_calls(); rt && rt->tag_subscribe_message)
        return rt->tag_subscribe_message(entry, obj, tag, field);
    return static_cast<int>(r);
}

void host_tag_subscribe_trigger(void* context, ObjRecord* obj, const TagRef* tag, int group,
                                int flag) {
    record("host_tag_subscribe_trigger", 0, P(context), P(obj), P(tag), group, flag);
}

void host_tagref_bind(TagRef* tag, CtFile* objects) {
    record("host_tagref_bind", 0, P(tag), P(objects));
}

void host_lock(void) {
    // Takes no real lock. The entry among the recorded calls lets a test check that lock and
    // unlock surround the right calls.
    record("host_lock", 0);
}

void host_unlock(void) {
    record("host_unlock", 0);
}

uint32_t host_time(void) {
    // The clock stands at 0 unless answers are set; queue rising values to let time pass between
    // calls.
    return static_cast<uint32_t>(record("host_time", 0));
}

int host_set_update_callback(int (*input_pending)(void)) {
    // A function pointer does not convert to const void* by itself, hence the cast. The callback
    // is only noted as "ptr" or "null"; it is neither kept nor called.
    return static_cast<int>(
        record("host_set_update_callback", 0, P(reinterpret_cast<const void*>(input_pending))));
}

void host_update_idle(void) {
    record("host_update_idle", 0);
}

int host_check_logon(const char* user_line, const char* password_line) {
    // The lines carry encoded credentials: recorded as pointers only.
    return static_cast<int>(record("host_check_logon", -1, P(user_line), P(password_line)));
}

int host_account_logon(const char* user, const char* password) {
    return static_cast<int>(record("host_account_logon", -1, user, password));
}

// ---- Input objects ----------------------------------------------------------------

int host_input_acquire(uint32_t tag, RtValueBlock* value, const char* text) {
    long r = record("host_input_acquire", 0, tag, P(value), text);
    // The handler is called for its effect on the value only. The result remains the recorded
    // answer, with or without a handler.
    if (const TestHostRt* rt = rt_calls(); rt && rt->input_acquire)
        rt->input_acquire(tag, value, text);
    return static_cast<int>(r);
}

void host_input_release(uint32_t tag, RtValueBlock* value, int flags) {
    record("host_input_release", 0, tag, P(value), flags);
}

void host_input_enter(void) {
    record("host_input_enter", 0);
}

int host_input_parse(const char* text, const char* format, int type, char* out, int* aux) {
    long r = record("host_input_parse", 0, text, format, type, P(out), P(aux));
    // As in host_value_compare, a nonzero answer wins over the handler. The convert and write
    // hooks below follow the same rule, so a test can force such a result while its handlers stay
    // set.
    if (const TestHostRt* rt = rt_calls(); rt && rt->input_parse && r == 0)
        return rt->input_parse(text, format, type, out, aux);
    return static_cast<int>(r);
}

int host_input_convert(const char* text, RtValueBlock* value, int type, int aux) {
    long r = record("host_input_convert", 0, text, P(value), type, aux);
    if (const TestHostRt* rt = rt_calls(); rt && rt->input_convert && r == 0)
        return rt->input_convert(text, value, type, aux);
    return static_cast<int>(r);
}

int host_input_write_number(uint32_t tag, int flags, const RtValueBlock* value, void* extra) {
    long r = record("host_input_write_number", 0, tag, flags, P(value), P(extra));
    if (const TestHostRt* rt = rt_calls(); rt && rt->input_write_number && r == 0)
        return rt->input_write_number(tag, flags, value, extra);
    return static_cast<int>(r);
}

int host_input_write_text(uint32_t tag, int flags, const char* text, const void* limit,
                          void* extra) {
    long r = record("host_input_write_text", 0, tag, flags, text, P(limit), P(extra));
    if (const TestHostRt* rt = rt_calls(); rt && rt->input_write_text && r == 0)
        return rt->input_write_text(tag, flags, text, limit, extra);
    return static_cast<int>(r);
}

void host_test_box(ObjRecord* obj) {
    record("host_test_box", 0, P(obj));
}

// ---- Display notifications -----------------------------------------------------------

void host_paint_done(DrawingRecord* drawing) {
    record("host_paint_done", 0, P(drawing));
}

void host_window_activated(DrawingRecord* drawing, int flag) {
    record("host_window_activated", 0, P(drawing), flag);
}

void host_window_deactivated(DrawingRecord* drawing) {
    record("host_window_deactivated", 0, P(drawing));
}

void host_process_close(DrawingRecord* drawing) {
    record("host_process_close", 0, P(drawing));
}

int host_set_drawing_name(int task, const char* entry, const char* name, int flag) {
    return static_cast<int>(record("host_set_drawing_name", -1, task, entry, name, flag));
}

int host_notify(int code, int flag, const char* text) {
    return static_cast<int>(record("host_notify", 0, code, flag, text));
}

void host_object_changed(DrawingRecord* drawing, const ObjRect* bounds) {
    record("host_object_changed", 0, P(drawing), P(bounds));
}

void host_before_anim_update(void) {
    record("host_before_anim_update", 0);
}

void host_anim_move_resize(DrawingRecord* drawing, ObjRecord* obj, uint32_t tag_a, uint32_t tag_b,
                           int flag) {
    record("host_anim_move_resize", 0, P(drawing), P(obj), tag_a, tag_b, flag);
}

void host_beep_start(void* arg, int flag) {
    record("host_beep_start", 0, P(arg), flag);
}

void host_beep_stop(DrawingRecord* drawing) {
    record("host_beep_stop", 0, P(drawing));
}

void host_print_screen(TagNotice* notice, int32_t value) {
    record("host_print_screen", 0, P(notice), value);
}

void host_drawing_closing(DrawingRecord* drawing) {
    record("host_drawing_closing", 0, P(drawing));
}

// ---- Templates, tag dialogs and object names --------------------------------------------

int host_check_field_value(TableDesc* table, FieldDesc* field, char* text) {
    // The text is recorded by content although it is writable, so it must be valid when the call
    // is made. The record holds it as it was at that moment.
    return static_cast<int>(record("host_check_field_value", 0, P(table), P(field), text));
}

void host_template_menu_state(EditorContext* context) {
    record("host_template_menu_state", 0, P(context));
}

namespace {

// The template answers: copies the resolved text into out and gives the
// reference object; null when they are off.
ObjRecord* template_answer(char* out) {
    HostState& s = state();
    std::lock_guard<std::mutex> g(s.lock);
    // While the answers are off, out is left untouched, so callers see their own earlier contents.
    if (!s.tmpl_on)
        return nullptr;
    // Writes up to 49 bytes with the zero, so out must have at least that much room.
    if (out)
        std::snprintf(out, 49, "%s", s.tmpl_resolved.c_str());
    return s.tmpl_ref;
}

} // namespace

ObjRecord* host_template_add_ref(TableDesc* table, FieldDesc* field, const char* text, char* out) {
    record("host_template_add_ref", 0, P(table), P(field), text, P(out));
    // The result comes from template_answer alone; an answer scripted for this hook is used up but
    // has no effect on what is returned.
    return template_answer(out);
}

int host_template_field_changed(ObjRecord* tvr, TableDesc* table, FieldDesc* field,
                                const char* text, char* out) {
    int r = static_cast<int>(
        record("host_template_field_changed", 0, P(tvr), P(table), P(field), text, P(out)));
    // Called only to fill out; the reference object is dropped, and the result stays the recorded
    // answer.
    template_answer(out);
    return r;
}

int host_template_check(const char* text) {
    return static_cast<int>(record("host_template_check", 0, text));
}

int host_template_scan(EditorContext* context, ObjRecord* tvr, const char* text, char* out) {
    // Unlike the two hooks above, this one leaves out unwritten even if template answers are set.
    return static_cast<int>(record("host_template_scan", 0, P(context), P(tvr), text, P(out)));
}

int host_template_name_too_long(const char* name) {
    return static_cast<int>(record("host_template_name_too_long", 0, name));
}

int host_tag_dialog_values(ObjRecord* tvr, TagRecord* rec) {
    return static_cast<int>(record("host_tag_dialog_values", 0, P(tvr), P(rec)));
}

int host_edit_tag(TagRecord* rec, const char* name, FieldDesc* field, ObjRecord* obj,
                  DrawingRecord* drawing, int flags) {
    return static_cast<int>(
        record("host_edit_tag", 0, P(rec), name, P(field), P(obj), P(drawing), flags));
}

namespace {
// Separate from the state lock because testhost_reset clears the handler while it holds that one.
std::mutex g_assign_lock;
void (*g_assign_ids)(DrawingRecord*, ObjRecord*) = nullptr;
} // namespace

void testhost_set_assign_ids(void (*fn)(DrawingRecord* drawing, ObjRecord* obj)) {
    std::lock_guard<std::mutex> g(g_assign_lock);
    g_assign_ids = fn;
}

void host_assign_object_ids(DrawingRecord* drawing, ObjRecord* obj) {
    record("host_assign_object_ids", 0, P(drawing), P(obj));
    void (*fn)(DrawingRecord*, ObjRecord*);
    {
        // Copied under the lock and called outside it, so the handler may set or clear itself
        // through testhost_set_assign_ids.
        std::lock_guard<std::mutex> g(g_assign_lock);
        fn = g_assign_ids;
    }
    if (fn)
        fn(drawing, obj);
}

int host_check_object_name(DrawingRecord* drawing, const char* name) {
    return static_cast<int>(record("host_check_object_name", 0, P(drawing), name));
}

// ---- Import reports ---------------------------------------------------------------------

int host_import_begin(void) {
    return static_cast<int>(record("host_import_begin", 0));
}

int host_import_confirm_tags(void) {
    return static_cast<int>(record("host_import_confirm_tags", 0));
}

void host_import_note_tag(const char* name) {
    record("host_import_note_tag", 0, name);
}

void host_import_note_type(const char* name, const char* old_type, const char* new_type) {
    record("host_import_note_type", 0, name, old_type, new_type);
}

void host_import_note_dim(const char* name, const char* old_dim, const char* new_dim, int merged) {
    record("host_import_note_dim", 0, name, old_dim, new_dim, merged);
}

void host_import_note_length(const char* name, int32_t first, int32_t second) {
    record("host_import_note_length", 0, name, first, second);
}

void host_import_note_detail(const char* text) {
    record("host_import_note_detail", 0, text);
}

void host_import_note_tvr(const char* name) {
    record("host_import_note_tvr", 0, name);
}

// ---- Tag-edit log and files -----------------------------------------------------------------

int host_tagedit_log(const char* text) {
    return static_cast<int>(record("host_tagedit_log", 0, text));
}

int host_file_denied(const char* path) {
    return static_cast<int>(record("host_file_denied", 0, path));
}

int host_file_time(const char* path, int64_t* out) {
    // Set to 0 on every call with a non-null out, so the caller does not read an uninitialised
    // time. A scripted answer changes only the return value, not this time.
    if (out)
        *out = 0;
    return static_cast<int>(record("host_file_time", 0, path, P(out)));
}

void host_ct_opening(const char* path) {
    record("host_ct_opening", 0, path);
}

void host_sec_file_reading(const char* path) {
    record("host_sec_file_reading", 0, path);
}
