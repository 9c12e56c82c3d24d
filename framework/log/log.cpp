#include "framework/log/log.hpp"

#include "framework/config/config.hpp"
#include "framework/error.hpp"

#include <spdlog/pattern_formatter.h>

#include <boost/algorithm/string/case_conv.hpp>
#include <boost/core/demangle.hpp>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <numeric>
#include <thread>
#include <typeinfo>

namespace framework::log {
namespace {

using Clock = std::chrono::steady_clock;

// Lines waiting for the writer; while it is full, callers wait (see Writer).
constexpr std::size_t max_pending_bytes = 8u << 20;

struct ThisThread {
    bool known = false;
    bool event_loop = false;  // never waits on the console
    bool own_layout = false;  // the line being logged keeps its line feeds and tabs (multiline)
    std::string name;
};
thread_local ThisThread this_thread;

// Whether every byte is printable ASCII: the text is written as it is.
bool printable_ascii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
}

void append_code(std::string& out, unsigned code) {
    static constexpr char hex[] = "0123456789abcdef";
    const char e[6] = {'\\',           'u', hex[(code >> 12) & 0xF], hex[(code >> 8) & 0xF], hex[(code >> 4) & 0xF],
                       hex[code & 0xF]};
    out.append(e, 6);
}

// Bytes of the UTF-8 character at text[at], or 0 when none starts there;
// `skip` then says how many bytes one U+FFFD stands for (the longest start of
// a sequence that could have been well-formed).
std::size_t utf8_length(std::string_view text, std::size_t at, std::size_t& skip) {
    const auto lead = static_cast<unsigned char>(text[at]);
    std::size_t n = 0;
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        n = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        n = 3;
        if (lead == 0xE0) low = 0xA0;   // no overlong forms
        if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        n = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
    } else {
        skip = 1;
        return 0;
    }
    for (std::size_t k = 1; k < n; ++k) {
        const auto next = at + k < text.size() ? static_cast<unsigned char>(text[at + k]) : 0;
        if (next < low || next > high) {
            skip = k;
            return 0;
        }
        low = 0x80;
        high = 0xBF;
    }
    return n;
}

// Whether a tab is escaped: it never starts a line, so only where it could
// pass for layout (the messages of a failure's laid-out part).
enum class Tab { kept, escaped };

// Appends `text` as log lines show it (see escape); with `own_layout`, line
// feeds stay as they are too.
void append_escaped(std::string& out, std::string_view text, bool own_layout, Tab tab = Tab::kept) {
    std::size_t run = 0;  // start of the bytes not yet copied
    std::size_t at = 0;
    const auto copy_run = [&] { out.append(text.data() + run, at - run); };
    while (at < text.size()) {
        const auto c = static_cast<unsigned char>(text[at]);
        if (c >= 0x20 && c < 0x7F) {
            ++at;
            continue;
        }
        if (c < 0x80) {
            if ((c == '\t' && (own_layout || tab == Tab::kept)) || (own_layout && c == '\n')) {
                ++at;
                continue;
            }
            copy_run();
            if (c == '\n')
                out += "\\n";
            else if (c == '\r')
                out += "\\r";
            else if (c == '\t')
                out += "\\t";
            else
                append_code(out, c);
            run = ++at;
            continue;
        }
        std::size_t skip = 0;
        const std::size_t n = utf8_length(text, at, skip);
        if (n == 0) {
            copy_run();
            out += "\xEF\xBF\xBD";  // U+FFFD
            run = at += skip;
            continue;
        }
        const auto second = static_cast<unsigned char>(text[at + 1]);
        unsigned control = 0;  // C1 controls, U+2028 and U+2029 end lines in some readers
        if (c == 0xC2 && second < 0xA0)
            control = second;
        else if (c == 0xE2 && second == 0x80 && (text[at + 2] == '\xA8' || text[at + 2] == '\xA9'))
            control = 0x2000u | (static_cast<unsigned char>(text[at + 2]) - 0x80u);
        if (control != 0) {
            copy_run();
            append_code(out, control);
            run = at + n;
        }
        at += n;
    }
    copy_run();
}

