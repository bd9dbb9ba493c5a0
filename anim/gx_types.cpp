// gx_types: keyword table, type table, member requests and the bitmap
// encoding of the interchange format.
#include "anim/gx.h"

#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <strings.h>
#include <vector>

#include "anim/animtag.h"
#include "base/msg.h"
#include "graphics/gobj.h"
#include "graphics/gobj_class.h"
#include "graphics/tvo.h"
#include "platform/os/osl.h"

// Reads a text file of type definitions into a linked table, asks drawing objects for the members
// those types describe, and turns the answers into text. gx_load_types fills the table, and
// gx_find_type and gx_find_member look names up in it. A found member goes to gx_query_member,
// whose GxValue is then passed to gx_append_member or gx_write_member and released with
// gx_value_free. Table and failure flag are file-wide state that gx_free_types resets. The bitmap
// functions stand apart and convert raw bytes to printable characters and back.
const AcpKeyword gx_keywords[] = {
    {"begin", GX_KW_BEGIN},
    {"end", GX_KW_END},
    {"short", GX_KW_SHORT},
    {"long", GX_KW_LONG},
    {"float", GX_KW_FLOAT},
    {"fixed", GX_KW_FIXED},
    {"font", GX_KW_FONT},
    {"fill", GX_KW_FILL},
    {"border", GX_KW_BORDER},
    {"object", GX_KW_OBJECT},
    {"objlist", GX_KW_OBJLIST},
    {"coord", GX_KW_COORD},
    {"coordlist", GX_KW_COORDLIST},
    {"attributes", GX_KW_ATTRIBUTES},
    {"page", GX_KW_PAGE},
    {"npages", GX_KW_NPAGES},
    {"name", GX_KW_NAME},
    {"bounds", GX_KW_BOUNDS},
    {"origin", GX_KW_ORIGIN},
    {"rotate", GX_KW_ROTATE},
    {"rect", GX_KW_RECT},
    {"rectangle", GX_KW_RECT},
    {"string", GX_KW_STRING},
    {"strptr", GX_KW_STRPTR},
    {"palette", GX_KW_PALETTE},
    {"version", GX_KW_VERSION},
    {"tagdef", GX_KW_TAGDEF},
    {"antdef", GX_KW_ANTDEF},
    {"tagrec", GX_KW_TAGREC},
    {"antlist", GX_KW_ANTLIST},
    {"window", GX_KW_WINDOW},
    {"ctdef", GX_KW_CTDEF},
    {"ctrec", GX_KW_CTREC},
    {"tagbegin", GX_KW_TAGBEGIN},
    {"tagend", GX_KW_TAGEND},
    {"localname", GX_KW_LOCALNAME},
    {"wp_begin", GX_KW_WP_BEGIN},
    {"wp_end", GX_KW_WP_END},
    {nullptr, 0},
};

// Returns the first word with the code, so GX_KW_RECT gives "rect" because that entry stands
// before "rectangle". An unknown code gives null.
const char* gx_keyword_text(int code) {
    for (const AcpKeyword* k = gx_keywords; k->word; ++k)
        if (k->code == code)
            return k->word;
    return nullptr;
}

// read_body uses this to decide which keywords may stand as the type on a member line.
int gx_is_member_type(int code) {
    switch (code) {
    case GX_KW_SHORT:
    case GX_KW_LONG:
    case GX_KW_FLOAT:
    case GX_KW_FIXED:
    case GX_KW_FONT:
    case GX_KW_FILL:
    case GX_KW_BORDER:
    case GX_KW_OBJECT:
    case GX_KW_OBJLIST:
    case GX_KW_COORD:
    case GX_KW_COORDLIST:
    case GX_KW_RECT:
    case GX_KW_STRING:
    case GX_KW_STRPTR:
        return 1;
    default:
        return 0;
    }
}

