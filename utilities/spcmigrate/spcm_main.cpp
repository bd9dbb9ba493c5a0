// spcm_main: Statmove's run, command line, questions, console and log.
//
// Command line: statmove [options] [application-directory]; an option is
// "-" and a letter in either case with its value glued to it: -A<dir>
// application directory, -L<file> log file (default
// <application>/log/statmove.log), -P<dir> root directory (default QVROOT),
// -V or -V<n> verbosity.  A second bare argument (also one after -A), any
// other letter, or a value over its limit is INVALARG with that argument.
//
// Steps, in order, the first failure skipping the rest: old and re-org ACs,
// the old-table check, the re-org check, the CM ACs and databases, the
// mailboxes (never fails), the SPR rows (after which the migration counts
// as begun), archives, charts, SPR charts, the map log, auxiliary columns,
// rules, cause codes, factors, the system table, the change put in place
// (commit_change), the deletion of the old tables (when asked for),
// tabulon.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "anim/anim.h"
#include "anim/anim_db.h"
#include "base/def.h"
#include "base/fmt.h"
#include "base/msg.h"
#include "base/os.h"
#include "base/path.h"
#include "cfgdb/ac_parse.h"
#include "cfgdb/cdb.h"
#include "cfgdb/cdb_key.h"
#include "cfgdb/tagdb.h"
#include "platform/dbf/dbf.h"
#include "platform/os/osl.h"
#include "platform/os/osl_set.h"
#include "script/scr_engine.h"
#include "script/scr_init.h"
#include "utilities/common/envset.h"
#include "utilities/common/yesno.h"
#include "utilities/spcmigrate/spcm.h"

const char* const spcm_old_ac_names[SPCM_OLD_COUNT] = {"spcarc", "spcc", "spr", "spccaus",
                                                       "spcrules"};
const char* const spcm_reorg_ac_names[SPCM_REORG_COUNT] = {
    "spcapp", "spcgraph", "spcudaux", "spcudcc", "spcudrr", "spcplan", "spcfact"};

