#pragma once
// One throwaway Redis server per test suite, emptied before every test.
#include "framework/log/log.hpp"
#include "framework/redis/redis.hpp"
#include "tests/support/servers.hpp"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tests::cache {

class RedisTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        server_ = new tests::support::RedisServer();
        pool_ = std::make_shared<framework::redis::RedisPool>(framework::redis::RedisOptions{.hosts = server_->url()});
    }
    static void TearDownTestSuite() {
        pool_.reset();
        delete server_;
        server_ = nullptr;
    }
    void SetUp() override { pool_->command({"FLUSHALL"}); }

    static std::shared_ptr<framework::redis::RedisPool> redis() { return pool_; }

    static std::optional<std::string> get(const std::string& key) { return pool_->command({"GET", key}).string(); }
    static std::int64_t ttl(const std::string& key) { return pool_->command({"TTL", key}).as_integer(); }
    static std::vector<std::string> keys() {
        std::vector<std::string> all;
        for (const auto& e : pool_->command({"KEYS", "*"}).elements) all.push_back(*e.string());
        return all;
    }
    static std::set<std::string> members(const std::string& key) {
        std::set<std::string> all;
        for (const auto& e : pool_->command({"SMEMBERS", key}).elements) all.insert(*e.string());
        return all;
    }
    // Field to value. Redis keeps no field order once a value is long, so the
    // order of the fields is checked on the command sent, not here.
    static std::map<std::string, std::string> hash(const std::string& key) {
        const auto reply = pool_->command({"HGETALL", key});
        std::map<std::string, std::string> fields;
        for (std::size_t i = 0; i + 1 < reply.elements.size(); i += 2) {
            fields.emplace(*reply.elements[i].string(), *reply.elements[i + 1].string());
        }
        return fields;
    }

    // Messages of one logger category, in order.
    std::vector<std::string> logged(std::string_view category) const {
        std::vector<std::string> messages;
        for (const auto& line : capture_.lines(category)) messages.push_back(line.message);
        return messages;
    }
    std::vector<framework::log::CaptureSink::Line> lines(std::string_view category) const {
        return capture_.lines(category);
    }

    framework::log::CaptureSink capture_;

private:
    static inline tests::support::RedisServer* server_ = nullptr;
    static inline std::shared_ptr<framework::redis::RedisPool> pool_;
};

}  // namespace tests::cache
