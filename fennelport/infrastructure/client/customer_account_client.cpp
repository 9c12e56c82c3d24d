#include "fennelport/infrastructure/client/customer_account_client.hpp"

#include "framework/json/json.hpp"

#include <variant>

namespace fennelport::infrastructure::client {

namespace fc = framework::client;

HttpErrorFailure::HttpErrorFailure(int status, std::optional<std::string> contentType, std::optional<std::string> body)
    : std::runtime_error("HTTP " + std::to_string(status)), status_(status), contentType_(std::move(contentType)),
      body_(std::move(body)) {}

CustomerAccountClient::CustomerAccountClient(std::string_view url, fc::ClientSettings settings)
    : client_(url, std::move(settings)) {}

std::optional<domain::model::CustomerResponse> CustomerAccountClient::readCustomerProducts(
    const std::string& requestId, const std::optional<std::string>& appId,
    const std::optional<std::string>& customerReferenceFintechId,
    const std::optional<std::string>& customerReferenceUser, const domain::model::CustomerRequest& body) {
    auto request = client_.request("POST");
    request.headers.set("requestId", requestId);
    if (appId) request.headers.set("appId", *appId);
    if (customerReferenceFintechId) request.headers.set("customerReferenceFintechId", *customerReferenceFintechId);
    if (customerReferenceUser) request.headers.set("customerReferenceUser", *customerReferenceUser);
    // The one body that carries the one-time password in clear: marrowgate checks it.
    request.body = framework::json::write(body, {.secrets = framework::json::SecretForm::Clear});
    request.content_type = "application/json";

    auto result = client_.send(std::move(request));
    if (auto* failure = std::get_if<fc::ExchangeFailure>(&result)) throw CallFailure(failure->kind, failure->message);
    if (auto* error = std::get_if<fc::ErrorAnswer>(&result)) {
        std::optional<std::string> text;
        if (!error->body.empty()) text = std::move(error->body);
        throw HttpErrorFailure(error->status, std::move(error->content_type), std::move(text));
    }
    auto* answer = std::get_if<fc::BodyAnswer>(&result);
    if (answer == nullptr || answer->body.empty()) return std::nullopt;
    try {
        return framework::json::read<std::optional<domain::model::CustomerResponse>>(answer->body);
    } catch (const framework::json::SyntaxError&) {
        throw HttpErrorFailure(200, std::nullopt, std::nullopt);
    }
}

}  // namespace fennelport::infrastructure::client
