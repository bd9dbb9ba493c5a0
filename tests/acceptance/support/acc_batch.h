// acc_batch: the batch programs run as processes on a private copy of the
// demo application, and what the application holds read back through
// readers that are not ours.
//
// AccBatch owns an AccApp and runs the built programs on it (pictoship,
// pictomorph, statmove, tools/tagdbtool) with QVROOT and QVAPP set: to the
// end (run), or killed with SIGKILL after a delay (run_killed).  A snapshot
// holds the application as independent readers see it: every table's live
// rows through Perl's XBase module (sorted, so that a table rewritten in
// another record order compares equal), every drawing as rendered by
// drawview --png, and every other file as its bytes.  compare() lists what
// differs between two snapshots, one line per file.
//
// The hostile directories: a ReadOnly guard makes a directory of the copy
// read-only (a read-only bind mount as root, whom permissions do not stop;
// mode 0555 otherwise) until it ends; full_tmpfs() (root only) moves the
// copy onto a small tmpfs, which fill() fills to the last byte.  Both
// mounts are made in a mount namespace of the test process's own, so they
// vanish with it whatever happens.
#pragma once

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/acceptance/support/acc_app.h"
#include "tests/support/run_program.h"
#include "tests/support/xbase_read.h"

// What an independent reader made of each file, by path below the
// application ("shared/drw/overview.g").
using AccSnapshot = std::map<std::string, std::string>;

// Whether a file's name is a table's data file (".cdb", any case).
inline bool acc_is_table(const std::string& rel) {
    std::string ext = std::filesystem::path(rel).extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), ::tolower);
    return ext == ".cdb";
}

// Whether a file is a drawing drawview can render (".g" or ".gp").
inline bool acc_is_drawing(const std::string& rel) {
    std::string ext = std::filesystem::path(rel).extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), ::tolower);
    return ext == ".g" || ext == ".gp";
}

// The whole content of a file; "" when it cannot be read.
inline std::string acc_read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Lines of each file that differ between two snapshots: "+ rel" for a
// file only in after, "- rel" only in before, "~ rel: detail" for a file
// whose reading differs.  Empty when they agree.
inline std::string acc_compare(const AccSnapshot& before, const AccSnapshot& after) {
    std::string out;
    for (const auto& [rel, text] : before) {
        auto it = after.find(rel);
        if (it == after.end()) {
            out += "- " + rel + "\n";
        } else if (it->second != text) {
            out += "~ " + rel;
            if (acc_is_table(rel))
                out += ":\n  before: " + text + "\n  after:  " + it->second;
            out += "\n";
        }
    }
    for (const auto& [rel, text] : after)
        if (!before.count(rel))
            out += "+ " + rel + "\n";
    return out;
}

// A row with its row identifiers ("{8-4-4-4-12}" hex, made new whenever a
// row is written again) shown as "{id}": two runs that wrote the same rows
// then read the same.
inline std::string acc_mask_row_ids(const std::string& row) {
    std::string out;
    for (size_t i = 0; i < row.size();) {
        if (row[i] == '{' && i + 38 <= row.size() && row[i + 37] == '}' && row[i + 9] == '-' &&
            row[i + 14] == '-' && row[i + 19] == '-' && row[i + 24] == '-') {
            out += "{id}";
            i += 38;
        } else {
            out += row[i++];
        }
    }
    return out;
}

// How a killed run ended.
struct AccKilled {
    bool killed = false;  // the signal ended it (it had not finished)
    int exit_code = -1;   // its exit code when it finished first
    double seconds = 0;   // how long it ran
};

class AccBatch {
public:
    // drawview: the built tools/drawview.  A scenario names every program
    // it runs as test_build_path("NAME") in its own file: the build then
    // makes them before the scenario.
    explicit AccBatch(std::string drawview) : drawview_(std::move(drawview)) {
        // drawview and the tools find the installation as DIR/root beside DIR/app.
        std::error_code ec;
        std::filesystem::create_directory_symlink(app_.root(), app_.scratch().file("root"), ec);
    }

    AccApp& acc() { return app_; }
    // The application directory the programs work on.
    const std::string& app() const { return where_.empty() ? app_.app() : where_; }
    std::string root() const { return root_.empty() ? app_.root() : root_; }
    // Another installation root for the runs (one with bin/ programs).
    void set_root(const std::string& root) { root_ = root; }
    // Runs on the scenario's installed root (AccApp::installed_root, whose
    // bin/ holds the programs the system starts by path) in place of the
    // link to the shipped one.
    void use_installed_root() {
        std::error_code ec;
        std::filesystem::remove(app_.scratch().file("root"), ec);
        set_root(app_.installed_root());
    }
    std::string file(const std::string& rel) const { return app() + "/" + rel; }

