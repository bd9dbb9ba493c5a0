// Tests of the link's channel against a scripted peer in a thread: calls,
// time limits, late answers, the end of the channel during a wait, the order
// of notifications, peer requests during a wait, large messages both ways,
// a dead peer, and a spawned child's descriptors.
#include "platform/automation/link.h"
#include "tests/platform/automation/fake_peer.h"
#include "tests/support/run_program.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QJsonDocument>

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

// Checks the link from the test's thread while a FakePeer script or a spawned probe program acts
// at the far end. link_call blocks until an answer, its limit or the end of the channel.
// Notifications and the closed handler come later from the Qt event loop, so tests run
// link_test_spin before they look at what arrived. Scripts run in another thread and report
// through fail(), which finish() turns into a failure of the test. The spawn tests look at the
// child's descriptors and arguments, and at how it ends.
constexpr int kShort = 150; // the time limit of the short calls, ms

// One exchange, with the call on one side and the script on the other. The expected result and
// code are compared only for LINK_OK and LINK_ERR_REMOTE; other rows leave them empty.
struct CallCase {
    const char* name;
    const char* method;             // the call
    QJsonArray params;              // its arguments
    int timeout;                    // link_call's time limit
    std::function<void(PeerIo&)> peer; // what the peer does
    int want;                       // link_call's result
    QJsonArray want_result;         // the result on LINK_OK
    int want_code;                  // the error code on LINK_ERR_REMOTE
    bool open_after;                // whether the channel stays open
};

std::vector<CallCase> call_cases() {
    return {
        {"answered", "IsEditorDirty", {}, LINK_TABLE_TIMEOUT,
         [](PeerIo& p) { p.reply(p.read(), QJsonArray{1}); }, LINK_OK, QJsonArray{1}, 0, true},
        {"NULL output stays null", "GetSelectText", {}, LINK_TABLE_TIMEOUT,
         [](PeerIo& p) { p.reply(p.read(), QJsonArray{QJsonValue()}); }, LINK_OK,
         QJsonArray{QJsonValue()}, 0, true},
        {"modal call answered after 3 x the short limit", "ValidateBox", QJsonArray{0, "c", "t"},
         LINK_TABLE_TIMEOUT,
         [](PeerIo& p) {
             // The answer takes 450 ms, three times the limit of the next row's call, and must
             // still be accepted.
             LinkMessage m = p.read();
             p.sleep_ms(3 * kShort);
             p.reply(m, {});
         },
         LINK_OK, {}, 0, true},
        {"ordinary call times out", "SetStatusMsg", QJsonArray{"x"}, kShort,
         [](PeerIo& p) {
             // The call gives up after 150 ms and the answer follows at about 450 ms. That late
             // answer must not close the channel.
             LinkMessage m = p.read();
             p.sleep_ms(3 * kShort);
             p.reply(m, {});
         },
         LINK_ERR_TIMEOUT, {}, 0, true},
        {"remote error", "NoSuch", {}, LINK_TABLE_TIMEOUT,
         [](PeerIo& p) { p.send(link_encode_error(p.read().id, LINK_E_METHOD, "no")); },
         LINK_ERR_REMOTE, {}, LINK_E_METHOD, true},
        {"result that is not an array", "IsEditorDirty", {}, LINK_TABLE_TIMEOUT,
         [](PeerIo& p) {
             // Well formed and with the right id, but the result is a bare number. Only this call
             // fails; the channel stays open.
             QJsonObject o{{"jsonrpc", "2.0"}, {"id", p.read().id}, {"result", 7}};
             p.send(link_encode(o));
         },
         LINK_ERR_PROTOCOL, {}, 0, true},
        {"end of file during a wait without limit", "WriteFile", QJsonArray{"a.txt"},
         LINK_NO_TIMEOUT,
         [](PeerIo& p) {
             // Reading the request first makes sure that the call is already waiting when the end
             // comes.
             p.read();
             p.close();
         },
         LINK_ERR_CLOSED, {}, 0, false},
        {"end of file ends the wait before its limit", "IsEditorDirty", {}, 60000,
         [](PeerIo& p) {
             // The limit of 60 s lies beyond the 30 s allowed to a test, so a missed end of file
             // stops the program through the watch instead of passing as a timeout.
             p.read();
             p.close();
         },
         LINK_ERR_CLOSED, {}, 0, false},
        {"bad header closes the channel", "IsEditorDirty", {}, 60000,
         [](PeerIo& p) {
             p.read();
             // Without a valid length the start of the next message cannot be found, so the link
             // has to give up the whole channel.
             p.send_raw("Content-Length: 1x\r\n\r\n");
             // The peer keeps its own end open, so an end of stream here can only come from the
             // link closing.
             if (!p.at_end(10000))
                 p.fail("peer: the link did not close after a bad header");
         },
         LINK_ERR_CLOSED, {}, 0, false},
    };
}

