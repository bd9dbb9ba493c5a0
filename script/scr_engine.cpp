// scr_engine: start and stop of the shared BASIC engine instance, the object
// model, the engine callbacks, the memory reserve and the message output.
#include "script/scr_engine.h"
#include "script/scr_scan.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "base/fmt.h"
#include "base/host.h"
#include "base/uexception.h"
#include "graphics/drwname.h"

// Runs one shared BASIC engine through its life and keeps the state around it in file-level
// variables. scr_start_engine creates and configures the instance, then calls the hook record,
// which by default leads to ts_setup_extensions and on to scr_define_object_model; a failure on
// that way ends in fail_start. Errors flow from the engine through the two callbacks into records
// that callers read by reference. Catalogue texts are checked against the expected argument kinds
// before they serve as formats. Hooks belong before the start, because start and stop each use the
// record in force at that moment.
const char* const SCR_EXTENSION_NAME = "Quarvane Ostrel Graphics Extensions";

namespace {

// ---- module state -------------------------------------------------------------

kvb_engine* g_engine = nullptr;         // the shared instance
int g_started = 0;                      // 1 once the extensions were registered
// Cleared before the engine is created, so a failed start is not tried again: the next call
// returns 0 with no engine. scr_engine_started, not that 0, tells whether an engine runs.
int g_start_once = 1;                   // cleared by the first start
int g_stop_once = 1;                    // cleared by the first stop
uErrorInfo* g_compile_result = nullptr; // the last compile result (made on first use)
ScrRuntimeError g_runtime_error = {0, 0, 0};

// The memory reserve.
enum { TEXT_CAP = 512 };
void* g_reserve = nullptr;                     // the block, null when none is held
std::new_handler g_previous_handler = nullptr; // the new-handler before the reserve
char g_nomem_text[TEXT_CAP] = "Not enough memory.";
char g_fatal_text[TEXT_CAP] = "Fatal error";

// Messages go to the tag-edit log (scr_log_messages_begin).
bool g_logging = false;
int g_saved_log_raises = 0; // uException's logging switch before the begin

// The program hooks.
const ScrProgramHooks k_library_hooks = {ts_setup_extensions, ts_cleanup_extensions,
                                         scr_lookup_tag};
ScrProgramHooks g_program_hooks = k_library_hooks;

// out must hold TEXT_CAP (512) bytes, so at most 511 characters are kept. The text goes through
// "%s" so that percent signs in it stay plain characters.
void copy_text(char* out, const char* text) {
    fmt_snprintf(out, TEXT_CAP, "%s", text == nullptr ? "" : text);
}

bool g_start_reserved = false; // the reserve was made by the start in progress

// Destroys an instance made by a start that then failed, and gives back the
// reserve and the new-handler that start installed.
int fail_start() {
    kvb_destroy_engine(g_engine);
    g_engine = nullptr;
    // Only a reserve made by this very start is given back. One that was already held before the
    // call stays, together with its new-handler.
    if (g_start_reserved) {
        scr_release_memory();
    }
    return -1;
}

// ---- catalogue formats --------------------------------------------------------

// The kinds of the conversions of text ('s', 'd', 'f', '?' for one that
// takes no plain argument), cut at cap - 1; -1 when it cannot be known.
int conversion_kinds(const char* text, char* kinds, int cap) {
    int n = 0;
    // Traces each conversion in the order its argument would be taken: "%s at %5.2f, %d%%" gives
    // "sfd". Flags, width, precision and the length letters l and h are skipped and leave no mark
    // in kinds.
    for (const char* p = text; *p != 0; p++) {
        if (*p != '%') {
            continue;
        }
        p++;
        // "%%" prints a percent sign and takes no argument, so it must not add a kind.
        if (*p == '%') {
            continue;
        }
        // The test for 0 is needed because strchr also finds the terminator of its string; without
        // it a text ending in "%" would be read past its end.
        while (*p != 0 && std::strchr("-+ #0", *p) != nullptr) {
            p++;
        }
        while ((*p >= '0' && *p <= '9') || *p == '.') {
            p++;
        }
        while (*p == 'l' || *p == 'h') {
            p++;
        }
        // Whatever is not recognised stays '?', for example "%*d", whose star would take an
        // argument of its own. A '?' matches no signature made of 's' and 'd', so such a text is
        // never used as a format with one.
        char k = '?';
        if (*p == 's') {
            k = 's';
        } else if (*p != 0 && std::strchr("diuoxXc", *p) != nullptr) {
            k = 'd';
        } else if (*p != 0 && std::strchr("feEgG", *p) != nullptr) {
            k = 'f';
        }
        // One place is kept for the terminator: with the 32 bytes of vformat_key, 31 conversions
        // fit and the 32nd gives -1.
        if (n >= cap - 1) {
            return -1;
        }
        kinds[n++] = k;
        // A text that ends inside a conversion stops here; otherwise the loop's own step would
        // move p beyond the terminator.
        if (*p == 0) {
            break;
        }
    }
    kinds[n] = 0;
    return n;
}

// Uses the catalogue text as a format only when its conversions equal sig exactly, since a
// differing text would make the formatter read arguments of the wrong type or number. Otherwise
// the arguments are appended: the text "Call failed" with sig "sd" and the arguments
// "ts_setup_extensions" and -1 becomes "Call failed: ts_setup_extensions, -1".
char* vformat_key(char* out, int size, const char* key, const char* sig, va_list ap) {
    const char* text = uMsgText(key);
    char kinds[32];
    if (conversion_kinds(text, kinds, sizeof kinds) >= 0 && std::strcmp(kinds, sig) == 0) {
        fmt_vsnprintf(out, static_cast<size_t>(size), text, ap);
        return out;
    }
    // The text is now data, not a format, so its own conversions appear literally. ap is still
    // untouched here, because the branch that consumes it has returned.
    int at = fmt_snprintf(out, static_cast<size_t>(size), "%s", text);
    // Stops once the buffer is full, which also keeps size - at positive for the next write.
    // Arguments that no longer fit are left out.
    for (const char* s = sig; *s != 0 && at < size - 1; s++) {
        const char* sep = s == sig ? ": " : ", ";
        if (*s == 's') {
            const char* arg = va_arg(ap, const char*);
            at += fmt_snprintf(out + at, static_cast<size_t>(size - at), "%s%s", sep,
                               arg == nullptr ? "" : arg);
        } else {
            // Every kind other than 's' is fetched as an int, so the caller's arguments must
            // follow sig in type and order; the compiler can't check this.
            int arg = va_arg(ap, int);
            at += fmt_snprintf(out + at, static_cast<size_t>(size - at), "%s%d", sep, arg);
        }
    }
    return out;
}

} // namespace

