#pragma once
// Namespace URIs of the two SOAP contracts that ship with the service.
#include <string_view>

namespace marrowgate::xmlns::namespaces {

// One-time-password contract: the bank's XML namespace host, one path per group.
inline constexpr std::string_view lanterhollow = "http://xmlns.ostrevo.com/ApplicationService/Lanterhollow";
inline constexpr std::string_view msgRqHdr = "http://xmlns.ostrevo.com/EnterpriseObjects/MsgRqHdr";
inline constexpr std::string_view msgRsHdr = "http://xmlns.ostrevo.com/EnterpriseObjects/MsgRsHdr";
inline constexpr std::string_view status = "http://xmlns.ostrevo.com/EnterpriseObjects/Status";

// Signature-administration test contract.
inline constexpr std::string_view tarnwick = "http://tarnwick.ostrevo.com/";

}  // namespace marrowgate::xmlns::namespaces
