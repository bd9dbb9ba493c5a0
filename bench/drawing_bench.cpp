// drawing_bench: drawing load and save against their physical floors.
//
// A generated drawing of N objects (ROOT, then boxes, lines and ellipses,
// every tenth carrying a PAINT animation with a tag and two limit slots) is
// saved and loaded.  Sizes: --objects N (repeatable); default 10,000,
// 100,000 and 1,000,000 objects (about 280 bytes each uncompressed).
//
// Save: drw_save of the drawing in memory, against the reference: the same
// uncompressed bytes (held in memory) compressed by zlib's gzip writer at
// the level the save uses (the default), onto a new file replacing the
// target as the save does (temporary file, fsync, rename).
//
// Load: drw_load into an empty drawing, against the allocation-inclusive
// floor: the same file decompressed through zlib's gzip reader in 64 KiB
// pieces while every object the load makes (attached ones included) is
// allocated at its size (the object header and its class data) from the
// library's allocator and gets its stored bytes copied in.  Both start on
// the same heap: the drawing that was saved is freed before either is
// timed, and each repetition first frees what the one before made.
//
// Every step is checked: the saved file must decompress to the bytes the
// first save wrote, the reference's file too; the load must give N
// objects with the generated rectangles; the floor must consume exactly
// the file's bytes.
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "base/mem.h"
#include "bench/bench_harness.h"
#include "graphics/attr.h"
#include "graphics/drw.h"
#include "graphics/drwfile.h"
#include "graphics/gobj_class.h"
#include "graphics/gobj_data.h"
#include "platform/os/osl.h"

