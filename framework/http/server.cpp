#include "framework/http/server.hpp"

#include "framework/http/context.hpp"
#include "framework/http/errors.hpp"
#include "framework/net/detail.hpp"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/buffers_range.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/serializer.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/url/parse.hpp>

#include <array>
#include <condition_variable>
#include <future>
#include <mutex>
#include <optional>
#include <unordered_map>

#include <cerrno>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>

namespace framework::http {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::size_t read_chunk = 16 * 1024;
constexpr std::size_t scratch_size = 64 * 1024;
// After an error answer the rest of the request is read and dropped for a
// while, so the client sees the answer instead of a reset.
constexpr std::chrono::milliseconds linger_time{2000};

const char* const log_category = "framework.http.Server";

char* scratch() {
    // One read buffer per loop thread: a connection keeps bytes of its own
    // only while a request is incomplete.
    thread_local std::unique_ptr<char[]> buffer(new char[scratch_size]);
    return buffer.get();
}

}  // namespace

class Connection;

struct Server::State : std::enable_shared_from_this<Server::State> {
    net::EventLoops& loops;
    WorkerPool& workers;
    const Router& router;
    ServerSettings settings;

    std::unique_ptr<tcp::acceptor> acceptor;
    std::atomic<std::uint16_t> port{0};
    std::atomic<bool> stopping{false};

    mutable std::mutex mutex;
    std::condition_variable changed;
    std::unordered_map<Connection*, std::weak_ptr<Connection>> open;

    State(net::EventLoops& l, WorkerPool& w, const Router& r, ServerSettings s)
        : loops(l), workers(w), router(r), settings(std::move(s)) {}

    void accept_next();
};

class Connection : public std::enable_shared_from_this<Connection> {
public:
    // Idle: waiting for a next request; Reading: inside one; Busy: a worker
    // owns the connection; Handing: that worker is giving it back; Writing:
    // the loop writes the rest of an answer; Draining: dropping input before
    // the close.
    enum class Phase { Idle, Reading, Busy, Handing, Writing, Draining, Closed };

    Connection(std::shared_ptr<Server::State> server, tcp::socket socket)
        : server_(std::move(server)), socket_(std::move(socket)), timer_(socket_.get_executor()) {}

    void start() {
        boost::system::error_code ec;
        socket_.set_option(tcp::no_delay(true), ec);
        socket_.non_blocking(true, ec);
        auto endpoint = socket_.remote_endpoint(ec);
        if (!ec) remote_ = endpoint.address().to_string();
        timer_expiry_ = Clock::time_point::max();
        wait_next();
    }

    // Loop thread. Closes a connection that waits for a next request;
    // one in flight is answered with a close.
    void stop_if_idle() {
        if (retry_while_handing(&Connection::stop_if_idle)) return;
        if (phase_ == Phase::Idle) close();
    }

    // Loop thread. Ends the connection whatever it is doing; a worker still
    // writing to it sees its socket fail.
    void force_close() {
        if (retry_while_handing(&Connection::force_close)) return;
        if (phase_ == Phase::Busy) {
            ::shutdown(socket_.native_handle(), SHUT_RDWR);
            return;
        }
        close();
    }

    asio::any_io_executor executor() { return socket_.get_executor(); }

private:
    const ServerSettings& settings() const { return server_->settings; }

    // A worker is arming the next read: try again once it is done.
    bool retry_while_handing(void (Connection::*action)()) {
        if (phase_ != Phase::Handing) return false;
        asio::post(socket_.get_executor(), [self = shared_from_this(), action] { ((*self).*action)(); });
        return true;
    }

    // ---- deadlines: one timer per connection, moved lazily ----

    void set_deadline(Clock::time_point when) {
        deadline_.store(when.time_since_epoch().count(), std::memory_order_relaxed);
        if (when < timer_expiry_) arm(when);
    }

    void arm(Clock::time_point when) {
        timer_expiry_ = when;
        timer_.expires_at(when);
        timer_.async_wait([self = shared_from_this(), when](boost::system::error_code ec) {
            if (!ec) self->on_timer(when);
        });
    }

