#pragma once
// A use case's closing debug line, "Finalizado caso de uso: <name>", written
// when the guard leaves its scope, whichever way: a result, a caught failure
// or one passing on. Declared before the use case's try block, so the line
// comes after any error line its handlers write.
//
//   FinishedLine finished(log, requestId, "Encode Value");
//   try { return port_.execute(command, requestId); }
//   catch (const exception::GatewayServiceException&) { log the error line; throw; }
#include "common/helpers/logger_helper.hpp"
#include "framework/log/log.hpp"

#include <string>
#include <string_view>

namespace common::helpers {

// The private form of the line: "[PRV RQ: id]" (request side) or "[PRV RS: id]" (response side).
enum class LineSide { Request, Response };

class FinishedLine {
public:
    // `log` and `requestId` must outlive the guard.
    FinishedLine(const framework::log::Logger& log, const std::string& requestId, std::string_view useCase,
                 LineSide side = LineSide::Request) noexcept
        : log_(log), requestId_(requestId), useCase_(useCase), side_(side) {}

    ~FinishedLine() {
        // It may run while a failure passes on: a failed line must not end the process.
        try {
            framework::log::debug(log_, [&] {
                std::string message = "Finalizado caso de uso: ";
                message += useCase_;
                return side_ == LineSide::Request ? LoggerHelper::buildInfoPrivateRequest(requestId_, message)
                                                  : LoggerHelper::buildInfoPrivateResponse(requestId_, message);
            });
        } catch (...) {
        }
    }

    FinishedLine(const FinishedLine&) = delete;
    FinishedLine& operator=(const FinishedLine&) = delete;

private:
    const framework::log::Logger& log_;
    const std::string& requestId_;
    std::string_view useCase_;
    LineSide side_;
};

}  // namespace common::helpers