// ---- program hooks ----------------------------------------------------------------

void scr_set_program_hooks(const ScrProgramHooks* hooks) {
    // The copy is completed before it replaces the record in force. Start, stop and tag look-up
    // can therefore call an entry without testing it for null, and the caller's record is not
    // needed afterwards.
    ScrProgramHooks h = hooks != nullptr ? *hooks : k_library_hooks;
    if (h.setup_extensions == nullptr) {
        h.setup_extensions = k_library_hooks.setup_extensions;
    }
    if (h.cleanup_extensions == nullptr) {
        h.cleanup_extensions = k_library_hooks.cleanup_extensions;
    }
    if (h.lookup_tag == nullptr) {
        h.lookup_tag = k_library_hooks.lookup_tag;
    }
    g_program_hooks = h;
}

const ScrProgramHooks& scr_program_hooks(void) {
    return g_program_hooks;
}

// ---- start and stop -------------------------------------------------------------

int scr_start_engine(const char* app_dir) {
    if (app_dir != nullptr) {
        drw_app_dir = app_dir;
    }
    g_start_reserved = false;
    // Comes before the start-once test, so a repeated start outside the editor also makes a
    // reserve when none is held. Success is read from g_reserve, because scr_reserve_memory
    // returns nothing and its malloc may fail.
    if (host_program_kind() != PK_EDITOR && g_reserve == nullptr) {
        scr_reserve_memory();
        g_start_reserved = g_reserve != nullptr;
    }
    if (g_start_once != 1) {
        return 0;
    }
    g_start_once = 0;
    if (host_program_kind() == PK_SPCMIGRATE) {
        return 0;
    }
    int32_t error = 0;
    g_engine = kvb_create_engine(3, 0, &error, 0, 10000);
    // An instance returned together with an error code also counts as a failure; fail_start then
    // destroys it.
    if (g_engine == nullptr || error != 0) {
        return fail_start();
    }
    // Reads the engine's current options, changes two bytes and writes the record back, so the
    // other options keep their values. The second byte ends the directory text after the ".".
    unsigned char options[KVB_OPTIONS_SIZE] = {};
    kvb_control(g_engine, 13, 0, options);
    options[SCR_OPTIONS_DIR_AT] = '.';
    options[SCR_OPTIONS_DIR_AT + 1] = 0;
    kvb_control(g_engine, 14, 0, options);
    // Only the low 16 bits carry the answer, and zero there means refusal, whatever the upper bits
    // hold.
    if ((kvb_control(g_engine, 0, SCR_CODE_SIZE_LIMIT, nullptr) & 0xFFFF) == 0) {
        return fail_start();
    }
    // The cast hides the callbacks' types from the compiler, so their parameter lists must be kept
    // in step by hand with what the engine calls.
    kvb_control(g_engine, 7, 0, reinterpret_cast<void*>(&scr_compile_error_callback));
    kvb_control(g_engine, 2, 0, reinterpret_cast<void*>(&scr_runtime_error_callback));
    // Comes after g_engine is set, because ts_setup_extensions registers on that variable and
    // takes no engine argument. g_started is raised only after success, so after a failure
    // scr_stop_engine finds nothing to do.
    if (g_program_hooks.setup_extensions() != 0) {
        return fail_start();
    }
    g_started = 1;
    return 0;
}

