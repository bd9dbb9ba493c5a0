// os: files, directories, time and processes (see os.h), over platform/os.
#include "base/os.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "base/fmt.h"
#include "platform/os/osl.h"

// An open directory search: the sorted listing and the next entry to return.
struct PathSearch {
    // Owned by the search; path_find_close hands it back to osl_list_free.
    OslEntry* list; // entries of the directory matching the pattern
    int count;      // number of entries
    // Starts at 1, because path_find_first has already delivered entry 0.
    int next;       // index of the next entry for path_find_next
};

namespace {

// Longest path text the operations accept (terminator excluded).
constexpr size_t kPathTextMax = 511;

// The native text of p, false when it does not fit.
bool path_text(const PathObject* p, std::string* out) {
    // The buffer has room for one character more than the limit, so a text of 512 characters fits
    // in it and is then refused by the length test.
    char buf[kPathTextMax + 2];
    if (p == nullptr || path_to_text(p, buf, sizeof buf) == nullptr || strlen(buf) > kPathTextMax)
        return false;
    *out = buf;
    return true;
}

// The text with the components spelt as they exist on disk when the exact
// name is missing; the text itself when nothing better is found.
std::string on_disk(const std::string& text, int parent_only) {
    // An exact match is used as it stands, so the search by case runs only for missing names.
    // Creating or writing a file passes 1 for parent_only; lookups, deletes and program starts
    // pass 0.
    OslStat st;
    if (text.empty() || osl_stat(text.c_str(), &st) == 0)
        return text;
    char actual[kPathTextMax + 2];
    if (osl_resolve_case(text.c_str(), actual, sizeof actual, parent_only) == 0)
        return actual;
    return text;
}

// Text of the object's directory alone ("." for none).
bool dir_text(const PathObject* p, std::string* out) {
    // Works on a copy so the caller's name survives. The copy's search pointer is cleared because
    // the search belongs to the original object.
    PathObject d = *p;
    d.name[0] = '\0';
    d.search = nullptr;
    if (!path_text(&d, out))
        return false;
    if (out->empty())
        *out = ".";
    return true;
}

// Anything that is not a directory is reported as a file. The name is cut at 127 characters, and
// the size keeps its low 32 bits.
void fill_from_entry(PathObject* p, const OslEntry& e) {
    snprintf(p->name, sizeof p->name, "%.127s", e.name);
    p->kind = e.is_dir ? PATH_KIND_DIR : PATH_KIND_FILE;
    p->datetime = os_pack_datetime(e.mtime);
    p->size = (uint32_t)e.size;
}

// Stats the object's path (retrying case-insensitively); false when missing.
bool stat_object(const PathObject* p, OslStat* st, std::string* where) {
    std::string text;
    if (!path_text(p, &text))
        return false;
    // The object without text means the current directory. Its full path is used so that
    // path_exists has a real last component to examine.
    if (text.empty() || text == ".") {
        char cwd[kPathTextMax + 2];
        if (os_cwd_text(cwd, sizeof cwd) == nullptr)
            return false;
        text = cwd;
    }
    text = on_disk(text, 0);
    // Filled in before the stat, so it is set even when the function then returns false for a
    // missing file.
    if (where)
        *where = text;
    return osl_stat(text.c_str(), st) == 0;
}

const char* const kWeekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
// Counts for a common year; os_time_from_fields adds the leap day itself.
const int kDaysBeforeMonth[] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};

// First second of 2039: the end of the accepted range.
constexpr int64_t kEndOf2038 = 2177452800LL;

// Drops a ".exe" ending (any case) of a program text.
std::string without_exe(std::string prog) {
    size_t n = prog.size();
    // More than four characters are required so that a program called just ".exe" keeps its name.
    if (n > 4 && strcasecmp(prog.c_str() + n - 4, ".exe") == 0) {
        size_t slash = prog.rfind('/');
        // Makes the same check inside a path: in "dir/.exe" the slash is at 3 and n - 5 is also 3,
        // so nothing is dropped. "dir/a.exe" becomes "dir/a".
        if (slash == std::string::npos || slash < n - 5)
            prog.resize(n - 4);
    }
    return prog;
}

