// Every answer record the downstream clients read (the one-time-password and
// register-security clients read no body) and the other records of their dto
// folders and common/model, each read from the same input, then shown and written back:
// what is read must write, and read back to the same text. (The account-cache
// record is only written: it views its sid.)
#include "tests/fuzz_targets/fuzz_support.hpp"

#include "common/model/base_response.hpp"
#include "common/model/postgres/customer_account_postgres_config.hpp"
#include "common/model/request/service_status_request.hpp"
#include "common/model/response/service_status_response.hpp"
#include "framework/json/json.hpp"
#include "marrowgate/infrastructure/client/accounts/dto/request/customer_account_request.hpp"
#include "marrowgate/infrastructure/client/accounts/dto/respone/customer_account_response.hpp"
#include "marrowgate/infrastructure/client/otp/dto/request/validate_otp_request.hpp"
#include "marrowgate/infrastructure/client/registersecurity/dto/request/register_security_request.hpp"
#include "marrowgate/infrastructure/client/userlogin/dto/request/user_login_request.hpp"
#include "marrowgate/infrastructure/client/userlogin/dto/response/user_login_response.hpp"
#include "marrowgate/infrastructure/client/validateprofile/dto/request/validate_profile_request.hpp"
#include "marrowgate/infrastructure/client/validateprofile/dto/response/validate_profile_response.hpp"
#include "marrowgate/xmlns/tarnwick/prueba.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace fuzz_json_answers {

// Runs one record type through read, show, write, read and write. The two written texts are
// compared with each other, not with the input, because the input may be spaced or ordered
// differently and still be valid.
template <class T>
void check(std::string_view text) {
    std::optional<T> value;
    try {
        // Reading into an optional leaves room for a text that holds no record, which ends the
        // check below without a fault.
        value = framework::json::read<std::optional<T>>(text);
    } catch (const framework::json::JsonError&) {
        // A refusal is a correct outcome for arbitrary bytes. Any other exception type passes
        // through and counts as a failure.
        return;
    }
    if (!value) return;
    (void)framework::to_text(*value);
    const std::string written = framework::json::write(*value);
    // Stands outside the try block on purpose: a JsonError here means the writer produced text its
    // own reader refuses, and it must escape.
    if (framework::json::write(framework::json::read<T>(written)) != written)
        fuzz_support::fault("read, written and read again: another text");
}

}  // namespace fuzz_json_answers

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace client = marrowgate::infrastructure::client;
    using fuzz_json_answers::check;
    fuzz_support::quiet();
    const std::string_view text = fuzz_support::text_of(data, size);
    check<client::accounts::dto::respone::CustomerAccountResponse>(text);
    check<client::accounts::dto::request::CustomerAccountRequest>(text);
    check<client::otp::dto::request::ValidateOtpRequest>(text);
    check<client::registersecurity::dto::request::RegisterSecurityRequest>(text);
    check<client::userlogin::dto::response::UserLoginEnvelope>(text);
    check<client::userlogin::dto::request::UserLoginRequest>(text);
    check<client::validateprofile::dto::response::ValidateProfileResponse>(text);
    check<client::validateprofile::dto::request::ValidateProfileRequest>(text);
    check<marrowgate::xmlns::tarnwick::PruebaResponse>(text);
    check<common::model::response::ServiceStatusResponse>(text);
    check<common::model::request::ServiceStatusRequest>(text);
    check<common::model::postgres::CustomerAccountPostgresConfig>(text);
    return 0;
}
