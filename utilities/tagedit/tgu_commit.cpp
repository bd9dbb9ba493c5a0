// tgu_commit: the run's one change.  Every drawing of a run with -U is
// saved under its temporary names and its chart and pen rows rewritten
// inside the run's own brackets on those tables; only when every drawing
// succeeded do they all go in, with the tables the engine hands over, as
// one set commit (platform/os/osl_set.h).
#include <cerrno>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "anim/anim.h"
#include "anim/spctr.h"
#include "anim/tgrep.h"
#include "base/fmt.h"
#include "base/host.h"
#include "cfgdb/ac_desc.h"
#include "cfgdb/cdb.h"
#include "cfgdb/tagdb.h"
#include "cfgdb/tge.h"
#include "graphics/drw.h"
#include "graphics/drwfile.h"
#include "graphics/drwname.h"
#include "platform/os/osl_set.h"
#include "utilities/tagedit/tgu.h"

namespace {

// A drawing saved under its temporary names.
struct Staged {
    std::string temp;   // the temporary drawing file
    std::string target; // the drawing file it replaces
    std::string domain; // the drawing's domain (its companions' family)
    std::string name;   // the drawing's file name
};

} // namespace

struct TguCommit {
    std::vector<TableDesc*> tables; // chart and pen, each in a bracket of the run
    std::vector<Staged> drawings;   // in the order they were saved
};

namespace {

void log_text(const char* text) {
    host_tagedit_log(text);
}

// Removes a staged drawing's temporaries: the drawing file and the
// temporary companions the save made beside it.
void drop_staged(const Staged& s) {
    drw_remove_temporaries(s.temp.c_str());
}

// Stages one saved drawing and its companions into set.  0 or -1.
int stage(OslSet* set, const Staged& s) {
    DrawingRecord* d = drw_new(nullptr);
    if (d == nullptr)
        return -1;
    std::vector<char> domain(s.domain.begin(), s.domain.end()), name(s.name.begin(), s.name.end());
    domain.push_back('\0');
    name.push_back('\0');
    d->domain = domain.data();
    d->name = name.data();
    int rc = drw_stage_script_file(set, d, s.temp.c_str(), s.target.c_str());
    const int e = errno;
    d->domain = nullptr;
    d->name = nullptr;
    drw_free(d);
    errno = e;
    return rc;
}

void cancel_tables(TguCommit* c) {
    for (auto t = c->tables.rbegin(); t != c->tables.rend(); ++t) {
        cdb_cancel_write(*t);
        tagdb_reset_cache(*t);
    }
}

void release(TguRun* run) {
    TguCommit* c = run->commit;
    if (c == nullptr)
        return;
    for (const Staged& s : c->drawings)
        drop_staged(s);
    delete c;
    run->commit = nullptr;
}

// The path of a tgrep drawing's name block: name, domain, path.
const char* drawing_path(const DrawingRecord* d) {
    const char* p = d->name + std::strlen(d->name) + 1;
    return p + std::strlen(p) + 1;
}

// The application-relative or absolute table paths of the engine's list.
std::vector<std::string> handed_tables(const char* list) {
    std::vector<std::string> out;
    if (list == nullptr)
        return out;
    const char* p = list;
    while (*p != '\0') {
        const char* end = std::strchr(p, '\n');
        const size_t n = end != nullptr ? (size_t)(end - p) : std::strlen(p);
        if (n > 0)
            out.emplace_back(p, n);
        if (end == nullptr)
            break;
        p = end + 1;
    }
    return out;
}

} // namespace

void tgu_say_cause(const char* key, const char* arg, int err, const char* arg2) {
    char text[4 * TGU_PATH_MAX];
    tge_format(text, sizeof text, tgrep_msg(key), "ss", arg != nullptr ? arg : "",
               arg2 != nullptr ? arg2 : "");
    tge_add_cause(text, sizeof text, err);
    log_text(text);
}

