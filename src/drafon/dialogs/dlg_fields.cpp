// dlg_fields: filling, reading, checking and storing the controls of an
// animation dialog by the control types of its CT's fields, and the limit
// rows.
#include "src/drafon/dialogs/dlg_anim.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "anim/anim.h"
#include "anim/anim_db.h"
#include "anim/animtag.h"
#include "base/host.h"
#include "base/key.h"
#include "base/msg.h"
#include "cfgdb/ac_desc.h"
#include "cfgdb/sec_class.h"
#include "src/drafon/dialogs/dlg_anim_int.h"
#include "src/drafon/ui/controls/ctl.h"
#include "src/drafon/ui/controls/ctl_rows.h"
#include "src/drafon/core/ed_context.h"
#include "src/drafon/ui/ed_dlg.h"

namespace {

// Stands for an empty value in a CTL_SECLIST combo: fill_field adds it ahead of the class names,
// and read_field turns an exact match back into an empty text.
const char kNone[] = "<none>";

// The radio groups the callback keeps: the field, its controls and their
// characters (1711: from the default's first character).
const DlgKeptGroup kKept[] = {
    {1522, 3, "012"},       {1650, 2, "NY"},    {1686, 2, "01"}, {1690, 3, "012"},
    {1700, 9, "012345678"}, {1711, 7, nullptr}, {1724, 2, "01"},
};

// A null field and a null value both read as "", so callers can use atoi, strchr or text[0] on the
// result without a test.
const char* text_of(const FieldDesc* f) {
    return f && f->value ? f->value : "";
}

// Cuts text to size - 1 characters and terminates it; a null text gives an empty one, a null or
// zero-sized buffer is left alone.
void copy_text(char* out, size_t size, const char* text) {
    if (!out || !size)
        return;
    std::snprintf(out, size, "%s", text ? text : "");
}

// The index of text among the key list's names (ignoring case), -1 when none.
int key_index(const KeyValue* k, const char* text) {
    // Positions count from 0 and the first match wins; a null list gives -1. The position is what
    // check boxes, radio groups and combo boxes work with.
    for (int i = 0; k; k = k->next, ++i)
        if (strcasecmp(k->name, text) == 0)
            return i;
    return -1;
}

// The inverse of key_index: a negative index or one past the end gives null, which number_text
// turns into an empty text.
const KeyValue* key_at(const KeyValue* k, int index) {
    for (int i = 0; k && index >= 0; k = k->next, ++i)
        if (i == index)
            return k;
    return nullptr;
}

// The check state or number a text stands for: its key index, else its number.
int text_number(const FieldDesc* f, const char* text) {
    // With a key list the text is looked up and not parsed: for the names N, Y the text "Y" gives
    // 1, but "1" is no name and gives 0. Without one "12" gives 12.
    if (f->keys) {
        int i = key_index(f->keys, text);
        return i < 0 ? 0 : i;
    }
    return std::atoi(text);
}

// A number read back: the key list's name at it (choice fields), else decimal.
void number_text(const FieldDesc* f, int n, char* out, size_t size) {
    // Choice fields hold the key's name, so with the names N, Y a state of 1 is read back as "Y",
    // which text_number turns into 1 again on the next fill.
    if (f->type == ct_key) {
        const KeyValue* k = key_at(f->keys, n);
        copy_text(out, size, k ? k->name : "");
    } else {
        std::snprintf(out, size, "%d", n);
    }
}

// The three modifier boxes of fields 1529 and 2090 (Shift, Alt, Ctrl).
const int* modifier_boxes(const FieldDesc* f) {
    // The order of the ids must stay that of the letters S, A, C in fill_field and read_field. The
    // first id is the field's own and stands for the whole group when the dialog is tested for it.
    // dlg_layout.cpp makes the boxes from the same ids.
    static const int k1529[3] = {1529, 1532, 1533};
    static const int k2090[3] = {2090, 2088, 2089};
    if (f->type != ct_key)
        return nullptr;
    return f->id == 1529 ? k1529 : f->id == 2090 ? k2090 : nullptr;
}

// The limit control of a dialog id and its row kind, 0 for none.
int limit_control(int dialog_id) {
    // fill_rows picks the row structure by this result. dlg_validate_fields has its own switch
    // over the same dialog ids, so a dialog added here needs a case there too, or its rows are
    // shown but not checked.
    switch (dialog_id) {
    case DLG_ANIM_PAINT:
    case DLG_ANIM_BAR:
    case DLG_ANIM_OUTPUT_TEXT:
        return DLG_ANIM_LIMITS;
    case DLG_ANIM_SYMBOL:
        return DLG_ANIM_SYMBOLS;
    case DLG_ANIM_PEN:
        return DLG_ANIM_PENLIMITS;
    default:
        return 0;
    }
}

int field_int(const TableDesc* t, int id) {
    const FieldDesc* f = anim_find_field(t, id);
    return f ? std::atoi(text_of(f)) : 0;
}
const char* field_text(const TableDesc* t, int id) {
    return text_of(anim_find_field(t, id));
}
// The template flag becomes a mark bit of the row in fill_rows, as it becomes the caption colours
// of a single edit in fill_field.
bool marked(const TableDesc* t, int id) {
    const FieldDesc* f = anim_find_field(t, id);
    return f && (f->flags & ANIM_FD_TEMPLATE);
}

// ---- Filling ---------------------------------------------------------------------

void fill_field(DlgRecord* dlg, FieldDesc* f) {
    const char* text = text_of(f);
    if (const int* boxes =
            (f->control == CTL_CHECK || f->control == CTL_TOGGLE) ? modifier_boxes(f) : nullptr) {
        if (!ed_dlg_item(dlg, boxes[0]))
            return;
        // Each letter is looked for on its own: "SC" checks the Shift and Ctrl boxes and clears
        // Alt, while "N" or an empty value clears all three.
        const char letters[3] = {'S', 'A', 'C'};
        for (int i = 0; i < 3; ++i)
            ed_check_item(dlg, boxes[i], std::strchr(text, letters[i]) != nullptr);
        return;
    }
    DlgRecord* rec = ed_dlg_item(dlg, f->id);
    if (!rec)
        return;
    switch (f->control) {
    case CTL_STATIC:
    case CTL_TEDIT:
        ed_limit_text(rec, f->width);
        ed_set_window_text(rec, text);
        // Both branches set the colours, so an edit shown as a template by an earlier fill gets
        // the plain ones back once the flag is gone.
        if (f->control == CTL_TEDIT) {
            if (f->flags & ANIM_FD_TEMPLATE)
                ed_ctl_caption_colors(rec);
            else
                ed_ctl_plain_colors(rec);
        }
        break;
    case CTL_CHECK:
    case CTL_TOGGLE:
        ed_set_check(rec, text_number(f, text));
        break;
    case CTL_LISTBOX:
        // Emptied first, since a dialog can be filled more than once and the key names would
        // otherwise be added again.
        ed_lb_reset(rec);
        for (const KeyValue* k = f->keys; k; k = k->next)
            ed_lb_add(rec, DLG_ADD_ALWAYS, k->name);
        if (ed_lb_select_text(rec, text) >= 0)
            ed_lb_scroll_to_text(rec, text);
        break;
    case CTL_RADIO: {
        if (const DlgKeptGroup* g = dlg_kept_group(f->id)) {
            // The index is -1 when the value's first character is none of the group's, and the
            // loop then clears every button. For field 1650 the value "Y" gives 1 and checks
            // control 1651.
            int i = dlg_kept_index(g, f, text[0]);
            for (int c = 0; c < g->count; ++c)
                ed_check_item(dlg, f->id + c, c == i);
            break;
        }
        int index = text_number(f, text);
        // Without a key list the buttons count from the field's minimum: with min "1" the text "3"
        // gives index 2 and checks control id + 2. dlg_read_radio_field adds the minimum again.
        if (f->min && f->min[0])
            index -= std::atoi(f->min);
        // The field does not say how many buttons it has, so 16 ids in a row are tried and the
        // absent ones skipped. An index outside 0 to 15 leaves all of them clear.
        for (int c = 0; c < 16; ++c)
            if (ed_dlg_item(dlg, f->id + c))
                ed_check_item(dlg, f->id + c, c == index);
        break;
    }
    case CTL_COMBO: {
        ed_cb_reset(rec);
        for (const KeyValue* k = f->keys; k; k = k->next)
            ed_cb_add(rec, DLG_ADD_ALWAYS, k->name);
        // An unknown or empty text selects the first key, so reading the combo back can then give
        // a value the field did not have before.
        int i = key_index(f->keys, text);
        ed_cb_set_sel(rec, i < 0 ? 0 : i);
        break;
    }
    case CTL_PALETTE:
    case CTL_ARROW: {
        int n = text_number(f, text);
        ed_send_message(rec, CTLM_SET, (uintptr_t)n, n);
        break;
    }
    case CTL_SECLIST:
        ed_cb_reset(rec);
        ed_cb_add(rec, DLG_ADD_ALWAYS, kNone);
        // sec_class_next_row takes no argument, so the position of the walk is kept outside this
        // loop; do not start another walk over the classes inside it.
        for (const SecClassRow* r = sec_class_first_row(); r; r = sec_class_next_row())
            ed_cb_add(rec, DLG_ADD_ALWAYS, r->name);
        ed_set_window_text(rec, text[0] ? text : kNone);
        break;
    default:
        break;
    }
}

void fill_rows(TableDesc* t, DlgRecord* dlg) {
    // A row is spread over parallel fields whose ids lie 32 apart: colour 1800, background 1832,
    // blink 1864, limit 1896, symbol name 1928, each plus the row index. Row 2 of a paint dialog
    // is thus 1802, 1834, 1866 and 1898. The check functions below use the same ids.
    const int ctl = limit_control(t->id);
    DlgRecord* rows = ctl ? ed_dlg_item(dlg, ctl) : nullptr;
    if (!rows)
        return;
    // There is no row count: the loop ends at the first index whose leading field is missing from
    // the CT, so the ids must run without a gap.
    for (int i = 0;; ++i) {
        if (ctl == DLG_ANIM_SYMBOLS) {
            if (!anim_find_field(t, 1864 + i))
                break;
            SymbolRow r{};
            r.blink = field_int(t, 1864 + i);
            copy_text(r.name, sizeof r.name, field_text(t, 1928 + i));
            copy_text(r.limit, sizeof r.limit, field_text(t, 1896 + i));
            // Bit 1 marks the name as a template and bit 2 the limit; the other two row kinds have
            // just the limit to mark and use bit 1 for it.
            r.mark = (uint16_t)((marked(t, 1928 + i) ? 1 : 0) | (marked(t, 1896 + i) ? 2 : 0));
            // With the row controls CTLM_GET hands a filled row to the control, and the check
            // functions fetch one with CTLM_SET. The palette and arrow controls use the two
            // messages the other way round, so keep the pairs apart.
            ed_send_message(rows, CTLM_GET, (uintptr_t)i, (intptr_t)&r);
        } else if (ctl == DLG_ANIM_PENLIMITS) {
            if (!anim_find_field(t, 1800 + i))
                break;
            PenLimitRow r{};
            r.colour = field_int(t, 1800 + i);
            copy_text(r.limit, sizeof r.limit, field_text(t, 1896 + i));
            r.mark = marked(t, 1896 + i) ? 1 : 0;
            ed_send_message(rows, CTLM_GET, (uintptr_t)i, (intptr_t)&r);
        } else {
            if (!anim_find_field(t, 1800 + i))
                break;
            LimitRow r{};
            r.fg_colour = field_int(t, 1800 + i);
            r.bk_colour = field_int(t, 1832 + i);
            r.blink = field_int(t, 1864 + i);
            copy_text(r.limit, sizeof r.limit, field_text(t, 1896 + i));
            r.mark = marked(t, 1896 + i) ? 1 : 0;
            ed_send_message(rows, CTLM_GET, (uintptr_t)i, (intptr_t)&r);
        }
    }
}

// ---- Reading ---------------------------------------------------------------------

// Whether the dialog has the control of the field (the first box of the
// modifier boxes) and the field is read at all.
bool is_read(DlgRecord* dlg, const FieldDesc* f) {
    switch (f->control) {
    case CTL_CHECK:
    case CTL_TOGGLE:
        if (const int* boxes = modifier_boxes(f))
            return ed_dlg_item(dlg, boxes[0]) != nullptr;
        return ed_dlg_item(dlg, f->id) != nullptr;
    case CTL_STATIC:
    case CTL_TEDIT:
    case CTL_LISTBOX:
    case CTL_RADIO:
    case CTL_COMBO:
    case CTL_PALETTE:
    case CTL_ARROW:
    case CTL_SECLIST:
        return ed_dlg_item(dlg, f->id) != nullptr;
    // The row control types end here as well: their values are not read field by field but by the
    // row checks that dlg_validate_fields runs after its loop.
    default:
        return false;
    }
}

// Reads the field's control into out: 0, or -1 when the field cannot be
// read so (a list or combo box of a non-choice field).
int read_field(DlgRecord* dlg, const FieldDesc* f, char* out, size_t size) {
    // Set first so that a control type without a case leaves an empty text; size must therefore be
    // at least 1.
    out[0] = 0;
    // The number of characters to read, without the terminator: a field width of 10 asks for 11
    // bytes below, while a width of 0 or one that does not fit in the buffer falls back to size -
    // 1.
    const int width = f->width > 0 && (size_t)f->width < size ? f->width : (int)size - 1;
    DlgRecord* rec = ed_dlg_item(dlg, f->id);
    switch (f->control) {
    case CTL_STATIC:
    case CTL_TEDIT:
        ed_get_text(rec, width + 1, out);
        return 0;
    case CTL_CHECK:
    case CTL_TOGGLE:
        if (const int* boxes = modifier_boxes(f)) {
            size_t n = 0;
            const char letters[3] = {'S', 'A', 'C'};
            // Shift and Ctrl checked give "SC". The bound keeps one byte free for the terminator.
            for (int i = 0; i < 3; ++i)
                if (ed_get_check(ed_dlg_item(dlg, boxes[i])) && n + 1 < size)
                    out[n++] = letters[i];
            // No box checked is stored as "N" and not as an empty text; fill_field finds none of
            // its letters in it and clears the boxes again.
            if (!n && size > 1)
                out[n++] = 'N';
            out[n] = 0;
            return 0;
        }
        number_text(f, ed_get_check(rec), out, size);
        return 0;
    case CTL_LISTBOX:
        if (f->type != ct_key)
            return -1;
        if (ed_lb_get_sel_text(rec, width + 1, out) < 0)
            out[0] = 0;
        return 0;
    case CTL_RADIO:
        // The buttons of a kept group are not asked: the field's own value is taken, so it must
        // already follow the clicks when the dialog is checked or stored.
        if (dlg_kept_group(f->id)) {
            copy_text(out, (size_t)width + 1 < size ? (size_t)width + 1 : size, text_of(f));
            return 0;
        }
        return dlg_read_radio_field(dlg, f, out, size);
    case CTL_COMBO:
        if (f->type != ct_key)
            return -1;
        ed_get_text(rec, width + 1, out);
        return 0;
    case CTL_PALETTE:
    case CTL_ARROW:
        number_text(f, (int)ed_send_message(rec, CTLM_GET, 0, 0), out, size);
        return 0;
    case CTL_SECLIST:
        ed_get_text(rec, width + 1, out);
        if (std::strcmp(out, kNone) == 0)
            out[0] = 0;
        return 0;
    default:
        return 0;
    }
}

// Hands one row value to f for field id; FLDINV prepared on a refusal.
bool row_value(TableDesc* t, DlgFieldFn f, int id, const char* value) {
    // A row column the CT has no field for counts as passed.
    FieldDesc* field = anim_find_field(t, id);
    if (!field)
        return true;
    // The function gets a writable copy, because it may change the text; dlg_store_field_value,
    // for one, turns it to upper case in place.
    char buf[DLG_ANIM_TEXT_SIZE];
    copy_text(buf, sizeof buf, value);
    if (f(t, field, buf) == 0)
        return true;
    dlg_format_field_error(field);
    return false;
}
bool row_number(TableDesc* t, DlgFieldFn f, int id, int value) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%d", value);
    return row_value(t, f, id, buf);
}

