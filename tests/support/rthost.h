// rthost: the run-time test host.
//
// Under rthost_start the recording host's real-time hooks (testhost.h,
// TestHostRt) run against the simulated kernel (outside/qvkernel): every
// call is still recorded, then
//   host_tag_subscribe, host_tag_subscribe_message  enter the object and the
//       field code into the host's TagSubTable (tsub_*) and give the tag's
//       type from the kernel (-1 for a tag the kernel does not know);
//   host_rt_read, host_rt_read_anim, host_rt_write  qvk_read, qvk_read_anim,
//       qvk_write;
//   host_tag_write_int, host_tag_write_double  a typed qvk_write;
//   host_value_to_double, _to_int, _to_ref, _to_text, _from_double and
//       host_value_format  convert by the tag type (0 and 1 i16, 2 double,
//       3 text, 4 i32; type 5 and texts that are no numbers do not convert
//       to numbers: -1).  host_value_format formats only what
//       fmt_format_ok accepts for the type (-1 otherwise).
// rthost_connect sends every subscriber its GOM_RT_CONNECT; rthost_deliver
// sends, for every tag written since, each of its subscribers GOM_RT_VALUE
// with a TagNotice (the class procedure redraws what it changed) and keeps
// the results.  Header only: graphics tests include it (the recording host
// itself links no graphics).  rthost_stop (or the next test's reset and
// rthost_start) ends it.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/fmt.h"
#include "base/mem.h"
#include "graphics/gobj_class.h"
#include "graphics/rtanim.h"
#include "graphics/tagref.h"
#include "graphics/tsub.h"
#include "outside/qvkernel/qvk.h"
#include "tests/support/testhost.h"

