// animtag_check: the checks of values typed into animation fields.
#include "anim/animtag.h"

#include <cctype>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "base/host.h"
#include "base/key.h"
#include "base/msg.h"
#include "base/tagname.h"
#include "anim/anim.h"
#include "anim/anim_db.h"
#include "anim/tgrep.h"
#include "cfgdb/ac_desc.h"
#include "cfgdb/tagdb.h"
#include "graphics/gobj.h"
#include "graphics/gobj_class.h"

namespace {

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

bool is_required(const FieldDesc* field) {
    return (field->flags & FD_DEFAULT) != 0;
}

int digit_value(char c, int base) {
    int v = -1;
    if (c >= '0' && c <= '9')
        v = c - '0';
    else if (c >= 'A' && c <= 'F')
        v = c - 'A' + 10;
    else if (c >= 'a' && c <= 'f')
        v = c - 'a' + 10;
    return v < base ? v : -1;
}

// Reads the digits of base at p into 32 bits (wrapping as an unsigned
// 32-bit number); returns the first character after them.
const char* read_radix(const char* p, int base, uint32_t* out) {
    uint32_t v = 0;
    for (int d; (d = digit_value(*p, base)) >= 0; ++p)
        v = v * static_cast<uint32_t>(base) + static_cast<uint32_t>(d);
    *out = v;
    return p;
}

// Length of the decimal number syntax at p: [sign] digits [. digits]
// [E [sign] digits]; 0 when no digit is there.
size_t decimal_length(const char* p) {
    size_t n = 0;
    if (p[n] == '+' || p[n] == '-')
        ++n;
    size_t digits = 0;
    while (std::isdigit(static_cast<unsigned char>(p[n]))) {
        ++n;
        ++digits;
    }
    if (p[n] == '.') {
        ++n;
        while (std::isdigit(static_cast<unsigned char>(p[n]))) {
            ++n;
            ++digits;
        }
    }
    if (digits == 0)
        return 0;
    if (p[n] == 'E') {
        size_t e = n + 1;
        if (p[e] == '+' || p[e] == '-')
            ++e;
        if (std::isdigit(static_cast<unsigned char>(p[e]))) {
            while (std::isdigit(static_cast<unsigned char>(p[e])))
                ++e;
            n = e;
        }
    }
    return n;
}

// Converts the decimal text of n characters at p (no locale).  A leading
// '+' is not taken by from_chars and is skipped here.
bool decimal_value(const char* p, size_t n, double* out) {
    const char* first = p;
    const char* last = p + n;
    if (first < last && *first == '+')
        ++first;
    auto r = std::from_chars(first, last, *out, std::chars_format::general);
    return r.ec == std::errc() && r.ptr == last;
}

// Reads a number of the field's radix from text; returns the end of what
// was read, or null when a decimal text holds no number.
const char* read_field_number(const FieldDesc* field, const char* text, double* out) {
    if (field->flags & (FD_X | FD_O)) {
        uint32_t v = 0;
        const char* end = read_radix(text, (field->flags & FD_X) ? 16 : 8, &v);
        *out = static_cast<double>(v);
        return end;
    }
    *out = 0;
    if (!*text)
        return text; // only blanks: the value 0
    size_t n = decimal_length(text);
    if (n == 0 || !decimal_value(text, n, out))
        return nullptr;
    return text + n;
}

// The bound text converted as the field's numbers are (0 when it holds
// none).
double bound_value(const FieldDesc* field, const char* text) {
    double v = 0;
    const char* p = text ? text : "";
    while (is_space(*p))
        ++p;
    if (!read_field_number(field, p, &v))
        v = 0;
    return v;
}

// A record keeps a choice as the entry's NAME (what the dialogs store and
// anim_record_from_object loads); its display TEXT is accepted too.
bool in_key_list(const KeyValue* list, const char* text) {
    for (const KeyValue* k = list; k; k = k->next)
        if (std::strcmp(k->name, text) == 0 || std::strcmp(k->text, text) == 0)
            return true;
    return false;
}

} // namespace

