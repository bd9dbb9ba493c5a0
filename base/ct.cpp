// ct: reading, changing and creating CT binary files (see ct.h).
//
// Every number is read and written byte by byte in little-endian order; no
// record is ever read by casting a struct.  Files opened for change or
// created keep their table headers and data in two scratch files; ct_close
// lays them out again as a version-0x300 file written beside the target and
// renamed over it.
#include "base/ct.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/host.h"
#include "base/mem.h"
#include "base/os.h"
#include "base/path.h"
#include "platform/os/osl.h"
#include "platform/os/osl_bytes.h"

namespace {

constexpr size_t kCopyBufferSize = 8192; // copy pieces and stream buffers
constexpr size_t kPathBuffer = 512;      // room for a path before its length is checked

} // namespace

// The open-file record behind a CtFile.
struct CtOpenFile {
    FILE* stream;               // the file being read (read mode)
    OsTempFile* headers;        // scratch file of the header and table headers (modes 2, 3)
    OsTempFile* data;           // scratch file of the tables' data (modes 2, 3)
    int mode;                   // CT_MODE_*
    int64_t table_pos;          // position of the current table header, 0 when none
    char path[CT_PATH_MAX + 1]; // the file's path
};

// Decodes a table header of 22 (old) or 28 bytes.
static void decode_entry(const uint8_t* b, bool old, CtTableHeader* t) {
    t->id = osl_get_u16(b);
    memcpy(t->name, b + 2, CT_TABLE_NAME_SIZE);
    t->data_offset = (int32_t)osl_get_u32(b + 12);
    if (old) {
        t->prefix_length = osl_get_u16(b + 16);
        t->record_length = osl_get_u16(b + 18);
        t->record_count = osl_get_u16(b + 20);
    } else {
        t->prefix_length = osl_get_u32(b + 16);
        t->record_length = osl_get_u32(b + 20);
        t->record_count = osl_get_u32(b + 24);
    }
}

// Encodes a table header in the 28-byte form.
static void encode_entry(const CtTableHeader* t, uint8_t* b) {
    osl_put16(b, t->id);
    memcpy(b + 2, t->name, CT_TABLE_NAME_SIZE);
    osl_put32(b + 12, (uint32_t)t->data_offset);
    osl_put32(b + 16, t->prefix_length);
    osl_put32(b + 20, t->record_length);
    osl_put32(b + 24, t->record_count);
}

// ---- Positioned reads and writes ------------------------------------------------

static int read_at(FILE* f, int64_t pos, void* buf, size_t n) {
    if (pos < 0 || fseeko(f, (off_t)pos, SEEK_SET) != 0)
        return CT_ERR_SEEK;
    if (n > 0 && fread(buf, 1, n, f) != n)
        return CT_ERR_READ;
    return CT_OK;
}

static int write_at(FILE* f, int64_t pos, const void* buf, size_t n) {
    if (pos < 0 || fseeko(f, (off_t)pos, SEEK_SET) != 0)
        return CT_ERR_SEEK;
    if (n > 0 && fwrite(buf, 1, n, f) != n)
        return CT_ERR_WRITE;
    return CT_OK;
}

// Copies n bytes from the current position of in to the current position of
// out through buf.  5 when in ends early, 6 when out refuses.
static int copy_bytes(FILE* in, FILE* out, uint64_t n, uint8_t* buf) {
    while (n > 0) {
        size_t piece = n < kCopyBufferSize ? (size_t)n : kCopyBufferSize;
        if (fread(buf, 1, piece, in) != piece)
            return CT_ERR_READ;
        if (fwrite(buf, 1, piece, out) != piece)
            return CT_ERR_WRITE;
        n -= piece;
    }
    return CT_OK;
}

// Copies everything from the current position of in to the end.
static int copy_rest(FILE* in, FILE* out, uint8_t* buf) {
    for (;;) {
        size_t got = fread(buf, 1, kCopyBufferSize, in);
        if (got > 0 && fwrite(buf, 1, got, out) != got)
            return CT_ERR_WRITE;
        if (got < kCopyBufferSize)
            return ferror(in) ? CT_ERR_READ : CT_OK;
    }
}

