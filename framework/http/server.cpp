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

#include <algorithm>
#include <array>
#include <cassert>
#include <climits>
#include <condition_variable>
#include <fstream>
#include <future>
#include <mutex>
#include <optional>
#include <unordered_map>

#include <sys/socket.h>
#include <sys/uio.h>
#include <cerrno>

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

    std::unique_ptr<tcp::acceptor> acceptor;  // its loop's; start and stop swap it there
    asio::any_io_executor accept_executor;    // set before accepting starts
    std::atomic<std::uint16_t> port{0};
    std::atomic<bool> stopping{false};

    // Request body bytes held by all connections (see Connection::reserve_body).
    std::atomic<std::size_t> body_bytes{0};

    mutable std::mutex mutex;
    std::condition_variable changed;
    std::unordered_map<Connection*, std::weak_ptr<Connection>> open;
    bool accept_paused = false;  // at max_connections; a close resumes it (under mutex)

    State(net::EventLoops& l, WorkerPool& w, const Router& r, ServerSettings s)
        : loops(l), workers(w), router(r), settings(std::move(s)) {}

    void accept_next();
    bool below_limit() const { return settings.max_connections == 0 || open.size() < settings.max_connections; }
    // Connection closed: forget it and accept again when that was the limit.
    void forget(Connection* connection);
};

namespace {

// The listen queue length: the setting, or the kernel's maximum.
int listen_backlog(int setting) {
    if (setting > 0) return setting;
    std::ifstream file("/proc/sys/net/core/somaxconn");
    long value = 0;
    if (file >> value && value > 0) return value > INT_MAX ? INT_MAX : static_cast<int>(value);
    return SOMAXCONN;
}

// A header line that starts with a space or tab continues the one before
// (obs-fold), which a server must refuse.
bool has_folded_line(std::string_view header) {
    for (std::size_t at = header.find('\n'); at != std::string_view::npos && at + 1 < header.size();
         at = header.find('\n', at + 1))
        if (header[at + 1] == ' ' || header[at + 1] == '\t') return true;
    return false;
}

}  // namespace

// Who may touch what, by phase:
//   Idle: waiting for a next request; Reading: inside one; Delaying: an
//   answer of a pre-matching filter waits out its AnswerDelay; Writing: the
//   loop writes the rest of an answer; Draining: dropping input before the
//   close; Closed. In these the connection's loop thread owns every member.
//   Busy: a worker runs the request and owns every other member, writing
//   on the socket's descriptor itself. The loop still owns timer_ and
//   timer_expiry_, and may only read phase_ and deadline_ (atomics) or shut
//   the descriptor down (force_close).
//   Handing: the worker re-arms the read (the only use of socket_ off the
//   loop) and sets Idle; the loop defers everything else until then.
// The worker hands over by posting to the loop or by that last read; both
// order its writes before the loop's next reads. Debug builds check this.
class Connection : public std::enable_shared_from_this<Connection> {
public:
    enum class Phase { Idle, Reading, Busy, Handing, Delaying, Writing, Draining, Closed };

    Connection(std::shared_ptr<Server::State> server, tcp::socket socket, asio::io_context& loop)
        : server_(std::move(server)), socket_(std::move(socket)), timer_(socket_.get_executor()), loop_(loop) {}

    void start() {
        assert(on_loop());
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
        assert(on_loop());
        if (retry_while_handing(&Connection::stop_if_idle)) return;
        if (phase_ == Phase::Idle) close();
        if (phase_ == Phase::Delaying) delayed_->timer.cancel();  // the answer goes out now
    }

    // Loop thread. Ends the connection whatever it is doing; a worker still
    // writing to it sees its socket fail.
    void force_close() {
        assert(on_loop());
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

    // For the Debug checks of who owns what.
    bool on_loop() const { return loop_.get_executor().running_in_this_thread(); }
    bool loop_owns() const { return on_loop() && phase_ != Phase::Busy && phase_ != Phase::Handing; }
    bool worker_owns() const { return WorkerPool::on_worker_thread() && phase_ == Phase::Busy; }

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
        assert(on_loop());
        timer_expiry_ = when;
        timer_.expires_at(when);
        timer_.async_wait([self = shared_from_this(), when](boost::system::error_code ec) {
            if (!ec) self->on_timer(when);
        });
    }

    void on_timer(Clock::time_point armed_for) {
        assert(on_loop());
        if (phase_ == Phase::Closed || armed_for != timer_expiry_) return;
        timer_expiry_ = Clock::time_point::max();
        auto now = Clock::now();
        Phase phase = phase_.load(std::memory_order_acquire);
        if (phase == Phase::Delaying) {
            arm(now + settings().idle_timeout);  // the answer's own timer ends the wait
            return;
        }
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
        assert(loop_owns());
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
        parser_->eager(false);  // stop after the header, so it is checked before any body byte
        continue_sent_ = false;
        header_checked_ = false;
    }

