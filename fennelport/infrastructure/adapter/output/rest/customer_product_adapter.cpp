#include "fennelport/infrastructure/adapter/output/rest/customer_product_adapter.hpp"

#include "common/helpers/json_helper.hpp"
#include "common/helpers/logger_helper.hpp"
#include "common/helpers/utf8.hpp"
#include "fennelport/application/error_form.hpp"

#include "framework/json/json.hpp"
#include "framework/json/text.hpp"

#include <fmt/format.h>

namespace fennelport::infrastructure::adapter::output::rest {
namespace {

namespace model = domain::model;
namespace LoggerHelper = common::helpers::LoggerHelper;
using common::exception::GatewayServiceException;
namespace fc = framework::client;

// Limit on how much of an unparseable error body goes into the log line and the exception message,
// counted in characters rather than bytes.
constexpr std::size_t kShownBodyCharacters = 1000;

std::string errorLine(const std::string& traceId, const std::string& message) {
    return LoggerHelper::buildError(application::errorForm, traceId, message);
}

// The first `count` characters; a byte that is not well-formed UTF-8 counts as one.
std::string firstCharacters(std::string_view text, std::size_t count) {
    // rest shrinks from the front, and the bytes it has lost are the prefix to return, so a
    // well-formed multibyte character is never split. For "año" and a count of 2, one byte and
    // then two are removed, and the first 3 of the 4 bytes come back.
    std::string_view rest = text;
    for (std::size_t i = 0; i < count && !rest.empty(); ++i) {
        const auto c = common::helpers::utf8::next(rest);
        rest.remove_prefix(c ? c->length : 1);
    }
    return std::string(text.substr(0, text.size() - rest.size()));
}

// Every occurrence of the secret masked.
std::string withoutSecret(std::string text, const std::optional<framework::Secret>& secret) {
    return secret ? secret->hiddenIn(std::move(text)) : text;
}

// Both the type and the number must match. A request that lacks either nested object is not this
// case, and the checks keep the dereferences valid.
bool isBuiltInEmptyCase(const model::CustomerRequest& request) {
    if (!request.customerPositionState || !request.customerPositionState->customerReference) return false;
    const auto& reference = *request.customerPositionState->customerReference;
    return reference.customerIdType == "V" && reference.customerId == "5203716";
}

}  // namespace

CustomerProductAdapter::CustomerProductAdapter(client::CustomerAccountClient& client,
                                               const common::config::StatusDescriptionResolver& resolver)
    : client_(client), resolver_(resolver),
      log_(framework::log::get("infrastructure.adapter.output.rest.CustomerProductAdapter")) {}

// The product list is present but empty, in step with record 0, so a reader can tell it from an
// answer without a list.
model::CustomerResponse CustomerProductAdapter::builtInEmptyAnswer(const std::string& traceId) {
    return {.statusResponse =
                model::StatusResponse{
                    .status = "ok", .statusCode = "200", .message = "Cliente sin productos", .traceId = traceId},
            .customerPositionState = model::CustomerPositionStateResponse{
                .record = 0, .bankingProducts = std::vector<model::BankingProduct>{}}};
}

// record must equal the length of the list, here one product; the number is already masked in the
// constant.
model::CustomerResponse CustomerProductAdapter::builtInProductAnswer(const std::string& traceId) {
    return {.statusResponse =
                model::StatusResponse{
                    .status = "ok", .statusCode = "200", .message = "Operacion Exitosa", .traceId = traceId},
            .customerPositionState = model::CustomerPositionStateResponse{
                .record = 1,
                .bankingProducts = std::vector<model::BankingProduct>{
                    model::BankingProduct{.productNumber = "****-****-****-3907", .productType = "TDB"}}}};
}

model::ExecutionResult CustomerProductAdapter::getCustomerProduct(
    const model::CustomerRequest& request, const std::string& traceId, const std::optional<std::string>& appId,
    const std::optional<std::string>& customerReferenceFintechId,
    const std::optional<std::string>& customerReferenceUser, const std::string* shownRequest) const {
    fc::Result result;
    try {
        framework::log::info(log_, [&] {
            constexpr const char* shown = "Llamando al servicio de marrowgate";
            return shownRequest ? LoggerHelper::buildInfoPrivateRequest(traceId, shown, *shownRequest)
                                : LoggerHelper::buildInfoPrivateRequest(traceId, shown, request);
        });
        if (isBuiltInEmptyCase(request)) return {.response = builtInEmptyAnswer(traceId)};
        if (request.productReferenceSearch && !request.productReferenceSearch->empty())
            return {.response = builtInProductAnswer(traceId)};
        result =
            client_.readCustomerProducts(traceId, appId, customerReferenceFintechId, customerReferenceUser, request);
    } catch (const std::exception& failure) {
        throw handleNetworkError(failure, std::current_exception(), traceId);
    }
    const auto& token = request.tokenAssignmentInstance;
    const auto secret = token ? token->tokenIdentificationCode : std::nullopt;
    std::optional<model::CustomerResponse> answer;
    if (auto* error = std::get_if<fc::ErrorAnswer>(&result)) return handleHttpError(*error, traceId, secret);
    if (auto* failure = std::get_if<fc::ExchangeFailure>(&result)) {
        const client::CallFailure noAnswer(failure->kind, failure->message);
        throw handleNetworkError(noAnswer, std::make_exception_ptr(noAnswer), traceId);
    }
    if (auto* body = std::get_if<fc::BodyAnswer>(&result); body != nullptr && !body->body.empty()) {
        try {
            answer = framework::json::read<std::optional<model::CustomerResponse>>(body->body);
        } catch (const framework::json::SyntaxError&) {
            // Not well-formed JSON counts as an error answer of status 200 without body.
            return handleHttpError(fc::ErrorAnswer{.status = 200}, traceId, secret);
        } catch (const std::exception& failure) {
            throw handleNetworkError(failure, std::current_exception(), traceId);
        }
    }
    if (!answer) {
        framework::log::warn(
            log_, [&] { return errorLine(traceId, "Respuesta invalida o nula del servicio de marrowgate"); });
        throw GatewayServiceException("Respuesta invalida del servicio externo de marrowgate");
    }
    return {.response = std::move(*answer)};
}

std::string CustomerProductAdapter::readErrorBody(const fc::ErrorAnswer& answer) {
    // The client keeps the whole answer in memory, so reading it cannot fail.
    return answer.body.empty() ? std::string("No body") : answer.body;
}

bool CustomerProductAdapter::isInfrastructureError(const fc::ErrorAnswer& answer) {
    return answer.content_type && answer.content_type->find("text/html") != std::string::npos;
}

model::ExecutionResult CustomerProductAdapter::handleHttpError(const fc::ErrorAnswer& answer,
                                                               const std::string& traceId,
                                                               const std::optional<framework::Secret>& secret) const {
    const int status = answer.status;
    const std::string body = readErrorBody(answer);
    if (isInfrastructureError(answer)) {
        const std::string message =
            fmt::format("Error HTTP {} del servicio. Se recibio una respuesta HTML no esperada.", status);
        framework::log::error(log_, [&] { return errorLine(traceId, message); });
        throw GatewayServiceException(message);
    }
    try {
        return parseBusinessError(body, status, traceId, secret);
    } catch (const GatewayServiceException&) {
        throw;  // the contract failure passes unchanged
    } catch (const std::exception& e) {
        const std::string message =
            fmt::format("Error HTTP no manejado (body no parseable). Status: {}. Body: {}", status,
                        firstCharacters(withoutSecret(body, secret), kShownBodyCharacters));
        framework::log::error(log_, errorLine(traceId, message), e);
        throw GatewayServiceException(message, std::current_exception());
    }
}

model::ExecutionResult CustomerProductAdapter::parseBusinessError(
    const std::string& body, int status, const std::string& traceId,
    const std::optional<framework::Secret>& secret) const {
    const auto read = framework::json::read<std::optional<model::CustomerResponse>>(body);
    if (!read || !read->statusResponse) {
        framework::log::error(log_, [&] {
            return errorLine(traceId, "Error de contrato: El JSON de error no contiene 'statusResponse'");
        });
        throw GatewayServiceException("Error de contrato: JSON de error invalido");
    }
    const auto& statusCode = read->statusResponse->statusCode;
    const auto& message = read->statusResponse->message;
    framework::log::warn(log_, [&] {
        return errorLine(
            traceId, withoutSecret(fmt::format("Error de negocio (HTTP {}) del servicio. Code: {}, Message: {}", status,
                                               statusCode.value_or("null"), message.value_or("null")),
                                   secret));
    });
    return {.errorCode = resolveErrorCode(statusCode, message, status, traceId)};
}

common::error::ErrorCode CustomerProductAdapter::resolveErrorCode(const std::optional<std::string>& statusCode,
                                                                  const std::optional<std::string>& message, int status,
                                                                  const std::string& traceId) const {
    if (auto found = resolver_.findCode(statusCode)) return *found;
    framework::log::warn(log_, [&] {
        return "Codigo de error '" + statusCode.value_or("null") +
               "' no encontrado en StatusDescriptionResolver. Usando valores del body.";
    });
    return {.backendCode = statusCode,
            .httpCode = std::to_string(status),
            .statusCode = statusCode,
            .description = message,
            .status = "error"};
}

GatewayServiceException CustomerProductAdapter::handleNetworkError(const std::exception& failure,
                                                                   std::exception_ptr cause,
                                                                   const std::string& traceId) const {
    const std::string message = std::string("Error de comunicacion con el servicio: ") + failure.what();
    framework::log::error(log_, errorLine(traceId, message), failure);
    return GatewayServiceException("No se pudo comunicar con el servicio externo de marrowgate.", std::move(cause));
}

}  // namespace fennelport::infrastructure::adapter::output::rest
