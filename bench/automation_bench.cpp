// automation_bench: calls over the automation link against a raw echo.
//
// A peer thread serves a socketpair with blocking reads and writes: it
// decodes each request and answers it (IsEditorDirty with [0],
// GetScvEdtrTxt with a 64 KB script text).  The test thread makes 1,000
// calls of each through link_call (framing, JSON, the nested event loop).
// The reference is a raw echo over another socketpair in the same run: the
// client writes the very bytes of each request frame and reads back as many
// bytes as the answer frame has, with no decoding on the client's side.
// Both peers encode their answer per call the same way (link_encode_result),
// so only the client's side differs.  The two run interleaved, 1,000 calls a
// repetition (--reps K, at least 5), median CPU and wall times and their
// ratios (link / raw; goals 1.5 and 3).  Every call's result is checked:
// the link's whole text (or the 0), the raw answer's bytes.
//
//     bench_automation_bench [--reps K]
#include "platform/automation/link.h"

#include <QCoreApplication>

#include "bench/bench_harness.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

constexpr int kCalls = 1000;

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

// The raw peer: reads req bytes, encodes the answer as the link's peer
// does and writes it, until the stream ends.
void echo(int fd, size_t req, bool text_call, QString text) {
    std::string in(req, '\0');
    while (read_n(fd, in.data(), req)) {
        QByteArray a = text_call ? link_encode_result(1, QJsonArray{text})
                                 : link_encode_result(1, QJsonArray{0});
        write_all(fd, a.constData(), static_cast<size_t>(a.size()));
    }
}

struct Phase {
    const char* name;
    const char* method;
    double goal;
};

} // namespace

int main(int argc, char** argv) {
    BenchArgs args = bench_args(argc, argv, "--calls", {kCalls});
    if (args.sizes.size() != 1 || args.sizes[0] != kCalls)
        bench_fail("automation_bench: every repetition makes %d calls", kCalls);
    QCoreApplication app(argc, argv);
    QString text = script_text();
    for (Phase ph : {Phase{"IsEditorDirty", "IsEditorDirty", 1.5},
                     Phase{"GetScvEdtrTxt of 64 KB", "GetScvEdtrTxt", 3.0}}) {
        const bool text_call = QString(ph.method) == "GetScvEdtrTxt";
        int sv[2], rv[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0 ||
            socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, rv) != 0)
            bench_fail("automation_bench: no socketpair");
        std::thread peer(serve, sv[1], text);
        Link* link = link_open_fd(sv[0], nullptr);
        QByteArray req = link_encode_request(1, ph.method, {});
        QByteArray resp = text_call ? link_encode_result(1, QJsonArray{text})
                                    : link_encode_result(1, QJsonArray{0});
        std::thread raw(echo, rv[1], static_cast<size_t>(req.size()), text_call, text);
        std::string in(static_cast<size_t>(resp.size()), '\0');
        long bad = 0, raw_bad = 0;
        BenchStats ours, ref;
        bench_pair(args.reps,
                   {[&] { bad = 0; },
                    [&] {
                        for (int i = 0; i < kCalls; i++) {
                            QJsonArray result;
                            if (link_call(link, ph.method, {}, &result, nullptr, 10000) !=
                                    LINK_OK ||
                                result.size() != 1 ||
                                (text_call ? result[0].toString() != text
                                           : !result[0].isDouble() || result[0].toInt() != 0))
                                bad++;
                        }
                    },
                    [&] {
                        if (bad)
                            bench_fail("automation_bench: %ld %s calls failed or gave another "
                                       "result",
                                       bad, ph.method);
                    }},
                   {[&] { raw_bad = 0; },
                    [&] {
                        for (int i = 0; i < kCalls; i++) {
                            if (!write_all(rv[0], req.constData(),
                                           static_cast<size_t>(req.size())) ||
                                !read_n(rv[0], in.data(), in.size()))
                                bench_fail("automation_bench: the raw echo broke");
                            raw_bad += std::memcmp(in.data(), resp.constData(), in.size()) != 0;
                        }
                    },
                    [&] {
                        if (raw_bad)
                            bench_fail("automation_bench: %ld raw answers differ", raw_bad);
                    }},
                   &ours, &ref);
        link_close(link);
        peer.join();
        close(sv[1]);
        close(rv[0]);
        raw.join();
        close(rv[1]);
        std::printf("%s: link %.0f calls/s, raw %.0f calls/s (wall, median)\n", ph.name,
                    kCalls / ours.wall_median, kCalls / ref.wall_median);
        bench_report(ph.method, kCalls, "calls", "raw echo", ours, ref, ph.goal);
    }
    return bench_exit();
}
