/*
 * Tests logging by what reaches its two outputs: the console, read by capturing standard output
 * around a body, and the in-memory capture, which records lines while it exists. Console lines are
 * queued, so they must be flushed before they are read; console_lines() flushes on both sides of
 * the body. The level is shared by the whole process, and the fixture resets it around its tests.
 * Failure types declared here, with and without a trace, feed the checks on how an exception and
 * its causes become text. The shutdown check runs in a child process, as it replaces standard
 * output.
 */
#include "framework/log/log.hpp"

#include "framework/config/config.hpp"
#include "framework/error.hpp"
#include "framework/failures.hpp"
#include "framework/http/errors.hpp"
#include "framework/json/errors.hpp"

#include <gtest/gtest.h>

#include <pthread.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

namespace flog = framework::log;
using Line = flog::CaptureSink::Line;

namespace {

// The level is reset on both sides because some tests change it, and one left at warn would hide
// the info lines that other tests count.
class LogTest : public ::testing::Test {
protected:
    void SetUp() override { flog::set_level(spdlog::level::info); }
    void TearDown() override { flog::set_level(spdlog::level::info); }
};

// getline drops the line feed and adds no empty line after the last one: "a\nb\n" gives two
// entries, an empty text none.
std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// What the console got while `body` ran, every queued line written out.
template <class F>
std::vector<std::string> console_lines(F body) {
    // Lines still queued from earlier code must go out before the capture starts, or they would be
    // counted as the body's.
    flog::flush();
    ::testing::internal::CaptureStdout();
    body();
    // Without this, the capture could end while lines of the body still wait in the queue.
    flog::flush();
    return split_lines(::testing::internal::GetCapturedStdout());
}

}  // namespace

namespace otp {
// Derives from the traced base, so its description goes on with stack frames. The namespace is
// part of the expected type name, otp::Failure.
class Failure : public framework::TracedError {
public:
    using framework::TracedError::TracedError;
};
// A failure used for control flow, like a downstream's answer.
class Rejected : public framework::Error {
public:
    using framework::Error::Error;
};
}  // namespace otp

TEST_F(LogTest, ConsoleLineHasTimeLevelCategoryThreadAndText) {
    auto logger = flog::get("infrastructure.filter.HeadersFilter");
    // Logged on a thread of its own, so the name set there ends with that thread. The text goes in
    // as an argument, which keeps its braces and percent sign from being read as a format.
    auto lines = console_lines([&] {
        std::thread([&] {
            flog::set_thread_name("executor-thread-1");
            logger->info("{}", "Headers: {a=1} 100% {}");
        }).join();
    });
    ASSERT_EQ(lines.size(), 1u);
    static const std::regex form(
        R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d,\d{3} INFO  \[infrastructure\.filter\.HeadersFilter\] \(executor-thread-1\) Headers: \{a=1\} 100% \{\})");
    EXPECT_TRUE(std::regex_match(lines[0], form)) << lines[0];
}

