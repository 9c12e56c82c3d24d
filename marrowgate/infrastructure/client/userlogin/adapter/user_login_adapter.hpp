#pragma once
// IUserLoginPort over the user-login service (harrowind). One shared
// instance; keeps no per-call state, so worker threads share it freely.
#include "marrowgate/application/port/output/output_ports.hpp"
#include "marrowgate/infrastructure/client/rest/downstream.hpp"
#include "marrowgate/infrastructure/client/userlogin/api/user_login_client.hpp"
#include "marrowgate/infrastructure/client/userlogin/mapper/user_login_mapper.hpp"

namespace marrowgate::infrastructure::client::userlogin::adapter {

class UserLoginAdapter : public application::port::output::IUserLoginPort {
public:
    UserLoginAdapter(const framework::config::Config& config, const config::RegisterSecurityConfig& settings);

    std::optional<domain::model::UserLogin> execute(const domain::command::UserLoginCommand& command,
                                                    const std::string& requestId) override;

private:
    api::UserLoginClient client_;
    mapper::UserLoginMapper mapper_;
    rest::Downstream service_;
};

}  // namespace marrowgate::infrastructure::client::userlogin::adapter
