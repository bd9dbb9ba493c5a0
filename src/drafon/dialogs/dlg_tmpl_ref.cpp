// dlg_tmpl_ref: the template hooks of the field check, the tag definition
// of a reference and the search for references.
#include "src/drafon/dialogs/dlg_tmpl_ref.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

#include "anim/anim.h"
#include "anim/anim_db.h"
#include "anim/animtag.h"
#include "anim/sp.h"
#include "anim/tgrep.h"
#include "base/host.h"
#include "base/msg.h"
#include "base/tagname.h"
#include "cfgdb/ac_cat.h"
#include "cfgdb/ac_desc.h"
#include "cfgdb/cdb.h"
#include "cfgdb/tagdb.h"
#include "graphics/drw.h"
#include "graphics/gobj.h"
#include "graphics/gobj_class.h"
#include "graphics/gobj_data.h"
#include "graphics/tvo.h"
#include "src/drafon/dialogs/dlg_tmpl_var.h"
#include "src/drafon/dialogs/dlg_tvo.h"
#include "src/drafon/core/ed_context.h"

namespace {

// One byte more than the longest template text, so a text of full length keeps its terminator.
// Callers that pass an out buffer to the functions here must provide this size, because whole
// buffers of TEXT_BUF bytes are copied into it.
enum { TEXT_BUF = DLG_TMPL_TEXT_MAX + 1 };

// The attribute selectors of a tag record in the order of 1995..2002.
const uint32_t tag_selectors[] = {TAG_ATTR_DOMAIN,  TAG_ATTR_TYPE,    TAG_ATTR_DESCR,
                                  TAG_ATTR_DEFAULT, TAG_ATTR_CHGBITS, TAG_ATTR_DIMEN,
                                  TAG_ATTR_MSGLEN,  TAG_ATTR_PERWHEN};

// Null until an editor context exists. The attribute helpers below use this drawing, whatever
// context their caller was given.
DrawingRecord* current_drawing() {
    return ed_context ? ed_context->current : nullptr;
}

void show_error(const char* key) {
    animtag_load_messages();
    host_message_box(msg_lookup(key), msg_lookup("ANMERR"), 36);
}

void show_nomem() {
    host_message_box(msg_lookup("nomem"), msg_lookup("CAUTION"), 36);
}

// The cast keeps characters above 127 from reaching isalnum as negative numbers, which is
// undefined. A digit or '.' passes here, but syntax_error refuses both as the first character of a
// name.
bool name_char(char c) {
    return std::isalnum((unsigned char)c) || c == '_' || c == '$' || c == '@' || c == '.';
}

// An attribute of an object as text (at most size - 1 characters).
void get_attr(ObjRecord* o, int id, char* out, size_t size) {
    // The buffer starts empty, so an attribute that the object does not fill in reads as "".
    // Callers rely on this when they test the first character.
    char buf[256] = "";
    GobjAttrReq r = {(int16_t)id, 0, buf};
    gobj_send(current_drawing(), o, GOM_GET_ATTR, &r);
    std::snprintf(out, size, "%s", buf);
}

void set_attr(ObjRecord* o, int id, const char* text) {
    GobjAttrReq r = {(int16_t)id, 0, const_cast<char*>(text)};
    gobj_send(current_drawing(), o, GOM_SET_ATTR, &r);
}

ObjRecord* outermost(ObjRecord* o) {
    while (o && o->parent)
        o = o->parent;
    return o;
}

// The object that carries the animation anim: its owner, or the owner's
// parent when the owner is itself an animation.
ObjRecord* carrier(ObjRecord* anim) {
    // Only one level is climbed: for an animation attached to another animation the result is the
    // object that holds the outer one. Null when anim is null or has no parent.
    ObjRecord* owner = anim ? anim->parent : nullptr;
    if (owner && gobj_is_dynamic(owner) && owner->parent)
        owner = owner->parent;
    return owner;
}

// Unlinks an attached object from its owner (the count follows; the owner
// loses 0x100 when nothing stays attached).
void unlink_attached(ObjRecord* obj) {
    // The object is only taken out of the list; destroying it or linking it elsewhere is left to
    // the caller. Its parent is cleared last because the list and the count are reached through
    // it.
    ObjRecord* owner = obj->parent;
    if (!owner)
        return;
    gobj_unlink(&owner->first_attached, obj);
    if (owner->attached_count > 0)
        owner->attached_count--;
    if (owner->attached_count == 0)
        owner->flags &= ~(uint32_t)GOBJ_F_DYNAMIC;
    obj->parent = nullptr;
}

// The entry of the variable name (index and entry), -1 when absent.
int find_variable(ObjRecord* tvo, const char* name, TvoEntry** entry) {
    // The buffer works in both directions: the name goes in, and the handler is expected to leave
    // a pointer to the entry in its first bytes, null when there is none. memcpy takes the pointer
    // out without depending on the alignment of buf. The index comes back in r.row and counts only
    // when the pointer is set.
    char buf[64] = {};
    std::snprintf(buf, sizeof buf, "%s", name);
    GobjAttrReq r = {2006, 0, buf};
    gobj_send(current_drawing(), tvo, GOM_GET_ATTR, &r);
    TvoEntry* e = nullptr;
    std::memcpy(&e, buf, sizeof e);
    if (entry)
        *entry = e;
    return e ? r.row : -1;
}

void set_entry_attr(ObjRecord* tvo, int id, int index, const char* text) {
    GobjAttrReq r = {(int16_t)id, (int16_t)index, const_cast<char*>(text)};
    gobj_send(current_drawing(), tvo, GOM_SET_ATTR, &r);
}

// The first syntax error of a template text: its message key (null when
// the text is sound); for a name over 30 characters *long_name points at
// the name's start.
const char* syntax_error(const char* text, const char** long_name) {
    // State 1 is outside braces, 2 is directly after "{" and 3 is inside a name. For "a{b1}" the
    // states run 1, 2, 3, 3, 1 and the text is sound. "{1b}" fails in state 2 with TV_BADNAME,
    // "{}" gives TV_ZEROLEN, "{a{" gives TV_NEST and "{ab" ends in state 3, which gives TV_OBRACE.
    int state = 1;
    const char* start = nullptr;
    *long_name = nullptr;
    // Characters past DLG_TMPL_TEXT_MAX are not looked at. A reference whose "}" lies beyond that
    // limit therefore ends the loop in state 2 or 3 and counts as unclosed. substitute stops at
    // the same limit, so both see the same text.
    for (int i = 0; text[i] && i < DLG_TMPL_TEXT_MAX; ++i) {
        const char c = text[i];
        if (state == 1) {
            if (c == '{') {
                state = 2;
                start = text + i + 1;
            } else if (c == '}') {
                return "TV_CBRACE";
            }
        } else if (c == '{') {
            return "TV_NEST";
        } else if (c == '}') {
            if (state == 2)
                return "TV_ZEROLEN";
            state = 1;
        } else if (!name_char(c) || (state == 2 && (std::isdigit((unsigned char)c) || c == '.'))) {
            return "TV_BADNAME";
        } else {
            state = 3;
            // The difference is the zero-based place of c in the name. With a limit of 30 the
            // places 0 to 29 pass and the 31st character is refused. substitute copies names into
            // a buffer of that size without a check of its own and depends on this one.
            if (text + i - start >= DLG_TMPL_NAME_MAX) {
                *long_name = start;
                return "TV_TOOLONG";
            }
        }
    }
    return state == 1 ? nullptr : "TV_OBRACE";
}

// Appends n characters of s to out (len characters so far); false when
// they do not all fit in 48 (what fits is copied).
bool append(char* out, size_t* len, const char* s, size_t n) {
    // *len never passes the limit, so the room left cannot go below zero. With 45 characters
    // present and 5 to add, 50 exceeds 48: 3 are copied and the result is false. out is terminated
    // either way, so the cut text can still be shown in a message.
    bool fits = *len + n <= DLG_TMPL_TEXT_MAX;
    if (!fits)
        n = DLG_TMPL_TEXT_MAX - *len;
    std::memcpy(out + *len, s, n);
    *len += n;
    out[*len] = 0;
    return fits;
}

// Substitutes the variables of tvo into out; *changed is set when a value
// came from an entry being re-resolved.  0, -1 failed (message shown).
int substitute(ObjRecord* tvo, const char* text, char* out, bool* changed) {
    size_t len = 0;
    out[0] = 0;
    const char* end = text + strnlen(text, DLG_TMPL_TEXT_MAX);
    for (const char* p = text; p < end; ++p) {
        if (*p != '{') {
            if (!append(out, &len, p, 1)) {
                host_template_name_too_long(out);
                return -1;
            }
            continue;
        }
        const char* close = static_cast<const char*>(std::memchr(p, '}', end - p));
        if (!close)
            return -1; // the syntax check refuses it first
        char name[DLG_TMPL_NAME_MAX + 1] = {};
        std::memcpy(name, p + 1, close - p - 1);
        TvoEntry* e = nullptr;
        int index = find_variable(tvo, name, &e);
        if (e && (e->flags & DLG_TVO_E_HANDLED))
            *changed = true;
        // A name without an entry becomes a new variable, which dlg_add_variable has defined
        // through a dialog. Its value is empty at first, so this occurrence is copied with its
        // braces. The second lookup is needed because e is still null from the first.
        if (index < 0) {
            index = dlg_add_variable(tvo, name);
            if (index < 0)
                return -1;
            set_entry_attr(tvo, 2004, index, "");
            find_variable(tvo, name, &e);
        }
        // The field is copied at its full width into a zeroed buffer one byte longer, so a value
        // that fills the field without a terminator still ends properly.
        char value[DLG_TMPL_VALUE_MAX + 1] = {};
        if (e)
            std::memcpy(value, e->text, DLG_TMPL_VALUE_MAX);
        // A variable without a value keeps its reference, braces included, and the "{" left in out
        // tells callers that the text is not resolved yet. "P{n}.X" becomes "P12.X" when n is "12"
        // and stays "P{n}.X" when n is empty.
        bool fits = value[0] ? append(out, &len, value, std::strlen(value))
                             : append(out, &len, p, close - p + 1);
        if (!fits) {
            host_template_name_too_long(out);
            return -1;
        }
        // The loop's own step then moves past the closing brace.
        p = close;
    }
    return 0;
}

// Undoes the marks of a failed scan: a TVO made by it goes; the carrier of
// the animation and its ancestors without references lose 0x10.
void undo_scan(EditorContext* ctx, ObjRecord* tvr, ObjRecord* made) {
    // The owner is remembered first, since unlink_attached clears the parent. The TVO has to leave
    // the owner's list before it is destroyed, or the list would keep a pointer to it.
    if (made) {
        ObjRecord* owner = made->parent;
        unlink_attached(made);
        gobj_destroy(current_drawing(), made);
        if (owner)
            owner->flags &= ~(uint32_t)GOBJ_F_TEMPLATE;
    }
    ObjRecord* anim = tvr->parent;
    ObjRecord* o = carrier(anim);
    if (!o)
        return;
    // For an animation attached to another animation the carrier and the direct owner differ, so
    // both must be without references before the flag goes.
    const bool gone = tgrep_has_tvr(o) == 0 && tgrep_has_tvr(anim ? anim->parent : nullptr) == 0;
    if (gone)
        o->flags &= ~(uint32_t)GOBJ_F_TEMPLATE;
    // Each ancestor is tested by itself, because one further up can still hold references in
    // another branch while a lower one has none.
    for (ObjRecord* a = o->parent; a; a = a->parent)
        if (tgrep_has_tvr(a) == 0)
            a->flags &= ~(uint32_t)GOBJ_F_TEMPLATE;
    if (gone)
        host_template_menu_state(ctx);
}

// The walk position of dlg_find_template_ref.
ObjRecord* walk_members = nullptr;
// The position is shared by all searches. dlg_find_template_ref clears it and
// dlg_find_next_template_ref goes on from it, so starting a second search before the first is
// finished loses the first one's place.
ObjRecord* walk_attached = nullptr;

// Unlinks and destroys a TVR that never became part of the drawing's
// templates (its variables are those of the scan, removed when unused).
void drop_new_tvr(EditorContext* ctx, ObjRecord* tvr) {
    // The carrier is looked up before the deletion, as it is reached through the TVR's parent. The
    // purge comes after it, so that variables used only by this TVR count as unused.
    ObjRecord* owner = carrier(tvr->parent);
    tgrep_delete_tvr(ctx, tvr);
    if (owner)
        tgrep_purge_template_vars(ctx, owner);
}

} // namespace

