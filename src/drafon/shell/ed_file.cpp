// ed_file: the File menu's commands, loading and saving drawing windows.
#include "src/drafon/shell/ed_file.h"

#include <strings.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "anim/anim.h"
#include "anim/anim_db.h"
#include "anim/animtag.h"
#include "anim/spctr.h"
#include "base/fmt.h"
#include "base/host.h"
#include "base/msg.h"
#include "base/os.h"
#include "cfgdb/ac_desc.h"
#include "cfgdb/cdb.h"
#include "cfgdb/cdb_key.h"
#include "cfgdb/elock.h"
#include "cfgdb/sec_class.h"
#include "cfgdb/tagdb.h"
#include "graphics/drw.h"
#include "graphics/drwfile.h"
#include "graphics/drwname.h"
#include "graphics/gdraw.h"
#include "graphics/gobj.h"
#include "graphics/gobj_class.h"
#include "graphics/gr_disp.h"
#include "graphics/gr_paint.h"
#include "graphics/pal.h"
#include "platform/gui/gui.h"
#include "platform/os/osl.h"
#include "script/scr_drawing.h"
#include "script/scr_files.h"
#include "script/scr_library.h"
#include "src/drafon/shell/ed_cmd.h"
#include "src/drafon/core/ed_context.h"
#include "src/drafon/core/ed_doc.h"
#include "src/drafon/core/ed_notify.h"
#include "src/drafon/ui/ed_dlg.h"
#include "src/drafon/shell/ed_frame.h"
#include "src/drafon/shell/ed_main.h"
#include "src/drafon/shell/ed_menu.h"
#include "src/drafon/shell/ed_cursor.h"
#include "src/drafon/shell/ed_prompt.h"
#include "src/drafon/shell/ed_sel.h"
#include "src/drafon/shell/ed_toolbox.h"
#include "src/drafon/ui/ed_ui.h"
#include "src/drafon/shell/ed_undo.h"
#include "src/drafon/shell/ed_view.h"
#include "src/drafon/shell/ed_test.h"
#include "src/drafon/dialogs/objscr.h"

namespace {

int16_t open_count = 0; // open drawings (at most ED_MAX_DRAWINGS)
std::unordered_map<const DrawingRecord*, EdFileBlock*> blocks; // each drawing's file block
bool save_stubbed = false;                                     // ed_file_stub_save
int stub_result = 0;
std::string save_calls;

enum {
    HELP_CONTEXT = 1003,    // the editor's help context of the Help menu
    DELETE_HELP = 1139,     // help context of File/Delete's chooser
    CAPTION_HEIGHT = 19,    // caption of a run-time window, pixels
    FRAME_BORDER = 4,       // sizing border of a run-time window, pixels
    ROOT_NEW_NAME = 0x4000, // ROOT flag: the drawing took a new name
    ROOT_SCRIPTED = 0x800,  // ROOT flag: cross-references written under the new name
    MSG_BEFORE_SAVE = 72,   // object message sent to each object before a save
};

bool execute(int event) {
    return (event & 0xFFFF) == ED_MODE_EXECUTE;
}

// Catalogue text of key formatted with one text (never the text as a
// format).
std::string format1(const char* key, const char* arg) {
    const char* f = msg_lookup(key);
    char out[1024];
    if (fmt_format_ok(f, "s"))
        fmt_snprintf(out, sizeof out, f, arg ? arg : "");
    else
        std::snprintf(out, sizeof out, "%s %s", f, arg ? arg : "");
    return out;
}

void warn(const std::string& text, const char* caption_key) {
    host_message_box_styled(text.c_str(), caption_key ? msg_lookup(caption_key) : "", MBK_WARN_OK);
}

void copy_cut(char* dst, size_t size, const char* src) {
    size_t n = src ? std::strlen(src) : 0;
    if (n > size - 1)
        n = size - 1;
    if (n)
        std::memcpy(dst, src, n);
    dst[n] = 0;
}

// The file name of a path: after the last '/' or '\'.
const char* base_name(const char* path) {
    const char* s = std::strrchr(path, '/');
    const char* b = std::strrchr(path, '\\');
    if (b && (!s || b > s))
        s = b;
    return s ? s + 1 : path;
}

// The path as it exists on disk (components matched ignoring case), or the
// path itself when nothing exists.
std::string real_path(const char* path) {
    char out[1024];
    if (osl_resolve_case(path, out, sizeof out, 0) == 0)
        return out;
    return path;
}

bool file_exists(const char* path) {
    return drw_file_exists(real_path(path).c_str()) != 0;
}

// The mode after an open: Paste while the paste buffer holds objects
// picked in a Bundlet, else Select.
int next_mode(EditorContext* ctx) {
    const ObjRecord* first = ed_paste_first(ctx);
    if (first && (first->flags & ED_PASTE_PENDING))
        return ED_ID_PASTE;
    return ED_ID_SELECT;
}

// The previous drawing current again after a refused load (the toolbox
// hidden when there is none).
void back_to(EditorContext* ctx, DrawingRecord* previous) {
    ed_doc_set_current(ctx, previous);
    if (previous)
        ed_mdi_activate(ctx);
}

void throw_away(EditorContext* ctx, DrawingRecord* d, DrawingRecord* previous) {
    ed_destroy_drawing_view(ctx, d);
    drw_free(d);
    back_to(ctx, previous);
}

void adopt_block(DrawingRecord* d, EdFileBlock* block) {
    auto it = blocks.find(d);
    if (it != blocks.end() && it->second != block) {
        ed_file_block_free(it->second);
        blocks.erase(it);
    }
    blocks[d] = block;
    d->domain = block->domain;
    d->name = block->name;
    drw_set_path(d, block->path);
}

void lock_release(void) {
    elock_unlock_shared();
}

// Closes one drawing without prompt (File/Close steps 2 to 4).
void close_unprompted(EditorContext* ctx, DrawingRecord* d) {
    if (ed_undo_depth >= 1 && d->undo)
        ed_undo_free_list(d);
    ed_notify(ctx, ED_N_UNDO);
    ed_sel_clear(ctx);
    const char* domain = d->domain ? d->domain : ed_domain;
    const char* name = d->name ? d->name : "";
    animtag_commit_xrefs(domain, name, 0);
    sec_class_use_discard(domain, name);
    objscr_close_open_script(ctx, d);
    ed_free_drawing_window(ctx, d);
}

// Runs a chooser of request with the domain bracket's first half done by
// the caller.  Frees nothing.
EdFileBlock* new_block_or_warn(void) {
    EdFileBlock* b = ed_file_block_new();
    if (!b)
        host_error_box(msg_lookup("nomem"), msg_lookup("ERROR"));
    return b;
}

void init_request(FileRequest* r, const char* pattern, const char* title, uint32_t flags,
                  EditorContext* ctx) {
    std::memset(r, 0, sizeof *r);
    r->flags = flags;
    r->max_path = ED_PATH_MAX;
    copy_cut(r->pattern, sizeof r->pattern, pattern);
    copy_cut(r->title, sizeof r->title, title);
    r->ctx = ctx;
}

// Fills domain and name of a block from its path and the current domain.
void fill_block_names(EdFileBlock* b) {
    copy_cut(b->domain, sizeof b->domain, ed_domain);
    copy_cut(b->name, sizeof b->name, base_name(b->path));
}

} // namespace

