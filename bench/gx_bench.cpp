// gx_bench: writing a large drawing to its interchange file and reading it
// back.
//
// A generated drawing of N objects (boxes, lines, ellipses and texts in
// turn; every tenth carries a PAINT on the tag LEVEL1) in the animation
// test installation (tests/anim/anim_fixture.h) is exported with flag 0x20.
// The write floor writes the finished file's bytes line by line through
// stdio into a temporary file, syncs it and renames it over the target (no
// code of ours).  The read is the import of that file into a new drawing;
// its floor the file read whole and cut into tokens by a scanner in this
// bench that allocates nothing per token.  Ours and the floor run
// interleaved, median of the repetitions, CPU and wall ratios printed
// (goal <= 2.0 for both).  A wrong export or import (a file that differs
// from the first export, an imported drawing with another number of
// objects) ends the program with status 1.
//
//     bench_gx_bench [--objects N]... [--reps K]   (default 100000)
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "anim/gx.h"
#include "bench/bench_harness.h"
#include "tests/anim/anim_fixture.h"
#include "tests/anim/gx_fixture.h"

namespace {

// The generated drawing: a ROOT and n objects, every tenth with a PAINT.
DrawingRecord* make_drawing(long n) {
    DrawingRecord* d = drw_new(nullptr);
    if (!d)
        return nullptr;
    ObjRecord* tail = anim_fixture_make(d, GT_ROOT, "#1");
    if (!tail)
        return nullptr;
    d->objects = tail;
    d->object_count = 1;
    const int types[4] = {GT_BOX, GT_LINE, GT_ELLIPSE, GT_TEXT};
    char id[32];
    for (long i = 0; i < n; ++i) {
        std::snprintf(id, sizeof id, "#%ld", i + 2);
        ObjRecord* o = anim_fixture_make(d, types[i % 4], id);
        if (!o)
            return nullptr;
        o->rect = {int32_t(i % 1000), int32_t(i / 1000), int32_t(i % 1000 + 40),
                   int32_t(i / 1000 + 20)};
        // Appended behind the tail: gobj_append would walk the whole list.
        tail->next = o;
        o->prev = tail;
        tail = o;
        d->object_count++;
        if (i % 10 == 0) {
            std::snprintf(id, sizeof id, "#p%ld", i);
            if (!gx_fixture_anim(d, o, GT_PAINT, id, {{"VALTAG", "LEVEL1"}, {"LIM0VAL", "50"}}))
                return nullptr;
        }
    }
    return d;
}

std::string read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The write floor: the lines of text through stdio into a temporary file
// beside the target, synced, renamed over it, the directory synced (what
// any careful writer of a text file does), none of our code in the path.
void write_lines(const std::vector<std::string>& lines, const std::string& path) {
    std::string tmp = path + ".floor-tmp";
    FILE* f = std::fopen(tmp.c_str(), "wb");
    if (!f)
        bench_fail("cannot write %s", tmp.c_str());
    for (const std::string& line : lines)
        std::fwrite(line.data(), 1, line.size(), f);
    bool good = std::fflush(f) == 0 && fsync(fileno(f)) == 0;
    good = std::fclose(f) == 0 && good;
    if (!good || std::rename(tmp.c_str(), path.c_str()) != 0)
        bench_fail("cannot write %s", path.c_str());
    std::string dir = std::filesystem::path(path).parent_path().string();
    int dfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    if (dfd >= 0) {
        fsync(dfd);
        close(dfd);
    }
}

// The read floor: the file read whole and cut into tokens (words, numbers,
// quoted strings, single punctuation) by a scanner that allocates nothing
// per token; the count of tokens.
long scan_tokens(const std::string& path) {
    std::string text = read_all(path);
    const char* p = text.data();
    const char* end = p + text.size();
    long n = 0;
    while (p < end) {
        unsigned char c = (unsigned char)*p;
        if (c <= ' ') {
            p++;
        } else if (c == '"') {
            for (p++; p < end && *p != '"'; p++)
                if (*p == '\\' && p + 1 < end)
                    p++;
            p++;
            n++;
        } else if (std::isalnum(c) || c == '_' || c == '.' || c == '-' || c == '#') {
            while (p < end && (std::isalnum((unsigned char)*p) || *p == '_' || *p == '.' ||
                               *p == '-' || *p == '#'))
                p++;
            n++;
        } else {
            p++;
            n++;
        }
    }
    return n;
}

} // namespace

