#pragma once
// Internal to the client: kept-alive connections by host.
#include "framework/client/transport.hpp"

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace framework::client::detail {

// Kept-alive connections by host. Thread-safe.
class Pool {
public:
    // The idle connections of one host, with a lock of their own so callers
    // to different hosts do not wait on each other.
    class Host {
    public:
        explicit Host(std::size_t max_idle) : max_idle_(max_idle) {}

        // A kept-alive connection that the peer has not closed, or null.
        std::unique_ptr<Connection> take();
        // Keeps `c` for the next caller, or closes it when enough are kept.
        void put(std::unique_ptr<Connection> c);

    private:
        std::size_t max_idle_;
        std::mutex mutex_;
        std::vector<std::unique_ptr<Connection>> idle_;
    };

    explicit Pool(std::size_t max_per_host) : max_per_host_(max_per_host) {}

    // Hosts are never dropped, so the reference stays valid for the pool's life.
    Host& host(const std::string& key);

private:
    std::size_t max_per_host_;
    std::mutex mutex_;
    std::unordered_map<std::string, std::unique_ptr<Host>> hosts_;
};

}  // namespace framework::client::detail