    // The environment every run gets: the root and the application.
    std::vector<std::string> env() const {
        return {"QVROOT=" + root(), "QVAPP=" + app(), "QT_QPA_PLATFORM=offscreen"};
    }

    // Runs argv to its end with the application's environment; standard
    // error goes into out.  stdin_text, when given, is its standard input.
    TestRunResult run(const std::vector<std::string>& argv, const std::string& stdin_text = "") {
        TestRunOptions opt;
        opt.stderr_to_out = true;
        opt.env = env();
        if (!stdin_text.empty()) {
            opt.stdin_file = app_.scratch().file("stdin.txt");
            std::ofstream(opt.stdin_file, std::ios::binary) << stdin_text;
        }
        return test_run_program(argv, opt);
    }

    // With on, run_killed starts each program in a process group of its
    // own and kills the whole group, the programs it started included, as a
    // failing system would; else the program alone.
    void kill_whole_group(bool on) { kill_group_ = on; }

    // Runs argv and sends it SIGKILL after delay_us microseconds unless it
    // ended first.  Its output is thrown away.
    AccKilled run_killed(const std::vector<std::string>& argv, long delay_us,
                         const std::string& stdin_text = "") {
        AccKilled k;
        std::string in = "/dev/null";
        if (!stdin_text.empty()) {
            in = app_.scratch().file("stdin.txt");
            std::ofstream(in, std::ios::binary) << stdin_text;
        }
        // Ours, less the names the application's environment sets, then those.
        std::vector<std::string> env_text;
        const std::vector<std::string> mine = env();
        for (char** e = environ; *e != nullptr; e++) {
            bool keep = true;
            for (const std::string& m : mine)
                if (std::strncmp(*e, m.c_str(), m.find('=') + 1) == 0)
                    keep = false;
            if (keep)
                env_text.push_back(*e);
        }
        env_text.insert(env_text.end(), mine.begin(), mine.end());
        std::vector<char*> envp, args;
        for (std::string& e : env_text)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, STDIN_FILENO, in.c_str(), O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&fa, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&fa, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        if (kill_group_) {
            posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
            posix_spawnattr_setpgroup(&attr, 0);
        }
        pid_t pid = -1;
        const auto t0 = std::chrono::steady_clock::now();
        int rc = posix_spawn(&pid, args[0], &fa, &attr, args.data(), envp.data());
        posix_spawn_file_actions_destroy(&fa);
        posix_spawnattr_destroy(&attr);
        if (rc != 0)
            return k;
        // Waits in small steps so that a program that ends early is noticed.
        int status = 0;
        bool ended = false;
        const auto until = t0 + std::chrono::microseconds(delay_us);
        while (!ended && std::chrono::steady_clock::now() < until) {
            pid_t w = waitpid(pid, &status, WNOHANG);
            ended = w == pid;
            if (!ended) {
                struct timespec ts = {0, 200 * 1000};
                nanosleep(&ts, nullptr);
            }
        }
        if (!ended) {
            if (kill_group_)
                killpg(pid, SIGKILL);
            else
                kill(pid, SIGKILL);
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }
        k.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        k.killed = WIFSIGNALED(status);
        k.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return k;
    }

    // Runs argv again and again, each killed after a random delay of up to
    // max_us microseconds, until one run ends by itself or max_kills kills
    // were made.  The number of kills.
    int kill_until_done(const std::vector<std::string>& argv, long max_us, int max_kills,
                        std::mt19937* rng, const std::string& stdin_text = "") {
        std::uniform_int_distribution<long> delay(0, max_us);
        int kills = 0;
        while (kills < max_kills) {
            AccKilled k = run_killed(argv, delay(*rng), stdin_text);
            if (!k.killed)
                break;
            ++kills;
        }
        return kills;
    }