DlgRecord* rows_of(TableDesc* t, int ctl) {
    return ed_dlg_item(dlg_table_dialog(t), ctl);
}

} // namespace

// ---- Shared with the callback ------------------------------------------------------

const DlgKeptGroup* dlg_kept_group(int field_id) {
    for (const DlgKeptGroup& g : kKept)
        if (g.field == field_id)
            return &g;
    return nullptr;
}

// Finds the group from any of its buttons: control 1524 belongs to the group of field 1522, which
// covers 1522 to 1524.
const DlgKeptGroup* dlg_kept_group_of_control(int control) {
    for (const DlgKeptGroup& g : kKept)
        if (control >= g.field && control < g.field + g.count)
            return &g;
    return nullptr;
}

// The index must lie in 0 to count - 1; it is not tested here.
char dlg_kept_char(const DlgKeptGroup* g, const FieldDesc* f, int index) {
    if (g->chars)
        return g->chars[index];
    // The line-style group counts from the default's first character (the
    // constant part of a tag-or-constant default).
    const char* def = f ? (ac_is_tag_or_const(f->type) ? f->def2 : f->def) : nullptr;
    if (def && def[0] == '\'')
        ++def;
    // A default of "'2" loses its quote and gives base '2', so button 3 stands for '5'. With no
    // default the buttons count from '0'.
    char base = def && def[0] ? def[0] : '0';
    return (char)(base + index);
}

