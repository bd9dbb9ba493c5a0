/*
 * Turns an event on a scripted object into a sub call: entry() describes the sub to the engine,
 * then push_arguments() writes the values onto the thread made from that description. The entry
 * methods share fill_entry, which joins the object's prefix to a suffix chosen by the event class.
 * For mouse events the declared argument count and the pushed values must agree, so both come from
 * the same test of the event kind. The merge methods fold a newer event into a waiting one.
 */
#include "script/scr_event.h"

#include <cstring>

#include "base/uexception.h"
#include "script/scr_code.h"
#include "script/scr_guisubs.h"
#include "script/scr_object.h"

namespace {

kvb_entry g_gui_entry;   // entry block of GuiEvent
kvb_entry g_mouse_entry; // entry block of MouseEvent
kvb_entry g_tag_entry;   // entry block of TagEvent

// MouseEvent::entry and push_arguments both ask this, so a kind added here changes the declared
// count and the pushed arguments together.
int takes_button(int id) {
    return id == SCR_GEV_CLICK || id == SCR_GEV_MOUSEDOWN || id == SCR_GEV_MOUSEUP ? 1 : 0;
}

} // namespace

// ---- MouseArgs --------------------------------------------------------------------------------

int MouseArgs::set_button(int index, int state) {
    // Both checks come before the store, so a refused call leaves the states as they were.
    if (index < 0 || index > 2) {
        uRaiseKey(-5, "gro_ebadsubscrpt", nullptr);
    }
    if (state != 0 && state != 1) {
        uRaiseKey(-5, "gro_ebadbtnposn", nullptr);
    }
    buttons_[index] = state;
    return index;
}

int MouseArgs::button(int index) const {
    if (index < 0 || index > 2) {
        uRaiseKey(-5, "gro_ebadsubscrpt", nullptr);
    }
    return buttons_[index];
}

// ---- ScriptEvent ------------------------------------------------------------------------------

ScriptEvent::ScriptEvent(ScriptObject* object) : object_(object) {
    if (object == nullptr) {
        uRaiseKey(-6, "gro_invnullarg", nullptr);
    }
}

void ScriptEvent::fill_entry(kvb_entry* block, const char* suffix, int arg_count, const uint8_t* types) const {
    std::memset(block, 0, sizeof *block);
    uString name;
    object_->entry_prefix(name);
    name += suffix;
    // A longer name is cut without an error; after a shorter one the zeros from the memset remain.
    int n = name.length() < SCR_NAME_MAX ? name.length() : SCR_NAME_MAX;
    std::memcpy(block->name, name.c_str(), static_cast<std::size_t>(n));
    block->arg_count = static_cast<uint16_t>(arg_count);
    block->arg_types = types;
}

// ---- GuiEvent ---------------------------------------------------------------------------------

const char* GuiEvent::sub_suffix() const {
    const char* n = scr_gui_event_name(kind_);
    // An id without a name yields an empty suffix, so the entry name is then the prefix alone.
    return n != nullptr ? n : "";
}

kvb_entry* GuiEvent::entry() const {
    fill_entry(&g_gui_entry, sub_suffix(), 0, nullptr);
    return &g_gui_entry;
}

// ---- MouseEvent -------------------------------------------------------------------------------

kvb_entry* MouseEvent::entry() const {
    int n = takes_button(kind()) != 0 ? 3 : 2;
    fill_entry(&g_mouse_entry, sub_suffix(), n, scr_arg_types_block(n));
    return &g_mouse_entry;
}

void MouseEvent::push_arguments(kvb_thread* thread) const {
    int n = 1;
    if (takes_button(kind()) != 0) {
        int16_t b = button_ == 1 ? 1 : button_ == 2 ? 2 : button_ == 3 ? 4 : 0;
        // Slots count from 1. With a button the order is button 1, X 2, Y 3; without one X takes
        // slot 1 and Y slot 2. A null slot is skipped, but its number is still used up.
        void* p = kvb_push_thread_arg(thread, n++);
        if (p != nullptr) {
            std::memcpy(p, &b, sizeof b);
        }
    }
    ScrPoint at;
    args_.position(&at);
    // Multiplying as unsigned makes large coordinates wrap instead of overflowing a signed value;
    // negative ones still come out right, -3 giving -96.
    int32_t x = static_cast<int32_t>(static_cast<uint32_t>(at.x) * 32u);
    int32_t y = static_cast<int32_t>(static_cast<uint32_t>(at.y) * 32u);
    void* px = kvb_push_thread_arg(thread, n++);
    if (px != nullptr) {
        std::memcpy(px, &x, sizeof x);
    }
    void* py = kvb_push_thread_arg(thread, n);
    if (py != nullptr) {
        std::memcpy(py, &y, sizeof y);
    }
}

void MouseEvent::merge(const MouseEvent& newer) {
    if (newer.kind() == kind() && newer.button_ == button_) {
        args_.assign(newer.args_);
    }
}

// ---- TagEvent ---------------------------------------------------------------------------------

kvb_entry* TagEvent::entry() const {
    fill_entry(&g_tag_entry, sub_name_.c_str(), 0, nullptr);
    return &g_tag_entry;
}

void TagEvent::merge(const TagEvent& newer) {
    uIterator it;
    for (RtdbTagVar* t = newer.tags_.first(it); t != nullptr; t = newer.tags_.next(it)) {
        // The test runs against the growing list, so a name repeated within newer is added once.
        // Cloning leaves newer's own list untouched.
        if (tags_.contains_name(t->name().c_str()) == 0) {
            tags_.append(static_cast<RtdbTagVar*>(t->clone()));
        }
    }
}

int TagEvent::has_tag(const RtdbTagVar& var) const {
    return tags_.contains_var(var);
}