// ---- Hooks of the field check --------------------------------------------------------

int host_template_name_too_long(const char* name) {
    // The caller may pass a pointer into the middle of a longer text, such as the start of an
    // overlong name. The copy limits what the message quotes to DLG_TMPL_VALUE_MAX characters;
    // null is quoted as "".
    char cut[DLG_TMPL_VALUE_MAX + 1] = {};
    std::snprintf(cut, sizeof cut, "%s", name ? name : "");
    char text[256];
    std::snprintf(text, sizeof text, msg_lookup("TV_TOOLONG"), cut);
    animtag_load_messages();
    return host_message_box(text, msg_lookup("ANMERR"), 36);
}

// Any error has been shown to the user by the time -1 is returned, so callers just pass the
// failure on. An overlong name takes its own path because its message quotes the name. Null is
// checked as an empty text, which is sound.
int host_template_check(const char* text) {
    const char* long_name = nullptr;
    const char* key = syntax_error(text ? text : "", &long_name);
    if (!key)
        return 0;
    if (long_name)
        host_template_name_too_long(long_name);
    else
        show_error(key);
    return -1;
}

// Finds or creates the TVO of the outermost object, checks the syntax, substitutes the variables
// and, when nothing is left open, checks the result against the field. A failure at any step after
// the TVO is there goes through undo_scan. On failure out can hold part of the text and must not
// be used.
int host_template_scan(EditorContext* ctx, ObjRecord* tvr, const char* text, char* out) {
    if (!tvr || !out)
        return -1;
    out[0] = 0;
    const char* t = text ? text : "";
    ObjRecord* made = nullptr;
    ObjRecord* tvo = tvo_of_outermost(tvr);
    if (!tvo) {
        tvo = made = dlg_new_tvo(ctx, tvr, DLG_TVO_OUTERMOST);
        if (!tvo)
            return -1;
    }
    bool changed = false;
    int r = host_template_check(t) == 0 ? substitute(tvo, t, out, &changed) : -1;
    // Only a text without a remaining "{" is a real field value that can be checked. The drawing's
    // name is set beforehand because the check can enter a cross reference for a tag. When a value
    // came from an entry marked as handled, the field check is left out.
    if (r == 0 && !std::strchr(out, '{')) {
        DrawingRecord* d = ctx ? ctx->current : current_drawing();
        if (d && d->name)
            anim_set_drawing_name(d->name);
        if (!changed)
            r = dlg_check_resolved_text(tvr, out);
    }
    if (r != 0)
        undo_scan(ctx, tvr, made);
    return r == 0 ? 0 : -1;
}

