#pragma once
// Logging of the services, on spdlog: one console line per message,
//   "2026-12-21 19:37:07,123 INFO  [infrastructure.filter.HeadersFilter] (executor-thread-1) text"
// A text never starts a console line of its own: control characters in it
// other than tab are written escaped and bytes that are not UTF-8 as U+FFFD
// (see escape).
// Only the layout of a multi-line text built on purpose (a failure with its
// stack, `multiline`) keeps its line feeds.
// Loggers are named by the full category of their class. A line is formatted
// once, on the thread that logs it (so it shows that thread's name), into that
// thread's own buffer (a large one into blocks of its own); one background
// writer takes the buffers, merges them by the lines' time stamps and writes
// whole batches to standard output (under load, the lines of up to a
// millisecond in one write; on a pipe, writes of whole lines of at most
// PIPE_BUF bytes). Each thread's lines keep their order; lines of different
// threads logged within about a millisecond of each other may not. The
// pending text is bounded (8 MiB, the line being appended counted): a thread
// waits while the console makes progress. Lines are dropped, counted, and the
// count written once the console takes lines again, only when it has taken
// nothing for a while (a pipe nobody reads): a quarter of a second on an
// event-loop thread, which so never waits long, a second on others.
// bench/log_throughput.cpp measures the cost.
//
//   static const auto log = framework::log::get("infrastructure.filter.HeadersFilter");
//   log->info("{}", text);                           // pre-built texts as arguments
//   framework::log::error(log, "Failed to read", e);  // text + failure type, message, stack
//   framework::log::info(log, [&] { return buildText(); });  // built only when INFO is on
//
// `get` works before `init`: lines are written at INFO until `init` applies
// the configured level. `shutdown` (also run at exit) writes out what is
// pending for as long as the console takes it (a few seconds at most when it
// takes nothing); later lines are written synchronously.
#include <spdlog/spdlog.h>

#include <concepts>
#include <cstddef>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace framework::config {
class Config;
}  // namespace framework::config

namespace framework::log {

using Logger = std::shared_ptr<spdlog::logger>;
using Level = spdlog::level::level_enum;

// Applies `quarkus.log.level` (OFF, FATAL, ERROR, WARN, WARNING, INFO, DEBUG,
// TRACE, ALL; any case; default INFO). An unknown word keeps INFO and warns.
void init(const framework::config::Config& config);
// The level for every logger, now and later.
void set_level(Level level);
Level level();
// Level of a level word as above; nothing when it is not one.
std::optional<Level> parse_level(std::string_view word);

// The logger of a category, created once and cached; thread-safe.
Logger get(std::string_view category);

// The console line format, for any extra sink.
std::unique_ptr<spdlog::formatter> make_formatter();

// Writes out every queued line (waits until they are out, or until the
// console has taken nothing for a second; an event-loop thread never waits).
void flush();
// Flushes and stops the background thread; later lines go out synchronously.
void shutdown();

// Names the calling thread in log lines (and, cut to 15 characters, for the
// OS, so thread dumps show it). Threads never named show their OS name.
void set_thread_name(std::string name);
// The calling thread's name as log lines show it.
std::string thread_name();
// Marks the calling thread as an event-loop thread: from now on it never
// waits on the console (see above). Called by each event loop's thread.
void mark_event_loop_thread() noexcept;

// "<text>\n<demangled type>: <message>", then the stack trace when the
// failure keeps one (framework::TracedError), then "Caused by: ..." for each
// cause in turn (framework::Error::cause, else std::nested_exception). The
// text is escaped as `escape` does, the messages with their tabs escaped too
// (the start-up report lays its problems out with tabs); the line feeds
// between the parts are real.
std::string describe(std::string_view text, const std::exception& failure);
// Log `text` with the failure attached (see describe).
void error(const Logger& logger, std::string_view text, const std::exception& failure);
void warn(const Logger& logger, std::string_view text, const std::exception& failure);
void info(const Logger& logger, std::string_view text, const std::exception& failure);

// A value as log lines show it: line feed and carriage return as "\n" and
// "\r", other control characters (C0, DEL, C1, U+2028, U+2029) as "\u001b"
// and the like, each byte sequence that is not UTF-8 as U+FFFD. Printable
// text, accents included, and tabs (a tab never starts a line) stay as they are.
std::string escape(std::string_view value);
// The same, appended to `out`.
void escape_into(std::string& out, std::string_view value);
// Logs a text whose line feeds are its layout: every value put into it must
// have gone through `escape`. Other control characters are still escaped.
void multiline(const Logger& logger, Level level, std::string_view text);

// Lines whose text costs work to build: `build` runs only when the line will
// be written at that level.
template <class Build>
concept TextBuilder = std::invocable<Build&> && std::convertible_to<std::invoke_result_t<Build&>, std::string_view>;

template <TextBuilder Build>
void at(const Logger& logger, Level level, Build&& build) {
    // As it was built: no formatting pass, no copy.
    if (logger->should_log(level)) logger->log(level, spdlog::string_view_t(std::string_view(build())));
}
template <TextBuilder Build>
void trace(const Logger& logger, Build&& build) {
    at(logger, Level::trace, build);
}
template <TextBuilder Build>
void debug(const Logger& logger, Build&& build) {
    at(logger, Level::debug, build);
}
template <TextBuilder Build>
void info(const Logger& logger, Build&& build) {
    at(logger, Level::info, build);
}
template <TextBuilder Build>
void warn(const Logger& logger, Build&& build) {
    at(logger, Level::warn, build);
}
template <TextBuilder Build>
void error(const Logger& logger, Build&& build) {
    at(logger, Level::err, build);
}

// Test hook: while a CaptureSink lives, every line that passes its logger's
// level is also recorded here, synchronously, on the thread that logged it
// (no waiting for the background writer). Thread-safe; several may live at once.
//
//   framework::log::CaptureSink capture;
//   run_the_code();
//   EXPECT_TRUE(capture.contains(spdlog::level::info, "infrastructure.X", "texto"));
//
// Lower the level with set_level(spdlog::level::debug) to see debug lines.
class CaptureSink {
public:
    struct Line {
        Level level;
        std::string category;
        std::string message;
        std::string thread;
        bool operator==(const Line&) const = default;
    };

    CaptureSink();
    ~CaptureSink();
    CaptureSink(const CaptureSink&) = delete;
    CaptureSink& operator=(const CaptureSink&) = delete;

    std::vector<Line> lines() const;
    // Lines of one category.
    std::vector<Line> lines(std::string_view category) const;
    // Messages only, in order.
    std::vector<std::string> messages() const;
    // Whether some line has this level and category and contains `part`.
    bool contains(Level level, std::string_view category, std::string_view part) const;
    // Whether some line contains `part`.
    bool contains(std::string_view part) const;
    std::size_t count(std::string_view part) const;
    void clear();

    // Called by the loggers.
    void record(Line line);

private:
    mutable std::mutex mutex_;
    std::vector<Line> lines_;
};

// A new capture, recording until it is destroyed.
std::unique_ptr<CaptureSink> capture();

}  // namespace framework::log
