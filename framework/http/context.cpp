/*
 * Tracks each thread's bound context in one pointer, which nested scopes must restore in reverse
 * order, on that same thread.
 */
#include "framework/http/context.hpp"

namespace framework::http {

namespace {
thread_local RequestContext* bound = nullptr;
}  // namespace

RequestContext* RequestContext::current() noexcept { return bound; }

RequestContext::Scope::Scope(RequestContext* context) noexcept : previous_(bound) { bound = context; }

RequestContext::Scope::~Scope() { bound = previous_; }

}  // namespace framework::http