// Sizes are bytes of the binary value and agree with the offsets gx_append_member reads: a rect is
// four 32-bit numbers, a font 32 face bytes plus four 16-bit numbers. Types without a fixed size,
// such as strings and coordlist, give -1.
int gx_member_length(int type) {
    switch (type) {
    case GX_KW_SHORT:
        return 2;
    case GX_KW_LONG:
    case GX_KW_FIXED:
        return 4;
    case GX_KW_FLOAT:
    case GX_KW_COORD:
        return 8;
    case GX_KW_FILL:
    case GX_KW_BORDER:
    case GX_KW_RECT:
        return 16;
    case GX_KW_FONT:
        return 40;
    default:
        return -1;
    }
}

// ---------------------------------------------------------------------------
// Type table

namespace {

GxType* g_types = nullptr; // the loaded types, last-defined first
bool g_failed = false;     // a load failed: the file is not read again

// Copies at most GX_NAME_CHARS characters of text into a name field.
void copy_name(char (&out)[GX_NAME_CHARS + 1], const char* text) {
    // A null text becomes an empty name, and a longer one is cut at GX_NAME_CHARS, which leaves
    // room for the terminator.
    size_t n = text ? strnlen(text, GX_NAME_CHARS) : 0;
    std::memcpy(out, text ? text : "", n);
    out[n] = '\0';
}

void free_members(GxMember* m) {
    while (m) {
        GxMember* next = m->next;
        delete m;
        m = next;
    }
}

// Reads the body of a type after its name: "{" members "}".  0, or -1 with
// the error shown.
int read_body(GxType* type) {
    if (acp_token() != GX_KW_BEGIN) {
        acp_expected("BEGIN");
        return -1;
    }
    for (;;) {
        int t = acp_token();
        if (t == GX_KW_END)
            return 0;
        if (t == ACP_EOF) {
            acp_expected("END");
            return -1;
        }
        // The name is copied before the next acp_token call because acp_token_text then holds the
        // number. Nothing but the end keyword and end of file is refused here, so a member may be
        // named like a keyword, for instance "font".
        char name[GX_NAME_CHARS + 1];
        copy_name(name, acp_token_text);
        if (acp_token() != ACP_NUMBER) {
            acp_expected("NUMBER");
            return -1;
        }
        int32_t attr = 0;
        acp_parse_number(acp_token_text, &attr);
        int kind = acp_token();
        if (!gx_is_member_type(kind)) {
            animtag_load_messages();
            acp_expected(msg_lookup("MemberType"));
            return -1;
        }
        auto* m = new (std::nothrow) GxMember{};
        if (!m) {
            acp_nomem("member");
            return -1;
        }
        copy_name(m->name, name);
        m->attr = static_cast<int16_t>(attr);
        m->type = static_cast<int16_t>(kind);
        // Members are pushed at the front, so the list runs in reverse file order and
        // gx_find_member meets the later of two equal names first.
        m->next = type->members;
        type->members = m;
    }
}

// Reads the types of the open file into the table; the load's result.
int read_types() {
    // Counts the complete types. The result is 0 with at least one, 1 with none and -1 when a body
    // or an allocation fails. A stray token between types ends the reading but keeps what was
    // read: two types followed by a number still give 0.
    int good = 0;
    for (;;) {
        int t = acp_token();
        if (t == ACP_EOF)
            break;
        if (t != ACP_WORD && t != ACP_STRING) {
            acp_expected("TYPE");
            break;
        }
        auto* type = new (std::nothrow) GxType{};
        if (!type) {
            acp_nomem("type");
            return -1;
        }
        copy_name(type->name, acp_token_text);
        if (read_body(type) != 0) {
            // The type is not linked into g_types yet, so gx_free_types could not reach it and it
            // has to be released here.
            free_members(type->members);
            delete type;
            return -1;
        }
        type->next = g_types;
        g_types = type;
        ++good;
    }
    return good > 0 ? 0 : 1;
}

} // namespace

