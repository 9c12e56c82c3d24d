#include "framework/client/rest_client.hpp"

// GCC 12 reports asio's coroutine frame allocator as mismatched; it is not.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/url/parse.hpp>

#include "framework/client/exchange.hpp"
#include "framework/client/pool.hpp"
#include "framework/client/transport.hpp"
#include "framework/log/log.hpp"

#include <algorithm>
#include <deque>
#include <mutex>
#include <utility>
#include <vector>

namespace framework::client {

namespace asio = boost::asio;
namespace ssl = asio::ssl;
using detail::Pool;
using detail::Prepared;
using detail::Target;

namespace {

const framework::log::Logger& client_logger() {
    static const auto logger = framework::log::get("framework.client.RestClient");
    return logger;
}

struct Waiting {
    Prepared prepared;
    Completion done;
};

// A strand over one of the event loops. Over a plain io_context it is small
// enough for any_io_executor to hold in place, so copies share no count of
// their own across threads.
asio::any_io_executor strand_on(const asio::any_io_executor& ex) {
    if (const auto* io = ex.target<asio::io_context::executor_type>()) return asio::make_strand(*io);
    return asio::make_strand(ex);
}

}  // namespace

// Shared by every calling thread and the event loops: all but the pool (its
// own locks) and the asynchronous queue (async_mutex) is fixed once built.
struct RestClient::Impl : std::enable_shared_from_this<RestClient::Impl> {
    Impl(boost::urls::url base, ClientSettings s)
        : base_url(std::move(base)), settings(std::move(s)), hooks(sorted(std::move(settings.hooks))),
          tls_context(ssl::context::tls_client), pool(settings.max_idle_per_host) {
        std::string why;
        base_target = std::make_shared<const Target>(*detail::target_of(base_url, why));
        base_host = &pool.host(base_target->key);
        tls_context.set_default_verify_paths();
        tls_context.set_verify_mode(ssl::verify_peer);
        settings.hooks.clear();
    }

    static std::vector<Hook> sorted(std::vector<Hook> list) {
        std::stable_sort(list.begin(), list.end(),
                         [](const Hook& a, const Hook& b) { return a.priority < b.priority; });
        return list;
    }

    boost::urls::url base_url;
    std::shared_ptr<const Target> base_target;
    ClientSettings settings;  // its `hooks` are moved out into `hooks`
    // Lower priorities first, equal ones in the order given; fixed for the
    // client's life, so every thread reads it without a lock.
    const std::vector<Hook> hooks;
    // Sockets made by blocking calls are registered here; nobody runs it,
    // they are driven inline (see Transport).
    asio::io_context idle_context{1};
    ssl::context tls_context;
    Pool pool;
    Pool::Host* base_host = nullptr;
    const detail::ExchangeContext exchanges{
        .settings = settings, .tls_context = tls_context, .idle_context = idle_context};

    std::mutex async_mutex;
    std::size_t in_flight = 0;
    std::deque<Waiting> waiting;

