#pragma once
// Answers of POST /customer/position/evaluate in the front service: read from
// marrowgate's JSON and written back to the channel. Values of one request.
#include "framework/json/json.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace fennelport::domain::model {

// One product; absent members are left out of the JSON.
struct BankingProduct {
    std::optional<std::string> productNumber;
    std::optional<std::string> productType;
    std::optional<framework::Decimal> balance;  // digits and scale as received
    std::optional<std::string> currency;

    static constexpr bool json_omit_null = true;
    bool operator==(const BankingProduct&) const = default;
};
BOOST_DESCRIBE_STRUCT(BankingProduct, (), (productNumber, productType, balance, currency))

// Status block of every answer; absent members are written as null.
struct StatusResponse {
    std::optional<std::string> status;
    std::optional<std::string> statusCode;
    std::optional<std::string> message;
    std::optional<std::string> traceId;

    bool operator==(const StatusResponse&) const = default;
};
BOOST_DESCRIBE_STRUCT(StatusResponse, (), (status, statusCode, message, traceId))

// Product block; `record` is the number of products.
struct CustomerPositionStateResponse {
    std::int32_t record = 0;
    std::optional<std::vector<BankingProduct>> bankingProducts;

    bool operator==(const CustomerPositionStateResponse&) const = default;
};
BOOST_DESCRIBE_STRUCT(CustomerPositionStateResponse, (), (record, bankingProducts))

// Envelope; an absent block is left out of the JSON.
struct CustomerResponse {
    std::optional<StatusResponse> statusResponse;
    std::optional<CustomerPositionStateResponse> customerPositionState;

    static constexpr bool json_omit_null = true;
    bool operator==(const CustomerResponse&) const = default;
};
BOOST_DESCRIBE_STRUCT(CustomerResponse, (), (statusResponse, customerPositionState))

}  // namespace fennelport::domain::model
