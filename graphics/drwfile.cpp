// drwfile: object records, the file header, drawing load and save, and the
// run-time copies of drawing files.
#include "graphics/drwfile.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/gfs.h"
#include "base/host.h"
#include "base/os.h"
#include "graphics/drwname.h"
#include "platform/os/osl_bytes.h"
#include "graphics/gobj_class.h"
#include "graphics/gupcall.h"
#include "graphics/tsub.h"
#include "graphics/tvo.h"
#include "platform/os/osl.h"

// The cause of the calling thread's last load (DrwLoadCause).
static thread_local const char* cause_key = "";
static thread_local std::string cause_file;

// Records a cause and returns the load result it goes with.
static int load_failed(const char* key, const char* file, int result) {
    cause_key = key;
    cause_file = file != nullptr ? file : "";
    return result;
}

DrwLoadCause drw_load_cause(void) {
    return DrwLoadCause{cause_key, cause_file.c_str()};
}

// *t = the modification time of a regular file: 0, or -1 (t unchanged).
static int stat_time(const char* path, int64_t* t) {
    OslStat st;
    if (osl_stat(path, &st) != 0 || !st.is_reg) {
        return -1;
    }
    *t = st.mtime;
    return 0;
}

void drw_header_from_bytes(GobjHeader* h, const uint8_t in[GOBJ_HEADER_SIZE]) {
    std::memcpy(h->magic, in, 4);
    h->major = osl_get_i16(in + 4);
    h->minor = osl_get_i16(in + 6);
    h->fixed100 = osl_get_i32(in + 8);
    h->flags = (uint32_t)osl_get_i32(in + 12);
    h->count = osl_get_i32(in + 16);
    h->header_size = (uint32_t)osl_get_i32(in + 20);
    h->design_width = osl_get_i16(in + 24);
    h->design_height = osl_get_i16(in + 26);
    h->header_word = osl_get_i16(in + 28);
    h->fixed3 = osl_get_i16(in + 30);
    h->stamp = osl_get_i32(in + 32);
    std::memcpy(h->name, in + 36, 16);
}

void drw_header_to_bytes(const GobjHeader* h, uint8_t out[GOBJ_HEADER_SIZE]) {
    std::memcpy(out, h->magic, 4);
    osl_put16(out + 4, h->major);
    osl_put16(out + 6, h->minor);
    osl_put32(out + 8, h->fixed100);
    osl_put32(out + 12, (int32_t)h->flags);
    osl_put32(out + 16, h->count);
    osl_put32(out + 20, (int32_t)h->header_size);
    osl_put16(out + 24, h->design_width);
    osl_put16(out + 26, h->design_height);
    osl_put16(out + 28, h->header_word);
    osl_put16(out + 30, h->fixed3);
    osl_put32(out + 32, h->stamp);
    std::memcpy(out + 36, h->name, 16);
}

// ---------------------------------------------------------------------------
// Object header

static void put_obj_header(const ObjRecord* o, uint8_t* out) {
    std::memcpy(out, o->id, 16);
    osl_put32(out + 16, o->rect.x1);
    osl_put32(out + 20, o->rect.y1);
    osl_put32(out + 24, o->rect.x2);
    osl_put32(out + 28, o->rect.y2);
    osl_put32(out + 32, (int32_t)o->fill.pattern);
    osl_put32(out + 36, (int32_t)o->fill.reserved);
    osl_put32(out + 40, (int32_t)o->fill.colour);
    osl_put32(out + 44, (int32_t)o->fill.background);
    osl_put32(out + 48, o->line.style);
    osl_put32(out + 52, o->line.reserved);
    osl_put32(out + 56, o->line.colour);
    osl_put32(out + 60, o->line.width);
    osl_put32(out + 64, o->origin_x);
    osl_put32(out + 68, o->origin_y);
    osl_put32(out + 72, o->rotation);
    osl_put16(out + 76, o->layer);
    osl_put16(out + 78, (int16_t)o->spare);
    osl_put32(out + 80, (int32_t)o->flags);
    std::memcpy(out + 84, o->name, 16);
}

