#pragma once
// Body of POST /customer/position/evaluate. Mutable; every member may be absent.
#include "framework/json/json.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace marrowgate::domain::model {

struct CustomerRequest {
    struct CustomerPositionState {
        // Defined before the optional that holds it, since std::optional needs a complete type.
        // AccountClientContext requires both members.
        struct CustomerReference {
            std::optional<std::string> customerIdType;
            std::optional<std::string> customerId;
            static constexpr std::string_view text_name = "CustomerRequest.CustomerPositionState.CustomerReference";
            bool operator==(const CustomerReference&) const = default;
        };
        std::optional<CustomerReference> customerReference;
        static constexpr std::string_view text_name = "CustomerRequest.CustomerPositionState";
        // Compares member by member: two absent values are equal, while an absent one differs from
        // one that is present but empty.
        bool operator==(const CustomerPositionState&) const = default;
    };

    struct Device {
        std::optional<std::string> deviceType;
        std::optional<std::string> deviceDescription;
        std::optional<std::string> deviceIp;
        // Becomes part of the context's cache key unless absent or blank.
        std::optional<std::string> deviceSessionReference;
        static constexpr std::string_view text_name = "CustomerRequest.Device";
        bool operator==(const Device&) const = default;
    };

    struct TokenAssignmentInstance {
        // The one-time password typed by the customer; absent or empty means none.
        std::optional<framework::Secret> tokenIdentificationCode;
        static constexpr std::string_view text_name = "CustomerRequest.TokenAssignmentInstance";
        bool operator==(const TokenAssignmentInstance&) const = default;
    };

    std::optional<CustomerPositionState> customerPositionState;
    std::optional<Device> device;
    std::optional<TokenAssignmentInstance> tokenAssignmentInstance;

    static constexpr std::string_view text_name = "CustomerRequest";
    // AccountClientContext relies on this to compare two bodies held by different pointers.
    bool operator==(const CustomerRequest&) const = default;
};

// These lists stand in the same namespace as the types, as Boost.Describe requires. A new member
// must be added to its list as well, or code that works from the description will not see it.
BOOST_DESCRIBE_STRUCT(CustomerRequest::CustomerPositionState::CustomerReference, (), (customerIdType, customerId))
BOOST_DESCRIBE_STRUCT(CustomerRequest::CustomerPositionState, (), (customerReference))
BOOST_DESCRIBE_STRUCT(CustomerRequest::Device, (), (deviceType, deviceDescription, deviceIp, deviceSessionReference))
BOOST_DESCRIBE_STRUCT(CustomerRequest::TokenAssignmentInstance, (), (tokenIdentificationCode))
BOOST_DESCRIBE_STRUCT(CustomerRequest, (), (customerPositionState, device, tokenAssignmentInstance))

}  // namespace marrowgate::domain::model
