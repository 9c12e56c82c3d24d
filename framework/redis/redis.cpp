#include "framework/redis/redis.hpp"

#include "framework/failures.hpp"
#include "framework/pool/secrets.hpp"

#include <hiredis/hiredis.h>
#include <boost/url/parse.hpp>
#include <boost/url/url_view.hpp>

#include <poll.h>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>

namespace framework::redis {

namespace {

constexpr const char* check_name = "Redis connection health check";

timeval to_timeval(std::chrono::milliseconds ms) {
    if (ms.count() <= 0) ms = std::chrono::milliseconds(1);
    return timeval{static_cast<time_t>(ms.count() / 1000), static_cast<suseconds_t>((ms.count() % 1000) * 1000)};
}

using Secrets = std::vector<std::optional<std::string>>;
using framework::pool::scrub;

// hiredis builds this library's replies directly: no tree of its own to copy
// from and free. A child lives in its parent's elements (sized when the
// array starts); only the root is allocated, and only the root is freed.
// Nothing may throw into hiredis: a failed allocation returns null, which it
// reports as out of memory.
Reply* place(const redisReadTask* task) noexcept {
    if (task->parent != nullptr) {
        auto* parent = static_cast<Reply*>(task->parent->obj);
        return &parent->elements[static_cast<std::size_t>(task->idx)];
    }
    return new (std::nothrow) Reply;
}

template <class Fill>
void* make(const redisReadTask* task, Fill fill) noexcept {
    Reply* r = place(task);
    if (r == nullptr) return nullptr;
    try {
        fill(*r);
    } catch (...) {
        if (task->parent == nullptr) delete r;
        return nullptr;
    }
    return r;
}

void* make_text(const redisReadTask* task, char* text, size_t length) noexcept {
    return make(task, [&](Reply& r) {
        r.type = task->type == REDIS_REPLY_ERROR    ? Reply::Type::Error
                 : task->type == REDIS_REPLY_STATUS ? Reply::Type::Status
                                                    : Reply::Type::String;
        r.text.assign(text, length);
    });
}

void* make_array(const redisReadTask* task, int elements) noexcept {
    return make(task, [&](Reply& r) {
        r.type = Reply::Type::Array;
        r.elements.resize(static_cast<std::size_t>(elements));
    });
}

void* make_integer(const redisReadTask* task, long long value) noexcept {
    return make(task, [&](Reply& r) {
        r.type = Reply::Type::Integer;
        r.integer = value;
    });
}

void* make_nil(const redisReadTask* task) noexcept {
    return make(task, [](Reply&) {});  // a Reply is Nil until told otherwise
}

void free_reply(void* reply) noexcept { delete static_cast<Reply*>(reply); }

redisReplyObjectFunctions reply_functions{make_text, make_array, make_integer, make_nil, free_reply};

using ReplyPtr = std::unique_ptr<Reply>;

std::string where(const RedisEndpoint& e) { return e.host + ":" + std::to_string(e.port); }

// An idle connection with something to read was closed by the server (or
// holds an answer nobody asked for): it cannot serve a new command.
bool gone_stale(const redisContext* c) {
    if (c->err != 0) return true;
    pollfd p{c->fd, POLLIN, 0};
    return ::poll(&p, 1, 0) != 0;
}

}  // namespace

ReplyError::ReplyError(const std::string& message, std::vector<Reply> replies)
    : RedisError(message), replies_(std::make_shared<const std::vector<Reply>>(std::move(replies))) {}

const std::vector<Reply>& ReplyError::replies() const noexcept { return *replies_; }

std::optional<std::string> Reply::string() const& {
    if (type == Type::Nil) return std::nullopt;
    if (type == Type::String || type == Type::Status) return text;
    throw InvalidReply("Redis answered with a reply that is not a text");
}

std::optional<std::string> Reply::string() && {
    if (type == Type::Nil) return std::nullopt;
    if (type == Type::String || type == Type::Status) return std::move(text);
    throw InvalidReply("Redis answered with a reply that is not a text");
}

std::int64_t Reply::as_integer() const {
    if (type != Type::Integer) throw InvalidReply("Redis answered with a reply that is not an integer");
    return integer;
}

RedisEndpoint parse_redis_url(std::string_view url) {
    // Several hosts may be listed; the first one is used.
    if (auto comma = url.find(','); comma != std::string_view::npos) url = url.substr(0, comma);
    auto parsed = boost::urls::parse_uri(url);
    if (!parsed) throw ConnectionError("The Redis URL is not valid");
    const boost::urls::url_view& u = *parsed;
    if (u.scheme() != "redis") throw ConnectionError("The Redis URL must use the scheme redis://");
    RedisEndpoint endpoint;
    if (u.host_type() == boost::urls::host_type::ipv6)
        endpoint.host = u.host_address();
    else
        endpoint.host = u.host();
    if (endpoint.host.empty()) throw ConnectionError("The Redis URL names no host");
    if (u.has_port()) {
        const std::string_view text = u.port();
        unsigned port = 0;
        auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
        if (ec != std::errc() || end != text.data() + text.size() || port == 0 || port > 65535)
            throw ConnectionError("The Redis URL has an invalid port");
        endpoint.port = static_cast<unsigned short>(port);
    }
    if (u.has_userinfo()) {
        if (std::string user = u.user(); !user.empty()) endpoint.user = std::move(user);
        if (u.has_password()) endpoint.password = u.password();
    }
    std::string path = u.path();
    if (!path.empty() && path != "/") {
        std::string_view digits = std::string_view(path).substr(path[0] == '/' ? 1 : 0);
        int db = -1;
        auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), db);
        if (ec != std::errc() || end != digits.data() + digits.size() || db < 0)
            throw ConnectionError("The Redis URL has an invalid database number");
        endpoint.database = db;
    }
    return endpoint;
}

