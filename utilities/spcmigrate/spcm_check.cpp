// spcm_check: Statmove's checks before the migration, the operations on
// whole table sets, the location map and the tabulon runs.
#include <algorithm>
#include <cctype>
#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "anim/anim.h"
#include "anim/anim_db.h"
#include "base/fmt.h"
#include "base/msg.h"
#include "base/os.h"
#include "base/path.h"
#include "cfgdb/cdb.h"
#include "cfgdb/cdb_err.h"
#include "cfgdb/cdb_key.h"
#include "cfgdb/tagdb.h"
#include "platform/dbf/dbf.h"
#include "platform/os/osl.h"
#include "platform/os/osl_set.h"
#include "utilities/common/dbclean.h"
#include "utilities/common/yesno.h"
#include "utilities/spcmigrate/spcm.h"

namespace {

// The name of the cross-reference table as the SQL catalogue knows it.
std::string xref_table_name(void) {
    tagdb_load_descs(spcm_state()->root);
    const TableDesc* x = tagdb_table(TAGDB_XREF);
    std::string name = x && x->file && *x->file ? x->file : "qvxref";
    if (name.size() > 8)
        name.resize(8);
    for (char& c : name)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return name;
}

// The directory and name of the map log: beside the -L log when one was
// given, else <application>/log.
void map_log_path(char* dir, size_t dir_size, char* path, size_t path_size) {
    StatmoveState* s = spcm_state();
    if (s->log_name[0]) {
        fmt_snprintf(dir, dir_size, "%s", s->log_name);
        char* slash = std::strrchr(dir, '/');
        if (slash && slash != dir)
            *slash = 0;
        else if (slash)
            dir[1] = 0;
        else
            fmt_snprintf(dir, dir_size, ".");
    } else {
        path_append_dir(s->app_path, "log");
        char text[PATH_TEXT_MAX + 1];
        path_to_text(s->app_path, text, sizeof text);
        path_append_dir(s->app_path, "..");
        fmt_snprintf(dir, dir_size, "%s", text);
    }
    fmt_snprintf(path, path_size, "%s/spc_cvdb.map", dir);
}

// One run of tabulon with the pass option; 0, or -1 after CV_TABULON_ERR.
int run_pass(const char* pass) {
    StatmoveState* s = spcm_state();
    spcm_say(std::strcmp(pass, "-c") == 0 ? "CV_TABULON_C" : "CV_TABULON_R");
    char app_arg[SPCM_APP_MAX + 3];
    fmt_snprintf(app_arg, sizeof app_arg, "-A%s", s->app);
    std::vector<const char*> args = {pass, app_arg};
    if (s->verbosity)
        args.push_back("-v");
    args.push_back(nullptr);
    if (s->verbosity) {
        char line[1024];
        path_to_text(s->root_path, line, sizeof line);
        for (const char* const* a = args.data(); *a; ++a) {
            spcm_append_text(line, " ", sizeof line);
            spcm_append_text(line, *a, sizeof line);
        }
        spcm_print(line);
    }
    const int code = os_run_program(s->root_path, args.data());
    if (code != 0) {
        char number[16];
        fmt_snprintf(number, sizeof number, "%d", code);
        spcm_say("CV_TABULON_ERR", pass, number);
        return -1;
    }
    return 0;
}

} // namespace

// ---- Checks ------------------------------------------------------------------------

int spcm_check_old_ac(void) {
    StatmoveState* s = spcm_state();
    TableDesc* arc = anim_find_ct(&s->old_acs[SPCM_OLD_ARC], "spcarc");
    TableDesc* covr = anim_find_ct(&s->old_acs[SPCM_OLD_CHART], "spccovr");
    if (!arc || !covr) {
        spcm_say("CV_NOVNTAC");
        return -1;
    }
    if (cdb_exists(arc, s->app) != 0 && cdb_exists(covr, s->app) != 0) {
        spcm_say("CV_NOVNT", s->app);
        return -1;
    }
    return 0;
}

