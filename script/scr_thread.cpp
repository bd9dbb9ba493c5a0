// scr_thread: script instances and threads (see scr_thread.h).
#include "script/scr_thread.h"

#include <cstdio>
#include <string>

#include "base/uexception.h"
#include "graphics/drw.h"
#include "graphics/gr_disp.h"
#include "script/scr_engine.h"
#include "script/scr_event.h"
#include "script/scr_object.h"

// ---- ScriptInstance -----------------------------------------------------------------------

ScriptInstance::ScriptInstance(ScriptObject* object)
    : object_(object), script_(nullptr), code_(object != nullptr ? object->code : CompiledScript()) {
    // A script that cannot be made does not stop the construction. The error is shown in a message
    // box and the instance lives on with a null script_.
    try {
        script_ = code_.make_script(scr_engine());
    } catch (...) {
        uException::check();
        std::string text = uException::text();
        char head[uException::TEXT_MAX + 64];
        scr_format_key(head, sizeof head, "gro_erunscript", "s", text.c_str());
        std::string message = std::string(head) + "\n(" + describe() + ")";
        scr_message_box(message.c_str(), uMsgText("gro_error"));
        script_ = nullptr;
    }
}

ScriptInstance::~ScriptInstance() {
    kvb_destroy_script(script_);
    script_ = nullptr;
}

const char* ScriptInstance::describe() const {
    // The text is static and shared by all instances, so the returned pointer is good only until
    // the next call. The form is domain:drawing:object.
    static std::string text;
    if (object_ == nullptr) {
        text.clear();
    } else {
        text = std::string(object_->domain()) + ":" + object_->drawing_name() + ":" +
               object_->object_name();
    }
    return text.c_str();
}

// ---- ScriptThread -------------------------------------------------------------------------

ScriptThread::ScriptThread(ScriptInstance* instance, ScriptEvent* event)
    : instance_(instance), event_(event) {
    if (instance == nullptr || event == nullptr) {
        // The thread owns the event from the call on, even when construction fails. The destructor
        // does not run after a raise here, so the event must be deleted first.
        delete event;
        event_ = nullptr;
        uRaiseKey(UEX_INVARG, "gro_invnullarg", nullptr);
    }
}

ScriptThread::~ScriptThread() {
    // The engine thread goes before the event whose entry it was created from.
    end();
    delete event_;
}

namespace {

// The text of the entry check's result r for the sub.
[[noreturn]] void raise_entry_failure(int r, const char* sub) {
    const char* key = nullptr;
    switch (r) {
    case KVB_ENTRY_NOT_FOUND:
        key = "gro_inventrypt";
        break;
    case KVB_ENTRY_NOT_PROCEDURE:
        key = "gro_entwrongtyp";
        break;
    case KVB_ENTRY_ARG_TYPE:
        key = "gro_badargtype";
        break;
    case KVB_ENTRY_ARG_COUNT:
        key = "gro_badargcount";
        break;
    case KVB_ENTRY_BAD_SYMBOLS:
        key = "gro_badsymbtable";
        break;
    case KVB_ENTRY_RESULT_TYPE:
        key = "gro_badretargtyp";
        break;
    default:
        // A result without its own message is reported by number; this raise does not return, so
        // key is set whenever the line after the switch is reached.
        scr_raise_key(UEX_SCRIPT, "gro_errcreatethr", "sd", sub, r);
    }
    scr_raise_key(UEX_SCRIPT, key, "s", sub);
}

} // namespace

void ScriptThread::start() {
    kvb_entry* entry = event_->entry();
    char sub[sizeof entry->name];
    // The sub's name is copied before the entry is handed to calls that could change it, so the
    // messages below keep the name asked for.
    std::snprintf(sub, sizeof sub, "%s", entry->name);
    // Checking first gives a precise message for a missing sub or wrong arguments, where thread
    // creation would give only an error number.
    int r = instance_->check_entry(entry);
    if (r != 0) {
        raise_entry_failure(r, sub);
    }
    int32_t error = 0;
    kvb_thread* t = scr_create_thread(instance_->script(), entry, 4, &error);
    if (t == nullptr) {
        if (error == KVB_E_MEMORY) {
            uRaiseNoMemory();
        }
        if (error == KVB_E_BAD_ENTRY) {
            scr_raise_key(UEX_SCRIPT, "gro_inventrypt", "s", sub);
        }
        scr_raise_key(UEX_SCRIPT, "gro_errcreatethr", "sd", sub, static_cast<int>(error));
    }
    // Stored before the remaining steps so that, if one of them raises, the destructor still ends
    // and destroys the engine thread.
    thread_ = t;
    kvb_control(t, 5, 0, this);
    event_->push_arguments(t);
    // Only the low 16 bits of the answer count; 0 there means the stack size was not accepted.
    if ((kvb_control(t, 9, SCR_THREAD_STACK, nullptr) & 0xFFFF) == 0) {
        uRaiseKey(UEX_SCRIPT, "gro_errsetstack", nullptr);
    }
}

void ScriptThread::run_slice() {
    // The first slice creates the engine thread, so errors about the entry or its arguments come
    // out of run_slice and not the constructor.
    if (thread_ == nullptr) {
        start();
    }
    if (thread_ == nullptr || kvb_control(thread_, 3, 0, nullptr) == 1) {
        return;
    }
    intptr_t window = 0;
    DrawingRecord* d = script_object()->drawing();
    if (d != nullptr && d->surface != nullptr) {
        window = reinterpret_cast<intptr_t>(d->surface->top_window);
    }
    // The window is set on the shared engine and not on the thread, so it is set again before each
    // slice; otherwise the window of another object's drawing could still be in force. Without a
    // drawing or surface it is 0.
    kvb_control(scr_engine(), 4, window, nullptr);
    kvb_run_slice(thread_);
}

int ScriptThread::is_finished() const {
    // A thread not yet started also answers 1, so the result says something about the sub only
    // after the first run_slice.
    return thread_ == nullptr || kvb_control(thread_, 3, 0, nullptr) == 0 ? 1 : 0;
}

void ScriptThread::end() {
    if (thread_ == nullptr) {
        return;
    }
    // A thread that has not finished gets this extra control call before it is destroyed; a
    // finished one is destroyed directly.
    if (kvb_control(thread_, 3, 0, nullptr) != 0) {
        kvb_control(thread_, 11, 0, nullptr);
    }
    kvb_destroy_thread(thread_);
    // Null makes a second end harmless, but a later run_slice would start the sub again from the
    // beginning.
    thread_ = nullptr;
}

kvb_script* ScriptThread::module_name() const {
    if (thread_ == nullptr) {
        return nullptr;
    }
    // Asks with 1 first and falls back to 0 when that gives nothing. The result is a script
    // handle, not a text, and can be null.
    intptr_t m = kvb_control(thread_, 18, 1, nullptr);
    if (m == 0) {
        m = kvb_control(thread_, 18, 0, nullptr);
    }
    return reinterpret_cast<kvb_script*>(m);
}

ScriptObject* ScriptThread::script_object() const {
    return instance_->script_object();
}

int32_t ScriptThread::error_number() const {
    // The number and the text below come from the engine thread, so read them before end; after it
    // they are 0 and null.
    return thread_ != nullptr ? static_cast<int32_t>(kvb_control(thread_, 1, 0, nullptr)) : 0;
}

const char* ScriptThread::error_text() const {
    return thread_ != nullptr ? reinterpret_cast<const char*>(kvb_control(thread_, 2, 0, nullptr))
                              : nullptr;
}