namespace {

StatmoveState g_state;

// Copies text into out (size bytes) when it fits; false leaves out as it was.
bool copy_fitting(char* out, size_t size, const char* text) {
    size_t n = std::strlen(text);
    if (n >= size)
        return false;
    std::memcpy(out, text, n + 1);
    return true;
}

// The number of "%s" conversions of a catalogue text, or -1 when it holds
// any other conversion (or a "%" at its end).
int text_conversions(const char* text) {
    int n = 0;
    for (const char* p = text; *p; ++p) {
        if (*p != '%')
            continue;
        if (p[1] == '%') {
            ++p;
        } else if (p[1] == 's') {
            ++n;
            ++p;
        } else {
            return -1;
        }
    }
    return n;
}

// The directory text of a path object, without a trailing "/" (except the
// root itself).
void dir_text(const PathObject* p, char* out, size_t size) {
    path_to_text(p, out, size);
    size_t n = std::strlen(out);
    while (n > 1 && out[n - 1] == '/')
        out[--n] = 0;
}

// The usage and warning texts, printed as they stand (not logged).
void print_usage(void) {
    for (const char* key : {"STATMOVE", "STATMOVE1", "STATMOVE2", "STATMOVE3", "CV_WARN1",
                            "CV_WARN2", "CV_WARN3", "CV_WARN4"})
        std::fputs(msg_lookup(key), stdout);
    std::fflush(stdout);
}

// One argument; false after INVALARG was formatted into the buffer.
bool take_argument(const char* a, bool* app_given) {
    StatmoveState* s = &g_state;
    if (a[0] != '-') {
        if (*app_given || !copy_fitting(s->app, sizeof s->app, a))
            return false;
        *app_given = true;
        return true;
    }
    const char* value = a[1] ? a + 2 : a + 1;
    switch (std::toupper(static_cast<unsigned char>(a[1]))) {
    case 'A':
        *app_given = true;
        return copy_fitting(s->app, sizeof s->app, value);
    case 'L':
        return copy_fitting(s->log_name, sizeof s->log_name, value);
    case 'P':
        return copy_fitting(s->root, sizeof s->root, value);
    case 'V':
        s->verbosity = *value ? std::atoi(value) : 1;
        return true;
    default:
        return false;
    }
}

// Builds both path objects and writes their texts back.  False after
// NOMEMORY or INVALARG was printed.
bool build_paths(void) {
    StatmoveState* s = &g_state;
    s->app_path = path_from_directory(nullptr, s->app);
    s->root_path = s->app_path ? path_from_directory(nullptr, s->root) : nullptr;
    if (!s->app_path || !s->root_path) {
        path_free(s->app_path);
        path_free(s->root_path);
        s->app_path = s->root_path = nullptr;
        spcm_print(msg_lookup("NOMEMORY"));
        return false;
    }
    char text[PATH_TEXT_MAX + 1];
    dir_text(s->app_path, text, sizeof text);
    bool ok = copy_fitting(s->app, sizeof s->app, text);
    if (ok) {
        dir_text(s->root_path, text, sizeof text);
        ok = copy_fitting(s->root, sizeof s->root, text);
    }
    if (!ok) {
        // The absolute form is longer than the state keeps: refused, not cut.
        spcm_print(spcm_format("INVALARG", text));
        print_usage();
        path_free(s->app_path);
        path_free(s->root_path);
        s->app_path = s->root_path = nullptr;
        return false;
    }
    return true;
}

// Parses one AC file <root>/ac/<name>.ac into task.  0, or -1 with E_ACPARSE
// formatted into the message buffer.
int parse_ac(const char* name, TaskDesc* task) {
    StatmoveState* s = &g_state;
    char file[64];
    fmt_snprintf(file, sizeof file, "%s.ac", name);
    path_set_name(s->root_path, file);
    char path[PATH_TEXT_MAX + 1];
    path_to_text(s->root_path, path, sizeof path);
    path_set_name(s->root_path, "");
    if (ac_parse_file(path, task) != 0) {
        spcm_format("E_ACPARSE", path);
        return -1;
    }
    return 0;
}

// 1 when the open cross-reference table's file has a row identifier
// column its description (read with the older columns) lacks.
bool xref_file_is_current(void) {
    const TableDesc* x = tagdb_table(TAGDB_XREF);
    DbfData* d = x && x->open ? cdb_kit_data(x) : nullptr;
    return d && !x->rowguid && dbf_field_number(d, "ROWID") > 0;
}

// The tables whose changes the migration makes in place: the tag
// database's (new tags, defaults, domains, cross-references), the open
// animation tables of graph.ac (chart and pen rows) and the system table
// once its step ran.  The new tables it makes are removed on failure
// instead (spcm_delete_tables).
std::vector<TableDesc*> change_tables(void) {
    std::vector<TableDesc*> out;
    for (TagdbWhich w : {TAGDB_OBJECT, TAGDB_TYPE, TAGDB_XREF, TAGDB_DOMAIN})
        if (TableDesc* t = tagdb_table(w); t && t->open)
            out.push_back(t);
    for (TableDesc* t = g_state.cm_ac.tables; t; t = t->next)
        if (t->open && std::find(out.begin(), out.end(), t) == out.end())
            out.push_back(t);
    // The earlier migration's tables, emptied and filled again.
    for (int i = 0; TableDesc* t = spcm_earlier_table(i); ++i)
        if (t->open && cdb_in_write(t) && std::find(out.begin(), out.end(), t) == out.end())
            out.push_back(t);
    // The system table, once its step changed it in its bracket.
    for (TableDesc* t = g_state.sys_ac.tables; t; t = t->next)
        if (t->open && cdb_in_write(t))
            out.push_back(t);
    return out;
}

// Opens one write bracket per table for the whole migration: a failure
// undoes every change (cancel_change), a kill is undone by the next
// program that opens the table.  0, or -1 after DBERR (nothing open).
int begin_change(void) {
    std::vector<TableDesc*> begun;
    for (TableDesc* t : change_tables()) {
        if (cdb_begin_write(t) != 0) {
            for (auto it = begun.rbegin(); it != begun.rend(); ++it)
                cdb_cancel_write(*it);
            spcm_say("DBERR");
            return -1;
        }
        begun.push_back(t);
    }
    g_state.change_open = 1;
    return 0;
}

std::string end_record_path(void) {
    return std::string(g_state.app) + "/" + SPCM_END_FILE;
}

// Writes the end record beside its file and stages it into set.  0, or -1
// after E_CRE_FILE.
int stage_end_record(OslSet* set, OslReplace* r) {
    const std::string path = end_record_path();
    const char* text = g_state.delete_old ? "delete\n" : "keep\n";
    if (osl_replace_begin(r, path.c_str(), OSL_MODE_DEFAULT, 0) != 0 ||
        osl_replace_write(r, text, std::strlen(text)) != 0 ||
        osl_set_stage_file(set, r->temp, path.c_str()) != 0) {
        spcm_say("E_CRE_FILE", path.c_str(), std::strerror(r->error ? r->error : errno));
        return -1;
    }
    return 0;
}

// What is left once the change is made: the old tables deleted when asked
// for, tabulon's rebuild, then the end record removed.  1 when tabulon
// failed, else 0.
int finish_run(bool delete_old) {
    StatmoveState* s = &g_state;
    if (delete_old) {
        spcm_say("CV_DELVNT");
        for (TaskDesc& t : s->old_acs)
            spcm_delete_tables(&t);
    }
    // A failed tabulon leaves the migrated tables in place (the old ones may
    // be gone already) but the run reports the failure in its exit code.
    const int failed = spcm_run_tabulon() != 0 ? 1 : 0;
    if (!failed)
        spcm_say("CV_DONE");
    const std::string path = end_record_path();
    if (std::remove(path.c_str()) == 0)
        osl_sync_parent(path.c_str());
    return failed;
}

// A run cut off after its change: finishes it.  -1 when there is no end
// record, else the exit code.
int finish_cut_run(void) {
    FILE* f = std::fopen(end_record_path().c_str(), "r");
    if (!f)
        return -1;
    char line[32] = {};
    const bool read = std::fgets(line, sizeof line, f) != nullptr;
    std::fclose(f);
    spcm_say("CV_FINISH");
    return finish_run(read && std::strncmp(line, "delete", 6) == 0) != 0 ? 1 : 0;
}

// Puts the migration in place as one change of the application
// (platform/os/osl_set): the drawings with their companions and the list of
// the tags made are staged, the tables the run made synced, the removal of
// the run's record staged, and every bracket prepared and named to the set;
// then the change is decided, the files renamed into place, and the
// brackets ended.  A failure or a kill before the decision leaves the
// application as it was (the brackets undone, the staged files removed;
// the record names the tables made for the next run); a kill after it is
// completed by the next program that opens the application.  0: the change
// is made; -1 after a message: nothing of it is (the brackets are still
// open for cancel_change); 1 after DBERR: the change is decided and made
// but a bracket did not end, and its journal is left to the next open.
int commit_change(void) {
    StatmoveState* s = &g_state;
    OslSet set;
    if (osl_set_begin(&set, s->app) != 0) {
        spcm_say("E_CRE_FILE", s->app, std::strerror(errno));
        return -1;
    }
    OslReplace end{};
    end.fd = -1;
    int rc = stage_end_record(&set, &end);
    if (rc == 0)
        rc = spcm_stage_drawings(&set);
    if (rc == 0)
        rc = spcm_stage_made_tags(&set);
    if (rc == 0)
        rc = spcm_stage_made_tables(&set);
    const std::vector<TableDesc*> tables = change_tables();
    for (size_t i = 0; rc == 0 && i < tables.size(); ++i) {
        if (cdb_prepare_write(tables[i], &set) != 0) {
            spcm_say("DBERR");
            rc = -1;
        }
    }
    if (rc == 0 && (osl_set_decide(&set) != 0 || osl_set_apply(&set) != 0)) {
        spcm_say("E_CRE_FILE", set.failed[0] ? set.failed : s->app,
                 std::strerror(set.error ? set.error : EIO));
        rc = -1;
    }
    if (rc == 0) {
        g_state.change_open = 0;
        for (TableDesc* t : tables)
            if (cdb_end_write(t) != 0)
                rc = 1;
        if (rc == 0)
            osl_set_end(&set);
        else
            spcm_say("DBERR");
    }
    osl_set_abort(&set);
    osl_replace_abort(&end);
    spcm_close_made_tags();
    spcm_drop_drawings();
    return rc;
}

void cancel_change(void) {
    if (!g_state.change_open)
        return;
    g_state.change_open = 0;
    std::vector<TableDesc*> tables = change_tables();
    for (auto it = tables.rbegin(); it != tables.rend(); ++it)
        cdb_cancel_write(*it);
}

// The clean-up after the steps (always after a successful command line).
void clean_up(int failed) {
    StatmoveState* s = &g_state;
    spcm_drop_drawings();
    spcm_clear_made_tags();
    cancel_change();
    spcm_release_system_table();
    spcm_release_earlier_tables(0);
    if (failed && s->migration_begun) {
        spcm_say("CV_DELRO");
        for (TaskDesc& t : s->reorg_acs)
            spcm_delete_tables(&t);
    }
    // The other tables a failed run made (old sets, global, sys opened
    // for reading) go too.
    if (failed)
        spcm_drop_made_tables();
    else
        spcm_forget_made_tables();
    spcm_free_acs();
    spcm_free_rows(s->spr_list);
    s->spr_list = nullptr;
    spcm_free_locations(s->locations);
    s->locations = nullptr;
    // The engine is stopped before the tables the drawings' scripts may use.
    scr_stop_engine();
    if (s->cm_loaded) {
        def_free_all();
        anim_close_databases();
        anim_free_field_buffers(&s->cm_ac);
        if (anim_task == &s->cm_ac)
            anim_task = nullptr;
        ac_free_task(&s->cm_ac);
        s->cm_loaded = nullptr;
    }
    path_free(s->app_path);
    path_free(s->root_path);
    s->app_path = s->root_path = nullptr;
    spcm_free_mailboxes(s->mailboxes);
    s->mailboxes = nullptr;
    spcm_close_log();
}

} // namespace

