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
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <numeric>
#include <span>
#include <thread>
#include <typeinfo>

namespace framework::log {
namespace {

using Clock = std::chrono::steady_clock;

// Lines waiting for the writer; while it is full, callers wait (see Writer).
constexpr std::size_t max_pending_bytes = 8u << 20;

struct Lines;

// What the log keeps for a thread: made on its first use and ended by a
// pthread key's destructor, which runs after the thread's thread_local
// destructors (and never for the main thread, whose static destructors run
// last), so a line logged from any of them still finds it.
struct ThisThread {
    bool known = false;
    bool event_loop = false;  // never waits on the console
    bool own_layout = false;  // the line being logged keeps its line feeds and tabs (multiline)
    std::string name;
    std::unique_ptr<spdlog::formatter> head;  // a console line up to its text
    spdlog::memory_buf_t head_text;
    Lines* lines = nullptr;  // its buffer at the writer, made on its first line
};
thread_local ThisThread* this_thread_state = nullptr;  // a plain pointer: readable in every destructor
void end_thread(void* state);

ThisThread& this_thread() {
    static const pthread_key_t key = [] {
        pthread_key_t k{};
        if (pthread_key_create(&k, end_thread) != 0) std::abort();
        return k;
    }();
    if (this_thread_state == nullptr) {
        this_thread_state = new ThisThread;
        pthread_setspecific(key, this_thread_state);
    }
    return *this_thread_state;
}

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
    ThisThread& self = this_thread();
    if (!self.known) {
        char buf[64] = {};
        if (pthread_getname_np(pthread_self(), buf, sizeof buf) != 0) buf[0] = '\0';
        self.name = buf;
        self.known = true;
    }
    return self.name;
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

constexpr const char* head_pattern = "%Y-%m-%d %H:%M:%S,%e %Q [%n] (%N) ";

// A formatter of the console line's pattern; `eol` ends each line.
std::unique_ptr<spdlog::formatter> new_formatter(std::string pattern, std::string eol) {
    auto f = std::make_unique<spdlog::pattern_formatter>(spdlog::pattern_time_type::local, std::move(eol));
    f->add_flag<LevelFlag>('Q').add_flag<ThreadFlag>('N').set_pattern(std::move(pattern));
    return f;
}


// The start of a console line, up to its text, in the thread's own buffer.
std::string_view format_head(ThisThread& self, const spdlog::details::log_msg& msg) {
    if (!self.head) self.head = new_formatter(head_pattern, "");
    self.head_text.clear();
    self.head->format(msg, self.head_text);
    return {self.head_text.data(), self.head_text.size()};
}

// Bytes of text to be written, in order: parts of a batch, or of a line as it was built.
struct Piece {
    const char* data;
    std::size_t size;
};

std::size_t total_size(std::span<const Piece> pieces) {
    std::size_t n = 0;
    for (const auto& p : pieces) n += p.size;
    return n;
}

std::size_t count_lines(const char* data, std::size_t size) {
    return static_cast<std::size_t>(std::count(data, data + size, '\n'));
}

// Line feeds in the pieces after their first `skip` bytes.
std::size_t count_lines(std::span<const Piece> pieces, std::size_t skip) {
    std::size_t n = 0;
    for (const auto& p : pieces) {
        const std::size_t from = std::min(skip, p.size);
        skip -= from;
        n += static_cast<std::size_t>(std::count(p.data + from, p.data + p.size, '\n'));
    }
    return n;
}

// Standard output as it is when a batch is written (tests redirect it). A
// pipe or terminal is written through a non-blocking open file of its own
// (others sharing the descriptor keep theirs) and a socket with non-blocking
// sends, so a console nobody reads can only make the writer wait as long as
// the caller allows. Files and /dev/null take plain writes. On a pipe each
// write is whole lines of at most PIPE_BUF bytes, which the kernel never
// mixes with another writer's; a longer line goes alone.
// Used under Writer's console mutex only.
class Console {
public:
    Console() = default;
    ~Console() { close_reopened(); }
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;

