#include "tests/evaluation/fixture.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace tests::evaluation {

namespace {

namespace json = boost::json;

// Joins the data of a chunked body. With "5\r\nhello\r\n0\r\n\r\n" the size line ends at 1, five
// bytes are taken from 3, and the next size line starts at 1 + 2 + 5 + 2 = 10, where the size 0
// ends the loop.
std::string dechunk(const std::string& raw) {
    std::string out;
    std::size_t at = 0;
    while (at < raw.size()) {
        const auto line_end = raw.find("\r\n", at);
        if (line_end == std::string::npos) break;
        // The size is hexadecimal, and stoul stops at the first character that is no hex digit, so
        // a chunk extension after ";" is ignored.
        const std::size_t size = std::stoul(raw.substr(at, line_end - at), nullptr, 16);
        if (size == 0) break;
        out += raw.substr(line_end + 2, size);
        at = line_end + 2 + size + 2;
    }
    return out;
}

// Only the header block is put in lower case, so callers must pass name and value in lower case
// already. The match expects exactly one space after the colon.
bool has_header(const std::string& headers, std::string_view name, std::string_view value) {
    std::string lower = headers;
    for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower.find(std::string(name) + ": " + std::string(value)) != std::string::npos;
}

// Gives a complete JSON token: quoted and escaped text, or a bare null for an absent value, so
// callers add no quotes of their own.
std::string json_text(const std::optional<std::string>& text) {
    return text ? json::serialize(json::string(*text)) : std::string("null");
}

std::string scratch_dir() {
    auto dir = std::filesystem::temp_directory_path() / ("mg-eval-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    return dir.string();
}

}  // namespace

json::value Answer::json() const { return json::parse(body); }

// A missing block, a missing member and a member that is not text all give "". A body that is not
// a JSON object throws instead.
std::string Answer::status_member(std::string_view member) const {
    const auto value = json::parse(body);
    const auto* block = value.as_object().if_contains("statusResponse");
    if (!block || !block->is_object()) return {};
    const auto* found = block->as_object().if_contains(member);
    return found && found->is_string() ? std::string(found->as_string()) : std::string();
}

// Every failure to connect, send or find a complete HTTP/1.x header block returns the untouched
// Answer, whose status is 0.
Answer http(unsigned short port, const std::string& method, const std::string& target, const Headers& headers,
            const std::string& body) {
    Answer answer;
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Limits each read to 15 seconds. A read that times out returns -1 and ends the read loop
    // below, so a silent server cannot hang the test.
    timeval tv{.tv_sec = 15, .tv_usec = 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return answer;
    }
    // "Connection: close" matters to the read loop: it reads until the server closes the
    // connection and does not look at Content-Length.
    std::string request = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
    for (const auto& [name, value] : headers) request += name + ": " + value + "\r\n";
    // A POST states its length even when the body is empty, as "Content-Length: 0".
    if (!body.empty() || method == "POST") {
        request += "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
    }
    request += "\r\n" + body;
    // write() may take part of the request, so the loop goes on from the first unsent byte.
    for (std::size_t sent = 0; sent < request.size();) {
        const ssize_t n = ::write(fd, request.data() + sent, request.size() - sent);
        if (n <= 0) {
            ::close(fd);
            return answer;
        }
        sent += static_cast<std::size_t>(n);
    }
    std::string raw;
    char buf[65536];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0) raw.append(buf, static_cast<std::size_t>(n));
    ::close(fd);
    const auto end = raw.find("\r\n\r\n");
    if (raw.rfind("HTTP/1.", 0) != 0 || end == std::string::npos) return answer;
    // The code starts at offset 9: "HTTP/1.1" fills 0 to 7 and the space is at 8.
    answer.status = std::atoi(raw.c_str() + 9);
    answer.headers = raw.substr(0, end);
    answer.body = raw.substr(end + 4);
    if (has_header(answer.headers, "transfer-encoding", "chunked")) answer.body = dechunk(answer.body);
    return answer;
}

