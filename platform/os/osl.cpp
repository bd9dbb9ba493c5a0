// osl: the thin POSIX layer (see osl.h).
#include "platform/os/osl.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Wraps POSIX calls for files, directories, time, child processes and per-user settings in C-style
// functions that report failure through their return value. The settings calls share one route:
// settings_file forms the path under osl_settings_dir, read_lines loads the whole file, and
// section_of and key_of interpret each line. osl_settings_set then rebuilds the full text and
// hands it to replace_file. Nothing is cached, so each settings call rereads the file. An array
// from osl_list_dir is released with osl_list_free, and a pid from osl_spawn is collected with
// osl_wait.
extern char** environ;

namespace {

// Copies s into out (size bytes); -1 when it does not fit.
int copy_out(const std::string& s, char* out, size_t size) {
    // The terminator needs a byte too, so four characters need a size of at least 5. On failure
    // out is left untouched.
    if (out == nullptr || size == 0 || s.size() >= size)
        return -1;
    memcpy(out, s.c_str(), s.size() + 1);
    return 0;
}

int lower(int c) {
    // Without the cast a byte above 0x7F could reach tolower as a negative int, which it does not
    // accept.
    return tolower((unsigned char)c);
}

// Glob match with "*" and "?", ASCII case-insensitive.
bool glob_match(const char* p, const char* n) {
    // star is the pattern just after the latest "*", and resume is where the text after that "*"
    // was last tried. On a mismatch the "*" absorbs one more character and matching restarts from
    // there. With "*ab" against "aab", the try at 0 fails on the second "a", and the try at 1
    // succeeds.
    const char* star = nullptr;
    const char* resume = nullptr;
    while (*n) {
        if (*p == '*') {
            star = ++p;
            resume = n;
        } else if (*p == '?' || (*p && lower(*p) == lower(*n))) {
            p++;
            n++;
        } else if (star) {
            p = star;
            n = ++resume;
        } else {
            return false;
        }
    }
    // The name is used up, and a "*" may match nothing, so "a*" accepts "a".
    while (*p == '*')
        p++;
    return *p == '\0';
}

void fill_entry(OslEntry* e, const char* name, const struct stat& st) {
    snprintf(e->name, sizeof e->name, "%s", name);
    // st decides what a link looks like: the caller passes the target's data or the link's own.
    e->is_dir = S_ISDIR(st.st_mode) ? 1 : 0;
    e->mtime = (int64_t)st.st_mtime;
    e->size = (uint64_t)st.st_size;
    e->mode = (int)st.st_mode;
}

std::string join(const std::string& dir, const std::string& name) {
    // An empty dir must not gain a slash, or a relative path would turn into an absolute one.
    if (dir.empty())
        return name;
    if (dir.back() == '/')
        return dir + name;
    return dir + "/" + name;
}

bool exists(const std::string& path) {
    struct stat st;
    // lstat does not follow links, so a link whose target is gone still counts as existing.
    return lstat(path.c_str(), &st) == 0;
}

// The entry of dir equal to name ignoring case (the first in byte order),
// or "" when none.
std::string find_case(const std::string& dir, const std::string& name) {
    DIR* d = opendir(dir.empty() ? "." : dir.c_str());
    if (d == nullptr)
        return "";
    std::string best;
    while (struct dirent* e = readdir(d)) {
        // readdir gives no fixed order, so the smallest name is kept to make the result
        // repeatable: "README" wins over "Readme".
        if (strcasecmp(e->d_name, name.c_str()) == 0 && (best.empty() || best > e->d_name))
            best = e->d_name;
    }
    closedir(d);
    return best;
}

// Empty parts are dropped, so "/a//b/" gives "a" and "b". The leading slash is lost here, and the
// caller has to put it back.
std::vector<std::string> split_components(const char* path) {
    std::vector<std::string> parts;
    std::string cur;
    for (const char* p = path; *p; p++) {
        if (*p == '/') {
            if (!cur.empty())
                parts.push_back(cur);
            cur.clear();
        } else {
            cur += *p;
        }
    }
    if (!cur.empty())
        parts.push_back(cur);
    return parts;
}

// The settings file's full name, or "" when it cannot be formed.
std::string settings_file(const char* file) {
    char dir[1024];
    // Only a single plain component is accepted, which keeps the result directly inside the
    // settings directory.
    if (file == nullptr || *file == '\0' || strchr(file, '/') || strcmp(file, ".") == 0 ||
        strcmp(file, "..") == 0 || osl_settings_dir(dir, sizeof dir) != 0)
        return "";
    return std::string(dir) + "/" + file;
}

std::string trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos)
        return "";
    size_t e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

