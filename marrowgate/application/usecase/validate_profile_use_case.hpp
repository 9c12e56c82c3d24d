#pragma once
// Whether the customer-profile service accepts the customer: no error flag and
// the status ostrevo.respuesta.respuesta.stausu of its document equal to 0.
// Shared by all worker threads; holds only its port.
#include "common/helpers/logger_helper.hpp"
#include "marrowgate/application/port/input/input_ports.hpp"
#include "marrowgate/application/port/output/output_ports.hpp"

#include <cstdint>
#include <memory>
#include <optional>

namespace marrowgate::application::usecase {

// The status nested in the profile's document; empty when a level is missing,
// of another kind, or the status is not a 32-bit integer written without
// fraction or exponent.
std::optional<std::int32_t> extractStatusFromData(const domain::model::ClientProfile& profile);

class ValidateProfileUseCase final : public port::input::IValidateProfile {
public:
    ValidateProfileUseCase(std::shared_ptr<port::output::IValidateProfilePort> port,
                           common::helpers::ErrorForm errorForm);

    bool execute(const domain::command::ValidateProfileCommand& command, const std::string& requestId) override;

private:
    std::shared_ptr<port::output::IValidateProfilePort> port_;
    common::helpers::ErrorForm errorForm_;
};

}  // namespace marrowgate::application::usecase
