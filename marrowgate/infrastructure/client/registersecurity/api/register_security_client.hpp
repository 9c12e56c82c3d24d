#pragma once
// REST client of the security-trace service (corvenmoor), key
// `register-security`: asynchronous POST to the configured URL with
// `requestId` only (no `appId`). The logging hook runs on the calling thread;
// `done` runs later on one of the event loops, exactly once. The event loops
// must outlive this client.
#include "marrowgate/infrastructure/client/registersecurity/dto/request/register_security_request.hpp"
#include "marrowgate/infrastructure/client/rest/downstream.hpp"

#include "framework/net/event_loops.hpp"

#include <string>

namespace marrowgate::infrastructure::client::registersecurity::api {

class RegisterSecurityClient {
public:
    RegisterSecurityClient(const framework::config::Config& config, framework::net::EventLoops& loops);

    // Starts the POST and returns; `done` gets the raw result.
    void registerSecurity(const std::string& requestId, const dto::request::RegisterSecurityRequest& body,
                          framework::client::Completion done);

private:
    rest::LazyClient client_;
};

}  // namespace marrowgate::infrastructure::client::registersecurity::api
