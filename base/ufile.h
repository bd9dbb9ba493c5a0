// uFile, uTextFile, uBinaryFile: stdio files with the support classes'
// failure model.
//
// Every failing step raises -3 with a gro_ key through uException (the
// failure text names the file's path) instead of returning a code. uTextFile
// reads lines (whole, of any length; LF and CRLF endings, a CR before LF is
// dropped) with one pushed-back line and four options, and writes texts;
// uBinaryFile reads and writes blocks.
//
// Open-mode bits (UFM_*): exactly one of read, write, append; update adds
// the other direction; the low two bits choose text (0 or 2) or binary (1),
// 3 is refused. The mode text is built as access letter, "t" or "b", then
// "+" (bits 6 give "rt", 10 "wt", 0x25 "rb+"). A file may be read when its
// mode has read or update, written when it has write, append or update.
//
// Keys raised (all code -3; "(path)" means the text names the file):
//   gro_invopenmode (path)  not exactly one of read, write, append
//   gro_invbintext (path)   binary and text together (low bits 3)
//   gro_badfile (path)      an open, close, position, read or write failed,
//                           or the host refused the file (host_file_denied)
//   gro_ereopenfile (path)  reopen of a file never opened
//   gro_invnullarg          null stream or buffer
//   gro_invsetpos (path)    position record never filled
//   gro_invseekspot (path)  seek origin other than 0, 1, 2
//   gro_efilewonly (path)   reading a file not open for reading
//   gro_efileronly (path)   writing a file not open for writing
#pragma once

#include <cstdint>
#include <cstdio>

#include "base/ustring.h"

// Open-mode bits.
enum {
    UFM_TEXT0 = 0,     // low bits 0: text (recorded as UFM_TEXT)
    UFM_BINARY = 1,    // low bits 1: binary
    UFM_TEXT = 2,      // low bits 2: text
    UFM_KINDMASK = 3,  // the low two bits
    UFM_READ = 4,      // "r"
    UFM_WRITE = 8,     // "w": create or truncate
    UFM_APPEND = 16,   // "a"
    UFM_UPDATE = 0x20, // "+": reading and writing
};

// A file position filled by uFile::getpos.
struct uFilePos {
    int64_t offset = 0; // byte offset in the file
    int valid = 0;      // 1 once filled
};

class uFile : public uObject {
public:
    // Opens path with the mode bits (owns the stream).
    uFile(const char* path, int mode);
    // Opens a new temporary file (mkstemp name, kept as the path; the file is
    // not removed at close) with the mode bits.
    explicit uFile(int mode);
    // Wraps an open stream that the object never closes; its read and write
    // rights follow the stream's descriptor. Null raises gro_invnullarg.
    explicit uFile(FILE* stream);
    uFile(const uFile&) = delete;
    uFile& operator=(const uFile&) = delete;
    // Closes the stream when owned (a failing close is not reported here).
    ~uFile() override;

    // Closes any open stream, checks the mode, asks host_file_denied and opens.
    virtual void open(const char* path, int mode);
    // Opens the stored path with the stored mode again (gro_ereopenfile when
    // never opened).
    virtual void reopen();
    // Closes an owned stream (gro_badfile when that fails); the stream handle
    // becomes null in every case. Nothing when closed.
    virtual void close();
    // Position operations; they need an open stream.
    virtual uFilePos getpos();
    virtual int setpos(const uFilePos& pos);
    virtual int seek(long offset, int origin); // origin 0 start, 1 current, 2 end
    virtual long tell();
    virtual void rewind(); // also clears the error and end flags
    virtual int eof();     // 1 when the end-of-file flag is set
    virtual int error();   // 1 when the error flag is set

    const char* path() const { return path_.c_str(); }
    int mode() const { return mode_; }
    int is_open() const { return stream_ != nullptr ? 1 : 0; }
    FILE* stream() const { return stream_; }

protected:
    int readable() const { return (mode_ & (UFM_READ | UFM_UPDATE)) != 0 ? 1 : 0; }
    int writable() const { return (mode_ & (UFM_WRITE | UFM_APPEND | UFM_UPDATE)) != 0 ? 1 : 0; }
    int is_text() const { return (mode_ & UFM_KINDMASK) == UFM_TEXT ? 1 : 0; }
    [[noreturn]] void fail(const char* key) const; // raises -3 key (path)
    // The text classes set the text kind, the binary class the binary kind.
    static int text_mode(int mode) { return (mode & ~UFM_KINDMASK) | UFM_TEXT; }
    static int binary_mode(int mode) { return (mode & ~UFM_KINDMASK) | UFM_BINARY; }
    struct Deferred {}; // constructors of derived classes open after adjusting the mode
    explicit uFile(Deferred) {}
    void open_temporary(int mode);
    void wrap(FILE* stream, int kind);

private:
    int owns_stream_ = 1;    // 1: the object opened the stream and closes it
    int opened_ = 0;         // 1 after a successful open (kept after close)
    uString path_;           // path of the last open (empty for a wrapped stream)
    FILE* stream_ = nullptr; // the open stream, null when closed
    int mode_ = 0;           // mode bits of the last open
};

// Options of uTextFile::set_options.
enum {
    UTF_SKIP_BLANK = 1,    // read_line skips lines that are empty after trimming
    UTF_TRIM = 2,          // read_line trims the line
    UTF_STRIP_NEWLINE = 4, // read_raw_line drops the final newline
    UTF_ADD_NEWLINE = 8,   // puts adds a newline when the text lacks one
};

class uTextFile : public uFile {
public:
    uTextFile(const char* path, int mode); // mode with the text kind
    explicit uTextFile(int mode);          // temporary file
    explicit uTextFile(FILE* stream);      // wrapped stream
    ~uTextFile() override = default;

    // The next byte or EOF (the pushed-back line is not consulted).
    virtual int getc();
    // Writes a byte and returns it.
    virtual int putc(int ch);
    // Writes n copies of ch through puts.
    virtual int put_repeat(char ch, int n);
    // Writes a text (null: one newline; with UTF_ADD_NEWLINE a missing final
    // newline is added). Returns a non-negative value.
    virtual int puts(const char* text);
    // Centres text in centre_width with blanks in front and writes it through
    // puts (null: an empty text).
    virtual int put_centred(const char* text);

    // The line is returned by the next raw read (an empty line is no line).
    void unread_line(const uString& line);
    // One line: the pushed-back line when there is one; the empty text at the
    // end of the file; else the bytes up to and including the newline (any
    // length), CR before LF dropped in text mode, newline dropped with
    // UTF_STRIP_NEWLINE.
    uString read_raw_line();
    // A raw line with UTF_SKIP_BLANK and UTF_TRIM applied.
    uString read_line();
    // The options become the low four bits of opts.
    void set_options(int opts) { options_ = opts & 0xF; }
    int options() const { return options_; }

    int centre_width = 0; // width of put_centred, set by the owner

private:
    uString pushed_;  // pushed-back line, empty when none
    int options_ = 0; // UTF_* bits
};

class uBinaryFile : public uFile {
public:
    uBinaryFile(const char* path, int mode); // mode with the binary kind
    explicit uBinaryFile(int mode);          // temporary file
    explicit uBinaryFile(FILE* stream);      // wrapped stream
    ~uBinaryFile() override = default;

    // Reads up to count items of size bytes; returns the number read (a
    // short read at the end is no failure).
    virtual std::size_t read(void* buffer, std::size_t size, std::size_t count);
    // Writes count items of size bytes; returns count.
    virtual std::size_t write(const void* buffer, std::size_t size, std::size_t count);
};
