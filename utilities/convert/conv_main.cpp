// conv_main: Pictomorph's run: start-up, the AC files, the tag database,
// the conversion of every domain and the clean-up.
//
// The run changes nothing before it knows it can finish: the tag database
// is opened once and closed again before the old cross-reference rows are
// removed, and the old tables are dropped only when every drawing was
// converted and saved.
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "anim/anim.h"
#include "anim/anim_db.h"
#include "base/fmt.h"
#include "base/msg.h"
#include "cfgdb/ac_cat.h"
#include "cfgdb/ac_desc.h"
#include "cfgdb/ac_parse.h"
#include "cfgdb/cdb.h"
#include "cfgdb/tagdb.h"
#include "script/scr_engine.h"
#include "script/scr_init.h"
#include "utilities/common/dbclean.h"
#include "utilities/common/envset.h"
#include "utilities/convert/conv.h"
#include "base/host.h"

namespace {

const char* env_value(char** envp, const char* name) {
    const size_t n = std::strlen(name);
    for (char** e = envp; e && *e; ++e)
        if (std::strncmp(*e, name, n) == 0 && (*e)[n] == '=')
            return *e + n + 1;
    return nullptr;
}

// A catalogue text with one "%s" formatted with arg, or fallback when the
// text does not take exactly that.
void format_key(char* out, size_t size, const char* key, const char* fallback, const char* arg) {
    const char* format = msg_lookup(key);
    if (!format || std::strcmp(format, key) == 0 || !fmt_format_ok(format, "s"))
        format = fallback;
    fmt_snprintf(out, size, format, arg);
}

// The three up-call records, as every program installs them.  0, or 1
// after naming the first record or entry left missing.
int install_upcalls(void) {
    const char* first = scr_install_program_upcalls();
    if (!first)
        return 0;
    char text[256];
    format_key(text, sizeof text, "CONV_UPCALL",
               "The %s calls of the graphics layer are not installed.\n", first);
    host_show_message(text, msg_lookup("gro_error"));
    return 1;
}

// The cross-reference table as the catalogue knows it: the file name of
// the tag database's xref CT, upper case.
void xref_table_name(char* out, size_t size) {
    const TableDesc* t = tagdb_table(TAGDB_XREF);
    const char* file = t && t->file ? t->file : "QVXREF";
    size_t i = 0;
    for (; file[i] && i + 1 < size; ++i)
        out[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(file[i])));
    out[i] = 0;
}

void close_rtg_tables(TaskDesc* rtg) {
    for (TableDesc* t = rtg ? rtg->tables : nullptr; t; t = t->next)
        while (t->open)
            if (tagdb_close_table(t) != 0 || t->open) {
                cdb_close(t);
                break;
            }
}

void free_task(TaskDesc* task) {
    if (!task)
        return;
    ac_free_task(task);
    delete task;
}

// Opens the animation databases; prints CONV_NOTAG with the application
// directory on failure (the tag database names the table that failed).
// 0 or -1.
int open_databases(const char* app) {
    int rc = anim_open_databases();
    if (rc == 0 || rc == -3)
        return 0;
    anim_close_databases();
    char text[CONV_DIR_MAX + 128];
    format_key(text, sizeof text, "CONV_NOTAG",
               "Nothing was converted: the tag database of %s cannot be opened.\n", app);
    host_show_message(text, msg_lookup("gro_error"));
    return -1;
}

// Prints the drawings that were not converted: the old tables stay.
void report_failed(const ConvRun& run) {
    if (run.failed.empty())
        return;
    char text[256];
    char count[16];
    std::snprintf(count, sizeof count, "%zu", run.failed.size());
    format_key(text, sizeof text, "CONV_FAILED",
               "%s drawing(s) could not be converted:\n", count);
    std::fputs(text, stdout);
    for (const std::string& p : run.failed)
        std::printf("    %s\n", p.c_str());
    if (!run.opt.has_spec) {
        const char* kept = msg_lookup("CONV_KEPT");
        std::fputs(std::strcmp(kept, "CONV_KEPT") == 0
                       ? "The old animation tables are kept.\n"
                       : kept,
                   stdout);
    }
}

