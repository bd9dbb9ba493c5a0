// gx_commit: one import goes in whole or not at all.  The tables an import
// writes are held in one write bracket each, opened when the import first
// needs the table and kept open to the end; the files it makes are written
// beside their targets.  The whole change is kept or dropped here, in
// gx_commit_end: kept, the tables and the files go in as one set commit
// (platform/os/osl_set), so that a kill at any point leaves the
// application as before or as after once it is opened again.
#include "anim/gx.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "anim/anim.h"
#include "anim/sp.h"
#include "cfgdb/ac_desc.h"
#include "cfgdb/cdb.h"
#include "cfgdb/tagdb.h"
#include "graphics/drw.h"
#include "graphics/drwfile.h"
#include "graphics/drwname.h"
#include "platform/os/osl.h"
#include "platform/os/osl_set.h"

namespace {

// A drawing saved under a temporary name, with its temporary companions.
struct StagedDrawing {
    std::string temp;   // the temporary drawing file
    std::string target; // the drawing file it replaces
    std::string domain; // the drawing's domain (its companions' family)
    std::string name;   // the drawing's file name
};

// The change under way.
struct Commit {
    bool active = false;                  // between gx_commit_begin and gx_commit_end
    std::vector<TableDesc*> tables;       // tables with a bracket of the commit, in join order
    std::vector<OslReplace*> files;       // files written beside their targets, not yet renamed
    std::vector<StagedDrawing> drawings;  // drawings saved under temporary names
};

Commit c;

// Removes a staged drawing's temporaries: the drawing file and the
// temporary companions (made while drw_temp_names was set).
void drop_drawing(const StagedDrawing& s) {
    drw_remove_temporaries(s.temp.c_str());
}

void clear() {
    for (OslReplace* r : c.files)
        delete r;
    c = Commit{};
}

// Ends every table bracket of the change from the first'th on without its
// changes.
void cancel_tables(size_t first) {
    for (size_t i = first; i < c.tables.size(); ++i) {
        cdb_cancel_write(c.tables[i]);
        tagdb_reset_cache(c.tables[i]);
    }
}

// Stages a staged drawing (and its companions) in set.  0 or -1.
int stage_drawing(OslSet* set, const StagedDrawing& s) {
    DrawingRecord* d = drw_new(nullptr);
    if (!d)
        return -1;
    char domain[64], name[512];
    std::snprintf(domain, sizeof domain, "%s", s.domain.c_str());
    std::snprintf(name, sizeof name, "%s", s.name.c_str());
    d->domain = domain;
    d->name = name;
    int rc = drw_stage_script_file(set, d, s.temp.c_str(), s.target.c_str());
    d->domain = nullptr;
    d->name = nullptr;
    drw_free(d);
    return rc;
}

// Keeps a change that holds files: the tables, the files and the drawings
// with their companions go in as one set (an intent journal in the
// application directory, completed or undone by the next program that
// opens the application after a kill).  0, or -1 with nothing changed
// (unless only a table's bracket failed to end after the files were put in
// place: the journal's recovery then completes the change).
int keep_as_set() {
    const std::string& first = !c.drawings.empty() ? c.drawings[0].target
                                                   : std::string(c.files[0]->target);
    OslSet set;
    bool ok = osl_set_begin(&set, drw_set_app_dir(first.c_str()).c_str()) == 0;
    for (size_t i = 0; ok && i < c.tables.size(); ++i)
        ok = cdb_prepare_write(c.tables[i], &set) == 0;
    for (size_t i = 0; ok && i < c.files.size(); ++i)
        ok = !c.files[i]->failed && osl_set_stage_file(&set, c.files[i]->temp, c.files[i]->target) == 0;
    for (size_t i = 0; ok && i < c.drawings.size(); ++i)
        ok = stage_drawing(&set, c.drawings[i]) == 0;
    ok = ok && osl_set_decide(&set) == 0 && osl_set_apply(&set) == 0;
    int rc = 0;
    if (!ok) {
        cancel_tables(0);
        rc = -1;
    } else {
        for (TableDesc* t : c.tables)
            if (cdb_end_write(t) != 0)
                rc = -1;
        osl_set_end(&set);
    }
    osl_set_abort(&set);
    // The staged files are in place or removed: the replaces only close.
    for (OslReplace* r : c.files)
        osl_replace_abort(r);
    if (!ok)
        for (const StagedDrawing& s : c.drawings)
            drop_drawing(s);
    return rc;
}

} // namespace

