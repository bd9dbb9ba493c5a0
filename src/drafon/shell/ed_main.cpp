// ed_main: the graphics editor from its entry to the end of the run.
#include "src/drafon/shell/ed_main.h"

#include <strings.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>

#include "anim/anim.h"
#include "anim/anim_db.h"
#include "base/bid.h"
#include "base/fmt.h"
#include "base/host.h"
#include "base/mem.h"
#include "base/msg.h"
#include "base/path.h"
#include "cfgdb/ac_cat.h"
#include "cfgdb/ac_parse.h"
#include "cfgdb/sec_class.h"
#include "cfgdb/tagdb.h"
#include "graphics/bmp.h"
#include "graphics/drw.h"
#include "graphics/font.h"
#include "graphics/gobj_class.h"
#include "graphics/gr_event.h"
#include "graphics/gupcall.h"
#include "platform/gui/gui.h"
#include "platform/os/osl.h"
#include "script/scr_engine.h"
#include "script/scr_init.h"
#include "src/drafon/core/ed_doc.h"
#include "src/drafon/core/ed_notify.h"
#include "src/drafon/dialogs/dlg_commands.h"
#include "src/drafon/dialogs/dlg_observe.h"
#include "src/drafon/dialogs/dlg_security.h"
#include "src/drafon/dialogs/sed.h"
#include "src/drafon/core/ed_context.h"
#include "src/drafon/core/ed_doc.h"
#include "src/drafon/ui/ed_dlg.h"
#include "src/drafon/shell/ed_file.h"
#include "src/drafon/shell/ed_frame.h"
#include "src/drafon/shell/ed_cursor.h"
#include "src/drafon/shell/ed_cmd.h"
#include "src/drafon/shell/ed_menu.h"
#include "src/drafon/shell/ed_toolbox.h"
#include "src/drafon/shell/ed_prompt.h"
#include "src/drafon/shell/ed_sel.h"
#include "src/drafon/ui/ed_ui.h"
#include "src/drafon/shell/ed_tagedit.h"
#include "src/drafon/shell/ed_undo.h"
#include "src/drafon/shell/ed_clip.h"
#include "src/drafon/shell/ed_xchg.h"
#include "src/drafon/dialogs/objscr.h"

// The editor's globals (ed_context, the directories, the options) are
// defined in the core (core/ed_context.cpp); ed_init sets them.

namespace {

// Only ed_set_thread_locale writes this, so readers get English until host_main has called it.
// ed_end leaves it as it is.
int ui_language = ED_LANG_EN;
BuildIdRec* build_id = nullptr;  // the installation's build identification
// Static because putenv makes the environment point at this very buffer instead of copying it. The
// 8 extra bytes leave room for the 6 characters of "QVAPP=" and the terminator.
char env_qvapp[ED_DIR_SIZE + 8]; // "QVAPP=..." kept for the environment


// A domain that can be one path component.
bool plain_component(const char* s) {
    // Separators are refused anywhere, dots only as the whole name: "a/b" and ".." fail, "a..b"
    // passes, and so does the empty text that -N without a value gives.
    return !std::strchr(s, '/') && !std::strchr(s, '\\') && std::strcmp(s, ".") != 0 &&
           std::strcmp(s, "..") != 0;
}

// Makes a directory text (ED_DIR_SIZE) absolute against the current
// directory, without "." and ".." steps or a closing "/".
void make_absolute_dir(char* dir) {
    // The normalisation works on the text alone, so symbolic links stay unresolved. For example,
    // "/qv/app/../root/" becomes "/qv/root/" and then loses its last slash in the loop, while the
    // size test keeps a plain "/" intact.
    char abs[1024];
    path_absolute_text(abs, sizeof abs, nullptr, dir);
    std::string t = std::filesystem::path(abs).lexically_normal().string();
    while (t.size() > 1 && t.back() == '/')
        t.pop_back();
    ed_copy_cut(dir, ED_DIR_SIZE, t.c_str(), 127);
}

// ed_end calls this last, so that a second ed_init in the same process does not inherit the
// options of the first. The root given here is the one used when neither QVROOT nor -P names
// another.
void set_globals_to_start(void) {
    std::strcpy(ed_root_dir, "/qvroot");
    ed_app_dir[0] = 0;
    std::strcpy(ed_domain, "USER");
    ed_drawing_dir[0] = 0;
    ed_log_path[0] = 0;
    ed_startup_file[0] = 0;
    ed_undo_depth = 1;
    ed_keep_aspect = 0;
    ed_version_option = 0;
    ed_busy_flag = 0;
    ed_test_mode = 0;
    // The graphics layer is told of this option separately, as under -F, so the global and this
    // call have to change together.
    gr_set_keep_aspect(0);
}

// An empty QVPATH counts as unset. ed_root_dir must be final before this is called, because it is
// the fallback.
const char* qvpath_or_root(char* buf, int size) {
    const char* p = os_getenv("QVPATH", buf, size);
    return (p && *p) ? p : ed_root_dir;
}

} // namespace

