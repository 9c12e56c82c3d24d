// fennelport's JSON inputs: the body of its evaluate request and marrowgate's
// answer it reads back, each read as fennelport reads it, then shown and
// written back: what is read must write, and read back to the same text.
// Built only when fennelport/ is in the tree.
#include "tests/fuzz_targets/fuzz_support.hpp"

#include "fennelport/domain/model/customer_request.hpp"
#include "fennelport/domain/model/customer_response.hpp"
#include "framework/json/json.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace fuzz_json_fennelport {

template <class T>
void check(std::string_view text) {
    std::optional<T> value;
    try {
        value = framework::json::read<std::optional<T>>(text);
    } catch (const framework::json::JsonError&) {
        return;
    }
    if (!value) return;
    (void)framework::to_text(*value);
    (void)framework::json::write(*value);  // the log form, secrets masked
    // As forwarded: the one-time password in clear.
    const framework::json::WriteOptions clear{.secrets = framework::json::SecretForm::Clear};
    const std::string written = framework::json::write(*value, clear);
    if (framework::json::write(framework::json::read<T>(written), clear) != written)
        fuzz_support::fault("read, written and read again: another text");
}

}  // namespace fuzz_json_fennelport

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz_support::quiet();
    const std::string_view text = fuzz_support::text_of(data, size);
    fuzz_json_fennelport::check<fennelport::domain::model::CustomerRequest>(text);
    fuzz_json_fennelport::check<fennelport::domain::model::CustomerResponse>(text);
    return 0;
}