StatmoveState* spcm_state(void) {
    return &g_state;
}

void spcm_reset_state(void) {
    std::memset(&g_state, 0, sizeof g_state);
}

const char* spcm_app_dir(void) {
    return g_state.app;
}

// ---- Messages and output -----------------------------------------------------------

const char* spcm_format(const char* key, const char* a1, const char* a2, const char* a3) {
    StatmoveState* s = &g_state;
    const char* text = msg_lookup(key);
    const char* args[3] = {a1 ? a1 : "", a2 ? a2 : "", a3 ? a3 : ""};
    const int given = a3 ? 3 : a2 ? 2 : a1 ? 1 : 0;
    const int n = text_conversions(text);
    if (n >= 0 && n <= given) {
        fmt_snprintf(s->msg, sizeof s->msg, text, args[0], args[1], args[2]);
        return s->msg;
    }
    // Not usable as a format: the text, then the arguments.
    fmt_snprintf(s->msg, sizeof s->msg, "%s", text);
    for (int i = 0; i < given; ++i) {
        spcm_append_text(s->msg, " ", sizeof s->msg);
        spcm_append_text(s->msg, args[i], sizeof s->msg);
    }
    return s->msg;
}

void spcm_say(const char* key, const char* a1, const char* a2, const char* a3) {
    spcm_print(spcm_format(key, a1, a2, a3));
}

