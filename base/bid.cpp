// bid: reading and writing build identification files (see bid.h).
#include "base/bid.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "base/fmt.h"
#include "base/mem.h"
#include "base/msg.h"
#include "base/os.h"
#include "base/path.h"
#include "platform/os/osl.h"

namespace {

// Indexed by the BID_TYPE_* values, so the order must match that enumeration: entry 5 is
// BID_CORRECTIONS. The same strings are written after Build_Type in a file, matched on reading,
// and used as message keys, so a changed entry also changes which files can be read.
const char* const kTypeKeys[BID_TYPE_COUNT] = {
    "BID_UNKNOWN",    "BID_INSTALL",     "BID_SYSTEM",  "BID_OPTION",
    "BID_SUPPLEMENT", "BID_CORRECTIONS", "BID_RUNNING", "BID_QVAPP",
};

// Indexed by the BID_STAGE_* values in the same way; entry 0, BID_UNKREL, is what an unmatched or
// out-of-range stage turns into.
const char* const kStageKeys[BID_STAGE_COUNT] = {
    "BID_UNKREL", "BID_DEVELOPMENT", "BID_ALPHA", "BID_BETA", "BID_PRODUCTION",
};

const char kDefaultRoot[] = "/qvroot";
const char kDefaultFile[] = "qvbuild.id";
const size_t kTextSize = 512; // room for formatted texts and lines

// Process-wide state.
int bid_state = BID_ERR_NONE; // error state of the last operation
// Only the pointer is kept, so the host's buffer must stay alive until another one, or null, is
// set.
char* bid_msgbuf = nullptr;   // host's message buffer, or null
size_t bid_msgbuf_size = 0;   // its size
// Room for 12 characters and a terminator; refresh_catalog compares just those 12, so a longer
// language name does not look changed on each call.
char bid_cat_lang[13] = "";   // language build_id was last loaded for
int bid_cat_state = 2;        // 2 never loaded, 1 to be loaded, 0 loaded

// The guard of the public record functions. The null test comes first so that the magic is read
// only through a real pointer.
bool valid(const BuildIdRec* rec) {
    return rec != nullptr && rec->magic == BID_MAGIC;
}

// Copies text into out (size bytes, terminated, cut when longer).
void copy_text(char* out, size_t size, const char* text) {
    // Without this test size - 1 below would wrap to a huge count for a zero size.
    if (size == 0)
        return;
    // The last byte is kept for the terminator: a text of 25 characters copied into the 21-byte
    // product field keeps its first 20.
    size_t n = strlen(text);
    if (n >= size)
        n = size - 1;
    memcpy(out, text, n);
    out[n] = '\0';
}

// Loads the catalogue build_id when the message language changed since the
// last load (or it was never loaded).
void refresh_catalog(void) {
    const char* lang = msg_get_language();
    // Having no language counts as a change only when the last load was made under a named one;
    // the very first load is forced by the starting state 2 instead.
    if (lang == nullptr) {
        if (bid_cat_lang[0] != '\0')
            bid_cat_state = 1;
    } else if (strncmp(lang, bid_cat_lang, sizeof bid_cat_lang - 1) != 0) {
        bid_cat_state = 1;
    }
    if (bid_cat_state == 0)
        return;
    // The language and the state are recorded only after a successful load, so a failed one is
    // tried again at the next call.
    if (msg_load_catalog("build_id") >= 0) {
        copy_text(bid_cat_lang, sizeof bid_cat_lang, lang != nullptr ? lang : "");
        bid_cat_state = 0;
    }
}

// The conversion characters of a format ("%s %d" gives "sd"); false when it
// holds something this module never passes ("*", "%n").
bool conversions(const char* fmt, char* out, size_t size) {
    size_t n = 0;
    // For example "%-5ld%%%s" gives "ds": flags, width and length letters are stepped over, and
    // the doubled percent sign yields nothing.
    for (const char* p = fmt; *p != '\0'; p++) {
        if (*p != '%')
            continue;
        p++;
        if (*p == '%')
            continue;
        // The test for the terminator is needed because strchr also finds the terminating NUL of
        // its own string, which would let the loop run past the end of the format.
        while (*p != '\0' && strchr("-+ 0#", *p) != nullptr)
            p++;
        while ((*p >= '0' && *p <= '9') || *p == '.')
            p++;
        while (*p == 'l' || *p == 'h')
            p++;
        // A percent sign ending the format stops here, before the loop's own step could move
        // beyond the terminator.
        if (*p == '\0')
            break;
        // A star would consume an extra argument and "n" would write through one, so either
        // rejects the whole format. So does a list that no longer fits with its terminator.
        if (*p == '*' || *p == 'n' || n + 1 >= size)
            return false;
        out[n++] = *p;
    }
    out[n] = '\0';
    return true;
}

// The catalogue text of key when its conversions fit the arguments (expect:
// one "s" per text argument, at most these and in this order), else the
// built-in fallback.  A text from a file is never used as a format unchecked.
const char* checked_format(const char* key, const char* expect, const char* fallback) {
    const char* text = msg_lookup(key);
    char conv[16];
    // conv must be a prefix of expect. With expect "ss", the lists "", "s" and "ss" pass, while
    // "sd" and "sss" give the fallback; a translation may therefore leave out trailing arguments
    // but not add or retype them.
    if (text == nullptr || !conversions(text, conv, sizeof conv) ||
        strncmp(conv, expect, strlen(conv)) != 0 || strlen(conv) > strlen(expect))
        return fallback;
    return text;
}

// Sets the error state and writes its text into the message buffer.
void set_error(int err, const char* path, const char* line) {
    // The state is set before the buffer test, so bid_error works for hosts that never set a
    // message buffer.
    bid_state = err;
    if (bid_msgbuf == nullptr || bid_msgbuf_size == 0)
        return;
    // Brings the catalogue to the current language before checked_format looks up the error text.
    refresh_catalog();
    const char* p = path != nullptr ? path : "";
    switch (err) {
    case BID_ERR_NOMEMORY:
        copy_text(bid_msgbuf, bid_msgbuf_size, checked_format("BID_NOMEMORY", "", "Out of memory"));
        break;
    case BID_ERR_NOFILE:
        fmt_snprintf(bid_msgbuf, bid_msgbuf_size,
                     checked_format("BID_NOFILE", "s", "Cannot open %s"), p);
        break;
    case BID_ERR_READ:
        fmt_snprintf(bid_msgbuf, bid_msgbuf_size,
                     checked_format("BID_READERR", "s", "Cannot read %s"), p);
        break;
    case BID_ERR_PARSE:
        fmt_snprintf(bid_msgbuf, bid_msgbuf_size,
                     checked_format("BID_PRSERR", "ss", "Syntax error in %s: %s"), p,
                     line != nullptr ? line : "");
        break;
    case BID_ERR_WRITE:
        fmt_snprintf(bid_msgbuf, bid_msgbuf_size,
                     checked_format("BID_WRITEERR", "s", "Cannot write %s"), p);
        break;
    case BID_ERR_CREATE:
        fmt_snprintf(bid_msgbuf, bid_msgbuf_size,
                     checked_format("BID_CREFILE", "s", "Cannot create %s"), p);
        break;
    default:
        break;
    }
}

char* new_text(const char* text) {
    size_t n = strlen(text);
    char* out = (char*)gobj_mem_alloc(n + 1);
    if (out != nullptr)
        memcpy(out, text, n + 1);
    return out;
}

// ---- Locating -------------------------------------------------------------------

bool is_literal_path(const char* name) {
    // A single leading slash does not count as literal; such a name goes through locate_named. So
    // does "C:file", which lacks the slash after the colon. The tests run left to right and stop
    // at the first mismatch, so a one-letter name is not read past its terminator.
    if ((name[0] == '/' && name[1] == '/') || (name[0] == '\\' && name[1] == '\\'))
        return true;
    bool letter = (name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z');
    return letter && name[1] == ':' && (name[2] == '/' || name[2] == '\\');
}

// An empty QVROOT is treated like an unset one. The environment is read at each call, so a change
// takes effect at the next locate.
const char* install_root(void) {
    const char* root = getenv("QVROOT");
    return (root != nullptr && root[0] != '\0') ? root : kDefaultRoot;
}

// The path object of a name below the installation root.
PathObject* locate_named(const char* name) {
    PathObject* base = path_set_dir(nullptr, install_root());
    PathObject* rel = path_parse(nullptr, name);
    // Either object may have been made when the other failed, so both are released before giving
    // up.
    if (base == nullptr || rel == nullptr) {
        path_free(base);
        path_free(rel);
        return nullptr;
    }
    path_merge(base, rel);
    path_free(rel);
    // With root "/qvroot" the name "app" becomes "/qvroot/app/qvbuild.id" when "/qvroot/app" is a
    // directory, else "/qvroot/app.id". The directory test must come before the extension is
    // added, since afterwards the name would no longer match the directory.
    if (path_stat(base) == PATH_KIND_DIR) {
        char dir[PATH_TEXT_MAX];
        // The full text, last component included, is set again as the directory part, which frees
        // the name part for the default file name.
        path_to_text(base, dir, sizeof dir);
        path_set_dir(base, dir);
        path_set_name(base, kDefaultFile);
    } else if (base->name[0] != '\0' && strchr(base->name, '.') == nullptr) {
        // The new name is built in a separate buffer because its source is the name field of the
        // object about to be changed.
        char with_ext[PATH_NAME_SIZE + 4];
        snprintf(with_ext, sizeof with_ext, "%s.id", base->name);
        path_set_name(base, with_ext);
    }
    return base;
}

// The path object of the installation's file when no name is given.
PathObject* locate_default(void) {
    const char* qvpath = getenv("QVPATH");
    // A file found along QVPATH wins over the one in the root, for writing as well as for reading.
    if (qvpath != nullptr && qvpath[0] != '\0') {
        PathObject* found = path_search(qvpath, kDefaultFile);
        if (found != nullptr)
            return found;
    }
    // Existence is not tested here: bid_read finds out when opening, and bid_write may create the
    // file.
    PathObject* p = path_set_dir(nullptr, install_root());
    if (p != nullptr)
        path_set_name(p, kDefaultFile);
    return p;
}

// ---- Reading --------------------------------------------------------------------

// Reads one line (the line end dropped; a longer line is cut to the
// buffer).  false at the end of the file.
bool read_line(FILE* f, char* buf, size_t size) {
    size_t n = 0;
    int c;
    // Tells an empty line from the end of the file: a lone line feed gives true with an empty
    // buffer. A last line without a line feed is still delivered.
    bool any = false;
    while ((c = getc(f)) != EOF) {
        any = true;
        if (c == '\n')
            break;
        // Characters that do not fit are read and dropped, so the next call starts at the next
        // line and not in the middle of this one.
        if (n + 1 < size)
            buf[n++] = (char)c;
    }
    buf[n] = '\0';
    return any;
}

// Removing the carriage return lets files with Windows line ends match the keys exactly, and makes
// a line of nothing but white space count as empty.
void trim_right(char* s) {
    size_t n = strlen(s);
    while (n > 0 && (s[n - 1] == ' ' || s[n - 1] == '\t' || s[n - 1] == '\r' || s[n - 1] == '\n' ||
                     s[n - 1] == '\v' || s[n - 1] == '\f'))
        s[--n] = '\0';
}

// Reads up to count numbers "n.n.n" like sscanf("%hd.%hd.%hd"): parts the
// text does not give stay unchanged.
void read_numbers(const char* text, int16_t* const* out, int count) {
    const char* p = text;
    for (int i = 0; i < count; i++) {
        // For "7.1" with three parts, 7 and 1 are stored, then the missing point ends the loop and
        // the third number keeps its value.
        if (i > 0) {
            if (*p != '.')
                return;
            p++;
        }
        while (*p == ' ' || *p == '\t')
            p++;
        char* end;
        // Base 10 is explicit, so "08" reads as 8 and is not taken for octal.
        long v = strtol(p, &end, 10);
        // No digits were consumed, as after the first point of "7..2"; this part and those after
        // it stay as they were.
        if (end == p)
            return;
        *out[i] = (int16_t)v;
        p = end;
    }
}

// The comparison is exact, letter case included. An unknown value gives 0, the same as a match on
// the first key, so it is not a parse error.
int key_index(const char* const* keys, int count, const char* value) {
    for (int i = 0; i < count; i++)
        if (strcmp(keys[i], value) == 0)
            return i;
    return 0;
}

// Applies one line; false for a parse error.
bool apply_line(BuildIdRec* rec, const char* line) {
    // The key ends at the first blank and exactly one blank is skipped, so further blanks belong
    // to the value: "OS: A B" gives "A B".
    const char* blank = strchr(line, ' ');
    size_t n = strlen(line);
    const char* value;
    if (blank != nullptr) {
        value = blank + 1;
    } else if (n > 0 && line[n - 1] == ':') {
        // A key written with an empty text ("OS: ") comes back without its
        // blank, cut as trailing white space: the value is empty.
        value = line + n;
    } else {
        return false;
    }
    // The rest of the key is not looked at, so a new field needs a first letter that is still
    // free. A repeated key overwrites the earlier value.
    switch (line[0]) {
    case 'B':
    case 'b':
        rec->build_type = (int16_t)key_index(kTypeKeys, BID_TYPE_COUNT, value);
        return true;
    case 'C':
    case 'c': {
        // The order of the pointers is the order of the numbers in the text: "03.04" sets
        // cycle_first to 3 and cycle_second to 4.
        int16_t* parts[] = {&rec->cycle_first, &rec->cycle_second};
        read_numbers(value, parts, 2);
        return true;
    }
    case 'O':
    case 'o':
        copy_text(rec->os, sizeof rec->os, value);
        return true;
    case 'P':
    case 'p':
        copy_text(rec->product, sizeof rec->product, value);
        return true;
    case 'R':
    case 'r': {
        int16_t* parts[] = {&rec->release_major, &rec->release_minor, &rec->release_patch};
        read_numbers(value, parts, 3);
        return true;
    }
    case 'S':
    case 's':
        rec->stage = (int16_t)key_index(kStageKeys, BID_STAGE_COUNT, value);
        return true;
    case 'Y':
    case 'y':
        copy_text(rec->years, sizeof rec->years, value);
        return true;
    default:
        return false;
    }
}

// Reads every line of f into rec; the error state on failure.
int read_lines(FILE* f, BuildIdRec* rec, const char* path) {
    char line[kTextSize];
    while (read_line(f, line, sizeof line)) {
        // Trimming comes before the empty-line test and before apply_line, which relies on it for
        // keys with an empty text.
        trim_right(line);
        if (line[0] == '\0' || line[0] == '*')
            continue;
        // The first bad line ends the reading; fields from the lines before it are already stored
        // in rec.
        if (!apply_line(rec, line)) {
            // Limits the line quoted in the error text to 79 characters; the buffer is longer, so
            // the index is in range.
            line[BID_LINE_MAX] = '\0';
            set_error(BID_ERR_PARSE, path, line);
            return BID_ERR_PARSE;
        }
    }
    // read_line returns false for a read error as well as for the end of the file; ferror tells
    // them apart.
    if (ferror(f)) {
        set_error(BID_ERR_READ, path, nullptr);
        return BID_ERR_READ;
    }
    return BID_ERR_NONE;
}

// ---- Writing ----------------------------------------------------------------------

// The text of a record, without a final line end.
void record_text(const BuildIdRec* rec, char* out, size_t size) {
    char type_key[24];
    char stage_key[24];
    // Going through the key functions means an index outside its table is written as BID_UNKNOWN
    // or BID_UNKREL. The longest keys have 15 characters, so 24 bytes are enough.
    bid_type_key(rec, type_key, sizeof type_key);
    bid_stage_key(rec, stage_key, sizeof stage_key);
    // The labels must keep first letters that apply_line knows, each followed by a colon and one
    // blank, or a written file could not be read back.
    fmt_snprintf(out, size,
                 "Product: %s\nOS: %s\nStage: %s\nRelease: %ld.%ld.%ld\nCycle: %02ld.%02ld\n"
                 "Years_Copyright: %s\nBuild_Type: %s",
                 rec->product, rec->os, stage_key, (int32_t)rec->release_major,
                 (int32_t)rec->release_minor, (int32_t)rec->release_patch,
                 (int32_t)rec->cycle_first, (int32_t)rec->cycle_second, rec->years, type_key);
}

// Writes text over path through the atomic replace (an existing file keeps
// its permissions).
int write_replacing(const char* path, const char* text) {
    OslReplace r;
    // The failing step selects the error: a failed begin is BID_ERR_CREATE, a failed write or
    // commit BID_ERR_WRITE. The caller passes the code to set_error, as it knows the path.
    if (osl_replace_begin(&r, path, 0644, OSL_REPLACE_KEEP_MODE) != 0)
        return BID_ERR_CREATE;
    if (osl_replace_write(&r, text, strlen(text)) != 0) {
        osl_replace_abort(&r);
        return BID_ERR_WRITE;
    }
    return osl_replace_commit(&r) == 0 ? BID_ERR_NONE : BID_ERR_WRITE;
}

} // namespace

// ---- Records ------------------------------------------------------------------------

BuildIdRec* bid_new(void) {
    BuildIdRec* rec = (BuildIdRec*)gobj_mem_alloc(sizeof(BuildIdRec));
    if (rec == nullptr) {
        set_error(BID_ERR_NOMEMORY, nullptr, nullptr);
        return nullptr;
    }
    // Just the magic is stored here; the cleared state of the other fields comes from the
    // allocation.
    rec->magic = BID_MAGIC;
    return rec;
}

// bid_read relies on null being ignored: it passes its own record here, which is null when the
// caller supplied one.
void bid_free(BuildIdRec* rec) {
    if (!valid(rec))
        return;
    rec->magic = 0;
    gobj_mem_free(rec);
}

// Getters and setters leave the state alone, so it can be asked for after them. A failure in
// bid_new sets it too, although a success there does not reset it.
int bid_error(void) {
    return bid_state;
}

// A successful operation does not clear the buffer, so an old text may still stand in it;
// bid_error tells whether it applies.
void bid_set_message_buffer(char* buf, size_t size) {
    bid_msgbuf = buf;
    bid_msgbuf_size = buf != nullptr ? size : 0;
}

// ---- Files ------------------------------------------------------------------------------

char* bid_locate_file(char* out, const char* name, size_t size) {
    bid_state = BID_ERR_NONE;
    if (out == nullptr || size == 0) {
        set_error(BID_ERR_NOMEMORY, nullptr, nullptr);
        return nullptr;
    }
    PathObject* p;
    // Null and "" both mean that no name was given.
    if (name != nullptr && name[0] != '\0')
        p = is_literal_path(name) ? path_parse(nullptr, name) : locate_named(name);
    else
        p = locate_default();
    if (p == nullptr) {
        set_error(BID_ERR_NOMEMORY, nullptr, nullptr);
        return nullptr;
    }
    char text[PATH_TEXT_MAX];
    path_to_text(p, text, sizeof text);
    path_free(p);
    // The limit of 127 characters holds even when the caller's buffer is larger, which keeps
    // results within the path buffers of bid_read and bid_write. A path that is too long is
    // refused, not cut, since a cut one could name another file.
    if (strlen(text) >= size || strlen(text) >= BID_PATH_SIZE) {
        set_error(BID_ERR_NOFILE, text, nullptr);
        return nullptr;
    }
    copy_text(out, size, text);
    return out;
}

BuildIdRec* bid_read(BuildIdRec* rec, const char* name) {
    refresh_catalog();
    bid_state = BID_ERR_NONE;
    // The state stays BID_ERR_NONE here, so null together with no error means that the given
    // record was not valid.
    if (rec != nullptr && !valid(rec))
        return nullptr;
    // Remembers a record allocated by this call, so that the failure path frees that one and never
    // the caller's.
    BuildIdRec* made = nullptr;
    if (rec == nullptr && (rec = made = bid_new()) == nullptr)
        return nullptr;
    char path[BID_PATH_SIZE];
    FILE* f = nullptr;
    // A failed locate has already set the error and leaves f null, so control falls through to the
    // common check of bid_state below.
    if (bid_locate_file(path, name, sizeof path) != nullptr) {
        PathObject* p = path_parse(nullptr, path);
        f = p != nullptr ? path_fopen(p, "r") : nullptr;
        path_free(p);
        if (f == nullptr)
            set_error(BID_ERR_NOFILE, path, nullptr);
    }
    if (f != nullptr) {
        // The result can be ignored because read_lines also records a failure in bid_state. Fields
        // the file does not mention keep their values, which matters when the caller passes a
        // record already in use.
        read_lines(f, rec, path);
        fclose(f);
    }
    if (bid_state != BID_ERR_NONE) {
        bid_free(made);
        return nullptr;
    }
    return rec;
}

int bid_write(const BuildIdRec* rec, const char* name) {
    refresh_catalog();
    bid_state = BID_ERR_NONE;
    // -1 is outside the BID_ERR_* values, and bid_error still gives BID_ERR_NONE in this case.
    if (!valid(rec))
        return -1;
    char path[BID_PATH_SIZE];
    if (bid_locate_file(path, name, sizeof path) == nullptr)
        return bid_state;
    // The longest text is 185 characters, with all fields full, 15-character keys and five numbers
    // of six characters such as -32768, so 512 bytes hold it.
    char text[kTextSize];
    record_text(rec, text, sizeof text);
    int err = write_replacing(path, text);
    if (err != BID_ERR_NONE)
        set_error(err, path, nullptr);
    return bid_state;
}

// ---- Fields ---------------------------------------------------------------------------

int16_t bid_build_type(const BuildIdRec* rec) {
    // 0 is also an ordinary field value, so a caller cannot tell an invalid record from the
    // result; this holds for all the numeric getters.
    return valid(rec) ? rec->build_type : 0;
}
int16_t bid_stage(const BuildIdRec* rec) {
    return valid(rec) ? rec->stage : 0;
}
int16_t bid_release_major(const BuildIdRec* rec) {
    return valid(rec) ? rec->release_major : 0;
}
int16_t bid_release_minor(const BuildIdRec* rec) {
    return valid(rec) ? rec->release_minor : 0;
}
int16_t bid_release_patch(const BuildIdRec* rec) {
    return valid(rec) ? rec->release_patch : 0;
}
int16_t bid_cycle_first(const BuildIdRec* rec) {
    return valid(rec) ? rec->cycle_first : 0;
}
int16_t bid_cycle_second(const BuildIdRec* rec) {
    return valid(rec) ? rec->cycle_second : 0;
}

// Values are stored without a range check; a build type or stage outside its table is caught
// later, when type_key or stage_key turns it into a key.
#define BID_SETTER(fn, field)                                                                      \
    void fn(BuildIdRec* rec, int16_t value) {                                                      \
        if (valid(rec))                                                                            \
            rec->field = value;                                                                    \
    }
BID_SETTER(bid_set_build_type, build_type)
BID_SETTER(bid_set_stage, stage)
BID_SETTER(bid_set_release_major, release_major)
BID_SETTER(bid_set_release_minor, release_minor)
BID_SETTER(bid_set_release_patch, release_patch)
BID_SETTER(bid_set_cycle_first, cycle_first)
BID_SETTER(bid_set_cycle_second, cycle_second)
#undef BID_SETTER

static char* copy_field(const BuildIdRec* rec, const char* field, char* out, size_t size) {
    // field points into rec, so the copy stays usable after the record has been changed or freed.
    if (!valid(rec) || out == nullptr || size == 0)
        return nullptr;
    copy_text(out, size, field);
    return out;
}

char* bid_os(const BuildIdRec* rec, char* out, size_t size) {
    // The check is made here as well because the argument rec->os is formed before copy_field can
    // test the record.
    return valid(rec) ? copy_field(rec, rec->os, out, size) : nullptr;
}

char* bid_product(const BuildIdRec* rec, char* out, size_t size) {
    return valid(rec) ? copy_field(rec, rec->product, out, size) : nullptr;
}

char* bid_years(const BuildIdRec* rec, char* out, size_t size) {
    return valid(rec) ? copy_field(rec, rec->years, out, size) : nullptr;
}

char* bid_release(const BuildIdRec* rec, char* out, size_t size) {
    if (!valid(rec) || out == nullptr || size == 0)
        return nullptr;
    // Numbers are not padded here, so 7, 1 and 2 give "7.1.2", the form read_numbers takes apart
    // again.
    fmt_snprintf(out, size, "%ld.%ld.%ld", (int32_t)rec->release_major, (int32_t)rec->release_minor,
                 (int32_t)rec->release_patch);
    return out;
}

char* bid_cycle(const BuildIdRec* rec, char* out, size_t size) {
    if (!valid(rec) || out == nullptr || size == 0)
        return nullptr;
    // Each number is padded to at least two digits: 3 and 4 give "03.04", while 100 keeps its
    // three digits.
    fmt_snprintf(out, size, "%02ld.%02ld", (int32_t)rec->cycle_first, (int32_t)rec->cycle_second);
    return out;
}

// Takes any int, negative ones too, and returns a key in every case, so its callers need no check
// of their own.
static const char* type_key(int index) {
    return (index >= 0 && index < BID_TYPE_COUNT) ? kTypeKeys[index] : kTypeKeys[0];
}

static const char* stage_key(int index) {
    return (index >= 0 && index < BID_STAGE_COUNT) ? kStageKeys[index] : kStageKeys[0];
}

char* bid_type_key(const BuildIdRec* rec, char* out, size_t size) {
    if (out == nullptr || size == 0)
        return nullptr;
    // An invalid record is not an error here: it yields the first key, unlike the text getters
    // above, which return null for it.
    copy_text(out, size, type_key(valid(rec) ? rec->build_type : 0));
    return out;
}

char* bid_stage_key(const BuildIdRec* rec, char* out, size_t size) {
    if (out == nullptr || size == 0)
        return nullptr;
    copy_text(out, size, stage_key(valid(rec) ? rec->stage : 0));
    return out;
}

// ---- Display texts -----------------------------------------------------------------------

const char* bid_type_text(int index) {
    // The refresh must come before the lookup, or a text in the previous language could be
    // returned after a language change.
    refresh_catalog();
    return msg_lookup(type_key(index));
}

const char* bid_stage_text(int index) {
    refresh_catalog();
    return msg_lookup(stage_key(index));
}

char* bid_product_text(const BuildIdRec* rec) {
    refresh_catalog();
    return new_text(msg_lookup(valid(rec) ? rec->product : "BID_QVROOTSYS"));
}

char* bid_release_text(const BuildIdRec* rec) {
    refresh_catalog();
    // The starting values are what is shown without a valid record. 24 bytes hold the longest
    // release, "-32768.-32768.-32768", which has 20 characters.
    char release[24] = "?.?.?";
    const char* stage = msg_lookup("BID_PRODUCTION");
    const char* os = "????";
    if (valid(rec)) {
        bid_release(rec, release, sizeof release);
        stage = msg_lookup(stage_key(rec->stage));
        os = msg_lookup(rec->os);
    }
    char text[kTextSize];
    // The numbers are already formatted as text, so the catalogue format needs nothing but "%s".
    // The order stage, release, OS is fixed: a translation can change the words around them but
    // not their sequence.
    fmt_snprintf(text, sizeof text, checked_format("BID_RELEASE", "sss", "%s %s (%s)"), stage,
                 release, os);
    return new_text(text);
}

char* bid_cycle_text(const BuildIdRec* rec) {
    refresh_catalog();
    // 16 bytes hold the longest cycle, "-32768.-32768", which has 13 characters. With the fallback
    // format a cycle of 3 and 4 gives "Cycle 03.04".
    char cycle[16] = "00.00";
    if (valid(rec))
        bid_cycle(rec, cycle, sizeof cycle);
    char text[kTextSize];
    fmt_snprintf(text, sizeof text, checked_format("BID_CS", "s", "Cycle %s"), cycle);
    return new_text(text);
}
