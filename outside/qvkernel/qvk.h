// qvk: the product kernel's real-time database interface.
//
// Running displays and scripts type, read, write, scan, lock and wait on the
// tags of the product's real-time database through the product kernel.  The
// kernel is not part of this system; this module offers exactly the calls
// the library makes, each under the kernel ordinal it stands for, in two
// forms that share one set of entry points:
//
//  - Without a simulated database (the state of every shipped program) the
//    calls behave as the kernel does when no real-time database runs: every
//    database call fails with -1 and the last error QVK_ERR_NO_DATABASE, the
//    terminate flag is clear and the local date and time come from the
//    system clock.
//  - After qvk_sim_start the calls run against a simulated in-process
//    database (tests, and the editor's test mode): tables, each of one tag
//    type with a number of elements; one changed bit per (task, tag), set
//    by every write and by qvk_mark, cleared by qvk_next_changed and
//    qvk_unmark; a recursive lock per task; and a wait that gives up the
//    caller's lock while it blocks and ends on a change of an armed tag, on
//    the task's terminate flag or after a timeout.
//
// A task becomes known to the simulated database at its first call that
// names it; a write sets the changed bits of the tasks known at that time.
//
// A tag is named by its TagId: table number in the low 16 bits, element
// index in the high 16 bits; a table half of 0xFFFF is an unresolved tag.
// A task is the caller's 16-bit kernel task number.  Every call is safe to
// make from any thread.  After a failed call, qvk_last_error gives the
// reason (QVK_ERR_*) for the task (calls without a task keep it under
// QVK_NO_TASK).
#pragma once

#include <cstdint>

#include "base/dtp.h"
#include "base/tagname.h"

// ---------------------------------------------------------------------------
// Values

// Tag types.
enum {
    QVK_DIGITAL = 0, // 16-bit value, 0 or 1
    QVK_ANALOG = 1,  // 16-bit value
    QVK_FLOAT = 2,   // double
    QVK_MESSAGE = 3, // text
    QVK_LONG = 4,    // 32-bit value
    QVK_BLOCK = 5,   // text form followed by QVK_BLOCK_REST bytes
};

enum {
    QVK_BLOCK_REST = 14, // bytes of a type-5 value after its text form
    QVK_TEXT_MAX = 4096, // longest message text the simulated database keeps
};

// The text form of a message (type 3) value; a type-5 value begins with it.
// The text lies in a buffer of the caller (reads) or of the writer (writes).
struct RtMessage {
    char* text;        // text buffer; not terminated when length == capacity
    uint16_t capacity; // bytes the buffer holds for the text
    uint16_t length;   // length of the text
};

// One tag value as it passes between the kernel, the host's real-time hooks
// and the subscription table.  Value blocks of several tags lie one after
// another as an array of RtValueBlock.
struct RtValueBlock {
    union {
        int16_t i16;   // types 0 and 1
        double f64;    // type 2
        int32_t i32;   // type 4
        RtMessage msg; // type 3; the start of a type-5 value
    };
    uint8_t rest[QVK_BLOCK_REST]; // type 5: the rest of the value
};

// Type information of one table (qvk_table_info).
struct QvkTableInfo {
    uint32_t elements;   // number of elements of the table
    uint32_t value_size; // low half: bytes of one value block of the table
    int16_t type;        // tag type of the table (QVK_DIGITAL ...)
};

// Information about one tag (qvk_tag_info).
struct QvkTagInfo {
    int16_t type;        // tag type
    uint16_t table;      // table number
    uint16_t index;      // element index
    uint16_t elements;   // number of elements of its table
    uint32_t value_size; // bytes of one value block
};

// ---------------------------------------------------------------------------
// Error numbers (qvk_last_error)

enum {
    QVK_NO_TASK = -1,        // the task slot of calls made without a task
    QVK_ERR_NONE = 0,        // the last call succeeded
    QVK_ERR_NO_DATABASE = 1, // no real-time database runs
    QVK_ERR_ARGUMENT = 2,    // a null pointer, a negative count, a bad type
    QVK_ERR_UNKNOWN_TAG = 3, // unresolved tag, unknown table, element beyond it
    QVK_ERR_TEXT = 4,        // a message block without a text buffer
    QVK_ERR_TIMEOUT = 5,     // qvk_wait ended without a change
    QVK_ERR_TERMINATED = 6,  // qvk_wait ended by the task's terminate flag
    QVK_ERR_NOT_LOCKED = 7,  // qvk_unlock by a task that holds no lock
    QVK_ERR_EXISTS = 8,      // qvk_sim_add_table: the table exists
    QVK_ERR_NO_CHANGE = 11,  // qvk_next_changed: no further tag changed
};

// ---------------------------------------------------------------------------
// Kernel calls.  0 is success and -1 failure unless stated otherwise.

