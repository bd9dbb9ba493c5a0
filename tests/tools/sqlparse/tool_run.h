// tool_run: runs a test-side tool (built into <build>/tools/) with an
// argument vector and collects its standard output and exit code, for the
// golden tests of the SQL tools.  No shell is involved, so statements with
// quotes reach the tool as written.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char** environ;

namespace sqltool {

// The path of <build>/tools/<name>, found from the running test binary in
// <build>/tests/.
inline std::string path(const char* name) {
    char exe[4096];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0)
        return "";
    exe[n] = '\0';
    std::string p = exe;
    return p.substr(0, p.rfind('/')) + "/../tools/" + name;
}

struct Result {
    int exit_code = -1; // the tool's exit code; -1 when it could not run
    std::string out;    // its standard output
};

// Runs the tool with `args` (standard error goes to /dev/null).
inline Result run(const std::string& tool, const std::vector<std::string>& args) {
    Result r;
    int fds[2];
    if (pipe(fds) != 0)
        return r;
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(tool.c_str()));
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&fa, fds[0]);
    posix_spawn_file_actions_addopen(&fa, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, tool.c_str(), &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    close(fds[1]);
    char buf[1024];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0)
        r.out.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    if (rc == 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status))
        r.exit_code = WEXITSTATUS(status);
    return r;
}

} // namespace sqltool
