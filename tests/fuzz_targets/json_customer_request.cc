// The body of POST /customer/position/evaluate, read as the resource reads it,
// then shown and written back: what is read must write, and read back to the same text.
#include "tests/fuzz_targets/fuzz_support.hpp"

#include "framework/json/json.hpp"
#include "marrowgate/domain/model/customer_request.hpp"

#include <optional>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using marrowgate::domain::model::CustomerRequest;
    fuzz_support::quiet();
    std::optional<CustomerRequest> request;
    try {
        request = framework::json::read<std::optional<CustomerRequest>>(fuzz_support::text_of(data, size));
    } catch (const framework::json::JsonError&) {
        return 0;
    }
    if (!request) return 0;
    (void)framework::to_text(*request);
    (void)framework::json::write(*request);  // the log form, password masked
    // The password in clear too, so that its text makes the round trip.
    const framework::json::WriteOptions clear{.secrets = framework::json::SecretForm::Clear};
    const std::string written = framework::json::write(*request, clear);
    if (framework::json::write(framework::json::read<CustomerRequest>(written), clear) != written)
        fuzz_support::fault("read, written and read again: another text");
    return 0;
}