// Gives a thread that never called set_thread_name its OS name, once.
const std::string& current_thread_name() {
    if (!this_thread.known) {
        char buf[64] = {};
        if (pthread_getname_np(pthread_self(), buf, sizeof buf) != 0) buf[0] = '\0';
        this_thread.name = buf;
        this_thread.known = true;
    }
    return this_thread.name;
}

std::string_view level_word(Level level) {
    switch (level) {
        case spdlog::level::trace: return "TRACE";
        case spdlog::level::debug: return "DEBUG";
        case spdlog::level::info: return "INFO";
        case spdlog::level::warn: return "WARN";
        case spdlog::level::err: return "ERROR";
        case spdlog::level::critical: return "FATAL";
        default: return "OFF";
    }
}

class LevelFlag final : public spdlog::custom_flag_formatter {
public:
    void format(const spdlog::details::log_msg& msg, const std::tm&, spdlog::memory_buf_t& dest) override {
        auto word = level_word(msg.level);
        dest.append(word.data(), word.data() + word.size());
        for (auto n = word.size(); n < 5; ++n) dest.push_back(' ');
    }
    std::unique_ptr<custom_flag_formatter> clone() const override { return std::make_unique<LevelFlag>(); }
};

// Lines are formatted on the thread that logs them, so its name is at hand.
class ThreadFlag final : public spdlog::custom_flag_formatter {
public:
    void format(const spdlog::details::log_msg&, const std::tm&, spdlog::memory_buf_t& dest) override {
        const auto& name = current_thread_name();
        dest.append(name.data(), name.data() + name.size());
    }
    std::unique_ptr<custom_flag_formatter> clone() const override { return std::make_unique<ThreadFlag>(); }
};

std::unique_ptr<spdlog::formatter> new_formatter() {
    auto f = std::make_unique<spdlog::pattern_formatter>();
    f->add_flag<LevelFlag>('Q').add_flag<ThreadFlag>('N').set_pattern("%Y-%m-%d %H:%M:%S,%e %Q [%n] (%N) %v");
    return f;
}

// Standard output as it is when a batch is written (tests redirect it). A
// pipe or terminal is written through a non-blocking open file of its own
// (others sharing the descriptor keep theirs) and a socket with non-blocking
// sends, so a console nobody reads can only make the writer wait as long as
// the caller allows. Files and /dev/null take plain writes.
// Used under Writer's console mutex only.
class Console {
public:
    Console() = default;
    ~Console() { close_reopened(); }
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;

    // Writes `size` bytes; gives up once `patience()` passes with nothing
    // taken (zero: one try). Returns the bytes written.
    template <class Patience>
    std::size_t write(const char* data, std::size_t size, Patience patience) {
        const auto kind = refresh();
        std::size_t done = 0;
        auto last_progress = Clock::now();
        while (done < size) {
            ssize_t n = kind == Kind::Socket ? ::send(fd_, data + done, size - done, MSG_DONTWAIT)
                                             : ::write(fd_, data + done, size - done);
            if (n > 0) {
                done += static_cast<std::size_t>(n);
                last_progress = Clock::now();
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) break;  // the console is gone
            const std::chrono::milliseconds allowed = patience();
            const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - last_progress);
            if (waited >= allowed) break;
            pollfd p{.fd = fd_, .events = POLLOUT, .revents = 0};
            // Short slices, so a stop that shortens the patience is seen soon.
            ::poll(&p, 1, static_cast<int>(std::min<std::chrono::milliseconds::rep>((allowed - waited).count(), 50)));
        }
        return done;
    }

