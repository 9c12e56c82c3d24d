#pragma once
// An HTTP answer. Content-Length is always computed by the server; a
// non-empty content_type is written as the Content-Type header.
#include "framework/http/headers.hpp"

#include <boost/describe/class.hpp>
#include <boost/describe/enum.hpp>

#include <algorithm>
#include <cstddef>
#include <string>

namespace framework::http {

// How the server ends an answer. Besides writing it whole, two faults a
// stand-in plays for the clients it tests: the connection closed with nothing
// sent, and the body cut short (the header still announces all of it) before
// the close.
struct Disposition {
    enum class Kind { Whole, CloseWithoutAnswer, CutBody };
    BOOST_DESCRIBE_NESTED_ENUM(Kind, Whole, CloseWithoutAnswer, CutBody)

    Kind kind = Kind::Whole;
    std::size_t body_bytes = 0;  // CutBody: the body bytes sent before the close

    bool operator==(const Disposition&) const = default;
};
BOOST_DESCRIBE_STRUCT(Disposition, (), (kind, body_bytes))

struct Response {
    unsigned status = 200;
    Headers headers{};
    std::string body{};
    std::string content_type{};  // empty: no Content-Type header
    Disposition disposition{};

    static Response json(unsigned status, std::string body) {
        return Response{.status = status, .headers = {}, .body = std::move(body), .content_type = "application/json"};
    }
    static Response text(unsigned status, std::string body) {
        return Response{
            .status = status, .headers = {}, .body = std::move(body), .content_type = "text/plain;charset=UTF-8"};
    }
    static Response empty(unsigned status) { return Response{.status = status}; }
    // No answer at all: the server closes the connection.
    static Response close_without_answer() {
        return Response{.disposition = {.kind = Disposition::Kind::CloseWithoutAnswer}};
    }
    // `whole` as announced, but only its first `bytes` body bytes sent, then the close.
    static Response cut_body(Response whole, std::size_t bytes) {
        whole.disposition = {.kind = Disposition::Kind::CutBody, .body_bytes = std::min(bytes, whole.body.size())};
        return whole;
    }
};

BOOST_DESCRIBE_STRUCT(Response, (), (status, headers, body, content_type, disposition))

}  // namespace framework::http
