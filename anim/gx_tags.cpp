// gx_tags: the definition records of an interchange file: the antdef lines
// the animation lines are read by.  Tag and configuration lines are passed
// over (their import is not built yet).
#include "anim/gx.h"

#include <cstring>
#include <strings.h>
#include <vector>

#include "anim/anim.h"
#include "base/def.h"
#include "cfgdb/ac_desc.h"
#include "graphics/gobj.h"

namespace {

// The field of the table named by an identifier: a number or #define
// expression gives a field id; otherwise the field's column name.
FieldDesc* field_of(TableDesc* table, const char* text) {
    int32_t id;
    if (acp_parse_number(text, &id) == 0 || def_eval(text, &id) == 0)
        return anim_find_field(table, id);
    for (FieldDesc* f = table->fields; f; f = f->next)
        if (f->name && strcasecmp(f->name, text) == 0)
            return f;
    return nullptr;
}

// Trims blanks at both ends of the field text read.
void trim(char* text) {
    size_t n = std::strlen(text);
    while (n > 0 && (text[n - 1] == ' ' || text[n - 1] == '\t' || text[n - 1] == '\r'))
        text[--n] = '\0';
    size_t s = 0;
    while (text[s] == ' ' || text[s] == '\t')
        ++s;
    std::memmove(text, text + s, n - s + 1);
}

} // namespace

int gx_read_tagdef(int) {
    acp_skip_line();
    return 0;
}

int gx_read_tagrec(int) {
    acp_skip_line();
    return 0;
}

int gx_read_ctdef(int) {
    acp_skip_line();
    return 0;
}

int gx_read_antdef(int flags) {
    if (!(flags & (GX_ANIMATION | GX_ALL_CONFIG))) {
        acp_skip_line();
        return 0;
    }
    int32_t id;
    if (acp_get_int(&id) != 0 || acp_scan() != ACP_SEMI) {
        acp_skip_line();
        return -1;
    }
    if (id == 1147) { // scripted objects carry no fields
        acp_skip_line();
        return 0;
    }
    TableDesc* table = anim_find_ct_by_id(anim_task, id);
    if (!table) {
        acp_skip_line();
        return -1;
    }
    std::vector<FieldDesc*> fields;
    for (;;) {
        if (acp_read_field() != 0)
            break;
        trim(acp_token_text);
        fields.push_back(acp_token_text[0] ? field_of(table, acp_token_text) : nullptr);
        int c = acp_pushed_char;
        if (c == ',')
            acp_pushed_char = 0;
        else {
            acp_pushed_char = 0;
            if (c == '\n')
                acp_pushed_char = c;
            else if (c != -1)
                acp_skip_line();
            break;
        }
    }
    gx_add_antdef(table, fields);
    return 0;
}

int gx_settle_member_names(void) {
    return 0;
}

void gx_write_imported_tags(int) {
}

int gx_substitute_new_tag_name(FieldDesc*, char*) {
    return 0;
}

int gx_read_tag_blocks(long, int) {
    return 0;
}

int gx_read_ctobj(DrawingRecord* drawing, ObjRecord*, ObjRecord* obj) {
    // Without ctdef lines read, no table of a CTOBJ line is known.
    gobj_destroy(drawing, obj);
    return -2;
}

void gx_free_tag_import(void) {
}
