#pragma once
// IStatusPort over the service-status service (quillmere). One shared
// instance; keeps no per-call state, so worker threads share it freely.
#include "marrowgate/application/port/output/output_ports.hpp"
#include "marrowgate/infrastructure/client/rest/downstream.hpp"
#include "marrowgate/infrastructure/client/servicestatus/api/service_status_client.hpp"

namespace marrowgate::infrastructure::client::servicestatus::adapter {

class ServiceStatusAdapter : public application::port::output::IStatusPort {
public:
    explicit ServiceStatusAdapter(const framework::config::Config& config);

    // Never without a status: an answer without one is the empty answer.
    domain::model::ServiceStatus getServiceStatus(const domain::command::ServiceStatusCommand& command,
                                                  const std::string& requestId) override;

private:
    api::ServiceStatusClient client_;
    rest::Downstream service_;
};

}  // namespace marrowgate::infrastructure::client::servicestatus::adapter