// Starts prog with args; returns the pid, -1 on failure.
int spawn(const PathObject* prog, const char* const* args, int osl_flags) {
    // The caller takes over the child behind the returned pid and has to wait for it or hand it to
    // reap_later.
    std::string text;
    if (!path_text(prog, &text) || text.empty())
        return -1;
    // The ending goes first, so the search on disk is for the name without it.
    text = on_disk(without_exe(text), 0);
    std::vector<const char*> argv;
    // argv borrows the characters of text, which must stay unchanged until osl_spawn has returned.
    argv.push_back(text.c_str());
    for (const char* const* a = args; a && *a; a++)
        argv.push_back(*a);
    argv.push_back(nullptr);
    int pid = -1;
    if (osl_spawn(text.c_str(), argv.data(), osl_flags, &pid) != 0)
        return -1;
    return pid;
}

// Both console flags lead to the same new session. os_start_process asks for one on each call,
// os_start_program only when a flag does.
int osl_flags_of(int flags, bool always_detached) {
    int f = 0;
    if (always_detached || (flags & (OS_START_NEW_CONSOLE | OS_START_DETACHED)))
        f |= OSL_SPAWN_SETSID;
    if (flags & OS_START_INHERIT)
        f |= OSL_SPAWN_INHERIT;
    return f;
}

// Reaps a child nobody waits for, so it leaves no zombie behind.
void reap_later(int pid) {
    // The detached thread blocks until the child ends and holds its own copy of the pid. Nothing
    // else may wait for that pid afterwards.
    std::thread([pid] { osl_wait(pid, -1, nullptr); }).detach();
}

// Splits a command line into words: blanks separate, double quotes group,
// a backslash before a double quote takes the quote literally.
std::vector<std::string> split_command(const char* line) {
    std::vector<std::string> words;
    std::string cur;
    // in_word is tracked apart from cur so that an empty pair of quotes still yields a word: a "b
    // c" "" gives three words, the last one empty.
    bool in_word = false, quoted = false;
    for (const char* c = line; *c; c++) {
        // Applies inside and outside quotes. A backslash before anything else is an ordinary
        // character, so paths written with backslashes stay whole.
        if (*c == '\\' && c[1] == '"') {
            cur += '"';
            c++;
            in_word = true;
        } else if (*c == '"') {
            // Quotes only switch the meaning of blanks and do not end a word, so a"b c"d is the
            // single word ab cd.
            quoted = !quoted;
            in_word = true;
        } else if ((*c == ' ' || *c == '\t') && !quoted) {
            if (in_word)
                words.push_back(cur);
            cur.clear();
            in_word = false;
        } else {
            cur += *c;
            in_word = true;
        }
    }
    // Stores the last word, which has no blank after it. An unclosed quote simply runs to the end
    // of the line.
    if (in_word)
        words.push_back(cur);
    return words;
}

} // namespace

// ---- Directories and files -------------------------------------------------

int path_find_first(PathObject* p) {
    if (p == nullptr)
        return -1;
    // A search left open on this object is released first; otherwise its listing would be lost
    // when p->search is replaced.
    if (p->search)
        path_find_close(p);
    std::string dir;
    if (!dir_text(p, &dir))
        return -1;
    const char* pattern = p->name_pattern[0] ? p->name_pattern : "*.*";
    p->name[0] = '\0'; // the name only ever holds a found entry
    if (dir.size() + 1 + strlen(pattern) > kPathTextMax)
        return -1;
    PathSearch* s = (PathSearch*)calloc(1, sizeof(PathSearch));
    if (s == nullptr)
        return -1;
    // An empty listing counts as failure. p->search stays null on this way out, so the caller has
    // nothing to close.
    if (osl_list_dir(on_disk(dir, 0).c_str(), pattern, &s->list, &s->count) != 0 || s->count == 0) {
        osl_list_free(s->list);
        free(s);
        return -1;
    }
    fill_from_entry(p, s->list[0]);
    s->next = 1;
    p->search = s;
    return 0;
}

