#include "marrowgate/infrastructure/mapper/cache_mapper.hpp"

#include "common/helpers/account_helper.hpp"
#include "framework/failures.hpp"

#include <string_view>

namespace marrowgate::infrastructure::mapper {

namespace {

// Every byte up to U+0020 is a single-byte character in UTF-8, so trimming
// bytes never cuts into a longer character.
std::string trimControls(std::string_view text) {
    // The range [begin, end) closes in from both sides: " USD\n" starts as 0 and 5 and ends as 1
    // and 4, giving "USD". Text made only of such characters ends with begin equal to end, an
    // empty string. The unsigned cast keeps bytes from 0x80 up from looking negative, and so
    // trimmable, where char is signed.
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && static_cast<unsigned char>(text[begin]) <= 0x20) ++begin;
    while (end > begin && static_cast<unsigned char>(text[end - 1]) <= 0x20) --end;
    return std::string(text.substr(begin, end - begin));
}

}  // namespace

std::vector<common::model::redis::UserAccountRedis> CacheMapper::toUserAccountRedisList(
    const std::vector<domain::model::CustomerAccount>& accounts, std::optional<std::string_view> sid,
    const std::optional<std::string>& customerId, const std::optional<framework::Secret>& otp) {
    std::vector<common::model::redis::UserAccountRedis> records;
    records.reserve(accounts.size());
    for (const auto& account : accounts) records.push_back(toUserAccountRedis(account, sid, customerId, otp));
    return records;
}

common::model::redis::UserAccountRedis CacheMapper::toUserAccountRedis(const domain::model::CustomerAccount& account,
                                                                       std::optional<std::string_view> sid,
                                                                       const std::optional<std::string>& customerId,
                                                                       const std::optional<framework::Secret>& otp) {
    std::string masked = common::helpers::AccountHelper::getMaskedAccountId(account.cuenta);
    if (!account.moneda) throw framework::MissingValueError("La cuenta no tiene moneda");
    return common::model::redis::UserAccountRedis{
        .sid = sid,
        .customerId = customerId,
        .clearAccount = account.cuenta,
        .maskedAccount = std::move(masked),
        .currency = trimControls(*account.moneda),
        .accountType = account.tipoCta,
        .otp = otp ? std::optional<std::string>(otp->reveal()) : std::nullopt,  // the cache keeps it in clear
        .username = customerId,
    };
}

}  // namespace marrowgate::infrastructure::mapper
