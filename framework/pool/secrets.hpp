#pragma once
// Keeping secrets out of the texts a pool shows (failures, log lines, health
// answers, the start-up report).
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace framework::pool {

// The text with every occurrence of each secret (as given and as it would be
// percent-encoded in a URL) replaced by "***".
std::string scrub(std::string text, const std::vector<std::optional<std::string>>& secrets);

// A connection URL as it may be shown: the password of the user-info
// ("user:secret@host") and the value of every password-like parameter
// ("?password=...", "&sslpassword=...") replaced by "***". Works on any
// scheme ("jdbc:postgresql://", "redis://") and on URLs too broken to parse.
std::string mask_url(std::string_view url);

}  // namespace framework::pool
