// ed_find: Edit/Find, Find by Name and Find Next.
#include "src/drafon/shell/ed_find.h"

#include <QDialog>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "base/fmt.h"
#include "base/host.h"
#include "base/msg.h"
#include "graphics/drw.h"
#include "graphics/gobj.h"
#include "src/drafon/dialogs/dlg_attr.h"
#include "src/drafon/shell/ed_cmd.h"
#include "src/drafon/core/ed_context.h"
#include "src/drafon/core/ed_notify.h"
#include "src/drafon/ui/ed_dlg.h"
#include "src/drafon/shell/ed_menu.h"
#include "src/drafon/shell/ed_cursor.h"
#include "src/drafon/shell/ed_prompt.h"
#include "src/drafon/shell/ed_sel.h"

#include "ui_ed_find.h"

namespace {

// The search by name.
struct FindState {
    // Set by Find by Name alone: ed_find_reset leaves it, so the dialog offers the last name again
    // and ed_cmd_find_next can still show it in the box after ending the search.
    char name[ED_FIND_NAME_MAX + 1];    // the search name (kept for the run)
    bool active;                        // a search is under way
    DrawingRecord* drawing;             // the drawing searched
    bool at_start;                      // the position is before the first object
    // One byte longer than the record's field, because an identifier may fill that field with no
    // terminator. The spare byte stays 0.
    char id[sizeof(ObjRecord::id) + 1]; // identifier of the last object found
};

FindState state{};
bool registered = false;

// Answers null for another id, so registering it for ED_DLG_FIND builds that dialog only. The
// controls are numbered after setupUi, as they do not exist before it.
QDialog* build(int id, QWidget* parent) {
    if (id != ED_DLG_FIND)
        return nullptr;
    auto* d = new QDialog(parent);
    Ui::EdFindDialog form;
    form.setupUi(d);
    ed_dlg_number_controls(d);
    return d;
}

void ensure_registered(void) {
    if (!registered) {
        ed_dlg_register(ED_DLG_FIND, build);
        registered = true;
    }
}

// The objects of the drawing in walk order (after the ROOT).
std::vector<ObjRecord*> walk(DrawingRecord* d) {
    // The cursor starts on the ROOT and is advanced before each push, so the ROOT itself is not in
    // the result. A null drawing gives an empty list. The pointers are good only while the drawing
    // keeps its objects, so each search walks afresh.
    std::vector<ObjRecord*> out;
    ObjRecord* cursor = d ? d->objects : nullptr;
    while (cursor && gobj_walk_members_next(nullptr, &cursor))
        out.push_back(cursor);
    return out;
}

// Bounded by the field size, since a full-length identifier has no terminating 0.
std::string id_of(const ObjRecord* o) {
    return std::string(o->id, strnlen(o->id, sizeof o->id));
}

void not_found(const char* text_key, const char* caption_key, const char* what) {
    char text[256];
    fmt_snprintf(text, sizeof text, msg_lookup(text_key), what);
    host_message_box_styled(text, msg_lookup(caption_key), MBK_WARN_OK);
}

// Compares addresses only and never reads through d, so it may be asked about a drawing that has
// been freed meanwhile.
bool is_open(EditorContext* ctx, const DrawingRecord* d) {
    for (DrawingRecord* o = ctx->drawings; o; o = o->next)
        if (o == d)
            return true;
    return false;
}

} // namespace

const char* ed_find_name(void) {
    return state.name;
}

// Keeps the search name. A caller starting a new search must call this first and fill in the state
// afterwards, as ed_cmd_find_by_name does, or its position is wiped.
void ed_find_reset(EditorContext* ctx) {
    state.active = false;
    state.drawing = nullptr;
    state.at_start = false;
    state.id[0] = '\0';
    ed_menu_find_next_off(ctx);
}

void ed_find_select(EditorContext* ctx, ObjRecord* obj) {
    if (!ctx || !obj)
        return;
    ObjRecord* parent = obj->parent;
    // A member needs two rounds: the parent is selected and announced first, then the flags and
    // the member context set the level, and only then does the member replace the parent in the
    // selection. A top-level object skips straight to the second round.
    if (parent) {
        ed_sel_alloc(ctx, 1);
        ed_sel_add(ctx, parent);
        ed_sel_bounds(ctx);
        ed_notify(ctx, ED_N_SELECTION);
        ctx->selection_flags = ED_SEL_SUBOBJECT | ED_SEL_KEEP_MEMBER;
        ctx->member_context = gobj_group_first(parent, nullptr);
    }
    ed_sel_alloc(ctx, 1);
    ed_sel_add(ctx, obj);
    ed_sel_bounds(ctx);
    ed_notify(ctx, ED_N_SELECTION);
    ed_dispatch_command(ctx, ED_ID_SELECT);
}

