// Support-class files over stdio streams.
#include "base/ufile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "base/host.h"
#include "base/uexception.h"
#include "platform/os/osl.h"

namespace {

// The stdio mode of the mode bits: access letter, then "b" for binary (text
// mode is emulated: "t" is dropped for the C library), then "+".
void stdio_mode(int mode, char out[4]) {
    int k = 0;
    // The caller has checked that a single access bit is set, so the order of these tests does not
    // matter. The longest result, such as "rb+" for a binary read with update, fills all four
    // bytes with its terminator.
    out[k++] = (mode & UFM_READ) ? 'r' : (mode & UFM_WRITE) ? 'w' : 'a';
    if ((mode & UFM_KINDMASK) == UFM_BINARY) {
        out[k++] = 'b';
    }
    if (mode & UFM_UPDATE) {
        out[k++] = '+';
    }
    out[k] = 0;
}

// Opens path; when the exact name is missing, retries with the components
// matched ignoring case (installations copied from Windows mix cases).
FILE* open_path(const char* path, const char* mode) {
    FILE* f = std::fopen(path, mode);
    // Only a missing path is worth a second try; other failures, such as denied access, go back at
    // once with errno as fopen left it.
    if (f != nullptr || errno != ENOENT) {
        return f;
    }
    char resolved[4096];
    // Reading needs an existing file, but "w" and "a" may create it, so its last component need
    // not be found.
    int parent_only = mode[0] == 'r' ? 0 : 1;
    if (osl_resolve_case(path, resolved, sizeof resolved, parent_only) != 0 ||
        std::strcmp(resolved, path) == 0) {
        // An unchanged path would only fail again. errno is set anew because the calls above may
        // have altered it.
        errno = ENOENT;
        return nullptr;
    }
    return std::fopen(resolved, mode);
}

} // namespace

// ---- uFile --------------------------------------------------------------------

uFile::uFile(const char* path, int mode) {
    open(path, mode);
}

uFile::uFile(int mode) {
    open_temporary(mode);
}

uFile::uFile(FILE* stream) {
    wrap(stream, UFM_TEXT);
}

uFile::~uFile() {
    // The stream is closed directly, not through close(), because close() can throw and a
    // destructor must not.
    if (stream_ != nullptr && owns_stream_ != 0) {
        std::fclose(stream_);
    }
    stream_ = nullptr;
}

void uFile::fail(const char* key) const {
    // This throws, so code after a failed check in the callers is not reached. For a wrapped
    // stream path_ was never set and the argument is empty.
    uRaiseKey(UEX_FILE, key, path_.c_str());
}

void uFile::open_temporary(int mode) {
    char name[512];
    int fd = osl_temp_file("qvu", name, sizeof name);
    if (fd < 0) {
        // The old path is dropped so that the failure text does not name a file opened earlier.
        path_ = "";
        fail("gro_badfile");
    }
    ::close(fd);
    open(name, mode);
}

void uFile::wrap(FILE* stream, int kind) {
    if (stream == nullptr) {
        uRaiseKey(UEX_FILE, "gro_invnullarg", nullptr);
    }
    // The stream stays the caller's: neither close() nor the destructor will fclose it.
    owns_stream_ = 0;
    opened_ = 1;
    stream_ = stream;
    // The rights of a wrapped stream are those of its descriptor.
    int fl = fcntl(fileno(stream), F_GETFL);
    // A stream without a usable descriptor makes fcntl fail and is treated as open for both
    // reading and writing.
    int acc = fl < 0 ? O_RDWR : (fl & O_ACCMODE);
    mode_ = kind | (acc == O_RDONLY   ? UFM_READ
                    : acc == O_WRONLY ? UFM_WRITE
                                      : UFM_READ | UFM_UPDATE);
}

void uFile::open(const char* path, int mode) {
    // The old stream goes first, so a failure below leaves no stream open, while path_ and mode_
    // still describe the earlier file.
    close();
    uString p(path);
    // Exactly one access bit is allowed: UFM_READ with UFM_WRITE counts 2 and is refused. Reading
    // and writing together is asked for with UFM_UPDATE.
    int access =
        (mode & UFM_READ ? 1 : 0) + (mode & UFM_WRITE ? 1 : 0) + (mode & UFM_APPEND ? 1 : 0);
    if (access != 1) {
        uRaiseKey(UEX_FILE, "gro_invopenmode", p.c_str());
    }
    if ((mode & UFM_KINDMASK) == UFM_KINDMASK) {
        uRaiseKey(UEX_FILE, "gro_invbintext", p.c_str());
    }
    if ((mode & UFM_KINDMASK) == UFM_TEXT0) {
        mode |= UFM_TEXT;
    }
    if (path == nullptr || host_file_denied(path) != 0) {
        uRaiseKey(UEX_FILE, "gro_badfile", p.c_str());
    }
    char m[4];
    stdio_mode(mode, m);
    FILE* f = open_path(path, m);
    if (f == nullptr) {
        uRaiseKey(UEX_FILE, "gro_badfile", p.c_str());
    }
    owns_stream_ = 1;
    stream_ = f;
    opened_ = 1;
    path_ = p;
    mode_ = mode;
}

