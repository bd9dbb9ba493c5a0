// exp_loop: Pictoship's export and import loops (see exp.h): the files of
// every pattern in every domain, one output line each.
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <strings.h>
#include <vector>

#include "anim/anim_db.h"
#include "anim/gx.h"
#include "anim/ndisp.h"
#include "anim/spctr.h"
#include "base/fmt.h"
#include "base/host.h"
#include "base/msg.h"
#include "base/os.h"
#include "base/path.h"
#include "cfgdb/ac_cat.h"
#include "cfgdb/ac_desc.h"
#include "cfgdb/cdb.h"
#include "cfgdb/cdb_err.h"
#include "cfgdb/cdb_key.h"
#include "cfgdb/sec_class.h"
#include "cfgdb/tagdb.h"
#include "graphics/drw.h"
#include "graphics/drwfile.h"
#include "graphics/drwname.h"
#include "platform/dbf/dbf.h"
#include "script/scr_impexp.h"
#include "utilities/export/exp.h"

namespace {

const char* const k_export_defaults[] = {"*.g", "*.gp", "*.tss"};
const char* const k_import_defaults[] = {"*.gx", "*.gpx", "*.tsx"};

void out(const char* text) {
    std::fputs(text, stdout);
    std::fflush(stdout);
}

// A catalogue text formatted with the path (a text that does not take one
// "%s" is followed by the path).
std::string text_of(const char* key, const char* path) {
    const char* format = msg_lookup(key);
    char text[2 * EXP_PATH_MAX + 256];
    if (fmt_format_ok(format, "s"))
        fmt_snprintf(text, sizeof text, format, path);
    else
        fmt_snprintf(text, sizeof text, "%s %s", format, path);
    // One line: the texts end where the caller puts the line end.
    std::string s = text;
    while (!s.empty() && (s.back() == '\n' || s.back() == ' '))
        s.pop_back();
    return s;
}

// An error line: "Error: " and the text with the path, then the cause
// (after a blank: it follows the file's line).
void report(const char* key, const char* path, const std::string& cause, bool follows = true) {
    if (follows)
        out(" ");
    std::string text = text_of(key, path);
    if (!cause.empty())
        text += " " + cause;
    host_show_message(text.c_str(), msg_lookup("ERROR"));
}

// The cause of the last failed drawing load, as a sentence ("" when none).
std::string load_cause(const char* path) {
    DrwLoadCause c = drw_load_cause();
    if (c.key == nullptr || *c.key == '\0')
        return "";
    return text_of(c.key, c.file && *c.file ? c.file : path);
}

// The system's cause of a failed write ("" when none is known).
std::string errno_cause(int e) {
    return e != 0 ? std::string("(") + std::strerror(e) + ")" : std::string();
}

std::string lower(const char* text) {
    std::string s = text;
    for (char& c : s)
        c = (char)std::tolower((unsigned char)c);
    return s;
}

// One file found: its directory and name.  False (after the report) when
// the full path is longer than EXP_PATH_MAX.
bool full_path(const std::string& dir, const char* name, char* path) {
    const std::string p = dir + "/" + name;
    if (p.size() > EXP_PATH_MAX) {
        report("EXP_PATHLONG", p.c_str(), "", false);
        return false;
    }
    std::memcpy(path, p.c_str(), p.size() + 1);
    return true;
}

// Exports one file; 0, or 1 after its error line.
int export_file(ExpRun* run, const char* path) {
    char line[2 * EXP_PATH_MAX];
    fmt_snprintf(line, sizeof line, "%s", text_of("EXPORTING_S", path).c_str());
    out(line);
    if (drw_file_kind_is(path, 0x11)) {
        errno = 0;
        if (scr_export_library(run->domain, run->name, path) != 0) {
            report("EXP_LIBEXPORT", path, "");
            return 1;
        }
        out("\n");
        return 0;
    }
    DrawingRecord* d = run->drawing;
    const std::string domain = lower(run->domain);
    int rc = drw_load(d, domain.c_str(), path, -1);
    int failed = 0;
    if (rc != 0) {
        const char* key = rc == DRW_E_OLD       ? "G_OLD_INCOMP"
                          : rc == DRW_E_VERSION ? "QV_OLD_INCOMP"
                                                : "READ_ERR";
        report(key, path, load_cause(path));
        failed = 1;
    } else {
        d->domain = run->domain;
        d->name = run->name;
        errno = 0;
        if (gx_export(d, path, run->flags) != 0) {
            const int e = errno;
            report("EXP_WRITE_ERR", gx_output_name(path).c_str(), errno_cause(e));
            failed = 1;
        }
    }
    drw_close(d);
    d->domain = nullptr;
    d->name = nullptr;
    if (!failed)
        out("\n");
    return failed;
}

// The text without its trailing blanks.
std::string trimmed(const char* text) {
    std::string s = text;
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    return s;
}

// A text's upper-cased form without its trailing blanks.
std::string key_part(const char* text) {
    std::string s = trimmed(text);
    for (char& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// The cross-reference rows of task GRAPH by domain and table name (both
// upper-cased, "DOMAIN\nTABLE"), read once per import run: the table has
// no index by drawing, and reading it whole for every file made the cost
// of a file grow with the application.
std::map<std::string, std::vector<XrefRecord>> g_old_xrefs;
bool g_old_xrefs_read = false;

// Reads the rows into g_old_xrefs.  0; -1 when the table cannot be read.
int read_old_xrefs(TableDesc* t) {
    g_old_xrefs.clear();
    for (int rc = cdb_first(t); rc == 0; rc = cdb_next_any(t)) {
        if (dbf_deleted(cdb_kit_data(t)))
            continue;
        XrefRecord rec;
        if (tagdb_xref_from_row(&rec) != 0)
            return -1;
        if (key_part(rec.task) == "GRAPH")
            g_old_xrefs[key_part(rec.domain) + "\n" + key_part(rec.tblnam)].push_back(rec);
    }
    g_old_xrefs_read = true;
    return 0;
}

// A file that is imported again replaces the one there: the
// cross-references of the drawing or library (task GRAPH, the current
// domain, the table name anim_xref_display) go first, so that the import's
// own are not entered a second time, also when the earlier file was
// removed by hand.  The rows are those the table held when the run began
// (read_old_xrefs); one removed already (with the old drawing) is passed
// over.  0; -1 when the table cannot be read or a row not deleted.
int remove_old_xrefs(const char* domain) {
    TableDesc* t = tagdb_table(TAGDB_XREF);
    if (t == nullptr || !t->open)
        return -1;
    if (!g_old_xrefs_read && read_old_xrefs(t) != 0)
        return -1;
    auto found = g_old_xrefs.find(key_part(domain) + "\n" + key_part(anim_xref_display));
    if (found == g_old_xrefs.end())
        return 0;
    for (const XrefRecord& r : found->second) {
        const std::string ref = trimmed(r.name) + trimmed(r.dimen);
        if (tagdb_delete_xref(t, ref.c_str(), trimmed(r.column).c_str(), trimmed(r.ctname).c_str(),
                              trimmed(r.tblnam).c_str(), trimmed(r.recid).c_str(),
                              trimmed(r.subrid).c_str(), trimmed(r.domain).c_str()) != 0 &&
            t->ecm != ECM_NOTFND)
            return -1;
    }
    return 0;
}

// Imports one file; 0, or 1 after its error texts.
// The drawing an import replaces gives back what it entered: its
// cross-references and its security-class uses (queued).  Nothing when
// there is none or it cannot be read.  0; -1 when a removal failed.
int forget_old_drawing(ExpRun* run, const std::string& target, char* target_name) {
    if (!drw_file_exists(target.c_str()))
        return 0;
    DrawingRecord* d = run->drawing;
    const std::string domain = lower(run->domain);
    int rc = 0;
    if (drw_load(d, domain.c_str(), target.c_str(), -1) == 0) {
        d->domain = run->domain;
        d->name = target_name;
        rc = anim_xref_objects(d->objects, 0, ANIM_XREF_MEMBERS | ANIM_XREF_SIBLINGS);
    }
    drw_close(d);
    d->domain = nullptr;
    d->name = nullptr;
    return rc;
}

// Reads the interchange file into the drawing record and saves it as the
// target with its chart and pen rows and its display number, all inside
// the import's change (gx_commit: the drawing is put in place when the
// change is kept).  *saved is set when the target was staged.  0, or 1
// after the error texts.
int import_drawing(ExpRun* run, const char* path, const std::string& target, char* target_name,
                   bool* saved) {
    DrawingRecord* d = run->drawing;
    d->domain = run->domain;
    d->name = target_name;
    drw_set_current(run->domain, target.c_str());
    int failed = 0;
    if (gx_import(d, path, EXP_IMPORT_FLAGS) != 0) {
        out((" " + text_of("ERROR_READING_FILE", path)).c_str());
        failed = 1;
    } else {
        d->stamp = (int32_t)os_time(nullptr);
        if (d->version < 0x102)
            d->version = 0x102;
        errno = 0;
        if (gx_commit_save_drawing(d, target.c_str()) != 0) {
            const int e = errno;
            report("EXP_SAVE_ERR", target.c_str(), errno_cause(e));
            failed = 1;
        } else {
            *saved = true;
            if (gx_commit_join_task_table("chart") != 0 || gx_commit_join_task_table("pen") != 0 ||
                anim_spctr_fix_drawing(d) != 0) {
                report("EXP_SPCTR_ERR", target.c_str(), "");
                failed = 1;
            }
        }
        if (!failed && (gx_commit_join(anim_ndisp_table()) != 0 ||
                        anim_display_id_put(target_name, (uint32_t)d->stamp, 1) != 0)) {
            report("EXP_DISPID_ERR", target.c_str(), "");
            failed = 1;
        }
    }
    drw_close(d);
    d->domain = nullptr;
    d->name = nullptr;
    return failed;
}

// Imports one file; 0, or 1 after its error texts.  The import of one file
// is one change (gx_commit): kept when every step succeeded, else undone
// (the file before stays with its references and its queued
// security-class uses are dropped).
int import_file(ExpRun* run, const std::string& dir, const char* path) {
    out(text_of("IMPORTING_S", path).c_str());
    char target_name[EXP_PATH_MAX + 1];
    int library = 0;
    if (exp_target_name(run->name, target_name, sizeof target_name, &library) != 0 ||
        dir.size() + 1 + std::strlen(target_name) > EXP_PATH_MAX) {
        report("EXP_PATHLONG", path, "");
        out("\n");
        return 1;
    }
    const std::string target = dir + "/" + target_name;
    anim_set_drawing_name(target_name);
    TableDesc* xref = tagdb_table(TAGDB_XREF);
    const bool bracket = gx_commit_begin() == 0 && xref != nullptr && xref->open &&
                         gx_commit_join(xref) == 0;
    int failed = 0;
    bool saved = false;
    if (!bracket || (!library && forget_old_drawing(run, target, target_name) != 0) ||
        remove_old_xrefs(run->domain) != 0) {
        report("EXP_XREF_ERR", target.c_str(), "");
        failed = 1;
    } else if (library) {
        if (gx_import_scripts(run->domain, target_name, path, EXP_IMPORT_FLAGS) != 0) {
            out((" " + text_of("ERROR_READING_FILE", path)).c_str());
            failed = 1;
        } else {
            saved = true;
        }
    } else {
        failed = import_drawing(run, path, target, target_name, &saved);
    }
    const bool keep = saved && !failed;
    if (!keep) // the file before stays, with what it entered
        sec_class_use_discard(run->domain, target_name);
    if (gx_commit_end(keep) != 0 && keep) {
        report("EXP_XREF_ERR", target.c_str(), "");
        failed = 1;
    }
    out("\n");
    return failed;
}

// Every file of one pattern in one domain.  The number of failures.
int run_pattern(ExpRun* run, const char* pattern, const char* domain) {
    fmt_snprintf(run->domain, sizeof run->domain, "%s", domain);
    fmt_snprintf(anim_xref_domain, sizeof anim_xref_domain, "%s", domain);
    const std::string dir = run->app + std::string("/") + lower(domain) + "/drw";
    PathObject* p = path_new();
    if (p == nullptr || path_set_dir(p, dir.c_str()) == nullptr) {
        path_free(p);
        report("EXP_NOMEM", dir.c_str(), "", false);
        return 1;
    }
    path_set_name_pattern(p, lower(pattern).c_str());
    path_set_ext(p, "");
    int failures = 0;
    for (int rc = path_find_first(p); rc == 0; rc = path_find_next(p)) {
        if (p->kind == PATH_KIND_DIR)
            continue;
        char path[EXP_PATH_MAX + 1];
        if (!full_path(dir, p->name, path)) {
            ++failures;
            continue;
        }
        fmt_snprintf(run->name, sizeof run->name, "%s", p->name);
        run->files++;
        failures +=
            run->mode == EXP_MODE_IMPORT ? import_file(run, dir, path) : export_file(run, path);
    }
    path_find_close(p);
    path_free(p);
    return failures;
}

// Every pattern given (or the defaults) in every domain.
int run_all(ExpRun* run, const char* const* defaults) {
    int failures = 0;
    int used = 0;
    for (int k = 0; k < run->pattern_count; ++k) {
        const char* pattern = run->patterns[k];
        if (pattern[0] == '-' || pattern[0] == '/')
            continue;
        ++used;
        for (const AnimDomain* d = anim_domain_list(); d != nullptr; d = d->next)
            failures += run_pattern(run, pattern, d->name);
    }
    if (used == 0)
        for (int k = 0; k < 3; ++k)
            for (const AnimDomain* d = anim_domain_list(); d != nullptr; d = d->next)
                failures += run_pattern(run, defaults[k], d->name);
    return failures;
}

} // namespace

int exp_target_name(const char* name, char* out, int size, int* library) {
    *library = 0;
    const size_t n = std::strlen(name);
    const char* dot = std::strrchr(name, '.');
    std::string t;
    if (dot == nullptr) {
        t = std::string(name) + ".g";
    } else if (strcasecmp(dot + 1, "tsx") == 0) {
        t = std::string(name, dot + 1 - name) + "tss";
        *library = 1;
    } else {
        t = std::string(name, n - 1);
    }
    if ((int)t.size() + 1 > size)
        return -1;
    std::memcpy(out, t.c_str(), t.size() + 1);
    return 0;
}

int exp_export_drawings(ExpRun* run) {
    return run_all(run, k_export_defaults);
}

int exp_import_drawings(ExpRun* run) {
    g_old_xrefs.clear();
    g_old_xrefs_read = false;
    int failures = 0;
    if (sec_classes_load(ac_catalogue, run->root, run->app) != 0) {
        report("EXP_NOCLASSES", run->root, "", false);
        ++failures;
    }
    failures += run_all(run, k_import_defaults);
    if (sec_class_use_apply_all() != 0) {
        report("EXP_CLASSUSE_ERR", run->app, "", false);
        ++failures;
    }
    g_old_xrefs.clear();
    g_old_xrefs_read = false;
    return failures;
}