// The first 80 header bytes (id to the two bytes after the layer).
static void get_obj_header80(ObjRecord* o, const uint8_t* in) {
    std::memcpy(o->id, in, 16);
    o->rect.x1 = osl_get_i32(in + 16);
    o->rect.y1 = osl_get_i32(in + 20);
    o->rect.x2 = osl_get_i32(in + 24);
    o->rect.y2 = osl_get_i32(in + 28);
    o->fill.pattern = (uint32_t)osl_get_i32(in + 32);
    o->fill.reserved = (uint32_t)osl_get_i32(in + 36);
    o->fill.colour = (uint32_t)osl_get_i32(in + 40);
    o->fill.background = (uint32_t)osl_get_i32(in + 44);
    o->line.style = osl_get_i32(in + 48);
    o->line.reserved = osl_get_i32(in + 52);
    o->line.colour = osl_get_i32(in + 56);
    o->line.width = osl_get_i32(in + 60);
    o->origin_x = osl_get_i32(in + 64);
    o->origin_y = osl_get_i32(in + 68);
    o->rotation = osl_get_i32(in + 72);
    o->layer = osl_get_i16(in + 76);
    o->spare = (uint16_t)osl_get_i16(in + 78);
}

static int stores_attached(const ObjRecord* o) {
    return (o->flags & GOBJ_F_STORE_ATTACHED) != 0;
}

static int read_exact(GfsFile* f, void* buf, int n) {
    return gfs_read(f, buf, n) == n;
}

static int write_exact(GfsFile* f, const void* buf, int n) {
    return gfs_write(f, buf, n) == n;
}

// ---------------------------------------------------------------------------
// Records

int gobj_write_record(DrawingRecord* drawing, GfsFile* f, ObjRecord* obj) {
    if (obj == nullptr || obj->cls == nullptr) {
        return -1;
    }
    uint8_t buf[GOBJ_CLASS_NAME_SIZE + GOBJ_OBJ_HEADER_SIZE + 4];
    std::memset(buf, 0, sizeof buf);
    std::memcpy(buf, obj->cls->name, GOBJ_CLASS_NAME_SIZE);
    put_obj_header(obj, buf + GOBJ_CLASS_NAME_SIZE);
    int n = GOBJ_CLASS_NAME_SIZE + GOBJ_OBJ_HEADER_SIZE;
    int with = stores_attached(obj);
    if (with) {
        // The count written must be the number of records that follow.
        int32_t count = 0;
        for (ObjRecord* a = obj->first_attached; a != nullptr; a = a->next) {
            ++count;
        }
        obj->attached_count = count;
        osl_put32(buf + n, count);
        n += 4;
    }
    if (!write_exact(f, buf, n) || gobj_send(drawing, obj, GOM_WRITE, f) == 0) {
        return -1;
    }
    if (with && obj->first_attached != nullptr) {
        int written = gobj_write_list(drawing, f, obj->first_attached);
        if (written < 0) {
            return -1;
        }
        obj->attached_count = written;
    }
    return 0;
}

int gobj_write_list(DrawingRecord* drawing, GfsFile* f, ObjRecord* first) {
    int n = 0;
    for (ObjRecord* o = first; o != nullptr; o = o->next) {
        if (gobj_write_record(drawing, f, o) != 0) {
            return -1;
        }
        ++n;
    }
    return n;
}

static int nesting = 0;    // records being read inside one another
static long tvos_read = 0; // TVO records read since the process started

// Fails a record: the object goes with whatever was attached to it.
static ObjRecord* drop_record(DrawingRecord* drawing, ObjRecord* obj) {
    gobj_destroy(drawing, obj);
    return nullptr;
}

static void note_id(DrawingRecord* drawing, const ObjRecord* obj) {
    if (drawing == nullptr || gobj_run_mode) {
        return;
    }
    if (obj->id[0] == 0) {
        drawing->flags |= DRW_F_UNNAMED;
        return;
    }
    if (obj->id[0] == '#') {
        // The number as strtol reads it: blanks, a sign, then digits (at
        // most 15 characters; a negative one never raises the number).
        const char* p = obj->id + 1;
        const char* end = obj->id + 16;
        while (p < end && (*p == ' ' || (*p >= '\t' && *p <= '\r'))) {
            ++p;
        }
        bool negative = p < end && *p == '-';
        if (p < end && (*p == '+' || *p == '-')) {
            ++p;
        }
        long n = 0;
        for (; p < end && *p >= '0' && *p <= '9'; ++p) {
            n = n * 10 + (*p - '0'); // 15 digits at most: no overflow
        }
        if (!negative && n > drawing->last_object_number && n <= INT32_MAX) {
            drawing->last_object_number = (int32_t)n;
        }
    }
}

