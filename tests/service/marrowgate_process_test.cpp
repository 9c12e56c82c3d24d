// The real marrowgate program: start-up, health, documents, settings report, signals.
#include "tests/support/process.hpp"
#include "tests/support/eventually.hpp"
#include "tests/support/servers.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>

using tests::support::http_get;
using tests::support::Process;
using namespace std::chrono_literals;

namespace {

struct Stores {
    tests::support::PostgresServer pg;
    tests::support::RedisServer redis;
};

Stores& stores() {
    static Stores s;
    return s;
}

std::map<std::string, std::string> base_env(unsigned short port) {
    auto& s = stores();
    return {{"PATH", "/usr/bin:/bin"},
            {"QUARKUS_HTTP_PORT", std::to_string(port)},
            {"QUARKUS_DATASOURCE_JDBC_URL", s.pg.jdbc_url()},
            {"QUARKUS_DATASOURCE_USERNAME", s.pg.options().user},
            {"QUARKUS_DATASOURCE_PASSWORD", *s.pg.options().password},
            {"QUARKUS_REDIS_HOSTS", s.redis.url()}};
}

std::string empty_dir() {
    auto dir = std::filesystem::temp_directory_path() / ("mg-cwd-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    return dir.string();
}

class RunningService : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        process_ = new Process(MARROWGATE_BIN, {}, base_env(0), empty_dir());
        ASSERT_TRUE(process_->wait_listening(15s)) << process_->output();
        port_ = process_->port();
    }
    static void TearDownTestSuite() {
        delete process_;
        process_ = nullptr;
    }
    static inline Process* process_ = nullptr;
    static inline unsigned short port_ = 0;
};

TEST_F(RunningService, StartLineComesFirst) {
    auto out = process_->output();
    auto first_line = out.substr(0, out.find('\n'));
    EXPECT_NE(first_line.find("[Main]"), std::string::npos) << out;
    EXPECT_NE(first_line.find("Running marrowgate..."), std::string::npos) << out;
}

TEST_F(RunningService, HealthEndpoints) {
    auto live = http_get(port_, "/actuator/health/live");
    EXPECT_EQ(live.status, 200);
    EXPECT_NE(live.body.find("\"name\":\"API\""), std::string::npos) << live.body;
    EXPECT_NE(live.body.find("\"application\":\"marrowgate\""), std::string::npos) << live.body;
    EXPECT_NE(live.body.find("\"version\":\"1.0.0\""), std::string::npos) << live.body;
    EXPECT_NE(live.body.find("\"timestamp\":1"), std::string::npos) << live.body;

    auto ready = http_get(port_, "/actuator/health/ready");
    EXPECT_EQ(ready.status, 200) << ready.body;
    EXPECT_NE(ready.body.find("Database connections health check"), std::string::npos) << ready.body;
    EXPECT_NE(ready.body.find("Redis connection health check"), std::string::npos) << ready.body;

    auto all = http_get(port_, "/actuator/health");
    EXPECT_EQ(all.status, 200) << all.body;
    for (const char* name :
         {"API", "Application Startup", "Database connections health check", "Redis connection health check"})
        EXPECT_NE(all.body.find(name), std::string::npos) << name;

    auto started = http_get(port_, "/actuator/health/started");
    EXPECT_EQ(started.status, 200);
    EXPECT_NE(started.body.find("Contexto de aplicación (CDI) iniciado."), std::string::npos) << started.body;
    EXPECT_TRUE(process_->wait_output("Ejecutando startup health check para marrowgate...", 5s));

    for (const char* path : {"/actuator/health/well", "/actuator/health/group", "/actuator/health/group/any"}) {
        auto a = http_get(port_, path);
        EXPECT_EQ(a.status, 200) << path;
        EXPECT_NE(a.body.find("\"status\":\"UP\""), std::string::npos) << path << a.body;
        EXPECT_NE(a.body.find("\"checks\":[]"), std::string::npos) << path << a.body;
    }
}

TEST_F(RunningService, ApiDocuments) {
    auto yaml = http_get(port_, "/openapi");
    EXPECT_EQ(yaml.status, 200);
    EXPECT_NE(yaml.body.find("openapi:"), std::string::npos) << yaml.body;
    auto json = http_get(port_, "/openapi", "Accept: application/json\r\n");
    EXPECT_EQ(json.status, 200);
    EXPECT_EQ(json.body.rfind("{", 0), 0u) << json.body;
    auto page = http_get(port_, "/swagger-ui/");
    if (page.status == 301 || page.status == 302) page = http_get(port_, "/swagger-ui/index.html");
    EXPECT_EQ(page.status, 200);
    EXPECT_NE(page.body.find("<html"), std::string::npos);
}

TEST_F(RunningService, UnknownPathIsNotAServerError) {
    EXPECT_EQ(http_get(port_, "/nope").status, 404);
    EXPECT_EQ(http_get(port_, "/actuator/health/../../etc/passwd").status, 404);
}