void animtag_load_messages(void) {
    // Asked of the tree each time: a program or test may replace the tree.
    // The key asked is one of this catalogue's own: ANMERR is in drafon's
    // too, and with drafon loaded the animation texts were never loaded.
    if (std::strcmp(msg_lookup("VBADDIMSIZ"), "VBADDIMSIZ") == 0)
        msg_load_catalog("anim");
}

int animtag_check_number(const FieldDesc* field, char* text) {
    if (!text || !*text)
        return is_required(field) ? -1 : 0;
    if (field->validlist) {
        if (char* colon = std::strchr(text, ':'))
            *colon = '\0';
    }
    const char* p = text;
    while (is_space(*p))
        ++p;
    double value = 0;
    p = read_field_number(field, p, &value);
    if (!p)
        return -1;
    while (is_space(*p))
        ++p;
    if (*p)
        return -1;
    if (field->flags & FD_V) {
        if (value < bound_value(field, field->min) || value > bound_value(field, field->max))
            return -1;
    }
    return 0;
}

int animtag_check_choice(const FieldDesc* field, const char* text) {
    if (!text || !*text)
        return is_required(field) ? -1 : 0;
    if (field->type == ct_tagkey)
        return in_key_list(field->keys2, text + 1) ? 0 : -1;
    return in_key_list(field->keys, text) ? 0 : -1;
}

int animtag_check_text(const FieldDesc* field, const char* text) {
    const char* p = text ? text : "";
    if (field->type == ct_tagchar && *p == '\'')
        ++p;
    if (!*p && is_required(field))
        return -1;
    return 0;
}

int animtag_check_symid(const TableDesc* table, const char* text) {
    if (!text || !*text)
        return -1;
    return host_check_object_name(table ? table->current_drawing : nullptr, text) != 0 ? -1 : 0;
}

int animtag_check_symbol(const TableDesc*, const char*) {
    return 0;
}

int animtag_check_msglen(const char* text) {
    const char* p = text ? text : "";
    long value = 0;
    for (; *p; ++p) {
        if (*p < '0' || *p > '9')
            return -1;
        value = value * 10 + (*p - '0');
        if (value > 65536)
            return -1;
    }
    return 0;
}

namespace {

// An error box (kind 32) of a message key, formatted with arg when given.
void check_error_box(const char* key, const char* caption_key, const char* arg) {
    animtag_load_messages();
    char text[512];
    if (arg)
        std::snprintf(text, sizeof text, msg_lookup(key), arg);
    else
        std::snprintf(text, sizeof text, "%s", msg_lookup(key));
    host_message_box(text, msg_lookup(caption_key), 32);
}

// 1 when a row of the tag database's type table has the type (trailing
// blanks of the stored name ignored).
bool type_exists(const char* type) {
    if (!*type)
        return false;
    char buf[16];
    for (int r = tagdb_first_type(nullptr, buf); r == 0; r = tagdb_next_type(nullptr, buf)) {
        size_t n = std::strlen(buf);
        while (n > 0 && buf[n - 1] == ' ')
            buf[--n] = '\0';
        if (std::strcmp(buf, type) == 0)
            return true;
    }
    return false;
}

} // namespace

int animtag_check_type(const FieldDesc* field, const char* type) {
    const char* t = type ? type : "";
    if (!type_exists(t)) {
        check_error_box("badtype", "ERROR", nullptr);
        return -1;
    }
    if (field && field->keys && !in_key_list(field->keys, t)) {
        check_error_box("typelist", "ERROR", nullptr);
        return -1;
    }
    return 0;
}

int animtag_tag_type(char* buf, const char* name, size_t size) {
    if (!buf || size == 0)
        return -1;
    buf[0] = '\0';
    int r = tagdb_get_tag_attr(tagdb_table(TAGDB_OBJECT), TAG_ATTR_TYPE, name, buf, size);
    if (r != 0)
        return r;
    size_t n = std::strlen(buf);
    while (n > 1 && static_cast<unsigned char>(buf[n - 1]) < '!')
        buf[--n] = '\0';
    return 0;
}