    void wait_readable() {
        socket_.async_wait(tcp::socket::wait_read, [self = shared_from_this()](boost::system::error_code ec) {
            // Woken before the worker that armed the wait was done with it.
            Phase handing = Phase::Handing;
            self->phase_.compare_exchange_strong(handing, Phase::Idle);
            if (ec) {
                self->close();
                return;
            }
            self->on_readable();
        });
    }

    void on_readable() {
        if (phase_ == Phase::Closed) return;
        assert(loop_owns());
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
        assert(loop_owns());
        boost::system::error_code ec;
        while (!data.empty() && !parser_->is_done()) {
            std::size_t used = parser_->put(asio::buffer(data.data(), data.size()), ec);
            if (!ec && !header_checked_ && parser_->is_header_done()) {
                // The parser stops after the header, so these bytes are all of it.
                header_checked_ = true;
                if (unsigned status = check_header(data.substr(0, used))) {
                    pending_.clear();
                    answer_and_close(status);
                    return true;
                }
            }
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
            if (!parser_->is_header_done()) {
                if (pending_.size() > settings().max_header_bytes + read_chunk) {
                    fail(bhttp::error::header_limit);
                    return true;
                }
                return false;
            }
            // Inside a chunked body only an unfinished chunk-size line (with
            // its extensions) or the trailer is kept; each must stay short.
            if (pending_.size() > settings().max_chunk_line_bytes) {
                pending_.clear();
                answer_and_close(400);
                return true;
            }
            if (parser_->chunked() && !reserve_body(parser_->get().body().size())) {
                pending_.clear();
                answer_and_close(503);
                return true;
            }
            return false;
        }
        if (parser_->chunked() && !reserve_body(parser_->get().body().size())) {
            answer_and_close(503);
            return true;
        }
        dispatch();
        return true;
    }

    // Checks a complete header before its body is read: 0 when it may go
    // on, else the status to answer with before closing.
    unsigned check_header(std::string_view bytes) {
        const auto& message = parser_->get();
        // Exactly one Host in HTTP/1.1, never two in any version.
        std::size_t hosts = message.count(bhttp::field::host);
        if (hosts > 1 || (hosts == 0 && message.version() >= 11)) return 400;
        if (has_folded_line(bytes)) return 400;
        // A body whose last coding is not chunked has no knowable end: reading
        // it as empty would serve its bytes as a next request.
        if (!parser_->chunked() && message.count(bhttp::field::transfer_encoding) > 0) return 400;
        if (auto length = parser_->content_length(); length && *length > 0 && !reserve_body(*length)) return 503;
        return 0;
    }

    // Counts the bytes of this request's body (grown to total) against the
    // limit of all connections; false when it would take them past it.
    bool reserve_body(std::size_t total) {
        if (total <= held_body_) return true;
        std::size_t more = total - held_body_;
        auto& held = server_->body_bytes;
        if (held.fetch_add(more, std::memory_order_relaxed) + more > settings().max_buffered_body_bytes) {
            held.fetch_sub(more, std::memory_order_relaxed);
            return false;
        }
        held_body_ = total;
        return true;
    }

    void release_body() {
        if (held_body_ == 0) return;
        server_->body_bytes.fetch_sub(held_body_, std::memory_order_relaxed);
        held_body_ = 0;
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
            if (parser_->got_some()) parser_->put_eof(eof_ec);
            if (parser_->got_some() && !eof_ec && parser_->is_done()) {
                keep_alive_forced_off_ = true;
                dispatch();
                return;
            }
            // The client ended in the middle of a request: tell it so.
            pending_.clear();
            answer_and_close(400);
            return;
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
        assert(loop_owns());
        parser_.reset();  // and whatever body it held
        Response answer{.status = status};
        answer.headers.fields().set(bhttp::field::connection, "close");
        version_ = 11;
        keep_alive_ = false;
        start_answer_on_loop(std::move(answer));
    }

    // ---- serving ----

