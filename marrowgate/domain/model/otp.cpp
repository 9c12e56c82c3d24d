/*
 * Gives the one-time-password result and its status a text form and a hash that agree with their
 * defaulted equality. Plain members are printed and hashed by value, while contract objects held
 * by pointer go in by address. Otp builds on Status for both results, and absent members print as
 * "null".
 */
#include "marrowgate/domain/model/otp.hpp"

#include <boost/container_hash/hash.hpp>
#include <boost/core/type_name.hpp>

#include <cstdio>

namespace marrowgate::domain::model {

namespace {

void append(std::string& out, const std::optional<std::string>& value) { out += value ? *value : "null"; }

}  // namespace

// Two objects with equal contents give different texts, and the text of one record can differ
// between runs. The buffer is large enough for the "@", 16 hexadecimal digits and the terminator.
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
        // The readable type name is built once, on first use, and shared by later calls.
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

// Contract objects count by identity, as in equality.
std::size_t hash_value(const Status& status) {
    std::size_t seed = 0;
    boost::hash_combine(seed, status.statusType);
    boost::hash_combine(seed, status.statusCode);
    boost::hash_combine(seed, status.statusDesc);
    boost::hash_combine(seed, status.applicationName);
    // An absent number adds zero. A clash with a present value costs only a hash collision, since
    // equality still compares the optionals.
    boost::hash_combine(seed, status.lineNumber ? boost::hash<xmlns::Integer>()(*status.lineNumber) : std::size_t{0});
    // Presence is mixed in first so that an absent list and an empty one, which are unequal, feed
    // different input to the hash.
    boost::hash_combine(seed, status.additionalStatus.has_value());
    if (status.additionalStatus) {
        for (const auto& item : *status.additionalStatus) boost::hash_combine(seed, item.get());
    }
    boost::hash_combine(seed, status.severity);
    boost::hash_combine(seed, status.statusInd);
    boost::hash_combine(seed, status.logId);
    return seed;
}

// The header is hashed by its pointer because equality compares the pointer too; hashing its
// contents would require reading through a pointer that may be null.
std::size_t hash_value(const Otp& otp) {
    std::size_t seed = 0;
    boost::hash_combine(seed, otp.msgRsHdr.get());
    boost::hash_combine(seed, otp.status ? hash_value(*otp.status) : std::size_t{0});
    return seed;
}

std::string Otp::to_text() const {
    static const std::string name = boost::core::type_name<xmlns::enterpriseobjects::msgrshdr::MsgRsHdr>();
    return "Otp(msgRsHdr=" + identity_text(name, msgRsHdr.get()) + ", status=" + (status ? status->to_text() : "null") +
           ")";
}

}  // namespace marrowgate::domain::model
