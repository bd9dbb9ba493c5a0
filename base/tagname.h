// tagname: the syntax of tag names.
//
// Objects, animations, scripts and configuration tables name tags of the
// real-time database by text: an optional domain and colon, the tag name,
// optional subscripts in brackets and an optional member after a point, as
// in "SHARED:PUMP1[2].VAL".  This module parses such texts into a
// TagNameRec and formats them back, reads subscript texts ("[1][2]") and
// dimension texts ("4,5"), turns the element of an array tag into a TagId,
// looks tag names up in the compiled tag list ct/object.ct (base/ct.h), and
// tells a tag name from a number or a quoted literal in a value text.
//
// Character rules: domain and member hold letters (A-Z, a-z), digits, "@",
// "$" and "_"; the name may also hold points; none of them begins with a
// digit.  A whole text is at most 48 characters; domain, name and member
// together (as formatted with TAGNAME_MASK_KEY) at most 32.
//
// Result codes (TAGNAME_*, below; TAGNAME_OK is success):
//   TAGNAME_ERR_RECORD the record is null or has no magic; TAGNAME_ERR_NULL
//   a required argument is null; TAGNAME_ERR_SYNTAX syntax error;
//   TAGNAME_ERR_CHAR a character not allowed; TAGNAME_ERR_LONG too long;
//   TAGNAME_ERR_DIMSYN subscript or dimension syntax; TAGNAME_ERR_DIMSIZ
//   subscript text too long, or a dimension size not allowed;
//   TAGNAME_ERR_COUNT the number of subscripts does not match the
//   dimensions; TAGNAME_ERR_RANGE a subscript out of range, or an offset
//   above 65534; TAGNAME_ERR_MEMBER a member where none is allowed.
#pragma once

#include <cstddef>
#include <cstdint>

struct CtFile;

enum {
    TAGNAME_OK = 0,
    TAGNAME_ERR_RECORD = -2,  // record null or without magic
    TAGNAME_ERR_NULL = -3,    // a required argument is null
    TAGNAME_ERR_SYNTAX = -5,  // syntax error
    TAGNAME_ERR_CHAR = -6,    // a character not allowed
    TAGNAME_ERR_LONG = -7,    // too long
    TAGNAME_ERR_DIMSYN = -8,  // subscript or dimension syntax
    TAGNAME_ERR_DIMSIZ = -9,  // subscript text too long, or a size not allowed
    TAGNAME_ERR_COUNT = -10,  // subscript count differs from the dimensions
    TAGNAME_ERR_RANGE = -11,  // subscript out of range, or offset above 65534
    TAGNAME_ERR_MEMBER = -12, // a member where none is allowed
};

enum {
    TAGNAME_MAGIC = 0x9999,    // magic of a valid record
    TAGNAME_DOMAIN_MAX = 8,    // characters of a domain
    TAGNAME_NAME_MAX = 32,     // characters of a name
    TAGNAME_SUBS_MAX = 16,     // characters of a subscript text
    TAGNAME_MEMBER_MAX = 16,   // characters of a member
    TAGNAME_TEXT_MAX = 48,     // characters of a whole tag-name text
    TAGNAME_KEY_MAX = 32,      // characters of domain, name and member together
    TAGNAME_INDEX_MAX = 65534, // largest element index and element offset
};

// Parts masks of tagname_format.
enum {
    TAGNAME_PART_DOMAIN = 1,     // the domain (with its colon unless alone)
    TAGNAME_PART_NAME = 2,       // the name
    TAGNAME_PART_SUBSCRIPTS = 4, // the subscripts, brackets included
    TAGNAME_PART_MEMBER = 8,     // "." and the member
    TAGNAME_MASK_ALL = -1,       // every part
    TAGNAME_MASK_KEY = -5,       // every part but the subscripts
};

// A parsed tag name (78 bytes, fields in this order).  Texts are terminated.
struct TagNameRec {
    uint16_t magic;      // TAGNAME_MAGIC while valid
    char domain[9];      // domain, at most 8 characters
    char name[33];       // name, at most 32 characters
    char subscripts[17]; // subscripts with brackets ("[3]", "[1][2]"), at most 16
    char member[17];     // member, at most 16 characters
};

