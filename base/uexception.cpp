// The one exception object of the support classes and the grobj catalogue.
#include "base/uexception.h"

#include <cstdlib>
#include <cstring>

#include "base/fmt.h"
#include "base/host.h"
#include "base/mem.h"
#include "base/msg.h"
#include "base/uobject.h"

namespace {

uException* u_instance() {
    static uException* inst = uException::current();
    return inst;
}

int u_log_raises = 0; // 1: each raise's text goes to host_tagedit_log
char u_raise_buffer[uException::TEXT_MAX + 1];
bool u_catalogue_loaded = false;

// The number of plain %s conversions in a catalogue text (flags, width and
// precision digits allowed; "%%" is no conversion), or -1 when it holds any
// other conversion and so cannot be used as a format with text arguments.
int string_conversions(const char* fmt) {
    int strings = 0;
    for (const char* p = fmt; *p != 0; p++) {
        if (*p != '%') {
            continue;
        }
        p++;
        if (*p == '%') {
            continue;
        }
        while (*p != 0 && std::strchr("-+ #0123456789.", *p) != nullptr) {
            p++;
        }
        if (*p != 's') {
            return -1;
        }
        strings++;
    }
    return strings;
}

} // namespace

// ---- uObject ----------------------------------------------------------------

uObject::~uObject() = default;

uObject* uObject::clone() const {
    uRaiseNoMemory();
}

char* uStrDup(const char* text) {
    if (text == nullptr) {
        return nullptr;
    }
    std::size_t n = std::strlen(text);
    char* p = static_cast<char*>(gobj_mem_alloc(n + 1));
    if (p == nullptr) {
        uRaiseNoMemory();
    }
    std::memcpy(p, text, n);
    return p;
}

// ---- uException -------------------------------------------------------------

uException* uException::current() {
    static uException instance;
    return &instance;
}

void uException::raise(int code, const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    vraise(code, format, ap);
}

void uException::vraise(int code, const char* format, va_list ap) {
    fmt_vsnprintf(u_raise_buffer, sizeof u_raise_buffer, format == nullptr ? "" : format, ap);
    set_code(code);
    set_text(u_raise_buffer);
    if (u_log_raises)
        host_tagedit_log(u_instance()->text_);
    throw current();
}

void uException::throw_current() {
    throw current();
}

void uException::reset() {
    uException* e = u_instance();
    e->set_ = 0;
    e->code_ = 0;
    e->text_[0] = 0;
}

int uException::check() {
    if (u_instance()->set_ == 0) {
        std::abort();
    }
    return u_instance()->set_;
}

int uException::is_set() {
    return u_instance()->set_;
}
int uException::code() {
    return u_instance()->code_;
}
const char* uException::text() {
    return u_instance()->text_;
}

void uException::set_code(int code) {
    u_instance()->code_ = code;
    u_instance()->set_ = 1;
}

void uException::set_text(const char* text) {
    uException* e = u_instance();
    std::size_t n = text == nullptr ? 0 : strnlen(text, TEXT_MAX);
    std::memmove(e->text_, text == nullptr ? "" : text, n);
    e->text_[n] = 0;
    e->set_ = 1;
}

int uException::log_raises(int on) {
    const int before = u_log_raises;
    u_log_raises = on ? 1 : 0;
    return before;
}

// ---- catalogue and raising by key -----------------------------------------------

void uMsgInit() {
    if (!u_catalogue_loaded) {
        u_catalogue_loaded = true;
        msg_load_catalog("grobj");
    }
}

const char* uMsgText(const char* key) {
    uMsgInit();
    return msg_lookup(key);
}

void uRaiseKey(int code, const char* key, const char* arg) {
    const char* text = uMsgText(key);
    int n = string_conversions(text);
    if (n == 1) {
        uException::raise(code, text, arg == nullptr ? "" : arg);
    }
    if (n == 0 && arg == nullptr) {
        uException::raise(code, text);
    }
    // Not usable as a format with these arguments: the text as it stands.
    if (arg == nullptr) {
        uException::raise(code, "%s", text);
    }
    uException::raise(code, "%s: %s", text, arg);
}

void uRaiseNoMemory() {
    uRaiseKey(UEX_NOMEM, "gro_nomem", nullptr);
}