TEST_F(LogTest, ControlCharactersAreEscapedAndTextIsValidUtf8) {
    auto logger = flog::get("infrastructure.cache.AccountCache");
    // `shown` is expected alike on the console, in the capture and from escape(). Invalid input
    // becomes U+FFFD (EF BF BD): one per byte in the surrogate row, but a single one for the cut
    // sequence E2 82. Backslashes already in the text are not doubled, as the last row shows.
    const struct {
        const char* name;
        std::string value;
        std::string shown;
    } cases[] = {
        {"line feed", "SES01\n2026-12-21 19:37:07,123 INFO  [x] (y) forged",
         "SES01\\n2026-12-21 19:37:07,123 INFO  [x] (y) forged"},
        {"carriage return", "a\rb", "a\\rb"},
        {"CRLF", "a\r\nb", "a\\r\\nb"},
        {"tab, which never starts a line", "[PRV RQ: T\t1] a\tb", "[PRV RQ: T\t1] a\tb"},
        {"NUL", std::string("a\0b", 3), "a\\u0000b"},
        {"escape", "\x1b[31mred", "\\u001b[31mred"},
        {"DEL",
         "a\x7f"
         "b",
         "a\\u007fb"},
        {"U+0085",
         "a\xC2\x85"
         "b",
         "a\\u0085b"},
        {"U+2028",
         "a\xE2\x80\xA8"
         "b",
         "a\\u2028b"},
        {"U+2029",
         "a\xE2\x80\xA9"
         "b",
         "a\\u2029b"},
        {"Latin-1 byte", "caf\xE9", "caf\xEF\xBF\xBD"},
        {"cut sequence",
         "a\xE2\x82"
         "b",
         "a\xEF\xBF\xBD"
         "b"},
        {"sequence cut at the end", "a\xC3", "a\xEF\xBF\xBD"},
        {"overlong", "\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"surrogate", "\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"above U+10FFFF", "\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"accents and symbols", "Operación sin conexión: 15 €, ñandú \xF0\x9F\x98\x80",
         "Operación sin conexión: 15 €, ñandú \xF0\x9F\x98\x80"},
        {"plain ASCII", R"([PRV RQ r1: x] {"a":"b\"c\\n"} 100% {})", R"([PRV RQ r1: x] {"a":"b\"c\\n"} 100% {})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        flog::CaptureSink capture;
        const auto lines = console_lines([&] { logger->info("{}", c.value); });
        ASSERT_EQ(lines.size(), 1u);
        // The ") " in front closes the thread name, so the match covers the message from its first
        // character.
        EXPECT_TRUE(lines[0].ends_with(") " + c.shown)) << lines[0];
        EXPECT_EQ(capture.messages(), std::vector<std::string>{c.shown});
        EXPECT_EQ(flog::escape(c.value), c.shown);
    }
}

TEST_F(LogTest, LargeTextsAreWrittenWholeAndEscapedAsShortOnes) {
    // Texts past a few MiB, with characters of every width across any boundary a writer may cut at.
    auto logger = flog::get("infrastructure.cache.AccountCache");
    // Appends whole units, so no character is cut, and the result may pass `bytes` by less than
    // one unit.
    const auto repeated = [](std::string_view unit, std::size_t bytes) {
        std::string out;
        while (out.size() < bytes) out += unit;
        return out;
    };
    // The short prefixes shift the characters off round offsets: after "ab" the four-byte ones
    // begin at 2, 6, 10, so a cut at a multiple of four falls inside one. Escaping also grows the
    // text: U+0085 goes from two bytes to six, so 3 MiB become 9.
    const struct {
        const char* name;
        std::string value;
    } cases[] = {
        {"ASCII", repeated("d", 3u << 20)},
        {"U+0085", repeated("\xC2\x85", 3u << 20)},
        {"accents after one byte", "a" + repeated("\xC3\xA9", 3u << 20)},
        {"four-byte characters", "ab" + repeated("\xF0\x9F\x98\x80", 3u << 20)},
        {"cut sequences and controls", repeated("\xE2\x82\n\x1b\xED\xA0\x80z", 3u << 20)},
        {"stray continuation bytes", repeated("\x80", 3u << 20)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto lines = console_lines([&] { logger->info("{}", c.value); });
        ASSERT_EQ(lines.size(), 1u);
        const std::string shown = flog::escape(c.value);
        ASSERT_GT(lines[0].size(), shown.size());
        // Counts back from the end by the text and the two characters of ") ". The result is a
        // plain bool, so a failure does not print megabytes.
        EXPECT_TRUE(lines[0].compare(lines[0].size() - shown.size() - 2, std::string::npos, ") " + shown) == 0);
    }
}

TEST_F(LogTest, MultiLineTextsKeepTheirLayoutOnly) {
    auto logger = flog::get("infrastructure.filter.HeadersFilter");
    const auto lines = console_lines([&] {
        // The three bare line feeds make four lines. The one inside the note was escaped
        // beforehand and stays text, while the carriage return and the bad byte are replaced by
        // multiline() itself.
        flog::multiline(logger, spdlog::level::info,
                        "[PRV RQ: r1] \n Headers: \nX-Note: " + flog::escape("a\nb") + "\n\tindented\rcarriage \xFF");
    });
    EXPECT_EQ(lines.size(), 4u);
    EXPECT_TRUE(lines[0].ends_with(") [PRV RQ: r1] ")) << lines[0];
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.end()),
              (std::vector<std::string>{" Headers: ", "X-Note: a\\nb", "\tindented\\rcarriage \xEF\xBF\xBD"}));

    // A failure: text and messages escaped, its parts on lines of their own.
    const otp::Rejected top("refused\nforged", std::make_exception_ptr(std::runtime_error("closed\r\nforged")));
    // Only the breaks between the parts are real line feeds; those in the title and the messages
    // show as a backslash and an n.
    EXPECT_EQ(flog::describe("Fallo\n", top),
              "Fallo\\n\notp::Rejected: refused\\nforged\nCaused by: std::runtime_error: closed\\r\\nforged");
    // The line's own text keeps its tabs (a trace id's); messages escape them.
    EXPECT_EQ(flog::describe("[ERROR: T\t1] Fallo", std::runtime_error("a\tb")),
              "[ERROR: T\t1] Fallo\nstd::runtime_error: a\\tb");
    // The start-up report keeps one problem per line.
    const framework::config::ConfigValidationError report({"first\tproblem", "second\nproblem"});
    // The breaks and tabs that the report puts between problems survive, while those within a
    // problem are escaped.
    EXPECT_EQ(flog::describe("Failed to start application", report),
              "Failed to start application\nframework::config::ConfigValidationError: "
              "Configuration validation failed:\n\tfirst\\tproblem\n\tsecond\\nproblem");
}