// When the file cannot be opened, ok is false and the list empty. After a read error ok is false
// too, but the lines read so far are returned.
std::vector<std::string> read_lines(const std::string& name, bool* ok) {
    std::vector<std::string> lines;
    *ok = false;
    FILE* f = fopen(name.c_str(), "rb");
    if (f == nullptr)
        return lines;
    std::string cur;
    int c;
    while ((c = fgetc(f)) != EOF) {
        if (c == '\n') {
            if (!cur.empty() && cur.back() == '\r')
                cur.pop_back();
            lines.push_back(cur);
            cur.clear();
        } else {
            cur += (char)c;
        }
    }
    // A last line without a newline still counts as a line.
    if (!cur.empty())
        lines.push_back(cur);
    *ok = !ferror(f);
    fclose(f);
    return lines;
}

// Section name of a "[name]" line, or false.
bool section_of(const std::string& line, std::string* name) {
    std::string t = trim(line);
    // The size test comes first because front and back need a non-empty string. "[ Main ]" gives
    // "Main", and "[]" gives an empty name.
    if (t.size() < 2 || t.front() != '[' || t.back() != ']')
        return false;
    *name = trim(t.substr(1, t.size() - 2));
    return true;
}

// Key and value of a "key=value" line, or false.
bool key_of(const std::string& line, std::string* key, std::string* value) {
    std::string t = trim(line);
    if (t.empty() || t[0] == ';' || t[0] == '#')
        return false;
    // The first "=" splits the line, so "a=b=c" has the key "a" and the value "b=c".
    size_t eq = t.find('=');
    if (eq == std::string::npos)
        return false;
    *key = trim(t.substr(0, eq));
    if (value)
        *value = trim(t.substr(eq + 1));
    return true;
}

// Writes text to name through the atomic replace (the settings stay private
// to the user: mode 0600).
int replace_file(const std::string& name, const std::string& text) {
    return osl_replace_file(name.c_str(), text.data(), text.size(), 0600, 0);
}

} // namespace

int osl_wild_match(const char* pattern, const char* name) {
    if (name == nullptr)
        return 0;
    if (pattern == nullptr || *pattern == '\0')
        return 1;
    if (glob_match(pattern, name))
        return 1;
    // "x.*" also matches "x": a name without a point has an empty extension.
    size_t n = strlen(pattern);
    // Together with the match above, "*.*" accepts every name: those with a point match directly,
    // the others through the stem "*".
    if (n >= 2 && strcmp(pattern + n - 2, ".*") == 0 && strchr(name, '.') == nullptr) {
        std::string stem(pattern, n - 2);
        return glob_match(stem.c_str(), name) ? 1 : 0;
    }
    return 0;
}

int osl_list_dir(const char* dir, const char* pattern, OslEntry** out, int* count) {
    *out = nullptr;
    *count = 0;
    std::string base = dir == nullptr || *dir == '\0' ? "." : dir;
    DIR* d = opendir(base.c_str());
    if (d == nullptr)
        return -1;
    std::vector<OslEntry> list;
    while (struct dirent* e = readdir(d)) {
        if (!osl_wild_match(pattern, e->d_name))
            continue;
        struct stat st;
        // stat comes first so that a link to a directory is listed as a directory. lstat keeps
        // links with a missing target in the list, and an entry that fails both, such as one just
        // deleted, is skipped.
        if (stat(join(base, e->d_name).c_str(), &st) != 0 &&
            lstat(join(base, e->d_name).c_str(), &st) != 0)
            continue;
        OslEntry entry;
        fill_entry(&entry, e->d_name, st);
        list.push_back(entry);
    }
    closedir(d);
    std::sort(list.begin(), list.end(),
              [](const OslEntry& a, const OslEntry& b) { return strcmp(a.name, b.name) < 0; });
    // No match is a success: the result stays null with a count of 0.
    if (list.empty())
        return 0;
    // The array comes from malloc because osl_list_free releases it with free.
    OslEntry* arr = (OslEntry*)malloc(list.size() * sizeof(OslEntry));
    if (arr == nullptr)
        return -1;
    std::copy(list.begin(), list.end(), arr);
    *out = arr;
    *count = (int)list.size();
    return 0;
}

