// link_channel: one open channel: the descriptor, its notifiers, the queues
// and the waits of link_call; and starting a server program on a new one.
#include "platform/automation/link.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <deque>

extern char** environ;

namespace {

// One link_call waiting for its answer.
struct LinkWait {
    qint64 id;                    // the request's id
    bool done = false;            // answered, timed out or closed
    int result = LINK_ERR_CLOSED; // the outcome once done
    QJsonValue value;             // the result
    QJsonObject error;            // the error object
    QEventLoop* loop = nullptr;   // the loop to leave when done (none while the call reads
                                  // its answer without one)
    void leave() {
        if (loop)
            loop->quit();
    }
};

// How long a call waits on the channel alone for an answer before it runs
// the event loop: a peer that answers at once (most calls) costs no loop,
// timer or wake-up, and the loop starts this much later for a slow one.
constexpr int kQuickAnswerMs = 1;

// One notification waiting to be handed over.
struct LinkNote {
    QString method;    // its method
    QJsonArray params; // its arguments
};

double now_s() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

// Waits for pid up to seconds; true with *code when it ended.
bool wait_child(pid_t pid, double seconds, int* code) {
    double end = now_s() + seconds;
    for (;;) {
        int st = 0;
        pid_t r = waitpid(pid, &st, WNOHANG);
        if (r == pid) {
            *code = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
            return true;
        }
        if (r < 0 && errno != EINTR) {
            *code = -1; // not our child any more
            return true;
        }
        if (now_s() >= end)
            return false;
        usleep(5000);
    }
}

} // namespace

struct Link : public QObject {
    int fd = -1;                       // our end of the channel
    pid_t pid = 0;                     // the spawned child, 0 when none
    bool open = true;                  // no end, no error, not closed
    std::string why;                   // why it ended, "" for a plain end of file
    QSocketNotifier* rd = nullptr;     // readable
    QSocketNotifier* wr = nullptr;     // writable, enabled while the queue holds bytes
    LinkDecoder dec;                   // incoming bytes
    QByteArray out;                    // outgoing bytes
    qsizetype out_pos = 0;             // first unsent byte of out
    qint64 next_id = 1;                // id of the next request
    std::vector<LinkWait*> waits;      // active link_calls, innermost last
    std::deque<LinkMessage> requests;  // peer requests not served yet
    std::deque<LinkNote> notes;        // notifications not handed over yet
    bool serving = false;              // a request handler is running
    bool serve_posted = false;         // a serve pass is queued in the event loop
    bool deliver_posted = false;       // a delivery pass is queued
    bool closed_due = false;           // the closed handler is still to run
    bool closing = false;              // link_close was called
    int busy = 0;                      // handlers and waits running on the stack
    LinkRequestFn on_request;          // request handler
    LinkNotificationFn on_note;        // notification handler
    LinkClosedFn on_closed;            // end handler

    void start() {
        rd = new QSocketNotifier(fd, QSocketNotifier::Read, this);
        wr = new QSocketNotifier(fd, QSocketNotifier::Write, this);
        wr->setEnabled(false);
        QObject::connect(rd, &QSocketNotifier::activated, this, [this] { readable(); });
        QObject::connect(wr, &QSocketNotifier::activated, this, [this] { flush(); });
    }

