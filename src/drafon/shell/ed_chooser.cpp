// ed_chooser: the drawing, Bundlet, library and window-name choosers, the
// domain dialog and the file-name rule.
#include "src/drafon/shell/ed_chooser.h"

#include <strings.h>

#include <QDialog>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "anim/anim.h"
#include "anim/anim_db.h"
#include "base/host.h"
#include "base/msg.h"
#include "base/os.h"
#include "base/path.h"
#include "cfgdb/ac_desc.h"
#include "cfgdb/cdb.h"
#include "cfgdb/cdb_key.h"
#include "cfgdb/tagdb.h"
#include "platform/os/osl.h"
#include "src/drafon/core/ed_context.h"
#include "src/drafon/ui/ed_dlg.h"
#include "src/drafon/shell/ed_file.h"
#include "src/drafon/shell/ed_main.h"
#include "src/drafon/dialogs/dlg_table.h"
#include "src/drafon/shell/ed_prompt.h"

#include "ui_ed_chooser_domain.h"
#include "ui_ed_chooser_files.h"
#include "ui_ed_chooser_progress.h"
#include "ui_ed_chooser_small.h"
#include "ui_ed_chooser_window.h"

namespace {

// Runs the dialogs that pick a file of the drawing directory, a window name or a domain. Each
// chooser creates its dialog, attaches the request, table or context as callback data, fills the
// lists, runs the dialog and reads the controls back before destroying it. The callbacks check the
// entry and end the dialog with 0 for accepted or -1 for cancelled; the domain dialog adds 1 for a
// change. The file choosers share the FileRequest, which carries pattern, flags, title and
// resulting path, and they change the current domain as soon as a domain is clicked.
char saved_domain[ED_DOMAIN_MAX + 1]; // the domain remembered while a chooser runs
bool registered = false;               // the builders were registered

enum {
    HELP_SAVE_AS = 1141,  // help context of a Save As chooser
    HELP_PACK = 1140,     // of the Bundlet chooser
    HELP_LIBRARY = 1146,  // of the library chooser
    NAME_FIELD_MAX = 260, // the file-name field as read on OK
};

// The key of the OK button's text (the dialog catalogue's; its text is the
// same word in English).
const char* const kOkKey = "OK";

// The file-type list: key and pattern, in this order.
const struct {
    const char* key;
    const char* pattern;
} kFileTypes[] = {{"DRAWINGS", "*.g"}, {"BUNDLETS", "*.gp"}, {"LIBRARIES", "*.tss"}};

// Copies at most size - 1 characters and always terminates; a null src gives an empty string. size
// must be at least 1, since size - 1 is unsigned. With size 4, "abcdef" becomes "abc".
void copy_cut(char* dst, size_t size, const char* src) {
    size_t n = src ? std::strlen(src) : 0;
    if (n > size - 1)
        n = size - 1;
    if (n)
        std::memcpy(dst, src, n);
    dst[n] = 0;
}

void warn(const char* text, const char* caption_key) {
    host_message_box_styled(text, caption_key ? msg_lookup(caption_key) : "", MBK_WARN_OK);
}

// The Form object may be a local: setupUi creates the widgets as children of d, so they outlive
// it. The controls are numbered after setupUi because they do not exist before it.
template <class Form> QDialog* build_form(QWidget* parent) {
    auto* d = new QDialog(parent);
    Form form;
    form.setupUi(d);
    ed_dlg_number_controls(d);
    return d;
}

// One builder serves every id registered in ed_chooser_register_dialogs; a new dialog needs both a
// case here and an entry in that list. An unknown id yields null.
QDialog* build(int id, QWidget* parent) {
    switch (id) {
    case ED_DLG_FILES: return build_form<Ui::EdChooserFiles>(parent);
    case ED_DLG_FILES_SMALL: return build_form<Ui::EdChooserSmall>(parent);
    case ED_DLG_WINDOW: return build_form<Ui::EdChooserWindow>(parent);
    case ED_DLG_DOMAIN: return build_form<Ui::EdChooserDomain>(parent);
    case ED_DLG_PROGRESS: return build_form<Ui::EdChooserProgress>(parent);
    }
    return nullptr;
}

// Called by each chooser before ed_dlg_create, so the dialogs work even when nobody registered
// them at start-up.
void ensure_registered(void) {
    if (!registered)
        ed_chooser_register_dialogs();
}

// Fills the domain list 1384: every domain row once, the current one
// selected and scrolled to the top.
void fill_domains(DlgRecord* dlg) {
    DlgRecord* list = ed_dlg_item(dlg, ED_CH_DOMAINS);
    if (!list)
        return;
    ed_lb_reset(list);
    // The table is asked for only when the domain table is among the open ones; otherwise the list
    // simply stays empty.
    TableDesc* t = (tagdb_open_bits() & TAGDB_OPEN_DOMAIN) ? tagdb_table(TAGDB_DOMAIN) : nullptr;
    if (t && tagdb_first_domain(t) == 0) {
        do {
            char name[ED_DOMAIN_MAX + 1];
            if (tagdb_get_domain_attr(DOM_ATTR_NAME, name, sizeof name) == 0 && name[0])
                ed_lb_add(list, 0, name);
        } while (tagdb_next_domain(t) == 0);
    }
    ed_lb_select_text(list, ed_domain);
    ed_lb_scroll_to_text(list, ed_domain);
}

// Removes a control of the dialog when it exists.
void remove(DlgRecord* dlg, int id) {
    if (DlgRecord* c = ed_dlg_item(dlg, id))
        ed_destroy_window(c);
}

// The names of a newline-separated list.
std::vector<std::string> split_lines(const char* text) {
    // A newline ends a name, so a trailing one adds no empty entry: "a.g\nb.g\n" gives two names.
    // Text after the last newline is still taken as a name.
    std::vector<std::string> out;
    std::string cur;
    for (const char* p = text; *p; ++p) {
        if (*p == '\n') {
            out.push_back(cur);
            cur.clear();
        } else {
            cur += *p;
        }
    }
    if (!cur.empty())
        out.push_back(cur);
    return out;
}

// Fills the file list with the listed files and selects the pre-filled
// line (else line 0), copying it into the name field (single selection).
void fill_list(DlgRecord* dlg, FileRequest* r, bool registered_only) {
    DlgRecord* list = ed_dlg_item(dlg, ED_CH_FILES);
    ed_lb_reset(list);
    // Static to keep 64 KB off the stack; the content is split into strings at once, so nothing
    // depends on it after this call.
    static char names[64 * 1024];
    ed_list_files(r->pattern, registered_only ? 1 : 0, names, sizeof names);
    std::vector<std::string> files = split_lines(names);
    for (const std::string& f : files)
        ed_lb_add(list, 0, f.c_str());
    const bool multi = (r->flags & FR_MULTI) != 0;
    if (files.empty()) {
        if (!multi)
            ed_set_item_text(dlg, ED_CH_NAME, "");
        return;
    }
    // With multiple selection no line is preselected and the name field is left alone;
    // ed_file_chooser removes that field altogether.
    if (multi)
        return;
    const char* prefill = r->block ? r->block->path : "";
    int line = prefill[0] ? ed_lb_find(list, prefill) : -1;
    if (line < 0)
        line = 0;
    ed_lb_set_sel(list, line);
    ed_lb_set_top(list, line);
    char text[256];
    if (ed_lb_get_sel_text(list, sizeof text, text) >= 0)
        ed_set_item_text(dlg, ED_CH_NAME, text);
}

// The chosen name into the request's block as a path of the drawing
// directory.  0, or -1 (not one plain name: nothing joined).
int take_name(DlgRecord* dlg, FileRequest* r, const char* add_ext) {
    char name[NAME_FIELD_MAX + 1];
    // max_path 0 means no limit of the caller's own, so ED_PATH_MAX applies; a larger value is cut
    // to it. The 1 added is for the terminator: a max_path of 12 reads into at most 13 bytes.
    const int size = (int)std::min<uint32_t>(r->max_path ? r->max_path : (uint32_t)ED_PATH_MAX, (uint32_t)ED_PATH_MAX) + 1;
    ed_get_item_text(dlg, ED_CH_NAME, size < (int)sizeof name ? size : (int)sizeof name, name);
    // Only a name without a dot gets the extension: with ".tss", "valves" becomes "valves.tss"
    // while "valves.old" stays. The bound passed to strncat is the room left after the name and
    // its terminator.
    if (add_ext && !std::strchr(name, '.'))
        std::strncat(name, add_ext, sizeof name - std::strlen(name) - 1);
    if (!r->block)
        return -1;
    // The path is built in a buffer larger than the block's and measured before copying, so a path
    // that is too long is refused instead of cut, and the block keeps its old content on failure.
    char path[ED_PATH_MAX * 2];
    if (ed_join_drawing_dir(name, path, sizeof path) != 0 || std::strlen(path) > ED_PATH_MAX)
        return -1;
    copy_cut(r->block->path, sizeof r->block->path, path);
    return 0;
}

// The checks of OK in single selection: the name field's text not empty,
// a name that is not a line must pass the rule of mode and be one plain
// name.  1 accepted, 0 the dialog stays (after its box).
int check_ok_name(DlgRecord* dlg, int mode) {
    char name[NAME_FIELD_MAX + 1];
    ed_get_item_text(dlg, ED_CH_NAME, sizeof name, name);
    if (!name[0]) {
        warn(msg_lookup("NOFILE"), nullptr);
        return 0;
    }
    // Even a listed name is refused unless it is one plain component.
    if (!ed_plain_file_name(name)) {
        warn(msg_lookup("INVFCHAR"), "FNERR");
        return 0;
    }
    // A listed name already exists in the directory and skips the naming rule; only a newly typed
    // one must satisfy ed_check_file_name, which answers null for a good name or the key of the
    // message to show.
    if (!ed_chooser_has_name(dlg, name)) {
        if (const char* key = ed_check_file_name(name, mode)) {
            warn(msg_lookup(key), "FNERR");
            return 0;
        }
    }
    return 1;
}

// Help of a chooser: (context, item).
void chooser_help(FileRequest* r, int context, int item) {
    // The Save As flag overrides the context handed in, so all file choosers share one help topic
    // when saving. r may be null.
    ed_help((r && (r->flags & FR_SAVE_AS)) ? HELP_SAVE_AS : context, item);
}

// The list notification: the name field takes the selected line; a double
// click goes on as OK.  true when it was a double click.
bool list_event(DlgEvent* e, void* value) {
    DlgListValue* v = static_cast<DlgListValue*>(value);
    char text[256];
    if (ed_lb_get_sel_text(ed_dlg_item(e->dialog, ED_CH_FILES), sizeof text, text) >= 0)
        ed_set_item_text(e->dialog, ED_CH_NAME, text);
    // A single click only updates the name field; the caller falls through to its OK case when
    // this is true.
    return v && v->code == DLGV_DBLCLK;
}

// The domain list's notification of the Bundlet and library choosers.
void pack_domain_event(DlgEvent* e, FileRequest* r) {
    char name[ED_DOMAIN_MAX + 1];
    if (ed_lb_get_sel_text(ed_dlg_item(e->dialog, ED_CH_DOMAINS), sizeof name, name) < 0)
        return;
    // The domain changes on the click, before OK, and Cancel does not put it back. A caller that
    // wants the old one brackets the chooser with ed_save_domain and ed_restore_domain.
    dlg_set_domain(name);
    ed_set_item_text(e->dialog, ED_CH_NAME, "");
    if (r->block)
        r->block->path[0] = 0;
    fill_list(e->dialog, r, true);
}

// The common set-up of the Bundlet and library choosers.
DlgRecord* make_pack_like(FileRequest* r, DlgCallback cb, int limit) {
    ensure_registered();
    DlgRecord* dlg = ed_dlg_create(ED_DLG_FILES, cb);
    if (!dlg)
        return nullptr;
    // The request must be attached before the dialog runs, because the callbacks take it as their
    // data and do nothing useful without it.
    ed_dlg_set_data(dlg, r);
    if (!(r->flags & FR_SAVE_AS))
        fill_domains(dlg);
    ed_set_item_text(dlg, ED_CH_APP_DIR, ed_app_dir);
    ed_limit_text(ed_dlg_item(dlg, ED_CH_NAME), limit);
    ed_set_window_text(dlg, r->title);
    if (r->callback)
        r->callback(dlg, ED_DLG_FILES, r);
    // Removal comes after the request's callback, so the callback still sees the complete form.
    // The READONLY check box is left for the two choosers to deal with.
    for (int id : {ED_CH_OPTIONS, ED_CH_OPT_GRAPHICS, ED_CH_OPT_ANIM, ED_CH_OPT_ALL, ED_CH_TYPES,
                   ED_CH_TYPE_LABEL})
        remove(dlg, id);
    if (r->flags & FR_SAVE_AS) {
        remove(dlg, ED_CH_DOMAINS);
        remove(dlg, ED_CH_DOMAIN_LABEL);
    }
    return dlg;
}

} // namespace

