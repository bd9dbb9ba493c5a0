// pictoship_bench: the batch export and import of a whole application by
// the built program.
//
// An application of N drawings of 1,000 objects each (boxes, lines,
// ellipses and texts in turn; every tenth object carries a PAINT on a tag
// of the seed tag database: LEVEL1, PUMP1, TEMPS[1], MSG1 in turn) is made
// in a temporary directory on the seed of samples/, the installation being
// the source tree's data/.  Timed, each as a whole run of the program:
//   export   pictoship -A<app> (every drawing to its .gx)
//   import   pictoship -A<app> -I (every .gx back; the drawing tables are
//            put back to the seed before each run, untimed)
// Reference, measured in the same run: a plain gzread of the same N
// drawing files into memory.  The program's CPU time is its own (user and
// system, from wait4); wall time is the run's.  Per phase the figures,
// drawings/s and MB/s (MB of the decompressed drawings), then the ratio of
// the median CPU times (ours / gzread) and, for the import, of the median
// wall times and the import's CPU and wall time per drawing; with more than
// one size, how the import's cost per drawing grew from the first size to
// the last (x1.00: flat).
//
//     bench_pictoship_bench [--drawings N]... [--reps K]   (default 200, 5)
//
// A run that fails (exit status, a file missing, another number of lines)
// ends the program with status 1.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_harness.h"
#include "tests/anim/gx_fixture.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

enum { OBJECTS = 1000 };

const char* const k_tags[] = {"LEVEL1", "PUMP1", "TEMPS[1]", "MSG1"};

// One drawing of OBJECTS objects, every tenth animated.
DrawingRecord* make_drawing() {
    DrawingRecord* d = drw_new(nullptr);
    ObjRecord* tail = d ? anim_fixture_make(d, GT_ROOT, "ROOT") : nullptr;
    if (!tail)
        return nullptr;
    d->objects = tail;
    d->object_count = 1;
    const int types[4] = {GT_BOX, GT_LINE, GT_ELLIPSE, GT_TEXT};
    char id[32];
    for (long i = 0; i < OBJECTS; ++i) {
        std::snprintf(id, sizeof id, "#%ld", i + 2);
        ObjRecord* o = anim_fixture_make(d, types[i % 4], id);
        if (!o)
            return nullptr;
        o->rect = {int32_t(i % 40 * 16), int32_t(i / 40 * 16), int32_t(i % 40 * 16 + 14),
                   int32_t(i / 40 * 16 + 12)};
        tail->next = o;
        o->prev = tail;
        tail = o;
        d->object_count++;
        if (i % 10 == 0) {
            std::snprintf(id, sizeof id, "#p%ld", i);
            if (!gx_fixture_anim(d, o, GT_PAINT, id,
                                 {{"VALTAG", k_tags[(i / 10) % 4]}, {"LIM0VAL", "50"}}))
                return nullptr;
        }
    }
    return d;
}

// The seed tables of samples/ (the drawing tables empty).
void copy_seed(const std::string& app, bool drawing_tables_only) {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(QV_SOURCE_DIR "/samples")) {
        const std::string name = e.path().filename().string();
        const std::string ext = e.path().extension().string();
        if (ext != ".cdb" && ext != ".mdx")
            continue;
        const std::string base = name.substr(0, name.find('.'));
        const bool drawing =
            base == "qvxref" || base == "gchart" || base == "gpen" || base == "ndisp";
        if (drawing_tables_only && !drawing)
            continue;
        const std::string from =
            drawing ? QV_SOURCE_DIR "/tests/support/seed/" + name : e.path().string();
        fs::copy_file(from, app + "/" + name, fs::copy_options::overwrite_existing, ec);
        if (ec)
            bench_fail("cannot copy %s: %s", from.c_str(), ec.message().c_str());
    }
}

std::string program_path() {
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        bench_fail("cannot find the program's directory");
    std::string dir(self, size_t(n));
    dir.erase(dir.rfind('/')); // bench/
    dir.erase(dir.rfind('/')); // the build directory
    return dir + "/pictoship";
}

struct Run {
    double cpu = 0, wall = 0; // the child's CPU time, the run's wall time
    int status = -1;
    std::string out;
};

// Runs the program with its output into a file; the child's own times.
Run run_program(const std::vector<std::string>& args, const std::string& out_path) {
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, STDOUT_FILENO, out_path.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&fa, STDOUT_FILENO, STDERR_FILENO);
    Run r;
    const double w0 = bench_detail::clock_seconds(CLOCK_MONOTONIC);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ) != 0)
        bench_fail("cannot start %s", argv[0]);
    posix_spawn_file_actions_destroy(&fa);
    int status = 0;
    rusage use{};
    if (wait4(pid, &status, 0, &use) != pid)
        bench_fail("cannot wait for %s", argv[0]);
    r.wall = bench_detail::clock_seconds(CLOCK_MONOTONIC) - w0;
    r.cpu = double(use.ru_utime.tv_sec + use.ru_stime.tv_sec) +
            double(use.ru_utime.tv_usec + use.ru_stime.tv_usec) * 1e-6;
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    FILE* f = std::fopen(out_path.c_str(), "rb");
    char buf[4096];
    for (size_t n; f && (n = std::fread(buf, 1, sizeof buf, f)) > 0;)
        r.out.append(buf, n);
    if (f)
        std::fclose(f);
    return r;
}

