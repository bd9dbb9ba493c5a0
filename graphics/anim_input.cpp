// anim_input: the input animations TINPUT and SINPUT
// (graphics/anim_classes.h).
//
// TINPUT is attached to a TEXT that shows a tag's value; the operator edits
// the text and the commit checks, converts and writes it.  SINPUT is a
// button on any object (or a function key on the ROOT) that writes a set
// value, a text or a momentary pulse.  The conversions, writes and security
// decisions are the hooks'; this module fixes when they are called and what
// follows from their answers.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/fmt.h"
#include "base/host.h"
#include "base/mem.h"
#include "graphics/anim_classes.h"
#include "graphics/attr.h"
#include "graphics/drw.h"
#include "graphics/gobj_class.h"
#include "graphics/gobj_data.h"
#include "graphics/gr_event.h"
#include "graphics/gr_lists.h"
#include "graphics/gupcall.h"
#include "graphics/tagref.h"
#include "graphics/text.h"
#include "platform/os/osl.h"
#include "platform/os/osl_bytes.h"

// Turns operator actions on a drawing into tag writes, and tag values into shown text. The two run
// procedures receive the messages: a connect notice stores the tag, its type and the flags of the
// acquire, and a value notice changes the text, position, colour or blink. A commit or press then
// goes through input_begin, input_check, a host write and log_result, in that order, because the
// check and the log use the request that input_begin fills. Set-up has to come before the notices,
// since it resets the tag and flags they fill in. input_release ends the hold and frees the texts.
uint8_t* input_class_table = nullptr;
// Entries in input_class_table; class_flag answers 0 for an index at or above this count.
int input_class_count = 0;
// Set by the first TINPUT test start that has a TEXT parent, so that only this TEXT gets flag 2; a
// TINPUT test end clears it.
int gobj_test_input = 0;
// 1 only while ti_set_text hands an echoed value to the TEXT, so code run by that call can tell an
// echo from another change of text.
int tinput_echo_flag = 0;
// 1 only while ti_tell_script sends its message, which marks that GOM_FOCUS_RING as a finished
// commit.
int tinput_commit_flag = 0;