// ---- Builders ------------------------------------------------------------------

void ed_chooser_register_dialogs(void) {
    // Set here and not in ensure_registered, so that a direct call at start-up also keeps the
    // choosers from registering a second time.
    registered = true;
    for (int id : {ED_DLG_FILES, ED_DLG_FILES_SMALL, ED_DLG_WINDOW, ED_DLG_DOMAIN, ED_DLG_PROGRESS})
        ed_dlg_register(id, build);
}

// ---- Names ---------------------------------------------------------------------

// ---- Domain bracket ------------------------------------------------------------

void ed_save_domain(void) {
    // There is a single slot: a second save before the restore overwrites the first, so the
    // bracket cannot be nested.
    copy_cut(saved_domain, sizeof saved_domain, ed_domain);
}

// Needs an earlier ed_save_domain; it goes through dlg_set_domain, the same way the choosers
// change the domain.
void ed_restore_domain(void) {
    dlg_set_domain(saved_domain);
}

const char* ed_saved_domain(void) {
    return saved_domain;
}

// ---- Listing -------------------------------------------------------------------

int ed_list_files(const char* pattern, int registered_only, char* out, int size) {
    if (!out || size <= 0)
        return 0;
    // Emptied first, so the caller can read out as a string even when nothing is found or no path
    // object can be had.
    out[0] = 0;
    std::vector<std::string> names;
    PathObject* p = path_new();
    if (!p)
        return 0;
    path_set_dir(p, ed_drawing_dir);
    path_set_name_pattern(p, pattern && *pattern ? pattern : "*.*");
    for (int rc = path_find_first(p); rc == 0; rc = path_find_next(p)) {
        // Names that ed_plain_file_name refuses are left out because ed_join_drawing_dir would
        // refuse them on OK as well.
        if (p->kind == PATH_KIND_DIR || !ed_plain_file_name(p->name))
            continue;
        std::string n = p->name;
        // Names are listed in lower case whatever their spelling on disk; ed_join_drawing_dir
        // finds the real spelling again through osl_resolve_case.
        for (char& c : n)
            c = (char)std::tolower((unsigned char)c);
        // The test uses the lower-cased name; with registered_only set, a name is kept only when
        // this call answers 0.
        if (registered_only && anim_display_id_put(n.c_str(), 0xFFFFFFFFu, 0) != 0)
            continue;
        names.push_back(n);
    }
    path_find_close(p);
    path_free(p);
    // Sorting puts equal names side by side, which std::unique needs. Files differing only in
    // case, such as "A.g" and "a.g", have become equal by now and are listed once.
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    int count = 0;
    size_t used = 0;
    for (const std::string& n : names) {
        // The 2 is for the newline and the terminator. With size 8, "a.g" fits (0 + 3 + 2 = 5) and
        // uses 4 bytes; "b.g" would need 4 + 3 + 2 = 9, so the list stops there with count 1. Only
        // whole names are ever written.
        if (used + n.size() + 2 > (size_t)size)
            break;
        std::memcpy(out + used, n.c_str(), n.size());
        used += n.size();
        out[used++] = '\n';
        out[used] = 0;
        ++count;
    }
    return count;
}