// ---- Entry -----------------------------------------------------------------------

int host_main(int argc, char** argv, char**) {
    // Has to come before the setlocale call, or Qt would put the environment's locale back. Under
    // a German locale, for instance, printf writes 1.5 as "1,5".
    gui_init();
    // Qt sets the environment's locale; the library formats numbers in "C".
    std::setlocale(LC_ALL, "C");
    if (ed_ui_from_environment() != 0)
        return 1;
    // Only the existence of the program matters here; the returned text is a heap block that is
    // freed once the test has passed.
    char* server = sed_find_server();
    if (!server) {
        // The regular loading of catalogues happens in ed_create_main_window, which this path does
        // not reach, so the texts of the box need their own load.
        msg_load_catalog("drafon");
        ed_ui()->message_box(msg_lookup("TS_INTERROR"), msg_lookup("ERROR"),
                             MBS_ICON_EXCLAMATION);
        return 0;
    }
    std::free(server);
    ed_set_thread_locale();
    sed_create_client();
    objscr_install_trigger_check();
    // ed_end runs whether or not this succeeds, so it must cope with a start-up that stopped at
    // any step. On success the wait cursor set inside ed_init is still on and is taken off before
    // the main loop.
    int rc = ed_init(argc, argv);
    if (rc == 0) {
        ed_busy_cursor(0);
        gui_run();
    }
    ed_end();
    return rc;
}

// Stores a number and returns it; no locale function is called. Only the first two letters count,
// in either case, so "fr" and "FRENCH" both give French, and a null language gives English.
int ed_set_thread_locale(void) {
    const char* lang = msg_get_language();
    if (lang && !strncasecmp(lang, "FR", 2))
        ui_language = ED_LANG_FR;
    else if (lang && !strncasecmp(lang, "DE", 2))
        ui_language = ED_LANG_DE;
    else
        ui_language = ED_LANG_EN;
    return ui_language;
}

int ed_ui_language(void) {
    return ui_language;
}

// ---- ed_init ---------------------------------------------------------------------

