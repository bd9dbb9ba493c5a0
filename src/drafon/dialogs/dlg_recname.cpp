// dlg_recname: the record-name chooser of function keys and pens, and the
// Ctrl+T tag browse of the animation dialogs.
#include "src/drafon/dialogs/dlg_anim.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <vector>

#include "anim/anim.h"
#include "anim/sp.h"
#include "base/host.h"
#include "base/mem.h"
#include "base/msg.h"
#include "base/tagname.h"
#include "cfgdb/ac_desc.h"
#include "cfgdb/cdb_key.h"
#include "cfgdb/tagdb.h"
#include "graphics/gobj.h"
#include "graphics/gobj_class.h"
#include "script/scr_drawing.h"
#include "src/drafon/dialogs/dlg_anim_int.h"
#include "src/drafon/ui/controls/ctl.h"
#include "src/drafon/ui/controls/ctl_rows.h"
#include "src/drafon/core/ed_doc.h"
#include "src/drafon/core/ed_context.h"
#include "src/drafon/ui/ed_dlg.h"
#include "src/drafon/ui/ed_help.h"

namespace {

// The root whose objects accept compares a new name with; null turns that test off. It stays set
// until the next dlg_set_name_check_object, across dialogs.
ObjRecord* name_check = nullptr;

// What the chooser's callback works on.
struct Chooser {
    TableDesc* table; // the CT whose records are chosen (1121, 1120)
    ObjRecord* owner; // their owner
    int kind;         // their class type
};

// out must hold DLG_ANIM_NAME_MAX + 1 bytes. The precision also bounds the reading, since a
// record's id has no terminator when it is full.
void copy_name(char* out, const char* name) {
    std::snprintf(out, DLG_ANIM_NAME_MAX + 1, "%.*s", DLG_ANIM_NAME_MAX, name ? name : "");
}

// The owner's records of the kind in ascending byte order of their names.
std::vector<ObjRecord*> records(ObjRecord* owner, int kind) {
    std::vector<ObjRecord*> v;
    for (ObjRecord* a = owner ? owner->first_attached : nullptr; a; a = a->next)
        if (gobj_type(a) == kind)
            v.push_back(a);
    // The stable sort keeps records of equal name in their attached order. The compare is bounded
    // by the id's size because a full id is unterminated.
    std::stable_sort(v.begin(), v.end(), [](const ObjRecord* a, const ObjRecord* b) {
        return std::strncmp(a->id, b->id, sizeof a->id) < 0;
    });
    return v;
}

bool root_has_key(ObjRecord* root, const char* name) {
    // Looks at the records attached directly to root, ignoring case.
    for (ObjRecord* a = root->first_attached; a; a = a->next)
        if (gobj_type(a) == GT_SINPUT && strncasecmp(a->id, name, sizeof a->id) == 0)
            return true;
    return false;
}

void refuse(DlgRecord* dlg, const char* key) {
    host_message_box(msg_lookup(key), msg_lookup("OBJNAME"), 36);
    // The dialog stays open with the focus back in the name edit, so the user can correct the
    // name.
    ed_set_focus(ed_dlg_item(dlg, DLG_ANIM_RECORD_NAME));
}

// The name in the edit passes the checks: the dialog ends with 1200.
void accept(DlgRecord* dlg) {
    char text[DLG_ANIM_NAME_MAX + 1];
    ed_get_item_text(dlg, DLG_ANIM_RECORD_NAME, sizeof text, text);
    if (const char* key = dlg_check_record_name(text)) {
        refuse(dlg, key);
        return;
    }
    // A name that one of the root's own GT_SINPUT records already has is let through, as choosing
    // an existing record is no clash. Any other name that an object in the root's drawing tree is
    // found under is refused.
    if (name_check && !root_has_key(name_check, text) &&
        scr_count_objects_by_name(name_check, text, 1, 0) > 0) {
        refuse(dlg, "OBJMHUN");
        return;
    }
    ed_dlg_end(dlg, DLG_ANIM_OK);
}

} // namespace

void dlg_set_name_check_object(ObjRecord* root) {
    name_check = root;
}

const char* dlg_check_record_name(const char* name) {
    // Gives a message key and not a text; refuse looks it up. Null means the name can be used.
    if (!name || !name[0])
        return "OBJMHN";
    if (std::strpbrk(name, "#{} \""))
        return "OBJNINV";
    return nullptr;
}