// A 32-bit tag identifier: table (type) number in the low 16 bits, element
// index in the high 16 bits.
typedef uint32_t TagId;

#define TAGID_INVALID ((TagId)0xFFFEFFFFu) // table 0xFFFF, index 0xFFFE

inline uint16_t tagid_table(TagId id) {
    return (uint16_t)(id & 0xFFFFu);
}
inline uint16_t tagid_index(TagId id) {
    return (uint16_t)(id >> 16);
}
inline TagId tagid_make(uint16_t table, uint16_t index) {
    return (TagId)table | ((TagId)index << 16);
}

// ---- Records --------------------------------------------------------------

// A cleared record with magic (gobj_mem_alloc), or null when out of memory.
TagNameRec* tagname_new(void);

// Frees a record made by tagname_new; null and records without magic are
// ignored.
void tagname_free(TagNameRec* rec);

// Clears the record and sets its magic (null ignored).
void tagname_clear(TagNameRec* rec);

// ---- Parsing and formatting ---------------------------------------------------

// Parses text into rec (cleared first): [domain:]name[subscripts][.member].
// Returns TAGNAME_OK, TAGNAME_ERR_RECORD, _NULL, _SYNTAX, _CHAR, _LONG,
// _DIMSYN or _DIMSIZ.  On error rec holds the parts set so far; clear it
// before reuse.
int tagname_parse(TagNameRec* rec, const char* text);

// Like tagname_parse, but a member is refused: TAGNAME_ERR_MEMBER, with the
// member cleared.
int tagname_parse_no_member(TagNameRec* rec, const char* text);

// Set one part after checking it.  Return TAGNAME_OK, TAGNAME_ERR_RECORD,
// TAGNAME_ERR_NULL, TAGNAME_ERR_LONG (too long) or TAGNAME_ERR_CHAR (bad
// character; checked after the length).
int tagname_set_domain(TagNameRec* rec, const char* text);
int tagname_set_name(TagNameRec* rec, const char* text);
int tagname_set_member(TagNameRec* rec, const char* text);

// Sets the subscripts from a subscript text ("" for none).  Returns
// TAGNAME_OK, TAGNAME_ERR_RECORD, TAGNAME_ERR_NULL, TAGNAME_ERR_DIMSYN
// (syntax) or TAGNAME_ERR_DIMSIZ (a value out of range, or longer than 16
// characters).
int tagname_set_dims(TagNameRec* rec, const char* text);

// Writes the parts chosen by mask (TAGNAME_PART_* bits; -1 all, -5 all but
// the subscripts) into buf: the domain (when not empty) followed by ":"
// unless the mask is exactly 1 (the colon is counted either way), the name,
// the subscripts, then "." and the member (when not empty).  At most size
// characters are written and no terminator is added: a caller that needs
// one zeroes its buffer and passes one less than its size.  With buf null
// nothing is written.  Returns the length of the requested text (also when
// cut), or TAGNAME_ERR_RECORD for a bad record.
int tagname_format(const TagNameRec* rec, int mask, char* buf, size_t size);

// ---- Subscript and dimension texts -------------------------------------------

// Reads a subscript text: groups "[n]", n decimal.  Values (each at most
// 65533, the product of all value + 1 at most 65534) are stored in values
// while capacity lasts; the rest of the capacity is set to 0.  values may
// be null.  Returns the number of subscripts, TAGNAME_ERR_DIMSYN (syntax:
// characters outside brackets, nested, empty or unclosed brackets,
// non-digits) or TAGNAME_ERR_RANGE (range).
int tagname_parse_subscripts(const char* text, uint16_t* values, int capacity);

// Reads a dimension list: decimal sizes separated by commas ("10", "4,5";
// "" is a scalar: 0 sizes).  Sizes are stored like tagname_parse_subscripts.
// Returns the number of sizes, TAGNAME_ERR_DIMSYN (empty size, trailing
// comma, non-digit) or TAGNAME_ERR_RANGE (a size, or the running product,
// above 65534).
int tagname_parse_dim_list(const char* text, uint16_t* values, int capacity);

