#pragma once
// Failures turned into answers at the service edge, by the shared handlers
// (common/handler): the global one takes the HTTP status from the row's
// `status_code` up to its first "-" and writes an INFO line for every failure.
//
//   router.on_exception(ExceptionHandlers{global, validation});
#include "common/handler/exception_handlers.hpp"
#include "marrowgate/application/error_form.hpp"
#include "marrowgate/domain/model/customer_request_validation.hpp"  // the failure the validation handler takes
#include "marrowgate/infrastructure/helper/response_helper.hpp"

namespace marrowgate::infrastructure::exception {

struct Handling {
    using Answer = helper::CustomerAnswer;
    static constexpr common::handler::GlobalPolicy global{.errorForm = application::errorForm,
                                                          .answerStatus = common::error::statusCodeAnswerStatus,
                                                          .logsEveryFailure = true};
};

// "503-URL", "ERR-404", "405", "ERR-400" or "500" by kind of failure.
using GlobalExceptionHandler = common::handler::GlobalExceptionHandler<Handling>;
using ConstraintViolationExceptionHandler = common::handler::ConstraintViolationExceptionHandler<Handling>;
using ExceptionHandlers = common::handler::ExceptionHandlers<Handling>;

}  // namespace marrowgate::infrastructure::exception