// A reference with the same template text, looked for in the outermost object's tree and then in
// anim's own, supplies the tag definition; without one the user is asked for it. The result is the
// new TVR, already linked to anim, or null with nothing of it left attached.
ObjRecord* host_template_add_ref(TableDesc* table, FieldDesc* field, const char* text, char* out) {
    ObjRecord* anim = table ? table->current_object : nullptr;
    if (!anim || !field || !text || !out)
        return nullptr;
    EditorContext* ctx = ed_context;
    DrawingRecord* d = current_drawing();
    ObjRecord* found = dlg_find_template_ref(outermost(anim), text);
    if (!found)
        found = dlg_find_template_ref(anim, text);
    ObjRecord* tvr = gobj_create(d, "TVR");
    if (!tvr) {
        show_nomem();
        return nullptr;
    }
    host_assign_object_ids(d, tvr);
    if (found) {
        char type[16] = "";
        get_attr(found, 1996, type, sizeof type);
        // The new TVR is not linked yet, so destroying it is enough here. Once it hangs on the
        // animation, failures have to go through drop_new_tvr.
        if (animtag_check_type(field, type) != 0) {
            gobj_destroy(d, tvr);
            return nullptr;
        }
        // The whole data block is taken over for the sake of its tag attributes. The parts that
        // belong to the other field, such as its id, type and table, are overwritten by the
        // set_attr calls below, so those must come after the copy.
        std::memcpy(gobj_data(tvr), gobj_data(found), sizeof(TvrData));
    }
    // The link has to be made before the scan: the scan finds the TVO through the outermost object
    // and the field through tvr->parent, and both need the parent chain.
    tvr->next = anim->first_attached;
    anim->first_attached = tvr;
    anim->attached_count++;
    tvr->parent = anim;
    char num[32];
    std::snprintf(num, sizeof num, "%d", (int)field->id);
    set_attr(tvr, 1990, num);
    std::snprintf(num, sizeof num, "%d", (int)field->type);
    set_attr(tvr, 1991, num);
    std::snprintf(num, sizeof num, "%d %d", (int)table->id, gobj_type(anim));
    set_attr(tvr, 1992, num);
    set_attr(tvr, 1993, text);
    char resolved[TEXT_BUF] = "";
    if (host_template_scan(ctx, tvr, text, resolved) != 0) {
        drop_new_tvr(ctx, tvr);
        return nullptr;
    }
    std::memcpy(out, resolved, TEXT_BUF);
    set_attr(tvr, 1994, resolved);
    // A TVR copied from an existing reference already carries its definition, so only a text seen
    // for the first time asks for one.
    if (!found && dlg_new_ref_tag(table, tvr, field, resolved) != 0) {
        drop_new_tvr(ctx, tvr);
        return nullptr;
    }
    // Marks the carrier and everything above it up to the outermost object. undo_scan takes the
    // same flag off the same chain.
    for (ObjRecord* o = carrier(anim); o; o = o->parent)
        o->flags |= GOBJ_F_TEMPLATE;
    dlg_template_menu_on(ctx);
    return tvr;
}