// Number of elements of an array of count sizes: their product (1 for
// count 0).  TAGNAME_ERR_DIMSIZ when a size is 0xFFFF, or the product is 0
// or above 65534.
int tagname_element_count(int count, const uint16_t* sizes);

// Number of elements of a dimension list of at most 5 sizes: the codes of
// tagname_parse_dim_list, TAGNAME_ERR_DIMSIZ for more than 5 sizes, or those
// of tagname_element_count.
int tagname_dim_list_count(const char* text);

// Element offset of a subscript text within an array of the given dimension
// text (either a size list "4,5" or a subscript-like text "[4][5]"), in
// row-major order (the last subscript varies fastest).  Both texts are read
// from their ends.  An empty subscript text is offset 0 when the dimension
// text is empty too.  Returns TAGNAME_OK (offset in *offset),
// TAGNAME_ERR_NULL, TAGNAME_ERR_COUNT (different counts) or
// TAGNAME_ERR_RANGE (a subscript not below its size, a size above 65534,
// or an offset above 65534).
int tagname_subscript_offset(const char* subscripts, const char* dims, uint16_t* offset);

// *out = base with the element offset of rec's subscripts in dims added to
// the index half (tagname_element_id) or subtracted from it
// (tagname_base_id, the identifier of the array from that of an element).
// Returns TAGNAME_OK, TAGNAME_ERR_RECORD, TAGNAME_ERR_NULL, TAGNAME_ERR_COUNT
// or TAGNAME_ERR_RANGE (also when the index would leave 0..65534); on error
// *out is TAGID_INVALID.
int tagname_element_id(const TagNameRec* rec, TagId base, const char* dims, TagId* out);
int tagname_base_id(const TagNameRec* rec, TagId element, const char* dims, TagId* out);

// *out = base with the offset of the element subscripts[0..count-1] within
// an array of the given sizes added to the index half.  Unlike
// tagname_subscript_offset the FIRST entry varies fastest (column order).
// Each subscript must be below its size (a size of 0xFFFF is refused) and
// the offset plus the base index at most 65534.  Returns TAGNAME_OK,
// TAGNAME_ERR_NULL or TAGNAME_ERR_RANGE; on error *out is TAGID_INVALID.
int tagname_element_offset(TagId base, int count, const uint16_t* sizes, const uint16_t* subscripts,
                           TagId* out);

// ---- The compiled tag list ------------------------------------------------------

// Looks rec up (formatted with TAGNAME_MASK_KEY, as a 32-character key) in
// an open object CT file (ct_open_object) and copies the 170-byte record
// found into record.  Returns TAGNAME_OK found, -1 not found,
// TAGNAME_ERR_RECORD or TAGNAME_ERR_NULL.
int tagname_find_in_ct(const TagNameRec* rec, CtFile* ct, void* record);

// Looks rec up as above and gives the tag's TagId (record offset 166) with
// the element offset of rec's subscripts within the declared dimension text
// (record offset 140) added.  Returns TAGNAME_OK, -1 (not found),
// TAGNAME_ERR_RECORD, _NULL, _COUNT or _RANGE; on error *out is
// TAGID_INVALID.
int tagname_resolve_ct(const TagNameRec* rec, CtFile* ct, TagId* out);

// ---- Characters and value texts -------------------------------------------------

// 1 when every character of text is a letter, a digit or one of extra (may
// be null) and the first is not a digit (an empty text passes); 0 otherwise
// and for null.
int tagname_check_chars(const char* text, const char* extra);

// 1 when c is a letter, a digit or one of extra (may be null), else 0.
int tagname_is_name_char(int c, const char* extra);

// Kind of a value text: 1 tag name (begins with a letter, "@", "$" or "_"),
// 2 number (a digit, "." or "-"), 3 quoted literal ("'"), -1 anything else
// and null.
int tagname_classify(const char* text);

// 0 when the first character of text alone parses as a tag name, else -1.
int tagname_starts_name(const char* text);