namespace {

// Block offsets of TINPUT and SINPUT.
enum {
    // Byte positions in a packed block. A tag reference takes 54 bytes (IN_Y - IN_X = 582 - 528),
    // and integers sit at offsets such as 54 and 58 that are not multiples of four, so they are
    // read with osl_get_i32.
    IN_VALUE = 0,
    IN_KEY = 54,
    IN_MODIFIERS = 58,
    IN_KIND = 62,
    IN_ECHO = 66,
    IN_LOW = 74,
    IN_HIGH = 90,
    // Used in two ways: TINPUT takes 32 bytes from here as its picture, SINPUT takes 31 bytes as
    // the text it writes.
    IN_PICTURE = 106,
    IN_SECOND = 192,
    IN_TEXT_COLOUR = 354,
    IN_BACK_COLOUR = 412,
    IN_BLINK_TAG = 470,
    IN_BLINK = 524,
    IN_X = 528,
    IN_Y = 582,
    IN_WIDTH = 636,
    IN_HEIGHT = 690,
    IN_CLASS = 744,
    IN_LOG = 777,
};

// Field codes.
enum {
    // The class number sits in the high byte, so TINPUT and SINPUT codes cannot collide. A code is
    // given with each subscription and comes back in TagNotice::field, where the connect and value
    // handlers switch on it.
    TI_VALUE = GT_TINPUT * 256,
    TI_X,
    TI_WIDTH,
    TI_Y,
    TI_HEIGHT,
    TI_BACK,
    TI_COLOUR,
    TI_ECHO,
    TI_FORMAT,
    TI_BLINK,
    SI_VALUE = GT_SINPUT * 256,
    SI_X,
    SI_WIDTH,
    SI_Y,
    SI_HEIGHT,
    SI_BLINK,
    SI_SECOND,
};

// Sub-codes of a TEXT's input field (message 8).
enum {
    TEXT_END_EDIT = 1026,    // two bytes: 0 ends the edit state
    TEXT_INPUT_FIELD = 1028, // two bytes: 1 makes the TEXT an input field
    TEXT_VALID = 1033,       // two bytes: 0x2000 valid, 0 invalid
};

enum { MOMENTARY_MIN = 250 }; // least press of a momentary button (ms)

// Answers of the security check.
enum { CHECK_ALLOW = 0, CHECK_SILENT = -1, CHECK_REFUSE = 1 };

const TagRef* ref_at(const uint8_t* block, int offset) {
    return reinterpret_cast<const TagRef*>(block + offset);
}

// The cast is unchecked: the caller must already know that the object is a TINPUT, as
// input_release does by testing the type first.
TinputData* ti_of(ObjRecord* o) {
    return static_cast<TinputData*>(gobj_data(o));
}
SinputData* si_of(ObjRecord* o) {
    return static_cast<SinputData*>(gobj_data(o));
}

// Kinds 9 to 15, both ends included, write text; 8 and 16 already count as numeric. The answer
// selects the write hook and decides whether the tag is found at set-up or at the first commit.
int text_kind(int kind) {
    return kind >= 9 && kind <= 15;
}

// The copy's own attribute block (1; 0 when memory runs out).
int copy_block(ObjRecord* o, AnimData* target) {
    const uint8_t* src = gobj_anim_block(o);
    // Cleared first so that a failed allocation leaves the copy with no block instead of a pointer
    // to the original's.
    target->block = nullptr;
    if (!src)
        return 1;
    size_t n = size_t(gobj_anim_info(gobj_type(o))->block_bytes);
    target->block = static_cast<uint8_t*>(gobj_mem_alloc(n));
    if (!target->block)
        return 0;
    std::memcpy(target->block, src, n);
    return 1;
}

// Gives an owned copy, to be freed with gobj_mem_free, or null when memory runs out. One byte more
// than n is allocated, so an empty text still yields a pointer and differs from a failure.
char* dup_text(const char* text, size_t n) {
    auto* copy = static_cast<char*>(gobj_mem_alloc(n + 1));
    if (copy && n)
        std::memcpy(copy, text, n);
    return copy;
}

// A text field of the block (size bytes, not necessarily terminated).
void block_text(const uint8_t* block, int offset, int size, char* out) {
    // out must hold size + 1 bytes: the 33-byte class name goes into name[34], the 81-byte log
    // text into log[82].
    std::memcpy(out, block + offset, size_t(size));
    out[size] = '\0';
}

int send_set16(DrawingRecord* d, ObjRecord* text, int code, int16_t value) {
    // The query points at the parameter itself, so the receiver must not keep that pointer after
    // gobj_send returns.
    GobjQuery q = {int16_t(code), 2, &value};
    return gobj_send(d, text, GOM_SET, &q);
}

// ---------------------------------------------------------------------------
// What both classes share

// Window entry, kind, limits, security class and log text from the block.
void input_common(RtWindowEntry* entry, InputState* s, const uint8_t* block) {
    s->entry = entry;
    s->kind = int16_t(osl_get_i32(block + IN_KIND));
    block_text(block, IN_LOW, 16, s->low_text);
    block_text(block, IN_HIGH, 16, s->high_text);
    std::memset(&s->low, 0, sizeof s->low);
    std::memset(&s->high, 0, sizeof s->high);
    char name[34];
    block_text(block, IN_CLASS, 33, name);
    if (name[0] == '\0') {
        // No class and an unresolved class are kept apart because input_check allows the first and
        // refuses the second. A misspelt class name therefore blocks writing instead of opening
        // it.
        s->class_index = INPUT_CLASS_NONE;
    } else {
        int index = gup_runtime().input_security_class(rtanim_task, name);
        s->class_index = index >= 0 ? index : INPUT_CLASS_UNRESOLVED;
    }
    // Set-up can run again on the same data, as at a test start, so the earlier text is freed
    // before the pointer is replaced.
    gobj_mem_free(s->log_text);
    s->log_text = nullptr;
    char log[82];
    block_text(block, IN_LOG, 81, log);
    if (log[0] != '\0')
        s->log_text = dup_text(log, std::strlen(log));
    // The block may be gone after the set-up (run mode): the value
    // reference is kept for the text kinds' writes.
    std::memcpy(s->value_ref, block + IN_VALUE, TAGREF_SIZE);
    // The all-ones tag means not connected. It stays until a connect notice or, for a text kind,
    // input_begin supplies the tag.
    s->tag = 0xFFFFFFFFu;
    // A text kind's type is known without a connection. A numeric kind has -1 until its connect
    // notice brings the type.
    s->type = text_kind(s->kind) ? QVK_MESSAGE : -1;
    // This wipes the held and prepared bits too, so a caller that needs a bit must save it before
    // or set it after this call.
    s->flags = 0;
    for (uint32_t& t : s->pos_tag)
        t = 0xFFFFFFFFu;
}

int class_flag(int index, int offset) {
    // The negative codes for no class and unresolved class end here as well, so callers may pass
    // class_index unchecked.
    if (index < 0 || index >= input_class_count || !input_class_table)
        return 0;
    // Entries lie one after another: index 2 with offset k reads the 16-bit word at 2 *
    // INPUT_CLASS_ENTRY + k, and a nonzero word counts as set.
    return osl_get_i16(input_class_table + size_t(index) * INPUT_CLASS_ENTRY + offset) != 0;
}

void input_log(InputState* s, const char* key) {
    // The request must have been filled by input_begin for this action; a null log text is passed
    // on as an empty one.
    gup_runtime().input_log(rtanim_task, &s->request, 0, key, s->log_text ? s->log_text : "");
}

// After a write: the update logged when the class (or, without one, a log
// text) asks for it; a failure when the class asks for it.
void log_result(InputState* s, int written, const char* update_key, const char* fail_key) {
    if (written) {
        if ((s->class_index < 0 && s->log_text) ||
            (s->class_index >= 0 && class_flag(s->class_index, INPUT_CLASS_LOG_UPDATES)))
            input_log(s, update_key);
    } else if (class_flag(s->class_index, INPUT_CLASS_LOG_FAILURES)) {
        // class_flag gives 0 without a resolved class, so a log text alone gets updates logged but
        // not failed writes.
        input_log(s, fail_key);
    }
}

// The start of every commit and press: the enter hooks, a text kind's tag
// taken from its TagRef (resolved by name when the reference is not), the
// tag request filled when the tag is connected.
void input_begin(InputState* s) {
    gup_runtime().input_enter();
    host_input_enter();
    // Only text kinds are resolved here, because set-up does not subscribe their value tag. A
    // numeric kind without a connect notice goes on unconnected.
    if (text_kind(s->kind) && !tagref_connected(s->tag)) {
        const auto* ref = reinterpret_cast<const TagRef*>(s->value_ref);
        TagId id = tagref_id(ref);
        if (!tagref_connected(id)) {
            char name[TAGREF_TEXT_SIZE];
            tagref_get_text(ref, name);
            int dims_count = 0;
            char dims[TAGREF_DIMS_SIZE] = {};
            // An empty name or a failed lookup leaves the tag unconnected, so the next commit or
            // press tries again. A found tag is kept in s->tag and skips this search later.
            if (name[0] == '\0' || tagref_resolve(name, &id, &dims_count, dims) != 0)
                id = 0xFFFFFFFFu;
        }
        s->tag = id;
    }
    // The request is zeroed before its text pointer and capacity are set; the other order would
    // wipe them.
    std::memset(&s->request, 0, sizeof s->request);
    std::memset(s->request_text, 0, sizeof s->request_text);
    s->request.msg.text = s->request_text;
    s->request.msg.capacity = 24;
    // With no connected tag the request stays zeroed apart from its text buffer, and it is still
    // handed to the check and the log in that state.
    if (tagref_connected(s->tag))
        gup_runtime().tag_write_request(rtanim_task, &s->tag, &s->request);
}

// The operator's write security.  No class: allowed.  A class that could
// not be resolved: refused.  Else the host decides: 0 allows, 1 allows a
// button's set value or text (button 1), -1 is a commit's silent refusal
// (silent 1); any other answer refuses.  Refusals but the silent one are
// logged with key.
int input_check(DrawingRecord* d, ObjRecord* o, InputState* s, int button, int silent,
                const char* key) {
    if (s->class_index == INPUT_CLASS_NONE)
        return CHECK_ALLOW;
    // An unresolved class is negative, so it skips the host's decision and drops to the logged
    // refusal below.
    if (s->class_index >= 0) {
        int a = gup_runtime().input_allowed(d, &s->request, o, s->class_index,
                                            s->log_text ? s->log_text : "");
        // si_set_value passes button 1 and si_momentary passes 0, so the button-only answer lets a
        // set value through and refuses a momentary press.
        if (a == GUP_INPUT_ALLOW || (a == GUP_INPUT_ALLOW_BUTTON && button))
            return CHECK_ALLOW;
        // Only ti_commit passes silent 1. It still puts the old text back on this answer; what is
        // left out is the log entry.
        if (a == GUP_INPUT_REFUSE_SILENT && silent)
            return CHECK_SILENT;
    }
    input_log(s, key);
    return CHECK_REFUSE;
}

// The conversions a format may use for a tag type; null: none.
const char* conversions_of(int type) {
    // The letters follow the tag's type, so a format made for another type is not applied to the
    // value. A type with no entry, such as a block, is shown as plain text.
    switch (type) {
    case QVK_DIGITAL:
    case QVK_ANALOG:
    case QVK_LONG:
        return "diuxXo";
    case QVK_FLOAT:
        return "feEgG";
    case QVK_MESSAGE:
        return "s";
    default:
        return nullptr;
    }
}

// A value as text (256 bytes): by the format when it is one for the tag's
// type (a tag may replace the format), else plain.
void value_text(const char* format, const RtValueBlock* v, int type, char* buf) {
    buf[0] = '\0';
    const char* conv = conversions_of(type);
    // For example, "%5.1f" is used for a float tag, but for a long tag "f" is not among "diuxXo"
    // and the plain conversion runs instead.
    if (format && conv && fmt_format_ok(format, conv)) {
        if (host_value_format(v, type, buf, 256, format) != 0)
            buf[0] = '\0';
    } else if (host_value_to_text(v, type, buf, 256) != 0) {
        buf[0] = '\0';
    }
    // Ends the text within the 256 bytes whatever the host wrote, so buf must really be that
    // large.
    buf[255] = '\0';
}

// Reads one tag now into v (a message tag's text into text, 256 bytes).
int read_tag(uint32_t tag, int type, RtValueBlock* v, char* text, int anim) {
    std::memset(v, 0, sizeof *v);
    text[0] = '\0';
    // Text values need a buffer from the caller. v then points into text, so text must live as
    // long as v is used. The capacity of 255 keeps the last byte for the terminator.
    if (type == QVK_MESSAGE || type == QVK_BLOCK) {
        v->msg.text = text;
        v->msg.capacity = 255;
    }
    // anim chooses between the host's two read calls; the echo display passes 1, the reads that
    // restore a text pass 0.
    int r = anim ? host_rt_read_anim(rtanim_task, &tag, 1, v)
                 : host_rt_read(rtanim_task, &tag, 1, v);
    text[255] = '\0';
    return r;
}

// ---------------------------------------------------------------------------
// TINPUT

// Sets the TEXT's text and keeps it as the run-time text.
void ti_set_text(DrawingRecord* d, ObjRecord* o, const char* text, int echo) {
    TinputData* t = ti_of(o);
    size_t n = std::strlen(text);
    // The copy is made before the old text is freed. When memory runs out run_text keeps its
    // former value, while the TEXT still gets the new one.
    char* keep = dup_text(text, n);
    if (keep) {
        gobj_mem_free(t->run_text);
        t->run_text = keep;
    }
    // Raised only around gobj_text_set and lowered at once, so that a later change of text is not
    // taken for an echo.
    tinput_echo_flag = echo;
    gobj_text_set(d, o->parent, text, int(n));
    tinput_echo_flag = 0;
}

// The tag's current value as the TEXT shows it (empty when it cannot be
// read).
void ti_current(TinputData* t, char* buf, int anim) {
    buf[0] = '\0';
    uint32_t tag = t->in.tag;
    int type = t->in.type;
    // Returning here leaves buf empty, which callers show as a blank field; a failed read below
    // ends the same way.
    if (!tagref_connected(tag))
        return;
    RtValueBlock v;
    char text[256];
    if (read_tag(tag, type, &v, text, anim) != 0)
        return;
    value_text(t->format, &v, type, buf);
}

// Puts the text back after a refused or failed commit.
void ti_restore(DrawingRecord* d, ObjRecord* o) {
    TinputData* t = ti_of(o);
    ObjRecord* parent = o->parent;
    send_set16(d, parent, TEXT_END_EDIT, 0);
    char buf[256] = "";
    // With the echo off buf stays empty, so a refused entry is replaced by a blank and the tag's
    // value is not revealed.
    if (t->echo_on)
        ti_current(t, buf, 0);
    ti_set_text(d, o, buf, 0);
    gobj_send(d, parent, GOM_DRAW, nullptr);
    // Gives the focus back to this field after the old text is drawn, so the operator can enter a
    // value again.
    gr_focus_set(d, o);
}

// 0 when the value lies within the checked limits; else the limit is
// reported (MINRANGE / MAXRANGE) and -1 returned.
int ti_range(InputState* s, const RtValueBlock* v) {
    // Limits apply to kind 4 alone; for every other kind the value passes unchecked.
    if (s->kind != 4)
        return 0;
    // The limit is the first operand, so a negative result means the value is above it. With
    // limits 10 and 100, 120 reports MAXRANGE, 5 reports MINRANGE, and 10 and 100 themselves pass.
    // Each test also needs its flag, which can come in with the answer of host_input_acquire.
    if ((s->flags & INPUT_F_HIGH) && host_value_compare(&s->high, v, s->type) < 0) {
        host_report_error("MAXRANGE", s->high_text);
        return -1;
    }
    if ((s->flags & INPUT_F_LOW) && host_value_compare(&s->low, v, s->type) > 0) {
        host_report_error("MINRANGE", s->low_text);
        return -1;
    }
    return 0;
}

// The script object attached to the parent gets the commit (run mode).
void ti_tell_script(DrawingRecord* d, ObjRecord* o) {
    auto* focus = static_cast<GrFocusEntry*>(d ? d->current_focus : nullptr);
    // Only the field that has the focus informs the script: the focused object must share this
    // TINPUT's parent.
    if (!gobj_run_mode || !focus || !focus->object || focus->object->parent != o->parent)
        return;
    // The search stops at the first script object, so further ones on the same parent are not
    // told.
    for (ObjRecord* a = o->parent->first_attached; a; a = a->next)
        if (gobj_type(a) == GT_TSO) {
            tinput_commit_flag = 1;
            gobj_send(d, a, GOM_FOCUS_RING, nullptr);
            tinput_commit_flag = 0;
            break;
        }
}

// Reads the TEXT, checks the right to write, parses, converts, tests the limits and writes. A
// failure after the text was read goes through ti_restore; on success the entry is left on show,
// since nothing here sets the text again.
void ti_commit(DrawingRecord* d, ObjRecord* o) {
    TinputData* t = ti_of(o);
    InputState* s = &t->in;
    ObjRecord* parent = o->parent;
    if (!parent)
        return;
    // Comes before the check because it resolves a text kind's tag and fills the request that
    // input_check passes to the host.
    input_begin(s);
    int length = 0;
    const char* now = gobj_text_of(d, parent, &length);
    if (!now)
        return;
    char entered[256];
    // Longer entries are cut: of 300 characters the first 255 are used, and entered[255] takes the
    // terminator.
    int n = length < 255 ? length : 255;
    std::memcpy(entered, now, size_t(n));
    entered[n] = '\0';
    int check = input_check(d, o, s, 0, 1, "FAILTEXT");
    if (check != CHECK_ALLOW) {
        ti_restore(d, o);
        return;
    }
    char out[256] = "";
    int aux = 0;
    // The entry is read back by the same format that displays the value. aux carries a result of
    // the parse on to host_input_convert and is not interpreted here.
    if (host_input_parse(entered, t->format ? t->format : "", s->type, out, &aux) != 0) {
        ti_restore(d, o);
        log_result(s, 0, "UPDTEXT", "FAILTEXT");
        return;
    }
    out[255] = '\0';
    RtValueBlock v;
    std::memset(&v, 0, sizeof v);
    int written = 0;
    // The order matters: ti_range compares v, which holds a value only after the conversion has
    // succeeded. Text kinds convert too, but pass the range test because they are not kind 4.
    if (host_input_convert(out, &v, s->type, aux) == 0 && ti_range(s, &v) == 0) {
        // Text kinds send the parsed text itself, numeric kinds the typed value; 0 means written
        // in both cases.
        int r = text_kind(s->kind) ? host_input_write_text(s->tag, s->flags, out, &s->low, nullptr)
                                   : host_input_write_number(s->tag, s->flags, &v, nullptr);
        if (r == 0) {
            send_set16(d, parent, TEXT_END_EDIT, 0);
            written = 1;
        }
    }
    if (written) {
        // The script is told only after a successful write, and before the update is logged.
        ti_tell_script(d, o);
        log_result(s, 1, "UPDTEXT", "FAILTEXT");
        return;
    }
    ti_restore(d, o);
    log_result(s, 0, "UPDTEXT", "FAILTEXT");
}

// Runs the commit's parse, conversion and range test when the focus leaves, but writes nothing to
// the tag. The result is a valid or invalid mark on the TEXT and, if invalid, the old value in
// place of the entry.
void ti_range_check(DrawingRecord* d, ObjRecord* o) {
    TinputData* t = ti_of(o);
    InputState* s = &t->in;
    ObjRecord* parent = o->parent;
    if (!parent)
        return;
    int length = 0;
    const char* now = gobj_text_of(d, parent, &length);
    if (!now)
        return;
    char entered[256];
    int n = length < 255 ? length : 255;
    std::memcpy(entered, now, size_t(n));
    entered[n] = '\0';
    char out[256] = "";
    int aux = 0;
    // An entry that does not parse is left as it stands, with neither mark set.
    if (host_input_parse(entered, t->format ? t->format : "", s->type, out, &aux) != 0)
        return;
    out[255] = '\0';
    RtValueBlock v;
    std::memset(&v, 0, sizeof v);
    int valid = host_input_convert(out, &v, s->type, aux) == 0 && ti_range(s, &v) == 0;
    if (valid) {
        send_set16(d, parent, TEXT_VALID, 0x2000);
        return;
    }
    send_set16(d, parent, TEXT_VALID, 0);
    char buf[256] = "";
    if (t->echo_on) {
        ti_current(t, buf, 0);
        // The restored value is cut to the length the TEXT had at set-up: with a template of 4
        // characters, "12345" comes back as "1234".
        if (t->text_length >= 0 && t->text_length < 256)
            buf[t->text_length] = '\0';
    }
    ti_set_text(d, o, buf, 0);
    gobj_send(d, parent, GOM_DRAW, nullptr);
}

// The echo tag's value shown now.
void ti_show_echo(DrawingRecord* d, ObjRecord* o) {
    TinputData* t = ti_of(o);
    ObjRecord* parent = o->parent;
    // Falls back to the connected value tag when the echo reference holds no connected id.
    TagId tag = tagref_id(reinterpret_cast<const TagRef*>(t->echo_ref));
    if (!tagref_connected(tag))
        tag = t->in.tag;
    if (!parent || !tagref_connected(tag))
        return;
    // The type is asked for afresh because the tag found above need not be the one that in.type
    // describes.
    int16_t type = -1;
    if (qvk_tag_types(&tag, 1, &type, 0) != 0)
        return;
    RtValueBlock v;
    char text[256];
    if (read_tag(tag, type, &v, text, 1) != 0)
        return;
    char buf[256];
    value_text(t->format, &v, type, buf);
    ti_set_text(d, o, buf, 1);
    gobj_send(d, parent, GOM_PREPARE, nullptr);
    gobj_send(d, parent, GOM_DRAW, nullptr);
}

void ti_subscribe_echo(ObjRecord* o) {
    TinputData* t = ti_of(o);
    // Guards against a second subscription, since the echo can be switched off and on many times.
    if (t->echo_subscribed)
        return;
    // Marks the input as held, which makes input_release call the host's release and lets a test
    // step report the field as active.
    t->in.flags |= INPUT_F_HELD;
    rtanim_subscribe(t->in.entry, o, reinterpret_cast<const TagRef*>(t->echo_ref), TI_ECHO);
    t->echo_subscribed = 1;
}

void ti_echo(DrawingRecord* d, ObjRecord* o, intptr_t on) {
    TinputData* t = ti_of(o);
    // Switching off keeps the subscription; ti_value simply ignores echo values while echo_on is
    // 0.
    if (on == 0) {
        t->echo_on = 0;
        return;
    }
    // Remembers whether values were already arriving. If so, the current one is read and shown at
    // once; after a first subscription the text is left to the value notice.
    int was = t->echo_subscribed;
    ti_subscribe_echo(o);
    t->echo_on = 1;
    if (was)
        ti_show_echo(d, o);
}

void tinput_setup_in(DrawingRecord* d, RtWindowEntry* entry, ObjRecord* o, const uint8_t* block) {
    TinputData* t = ti_of(o);
    ObjRecord* parent = o->parent;
    // Nothing is changed unless the parent is a TEXT, because the format, the display and the edit
    // state all belong to it.
    if (!block || !parent || gobj_type(parent) != GT_TEXT)
        return;
    int length = 0;
    const char* text = gobj_text_of(d, parent, &length);
    if (!text)
        return;
    // The text drawn in the TEXT, for example "%5.1f", is the format. It must be copied before
    // run-time values replace it.
    char* format = dup_text(text, size_t(length > 0 ? length : 0));
    if (!format)
        return;
    gobj_mem_free(t->format);
    t->format = format;
    t->text_length = int16_t(length);
    gobj_text_set(d, parent, format, length);
    send_set16(d, parent, TEXT_INPUT_FIELD, 1);
    o->fill = parent->fill;
    o->line = parent->line;
    // The changed pattern goes into this object's own copy of the fill, which is then sent to the
    // parent as its new fill.
    o->fill.pattern = 1;
    gobj_send(d, parent, GOM_SET_FILL, &o->fill);
    InputState* s = &t->in;
    // Must come before the echo subscription: it clears the flags, and ti_subscribe_echo sets the
    // held bit.
    input_common(entry, s, block);
    block_text(block, IN_PICTURE, 32, t->picture);
    // The echo uses the value reference, so the field shows the same tag that it writes.
    std::memcpy(t->echo_ref, block + IN_VALUE, TAGREF_SIZE);
    t->echo_on = t->echo_subscribed = 0;
    if (osl_get_i32(block + IN_ECHO) == 0) {
        gobj_text_set(d, parent, "", 0);
    } else {
        ti_subscribe_echo(o);
        t->echo_on = 1;
    }
    // Needs a numeric kind and a nonempty tag name. A text kind's tag is looked up by input_begin
    // at the first commit instead.
    if (!text_kind(s->kind) && *reinterpret_cast<const char*>(block + IN_VALUE + TAGREF_TEXT_OFFSET))
        host_tag_subscribe_message(entry, o, ref_at(block, IN_VALUE), TI_VALUE);
    // Reset ahead of the subscriptions, whose connect notices fill these in.
    t->back_tag = t->colour_tag = t->blink_tag = 0xFFFFFFFFu;
    rtanim_subscribe(entry, o, ref_at(block, IN_X), TI_X);
    rtanim_subscribe(entry, o, ref_at(block, IN_Y), TI_Y);
    rtanim_subscribe(entry, o, ref_at(block, IN_WIDTH), TI_WIDTH);
    rtanim_subscribe(entry, o, ref_at(block, IN_HEIGHT), TI_HEIGHT);
    rtanim_subscribe(entry, o, ref_at(block, IN_TEXT_COLOUR), TI_COLOUR);
    rtanim_subscribe(entry, o, ref_at(block, IN_BACK_COLOUR), TI_BACK);
    rtanim_subscribe(entry, o, ref_at(block, IN_BLINK_TAG), TI_BLINK);
    // Only the low two bits are a blink code: 5 becomes 1, and 4 becomes 0, which leaves the blink
    // alone.
    int32_t blink = osl_get_i32(block + IN_BLINK) & 3;
    if (blink != 0 && d)
        gobj_set_blink(d, parent, blink);
    if (d) {
        // Removing first keeps a repeated set-up from entering the field in the focus list twice.
        gr_focus_remove(d, o);
        gr_focus_add(d, o);
    }
}

// The typed limits of a connected numeric tag (a limit that does not
// convert stays zero).
void convert_limits(InputState* s) {
    // Converts with s->type, so the type must be stored before this is called; an empty limit text
    // is skipped.
    if (s->low_text[0])
        host_input_convert(s->low_text, &s->low, s->type, 0);
    if (s->high_text[0])
        host_input_convert(s->high_text, &s->high, s->type, 0);
}

void ti_connect(ObjRecord* o, TagNotice* n) {
    TinputData* t = ti_of(o);
    InputState* s = &t->in;
    if (!n)
        return;
    switch (n->field) {
    case TI_VALUE:
        // A notice without an entry leaves the one from set-up in place.
        if (n->entry)
            s->entry = n->entry;
        s->tag = n->tag;
        s->type = n->type;
        // The hook's answer is merged into the flags, and the held bit records that
        // host_input_release is owed.
        s->flags |= uint16_t(host_input_acquire(s->tag, nullptr, nullptr)) | INPUT_F_HELD;
        convert_limits(s);
        break;
    case TI_X:
        // pos_tag is ordered x, y, width, height; the move code takes elements 0 and 1.
        s->pos_tag[0] = n->tag;
        break;
    case TI_Y:
        s->pos_tag[1] = n->tag;
        break;
    case TI_WIDTH:
        s->pos_tag[2] = n->tag;
        break;
    case TI_HEIGHT:
        s->pos_tag[3] = n->tag;
        break;
    case TI_BACK:
        t->back_tag = n->tag;
        break;
    case TI_COLOUR:
        t->colour_tag = n->tag;
        break;
    case TI_BLINK:
        t->blink_tag = n->tag;
        break;
    default:
        break;
    }
}

// A positive result makes tinput_run_proc redraw the object if its parent is visible; 0 and -1 do
// not.
int ti_value(DrawingRecord* d, ObjRecord* o, TagNotice* n) {
    TinputData* t = ti_of(o);
    ObjRecord* parent = o->parent;
    if (!parent || !n)
        return 0;
    char buf[256];
    switch (n->field) {
    case TI_VALUE:
        value_text(t->format, n->value, n->type, buf);
        ti_set_text(d, o, buf, 0);
        return 1;
    case TI_ECHO:
        // The value is dropped while the echo is off, so a subscription that is still running
        // cannot overwrite the field.
        if (!t->echo_on)
            return 1;
        value_text(t->format, n->value, n->type, buf);
        ti_set_text(d, o, buf, 1);
        return 1;
    case TI_FORMAT: {
        if (host_value_to_text(n->value, n->type, buf, 256) != 0)
            return 0;
        buf[255] = '\0';
        char* copy = dup_text(buf, std::strlen(buf));
        // The old format is given up only once the new one is in memory; otherwise the display
        // goes on with the old one.
        if (copy) {
            gobj_mem_free(t->format);
            t->format = copy;
        }
        return 1;
    }
    case TI_X:
    case TI_Y:
        host_anim_move_resize(d, parent, t->in.pos_tag[0], t->in.pos_tag[1], 1);
        return 0;
    case TI_BACK:
        return rtanim_apply_back_colour(d, o, parent, n);
    case TI_COLOUR:
        return rtanim_apply_text_colour(d, parent, n);
    case TI_BLINK: {
        int32_t value = 0;
        if (host_value_to_int(n->value, n->type, &value) != 0)
            return 0;
        gobj_set_blink(d, parent, value & 3);
        return 1;
    }
    default:
        return -1;
    }
}

int ti_copy(ObjRecord* o, void* target) {
    TinputData* s = ti_of(o);
    auto* t = static_cast<TinputData*>(target);
    std::memcpy(t, s, sizeof *t);
    // The raw copy shares the original's pointers, so they are all cleared before the first
    // allocation. An early return then leaves the copy with nothing that the original owns.
    t->a.block = nullptr;
    t->format = t->run_text = t->in.log_text = nullptr;
    // Without this the copy's request would write into the original's text buffer.
    t->in.request.msg.text = t->in.request_text;
    t->in.flags &= uint16_t(~INPUT_F_HELD); // the tag stays held by the original
    if (s->format && !(t->format = dup_text(s->format, std::strlen(s->format))))
        return 0;
    if (s->run_text && !(t->run_text = dup_text(s->run_text, std::strlen(s->run_text))))
        return 0;
    if (s->in.log_text && !(t->in.log_text = dup_text(s->in.log_text, std::strlen(s->in.log_text))))
        return 0;
    return copy_block(o, &t->a);
}

// ---------------------------------------------------------------------------
// SINPUT

int point_in(const ObjRect& r, const GobjPoint& p) {
    // Corners may be stored in either order and the edges count as inside: with x1 = 50 and x2 =
    // 10, a point at x = 10 is a hit.
    int32_t x1 = r.x1 < r.x2 ? r.x1 : r.x2, x2 = r.x1 < r.x2 ? r.x2 : r.x1;
    int32_t y1 = r.y1 < r.y2 ? r.y1 : r.y2, y2 = r.y1 < r.y2 ? r.y2 : r.y1;
    return p.x >= x1 && p.x <= x2 && p.y >= y1 && p.y <= y2;
}

void si_release(DrawingRecord* d, ObjRecord* o) {
    // Tests the holder first, so that a capture taken by another object survives.
    if (d && d->captured == o)
        d->captured = nullptr;
}

void si_capture(DrawingRecord* d, ObjRecord* o) {
    if (d)
        d->captured = o;
}

// Writes a number (1 or 0) to the button's tag; the write's result.
int si_write_pulse(SinputData* b, int value) {
    RtValueBlock v;
    std::memset(&v, 0, sizeof v);
    double dv = value;
    uint64_t bits;
    // The hook takes the double as two 32-bit halves, low one first: 1.0 is 0x3FF0000000000000, so
    // it passes 0 and 0x3FF00000.
    std::memcpy(&bits, &dv, sizeof bits);
    host_value_from_double(&v, b->in.type, uint32_t(bits), uint32_t(bits >> 32));
    return host_input_write_number(b->in.tag, b->in.flags, &v, nullptr);
}

void si_logged(SinputData* b, int r) {
    // Write hooks answer 0 for success while log_result expects nonzero, hence the comparison.
    log_result(&b->in, r == 0, "UPDINP", "FAILINP");
}

// The momentary kinds (17: press 1, release 0; 18: press 0, release 1).
void si_momentary(DrawingRecord* d, ObjRecord* o, int16_t msg) {
    SinputData* b = si_of(o);
    InputState* s = &b->in;
    int press = s->kind == 17 ? 1 : 0;
    switch (msg) {
    case GOM_LBUTTON_DOWN:
    case GOM_KEY_DOWN:
        // A press is ignored while a script object holds the capture.
        if (d && d->captured && d->captured != o && gobj_type(d->captured) == GT_TSO)
            return;
        // The capture taken by the first key-down shows that the key is still held, so the press
        // value is not written again.
        if (msg == GOM_KEY_DOWN && d && d->captured == o)
            return; // key repeat
        // Taken before the check; a refusal gives it back, and a repeated key-down is then checked
        // again.
        si_capture(d, o);
        if (input_check(d, o, s, 0, 0, "FAILINP") != CHECK_ALLOW) {
            si_release(d, o);
            return;
        }
        si_logged(b, si_write_pulse(b, press));
        // Set whatever the write returned, so a later cancel still writes the release value.
        b->pressed = 1;
        b->press_time = host_time();
        return;
    case GOM_LBUTTON_UP:
    case GOM_KEY_UP:
    case GOM_MOUSE_CANCEL: {
        // A cancel without a press must not write a release value, so only the capture is dropped.
        if (msg == GOM_MOUSE_CANCEL && !b->pressed) {
            si_release(d, o);
            return;
        }
        uint32_t now = host_time();
        // The unsigned difference stays right when the clock wraps. A mouse release after 100 ms
        // waits a further full 250 ms, not the missing 150, so the tag keeps the press value long
        // enough to be seen; key releases do not wait.
        if (msg == GOM_LBUTTON_UP && now - b->press_time < MOMENTARY_MIN)
            gup_runtime().momentary_sleep(MOMENTARY_MIN);
        si_release(d, o);
        b->pressed = 0;
        if (input_check(d, o, s, 0, 0, "FAILINP") != CHECK_ALLOW)
            return;
        // The opposite of the press value: 0 for kind 17, 1 for kind 18.
        si_logged(b, si_write_pulse(b, 1 - press));
        return;
    }
    default:
        return;
    }
}

// Text kinds (write the value text) and numeric kinds (write the typed
// value).
void si_set_value(DrawingRecord* d, ObjRecord* o, int16_t msg, void* arg) {
    SinputData* b = si_of(o);
    InputState* s = &b->in;
    switch (msg) {
    case GOM_LBUTTON_DOWN:
        // The press only takes the capture; the write waits for the release, so the operator can
        // still back out by moving off the object.
        si_capture(d, o);
        return;
    case GOM_MOUSE_CANCEL:
        si_release(d, o);
        return;
    case GOM_LBUTTON_UP: {
        const GobjPoint* at = static_cast<const GobjPoint*>(arg);
        // Press and release must both fall inside the parent. Pressing inside and letting go
        // outside writes nothing, nor does a release without a position.
        if (!o->parent || !at || !point_in(o->parent->rect, press_point) ||
            !point_in(o->parent->rect, *at)) {
            si_release(d, o);
            return;
        }
        break;
    }
    // A function key has no position to test and writes on key-down; its key-up falls to the
    // default.
    case GOM_KEY_DOWN:
        break;
    default:
        return;
    }
    // Button 1 makes the host's button-only permission sufficient here, and silent 0 has a refusal
    // logged.
    if (input_check(d, o, s, 1, 0, "FAILINP") != CHECK_ALLOW) {
        si_release(d, o);
        return;
    }
    int r = text_kind(s->kind) ? host_input_write_text(s->tag, s->flags, b->value_text, &s->low, nullptr)
                               : host_input_write_number(s->tag, s->flags, &b->value, nullptr);
    si_release(d, o);
    si_logged(b, r);
}

void si_prepare(DrawingRecord* d, ObjRecord* o) {
    SinputData* b = si_of(o);
    // GOM_PREPARE can arrive repeatedly; the bit keeps the key and hotspot from being registered
    // each time.
    if (b->in.flags & INPUT_F_PREPARED)
        return;
    b->in.flags |= INPUT_F_PREPARED;
    if (b->key != 0)
        gr_keybind_add(d, o, b->key, b->modifiers);
    // A button on the ROOT gets no hotspot, so it works by its function key alone. Key code 0
    // means that no key is bound.
    if (o->parent && gobj_type(o->parent) != GT_ROOT) {
        gr_hotspot_remove(d, o);
        gr_hotspot_add(d, o, &o->parent->rect);
    }
}

void sinput_setup_in(DrawingRecord* d, RtWindowEntry* entry, ObjRecord* o, const uint8_t* block) {
    SinputData* b = si_of(o);
    ObjRecord* parent = o->parent;
    if (!block)
        return;
    if (parent) {
        o->fill = parent->fill;
        o->line = parent->line;
    }
    // input_common clears the flags, so this bit is carried across; otherwise the next GOM_PREPARE
    // would register the key a second time.
    uint16_t prepared = b->in.flags & INPUT_F_PREPARED;
    input_common(entry, &b->in, block);
    b->in.flags = prepared;
    block_text(block, IN_PICTURE, 31, b->value_text);
    b->key = int16_t(osl_get_i32(block + IN_KEY) & 0xFF);
    b->modifiers = int16_t(osl_get_i32(block + IN_MODIFIERS));
    b->second_tag = 0xFFFFFFFFu;
    b->pressed = 0;
    std::memset(&b->value, 0, sizeof b->value);
    int on_root = parent && gobj_type(parent) == GT_ROOT;
    // As for TINPUT, text kinds skip the subscription and get their tag from input_begin at the
    // first press.
    if (!text_kind(b->in.kind) && *reinterpret_cast<const char*>(block + IN_VALUE + TAGREF_TEXT_OFFSET))
        host_tag_subscribe_message(entry, o, ref_at(block, IN_VALUE), SI_VALUE);
    // Position, size and blink animate the parent, which is left out when that parent is the ROOT.
    if (parent && !on_root) {
        rtanim_subscribe(entry, o, ref_at(block, IN_X), SI_X);
        rtanim_subscribe(entry, o, ref_at(block, IN_Y), SI_Y);
        rtanim_subscribe(entry, o, ref_at(block, IN_WIDTH), SI_WIDTH);
        rtanim_subscribe(entry, o, ref_at(block, IN_HEIGHT), SI_HEIGHT);
        rtanim_subscribe(entry, o, ref_at(block, IN_BLINK_TAG), SI_BLINK);
        int32_t blink = osl_get_i32(block + IN_BLINK) & 3;
        if (blink != 0 && d)
            gobj_set_blink(d, parent, blink);
    }
    if (*reinterpret_cast<const char*>(block + IN_SECOND + TAGREF_TEXT_OFFSET))
        host_tag_subscribe_message(entry, o, ref_at(block, IN_SECOND), SI_SECOND);
}

void si_connect(ObjRecord* o, TagNotice* n) {
    SinputData* b = si_of(o);
    InputState* s = &b->in;
    if (!n)
        return;
    switch (n->field) {
    case SI_VALUE:
        if (n->entry)
            s->entry = n->entry;
        s->tag = n->tag;
        s->type = n->type;
        // Unlike TINPUT, the button passes its value and text to the hook. b->value, zeroed at
        // set-up, is what a numeric press later writes.
        s->flags |= uint16_t(host_input_acquire(s->tag, &b->value, b->value_text)) | INPUT_F_HELD;
        convert_limits(s);
        break;
    case SI_X:
        s->pos_tag[0] = n->tag;
        break;
    case SI_Y:
        s->pos_tag[1] = n->tag;
        break;
    case SI_WIDTH:
        s->pos_tag[2] = n->tag;
        break;
    case SI_HEIGHT:
        s->pos_tag[3] = n->tag;
        break;
    case SI_SECOND:
        b->second_tag = n->tag;
        s->flags |= INPUT_F_SECOND;
        break;
    default:
        break;
    }
}

int si_value(DrawingRecord* d, ObjRecord* o, TagNotice* n) {
    SinputData* b = si_of(o);
    ObjRecord* parent = o->parent;
    if (!parent || !n)
        return -1;
    switch (n->field) {
    case SI_X:
    case SI_Y: {
        // The old rectangle is kept so that the hotspot is replaced only when the move really
        // changed it; a stale hotspot would take clicks at the former place.
        ObjRect before = parent->rect;
        host_anim_move_resize(d, parent, b->in.pos_tag[0], b->in.pos_tag[1], 1);
        if (std::memcmp(&before, &parent->rect, sizeof before) != 0) {
            gr_hotspot_remove(d, o);
            gr_hotspot_add(d, o, &parent->rect);
        }
        return 0;
    }
    case SI_BLINK: {
        int32_t value = 0;
        if (host_value_to_int(n->value, n->type, &value) != 0)
            return 0;
        // The parent's low two flag bits hold its blink code, so an unchanged code causes no call.
        if (int(parent->flags & 3) != (value & 3))
            gobj_set_blink(d, parent, value & 3);
        return 0;
    }
    default:
        return -1;
    }
}

// Messages 95 and 96 with the modifier bit ids.
int si_attr(ObjRecord* o, int16_t msg, void* arg) {
    uint8_t* block = gobj_anim_block(o);
    auto* req = static_cast<GobjAttrReq*>(arg);
    if (!block || !req)
        return 1;
    // Stays 0 for an id that is no modifier, which sends the request to the attribute table. Some
    // modifiers have two ids: 2089 and 1533 both mean 0x10.
    uint32_t bit = 0;
    switch (req->id) {
    case 2088:
        bit = 0x20;
        break;
    case 2089:
    case 1533:
        bit = 0x10;
        break;
    case 2090:
    case 1529:
        bit = 0x08;
        break;
    default:
        break;
    }
    if (bit == 0) {
        if (msg == GOM_SET_ATTR)
            attr_set(attr_table_of(GT_SINPUT), block, req);
        else
            attr_get(attr_table_of(GT_SINPUT), block, req);
        return 1;
    }
    if (!req->value)
        return 1;
    uint32_t mods = uint32_t(osl_get_i32(block + IN_MODIFIERS));
    if (msg == GOM_SET_ATTR) {
        // The value is text, and any nonzero number sets the bit: setting id 2088 to "1" turns
        // modifiers 0x08 into 0x28, and "0" turns them back.
        if (std::atoi(static_cast<const char*>(req->value)) != 0)
            mods |= bit;
        else
            mods &= ~bit;
        // Only the block changes; b->modifiers is read from it at set-up, so a key already bound
        // keeps its old modifiers until then.
        osl_put32(block + IN_MODIFIERS, mods);
    } else {
        // The caller's buffer needs two bytes, the digit and its terminator.
        std::strcpy(static_cast<char*>(req->value), (mods & bit) ? "1" : "0");
    }
    return 1;
}

void si_set_text(ObjRecord* o, const char* text) {
    SinputData* b = si_of(o);
    InputState* s = &b->in;
    if (!text)
        text = "";
    std::strncpy(b->value_text, text, 31);
    b->value_text[31] = '\0';
    // Without a hold, storing the text is enough: the acquire in si_connect will pass it on.
    if (!(s->flags & INPUT_F_HELD))
        return;
    // The hold is given up with the flags it was taken with, then taken again so that the hook
    // sees the new text.
    host_input_release(s->tag, &b->value, s->flags);
    // Clears the bits in 0x77 and keeps the rest, so that they do not linger when the new answer
    // is merged in.
    s->flags &= 0xFF88;
    s->flags |= uint16_t(host_input_acquire(s->tag, &b->value, b->value_text));
}

int si_copy(ObjRecord* o, void* target) {
    SinputData* s = si_of(o);
    auto* t = static_cast<SinputData*>(target);
    std::memcpy(t, s, sizeof *t);
    t->a.block = nullptr;
    t->in.log_text = nullptr;
    t->in.request.msg.text = t->in.request_text;
    // The copy holds no tag and has no key or hotspot of its own yet; with the prepared bit left
    // set, si_prepare would skip registering them.
    t->in.flags &= uint16_t(~(INPUT_F_HELD | INPUT_F_PREPARED));
    if (s->in.log_text && !(t->in.log_text = dup_text(s->in.log_text, std::strlen(s->in.log_text))))
        return 0;
    return copy_block(o, &t->a);
}

} // namespace

