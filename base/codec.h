// codec: the 5-bit text codec and the keyed byte scrambler.
//
// The security files store every line as letters and digits.  Two small
// algorithms produce those lines:
//   - b32_: a 5-bit text codec that turns any bytes into a text over a
//     32-character alphabet of upper-case letters and digits, grouped in
//     fours, and back.  Bits are read least significant first: bit k of the
//     stream is bit k mod 8 of byte k div 8, and the first bit of a group is
//     the least significant bit of its value.
//   - crypt_: a keyed scrambler.  A pass text is folded into a 16-byte
//     digest that picks 8 segments out of a fixed pool; every byte is
//     combined (exclusive or) with the segments' bytes at its position, so
//     applying it twice with the same pass restores the input.  The
//     scrambler hides text from a casual reader; it is not encryption and
//     nothing secret may rely on it.
// The alphabet and the scrambler's tables are constants of the installation,
// the same in every program that reads or writes the same files; they live
// in codec.cpp only.
//
// Nothing here keeps state between calls; no function allocates memory.
#pragma once

#include <cstddef>
#include <cstdint>

enum {
    B32_DECODE_MAX_CHARS = 127, // characters of a text b32_decode looks at
    B32_DECODE_MAX_BYTES = 80,  // bytes b32_decode may write
    CRYPT_SEGMENTS = 8,         // segments of a derived key
    CRYPT_PASS_MIN = 16,        // a shorter pass is padded with zero bytes
    CRYPT_PASS_MAX = 80,        // characters of a pass that count
    CRYPT_STORAGE_SIZE = 345,   // storage crypt_derive_key needs for the segment bytes
};

// ---- Text codec ----------------------------------------------------------

// Characters b32_encode writes for count bytes, the blanks of the grouping
// and the terminating NUL included: ceil(8 count / 5) characters plus one
// blank after every fourth one, plus 1.
size_t b32_encoded_size(size_t count);

// Encodes count bytes of data into out (size bytes): ceil(8 count / 5)
// alphabet characters, the last group completed with zero bits, then grouped
// as by b32_group.  Returns out, or null (out untouched) when data or out is
// null or out is smaller than b32_encoded_size(count).
char* b32_encode(const void* data, size_t count, char* out, size_t size);

// Decodes text: of its first 127 characters every separator (blank, tab,
// "-", ",", ".", ";", ":") is dropped; the n characters left are looked up
// ignoring letter case, and character i sets or clears bits 5 i to 5 i + 4
// of out (least significant first; other bits of out keep their values; out
// must hold 80 bytes).  *count receives (5 (n - 1)) div 8 + 1, which is 1 for
// an empty text and gives back the byte count of a text made by b32_encode.
// Returns out, or null when a character is not in the alphabet (out may then
// be partly written and *count is not set) or an argument is null.
uint8_t* b32_decode(const char* text, uint8_t* out, uint16_t* count);

// Copies text into out (size bytes) with a blank after every fourth
// character (also after the last one when the length is a multiple of 4).
// Returns 0, or -1 (out empty when size > 0) when an argument is null or the
// result does not fit.
int b32_group(const char* text, char* out, size_t size);

// 1 when c is a character of the alphabet (upper case only), else 0.
int b32_is_alphabet(int c);

// ---- Scrambler -------------------------------------------------------------

// A run of bytes of a derived key.
struct CipherSegment {
    const uint8_t* bytes; // first byte of the run
    int length;           // 1 to 255; 0 ends a segment list
};

// Scrambles or unscrambles (the same operation) count bytes of in into out
// under pass; in and out may be the same area.  The first call loads the
// message catalogue "protect.txt".  Returns 0, or -1 when pass, in or out is
// null.
int crypt_apply(const char* pass, const void* in, void* out, size_t count);

// Derives the key of pass: 8 segments and a closing entry of length 0 into
// segments (9 entries), their bytes copied into storage (at least
// CRYPT_STORAGE_SIZE bytes).  Only the first 80 characters of pass count; a
// pass shorter than 16 characters is used as if padded with zero bytes.  A
// null pass counts as the empty text.
void crypt_derive_key(const char* pass, CipherSegment* segments, uint8_t* storage);

// Copies count bytes of array (length bytes) from position into dest and
// closes the gap (the bytes behind move up).  Returns the new array length,
// or -1 (nothing changed) when the run does not lie within the array.
int crypt_take_segment(uint8_t* array, int length, int position, uint8_t* dest, int count);
