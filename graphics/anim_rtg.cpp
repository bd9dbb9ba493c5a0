// anim_rtg: the window animations RTGSCREEN, RTGPRINT and RTGBEEP
// (graphics/anim_classes.h).
//
// Their run-time work is small and mostly handed to the run-time host:
// RTGSCREEN switches the display to another window of the run-time window
// table and keeps window state bits; RTGPRINT asks the host to print the
// screen; RTGBEEP keeps the library-wide count of beeping objects and tells
// the host when beeping must start.
#include <cstring>

#include "base/host.h"
#include "graphics/anim_classes.h"
#include "graphics/attr.h"
#include "graphics/gobj_class.h"
#include "graphics/gobj_data.h"
#include "graphics/gr_disp.h"
#include "graphics/tagref.h"
#include "platform/os/osl_bytes.h"

// Acts on tag notices for window switching, screen printing and beeping. A notice's field code
// picks the action. A window choice is looked up in rtanim_windows by name or index, shown, and
// remembered in current_screen_name, which is written back to the tag when a choice cannot be
// used. Beep values arrive by notice or through rtgbeep_check, and both paths end in beep_take,
// which ties the state in the object's block to the shared count. rtg_setup_read has to run first
// for print and beep objects, because it subscribes the codes that their procedures test for.
RtWindowEntry* rtanim_windows = nullptr;
int rtanim_window_count = 0;
// Holds 16 characters plus the terminator, and stays empty until screen_show has run once.
char current_screen_name[17] = "";