static ObjRecord* read_record(DrawingRecord* drawing, ObjRecord* parent, GfsFile* f) {
    // The class name and the object header are read in one piece; a
    // record cut inside its header still makes (and drops) its object.
    uint8_t rec[GOBJ_CLASS_NAME_SIZE + GOBJ_OBJ_HEADER_SIZE];
    const int header_size = drw_minor(drawing) < 5 ? GOBJ_OBJ_HEADER_OLD : GOBJ_OBJ_HEADER_SIZE;
    int got = gfs_read(f, rec, GOBJ_CLASS_NAME_SIZE + header_size);
    if (got < GOBJ_CLASS_NAME_SIZE) {
        return nullptr;
    }
    char cname[GOBJ_CLASS_NAME_SIZE + 1];
    std::memcpy(cname, rec, GOBJ_CLASS_NAME_SIZE);
    cname[GOBJ_CLASS_NAME_SIZE] = 0;
    ObjRecord* obj = gobj_create(drawing, cname);
    if (obj == nullptr) {
        return nullptr;
    }
    if (gobj_type(obj) == GT_TVO) {
        ++tvos_read;
    }
    const uint8_t* h = rec + GOBJ_CLASS_NAME_SIZE;
    if (got != GOBJ_CLASS_NAME_SIZE + header_size) {
        return drop_record(drawing, obj);
    }
    if (header_size == GOBJ_OBJ_HEADER_OLD) {
        get_obj_header80(obj, h);
        obj->flags = (uint32_t)(int32_t)osl_get_i16(h + 80);
        std::memcpy(obj->name, obj->id, 16);
        if (obj->name[0] == '#') {
            obj->name[0] = 'h';
        }
    } else {
        get_obj_header80(obj, h);
        obj->flags = (uint32_t)osl_get_i32(h + 80);
        std::memcpy(obj->name, h + 84, 16);
    }
    int32_t count = 0;
    if (stores_attached(obj)) {
        uint8_t w[4];
        if (!read_exact(f, w, 4) || (count = osl_get_i32(w)) < 0) {
            return drop_record(drawing, obj);
        }
    }
    obj->attached_count = 0;
    note_id(drawing, obj);
    obj->parent = parent;
    if (gobj_send(drawing, obj, GOM_READ, f) == 0) {
        return drop_record(drawing, obj);
    }
    if (count != 0) {
        int kept = gobj_read_list(drawing, f, obj, &obj->first_attached, count);
        if (kept < 0) {
            return drop_record(drawing, obj);
        }
        obj->attached_count = kept;
    }
    return obj;
}

ObjRecord* gobj_read_record(DrawingRecord* drawing, ObjRecord* parent, GfsFile* f) {
    if (f == nullptr || nesting >= GOBJ_MAX_NESTING) {
        return nullptr;
    }
    ++nesting;
    ObjRecord* obj = read_record(drawing, parent, f);
    --nesting;
    return obj;
}

int gobj_read_list(DrawingRecord* drawing, GfsFile* f, ObjRecord* parent, ObjRecord** head,
                   int count) {
    if (head == nullptr) {
        return -1;
    }
    ObjRecord* tail = *head;
    while (tail != nullptr && tail->next != nullptr) {
        tail = tail->next;
    }
    int kept = 0;
    for (int i = 0; i < count; ++i) {
        ObjRecord* o = gobj_read_record(drawing, parent, f);
        if (o == nullptr) {
            return -1;
        }
        if (gobj_type(o) == GT_DUMMY) {
            gobj_destroy(drawing, o);
            continue;
        }
        o->fill.colour &= 0x7f;
        o->fill.background &= 0x7f;
        o->line.colour &= 0x7f;
        o->next = nullptr;
        o->prev = tail;
        if (tail != nullptr) {
            tail->next = o;
        } else {
            *head = o;
        }
        tail = o;
        ++kept;
    }
    return kept;
}