// ---- File blocks -----------------------------------------------------------------

EdFileBlock* ed_file_block(const DrawingRecord* d) {
    auto it = blocks.find(d);
    return it == blocks.end() ? nullptr : it->second;
}

EdFileBlock* ed_file_block_new(void) {
    return new (std::nothrow) EdFileBlock();
}

void ed_file_block_free(EdFileBlock* b) {
    delete b;
}

void ed_temp_save_name(const char* target, char* out, int size) {
    const bool dot = std::strchr(base_name(target), '.') != nullptr;
    std::snprintf(out, (size_t)size, "%s%s", target, dot ? "t" : ".tmp");
}

int ed_open_drawing_count(void) {
    return open_count;
}

void ed_file_reset(void) {
    open_count = 0;
    for (auto& [d, b] : blocks)
        ed_file_block_free(b);
    blocks.clear();
    save_stubbed = false;
    stub_result = 0;
    save_calls.clear();
}

void ed_file_stub_save(int stub, int result) {
    save_stubbed = stub != 0;
    stub_result = result;
}

const char* ed_file_save_calls(void) {
    return save_calls.c_str();
}

// ---- Opening ---------------------------------------------------------------------

int ed_load_drawing_window(EditorContext* ctx, FileRequest* request) {
    if (!ctx || !request || !request->block)
        return 0;
    // 1.
    DrawingRecord* previous = ctx->current;
    DrawingRecord* d = ed_add_drawing_window(ctx); // its own box when it fails
    if (!d)
        return 0;
    ed_busy_cursor(1);
    EdFileBlock* block = request->block;
    // 2.
    const std::string disk = real_path(block->path);
    // Anything in the name's place counts: a directory or a file that
    // cannot be read is refused below, not replaced by a new drawing.
    OslStat st;
    const bool exists = osl_stat(disk.c_str(), &st) == 0;
    int rc = drw_load(d, ed_domain, disk.c_str(), -1);
    ed_busy_cursor(0);
    // 3.
    if (rc == DRW_E_OLD || rc == DRW_E_VERSION) {
        warn(format1(rc == DRW_E_OLD ? "G_OLD_INCOMP" : "QV_OLD_INCOMP", block->path), "ERROR");
        throw_away(ctx, d, previous);
        return 0;
    }
    // 4.  Only a name without file makes a new drawing: a file that exists
    // and does not load whole is refused, so that no save can overwrite it.
    ObjRecord* root = drw_root(d);
    const bool is_new = !exists;
    if (exists && (rc != 0 || !root)) {
        warn(format1("READ_ERR", block->path), "ERROR");
        throw_away(ctx, d, previous);
        return 0;
    }
    if (is_new) {
        drw_close(d);
        root = gobj_create(d, "ROOT");
        if (!root) {
            host_error_box(msg_lookup("CANNOT_CREATE_NEW_WINDOW"), nullptr);
            throw_away(ctx, d, previous);
            return 0;
        }
        d->objects = root;
        d->object_count = 1;
        d->stamp = (int32_t)os_time(nullptr);
        d->design_width = ED_NEW_WIDTH;
        d->design_height = ED_NEW_HEIGHT;
    }
    // 5.
    std::memset(root->id, 0, sizeof root->id);
    std::memcpy(root->id, "ROOT", 4);
    // 6.
    if ((d->version & 0xFF) > 8)
        warn(format1("VERSION", block->path), "WARNING");
    // 7, 8.
    fill_block_names(block);
    if (!is_new && anim_display_id_put(block->name, (uint32_t)d->stamp, 0) != 0) {
        char lower[ED_PATH_MAX + 1];
        copy_cut(lower, sizeof lower, block->path);
        msg_strlwr(lower);
        throw_away(ctx, d, previous);
        host_show_message(format1("INVFNAME", lower).c_str(), msg_lookup("ERROR"));
        return 0;
    }
    // 9.
    if (is_new) {
        root->fill.colour = (uint32_t)gdraw_colour_grey(d);
        root->fill.background = (uint32_t)gdraw_colour_white(d);
    }
    // 10, 11 (the window number was given with the window).
    adopt_block(d, block);
    request->block = nullptr;
    d->editor_state = ED_D_OPENED;
    ed_undo_free_list(d);
    // 12.
    if (d->flags & DRW_F_UNNAMED) {
        ed_number_objects(d);
        d->flags &= ~DRW_F_UNNAMED;
    }
    // 13.
    if (request->flags & FR_BUNDLET) {
        ctx->bundlet = d;
        d->editor_state |=
            ED_D_PACK | ((request->flags & FR_READONLY) ? ED_D_PACK_RO : ED_D_PACK_RW);
    }
    // 14.
    ed_doc_set_current(ctx, d);
    if (d->info && d->info->name[0]) {
        char name[ED_WINDOW_NAME_SIZE + 1];
        copy_cut(name, sizeof name, d->info->name);
        EdWindowRecord rec;
        if (ed_read_window_record(ctx, name, &rec) == 0) {
            ed_view_resize(ctx, d, rec.width, rec.height, (int)rec.options);
        } else {
            drw_set_info_name(d, "");
        }
    }
    // 15.
    gr_drawing_resized(d, nullptr);
    ed_drawing_size_from_record(ctx, d);
    ed_repaint(ctx, d, nullptr);
    // The whole view is drawn: what showing and maximising the window made
    // invalid needs no second paint.
    gui_validate(ed_drawing_window(d));
    ed_announce(ctx, ED_E_OPENED, d);
    ed_doc_clear_modified(ctx, d);
    // 16.
    ed_dispatch_command(ctx, next_mode(ctx));
    return 1;
}

