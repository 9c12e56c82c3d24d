/*
 * Gives each failure kind its lower-case name; the views point at string literals, so they stay
 * valid for the whole run of the program.
 */
#include "framework/client/result.hpp"

namespace framework::client {

std::string_view to_string(FailureKind kind) noexcept {
    switch (kind) {
        case FailureKind::preparation: return "preparation";
        case FailureKind::resolve: return "resolve";
        case FailureKind::connect: return "connect";
        case FailureKind::timeout: return "timeout";
        case FailureKind::closed: return "closed";
        case FailureKind::tls: return "tls";
        case FailureKind::protocol: return "protocol";
        case FailureKind::io: return "io";
        case FailureKind::overflow: return "overflow";
    }
    // Reached only when kind holds a number that matches no enumerator.
    return "unknown";
}

}  // namespace framework::client