// ---------------------------------------------------------------------------
// Load

static int count_list(const ObjRecord* o) {
    int n = 0;
    for (; o != nullptr; o = o->next) {
        ++n;
    }
    return n;
}

// Opens file (the copy chosen for the load) and checks and stores its
// header.  0 with *out open; a negative load result otherwise (stream
// closed, cause recorded).
static int open_and_read_header(DrawingRecord* drawing, const char* file, int32_t stamp,
                                int is_static, GfsFile** out) {
    *out = nullptr;
    GfsFile* f = gfs_open(file, "rb");
    if (f == nullptr) {
        return load_failed(DRW_CAUSE_OPEN, file, DRW_E_FAIL);
    }
    int64_t t = 0;
    stat_time(file, &t);
    drawing->file_time = os_time_to_i32(t);
    uint8_t b[GOBJ_HEADER_SIZE];
    GobjHeader h;
    if (!read_exact(f, b, GOBJ_HEADER_SIZE)) {
        gfs_close(f);
        return load_failed(DRW_CAUSE_SHORT, file, DRW_E_FAIL);
    }
    drw_header_from_bytes(&h, b);
    const char* refused = std::memcmp(h.magic, "GOBJ", 4) != 0 ? DRW_CAUSE_MAGIC
                          : h.count < 1                        ? DRW_CAUSE_COUNT
                          : (stamp != -1 && h.stamp != stamp)  ? DRW_CAUSE_STAMP
                                                               : nullptr;
    if (refused != nullptr) {
        gfs_close(f);
        return load_failed(refused, file, DRW_E_FAIL);
    }
    if (h.header_size < GOBJ_HEADER_SIZE) {
        std::memset(b + h.header_size, 0, GOBJ_HEADER_SIZE - h.header_size);
        drw_header_from_bytes(&h, b);
    }
    if (gobj_run_mode) {
        if ((h.flags & GOBJ_H_UNRESOLVED) != 0) {
            gfs_close(f);
            return load_failed(DRW_CAUSE_UNRESOLVED, file, DRW_E_UNRESOLVED);
        }
        if (!is_static && (h.flags & GOBJ_H_SCRIPT_ERROR) != 0) {
            gfs_close(f);
            return load_failed(DRW_CAUSE_SCRIPT_FLAG, file, DRW_E_SCRIPT);
        }
    }
    // Other header sizes: the records follow the 52 bytes in any case (the
    // reader cannot move back, and no writer makes such files).
    drawing->design_width = h.design_width;
    drawing->design_height = h.design_height;
    drawing->header_word = h.header_word;
    drawing->version = (uint16_t)(((uint16_t)h.major << 8) + (uint8_t)h.minor);
    drawing->stamp = h.stamp;
    drawing->object_count = h.count;
    // The stored window flag goes back into the header of the next save.
    drawing->window_flags =
        (drawing->window_flags & ~(uint32_t)GOBJ_H_WINDOW) | (h.flags & GOBJ_H_WINDOW);
    if (!gobj_run_mode && h.name[0] != 0) {
        char name[17];
        std::memcpy(name, h.name, 16);
        name[16] = 0;
        drw_set_info_name(drawing, name);
    }
    if (h.major < 2 || h.major > 3) {
        gfs_close(f);
        return h.major < 2 ? load_failed(DRW_CAUSE_OLD, file, DRW_E_OLD)
                           : load_failed(DRW_CAUSE_VERSION, file, DRW_E_VERSION);
    }
    *out = f;
    return 0;
}

