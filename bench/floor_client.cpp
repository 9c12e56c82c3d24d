// The least a blocking evaluation can cost its caller: one evaluation's
// exchanges with the stand-in and Redis (captured from a real evaluation by
// bench/evaluation.sh), made back to back by blocking threads with nothing
// else: plain sockets and hiredis, request bytes built once, one large read
// per answer.
//
//   bench_floor_client <exchanges-file> <http-port> <redis-port> [threads=64] [seconds=10]
//
// The file holds the exchanges in order, each a header line and its bytes:
//   "http <bytes>\n" + the request as sent, "\n"
//   "redis <replies> <bytes>\n" + the commands in RESP (a transaction whole), "\n"
// Prints one line: "evaluations=<n> evaluations/s=<x> cpu_us_per_evaluation=<y>
// exchanges=<k> errors=<e>", the CPU being this process's (user + system)
// over the measured part of the run (after one second of warm-up).
#include <hiredis/hiredis.h>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

// One captured step of an evaluation. `replies` stays 0 for an HTTP exchange, and `bytes` goes out
// exactly as read, with nothing rebuilt per send.
struct Exchange {
    bool redis = false;
    int replies = 0;  // redis: replies to read
    std::string bytes;
};

// Walks the file by offsets taken from the headers, not line by line, so the bytes may contain
// line feeds themselves. For "http 5\nhello\n" the header ends at 6, the bytes are 7 to 11, and
// the next header would start at 13, the end of the file.
std::vector<Exchange> read_exchanges(const char* path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error(std::string("cannot read ") + path);
    const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<Exchange> out;
    std::size_t at = 0;
    while (at < all.size()) {
        const std::size_t eol = all.find('\n', at);
        if (eol == std::string::npos) throw std::runtime_error("an exchange without its bytes");
        const std::string head = all.substr(at, eol - at);
        Exchange e;
        std::size_t size = 0;
        // Both numbers must parse: a header such as "redis 2" yields one, then fails the http
        // pattern too and is rejected.
        if (std::sscanf(head.c_str(), "redis %d %zu", &e.replies, &size) == 2) {
            e.redis = true;
        } else if (std::sscanf(head.c_str(), "http %zu", &size) != 1) {
            throw std::runtime_error("not an exchange header: " + head);
        }
        // Checked first because substr would silently clip a truncated exchange. The line feed
        // after the last exchange may be absent: `at` then lands past the end and the loop stops.
        if (eol + 1 + size > all.size()) throw std::runtime_error("an exchange shorter than it says");
        e.bytes = all.substr(eol + 1, size);
        out.push_back(std::move(e));
        at = eol + 1 + size + 1;
    }
    return out;
}

// Cumulative over all threads since the process began, so callers need the difference of two
// readings.
double cpu_seconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    auto secs = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
    return secs(u.ru_utime) + secs(u.ru_stime);
}

class Socket {
public:
    explicit Socket(int port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<std::uint16_t>(port));
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd_ < 0 || ::connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0)
            throw std::runtime_error("cannot connect to port " + std::to_string(port));
        // Without this, a small request could be held back until earlier data is acknowledged, and
        // that wait would enter the figures.
        int one = 1;
        ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    ~Socket() {
        if (fd_ >= 0) ::close(fd_);
    }
    // A copy would close the same descriptor twice.
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    int fd() const { return fd_; }

private:
    int fd_ = -1;
};

// Only `text` is folded, so `lower_prefix` must already be lower case. The unsigned char cast
// matters because std::tolower is undefined for negative values.
bool starts_without_case(std::string_view text, std::string_view lower_prefix) {
    if (text.size() < lower_prefix.size()) return false;
    for (std::size_t i = 0; i < lower_prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != lower_prefix[i]) return false;
    return true;
}

// Length of a whole answer at the start of data (header and Content-Length
// body), or 0 while it is incomplete.
std::size_t answer_length(std::string_view data) {
    const std::size_t end = data.find("\r\n\r\n");
    if (end == std::string_view::npos) return 0;
    // Stays 0 when no Content-Length is found, so such an answer is complete at its blank line.
    std::size_t length = 0;
    const std::string_view head = data.substr(0, end);
    // Starting from the first line break skips the status line. On the last header line the inner
    // find gives npos, and substr clips the oversized count to the end of `head`.
    for (std::size_t at = head.find("\r\n"); at != std::string_view::npos; at = head.find("\r\n", at + 2)) {
        std::string_view line = head.substr(at + 2, head.find("\r\n", at + 2) - (at + 2));
        constexpr std::string_view name = "content-length:";
        if (!starts_without_case(line, name)) continue;
        std::string_view value = line.substr(name.size());
        while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
        std::from_chars(value.data(), value.data() + value.size(), length);
    }
    // With the blank line at 38 and a length of 5, the answer is whole at 38 + 4 + 5 = 47 bytes;
    // at 46 the result is still 0.
    return end + 4 + length <= data.size() ? end + 4 + length : 0;
}

struct Peers {
    int http_port;
    int redis_port;
};