private:
    enum class Kind { Plain, Reopened, Socket };

    Kind refresh() {
        struct stat st {};
        if (::fstat(STDOUT_FILENO, &st) != 0) {
            fd_ = STDOUT_FILENO;
            return Kind::Plain;
        }
        if (reopened_ >= 0 && st.st_dev == dev_ && st.st_ino == ino_) {
            fd_ = reopened_;
            return Kind::Reopened;
        }
        close_reopened();
        fd_ = STDOUT_FILENO;
        if (S_ISSOCK(st.st_mode)) return Kind::Socket;
        if (!S_ISFIFO(st.st_mode) && !(S_ISCHR(st.st_mode) && ::isatty(STDOUT_FILENO))) return Kind::Plain;
        int fd = ::open("/proc/self/fd/1", O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (fd < 0) return Kind::Plain;
        reopened_ = fd_ = fd;
        dev_ = st.st_dev;
        ino_ = st.st_ino;
        return Kind::Reopened;
    }

    void close_reopened() {
        if (reopened_ >= 0) ::close(reopened_);
        reopened_ = -1;
    }

    int fd_ = STDOUT_FILENO;
    int reopened_ = -1;
    dev_t dev_ = 0;
    ino_t ino_ = 0;
};

std::size_t count_lines(const char* data, std::size_t size) {
    return static_cast<std::size_t>(std::count(data, data + size, '\n'));
}

// One background thread writes whole batches of formatted lines to standard
// output: callers only format and append, and the writer pays one write per
// batch instead of a hand-over and a flush per line.
//
// Each thread appends to a buffer of its own, which only the writer shares
// (many threads logging at once would otherwise queue on one lock). The
// writer takes every buffer in turn and merges them by the lines' times:
// each thread's lines stay in their order, and a line logged after another
// one (on any thread) is written after it.
//
// When the console does not take lines and the pending text is full, an
// event-loop thread never waits: its line is dropped and counted. Other
// threads wait while the console makes progress, and drop once it has taken
// nothing for `stall_patience`. The count of dropped lines is written once
// the writer gets a batch out again. `stop` drains for as long as the console
// takes lines (at most `stop_patience` without progress, `stop_limit` in all).
class Writer {
public:
    Writer() : thread_([this] { run(); }) {}

    void append(const spdlog::memory_buf_t& line, std::int64_t time) {
        if (pending_bytes_.load() >= max_pending_bytes && !wait_for_space()) return drop(line);
        Lines* own = own_lines();
        bool first = false;  // the first line pending: the writer may be asleep
        {
            std::lock_guard lock(own->mutex);
            if (stopped_.load()) {
                // Checked under the buffer's lock: the writer's last look at the buffers comes after.
                own = nullptr;
            } else {
                first = pending_bytes_.fetch_add(line.size()) == 0;  // before the writer can take it
                own->text.append(line.data(), line.size());
                own->marks.push_back({time, own->text.size()});
            }
        }
        if (own == nullptr) return write_now(line.data(), line.size());
        if (first) {
            // Taking the lock first: the writer is then asleep, or has yet to look.
            { std::lock_guard lock(mutex_); }
            work_.notify_one();
        }
    }

    // Returns once every line appended before the call is written (or given
    // up on); an event-loop thread does not wait.
    void flush() {
        if (this_thread.event_loop) return;
        std::unique_lock lock(mutex_);
        if (!writing_ && pending_bytes_.load() == 0) return;  // all written
        const auto target = rounds_ + 1;                      // a round that starts after this call
        wanted_ = std::max(wanted_, target);
        work_.notify_one();
        for (;;) {
            const auto seen = batches_;
            const bool moved = done_.wait_for(lock, stall_patience,
                                              [&] { return written_ >= target || stopped_ || batches_ != seen; });
            if (moved) {
                if (written_ >= target || stopped_) return;
                continue;  // the writer is getting on
            }
            return;  // the console takes nothing
        }
    }

    void stop() {
        {
            std::lock_guard lock(mutex_);
            if (stopping_) return;
            stopping_ = true;
            stop_started_ = Clock::now();
        }
        stopping_flag_.store(true, std::memory_order_release);
        work_.notify_one();
        space_.notify_all();
        if (thread_.joinable()) thread_.join();
    }

private:
    struct Mark {
        std::int64_t time;
        std::size_t end;  // where the line ends in its text
    };
    // One thread's lines not yet taken by the writer.
    struct Lines {
        std::mutex mutex;
        std::string text;
        std::vector<Mark> marks;
        bool retired = false;  // its thread ended: the writer drops it once empty
    };
    // Lines taken from one buffer, being merged.
    struct Run {
        std::string text;
        std::vector<Mark> marks;
        std::size_t next = 0;
    };

