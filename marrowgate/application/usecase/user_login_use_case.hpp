#pragma once
// The customer's user in the online-banking channel, from the user-login service.
// Shared by all worker threads; holds only its port.
#include "common/helpers/logger_helper.hpp"
#include "marrowgate/application/port/input/input_ports.hpp"
#include "marrowgate/application/port/output/output_ports.hpp"

#include <memory>

namespace marrowgate::application::usecase {

class UserLoginUseCase final : public port::input::IUserLogin {
public:
    UserLoginUseCase(std::shared_ptr<port::output::IUserLoginPort> port, common::helpers::ErrorForm errorForm);

    // Empty when the service gave no user data; a user is returned whatever its members hold.
    std::optional<domain::model::UserLogin> execute(const domain::command::UserLoginCommand& command,
                                                    const std::string& requestId) override;

private:
    std::shared_ptr<port::output::IUserLoginPort> port_;
    common::helpers::ErrorForm errorForm_;
};

}  // namespace marrowgate::application::usecase
