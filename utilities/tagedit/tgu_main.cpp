// tgu_main: Pictotags' run (see tgu.h): the command line, the tables, the
// script engine, the reference list and the drawings.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "anim/anim.h"
#include "anim/tgrep.h"
#include "base/fmt.h"
#include "base/host.h"
#include "base/msg.h"
#include "base/path.h"
#include "base/uexception.h"
#include "cfgdb/ac_desc.h"
#include "cfgdb/ac_parse.h"
#include "cfgdb/tagdb.h"
#include "cfgdb/tge.h"
#include "graphics/drwname.h"
#include "script/scr_engine.h"
#include "script/scr_init.h"
#include "script/scr_scan.h"
#include "utilities/common/envset.h"
#include "utilities/tagedit/tgu.h"

namespace {

// A catalogue text formatted with text arguments (the text is a format
// only when its conversions take them).
void say(const char* key, const char* a = nullptr, const char* b = nullptr, const char* c = nullptr,
         const char* d = nullptr) {
    // The text of key is formatted with exactly four string arguments. A missing one is passed as
    // an empty string, so no conversion is handed a null pointer.
    char text[4 * TGU_PATH_MAX];
    tge_format(text, sizeof text, tgrep_msg(key), "ssss", a ? a : "", b ? b : "", c ? c : "",
               d ? d : "");
    host_tagedit_log(text);
}

// "%s: %s" with the text of key and an argument.
void say_pair(const char* key, const char* arg) {
    char text[2 * TGU_PATH_MAX];
    fmt_snprintf(text, sizeof text, "%s: %s", tgrep_msg(key), arg ? arg : "");
    host_tagedit_log(text);
}

// The result points into envp or the process environment and is not a copy. Requiring "=" right
// after the name keeps a lookup of QVAPP from matching an entry such as QVAPPX=/a.
const char* env_value(char** envp, const char* name) {
    if (envp == nullptr)
        return std::getenv(name);
    const size_t n = std::strlen(name);
    for (char** e = envp; *e; ++e)
        if (std::strncmp(*e, name, n) == 0 && (*e)[n] == '=')
            return *e + n + 1;
    return nullptr;
}

// The upper-case option letter of an argument, 0 when it has none.
char option_letter(const char* arg) {
    // A null argument, a lone "-" and a word without a leading dash give 0, which lands in the
    // parser's default case and is refused. Both "-u" and "-U" give 'U'.
    if (arg == nullptr || arg[0] != '-' || arg[1] == '\0')
        return 0;
    char c = arg[1];
    return c >= 'a' && c <= 'z' ? (char)(c - 'a' + 'A') : c;
}

// The directory text of a path object, without a closing "/" (the root
// directory keeps it).  False when it does not fit.
bool dir_text(const PathObject* p, char* out) {
    // One character more than the limit leaves room for a closing "/" that is stripped below. The
    // length is therefore tested only after the stripping.
    char buf[TGU_PATH_MAX + 2];
    if (path_to_text(p, buf, sizeof buf) == nullptr)
        return false;
    size_t n = std::strlen(buf);
    // "/a/b/" becomes "/a/b", while n > 1 stops the loop at "/".
    while (n > 1 && buf[n - 1] == '/')
        buf[--n] = '\0';
    if (n > TGU_PATH_MAX)
        return false;
    std::memcpy(out, buf, n + 1);
    return true;
}

// A file name taken in the application directory (an absolute name stands
// as given).  False when the path would be longer than 512 characters.
bool in_app(const TguRun* run, const char* name, char* out) {
    // A name too long for this buffer is cut at 2 * TGU_PATH_MAX + 1 characters, which still
    // exceeds the limit. A shortened path is thus refused below and never used.
    char buf[2 * TGU_PATH_MAX + 2];
    if (name[0] == '/')
        fmt_snprintf(buf, sizeof buf, "%s", name);
    else
        fmt_snprintf(buf, sizeof buf, "%s/%s", run->app, name);
    if (std::strlen(buf) > TGU_PATH_MAX)
        return false;
    std::memcpy(out, buf, std::strlen(buf) + 1);
    return true;
}

// Makes the absolute path object of a directory text.  0; -1 after
// e_invalarg (the argument: too long) or e_nomem.
int make_dir(const char* text, const char* arg, PathObject** obj, char* out) {
    if (std::strlen(text) > TGU_PATH_MAX) {
        say("e_invalarg", arg);
        return -1;
    }
    *obj = path_from_directory(nullptr, text);
    // The object is already stored through obj when its text turns out not to fit. The caller
    // keeps it, and tgu_free_run releases it.
    if (*obj == nullptr || !dir_text(*obj, out)) {
        say("e_nomem");
        return -1;
    }
    return 0;
}

// Callers report the particular mistake first; this adds the usage text and supplies their return
// value.
int usage_error(void) {
    tgu_print_usage();
    return TGU_PARSE_ERROR;
}

// Copies the record's text fields for the grouping test.
void record_of(const TguChange* c, TgeRecord* r) {
    tge_record_from_bytes(r, c->record);
}

// The up-call records every program installs.  0, or -1 after a message.
int install_upcalls(void) {
    // A null result means success; otherwise the returned text goes into the message.
    const char* first = scr_install_program_upcalls();
    if (first == nullptr)
        return 0;
    say_pair("e_noscript", first);
    return -1;
}

// The entries are positional: setup, cleanup, tag information. The table has static storage, so
// the pointer given to scr_set_program_hooks stays valid after tgu_main returns.
const ScrProgramHooks k_own_routines = {tgu_setup_extensions, tgu_cleanup_extensions,
                                        tgu_tag_rtdb_info};

} // namespace