// Joins name to the drawing directory, giving 0, or -1 with out empty when the name is not one
// plain component or the path and its terminator do not fit in size bytes.
int ed_join_drawing_dir(const char* name, char* out, int size) {
    if (!out || size <= 0)
        return -1;
    out[0] = 0;
    if (!ed_plain_file_name(name))
        return -1;
    std::string want = std::string(ed_drawing_dir) + "/" + name;
    char real[1024];
    // When the lookup succeeds, the spelling on disk replaces the typed one. When it fails, as for
    // a file yet to be created, the path stays as typed.
    if (osl_resolve_case(want.c_str(), real, sizeof real, 0) == 0)
        want = real;
    if (want.size() + 1 > (size_t)size)
        return -1;
    std::memcpy(out, want.c_str(), want.size() + 1);
    return 0;
}

// Fills the list without the registration test; a null dialog or request is ignored.
void ed_chooser_fill_files(DlgRecord* dlg, FileRequest* request) {
    if (dlg && request)
        fill_list(dlg, request, false);
}

// 1 only when name is in the file list with exactly this spelling. As a side effect, the line
// found becomes the selected one, even if the case differs and the answer is 0.
int ed_chooser_has_name(DlgRecord* dlg, const char* name) {
    DlgRecord* list = ed_dlg_item(dlg, ED_CH_FILES);
    if (!list || !name)
        return 0;
    int i = ed_lb_find(list, name); // ignoring case; then exactly
    if (i < 0)
        return 0;
    char buf[256];
    // The text of a line can only be read through the selection, hence the select before the
    // comparison. Typing "PUMP.G" finds "pump.g" but fails strcmp, so check_ok_name then applies
    // the naming rule to it.
    ed_lb_set_sel(list, i);
    return ed_lb_get_sel_text(list, sizeof buf, buf) >= 0 && std::strcmp(buf, name) == 0;
}

