// cdb_err: EcmCode texts, message boxes and the kit's error lines.
#include "cfgdb/cdb_err.h"
#include "cfgdb/cdb_int.h"
#include "cfgdb/sql/sql_session.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/fmt.h"
#include "base/host.h"
#include "base/msg.h"
#include "cfgdb/ac_desc.h"
#include "platform/dbf/dbf.h"

namespace {

struct EcmKey {
    int code;
    const char* key;
};

const EcmKey k_ecm_keys[] = {
    {-3, "ECM_EDXENT"}, {-2, "ECM_LOCKED"}, {-1, "ECM_ERROR"},  {1, "ECM_TOF"},
    {2, "ECM_RAFTER"},  {3, "ECM_EOF"},     {10, "ECM_NOIDX"},  {11, "ECM_NOMEM"},
    {12, "ECM_CREDB"},  {13, "ECM_CRENDX"}, {14, "ECM_CLOSDB"}, {15, "ECM_READF"},
    {16, "ECM_READR"},  {17, "ECM_INVREC"}, {18, "ECM_NOTFND"}, {19, "ECM_INVSEQ"},
    {20, "ECM_INVFLD"}, {21, "ECM_DELETE"}, {23, "ECM_OPNDB"},  {24, "ECM_OPNNDX"},
    {25, "ECM_SELNDX"},
};

// The kit error table, searched in this order.
const EcmKey k_kit_keys[] = {
    {-20, "E4CREATE"},
    {-60, "E4OPEN"},
    {-70, "E4READ"},
    {-100, "E4SEEK"},
    {-120, "E4WRITE"},
    {-10, "E4CLOSE"},
    {-80, "E4REMOVE"},
    {-50, "E4LOCK"},
    {-110, "E4UNLOCK"},
    {-30, "E4LEN"},
    {-40, "E4LEN_SET"},
    {-90, "E4RENAME"},
    {-200, "E4DATA"},
    {-230, "E4RECORD_LEN"},
    {-210, "E4FIELD_NAME"},
    {-220, "E4FIELD_TYPE"},
    {-310, "E4INDEX"},
    {-300, "E4ENTRY"},
    {-340, "E4UNIQUE"},
    {-330, "E4TAG_NAME"},
    {-350, "E4KEYSIZE"},
    {-400, "E4COMMA_EXPECTED"},
    {-410, "E4COMPLETE"},
    {-420, "E4DATA_NAME"},
    {-430, "E4NUM_PARMS"},
    {-440, "E4OVERFLOW"},
    {-450, "E4RIGHT_MISSING"},
    {-460, "E4TYPE_SUB"},
    {-470, "E4UNREC_FUNCTION"},
    {-480, "E4UNREC_OPERATOR"},
    {-490, "E4UNREC_VALUE"},
    {-500, "E4UNTERMINATED"},
    {-920, "E4MEMORY"},
    {-910, "E4INFO"},
    {-930, "E4PARM"},
    {-950, "E4RESULT"},
};

constexpr size_t LINE_MAX_LEN = 254; // the line never grows past this many characters

int g_last_code = 0;           // last reported kit error code
char g_line[256];              // last error line
int g_quiet = 0;               // quiet switch
int g_quiet_dup = 0;           // duplicate-quiet switch
bool g_catalogue_done = false; // the catalogue step is not tried again

// Writes the "CB4_DBERR" text of code into out.  The catalogue text is a
// format; it is used only when its conversions are exactly one integer and
// then one text, else a built-in format of the same shape.
void format_dberr(char* out, size_t size, int code, const char* key_text) {
    const char* f = msg_lookup("CB4_DBERR");
    int seen = 0; // 1 after the integer, 2 after the text
    bool ok = true;
    for (const char* p = f; *p && ok; ++p) {
        if (*p != '%')
            continue;
        ++p;
        if (*p == '%')
            continue;
        while (*p == '-' || *p == '+' || (*p >= '0' && *p <= '9') || *p == '.' || *p == 'l')
            ++p;
        if ((*p == 'd' || *p == 'i') && seen == 0)
            seen = 1;
        else if (*p == 's' && seen == 1)
            seen = 2;
        else
            ok = false;
        if (!*p)
            break;
    }
    if (!ok || seen != 2)
        f = "Table kit error %d: %s";
    fmt_snprintf(out, size, f, code, key_text);
}

// Builds the line: the code's text when it is in the table, then the extra
// texts; limited to LINE_MAX_LEN unless unlimited.
void build_line(char* out, size_t size, int code, const char* const* texts, int count,
                bool limited) {
    out[0] = '\0';
    if (const char* key = cdb_kit_error_key(code))
        format_dberr(out, size, code, msg_lookup(key));
    for (int i = 0; i < count; ++i) {
        size_t len = std::strlen(out);
        size_t tl = std::strlen(texts[i]);
        if (limited && len + tl >= LINE_MAX_LEN)
            break;
        fmt_snprintf(out + len, size - len, " %s", texts[i]);
    }
}

int report(int code, const char* const* texts, int count) {
    cdb_kit_load_catalogue();
    g_line[0] = '\0';
    g_last_code = code;
    if (g_quiet)
        return code;
    build_line(g_line, sizeof g_line, code, texts, count, true);
    if (!(code == DBF_E_UNIQUE && g_quiet_dup))
        std::fprintf(stderr, "%s\n", g_line);
    return code;
}

void severe_hook(int code, const char* t1, const char* t2, const char* t3) {
    cdb_kit_severe_error(code, t1, t2, t3, (const char*)nullptr);
}

} // namespace