static int open_with_limit(EditorContext* ctx, FileRequest* request) {
    if (!ctx || !request || !request->block)
        return 0;
    // 1.
    bool took_lock = false;
    if (open_count == 0) {
        int rc = elock_lock_shared();
        if (rc != 0) {
            warn(elock_error_text(rc), nullptr);
            ed_file_block_free(request->block);
            request->block = nullptr;
            ed_restore_domain();
            return 0;
        }
        took_lock = true;
    }
    // 2.
    if (open_count >= ED_MAX_DRAWINGS) {
        warn(msg_lookup("MAXDRW"), nullptr);
        ed_file_block_free(request->block);
        request->block = nullptr;
        ed_restore_domain();
        return 0;
    }
    // 3.
    ++open_count;
    if (ed_load_drawing_window(ctx, request))
        return 2;
    --open_count;
    if (open_count == 0 && took_lock)
        lock_release();
    ed_file_block_free(request->block);
    request->block = nullptr;
    return 0;
}

int ed_open_drawing(EditorContext* ctx, FileRequest* request) {
    return open_with_limit(ctx, request);
}

int ed_open_pack_file(EditorContext* ctx, FileRequest* request) {
    return open_with_limit(ctx, request);
}

int ed_open_library_file(EditorContext* ctx, FileRequest* request) {
    if (!ctx || !request || !request->block)
        return 0;
    const char* path = request->block->path;
    const char* name = base_name(path);
    if (file_exists(path) && anim_display_id_put(name, 0xFFFFFFFFu, 0) != 0) {
        // Formatted with the path (the text would otherwise show its "%s").
        host_show_message(format1("INVFNAME", path).c_str(), msg_lookup("ERROR"));
        return 0;
    }
    if (objscr_open_library(ctx, ed_domain, path) != 0) {
        warn(format1("TS_LIBOPENFAIL", path), "ERROR");
        return 0;
    }
    return 2;
}

// ---- Open commands ---------------------------------------------------------------

namespace {

// File/Open and File/Open Bundlet.
int open_command(EditorContext* ctx, bool pack) {
    ed_save_domain();
    FileRequest r;
    init_request(&r, pack ? "*.gp" : "*.g",
                 pack ? msg_lookup("OPENBUNDLET") : format1("OPENDOM", ed_domain).c_str(),
                 pack ? (uint32_t)FR_BUNDLET : (uint32_t)FR_OPEN, ctx);
    r.block = new_block_or_warn();
    if (!r.block) {
        ed_restore_domain();
        return 0;
    }
    int rc = pack ? ed_pack_chooser(&r) : ed_file_chooser(&r);
    if (rc != 0) {
        ed_file_block_free(r.block);
        ed_restore_domain();
        return 0;
    }
    anim_path_set_ext(r.block->path, pack ? "gp" : "g");
    int number = 0;
    if (ed_find_drawing_by_name(ctx, r.block->path, &number)) {
        ed_file_block_free(r.block);
        ed_doc_set_current(ctx, ed_find_drawing_by_number(ctx, number));
        ed_activate_by_menu_id(ctx, number);
        ed_restore_domain();
        return 0;
    }
    ed_sel_clear(ctx);
    int result = pack ? ed_open_pack_file(ctx, &r) : ed_open_drawing(ctx, &r);
    ed_restore_domain();
    return result == 2 ? ED_CMD_DONE : ED_CMD_NOTHING;
}

} // namespace