// ---- Drawing chooser -----------------------------------------------------------

int ed_file_chooser_callback(DlgEvent* e, void* value, void* data) {
    FileRequest* r = static_cast<FileRequest*>(data);
    if (!e || !r)
        return 1;
    // Without a dialog in the event, the pointer is really the dialog record itself and value is a
    // plain number such as ED_ACCEL_HELP, not a pointer. This must be tested before any other use
    // of e.
    if (!e->dialog) {
        DlgRecord* dlg = reinterpret_cast<DlgRecord*>(e);
        if (r->callback)
            return r->callback(dlg, (int)(intptr_t)value, r);
        if ((int)(intptr_t)value == ED_ACCEL_HELP) {
            chooser_help(r, ED_DLG_FILES, ed_dlg_focus_id(dlg, nullptr));
            return 0;
        }
        return 1;
    }
    DlgRecord* dlg = e->dialog;
    const bool multi = (r->flags & FR_MULTI) != 0;
    switch (e->control_id) {
    case ED_CH_FILES:
        // In a multiple selection clicks only mark lines; double click does not count as OK there.
        if (multi)
            return 0;
        if (!list_event(e, value))
            return 0;
        [[fallthrough]];
    case DLG_ID_OK:
        if (!multi) {
            if (!check_ok_name(dlg, 0))
                return 0;
            // In single selection the callback is told of the OK but cannot prevent it: its answer
            // is ignored and the dialog ends with 0.
            if (r->callback)
                r->callback(dlg, DLG_ID_OK, r);
            ed_dlg_end(dlg, 0);
            return 0;
        }
        // In multiple selection the callback takes over completely. It has to read the selected
        // lines and end the dialog itself, since nothing after this line runs.
        if (r->callback)
            return r->callback(dlg, DLG_ID_OK, r);
        ed_dlg_end(dlg, 0);
        return 0;
    case DLG_ID_CANCEL:
        ed_dlg_end(dlg, -1);
        return 0;
    case DLG_ID_HELP:
        // For Help the callback gets a null request, unlike its other calls, so it must not use
        // that argument here.
        if (r->callback)
            return r->callback(dlg, DLG_ID_HELP, nullptr);
        chooser_help(r, ED_DLG_FILES, DLG_ID_HELP);
        return 0;
    case ED_CH_DOMAINS: {
        char name[ED_DOMAIN_MAX + 1];
        if (ed_lb_get_sel_text(ed_dlg_item(dlg, ED_CH_DOMAINS), sizeof name, name) >= 0) {
            dlg_set_domain(name);
            fill_list(dlg, r, false);
        }
        return 0;
    }
    case ED_CH_TYPES: {
        DlgListValue* v = static_cast<DlgListValue*>(value);
        const char* line = v && v->text ? v->text : "";
        // The combo line reads like "text (*.g)", so only the first five characters of the type's
        // text are compared. The texts must therefore differ within those five, or the first match
        // in table order wins. No match leaves the pattern as it was.
        for (const auto& t : kFileTypes)
            if (std::strncmp(msg_lookup(t.key), line, 5) == 0) {
                copy_cut(r->pattern, sizeof r->pattern, t.pattern);
                break;
            }
        if (!multi)
            ed_set_item_text(dlg, ED_CH_NAME, r->pattern);
        fill_list(dlg, r, false);
        if ((r->flags & (FR_EXPORT_ANIM | FR_EXPORT_ALL)) && r->callback)
            return r->callback(dlg, ED_CH_TYPES, r);
        return 0;
    }
    default:
        if (r->callback)
            return r->callback(dlg, e->control_id, r);
        return 1;
    }
}