// ---- Command line ----------------------------------------------------------------

void tgu_print_usage(void) {
    // The usage lines are numbered keys, pictotags_use1, pictotags_use2 and so on. The loop ends
    // at the first number whose lookup gives null or just the key itself, so the catalogue's
    // numbering must have no gaps.
    for (int i = 1;; ++i) {
        char key[32];
        fmt_snprintf(key, sizeof key, "pictotags_use%d", i);
        const char* text = tgrep_msg(key);
        if (text == nullptr || strcasecmp(text, key) == 0)
            break;
        std::fputs(text, stdout);
    }
    std::fflush(stdout);
}

// Fills run from the environment and then the arguments, which take precedence. The run is zeroed
// before anything can fail, so tgu_free_run may be called on it whatever is returned. The
// catalogue comes before the checks because their messages need its texts, and the directories
// before the file names because in_app builds on run->app.
int tgu_parse_options(int argc, char** argv, char** envp, TguRun* run) {
    std::memset(run, 0, sizeof *run);
    const char* root = env_value(envp, "QVROOT");
    const char* app = env_value(envp, "QVAPP");
    // These name the source of each directory for e_invalarg: the variable's name, until an option
    // replaces it with the whole argument.
    const char* root_arg = "QVROOT";
    const char* app_arg = "QVAPP";
    // The root decides where the texts are: it is settled first (a root
    // text too long to be used leaves the texts to the environment's).
    for (int i = 1; i < argc; ++i)
        if (option_letter(argv[i]) == 'P') {
            // The value follows the letter directly, as in "-P/x". The last -P wins, and a bare
            // "-P" replaces the environment's root with an empty text.
            root = argv[i] + 2;
            root_arg = argv[i];
        }
    const char* texts =
        root && std::strlen(root) <= TGU_PATH_MAX ? root : env_value(envp, "QVROOT");
    msg_set_root(texts ? texts : "");
    if (msg_load_catalog("pictotags") < 0) { // without the texts nothing could be told
        msg_report_missing_catalog("pictotags", "pictotags");
        return TGU_PARSE_ERROR;
    }
    if (argc < 2) {
        say("e_noinpf");
        return usage_error();
    }
    const char* input = nullptr;
    const char* input_arg = nullptr;
    const char* log = nullptr;
    const char* log_arg = nullptr;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        switch (option_letter(a)) {
        case 'A':
            app = a + 2;
            app_arg = a;
            break;
        case 'I':
            input = a + 2;
            input_arg = a;
            break;
        case 'O':
            log = a + 2;
            log_arg = a;
            break;
        case 'P':
            break;
        case 'U':
            run->update = 1;
            break;
        case 'V':
            // A bare -V means level 1, "-V3" means 3, and a value that does not start with a
            // number gives 0 through atoi.
            run->verbose = a[2] ? std::atoi(a + 2) : 1;
            break;
        case 'W':
            break;
        default:
            say("e_invalarg", a ? a : "");
            return usage_error();
        }
    }
    if (make_dir(root ? root : "", root_arg, &run->root_path, run->root) != 0 ||
        make_dir(app ? app : "", app_arg, &run->app_path, run->app) != 0)
        return usage_error();
    if (input == nullptr || input[0] == '\0') {
        say("e_noinpf");
        return usage_error();
    }
    if (!in_app(run, input, run->input)) {
        say("e_invalarg", input_arg);
        return usage_error();
    }
    // Without a log name, or with an empty one, run->log stays empty and the log writer sends its
    // messages to standard output.
    if (log != nullptr && log[0] != '\0' && !in_app(run, log, run->log)) {
        say("e_invalarg", log_arg);
        return usage_error();
    }
    return TGU_PARSE_OK;
}

