// automation_bench: calls over the automation link against a raw echo.
//
// A peer thread serves a socketpair with blocking reads and writes: it
// decodes each request and answers it (IsEditorDirty with [0],
// GetScvEdtrTxt with a 64 KB script text).  The test thread makes 1,000
// calls of each through link_call (framing, JSON, the nested event loop).
// The reference is a raw echo over another socketpair in the same run: the
// client writes the very bytes of each request frame and reads back as many
// bytes as the answer frame has, with no decoding on either side.  Prints
// calls per second of both and the ratio of the times (link / raw).
#include "platform/automation/link.h"

#include <QCoreApplication>

#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

constexpr int kCalls = 1000;

double now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

QString script_text() {
    QString line = "Sub Routine\r\n    x = x + 1 ' counter\r\nEnd Sub\r\n";
    QString t;
    while (t.size() + line.size() <= 65536)
        t += line;
    return t.leftJustified(65536, ' ');
}

bool write_all(int fd, const char* p, size_t n) {
    while (n > 0) {
        ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL);
        if (w <= 0)
            return false;
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

bool read_n(int fd, char* buf, size_t n) {
    while (n > 0) {
        ssize_t r = ::read(fd, buf, n);
        if (r <= 0)
            return false;
        buf += r;
        n -= static_cast<size_t>(r);
    }
    return true;
}

// The link's peer: answers requests until the stream ends.
void serve(int fd, QString text) {
    LinkDecoder dec;
    char buf[65536];
    for (;;) {
        LinkMessage m;
        int r;
        while ((r = dec.next(&m)) == LinkDecoder::LINK_DEC_MESSAGE) {
            if (link_check_params(m.method, m.params, nullptr) != 0) {
                std::fprintf(stderr, "automation_bench: bad request\n");
                std::exit(1);
            }
            QByteArray a = m.method == "GetScvEdtrTxt" ? link_encode_result(m.id, QJsonArray{text})
                                                       : link_encode_result(m.id, QJsonArray{0});
            write_all(fd, a.constData(), static_cast<size_t>(a.size()));
        }
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0 || r == LinkDecoder::LINK_DEC_ERROR)
            return;
        dec.feed(buf, static_cast<size_t>(n));
    }
}

// The raw peer: reads req bytes, writes resp bytes, until the stream ends.
void echo(int fd, size_t req, QByteArray resp) {
    std::string in(req, '\0');
    while (read_n(fd, in.data(), req))
        write_all(fd, resp.constData(), static_cast<size_t>(resp.size()));
}

struct Phase {
    const char* name;
    const char* method;
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QString text = script_text();
    std::printf("%-28s %12s %12s %8s\n", "phase (1,000 calls)", "link call/s", "raw call/s",
                "ratio");
    for (Phase ph : {Phase{"IsEditorDirty", "IsEditorDirty"},
                     Phase{"GetScvEdtrTxt of 64 KB", "GetScvEdtrTxt"}}) {
        // The link.
        int sv[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0)
            return 1;
        std::thread peer(serve, sv[1], text);
        Link* link = link_open_fd(sv[0], nullptr);
        double t0 = now();
        for (int i = 0; i < kCalls; i++) {
            QJsonArray result;
            if (link_call(link, ph.method, {}, &result, nullptr, 10000) != LINK_OK ||
                result.size() != 1) {
                std::fprintf(stderr, "automation_bench: %s failed\n", ph.method);
                return 1;
            }
        }
        double t_link = now() - t0;
        link_close(link);
        peer.join();
        close(sv[1]);

        // The raw echo of the same bytes.
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0)
            return 1;
        QByteArray req = link_encode_request(1, ph.method, {});
        QByteArray resp = QString(ph.method) == "GetScvEdtrTxt"
                              ? link_encode_result(1, QJsonArray{text})
                              : link_encode_result(1, QJsonArray{0});
        std::thread raw(echo, sv[1], static_cast<size_t>(req.size()), resp);
        std::string in(static_cast<size_t>(resp.size()), '\0');
        t0 = now();
        for (int i = 0; i < kCalls; i++) {
            if (!write_all(sv[0], req.constData(), static_cast<size_t>(req.size())) ||
                !read_n(sv[0], in.data(), in.size()))
                return 1;
        }
        double t_raw = now() - t0;
        close(sv[0]);
        raw.join();
        close(sv[1]);
        std::printf("%-28s %12.0f %12.0f %8.2f\n", ph.name, kCalls / t_link, kCalls / t_raw,
                    t_link / t_raw);
    }
    return 0;
}