void osl_list_free(OslEntry* list) {
    free(list);
}

int osl_resolve_case(const char* path, char* out, size_t size, int parent_only) {
    if (path == nullptr || *path == '\0')
        return -1;
    std::vector<std::string> parts = split_components(path);
    std::string cur = path[0] == '/' ? "/" : "";
    for (size_t i = 0; i < parts.size(); i++) {
        const std::string& part = parts[i];
        bool last = i + 1 == parts.size();
        std::string next = join(cur, part);
        // The exact spelling wins, and the directory is searched only when it is absent. "." and
        // ".." are kept as given.
        if (part != "." && part != ".." && !exists(next)) {
            std::string found = find_case(cur, part);
            // With parent_only the last part may be missing and keeps the caller's spelling, which
            // suits a file about to be created. A missing part before it still fails.
            if (!found.empty())
                next = join(cur, found);
            else if (!(last && parent_only))
                return -1;
        }
        cur = next;
    }
    if (cur.empty())
        cur = ".";
    return copy_out(cur, out, size);
}

int osl_stat(const char* path, OslStat* st) {
    struct stat s;
    if (path == nullptr || stat(path, &s) != 0)
        return -1;
    st->is_dir = S_ISDIR(s.st_mode) ? 1 : 0;
    st->is_reg = S_ISREG(s.st_mode) ? 1 : 0;
    // Only the owner's write bit is read; the identity of the calling process plays no part.
    st->writable = (s.st_mode & S_IWUSR) ? 1 : 0;
    st->mtime = (int64_t)s.st_mtime;
    st->size = (uint64_t)s.st_size;
    return 0;
}