void uFile::reopen() {
    // opened_ stays 1 after close(), so a closed file can be reopened; a wrapped stream has no
    // path and is refused.
    if (opened_ == 0 || path_.is_empty() != 0) {
        fail("gro_ereopenfile");
    }
    uString p(path_);
    // The stored mode is used again, so a file opened with UFM_WRITE is emptied once more.
    open(p.c_str(), mode_);
}

void uFile::close() {
    if (stream_ == nullptr) {
        return;
    }
    FILE* f = stream_;
    // The member is cleared before fclose because the FILE is gone even when fclose reports an
    // error; otherwise the destructor would close it a second time after the throw.
    stream_ = nullptr;
    if (owns_stream_ != 0 && std::fclose(f) != 0) {
        fail("gro_badfile");
    }
}

uFilePos uFile::getpos() {
    off_t at = ftello(stream_);
    if (at < 0) {
        fail("gro_badfile");
    }
    uFilePos pos;
    pos.offset = static_cast<int64_t>(at);
    pos.valid = 1;
    return pos;
}

int uFile::setpos(const uFilePos& pos) {
    // Only a position marked by getpos() is accepted, not one that was never filled in.
    if (pos.valid == 0) {
        fail("gro_invsetpos");
    }
    if (fseeko(stream_, static_cast<off_t>(pos.offset), SEEK_SET) != 0) {
        fail("gro_badfile");
    }
    return 0;
}

int uFile::seek(long offset, int origin) {
    static const int whence[3] = {SEEK_SET, SEEK_CUR, SEEK_END};
    if (origin < 0 || origin > 2) {
        fail("gro_invseekspot");
    }
    if (std::fseek(stream_, offset, whence[origin]) != 0) {
        fail("gro_badfile");
    }
    return 0;
}

long uFile::tell() {
    long at = std::ftell(stream_);
    if (at < 0) {
        fail("gro_badfile");
    }
    return at;
}

void uFile::rewind() {
    std::rewind(stream_);
}

int uFile::eof() {
    // The flag is set only once a read has run into the end, not when the last byte has been read.
    return std::feof(stream_) != 0 ? 1 : 0;
}

int uFile::error() {
    return std::ferror(stream_) != 0 ? 1 : 0;
}

// ---- uTextFile ----------------------------------------------------------------

uTextFile::uTextFile(const char* path, int mode) : uFile(Deferred{}) {
    // The base is built with Deferred so that the mode can pass through text_mode() before
    // anything is opened.
    open(path, text_mode(mode));
}

uTextFile::uTextFile(int mode) : uFile(Deferred{}) {
    open_temporary(text_mode(mode));
}

uTextFile::uTextFile(FILE* stream) : uFile(Deferred{}) {
    wrap(stream, UFM_TEXT);
}

int uTextFile::getc() {
    if (readable() == 0) {
        fail("gro_efilewonly");
    }
    int c = std::fgetc(stream());
    if (c == EOF && std::ferror(stream()) != 0) {
        fail("gro_badfile");
    }
    // In text mode "\r\n" is returned as one '\n'. A lone '\r' is returned as it is and the byte
    // after it is pushed back for the next call.
    if (c == '\r' && is_text() != 0) {
        int d = std::fgetc(stream());
        if (d == '\n') {
            return d;
        }
        if (d != EOF) {
            std::ungetc(d, stream());
        }
    }
    return c;
}

int uTextFile::putc(int ch) {
    if (writable() == 0) {
        fail("gro_efileronly");
    }
    if (std::fputc(ch, stream()) == EOF) {
        fail("gro_badfile");
    }
    // The byte is returned unsigned, so putc(-1) gives 255 and the result cannot be mistaken for
    // EOF.
    return ch & 0xFF;
}

int uTextFile::put_repeat(char ch, int n) {
    uString s(ch, n);
    return puts(s.c_str());
}