// The inverse of dlg_kept_char, found by trying each button, so both directions stay in step when
// a group's characters change.
int dlg_kept_index(const DlgKeptGroup* g, const FieldDesc* f, char c) {
    for (int i = 0; i < g->count; ++i)
        if (dlg_kept_char(g, f, i) == c)
            return i;
    return -1;
}

DlgRecord* dlg_table_dialog(const TableDesc* table) {
    return table ? static_cast<DlgRecord*>(table->dialog_work) : nullptr;
}

// ---- Entries ---------------------------------------------------------------------------

void dlg_fill_controls(TableDesc* table) {
    DlgRecord* dlg = dlg_table_dialog(table);
    if (!dlg)
        return;
    for (FieldDesc* f = table->fields; f; f = f->next)
        fill_field(dlg, f);
    fill_rows(table, dlg);
}

int dlg_read_radio_field(DlgRecord* dlg, const FieldDesc* field, char* out, size_t size) {
    if (!dlg || !field || !out || !size)
        return -1;
    // The lowest checked button wins, and no checked button reads as the first one.
    int index = 0;
    for (int c = 0; c < 16; ++c)
        if (ed_get_check(ed_dlg_item(dlg, field->id + c))) {
            index = c;
            break;
        }
    char ch = (char)('0' + index);
    // With min "1" and the third button checked this gives '3', undoing the subtraction in
    // fill_field. With a key list ch stays '0' + index, so that ch - '0' below gives the index
    // back.
    if (!field->keys && field->min && field->min[0])
        ch = (char)(field->min[0] + index);
    if (field->type == ct_key) {
        const KeyValue* k = key_at(field->keys, ch - '0');
        copy_text(out, size, k ? k->name : "");
    } else {
        char t[2] = {ch, 0};
        copy_text(out, size, t);
    }
    return 0;
}