TEST_F(LogTest, LevelWordsArePaddedToFive) {
    // At info the trace and debug lines would not be written, and the count below would be two
    // short.
    flog::set_level(spdlog::level::trace);
    auto logger = flog::get("Main");
    const std::vector<std::pair<spdlog::level::level_enum, std::string>> cases = {
        {spdlog::level::trace, "TRACE [Main]"}, {spdlog::level::debug, "DEBUG [Main]"},
        {spdlog::level::info, "INFO  [Main]"},  {spdlog::level::warn, "WARN  [Main]"},
        {spdlog::level::err, "ERROR [Main]"},   {spdlog::level::critical, "FATAL [Main]"},
    };
    auto lines = console_lines([&] {
        for (const auto& [level, word] : cases) logger->log(level, "{}", "x");
    });
    ASSERT_EQ(lines.size(), cases.size());
    // The time takes 23 characters and a blank, so the level word starts at 24. INFO and WARN get
    // an extra blank, which keeps the bracket in the same column.
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(lines[i].substr(24, cases[i].second.size()), cases[i].second) << lines[i];
}

TEST_F(LogTest, EachLineShowsTheThreadThatLoggedIt) {
    auto logger = flog::get("infrastructure.Worker");
    constexpr int per_thread = 200;
    auto lines = console_lines([&] {
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([&, t] {
                flog::set_thread_name("worker-" + std::to_string(t));
                for (int i = 0; i < per_thread; ++i) logger->info("{}", "from " + std::to_string(t));
            });
        for (auto& t : threads) t.join();
    });
    ASSERT_EQ(lines.size(), 4u * per_thread);
    for (const auto& line : lines) {
        auto at = line.find("(worker-");
        ASSERT_NE(at, std::string::npos) << line;
        // "(worker-" is 8 characters long, so at + 8 is the thread's digit, a single one as the
        // threads run from 0 to 3. The message ends with the same digit, so a line shown under
        // another thread's name fails.
        EXPECT_EQ(line.substr(at + 8, 1), line.substr(line.size() - 1)) << line;
    }
}