int ed_init(int argc, char** argv) {
    // 1. The context.
    ed_context = new (std::nothrow) EditorContext();
    // With nothrow, running out of memory shows up as null here instead of as an exception.
    if (!ed_context)
        return 1;
    EditorContext* ctx = ed_context;
    // The dialogs' commands in the command table.
    if (dlg_register_commands() != 0)
        return 1;
    // 2. Code page (double-byte handling stays off without QVCODEPAGE).
    msg_init_codepage();
    // 3. The library's message buffer (graph.ac's task is the context's graph_task).
    ed_message_buffer = ctx->message;
    // Both this pointer and ed_message_buffer refer to memory inside the context, so ed_end has to
    // detach them when it deletes the context.
    bid_set_message_buffer(ctx->message, sizeof ctx->message);
    // 4. Window classes.
    if (ed_register_window_classes() != 0)
        return 1;
    // 5.
    ed_busy_cursor(1);
    // 6.
    int rc = ed_parse_command_line(ctx, argc, argv);
    if (rc != 0)
        return rc;
    // 7.
    ed_show_startup_splash();
    // 8.
    rc = ed_create_main_window(ctx);
    if (rc != 0)
        return rc;
    // Comes after the main window step because the error box takes its text from the catalogues
    // loaded there.
    if (ed_install_upcalls() != 0)
        return 1;
    // 9 to 11: the animation layer.
    for (int step : {ED_ANIM_FIELD_BUFFERS, ED_ANIM_DATABASES, ED_ANIM_TAG_TREES}) {
        // graph.ac itself was loaded and entered by ed_create_main_window, which leaves these
        // three steps. The first failure ends the loop, and ed_animation_step_failed turns it into
        // the exit code.
        rc = ed_open_animation_layer(ctx, step);
        if (rc != 0)
            return ed_animation_step_failed(step, rc);
    }
    // 12. Security classes.
    if (sec_classes_load(ac_catalogue, ed_root_dir, ed_app_dir) != 0) {
        host_error_box(msg_lookup("NOSEC"), msg_lookup("ERROR"));
        return 1;
    }
    // 13, 14.
    dlg_load_security_config();
    // The observers are registered before the start-up file is opened, so that the menu and
    // toolbox hear of that drawing too.
    ed_menu_observe();
    ed_toolbox_observe();
    dlg_observe();
    // Called directly because the menu's observer sets this state only after a change of the
    // current drawing, and at this point there has been none.
    ed_menu_initial(ctx);
    // 15. The script engine.
    if (scr_start_engine(ed_app_dir) != 0) {
        host_error_box(msg_lookup("gro_tsoinit"), msg_lookup("gro_error"));
        return 1;
    }
    // 16.
    ed_open_startup_file(ctx);
    // The result of opening the file is dropped on purpose of flow: a file that does not open
    // leaves the editor running without it.
    return 0;
}

// ---- Command line ----------------------------------------------------------------

