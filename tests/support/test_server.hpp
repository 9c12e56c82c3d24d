/*
 * Plays scripted HTTP answers over plain or TLS connections and records the requests it received.
 * The constructor starts an accept thread, which gives each connection a thread that reads
 * requests in turn, asks the handler for a Reply and carries it out. mutex_ guards the stop and
 * release flags and the recorded requests, and cv_ announces their changes. The handler runs
 * without that lock and on several threads at once when there are several connections, so it must
 * guard any state it shares.
 */
#pragma once
// A small scripted HTTP/1.1 server for the client tests: one thread per
// connection, answers decided per request by the test. It listens on a port
// the kernel chose; closed_port() (ports.hpp) is one where nothing listens.
#include "tests/support/ports.hpp"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tests::support {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;

// The fields take effect in this order: drop, hold, raw, pause with then, flood, close_after. A
// default Reply writes nothing and leaves the connection open for the next request.
struct Reply {
    std::string raw{};                   // bytes written as the answer
    bool close_after = false;            // close the connection after writing
    bool hold = false;                   // write nothing until the server is released or stopped
    bool drop = false;                   // close at once without answering
    std::chrono::milliseconds pause{0};  // between `raw` and `then`
    std::string then{};                  // bytes written after the pause (the rest of the answer)
    std::string flood{};                 // written after `raw` again and again, until the peer is gone
    std::chrono::milliseconds flood_every{0};
};

// For example, answer(200, "OK", "hi") gives the status line, "Content-Length: 2", an empty line
// and "hi". Each header line in extra must bring its own CRLF.
inline std::string answer(int status, std::string_view reason, std::string_view body,
                          std::optional<std::string_view> content_type = std::nullopt, std::string_view extra = "") {
    std::string s = "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason) + "\r\n";
    if (content_type) s += "Content-Type: " + std::string(*content_type) + "\r\n";
    s += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    s += extra;
    s += "\r\n";
    s += body;
    return s;
}

struct Seen {
    std::string method;
    std::string target;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    int connection = 0;  // 1 for the first connection accepted
    // Ignores case and returns the first match; repeated headers stay separate entries in headers.
    std::string header(std::string_view name) const {
        for (auto& [n, v] : headers)
            if (boost::beast::iequals(n, name)) return v;
        return {};
    }
    // Tells a header sent with an empty value from one that was not sent, which header() cannot.
    bool has(std::string_view name) const {
        for (auto& [n, v] : headers)
            if (boost::beast::iequals(n, name)) return true;
        return false;
    }
};

class TestServer {
public:
    using Handler = std::function<Reply(const Seen&)>;

    explicit TestServer(Handler handler, asio::ssl::context* tls = nullptr)
        : handler_(std::move(handler)), tls_(tls),
          acceptor_(ioc_, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)) {
        port_ = acceptor_.local_endpoint().port();
        // Started last, when the members are initialised. The acceptor is already listening, so
        // clients may connect as soon as the constructor returns.
        accept_thread_ = std::thread([this] { accept_loop(); });
    }

    ~TestServer() { stop(); }

    // The accept thread is joined first, so that no socket or thread is added while the lists are
    // walked. Must not be called from the handler, whose thread would then have to join itself.
    void stop() {
        {
            std::lock_guard lock(mutex_);
            if (stopped_) return;
            stopped_ = true;
            // Wakes the held answers too; they then see stopped_ and end without writing.
            released_ = true;
        }
        cv_.notify_all();
        boost::system::error_code ec;
        // Wake the blocking accept with a throwaway connection.
        {
            tcp::socket s(ioc_);
            s.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port_), ec);
        }
        accept_thread_.join();
        {
            std::lock_guard lock(mutex_);
            // Shutting down ends reads and writes that block in the connection threads; closing is
            // left to serve().
            for (auto& s : sockets_) s->shutdown(tcp::socket::shutdown_both, ec);
        }
        // Joined without the lock, because serve() takes it before it ends.
        for (auto& t : threads_) t.join();
    }

    // Lets every held answer go out.
    void release() {
        {
            std::lock_guard lock(mutex_);
            // Stays set: answers held after this go out at once.
            released_ = true;
        }
        cv_.notify_all();
    }

    std::uint16_t port() const { return port_; }
    std::string url(std::string_view path = "/") const {
        return "http" + std::string(tls_ ? "s" : "") + "://" + host_ + ":" + std::to_string(port_) + std::string(path);
    }
    // Changes only the name in url(), for example to "localhost"; the server still listens on
    // 127.0.0.1.
    void host(std::string h) { host_ = std::move(h); }

    int connections() const { return connections_.load(); }
    std::vector<Seen> seen() const {
        std::lock_guard lock(mutex_);
        return seen_;
    }
    // Waits until `n` requests have arrived (the asynchronous tests need it).
    bool wait_seen(std::size_t n, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        std::unique_lock lock(mutex_);
        // Counts all requests since the start, not just those after this call.
        return cv_.wait_for(lock, limit, [&] { return seen_.size() >= n; });
    }

