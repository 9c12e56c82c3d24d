#pragma once
// Throwaway Redis (and PostgreSQL) per test suite, plus a Redis address where
// nothing listens, for outage cases.
#include "tests/support/servers.hpp"
#include "tests/usecases/fakes.hpp"

#include "framework/redis/redis.hpp"

#include <memory>

namespace tests::usecases {

class RedisSuite : public LogTest {
protected:
    static void SetUpTestSuite() {
        server_ = new tests::support::RedisServer();
        redis_ = std::make_shared<framework::redis::RedisPool>(framework::redis::RedisOptions{.hosts = server_->url()});
        down_ = std::make_shared<framework::redis::RedisPool>(framework::redis::RedisOptions{
            .hosts = "redis://127.0.0.1:" + std::to_string(tests::support::closed_port()),
            .timeout = std::chrono::milliseconds(300)});
    }
    static void TearDownTestSuite() {
        redis_.reset();
        down_.reset();
        delete server_;
        server_ = nullptr;
    }
    void SetUp() override {
        LogTest::SetUp();
        redis_->command({"FLUSHALL"});
    }
    static std::vector<std::string> keys() {
        std::vector<std::string> all;
        for (const auto& e : redis_->command({"KEYS", "*"}).elements) all.push_back(*e.string());
        std::sort(all.begin(), all.end());
        return all;
    }

    static inline tests::support::RedisServer* server_ = nullptr;
    static inline std::shared_ptr<framework::redis::RedisPool> redis_;
    static inline std::shared_ptr<framework::redis::RedisPool> down_;
};

}  // namespace tests::usecases
