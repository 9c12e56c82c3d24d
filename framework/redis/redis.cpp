/*
 * Runs Redis commands over a bounded pool of blocking hiredis connections and turns every failure
 * into one of the client's own exceptions. A call takes a lease from the pool, Sender writes the
 * arguments into hiredis's output buffer, and the callbacks in reply_functions build the answer
 * directly as a Reply tree. Connections are opened by connect(), which logs in and selects the
 * database before the first command. Whether a connection may serve again rests on hiredis's error
 * state and on mark_broken(), so a path that leaves bytes unsent or replies unread must end with
 * one of the two.
 */
#include "framework/redis/redis.hpp"

#include "framework/failures.hpp"
#include "framework/pool/secrets.hpp"

#include <hiredis/hiredis.h>
#include <boost/url/parse.hpp>
#include <boost/url/url_view.hpp>

#include <poll.h>
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>
#include <type_traits>

namespace framework::redis {

namespace {

constexpr const char* check_name = "Redis connection health check";

// A time-out of zero would mean "wait for ever" to the socket options, so zero and negative values
// become 1 ms. 1500 ms gives 1 s and 500000 us.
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
    // The parent's make_array has already sized elements, and idx is this child's position in it.
    // The vector is not resized while the children are filled in, so the pointers handed to
    // hiredis stay valid.
    if (task->parent != nullptr) {
        auto* parent = static_cast<Reply*>(task->parent->obj);
        return &parent->elements[static_cast<std::size_t>(task->idx)];
    }
    return new (std::nothrow) Reply;
}

// Shared frame of the callbacks: finds the slot, lets fill set it, and turns an exception (such as
// bad_alloc from a string) into null, since hiredis is C code.
template <class Fill>
void* make(const redisReadTask* task, Fill fill) noexcept {
    Reply* r = place(task);
    if (r == nullptr) return nullptr;
    try {
        fill(*r);
    } catch (...) {
        // Only a root was allocated by place(). A child is part of its parent's vector, and
        // deleting it would free memory in the middle of that vector.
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
        // Copied by length, because the text may hold zero bytes and belongs to hiredis's read
        // buffer.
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

// Deleting the root frees the whole tree, as the children live in nested vectors.
void free_reply(void* reply) noexcept { delete static_cast<Reply*>(reply); }

// Filled by position, so the order must match hiredis's struct. Readers keep a pointer to it,
// which is why it has static storage and outlives the connections.
redisReplyObjectFunctions reply_functions{make_text, make_array, make_integer, make_nil, free_reply};

using ReplyPtr = std::unique_ptr<Reply>;

// Host and port only: this goes into exception texts, which must not show the user or the
// password.
std::string where(const RedisEndpoint& e) { return e.host + ":" + std::to_string(e.port); }

// An idle connection with something to read was closed by the server (or
// holds an answer nobody asked for): it cannot serve a new command.
bool gone_stale(const redisContext* c) {
    // The poll has a time-out of 0, so it returns at once. Any result but 0 counts as stale:
    // readable data, a hang-up, or a failure of poll itself.
    if (c->err != 0) return true;
    pollfd p{c->fd, POLLIN, 0};
    return ::poll(&p, 1, 0) != 0;
}

}  // namespace

// The replies sit behind a shared_ptr, so copying the exception while it is thrown does not copy
// them. The pointer is set even when there are none, which lets replies() dereference it
// unchecked.
ReplyError::ReplyError(const std::string& message, std::vector<Reply> replies)
    : RedisError(message), replies_(std::make_shared<const std::vector<Reply>>(std::move(replies))) {}

const std::vector<Reply>& ReplyError::replies() const noexcept { return *replies_; }

std::optional<std::string> Reply::string() const& {
    // Nil is an ordinary answer (a missing key, for instance) and not a failure, so it maps to
    // nullopt. An Error reply falls through to the exception.
    if (type == Type::Nil) return std::nullopt;
    if (type == Type::String || type == Type::Status) return text;
    throw InvalidReply("Redis answered with a reply that is not a text");
}

// Chosen for temporaries, as in command(...).string(): a large value is moved and not copied. The
// Reply's text is left unspecified afterwards.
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
    // host() keeps the square brackets of an IPv6 literal, which the connect call would not
    // resolve; host_address() gives "::1" for "[::1]".
    if (u.host_type() == boost::urls::host_type::ipv6)
        endpoint.host = u.host_address();
    else
        endpoint.host = u.host();
    if (endpoint.host.empty()) throw ConnectionError("The Redis URL names no host");
    if (u.has_port()) {
        const std::string_view text = u.port();
        unsigned port = 0;
        // The whole text must be digits: "63x" stops early, an empty port (a bare colon) gives an
        // error code, and 65536 fails the range test before the cast could wrap it to 0.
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
    // No path, or just "/", leaves database 0. "/3" is cut to "3"; "/3/" is refused because
    // parsing stops before the end, and "/-1" because it is negative.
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

std::size_t Arg::size() const noexcept {
    std::size_t n = 0;
    for (std::string_view p : parts()) n += p.size();
    return n;
}

std::string Arg::joined() const {
    std::string out;
    out.reserve(size());
    for (std::string_view p : parts()) out.append(p);
    return out;
}

// Builds views over the caller's braced lists without copying an argument. Those lists live until
// the calling expression ends, which is long enough because the call blocks until the transaction
// is over.
std::vector<Reply> RedisClient::transaction(std::initializer_list<std::initializer_list<Arg>> commands) {
    std::vector<ArgList> lists;
    lists.reserve(commands.size());
    for (const auto& c : commands) lists.emplace_back(c.begin(), c.size());
    return transaction_views(lists);
}

namespace {

// Makes an owning copy of the arguments, with an argument given in pieces becoming one string.
Command joined(ArgList args) {
    Command copy;
    copy.reserve(args.size());
    for (const Arg& arg : args) copy.push_back(arg.joined());
    return copy;
}

}  // namespace

// Fallback for clients that implement only the Command form. RedisPool overrides it to send the
// views without this copy.
Reply RedisClient::command_views(ArgList args) { return command(joined(args)); }

std::vector<Reply> RedisClient::transaction_views(std::span<const ArgList> commands) {
    std::vector<Command> copies;
    copies.reserve(commands.size());
    for (ArgList args : commands) copies.push_back(joined(args));
    return transaction(copies);
}

// Defined here because the header only forward-declares redisContext.
void ContextFree::operator()(redisContext* context) const noexcept { redisFree(context); }

// The order of the members matters: options_ is filled first, endpoint_ is parsed from it, and
// secrets_ then takes both the URL's password and the configured one, before the body overrides
// the first. The callbacks capture this, so the pool object must stay where it is; copying is
// deleted for it.
RedisPool::RedisPool(RedisOptions options)
    : options_(std::move(options)),
      endpoint_(parse_redis_url(options_.hosts)), secrets_{endpoint_.password, options_.password},
      core_({.max_size = options_.max_pool_size, .max_waiting = options_.max_pool_waiting},
            {.open = [this](std::chrono::milliseconds) { return connect(); },
             // The costlier check, a system call, runs in acquire() outside the pool's lock.
             .reusable = [](const Core::SlotType& s) { return s.connection->err == 0; },
             .keep = [](Core::SlotType& s) { return s.connection->err == 0; }}) {
    // An empty configured password counts as not set and leaves the URL's password in force.
    if (options_.password && !options_.password->empty()) endpoint_.password = options_.password;
    if (options_.max_pool_size == 0) options_.max_pool_size = 1;
}

RedisPool::~RedisPool() = default;

RedisPool::Stats RedisPool::stats() const {
    auto s = core_.stats();
    return Stats{.open = s.open, .idle = s.idle, .waiting = s.waiting};
}

namespace {

// Writes commands in the protocol's form, the bytes redisFormatCommandArgv
// gives, through hiredis's output buffer, and writes that buffer out whenever
// it holds kFlushAt bytes: a large argument is never held again whole, as
// formatting the command (and then appending it to the buffer) would do.
// A failure leaves its reason in the context (errno for I/O).
class Sender {
public:
    explicit Sender(redisContext* c) noexcept : c_(c) {}

    // Writes one command as an array of length-prefixed strings: SET k v becomes "*3", "$3",
    // "SET", "$1", "k", "$1", "v", each followed by CR LF. Takes a Command, a span of Arg or an
    // array of views. After false, part of the command may already have been sent, so the
    // connection must not be used again.
    template <class Args>
    bool add(const Args& args) {
        if (!put_number('*', std::size(args))) return false;
        for (const auto& arg : args) {
            bool ok = false;
            if constexpr (std::is_same_v<std::decay_t<decltype(arg)>, Arg>) {
                ok = put_argument(arg.parts());
            } else {
                // A plain string is handled as an argument with one piece; the span only has to
                // live for this call.
                const std::string_view whole = arg;
                ok = put_argument(std::span(&whole, 1));
            }
            if (!ok) return false;
        }
        return true;
    }

private:
    static constexpr std::size_t kFlushAt = 256 * 1024;

    bool put_argument(std::span<const std::string_view> parts) {
        // The length goes ahead of the bytes, so the pieces are summed first: "ab" and "cde" are
        // sent as "$5" and then "abcde".
        std::size_t size = 0;
        for (std::string_view p : parts) size += p.size();
        if (!put_number('$', size)) return false;
        for (std::string_view p : parts)
            if (!put(p)) return false;
        return put("\r\n");
    }
    bool put_number(char kind, std::size_t n) {
        char text[32];
        text[0] = kind;
        // The limit keeps two bytes free for CR LF. The largest 64-bit size has 20 digits, so the
        // conversion cannot run out of room.
        char* end = std::to_chars(text + 1, text + sizeof text - 2, n).ptr;
        *end++ = '\r';
        *end++ = '\n';
        return put(std::string_view(text, static_cast<std::size_t>(end - text)));
    }
    bool put(std::string_view bytes) {
        while (!bytes.empty()) {
            // pending_ is below kFlushAt whenever the loop starts a round, so take is at least 1
            // and the loop ends. With 100 bytes pending, a piece of 300000 bytes is split into
            // 262044, which fills the buffer and is flushed, and 37956, which stay pending.
            const std::size_t take = std::min(bytes.size(), kFlushAt - pending_);
            if (redisAppendFormattedCommand(c_, bytes.data(), take) != REDIS_OK) return false;
            pending_ += take;
            bytes.remove_prefix(take);
            if (pending_ == kFlushAt && !flush()) return false;
        }
        return true;
    }
    bool flush() {
        int done = 0;
        // One write may send only part of the buffer; hiredis sets done once it is empty. What
        // remains below the limit is not flushed here: redisGetReply sends it before it waits for
        // an answer.
        do {
            if (redisBufferWrite(c_, &done) != REDIS_OK) return false;
        } while (done == 0);
        pending_ = 0;
        return true;
    }

    redisContext* c_;
    std::size_t pending_ = 0;  // bytes in the output buffer
};

// hiredis reports a socket time-out as an I/O error with EAGAIN.
[[noreturn]] void throw_io_failure(const redisContext* c, const RedisOptions& options, const RedisEndpoint& endpoint,
                                   const Secrets& secrets) {
    // Taken first, as the string work below may change errno.
    int saved = errno;
    std::string text = c ? scrub(c->errstr, secrets) : std::string("out of memory");
    // The text is compared as well, for the case that errno was overwritten after hiredis had
    // recorded its message.
    if (c && c->err == REDIS_ERR_IO && (saved == EAGAIN || saved == EWOULDBLOCK || text == std::strerror(EAGAIN)))
        throw TimeoutError("Redis did not answer within " + std::to_string(options.timeout.count()) + " ms (" +
                           where(endpoint) + ")");
    if (c && c->err == REDIS_ERR_EOF) throw ConnectionError("Redis closed the connection (" + where(endpoint) + ")");
    throw ConnectionError("Redis connection failed (" + where(endpoint) + "): " + text);
}

// One round trip: send, then block for the single reply. An Error reply is returned like any
// other, since the callers word that failure differently; only a failed exchange throws.
template <class Args>
ReplyPtr run(redisContext* c, const Args& args, const RedisOptions& options, const RedisEndpoint& endpoint,
             const Secrets& secrets) {
    // Cleared so that an EAGAIN left by earlier work on this thread is not taken for a time-out.
    errno = 0;
    void* reply = nullptr;
    if (!Sender(c).add(args) || redisGetReply(c, &reply) != REDIS_OK || reply == nullptr)
        throw_io_failure(c, options, endpoint, secrets);
    return ReplyPtr(static_cast<Reply*>(reply));
}

}  // namespace

// Opens one connection ready for commands. The Context owns it from the first line, so each throw
// below also closes it.
Context RedisPool::connect() const {
    Context context(redisConnectWithTimeout(endpoint_.host.c_str(), endpoint_.port, to_timeval(options_.timeout)));
    redisContext* c = context.get();
    // hiredis returns null only when out of memory; a failed connect gives a context with err set,
    // whose message is scrubbed before use.
    if (!c || c->err) {
        std::string text = c ? scrub(c->errstr, secrets_) : std::string("out of memory");
        if (c && c->err == REDIS_ERR_IO && errno == EINPROGRESS) text = "connect timed out";
        throw ConnectionError("Cannot connect to Redis at " + where(endpoint_) + ": " + text);
    }
    if (redisSetTimeout(c, to_timeval(options_.timeout)) != REDIS_OK)
        throw ConnectionError("Cannot set the Redis time-out: " + scrub(c->errstr, secrets_));
    redisEnableKeepAlive(c);
    // run() casts what the reader returns to Reply, so with hiredis's default functions even the
    // answer to AUTH would be read as the wrong type.
    c->reader->fn = &reply_functions;  // before the first reply is read
    if (endpoint_.password) {
        // AUTH comes before SELECT, because a server that asks for a password refuses other
        // commands until then. With a user it takes two arguments, otherwise one.
        Command auth{"AUTH"};
        if (endpoint_.user) auth.push_back(*endpoint_.user);
        auth.push_back(*endpoint_.password);
        auto reply = run(c, auth, options_, endpoint_, secrets_);
        if (reply->type == Reply::Type::Error)
            throw ConnectionError("Redis refused the credentials: " + scrub(reply->text, secrets_));
    }
    // A new connection starts in database 0, so SELECT and its round trip are needed for other
    // numbers only.
    if (endpoint_.database != 0) {
        auto reply = run(c, Command{"SELECT", std::to_string(endpoint_.database)}, options_, endpoint_, secrets_);
        if (reply->type == Reply::Type::Error)
            throw ConnectionError("Redis refused the database number: " + reply->text);
    }
    return context;
}

RedisPool::Core::Lease RedisPool::acquire() {
    // One deadline for all rounds: discarding stale connections does not extend the caller's wait.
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
        // Marked before the lease ends with this round, so that the pool drops the connection and
        // does not hand it out again.
        taken.lease.mark_broken();
    }
}

// Args is a Command or a span of Arg. The empty check comes first, so a bad call takes no
// connection.
template <class Args>
Reply RedisPool::run_command(const Args& args) {
    if (args.empty()) throw framework::InvalidArgumentError("A Redis command needs at least its name");
    Core::Lease lease = acquire();
    Reply reply = std::move(*run(lease.connection().get(), args, options_, endpoint_, secrets_));
    // An error reply is a complete answer, so the connection stays usable and is not marked
    // broken.
    if (reply.type == Reply::Type::Error) throw ReplyError(reply.text);
    return reply;
}

Reply RedisPool::command(const Command& args) { return run_command(args); }

Reply RedisPool::command_views(ArgList args) { return run_command(args); }

std::vector<Reply> RedisPool::transaction(const std::vector<Command>& commands) { return run_transaction(commands); }

std::vector<Reply> RedisPool::transaction_views(std::span<const ArgList> commands) {
    return run_transaction(commands);
}

// For n commands n + 2 replies come back: index 0 answers MULTI, 1 to n tell whether each command
// was queued, and n + 1 is EXEC's array of results. Two commands thus give four replies. An empty
// list returns before a connection is taken.
template <class Commands>
std::vector<Reply> RedisPool::run_transaction(const Commands& commands) {
    if (commands.empty()) return {};
    for (const auto& c : commands)
        if (c.empty()) throw framework::InvalidArgumentError("A Redis command needs at least its name");
    Core::Lease lease = acquire();
    redisContext* c = lease.connection().get();
    // MULTI, the commands and EXEC go out together, in one round trip for
    // the usual small ones.
    constexpr std::string_view open[] = {"MULTI"};
    constexpr std::string_view close[] = {"EXEC"};
    errno = 0;
    Sender send(c);
    bool sent = send.add(open);
    for (auto it = commands.begin(); sent && it != commands.end(); ++it) sent = send.add(*it);
    if (!sent || !send.add(close)) {
        // Part of a command may be on the wire: the connection cannot serve another.
        lease.mark_broken();
        throw_io_failure(c, options_, endpoint_, secrets_);
    }
    std::vector<Reply> replies;
    replies.reserve(commands.size() + 2);
    // All replies are read before any is judged. Throwing at the first error would leave the rest
    // unread, to be taken for answers to a later command.
    for (std::size_t i = 0; i < commands.size() + 2; ++i) {
        void* raw = nullptr;
        errno = 0;
        if (redisGetReply(c, &raw) != REDIS_OK || !raw) {
            lease.mark_broken();
            throw_io_failure(c, options_, endpoint_, secrets_);
        }
        // The temporary ReplyPtr frees the emptied root once its content has been moved into the
        // vector.
        replies.push_back(std::move(*ReplyPtr(static_cast<Reply*>(raw))));
    }
    const Reply& multi = replies.front();
    if (multi.type == Reply::Type::Error) {
        // A transaction was already open on this connection: do not reuse it.
        lease.mark_broken();
        throw ReplyError(multi.text);
    }
    // Looked at before EXEC's own reply: the refused command says what was wrong, whereas EXEC
    // then only reports that the transaction was discarded.
    for (std::size_t i = 1; i <= commands.size(); ++i)
        if (replies[i].type == Reply::Type::Error) throw ReplyError(replies[i].text);
    Reply& exec = replies.back();
    if (exec.type == Reply::Type::Error) throw ReplyError(exec.text);
    // EXEC answers Nil when a watched key changed, and nothing was run then.
    if (exec.type != Reply::Type::Array) throw ReplyError("Redis aborted the transaction");
    std::vector<Reply> results = std::move(exec.elements);
    // The message is that of the first failed command; the results go along in full, so the caller
    // can see which commands took effect.
    for (const auto& r : results)
        if (r.type == Reply::Type::Error) throw ReplyError(r.text, results);
    return results;
}

// The check captures this, so the pool must outlive it. PING goes through the pool like any
// command: when no connection comes free in time the answer is Down as well, with that exception's
// text as the reason.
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