private:
    void accept_loop() {
        for (;;) {
            auto sock = std::make_shared<tcp::socket>(ioc_);
            boost::system::error_code ec;
            acceptor_.accept(*sock, ec);
            std::lock_guard lock(mutex_);
            // Checked before counting, so the connection made by stop() is neither counted nor
            // served.
            if (stopped_) return;
            if (ec) continue;
            int id = ++connections_;
            sockets_.push_back(sock);
            threads_.emplace_back([this, sock, id] { serve(sock, id); });
        }
    }

    template <class Stream>
    void serve_stream(Stream& stream, int id) {
        // Lives as long as the connection, since a read may already take in bytes of the next
        // request.
        boost::beast::flat_buffer buffer;
        for (;;) {
            http::request<http::string_body> req;
            boost::system::error_code ec;
            http::read(stream, buffer, req, ec);
            // The normal end of a connection: the peer closed it, stop() shut it down, or the
            // request could not be parsed.
            if (ec) return;
            Seen s{.method = std::string(req.method_string()),
                   .target = std::string(req.target()),
                   .headers = {},
                   .body = req.body(),
                   .connection = id};
            for (auto& f : req) s.headers.emplace_back(std::string(f.name_string()), std::string(f.value()));
            // Called before the request is recorded, so wait_seen() returns after the handler has
            // finished but possibly before the answer is written.
            Reply r = handler_(s);
            {
                std::lock_guard lock(mutex_);
                seen_.push_back(s);
            }
            cv_.notify_all();
            if (r.drop) return;
            if (r.hold) {
                std::unique_lock lock(mutex_);
                cv_.wait(lock, [&] { return released_; });
                if (stopped_) return;
            }
            asio::write(stream, asio::buffer(r.raw), ec);
            if (!ec && !r.then.empty()) {
                std::this_thread::sleep_for(r.pause);
                asio::write(stream, asio::buffer(r.then), ec);
            }
            // Ends on a failed write or on stop(), which may have to wait for one flood_every
            // interval.
            while (!ec && !r.flood.empty() && !stopping()) {
                asio::write(stream, asio::buffer(r.flood), ec);
                if (r.flood_every.count() > 0) std::this_thread::sleep_for(r.flood_every);
            }
            if (ec || r.close_after) return;
        }
    }

    bool stopping() const {
        // The mutex is not recursive, so callers must not hold it.
        std::lock_guard lock(mutex_);
        return stopped_;
    }

    void serve(std::shared_ptr<tcp::socket> sock, int id) {
        boost::system::error_code ec;
        if (tls_) {
            // Wraps the socket by reference, so a shutdown from stop() also ends a TLS read.
            asio::ssl::stream<tcp::socket&> stream(*sock, *tls_);
            stream.handshake(asio::ssl::stream_base::server, ec);
            // After a failed handshake the connection has been counted, but no request is
            // recorded.
            if (!ec) serve_stream(stream, id);
        } else {
            serve_stream(*sock, id);
        }
        // Under the lock: stop() may be shutting the same socket down.
        std::lock_guard lock(mutex_);
        sock->shutdown(tcp::socket::shutdown_both, ec);
        sock->close(ec);
    }

    Handler handler_;
    // Not owned: the context must outlive the server. Null means plain HTTP.
    asio::ssl::context* tls_;
    // Declared before the acceptor and the sockets that use it, so it is destroyed after them. It
    // is never run, as all operations here are blocking.
    asio::io_context ioc_;
    tcp::acceptor acceptor_;
    std::uint16_t port_ = 0;
    std::string host_ = "127.0.0.1";
    std::thread accept_thread_;
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    bool stopped_ = false;
    bool released_ = false;
    std::atomic<int> connections_{0};
    std::vector<std::shared_ptr<tcp::socket>> sockets_;
    std::vector<std::thread> threads_;
    std::vector<Seen> seen_;
};

}  // namespace tests::support