// Returns 0 when the table is ready, 1 when the path is too long, the file does not open or it
// defines no type, and -1 after a failed read. A result of 1 leaves no mark, so the next call
// tries again, while -1 is repeated until gx_free_types is called.
int gx_load_types(void) {
    if (g_failed)
        return -1;
    if (g_types)
        return 0;
    const char* root = osl_getenv("QVROOT");
    char path[129];
    int n = std::snprintf(path, sizeof path, "%s/drw/types.txt", root ? root : "");
    // snprintf returns the length it needed, so a path over 128 characters is refused instead of
    // being opened in cut form.
    if (n < 0 || n >= static_cast<int>(sizeof path))
        return 1;
    if (acp_open(path) != 0)
        return 1;
    // The scanner's keyword table is global, so it is swapped for the time of the read and put
    // back before the result is looked at, on failure too.
    const AcpKeyword* saved = acp_keywords;
    acp_keywords = gx_keywords;
    int r = read_types();
    acp_keywords = saved;
    acp_close();
    if (r < 0) {
        // The order matters: gx_free_types clears g_failed, so the flag has to be set after it.
        gx_free_types();
        g_failed = true;
    }
    return r;
}

GxType* gx_types(void) {
    return g_types;
}

namespace {

// Names equal ignoring case; the first characters are compared first (a
// lookup per object and per member line).
bool same_name(const char* a, const char* b) {
    // The casts are needed because tolower is undefined for negative values, which a plain char
    // above 127 can have.
    return (tolower((unsigned char)a[0]) == tolower((unsigned char)b[0])) && strcasecmp(a, b) == 0;
}

} // namespace

// The table keeps ownership of the result, which is valid until gx_free_types. With two types of
// one name the later definition is found, as it stands nearer the front.
GxType* gx_find_type(const char* name) {
    for (GxType* t = g_types; t && name; t = t->next)
        if (same_name(t->name, name))
            return t;
    return nullptr;
}

// A null type gives null, so the result of gx_find_type can be passed on unchecked.
GxMember* gx_find_member(const GxType* type, const char* name) {
    for (GxMember* m = type ? type->members : nullptr; m && name; m = m->next)
        if (same_name(m->name, name))
            return m;
    return nullptr;
}

// Pointers obtained from gx_types, gx_find_type or gx_find_member dangle after this. Clearing
// g_failed lets the next gx_load_types read the file again.
void gx_free_types(void) {
    while (g_types) {
        GxType* next = g_types->next;
        free_members(g_types->members);
        delete g_types;
        g_types = next;
    }
    g_failed = false;
}

// ---------------------------------------------------------------------------
// Member requests

namespace {

constexpr int16_t GX_POINTS_ATTR = 768; // the point list of a POLYGON
constexpr int16_t GX_COUNT_ATTR = 770;  // its point count

int query_points(DrawingRecord* drawing, ObjRecord* obj, const GxMember* member,
                 GxValue* value) {
    int count = 0;
    // The point list has its count asked first to size the buffer. Other coordlist members keep
    // count 0 and get room for GX_MIN_POINTS.
    if (member->attr == GX_POINTS_ATTR) {
        int16_t n = 0;
        GobjQuery q = {GX_COUNT_ATTR, 2, &n};
        gobj_send(drawing, obj, GOM_QUERY, &q);
        count = n;
    }
    if (count < 0 || count > GX_MAX_POINTS)
        return -1;
    int room = count > GX_MIN_POINTS ? count : GX_MIN_POINTS;
    if (room > GX_MAX_POINTS)
        room = GX_MAX_POINTS;
    // Zeroed memory makes points the class leaves unfilled read as 0,0. The block passes to
    // value->points and is released by gx_value_free.
    auto* points = static_cast<GobjPoint*>(std::calloc(static_cast<size_t>(room), sizeof(GobjPoint)));
    if (!points)
        return -1;
    // The byte size as the unsigned 16-bit length (8191 points: 65528).
    GobjQuery q = {member->attr, static_cast<int16_t>(uint16_t(room * 8)), points};
    int r = gobj_send(drawing, obj, GOM_QUERY, &q);
    value->points = points;
    value->data = points;
    value->length = q.aux;
    // The reply is taken as the number of points and clamped to 0..room, so gx_append_member stays
    // inside the buffer: with room for 10, a reply of 12 becomes 10 and -1 becomes 0.
    value->result = r < 0 ? 0 : (r > room ? room : r);
    return 0;
}

} // namespace