// ---------------------------------------------------------------------------
// Entry points

void tinput_setup(RtWindowEntry* entry, ObjRecord* obj, const uint8_t* block) {
    // A null entry gives a null drawing, and set-up then leaves out the blink and the focus list.
    tinput_setup_in(entry ? entry->drawing : nullptr, entry, obj, block);
}

void sinput_setup(RtWindowEntry* entry, ObjRecord* obj, const uint8_t* block) {
    sinput_setup_in(entry ? entry->drawing : nullptr, entry, obj, block);
}

// The pointer is borrowed: it is good until the next ti_set_text, release or test end frees the
// text. Null means another class or no text yet.
const char* tinput_run_text(ObjRecord* tinput) {
    if (!tinput || gobj_type(tinput) != GT_TINPUT)
        return nullptr;
    return ti_of(tinput)->run_text;
}

// Undoes the registrations, the hold and the owned texts of either class; other objects are
// ignored. The attribute block is not freed here.
void input_release(DrawingRecord* d, ObjRecord* o) {
    int type = gobj_type(o);
    if (type != GT_TINPUT && type != GT_SINPUT)
        return;
    InputState* s = type == GT_TINPUT ? &ti_of(o)->in : &si_of(o)->in;
    if (d) {
        if (type == GT_TINPUT) {
            gr_focus_remove(d, o);
        } else {
            gr_keybind_remove(d, o);
            gr_hotspot_remove(d, o);
        }
        if (d->captured == o)
            d->captured = nullptr;
    }
    if (s->flags & INPUT_F_HELD)
        host_input_release(s->tag, type == GT_SINPUT ? &si_of(o)->value : nullptr, s->flags);
    // Clearing the bit and the pointers makes a second call release and free nothing again.
    s->flags &= uint16_t(~INPUT_F_HELD);
    gobj_mem_free(s->log_text);
    s->log_text = nullptr;
    if (type == GT_TINPUT) {
        TinputData* t = ti_of(o);
        gobj_mem_free(t->format);
        gobj_mem_free(t->run_text);
        t->format = t->run_text = nullptr;
    }
}