int dlg_select_object_name_proc(DlgEvent* event, void* value, void* data) {
    auto* c = static_cast<Chooser*>(data);
    if (!event)
        return 1;
    if (!event->dialog) {
        // Without a dialog in the event, the help accelerator is the one call handled: the pointer
        // is then taken as the dialog record itself. The result 0 means handled and 1 not handled,
        // here and below.
        if ((int)(intptr_t)value != DLG_ANIM_ACCEL_HELP)
            return 1;
        auto* dlg = reinterpret_cast<DlgRecord*>(event);
        ed_help(c && c->table ? c->table->id : dlg->id, ed_dlg_focus_id(dlg, nullptr));
        return 0;
    }
    DlgRecord* dlg = event->dialog;
    switch (event->control_id) {
    case DLG_ANIM_OK:
        accept(dlg);
        return 0;
    case DLG_ANIM_CANCEL:
        ed_dlg_end(dlg, DLG_ANIM_CANCEL);
        return 0;
    case DLG_ANIM_NAME_LIST: {
        auto* lv = static_cast<DlgListValue*>(value);
        if (!lv)
            return 0;
        // The edit is set before a double click is accepted, because accept takes the name from
        // the edit and not from the list.
        if (lv->index >= 0 && lv->text)
            ed_set_item_text(dlg, DLG_ANIM_RECORD_NAME, lv->text);
        if (lv->code == DLGV_DBLCLK)
            accept(dlg);
        return 0;
    }
    case DLG_ANIM_HELP:
        ed_help(c && c->table && c->table->id == DLG_ANIM_PEN ? DLG_ANIM_PEN_CHOOSER
                                                              : DLG_ANIM_FUNCTION_KEY,
                DLG_ANIM_HELP);
        return 0;
    default:
        return 1;
    }
}

ObjRecord* dlg_select_object_name(TableDesc* table, ObjRecord* owner, int kind, int* created) {
    if (created)
        *created = 0;
    if (!table || !owner)
        return nullptr;
    dlg_anim_register_dialogs();
    DlgRecord* dlg = ed_dlg_create(DLG_ANIM_NAME_CHOOSER, dlg_select_object_name_proc);
    if (!dlg)
        return nullptr;
    // Lives on this stack frame while the callback uses it through the dialog's data, so the
    // dialog must run and be destroyed before this function returns.
    Chooser c{table, owner, kind};
    ed_dlg_set_data(dlg, &c);
    const char* title = table->title ? table->title : "";
    char caption[160];
    std::snprintf(caption, sizeof caption, "%s %s", msg_lookup("Select"), title);
    ed_set_window_text(dlg, caption);
    ed_set_item_text(dlg, DLG_ANIM_NAME_TITLE, title);
    ed_limit_text(ed_dlg_item(dlg, DLG_ANIM_RECORD_NAME), DLG_ANIM_NAME_MAX);
    DlgRecord* list = ed_dlg_item(dlg, DLG_ANIM_NAME_LIST);
    ed_lb_reset(list);
    const std::vector<ObjRecord*> recs = records(owner, kind);
    char name[DLG_ANIM_NAME_MAX + 1];
    for (ObjRecord* r : recs) {
        copy_name(name, r->id);
        ed_lb_add(list, DLG_ADD_ALWAYS, name);
    }
    // The first record is offered at once, in the list and in the edit. With no records the edit
    // is empty, and OK is refused until a name is typed.
    if (!recs.empty()) {
        ed_lb_set_sel(list, 0);
        ed_lb_set_top(list, 0);
        copy_name(name, recs[0]->id);
        ed_set_item_text(dlg, DLG_ANIM_RECORD_NAME, name);
    } else {
        ed_set_item_text(dlg, DLG_ANIM_RECORD_NAME, "");
    }
    // Done after the creation, which needs the chooser's own id.
    if (table->id == DLG_ANIM_PEN)
        dlg->id = DLG_ANIM_PEN_CHOOSER;
    ObjRecord* out = nullptr;
    if (ed_dlg_run(dlg) == DLG_ANIM_OK) {
        ed_get_item_text(dlg, DLG_ANIM_RECORD_NAME, sizeof name, name);
        // Here case counts, and the first match in sorted order is taken. The whole id is
        // compared, so a name that is just the start of an id does not match.
        for (ObjRecord* r : recs)
            if (std::strncmp(r->id, name, sizeof r->id) == 0 && !out)
                out = r;
        if (!out) {
            // No record has the name, so one is made and attached to the owner. If that fails the
            // result is null and created stays 0, the same as after Cancel.
            out = gobj_create_attached(ed_context ? ed_context->current : nullptr, owner, kind);
            if (out) {
                // Cleared first so that a name shorter than the id is followed by zeros, which the
                // bounded compares rely on.
                std::memset(out->id, 0, sizeof out->id);
                std::memcpy(out->id, name,
                            std::min(sizeof out->id, std::strlen(name))); // unterminated when full
                if (created)
                    *created = 1;
            }
        }
    }
    ed_dlg_destroy(dlg);
    return out;
}

// ---- Ctrl+T ------------------------------------------------------------------------