int tmpl_dialog_running = 0;

namespace {

// The message key of a failed tag-name parse.
const char* parse_error_key(int r) {
    switch (r) {
    case TAGNAME_ERR_DIMSIZ:
        return "VBADDIMSIZ";
    case TAGNAME_ERR_DIMSYN:
        return "VBADDIMSYN";
    case TAGNAME_ERR_LONG:
        return "VBADTAGSIZ";
    default:
        return "VBADTAGCHR";
    }
}

// The name of a parsed tag without its subscripts (33 bytes).
void key_name(const TagNameRec* rec, char name[TAGDB_NAME_SIZE]) {
    std::memset(name, 0, TAGDB_NAME_SIZE);
    tagname_format(rec, TAGNAME_MASK_KEY, name, TAGDB_NAME_SIZE - 1);
}

void trim_right(char* s) {
    size_t n = std::strlen(s);
    while (n > 0 && s[n - 1] == ' ')
        s[--n] = '\0';
}

// Copies text into an empty fixed buffer of the record.
template <size_t N> void fill_empty(char (&buf)[N], const char* text) {
    if (buf[0] || !text)
        return;
    size_t n = std::strlen(text);
    if (n > N - 1)
        n = N - 1;
    std::memcpy(buf, text, n);
    buf[n] = '\0';
}

// The default text of a column of the tag table, or "".
const char* tag_table_default(const char* column) {
    const FieldDesc* f = cdb_find_field(tagdb_table(TAGDB_OBJECT), column);
    return f && f->def ? f->def : "";
}

} // namespace

int animtag_check_tag(TableDesc* table, FieldDesc* field, const char* text, int mode,
                      ObjRecord* tvr) {
    if (!text || !*text)
        return is_required(field) ? -1 : 0;
    TagNameRec rec;
    tagname_clear(&rec);
    int r = tagname_parse(&rec, text);
    if (r != TAGNAME_OK) {
        const char* key = parse_error_key(r);
        if (text[0] == '?' && std::strcmp(key, "VBADTAGCHR") == 0)
            return 0;
        check_error_box(key, "ANMERR", text);
        return -1;
    }
    char name[TAGDB_NAME_SIZE];
    key_name(&rec, name);
    int found = tagdb_find_tag(tagdb_table(TAGDB_OBJECT), name);
    if (found < 0)
        return -1;
    if (found == 0) {
        if (rec.member[0]) {
            check_error_box("VBADPARENT", "ANMERR", text);
            return -1;
        }
        if (mode == 2)
            return -3;
        const char* task = table && table->task && table->task->name ? table->task->name : "";
        return animtag_create_tag(table, field, task, text, tvr) == 0 ? 0 : -1;
    }
    char dimen[TAGDB_DIMS_SIZE] = "";
    if (tagdb_get_tag_attr(tagdb_table(TAGDB_OBJECT), TAG_ATTR_DIMEN, name, dimen, sizeof dimen) !=
        0)
        return -1;
    trim_right(dimen);
    if (tagdb_check_subscripts(dimen, rec.subscripts) != 0) {
        check_error_box("VBADDIMSIZ", "ANMERR", text);
        return -1;
    }
    char domain[TAGDB_DIMS_SIZE] = "";
    if (tagdb_get_tag_attr(tagdb_table(TAGDB_OBJECT), TAG_ATTR_DOMAIN, name, domain,
                           sizeof domain) != 0)
        return -1;
    trim_right(domain);
    if (strcasecmp(domain, anim_xref_domain) != 0 &&
        tagdb_domain_is_under(anim_xref_domain, domain) != 0)
        return -1;
    char type[TAGDB_NAME_SIZE];
    if (animtag_tag_type(type, name, sizeof type) != 0)
        return -1;
    return animtag_check_type(field, type);
}

