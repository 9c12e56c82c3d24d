#include "framework/log/log.hpp"

#include "framework/config/config.hpp"
#include "framework/error.hpp"

#include <spdlog/pattern_formatter.h>

#include <boost/algorithm/string/case_conv.hpp>
#include <boost/core/demangle.hpp>
#include <boost/stacktrace.hpp>

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <condition_variable>
#include <cstdio>
#include <thread>
#include <map>
#include <typeinfo>

namespace framework::log {
namespace {

// Lines waiting for the writer; callers wait (nothing is dropped) while it is full.
constexpr std::size_t max_pending_bytes = 8u << 20;

struct ThisThread {
    bool known = false;
    std::string name;
};
thread_local ThisThread this_thread;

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

// One background thread writes whole batches of formatted lines to standard
// output: callers only format and append, and the writer pays one write per
// batch instead of a hand-over and a flush per line.
class Writer {
public:
    Writer() : thread_([this] { run(); }) {}

    void append(const spdlog::memory_buf_t& line) {
        std::unique_lock lock(mutex_);
        if (stopped_) {
            std::fwrite(line.data(), 1, line.size(), stdout);
            std::fflush(stdout);
            return;
        }
        space_.wait(lock, [&] { return pending_.size() < max_pending_bytes || stopped_; });
        pending_.append(line.data(), line.size());
        ++appended_;
        if (writer_idle_) {
            writer_idle_ = false;
            lock.unlock();
            work_.notify_one();
        }
    }

    // Returns once every line appended before the call is written.
    void flush() {
        std::unique_lock lock(mutex_);
        const auto target = appended_;
        done_.wait(lock, [&] { return written_ >= target || stopped_; });
        std::fflush(stdout);
    }

    void stop() {
        {
            std::lock_guard lock(mutex_);
            if (stopping_) return;
            stopping_ = true;
            writer_idle_ = false;
        }
        work_.notify_one();
        if (thread_.joinable()) thread_.join();
        std::fflush(stdout);
    }

    bool stopped() const {
        std::lock_guard lock(mutex_);
        return stopped_;
    }

private:
    void run() {
        set_thread_name("log-writer");
        std::string batch;
        std::unique_lock lock(mutex_);
        for (;;) {
            work_.wait(lock, [&] { return !pending_.empty() || stopping_; });
            if (pending_.empty()) break;  // stopping with nothing left
            batch.swap(pending_);
            const auto upto = appended_;
            lock.unlock();
            space_.notify_all();
            std::fwrite(batch.data(), 1, batch.size(), stdout);
            std::fflush(stdout);
            batch.clear();
            lock.lock();
            written_ = upto;
            if (pending_.empty()) {
                writer_idle_ = true;
                done_.notify_all();
            }
        }
        stopped_ = true;
        done_.notify_all();
        space_.notify_all();
    }

    mutable std::mutex mutex_;
    std::condition_variable work_, space_, done_;
    std::string pending_;
    std::uint64_t appended_ = 0, written_ = 0;
    bool writer_idle_ = true, stopping_ = false, stopped_ = false;
    std::thread thread_;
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
    State() { std::atexit([] { framework::log::shutdown(); }); }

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

void ConsoleLogger::sink_it_(const spdlog::details::log_msg& msg) {
    auto& s = state();
    s.capture(msg, current_thread_name());
    thread_local const auto formatter = new_formatter();
    thread_local spdlog::memory_buf_t line;
    line.clear();
    formatter->format(msg, line);
    s.writer().append(line);
}

void ConsoleLogger::flush_() { state().writer().flush(); }

void append_failure(std::string& out, const std::exception& failure) {
    out += boost::core::demangle(typeid(failure).name());
    out += ": ";
    out += failure.what();
    if (const auto* own = dynamic_cast<const framework::Error*>(&failure)) {
        auto trace = boost::stacktrace::to_string(own->trace());
        if (!trace.empty()) {
            out += '\n';
            out += trace;
            if (out.back() == '\n') out.pop_back();
        }
    }
    if (const auto* nested = dynamic_cast<const std::nested_exception*>(&failure); nested && nested->nested_ptr()) {
        try {
            nested->rethrow_nested();
        } catch (const std::exception& cause) {
            out += "\nCaused by: ";
            append_failure(out, cause);
        } catch (...) {
            out += "\nCaused by: unknown failure";
        }
    }
}

void attached(const Logger& logger, Level level, std::string_view text, const std::exception& failure) {
    if (!logger || !logger->should_log(level)) return;
    logger->log(level, "{}", describe(text, failure));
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

std::string describe(std::string_view text, const std::exception& failure) {
    std::string out(text);
    out += '\n';
    append_failure(out, failure);
    return out;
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
