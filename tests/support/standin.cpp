#include "tests/support/standin.hpp"

#include "framework/client/rest_client.hpp"
#include "framework/json/json.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace tests::support {

namespace {

using namespace std::chrono_literals;
namespace client = framework::client;

std::string read_all(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string tail(const std::string& file) {
    std::string text = read_all(file);
    return text.size() > 3000 ? text.substr(text.size() - 3000) : text;
}

// WNOHANG makes this a poll: waitpid gives 0 while the child still runs. A true result has also
// reaped the child, so the caller must set pid_ to -1 and never signal that number again, since
// the system may reuse it.
bool exited(pid_t pid) {
    int status = 0;
    return ::waitpid(pid, &status, WNOHANG) == pid;
}

// Any answer but the expected status is a failure of the test's set-up.
void expect(const client::Result& result, int status, const std::string& what) {
    // Kind and status must both fit: a BodyAnswer with 200 where 204 is wanted ends as "unexpected
    // status", while an ErrorAnswer or ExchangeFailure throws whatever its status.
    if (const auto* a = std::get_if<client::EmptyAnswer>(&result); a && a->status == status) return;
    if (const auto* a = std::get_if<client::BodyAnswer>(&result); a && a->status == status) return;
    std::string detail;
    if (const auto* a = std::get_if<client::ErrorAnswer>(&result))
        detail = std::to_string(a->status) + " " + a->body;
    else if (const auto* f = std::get_if<client::ExchangeFailure>(&result))
        detail = f->message;
    else
        detail = "unexpected status";
    throw std::runtime_error("stand-in: " + what + " failed: " + detail);
}

client::RestClient& usable(const std::unique_ptr<client::RestClient>& control) {
    // control_ is empty after stop(), so a late control call ends in an exception instead of a
    // null dereference.
    if (!control) throw std::runtime_error("stand-in: stopped");
    return *control;
}

void add_service(client::OutboundRequest& request, std::string_view service) {
    if (!service.empty()) request.url.params().append({"service", service});
}

}  // namespace

std::string standin_program() { return std::string(TEST_BINARY_DIR) + "/bin/downstream-standin"; }

Standin::Standin(StandinOptions options) {
    // mkdtemp replaces the XXXXXX in place, so afterwards pattern holds the name of the real
    // folder.
    std::string pattern = (std::filesystem::temp_directory_path() / "standin.XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed for " + pattern);
    dir_ = pattern;
    const std::string port_file = dir_ + "/port";
    const std::string log = dir_ + "/output.log";

    std::vector<std::string> args{standin_program(), "-Dquarkus.http.host=127.0.0.1", "-Dquarkus.http.port=0",
                                  "-Dstandin.port-file=" + port_file};
    if (options.scripts) {
        // The temporary stream closes at the end of this statement, so the file is complete before
        // the child is forked.
        std::ofstream(dir_ + "/scripts.json") << *options.scripts;
        args.push_back("-Dstandin.script-file=" + dir_ + "/scripts.json");
    }
    args.insert(args.end(), options.settings.begin(), options.settings.end());
    // argv points into the strings of args, so args must stay unchanged until the fork. It is
    // built beforehand because allocating memory is not async-signal-safe in the child.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (out < 0) throw std::runtime_error("cannot open " + log);
    const pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ < 0) {
        ::close(out);
        throw std::runtime_error("fork failed");
    }
    if (pid_ == 0) {
        // Only async-signal-safe calls until exec. Its own folder: no .env or
        // config/application.yml of the test's working directory applies.
        ::dup2(out, STDOUT_FILENO);
        ::dup2(out, STDERR_FILENO);
        int devnull = ::open("/dev/null", O_RDONLY);
        if (devnull >= 0) ::dup2(devnull, STDIN_FILENO);
        if (::chdir(dir_.c_str()) != 0) ::_exit(124);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The parent may have died before prctl took effect, and then no signal would ever come; a
        // changed parent id reveals that case.
        if (::getppid() != parent) ::_exit(125);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(out);

    for (auto until = std::chrono::steady_clock::now() + 20s;;) {
        if (std::filesystem::exists(port_file)) {
            port_ = static_cast<unsigned short>(std::stoi(read_all(port_file)));
            break;
        }
        if (exited(pid_)) {
            pid_ = -1;
            throw std::runtime_error("downstream-standin ended at start:\n" + tail(log));
        }
        if (std::chrono::steady_clock::now() > until) {
            // A constructor that throws gets no destructor call, so the child has to be stopped
            // here. The log is read after that and so includes what the child wrote while ending.
            stop();
            throw std::runtime_error("downstream-standin did not start in time:\n" + tail(log));
        }
        std::this_thread::sleep_for(10ms);
    }
    control_ = std::make_unique<client::RestClient>(base_url() + "/_control");
}

Standin::~Standin() {
    stop();
    // The error_code form reports a failed removal without throwing, which a destructor must not
    // do.
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
}

std::string Standin::base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::string Standin::url(std::string_view service) const {
    for (const auto& c : tools::downstream_standin::contracts)
        if (c.key == service) return base_url() + std::string(c.path);
    throw std::invalid_argument("no stand-in service " + std::string(service));
}

std::vector<std::string> Standin::marrowgate_settings() const {
    std::vector<std::string> out;
    for (const auto& c : tools::downstream_standin::contracts)
        out.push_back("-Dquarkus.rest-client." + std::string(c.key) + ".url=" + url(c.key));
    return out;
}

void Standin::script(std::string_view service, const StandinScript& script) {
    auto& control = usable(control_);
    auto request = control.request("PUT", {service});
    request.body = framework::json::write(script);
    request.content_type = "application/json";
    expect(control.send(std::move(request)), 204, "script of " + std::string(service));
}

void Standin::reset(std::string_view service) {
    auto& control = usable(control_);
    expect(control.send(control.request("DELETE", {service})), 204, "reset of " + std::string(service));
}

void Standin::reset() {
    auto& control = usable(control_);
    expect(control.send(control.request("DELETE")), 204, "reset");
}

std::vector<StandinRequest> Standin::requests(std::string_view service) const {
    auto& control = usable(control_);
    auto request = control.request("GET", {"requests"});
    add_service(request, service);
    auto result = control.send(std::move(request));
    expect(result, 200, "reading the record");
    return framework::json::read<std::vector<StandinRequest>>(std::get<client::BodyAnswer>(result).body);
}

void Standin::clear_requests(std::string_view service) {
    auto& control = usable(control_);
    auto request = control.request("DELETE", {"requests"});
    add_service(request, service);
    expect(control.send(std::move(request)), 204, "clearing the record");
}

void Standin::stop() {
    if (pid_ <= 0) return;
    control_.reset();
    ::kill(pid_, SIGTERM);
    // Polling bounds the polite shutdown to 10 s. After that SIGKILL, which a process cannot
    // ignore, lets the blocking waitpid below return.
    for (auto until = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < until;) {
        if (exited(pid_)) {
            pid_ = -1;
            return;
        }
        std::this_thread::sleep_for(10ms);
    }
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
}

std::string Standin::output() const { return read_all(dir_ + "/output.log"); }

}  // namespace tests::support
