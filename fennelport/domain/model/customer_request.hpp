#pragma once
// Body of POST /customer/position/evaluate as the channels send it. Mutable;
// every member may be absent. Read per request on its worker thread.
#include "framework/json/json.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace fennelport::domain::model {

struct CustomerRequest {
    struct CustomerPositionState {
        struct CustomerReference {
            std::optional<std::string> customerIdType;  // one letter: V, E, P, G or J
            std::optional<std::string> customerId;      // empty, or 4 to 9 digits
            bool operator==(const CustomerReference&) const = default;
        };
        std::optional<CustomerReference> customerReference;
        bool operator==(const CustomerPositionState&) const = default;
    };

    struct Device {
        std::optional<std::string> deviceType;
        std::optional<std::string> deviceDescription;
        std::optional<std::string> deviceIp;
        std::optional<std::string> deviceSessionReference;
        bool operator==(const Device&) const = default;
    };

    struct TokenAssignmentInstance {
        // The one-time password: forwarded as received (the client writes it in
        // clear), shown masked everywhere else.
        std::optional<framework::Secret> tokenIdentificationCode;
        bool operator==(const TokenAssignmentInstance&) const = default;
    };

    std::optional<CustomerPositionState> customerPositionState;
    std::optional<Device> device;
    std::optional<TokenAssignmentInstance> tokenAssignmentInstance;
    // When not empty the answer is the built-in product answer.
    std::optional<std::string> productReferenceSearch;

    bool operator==(const CustomerRequest&) const = default;
};

BOOST_DESCRIBE_STRUCT(CustomerRequest::CustomerPositionState::CustomerReference, (), (customerIdType, customerId))
BOOST_DESCRIBE_STRUCT(CustomerRequest::CustomerPositionState, (), (customerReference))
BOOST_DESCRIBE_STRUCT(CustomerRequest::Device, (), (deviceType, deviceDescription, deviceIp, deviceSessionReference))
BOOST_DESCRIBE_STRUCT(CustomerRequest::TokenAssignmentInstance, (), (tokenIdentificationCode))
BOOST_DESCRIBE_STRUCT(CustomerRequest, (),
                      (customerPositionState, device, tokenAssignmentInstance, productReferenceSearch))

}  // namespace fennelport::domain::model