TEST(LinkCall, TableOfPeers) {
    for (CallCase& c : call_cases()) {
        SCOPED_TRACE(c.name);
        // Each row needs a new channel, since several of them end theirs.
        FakePeer peer(c.peer);
        // Filled beforehand so that a successful call has to replace it, even where the expected
        // result is empty.
        QJsonArray result{"preset"};
        QJsonObject error;
        int r = link_call(peer.link, c.method, c.params, &result, &error, c.timeout);
        EXPECT_EQ(r, c.want);
        if (c.want == LINK_OK) {
            EXPECT_EQ(result, c.want_result);
        }
        if (c.want == LINK_ERR_REMOTE) {
            EXPECT_EQ(error.value("code").toInt(), c.want_code);
        }
        // Ends the script but leaves the link alone. finish() would close it, and the next check
        // could no longer tell whether the exchange had done so.
        peer.finish_script_only();
        EXPECT_EQ(link_is_open(peer.link), c.open_after);
        peer.finish();
    }
}

TEST(LinkCall, LateReplyIsDroppedByItsId) {
    FakePeer peer([](PeerIo& p) {
        LinkMessage first = p.read();
        LinkMessage second = p.read(); // sent after the first timed out
        // Both answers are sent while the second call waits, the late one first. Matching by order
        // of arrival instead of by id would hand "late" to the second call.
        p.reply(first, QJsonArray{"late"});
        p.reply(second, QJsonArray{"second"});
    });
    QJsonArray result;
    EXPECT_EQ(link_call(peer.link, "GetScvEdtrTxt", {}, &result, nullptr, kShort), LINK_ERR_TIMEOUT);
    EXPECT_EQ(link_call(peer.link, "GetScvEdtrTxt", {}, &result, nullptr, 10000), LINK_OK);
    EXPECT_EQ(result, QJsonArray{"second"});
}

TEST(LinkCall, NotificationsDuringAWaitArriveAfterItInOrder) {
    FakePeer peer([](PeerIo& p) {
        LinkMessage m = p.read();
        for (int code : {10, 13, 0})
            p.send(link_encode_notification("event", QJsonArray{code}));
        // Keeps the call waiting a little longer, so that the link can read the notifications
        // before the answer.
        p.sleep_ms(50);
        p.reply(m, QJsonArray{0});
    });
    std::vector<int> got;
    bool in_call = false, during = false;
    link_on_notification(peer.link, [&](const QString& method, const QJsonArray& params) {
        EXPECT_EQ(method, "event");
        got.push_back(params[0].toInt());
        // Remembers whether any delivery fell inside the call, since the final list alone would
        // not show it.
        during = during || in_call;
    });
    in_call = true;
    EXPECT_EQ(link_call(peer.link, "IsEditorDirty", {}, nullptr, nullptr, 10000), LINK_OK);
    in_call = false;
    EXPECT_TRUE(got.empty()) << "handed over inside the call";
    // Only running the event loop delivers them; the return of the call does not.
    EXPECT_TRUE(link_test_spin([&] { return got.size() == 3; }));
    EXPECT_EQ(got, (std::vector<int>{10, 13, 0}));
    EXPECT_FALSE(during);
}

// A peer that floods notifications during a call is broken: the channel
// closes with that cause instead of buffering them without bound.
TEST(LinkCall, AFloodOfNotificationsDuringACallClosesTheChannel) {
    FakePeer peer([](PeerIo& p) {
        p.read();
        QByteArray many;
        QByteArray one = link_encode_notification("event", QJsonArray{13});
        // The loop runs to LINK_NOTES_MAX inclusive, which makes one notification more than the
        // link may hold.
        for (size_t i = 0; i <= LINK_NOTES_MAX; i++)
            many += one;
        p.send(many); // no answer: only the flood can end the call
    });
    size_t delivered = 0;
    link_on_notification(peer.link, [&](const QString&, const QJsonArray&) { delivered++; });
    QElapsedTimer t;
    t.start();
    EXPECT_EQ(link_call(peer.link, "IsEditorDirty", {}, nullptr, nullptr, 8000), LINK_ERR_CLOSED);
    // Well under the call's own limit of 8 s, so it was the flood that ended the wait.
    EXPECT_LT(t.elapsed(), 4000);
    EXPECT_FALSE(link_is_open(peer.link));
    EXPECT_NE(link_error(peer.link).find("notifications"), std::string::npos) << link_error(peer.link);
    // The result is ignored on purpose: how many notifications are still delivered is left open,
    // and only the upper bound is checked.
    link_test_spin([&] { return delivered >= LINK_NOTES_MAX; }, 5000);
    EXPECT_LE(delivered, LINK_NOTES_MAX);
}

