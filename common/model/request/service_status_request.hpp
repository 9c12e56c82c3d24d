#pragma once
// Body of the service-status call. Mutable; no value equality (two records
// are equal only when they are the same object).
#include "framework/json/json.hpp"

#include <optional>
#include <string>

namespace common::model::request {

// The shared library's service identity, apart from marrowgate's check value of the same name.
struct BankService {
    std::optional<std::string> bankCode;
    std::optional<std::string> serviceCode;
    std::optional<std::string> eventCode;

    std::string to_text() const {
        return "BankService{bankCode=" + bankCode.value_or("null") + ", serviceCode=" + serviceCode.value_or("null") +
               ", eventCode=" + eventCode.value_or("null") + "}";
    }
};
BOOST_DESCRIBE_STRUCT(BankService, (), (bankCode, serviceCode, eventCode))

struct ServiceStatusRequest {
    std::optional<std::string> applicationId;
    std::optional<std::string> transactionId;
    std::optional<BankService> bankService;

    std::string to_text() const {
        return "ServiceStatusRequest{applicationId=" + applicationId.value_or("null") +
               ", transactionId=" + transactionId.value_or("null") +
               ", bankService=" + (bankService ? bankService->to_text() : std::string("null")) + "}";
    }
};
BOOST_DESCRIBE_STRUCT(ServiceStatusRequest, (), (applicationId, transactionId, bankService))

}  // namespace common::model::request
