#include "framework/client/rest_client.hpp"
#include "tests/support/test_server.hpp"

#include <gtest/gtest.h>
#include <boost/asio/executor_work_guard.hpp>

#include <cstdlib>
#include <filesystem>
#include <future>

namespace fc = framework::client;
using tests::support::answer;
using tests::support::Reply;
using tests::support::Seen;
using tests::support::TestServer;

namespace {

// A throwaway certificate for "localhost" only (not for 127.0.0.1), so the
// same server serves both the trusted case and the wrong-name case.
class TlsFixture : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ =
            std::filesystem::temp_directory_path() / ("client-tls-" + std::to_string(::getpid()) + "-" +
                                                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
        const auto cmd = "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=localhost"
                         " -addext subjectAltName=DNS:localhost -keyout " +
                         (dir_ / "key.pem").string() + " -out " + (dir_ / "cert.pem").string() + " >/dev/null 2>&1";
        if (std::system(cmd.c_str()) != 0) GTEST_SKIP() << "openssl command not available";
        server_tls_.use_certificate_chain_file((dir_ / "cert.pem").string());
        server_tls_.use_private_key_file((dir_ / "key.pem").string(), boost::asio::ssl::context::pem);
        server_ = std::make_unique<TestServer>(
            [](const Seen& s) { return Reply{.raw = answer(200, "OK", "secure " + s.target, "text/plain")}; },
            &server_tls_);
    }
    void TearDown() override {
        server_.reset();
        ::unsetenv("SSL_CERT_FILE");
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    // The default verify paths follow SSL_CERT_FILE: trust the test certificate.
    void trust() { ::setenv("SSL_CERT_FILE", (dir_ / "cert.pem").c_str(), 1); }
    std::string url(std::string_view host, std::string_view path) {
        return "https://" + std::string(host) + ":" + std::to_string(server_->port()) + std::string(path);
    }

    std::filesystem::path dir_;
    boost::asio::ssl::context server_tls_{boost::asio::ssl::context::tls_server};
    std::unique_ptr<TestServer> server_;
};

TEST_F(TlsFixture, UntrustedCertificateIsRefused) {
    fc::RestClient client{url("localhost", "/x")};
    auto result = client.send(client.request("GET"));
    ASSERT_TRUE(std::holds_alternative<fc::ExchangeFailure>(result));
    auto& f = std::get<fc::ExchangeFailure>(result);
    EXPECT_EQ(f.kind, fc::FailureKind::tls) << f.message;
    EXPECT_NE(f.message.find("certificate verify failed"), std::string::npos) << f.message;
    EXPECT_TRUE(server_->seen().empty());
}

TEST_F(TlsFixture, TrustedCertificateForAnotherNameIsRefused) {
    trust();
    fc::RestClient client{url("127.0.0.1", "/x")};
    auto result = client.send(client.request("GET"));
    ASSERT_TRUE(std::holds_alternative<fc::ExchangeFailure>(result));
    EXPECT_EQ(std::get<fc::ExchangeFailure>(result).kind, fc::FailureKind::tls)
        << std::get<fc::ExchangeFailure>(result).message;
    EXPECT_TRUE(server_->seen().empty());
}

TEST_F(TlsFixture, TrustedServerAnswersOverAKeptAliveConnection) {
    trust();
    fc::RestClient client{url("localhost", "/secure")};
    for (int i = 0; i < 3; ++i) {
        auto result = client.send(client.request("GET", {std::to_string(i)}));
        ASSERT_TRUE(std::holds_alternative<fc::BodyAnswer>(result))
            << (result.index() == 3 ? std::get<fc::ExchangeFailure>(result).message : "");
        EXPECT_EQ(std::get<fc::BodyAnswer>(result).body, "secure /secure/" + std::to_string(i));
    }
    EXPECT_EQ(server_->connections(), 1);
    EXPECT_EQ(server_->seen()[0].header("Host"), "localhost:" + std::to_string(server_->port()));
}

TEST_F(TlsFixture, AsynchronousSendVerifiesAndAnswersToo) {
    trust();
    boost::asio::io_context ioc;
    auto guard = boost::asio::make_work_guard(ioc);
    std::thread loop([&] { ioc.run(); });
    {
        fc::ClientSettings settings;
        settings.executors = [&] { return boost::asio::any_io_executor(ioc.get_executor()); };
        fc::RestClient good{url("localhost", "/a"), settings};
        fc::RestClient wrong_name{url("127.0.0.1", "/a"), settings};
        std::promise<fc::Result> p1, p2;
        good.send_async(good.request("POST"), [&](fc::Result r) { p1.set_value(std::move(r)); });
        wrong_name.send_async(wrong_name.request("POST"), [&](fc::Result r) { p2.set_value(std::move(r)); });
        auto r1 = p1.get_future().get();
        auto r2 = p2.get_future().get();
        ASSERT_TRUE(std::holds_alternative<fc::BodyAnswer>(r1))
            << (r1.index() == 3 ? std::get<fc::ExchangeFailure>(r1).message : "");
        ASSERT_TRUE(std::holds_alternative<fc::ExchangeFailure>(r2));
        EXPECT_EQ(std::get<fc::ExchangeFailure>(r2).kind, fc::FailureKind::tls);

        // Blocking and asynchronous calls take turns on the one TLS connection.
        for (int i = 0; i < 4; ++i) {
            SCOPED_TRACE(i);
            fc::Result r;
            if (i % 2 == 0) {
                r = good.send(good.request("GET", {std::to_string(i)}));
            } else {
                std::promise<fc::Result> p;
                good.send_async(good.request("GET", {std::to_string(i)}),
                                [&](fc::Result x) { p.set_value(std::move(x)); });
                r = p.get_future().get();
            }
            ASSERT_TRUE(std::holds_alternative<fc::BodyAnswer>(r))
                << (r.index() == 3 ? std::get<fc::ExchangeFailure>(r).message : "");
            EXPECT_EQ(std::get<fc::BodyAnswer>(r).body, "secure /a/" + std::to_string(i));
        }
        EXPECT_EQ(server_->connections(), 2);  // the good one and the wrong-name one
    }
    guard.reset();
    ioc.stop();
    loop.join();
}

}  // namespace
