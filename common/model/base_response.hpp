#pragma once
// Envelope in which the user-login service answers, and its status block.
// These are the shared library's own types, apart from marrowgate's answer
// status block of the same name.
#include "framework/json/json.hpp"

#include <boost/describe/class.hpp>

#include <optional>
#include <string>

namespace common::model {

// Immutable status block; value equality. Its text form is a fixed JSON-like
// shape with the values put in verbatim (no escaping), not the JSON writer's output.
struct StatusResponse {
    std::optional<std::string> statusCode;
    std::optional<std::string> statusDesc;

    bool operator==(const StatusResponse&) const = default;

    std::string to_text() const {
        std::string text = "{\"statusCode\":\"";
        text += statusCode ? *statusCode : "null";
        text += "\",\"statusDesc\":\"";
        text += statusDesc ? *statusDesc : "null";
        text += "\"}";
        return text;
    }
};
BOOST_DESCRIBE_STRUCT(StatusResponse, (), (statusCode, statusDesc))

// Mutable envelope, generic in its payload. No value equality and no text form.
template <class Data>
struct BaseResponse {
    std::optional<StatusResponse> statusResponse;
    std::optional<Data> dataResponse;

    BOOST_DESCRIBE_CLASS(BaseResponse, (), (statusResponse, dataResponse), (), ())
};

}  // namespace common::model