int ed_parse_command_line(EditorContext* ctx, int argc, char** argv) {
    // The environment is read first and the options afterwards, so an option wins: with QVROOT=/a
    // and -P/b the root is /b.
    char env[ED_DIR_SIZE];
    char log_name[ED_DIR_SIZE] = "log/drafon.log";
    if (os_getenv("QVROOT", env, sizeof env))
        ed_copy_cut(ed_root_dir, sizeof ed_root_dir, env, 127);
    if (os_getenv("QVAPP", env, sizeof env))
        ed_copy_cut(ed_app_dir, sizeof ed_app_dir, env, 127);
    // Held locally until the options are read and both directories are absolute, then handed to
    // ed_set_domain, which also sets the drawing directory.
    char domain[ED_DOMAIN_SIZE] = "USER";
    int i = 1;
    for (; i < argc && argv[i]; ++i) {
        const char* a = argv[i];
        if (a[0] != '-' && a[0] != '/')
            break;
        // For "-U0" the letter is 'U' and v points at "0". A lone "-" has no letter; v then stays
        // on its terminator instead of running past it, and the switch refuses the argument.
        const char* v = a[1] ? a + 2 : a + 1;
        // Taking 32 off turns an ASCII small letter into its capital, 'p' (112) into 'P' (80),
        // whatever the locale.
        switch (a[1] >= 'a' && a[1] <= 'z' ? a[1] - 32 : a[1]) {
        case 'A':
            if (*v)
                ed_copy_cut(ed_app_dir, sizeof ed_app_dir, v, 127);
            break;
        case 'F':
            ed_keep_aspect = 1;
            gr_set_keep_aspect(1);
            break;
        case 'L':
            ed_copy_cut(log_name, sizeof log_name, v, 127);
            break;
        case 'N':
            // The domain becomes a directory name: one plain component only.
            if (!plain_component(v)) {
                ed_bad_argument(a);
                return 1;
            }
            ed_copy_cut(domain, sizeof domain, v, 17);
            break;
        case 'P':
            if (*v)
                ed_copy_cut(ed_root_dir, sizeof ed_root_dir, v, 127);
            break;
        case 'U': {
            int n = (int)std::strtol(v, nullptr, 10);
            // The depth ends up as 0 or 1: "-U5" gives 1 and "-U-3" gives 0. A bare "-U" also
            // gives 0, since strtol returns 0 when it finds no digits.
            ed_undo_depth = n > 1 ? 1 : (n <= 0 ? 0 : n);
            break;
        }
        case 'V':
            ed_version_option = (int)std::strtol(v, nullptr, 10);
            break;
        case 'W':
            // Without a context the value goes into env, whose contents are no longer needed, and
            // is thereby dropped.
            ed_copy_cut(ctx ? ctx->window_name : env, ED_WINDOW_NAME_SIZE, v, 15);
            if (ctx)
                msg_strupr(ctx->window_name);
            break;
        default:
            ed_bad_argument(a);
            return 1;
        }
    }
    // Both directories absolute, so that no later change of directory
    // misdirects tables and drawings.
    make_absolute_dir(ed_root_dir);
    // An empty application directory must stay empty, because the ED_ANIM_DATABASES step tests for
    // that and stops start-up with NOQVAPP.
    if (ed_app_dir[0])
        make_absolute_dir(ed_app_dir);
    // Programs started later inherit these values, and start_splash reads QVROOT back to find its
    // program.
    setenv("QVROOT", ed_root_dir, 1);
    setenv("QVAPP", ed_app_dir, 1);
    path_absolute_text(ed_log_path, sizeof ed_log_path, ed_app_dir[0] ? ed_app_dir : nullptr,
                       log_name);
    char qvpath[512];
    // Must follow the step that makes the root absolute, since the root is used whenever QVPATH is
    // unset or empty.
    ac_set_app_dir(qvpath_or_root(qvpath, sizeof qvpath));
    ed_set_domain(domain);
    // Cleared first so that a run without a file argument opens nothing. The index i still stands
    // where the option loop stopped, which is the first argument that is no option.
    ed_startup_file[0] = 0;
    if (i < argc && argv[i]) {
        msg_strlwr(argv[i]);
        ed_copy_cut(ed_startup_file, sizeof ed_startup_file, argv[i], 127);
    }
    std::snprintf(env_qvapp, sizeof env_qvapp, "QVAPP=%s", ed_app_dir);
    // From here on the environment refers to env_qvapp itself, so any later write to that buffer
    // changes QVAPP.
    putenv(env_qvapp);
    return 0;
}

void ed_bad_argument(const char* argument) {
    // The text is fixed English because the command line is read before the catalogues are loaded.
    host_error_box("Invalid command argument", argument);
}

// ---- Main window -----------------------------------------------------------------

