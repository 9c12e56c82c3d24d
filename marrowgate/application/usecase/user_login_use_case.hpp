#pragma once
// The customer's user in the online-banking channel, from the user-login service.
// Shared by all worker threads; holds only a reference to its port, which outlives it.
#include "marrowgate/application/port/input/input_ports.hpp"
#include "marrowgate/application/port/output/output_ports.hpp"

namespace marrowgate::application::usecase {

class UserLoginUseCase final : public port::input::IUserLogin {
public:
    explicit UserLoginUseCase(port::output::IUserLoginPort& port) : port_(port) {}

    // Empty when the service gave no user data; a user is returned whatever its members hold.
    // Its closing line is written only with a user: not after a failure, not for an empty answer.
    std::optional<domain::model::UserLogin> execute(const domain::command::UserLoginCommand& command,
                                                    const std::string& requestId) override;

private:
    port::output::IUserLoginPort& port_;
};

}  // namespace marrowgate::application::usecase