// Brings an existing reference to a new text: first a new tag definition when the text differs,
// then the scan, then the attributes and the removal of variables that fell out of use. With an
// unchanged text only the scan runs and out receives its result.
int host_template_field_changed(ObjRecord* tvr, TableDesc* table, FieldDesc* field,
                                const char* text, char* out) {
    if (!tvr || !text || !out)
        return -1;
    EditorContext* ctx = ed_context;
    DrawingRecord* d = current_drawing();
    char old[TEXT_BUF] = "";
    get_attr(tvr, 1993, old, sizeof old);
    const bool differs = std::strncmp(old, text, TEXT_BUF) != 0;
    if (differs) {
        // The attached objects are set aside, not destroyed, because defining the new tag can
        // attach others to the TVR. If the definition fails, the new ones are destroyed and the
        // old list and count come back as they were; if it succeeds, the old ones are destroyed.
        ObjRecord* aside = tvr->first_attached;
        const int16_t aside_count = tvr->attached_count;
        tvr->first_attached = nullptr;
        tvr->attached_count = 0;
        const int r = dlg_new_ref_tag(table, tvr, field, text);
        ObjRecord* drop = aside;
        if (r != 0) {
            gobj_destroy_attached(d, tvr);
            tvr->first_attached = aside;
            tvr->attached_count = aside_count;
            return -1;
        }
        // next is read before the object is destroyed, as the link lies inside it.
        while (drop) {
            ObjRecord* next = drop->next;
            gobj_destroy(d, drop);
            drop = next;
        }
    }
    char resolved[TEXT_BUF] = "";
    if (host_template_scan(ctx, tvr, text, resolved) != 0)
        return -1;
    if (differs) {
        set_attr(tvr, 1993, text);
        ObjRecord* tvo = tvo_of_outermost(tvr);
        ObjRecord* top = outermost(tvr);
        // Goes through the names of the old text and drops the variables that no reference uses
        // any more. The new text must already be stored, or this TVR would still count as a user.
        // Going from "{a}{b}" to "{b}", b is found in the new text and stays, while a goes unless
        // another reference holds it.
        for (const char* p = std::strchr(old, '{'); p; p = std::strchr(p + 1, '{')) {
            const char* close = std::strchr(p, '}');
            if (!close)
                break;
            char name[TEXT_BUF] = {};
            std::memcpy(name, p + 1, close - p - 1);
            if (tvo && tgrep_tvr_rename(ctx, top, name, nullptr, TGREP_TVR_TEST) == 0)
                set_entry_attr(tvo, 2011, 0, name);
        }
        set_attr(tvr, 1994, resolved);
    }
    std::memcpy(out, resolved, TEXT_BUF);
    return 0;
}

// The reverse of dlg_store_tag_values: attributes 1995 to 2002 are read into the record. A
// reference without a type has no definition to offer and gives -1, with the record left zeroed.
int host_tag_dialog_values(ObjRecord* tvr, TagRecord* record) {
    if (!tvr || !record)
        return -1;
    std::memset(record, 0, sizeof *record);
    char type[16] = "";
    get_attr(tvr, 1996, type, sizeof type);
    if (!type[0])
        return -1;
    for (int i = 0; i < 8; ++i) {
        char buf[96] = "";
        get_attr(tvr, 1995 + i, buf, sizeof buf);
        // A dimension that does not start with a digit, such as an empty one, is not handed on, so
        // the record keeps the zero from the memset.
        if (tag_selectors[i] == TAG_ATTR_DIMEN && !std::isdigit((unsigned char)buf[0]))
            continue;
        tagdb_set_record_attr(record, tag_selectors[i], buf);
    }
    return 0;
}

// ---- Operations ------------------------------------------------------------------------

void dlg_store_tag_values(ObjRecord* tvr, const TagRecord* record) {
    if (!tvr || !record)
        return;
    // The place in tag_selectors fixes the attribute number: TAG_ATTR_TYPE is at index 1 and so is
    // kept as 1996, which other functions here read directly as the type. Reordering the table
    // would move the stored values to other attributes.
    for (int i = 0; i < 8; ++i) {
        char buf[96] = "";
        tagdb_get_record_attr(record, tag_selectors[i], buf, sizeof buf);
        set_attr(tvr, 1995 + i, buf);
    }
}

// Compares the unresolved text (1993) exactly, case included. A TVR without a type is passed over
// because it has no tag definition that a new reference could copy.
ObjRecord* dlg_find_next_template_ref(ObjRecord* tree, const char* text) {
    if (!tree || !text)
        return nullptr;
    while (ObjRecord* o = gobj_walk_next(tree, &walk_members, &walk_attached)) {
        if (gobj_type(o) != GT_TVR)
            continue;
        char type[16] = "", t[TEXT_BUF] = "";
        get_attr(o, 1996, type, sizeof type);
        get_attr(o, 1993, t, sizeof t);
        if (type[0] && std::strcmp(t, text) == 0)
            return o;
    }
    return nullptr;
}

ObjRecord* dlg_find_template_ref(ObjRecord* tree, const char* text) {
    walk_members = walk_attached = nullptr;
    return dlg_find_next_template_ref(tree, text);
}

// Adds the entry first, then has the user define it in dlg_define_variable, and returns its index.
// The dialog works on a local image, so when it is refused only the bare entry has to be taken out
// again, which attribute 2011 does by name.
int dlg_add_variable(ObjRecord* tvo, const char* name) {
    if (!tvo || !name)
        return -1;
    char buf[64] = {};
    std::snprintf(buf, sizeof buf, "%s", name);
    GobjAttrReq r = {2010, 0, buf};
    gobj_send(current_drawing(), tvo, GOM_SET_ATTR, &r);
    if (r.row < 0) {
        show_nomem();
        return -1;
    }
    const int index = r.row;
    TvoEntry image{};
    std::snprintf(image.name, sizeof image.name, "%s", name);
    if (dlg_define_variable(&image, 0) != 0) {
        set_entry_attr(tvo, 2011, 0, buf);
        return -1;
    }
    // The image's value field serves as the prompt here and may be filled to its last byte, so the
    // copy is one byte longer. The variable's own value (2004) starts out empty.
    char prompt[sizeof image.value + 1] = {};
    std::memcpy(prompt, image.value, sizeof image.value);
    set_entry_attr(tvo, 2005, index, prompt);
    set_entry_attr(tvo, 2004, index, "");
    return index;
}