int ed_create_main_window(EditorContext* ctx) {
    // 1. Catalogues: later keys replace earlier ones.  The library's own
    // catalogues of the modules start-up runs come first.
    msg_set_root(ed_root_dir);
    for (const char* name : {"master", "acfiles", "parsers", "gobj", "grobj"})
        msg_load_catalog(name);
    // The order decides which text wins when a key occurs twice. Only a missing "drafon" stops
    // start-up; a failure of the other three is passed over.
    for (const char* name : {"qvcmlib", "drafon", "pandlg", "qvsplash"})
        if (msg_load_catalog(name) < 0 && std::strcmp(name, "drafon") == 0)
            return msg_report_missing_catalog("mimicraft", name); // no texts to say it with
    // 2. Build identification of the installation (kept for the run).
    if (!build_id)
        build_id = bid_read(nullptr, nullptr);
    // 3. AC titles.
    if (ac_load_titles(ed_root_dir, 0) != 0)
        return 1;
    // 4. graph.ac.
    int rc = ed_open_animation_layer(ctx, ED_ANIM_LOAD_GRAPH);
    if (rc != 0)
        return ed_animation_step_failed(ED_ANIM_LOAD_GRAPH, rc);
    // 5. The frame window.
    if (ed_create_frame_window(ctx, msg_lookup("APPLICATION_EDITOR"), 3983) != 0) {
        host_error_box(msg_lookup("CANNOT_CREATE_MAIN_WINDOW"), nullptr);
        return 1;
    }
    // 6. graph.ac into the catalogue.
    rc = ed_open_animation_layer(ctx, ED_ANIM_ADD_GRAPH);
    // This failure is silent: no box is shown, and -1 travels up through ed_init as the exit code.
    if (rc != 0)
        return ed_animation_step_failed(ED_ANIM_ADD_GRAPH, rc);
    // 7. Defaults.
    ctx->window_counter = ED_FIRST_WINDOW_NUMBER;
    ctx->fill = FillRecord{0, 0, 63, 48};
    ctx->line = LineRecord{1, 0, 48, 1};
    gres_default_face(ctx->face); // "Helv" when installed, else "DEFAULT"
    // Text starts black: grey text (60) would be invisible on the grey
    // (60) ROOT of a new drawing.
    ctx->text_colours[0] = 48;
    ctx->text_colours[1] = 60;
    ctx->text_colours[2] = 48;
    ctx->text_style = 0x4140;
    ctx->text_metrics[0] = 1;
    ctx->text_metrics[1] = 6;
    ctx->text_metrics[2] = 16;
    ctx->grid_step[0] = ctx->grid_step[1] = 16;
    ctx->grid_count[0] = ctx->grid_count[1] = 0;
    ctx->snap[0] = ctx->snap[1] = 2;
    ctx->dotted_grid = 1;
    // Or-ed in, so flags that are already set in the context survive.
    ctx->flags |= ED_F_SNAP | ED_F_SQUARE_GRID;
    ctx->handle_size[0] = ctx->handle_size[1] = 10;
    return 0;
}

int ed_open_animation_layer(EditorContext* ctx, int step) {
    switch (step) {
    case ED_ANIM_LOAD_GRAPH: {
        // From the directories of QVPATH, else the installation root.
        const char* path = osl_getenv("QVPATH");
        // Points into the context, so ed_end clears it before the context is deleted.
        anim_task = &ctx->graph_task;
        return ac_load_file(path && *path ? path : ed_root_dir, "graph.ac", &ctx->graph_task) == 0 ? 0 : 1;
    }
    case ED_ANIM_ADD_GRAPH:
        return ac_catalogue && acm_add_entry(ac_catalogue, &ctx->graph_task, 0) ? 0 : -1;
    case ED_ANIM_FIELD_BUFFERS:
        // Passed on unchanged; this number becomes the exit code if it is not 0.
        return anim_alloc_field_buffers(&ctx->graph_task);
    case ED_ANIM_DATABASES: {
        char real[ED_DIR_SIZE + 8];
        // The resolved spelling in real is not used afterwards; the call serves to find out
        // whether the directory can be resolved. The -1 leads to the same NOQVAPP box as an empty
        // directory.
        if (!ed_app_dir[0] || osl_resolve_case(ed_app_dir, real, sizeof real, 0) != 0)
            return -1;
        return anim_open_databases();
    }
    case ED_ANIM_TAG_TREES:
        // Stops at the first task that is missing or cannot be entered; trees entered before it
        // stay in the catalogue.
        for (int which : {TAGDB_XREF, TAGDB_TYPE, TAGDB_OBJECT, TAGDB_DOMAIN}) {
            TaskDesc* t = tagdb_task(which);
            if (!t || !ac_catalogue || !acm_add_entry(ac_catalogue, t, 0))
                return 1;
        }
        return 0;
    default:
        return 0;
    }
}

int ed_animation_step_failed(int step, int result) {
    switch (step) {
    case ED_ANIM_ADD_GRAPH:
        return -1;
    case ED_ANIM_FIELD_BUFFERS:
        return result;
    case ED_ANIM_DATABASES:
        // -3 selects NOTCOMP and any other result NOQVAPP, but the exit code is 1 in both cases.
        host_error_box(msg_lookup(result == -3 ? "NOTCOMP" : "NOQVAPP"), msg_lookup("ERROR"));
        return 1;
    default:
        return 1;
    }
}

