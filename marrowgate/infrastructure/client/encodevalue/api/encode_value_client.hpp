#pragma once
// REST client of the value-encoding service (wrenfold), key `encode-value`:
// POST of `{"sapp":...}` to the configured URL with `requestId` and `appId`.
// Shared by all worker threads; each call blocks.
#include "marrowgate/infrastructure/client/rest/downstream.hpp"
#include "marrowgate/xmlns/tarnwick/prueba.hpp"

#include <optional>
#include <string>

namespace marrowgate::infrastructure::client::encodevalue::api {

class EncodeValueClient {
public:
    explicit EncodeValueClient(const framework::config::Config& config);

    void ensureCreated() { client_.get(); }

    rest::Sent<rest::Json<xmlns::tarnwick::PruebaResponse>> encodeValue(const std::string& requestId,
                                                                        const xmlns::tarnwick::Prueba& body);

private:
    const framework::config::Config& config_;
    rest::LazyClient client_;
};

}  // namespace marrowgate::infrastructure::client::encodevalue::api