int ed_file_chooser(FileRequest* r) {
    if (!r)
        return -1;
    ensure_registered();
    // 1.
    const bool small = (r->flags & (FR_SAVE_AS | FR_OPEN)) != 0;
    // The small form is used for Save As and Open; it gets no domain list filled, while the large
    // one does.
    const int id = small ? ED_DLG_FILES_SMALL : ED_DLG_FILES;
    DlgRecord* dlg = ed_dlg_create(id, ed_file_chooser_callback);
    if (!dlg)
        return -1;
    ed_dlg_set_data(dlg, r);
    // 2.
    if (r->flags & FR_MULTI)
        ed_popup_list(ed_dlg_item(dlg, ED_CH_FILES), DLG_POPUP_MULTI);
    // 4.
    if (!small)
        fill_domains(dlg);
    // 5.
    ed_chooser_fill_files(dlg, r);
    // 6.
    if (r->flags & FR_TYPES) {
        // This block follows the filling of the file list, so the pattern replaces the file name
        // that fill_list put in the name field.
        DlgRecord* types = ed_dlg_item(dlg, ED_CH_TYPES);
        int selected = 0, i = 0;
        for (const auto& t : kFileTypes) {
            char line[160];
            std::snprintf(line, sizeof line, "%s (%s)", msg_lookup(t.key), t.pattern);
            ed_cb_add(types, DLG_ADD_ALWAYS, line);
            // Compared ignoring case; when the request's pattern is none of the three, the first
            // type stays selected.
            if (!strcasecmp(t.pattern, r->pattern))
                selected = i;
            ++i;
        }
        ed_cb_set_sel(types, selected);
        if (!(r->flags & FR_MULTI))
            ed_set_item_text(dlg, ED_CH_NAME, r->pattern);
    }
    // 7.
    ed_set_item_text(dlg, ED_CH_APP_DIR, ed_app_dir);
    ed_limit_text(ed_dlg_item(dlg, ED_CH_NAME), 11);
    ed_set_window_text(dlg, r->title);
    // 8.
    if (r->callback)
        r->callback(dlg, id, r);
    else
        for (int c : {ED_CH_CHECK, ED_CH_OPTIONS, ED_CH_OPT_GRAPHICS, ED_CH_OPT_ANIM, ED_CH_OPT_ALL})
            remove(dlg, c);
    // 9.
    if (!(r->flags & FR_TYPES)) {
        // Done after the callback, which thus still finds the type controls when it is told about
        // the new dialog.
        remove(dlg, ED_CH_TYPES);
        remove(dlg, ED_CH_TYPE_LABEL);
    }
    // 10.
    ed_set_item_text(dlg, DLG_ID_OK, msg_lookup(kOkKey));
    if (r->flags & FR_MULTI)
        remove(dlg, ED_CH_NAME);
    // 11.
    int rc = ed_dlg_run(dlg);
    // The name field is read while the dialog still exists. A name that cannot be joined turns an
    // OK into -1, so 0 means that the block holds a path. In multiple selection the block is not
    // touched here.
    if (rc == 0 && !(r->flags & FR_MULTI) && take_name(dlg, r, nullptr) != 0)
        rc = -1;
    // 12.
    ed_dlg_destroy(dlg);
    return rc;
}

