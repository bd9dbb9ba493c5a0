// gobj_data_int: private helpers of the class-data module (gobj_data_*.cpp).
//
// Little-endian field readers and writers over a GfsFile, the drawing's
// minor version, and the record services the class data needs from the
// drawing-file layer: attribute records of animation blocks and the object
// records of COMPOSITE members.
#pragma once

#include <cstdint>

#include "graphics/gobj_class.h"
#include "graphics/gobj_data.h"

struct GfsFile;

// Minor version of the drawing (low byte of its version word); a drawing
// without record counts as current.
int gd_minor(const DrawingRecord* drawing);

// Field I/O: 1 when every byte moved, 0 on a short read or write.
int gd_read(GfsFile* f, void* buf, int n);
int gd_write(GfsFile* f, const void* buf, int n);
int gd_read_i16(GfsFile* f, int16_t* v);
int gd_read_i32(GfsFile* f, int32_t* v);
int gd_write_i16(GfsFile* f, int16_t v);
int gd_write_i32(GfsFile* f, int32_t v);
// Skips n bytes by reading forward; 1, or 0 when the data ends first.
int gd_skip(GfsFile* f, int32_t n);

// Byte-buffer field access (little-endian).
int16_t gd_get16(const uint8_t* p);
int32_t gd_get32(const uint8_t* p);
void gd_put16(uint8_t* p, int16_t v);
void gd_put32(uint8_t* p, int32_t v);

// Text block (TextData) stored form: the first 60 bytes, field by field.
enum { GD_TEXT_STORED = 60, GD_TEXT_IMAGE = 92 };
void gd_text_to_bytes(const TextData* t, uint8_t out[GD_TEXT_IMAGE]);
void gd_text_from_bytes(TextData* t, const uint8_t in[GD_TEXT_IMAGE]);

// Attribute records of animation blocks (self-delimiting, i32 total first;
// only values that differ from their defaults are written).
// Interim: the drawing-file layer's attribute-record operations take this
// place when they exist.
int gd_attr_write(const uint8_t* block, const AttrDesc* table, GfsFile* f); // 0 or -1
int gd_attr_read(uint8_t* block, const AttrDesc* table, GfsFile* f);        // 0 or -1
// Next non-empty tag text for message 97 (cursor as GobjTagCursor).
const char* gd_attr_next_tag(GobjTagCursor* cursor, const uint8_t* block, const AttrDesc* table,
                             int rows);

// Object records of COMPOSITE members (class name, 100-byte header, attached
// count and records, class data).
// Interim: the drawing-file layer's gobj_read_list / gobj_write_list take
// this place when they exist.
// Reads count records into *head with parent; the number kept (DUMMY
// records dropped), or -1 at the first failure (records read stay linked).
int gd_read_list(DrawingRecord* drawing, GfsFile* f, ObjRecord* parent, ObjRecord** head,
                 int count);
// Writes the records of the sibling list from first; their number or -1.
int gd_write_list(DrawingRecord* drawing, GfsFile* f, ObjRecord* first);
