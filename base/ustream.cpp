// Stream files: CRC-checked records in a gzip-compressed file.
#include "base/ustream.h"

#include <cstdio>
#include <cstring>

#include "base/host.h"
#include "base/os.h"
#include "base/path.h"
#include "base/uexception.h"
#include "base/ugzip.h"
#include "base/uhash.h"
#include "platform/os/osl_bytes.h"

namespace {

// The CRC-16 of f from its current position to the end; the position is
// restored. Returns -1 when the position cannot be told or restored or a
// read fails.
long crc_to_end(FILE* f) {
    long at = std::ftell(f);
    if (at < 0) {
        return -1;
    }
    uint16_t crc = 0;
    uint8_t buf[1024];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
        // The running value is fed back in, so the blocks give the same result as one pass: 2500
        // bytes go in as 1024, 1024 and 452.
        crc = uCrc16(buf, n, crc);
    }
    // fread returns 0 both at the end and on an error, and ferror tells them apart. The seek lets
    // load_and_check go on reading the version from where it stood.
    if (std::ferror(f) != 0 || std::fseek(f, at, SEEK_SET) != 0) {
        return -1;
    }
    return crc;
}

// The path a run-time host reads: script sources and code of the editor
// (.gs .gc .tss .tsc) have run-time forms (.gso .gco .lso .lco). The other
// programs read the path as given.
void map_runtime_path(const char* path, char* out, std::size_t size) {
    std::snprintf(out, size, "%s", path);
    if (host_program_kind() != PK_RUNTIME) {
        return;
    }
    PathObject* p = path_new();
    if (p == nullptr || path_parse(p, out) == nullptr) {
        path_free(p);
        uRaiseKey(UEX_NOMEM, "nomem", nullptr);
    }
    static const char* const from[4] = {"gs", "gc", "tss", "tsc"};
    static const char* const to[4] = {"gso", "gco", "lso", "lco"};
    const char* dot = std::strrchr(p->name, '.');
    for (int i = 0; dot != nullptr && i < 4; i++) {
        // The match ignores case and looks at the last extension: main.GS becomes main.gso, while
        // main.gso matches no entry and stays as it is.
        if (uStrICompare(dot + 1, from[i]) == 0) {
            path_change_ext(p, to[i]);
            path_to_text(p, out, size);
            break;
        }
    }
    path_free(p);
}

} // namespace

uStreamFile::~uStreamFile() {
    discard();
}

void uStreamFile::discard() {
    if (work_ != nullptr) {
        os_temp_close(work_);
        work_ = nullptr;
    }
}

// Removes the working copy, then raises -3 key with the path.
void uStreamFile::fail(const char* key) {
    discard();
    uRaiseKey(UEX_FILE, key, path_.c_str());
}

uint32_t uStreamFile::read_u32() {
    uint8_t b[4];
    if (std::fread(b, 1, 4, work_->stream) != 4) {
        fail("gro_badfile");
    }
    return osl_get_u32(b);
}

void uStreamFile::open(int32_t id, const char* path, int reading) {
    int dir = reading != 0 ? USF_READING : USF_WRITING;
    // A repeated open is decided by the path text and the direction alone; id is not compared, and
    // the position stays where the last record ended.
    if (work_ != nullptr && dir == direction_ && path_ == path) {
        return;
    }
    // Must come before path_ and direction_ change: closing a writer produces its file under the
    // old path_, and may raise.
    close();
    path_ = path;
    direction_ = dir;
    work_ = os_temp_file();
    if (work_ == nullptr) {
        fail("gro_badfile");
    }
    if (dir == USF_READING) {
        load_and_check(id);
        return;
    }
    uint8_t header[12];
    // The CRC slot stays 0 until produce fills it. With id 7 the header bytes are 00 00 00 00, 00
    // 00 05 00, 07 00 00 00.
    osl_put32(header, 0);
    osl_put32(header + 4, USF_VERSION);
    osl_put32(header + 8, static_cast<uint32_t>(id));
    if (std::fwrite(header, 1, sizeof header, work_->stream) != sizeof header) {
        fail("gro_badfile");
    }
}

void uStreamFile::load_and_check(int32_t id) {
    char name[512];
    map_runtime_path(path_.c_str(), name, sizeof name);
    if (host_file_denied(name) != 0 || uGunzipToFile(name, work_->stream) != UGZ_OK) {
        fail("gro_badfile");
    }
    std::rewind(work_->stream);
    // Reading the CRC first leaves the position at offset 4, exactly where the checksum starts.
    // The computed value is at most 0xFFFF, so a stored one with high bits set cannot match.
    uint32_t stored = read_u32();
    long crc = crc_to_end(work_->stream);
    if (crc < 0) {
        fail("gro_badfile");
    }
    if (stored != static_cast<uint32_t>(crc)) {
        fail("gro_badfilecrc");
    }
    // Checked after the CRC, so damage is reported as such and not as a wrong version. Once the
    // identifier has passed too, the stream stands at offset 12, on the first record.
    if (read_u32() != USF_VERSION) {
        fail("gro_badfilevrsn");
    }
    if (read_u32() != static_cast<uint32_t>(id)) {
        fail("gro_badfileid");
    }
}

