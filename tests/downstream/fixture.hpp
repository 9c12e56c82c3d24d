#pragma once
// A scripted downstream service, the settings pointing at it, a trace id on
// the calling thread and the captured log lines.
#include "tests/support/test_server.hpp"

#include "common/filter/trace_id_context.hpp"
#include "framework/config/config.hpp"
#include "framework/http/context.hpp"
#include "framework/log/log.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tests::clients {

using tests::support::answer;
using tests::support::Reply;
using tests::support::Seen;

// The service's answers, set per test; the server thread reads them.
class Downstream {
public:
    Downstream()
        : server_([this](const Seen&) {
              std::lock_guard lock(mutex_);
              return reply_;
          }) {}
    void reply(Reply r) {
        std::lock_guard lock(mutex_);
        reply_ = std::move(r);
    }
    tests::support::TestServer& server() { return server_; }

private:
    std::mutex mutex_;
    Reply reply_{.raw = answer(200, "OK", "{}", "application/json")};
    tests::support::TestServer server_;
};

struct Fixture : ::testing::Test {
    Downstream downstream;
    std::unique_ptr<framework::log::CaptureSink> capture = framework::log::capture();
    framework::http::RequestContext request;
    std::unique_ptr<framework::http::RequestContext::Scope> scope;

    void SetUp() override {
        framework::log::set_level(spdlog::level::debug);
        scope = std::make_unique<framework::http::RequestContext::Scope>(&request);
        request.get<common::filter::TraceIdContext>().traceId = "T1";
    }
    void TearDown() override { framework::log::set_level(spdlog::level::info); }

    // Settings for one client key bound to the scripted service.
    framework::config::Map settings(const std::string& key, const std::string& path) {
        return {{"quarkus.rest-client." + key + ".url", downstream.server().url(path)},
                {"quarkus.rest-client." + key + ".read-timeout", "400"},
                {"app.appId", "MARROWGATE"}};
    }

    // "LEVEL message" of the lines of these categories, in order.
    std::vector<std::string> lines(std::initializer_list<std::string_view> categories) const {
        std::vector<std::string> out;
        for (const auto& line : capture->lines())
            for (auto c : categories)
                if (line.category == c)
                    out.push_back(std::string(spdlog::level::to_string_view(line.level).data(),
                                              spdlog::level::to_string_view(line.level).size()) +
                                  " " + line.message);
        return out;
    }
};

inline constexpr std::string_view filterCategory = "infrastructure.interceptor.LoggingFilter";

}  // namespace tests::clients