// ---- Bundlet chooser -----------------------------------------------------------

namespace {

// The events of the Bundlet and library choosers, which differ only in
// their help topic and in what their OK checks (check_ok_name's kind).
int pack_like_event(DlgEvent* e, void* value, FileRequest* r, int help, int ok_kind) {
    if (!e || !r)
        return 1;
    // As in ed_file_chooser_callback, an event without a dialog is the dialog record itself; here
    // only the help key is handled, and the request's callback is not asked.
    if (!e->dialog) {
        if ((int)(intptr_t)value != ED_ACCEL_HELP)
            return 1;
        chooser_help(r, help, ed_dlg_focus_id(reinterpret_cast<DlgRecord*>(e), nullptr));
        return 0;
    }
    DlgRecord* dlg = e->dialog;
    switch (e->control_id) {
    case ED_CH_FILES:
        if (!list_event(e, value))
            return 0;
        [[fallthrough]];
    case DLG_ID_OK:
        // A failed check has already shown its message; answering 0 without ending the dialog lets
        // the user correct the name.
        if (!check_ok_name(dlg, ok_kind))
            return 0;
        if (r->callback)
            r->callback(dlg, DLG_ID_OK, r);
        ed_dlg_end(dlg, 0);
        return 0;
    case DLG_ID_CANCEL:
        ed_dlg_end(dlg, -1);
        return 0;
    case DLG_ID_HELP:
        chooser_help(r, help, DLG_ID_HELP);
        return 0;
    case ED_CH_DOMAINS:
        pack_domain_event(e, r);
        return 0;
    }
    return 1;
}

} // namespace

// For Save As the name is checked under rule 0, as in the drawing chooser, otherwise under rule 1.
// A null request is passed on and answered with 1.
int ed_pack_chooser_callback(DlgEvent* e, void* value, void* data) {
    FileRequest* r = static_cast<FileRequest*>(data);
    return pack_like_event(e, value, r, HELP_PACK, r && (r->flags & FR_SAVE_AS) ? 0 : 1);
}

// Only files passing the registration test are offered. Answers 0 with the path in the request's
// block, or -1 on cancel or failure.
int ed_pack_chooser(FileRequest* r) {
    if (!r)
        return -1;
    DlgRecord* dlg = make_pack_like(r, ed_pack_chooser_callback, 11);
    if (!dlg)
        return -1;
    fill_list(dlg, r, true);
    DlgRecord* check = ed_dlg_item(dlg, ED_CH_CHECK);
    // Save As, or a caller that refuses read-only, gets no check box, and the request's read-only
    // and writable flags are then left as they came in.
    const bool no_check = (r->flags & (FR_SAVE_AS | FR_NO_READONLY)) != 0;
    if (no_check) {
        remove(dlg, ED_CH_CHECK);
        ed_set_item_text(dlg, DLG_ID_OK, msg_lookup(kOkKey));
    } else {
        ed_set_check(check, 0);
        ed_set_window_text(check, msg_lookup("READONLY"));
    }
    int rc = ed_dlg_run(dlg);
    if (rc == 0) {
        // Both flags are cleared before one is set, so after a successful choice exactly one of
        // FR_READONLY and FR_WRITABLE is on. A cancelled or failed choice changes neither.
        if (take_name(dlg, r, nullptr) != 0)
            rc = -1;
        else if (!no_check)
            r->flags = (r->flags & ~(uint32_t)(FR_READONLY | FR_WRITABLE)) |
                       (ed_get_check(ed_dlg_item(dlg, ED_CH_CHECK)) ? FR_READONLY : FR_WRITABLE);
    }
    ed_dlg_destroy(dlg);
    return rc;
}

