#pragma once
// Input ports: how the endpoints reach the use cases. Each has one shared
// implementation. `requestId` is the request's trace id.
#include "marrowgate/domain/command/commands.hpp"
#include "marrowgate/domain/model/account_client_context.hpp"
#include "marrowgate/domain/model/app_configuration.hpp"
#include "marrowgate/domain/model/banking_product.hpp"
#include "marrowgate/domain/model/check_results.hpp"

#include <optional>
#include <string>
#include <vector>

namespace marrowgate::application::port::input {

class ICustomerProduct {
public:
    virtual ~ICustomerProduct() = default;
    // `otp` is absent when the request carries none or an empty one; empty result when the customer has no products.
    virtual std::vector<domain::model::BankingProduct> execute(const domain::command::CustomerAccountCommand& command,
                                                               const domain::model::AccountClientContext& context,
                                                               const domain::model::AppConfiguration& configuration,
                                                               const std::optional<framework::Secret>& otp,
                                                               bool cacheable, const std::string& requestId) = 0;
};

class IAppConfig {
public:
    virtual ~IAppConfig() = default;
    // Fails with framework::http::NotFoundError, "Configuracion no encontrada para la app: " + name,
    // when nothing is stored under the name.
    virtual domain::model::AppConfiguration execute(const std::string& appName) = 0;
};

class IServiceStatus {
public:
    virtual ~IServiceStatus() = default;
    // True when the service is available.
    virtual bool execute(const domain::command::ServiceStatusCommand& command, const std::string& requestId) = 0;
};

class IUserLogin {
public:
    virtual ~IUserLogin() = default;
    virtual std::optional<domain::model::UserLogin> execute(const domain::command::UserLoginCommand& command,
                                                            const std::string& requestId) = 0;
};

class IEncodeValue {
public:
    virtual ~IEncodeValue() = default;
    virtual std::optional<std::string> execute(const domain::command::EncodeValueCommand& command,
                                               const std::string& requestId) = 0;
};

class IValidateOtp {
public:
    virtual ~IValidateOtp() = default;
    virtual bool isValidOtp(const domain::command::ValidateOtpCommand& command, const std::string& requestId) = 0;
};

class IValidateProfile {
public:
    virtual ~IValidateProfile() = default;
    virtual bool execute(const domain::command::ValidateProfileCommand& command, const std::string& requestId) = 0;
};

class IRegisterSecurity {
public:
    virtual ~IRegisterSecurity() = default;
    // Does not wait for the downstream call and does not fail because of it.
    virtual void execute(const domain::command::RegisterSecurityCommand& command, const std::string& requestId) = 0;
};

}  // namespace marrowgate::application::port::input
