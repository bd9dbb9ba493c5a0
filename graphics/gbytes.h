// gbytes: little-endian fields of stored records.
//
// Drawing files, their object records, class data, attribute records and
// template-variable lists store every number little-endian and without
// padding, field by field.  These read and write one 16- or 32-bit field at
// a byte pointer; the caller has checked that the bytes are there.
#pragma once

#include <cstdint>

// The i16 at p.
inline int16_t gbytes_get16(const uint8_t* p) {
    return (int16_t)(uint16_t)(p[0] | p[1] << 8);
}

// The i32 at p.
inline int32_t gbytes_get32(const uint8_t* p) {
    return (int32_t)((uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 |
                     (uint32_t)p[3] << 24);
}

// Stores v at p (2 bytes).
inline void gbytes_put16(uint8_t* p, int16_t v) {
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)((uint16_t)v >> 8);
}

// Stores v at p (4 bytes).
inline void gbytes_put32(uint8_t* p, int32_t v) {
    uint32_t u = (uint32_t)v;
    p[0] = (uint8_t)u;
    p[1] = (uint8_t)(u >> 8);
    p[2] = (uint8_t)(u >> 16);
    p[3] = (uint8_t)(u >> 24);
}