namespace rthost {

// One subscription: who follows which tag for which field.
struct Sub {
    RtWindowEntry* entry; // the window entry given
    ObjRecord* obj;       // the subscribing object
    int field;            // its field code
    uint32_t tag;         // the TagId
    int type;             // the kernel's tag type
};

struct State {
    DrawingRecord* drawing = nullptr; // the drawing notices are sent in
    RtWindowEntry entry{};            // the host's window entry
    TagSubTable* table = nullptr;     // the subscriptions
    std::vector<Sub> subs;            // by the index in each subscriber's word
    std::vector<int> results;         // value-notice results of the last rthost_deliver
    int task = 7;                     // the host's kernel task
};

inline State& st() {
    static State s;
    return s;
}

inline int tag_type(uint32_t tag) {
    TagId id = tag;
    int16_t type = -1;
    if (qvk_tag_types(&id, 1, &type, 0) != 0)
        return -1;
    return type;
}

inline void on_change(TagSubEntry*, RtValueBlock* value, int count, uint32_t* words) {
    State& s = st();
    if (count < 1 || words[0] >= s.subs.size())
        return;
    Sub sub = s.subs[words[0]];
    TagNotice n = {sub.entry, sub.obj, sub.field, sub.type, sub.tag, value};
    s.results.push_back(gobj_send(s.drawing, sub.obj, GOM_RT_VALUE, &n));
}

inline int subscribe(RtWindowEntry* entry, ObjRecord* obj, const TagRef* ref, int field) {
    State& s = st();
    TagId id = tagref_id(ref);
    int type = tag_type(id);
    if (type < 0 || !s.table)
        return -1;
    uint32_t word = uint32_t(s.subs.size());
    TagSubscriber* out = nullptr;
    if (tsub_subscribe_ex(s.table, &id, on_change, 1, &word, 0, &out) != TSUB_OK)
        return -1;
    s.subs.push_back({entry, obj, field, id, type});
    return type;
}

inline int number(const RtValueBlock* v, int type, double* out) {
    switch (type) {
    case QVK_DIGITAL:
    case QVK_ANALOG:
        *out = v->i16;
        return 0;
    case QVK_FLOAT:
        *out = v->f64;
        return 0;
    case QVK_LONG:
        *out = v->i32;
        return 0;
    case QVK_MESSAGE: {
        std::string text(v->msg.text ? v->msg.text : "", v->msg.text ? v->msg.length : 0);
        char* end = nullptr;
        double d = std::strtod(text.c_str(), &end);
        if (text.empty() || *end != '\0')
            return -1;
        *out = d;
        return 0;
    }
    default:
        return -1;
    }
}

inline int to_double(const RtValueBlock* v, int type, double* out) {
    double d;
    if (!v || number(v, type, &d) != 0)
        return -1;
    *out = d;
    return 0;
}

inline int to_int(const RtValueBlock* v, int type, int32_t* out) {
    double d;
    if (!v || number(v, type, &d) != 0)
        return -1;
    *out = int32_t(d);
    return 0;
}

inline int to_ref(const RtValueBlock* v, int type, uint32_t* out) {
    int32_t i;
    if (to_int(v, type, &i) != 0)
        return -1;
    *out = uint32_t(i);
    return 0;
}

inline int to_text(const RtValueBlock* v, int type, char* buf, int size) {
    if (!v || size <= 0)
        return -1;
    switch (type) {
    case QVK_DIGITAL:
    case QVK_ANALOG:
        std::snprintf(buf, size_t(size), "%d", v->i16);
        return 0;
    case QVK_FLOAT:
        std::snprintf(buf, size_t(size), "%g", v->f64);
        return 0;
    case QVK_LONG:
        std::snprintf(buf, size_t(size), "%d", v->i32);
        return 0;
    case QVK_MESSAGE:
        std::snprintf(buf, size_t(size), "%.*s", int(v->msg.text ? v->msg.length : 0),
                      v->msg.text ? v->msg.text : "");
        return 0;
    default:
        return -1;
    }
}

inline int format(const RtValueBlock* v, int type, char* buf, int size, const char* fmt) {
    if (!v || !fmt || size <= 0)
        return -1;
    switch (type) {
    case QVK_DIGITAL:
    case QVK_ANALOG:
    case QVK_LONG:
        if (!fmt_format_ok(fmt, "diuxXo"))
            return -1;
        std::snprintf(buf, size_t(size), fmt, type == QVK_LONG ? v->i32 : int(v->i16));
        return 0;
    case QVK_FLOAT:
        if (!fmt_format_ok(fmt, "feEgG"))
            return -1;
        std::snprintf(buf, size_t(size), fmt, v->f64);
        return 0;
    case QVK_MESSAGE: {
        if (!fmt_format_ok(fmt, "s"))
            return -1;
        std::string text(v->msg.text ? v->msg.text : "", v->msg.text ? v->msg.length : 0);
        std::snprintf(buf, size_t(size), fmt, text.c_str());
        return 0;
    }
    default:
        return -1;
    }
}

inline int from_double(RtValueBlock* v, int type, uint32_t low, uint32_t high) {
    if (!v)
        return -1;
    uint64_t bits = (uint64_t(high) << 32) | low;
    double d;
    std::memcpy(&d, &bits, sizeof d);
    switch (type) {
    case QVK_DIGITAL:
    case QVK_ANALOG:
        v->i16 = int16_t(d);
        return 0;
    case QVK_FLOAT:
        v->f64 = d;
        return 0;
    case QVK_LONG:
        v->i32 = int32_t(d);
        return 0;
    default:
        return -1;
    }
}

inline int read(int task, const uint32_t* tags, int count, RtValueBlock* values) {
    return qvk_read(task, tags, count, values);
}
inline int read_anim(int task, const uint32_t* tags, int count, RtValueBlock* values) {
    return qvk_read_anim(task, tags, count, values);
}
inline int write(int task, const uint32_t* tags, int count, RtValueBlock* values) {
    return qvk_write(task, tags, count, values);
}

inline void write_int(uint32_t tag, int type, int32_t value) {
    RtValueBlock v;
    std::memset(&v, 0, sizeof v);
    if (type == QVK_LONG)
        v.i32 = value;
    else if (type == QVK_FLOAT)
        v.f64 = value;
    else
        v.i16 = int16_t(value);
    TagId id = tag;
    qvk_write(st().task, &id, 1, &v);
}

inline void write_double(uint32_t tag, int type, uint32_t low, uint32_t high) {
    RtValueBlock v;
    std::memset(&v, 0, sizeof v);
    if (from_double(&v, type, low, high) == 0) {
        TagId id = tag;
        qvk_write(st().task, &id, 1, &v);
    }
}

} // namespace rthost