Reply RedisClient::command_views(std::span<const std::string_view> args) {
    Command copy;
    copy.reserve(args.size());
    for (auto arg : args) copy.emplace_back(arg);
    return command(copy);
}

void ContextFree::operator()(redisContext* context) const noexcept { redisFree(context); }

RedisPool::RedisPool(RedisOptions options)
    : options_(std::move(options)),
      endpoint_(parse_redis_url(options_.hosts)), secrets_{endpoint_.password, options_.password},
      core_({.max_size = options_.max_pool_size, .max_waiting = options_.max_pool_waiting},
            {.open = [this](std::chrono::milliseconds) { return connect(); },
             // The costlier check, a system call, runs in acquire() outside the pool's lock.
             .reusable = [](const Core::SlotType& s) { return s.connection->err == 0; },
             .keep = [](Core::SlotType& s) { return s.connection->err == 0; }}) {
    if (options_.password && !options_.password->empty()) endpoint_.password = options_.password;
    if (options_.max_pool_size == 0) options_.max_pool_size = 1;
}

RedisPool::~RedisPool() = default;

RedisPool::Stats RedisPool::stats() const {
    auto s = core_.stats();
    return Stats{.open = s.open, .idle = s.idle, .waiting = s.waiting};
}

namespace {

// Argument pointers and lengths as hiredis takes them; on the stack for the
// usual short commands.
class Argv {
public:
    template <class Args>
    explicit Argv(const Args& args) : count_(std::size(args)) {
        if (count_ > kInline) {
            heap_values_.resize(count_);
            heap_lengths_.resize(count_);
            values_ = heap_values_.data();
            lengths_ = heap_lengths_.data();
        }
        std::size_t i = 0;
        for (const auto& a : args) {
            values_[i] = a.data();
            lengths_[i] = a.size();
            ++i;
        }
    }
    Argv(const Argv&) = delete;
    Argv& operator=(const Argv&) = delete;

    int count() const noexcept { return static_cast<int>(count_); }
    const char** values() noexcept { return values_; }
    const std::size_t* lengths() const noexcept { return lengths_; }

private:
    static constexpr std::size_t kInline = 12;
    std::size_t count_;
    const char* inline_values_[kInline];
    std::size_t inline_lengths_[kInline];
    const char** values_ = inline_values_;
    std::size_t* lengths_ = inline_lengths_;
    std::vector<const char*> heap_values_;
    std::vector<std::size_t> heap_lengths_;
};

// hiredis reports a socket time-out as an I/O error with EAGAIN.
[[noreturn]] void throw_io_failure(const redisContext* c, const RedisOptions& options, const RedisEndpoint& endpoint,
                                   const Secrets& secrets) {
    int saved = errno;
    std::string text = c ? scrub(c->errstr, secrets) : std::string("out of memory");
    if (c && c->err == REDIS_ERR_IO && (saved == EAGAIN || saved == EWOULDBLOCK || text == std::strerror(EAGAIN)))
        throw TimeoutError("Redis did not answer within " + std::to_string(options.timeout.count()) + " ms (" +
                           where(endpoint) + ")");
    if (c && c->err == REDIS_ERR_EOF) throw ConnectionError("Redis closed the connection (" + where(endpoint) + ")");
    throw ConnectionError("Redis connection failed (" + where(endpoint) + "): " + text);
}

template <class Args>
ReplyPtr run(redisContext* c, const Args& args, const RedisOptions& options, const RedisEndpoint& endpoint,
             const Secrets& secrets) {
    Argv argv(args);
    errno = 0;
    auto* reply = static_cast<Reply*>(redisCommandArgv(c, argv.count(), argv.values(), argv.lengths()));
    if (!reply) throw_io_failure(c, options, endpoint, secrets);
    return ReplyPtr(reply);
}

}  // namespace

