#pragma once
// Answers the two built-in cases, forwards every other evaluation to
// marrowgate and maps its answer: a success answer as received, a business
// error answer to an error-table entry, anything else to
// GatewayServiceException. One shared instance without per-call state; runs
// on the request's worker thread.
#include "common/config/status_description_resolver.hpp"
#include "common/error/error_code.hpp"
#include "common/exception/exceptions.hpp"
#include "fennelport/domain/model/customer_request.hpp"
#include "fennelport/domain/model/customer_response.hpp"
#include "fennelport/domain/model/execution_result.hpp"
#include "fennelport/infrastructure/client/customer_account_client.hpp"

#include "framework/log/log.hpp"

#include <exception>
#include <optional>
#include <string>

namespace fennelport::infrastructure::adapter::output::rest {

class CustomerProductAdapter {
public:
    CustomerProductAdapter(client::CustomerAccountClient& client,
                           const common::config::StatusDescriptionResolver& resolver);

    // Raises only common::exception::GatewayServiceException. `shownRequest`, when
    // given, is the request's JSON text as the log lines show it (written once).
    domain::model::ExecutionResult getCustomerProduct(const domain::model::CustomerRequest& request,
                                                      const std::string& traceId,
                                                      const std::optional<std::string>& appId,
                                                      const std::optional<std::string>& customerReferenceFintechId,
                                                      const std::optional<std::string>& customerReferenceUser,
                                                      const std::string* shownRequest = nullptr) const;

    static domain::model::CustomerResponse builtInEmptyAnswer(const std::string& traceId);
    static domain::model::CustomerResponse builtInProductAnswer(const std::string& traceId);

    // The steps of the answer mapping.
    static std::string readErrorBody(const framework::client::ErrorAnswer& answer);
    static bool isInfrastructureError(const framework::client::ErrorAnswer& answer);
    domain::model::ExecutionResult parseBusinessError(
        const std::string& body, int status, const std::string& traceId,
        const std::optional<framework::Secret>& secret = std::nullopt) const;
    common::error::ErrorCode resolveErrorCode(const std::optional<std::string>& statusCode,
                                              const std::optional<std::string>& message, int status,
                                              const std::string& traceId) const;
    // `secret` (the request's one-time password) is masked wherever the shown body repeats it.
    domain::model::ExecutionResult handleHttpError(const framework::client::ErrorAnswer& answer,
                                                   const std::string& traceId,
                                                   const std::optional<framework::Secret>& secret = std::nullopt) const;
    // The failure to raise for no usable answer; `cause` is what it carries.
    common::exception::GatewayServiceException handleNetworkError(const std::exception& failure,
                                                                  std::exception_ptr cause,
                                                                  const std::string& traceId) const;

private:
    client::CustomerAccountClient& client_;
    const common::config::StatusDescriptionResolver& resolver_;
    framework::log::Logger log_;
};

}  // namespace fennelport::infrastructure::adapter::output::rest
