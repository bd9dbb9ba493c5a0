// exp_main: Pictoship's run (see exp.h): the command line, the start-up,
// the script engine and the clean-up.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <strings.h>

#include "anim/anim.h"
#include "anim/anim_db.h"
#include "anim/sp.h"
#include "base/def.h"
#include "base/fmt.h"
#include "base/host.h"
#include "base/key.h"
#include "base/msg.h"
#include "base/path.h"
#include "cfgdb/ac_cat.h"
#include "cfgdb/ac_desc.h"
#include "cfgdb/ac_parse.h"
#include "cfgdb/tagdb.h"
#include "graphics/drw.h"
#include "script/scr_engine.h"
#include "script/scr_init.h"
#include "utilities/common/envset.h"
#include "utilities/export/exp.h"

namespace {

// Compares the whole name up to the "=", so looking for "QVAPP" passes over "QVAPP2=x". The
// process environment is asked only when envp is null; a name that a given envp lacks yields null.
// The result points into the environment and is not a copy.
const char* env_value(char** envp, const char* name) {
    if (envp == nullptr)
        return std::getenv(name);
    const size_t n = std::strlen(name);
    for (char** e = envp; *e; ++e)
        if (std::strncmp(*e, name, n) == 0 && (*e)[n] == '=')
            return *e + n + 1;
    return nullptr;
}

// A lone "-" or "/" counts as an option too; its letter is then the terminating zero, which
// exp_parse_options refuses as unknown. An empty argument is no option and ends the options.
bool is_option(const char* arg) {
    return arg != nullptr && (arg[0] == '-' || arg[0] == '/');
}

// Needs an argument that is_option accepted, so that arg[1] is at worst the terminator. Only a to
// z are folded, independent of the locale.
char option_letter(const char* arg) {
    char c = arg[1];
    return c >= 'a' && c <= 'z' ? (char)(c - 'a' + 'A') : c;
}

// A catalogue text formatted with one text argument (a text that does not
// take exactly one "%s" stands as it is, followed by the argument).
void say(const char* key, const char* arg) {
    const char* format = msg_lookup(key);
    // The longest argument say_failed builds has 2 * 512 + 63 = 1087 characters, so these 1280
    // bytes leave 193 for the catalogue's words and the terminator.
    char text[2 * EXP_PATH_MAX + 256];
    if (fmt_format_ok(format, "s"))
        fmt_snprintf(text, sizeof text, format, arg ? arg : "");
    else
        fmt_snprintf(text, sizeof text, "%s %s", format, arg ? arg : "");
    host_show_message(text, msg_lookup("ERROR"));
}

// A start-up failure with the file and the cause.
void say_failed(const char* key, const char* file, const char* cause) {
    char both[2 * EXP_PATH_MAX + 64];
    fmt_snprintf(both, sizeof both, "%s (%s)", file, cause);
    say(key, both);
}

// The absolute directory text of dir (an empty text: the current
// directory), without a closing "/".  False when it cannot be made or is
// too long.
bool absolute_dir(const char* dir, char* out) {
    PathObject* p = path_from_directory(nullptr, dir);
    char buf[PATH_TEXT_MAX + 2];
    bool ok = p != nullptr && path_to_text(p, buf, sizeof buf) != nullptr;
    path_free(p);
    if (!ok)
        return false;
    // Closing slashes go before the length is tested, so they do not count towards EXP_PATH_MAX:
    // "/app//" becomes "/app". The n > 1 keeps the file system root "/" from becoming empty.
    size_t n = std::strlen(buf);
    while (n > 1 && buf[n - 1] == '/')
        buf[--n] = '\0';
    if (n > EXP_PATH_MAX)
        return false;
    std::memcpy(out, buf, n + 1);
    return true;
}

int usage_error(void) {
    exp_print_usage();
    return EXP_PARSE_ERROR;
}

// The up-call records every program installs.  0, or -1 after naming the
// first record or entry left missing.
int install_upcalls(void) {
    const char* first = scr_install_program_upcalls();
    if (first == nullptr)
        return 0;
    say("EXP_UPCALL", first);
    return -1;
}

// Settles the root before any text is looked up: the catalogues are below it.
// The root's text is returned.
const char* set_message_root(int argc, char** argv, char** envp) {
    const char* root = env_value(envp, "QVROOT");
    for (int i = 1; i < argc && is_option(argv[i]); ++i)
        if (option_letter(argv[i]) == 'P') {
            // A glued value wins; otherwise the next argument is taken and skipped, unless it
            // begins with "-". A bare "-P" before "-I" therefore leaves the root as it was.
            if (argv[i][2])
                root = argv[i] + 2;
            else if (i + 1 < argc && argv[i + 1][0] != '-')
                root = argv[++i];
        }
    if (root == nullptr || *root == '\0')
        root = "/qvroot";
    msg_set_root(root);
    return root;
}

} // namespace

// ---- Command line ----------------------------------------------------------------

