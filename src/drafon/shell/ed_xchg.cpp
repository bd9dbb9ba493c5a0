// ed_xchg: File/Export and File/Import.
#include "src/drafon/shell/ed_xchg.h"

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "anim/gx.h"
#include "base/fmt.h"
#include "base/host.h"
#include "base/msg.h"
#include "graphics/drw.h"
#include "graphics/drwfile.h"
#include "graphics/drwname.h"
#include "platform/gui/gui.h"
#include "script/scr_impexp.h"
#include "src/drafon/shell/ed_chooser.h"
#include "src/drafon/shell/ed_cmd.h"
#include "src/drafon/shell/ed_context.h"
#include "src/drafon/shell/ed_dlg.h"
#include "src/drafon/shell/ed_file.h"
#include "src/drafon/shell/ed_pending.h"
#include "src/drafon/shell/ed_prompt.h"

namespace {

const uint32_t kContentBits = GX_GRAPHICS | GX_ANIMATION | GX_ALL_CONFIG;

// The option boxes of the export chooser and their content bits.
const struct {
    int id;
    uint32_t bit;
} kExportOptions[] = {{ED_CH_OPT_GRAPHICS, GX_GRAPHICS},
                      {ED_CH_OPT_ANIM, GX_ANIMATION},
                      {ED_CH_OPT_ALL, GX_ALL_CONFIG}};

void copy_cut(char* dst, size_t size, const char* src) {
    size_t n = src ? std::strlen(src) : 0;
    if (n > size - 1)
        n = size - 1;
    if (n)
        std::memcpy(dst, src, n);
    dst[n] = 0;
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

// An OK box with warning icon; caption_key null: empty caption.
void warn(const std::string& text, const char* caption_key) {
    host_message_box_styled(text.c_str(), caption_key ? msg_lookup(caption_key) : "", MBK_WARN_OK);
}

// The selected lines of the chooser's file list, lower-cased.
std::vector<std::string> selected_lines(DlgRecord* list) {
    std::vector<std::string> names;
    DlgSelIter* it = ed_lb_sel_begin(list);
    char buf[256];
    while (ed_lb_sel_next(it, buf) == 0) {
        msg_strlwr(buf);
        names.push_back(buf);
    }
    ed_lb_sel_end(it);
    return names;
}

// The progress box 1134 with its title, shown (null when it cannot be made).
DlgRecord* open_progress(const char* title_key) {
    DlgRecord* progress = ed_dlg_create(ED_DLG_PROGRESS, ed_dlg_default_callback);
    if (progress) {
        ed_set_window_text(progress, msg_lookup(title_key));
        ed_show(progress, 1);
    }
    return progress;
}

void progress_lines(DlgRecord* progress, const char* line, const char* path) {
    ed_set_item_text(progress, ED_CH_TYPE_LABEL, line);
    ed_set_item_text(progress, ED_CH_DOMAIN_LABEL, path);
    gui_process_events(0);
}

// Exports one drawing or Bundlet file (path) of the current domain through
// the scratch record.
void export_drawing(DrawingRecord* scratch, const char* name, const char* path, uint32_t content) {
    const int rc = drw_load(scratch, ed_domain, path, -1);
    if (rc == 0) {
        char domain[ED_DOMAIN_MAX + 1];
        char own[ED_PATH_MAX + 1];
        copy_cut(domain, sizeof domain, ed_domain);
        copy_cut(own, sizeof own, name);
        scratch->domain = domain;
        scratch->name = own;
        const int written = gx_export(scratch, path, (int)content);
        drw_close(scratch);
        scratch->domain = nullptr;
        scratch->name = nullptr;
        if (written != 0)
            warn(msg_lookup("EXPORTERROR"), nullptr);
        return;
    }
    drw_close(scratch);
    if (rc == DRW_E_OLD)
        warn(format1("G_OLD_INCOMP", path), "ERROR");
    else if (rc == DRW_E_VERSION)
        warn(format1("QV_OLD_INCOMP", path), "ERROR");
    else
        warn(msg_lookup("EXPORTERROR"), nullptr);
}

// OK of the export chooser.
int export_selected(DlgRecord* dlg, FileRequest* r) {
    DlgRecord* list = ed_dlg_item(dlg, ED_CH_FILES);
    if (ed_lb_sel_count(list) <= 0) {
        warn(msg_lookup("NOFILE"), nullptr);
        return 0;
    }
    uint32_t content = 0;
    for (const auto& o : kExportOptions)
        if (ed_get_check(ed_dlg_item(dlg, o.id)))
            content |= o.bit;
    r->flags = (r->flags & ~kContentBits) | content;
    const std::vector<std::string> names = selected_lines(list);
    DrawingRecord* scratch = drw_new(nullptr);
    DlgRecord* progress = open_progress("EXPORTING");
    ed_busy_cursor(1);
    const int n = (int)names.size();
    for (int i = 0; i < n; ++i) {
        const char* name = names[i].c_str();
        char path[ED_PATH_MAX * 2];
        if (ed_join_drawing_dir(name, path, sizeof path) != 0)
            continue; // not one plain name: never joined
        char line[64];
        std::snprintf(line, sizeof line, "Drawing %d of %d", i + 1, n);
        progress_lines(progress, line, path);
        if (drw_file_kind_is(name, DRW_K_LIBRARY_SOURCE))
            scr_export_library(ed_domain, name, path);
        else if (scratch)
            export_drawing(scratch, name, path, content);
        else
            warn(msg_lookup("EXPORTERROR"), nullptr);
    }
    ed_busy_cursor(0);
    ed_dlg_destroy(progress);
    drw_free(scratch);
    ed_dlg_end(dlg, 1);
    return 0;
}

// The file type of the export chooser changed: a library always takes all
// configuration.
void export_type_changed(DlgRecord* dlg, FileRequest* r) {
    const bool library = strcasecmp(r->pattern, "*.tss") == 0;
    for (const auto& o : kExportOptions) {
        DlgRecord* box = ed_dlg_item(dlg, o.id);
        if (library)
            ed_set_check(box, o.bit == GX_ALL_CONFIG);
        ed_enable(box, library ? 0 : 1);
    }
    if (library)
        r->flags = (r->flags & ~kContentBits) | GX_ALL_CONFIG;
}

} // namespace

// ---- Export ------------------------------------------------------------------------

int ed_export_files(DlgRecord* dlg, int event, FileRequest* r) {
    switch (event) {
    case ED_DLG_FILES:
        ed_destroy_window(ed_dlg_item(dlg, ED_CH_CHECK));
        if (r)
            for (const auto& o : kExportOptions)
                ed_set_check(ed_dlg_item(dlg, o.id), (r->flags & o.bit) ? 1 : 0);
        return 0;
    case ED_CH_TYPES:
        if (r)
            export_type_changed(dlg, r);
        return 0;
    case DLG_ID_HELP:
    case ED_ACCEL_HELP:
        ed_help(ED_EXPORT_HELP, event);
        return 0;
    case DLG_ID_OK:
        return r ? export_selected(dlg, r) : 0;
    }
    return 1;
}

int ed_cmd_export(EditorContext* ctx, int event) {
    if (!ctx || (event & 0xFFFF) != ED_MODE_EXECUTE)
        return 0;
    ed_save_domain();
    EdFileBlock* block = ed_file_block_new();
    if (block) {
        FileRequest r{};
        r.flags = ED_EXPORT_FLAGS;
        r.max_path = ED_PATH_MAX;
        copy_cut(r.pattern, sizeof r.pattern, "*.g");
        copy_cut(r.title, sizeof r.title, msg_lookup("Export"));
        r.block = block;
        r.ctx = ctx;
        r.callback = ed_export_files;
        ed_file_chooser(&r);
        ed_file_block_free(block);
    }
    ed_restore_domain();
    return 0;
}