int ed_cmd_open(EditorContext* ctx, int event) {
    if (!ctx || !execute(event))
        return 0;
    return open_command(ctx, false);
}

int ed_cmd_open_pack(EditorContext* ctx, int event) {
    if (!ctx || !execute(event))
        return 0;
    return open_command(ctx, true);
}

int ed_cmd_open_library(EditorContext* ctx, int event) {
    if (!ctx || !execute(event))
        return 0;
    ed_save_domain();
    FileRequest r;
    char title[100];
    copy_cut(title, sizeof title, msg_lookup("TS_OPENLIBRARY"));
    init_request(&r, "*.tss", title, FR_LIBRARY, ctx);
    r.block = new_block_or_warn();
    int result = 0;
    if (r.block && ed_library_chooser(&r) == 0) {
        ed_sel_clear(ctx);
        result = ed_open_library_file(ctx, &r);
    }
    ed_file_block_free(r.block);
    ed_restore_domain();
    ed_dispatch_command(ctx, next_mode(ctx));
    return result == 2 ? ED_CMD_DONE : ED_CMD_NOTHING;
}

// ---- Closing ---------------------------------------------------------------------

void ed_unlink_drawing(EditorContext* ctx, DrawingRecord* d) {
    if (!ctx || !d)
        return;
    for (DrawingRecord** p = &ctx->drawings; *p; p = &(*p)->next)
        if (*p == d) {
            *p = d->next;
            d->next = nullptr;
            return;
        }
}

void ed_free_drawing_window(EditorContext* ctx, DrawingRecord* d) {
    if (!ctx || !d)
        return;
    ed_test_drawing_closed(ctx, d);
    ed_unlink_drawing(ctx, d);
    ed_destroy_drawing_view(ctx, d); // the Windows-menu entry and the window
    if (ctx->bundlet == d)
        ctx->bundlet = nullptr;
    auto it = blocks.find(d);
    EdFileBlock* b = it == blocks.end() ? nullptr : it->second;
    if (b) {
        blocks.erase(it);
        d->domain = nullptr;
        d->name = nullptr;
    }
    ed_undo_free_list(d); // the records may hold objects of this drawing
    drw_free(d);
    ed_file_block_free(b);
}

int ed_cmd_close(EditorContext* ctx, int event) {
    if (!ctx || !execute(event) || !ctx->current)
        return 0;
    // A modified object script keeps the drawing open.
    if (!objscr_check_command(ctx, 4102))
        return 0;
    // 1.
    if (ed_save_prompt(ctx) != 0)
        return 0;
    // 2 to 4.
    close_unprompted(ctx, ctx->current);
    // 5.
    if (open_count > 0 && --open_count == 0)
        lock_release();
    // 6.
    ed_doc_set_current(ctx, ctx->drawings);
    if (ctx->current) {
        ed_mdi_activate(ctx);
        ed_dispatch_command(ctx, ED_ID_SELECT);
    }
    return ED_CMD_DONE;
}

int ed_close_all_drawings(EditorContext* ctx) {
    if (!ctx)
        return 1;
    // 1, 2.
    ed_sel_clear(ctx);
    if (objscr_confirm_library_saves(ctx) != 0)
        return 1;
    // 3.
    DrawingRecord* previous = ctx->current;
    for (DrawingRecord* d = ctx->drawings; d; d = d->next) {
        ed_doc_set_current(ctx, d);
        if (ed_save_prompt(ctx) != 0) {
            ed_doc_set_current(ctx, previous);
            if (previous)
                ed_mdi_activate(ctx);
            return 1;
        }
    }
    // 4, 5.
    objscr_close_libraries(ctx);
    while (DrawingRecord* d = ctx->drawings)
        close_unprompted(ctx, d);
    ed_doc_set_current(ctx, nullptr);
    // 6.  (The menus and the toolbox follow: no drawing is left.)
    if (open_count > 0)
        lock_release();
    open_count = 0;
    return 0;
}

// ---- Saving ----------------------------------------------------------------------