    // Whether the spawned child has ended (it is not reaped here).
    bool child_ended() const {
        siginfo_t info;
        std::memset(&info, 0, sizeof info);
        if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0)
            return errno == ECHILD;
        return info.si_pid == pid;
    }

    // The channel ended (end of file, bad header, failed read or write).
    void end(const std::string& cause) {
        if (!open)
            return;
        open = false;
        why = cause;
        rd->setEnabled(false);
        wr->setEnabled(false);
        ::shutdown(fd, SHUT_RDWR);
        out.clear();
        out_pos = 0;
        requests.clear();
        for (LinkWait* w : waits)
            if (!w->done) {
                w->done = true;
                w->result = LINK_ERR_CLOSED;
                w->leave();
            }
        closed_due = true;
        post_deliver();
    }

    // Sends what the queue holds as far as the socket takes it.
    void flush() {
        while (open && out_pos < out.size()) {
            ssize_t n = ::send(fd, out.constData() + out_pos, static_cast<size_t>(out.size() - out_pos),
                               MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) {
                out_pos += n;
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                break;
            end(std::string("write failed: ") + std::strerror(errno));
            return;
        }
        if (!open)
            return;
        if (out_pos == out.size()) {
            out.clear();
            out_pos = 0;
            wr->setEnabled(false);
        } else {
            if (out_pos > (1 << 20)) {
                out.remove(0, out_pos);
                out_pos = 0;
            }
            wr->setEnabled(true);
        }
    }

    void send(const QByteArray& frame) {
        if (!open)
            return;
        out += frame;
        flush();
    }

    void readable() {
        char buf[65536];
        bool eof = false;
        std::string cause;
        for (;;) {
            ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
            if (n > 0) {
                dec.feed(buf, static_cast<size_t>(n));
                if (static_cast<size_t>(n) < sizeof buf)
                    break;
                continue;
            }
            if (n == 0) {
                eof = true;
                break;
            }
            if (errno == EINTR)
                continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) {
                eof = true;
                cause = std::string("read failed: ") + std::strerror(errno);
            }
            break;
        }
        LinkMessage m;
        int r = LinkDecoder::LINK_DEC_NONE;
        while (open && (r = dec.next(&m)) == LinkDecoder::LINK_DEC_MESSAGE)
            take(m);
        if (open && r == LinkDecoder::LINK_DEC_ERROR) {
            end("bad header: " + dec.error());
            return;
        }
        if (eof)
            end(cause);
    }

    // Routes one decoded message.
    void take(LinkMessage& m) {
        switch (m.kind) {
        case LINK_MSG_RESPONSE:
            for (LinkWait* w : waits) {
                if (w->done || !m.id.isDouble() || m.id.toInteger(-1) != w->id)
                    continue;
                w->done = true;
                if (m.malformed)
                    w->result = LINK_ERR_PROTOCOL;
                else if (m.is_error) {
                    w->result = LINK_ERR_REMOTE;
                    w->error = m.error;
                } else {
                    w->result = m.result.isArray() ? LINK_OK : LINK_ERR_PROTOCOL;
                    w->value = m.result;
                }
                w->leave();
                break;
            }
            return; // a late or unknown answer is dropped
        case LINK_MSG_REQUEST:
            requests.push_back(std::move(m));
            if (!serve_posted) {
                serve_posted = true;
                QMetaObject::invokeMethod(this, [this] { serve(); }, Qt::QueuedConnection);
            }
            return;
        case LINK_MSG_NOTIFICATION:
            if (notes.size() >= LINK_NOTES_MAX) {
                end("more than " + std::to_string(LINK_NOTES_MAX) +
                    " notifications waiting to be handed over");
                return;
            }
            notes.push_back({m.method, m.params});
            post_deliver();
            return;
        case LINK_MSG_INVALID:
            if (m.error_code != 0)
                send(link_encode_error(m.id, m.error_code, m.error_text));
            return;
        }
    }

    // Serves the queued requests, one at a time.
    void serve() {
        serve_posted = false;
        if (serving)
            return; // the running pass takes them
        serving = true;
        QPointer<Link> self(this);
        while (self && open && !requests.empty()) {
            LinkMessage m = std::move(requests.front());
            requests.pop_front();
            LinkReply reply;
            if (on_request) {
                busy++;
                LinkRequestFn fn = on_request;
                reply = fn(m.method, m.params);
                if (!self)
                    return;
                busy--;
            } else {
                reply.code = LINK_E_METHOD;
                reply.message = "unknown method " + m.method;
            }
            if (reply.code != 0)
                send(link_encode_error(m.id, reply.code, reply.message));
            else
                send(link_encode_result(m.id, reply.result));
        }
        if (self)
            serving = false;
    }

    void post_deliver() {
        if (deliver_posted)
            return;
        deliver_posted = true;
        QMetaObject::invokeMethod(this, [this] { deliver(); }, Qt::QueuedConnection);
    }

    // Hands the notifications over, then the end; never during a wait.
    void deliver() {
        deliver_posted = false;
        if (!waits.empty() || closing)
            return; // the outermost wait posts again when it ends
        QPointer<Link> self(this);
        while (self && !notes.empty() && waits.empty()) {
            LinkNote n = std::move(notes.front());
            notes.pop_front();
            if (on_note) {
                busy++;
                LinkNotificationFn fn = on_note;
                fn(n.method, n.params);
                if (self)
                    busy--;
            }
        }
        if (self && closed_due && notes.empty() && waits.empty() && !closing) {
            closed_due = false;
            if (on_closed) {
                busy++;
                LinkClosedFn fn = on_closed;
                fn();
                if (self)
                    busy--;
            }
        }
    }

    int call(const QString& method, const QJsonArray& params, QJsonArray* result,
             QJsonObject* error, int timeout_ms) {
        if (!open)
            return LINK_ERR_CLOSED;
        if (timeout_ms == LINK_TABLE_TIMEOUT)
            timeout_ms = link_method_timeout(method);
        LinkWait w;
        w.id = next_id++;
        waits.push_back(&w);
        busy++;
        send(link_encode_request(w.id, method, params));
        // The request sent whole, an answer that follows at once is read
        // here (a request or notification of the peer read with it is
        // queued as the loop's reading does).  A call with a limit shorter
        // than this wait keeps to the loop.
        if (!w.done && open && out_pos == out.size() &&
            (timeout_ms < 0 || timeout_ms > 10 * kQuickAnswerMs)) {
            pollfd p = {fd, POLLIN, 0};
            if (poll(&p, 1, kQuickAnswerMs) > 0)
                readable();
        }
        if (w.done)
            return finish_call(&w, result, error);
        QEventLoop loop;
        w.loop = &loop;
        QTimer timer;
        if (timeout_ms >= 0) {
            timer.setSingleShot(true);
            QObject::connect(&timer, &QTimer::timeout, &loop, [&w] {
                if (!w.done) {
                    w.done = true;
                    w.result = LINK_ERR_TIMEOUT;
                    w.leave();
                }
            });
            timer.start(timeout_ms);
        }
        // Without a limit, a spawned server that has ended ends the wait
        // even when its end of the channel stays open elsewhere.
        QTimer watch;
        if (timeout_ms < 0 && pid > 0) {
            QObject::connect(&watch, &QTimer::timeout, &loop, [this] {
                if (open && child_ended())
                    end("the server program has ended");
            });
            watch.start(500);
        }
        if (!w.done)
            loop.exec(QEventLoop::ExcludeUserInputEvents);
        timer.stop();
        watch.stop();
        if (!w.done)
            w.result = LINK_ERR_CLOSED; // the application quits every loop
        w.loop = nullptr;
        return finish_call(&w, result, error);
    }

    // Ends the call of wait w: off the list of waits, its outcome given.
    int finish_call(LinkWait* wp, QJsonArray* result, QJsonObject* error) {
        LinkWait& w = *wp;
        for (size_t i = 0; i < waits.size(); i++)
            if (waits[i] == &w) {
                waits.erase(waits.begin() + static_cast<long>(i));
                break;
            }
        busy--;
        if (waits.empty() && (!notes.empty() || closed_due))
            post_deliver();
        if (w.result == LINK_OK && result)
            *result = w.value.toArray();
        if (w.result == LINK_ERR_REMOTE && error)
            *error = w.error;
        return w.result;
    }
};