// Starts the run-time test host for drawing (a fresh simulated database and
// subscription table; the window entry's drawing is drawing).
inline void rthost_start(DrawingRecord* drawing) {
    rthost::State& s = rthost::st();
    if (s.table)
        tsub_free(s.table);
    gobj_mem_free(s.entry.objects.items);
    s = rthost::State{};
    s.drawing = drawing;
    s.entry.drawing = drawing;
    qvk_sim_start();
    tsub_create(&s.table);
    qvk_lock(s.task); // the task is known from now on: writes mark its tags
    qvk_unlock(s.task);
    rtanim_task = s.task;
    static const TestHostRt calls = {
        rthost::subscribe,   rthost::subscribe,   rthost::read,        rthost::read_anim,
        rthost::write,       rthost::write_int,   rthost::write_double, rthost::from_double,
        rthost::to_double,   rthost::to_int,      rthost::to_text,     rthost::to_ref,
        rthost::format,
    };
    testhost_set_rt(&calls);
}

// Ends it: the switch off, the table and the simulated database gone.
inline void rthost_stop(void) {
    rthost::State& s = rthost::st();
    testhost_set_rt(nullptr);
    if (s.table)
        tsub_free(s.table);
    gobj_mem_free(s.entry.objects.items);
    s = rthost::State{};
    qvk_sim_stop();
    rtanim_task = 0;
}

// The host's window entry (hand it to the set-ups).
inline RtWindowEntry* rthost_entry(void) {
    return &rthost::st().entry;
}

// Adds a kernel table (qvk_sim_add_table): 0 or -1.
inline int rthost_add_table(uint16_t table, int16_t type, uint32_t elements) {
    return qvk_sim_add_table(table, type, elements);
}

// Every subscriber gets GOM_RT_CONNECT with its TagId; the number sent.
inline int rthost_connect(void) {
    rthost::State& s = rthost::st();
    int n = 0;
    for (const rthost::Sub& sub : s.subs) {
        TagNotice notice = {sub.entry, sub.obj, sub.field, sub.type, sub.tag, nullptr};
        gobj_send(s.drawing, sub.obj, GOM_RT_CONNECT, &notice);
        n++;
    }
    return n;
}

// Writes a number to a tag of a numeric table (by its type); 0 or -1.
inline int rthost_write(uint32_t tag, double value) {
    RtValueBlock v;
    std::memset(&v, 0, sizeof v);
    int type = rthost::tag_type(tag);
    if (type == QVK_FLOAT)
        v.f64 = value;
    else if (type == QVK_LONG)
        v.i32 = int32_t(value);
    else if (type == QVK_DIGITAL || type == QVK_ANALOG)
        v.i16 = int16_t(value);
    else
        return -1;
    TagId id = tag;
    return qvk_write(rthost::st().task, &id, 1, &v);
}

// Writes a text to a message tag; 0 or -1.
inline int rthost_write_text(uint32_t tag, const char* text) {
    RtValueBlock v;
    std::memset(&v, 0, sizeof v);
    v.msg.text = const_cast<char*>(text);
    v.msg.length = uint16_t(std::strlen(text));
    v.msg.capacity = v.msg.length;
    TagId id = tag;
    return qvk_write(rthost::st().task, &id, 1, &v);
}

// Delivers the values of the tags written since the last delivery; the
// results of the value notices sent (in order of delivery).
inline std::vector<int> rthost_deliver(void) {
    rthost::State& s = rthost::st();
    s.results.clear();
    if (s.table)
        tsub_deliver_changes(s.table, s.task);
    return s.results;
}

// Sends one value notice directly (a field the host delivers without a
// subscription, such as a legend's chart message); the result.
inline int rthost_notify(ObjRecord* obj, int field, int type, RtValueBlock* value) {
    rthost::State& s = rthost::st();
    TagNotice n = {&s.entry, obj, field, type, 0, value};
    return gobj_send(s.drawing, obj, GOM_RT_VALUE, &n);
}

// The TagId of element index of table.
inline uint32_t rthost_tag(uint16_t table, uint16_t index) {
    return uint32_t(table) | (uint32_t(index) << 16);
}
