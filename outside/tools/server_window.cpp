// The start-up and the trace files of the automation-link stand-ins.
#include "outside/tools/server_window.h"

#include <QApplication>
#include <QBuffer>
#include <QPixmap>
#include <QWidget>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/automation/link.h"
#include "platform/os/osl.h"

namespace {

// The descriptor of --ipc-fd=N; -2 without the option, -1 for a bad number.
int ipc_fd(int argc, char** argv) {
    int fd = -2;
    // There is no break on a match, so when the option is repeated the last one decides, even if
    // it is the bad one.
    for (int i = 1; i < argc; ++i)
        if (!std::strncmp(argv[i], "--ipc-fd=", 9)) {
            char* end = nullptr;
            long v = std::strtol(argv[i] + 9, &end, 10);
            // "7" gives 7; "7x" stops at the x and an empty value leaves end at its start, so both
            // give -1. The upper bound also rejects strtol's overflow result before the cast to
            // int.
            fd = end && end != argv[i] + 9 && !*end && v >= 0 && v < 65536 ? (int)v : -1;
        }
    return fd;
}

} // namespace

ServerStart server_start(int& argc, char** argv, const char* name, const char* by,
                         int (*before_app)()) {
    ServerStart s;
    const int fd = ipc_fd(argc, argv);
    if (fd == -2) {
        std::printf("usage: %s --ipc-fd=N  (started by %s)\n", name, by);
        return s;
    }
    // Stays as the reason when fd is -1, since the || below then skips link_check_fd.
    std::string why = "not a number";
    if (fd < 0 || !link_check_fd(fd, &why)) {
        std::fprintf(stderr, "%s: --ipc-fd: not a connected AF_UNIX stream socket (%s)\n", name,
                     why.c_str());
        s.exit_code = 1;
        return s;
    }
    if (before_app && (s.exit_code = before_app()) != 0)
        return s;
    // QApplication keeps a reference to argc, which is why server_start takes it by reference: a
    // by-value copy would be gone once this returns, while the application lives on in s.
    s.app = std::make_unique<QApplication>(argc, argv);
    s.link = link_open_fd(fd, &why);
    // On this path s.app is already set, so callers must test link, not app, to detect failure.
    if (!s.link) {
        std::fprintf(stderr, "%s: %s\n", name, why.c_str());
        s.exit_code = 1;
    }
    return s;
}

QString server_env(const char* name) {
    const char* v = std::getenv(name);
    return v ? QString::fromLocal8Bit(v) : QString();
}

int server_write_trace(const QString& dir, const QString& name, const QByteArray& bytes) {
    if (dir.isEmpty())
        return 0;
    const QByteArray path = (dir + "/" + name).toLocal8Bit();
    if (osl_replace_file(path.constData(), bytes.constData(), (size_t)bytes.size(),
                         OSL_MODE_DEFAULT, 0) == 0)
        return 0;
    std::fprintf(stderr, "%s: %s\n", path.constData(), std::strerror(errno));
    return -1;
}

int server_keep_picture(const QString& dir, QWidget* window) {
    if (dir.isEmpty() || !window)
        return 0;
    // Encoding into memory first means a failed encoding returns before an earlier window.png is
    // touched.
    QByteArray png;
    QBuffer buffer(&png);
    if (!buffer.open(QIODevice::WriteOnly) || !window->grab().save(&buffer, "PNG")) {
        std::fprintf(stderr, "window.png: the picture cannot be encoded\n");
        return -1;
    }
    return server_write_trace(dir, "window.png", png);
}
