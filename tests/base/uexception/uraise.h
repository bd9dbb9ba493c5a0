// Test helper of the support-class tests: runs a block the way a guarded
// block of the library does and reports what was raised.
#pragma once

#include <string>

#include "base/uexception.h"

struct Raised {
    bool raised = false; // a failure was caught
    int code = 0;        // its code
    std::string text;    // its text
};

template <class F> Raised catch_raise(F&& body) {
    Raised r;
    uException::reset();
    try {
        body();
    } catch (...) {
        uException::check();
        r.raised = true;
        r.code = uException::code();
        r.text = uException::text();
    }
    return r;
}

// The text a raise of key with the one argument arg gives: the catalogue
// text with its %s replaced (or the key's text and ": arg" when it has none).
inline std::string key_text(const char* key, const char* arg = nullptr) {
    std::string t = uMsgText(key);
    std::string::size_type at = t.find("%s");
    if (at != std::string::npos) {
        return t.replace(at, 2, arg != nullptr ? arg : "");
    }
    return arg != nullptr ? t + ": " + arg : t;
}