// pg, redis and standin are members and so already constructed when this body runs. ON_ERROR_STOP
// makes psql exit with an error at the first failing statement, which would otherwise go unnoticed
// because its output is discarded.
Backends::Backends() {
    const std::string demo = std::string(TEST_SOURCE_DIR) + "/config/marrowgate/db/demo.sql";
    const std::string command = "psql '" + pg.conninfo() + "' -q -v ON_ERROR_STOP=1 -f '" + demo + "' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) throw std::runtime_error("loading demo.sql failed: " + command);
    cache = std::make_shared<framework::redis::RedisPool>(framework::redis::RedisOptions{.hosts = redis.url()});
}

Backends& backends() {
    // Built once, at the first call. If the constructor throws, the next call tries again.
    static Backends shared;
    return shared;
}

// Process 4321 draws EVT0004321X00001 first, then EVT0004321X00002. The atomic counter keeps ids
// distinct across threads, and the process number separates test programs running side by side.
std::string new_request_id() {
    static std::atomic<int> next{1};
    // Fixed width: no id is the beginning of another one.
    char text[32];
    std::snprintf(text, sizeof text, "EVT%07dX%05d", static_cast<int>(::getpid()), next++);
    return text;
}

// The text values pass through json_text(), so a line break in the session travels as an escape
// and the body stays valid JSON.
std::string body_of(const Call& call) {
    std::string body = R"({"customerPositionState":{"customerReference":{"customerIdType":)" + json_text(call.idType) +
                       R"(,"customerId":)" + json_text(call.id) + "}}";
    body += R"(,"device":{"deviceType":"MOBILE","deviceDescription":"Android 14","deviceIp":)" + json_text(call.ip) +
            R"(,"deviceSessionReference":)" + json_text(call.session) + "}";
    // An absent code leaves out the whole tokenAssignmentInstance block, while an empty code is
    // sent as "". The tests treat these as two cases.
    if (call.otp) body += R"(,"tokenAssignmentInstance":{"tokenIdentificationCode":)" + json_text(call.otp) + "}";
    return body + "}";
}

// bankCode is put in as it stands, without escaping, so it must not hold quotes or backslashes.
std::string item_json(bool cacheable, std::string_view bankCode) {
    return R"({"cacheable":)" + std::string(cacheable ? "true" : "false") + R"(,"bankCode":")" + std::string(bankCode) +
           R"(","currencyCode":"BS","status":"A","statusMe":null,"productCv":"CVFL","product":"","channel":"APP",)"
           R"("service":"P2P","operator":"","phone":"","affiliationStatus":"A","counterpartyAccount":"","holder":"TIT",)"
           R"("codProduct":"X","statusOperation":"","statusRestriction":"","statusOperationRestriction":""})";
}

// Writes all five steps, with false for those not named, since a step missing from the map is not
// the same as one switched off. A name outside the list has no effect.
std::string only_steps(std::initializer_list<std::string_view> on) {
    std::string rules = "{";
    for (std::string_view step : {"serviceStatus", "getUserLogin", "encodeValue", "validateOtp", "validateProfile"}) {
        bool enabled = false;
        for (auto s : on) enabled = enabled || s == step;
        if (rules.size() > 1) rules.append(",");
        rules.append("\"").append(step).append("\":").append(enabled ? "true" : "false");
    }
    return rules + "}";
}

// Rows outlive a test, as SetUp() does not clear the database, so a second call with the same name
// updates the row. The $q$ quoting lets the JSON keep its quotes, but no value may contain $q$
// itself.
std::string store_app(const AppRow& row) {
    const std::string items = row.items.empty() ? R"({"all":)" + item_json(true) + "}" : row.items;
    const std::string configuration =
        R"({"validationRules":)" + row.rules + R"(,"aliases":)" + row.aliases + R"(,"configuration":)" + items + "}";
    backends().pg.execute(
        "INSERT INTO application_config (app_name, api_name, type, event, encryption_data, configuration) VALUES ($q$" +
        row.name + "$q$, 'api-" + row.name + "', 'external', 'CPROD', " + (row.encryption ? "true" : "false") +
        ", $q$" + configuration +
        "$q$) ON CONFLICT (app_name) DO UPDATE SET encryption_data = EXCLUDED.encryption_data, configuration = "
        "EXCLUDED.configuration");
    return configuration;
}

unsigned short closed_port() { return support::closed_port(); }

