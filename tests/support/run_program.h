// run_program: starts a helper program from a test and collects what it
// printed and how it ended.
//
// The program is given as an argument vector: an absolute path, or a bare
// name searched on PATH (system programs such as perl).  No shell is
// involved, so arguments with blanks or quotes reach the program as
// written.  Its standard input is /dev/null unless a file is named; its
// standard output and standard error are collected into strings (or both
// into one, in the order written).  test_build_path finds the programs
// built with the tests: the test programs live in BUILD/tests, the tools
// in BUILD/tools, the other programs in BUILD.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

struct TestRunOptions {
    std::string stdin_file;       // read as standard input; /dev/null when empty
    bool stderr_to_out = false;   // standard error goes into out as well
    std::vector<std::string> env; // "NAME=value" sets NAME, "NAME" removes it
};

struct TestRunResult {
    bool started = false; // whether the program could be started
    int exit_code = -1;   // the exit code; -1 when it did not start or was killed
    int term_signal = 0;  // the signal that ended it, 0 when it exited
    std::string out;      // its standard output
    std::string err;      // its standard error, or why it could not start
};

// BUILD/rel, BUILD being the parent of the directory of this test program.
inline std::string test_build_path(const std::string& rel) {
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return rel;
    std::string dir(self, static_cast<size_t>(n));
    dir.erase(dir.rfind('/'));
    dir.erase(dir.rfind('/'));
    return dir + "/" + rel;
}

// Runs argv[0] with the arguments argv[1..] and waits for it to end.
inline TestRunResult test_run_program(const std::vector<std::string>& argv,
                                      const TestRunOptions& opt = {}) {
    TestRunResult r;
    if (argv.empty()) {
        r.err = "no program to run";
        return r;
    }
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    // The environment: ours, less the names changed, plus the new values.
    std::vector<std::string> env_text;
    for (char** e = environ; *e != nullptr; e++) {
        bool keep = true;
        for (const std::string& c : opt.env) {
            std::string name = c.substr(0, c.find('='));
            if (std::strncmp(*e, name.c_str(), name.size()) == 0 && (*e)[name.size()] == '=')
                keep = false;
        }
        if (keep)
            env_text.push_back(*e);
    }
    for (const std::string& c : opt.env)
        if (c.find('=') != std::string::npos)
            env_text.push_back(c);
    std::vector<char*> envp;
    for (std::string& e : env_text)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    int out[2] = {-1, -1}, err[2] = {-1, -1};
    if (pipe2(out, O_CLOEXEC) != 0 || (!opt.stderr_to_out && pipe2(err, O_CLOEXEC) != 0)) {
        r.err = std::string("cannot make a pipe: ") + std::strerror(errno);
        for (int fd : {out[0], out[1]})
            if (fd >= 0)
                close(fd);
        return r;
    }
    const std::string in = opt.stdin_file.empty() ? "/dev/null" : opt.stdin_file;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, STDIN_FILENO, in.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&fa, opt.stderr_to_out ? out[1] : err[1], STDERR_FILENO);
    pid_t pid = -1;
    int rc = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    close(out[1]);
    if (err[1] >= 0)
        close(err[1]);

    // Both pipes are drained together: a program that fills one while the
    // other is being waited on would never end.
    struct pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* into[2] = {&r.out, &r.err};
    int open_fds = err[0] >= 0 ? 2 : 1;
    while (open_fds > 0) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        for (int i = 0; i < 2; i++) {
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            char buf[4096];
            ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                into[i]->append(buf, static_cast<size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                close(fds[i].fd);
                fds[i].fd = -1;
                open_fds--;
            }
        }
    }
    for (const struct pollfd& p : fds)
        if (p.fd >= 0)
            close(p.fd);

    if (rc != 0) {
        r.err = "cannot start " + argv[0] + ": " + std::strerror(rc);
        return r;
    }
    r.started = true;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            return r;
    if (WIFEXITED(status))
        r.exit_code = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        r.term_signal = WTERMSIG(status);
    return r;
}
