#include "marrowgate/domain/model/otp.hpp"

#include <boost/core/type_name.hpp>

#include <cstdio>

namespace marrowgate::domain::model {

namespace {

void append(std::string& out, const std::optional<std::string>& value) { out += value ? *value : "null"; }

}  // namespace

std::string identity_text(std::string_view typeName, const void* object) {
    if (object == nullptr) return "null";
    char address[32];
    std::snprintf(address, sizeof address, "@%llx",
                  static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(object)));
    return std::string(typeName) + address;
}

std::string Status::to_text() const {
    std::string out = "Status[statusType=";
    append(out, statusType);
    out += ", statusCode=";
    append(out, statusCode);
    out += ", statusDesc=";
    append(out, statusDesc);
    out += ", applicationName=";
    append(out, applicationName);
    out += ", lineNumber=";
    out += lineNumber ? lineNumber->str() : "null";
    out += ", additionalStatus=";
    if (!additionalStatus) {
        out += "null";
    } else {
        out += '[';
        static const std::string name = boost::core::type_name<AdditionalStatus>();
        for (std::size_t i = 0; i < additionalStatus->size(); ++i) {
            if (i > 0) out += ", ";
            out += identity_text(name, (*additionalStatus)[i].get());
        }
        out += ']';
    }
    out += ", severity=";
    append(out, severity);
    out += ", statusInd=";
    append(out, statusInd);
    out += ", logId=";
    append(out, logId);
    out += ']';
    return out;
}

std::string Otp::to_text() const {
    static const std::string name = boost::core::type_name<xmlns::enterpriseobjects::msgrshdr::MsgRsHdr>();
    return "Otp(msgRsHdr=" + identity_text(name, msgRsHdr.get()) + ", status=" + (status ? status->to_text() : "null") +
           ")";
}

}  // namespace marrowgate::domain::model
