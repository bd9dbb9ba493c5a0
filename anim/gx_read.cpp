// gx_read: the interchange reader.  Rebuilds a drawing from a text
// interchange file: header, objects with their members and animations, the
// palette and the background bitmap; the script export of a library.
#include "anim/gx.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

#include "anim/anim.h"
#include "anim/anim_db.h"
#include "anim/anim_int.h"
#include "anim/animtag.h"
#include "base/host.h"
#include "base/msg.h"
#include "cfgdb/ac_desc.h"
#include "graphics/drw.h"
#include "graphics/gobj.h"
#include "graphics/gobj_class.h"
#include "graphics/gobj_data.h"
#include "graphics/gupcall.h"
#include "graphics/tvo.h"
#include "cfgdb/tagdb.h"
#include "platform/os/osl.h"
#include <cerrno>

namespace {

// One antdef line: the table and its field positions.
struct AntDef {
    TableDesc* table = nullptr;       // the animation table of the line's identifier
    std::vector<FieldDesc*> fields;   // per position the table's field, or null
};

// State of the import under way (one at a time).
struct ImportState {
    DrawingRecord* drawing = nullptr;       // the drawing being built
    int flags = 0;                          // import flags (GxExportFlags)
    std::vector<int32_t> palette;           // the palette values read
    bool have_palette = false;              // a palette line was read
    std::vector<AntDef> antdefs;            // antdef lines, newest first
    std::vector<std::string> replaced;      // old tag names replaced in the current animation
    std::string path;                       // the import file's path
    int errors_before = 0;                  // acp_error_count when the import began
};

ImportState g;

bool animations() {
    return (g.flags & (GX_ANIMATION | GX_ALL_CONFIG)) != 0;
}

// The catalogue text of a reader key ("anim" catalogue).
const char* text_of(const char* key) {
    animtag_load_messages();
    return msg_lookup(key);
}

void copy16(char (&out)[16], const char* text) {
    std::memset(out, 0, sizeof out);
    size_t n = text ? strnlen(text, sizeof out - 1) : 0;
    std::memcpy(out, text, n);
}

// The import's error: "FILE(LINE) CAUSE: TOKEN" in the scanner's box
// (acp_error_at; the line as an editor counts it).  Only the first error
// of an import is shown: one text per fault.  Returns -1.
int fail(const char* cause, const char* token = nullptr) {
    if (acp_error_count == g.errors_before)
        acp_error_at(cause, token);
    return -1;
}

// fail with the catalogue text of key and the current token.
int fail_key(const char* key) {
    return fail(text_of(key), acp_token_text);
}

// The position reading goes on from, and its line: a line feed already
// taken as the pushed character counts (a seek drops that character).
long tell(int* line) {
    const long pos = acp_tell(line);
    if (acp_pushed_char == '\n')
        ++*line;
    return pos;
}

// ---------------------------------------------------------------------------
// Value readers

int bad_number() {
    return fail_key("GXBADNUMBER");
}

// A number token as a 32-bit integer.
int read_int(int32_t* out) {
    if (acp_token() != ACP_NUMBER || acp_parse_number(acp_token_text, out) != 0)
        return bad_number();
    return 0;
}

// A number token as a double (the whole token text, no locale).
int read_real(double* out) {
    if (acp_token() != ACP_NUMBER)
        return bad_number();
    const char* b = acp_token_text;
    const char* e = b + std::strlen(b);
    auto r = std::from_chars(b, e, *out);
    if (r.ec != std::errc() || r.ptr != e || !std::isfinite(*out))
        return bad_number();
    return 0;
}

// A number times 65536, rounded to nearest, as a 16.16 value.
int read_fixed(int32_t* out) {
    double v;
    if (read_real(&v) != 0)
        return -1;
    double f = std::nearbyint(v * 65536.0);
    if (f < -2147483648.0 || f > 2147483647.0)
        return bad_number();
    *out = static_cast<int32_t>(f);
    return 0;
}

// One punctuation token (ACP_LPAREN, ACP_COMMA, ACP_RPAREN), else the
// error of key.
int expect(int code, const char* key) {
    return acp_token() == code ? 0 : fail_key(key);
}

// "(" n numbers separated by commas ")".
int read_list(int32_t* v, int n) {
    if (expect(ACP_LPAREN, "GXLPAREN") != 0)
        return -1;
    for (int i = 0; i < n; ++i) {
        if (i > 0 && expect(ACP_COMMA, "GXCOMMA") != 0)
            return -1;
        if (read_int(&v[i]) != 0)
            return -1;
    }
    return expect(ACP_RPAREN, "GXRPAREN");
}

// A quoted string token on no more than its own line, else the error of
// key ("GXSTRING" for a missing one); an unclosed string runs into the
// next line.
int read_string(const char* key = "GXSTRING") {
    if (acp_token() != ACP_STRING)
        return fail_key(key);
    if (std::strchr(acp_token_text, '\n'))
        return fail(text_of("GXOPENSTRING"), nullptr);
    return 0;
}

// ("face",w1,w2,w0,w3) into the 40-byte font record.
int read_font(uint8_t* buf) {
    if (expect(ACP_LPAREN, "GXLPAREN") != 0 || read_string("BAD_FONT_NAME") != 0)
        return -1;
    std::memset(buf, 0, 40);
    std::memcpy(buf, acp_token_text, strnlen(acp_token_text, 31));
    static const int order[4] = {1, 2, 0, 3};
    for (int slot : order) {
        int32_t w;
        if (expect(ACP_COMMA, "GXCOMMA") != 0 || read_int(&w) != 0)
            return -1;
        int16_t s = static_cast<int16_t>(w);
        std::memcpy(buf + 32 + 2 * slot, &s, 2);
    }
    return expect(ACP_RPAREN, "GXRPAREN");
}

// (x,y,x,y...) or (): the points (grown by 16 from 16), at most
// GX_MAX_POINTS.
int read_points(std::vector<GobjPoint>* pts) {
    if (expect(ACP_LPAREN, "GXLPAREN") != 0)
        return -1;
    pts->reserve(16);
    int t = acp_token();
    if (t == ACP_RPAREN)
        return 0;
    for (;;) {
        GobjPoint p{};
        if (t != ACP_NUMBER || acp_parse_number(acp_token_text, &p.x) != 0 ||
            acp_token() != ACP_COMMA || acp_token() != ACP_NUMBER ||
            acp_parse_number(acp_token_text, &p.y) != 0)
            break;
        if (pts->size() == GX_MAX_POINTS) // the most a drawing holds
            return fail(text_of("GXMANYPOINTS"), nullptr);
        if (pts->size() == pts->capacity())
            pts->reserve(pts->capacity() + 16);
        pts->push_back(p);
        t = acp_token();
        if (t == ACP_RPAREN)
            return 0;
        if (t != ACP_COMMA)
            break;
        t = acp_token();
    }
    return fail_key("INVALID_POINTS_LIST");
}

int read_object_list(ObjRecord** head, int anims);

// Reads a member's value and hands it to the object with message 8.
int read_member(ObjRecord* obj, const GxMember* m) {
    uint8_t buf[GX_VALUE_BUF] = {};
    int32_t v[4] = {};
    switch (m->type) {
    case GX_KW_SHORT: {
        if (read_int(v) != 0)
            return -1;
        int16_t s = static_cast<int16_t>(v[0]);
        std::memcpy(buf, &s, 2);
        break;
    }
    case GX_KW_LONG:
        if (read_int(v) != 0)
            return -1;
        std::memcpy(buf, v, 4);
        break;
    case GX_KW_FLOAT: {
        double d;
        if (read_real(&d) != 0)
            return -1;
        std::memcpy(buf, &d, 8);
        break;
    }
    case GX_KW_FIXED:
        if (read_fixed(v) != 0)
            return -1;
        std::memcpy(buf, v, 4);
        break;
    case GX_KW_FONT:
        if (read_font(buf) != 0)
            return -1;
        break;
    case GX_KW_FILL: { // (colour,background,pattern) into (pattern,0,colour,background)
        if (read_list(v, 3) != 0)
            return -1;
        const int32_t r[4] = {v[2], 0, v[0], v[1]};
        std::memcpy(buf, r, 16);
        break;
    }
    case GX_KW_BORDER: { // (colour,style,width) into (style,0,colour,width)
        if (read_list(v, 3) != 0)
            return -1;
        const int32_t r[4] = {v[1], 0, v[0], v[2]};
        std::memcpy(buf, r, 16);
        break;
    }
    case GX_KW_COORD:
        if (read_list(v, 2) != 0)
            return -1;
        std::memcpy(buf, v, 8);
        break;
    case GX_KW_RECT:
        if (read_list(v, 4) != 0)
            return -1;
        std::memcpy(buf, v, 16);
        break;
    case GX_KW_COORDLIST: {
        std::vector<GobjPoint> pts;
        if (read_points(&pts) != 0)
            return -1;
        // The byte size as the unsigned 16-bit length of message 8.
        gx_set_member(g.drawing, obj, m, pts.empty() ? nullptr : pts.data(),
                      static_cast<int16_t>(uint16_t(pts.size() * sizeof(GobjPoint))));
        return 0;
    }
    case GX_KW_STRING:
    case GX_KW_STRPTR: {
        if (read_string() != 0)
            return -1;
        // The text padded with zeros to a value buffer, and the pointer to
        // it in a zeroed block as long: a class taking the attribute for a
        // record, or reading the length's bytes, reads inside them.
        std::string text = acp_token_text;
        const size_t n = text.size();
        const size_t room = std::max(n, size_t(GX_VALUE_BUF)) + 1;
        text.resize(room, '\0');
        char* p = text.data();
        if (m->type == GX_KW_STRING) {
            std::vector<uint8_t> place(room, 0);
            std::memcpy(place.data(), &p, sizeof p);
            gx_set_member(g.drawing, obj, m, place.data(), static_cast<int16_t>(n));
        } else {
            gx_set_member(g.drawing, obj, m, p, static_cast<int16_t>(n));
        }
        return 0;
    }
    case GX_KW_OBJLIST: {
        if (acp_token() != GX_KW_BEGIN)
            return fail_key("GXBEGIN");
        ObjRecord* head = nullptr;
        int n = read_object_list(&head, animations());
        if (n < 0) {
            while (head) {
                ObjRecord* next = head->next;
                gobj_destroy(g.drawing, head);
                head = next;
            }
            return -1;
        }
        gx_set_member(g.drawing, obj, m, head, static_cast<int16_t>(n));
        return 0;
    }
    default: // object, or a type without a value form
        return fail(text_of("GXNOVALUEFORM"), m->name);
    }
    gx_set_member(g.drawing, obj, m, buf, static_cast<int16_t>(gx_member_length(m->type)));
    return 0;
}

// ---------------------------------------------------------------------------
// Animations

const AntDef* find_antdef(int ct_id) {
    for (const AntDef& a : g.antdefs)
        if (a.table && a.table->id == ct_id)
            return &a;
    return nullptr;
}

// Copies text into out, room bytes at most with the terminator (room > 0).
void copy_text(char* out, size_t room, const char* text) {
    const size_t n = strnlen(text, room - 1);
    std::memcpy(out, text, n);
    out[n] = '\0';
}

// Replaces old tag names in a field text (nothing while no tag is renamed).
void substitute_names(FieldDesc* field, char* text, size_t room) {
    char out[ACP_TOKEN_SIZE];
    copy_text(out, sizeof out, text);
    if (gx_substitute_new_tag_name(field, out) == 1)
        copy_text(text, room, out);
}

void set_field_text(FieldDesc* f, const char* text) {
    if (!f || !f->value)
        return;
    copy_text(f->value, static_cast<size_t>(f->width) + 1, text);
}

// True when another quoted string stands on the current line; it is read
// then (acp_token_text).  Otherwise the scanner is left where it was.
bool next_quoted_on_line() {
    int line = 0;
    const long pos = acp_tell(&line);
    const int pushed = acp_pushed_char;
    if (acp_read_quoted() == 0)
        return true;
    acp_seek(pos, line);
    acp_pushed_char = pushed;
    return false;
}

// Reads the TVO entries standing on its line: as many as its entry count,
// then any further ones the line holds (the template table carries no count
// column, so our own writer's entries follow a count of 0).
int read_tvo_entries(ObjRecord* tvo) {
    int n = tvo_get_entry_count(tvo);
    for (int i = 0;; ++i) {
        if (i >= n && !next_quoted_on_line())
            break;
        std::string v[4];
        for (int k = 0; k < 4; ++k) {
            if ((k > 0 || i < n) && acp_read_quoted() != 0)
                return fail_key("GXVALUE");
            v[k] = acp_token_text;
        }
        char name[33], value[64], text[33];
        std::snprintf(name, sizeof name, "%s", v[0].c_str());
        std::snprintf(value, sizeof value, "%s", v[1].c_str());
        std::snprintf(text, sizeof text, "%s", v[2].c_str());
        int32_t flags = 0;
        acp_parse_number(v[3].c_str(), &flags);
        tvo_add(tvo, name, value, text, static_cast<uint16_t>(flags));
    }
    return 0;
}

void attach(ObjRecord* owner, ObjRecord* anim) {
    anim->parent = owner;
    gobj_append(&owner->first_attached, anim);
    owner->attached_count++;
}

int read_anim_list(ObjRecord* owner, ObjRecord* top, int anims);

// One animation line after its class word.  0 read (or skipped), -1 failure.
int read_animation(ObjRecord* owner, ObjRecord* top, ObjRecord** last) {
    ObjRecord* anim = gobj_create(g.drawing, acp_token_text);
    if (!anim || gobj_type(anim) == GT_DUMMY) {
        gobj_destroy(g.drawing, anim);
        return fail_key("GXNOCLASS");
    }
    if (acp_pushed_char == ';')
        acp_pushed_char = 0;
    int type = gobj_type(anim);
    if (type == GT_CTOBJ) {
        int r = gx_read_ctobj(g.drawing, owner, anim);
        if (r == -1)
            return -1;
        if (r == -2) {
            acp_skip_line();
            return 0;
        }
        attach(owner, anim);
        *last = anim;
        return 0;
    }
    if (type != GT_TVR)
        g.replaced.clear();
    const AntDef* def = find_antdef(anim_kind_to_ct_id(type));
    if (!def && type != GT_TSO) {
        const std::string cls = acp_token_text;
        gobj_destroy(g.drawing, anim);
        return fail(text_of("GXNOANTDEF"), cls.c_str());
    }
    // The identifier and every value after a comma are double-quoted
    // strings of the line: anything else is refused, not dropped.
    if (acp_read_quoted() != 0) {
        gobj_destroy(g.drawing, anim);
        return fail(text_of("GXQUOTED"), nullptr);
    }
    copy16(anim->id, acp_token_text);
    if (def) {
        anim_load_field_defaults(def->table);
        for (FieldDesc* f : def->fields) {
            if (acp_pushed_char != ',')
                break;
            acp_pushed_char = 0;
            if (acp_read_quoted() != 0) {
                gobj_destroy(g.drawing, anim);
                return fail(text_of("GXQUOTED"), nullptr);
            }
            if (f) {
                substitute_names(f, acp_token_text, sizeof acp_token_text);
                set_field_text(f, acp_token_text);
            }
        }
    }
    anim->parent = owner;
    // A cross-reference that cannot be written fails the read (after the
    // animation is attached: the drawing keeps what was read).
    int xref_rc = 0;
    if (def) {
        def->table->current_object = anim;
        def->table->current_drawing = g.drawing;
        xref_rc = anim_xref_record(def->table, 1);
        anim_record_to_object(def->table, anim);
    }
    if (type == GT_TVR) {
        char resolved[64] = {};
        GobjAttrReq r{1994, 0, resolved};
        gobj_send(g.drawing, anim, GOM_GET_ATTR, &r);
        resolved[48] = '\0';
        for (const std::string& old : g.replaced)
            if (old == resolved) {
                host_import_note_tvr(owner->id);
                gobj_destroy(g.drawing, anim);
                return 0;
            }
    }
    anim->parent = nullptr;
    attach(owner, anim);
    *last = anim;
    if (type == GT_TVO) {
        if (read_tvo_entries(anim) != 0)
            return -1;
        owner->flags |= GOBJ_F_TEMPLATE;
    } else if (type == GT_TVR) {
        ObjRecord* p = owner->parent;
        if (p && gobj_type(p) == GT_CHART)
            p = p->parent;
        if (p)
            p->flags |= GOBJ_F_TEMPLATE;
    }
    (void)top;
    return xref_rc != 0 ? -1 : 0;
}

int read_anim_list(ObjRecord* owner, ObjRecord* top, int anims) {
    if (acp_token() != GX_KW_BEGIN)
        return fail_key("GXBEGIN");
    ObjRecord* last = nullptr;
    int count = 0;
    while (acp_scan() == ACP_WORD) {
        if (strcasecmp(acp_token_text, "antlist") == 0) {
            if (!last && anims)
                return fail_key("INVALID_FORMAT");
            if (last && read_anim_list(last, top, anims) != 0)
                return fail_key("INVALID_FORMAT");
            if (!last && read_anim_list(owner, top, anims) != 0)
                return -1;
            continue;
        }
        if (strcasecmp(acp_token_text, "END") == 0)
            break;
        if (!anims) {
            acp_skip_line();
            continue;
        }
        int before = owner->attached_count;
        if (read_animation(owner, top, &last) != 0)
            return -1;
        count += owner->attached_count - before;
    }
    if (count > 0)
        owner->flags |= GOBJ_F_DYNAMIC | GOBJ_F_SCRIPTED;
    return 0;
}

// ---------------------------------------------------------------------------
// Objects

void apply_root_rule(ObjRecord* obj) {
    int t = gobj_type(obj);
    if (t == GT_ROOT || t == GT_RTGPRINT || t == GT_RTGBEEP)
        copy16(obj->id, "ROOT");
}

// A malformed fixed record (fill, border, bounds, origin, rotate, name,
// localname) fails the block: its value would be lost.
int read_object_block(ObjRecord* obj, int anims) {
    if (acp_token() != GX_KW_BEGIN)
        return fail_key("GXBEGIN");
    const GxType* type = gx_find_type(obj->cls ? obj->cls->name : "");
    for (;;) {
        int t = acp_token();
        int32_t v[4] = {};
        switch (t) {
        case GX_KW_END:
            return 0;
        case ACP_EOF:
            return fail_key("GXEND");
        case GX_KW_FILL:
            if (read_list(v, 3) != 0)
                return -1;
            obj->fill = FillRecord{uint32_t(v[2]), 0, uint32_t(v[0]), uint32_t(v[1])};
            continue;
        case GX_KW_BORDER:
            if (read_list(v, 3) != 0)
                return -1;
            obj->line.colour = v[0];
            obj->line.style = v[1];
            obj->line.width = v[2];
            continue;
        case GX_KW_BOUNDS:
            if (read_list(v, 4) != 0)
                return -1;
            obj->rect = ObjRect{v[0], v[1], v[2], v[3]};
            continue;
        case GX_KW_ORIGIN:
            if (read_list(v, 2) != 0)
                return -1;
            obj->origin_x = v[0];
            obj->origin_y = v[1];
            continue;
        case GX_KW_ROTATE:
            if (read_fixed(v) != 0)
                return -1;
            obj->rotation = v[0];
            continue;
        case GX_KW_NAME:
            if (read_string() != 0)
                return -1;
            copy16(obj->id, acp_token_text);
            apply_root_rule(obj);
            copy16(obj->name, obj->id);
            if (obj->name[0] == '#')
                obj->name[0] = 'z';
            continue;
        case GX_KW_LOCALNAME:
            if (read_string() != 0)
                return -1;
            copy16(obj->name, acp_token_text);
            apply_root_rule(obj);
            continue;
        case GX_KW_ANTLIST:
            if (read_anim_list(obj, obj, anims) != 0)
                return -1;
            if (g.drawing->objects)
                g.drawing->objects->flags |= GOBJ_F_SCRIPTED;
            continue;
        default:
            break;
        }
        const GxMember* m = type ? gx_find_member(type, acp_token_text) : nullptr;
        if (!m)
            return fail_key("GXMEMBER");
        if (read_member(obj, m) != 0)
            return -1;
    }
}

int read_object_list(ObjRecord** head, int anims) {
    int count = 0;
    // Appended at a tail kept here: a drawing may hold many thousand objects.
    ObjRecord* tail = *head;
    while (tail && tail->next)
        tail = tail->next;
    for (;;) {
        int t = acp_token();
        if (t == GX_KW_END)
            return count;
        if ((t != ACP_WORD && t != ACP_STRING && t < 400) || !gx_find_type(acp_token_text))
            return fail_key(t == ACP_EOF ? "GXEND" : "GXTYPE");
        ObjRecord* obj = gobj_create(g.drawing, acp_token_text);
        if (!obj)
            return fail_key("GXNOCLASS");
        obj->next = nullptr;
        obj->prev = tail;
        if (tail)
            tail->next = obj;
        else
            *head = obj;
        tail = obj;
        ++count;
        if (read_object_block(obj, anims) != 0)
            return -1;
    }
}

// Parent and previous links over a list and everything below it.
void relink(DrawingRecord* d, ObjRecord* first, ObjRecord* parent) {
    ObjRecord* prev = nullptr;
    for (ObjRecord* o = first; o; o = o->next) {
        o->parent = parent;
        o->prev = prev;
        prev = o;
        relink(d, o->first_attached, o);
        if (gobj_type(o) == GT_COMPOSITE)
            relink(d, gobj_group_first(o, nullptr), o);
    }
}

// ---------------------------------------------------------------------------
// Header

// Skips a tag block: the lines up to and with the first whose first token
// is TAGEND.
void skip_tag_block() {
    acp_skip_line();
    for (;;) {
        int t = acp_token();
        if (t == ACP_EOF)
            return;
        bool end = t == GX_KW_TAGEND;
        acp_skip_line();
        if (end)
            return;
    }
}

// 0 at a block start, -1 otherwise.
int read_header(long* p1, int* p1_line) {
    for (;;) {
        int t = acp_token();
        int32_t v[2];
        switch (t) {
        case GX_KW_BEGIN:
            return 0;
        case GX_KW_ATTRIBUTES:
            if (read_int(v) != 0)
                return -1;
            g.drawing->window_flags = uint32_t(v[0]);
            break;
        case GX_KW_PAGE:
            if (read_list(v, 2) != 0)
                return -1;
            g.drawing->design_width = v[0];
            g.drawing->design_height = v[1];
            break;
        case GX_KW_NPAGES:
            if (read_int(v) != 0)
                return -1;
            g.drawing->page_count = int16_t(v[0]);
            break;
        case GX_KW_PALETTE: {
            g.palette.clear();
            g.have_palette = true;
            if (expect(ACP_LPAREN, "GXLPAREN") != 0)
                return -1;
            int c = acp_token();
            while (c != ACP_RPAREN) {
                int32_t x;
                if (c != ACP_NUMBER || acp_parse_number(acp_token_text, &x) != 0)
                    return bad_number();
                g.palette.push_back(x);
                c = acp_token();
                if (c == ACP_COMMA)
                    c = acp_token();
                else if (c != ACP_RPAREN)
                    return fail_key("GXRPAREN");
            }
            break;
        }
        case GX_KW_VERSION:
            if (read_int(v) != 0)
                return -1;
            break;
        case GX_KW_WINDOW: {
            int w = acp_token();
            if (w != ACP_STRING && w != ACP_WORD)
                return fail_key("GXSTRING");
            char name[17];
            copy_text(name, sizeof name, acp_token_text);
            drw_set_info_name(g.drawing, name);
            break;
        }
        // A definition line's result is not looked at (an antdef line of an
        // unknown table fails the first animation of that table); one
        // whose error was shown ends the header.
        case GX_KW_TAGDEF:
            gx_read_tagdef(g.flags);
            if (g.flags & GX_ALL_CONFIG)
                *p1 = tell(p1_line);
            break;
        case GX_KW_ANTDEF:
            gx_read_antdef(g.flags);
            break;
        case GX_KW_TAGREC:
            gx_read_tagrec(g.flags);
            break;
        case GX_KW_CTDEF:
            gx_read_ctdef(g.flags);
            break;
        case GX_KW_TAGBEGIN:
            skip_tag_block();
            break;
        default:
            return fail_key(t == ACP_EOF ? "GXNOBEGIN" : "GXHEADER");
        }
        if (acp_error_count != g.errors_before)
            return -1;
    }
}

// The bitmap's file: <app>/<domain>/drw/ and the base name of the import
// file (over "/" and "\") with ".bmp" for its extension; empty when that
// name is no plain file name.
std::string bitmap_target(const std::string& import_path) {
    size_t cut = import_path.find_last_of("/\\");
    std::string base = cut == std::string::npos ? import_path : import_path.substr(cut + 1);
    if (base.empty() || base == "." || base == "..")
        return std::string();
    size_t dot = base.find_last_of('.');
    base = (dot == std::string::npos ? base : base.substr(0, dot)) + ".bmp";
    if (base == ".bmp")
        return std::string();
    char app[4096];
    anim_app_dir(app, sizeof app);
    std::string domain = anim_xref_domain;
    if (domain.empty() || domain.find_first_of("/\\") != std::string::npos || domain == "." ||
        domain == "..")
        return std::string();
    for (char& c : domain)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return std::string(app) + "/" + domain + "/drw/" + base;
}

// The bitmap section, when the next token starts one: its bytes are staged
// for the bitmap's file (gx_commit_stage_file).  A section that does not
// hold its bytes in full, or holds a character outside the encoding, fails
// the import and the earlier bitmap stays.  0 (also for none); -1 after
// the error.
int read_bitmap() {
    if (acp_token() != GX_KW_WP_BEGIN)
        return 0;
    int32_t size;
    if (acp_token() != ACP_NUMBER || acp_parse_number(acp_token_text, &size) != 0 || size < 0 ||
        size > 256 * 1024 * 1024)
        return fail_key("GXBITMAPSIZE");
    std::string target = bitmap_target(g.path);
    if (target.empty())
        return 0;
    std::vector<uint8_t> bytes(size_t(size), 0);
    size_t done = 0;
    while (done < bytes.size()) {
        if (acp_token() != ACP_STRING) {
            char cause[256];
            std::snprintf(cause, sizeof cause, text_of("GXBITMAPSHORT"), (long)done, (long)size);
            return fail(cause, acp_token_text);
        }
        long n = gx_bitmap_decode(acp_token_text, std::strlen(acp_token_text),
                                  bytes.data() + done, bytes.size() - done);
        if (n < 0)
            return fail(text_of("GXBITMAPCHAR"), nullptr);
        done += size_t(n);
    }
    if (gx_commit_stage_file(target.c_str(), bytes.data(), bytes.size()) != 0) {
        const int e = errno;
        char cause[512];
        std::snprintf(cause, sizeof cause, text_of("GXBITMAPWRITE"), target.c_str());
        return fail(cause, std::strerror(e));
    }
    return 0;
}

void reset_state() {
    g = ImportState{};
    gobj_import_running = 0;
}

} // namespace