// The number of old animation tables the application has (those open).
int old_table_count(const ConvRun& run) {
    int n = 0;
    for (const TableDesc* t = run.rtg ? run.rtg->tables : nullptr; t; t = t->next)
        n += t->open ? 1 : 0;
    return n;
}

// Reads the record of conversions and refuses an application converted
// before.  0 to go on, else the exit code after the message.
int check_converted_before(ConvRun& run) {
    if (conv_mark_load(&run) != 0) {
        std::printf("Nothing was converted: the record of conversions %s/%s cannot be read "
                    "(%s).\n",
                    run.opt.app, CONV_MARK_FILE, std::strerror(errno ? errno : EIO));
        return 1;
    }
    if (old_table_count(run) > 0)
        return 0;
    if (!run.marks.empty()) {
        // Killed while the old tables were dropped: the drop is finished
        // (opening the catalogue completes or undoes a statement cut off),
        // then the record goes.
        if (dbc_drop_old_tables(run.opt.app) != 0)
            return 1;
        if (conv_mark_remove(&run) != 0) {
            std::printf("%s/%s cannot be removed (%s).\n", run.opt.app, CONV_MARK_FILE,
                        std::strerror(errno));
            return 1;
        }
        std::printf("The conversion of %s is complete.\n", run.opt.app);
        return 1;
    }
    std::printf("Nothing to convert: %s has no old animation tables (it was converted "
                "before, or never had any). Nothing was changed.\n",
                run.opt.app);
    return 1;
}

// Steps after the start-up: XREF clean-up, conversion, drops.  The exit code.
int convert_application(ConvRun& run) {
    if (int refused = check_converted_before(run))
        return refused;
    // The tag database must open before anything is changed.
    if (open_databases(run.opt.app) != 0)
        return 1;
    char xref[40];
    xref_table_name(xref, sizeof xref);
    anim_close_databases();
    if (!run.opt.has_spec && dbc_clear_old_xref(run.opt.app, xref) != 0)
        run.failures++;
    if (open_databases(run.opt.app) != 0)
        return 1;
    if (run.opt.verbose)
        std::printf("Initializing databases\n");
    if (anim_alloc_field_buffers(run.graph) != 0) {
        anim_close_databases();
        host_show_message(msg_lookup("nomem"), msg_lookup("gro_error"));
        return 1;
    }
    static const char* const all[] = {"*.g", "*.gp", "*.tss"};
    if (run.opt.has_spec) {
        if (conv_convert_domain(&run, run.opt.spec) != 0)
            run.failures++;
    } else {
        for (const char* p : all)
            if (conv_convert_domain(&run, p) != 0)
                run.failures++;
    }
    anim_close_databases();
    close_rtg_tables(run.rtg);
    report_failed(run);
    if (!run.opt.has_spec && run.failed.empty() && run.failures == 0) {
        if (dbc_drop_old_tables(run.opt.app) != 0) {
            run.failures++;
        } else if (conv_mark_remove(&run) != 0) {
            // The tables are gone: the next run only removes the record.
            std::printf("%s/%s cannot be removed (%s).\n", run.opt.app, CONV_MARK_FILE,
                        std::strerror(errno));
            run.failures++;
        }
    }
    std::printf("%d drawing(s) converted, %d converted before, %zu failed.\n", run.converted,
                run.skipped, run.failed.size());
    if (run.opt.has_spec && run.converted == 0 && run.skipped > 0 && run.failed.empty()) {
        std::printf("Nothing to convert: the drawings matching %s were converted before. "
                    "Nothing was changed.\n",
                    run.opt.spec);
        return 1;
    }
    return run.failures == 0 && run.failed.empty() ? 0 : 1;
}

} // namespace

