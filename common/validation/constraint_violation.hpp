#pragma once
// Failures of a request's declarative validation: every broken rule of the
// arguments, raised at once instead of running the endpoint. Values only; any thread.
#include "framework/error.hpp"

#include <string>
#include <vector>

namespace common::validation {

struct ConstraintViolation {
    std::string message;            // message key, such as "VDE01"
    std::vector<std::string> path;  // operation, parameter, then the member names

    std::string propertyPath() const;  // the nodes joined by "."
    const std::string& field() const { return path.back(); }
    bool operator==(const ConstraintViolation&) const = default;
};

class ConstraintViolationError : public framework::Error {
public:
    explicit ConstraintViolationError(std::vector<ConstraintViolation> violations);
    const std::vector<ConstraintViolation>& violations() const noexcept { return violations_; }

private:
    std::vector<ConstraintViolation> violations_;
};

}  // namespace common::validation
