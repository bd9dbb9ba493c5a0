// drwname: path rule, extension families, kind tests, current drawing,
// library times, companion streams and the commit of rewritten files.
#include "graphics/drwname.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include <unistd.h>

#include "base/fmt.h"
#include "base/host.h"
#include "base/path.h"
#include "base/uexception.h"
#include "graphics/drw.h"
#include "graphics/gupcall.h"
#include "platform/os/osl.h"
#include "platform/os/osl_set.h"

// Turns a domain and a file name into lower-case paths under the application directory and picks
// the companion file that belongs to a drawing or library by its extension. Path building needs
// drw_app_dir filled beforehand; an empty one raises an exception there, while the library time
// lookup just returns -1. The current drawing, the two companion streams and the switches are
// process-wide state shared by callers. Rewritten files are staged into an OslSet together with
// what the script upcall adds, then committed as one set.
uString drw_app_dir;
uStreamFile drw_streams[2];
// Nonzero makes a run-time host look at "tss" and "tsc" instead of the copies "lso" and "lco" in
// drw_library_time.
int drw_use_source_files = 0;

static uString current_domain;
static uString current_name;
static int temp_names = 0;

// ---------------------------------------------------------------------------
// Names

int drw_plain_name(const char* text) {
    // Keeps domain and name to one path component each, so a built path cannot climb out of its
    // "<domain>/drw" directory. Both slash forms are refused.
    if (text == nullptr || text[0] == 0 || std::strcmp(text, ".") == 0 ||
        std::strcmp(text, "..") == 0) {
        return 0;
    }
    return std::strpbrk(text, "/\\") == nullptr ? 1 : 0;
}

// The file-name part of a path (after the last "/" or "\").
static const char* base_name(const char* path) {
    const char* b = path;
    for (const char* p = path; *p != 0; ++p) {
        if (*p == '/' || *p == '\\') {
            b = p + 1;
        }
    }
    return b;
}

// Up to three letters after the first "." of name, lower case; 0 when name
// has no ".".
static int first_ext(const char* name, char out[4]) {
    const char* dot = std::strchr(name, '.');
    out[0] = 0;
    if (dot == nullptr) {
        return 0;
    }
    int n = 0;
    // Stops at the first non-letter or after three letters, so "main.GS" gives "gs" and "a.b.gs"
    // gives "b". A dot followed by no letter still returns 1, with out empty.
    for (const char* p = dot + 1; n < 3 && std::isalpha((unsigned char)*p); ++p) {
        out[n++] = (char)std::tolower((unsigned char)*p);
    }
    out[n] = 0;
    return 1;
}

// The extension after the last "." of the path's file name, or "".
static const char* last_ext(const char* path) {
    const char* dot = std::strrchr(base_name(path), '.');
    return dot != nullptr ? dot + 1 : "";
}

static int same_ext(const char* a, const char* b) {
    return strcasecmp(a, b) == 0;
}

// For domain "Plant", name "Main.G" and ext "gc" the result is "plant/drw/main.gc" below the
// application directory. A null ext keeps the name's own extension. Errors are raised, not
// returned, and out is assigned only on success.
void drw_build_path(uString& out, const char* domain, const char* name, const char* ext) {
    if (drw_app_dir.is_empty()) {
        uRaiseKey(UEX_SCRIPT, "gro_empappdir", nullptr);
    }
    char rel[520];
    // Formatted ahead of the name checks so that the error can show the refused text; null parts
    // become empty here and are then refused.
    fmt_snprintf(rel, sizeof rel, "%s/drw/%s", domain != nullptr ? domain : "",
                 name != nullptr ? name : "");
    if (!drw_plain_name(domain) || !drw_plain_name(name)) {
        uRaiseKey(UEX_INVARG, "gro_badpath", rel);
    }
    // Only the relative part is lowered; drw_app_dir keeps its case.
    for (char* p = rel; *p != 0; ++p) {
        *p = (char)std::tolower((unsigned char)*p);
    }
    char abs[520];
    path_absolute_text(abs, sizeof abs, drw_app_dir.c_str(), rel);
    if (std::strlen(abs) >= 511) {
        uRaiseKey(UEX_INVARG, "gro_badpath", rel);
    }
    if (ext != nullptr) {
        PathObject* p = path_parse(nullptr, abs);
        char text[520];
        if (p == nullptr || path_change_ext(p, ext) == nullptr ||
            path_to_text(p, text, sizeof text) == nullptr || std::strlen(text) >= 511) {
            // Freed before raising, because the raise leaves the function and nothing else owns
            // the parsed path.
            path_free(p);
            uRaiseKey(UEX_INVARG, "gro_badpath", abs);
        }
        path_free(p);
        out = text;
        return;
    }
    out = abs;
}

