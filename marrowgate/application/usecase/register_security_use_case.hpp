#pragma once
// Hands the security trace of a request to its port, which sends it without waiting.
// Shared by all worker threads; holds only a reference to its port, which outlives it.
#include "marrowgate/application/port/input/input_ports.hpp"
#include "marrowgate/application/port/output/output_ports.hpp"

namespace marrowgate::application::usecase {

class RegisterSecurityUseCase final : public port::input::IRegisterSecurity {
public:
    explicit RegisterSecurityUseCase(port::output::IRegisterSecurityPort& port) : port_(port) {}

    void execute(const domain::command::RegisterSecurityCommand& command, const std::string& requestId) override;

private:
    port::output::IRegisterSecurityPort& port_;
};

}  // namespace marrowgate::application::usecase