namespace {

// What a Save As changed before writing, put back when it is given up.
struct NameChange {
    bool changed = false;             // the drawing took a new name
    EdFileBlock* old_block = nullptr; // the block its name and domain pointed into
    char* old_name_ptr = nullptr;     // its name and domain members before
    char* old_domain_ptr = nullptr;
    std::string old_name, old_domain, old_path; // their texts
    int32_t old_stamp = 0;                      // its stamp before
    uint32_t old_root_flags = 0;                // its ROOT's flags before
};

// Step 5: the chooser until a target is settled in r (whose block is new).
// 1 settled (*replace: an existing file is replaced), 0 given up.
int choose_target(EditorContext* ctx, DrawingRecord* d, FileRequest* r, bool save_as,
                  bool* replace) {
    const bool pack = (d->editor_state & ED_D_PACK) != 0;
    *replace = false;
    EdFileBlock* b = r->block;
    for (;;) {
        init_request(r, pack ? "*.gp" : "*.g", format1("SAVEASDOM", ed_domain).c_str(),
                     (save_as ? (uint32_t)FR_SAVE_AS : 0u) | (pack ? (uint32_t)FR_BUNDLET : 0u),
                     ctx);
        r->block = b;
        std::memset(b, 0, sizeof *b);
        if (save_as && d->name)
            copy_cut(b->path, sizeof b->path, d->name);
        int rc = pack ? ed_pack_chooser(r) : ed_file_chooser(r);
        if (rc != 0)
            return 0;
        if (ed_check_file_name(base_name(b->path), 0)) {
            warn(msg_lookup("INVFEXT"), "FTYPE");
            continue;
        }
        anim_path_set_ext(b->path, pack ? "gp" : "g");
        const bool own = d->path && strcasecmp(b->path, d->path) == 0;
        if (own && (d->editor_state & ED_D_PACK_RO)) {
            warn(msg_lookup("PACREADONLY"), nullptr);
            return 0;
        }
        if (own)
            return 1;
        if (ed_drawing_is_open(ctx, b->path, 1) == 0) {
            warn(msg_lookup("SAVEASREP"), "ERROR");
            continue;
        }
        int answer = 0;
        if (ed_confirm_replace(real_path(b->path).c_str(), &answer)) {
            if (answer == 0)
                return 0;
            *replace = answer == 2;
            return 1;
        }
    }
}

// Makes domain (when given) the current one.
void set_domain(const char* domain) {
    if (domain && *domain)
        ed_set_domain(domain);
}

// Puts back what a given-up Save As changed.
void undo_name_change(EditorContext* ctx, DrawingRecord* d, const NameChange& nc) {
    if (!nc.changed)
        return;
    d->name = nc.old_name_ptr;
    d->domain = nc.old_domain_ptr;
    d->stamp = nc.old_stamp;
    if (ObjRecord* root = drw_root(d))
        root->flags = nc.old_root_flags;
    set_domain(nc.old_domain.c_str());
    ed_announce(ctx, ED_E_RENAMED, d);
    scr_rename_drawing_scripts(d, nullptr, nc.old_domain.c_str(), nc.old_path.c_str());
    anim_set_drawing_name(nc.old_name.c_str());
}

struct BusyCursor {
    BusyCursor() { ed_busy_cursor(1); }
    ~BusyCursor() { ed_busy_cursor(0); }
};


// Steps 2 and 3: a read-only Bundlet is not saved; an observer of saving
// may refuse (the template variables' Cancel).  True when the save goes on.
bool save_may_go_on(EditorContext* ctx, DrawingRecord* d, int save_as) {
    const bool pack = (d->editor_state & ED_D_PACK) != 0;
    if (!save_as && pack && (d->editor_state & ED_D_PACK_RO)) {
        warn(msg_lookup("PACREADONLY"), nullptr);
        return false;
    }
    return ed_announce(ctx, ED_E_SAVING, d) == 0;
}

// Step 5: the target of the save in r: the drawing's own block, or for Save
// As (or a drawing never saved) a new one the user chose.  False when the
// user gave up (the new block is freed).
bool save_target(EditorContext* ctx, DrawingRecord* d, int save_as, FileRequest* r, bool* replace) {
    EdFileBlock* own = ed_file_block(d);
    init_request(r, "", "", 0, ctx);
    r->block = own;
    *replace = false;
    if (!save_as && own && own->path[0])
        return true;
    r->block = new_block_or_warn();
    if (!r->block || !choose_target(ctx, d, r, save_as != 0, replace)) {
        ed_file_block_free(r->block);
        r->block = nullptr;
        return false;
    }
    fill_block_names(r->block);
    return true;
}

// Step 8 for a Save As under another name: the drawing takes the new name
// and domain (what it had is kept in *nc), its scripts follow, and the file
// replaced (when one is) is read into *scratch for its cross-references.
void take_new_name(EditorContext* ctx, DrawingRecord* d, const FileRequest& r, bool replace,
                   const std::string& target, NameChange* nc, DrawingRecord** scratch) {
    ObjRecord* root = drw_root(d);
    nc->changed = true;
    nc->old_name_ptr = d->name;
    nc->old_domain_ptr = d->domain;
    nc->old_name = d->name ? d->name : "";
    nc->old_domain = d->domain ? d->domain : ed_domain;
    nc->old_path = d->path ? d->path : "";
    nc->old_stamp = d->stamp;
    nc->old_root_flags = root->flags;
    d->stamp = (int32_t)os_time(nullptr);
    root->flags |= ROOT_NEW_NAME;
    d->name = r.block->name;
    d->domain = r.block->domain;
    set_domain(d->domain);
    ed_announce(ctx, ED_E_RENAMED, d);
    scr_rename_drawing_scripts(d, nullptr, d->domain, r.block->path);
    // The file replaced is read now; its cross-references and counts go
    // only once the new file is in its place.
    if (replace) {
        *scratch = drw_new(nullptr);
        if (*scratch && drw_load(*scratch, ed_domain, target.c_str(), -1) != 0) {
            drw_free(*scratch);
            *scratch = nullptr;
        }
    }
}

// Steps 9 and 10: the drawing written to a temporary file and committed as
// target, asked again (Retry) after a failure.  False when the user gave up.
bool write_drawing(DrawingRecord* d, const FileRequest& r, const std::string& target) {
    char temp[ED_PATH_MAX * 4];
    ed_temp_save_name(target.c_str(), temp, sizeof temp);
    drw_set_temp_names(1);
    for (;;) {
        bool written = drw_save(d, temp) == 0;
        if (written && drw_commit_script_file(d, temp, target.c_str()) == 0)
            return true;
        if (!written)
            std::remove(temp);
        int answer = host_message_box_styled(format1("SAVERR", r.block->path).c_str(),
                                             msg_lookup("ERROR"), MBK_WARN_RETRY_CANCEL);
        if (answer != MBR_RETRY)
            return false;
    }
}

// After the write: the cross-references and security-class uses of the
// drawing under its (new) name, the file replaced's taken away; whether its
// display number is registered.
bool register_saved(DrawingRecord* d, const NameChange& nc, DrawingRecord* scratch) {
    ObjRecord* root = drw_root(d);
    if (nc.changed) {
        const int queueing = anim_xref_queueing;
        anim_xref_queueing = 0;
        if (scratch) {
            anim_set_drawing_name(d->name);
            anim_xref_objects(drw_root(scratch), 0, ANIM_XREF_MEMBERS | ANIM_XREF_SIBLINGS);
            sec_class_use_apply(ed_domain, d->name);
        }
        anim_set_drawing_name(d->name);
        copy_cut(anim_xref_domain, sizeof anim_xref_domain, d->domain);
        anim_xref_objects(root, 1, ANIM_XREF_MEMBERS | ANIM_XREF_SIBLINGS);
        sec_class_use_apply(d->domain, d->name);
        root->flags |= ROOT_SCRIPTED;
        anim_xref_queueing = queueing;
    } else {
        animtag_commit_xrefs(d->domain, d->name, 1);
        sec_class_use_apply(d->domain, d->name);
    }
    copy_cut(anim_xref_domain, sizeof anim_xref_domain, d->domain);
    return anim_display_id_put(d->name, (uint32_t)d->stamp, 1) == 0;
}

} // namespace