// #26: the type of each of count tags into types.  reserved is 0.
int qvk_tag_types(const TagId* tags, int count, int16_t* types, int reserved);

// #36: the type information of a table.
int qvk_table_info(uint16_t table, QvkTableInfo* info);

// #7: the first of tags[*index .. count-1] whose changed bit is set for the
// task: the bit is cleared, *index set to its position and its value read
// into value (as qvk_read).  -1 with error QVK_ERR_NO_CHANGE when none is
// set (*index unchanged), with another error on failure.  Unknown tags are skipped.
int qvk_next_changed(int task, const TagId* tags, int count, int* index, RtValueBlock* value);

// #31: sets the task's changed bit of each tag.
int qvk_mark(int task, const TagId* tags, int count);

// #37: clears the task's changed bit of each tag.
int qvk_unmark(int task, const TagId* tags, int count);

// #1: arms the tags for the task's next qvk_wait.
int qvk_arm(int task, const TagId* tags, int count);

// #44: disarms the tags.
int qvk_disarm(int task, const TagId* tags, int count);

// #42: waits until an armed tag of the task has its changed bit set (at
// once when one has already), the task's terminate flag is set, or the
// simulation's wait timeout passes.  mode is 1.  A lock the task holds is
// given up while it waits and taken again, at the same depth, before the
// call returns.  0 on a change; -1 with QVK_ERR_TERMINATED, QVK_ERR_TIMEOUT
// or QVK_ERR_ARGUMENT (mode not 1).
int qvk_wait(int task, int mode);

// #32: locks the database for the task (recursive: each lock needs its
// unlock); blocks while another task holds it.
int qvk_lock(int task);

// #8: releases one level of the task's lock; -1 (QVK_ERR_NOT_LOCKED) when
// the task holds none.
int qvk_unlock(int task);

// #122: the per-tag indicator of one tag in the low 16 bits of *result
// (0 unless the simulation set one).  count is 1.
int qvk_tag_query(int task, const TagId* tags, int count, uint32_t* result);

// #9: non-zero when the task must end.  0 without a database.
int qvk_terminate_flag(int task);

// #29: the current local date and time.  reserved is 0.  Works without a
// database; -1 only for a null fields pointer.
int qvk_local_time(int reserved, DtpFields* fields);

// Information about one tag.
int qvk_tag_info(TagId tag, QvkTagInfo* info);

// #12: reads count tags into values[0 .. count-1].  For types 3 and 5 the
// caller prepares text and capacity; at most capacity bytes are copied,
// length is set to the number copied and a terminator follows when the
// length is below the capacity.  Stops at the first failure.
int qvk_read(int task, const TagId* tags, int count, RtValueBlock* values);

// #114: the read of the animation procedures; the same as qvk_read.
int qvk_read_anim(int task, const TagId* tags, int count, RtValueBlock* values);

// #18: writes count values (types 3 and 5: text and length; a length above
// QVK_TEXT_MAX is cut) and sets every task's changed bit of each tag
// written, waking the waiting tasks.  Stops at the first failure.
int qvk_write(int task, const TagId* tags, int count, const RtValueBlock* values);

// The forced write: as qvk_write.
int qvk_forced_write(int task, const TagId* tags, int count, const RtValueBlock* values);

// The error number (QVK_ERR_*) of the task's last call; QVK_ERR_NONE after
// a success.
int qvk_last_error(int task);

// ---------------------------------------------------------------------------
// The simulated database

// Starts an empty simulated database (an existing one is dropped first).
void qvk_sim_start(void);

// Drops the simulated database; the calls fail as without a database.
// Tasks blocked in qvk_wait return with QVK_ERR_NO_DATABASE.
void qvk_sim_stop(void);

// 1 while a simulated database runs, else 0.
int qvk_sim_running(void);

// Adds table number table (not 0xFFFF) with elements elements (1 to 65535)
// of one type.  Values start at 0 or the empty text.  0; -1 with
// QVK_ERR_NO_DATABASE, QVK_ERR_ARGUMENT or QVK_ERR_EXISTS.
int qvk_sim_add_table(uint16_t table, int16_t type, uint32_t elements);

// Sets or clears the task's terminate flag (wakes the task's wait).
int qvk_sim_set_terminate(int task, int flag);

// The time qvk_wait waits at most, in milliseconds, while the simulation
// runs (qvk_sim_start sets 1000).
void qvk_sim_set_wait_timeout(int milliseconds);

// Sets the indicator qvk_tag_query gives for a tag.
int qvk_sim_set_indicator(TagId tag, uint16_t indicator);

// Depth of the lock the task holds (0 when none, also without a database).
int qvk_sim_lock_depth(int task);

// The task's changed bit of a tag: 1 set, 0 clear, -1 unknown tag.
int qvk_sim_changed(int task, TagId tag);
