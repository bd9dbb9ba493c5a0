// tgefile: the tag edit work file, written and read field by field.
#include "cfgdb/tgefile.h"

#include "base/fmt.h"
#include "base/mem.h"
#include "base/msg.h"
#include "cfgdb/ac_desc.h"
#include "cfgdb/tge.h"
#include "platform/os/osl_bytes.h"

#include <cerrno>
#include <cstring>

namespace {

// All eight bytes count, the closing zero included: tge_open_work_file compares them with memcmp,
// not as a string.
const char k_magic[8] = {'T', 'A', 'G', 'e', 'd', 'i', 't', '\0'};

// One text field: the text up to its terminator, zeros to the field's end.
void put_text(unsigned char* out, const char* text, size_t size) {
    // Stops one short of size, so a terminator always fits: a 6-byte field keeps at most 5
    // characters and longer text is cut without notice.
    size_t n = 0;
    while (n + 1 < size && text[n] != '\0')
        n++;
    std::memcpy(out, text, n);
    // Zeroing the whole tail keeps leftover bytes of the caller's buffer out of the file.
    std::memset(out + n, 0, size - n);
}

// The field's bytes, always terminated in its last byte.
void get_text(char* text, const unsigned char* in, size_t size) {
    // Copies size bytes whatever the text's length, so the destination array must hold at least
    // the field's size in the file.
    std::memcpy(text, in, size);
    text[size - 1] = '\0';
}

// Offsets and sizes of the TagRecord fields inside the file.
struct FieldPos {
    size_t offset;
    size_t size;
};
// Each offset is the previous offset plus its size, for example 51 + 81 = 132. The order must
// match the list in tag_field, since both are used with the same index.
const FieldPos k_tag_pos[11] = {{0, 33},   {33, 9},  {42, 9},  {51, 81}, {132, 81}, {213, 17},
                                {230, 17}, {247, 6}, {253, 7}, {260, 4}, {264, 5}};
// Paired by index with xref_field. The last text ends at 136 + 17 = 153, where the numeric part of
// the record takes over.
const FieldPos k_xref_pos[9] = {{0, 33},  {33, 17},  {50, 9},   {59, 9},  {68, 17},
                                {85, 17}, {102, 17}, {119, 17}, {136, 17}};

// Hands out writable pointers because decoding fills the fields through them; i must be 0 to 10.
char* tag_field(TagRecord* t, int i) {
    char* fields[11] = {t->name,  t->domain, t->type,    t->descr,   t->def,  t->task,
                        t->dimen, t->msglen, t->perwhen, t->chgbits, t->flags};
    return fields[i];
}

char* xref_field(XrefRecord* x, int i) {
    char* fields[9] = {x->name,   x->dimen, x->domain, x->task,  x->ctname,
                       x->tblnam, x->recid, x->column, x->subrid};
    return fields[i];
}

// The box of key with the file's path and, when err is not 0, its cause
// before the closing stop.  -1.
int file_error(const char* key, const char* path, int err = 0) {
    char text[TGE_PATH_SIZE + 256];
    tge_format(text, sizeof text, tge_msg(key), "s", path != nullptr ? path : "");
    tge_add_cause(text, sizeof text, err);
    tge_error_box(text);
    return -1;
}

// The errno of a failed stdio call, EIO when it left none.
int cause(void) {
    // Only tells the truth when errno was zeroed before the stdio call and nothing else has run
    // since; otherwise an older error would be named as the cause.
    return errno != 0 ? errno : EIO;
}

void keep_path(TagEditFile* f, const char* path) {
    fmt_snprintf(f->path, sizeof f->path, "%s", path);
}

} // namespace

// ---- Encoding ---------------------------------------------------------------

void tge_tag_to_bytes(const TagRecord* tag, unsigned char out[TAGDB_RECORD_SIZE]) {
    // tag_field needs a non-const record, so the encoder works on a copy.
    TagRecord copy = *tag;
    for (int i = 0; i < 11; i++)
        put_text(out + k_tag_pos[i].offset, tag_field(&copy, i), k_tag_pos[i].size);
}

void tge_tag_from_bytes(TagRecord* tag, const unsigned char in[TAGDB_RECORD_SIZE]) {
    for (int i = 0; i < 11; i++)
        get_text(tag_field(tag, i), in + k_tag_pos[i].offset, k_tag_pos[i].size);
}

void tge_header_to_bytes(const TgeHeader* h, unsigned char out[TGEF_HEADER_SIZE]) {
    std::memcpy(out, h->magic, 8);
    osl_put16(out + 8, (uint16_t)h->version);
    osl_put16(out + 10, (uint16_t)h->header_size);
    osl_put16(out + 12, (uint16_t)h->record_size);
    osl_put16(out + 14, h->contents);
    osl_put16(out + 16, h->mask);
    tge_tag_to_bytes(&h->old_tag, out + TGEF_OFF_OLD);
    tge_tag_to_bytes(&h->new_tag, out + TGEF_OFF_NEW);
}

