#pragma once
// Between the endpoint and the forwarding adapter: a failed call to
// marrowgate becomes the error-table entry "503-URL"; other failures pass.
// One shared instance without state; runs on the request's worker thread.
#include "common/config/status_description_resolver.hpp"
#include "fennelport/domain/model/customer_request.hpp"
#include "fennelport/domain/model/execution_result.hpp"
#include "fennelport/infrastructure/adapter/output/rest/customer_product_adapter.hpp"

#include "framework/log/log.hpp"

#include <optional>
#include <string>

namespace fennelport::application::usecase {

class CustomerProductUseCase {
public:
    CustomerProductUseCase(const infrastructure::adapter::output::rest::CustomerProductAdapter& adapter,
                           const common::config::StatusDescriptionResolver& resolver);

    domain::model::ExecutionResult getCustomerProduct(const domain::model::CustomerRequest& request,
                                                      const std::string& traceId,
                                                      const std::optional<std::string>& appId,
                                                      const std::optional<std::string>& customerReferenceFintechId,
                                                      const std::optional<std::string>& customerReferenceUser,
                                                      const std::string* shownRequest = nullptr) const;

private:
    const infrastructure::adapter::output::rest::CustomerProductAdapter& adapter_;
    const common::config::StatusDescriptionResolver& resolver_;
    framework::log::Logger log_;
};

}  // namespace fennelport::application::usecase