    // The application as the independent readers see it.  Tables: their
    // live rows, sorted, one a line; index files are left to the kit's own
    // check, as no reader outside it reads them whole; drawings: their
    // rendering as PNG bytes (or the reader's complaint); other files:
    // their bytes.
    AccSnapshot snapshot() {
        AccSnapshot s;
        namespace fs = std::filesystem;
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(app(), ec); !ec && it != fs::end(it);
             it.increment(ec)) {
            if (!it->is_regular_file())
                continue;
            const std::string path = it->path().string();
            const std::string rel = fs::relative(it->path(), app()).string();
            std::string ext = it->path().extension().string();
            std::transform(ext.begin(), ext.end(), ext.begin(), ::tolower);
            if (ext == ".mdx")
                continue;
            if (ext == ".gs" || ext == ".gc" || ext == ".tsc") {
                // Script companions carry the stamp of their drawing or
                // library, new with every save: they are read with it.
                s[rel] = "companion";
                continue;
            }
            if (acc_is_table(rel)) {
                std::vector<std::string> rows = test_xbase_rows(path);
                for (std::string& r : rows) {
                    r = acc_mask_row_ids(r);
                    // The catalogue's ring counters of a table that is no
                    // ring ("MAXREC 0 0", which the SQL layer writes when it
                    // closes a table) read as none.
                    const std::string none = "|MAXREC 0 0";
                    if (r.size() >= none.size() &&
                        r.compare(r.size() - none.size(), none.size(), none) == 0)
                        r.resize(r.size() - none.size() + 1);
                }
                std::sort(rows.begin(), rows.end());
                std::string t;
                for (const std::string& r : rows)
                    t += r + "\n";
                s[rel] = t;
            } else if (acc_is_drawing(rel)) {
                s[rel] = render(path);
            } else {
                s[rel] = acc_read_bytes(path);
            }
        }
        return s;
    }

    // drawview's PNG of a drawing, or "not rendered: ..." with what it said.
    std::string render(const std::string& path) {
        const std::string png = app_.scratch().file("render.png");
        std::remove(png.c_str());
        TestRunResult r = run({drawview_, "--png", png, path});
        if (r.exit_code != 0)
            return "not rendered: " + r.out;
        return acc_read_bytes(png);
    }

    // Every file below the application, with its size, for a failure's
    // message (left-over temporaries show here).
    std::string listing() const {
        std::string out;
        namespace fs = std::filesystem;
        std::error_code ec;
        std::vector<std::string> names;
        for (auto it = fs::recursive_directory_iterator(app(), ec); !ec && it != fs::end(it);
             it.increment(ec))
            if (it->is_regular_file())
                names.push_back(fs::relative(it->path(), app()).string() + " " +
                                std::to_string(it->file_size()));
        std::sort(names.begin(), names.end());
        for (const std::string& n : names)
            out += n + "\n";
        return out;
    }

    // The bytes of every file below the application (for "nothing changed").
    std::map<std::string, std::string> bytes() const {
        std::map<std::string, std::string> out;
        namespace fs = std::filesystem;
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(app(), ec); !ec && it != fs::end(it);
             it.increment(ec))
            if (it->is_regular_file())
                out[fs::relative(it->path(), app()).string()] = acc_read_bytes(it->path());
        return out;
    }

    // The names of the files whose bytes differ between two bytes() maps.
    static std::string changed(const std::map<std::string, std::string>& a,
                               const std::map<std::string, std::string>& b) {
        std::string out;
        for (const auto& [rel, text] : a) {
            auto it = b.find(rel);
            if (it == b.end())
                out += "- " + rel + "\n";
            else if (it->second != text)
                out += "~ " + rel + "\n";
        }
        for (const auto& [rel, text] : b)
            if (!a.count(rel))
                out += "+ " + rel + "\n";
        return out;
    }

    // Makes a directory of the copy read-only while the guard lives.
    class ReadOnly {
    public:
        ReadOnly(const std::string& dir) : dir_(dir) {
            if (geteuid() == 0 && acc_private_mounts()) {
                mounted_ = mount(dir.c_str(), dir.c_str(), nullptr, MS_BIND, nullptr) == 0 &&
                           mount(nullptr, dir.c_str(), nullptr,
                                 MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) == 0;
                ok_ = mounted_;
            } else {
                ok_ = chmod(dir.c_str(), 0555) == 0;
            }
        }
        ~ReadOnly() {
            if (mounted_)
                umount2(dir_.c_str(), MNT_DETACH);
            else if (ok_)
                chmod(dir_.c_str(), 0755);
        }
        ReadOnly(const ReadOnly&) = delete;
        ReadOnly& operator=(const ReadOnly&) = delete;
        bool ok() const { return ok_; }

    private:
        std::string dir_;
        bool mounted_ = false;
        bool ok_ = false;
    };

    // Moves the copy onto a tmpfs of size_kib KiB (root only); fill() then
    // takes its free space.  "" when done, else why not (the scenario then
    // skips).
    std::string full_tmpfs(long size_kib = 8192) {
        if (geteuid() != 0)
            return "a full tmpfs needs root";
        if (!acc_private_mounts())
            return std::string("no private mount namespace: ") + std::strerror(errno);
        const std::string mnt = app_.scratch().file("tmpfs");
        std::filesystem::create_directory(mnt);
        const std::string opts = "size=" + std::to_string(size_kib) + "k";
        if (mount("tmpfs", mnt.c_str(), "tmpfs", 0, opts.c_str()) != 0)
            return std::string("mount tmpfs: ") + std::strerror(errno);
        std::error_code ec;
        std::filesystem::copy(app_.app(), mnt + "/app", std::filesystem::copy_options::recursive,
                              ec);
        if (ec)
            return "copy onto the tmpfs: " + ec.message();
        where_ = mnt + "/app";
        fill_ = mnt + "/filler";
        mnt_ = mnt;
        return "";
    }

    // Fills the tmpfs to its last byte (again after a run freed some).
    bool fill() {
        if (fill_.empty())
            return false;
        int fd = ::open(fill_.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (fd < 0)
            return false;
        static const std::string block(4096, 'x');
        while (::write(fd, block.data(), block.size()) > 0) {
        }
        while (::write(fd, block.data(), 1) > 0) {
        }
        ::close(fd);
        return true;
    }

    // The filler lives outside the application: snapshots do not see it.

    ~AccBatch() {
        if (!mnt_.empty())
            umount2(mnt_.c_str(), MNT_DETACH);
    }
    AccBatch(const AccBatch&) = delete;
    AccBatch& operator=(const AccBatch&) = delete;

private:
    // Puts the test process into a mount namespace of its own, once; its
    // mounts are then private to it and its children.
    static bool acc_private_mounts() {
        static const bool done = unshare(CLONE_NEWNS) == 0 &&
                                 mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
        return done;
    }

    AccApp app_;
    std::string drawview_;
    std::string where_; // the application when moved onto the tmpfs
    std::string fill_;  // the tmpfs's filler file
    std::string mnt_;   // the tmpfs's mount point, "" when none
    std::string root_;  // the root given by set_root, "" for the shipped one
    bool kill_group_ = false; // run_killed kills the program's children too
};

