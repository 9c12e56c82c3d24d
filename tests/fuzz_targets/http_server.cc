// Raw bytes into the HTTP server: one framework::http::Server on a loopback
// port per process, each input written on a fresh connection, then the
// sending side closed. The server must answer with HTTP (or nothing) and
// close the connection within its time-outs, whatever the bytes.
#include "tests/fuzz_targets/fuzz_support.hpp"

#include "framework/http/errors.hpp"
#include "framework/http/server.hpp"
#include "framework/threads/threads.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace fuzz_http_server {

using namespace std::chrono_literals;
namespace http = framework::http;

// Started at the first input, stopped at exit; touched only by the fuzzing thread.
struct Service {
    // First, so that the framework's thread registry exists before the loop and
    // worker threads and outlives them at exit (they unregister when they end).
    framework::threads::Named main_thread{"main"};
    framework::net::EventLoops loops{{.threads = 2}};
    http::WorkerPool workers{{.max_threads = 4}};
    http::Router router;
    std::unique_ptr<http::Server> server;

    Service() {
        router.add("GET", "/echo/{name}", [](http::Request& r) {
            return http::Response::text(
                200, std::string(*r.param("name")) + "|" + r.query + "|" + r.headers.get("X-Value").value_or("-"));
        });
        router.add("POST", "/body", [](http::Request& r) { return http::Response::json(200, r.body); });
        router.add("GET", "/loop", [](http::Request& r) { return http::Response::text(200, r.path); },
                   {.filters = false, .blocking = false});
        router.add("GET", "/throw", [](http::Request&) -> http::Response { throw std::runtime_error("boom"); });
        router.add_pre_matching_filter(10, [](http::Request& r) -> std::optional<http::Response> {
            if (r.headers.get("X-Stop")) return http::Response::text(403, "stopped");
            return std::nullopt;
        });
        router.on_exception([](http::Request&, std::exception_ptr e) {
            try {
                std::rethrow_exception(e);
            } catch (const http::NotFoundError&) {
                return http::Response::text(404, "none");
            } catch (const http::MethodNotAllowedError&) {
                return http::Response::text(405, "method");
            } catch (...) {
                return http::Response::text(500, "failed");
            }
        });
        loops.start();
        server = std::make_unique<http::Server>(loops, workers, router,
                                                http::ServerSettings{.host = "127.0.0.1",
                                                                     .port = 0,
                                                                     .idle_timeout = 1000ms,
                                                                     .request_timeout = 1000ms,
                                                                     .write_timeout = 1000ms,
                                                                     .max_body_bytes = 16 * 1024,
                                                                     .max_header_bytes = 4 * 1024,
                                                                     .grace_period = 1000ms});
        server->start();
    }
    ~Service() {
        server->stop();
        workers.stop();
        loops.stop();
    }
};

// Owns one socket descriptor. Closed with a reset: the connection is over by
// then, and a TIME_WAIT per input would use up the local ports.
struct Socket {
    int fd;
    explicit Socket(int f) : fd(f) {}
    ~Socket() {
        if (fd < 0) return;
        const linger reset{.l_onoff = 1, .l_linger = 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        ::close(fd);
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
};

// Everything the server sends until it closes; nothing when it does not
// close before the deadline (a hang).
std::optional<std::string> exchange(std::uint16_t port, std::string_view bytes) {
    Socket s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (s.fd < 0) throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(s.fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        // The fuzzer's timer signal may cut connect short; the connection then goes on by itself.
        int error = errno;
        if (error == EINTR) {
            pollfd p{.fd = s.fd, .events = POLLOUT, .revents = 0};
            while (::poll(&p, 1, 5000) < 0 && errno == EINTR) {
            }
            socklen_t length = sizeof error;
            ::getsockopt(s.fd, SOL_SOCKET, SO_ERROR, &error, &length);
        }
        if (error != 0) throw std::runtime_error(std::string("connect: ") + std::strerror(error));
    }
    std::string answer;
    char buffer[16 * 1024];
    // Writes and reads interleaved, so an answer to an early request cannot block our writes.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    std::size_t sent = 0;
    bool write_open = true;
    while (std::chrono::steady_clock::now() < deadline) {
        if (write_open && sent == bytes.size()) {
            ::shutdown(s.fd, SHUT_WR);
            write_open = false;
        }
        pollfd p{.fd = s.fd, .events = static_cast<short>(POLLIN | (write_open ? POLLOUT : 0)), .revents = 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
            const ssize_t n = ::recv(s.fd, buffer, sizeof buffer, 0);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) return answer;  // closed (or reset)
            if (n > 0) answer.append(buffer, static_cast<std::size_t>(n));
        }
        if (write_open && (p.revents & POLLOUT)) {
            const ssize_t n = ::send(s.fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0)
                sent += static_cast<std::size_t>(n);
            else if (n < 0 && errno != EAGAIN && errno != EINTR)
                write_open = false;  // the server closed first: read what it said
        }
    }
    return std::nullopt;
}

}  // namespace fuzz_http_server

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz_support::quiet();
    static fuzz_http_server::Service service;
    const auto answer = fuzz_http_server::exchange(service.server->port(), fuzz_support::text_of(data, size));
    if (!answer) fuzz_support::fault("connection neither answered nor closed");
    if (!answer->empty() && answer->rfind("HTTP/1.1 ", 0) != 0 && answer->rfind("HTTP/1.0 ", 0) != 0)
        fuzz_support::fault("answer is not HTTP");
    return 0;
}
