#pragma once
// Between the accounts port's values and the accounts service's records.
#include "marrowgate/domain/command/commands.hpp"
#include "marrowgate/domain/model/customer_account.hpp"
#include "marrowgate/infrastructure/client/accounts/dto/request/customer_account_request.hpp"
#include "marrowgate/infrastructure/client/accounts/dto/respone/customer_account_response.hpp"

#include <optional>
#include <vector>

namespace marrowgate::infrastructure::client::accounts::mapper {

namespace CustomerAccountMapper {
// The 14 members copied as they are.
dto::request::CustomerAccountRequest toRequestDto(const domain::command::CustomerAccountCommand& command);
// One account per item, in order, without the item's codeError and
// descError; no answer or no data gives the empty list.
std::vector<domain::model::CustomerAccount> toEntityList(
    const std::optional<dto::respone::CustomerAccountResponse>& response);
}  // namespace CustomerAccountMapper

}  // namespace marrowgate::infrastructure::client::accounts::mapper