bool link_check_fd(int fd, std::string* why) {
    std::string dummy;
    if (!why)
        why = &dummy;
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0) {
        *why = "not an open descriptor";
        return false;
    }
    if (!S_ISSOCK(st.st_mode)) {
        *why = "not a socket";
        return false;
    }
    int domain = 0, type = 0;
    socklen_t len = sizeof domain;
    if (getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &domain, &len) != 0 || domain != AF_UNIX) {
        *why = "not an AF_UNIX socket";
        return false;
    }
    len = sizeof type;
    if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &len) != 0 || type != SOCK_STREAM) {
        *why = "not a stream socket";
        return false;
    }
    sockaddr_storage peer;
    len = sizeof peer;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len) != 0) {
        *why = "not connected";
        return false;
    }
    return true;
}

int link_spawn_process(const std::string& program, const std::vector<std::string>& args,
                       int* fd, pid_t* pid, std::string* err) {
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) {
        *err = std::string("socketpair: ") + std::strerror(errno);
        return -1;
    }
    int child = sv[1];
    if (child == 3) {
        // dup2 onto itself would keep close-on-exec: move it above 3 first.
        int moved = fcntl(child, F_DUPFD_CLOEXEC, 4);
        if (moved < 0) {
            *err = std::string("fcntl: ") + std::strerror(errno);
            close(sv[0]);
            close(sv[1]);
            return -1;
        }
        close(child);
        child = moved;
    }
    std::vector<std::string> text;
    text.push_back(program);
    text.insert(text.end(), args.begin(), args.end());
    text.push_back("--ipc-fd=3");
    std::vector<char*> argv;
    for (std::string& a : text)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, child, 3);
    posix_spawn_file_actions_addclosefrom_np(&fa, 4);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, dflt;
    sigemptyset(&none);
    sigemptyset(&dflt);
    for (int s : {SIGPIPE, SIGTERM, SIGINT, SIGCHLD})
        sigaddset(&dflt, s);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &dflt);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t p = 0;
    int rc = posix_spawn(&p, program.c_str(), &fa, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&fa);
    close(child);
    if (rc != 0) {
        *err = program + ": " + std::strerror(rc);
        close(sv[0]);
        return -1;
    }
    *fd = sv[0];
    *pid = p;
    return 0;
}