// Checks a fully resolved text as if it had been typed into the field. The field is found from the
// id kept in the TVR (1990) within the CT that belongs to the animation's kind; when it cannot be
// found the result is -1 without a message.
int dlg_check_resolved_text(ObjRecord* tvr, const char* text) {
    ObjRecord* anim = tvr ? tvr->parent : nullptr;
    if (!anim || !text)
        return -1;
    char num[32] = "";
    get_attr(tvr, 1990, num, sizeof num);
    const int field_id = std::atoi(num);
    get_attr(tvr, 1991, num, sizeof num);
    const int type = std::atoi(num);
    TableDesc* table = anim_find_ct_by_id(anim_task, anim_kind_to_ct_id(gobj_type(anim)));
    FieldDesc* field = table ? anim_find_field(table, field_id) : nullptr;
    if (!field)
        return -1;
    const int len = (int)std::strlen(text);
    // Two limits apply: the field's width, where zero or less sets none, and the room the TVR has
    // for its resolved text.
    if ((field->width > 0 && len > field->width) || len > tgrep_tvr_text_size(tvr)) {
        host_template_name_too_long(text);
        return -1;
    }
    // The record is borrowed for the check: an open dialog's record of the
    // same CT gets its object, drawing and field text back afterwards.
    ObjRecord* const saved_object = table->current_object;
    DrawingRecord* const saved_drawing = table->current_drawing;
    const std::string saved_value = field->value ? field->value : "";
    table->current_object = anim;
    table->current_drawing = current_drawing();
    // The field is given the text this reference resolved to before, so the checks do not see what
    // an open dialog has in it. A previous text that still holds "{" was never a real value and
    // counts as empty.
    if (field->value && field->width >= 0) {
        char current[TEXT_BUF] = "";
        get_attr(tvr, 1994, current, sizeof current);
        if (std::strchr(current, '{'))
            current[0] = 0;
        std::snprintf(field->value, (size_t)field->width + 1, "%s", current);
    }
    // The checks get a copy to work on, so the error message below quotes the text as it was
    // passed in.
    char value[TEXT_BUF];
    std::snprintf(value, sizeof value, "%s", text);
    int r = 0;
    bool as_tag = false;
    switch (type) {
    case ct_numb:
        r = animtag_check_number(field, value);
        break;
    case ct_key:
        r = animtag_check_choice(field, value);
        break;
    case ct_char:
        r = animtag_check_text(field, value);
        break;
    case ct_symid:
        r = animtag_check_symid(table, value);
        break;
    case ct_symb:
        r = animtag_check_symbol(table, value);
        break;
    case ct_tagnum:
    case ct_tagchar:
    case ct_tagkey:
        // Fields that take a tag or a constant let the form of the text decide which check runs.
        // Any classification other than 1, 2 or 3 leaves r at 0 and the text is accepted.
        switch (tagname_classify(value)) {
        case 1:
            as_tag = true;
            break;
        case 2:
            r = animtag_check_number(field, value);
            break;
        case 3:
            r = animtag_check_text(field, value);
            break;
        default:
            break;
        }
        break;
    case ct_tag:
    case ct_rtag:
    case ct_dtag:
        as_tag = true;
        break;
    default:
        break;
    }
    if (as_tag) {
        // The cross reference is entered only for a tag that passed. It must happen before the
        // table gets its former object and drawing back, since the table is what tells the call
        // which object is concerned.
        r = animtag_check_tag(table, field, value, 1, tvr) == 0 ? 0 : -1;
        if (r == 0)
            anim_xref_field_change(table, field, value, 0);
    }
    // Put back after success and failure alike, and before the message box opens.
    table->current_object = saved_object;
    table->current_drawing = saved_drawing;
    if (field->value && field->width >= 0)
        std::snprintf(field->value, (size_t)field->width + 1, "%s", saved_value.c_str());
    if (r == 0)
        return 0;
    char msg[512];
    std::snprintf(msg, sizeof msg, msg_lookup("TVFLDINV"), text,
                  msg_lookup(field->name ? field->name : ""), anim->id);
    if (ed_message_buffer) {
        std::snprintf(ed_message_buffer, ED_MESSAGE_SIZE, "%s", msg);
    }
    animtag_load_messages();
    host_message_box(msg, msg_lookup("ANMERR"), 36);
    return -1;
}

// Prepares a record with the default settings and, for fields that take tags, lets the user edit
// it. Other field types keep the defaults without a dialog. The TVR's values are written only when
// the dialog was not cancelled, and the record is freed in both cases.
int dlg_new_ref_tag(TableDesc* table, ObjRecord* tvr, FieldDesc* field, const char* text) {
    TagRecord* rec = tagdb_new_tag_record();
    if (!rec) {
        host_error_box(msg_lookup("NOMEM"), "");
        return -1;
    }
    tagdb_set_record_attr(rec, TAG_ATTR_TYPE, field && field->def ? field->def : "");
    tagdb_set_record_attr(rec, TAG_ATTR_DOMAIN, ed_domain);
    tagdb_set_record_attr(rec, TAG_ATTR_CHGBITS, anim_default_chgbits());
    tagdb_set_record_attr(rec, TAG_ATTR_PERWHEN, anim_default_perwhen());
    int r = 0;
    switch (field ? field->type : 0) {
    case ct_tag:
    case ct_rtag:
    case ct_dtag:
    case ct_tagnum:
    case ct_tagchar:
    case ct_tagkey:
        // The reference is the session's object: the types offered follow
        // its text's other references, and the rows defined for the
        // template tag are kept under it until the template is confirmed.
        if (host_edit_tag(rec, text, field, tvr,
                          table ? table->current_drawing : current_drawing(), 4112) == -1) {
            tagdb_set_record_attr(rec, TAG_ATTR_TYPE, "");
            r = -1;
        }
        break;
    default:
        break;
    }
    if (r == 0)
        dlg_store_tag_values(tvr, rec);
    tagdb_free_record(rec);
    return r;
}