TEST_F(LogTest, LinesKeepTheOrderInWhichTheyWereLogged) {
    auto logger = flog::get("infrastructure.Worker");
    constexpr int threads_n = 6, per_thread = 3000;
    auto lines = console_lines([&] {
        std::vector<std::thread> threads;
        for (int t = 0; t < threads_n; ++t)
            threads.emplace_back([&, t] {
                for (int i = 0; i < per_thread; ++i) logger->info("{} {}", t, i);
            });
        for (auto& t : threads) t.join();
        // A line logged after another one's thread ended comes after it.
        std::thread([&] { logger->info("{}", "handed over"); }).join();
        logger->info("{}", "last");
    });
    ASSERT_EQ(lines.size(), std::size_t(threads_n) * per_thread + 2);
    // Holds the number due next from each thread. Lines of different threads may mix freely, but
    // the numbers of one thread must run 0, 1, 2 with no gap or repeat.
    std::vector<int> next(threads_n, 0);
    for (std::size_t n = 0; n + 2 < lines.size(); ++n) {
        const auto text = lines[n].substr(lines[n].rfind(") ") + 2);
        // stoi stops at the blank: "3 17" gives thread 3, whose due number must then be 17.
        const int t = std::stoi(text);
        ASSERT_EQ(text, std::to_string(t) + " " + std::to_string(next[t])) << lines[n];
        ++next[t];
    }
    EXPECT_TRUE(lines[lines.size() - 2].ends_with(") handed over"));
    EXPECT_TRUE(lines.back().ends_with(") last"));
}

TEST_F(LogTest, ThreadNameAlsoReachesTheSystemCutToFifteenBytes) {
    // Runs on a thread of its own, so the renaming does not touch the one that runs the tests.
    std::thread([] {
        flog::set_thread_name("vert.x-eventloop-thread-0");
        EXPECT_EQ(flog::thread_name(), "vert.x-eventloop-thread-0");
        char os[32] = {};
        pthread_getname_np(pthread_self(), os, sizeof os);
        // Linux keeps 16 bytes for a thread name, the last one a NUL, which leaves 15; the name
        // kept for the log stays whole.
        EXPECT_STREQ(os, "vert.x-eventloo");
        // A multi-byte character is not split.
        flog::set_thread_name("hilo-ejecución-1");
        pthread_getname_np(pthread_self(), os, sizeof os);
        // ó takes two bytes, so these 14 characters fill the 15 bytes.
        EXPECT_STREQ(os, "hilo-ejecuci\xC3\xB3n");
    }).join();
    // No log name is set on this thread, so the name comes from the system.
    std::thread([] {
        pthread_setname_np(pthread_self(), "unnamed-os");
        EXPECT_EQ(flog::thread_name(), "unnamed-os");
    }).join();
}

TEST_F(LogTest, AttachedFailureShowsTypeMessageAndTrace) {
    auto logger = flog::get("infrastructure.adapter.OtpAdapter");
    flog::CaptureSink capture;
    try {
        throw otp::Failure("sin conexión");
    } catch (const std::exception& e) {
        flog::error(logger, "Error al validar OTP", e);
    }
    try {
        throw std::invalid_argument("bad digits");
    } catch (const std::exception& e) {
        flog::warn(logger, "Aviso", e);
    }
    auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].level, spdlog::level::err);
    const auto& own = lines[0].message;
    // rfind with position 0 can match only at the start, so nothing may come before the title.
    EXPECT_EQ(own.rfind("Error al validar OTP\notp::Failure: sin conexión\n 0# ", 0), 0u) << own;  // then the trace
    EXPECT_NE(own.find(" 1# "), std::string::npos) << own;
    EXPECT_EQ(lines[1].level, spdlog::level::warn);
    EXPECT_EQ(lines[1].message, "Aviso\nstd::invalid_argument: bad digits");
}

