// drawing_bench: binary drawing files against the physical floor.
//
// A generated drawing of 100,000 objects (ROOT, then boxes, lines and
// ellipses, every tenth box carrying a PAINT animation with a tag and two
// limit slots) is saved and loaded; beside it, in the same run, the same
// file is read once through the plain gzip reader into memory (what any
// reader must at least pay).  Prints objects per second and uncompressed
// MB/s of each, and the ratio of load time to the plain read.
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "graphics/attr.h"
#include "graphics/drw.h"
#include "graphics/drwfile.h"
#include "graphics/gobj_class.h"
#include "graphics/gobj_data.h"

namespace {

constexpr int kObjects = 100000;

double now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

ObjRecord* make(DrawingRecord* d, const char* cls, int n) {
    ObjRecord* o = gobj_create(d, cls);
    if (o == nullptr) {
        std::fprintf(stderr, "cannot create %s\n", cls);
        std::exit(1);
    }
    std::snprintf(o->id, sizeof o->id, "#%d", n);
    o->rect = {n % 1000, n % 700, n % 1000 + 40, n % 700 + 20};
    o->fill = {1, 0, (uint32_t)(n % 72), 63};
    o->line = {1, 0, 48, 1};
    return o;
}

DrawingRecord* generate() {
    DrawingRecord* d = drw_new(nullptr);
    d->design_width = 1024;
    d->design_height = 768;
    ObjRecord* tail = make(d, "ROOT", 1);
    d->objects = tail;
    static const char* const classes[] = {"BOX", "LINE", "ELLIPSE"};
    for (int n = 2; n <= kObjects; ++n) {
        ObjRecord* o = make(d, classes[n % 3], n);
        if (n % 10 == 0) {
            ObjRecord* a = make(d, "PAINT", n);
            uint8_t* block = gobj_anim_block(a);
            char tag[] = "PUMP.VALUE";
            GobjAttrReq r = {1352, 0, tag};
            attr_set(attr_table_of(GT_PAINT), block, &r);
            a->parent = o;
            o->first_attached = a;
            o->attached_count = 1;
            o->flags |= GOBJ_F_DYNAMIC;
        }
        tail->next = o;
        o->prev = tail;
        tail = o;
    }
    d->object_count = kObjects;
    return d;
}

long file_size(const char* path) {
    FILE* f = std::fopen(path, "rb");
    if (f == nullptr) {
        return 0;
    }
    std::fseek(f, 0, SEEK_END);
    long n = std::ftell(f);
    std::fclose(f);
    return n;
}

// Reads the whole file through zlib's gzip reader; uncompressed bytes.
long plain_gzip_read(const char* path) {
    gzFile g = gzopen(path, "rb");
    std::vector<char> buf(1 << 16);
    long total = 0;
    int n;
    while ((n = gzread(g, buf.data(), (unsigned)buf.size())) > 0) {
        total += n;
    }
    gzclose(g);
    return total;
}

void report(const char* what, double secs, long bytes) {
    std::printf("%-18s %8.3f s  %10.0f objects/s  %8.1f MB/s\n", what, secs, kObjects / secs,
                bytes / secs / 1e6);
}

} // namespace

int main() {
    char dir[] = "/tmp/drawing_benchXXXXXX";
    if (mkdtemp(dir) == nullptr) {
        return 1;
    }
    std::string path = std::string(dir) + "/big.g";
    DrawingRecord* d = generate();

    double t0 = now();
    if (drw_save(d, path.c_str()) != 0) {
        std::fprintf(stderr, "save failed\n");
        return 1;
    }
    double save_s = now() - t0;

    t0 = now();
    long raw = plain_gzip_read(path.c_str());
    double gz_s = now() - t0;

    DrawingRecord* e = drw_new(nullptr);
    t0 = now();
    int r = drw_load(e, "bench", path.c_str(), -1);
    double load_s = now() - t0;
    if (r != 0 || e->object_count != kObjects) {
        std::fprintf(stderr, "load failed: %d, %d objects\n", r, e->object_count);
        return 1;
    }

    std::printf("drawing of %d objects: %ld bytes on disk, %ld uncompressed\n", kObjects,
                file_size(path.c_str()), raw);
    report("save", save_s, raw);
    report("load", load_s, raw);
    report("plain gzip read", gz_s, raw);
    std::printf("load / plain gzip read: %.2f\n", load_s / gz_s);

    drw_free(e);
    drw_free(d);
    unlink(path.c_str());
    rmdir(dir);
    return 0;
}