    // The calling thread's buffer, made on its first line. Lines logged while
    // the thread ends go to one shared buffer.
    Lines* own_lines() {
        thread_local Lines* own = nullptr;  // plain values: still readable while the thread ends
        thread_local bool ended = false;
        if (own != nullptr) return own;
        if (ended) return &ending_;
        struct Retire {
            ~Retire() {
                {
                    std::lock_guard lock(own->mutex);
                    own->retired = true;
                }
                own = nullptr;
                ended = true;
            }
        };
        auto lines = std::make_unique<Lines>();
        own = lines.get();
        {
            std::lock_guard lock(mutex_);
            buffers_.push_back(std::move(lines));
        }
        thread_local Retire retire;
        return own;
    }

    // Waits while the pending text is full; false when the line is to be dropped.
    bool wait_for_space() {
        std::unique_lock lock(mutex_);
        while (pending_bytes_.load() >= max_pending_bytes) {
            if (stopped_.load()) return true;  // written by the caller
            if (stopping_ || stalled_ || this_thread.event_loop) return false;
            const auto seen = batches_;
            if (!space_.wait_for(lock, stall_patience, [&] {
                    return pending_bytes_.load() < max_pending_bytes || stopping_ || batches_ != seen;
                })) {
                stalled_ = true;
                return false;
            }
        }
        return true;
    }

    void drop(const spdlog::memory_buf_t& line) { drop_text(line.data(), line.size()); }
    void drop_text(const char* data, std::size_t size) {
        dropped_.fetch_add(count_lines(data, size), std::memory_order_relaxed);
    }