// Reads the header and the top-level records of file (the copy chosen) into
// the drawing (emptied first) with the load's tag table in
// drawing->load_tags, and gathers the template variables.  1 when records
// were read: *result is 0, or DRW_E_FAIL when a record failed (the objects
// read so far stay; cause recorded), and drawing->load_tags is the table for
// the caller to deliver and free (end_tags).  0 when nothing was read:
// *result is the load result (cause recorded) and there is no table.
static int read_file(DrawingRecord* drawing, const char* file, int32_t stamp, int is_static,
                     int* result) {
    drawing->load_tags = nullptr;
    GfsFile* f = nullptr;
    *result = open_and_read_header(drawing, file, stamp, is_static, &f);
    if (*result != 0) {
        return 0;
    }
    TagSubTable* table = nullptr;
    if (tsub_create(&table) != TSUB_OK || table == nullptr) {
        gfs_close(f);
        *result = load_failed(DRW_CAUSE_MEMORY, file, DRW_E_FAIL);
        return 0;
    }
    tsub_use_anim_read(table);
    drawing->load_tags = table;
    long tvos_before = tvos_read;
    int kept = gobj_read_list(drawing, f, nullptr, &drawing->objects, drawing->object_count);
    gfs_close(f);
    // The list was empty: a complete read kept exactly its count.
    drawing->object_count = kept >= 0 ? kept : count_list(drawing->objects);
    if (tvos_read != tvos_before) {
        for (ObjRecord* o = drawing->objects; o != nullptr; o = o->next) {
            tvo_merge_subtree(o);
        }
    }
    *result = kept < 0 ? load_failed(DRW_CAUSE_RECORD, file, DRW_E_FAIL) : 0;
    return 1;
}

// What both loads do first: the current drawing remembered, the drawing
// emptied, no cause.
static void begin_load(DrawingRecord* drawing, const char* domain, const char* path) {
    cause_key = "";
    cause_file.clear();
    drw_set_current(domain, path);
    if (drawing->objects != nullptr) {
        drw_close(drawing);
    }
}

// Delivers the values of the load's tags (run-time task id -1 in every
// program of this system) when deliver is set, then frees the table.
static void end_tags(DrawingRecord* drawing, int deliver) {
    TagSubTable* table = drawing->load_tags;
    if (table == nullptr) {
        return;
    }
    if (deliver) {
        tsub_read_and_deliver(table, -1);
    }
    drawing->load_tags = nullptr;
    tsub_free(table);
}

int drw_load(DrawingRecord* drawing, const char* domain, const char* path, int32_t stamp) {
    if (drawing == nullptr || path == nullptr) {
        return load_failed(DRW_CAUSE_ARG, "", DRW_E_FAIL);
    }
    begin_load(drawing, domain, path);
    if (drw_file_kind_is(path, DRW_K_LIBRARY_SOURCE)) {
        if (host_program_kind() == PK_RUNTIME) {
            return load_failed(DRW_CAUSE_LIB_RUNTIME, path, DRW_E_FAIL);
        }
        return gup_script().open_library(drawing, domain, path) == 0
                   ? 0
                   : load_failed(DRW_CAUSE_LIBRARY, path, DRW_E_FAIL);
    }
    drw_set_path(drawing, path);
    std::string file = drw_read_path(path);
    int result = 0;
    if (!read_file(drawing, file.c_str(), stamp, 0, &result)) {
        return result;
    }
    if (gup_script().check_scripts(drawing) != 0) {
        end_tags(drawing, 0);
        drw_close_streams();
        return load_failed(DRW_CAUSE_SCRIPTS, file.c_str(), DRW_E_FAIL);
    }
    gup_runtime().runtime_screen(drawing);
    int16_t painted = (int16_t)(drawing->flags & DRW_F_PAINTED);
    drawing->flags &= (int16_t)~DRW_F_PAINTED;
    end_tags(drawing, 1);
    drawing->flags |= painted;
    drw_close_streams();
    if (gobj_run_mode) {
        gup_script().send_to_scripts(drawing, nullptr, GOM_TSO_ACTIVATE, nullptr);
    }
    return result;
}

static void strip_object(DrawingRecord* drawing, ObjRecord* obj) {
    gobj_destroy_attached(drawing, obj);
    if (gobj_type(obj) == GT_COMPOSITE) {
        for (ObjRecord* m = gobj_group_first(obj, nullptr); m != nullptr; m = m->next) {
            strip_object(drawing, m);
        }
    }
}

void drw_strip_attached(DrawingRecord* drawing) {
    if (drawing == nullptr) {
        return;
    }
    for (ObjRecord* o = drawing->objects; o != nullptr; o = o->next) {
        strip_object(drawing, o);
    }
}