// The name may be followed by "}" and more text, so callers can pass the position just after a
// "{". The terminator is tested at n so that "ab" does not match an entry called "abc".
int dlg_is_variable(ObjRecord* tvo, const char* name) {
    TvoData* t = tvo_data(tvo);
    if (!t || !name)
        return 0;
    const char* close = std::strchr(name, '}');
    const size_t n = close ? (size_t)(close - name) : std::strlen(name);
    for (TvoEntry* e = tvo_entry_next_unmarked(t->ring); e; e = tvo_entry_next_unmarked(e))
        if (n < sizeof e->name && std::strncmp(e->name, name, n) == 0 && e->name[n] == 0)
            return 1;
    return 0;
}

// ---- Placeholders ------------------------------------------------------------------------

namespace {

// Filled by dlg_fill_placeholder_rows and read until the next fill. Each row points to its CTOBJ
// without owning it, so the rows are of use only while the template's objects exist, and a new
// fill makes pointers handed out earlier invalid.
std::vector<DlgPlaceholderRow> placeholder_rows;

CtObjData* ctobj_of(ObjRecord* o) {
    return gobj_type(o) == GT_CTOBJ ? static_cast<CtObjData*>(gobj_data(o)) : nullptr;
}

// The placeholder text of an item value ("{name}" up to the brace or the
// end, "" for "?") into out; false when the value holds none.
bool placeholder_of(ObjRecord* tvo, const char* value, char* out, size_t size) {
    // The first "{" decides. If it names a template variable the value is no placeholder, because
    // the variable supplies the text; "{x}" with no variable x gives "{x}". Only a value without
    // any "{" is searched for "?", so "A?" gives true with an empty text.
    const char* open = value ? std::strchr(value, '{') : nullptr;
    if (open) {
        if (dlg_is_variable(tvo, open + 1))
            return false;
        const char* close = std::strchr(open, '}');
        const size_t n = close ? (size_t)(close - open + 1) : std::strlen(open);
        std::snprintf(out, size, "%.*s", (int)n, open);
        return true;
    }
    if (value && std::strchr(value, '?')) {
        out[0] = 0;
        return true;
    }
    return false;
}

// Calls f(ctobj, item, placeholder) for each placeholder of tvo's template.
template <typename F> void each_placeholder(ObjRecord* tvo, F f) {
    // The walk covers the tree of the object that carries the TVO. It keeps its position in the
    // two local pointers, so f must not add or remove objects while it runs. Without a TVO f is
    // not called.
    ObjRecord* tree = tvo ? tvo->parent : nullptr;
    ObjRecord* members = nullptr;
    ObjRecord* attached = nullptr;
    while (ObjRecord* o = tree ? gobj_walk_next(tree, &members, &attached) : nullptr) {
        if (gobj_type(o) != GT_CTOBJ)
            continue;
        CtObjData* d = ctobj_of(o);
        for (CtObjItem* it = d ? d->items : nullptr; it; it = it->next) {
            char ph[TEXT_BUF];
            if (placeholder_of(tvo, it->value, ph, sizeof ph))
                f(o, it, ph);
        }
    }
}

} // namespace

// Counts every placeholder, including those for which no label can be made. The number of rows
// from dlg_fill_placeholder_rows can therefore be smaller.
int dlg_count_placeholders(ObjRecord* tvo) {
    int n = 0;
    each_placeholder(tvo, [&](ObjRecord*, CtObjItem*, const char*) { ++n; });
    return n;
}

// Builds "tag: heading placeholder" from the tag of the parent reference and the heading of the
// item's column. -1 means that the item gets no row: its CT or column is not known, or the tag is
// still unresolved.
int dlg_placeholder_label(ObjRecord* tvo, ObjRecord* ctobj, const CtObjItem* item, char label[64]) {
    CtObjData* d = ctobj_of(ctobj);
    if (!d || !item || !ctobj->parent)
        return -1;
    char ct_name[64] = {};
    // The CT name is stored with a length and need not have a terminator, so the length bounds the
    // copy.
    std::snprintf(ct_name, sizeof ct_name, "%.*s",
                  (int)strnlen((const char*)d->value, (size_t)d->value_length),
                  d->value ? (const char*)d->value : "");
    TableDesc* table = sp_ct_by_name(ct_name);
    FieldDesc* field = nullptr;
    for (FieldDesc* f = table ? table->fields : nullptr; f && !field; f = f->next)
        if (f->name && strcasecmp(f->name, item->column) == 0)
            field = f;
    if (!field)
        return -1;
    char tag[TEXT_BUF] = "";
    get_attr(ctobj->parent, 1994, tag, sizeof tag);
    // With a "{" left in the tag it is not yet settled which tag the row belongs to, so no value
    // is asked for.
    if (std::strchr(tag, '{'))
        return -1;
    char ph[TEXT_BUF] = "";
    placeholder_of(tvo, item->value, ph, sizeof ph);
    char text[256];
    std::snprintf(text, sizeof text, "%s: %s %s", tag, field->heading ? field->heading : "", ph);
    for (char* p = text; *p; ++p)
        if (*p == '|')
            *p = ' ';
    // The label column holds 63 characters; a longer label is cut there.
    std::size_t n = std::strlen(text);
    if (n > 63)
        n = 63;
    std::memcpy(label, text, n);
    label[n] = 0;
    return 0;
}

int dlg_fill_placeholder_rows(ObjRecord* tvo) {
    placeholder_rows.clear();
    each_placeholder(tvo, [&](ObjRecord* o, CtObjItem* it, const char*) {
        DlgPlaceholderRow r{};
        if (dlg_placeholder_label(tvo, o, it, r.row.label) != 0)
            return;
        r.ctobj = o;
        std::snprintf(r.column, sizeof r.column, "%s", it->column);
        placeholder_rows.push_back(r);
    });
    return (int)placeholder_rows.size();
}