const char* dlg_format_field_error(const FieldDesc* field) {
    // The text goes into the editor's shared message buffer, so the next message written there
    // replaces it. Without a buffer the result is "".
    char* out = ed_message_buffer;
    if (!out)
        return "";
    // The field's name is itself used as a message key, so the message shows what the lookup gives
    // for it.
    ac_format_text(out, ED_MESSAGE_SIZE, msg_lookup("FLDINV"),
                   msg_lookup(field && field->name ? field->name : ""));
    return out;
}

// Shows its message box at once, unlike the other checks, which leave a text in ed_message_buffer.
// A null or empty name passes.
int dlg_check_symbol_name(const char* name) {
    if (!name || (!std::strchr(name, ' ') && !std::strchr(name, '"')))
        return 0;
    host_message_box(msg_lookup("OBJNINV"), msg_lookup("OBJNAME"), 32);
    return -1;
}

int dlg_check_limit_rows(TableDesc* t, DlgFieldFn f) {
    DlgRecord* rows = rows_of(t, DLG_ANIM_LIMITS);
    // A dialog without the row control has no rows to refuse and passes.
    if (!rows || !f)
        return 0;
    bool ok = true;
    for (int i = 0; anim_find_field(t, 1800 + i); ++i) {
        LimitRow r{};
        ed_send_message(rows, CTLM_SET, (uintptr_t)i, (intptr_t)&r);
        r.limit[sizeof r.limit - 1] = 0;
        // The &= evaluates its right side even when ok is already false, so all values of all rows
        // reach f; the message buffer ends up naming the last one refused.
        ok &= row_number(t, f, 1800 + i, r.fg_colour);
        ok &= row_number(t, f, 1832 + i, r.bk_colour);
        ok &= row_number(t, f, 1864 + i, r.blink);
        ok &= row_value(t, f, 1896 + i, r.limit);
    }
    return ok ? 0 : -1;
}