int animtag_create_tag(TableDesc* table, FieldDesc* field, const char* task_name, const char* text,
                       ObjRecord* tvr) {
    TagNameRec rec;
    tagname_clear(&rec);
    if (!text || tagname_parse_no_member(&rec, text) != TAGNAME_OK)
        return -1;
    char name[TAGDB_NAME_SIZE];
    key_name(&rec, name);
    char dimen[TAGDB_DIMS_SIZE] = "";
    uint16_t subs[TAGDB_MAX_DIMS];
    int n = tagdb_parse_subscripts(rec.subscripts, subs, TAGDB_MAX_DIMS);
    if (n < 0 || tagdb_format_dims(subs, n, dimen, sizeof dimen) != 0)
        dimen[0] = '\0';
    TagRecord* r = tagdb_new_tag_record();
    if (!r) {
        animtag_load_messages();
        host_error_box(msg_lookup("NOMEM"), nullptr);
        return -1;
    }
    bool have_values = tvr && host_tag_dialog_values(tvr, r) == 0;
    std::snprintf(r->name, sizeof r->name, "%s", name);
    std::snprintf(r->task, sizeof r->task, "%s", task_name ? task_name : "");
    fill_empty(r->dimen, dimen);
    fill_empty(r->domain, anim_xref_domain);
    fill_empty(r->msglen, "0");
    fill_empty(r->type, field && field->def && *field->def ? field->def : "DIGITAL");
    fill_empty(r->chgbits, tag_table_default("TAGCHGBITS"));
    fill_empty(r->perwhen, tag_table_default("TAGPERWHEN"));
    int result;
    if (have_values) {
        if (animtag_check_type(field, r->type) != 0 || animtag_check_msglen(r->msglen) != 0 ||
            tagdb_check_subscripts(r->dimen, rec.subscripts) != 0)
            result = -1;
        else
            result = tagdb_add_tag(nullptr, r->name, r->type, r->descr, r->def, r->domain,
                                   r->dimen, r->msglen, r->chgbits, r->perwhen, r->flags, r->task);
    } else {
        int flags = tmpl_dialog_running ? 1 : 17;
        if (table && table->task && table->task->gtitle)
            flags += 4;
        result = host_edit_tag(r, text, field, table ? table->current_object : nullptr,
                               table ? table->current_drawing : nullptr, flags);
    }
    tagdb_free_record(r);
    return result;
}

int animtag_check_tag_or_constant(TableDesc* table, FieldDesc* field, char* text, ObjRecord* tvr) {
    if (!text || !*text)
        return is_required(field) ? -1 : animtag_check_number(field, text);
    switch (tagname_classify(text)) {
    case 1:
        return animtag_check_tag(table, field, text, 0, tvr);
    case 2:
        return animtag_check_number(field, text);
    case 3:
        return field->type == ct_tagchar ? animtag_check_text(field, text)
                                         : animtag_check_choice(field, text);
    default:
        return -1;
    }
}

namespace {

// The script CT of the animation task and its field of the given id; an
// information box of "MISSINGSCV" and false when either is missing.
bool script_field(int field_id, TableDesc** table, FieldDesc** field) {
    *table = anim_task ? anim_find_ct(anim_task, "scrivane") : nullptr;
    *field = *table ? anim_find_field(*table, field_id) : nullptr;
    if (*field)
        return true;
    animtag_load_messages();
    host_show_message(msg_lookup("MISSINGSCV"), msg_lookup("ERROR"));
    return false;
}

} // namespace

int animtag_check_script_tags(const char* const* texts, int count, int* index) {
    if (index)
        *index = -1;
    TableDesc* table = nullptr;
    FieldDesc* field = nullptr;
    if (!script_field(2301, &table, &field))
        return 0;
    for (int i = 0; i < count; i++) {
        const char* text = texts[i] ? texts[i] : "";
        bool refused = std::strchr(text, '{') ? host_template_check(text) != 0
                                              : animtag_check_tag(table, field, text, 2, nullptr) == -1;
        if (refused) {
            if (index)
                *index = i;
            return 0;
        }
    }
    return 1;
}

