#pragma once
// An application's stored configuration, straight from the database.
// Shared by all worker threads; holds only a reference to its repository,
// which outlives it. Logs nothing.
#include "marrowgate/application/port/input/input_ports.hpp"
#include "marrowgate/application/port/output/output_ports.hpp"

namespace marrowgate::application::usecase {

class GetAppConfigUseCase final : public port::input::IAppConfig {
public:
    explicit GetAppConfigUseCase(port::output::AppConfigRepository& repository) : repository_(repository) {}

    // framework::http::NotFoundError when nothing is stored under the name;
    // the repository's failures pass unchanged.
    domain::model::AppConfiguration execute(const std::string& appName) override;

private:
    port::output::AppConfigRepository& repository_;
};

}  // namespace marrowgate::application::usecase
