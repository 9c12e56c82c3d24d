#include "marrowgate/infrastructure/client/encodevalue/api/encode_value_client.hpp"

namespace marrowgate::infrastructure::client::encodevalue::api {

// Keeps a reference to config, which is used again on each call and so must outlive the client.
EncodeValueClient::EncodeValueClient(const framework::config::Config& config)
    : config_(config), client_(config, "encode-value", rest::withLogging()) {}

rest::Sent<rest::Json<xmlns::tarnwick::PruebaResponse>> EncodeValueClient::encodeValue(
    const std::string& requestId, const xmlns::tarnwick::Prueba& body) {
    return rest::postJson<xmlns::tarnwick::PruebaResponse>(client_, &config_, requestId, body);
}

}  // namespace marrowgate::infrastructure::client::encodevalue::api