int scr_stop_engine(void) {
    if (g_stop_once != 1 || g_started == 0) {
        return 0;
    }
    g_stop_once = 0;
    // The extension is unregistered while the instance still exists. The hook's result is not
    // used, so the engine is destroyed and the reserve freed even when unregistering reports -1.
    g_program_hooks.cleanup_extensions();
    kvb_destroy_engine(g_engine);
    g_engine = nullptr;
    g_started = 0;
    scr_release_memory();
    return 0;
}

kvb_engine* scr_engine(void) {
    return g_engine;
}

int scr_engine_started(void) {
    return g_started;
}

void scr_engine_reset(void) {
    // Does nothing when the engine was never started or a stop has already run, so the steps below
    // repeat the teardown. One case is the migration kind: its start makes the reserve but returns
    // before g_started is set, and only the release below frees that reserve.
    scr_stop_engine();
    kvb_destroy_engine(g_engine);
    g_engine = nullptr;
    g_started = 0;
    scr_release_memory();
    g_start_once = 1;
    g_stop_once = 1;
    scr_last_compile_result().clear();
    g_runtime_error = ScrRuntimeError{0, 0, 0};
}

// ---- the object model -------------------------------------------------------------

int ts_setup_extensions(void) {
    uException::reset();
    try {
        int r = scr_setup_extensions_impl(g_engine, scr_extension_dispatch);
        if (r != 0) {
            // Raised only to be caught a few lines down: the failure passes through the library's
            // exception handling, while scr_start_engine gets a plain -1 to test.
            scr_raise_key(r, "gro_efunc", "sd", "ts_setup_extensions", r);
        }
    } catch (...) {
        uException::check();
        return -1;
    }
    return 0;
}

int ts_cleanup_extensions(void) {
    uException::reset();
    try {
        int r = scr_cleanup_extensions_impl(g_engine);
        if (r != 0) {
            scr_raise_key(r, "gro_efunc", "sd", "ts_cleanup_extensions", r);
        }
    } catch (...) {
        uException::check();
        return -1;
    }
    return 0;
}