    void dispatch() {
        assert(loop_owns());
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
                if (auto* later = context_.find<AnswerDelay>(); later && later->delay.count() > 0)
                    answer_later(std::move(*answer), later->delay);
                else
                    start_answer_on_loop(std::move(*answer));
                return;
            }
        }
        if (blocking) {
            phase_ = Phase::Busy;
            if (state.workers.try_post([self = shared_from_this()] { self->serve_on_worker(); })) return;
            phase_ = Phase::Reading;
            if (state.stopping.load(std::memory_order_acquire)) {
                // The pool has stopped: nothing can serve it any more.
                end_request();
                close();
            } else {
                answer_and_close(503);  // every worker busy and the queue full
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

    // Holds a loop-side answer on a timer of this loop; a close cancels it,
    // a server stop sends it at once.
    void answer_later(Response&& answer, std::chrono::milliseconds delay) {
        assert(loop_owns());
        if (!delayed_) delayed_ = std::make_unique<Delayed>(socket_.get_executor());
        delayed_->answer = std::move(answer);
        phase_ = Phase::Delaying;
        delayed_->timer.expires_after(delay);
        delayed_->timer.async_wait([self = shared_from_this()](boost::system::error_code) {
            if (self->phase_ != Phase::Delaying) return;  // closed meanwhile
            self->phase_ = Phase::Reading;
            self->start_answer_on_loop(std::move(self->delayed_->answer));
        });
    }

    void serve_on_worker() {
        assert(worker_owns());
        Response answer;
        {
            RequestContext::Scope bound(&context_);
            answer = server_->router.serve(request_, match_);
        }
        // The body's share of the limit goes back before the answer does: a
        // client may send its next body as soon as it has read this answer.
        release_body();
        bool queued = false;
        bool ok = send_answer(std::move(answer), queued);
        end_request();
        if (queued) {
            // The client did not take it all: the loop writes the rest.
            asio::post(socket_.get_executor(), [self = shared_from_this()] {
                self->phase_ = Phase::Writing;
                self->write_queued();
            });
            return;
        }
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
            self->phase_ = Phase::Idle;  // the loop's again
            if (ok && self->keep_alive_)
                self->wait_next();
            else
                self->close();
        });
    }

    // Frees what the request held; the context's values end with it.
    void end_request() {
        release_body();
        context_.clear();
        request_.headers.clear();
        // Swapped, not assigned: assigning an empty string keeps the
        // storage, and a connection would hold its largest body for life.
        std::string().swap(request_.body);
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
        if (answer.disposition.kind == Disposition::Kind::CutBody) {
            // The header announces the whole body; the close follows the part sent.
            out.body().resize(std::min(answer.disposition.body_bytes, out.body().size()));
            keep_alive_ = false;
        }
    }

    // Writes what the socket takes now and keeps the rest in outbox_ (queued);
    // never waits for the client. False on a socket failure and for an answer
    // that closes without a byte: the caller closes. The loop's or the
    // worker's, whichever owns the request.
    bool send_answer(Response&& answer, bool& queued) {
        queued = false;
        if (answer.disposition.kind == Disposition::Kind::CloseWithoutAnswer) return false;
        try {
            bhttp::response<bhttp::string_body> out;
            prepare(out, std::move(answer));
            bhttp::serializer<false, bhttp::string_body> serializer{out};
            int fd = socket_.native_handle();
            while (!serializer.is_done()) {
                bool would_block = false;
                if (!send_some(serializer, fd, would_block)) return false;
                if (would_block) break;
            }
            if (serializer.is_done()) return true;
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
                if (ec) return false;
            }
            queued = true;
            return true;
        } catch (const std::exception& e) {
            std::string text = std::string("Failed to write the answer: ") + e.what();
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
        assert(loop_owns());
        release_body();  // before the answer, as on a worker
        bool queued = false;
        bool ok = send_answer(std::move(answer), queued);
        end_request();
        if (!ok) {
            close();
            return;
        }
        if (queued) {
            phase_ = Phase::Writing;
            write_queued();
            return;
        }
        if (!keep_alive_)
            finish_with_close(true);
        else
            wait_next();
    }

    // Loop thread: writes outbox_; the connection is not read meanwhile, so
    // a client that does not read holds one answer at most.
    void write_queued() {
        assert(loop_owns() && phase_ == Phase::Writing);
        set_deadline(Clock::now() + settings().write_timeout);
        asio::async_write(socket_, asio::buffer(outbox_),
                          [self = shared_from_this()](boost::system::error_code ec, std::size_t) {
                              std::string().swap(self->outbox_);
                              if (ec || !self->keep_alive_)
                                  self->finish_with_close(!ec);
                              else
                                  self->wait_next();
                          });
    }

    // After an answer that ends the connection: stop sending, then read and
    // drop what the client still sends for a short while before closing.
    void finish_with_close(bool linger) {
        assert(on_loop());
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
        assert(loop_owns());
        if (phase_ == Phase::Closed) return;
        phase_ = Phase::Closed;
        boost::system::error_code ec;
        timer_.cancel();
        if (delayed_) delayed_->timer.cancel();
        socket_.close(ec);
        pending_ = std::string();
        parser_.reset();
        release_body();
        server_->forget(this);
    }

    std::shared_ptr<Server::State> server_;
    tcp::socket socket_;
    asio::steady_timer timer_;
    std::atomic<Clock::rep> deadline_{0};
    Clock::time_point timer_expiry_ = Clock::time_point::max();
    std::atomic<Phase> phase_{Phase::Idle};
    asio::io_context& loop_;

    std::optional<bhttp::request_parser<bhttp::string_body>> parser_;
    std::string pending_;  // bytes read and not yet taken by the parser
    std::string outbox_;   // rest of an answer written asynchronously
    bool continue_sent_ = false;
    bool header_checked_ = false;
    std::size_t held_body_ = 0;  // counted in Server::State::body_bytes
    bool keep_alive_ = false;
    bool keep_alive_forced_off_ = false;
    unsigned version_ = 11;
    std::string remote_;

    Request request_;
    Match match_;
    RequestContext context_;

    struct Delayed {
        explicit Delayed(const asio::any_io_executor& executor) : timer(executor) {}
        asio::steady_timer timer;
        Response answer;
    };
    std::unique_ptr<Delayed> delayed_;  // made by the first delayed answer, kept for the next

