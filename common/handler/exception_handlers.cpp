#include "common/handler/exception_handlers.hpp"

#include "common/exception/exceptions.hpp"
#include "common/filter/trace_id_context.hpp"

#include "framework/failures.hpp"
#include "framework/http/errors.hpp"
#include "framework/json/errors.hpp"

#include <fmt/format.h>

#include <typeinfo>

namespace common::handler {

GlobalHandling::GlobalHandling(const config::StatusDescriptionResolver& resolver, const GlobalPolicy& policy)
    : resolver_(resolver), policy_(policy),
      log_(framework::log::get("infrastructure.exception.GlobalExceptionHandler")) {}

Verdict GlobalHandling::verdictOf(const GlobalPolicy& policy, const std::exception* failure) {
    if (failure == nullptr) return {.key = "500"};
    const std::exception& e = *failure;
    if (typeid(e) == typeid(exception::GatewayServiceException) ||
        typeid(e) == typeid(exception::ServiceCommunicationException))
        return {.key = "503-URL"};
    if (policy.ownVerdict)
        if (auto own = policy.ownVerdict(e)) return *own;
    if (dynamic_cast<const framework::http::NotFoundError*>(&e)) return {.key = "ERR-404"};
    if (dynamic_cast<const framework::http::MethodNotAllowedError*>(&e)) return {.key = "405"};
    if (dynamic_cast<const framework::http::BadRequestError*>(&e) ||
        dynamic_cast<const framework::json::JsonError*>(&e) || dynamic_cast<const framework::MissingValueError*>(&e))
        return {.key = "ERR-400"};
    return {.key = "500"};
}

ErrorReply GlobalHandling::reply(const framework::http::Request& request, const std::exception* failure) const {
    auto traceId = filter::traceIdOf(request);
    const Verdict verdict = verdictOf(policy_, failure);
    const bool unhandled = verdict.key == "500";
    if (!verdict.warning.empty()) {
        log_->warn("{}", helpers::LoggerHelper::buildError(policy_.errorForm, traceId,
                                                           std::string(verdict.warning) + failure->what()));
    } else if (unhandled || policy_.logsEveryFailure) {
        // This line reads "[ERROR: id]" in every service.
        const std::string text = helpers::LoggerHelper::buildError(
            helpers::ErrorForm::WithColon, traceId, "Error de backend no manejado que llego al GlobalExceptionHandler");
        if (failure) {
            if (policy_.logsEveryFailure) framework::log::info(log_, text, *failure);
            if (unhandled) framework::log::error(log_, text, *failure);
        } else {
            if (policy_.logsEveryFailure) log_->info("{}", text);
            log_->error("{}", text);
        }
    }
    const auto& entry = resolver_.getCode(verdict.key);
    return {.status = policy_.answerStatus(entry),
            .statusCode = entry.statusCode,
            .message = entry.description,
            .traceId = std::move(traceId)};
}

ViolationHandling::ViolationHandling(const config::StatusDescriptionResolver& resolver)
    : resolver_(resolver), log_(framework::log::get("infrastructure.exception.ConstraintViolationExceptionHandler")) {}

ErrorReply ViolationHandling::reply(const framework::http::Request& request,
                                    const validation::ConstraintViolationError& failure) const {
    auto traceId = filter::traceIdOf(request);
    if (failure.violations().empty()) return genericReply(traceId, failure);
    const auto& violation = findHighestPriorityViolation(failure.violations());
    const std::string path = violation.propertyPath();
    const auto dot = path.rfind('.');
    const std::string field = dot == std::string::npos ? path : path.substr(dot + 1);
    log_->warn("{}", fmt::format("[traceId: {}] Error de validacion en el campo '{}'. Mensaje/Codigo: '{}'",
                                 traceId.value_or("null"), path, violation.message));
    const auto& entry = resolver_.getCode(violation.message);
    return {.status = 400,
            .statusCode = entry.statusCode,
            .message = entry.description.value_or("null") + ": " + field,
            .traceId = std::move(traceId)};
}

ErrorReply ViolationHandling::genericReply(const std::optional<std::string>& traceId,
                                           const validation::ConstraintViolationError& failure) const {
    std::string joined;
    for (const auto& violation : failure.violations()) {
        if (!joined.empty()) joined += "; ";
        joined += violation.propertyPath() + ": " + violation.message;
    }
    log_->warn("{}", fmt::format("[traceId: {}] Error de validación genérico detectado, {}", traceId.value_or("null"),
                                 joined));
    return {.status = 400,
            .statusCode = std::string(DEFAULT_VALIDATION_ERROR_CODE),
            .message = "Error en los datos de entrada. Verifique la información enviada",
            .traceId = traceId};
}

}  // namespace common::handler