int scr_setup_extensions_impl(kvb_engine* engine, kvb_dispatch_fn dispatch) {
    kvb_defset* set = kvb_new_definition_set();
    if (set == nullptr) {
        return -1;
    }
    scr_define_object_model(set);
    void* table = nullptr;
    uint32_t size = 0;
    // Here zero in the low 16 bits means failure, while the registration below reports failure
    // with a non-zero value there. The two tests are opposite on purpose and must not be made
    // alike.
    if ((kvb_build_definition_table(set, &table, &size) & 0xFFFF) == 0) {
        kvb_free(table);
        return -1;
    }
    int r = kvb_register_extension(engine, SCR_EXTENSION_NAME, table, dispatch);
    // The table belongs to this function and is released whether or not the engine accepted it, so
    // nothing may use it after this point.
    kvb_free(table);
    return (r & 0xFFFF) != 0 ? -1 : 0;
}

int scr_cleanup_extensions_impl(kvb_engine* engine) {
    kvb_unregister_extension(engine, SCR_EXTENSION_NAME);
    return 0;
}

namespace {

// names and values are parallel arrays, and n must not exceed the length of either; a constant
// added to one needs its value at the same place in the other, and a new n in the call.
void define_int_constants(kvb_defset* s, const char* const* names, const int* values, int n) {
    for (int i = 0; i < n; i++) {
        kvb_define_constant(s, names[i], KVB_INTEGER, nullptr, values[i]);
    }
}

// A read-write (set, get) or read-only (KVB_NO_ID, get) property.
void prop(kvb_defset* s, const char* name, int set_id, int get_id, int type,
          const char* cls = nullptr, int flags = 0) {
    kvb_define_property(s, flags, name, set_id, get_id, type, cls);
}

// The member definitions name no owner: they belong to the class defined last, so a property moved
// behind another kvb_define_class would change class. Settable properties have one id for writing
// and one for reading, for example 8 and 9 for "left"; KVB_NO_ID as the write id makes "name",
// "parent" and "type" read-only.
void define_graphic_object(kvb_defset* s) {
    const char* go = "GraphicObject";
    const int str1[] = {KVB_STRING};
    const int int1[] = {KVB_INTEGER};
    const int rot[] = {KVB_LONG, KVB_LONG, KVB_LONG};
    kvb_define_class(s, go, 2, 0);
    prop(s, "name", KVB_NO_ID, 3, KVB_STRING);
    prop(s, "parent", KVB_NO_ID, 4, KVB_OBJECT, go);
    kvb_define_indexed_property(s, 0, "child", 6, KVB_OBJECT, go, 1, 1, str1);
    prop(s, "p", KVB_NO_ID, 5, KVB_OBJECT, go);
    kvb_define_indexed_property(s, 0, "c", 7, KVB_OBJECT, go, 1, 1, str1);
    prop(s, "left", 8, 9, KVB_LONG);
    prop(s, "bottom", 10, 11, KVB_LONG);
    prop(s, "width", 12, 13, KVB_LONG);
    prop(s, "height", 14, 15, KVB_LONG);
    prop(s, "text", 26, 27, KVB_VARIANT);
    prop(s, "font", 28, 29, KVB_STRING);
    prop(s, "bold", 30, 31, KVB_INTEGER);
    prop(s, "italic", 32, 33, KVB_INTEGER);
    prop(s, "underline", 34, 35, KVB_INTEGER);
    prop(s, "linecolor", 16, 17, KVB_INTEGER);
    prop(s, "fillcolor", 18, 19, KVB_INTEGER);
    prop(s, "backcolor", 20, 21, KVB_INTEGER);
    prop(s, "textcolor", 22, 23, KVB_INTEGER);
    kvb_define_method(s, 0, "rotate", 24, 3, 3, rot);
    kvb_define_method(s, 0, "reset", 25, 0, 0, nullptr);
    prop(s, "type", KVB_NO_ID, 36, KVB_INTEGER);
    kvb_define_indexed_property(s, 0, "hasanimation", 37, KVB_BOOLEAN, nullptr, 1, 1, int1);
    prop(s, "backgroundupdate", 38, 39, KVB_INTEGER);
    prop(s, "actionvalue", 40, 41, KVB_VARIANT);
}

// The classes refer to each other by name: the "item" of RTDBObjectValue and of RTDBObjectArray
// yields an RTDBObject, whose own default property is "value". The default flag lets a script
// leave out the member name. The array's "item" accepts one to five integer indexes, so int5 lists
// five types.
void define_tag_classes(kvb_defset* s) {
    const int str1[] = {KVB_STRING};
    const int var1[] = {KVB_VARIANT};
    const int int5[] = {KVB_INTEGER, KVB_INTEGER, KVB_INTEGER, KVB_INTEGER, KVB_INTEGER};
    kvb_define_class(s, "RTDBObject", 44, 0);
    prop(s, "value", 45, 46, KVB_VARIANT, nullptr, KVB_FLAG_DEFAULT);
    prop(s, "type", KVB_NO_ID, 47, KVB_INTEGER);
    prop(s, "changed", KVB_NO_ID, 48, KVB_INTEGER);
    prop(s, "active", KVB_NO_ID, 49, KVB_INTEGER);
    kvb_define_method(s, 0, "force", 50, 1, 1, var1);
    kvb_define_class(s, "RTDBObjectValue", KVB_NO_ID, 0);
    kvb_define_indexed_property(s, KVB_FLAG_DEFAULT, "item", 51, KVB_OBJECT, "RTDBObject", 1, 1,
                                str1);
    kvb_define_constant(s, "RTDBObjectValue", KVB_OBJECT, "RTDBObjectValue", 1);
    kvb_define_class(s, "RTDBObjectArray", KVB_NO_ID, 0);
    prop(s, "type", KVB_NO_ID, 53, KVB_INTEGER);
    kvb_define_indexed_property(s, KVB_FLAG_DEFAULT, "item", 54, KVB_OBJECT, "RTDBObject", 1, 5,
                                int5);
    kvb_define_function(s, 0, "KavrelInitializeRTDBObjectVariableXXXXXXXXX", 52, KVB_OBJECT,
                        "RTDBObject", 0, 0, nullptr);
    kvb_define_function(s, 0, "KavrelInitializeRTDBObjectArrayVariableXXXXXXXXX", 55, KVB_OBJECT,
                        "RTDBObjectArray", 0, 0, nullptr);
}

// Ids continue the numbering of the other define functions and do not repeat any of theirs; a new
// member needs a number that is still free in all of them. "child" here has its own id, 59, apart
// from the 6 of GraphicObject.
void define_drawing_and_window(kvb_defset* s) {
    const char* go = "GraphicObject";
    const int str1[] = {KVB_STRING};
    kvb_define_class(s, "DrawingObject", 58, 0);
    prop(s, "backcolor", 61, 62, KVB_INTEGER);
    kvb_define_indexed_property(s, 0, "child", 59, KVB_OBJECT, go, 1, 1, str1);
    kvb_define_indexed_property(s, 0, "c", 60, KVB_OBJECT, go, 1, 1, str1);
    kvb_define_function(s, 0, "KavrelInitGrDrawingXXXXXXXXXXXXXXXXXXXXXXXX", 63, KVB_OBJECT,
                        "DrawingObject", 0, 0, nullptr);
    kvb_define_class(s, "WindowObject", 66, 0);
    prop(s, "title", 67, 68, KVB_VARIANT);
    kvb_define_function(s, 0, "KavrelInitGrWindowXXXXXXXXXXXXXXXXXXXXXXXXXXX", 69, KVB_OBJECT,
                        "WindowObject", 0, 0, nullptr);
}

// These are global routines, not class members; the ones defined as functions return an integer,
// the subs return nothing.
void define_routines(kvb_defset* s) {
    // qv_wait_time and qv_max_threads pass one more value, 0, after their type.
    const int int1[] = {KVB_INTEGER, 0};
    kvb_define_function(s, 0, "QVErrorOffset", 71, KVB_INTEGER, nullptr, 0, 0, nullptr);
    kvb_define_function(s, 0, "Erl", 81, KVB_INTEGER, nullptr, 0, 0, nullptr);
    kvb_define_sub(s, 0, "LockRTDB", 72, 0, 0, nullptr);
    kvb_define_sub(s, 0, "UnlockRTDB", 73, 0, 0, nullptr);
    kvb_define_sub(s, 0, "Critical", 74, 0, 0, nullptr);
    kvb_define_sub(s, 0, "EndCritical", 75, 0, 0, nullptr);
    kvb_define_sub(s, 0, "RedrawOff", 76, 0, 0, nullptr);
    kvb_define_sub(s, 0, "RedrawOn", 77, 0, 0, nullptr);
    kvb_define_sub(s, 0, "qv_wait_time", 78, 1, 1, int1);
    kvb_define_sub(s, 0, "qv_max_threads", 79, 1, 1, int1);
    kvb_define_function(s, 0, "qv_shutting_down", 80, KVB_INTEGER, nullptr, 0, 0, nullptr);
    kvb_define_sub(s, 0, "VBTrace", 82, 0, 0, nullptr);
}

} // namespace