// ---- Handle helpers ---------------------------------------------------------------

static bool is_plain_component(const char* s) {
    if (s == nullptr || s[0] == '\0' || strcmp(s, ".") == 0 || strcmp(s, "..") == 0)
        return false;
    return strchr(s, '/') == nullptr && strchr(s, '\\') == nullptr;
}

// Makes name absolute against dir into out (CT_PATH_MAX + 1 bytes).
// 0, or 1 when the result is longer than CT_PATH_MAX.
static int make_path(const char* dir, const char* name, char* out) {
    char full[kPathBuffer];
    path_absolute_text(full, sizeof full, dir, name);
    size_t len = strlen(full);
    if (len == 0 || len > CT_PATH_MAX)
        return CT_ERR_OPEN;
    memcpy(out, full, len + 1);
    return CT_OK;
}

static FILE* header_stream(const CtOpenFile* f) {
    return f->mode == CT_MODE_READ ? f->stream : f->headers->stream;
}

static FILE* data_stream(const CtOpenFile* f) {
    return f->mode == CT_MODE_READ ? f->stream : f->data->stream;
}

static void reset_handle(CtFile* h) {
    memset(h, 0, sizeof *h);
}

static CtOpenFile* new_open_file(const char* path, int mode) {
    CtOpenFile* f = (CtOpenFile*)gobj_mem_alloc(sizeof(CtOpenFile));
    if (f == nullptr)
        return nullptr;
    f->mode = mode;
    snprintf(f->path, sizeof f->path, "%s", path);
    return f;
}

// Closes whatever the record holds and frees it.
static void free_open_file(CtOpenFile* f) {
    if (f == nullptr)
        return;
    if (f->stream != nullptr)
        fclose(f->stream);
    if (f->headers != nullptr)
        os_temp_close(f->headers);
    if (f->data != nullptr)
        os_temp_close(f->data);
    gobj_mem_free(f);
}

// Makes both scratch files with 8 KB buffers.
static int open_scratch(CtOpenFile* f) {
    f->headers = os_temp_file();
    f->data = os_temp_file();
    if (f->headers == nullptr || f->data == nullptr)
        return CT_ERR_OPEN;
    setvbuf(f->headers->stream, nullptr, _IOFBF, kCopyBufferSize);
    setvbuf(f->data->stream, nullptr, _IOFBF, kCopyBufferSize);
    return CT_OK;
}

// Reads and checks the file header of f into h (magic, version, count).
static int read_file_header(FILE* f, CtFile* h) {
    uint8_t b[CT_HEADER_SIZE];
    int rc = read_at(f, 0, b, 4);
    if (rc != CT_OK)
        return rc;
    if (osl_get_u16(b) != CT_MAGIC)
        return CT_ERR_MAGIC;
    uint16_t version = osl_get_u16(b + 2);
    if (version < CT_VERSION_OLD || version > CT_VERSION)
        return CT_ERR_VERSION;
    bool old = version == CT_VERSION_OLD;
    rc = read_at(f, 0, b, old ? CT_HEADER_SIZE_OLD : CT_HEADER_SIZE);
    if (rc != CT_OK)
        return rc;
    h->magic = CT_MAGIC;
    h->version = version;
    h->table_count = old ? osl_get_u16(b + 4) : osl_get_u32(b + 4);
    return CT_OK;
}

static void encode_file_header(const CtFile* h, uint8_t* b) {
    osl_put16(b, h->magic);
    osl_put16(b + 2, h->version);
    osl_put32(b + 4, h->table_count);
}

static bool table_selected(const CtFile* h) {
    return h->file->table_pos != 0;
}

static bool table_has_records(const CtTableHeader* t) {
    return t->data_offset != 0 && t->record_count > 0;
}

// ---- Opening ------------------------------------------------------------------------

