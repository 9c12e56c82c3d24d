#pragma once
// Per-request values. One RequestContext lives for one request; while a
// filter, the handler, the exception handler or an outbound hook serves that
// request, RequestContext::current() on that thread returns it.
//
//   struct TraceIdContext { std::string traceId; };
//   auto& trace = framework::http::RequestContext::current()->get<TraceIdContext>();
//
// Values are keyed by their type and created (value-initialised) on first use.
#include <any>
#include <typeindex>
#include <typeinfo>
#include <utility>
#include <vector>

namespace framework::http {

class RequestContext {
public:
    RequestContext() = default;
    RequestContext(const RequestContext&) = delete;
    RequestContext& operator=(const RequestContext&) = delete;

    // The value of type T, created on first use.
    template <class T>
    T& get() {
        if (T* found = find<T>()) return *found;
        auto& slot = slots_.emplace_back(std::type_index(typeid(T)), std::any(std::in_place_type<T>));
        return *std::any_cast<T>(&slot.second);
    }

    // The value of type T when it exists, else null.
    template <class T>
    T* find() noexcept {
        for (auto& [type, value] : slots_)
            if (type == std::type_index(typeid(T))) return std::any_cast<T>(&value);
        return nullptr;
    }

    template <class T>
    T& set(T value) {
        if (T* found = find<T>()) return *found = std::move(value);
        auto& slot = slots_.emplace_back(std::type_index(typeid(T)), std::any(std::move(value)));
        return *std::any_cast<T>(&slot.second);
    }

    // Drops every value (the request has ended).
    void clear() noexcept { slots_.clear(); }

    // The context bound to the calling thread, or null outside a request.
    static RequestContext* current() noexcept;

    // Binds a context to the calling thread for the scope's life; the
    // previous binding is restored at its end.
    class Scope {
    public:
        explicit Scope(RequestContext* context) noexcept;
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        RequestContext* previous_;
    };

private:
    std::vector<std::pair<std::type_index, std::any>> slots_;
};

}  // namespace framework::http
