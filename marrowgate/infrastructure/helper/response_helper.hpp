#pragma once
// Error-table entries turned into evaluation answers: the status block from
// the entry, the HTTP status from its `http_code` (500 when that is no number
// from 100 to 599). Holds only the resolver; any thread.
#include "common/config/status_description_resolver.hpp"
#include "marrowgate/domain/model/banking_product.hpp"
#include "marrowgate/domain/model/customer_response.hpp"
#include "marrowgate/domain/model/error_code.hpp"

#include "framework/http/response.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace marrowgate::infrastructure::helper {

// An answer before it is written: callers may still read its status block.
struct CustomerAnswer {
    unsigned status = 200;
    domain::model::CustomerResponse body;

    framework::http::Response toHttp() const;  // JSON body, absent blocks left out
};

class ResponseHelper {
public:
    explicit ResponseHelper(const common::config::StatusDescriptionResolver& resolver) : resolver_(resolver) {}

    // Status block only.
    CustomerAnswer buildErrorResponse(const domain::model::ErrorCode& entry,
                                      const std::optional<std::string>& traceId) const;
    CustomerAnswer buildErrorResponse(std::string_view key, const std::optional<std::string>& traceId) const;
    // Status block and the products in the order given, `record` their number.
    CustomerAnswer buildSuccessResponse(std::vector<domain::model::BankingProduct> products,
                                        const domain::model::ErrorCode& entry,
                                        const std::optional<std::string>& traceId) const;

private:
    const common::config::StatusDescriptionResolver& resolver_;
};

}  // namespace marrowgate::infrastructure::helper