    // How long the writer may wait on the console now.
    std::chrono::milliseconds writer_patience() const {
        if (!stopping_flag_.load(std::memory_order_acquire)) return std::chrono::milliseconds::max();
        const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - stop_started_);
        const auto left = stop_limit - spent;
        return std::max(std::chrono::milliseconds(0), std::min(stop_patience, left));
    }

    // After the writer has stopped: written on the caller's thread.
    void write_now(const char* data, std::size_t size) {
        const bool hurry = this_thread.event_loop || stalled_now_.load(std::memory_order_relaxed);
        // An event loop does not queue behind another thread waiting on the console.
        std::unique_lock lock(console_mutex_, std::defer_lock);
        if (this_thread.event_loop) {
            if (!lock.try_lock()) return drop_text(data, size);
        } else {
            lock.lock();
        }
        const auto patience = hurry ? std::chrono::milliseconds(0) : stop_patience;
        const std::size_t done = console_.write(data, size, [&] { return patience; });
        if (done < size) {
            drop_text(data + done, size - done);
            stalled_now_.store(true, std::memory_order_relaxed);
        } else {
            stalled_now_.store(false, std::memory_order_relaxed);
            report_dropped([&] { return std::chrono::milliseconds(0); });
        }
    }

    // Writes how many lines were dropped, if any, once the console takes lines again.
    template <class Patience>
    void report_dropped(Patience patience) {
        const auto dropped = dropped_.exchange(0, std::memory_order_relaxed);
        if (dropped == 0) return;
        static const std::string category = "framework.log.Log";
        const std::string text =
            std::to_string(dropped) + " log lines were dropped: the console did not take them in time";
        spdlog::details::log_msg msg(spdlog::string_view_t(category.data(), category.size()), spdlog::level::warn,
                                     spdlog::string_view_t(text.data(), text.size()));
        thread_local const auto formatter = new_formatter();
        spdlog::memory_buf_t line;
        formatter->format(msg, line);
        if (console_.write(line.data(), line.size(), patience) < line.size())
            dropped_.fetch_add(1, std::memory_order_relaxed);
    }

    // Moves every buffer's lines into `runs`; returns the bytes taken. Under mutex_.
    std::size_t take(std::vector<Run>& runs, std::size_t& used) {
        std::size_t taken = 0;
        used = 0;
        const auto take_from = [&](Lines& lines) {
            std::lock_guard lock(lines.mutex);
            if (!lines.text.empty()) {
                if (used == runs.size()) runs.emplace_back();
                Run& run = runs[used++];
                run.text.swap(lines.text);
                run.marks.swap(lines.marks);
                run.next = 0;
                taken += run.text.size();
            } else if (lines.text.capacity() > kept_capacity) {
                std::string().swap(lines.text);  // a quiet thread keeps no large buffer
                std::vector<Mark>().swap(lines.marks);
            }
            return lines.retired;
        };
        std::vector<std::unique_ptr<Lines>> ended;
        take_from(ending_);
        for (auto it = buffers_.begin(); it != buffers_.end();) {
            const bool retired = take_from(**it);
            if (retired) {
                ended.push_back(std::move(*it));
                it = buffers_.erase(it);
            } else {
                ++it;
            }
        }
        pending_bytes_.fetch_sub(taken);
        return taken;
    }

    // The runs' lines in one text, in the order of their times.
    static const std::string& merge(std::vector<Run>& runs, std::size_t used, std::string& batch) {
        if (used == 1) return runs[0].text;
        batch.clear();
        batch.reserve(std::accumulate(runs.begin(), runs.begin() + static_cast<std::ptrdiff_t>(used), std::size_t{0},
                                      [](std::size_t n, const Run& run) { return n + run.text.size(); }));
        const auto later = [&](std::size_t a, std::size_t b) {
            return runs[a].marks[runs[a].next].time > runs[b].marks[runs[b].next].time;
        };
        std::vector<std::size_t> heap(used);
        for (std::size_t i = 0; i < used; ++i) heap[i] = i;
        std::make_heap(heap.begin(), heap.end(), later);
        while (!heap.empty()) {
            std::pop_heap(heap.begin(), heap.end(), later);
            Run& run = runs[heap.back()];
            const std::size_t begin = run.next == 0 ? 0 : run.marks[run.next - 1].end;
            batch.append(run.text, begin, run.marks[run.next].end - begin);
            if (++run.next < run.marks.size())
                std::push_heap(heap.begin(), heap.end(), later);
            else
                heap.pop_back();
        }
        return batch;
    }

    // Empties the runs for the next round; the memory of a burst is given back.
    static void clear(std::vector<Run>& runs, std::size_t used) {
        for (std::size_t i = 0; i < used; ++i) {
            // A buffer much larger than its last round's lines held a burst.
            if (runs[i].text.capacity() > kept_capacity && runs[i].text.size() < runs[i].text.capacity() / 4) {
                std::string().swap(runs[i].text);
                std::vector<Mark>().swap(runs[i].marks);
            }
            runs[i].text.clear();
            runs[i].marks.clear();
        }
    }

    void run() {
        set_thread_name("log-writer");
        std::string batch;
        std::vector<Run> runs;
        std::unique_lock lock(mutex_);
        auto next_batch = Clock::now();
        for (;;) {
            work_.wait(lock, [&] { return pending_bytes_.load() > 0 || stopping_ || wanted_ > rounds_; });
            // Under load, lines gather for up to `linger` after the previous
            // batch: one write (and one wake-up) per many lines instead of
            // per few. A line after a quiet spell goes out at once.
            if (!stopping_ && wanted_ <= rounds_ && pending_bytes_.load() < linger_bytes)
                work_.wait_until(lock, next_batch, [&] {
                    return pending_bytes_.load() >= linger_bytes || stopping_ || wanted_ > rounds_;
                });
            const auto round = ++rounds_;
            std::size_t used = 0;
            const std::size_t taken = take(runs, used);
            if (taken == 0 && stopping_) break;  // stopping with nothing left
            writing_ = true;
            next_batch = Clock::now() + linger;
            lock.unlock();
            space_.notify_all();
            bool all_out = true;
            if (taken > 0) {
                const std::string& out = merge(runs, used, batch);
                std::lock_guard console(console_mutex_);
                std::size_t done = console_.write(out.data(), out.size(), [&] { return writer_patience(); });
                all_out = done == out.size();
                if (all_out)
                    report_dropped([&] { return writer_patience(); });
                else
                    drop_text(out.data() + done, out.size() - done);
            }
            clear(runs, used);
            lock.lock();
            written_ = round;
            writing_ = false;
            ++batches_;
            if (all_out) stalled_ = false;
            if (!all_out && stopping_) {
                // The console takes nothing and the service is stopping: give up the rest.
                take(runs, used);
                for (std::size_t i = 0; i < used; ++i) drop_text(runs[i].text.data(), runs[i].text.size());
                clear(runs, used);
                stalled_now_.store(true, std::memory_order_relaxed);
            }
            done_.notify_all();
            space_.notify_all();
        }
        // Lines appended from now on are written by their threads; any that
        // came in while this was decided are written here.
        stopped_.store(true);
        std::size_t used = 0;
        if (take(runs, used) > 0) {
            lock.unlock();
            const std::string& out = merge(runs, used, batch);
            {
                std::lock_guard console(console_mutex_);
                const std::size_t done = console_.write(out.data(), out.size(), [&] { return writer_patience(); });
                if (done < out.size()) drop_text(out.data() + done, out.size() - done);
            }
            lock.lock();
        }
        written_ = ++rounds_;
        done_.notify_all();
        space_.notify_all();
    }

    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::microseconds linger{1000};
    static constexpr std::size_t linger_bytes = 256u << 10;
    static constexpr std::size_t kept_capacity = 16u << 10;  // kept by a buffer whatever its use
    static constexpr std::chrono::milliseconds stall_patience{1000};
    static constexpr std::chrono::milliseconds stop_patience{1000};
    static constexpr std::chrono::milliseconds stop_limit{3000};

    mutable std::mutex mutex_;  // guards what follows up to the atomics
    std::condition_variable work_, space_, done_;
    std::vector<std::unique_ptr<Lines>> buffers_;
    Lines ending_;  // lines of threads that are ending
    std::uint64_t rounds_ = 0, wanted_ = 0, written_ = 0, batches_ = 0;
    bool stopping_ = false, stalled_ = false, writing_ = false;
    Clock::time_point stop_started_;
    // Apart: every line changes the count, and the flags are read by every line.
    alignas(64) std::atomic<std::size_t> pending_bytes_{0};
    alignas(64) std::atomic<bool> stopped_{false}, stopping_flag_{false}, stalled_now_{false};
    std::atomic<std::size_t> dropped_{0};

    std::mutex console_mutex_;  // guards console_
    Console console_;
    std::thread thread_;  // last: starts once the rest is built
};