int gx_query_member(DrawingRecord* drawing, ObjRecord* obj, const GxMember* member,
                    GxValue* value) {
    // Clearing comes before the first return, so even after -1 the value can be handed to
    // gx_value_free.
    std::memset(value, 0, sizeof *value);
    value->data = value->buf;
    if (!member)
        return -1;
    if (member->type == GX_KW_COORDLIST)
        return query_points(drawing, obj, member, value);
    GobjQuery q = {member->attr, GX_VALUE_BUF, value->buf};
    value->result = gobj_send(drawing, obj, GOM_QUERY, &q);
    // The class may fill buf or put a pointer of its own into q.value. Comparing data with buf
    // later tells the two apart, as answered_text does. The return of 0 means the query was sent;
    // the class's own reply is in value->result.
    value->data = q.value;
    value->length = q.aux;
    return 0;
}

void gx_value_free(GxValue* value) {
    if (!value)
        return;
    std::free(value->points);
    // For a coordlist data and points are the same block, so data must go back to buf. A pointer
    // supplied by the class differs from points and is neither freed nor changed.
    if (value->data == value->points)
        value->data = value->buf;
    value->points = nullptr;
}

int gx_set_member(DrawingRecord* drawing, ObjRecord* obj, const GxMember* member, void* data,
                  int16_t length) {
    if (!member)
        return 0;
    GobjQuery q = {member->attr, length, data};
    return gobj_send(drawing, obj, GOM_SET, &q);
}

// ---------------------------------------------------------------------------
// Value forms

namespace {

void put_int(std::string* out, int32_t v) {
    // The longest value, -2147483648, takes 11 characters, so the conversion cannot run out of
    // space. to_chars writes no terminator, hence the explicit length.
    char buf[16];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out->append(buf, static_cast<size_t>(r.ptr - buf));
}

// "(" the numbers separated by commas ")".
void put_list(std::string* out, const int32_t* v, size_t n) {
    out->push_back('(');
    for (size_t i = 0; i < n; ++i) {
        if (i > 0)
            out->push_back(',');
        put_int(out, v[i]);
    }
    out->push_back(')');
}

template <class T> T read_at(const uint8_t* buf, size_t offset) {
    T v;
    // Copying the bytes avoids a misaligned or wrongly typed access at arbitrary offsets in the
    // buffer.
    std::memcpy(&v, buf + offset, sizeof v);
    return v;
}

void put_font(std::string* out, const uint8_t* buf) {
    char face[33];
    // A face name may fill its 32 bytes without a zero, so the extra byte supplies one.
    std::memcpy(face, buf, 32);
    face[32] = '\0';
    int32_t w[4];
    for (int i = 0; i < 4; ++i)
        w[i] = read_at<int16_t>(buf, 32 + 2 * static_cast<size_t>(i));
    // The text order differs from the stored order: stored numbers 1, 12, 0, 5 come out after the
    // face as 12,0,1,5.
    const int32_t order[4] = {w[1], w[2], w[0], w[3]};
    out->push_back('(');
    tvo_append_quoted(out, face, 0);
    for (int32_t v : order) {
        out->push_back(',');
        put_int(out, v);
    }
    out->push_back(')');
}

// The text a strptr query answered with (empty when the class gave none).
std::string_view answered_text(const GxValue* value) {
    // When data still points at buf the class supplied no text pointer, so the result is empty.
    // Otherwise the length bounds the scan, and the view borrows the class's memory without
    // copying it.
    if (value->data == value->buf || !value->data || value->length <= 0)
        return {};
    const char* p = static_cast<const char*>(value->data);
    return std::string_view(p, strnlen(p, static_cast<size_t>(value->length)));
}

int put_out(FILE* file, const std::string& text) {
    return std::fwrite(text.data(), 1, text.size(), file) == text.size() ? 0 : -1;
}

} // namespace

