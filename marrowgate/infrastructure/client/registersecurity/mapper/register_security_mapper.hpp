#pragma once
// The security-trace record from the command and the settings group. Holds
// the group only (fixed for the life of the process); shared freely.
#include "marrowgate/domain/command/commands.hpp"
#include "marrowgate/infrastructure/client/registersecurity/dto/request/register_security_request.hpp"
#include "marrowgate/infrastructure/config/groups.hpp"

namespace marrowgate::infrastructure::client::registersecurity::mapper {

struct RegisterSecurityMapper {
    config::RegisterSecurityConfig settings;

    // Codes and `sp` from the settings (event code twice), the rest from the
    // command unchanged; the command's own `sp` is not read.
    dto::request::RegisterSecurityRequest toRequestDto(const domain::command::RegisterSecurityCommand& command) const;
};

}  // namespace marrowgate::infrastructure::client::registersecurity::mapper