int conv_main(int argc, char** argv, char** envp) {
    ConvRun run{};
    if (conv_parse_options(argc, argv, env_value(envp, "QVROOT"), env_value(envp, "QVAPP"),
                           &run.opt) != CONV_PARSE_OK) {
        std::printf("Invalid command line\n%s", conv_usage_text());
        return 1;
    }
    // The library reads the directories from the environment.
    if (!os_set_root_dir(run.opt.root) || !os_set_app_dir(run.opt.app)) {
        std::printf("Invalid command line\n%s", conv_usage_text());
        return 1;
    }
    msg_set_root(run.opt.root);
    for (const char* c : {"drafon", "qvcmlib", "grobj", "gobj", "pictomorph"})
        if (msg_load_catalog(c) < 0) // without the texts nothing could be told
            return msg_report_missing_catalog("pictomorph", c);
    lib_verbose = run.opt.verbose ? 1 : 0;
    ac_set_app_dir(run.opt.root);
    if (install_upcalls() != 0)
        return 1;
    run.rtg = new TaskDesc{};
    run.graph = new TaskDesc{};
    int code = 1;
    if (conv_load_acs(&run) == 0) {
        anim_task = run.graph;
        if (scr_start_engine(run.opt.app) != 0)
            host_show_message(msg_lookup("gro_tsoinit"), msg_lookup("gro_error"));
        anim_xref_queueing = 0;
        code = convert_application(run);
        scr_stop_engine();
        anim_free_field_buffers(run.graph);
        anim_task = nullptr;
    }
    close_rtg_tables(run.rtg);
    free_task(run.rtg);
    free_task(run.graph);
    ac_free_titles();
    return code;
}

// ---- AC files --------------------------------------------------------------------

int conv_load_acs(ConvRun* run) {
    struct {
        const char* name;
        TaskDesc* task;
    } files[] = {{"rtg.ac", run->rtg}, {"graph.ac", run->graph}};
    // A drawing save a killed run left half done is completed or undone
    // before any table or drawing is read.
    if (tagdb_recover_changes(run->opt.app) != 0)
        return -1;
    for (auto& f : files) {
        char path[CONV_DIR_MAX + 32];
        std::snprintf(path, sizeof path, "%s/ac/%s", run->opt.root, f.name);
        if (run->opt.verbose)
            std::printf("Parsing AC file %s\n", path);
        if (ac_load_file(run->opt.root, f.name, f.task) != 0) {
            std::printf("Error Parsing AC file\n%s\n", path);
            return -1;
        }
        if (f.task == run->rtg)
            conv_open_ac_tables(run);
    }
    if (ac_load_titles(run->opt.root, 2) != 0) {
        std::printf("Error Parsing AC file\n%s/ac/titles\n", run->opt.root);
        return -1;
    }
    return 0;
}

int conv_open_ac_tables(ConvRun* run) {
    int kept = 0;
    TableDesc** link = &run->rtg->tables;
    while (TableDesc* t = *link) {
        if (t->open) {
            conv_map_field_ids(t);
            ++kept;
            link = &t->next;
            continue;
        }
        if (run->opt.verbose)
            std::printf("Opening %s database .", t->name ? t->name : "");
        // A table the application lacks is left out; one that exists and
        // does not open is a failure (its rows cannot be converted, so it
        // must not be dropped either).
        const bool exists = cdb_exists(t, run->opt.app) == 0;
        if (!exists || tagdb_open_table(run->opt.app, t, 0) != 0) {
            if (run->opt.verbose)
                std::printf("\n\n");
            if (exists)
                run->failures++;
            *link = t->next;
            t->next = nullptr;
            run->rtg->table_count--;
            ac_free_table(t);
            continue;
        }
        if (run->opt.verbose) {
            for (int i = 0; i < t->field_count; ++i)
                std::putchar('.');
            std::putchar('\n');
        }
        conv_map_field_ids(t);
        ++kept;
        link = &t->next;
    }
    return kept;
}
