#pragma once
// HTTP/1.1 (and 1.0) server with keep-alive, one request at a time per
// connection. Event loops accept and parse; a blocking route's request moves
// to a worker, which runs filters and handler, writes what the socket takes of
// the answer itself and hands the connection back to its loop for the next
// read (or for the rest of the answer). Idle connections hold no thread.
//
//   Server server{loops, workers, router, {.port = 8082}};
//   server.start();            // listening when it returns
//   ...
//   server.stop();             // stop accepting, let in-flight requests finish, close
//
// Bad input never takes the server down: malformed requests get 400, bodies
// over max_body_bytes 413, headers over max_header_bytes 431, each followed by
// a close; a client that stalls inside a request is dropped after
// request_timeout, an idle keep-alive connection after idle_timeout.
// A worker never waits on a client: what the socket does not take at once is
// left to the loop, and the connection is not read again until it is out.
// Past max_connections new connections wait in the listen queue; a request
// whose body would take the bodies held by all connections past
// max_buffered_body_bytes, or that finds the worker queue full, gets 503.
#include "framework/http/router.hpp"
#include "framework/http/worker_pool.hpp"
#include "framework/net/event_loops.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace framework::config {
class Config;
class Problems;
}  // namespace framework::config

namespace framework::http {

struct ServerSettings {
    std::string host = "0.0.0.0";
    std::uint16_t port = 8080;                         // 0: any free port (see Server::port())
    std::chrono::milliseconds idle_timeout{30000};     // no byte of a next request
    std::chrono::milliseconds request_timeout{30000};  // from a request's first byte to its end
    std::chrono::milliseconds write_timeout{30000};    // an answer the client does not take
    std::size_t max_body_bytes = 10 * 1024 * 1024;
    std::size_t max_header_bytes = 20 * 1024;
    std::size_t max_chunk_line_bytes = 4096;  // a chunk-size line with extensions, or the trailer
    std::size_t max_connections = 10000;      // open at once (0: no limit); more wait in the listen queue
    std::size_t max_buffered_body_bytes = std::size_t{1} << 30;  // request bodies held by all connections
    std::chrono::milliseconds grace_period{10000};               // in-flight requests at stop
    int backlog = -1;                                            // -1 (or 0): the system's maximum (net.core.somaxconn)
};

// The listener's settings from the service's keys (quarkus.http.port,
// quarkus.http.idle-timeout, the limits and the accept backlog); problems go
// to the one start-up report.
ServerSettings server_settings(const framework::config::Config& config, framework::config::Problems& problems);

// Root of the framework's own endpoints (health), "/q" when unset.
std::string non_application_root(const framework::config::Config& config);

class Server {
public:
    Server(net::EventLoops& loops, WorkerPool& workers, const Router& router, ServerSettings settings = {});
    ~Server();  // stop()
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Binds and listens; throws ListenError. The loops must be running.
    void start();
    // Stops accepting, closes idle connections, waits up to the grace period
    // for requests in flight to be answered, then closes every connection.
    // Idempotent; must not be called from a loop or worker thread.
    void stop();

    std::uint16_t port() const noexcept;       // the bound port once started
    std::size_t connections() const noexcept;  // open connections

    struct State;  // shared with the connections

private:
    std::shared_ptr<State> state_;
};

}  // namespace framework::http