// The start of every open: the handle reset, the path of DIR/NAME built.
static int start_open(CtFile* h, const char* dir, const char* name, char (&path)[CT_PATH_MAX + 1]) {
    if (h == nullptr || name == nullptr)
        return CT_ERR_ARG;
    reset_handle(h);
    if (make_path(dir, name, path) != CT_OK)
        return CT_ERR_OPEN;
    return CT_OK;
}

// The end of every open: on success the handle takes the open file, on
// failure the file is dropped and the handle left reset.
static int attach_file(CtFile* h, CtOpenFile* f, int rc) {
    if (rc != CT_OK) {
        free_open_file(f);
        reset_handle(h);
        return rc;
    }
    h->file = f;
    return CT_OK;
}

int ct_open(CtFile* h, const char* dir, const char* name) {
    char path[CT_PATH_MAX + 1];
    int rc = start_open(h, dir, name, path);
    if (rc != CT_OK)
        return rc;
    host_ct_opening(path);
    CtOpenFile* f = new_open_file(path, CT_MODE_READ);
    if (f == nullptr)
        return CT_ERR_OPEN;
    f->stream = fopen(path, "rb");
    if (f->stream == nullptr) {
        free_open_file(f);
        return CT_ERR_OPEN;
    }
    setvbuf(f->stream, nullptr, _IOFBF, kCopyBufferSize);
    return attach_file(h, f, read_file_header(f->stream, h));
}

// Builds the text of DIR/BASE.ct from a directory path object.
static int named_path(const PathObject* dir, const char* base, char* out, size_t size) {
    if (!is_plain_component(base))
        return CT_ERR_OPEN;
    PathObject* d = path_copy(dir);
    if (d == nullptr)
        return CT_ERR_OPEN;
    path_set_name(d, "");
    char text[kPathBuffer];
    char* t = path_to_text(d, text, sizeof text);
    path_free(d);
    if (t == nullptr)
        return CT_ERR_OPEN;
    size_t len = strlen(text);
    const char* sep = (len == 0 || text[len - 1] == '/') ? "" : "/";
    int n = snprintf(out, size, "%s%s%s.ct", text, sep, base);
    return (n < 0 || (size_t)n >= size || n > CT_PATH_MAX) ? CT_ERR_OPEN : CT_OK;
}

typedef int (*CtOpenFn)(CtFile*, const char*, const char*);

static int open_named(const PathObject* dir, CtFile* h, const char* base, CtOpenFn fn) {
    if (dir == nullptr || h == nullptr || base == nullptr)
        return CT_ERR_ARG;
    char path[kPathBuffer];
    int rc = named_path(dir, base, path, sizeof path);
    if (rc != CT_OK) {
        reset_handle(h);
        return rc;
    }
    return fn(h, nullptr, path);
}

int ct_open_named(const PathObject* dir, CtFile* h, const char* base) {
    return open_named(dir, h, base, ct_open);
}

int ct_open_update_named(const PathObject* dir, CtFile* h, const char* base) {
    return open_named(dir, h, base, ct_open_update);
}

int ct_create_named(const PathObject* dir, CtFile* h, const char* base) {
    return open_named(dir, h, base, ct_create);
}

int ct_open_object_ext(CtFile* h, const char* dir, const char* ext) {
    if (h == nullptr || dir == nullptr)
        return CT_ERR_ARG;
    if (ext == nullptr)
        ext = "ct";
    char name[64];
    int n = snprintf(name, sizeof name, "object.%s", ext);
    if (n < 0 || (size_t)n >= sizeof name || !is_plain_component(name)) {
        reset_handle(h);
        return CT_ERR_OPEN;
    }
    char rel[80];
    snprintf(rel, sizeof rel, "ct/%s", name);
    int rc = ct_open(h, dir, rel);
    if (rc != CT_OK)
        return rc;
    rc = ct_select_table(h, 0);
    if (rc == CT_OK && h->table.record_length != CT_OBJECT_RECORD_SIZE)
        rc = CT_ERR_RANGE;
    if (rc != CT_OK)
        ct_close(h);
    return rc;
}

