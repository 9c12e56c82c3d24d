#pragma once
// Request and answer of the one-time-password contract's operation
// validateOneTimePassword. The contract is carried, never called. Plain
// mutable records: no value equality and no text form of their own.
#include "marrowgate/xmlns/enterpriseobjects/msgrqhdr/msg_rq_hdr.hpp"
#include "marrowgate/xmlns/enterpriseobjects/msgrshdr/msg_rs_hdr.hpp"
#include "marrowgate/xmlns/enterpriseobjects/status/status.hpp"
#include "marrowgate/xmlns/namespaces.hpp"
#include "marrowgate/xmlns/xml.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace marrowgate::xmlns::applicationservice::lanterhollow {

// XML type validateOneTimePassword_Rq_Type.
struct ValidateOneTimePasswordRqType {
    // Nested parts of the request, without XML type names of their own.
    struct SecObj {
        struct SecObjInfo {
            static constexpr std::string_view xml_namespace = namespaces::lanterhollow;

            std::optional<std::string> secObjValue;
        };
        static constexpr std::string_view xml_namespace = namespaces::lanterhollow;

        std::optional<SecObjInfo> secObjInfo;
    };
    static constexpr std::string_view xml_namespace = namespaces::lanterhollow;

    std::optional<enterpriseobjects::msgrqhdr::MsgRqHdr> msgRqHdr;  // required by the schema
    std::optional<SecObj> secObj;
};
BOOST_DESCRIBE_STRUCT(ValidateOneTimePasswordRqType::SecObj::SecObjInfo, (), (secObjValue))
BOOST_DESCRIBE_STRUCT(ValidateOneTimePasswordRqType::SecObj, (), (secObjInfo))
BOOST_DESCRIBE_STRUCT(ValidateOneTimePasswordRqType, (), (msgRqHdr, secObj))

// XML type validateOneTimePassword_Rs_Type.
struct ValidateOneTimePasswordRsType {
    static constexpr std::string_view xml_namespace = namespaces::lanterhollow;

    std::optional<enterpriseobjects::msgrshdr::MsgRsHdr> msgRsHdr;  // required by the schema
    std::optional<enterpriseobjects::status::Status> status;
};
BOOST_DESCRIBE_STRUCT(ValidateOneTimePasswordRsType, (), (msgRsHdr, status))

inline constexpr QName validateOneTimePasswordRq{namespaces::lanterhollow, "validateOneTimePassword_Rq"};
inline constexpr QName validateOneTimePasswordRs{namespaces::lanterhollow, "validateOneTimePassword_Rs"};

// Element factory of the namespace.
struct ObjectFactory {
    ValidateOneTimePasswordRqType createValidateOneTimePasswordRqType() const { return {}; }
    ValidateOneTimePasswordRqType::SecObj createValidateOneTimePasswordRqTypeSecObj() const { return {}; }
    ValidateOneTimePasswordRqType::SecObj::SecObjInfo createValidateOneTimePasswordRqTypeSecObjSecObjInfo() const {
        return {};
    }
    ValidateOneTimePasswordRsType createValidateOneTimePasswordRsType() const { return {}; }

    // The request or answer wrapped as the operation's root element.
    Element<ValidateOneTimePasswordRqType> createValidateOneTimePasswordRq(ValidateOneTimePasswordRqType value) const {
        return {validateOneTimePasswordRq, std::move(value)};
    }
    Element<ValidateOneTimePasswordRsType> createValidateOneTimePasswordRs(ValidateOneTimePasswordRsType value) const {
        return {validateOneTimePasswordRs, std::move(value)};
    }
};

}  // namespace marrowgate::xmlns::applicationservice::lanterhollow
