// uException: the one exception object of the support classes.
//
// Every support class fails by raising: the failure's code and formatted text
// are recorded in the program's single uException instance, the text goes to
// the host's tag-edit log while raises are logged (log_raises), and a
// pointer to the instance is thrown. Callers
// catch it with catch-all blocks. The convention of a guarded block:
//
//     uException::reset();
//     try {
//         ...work...
//     } catch (...) {
//         uException::check();          // aborts on a foreign exception
//         report(uException::is_set() ? uException::text() : my_key);
//         return -1;
//     }
//
// A block that only cleans up calls check(), cleans up and passes the failure
// on with throw_current().
//
// The texts of the support classes' failures are the "gro_" keys of the
// message catalogue "grobj" (uMsgText).
//
// Failure codes:
//   -1 script failure          -2 out of memory (gro_nomem)
//   -3 file or import failure  -4 bad format
//   -5 text or value too long or out of range
//   -6 invalid argument
//
// The instance, the raise buffer and the logging switch are process-wide
// and not guarded: raising and catching belong to one thread.
#pragma once

#include <cstdarg>

// Failure codes carried by the exception object.
enum {
    UEX_SCRIPT = -1,  // script failure (script support)
    UEX_NOMEM = -2,   // out of memory
    UEX_FILE = -3,    // file or import failure
    UEX_FORMAT = -4,  // bad format (format text, file contents)
    UEX_TOOLONG = -5, // text or value too long or out of range
    UEX_INVARG = -6,  // invalid argument
};

class uException {
public:
    enum { TEXT_MAX = 1024 }; // longest failure text, terminator not counted

    // Formats the text (printf rules of the library's formatter, cut to 1024
    // characters), records code and text, logs the text while raises are
    // logged, then throws a pointer to the instance. Never returns.
    [[noreturn]] static void raise(int code, const char* format, ...);
    [[noreturn]] static void vraise(int code, const char* format, va_list ap);

    // Throws a pointer to the instance again (passing a caught failure on).
    [[noreturn]] static void throw_current();

    // Clears the instance: flag 0, code 0, empty text.
    static void reset();

    // Returns the set flag (1). When nothing was raised since the last reset
    // the catch-all block met a foreign exception: the program is aborted.
    static int check();

    // The address of the one instance.
    static uException* current();

    // The fields: 1 once a code or text was stored since the last reset;
    // the code; the text (never null).
    static int is_set();
    static int code();
    static const char* text();

    // Stores the code and sets the flag.
    static void set_code(int code);

    // Copies at most 1024 characters of text (null: empty), terminates it and
    // sets the flag.
    static void set_text(const char* text);

    // While on is 1, every raise also hands its text to the host's tag-edit
    // log (host_tagedit_log, base/host.h; its answer is ignored): a run that
    // logs its messages instead of showing them (scr_log_messages_begin,
    // script/scr_engine.h).  0 turns it off.  Returns the setting before
    // (0 at start), for the caller to put back.
    static int log_raises(int on);

private:
    uException() = default;

    int set_ = 0;               // 1 once code or text were stored
    int code_ = 0;              // the failure code
    char text_[TEXT_MAX + 1]{}; // the formatted failure text
};

// Loads the catalogue "grobj" the first time it is called; later calls do
// nothing (the catalogue counts as loaded after the first attempt, found or
// not).
void uMsgInit();

// The catalogue text of a key (uMsgInit first when needed); the key itself
// when no catalogue defines it.
const char* uMsgText(const char* key);

// Raises `code` with the text of the gro_ key `key` as the format. `arg` is
// the one %s argument the key's text takes (a path), or null for keys that
// take none (a text with one %s then gets ""). A catalogue text that does not
// fit (another conversion, several %s, or no %s while arg is given) is not
// used as a format: the failure text is the catalogue text as it stands,
// followed by ": " and arg when there is one.
[[noreturn]] void uRaiseKey(int code, const char* key, const char* arg);
