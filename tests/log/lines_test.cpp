// What programs that log write to their console: whole lines per write on a
// pipe, and lines logged while a thread or the process ends.
#include "tests/support/process.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace std::chrono_literals;

// The lines probe with `args`, its standard output on `out`; returns its pid.
pid_t start_probe(const std::vector<std::string>& args, int out) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        ::dup2(out, 1);
        std::vector<std::string> all{LOG_LINES_PROBE};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(LOG_LINES_PROBE, argv.data());
        _exit(127);
    }
    return pid;
}

int exit_status(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(PipeConsole, EachWriteEndsAtALineFeedAndTwoProgramsNeverTearALine) {
    // Two programs log bursts of lines into one pipe, as under a supervisor
    // that collects several programs' output.
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    constexpr int threads_n = 4, lines = 20'000;
    const pid_t a = start_probe({"burst", "A", std::to_string(threads_n), std::to_string(lines)}, fds[1]);
    const pid_t b = start_probe({"burst", "B", std::to_string(threads_n), std::to_string(lines)}, fds[1]);
    ::close(fds[1]);

    // Writes of whole lines of at most PIPE_BUF bytes are never split or
    // mixed: each read, of more than the pipe holds, then ends at a line feed.
    std::string all;
    std::vector<char> buf(1 << 20);
    std::size_t reads = 0, cut_reads = 0;
    for (ssize_t n; (n = ::read(fds[0], buf.data(), buf.size())) > 0;) {
        ++reads;
        if (buf[static_cast<std::size_t>(n) - 1] != '\n') ++cut_reads;
        all.append(buf.data(), static_cast<std::size_t>(n));
    }
    ::close(fds[0]);
    EXPECT_EQ(exit_status(a), 0);
    EXPECT_EQ(exit_status(b), 0);
    EXPECT_EQ(cut_reads, 0u) << "of " << reads << " reads";

    // Every line whole and none lost: each thread's numbers in order, with their own filler.
    static const std::regex form(
        R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d,\d{3} INFO  \[probe\.Burst\] \([^)]*\) ([AB]) (\d+) (\d+) (x*))");
    std::map<std::pair<std::string, int>, int> next;
    std::istringstream in(all);
    std::size_t count = 0, torn = 0, out_of_order = 0, wrong_filler = 0;
    for (std::string line; std::getline(in, line);) {
        ++count;
        std::smatch m;
        if (!std::regex_match(line, m, form)) {
            if (++torn <= 3) ADD_FAILURE() << "torn: " << line.substr(0, 200);
            continue;
        }
        const int i = std::stoi(m[3].str());
        int& expected = next[{m[1].str(), std::stoi(m[2].str())}];
        if (i != expected) ++out_of_order;
        if (m[4].length() != i % 300) ++wrong_filler;
        expected = i + 1;
    }
    EXPECT_EQ(out_of_order, 0u);
    EXPECT_EQ(wrong_filler, 0u);
    EXPECT_EQ(torn, 0u);
    EXPECT_EQ(count, std::size_t(2) * threads_n * lines);
}

TEST(LateLines, LinesLoggedFromThreadLocalAndStaticDestructorsAreWritten) {
    // Each logging object is made before its thread's first line, so it is
    // destroyed after whatever that line made for the thread.
    tests::support::Process probe(LOG_LINES_PROBE, {"late"}, {}, "");
    ASSERT_EQ(probe.wait_exit(60s), std::optional<int>(0)) << probe.output();
    const std::string out = probe.output();
    for (const char* expected : {
             "[probe.Late] (thread-with-a-name-longer-than-short-strings) from the thread\n",
             "[probe.Late] (thread-with-a-name-longer-than-short-strings) from a thread_local destructor\n",
             "[probe.Late] (main-thread-with-a-name-longer-than-short-strings) from the main thread\n",
             "[probe.Late] (main-thread-with-a-name-longer-than-short-strings) from the main thread's thread_local "
             "destructor\n",
             "[probe.Late] (main-thread-with-a-name-longer-than-short-strings) from a static destructor\n",
         })
        EXPECT_NE(out.find(expected), std::string::npos) << expected << "\n" << out;
}

}  // namespace