namespace {

// The text the field shows: its control's, a limit row's, else the field's.
void shown_text(TableDesc* t, FieldDesc* f, char* out, size_t size) {
    DlgRecord* dlg = dlg_table_dialog(t);
    out[0] = 0;
    if (DlgRecord* rec = ed_dlg_item(dlg, f->id)) {
        ed_get_text(rec, (int)size, out);
        return;
    }
    // A limit text has no control of its own id; it sits in a row control. Ids from
    // CTL_ROW_ATTR_BASE + 1 on are rows 0 to 15, and other ids go straight to the field's stored
    // value.
    const int row = f->id - (CTL_ROW_ATTR_BASE + 1);
    if (row >= 0 && row < 16) {
        DlgRecord* rows = ed_dlg_item(dlg, DLG_ANIM_LIMITS);
        if (!rows)
            rows = ed_dlg_item(dlg, DLG_ANIM_PENLIMITS);
        if (rows) {
            LimitRow r{};
            ed_send_message(rows, CTLM_SET, (uintptr_t)row, (intptr_t)&r);
            std::snprintf(out, size, "%.48s", r.limit);
            return;
        }
        if (DlgRecord* syms = ed_dlg_item(dlg, DLG_ANIM_SYMBOLS)) {
            SymbolRow r{};
            ed_send_message(syms, CTLM_SET, (uintptr_t)row, (intptr_t)&r);
            std::snprintf(out, size, "%.48s", r.limit);
            return;
        }
    }
    std::snprintf(out, size, "%s", f->value ? f->value : "");
}

void tvr_text(ObjRecord* tvr, int id, char* out, size_t size) {
    // Starts empty, so a request that writes nothing gives an empty text.
    char buf[DLG_ANIM_TEXT_SIZE] = "";
    GobjAttrReq r = {(int16_t)id, 0, buf};
    gobj_send(nullptr, tvr, GOM_GET_ATTR, &r);
    std::snprintf(out, size, "%s", buf);
}

// Writes the tag attributes of rec into the reference object tvr.
void put_tag_attributes(ObjRecord* tvr, const TagRecord* rec) {
    const struct {
        int id;
        const char* text;
    } attrs[] = {{1995, rec->domain}, {1996, rec->type},    {1997, rec->descr},
                 {1998, rec->def},    {1999, rec->chgbits}, {2000, rec->dimen},
                 {2001, rec->msglen}, {2002, rec->perwhen}};
    for (const auto& a : attrs) {
        GobjAttrReq r = {(int16_t)a.id, 0, const_cast<char*>(a.text)};
        gobj_send(nullptr, tvr, GOM_SET_ATTR, &r);
    }
}

// Every TVR of obj's tree whose template text equals text gets rec's
// attributes.
void put_in_tree(ObjRecord* obj, const char* text, const TagRecord* rec) {
    // Tests the attached records and not obj itself, then goes down into each of them; the members
    // of a composite are a separate list and are walked below.
    for (ObjRecord* a = obj->first_attached; a; a = a->next) {
        if (gobj_type(a) == GT_TVR) {
            char t[DLG_ANIM_TEXT_SIZE];
            tvr_text(a, 1993, t, sizeof t);
            if (std::strcmp(t, text) == 0)
                put_tag_attributes(a, rec);
        }
        put_in_tree(a, text, rec);
    }
    if (gobj_type(obj) == GT_COMPOSITE)
        for (ObjRecord* c = gobj_group_first(obj, nullptr); c; c = c->next)
            put_in_tree(c, text, rec);
}

} // namespace

int dlg_insert_tag(TableDesc* table, ObjRecord* tvr, EditorContext* ctx, int field_id) {
    FieldDesc* f = anim_find_field(table, field_id);
    if (!f || !cdb_field_is_tag_kind(f))
        return -1;
    TagRecord* rec = tagdb_new_tag_record();
    if (!rec) {
        host_error_box(msg_lookup("NOMEM"), "");
        return -1;
    }
    char text[DLG_ANIM_TAG_TEXT_MAX + 1];
    shown_text(table, f, text, sizeof text);
    DrawingRecord* d = ctx ? ctx->current : nullptr;
    int rc = -1;
    // A text without a placeholder names a real tag, whose record is read from the tag database.
    // One with a placeholder has no such record, and its attributes come from the reference object
    // tvr.
    if (!sp_has_placeholder(text)) {
        // In a tag-or-constant field the text must also classify as 1; otherwise nothing is opened
        // and the result is -1, without a message.
        if (!ac_is_tag_or_const(f->type) || tagname_classify(text) == 1) {
            if (tagdb_read_tag(nullptr, text, rec) != 0) {
                host_error_box(msg_lookup("TAGNOEXIST"), "");
            } else {
                const int flags = std::strchr(rec->flags, 'M') ? 0 : 0x10;
                rc = host_edit_tag(rec, text, f, tvr, d, flags);
            }
        }
    } else if (tvr) {
        // Fills the record from tvr, so the dialog starts with the attributes kept there. With a
        // placeholder but no tvr nothing is opened and the result stays -1.
        host_tag_dialog_values(tvr, rec);
        char own[DLG_ANIM_TEXT_SIZE];
        tvr_text(tvr, 1993, own, sizeof own);
        const int flags = 0x10 | (std::strchr(own, '{') ? 0x1000 : 0);
        rc = host_edit_tag(rec, text, f, tvr, d, flags);
        if (rc == 0) {
            // Written to tvr itself first, because the walk over the tree goes by the text shown
            // in the dialog, which can differ from the one tvr holds. The walk then gives the
            // other references with that text the same attributes.
            put_tag_attributes(tvr, rec);
            put_in_tree(ed_top_ancestor(tvr), text, rec);
        }
    }
    // Every path after the allocation comes through here, so the record is freed once whatever the
    // result.
    tagdb_free_record(rec);
    return rc;
}