int drw_load_static(DrawingRecord* drawing, const char* domain, const char* path, int32_t stamp) {
    if (drawing == nullptr || path == nullptr) {
        return load_failed(DRW_CAUSE_ARG, "", DRW_E_FAIL);
    }
    begin_load(drawing, domain, path);
    std::string file = drw_read_path(path);
    int result = 0;
    if (!read_file(drawing, file.c_str(), stamp, 1, &result)) {
        return result;
    }
    drw_strip_attached(drawing);
    end_tags(drawing, 1);
    return result;
}

// ---------------------------------------------------------------------------
// Save

int drw_save(DrawingRecord* drawing, const char* path) {
    if (drawing == nullptr || path == nullptr) {
        return -1;
    }
    if ((drawing->flags & DRW_F_LIBRARY) != 0) {
        return gup_script().save_library(drawing, path);
    }
    // A file without records is refused by every reader: never replace a
    // drawing file with one.
    if (drawing->objects == nullptr) {
        return -1;
    }
    GfsFile* f = gfs_open(path, "wb");
    if (f == nullptr) {
        return -1;
    }
    GobjHeader h;
    std::memset(&h, 0, sizeof h);
    h.major = 3;
    h.minor = 8;
    h.fixed100 = 100;
    ObjRecord* root = drawing->objects;
    h.flags =
        (drawing->window_flags & GOBJ_H_WINDOW) |
        (root != nullptr ? root->flags & (GOBJ_H_SCRIPTED | GOBJ_H_UNRESOLVED | GOBJ_H_SCRIPT_ERROR)
                         : 0);
    h.header_size = GOBJ_HEADER_SIZE;
    h.design_width = (int16_t)drawing->design_width;
    h.design_height = (int16_t)drawing->design_height;
    h.header_word = drawing->header_word;
    h.fixed3 = 3;
    h.stamp = drawing->stamp;
    if (drawing->info != nullptr) {
        std::memcpy(h.name, drawing->info->name, 16);
    }
    // The stream is compressed as it is written and cannot go back: the
    // header is complete from the start.  Only a save that wrote every
    // record (as many as the list holds) reaches the target.
    std::memcpy(h.magic, "GOBJ", 4);
    h.count = count_list(root);
    uint8_t b[GOBJ_HEADER_SIZE];
    drw_header_to_bytes(&h, b);
    int ok = write_exact(f, b, GOBJ_HEADER_SIZE);
    int written = ok ? gobj_write_list(drawing, f, root) : -1;
    ok = ok && written == h.count;
    // The scripted objects wrote their companions while their records were
    // written: closing them is part of the save.
    ok = drw_close_streams() == 0 && ok;
    if (!ok) {
        gfs_abort(f);
        return -1;
    }
    return gfs_close(f) == 0 ? 0 : -1;
}

// ---------------------------------------------------------------------------
// Files and run-time copies

// path with the extension after the last "." of its file name replaced.
static int with_ext(char* out, size_t size, const char* path, const char* ext) {
    const char* slash = std::strrchr(path, '/');
    const char* dot = std::strrchr(path, '.');
    size_t stem = (dot != nullptr && (slash == nullptr || dot > slash)) ? (size_t)(dot - path)
                                                                        : std::strlen(path);
    if (stem + 1 + std::strlen(ext) + 1 > size) {
        return -1;
    }
    std::memcpy(out, path, stem);
    out[stem] = '.';
    std::strcpy(out + stem + 1, ext);
    return 0;
}

// Extension after the last "." of the file name, or "".
static const char* ext_of(const char* path) {
    const char* slash = std::strrchr(path, '/');
    const char* dot = std::strrchr(path, '.');
    return (dot != nullptr && (slash == nullptr || dot > slash)) ? dot + 1 : "";
}

static int reads_copies(void) {
    return host_program_kind() == PK_RUNTIME && !drw_use_source_files;
}

std::string drw_read_path(const char* path) {
    if (path == nullptr) {
        return std::string();
    }
    char copy[1024];
    if (reads_copies() && strcasecmp(ext_of(path), "g") == 0 &&
        with_ext(copy, sizeof copy, path, "go") == 0) {
        return copy;
    }
    return path;
}

GfsFile* drw_open_read(const char* path) {
    if (path == nullptr) {
        return nullptr;
    }
    return gfs_open(drw_read_path(path).c_str(), "rb");
}