int ct_open_object(CtFile* h, const char* dir) {
    return ct_open_object_ext(h, dir, nullptr);
}

int ct_check_object(CtFile* h, const char* dir) {
    return ct_open_object(h, dir) == CT_OK ? 0 : -1;
}

// Copies the header and table headers of src into the scratch files, data
// offsets made relative to the data scratch file, then the data area behind
// 28 zero bytes (so that no table's data begins at offset 0).
static int load_for_change(FILE* src, CtFile* h, CtOpenFile* f, uint8_t* buf) {
    int rc = read_file_header(src, h);
    if (rc != CT_OK)
        return rc;
    if (h->version != CT_VERSION)
        return CT_ERR_VERSION;
    uint8_t b[CT_ENTRY_SIZE];
    encode_file_header(h, b);
    if ((rc = write_at(f->headers->stream, 0, b, CT_HEADER_SIZE)) != CT_OK)
        return rc;
    const int64_t data_start = CT_HEADER_SIZE + (int64_t)CT_ENTRY_SIZE * h->table_count;
    for (uint32_t i = 0; i < h->table_count; i++) {
        int64_t pos = CT_HEADER_SIZE + (int64_t)CT_ENTRY_SIZE * i;
        if ((rc = read_at(src, pos, b, CT_ENTRY_SIZE)) != CT_OK)
            return rc;
        CtTableHeader t;
        decode_entry(b, false, &t);
        if (t.data_offset != 0) {
            if (t.data_offset < data_start)
                return CT_ERR_READ; // data inside the header area: not a file we wrote
            t.data_offset = (int32_t)(t.data_offset - data_start + CT_ENTRY_SIZE);
        }
        encode_entry(&t, b);
        if ((rc = write_at(f->headers->stream, pos, b, CT_ENTRY_SIZE)) != CT_OK)
            return rc;
    }
    memset(b, 0, CT_ENTRY_SIZE);
    if ((rc = write_at(f->data->stream, 0, b, CT_ENTRY_SIZE)) != CT_OK)
        return rc;
    if (fseeko(src, (off_t)data_start, SEEK_SET) != 0)
        return CT_ERR_SEEK;
    return copy_rest(src, f->data->stream, buf);
}

int ct_open_update(CtFile* h, const char* dir, const char* name) {
    char path[CT_PATH_MAX + 1];
    int rc = start_open(h, dir, name, path);
    if (rc != CT_OK)
        return rc;
    FILE* src = fopen(path, "rb");
    if (src == nullptr)
        return CT_ERR_OPEN;
    CtOpenFile* f = new_open_file(path, CT_MODE_UPDATE);
    rc = f == nullptr ? CT_ERR_OPEN : open_scratch(f);
    uint8_t* buf = nullptr;
    if (rc == CT_OK) {
        buf = (uint8_t*)malloc(kCopyBufferSize);
        rc = buf == nullptr ? CT_ERR_NOMEM : load_for_change(src, h, f, buf);
    }
    free(buf);
    fclose(src);
    return attach_file(h, f, rc);
}

int ct_create(CtFile* h, const char* dir, const char* name) {
    char path[CT_PATH_MAX + 1];
    int rc = start_open(h, dir, name, path);
    if (rc != CT_OK)
        return rc;
    CtOpenFile* f = new_open_file(path, CT_MODE_CREATE);
    rc = f == nullptr ? CT_ERR_OPEN : open_scratch(f);
    h->magic = CT_MAGIC;
    h->version = CT_VERSION;
    h->table_count = 0;
    uint8_t b[CT_ENTRY_SIZE];
    if (rc == CT_OK) {
        encode_file_header(h, b);
        rc = write_at(f->headers->stream, 0, b, CT_HEADER_SIZE);
    }
    if (rc == CT_OK) {
        memset(b, 0, sizeof b);
        rc = write_at(f->data->stream, 0, b, CT_ENTRY_SIZE);
    }
    return attach_file(h, f, rc);
}