void tge_header_from_bytes(TgeHeader* h, const unsigned char in[TGEF_HEADER_SIZE]) {
    std::memcpy(h->magic, in, 8);
    // The cast back to int16_t undoes the unsigned cast of the encoder, so a negative value
    // survives the round trip.
    h->version = (int16_t)osl_get_u16(in + 8);
    h->header_size = (int16_t)osl_get_u16(in + 10);
    h->record_size = (int16_t)osl_get_u16(in + 12);
    h->contents = osl_get_u16(in + 14);
    h->mask = osl_get_u16(in + 16);
    tge_tag_from_bytes(&h->old_tag, in + TGEF_OFF_OLD);
    tge_tag_from_bytes(&h->new_tag, in + TGEF_OFF_NEW);
}

void tge_record_to_bytes(const TgeRecord* r, unsigned char out[TGEF_RECORD_SIZE]) {
    XrefRecord copy = r->xref;
    for (int i = 0; i < 9; i++)
        put_text(out + k_xref_pos[i].offset, xref_field(&copy, i), k_xref_pos[i].size);
    // The texts fill bytes 0 to 152; this single filler byte puts the numbers at 154, 158 and 162.
    // It is set because the caller's buffer starts uninitialised.
    out[153] = 0;
    osl_put32(out + 154, r->ct_id);
    osl_put32(out + 158, r->field_id);
    osl_put16(out + 162, r->member);
}

void tge_record_from_bytes(TgeRecord* r, const unsigned char in[TGEF_RECORD_SIZE]) {
    for (int i = 0; i < 9; i++)
        get_text(xref_field(&r->xref, i), in + k_xref_pos[i].offset, k_xref_pos[i].size);
    r->ct_id = osl_get_i32(in + 154);
    r->field_id = osl_get_i32(in + 158);
    r->member = osl_get_u16(in + 162);
}

// ---- Writing ------------------------------------------------------------------

TagEditFile* tge_new_work_file(const TagRecord* new_tag, const TagRecord* old_tag) {
    // The block must come back zeroed: contents is ORed into below, and tge_create_work_file
    // refuses an object whose file is not null.
    TagEditFile* f = (TagEditFile*)gobj_mem_alloc(sizeof(TagEditFile));
    if (f == nullptr) {
        tge_error_box(tge_msg("nomem"));
        return nullptr;
    }
    std::memcpy(f->header.magic, k_magic, 8);
    f->header.version = TGEF_VERSION;
    f->header.header_size = TGEF_HEADER_SIZE;
    f->header.record_size = TGEF_RECORD_SIZE;
    // Either tag may be null; the bits in contents record which ones were given. Opening for
    // reading passes neither, as the header is then filled from the file.
    if (new_tag != nullptr) {
        f->header.new_tag = *new_tag;
        f->header.contents |= TGEF_HAS_NEW;
    }
    if (old_tag != nullptr) {
        f->header.old_tag = *old_tag;
        f->header.contents |= TGEF_HAS_OLD;
    }
    return f;
}

int tge_create_work_file(TagEditFile* f, const char* path) {
    // An object that already has a file is refused, since a second fopen would lose the first
    // handle.
    if (f == nullptr || path == nullptr || f->file != nullptr)
        return -1;
    errno = 0;
    f->file = std::fopen(path, "wb");
    if (f->file == nullptr)
        return file_error("tgef_create", path, cause());
    keep_path(f, path);
    unsigned char bytes[TGEF_HEADER_SIZE];
    tge_header_to_bytes(&f->header, bytes);
    errno = 0;
    if (std::fwrite(bytes, 1, sizeof bytes, f->file) != sizeof bytes) {
        // Saved first, because fclose and remove may change errno.
        const int e = cause();
        std::fclose(f->file);
        f->file = nullptr;
        std::remove(path);
        return file_error("tgef_write", path, e);
    }
    return 0;
}

// A failure leaves the file open; closing and removing it is left to the caller.
int tge_write_record(TagEditFile* f, const unsigned char record[TGEF_RECORD_SIZE]) {
    if (f == nullptr || f->file == nullptr)
        return -1;
    errno = 0;
    if (std::fwrite(record, 1, TGEF_RECORD_SIZE, f->file) != TGEF_RECORD_SIZE)
        return file_error("tgef_write", f->path, cause());
    return 0;
}

