#include "framework/client/exchange.hpp"

// GCC 12 reports asio's coroutine frame allocator as mismatched; it is not.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/http.hpp>

#include <array>
#include <charconv>
#include <coroutine>
#include <tuple>
#include <utility>
#include <vector>

namespace framework::client::detail {

namespace {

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

// The head of a direct request: what write_head gives for the message that
// prepare_request would build from the same request.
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

// The most an answer's head may take, interim answers before it included.
constexpr std::size_t max_head_bytes = 64 * 1024;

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

std::optional<ExchangeFailure> prepare_request(OutboundRequest& r, Prepared& p) {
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

namespace {

template <class Io>
typename Io::template Task<std::optional<ExchangeFailure>> connect(const ExchangeContext& c, Io& io, Connection& conn,
                                                                   const Target& t) {
    const auto& settings = c.settings;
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

// The exchange both sides run, `Io` saying how it waits; `home` is where
// new connections live.
template <class Io>
typename Io::template Task<Result> exchange(const ExchangeContext& c, Io io, std::unique_ptr<Connection> conn,
                                            const Prepared& p, asio::any_io_executor home) {
    const auto& settings = c.settings;
    const Target& t = *p.target;
    bool reused = conn != nullptr;
    for (int attempt = 0;; ++attempt) {
        if (!conn) conn = std::make_unique<Connection>(home, t.tls ? &c.tls_context : nullptr, Io::on_loop);
        auto& transport = conn->transport;
        transport.run_inline(!Io::on_loop);
        if (!transport.socket().is_open())
            if (auto failure = co_await connect(c, io, *conn, t)) co_return std::move(*failure);

        const auto deadline = Clock::now() + settings.answer_timeout;
        transport.deadline(deadline);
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
        // would be left for whoever uses the connection next. They share the
        // answer's time limit and the limit on its head, so a peer that
        // streams them cannot hold the call.
        std::size_t head_left = max_head_bytes;
        for (bool first = true;; first = false) {
            if (!first && Clock::now() >= deadline)
                co_return exchange_failure(t, asio::error::timed_out, settings.answer_timeout);
            if (head_left == 0) co_return exchange_failure(t, http::error::header_limit, settings.answer_timeout);
            Parser parser;
            parser.body_limit(settings.max_answer_bytes);
            parser.header_limit(static_cast<std::uint32_t>(head_left));
            if (p.head) parser.skip(true);
            std::tuple<error_code, std::size_t> read;
            if (conn->tls)
                read = co_await io.read(*conn->tls, conn->buffer, parser);
            else
                read = co_await io.read(transport, conn->buffer, parser);
            if (const error_code ec = std::get<0>(read)) co_return exchange_failure(t, ec, settings.answer_timeout);
            const auto status = parser.get().result_int();
            if (status == 101)  // nobody asked to switch protocols: the connection is unusable
                co_return ExchangeFailure{FailureKind::protocol,
                                          "unrequested protocol switch (101) in the answer from " + t.key};
            if (status >= 100 && status < 200) {
                // An interim answer has no body: all it used is its head.
                head_left -= std::min(std::get<1>(read), head_left);
                continue;
            }
            transport.no_deadline();
            // The answer is all in the parser now: the connection can go back first.
            if (parser.keep_alive() && conn->buffer.size() == 0) p.host->put(std::move(conn));
            co_return make_result(parser.get());
        }
    }
}

}  // namespace

Result exchange_blocking(const ExchangeContext& c, std::unique_ptr<Connection> conn, const Prepared& p) {
    try {
        return exchange(c, Inline{&c.idle_context}, std::move(conn), p, c.idle_context.get_executor()).get();
    } catch (...) {
        return failure_of(std::current_exception());
    }
}

asio::awaitable<Result> exchange_on_loop(const ExchangeContext& c, std::unique_ptr<Connection> conn, Prepared p,
                                         asio::any_io_executor home) {
    co_return co_await exchange(c, OnLoop{}, std::move(conn), p, std::move(home));
}

Result failure_of(std::exception_ptr e) {
    try {
        std::rethrow_exception(e);
    } catch (const std::exception& x) {
        return ExchangeFailure{FailureKind::io, std::string("outbound exchange failed: ") + x.what()};
    } catch (...) {
        return ExchangeFailure{FailureKind::io, "outbound exchange failed"};
    }
}

}  // namespace framework::client::detail