// Starts every mouse or key message with a fresh request, then splits by kind: 17 and 18 act on
// both press and release, the others write once. The result is 1 even when the write was refused
// or failed.
int sinput_press(DrawingRecord* d, ObjRecord* o, int16_t msg, void* arg) {
    SinputData* b = si_of(o);
    input_begin(&b->in);
    b->last_msg = msg;
    int kind = b->in.kind;
    if (kind == 17 || kind == 18)
        si_momentary(d, o, msg);
    else
        si_set_value(d, o, msg, arg);
    return 1;
}

int gobj_test_tinput(DrawingRecord* d, ObjRecord* o, GobjTestRecord* rec) {
    TinputData* t = ti_of(o);
    ObjRecord* owner = o->parent;
    auto* text = owner && gobj_type(owner) == GT_TEXT ? static_cast<TextBlock*>(gobj_data(owner))
                                                       : nullptr;
    switch (rec->state) {
    case GOBJ_TEST_START:
        if (d)
            d->window_flags |= 0x8000;
        tinput_setup_in(d, nullptr, o, gobj_anim_block(o));
        if (text) {
            // With several fields under test, only the first one's TEXT gets flag 2.
            if (!gobj_test_input) {
                text->flags |= 2;
                gobj_test_input = 1;
            }
            text->flags &= uint16_t(~0x1000u);
            if (t->run_text)
                gobj_text_set(d, owner, t->run_text, int(std::strlen(t->run_text)));
        }
        t->in.step = 0;
        return 1;
    case GOBJ_TEST_STEP:
        // Drops every flag but the held bit, which then decides whether this step reports
        // activity.
        t->in.flags &= INPUT_F_HELD;
        if (t->in.flags & INPUT_F_HELD) {
            rec->state = 1;
            if (owner)
                gobj_test_fill_owner_text(d, owner, text, rec);
        } else {
            rec->state = 0;
        }
        t->in.step++;
        return rec->state;
    case GOBJ_TEST_END:
        if (text)
            text->flags |= 0x1000;
        // The test's run-time text goes away with the test, so tinput_run_text answers null again.
        gobj_mem_free(t->run_text);
        t->run_text = nullptr;
        gobj_test_input = 0;
        return 1;
    default:
        return 0;
    }
}

