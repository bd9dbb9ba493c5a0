// bench_harness: the shared frame of the benchmark programs.
//
// Every benchmark compares our code with a reference doing the same job
// (a physical floor or another engine configured as its users would) and
// prints, per phase and size, both times and their ratio, the ratio last.
//
//     int main(int argc, char** argv) {
//         BenchArgs args = bench_args(argc, argv, "--rows", {10000, 100000, 1000000});
//         for (long n : args.sizes) {
//             ... build the input of size n ...
//             BenchStats ours, ref;
//             bench_pair(args.reps,
//                 {[&] { ... untimed: put the state back ... },
//                  [&] { ... timed: the step ... },
//                  [&] { ... untimed: check the step's result; bench_fail() when wrong ... },
//                  [&] { ... untimed: free what the step made (optional) ... }},
//                 {...the same for the reference...}, &ours, &ref);
//             bench_report("append", n, "rows", "sqlite", ours, ref, 1.0);
//         }
//         return bench_exit();
//     }
//
// Arguments: "<size flag> N" (repeatable; replaces the default sizes),
// "--reps K" (repetitions, at least 5; default 5).  Unknown arguments stop
// the program with a usage line (exit 2).
//
// Times: CPU time of the process (CLOCK_PROCESS_CPUTIME_ID: user and system
// of every thread, plus the children a step ran and waited for) and wall time (CLOCK_MONOTONIC), each step timed alone;
// best and median over the repetitions.  bench_pair interleaves ours and the
// reference repetition by repetition (each side first in turn), so a slow
// spell of the machine falls on both.  Two ratios are printed, ours /
// reference of the median CPU times and of the median wall times (wall is
// what a user waits: waits for the disk count there, not in CPU time); a
// goal is met when both are within it.  bench_exit prints every ratio again
// at the end.
//
// A step whose result is wrong calls bench_fail: the message goes to
// stderr and the program ends with exit status 1, so a fast wrong answer
// never reads as a result.  bench_report remembers a ratio above its goal;
// bench_exit then gives 0 all the same (a missed goal is a figure, not a
// fault) but lists the missed goals at the end.
//
// Moving an older benchmark onto the harness: replace its constants of size
// by bench_args' sizes, its now() pairs by one bench_pair per phase (ours
// and the reference on states of their own; the untimed prepare puts the
// file or the heap back as the step expects it, so every repetition times
// the same work), its printf of times by bench_report, and its exit(1) on
// a wrong result by bench_fail.  bench_run times one side alone (a figure
// without a reference, such as one repaint).
#pragma once

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sys/resource.h>
#include <functional>
#include <string>
#include <vector>

// The parsed command line.
struct BenchArgs {
    std::vector<long> sizes; // the sizes to run, in order
    int reps = 5;            // repetitions of every step (at least 5)
};

// Times of one step over its repetitions, in seconds.
struct BenchStats {
    double cpu_best = 0;    // least CPU time
    double cpu_median = 0;  // median CPU time
    double wall_best = 0;   // least wall time
    double wall_median = 0; // median wall time
};

namespace bench_detail {

inline std::vector<std::string>& missed() {
    static std::vector<std::string> m; // "phase size: ratio > goal" of every missed goal
    return m;
}

inline double clock_seconds(clockid_t id) {
    timespec ts;
    clock_gettime(id, &ts);
    return (double)ts.tv_sec + (double)ts.tv_nsec * 1e-9;
}

// CPU time of this process and of its children waited for so far: a step
// that runs a program counts the program's time.
inline double cpu_seconds() {
    rusage ru;
    getrusage(RUSAGE_CHILDREN, &ru);
    double children = (double)ru.ru_utime.tv_sec + (double)ru.ru_utime.tv_usec * 1e-6 +
                      (double)ru.ru_stime.tv_sec + (double)ru.ru_stime.tv_usec * 1e-6;
    return clock_seconds(CLOCK_PROCESS_CPUTIME_ID) + children;
}

inline double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

} // namespace bench_detail