namespace {

// The object an animation belongs to: its owner, or the owner's owner when
// the owner is itself an animation (a PEN of a CHART).
ObjRecord* anim_owner(ObjRecord* anim) {
    ObjRecord* owner = anim ? anim->parent : nullptr;
    if (owner && gobj_is_dynamic(owner) && owner->parent)
        owner = owner->parent;
    return owner;
}

// 1 when the animation belongs to a top-level object (or the ROOT), whose
// animations cannot use template variables.
bool on_top_level(ObjRecord* anim) {
    ObjRecord* owner = anim_owner(anim);
    return !owner || gobj_type(owner) == GT_ROOT || !owner->parent ||
           gobj_type(owner->parent) == GT_ROOT;
}

// The current text of a TVR (attribute 1994, at most 48 characters) into
// buf (ANIMTAG_RESOLVED_SIZE bytes).
void tvr_current_text(DrawingRecord* drawing, ObjRecord* tvr, char buf[ANIMTAG_RESOLVED_SIZE]) {
    char text[512] = {};
    GobjAttrReq req = {1994, 0, text};
    gobj_send(drawing, tvr, GOM_GET_ATTR, &req);
    text[ANIMTAG_RESOLVED_SIZE - 1] = '\0';
    std::memcpy(buf, text, ANIMTAG_RESOLVED_SIZE);
}

// Removes the TVR and purges the variables nothing uses any more.
void drop_tvr(ObjRecord* anim, ObjRecord* tvr) {
    tgrep_delete_tvr(nullptr, tvr);
    tgrep_purge_template_vars(nullptr, anim_owner(anim));
}

// The result of a binding by the resolved text it gave.
int bound_result(const char* resolved) {
    return std::strchr(resolved, '{') ? ANIMTAG_TMPL_OPEN : ANIMTAG_TMPL_RESOLVED;
}

// Re-binds an existing TVR to text, or binds a new one; the result.
int bind_template(TableDesc* table, FieldDesc* field, const char* text, ObjRecord* tvr,
                  char* resolved, ObjRecord** tvr_out) {
    if (tvr) {
        if (host_template_field_changed(tvr, table, field, text, resolved) == -1)
            return -1;
    } else {
        tvr = host_template_add_ref(table, field, text, resolved);
        if (!tvr)
            return -1;
    }
    resolved[ANIMTAG_RESOLVED_SIZE - 1] = '\0';
    *tvr_out = tvr;
    return bound_result(resolved);
}

// The refusal of a template in an animation of a top-level object.
int refuse_top_level() {
    check_error_box("TV_ROOT", "ANMERR", nullptr);
    return -1;
}

// The default variant: the fields show values.
int resolve_values(TableDesc* table, FieldDesc* field, const char* text, ObjRecord* anim,
                   ObjRecord* tvr, char* resolved, ObjRecord** tvr_out) {
    const bool open = std::strchr(text, '{') != nullptr;
    if ((open || std::strchr(text, '}')) && host_template_check(text) != 0)
        return -1;
    if (tvr) {
        char current[ANIMTAG_RESOLVED_SIZE];
        tvr_current_text(table->current_drawing, tvr, current);
        const bool same = std::strcmp(text, current) == 0;
        if (open && !same)
            return bind_template(table, field, text, tvr, resolved, tvr_out);
        if (!same) {
            drop_tvr(anim, tvr);
            return ANIMTAG_TMPL_NONE;
        }
        *tvr_out = tvr;
        std::memcpy(resolved, current, ANIMTAG_RESOLVED_SIZE);
        return open ? ANIMTAG_TMPL_OPEN : ANIMTAG_TMPL_RESOLVED;
    }
    if (!open)
        return ANIMTAG_TMPL_NONE;
    if (on_top_level(anim))
        return refuse_top_level();
    return bind_template(table, field, text, nullptr, resolved, tvr_out);
}

// The variant of the template view: the fields show template texts.
int resolve_templates(TableDesc* table, FieldDesc* field, const char* text, ObjRecord* anim,
                      ObjRecord* tvr, char* resolved, ObjRecord** tvr_out) {
    if (std::strchr(text, '{') || std::strchr(text, '}')) {
        if (on_top_level(anim))
            return refuse_top_level();
        if (host_template_check(text) != 0)
            return -1;
        return bind_template(table, field, text, tvr, resolved, tvr_out);
    }
    if (tvr)
        drop_tvr(anim, tvr);
    return ANIMTAG_TMPL_NONE;
}

} // namespace