Context RedisPool::connect() const {
    Context context(redisConnectWithTimeout(endpoint_.host.c_str(), endpoint_.port, to_timeval(options_.timeout)));
    redisContext* c = context.get();
    if (!c || c->err) {
        std::string text = c ? scrub(c->errstr, secrets_) : std::string("out of memory");
        if (c && c->err == REDIS_ERR_IO && errno == EINPROGRESS) text = "connect timed out";
        throw ConnectionError("Cannot connect to Redis at " + where(endpoint_) + ": " + text);
    }
    if (redisSetTimeout(c, to_timeval(options_.timeout)) != REDIS_OK)
        throw ConnectionError("Cannot set the Redis time-out: " + scrub(c->errstr, secrets_));
    redisEnableKeepAlive(c);
    c->reader->fn = &reply_functions;  // before the first reply is read
    if (endpoint_.password) {
        Command auth{"AUTH"};
        if (endpoint_.user) auth.push_back(*endpoint_.user);
        auth.push_back(*endpoint_.password);
        auto reply = run(c, auth, options_, endpoint_, secrets_);
        if (reply->type == Reply::Type::Error)
            throw ConnectionError("Redis refused the credentials: " + scrub(reply->text, secrets_));
    }
    if (endpoint_.database != 0) {
        auto reply = run(c, Command{"SELECT", std::to_string(endpoint_.database)}, options_, endpoint_, secrets_);
        if (reply->type == Reply::Type::Error)
            throw ConnectionError("Redis refused the database number: " + reply->text);
    }
    return context;
}

RedisPool::Core::Lease RedisPool::acquire() {
    const auto deadline = std::chrono::steady_clock::now() + options_.timeout;
    for (;;) {
        auto taken = core_.acquire(deadline);
        if (taken.refusal == Core::Refusal::QueueFull)
            throw WaitQueueFull("Too many callers waiting for a Redis connection (" +
                                std::to_string(options_.max_pool_waiting) + ")");
        if (!taken.lease)
            throw TimeoutError("No Redis connection became free within " + std::to_string(options_.timeout.count()) +
                               " ms");
        // Checked before any byte is written, so a command is never sent on a
        // connection the server already closed; the lease's end closes it.
        if (!gone_stale(taken.lease.connection().get())) return std::move(taken.lease);
        taken.lease.mark_broken();
    }
}

template <class Args>
Reply RedisPool::run_command(const Args& args) {
    if (args.empty()) throw framework::InvalidArgumentError("A Redis command needs at least its name");
    Core::Lease lease = acquire();
    Reply reply = std::move(*run(lease.connection().get(), args, options_, endpoint_, secrets_));
    if (reply.type == Reply::Type::Error) throw ReplyError(reply.text);
    return reply;
}

Reply RedisPool::command(const Command& args) { return run_command(args); }

Reply RedisPool::command_views(std::span<const std::string_view> args) { return run_command(args); }

std::vector<Reply> RedisPool::transaction(const std::vector<Command>& commands) {
    if (commands.empty()) return {};
    for (const auto& c : commands)
        if (c.empty()) throw framework::InvalidArgumentError("A Redis command needs at least its name");
    Core::Lease lease = acquire();
    redisContext* c = lease.connection().get();
    auto append = [&](const auto& args) {
        Argv argv(args);
        if (redisAppendCommandArgv(c, argv.count(), argv.values(), argv.lengths()) != REDIS_OK)
            throw_io_failure(c, options_, endpoint_, secrets_);
    };
    // One round trip: MULTI, the commands and EXEC are sent together.
    constexpr std::string_view open[] = {"MULTI"};
    constexpr std::string_view close[] = {"EXEC"};
    append(open);
    for (const auto& command : commands) append(command);
    append(close);
    std::vector<Reply> replies;
    replies.reserve(commands.size() + 2);
    for (std::size_t i = 0; i < commands.size() + 2; ++i) {
        void* raw = nullptr;
        errno = 0;
        if (redisGetReply(c, &raw) != REDIS_OK || !raw) {
            lease.mark_broken();
            throw_io_failure(c, options_, endpoint_, secrets_);
        }
        replies.push_back(std::move(*ReplyPtr(static_cast<Reply*>(raw))));
    }
    const Reply& multi = replies.front();
    if (multi.type == Reply::Type::Error) {
        // A transaction was already open on this connection: do not reuse it.
        lease.mark_broken();
        throw ReplyError(multi.text);
    }
    for (std::size_t i = 1; i <= commands.size(); ++i)
        if (replies[i].type == Reply::Type::Error) throw ReplyError(replies[i].text);
    Reply& exec = replies.back();
    if (exec.type == Reply::Type::Error) throw ReplyError(exec.text);
    if (exec.type != Reply::Type::Array) throw ReplyError("Redis aborted the transaction");
    std::vector<Reply> results = std::move(exec.elements);
    for (const auto& r : results)
        if (r.type == Reply::Type::Error) throw ReplyError(r.text, results);
    return results;
}

framework::health::Check RedisPool::readiness_check() {
    return framework::health::Check{
        .kind = framework::health::Kind::Readiness,
        .call =
            [this] {
                framework::health::CheckResult result{
                    .name = check_name, .status = framework::health::Status::Up, .data = {}};
                std::string reason;
                try {
                    Reply pong = command({"PING"});
                    if (pong.type == Reply::Type::Status && pong.text == "PONG") return result;
                    reason = "unexpected answer to PING";
                } catch (const std::exception& e) {
                    reason = e.what();
                }
                result.status = framework::health::Status::Down;
                result.data.emplace_back("reason", framework::json::Value(reason));
                return result;
            },
        .name = check_name,
    };
}

}  // namespace framework::redis