// ---- Tables ------------------------------------------------------------------------

int tgu_open_tables(TguRun* run) {
    char path[TGU_PATH_MAX + 16];
    fmt_snprintf(path, sizeof path, "%s/ac/graph.ac", run->root);
    run->graph = new (std::nothrow) TaskDesc{};
    if (run->graph == nullptr) {
        say("e_nomem");
        return -1;
    }
    if (ac_parse_file(path, run->graph) != 0) {
        say_pair("e_acparser", path);
        tgu_close_tables(run);
        return -1;
    }
    // The global anim_task refers to this description from here until tgu_close_tables clears it.
    anim_task = run->graph;
    if (anim_alloc_field_buffers(run->graph) != 0) {
        say("e_nomem");
        tgu_close_tables(run);
        return -1;
    }
    struct {
        const char* name;
        TableDesc** slot;
    } tables[] = {{"chart", &run->chart}, {"pen", &run->pen}};
    for (auto& t : tables) {
        TableDesc* desc = anim_find_ct(run->graph, t.name);
        if (desc == nullptr) {
            say_pair("e_noac", t.name);
            tgu_close_tables(run);
            return -1;
        }
        // The slot in run is filled only after the open succeeds. If "pen" fails, run->chart is
        // set and run->pen is still null, so tgu_close_tables closes just the table that was
        // opened.
        if (tagdb_open_table(run->app, desc, 0) != 0) {
            say_pair("e_opendb", t.name);
            tgu_close_tables(run);
            return -1;
        }
        *t.slot = desc;
    }
    return 0;
}

// Works on a partly opened run and may be called again, since each pointer is nulled after its
// release. The tables go first because their descriptions were found inside the graph task that is
// freed afterwards.
void tgu_close_tables(TguRun* run) {
    for (TableDesc** t : {&run->chart, &run->pen}) {
        if (*t != nullptr)
            tagdb_close_table(*t);
        *t = nullptr;
    }
    if (run->graph == nullptr)
        return;
    anim_free_field_buffers(run->graph);
    // Cleared only if it still refers to this task, so a different current task is left alone.
    if (anim_task == run->graph)
        anim_task = nullptr;
    ac_free_task(run->graph);
    delete run->graph;
    run->graph = nullptr;
}

// ---- The reference list ------------------------------------------------------------

void tgu_free_changes(TguChange* list) {
    while (list != nullptr) {
        TguChange* next = list->next;
        delete list;
        list = next;
    }
}

