// The ports the tests' own servers and programs get: each listener found is
// the one the test started, and a port kept for later stays out of reach.
#include "tests/support/ports.hpp"
#include "tests/support/servers.hpp"

#include <gtest/gtest.h>

#include <boost/asio/ip/tcp.hpp>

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

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

tcp::endpoint loopback(unsigned short port) { return {asio::ip::address_v4::loopback(), port}; }

bool connects(unsigned short port) {
    asio::io_context ioc;
    tcp::socket socket(ioc);
    boost::system::error_code ec;
    socket.connect(loopback(port), ec);
    return !ec;
}

bool can_listen(unsigned short port) {
    asio::io_context ioc;
    boost::system::error_code ec;
    tcp::acceptor acceptor(ioc);
    acceptor.open(tcp::v4(), ec);
    acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
    acceptor.bind(loopback(port), ec);
    if (!ec) acceptor.listen(8, ec);
    return !ec;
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
            sockaddr_in addr{};
            addr.sin_family = AF_INET;
            addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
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
    asio::io_context ioc;
    tcp::acceptor ours(ioc, loopback(0));  // the child holds it too
    ForkedListener child;
    ASSERT_NE(child.port(), 0);
    ASSERT_NE(child.port(), ours.local_endpoint().port());
    EXPECT_EQ(own_listening_port(child.pid()), child.port());
    EXPECT_TRUE(tests::support::listens_on(child.pid(), child.port()));
    EXPECT_FALSE(tests::support::listens_on(child.pid(), ours.local_endpoint().port()));
}

TEST(ClosedPort, RefusesConnectionsAndCannotBeTaken) {
    const auto port = closed_port();
    EXPECT_EQ(closed_port(), port);
    EXPECT_FALSE(connects(port));
    EXPECT_FALSE(can_listen(port));
}

TEST(ReservedPort, LiesOutsideTheKernelsEphemeralRangeAndIsFree) {
    unsigned low = 0, high = 0;
    std::ifstream("/proc/sys/net/ipv4/ip_local_port_range") >> low >> high;
    const ReservedPort port;
    EXPECT_TRUE(port.number() < low || port.number() > high) << port.number();
    EXPECT_FALSE(connects(port.number()));
    EXPECT_TRUE(can_listen(port.number()));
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