// An n below 1 is a failure, so callers must skip empty reads, as read_string does for length 0.
void uStreamFile::read(void* buffer, int n) {
    if (work_ == nullptr || buffer == nullptr || n < 1 ||
        std::fread(buffer, 1, static_cast<std::size_t>(n), work_->stream) !=
            static_cast<std::size_t>(n)) {
        fail("gro_badfile");
    }
}

int64_t uStreamFile::remaining() {
    if (work_ == nullptr) {
        return -1;
    }
    long at = std::ftell(work_->stream);
    if (at < 0 || std::fseek(work_->stream, 0, SEEK_END) != 0) {
        return -1;
    }
    long end = std::ftell(work_->stream);
    if (std::fseek(work_->stream, at, SEEK_SET) != 0 || end < at) {
        return -1;
    }
    return static_cast<int64_t>(end - at);
}

void uStreamFile::read_string(uString& target) {
    uint8_t b[4];
    read(b, 4);
    uint32_t n = osl_get_u32(b);
    if (n == 0) {
        return;
    }
    // The length must fit in what remains before anything is allocated.
    int64_t left = remaining();
    if (left < 0 || static_cast<int64_t>(n) > left || n > 0x7FFFFFFF) {
        fail("gro_badfile");
    }
    // The constructor already allocates n bytes, so reserve only hands out that buffer.
    // set_length(-1) then ends the text at the first zero byte. target is assigned last, so a
    // short read leaves it as it was.
    uString text(static_cast<int>(n));
    read(text.reserve(static_cast<int>(n)), static_cast<int>(n));
    text.set_length(-1);
    target = text;
}

void uStreamFile::write(const void* bytes, int n) {
    if (work_ == nullptr || direction_ != USF_WRITING || bytes == nullptr || n < 1 ||
        std::fwrite(bytes, 1, static_cast<std::size_t>(n), work_->stream) !=
            static_cast<std::size_t>(n)) {
        fail("gro_badfile");
    }
}

void uStreamFile::write_string(const char* text) {
    std::size_t n = text == nullptr ? 0 : std::strlen(text);
    uint8_t b[4];
    osl_put32(b, static_cast<uint32_t>(n));
    write(b, 4);
    // write refuses an n below 1, so an empty text is stored as its zero length alone.
    if (n > 0) {
        write(text, static_cast<int>(n));
    }
}

// Puts the CRC into the working copy, then compresses it over the target.
void uStreamFile::produce() {
    FILE* f = work_->stream;
    if (std::fflush(f) != 0 || std::fseek(f, 4, SEEK_SET) != 0) {
        fail("gro_badfile");
    }
    long crc = crc_to_end(f);
    uint8_t b[4];
    osl_put32(b, static_cast<uint32_t>(crc));
    // The crc test comes first, so the bytes of a failed checksum are not written. The seek goes
    // back from offset 4 to the CRC slot.
    if (crc < 0 || std::fseek(f, 0, SEEK_SET) != 0 || std::fwrite(b, 1, 4, f) != 4 ||
        std::fflush(f) != 0) {
        fail("gro_badfile");
    }
    if (host_file_denied(path_.c_str()) != 0 || uGzipReplace(f, path_.c_str(), "wb") != 0) {
        fail("gro_badfile");
    }
}

void uStreamFile::close() {
    if (work_ == nullptr) {
        return;
    }
    // When produce fails it raises through fail, which has already discarded the working copy, so
    // a later close does nothing.
    if (direction_ == USF_WRITING) {
        produce();
    }
    discard();
}

// ---- uErrorInfo ---------------------------------------------------------------

uObject* uErrorInfo::clone() const {
    return uNew<uErrorInfo>(*this);
}

void uErrorInfo::set_text(const char* t) {
    code = -1;
    line = -1;
    column = 0;
    text = t;
}

void uErrorInfo::clear() {
    code = line = column = 0;
    text.release();
}

void uErrorInfo::read(uStreamFile& stream) {
    uint8_t b[12];
    stream.read(b, 12);
    // The casts keep the bits, so a code of -1, stored as FF FF FF FF, comes back as -1.
    code = static_cast<int32_t>(osl_get_u32(b));
    line = static_cast<int32_t>(osl_get_u32(b + 4));
    column = static_cast<int32_t>(osl_get_u32(b + 8));
    // A stored empty text must not leave the previous one behind.
    text.release();
    stream.read_string(text);
}

void uErrorInfo::write(uStreamFile& stream) const {
    uint8_t b[12];
    osl_put32(b, static_cast<uint32_t>(code));
    osl_put32(b + 4, static_cast<uint32_t>(line));
    osl_put32(b + 8, static_cast<uint32_t>(column));
    stream.write(b, 12);
    stream.write_string(text.c_str());
}