int gx_append_real(std::string* out, double value) {
    char buf[40];
    // Without a format or precision, to_chars gives the shortest text that reads back as the same
    // double, independent of the locale: 0.1 becomes "0.1".
    auto r = std::to_chars(buf, buf + sizeof buf, value);
    if (r.ec != std::errc())
        return -1;
    out->append(buf, static_cast<size_t>(r.ptr - buf));
    return 0;
}

int gx_write_real(FILE* file, double value) {
    std::string text;
    if (gx_append_real(&text, value) != 0)
        return -1;
    return put_out(file, text);
}

// Returns 0 when done, -1 when a real cannot be converted, and 1 for an objlist, for which nothing
// is appended. Fixed-size values are taken from value->buf, coordlists from value->points and
// strings through value->data.
int gx_append_member(std::string* out, const GxMember* member, const GxValue* value) {
    const uint8_t* b = value->buf;
    switch (member->type) {
    case GX_KW_SHORT:
        put_int(out, read_at<int16_t>(b, 0));
        return 0;
    case GX_KW_LONG:
        put_int(out, read_at<int32_t>(b, 0));
        return 0;
    case GX_KW_FLOAT:
        return gx_append_real(out, read_at<double>(b, 0));
    case GX_KW_FIXED:
        // The low 16 bits are the fraction: 98304 / 65536.0 gives 1.5.
        return gx_append_real(out, read_at<int32_t>(b, 0) / 65536.0);
    case GX_KW_FONT:
        put_font(out, b);
        return 0;
    case GX_KW_FILL: {
        // The numbers at offsets 8, 12 and 0 are written in that order and the one at 4 is left
        // out: stored 7, 0, 3, 5 gives (3,5,7).
        const int32_t v[3] = {read_at<int32_t>(b, 8), read_at<int32_t>(b, 12),
                              read_at<int32_t>(b, 0)};
        put_list(out, v, 3);
        return 0;
    }
    case GX_KW_BORDER: {
        // The order here is offsets 8, 0, 12, unlike fill: stored 2, 0, 9, 1 gives (9,2,1).
        const int32_t v[3] = {read_at<int32_t>(b, 8), read_at<int32_t>(b, 0),
                              read_at<int32_t>(b, 12)};
        put_list(out, v, 3);
        return 0;
    }
    case GX_KW_COORD: {
        const int32_t v[2] = {read_at<int32_t>(b, 0), read_at<int32_t>(b, 4)};
        put_list(out, v, 2);
        return 0;
    }
    case GX_KW_RECT: {
        const int32_t v[4] = {read_at<int32_t>(b, 0), read_at<int32_t>(b, 4),
                              read_at<int32_t>(b, 8), read_at<int32_t>(b, 12)};
        put_list(out, v, 4);
        return 0;
    }
    case GX_KW_COORDLIST: {
        // Coordinates are written flat, without brackets around a point: 1,2 and 3,4 give
        // (1,2,3,4). No points give ().
        out->push_back('(');
        for (int32_t i = 0; i < value->result && value->points; ++i) {
            if (i > 0)
                out->push_back(',');
            put_int(out, value->points[i].x);
            out->push_back(',');
            put_int(out, value->points[i].y);
        }
        out->push_back(')');
        return 0;
    }
    case GX_KW_STRING: // as strptr: the buffer's bytes are never taken for an address
    case GX_KW_STRPTR: {
        // The quoting stops at a zero, as the answered text does.
        const std::string text(answered_text(value));
        tvo_append_quoted(out, text.c_str(), 0);
        return 0;
    }
    case GX_KW_OBJLIST:
        return 1;
    default: // object: the name alone
        return 0;
    }
}

int gx_write_member(FILE* file, const GxMember* member, const GxValue* value) {
    std::string text;
    // The text is built completely before output, so a failed conversion writes nothing. For an
    // objlist the empty text counts as written and the 1 reaches the caller.
    const int r = gx_append_member(&text, member, value);
    if (r < 0)
        return -1;
    return put_out(file, text) == 0 ? r : -1;
}

// ---------------------------------------------------------------------------
// Bitmap encoding