void scr_define_object_model(kvb_defset* s) {
    static const char* const objtypes[] = {
        "QV_DRAWING",   "QV_BOX",    "QV_ELLIPSE",    "QV_POLYGON",  "QV_TEXT",
        "QV_COMPOSITE", "QV_LEGEND", "QV_LINE",       "QV_PARABOLA", "QV_PAINT",
        "QV_BAR",       "QV_SYMBOL", "QV_INPUT_TEXT", "QV_BUTTON",   "QV_OUTPUT_TEXT",
        "QV_CHART",     "QV_LEGEND", "QV_PEN",        "QV_SCRIVANE"};
    // Matched by position with objtypes, and not in ascending order: QV_LINE is 17 and QV_PAINT,
    // two places later, is 6. QV_LEGEND stands twice with the same 27, so the count of 19 includes
    // both.
    static const int objvals[] = {0, 1, 2, 3, 4, 5, 27, 17, 18, 6, 7, 8, 9, 10, 11, 12, 27, 13, 25};
    define_int_constants(s, objtypes, objvals, 19);
    static const char* const colours[] = {"RED",  "ORANGE",  "YELLOW", "GREEN", "CYAN",
                                          "BLUE", "MAGENTA", "PURPLE", "BLACK", "GRAY",
                                          "GREY", "SILVER",  "WHITE"};
    static const int colvals[] = {0, 2, 4, 8, 12, 16, 20, 40, 48, 60, 60, 62, 63};
    define_int_constants(s, colours, colvals, 13);
    define_graphic_object(s);
    static const char* const tagtypes[] = {"QV_UNDEFINED", "QV_DIGITAL", "QV_ANALOG",
                                           "QV_FLOAT",     "QV_MESSAGE", "QV_LONGANA"};
    static const int tagvals[] = {-1, 0, 1, 2, 3, 4};
    define_int_constants(s, tagtypes, tagvals, 6);
    define_tag_classes(s);
    define_drawing_and_window(s);
    define_routines(s);
    static const char* const buttons[] = {"LEFT_BUTTON", "RIGHT_BUTTON", "MIDDLE_BUTTON"};
    static const int buttonvals[] = {1, 2, 4};
    define_int_constants(s, buttons, buttonvals, 3);
}