// Refused when the old tag carries the flag 'M' and the mask has at least one of the bits 0x01,
// 0x20 or 0x40. With 'M', a mask of 0x22 is refused and 0x02 is not.
int tgu_member_refused(const TgeHeader* header) {
    return std::strchr(header->old_tag.flags, 'M') != nullptr && (header->mask & 0x61) != 0 ? 1 : 0;
}

// Reads the whole reference list into run->changes before any drawing is touched. Each record is
// put at the head, so the list runs in the reverse order of the file.
int tgu_read_changes(TguRun* run) {
    unsigned char bytes[TGEF_RECORD_SIZE];
    int rc = tge_read_record_at(run->work, bytes);
    for (; rc == 0; rc = tge_read_record(run->work, bytes)) {
        TguChange* c = new (std::nothrow) TguChange;
        if (c == nullptr) {
            say("e_nomem");
            rc = -1;
            break;
        }
        std::memcpy(c->record, bytes, sizeof c->record);
        c->done = 0;
        c->next = run->changes;
        run->changes = c;
    }
    // -2 is the regular end of the list, also when there was no record at all. Any other code,
    // including the -1 set above when memory runs out, discards what was read.
    if (rc == -2)
        return 0;
    // A part of the list is no base for changing drawings.
    say("e_readlist", run->input);
    tgu_free_changes(run->changes);
    run->changes = nullptr;
    return -1;
}

// Handles the changes drawing by drawing: the first record not yet done names the drawing, and the
// inner loop applies every record for the same one. With records for A, B, A, drawing A is opened
// once for both of its records, then B. Returns 0 only if everything succeeded.
int tgu_process_changes(TguRun* run) {
    int result = 0;
    if (run->update && tgu_commit_begin(run) != 0)
        return 1;
    for (TguChange* c = run->changes; c != nullptr; c = c->next) {
        if (c->done)
            continue;
        TgeRecord first;
        record_of(c, &first);
        bool failed = false;
        // The domain and the drawing become path components.
        if (!drw_plain_name(first.xref.domain) || !drw_plain_name(first.xref.tblnam)) {
            say("e_badref", first.xref.domain, first.xref.tblnam, first.xref.recid,
                first.xref.ctname);
            failed = true;
        } else {
            errno = 0;
            // Forgets earlier messages, so that tgu_log_first_cause below gives the errno of the
            // first message this load produces, or 0 if there was none.
            tgu_log_mark_cause();
            run->drawing = tgrep_open_drawing(run->app, first.xref.domain, first.xref.tblnam);
            failed = run->drawing == nullptr;
            // A load that failed on a call of the system: its cause.
            if (failed && tgu_log_first_cause() != 0)
                tgu_say_cause("e_nogfile", first.xref.domain, tgu_log_first_cause(),
                              first.xref.tblnam);
        }
        // Starts at c itself, so the first record is applied here too. Records are marked done
        // even when the drawing could not be opened, which keeps a failed drawing from being tried
        // and reported once per record.
        for (TguChange* n = c; n != nullptr; n = n->next) {
            if (n->done)
                continue;
            TgeRecord r;
            record_of(n, &r);
            if (std::strcmp(r.xref.domain, first.xref.domain) != 0 ||
                std::strcmp(r.xref.tblnam, first.xref.tblnam) != 0)
                continue;
            n->done = 1;
            if (run->drawing != nullptr &&
                tgrep_update_drawing(run->drawing, &r, &run->work->header, 0) == -1)
                failed = true;
        }
        // A drawing is saved into the run's change only while the run can
        // still be kept; the others are checked and reported all the same.
        if (run->drawing != nullptr && run->update && !failed && result == 0 &&
            tgu_commit_save(run, run->drawing) != 0)
            failed = true;
        if (run->drawing != nullptr)
            tgrep_close_drawing(&run->drawing, 0);
        if (failed)
            result = 1;
    }
    // One failed drawing makes keep 0, which cancels the table writes and removes the temporaries
    // of all drawings saved so far.
    if (run->update && tgu_commit_end(run, result == 0 ? 1 : 0, run->handed) != 0)
        result = 1;
    return result;
}