namespace {

enum {
    // The two beep words start right behind the 54-byte TagRef. The attribute table of this class
    // describes bytes 0 to 53 only, so attribute records do not carry them.
    RTG_BEEP_STATE = 54, // RTGBEEP: i32 beep state in the block
    RTG_BEEP_TYPE = 58,  // RTGBEEP: i32 tag type the subscription gave (kept, not read)
    RTG_ATTR_TAG = 1352, // the one attribute: the TagRef at 0
};

uint8_t* rtg_block(ObjRecord* o) {
    // The object must already have its RtgData, since the pointer is followed at once.
    return static_cast<RtgData*>(gobj_data(o))->block;
}

const TagRef* rtg_ref(ObjRecord* o) {
    return reinterpret_cast<const TagRef*>(rtg_block(o));
}

// Messages 95 and 96: attribute 1352 only (1), every other id 0.
int rtg_attr(ObjRecord* o, int16_t msg, void* arg) {
    auto* req = static_cast<GobjAttrReq*>(arg);
    if (!req || req->id != RTG_ATTR_TAG || !req->value)
        return 0;
    if (msg == GOM_SET_ATTR)
        attr_set(attr_table_of(gobj_type(o)), rtg_block(o), req);
    else
        attr_get(attr_table_of(gobj_type(o)), rtg_block(o), req);
    return 1;
}

// The text of a message value (at most 16 characters) into out (17 bytes).
void value_name(const RtValueBlock* v, char* out) {
    out[0] = '\0';
    if (!v || !v->msg.text)
        return;
    size_t n = v->msg.length;
    if (n > 16)
        n = 16;
    std::memcpy(out, v->msg.text, n);
    out[n] = '\0';
    out[strnlen(out, 16)] = '\0';
}

// Writes a text to a message tag (capacity 17, the text's length).
void write_text(uint32_t tag, const char* text) {
    char buf[17] = {};
    // Copying at most 16 characters into a zeroed 17-byte buffer keeps the last byte 0, so the
    // strlen below stays inside the buffer.
    std::strncpy(buf, text, 16);
    RtValueBlock v;
    std::memset(&v, 0, sizeof v);
    v.msg.text = buf;
    v.msg.capacity = 17;
    v.msg.length = uint16_t(std::strlen(buf));
    host_rt_write(rtanim_task, &tag, 1, &v);
}

// Shows window entry i of the table.
void screen_show(int i) {
    RtWindowEntry& e = rtanim_windows[i];
    std::memcpy(current_screen_name, e.name, 16);
    // The table's name may fill its 16 bytes without a terminator, so byte 17 is set here.
    current_screen_name[16] = '\0';
    if (e.drawing)
        gr_show_drawing(e.drawing);
    // Bit 0x400 marks a window that is already on. In that case 0x100 is not raised again;
    // otherwise both bits are set together.
    if (!(e.state & 0x400))
        e.state |= 0x500;
    auto* own = static_cast<const RtWindowTag*>(e.tag_record);
    if (!own || !tagref_connected(own->tag))
        return;
    uint32_t tag = own->tag;
    RtValueBlock v;
    std::memset(&v, 0, sizeof v);
    int32_t value = 0;
    // The window's own tag is set to 1 only when it reads as 0. A failed read or another value
    // leaves the tag alone.
    if (host_rt_read_anim(rtanim_task, &tag, 1, &v) == 0 &&
        host_value_to_int(&v, own->type, &value) == 0 && value == 0)
        host_tag_write_int(tag, own->type, 1);
}

void screen_select(TagNotice* n) {
    int index;
    if (n->type == QVK_MESSAGE) {
        char name[17];
        value_name(n->value, name);
        // An empty name is no choice: the tag is given the name of the window shown last.
        if (name[0] == '\0') {
            write_text(n->tag, current_screen_name);
            return;
        }
        // Starting at the count, one past the last entry, makes an unknown name fail the range
        // test below and end in the write-back.
        index = rtanim_window_count;
        for (int i = 0; i < rtanim_window_count; i++)
            if (std::strncmp(rtanim_windows[i].name, name, 16) == 0) {
                index = i;
                break;
            }
    } else {
        int32_t value = -1;
        if (host_value_to_int(n->value, n->type, &value) != 0)
            value = -1;
        index = value;
    }
    if (rtanim_windows && index >= 0 && index < rtanim_window_count)
        screen_show(index);
    else
        write_text(n->tag, current_screen_name);
}

void screen_value(TagNotice* n) {
    if (!n || !n->value)
        return;
    RtWindowEntry* e = n->entry;
    switch (n->field) {
    case RTG_SCREEN_SELECT:
        screen_select(n);
        break;
    case RTG_SCREEN_TEXT: {
        if (n->type != QVK_MESSAGE || !e)
            break;
        char text[17];
        value_name(n->value, text);
        // Only the difference is flagged, with bit 2; the entry keeps its old text here.
        if (text[0] != '\0' && std::strncmp(text, e->text, 16) != 0)
            e->state |= 2;
        break;
    }
    case RTG_SCREEN_ONOFF: {
        if (n->type != QVK_DIGITAL || !e)
            break;
        // Bit 0x20 swallows a single on/off notice: it is cleared and the value is ignored, so the
        // next notice counts again.
        if (e->state & 0x20) {
            e->state &= uint16_t(~0x20u);
            break;
        }
        int32_t value = 0;
        if (host_value_to_int(n->value, n->type, &value) != 0)
            break;
        // Off sets 0x200 and clears 0x400 but leaves 0x100, so 0x500 becomes 0x300. On adds 0x500
        // and does not clear 0x200, so 0x300 becomes 0x700.
        if (value == 0)
            e->state = uint16_t((e->state | 0x200) & ~0x400u);
        else
            e->state |= 0x500;
        break;
    }
    default:
        break;
    }
}

void screen_connect(TagNotice* n) {
    if (!n || !n->entry || n->field != RTG_SCREEN_TEXT || n->type != QVK_MESSAGE)
        return;
    char text[17] = {};
    // The entry's text goes to the tag at connection; the zeroed 17th byte ends a text that fills
    // all 16.
    std::memcpy(text, n->entry->text, 16);
    write_text(n->tag, text);
}

// A beep value became value: the count and the host's start.
void beep_take(uint8_t* block, int32_t value, void* start_arg) {
    int32_t state = osl_get_i32(block + RTG_BEEP_STATE);
    // Only a change between zero and nonzero moves the count. Going from 0 to 2 adds one, 2 to 5
    // changes just the stored state, and 5 to 0 takes one away. The host is started only when the
    // count becomes 1.
    if (state == 0 && value != 0) {
        gobj_beep_count++;
        if (gobj_beep_count == 1)
            host_beep_start(start_arg, 0);
    } else if (state != 0 && value == 0) {
        if (gobj_beep_count > 0)
            gobj_beep_count--;
    }
    // Stored last, because the tests above need the previous state.
    osl_put32(block + RTG_BEEP_STATE, uint32_t(value));
}

} // namespace