int32_t scr_extension_dispatch(kvb_thread*, int32_t, int32_t, const int32_t*) {
    return 0;
}

// ---- callbacks ------------------------------------------------------------------

void scr_compile_error_callback(kvb_engine*, const char* text, int32_t code, int32_t line,
                                int32_t column) {
    // The string assignment can allocate and so throw; the exception is dealt with here because
    // the caller is the engine, not library code.
    try {
        uErrorInfo& r = scr_last_compile_result();
        r.text = text == nullptr ? "" : text;
        r.code = code;
        r.line = line & 0xFFFF;
        r.column = column & 0xFFFF;
    } catch (...) {
        uException::check();
    }
}

void scr_runtime_error_callback(kvb_engine*, kvb_thread*, int32_t code, int32_t line, const char*) {
    // One record holds only the latest error: a second one before the reader clears pending
    // overwrites the code and line of the first.
    g_runtime_error.pending = 1;
    g_runtime_error.code = code;
    g_runtime_error.line = static_cast<int16_t>(line & 0xFFFF);
}

uErrorInfo& scr_last_compile_result(void) {
    if (g_compile_result == nullptr) {
        // A function-local static, so the object exists before its first use whatever the order of
        // start-up, and every caller shares the same one.
        static uErrorInfo result;
        g_compile_result = &result;
    }
    return *g_compile_result;
}