namespace {

// The three characters of a pair (low byte first).
void encode_pair(uint8_t lo, uint8_t hi, char* out) {
    // The 16 bits are split 5, 5 and 6 from the low end, each part added to '0'. Bytes 0x34 and
    // 0x12 make 0x1234, with parts 20, 17 and 4, written "DA4".
    unsigned v = static_cast<unsigned>(lo) | (static_cast<unsigned>(hi) << 8);
    out[0] = static_cast<char>('0' + (v & 0x1F));
    out[1] = static_cast<char>('0' + ((v >> 5) & 0x1F));
    char third = static_cast<char>('0' + ((v >> 10) & 0x3F));
    // Six bits reach from '0' to 'o', which includes the backslash at value 44. 'z' lies beyond
    // that range, so the replacement is unambiguous. Five-bit characters end at 'O' and cannot
    // meet it.
    out[2] = third == '\\' ? 'z' : third;
}

// The value of a character at a place of a group, or -1: places 0 and 1
// take five bits, place 2 six bits ('z' for the backslash), the second
// place of a final odd group three bits.
int char_value(char c, int bits, bool third) {
    if (third && c == 'z')
        return '\\' - '0';
    int v = static_cast<unsigned char>(c) - '0';
    // Characters below '0' give a negative value and are refused, as are values too wide for the
    // place: with three bits '7' passes and '8' does not.
    if (v < 0 || v >= (1 << bits) || (third && c == '\\'))
        return -1;
    return v;
}

} // namespace

// Writes quoted lines of GX_BITMAP_GROUPS groups, a group being two bytes in three characters.
// Empty data writes nothing.
void gx_bitmap_encode(const uint8_t* data, size_t size, std::string* out) {
    size_t groups = 0;
    for (size_t i = 0; i < size; i += 2) {
        if (groups % GX_BITMAP_GROUPS == 0)
            out->push_back('"');
        char g[3];
        if (i + 1 < size) {
            encode_pair(data[i], data[i + 1], g);
            out->append(g, 3);
        } else {
            // A last single byte takes two characters, five low bits and three high ones: 0xFF
            // becomes "O7". The shorter group is how the decoder recognises an odd size.
            out->push_back(static_cast<char>('0' + (data[i] & 0x1F)));
            out->push_back(static_cast<char>('0' + ((data[i] >> 5) & 0x07)));
        }
        if (++groups % GX_BITMAP_GROUPS == 0)
            out->append("\"\n");
    }
    // Closes a partly filled last line; a full one was closed inside the loop.
    if (groups % GX_BITMAP_GROUPS != 0)
        out->append("\"\n");
}

// Expects the bare characters, since a quote or newline is refused as below '0'. Returns the bytes
// written, or -1 on a bad character or a single leftover one, in which case out may already be
// partly filled. Decoding stops when room is used up, and text beyond that is not checked.
long gx_bitmap_decode(const char* text, size_t len, uint8_t* out, size_t room) {
    size_t written = 0;
    size_t i = 0;
    while (i < len && written < room) {
        size_t left = len - i;
        if (left == 1)
            return -1;
        if (left == 2) { // the final odd byte
            int a = char_value(text[i], 5, false);
            int b = char_value(text[i + 1], 3, false);
            if (a < 0 || b < 0)
                return -1;
            out[written++] = static_cast<uint8_t>(a | (b << 5));
            break;
        }
        int a = char_value(text[i], 5, false);
        int b = char_value(text[i + 1], 5, false);
        int c = char_value(text[i + 2], 6, true);
        if (a < 0 || b < 0 || c < 0)
            return -1;
        unsigned v = static_cast<unsigned>(a) | (static_cast<unsigned>(b) << 5) |
                     (static_cast<unsigned>(c) << 10);
        out[written++] = static_cast<uint8_t>(v & 0xFF);
        // With an odd room the last group's high byte has no place and is dropped.
        if (written < room)
            out[written++] = static_cast<uint8_t>(v >> 8);
        i += 3;
    }
    return static_cast<long>(written);
}
