#include "framework/client/transport.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace framework::client::detail {

std::optional<Target> target_of(const boost::urls::url& u, std::string& why) {
    Target t;
    if (u.scheme_id() == boost::urls::scheme::https)
        t.tls = true;
    else if (u.scheme_id() != boost::urls::scheme::http) {
        why = "unsupported URL scheme in " + std::string(u.buffer());
        return std::nullopt;
    }
    if (!u.has_authority() || u.host_address().empty()) {
        why = "no host in URL " + std::string(u.buffer());
        return std::nullopt;
    }
    t.host = u.host_type() == boost::urls::host_type::ipv6 ? u.host_ipv6_address().to_string()
                                                           : std::string(u.host_address());
    if (u.has_port()) {
        auto n = u.port_number();
        if (n == 0) {
            why = "invalid port in URL " + std::string(u.buffer());
            return std::nullopt;
        }
        t.port = n;
    } else {
        t.port = t.tls ? 443 : 80;
    }
    t.host_header = std::string(u.encoded_host_and_port());
    t.key = t.tls ? "https://" : "http://";
    t.key += t.host_header;
    if (!u.has_port()) {
        t.key += ':';
        t.key += std::to_string(t.port);
    }
    return t;
}

bool Transport::rebind(asio::any_io_executor ex) {
    error_code ec;
    auto& s = stream_->socket();
    const auto protocol = s.local_endpoint(ec).protocol();
    if (ec) return false;
    const auto fd = s.release(ec);
    if (ec) return false;
    tcp::socket moved(ex);
    moved.assign(protocol, fd, ec);
    if (ec) {
        ::close(fd);
        return false;
    }
    stream_.emplace(std::move(moved));
    receive_timeout_ = std::chrono::milliseconds(0);  // the reactor keeps the descriptor non-blocking
    return true;
}

error_code Transport::connect_inline(const std::vector<tcp::endpoint>& endpoints,
                                     std::chrono::milliseconds answer_timeout) {
    auto& sock = socket();
    error_code ec, last = asio::error::host_not_found;
    bool connected = false;
    for (const auto& ep : endpoints) {
        if (sock.is_open()) sock.close(ec);
        sock.open(ep.protocol(), ec);
        if (ec) {
            last = ec;
            continue;
        }
        sock.non_blocking(true, ec);
        int r;
        do r = ::connect(sock.native_handle(), ep.data(), static_cast<socklen_t>(ep.size()));
        while (r < 0 && errno == EINTR);
        ec = r == 0 ? error_code{} : error_code(errno, boost::system::system_category());
        if (ec == asio::error::would_block || ec == asio::error::in_progress) {
            if (wait(POLLOUT, ec)) {
                int err = 0;
                socklen_t len = sizeof err;
                ::getsockopt(sock.native_handle(), SOL_SOCKET, SO_ERROR, &err, &len);
                ec = err ? error_code(err, boost::system::system_category()) : error_code{};
            }
        }
        if (!ec) {
            connected = true;
            break;
        }
        last = ec;
        if (ec == asio::error::timed_out) break;
    }
    if (!connected) return last;
    // From here every inline send and receive says for itself whether it
    // may wait; the one that waits for an answer is bounded by this.
    if (answer_timeout.count() > 0) {
        const auto ms = answer_timeout.count();
        timeval limit{.tv_sec = static_cast<time_t>(ms / 1000), .tv_usec = static_cast<suseconds_t>(ms % 1000 * 1000)};
        if (::setsockopt(sock.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit) == 0) {
            sock.non_blocking(false, ec);
            if (!ec) receive_timeout_ = answer_timeout;
        }
    }
    return {};
}

std::size_t Transport::read_inline(asio::mutable_buffer into, error_code& ec) {
    ec = {};
    if (into.size() == 0) return 0;
    // Right after a request went out the answer cannot be there yet:
    // wait for it in the receive itself when the socket's time-out ends
    // no later than the deadline, else with poll() first.
    int flags = MSG_DONTWAIT;
    if (answer_pending_) {
        answer_pending_ = false;
        if (receive_timeout_.count() > 0 && Clock::now() + receive_timeout_ <= deadline_ + std::chrono::milliseconds(1))
            flags = 0;
        else if (!wait(POLLIN, ec))
            return 0;
    }
    for (;;) {
        ssize_t n = ::recv(socket().native_handle(), into.data(), into.size(), flags);
        if (n > 0) return static_cast<std::size_t>(n);
        if (n == 0) {
            ec = asio::error::eof;
            return 0;
        }
        const int e = errno;
        // A blocking receive that timed out or was interrupted: the
        // deadline decides from here on.
        flags = MSG_DONTWAIT;
        if (e == EINTR) continue;
        if (e != EAGAIN && e != EWOULDBLOCK) {
            ec = error_code(e, boost::system::system_category());
            return 0;
        }
        if (!wait(POLLIN, ec)) return 0;
    }
}

std::size_t Transport::write_inline(iovec* parts, std::size_t count, error_code& ec) {
    iovec* at = parts;
    iovec* const end = parts + count;
    std::size_t done = 0;
    ec = {};
    while (at != end) {
        msghdr m{};
        m.msg_iov = at;
        m.msg_iovlen = static_cast<decltype(m.msg_iovlen)>(end - at);
        ssize_t n = ::sendmsg(socket().native_handle(), &m, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0) {
            const int e = errno;
            if (e == EINTR) continue;
            if (e == EAGAIN || e == EWOULDBLOCK) {
                if (!wait(POLLOUT, ec)) return done;
                continue;
            }
            ec = error_code(e, boost::system::system_category());
            return done;
        }
        auto left = static_cast<std::size_t>(n);
        done += left;
        answer_pending_ = true;
        while (at != end && left >= at->iov_len) left -= (at++)->iov_len;
        if (at != end) {
            at->iov_base = static_cast<char*>(at->iov_base) + left;
            at->iov_len -= left;
        }
    }
    return done;
}

bool Transport::wait(short events, error_code& ec) {
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now()).count();
        if (left <= 0) {
            ec = asio::error::timed_out;
            return false;
        }
        pollfd p{.fd = socket().native_handle(), .events = events, .revents = 0};
        int r = ::poll(&p, 1, static_cast<int>(std::min<long long>(left + 1, 1 << 30)));
        if (r > 0) {
            ec = {};
            return true;
        }
        if (r < 0 && errno != EINTR) {
            ec = error_code(errno, boost::system::system_category());
            return false;
        }
    }
}

}  // namespace framework::client::detail