TEST(LinkCall, ClosedHandlerRunsAfterTheNotifications) {
    FakePeer peer([](PeerIo& p) {
        // The peer does not wait between these and its close, so the link may find the
        // notifications and the end of the stream together. It must still hand over both before it
        // reports the end.
        p.send(link_encode_notification("event", QJsonArray{13}));
        p.send(link_encode_notification("event", QJsonArray{0}));
        p.close();
    });
    std::vector<std::string> got;
    link_on_notification(peer.link, [&](const QString&, const QJsonArray& a) {
        got.push_back(std::to_string(a[0].toInt()));
    });
    link_on_closed(peer.link, [&] { got.push_back("closed"); });
    EXPECT_TRUE(link_test_spin([&] { return got.size() == 3; }));
    EXPECT_EQ(got, (std::vector<std::string>{"13", "0", "closed"}));
}

TEST(LinkCall, PeerRequestDuringAWaitIsAnswered) {
    FakePeer peer([](PeerIo& p) {
        LinkMessage m = p.read();
        // The call is still unanswered, so the test's thread is inside link_call and the answer
        // has to be sent from there. If requests were put off until after the call, both sides
        // would wait for each other.
        p.send(link_encode_request(100, "tag.get", QJsonArray{"PUMP1"}));
        LinkMessage answer = p.read();
        if (answer.kind != LINK_MSG_RESPONSE || answer.id.toInteger() != 100 ||
            answer.result.toArray() != QJsonArray{"PUMP1:ok"})
            p.fail("peer: wrong answer to its request");
        p.send(link_encode_request(101, "tag.none", {}));
        LinkMessage refused = p.read();
        if (!refused.is_error || refused.error.value("code").toInt() != LINK_E_METHOD)
            p.fail("peer: an unknown method was not refused");
        p.reply(m, QJsonArray{1});
    });
    // A reply with a code set goes out as an error, otherwise its result is sent.
    link_on_request(peer.link, [](const QString& method, const QJsonArray& params) {
        LinkReply r;
        if (method == "tag.get")
            r.result = QJsonArray{params[0].toString() + ":ok"};
        else
            r.code = LINK_E_METHOD;
        return r;
    });
    QJsonArray result;
    EXPECT_EQ(link_call(peer.link, "IsEditorDirty", {}, &result, nullptr, 10000), LINK_OK);
    EXPECT_EQ(result, QJsonArray{1});
}

TEST(LinkCall, BadBodiesAreAnsweredAndTheChannelGoesOn) {
    FakePeer peer([](PeerIo& p) {
        // The first two bodies give no usable id, so their answers carry null; the other two must
        // return 5 and 6. No request handler is set, so even the well formed last request is
        // refused as an unknown method.
        struct {
            std::string body;
            int code;
            qint64 id; // -1: null
        } rows[] = {
            {"{\"jsonrpc\":", LINK_E_PARSE, -1},
            {"[1]", LINK_E_REQUEST, -1},
            {R"({"jsonrpc":"2.0","id":5,"method":"m","params":{}})", LINK_E_PARAMS, 5},
            {R"({"jsonrpc":"2.0","id":6,"method":"m","params":[]})", LINK_E_METHOD, 6},
        };
        for (const auto& r : rows) {
            // The frame is built by hand because the encoders would not produce such bodies. The
            // length is right each time, so only the body is bad and the next message is still
            // found.
            p.send_raw("Content-Length: " + std::to_string(r.body.size()) + "\r\n\r\n" + r.body);
            LinkMessage a = p.read();
            bool id_ok = r.id < 0 ? a.id.isNull() : a.id.toInteger() == r.id;
            if (!a.is_error || a.error.value("code").toInt() != r.code || !id_ok)
                p.fail("peer: wrong answer to " + r.body);
        }
    });
    // Runs the event loop meanwhile, which is what lets the link answer the script.
    peer.finish_script_only();
    EXPECT_TRUE(link_is_open(peer.link));
}