void spcm_print(const char* text) {
    if (!text)
        return;
    StatmoveState* s = &g_state;
    const bool progress = text[0] == '\r';
    if (!progress && s->line_pending) {
        std::fputc('\n', stdout);
        s->line_pending = 0;
    }
    spcm_log_line(text);
    std::fputs(text, stdout);
    if (progress) {
        for (int pad = SPCM_PROGRESS_WIDTH - static_cast<int>(std::strlen(text)); pad > 0; --pad)
            std::fputc(' ', stdout);
        s->line_pending = 1;
    } else if (text[0] == 0 || text[std::strlen(text) - 1] != '\n') {
        // One line end, as in the log: a text that carries its own gets no second.
        std::fputc('\n', stdout);
    }
    std::fflush(stdout);
}

void spcm_log_line(const char* text) {
    StatmoveState* s = &g_state;
    if (!s->log || !text)
        return;
    if (text[0] == '\r')
        ++text;
    std::fputs(text, s->log);
    size_t n = std::strlen(text);
    if (n == 0 || text[n - 1] != '\n')
        std::fputc('\n', s->log);
    std::fflush(s->log);
}

int spcm_open_log(const char* name) {
    StatmoveState* s = &g_state;
    spcm_close_log();
    s->log = std::fopen(name, "w");
    if (!s->log) {
        char cause[256];
        fmt_snprintf(cause, sizeof cause, "%s", std::strerror(errno));
        spcm_say("E_CRE_FILE", name, cause);
        return -1;
    }
    spcm_say("CV_LOGGING", name);
    return 0;
}

void spcm_close_log(void) {
    StatmoveState* s = &g_state;
    if (s->log)
        std::fclose(s->log);
    s->log = nullptr;
}

void spcm_free_acs(void) {
    StatmoveState* s = &g_state;
    spcm_release_earlier_tables(1);
    for (TaskDesc& t : s->old_acs)
        ac_free_task(&t);
    for (TaskDesc& t : s->reorg_acs)
        ac_free_task(&t);
}

// ---- Command line ------------------------------------------------------------------

