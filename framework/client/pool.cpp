#include "framework/client/pool.hpp"

#include <sys/socket.h>

#include <cerrno>

namespace framework::client::detail {

namespace {

// True when an idle kept-alive socket still looks usable: nothing to read
// (a FIN, a reset or stray bytes all mean the peer is done with it).
bool idle_socket_usable(int fd) {
    char c;
    for (;;) {
        ssize_t n = ::recv(fd, &c, 1, MSG_PEEK | MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) continue;
        return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
}

// How long a connection back in the pool is taken again without a probe.
constexpr std::chrono::milliseconds probe_after{1};

}  // namespace

std::unique_ptr<Connection> Pool::Host::take() {
    for (;;) {
        std::unique_ptr<Connection> c;
        {
            std::lock_guard lock(mutex_);
            if (idle_.empty()) return nullptr;
            c = std::move(idle_.back());  // the most recently used one is the least likely closed
            idle_.pop_back();
        }
        if (c->buffer.size() != 0) continue;
        // One that went back a moment ago was in use then: a peer that
        // closes kept-alive connections does so after they sat idle, and
        // the probe is a system call on every call.
        if (Clock::now() - c->idle_since < probe_after || idle_socket_usable(c->transport.socket().native_handle()))
            return c;
    }
}

void Pool::Host::put(std::unique_ptr<Connection> c) {
    c->idle_since = Clock::now();
    std::unique_lock lock(mutex_);
    if (idle_.size() < max_idle_) {
        idle_.push_back(std::move(c));
        return;
    }
    lock.unlock();  // closing the surplus one needs no lock
}

Pool::Host& Pool::host(const std::string& key) {
    std::lock_guard lock(mutex_);
    auto& h = hosts_[key];
    if (!h) h = std::make_unique<Host>(max_per_host_);
    return *h;
}

}  // namespace framework::client::detail