// Ends the program: message on stderr (printf form, prefixed "bench: "),
// exit status 1.
[[noreturn]] inline void bench_fail(const char* fmt, ...) {
    std::fflush(stdout);
    std::fputs("bench: ", stderr);
    va_list ap;
    va_start(ap, fmt);
    std::vfprintf(stderr, fmt, ap);
    va_end(ap);
    std::fputc('\n', stderr);
    std::exit(1);
}

// Parses argv: size_flag N (repeatable), --reps K.  defaults are the sizes
// when no size is given.
inline BenchArgs bench_args(int argc, char** argv, const char* size_flag,
                            std::vector<long> defaults) {
    BenchArgs a;
    for (int i = 1; i < argc; i += 2) {
        char* end = nullptr;
        bool has_value = i + 1 < argc;
        long v = has_value ? std::strtol(argv[i + 1], &end, 10) : 0;
        bool good = has_value && end != argv[i + 1] && *end == 0 && v > 0;
        if (std::strcmp(argv[i], size_flag) == 0 && good) {
            a.sizes.push_back(v);
        } else if (std::strcmp(argv[i], "--reps") == 0 && good && v >= 5) {
            a.reps = (int)v;
        } else {
            std::fprintf(stderr, "usage: %s [%s N]... [--reps K (5 or more)]\n", argv[0],
                         size_flag);
            std::exit(2);
        }
    }
    if (a.sizes.empty()) {
        a.sizes = std::move(defaults);
    }
    return a;
}

// Runs prepare, step, check reps times; only step is timed.  check ends the
// program (bench_fail) when the step's result is wrong.
inline BenchStats bench_run(int reps, const std::function<void()>& prepare,
                            const std::function<void()>& step,
                            const std::function<void()>& check) {
    std::vector<double> cpu, wall;
    for (int r = 0; r < reps; r++) {
        prepare();
        double c0 = bench_detail::cpu_seconds();
        double w0 = bench_detail::clock_seconds(CLOCK_MONOTONIC);
        step();
        double w1 = bench_detail::clock_seconds(CLOCK_MONOTONIC);
        double c1 = bench_detail::cpu_seconds();
        cpu.push_back(c1 - c0);
        wall.push_back(w1 - w0);
        check();
    }
    BenchStats s;
    s.cpu_best = *std::min_element(cpu.begin(), cpu.end());
    s.wall_best = *std::min_element(wall.begin(), wall.end());
    s.cpu_median = bench_detail::median(cpu);
    s.wall_median = bench_detail::median(wall);
    return s;
}

// One side of a comparison: the untimed preparation, the timed step, the
// untimed check of its result (bench_fail when wrong), and the untimed
// release of what the step made (so the other side starts on the same heap).
struct BenchStep {
    std::function<void()> prepare;
    std::function<void()> step;
    std::function<void()> check;
    std::function<void()> release = [] {};
};

namespace bench_detail {

// Times one repetition of s into cpu and wall.
inline void time_once(const BenchStep& s, std::vector<double>* cpu, std::vector<double>* wall) {
    s.prepare();
    double c0 = cpu_seconds();
    double w0 = clock_seconds(CLOCK_MONOTONIC);
    s.step();
    double w1 = clock_seconds(CLOCK_MONOTONIC);
    double c1 = cpu_seconds();
    cpu->push_back(c1 - c0);
    wall->push_back(w1 - w0);
    s.check();
    s.release();
}

inline BenchStats stats_of(const std::vector<double>& cpu, const std::vector<double>& wall) {
    BenchStats s;
    s.cpu_best = *std::min_element(cpu.begin(), cpu.end());
    s.wall_best = *std::min_element(wall.begin(), wall.end());
    s.cpu_median = median(cpu);
    s.wall_median = median(wall);
    return s;
}

inline std::vector<std::string>& ratios() {
    static std::vector<std::string> r; // every printed ratio line, for the end
    return r;
}

} // namespace bench_detail