int path_find_next(PathObject* p) {
    if (p == nullptr || p->search == nullptr)
        return -1;
    PathSearch* s = p->search;
    // At the end the search stays open and p keeps the last entry found. The listing is released
    // by path_find_close or by the next path_find_first.
    if (s->next >= s->count)
        return -1;
    fill_from_entry(p, s->list[s->next++]);
    return 0;
}

// May be called again or without an open search, because the pointer is cleared after the first
// release.
PathObject* path_find_close(PathObject* p) {
    if (p == nullptr)
        return nullptr;
    if (p->search) {
        osl_list_free(p->search->list);
        free(p->search);
        p->search = nullptr;
    }
    return p;
}

int path_stat(PathObject* p) {
    if (p == nullptr)
        return -1;
    // The fields are cleared before the lookup, so a failed call cannot leave the values of an
    // earlier file behind.
    p->kind = PATH_KIND_UNKNOWN;
    p->datetime = 0;
    p->size = 0;
    OslStat st;
    if (!stat_object(p, &st, nullptr))
        return -1;
    p->kind = st.is_dir ? PATH_KIND_DIR : PATH_KIND_FILE;
    p->datetime = os_pack_datetime(st.mtime);
    p->size = (uint32_t)st.size;
    return p->kind;
}

// Returns -1 for a missing path, 0 for a directory or a dot name, 3 for a writable file and 1 for
// other files. A file ".profile" therefore gives 0 although it exists.
int path_exists(PathObject* p) {
    OslStat st;
    std::string where;
    if (p == nullptr || !stat_object(p, &st, &where))
        return -1;
    size_t slash = where.rfind('/');
    const char* base = where.c_str() + (slash == std::string::npos ? 0 : slash + 1);
    if (st.is_dir || (base[0] == '.' && base[1] != '\0' && strcmp(base, "..") != 0))
        return 0;
    return st.writable ? 3 : 1;
}

// Only the directory part counts and the object's name is ignored. An existing directory is
// success, while a file in its place is failure.
int path_mkdir(PathObject* p) {
    std::string dir;
    if (p == nullptr || !dir_text(p, &dir))
        return -1;
    OslStat st;
    std::string existing = on_disk(dir, 0);
    if (osl_stat(existing.c_str(), &st) == 0)
        return st.is_dir ? 0 : -1;
    return osl_mkdir_p(dir.c_str());
}

// Unlike path_mkdir, this uses the whole path including the name, and rmdir removes only an empty
// directory.
int path_rmdir(PathObject* p) {
    std::string text;
    if (!path_text(p, &text) || text.empty())
        return -1;
    return rmdir(on_disk(text, 0).c_str()) == 0 ? 0 : -1;
}