    // Writes the pieces in order; gives up once `patience()` passes with
    // nothing taken (zero: one try). `progress()` is called each time the
    // console takes bytes. Returns the bytes written.
    template <class Patience, class Progress>
    std::size_t write(std::span<const Piece> pieces, Patience patience, Progress progress) {
        const Target target = refresh();
        Cursor at;
        std::size_t done = 0;
        auto last_progress = Clock::now();
        iovec iov[max_iov];
        while (at.piece < pieces.size()) {
            const int count = target.pipe ? whole_lines(pieces, at, iov) : gather(pieces, at, iov);
            ssize_t n = 0;
            if (target.kind == Kind::Socket) {
                msghdr m{};
                m.msg_iov = iov;
                m.msg_iovlen = static_cast<std::size_t>(count);
                n = ::sendmsg(fd_, &m, MSG_DONTWAIT);
            } else {
                n = ::writev(fd_, iov, count);
            }
            if (n > 0) {
                done += static_cast<std::size_t>(n);
                advance(pieces, at, static_cast<std::size_t>(n));
                last_progress = Clock::now();
                progress();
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
    struct Target {
        Kind kind;
        bool pipe;
    };
    struct Cursor {
        std::size_t piece = 0, at = 0;
    };
    static constexpr int max_iov = 64;
    static constexpr std::size_t max_write = 1u << 20;  // a write's bytes, so a long one shows progress

    static void advance(std::span<const Piece> pieces, Cursor& c, std::size_t n) {
        while (n > 0) {
            const std::size_t step = std::min(n, pieces[c.piece].size - c.at);
            c.at += step;
            n -= step;
            if (c.at == pieces[c.piece].size) {
                ++c.piece;
                c.at = 0;
            }
        }
        while (c.piece < pieces.size() && pieces[c.piece].size == 0) ++c.piece;
    }

    static iovec slice(const Piece& p, std::size_t at, std::size_t size) {
        return {const_cast<char*>(p.data + at), size};
    }

    static int gather(std::span<const Piece> pieces, Cursor c, iovec* iov) {
        int n = 0;
        std::size_t bytes = 0;
        for (; c.piece < pieces.size() && n < max_iov && bytes < max_write; ++c.piece, c.at = 0) {
            const std::size_t size = std::min(pieces[c.piece].size - c.at, max_write - bytes);
            iov[n++] = slice(pieces[c.piece], c.at, size);
            bytes += size;
        }
        return n;
    }

    // Up to PIPE_BUF bytes ending at a line feed; else the line at `c`, to its line feed.
    static int whole_lines(std::span<const Piece> pieces, const Cursor start, iovec* iov) {
        int n = 0, whole = 0;
        std::size_t bytes = 0, last = 0;  // the first `whole` slices, the last cut to `last` bytes, end at a line feed
        for (Cursor c = start; c.piece < pieces.size() && n < max_iov && bytes < PIPE_BUF; ++c.piece, c.at = 0) {
            const std::size_t size = std::min(pieces[c.piece].size - c.at, PIPE_BUF - bytes);
            iov[n++] = slice(pieces[c.piece], c.at, size);
            bytes += size;
            const char* from = pieces[c.piece].data + c.at;
            if (const void* lf = ::memrchr(from, '\n', size)) {
                whole = n;
                last = static_cast<std::size_t>(static_cast<const char*>(lf) - from) + 1;
            }
        }
        if (whole > 0) {
            iov[whole - 1].iov_len = last;
            return whole;
        }
        n = 0;
        for (Cursor c = start; c.piece < pieces.size() && n < max_iov; ++c.piece, c.at = 0) {
            const char* from = pieces[c.piece].data + c.at;
            const std::size_t size = pieces[c.piece].size - c.at;
            const void* lf = std::memchr(from, '\n', size);
            iov[n++] = slice(pieces[c.piece], c.at,
                             lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - from) + 1 : size);
            if (lf) break;
        }
        return n;
    }

    Target refresh() {
        struct stat st {};
        if (::fstat(STDOUT_FILENO, &st) != 0) {
            fd_ = STDOUT_FILENO;
            return {Kind::Plain, false};
        }
        const bool pipe = S_ISFIFO(st.st_mode);
        if (reopened_ >= 0 && st.st_dev == dev_ && st.st_ino == ino_) {
            fd_ = reopened_;
            return {Kind::Reopened, pipe};
        }
        close_reopened();
        fd_ = STDOUT_FILENO;
        if (S_ISSOCK(st.st_mode)) return {Kind::Socket, false};
        if (!pipe && !(S_ISCHR(st.st_mode) && ::isatty(STDOUT_FILENO))) return {Kind::Plain, false};
        int fd = ::open("/proc/self/fd/1", O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (fd < 0) return {Kind::Plain, pipe};
        reopened_ = fd_ = fd;
        dev_ = st.st_dev;
        ino_ = st.st_ino;
        return {Kind::Reopened, pipe};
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

// A line whose text is this long or longer is kept as it was built, in
// blocks of its own, and written from there; shorter ones are copied into
// their thread's buffer.
constexpr std::size_t large_text = 16u << 10;
constexpr std::size_t large_block = 1u << 20;  // text escaped per block: no block is reallocated far past its use
using LargeLine = std::vector<std::string>;

// A console line of a large text: the head, the text in blocks, the line feed.
LargeLine build_large(std::string_view head, std::string_view text, bool plain, bool own_layout) {
    LargeLine line;
    if (plain) {
        std::string& one = line.emplace_back();
        one.reserve(head.size() + text.size() + 1);
        one.append(head).append(text) += '\n';
        return line;
    }
    line.emplace_back(head);
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = std::min(text.size(), at + large_block);
        // Blocks start where a character may start: each escapes as within the whole text.
        for (int k = 0; k < 3 && end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80; ++k)
            ++end;
        std::string& block = line.emplace_back();
        block.reserve(end - at);
        append_escaped(block, text.substr(at, end - at), own_layout);
        at = end;
    }
    line.back() += '\n';
    return line;
}

std::size_t line_size(const LargeLine& line) {
    std::size_t n = 0;
    for (const auto& b : line) n += b.size();
    return n;
}

struct Mark {
    std::int64_t time;
    std::size_t end;  // where the line ends in its buffer's text (a large line: where the text was)
    bool large;       // the next of the buffer's large lines
};

// One thread's lines not yet taken by the writer.
struct Lines {
    std::mutex mutex;
    std::string text;  // lines shorter than large_text, one after the other
    std::vector<LargeLine> large;
    std::vector<Mark> marks;
    std::size_t bytes = 0;  // of text and large lines
    bool retired = false;   // its thread ended: the writer drops it once empty
};

void end_thread(void* state) {
    auto* self = static_cast<ThisThread*>(state);
    if (self->lines != nullptr) {
        std::lock_guard lock(self->lines->mutex);
        self->lines->retired = true;
    }
    this_thread_state = nullptr;  // a line from a later destructor makes the state again
    delete self;
}

std::int64_t steady_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// One background thread writes whole batches of formatted lines to standard
// output: callers only format and append, and the writer pays one write per
// batch instead of a hand-over and a flush per line.
//
// Each thread appends to a buffer of its own, which only the writer shares
// (many threads logging at once would otherwise queue on one lock). The
// writer takes every buffer in turn and merges what it took by the lines'
// time stamps. Each thread's lines stay in their order. Lines of different
// threads are in time order within a batch, not across batches: a line is
// stamped before it is formatted and appended, so one stamped shortly before
// a line of another thread (by up to the time it took to get to its buffer,
// and to take the buffers) can be written after it.
//
// The pending text is bounded, the line being appended counted: a line that
// does not fit waits for the writer to take what is pending (one larger than
// the bound goes in once that has been taken). A line is dropped only when
// the console has taken nothing for a while: `event_loop_patience` on an
// event-loop thread (so an event loop never waits long on a console nobody
// reads), `stall_patience` on others. The count of dropped lines is written
// once the writer gets a batch out again. `stop` drains for as long as the
// console takes lines (at most `stop_patience` without progress, `stop_limit`
// in all).
class Writer {
public:
    Writer() : thread_([this] { run(); }) {}

    // Appends a line shorter than large_text, about `size` bytes, which
    // `fill` appends to a text.
    template <class Fill>
    void append(ThisThread& self, std::size_t size, std::int64_t time, Fill fill) {
        const auto alone = [&] {
            std::string line;
            fill(line);
            return line;
        };
        enqueue(
            self, size,
            [&](Lines& own) {
                const std::size_t before = own.text.size();
                fill(own.text);
                own.marks.push_back({time, own.text.size(), false});
                return own.text.size() - before;
            },
            [&] {
                const std::string line = alone();
                drop_text(line.data(), line.size());
            },
            [&] {
                const std::string line = alone();
                const Piece piece{line.data(), line.size()};
                write_now(self, {&piece, 1});
            });
    }

    // Appends a large line, as it was built.
    void append(ThisThread& self, LargeLine line, std::int64_t time) {
        const std::size_t size = line_size(line);
        enqueue(
            self, size,
            [&](Lines& own) {
                own.large.push_back(std::move(line));
                own.marks.push_back({time, own.text.size(), true});
                return size;
            },
            [&] {
                for (const auto& b : line) drop_text(b.data(), b.size());
            },
            [&] {
                std::vector<Piece> pieces;
                for (const auto& b : line) pieces.push_back({b.data(), b.size()});
                write_now(self, pieces);
            });
    }

    // Returns once every line appended before the call is written (or given
    // up on); an event-loop thread does not wait.
    void flush() {
        if (this_thread().event_loop) return;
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
    // Lines taken from one buffer, being merged.
    struct Run {
        std::string text;
        std::vector<LargeLine> large;
        std::vector<Mark> marks;
        std::size_t next = 0, next_large = 0;
    };

    // A line of about `size` bytes: `put` adds it to the thread's buffer and
    // says how many bytes it added; `drop` counts it when it cannot wait;
    // `write` writes it on the caller's thread once the writer has stopped.
    template <class Put, class Drop, class Write>
    void enqueue(ThisThread& self, std::size_t size, Put put, Drop drop, Write write) {
        if (!has_room(size) && !wait_for_space(self, size)) return drop();
        Lines& own = own_lines(self);
        bool first = false, stopped = false;  // first: the first line pending, the writer may be asleep
        {
            std::lock_guard lock(own.mutex);
            // Checked under the buffer's lock: the writer's last look at the buffers comes after.
            stopped = stopped_.load();
            if (!stopped) {
                const std::size_t added = put(own);
                own.bytes += added;
                first = pending_bytes_.fetch_add(added) == 0;  // before the writer can take it
            }
        }
        if (stopped) return write();
        if (first) wake();
    }

    void wake() {
        // Taking the lock first: the writer is then asleep, or has yet to look.
        { std::lock_guard lock(mutex_); }
        work_.notify_one();
    }

    // The calling thread's buffer, made on its first line.
    Lines& own_lines(ThisThread& self) {
        if (self.lines == nullptr) {
            auto lines = std::make_unique<Lines>();
            self.lines = lines.get();
            std::lock_guard lock(mutex_);
            buffers_.push_back(std::move(lines));
        }
        return *self.lines;
    }

    bool has_room(std::size_t size) const {
        const std::size_t pending = pending_bytes_.load();
        return pending == 0 || pending + size <= max_pending_bytes;
    }

    // Waits while the line does not fit; false when it is to be dropped.
    bool wait_for_space(const ThisThread& self, std::size_t size) {
        const auto patience = self.event_loop ? event_loop_patience : stall_patience;
        std::unique_lock lock(mutex_);
        const auto seen = rounds_;
        const auto fits = [&] {
            if (has_room(size) || stopped_.load()) return true;
            // Larger than the bound: in once what it found pending was taken,
            // one such line per take, so they do not pile up at once.
            if (size <= max_pending_bytes || rounds_ == seen || oversize_round_ == rounds_) return false;
            oversize_round_ = rounds_;
            return true;
        };
        for (;;) {
            if (fits()) return true;  // after the stop, written by the caller
            // Only a writer stuck on a console that takes nothing loses lines.
            const auto quiet = writing_ ? std::chrono::nanoseconds(steady_ns() - progress_.load()) : Clock::duration{};
            if (quiet >= patience) return false;
            space_.wait_for(lock, patience - quiet, fits);
        }
    }

    void drop_text(const char* data, std::size_t size) {
        dropped_.fetch_add(count_lines(data, size), std::memory_order_relaxed);
    }
    void drop_pieces(std::span<const Piece> pieces, std::size_t done) {
        dropped_.fetch_add(count_lines(pieces, done), std::memory_order_relaxed);
    }

    void stamp_progress() { progress_.store(steady_ns(), std::memory_order_relaxed); }

    // How long the writer may wait on the console now.
    std::chrono::milliseconds writer_patience() const {
        if (!stopping_flag_.load(std::memory_order_acquire)) return std::chrono::milliseconds::max();
        const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - stop_started_);
        const auto left = stop_limit - spent;
        return std::max(std::chrono::milliseconds(0), std::min(stop_patience, left));
    }

    // After the writer has stopped: written on the caller's thread.
    void write_now(ThisThread& self, std::span<const Piece> pieces) {
        const bool hurry = self.event_loop || stalled_now_.load(std::memory_order_relaxed);
        // An event loop waits on another thread's write only while the console takes lines.
        std::unique_lock lock(console_mutex_, std::defer_lock);
        if (self.event_loop) {
            if (!lock.try_lock_for(event_loop_patience)) return drop_pieces(pieces, 0);
        } else {
            lock.lock();
        }
        const auto patience = hurry ? std::chrono::milliseconds(0) : stop_patience;
        const std::size_t done = console_.write(pieces, [&] { return patience; }, [] {});
        if (done < total_size(pieces)) {
            drop_pieces(pieces, done);
            stalled_now_.store(true, std::memory_order_relaxed);
        } else {
            stalled_now_.store(false, std::memory_order_relaxed);
            report_dropped(self, [&] { return std::chrono::milliseconds(0); });
        }
    }

    // Writes how many lines were dropped, if any, once the console takes lines again.
    template <class Patience>
    void report_dropped(ThisThread& self, Patience patience) {
        const auto dropped = dropped_.exchange(0, std::memory_order_relaxed);
        if (dropped == 0) return;
        static const std::string category = "framework.log.Log";
        const std::string text =
            std::to_string(dropped) + " log lines were dropped: the console did not take them in time";
        const spdlog::details::log_msg msg(spdlog::string_view_t(category.data(), category.size()), spdlog::level::warn,
                                           spdlog::string_view_t(text.data(), text.size()));
        std::string line(format_head(self, msg));
        line.append(text) += '\n';
        const Piece piece{line.data(), line.size()};
        if (console_.write({&piece, 1}, patience, [this] { stamp_progress(); }) < line.size())
            dropped_.fetch_add(1, std::memory_order_relaxed);
    }

    // Moves every buffer's lines into `runs`; returns the bytes taken. Under mutex_.
    std::size_t take(std::vector<Run>& runs, std::size_t& used) {
        std::size_t taken = 0;
        used = 0;
        const auto take_from = [&](Lines& lines) {
            std::lock_guard lock(lines.mutex);
            if (lines.bytes > 0) {
                if (used == runs.size()) runs.emplace_back();
                Run& run = runs[used++];
                run.text.swap(lines.text);
                run.large.swap(lines.large);
                run.marks.swap(lines.marks);
                run.next = run.next_large = 0;
                taken += lines.bytes;
                lines.bytes = 0;
            } else if (lines.text.capacity() > kept_capacity) {
                std::string().swap(lines.text);  // a quiet thread keeps no large buffer
                std::vector<Mark>().swap(lines.marks);
            }
            return lines.retired;
        };
        std::vector<std::unique_ptr<Lines>> ended;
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

    // The runs' lines as pieces to write, in the order of their times: lines
    // of ordinary size copied into `batch` (unless one run holds them all),
    // large lines where they are.
    static void merge(std::vector<Run>& runs, std::size_t used, std::string& batch, std::vector<Piece>& pieces) {
        pieces.clear();
        const auto add = [&](const char* data, std::size_t size) {
            if (!pieces.empty() && pieces.back().data + pieces.back().size == data)
                pieces.back().size += size;
            else
                pieces.push_back({data, size});
        };
        const bool copy = used > 1;
        const auto add_line = [&](Run& run) {
            const Mark& mark = run.marks[run.next];
            if (mark.large) {
                for (const auto& b : run.large[run.next_large]) add(b.data(), b.size());
                ++run.next_large;
            } else {
                const std::size_t begin = run.next == 0 ? 0 : run.marks[run.next - 1].end;
                if (copy) {
                    const char* at = batch.data() + batch.size();  // stays put: reserved below
                    batch.append(run.text, begin, mark.end - begin);
                    add(at, mark.end - begin);
                } else {
                    add(run.text.data() + begin, mark.end - begin);
                }
            }
            ++run.next;
        };
        if (!copy) {
            while (runs[0].next < runs[0].marks.size()) add_line(runs[0]);
            return;
        }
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
            add_line(run);
            if (run.next < run.marks.size())
                std::push_heap(heap.begin(), heap.end(), later);
            else
                heap.pop_back();
        }
    }

    // Empties the runs and the batch for the next round; large lines and the
    // memory of a burst are given back.
    static void clear(std::vector<Run>& runs, std::size_t used, std::string& batch) {
        // Much larger than its last round's lines: it held a burst, whose memory goes.
        const auto release = [](std::string& text) {
            const bool burst = text.capacity() > kept_capacity && text.size() < text.capacity() / 4;
            if (burst)
                std::string().swap(text);
            else
                text.clear();
            return burst;
        };
        for (std::size_t i = 0; i < used; ++i) {
            if (release(runs[i].text)) std::vector<Mark>().swap(runs[i].marks);
            runs[i].marks.clear();
            runs[i].large.clear();
        }
        release(batch);
    }

    void run() {
        set_thread_name("log-writer");
        ThisThread& self = this_thread();
        std::string batch;
        std::vector<Run> runs;
        std::vector<Piece> pieces;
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
            stamp_progress();
            next_batch = Clock::now() + linger;
            lock.unlock();
            space_.notify_all();
            bool all_out = true;
            if (taken > 0) {
                merge(runs, used, batch, pieces);
                std::lock_guard console(console_mutex_);
                const std::size_t done =
                    console_.write(pieces, [&] { return writer_patience(); }, [this] { stamp_progress(); });
                all_out = done == taken;
                if (all_out)
                    report_dropped(self, [&] { return writer_patience(); });
                else
                    drop_pieces(pieces, done);
            }
            clear(runs, used, batch);
            lock.lock();
            written_ = round;
            writing_ = false;
            ++batches_;
            if (!all_out && stopping_) {
                // The console takes nothing and the service is stopping: give up the rest.
                take(runs, used);
                for (std::size_t i = 0; i < used; ++i) {
                    drop_text(runs[i].text.data(), runs[i].text.size());
                    dropped_.fetch_add(runs[i].large.size(), std::memory_order_relaxed);
                }
                clear(runs, used, batch);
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
            merge(runs, used, batch, pieces);
            {
                std::lock_guard console(console_mutex_);
                const std::size_t done = console_.write(pieces, [&] { return writer_patience(); }, [] {});
                if (done < total_size(pieces)) drop_pieces(pieces, done);
            }
            lock.lock();
        }
        written_ = ++rounds_;
        done_.notify_all();
        space_.notify_all();
    }

    static constexpr std::chrono::microseconds linger{1000};
    static constexpr std::size_t linger_bytes = 256u << 10;
    static constexpr std::size_t kept_capacity = 16u << 10;  // kept by a buffer whatever its use
    static constexpr std::chrono::milliseconds event_loop_patience{250};
    static constexpr std::chrono::milliseconds stall_patience{1000};
    static constexpr std::chrono::milliseconds stop_patience{1000};
    static constexpr std::chrono::milliseconds stop_limit{3000};

    mutable std::mutex mutex_;  // guards what follows up to the atomics
    std::condition_variable work_, space_, done_;
    std::vector<std::unique_ptr<Lines>> buffers_;
    std::uint64_t rounds_ = 0, wanted_ = 0, written_ = 0, batches_ = 0;
    std::uint64_t oversize_round_ = 0;  // the take after which a line larger than the bound went in
    bool stopping_ = false, writing_ = false;
    Clock::time_point stop_started_;
    // Apart: every line changes the count, and the flags are read by every line.
    alignas(64) std::atomic<std::size_t> pending_bytes_{0};
    alignas(64) std::atomic<bool> stopped_{false}, stopping_flag_{false}, stalled_now_{false};
    std::atomic<std::size_t> dropped_{0};
    std::atomic<std::int64_t> progress_{steady_ns()};  // when the console last took bytes, or a batch began

    std::timed_mutex console_mutex_;  // guards console_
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
    bool capturing() const { return capturing_.load(std::memory_order_acquire); }
    void capture(const spdlog::details::log_msg& msg, std::string message, const std::string& thread) {
        std::lock_guard lock(capture_mutex_);
        for (auto* c : captures_)
            c->record({msg.level, std::string(msg.logger_name.data(), msg.logger_name.size()), message, thread});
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
    ThisThread& self = this_thread();
    auto& s = state();
    const std::string_view text(msg.payload.data(), msg.payload.size());
    // Escaped here, for every caller: a value never starts a console line of its own.
    const bool plain = printable_ascii(text);
    if (s.capturing()) {
        std::string shown;
        if (plain)
            shown = text;
        else
            append_escaped(shown, text, self.own_layout);
        s.capture(msg, std::move(shown), current_thread_name());
    }
    const std::string_view head = format_head(self, msg);
    const std::int64_t time = msg.time.time_since_epoch().count();
    // The line is built once, where it is written from.
    if (text.size() < large_text) {
        s.writer().append(self, head.size() + text.size() + 1, time, [&](std::string& out) {
            out.append(head);
            if (plain)
                out.append(text);
            else
                append_escaped(out, text, self.own_layout);
            out += '\n';
        });
    } else {
        s.writer().append(self, build_large(head, text, plain, self.own_layout), time);
    }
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
        Layout() { this_thread().own_layout = true; }
        ~Layout() { this_thread().own_layout = false; }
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

std::unique_ptr<spdlog::formatter> make_formatter() {
    return new_formatter(std::string(head_pattern) + "%v", spdlog::details::os::default_eol);
}

void set_thread_name(std::string name) {
    // The OS keeps 15 bytes; cut on a character boundary.
    std::size_t cut = std::min<std::size_t>(name.size(), 15);
    while (cut > 0 && cut < name.size() && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    pthread_setname_np(pthread_self(), name.substr(0, cut).c_str());
    ThisThread& self = this_thread();
    self.name = std::move(name);
    self.known = true;
}

std::string thread_name() { return current_thread_name(); }

void mark_event_loop_thread() noexcept { this_thread().event_loop = true; }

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
