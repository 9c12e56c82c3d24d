#include "marrowgate/infrastructure/client/accounts/api/customer_account_client.hpp"

namespace marrowgate::infrastructure::client::accounts::api {

CustomerAccountClient::CustomerAccountClient(const framework::config::Config& config)
    : config_(config), client_(config, "customer-accounts", rest::withLogging()) {}

std::optional<dto::respone::CustomerAccountResponse> CustomerAccountClient::readCustomerProducts(
    const std::string& requestId, const dto::request::CustomerAccountRequest& request) {
    return rest::postJson<dto::respone::CustomerAccountResponse>(client_, &config_, requestId, request);
}

}  // namespace marrowgate::infrastructure::client::accounts::api
