#pragma once
// The encoded user name, from the value-encoding service.
// Shared by all worker threads; holds only its port.
#include "common/helpers/logger_helper.hpp"
#include "marrowgate/application/port/input/input_ports.hpp"
#include "marrowgate/application/port/output/output_ports.hpp"

#include <memory>

namespace marrowgate::application::usecase {

class EncodeValueUseCase final : public port::input::IEncodeValue {
public:
    EncodeValueUseCase(std::shared_ptr<port::output::IEncodeValuePort> port, common::helpers::ErrorForm errorForm);

    // The port's text unchanged, absent included.
    std::optional<std::string> execute(const domain::command::EncodeValueCommand& command,
                                       const std::string& requestId) override;

private:
    std::shared_ptr<port::output::IEncodeValuePort> port_;
    common::helpers::ErrorForm errorForm_;
};

}  // namespace marrowgate::application::usecase
