// linkprobe: a child for the automation link's tests.
//
// Started through link_spawn, it sends one notification on descriptor 3:
//     {"jsonrpc":"2.0","method":"probe","params":[FDS, ARGS, SOCKET]}
// FDS the descriptors it holds (ascending), ARGS its arguments after argv[0]
// and SOCKET whether descriptor 3 is a socket.  Then it reads descriptor 3
// until end of file and exits 0; with the first argument "--linger" it
// ignores SIGTERM and end of file and waits to be killed; with "--orphan"
// it leaves a child of its own holding descriptor 3 for 3 s and exits 0
// at once (a dead server whose channel stays open elsewhere).
#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::string quoted(const char* s) {
    std::string r = "\"";
    for (; *s; s++) {
        if (*s == '"' || *s == '\\')
            r += '\\';
        r += *s;
    }
    return r + "\"";
}

} // namespace

int main(int argc, char** argv) {
    bool linger = argc > 1 && std::strcmp(argv[1], "--linger") == 0;
    std::vector<int> fds;
    if (DIR* d = opendir("/proc/self/fd")) {
        int own = dirfd(d);
        while (dirent* e = readdir(d))
            if (e->d_name[0] >= '0' && e->d_name[0] <= '9' && std::atoi(e->d_name) != own)
                fds.push_back(std::atoi(e->d_name));
        closedir(d);
    }
    std::sort(fds.begin(), fds.end());
    struct stat st;
    bool sock = fstat(3, &st) == 0 && S_ISSOCK(st.st_mode);

    std::string body = "{\"jsonrpc\":\"2.0\",\"method\":\"probe\",\"params\":[[";
    for (size_t i = 0; i < fds.size(); i++)
        body += (i ? "," : "") + std::to_string(fds[i]);
    body += "],[";
    for (int i = 1; i < argc; i++)
        body += (i > 1 ? "," : "") + quoted(argv[i]);
    body += std::string("],") + (sock ? "true" : "false") + "]}";
    std::string frame = "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    if (write(3, frame.data(), frame.size()) != static_cast<ssize_t>(frame.size()))
        return 2;

    if (argc > 1 && std::strcmp(argv[1], "--orphan") == 0) {
        if (fork() == 0) {
            sleep(3);
            _exit(0);
        }
        return 0;
    }
    if (linger) {
        signal(SIGTERM, SIG_IGN);
        for (;;)
            pause();
    }
    char buf[256];
    while (read(3, buf, sizeof buf) > 0) {
    }
    return 0;
}
