#pragma once
// The services' exception handlers, written once: failures turned into
// answers at the service edge. A service names what it does differently in a
// traits type and takes the handlers as aliases:
//
//   struct Handling {
//       using Answer = helper::CustomerAnswer;  // {status, body.statusResponse}, toHttp()
//       static constexpr common::handler::GlobalPolicy global{
//           .errorForm = application::errorForm, .answerStatus = common::error::httpAnswerStatus};
//   };
//   using GlobalExceptionHandler = common::handler::GlobalExceptionHandler<Handling>;
//   using ConstraintViolationExceptionHandler = common::handler::ConstraintViolationExceptionHandler<Handling>;
//   using ExceptionHandlers = common::handler::ExceptionHandlers<Handling>;
//
//   router.on_exception(ExceptionHandlers{global, validation});
//
// The handlers hold only the shared resolver and read the trace id of the
// request they serve; any thread, any number at once.
#include "common/config/status_description_resolver.hpp"
#include "common/error/error_code.hpp"
#include "common/exception/unfitting_body_error.hpp"
#include "common/helpers/logger_helper.hpp"
#include "common/validation/constraint_violation.hpp"

#include "framework/http/request.hpp"
#include "framework/http/response.hpp"
#include "framework/log/log.hpp"

#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace common::handler {

// How the global handler takes one failure.
struct Verdict {
    std::string_view key;  // the error-table row of its answer
    // A client's fault, not the service's: one WARN line of this text and the
    // failure's message, in the service's error-line form, without a stack.
    std::string_view warning{};
};

// What one service's global handler does its own way.
struct GlobalPolicy {
    helpers::ErrorForm errorForm;
    // The HTTP status of an answer built from an error-table row.
    unsigned (*answerStatus)(const error::ErrorCode& entry);
    // The service's own failures, asked after the downstream ones; nothing: not one of them.
    std::optional<Verdict> (*ownVerdict)(const std::exception& failure) = nullptr;
    // Every failure gets an INFO line with its stack, not only the unhandled ones their ERROR line.
    bool logsEveryFailure = false;
};

// An error answer before it takes a service's answer type; `status` of its block is always "error".
struct ErrorReply {
    unsigned status;
    std::optional<std::string> statusCode;
    std::optional<std::string> message;
    std::optional<std::string> traceId;
};

template <class Answer>
Answer answerOf(ErrorReply reply) {
    using Block = typename decltype(Answer{}.body.statusResponse)::value_type;
    return Answer{.status = reply.status,
                  .body = {.statusResponse = Block{.status = "error",
                                                   .statusCode = std::move(reply.statusCode),
                                                   .message = std::move(reply.message),
                                                   .traceId = std::move(reply.traceId)}}};
}

// The global handler apart from the service's answer type.
class GlobalHandling {
public:
    GlobalHandling(const config::StatusDescriptionResolver& resolver, const GlobalPolicy& policy);

    // By exact type, a downstream failure (a further subtype would not qualify)
    // gives "503-URL"; then the service's own; then "ERR-404", "405",
    // "ERR-400"; anything else, and what is no std::exception (null), "500".
    static Verdict verdictOf(const GlobalPolicy& policy, const std::exception* failure);

    // Logs the failure and builds its answer; `failure` null: no std::exception.
    ErrorReply reply(const framework::http::Request& request, const std::exception* failure) const;

private:
    const config::StatusDescriptionResolver& resolver_;
    const GlobalPolicy& policy_;
    framework::log::Logger log_;
};

// Every failure except body validation: the row by kind of failure, `status`
// always "error", the HTTP status as the service reads it from the row.
template <class Service>
class GlobalExceptionHandler {
public:
    using Answer = typename Service::Answer;

    explicit GlobalExceptionHandler(const config::StatusDescriptionResolver& resolver)
        : handling_(resolver, Service::global) {}

    // `failure` null: no std::exception.
    Answer toResponse(const framework::http::Request& request, const std::exception* failure) const {
        return answerOf<Answer>(handling_.reply(request, failure));
    }

private:
    GlobalHandling handling_;
};

// The validation handler apart from the service's answer type.
class ViolationHandling {
public:
    static constexpr std::string_view DEFAULT_VALIDATION_ERROR_CODE = "VDE-400";

    explicit ViolationHandling(const config::StatusDescriptionResolver& resolver);

    // The first violation named with its field; none: the generic answer.
    ErrorReply reply(const framework::http::Request& request,
                     const validation::ConstraintViolationError& failure) const;
    ErrorReply genericReply(const std::optional<std::string>& traceId,
                            const validation::ConstraintViolationError& failure) const;
    // The first violation as the validation lists it; `violations` is not empty.
    static const validation::ConstraintViolation& findHighestPriorityViolation(
        const std::vector<validation::ConstraintViolation>& violations) {
        return violations.front();
    }

private:
    const config::StatusDescriptionResolver& resolver_;
    framework::log::Logger log_;
};

// Failures of the body's declarative validation: always HTTP 400, one violation named.
template <class Service>
class ConstraintViolationExceptionHandler {
public:
    using Answer = typename Service::Answer;
    static constexpr std::string_view DEFAULT_VALIDATION_ERROR_CODE = ViolationHandling::DEFAULT_VALIDATION_ERROR_CODE;

    explicit ConstraintViolationExceptionHandler(const config::StatusDescriptionResolver& resolver)
        : handling_(resolver) {}

    Answer toResponse(const framework::http::Request& request,
                      const validation::ConstraintViolationError& failure) const {
        return answerOf<Answer>(handling_.reply(request, failure));
    }
    Answer buildGenericErrorResponse(const std::optional<std::string>& traceId,
                                     const validation::ConstraintViolationError& failure) const {
        return answerOf<Answer>(handling_.genericReply(traceId, failure));
    }
    static const validation::ConstraintViolation& findHighestPriorityViolation(
        const std::vector<validation::ConstraintViolation>& violations) {
        return ViolationHandling::findHighestPriorityViolation(violations);
    }

private:
    ViolationHandling handling_;
};

// The router's exception handler: validation failures to the validation
// handler, a body that does not fit its type to a bare 400, the rest to the
// global handler. The failure is rethrown once, here.
template <class Service>
class ExceptionHandlers {
public:
    ExceptionHandlers(const GlobalExceptionHandler<Service>& global,
                      const ConstraintViolationExceptionHandler<Service>& validation)
        : global_(global), validation_(validation) {}

    framework::http::Response operator()(framework::http::Request& request, std::exception_ptr failure) const;

private:
    const GlobalExceptionHandler<Service>& global_;
    const ConstraintViolationExceptionHandler<Service>& validation_;
};

template <class Service>
framework::http::Response ExceptionHandlers<Service>::operator()(framework::http::Request& request,
                                                                 std::exception_ptr failure) const {
    try {
        std::rethrow_exception(failure);
    } catch (const validation::ConstraintViolationError& e) {
        return validation_.toResponse(request, e).toHttp();
    } catch (const exception::UnfittingBodyError&) {
        return framework::http::Response::empty(400);
    } catch (const std::exception& e) {
        return global_.toResponse(request, &e).toHttp();
    } catch (...) {
        return global_.toResponse(request, nullptr).toHttp();
    }
}

}  // namespace common::handler
