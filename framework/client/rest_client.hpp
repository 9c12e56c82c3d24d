#pragma once
// Outbound HTTP/1.1 client bound to one base URL.
//
//   RestClient client{"http://host:8080/security/otp/validate",
//                     {.hooks = {{.priority = 5000, .call = [](OutboundRequest& r) { ... }}}}};
//   auto request = client.request("GET", {token, origin, login, ip, channel, service});
//   Result result = client.send(std::move(request));          // blocks the calling thread
//   client.send_async(std::move(request2), [](Result r) {...}); // completes on an event loop
//
// Connections are kept alive and pooled per scheme/host/port and shared by
// concurrent callers. Redirects are never followed and nothing is retried:
// a pooled connection found closed by the peer is replaced only while no
// byte of the request has been handed to it (checked before reusing one that
// sat idle for a moment, and when the very first write on a reused connection
// fails). Once any byte has gone out, a failure is reported and never resent:
// the peer may have acted on it. Blocking and asynchronous calls share the
// pool and run the same exchange; interim answers (1xx) are read past within
// the answer's time limit and 64 KiB head limit, an unrequested 101 fails the
// call.
//
// Asynchronous sends run on the executors given in the settings, e.g.
//   ClientSettings{.executors = [&loops] { return loops.next_executor(); }}
// with framework::net::EventLoops; those event loops must outlive the client.
#include "framework/client/errors.hpp"
#include "framework/client/request.hpp"
#include "framework/client/result.hpp"

#include <boost/asio/any_io_executor.hpp>

#include <chrono>
#include <cstddef>
#include <functional>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace framework::client {

struct ClientSettings {
    std::chrono::milliseconds connect_timeout{15000};  // TCP connect and TLS handshake
    std::chrono::milliseconds answer_timeout{30000};   // from the first request byte to the whole answer
    std::size_t max_in_flight = 64;                    // asynchronous exchanges running at once
    std::size_t max_waiting = 1024;                    // asynchronous sends queued behind them
    std::size_t max_idle_per_host = 64;                // kept-alive connections kept per host
    std::size_t max_answer_bytes = 8 * 1024 * 1024;    // larger answers fail as a protocol failure
    // Event loops the asynchronous sends run on (e.g. round-robin over the
    // shared loops). Required only by send_async.
    std::function<boost::asio::any_io_executor()> executors{};
    // Run before every send in ascending priority (equal priorities in the
    // order given), fixed when the client is built.
    std::vector<Hook> hooks{};
};

using Completion = std::function<void(Result)>;

class RestClient {
public:
    // Throws InvalidClientUrl when base_url is empty or not an absolute
    // http/https URL with a host.
    explicit RestClient(std::string_view base_url, ClientSettings settings = {});
    ~RestClient();
    RestClient(const RestClient&) = delete;
    RestClient& operator=(const RestClient&) = delete;

    const boost::urls::url& base_url() const noexcept;
    const ClientSettings& settings() const noexcept;  // its hooks are held apart: empty here

    // A request to the base URL, followed by the given path values, each
    // percent-encoded as exactly one segment ("/" and "%" included); an empty
    // value gives an empty segment.
    OutboundRequest request(std::string method, std::span<const std::string_view> segments = {}) const;
    OutboundRequest request(std::string method, std::initializer_list<std::string_view> segments) const {
        return request(std::move(method), std::span<const std::string_view>(segments.begin(), segments.size()));
    }

    // Runs the hooks and the whole exchange on the calling thread.
    Result send(OutboundRequest request);

    // Runs the hooks on the calling thread, then returns at once; `done` runs
    // later on an event-loop thread, exactly once. Beyond max_in_flight the
    // send waits in a bounded queue; when that is full it is logged and
    // completed with an overflow failure.
    void send_async(OutboundRequest request, Completion done);

    struct Impl;

private:
    std::shared_ptr<Impl> impl_;
};

}  // namespace framework::client