int gobj_test_sinput(DrawingRecord* d, ObjRecord* o, GobjTestRecord* rec) {
    SinputData* b = si_of(o);
    switch (rec->state) {
    case GOBJ_TEST_START:
        b->in.step = 0;
        // Cleared before set-up, which would otherwise carry the bit over, so that the GOM_PREPARE
        // sent below registers the key and hotspot.
        b->in.flags &= uint16_t(~INPUT_F_PREPARED);
        if (d)
            d->window_flags |= 0x8000;
        sinput_setup_in(d, nullptr, o, gobj_anim_block(o));
        // Sent after set-up because si_prepare binds the key and modifiers that set-up reads from
        // the block.
        gobj_send(d, o, GOM_PREPARE, nullptr);
        return 1;
    case GOBJ_TEST_STEP:
        b->in.step++;
        rec->state = 0;
        return 0;
    case GOBJ_TEST_END:
        b->in.flags &= uint16_t(~INPUT_F_PREPARED);
        return 1;
    default:
        return 0;
    }
}

int tinput_run_proc(DrawingRecord* d, ObjRecord* o, int16_t msg, void* arg) {
    switch (msg) {
    case GOM_DRAW:
        // The input has no picture of its own; drawing is passed to the parent.
        if (o->parent)
            gobj_send(d, o->parent, GOM_DRAW, arg);
        return 1;
    case GOM_UPDATE:
        return arg ? gobj_test_tinput(d, o, static_cast<GobjTestRecord*>(arg)) : 0;
    case GOM_FOCUS_RING:
        ti_commit(d, o);
        return 1;
    // Leaving the field only checks the entry; writing is left to GOM_FOCUS_RING above.
    case GOM_FOCUS_LEAVE:
        ti_range_check(d, o);
        return 1;
    case GOM_COPY_DATA:
        return ti_copy(o, arg);
    case GOM_RT_CONNECT:
        ti_connect(o, static_cast<TagNotice*>(arg));
        return 1;
    case GOM_RT_VALUE: {
        int r = ti_value(d, o, static_cast<TagNotice*>(arg));
        // Hidden parents are not redrawn, although ti_value has already stored the new text.
        if (r > 0 && o->parent && !(o->parent->flags & GOBJ_F_HIDDEN))
            rtanim_redraw(d, o, r, nullptr);
        return r;
    }
    case GOM_SET_ATTR:
    case GOM_GET_ATTR: {
        uint8_t* block = gobj_anim_block(o);
        auto* req = static_cast<GobjAttrReq*>(arg);
        if (block && req) {
            if (msg == GOM_SET_ATTR)
                attr_set(attr_table_of(GT_TINPUT), block, req);
            else
                attr_get(attr_table_of(GT_TINPUT), block, req);
        }
        return 1;
    }
    case GOM_INPUT_ECHO:
        // arg is a plain number here, not a pointer: 0 switches the echo off, anything else on.
        ti_echo(d, o, reinterpret_cast<intptr_t>(arg));
        return 1;
    case GOM_INPUT_ECHO_STATE:
        if (arg)
            *static_cast<int32_t*>(arg) = ti_of(o)->echo_on;
        return 1;
    case GOM_SET_RT_WINDOW:
        ti_of(o)->in.entry = static_cast<RtWindowEntry*>(arg);
        return 1;
    case TEXT_MSG_RUN_TEXT: { // the parent TEXT measures what is shown
        auto* q = static_cast<TextRunText*>(arg);
        const char* t = tinput_run_text(o);
        // With no run-time text q is left as the caller filled it. The length is capped at 32767
        // to fit its 16-bit field.
        if (q && t) {
            q->text = t;
            q->length = int16_t(strnlen(t, INT16_MAX));
        }
        return 1;
    }
    default:
        return 1;
    }
}

