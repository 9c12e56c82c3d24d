// Start-up, stop and thread dump of a real service process (the probe).
#include "tests/support/ports.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// Runs a small service program as a child process and judges it from outside: by its exit status,
// its reaction to signals, its output file and its answers over plain sockets. Each Probe starts
// its child on construction and kills it and removes its folder on destruction, so a failed test
// leaves nothing running. Tests wait for the listener or for the exit first and read the output
// afterwards; the order of events is proved by comparing where lines stand in that output. The
// waits poll up to a time limit, so a child that hangs fails its test instead of blocking it.
extern char** environ;

namespace {

using namespace std::chrono_literals;

// Connects over loopback only. The caller owns the returned descriptor and must close it; when the
// connection is refused the socket is closed here and nothing is returned.
std::optional<int> connect_to(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return std::nullopt;
    }
    // Limits each receive to ten seconds. A server that accepts but never answers then makes recv
    // fail, which ends the loop in http_get.
    timeval timeout{.tv_sec = 10, .tv_usec = 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    return fd;
}

// One GET on a fresh connection; the whole answer as text, empty when the
// connection could not be made.
std::string http_get(int port, const std::string& path) {
    auto fd = connect_to(port);
    if (!fd) return "";
    // "Connection: close" makes the end of the stream the end of the answer, so no length has to
    // be parsed. MSG_NOSIGNAL in the send turns a connection already closed by the server into an
    // error instead of a SIGPIPE that would kill the test program.
    std::string request = "GET " + path + " HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n";
    (void)::send(*fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::string answer;
    char buffer[4096];
    // Ends at 0 when the server closes and at -1 on an error or timeout. What arrived until then
    // is returned, so an answer that was cut off shows up as a missing text in the tests.
    for (ssize_t n; (n = ::recv(*fd, buffer, sizeof buffer, 0)) > 0;)
        answer.append(buffer, static_cast<std::size_t>(n));
    ::close(*fd);
    return answer;
}

// Owns one child process and its working folder. Copying is deleted because two owners would both
// kill the process and remove the folder.
class Probe {
public:
    // Port 0: one the kernel chooses, known once wait_listening found it.
    explicit Probe(std::vector<std::string> args, int port = 0) : port_(port) {
        // The process id separates test programs running side by side, the counter separates the
        // probes of one program; some tests hold several at once.
        static std::atomic<int> count{0};
        dir_ = std::filesystem::temp_directory_path() /
               ("lifecycle-" + std::to_string(::getpid()) + "-" + std::to_string(++count));
        std::filesystem::create_directories(dir_);
        output_ = dir_ / "output.txt";
        // Both inserts go to the front, so the second one ends up first: {"-Da=1"} with port 0
        // becomes the program path, "-Dquarkus.http.port=0", "-Da=1".
        args.insert(args.begin(), "-Dquarkus.http.port=" + std::to_string(port_));
        args.insert(args.begin(), LIFECYCLE_PROBE);
        // The pointers lead into the strings of args, which must not change from here until the
        // spawn. The list has to end with a null pointer.
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The actions run in the order they are added: standard output is opened on the file
        // first, then standard error is made a copy of it. Both share one file position, so lines
        // from the two do not overwrite each other.
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
        posix_spawn_file_actions_addchdir_np(&actions, dir_.c_str());           // no config/ folder there
        posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);  // whatever it listens on is its own
        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        // The child starts with no signal blocked and all at their default action. Blocked and
        // ignored signals are otherwise inherited, so a test run started with SIGHUP ignored would
        // change what the child does with it.
        sigset_t none, defaults;
        sigemptyset(&none);
        sigfillset(&defaults);
        posix_spawnattr_setsigmask(&attr, &none);
        posix_spawnattr_setsigdefault(&attr, &defaults);
        // The mask and the default set above take effect only when their flags are named here.
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
        // posix_spawn returns an error number, 0 meaning success. After a failure pid_ stays -1
        // and the destructor has no process to end.
        if (::posix_spawn(&pid_, LIFECYCLE_PROBE, &actions, &attr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
    }
    ~Probe() {
        // Skipped once wait_exit has collected the process, since its number may by then belong to
        // another one. Otherwise the wait after SIGKILL keeps a zombie from staying behind.
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        // The overload with an error code does not throw for a file system error, which matters
        // inside a destructor.
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    Probe(const Probe&) = delete;
    Probe& operator=(const Probe&) = delete;

    int port() const { return port_; }
    void signal(int sig) const { ::kill(pid_, sig); }

    // The exit status, or nothing when the process is still running after `limit`.
    std::optional<int> wait_exit(std::chrono::milliseconds limit = 15s) {
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            // WNOHANG makes waitpid return 0 at once while the child is still running, so the loop
            // can keep to its deadline.
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                // A death by signal is reported the way shells do: SIGKILL, number 9, gives 137.
                // It can thus not be mistaken for the statuses 0 and 1 the tests expect.
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(20ms);
        }
        return std::nullopt;
    }

    // Its own listener takes connections; port() is then its port.
    bool wait_listening(std::chrono::milliseconds limit = 15s) {
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            // Asks which port this very process listens on. A successful connection alone would
            // prove little, as another process may hold the wanted port.
            const auto own = tests::support::own_listening_port(pid_);
            if (own && (port_ == 0 || port_ == *own)) {
                if (auto fd = connect_to(*own)) {
                    ::close(*fd);
                    port_ = *own;
                    return true;
                }
            }
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }

    // Reads the whole file anew each time, so while the child runs the result is a snapshot; tests
    // that compare positions take one copy and search in that.
    std::string output() const {
        std::ifstream in(output_);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // Keeps polling to the limit even if the child has ended, so a text that never comes costs the
    // full time.
    bool wait_output(const std::string& part, std::chrono::milliseconds limit = 10s) const {
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            if (output().find(part) != std::string::npos) return true;
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }

private:
    int port_;
    pid_t pid_ = -1;
    std::filesystem::path dir_;
    std::filesystem::path output_;
};

// The one setting the probe requires. Tests that leave it out do so to provoke the refusal.
const std::string valid_group = "-Dprobe.group.servicio=APIFICACION";

// Reports a missing text but still returns npos, the largest value, so the test goes on and a
// "greater than" check on it may pass; the failure is already recorded by then.
std::size_t position(const std::string& text, const std::string& part) {
    auto at = text.find(part);
    EXPECT_NE(at, std::string::npos) << "missing \"" << part << "\" in:\n" << text;
    return at;
}

// One key is absent and the other present but empty. Both must be named in the output of a single
// failed start.
TEST(Lifecycle, MissingAndEmptyGroupKeysAreReportedTogetherAndEndTheStart) {
    // A port only it could have listened on, had it started.
    const tests::support::ReservedPort port;
    Probe probe({"-Dprobe.group.channel="}, port.number());
    EXPECT_EQ(probe.wait_exit(), 1);
    auto out = probe.output();
    EXPECT_NE(out.find("Configuration validation failed"), std::string::npos) << out;
    EXPECT_NE(out.find("SRCFG00014: The config property probe.group.servicio is required"), std::string::npos) << out;
    EXPECT_NE(out.find("probe.group.channel"), std::string::npos) << out;
    // Settings are checked before anything starts: no step after them ran.
    EXPECT_EQ(out.find("step pools"), std::string::npos) << out;
    EXPECT_EQ(out.find("Listening on"), std::string::npos) << out;
    EXPECT_FALSE(connect_to(probe.port()));
}

// The positions show the sequence: the settings step runs, the report follows, and the pools step
// is never reached.
TEST(Lifecycle, RefusedSettingsEndTheStartBeforeThePools) {
    Probe probe({valid_group, "-Dprobe.number=many", "-Dquarkus.http.idle-timeout=soon"});
    EXPECT_EQ(probe.wait_exit(), 1);
    auto out = probe.output();
    auto report = position(out, "Configuration validation failed");
    EXPECT_GT(position(out, "probe.number with the config value \"many\""), report);
    EXPECT_GT(position(out, "quarkus.http.idle-timeout"), report);
    EXPECT_LT(position(out, "step settings"), report);
    EXPECT_EQ(out.find("step pools"), std::string::npos) << out;
}

// The group's missing key and the listener's bad timeout are found by different checks; neither
// may hide the other.
TEST(Lifecycle, ListenerAndGroupProblemsShareOneReport) {
    Probe probe({"-Dquarkus.http.idle-timeout=soon"});
    EXPECT_EQ(probe.wait_exit(), 1);
    auto out = probe.output();
    auto report = position(out, "Configuration validation failed");
    EXPECT_GT(position(out, "quarkus.http.idle-timeout with the config value \"soon\""), report);
    EXPECT_GT(position(out, "SRCFG00014: The config property probe.group.servicio is required"), report);
    EXPECT_EQ(out.find("Listening on"), std::string::npos) << out;
}

TEST(Lifecycle, AnyStartupFailureIsLoggedAndEndsWithStatusOne) {
    struct Case {
        std::vector<std::string> args;
        std::string logged;
    };
    const std::vector<Case> cases = {
        {{valid_group, "-Dprobe.fail-in=pools"}, "probe failure in pools"},
        {{valid_group, "-Dprobe.fail-in=health"}, "probe failure in health"},
        {{valid_group, "-Dprobe.fail-in=routes"}, "probe failure in routes"},
        {{valid_group, "-Dquarkus.http.idle-timeout=soon"}, "quarkus.http.idle-timeout"},
        {{valid_group, "-Dquarkus.thread-pool.max-threads=0"}, "quarkus.thread-pool.max-threads"},
        {{valid_group, "-Dquarkus.thread-pool.keep-alive-time=-1s"}, "quarkus.thread-pool.keep-alive-time"},
    };
    // All probes are started before the first is waited for, so the starts overlap and the test
    // takes about as long as the slowest. They are held by pointer because a Probe can be neither
    // copied nor moved.
    std::vector<std::unique_ptr<Probe>> probes;
    for (const auto& c : cases) probes.push_back(std::make_unique<Probe>(c.args));
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(probes[i]->wait_exit(), 1) << cases[i].logged;
        auto out = probes[i]->output();
        EXPECT_NE(out.find("Failed to start application"), std::string::npos) << out;
        EXPECT_NE(out.find(cases[i].logged), std::string::npos) << out;
        EXPECT_EQ(out.find("Listening on"), std::string::npos) << out;
        // Tasks registered before the failure (in the pools step) still run,
        // with what the start-up made still there.
        if (cases[i].logged.find("probe failure") != std::string::npos && cases[i].logged != "probe failure in pools") {
            // Reached for the failures in health and routes only, which come after the pools step
            // that registers the task.
            EXPECT_NE(out.find("shutdown task 1 of probe with its loops"), std::string::npos) << out;
        }
    }
}

// The second probe gets the port of the first, known only after wait_listening. Its start fails
// late, so its shutdown tasks run too, while the first must go on serving undisturbed.
TEST(Lifecycle, PortInUseEndsTheStart) {
    Probe first({valid_group});
    ASSERT_TRUE(first.wait_listening());
    Probe second({valid_group}, first.port());
    EXPECT_EQ(second.wait_exit(), 1);
    auto out = second.output();
    EXPECT_NE(out.find("Failed to start application"), std::string::npos) << out;
    EXPECT_NE(out.find("shutdown task 1 of probe with its loops"), std::string::npos) << out;
    EXPECT_NE(http_get(first.port(), "/hello").find("hello"), std::string::npos);
    first.signal(SIGTERM);
    EXPECT_EQ(first.wait_exit(), 0);
}

TEST(Lifecycle, StartsInOrderAndOpensTheListenerLast) {
    Probe probe({valid_group});
    ASSERT_TRUE(probe.wait_listening()) << probe.output();
    // A connection can succeed slightly before the line is written, so the output is awaited
    // separately before it is copied.
    ASSERT_TRUE(probe.wait_output("Listening on"));
    auto out = probe.output();
    auto running = position(out, "Running probe...");
    auto settings = position(out, "step settings");
    auto pools = position(out, "step pools");
    auto health = position(out, "step health");
    auto routes = position(out, "step routes");
    auto listening = position(out, "Listening on: http://0.0.0.0:" + std::to_string(probe.port()));
    // Smaller offsets mean earlier output, so this chain of comparisons fixes the order of the
    // steps, with the listener last.
    EXPECT_LT(running, settings);
    EXPECT_LT(settings, pools);
    EXPECT_LT(pools, health);
    EXPECT_LT(health, routes);
    EXPECT_LT(routes, listening);
    EXPECT_NE(out.find("group channel=2 servicio=APIFICACION"), std::string::npos) << out;
    EXPECT_NE(out.find("listener open during start-up: no"), std::string::npos) << out;
    EXPECT_NE(out.find("probe 2.0.0 started in"), std::string::npos) << out;

    EXPECT_NE(http_get(probe.port(), "/hello").find("hello"), std::string::npos);
    auto live = http_get(probe.port(), "/actuator/health/live");
    EXPECT_NE(live.find("HTTP/1.1 200"), std::string::npos) << live;
    EXPECT_NE(live.find(R"({"status":"UP","checks":[{"name":"API","status":"UP"}]})"), std::string::npos) << live;
    probe.signal(SIGTERM);
    EXPECT_EQ(probe.wait_exit(), 0);
}

// The parameter is the signal number; the test below runs once for each signal in the list that
// instantiates it.
class StopSignal : public ::testing::TestWithParam<int> {};

TEST_P(StopSignal, FinishesRequestsInFlightRunsShutdownTasksAndExitsZero) {
    // Looked at again once it ended: a port no other test may take meanwhile.
    const tests::support::ReservedPort port;
    Probe probe({valid_group}, port.number());
    ASSERT_TRUE(probe.wait_listening()) << probe.output();
    // launch::async forces a thread of its own. A deferred call would send the request only at
    // get(), after the signal.
    auto slow = std::async(std::launch::async, [&] { return http_get(probe.port(), "/slow"); });
    std::this_thread::sleep_for(250ms);  // the request is on its worker by now
    probe.signal(GetParam());
    // The answer must be complete although the signal arrived while the request was being worked
    // on.
    auto answer = slow.get();
    EXPECT_NE(answer.find("HTTP/1.1 200"), std::string::npos) << answer;
    EXPECT_NE(answer.find("slow done"), std::string::npos) << answer;
    EXPECT_EQ(probe.wait_exit(), 0) << probe.output();
    EXPECT_FALSE(connect_to(probe.port()));
    auto out = probe.output();
    // Last registered first, and after the last request.
    EXPECT_LT(position(out, "shutdown task 2"), position(out, "shutdown task 1"));
    EXPECT_NE(out.find("probe stopped in"), std::string::npos) << out;  // the log is flushed before exit
}

// The request lasts longer than the 200 ms of grace. The client may lose its connection, but the
// shutdown tasks must still wait until the handler is done, as it may be using what they release.
TEST(Lifecycle, ShutdownTasksWaitForARequestPastTheGracePeriod) {
    Probe probe({valid_group, "-Dprobe.grace-ms=200"});
    ASSERT_TRUE(probe.wait_listening()) << probe.output();
    auto slower = std::async(std::launch::async, [&] { return http_get(probe.port(), "/slower"); });
    // Waits for the handler's own line instead of a fixed time, so the signal cannot overtake the
    // request.
    ASSERT_TRUE(probe.wait_output("slower started")) << probe.output();
    probe.signal(SIGTERM);
    (void)slower.get();  // its connection is closed once the grace period is over
    EXPECT_EQ(probe.wait_exit(), 0) << probe.output();
    auto out = probe.output();
    EXPECT_LT(position(out, "slower done"), position(out, "shutdown task 2"));
}

// The abbreviation becomes the end of the test name, such as TERM for SIGTERM, so a failure names
// the signal.
INSTANTIATE_TEST_SUITE_P(Lifecycle, StopSignal, ::testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

// Unlike the other signals, SIGQUIT must not end the process: it prints the threads and the
// service carries on.
TEST(Lifecycle, QuitSignalDumpsEveryThreadAndKeepsServing) {
    Probe probe({valid_group});
    ASSERT_TRUE(probe.wait_listening()) << probe.output();
    // Put a worker thread to use, so the pool has one to show.
    EXPECT_NE(http_get(probe.port(), "/hello").find("hello"), std::string::npos);
    probe.signal(SIGQUIT);
    ASSERT_TRUE(probe.wait_output("Full thread dump probe")) << probe.output();
    ASSERT_TRUE(probe.wait_output("\n\"main\""));
    // Gives the rest of the dump time to reach the file, as the blocks of other threads may follow
    // the one for main.
    std::this_thread::sleep_for(300ms);
    auto out = probe.output();
    EXPECT_NE(out.find("\"eventloop-thread"), std::string::npos) << out;
    EXPECT_NE(out.find("\"executor-thread"), std::string::npos) << out;
    EXPECT_NE(out.find("state=WAITING"), std::string::npos) << out;
    EXPECT_NE(out.find("\tat 0# "), std::string::npos) << out;
    // The main thread waits for signals: its stack shows where.
    auto main_block = out.substr(out.find("\n\"main\""));
    // Blocks are separated by an empty line, so cutting at the first one keeps the main thread's
    // stack alone and a match in another thread does not count.
    main_block = main_block.substr(0, main_block.find("\n\n"));
    EXPECT_NE(main_block.find("framework::app::"), std::string::npos) << main_block;
    EXPECT_EQ(out.find("stack not available"), std::string::npos) << out;

    auto live = http_get(probe.port(), "/actuator/health/live");
    EXPECT_NE(live.find("HTTP/1.1 200"), std::string::npos) << live;
    probe.signal(SIGQUIT);  // again: still serving
    std::this_thread::sleep_for(300ms);
    EXPECT_NE(http_get(probe.port(), "/hello").find("hello"), std::string::npos);
    // No exit within 100 ms is the wanted result here. The process is not collected in that case,
    // so the final wait can still read its status.
    EXPECT_FALSE(probe.wait_exit(100ms));
    probe.signal(SIGTERM);
    EXPECT_EQ(probe.wait_exit(), 0);
}

}  // namespace