Link* link_open_fd(int fd, std::string* err) {
    std::string why;
    if (!link_check_fd(fd, &why)) {
        if (err)
            *err = "descriptor " + std::to_string(fd) + ": " + why;
        return nullptr;
    }
    fcntl(fd, F_SETFD, FD_CLOEXEC);
    Link* l = new Link;
    l->fd = fd;
    l->start();
    return l;
}

Link* link_spawn(const std::string& program, const std::vector<std::string>& args,
                 std::string* err) {
    int fd = -1;
    pid_t pid = 0;
    std::string dummy;
    if (link_spawn_process(program, args, &fd, &pid, err ? err : &dummy) != 0)
        return nullptr;
    Link* l = new Link;
    l->fd = fd;
    l->pid = pid;
    l->start();
    return l;
}

namespace {

// Sends what is queued (for at most 1 s), ends every waiting call, closes
// the descriptor and frees the link.  Returns the child's pid (0 none).
pid_t shut_link(Link* l) {
    if (l->open) {
        // What is queued goes out first, for a bounded time.
        double end = now_s() + 1.0;
        while (l->open && l->out_pos < l->out.size() && now_s() < end) {
            l->flush();
            if (l->open && l->out_pos < l->out.size()) {
                pollfd p = {l->fd, POLLOUT, 0};
                poll(&p, 1, 50);
            }
        }
    }
    l->closing = true;
    l->open = false;
    for (LinkWait* w : l->waits)
        if (!w->done) {
            w->done = true;
            w->result = LINK_ERR_CLOSED;
            w->leave();
        }
    delete l->rd;
    delete l->wr;
    l->rd = l->wr = nullptr;
    close(l->fd);
    l->fd = -1;
    pid_t pid = l->pid;
    if (l->busy > 0)
        l->deleteLater();
    else
        delete l;
    return pid;
}

} // namespace

int link_close(Link* l) {
    if (!l)
        return -1;
    int code = -1;
    pid_t pid = shut_link(l);
    if (pid > 0 && !wait_child(pid, 2.0, &code)) {
        kill(pid, SIGTERM);
        if (!wait_child(pid, 1.0, &code)) {
            kill(pid, SIGKILL);
            int st = 0;
            while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
            }
            code = -1;
        }
    }
    return code;
}

void link_release(Link* l) {
    if (!l)
        return;
    pid_t pid = shut_link(l);
    if (pid <= 0)
        return;
    int st = 0;
    if (waitpid(pid, &st, WNOHANG) == pid)
        return;
    // Reaped from the event loop once it has ended.
    auto* reaper = new QTimer(QCoreApplication::instance());
    QObject::connect(reaper, &QTimer::timeout, reaper, [reaper, pid] {
        int status = 0;
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid || (r < 0 && errno != EINTR))
            reaper->deleteLater();
    });
    reaper->start(200);
}

pid_t link_pid(const Link* l) {
    return l ? l->pid : 0;
}

bool link_is_open(const Link* l) {
    return l && l->open;
}

std::string link_error(const Link* l) {
    return l ? l->why : std::string();
}

int link_call(Link* l, const QString& method, const QJsonArray& params, QJsonArray* result,
              QJsonObject* error, int timeout_ms) {
    if (!l)
        return LINK_ERR_CLOSED;
    return l->call(method, params, result, error, timeout_ms);
}

int link_notify(Link* l, const QString& method, const QJsonArray& params) {
    if (!l || !l->open)
        return LINK_ERR_CLOSED;
    l->send(link_encode_notification(method, params));
    return l->open ? LINK_OK : LINK_ERR_CLOSED;
}

void link_on_request(Link* l, LinkRequestFn fn) {
    l->on_request = std::move(fn);
}

void link_on_notification(Link* l, LinkNotificationFn fn) {
    l->on_note = std::move(fn);
}

void link_on_closed(Link* l, LinkClosedFn fn) {
    l->on_closed = std::move(fn);
}
