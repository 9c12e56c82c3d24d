/*
 * Builds the per-request context from the body and headers, checking the mandatory parts first and
 * then deriving the customer id, user name and cache key from them. Equality and hashing cover the
 * same nine fields and must be changed together. The text form is put together by hand.
 */
#include "marrowgate/domain/model/account_client_context.hpp"

#include "common/helpers/text_helper.hpp"
#include "framework/failures.hpp"

#include <boost/container_hash/hash.hpp>

namespace marrowgate::domain::model {
namespace {

// The reference points into the shared body, so it stays usable only while some owner keeps that
// body alive.
const CustomerRequest& requiredBody(const std::shared_ptr<const CustomerRequest>& request) {
    if (!request) throw framework::MissingValueError("request is required");
    return *request;
}

std::string requiredText(const std::optional<std::string>& value, const char* name) {
    if (!value) throw framework::MissingValueError(std::string(name) + " is required");
    return *value;
}

}  // namespace

AccountClientContext::AccountClientContext(std::int64_t startExecution_, std::string requestId_,
                                           std::shared_ptr<const CustomerRequest> request_,
                                           std::optional<std::string> appId_, std::optional<std::string> fintechId_,
                                           std::optional<std::string> customerReferenceUser)
    : startExecution(startExecution_), requestId(std::move(requestId_)), request(std::move(request_)),
      appId(std::move(appId_)), fintechId(std::move(fintechId_)) {
    // Reads the member, not the parameter, which is already empty after the move. The checks that
    // follow run in a fixed order, so a body lacking both position state and device is reported
    // for the position state.
    const CustomerRequest& body = requiredBody(request);
    if (!body.customerPositionState) throw framework::MissingValueError("customerPositionState is required");
    // Binds to the optional itself without opening it; the check for a value comes two lines
    // below.
    const auto& reference = body.customerPositionState->customerReference;
    if (!body.device) throw framework::MissingValueError("device is required");
    if (!reference) throw framework::MissingValueError("customerReference is required");
    // Type "V" and id "123" give "V123". When both are absent, either may be named in the error,
    // as C++ does not fix which operand of + runs first.
    finalCustomerId =
        requiredText(reference->customerIdType, "customerIdType") + requiredText(reference->customerId, "customerId");
    // Tests presence, not content: a header sent empty gives an empty user name, not the customer
    // id.
    username = customerReferenceUser ? std::move(*customerReferenceUser) : finalCustomerId;
    redisKey = finalCustomerId;
    if (body.device->deviceSessionReference &&
        !common::helpers::TextHelper::isBlank(*body.device->deviceSessionReference)) {
        // With id "V123", session "abc" gives "V123abc", while a session of blanks leaves "V123".
        // The session is added untrimmed.
        redisKey += *body.device->deviceSessionReference;
    }
}

bool AccountClientContext::operator==(const AccountClientContext& other) const {
    // The same pointer, or two null ones, is equal at once; a null body never equals a present
    // one, and two present bodies are compared by content.
    const bool sameBody = request == other.request || (request && other.request && *request == *other.request);
    return sameBody && startExecution == other.startExecution && requestId == other.requestId && appId == other.appId &&
           fintechId == other.fintechId && finalCustomerId == other.finalCustomerId && redisKey == other.redisKey &&
           username == other.username && finalError == other.finalError;
}

// Since username and finalError may change later, a context must not be altered while it serves as
// a key in a hashed container.
std::size_t hash_value(const AccountClientContext& context) {
    std::size_t seed = 0;
    boost::hash_combine(seed, context.startExecution);
    boost::hash_combine(seed, context.requestId);
    // A null body adds a fixed 0, in line with two null bodies being equal.
    boost::hash_combine(seed, context.request ? boost::hash<CustomerRequest>()(*context.request) : std::size_t{0});
    boost::hash_combine(seed, context.appId);
    boost::hash_combine(seed, context.fintechId);
    boost::hash_combine(seed, context.finalCustomerId);
    boost::hash_combine(seed, context.redisKey);
    boost::hash_combine(seed, context.username);
    boost::hash_combine(seed, context.finalError);
    return seed;
}

std::string AccountClientContext::to_text() const {
    std::string text = "AccountClientContext(startExecution=" + std::to_string(startExecution);
    text += ", requestId=" + requestId;
    // An absent value prints as null, so it looks the same as a header holding the text "null".
    text += ", request=" + (request ? framework::to_text(*request) : std::string("null"));
    text += ", appId=" + appId.value_or("null");
    text += ", fintechId=" + fintechId.value_or("null");
    text += ", finalCustomerId=" + finalCustomerId;
    text += ", redisKey=" + redisKey;
    text += ", username=" + username;
    text += ", finalError=";
    text += finalError ? "Optional[" + framework::to_text(*finalError) + "]" : std::string("Optional.empty");
    text += ")";
    return text;
}

}  // namespace marrowgate::domain::model
