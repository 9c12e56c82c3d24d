#pragma once
// The encoded user name, from the value-encoding service.
// Shared by all worker threads; holds only a reference to its port, which outlives it.
#include "marrowgate/application/port/input/input_ports.hpp"
#include "marrowgate/application/port/output/output_ports.hpp"

namespace marrowgate::application::usecase {

class EncodeValueUseCase final : public port::input::IEncodeValue {
public:
    explicit EncodeValueUseCase(port::output::IEncodeValuePort& port) : port_(port) {}

    // The port's text unchanged, absent included.
    std::optional<std::string> execute(const domain::command::EncodeValueCommand& command,
                                       const std::string& requestId) override;

private:
    port::output::IEncodeValuePort& port_;
};

}  // namespace marrowgate::application::usecase
