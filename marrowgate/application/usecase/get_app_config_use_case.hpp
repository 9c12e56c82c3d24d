#pragma once
// An application's stored configuration, straight from the database.
// Shared by all worker threads; holds only its repository. Logs nothing.
#include "marrowgate/application/port/input/input_ports.hpp"
#include "marrowgate/application/port/output/output_ports.hpp"

#include <memory>

namespace marrowgate::application::usecase {

class GetAppConfigUseCase final : public port::input::IAppConfig {
public:
    explicit GetAppConfigUseCase(std::shared_ptr<port::output::AppConfigRepository> repository);

    // framework::http::NotFoundError when nothing is stored under the name;
    // the repository's failures pass unchanged.
    domain::model::AppConfiguration execute(const std::string& appName) override;

private:
    std::shared_ptr<port::output::AppConfigRepository> repository_;
};

}  // namespace marrowgate::application::usecase