TEST_F(RunningService, ThreadDumpKeepsServing) {
    process_->signal(SIGQUIT);
    EXPECT_TRUE(process_->wait_output("executor-thread", 5s) || process_->wait_output("eventloop-thread", 1s))
        << process_->output();
    EXPECT_EQ(http_get(port_, "/actuator/health/live").status, 200);
}

std::string kernel_name(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(in, name);
    return name;
}

std::string run_command(const std::string& command) {
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
        ::pclose(pipe);
    }
    return out;
}

std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

TEST_F(RunningService, TheProcessKeepsItsNameWhileLogLinesSayMain) {
    EXPECT_EQ(kernel_name(process_->pid()), "marrowgate");
    const std::string pid = std::to_string(process_->pid());
    EXPECT_NE(run_command("ps -o comm= -p " + pid).find("marrowgate"), std::string::npos);
    EXPECT_NE(run_command("pgrep -x marrowgate").find(pid), std::string::npos);
    auto out = process_->output();
    auto first_line = out.substr(0, out.find('\n'));
    EXPECT_NE(first_line.find("(main) Running marrowgate..."), std::string::npos) << first_line;
}

TEST_F(RunningService, EveryFrameworkThreadHasItsOwnNameInTheDump) {
    const std::size_t dumps = occurrences(process_->output(), "Full thread dump marrowgate");
    process_->signal(SIGQUIT);
    ASSERT_TRUE(tests::support::eventually(
        [&] { return occurrences(process_->output(), "Full thread dump marrowgate") > dumps; }));
    std::this_thread::sleep_for(500ms);
    auto out = process_->output();
    auto dump = out.substr(out.rfind("Full thread dump marrowgate"));
    EXPECT_EQ(occurrences(dump, "\n\"main\" tid="), 1u) << dump;
    EXPECT_EQ(occurrences(dump, "\n\"pg-pool-upkeep\" tid="), 1u) << dump;
    EXPECT_EQ(occurrences(dump, "\n\"marrowgate\" tid="), 0u) << dump;  // no thread left unnamed
}

// A TCP listener that never answers: it only shows whether anybody connected.
class ConnectRecorder {
public:
    ConnectRecorder() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(fd_, 64);
        socklen_t length = sizeof addr;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &length);
        port_ = ntohs(addr.sin_port);
    }
    ~ConnectRecorder() { ::close(fd_); }
    ConnectRecorder(const ConnectRecorder&) = delete;
    ConnectRecorder& operator=(const ConnectRecorder&) = delete;

    unsigned short port() const { return port_; }
    // A connection is waiting in the backlog.
    bool connected(std::chrono::milliseconds wait) const {
        pollfd p{fd_, POLLIN, 0};
        return ::poll(&p, 1, static_cast<int>(wait.count())) > 0;
    }

private:
    int fd_ = -1;
    unsigned short port_ = 0;
};

TEST(MarrowgateProcess, RefusedSettingsNeverReachTheDatabase) {
    struct Case {
        std::string key, value;  // empty key: every setting accepted
    };
    const Case cases[] = {
        {"APP_REDIS_EXPIRATION", "abc"}, {"APP_OTP_SERVICIO", ""}, {"QUARKUS_REDIS_TIMEOUT", "soon"}, {"", ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        ConnectRecorder database;
        auto env = base_env(0);
        env["QUARKUS_DATASOURCE_JDBC_URL"] = "jdbc:postgresql://127.0.0.1:" + std::to_string(database.port()) + "/x";
        if (!c.key.empty()) env[c.key] = c.value;
        Process p(MARROWGATE_BIN, {}, env, empty_dir());
        if (c.key.empty()) {
            // The control: with accepted settings the pool does log in at start.
            EXPECT_TRUE(database.connected(10s)) << p.output();
            continue;
        }
        auto status = p.wait_exit(20s);
        ASSERT_TRUE(status.has_value());
        EXPECT_EQ(*status, 1);
        EXPECT_NE(p.output().find("Configuration validation failed"), std::string::npos) << p.output();
        EXPECT_FALSE(database.connected(0ms)) << p.output();
    }
}

TEST(MarrowgateProcess, SecretsInTheDatabaseUrlAreNeverShown) {
    // User-info with an unreachable server: the pool's warning and the readiness answer.
    {
        auto env = base_env(0);
        env["QUARKUS_DATASOURCE_JDBC_URL"] =
            "jdbc:postgresql://tester:Att%40ck%3A%2FSecret@127.0.0.1:" + std::to_string(tests::support::closed_port()) +
            "/none";
        env.erase("QUARKUS_DATASOURCE_PASSWORD");
        Process p(MARROWGATE_BIN, {}, env, empty_dir());
        ASSERT_TRUE(p.wait_listening(15s)) << p.output();
        const auto port = p.port();
        ASSERT_TRUE(p.wait_output("Background connection failed", 10s)) << p.output();
        auto ready = http_get(port, "/actuator/health/ready");
        EXPECT_EQ(ready.status, 503) << ready.body;
        EXPECT_NE(ready.body.find("Database connections health check"), std::string::npos) << ready.body;
        EXPECT_EQ(ready.body.find("Secret"), std::string::npos) << ready.body;
        auto out = p.output();
        EXPECT_EQ(out.find("Secret"), std::string::npos) << out;
        EXPECT_NE(out.find("(pg-pool-upkeep) Background connection failed"), std::string::npos) << out;
    }
    // A refused URL in the start-up report.
    for (const std::string url :
         {"jdbc:postgresql://db:port/x?user=u&password=Attack-Secret", "jdbc:postgresql://u:Attack-Secret@db:port/x"}) {
        SCOPED_TRACE(url);
        auto env = base_env(0);
        env["QUARKUS_DATASOURCE_JDBC_URL"] = url;
        Process p(MARROWGATE_BIN, {}, env, empty_dir());
        auto status = p.wait_exit(20s);
        ASSERT_TRUE(status.has_value());
        EXPECT_EQ(*status, 1);
        auto out = p.output();
        EXPECT_NE(out.find("quarkus.datasource.jdbc.url"), std::string::npos) << out;
        EXPECT_EQ(out.find("Attack-Secret"), std::string::npos) << out;
    }
}

TEST(MarrowgateProcess, StopsInOrderOnSigterm) {
    Process p(MARROWGATE_BIN, {}, base_env(0), empty_dir());
    ASSERT_TRUE(p.wait_listening(15s)) << p.output();
    p.signal(SIGTERM);
    auto status = p.wait_exit(20s);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 0) << p.output();
}

