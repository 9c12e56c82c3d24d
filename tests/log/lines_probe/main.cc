// Logs lines for the console tests, then ends.
//   lines_probe burst NAME THREADS LINES  each thread logs LINES lines "NAME <thread> <n> xxx..."
//   lines_probe late                      lines logged from thread_local and static destructors
#include "framework/log/log.hpp"

#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

namespace flog = framework::log;

void burst(const std::string& name, int threads_n, int lines) {
    std::vector<std::thread> threads;
    for (int t = 0; t < threads_n; ++t)
        threads.emplace_back([&, t] {
            static const auto log = flog::get("probe.Burst");
            // Lines of different lengths, up to a few hundred bytes.
            for (int i = 0; i < lines; ++i)
                log->info("{} {} {} {}", name, t, i, std::string(static_cast<std::size_t>(i % 300), 'x'));
        });
    for (auto& t : threads) t.join();
}

// Logs when destroyed: made before its thread's first line, so it is
// destroyed after what that line made of the thread's own.
struct LogsWhenDestroyed {
    std::string_view text;
    ~LogsWhenDestroyed() { flog::get("probe.Late")->info("{}", text); }
};

void late() {
    static LogsWhenDestroyed at_exit{"from a static destructor"};
    thread_local LogsWhenDestroyed main_thread{"from the main thread's thread_local destructor"};
    (void)main_thread;
    std::thread([] {
        thread_local LogsWhenDestroyed own{"from a thread_local destructor"};
        (void)own;
        flog::set_thread_name("thread-with-a-name-longer-than-short-strings");
        flog::get("probe.Late")->info("{}", "from the thread");
    }).join();
    flog::set_thread_name("main-thread-with-a-name-longer-than-short-strings");
    flog::get("probe.Late")->info("{}", "from the main thread");
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 4 && args[0] == "burst") {
        burst(args[1], std::stoi(args[2]), std::stoi(args[3]));
        return 0;
    }
    if (args.size() == 1 && args[0] == "late") {
        late();
        return 0;
    }
    return 2;
}
