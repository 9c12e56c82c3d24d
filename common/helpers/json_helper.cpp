/*
 * Supplies the non-template parts of getJsonFromObject: one set of default write options, created
 * on first use and shared by later calls, and the error line logged when a write fails.
 */
#include "common/helpers/json_helper.hpp"

#include "framework/log/log.hpp"

#include <string_view>

namespace common::helpers {

const framework::json::WriteOptions& JsonHelper::detail::options() {
    static const framework::json::WriteOptions writer{};
    return writer;
}

void JsonHelper::detail::logWriteFailure(const char* message) {
    static const auto logger = framework::log::get("com.ostrevo.common.infraestructure.helpers.JsonHelper");
    std::string text = "Error parsing objeto a JSON: ";
    text += message;
    logger->error("{}", text);
}

}  // namespace common::helpers