DlgPlaceholderRow* dlg_placeholder_rows(int* count) {
    if (count)
        *count = (int)placeholder_rows.size();
    return placeholder_rows.empty() ? nullptr : placeholder_rows.data();
}

// Returns a pointer into the row itself, which holds until the rows are filled again. Null means
// that there is no such row, while a row left blank gives "". The last byte is forced to zero in
// case the value fills the whole field.
const char* dlg_placeholder_value(const char* object_name, const char* column) {
    if (!object_name || !column)
        return nullptr;
    for (DlgPlaceholderRow& r : placeholder_rows)
        if (std::strncmp(r.ctobj->id, object_name, sizeof r.ctobj->id) == 0 &&
            strcasecmp(r.column, column) == 0) {
            r.row.value[DLG_TMPL_VALUE_MAX] = 0;
            return r.row.value;
        }
    return nullptr;
}

// ---- Configuration rows of a confirmed template ---------------------------------------

namespace {

// The width and the name of a value's column (0 and "" without descriptor).
int value_width(const SpValue* v) {
    // The descriptors are tried in a fixed order, and value_column follows the same one so that
    // width and name come from the same descriptor. A value with only a control descriptor has a
    // width but "" as its name.
    if (v->field)
        return v->field->width;
    if (v->key)
        return v->key->width;
    if (v->domain)
        return v->domain->width;
    if (v->control)
        return v->control->width;
    return 0;
}

const char* value_column(const SpValue* v) {
    const char* n = v->field    ? v->field->name
                    : v->key    ? v->key->name
                    : v->domain ? v->domain->name
                                : nullptr;
    return n ? n : "";
}

// The value of the unmarked entry of tvo named by the n characters at name;
// null when there is none.
const char* variable_value(ObjRecord* tvo, const char* name, size_t n) {
    // Uses the same whole-name match as dlg_is_variable. A variable with an empty value gives "",
    // not null, and this keeps resolve_value from going on to the placeholder rows for it.
    TvoData* t = tvo_data(tvo);
    for (TvoEntry* e = t ? tvo_entry_next_unmarked(t->ring) : nullptr; e;
         e = tvo_entry_next_unmarked(e))
        if (n < sizeof e->name && std::strncmp(e->name, name, n) == 0 && e->name[n] == 0)
            return e->text; // the current value (attribute 2004); value holds the prompt
    return nullptr;
}

// The text of a value with its references replaced (see
// dlg_write_template_records), uncut.
std::string resolve_value(ObjRecord* tvo, const SpRecord* rec, const SpValue* v) {
    const char* text = v->edit ? v->edit : "";
    const char* owner = rec->owner ? rec->owner : "";
    std::string out;
    // "?" counts only in a text without any "{", and only the first one is replaced: "A?B" with
    // the row value "12" becomes "A12B", and without a row "AB".
    if (!std::strchr(text, '{')) {
        const char* q = std::strchr(text, '?');
        if (!q)
            return text;
        const char* row = dlg_placeholder_value(owner, value_column(v));
        return std::string(text, q) + (row ? row : "") + (q + 1);
    }
    for (const char* p = text; *p;) {
        if (*p != '{') {
            out += *p++;
            continue;
        }
        const char* close = std::strchr(p, '}');
        if (!close) {
            out += p; // an open reference ends the replacement
            break;
        }
        const char* name = p + 1;
        const size_t n = (size_t)(close - name);
        const char* val = variable_value(tvo, name, n);
        // Variables come before placeholder rows. With n = "5" as a variable and "7" typed in the
        // row of this column, "{n}_X{y}" becomes "5_X7". The row is found by owner and column, not
        // by the name in the braces, and a name with neither source is replaced by nothing.
        if (!val)
            val = dlg_placeholder_value(owner, value_column(v));
        out += val ? val : "";
        p = close + 1;
    }
    return out;
}

void refuse_record(TableDesc* table, const char* key, const char* value, const char* column) {
    char text[512];
    std::snprintf(text, sizeof text, msg_lookup(key), value, column);
    sp_error_box(table->title ? table->title : "", text);
}

// Resolves and validates the records of element 0 of table; a record that
// passes is marked changed and validated, one that does not loses its
// validated mark (it is not written).
void resolve_records(ObjRecord* tvo, TableDesc* table) {
    // Checking a record ends at its first bad value, so each refused record gives one message. The
    // remaining records are still checked.
    for (SpRecord* rec = sp_element_first(table, 0); rec; rec = rec->next) {
        bool ok = true;
        for (SpValue* v = rec->values; v && ok; v = v->next) {
            const int width = value_width(v);
            if (!v->edit || width <= 0)
                continue;
            const std::string r = resolve_value(tvo, rec, v);
            // A value cut to its column could name another tag: refused.
            if ((int)r.size() > width) {
                refuse_record(table, "SPE_INVREC", r.c_str(), value_column(v));
                ok = false;
                break;
            }
            // edit and committed are brought to the same text, each cut to the column's width plus
            // a terminator, and the value is marked dirty because it no longer matches the stored
            // one.
            if (r != v->edit) {
                std::snprintf(v->edit, (size_t)width + 1, "%s", r.c_str());
                if (v->committed)
                    std::snprintf(v->committed, (size_t)width + 1, "%s", r.c_str());
                v->dirty |= SP_DIRTY;
            }
            // The check runs on the resolved text even when nothing was replaced. A key that
            // refers to another CT is only required not to be empty.
            if (v->field) {
                if (host_check_field_value(table, v->field, v->edit) != 0) {
                    refuse_record(table, "SPE_INVREC", v->edit, value_column(v));
                    ok = false;
                }
            } else if (v->key && v->key->relating_ct && !v->edit[0]) {
                char text[512];
                std::snprintf(text, sizeof text, "%s", msg_lookup("SPE_INVTBLNAM"));
                sp_error_box(table->title ? table->title : "", text);
                ok = false;
            }
        }
        if (ok)
            rec->flags |= SP_CHANGED | SP_VALIDATED;
        else
            rec->flags &= ~SP_VALIDATED;
    }
}

// The first ct_ptag field of a CT, or null.
FieldDesc* primary_tag_field(const TableDesc* table) {
    for (FieldDesc* f = table->fields; f; f = f->next)
        if (f->type == ct_ptag)
            return f;
    return nullptr;
}

// Whether the tree's TVR qualifies for writing rows, with its tag text.
bool writes_rows(ObjRecord* tvr, char* tag, size_t size) {
    // Rows are written only for a reference whose tag is fully resolved, whose field takes a tag,
    // whose text classifies as a tag name and whose attached objects are all CTOBJ. tag is filled
    // before most of these tests, so it means something only when the result is true.
    if (!tvr->first_attached)
        return false;
    get_attr(tvr, 1994, tag, size);
    if (std::strchr(tag, '{') || std::strchr(tag, '?'))
        return false;
    char type[16] = "";
    get_attr(tvr, 1991, type, sizeof type);
    switch (std::atoi(type)) {
    case ct_tag:
    case ct_rtag:
    case ct_dtag:
    case ct_tagnum:
    case ct_tagchar:
    case ct_tagkey:
        break;
    default:
        return false;
    }
    if (tagname_classify(tag) != 1)
        return false;
    for (ObjRecord* o = tvr->first_attached; o; o = o->next)
        if (gobj_type(o) != GT_CTOBJ)
            return false;
    return true;
}

// The CT name held in a CTOBJ's value.
std::string ctobj_ct_name(ObjRecord* o) {
    CtObjData* d = ctobj_of(o);
    if (!d || !d->value)
        return "";
    return std::string((const char*)d->value,
                       strnlen((const char*)d->value, (size_t)d->value_length));
}

// First turns every attached CTOBJ into a record of its CT, then visits all CTs that have records.
// Several CTOBJ of one CT are thus resolved and saved together. A CT that is refused or cannot be
// saved does not stop the others.
void write_rows(ObjRecord* tvo, ObjRecord* tvr, const char* tag) {
    for (ObjRecord* o = tvr->first_attached; o; o = o->next)
        if (TableDesc* t = sp_find_ct_in_all(ctobj_ct_name(o).c_str()))
            sp_add_ctobj_record(t, o, nullptr);
    TaskDesc* tasks = ac_title_tasks();
    for (int i = 0; i < ac_title_count(); ++i) {
        for (TableDesc* t = tasks[i].tables; t; t = t->next) {
            if (!sp_element_first(t, 0))
                continue;
            // Resolving comes first because it sets or clears the validated mark of each record,
            // and the save further down works on these records.
            resolve_records(tvo, t);
            if (!dlg_check_record_overwrite(t, tag))
                continue;
            if (sp_save_ct_records(&tasks[i], t, tag, 1) != 0) {
                char text[512];
                std::snprintf(text, sizeof text, msg_lookup("STV_WRITE"), tag,
                              t->title ? t->title : "");
                host_message_box(text, msg_lookup("STV_ERROR"), 36);
            }
        }
    }
}

} // namespace