    void on_timer(Clock::time_point armed_for) {
        if (phase_ == Phase::Closed || armed_for != timer_expiry_) return;
        timer_expiry_ = Clock::time_point::max();
        auto now = Clock::now();
        Phase phase = phase_.load(std::memory_order_acquire);
        if (phase == Phase::Busy || phase == Phase::Handing) {
            // The worker owns the socket; keep the timer alive for when it hands back.
            arm(now + (phase == Phase::Busy ? settings().idle_timeout : std::chrono::milliseconds(10)));
            return;
        }
        auto deadline = Clock::time_point(Clock::duration(deadline_.load(std::memory_order_relaxed)));
        if (now < deadline) {
            arm(deadline);
            return;
        }
        close();  // idle too long, request too slow, answer not taken, or linger over
    }

    // ---- reading ----

    void wait_next() {
        if (phase_ == Phase::Closed) return;
        if (server_->stopping.load(std::memory_order_acquire) && pending_.empty()) {
            close();
            return;
        }
        phase_ = Phase::Idle;
        new_parser();
        if (!pending_.empty()) {
            // Bytes of a pipelined next request are already here.
            phase_ = Phase::Reading;
            set_deadline(Clock::now() + settings().request_timeout);
            // Posted, not called: a long run of pipelined requests must not nest.
            asio::post(socket_.get_executor(), [self = shared_from_this()] {
                if (self->phase_ != Phase::Reading) return;
                if (!self->feed_pending()) self->wait_readable();
            });
            return;
        } else {
            set_deadline(Clock::now() + settings().idle_timeout);
        }
        wait_readable();
    }

    void new_parser() {
        parser_.emplace();
        parser_->header_limit(static_cast<std::uint32_t>(settings().max_header_bytes));
        parser_->body_limit(settings().max_body_bytes);
        continue_sent_ = false;
    }

    void wait_readable() {
        socket_.async_wait(tcp::socket::wait_read, [self = shared_from_this()](boost::system::error_code ec) {
            if (ec) {
                self->close();
                return;
            }
            self->on_readable();
        });
    }

    void on_readable() {
        Phase handing = Phase::Handing;
        phase_.compare_exchange_strong(handing, Phase::Idle);  // data came before the worker was done
        if (phase_ == Phase::Closed) return;
        if (phase_ == Phase::Draining) {
            drain();
            return;
        }
        // A bounded number of reads per turn keeps one fast sender from holding the loop.
        for (int turn = 0; turn < 8; ++turn) {
            boost::system::error_code ec;
            std::size_t n;
            if (pending_.empty()) {
                n = socket_.read_some(asio::buffer(scratch(), scratch_size), ec);
            } else {
                std::size_t old = pending_.size();
                pending_.resize(old + read_chunk);
                n = socket_.read_some(asio::buffer(pending_.data() + old, read_chunk), ec);
                pending_.resize(old + n);
            }
            if (ec == asio::error::would_block || ec == asio::error::try_again) break;
            if (ec) {
                on_end_of_input(ec);
                return;
            }
            if (phase_ == Phase::Idle) {
                phase_ = Phase::Reading;
                set_deadline(Clock::now() + settings().request_timeout);
            }
            bool done = pending_.empty() ? feed(std::string_view(scratch(), n)) : feed_pending();
            if (done) return;
        }
        wait_readable();
    }

    // Feeds the bytes kept from earlier reads; true when the request was
    // finished or failed (nothing more to read for now).
    bool feed_pending() {
        std::string rest;
        rest.swap(pending_);
        return feed(rest);
    }

    // Feeds bytes to the parser; whatever it does not take is kept. True when
    // the request is complete (and dispatched) or failed.
    bool feed(std::string_view data) {
        boost::system::error_code ec;
        while (!data.empty() && !parser_->is_done()) {
            std::size_t used = parser_->put(asio::buffer(data.data(), data.size()), ec);
            data.remove_prefix(used);
            if (ec == bhttp::error::need_more) {
                ec = {};
                break;
            }
            if (ec) break;
            // Ask for the body only when none of it has come yet.
            if (!continue_sent_ && data.empty() && parser_->is_header_done() && !parser_->is_done()) send_continue();
        }
        if (ec) {
            pending_.clear();
            fail(ec);
            return true;
        }
        pending_.assign(data.data(), data.size());
        if (!parser_->is_done()) {
            if (pending_.size() > settings().max_header_bytes + read_chunk && !parser_->is_header_done()) {
                fail(bhttp::error::header_limit);
                return true;
            }
            return false;
        }
        dispatch();
        return true;
    }

