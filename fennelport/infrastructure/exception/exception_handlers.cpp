/*
 * Maps each exception that leaves the route to an HTTP answer. ExceptionHandlers picks the path by
 * type: violations go to the validation handler, a body of the wrong shape gets an empty 400, and
 * the rest goes to the global handler. The two handlers look up an entry in the shared resolver
 * and build the same error body from it. The global handler chooses the entry by exception type,
 * the validation handler by the message of a violation.
 */
#include "fennelport/infrastructure/exception/exception_handlers.hpp"

#include "common/exception/exceptions.hpp"
#include "common/filter/trace_id_context.hpp"
#include "common/helpers/logger_helper.hpp"
#include "fennelport/infrastructure/exception/body_errors.hpp"

#include "framework/failures.hpp"
#include "framework/http/errors.hpp"
#include "framework/json/errors.hpp"

#include <fmt/format.h>

#include <typeinfo>

namespace fennelport::infrastructure::exception {
namespace {

using common::error::ErrorCode;

// The message is passed apart from the entry because validation adds the field name to the
// description. The status is the caller's choice too and is not read from the entry.
helper::CustomerAnswer errorAnswer(unsigned status, const ErrorCode& entry, std::optional<std::string> message,
                                   const std::optional<std::string>& traceId) {
    return {
        .status = status,
        .body = {
            .statusResponse = domain::model::StatusResponse{
                .status = "error", .statusCode = entry.statusCode, .message = std::move(message), .traceId = traceId}}};
}

}  // namespace

GlobalExceptionHandler::GlobalExceptionHandler(const common::config::StatusDescriptionResolver& resolver)
    : resolver_(resolver), log_(framework::log::get("infrastructure.exception.GlobalExceptionHandler")) {}

// Rethrowing is the way to get at the type behind an exception_ptr. The result is a key into the
// error table, not a status; what matches no case, including something not derived from
// std::exception, gets "500".
std::string_view GlobalExceptionHandler::keyFor(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        // By exact type: a further subtype would not qualify.
        if (typeid(e) == typeid(common::exception::GatewayServiceException) ||
            typeid(e) == typeid(common::exception::ServiceCommunicationException))
            return "503-URL";
        if (dynamic_cast<const UnsupportedMediaTypeError*>(&e)) return "VDE01";
        if (dynamic_cast<const framework::http::NotFoundError*>(&e)) return "ERR-404";
        if (dynamic_cast<const framework::http::MethodNotAllowedError*>(&e)) return "405";
        if (dynamic_cast<const framework::http::BadRequestError*>(&e) || dynamic_cast<const MalformedBodyError*>(&e) ||
            dynamic_cast<const framework::json::JsonError*>(&e) ||
            dynamic_cast<const framework::MissingValueError*>(&e))
            return "ERR-400";
        return "500";
    } catch (...) {
        return "500";
    }
}

// Only the part of httpCode before the first dash counts, so "503-URL" is read as "503"; without a
// dash the whole text is used. An entry without httpCode gets the fallback status.
unsigned GlobalExceptionHandler::answerStatus(const ErrorCode& entry) {
    if (!entry.httpCode) return common::error::kFallbackAnswerStatus;
    const std::string& text = *entry.httpCode;
    return common::error::httpAnswerStatus(ErrorCode{.httpCode = text.substr(0, text.find('-'))});
}

helper::CustomerAnswer GlobalExceptionHandler::toResponse(const framework::http::Request& request,
                                                          const std::exception_ptr& failure) const {
    const auto traceId = common::filter::traceIdOf(request);
    const auto key = keyFor(failure);
    // The second rethrow serves logging alone. MalformedBodyError is a std::runtime_error, so its
    // handler must come before the general one.
    try {
        std::rethrow_exception(failure);
    } catch (const MalformedBodyError& e) {
        // A client fault, not ours: one line, no stack.
        log_->warn("{}", common::helpers::LoggerHelper::buildError(
                             common::helpers::ErrorForm::WithoutColon, traceId,
                             std::string("Cuerpo de la solicitud no es JSON valido: ") + e.what()));
    } catch (const std::exception& e) {
        // Failures with another key pass without a line here; the adapter, for one, has already
        // logged its GatewayServiceException before throwing it.
        if (key == "500")
            framework::log::error(log_,
                                  "[ERROR: " + traceId.value_or("null") +
                                      "] Error de backend no manejado que llego al GlobalExceptionHandler",
                                  e);
    } catch (...) {
        log_->error("{}", "[ERROR: " + traceId.value_or("null") +
                              "] Error de backend no manejado que llego al GlobalExceptionHandler");
    }
    const auto& entry = resolver_.getCode(key);
    return errorAnswer(answerStatus(entry), entry, entry.description, traceId);
}