// ---- Library chooser -----------------------------------------------------------

int ed_library_chooser_callback(DlgEvent* e, void* value, void* data) {
    return pack_like_event(e, value, static_cast<FileRequest*>(data), HELP_LIBRARY, 10);
}

int ed_library_chooser(FileRequest* r) {
    if (!r)
        return -1;
    DlgRecord* dlg = make_pack_like(r, ed_library_chooser_callback, 12);
    if (!dlg)
        return -1;
    ed_chooser_fill_files(dlg, r);
    remove(dlg, ED_CH_CHECK);
    int rc = ed_dlg_run(dlg);
    // Adds ".tss" to a name typed without an extension; the check on OK ran earlier, on the name
    // as typed.
    if (rc == 0 && take_name(dlg, r, ".tss") != 0)
        rc = -1;
    ed_dlg_destroy(dlg);
    return rc;
}

// ---- Window-name chooser -------------------------------------------------------

namespace {

// The record-name field of a table: its first key field after the domain.
const char* record_name_field(const TableDesc* t) {
    // Each link of the chain is tested, so a missing table, key list or key name gives null.
    // ed_choose_shared_drawing relies on this to turn away tables it cannot list.
    return t && t->keys && t->keys->name && t->keys->name[0] ? t->keys->name : nullptr;
}

void shared_fill(DlgRecord* dlg, TableDesc* t, const char* given) {
    dlg_set_domain(ed_domain);
    ed_set_item_text(dlg, ED_WIN_NAME, "");
    DlgRecord* list = ed_dlg_item(dlg, ED_WIN_LIST);
    ed_lb_reset(list);
    const char* key = record_name_field(t);
    FieldDesc* f = cdb_find_field(t, key);
    if (anim_set_key_value(t, key, "") != 0)
        return;
    cdb_set_domain_value(t, ed_domain);
    // Old key stops are dropped first, so that the name field is the only one during the scan;
    // they are cleared again afterwards, so no stop is left on the table for its next user.
    cdb_clear_key_stops(t);
    cdb_set_key_stop(t, key);
    // Nothing is written: the bracket only surrounds the read loop. cdb_cancel_write closes it on
    // every way out of the loop, including the break after a failed fetch.
    if (cdb_begin_write(t) == 0) {
        for (int rc = cdb_seek(t, 1); rc == 0; rc = cdb_next(t)) {
            if (cdb_fetch(t) != 0 || !f || !f->value)
                break;
            std::string v = f->value;
            // Trailing blanks are cut from the key value: "MAIN   " is listed as "MAIN", and a
            // value of blanks alone is skipped.
            while (!v.empty() && v.back() == ' ')
                v.pop_back();
            if (!v.empty())
                ed_lb_add(list, 0, v.c_str());
        }
        cdb_cancel_write(t);
    }
    cdb_clear_key_stops(t);
    if (ed_lb_sel_count(list) >= 0) {
        int line = given && given[0] ? ed_lb_find(list, given) : -1;
        if (line < 0)
            line = 0;
        ed_lb_set_sel(list, line);
        ed_lb_set_top(list, line);
        char text[33];
        if (ed_lb_get_sel_text(list, sizeof text, text) >= 0)
            ed_set_item_text(dlg, ED_WIN_NAME, text);
    }
}

} // namespace

// Ends the dialog with 0 only when the name field is not empty; unlike the file choosers, it does
// not test whether a typed name is listed or well formed. The data must be non-null but is not
// otherwise used.
int ed_shared_chooser_callback(DlgEvent* e, void* value, void* data) {
    if (!e || !data)
        return 1;
    if (!e->dialog) {
        if ((int)(intptr_t)value != ED_ACCEL_HELP)
            return 1;
        ed_help(ED_DLG_WINDOW, ed_dlg_focus_id(reinterpret_cast<DlgRecord*>(e), nullptr));
        return 0;
    }
    DlgRecord* dlg = e->dialog;
    switch (e->control_id) {
    case ED_WIN_LIST: {
        char text[33];
        if (ed_lb_get_sel_text(ed_dlg_item(dlg, ED_WIN_LIST), sizeof text, text) >= 0)
            ed_set_item_text(dlg, ED_WIN_NAME, text);
        DlgListValue* v = static_cast<DlgListValue*>(value);
        // A single click stops here after filling the name field; a double click falls through to
        // OK.
        if (!v || v->code != DLGV_DBLCLK)
            return 0;
    }
        [[fallthrough]];
    case DLG_ID_OK: {
        char text[33];
        ed_get_item_text(dlg, ED_WIN_NAME, sizeof text, text);
        if (!text[0]) {
            warn(msg_lookup("NOFILE"), nullptr);
            return 0;
        }
        ed_dlg_end(dlg, 0);
        return 0;
    }
    case DLG_ID_CANCEL:
        ed_dlg_end(dlg, -1);
        return 0;
    case DLG_ID_HELP:
        ed_help(ED_DLG_WINDOW, DLG_ID_HELP);
        return 0;
    }
    return 1;
}