int path_create_file(PathObject* p) {
    std::string text;
    if (!path_text(p, &text) || text.empty())
        return -1;
    // An existing file is emptied. The 0666 mode is narrowed by the process umask, and O_CLOEXEC
    // keeps the descriptor out of programs started meanwhile.
    int fd = open(on_disk(text, 1).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return -1;
    return close(fd) == 0 ? 0 : -1;
}

// unlink does not remove directories, so those need path_rmdir.
int path_delete(PathObject* p) {
    std::string text;
    if (!path_text(p, &text) || text.empty())
        return -1;
    return unlink(on_disk(text, 0).c_str()) == 0 ? 0 : -1;
}

FILE* path_fopen(PathObject* p, const char* mode) {
    std::string text;
    if (mode == nullptr || !path_text(p, &text) || text.empty())
        return nullptr;
    std::string m = mode;
    // The 'e' asks for close-on-exec, so programs started while the stream is open do not inherit
    // its descriptor.
    if (m.find('e') == std::string::npos)
        m += 'e';
    // A missing exact name is looked up in any case first, so that writing
    // "X.TXT" replaces an existing "x.txt" instead of adding a second file.
    return fopen(on_disk(text, mode[0] == 'r' ? 0 : 1).c_str(), m.c_str());
}

OsTempFile* os_temp_file(void) {
    OsTempFile* t = (OsTempFile*)calloc(1, sizeof(OsTempFile));
    if (t == nullptr)
        return nullptr;
    // A scratch file lives only as long as its descriptor: it never has a
    // name in the directory, so a killed process leaves nothing behind.
    int fd = osl_scratch_file(t->name, sizeof t->name);
    if (fd < 0) {
        free(t);
        return nullptr;
    }
    // From here the stream owns the descriptor. If fdopen fails, ownership has not passed on and
    // it has to be closed by hand.
    t->stream = fdopen(fd, "w+b");
    if (t->stream == nullptr) {
        close(fd);
        free(t);
        return nullptr;
    }
    return t;
}

int os_temp_close(OsTempFile* t) {
    if (t == nullptr)
        return -1;
    // Closing the stream also closes the descriptor and so ends the scratch file. The record is
    // freed whatever fclose returns, so t must not be used again.
    int rc = fclose(t->stream);
    free(t);
    return rc;
}

// ---- Time ------------------------------------------------------------------

int64_t os_time(int64_t* out) {
    int64_t t = osl_now();
    // A clock outside 1970 to 2038 is reported as -1, both in the result and in *out.
    if (t < 0 || t >= kEndOf2038)
        t = -1;
    if (out)
        *out = t;
    return t;
}

int64_t os_time_from_fields(int year, int month, int day, int hour, int minute, int second,
                            int daylight) {
    (void)daylight;
    // Only the year and month are checked, the month because it indexes the table. The other
    // fields simply add up, so day 32 of January equals 1 February. No time zone is applied.
    if (year < 1970 || year > 2038 || month < 1 || month > 12)
        return -1;
    // The second term counts the leap days of earlier years: 1972 gives 71 / 4 - 17 = 0 and 1973
    // gives 72 / 4 - 17 = 1.
    int64_t days = (int64_t)(year - 1970) * 365 + (year - 1901) / 4 - 17;
    days += kDaysBeforeMonth[month - 1] + day - 1;
    // Dividing by 4 is enough because 2000 is a leap year and 2100 lies outside the range. For 1
    // March 1972 the sum is 730 + 59 + 1 = 790 days.
    if (month > 2 && year % 4 == 0)
        days++;
    return ((days * 24 + hour) * 60 + minute) * 60 + second;
}

// Times beyond INT32_MAX become -1 instead of wrapping to a negative date.
int32_t os_time_to_i32(int64_t t) {
    return t < 0 || t > INT32_MAX ? -1 : (int32_t)t;
}

uint32_t os_pack_datetime(int64_t t) {
    OslTm tm;
    if (osl_split_time(t, 0, &tm) != 0)
        return 0;
    // From the top: 6 bits of year since 1980, 4 of month, 5 of day, 5 of hour, 6 of minute and 6
    // of second. With the largest unit highest, values from 1980 to 2043 compare in time order as
    // plain numbers.
    return ((uint32_t)(tm.year - 1980) & 63u) << 26 | (uint32_t)tm.month << 22 |
           (uint32_t)tm.day << 17 | (uint32_t)tm.hour << 12 | (uint32_t)tm.minute << 6 |
           (uint32_t)tm.second;
}

void os_local_time(int* hour, int* minute, int* second) {
    OslTm tm = {};
    osl_split_time(osl_now(), 1, &tm);
    if (hour)
        *hour = tm.hour;
    if (minute)
        *minute = tm.minute;
    if (second)
        *second = tm.second;
}

void os_local_date(int* weekday, int* day, int* month, int* year) {
    OslTm tm = {};
    // On failure the month becomes 1, so the reported month is 0. Otherwise it would be -1, and
    // os_date_text would index kMonths with it.
    if (osl_split_time(osl_now(), 1, &tm) != 0)
        tm.month = 1;
    if (weekday)
        *weekday = tm.weekday;
    if (day)
        *day = tm.day;
    // The month is handed out counted from 0, unlike the day, to match the index of kMonths.
    if (month)
        *month = tm.month - 1;
    if (year)
        *year = tm.year;
}

char* os_time_text(char* out, size_t size) {
    int h, m, s;
    os_local_time(&h, &m, &s);
    fmt_snprintf(out, size, "%.2d:%.2d:%.2d", h, m, s);
    return out;
}

char* os_date_text(char* out, size_t size) {
    int wd, d, m, y;
    os_local_date(&wd, &d, &m, &y);
    // Weekday 0, day 4, month 0 and year 1970 give "Sun Jan  4 1970", with the day padded by a
    // blank.
    fmt_snprintf(out, size, "%s %s %2d %4d", kWeekdays[wd % 7], kMonths[m % 12], d, y);
    return out;
}

int os_reg_date_format(char* out) {
    static bool loaded = false;
    static char date_sep = '-', time_sep = ':';
    static int order = 0;
    // The settings are read once and kept for the life of the process. If the settings directory
    // is not found, loaded stays false, so the next call tries again and prints the message again.
    if (!loaded) {
        char dir[1024];
        if (osl_settings_dir(dir, sizeof dir) != 0) {
            fputs("\n REGTRY: RegOpenKey error\n", stdout);
        } else {
            const char* file = "registry.ini";
            const char* key = "Control Panel\\International";
            char v[64];
            if (osl_settings_get(file, key, "sDate", v, sizeof v) && v[0])
                date_sep = v[0];
            if (osl_settings_get(file, key, "sTime", v, sizeof v) && v[0])
                time_sep = v[0];
            // Masking turns the digit into its number: '1' is 0x31 and gives 1. A missing entry
            // leaves the order at 0.
            if (osl_settings_get(file, key, "iDate", v, sizeof v) && v[0])
                order = v[0] & 3;
            loaded = true;
        }
    }
    if (out) {
        // The caller gets two separate characters, time first, with no terminator after them.
        out[0] = time_sep;
        out[1] = date_sep;
    }
    return order;
}

char* os_two_digits(char* out, int n) {
    int m = n % 100;
    // Done after the remainder, so even the smallest int can be negated. 105 gives "05" and -7
    // gives "07"; out needs three bytes.
    if (m < 0)
        m = -m;
    out[0] = (char)('0' + m / 10);
    out[1] = (char)('0' + m % 10);
    out[2] = '\0';
    return out;
}

// ---- Processes and system --------------------------------------------------

int os_start_program(const PathObject* prog, const char* const* args, int flags) {
    int pid = spawn(prog, args, osl_flags_of(flags, false));
    if (pid < 0)
        return -1;
    // Someone has to collect the child either way: a thread when the caller goes on, or this call
    // itself. The program's exit status is not passed on, and 0 only means that it was started.
    if (flags & OS_START_NOWAIT)
        reap_later(pid);
    else
        osl_wait(pid, -1, nullptr);
    return 0;
}

OsProcess* os_start_process(const PathObject* prog, const char* const* args, int flags) {
    // Allocated before the start, so running out of memory cannot leave a running child without a
    // record.
    OsProcess* rec = (OsProcess*)calloc(1, sizeof(OsProcess));
    if (rec == nullptr)
        return nullptr;
    int pid = spawn(prog, args, osl_flags_of(flags, true));
    if (pid < 0) {
        free(rec);
        return nullptr;
    }
    rec->pid = pid;
    // Only this case hands out a record, which the caller gives to os_wait_process. In the waiting
    // case null also comes back after a program that ran to its end.
    if (flags & OS_START_NOWAIT)
        return rec;
    osl_wait(pid, -1, nullptr);
    free(rec);
    return nullptr;
}

int os_wait_process(OsProcess* p, int ms) {
    if (p == nullptr)
        return 2;
    int rc = osl_wait(p->pid, ms, nullptr);
    // The record survives only this result, so the caller may wait again. After any other result
    // it has been freed and the pointer is dead.
    if (rc == 1)
        return 1;
    free(p);
    return rc == 0 ? 0 : 2;
}

// Returns the program's status; -1 stands for a failed start or a failed wait.
int os_run_program(const PathObject* prog, const char* const* args) {
    int pid = spawn(prog, args, 0);
    if (pid < 0)
        return -1;
    int status = -1;
    if (osl_wait(pid, -1, &status) != 0)
        return -1;
    return status;
}

int os_run_command(const char* cmdline) {
    if (cmdline == nullptr)
        return -1;
    std::vector<std::string> words = split_command(cmdline);
    if (words.empty())
        return -1;
    std::string prog = without_exe(words[0]);
    // Only a name with a slash is looked up on disk. A bare name is left to the search requested
    // by OSL_SPAWN_SEARCH.
    if (prog.find('/') != std::string::npos)
        prog = on_disk(prog, 0);
    // Must happen before argv is filled, since argv borrows pointers into words and changing a
    // word afterwards could leave them dangling.
    words[0] = prog;
    std::vector<const char*> argv;
    for (const std::string& w : words)
        argv.push_back(w.c_str());
    argv.push_back(nullptr);
    int pid = -1;
    if (osl_spawn(prog.c_str(), argv.data(), OSL_SPAWN_INHERIT | OSL_SPAWN_SEARCH, &pid) != 0)
        return -1;
    int status = -1;
    if (osl_wait(pid, -1, &status) != 0)
        return -1;
    return status;
}

void os_sleep(int ms) {
    osl_sleep_ms(ms);
}

int os_current_drive(void) {
    return 2;
}

// ---- Text helpers ----------------------------------------------------------

char* os_strlwr(char* s) {
    if (s == nullptr)
        return nullptr;
    for (; *s; s++)
        *s = (char)tolower((unsigned char)*s);
    return s;
}

char* os_path_upper(char* s) {
    if (s == nullptr)
        return nullptr;
    // The unsigned cast is required because toupper is undefined for negative values other than
    // EOF. "/a/b" becomes "\A\B".
    for (char* c = s; *c; c++)
        *c = *c == '/' ? '\\' : (char)toupper((unsigned char)*c);
    return s;
}

int os_is_absolute(const char* s) {
    // Either kind of slash counts, but a drive prefix does not: "C:\x" gives 0, as does null.
    return s && (s[0] == '/' || s[0] == '\\') ? 1 : 0;
}

char* str_append(char* buf, const char* text, size_t capacity) {
    if (buf == nullptr || text == nullptr)
        return buf;
    size_t len = strlen(buf);
    if (len >= capacity)
        return buf;
    // capacity counts characters without the terminator, so buf needs capacity + 1 bytes. With
    // capacity 8, appending "fghij" to "abcde" copies three characters and puts the terminator at
    // buf[8].
    size_t n = strnlen(text, capacity - len);
    memcpy(buf + len, text, n);
    buf[len + n] = '\0';
    return buf;
}

// The caller releases the copy with free. Null comes back for null input or when memory runs out.
char* str_dup(const char* s) {
    if (s == nullptr)
        return nullptr;
    size_t n = strlen(s) + 1;
    char* c = (char*)malloc(n);
    if (c)
        memcpy(c, s, n);
    return c;
}

char* str_end(const char* s) {
    // Points at the terminator, ready for appending. s must not be null, and the cast does not
    // make constant text writable.
    return const_cast<char*>(s + strlen(s));
}

char* str_lower(char* s) {
    os_strlwr(s);
    return s;
}

char* str_upper(char* s) {
    if (s == nullptr)
        return nullptr;
    for (char* c = s; *c; c++)
        *c = (char)toupper((unsigned char)*c);
    return s;
}

char* str_trim_right(char* s) {
    if (s == nullptr)
        return nullptr;
    size_t n = strlen(s);
    // Testing n first stops the loop at the front of an all-blank text, which becomes empty.
    while (n > 0 && isspace((unsigned char)s[n - 1]))
        s[--n] = '\0';
    return s;
}