// ---- Closing and rebuilding ----------------------------------------------------------

// Writes the tables held in the scratch files to out in the version-0x300
// layout: header, table headers, then each table's prefix and records in
// table order.  Tables without data keep data offset 0 and get no bytes.
static int write_rebuilt(const CtFile* h, CtOpenFile* f, FILE* out, uint8_t* buf) {
    uint8_t b[CT_ENTRY_SIZE];
    encode_file_header(h, b);
    int rc = write_at(out, 0, b, CT_HEADER_SIZE);
    if (rc != CT_OK)
        return rc;
    FILE* headers = f->headers->stream;
    FILE* data = f->data->stream;
    if (fflush(headers) != 0 || fflush(data) != 0)
        return CT_ERR_WRITE;
    int64_t next = CT_HEADER_SIZE + (int64_t)CT_ENTRY_SIZE * h->table_count;
    for (uint32_t i = 0; i < h->table_count; i++) {
        int64_t pos = CT_HEADER_SIZE + (int64_t)CT_ENTRY_SIZE * i;
        if ((rc = read_at(headers, pos, b, CT_ENTRY_SIZE)) != CT_OK)
            return rc;
        CtTableHeader t;
        decode_entry(b, false, &t);
        int64_t src = t.data_offset;
        uint64_t size = (uint64_t)t.prefix_length + (uint64_t)t.record_count * t.record_length;
        if (src != 0) {
            if (next > INT32_MAX)
                return CT_ERR_WRITE; // the offset no longer fits its 32-bit field
            t.data_offset = (int32_t)next;
        }
        encode_entry(&t, b);
        if ((rc = write_at(out, pos, b, CT_ENTRY_SIZE)) != CT_OK)
            return rc;
        if (src == 0)
            continue;
        if (fseeko(data, (off_t)src, SEEK_SET) != 0 || fseeko(out, (off_t)next, SEEK_SET) != 0)
            return CT_ERR_SEEK;
        if ((rc = copy_bytes(data, out, size, buf)) != CT_OK)
            return rc;
        next += (int64_t)size;
    }
    return CT_OK;
}

// Rebuilds the file of a created or changed handle: a new file beside the
// target, flushed and synced, then renamed over it.
static int rebuild(const CtFile* h, CtOpenFile* f) {
    uint8_t* buf = (uint8_t*)malloc(kCopyBufferSize);
    if (buf == nullptr)
        return CT_ERR_NOMEM;
    OslReplace r;
    if (osl_replace_begin(&r, f->path, 0644, OSL_REPLACE_KEEP_MODE) != 0) {
        free(buf);
        return CT_ERR_OPEN;
    }
    FILE* out = osl_replace_stream(&r);
    if (out == nullptr) {
        osl_replace_abort(&r);
        free(buf);
        return CT_ERR_OPEN;
    }
    setvbuf(out, nullptr, _IOFBF, kCopyBufferSize);
    int rc = write_rebuilt(h, f, out, buf);
    if (rc != CT_OK)
        osl_replace_abort(&r);
    else if (osl_replace_commit(&r) != 0)
        rc = CT_ERR_WRITE;
    free(buf);
    return rc;
}

int ct_close(CtFile* h) {
    if (h == nullptr)
        return CT_ERR_ARG;
    CtOpenFile* f = h->file;
    if (f == nullptr)
        return CT_ERR_NOTOPEN;
    int rc = CT_OK;
    if (f->mode == CT_MODE_READ) {
        rc = fclose(f->stream) == 0 ? CT_OK : CT_ERR_CLOSE;
        f->stream = nullptr;
    } else {
        rc = rebuild(h, f);
    }
    free_open_file(f);
    h->file = nullptr;
    h->table = CtTableHeader{};
    return rc;
}

