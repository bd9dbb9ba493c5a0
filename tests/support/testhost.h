// testhost: the recording host of the tests.
//
// Every test program links this host: it defines every hook of base/host.h,
// records each call (the hook's name and its arguments as texts) and answers
// with scripted results.  The host is reset before every test (a test may
// also reset it itself); a test scripts the answers it needs, runs the
// library code and then looks at the calls.
//
// Argument texts: a text argument is recorded as its text ("(null)" for a
// null pointer), an integer in decimal, any other pointer (output buffers,
// records, and the encoded credentials of host_check_logon) as "null" or
// "ptr".
//
// Answers: every hook that returns a value first takes the next scripted
// answer queued for it (testhost_script), else the hook's default answer
// (testhost_set_default), else the built-in default:
//   host_program_kind 2, host_message_box 0, host_message_box_styled 1200,
//   host_error_box 0, host_show_message 0, host_import_confirm_tags 0,
//   host_map_color and host_map_tag_color their argument,
//   host_rt_read, host_rt_read_anim, host_rt_write, host_rt_forced_write,
//   host_rt_last_error, host_tag_read_value, host_tag_write_value,
//   host_value_from_double, host_set_drawing_name, host_check_logon,
//   host_account_logon (no machine account logs on in a test) -1,
//   host_value_to_double -1 (out unchanged), every other hook 0.
// Hooks with out parameters leave them unchanged, except host_file_time
// (stores 0) and the template hooks under testhost_set_template_answer.
// Pointer results (host_template_add_ref) are null unless that answer is set.
// host_main calls the function set with testhost_set_main (0 without one).
//
// Read values: host_rt_read and host_rt_read_anim fill the block of every
// tag given a value with testhost_set_rt_value, whatever their answer (a
// failed read may have filled some blocks); blocks of other tags stay as the
// caller prepared them.  The blocks are taken as an RtValueBlock array (the
// block size the simulated kernel reports).
//
// The host is safe to call from several threads.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "outside/qvkernel/qvk.h"

// One recorded call.
struct TestHostCall {
    std::string hook;              // hook name, e.g. "host_message_box"
    std::vector<std::string> args; // argument texts in order
};

// Forgets every recorded call, scripted answer, default, read value and main
// function.
void testhost_reset(void);

// All calls since the last reset, oldest first (a copy).
std::vector<TestHostCall> testhost_calls(void);

// Calls of one hook since the last reset, oldest first.
std::vector<TestHostCall> testhost_calls_of(const char* hook);

// Number of calls of one hook since the last reset.
int testhost_count(const char* hook);

// The last call of the hook; a call with an empty hook name when none.
TestHostCall testhost_last(const char* hook);

// Queues an answer for the next call of the hook (answers are used in the
// order queued, each once).
void testhost_script(const char* hook, long answer);

// Sets the answer the hook gives when no scripted answer is queued.
void testhost_set_default(const char* hook, long answer);

// Sets the value the real-time reads deliver for tag, of tag type type
// (QVK_DIGITAL ...; replaces an earlier one).  Numbers: the read copies the
// whole block.  Types 3 and 5: the text (value.msg.text, value.msg.length
// bytes; null for the empty text) is copied now; a read copies at most the
// capacity the caller prepared into the caller's text buffer, sets length to
// the bytes copied and terminates the text when it is shorter than the
// capacity, as the kernel does; type 5 also copies rest.  The caller's text
// pointer and capacity are kept.
void testhost_set_rt_value(uint32_t tag, int type, const RtValueBlock& value);

// A copy of the value block of the last host_rt_write or host_rt_forced_write
// (a message's text pointer is the writer's; zeroed after testhost_reset).
RtValueBlock testhost_last_rt_write(void);

// The function host_assign_object_ids runs after recording the call (null:
// the ids stay as they are); cleared by testhost_reset.
struct DrawingRecord;
struct ObjRecord;
void testhost_set_assign_ids(void (*fn)(DrawingRecord* drawing, ObjRecord* obj));

// The function host_main runs (null: host_main returns 0).
void testhost_set_main(int (*fn)(int argc, char** argv, char** envp));

// Records a call of a hook defined outside this host (the up-call
// stand-ins of tests/support/gup_testhost.h) like the host's own, and gives
// its answer: the next scripted one, else the hook's default, else dflt.
long testhost_record_call(const char* hook, long dflt, std::vector<std::string> args);

// When on, every call is also printed to stderr (for debugging a test).
void testhost_set_echo(bool on);

// The run-time switch (the run-time test host, tests/support/rthost.h):
// while a record is set, the real-time hooks below are still recorded (and
// their scripted answers used up), then run the record's function, whose
// answer they give; a null entry leaves the hook as it is.  testhost_reset
// turns the switch off.
struct RtWindowEntry;
struct ObjRecord;
struct TagRef;
struct TestHostRt {
    int (*tag_subscribe)(RtWindowEntry* entry, ObjRecord* obj, const TagRef* tag, int field);
    int (*tag_subscribe_message)(RtWindowEntry* entry, ObjRecord* obj, const TagRef* tag,
                                 int field);
    int (*rt_read)(int task, const uint32_t* tags, int count, RtValueBlock* values);
    int (*rt_read_anim)(int task, const uint32_t* tags, int count, RtValueBlock* values);
    int (*rt_write)(int task, const uint32_t* tags, int count, RtValueBlock* values);
    void (*tag_write_int)(uint32_t tag, int type, int32_t value);
    void (*tag_write_double)(uint32_t tag, int type, uint32_t low, uint32_t high);
    int (*value_from_double)(RtValueBlock* value, int type, uint32_t low, uint32_t high);
    int (*value_to_double)(const RtValueBlock* value, int type, double* out);
    int (*value_to_int)(const RtValueBlock* value, int type, int32_t* out);
    int (*value_to_text)(const RtValueBlock* value, int type, char* buf, int size);
    int (*value_to_ref)(const RtValueBlock* value, int type, uint32_t* out);
    int (*value_format)(const RtValueBlock* value, int type, char* buf, int size,
                        const char* format);
    // The input hooks: a scripted answer other than 0 is given without
    // running the function (a failure the test injects); else the
    // function's answer.  input_acquire only fills the typed value: the
    // hook's answer (the flags) stays the recorded one.
    void (*input_acquire)(uint32_t tag, RtValueBlock* value, const char* text);
    int (*input_parse)(const char* text, const char* format, int type, char* out, int* aux);
    int (*input_convert)(const char* text, RtValueBlock* value, int type, int aux);
    int (*input_write_number)(uint32_t tag, int flags, const RtValueBlock* value, void* extra);
    int (*input_write_text)(uint32_t tag, int flags, const char* text, const void* limit,
                            void* extra);
    int (*value_compare)(const RtValueBlock* limit, const RtValueBlock* value, int type);
};
// Sets the record (copied; null turns the switch off).
void testhost_set_rt(const TestHostRt* calls);

// Answers of the template hooks: while set, host_template_add_ref gives ref
// (still recorded, its scripted answers ignored), and it and
// host_template_field_changed copy resolved (at most 48 characters,
// terminated) into their out buffer.  Null ref and resolved turn it off;
// testhost_reset does too.
void testhost_set_template_answer(ObjRecord* ref, const char* resolved);