namespace {

// The tables this run made by opening them (upper-cased names, as DROP
// TABLE takes them, with their data files), for spcm_drop_made_tables.
struct MadeTable {
    std::string name;
    std::string file;
};
std::vector<MadeTable> g_made_tables;

// The tables of an earlier migration that this run empties and fills again
// in its brackets (open while they are held), and whether the emptying is
// still to come.
std::vector<TableDesc*> g_earlier;
bool g_earlier_due = false;

std::string run_record_path(void) {
    return std::string(spcm_app_dir()) + "/" + SPCM_RUN_FILE;
}

// Rewrites the record with the names made so far.  0, or -1 after
// E_CRE_FILE.
int write_run_record(void) {
    std::string text;
    for (const MadeTable& m : g_made_tables)
        text += m.name + "\n";
    const std::string path = run_record_path();
    if (osl_replace_file(path.c_str(), text.data(), text.size(), OSL_MODE_DEFAULT, 0) == 0)
        return 0;
    spcm_say("E_CRE_FILE", path.c_str(), std::strerror(errno));
    return -1;
}

// Enters the table in the list (once).  true when it was new to it.
bool note_made_table(const TableDesc* t) {
    if (!t->name)
        return false;
    char name[17] = {};
    fmt_snprintf(name, sizeof name, "%s", t->name);
    str_upper(name);
    for (const MadeTable& m : g_made_tables)
        if (m.name == name)
            return false;
    std::string file = t->file ? t->file : t->name;
    for (char& c : file)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    g_made_tables.push_back({name, std::string(spcm_app_dir()) + "/" + file + ".cdb"});
    return true;
}

// Forgets the names and removes the record.
void remove_run_record(void) {
    g_made_tables.clear();
    const std::string path = run_record_path();
    if (std::remove(path.c_str()) == 0)
        osl_sync_parent(path.c_str());
}

// Drops the tables and forgets every trace of them.
void forget_tables(const std::vector<std::string>& names) {
    std::vector<const char*> list;
    for (const std::string& n : names)
        list.push_back(n.c_str());
    for (size_t at = 0; at < list.size(); at += 64)
        dbc_forget_tables(list.data() + at, static_cast<int>(std::min<size_t>(64, list.size() - at)),
                          spcm_app_dir(), xref_table_name().c_str());
}

} // namespace

namespace {

// Drops one table with every trace of it (its files too when its making
// was cut off).
void delete_table(TableDesc* t, const std::string& xref, bool say = true) {
    StatmoveState* s = spcm_state();
    if (say)
        spcm_say("CV_DELDB", t->title ? t->title : t->name);
    // A table that was never made has nothing to drop.
    if (cdb_exists(t, s->app) != 0)
        return;
    char name[17] = {};
    fmt_snprintf(name, sizeof name, "%s", t->name ? t->name : "");
    str_upper(name);
    const char* names[] = {name};
    dbc_remove_old_tables(names, 1, s->app, xref.c_str());
    // A table whose making was cut off (its data file in place, its
    // index not) cannot be opened to be dropped: a re-org table this
    // program makes holds nothing else, so its files go.
    if (cdb_exists(t, s->app) == 0 && t->file && t->file[0] && !std::strchr(t->file, '/') &&
        std::strcmp(t->file, "..") != 0) {
        std::string lower = t->file;
        for (char& c : lower)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        for (const char* ext : {".cdb", ".mdx"})
            std::remove((std::string(s->app) + "/" + lower + ext).c_str());
    }
}

bool is_earlier(const TableDesc* t) {
    return std::find(g_earlier.begin(), g_earlier.end(), t) != g_earlier.end();
}

// Deletes every live row of the table with its cross-references, then packs
// it (inside the table's bracket, which also undoes the pack): the table is
// empty as a new one.  0, or -1 after DBERR.
int empty_table(TableDesc* t) {
    DbfData* d = cdb_kit_data(t);
    const int32_t count = d ? dbf_reccount(d) : 0;
    for (int32_t n = 1; n <= count; ++n) {
        char recno[16];
        fmt_snprintf(recno, sizeof recno, "%ld", static_cast<long>(n));
        if (cdb_goto(t, recno) != 0 || cdb_fetch(t) != 0) {
            spcm_say("DBERR");
            return -1;
        }
        if (t->ecm == ECM_DELETED)
            continue;
        if (t->domain)
            fmt_snprintf(anim_xref_domain, sizeof anim_xref_domain, "%s",
                         spcm_get_field(t, t->domain->name));
        if (spcm_delete_row(t) != 0)
            return -1;
    }
    if (dbf_pack(d) != 0) {
        spcm_say("DBERR");
        return -1;
    }
    return 0;
}

// 1 when every column of the open table's file is one its description
// names (domain, key, sequence or stored field), so that the rows this
// program writes fill the file as they would fill a table it made.
bool same_columns(TableDesc* t) {
    DbfData* d = cdb_kit_data(t);
    const int count = d ? dbf_field_count(d) : 0;
    for (int i = 1; i <= count; ++i) {
        const char* name = dbf_field_name(d, i);
        bool known = cdb_find_field(t, name) != nullptr ||
                     (t->domain && t->domain->name && strcasecmp(t->domain->name, name) == 0) ||
                     (t->seq && t->seq->name && strcasecmp(t->seq->name, name) == 0);
        for (KeyFieldDesc* k = t->keys; k && !known; k = k->next)
            known = k->name && strcasecmp(k->name, name) == 0;
        if (!known)
            return false;
    }
    return d != nullptr;
}

} // namespace