// Runs ours and the reference reps times each, interleaved (ours first in
// even repetitions, the reference first in odd ones); fills *o and *r.
inline void bench_pair(int reps, const BenchStep& ours, const BenchStep& ref, BenchStats* o,
                       BenchStats* r) {
    std::vector<double> oc, ow, rc, rw;
    for (int i = 0; i < reps; i++) {
        if (i % 2 == 0) {
            bench_detail::time_once(ours, &oc, &ow);
            bench_detail::time_once(ref, &rc, &rw);
        } else {
            bench_detail::time_once(ref, &rc, &rw);
            bench_detail::time_once(ours, &oc, &ow);
        }
    }
    *o = bench_detail::stats_of(oc, ow);
    *r = bench_detail::stats_of(rc, rw);
}

// bench_pair when the reference is built in (with_ref), else ours alone
// with *r left empty (its ratios then print as 0: no reference).
inline void bench_pair_or_ours(bool with_ref, int reps, const BenchStep& ours,
                               const BenchStep& ref, BenchStats* o, BenchStats* r) {
    if (with_ref) {
        bench_pair(reps, ours, ref, o, r);
        return;
    }
    *o = bench_run(reps, ours.prepare, ours.step, ours.check);
    *r = BenchStats{};
}

inline void bench_ratio(const char* label, double ratio, double wall, double goal);

// Prints one phase at one size: our times, the reference's, then the ratios
// of the median CPU and wall times against goal (ours / reference; goal 0:
// none).  unit names what size counts ("rows", "objects", "lines").
inline void bench_report(const char* phase, long size, const char* unit, const char* ref_name,
                         const BenchStats& ours, const BenchStats& ref, double goal) {
    auto row = [](const char* who, const BenchStats& s) {
        std::printf("  %-10s cpu best %9.3f ms  median %9.3f ms   wall best %9.3f ms  median "
                    "%9.3f ms\n",
                    who, s.cpu_best * 1e3, s.cpu_median * 1e3, s.wall_best * 1e3,
                    s.wall_median * 1e3);
    };
    std::printf("%s, %ld %s\n", phase, size, unit);
    row("ours", ours);
    row(ref_name, ref);
    double ratio = ref.cpu_median > 0 ? ours.cpu_median / ref.cpu_median : 0;
    double wall = ref.wall_median > 0 ? ours.wall_median / ref.wall_median : 0;
    char label[160];
    std::snprintf(label, sizeof label, "%s %ld", phase, size);
    bench_ratio(label, ratio, wall, goal);
}

// Prints and remembers a ratio that is not ours against a reference (such
// as the growth of a per-row cost from one size to the next): label, the
// CPU and the wall ratio, goal as in bench_report.
inline void bench_ratio(const char* label, double ratio, double wall, double goal) {
    bool met = goal <= 0 || (ratio <= goal && wall <= goal);
    char line[240];
    if (goal > 0) {
        std::snprintf(line, sizeof line, "ratio %s: cpu %.2f, wall %.2f (goal <= %.2f: %s)",
                      label, ratio, wall, goal, met ? "met" : "MISSED");
    } else {
        std::snprintf(line, sizeof line, "ratio %s: cpu %.2f, wall %.2f", label, ratio, wall);
    }
    std::printf("  %s\n", line);
    std::fflush(stdout);
    bench_detail::ratios().push_back(line);
    if (!met) {
        char b[240];
        std::snprintf(b, sizeof b, "%s: cpu %.2f, wall %.2f > %.2f", label, ratio, wall, goal);
        bench_detail::missed().push_back(b);
    }
}

// The end of main: every ratio again, then the missed goals; 0.
inline int bench_exit() {
    if (!bench_detail::ratios().empty()) {
        std::printf("ratios (ours / reference):\n");
    }
    for (const std::string& r : bench_detail::ratios()) {
        std::printf("  %s\n", r.c_str());
    }
    for (const std::string& m : bench_detail::missed()) {
        std::printf("goal missed: %s\n", m.c_str());
    }
    return 0;
}
