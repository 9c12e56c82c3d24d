#pragma once
// The service's own health checks, shared with the front service.
#include "common/healthcheck/application_checks.hpp"

namespace marrowgate::infrastructure::healthcheck {

using common::healthcheck::addApplicationChecks;
using common::healthcheck::ApplicationLivenessCheck;
using common::healthcheck::ApplicationStartupCheck;

}  // namespace marrowgate::infrastructure::healthcheck
