#include "marrowgate/application/usecase/customer_product_use_case.hpp"

#include "marrowgate/application/error_form.hpp"
#include "marrowgate/application/exception/exceptions.hpp"
#include "marrowgate/infrastructure/mapper/banking_product_mapper.hpp"
#include "marrowgate/infrastructure/mapper/cache_mapper.hpp"

#include "common/helpers/finished_line.hpp"
#include "framework/log/log.hpp"

#include <string>

namespace marrowgate::application::usecase {

namespace {

const framework::log::Logger& logger() {
    static const auto log = framework::log::get("application.usecase.CustomerProductUseCase");
    return log;
}

namespace lh = common::helpers::LoggerHelper;
using common::helpers::FinishedLine;
namespace mapper = infrastructure::mapper;

}  // namespace

std::vector<domain::model::BankingProduct> CustomerProductUseCase::execute(
    const domain::command::CustomerAccountCommand& command, const domain::model::AccountClientContext& context,
    const domain::model::AppConfiguration& configuration, const std::optional<framework::Secret>& otp, bool cacheable,
    const std::string& requestId) {
    const auto& log = logger();
    framework::log::debug(log,
                          [&] { return lh::buildInfoPrivateRequest(requestId, "Iniciando caso de uso: thistlebay"); });
    const FinishedLine finished(log, requestId, "thistlebay");
    try {
        const auto accounts = port_.execute(command, requestId);
        if (accounts.empty()) {
            framework::log::info(log, [&] {
                // The braces are part of the message, not a placeholder.
                return lh::buildInfoPrivateRequest(
                    requestId, "El servicio principal no devolvio cuentas para requestId {}", requestId);
            });
            return {};
        }
        auto products = mapper::BankingProductMapper::fromCustomerAccountList(accounts, configuration.encryptionData);
        if (cacheable) cacheAccounts(accounts, context, otp, requestId);
        return products;
    } catch (const exception::GatewayServiceException&) {
        framework::log::error(log, [&] {
            return lh::buildError(errorForm, requestId, "Fallo la comunicacion con el servicio de thistlebay");
        });
        throw;
    }
}

void CustomerProductUseCase::cacheAccounts(const std::vector<domain::model::CustomerAccount>& accounts,
                                           const domain::model::AccountClientContext& context,
                                           const std::optional<framework::Secret>& otp,
                                           const std::string& requestId) const noexcept {
    try {
        const auto records =
            mapper::CacheMapper::toUserAccountRedisList(accounts, context.redisKey, context.finalCustomerId, otp);
        framework::log::info(logger(), [&] {
            return lh::buildInfoPrivateRequest(requestId,
                                               "Guardando " + std::to_string(records.size()) + " cuentas en cache");
        });
        accountService_.saveAccounts(requestId, context.redisKey, records, cacheTtl_);
    } catch (const std::exception& e) {
        // A record that cannot be built (number too short to mask, no currency) is a failed write.
        accountService_.reportFailure(requestId, context.redisKey, &e);
    } catch (...) {
        accountService_.reportFailure(requestId, context.redisKey, nullptr);
    }
}

}  // namespace marrowgate::application::usecase
