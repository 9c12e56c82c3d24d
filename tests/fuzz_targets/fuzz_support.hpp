#pragma once
// Shared by the fuzz targets (*.cc here) and by the replay test, which
// includes every target into one program under its own entry name.
#include "framework/log/log.hpp"

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string_view>

namespace fuzz_support {

inline std::string_view text_of(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// The readers log every refused input; at millions of inputs that is all the
// run would do.
inline void quiet() {
    static const bool done = (framework::log::set_level(framework::log::Level::off), true);
    (void)done;
}

// A broken promise of the code under test (not a refusal of bad input): the
// fuzzer stops on it; the replay test reports it and goes on.
struct Fault : std::logic_error {
    using std::logic_error::logic_error;
};
[[noreturn]] inline void fault(const char* what) {
#ifdef FUZZ_REPLAY
    throw Fault(what);
#else
    (void)what;
    __builtin_trap();
#endif
}

}  // namespace fuzz_support