int tge_write_work_file(TagChange* change, TgeTaskWork* task) {
    if (change == nullptr || task == nullptr || change->owner == nullptr)
        return -1;
    // Cleared before the first early return, so written is 1 only after a complete file has been
    // closed successfully.
    task->written = 0;
    char path[TGE_PATH_SIZE];
    if (tge_work_path(path, sizeof path, change->owner->app_dir, task->name, TGE_KIND_TEI) != 0)
        return -1;
    TagEditFile* f = tge_new_work_file(&change->new_tag, &change->current);
    if (f == nullptr)
        return -1;
    // Only the low 16 bits fit the header: a mask of 0x12345 is stored as 0x2345.
    f->header.mask = (uint16_t)(change->mask & 0xFFFF);
    int rc = tge_create_work_file(f, path);
    if (rc == 0) {
        for (TgeTableWork* t = task->tables; t != nullptr && rc == 0; t = t->next) {
            for (TgeItem* it = t->first; it != nullptr && rc == 0; it = it->next) {
                TgeRecord r;
                r.xref = it->xref;
                // -1 stands for an item without a table, and likewise below for one without a
                // field.
                r.ct_id = t->table != nullptr ? t->table->id : -1;
                r.field_id = it->field != nullptr ? it->field->id : -1;
                r.member = (uint16_t)(it->flags & TGE_ITEM_MEMBER);
                unsigned char bytes[TGEF_RECORD_SIZE];
                tge_record_to_bytes(&r, bytes);
                rc = tge_write_record(f, bytes);
            }
        }
        errno = 0;
        // The close comes first in the test so that it runs even after a failed write. Its result
        // matters because buffered data may only reach the disk here. The box is shown only if no
        // earlier failure has already shown one.
        if (tge_close_work_file(f) != 0 && rc == 0)
            rc = file_error("tgef_write", path, cause());
        // Removed only after closing, as Windows refuses to delete an open file. When creation
        // itself failed this is not reached, so a file that could not be opened is left alone.
        if (rc != 0)
            std::remove(path);
    }
    tge_free_work_file(f);
    task->written = rc == 0 ? 1 : 0;
    return rc == 0 ? 0 : -1;
}

// ---- Reading ------------------------------------------------------------------

TagEditFile* tge_open_work_file(const char* path) {
    if (path == nullptr)
        return nullptr;
    TagEditFile* f = tge_new_work_file(nullptr, nullptr);
    if (f == nullptr)
        return nullptr;
    const char* key = nullptr;
    errno = 0;
    f->file = std::fopen(path, "rb");
    // Taken before keep_path can disturb errno. It stays 0 for a short or mismatched header, so
    // those messages carry no system cause.
    const int open_errno = f->file == nullptr ? cause() : 0;
    keep_path(f, path);
    unsigned char bytes[TGEF_HEADER_SIZE];
    if (f->file == nullptr)
        key = "tgef_open";
    else if (std::fread(bytes, 1, sizeof bytes, f->file) != sizeof bytes)
        key = "tgef_read_inpf";
    else {
        tge_header_from_bytes(&f->header, bytes);
        // Requiring the exact sizes lets later reads rely on header_size for seeking and on fixed
        // record buffers.
        if (std::memcmp(f->header.magic, k_magic, 8) != 0 || f->header.version != TGEF_VERSION ||
            f->header.header_size != TGEF_HEADER_SIZE || f->header.record_size != TGEF_RECORD_SIZE)
            key = "tgef_ver_inpf";
    }
    if (key != nullptr) {
        file_error(key, path, open_errno);
        tge_free_work_file(f);
        return nullptr;
    }
    return f;
}

// Goes back to the first record, wherever the file stood, and reads it; tge_read_record then
// continues from the second.
int tge_read_record_at(TagEditFile* f, unsigned char record[TGEF_RECORD_SIZE]) {
    if (f == nullptr || f->file == nullptr ||
        std::fseek(f->file, f->header.header_size, SEEK_SET) != 0)
        return file_error("tgef_read", f != nullptr ? f->path : "", f != nullptr && f->file ? cause() : 0);
    return tge_read_record(f, record);
}

// Returns 0 for a whole record, -2 at the end of the file without a box, and -1 after showing an
// error.
int tge_read_record(TagEditFile* f, unsigned char record[TGEF_RECORD_SIZE]) {
    if (f == nullptr || f->file == nullptr || f->header.record_size != TGEF_RECORD_SIZE)
        return file_error("tgef_read", f != nullptr ? f->path : "");
    errno = 0;
    size_t n = std::fread(record, 1, TGEF_RECORD_SIZE, f->file);
    if (n == TGEF_RECORD_SIZE)
        return 0;
    // Only an end exactly between two records counts as the normal end; leftover bytes fall
    // through to the error.
    if (n == 0 && std::feof(f->file))
        return -2;
    // A part of a record is no failure of the system: no cause.
    return file_error("tgef_read", f->path, std::ferror(f->file) ? cause() : 0);
}

int tge_close_work_file(TagEditFile* f) {
    if (f == nullptr || f->file == nullptr)
        return 0;
    int rc = std::fclose(f->file);
    // Cleared even when fclose fails, since the handle is unusable either way; a second close then
    // does nothing and returns 0.
    f->file = nullptr;
    return rc == 0 ? 0 : -1;
}

void tge_free_work_file(TagEditFile* f) {
    if (f == nullptr)
        return;
    // The result is dropped here, so a writer must call tge_close_work_file itself first to learn
    // of a failed flush.
    tge_close_work_file(f);
    gobj_mem_free(f);
}

const char* tge_msg(const char* key) {
    static bool loaded = false;
    if (!loaded) {
        // Set before loading, so the catalog is requested once and not again on every message.
        loaded = true;
        msg_load_catalog("tgedit");
    }
    return msg_lookup(key);
}