void drw_companion_ext(uString& out, const char* name, int source, int temporary) {
    char e[4];
    if (name == nullptr || !first_ext(name, e)) {
        uRaiseKey(UEX_INVARG, "gro_badfilespot", name != nullptr ? name : "");
    }
    static const char* const drawing[] = {"g", "gs", "gc", "ts", "tc", nullptr};
    static const char* const second[] = {"gp", "gps", "gpc", "tps", "tpc", nullptr};
    static const char* const library[] = {"tss", "tsc", "tls", "tlc", nullptr};
    static const char* const* const families[] = {drawing, second, library};
    // Rows follow the order of families; columns are plain, source, temporary plain, temporary
    // source. For "main.gs" with source 0 and temporary 1 the index is 2 + 0 in row 0, giving
    // "tc".
    static const char* const companions[3][4] = {
        {"gc", "gs", "tc", "ts"}, {"gpc", "gps", "tpc", "tps"}, {"tsc", "tss", "tlc", "tls"}};
    for (int f = 0; f < 3; ++f) {
        for (const char* const* x = families[f]; *x != nullptr; ++x) {
            if (std::strcmp(e, *x) == 0) {
                out = companions[f][(temporary ? 2 : 0) + (source ? 1 : 0)];
                return;
            }
        }
    }
    uRaiseKey(UEX_INVARG, "gro_badfile", name);
}

void drw_companion_path(uString& out, const char* domain, const char* name, int source) {
    uString ext;
    drw_companion_ext(ext, name, source, 0);
    drw_build_path(out, domain, name, ext.c_str());
}

int drw_is_gp_file(const char* path) {
    return path != nullptr && same_ext(last_ext(path), "gp") ? 1 : 0;
}

int drw_is_library_source(const char* path) {
    return path != nullptr && same_ext(last_ext(path), "tss") ? 1 : 0;
}

int drw_file_exists(const char* path) {
    OslStat st;
    if (path == nullptr || path[0] == 0 || osl_stat(path, &st) != 0) {
        return 0;
    }
    // A directory or other non-regular entry counts as not existing.
    return st.is_reg ? 1 : 0;
}