int ed_save_drawing(EditorContext* ctx, int save_as) {
    save_calls += save_as ? '1' : '0';
    if (save_stubbed)
        return stub_result;
    DrawingRecord* d = ctx ? ctx->current : nullptr;
    if (!d || !drw_root(d))
        return -1;
    // 1.
    BusyCursor busy;
    ed_save_domain();
    // 2, 3.
    if (!save_may_go_on(ctx, d, save_as)) {
        ed_restore_domain();
        return -1;
    }
    // 4.
    const uint32_t window_flags = d->window_flags;
    ScrPassContext pass{d};
    if (scr_compile_drawing_scripts(&pass, 1) == SCR_PASS_CANCELLED) {
        ed_restore_domain();
        return -1;
    }
    // 5.
    FileRequest r;
    bool replace = false;
    if (!save_target(ctx, d, save_as, &r, &replace)) {
        d->window_flags = window_flags;
        ed_restore_domain();
        return -1;
    }
    EdFileBlock* own = ed_file_block(d);
    // 6.  The saved drawing starts a new undo history.
    if (ed_undo_depth >= 1 && d->undo) {
        ed_undo_free_list(d);
        ed_notify(ctx, ED_N_UNDO);
    }
    // 7.
    for (ObjRecord* o = drw_root(d)->next; o; o = o->next)
        gobj_send(d, o, MSG_BEFORE_SAVE, nullptr);
    // 8.
    NameChange nc;
    DrawingRecord* scratch = nullptr;
    const std::string target = real_path(r.block->path);
    if (save_as && r.block != own && strcasecmp(r.block->name, d->name ? d->name : "") != 0)
        take_new_name(ctx, d, r, replace, target, &nc, &scratch);
    else
        set_domain(d->domain ? d->domain : ed_domain);
    // 9, 10.
    if (!write_drawing(d, r, target)) {
        drw_set_temp_names(0);
        undo_name_change(ctx, d, nc);
        drw_free(scratch);
        if (r.block != own)
            ed_file_block_free(r.block);
        ed_restore_domain();
        ed_set_cursor(ctx, -2);
        return -1;
    }
    ed_doc_clear_modified(ctx, d);
    // Without its display number the file written would be refused by the
    // next open: the save is reported as failed and the mark stays.
    const bool registered = register_saved(d, nc, scratch);
    drw_free(scratch);
    // 11.
    drw_set_temp_names(0);
    if (r.block != own)
        adopt_block(d, r.block);
    if (!registered) {
        ed_doc_set_modified(ctx, d);
        warn(format1("INVFNAME", d->path ? d->path : ""), "ERROR");
        ed_restore_domain();
        ed_set_cursor(ctx, -2);
        return -1;
    }
    anim_spctr_fix_drawing(d);
    ed_announce(ctx, ED_E_SAVED, d);
    ed_restore_domain();
    ed_set_cursor(ctx, -2);
    return 0;
}

int ed_cmd_save(EditorContext* ctx, int event) {
    if (ctx && execute(event) && ctx->current)
        ed_save_drawing(ctx, 0);
    return 0;
}

int ed_cmd_save_as(EditorContext* ctx, int event) {
    if (!ctx || !execute(event) || !ctx->current)
        return 0;
    if (ctx->current->domain)
        set_domain(ctx->current->domain);
    ed_save_drawing(ctx, 1);
    return 0;
}

int ed_drawing_is_open(EditorContext* ctx, const char* text, int by_path) {
    if (!ctx || !text)
        return 1;
    for (DrawingRecord* d = ctx->drawings; d; d = d->next) {
        if (strcasecmp(d->domain ? d->domain : "", ed_domain) != 0)
            continue;
        const char* own = by_path ? d->path : d->name;
        if (own && strcasecmp(own, text) == 0)
            return 0;
    }
    return 1;
}

// ---- Delete ----------------------------------------------------------------------