// name is both input and output: its text on entry is preselected, and it must have room for
// ED_DOMAIN_MAX + 1 bytes. It is written only on OK; after Cancel or an error it keeps its old
// text.
int ed_choose_shared_drawing(TableDesc* table, char* name, const char* title) {
    if (!record_name_field(table) || !name)
        return -1;
    ensure_registered();
    DlgRecord* dlg = ed_dlg_create(ED_DLG_WINDOW, ed_shared_chooser_callback);
    if (!dlg)
        return -1;
    ed_dlg_set_data(dlg, table);
    ed_set_window_text(dlg, title ? title : "");
    ed_limit_text(ed_dlg_item(dlg, ED_WIN_NAME), ED_DOMAIN_MAX);
    shared_fill(dlg, table, name);
    int rc = ed_dlg_run(dlg);
    if (rc == 0) {
        char text[ED_DOMAIN_MAX + 1];
        ed_get_item_text(dlg, ED_WIN_NAME, sizeof text, text);
        std::memcpy(name, text, std::strlen(text) + 1);
    }
    ed_dlg_destroy(dlg);
    return rc;
}

// Turns the chooser's 0 or -1 into 1 for chosen and 0 for everything else, including a null task
// or one without table 1122.
int dlg_choose_window_name(TaskDesc* task, char* name, const char* title) {
    TableDesc* t = nullptr;
    for (TableDesc* c = task ? task->tables : nullptr; c; c = c->next)
        if (c->id == 1122) {
            t = c;
            break;
        }
    return t && ed_choose_shared_drawing(t, name, title) == 0 ? 1 : 0;
}

// ---- Domain dialog -------------------------------------------------------------

int ed_domain_dialog_callback(DlgEvent* e, void* value, void* data) {
    EditorContext* ctx = static_cast<EditorContext*>(data);
    if (!e)
        return 1;
    if (!e->dialog) {
        if ((int)(intptr_t)value != ED_ACCEL_HELP)
            return 1;
        ed_help(ED_DLG_DOMAIN, ed_dlg_focus_id(reinterpret_cast<DlgRecord*>(e), nullptr));
        return 0;
    }
    DlgRecord* dlg = e->dialog;
    switch (e->control_id) {
    case DLG_ID_OK: {
        char name[ED_DOMAIN_MAX + 1];
        // No selection, or the current domain in any case, ends with 0 and closes no drawing.
        if (ed_lb_get_sel_text(ed_dlg_item(dlg, ED_CH_DOMAINS), sizeof name, name) < 0 ||
            strcasecmp(name, ed_domain) == 0) {
            ed_dlg_end(dlg, 0);
            return 0;
        }
        // Drawings are closed before the domain changes. If that does not succeed, the dialog
        // stays open with the old domain still in force, and the user can pick again or cancel.
        if (ed_close_all_drawings(ctx) != 0) {
            warn(msg_lookup("CANTCHDOM"), nullptr);
            return 0;
        }
        ed_dlg_end(dlg, 1);
        return 0;
    }
    case DLG_ID_CANCEL:
        ed_dlg_end(dlg, -1);
        return 0;
    case DLG_ID_HELP:
        ed_help(ED_DLG_DOMAIN, DLG_ID_HELP);
        return 0;
    }
    return 0; // list notifications do nothing
}

// Answers 1 when another domain was chosen, 0 when it stays the same, -1 on Cancel or when the
// dialog cannot be created.
int ed_domain_dialog(EditorContext* ctx) {
    ensure_registered();
    DlgRecord* dlg = ed_dlg_create(ED_DLG_DOMAIN, ed_domain_dialog_callback);
    if (!dlg)
        return -1;
    ed_dlg_set_data(dlg, ctx);
    fill_domains(dlg);
    ed_set_item_text(dlg, DLG_ID_OK, msg_lookup(kOkKey));
    int rc = ed_dlg_run(dlg);
    // Unlike in the file choosers, clicking a line changes nothing by itself; the domain is set
    // here, after an accepted OK and before the list is destroyed.
    if (rc >= 0) {
        char name[ED_DOMAIN_MAX + 1];
        if (ed_lb_get_sel_text(ed_dlg_item(dlg, ED_CH_DOMAINS), sizeof name, name) >= 0)
            dlg_set_domain(name);
    }
    ed_dlg_destroy(dlg);
    return rc;
}
