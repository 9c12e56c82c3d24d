// The error table read from `app.response-json`: a bad text leaves the table
// empty (logged), never a failure; every row with a code must be found, and
// the resolver must answer any key.
#include "tests/fuzz_targets/fuzz_support.hpp"

#include "common/config/app_config.hpp"
#include "common/config/status_description_resolver.hpp"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz_support::quiet();
    const common::config::AppConfig table{{.responseJson = std::string(fuzz_support::text_of(data, size))}};
    const common::config::StatusDescriptionResolver resolver(table);
    const auto& map = table.getErrorCodeMap();
    for (const auto& row : table.rows()) {
        if (row.backendCode && map.find(*row.backendCode) == map.end())
            fuzz_support::fault("a row's code is not in the table");
        (void)resolver.getCode(row.backendCode);
        (void)resolver.getCode(row.httpCode);
    }
    (void)resolver.getCode(std::nullopt);
    return 0;
}
