/*
 * Gives tests scriptable output ports, ready-made requests and a view of the captured log. A test
 * assigns `answer` on a fake and hands the fake to the code under test; the port method forwards
 * to `call`, which records the command and then returns or throws whatever `answer` does. `raise`
 * supplies the failures for such answers. `body` and `context` build the request side, with the
 * fixed id "rq-1" that expected log lines repeat. Fixtures derived from `LogTest` read log lines
 * back by category, and the level changed for the test is restored afterwards.
 */
#pragma once
// Small in-process stand-ins of the output ports and a debug-level log capture.
#include "marrowgate/application/exception/exceptions.hpp"
#include "marrowgate/application/port/input/input_ports.hpp"
#include "marrowgate/application/port/output/output_ports.hpp"
#include "marrowgate/domain/model/account_client_context.hpp"

#include "framework/log/log.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tests::usecases {

namespace cmd = marrowgate::domain::command;
namespace model = marrowgate::domain::model;
namespace out = marrowgate::application::port::output;
namespace exc = marrowgate::application::exception;

// Each fake answers with its `answer` function and counts its calls.
template <class Port, class Result, class Command>
struct FakeOf : Port {
    // Must be set before the first call, since an empty std::function throws
    // std::bad_function_call. It may be replaced between calls, because it is looked up anew on
    // each one.
    std::function<Result(const Command&, const std::string&)> answer;
    int calls = 0;
    std::vector<Command> commands;
    // Counting and recording come before the answer, so a call whose answer throws still shows up
    // in `calls` and `commands`. Returning the expression directly also works when Result is void,
    // which the register port relies on.
    Result call(const Command& command, const std::string& requestId) {
        ++calls;
        commands.push_back(command);
        return answer(command, requestId);
    }
};

struct FakeStatusPort : FakeOf<out::IStatusPort, model::ServiceStatus, cmd::ServiceStatusCommand> {
    model::ServiceStatus getServiceStatus(const cmd::ServiceStatusCommand& c, const std::string& r) override {
        return call(c, r);
    }
};
// Stays outside `FakeOf` because a single flag decides the answer; the argument is ignored and
// nothing is recorded.
struct FakeMaintenancePort : out::IMaintenanceCheckPort {
    bool inside = false;
    bool isUnderMaintenance(const std::string&) override { return inside; }
};
struct FakeUserLoginPort : FakeOf<out::IUserLoginPort, std::optional<model::UserLogin>, cmd::UserLoginCommand> {
    std::optional<model::UserLogin> execute(const cmd::UserLoginCommand& c, const std::string& r) override {
        return call(c, r);
    }
};
struct FakeEncodePort : FakeOf<out::IEncodeValuePort, std::optional<std::string>, cmd::EncodeValueCommand> {
    std::optional<std::string> execute(const cmd::EncodeValueCommand& c, const std::string& r) override {
        return call(c, r);
    }
};
struct FakeOtpPort : FakeOf<out::IOtpPort, out::OtpAnswer, cmd::ValidateOtpCommand> {
    out::OtpAnswer validateOtp(const cmd::ValidateOtpCommand& c, const std::string& r) override { return call(c, r); }
};
struct FakeProfilePort : FakeOf<out::IValidateProfilePort, model::ClientProfile, cmd::ValidateProfileCommand> {
    model::ClientProfile execute(const cmd::ValidateProfileCommand& c, const std::string& r) override {
        return call(c, r);
    }
};
struct FakeRegisterPort : FakeOf<out::IRegisterSecurityPort, void, cmd::RegisterSecurityCommand> {
    void writeTrace(const cmd::RegisterSecurityCommand& c, const std::string& r) override { call(c, r); }
};
struct FakeAccountsPort
    : FakeOf<out::ICustomerProductPort, std::vector<model::CustomerAccount>, cmd::CustomerAccountCommand> {
    std::vector<model::CustomerAccount> execute(const cmd::CustomerAccountCommand& c, const std::string& r) override {
        return call(c, r);
    }
};
// Stands in for an input port, so a use case can be tested without the real OTP check. It keeps
// the commands but drops the request id.
struct FakeValidateOtp : marrowgate::application::port::input::IValidateOtp {
    bool result = true;
    std::vector<cmd::ValidateOtpCommand> commands;
    bool isValidOtp(const cmd::ValidateOtpCommand& c, const std::string&) override {
        commands.push_back(c);
        return result;
    }
};

// The failures the downstream adapters raise, by name.
enum class Failure { Gateway, Communication, Other };
// Each of the three enumerators throws, so control returns only for a value outside the enum.
// Communication also carries a nested cause, a runtime_error "io"; Other is a plain
// std::logic_error, outside the application's exception types.
inline void raise(Failure f, const std::string& message = "caido") {
    switch (f) {
        case Failure::Gateway: throw exc::GatewayServiceException(message);
        case Failure::Communication:
            throw exc::ServiceCommunicationException(message, std::make_exception_ptr(std::runtime_error("io")));
        case Failure::Other: throw std::logic_error(message);
    }
}
inline const char* name(Failure f) {
    return f == Failure::Gateway ? "Gateway" : f == Failure::Communication ? "Communication" : "Other";
}

// Captures every line at debug level while the test runs.
class LogTest : public testing::Test {
protected:
    // Remembers the old level before lowering it. A derived fixture that overrides this must call
    // it, or debug lines may be filtered out and TearDown would set `info` whatever the level was
    // before.
    void SetUp() override {
        previous_ = framework::log::level();
        framework::log::set_level(spdlog::level::debug);
    }
    void TearDown() override { framework::log::set_level(previous_); }

    using Line = std::pair<spdlog::level::level_enum, std::string>;
    // Returns level and text as pairs in captured order, so one comparison with an expected list
    // checks wording, level, order and the absence of extra lines.
    std::vector<Line> lines(std::string_view category) const {
        std::vector<Line> all;
        for (const auto& l : capture_.lines(category)) all.emplace_back(l.level, l.message);
        return all;
    }
    std::vector<std::string> messages(std::string_view category) const {
        std::vector<std::string> all;
        for (const auto& l : capture_.lines(category)) all.push_back(l.message);
        return all;
    }

    framework::log::CaptureSink capture_;

private:
    spdlog::level::level_enum previous_ = spdlog::level::info;
};

// Passing nullopt as the customer id keeps the reference but leaves its id absent. The position
// state has to be emplaced first, because it is dereferenced on the next line.
inline std::shared_ptr<const model::CustomerRequest> body(std::optional<std::string> customerId = "12345",
                                                          std::optional<std::string> otp = std::nullopt) {
    model::CustomerRequest r;
    r.customerPositionState.emplace();
    r.customerPositionState->customerReference = {.customerIdType = "V", .customerId = std::move(customerId)};
    r.device = {.deviceType = "MOVIL",
                .deviceDescription = "Android",
                .deviceIp = "10.0.0.1",
                .deviceSessionReference = "SES1"};
    if (otp) r.tokenAssignmentInstance = {.tokenIdentificationCode = otp};
    return std::make_shared<const model::CustomerRequest>(std::move(r));
}

// `start` is in epoch milliseconds and is what elapsed time is measured from. The body is built
// without an OTP; a test that needs one passes it separately.
inline model::AccountClientContext context(std::int64_t start = 0, std::optional<std::string> customerId = "12345",
                                           std::optional<std::string> fintech = "FIN1") {
    return model::AccountClientContext(start, "rq-1", body(std::move(customerId)), "MARROWGATE", std::move(fintech),
                                       std::nullopt);
}

}  // namespace tests::usecases
