// gobj_data_int: private helpers of the class-data module (gobj_data_*.cpp).
//
// Little-endian field readers and writers over a GfsFile and the stored
// form of text blocks.  Byte-buffer fields are platform/os/osl_bytes.h's, the
// drawing's minor version drw_minor (graphics/drw.h), attribute records of
// animation blocks graphics/attr.h's and the object records of COMPOSITE
// members graphics/drwfile.h's.
#pragma once

#include <cstdint>

#include "graphics/drw.h"
#include "platform/os/osl_bytes.h"
#include "graphics/gobj_class.h"
#include "graphics/gobj_data.h"

struct GfsFile;

// Field I/O: 1 when every byte moved, 0 on a short read or write.
int gd_read(GfsFile* f, void* buf, int n);
int gd_write(GfsFile* f, const void* buf, int n);
int gd_read_i16(GfsFile* f, int16_t* v);
int gd_read_i32(GfsFile* f, int32_t* v);
int gd_write_i16(GfsFile* f, int16_t v);
int gd_write_i32(GfsFile* f, int32_t v);
// Skips n bytes by reading forward; 1, or 0 when the data ends first.
int gd_skip(GfsFile* f, int32_t n);

// Text block (TextBlock) stored form: the first 60 bytes, field by field.
enum { GD_TEXT_STORED = 60, GD_TEXT_IMAGE = 92 };
void gd_text_to_bytes(const TextBlock* t, uint8_t out[GD_TEXT_IMAGE]);
void gd_text_from_bytes(TextBlock* t, const uint8_t in[GD_TEXT_IMAGE]);