void exp_print_usage(void) {
    for (int i = 1;; ++i) {
        char key[32];
        fmt_snprintf(key, sizeof key, "PICTOSHIP_USE%d", i);
        const char* text = msg_lookup(key);
        // A lookup that gives back null or the key itself marks the end, so the usage keys must be
        // numbered from 1 without a gap: a missing PICTOSHIP_USE3 would hide PICTOSHIP_USE4.
        if (text == nullptr || strcasecmp(text, key) == 0)
            break;
        // Written with fputs, not as a format, so a "%" in a usage text is printed unchanged.
        std::fputs(text, stdout);
    }
    std::fflush(stdout);
}

int exp_pattern_ok(const char* pattern) {
    if (pattern == nullptr || pattern[0] == '\0')
        return 0;
    // Only the complete texts "." and ".." are refused here; "..a" passes, and "sub/a.g" fails at
    // the separator test below.
    if (std::strcmp(pattern, ".") == 0 || std::strcmp(pattern, "..") == 0)
        return 0;
    return std::strpbrk(pattern, "/\\") == nullptr ? 1 : 0;
}

// Works in three steps: the options, then a check of every pattern, then the two directories,
// which are made absolute last because a later -A or -P may still replace an earlier one. Nothing
// is allocated here, so a caller may drop run after an error without exp_free_run.
int exp_parse_options(int argc, char** argv, char** envp, ExpRun* run) {
    std::memset(run, 0, sizeof *run);
    run->mode = EXP_MODE_EXPORT;
    run->flags = EXP_FLAGS_ALL;
    const char* root = "/qvroot";
    const char* env_root = env_value(envp, "QVROOT");
    if (env_root != nullptr && *env_root)
        root = env_root;
    const char* app = env_value(envp, "QVAPP");
    // These remember where each directory came from, so that an error names the option as typed,
    // or the environment variable when no option replaced it.
    const char* root_arg = "QVROOT";
    const char* app_arg = "QVAPP";
    int i = 1;
    for (; i < argc && is_option(argv[i]); ++i) {
        const char* a = argv[i];
        const char* value = a + 2;
        // "-A dir" and "-P dir": a directory given as the next argument.
        const char letter = option_letter(a);
        // The letter is tested before *value because a lone "-" has no character at a + 2 to read.
        // A next argument beginning with "/" is accepted, so "-P /opt/qv" takes "/opt/qv" as the
        // directory and not as an option.
        if ((letter == 'A' || letter == 'P') && !*value && i + 1 < argc && argv[i + 1][0] != '-')
            value = argv[++i];
        switch (letter) {
        case 'A':
            if (*value) {
                app = value;
                app_arg = a;
            }
            break;
        case 'I':
            run->mode = EXP_MODE_IMPORT;
            break;
        case 'P':
            if (*value) {
                root = value;
                root_arg = a;
            }
            break;
        case 'V':
            // atoi gives 0 for a missing or non-numeric value, so "-V", "-V0" and "-Vx" all become
            // 1, while "-V3" stays 3.
            run->verbose = std::atoi(a + 2);
            if (run->verbose == 0)
                run->verbose = 1;
            break;
        case 'X':
            run->flags = EXP_FLAGS_GRAPHICS;
            break;
        case 'Y':
            run->flags = EXP_FLAGS_ANIMATION;
            break;
        default:
            say("EXP_BADOPT", a);
            return usage_error();
        }
    }
    if (i < argc) {
        // Points into argv, which must therefore outlive run.
        run->patterns = argv + i;
        run->pattern_count = argc - i;
    }
    for (int k = 0; k < run->pattern_count; ++k) {
        const char* p = run->patterns[k];
        // Arguments that look like options are let through because run_all skips them; they still
        // count in pattern_count.
        if (!is_option(p) && !exp_pattern_ok(p)) {
            say("EXP_BADPATTERN", p);
            return usage_error();
        }
    }
    if (!absolute_dir(root, run->root)) {
        say("EXP_BADOPT", root_arg);
        return usage_error();
    }
    // Without -A and QVAPP the empty text makes the current directory the application.
    if (!absolute_dir(app ? app : "", run->app)) {
        say("EXP_BADOPT", app_arg);
        return usage_error();
    }
    return EXP_PARSE_OK;
}

// ---- Start-up and clean-up ---------------------------------------------------------