int ed_find_dialog_callback(DlgEvent* event, void* value, void* data) {
    if (!event)
        return 1;
    if (!event->dialog)
        return ed_dlg_default_callback(event, value, data); // F1
    DlgRecord* dlg = event->dialog;
    switch (event->control_id) {
    case ED_FIND_LIST: {
        auto* v = static_cast<DlgListValue*>(value);
        if (!v || (v->code != DLGV_SELCHANGE && v->code != DLGV_DBLCLK))
            return 1;
        // The list only feeds the edit, and ed_find_dialog reads the edit alone. A typed
        // identifier and a picked one therefore take the same path, and a double click must fill
        // the edit before it ends the dialog.
        ed_set_item_text(dlg, ED_FIND_EDIT, v->text ? v->text : "");
        if (v->code == DLGV_DBLCLK)
            ed_dlg_end(dlg, DLG_ID_OK);
        return 0;
    }
    case DLG_ID_OK:
        ed_dlg_end(dlg, DLG_ID_OK);
        return 0;
    case DLG_ID_CANCEL:
        ed_dlg_end(dlg, -1);
        return 0;
    case DLG_ID_HELP:
        ed_help(ED_DLG_FIND, DLG_ID_HELP);
        return 0;
    default:
        return 1;
    }
}

int ed_find_by_name_callback(DlgEvent* event, void*, void*) {
    if (!event || !event->dialog)
        return 1;
    switch (event->control_id) {
    case DLG_ID_OK:
    case DLG_ID_CANCEL:
        ed_dlg_end(event->dialog, event->control_id);
        return 0;
    case DLG_ID_HELP:
        ed_help(ED_FIND_NAME_HELP, DLG_ID_HELP);
        return 0;
    default:
        return 1;
    }
}

int ed_find_dialog(EditorContext* ctx, char* buf) {
    if (!ctx || !buf)
        return 0;
    // Emptied before anything can fail, so the caller holds a valid empty string on each 0 return.
    // buf must have room for ED_FIND_NAME_MAX + 1 characters.
    buf[0] = '\0';
    ensure_registered();
    DlgRecord* dlg = ed_dlg_create(ED_DLG_FIND, ed_find_dialog_callback);
    if (!dlg)
        return 0;
    ed_set_window_text(dlg, msg_lookup("FINDT"));
    ed_set_item_text(dlg, ED_FIND_PROMPT, msg_lookup("FINDM"));
    ed_limit_text(ed_dlg_item(dlg, ED_FIND_EDIT), ED_FIND_NAME_MAX);
    DlgRecord* list = ed_dlg_item(dlg, ED_FIND_LIST);
    ed_lb_reset(list);
    ed_busy_cursor(1);
    std::vector<std::string> ids;
    for (ObjRecord* o : walk(ctx->current))
        ids.push_back(id_of(o));
    // The compared length takes in the 0 after the shorter string, so a prefix sorts first: "AB"
    // against "ABC" compares 3 bytes, and 0 is below 'C'. Equal identifiers compare as 0 and keep
    // their walk order.
    std::stable_sort(ids.begin(), ids.end(), [](const std::string& a, const std::string& b) {
        return std::memcmp(a.data(), b.data(), std::min(a.size(), b.size()) + 1) < 0;
    });
    for (const std::string& id : ids)
        ed_lb_add(list, DLG_ADD_ALWAYS, id.c_str());
    if (!ids.empty()) {
        ed_lb_set_sel(list, 0);
        ed_set_item_text(dlg, ED_FIND_EDIT, ids[0].c_str());
    }
    ed_busy_cursor(0);
    const int result = ed_dlg_run(dlg);
    // The text has to be fetched before ed_dlg_destroy takes the control away. The same order
    // holds in ed_cmd_find_by_name.
    if (result == DLG_ID_OK)
        ed_get_item_text(dlg, ED_FIND_EDIT, ED_FIND_NAME_MAX + 1, buf);
    ed_dlg_destroy(dlg);
    return result == DLG_ID_OK ? 1 : 0;
}

