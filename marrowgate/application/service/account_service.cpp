/*
 * Stores an account list in Redis through the repository and turns every exception on the way into
 * a log line. saveAccounts logs a start line, refuses an empty list, writes, then logs success, so
 * a start line with no success line after it means the write was skipped or failed. Both of its
 * catch branches end in reportFailure, which swallows even its own errors.
 */
#include "marrowgate/application/service/account_service.hpp"

#include "marrowgate/application/error_form.hpp"

#include "common/helpers/logger_helper.hpp"
#include "framework/log/log.hpp"

namespace marrowgate::application::service {

namespace {

const framework::log::Logger& logger() {
    static const auto log = framework::log::get("application.service.AccountService");
    return log;
}

namespace lh = common::helpers::LoggerHelper;

}  // namespace

void AccountService::saveAccounts(const std::string& requestId, const std::string& sid,
                                  const std::vector<common::model::redis::UserAccountRedis>& accounts,
                                  std::int64_t ttlSeconds) const noexcept {
    const auto& log = logger();
    try {
        framework::log::info(log, [&] {
            return lh::buildInfoPrivateRequest(requestId, "Iniciando guardado en Redis para el sid", sid);
        });
        if (accounts.empty()) {
            framework::log::warn(log, [&] {
                return lh::buildInfoPrivateRequest(
                    requestId, "Se intento guardar una lista de cuentas vacia o nula. No se realiza la operacion.");
            });
            // Leaving before the repository call means an empty list neither overwrites nor clears
            // what is already stored under `sid`.
            return;
        }
        repository_.saveOrUpdate(sid, accounts, ttlSeconds);
        framework::log::info(
            log, [&] { return lh::buildInfoPrivateRequest(requestId, "Guardado exitoso en Redis para el sid", sid); });
    } catch (const std::exception& e) {
        reportFailure(requestId, sid, &e);
    } catch (...) {
        // Something not derived from std::exception was thrown; the null pointer makes the error
        // line end in "null".
        reportFailure(requestId, sid, nullptr);
    }
}

void AccountService::reportFailure(const std::string& requestId, const std::string& sid,
                                   const std::exception* failure) const noexcept {
    // Joining the strings can itself throw, and an exception leaving a noexcept function would
    // terminate the process.
    try {
        framework::log::error(logger(), [&] {
            return lh::buildError(errorForm, requestId,
                                  "Error al intentar guardar en Redis para el sid " + sid + ". " +
                                      (failure != nullptr ? failure->what() : "null"));
        });
    } catch (...) {
        // Nothing is left to tell; the answer must go on.
    }
}

}  // namespace marrowgate::application::service