int animtag_resolve_template(TableDesc* table, FieldDesc* field, const char* text,
                             char* resolved, ObjRecord** tvr_out) {
    ObjRecord* ignored = nullptr;
    ObjRecord** out = tvr_out ? tvr_out : &ignored;
    *out = nullptr;
    resolved[0] = '\0';
    ObjRecord* anim = table ? table->current_object : nullptr;
    if (!anim || !field)
        return ANIMTAG_TMPL_NONE;
    const char* t = text ? text : "";
    ObjRecord* tvr = tgrep_find_tvr(anim, field->id);
    int r = anim_template_var_mode ? resolve_templates(table, field, t, anim, tvr, resolved, out)
                                   : resolve_values(table, field, t, anim, tvr, resolved, out);
    if (r != ANIMTAG_TMPL_RESOLVED && r != ANIMTAG_TMPL_OPEN)
        resolved[0] = '\0';
    return r;
}

int animtag_validate_field(TableDesc* table, FieldDesc* field, char* text) {
    if (!field || (field->flags & FD_CLASS_MASK) != FC_STORED)
        return 0;
    char resolved[ANIMTAG_RESOLVED_SIZE];
    ObjRecord* tvr = nullptr;
    int r = animtag_resolve_template(table, field, text, resolved, &tvr);
    if (r == -1)
        return -1;
    if (r == ANIMTAG_TMPL_OPEN)
        return 0;
    char* value = r == ANIMTAG_TMPL_RESOLVED ? resolved : text;
    switch (field->type) {
    case ct_numb:
        return animtag_check_number(field, value);
    case ct_tag:
    case ct_rtag:
    case ct_dtag:
    case ct_ptag:
        return animtag_check_tag(table, field, value, 1, tvr) == 0 ? 0 : -1;
    case ct_expr:
        return -1;
    case ct_key:
        return animtag_check_choice(field, value);
    case ct_char:
        return animtag_check_text(field, value);
    case ct_symid:
        return animtag_check_symid(table, value);
    case ct_symb:
        return animtag_check_symbol(table, value);
    case ct_tagnum:
    case ct_tagchar:
    case ct_tagkey:
        return animtag_check_tag_or_constant(table, field, value, tvr);
    default:
        return -1;
    }
}

int animtag_check_script_tag(const char* text, ObjRecord* obj, int field_id) {
    TableDesc* table = nullptr;
    FieldDesc* field = nullptr;
    if (!script_field(field_id, &table, &field))
        return 0;
    const char* t = text ? text : "";
    table->current_object = obj;
    char resolved[ANIMTAG_RESOLVED_SIZE];
    ObjRecord* tvr = nullptr;
    int valid = 0;
    switch (animtag_resolve_template(table, field, t, resolved, &tvr)) {
    case -1:
        break;
    case ANIMTAG_TMPL_RESOLVED:
        if (animtag_check_tag(table, field, resolved, 1, tvr) == 0) {
            GobjAttrReq req = {static_cast<int16_t>(field_id), 0, resolved};
            gobj_send(table->current_drawing, obj, GOM_SET_ATTR, &req);
            valid = 1;
        }
        break;
    case ANIMTAG_TMPL_OPEN:
        valid = 1;
        break;
    default:
        valid = animtag_check_tag(table, field, t, 1, nullptr) == 0;
        break;
    }
    table->current_object = nullptr;
    return valid;
}