TEST(MarrowgateProcess, ReportsEveryMissingSettingAtOnce) {
    // A port only it could have listened on, had it started.
    tests::support::ReservedPort port;
    auto env = base_env(port.number());
    env["APP_OTP_SERVICIO"] = "";
    env["APP_DOMAIN_API_PUBLIC_PAYMENT"] = "";
    Process p(MARROWGATE_BIN, {}, env, empty_dir());
    auto status = p.wait_exit(20s);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 1);
    auto out = p.output();
    EXPECT_NE(out.find("Configuration validation failed"), std::string::npos) << out;
    EXPECT_NE(out.find("app.otp.servicio"), std::string::npos) << out;
    EXPECT_NE(out.find("app.domain.api.public.payment"), std::string::npos) << out;
    EXPECT_EQ(http_get(port.number(), "/actuator/health/live").status, 0);
}

TEST(MarrowgateProcess, RejectsExpirationThatIsNotANumber) {
    auto env = base_env(0);
    env["APP_REDIS_EXPIRATION"] = "abc";
    Process p(MARROWGATE_BIN, {}, env, empty_dir());
    auto status = p.wait_exit(20s);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 1);
    auto out = p.output();
    EXPECT_NE(out.find("app.redis.expiration"), std::string::npos) << out;
    EXPECT_NE(out.find("abc"), std::string::npos) << out;
}

TEST(MarrowgateProcess, StartsWithTheDatabaseDownAndReportsNotReady) {
    auto env = base_env(0);
    env["QUARKUS_DATASOURCE_JDBC_URL"] =
        "jdbc:postgresql://127.0.0.1:" + std::to_string(tests::support::closed_port()) + "/none";
    Process p(MARROWGATE_BIN, {}, env, empty_dir());
    ASSERT_TRUE(p.wait_listening(15s)) << p.output();
    const auto port = p.port();
    EXPECT_EQ(http_get(port, "/actuator/health/live").status, 200);
    auto ready = http_get(port, "/actuator/health/ready");
    EXPECT_EQ(ready.status, 503) << ready.body;
    auto all = http_get(port, "/actuator/health");
    EXPECT_EQ(all.status, 503);
    EXPECT_NE(all.body.find("\"name\":\"API\",\"status\":\"UP\""), std::string::npos) << all.body;
    EXPECT_EQ(p.output().find(*stores().pg.options().password), std::string::npos);
}

TEST(MarrowgateProcess, CommandLineAndWorkingFolderSettings) {
    auto env = base_env(0);
    env.erase("QUARKUS_HTTP_PORT");
    auto dir = empty_dir() + "-yml";
    std::filesystem::create_directories(dir + "/config");
    std::ofstream(dir + "/config/application.yml") << "quarkus:\n  application:\n    name: from-folder\n";
    Process p(MARROWGATE_BIN, {"-Dquarkus.http.port=0"}, env, dir);
    ASSERT_TRUE(p.wait_listening(15s)) << p.output();
    const auto port = p.port();
    EXPECT_NE(port, 8082) << "the packaged port, not the command line's";
    auto live = http_get(port, "/actuator/health/live");
    EXPECT_NE(live.body.find("\"application\":\"from-folder\""), std::string::npos) << live.body;
    std::filesystem::remove_all(dir);
}

}  // namespace