const char* cdb_ecm_key(int code) {
    for (const EcmKey& e : k_ecm_keys)
        if (e.code == code)
            return e.key;
    return nullptr;
}

const char* cdb_kit_error_key(int code) {
    for (const EcmKey& e : k_kit_keys)
        if (e.code == code)
            return e.key;
    return nullptr;
}

void cdb_kit_load_catalogue(void) {
    if (g_catalogue_done)
        return;
    if (std::strcmp(msg_lookup("E4OPEN"), "E4OPEN") != 0) {
        g_catalogue_done = true;
        return;
    }
    if (msg_load_catalog("cbase45") <= 0 || std::strcmp(msg_lookup("E4OPEN"), "E4OPEN") != 0)
        g_catalogue_done = true;
}

const char* cdb_error_text(const TableDesc* table) {
    cdb_kit_load_catalogue();
    const char* key = table ? cdb_ecm_key(table->ecm) : nullptr;
    const char* text = msg_lookup(key ? key : "Error");
    // A file that could not be opened is named, with the cause.
    const char* detail = table && (table->ecm == ECM_OPNDB || table->ecm == ECM_OPNNDX)
                             ? cdb_open_detail(table)
                             : nullptr;
    if (!detail)
        return text;
    static thread_local char buf[1024];
    fmt_snprintf(buf, sizeof buf, "%s %s", text, detail);
    return buf;
}

int cdb_message_box(const char* text, const char* caption, int kind) {
    return host_message_box(text, caption, kind);
}

int cdb_error_box(const char* text) {
    cdb_kit_load_catalogue();
    return host_message_box(text, msg_lookup("Error"), 32);
}

int cdb_canceled_box(const char* text) {
    cdb_kit_load_catalogue();
    return host_message_box(text, msg_lookup("Canceled"), 32);
}

int cdb_warning_box(const char* text) {
    cdb_kit_load_catalogue();
    return host_message_box(text, msg_lookup("Warning"), 34) == 0 ? 0 : -1;
}

int cdb_retry_box(const char* text) {
    cdb_kit_load_catalogue();
    int answer = host_message_box(text, msg_lookup("Retry"), 19);
    // A Retry/Cancel box answers 3 for Retry and 1 for Cancel.
    return (answer == 3 || answer == 0) ? 0 : -1;
}

int cdb_question_box(const char* text, const char* caption) {
    return host_message_box(text, caption, 34) == 0 ? 0 : -1;
}

int cdb_kit_error3(int code, const char* t1, const char* t2, const char* t3) {
    const char* texts[3];
    int n = 0;
    if (t1) {
        texts[n++] = t1;
        if (t2) {
            texts[n++] = t2;
            if (t3)
                texts[n++] = t3;
        }
    }
    return report(code, texts, n);
}

int cdb_kit_error(void* kit, int code, ...) {
    (void)kit;
    const char* texts[16];
    int n = 0;
    va_list ap;
    va_start(ap, code);
    for (const char* t; n < 16 && (t = va_arg(ap, const char*)) != nullptr;)
        texts[n++] = t;
    va_end(ap);
    return report(code, texts, n);
}

void cdb_kit_severe_error(int code, ...) {
    cdb_kit_load_catalogue();
    g_line[0] = '\0';
    g_last_code = code;
    const char* texts[16];
    int n = 0;
    va_list ap;
    va_start(ap, code);
    for (const char* t; n < 16 && (t = va_arg(ap, const char*)) != nullptr;)
        texts[n++] = t;
    va_end(ap);
    std::fputs(msg_lookup("CB4_SEVERR"), stderr);
    size_t need = 300;
    for (int i = 0; i < n; ++i)
        need += std::strlen(texts[i]) + 1;
    char* big = static_cast<char*>(std::malloc(need));
    if (!big) {
        std::fputc('\n', stderr);
        return;
    }
    build_line(big, need, code, texts, n, false);
    std::fprintf(stderr, "%s\n", big);
    fmt_snprintf(g_line, sizeof g_line, "%s", big);
    std::free(big);
}

int cdb_kit_set_error(void* kit, int code) {
    (void)kit;
    return dbf_kit_set_error(code);
}

void cdb_kit_exit_on_error(void* kit) {
    (void)kit;
    int code = dbf_kit_error();
    if (code != 0)
        std::exit(code);
}

int cdb_kit_quiet(int on) {
    int prev = g_quiet;
    if (on != -1)
        g_quiet = on != 0 ? 1 : 0;
    return prev;
}

void cdb_kit_quiet_duplicates(int on) {
    g_quiet_dup = on != 0 ? 1 : 0;
}

const char* cdb_kit_last_line(void) {
    return g_line;
}

int cdb_kit_last_code(void) {
    return g_last_code;
}

// Installs the table layer's hooks in the kit context (used by cdb_init).
void cdb_kit_install_hooks(void) {
    // The SQL engine shares the kit: it keeps every report's line for its
    // own -1200 texts.
    dbf_kit_set_hooks(
        [](int code, const char* t1, const char* t2, const char* t3) {
            sv_kit_note_error(code, t1, t2, t3);
            cdb_kit_error3(code, t1, t2, t3);
        },
        severe_hook);
}