int spcm_check_reorg_tables(void) {
    StatmoveState* s = spcm_state();
    TableDesc* tables[] = {anim_find_ct(&s->reorg_acs[SPCM_RO_APP], "spcadefs"),
                           anim_find_ct(&s->reorg_acs[SPCM_RO_GRAPH], "spccdefs"),
                           anim_find_ct(&s->reorg_acs[SPCM_RO_PLAN], "spcpdefs")};
    for (TableDesc* t : tables) {
        if (!t) {
            spcm_say("CV_NOROAC");
            return -1;
        }
    }
    bool left_over = false;
    for (TableDesc* t : tables)
        if (!left_over && cdb_exists(t, s->app) == 0)
            left_over = true;
    if (!left_over)
        return 0;
    std::fputs(msg_lookup("CV_WARN5"), stdout);
    std::fputs(msg_lookup("CV_WARN6"), stdout);
    // A progress line must not run into the question.
    s->line_pending = 0;
    if (!yn_ask(spcm_format("CV_PROCEED", s->app), YN_DEFAULT_NO))
        return -1;
    // The earlier migration's tables are emptied inside the run's change
    // (spcm_empty_earlier_tables), and its tags removed there too
    // (spcm_forget_made_tags): a run that fails or is killed keeps them.
    // One that does not open (cut off while it was made), or that another
    // program made with other columns, is dropped now as before, through
    // the run's record, and made anew.
    s->remigrate = 1;
    g_earlier_due = true;
    g_earlier.clear();
    std::vector<TableDesc*> drop;
    for (TaskDesc& set : s->reorg_acs) {
        for (TableDesc* t = set.tables; t; t = t->next) {
            if (cdb_exists(t, s->app) != 0)
                continue; // never made: the run makes it
            const bool opened = tagdb_open_table(s->app, t, 0) == 0;
            const bool kept = opened && same_columns(t);
            if (opened)
                tagdb_close_table(t);
            if (kept)
                g_earlier.push_back(t);
            else if (note_made_table(t))
                drop.push_back(t);
        }
    }
    if (drop.empty())
        return 0;
    if (write_run_record() != 0)
        return -1;
    // Told with the others when they are emptied.
    const std::string xref = xref_table_name();
    for (TableDesc* t : drop)
        delete_table(t, xref, false);
    return 0;
}

