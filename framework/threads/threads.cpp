/*
 * Names the threads of this process and collects their stacks on Linux. snapshot() lists the tasks
 * under /proc, reads its own stack directly and asks each other thread for its stack with a
 * real-time signal; the handler there writes raw addresses into the one shared Capture, and the
 * asking thread turns them into text. capture_mutex keeps this to one snapshot at a time, and the
 * atomic phase decides which side may touch the frames. Registered names live in a separate map
 * keyed by kernel thread id, so a thread must remove its entry before it ends.
 */
#include "framework/threads/threads.hpp"

#include "framework/error.hpp"
#include "framework/log/log.hpp"

#include <boost/stacktrace/frame.hpp>
#include <boost/stacktrace/safe_dump_to.hpp>

#include <dirent.h>
#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

namespace framework::threads {
namespace {

// The kernel's id, as it appears in /proc/self/task and as tgkill expects it, unlike
// std::thread::id.
pid_t current_tid() noexcept { return static_cast<pid_t>(::syscall(SYS_gettid)); }

// SIGRTMIN is not a compile-time constant in glibc, hence a function.
int stack_signal() noexcept { return SIGRTMIN + 5; }

// Built on first use, so a thread may register during static initialisation in another source
// file.
std::mutex& registry_mutex() {
    static std::mutex m;
    return m;
}
std::map<pid_t, std::string>& registry() {
    static std::map<pid_t, std::string> names;
    return names;
}

// One stack request at a time: the dumping thread names the target and the
// target's handler fills the frames. Phases keep a handler that answers too
// late from writing into a buffer already handed to the next thread.
enum Phase : int { Idle, Requested, Writing, Done, Abandoned };
constexpr std::size_t max_frames = 128;
// target says who may answer, phase who owns frames and count. The handler owns them in Writing,
// the dumping thread from Done until it returns to Idle.
struct Capture {
    std::atomic<pid_t> target{0};
    std::atomic<int> phase{Idle};
    std::atomic<std::size_t> count{0};
    boost::stacktrace::frame::native_frame_ptr_t frames[max_frames];
};
Capture capture;
std::mutex capture_mutex;  // one dump at a time

// Runs on the interrupted thread at any point, even inside malloc, so it takes no lock, allocates
// nothing and leaves the symbols to the dumping thread. errno is restored for the code it
// interrupted.
extern "C" void on_stack_signal(int) {
    const int saved = errno;
    int expected = Requested;
    // A late signal finds another target or a phase other than Requested and writes nothing. The
    // exchange also settles the race with a dumping thread that is giving up: just one of them
    // succeeds.
    if (capture.target.load(std::memory_order_acquire) == current_tid() &&
        capture.phase.compare_exchange_strong(expected, Writing, std::memory_order_acq_rel)) {
        // Skip this handler's own frames (the handler and the signal trampoline).
        std::size_t n = boost::stacktrace::safe_dump_to(2, capture.frames, sizeof(capture.frames));
        // Relaxed is enough here: the release store of Done publishes the count and the frames
        // together to the thread that reads Done with acquire.
        capture.count.store(std::min(n, max_frames), std::memory_order_relaxed);
        capture.phase.store(Done, std::memory_order_release);
    }
    errno = saved;
}

std::once_flag installed;

std::string state_name(char code) {
    switch (code) {
        case 'R': return "RUNNABLE";
        case 'S':
        case 'I': return "WAITING";
        case 'D': return "BLOCKED";
        case 'T':
        case 't': return "STOPPED";
        case 'Z':
        case 'X': return "TERMINATED";
        default: return "UNKNOWN";
    }
}

// Kernel name and state from /proc/self/task/<tid>/stat: "tid (comm) S ...".
bool read_stat(pid_t tid, std::string& comm, std::string& state) {
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string line;
    if (!std::getline(in, line)) return false;
    // A thread name may itself hold brackets, so the last ")" ends it. In "12 (a) b) S 1" the name
    // is "a) b" and the state, two characters after that bracket, is S.
    auto open = line.find('(');
    auto close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open || close + 2 >= line.size())
        return false;
    comm = line.substr(open + 1, close - open - 1);
    state = state_name(line[close + 2]);
    return true;
}

std::vector<pid_t> task_ids() {
    std::vector<pid_t> ids;
    if (DIR* dir = ::opendir("/proc/self/task")) {
        while (dirent* entry = ::readdir(dir)) {
            char* end = nullptr;
            long id = std::strtol(entry->d_name, &end, 10);
            // Skips "." and "..", which do not parse as a number.
            if (end != entry->d_name && *end == '\0' && id > 0) ids.push_back(static_cast<pid_t>(id));
        }
        ::closedir(dir);
    }
    std::sort(ids.begin(), ids.end());
    return ids;
}

// Runs on the dumping thread, never in the handler, because looking up names allocates. It stops
// at the first null address, and a frame without a known name is shown by its address.
std::vector<std::string> symbolise(const boost::stacktrace::frame::native_frame_ptr_t* frames, std::size_t n) {
    std::vector<std::string> out;
    out.reserve(n);
    const auto lock = framework::lock_symbols();
    for (std::size_t i = 0; i < n && frames[i] != nullptr; ++i) {
        boost::stacktrace::frame f(frames[i]);
        std::string text = f.name();
        if (text.empty()) {
            char address[32];
            std::snprintf(address, sizeof address, "%p", frames[i]);
            text = address;
        }
        std::string file = f.source_file();
        if (!file.empty()) text += " at " + file + ":" + std::to_string(f.source_line());
        out.push_back(std::move(text));
    }
    return out;
}

// Frames of another thread of this process, or empty when it did not answer.
std::vector<std::string> stack_of(pid_t tid, std::chrono::milliseconds wait) {
    // phase is stored last, with release, so a handler that sees Requested also sees the new
    // target.
    capture.count.store(0, std::memory_order_relaxed);
    capture.target.store(tid, std::memory_order_release);
    capture.phase.store(Requested, std::memory_order_release);
    // Fails when the thread has ended since it was listed. No handler will run then, so the
    // request can be withdrawn at once.
    if (::syscall(SYS_tgkill, ::getpid(), tid, stack_signal()) != 0) {
        capture.phase.store(Idle, std::memory_order_release);
        return {};
    }
    auto deadline = std::chrono::steady_clock::now() + wait;
    while (capture.phase.load(std::memory_order_acquire) != Done) {
        if (std::chrono::steady_clock::now() >= deadline) {
            int expected = Requested;
            // Succeeds only if the handler has not started, and from then on it cannot start for
            // this request. If it fails, the loop goes on past the deadline until Done, since
            // leaving would give up the buffer during a write.
            if (capture.phase.compare_exchange_strong(expected, Abandoned, std::memory_order_acq_rel)) {
                capture.target.store(0, std::memory_order_release);
                return {};
            }
            // The handler is writing right now: it finishes in a moment.
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    capture.target.store(0, std::memory_order_release);
    // The frames are turned into text before the phase goes back to Idle, while they still belong
    // to this request.
    auto frames = symbolise(capture.frames, capture.count.load(std::memory_order_relaxed));
    capture.phase.store(Idle, std::memory_order_release);
    return frames;
}

// Needs no signal: the calling thread walks its own stack into a local buffer.
std::vector<std::string> own_stack() {
    boost::stacktrace::frame::native_frame_ptr_t frames[max_frames];
    std::size_t n = boost::stacktrace::safe_dump_to(0, frames, sizeof(frames));
    return symbolise(frames, std::min(n, max_frames));
}

}  // namespace

// May be called repeatedly and from several threads; the handler is installed once. It must be in
// place before the first tgkill, as the default action of a real-time signal ends the process.
void install() {
    std::call_once(installed, [] {
        // The unwinder loads its support library on first use; do that here,
        // outside any signal handler.
        boost::stacktrace::frame::native_frame_ptr_t warm[4];
        (void)boost::stacktrace::safe_dump_to(0, warm, sizeof(warm));
        struct sigaction action {};
        action.sa_handler = on_stack_signal;
        sigemptyset(&action.sa_mask);
        // Lets system calls that can be restarted carry on after the handler, so a dump does not
        // make them fail with EINTR.
        action.sa_flags = SA_RESTART;
        ::sigaction(stack_signal(), &action, nullptr);
    });
}

namespace {

// Read before main can rename anything; the kernel's own copy of the name.
const std::string initial_comm = [] {
    std::ifstream in("/proc/self/comm");
    std::string name;
    std::getline(in, name);
    return name;
}();

// Cut to the kernel's 15 bytes on a character boundary.
std::string kernel_cut(const std::string& name) {
    // The byte at the cut decides: with 14 ASCII letters and a two-byte character, byte 15 is the
    // second half, so the cut moves back to 14 and drops the character whole.
    std::size_t cut = std::min<std::size_t>(name.size(), 15);
    while (cut > 0 && cut < name.size() && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    return name.substr(0, cut);
}

}  // namespace

const std::string& program_name() { return initial_comm; }

void register_current(const std::string& name) {
    const pid_t tid = current_tid();
    {
        std::lock_guard lock(registry_mutex());
        // Assignment replaces an entry left behind under a thread id the kernel has reused.
        registry()[tid] = name;
    }
    // On the main thread the thread id equals the process id, and its kernel name is what tools
    // show for the process. It therefore gets the program's name back, while the registry keeps
    // the given one.
    const std::string os_name = tid == ::getpid() ? initial_comm : kernel_cut(name);
    if (!os_name.empty()) ::pthread_setname_np(::pthread_self(), os_name.c_str());
}

Named::Named(const std::string& name) {
    framework::log::set_thread_name(name);
    register_current(name);  // after the log's naming, which also renames the kernel thread
}

// Removes the entry of the thread it runs on, so a Named must be destroyed on the thread that
// created it.
Named::~Named() { unregister_current(); }

void unregister_current() noexcept {
    std::lock_guard lock(registry_mutex());
    registry().erase(current_tid());
}

// per_thread is the wait for each thread, not for the whole call: ten threads that do not answer,
// at 100 ms each, take about a second.
std::vector<ThreadInfo> snapshot(std::chrono::milliseconds per_thread) {
    install();
    std::lock_guard one_at_a_time(capture_mutex);
    std::map<pid_t, std::string> names;
    {
        std::lock_guard lock(registry_mutex());
        // Copied so that the registry lock is not held during the waits below, and other threads
        // can still register or end.
        names = registry();
    }
    const pid_t self = current_tid();
    std::vector<ThreadInfo> out;
    for (pid_t tid : task_ids()) {
        ThreadInfo info;
        info.tid = tid;
        std::string comm;
        if (!read_stat(tid, comm, info.state)) continue;  // ended meanwhile
        auto named = names.find(tid);
        // Threads that never registered, such as those started by libraries, appear under their
        // kernel name.
        info.name = named != names.end() ? named->second : comm;
        info.frames = tid == self ? own_stack() : stack_of(tid, per_thread);
        out.push_back(std::move(info));
    }
    return out;
}

// Each thread gets a heading such as "worker" tid=12 state=WAITING and then its numbered frames,
// innermost first. A thread without frames is still listed, with a note in their place.
std::string dump(const std::string& program) {
    auto threads = snapshot();
    std::ostringstream text;
    text << "Full thread dump " << program << " (pid " << ::getpid() << ", " << threads.size() << " threads):\n";
    for (const auto& t : threads) {
        text << "\n\"" << t.name << "\" tid=" << t.tid << " state=" << t.state << '\n';
        if (t.frames.empty()) text << "\t(stack not available)\n";
        for (std::size_t i = 0; i < t.frames.size(); ++i) text << "\tat " << i << "# " << t.frames[i] << '\n';
    }
    return text.str();
}

}  // namespace framework::threads
