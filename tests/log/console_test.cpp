// A real service whose console is a pipe nobody reads: its event loops keep
// answering, SIGTERM still ends it, and the lines it could not write are
// counted once the console takes lines again. On a pipe read slowly, no line
// is lost.
#include "tests/support/ports.hpp"
#include "tests/support/process.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;
using tests::support::http_get;

// The probe with standard output and error on a pipe that is read only when asked.
class QuietConsoleProbe {
public:
    QuietConsoleProbe() {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        read_end_ = fds[0];
        pid_ = ::fork();
        if (pid_ == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            ::dup2(fds[1], 1);
            ::dup2(fds[1], 2);
            ::close_range(3, ~0U, 0);  // whatever it listens on is its own
            ::execl(LOG_PROBE, LOG_PROBE, "-Dquarkus.http.port=0", static_cast<char*>(nullptr));
            _exit(127);
        }
        ::close(fds[1]);
    }
    ~QuietConsoleProbe() {
        stop_reading();
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        ::close(read_end_);
    }

    unsigned short port() const { return port_; }

    // Its own listener answers; port() is then its port.
    bool wait_live(std::chrono::milliseconds limit) {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < until) {
            if (auto port = tests::support::own_listening_port(pid_)) port_ = *port;
            if (port_ != 0 && http_get(port_, "/actuator/health/live").status == 200) return true;
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }

    // From now on the console is read (and kept) by a thread; with a pause,
    // slowly: at most `slice` bytes, then the pause.
    void start_reading(std::chrono::microseconds pause = {}, std::size_t slice = 65536) {
        reader_ = std::thread([this, pause, slice] {
            char buf[65536];
            while (!stop_.load()) {
                pollfd p{.fd = read_end_, .events = POLLIN, .revents = 0};
                if (::poll(&p, 1, 50) <= 0) continue;
                ssize_t n = ::read(read_end_, buf, std::min(slice, sizeof buf));
                if (n <= 0) break;
                if (pause.count() > 0) std::this_thread::sleep_for(pause);
                std::lock_guard lock(mutex_);
                // Keep only what the count line may be in: the flood itself is not of interest.
                for (const char* at = buf; at < buf + n;) {
                    const char* end = static_cast<const char*>(std::memchr(at, '\n', buf + n - at));
                    std::string_view part(at, end ? end - at + 1 : buf + n - at);
                    line_ += part;
                    if (end) {
                        if (line_.find("probe.Flood") == std::string::npos)
                            kept_ += line_;
                        else
                            ++flood_lines_;
                        line_.clear();
                    }
                    at += part.size();
                }
            }
        });
    }
    void stop_reading() {
        stop_ = true;
        if (reader_.joinable()) reader_.join();
    }
    std::string kept() {
        std::lock_guard lock(mutex_);
        return kept_;
    }
    std::size_t flood_lines() {
        std::lock_guard lock(mutex_);
        return flood_lines_;
    }

    std::optional<int> terminate_and_wait(std::chrono::milliseconds limit) {
        ::kill(pid_, SIGTERM);
        const auto until = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < until) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(10ms);
        }
        return std::nullopt;
    }

private:
    unsigned short port_ = 0;
    int read_end_ = -1;
    pid_t pid_ = -1;
    std::thread reader_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::string line_, kept_;
    std::size_t flood_lines_ = 0;
};

// More than the writer's bound (8 MiB) and the pipe's together.
constexpr const char* flood = "/flood/60000";

TEST(QuietConsole, EventLoopsKeepAnsweringAndTheStopEndsInTime) {
    QuietConsoleProbe probe;
    ASSERT_TRUE(probe.wait_live(20s));

    EXPECT_EQ(http_get(probe.port(), flood).status, 200);  // logged on the network thread
    EXPECT_EQ(http_get(probe.port(), "/actuator/health/live").status, 200);
    // A worker waits on the console for a while, then gives up its lines.
    EXPECT_EQ(http_get(probe.port(), "/flood-worker/2000").status, 200);
    EXPECT_EQ(http_get(probe.port(), "/actuator/health/live").status, 200);

    // Grace period 2 s; the writer gives up a console that takes nothing.
    EXPECT_EQ(probe.terminate_and_wait(8s), std::optional<int>(0));
}

TEST(SlowConsole, AnEventLoopLosesNoLineWhileTheConsoleTakesLines) {
    // Read slowly, but read: the flood outgrows the writer's bound many times over.
    QuietConsoleProbe probe;
    probe.start_reading(std::chrono::microseconds(1000), 16384);
    ASSERT_TRUE(probe.wait_live(20s));
    ASSERT_EQ(http_get(probe.port(), flood).status, 200);  // logged on the network thread
    EXPECT_EQ(http_get(probe.port(), "/actuator/health/live").status, 200);
    const auto until = std::chrono::steady_clock::now() + 60s;
    while (probe.flood_lines() < 60000 && probe.kept().find("dropped") == std::string::npos &&
           std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(20ms);
    EXPECT_EQ(probe.flood_lines(), 60000u);
    EXPECT_EQ(probe.terminate_and_wait(8s), std::optional<int>(0));
    probe.stop_reading();
    EXPECT_EQ(probe.kept().find("dropped"), std::string::npos) << probe.kept();
}

TEST(QuietConsole, DroppedLinesAreCountedOnceTheConsoleTakesLinesAgain) {
    QuietConsoleProbe probe;
    ASSERT_TRUE(probe.wait_live(20s));
    ASSERT_EQ(http_get(probe.port(), flood).status, 200);
    probe.start_reading();

    static const std::regex count_line(
        R"(WARN  \[framework\.log\.Log\] \(log-writer\) (\d+) log lines were dropped: the console did not take them in time)");
    std::smatch found;
    std::string kept;
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < until) {
        kept = probe.kept();
        if (std::regex_search(kept, found, count_line)) break;
        std::this_thread::sleep_for(20ms);
    }
    ASSERT_FALSE(found.empty()) << kept;
    EXPECT_GT(std::stol(found[1].str()), 0);
    EXPECT_EQ(probe.terminate_and_wait(8s), std::optional<int>(0));
    probe.stop_reading();
    EXPECT_NE(probe.kept().find("log-probe stopped in"), std::string::npos) << probe.kept();
}

}  // namespace