int ct_header_size(const CtFile* h) {
    if (h == nullptr)
        return 0;
    return h->version == CT_VERSION_OLD ? CT_HEADER_SIZE_OLD : CT_HEADER_SIZE;
}

int ct_entry_size(const CtFile* h) {
    if (h == nullptr)
        return 0;
    return h->version == CT_VERSION_OLD ? CT_ENTRY_SIZE_OLD : CT_ENTRY_SIZE;
}

// ---- Tables -----------------------------------------------------------------------------

static void unselect(CtFile* h) {
    h->file->table_pos = 0;
    h->table = CtTableHeader{};
}

int ct_select_table(CtFile* h, int32_t i) {
    if (h == nullptr)
        return CT_ERR_ARG;
    if (h->file == nullptr)
        return CT_ERR_NOTOPEN;
    unselect(h);
    if (i < 0 || (uint32_t)i >= h->table_count)
        return CT_ERR_TABLE;
    bool old = h->file->mode == CT_MODE_READ && h->version == CT_VERSION_OLD;
    // Scratch files of changed and created files always hold the 0x300 form.
    int64_t pos = (int64_t)ct_header_size(h) + (int64_t)ct_entry_size(h) * i;
    uint8_t b[CT_ENTRY_SIZE];
    int rc = read_at(header_stream(h->file), pos, b, old ? CT_ENTRY_SIZE_OLD : CT_ENTRY_SIZE);
    if (rc != CT_OK)
        return rc;
    decode_entry(b, old, &h->table);
    h->file->table_pos = pos;
    return CT_OK;
}

int ct_select(CtFile* h, int32_t i) {
    return ct_select_table(h, i);
}

static bool name_matches(const CtTableHeader* t, const char* name) {
    return strncmp(t->name, name, CT_TABLE_NAME_SIZE) == 0;
}

int ct_find_table(CtFile* h, const char* name, const uint16_t* id, int n) {
    if (h == nullptr)
        return CT_ERR_ARG;
    if (h->file == nullptr)
        return CT_ERR_NOTOPEN;
    if (name == nullptr && id == nullptr)
        return CT_ERR_TABLE;
    if (n <= 0)
        n = 1;
    for (uint32_t i = 0; i < h->table_count && i <= INT32_MAX; i++) {
        int rc = ct_select_table(h, (int32_t)i);
        if (rc != CT_OK)
            return rc;
        bool match = (name == nullptr || name_matches(&h->table, name)) &&
                     (id == nullptr || h->table.id == *id);
        if (match && --n == 0)
            return CT_OK;
    }
    unselect(h);
    return CT_ERR_TABLE;
}

int ct_select_table_by_name(CtFile* h, const char* name) {
    if (name == nullptr)
        return CT_ERR_ARG;
    return ct_find_table(h, name, nullptr, 1);
}

// ---- Records ----------------------------------------------------------------------------

// Common checks of the record readers: 0 when the current table has data.
static int check_data(const CtFile* h, const void* buf) {
    if (h == nullptr || buf == nullptr)
        return CT_ERR_ARG;
    if (h->file == nullptr)
        return CT_ERR_NOTOPEN;
    if (!table_selected(h) || h->table.data_offset == 0)
        return CT_ERR_TABLE;
    return CT_OK;
}

int ct_read_prefix(CtFile* h, void* buf) {
    int rc = check_data(h, buf);
    if (rc != CT_OK)
        return rc;
    return read_at(data_stream(h->file), h->table.data_offset, buf, h->table.prefix_length);
}

int ct_read_records_at(CtFile* h, void* buf, int32_t first, int32_t count) {
    int rc = check_data(h, buf);
    if (rc != CT_OK)
        return rc;
    const CtTableHeader* t = &h->table;
    if (first < 0 || count < 0 || (int64_t)first + count - 1 >= (int64_t)t->record_count)
        return CT_ERR_RANGE;
    int64_t pos = (int64_t)t->data_offset + t->prefix_length + (int64_t)first * t->record_length;
    return read_at(data_stream(h->file), pos, buf, (size_t)count * t->record_length);
}