int tgu_commit_begin(TguRun* run) {
    if (run->commit != nullptr)
        return 0;
    run->commit = new (std::nothrow) TguCommit;
    if (run->commit == nullptr) {
        tgu_say_cause("e_nomem", nullptr, 0);
        return -1;
    }
    for (TableDesc* t : {run->chart, run->pen}) {
        errno = 0;
        if (t == nullptr || cdb_begin_write(t) != 0) {
            const int e = errno;
            cancel_tables(run->commit);
            release(run);
            char text[2 * TGU_PATH_MAX];
            fmt_snprintf(text, sizeof text, "%s: %s: %s", tgrep_msg("e_opendb"),
                         t != nullptr && t->name != nullptr ? t->name : "",
                         std::strerror(e != 0 ? e : EIO));
            log_text(text);
            return -1;
        }
        run->commit->tables.push_back(t);
    }
    return 0;
}

int tgu_commit_save(TguRun* run, DrawingRecord* drawing) {
    TguCommit* c = run->commit;
    if (c == nullptr || drawing == nullptr)
        return -1;
    Staged s;
    s.target = drawing_path(drawing);
    // The editor's temporary name of a drawing file: a "t" after it.
    s.temp = s.target + "t";
    s.domain = drawing->domain != nullptr ? drawing->domain : "";
    s.name = drawing->name != nullptr ? drawing->name : "";
    errno = 0;
    tgu_log_mark_cause();
    drw_set_temp_names(1);
    const int saved = drw_save(drawing, s.temp.c_str());
    drw_set_temp_names(0);
    if (saved != 0) {
        const int e = tgu_log_first_cause() != 0 ? tgu_log_first_cause() : errno;
        drop_staged(s);
        tgu_say_cause("e_svgfile", s.target.c_str(), e);
        return -1;
    }
    c->drawings.push_back(s);
    errno = 0;
    tgu_log_mark_cause();
    if (anim_spctr_fix_drawing(drawing) != 0) {
        const int e = tgu_log_first_cause() != 0 ? tgu_log_first_cause() : errno;
        tgu_say_cause("e_spctrfix", s.target.c_str(), e);
        return -1;
    }
    return 0;
}

int tgu_commit_end(TguRun* run, int keep, const char* handed) {
    TguCommit* c = run->commit;
    if (c == nullptr)
        return keep ? -1 : 0;
    if (!keep) {
        cancel_tables(c);
        release(run);
        return 0;
    }
    const std::vector<std::string> tables = handed_tables(handed);
    OslSet set;
    errno = 0;
    bool ok = osl_set_begin(&set, run->app) == 0;
    int err = ok ? 0 : errno;
    std::string failed = run->app;
    for (TableDesc* t : c->tables) {
        if (!ok)
            break;
        errno = 0;
        if (cdb_prepare_write(t, &set) != 0) {
            ok = false;
            err = errno;
            failed = t->name != nullptr ? t->name : "";
        }
    }
    for (const std::string& t : tables) {
        if (!ok)
            break;
        const std::string path = t[0] == '/' ? t : std::string(run->app) + "/" + t;
        if (osl_set_table(&set, path.c_str()) != 0) {
            ok = false;
            err = errno;
            failed = path;
        }
    }
    for (const Staged& s : c->drawings) {
        if (!ok)
            break;
        if (stage(&set, s) != 0) {
            ok = false;
            err = errno;
            failed = s.target;
        }
    }
    if (ok && (osl_set_decide(&set) != 0 || osl_set_apply(&set) != 0)) {
        ok = false;
        err = set.error != 0 ? set.error : errno;
        failed = set.failed[0] != '\0' ? set.failed : run->app;
    }
    int rc = 0;
    if (!ok) {
        cancel_tables(c);
        tgu_say_cause("e_setcommit", failed.c_str(), err);
        rc = -1;
    } else {
        // A bracket that does not end keeps its journal: the set's journal
        // then stays too, and its recovery keeps the table's changes.
        bool ended = true;
        for (TableDesc* t : c->tables)
            ended = cdb_end_write(t) == 0 && ended;
        // Handed tables: the engine ends their brackets and then the set
        // (osl_set_recover); here the journal is left to it.
        if (tables.empty() && ended)
            osl_set_end(&set);
        c->drawings.clear(); // in place: nothing to remove
    }
    osl_set_abort(&set);
    release(run);
    return rc;
}

int tgu_commit_active(const TguRun* run) {
    return run->commit != nullptr ? 1 : 0;
}
