#pragma once
// IValidateProfilePort over the customer-profile service (sedgecombe). One
// shared instance; keeps no per-call state, so worker threads share it freely.
#include "marrowgate/application/port/output/output_ports.hpp"
#include "marrowgate/infrastructure/client/rest/downstream.hpp"
#include "marrowgate/infrastructure/client/validateprofile/api/validate_profile_client.hpp"

namespace marrowgate::infrastructure::client::validateprofile::adapter {

class ValidateProfileAdapter : public application::port::output::IValidateProfilePort {
public:
    explicit ValidateProfileAdapter(const framework::config::Config& config);

    // Never absent; every failure is a GatewayServiceException without cause.
    domain::model::ClientProfile execute(const domain::command::ValidateProfileCommand& command,
                                         const std::string& requestId) override;

private:
    api::ValidateProfileClient client_;
    rest::Downstream service_;
};

}  // namespace marrowgate::infrastructure::client::validateprofile::adapter