// ---------------------------------------------------------------------------

int gx_import_message(const char* caption, const char* text, int fault) {
    if (fault && acp_error_count != g.errors_before)
        return -1;
    char line[1024];
    std::snprintf(line, sizeof line, "%s(%d) %s", g.path.c_str(), acp_line() + 1, text ? text : "");
    if (fault)
        acp_error_count++;
    host_show_message(line, text_of(caption));
    return -1;
}

void gx_show_error(const char* text, const char* arg) {
    host_error_box(text ? text : "", arg && *arg ? arg : "ERROR");
}

void gx_add_antdef(TableDesc* table, const std::vector<FieldDesc*>& fields) {
    AntDef d;
    d.table = table;
    d.fields = fields;
    g.antdefs.insert(g.antdefs.begin(), d);
}

void gx_note_replaced_name(const char* name) {
    char n[50];
    std::snprintf(n, sizeof n, "%s", name ? name : "");
    g.replaced.push_back(n);
}

int gx_import(DrawingRecord* drawing, const char* path, int flags) {
    if (!drawing || !path || gx_load_types() != 0 || acp_open(path) != 0)
        return -1;
    reset_state();
    gx_free_tag_import();
    g.drawing = drawing;
    g.flags = flags;
    g.path = path;
    gobj_import_running = 1;
    // The import is one change of the application: its own, or the
    // caller's when one is under way.
    const bool own_commit = gx_commit_begin() == 0;
    drawing->version = 0x308;
    const AcpKeyword* saved_keywords = acp_keywords;
    acp_keywords = gx_keywords;
    const int saved_origin = acp_line_origin;
    acp_line_origin = 1;
    g.errors_before = acp_error_count;
    int p1_line = 0;
    long p1 = acp_tell(&p1_line);

    bool failed = false;
    // The cross-references the animations and scripts enter are part of
    // the change.
    TableDesc* xref = tagdb_table(TAGDB_XREF);
    if (xref && xref->open && gx_commit_join(xref) != 0)
        failed = fail(text_of("GXTABLE"), xref->name) != 0;
    if (!failed && (read_header(&p1, &p1_line) != 0 || gx_settle_member_names() != 0))
        failed = true;
    if (!failed) {
        host_import_begin();
        int n = read_object_list(&drawing->objects, animations());
        int count = 0;
        for (ObjRecord* o = drawing->objects; o; o = o->next)
            ++count;
        drawing->object_count = count;
        if (n < 1)
            failed = true;
        if (!failed && g.have_palette && drawing->objects) {
            std::vector<uint32_t> colours(g.palette.begin(), g.palette.end());
            GobjQuery q{0, int16_t(colours.size() * 4), colours.data()};
            gobj_send(drawing, drawing->objects, GOM_SET, &q);
        }
    }
    g.palette.clear();
    if (!failed && gx_write_imported_tags(flags) != 0)
        failed = true;
    // Parent and previous links over the whole tree, whatever the file held.
    relink(drawing, drawing->objects, nullptr);
    if (!failed && (flags & GX_ALL_CONFIG)) {
        int line = 0;
        long p2 = tell(&line);
        failed = gx_read_tag_blocks(p1, p1_line) != 0;
        acp_seek(p2, line);
        acp_pushed_char = 0;
        acp_pushed_token = 0;
    }
    if (!failed) {
        for (ObjRecord* o = drawing->objects; o; o = o->next)
            tvo_merge_subtree(o);
        failed = read_bitmap() != 0;
    }
    acp_close();
    acp_keywords = saved_keywords;
    acp_line_origin = saved_origin;
    int result = failed ? -1 : 0;
    if (!failed && animations())
        result = gup_script().import_drawing_scripts(drawing, path);
    gx_free_tag_import();
    reset_state();
    if (own_commit && gx_commit_end(result == 0) != 0 && result == 0) {
        const int e = errno;
        host_error_box((path + std::string(": ") + text_of("GXCOMMIT") + " " + std::strerror(e)).c_str(),
                       text_of("SPIMPERR"));
        result = -1;
    }
    return result;
}