int ed_cmd_find(EditorContext* ctx, int event) {
    if (!ctx || !ctx->current || (event & 0xFFFF) != ED_MODE_EXECUTE)
        return 0;
    char wanted[ED_FIND_NAME_MAX + 1];
    if (!ed_find_dialog(ctx, wanted) || !wanted[0])
        return 0;
    ObjRecord* found = gobj_find_by_id(ctx->current->objects, wanted, 1);
    if (!found) {
        not_found("FINDE", "FINDT", wanted);
        return 0;
    }
    ed_find_select(ctx, found);
    return 2;
}

int ed_cmd_find_by_name(EditorContext* ctx, int event) {
    if (!ctx || !ctx->current || (event & 0xFFFF) != ED_MODE_EXECUTE)
        return 0;
    dlg_attr_register_dialogs();
    DlgRecord* dlg = ed_dlg_create(DLGA_OBJECT_NAME, ed_find_by_name_callback);
    if (!dlg)
        return 0;
    ed_set_window_text(dlg, msg_lookup("FINDBYNAMET"));
    ed_set_item_text(dlg, DLGA_OBJNAME_PROMPT, msg_lookup("FINDBYNAMEM"));
    ed_limit_text(ed_dlg_item(dlg, DLGA_OBJNAME_EDIT), ED_FIND_NAME_MAX);
    ed_set_item_text(dlg, DLGA_OBJNAME_EDIT, state.name);
    const int result = ed_dlg_run(dlg);
    // Read into a local first, so that Cancel leaves the former search name and a search under way
    // as they were.
    char name[ED_FIND_NAME_MAX + 1] = "";
    if (result == DLG_ID_OK)
        ed_get_item_text(dlg, DLGA_OBJNAME_EDIT, sizeof name, name);
    ed_dlg_destroy(dlg);
    if (result != DLG_ID_OK)
        return 0;
    ed_find_reset(ctx);
    std::memcpy(state.name, name, sizeof state.name);
    state.active = true;
    state.drawing = ctx->current;
    state.at_start = true;
    return ed_cmd_find_next(ctx, ED_MODE_EXECUTE);
}

int ed_cmd_find_next(EditorContext* ctx, int event) {
    if (!ctx || (event & 0xFFFF) != ED_MODE_EXECUTE || !state.active)
        return 0;
    DrawingRecord* d = state.drawing;
    ObjRecord* found = nullptr;
    // The address is checked against the current drawing and the open list before walk reads
    // through it. If the user has switched to another drawing, found stays null and the search
    // ends below.
    if (d && d == ctx->current && is_open(ctx, d)) {
        ed_busy_cursor(1);
        std::vector<ObjRecord*> objs = walk(d);
        size_t from = 0;
        bool placed = state.at_start;
        // Turns the stored identifier back into an index: with objects A, B, C and B found last,
        // from becomes 2 and the search goes on at C. If B has been deleted, placed stays false,
        // the second loop does not run, and the search ends instead of starting over.
        if (!placed)
            for (size_t i = 0; i < objs.size() && !placed; ++i)
                if (std::strncmp(objs[i]->id, state.id, sizeof objs[i]->id) == 0) {
                    from = i + 1;
                    placed = true;
                }
        for (size_t i = from; placed && i < objs.size() && !found; ++i)
            if (std::strncmp(objs[i]->name, state.name, sizeof objs[i]->name) == 0)
                found = objs[i];
        ed_busy_cursor(0);
    }
    if (!found) {
        ed_find_reset(ctx);
        not_found("FINDBYNAMEE", "FINDBYNAMET", state.name);
        return 0;
    }
    // Copied before ed_find_select, which sends notifications and runs a command. The position,
    // the active mark and the drawing are all written again after it, so a reset during that call
    // does not end the search.
    char id[sizeof state.id] = "";
    std::memcpy(id, found->id, sizeof found->id);
    ed_find_select(ctx, found);
    // Selecting refreshed the menu state; the search goes on from here.
    std::memcpy(state.id, id, sizeof state.id);
    state.at_start = false;
    state.active = true;
    state.drawing = d;
    ed_menu_find_next_on(ctx);
    return 2;
}
