#pragma once
// IRegisterSecurityPort over the security-trace service (corvenmoor). Starts
// the POST on the calling worker thread and returns; the answer or failure is
// only logged, later, on an event-loop thread, with the request id bound when
// the call was started. Never raises to its caller. One shared instance; no
// per-call state.
#include "marrowgate/application/port/output/output_ports.hpp"
#include "marrowgate/infrastructure/client/registersecurity/api/register_security_client.hpp"
#include "marrowgate/infrastructure/client/registersecurity/mapper/register_security_mapper.hpp"
#include "marrowgate/infrastructure/client/rest/downstream.hpp"

namespace marrowgate::infrastructure::client::registersecurity::adapter {

class RegisterSecurityAdapter : public application::port::output::IRegisterSecurityPort {
public:
    RegisterSecurityAdapter(const framework::config::Config& config, framework::net::EventLoops& loops,
                            const config::RegisterSecurityConfig& settings);

    void writeTrace(const domain::command::RegisterSecurityCommand& command, const std::string& requestId) override;

    // The line of a finished exchange (runs on the event loop; never throws).
    static void handleResult(const rest::Downstream& service, const std::string& requestId,
                             const framework::client::Result& result) noexcept;

private:
    api::RegisterSecurityClient client_;
    mapper::RegisterSecurityMapper mapper_;
    rest::Downstream service_;
};

}  // namespace marrowgate::infrastructure::client::registersecurity::adapter
