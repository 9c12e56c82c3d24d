#pragma once
// Failures turned into answers at the edge of the front service, by the
// shared handlers (common/handler): the global one takes the HTTP status from
// the row's `http_code` up to its first "-", and maps the refusals of the
// body before validation (body_errors.hpp).
//
//   router.on_exception(ExceptionHandlers{global, validation});
#include "common/handler/exception_handlers.hpp"
#include "fennelport/application/error_form.hpp"
#include "fennelport/infrastructure/helper/response_helper.hpp"

#include <exception>
#include <optional>

namespace fennelport::infrastructure::exception {

// 500 when the row has no `http_code` or its start is no number from 100 to 599.
unsigned answerStatus(const common::error::ErrorCode& entry);
// "VDE01" for a body in another media type; "ERR-400" for one that is not JSON, logged as the client's fault.
std::optional<common::handler::Verdict> ownVerdict(const std::exception& failure);

struct Handling {
    using Answer = helper::CustomerAnswer;
    static constexpr common::handler::GlobalPolicy global{
        .errorForm = application::errorForm, .answerStatus = answerStatus, .ownVerdict = ownVerdict};
};

// "503-URL", "VDE01", "ERR-404", "405", "ERR-400" or "500" by kind of failure.
using GlobalExceptionHandler = common::handler::GlobalExceptionHandler<Handling>;
using ConstraintViolationExceptionHandler = common::handler::ConstraintViolationExceptionHandler<Handling>;
using ExceptionHandlers = common::handler::ExceptionHandlers<Handling>;

}  // namespace fennelport::infrastructure::exception