namespace {
// Kept out of line so that the raise site stays a frame of its own, shared by all the threads.
[[gnu::noinline]] void fail_reading() { throw otp::Failure("sin conexión"); }
}  // namespace

TEST_F(LogTest, StacksLoggedFromManyThreadsAtOnceShareOneSymbolTable) {
    // The frames are looked up in one table for the process, one thread at a
    // time: the same raise site gives the same trace on every thread.
    auto logger = flog::get("infrastructure.adapter.OtpAdapter");
    flog::CaptureSink capture;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 20; ++i) {
                try {
                    fail_reading();
                } catch (const std::exception& e) {
                    flog::error(logger, "Error al validar OTP", e);
                }
            }
        });
    for (auto& t : threads) t.join();
    const auto messages = capture.messages();
    // Eight threads log 20 failures each. This has to stop the test on a mismatch, since
    // messages[0] is read next.
    ASSERT_EQ(messages.size(), 160u);
    // A second frame proves that there is a stack; without this check, equal texts that all lack
    // one would pass.
    EXPECT_NE(messages[0].find("\n 1# "), std::string::npos) << messages[0];
    for (const auto& m : messages) EXPECT_EQ(m, messages[0]);
}

TEST_F(LogTest, AttachedFailureFollowsNestedCauses) {
    std::string text;
    try {
        try {
            throw std::runtime_error("socket closed");
        } catch (...) {
            // Throws a type derived from both logic_error and std::nested_exception, which holds
            // the runtime_error being handled. The expected text names that type as libstdc++
            // does, so it depends on the standard library.
            std::throw_with_nested(std::logic_error("call failed"));
        }
    } catch (const std::exception& e) {
        text = flog::describe("Fallo", e);
    }
    EXPECT_NE(text.find("Fallo\nstd::_Nested_exception<std::logic_error>: call failed"), std::string::npos) << text;
    EXPECT_NE(text.find("\nCaused by: std::runtime_error: socket closed"), std::string::npos) << text;
}

TEST_F(LogTest, ControlFlowFailuresTakeNoTrace) {
    const otp::Rejected rejected("token rechazado");
    EXPECT_EQ(rejected.trace(), nullptr);
    EXPECT_EQ(flog::describe("Fallo", rejected), "Fallo\notp::Rejected: token rechazado");

    // The framework's own: answers and unreadable input are control flow, faults keep their stack.
    struct Case {
        std::string name;
        std::shared_ptr<const framework::Error> failure;
        bool traced;
    };
    const std::vector<Case> cases = {
        {"no route", std::make_shared<framework::http::NotFoundError>("x"), false},
        {"wrong method", std::make_shared<framework::http::MethodNotAllowedError>("x"), false},
        {"bad request", std::make_shared<framework::http::BadRequestError>("x"), false},
        {"JSON syntax", std::make_shared<framework::json::SyntaxError>("x"), false},
        {"JSON read", std::make_shared<framework::json::ReadError>("x"), false},
        {"general", std::make_shared<framework::GeneralError>("x"), true},
        {"missing value", std::make_shared<framework::MissingValueError>("x"), true},
        {"own traced", std::make_shared<otp::Failure>("x"), true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.failure->trace() != nullptr, c.traced) << c.name;
        if (c.traced) {
            // A trace object alone is not enough: it must hold frames.
            EXPECT_FALSE(c.failure->trace()->empty()) << c.name;
        }
    }
}

