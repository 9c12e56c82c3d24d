#pragma once
// Answer of the service-status call; filled by the JSON reader. No value
// equality and no text form.
#include "framework/json/json.hpp"

#include <optional>
#include <string>

namespace common::model::response {

struct ServiceStatusResponse {
    std::optional<std::string> status;
};
BOOST_DESCRIBE_STRUCT(ServiceStatusResponse, (), (status))

}  // namespace common::model::response