int ct_read_record(CtFile* h, void* buf, int32_t index) {
    return ct_read_records_at(h, buf, index, 1);
}

// Sums the records of every table with records; 11 when one of them does not
// have 170-byte records and check_length is set.
static int total_records(CtFile* h, bool check_length, int64_t* total) {
    *total = 0;
    for (uint32_t i = 0; i < h->table_count && i <= INT32_MAX; i++) {
        if (ct_select_table(h, (int32_t)i) != CT_OK)
            return -1;
        if (!table_has_records(&h->table))
            continue;
        if (check_length && h->table.record_length != CT_OBJECT_RECORD_SIZE)
            return CT_ERR_RANGE;
        *total += h->table.record_count;
    }
    return 0;
}

int ct_count_records(CtFile* h, int32_t* count) {
    if (h == nullptr || count == nullptr || h->file == nullptr)
        return -1;
    int64_t total;
    if (total_records(h, false, &total) != 0 || total > INT32_MAX)
        return -1;
    *count = (int32_t)total;
    return 0;
}

int ct_read_records(CtFile* h, void* buf, int32_t first, int32_t count) {
    if (h == nullptr || buf == nullptr || h->file == nullptr || first < 0 || count < 0)
        return -1;
    int64_t total;
    int rc = total_records(h, true, &total);
    if (rc != 0)
        return rc;
    if ((int64_t)first + count > total)
        return -1;
    uint8_t* out = (uint8_t*)buf;
    int64_t skip = first;
    int64_t left = count;
    for (uint32_t i = 0; left > 0 && i < h->table_count; i++) {
        if (ct_select_table(h, (int32_t)i) != CT_OK)
            return -1;
        if (!table_has_records(&h->table))
            continue;
        int64_t n = h->table.record_count;
        if (skip >= n) {
            skip -= n;
            continue;
        }
        int64_t take = n - skip < left ? n - skip : left;
        if (ct_read_records_at(h, out, (int32_t)skip, (int32_t)take) != CT_OK)
            return -1;
        out += take * CT_OBJECT_RECORD_SIZE;
        left -= take;
        skip = 0;
    }
    return 0;
}

static int key_compare(const char* key, const uint8_t* rec) {
    return strncmp(key, (const char*)rec, CT_OBJECT_KEY_SIZE);
}

// Binary search of the current table for key; the record found goes to rec.
static int search_table(CtFile* h, const char* key, uint8_t* rec) {
    int64_t lo = 0;
    int64_t hi = (int64_t)h->table.record_count - 1;
    while (lo <= hi) {
        int64_t mid = lo + (hi - lo) / 2;
        if (ct_read_record(h, rec, (int32_t)mid) != CT_OK)
            return -1;
        int c = key_compare(key, rec);
        if (c == 0)
            return 0;
        if (c < 0)
            hi = mid - 1;
        else
            lo = mid + 1;
    }
    return -1;
}

int ct_find_key(CtFile* h, const char* key, void* rec) {
    if (h == nullptr || key == nullptr || rec == nullptr || h->file == nullptr)
        return -1;
    uint8_t r[CT_OBJECT_RECORD_SIZE];
    for (uint32_t i = 0; i < h->table_count && i <= INT32_MAX; i++) {
        if (ct_select_table(h, (int32_t)i) != CT_OK)
            return -1;
        const CtTableHeader* t = &h->table;
        if (!table_has_records(t) || t->record_count > INT32_MAX)
            continue; // an empty table holds no key range: go on with the next
        if (t->record_length != CT_OBJECT_RECORD_SIZE)
            return -1;
        if (ct_read_record(h, r, (int32_t)(t->record_count - 1)) != CT_OK)
            return -1;
        int c = key_compare(key, r);
        if (c > 0)
            continue;
        if (c != 0 && search_table(h, key, r) != 0)
            return -1;
        memcpy(rec, r, sizeof r);
        return 0;
    }
    return -1;
}
