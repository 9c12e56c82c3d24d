/*
 * Writes a customer's accounts to Redis as a side task whose failure must not disturb the answer
 * being built. A save logs its start, hands the list to the repository and logs success; an
 * exception on the way is turned into one error line by reportFailure. Both methods are noexcept,
 * so callers need no handling of their own but also get no sign of the outcome.
 */
#include "marrowgate/application/service/account_service.hpp"

#include "framework/log/log.hpp"

namespace marrowgate::application::service {

namespace {

const framework::log::Logger& logger() {
    static const auto log = framework::log::get("application.service.AccountService");
    return log;
}

namespace lh = common::helpers::LoggerHelper;

}  // namespace

AccountService::AccountService(std::shared_ptr<const common::repository::UserAccountRedisRepository> repository,
                               common::helpers::ErrorForm errorForm)
    : repository_(std::move(repository)), errorForm_(errorForm) {}

void AccountService::saveAccounts(const std::string& requestId, const std::string& sid,
                                  const std::vector<common::model::redis::UserAccountRedis>& accounts,
                                  std::int64_t ttlSeconds) const noexcept {
    const auto& log = logger();
    try {
        log->info("{}", lh::buildInfoPrivateRequest(requestId, "Iniciando guardado en Redis para el sid", sid));
        // An empty list returns before the repository is called, so whatever is stored under the
        // sid stays as it was.
        if (accounts.empty()) {
            log->warn("{}", lh::buildInfoPrivateRequest(
                                requestId,
                                "Se intento guardar una lista de cuentas vacia o nula. No se realiza la operacion."));
            return;
        }
        repository_->saveOrUpdate(sid, accounts, ttlSeconds);
        log->info("{}", lh::buildInfoPrivateRequest(requestId, "Guardado exitoso en Redis para el sid", sid));
    } catch (const std::exception& e) {
        reportFailure(requestId, sid, &e);
    } catch (...) {
        // Something not derived from std::exception carries no text; null makes the error line end
        // in "null".
        reportFailure(requestId, sid, nullptr);
    }
}

void AccountService::reportFailure(const std::string& requestId, const std::string& sid,
                                   const std::exception* failure) const noexcept {
    // Building the message allocates and logging may throw; an exception leaving this noexcept
    // method would end the process.
    try {
        const std::string message = "Error al intentar guardar en Redis para el sid " + sid + ". " +
                                    (failure != nullptr ? failure->what() : "null");
        logger()->error("{}", lh::buildError(errorForm_, requestId, message));
    } catch (...) {
        // Nothing is left to tell; the answer must go on.
    }
}

}  // namespace marrowgate::application::service
