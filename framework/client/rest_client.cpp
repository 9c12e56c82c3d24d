#include "framework/client/rest_client.hpp"

// GCC 12 reports asio's coroutine frame allocator as mismatched; it is not.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>
#include <boost/url/parse.hpp>

#include "framework/log/log.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <coroutine>
#include <deque>
#include <mutex>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

namespace framework::client {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using boost::system::error_code;

namespace {

const framework::log::Logger& client_logger() {
    static const auto logger = framework::log::get("framework.client.RestClient");
    return logger;
}

// Where a request goes; the key names the pool of kept-alive connections.
struct Target {
    bool tls = false;
    std::string host;         // as given to the resolver and to SNI (no brackets)
    std::string host_header;  // as sent in Host
    std::uint16_t port = 0;
    std::string key;
};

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
    t.key = (t.tls ? "https://" : "http://") + t.host_header + (u.has_port() ? "" : ":" + std::to_string(t.port));
    return t;
}

std::string request_target(const boost::urls::url& u) {
    std::string target(u.encoded_path());
    if (target.empty()) target = "/";
    if (u.has_query()) {
        target += '?';
        target += u.encoded_query();
    }
    return target;
}

bool is_ssl_error(const error_code& ec) {
    return ec.category() == asio::error::get_ssl_category() || ec == ssl::error::stream_truncated;
}

// Failure of a finished connect or handshake attempt.
ExchangeFailure connect_failure(const Target& t, const error_code& ec, std::chrono::milliseconds limit) {
    if (ec == asio::error::timed_out || ec == beast::error::timeout)
        return {FailureKind::timeout,
                "connect to " + t.key + " timed out after " + std::to_string(limit.count()) + " ms"};
    if (is_ssl_error(ec)) return {FailureKind::tls, "TLS handshake with " + t.key + " failed: " + ec.message()};
    return {FailureKind::connect, "connect to " + t.key + " failed: " + ec.message()};
}

ExchangeFailure exchange_failure(const Target& t, const error_code& ec, std::chrono::milliseconds limit) {
    if (ec == asio::error::timed_out || ec == beast::error::timeout)
        return {FailureKind::timeout,
                "no complete answer from " + t.key + " within " + std::to_string(limit.count()) + " ms"};
    if (ec == http::error::end_of_stream || ec == http::error::partial_message || ec == asio::error::eof ||
        ec == asio::error::connection_reset || ec == asio::error::broken_pipe || ec == ssl::error::stream_truncated)
        return {FailureKind::closed,
                "connection to " + t.key + " closed before the answer was complete: " + ec.message()};
    if (ec == http::error::body_limit || ec == http::error::header_limit)
        return {FailureKind::protocol, "answer from " + t.key + " too large: " + ec.message()};
    if (ec.category() == http::make_error_code(http::error::bad_version).category())
        return {FailureKind::protocol, "invalid HTTP answer from " + t.key + ": " + ec.message()};
    if (is_ssl_error(ec)) return {FailureKind::tls, "TLS failure with " + t.key + ": " + ec.message()};
    return {FailureKind::io, "exchange with " + t.key + " failed: " + ec.message()};
}

bool peer_gone_before_write(const error_code& ec) {
    return ec == asio::error::broken_pipe || ec == asio::error::connection_reset || ec == asio::error::eof ||
           ec == ssl::error::stream_truncated;
}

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

// Takes the parsed answer apart; `res` is left empty.
Result make_result(http::response<http::string_body>& res) {
    const int status = static_cast<int>(res.result_int());
    auto& fields = static_cast<http::fields&>(res.base());
    // Built in place: the parsed fields move into the answer once, with no
    // copy per header.
    Result result;
    auto fill = [&](auto& answer) {
        answer.status = status;
        if constexpr (!std::is_same_v<std::decay_t<decltype(answer)>, EmptyAnswer>) {
            if (auto it = fields.find(http::field::content_type); it != fields.end())
                answer.content_type.emplace(it->value());
            answer.body = std::move(res.body());
        }
        answer.headers.fields() = std::move(fields);
    };
    if (status >= 400)
        fill(result.emplace<ErrorAnswer>());
    else if (res.body().empty())
        fill(result.emplace<EmptyAnswer>());
    else
        fill(std::get<BodyAnswer>(result));
    return result;
}

// CR, LF or NUL in a header would let a value start a header or a request of its own.
bool header_text_ok(std::string_view text) noexcept {
    return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

// "Name: value" lines of a field list, as they go on the wire.
template <class Fields>
void append_fields(std::string& out, const Fields& fields) {
    using namespace std::string_view_literals;
    for (const auto& field : fields) {
        const auto name = field.name_string();
        const auto value = field.value();
        out.append(name.data(), name.size());
        out += ": "sv;
        out.append(value.data(), value.size());
        out += "\r\n"sv;
    }
}

// Writes the request head exactly as beast's serializer does (start line,
// the fields as stored, blank line) into `out`, reusing its storage.
void write_head(const http::request<http::string_body>& req, std::string& out) {
    using namespace std::string_view_literals;
    const auto method = req.method_string();
    const auto target = req.target();
    const unsigned version = req.version();
    out.clear();
    out.append(method.data(), method.size());
    out += ' ';
    out.append(target.data(), target.size());
    const char tail[] = {' ',
                         'H',
                         'T',
                         'T',
                         'P',
                         '/',
                         static_cast<char>('0' + version / 10),
                         '.',
                         static_cast<char>('0' + version % 10),
                         '\r',
                         '\n'};
    out.append(tail, sizeof tail);
    append_fields(out, req);
    out += "\r\n"sv;
}

// ---- one connection ------------------------------------------------------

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
    bool rebind(asio::any_io_executor ex) {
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
        return read_inline(buffers, ec);
    }
    template <class Buffers>
    std::size_t write_some(const Buffers& buffers, error_code& ec) {
        return write_inline(buffers, ec);
    }
    template <class Buffers>
    std::size_t read_some(const Buffers& buffers) {
        error_code ec;
        auto n = read_inline(buffers, ec);
        if (ec) throw boost::system::system_error(ec);
        return n;
    }
    template <class Buffers>
    std::size_t write_some(const Buffers& buffers) {
        error_code ec;
        auto n = write_inline(buffers, ec);
        if (ec) throw boost::system::system_error(ec);
        return n;
    }

    // Connects to the first endpoint that answers within the deadline, on
    // the calling thread (asio's blocking connect would wait without limit).
    error_code connect_inline(const std::vector<tcp::endpoint>& endpoints, std::chrono::milliseconds answer_timeout) {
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
            timeval limit{.tv_sec = static_cast<time_t>(ms / 1000),
                          .tv_usec = static_cast<suseconds_t>(ms % 1000 * 1000)};
            if (::setsockopt(sock.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit) == 0) {
                sock.non_blocking(false, ec);
                if (!ec) receive_timeout_ = answer_timeout;
            }
        }
        return {};
    }

private:
    template <class Buffers>
    std::size_t read_inline(const Buffers& buffers, error_code& ec) {
        asio::mutable_buffer into;
        for (auto it = asio::buffer_sequence_begin(buffers); it != asio::buffer_sequence_end(buffers); ++it)
            if (asio::mutable_buffer b(*it); b.size() != 0) {
                into = b;
                break;
            }
        ec = {};
        if (into.size() == 0) return 0;
        // Right after a request went out the answer cannot be there yet:
        // wait for it in the receive itself when the socket's time-out ends
        // no later than the deadline, else with poll() first.
        int flags = MSG_DONTWAIT;
        if (answer_pending_) {
            answer_pending_ = false;
            if (receive_timeout_.count() > 0 &&
                Clock::now() + receive_timeout_ <= deadline_ + std::chrono::milliseconds(1))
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

    // Sends the whole sequence with as few system calls as the socket
    // allows: one, unless the send buffer is full. Returns the bytes handed
    // to the kernel, also on failure.
    template <class Buffers>
    std::size_t write_inline(const Buffers& buffers, error_code& ec) {
        constexpr std::size_t max_parts = 16;
        iovec parts[max_parts];
        std::size_t count = 0;
        for (auto it = asio::buffer_sequence_begin(buffers);
             it != asio::buffer_sequence_end(buffers) && count < max_parts; ++it)
            if (asio::const_buffer b(*it); b.size() != 0) parts[count++] = {const_cast<void*>(b.data()), b.size()};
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

    // Waits until the socket is ready for `events` or the deadline passes.
    bool wait(short events, error_code& ec) {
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
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    Transport transport;
    std::optional<ssl::stream<Transport&>> tls;
    beast::flat_buffer buffer;
    std::string out;  // the serialised request head, kept to reuse its storage
    bool on_loop;     // the socket is registered with an event loop (else with the client's idle context)
};

// Kept-alive connections by host. Thread-safe.
class Pool {
public:
    // The idle connections of one host, with a lock of their own so callers
    // to different hosts do not wait on each other.
    class Host {
    public:
        explicit Host(std::size_t max_idle) : max_idle_(max_idle) {}

        // A kept-alive connection that the peer has not closed, or null.
        std::unique_ptr<Connection> take() {
            for (;;) {
                std::unique_ptr<Connection> c;
                {
                    std::lock_guard lock(mutex_);
                    if (idle_.empty()) return nullptr;
                    c = std::move(idle_.back());  // the most recently used one is the least likely closed
                    idle_.pop_back();
                }
                if (c->buffer.size() == 0 && idle_socket_usable(c->transport.socket().native_handle())) return c;
            }
        }

        void put(std::unique_ptr<Connection> c) {
            std::unique_lock lock(mutex_);
            if (idle_.size() < max_idle_) {
                idle_.push_back(std::move(c));
                return;
            }
            lock.unlock();  // closing the surplus one needs no lock
        }

    private:
        std::size_t max_idle_;
        std::mutex mutex_;
        std::vector<std::unique_ptr<Connection>> idle_;
    };

    explicit Pool(std::size_t max_per_host) : max_per_host_(max_per_host) {}

    // Hosts are never dropped, so the reference stays valid for the pool's life.
    Host& host(const std::string& key) {
        std::lock_guard lock(mutex_);
        auto& h = hosts_[key];
        if (!h) h = std::make_unique<Host>(max_per_host_);
        return *h;
    }

private:
    std::size_t max_per_host_;
    std::mutex mutex_;
    std::unordered_map<std::string, std::unique_ptr<Host>> hosts_;
};

struct Prepared {
    // The client's own base target, or `other`: no shared count is touched
    // per call for the usual case.
    const Target* target = nullptr;
    std::shared_ptr<const Target> other{};
    // A request whose headers leave the framing (Host, Content-Length,
    // Transfer-Encoding) to the client: its head is written straight from
    // `source`, exactly as the message would serialise, without building it.
    bool direct = false;
    OutboundRequest source{};                    // when direct
    http::request<http::string_body> message{};  // when not direct
    bool head = false;
    bool add_content_type = false;  // Content-Type from source.content_type
    bool add_length = false;        // Content-Length of the body

    const std::string& body() const noexcept { return direct ? source.body : message.body(); }
};

// The head of a direct request: what write_head gives for the message that
// RestClient::Impl::prepare would build from the same request.
void write_direct_head(const Prepared& p, std::string& out) {
    using namespace std::string_view_literals;
    const auto& r = p.source;
    out.clear();
    out += r.method;
    out += ' ';
    const auto path = r.url.encoded_path();
    if (path.empty())
        out += '/';
    else
        out.append(path.data(), path.size());
    if (r.url.has_query()) {
        const auto query = r.url.encoded_query();
        out += '?';
        out.append(query.data(), query.size());
    }
    out += " HTTP/1.1\r\n"sv;
    append_fields(out, r.headers.fields());
    out += "Host: "sv;
    out += p.target->host_header;
    out += "\r\n"sv;
    if (p.add_content_type) {
        out += "Content-Type: "sv;
        out += *r.content_type;
        out += "\r\n"sv;
    }
    if (p.add_length) {
        char digits[24];
        auto end = std::to_chars(digits, digits + sizeof digits, r.body.size()).ptr;
        out += "Content-Length: "sv;
        out.append(digits, end);
        out += "\r\n"sv;
    }
    out += "\r\n"sv;
}

struct Waiting {
    Prepared prepared;
    Completion done;
};

Result failure_of(std::exception_ptr e) {
    try {
        std::rethrow_exception(e);
    } catch (const std::exception& x) {
        return ExchangeFailure{FailureKind::io, std::string("outbound exchange failed: ") + x.what()};
    } catch (...) {
        return ExchangeFailure{FailureKind::io, "outbound exchange failed"};
    }
}

// A strand over one of the event loops. Over a plain io_context it is small
// enough for any_io_executor to hold in place, so copies share no count of
// their own across threads.
asio::any_io_executor strand_on(const asio::any_io_executor& ex) {
    if (const auto* io = ex.target<asio::io_context::executor_type>()) return asio::make_strand(*io);
    return asio::make_strand(ex);
}

// A coroutine that runs to its end inside the call that starts it: every
// operation it awaits is already complete. The blocking side runs the
// exchange as one of these, the asynchronous side as an asio::awaitable.
template <class T>
class Sync {
public:
    struct promise_type {
        std::optional<T> value;
        std::exception_ptr error;
        Sync get_return_object() noexcept { return Sync(std::coroutine_handle<promise_type>::from_promise(*this)); }
        std::suspend_never initial_suspend() noexcept { return {}; }
        std::suspend_always final_suspend() noexcept { return {}; }
        template <class U>
        void return_value(U&& v) {
            value.emplace(std::forward<U>(v));
        }
        void unhandled_exception() noexcept { error = std::current_exception(); }
    };
    Sync(Sync&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
    Sync& operator=(Sync&&) = delete;
    ~Sync() {
        if (handle_) handle_.destroy();
    }

    T get() {
        auto& p = handle_.promise();
        if (p.error) std::rethrow_exception(p.error);
        return std::move(*p.value);
    }
    bool await_ready() const noexcept { return true; }
    void await_suspend(std::coroutine_handle<>) const noexcept {}
    T await_resume() { return get(); }

private:
    explicit Sync(std::coroutine_handle<promise_type> h) noexcept : handle_(h) {}
    std::coroutine_handle<promise_type> handle_;
};

// The outcome of an operation already done, to co_await like a pending one.
template <class T>
struct Ready {
    T value;
    bool await_ready() const noexcept { return true; }
    void await_suspend(std::coroutine_handle<>) const noexcept {}
    T await_resume() { return std::move(value); }
};

using Parser = http::response_parser<http::string_body>;

// How the exchange waits on the blocking side: every operation on the
// calling thread, at once (see Transport).
struct Inline {
    template <class T>
    using Task = Sync<T>;
    static constexpr bool on_loop = false;
    asio::io_context* resolver_context;

    Ready<std::tuple<error_code, tcp::resolver::results_type>> resolve(const Target& t) {
        error_code ec;
        tcp::resolver resolver(*resolver_context);
        auto results = resolver.resolve(t.host, std::to_string(t.port), ec);
        return {{ec, std::move(results)}};
    }
    Ready<std::tuple<error_code>> connect(Transport& transport, const std::vector<tcp::endpoint>& endpoints,
                                          std::chrono::milliseconds answer_timeout) {
        return {{transport.connect_inline(endpoints, answer_timeout)}};
    }
    Ready<std::tuple<error_code>> handshake(ssl::stream<Transport&>& tls) {
        error_code ec;
        tls.handshake(ssl::stream_base::client, ec);
        return {{ec}};
    }
    template <class Stream, class Buffers>
    Ready<std::tuple<error_code, std::size_t>> write(Stream& stream, const Buffers& buffers) {
        error_code ec;
        const auto n = asio::write(stream, buffers, ec);
        return {{ec, n}};
    }
    template <class Stream>
    Ready<std::tuple<error_code, std::size_t>> read(Stream& stream, beast::flat_buffer& buffer, Parser& parser) {
        error_code ec;
        const auto n = http::read(stream, buffer, parser, ec);
        return {{ec, n}};
    }
};

// How the exchange waits on the asynchronous side: through the reactor of
// the connection's event loop.
struct OnLoop {
    template <class T>
    using Task = asio::awaitable<T>;
    static constexpr bool on_loop = true;
    static constexpr auto token = asio::as_tuple(asio::use_awaitable);

    auto resolve(const Target& t, tcp::resolver& resolver) {
        return resolver.async_resolve(t.host, std::to_string(t.port), token);
    }
    auto connect(Transport& transport, const std::vector<tcp::endpoint>& endpoints, std::chrono::milliseconds) {
        return transport.stream().async_connect(endpoints, token);
    }
    auto handshake(ssl::stream<Transport&>& tls) { return tls.async_handshake(ssl::stream_base::client, token); }
    template <class Stream, class Buffers>
    auto write(Stream& stream, const Buffers& buffers) {
        return asio::async_write(stream, buffers, token);
    }
    template <class Stream>
    auto read(Stream& stream, beast::flat_buffer& buffer, Parser& parser) {
        return http::async_read(stream, buffer, parser, token);
    }
};

}  // namespace

// Shared by every calling thread and the event loops: all but the pool (its
// own locks) and the asynchronous queue (async_mutex) is fixed once built.
struct RestClient::Impl : std::enable_shared_from_this<RestClient::Impl> {
    Impl(boost::urls::url base, ClientSettings s)
        : base_url(std::move(base)), settings(std::move(s)), hooks(sorted(std::move(settings.hooks))),
          tls_context(ssl::context::tls_client), pool(settings.max_idle_per_host) {
        std::string why;
        base_target = std::make_shared<const Target>(*target_of(base_url, why));
        base_host = &pool.host(base_target->key);
        tls_context.set_default_verify_paths();
        tls_context.set_verify_mode(ssl::verify_peer);
        settings.hooks.clear();
    }

    static std::vector<Hook> sorted(std::vector<Hook> list) {
        std::stable_sort(list.begin(), list.end(),
                         [](const Hook& a, const Hook& b) { return a.priority < b.priority; });
        return list;
    }

    boost::urls::url base_url;
    std::shared_ptr<const Target> base_target;
    ClientSettings settings;  // its `hooks` are moved out into `hooks`
    // Lower priorities first, equal ones in the order given; fixed for the
    // client's life, so every thread reads it without a lock.
    const std::vector<Hook> hooks;
    // Sockets made by blocking calls are registered here; nobody runs it,
    // they are driven inline (see Transport).
    asio::io_context idle_context{1};
    ssl::context tls_context;
    Pool pool;
    Pool::Host* base_host = nullptr;

    Pool::Host& host(const Target& t) { return &t == base_target.get() ? *base_host : pool.host(t.key); }

    std::mutex async_mutex;
    std::size_t in_flight = 0;
    std::deque<Waiting> waiting;

    // Fills `p`, or says why the request cannot go out.
    std::optional<ExchangeFailure> prepare(OutboundRequest& r, Prepared& p);
    std::unique_ptr<Connection> fresh(asio::any_io_executor ex, const Target& t, bool loop) {
        return std::make_unique<Connection>(std::move(ex), t.tls ? &tls_context : nullptr, loop);
    }
    // The exchange both sides run, `Io` saying how it waits; `home` is where
    // new connections live.
    template <class Io>
    typename Io::template Task<Result> exchange(Io io, std::unique_ptr<Connection> conn, const Prepared& p,
                                                asio::any_io_executor home);
    template <class Io>
    typename Io::template Task<std::optional<ExchangeFailure>> connect(Io& io, Connection& conn, const Target& t);
    asio::awaitable<Result> exchange_owned(std::unique_ptr<Connection> conn, Prepared p, asio::any_io_executor home) {
        co_return co_await exchange(OnLoop{}, std::move(conn), p, std::move(home));
    }
    void start_async(Waiting w);
    void finish_async();
    void complete_later(Completion done, Result r);
};

std::optional<ExchangeFailure> RestClient::Impl::prepare(OutboundRequest& r, Prepared& p) {
    try {
        for (const auto& h : hooks) h.call(r);
    } catch (const std::exception& e) {
        return ExchangeFailure{FailureKind::preparation, std::string("request preparation failed: ") + e.what()};
    } catch (...) {
        return ExchangeFailure{FailureKind::preparation, "request preparation failed"};
    }
    // Most requests go where the base URL points: reuse its parsed target.
    if (r.url.scheme_id() == base_url.scheme_id() && r.url.encoded_authority() == base_url.encoded_authority()) {
        p.target = base_target.get();
    } else {
        std::string why;
        auto other = target_of(r.url, why);
        if (!other) return ExchangeFailure{FailureKind::preparation, why};
        p.other = std::make_shared<const Target>(std::move(*other));
        p.target = p.other.get();
    }

    for (const auto& [name, value] : r.headers) {
        if (name.empty() || !header_text_ok(name) || name.find_first_of(" \t:") != std::string_view::npos ||
            !header_text_ok(value))
            return ExchangeFailure{FailureKind::preparation, "invalid request header \"" + std::string(name) + "\""};
    }
    if (r.content_type && !header_text_ok(*r.content_type))
        return ExchangeFailure{FailureKind::preparation, "invalid content type"};
    auto verb = http::string_to_verb(r.method);
    if (verb == http::verb::unknown && (r.method.empty() || r.method.find_first_of(" \t\r\n") != std::string::npos))
        return ExchangeFailure{FailureKind::preparation, "invalid HTTP method \"" + r.method + "\""};
    p.head = verb == http::verb::head;
    if (verb == http::verb::trace && !r.body.empty())
        return ExchangeFailure{FailureKind::preparation, "a TRACE request cannot carry a body"};

    bool framing = false, has_content_type = false;
    for (const auto& field : r.headers.fields()) {
        const auto name = field.name();
        framing = framing || name == http::field::host || name == http::field::content_length ||
                  name == http::field::transfer_encoding;
        has_content_type = has_content_type || name == http::field::content_type;
    }
    if (!framing) {
        // The same choices as the message below: Host always, Content-Type
        // unless a header gives it, Content-Length as prepare_payload sets it.
        p.direct = true;
        p.add_content_type = r.content_type.has_value() && !has_content_type;
        p.add_length =
            !r.body.empty() || verb == http::verb::options || verb == http::verb::put || verb == http::verb::post;
        p.source = std::move(r);
        return std::nullopt;
    }

    try {
        auto& req = p.message;
        static_cast<http::fields&>(req.base()) = std::move(r.headers.fields());
        // Method and target live in the fields too: set them after the move.
        req.version(11);
        if (verb == http::verb::unknown)
            req.method_string(r.method);
        else
            req.method(verb);
        req.target(request_target(r.url));
        req.set(http::field::host, p.target->host_header);
        if (r.content_type && !req.count(http::field::content_type))
            req.set(http::field::content_type, *r.content_type);
        req.body() = std::move(r.body);
        req.prepare_payload();
    } catch (const std::exception& e) {
        return ExchangeFailure{FailureKind::preparation, std::string("request preparation failed: ") + e.what()};
    }
    return std::nullopt;
}

template <class Io>
typename Io::template Task<std::optional<ExchangeFailure>> RestClient::Impl::connect(Io& io, Connection& conn,
                                                                                     const Target& t) {
    auto& transport = conn.transport;
    error_code ec;
    std::vector<tcp::endpoint> endpoints;
    if (auto addr = asio::ip::make_address(t.host, ec); !ec) {
        endpoints.emplace_back(addr, t.port);
    } else {
        tcp::resolver::results_type results;
        if constexpr (Io::on_loop) {
            tcp::resolver resolver(transport.get_executor());
            std::tie(ec, results) = co_await io.resolve(t, resolver);
        } else {
            std::tie(ec, results) = co_await io.resolve(t);
        }
        if (ec) co_return ExchangeFailure{FailureKind::resolve, "unknown host " + t.host + ": " + ec.message()};
        for (const auto& e : results) endpoints.push_back(e.endpoint());
    }
    // One limit for the TCP connect and the TLS handshake together.
    transport.deadline(Clock::now() + settings.connect_timeout);
    ec = std::get<0>(co_await io.connect(transport, endpoints, settings.answer_timeout));
    if (ec) co_return connect_failure(t, ec, settings.connect_timeout);
    transport.socket().set_option(tcp::no_delay(true), ec);
    if (conn.tls) {
        const bool is_ip = (asio::ip::make_address(t.host, ec), !ec);
        if (!is_ip && !SSL_set_tlsext_host_name(conn.tls->native_handle(), t.host.c_str()))
            co_return ExchangeFailure{FailureKind::tls, "cannot set TLS server name " + t.host};
        conn.tls->set_verify_callback(ssl::host_name_verification(t.host), ec);
        ec = std::get<0>(co_await io.handshake(*conn.tls));
        if (ec) co_return connect_failure(t, ec, settings.connect_timeout);
    }
    co_return std::nullopt;
}

template <class Io>
typename Io::template Task<Result> RestClient::Impl::exchange(Io io, std::unique_ptr<Connection> conn,
                                                              const Prepared& p, asio::any_io_executor home) {
    const Target& t = *p.target;
    bool reused = conn != nullptr;
    for (int attempt = 0;; ++attempt) {
        if (!conn) conn = fresh(home, t, Io::on_loop);
        auto& transport = conn->transport;
        transport.run_inline(!Io::on_loop);
        if (!transport.socket().is_open())
            if (auto failure = co_await connect(io, *conn, t)) co_return std::move(*failure);

        transport.deadline(Clock::now() + settings.answer_timeout);
        if (p.direct)
            write_direct_head(p, conn->out);
        else
            write_head(p.message, conn->out);
        const std::string& body = p.body();
        std::tuple<error_code, std::size_t> wrote;
        if (conn->tls) {
            // One buffer, so one TLS record for a small request rather than one per piece.
            conn->out += body;
            wrote = co_await io.write(*conn->tls, asio::buffer(conn->out));
        } else {
            const std::array<asio::const_buffer, 2> pieces{asio::buffer(conn->out), asio::buffer(body)};
            wrote = co_await io.write(transport, pieces);
        }
        if (conn->out.capacity() > 64 * 1024) std::string().swap(conn->out);
        if (const error_code ec = std::get<0>(wrote)) {
            const std::size_t written = std::get<1>(wrote);
            // Only a reused connection that took not one byte may be replaced:
            // the request cannot have reached the peer.
            if (reused && written == 0 && attempt == 0 && peer_gone_before_write(ec)) {
                conn.reset();
                reused = false;
                continue;
            }
            co_return exchange_failure(t, ec, settings.answer_timeout);
        }

        // Interim answers (100 Continue, 103 Early Hints) come before the
        // real one on the same connection: read past them, or the real one
        // would be left for whoever uses the connection next.
        for (;;) {
            Parser parser;
            parser.body_limit(settings.max_answer_bytes);
            parser.header_limit(64 * 1024);
            if (p.head) parser.skip(true);
            error_code ec;
            if (conn->tls)
                ec = std::get<0>(co_await io.read(*conn->tls, conn->buffer, parser));
            else
                ec = std::get<0>(co_await io.read(transport, conn->buffer, parser));
            if (ec) co_return exchange_failure(t, ec, settings.answer_timeout);
            const auto status = parser.get().result_int();
            if (status == 101)  // nobody asked to switch protocols: the connection is unusable
                co_return ExchangeFailure{FailureKind::protocol,
                                          "unrequested protocol switch (101) in the answer from " + t.key};
            if (status >= 100 && status < 200) continue;
            transport.no_deadline();
            // The answer is all in the parser now: the connection can go back first.
            if (parser.keep_alive() && conn->buffer.size() == 0) host(t).put(std::move(conn));
            co_return make_result(parser.get());
        }
    }
}

void RestClient::Impl::complete_later(Completion done, Result r) {
    asio::post(settings.executors(), [done = std::move(done), r = std::move(r)]() mutable {
        try {
            done(std::move(r));
        } catch (const std::exception& e) {
            client_logger()->error("{}", std::string("completion of an outbound call failed: ") + e.what());
        } catch (...) {
        }
    });
}

void RestClient::Impl::start_async(Waiting w) {
    auto conn = host(*w.prepared.target).take();
    asio::any_io_executor ex;
    if (conn && conn->on_loop) {
        ex = conn->transport.get_executor();
    } else {
        // A strand keeps beast's time-out handling sound even when the
        // executor's context is run by several threads.
        ex = strand_on(settings.executors());
        // A connection made by a blocking call moves onto the event loop.
        if (conn && !conn->transport.rebind(ex)) conn.reset();
        if (conn) conn->on_loop = true;
    }
    asio::co_spawn(ex, exchange_owned(std::move(conn), std::move(w.prepared), ex),
                   [self = shared_from_this(), done = std::move(w.done)](std::exception_ptr e, Result r) mutable {
                       if (e) r = failure_of(e);
                       try {
                           done(std::move(r));
                       } catch (const std::exception& x) {
                           client_logger()->error("{}",
                                                  std::string("completion of an outbound call failed: ") + x.what());
                       } catch (...) {
                       }
                       self->finish_async();
                   });
}

void RestClient::Impl::finish_async() {
    std::unique_lock lock(async_mutex);
    if (waiting.empty()) {
        --in_flight;
        return;
    }
    Waiting next = std::move(waiting.front());
    waiting.pop_front();
    lock.unlock();
    start_async(std::move(next));
}

// ---- RestClient ------------------------------------------------------------

RestClient::RestClient(std::string_view base_url, ClientSettings settings) {
    if (base_url.empty()) throw InvalidClientUrl("The base URL of the REST client is missing");
    auto parsed = boost::urls::parse_absolute_uri(base_url);
    if (!parsed) throw InvalidClientUrl("The base URL of the REST client is not a valid URL: " + std::string(base_url));
    boost::urls::url url(*parsed);
    std::string why;
    if (!target_of(url, why)) throw InvalidClientUrl("The base URL of the REST client is not usable: " + why);
    url.remove_fragment();
    impl_ = std::make_shared<Impl>(std::move(url), std::move(settings));
}

RestClient::~RestClient() = default;

const boost::urls::url& RestClient::base_url() const noexcept { return impl_->base_url; }
const ClientSettings& RestClient::settings() const noexcept { return impl_->settings; }

OutboundRequest RestClient::request(std::string method, std::span<const std::string_view> segments) const {
    OutboundRequest r{
        .method = std::move(method), .url = impl_->base_url, .headers = {}, .body = {}, .content_type = {}};
    if (!segments.empty()) {
        auto segs = r.url.segments();
        // The values follow the base path after exactly one slash.
        if (!segs.empty() && segs.back().empty()) segs.pop_back();
        for (auto s : segments) segs.push_back(s);
    }
    return r;
}

Result RestClient::send(OutboundRequest request) {
    Prepared prepared;
    if (auto failure = impl_->prepare(request, prepared)) return std::move(*failure);
    auto conn = impl_->host(*prepared.target).take();
    try {
        return impl_
            ->exchange(Inline{&impl_->idle_context}, std::move(conn), prepared, impl_->idle_context.get_executor())
            .get();
    } catch (...) {
        return failure_of(std::current_exception());
    }
}

void RestClient::send_async(OutboundRequest request, Completion done) {
    if (!impl_->settings.executors)
        throw std::logic_error("RestClient::send_async needs event loops (ClientSettings::executors)");
    Prepared prepared;
    if (auto failure = impl_->prepare(request, prepared)) {
        impl_->complete_later(std::move(done), std::move(*failure));
        return;
    }
    Waiting w{.prepared = std::move(prepared), .done = std::move(done)};
    {
        std::unique_lock lock(impl_->async_mutex);
        if (impl_->in_flight >= impl_->settings.max_in_flight) {
            if (impl_->waiting.size() < impl_->settings.max_waiting) {
                impl_->waiting.push_back(std::move(w));
                return;
            }
            lock.unlock();
            const auto& t = *w.prepared.target;
            std::string text = "Outbound call to " + t.key +
                               " dropped: " + std::to_string(impl_->settings.max_in_flight) + " calls in flight and " +
                               std::to_string(impl_->settings.max_waiting) + " waiting";
            client_logger()->warn("{}", text);
            impl_->complete_later(std::move(w.done), ExchangeFailure{FailureKind::overflow, std::move(text)});
            return;
        }
        ++impl_->in_flight;
    }
    impl_->start_async(std::move(w));
}

}  // namespace framework::client