// The loggers callers hold: capture, format here, hand the text to the writer.
class ConsoleLogger final : public spdlog::logger {
public:
    explicit ConsoleLogger(std::string name) : spdlog::logger(std::move(name)) {}

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override;
    void flush_() override;
};

class State {
public:
    State() {
        std::atexit([] { framework::log::shutdown(); });
    }

    Logger get(std::string_view category) {
        std::lock_guard lock(mutex_);
        auto it = loggers_.find(category);
        if (it != loggers_.end()) return it->second;
        std::string name(category);
        auto logger = std::make_shared<ConsoleLogger>(name);
        logger->set_level(level_);
        loggers_.emplace(std::move(name), logger);
        return logger;
    }

    void set_level(Level level) {
        std::lock_guard lock(mutex_);
        level_ = level;
        for (auto& [name, logger] : loggers_) logger->set_level(level);
    }
    Level level() const {
        std::lock_guard lock(mutex_);
        return level_;
    }

    Writer& writer() { return writer_; }

    // Captures: registered raw, removed by their destructor.
    void attach(CaptureSink* c) {
        std::lock_guard lock(capture_mutex_);
        captures_.push_back(c);
        capturing_.store(true, std::memory_order_release);
    }
    void detach(CaptureSink* c) {
        std::lock_guard lock(capture_mutex_);
        captures_.erase(std::remove(captures_.begin(), captures_.end(), c), captures_.end());
        capturing_.store(!captures_.empty(), std::memory_order_release);
    }
    void capture(const spdlog::details::log_msg& msg, const std::string& thread) {
        if (!capturing_.load(std::memory_order_acquire)) return;
        std::lock_guard lock(capture_mutex_);
        for (auto* c : captures_)
            c->record({msg.level, std::string(msg.logger_name.data(), msg.logger_name.size()),
                       std::string(msg.payload.data(), msg.payload.size()), thread});
    }

private:
    mutable std::mutex mutex_;
    std::map<std::string, Logger, std::less<>> loggers_;
    Level level_ = spdlog::level::info;
    Writer writer_;

