#include "marrowgate/application/usecase/customer_product_use_case.hpp"

#include "marrowgate/application/exception/exceptions.hpp"
#include "marrowgate/infrastructure/mapper/banking_product_mapper.hpp"
#include "marrowgate/infrastructure/mapper/cache_mapper.hpp"

#include "framework/log/log.hpp"

#include <string>

namespace marrowgate::application::usecase {

namespace {

const framework::log::Logger& logger() {
    static const auto log = framework::log::get("application.usecase.CustomerProductUseCase");
    return log;
}

namespace lh = common::helpers::LoggerHelper;
namespace mapper = infrastructure::mapper;

}  // namespace

CustomerProductUseCase::CustomerProductUseCase(std::shared_ptr<port::output::ICustomerProductPort> port,
                                               std::shared_ptr<const service::AccountService> accountService,
                                               std::int64_t cacheTtlSeconds, common::helpers::ErrorForm errorForm)
    : port_(std::move(port)), accountService_(std::move(accountService)), cacheTtl_(cacheTtlSeconds),
      errorForm_(errorForm) {}

std::vector<domain::model::BankingProduct> CustomerProductUseCase::execute(
    const domain::command::CustomerAccountCommand& command, const domain::model::AccountClientContext& context,
    const domain::model::AppConfiguration& configuration, const std::optional<framework::Secret>& otp, bool cacheable,
    const std::string& requestId) {
    const auto& log = logger();
    log->debug("{}", lh::buildInfoPrivateRequest(requestId, "Iniciando caso de uso: thistlebay"));
    const auto finished = [&] {
        log->debug("{}", lh::buildInfoPrivateRequest(requestId, "Finalizado caso de uso: thistlebay"));
    };
    std::vector<domain::model::BankingProduct> products;
    try {
        const auto accounts = port_->execute(command, requestId);
        if (accounts.empty()) {
            // The braces are part of the message, not a placeholder.
            log->info("{}", lh::buildInfoPrivateRequest(
                                requestId, "El servicio principal no devolvio cuentas para requestId {}", requestId));
        } else {
            products = mapper::BankingProductMapper::fromCustomerAccountList(accounts, configuration.encryptionData);
            if (cacheable) cacheAccounts(accounts, context, otp, requestId);
        }
    } catch (const exception::GatewayServiceException&) {
        log->error("{}", lh::buildError(errorForm_, requestId, "Fallo la comunicacion con el servicio de thistlebay"));
        finished();
        throw;
    } catch (...) {
        finished();
        throw;
    }
    finished();
    return products;
}

void CustomerProductUseCase::cacheAccounts(const std::vector<domain::model::CustomerAccount>& accounts,
                                           const domain::model::AccountClientContext& context,
                                           const std::optional<framework::Secret>& otp,
                                           const std::string& requestId) const noexcept {
    try {
        const auto records =
            mapper::CacheMapper::toUserAccountRedisList(accounts, context.redisKey, context.finalCustomerId, otp);
        logger()->info("{}", lh::buildInfoPrivateRequest(
                                 requestId, "Guardando " + std::to_string(records.size()) + " cuentas en cache"));
        accountService_->saveAccounts(requestId, context.redisKey, records, cacheTtl_);
    } catch (const std::exception& e) {
        // A record that cannot be built (number too short to mask, no currency) is a failed write.
        accountService_->reportFailure(requestId, context.redisKey, &e);
    } catch (...) {
        accountService_->reportFailure(requestId, context.redisKey, nullptr);
    }
}

}  // namespace marrowgate::application::usecase
