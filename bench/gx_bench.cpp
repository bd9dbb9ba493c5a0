// gx_bench: writing a large drawing to its interchange file and reading it
// back.
//
// A generated drawing of N objects (boxes, lines, ellipses and texts in
// turn; every tenth carries a PAINT on the tag LEVEL1) in the animation
// test installation (tests/anim/anim_fixture.h) is exported with flag 0x20.
// The floor writes the finished file's bytes line by line through the same
// buffered output (the writer's sink, gx_sink_open) and the same atomic
// replace.  Prints
//
//     write: X MB/s, floor Y MB/s, ratio R
//     read: X MB/s, floor Y MB/s, ratio R
//
// The read is the import of that file into a new drawing; its floor an
// acp_token scan of the file to its end.  R = Y / X, each figure the best
// of three runs (wall time; the replace syncs the file).  Each line is
// followed by the same figures of the process's CPU time ("  cpu: ..."),
// which other work on a shared machine does not inflate.  Goal: X >= 100
// and R <= 3 for both; a missed goal is listed, not an error.  A wrong
// export or import (another result, a file that differs between runs, an
// imported drawing with another number of objects) ends the program with
// status 1.
//
//     bench_gx_bench [--objects N]...   (default 100000)
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "anim/gx.h"
#include "base/acp.h"
#include "bench/bench_harness.h"
#include "platform/os/osl.h"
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

// The floor: the lines of text through the writer's sink and the replace.
void write_lines(const std::vector<std::string>& lines, const std::string& path) {
    GxSink sink;
    if (gx_sink_open(&sink) != 0)
        bench_fail("no sink");
    for (const std::string& line : lines)
        std::fputs(line.c_str(), sink.file);
    OslReplace r;
    int rc = osl_replace_begin(&r, path.c_str(), OSL_MODE_DEFAULT, OSL_REPLACE_KEEP_MODE);
    if (rc == 0 && gx_sink_write(&sink, &r) != 0) {
        osl_replace_abort(&r);
        rc = -1;
    } else if (rc == 0) {
        rc = osl_replace_commit(&r);
    }
    gx_sink_close(&sink);
    if (rc != 0)
        bench_fail("cannot write %s", path.c_str());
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
        std::string first;
        BenchStats ours = bench_run(
            3, [] {}, [&] {
                if (gx_export(d, path.c_str(), GX_ANIMATION) != 0)
                    bench_fail("the export failed");
            },
            [&] {
                std::string text = read_all(gx);
                if (first.empty())
                    first = std::move(text);
                else if (text != first)
                    bench_fail("two exports differ");
            });
        if (first.find("PAINT; ") == std::string::npos || first.find("tagrec \"LEVEL1\"") == std::string::npos)
            bench_fail("the export lacks its animations");
        std::vector<std::string> lines;
        for (size_t p = 0; p < first.size();) {
            size_t e = first.find('\n', p);
            e = e == std::string::npos ? first.size() : e + 1;
            lines.push_back(first.substr(p, e - p));
            p = e;
        }
        const std::string floor_path = dir + "/floor.gx";
        BenchStats floor = bench_run(
            3, [] {}, [&] { write_lines(lines, floor_path); },
            [&] {
                if (read_all(floor_path).size() != first.size())
                    bench_fail("the floor wrote another size");
            });
        const double mb = double(first.size()) / 1e6;
        const double x = mb / ours.wall_best, y = mb / floor.wall_best, r = y / x;
        std::printf("objects %ld, file %.1f MB\n", n, mb);
        std::printf("write: %.1f MB/s, floor %.1f MB/s, ratio %.2f\n", x, y, r);
        std::printf("  cpu: %.1f MB/s, floor %.1f MB/s, ratio %.2f\n", mb / ours.cpu_best,
                    mb / floor.cpu_best, floor.cpu_best > 0 ? ours.cpu_best / floor.cpu_best : 0);
        if (x < 100 || r > 3)
            std::printf("goal missed: write >= 100 MB/s and ratio <= 3\n");

        BenchStats read = bench_run(
            3, [] {}, [&] {
                DrawingRecord* back = drw_new(nullptr);
                if (!back || gx_import(back, gx.c_str(), GX_ANIMATION) != 0)
                    bench_fail("the import of %s failed", gx.c_str());
                if (back->object_count != d->object_count)
                    bench_fail("the import gave %ld objects of %ld", (long)back->object_count,
                               (long)d->object_count);
                drw_free(back);
            },
            [] {});
        long tokens = -1;
        BenchStats scan = bench_run(
            3, [] {}, [&] {
                if (acp_open(gx.c_str()) != 0)
                    bench_fail("cannot scan %s", gx.c_str());
                long n = 0;
                while (acp_token() != ACP_EOF)
                    n++;
                acp_close();
                if (tokens >= 0 && n != tokens)
                    bench_fail("two scans differ");
                tokens = n;
            },
            [] {});
        const double rx = mb / read.wall_best, ry = mb / scan.wall_best, rr = ry / rx;
        std::printf("read: %.1f MB/s, floor %.1f MB/s, ratio %.2f\n", rx, ry, rr);
        std::printf("  cpu: %.1f MB/s, floor %.1f MB/s, ratio %.2f\n", mb / read.cpu_best,
                    mb / scan.cpu_best, scan.cpu_best > 0 ? read.cpu_best / scan.cpu_best : 0);
        if (rx < 100 || rr > 3)
            std::printf("goal missed: read >= 100 MB/s and ratio <= 3\n");
        drw_free(d);
    }
    tagdb_close();
    anim_unload_task();
    std::filesystem::remove_all(dir);
    return bench_exit();
}