int dlg_check_symbol_rows(TableDesc* t, DlgFieldFn f) {
    DlgRecord* rows = rows_of(t, DLG_ANIM_SYMBOLS);
    if (!rows || !f)
        return 0;
    bool ok = true;
    for (int i = 0; anim_find_field(t, 1864 + i); ++i) {
        SymbolRow r{};
        ed_send_message(rows, CTLM_SET, (uintptr_t)i, (intptr_t)&r);
        r.name[sizeof r.name - 1] = 0;
        r.limit[sizeof r.limit - 1] = 0;
        ok &= row_number(t, f, 1864 + i, r.blink);
        // A name refused here is not handed to f, but the row's limit and the rows after it still
        // are.
        if (dlg_check_symbol_name(r.name) != 0) {
            dlg_format_field_error(anim_find_field(t, 1928 + i));
            ok = false;
        } else {
            ok &= row_value(t, f, 1928 + i, r.name);
        }
        ok &= row_value(t, f, 1896 + i, r.limit);
    }
    return ok ? 0 : -1;
}

int dlg_check_pen_rows(TableDesc* t, DlgFieldFn f) {
    DlgRecord* rows = rows_of(t, DLG_ANIM_PENLIMITS);
    if (!rows || !f)
        return 0;
    bool ok = true;
    for (int i = 0; anim_find_field(t, 1800 + i); ++i) {
        PenLimitRow r{};
        ed_send_message(rows, CTLM_SET, (uintptr_t)i, (intptr_t)&r);
        r.limit[sizeof r.limit - 1] = 0;
        ok &= row_number(t, f, 1800 + i, r.colour);
        ok &= row_value(t, f, 1896 + i, r.limit);
    }
    return ok ? 0 : -1;
}

