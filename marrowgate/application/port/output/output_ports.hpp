#pragma once
// Output ports: how the use cases reach the outside world. Implementations are
// shared by all worker threads and keep no per-call state. `requestId` is the
// request's trace id, sent downstream as the `requestId` header.
//
// The downstream ports fail with GatewayServiceException or its subtype
// ServiceCommunicationException (application/exception/exceptions.hpp);
// IOtpPort also with InvalidTokenException when the token is rejected.
#include "marrowgate/domain/command/commands.hpp"
#include "marrowgate/domain/model/app_configuration.hpp"
#include "marrowgate/domain/model/check_results.hpp"
#include "marrowgate/domain/model/customer_account.hpp"

#include "framework/client/result.hpp"

#include <optional>
#include <string>
#include <vector>

namespace marrowgate::application::port::output {

class AppConfigRepository {
public:
    virtual ~AppConfigRepository() = default;
    // Empty when no configuration of that name is stored; a failed database
    // call is a framework::GeneralError "Error al llamar a get_application_config".
    virtual std::optional<domain::model::AppConfiguration> findConfigByAppName(const std::string& appName) = 0;
};

class ICustomerProductPort {
public:
    virtual ~ICustomerProductPort() = default;
    // Empty when the answer carries no accounts.
    virtual std::vector<domain::model::CustomerAccount> execute(const domain::command::CustomerAccountCommand& command,
                                                                const std::string& requestId) = 0;
};

class IEncodeValuePort {
public:
    virtual ~IEncodeValuePort() = default;
    virtual std::optional<std::string> execute(const domain::command::EncodeValueCommand& command,
                                               const std::string& requestId) = 0;
};

// The one-time-password service's answer, without body; callers read its status.
using OtpAnswer = framework::client::EmptyAnswer;

class IOtpPort {
public:
    virtual ~IOtpPort() = default;
    virtual OtpAnswer validateOtp(const domain::command::ValidateOtpCommand& command, const std::string& requestId) = 0;
};

class IRegisterSecurityPort {
public:
    virtual ~IRegisterSecurityPort() = default;
    // Returns once the trace is handed to the client; never fails.
    virtual void writeTrace(const domain::command::RegisterSecurityCommand& command, const std::string& requestId) = 0;
};

class IStatusPort {
public:
    virtual ~IStatusPort() = default;
    virtual domain::model::ServiceStatus getServiceStatus(const domain::command::ServiceStatusCommand& command,
                                                          const std::string& requestId) = 0;
};

class IUserLoginPort {
public:
    virtual ~IUserLoginPort() = default;
    // Empty when the answer carries no user data.
    virtual std::optional<domain::model::UserLogin> execute(const domain::command::UserLoginCommand& command,
                                                            const std::string& requestId) = 0;
};

class IValidateProfilePort {
public:
    virtual ~IValidateProfilePort() = default;
    virtual domain::model::ClientProfile execute(const domain::command::ValidateProfileCommand& command,
                                                 const std::string& requestId) = 0;
};

// Whether the current time lies inside the configured maintenance window.
class IMaintenanceCheckPort {
public:
    virtual ~IMaintenanceCheckPort() = default;
    virtual bool isUnderMaintenance(const std::string& requestId) = 0;
};

}  // namespace marrowgate::application::port::output
