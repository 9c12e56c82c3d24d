#pragma once
// The REST client `customer-accounts`: one POST of the evaluation body to
// marrowgate's evaluation endpoint (the configured URL, unchanged). One
// instance for the process, shared by every worker thread; its hooks and time
// limits are fixed at construction.
//
//   CustomerAccountClient client{url, {.hooks = {loggingFilter.hook()}}};
//   framework::client::Result result = client.readCustomerProducts(traceId, appId, fintechId, user, request);
#include "fennelport/domain/model/customer_request.hpp"
#include "fennelport/domain/model/customer_response.hpp"

#include "framework/client/rest_client.hpp"

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace fennelport::infrastructure::client {

// No answer at all: refused, unknown host, time-out, closed early, or a
// request that could not be sent (a header value with CR, LF or NUL). Never
// raised: the failure the adapter's line shows and its failure carries.
class CallFailure : public std::runtime_error {
public:
    CallFailure(framework::client::FailureKind kind, const std::string& message)
        : std::runtime_error(message), kind_(kind) {}
    framework::client::FailureKind kind() const noexcept { return kind_; }

private:
    framework::client::FailureKind kind_;
};

class CustomerAccountClient {
public:
    // Throws framework::client::InvalidClientUrl for a URL that is not absolute http(s).
    explicit CustomerAccountClient(std::string_view url, framework::client::ClientSettings settings = {});

    // The four texts go as headers of the same names (an absent one is not
    // sent), the body as JSON; the result of the one exchange, unread.
    framework::client::Result readCustomerProducts(const std::string& requestId,
                                                   const std::optional<std::string>& appId,
                                                   const std::optional<std::string>& customerReferenceFintechId,
                                                   const std::optional<std::string>& customerReferenceUser,
                                                   const domain::model::CustomerRequest& body);

    const framework::client::RestClient& rest() const noexcept { return client_; }

private:
    framework::client::RestClient client_;
};

}  // namespace fennelport::infrastructure::client