    // Fills `p`, or says why the request cannot go out.
    std::optional<ExchangeFailure> prepare(OutboundRequest& r, Prepared& p);
    void start_async(Waiting w);
    void finish_async();
    void complete_later(Completion done, Result r);
};

std::optional<ExchangeFailure> RestClient::Impl::prepare(OutboundRequest& r, Prepared& p) {
    try {
        for (const auto& h : hooks) h.call(r);
    } catch (const std::exception& e) {
        return ExchangeFailure{FailureKind::preparation, std::string("request preparation failed: ") + e.what()};
    } catch (...) {
        return ExchangeFailure{FailureKind::preparation, "request preparation failed"};
    }
    // Most requests go where the base URL points: reuse its parsed target.
    if (r.url.scheme_id() == base_url.scheme_id() && r.url.encoded_authority() == base_url.encoded_authority()) {
        p.target = base_target.get();
        p.host = base_host;
    } else {
        std::string why;
        auto other = detail::target_of(r.url, why);
        if (!other) return ExchangeFailure{FailureKind::preparation, why};
        p.other = std::make_shared<const Target>(std::move(*other));
        p.target = p.other.get();
        p.host = &pool.host(p.target->key);
    }
    return detail::prepare_request(r, p);
}

void RestClient::Impl::complete_later(Completion done, Result r) {
    asio::post(settings.executors(), [done = std::move(done), r = std::move(r)]() mutable {
        try {
            done(std::move(r));
        } catch (const std::exception& e) {
            client_logger()->error("{}", std::string("completion of an outbound call failed: ") + e.what());
        } catch (...) {
        }
    });
}

void RestClient::Impl::start_async(Waiting w) {
    auto conn = w.prepared.host->take();
    asio::any_io_executor ex;
    if (conn && conn->on_loop) {
        ex = conn->transport.get_executor();
    } else {
        // A strand keeps beast's time-out handling sound even when the
        // executor's context is run by several threads.
        ex = strand_on(settings.executors());
        // A connection made by a blocking call moves onto the event loop.
        if (conn && !conn->transport.rebind(ex)) conn.reset();
        if (conn) conn->on_loop = true;
    }
    asio::co_spawn(ex, detail::exchange_on_loop(exchanges, std::move(conn), std::move(w.prepared), ex),
                   [self = shared_from_this(), done = std::move(w.done)](std::exception_ptr e, Result r) mutable {
                       if (e) r = detail::failure_of(e);
                       try {
                           done(std::move(r));
                       } catch (const std::exception& x) {
                           client_logger()->error("{}",
                                                  std::string("completion of an outbound call failed: ") + x.what());
                       } catch (...) {
                       }
                       self->finish_async();
                   });
}

void RestClient::Impl::finish_async() {
    std::unique_lock lock(async_mutex);
    if (waiting.empty()) {
        --in_flight;
        return;
    }
    Waiting next = std::move(waiting.front());
    waiting.pop_front();
    lock.unlock();
    start_async(std::move(next));
}

// ---- RestClient ------------------------------------------------------------

RestClient::RestClient(std::string_view base_url, ClientSettings settings) {
    if (base_url.empty()) throw InvalidClientUrl("The base URL of the REST client is missing");
    auto parsed = boost::urls::parse_absolute_uri(base_url);
    if (!parsed) throw InvalidClientUrl("The base URL of the REST client is not a valid URL: " + std::string(base_url));
    boost::urls::url url(*parsed);
    std::string why;
    if (!detail::target_of(url, why)) throw InvalidClientUrl("The base URL of the REST client is not usable: " + why);
    url.remove_fragment();
    impl_ = std::make_shared<Impl>(std::move(url), std::move(settings));
}

RestClient::~RestClient() = default;

const boost::urls::url& RestClient::base_url() const noexcept { return impl_->base_url; }
const ClientSettings& RestClient::settings() const noexcept { return impl_->settings; }

OutboundRequest RestClient::request(std::string method, std::span<const std::string_view> segments) const {
    OutboundRequest r{
        .method = std::move(method), .url = impl_->base_url, .headers = {}, .body = {}, .content_type = {}};
    if (!segments.empty()) {
        auto segs = r.url.segments();
        // The values follow the base path after exactly one slash.
        if (!segs.empty() && segs.back().empty()) segs.pop_back();
        for (auto s : segments) segs.push_back(s);
    }
    return r;
}

Result RestClient::send(OutboundRequest request) {
    Prepared prepared;
    if (auto failure = impl_->prepare(request, prepared)) return std::move(*failure);
    return detail::exchange_blocking(impl_->exchanges, prepared.host->take(), prepared);
}

void RestClient::send_async(OutboundRequest request, Completion done) {
    if (!impl_->settings.executors)
        throw std::logic_error("RestClient::send_async needs event loops (ClientSettings::executors)");
    Prepared prepared;
    if (auto failure = impl_->prepare(request, prepared)) {
        impl_->complete_later(std::move(done), std::move(*failure));
        return;
    }
    Waiting w{.prepared = std::move(prepared), .done = std::move(done)};
    {
        std::unique_lock lock(impl_->async_mutex);
        if (impl_->in_flight >= impl_->settings.max_in_flight) {
            if (impl_->waiting.size() < impl_->settings.max_waiting) {
                impl_->waiting.push_back(std::move(w));
                return;
            }
            lock.unlock();
            const auto& t = *w.prepared.target;
            std::string text = "Outbound call to " + t.key +
                               " dropped: " + std::to_string(impl_->settings.max_in_flight) + " calls in flight and " +
                               std::to_string(impl_->settings.max_waiting) + " waiting";
            client_logger()->warn("{}", text);
            impl_->complete_later(std::move(w.done), ExchangeFailure{FailureKind::overflow, std::move(text)});
            return;
        }
        ++impl_->in_flight;
    }
    impl_->start_async(std::move(w));
}

}  // namespace framework::client