TEST_F(LogTest, AttachedFailurePrintsTheWholeCauseChain) {
    // The framework's own chain, reaching a library failure that has a nested one of its own.
    std::exception_ptr library;
    try {
        try {
            throw std::runtime_error("socket closed");
        } catch (...) {
            std::throw_with_nested(std::logic_error("read failed"));
        }
    } catch (...) {
        // Keeps the exception alive after its handlers end, so that it can serve as a cause below.
        library = std::current_exception();
    }
    const otp::Rejected middle("downstream refused", library);
    // make_exception_ptr stores a copy of `middle`, so the copy must carry its cause along. The
    // chain then runs from top through middle and the logic_error to "socket closed", four entries
    // in all.
    const otp::Rejected top("call failed", std::make_exception_ptr(middle));
    EXPECT_EQ(flog::describe("Fallo", top), "Fallo\notp::Rejected: call failed"
                                            "\nCaused by: otp::Rejected: downstream refused"
                                            "\nCaused by: std::_Nested_exception<std::logic_error>: read failed"
                                            "\nCaused by: std::runtime_error: socket closed");
    // A cause that is no std::exception.
    const otp::Rejected odd("odd", std::make_exception_ptr(42));
    // An int has no what() to call, so a fixed text takes its place.
    EXPECT_EQ(flog::describe("Fallo", odd), "Fallo\notp::Rejected: odd\nCaused by: unknown failure");
}

TEST_F(LogTest, AttachedFailureBelowTheLevelIsNotBuilt) {
    flog::CaptureSink capture;
    flog::info(flog::get("x"), "kept", std::runtime_error("r"));
    flog::set_level(spdlog::level::warn);
    flog::info(flog::get("x"), "dropped", std::runtime_error("r"));
    EXPECT_EQ(capture.messages(), std::vector<std::string>{"kept\nstd::runtime_error: r"});
}

TEST_F(LogTest, BuiltTextsAreBuiltOnlyWhenTheLineIsWritten) {
    auto capture = flog::capture();
    auto log = flog::get("test.LazyText");
    int built = 0;
    const auto text = [&] {
        ++built;
        return std::string("texto ") + std::to_string(built);
    };
    flog::debug(log, text);
    flog::trace(log, text);
    EXPECT_EQ(built, 0);
    flog::info(log, text);
    flog::warn(log, text);
    flog::error(log, text);
    // Three lines, three runs: the attached capture does not cause a second build of the same
    // text.
    EXPECT_EQ(built, 3);
    EXPECT_EQ(capture->messages(), (std::vector<std::string>{"texto 1", "texto 2", "texto 3"}));
    // The same debug call now passes the level and runs the builder, which ties the earlier zero
    // to the level.
    flog::set_level(spdlog::level::debug);
    flog::debug(log, text);
    EXPECT_EQ(built, 4);
}

TEST_F(LogTest, CaptureRecordsLinesFromEveryThreadWhileItLives) {
    auto a = flog::get("infrastructure.A");
    auto b = flog::get("infrastructure.B");
    EXPECT_EQ(a, flog::get("infrastructure.A"));
    // Logged before the capture exists, so it must be missing from it later.
    a->info("{}", "before");
    auto capture = flog::capture();
    {
        // Two captures live at once, and each must get all 4 × 250 lines. This one ends with the
        // block, while the outer one goes on recording.
        flog::CaptureSink second;
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([&] {
                for (int i = 0; i < 250; ++i) b->info("{}", "line");
            });
        for (auto& t : threads) t.join();
        EXPECT_EQ(second.count("line"), 1000u);
    }
    a->debug("{}", "too low");
    std::thread([&] {
        flog::set_thread_name("executor-thread-7");
        a->warn("{}", "warned");
    }).join();
    EXPECT_EQ(capture->count("line"), 1000u);
    EXPECT_FALSE(capture->contains("before"));
    EXPECT_FALSE(capture->contains("too low"));
    // The text is matched as a part, so "warn" is found in "warned"; the level has to agree too,
    // as the next line shows.
    EXPECT_TRUE(capture->contains(spdlog::level::warn, "infrastructure.A", "warn"));
    EXPECT_FALSE(capture->contains(spdlog::level::info, "infrastructure.A", "warn"));
    EXPECT_EQ(capture->lines("infrastructure.A"),
              (std::vector<Line>{{spdlog::level::warn, "infrastructure.A", "warned", "executor-thread-7"}}));
    capture->clear();
    EXPECT_TRUE(capture->lines().empty());
}