int count_of(const std::string& text, const char* part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

BenchStats stats_of(const std::vector<double>& cpu, const std::vector<double>& wall) {
    BenchStats s;
    s.cpu_best = *std::min_element(cpu.begin(), cpu.end());
    s.wall_best = *std::min_element(wall.begin(), wall.end());
    s.cpu_median = bench_detail::median(cpu);
    s.wall_median = bench_detail::median(wall);
    return s;
}

// Runs the program reps times (prepare before each, untimed); each run
// must exit 0 and print `lines` lines holding `line`.
BenchStats time_program(int reps, const std::vector<std::string>& args, const std::string& out,
                        const char* line, long lines, const std::function<void()>& prepare) {
    std::vector<double> cpu, wall;
    for (int i = 0; i < reps; ++i) {
        prepare();
        Run r = run_program(args, out);
        if (r.status != 0 || count_of(r.out, line) != lines)
            bench_fail("%s exited %d with %d lines of %ld:\n%s", args[0].c_str(), r.status,
                       count_of(r.out, line), lines, r.out.c_str());
        cpu.push_back(r.cpu);
        wall.push_back(r.wall);
    }
    return stats_of(cpu, wall);
}

void print_rates(const char* who, const BenchStats& s, long drawings, double mb) {
    std::printf("  %-10s %8.1f drawings/s  %8.2f MB/s (median wall)\n", who,
                double(drawings) / s.wall_median, mb / s.wall_median);
}

} // namespace

int main(int argc, char** argv) {
    BenchArgs args = bench_args(argc, argv, "--drawings", {200});
    const std::string program = program_path();
    if (access(program.c_str(), X_OK) != 0)
        bench_fail("%s is not built", program.c_str());
    char tmpl[] = "/tmp/pictoshipbenchXXXXXX";
    if (!mkdtemp(tmpl))
        bench_fail("cannot make a temporary directory");
    const std::string dir = tmpl, app = dir + "/app", drw = app + "/shared/drw";
    const char* root = QV_SOURCE_DIR "/data";
    fs::create_directories(drw);
    fs::create_directories(app + "/user/drw");
    copy_seed(app, false);
    setenv("QVROOT", root, 1);
    setenv("QVAPP", app.c_str(), 1);
    unsetenv("QVPATH");
    testhost_reset();
    msg_set_root(root);
    msg_load_catalog("master");
    if (anim_load_task(root) != 0)
        bench_fail("cannot load graph.ac from %s", root);
    DrawingRecord* d = make_drawing();
    if (!d)
        bench_fail("cannot build the drawing");
    struct PerDrawing {
        long n;      // drawings in the application
        double cpu;  // median import CPU seconds per drawing
        double wall; // median import wall seconds per drawing
    };
    std::vector<PerDrawing> per_drawing;

    for (long n : args.sizes) {
        for (const auto& e : fs::directory_iterator(drw))
            fs::remove(e.path());
        std::vector<std::string> files;
        double bytes = 0;
        for (long i = 0; i < n; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "/d%04ld.g", i);
            files.push_back(drw + name);
            d->stamp = int32_t(1000 + i);
            if (drw_save(d, files.back().c_str()) != 0)
                bench_fail("cannot save %s", files.back().c_str());
        }
        // The reference: the same files read into memory.
        std::vector<std::string> memory(files.size());
        BenchStats ref = bench_run(
            args.reps, [&] { memory.assign(files.size(), std::string()); },
            [&] {
                char buf[65536];
                for (size_t i = 0; i < files.size(); ++i) {
                    gzFile f = gzopen(files[i].c_str(), "rb");
                    if (!f)
                        bench_fail("cannot open %s", files[i].c_str());
                    for (int k; (k = gzread(f, buf, sizeof buf)) > 0;)
                        memory[i].append(buf, size_t(k));
                    gzclose(f);
                }
            },
            [&] {
                for (const std::string& m : memory)
                    if (m.size() < 52 || m.compare(0, 4, "GOBJ") != 0)
                        bench_fail("a drawing read back wrong");
            });
        bytes = 0;
        for (const std::string& m : memory)
            bytes += double(m.size());
        const double mb = bytes / 1e6;
        const std::string out = dir + "/out.txt";

        BenchStats exp =
            time_program(args.reps, {program, "-A" + app}, out, "Exporting ", n, [] {});
        for (const std::string& f : files)
            if (!fs::exists(f + "x"))
                bench_fail("%sx was not written", f.c_str());
        std::printf("drawings %ld of %d objects, %.1f MB\n", n, int(OBJECTS), mb);
        print_rates("export", exp, n, mb);
        print_rates("gzread", ref, n, mb);
        bench_report("export", n, "drawings", "gzread", exp, ref, 0);

        BenchStats imp = time_program(args.reps, {program, "-A" + app, "-I"}, out, "Importing ", n,
                                      [&] { copy_seed(app, true); });
        print_rates("import", imp, n, mb);
        print_rates("gzread", ref, n, mb);
        bench_report("import", n, "drawings", "gzread", imp, ref, 0);
        std::printf("  ratio import %ld wall: %.2f\n", n,
                    ref.wall_median > 0 ? imp.wall_median / ref.wall_median : 0.0);
        std::printf("  import per drawing %ld: %.3f ms cpu, %.3f ms wall (median)\n", n,
                    imp.cpu_median * 1e3 / double(n), imp.wall_median * 1e3 / double(n));
        per_drawing.push_back({n, imp.cpu_median / double(n), imp.wall_median / double(n)});
    }
    // Flat when the cost of a drawing does not grow with the application.
    if (per_drawing.size() > 1) {
        const PerDrawing& a = per_drawing.front();
        const PerDrawing& b = per_drawing.back();
        std::printf("import per drawing from %ld to %ld drawings: cpu x%.2f, wall x%.2f\n", a.n,
                    b.n, a.cpu > 0 ? b.cpu / a.cpu : 0.0, a.wall > 0 ? b.wall / a.wall : 0.0);
    }
    drw_free(d);
    anim_unload_task();
    fs::remove_all(dir);
    return bench_exit();
}