int spcm_parse_options(int argc, char** argv) {
    StatmoveState* s = &g_state;
    s->app[0] = 0;
    s->log_name[0] = 0;
    s->root[0] = 0;
    s->msg[0] = 0;
    bool ok = true;
    const char* env_root = osl_getenv("QVROOT");
    if (env_root && !copy_fitting(s->root, sizeof s->root, env_root)) {
        spcm_format("INVALARG", env_root);
        ok = false;
    }
    bool app_given = false;
    for (int i = 1; ok && i < argc && argv[i]; ++i) {
        if (!take_argument(argv[i], &app_given)) {
            spcm_format("INVALARG", argv[i]);
            ok = false;
        }
    }
    if (argc < 2 || !ok) {
        spcm_print(s->msg);
        print_usage();
        return -1;
    }
    if (!build_paths())
        return -1;
    // Nothing is made for an application that is not there (not even its
    // log directory).
    OslStat st;
    if (osl_stat(s->app, &st) != 0 || !st.is_dir) {
        spcm_say("CV_NOAPP", s->app);
        path_free(s->app_path);
        path_free(s->root_path);
        s->app_path = s->root_path = nullptr;
        return -1;
    }
    // The library layers find the installation and the application here.
    os_set_root_dir(s->root);
    os_set_app_dir(s->app);
    ac_set_compat(1);
    std::fputs(msg_lookup("CV_HEADING"), stdout);
    for (const char* key : {"CV_WARN1", "CV_WARN2", "CV_WARN3", "CV_WARN4"})
        std::fputs(msg_lookup(key), stdout);
    std::fflush(stdout);
    if (!yn_ask(spcm_format("CV_PROCEED", s->app), YN_DEFAULT_NO)) {
        path_free(s->app_path);
        path_free(s->root_path);
        s->app_path = s->root_path = nullptr;
        return -1;
    }
    s->delete_old = yn_ask(msg_lookup("CV_DEL_VNT"), YN_DEFAULT_YES);
    char log_name[PATH_TEXT_MAX + 1];
    if (s->log_name[0]) {
        fmt_snprintf(log_name, sizeof log_name, "%s", s->log_name);
    } else {
        path_append_dir(s->app_path, "log");
        path_set_name(s->app_path, "statmove.log");
        path_to_text(s->app_path, log_name, sizeof log_name);
        // A missing log directory is made, so the log and the map log can be written.
        path_mkdir(s->app_path);
        path_set_name(s->app_path, "");
        path_append_dir(s->app_path, "..");
    }
    spcm_open_log(log_name);
    return 0;
}

// ---- AC loading --------------------------------------------------------------------

int spcm_load_old_acs(void) {
    StatmoveState* s = &g_state;
    if (s->verbosity)
        spcm_print("Loading Vintrel/Re-org ACs...\n");
    for (TaskDesc& t : s->old_acs)
        ac_free_task(&t);
    for (TaskDesc& t : s->reorg_acs)
        ac_free_task(&t);
    path_append_dir(s->root_path, "ac");
    int rc = 0;
    for (int i = 0; rc == 0 && i < SPCM_OLD_COUNT; ++i)
        rc = parse_ac(spcm_old_ac_names[i], &s->old_acs[i]);
    for (int i = 0; rc == 0 && i < SPCM_REORG_COUNT; ++i)
        rc = parse_ac(spcm_reorg_ac_names[i], &s->reorg_acs[i]);
    path_append_dir(s->root_path, "..");
    path_set_name(s->root_path, "");
    if (rc != 0)
        spcm_print(s->msg);
    return rc;
}