ConstraintViolationExceptionHandler::ConstraintViolationExceptionHandler(
    const common::config::StatusDescriptionResolver& resolver)
    : resolver_(resolver), log_(framework::log::get("infrastructure.exception.ConstraintViolationExceptionHandler")) {}

// Takes the first violation, so the order of the list decides which one the client sees. The list
// must not be empty; toResponse checks that before calling.
const common::validation::ConstraintViolation& ConstraintViolationExceptionHandler::findHighestPriorityViolation(
    const std::vector<common::validation::ConstraintViolation>& violations) {
    return violations.front();
}

helper::CustomerAnswer ConstraintViolationExceptionHandler::toResponse(
    const framework::http::Request& request, const common::validation::ConstraintViolationError& failure) const {
    const auto traceId = common::filter::traceIdOf(request);
    if (failure.violations().empty()) return buildGenericErrorResponse(traceId, failure);
    const auto& violation = findHighestPriorityViolation(failure.violations());
    // The answer names only the last part of the path, while the log keeps all of it:
    // "customerReference.customerId" is answered as "customerId", and a path without a dot is used
    // whole.
    const std::string path = violation.propertyPath();
    const auto dot = path.rfind('.');
    const std::string field = dot == std::string::npos ? path : path.substr(dot + 1);
    log_->warn("{}", fmt::format("[traceId: {}] Error de validacion en el campo '{}'. Mensaje/Codigo: '{}'",
                                 traceId.value_or("null"), path, violation.message));
    // The violation's message is the key into the error table, not a text for the client. The
    // status is 400 whatever httpCode the entry has.
    const auto& entry = resolver_.getCode(violation.message);
    return errorAnswer(400, entry, entry.description.value_or("null") + ": " + field, traceId);
}

helper::CustomerAnswer ConstraintViolationExceptionHandler::buildGenericErrorResponse(
    const std::optional<std::string>& traceId, const common::validation::ConstraintViolationError& failure) const {
    std::string joined;
    // The separator goes in only once there is text before it, so two violations read "a: X; b: Y"
    // and an empty list gives an empty text.
    for (const auto& violation : failure.violations()) {
        if (!joined.empty()) joined += "; ";
        joined += violation.propertyPath() + ": " + violation.message;
    }
    log_->warn("{}", fmt::format("[traceId: {}] Error de validación genérico detectado, {}", traceId.value_or("null"),
                                 joined));
    // This entry is built on the spot and not looked up, so the answer does not depend on the
    // table.
    const ErrorCode entry{.statusCode = std::string(DEFAULT_VALIDATION_ERROR_CODE)};
    return errorAnswer(400, entry, "Error en los datos de entrada. Verifique la información enviada", traceId);
}

framework::http::Response ExceptionHandlers::operator()(framework::http::Request& request,
                                                        std::exception_ptr failure) const {
    // The specific types are taken out first, so neither reaches keyFor. The wrong-shape case
    // returns without a body or a log line. The last handler passes on the pointer itself, since
    // the global handler rethrows it to find the type.
    try {
        std::rethrow_exception(failure);
    } catch (const common::validation::ConstraintViolationError& e) {
        return validation_.toResponse(request, e).toHttp();
    } catch (const UnfittingBodyError&) {
        return framework::http::Response::empty(400);
    } catch (...) {
        return global_.toResponse(request, failure).toHttp();
    }
}

}  // namespace fennelport::infrastructure::exception