    void send_continue() {
        continue_sent_ = true;
        const auto& fields = parser_->get();
        auto expect = fields.find(bhttp::field::expect);
        if (expect == fields.end() || !beast::iequals(expect->value(), "100-continue")) return;
        if (parser_->get().version() < 11) return;
        static constexpr std::string_view text = "HTTP/1.1 100 Continue\r\n\r\n";
        // Best effort: a client that waits for it sends the body after a delay anyway.
        ::send(socket_.native_handle(), text.data(), text.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    }

    void on_end_of_input(boost::system::error_code ec) {
        if (phase_ == Phase::Reading && ec == asio::error::eof) {
            boost::system::error_code eof_ec;
            parser_->put_eof(eof_ec);
            if (!eof_ec && parser_->is_done()) {
                keep_alive_forced_off_ = true;
                dispatch();
                return;
            }
        }
        close();
    }

    // Malformed or over-limit request: answer and close.
    void fail(boost::system::error_code ec) {
        unsigned status = 400;
        if (ec == bhttp::error::body_limit)
            status = 413;
        else if (ec == bhttp::error::header_limit)
            status = 431;
        answer_and_close(status);
    }

    void answer_and_close(unsigned status) {
        Response answer{.status = status};
        answer.headers.fields().set(bhttp::field::connection, "close");
        version_ = 11;
        keep_alive_ = false;
        start_answer_on_loop(std::move(answer));
    }

    // ---- serving ----

    void dispatch() {
        auto& state = *server_;
        auto message = parser_->release();
        parser_.reset();
        version_ = message.version();
        keep_alive_ = message.keep_alive() && !keep_alive_forced_off_;

        request_.method.assign(message.method_string());
        request_.target.assign(message.target());
        request_.version = version_;
        request_.remote_address = remote_;
        request_.context = &context_;
        request_.params.clear();

        std::string_view target = request_.target;
        auto url = !target.empty() && target.front() == '/' ? boost::urls::parse_origin_form(target)
                                                             : boost::urls::parse_absolute_uri(target);
        if (!url) {
            answer_and_close(400);
            return;
        }
        request_.path = url->path();
        if (request_.path.empty()) request_.path = "/";
        request_.query = url->has_query() ? std::string(url->encoded_query()) : std::string();
        std::string_view encoded_path = url->encoded_path();
        if (encoded_path.empty()) encoded_path = "/";
        match_ = state.router.match(request_.method, encoded_path);
        request_.headers = Headers(std::move(static_cast<bhttp::fields&>(message)));
        request_.body = std::move(message.body());

        bool filtered = match_.kind != MatchKind::Found || match_.route->options.filters;
        bool blocking = match_.kind != MatchKind::Found || match_.route->options.blocking;

        if (filtered && state.router.has_pre_matching_filters()) {
            RequestContext::Scope bound(&context_);
            if (auto answer = state.router.run_pre_matching(request_)) {
                start_answer_on_loop(std::move(*answer));
                return;
            }
        }
        if (blocking) {
            phase_ = Phase::Busy;
            try {
                state.workers.post([self = shared_from_this()] { self->serve_on_worker(); });
            } catch (...) {
                // The pool has stopped: nothing can serve it any more.
                phase_ = Phase::Reading;
                end_request();
                close();
            }
            return;
        }
        Response answer;
        {
            RequestContext::Scope bound(&context_);
            answer = state.router.serve(request_, match_);
        }
        start_answer_on_loop(std::move(answer));
    }

    void serve_on_worker() {
        Response answer;
        {
            RequestContext::Scope bound(&context_);
            answer = server_->router.serve(request_, match_);
        }
        bool ok = write_blocking(std::move(answer));
        end_request();
        if (ok && keep_alive_ && pending_.empty() && !server_->stopping.load(std::memory_order_acquire)) {
            // Arm the next read from here: waking the loop just to do it costs
            // more than the whole answer. The deadline is set before the
            // phase, so the loop never sees Handing or Idle with a stale one.
            new_parser();
            deadline_.store((Clock::now() + settings().idle_timeout).time_since_epoch().count(),
                            std::memory_order_relaxed);
            phase_.store(Phase::Handing, std::memory_order_release);
            wait_readable();
            Phase expected = Phase::Handing;
            phase_.compare_exchange_strong(expected, Phase::Idle, std::memory_order_acq_rel);
            return;
        }
        asio::post(socket_.get_executor(), [self = shared_from_this(), ok] {
            if (ok && self->keep_alive_)
                self->wait_next();
            else
                self->close();
        });
    }

    // Frees what the request held; the context's values end with it.
    void end_request() {
        context_.clear();
        request_.headers.clear();
        request_.body = std::string();
        request_.params.clear();
        match_ = Match{};
    }

    void prepare(bhttp::response<bhttp::string_body>& out, Response&& answer) {
        static_cast<bhttp::fields&>(out) = std::move(answer.headers.fields());
        out.result(answer.status);
        out.version(version_);
        if (!answer.content_type.empty()) out.set(bhttp::field::content_type, answer.content_type);
        if (server_->stopping.load(std::memory_order_acquire)) keep_alive_ = false;
        out.body() = std::move(answer.body);
        out.keep_alive(keep_alive_);
        out.content_length(out.body().size());
    }

    // Worker thread: writes the whole answer, waiting for the socket when
    // the client reads slowly, up to the write time-out.
    bool write_blocking(Response&& answer) {
        try {
            bhttp::response<bhttp::string_body> out;
            prepare(out, std::move(answer));
            bhttp::serializer<false, bhttp::string_body> serializer{out};
            auto until = Clock::now() + settings().write_timeout;
            int fd = socket_.native_handle();
            while (!serializer.is_done()) {
                bool would_block = false;
                if (!send_some(serializer, fd, would_block)) return false;
                if (!would_block) continue;
                auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
                if (left.count() <= 0) return false;
                pollfd p{fd, POLLOUT, 0};
                int r = ::poll(&p, 1, static_cast<int>(left.count()));
                if (r < 0 && errno != EINTR) return false;
                if (r == 0) return false;
            }
            return true;
        } catch (const std::exception& e) {
            std::string text = std::string("Error al escribir la respuesta: ") + e.what();
            net::detail::logger(log_category)->error("{}", text);
            return false;
        }
    }

    // One sendmsg of what the serializer has; false on a socket failure.
    static bool send_some(bhttp::serializer<false, bhttp::string_body>& serializer, int fd, bool& would_block) {
        boost::system::error_code ec;
        std::size_t sent = 0;
        bool failed = false;
        serializer.next(ec, [&](boost::system::error_code&, const auto& buffers) {
            std::array<iovec, 16> iov;
            std::size_t count = 0;
            for (auto buffer : beast::buffers_range_ref(buffers)) {
                if (count == iov.size()) break;
                iov[count++] = iovec{const_cast<void*>(buffer.data()), buffer.size()};
            }
            msghdr message{};
            message.msg_iov = iov.data();
            message.msg_iovlen = count;
            ssize_t n;
            do {
                n = ::sendmsg(fd, &message, MSG_NOSIGNAL);
            } while (n < 0 && errno == EINTR);
            if (n < 0) {
                if (errno == EAGAIN || errno == EWOULDBLOCK)
                    would_block = true;
                else
                    failed = true;
                return;
            }
            sent = static_cast<std::size_t>(n);
        });
        if (ec || failed) return false;
        if (sent > 0) serializer.consume(sent);
        return true;
    }

    // Loop thread: writes what the socket takes now; the rest goes out
    // asynchronously so the loop never waits for a slow client.
    void start_answer_on_loop(Response&& answer) {
        bool close_after = !keep_alive_;
        try {
            bhttp::response<bhttp::string_body> out;
            prepare(out, std::move(answer));
            close_after = !keep_alive_;
            bhttp::serializer<false, bhttp::string_body> serializer{out};
            int fd = socket_.native_handle();
            while (!serializer.is_done()) {
                bool would_block = false;
                if (!send_some(serializer, fd, would_block)) {
                    end_request();
                    close();
                    return;
                }
                if (would_block) break;
            }
            if (!serializer.is_done()) {
                outbox_.clear();
                boost::system::error_code ec;
                while (!serializer.is_done()) {
                    serializer.next(ec, [&](boost::system::error_code&, const auto& buffers) {
                        std::size_t total = 0;
                        for (auto buffer : beast::buffers_range_ref(buffers)) {
                            outbox_.append(static_cast<const char*>(buffer.data()), buffer.size());
                            total += buffer.size();
                        }
                        serializer.consume(total);
                    });
                    if (ec) break;
                }
                end_request();
                phase_ = Phase::Writing;
                set_deadline(Clock::now() + settings().write_timeout);
                asio::async_write(socket_, asio::buffer(outbox_),
                                  [self = shared_from_this(), close_after](boost::system::error_code ec, std::size_t) {
                                      self->outbox_ = std::string();
                                      if (ec || close_after)
                                          self->finish_with_close(!ec);
                                      else
                                          self->wait_next();
                                  });
                return;
            }
        } catch (const std::exception& e) {
            std::string text = std::string("Error al escribir la respuesta: ") + e.what();
            net::detail::logger(log_category)->error("{}", text);
            end_request();
            close();
            return;
        }
        end_request();
        if (close_after)
            finish_with_close(true);
        else
            wait_next();
    }

    // After an answer that ends the connection: stop sending, then read and
    // drop what the client still sends for a short while before closing.
    void finish_with_close(bool linger) {
        if (!linger || phase_ == Phase::Closed) {
            close();
            return;
        }
        boost::system::error_code ec;
        socket_.shutdown(tcp::socket::shutdown_send, ec);
        if (ec) {
            close();
            return;
        }
        phase_ = Phase::Draining;
        pending_.clear();
        set_deadline(Clock::now() + linger_time);
        wait_readable();
    }

    void drain() {
        for (int turn = 0; turn < 8; ++turn) {
            boost::system::error_code ec;
            socket_.read_some(asio::buffer(scratch(), scratch_size), ec);
            if (ec == asio::error::would_block || ec == asio::error::try_again) break;
            if (ec) {
                close();
                return;
            }
        }
        wait_readable();
    }

    void close() {
        if (phase_ == Phase::Closed) return;
        phase_ = Phase::Closed;
        boost::system::error_code ec;
        timer_.cancel();
        socket_.close(ec);
        pending_ = std::string();
        auto& state = *server_;
        {
            std::lock_guard lock(state.mutex);
            state.open.erase(this);
        }
        state.changed.notify_all();
    }

    std::shared_ptr<Server::State> server_;
    tcp::socket socket_;
    asio::steady_timer timer_;
    std::atomic<Clock::rep> deadline_{0};
    Clock::time_point timer_expiry_ = Clock::time_point::max();
    std::atomic<Phase> phase_{Phase::Idle};

    std::optional<bhttp::request_parser<bhttp::string_body>> parser_;
    std::string pending_;  // bytes read and not yet taken by the parser
    std::string outbox_;   // rest of an answer written asynchronously
    bool continue_sent_ = false;
    bool keep_alive_ = false;
    bool keep_alive_forced_off_ = false;
    unsigned version_ = 11;
    std::string remote_;

    Request request_;
    Match match_;
    RequestContext context_;

public:
    ~Connection() {
        // A connection dropped by its loop without a close (the loops stopped first).
        if (phase_ != Phase::Closed) {
            std::lock_guard lock(server_->mutex);
            server_->open.erase(this);
        }
    }
};

void Server::State::accept_next() {
    if (stopping.load(std::memory_order_acquire) || !acceptor) return;
    auto& target = loops.next();
    acceptor->async_accept(target, [self = shared_from_this()](boost::system::error_code ec, tcp::socket socket) {
        if (ec == asio::error::operation_aborted || self->stopping.load(std::memory_order_acquire)) return;
        if (ec) {
            std::string text = "Error al aceptar una conexion: " + ec.message();
            net::detail::logger(log_category)->warn("{}", text);
            // Out of descriptors and the like: try again shortly instead of spinning.
            auto timer = std::make_shared<asio::steady_timer>(self->acceptor->get_executor(), std::chrono::milliseconds(100));
            timer->async_wait([self, timer](boost::system::error_code) { self->accept_next(); });
            return;
        }
        self->accept_next();
        auto connection = std::make_shared<Connection>(self, std::move(socket));
        {
            std::lock_guard lock(self->mutex);
            self->open.emplace(connection.get(), connection);
        }
        asio::post(connection->executor(), [connection] { connection->start(); });
    });
}

Server::Server(net::EventLoops& loops, WorkerPool& workers, const Router& router, ServerSettings settings)
    : state_(std::make_shared<State>(loops, workers, router, std::move(settings))) {}

Server::~Server() { stop(); }

void Server::start() {
    auto& state = *state_;
    if (state.acceptor) return;
    if (!state.loops.running()) throw ListenError("Los bucles de red no estan en marcha");
    boost::system::error_code ec;
    auto address = asio::ip::make_address(state.settings.host, ec);
    tcp::endpoint endpoint;
    if (!ec) {
        endpoint = tcp::endpoint(address, state.settings.port);
    } else {
        tcp::resolver resolver(state.loops.at(0));
        auto found = resolver.resolve(state.settings.host, std::to_string(state.settings.port),
                                      tcp::resolver::passive, ec);
        if (ec || found.empty())
            throw ListenError("No se puede resolver la direccion de escucha " + state.settings.host + ": " +
                              ec.message());
        endpoint = found.begin()->endpoint();
    }
    auto acceptor = std::make_unique<tcp::acceptor>(state.loops.next());
    auto check = [&](const char* what) {
        if (ec)
            throw ListenError(std::string("No se puede abrir el puerto HTTP ") + state.settings.host + ":" +
                              std::to_string(state.settings.port) + " (" + what + "): " + ec.message());
    };
    acceptor->open(endpoint.protocol(), ec);
    check("open");
    acceptor->set_option(tcp::acceptor::reuse_address(true), ec);
    check("reuse_address");
    acceptor->bind(endpoint, ec);
    check("bind");
    acceptor->listen(state.settings.backlog, ec);
    check("listen");
    state.port.store(acceptor->local_endpoint().port());
    state.stopping.store(false);
    state.acceptor = std::move(acceptor);
    asio::post(state.acceptor->get_executor(), [self = state_] { self->accept_next(); });
}

void Server::stop() {
    auto& state = *state_;
    if (!state.acceptor || state.stopping.exchange(true)) return;
    auto running = state.loops.running();

    // The acceptor belongs to its loop: close it there.
    if (running) {
        std::promise<void> closed;
        asio::post(state.acceptor->get_executor(), [&] {
            boost::system::error_code ec;
            state.acceptor->close(ec);
            closed.set_value();
        });
        closed.get_future().wait();
    } else {
        boost::system::error_code ec;
        state.acceptor->close(ec);
    }

    auto each = [&](auto action) {
        std::vector<std::shared_ptr<Connection>> all;
        {
            std::lock_guard lock(state.mutex);
            for (auto& [raw, weak] : state.open)
                if (auto strong = weak.lock()) all.push_back(std::move(strong));
        }
        for (auto& connection : all) asio::post(connection->executor(), [connection, action] { action(*connection); });
    };
    auto wait_empty = [&](Clock::duration limit) {
        std::unique_lock lock(state.mutex);
        return state.changed.wait_for(lock, limit, [&] { return state.open.empty(); });
    };

    if (running) {
        each([](Connection& c) { c.stop_if_idle(); });
        if (!wait_empty(state.settings.grace_period)) {
            std::size_t left;
            {
                std::lock_guard lock(state.mutex);
                left = state.open.size();
            }
            std::string text = "Cerrando " + std::to_string(left) +
                               " conexiones con peticiones sin terminar al acabar el tiempo de gracia";
            net::detail::logger(log_category)->warn("{}", text);
            each([](Connection& c) { c.force_close(); });
            wait_empty(std::chrono::seconds(1));
        }
    }
    if (running) {
        std::promise<void> done;
        asio::post(state.acceptor->get_executor(), [&] {
            state.acceptor.reset();
            done.set_value();
        });
        done.get_future().wait();
    } else {
        state.acceptor.reset();
    }
}

std::uint16_t Server::port() const noexcept { return state_->port.load(); }

std::size_t Server::connections() const noexcept {
    std::lock_guard lock(state_->mutex);
    return state_->open.size();
}

}  // namespace framework::http