namespace {

// Removes every cross-reference row of the domain whose table name is the
// drawing's (for a drawing that cannot be read).  0, or -1.
int remove_xrefs_by_table(const char* domain, const char* name) {
    if (!(tagdb_open_bits() & TAGDB_OPEN_XREF))
        return -1;
    TableDesc* t = tagdb_table(TAGDB_XREF);
    if (!t || cdb_lock(t) != 0)
        return -1;
    char table_name[TAGDB_DIMS_SIZE];
    copy_cut(table_name, sizeof table_name, name);
    msg_strupr(table_name);
    int rc = 0;
    // One row per walk from the start: a delete moves the table's position.
    for (bool again = true; again && rc == 0;) {
        again = false;
        cdb_clear_key_stops(t);
        for (int at = cdb_first(t); at == 0; at = cdb_next_any(t)) {
            XrefRecord x;
            if (tagdb_xref_from_row(&x) != 0) {
                rc = -1;
                break;
            }
            if (!strcasecmp(x.domain, domain) && !strcasecmp(x.tblnam, table_name)) {
                if (cdb_delete(t) != 0)
                    rc = -1;
                else
                    again = true;
                break;
            }
        }
    }
    cdb_clear_key_stops(t);
    cdb_unlock(t);
    tagdb_reset_cache(t);
    return rc;
}

// Deletes one drawing or Bundlet file (name lower-cased, path its full
// path).
void delete_drawing_file(const char* name, const char* path) {
    const std::string disk = real_path(path);
    DrawingRecord* scratch = nullptr;
    const char* dot = std::strrchr(name, '.');
    if (dot && (!strcasecmp(dot, ".g") || !strcasecmp(dot, ".gp"))) {
        scratch = drw_new(nullptr);
        if (scratch && drw_load(scratch, ed_domain, disk.c_str(), -1) != 0) {
            drw_free(scratch);
            scratch = nullptr;
        }
    }
    // The display row goes first: when it is refused, the file and all that
    // refers to it stay.
    if (anim_display_id_delete(name) != 0) {
        drw_free(scratch);
        host_show_message(format1("INVFNAME", path).c_str(), msg_lookup("DELERR"));
        return;
    }
    if (scratch) {
        anim_set_drawing_name(name);
        anim_xref_objects(drw_root(scratch), 0, ANIM_XREF_MEMBERS | ANIM_XREF_SIBLINGS);
        animtag_commit_xrefs(ed_domain, name, 1);
        sec_class_use_apply(ed_domain, name);
        drw_free(scratch);
    } else {
        remove_xrefs_by_table(ed_domain, name);
    }
    std::remove(disk.c_str());
    scr_remove_script_files(disk.c_str());
    anim_spctr_remove_drawing(ed_domain, name);
}

void progress_lines(DlgRecord* progress, const char* key, int i, int n, const char* path) {
    const char* f = msg_lookup(key);
    char line[256];
    if (fmt_conversions_are(f, "dd"))
        fmt_snprintf(line, sizeof line, f, (int32_t)i, (int32_t)n);
    else
        std::snprintf(line, sizeof line, "%d / %d", i, n);
    ed_set_item_text(progress, ED_CH_TYPE_LABEL, line);
    ed_set_item_text(progress, ED_CH_DOMAIN_LABEL, path);
    gui_process_events(0);
}

} // namespace

int ed_delete_files_dialog(DlgRecord* dlg, int event, FileRequest* request) {
    if (event == ED_DLG_FILES || event == ED_DLG_FILES_SMALL) {
        for (int id :
             {ED_CH_CHECK, ED_CH_OPTIONS, ED_CH_OPT_GRAPHICS, ED_CH_OPT_ANIM, ED_CH_OPT_ALL})
            ed_destroy_window(ed_dlg_item(dlg, id));
        return 0;
    }
    if (event == DLG_ID_HELP || event == ED_ACCEL_HELP) {
        ed_help(DELETE_HELP, event);
        return 0;
    }
    if (event != DLG_ID_OK || !request)
        return 1;
    DlgRecord* list = ed_dlg_item(dlg, ED_CH_FILES);
    const int n = ed_lb_sel_count(list);
    if (n <= 0) {
        warn(msg_lookup("NOFILE"), nullptr);
        return 0;
    }
    std::vector<std::string> names;
    DlgSelIter* it = ed_lb_sel_begin(list);
    char buf[256];
    while (ed_lb_sel_next(it, buf) == 0)
        names.push_back(buf);
    ed_lb_sel_end(it);
    DlgRecord* progress = ed_dlg_create(ED_DLG_PROGRESS, ed_dlg_default_callback);
    if (progress) {
        ed_set_window_text(progress, request->title);
        ed_show(progress, 1);
    }
    ed_busy_cursor(1);
    int i = 0;
    for (std::string& s : names) {
        ++i;
        char name[ED_PATH_MAX + 1];
        copy_cut(name, sizeof name, s.c_str());
        msg_strlwr(name);
        char path[ED_PATH_MAX * 2];
        if (ed_join_drawing_dir(name, path, sizeof path) != 0)
            continue; // not one plain name: never joined
        if (drw_file_kind_is(name, DRW_K_LIBRARY)) {
            if (scr_library_loaded(ed_domain, name)) {
                host_show_message(format1("TS_OPNDEL", name).c_str(), msg_lookup("DELFILE"));
                continue;
            }
            progress_lines(progress, "LibraryOf", i, (int)names.size(), path);
            scr_delete_library(ed_domain, name);
            continue;
        }
        if (ed_drawing_is_open(request->ctx, name, 0) == 0) {
            host_show_message(format1("OPNDEL", name).c_str(), msg_lookup("DELFILE"));
            continue;
        }
        progress_lines(progress, "DrawingOf", i, (int)names.size(), path);
        delete_drawing_file(name, path);
    }
    ed_busy_cursor(0);
    ed_dlg_destroy(progress);
    ed_dlg_end(dlg, 0);
    return 0;
}

