// scr_event: the events that make a script run, and the mouse arguments.
//
// Everything that runs a sub of a script is an event object: a GUI event of
// the scripted object (script/scr_guisubs.h), a mouse event with its button
// and position, or a tag event of a trigger group (script/scr_tagevents.h).
// An event knows the sub it calls, fills the entry block with which the
// engine checks the sub and creates the thread, pushes the sub's arguments
// onto the new thread, and tells its kind (the GUI event id, 16 for tag
// events), by which the scheduler orders and merges waiting events.  The
// scheduler owns the events handed to it.
//
// Each event class has one static entry block: each entry() call zero-fills
// its class's block, writes the sub name (the object's entry prefix and the
// event's suffix, at most 80 characters), the argument count and the
// argument type records, and returns it; it stays valid until the next
// entry() call of the same class.  Entries, threads and arguments belong to
// the one thread that runs scripts.
//
// Failures raise the library exception:
//   -6 gro_invnullarg    an event made for no script object
//   -5 gro_ebadsubscrpt  a mouse button index outside 0..2
//   -5 gro_ebadbtnposn   a mouse button state other than 0 and 1
#pragma once

#include <cstdint>

#include "base/uobject.h"
#include "base/ustring.h"
#include "outside/kvbasic/kvb.h"
#include "script/scr_tagvar.h"

class ScriptObject;

// One 32-bit value (not used by the event classes).
class EventArgs : public uObject {
public:
    EventArgs() = default;
    ~EventArgs() override = default;
    uObject* clone() const override { return uNew<EventArgs>(*this); }
    void set_value(int32_t v) { value_ = v; }
    int32_t value() const { return value_; }

protected:
    int32_t value_ = 0; // the value
};

// A point in the object's coordinates.
struct ScrPoint {
    int32_t x; // horizontal
    int32_t y; // vertical
};

// The position and button states of a mouse event.
class MouseArgs : public EventArgs {
public:
    MouseArgs() = default;
    MouseArgs(const MouseArgs& src) = default;
    MouseArgs& operator=(const MouseArgs& src) = default;
    ~MouseArgs() override = default;
    uObject* clone() const override { return uNew<MouseArgs>(*this); }
    // Copies value, position and the three states.
    void assign(const MouseArgs& src) { *this = src; }

    void set_position(ScrPoint p) { x_ = p.x; y_ = p.y; }
    void position(ScrPoint* out) const { out->x = x_; out->y = y_; }
    // Stores state (0 or 1) for button index 0..2 and returns the index;
    // raises -5 gro_ebadsubscrpt (index) or -5 gro_ebadbtnposn (state).
    int set_button(int index, int state);
    // The state of button index 0..2; else -5 gro_ebadsubscrpt.
    int button(int index) const;

private:
    int32_t x_ = 0;                 // X
    int32_t y_ = 0;                 // Y
    int32_t buttons_[3]{0, 0, 0};   // state per button, 0 or 1
};

class ScriptEvent : public uObject {
public:
    // A null object raises -6 gro_invnullarg.
    explicit ScriptEvent(ScriptObject* object);
    ~ScriptEvent() override = default;

    // The name that follows the entry prefix in the called sub.
    virtual const char* sub_suffix() const = 0;
    // The class's static entry block filled for this event.
    virtual kvb_entry* entry() const = 0;
    // Reserves and fills the sub's arguments on thread.
    virtual void push_arguments(kvb_thread* thread) const = 0;
    // The GUI event id, or 16 for a tag event.
    virtual int kind() const = 0;

    ScriptObject* object() const { return object_; }

    ScriptEvent* prev = nullptr; // links of the scheduler's waiting queue
    ScriptEvent* next = nullptr;

protected:
    // Zero-fills block, writes the entry prefix and suffix (cut at 80), the
    // argument count and the type records.
    void fill_entry(kvb_entry* block, const char* suffix, int arg_count, const uint8_t* types) const;

private:
    ScriptObject* object_; // the scripted object whose script runs; never null
};

class GuiEvent : public ScriptEvent {
public:
    GuiEvent(ScriptObject* object, int id) : ScriptEvent(object), kind_(id) {}
    ~GuiEvent() override = default;
    // The event's name in the GUI event name table.
    const char* sub_suffix() const override;
    // No arguments.
    kvb_entry* entry() const override;
    void push_arguments(kvb_thread*) const override {}
    int kind() const override { return kind_; }

private:
    int32_t kind_; // GUI event id 0..14
};

class MouseEvent : public GuiEvent {
public:
    // button: 1 left, 2 right, 3 middle, 0 none.
    MouseEvent(ScriptObject* object, const MouseArgs& args, int id, int button)
        : GuiEvent(object, id), args_(args), button_(button) {}
    ~MouseEvent() override = default;
    // 3 arguments for CLICK, MOUSEDOWN and MOUSEUP, else 2; the types of
    // scr_arg_types_block.
    kvb_entry* entry() const override;
    // For CLICK, MOUSEDOWN, MOUSEUP a 16-bit Button (1, 2, 4 for buttons 1,
    // 2, 3; 0 otherwise); then X * 32 and Y * 32 as 32-bit values.
    void push_arguments(kvb_thread* thread) const override;
    // Takes the newer event's arguments when it has the same kind and
    // button; else nothing.
    void merge(const MouseEvent& newer);

    const MouseArgs& args() const { return args_; }
    int button_number() const { return button_; }

private:
    MouseArgs args_; // copy of the arguments given
    int32_t button_; // 1 left, 2 right, 3 middle, 0 none
};

class TagEvent : public ScriptEvent {
public:
    TagEvent(ScriptObject* object, const char* sub_name) : ScriptEvent(object), sub_name_(sub_name) {}
    ~TagEvent() override = default;
    const char* sub_suffix() const override { return sub_name_.c_str(); }
    // No arguments.
    kvb_entry* entry() const override;
    void push_arguments(kvb_thread*) const override {}
    int kind() const override { return 16; }
    // Appends a clone of each tag of newer whose name is not in the list.
    void merge(const TagEvent& newer);
    // 1 when the list holds a tag of var's name.
    int has_tag(const RtdbTagVar& var) const;

    RtdbTagList& tags() { return tags_; }
    const RtdbTagList& tags() const { return tags_; }

private:
    RtdbTagList tags_; // the changed trigger tags (owned)
    uString sub_name_; // the tag event's sub name
};
