// uString: the counted byte string of the support classes.
//
// A uString holds a zero-terminated byte text with its length and the
// capacity of its buffer. Empty strings share one program-wide empty text
// and never allocate. Buffers grow to exactly the size needed (no spare
// room): callers that know the final size reserve it first. Bytes are taken
// as they are (no code-page handling); positions and counts are 32-bit.
//
// Buffers come from gobj_mem_alloc; running out of memory raises -2
// (gro_nomem) through uException. format() raises -4 (gro_invfmtstring) for a
// bad format (including %n) and -5 (gro_invstrtoobig) for a result longer
// than its estimate.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "base/uobject.h"

class uString : public uObject {
public:
    // ---- construction --------------------------------------------------
    uString();                         // empty
    uString(const uString& src);       // own buffer of exactly src's length
    uString(char ch, int n);           // n copies of ch (empty for n <= 0)
    explicit uString(int capacity);    // empty, zeroed buffer of that capacity
    uString(const void* bytes, int n); // n bytes (empty for n <= 0 or null)
    uString(const char* text);         // a raw text (empty for null or "")
    ~uString() override;

    // A new copy (slot 1).
    uObject* clone() const override;

    // ---- assignment ----------------------------------------------------
    // The string and raw-text forms keep the buffer when its capacity
    // suffices; a null text empties the string. The character form always
    // takes a new one-byte buffer.
    uString& operator=(const uString& src);
    uString& operator=(const char* text);
    uString& operator=(char ch);

    // ---- reading -------------------------------------------------------
    const char* c_str() const { return data_; } // never null
    int length() const { return length_; }
    int capacity() const { return capacity_; }
    int is_empty() const { return length_ == 0 ? 1 : 0; }
    // The byte at pos, 0 outside 0..length-1.
    char char_at(int pos) const;
    char operator[](int pos) const { return char_at(pos); }
    // Stores a byte at pos inside the length; ignored outside.
    void set_char(int pos, char ch);

    // ---- buffer --------------------------------------------------------
    // Capacity at least n, text kept; returns the writable buffer (n < 0:
    // only returns it).
    char* reserve(int n);
    // After the buffer was written directly: the length becomes n (negative:
    // up to the first zero byte), at most the capacity; writes the terminator.
    void set_length(int n);
    // reserve(n), then length exactly n; returns the buffer (n < 0: only
    // returns it).
    char* resize(int n);
    // Shrinks the buffer to the length; an empty text returns to the empty state.
    void compact();
    // Frees the buffer: empty state.
    void release();
    // Hands the heap buffer to the caller (free with gobj_mem_free) and leaves
    // the string empty; null when the length is 0.
    char* detach();

    // ---- case and blanks -----------------------------------------------
    void to_lower(); // ASCII letters only
    void to_upper();
    // Removes leading and trailing white space (space, \t \n \v \f \r).
    void trim();

    // ---- search (positions, -1 when absent) ----------------------------
    int find_nth(char ch, int n) const;       // n-th occurrence, n >= 1
    int find_first_of(const char* set) const; // first byte in set (-1 for null)
    int find_last(char ch) const;
    int find(const char* sub) const; // -1 for null

    // ---- parts ---------------------------------------------------------
    // count bytes from start (all from start when count < 0 or too long);
    // empty when start is outside the text.
    uString mid(int start, int count) const;
    uString left(int n) const;                     // first min(n, length) bytes
    uString right(int n) const;                    // last min(n, length) bytes
    uString span_including(const char* set) const; // leading run of bytes in set
    uString span_excluding(const char* set) const; // leading part before a byte of set
    // Returns the text before the first delimiter byte and keeps what follows
    // the run of delimiters there; without a delimiter returns everything and
    // leaves the string empty.
    uString next_token(const char* delimiters);