int gx_import_scripts(const char* domain, const char* library, const char* path, int flags) {
    if (gx_load_types() != 0 || acp_open(path) != 0)
        return -1;
    reset_state();
    gx_free_tag_import();
    g.flags = flags;
    g.path = path;
    gobj_import_running = 1;
    const bool own_commit = gx_commit_begin() == 0;
    const AcpKeyword* saved_keywords = acp_keywords;
    acp_keywords = gx_keywords;
    const int saved_origin = acp_line_origin;
    acp_line_origin = 1;
    g.errors_before = acp_error_count;
    int t;
    for (;;) {
        t = acp_token();
        if (t == GX_KW_TAGDEF)
            gx_read_tagdef(flags);
        else if (t == GX_KW_TAGREC)
            gx_read_tagrec(flags);
        else
            break;
    }
    // A tag line whose error was shown fails the import.
    bool good = acp_error_count == g.errors_before && (t == ACP_WORD || t == ACP_STRING) &&
                (strcasecmp(acp_token_text, "Scrivane") == 0 ||
                 strcasecmp(acp_token_text, "SCV_BEGIN") == 0);
    if (!good && acp_error_count == g.errors_before)
        fail_key("GXSCVBEGIN");
    acp_close();
    acp_keywords = saved_keywords;
    acp_line_origin = saved_origin;
    int result = -1;
    if (good && gx_write_imported_tags(flags) != 0)
        good = false;
    if (good) {
        result = gup_script().import_library(domain, library, path);
    }
    gx_free_tag_import();
    reset_state();
    if (own_commit && gx_commit_end(result == 0) != 0 && result == 0)
        result = -1;
    return result;
}
