// fake_peer: the far end of a link, in a thread of the test, for tests that
// script what a peer does.
//
// A FakePeer makes a socketpair, opens a link on one end (the side under
// test, used from the test's thread with its Qt event loop) and runs a
// script on the other end in a thread with plain blocking reads and writes
// through LinkDecoder and the encoders.  The script's failures are recorded
// and checked by finish(), which joins the thread.
#pragma once

#include "platform/automation/link.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

// Every test of the link has its own limit: a wait that never ends (a
// closed peer that no longer wakes its calls) stops the program with the
// test's name after this many seconds instead of hanging it.
constexpr int kLinkTestLimitS = 30;

// The watch over the running test: its name and deadline, checked by a
// thread of its own.  It lives as long as the program.
struct LinkTestWatch {
    std::mutex mu;
    std::string name; // the running test, "" between tests
    std::chrono::steady_clock::time_point deadline;
    int limit_s = kLinkTestLimitS; // the running test's limit

    static LinkTestWatch* get() {
        static LinkTestWatch* w = [] {
            auto* n = new LinkTestWatch;
            std::thread([n] {
                for (;;) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(200));
                    std::lock_guard<std::mutex> g(n->mu);
                    if (!n->name.empty() && std::chrono::steady_clock::now() > n->deadline) {
                        std::fprintf(stderr, "%s ran over its %d s: a wait that never ended\n",
                                     n->name.c_str(), n->limit_s);
                        std::fflush(stderr);
                        std::_Exit(3);
                    }
                }
            }).detach();
            return n;
        }();
        return w;
    }
    void arm(const std::string& test) {
        std::lock_guard<std::mutex> g(mu);
        name = test;
        limit_s = kLinkTestLimitS;
        deadline = std::chrono::steady_clock::now() + std::chrono::seconds(limit_s);
    }
    // The running test moves a lot of data: its limit is seconds from now.
    void allow(int seconds) {
        std::lock_guard<std::mutex> g(mu);
        limit_s = seconds;
        deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    }
    void disarm() {
        std::lock_guard<std::mutex> g(mu);
        name.clear();
    }
};

class LinkTestWatchdog : public ::testing::EmptyTestEventListener {
public:
    void OnTestStart(const ::testing::TestInfo& t) override {
        LinkTestWatch::get()->arm(std::string(t.test_suite_name()) + "." + t.name());
    }
    void OnTestEnd(const ::testing::TestInfo&) override { LinkTestWatch::get()->disarm(); }
};

inline void link_test_app() {
    static int argc = 1;
    static char name[] = "test_platform_automation";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance())
        new QCoreApplication(argc, argv);
    static bool watched = false;
    if (!watched) {
        watched = true;
        // The listener list owns the listener.
        ::testing::UnitTest::GetInstance()->listeners().Append(new LinkTestWatchdog);
        if (const ::testing::TestInfo* t = ::testing::UnitTest::GetInstance()->current_test_info())
            LinkTestWatch::get()->arm(std::string(t->test_suite_name()) + "." + t->name());
    }
}

// Runs the event loop until done() or about 10 s have passed.
inline bool link_test_spin(const std::function<bool()>& done, int ms = 10000) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// The peer's side of the channel.
class PeerIo {
public:
    explicit PeerIo(int fd) : fd_(fd) {}
    // The next message; fails the test (and returns an invalid one) when
    // none comes within 10 s or the stream ends.
    LinkMessage read() {
        LinkMessage m;
        for (;;) {
            int r = dec_.next(&m);
            if (r == LinkDecoder::LINK_DEC_MESSAGE)
                return m;
            if (r == LinkDecoder::LINK_DEC_ERROR) {
                fail("peer: bad stream: " + dec_.error());
                return LinkMessage();
            }
            pollfd p = {fd_, POLLIN, 0};
            if (poll(&p, 1, 10000) <= 0) {
                fail("peer: nothing to read");
                return LinkMessage();
            }
            char buf[65536];
            ssize_t n = ::read(fd_, buf, sizeof buf);
            if (n <= 0) {
                fail("peer: end of stream");
                return LinkMessage();
            }
            dec_.feed(buf, static_cast<size_t>(n));
        }
    }
    // Whether the stream reaches its end (nothing more arrives) within ms.
    bool at_end(int ms) {
        pollfd p = {fd_, POLLIN, 0};
        if (poll(&p, 1, ms) <= 0)
            return false;
        char c;
        return ::read(fd_, &c, 1) == 0;
    }
    void send(const QByteArray& bytes) {
        size_t off = 0;
        while (off < static_cast<size_t>(bytes.size())) {
            ssize_t n = ::send(fd_, bytes.constData() + off, bytes.size() - off, MSG_NOSIGNAL);
            if (n <= 0) {
                fail("peer: write failed");
                return;
            }
            off += static_cast<size_t>(n);
        }
    }
    void send_raw(const std::string& s) { send(QByteArray(s.data(), static_cast<qsizetype>(s.size()))); }
    void reply(const LinkMessage& req, const QJsonArray& result) {
        send(link_encode_result(req.id, result));
    }
    void sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
    void close() {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }
    void fail(const std::string& why) {
        std::lock_guard<std::mutex> g(mu_);
        if (errors_.empty())
            errors_ = why;
    }
    std::string errors() {
        std::lock_guard<std::mutex> g(mu_);
        return errors_;
    }
    int fd() const { return fd_; }

private:
    int fd_;
    LinkDecoder dec_;
    std::mutex mu_;
    std::string errors_;
};

class FakePeer {
public:
    explicit FakePeer(std::function<void(PeerIo&)> script) {
        link_test_app();
        int sv[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0)
            throw std::runtime_error("socketpair");
        std::string err;
        link = link_open_fd(sv[0], &err);
        io_ = std::make_unique<PeerIo>(sv[1]);
        thread_ = std::thread([this, script] {
            script(*io_);
            done_ = true;
        });
    }
    ~FakePeer() { finish(); }
    // Waits for the script to end (serving the link meanwhile) and joins it.
    void finish_script_only() {
        link_test_spin([this] { return done_.load(); }, 20000);
        if (thread_.joinable())
            thread_.join();
    }
    // Joins the script; its failures become the test's.
    void finish() {
        // The script may wait for answers the event loop sends.
        link_test_spin([this] { return done_.load(); }, 20000);
        if (thread_.joinable())
            thread_.join();
        if (io_) {
            std::string e = io_->errors();
            EXPECT_EQ(e, "");
            io_->close();
            io_.reset();
        }
        if (link) {
            link_close(link);
            link = nullptr;
        }
    }
    Link* link = nullptr; // the side under test

private:
    std::unique_ptr<PeerIo> io_;
    std::thread thread_;
    std::atomic<bool> done_{false};
};
