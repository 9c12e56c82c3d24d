/*
 * Builds the nested login request from command, request id and settings, and flattens the answer
 * into one domain value.
 */
#include "marrowgate/infrastructure/client/userlogin/mapper/user_login_mapper.hpp"

namespace marrowgate::infrastructure::client::userlogin::mapper {

dto::request::UserLoginRequest UserLoginMapper::toRequestDto(const domain::command::UserLoginCommand& command,
                                                             const std::string& requestId) const {
    using dto::request::UserLoginRequest;
    // An empty requestId is sent as absent rather than as an empty text, while "r1" is sent as
    // "r1". The customer members are copied as they are, so dataUser is present even when both are
    // absent.
    return {.dataRequest = UserLoginRequest::DataRequest{
                .requestId = requestId.empty() ? std::nullopt : std::optional<std::string>(requestId),
                .sourceChannelCode = settings.eventCod,
                .dataUser = UserLoginRequest::DataUser{.customerId = command.customerId,
                                                       .customerIdType = command.customerIdType}}};
}

std::optional<domain::model::UserLogin> UserLoginMapper::toEntity(
    const std::optional<dto::response::UserLoginEnvelope>& answer) {
    if (!answer || !answer->dataResponse) return std::nullopt;
    const auto& data = *answer->dataResponse;
    // Presence of dataUser decides, not its content: if it is there without usernameKvo, the
    // result has none, even when the outer record holds one.
    if (data.dataUser)
        return domain::model::UserLogin{.usernameKvo = data.dataUser->usernameKvo,
                                        .usernameKVOE = data.dataUser->usernameKVOE,
                                        .idNumber = std::nullopt};
    return domain::model::UserLogin{
        .usernameKvo = data.usernameKvo, .usernameKVOE = data.usernameKVOE, .idNumber = std::nullopt};
}

}  // namespace marrowgate::infrastructure::client::userlogin::mapper
