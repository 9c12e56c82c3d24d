#pragma once
// A health check as the health endpoints see it.
#include "framework/json/value.hpp"

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace framework::health {

enum class Status { Up, Down };
enum class Kind { Liveness, Readiness, Startup, Wellness };

struct CheckResult {
    std::string name;
    Status status = Status::Up;
    // Data members in the order given; written as a JSON object. Empty: no "data".
    std::vector<std::pair<std::string, framework::json::Value>> data;
};

struct Check {
    Kind kind;
    std::function<CheckResult()> call;  // may throw: counted as DOWN with the cause as data
    std::string name;                   // the result's name when `call` throws
};

}  // namespace framework::health
