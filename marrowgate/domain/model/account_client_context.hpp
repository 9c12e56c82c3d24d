#pragma once
// What marrowgate knows about one evaluation request. Only `username` and
// `finalError` change after construction.
#include "marrowgate/domain/model/customer_request.hpp"
#include "marrowgate/domain/model/error_code.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace marrowgate::domain::model {

struct AccountClientContext {
    // Fails with framework::MissingValueError when the body, its position state,
    // its device, its customer reference, `customerIdType` or `customerId` is
    // absent. The header values are taken as sent: absent when not sent, empty
    // when sent empty.
    AccountClientContext(std::int64_t startExecution, std::string requestId,
                         std::shared_ptr<const CustomerRequest> request, std::optional<std::string> appId,
                         std::optional<std::string> fintechId, std::optional<std::string> customerReferenceUser);

    std::int64_t startExecution;  // epoch milliseconds when the request began
    std::string requestId;
    std::shared_ptr<const CustomerRequest> request;  // the validated body, shared, never null
    std::optional<std::string> appId;
    std::optional<std::string> fintechId;
    std::string finalCustomerId;  // customerIdType followed by customerId
    std::string redisKey;         // finalCustomerId, then the session reference unless it is blank
    std::string username;         // header customerReferenceUser, else finalCustomerId
    std::optional<ErrorCode> finalError;

    // The body compares by value, not by identity.
    bool operator==(const AccountClientContext& other) const;
    // Agrees with equality: the body is hashed by value too.
    friend std::size_t hash_value(const AccountClientContext& context);
    // finalError shows as "Optional.empty" or "Optional[...]".
    std::string to_text() const;
};

}  // namespace marrowgate::domain::model
