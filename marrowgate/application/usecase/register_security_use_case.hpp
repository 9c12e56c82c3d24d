#pragma once
// Hands the security trace of a request to its port, which sends it without waiting.
// Shared by all worker threads; holds only its port.
#include "common/helpers/logger_helper.hpp"
#include "marrowgate/application/port/input/input_ports.hpp"
#include "marrowgate/application/port/output/output_ports.hpp"

#include <memory>

namespace marrowgate::application::usecase {

class RegisterSecurityUseCase final : public port::input::IRegisterSecurity {
public:
    RegisterSecurityUseCase(std::shared_ptr<port::output::IRegisterSecurityPort> port,
                            common::helpers::ErrorForm errorForm);

    void execute(const domain::command::RegisterSecurityCommand& command, const std::string& requestId) override;

private:
    std::shared_ptr<port::output::IRegisterSecurityPort> port_;
    common::helpers::ErrorForm errorForm_;
};

}  // namespace marrowgate::application::usecase
