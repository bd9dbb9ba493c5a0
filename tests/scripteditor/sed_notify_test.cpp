// Tests of the notifier: codes go out as "event" notifications in the order
// sent, and nothing goes out once the channel is gone.
#include "scripteditor/sed_notify.h"
#include "platform/automation/link.h"
#include "tests/scripteditor/sed_test_app.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

namespace {

// The far end of the notifier's channel, read without Qt.
struct Far {
    int fd;
    LinkDecoder dec;
    // Codes of the event notifications readable now (waits up to ms for the first).
    std::vector<int> codes(int ms) {
        std::vector<int> got;
        for (;;) {
            LinkMessage m;
            while (dec.next(&m) == LinkDecoder::LINK_DEC_MESSAGE) {
                EXPECT_EQ(m.kind, LINK_MSG_NOTIFICATION);
                EXPECT_EQ(m.method, "event");
                got.push_back(m.params[0].toInt());
            }
            pollfd p = {fd, POLLIN, 0};
            if (poll(&p, 1, got.empty() ? ms : 0) <= 0)
                return got;
            char buf[4096];
            ssize_t n = read(fd, buf, sizeof buf);
            if (n <= 0)
                return got;
            dec.feed(buf, static_cast<size_t>(n));
        }
    }
};

TEST(ScrivaneNotify, CodesArriveInOrderAndStopAfterTheEnd) {
    sed_test_app();
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
    Link* link = link_open_fd(sv[0], nullptr);
    ASSERT_NE(link, nullptr);
    CNotifyDataObject n(link);
    EXPECT_EQ(n.code(), -1);
    EXPECT_TRUE(n.Notify(13));
    EXPECT_TRUE(n.Notify(0));
    EXPECT_EQ(n.code(), 0);
    Far far{sv[1], {}};
    EXPECT_EQ(far.codes(5000), (std::vector<int>{13, 0}));

    // The graphics editor goes away: the link sees the end of the channel.
    shutdown(sv[1], SHUT_WR);
    EXPECT_TRUE(sed_test_spin([&] { return !link_is_open(link); }));
    EXPECT_FALSE(n.Notify(10));
    EXPECT_EQ(n.code(), 10);
    EXPECT_EQ(far.codes(100), std::vector<int>{});
    link_close(link);
    close(sv[1]);
}

TEST(ScrivaneNotify, WithoutAChannelNothingIsSent) {
    CNotifyDataObject n(nullptr);
    EXPECT_FALSE(n.Notify(21));
    EXPECT_EQ(n.code(), 21);
    EXPECT_EQ(sed_notifier(), nullptr); // no application running
    sed_notify(0);                      // does nothing
}

} // namespace
