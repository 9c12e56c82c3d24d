#include "tests/support/ports.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>

namespace tests::support {

namespace {

namespace fs = std::filesystem;

// The inodes of the sockets a process holds ("socket:[N]" links under fd/).
std::set<std::string> socket_inodes(const std::string& proc) {
    std::set<std::string> inodes;
    std::error_code ec;
    for (const auto& fd : fs::directory_iterator(proc + "/fd", ec)) {
        std::error_code link_ec;
        const std::string target = fs::read_symlink(fd.path(), link_ec).string();
        if (!link_ec && target.starts_with("socket:[") && target.ends_with("]"))
            inodes.insert(target.substr(8, target.size() - 9));
    }
    return inodes;
}

// Ports of the listening TCP sockets `pid` holds and this program does not:
// a child may still hold the test program's sockets between fork and exec.
std::set<unsigned short> own_listening_ports(pid_t pid) {
    const std::string proc = "/proc/" + std::to_string(pid);
    std::set<std::string> inodes = socket_inodes(proc);
    for (const auto& shared : socket_inodes("/proc/self")) inodes.erase(shared);
    std::set<unsigned short> ports;
    if (inodes.empty()) return ports;
    for (const char* table : {"/net/tcp", "/net/tcp6"}) {
        std::ifstream in(proc + table);
        std::string line;
        std::getline(in, line);  // the heading
        while (std::getline(in, line)) {
            // sl local_address rem_address st tx:rx tr:when retrnsmt uid timeout inode
            std::istringstream fields(line);
            std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
            fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
            constexpr const char* listen_state = "0A";
            if (state != listen_state || !inodes.contains(inode)) continue;
            const auto colon = local.rfind(':');
            if (colon == std::string::npos) continue;
            ports.insert(static_cast<unsigned short>(std::stoul(local.substr(colon + 1), nullptr, 16)));
        }
    }
    return ports;
}

sockaddr_in loopback(unsigned short port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    return addr;
}

// Whether a server could bind the port now (servers ask for address reuse, so
// connections of an earlier one in TIME_WAIT do not count).
bool bindable(unsigned short port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    const sockaddr_in addr = loopback(port);
    const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return bound;
}

// Ports the kernel never chooses by itself: below its ephemeral range (and
// above the usual services' ports), or else above it.
std::pair<unsigned, unsigned> reservable_range() {
    unsigned low = 32768, high = 60999;
    std::ifstream("/proc/sys/net/ipv4/ip_local_port_range") >> low >> high;
    constexpr unsigned services_below = 10000, wanted = 2000;
    if (low >= services_below + wanted) return {services_below, low - 1};
    if (high + wanted <= 65535) return {high + 1, 65535};
    throw std::runtime_error("no loopback ports outside the kernel's ephemeral range to reserve");
}

// Lock files shared by every test program of every user, like /tmp itself.
std::string lock_dir() {
    const fs::path dir = fs::temp_directory_path() / "test-ports";
    std::error_code ec;
    if (fs::create_directory(dir, ec)) fs::permissions(dir, fs::perms::all | fs::perms::sticky_bit, ec);
    return dir.string();
}

}  // namespace

std::optional<unsigned short> own_listening_port(pid_t pid) {
    const auto ports = own_listening_ports(pid);
    if (ports.size() > 1) throw std::runtime_error("process " + std::to_string(pid) + " listens on more than one port");
    if (ports.empty()) return std::nullopt;
    return *ports.begin();
}

bool listens_on(pid_t pid, unsigned short port) { return own_listening_ports(pid).contains(port); }

unsigned short closed_port() {
    static const unsigned short port = [] {
        // Never closed: the port stays taken until the program ends.
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr = loopback(0);
        socklen_t length = sizeof addr;
        if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length) != 0)
            throw std::runtime_error("cannot hold a closed port");
        return ntohs(addr.sin_port);
    }();
    return port;
}

ReservedPort::ReservedPort() {
    const auto [low, high] = reservable_range();
    const std::string dir = lock_dir();
    std::random_device seed;
    std::uniform_int_distribution<unsigned> pick(low, high);
    constexpr int attempts = 200;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        const auto port = static_cast<unsigned short>(pick(seed));
        const std::string file = dir + "/" + std::to_string(port);
        int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (fd < 0) continue;
        (void)::fchmod(fd, 0666);  // for other users' test programs; only the owner may change it
        // The file may have been removed by its last owner after we opened it:
        // a lock on it then reserves nothing.
        struct stat locked {
        }, named{};
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &locked) == 0 && ::stat(file.c_str(), &named) == 0 &&
            locked.st_ino == named.st_ino && locked.st_dev == named.st_dev && bindable(port)) {
            lock_ = fd;
            number_ = port;
            file_ = file;
            return;
        }
        ::close(fd);
    }
    throw std::runtime_error("no loopback port could be reserved in " + std::to_string(attempts) + " attempts");
}

ReservedPort::~ReservedPort() {
    // Removed while still locked, so the next owner locks a file of its own.
    ::unlink(file_.c_str());
    ::close(lock_);
}

}  // namespace tests::support