Marrowgate::Marrowgate(std::map<std::string, std::string> settings) {
    auto& b = backends();
    // Port 0 lets the system choose a free port, so several instances can run at once.
    std::map<std::string, std::string> all = {
        {"quarkus.http.port", "0"},
        {"quarkus.datasource.jdbc.url", b.pg.jdbc_url()},
        {"quarkus.datasource.username", b.pg.options().user},
        {"quarkus.redis.hosts", b.redis.url()},
        // Begin = finish: the window is open at every hour but the stroke of midnight.
        {"app.account-client.availability.schedule.begin", "00:00:00"},
        {"app.account-client.availability.schedule.finish", "00:00:00"},
    };
    for (const auto& c : tools::downstream_standin::contracts) {
        all["quarkus.rest-client." + std::string(c.key) + ".url"] = b.standin.url(c.key);
    }
    // Applied last, so a test's setting replaces the base value of the same key.
    for (auto& [key, value] : settings) all[key] = value;
    std::vector<std::string> args;
    for (const auto& [key, value] : all) args.push_back("-D" + key + "=" + value);
    // The password goes by the environment, not the command line.
    const std::map<std::string, std::string> env = {{"PATH", "/usr/bin:/bin"},
                                                    {"QUARKUS_DATASOURCE_PASSWORD", *b.pg.options().password}};
    process_ = std::make_unique<support::Process>(MARROWGATE_BIN, args, env, scratch_dir());
    // The port is known only once the process listens, so this wait must come before port() is
    // read.
    if (!process_->wait_listening(20s)) throw std::runtime_error("marrowgate did not start:\n" + output());
    port_ = process_->port();
}

Marrowgate& Marrowgate::standard() {
    static Marrowgate shared;
    return shared;
}

// Takes the call by reference because a newly drawn id is written back into it for later lookups.
// Optional values that are absent send no header at all.
Answer Marrowgate::evaluate(Call& call) const {
    if (call.requestId.empty()) call.requestId = new_request_id();
    Headers headers = {{"requestId", call.requestId}};
    if (call.appId) headers.emplace_back("appId", *call.appId);
    if (call.fintechId) headers.emplace_back("customerReferenceFintechId", *call.fintechId);
    if (call.user) headers.emplace_back("customerReferenceUser", *call.user);
    return http(port_, "POST", "/customer/position/evaluate", headers, body_of(call));
}

Answer Marrowgate::get(const std::string& target, const Headers& headers) const {
    return http(port_, "GET", target, headers);
}

std::vector<std::string> Marrowgate::lines(std::string_view part) const {
    std::vector<std::string> found;
    std::istringstream in(output());
    for (std::string line; std::getline(in, line);)
        if (line.find(part) != std::string::npos) found.push_back(line);
    return found;
}

// Looks before it checks the time, and at the limit returns whatever it has, so callers must check
// the size themselves.
std::vector<std::string> Marrowgate::await_lines(std::string_view part, std::size_t wanted,
                                                 std::chrono::milliseconds limit) const {
    const auto until = std::chrono::steady_clock::now() + limit;
    for (;;) {
        auto found = lines(part);
        if (found.size() >= wanted || std::chrono::steady_clock::now() > until) return found;
        std::this_thread::sleep_for(10ms);
    }
}

// Filters by the requestId header, so a late request from an earlier test is left out.
std::vector<support::StandinRequest> received(std::string_view service, const std::string& requestId) {
    std::vector<support::StandinRequest> found;
    for (auto& r : backends().standin.requests(service))
        if (r.header("requestId") == requestId) found.push_back(std::move(r));
    return found;
}

std::vector<support::StandinRequest> await_received(std::string_view service, const std::string& requestId,
                                                    std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    for (;;) {
        auto found = received(service, requestId);
        if (!found.empty() || std::chrono::steady_clock::now() > until) return found;
        std::this_thread::sleep_for(10ms);
    }
}

// The flush makes the next evaluation miss the cache and read its configuration from the database,
// which the log lines expected by several tests rely on.
void EvaluationTest::SetUp() {
    auto& b = backends();
    b.standin.reset();
    b.standin.clear_requests();
    b.cache->command({"FLUSHALL"});
}

// Moves on by one character after each hit, so overlapping matches count: "aa" occurs twice in
// "aaa".
std::size_t count(const std::string& text, std::string_view part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

}  // namespace tests::evaluation