int osl_mkdir_p(const char* path) {
    if (path == nullptr || *path == '\0')
        return -1;
    std::string p = path;
    // Each slash, and the end of the string, closes one level: "a/b" makes "a", then "a/b".
    // Starting at 1 keeps a leading slash from producing an empty level.
    for (size_t i = 1; i <= p.size(); i++) {
        if (i < p.size() && p[i] != '/')
            continue;
        std::string level = p.substr(0, i);
        if (level.back() == '/')
            continue;
        if (mkdir(level.c_str(), 0777) != 0) {
            struct stat st;
            // A level that already exists is fine if it is a directory or a link to one, so
            // another process creating it at the same moment does no harm.
            if (errno != EEXIST || stat(level.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
                return -1;
        }
    }
    return 0;
}

int osl_temp_file(const char* prefix, char* name, size_t size) {
    const char* dir = getenv("TMPDIR");
    if (dir == nullptr || *dir == '\0')
        dir = "/tmp";
    std::string tmpl = join(dir, std::string(prefix ? prefix : "qv") + "XXXXXX");
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    // Checked before the file is created, so a name that does not fit leaves no file behind.
    if (buf.size() > size)
        return -1;
    // mkostemp replaces the X characters in place, hence the writable, terminated copy of the
    // template.
    int fd = mkostemp(buf.data(), O_CLOEXEC);
    if (fd < 0)
        return -1;
    memcpy(name, buf.data(), buf.size());
    return fd;
}

int osl_scratch_file(char* name, size_t size) {
    const char* dir = getenv("TMPDIR");
    if (dir == nullptr || *dir == '\0')
        dir = "/tmp";
    if (std::strlen(dir) + 1 > size) {
        errno = ENAMETOOLONG;
        return -1;
    }
    // O_TMPFILE opens a file with no directory entry, so it vanishes with its last descriptor.
    // name then receives only the directory.
    int fd = open(dir, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) {
        std::snprintf(name, size, "%s", dir);
        return fd;
    }
    // These errors can mean that the kernel or file system lacks O_TMPFILE, so the named file is
    // tried instead. Other errors are final.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
        return -1;
    fd = osl_temp_file("qv", name, size);
    // Removing the name at once gives the same lifetime as above; the descriptor stays usable.
    if (fd >= 0)
        unlink(name);
    return fd;
}

int64_t osl_now(void) {
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return (int64_t)ts.tv_sec;
}

int osl_split_time(int64_t t, int local, OslTm* tm) {
    time_t tt = (time_t)t;
    struct tm b;
    if ((local ? localtime_r(&tt, &b) : gmtime_r(&tt, &b)) == nullptr)
        return -1;
    // struct tm counts years from 1900 and months from 0, so 124 and 0 become 2024 and 1.
    tm->year = b.tm_year + 1900;
    tm->month = b.tm_mon + 1;
    tm->day = b.tm_mday;
    tm->hour = b.tm_hour;
    tm->minute = b.tm_min;
    // A leap second can be reported as 60; it is folded into 59 so callers see 0 to 59.
    tm->second = b.tm_sec > 59 ? 59 : b.tm_sec;
    tm->weekday = b.tm_wday;
    return 0;
}

void osl_sleep_ms(int ms) {
    if (ms <= 0)
        return;
    struct timespec ts = {ms / 1000, (long)(ms % 1000) * 1000000L};
    // nanosleep stores the time left in ts, so an interrupted sleep continues instead of starting
    // over.
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

int osl_spawn(const char* program, const char* const* argv, int flags, int* pid) {
    if (program == nullptr || *program == '\0' || argv == nullptr || argv[0] == nullptr)
        return -1;
    posix_spawn_file_actions_t fa;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&fa);
    posix_spawnattr_init(&attr);
    // Unless inheritance is asked for, the child keeps only descriptors 0, 1 and 2.
    if (!(flags & OSL_SPAWN_INHERIT))
        posix_spawn_file_actions_addclosefrom_np(&fa, 3);
    short aflags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (flags & OSL_SPAWN_SETSID)
        aflags |= POSIX_SPAWN_SETSID;
    // A blocked mask and ignored signals survive exec. The child therefore starts with nothing
    // blocked and with the default SIGPIPE action, whatever this process has set.
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, aflags);
    pid_t child = 0;
    char* const* av = const_cast<char* const*>(argv);
    // PATH is searched only when the flag is set and the program has no slash. Both calls return
    // an error number rather than -1, hence the test against 0.
    int rc = (flags & OSL_SPAWN_SEARCH) && strchr(program, '/') == nullptr
                 ? posix_spawnp(&child, program, &fa, &attr, av, environ)
                 : posix_spawn(&child, program, &fa, &attr, av, environ);
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    if (rc != 0)
        return -1;
    *pid = (int)child;
    return 0;
}

int osl_wait(int pid, int ms, int* status) {
    // waitpid reads 0 and negative values as process groups or any child, so they are refused.
    if (pid <= 0)
        return -1;
    int st = 0;
    int64_t waited = 0;
    int step = 1;
    for (;;) {
        // A negative ms blocks until the child ends, while 0 checks once and returns 1 if it is
        // still running.
        pid_t r = waitpid((pid_t)pid, &st, ms < 0 ? 0 : WNOHANG);
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            return -1;
        if (r == (pid_t)pid)
            break;
        if (waited >= ms)
            return 1;
        // Naps double from 1 up to 10 ms and are cut to the time left: for ms = 20 they are 1, 2,
        // 4, 8 and 5.
        int nap = (int)std::min<int64_t>(step, ms - waited);
        osl_sleep_ms(nap);
        waited += nap;
        step = std::min(step * 2, 10);
    }
    // A child ended by a signal has no exit code and is reported as -1, with the call itself still
    // returning 0.
    if (status)
        *status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return 0;
}

const char* osl_getenv(const char* name) {
    return name ? getenv(name) : nullptr;
}

int osl_settings_dir(char* out, size_t size) {
    const char* xdg = getenv("XDG_CONFIG_HOME");
    std::string dir;
    // A relative XDG_CONFIG_HOME is ignored in favour of HOME, so the result does not depend on
    // the current directory.
    if (xdg != nullptr && xdg[0] == '/') {
        dir = xdg;
    } else {
        const char* home = getenv("HOME");
        if (home == nullptr || *home == '\0')
            return -1;
        dir = join(home, ".config");
    }
    return copy_out(join(dir, "quarvane"), out, size);
}

int osl_settings_get(const char* file, const char* section, const char* key, char* out,
                     size_t size) {
    std::string name = settings_file(file);
    if (name.empty() || section == nullptr || key == nullptr || out == nullptr || size == 0)
        return 0;
    bool ok;
    std::vector<std::string> lines = read_lines(name, &ok);
    bool in = false;
    // Keys before the first header are skipped, and a section may appear more than once; the first
    // matching key wins.
    for (const std::string& line : lines) {
        std::string sec, k, v;
        if (section_of(line, &sec)) {
            in = strcasecmp(sec.c_str(), section) == 0;
        } else if (in && key_of(line, &k, &v) && strcasecmp(k.c_str(), key) == 0) {
            // A value longer than out is cut to fit and still reported as found.
            snprintf(out, size, "%s", v.c_str());
            return 1;
        }
    }
    return 0;
}

int osl_settings_set(const char* file, const char* section, const char* key, const char* value) {
    std::string name = settings_file(file);
    // These characters would change how the line is read back: a key "a=b" would return as the key
    // "a".
    if (name.empty() || section == nullptr || key == nullptr || *key == '\0' ||
        strpbrk(key, "=\n\r") || strpbrk(section, "]\n\r") || (value && strpbrk(value, "\n\r")))
        return -1;
    char dir[1024];
    if (osl_settings_dir(dir, sizeof dir) != 0 || osl_mkdir_p(dir) != 0)
        return -1;
    bool ok;
    std::vector<std::string> lines = read_lines(name, &ok);
    // A file that exists but cannot be opened stops the call; otherwise its other settings would
    // be replaced by this one entry.
    if (!ok && errno != ENOENT && exists(name))
        return -1;
    std::vector<std::string> result;
    bool in = false, seen_section = false, done = false;
    std::string entry = std::string(key) + "=" + (value ? value : "");
    for (size_t i = 0; i < lines.size(); i++) {
        std::string sec, k;
        if (section_of(lines[i], &sec)) {
            // The wanted section ends here without the key, so the entry goes in before the next
            // header is copied; after it, the entry would belong to the wrong section.
            if (in && !done && value) {
                result.push_back(entry);
                done = true;
            }
            in = strcasecmp(sec.c_str(), section) == 0;
            seen_section = seen_section || in;
        } else if (in && !done && key_of(lines[i], &k, nullptr) &&
                   strcasecmp(k.c_str(), key) == 0) {
            // A null value deletes the key: the old line is skipped and nothing takes its place.
            if (value)
                result.push_back(entry);
            done = true;
            continue;
        }
        result.push_back(lines[i]);
    }
    // Reached with a value when the wanted section runs to the end of the file or does not exist;
    // only the latter needs a new header.
    if (!done && value) {
        if (!seen_section)
            result.push_back("[" + std::string(section) + "]");
        result.push_back(entry);
    }
    std::string text;
    for (const std::string& l : result)
        text += l + "\n";
    return replace_file(name, text);
}

int osl_ini_walk(const char* path, const char* section, OslKeyFn fn, void* ctx) {
    if (path == nullptr || *path == '\0' || section == nullptr || fn == nullptr)
        return -1;
    bool ok;
    std::vector<std::string> lines = read_lines(path, &ok);
    if (!ok)
        return -1;
    int calls = 0;
    bool in = false;
    for (const std::string& line : lines) {
        std::string sec, k, v;
        if (section_of(line, &sec)) {
            in = strcasecmp(sec.c_str(), section) == 0;
        } else if (in && key_of(line, &k, &v)) {
            // Counted before the call, so the entry at which fn stops the walk by returning 0 is
            // included. The strings passed live only until fn returns.
            calls++;
            if (!fn(ctx, k.c_str(), v.c_str()))
                break;
        }
    }
    return calls;
}

int osl_settings_walk(const char* file, const char* section, OslKeyFn fn, void* ctx) {
    std::string name = settings_file(file);
    if (name.empty())
        return -1;
    return osl_ini_walk(name.c_str(), section, fn, ctx);
}
