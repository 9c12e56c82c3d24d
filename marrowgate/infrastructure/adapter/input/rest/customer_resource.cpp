#include "marrowgate/infrastructure/adapter/input/rest/customer_resource.hpp"

#include "common/filter/trace_id_context.hpp"
#include "common/helpers/json_helper.hpp"
#include "common/helpers/logger_helper.hpp"
#include "common/helpers/text_helper.hpp"
#include "marrowgate/application/error_form.hpp"
#include "marrowgate/domain/model/customer_request_validation.hpp"
#include "marrowgate/infrastructure/exception/unfitting_body_error.hpp"

#include "framework/failures.hpp"
#include "framework/http/errors.hpp"
#include "framework/json/json.hpp"
#include "framework/json/text.hpp"

#include <chrono>
#include <exception>

namespace marrowgate::infrastructure::adapter::input::rest {
namespace {

namespace model = domain::model;
namespace command = domain::command;
namespace LoggerHelper = common::helpers::LoggerHelper;

// An empty body is blank too, since the search then finds nothing. The four characters are the
// whitespace that JSON allows.
bool blankJson(std::string_view body) { return body.find_first_not_of(" \t\r\n") == std::string_view::npos; }

// An empty body reads as no body, which then fails validation.
std::shared_ptr<const model::CustomerRequest> readBody(std::string_view body) {
    if (blankJson(body)) return nullptr;
    // The optional target leaves room for a body that parses but holds no value; it is then
    // treated like a blank one.
    std::optional<model::CustomerRequest> read;
    try {
        read = framework::json::read<std::optional<model::CustomerRequest>>(body);
    } catch (const framework::json::ReadError& e) {
        // Parser errors are translated here, so callers see one exception type for a body that
        // does not fit the request model.
        throw exception::UnfittingBodyError(e.what());
    }
    if (!read) return nullptr;
    return std::make_shared<const model::CustomerRequest>(std::move(*read));
}

// A token counts when present and not empty; blanks count.
std::optional<framework::Secret> presentCode(const model::CustomerRequest& request) {
    if (!request.tokenAssignmentInstance) return std::nullopt;
    const auto& code = request.tokenAssignmentInstance->tokenIdentificationCode;
    if (!code || code->empty()) return std::nullopt;
    return code;
}

// Wall-clock milliseconds since the Unix epoch, so the value can be used as a timestamp, but it
// may jump when the system clock is adjusted.
std::int64_t nowMillis() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace

CustomerResource::CustomerResource(CustomerResourceParts parts)
    : parts_(std::move(parts)), log_(framework::log::get("infrastructure.adapter.input.rest.CustomerResource")) {}

framework::http::Response CustomerResource::handle(framework::http::Request& request) const {
    auto body = readBody(request.body);
    auto violations = model::validateGetCustomerProducts(body.get());
    // The later steps dereference customerPositionState and device without checking them again, so
    // nothing may run before this throw.
    if (!violations.empty()) throw model::ConstraintViolationError(std::move(violations));
    // Copies the header into an owned string. An absent header stays empty as an optional and is
    // not turned into an empty string, a difference that getPgConfig relies on for appId.
    const auto header = [&](std::string_view name) -> std::optional<std::string> {
        auto value = request.headers.first(name);
        return value ? std::optional<std::string>(std::string(*value)) : std::nullopt;
    };
    const auto traceId = common::filter::traceIdOf(request).value_or("");
    return getCustomerProducts(traceId, header("appId"), header("customerReferenceFintechId"),
                               header("customerReferenceUser"), std::move(body))
        .toHttp();
}

std::string CustomerResource::bodyLogText(const model::CustomerRequest& request) {
    return common::helpers::JsonHelper::getJsonFromObject(request).value_or("null");
}

helper::CustomerAnswer CustomerResource::getCustomerProducts(
    const std::string& traceId, std::optional<std::string> appId, std::optional<std::string> fintechId,
    std::optional<std::string> customerReferenceUser, std::shared_ptr<const model::CustomerRequest> request) const {
    const std::int64_t start = nowMillis();
    framework::log::info(
        log_, [&] { return LoggerHelper::buildInfoPrivateRequest(traceId, request ? bodyLogText(*request) : "null"); });

    model::AccountClientContext context(start, traceId, request, std::move(appId), std::move(fintechId),
                                        std::move(customerReferenceUser));

    const auto configuration = getPgConfig(context, traceId);
    if (!configuration)
        return parts_.responseHelper.buildErrorResponse(parts_.resolver.getCode("VRN_CONFIG_NOT_FOUND"), traceId);
    if (!configuration->configuration) throw framework::MissingValueError("configuration is required");

    helper::CustomerAnswer answer;
    if (auto failed = runValidationPipeline(context, configuration->configuration->validationRules, traceId)) {
        context.finalError = *failed;
        answer = parts_.responseHelper.buildErrorResponse(*failed, traceId);
    } else {
        const auto item = findSpecificConfigItem(*configuration, context, traceId);
        if (!item) {
            framework::log::error(log_, [&] {
                return LoggerHelper::buildError(application::errorForm, traceId,
                                                "FATAL: No se encontro un ConfigItem (ni especifico ni 'all')");
            });
            return parts_.responseHelper.buildErrorResponse(parts_.resolver.getCode("VRN_ITEM_NOT_FOUND"), traceId);
        }
        answer = getUserAccounts(context, *configuration, *item, presentCode(*context.request), traceId);
    }
    runFinalTasks(context, answer, traceId);
    return answer;
}

void CustomerResource::runFinalTasks(const model::AccountClientContext& context, const helper::CustomerAnswer& answer,
                                     const std::string& requestId) const {
    framework::log::info(log_, [&] {
        return LoggerHelper::buildInfoPrivateRequest(requestId, "Ejecutando tareas finales (traza de seguridad)");
    });
    // The trace never changes or fails the answer already built.
    try {
        const auto command = parts_.traceFactory.createCommandFromContext(
            context, answer.body.statusResponse.value_or(model::StatusResponse{}));
        if (command) parts_.registerSecurity.execute(*command, context.requestId);
    } catch (const std::exception& e) {
        framework::log::error(
            log_,
            LoggerHelper::buildError(application::errorForm, requestId, "No se pudo registrar la traza de seguridad"),
            e);
    }
}

std::optional<model::AppConfiguration> CustomerResource::getPgConfig(const model::AccountClientContext& context,
                                                                     const std::string& requestId) const {
    const auto& name = context.appId;
    if (auto cached = parts_.configCache.findByName(name, requestId)) {
        framework::log::info(log_, [&] {
            return LoggerHelper::buildInfoPrivateRequest(requestId, "Configuracion obtenida desde CACHE");
        });
        return cached;
    }
    framework::log::info(log_, [&] {
        return LoggerHelper::buildInfoPrivateRequest(requestId,
                                                     "Configuracion no encontrada en cache, buscando en BD...");
    });
    const auto notFound = [&](const std::exception& failure) {
        framework::log::error(
            log_,
            LoggerHelper::buildError(application::errorForm, requestId,
                                     "FATAL: No se encontro AppConfiguration para appId: " + name.value_or("null")),
            failure);
    };
    // No name can have a stored configuration: the database is not asked.
    if (!name) {
        notFound(framework::http::NotFoundError("Configuracion no encontrada para la app: null"));
        return std::nullopt;
    }
    std::optional<model::AppConfiguration> loaded;
    try {
        loaded = parts_.appConfig.execute(*name);
    } catch (const framework::http::NotFoundError& e) {
        notFound(e);
        return std::nullopt;
    }
    framework::log::info(
        log_, [&] { return LoggerHelper::buildInfoPrivateResponse(requestId, "Configuracion obtenida desde BD"); });
    parts_.configCache.savePostgresConfig(name, *loaded, parts_.redisExpiration, requestId);
    return loaded;
}

const model::ConfigItem* CustomerResource::findSpecificConfigItem(const model::AppConfiguration& configuration,
                                                                  const model::AccountClientContext& context,
                                                                  const std::string& requestId) const {
    const auto& reference = *context.request->customerPositionState->customerReference;
    const auto& settings = *configuration.configuration;
    if (!settings.aliases) throw framework::MissingValueError("aliases is required");
    if (!settings.configuration) throw framework::MissingValueError("configuration items are required");
    const auto& aliases = *settings.aliases;
    const auto& items = *settings.configuration;

    const std::string& idType = *reference.customerIdType;
    const auto found = aliases.find(idType);
    const std::optional<std::string> alias =
        found == aliases.end() ? std::optional<std::string>(idType) : found->second;
    const std::string key = context.appId.value_or("null") + "_" + alias.value_or("null");
    framework::log::info(
        log_, [&] { return LoggerHelper::buildInfoPrivateRequest(requestId, "Buscando ConfigItem con KEY: " + key); });

    if (const auto specific = items.find(key); specific != items.end()) {
        framework::log::info(log_, [&] {
            return LoggerHelper::buildInfoPrivateRequest(requestId, "Configuracion encontrada (Especifica): " + key);
        });
        return specific->second ? &*specific->second : nullptr;
    }
    framework::log::info(log_, [&] {
        return LoggerHelper::buildInfoPrivateRequest(requestId, "Configuracion encontrada (General): all");
    });
    const auto general = items.find("all");
    return general == items.end() || !general->second ? nullptr : &*general->second;
}

helper::CustomerAnswer CustomerResource::getUserAccounts(const model::AccountClientContext& context,
                                                         const model::AppConfiguration& configuration,
                                                         const model::ConfigItem& item,
                                                         const std::optional<framework::Secret>& token,
                                                         const std::string& requestId) const {
    const command::CustomerAccountCommand accountCommand{
        .rif = context.finalCustomerId,
        .bankCode = item.bankCode,
        .currencyCode = item.currencyCode,
        .status = item.status,
        .statusMe = item.statusMe,
        .productCv = item.productCv,
        .product = item.product,
        .channel = item.channel,
        .service = item.service,
        .operator_ = item.operator_,
        .phone = item.phone,
        .affiliationStatus = item.affiliationStatus,
        .counterpartyAccount = item.counterpartyAccount,
        .holder = item.holder,
    };
    auto products =
        parts_.customerProduct.execute(accountCommand, context, configuration, token, item.cacheable, requestId);
    const auto& entry = parts_.resolver.getCode(products.empty() ? "204" : "200");
    return parts_.responseHelper.buildSuccessResponse(std::move(products), entry, requestId);
}

// Steps are on by default: absent rules, an unlisted step and a null value all return true. Only
// an explicit false, such as validateOtp set to false, switches a step off.
bool CustomerResource::shouldRun(const std::optional<ValidationRules>& rules, std::string_view step) {
    if (!rules) return true;
    const auto found = rules->find(std::string(step));
    if (found == rules->end() || !found->second) return true;
    return *found->second;
}

std::optional<model::ErrorCode> CustomerResource::runValidationPipeline(model::AccountClientContext& context,
                                                                        const std::optional<ValidationRules>& rules,
                                                                        const std::string& requestId) const {
    const auto& body = *context.request;
    const auto& device = *body.device;
    const auto& reference = *body.customerPositionState->customerReference;

    if (shouldRun(rules, "serviceStatus") && !isServiceActive(requestId)) return parts_.resolver.getCode("VRN04");

    if (shouldRun(rules, "getUserLogin")) {
        const auto user = getUserLogin(requestId, reference.customerId, reference.customerIdType);
        if (!user) {
            framework::log::info(log_, [&] {
                return LoggerHelper::buildInfoPrivateResponse(
                    requestId, "No se pudo obtener el usuario ni desde el contexto ni desde la API");
            });
            return parts_.resolver.getCode("VRN19");
        }
        if (!user->usernameKvo || common::helpers::TextHelper::isBlank(*user->usernameKvo)) {
            framework::log::info(log_, [&] {
                return LoggerHelper::buildInfoPrivateResponse(requestId, "No se pudo obtener el usernameKvo");
            });
            return parts_.resolver.getCode("VRN20");
        }
        context.username = *user->usernameKvo;
    }

    std::optional<std::string> encoded = std::string();
    if (shouldRun(rules, "encodeValue")) encoded = encodeUsername(context.username, requestId);

    if (shouldRun(rules, "validateOtp")) {
        if (const auto code = presentCode(body)) {
            if (!parts_.otpValidation.isOtpValid(*code, context.fintechId, context.username, device.deviceIp,
                                                 requestId))
                return parts_.resolver.getCode("VRN07");
        } else if (rules) {
            // Switched on explicitly, the check cannot pass without a code.
            const auto rule = rules->find("validateOtp");
            if (rule != rules->end() && rule->second == true) return parts_.resolver.getCode("VRN07");
        }
    }

    if (shouldRun(rules, "validateProfile")) {
        const command::ValidateProfileCommand profile{
            .customerId = context.finalCustomerId, .ipAddress = device.deviceIp, .hash = encoded};
        if (!parts_.validateProfile.execute(profile, requestId)) {
            framework::log::info(log_, [&] {
                return LoggerHelper::buildInfoPrivateResponse(requestId, "FALLO LA VALIDACION DEL CLIENTE EN TRANSACT");
            });
            return parts_.resolver.getCode("VRN01");
        }
    }
    return std::nullopt;
}

// The request id serves as both application and transaction id. Everything else comes from the
// availability settings, so the question does not depend on the customer.
bool CustomerResource::isServiceActive(const std::string& requestId) const {
    // The event-code setting goes in serviceCode and the service-code setting in
    // eventCode: the status service expects them that way round.
    const command::ServiceStatusCommand statusCommand{
        .applicationId = requestId,
        .transactionId = requestId,
        .bankService = model::BankService{.bankCode = parts_.availability.codBan,
                                          .serviceCode = parts_.availability.codEve,
                                          .eventCode = parts_.availability.codServ},
    };
    return parts_.serviceStatus.execute(statusCommand, requestId);
}

// Either value may be absent and is passed on that way. An empty result is not an error here; the
// pipeline turns it into VRN19.
std::optional<model::UserLogin> CustomerResource::getUserLogin(const std::string& requestId,
                                                               const std::optional<std::string>& customerId,
                                                               const std::optional<std::string>& customerIdType) const {
    return parts_.userLogin.execute(
        command::UserLoginCommand{.customerId = customerId, .customerIdType = customerIdType}, requestId);
}

// An absent result does not stop the pipeline: it is passed on as the hash, and the profile check
// decides the outcome.
std::optional<std::string> CustomerResource::encodeUsername(const std::string& username,
                                                            const std::string& requestId) const {
    return parts_.encodeValue.execute(command::EncodeValueCommand{.sApp = username}, requestId);
}

}  // namespace marrowgate::infrastructure::adapter::input::rest