// Masks fields first..last (0-based) of every row of a table in a
// snapshot ("ndisp.cdb"): each becomes "#", so that values a run sets from
// its clock compare equal.  A table the snapshot lacks is left alone.
inline void acc_mask_fields(AccSnapshot* s, const std::string& table, size_t first, size_t last) {
    auto it = s->find(table);
    if (it == s->end())
        return;
    std::string out;
    size_t at = 0;
    while (at < it->second.size()) {
        size_t nl = it->second.find('\n', at);
        std::vector<std::string> f = test_xbase_fields(it->second.substr(at, nl - at));
        for (size_t i = first; i <= last && i < f.size(); ++i)
            f[i] = "#";
        for (const std::string& v : f)
            out += v + "|";
        out += "\n";
        at = nl + 1;
    }
    it->second = out;
}

// Appends to argv (a strace command line) what goes before the traced
// program: the leak checker of a sanitizer build does not run under a
// tracer, so it is switched off for that program (env execs it in the
// same process: the traced calls are the program's own).
inline void acc_untraced_leaks(std::vector<std::string>* argv) {
    argv->push_back("/usr/bin/env");
    argv->push_back("ASAN_OPTIONS=detect_leaks=0");
}

// How a kill scenario runs its rounds (acc_kill_rounds).
struct AccKillPlan {
    long run_us = 0;      // the longest first delay: a clean run's time
    int max_kills = 50;   // kills in all
    unsigned seed = 0;    // of the random delays
    std::chrono::steady_clock::time_point until; // no round starts after it
    std::string stdin_text; // the killed runs' standard input ("" none)
};

// Kill rounds on fresh copies of the demo.  Each round makes an AccBatch
// and gives it to start(a, &argv), which readies the copy and names the
// program to kill; kills that program after random delays of up to
// plan.run_us until one run ends by itself; then gives the copy to
// finish(a, argv, round, kills), which runs it again and checks it.  A
// round without a kill halves the delays (a clean run timed on a busy
// machine gives delays past the end of most runs).  Rounds end at
// plan.max_kills kills, at plan.until, or at a fatal failure in start or
// finish.  The number of kills.
template <class Start, class Finish>
int acc_kill_rounds(const std::string& drawview, AccKillPlan plan, Start start, Finish finish) {
    std::mt19937 rng(plan.seed);
    int kills = 0;
    for (int round = 0;
         kills < plan.max_kills && std::chrono::steady_clock::now() < plan.until; ++round) {
        AccBatch a{drawview};
        std::vector<std::string> argv;
        start(a, &argv);
        if (::testing::Test::HasFatalFailure())
            break;
        const int n = a.kill_until_done(argv, plan.run_us, plan.max_kills - kills, &rng,
                                        plan.stdin_text);
        kills += n;
        if (n == 0)
            plan.run_us = std::max(1000L, plan.run_us / 2);
        finish(a, argv, round, kills);
        if (::testing::Test::HasFatalFailure())
            break;
    }
    return kills;
}