int ed_install_upcalls(void) {
    // Returns the name of something missing, or null when the set is complete, so null is the good
    // case.
    const char* first = scr_install_program_upcalls();
    if (!first)
        return 0;
    char text[256];
    const char* format = msg_lookup("ED_UPCALL_MISSING");
    // A catalogue text is about to serve as a format string. It has to take exactly one string, or
    // the formatting would read arguments that were not passed, so a text that does not fit is
    // replaced by the English one.
    if (!fmt_format_ok(format, "s"))
        format = "The %s calls of the graphics layer are not installed.";
    fmt_snprintf(text, sizeof text, format, first);
    host_error_box(text, msg_lookup("ERROR"));
    return 1;
}

// ---- Splash ----------------------------------------------------------------------

namespace {

void start_splash(const char* const* args) {
    char root[ED_DIR_SIZE];
    const char* r = os_getenv("QVROOT", root, sizeof root);
    char path[ED_DIR_SIZE + 16];
    std::snprintf(path, sizeof path, "%s/bin/qvsplash", r ? r : ed_root_dir);
    ed_ui()->start_program(path, args); // a splash that does not start is not reported
}

} // namespace

void ed_show_startup_splash(void) {
    static const char* const args[] = {"-a", "-t5", nullptr};
    start_splash(args);
    ed_ui()->sleep_ms(3000);
}

void ed_start_splash(void) {
    static const char* const args[] = {nullptr};
    start_splash(args);
}

// ---- Start-up file ---------------------------------------------------------------

int ed_open_startup_file(EditorContext* ctx) {
    if (!ed_startup_file[0])
        return 0;
    msg_strlwr(ed_startup_file);
    // The kind depends on everything after the first point, so "a.b.gp" has the extension "b.gp"
    // and is opened as a drawing.
    const char* dot = std::strchr(ed_startup_file, '.');
    const char* ext = dot ? dot + 1 : "";
    int kind = !std::strcmp(ext, "gp") ? 1 : !std::strcmp(ext, "tss") ? 2 : 0;
    // A drawing's name gets the extension "g" in place of its last one.
    char with_ext[ED_DIR_SIZE + 8];
    ed_copy_cut(with_ext, sizeof with_ext, ed_startup_file, 127);
    if (kind == 0) {
        char* slash = std::strrchr(with_ext, '/');
        // Searching from the last slash keeps a point in a directory name out of it: "v1.2/plan"
        // becomes "v1.2/plan.g", and "a.b.gp" becomes "a.b.g".
        if (char* last = std::strrchr(slash ? slash : with_ext, '.'))
            *last = 0;
        std::strcat(with_ext, ".g");
    }
    char path[ED_DRAWDIR_SIZE + ED_DIR_SIZE];
    path_absolute_text(path, sizeof path, ed_drawing_dir, with_ext);
    ed_save_domain(); // a refused open restores it
    FileRequest r{};
    r.flags = kind == 1 ? (uint32_t)(FR_BUNDLET | FR_WRITABLE) : kind == 2 ? (uint32_t)FR_LIBRARY : 0u;
    r.max_path = ED_PATH_MAX;
    r.ctx = ctx;
    r.block = ed_file_block_new();
    // A path that is too long is refused rather than cut, since a cut path would name a different
    // file.
    if (!r.block || std::strlen(path) > ED_PATH_MAX) {
        ed_file_block_free(r.block);
        return 1;
    }
    ed_copy_cut(r.block->path, sizeof r.block->path, path, ED_PATH_MAX);
    int rc;
    switch (kind) {
    case 1:
        // The three openers report success as 2, which is mapped to 0 here; any other result
        // becomes 1.
        rc = ed_open_pack_file(ctx, &r) == 2 ? 0 : 1;
        break;
    case 2:
        rc = ed_open_library_file(ctx, &r) == 2 ? 0 : 1;
        // Only the library branch frees the block at this point; the other two leave it alone
        // after their opener returns.
        ed_file_block_free(r.block);
        break;
    default:
        rc = ed_open_drawing(ctx, &r) == 2 ? 0 : 1;
        break;
    }
    return rc;
}

