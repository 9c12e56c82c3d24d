#pragma once
// Values exchanged between the validation steps and the downstream ports. All
// immutable; every member may be absent.
#include "framework/json/json.hpp"

#include <boost/container_hash/hash.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace marrowgate::domain::model {

// Identity of the service whose status is asked (marrowgate's own, apart from
// the shared library's wire record of the same name).
struct BankService {
    std::optional<std::string> bankCode;
    std::optional<std::string> serviceCode;
    std::optional<std::string> eventCode;

    static constexpr framework::TextStyle text_style = framework::TextStyle::Brackets;
    bool operator==(const BankService&) const = default;
};
BOOST_DESCRIBE_STRUCT(BankService, (), (bankCode, serviceCode, eventCode))

// Result of IStatusPort: "I" in either case means inactive.
struct ServiceStatus {
    std::optional<std::string> status;

    bool operator==(const ServiceStatus&) const = default;
};
BOOST_DESCRIBE_STRUCT(ServiceStatus, (), (status))

// Result of IUserLoginPort. Its JSON leaves absent members out.
struct UserLogin {
    std::optional<std::string> usernameKvo;
    std::optional<std::string> usernameKVOE;
    std::optional<std::string> idNumber;

    static constexpr framework::TextStyle text_style = framework::TextStyle::Brackets;
    static constexpr bool json_omit_null = true;
    bool operator==(const UserLogin&) const = default;
};
BOOST_DESCRIBE_STRUCT(UserLogin, (), (usernameKvo, usernameKVOE, idNumber))

// Result of IValidateProfilePort; `data` is the answer's value as read (null when absent).
struct ClientProfile {
    std::optional<bool> hasError;
    std::optional<std::string> errorMessage;
    std::optional<std::string> errorCode;
    framework::json::Value data;

    bool operator==(const ClientProfile&) const = default;
    // The generic value has no hash of its own; its kind is enough to agree with equality.
    friend std::size_t hash_value(const ClientProfile& profile) {
        std::size_t seed = 0;
        boost::hash_combine(seed, profile.hasError);
        boost::hash_combine(seed, profile.errorMessage);
        boost::hash_combine(seed, profile.errorCode);
        boost::hash_combine(seed, static_cast<int>(profile.data.kind()));
        return seed;
    }
};
BOOST_DESCRIBE_STRUCT(ClientProfile, (), (hasError, errorMessage, errorCode, data))

// Defined for completeness; nothing makes or reads one.
struct FoundAccountInfo {
    std::optional<std::string> clearAccount;
    std::optional<std::string> username;
    std::optional<framework::Secret> otp;
    std::optional<std::string> accountType;

    static constexpr framework::TextStyle text_style = framework::TextStyle::Brackets;
    bool operator==(const FoundAccountInfo&) const = default;
};
BOOST_DESCRIBE_STRUCT(FoundAccountInfo, (), (clearAccount, username, otp, accountType))

}  // namespace marrowgate::domain::model