ScrRuntimeError& scr_runtime_error(void) {
    return g_runtime_error;
}

// ---- memory reserve ---------------------------------------------------------------

void scr_reserve_memory(void) {
    if (g_reserve != nullptr) {
        return;
    }
    // malloc is used because it reports failure with null and doesn't involve a new-handler.
    // Without a block no handler is installed, so a held reserve and the installed handler go
    // together.
    g_reserve = std::malloc(SCR_RESERVE_SIZE);
    if (g_reserve == nullptr) {
        return;
    }
    // Looked up and copied now, while memory is available; the handler runs on an exhausted heap
    // and uses only these fixed buffers.
    copy_text(g_nomem_text, uMsgText("gro_nomem"));
    copy_text(g_fatal_text, uMsgText("gro_fatal"));
    g_previous_handler = std::set_new_handler(scr_out_of_memory);
}

void scr_release_memory(void) {
    if (g_reserve == nullptr) {
        return;
    }
    std::free(g_reserve);
    g_reserve = nullptr;
    std::set_new_handler(g_previous_handler);
    g_previous_handler = nullptr;
}

void scr_out_of_memory(void) {
    // Freed first so that showing the message has 64 KB to work with.
    std::free(g_reserve);
    g_reserve = nullptr;
    scr_message_box(g_nomem_text, g_fatal_text);
    std::fflush(stdout);
    std::fflush(stderr);
    // A new-handler that returned would make operator new try again, so the process ends here.
    // _Exit runs no exit handlers or static destructors, which is why the output streams are
    // flushed by hand.
    std::_Exit(1);
}

int scr_memory_reserved(void) {
    return g_reserve != nullptr ? 1 : 0;
}

// ---- message output -----------------------------------------------------------------

int scr_message_box(const char* text, const char* caption) {
    if (g_logging) {
        return host_tagedit_log(text);
    }
    return host_message_box(text, caption, 32);
}

void scr_log_messages_begin(void) {
    g_logging = true;
    // A second begin before the end would save the switch as already on, and the end would then
    // leave uException logging.
    g_saved_log_raises = uException::log_raises(1);
}

void scr_log_messages_end(void) {
    g_logging = false;
    uException::log_raises(g_saved_log_raises);
    g_saved_log_raises = 0;
}

// ---- catalogue texts ------------------------------------------------------------------

char* scr_format_key(char* out, int size, const char* key, const char* sig, ...) {
    va_list ap;
    va_start(ap, sig);
    vformat_key(out, size, key, sig, ap);
    va_end(ap);
    return out;
}

void scr_raise_key(int code, const char* key, const char* sig, ...) {
    char text[uException::TEXT_MAX + 1];
    va_list ap;
    va_start(ap, sig);
    vformat_key(text, sizeof text, key, sig, ap);
    // The argument list is closed before the raise, because raise leaves by an exception and
    // nothing after it runs. The finished text is passed through "%s" so that percent signs in it
    // aren't taken as conversions.
    va_end(ap);
    uException::raise(code, "%s", text);
}