TEST(LinkCall, FourMegabytesEachWayAtOnce) {
    // 4 << 20 is 4194304 characters of one byte each.
    const QString big(4 << 20, QChar('x'));
    FakePeer peer([&big](PeerIo& p) {
        // Its own 4 MB go out before it reads anything: neither side may
        // block on its write.
        p.send(link_encode_notification("bulk", QJsonArray{big}));
        LinkMessage m = p.read();
        if (m.params.size() != 1 || m.params[0].toString().size() != big.size())
            p.fail("peer: the 4 MB argument did not arrive whole");
        // The added character makes the answer one longer than the argument, so the two cannot be
        // confused.
        p.reply(m, QJsonArray{big + "y"});
    });
    qsizetype note_size = 0;
    link_on_notification(peer.link, [&](const QString&, const QJsonArray& a) {
        note_size = a[0].toString().size();
    });
    QJsonArray result;
    EXPECT_EQ(link_call(peer.link, "AddStubRoutine", QJsonArray{big}, &result, nullptr, 30000),
              LINK_OK);
    ASSERT_EQ(result.size(), 1);
    EXPECT_EQ(result[0].toString().size(), big.size() + 1);
    // The notification came in during the call, but its handler runs only from the event loop.
    EXPECT_TRUE(link_test_spin([&] { return note_size > 0; }));
    EXPECT_EQ(note_size, big.size());
}

TEST(LinkCall, WritingToADeadPeerRaisesNoSigpipe) {
    signal(SIGPIPE, SIG_DFL); // a SIGPIPE would end the test program
    FakePeer peer([](PeerIo& p) { p.close(); });
    // Once the script is over the far end is closed, so the writes below really meet a dead peer.
    peer.finish_script_only();
    int r = LINK_OK;
    // A notification may be accepted before the link notices the end, so the loop sends 64 KB
    // pieces until one is refused, at most 100 times.
    for (int i = 0; i < 100 && r == LINK_OK; i++)
        r = link_notify(peer.link, "event", QJsonArray{QString(65536, 'x')});
    EXPECT_EQ(r, LINK_ERR_CLOSED);
    EXPECT_FALSE(link_is_open(peer.link));
    EXPECT_EQ(link_call(peer.link, "IsEditorDirty", {}, nullptr, nullptr, 1000), LINK_ERR_CLOSED);
}

TEST(LinkOpen, RefusesAnythingButAConnectedUnixStreamSocket) {
    link_test_app();
    int p[2], dg[2];
    ASSERT_EQ(pipe(p), 0);
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_DGRAM, 0, dg), 0);
    // The right kind of socket, but with no peer.
    int unconnected = socket(AF_UNIX, SOCK_STREAM, 0);
    int inet = socket(AF_INET, SOCK_STREAM, 0);
    struct {
        const char* name;
        int fd;
    } rows[] = {{"pipe", p[0]}, {"datagram socket", dg[0]}, {"unconnected", unconnected},
                {"inet socket", inet}, {"closed descriptor", 987}, {"negative", -1}};
    for (const auto& r : rows) {
        std::string err;
        EXPECT_EQ(link_open_fd(r.fd, &err), nullptr) << r.name;
        EXPECT_NE(err.find("descriptor"), std::string::npos) << err;
    }
    // The refused descriptors are still the test's own, so it closes them itself.
    for (int fd : {p[0], p[1], dg[0], dg[1], unconnected, inet})
        close(fd);
}

// The probe's notification: descriptors, arguments, whether 3 is a socket.
struct Probe {
    std::vector<int> fds;
    std::vector<std::string> args;
    bool socket = false;
    bool got = false;
};

// The handler keeps the pointer, so the Probe must live as long as the link can deliver to it. got
// is set last, after the other fields are filled, and is what the tests wait for.
void watch_probe(Link* l, Probe* p) {
    link_on_notification(l, [p](const QString& method, const QJsonArray& a) {
        if (method != "probe")
            return;
        for (const QJsonValue& v : a[0].toArray())
            p->fds.push_back(v.toInt());
        for (const QJsonValue& v : a[1].toArray())
            p->args.push_back(v.toString().toStdString());
        p->socket = a[2].toBool();
        p->got = true;
    });
}

