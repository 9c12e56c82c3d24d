#pragma once
// A tiny blocking client for the server tests: raw bytes out, parsed answers in.
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>

namespace tests::support {

namespace asio = boost::asio;
namespace bhttp = boost::beast::http;
using Answer = bhttp::response<bhttp::string_body>;

class RawClient {
public:
    explicit RawClient(std::uint16_t port, std::chrono::milliseconds read_timeout = std::chrono::milliseconds(5000))
        : socket_(io_) {
        socket_.connect({asio::ip::make_address("127.0.0.1"), port});
        timeval tv{};
        tv.tv_sec = read_timeout.count() / 1000;
        tv.tv_usec = (read_timeout.count() % 1000) * 1000;
        ::setsockopt(socket_.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    }

    void send(std::string_view bytes) { asio::write(socket_, asio::buffer(bytes.data(), bytes.size())); }

    // Sends, tolerating a peer that has already answered and closed.
    bool try_send(std::string_view bytes) {
        boost::system::error_code ec;
        asio::write(socket_, asio::buffer(bytes.data(), bytes.size()), ec);
        return !ec;
    }

    // The next answer, or nothing when the connection ended (or timed out) first.
    std::optional<Answer> read() {
        bhttp::response_parser<bhttp::string_body> parser;
        parser.body_limit(64 * 1024 * 1024);
        boost::system::error_code ec;
        bhttp::read(socket_, buffer_, parser, ec);
        if (ec) return std::nullopt;
        return parser.release();
    }

    // True when the server has closed the connection (EOF or reset) before
    // the read time-out, with no further bytes.
    bool closed_by_peer() {
        char c;
        if (buffer_.size() > 0) return false;
        ssize_t n = ::recv(socket_.native_handle(), &c, 1, 0);
        if (n == 0) return true;
        if (n < 0 && errno == ECONNRESET) return true;
        return false;
    }

    // True when bytes (or the end) arrive within the time; read() itself
    // waits for as long as it takes.
    bool readable_within(std::chrono::milliseconds limit) {
        if (buffer_.size() > 0) return true;
        pollfd p{socket_.native_handle(), POLLIN, 0};
        return ::poll(&p, 1, static_cast<int>(limit.count())) > 0;
    }

    std::string get(std::string_view path, std::string_view extra_headers = "") {
        return "GET " + std::string(path) + " HTTP/1.1\r\nHost: test\r\n" + std::string(extra_headers) + "\r\n";
    }

    asio::ip::tcp::socket& socket() { return socket_; }

private:
    asio::io_context io_;
    asio::ip::tcp::socket socket_;
    boost::beast::flat_buffer buffer_;
};

}  // namespace tests::support