// Tells whether the records of table may be written for tag: 1 to write, 0 to leave them. A CT
// with flag TD_ID_20 is written without a question. For others the cross references show whether
// the tag is already used in the CT's ct_ptag column, and the user decides if it is.
int dlg_check_record_overwrite(TableDesc* table, const char* tag) {
    if (table->flags & TD_ID_20) {
        for (SpRecord* r = sp_element_first(table, 0); r; r = r->next)
            r->flags |= SP_LOADED;
        return 1;
    }
    FieldDesc* ptag = primary_tag_field(table);
    // Without a ct_ptag column there is nothing to compare the tag with, and the CT is not
    // written.
    if (!ptag)
        return 0;
    TableDesc* xref = tagdb_table(TAGDB_XREF);
    // The lock covers the whole first/next search. It is released before the question below, so it
    // is not held while the user makes up their mind.
    if (!xref || !xref->open || cdb_lock(xref) != 0) {
        sp_error_box(xref && xref->title ? xref->title : "", msg_lookup("SPE_DBERR"));
        return 0;
    }
    TagNameRec rec;
    tagname_clear(&rec);
    char name[TAGNAME_TEXT_MAX + 1] = "";
    bool found = false;
    // A tag that cannot be parsed is not searched for and so counts as not in use.
    if (tagname_parse(&rec, tag) == TAGNAME_OK) {
        tagname_format(&rec, TAGNAME_MASK_KEY, name, sizeof name - 1);
        XrefRecord x;
        for (int r = tagdb_first_xref(name, nullptr, table->name, &x); r == 0 && !found;
             r = tagdb_next_xref(name, nullptr, table->name, &x))
            found =
                tagdb_text_cmp(x.column, ptag->name) == 0 || strcasecmp(x.column, ptag->name) == 0;
    }
    cdb_unlock(xref);
    if (!found)
        return 1;
    char text[512];
    std::snprintf(text, sizeof text, msg_lookup("STV_OVERWR"), tag,
                  table->task && table->task->name ? table->task->name : "");
    // MBR_OK is the answer taken as consent to overwrite; any other result leaves the CT
    // unwritten.
    if (host_message_box_styled(text, msg_lookup("STV_EXISTS"), MBK_WARN_YES_NO) != MBR_OK)
        return 0;
    if (SpRecord* first = sp_element_first(table, 0))
        first->flags |= SP_LOADED;
    return 1;
}

// Walks the template's tree and writes the rows of each reference that writes_rows accepts. The
// placeholder rows must still hold the user's answers, as resolve_value reads them. Refused or
// failed writes are shown to the user, and the result is 0 in any case.
int dlg_write_template_records(ObjRecord* tvo) {
    ObjRecord* tree = tvo ? tvo->parent : nullptr;
    ObjRecord* members = nullptr;
    ObjRecord* attached = nullptr;
    while (ObjRecord* o = tree ? gobj_walk_next(tree, &members, &attached) : nullptr) {
        char tag[TEXT_BUF] = "";
        if (gobj_type(o) != GT_TVR || !writes_rows(o, tag, sizeof tag))
            continue;
        write_rows(tvo, o, tag);
        // The records belong to the tag just written. If they stayed, write_rows would find them
        // again for the next reference and save them under its tag too.
        sp_free_all_records();
    }
    return 0;
}
