#include "common/helpers/account_helper.hpp"

#include "common/helpers/utf8.hpp"
#include "framework/failures.hpp"
#include "framework/json/secret.hpp"

#include <cstddef>
#include <vector>

namespace common::helpers {
namespace {

// Byte offset where each character starts, plus the end offset.
std::vector<std::size_t> characterStarts(std::string_view text) {
    std::vector<std::size_t> starts;
    starts.reserve(text.size() + 1);
    std::size_t at = 0;
    while (at < text.size()) {
        const auto character = utf8::next(text.substr(at));
        if (!character) throw framework::InvalidArgumentError("Account number is not valid UTF-8 text");
        starts.push_back(at);
        at += character->length;
    }
    // The end offset makes the vector one longer than the character count, so empty text gives {0}
    // and a count of 0.
    starts.push_back(at);
    return starts;
}

std::string_view required(const std::optional<std::string_view>& accountId) {
    if (!accountId) throw framework::MissingValueError("Account number is required");
    return *accountId;
}

}  // namespace

std::string AccountHelper::getMaskedAccountId(std::optional<std::string_view> accountId) {
    const std::string_view text = required(accountId);
    const auto starts = characterStarts(text);
    const std::size_t count = starts.size() - 1;
    // Below four characters starts[4] would not exist and count - 4 would wrap round, being
    // unsigned. With exactly four, starts[4] is the end offset: "1234" gives
    // "1234************1234".
    if (count < 4) {
        throw framework::IndexRangeError("Account number has " + std::to_string(count) +
                                         " characters; at least 4 are needed to mask it");
    }
    std::string masked;
    masked.reserve(text.size() + 12);
    masked.append(text.substr(0, starts[4]));
    masked.append(12, '*');
    masked.append(text.substr(starts[count - 4]));
    return masked;
}

std::string AccountHelper::getTotalMaskedAccountId(std::optional<std::string_view> accountId) {
    const std::string_view text = required(accountId);
    characterStarts(text);  // refuses what is not UTF-8
    return framework::masked(text);
}

}  // namespace common::helpers
