#pragma once
// REST client of the customer-accounts service, key `customer-accounts`: POST
// of the query to the configured URL with `requestId` and `appId`. Shared by
// all worker threads; each call blocks its caller.
#include "marrowgate/infrastructure/client/accounts/dto/request/customer_account_request.hpp"
#include "marrowgate/infrastructure/client/accounts/dto/respone/customer_account_response.hpp"
#include "marrowgate/infrastructure/client/rest/downstream.hpp"

#include <optional>
#include <string>

namespace marrowgate::infrastructure::client::accounts::api {

class CustomerAccountClient {
public:
    explicit CustomerAccountClient(const framework::config::Config& config);

    // Creates the underlying client if not done yet (configuration failures raise here).
    void ensureCreated() { client_.get(); }

    // The answers below 400, read as JSON (see rest::Json); an item of `data`
    // that is JSON null is a framework::json::ReadError.
    struct Reading {
        using Answer = std::optional<dto::respone::CustomerAccountResponse>;
        static Answer read(framework::client::BodyAnswer&& answer);
        static Answer read(framework::client::EmptyAnswer&&) { return std::nullopt; }
    };

    rest::Sent<Reading> readCustomerProducts(const std::string& requestId,
                                             const dto::request::CustomerAccountRequest& request);

private:
    const framework::config::Config& config_;
    rest::LazyClient client_;
};

}  // namespace marrowgate::infrastructure::client::accounts::api
