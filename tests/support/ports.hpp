#pragma once
// Ports for what tests start, chosen so that nothing depends on a port staying
// free between the moment it is chosen and the moment it is bound:
// - a program that can be told port 0 gets an ephemeral port from the kernel,
//   and the test asks the kernel which port the program's own socket has
//   (own_listening_port);
// - a server that must know its port before it starts (PostgreSQL, Redis, and
//   whatever a test points at it first) gets a ReservedPort, kept across a restart;
// - a port whose connections must be refused is closed_port().
#include <sys/types.h>

#include <optional>
#include <string>

namespace tests::support {

// The TCP port the process `pid` listens on with a socket of its own (one the
// test program does not hold too), found through /proc; nothing while it has
// none. Throws std::runtime_error when it listens on more than one.
std::optional<unsigned short> own_listening_port(pid_t pid);

// Whether `pid` listens on `port` with a socket of its own.
bool listens_on(pid_t pid, unsigned short port);

// A loopback port where connections are refused for the rest of the test
// program: a socket holds it bound and never listens, so nothing else can bind it.
unsigned short closed_port();

// A loopback port for one owner. It lies outside the kernel's ephemeral range
// (no port-0 bind or outgoing connection takes it) and is locked against every
// other test program for the owner's lifetime; nothing listened on it when it
// was chosen.
class ReservedPort {
public:
    ReservedPort();  // throws std::runtime_error when no port can be reserved
    ~ReservedPort();
    ReservedPort(const ReservedPort&) = delete;
    ReservedPort& operator=(const ReservedPort&) = delete;

    unsigned short number() const { return number_; }

private:
    int lock_ = -1;
    unsigned short number_ = 0;
    std::string file_;
};

}  // namespace tests::support
