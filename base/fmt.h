// fmt: the library's own printf-style formatter.
//
// Message texts, object names, numbers in dialogs and time stamps are all
// formatted here rather than by the C library, so a given format gives the
// same text in every program.  The rules follow printf with these
// differences, which callers rely on:
//   - at most one flag character, "-" or "+"; a second one is taken as the
//     conversion character ("%+-5d" gives "-5d");
//   - "l" is accepted and ignored: every integer argument is 32 bits;
//   - any unknown conversion character is written as itself ("%hd" gives
//     "hd", "%p" gives "p"); there is no "%n";
//   - a precision on an integer drops zero padding ("%08.3d" of 5 gives
//     "     005");
//   - exponents have three digits ("1.500000e+003");
//   - infinities print "+INF"/"-INF", other non-numbers "NaN";
//   - "%" at the end of the format ends the output.
// Conversions: d i u o x X c s f e E g G and "%%".
//
// Library code always uses the bounded forms fmt_snprintf / fmt_vsnprintf,
// which never write more than the given size and always terminate the
// output.  A text that comes from a file or a user is never passed as the
// format.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

// Formats into buf, writing at most size bytes including the terminator.
// The output is always terminated when size > 0 (a longer result is cut).
// Returns the number of characters stored, terminator not counted (0 when
// size is 0 or buf is null).
int fmt_snprintf(char* buf, size_t size, const char* fmt, ...);

// The same with an argument list.
int fmt_vsnprintf(char* buf, size_t size, const char* fmt, va_list ap);

// Unbounded forms: the caller guarantees room for the whole result and the
// terminator.  Kept for the formatter's own tests and for buffers sized for
// the worst case; library code uses the bounded forms above.  Returns the
// number of characters written, terminator not counted.
int fmt_sprintf(char* buf, const char* fmt, ...);
int fmt_vsprintf(char* buf, const char* fmt, va_list ap);

// Writes the digits of value in base (2..16; digits "0123456789abcdef",
// most significant first) to out, terminated.  out needs room for 33 bytes.
// Returns a pointer to the terminator (behind the last digit).
char* fmt_utoa(uint32_t value, char* out, int base);

// Like fmt_utoa for a signed value: "-" first when the value is negative.
// Returns out.
char* fmt_itoa(int32_t value, char* out, int base);

// Checks a format that comes from a drawing, a message or a tag value before
// it is used with one argument.  Returns 1 when fmt holds exactly one
// conversion whose letter is in conversions, written as "%", at most one
// flag ("-" or "+"), a width of at most two digits, optionally "." and a
// precision of at most two digits, an optional "l", then the letter; any
// number of "%%" and any other characters may stand around it.  Returns 0
// for anything else: no conversion or two, a letter not in conversions, a
// longer width or precision, a second flag, "%" at the end, a null fmt.
int fmt_format_ok(const char* fmt, const char* conversions);

// The same for a format used with several arguments: 1 when the
// conversions of fmt are, in order, exactly the letters of want (each
// written as fmt_format_ok accepts one; "%%" skipped), else 0 (also for a
// null fmt or want).
int fmt_conversions_are(const char* fmt, const char* want);