int uTextFile::puts(const char* text) {
    if (writable() == 0) {
        fail("gro_efileronly");
    }
    if (text == nullptr) {
        text = "\n";
    }
    std::size_t n = std::strlen(text);
    if (n > 0 && std::fwrite(text, 1, n, stream()) != n) {
        fail("gro_badfile");
    }
    // "abc" and "" get a newline, "abc\n" does not get a second one.
    if ((options_ & UTF_ADD_NEWLINE) != 0 && (n == 0 || text[n - 1] != '\n')) {
        if (std::fputc('\n', stream()) == EOF) {
            fail("gro_badfile");
        }
    }
    return 0;
}

int uTextFile::put_centred(const char* text) {
    uString s(text);
    s.centre(centre_width, ' ', 0);
    return puts(s.c_str());
}

void uTextFile::unread_line(const uString& line) {
    // There is one slot: a second call before the next read replaces the first line, and an empty
    // line counts as none.
    pushed_ = line;
}

uString uTextFile::read_raw_line() {
    if (readable() == 0) {
        fail("gro_efilewonly");
    }
    uString line;
    if (pushed_.is_empty() == 0) {
        line = pushed_;
        pushed_.release();
    } else if (std::feof(stream()) == 0) {
        // Pieces of at most 4095 bytes until the newline or the end.
        char buf[4096];
        int n = 0;
        int c;
        while ((c = std::fgetc(stream())) != EOF) {
            buf[n++] = static_cast<char>(c);
            // A line of 5000 bytes, newline included, is appended as 4095 and then 905 bytes.
            if (c == '\n' || n == 4095) {
                line.append(n, buf);
                n = 0;
                if (c == '\n') {
                    break;
                }
            }
        }
        // This adds the tail of a last line that has no newline; after a newline n is 0 and
        // nothing is added.
        line.append(n, buf);
        if (std::ferror(stream()) != 0) {
            fail("gro_badfile");
        }
        int len = line.length();
        // The pair is folded on the assembled line, so it is found even when split between two
        // pieces: "ab\r\n" of length 4 becomes "ab\n" of length 3.
        if (is_text() != 0 && len >= 2 && line[len - 1] == '\n' && line[len - 2] == '\r') {
            line.set_char(len - 2, '\n');
            line.set_length(len - 1);
        }
    }
    int len = line.length();
    // This applies to pushed-back lines too. Once stripped, a blank line looks the same as the end
    // of the file, and only eof() tells them apart.
    if ((options_ & UTF_STRIP_NEWLINE) != 0 && len > 0 && line[len - 1] == '\n') {
        line.set_length(len - 1);
    }
    return line;
}

uString uTextFile::read_line() {
    uString line = read_raw_line();
    if ((options_ & UTF_SKIP_BLANK) != 0) {
        for (;;) {
            uString t(line);
            t.trim();
            // The test trims a copy, so the line returned keeps its blanks. Without the eof() test
            // the empty lines read at the end would loop forever.
            if (t.is_empty() == 0 || eof() != 0) {
                break;
            }
            line = read_raw_line();
        }
    }
    if ((options_ & UTF_TRIM) != 0) {
        line.trim();
    }
    return line;
}

// ---- uBinaryFile --------------------------------------------------------------

uBinaryFile::uBinaryFile(const char* path, int mode) : uFile(Deferred{}) {
    open(path, binary_mode(mode));
}

uBinaryFile::uBinaryFile(int mode) : uFile(Deferred{}) {
    open_temporary(binary_mode(mode));
}

uBinaryFile::uBinaryFile(FILE* stream) : uFile(Deferred{}) {
    wrap(stream, UFM_BINARY);
}

std::size_t uBinaryFile::read(void* buffer, std::size_t size, std::size_t count) {
    if (readable() == 0) {
        fail("gro_efilewonly");
    }
    if (buffer == nullptr) {
        uRaiseKey(UEX_FILE, "gro_invnullarg", nullptr);
    }
    std::size_t n = std::fread(buffer, size, count, stream());
    // A short count at the end of the file is no failure: with size 4, count 3 and 10 bytes left,
    // 2 is returned.
    if (n < count && std::ferror(stream()) != 0) {
        fail("gro_badfile");
    }
    return n;
}

std::size_t uBinaryFile::write(const void* buffer, std::size_t size, std::size_t count) {
    if (writable() == 0) {
        fail("gro_efileronly");
    }
    if (buffer == nullptr) {
        uRaiseKey(UEX_FILE, "gro_invnullarg", nullptr);
    }
    // Unlike read(), a short count is always a failure here, so a normal return means that all
    // items were accepted by the stream.
    if (std::fwrite(buffer, size, count, stream()) != count) {
        fail("gro_badfile");
    }
    return count;
}