DrawingRecord* ed_find_drawing(EditorContext* ctx, const char* domain, const char* file) {
    if (!ctx)
        ctx = ed_context;
    if (!ctx || !file)
        return nullptr;
    for (DrawingRecord* d = ctx->drawings; d; d = d->next) {
        // The path is preferred and the name stands in for it. Only the part after the last slash
        // is compared, so "plans/Pump.g" matches "pump.g", while a file argument containing a
        // slash matches nothing.
        const char* own = d->path ? d->path : d->name;
        if (!own)
            continue;
        const char* slash = std::strrchr(own, '/');
        const char* base = slash ? slash + 1 : own;
        if (strcasecmp(base, file) != 0)
            continue;
        // A null domain equals an empty one on either side.
        if (strcasecmp(d->domain ? d->domain : "", domain ? domain : "") != 0)
            continue;
        return d;
    }
    return nullptr;
}

// ---- End of a run ----------------------------------------------------------------

void ed_end(void) {
    // Drawings still open (a run that did not end through File/Exit).
    if (ed_context) {
        // The active mode gets its last call while the drawings still exist, and is then cleared
        // so that closing them cannot reach it.
        if (ed_context->mode)
            ed_context->mode(ed_context, 52);
        ed_context->mode = nullptr;
        // The loop takes the head of the list each time, so it ends only because
        // ed_free_drawing_window unlinks the drawing. The undo list goes first, while its drawing
        // is still there.
        while (DrawingRecord* d = ed_context->drawings) {
            ed_undo_free_list(d);
            ed_free_drawing_window(ed_context, d);
        }
        ed_doc_set_current(ed_context, nullptr);
        // The paste buffer, once no undo record keeps it.
        if (PasteBuffer* b = ed_paste_buffer(ed_context)) {
            b->use_count = 0;
            ed_free_paste_buffer(ed_context, &b);
        }
    }
    ed_free_cursors();
    ed_help_reset();
    ed_destroy_frame_window();
    // Libraries still open (no File/Exit): their sessions and their holder
    // registration in the edit lock go with the editor.
    objscr_close_libraries(ed_context);
    sed_destroy_client();
    scr_stop_engine();
    sec_classes_free();
    dlg_free_security_config();
    ed_tagedit_close();
    anim_close_databases();
    // The configuration tables the animations' records were saved to.
    for (int i = 0; i < ac_title_count(); ++i)
        for (TableDesc* t = ac_title_tasks()[i].tables; t; t = t->next)
            if (t->open)
                tagdb_close_table(t);
    ac_free_titles(); // the catalogue refers to graph.ac's and the tag database's tasks
    tagdb_free_descs();
    if (build_id) {
        bid_free(build_id);
        build_id = nullptr;
    }
    // The buffer lies inside the context, so it is detached before the delete below.
    bid_set_message_buffer(nullptr, 0);
    if (ed_context) {
        // The selection array and the trackers' point buffer.
        ed_sel_alloc(ed_context, 0);
        gobj_mem_free(ed_context->track.points);
        ed_context->track.points = nullptr;
        // Works on the task's fields and therefore has to run before ac_free_task releases the
        // task.
        anim_free_field_buffers(&ed_context->graph_task);
        ac_free_task(&ed_context->graph_task);
        if (anim_task == &ed_context->graph_task)
            anim_task = nullptr;
        delete ed_context;
        ed_context = nullptr;
    }
    ed_message_buffer = nullptr;
    gup_reset();
    ed_busy_cursor_reset();
    ed_file_reset();
    ed_xchg_reset();
    ed_command_reset();
    ed_observe_reset();
    set_globals_to_start();
}