int gx_commit_begin(void) {
    if (c.active)
        return 1;
    clear();
    c.active = true;
    return 0;
}

int gx_commit_active(void) {
    return c.active ? 1 : 0;
}

int gx_commit_join(TableDesc* table) {
    if (!c.active || !table)
        return 0;
    for (TableDesc* t : c.tables)
        if (t == table)
            return 0;
    if (!table->open || cdb_begin_write(table) != 0)
        return -1;
    c.tables.push_back(table);
    return 0;
}

int gx_commit_join_task_table(const char* name) {
    if (!c.active)
        return 0;
    TableDesc* t = anim_task ? sp_find_ct(anim_task, name) : nullptr;
    if (!t)
        return 0;
    return sp_open_ct(t) == 0 ? gx_commit_join(t) : -1;
}

int gx_commit_stage_file(const char* target, const void* data, size_t n) {
    if (!target)
        return -1;
    if (!c.active)
        return osl_replace_file(target, data, n, OSL_MODE_DEFAULT, OSL_REPLACE_KEEP_MODE);
    auto* r = new OslReplace;
    if (osl_replace_begin(r, target, OSL_MODE_DEFAULT, OSL_REPLACE_KEEP_MODE) != 0) {
        const int e = errno;
        delete r;
        errno = e;
        return -1;
    }
    if (n > 0 && osl_replace_write(r, data, n) != 0) {
        const int e = r->error ? r->error : errno;
        osl_replace_abort(r);
        delete r;
        errno = e;
        return -1;
    }
    c.files.push_back(r);
    return 0;
}

int gx_commit_save_drawing(DrawingRecord* drawing, const char* target) {
    if (!drawing || !target)
        return -1;
    if (!c.active)
        return drw_save(drawing, target);
    StagedDrawing s;
    s.target = target;
    const size_t slash = s.target.find_last_of('/');
    const bool dot = s.target.find('.', slash == std::string::npos ? 0 : slash) != std::string::npos;
    s.temp = s.target + (dot ? "t" : ".tmp");
    s.domain = drawing->domain ? drawing->domain : "";
    s.name = drawing->name ? drawing->name : "";
    drw_set_temp_names(1);
    const int rc = drw_save(drawing, s.temp.c_str());
    drw_set_temp_names(0);
    if (rc != 0) {
        const int e = errno;
        drop_drawing(s);
        errno = e;
        return -1;
    }
    c.drawings.push_back(s);
    return 0;
}

// Until the set commit of platform/os carries the change, the tables are
// committed one after another and the files renamed after them: a failure
// of the first table commit still drops everything, a kill between the
// first commit and the last rename can leave part of the change.
int gx_commit_end(int keep) {
    if (!c.active)
        return 0;
    if (keep && (!c.files.empty() || !c.drawings.empty())) {
        int rc = keep_as_set();
        clear();
        return rc;
    }
    int rc = 0;
    size_t committed = 0;
    if (keep) {
        for (; committed < c.tables.size(); ++committed)
            if (cdb_end_write(c.tables[committed]) != 0)
                break;
        if (committed < c.tables.size()) {
            rc = -1;
            // A commit that fails keeps nothing of its own table; the
            // tables not committed yet are dropped as well, and the files.
            ++committed;
            keep = 0;
        }
    }
    for (size_t i = committed; i < c.tables.size(); ++i) {
        cdb_cancel_write(c.tables[i]);
        tagdb_reset_cache(c.tables[i]);
    }
    for (OslReplace* r : c.files) {
        if (keep) {
            if (osl_replace_commit(r) != 0)
                rc = -1;
        } else {
            osl_replace_abort(r);
        }
    }
    for (const StagedDrawing& s : c.drawings) {
        if (!keep) {
            drop_drawing(s);
            continue;
        }
        DrawingRecord* d = drw_new(nullptr);
        if (!d) {
            drop_drawing(s);
            rc = -1;
            continue;
        }
        char domain[64], name[512];
        std::snprintf(domain, sizeof domain, "%s", s.domain.c_str());
        std::snprintf(name, sizeof name, "%s", s.name.c_str());
        d->domain = domain;
        d->name = name;
        if (drw_commit_script_file(d, s.temp.c_str(), s.target.c_str()) != 0)
            rc = -1;
        d->domain = nullptr;
        d->name = nullptr;
        drw_free(d);
    }
    clear();
    return rc;
}
