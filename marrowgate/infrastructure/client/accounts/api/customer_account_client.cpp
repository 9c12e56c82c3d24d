#include "marrowgate/infrastructure/client/accounts/api/customer_account_client.hpp"

namespace marrowgate::infrastructure::client::accounts::api {

namespace {

using dto::respone::CustomerAccountResponse;

// The answer as it travels: an item of `data` may be JSON null, which the
// reader would otherwise turn into an account with every member empty.
struct WireAnswer {
    std::optional<std::vector<std::optional<CustomerAccountResponse::CustomerAccount>>> data;
    std::int32_t record = 0;
};
BOOST_DESCRIBE_STRUCT(WireAnswer, (), (data, record))

}  // namespace

CustomerAccountClient::CustomerAccountClient(const framework::config::Config& config)
    : config_(config), client_(config, "customer-accounts", rest::withLogging()) {}

rest::Sent<CustomerAccountClient::Reading> CustomerAccountClient::readCustomerProducts(
    const std::string& requestId, const dto::request::CustomerAccountRequest& request) {
    return {rest::postJson<WireAnswer>(client_, &config_, requestId, request).result};
}

CustomerAccountClient::Reading::Answer CustomerAccountClient::Reading::read(framework::client::BodyAnswer&& body) {
    auto wire = rest::Json<WireAnswer>::read(std::move(body));
    if (!wire) return std::nullopt;
    CustomerAccountResponse answer{.record = wire->record};
    if (wire->data) {
        answer.data.emplace();
        answer.data->reserve(wire->data->size());
        for (std::size_t i = 0; i < wire->data->size(); ++i) {
            auto& item = (*wire->data)[i];
            if (!item)
                throw framework::json::ReadError("expected an account, found null", "data[" + std::to_string(i) + "]");
            answer.data->push_back(std::move(*item));
        }
    }
    return answer;
}

}  // namespace marrowgate::infrastructure::client::accounts::api
