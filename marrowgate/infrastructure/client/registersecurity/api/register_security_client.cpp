/*
 * Builds a JSON POST and hands it to the asynchronous sender together with the caller's
 * completion, without waiting for an answer. The underlying client is created on the first call,
 * so configuration errors surface there and not in the constructor.
 */
#include "marrowgate/infrastructure/client/registersecurity/api/register_security_client.hpp"

namespace marrowgate::infrastructure::client::registersecurity::api {

RegisterSecurityClient::RegisterSecurityClient(const framework::config::Config& config,
                                               framework::net::EventLoops& loops)
    : client_(config, "register-security",
              [&loops](const boost::urls::url& base, framework::client::ClientSettings& settings) {
                  // LazyClient takes a single customization, so the logging one is called from
                  // within this one.
                  rest::withLogging()(base, settings);
                  settings.executors = [&loops] { return loops.next_executor(); };
              }) {}

void RegisterSecurityClient::registerSecurity(const std::string& requestId,
                                              const dto::request::RegisterSecurityRequest& body,
                                              framework::client::Completion done) {
    auto& rest = client_.get();
    auto request = rest.request("POST");
    rest::addHeaders(request, requestId, nullptr);
    // The record is serialized into the request now; the caller need not keep it alive for the
    // send.
    rest::setJsonBody(request, body);
    rest.send_async(std::move(request), std::move(done));
}

}  // namespace marrowgate::infrastructure::client::registersecurity::api