TEST_F(LogTest, LevelFromSettings) {
    // The words come in several letter cases, ALL counts as trace, and no value means that the
    // word is not a level.
    const std::vector<std::pair<std::string, std::optional<spdlog::level::level_enum>>> words = {
        {"OFF", spdlog::level::off},
        {"FATAL", spdlog::level::critical},
        {"ERROR", spdlog::level::err},
        {"WARN", spdlog::level::warn},
        {"warning", spdlog::level::warn},
        {"Info", spdlog::level::info},
        {"DEBUG", spdlog::level::debug},
        {"TRACE", spdlog::level::trace},
        {"ALL", spdlog::level::trace},
        {"LOUD", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [word, level] : words) EXPECT_EQ(flog::parse_level(word), level) << word;

    // Made before init(), so that it also records the line init() logs about the unknown word.
    flog::CaptureSink capture;
    auto logger = flog::get("infrastructure.Levels");
    // `logger` was handed out before this call, so the new level must reach existing loggers; the
    // one asked for later must start with it as well.
    flog::init(framework::config::Config::of({{"quarkus.log.level", "WARN"}}));
    logger->info("{}", "hidden");
    logger->warn("{}", "shown");
    EXPECT_EQ(flog::get("infrastructure.LevelsLater")->level(), spdlog::level::warn);
    // With no setting the level returns to INFO instead of keeping the WARN of the call before.
    flog::init(framework::config::Config::of({}));
    EXPECT_EQ(flog::level(), spdlog::level::info);
    flog::init(framework::config::Config::of({{"quarkus.log.level", "LOUD"}}));
    EXPECT_EQ(flog::level(), spdlog::level::info);
    EXPECT_EQ(capture.messages(),
              (std::vector<std::string>{"shown", "Unknown log level \"LOUD\" in quarkus.log.level; using INFO"}));
}

TEST_F(LogTest, FullQueueBlocksInsteadOfDropping) {
    // More lines than the queue holds, from several threads at once.
    auto logger = flog::get("infrastructure.Flood");
    // 100,000 lines in all: a queue that dropped what it could not hold would leave the count
    // below short.
    constexpr int threads_n = 4, per_thread = 25'000;
    auto lines = console_lines([&] {
        std::vector<std::thread> threads;
        for (int t = 0; t < threads_n; ++t)
            threads.emplace_back([&] {
                for (int i = 0; i < per_thread; ++i) logger->info("{}", "flood");
            });
        for (auto& t : threads) t.join();
    });
    EXPECT_EQ(lines.size(), std::size_t(threads_n) * per_thread);
}

TEST(LogShutdown, QueuedLinesAreWrittenAndLaterOnesGoOutDirectly) {
    // The threadsafe style starts the test program anew for the child, instead of going on from a
    // plain fork in which the parent's other threads would not exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child exits with 0 only if the file holds the 5000 queued lines plus the one logged
    // after shutdown, which must come last. 1 means wrong lines, and 2 that standard output could
    // not be redirected. The file is read back only after the log and stdio are both flushed, as
    // lines left in either buffer would be missing.
    EXPECT_EXIT(
        {
            auto path = std::filesystem::temp_directory_path() / ("log-test-" + std::to_string(::getpid()));
            if (!std::freopen(path.c_str(), "w", stdout)) std::_Exit(2);
            auto logger = flog::get("infrastructure.Stop");
            for (int i = 0; i < 5000; ++i) logger->info("{}", "queued");
            flog::shutdown();
            logger->info("{}", "after");
            flog::shutdown();  // twice is harmless
            flog::flush();
            std::fflush(stdout);
            std::ifstream in(path);
            std::stringstream text;
            text << in.rdbuf();
            std::filesystem::remove(path);
            auto lines = split_lines(text.str());
            bool ok = lines.size() == 5001 && lines.back().ends_with(") after");
            std::_Exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}
