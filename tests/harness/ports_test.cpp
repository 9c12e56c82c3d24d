// The ports the tests' own servers and programs get: each listener found is
// the one the test started, and a port kept for later stays out of reach.
#include "tests/support/ports.hpp"
#include "tests/support/servers.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <stdexcept>

namespace {

using tests::support::closed_port;
using tests::support::own_listening_port;
using tests::support::ReservedPort;

sockaddr_in loopback(unsigned short port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    return addr;
}

bool connects(unsigned short port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in addr = loopback(port);
    const bool connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return connected;
}

// A listener of the test program's own, on a port the kernel chose.
class Listener {
public:
    Listener() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);  // no close-on-exec: children hold it too
        sockaddr_in addr = loopback(0);
        socklen_t length = sizeof addr;
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd_, 8) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &length) != 0)
            throw std::runtime_error("cannot listen");
        port_ = ntohs(addr.sin_port);
    }
    ~Listener() { ::close(fd_); }
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    unsigned short port() const { return port_; }

private:
    int fd_ = -1;
    unsigned short port_ = 0;
};

bool binds(unsigned short port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    const sockaddr_in addr = loopback(port);
    const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return bound;
}

// A child that still holds the test program's sockets, as between fork and
// exec: it reports its own listener's port once it listens, then waits.
class ForkedListener {
public:
    ForkedListener() {
        int report[2];
        if (::pipe(report) != 0) throw std::runtime_error("pipe");
        pid_ = ::fork();
        if (pid_ == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            int fd = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in addr = loopback(0);
            socklen_t length = sizeof addr;
            if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 8) != 0 ||
                ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length) != 0)
                ::_exit(1);
            const unsigned short port = ntohs(addr.sin_port);
            if (::write(report[1], &port, sizeof port) != sizeof port) ::_exit(1);
            ::pause();
            ::_exit(0);
        }
        ::close(report[1]);
        if (::read(report[0], &port_, sizeof port_) != sizeof port_) port_ = 0;
        ::close(report[0]);
    }
    ~ForkedListener() {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    ForkedListener(const ForkedListener&) = delete;
    ForkedListener& operator=(const ForkedListener&) = delete;

    pid_t pid() const { return pid_; }
    unsigned short port() const { return port_; }

private:
    pid_t pid_ = -1;
    unsigned short port_ = 0;
};

TEST(OwnListeningPort, IsTheChildsOwnNotOneItInheritedFromTheTest) {
    Listener ours;
    ForkedListener child;
    ASSERT_NE(child.port(), 0);
    ASSERT_NE(child.port(), ours.port());
    EXPECT_EQ(own_listening_port(child.pid()), child.port());
    EXPECT_TRUE(tests::support::listens_on(child.pid(), child.port()));
    EXPECT_FALSE(tests::support::listens_on(child.pid(), ours.port()));
}

TEST(ClosedPort, RefusesConnectionsAndCannotBeTaken) {
    const auto port = closed_port();
    EXPECT_EQ(closed_port(), port);
    EXPECT_FALSE(connects(port));
    EXPECT_FALSE(binds(port));
}

TEST(ReservedPort, LiesOutsideTheKernelsEphemeralRangeAndIsFree) {
    unsigned low = 0, high = 0;
    std::ifstream("/proc/sys/net/ipv4/ip_local_port_range") >> low >> high;
    const ReservedPort port;
    EXPECT_TRUE(port.number() < low || port.number() > high) << port.number();
    EXPECT_FALSE(connects(port.number()));
    EXPECT_TRUE(binds(port.number()));
}

// Another server already answering on the port asked for is not taken for
// the one being started: its own child failed to listen there.
TEST(ThrowawayServers, AnotherServerOnTheirPortIsNotTakenForThem) {
    {
        tests::support::RedisServer first;
        EXPECT_THROW(tests::support::RedisServer({.port = first.port()}), std::runtime_error);
    }
    {
        tests::support::PostgresServer first;
        // No database to create: the start alone is what is looked at.
        EXPECT_THROW(tests::support::PostgresServer({.database = "postgres", .port = first.port()}),
                     std::runtime_error);
    }
}

}  // namespace