namespace {

constexpr size_t kPiece = 65536; // bytes the reference writer and the floor take at a time

ObjRecord* make(DrawingRecord* d, const char* cls, long n) {
    ObjRecord* o = gobj_create(d, cls);
    if (o == nullptr) {
        bench_fail("cannot create %s", cls);
    }
    std::snprintf(o->id, sizeof o->id, "#%ld", n);
    o->rect = {(int32_t)(n % 1000), (int32_t)(n % 700), (int32_t)(n % 1000 + 40),
               (int32_t)(n % 700 + 20)};
    o->fill = {1, 0, (uint32_t)(n % 72), 63};
    o->line = {1, 0, 48, 1};
    return o;
}

const char* kind_class(long n) {
    static const char* const classes[] = {"BOX", "LINE", "ELLIPSE"};
    return n == 1 ? "ROOT" : classes[n % 3];
}

bool kind_animated(long n) {
    return n != 1 && n % 10 == 0;
}

// Object n (1 ROOT) with its PAINT animation when it has one.
ObjRecord* make_object(DrawingRecord* d, long n) {
    ObjRecord* o = make(d, kind_class(n), n);
    if (kind_animated(n)) {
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
    return o;
}

// A drawing of objects 1..count in order.
DrawingRecord* generate(long count) {
    DrawingRecord* d = drw_new(nullptr);
    d->design_width = 1024;
    d->design_height = 768;
    ObjRecord* tail = nullptr;
    for (long n = 1; n <= count; ++n) {
        ObjRecord* o = make_object(d, n);
        if (tail == nullptr) {
            d->objects = o;
        } else {
            tail->next = o;
            o->prev = tail;
        }
        tail = o;
    }
    d->object_count = (int32_t)count;
    return d;
}

// The uncompressed content of a file (gzip or plain).
std::string gunzip(const std::string& path) {
    std::string out;
    gzFile g = gzopen(path.c_str(), "rb");
    if (g == nullptr) {
        bench_fail("cannot open %s", path.c_str());
    }
    std::vector<char> buf(kPiece);
    int n;
    while ((n = gzread(g, buf.data(), (unsigned)buf.size())) > 0) {
        out.append(buf.data(), (size_t)n);
    }
    gzclose(g);
    if (n < 0) {
        bench_fail("cannot read %s", path.c_str());
    }
    return out;
}

long file_size(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? (long)st.st_size : 0;
}

// One allocation of the floor: the object's size in memory and the stored
// bytes that go into it.
struct FloorObject {
    size_t memory; // sizeof(ObjRecord) + the class's in-memory data
    size_t stored; // its bytes in the file (without those of its attached objects)
};

// The uncompressed bytes a drawing of ROOT and objects first..last takes.
size_t stored_size(long first, long last, const std::string& dir) {
    DrawingRecord* d = drw_new(nullptr);
    d->objects = make_object(d, 1);
    ObjRecord* tail = d->objects;
    for (long n = first; n <= last; ++n) {
        ObjRecord* o = make_object(d, n);
        tail->next = o;
        o->prev = tail;
        tail = o;
    }
    std::string p = dir + "/probe.g";
    if (drw_save(d, p.c_str()) != 0) {
        bench_fail("cannot save %s", p.c_str());
    }
    drw_free(d);
    size_t n = gunzip(p).size();
    unlink(p.c_str());
    return n;
}

size_t memory_of(const char* cls) {
    return sizeof(ObjRecord) + gobj_class_by_name(cls)->mem_size;
}

// The floor's allocations of a drawing of count objects, in file order,
// from the stored size of each kind of object (measured on drawings of one
// object beside ROOT).
std::vector<FloorObject> floor_plan(long count, const std::string& dir) {
    size_t root = stored_size(2, 1, dir) - GOBJ_HEADER_SIZE;
    size_t kind[3], animated[3];
    for (long n = 2; n <= 4; n++) { // objects 2, 3, 4: every class once
        kind[n % 3] = stored_size(n, n, dir) - GOBJ_HEADER_SIZE - root;
    }
    for (long n = 10; n <= 30; n += 10) { // 10, 20, 30: every class with its PAINT
        animated[n % 3] = stored_size(n, n, dir) - GOBJ_HEADER_SIZE - root;
    }
    size_t paint = animated[0] - kind[0] - 4; // the attached count is the owner's
    std::vector<FloorObject> plan;
    plan.reserve((size_t)count + (size_t)count / 10 + 1);
    plan.push_back({memory_of("ROOT"), root});
    for (long n = 2; n <= count; n++) {
        if (kind_animated(n)) {
            plan.push_back({memory_of(kind_class(n)), animated[n % 3] - paint});
            plan.push_back({memory_of("PAINT"), paint});
        } else {
            plan.push_back({memory_of(kind_class(n)), kind[n % 3]});
        }
    }
    return plan;
}

// The floor of a load: decompress in pieces, allocate and fill every
// object of the plan.  Returns the bytes consumed.
size_t floor_load(const std::string& path, const std::vector<FloorObject>& plan,
                  std::vector<void*>* made, std::vector<unsigned char>* piece) {
    gzFile g = gzopen(path.c_str(), "rb");
    if (g == nullptr) {
        bench_fail("cannot open %s", path.c_str());
    }
    size_t have = 0, at = 0, consumed = 0;
    auto pull = [&](unsigned char* to, size_t n) {
        while (n > 0) {
            if (at == have) {
                int got = gzread(g, piece->data(), (unsigned)piece->size());
                if (got <= 0) {
                    bench_fail("floor: %s ends early", path.c_str());
                }
                have = (size_t)got;
                at = 0;
            }
            size_t k = have - at < n ? have - at : n;
            if (to != nullptr) {
                std::memcpy(to, piece->data() + at, k);
                to += k;
            }
            at += k;
            n -= k;
            consumed += k;
        }
    };
    unsigned char header[GOBJ_HEADER_SIZE];
    pull(header, GOBJ_HEADER_SIZE);
    for (const FloorObject& o : plan) {
        auto* p = static_cast<unsigned char*>(gobj_mem_alloc(o.memory));
        if (p == nullptr) {
            bench_fail("floor: out of memory");
        }
        made->push_back(p);
        size_t into = o.stored < o.memory ? o.stored : o.memory;
        pull(p, into);
        pull(nullptr, o.stored - into);
    }
    unsigned char extra;
    if (at != have || gzread(g, &extra, 1) != 0) {
        consumed++; // more bytes than planned
    }
    gzclose(g);
    return consumed;
}

// The save's reference: bytes compressed at the default level onto a new
// file that replaces path (temporary file, fsync, rename).
void reference_save(const std::string& bytes, const std::string& path) {
    OslReplace r;
    if (osl_replace_begin(&r, path.c_str(), OSL_MODE_DEFAULT, OSL_REPLACE_KEEP_MODE) != 0) {
        bench_fail("reference: cannot replace %s", path.c_str());
    }
    int gfd = ::dup(r.fd);
    gzFile g = gfd >= 0 ? gzdopen(gfd, "wb") : nullptr;
    bool ok = g != nullptr;
    for (size_t at = 0; ok && at < bytes.size(); at += kPiece) {
        size_t n = bytes.size() - at < kPiece ? bytes.size() - at : kPiece;
        ok = gzwrite(g, bytes.data() + at, (unsigned)n) == (int)n;
    }
    ok = g != nullptr && gzclose(g) == Z_OK && ok;
    if (!ok) {
        osl_replace_abort(&r);
        bench_fail("reference: cannot write %s", path.c_str());
    }
    if (osl_replace_commit(&r) != 0) {
        bench_fail("reference: cannot put %s in place", path.c_str());
    }
}

// Sum of the generated rectangles' first corners of objects 1..count.
long long expected_corners(long count) {
    long long s = 0;
    for (long n = 1; n <= count; n++) {
        s += n % 1000 + n % 700;
    }
    return s;
}

void run_size(long count, const BenchArgs& args, const std::string& dir) {
    const std::string path = dir + "/big.g", ref_path = dir + "/ref.g";
    std::vector<FloorObject> plan = floor_plan(count, dir);

    // Save.
    DrawingRecord* d = generate(count);
    if (drw_save(d, path.c_str()) != 0) {
        bench_fail("save of %ld objects failed", count);
    }
    const std::string bytes = gunzip(path);
    size_t planned = GOBJ_HEADER_SIZE;
    for (const FloorObject& o : plan) {
        planned += o.stored;
    }
    if (planned != bytes.size()) {
        bench_fail("the floor's plan holds %zu bytes, the file %zu", planned, bytes.size());
    }
    std::printf("drawing of %ld objects: %ld bytes on disk, %zu uncompressed\n", count,
                file_size(path), bytes.size());
    auto same_bytes = [&](const std::string& p) {
        if (gunzip(p) != bytes) {
            bench_fail("%s does not hold the drawing's bytes", p.c_str());
        }
    };
    BenchStats save = bench_run(
        args.reps, [] {},
        [&] {
            if (drw_save(d, path.c_str()) != 0) {
                bench_fail("save of %ld objects failed", count);
            }
        },
        [&] { same_bytes(path); });
    BenchStats save_ref = bench_run(
        args.reps, [] {}, [&] { reference_save(bytes, ref_path); },
        [&] { same_bytes(ref_path); });
    bench_report("save", count, "objects", "gzip", save, save_ref, 0.8);
    drw_free(d); // the load and its floor both start without it

    // Load.
    DrawingRecord* e = drw_new(nullptr);
    const long long corners = expected_corners(count);
    int result = 0;
    BenchStats load = bench_run(
        args.reps, [&] { drw_close(e); },
        [&] { result = drw_load(e, "bench", path.c_str(), -1); },
        [&] {
            long long s = 0;
            long n = 0;
            for (const ObjRecord* o = e->objects; o != nullptr; o = o->next, n++) {
                s += o->rect.x1 + o->rect.y1;
            }
            if (result != 0 || e->object_count != count || n != count || s != corners) {
                bench_fail("load: result %d, %d objects (%ld linked), corners %lld not %lld",
                           result, e->object_count, n, s, corners);
            }
        });
    drw_close(e);
    std::vector<void*> made;
    made.reserve(plan.size());
    std::vector<unsigned char> piece(kPiece);
    size_t consumed = 0;
    BenchStats floor = bench_run(
        args.reps,
        [&] {
            for (void* p : made) {
                gobj_mem_free(p);
            }
            made.clear();
        },
        [&] { consumed = floor_load(path, plan, &made, &piece); },
        [&] {
            if (consumed != bytes.size() || made.size() != plan.size()) {
                bench_fail("floor: %zu bytes of %zu, %zu objects of %zu", consumed, bytes.size(),
                           made.size(), plan.size());
            }
        });
    for (void* p : made) {
        gobj_mem_free(p);
    }
    bench_report("load", count, "objects", "floor", load, floor, 0.8);
    drw_free(e);
    unlink(path.c_str());
    unlink(ref_path.c_str());
}

} // namespace

int main(int argc, char** argv) {
    BenchArgs args = bench_args(argc, argv, "--objects", {10000, 100000, 1000000});
    char dir[] = "/tmp/drawing_benchXXXXXX";
    if (mkdtemp(dir) == nullptr) {
        bench_fail("cannot make a directory in /tmp");
    }
    for (long n : args.sizes) {
        run_size(n, args, dir);
    }
    rmdir(dir);
    return bench_exit();
}