// Also serves a run that stopped halfway. The open commit is cancelled before tgu_close_tables
// because cancelling still uses the chart and pen descriptions.
void tgu_free_run(TguRun* run) {
    if (run->drawing != nullptr)
        tgrep_close_drawing(&run->drawing, 0);
    if (run->commit != nullptr)
        tgu_commit_end(run, 0, nullptr);
    tgu_free_changes(run->changes);
    run->changes = nullptr;
    tge_free_work_file(run->work);
    run->work = nullptr;
    tgu_close_tables(run);
    path_free(run->root_path);
    path_free(run->app_path);
    run->root_path = run->app_path = nullptr;
}

// ---- Own versions of the script layer's routines -------------------------------------

int tgu_setup_extensions(void) {
    uException::reset();
    // Whatever is thrown here, by raise or by the setup itself, ends in the catch-all and becomes
    // -1, so no exception leaves this function.
    try {
        int r = scr_setup_extensions_impl(scr_engine(), scr_extension_dispatch);
        if (r != 0)
            uException::raise(r, "%s", tgrep_msg("CANT_SETUP_QUARVANE_EXT"));
    } catch (...) {
        uException::check();
        return -1;
    }
    return 0;
}

int tgu_cleanup_extensions(void) {
    uException::reset();
    try {
        int r = scr_cleanup_extensions_impl(scr_engine());
        if (r != 0)
            uException::raise(r, "%s", tgrep_msg("CANT_CLEANUP_QUARVANE_E"));
    } catch (...) {
        uException::check();
        return -1;
    }
    return 0;
}

// Gives no tag information for any name: the result is zeroed and the call reports failure.
int tgu_tag_rtdb_info(const char*, ScrTagInfo* out) {
    if (out != nullptr)
        std::memset(out, 0, sizeof *out);
    return -1;
}

// ---- Main ----------------------------------------------------------------------------

int tgu_main(int argc, char** argv, char** envp) {
    TguRun run;
    if (tgu_parse_options(argc, argv, envp, &run) != TGU_PARSE_OK) {
        tgu_free_run(&run);
        return 1;
    }
    // Messages from option parsing come before this, when no log path is set yet.
    tgu_log_set_path(run.log);
    for (const char* c : {"grobj", "gobj", "qvcmlib"})
        msg_load_catalog(c);
    lib_verbose = run.verbose;
    ac_set_app_dir(run.root);
    // Failure is the default, so each jump to done returns 1 unless tgu_process_changes has set
    // the result.
    int result = 1;
    bool hooked = false;
    // The tables are opened only for an updating run; a checking run leaves chart and pen null.
    if (install_upcalls() != 0 || (run.update && tgu_open_tables(&run) != 0))
        goto done;
    scr_set_program_hooks(&k_own_routines);
    if (scr_start_engine(run.app) != 0) {
        say("e_noscript");
        goto done;
    }
    run.engine_started = 1;
    scr_log_messages_begin();
    hooked = true;
    run.work = tge_open_work_file(run.input);
    if (run.work == nullptr)
        goto done;
    if (tgu_member_refused(&run.work->header)) {
        say("e_membtag", run.work->header.old_tag.name);
        goto done;
    }
    if (tgu_read_changes(&run) != 0)
        goto done;
    // Borrowed from the environment, not owned by run; tgu_commit_end splits it into table paths
    // at the newlines.
    run.handed = env_value(envp, TGE_HANDED_TABLES);
    result = tgu_process_changes(&run);
done:
    // Both steps are undone only if they were reached, in the reverse order of their start.
    if (hooked)
        scr_log_messages_end();
    if (run.engine_started)
        scr_stop_engine();
    tge_free_work_file(run.work);
    run.work = nullptr;
    tgu_free_run(&run);
    ac_set_app_dir(nullptr);
    // Closed last, so that messages from the cleanup above can still reach the log file.
    tgu_log_close();
    return result;
}
