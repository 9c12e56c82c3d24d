#pragma once
// Internal to the client: where a request goes, and the socket of one
// kept-alive connection with the two ways an exchange waits on it.
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/url/url.hpp>

#include <sys/uio.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace framework::client::detail {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using boost::system::error_code;

// Where a request goes; the key names the pool of kept-alive connections.
struct Target {
    bool tls = false;
    std::string host;         // as given to the resolver and to SNI (no brackets)
    std::string host_header;  // as sent in Host
    std::uint16_t port = 0;
    std::string key;
};

// The target of an absolute http(s) URL, or nothing with the reason in `why`.
std::optional<Target> target_of(const boost::urls::url& u, std::string& why);

// The socket of one connection. Either side may run an exchange on it; only
// how the reads and writes wait differs:
// - inline (blocking calls): each operation is done at once on the calling
//   thread with non-blocking system calls and poll() against the deadline,
//   so no reactor and no other thread is involved. The wait for an answer right
//   after a request went out is a single blocking receive bounded by the
//   socket's receive time-out (see connect_inline), saving the poll() round
//   trip on every call.
// - on the loop (asynchronous sends): through the reactor of the event loop
//   the socket is registered with, time-outs by beast's stream timer.
// Touched by one exchange at a time: the pool hands it over under its lock.
class Transport {
public:
    using executor_type = asio::any_io_executor;
    using lowest_layer_type = tcp::socket;

    explicit Transport(asio::any_io_executor ex) : stream_(std::in_place, std::move(ex)) {}

    tcp::socket& socket() noexcept { return stream_->socket(); }
    beast::tcp_stream& stream() noexcept { return *stream_; }
    lowest_layer_type& lowest_layer() noexcept { return stream_->socket(); }
    const lowest_layer_type& lowest_layer() const noexcept { return stream_->socket(); }
    executor_type get_executor() noexcept { return stream_->get_executor(); }

    void run_inline(bool on) noexcept { inline_ = on; }
    bool is_inline() const noexcept { return inline_; }

    // Everything from now on must be done by `at`.
    void deadline(Clock::time_point at) {
        deadline_ = at;
        if (!inline_) stream_->expires_at(at);
    }
    void no_deadline() {
        if (!inline_) stream_->expires_never();
    }
    // The receive time-out set on the socket; zero while none is set.
    void receive_timeout(std::chrono::milliseconds t) noexcept { receive_timeout_ = t; }

    // Moves the open socket onto another executor (an event loop), keeping
    // the connection. False when it cannot be moved; it is closed then.
    bool rebind(asio::any_io_executor ex);

    // On the loop.
    template <class Buffers, class Token>
    auto async_read_some(const Buffers& buffers, Token&& token) {
        return stream_->async_read_some(buffers, std::forward<Token>(token));
    }
    template <class Buffers, class Token>
    auto async_write_some(const Buffers& buffers, Token&& token) {
        return stream_->async_write_some(buffers, std::forward<Token>(token));
    }

    // Inline.
    template <class Buffers>
    std::size_t read_some(const Buffers& buffers, error_code& ec) {
        return read_inline(first_of(buffers), ec);
    }
    template <class Buffers>
    std::size_t write_some(const Buffers& buffers, error_code& ec) {
        return write_pieces(buffers, ec);
    }
    template <class Buffers>
    std::size_t read_some(const Buffers& buffers) {
        error_code ec;
        auto n = read_inline(first_of(buffers), ec);
        if (ec) throw boost::system::system_error(ec);
        return n;
    }
    template <class Buffers>
    std::size_t write_some(const Buffers& buffers) {
        error_code ec;
        auto n = write_pieces(buffers, ec);
        if (ec) throw boost::system::system_error(ec);
        return n;
    }

    // Connects to the first endpoint that answers within the deadline, on
    // the calling thread (asio's blocking connect would wait without limit).
    error_code connect_inline(const std::vector<tcp::endpoint>& endpoints, std::chrono::milliseconds answer_timeout);

private:
    template <class Buffers>
    static asio::mutable_buffer first_of(const Buffers& buffers) {
        for (auto it = asio::buffer_sequence_begin(buffers); it != asio::buffer_sequence_end(buffers); ++it)
            if (asio::mutable_buffer b(*it); b.size() != 0) return b;
        return {};
    }
    template <class Buffers>
    std::size_t write_pieces(const Buffers& buffers, error_code& ec) {
        constexpr std::size_t max_parts = 16;
        iovec parts[max_parts];
        std::size_t count = 0;
        for (auto it = asio::buffer_sequence_begin(buffers);
             it != asio::buffer_sequence_end(buffers) && count < max_parts; ++it)
            if (asio::const_buffer b(*it); b.size() != 0) parts[count++] = {const_cast<void*>(b.data()), b.size()};
        return write_inline(parts, count, ec);
    }

    std::size_t read_inline(asio::mutable_buffer into, error_code& ec);
    // Sends the whole sequence with as few system calls as the socket
    // allows: one, unless the send buffer is full. Returns the bytes handed
    // to the kernel, also on failure. The pieces are used up.
    std::size_t write_inline(iovec* parts, std::size_t count, error_code& ec);
    // Waits until the socket is ready for `events` or the deadline passes.
    bool wait(short events, error_code& ec);

    std::optional<beast::tcp_stream> stream_;  // re-made only by rebind
    bool inline_ = false;
    Clock::time_point deadline_{};
    std::chrono::milliseconds receive_timeout_{0};
    bool answer_pending_ = false;
};

// One kept-alive connection, pooled and shared by both sides. Not movable:
// the TLS layer refers to the transport.
struct Connection {
    Connection(asio::any_io_executor ex, ssl::context* tls_context, bool loop)
        : transport(std::move(ex)), on_loop(loop) {
        if (tls_context) tls.emplace(transport, *tls_context);
        // Reads take what the buffer has room for: room for a usual answer
        // in one receive (only the part written to becomes resident).
        buffer.reserve(read_room);
    }
    static constexpr std::size_t read_room = 16 * 1024;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    Transport transport;
    std::optional<ssl::stream<Transport&>> tls;
    beast::flat_buffer buffer;
    std::string out;  // the serialised request head, kept to reuse its storage
    bool on_loop;     // the socket is registered with an event loop (else with the client's idle context)
    Clock::time_point idle_since{};  // when it last went back to the pool
};

}  // namespace framework::client::detail