int main(int argc, char** argv) {
    BenchArgs args = bench_args(argc, argv, "--objects", {100000});
    char tmpl[] = "/tmp/gxbenchXXXXXX";
    if (!mkdtemp(tmpl))
        bench_fail("cannot make a temporary directory");
    const std::string dir = tmpl, root = dir + "/root", app = dir + "/app";
    std::filesystem::create_directories(root + "/drw");
    std::filesystem::create_directories(app);
    testhost_reset();
    msg_set_root(ANIM_DATA);
    msg_load_catalog("master");
    msg_load_catalog("anim");
    std::string cause = anim_fixture_install(root, app);
    if (!cause.empty())
        bench_fail("%s", cause.c_str());
    std::filesystem::copy_file(ANIM_DATA "/drw/types.txt", root + "/drw/types.txt");
    if (anim_load_task(root.c_str()) != 0 || tagdb_open(app.c_str()) != 0)
        bench_fail("cannot open the installation %s", root.c_str());
    std::snprintf(anim_xref_domain, sizeof anim_xref_domain, "SHARED");

    for (long n : args.sizes) {
        DrawingRecord* d = make_drawing(n);
        if (!d)
            bench_fail("cannot build a drawing of %ld objects", n);
        const std::string path = dir + "/big.g", gx = gx_output_name(path.c_str());
        // The file the floor writes is the export's, made once untimed.
        if (gx_export(d, path.c_str(), GX_ANIMATION) != 0)
            bench_fail("the export failed");
        const std::string first = read_all(gx);
        if (first.find("PAINT; ") == std::string::npos ||
            first.find("tagrec \"LEVEL1\"") == std::string::npos)
            bench_fail("the export lacks its animations");
        std::vector<std::string> lines;
        for (size_t p = 0; p < first.size();) {
            size_t e = first.find('\n', p);
            e = e == std::string::npos ? first.size() : e + 1;
            lines.push_back(first.substr(p, e - p));
            p = e;
        }
        const std::string floor_path = dir + "/floor.gx";
        BenchStats ours, floor;
        bench_pair(args.reps,
                   {[] {},
                    [&] {
                        if (gx_export(d, path.c_str(), GX_ANIMATION) != 0)
                            bench_fail("the export failed");
                    },
                    [&] {
                        if (read_all(gx) != first)
                            bench_fail("two exports differ");
                    }},
                   {[] {}, [&] { write_lines(lines, floor_path); },
                    [&] {
                        if (read_all(floor_path) != first)
                            bench_fail("the floor wrote other bytes");
                    }},
                   &ours, &floor);
        const double mb = double(first.size()) / 1e6;
        std::printf("objects %ld, file %.1f MB\n", n, mb);
        std::printf("write: %.1f MB/s, floor %.1f MB/s (wall, median)\n", mb / ours.wall_median,
                    mb / floor.wall_median);
        bench_report("write", n, "objects", "stdio", ours, floor, 2.0);

        long tokens = -1, first_tokens = scan_tokens(gx);
        BenchStats read, scan;
        DrawingRecord* back = nullptr;
        bench_pair(args.reps,
                   {[] {},
                    [&] {
                        back = drw_new(nullptr);
                        if (!back || gx_import(back, gx.c_str(), GX_ANIMATION) != 0)
                            bench_fail("the import of %s failed", gx.c_str());
                    },
                    [&] {
                        if (back->object_count != d->object_count)
                            bench_fail("the import gave %ld objects of %ld",
                                       (long)back->object_count, (long)d->object_count);
                    },
                    [&] {
                        drw_free(back);
                        back = nullptr;
                    }},
                   {[] {}, [&] { tokens = scan_tokens(gx); },
                    [&] {
                        if (tokens != first_tokens || tokens <= 0)
                            bench_fail("two scans differ");
                    }},
                   &read, &scan);
        std::printf("read: %.1f MB/s, floor %.1f MB/s (wall, median)\n", mb / read.wall_median,
                    mb / scan.wall_median);
        bench_report("read", n, "objects", "scan", read, scan, 2.0);
        drw_free(d);
    }
    tagdb_close();
    anim_unload_task();
    std::filesystem::remove_all(dir);
    return bench_exit();
}
