#pragma once
// IEncodeValuePort over the value-encoding service (wrenfold). One shared
// instance; keeps no per-call state, so worker threads share it freely.
#include "marrowgate/application/port/output/output_ports.hpp"
#include "marrowgate/infrastructure/client/encodevalue/api/encode_value_client.hpp"
#include "marrowgate/infrastructure/client/rest/downstream.hpp"

namespace marrowgate::infrastructure::client::encodevalue::adapter {

class EncodeValueAdapter : public application::port::output::IEncodeValuePort {
public:
    explicit EncodeValueAdapter(const framework::config::Config& config);

    // The answer's `pruebaResult`, possibly absent.
    std::optional<std::string> execute(const domain::command::EncodeValueCommand& command,
                                       const std::string& requestId) override;

private:
    api::EncodeValueClient client_;
    rest::Downstream service_;
};

}  // namespace marrowgate::infrastructure::client::encodevalue::adapter
