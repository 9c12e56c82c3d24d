#include "fennelport/infrastructure/exception/exception_handlers.hpp"

#include "fennelport/infrastructure/exception/body_errors.hpp"

#include <string>

namespace fennelport::infrastructure::exception {

unsigned answerStatus(const common::error::ErrorCode& entry) {
    if (!entry.httpCode) return common::error::kFallbackAnswerStatus;
    const std::string& text = *entry.httpCode;
    return common::error::httpAnswerStatus(common::error::ErrorCode{.httpCode = text.substr(0, text.find('-'))});
}

std::optional<common::handler::Verdict> ownVerdict(const std::exception& failure) {
    if (dynamic_cast<const UnsupportedMediaTypeError*>(&failure)) return common::handler::Verdict{.key = "VDE01"};
    if (dynamic_cast<const MalformedBodyError*>(&failure))
        return common::handler::Verdict{.key = "ERR-400", .warning = "Cuerpo de la solicitud no es JSON valido: "};
    return std::nullopt;
}

}  // namespace fennelport::infrastructure::exception
