/*
 * Tests the header collection, which finds names without regard to case, and the request context,
 * which holds one value for each type and is bound to a thread by a scope object. Scopes nest, and
 * leaving one brings back the binding before it.
 */
#include "framework/http/headers.hpp"
#include "framework/http/context.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

using framework::http::Headers;
using framework::http::RequestContext;

TEST(Headers, NamesIgnoreCaseRepeatsJoinInOrder) {
    Headers h{{"requestId", "a"}, {"Content-Type", "text/plain"}, {"REQUESTID", "b"}, {"X-Empty", ""}};
    // Repeated fields are joined with a comma for get, while first and values keep them apart.
    EXPECT_EQ(h.get("requestid"), "a,b");
    EXPECT_EQ(h.first("RequestId"), "a");
    EXPECT_EQ(h.values("requestId"), (std::vector<std::string>{"a", "b"}));
    // Present and empty is not absent.
    EXPECT_EQ(h.get("x-empty"), std::string());
    EXPECT_TRUE(h.contains("X-EMPTY"));
    EXPECT_EQ(h.get("missing"), std::nullopt);
    EXPECT_FALSE(h.contains("missing"));
    EXPECT_TRUE(h.values("missing").empty());

    // Iteration shows names as received, by first arrival, repeats kept together in order.
    std::vector<std::string> seen;
    for (auto [name, value] : h) seen.push_back(std::string(name) + "=" + std::string(value));
    // REQUESTID=b arrived third but is listed second, because it joins the group that requestId
    // opened.
    EXPECT_EQ(seen, (std::vector<std::string>{"requestId=a", "REQUESTID=b", "Content-Type=text/plain", "X-Empty="}));
    // Counts fields and not distinct names: four here, for three names.
    EXPECT_EQ(h.size(), 4u);

    // Replaces both earlier values, so get returns "c" and not a joined list.
    h.set("requestid", "c");
    EXPECT_EQ(h.get("requestId"), "c");
    h.remove("content-type");
    EXPECT_FALSE(h.contains("Content-Type"));
}

struct TraceId {
    std::string value;
};

TEST(RequestContext, ValuesByTypeAndThreadBinding) {
    EXPECT_EQ(RequestContext::current(), nullptr);
    RequestContext outer;
    RequestContext inner;
    {
        RequestContext::Scope a(&outer);
        EXPECT_EQ(RequestContext::current(), &outer);
        RequestContext::current()->get<TraceId>().value = "outer";
        {
            RequestContext::Scope b(&inner);
            EXPECT_EQ(RequestContext::current(), &inner);
            EXPECT_EQ(RequestContext::current()->get<TraceId>().value, "");  // created empty on first use
            // Another thread sees no binding.
            RequestContext* elsewhere = &inner;
            // Joined at once, so the write is complete before the value is read.
            std::thread([&] { elsewhere = RequestContext::current(); }).join();
            EXPECT_EQ(elsewhere, nullptr);
        }
        EXPECT_EQ(RequestContext::current(), &outer);
        EXPECT_EQ(RequestContext::current()->find<TraceId>()->value, "outer");
        // Unlike get, find creates nothing and returns null for a type not stored yet.
        EXPECT_EQ(RequestContext::current()->find<int>(), nullptr);
        outer.set(7);
        EXPECT_EQ(*outer.find<int>(), 7);
    }
    EXPECT_EQ(RequestContext::current(), nullptr);
    // Unbinding left the stored values in place; it is clear that drops them.
    outer.clear();
    EXPECT_EQ(outer.find<TraceId>(), nullptr);
}

}  // namespace
