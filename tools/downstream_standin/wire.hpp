#pragma once
// What the stand-in's control endpoint reads and writes. Shared with the test
// helper (tests/support/standin.hpp), so both sides use one description.
#include "framework/http/headers.hpp"

#include <boost/describe/class.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tools::downstream_standin {

// The seven services, by the client key under which marrowgate configures
// each one's URL (quarkus.rest-client.<key>.url), with the method and the
// path of that URL.
struct ServiceContract {
    std::string_view key;
    std::string_view method;
    std::string_view path;
    bool path_values = false;  // the client appends path values (one-time password)
};

inline constexpr std::array<ServiceContract, 7> contracts = {{
    {"customer-accounts", "POST", "/customer/accounts"},
    {"encode-value", "POST", "/security/encode"},
    {"otp", "GET", "/security/otp/validate", true},
    {"register-security", "POST", "/register-security/save"},
    {"get-service-status", "POST", "/service/status"},
    {"user-login", "POST", "/user/login/"},  // the final slash belongs to the contract
    {"validate-profile", "POST", "/security/profile/validate"},
}};

// Body of PUT /_control/<service>; an absent member keeps the service's
// default. `mode` is one of
//   normal     the answer (status, body, contentType as scripted)
//   close      the connection closed, no byte sent
//   empty      no body
//   null       the body `null`
//   malformed  JSON that breaks off inside an object
//   html       an HTML error page (status 500 unless scripted)
//   truncated  the default body announced whole by Content-Length, but only
//              its first half sent before the connection closes
struct Script {
    std::optional<std::int32_t> status;
    std::optional<std::string> body;         // mode normal only
    std::optional<std::string> contentType;  // "" sends no Content-Type
    std::optional<std::int64_t> delayMs;
    std::optional<std::string> mode;
    static constexpr bool json_omit_null = true;
    bool operator==(const Script&) const = default;
};
BOOST_DESCRIBE_STRUCT(Script, (), (status, body, contentType, delayMs, mode))

struct ReceivedHeader {
    std::string name;  // as received
    std::string value;
    bool operator==(const ReceivedHeader&) const = default;
};
BOOST_DESCRIBE_STRUCT(ReceivedHeader, (), (name, value))

// One request a service received, as GET /_control/requests lists it.
struct Received {
    std::int64_t seq = 0;  // arrival order over all services, from 1
    std::string service;
    std::string method;
    std::string target;  // as received, still percent-encoded
    std::string path;    // decoded
    std::string query;   // as received, without '?'
    std::vector<ReceivedHeader> headers;
    std::string body;

    // First value of a header, names compared without regard to case.
    std::optional<std::string> header(std::string_view name) const {
        for (const auto& h : headers)
            if (framework::http::iequals(h.name, name)) return h.value;
        return std::nullopt;
    }
    bool operator==(const Received&) const = default;
};
BOOST_DESCRIBE_STRUCT(Received, (), (seq, service, method, target, path, query, headers, body))

}  // namespace tools::downstream_standin