int exp_load_startup(ExpRun* run) {
    // The library reads the directories from the environment.
    if (!os_set_root_dir(run->root) || !os_set_app_dir(run->app)) {
        say("EXP_NOMEM", run->root);
        return -1;
    }
    if (ac_load_titles(run->root, 2) != 0) {
        char titles[EXP_PATH_MAX + 16];
        fmt_snprintf(titles, sizeof titles, "%s/ac", run->root);
        say_failed("EXP_NOTITLES", titles, msg_lookup("EXP_CAUSE_READ"));
        return -1;
    }
    run->titles_loaded = 1;
    char path[EXP_PATH_MAX + 32];
    char rel[EXP_PATH_MAX + 32];
    // The root has at most 512 characters and "/ac/graph.ac" adds 12, so the 544 bytes are enough.
    fmt_snprintf(rel, sizeof rel, "%s/ac/graph.ac", run->root);
    path_absolute_text(path, sizeof path, nullptr, rel);
    // run owns the task from here on, so a failed parse below is cleaned up by exp_free_run.
    run->graph = new (std::nothrow) TaskDesc{};
    if (run->graph == nullptr) {
        say("EXP_NOMEM", path);
        return -1;
    }
    if (ac_parse_file(path, run->graph) != 0) {
        say_failed("EXP_NOGRAPHAC", path, msg_lookup("EXP_CAUSE_PARSE"));
        return -1;
    }
    anim_task = run->graph;
    int rc = anim_open_databases();
    // Set before the result is looked at, so that exp_free_run also closes what a failed opening
    // left behind.
    run->databases_open = 1;
    if (rc != 0 && rc != -3) {
        say_failed("EXP_NODB", run->app, msg_lookup("EXP_CAUSE_DB"));
        return -1;
    }
    if (anim_alloc_field_buffers(run->graph) != 0) {
        say("EXP_NOMEM", path);
        return -1;
    }
    run->drawing = drw_new(nullptr);
    if (run->drawing == nullptr) {
        say("EXP_NOMEM", run->app);
        return -1;
    }
    return 0;
}

// Can follow a start-up that stopped at any step: each part is released only when its pointer or
// flag says it was made, and these are reset afterwards. run must have been cleared by
// exp_parse_options first.
void exp_free_run(ExpRun* run) {
    if (run->drawing != nullptr) {
        // The loops point these at run's own arrays or at a local buffer, not at memory of the
        // record, so they are cleared before the record is freed.
        run->drawing->domain = nullptr;
        run->drawing->name = nullptr;
        drw_free(run->drawing);
        run->drawing = nullptr;
    }
    sp_free_all_records();
    if (run->databases_open)
        anim_close_databases();
    run->databases_open = 0;
    if (run->titles_loaded) {
        // The open tables are reached through the title list, so they must be closed before
        // ac_free_titles takes it away.
        for (int i = 0; i < ac_title_count(); ++i)
            for (TableDesc* t = ac_title_tasks()[i].tables; t; t = t->next)
                if (t->open)
                    tagdb_close_table(t);
        ac_free_titles();
    }
    run->titles_loaded = 0;
    def_free_all();
    if (run->graph != nullptr) {
        // The buffers are released through the task, hence before the task itself.
        anim_free_field_buffers(run->graph);
        // The library's global must not keep pointing at the task deleted below; a task set by
        // someone else is left alone.
        if (anim_task == run->graph)
            anim_task = nullptr;
        ac_free_task(run->graph);
        delete run->graph;
        run->graph = nullptr;
    }
    // The tag tables' descriptions hold entries of the key lists: both go,
    // so that a later run in the same process loads them afresh.
    tagdb_free_descs();
    acp_free_keys();
}

// ---- Main ----------------------------------------------------------------------------

int exp_main(int argc, char** argv, char** envp) {
    const char* texts = set_message_root(argc, argv, envp);
    (void)texts;
    if (msg_init("drafon") < 0) // without the texts nothing could be told
        return msg_report_missing_catalog("pictoship", "drafon");
    // "parsers": the words of the interchange reader's errors.
    for (const char* c : {"qvcmlib", "grobj", "gobj", "parsers"})
        msg_load_catalog(c);
    // Cross-references are written at once, not queued for a save.
    anim_xref_queueing = 0;
    ExpRun run;
    if (exp_parse_options(argc, argv, envp, &run) != EXP_PARSE_OK)
        return 1;
    lib_verbose = run.verbose;
    ac_set_app_dir(run.root);
    int failed = 0;
    // When the up-calls fail the start-up is not tried; exp_free_run then meets a run that holds
    // only the parsed options.
    if (install_upcalls() != 0 || exp_load_startup(&run) != 0) {
        failed = 1;
    } else {
        // A failed engine start does not end the run: the files are still handled, but the exit
        // code is 1 and the engine is not stopped later.
        if (scr_start_engine(run.app) != 0) {
            host_show_message(msg_lookup("gro_tsoinit"), msg_lookup("gro_error"));
            failed = 1;
        } else {
            run.engine_started = 1;
        }
        // The count is reduced to 0 or 1 because an exit status commonly keeps only its low 8
        // bits, where 256 failed files would read as success.
        int n = run.mode == EXP_MODE_IMPORT ? exp_import_drawings(&run) : exp_export_drawings(&run);
        if (n != 0)
            failed = 1;
        if (run.engine_started && scr_stop_engine() != 0) {
            host_show_message(msg_lookup("gro_tsoterm"), msg_lookup("gro_error"));
            failed = 1;
        }
    }
    // Reached after success and failure alike, once the engine has been stopped.
    exp_free_run(&run);
    ac_set_app_dir(nullptr);
    return failed;
}
