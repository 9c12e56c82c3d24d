#pragma once
#include <cstddef>
#include <string>

namespace common::helpers {

namespace RequestHelper {
// `count` symbols of A-Z, a-z, 0-9 from the calling thread's own fast generator.
// A negative count is refused with framework::InvalidArgumentError.
std::string randomAlphanumeric(long long count);

// Decimal digits (1 to 19) of the absolute high half of a random version-4 UUID.
std::string generateNumericUUID();
}  // namespace RequestHelper

}  // namespace common::helpers
