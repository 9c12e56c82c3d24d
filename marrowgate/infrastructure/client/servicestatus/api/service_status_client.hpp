#pragma once
// REST client of the service-status service (quillmere), key
// `get-service-status`: POST of the request to the configured URL with
// `requestId` and `appId`. Shared by all worker threads; each call blocks.
#include "common/model/request/service_status_request.hpp"
#include "common/model/response/service_status_response.hpp"
#include "marrowgate/infrastructure/client/rest/downstream.hpp"

#include <optional>
#include <string>

namespace marrowgate::infrastructure::client::servicestatus::api {

class ServiceStatusClient {
public:
    explicit ServiceStatusClient(const framework::config::Config& config);

    void ensureCreated() { client_.get(); }

    rest::Sent<rest::Json<common::model::response::ServiceStatusResponse>> getServiceStatus(
        const std::string& requestId, const common::model::request::ServiceStatusRequest& request);

private:
    const framework::config::Config& config_;
    rest::LazyClient client_;
};

}  // namespace marrowgate::infrastructure::client::servicestatus::api