int ed_cmd_delete_file(EditorContext* ctx, int event) {
    if (!ctx || !execute(event))
        return 0;
    FileRequest r;
    const bool pack = ctx->current && (ctx->current->editor_state & ED_D_PACK);
    init_request(&r, pack ? "*.gp" : "*.g", msg_lookup("DELFILE"), FR_TYPES | FR_MULTI, ctx);
    r.callback = ed_delete_files_dialog;
    r.block = new_block_or_warn();
    ed_sel_clear(ctx);
    ed_save_domain();
    if (r.block)
        ed_file_chooser(&r);
    ed_file_block_free(r.block);
    int result = 0;
    if (!ctx->current) {
        ed_toolbox_hide(ed_toolbox());
        ed_menu_initial(ctx);
        result = ED_CMD_DONE;
    } else {
        ed_mdi_activate(ctx);
        ed_dispatch_command(ctx, ED_ID_SELECT);
    }
    ed_restore_domain();
    return result;
}

// ---- Domain, help, about -----------------------------------------------------------

int ed_cmd_switch_domain(EditorContext* ctx, int event) {
    if (!ctx || !execute(event))
        return 0;
    int rc = ed_domain_dialog(ctx);
    return rc == -1 ? 0 : rc;
}

int ed_cmd_help_contents(EditorContext*, int event) {
    if (execute(event))
        ed_help(HELP_CONTEXT, 4239);
    return 0;
}

int ed_cmd_help_menu_bar(EditorContext*, int event) {
    if (execute(event))
        ed_help(HELP_CONTEXT, 4240);
    return 0;
}

int ed_cmd_about(EditorContext*, int event) {
    if (execute(event))
        ed_start_splash();
    return 0;
}

// ---- Window records, view size, object numbers --------------------------------------

int ed_read_window_record(EditorContext* ctx, const char* name, EdWindowRecord* record) {
    TableDesc* t = nullptr;
    if (ctx)
        for (TableDesc* c = ctx->graph_task.tables; c; c = c->next)
            if (c->id == 1122) {
                t = c;
                break;
            }
    bool found = false;
    // A table that was never made has no records (and is not created here).
    if (t && !t->open && cdb_exists(t, ed_app_dir) != 0)
        t = nullptr;
    if (t && name && name[0] && anim_set_key_value(t, "WINNAM", name) == 0) {
        cdb_set_domain_value(t, ed_domain);
        cdb_clear_key_stops(t);
        if (cdb_begin_write(t) == 0) {
            if (cdb_seek(t, 1) == 0 && cdb_read_record(t) == 0) {
                found = true;
                if (record) {
                    record->width = anim_get_field_int(t, 1513);
                    record->height = anim_get_field_int(t, 1514);
                    record->options = anim_get_option_bits(t);
                }
            }
            cdb_cancel_write(t);
        }
    }
    if (found)
        return 0;
    warn(format1("BADFRAME", name ? name : ""), nullptr);
    return -1;
}

void ed_drawing_size_from_record(EditorContext* ctx, DrawingRecord* d) {
    if (!d)
        return;
    int32_t w = 0, h = 0;
    if (GuiWindow* win = ed_drawing_window(d)) {
        int cw = 0, ch = 0;
        gui_client_size(win, &cw, &ch);
        w = cw;
        h = ch;
    }
    EdWindowRecord rec;
    if (d->info && d->info->name[0] && ctx) {
        char name[ED_WINDOW_NAME_SIZE + 1];
        copy_cut(name, sizeof name, d->info->name);
        if (ed_read_window_record(ctx, name, &rec) == 0) {
            int sw = 0, sh = 0;
            ed_ui()->screen_size(&sw, &sh);
            w = (int32_t)((int64_t)sw * rec.width / 16384);
            h = (int32_t)((int64_t)sh * rec.height / 16384);
            if (rec.options & 1)
                h -= CAPTION_HEIGHT;
            if (rec.options & 8) {
                w -= 2 * FRAME_BORDER;
                h -= 2 * FRAME_BORDER;
            }
        }
    }
    if (d->surface)
        gdraw_size_to_logical(d, &w, &h);
    else {
        w = d->design_width;
        h = d->design_height;
    }
    d->view_width = w;
    d->view_height = h;
}

namespace {

void number_one(DrawingRecord* d, ObjRecord* o) {
    if (o->id[0])
        return;
    ++d->last_object_number;
    char id[32];
    std::snprintf(id, sizeof id, "#%lu", (unsigned long)(uint32_t)d->last_object_number);
    std::memset(o->id, 0, sizeof o->id);
    std::memcpy(o->id, id, strnlen(id, sizeof o->id));
    std::memset(o->name, 0, sizeof o->name);
    o->name[0] = 'h';
    std::memcpy(o->name + 1, id + 1, strnlen(id + 1, sizeof o->name - 2));
}

void number_list(DrawingRecord* d, ObjRecord* first) {
    for (ObjRecord* o = first; o; o = o->next) {
        number_one(d, o);
        if (ObjRecord* m = gobj_group_first(o, nullptr))
            number_list(d, m);
    }
}

} // namespace

void ed_number_objects(DrawingRecord* d) {
    ObjRecord* root = drw_root(d);
    if (root)
        number_list(d, root->next);
}
