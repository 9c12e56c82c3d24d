#pragma once
// ICustomerProductPort over the customer-accounts service (thistlebay). One
// shared instance; keeps no per-call state, so worker threads share it freely.
#include "marrowgate/application/port/output/output_ports.hpp"
#include "marrowgate/infrastructure/client/accounts/api/customer_account_client.hpp"
#include "marrowgate/infrastructure/client/rest/downstream.hpp"

namespace marrowgate::infrastructure::client::accounts::adapter {

class CustomerProductAdapter : public application::port::output::ICustomerProductPort {
public:
    explicit CustomerProductAdapter(const framework::config::Config& config);

    std::vector<domain::model::CustomerAccount> execute(const domain::command::CustomerAccountCommand& command,
                                                        const std::string& requestId) override;

private:
    api::CustomerAccountClient client_;
    rest::Downstream service_;
};

}  // namespace marrowgate::infrastructure::client::accounts::adapter