// One worker: its own connection to each peer, evaluations until told to stop.
void run(const std::vector<Exchange>& exchanges, Peers peers, const std::atomic<bool>& stop,
         std::atomic<long>& evaluations, std::atomic<long>& errors) {
    Socket http(peers.http_port);
    std::unique_ptr<redisContext, decltype(&redisFree)> redis(redisConnect("127.0.0.1", peers.redis_port), &redisFree);
    // hiredis reports a failed connection through `err` on a non-null context, and null when it
    // could not allocate one, so both are tested.
    if (!redis || redis->err) throw std::runtime_error("cannot connect to Redis");
    std::vector<char> buffer(64 * 1024);
    // Looked at only between evaluations, so one already begun is finished and counted.
    while (!stop.load(std::memory_order_relaxed)) {
        for (const Exchange& e : exchanges) {
            if (e.redis) {
                // This only queues the bytes; the first redisGetReply below writes them out.
                // `replies` must match the commands: MULTI, two commands and EXEC give four. Too
                // few would leave replies for the next exchange to read, too many would block.
                redisAppendFormattedCommand(redis.get(), e.bytes.data(), e.bytes.size());
                for (int i = 0; i < e.replies; ++i) {
                    void* reply = nullptr;
                    if (redisGetReply(redis.get(), &reply) != REDIS_OK || !reply)
                        throw std::runtime_error("Redis failed");
                    // An error reply is counted and the run goes on, whereas a broken connection
                    // ends the worker.
                    if (static_cast<redisReply*>(reply)->type == REDIS_REPLY_ERROR) errors.fetch_add(1);
                    freeReplyObject(reply);
                }
                continue;
            }
            // MSG_NOSIGNAL turns a write to a closed connection into an error return instead of a
            // SIGPIPE that would end the process.
            if (::send(http.fd(), e.bytes.data(), e.bytes.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(e.bytes.size()))
                throw std::runtime_error("send failed");
            // One request is outstanding at a time, so each answer starts at the front of the
            // buffer.
            std::size_t have = 0;
            std::size_t whole = 0;
            while (whole == 0) {
                // A full buffer would make recv return 0, which reads as a closed connection. The
                // larger size is kept for later answers.
                if (have == buffer.size()) buffer.resize(buffer.size() * 2);
                const ssize_t n = ::recv(http.fd(), buffer.data() + have, buffer.size() - have, 0);
                if (n <= 0) throw std::runtime_error("the stand-in closed the connection");
                have += static_cast<std::size_t>(n);
                whole = answer_length(std::string_view(buffer.data(), have));
            }
            // In "HTTP/1.1 200" index 9 is the first status digit and 12 characters reach the end
            // of the code, so anything but 2xx counts as an error.
            if (have < 12 || buffer[9] != '2') errors.fetch_add(1);
        }
        evaluations.fetch_add(1, std::memory_order_relaxed);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s <exchanges-file> <http-port> <redis-port> [threads=64] [seconds=10]\n",
                     argv[0]);
        return 2;
    }
    try {
        const auto exchanges = read_exchanges(argv[1]);
        const Peers peers{std::atoi(argv[2]), std::atoi(argv[3])};
        const int threads = argc > 4 ? std::atoi(argv[4]) : 64;
        const int seconds = argc > 5 ? std::atoi(argv[5]) : 10;
        // The workers hold these by reference, so they must outlive the join below.
        std::atomic<bool> stop{false};
        std::atomic<long> evaluations{0};
        std::atomic<long> errors{0};
        std::atomic<bool> failed{false};
        std::vector<std::thread> workers;
        for (int i = 0; i < threads; ++i)
            workers.emplace_back([&] {
                // An exception leaving a thread's function would terminate the process.
                try {
                    run(exchanges, peers, stop, evaluations, errors);
                } catch (const std::exception& e) {
                    // exchange returns the old value, so only the first failure is printed;
                    // setting `stop` then winds down the other workers.
                    if (!failed.exchange(true)) std::fprintf(stderr, "floor client: %s\n", e.what());
                    stop = true;
                }
            });
        std::this_thread::sleep_for(std::chrono::seconds(1));  // connections made, caches warm
        // Baselines taken after the warm-up; `errors` has none, so its figure includes the
        // warm-up.
        const long done_before = evaluations.load();
        const double cpu_before = cpu_seconds();
        const auto started = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        // Read before `stop` is set, so evaluations finished during the wind-down are left out.
        const long done = evaluations.load() - done_before;
        const double cpu = cpu_seconds() - cpu_before;
        // Measured, since a sleep may overrun the requested seconds.
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        stop = true;
        for (auto& t : workers) t.join();
        // Also keeps the division below from meeting zero.
        if (failed || done <= 0) return 1;
        // For example, 50,000 evaluations in 10 s using 4 s of CPU print 5000 per second and 80.00
        // µs each.
        std::printf("evaluations=%ld evaluations/s=%.0f cpu_us_per_evaluation=%.2f exchanges=%zu errors=%ld\n", done,
                    static_cast<double>(done) / wall, cpu * 1e6 / static_cast<double>(done), exchanges.size(),
                    errors.load());
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "floor client: %s\n", e.what());
        return 1;
    }
}
