#pragma once
// Internal to the client: one request prepared for the wire, and the
// exchange both sides run with it (write the request, read the answer).
#include "framework/client/pool.hpp"
#include "framework/client/rest_client.hpp"
#include "framework/client/transport.hpp"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>

#include <exception>
#include <memory>
#include <optional>
#include <string>

namespace framework::client::detail {

namespace http = beast::http;

struct Prepared {
    // The client's own base target, or `other`: no shared count is touched
    // per call for the usual case.
    const Target* target = nullptr;
    std::shared_ptr<const Target> other{};
    Pool::Host* host = nullptr;  // where the connections to `target` are kept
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

// Checks `r` (its hooks have run, `p.target` is set) and fills the rest of
// `p`, or says why the request cannot go out.
std::optional<ExchangeFailure> prepare_request(OutboundRequest& r, Prepared& p);

// What every exchange of one client shares; fixed once the client is built.
struct ExchangeContext {
    const ClientSettings& settings;
    ssl::context& tls_context;
    asio::io_context& idle_context;  // sockets made by blocking calls are registered here, never run
};

// The whole exchange on the calling thread; `conn` is a pooled connection
// or null. The connection goes back to the pool when it can be reused.
Result exchange_blocking(const ExchangeContext& c, std::unique_ptr<Connection> conn, const Prepared& p);

// The same on the event loop `home` (a strand), where new connections live.
asio::awaitable<Result> exchange_on_loop(const ExchangeContext& c, std::unique_ptr<Connection> conn, Prepared p,
                                         asio::any_io_executor home);

// An exception that escaped an exchange, as a failure.
Result failure_of(std::exception_ptr e);

}  // namespace framework::client::detail