int drw_file_time(const char* path, int64_t* time) {
    if (time == nullptr) {
        return -1;
    }
    *time = 0;
    if (path == nullptr) {
        return -1;
    }
    return stat_time(drw_read_path(path).c_str(), time);
}

// Copies the rest of in into the replace r.  0, or -1.
static int copy_fd(int in, OslReplace* r) {
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(in, buf, sizeof buf);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return -1;
        }
        if (n == 0) {
            return 0;
        }
        if (osl_replace_write(r, buf, (size_t)n) != 0) {
            return -1;
        }
    }
}

int drw_copy_file(const char* existing, const char* new_path, int fail_if_exists) {
    if (existing == nullptr || new_path == nullptr) {
        return -1;
    }
    int in = ::open(existing, O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        return -1;
    }
    struct stat st;
    OslReplace r;
    if (::fstat(in, &st) != 0 ||
        osl_replace_begin(&r, new_path, (int)(st.st_mode & 07777),
                          fail_if_exists ? OSL_REPLACE_EXCLUSIVE : 0) != 0) {
        ::close(in);
        return -1;
    }
    struct timespec times[2] = {st.st_atim, st.st_mtim};
    int ok = copy_fd(in, &r) == 0 && ::futimens(r.fd, times) == 0;
    ::close(in);
    if (!ok) {
        osl_replace_abort(&r);
        return -1;
    }
    // With fail_if_exists an existing target is kept (the replace links
    // the copy in place only when there is none).
    return osl_replace_commit(&r) == 0 ? 0 : -1;
}

// Pairs (file extension, copy extension, required) of a family of files
// with run-time copies; the first pair is the family's main file.
struct CopyPair {
    const char* from;
    const char* to;
    int required;
};
static const CopyPair drawing_pairs[] = {{"g", "go", 1}, {"gs", "gso", 0}, {"gc", "gco", 0}};
static const CopyPair library_pairs[] = {{"tss", "lso", 1}, {"tsc", "lco", 1}};

// The pairs of the family of path (a drawing "g" or a library source "tss")
// and their number in *n; null for anything else.
static const CopyPair* copy_pairs(const char* path, int* n) {
    if (path != nullptr && strcasecmp(ext_of(path), "g") == 0) {
        *n = 3;
        return drawing_pairs;
    }
    if (path != nullptr && strcasecmp(ext_of(path), "tss") == 0) {
        *n = 2;
        return library_pairs;
    }
    return nullptr;
}

int drw_remove_copies(const char* path) {
    int n = 0;
    const CopyPair* pairs = copy_pairs(path, &n);
    if (pairs == nullptr) {
        return -1;
    }
    for (int i = 0; i < n; ++i) {
        char p[1024];
        if (with_ext(p, sizeof p, path, pairs[i].to) != 0) {
            return -1;
        }
        if (drw_file_exists(p) && ::unlink(p) != 0) {
            return -1;
        }
    }
    return 0;
}

int drw_make_copies(const char* path) {
    int n = 0;
    const CopyPair* pairs = copy_pairs(path, &n);
    if (pairs == nullptr || drw_remove_copies(path) != 0) {
        return -1;
    }
    for (int i = 0; i < n; ++i) {
        char from[1024], to[1024];
        if (with_ext(from, sizeof from, path, pairs[i].from) != 0 ||
            with_ext(to, sizeof to, path, pairs[i].to) != 0) {
            return -1;
        }
        if (!pairs[i].required && !drw_file_exists(from)) {
            continue;
        }
        if (drw_copy_file(i == 0 ? path : from, to, 1) != 0) {
            return -1;
        }
    }
    return 0;
}

int drw_copies_current(const char* path) {
    int n = 0;
    const CopyPair* pairs = copy_pairs(path, &n);
    if (pairs == nullptr) {
        return -1;
    }
    char copy[1024];
    int64_t a = 0, b = 0;
    if (with_ext(copy, sizeof copy, path, pairs[0].to) != 0 || stat_time(path, &a) != 0 ||
        stat_time(copy, &b) != 0) {
        return -1;
    }
    return a == b ? 0 : -1;
}