    std::mutex capture_mutex_;
    std::vector<CaptureSink*> captures_;
    std::atomic<bool> capturing_{false};
};

State& state() {
    // Never destroyed: loggers may be used from static destructors and late threads.
    static auto* s = new State;
    return *s;
}

void ConsoleLogger::sink_it_(const spdlog::details::log_msg& logged) {
    // Escaped here, for every caller: a value never starts a console line of its own.
    spdlog::details::log_msg msg = logged;
    const std::string_view text(logged.payload.data(), logged.payload.size());
    if (!printable_ascii(text)) {
        thread_local std::string shown;
        shown.clear();
        append_escaped(shown, text, this_thread.own_layout);
        msg.payload = spdlog::string_view_t(shown.data(), shown.size());
    }
    auto& s = state();
    s.capture(msg, current_thread_name());
    thread_local const auto formatter = new_formatter();
    thread_local spdlog::memory_buf_t line;
    line.clear();
    formatter->format(msg, line);
    s.writer().append(line, msg.time.time_since_epoch().count());
    // One huge line must not stay resident on every thread that wrote one.
    if (line.capacity() > (std::size_t{1} << 20)) line = spdlog::memory_buf_t();
}

void ConsoleLogger::flush_() { state().writer().flush(); }

// The failure's message with its values escaped, tabs too. The start-up
// report keeps its one problem per line.
void append_message(std::string& out, const std::exception& failure) {
    const std::string_view message = failure.what();
    if (const auto* report = dynamic_cast<const framework::config::ConfigValidationError*>(&failure)) {
        append_escaped(out, message.substr(0, message.find('\n')), false, Tab::escaped);
        for (const auto& problem : report->problems()) {
            out += "\n\t";
            append_escaped(out, problem, false, Tab::escaped);
        }
        return;
    }
    append_escaped(out, message, false, Tab::escaped);
}

void append_failure(std::string& out, const std::exception& failure, int depth = 0) {
    append_escaped(out, boost::core::demangle(typeid(failure).name()), false);
    out += ": ";
    append_message(out, failure);
    std::exception_ptr cause;
    if (const auto* own = dynamic_cast<const framework::Error*>(&failure)) {
        if (const auto* trace = own->trace(); trace && !trace->empty()) {
            out += '\n';
            out += framework::to_text(*trace);
            if (out.back() == '\n') out.pop_back();
        }
        cause = own->cause();
    }
    // Other libraries' failures chain with std::throw_with_nested.
    if (!cause)
        if (const auto* nested = dynamic_cast<const std::nested_exception*>(&failure)) cause = nested->nested_ptr();
    if (!cause) return;
    if (depth >= 32) {  // a cycle or an absurd chain: stop rather than recurse forever
        out += "\nCaused by: ...";
        return;
    }
    try {
        std::rethrow_exception(cause);
    } catch (const std::exception& e) {
        out += "\nCaused by: ";
        append_failure(out, e, depth + 1);
    } catch (...) {
        out += "\nCaused by: unknown failure";
    }
}

// Logs a text whose line feeds and tabs are its own layout.
void log_laid_out(const Logger& logger, Level level, std::string_view text) {
    struct Layout {
        Layout() { this_thread.own_layout = true; }
        ~Layout() { this_thread.own_layout = false; }
    } layout;
    logger->log(level, "{}", text);
}

void attached(const Logger& logger, Level level, std::string_view text, const std::exception& failure) {
    if (!logger || !logger->should_log(level)) return;
    log_laid_out(logger, level, describe(text, failure));
}

}  // namespace

