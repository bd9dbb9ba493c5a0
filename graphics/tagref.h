// tagref: tag references of objects.
//
// Animations and scripts name the tags they follow by text: a tag name with
// an optional domain, optional subscripts and an optional member
// (base/tagname.h).  Before a display subscribes to a tag or a script reads
// it, the text is turned into a TagId: the identifier under which the
// application's compiled tag list ct/object.ct (base/ct.h) lists the tag,
// with the element offset of the subscripts added to the index half.  The
// list is opened below the application directory for each call and closed
// again, except by tagref_resolve_in, which uses a table the caller opened.
// Failures come back as results only; nothing is shown.
//
// The module also holds the TagRef, the 54-byte tag reference that objects
// keep inside their attribute blocks (stored there byte for byte, so it has
// no alignment of its own), with its accessors.
#pragma once

#include <cstdint>

#include "base/tagname.h"
#include "outside/qvkernel/qvk.h"

struct CtFile;

enum {
    TAGREF_SIZE = 54,          // bytes of a TagRef
    TAGREF_TEXT_OFFSET = 4,    // its text
    TAGREF_TEXT_SIZE = 49,     // text bytes, NUL-terminated (at most 48 characters)
    TAGREF_KIND_OFFSET = 53,   // its kind byte
    TAGREF_DIMS_SIZE = 27,     // a declared-dimension buffer (26 bytes and a terminator)
    TAGREF_TYPE_NAME_SIZE = 8, // bytes of a tag's type name in ct/object.ct
};

// A tag reference: u32 TagId (little-endian; table half 0xFFFF while
// unresolved, 0 when there is none), char[49] text (a tag name or the text
// of a constant), u8 kind byte (1 when the text names a tag).
struct TagRef {
    uint8_t bytes[TAGREF_SIZE]; // the record
};

// The reference's TagId.
TagId tagref_id(const TagRef* ref);
// Sets the reference's TagId.
void tagref_set_id(TagRef* ref, TagId id);
// Copies the reference's text (at most 48 characters, terminated) into buf
// of TAGREF_TEXT_SIZE bytes; a record without a terminator is cut.
void tagref_get_text(const TagRef* ref, char* buf);
// Sets the text (cut at 48 characters, the rest of the field zeroed) and
// the kind byte to the text's classification (tagname_classify; 0 when it
// is neither a tag name, a number nor a quoted literal).
void tagref_set_text(TagRef* ref, const char* text);
// The reference's kind byte.
uint8_t tagref_kind(const TagRef* ref);

// 1 when the TagId names a tag: its table half is not 0xFFFF (unresolved)
// and it is not 0 (no tag).  The index half plays no part.
int tagref_connected(TagId id);

// Looks the reference text up in ct/object.ct of the application directory:
// *out gets the tag's TagId with the element offset of the subscripts
// added; type_name (when not null) gets the tag's 8-character type name
// (not terminated beyond those 8); info (when not null) gets the kernel's
// information about the tag.  0, or -1 for an empty or bad text, a table
// that cannot be opened, an unknown tag, subscripts outside the declared
// dimensions or a kernel failure.
int tagref_lookup(const char* ref, char* type_name, TagId* out, QvkTagInfo* info);

// Resolves the reference text: *out is set to 0xFFFFFFFF first and gets
// the TagId on success; *dims_count the number of declared dimensions;
// dims (when not null, TAGREF_DIMS_SIZE bytes) the declared dimension text.
// A reference to an array tag without subscripts names its first element
// ([0] for each dimension).  0; -3 (ref, out or dims_count null), -1 (empty
// text, the table cannot be opened, unknown tag), or the codes of
// tagname_parse, tagname_parse_dim_list and tagname_element_id.
int tagref_resolve(const char* ref, TagId* out, int* dims_count, char* dims);

// As tagref_resolve with the caller's open object table; dims is required.
// *out and *dims_count change only on success.
int tagref_resolve_in(const char* ref, TagId* out, int* dims_count, char* dims, CtFile* objects);

// The 170-byte object record of the reference's tag (zeroed first).  0;
// -1 (not found, bad argument, the table cannot be opened); the negative
// codes of tagname_parse.
int tagref_find_record(const char* ref, void* record);

// Hands every screen entry's tag reference, with the open object table, to
// host_tagref_bind.  The result of closing the table, or the error of
// opening it (base/ct.h codes).
int tagref_bind_screens(void);