int dlg_validate_fields(TableDesc* table, DlgFieldFn f) {
    DlgRecord* dlg = dlg_table_dialog(table);
    if (!table || !f || !dlg)
        return -1;
    // Stops at the first refused field and returns its id. When f stores, the fields ahead of it
    // in the list have already been stored by then.
    for (FieldDesc* field = table->fields; field; field = field->next) {
        if (!is_read(dlg, field))
            continue;
        char buf[DLG_ANIM_TEXT_SIZE];
        if (read_field(dlg, field, buf, sizeof buf) != 0 || f(table, field, buf) != 0) {
            dlg_format_field_error(field);
            return field->id;
        }
    }
    // The rows are reached only after every field has passed. A refused row gives -1 and no field
    // id; ed_message_buffer names the field.
    int rows = 0;
    switch (table->id) {
    case DLG_ANIM_PAINT:
    case DLG_ANIM_BAR:
    case DLG_ANIM_OUTPUT_TEXT:
        rows = dlg_check_limit_rows(table, f);
        break;
    case DLG_ANIM_SYMBOL:
        rows = dlg_check_symbol_rows(table, f);
        break;
    case DLG_ANIM_PEN:
        rows = dlg_check_pen_rows(table, f);
        break;
    default:
        break;
    }
    return rows ? -1 : 0;
}

int dlg_store_field_value(TableDesc* table, FieldDesc* field, char* text) {
    if (!table || !field || !text)
        return -1;
    // Fields of another class have nothing to store and count as done, so the caller's loop goes
    // on.
    if (ac_field_class(field) != FC_STORED)
        return 0;
    // Changes the caller's buffer. The cast is needed because toupper is undefined for negative
    // char values.
    if (field->flags & FD_UPPER)
        for (char* p = text; *p; ++p)
            *p = (char)std::toupper((unsigned char)*p);
    // A template text carries no reference of its own: its old one goes.
    const int rc = anim_xref_field_change(table, field, std::strchr(text, '{') ? "" : text, 0);
    // The value buffer must hold width + 1 bytes: strncpy adds no terminator to a text that fills
    // it, so with width 4 "ABCDE" is stored as "ABCD" and ended at value[4]. The copy is made even
    // when the reference change failed; the result then still tells of it.
    if (field->value && field->width >= 0) {
        std::strncpy(field->value, text, (size_t)field->width);
        field->value[field->width] = 0;
    }
    return rc == 0 ? 0 : -1;
}

int dlg_check_fields(TableDesc* table) {
    if (!table)
        return -1;
    int rc = dlg_validate_fields(table, host_check_field_value);
    // Shows the text that the failed check left in the message buffer through
    // dlg_format_field_error.
    if (rc != 0)
        host_message_box(ed_message_buffer ? ed_message_buffer : "", msg_lookup("ANMERR"), 32);
    return rc;
}