int spcm_load_cm_acs(void) {
    StatmoveState* s = &g_state;
    if (s->verbosity)
        spcm_print("Loading CM/animation ACs.  Opening CM Tables...\n");
    s->cm_loaded = &s->cm_ac;
    ac_free_task(&s->cm_ac);
    char path[PATH_TEXT_MAX + 1];
    path_absolute_text(path, sizeof path, s->root, "ac/graph.ac");
    if (ac_parse_file(path, &s->cm_ac) != 0) {
        spcm_say("E_ACPARSE", path);
        return -1;
    }
    if (s->verbosity)
        spcm_print("Initializing databases\n");
    anim_task = &s->cm_ac;
    const int compat = ac_get_compat();
    int opened = anim_open_databases();
    if (opened != 0 && opened != -3 && compat && ac_env_compat() != 1) {
        // The tag database follows its files: one of the current release
        // does not open with the older columns the compatibility flag asks
        // for.  The flag stays on for the AC files read later.
        anim_close_databases();
        // The descriptions were read with the flag: read them again without.
        tagdb_free_descs();
        ac_set_compat(0);
        opened = anim_open_databases();
    }
    if ((opened == 0 || opened == -3) && compat && ac_env_compat() != 1 && xref_file_is_current()) {
        // The older columns leave the cross-reference rows without their
        // row identifier, which the current file's unique index refuses:
        // such a database is opened with its own columns.
        anim_close_databases();
        // The descriptions were read with the flag: read them again without.
        tagdb_free_descs();
        ac_set_compat(0);
        opened = anim_open_databases();
    }
    ac_set_compat(compat);
    if (opened != 0 && opened != -3) {
        // Later steps need the tag database and the domain list.
        spcm_say("CV_NOTAGDB", s->app);
        return -1;
    }
    if (anim_alloc_field_buffers(&s->cm_ac) != 0) {
        spcm_print(msg_lookup("NOMEMORY"));
        return -1;
    }
    // Display drawings may hold scripts: they load only with the engine.
    const char* missing = scr_install_program_upcalls();
    if (missing) {
        spcm_print(spcm_format("EXP_UPCALL", missing));
        return -1;
    }
    if (scr_start_engine(s->app) != 0) {
        spcm_print(msg_lookup("gro_tsoinit"));
        return -1;
    }
    return 0;
}

// ---- The run -----------------------------------------------------------------------

int spcm_main(int argc, char** argv) {
    StatmoveState* s = &g_state;
    if (msg_init("statmove") < 0) // without the texts nothing could be told
        return msg_report_missing_catalog("statmove", "statmove");
    for (const char* c : {"drafon", "qvcmlib", "grobj"})
        if (msg_load_catalog(c) < 0)
            return msg_report_missing_catalog("statmove", c);
    if (spcm_parse_options(argc, argv) != 0)
        return 1;
    int rc = spcm_load_old_acs();
    // A change of an earlier run that was cut off while it was put in
    // place is completed or undone first: only then does the run's record
    // tell whether its tables stay.
    if (rc == 0 && tagdb_recover_changes(s->app) != 0)
        rc = -1;
    // A run cut off after its change is finished, and that is this run.
    if (rc == 0) {
        const int finished = finish_cut_run();
        if (finished >= 0) {
            clean_up(0);
            return finished;
        }
    }
    if (rc == 0)
        rc = spcm_undo_cut_run();
    if (rc == 0)
        rc = spcm_check_old_ac();
    if (rc == 0)
        rc = spcm_check_reorg_tables();
    if (rc == 0)
        rc = spcm_load_cm_acs();
    if (rc == 0) {
        s->mailboxes = spcm_load_mailboxes();
        // From here on every change is the migration's: one change, kept
        // only when every step and every drawing's save succeeded.
        rc = begin_change();
        if (rc == 0)
            s->migration_begun = 1;
        // An earlier migration's tables are emptied in the change, which
        // fills them again.
        if (rc == 0)
            rc = spcm_empty_earlier_tables();
        // The tags an earlier migration made and nothing refers to any
        // more go (also when the run that undid it was cut off itself).
        if (rc == 0)
            rc = spcm_forget_made_tags();
        if (rc == 0)
            rc = spcm_migrate_spr(&s->spr_list);
    }
    if (rc == 0)
        rc = spcm_migrate_archives(s->spr_list, &s->locations);
    if (rc == 0)
        rc = spcm_migrate_charts(&s->locations);
    if (rc == 0)
        rc = spcm_migrate_spr_charts(s->spr_list, &s->locations);
    if (rc == 0)
        rc = spcm_write_map_log(s->locations);
    if (rc == 0)
        rc = spcm_migrate_aux_columns();
    if (rc == 0)
        rc = spcm_migrate_rules();
    if (rc == 0)
        rc = spcm_migrate_cause_codes();
    if (rc == 0)
        rc = spcm_migrate_factors();
    if (rc == 0)
        rc = spcm_update_system_table();
    // The drawings, the tables and the list of the tags made, as one change.
    int commit_incomplete = 0;
    if (rc == 0) {
        rc = commit_change();
        commit_incomplete = rc == 1;
        if (commit_incomplete)
            rc = 0;
    }
    // The migration is kept: its record went with it.
    if (rc == 0)
        spcm_forget_made_tables();
    int tabulon_failed = 0;
    if (rc == 0)
        tabulon_failed = finish_run(s->delete_old != 0);
    clean_up(rc != 0);
    return rc != 0 || tabulon_failed || commit_incomplete ? 1 : 0;
}