int spcm_empty_earlier_tables(void) {
    if (!g_earlier_due)
        return 0;
    g_earlier_due = false;
    StatmoveState* s = spcm_state();
    spcm_say("CV_DEL_RO");
    const std::vector<TableDesc*> tables = g_earlier;
    g_earlier.clear();
    for (TaskDesc& set : s->reorg_acs) {
        for (TableDesc* t = set.tables; t; t = t->next) {
            spcm_say("CV_DELDB", t->title ? t->title : t->name);
            if (std::find(tables.begin(), tables.end(), t) == tables.end())
                continue; // never made, or dropped already
            if (tagdb_open_table(s->app, t, 0) != 0) {
                spcm_say("E_DBOPEN", t->name, cdb_error_text(t));
                return -1;
            }
            g_earlier.push_back(t);
            if (cdb_begin_write(t) != 0) {
                spcm_say("DBERR");
                return -1;
            }
            if (empty_table(t) != 0)
                return -1;
        }
    }
    return 0;
}

TableDesc* spcm_earlier_table(int i) {
    return i >= 0 && static_cast<size_t>(i) < g_earlier.size() ? g_earlier[static_cast<size_t>(i)]
                                                               : nullptr;
}

void spcm_release_earlier_tables(int forget) {
    for (TableDesc* t : g_earlier) {
        if (cdb_in_write(t))
            cdb_cancel_write(t);
        if (t->open)
            tagdb_close_table(t);
    }
    if (forget) {
        g_earlier.clear();
        g_earlier_due = false;
    }
}

// ---- Table sets --------------------------------------------------------------------


int spcm_undo_cut_run(void) {
    FILE* f = std::fopen(run_record_path().c_str(), "r");
    if (!f)
        return 0;
    std::vector<std::string> names;
    char line[128];
    while (std::fgets(line, sizeof line, f)) {
        std::string n = line;
        while (!n.empty() && (n.back() == '\n' || n.back() == '\r'))
            n.pop_back();
        if (!n.empty())
            names.push_back(n);
    }
    std::fclose(f);
    spcm_say("CV_CUTOFF");
    forget_tables(names);
    remove_run_record();
    // Its tags go with its tables, once the tag database is open.
    spcm_state()->remigrate = 1;
    return 0;
}

int spcm_open_task_tables(TaskDesc* set) {
    if (!set)
        return -1;
    StatmoveState* s = spcm_state();
    for (TableDesc* t = set->tables; t; t = t->next) {
        // A table about to be made is entered in the run's record first:
        // a run cut off while making it leaves its name for the next run.
        if (cdb_exists(t, s->app) != 0 && t->name) {
            if (note_made_table(t) && write_run_record() != 0) {
                g_made_tables.pop_back();
                for (TableDesc* u = set->tables; u != t; u = u->next)
                    tagdb_close_table(u);
                return -1;
            }
        }
        if (tagdb_open_table(s->app, t, 1) == 0)
            continue;
        const std::string cause = cdb_error_text(t);
        for (TableDesc* u = set->tables; u != t; u = u->next)
            tagdb_close_table(u);
        spcm_say("E_DBOPEN", t->name, cause.c_str());
        return -1;
    }
    return 0;
}

void spcm_drop_made_tables(void) {
    std::vector<std::string> names;
    for (auto it = g_made_tables.rbegin(); it != g_made_tables.rend(); ++it) {
        OslStat st;
        if (osl_stat(it->file.c_str(), &st) == 0)
            names.push_back(it->name); // not dropped already (as a re-org table)
    }
    if (!names.empty())
        forget_tables(names);
    remove_run_record();
}

void spcm_forget_made_tables(void) {
    remove_run_record();
}

namespace {

// Syncs a file's data.  0 (also for a missing file), or -1 with errno.
int sync_file(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT ? 0 : -1;
    const int rc = osl_fdatasync(fd);
    const int e = errno;
    ::close(fd);
    errno = e;
    return rc;
}

} // namespace

