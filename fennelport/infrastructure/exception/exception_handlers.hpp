#pragma once
// Failures turned into answers at the edge of the front service. Both
// handlers hold only the shared resolver and read the trace id of the
// request they serve; any thread, any number at once.
//
//   router.on_exception(ExceptionHandlers{global, validation});
#include "common/config/status_description_resolver.hpp"
#include "common/validation/constraint_violation.hpp"
#include "fennelport/infrastructure/helper/response_helper.hpp"

#include "framework/http/request.hpp"
#include "framework/http/response.hpp"
#include "framework/log/log.hpp"

#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fennelport::infrastructure::exception {

// Every failure except body validation: the key by kind of failure, the HTTP
// status from the entry's `http_code` up to its first "-" (500 when that is
// no number from 100 to 599), `status` always "error".
class GlobalExceptionHandler {
public:
    explicit GlobalExceptionHandler(const common::config::StatusDescriptionResolver& resolver);

    // "503-URL", "VDE01", "ERR-404", "405", "ERR-400" or "500".
    static std::string_view keyFor(const std::exception_ptr& failure);
    static unsigned answerStatus(const common::error::ErrorCode& entry);

    helper::CustomerAnswer toResponse(const framework::http::Request& request, const std::exception_ptr& failure) const;

private:
    const common::config::StatusDescriptionResolver& resolver_;
    framework::log::Logger log_;
};

// Failures of the body's declarative validation: always HTTP 400, one violation named.
class ConstraintViolationExceptionHandler {
public:
    static constexpr std::string_view DEFAULT_VALIDATION_ERROR_CODE = "VDE-400";

    explicit ConstraintViolationExceptionHandler(const common::config::StatusDescriptionResolver& resolver);

    helper::CustomerAnswer toResponse(const framework::http::Request& request,
                                      const common::validation::ConstraintViolationError& failure) const;
    helper::CustomerAnswer buildGenericErrorResponse(const std::optional<std::string>& traceId,
                                                     const common::validation::ConstraintViolationError& failure) const;
    // The first violation the set yields; `violations` is not empty.
    static const common::validation::ConstraintViolation& findHighestPriorityViolation(
        const std::vector<common::validation::ConstraintViolation>& violations);

private:
    const common::config::StatusDescriptionResolver& resolver_;
    framework::log::Logger log_;
};

// The router's exception handler: validation failures to the validation
// handler, a body that does not fit its type to a bare 400, the rest to the
// global handler.
class ExceptionHandlers {
public:
    ExceptionHandlers(const GlobalExceptionHandler& global, const ConstraintViolationExceptionHandler& validation)
        : global_(global), validation_(validation) {}

    framework::http::Response operator()(framework::http::Request& request, std::exception_ptr failure) const;

private:
    const GlobalExceptionHandler& global_;
    const ConstraintViolationExceptionHandler& validation_;
};

}  // namespace fennelport::infrastructure::exception
