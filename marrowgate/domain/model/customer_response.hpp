#pragma once
// Answers of POST /customer/position/evaluate: the envelope, its status block
// (marrowgate's own, apart from the shared library's wire record of the same
// name) and the product block.
#include "marrowgate/domain/model/banking_product.hpp"

#include "framework/json/json.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace marrowgate::domain::model {

// Status block of every answer; immutable value.
struct StatusResponse {
    std::optional<std::string> status;
    std::optional<std::string> statusCode;
    std::optional<std::string> message;
    std::optional<std::string> traceId;

    bool operator==(const StatusResponse&) const = default;
};
BOOST_DESCRIBE_STRUCT(StatusResponse, (), (status, statusCode, message, traceId))

// Product block of a success answer; immutable value. `record` is the number of products.
struct CustomerPositionStateResponse {
    std::int32_t record = 0;
    std::optional<std::vector<BankingProduct>> bankingProducts;

    bool operator==(const CustomerPositionStateResponse&) const = default;
};
BOOST_DESCRIBE_STRUCT(CustomerPositionStateResponse, (), (record, bankingProducts))

// Envelope; an absent block is left out of the JSON (an error answer has the status block only).
// No equality or text form of its own.
struct CustomerResponse {
    std::optional<StatusResponse> statusResponse;
    std::optional<CustomerPositionStateResponse> customerPositionState;

    static constexpr bool json_omit_null = true;
};
BOOST_DESCRIBE_STRUCT(CustomerResponse, (), (statusResponse, customerPositionState))

}  // namespace marrowgate::domain::model