int rtgscreen_proc(DrawingRecord*, ObjRecord*, int16_t msg, void* arg) {
    switch (msg) {
    case GOM_CREATE:
    case GOM_READ:
    case GOM_WRITE:
        return 1;
    case GOM_RT_CONNECT:
        screen_connect(static_cast<TagNotice*>(arg));
        return 1;
    case GOM_RT_VALUE:
        screen_value(static_cast<TagNotice*>(arg));
        return 1;
    default:
        return 0;
    }
}

int rtgprint_run_proc(DrawingRecord* d, ObjRecord* o, int16_t msg, void* arg) {
    auto* n = static_cast<TagNotice*>(arg);
    switch (msg) {
    case GOM_COPY_DATA:
        return gobj_copy_class_data(d, o, arg);
    case GOM_RT_CONNECT:
        // The tag is set to 0 at connection, so a later nonzero value is a fresh print request.
        if (n && n->field == RTG_PRINT_CODE)
            host_tag_write_int(n->tag, n->type, 0);
        return 1;
    case GOM_RT_VALUE: {
        int32_t value = 0;
        if (!n || n->field != RTG_PRINT_CODE ||
            host_value_to_int(n->value, n->type, &value) != 0)
            return 0;
        // Zero, such as the value written at connection, prints nothing.
        if (value != 0)
            host_print_screen(n, value);
        return 0;
    }
    case GOM_SET_ATTR:
    case GOM_GET_ATTR:
        return rtg_attr(o, msg, arg);
    default:
        return 0;
    }
}

int rtgbeep_run_proc(DrawingRecord* d, ObjRecord* o, int16_t msg, void* arg) {
    // Fetched before the message is looked at, so the object needs its class data whatever the
    // message is.
    uint8_t* block = rtg_block(o);
    switch (msg) {
    case GOM_COPY_DATA:
        return gobj_copy_class_data(d, o, arg);
    case GOM_BEEP_CHECK:
        rtgbeep_check(o, arg);
        return 1;
    case GOM_RT_VALUE: {
        auto* n = static_cast<TagNotice*>(arg);
        if (!n || n->field != RTG_BEEP_CODE)
            return 0;
        int32_t value = 0;
        // Without bit 0x80 in the window's state, or when the conversion fails, the value counts
        // as 0. That also ends a beep this object had already added to the count.
        if (!n->entry || !(n->entry->state & 0x80) ||
            host_value_to_int(n->value, n->type, &value) != 0)
            value = 0;
        beep_take(block, value, n->entry);
        return 0;
    }
    case GOM_SET_ATTR:
    case GOM_GET_ATTR:
        return rtg_attr(o, msg, arg);
    default:
        return 0;
    }
}

int rtgbeep_check(ObjRecord* o, void* arg) {
    if (!o || gobj_type(o) != GT_RTGBEEP)
        return -1;
    uint8_t* block = rtg_block(o);
    const TagRef* ref = rtg_ref(o);
    uint32_t tag = tagref_id(ref);
    if (!tagref_connected(tag))
        return -1;
    // The reference's kind byte stands for the type here, not the type
    // saved at the subscription.
    int type = tagref_kind(ref);
    RtValueBlock v;
    std::memset(&v, 0, sizeof v);
    int32_t value = 0;
    if (host_rt_read_anim(rtanim_task, &tag, 1, &v) != 0 ||
        host_value_to_int(&v, type, &value) != 0)
        return -1;
    // The check can only begin a beep. An object whose state is already nonzero is not counted
    // twice, and a value of 0 is left for the value notice to handle.
    if (osl_get_i32(block + RTG_BEEP_STATE) == 0 && value != 0)
        beep_take(block, value, arg);
    return 0;
}

void rtg_setup_read(ObjRecord* o) {
    int t = gobj_type(o);
    if (t != GT_RTGBEEP && t != GT_RTGPRINT)
        return;
    uint8_t* block = rtg_block(o);
    const TagRef* ref = rtg_ref(o);
    if (t == GT_RTGPRINT) {
        rtanim_subscribe(rtanim_load_entry, o, ref, RTG_PRINT_CODE);
        return;
    }
    // Clears both beep words before subscribing, so the first value is compared with state 0.
    std::memset(block + RTG_BEEP_STATE, 0, 8);
    int type = rtanim_subscribe(rtanim_load_entry, o, ref, RTG_BEEP_CODE);
    osl_put32(block + RTG_BEEP_TYPE, uint32_t(type));
}
