#pragma once
// What one exchange gives: the four cases are kept apart so callers cannot
// mistake an error answer or a missing body for a usable answer.
#include "framework/http/headers.hpp"

#include <boost/describe/class.hpp>
#include <boost/describe/enum.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace framework::client {

using Headers = framework::http::Headers;

// Status below 400 with a body.
struct BodyAnswer {
    int status = 0;
    Headers headers{};
    std::optional<std::string> content_type{};
    std::string body{};
};
BOOST_DESCRIBE_STRUCT(BodyAnswer, (), (status, headers, content_type, body))

// Status below 400 without a single body byte (204, 302 without body, ...).
struct EmptyAnswer {
    int status = 0;
    Headers headers{};
};
BOOST_DESCRIBE_STRUCT(EmptyAnswer, (), (status, headers))

// Status 400 or above; the answer is kept whole so it can be read after the call.
struct ErrorAnswer {
    int status = 0;
    Headers headers{};
    std::optional<std::string> content_type{};
    std::string body{};
};
BOOST_DESCRIBE_STRUCT(ErrorAnswer, (), (status, headers, content_type, body))

BOOST_DEFINE_ENUM_CLASS(FailureKind,
                        preparation,  // a hook threw, or the request could not be built
                        resolve,      // unknown host
                        connect,      // refused, unreachable, connect time-out
                        timeout,      // no (whole) answer in time
                        closed,       // the peer closed before the answer was complete
                        tls,          // handshake or certificate failure
                        protocol,     // the answer is not valid HTTP
                        io,           // any other network failure
                        overflow)     // too many asynchronous sends waiting

// No usable answer at all.
struct ExchangeFailure {
    FailureKind kind = FailureKind::io;
    std::string message{};
};
BOOST_DESCRIBE_STRUCT(ExchangeFailure, (), (kind, message))

using Result = std::variant<BodyAnswer, EmptyAnswer, ErrorAnswer, ExchangeFailure>;

std::string_view to_string(FailureKind kind) noexcept;

}  // namespace framework::client