int sinput_run_proc(DrawingRecord* d, ObjRecord* o, int16_t msg, void* arg) {
    switch (msg) {
    case GOM_PREPARE:
        si_prepare(d, o);
        return 1;
    case GOM_DRAW:
        if (o->parent && !(o->parent->flags & GOBJ_F_HIDDEN))
            gobj_send(d, o->parent, GOM_DRAW, arg);
        return 1;
    case GOM_UPDATE:
        return arg ? gobj_test_sinput(d, o, static_cast<GobjTestRecord*>(arg)) : 0;
    case GOM_LBUTTON_DOWN:
        si_capture(d, o);
        // Kept for the release, when si_set_value tests this point against the parent's rectangle.
        if (arg)
            press_point = *static_cast<const GobjPoint*>(arg);
        host_test_box(o);
        return sinput_press(d, o, msg, arg);
    case GOM_MOUSE_CANCEL:
        host_test_box(o);
        return sinput_press(d, o, msg, arg);
    case GOM_KEY_DOWN:
    case GOM_LBUTTON_UP:
    case GOM_CANCEL:
    case GOM_KEY_UP:
        host_test_box(o);
        // In run mode the focus ring is notified before the press is carried out.
        if (d && gobj_run_mode)
            gr_focus_ring_notify(d);
        return sinput_press(d, o, msg, arg);
    case GOM_COPY_DATA:
        return si_copy(o, arg);
    case GOM_RT_CONNECT:
        si_connect(o, static_cast<TagNotice*>(arg));
        return 1;
    case GOM_RT_VALUE:
        return si_value(d, o, static_cast<TagNotice*>(arg));
    case GOM_SET_ATTR:
    case GOM_GET_ATTR:
        return si_attr(o, msg, arg);
    case GOM_SINPUT_SET_TEXT:
        si_set_text(o, static_cast<const char*>(arg));
        return 1;
    case GOM_SINPUT_GET_TEXT:
        // Hands out the object's own buffer, which GOM_SINPUT_SET_TEXT overwrites in place.
        if (arg)
            *static_cast<const char**>(arg) = si_of(o)->value_text;
        return 1;
    case GOM_SET_RT_WINDOW:
        si_of(o)->in.entry = static_cast<RtWindowEntry*>(arg);
        return 1;
    default:
        return 1;
    }
}
