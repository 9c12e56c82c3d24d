#pragma once
// An HTTP answer. Content-Length is always computed by the server; a
// non-empty content_type is written as the Content-Type header.
#include "framework/http/headers.hpp"

#include <boost/describe/class.hpp>

#include <string>

namespace framework::http {

struct Response {
    unsigned status = 200;
    Headers headers{};
    std::string body{};
    std::string content_type{};  // empty: no Content-Type header

    static Response json(unsigned status, std::string body) {
        return Response{.status = status, .headers = {}, .body = std::move(body), .content_type = "application/json"};
    }
    static Response text(unsigned status, std::string body) {
        return Response{
            .status = status, .headers = {}, .body = std::move(body), .content_type = "text/plain;charset=UTF-8"};
    }
    static Response empty(unsigned status) { return Response{.status = status}; }
};

BOOST_DESCRIBE_STRUCT(Response, (), (status, headers, body, content_type))

}  // namespace framework::http
