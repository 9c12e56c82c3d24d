#pragma once
// The process's threads for the thread dump: each framework thread registers
// its full name (the kernel keeps only 15 characters), and the dump lists
// every thread of the process with its name, state and stack.
//
//   framework::threads::install();                       // once, early in start-up
//   framework::threads::Registration self{"executor-thread-3"};
//   std::string text = framework::threads::dump("marrowgate");
//
// A stack is taken inside the thread it belongs to: the dumping thread sends
// each thread a real-time signal whose handler only copies raw frame
// addresses into a buffer set aside beforehand; names of functions are looked
// up afterwards by the dumping thread.
#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace framework::threads {

// Installs the handler of the stack signal. Idempotent; call before threads
// block signals selectively (the stack signal must stay unblocked).
void install();

// Names the calling thread in the registry and, cut to 15 bytes, in the
// kernel. The process's main thread keeps the program's name in the kernel
// (ps, top and pgrep show the program, not "main"), whatever it is called in
// log lines and the dump.
void register_current(const std::string& name);
// Removes the calling thread from the registry.
void unregister_current() noexcept;

// The program's name as the kernel knew it when the process started.
const std::string& program_name();

// Names the calling thread for log lines, the dump and the kernel (as
// register_current) for the scope's life: every framework thread has one.
class Named {
public:
    explicit Named(const std::string& name);
    ~Named();
    Named(const Named&) = delete;
    Named& operator=(const Named&) = delete;
};

// Registers the calling thread for the scope's life.
class Registration {
public:
    explicit Registration(const std::string& name) { register_current(name); }
    ~Registration() { unregister_current(); }
    Registration(const Registration&) = delete;
    Registration& operator=(const Registration&) = delete;
};

struct ThreadInfo {
    pid_t tid = 0;
    std::string name;                 // registered name, else the kernel's name
    std::string state;                // RUNNABLE, WAITING, BLOCKED, STOPPED, TERMINATED
    std::vector<std::string> frames;  // innermost first; empty when the stack could not be taken
};

// Every thread of the process, in order of thread id. Takes each stack with
// the stack signal, waiting at most `per_thread` for a thread to answer.
std::vector<ThreadInfo> snapshot(std::chrono::milliseconds per_thread = std::chrono::milliseconds(500));

// The snapshot as text: a heading naming the program, then one block per thread:
//   "executor-thread-1" tid=1234 state=WAITING
//   	at 0# epoll_wait in /lib/x86_64-linux-gnu/libc.so.6
std::string dump(const std::string& program);

}  // namespace framework::threads