TEST(LinkSpawn, ChildHoldsExactlyDescriptorsZeroToThree) {
    link_test_app();
    // A descriptor of ours without close-on-exec must not reach the child.
    int leaky = open("/dev/null", O_RDONLY);
    std::string err;
    // The argument with a blank must arrive as one, and the link adds --ipc-fd=3 after the
    // caller's arguments.
    Link* l = link_spawn(test_build_path("tools/linkprobe"), {"a b", "-x"}, &err);
    ASSERT_NE(l, nullptr) << err;
    EXPECT_GT(link_pid(l), 0);
    Probe p;
    watch_probe(l, &p);
    EXPECT_TRUE(link_test_spin([&] { return p.got; }));
    EXPECT_EQ(p.fds, (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(p.args, (std::vector<std::string>{"a b", "-x", "--ipc-fd=3"}));
    EXPECT_TRUE(p.socket);
    // A result of 0 stands for a child that went by itself; the test with --linger gets -1 for one
    // that had to be killed.
    EXPECT_EQ(link_close(l), 0); // the probe ends at end of file
    close(leaky);
}

TEST(LinkSpawn, ChildEndThatIsDescriptorThreeIsMovedFirst) {
    // In a child process where 0 and 3 are the lowest free descriptors the
    // new socketpair is (0, 3): the child's end is 3 itself, which dup2
    // onto 3 would leave close-on-exec.
    std::string probe = test_build_path("tools/linkprobe");
    // Closing 0 and 3 would disturb the test program, so it is done in a copy. Failed expectations
    // there would not reach this process, so the exit code reports instead: 10 for the spawn or an
    // unexpected descriptor, 11 for an early end of the stream, 12 for a wrong report from the
    // probe.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        close(0);
        close(3);
        int fd = -1;
        pid_t child = 0;
        std::string err;
        // Getting 0 for our end confirms the setup; with another number the child's end might not
        // have been 3.
        if (link_spawn_process(probe, {}, &fd, &child, &err) != 0 || fd != 0)
            _exit(10);
        // There is no Link in this process, so the probe's message is read and decoded directly.
        LinkDecoder dec;
        LinkMessage m;
        char buf[4096];
        while (dec.next(&m) != LinkDecoder::LINK_DEC_MESSAGE) {
            ssize_t n = read(fd, buf, sizeof buf);
            if (n <= 0)
                _exit(11);
            dec.feed(buf, static_cast<size_t>(n));
        }
        // Its 0 was our end (close-on-exec): it holds 1, 2 and the socket 3.
        bool ok = m.params[0].toArray() == (QJsonArray{1, 2, 3}) && m.params[2].toBool();
        // The probe ends at end of file, so this must come before the wait for it, which has no
        // limit.
        close(fd);
        waitpid(child, nullptr, 0);
        _exit(ok ? 0 : 12);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(LinkSpawn, CloseKillsAChildThatIgnoresTheEnd) {
    link_test_app();
    std::string err;
    Link* l = link_spawn(test_build_path("tools/linkprobe"), {"--linger"}, &err);
    ASSERT_NE(l, nullptr) << err;
    Probe p;
    watch_probe(l, &p);
    // Waiting for the report makes sure that the child is up and running before it is told to end.
    EXPECT_TRUE(link_test_spin([&] { return p.got; }));
    // Taken before link_close, after which the link can no longer be asked.
    pid_t pid = link_pid(l);
    EXPECT_EQ(link_close(l), -1); // SIGTERM ignored: SIGKILL
    // -1 means that this process has no such child any more, so no zombie is left.
    EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), -1); // already reaped
}

// A server that dies while a process of its own keeps its end of the
// channel open: a wait without a limit still ends, soon after the death.
TEST(LinkSpawn, AWaitWithoutLimitEndsWhenTheServerDiesWithItsChannelHeldElsewhere) {
    link_test_app();
    std::string err;
    Link* l = link_spawn(test_build_path("tools/linkprobe"), {"--orphan"}, &err);
    ASSERT_NE(l, nullptr) << err;
    QElapsedTimer t;
    t.start();
    EXPECT_EQ(link_call(l, "WriteFile", QJsonArray{"a.txt"}, nullptr, nullptr, LINK_NO_TIMEOUT),
              LINK_ERR_CLOSED);
    // The end of the channel comes only when the orphan lets go, so a quick return shows that the
    // link noticed the death of the server itself.
    EXPECT_LT(t.elapsed(), 2500) << "the wait lasted until the orphan let go";
    EXPECT_NE(link_error(l).find("ended"), std::string::npos) << link_error(l);
    link_close(l);
}

TEST(LinkSpawn, MissingProgram) {
    link_test_app();
    std::string err;
    // A program that cannot be started is reported by link_spawn itself, with its path in the
    // message, and not later as a closed channel.
    EXPECT_EQ(link_spawn("/nonexistent/server", {}, &err), nullptr);
    EXPECT_NE(err.find("/nonexistent/server"), std::string::npos) << err;
}

} // namespace
