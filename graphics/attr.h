// attr: attribute blocks of the animation classes and their stored records.
//
// An animation object (PAINT, BAR, MESSAGE, SYMBOL, TINPUT, SINPUT, CHART,
// PEN, ANTLEG, RTGBEEP, RTGPRINT) keeps what the user configured in an
// attribute block: a fixed layout of numbers, texts and tag references,
// described by one descriptor table per class (AttrDesc, graphics/gobj_data.h;
// a table ends with id -1).  This module holds those tables, writes and reads
// the tagged attribute record that stores a block inside an object's class
// data (only values that differ from their defaults are written), sets and
// gets single attributes as text (messages 95 and 96), enumerates the tag
// references of a block (message 97) and gives the indexed groups 1800 to
// 1943 through which one field of one slot of a list attribute is reached.
//
// Attribute record, little-endian: i32 total (bytes of the entries that
// follow), then per entry u16 key (id in the low 12 bits, value type in the
// top 4), u16 length, the value bytes (list types: up to the last non-default
// slot).  Entries appear in table order.
//
// Value types and their defaults (a default value is not written):
//   1 i16 (0)   2, 3 i32 (0)   4 double + char[16] text (empty text)
//   5 tag reference, 54 bytes: u32 TagId, char[49] text, u8 kind (empty text)
//   6 text of the descriptor's size (empty)
//   7 slots of 66 bytes: tag reference, i32 at 54, 58, 62 (empty, 63, 48, 0)
//   8 slots of 74 bytes: tag reference, char[16] at 54, i32 at 70 (empty, "", 0)
//   9 slots of 58 bytes: tag reference, i32 at 54 (empty, 63)
#pragma once

#include <cstdint>

#include "graphics/gobj_class.h"
#include "graphics/gobj_data.h"

struct GfsFile;

// Value types of AttrDesc::type.
enum AttrType {
    ATTR_I16 = 1,
    ATTR_I32 = 2,
    ATTR_I32B = 3,
    ATTR_NUMTEXT = 4,
    ATTR_TAGREF = 5,
    ATTR_TEXT = 6,
    ATTR_LIST3 = 7,
    ATTR_LISTNAME = 8,
    ATTR_LIST1 = 9,
};

// Sizes of the parts of a block.
enum {
    ATTR_TAGREF_SIZE = 54,     // u32 TagId, char[49] text, u8 kind
    ATTR_TAGREF_TEXT = 4,      // offset of the text in a tag reference
    ATTR_TAGREF_TEXT_MAX = 48, // longest tag-reference text
    ATTR_TAGREF_KIND = 53,     // offset of the kind byte
    ATTR_NUMTEXT_SIZE = 24,    // double then char[16]
    ATTR_SLOT3_SIZE = 66,      // type 7 slot
    ATTR_SLOTNAME_SIZE = 74,   // type 8 slot
    ATTR_SLOT1_SIZE = 58,      // type 9 slot
};

// ---------------------------------------------------------------------------
// Descriptor tables

// The descriptor table of a class type (PAINT 6, BAR 7, SYMBOL 8, TINPUT 9,
// SINPUT 10, MESSAGE 11, CHART 12, PEN 13, RTGPRINT 15, RTGBEEP 16, ANTLEG
// 21); null for any other type.
const AttrDesc* attr_table_of(int type);

// The block size of a class type (the end of its last value); 0 for a type
// without table.
int attr_block_size(int type);

// Slot size of a list type (7: 66, 8: 74, 9: 58); 0 for the other types.
int attr_slot_size(int type);

// ---------------------------------------------------------------------------
// Stored records

// Writes the attribute record of block to the writer f.
// Returns 0, or -1 on a short write.
int attr_write_record(const uint8_t* block, const AttrDesc* table, GfsFile* f);