public:
    ~Connection() {
        // A connection dropped by its loop without a close (the loops stopped first).
        if (phase_ != Phase::Closed) {
            release_body();
            server_->forget(this);
        }
    }
};

void Server::State::forget(Connection* connection) {
    bool resume = false;
    {
        std::lock_guard lock(mutex);
        open.erase(connection);
        if (accept_paused && below_limit()) {
            accept_paused = false;
            resume = true;
        }
    }
    changed.notify_all();
    if (resume && !stopping.load(std::memory_order_acquire))
        asio::post(accept_executor, [self = shared_from_this()] { self->accept_next(); });
}

void Server::State::accept_next() {
    if (stopping.load(std::memory_order_acquire) || !acceptor) return;
    auto* target = &loops.next();
    acceptor->async_accept(
        *target, [self = shared_from_this(), target](boost::system::error_code ec, tcp::socket socket) {
            if (ec == asio::error::operation_aborted || self->stopping.load(std::memory_order_acquire)) return;
            if (ec) {
                std::string text = "Failed to accept a connection: " + ec.message();
                net::detail::logger(log_category)->warn("{}", text);
                // Out of descriptors and the like: try again shortly instead of spinning.
                auto timer = std::make_shared<asio::steady_timer>(self->acceptor->get_executor(),
                                                                  std::chrono::milliseconds(100));
                timer->async_wait([self, timer](boost::system::error_code) { self->accept_next(); });
                return;
            }
            auto connection = std::make_shared<Connection>(self, std::move(socket), *target);
            bool more;
            {
                std::lock_guard lock(self->mutex);
                self->open.emplace(connection.get(), connection);
                // At the limit the next clients wait in the listen queue until one closes.
                more = self->below_limit();
                if (!more) self->accept_paused = true;
            }
            if (more) self->accept_next();
            asio::post(connection->executor(), [connection] { connection->start(); });
        });
}

Server::Server(net::EventLoops& loops, WorkerPool& workers, const Router& router, ServerSettings settings)
    : state_(std::make_shared<State>(loops, workers, router, std::move(settings))) {}

Server::~Server() { stop(); }

void Server::start() {
    auto& state = *state_;
    if (state.acceptor) return;
    if (!state.loops.running()) throw ListenError("The network event loops are not running");
    boost::system::error_code ec;
    auto address = asio::ip::make_address(state.settings.host, ec);
    tcp::endpoint endpoint;
    if (!ec) {
        endpoint = tcp::endpoint(address, state.settings.port);
    } else {
        tcp::resolver resolver(state.loops.at(0));
        auto found =
            resolver.resolve(state.settings.host, std::to_string(state.settings.port), tcp::resolver::passive, ec);
        if (ec || found.empty())
            throw ListenError("Cannot resolve the listen address " + state.settings.host + ": " + ec.message());
        endpoint = found.begin()->endpoint();
    }
    auto acceptor = std::make_unique<tcp::acceptor>(state.loops.next());
    auto check = [&](const char* what) {
        if (ec)
            throw ListenError(std::string("Cannot open the HTTP port ") + state.settings.host + ":" +
                              std::to_string(state.settings.port) + " (" + what + "): " + ec.message());
    };
    acceptor->open(endpoint.protocol(), ec);
    check("open");
    acceptor->set_option(tcp::acceptor::reuse_address(true), ec);
    check("reuse_address");
    acceptor->bind(endpoint, ec);
    check("bind");
    acceptor->listen(listen_backlog(state.settings.backlog), ec);
    check("listen");
    state.port.store(acceptor->local_endpoint().port());
    state.stopping.store(false);
    state.accept_executor = acceptor->get_executor();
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
            std::string text = "Closing " + std::to_string(left) +
                               " connections with unfinished requests at the end of the grace period";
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
