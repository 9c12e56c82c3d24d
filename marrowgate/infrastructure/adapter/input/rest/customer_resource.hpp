#pragma once
// POST /customer/position/evaluate: builds the request context, loads the
// calling application's configuration (cache, then database), runs the
// validation pipeline, picks the account-query settings, asks for the
// products and answers from the error table; the security trace is its last
// task. One shared instance without mutable state, called on the request's
// worker thread; it holds references to its collaborators, which outlive it.
#include "common/config/status_description_resolver.hpp"
#include "marrowgate/application/port/input/input_ports.hpp"
#include "marrowgate/application/service/otp_validation_service.hpp"
#include "marrowgate/application/service/postgres_config_service.hpp"
#include "marrowgate/application/service/security_trace_factory.hpp"
#include "marrowgate/domain/command/commands.hpp"
#include "marrowgate/domain/model/account_client_context.hpp"
#include "marrowgate/domain/model/app_configuration.hpp"
#include "marrowgate/domain/model/customer_request.hpp"
#include "marrowgate/domain/model/customer_response.hpp"
#include "marrowgate/domain/model/error_code.hpp"
#include "marrowgate/infrastructure/config/groups.hpp"
#include "marrowgate/infrastructure/helper/response_helper.hpp"

#include "framework/http/request.hpp"
#include "framework/http/response.hpp"
#include "framework/json/linked_map.hpp"
#include "framework/log/log.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace marrowgate::infrastructure::adapter::input::rest {

using ValidationRules = framework::LinkedMap<std::string, std::optional<bool>>;

struct CustomerResourceParts {
    const helper::ResponseHelper& responseHelper;
    const common::config::StatusDescriptionResolver& resolver;
    application::port::input::IAppConfig& appConfig;
    application::port::input::ICustomerProduct& customerProduct;
    application::port::input::IServiceStatus& serviceStatus;
    application::port::input::IUserLogin& userLogin;
    application::port::input::IEncodeValue& encodeValue;
    application::port::input::IValidateProfile& validateProfile;
    application::port::input::IRegisterSecurity& registerSecurity;
    const application::service::OtpValidationService& otpValidation;
    const application::service::PostgresConfigService& configCache;
    const application::service::SecurityTraceFactory& traceFactory;
    config::AvailabilityKvoConfig availability;
    std::int64_t redisExpiration = 300;  // app.redis.expiration, seconds
};

class CustomerResource {
public:
    explicit CustomerResource(CustomerResourceParts parts);

    // The route: headers appId, customerReferenceFintechId, customerReferenceUser
    // and the JSON body, validated before anything else runs (a failure goes
    // to the exception handlers).
    framework::http::Response handle(framework::http::Request& request) const;

    helper::CustomerAnswer getCustomerProducts(const std::string& traceId, std::optional<std::string> appId,
                                               std::optional<std::string> fintechId,
                                               std::optional<std::string> customerReferenceUser,
                                               std::shared_ptr<const domain::model::CustomerRequest> request) const;

    // The validation pipeline: empty when every enabled check passed, else the
    // entry of the first failing check. Only sets the context's `username`.
    std::optional<domain::model::ErrorCode> runValidationPipeline(domain::model::AccountClientContext& context,
                                                                  const std::optional<ValidationRules>& rules,
                                                                  const std::string& requestId) const;
    static bool shouldRun(const std::optional<ValidationRules>& rules, std::string_view step);

    // The body as the request line shows it: the one-time password masked.
    static std::string bodyLogText(const domain::model::CustomerRequest& request);

private:
    std::optional<domain::model::AppConfiguration> getPgConfig(const domain::model::AccountClientContext& context,
                                                               const std::string& requestId) const;
    // The item inside `configuration` (not a copy); null when there is none.
    const domain::model::ConfigItem* findSpecificConfigItem(const domain::model::AppConfiguration& configuration,
                                                            const domain::model::AccountClientContext& context,
                                                            const std::string& requestId) const;
    helper::CustomerAnswer getUserAccounts(const domain::model::AccountClientContext& context,
                                           const domain::model::AppConfiguration& configuration,
                                           const domain::model::ConfigItem& item,
                                           const std::optional<framework::Secret>& token,
                                           const std::string& requestId) const;
    void runFinalTasks(const domain::model::AccountClientContext& context, const helper::CustomerAnswer& answer,
                       const std::string& requestId) const;

    bool isServiceActive(const std::string& requestId) const;
    std::optional<domain::model::UserLogin> getUserLogin(const std::string& requestId,
                                                         const std::optional<std::string>& customerId,
                                                         const std::optional<std::string>& customerIdType) const;
    std::optional<std::string> encodeUsername(const std::string& username, const std::string& requestId) const;

    CustomerResourceParts parts_;
    framework::log::Logger log_;
};

}  // namespace marrowgate::infrastructure::adapter::input::rest
