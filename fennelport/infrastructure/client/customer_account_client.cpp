#include "fennelport/infrastructure/client/customer_account_client.hpp"

#include "framework/json/json.hpp"

namespace fennelport::infrastructure::client {

namespace fc = framework::client;

CustomerAccountClient::CustomerAccountClient(std::string_view url, fc::ClientSettings settings)
    : client_(url, std::move(settings)) {}

fc::Result CustomerAccountClient::readCustomerProducts(const std::string& requestId,
                                                       const std::optional<std::string>& appId,
                                                       const std::optional<std::string>& customerReferenceFintechId,
                                                       const std::optional<std::string>& customerReferenceUser,
                                                       const domain::model::CustomerRequest& body) {
    auto request = client_.request("POST");
    // A new request has no headers yet: each name is added once.
    request.headers.add("requestId", requestId);
    if (appId) request.headers.add("appId", *appId);
    if (customerReferenceFintechId) request.headers.add("customerReferenceFintechId", *customerReferenceFintechId);
    if (customerReferenceUser) request.headers.add("customerReferenceUser", *customerReferenceUser);
    // The one body that carries the one-time password in clear: marrowgate checks it.
    request.body = framework::json::write(body, {.secrets = framework::json::SecretForm::Clear});
    request.content_type = "application/json";

    return client_.send(std::move(request));
}

}  // namespace fennelport::infrastructure::client
