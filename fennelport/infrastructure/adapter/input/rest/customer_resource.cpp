#include "fennelport/infrastructure/adapter/input/rest/customer_resource.hpp"

#include "common/filter/trace_id_context.hpp"
#include "common/helpers/logger_helper.hpp"
#include "fennelport/application/error_form.hpp"
#include "fennelport/domain/model/customer_request_validation.hpp"
#include "fennelport/infrastructure/exception/body_errors.hpp"

#include "framework/http/headers.hpp"
#include "framework/json/json.hpp"

namespace fennelport::infrastructure::adapter::input::rest {
namespace {

namespace model = domain::model;
namespace LoggerHelper = common::helpers::LoggerHelper;

// An empty body counts as blank too, because find_first_not_of then returns npos.
bool blank(std::string_view body) { return body.find_first_not_of(" \t\r\n") == std::string_view::npos; }

// application/json or any application/...+json, parameters aside.
bool isJsonMediaType(std::string_view contentType) {
    // Without a semicolon find gives npos and substr keeps the whole text; "application/json;
    // charset=utf-8" is cut to "application/json".
    auto type = contentType.substr(0, contentType.find(';'));
    while (!type.empty() && (type.back() == ' ' || type.back() == '\t')) type.remove_suffix(1);
    while (!type.empty() && (type.front() == ' ' || type.front() == '\t')) type.remove_prefix(1);
    if (framework::http::iequals(type, "application/json")) return true;
    constexpr std::string_view prefix = "application/", suffix = "+json";
    // The strict size test asks for at least one character between the 12 of the prefix and the 5
    // of the suffix: application/+json has 17 and is refused, application/a+json has 18 and
    // passes. It comes first so that the substr positions below stay in range.
    return type.size() > prefix.size() + suffix.size() &&
           framework::http::iequals(type.substr(0, prefix.size()), prefix) &&
           framework::http::iequals(type.substr(type.size() - suffix.size()), suffix);
}

// The three headers the call forwards, each its first value, found in one pass.
struct ForwardedHeaders {
    std::optional<std::string> appId, customerReferenceFintechId, customerReferenceUser;
};

ForwardedHeaders forwardedHeaders(const framework::http::Request& request) {
    ForwardedHeaders found;
    for (const auto& [name, value] : request.headers) {
        std::optional<std::string>* slot = nullptr;
        if (framework::http::iequals(name, "appId"))
            slot = &found.appId;
        else if (framework::http::iequals(name, "customerReferenceFintechId"))
            slot = &found.customerReferenceFintechId;
        else if (framework::http::iequals(name, "customerReferenceUser"))
            slot = &found.customerReferenceUser;
        if (slot != nullptr && !*slot) slot->emplace(value);
    }
    return found;
}

}  // namespace

CustomerResource::CustomerResource(const application::usecase::CustomerProductUseCase& useCase)
    : useCase_(useCase), log_(framework::log::get("infrastructure.adapter.input.rest.CustomerResource")) {}

std::optional<model::CustomerRequest> CustomerResource::readBody(const framework::http::Request& request) {
    // A missing Content-Type passes. The type is tested before the body, so an empty body sent
    // with a foreign type is still refused.
    if (auto type = request.headers.first("Content-Type"); type && !isJsonMediaType(*type))
        throw exception::UnsupportedMediaTypeError("Content-Type no soportado: " + std::string(*type));
    if (blank(request.body)) return std::nullopt;
    // Syntax and shape failures leave as different types because ExceptionHandlers answers the
    // first from the error table and the second with an empty 400.
    try {
        return framework::json::read<std::optional<model::CustomerRequest>>(request.body);
    } catch (const framework::json::SyntaxError& e) {
        throw exception::MalformedBodyError(e.what());
    } catch (const framework::json::ReadError& e) {
        throw exception::UnfittingBodyError(e.what());
    }
}

framework::http::Response CustomerResource::handle(framework::http::Request& request) const {
    const auto body = readBody(request);
    auto violations = model::validateEvaluatePosition(body ? &*body : nullptr);
    if (!violations.empty()) throw model::ConstraintViolationError(std::move(violations));
    const auto traceId = common::filter::traceIdOf(request).value_or("");
    const auto headers = forwardedHeaders(request);
    return evaluatePosition(traceId, headers.appId, headers.customerReferenceFintechId, headers.customerReferenceUser,
                            *body)
        .toHttp();
}

helper::CustomerAnswer CustomerResource::evaluatePosition(const std::string& traceId,
                                                          const std::optional<std::string>& appId,
                                                          const std::optional<std::string>& customerReferenceFintechId,
                                                          const std::optional<std::string>& customerReferenceUser,
                                                          const model::CustomerRequest& request) const {
    // The body lines are built only when written: each is a JSON text.
    // The request's text as this line shows it; the adapter's line shows the same text.
    std::optional<std::string> shownRequest;
    framework::log::info(log_, [&] {
        shownRequest = common::helpers::JsonHelper::getJsonFromObject(request);
        return LoggerHelper::buildInfoPrivateRequest(traceId, appId,
                                                     shownRequest ? std::string_view(*shownRequest) : "null");
    });
    auto result = useCase_.getCustomerProduct(request, traceId, appId, customerReferenceFintechId,
                                              customerReferenceUser, shownRequest ? &*shownRequest : nullptr);
    if (result.response) {
        helper::CustomerAnswer answer{.status = 200, .body = std::move(*result.response)};
        framework::log::info(log_, [&] {
            // The line shows the answer's JSON text: write it once for both.
            try {
                answer.written = framework::json::write(answer.body);
            } catch (const framework::json::WriteError&) {
                // Left to the line's own fallback and to the answer's writer.
            }
            constexpr const char* shown = "Respuesta del servicio de marrowgate";
            return answer.written ? LoggerHelper::buildInfoPrivateResponseJson(traceId, shown, *answer.written)
                                  : LoggerHelper::buildInfoPrivateResponse(traceId, shown, answer.body);
        });
        return answer;
    }
    const auto& entry = *result.errorCode;
    log_->warn("{}",
               LoggerHelper::buildError(application::errorForm, traceId,
                                        "Error de negocio manejado en Resource: " + entry.statusCode.value_or("null")));
    return helper::ResponseHelper::buildErrorResponse(entry, traceId);
}

}  // namespace fennelport::infrastructure::adapter::input::rest
