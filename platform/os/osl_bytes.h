// osl_bytes: little-endian fields of stored records.
//
// Every stored format of the system (table and index files, drawing files
// and their object records, CT files, stream files, tag edit files) keeps
// its numbers little-endian and without padding, read and written field by
// field.  These read and write one field at a byte pointer; the caller has
// checked that the bytes are there.  This is the one place that knows the
// byte order: every layer includes it.
#pragma once

#include <cstdint>
#include <cstring>

// The unsigned 16-bit field at p.
inline uint16_t osl_get_u16(const uint8_t* p) {
    return (uint16_t)(p[0] | p[1] << 8);
}

// The signed 16-bit field at p.
inline int16_t osl_get_i16(const uint8_t* p) {
    return (int16_t)osl_get_u16(p);
}

// The unsigned 32-bit field at p.
inline uint32_t osl_get_u32(const uint8_t* p) {
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

// The signed 32-bit field at p.
inline int32_t osl_get_i32(const uint8_t* p) {
    return (int32_t)osl_get_u32(p);
}

// The IEEE double at p (8 bytes).
inline double osl_get_f64(const uint8_t* p) {
    uint64_t u = 0;
    for (int i = 7; i >= 0; --i)
        u = u << 8 | p[i];
    double d;
    std::memcpy(&d, &u, sizeof d);
    return d;
}

// Stores v at p (2 bytes); signed values are stored in two's complement.
inline void osl_put16(uint8_t* p, uint16_t v) {
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
}

// Stores v at p (4 bytes); signed values are stored in two's complement.
inline void osl_put32(uint8_t* p, uint32_t v) {
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
    p[2] = (uint8_t)(v >> 16);
    p[3] = (uint8_t)(v >> 24);
}

// Stores the IEEE double v at p (8 bytes).
inline void osl_put_f64(uint8_t* p, double v) {
    uint64_t u;
    std::memcpy(&u, &v, sizeof u);
    for (int i = 0; i < 8; i++)
        p[i] = (uint8_t)(u >> (8 * i));
}
