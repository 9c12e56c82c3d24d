/*
 * Rebuilds the front service's object chain inside a test process, so tests can send requests
 * through it without starting the server. Settings come from the packaged YAML text. Front uses
 * them for the error table, then wires resource to use case to adapter to client, with the client
 * aimed at the URL the test gives. ServingRequest supplies the thread-bound request context that
 * carries the trace id, and must stay alive while the code under test runs.
 */
#pragma once
// The front service's components built as its main builds them, on the
// packaged settings, with the client pointed at a fake marrowgate.
#include "common/config/app_config.hpp"
#include "common/config/status_description_resolver.hpp"
#include "common/filter/trace_id_context.hpp"
#include "common/interceptor/logging_filter.hpp"
#include "fennelport/application/usecase/customer_product_use_case.hpp"
#include "fennelport/infrastructure/adapter/input/rest/customer_resource.hpp"
#include "fennelport/infrastructure/adapter/output/rest/customer_product_adapter.hpp"
#include "fennelport/infrastructure/client/customer_account_client.hpp"

#include "framework/config/config.hpp"
#include "framework/http/context.hpp"
#include "framework/json/json.hpp"

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

namespace tests::front {

// A file that can't be opened gives an empty string here rather than an exception.
inline std::string packagedYaml() {
    std::ifstream in(std::filesystem::path(TEST_SOURCE_DIR) / "config" / "fennelport" / "application.yml",
                     std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Only the packaged file speaks: no environment, an empty working folder.
inline framework::config::Config packagedConfig() {
    // The static runs the lambda once per process, and the process id in the name keeps test
    // programs running side by side out of each other's folder.
    static const auto folder = [] {
        auto dir = std::filesystem::temp_directory_path() / ("front-cwd-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        return dir;
    }();
    return framework::config::Config::load(
        {.environment = framework::config::Map{}, .working_directory = folder, .packaged_yaml = packagedYaml()});
}

struct Front {
    // The default for responseJson is evaluated at each call that omits it; passing std::nullopt
    // instead builds the chain with no error table.
    explicit Front(const std::string& marrowgateUrl, framework::client::ClientSettings settings = {},
                   std::optional<std::string> responseJson = packagedConfig().get("app.response-json"))
        : appConfig({.responseJson = std::move(responseJson)}), resolver(appConfig) {
        // The hook has to be added before settings is moved into the client on the next statement.
        settings.hooks.push_back(common::interceptor::LoggingFilter{}.hook());
        client = std::make_unique<fennelport::infrastructure::client::CustomerAccountClient>(marrowgateUrl,
                                                                                             std::move(settings));
        adapter = std::make_unique<fennelport::infrastructure::adapter::output::rest::CustomerProductAdapter>(*client,
                                                                                                              resolver);
        useCase = std::make_unique<fennelport::application::usecase::CustomerProductUseCase>(*adapter, resolver);
        resource = std::make_unique<fennelport::infrastructure::adapter::input::rest::CustomerResource>(*useCase);
    }

    // Declaration order matters: resolver is built from appConfig, and destruction runs backwards,
    // so resource goes first and each object outlives those that were handed a reference to it.
    common::config::AppConfig appConfig;
    common::config::StatusDescriptionResolver resolver;
    std::unique_ptr<fennelport::infrastructure::client::CustomerAccountClient> client;
    std::unique_ptr<fennelport::infrastructure::adapter::output::rest::CustomerProductAdapter> adapter;
    std::unique_ptr<fennelport::application::usecase::CustomerProductUseCase> useCase;
    std::unique_ptr<fennelport::infrastructure::adapter::input::rest::CustomerResource> resource;
};

// Binds a request context with this trace id to the calling thread, as the
// server does while a request is served.
class ServingRequest {
public:
    // The scope gets the address of context_, so the trace id stored afterwards is still seen
    // through the binding.
    explicit ServingRequest(std::string traceId) : bound_(&context_) {
        context_.get<common::filter::TraceIdContext>().traceId = std::move(traceId);
    }

private:
    // Declared before bound_, so the scope ends before the context it points to is destroyed.
    framework::http::RequestContext context_;
    framework::http::RequestContext::Scope bound_;
};

inline constexpr const char* kValidBody = R"({
    "customerPositionState": {"customerReference": {"customerIdType": "J", "customerId": "123456789"}},
    "device": {"deviceType": "Mobile", "deviceDescription": "Pixel 8", "deviceIp": "127.0.0.1", "deviceSessionReference": "prueba"},
    "tokenAssignmentInstance": {"tokenIdentificationCode": "90817263"}})";

inline fennelport::domain::model::CustomerRequest validRequest() {
    return framework::json::read<fennelport::domain::model::CustomerRequest>(kValidBody);
}

}  // namespace tests::front
