#pragma once
// The customer's products: the accounts service's accounts as products,
// masked when the application asks for it, and, for a cacheable settings
// item, the accounts written to the account-list cache. The cache write,
// the building of its records included, is best effort: it never changes
// the answer.
// Shared by all worker threads; holds only references to its collaborators
// (which outlive it) and the ttl.
#include "marrowgate/application/port/input/input_ports.hpp"
#include "marrowgate/application/port/output/output_ports.hpp"
#include "marrowgate/application/service/account_service.hpp"

#include <cstdint>

namespace marrowgate::application::usecase {

class CustomerProductUseCase final : public port::input::ICustomerProduct {
public:
    // `cacheTtlSeconds` is the setting app.redis.expiration.
    CustomerProductUseCase(port::output::ICustomerProductPort& port, const service::AccountService& accountService,
                           std::int64_t cacheTtlSeconds)
        : port_(port), accountService_(accountService), cacheTtl_(cacheTtlSeconds) {}

    std::vector<domain::model::BankingProduct> execute(const domain::command::CustomerAccountCommand& command,
                                                       const domain::model::AccountClientContext& context,
                                                       const domain::model::AppConfiguration& configuration,
                                                       const std::optional<framework::Secret>& otp, bool cacheable,
                                                       const std::string& requestId) override;

private:
    void cacheAccounts(const std::vector<domain::model::CustomerAccount>& accounts,
                       const domain::model::AccountClientContext& context, const std::optional<framework::Secret>& otp,
                       const std::string& requestId) const noexcept;

    port::output::ICustomerProductPort& port_;
    const service::AccountService& accountService_;
    std::int64_t cacheTtl_;
};

}  // namespace marrowgate::application::usecase