    // ---- editing -------------------------------------------------------
    void append(int n, const void* bytes); // nothing for n <= 0 or null
    uString& operator+=(const char* text); // null adds nothing
    uString& operator+=(char ch);
    uString& operator+=(const uString& s);
    // Replaces every occurrence of old_text (left to right, not overlapping,
    // replacement never searched again) by new_text (null: deletes). Nothing
    // when old_text is null or empty.
    void replace_all(const char* old_text, const char* new_text);
    // The same, occurrences found ignoring ASCII case.
    void ireplace_all(const char* old_text, const char* new_text);
    // Pads to width: (width - length) / 2 left fills in front, the rest as
    // right fills behind unless right_fill is 0. Nothing when already as wide.
    void centre(int width, char left_fill, char right_fill);

    // ---- comparison ----------------------------------------------------
    int compare(const char* text) const;           // strcmp order; -1 for null
    int compare_n(const char* text, int n) const;  // at most n bytes; -1 for null
    int icompare(const char* text) const;          // ignoring case; -1 for null
    int icompare_n(const char* text, int n) const; // -1 null or n < 0, 0 for n 0

    // ---- formatting ----------------------------------------------------
    // Replaces the text by the formatted text. The length is first bounded in
    // one pass over the format, the buffer reserved for it and the text
    // formatted through the library's bounded formatter (fmt_snprintf).
    // Conversions: d i o u x X p e E f g G c s S and %%, with flags - + 0
    // (space and # are accepted and have no effect), width and precision
    // (digits or *), length modifiers h l L F N (h narrows to 16 bits; l, L,
    // F and N are ignored: integers are 32-bit, floating arguments double).
    // %p gives the pointer's hexadecimal digits, %S a wide text as bytes.
    // Raises -4 gro_invfmtstring for another letter (also n), a format ending
    // inside a conversion or a negative width or precision (the text is kept);
    // -5 gro_invstrtoobig when the result would exceed the bound.
    uString& format(const char* fmt, ...);
    uString& vformat(const char* fmt, va_list ap);

private:
    void take_buffer(char* buf, int capacity); // frees the old buffer
    void assign_bytes(const char* bytes, int n);
    void grow_exact(int n);

    char* data_;   // the text, zero-terminated; never null
    int length_;   // bytes of text, terminator not counted
    int capacity_; // text bytes the buffer holds, terminator not counted
};

// ---- combination ----------------------------------------------------------
uString operator+(const uString& a, const uString& b);
uString operator+(const uString& a, const char* b); // null adds nothing
uString operator+(const char* a, const uString& b);
uString operator+(const uString& a, char b);
uString operator+(char a, const uString& b);

// ---- comparison operators: byte order, unsigned; a null raw text is empty --
bool operator==(const uString& a, const uString& b);
bool operator==(const uString& a, const char* b);
bool operator==(const char* a, const uString& b);
bool operator!=(const uString& a, const uString& b);
bool operator!=(const uString& a, const char* b);
bool operator!=(const char* a, const uString& b);
bool operator<(const uString& a, const uString& b);
bool operator<(const uString& a, const char* b);
bool operator<(const char* a, const uString& b);
bool operator>(const uString& a, const uString& b);
bool operator>(const uString& a, const char* b);
bool operator>(const char* a, const uString& b);
bool operator<=(const uString& a, const uString& b);
bool operator<=(const uString& a, const char* b);
bool operator<=(const char* a, const uString& b);
bool operator>=(const uString& a, const uString& b);
bool operator>=(const uString& a, const char* b);
bool operator>=(const char* a, const uString& b);

// ---- raw-text comparison ignoring ASCII case ------------------------------
// Walk both texts while neither has ended, comparing upper-case forms; stop at
// the first difference (the counted form also after n equal bytes, giving 0)
// and return the difference of the two bytes there as stored. Only equal (0)
// or not equal is meaningful. Neither text may be null.
int uStrICompare(const char* a, const char* b);
int uStrNICompare(const char* a, const char* b, int n);
// As uStrNICompare, but returns the difference of the upper-cased bytes.
int uStrNICompareUpper(const char* a, const char* b, int n);
