// ed_xchg: File/Export and File/Import.
#include "src/drafon/shell/ed_xchg.h"

#include <fnmatch.h>
#include <strings.h>

#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QStorageInfo>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "anim/anim.h"
#include "anim/anim_db.h"
#include "anim/animtag.h"
#include "anim/gx.h"
#include "anim/spctr.h"
#include "base/fmt.h"
#include "base/host.h"
#include "base/msg.h"
#include "base/os.h"
#include "cfgdb/sec_class.h"
#include "cfgdb/tagdb.h"
#include "graphics/drw.h"
#include "graphics/drwfile.h"
#include "graphics/drwname.h"
#include "platform/gui/gui.h"
#include "script/scr_impexp.h"
#include "script/scr_library.h"
#include "src/drafon/shell/ed_chooser.h"
#include "src/drafon/shell/ed_cmd.h"
#include "src/drafon/core/ed_context.h"
#include "src/drafon/ui/ed_dlg.h"
#include "src/drafon/shell/ed_file.h"
#include "src/drafon/shell/ed_main.h"
#include "src/drafon/shell/ed_cursor.h"
#include "src/drafon/shell/ed_prompt.h"
#include "src/drafon/ui/ed_text.h"

#include "ui_ed_import.h"

namespace {

// Mask over the three content choices. Code that changes the choice first clears these bits with
// ~kContentBits and then ORs in the new ones, so the other option bits in the same word survive.
const uint32_t kContentBits = GX_GRAPHICS | GX_ANIMATION | GX_ALL_CONFIG;

// The option boxes of the export chooser and their content bits.
const struct {
    int id;
    uint32_t bit;
} kExportOptions[] = {{ED_CH_OPT_GRAPHICS, GX_GRAPHICS},
                      {ED_CH_OPT_ANIM, GX_ANIMATION},
                      {ED_CH_OPT_ALL, GX_ALL_CONFIG}};

// Copies at most size - 1 bytes and always terminates; a null src gives an empty string. With size
// 4, "abcdef" becomes "abc". size must be at least 1, because size - 1 is unsigned and would wrap
// at 0. The cut counts bytes, so a multi-byte character at the limit can be split.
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
    // The catalogue text serves as a format only after the check that it takes exactly one string.
    // Otherwise both texts are printed as plain data, so a mismatched entry still gives a message
    // that shows arg.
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

// The import and export loops do not return to the event loop until they are done, so pending
// events are run here to let the box repaint for each file.
void progress_lines(DlgRecord* progress, const char* line, const char* path) {
    ed_set_item_text(progress, ED_CH_TYPE_LABEL, line);
    ed_set_item_text(progress, ED_CH_DOMAIN_LABEL, path);
    gui_process_events(0);
}

// Exports one drawing or Bundlet file (path) of the current domain through
// the scratch record.
void export_drawing(DrawingRecord* scratch, const char* name, const char* path, uint32_t content) {
    // The record is closed on both paths, after a failed load as well, because the caller uses the
    // same scratch record for the next file.
    const int rc = drw_load(scratch, ed_domain, path, -1);
    if (rc == 0) {
        char domain[ED_DOMAIN_MAX + 1];
        char own[ED_PATH_MAX + 1];
        copy_cut(domain, sizeof domain, ed_domain);
        copy_cut(own, sizeof own, name);
        // The record borrows two buffers of this stack frame while gx_export runs. Both pointers
        // are set back to null before returning, since the record outlives the frame; drw_close
        // still sees them set.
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
    // An old or a newer-format result has its own text naming the path; all other load failures
    // share the general export message.
    if (rc == DRW_E_OLD)
        warn(format1("G_OLD_INCOMP", path), "ERROR");
    else if (rc == DRW_E_VERSION)
        warn(format1("QV_OLD_INCOMP", path), "ERROR");
    else
        warn(msg_lookup("EXPORTERROR"), nullptr);
}

// OK of the export chooser.
int export_selected(DlgRecord* dlg, FileRequest* r) {
    // Returning 0 without ed_dlg_end leaves the chooser open, so the user can still pick a file
    // after the NOFILE box.
    DlgRecord* list = ed_dlg_item(dlg, ED_CH_FILES);
    if (ed_lb_sel_count(list) <= 0) {
        warn(msg_lookup("NOFILE"), nullptr);
        return 0;
    }
    // The content is read afresh from the boxes, and several may be checked at once: graphics and
    // animation together give GX_GRAPHICS | GX_ANIMATION. The result is also stored in the
    // request's flags.
    uint32_t content = 0;
    for (const auto& o : kExportOptions)
        if (ed_get_check(ed_dlg_item(dlg, o.id)))
            content |= o.bit;
    r->flags = (r->flags & ~kContentBits) | content;
    // The names are copied out before the loop starts, so the list control is not read while
    // progress_lines runs events.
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
        // The number shown is the place in the selection, not a count of files written. If the
        // second of three names is skipped above, the box goes from "Drawing 1 of 3" to "Drawing 3
        // of 3".
        std::snprintf(line, sizeof line, "Drawing %d of %d", i + 1, n);
        progress_lines(progress, line, path);
        // Library sources go straight to the script layer and need no drawing record, so they are
        // exported even when scratch could not be made; each drawing then gets the error box
        // instead.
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
    // The chosen pattern is the only sign of a library. Its boxes are forced to "all
    // configuration" and locked. Going back to a drawing type only unlocks them: the checks and
    // flags stay as the library left them until the user changes them.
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
    // Callback of the file chooser: 0 means the event was dealt with here, 1 that it was not.
    // ED_DLG_FILES is the set-up step, which removes the control ED_CH_CHECK and shows the content
    // bits of the request in the option boxes. The request may be null, and then nothing is preset
    // or exported.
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

// Acts only when the low 16 bits of event are the execute mode. The export itself happens inside
// ed_file_chooser, through the callback, and works on the global ed_domain; the save and restore
// around it put the domain back afterwards. The block must live until the chooser returns, because
// the request points to it.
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

// ---- Import ------------------------------------------------------------------------

namespace {

enum {
    IMPORT_HELP = 1133,   // help context of the Import dialog
    TYPE_LINE_SIZE = 160, // a file-type line with its terminator
};

// What the imports of the run remember.
uint32_t import_options = ED_IMPORT_OPTIONS;
// An empty string here means nothing is remembered yet; preset_dialog then falls back to the
// drawing directory, the first type line and the current domain. The values are written only by
// run_import, so cancelling the dialog leaves them alone.
char import_dir[ED_IMPORT_DIR_MAX + 1];
char import_type[ED_IMPORT_TYPE_MAX + 1];
char import_domain[ED_DOMAIN_MAX + 1];
// Set once type_lines is filled, so the catalogue is looked up once per run; ed_xchg_reset clears
// it to force a new lookup.
bool lines_built = false;
char type_lines[3][TYPE_LINE_SIZE];

// The radio buttons of the Import dialog and their content bits.
const struct {
    int id;
    uint32_t bit;
} kImportContent[] = {{ED_IMP_OPT_GRAPHICS, GX_GRAPHICS},
                      {ED_IMP_OPT_ANIM, GX_ANIMATION},
                      {ED_IMP_OPT_ALL, GX_ALL_CONFIG}};

// The warning boxes and their option bits.
const struct {
    int id;
    uint32_t bit;
} kWarnings[] = {{ED_IMP_ASK_REPLACE, GX_ASK_REPLACE},
                 {ED_IMP_ASK_CREATE, GX_REPORT_CREATED},
                 {ED_IMP_ASK_DIFFERENT, GX_REPORT_DIFFERENT},
                 {ED_IMP_ASK_USAGE, GX_ASK_USAGE}};

void build_type_lines(void) {
    if (lines_built)
        return;
    lines_built = true;
    copy_cut(type_lines[0], TYPE_LINE_SIZE, msg_lookup("EXPORTED_DRAWINGS_GX"));
    copy_cut(type_lines[1], TYPE_LINE_SIZE, msg_lookup("EXPORTED_BUNDLETS_GPX"));
    // The catalogue text is completed with "tsx)". For ed_import_type_pattern to get "*.tsx" out
    // of the line, the entry must therefore end in "(*.".
    std::snprintf(type_lines[2], TYPE_LINE_SIZE, "%stsx)", msg_lookup("EXPORTED_LIBRARIES"));
}

QComboBox* combo(DlgRecord* rec) {
    return rec ? qobject_cast<QComboBox*>(rec->window) : nullptr;
}

// Selects the combo line equal to text ignoring case (the first when none).
void select_exact(DlgRecord* rec, const char* text) {
    QComboBox* c = combo(rec);
    if (!c)
        return;
    const int i = c->findText(ed_qs(text), Qt::MatchFixedString);
    ed_cb_set_sel(rec, i >= 0 ? i : 0);
}

// Fills the destination combo with the domains of the tag database, in
// table order.
void fill_domains(DlgRecord* rec) {
    // The combo is emptied before the table is looked at, so it stays empty when the domain table
    // is not open or has no first row. A row whose name cannot be read or is empty is skipped and
    // the walk goes on.
    ed_cb_reset(rec);
    TableDesc* t = (tagdb_open_bits() & TAGDB_OPEN_DOMAIN) ? tagdb_table(TAGDB_DOMAIN) : nullptr;
    if (!t || tagdb_first_domain(t) != 0)
        return;
    do {
        char name[ED_DOMAIN_MAX + 1];
        if (tagdb_get_domain_attr(DOM_ATTR_NAME, name, sizeof name) == 0 && name[0])
            ed_cb_add(rec, DLG_ADD_ALWAYS, name);
    } while (tagdb_next_domain(t) == 0);
}

// A path of the file system as a dialog text and back.
std::string dialog_text(const QString& s) {
    return ed_cp(s);
}
QString file_text(const char* s) {
    return ed_qs(s);
}

// The option word the dialog's controls show.
uint32_t options_of_controls(DlgRecord* dlg) {
    // Builds the word from the check marks alone and starts from 0, so st->options is not
    // consulted. A warning box that is disabled still contributes its bit if its mark is set.
    uint32_t o = 0;
    for (const auto& c : kImportContent)
        if (ed_get_check(ed_dlg_item(dlg, c.id)))
            o |= c.bit;
    for (const auto& w : kWarnings)
        if (ed_get_check(ed_dlg_item(dlg, w.id)))
            o |= w.bit;
    return o;
}

// The target name of a source file name (lower case): ".gx" -> ".g",
// ".gpx" -> ".gp", ".tsx" -> ".tss" (library), none -> ".g"; another
// extension stays.  out holds ED_PATH_MAX + 1 bytes.
void target_name(const char* source, char* out, bool* library) {
    copy_cut(out, ED_PATH_MAX + 1, source);
    msg_strlwr(out);
    *library = false;
    char* dot = std::strrchr(out, '.');
    if (!dot) {
        // Appends only if the two characters and the terminator fit: names up to ED_PATH_MAX - 2
        // bytes get ".g", longer ones stay without an extension.
        if (std::strlen(out) + 2 < ED_PATH_MAX + 1)
            std::strcat(out, ".g");
        return;
    }
    // ".tss" is exactly as long as ".tsx", so it can be written over the old extension in place
    // without a size check.
    if (!strcasecmp(dot, ".tsx")) {
        std::strcpy(dot, ".tss");
        *library = true;
        return;
    }
    // Takes off a final 'x' when it is the first 'x' of the extension and at least one character
    // stands between it and the dot. ".gx" becomes ".g" and ".gpx" becomes ".gp", while ".x" and
    // ".xgx" stay. No list of extensions is consulted, so ".abx" would become ".ab".
    if (char* x = std::strchr(dot, 'x'))
        if (x[1] == 0 && x > dot + 1)
            *x = 0;
}

// The box of a drawing that cannot be read for its load result.
void unreadable(int rc, const char* path, const char* caption) {
    const char* key = rc == DRW_E_OLD       ? "G_OLD_INCOMP"
                      : rc == DRW_E_VERSION ? "QV_OLD_INCOMP"
                                            : "OPENFORDEL";
    host_show_message(format1(key, path).c_str(), msg_lookup(caption));
}

// Queues the removal of the cross-references the objects of a drawing
// hold, under the current drawing name.
void queue_xref_removal(DrawingRecord* d) {
    // A null record means there was no old target, so there is nothing to take out.
    ObjRecord* root = d ? drw_root(d) : nullptr;
    if (!root)
        return;
    // Queueing is switched on only for this walk and then put back, because run_import keeps it
    // off in general. What is queued here takes effect in the animtag_commit_xrefs call that
    // follows in import_drawing.
    const int queueing = anim_xref_queueing;
    anim_xref_queueing = 1;
    anim_xref_objects(root, 0, ANIM_XREF_MEMBERS | ANIM_XREF_SIBLINGS);
    anim_xref_queueing = queueing;
}

// One file of an import.
struct ImportItem {
    // source and domain are borrowed: they point to a local string of import_one and to the global
    // ed_domain. An item must not be kept beyond that call, and the domain must not change while
    // it is in use.
    const char* source;         // source path
    const char* domain;         // destination domain (upper case)
    char name[ED_PATH_MAX + 1]; // target file name
    char path[ED_PATH_MAX * 2]; // target path
    bool library;               // a script library
    int index, count;           // i of n
};

void import_progress(DlgRecord* progress, const ImportItem& it) {
    char line[128];
    std::snprintf(line, sizeof line, "%s %d of %d", msg_lookup(it.library ? "LIBRARY" : "DRAWING"),
                  it.index, it.count);
    progress_lines(progress, line, it.source);
}

// Imports a library.  The script layer replaces one that is there only
// once the new one is read and written in full; on a failure the old one
// stays as it was.
void import_library(const ImportItem& it, uint32_t options, DlgRecord* progress) {
    import_progress(progress, it);
    anim_set_drawing_name(it.name);
    if (gx_import_scripts(it.domain, it.name, it.source, (int)options) != 0)
        warn(msg_lookup("IMPORTERROR"), nullptr);
}

// Imports a drawing into the scratch record and writes it over the target
// through a temporary file; the old target (read into old beforehand, or
// null) keeps its file, cross-references and display row until the new
// file is in place.  The cross-references the read makes are queued for
// the target, and settled only then: written with the old target's taken
// out, or thrown away when the read or the write failed.
void import_drawing(DrawingRecord* scratch, DrawingRecord* old, const ImportItem& it,
                    uint32_t options, DlgRecord* progress) {
    import_progress(progress, it);
    anim_set_drawing_name(it.name);
    char domain[ED_DOMAIN_MAX + 1];
    char name[ED_PATH_MAX + 1];
    copy_cut(domain, sizeof domain, it.domain);
    copy_cut(name, sizeof name, it.name);
    scratch->domain = domain;
    scratch->name = name;
    drw_set_current(it.domain, it.path);
    // The previous value is restored right after the read, on failure too, so only the references
    // made by gx_import are held back.
    const int queueing = anim_xref_queueing;
    anim_xref_queueing = 1;
    bool ok = gx_import(scratch, it.source, (int)options) == 0;
    anim_xref_queueing = queueing;
    if (!ok) {
        warn(msg_lookup("IMPORTERROR"), nullptr);
        ed_busy_cursor(1);
    } else {
        // The stamp must be set before drw_save, so that the file carries it. The same value goes
        // into the display row below, which keeps file and row in agreement.
        scratch->stamp = (int32_t)os_time(nullptr);
        char temp[ED_PATH_MAX * 4];
        ed_temp_save_name(it.path, temp, sizeof temp);
        drw_set_temp_names(1);
        // Saving and committing are separate steps: nothing is written to it.path before the
        // temporary file is complete. A failed save skips the commit and removes the partial file.
        const bool written = drw_save(scratch, temp) == 0;
        const bool committed = written && drw_commit_script_file(scratch, temp, it.path) == 0;
        if (!written)
            std::remove(temp);
        drw_set_temp_names(0);
        // The drawing and its companions are put in place as one set: a
        // commit that failed left the old ones, and what refers to them.
        ok = committed;
        if (!committed)
            warn(format1("SAVERR", it.path), "ERROR");
    }
    anim_set_drawing_name(it.name);
    if (!ok) {
        // With 0 the queued references are dropped instead of written, and the queued security
        // class uses are discarded too. Without this they would still be waiting when the next
        // file is imported.
        animtag_commit_xrefs(it.domain, it.name, 0);
        sec_class_use_discard(it.domain, it.name);
    } else {
        // The new file is in place: what refers to the drawing follows it.
        queue_xref_removal(old);
        // Order matters: the removals for the old drawing are queued first, then settled together
        // with the new references. In the next two lines the call stands left of "&& rows" on
        // purpose, so each step runs even if an earlier one failed; the other way round the &&
        // would skip it.
        bool rows = animtag_commit_xrefs(it.domain, it.name, 1) == 0;
        rows = sec_class_use_apply(it.domain, it.name) == 0 && rows;
        rows = anim_spctr_fix_drawing(scratch) == 0 && rows;
        // The new file is already in place here, so a failure is only reported and nothing is
        // rolled back. If the display row and other rows both failed, only the display row's
        // message appears.
        if (anim_display_id_put(it.name, (uint32_t)scratch->stamp, 1) != 0)
            host_show_message(format1("INVFNAME", it.name).c_str(), msg_lookup("IMPERR"));
        else if (!rows)
            host_show_message(format1("IMPROWERR", it.path).c_str(), msg_lookup("IMPERR"));
    }
    // The close comes first, while domain and name are still valid. They point into this frame, so
    // they are cleared before the record goes on to the next file.
    drw_close(scratch);
    scratch->domain = nullptr;
    scratch->name = nullptr;
}

// Imports one selected file (its listed name) of the directory.
void import_one(EditorContext* ctx, DrawingRecord* scratch, const QString& dir, const char* listed,
                int index, int count, uint32_t options, DlgRecord* progress) {
    // This string must live until the end of the function, because it.source points into it.
    const std::string source =
        QFile::encodeName(QDir(dir).filePath(file_text(listed))).toStdString();
    ImportItem it{};
    it.source = source.c_str();
    it.domain = ed_domain;
    it.index = index;
    it.count = count;
    target_name(listed, it.name, &it.library);
    // The name must pass the rule and be one plain component: it was read
    // from a directory the user browsed to.
    const char* key = ed_check_file_name(it.name, it.library ? 10 : 0);
    if (!key && !ed_plain_file_name(it.name))
        key = "INVFCHAR";
    // A null key at this point means the name passed both checks but could not be joined into the
    // drawing path, which is reported as INVFLEN.
    if (key || ed_join_drawing_dir(it.name, it.path, sizeof it.path) != 0) {
        host_show_message(msg_lookup(key ? key : "INVFLEN"), msg_lookup("IMPERR"));
        return;
    }
    if (it.library) {
        // A target in use is refused before anything is read or asked: a library that is loaded,
        // or a drawing that is open. Note the opposite senses: scr_library_loaded is true when
        // loaded, while ed_drawing_is_open gives 0 when the drawing is open.
        if (scr_library_loaded(it.domain, it.name)) {
            host_show_message(format1("TS_OPNIMP", it.name).c_str(), msg_lookup("IMPERR"));
            return;
        }
    } else if (ed_drawing_is_open(ctx, it.path, 1) == 0) {
        host_show_message(format1("OPNDEL", it.name).c_str(), msg_lookup("IMPERR"));
        return;
    }
    // Here the call serves as a lookup: its last argument is 0, where import_drawing passes 1 to
    // store a stamp, and a result of 0 is taken to mean that the name already has a display row.
    const bool exists = anim_display_id_put(it.name, 0xFFFFFFFFu, 0) == 0;
    // Asked only for an existing target and only with GX_ASK_REPLACE set. Any answer but OK skips
    // this one file; run_import carries on with the next.
    if (exists && (options & GX_ASK_REPLACE) &&
        host_message_box_styled(format1("IMPFERR", it.path).c_str(), msg_lookup("WARNING"),
                                MBK_ASK_OK_CANCEL) != MBR_OK)
        return;
    if (it.library) {
        import_library(it, options, progress);
        return;
    }
    DrawingRecord* old = nullptr;
    // The old drawing is read before the import because its objects tell which cross-references to
    // take out later. If it cannot be read, the import of this file stops, since those references
    // would be left behind. A row without a file leaves old null and the import goes ahead.
    if (exists && drw_file_exists(it.path)) {
        old = drw_new(nullptr);
        const int rc = old ? drw_load(old, it.domain, it.path, -1) : DRW_E_FAIL;
        if (rc != 0) {
            drw_free(old);
            unreadable(rc, it.path, "IMPERR");
            return;
        }
    }
    import_drawing(scratch, old, it, options, progress);
    // Freed only after import_drawing, which walks the old objects once the new file is in place.
    drw_free(old);
}

} // namespace

const char* ed_import_type_line(int index) {
    build_type_lines();
    return index >= 0 && index < 3 ? type_lines[index] : "";
}

QDialog* ed_import_build(int id, QWidget* parent) {
    if (id != ED_DLG_IMPORT)
        return nullptr;
    auto* d = new QDialog(parent);
    Ui::EdImportDialog form;
    form.setupUi(d);
    // The controls are numbered after setupUi, which creates them; ed_dlg_item can then be asked
    // for them by id. The form object may go out of scope, as the widgets belong to the dialog.
    ed_dlg_number_controls(d);
    return d;
}

uint32_t ed_import_options(void) {
    return import_options;
}

// Puts the remembered settings back to their starting values and deletes pending report entries
// without showing them.
void ed_xchg_reset(void) {
    import_options = ED_IMPORT_OPTIONS;
    import_dir[0] = 0;
    import_type[0] = 0;
    import_domain[0] = 0;
    lines_built = false;
    while (ImportNote* n = ed_import_notes) {
        ed_import_notes = n->next;
        delete n;
    }
}

// Only enables or disables the warning boxes; their check marks stay. With graphics chosen just
// the replace question is available, animation adds the created and different reports, and all
// configuration adds the usage question as well.
void ed_import_enable_confirms(DlgRecord* dlg, uint32_t options) {
    const uint32_t content = options & kContentBits;
    ed_enable(ed_dlg_item(dlg, ED_IMP_ASK_REPLACE), 1);
    const int tags = (content == GX_ANIMATION || content == GX_ALL_CONFIG) ? 1 : 0;
    ed_enable(ed_dlg_item(dlg, ED_IMP_ASK_CREATE), tags);
    ed_enable(ed_dlg_item(dlg, ED_IMP_ASK_DIFFERENT), tags);
    ed_enable(ed_dlg_item(dlg, ED_IMP_ASK_USAGE), content == GX_ALL_CONFIG ? 1 : 0);
}

// Takes the text between the first '(' and the next ')': "Drawings (*.gx)" gives "*.gx". Without a
// ')' the rest of the line is used. A null line or one without '(' falls back to the first type
// line, and if that has none either, to "*.gx". The result is cut at ED_IMPORT_PATTERN_MAX bytes.
void ed_import_type_pattern(ImportDialogState* st, const char* line) {
    const char* open = line ? std::strchr(line, '(') : nullptr;
    if (!open)
        open = std::strchr(ed_import_type_line(0), '(');
    if (!open) {
        copy_cut(st->pattern, sizeof st->pattern, "*.gx");
        return;
    }
    const char* close = std::strchr(open + 1, ')');
    size_t n = close ? (size_t)(close - open - 1) : std::strlen(open + 1);
    if (n > ED_IMPORT_PATTERN_MAX)
        n = ED_IMPORT_PATTERN_MAX;
    std::memcpy(st->pattern, open + 1, n);
    st->pattern[n] = 0;
}

// Reads st->pattern, so ed_import_type_pattern must have run first. The event is not used, which
// lets preset_dialog pass null. The warning boxes are refreshed only for a library, because only
// then do the options change here.
void ed_import_type_changed(ImportDialogState* st, DlgEvent*) {
    const bool library = strcasecmp(st->pattern, "*.tsx") == 0;
    for (const auto& c : kImportContent) {
        DlgRecord* b = ed_dlg_item(st->dlg, c.id);
        if (library)
            ed_set_check(b, c.bit == GX_ALL_CONFIG);
        ed_enable(b, library ? 0 : 1);
    }
    if (library) {
        st->options = (st->options & ~kContentBits) | GX_ALL_CONFIG;
        ed_import_enable_confirms(st->dlg, st->options);
    }
}

int ed_import_change_dir(ImportDialogState* st, const char* directory) {
    if (!st || !st->dir || !directory || !*directory)
        return -1;
    // The move is tried on a copy, so a missing directory or a path that is too long returns -1
    // with st->dir and st->current unchanged. On success both are updated together. The length is
    // measured on the encoded bytes, which is what st->current stores. From "/a/b", ".." leads to
    // "/a".
    QDir d(*st->dir);
    if (!d.cd(file_text(directory)))
        return -1;
    const QByteArray abs = QFile::encodeName(QDir::cleanPath(d.absolutePath()));
    if (abs.size() > ED_IMPORT_DIR_MAX)
        return -1;
    *st->dir = QDir(QDir::cleanPath(d.absolutePath()));
    copy_cut(st->current, sizeof st->current, abs.constData());
    return 0;
}

void ed_import_fill_dirs(ImportDialogState* st) {
    ed_lb_reset(st->dirs);
    const QStringList names =
        st->dir->entryList(QDir::Dirs | QDir::Hidden | QDir::NoDot, QDir::Name);
    for (const QString& n : names) {
        // Leaves out dot directories but keeps "..", which is the way up in the list. NoDot has
        // already removed ".".
        if (n.startsWith('.') && !n.startsWith(".."))
            continue;
        ed_lb_add(st->dirs, DLG_ADD_ALWAYS, dialog_text(n).c_str());
    }
    // The path field is always rewritten from st->current, because the OK handler compares the two
    // to find out whether the user typed another directory.
    ed_set_item_text(st->dlg, ED_IMP_PATH, dialog_text(QFile::decodeName(st->current)).c_str());
}

void ed_import_fill_files(ImportDialogState* st) {
    ed_lb_reset(st->files);
    const QStringList names = st->dir->entryList(QDir::Files | QDir::Hidden, QDir::Name);
    for (const QString& n : names) {
        const QByteArray raw = QFile::encodeName(n);
        // FNM_CASEFOLD makes "*.gx" match "A.GX" too. FNM_PERIOD is not set, so a hidden file such
        // as ".a.gx" is listed as well.
        if (fnmatch(st->pattern, raw.constData(), FNM_CASEFOLD) == 0)
            ed_lb_add(st->files, DLG_ADD_ALWAYS, dialog_text(n).c_str());
    }
}

// "/media/disk" with the name "DATA" becomes "/media/disk [DATA]"; without a name the root stands
// alone. A long label is cut to size.
void ed_drive_label(const char* root, const char* name, char* out, int size) {
    if (!out || size <= 0)
        return;
    if (name && *name)
        std::snprintf(out, (size_t)size, "%s [%s]", root ? root : "", name);
    else
        std::snprintf(out, (size_t)size, "%s", root ? root : "");
}

void ed_drive_list(ImportDialogState* st) {
    ed_cb_reset(st->drives);
    st->drive_count = 0;
    const auto add = [st](const QString& root, const QString& name) {
        const QByteArray r = QFile::encodeName(QDir::cleanPath(root));
        if (r.isEmpty() || r.size() > ED_IMPORT_DIR_MAX || st->drive_count >= ED_IMPORT_DRIVES)
            return;
        // Each root is listed once and the first entry wins: a home directory that is also a
        // mounted volume keeps the line without a volume name. Combo line i and drive_roots[i]
        // must stay in step, since the dialog uses the line index to look up the root.
        for (int i = 0; i < st->drive_count; ++i)
            if (r == st->drive_roots[i])
                return;
        copy_cut(st->drive_roots[st->drive_count], ED_IMPORT_DIR_MAX + 1, r.constData());
        char line[ED_IMPORT_DIR_MAX + 64];
        ed_drive_label(dialog_text(QFile::decodeName(r)).c_str(), ed_cp(name).c_str(), line,
                       sizeof line);
        ed_cb_add(st->drives, DLG_ADD_ALWAYS, line);
        ++st->drive_count;
    };
    add("/", QString());
    add(QDir::homePath(), QString());
    for (const QStorageInfo& v : QStorageInfo::mountedVolumes())
        if (v.isValid() && v.isReady())
            add(v.rootPath(), v.name());
    // The line of the longest root holding the directory browsed.
    int best = 0;
    size_t best_len = 0;
    const std::string cur = st->current;
    for (int i = 0; i < st->drive_count; ++i) {
        const std::string r = st->drive_roots[i];
        // A root holds the directory if it is equal or a prefix ending at a '/': "/data" holds
        // "/data/x" but not "/database". The root "/" ends in the separator itself. For
        // "/mnt/usb/a", both "/" (length 1) and "/mnt/usb" (length 8) hold, and the longer one is
        // selected.
        const bool holds = cur == r || (cur.compare(0, r.size(), r) == 0 &&
                                        (r.back() == '/' || cur[r.size()] == '/'));
        if (holds && r.size() > best_len) {
            best = i;
            best_len = r.size();
        }
    }
    ed_cb_set_sel(st->drives, best);
}

int ed_import_dialog_proc(DlgEvent* e, void* value, void* data) {
    ImportDialogState* st = static_cast<ImportDialogState*>(data);
    if (!e || !st)
        return 1;
    // With a null dialog field the event pointer is in fact the dialog record, hence the cast, and
    // value carries an accelerator code instead of a pointer. This must be settled before
    // e->control_id is used.
    if (!e->dialog) {
        if ((int)(intptr_t)value == ED_ACCEL_HELP)
            ed_help(IMPORT_HELP, ed_dlg_focus_id(reinterpret_cast<DlgRecord*>(e), nullptr));
        return 0;
    }
    DlgRecord* dlg = e->dialog;
    switch (e->control_id) {
    case ED_IMP_TYPES: {
        DlgListValue* v = static_cast<DlgListValue*>(value);
        if (!v || (v->code != DLGV_SELCHANGE && v->code != DLGV_DBLCLK))
            return 0;
        char line[TYPE_LINE_SIZE];
        ed_get_text(st->types, sizeof line, line);
        // The order counts: the pattern is taken from the line first, then type_changed tests it
        // for a library, and the file list is filtered by it last.
        ed_import_type_pattern(st, line);
        ed_import_type_changed(st, e);
        ed_import_fill_files(st);
        return 0;
    }
    case ED_IMP_OPT_GRAPHICS:
    case ED_IMP_OPT_ANIM:
    case ED_IMP_OPT_ALL:
        // Does the work of a radio group: the loop marks the button clicked, clears the other two
        // and puts its bit in place of the former content bits.
        for (const auto& c : kImportContent) {
            ed_check_item(dlg, c.id, c.id == e->control_id);
            if (c.id == e->control_id)
                st->options = (st->options & ~kContentBits) | c.bit;
        }
        ed_import_enable_confirms(dlg, st->options);
        return 0;
    case ED_IMP_DIRS: {
        DlgListValue* v = static_cast<DlgListValue*>(value);
        if (!v || v->code != DLGV_DBLCLK)
            return 0;
        char name[ED_IMPORT_DIR_MAX + 1];
        if (ed_lb_get_sel_text(st->dirs, sizeof name, name) >= 0 &&
            ed_import_change_dir(st, QFile::encodeName(file_text(name)).constData()) == 0) {
            ed_import_fill_dirs(st);
            ed_import_fill_files(st);
        }
        return 0;
    }
    case ED_IMP_DRIVES: {
        DlgListValue* v = static_cast<DlgListValue*>(value);
        // The index picks the root directly, so a value outside the filled part of drive_roots is
        // ignored.
        if (!v || v->index < 0 || v->index >= st->drive_count)
            return 0;
        if (ed_import_change_dir(st, st->drive_roots[v->index]) == 0) {
            ed_import_fill_dirs(st);
            ed_import_fill_files(st);
        }
        return 0;
    }
    case DLG_ID_OK: {
        char typed[ED_IMPORT_DIR_MAX + 2];
        ed_get_text(st->path, sizeof typed, typed);
        const QByteArray want = QFile::encodeName(file_text(typed));
        // OK has two meanings. If the path field differs from the directory browsed, it only goes
        // there and the dialog stays open; the files are imported once the two agree. If the move
        // fails, the refill puts the current path back into the field.
        if (want != QByteArray(st->current)) {
            ed_import_change_dir(st, want.constData());
            ed_import_fill_dirs(st);
            ed_import_fill_files(st);
            return 0;
        }
        const int n = ed_lb_sel_count(st->files);
        if (n <= 0) {
            warn(msg_lookup("NOFILE"), nullptr);
            return 0;
        }
        // Ends with the number of selected files, at least 1, whereas Cancel ends with -1;
        // ed_cmd_import starts the import only on a positive result.
        ed_dlg_end(dlg, n);
        return 0;
    }
    case DLG_ID_CANCEL:
        ed_dlg_end(dlg, -1);
        return 0;
    case DLG_ID_HELP:
        ed_help(IMPORT_HELP, DLG_ID_HELP);
        return 0;
    }
    return 1;
}

namespace {

// Sets the dialog up from what the run remembers (steps 3 to 5).
void preset_dialog(ImportDialogState* st) {
    DlgRecord* dlg = st->dlg;
    // Tries the remembered directory, or else the drawing directory, then the application
    // directory, and finally "/". The first that can be entered wins. This comes first because the
    // drive and file lists below depend on the directory.
    if (ed_import_change_dir(st, import_dir[0] ? import_dir : ed_drawing_dir) != 0 &&
        ed_import_change_dir(st, ed_app_dir[0] ? ed_app_dir : "/") != 0)
        ed_import_change_dir(st, "/");
    int selected = 0;
    for (int i = 0; i < 3; ++i) {
        ed_cb_add(st->types, DLG_ADD_ALWAYS, ed_import_type_line(i));
        // The comparison stops at ED_IMPORT_TYPE_MAX bytes because import_type was stored cut to
        // that length; a longer type line still matches its shortened copy.
        if (import_type[0] &&
            !std::strncmp(ed_import_type_line(i), import_type, ED_IMPORT_TYPE_MAX))
            selected = i;
    }
    ed_cb_set_sel(st->types, selected);
    ed_import_type_pattern(st, ed_import_type_line(selected));
    fill_domains(st->domains);
    select_exact(st->domains, import_domain[0] ? import_domain : ed_domain);
    for (const auto& w : kWarnings)
        ed_check_item(dlg, w.id, (st->options & w.bit) ? 1 : 0);
    for (const auto& c : kImportContent)
        ed_check_item(dlg, c.id, (st->options & c.bit) ? 1 : 0);
    // Runs after the buttons are set from the options, so a remembered library type overrides
    // them. The call after it is still needed, as this one refreshes the warning boxes only for a
    // library.
    ed_import_type_changed(st, nullptr);
    ed_import_enable_confirms(dlg, st->options);
    ed_drive_list(st);
    ed_limit_text(st->path, ED_IMPORT_PATH_EDIT);
    ed_import_fill_dirs(st);
    ed_popup_list(st->files, DLG_POPUP_MULTI);
    ed_import_fill_files(st);
}

// Steps 7 to 10: every selected file imported into the destination.
void run_import(EditorContext* ctx, ImportDialogState* st) {
    // Queueing is off for the whole run and switched on by import_drawing and queue_xref_removal
    // just where they need it. The caller's value comes back at the end.
    const int queueing = anim_xref_queueing;
    anim_xref_queueing = 0;
    // The controls are read now, while the dialog still exists; ed_cmd_import destroys it after
    // this function returns. The same values are remembered for the next Import dialog.
    import_options = options_of_controls(st->dlg);
    char line[TYPE_LINE_SIZE];
    ed_get_text(st->types, sizeof line, line);
    copy_cut(import_type, sizeof import_type, line);
    copy_cut(import_dir, sizeof import_dir, st->current);
    char dest[ED_DOMAIN_MAX + 1];
    ed_get_text(st->domains, sizeof dest, dest);
    copy_cut(import_domain, sizeof import_domain, dest);
    // Unlike the export, the names keep their case, because they must find the source files on
    // disk. target_name lowers the case for the target only.
    const std::vector<std::string> names = [&] {
        std::vector<std::string> out;
        DlgSelIter* it = ed_lb_sel_begin(st->files);
        char buf[256];
        while (ed_lb_sel_next(it, buf) == 0)
            out.push_back(buf);
        ed_lb_sel_end(it);
        return out;
    }();
    ed_save_domain();
    // import_one takes its destination from ed_domain, so the switch must come before the loop. An
    // empty choice keeps the current domain, and the saved one is restored after the last file.
    if (dest[0])
        ed_set_domain(dest);
    DrawingRecord* scratch = drw_new(nullptr);
    DlgRecord* progress = open_progress("IMPORTING");
    ed_busy_cursor(1);
    const QString dir = QFile::decodeName(st->current);
    const int n = (int)names.size();
    for (int i = 0; i < n && scratch; ++i) {
        import_one(ctx, scratch, dir, names[i].c_str(), i + 1, n, import_options, progress);
        // The findings are shown and cleared after each file, so they do not mix with those of the
        // next one.
        ed_import_show_report();
    }
    if (!scratch)
        warn(msg_lookup("IMPORTERROR"), nullptr);
    ed_busy_cursor(0);
    ed_dlg_destroy(progress);
    drw_free(scratch);
    ed_restore_domain();
    anim_xref_queueing = queueing;
}

} // namespace

int ed_cmd_import(EditorContext* ctx, int event) {
    if (!ctx || (event & 0xFFFF) != ED_MODE_EXECUTE)
        return 0;
    build_type_lines();
    ed_chooser_register_dialogs();
    // The build function must be registered before ed_dlg_create can make this dialog.
    ed_dlg_register(ED_DLG_IMPORT, ed_import_build);
    DlgRecord* dlg = ed_dlg_create(ED_DLG_IMPORT, ed_import_dialog_proc);
    if (!dlg)
        return 0;
    ImportDialogState* st = new (std::nothrow) ImportDialogState{};
    QDir* dir = new (std::nothrow) QDir;
    // Either allocation may have failed. Deleting a null pointer does nothing, so both can be
    // released without asking which one it was.
    if (!st || !dir) {
        delete st;
        delete dir;
        ed_dlg_destroy(dlg);
        return 0;
    }
    st->dlg = dlg;
    st->files = ed_dlg_item(dlg, ED_IMP_FILES);
    st->dirs = ed_dlg_item(dlg, ED_IMP_DIRS);
    st->path = ed_dlg_item(dlg, ED_IMP_PATH);
    st->types = ed_dlg_item(dlg, ED_IMP_TYPES);
    st->drives = ed_dlg_item(dlg, ED_IMP_DRIVES);
    st->domains = ed_dlg_item(dlg, ED_IMP_DOMAINS);
    st->options = import_options;
    st->dir = dir;
    // The state is attached before preset_dialog fills the controls, since the dialog procedure
    // returns at once when it has no state.
    ed_dlg_set_data(dlg, st);
    preset_dialog(st);
    if (ed_dlg_run(dlg) > 0)
        run_import(ctx, st);
    // The dialog goes first because its procedure works on st and st->dir; both are deleted only
    // after that.
    ed_dlg_destroy(dlg);
    delete dir;
    delete st;
    return 0;
}

// ---- Import report -----------------------------------------------------------------

ImportNote* ed_import_notes = nullptr;

namespace {

ImportNote* notes_tail(void) {
    ImportNote* n = ed_import_notes;
    while (n && n->next)
        n = n->next;
    return n;
}

// A new entry of kind at the end of the list (null when it cannot be made:
// the finding is dropped).
ImportNote* new_note(int32_t kind) {
    ImportNote* n = new (std::nothrow) ImportNote{};
    if (!n)
        return nullptr;
    n->kind = kind;
    // The entry is linked before its texts are filled in; the hooks below do that through the
    // returned pointer.
    ed_import_note_append(n);
    return n;
}

void cut32(char* dst, const char* src) {
    copy_cut(dst, ED_NOTE_TEXT + 1, src);
}

// The text of an entry as the report shows it.
std::string note_text(const ImportNote* n) {
    // Picks the catalogue key, the conversions its text must have and the arguments in that order.
    // The type, dimension and length entries share one layout of four texts, set after the switch.
    // An unknown kind gives an empty text.
    const char* key = nullptr;
    const char* conv = "s";
    const char* a[4] = {"", "", "", ""};
    switch (n->kind) {
    case ED_NOTE_NEW_TAG:
        key = "IMPTAG_ADD";
        a[0] = n->second_name;
        break;
    case ED_NOTE_TYPE:
        key = "IMPTAG_TYPE";
        break;
    case ED_NOTE_DIM:
        key = "IMPTAG_DIM";
        break;
    case ED_NOTE_MERGED_DIM:
        key = "IMPTAG_MRGDIM";
        conv = "sss";
        a[0] = n->tag;
        a[1] = n->first_value;
        a[2] = n->second_value;
        break;
    case ED_NOTE_LENGTH:
        key = "IMPTAG_LEN";
        break;
    case ED_NOTE_TVR:
        key = "IMPTAG_TVR";
        a[0] = n->first_value;
        break;
    default:
        return "";
    }
    if (n->kind == ED_NOTE_TYPE || n->kind == ED_NOTE_DIM || n->kind == ED_NOTE_LENGTH) {
        conv = "ssss";
        a[0] = n->tag;
        a[1] = n->first_value;
        a[2] = n->second_name;
        a[3] = n->second_value;
    }
    const char* f = msg_lookup(key);
    char out[1024];
    // Passing all four arguments is harmless when the format uses fewer, as the unused ones are
    // ignored. If the catalogue text does not have the expected conversions, it is printed as data
    // followed by the arguments.
    if (fmt_conversions_are(f, conv))
        fmt_snprintf(out, sizeof out, f, a[0], a[1], a[2], a[3]);
    else
        std::snprintf(out, sizeof out, "%s %s %s %s %s", f, a[0], a[1], a[2], a[3]);
    return out;
}

} // namespace

void ed_import_note_append(ImportNote* note) {
    if (!note)
        return;
    // The links are overwritten, so the entry must not be in a list already. The list then owns
    // it: ed_import_show_report and ed_xchg_reset release it with delete, so it must come from
    // new.
    note->next = nullptr;
    note->prev = notes_tail();
    if (note->prev)
        note->prev->next = note;
    else
        ed_import_notes = note;
}

int ed_import_note_count(void) {
    int n = 0;
    for (ImportNote* e = ed_import_notes; e; e = e->next)
        ++n;
    return n;
}

void ed_import_show_report(void) {
    const int count = ed_import_note_count();
    bool declined = false;
    int i = 0;
    // Empties the list from the head and deletes each entry, shown or not, so the list is empty on
    // return whatever the user answers.
    while (ImportNote* n = ed_import_notes) {
        ed_import_notes = n->next;
        if (ed_import_notes)
            ed_import_notes->prev = nullptr;
        // Entries still to come after this one. With three entries left runs 2, 1, 0: the first
        // two boxes give the number and ask whether to go on, and the last has only OK. Answering
        // No sets declined, and the rest are deleted without a box.
        const int left = count - ++i;
        if (!declined) {
            const std::string text = note_text(n);
            const char* caption = msg_lookup("CAUTION");
            if (left == 0) {
                host_message_box_styled(text.c_str(), caption, MBK_WARN_OK);
            } else {
                const char* f = msg_lookup("IMPTAG_WARN");
                char out[1400];
                if (fmt_conversions_are(f, "sd"))
                    fmt_snprintf(out, sizeof out, f, text.c_str(), (int32_t)left);
                else
                    std::snprintf(out, sizeof out, "%s (%d)", text.c_str(), left);
                if (host_message_box_styled(out, caption, MBK_WARN_YES_NO) == MBR_NO)
                    declined = true;
            }
        }
        delete n;
    }
}

// ---- The reader's report hooks (base/host.h) ---------------------------------------

int host_import_begin(void) {
    // Does not clear the list; entries already there stay ahead of the new ones.
    if (ed_import_notes)
        ed_import_notes->prev = nullptr;
    return 0;
}

int host_import_confirm_tags(void) {
    return host_message_box_styled(msg_lookup("IMPTAG_USE"), msg_lookup("WARNING"), MBK_ASK_YES_NO);
}

void host_import_note_tag(const char* name) {
    // For a new tag the name is kept in second_name, which is where note_text looks for it; the
    // tag field is not used.
    if (ImportNote* n = new_note(ED_NOTE_NEW_TAG))
        cut32(n->second_name, name);
}

void host_import_note_type(const char* name, const char* old_type, const char* new_type) {
    if (ImportNote* n = new_note(ED_NOTE_TYPE)) {
        cut32(n->tag, name);
        cut32(n->first_value, old_type);
        cut32(n->second_value, new_type);
    }
}

void host_import_note_dim(const char* name, const char* value, const char* other, int merged) {
    // merged selects the kind and with it the text: the merged one shows three values, the plain
    // one also has room for the detail added by host_import_note_detail.
    if (ImportNote* n = new_note(merged ? ED_NOTE_MERGED_DIM : ED_NOTE_DIM)) {
        cut32(n->tag, name);
        cut32(n->first_value, value);
        cut32(n->second_value, other);
    }
}

void host_import_note_length(const char* name, int32_t first, int32_t second) {
    if (ImportNote* n = new_note(ED_NOTE_LENGTH)) {
        cut32(n->tag, name);
        // The lengths are stored as decimal text, 16 as "16", because note_text passes only
        // strings to the formats.
        std::snprintf(n->first_value, sizeof n->first_value, "%d", first);
        std::snprintf(n->second_value, sizeof n->second_value, "%d", second);
    }
}

void host_import_note_detail(const char* text) {
    // Adds the text to the newest entry, so it must be called right after the hook that made that
    // entry. It appears as the third argument of the type, dimension and length texts. Nothing
    // happens with an empty list or an empty text.
    ImportNote* n = notes_tail();
    if (n && text && *text)
        cut32(n->second_name, text);
}

void host_import_note_tvr(const char* name) {
    if (ImportNote* n = new_note(ED_NOTE_TVR))
        cut32(n->first_value, name);
}