// Reads an attribute record from f into block (cleared by the caller).  An
// entry whose id the table does not know is skipped; the n-th stored entry
// of an id goes to the n-th descriptor with that id (a surplus entry is
// skipped).  At most the descriptor's size is copied (whole slots for
// lists), the rest of a longer value is skipped; list slots from the first
// one not read completely to the end get their default words (their texts
// are left alone).  A total of 0 ends the record at once.
// Returns 0; -1 on a short read or skip, or an entry that runs past the
// record's total (what was read before stays in the block).
int attr_read_record(uint8_t* block, const AttrDesc* table, GfsFile* f);

// The same over a byte buffer instead of a stream (n bytes at data); *used
// receives the bytes consumed when not null.  Results as attr_read_record.
int attr_read_bytes(uint8_t* block, const AttrDesc* table, const uint8_t* data, int n, int* used);

// ---------------------------------------------------------------------------
// Single attributes (messages 95 and 96)

// Sets the attribute req->id of block from req->value: types 1 to 3 the
// decimal text; 4 the text (cut to 15 characters) and its value as a double
// (attribute 1622 without text: the span of attribute 1629 in seconds by the
// unit in 1623, printed "%-8.0lf"); 5 the text (cut to 48), TagId's low half
// 0xFFFF, kind by tagname_classify; 6 the text cut to the size; lists: slot
// req->row from the slot record at req->value (text, TagId low half 0xFFFF,
// kind recomputed, then the words or the name and word).  An unknown id, a
// slot outside the list or a null value does nothing.
void attr_set(const AttrDesc* table, uint8_t* block, const GobjAttrReq* req);

// Copies the attribute req->id out of block into req->value: types 1 to 3
// printed "%d"; 4 the text part; 5 the reference text; 6 the text (all
// zero-terminated; the buffer must hold the field); lists: slot req->row as a
// slot record.  An unknown id, a slot outside the list or a null value does
// nothing.
void attr_get(const AttrDesc* table, const uint8_t* block, const GobjAttrReq* req);

// An animated object's answer to messages 95 and 96: attr_set (95) or
// attr_get (96) of arg, a GobjAttrReq, on the object's animation block by
// the table of its class.  1 (answered), also when the object has no block
// or arg is null (nothing done).
int attr_object_message(ObjRecord* o, int16_t msg, void* arg);

// Next tag reference with a non-empty text (message 97): from the cursor's
// descriptor (cursor->position, an AttrDesc*; null starts at table), a tag
// reference yields itself, a list yields the cursor's slot and advances it
// (after slot slots - 1 back to 0 and on to the next descriptor); slots is
// bounded by the list's real length.  Returns the 54-byte tag reference in
// block (cursor->text its text), or null at the end of the table
// (cursor->text null).
const uint8_t* attr_next_tag_ref(GobjTagCursor* cursor, const AttrDesc* table, const uint8_t* block,
                                 int slots);

// ---------------------------------------------------------------------------
// Indexed groups

// 1 and *slot when id lies in an indexed group of the object's class (PAINT,
// BAR, MESSAGE: 1896-1911, 1800-1815, 1832-1847, 1864-1879; SYMBOL:
// 1896-1911, 1928-1943, 1864-1879; PEN: 1896-1911, 1800-1815); else 0.
int gobj_indexed_attr_slot(const ObjRecord* obj, int id, int* slot);

// Sets one field of one slot from the text at req->value: an id outside the
// object's groups goes to message 95 unchanged; otherwise the slot record is
// fetched (message 96 with the list id and the slot), the field replaced
// (texts copied, words decimal) and the record sent back with message 95.
// Messages go to the class procedure without a drawing.  Returns the result
// of message 95 (0 for no object).
int gobj_set_indexed_attr(ObjRecord* obj, const GobjAttrReq* req);

// Text of one field of one slot into the buffer at req->value (words
// printed "%d"): 1 when produced here; an id outside the object's groups
// goes to message 96 unchanged and its result is returned; 0 for no object.
int gobj_get_indexed_attr(ObjRecord* obj, const GobjAttrReq* req);