std::optional<Level> parse_level(std::string_view word) {
    static const std::map<std::string, Level, std::less<>> words = {
        {"OFF", spdlog::level::off},     {"FATAL", spdlog::level::critical}, {"ERROR", spdlog::level::err},
        {"WARN", spdlog::level::warn},   {"WARNING", spdlog::level::warn},   {"INFO", spdlog::level::info},
        {"DEBUG", spdlog::level::debug}, {"TRACE", spdlog::level::trace},    {"ALL", spdlog::level::trace},
    };
    auto it = words.find(boost::algorithm::to_upper_copy(std::string(word)));
    if (it == words.end()) return std::nullopt;
    return it->second;
}

void init(const framework::config::Config& config) {
    auto word = config.get("quarkus.log.level");
    auto level = word ? parse_level(*word) : std::optional<Level>(spdlog::level::info);
    set_level(level.value_or(spdlog::level::info));
    if (!level)
        get("framework.log.Log")->warn("{}", "Unknown log level \"" + *word + "\" in quarkus.log.level; using INFO");
}

void set_level(Level level) { state().set_level(level); }
Level level() { return state().level(); }

Logger get(std::string_view category) { return state().get(category); }

void flush() { state().writer().flush(); }
void shutdown() { state().writer().stop(); }

std::unique_ptr<spdlog::formatter> make_formatter() { return new_formatter(); }

void set_thread_name(std::string name) {
    // The OS keeps 15 bytes; cut on a character boundary.
    std::size_t cut = std::min<std::size_t>(name.size(), 15);
    while (cut > 0 && cut < name.size() && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    pthread_setname_np(pthread_self(), name.substr(0, cut).c_str());
    this_thread.name = std::move(name);
    this_thread.known = true;
}

std::string thread_name() { return current_thread_name(); }

void mark_event_loop_thread() noexcept { this_thread.event_loop = true; }

std::string describe(std::string_view text, const std::exception& failure) {
    std::string out;
    append_escaped(out, text, false);
    out += '\n';
    append_failure(out, failure);
    return out;
}

std::string escape(std::string_view value) {
    std::string out;
    escape_into(out, value);
    return out;
}

void escape_into(std::string& out, std::string_view value) {
    if (printable_ascii(value))
        out.append(value);
    else
        append_escaped(out, value, false);
}

void multiline(const Logger& logger, Level level, std::string_view text) {
    if (logger && logger->should_log(level)) log_laid_out(logger, level, text);
}

void error(const Logger& logger, std::string_view text, const std::exception& failure) {
    attached(logger, spdlog::level::err, text, failure);
}
void warn(const Logger& logger, std::string_view text, const std::exception& failure) {
    attached(logger, spdlog::level::warn, text, failure);
}
void info(const Logger& logger, std::string_view text, const std::exception& failure) {
    attached(logger, spdlog::level::info, text, failure);
}

CaptureSink::CaptureSink() { state().attach(this); }
CaptureSink::~CaptureSink() { state().detach(this); }

void CaptureSink::record(Line line) {
    std::lock_guard lock(mutex_);
    lines_.push_back(std::move(line));
}

std::vector<CaptureSink::Line> CaptureSink::lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
}

std::vector<CaptureSink::Line> CaptureSink::lines(std::string_view category) const {
    std::lock_guard lock(mutex_);
    std::vector<Line> out;
    for (const auto& l : lines_)
        if (l.category == category) out.push_back(l);
    return out;
}

std::vector<std::string> CaptureSink::messages() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& l : lines_) out.push_back(l.message);
    return out;
}

bool CaptureSink::contains(Level level, std::string_view category, std::string_view part) const {
    std::lock_guard lock(mutex_);
    return std::any_of(lines_.begin(), lines_.end(), [&](const Line& l) {
        return l.level == level && l.category == category && l.message.find(part) != std::string::npos;
    });
}

bool CaptureSink::contains(std::string_view part) const { return count(part) > 0; }

std::size_t CaptureSink::count(std::string_view part) const {
    std::lock_guard lock(mutex_);
    return std::count_if(lines_.begin(), lines_.end(),
                         [&](const Line& l) { return l.message.find(part) != std::string::npos; });
}

void CaptureSink::clear() {
    std::lock_guard lock(mutex_);
    lines_.clear();
}

std::unique_ptr<CaptureSink> capture() { return std::make_unique<CaptureSink>(); }

}  // namespace framework::log
