#pragma once
// Whether the customer-profile service accepts the customer: no error flag and
// the status ostrevo.respuesta.respuesta.stausu of its document equal to 0.
// Shared by all worker threads; holds only a reference to its port, which outlives it.
#include "marrowgate/application/port/input/input_ports.hpp"
#include "marrowgate/application/port/output/output_ports.hpp"

#include <cstdint>
#include <optional>

namespace marrowgate::application::usecase {

// The status nested in the profile's document; empty when a level is missing,
// of another kind, or the status is not a 32-bit integer written without
// fraction or exponent.
std::optional<std::int32_t> extractStatusFromData(const domain::model::ClientProfile& profile);

class ValidateProfileUseCase final : public port::input::IValidateProfile {
public:
    explicit ValidateProfileUseCase(port::output::IValidateProfilePort& port) : port_(port) {}

    bool execute(const domain::command::ValidateProfileCommand& command, const std::string& requestId) override;

private:
    port::output::IValidateProfilePort& port_;
};

}  // namespace marrowgate::application::usecase