int spcm_stage_made_tables(OslSet* set) {
    for (const MadeTable& m : g_made_tables) {
        const std::string index = m.file.substr(0, m.file.size() - 4) + ".mdx";
        for (const std::string& f : {m.file, index}) {
            if (sync_file(f) != 0) {
                spcm_say("E_CRE_FILE", f.c_str(), std::strerror(errno));
                return -1;
            }
        }
    }
    const std::string record = run_record_path();
    if (!g_made_tables.empty() && osl_sync_parent(record.c_str()) != 0) {
        spcm_say("E_CRE_FILE", record.c_str(), std::strerror(errno));
        return -1;
    }
    OslStat st;
    if (osl_stat(record.c_str(), &st) == 0 && osl_set_remove(set, record.c_str()) != 0) {
        spcm_say("E_CRE_FILE", record.c_str(), std::strerror(errno));
        return -1;
    }
    return 0;
}

int spcm_close_task_tables(TaskDesc* set) {
    if (!set)
        return 0;
    int rc = 0;
    for (TableDesc* t = set->tables; t; t = t->next)
        if (t->open && tagdb_close_table(t) != 0)
            rc = -1;
    if (rc != 0)
        spcm_say("DBERR");
    return rc;
}

void spcm_delete_tables(TaskDesc* set) {
    if (!set || !set->tables)
        return;
    const std::string xref = xref_table_name();
    for (TableDesc* t = set->tables; t; t = t->next)
        if (!is_earlier(t)) // an earlier migration's table is kept (its bracket undone)
            delete_table(t, xref);
}

// ---- Location map ------------------------------------------------------------------

SpcmLocation* spcm_find_location(SpcmLocation** list, const char* sample, const char* subgroup) {
    sample = sample ? sample : "";
    subgroup = subgroup ? subgroup : "";
    long n = 0;
    for (SpcmLocation* l = *list; l; l = l->next, ++n)
        if (std::strcmp(l->sample, sample) == 0 && std::strcmp(l->subgroup, subgroup) == 0)
            return l;
    auto* l = static_cast<SpcmLocation*>(spcm_alloc(sizeof(SpcmLocation)));
    fmt_snprintf(l->sample, sizeof l->sample, "%s", sample);
    fmt_snprintf(l->subgroup, sizeof l->subgroup, "%s", subgroup);
    fmt_snprintf(l->alias, sizeof l->alias, "%s%ld", "qvapp", n + 1);
    l->next = *list;
    *list = l;
    return l;
}

void spcm_free_locations(SpcmLocation* list) {
    while (list) {
        SpcmLocation* next = list->next;
        std::free(list);
        list = next;
    }
}

int spcm_write_map_log(const SpcmLocation* list) {
    char dir[PATH_TEXT_MAX + 1], path[PATH_TEXT_MAX + 16];
    map_log_path(dir, sizeof dir, path, sizeof path);
    // A missing log directory is made: the migration must not fail (and be
    // removed again) for want of it.
    PathObject* d = path_set_dir(nullptr, dir);
    if (d) {
        path_mkdir(d);
        path_free(d);
    }
    OslReplace r;
    if (osl_replace_begin(&r, path, OSL_MODE_DEFAULT, OSL_REPLACE_KEEP_MODE) != 0) {
        spcm_say("E_CRE_FILE", path, std::strerror(errno));
        return -1;
    }
    for (const SpcmLocation* l = list; l; l = l->next) {
        char line[3 * SPCM_SLOT_SIZE + 40];
        const int n =
            fmt_snprintf(line, sizeof line, "%s %s %s\n", l->sample, l->subgroup, l->alias);
        osl_replace_write(&r, line, static_cast<size_t>(n));
    }
    if (osl_replace_commit(&r) != 0) {
        spcm_say("E_CRE_FILE", path, std::strerror(r.error));
        return -1;
    }
    return 0;
}

// ---- tabulon -----------------------------------------------------------------------

int spcm_run_tabulon(void) {
    StatmoveState* s = spcm_state();
    path_append_dir(s->root_path, "bin");
    path_set_name(s->root_path, "tabulon");
    int rc = run_pass("-c");
    if (rc == 0)
        rc = run_pass("-r");
    path_set_name(s->root_path, "");
    path_append_dir(s->root_path, "..");
    return rc;
}
