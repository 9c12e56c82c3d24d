#include "marrowgate/infrastructure/client/servicestatus/api/service_status_client.hpp"

namespace marrowgate::infrastructure::client::servicestatus::api {

// Keeps a reference to config, not a copy, so the Config must outlive this client.
ServiceStatusClient::ServiceStatusClient(const framework::config::Config& config)
    : config_(config), client_(config, "get-service-status", rest::withLogging()) {}

rest::Sent<rest::Json<common::model::response::ServiceStatusResponse>> ServiceStatusClient::getServiceStatus(
    const std::string& requestId, const common::model::request::ServiceStatusRequest& request) {
    return rest::postJson<common::model::response::ServiceStatusResponse>(client_, &config_, requestId, request);
}

}  // namespace marrowgate::infrastructure::client::servicestatus::api