int drw_file_kind_is(const char* path, int mask) {
    char e[4];
    if (path == nullptr || !first_ext(base_name(path), e)) {
        return 0;
    }
    static const struct {
        const char* ext;
        int bits;
    } kinds[] = {{"gs", 0x5},  {"gc", 0x6},   {"gps", 0x9},
                 {"gpc", 0xA}, {"tss", 0x11}, {"tsc", 0x12}};
    for (const auto& k : kinds) {
        if (std::strcmp(e, k.ext) == 0) {
            // Every bit of the kind must be in mask, not just one: mask 0x7 accepts "gs" (0x5) and
            // "gc" (0x6), mask 0x5 accepts "gs" alone, and mask 0x1 accepts nothing.
            return (k.bits & mask) == k.bits ? 1 : 0;
        }
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Current drawing

int drw_set_current(const char* domain, const char* path) {
    if (path == nullptr || base_name(path)[0] == 0) {
        return -1;
    }
    current_domain = domain != nullptr ? domain : "";
    current_name = base_name(path);
    return 0;
}

// dmax and nmax count characters without the terminator, so each buffer needs one byte more than
// its limit. Both lengths are checked first, so a failure leaves both buffers untouched.
int drw_get_current(char* domain, int dmax, char* name, int nmax) {
    if (domain == nullptr || name == nullptr || current_domain.length() > dmax ||
        current_name.length() > nmax) {
        return -1;
    }
    std::memcpy(domain, current_domain.c_str(), (size_t)current_domain.length() + 1);
    std::memcpy(name, current_name.c_str(), (size_t)current_name.length() + 1);
    return 0;
}

// ---------------------------------------------------------------------------
// Library times

static int file_time(const char* path, int host_flag, int64_t* out) {
    // Chooses between the host's own time lookup and a direct stat; on failure out is left
    // unchanged.
    if (host_flag) {
        int64_t t = 0;
        if (host_file_time(path, &t) != 0) {
            return -1;
        }
        *out = t;
        return 0;
    }
    OslStat st;
    if (osl_stat(path, &st) != 0 || !st.is_reg) {
        return -1;
    }
    *out = st.mtime;
    return 0;
}

// Gives the later time of the library's two files: with 100 and 250 the result is 250. A missing
// file is skipped, so one is enough; when neither yields a time above 0, *time is 0 and the result
// is -1.
int drw_library_time(const char* domain, const char* name, int64_t* time, int host_flag) {
    int64_t best = 0;
    if (time != nullptr) {
        *time = 0;
    }
    if (time == nullptr || drw_app_dir.is_empty() || !drw_plain_name(domain) ||
        !drw_plain_name(name)) {
        return -1;
    }
    int copies = host_program_kind() == PK_RUNTIME && !drw_use_source_files;
    const char* exts[2] = {copies ? "lso" : "tss", copies ? "lco" : "tsc"};
    for (const char* ext : exts) {
        char path[1100];
        // The "<domain>/drw/<name>" part in lower case, as drw_build_path
        // names the files the companions are written to.
        char rel[520];
        fmt_snprintf(rel, sizeof rel, "%s/drw/%s", domain, name);
        for (char* c = rel; *c != 0; ++c) {
            *c = (char)std::tolower((unsigned char)*c);
        }
        fmt_snprintf(path, sizeof path, "%s/%s", drw_app_dir.c_str(), rel);
        PathObject* p = path_parse(nullptr, path);
        char text[1100];
        int ok = p != nullptr && path_change_ext(p, ext) != nullptr &&
                 path_to_text(p, text, sizeof text) != nullptr;
        path_free(p);
        int64_t t = 0;
        if (ok && file_time(text, host_flag, &t) == 0 && t > best) {
            best = t;
        }
    }
    *time = best;
    return best != 0 ? 0 : -1;
}

// ---------------------------------------------------------------------------
// Switches, streams, commit, scheduler

void drw_set_temp_names(int flag) {
    temp_names = flag;
}

int drw_temp_names(void) {
    return temp_names;
}

int drw_close_streams(void) {
    int result = 0;
    uException::reset();
    for (uStreamFile& s : drw_streams) {
        try {
            s.close();
        } catch (...) {
            // The loop goes on after a failed close, so the second stream is closed even when the
            // first one throws.
            uException::check();
            result = -1;
        }
    }
    return result;
}

void drw_remove_temporaries(const char* temp) {
    const std::string t = temp != nullptr ? temp : "";
    // An empty stem would otherwise make the loop below delete names such as ".ts" in the working
    // directory.
    if (t.empty())
        return;
    unlink(t.c_str());
    const size_t slash = t.find_last_of('/');
    const size_t dot = t.find_last_of('.');
    // A dot counts as an extension only after the last slash: "/a.b/tmp" stays whole, while
    // "/a/x.ts" becomes "/a/x". Failed unlinks are ignored, since most of these files need not
    // exist.
    const std::string stem =
        dot != std::string::npos && (slash == std::string::npos || dot > slash) ? t.substr(0, dot) : t;
    for (const char* ext : {".ts", ".tc", ".tps", ".tpc", ".tls", ".tlc"})
        unlink((stem + ext).c_str());
}

// Computes the directory for a file set and changes no state. A path below drw_app_dir gives that
// directory without trailing slashes.
uString drw_set_app_dir(const char* path) {
    std::string p = path != nullptr ? path : "";
    std::string app = drw_app_dir.c_str();
    while (app.size() > 1 && app.back() == '/') {
        app.pop_back();
    }
    // The slash test after the prefix keeps "/app2/x" from being taken as lying below "/app".
    if (!app.empty() && p.size() > app.size() + 1 && p.compare(0, app.size(), app) == 0 &&
        p[app.size()] == '/') {
        return uString(app.c_str());
    }
    std::string dir = p;
    // Strips file name, "drw" and domain: "/x/plant/drw/main.gs" gives "/x". When the path has too
    // few levels, the file's own directory is used: "/drw/main.gs" gives "/drw" and "main.gs"
    // gives ".".
    for (int level = 0; level < 3; level++) {
        size_t slash = dir.rfind('/');
        if (slash == std::string::npos || slash == 0) {
            size_t own = p.rfind('/');
            return uString(own == std::string::npos ? "." : own == 0 ? "/" : p.substr(0, own).c_str());
        }
        dir.resize(slash);
    }
    return uString(dir.c_str());
}

// Only adds to a set the caller has begun; committing, or aborting after -1, stays with the
// caller.
int drw_stage_script_file(OslSet* set, DrawingRecord* drawing, const char* temp,
                          const char* path) {
    if (set == nullptr || temp == nullptr || path == nullptr ||
        osl_set_stage_file(set, temp, path) != 0) {
        return -1;
    }
    const char* domain = drawing != nullptr && drawing->domain != nullptr ? drawing->domain : "";
    const char* name = drawing != nullptr && drawing->name != nullptr ? drawing->name : "";
    return gup_script().stage_script_files(set, domain, name, temp, path) == 0 ? 0 : -1;
}

int drw_commit_script_file(DrawingRecord* drawing, const char* temp, const char* path) {
    if (temp == nullptr || path == nullptr) {
        return -1;
    }
    OslSet set;
    if (osl_set_begin(&set, drw_set_app_dir(path).c_str()) != 0) {
        return -1;
    }
    int rc = drw_stage_script_file(&set, drawing, temp, path) == 0 && osl_set_commit(&set) == 0
                 ? 0
                 : -1;
    // The abort runs after success and failure alike, so errno is saved around it to let the
    // caller see the cause of a failed stage or commit.
    int err = errno;
    osl_set_abort(&set);
    errno = err;
    return rc;
}

// Exceptions from the scheduler end here: they are reported to the host and do not reach the
// caller.
void drw_run_scheduler(int slices) {
    uException::reset();
    try {
        gup_script().run_scheduler(slices);
    } catch (...) {
        uException::check();
        host_report_error("gro_erunscript", uException::text());
    }
}
