// The validation use cases through their ports: results, log lines, and which
// failures are caught, logged or passed on.
#include "tests/usecases/fakes.hpp"

#include "marrowgate/application/service/maintenance_check_adapter.hpp"
#include "marrowgate/application/service/otp_validation_service.hpp"
#include "marrowgate/application/usecase/encode_value_use_case.hpp"
#include "marrowgate/application/usecase/service_status_use_case.hpp"
#include "marrowgate/application/usecase/user_login_use_case.hpp"
#include "marrowgate/application/usecase/validate_otp_use_case.hpp"
#include "marrowgate/application/usecase/validate_profile_use_case.hpp"

#include "framework/json/json.hpp"

#include <ctime>

namespace {

using namespace tests::usecases;
using marrowgate::application::usecase::EncodeValueUseCase;
using marrowgate::application::usecase::ServiceStatusUseCase;
using marrowgate::application::usecase::UserLoginUseCase;
using marrowgate::application::usecase::ValidateOtpUseCase;
using marrowgate::application::usecase::ValidateProfileUseCase;
using spdlog::level::debug;
using spdlog::level::err;
using spdlog::level::info;
using spdlog::level::warn;
using Lines = std::vector<std::pair<spdlog::level::level_enum, std::string>>;

// Logger names used to pick lines out of the capture. The window test logs under its own name, so
// its line does not appear among those of the use case.
constexpr const char* kStatus = "application.usecase.ServiceStatusUseCase";
constexpr const char* kMaintenance = "com.ostrevo.common.infraestructure.utils.MaintenanceUtil";

// Today at the given local time of day.
std::chrono::system_clock::time_point at(int hour, int minute) {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    // The date is today's and only the time of day is replaced, in local time.
    localtime_r(&now, &local);
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = 0;
    // Lets mktime work out whether summer time applies at the new time. The flag taken from the
    // present moment could be wrong on the day the clocks change and would shift the result by an
    // hour.
    local.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&local));
}

// The use case takes the port and the window by reference, so the fixture owns both and they
// outlive every use case a test makes.
class ServiceStatus : public LogTest {
protected:
    std::shared_ptr<FakeStatusPort> port = std::make_shared<FakeStatusPort>();
    // The windows of the use cases made so far; each use case holds a reference to its own.
    std::vector<std::unique_ptr<marrowgate::application::service::MaintenanceCheckAdapter>> windows;

    ServiceStatusUseCase useCase(std::string begin, std::string finish, int hour, int minute) {
        // The time is worked out once and captured by value, so each reading of the clock gives
        // the same moment and the test does not depend on when it runs.
        auto clock = [t = at(hour, minute)] { return t; };
        // Held through pointers because the vector moves its elements when it grows: the adapters
        // themselves stay where they are, and the references in earlier use cases stay valid.
        windows.push_back(std::make_unique<marrowgate::application::service::MaintenanceCheckAdapter>(
            marrowgate::infrastructure::config::AccountAvailabilityConfig{.begin = begin, .finish = finish}, clock));
        return ServiceStatusUseCase(*port, *windows.back());
    }
};

TEST_F(ServiceStatus, OutsideTheWindowIsOpenWithoutAskingTheRemoteService) {
    struct Case {
        std::string begin, finish;
        int hour, minute;
    };
    // From 22:00 to 06:00 the window passes midnight, and 12:00 is neither after its start nor
    // before its end, so it lies outside. In the last case noon would be inside 10:00 to 23:00 if
    // the first bound could be read; as it cannot, the service counts as open.
    const Case cases[] = {
        {"10:00:00", "23:00:00", 9, 0},
        {"22:00:00", "06:00:00", 12, 0},  // wrapping window, midday
        {"10:00", "23:00:00", 12, 0},     // a bound without seconds never reads
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.begin + "-" + c.finish + " at " + std::to_string(c.hour));
        capture_.clear();
        EXPECT_TRUE(useCase(c.begin, c.finish, c.hour, c.minute).execute({}, "rq-1"));
        // The port is new for each test and no case here may call it, so the count stays 0 through
        // the whole loop.
        EXPECT_EQ(port->calls, 0);
        // On this way out the use case logs no finishing line, unlike when it asks the remote
        // service.
        EXPECT_EQ(lines(kStatus),
                  (Lines{{debug, "[PRV RQ: rq-1] Iniciando caso de uso: Service Status"},
                         {info, "[PRV RQ: rq-1] No estamos en ventana de mantenimiento. Servicio ACTIVO"}}));
    }
    // The window line of the maintenance test comes before the use case's answer.
    capture_.clear();
    useCase("10:00:00", "23:00:00", 9, 0).execute({}, "rq-1");
    const auto all = capture_.messages();
    // Start, window result, verdict: three messages over all loggers. An ASSERT, because all[1] is
    // read next.
    ASSERT_EQ(all.size(), 3u);
    EXPECT_NE(all[1].find("NO"), std::string::npos) << all[1];
    EXPECT_EQ(capture_.lines(kMaintenance).size(), 1u);
}

// One letter closes the service, in either case: "I" and "i". The text is not trimmed and not
// matched by its beginning, so " I" and "INACTIVO" count as active, and so does an empty status.
TEST_F(ServiceStatus, InsideTheWindowTheRemoteStatusDecides) {
    struct Case {
        std::optional<std::string> status;
        bool active;
    };
    const Case cases[] = {{"A", true}, {"I", false}, {"i", false}, {"INACTIVO", true}, {"", true}, {" I", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status.value_or("<absent>"));
        capture_.clear();
        port->answer = [&](auto&, auto&) { return marrowgate::domain::model::ServiceStatus{c.status}; };
        cmd::ServiceStatusCommand command{.applicationId = "rq-1",
                                          .transactionId = "rq-1",
                                          .bankService = model::BankService{"01", "P2PVUEL", "APIFI"}};
        EXPECT_EQ(useCase("10:00:00", "23:00:00", 12, 0).execute(command, "rq-1"), c.active);
        // The command must reach the port unchanged.
        EXPECT_EQ(port->commands.back(), command);
        const Line verdict = c.active ? Line{info, "[PRV RQ: rq-1] El servicio externo confirmo estado ACTIVO"}
                                      : Line{warn, "[PRV RQ: rq-1] El servicio externo esta nulo o en estado INACTIVO"};
        EXPECT_EQ(lines(kStatus),
                  (Lines{{debug, "[PRV RQ: rq-1] Iniciando caso de uso: Service Status"},
                         {info, "[PRV RQ: rq-1] En ventana de mantenimiento, consultando estado remoto..."},
                         verdict,
                         {debug, "[PRV RQ: rq-1] Finalizado caso de uso: Service Status"}}));
    }
    // A window that wraps past midnight asks at night.
    capture_.clear();
    // 23:30 is later than both bounds, so a plain test for lying between them would call it
    // outside. It is inside because the window runs on to the next morning.
    port->answer = [](auto&, auto&) { return marrowgate::domain::model::ServiceStatus{"I"}; };
    EXPECT_FALSE(useCase("22:00:00", "06:00:00", 23, 30).execute({}, "rq-1"));
}

TEST_F(ServiceStatus, DownstreamFailuresAreLoggedOnceAndRethrown) {
    for (auto f : {Failure::Gateway, Failure::Communication, Failure::Other}) {
        SCOPED_TRACE(name(f));
        capture_.clear();
        // The return type has to be written out, since return {} gives the compiler nothing to
        // deduce it from. That return is there for the compiler; raise throws first.
        port->answer = [f](auto&, auto&) -> model::ServiceStatus {
            raise(f);
            return {};
        };
        auto uc = useCase("10:00:00", "23:00:00", 12, 0);
        if (f == Failure::Other) {
            EXPECT_THROW(uc.execute({}, "rq-1"), std::logic_error);
        } else {
            // Covers the gateway and the communication failure together. EXPECT_THROW also accepts
            // a class derived from the one named, so the exact type is not pinned down here.
            EXPECT_THROW(uc.execute({}, "rq-1"), exc::GatewayServiceException);
        }
        // The expected lines are built up in the order they are logged: the error line is added
        // for the two downstream failures, not for an unexpected exception, and the finishing line
        // closes the list in all three cases.
        Lines expected{{debug, "[PRV RQ: rq-1] Iniciando caso de uso: Service Status"},
                       {info, "[PRV RQ: rq-1] En ventana de mantenimiento, consultando estado remoto..."}};
        if (f != Failure::Other)
            expected.push_back({err, "[ERROR: rq-1] Fallo la comunicacion con el servicio de service status"});
        expected.push_back({debug, "[PRV RQ: rq-1] Finalizado caso de uso: Service Status"});
        EXPECT_EQ(lines(kStatus), expected);
    }
}

class UserLogin : public LogTest {
protected:
    std::shared_ptr<FakeUserLoginPort> port = std::make_shared<FakeUserLoginPort>();
    // Members are built in the order they are declared, so port has to stay above useCase, which
    // binds to the object it points to. Tests therefore change port->answer and do not put another
    // port in its place.
    UserLoginUseCase useCase{*port};
    static constexpr const char* kCategory = "application.usecase.UserLoginUseCase";
};

TEST_F(UserLogin, AnswersAndLines) {
    struct Case {
        std::optional<model::UserLogin> answer;
        // What must follow the starting line. An absent user is logged as an error but returned as
        // an empty value, with no exception and no finishing line. The two blanks after the
        // bracket in that message belong to the compared text.
        Lines second;
    };
    const Case cases[] = {
        {std::nullopt, {{err, "[ERROR: rq-1]  El login no fue exitoso segun la respuesta del servicio"}}},
        {model::UserLogin{.usernameKvo = "pepe"}, {{debug, "[PRV RS: rq-1] Finalizado caso de uso: User Login"}}},
        // A blank name is still a user; the pipeline decides what it means.
        {model::UserLogin{.usernameKvo = "   "}, {{debug, "[PRV RS: rq-1] Finalizado caso de uso: User Login"}}},
    };
    for (const auto& c : cases) {
        capture_.clear();
        port->answer = [&](auto&, auto&) { return c.answer; };
        EXPECT_EQ(useCase.execute({.customerId = "12345", .customerIdType = "V"}, "rq-1"), c.answer);
        Lines expected{{debug, "[PRV RQ: rq-1] Iniciando caso de uso: User Login"}};
        expected.insert(expected.end(), c.second.begin(), c.second.end());
        EXPECT_EQ(lines(kCategory), expected);
    }
    // Only the last command is compared; all the cases send the same one.
    EXPECT_EQ(port->commands.back(), (cmd::UserLoginCommand{"12345", "V"}));
}

// Unlike the other use cases tested here, user login writes its finishing line on success only, so
// after a failure the error line is the last one, or the starting line if the exception is not a
// downstream one.
TEST_F(UserLogin, DownstreamFailuresRethrownWithoutFinishedLine) {
    for (auto f : {Failure::Gateway, Failure::Communication, Failure::Other}) {
        SCOPED_TRACE(name(f));
        capture_.clear();
        port->answer = [f](auto&, auto&) -> std::optional<model::UserLogin> {
            raise(f);
            return {};
        };
        // Here the communication failure is checked by its own type, so it must not reach the
        // caller as a plain gateway failure.
        if (f == Failure::Communication) {
            EXPECT_THROW(useCase.execute({}, "rq-1"), exc::ServiceCommunicationException);
        } else if (f == Failure::Gateway) {
            EXPECT_THROW(useCase.execute({}, "rq-1"), exc::GatewayServiceException);
        } else {
            EXPECT_THROW(useCase.execute({}, "rq-1"), std::logic_error);
        }
        Lines expected{{debug, "[PRV RQ: rq-1] Iniciando caso de uso: User Login"}};
        if (f != Failure::Other)
            expected.push_back({err, "[ERROR: rq-1] Fallo la comunicacion con el servicio de User Login"});
        EXPECT_EQ(lines(kCategory), expected);
    }
}

class EncodeValue : public LogTest {
protected:
    std::shared_ptr<FakeEncodePort> port = std::make_shared<FakeEncodePort>();
    // Bound to the port above when the fixture is built, so the order of these two members
    // matters.
    EncodeValueUseCase useCase{*port};
    static constexpr const char* kCategory = "application.usecase.EncodeValueUseCase";
};

TEST_F(EncodeValue, ResultUnchangedAndFinishedLineOnEveryWayOut) {
    const Line start{debug, "[PRV RQ: rq-1] Iniciando caso de uso: Encode Value"};
    const Line end{debug, "[PRV RQ: rq-1] Finalizado caso de uso: Encode Value"};
    for (std::optional<std::string> answer : {std::optional<std::string>("abc123"), std::optional<std::string>()}) {
        capture_.clear();
        // Holds a reference to the loop variable, so it may be called only within this round. The
        // loop below sets its own answer before each call.
        port->answer = [&](auto&, auto&) { return answer; };
        EXPECT_EQ(useCase.execute({.sApp = "pepe"}, "rq-1"), answer);
        EXPECT_EQ(lines(kCategory), (Lines{start, end}));
    }
    // Checked before the failure loop, whose empty commands would be the last ones recorded.
    EXPECT_EQ(port->commands.back().sApp, "pepe");

    for (auto f : {Failure::Gateway, Failure::Communication, Failure::Other}) {
        SCOPED_TRACE(name(f));
        capture_.clear();
        port->answer = [f](auto&, auto&) -> std::optional<std::string> {
            // The message is given because this use case adds the exception's text to its error
            // line: M must appear after the colon below.
            raise(f, "M");
            return {};
        };
        EXPECT_ANY_THROW(useCase.execute({}, "rq-1"));
        Lines expected{start};
        if (f != Failure::Other)
            expected.push_back({err, "[ERROR: rq-1] Fallo la comunicacion con el servicio de Encode Value: M"});
        // The finishing line comes after the error line, so it is written while the exception is
        // on its way out.
        expected.push_back(end);
        EXPECT_EQ(lines(kCategory), expected);
    }
}

class ValidateOtp : public LogTest {
protected:
    std::shared_ptr<FakeOtpPort> port = std::make_shared<FakeOtpPort>();
    ValidateOtpUseCase useCase{*port};
    static constexpr const char* kCategory = "application.usecase.ValidateOtpUseCase";
    const cmd::ValidateOtpCommand command{.otpToken = "918273", .appOrigen = "FIN1", .login = "pepe"};
};

// Success is 200 exactly, not the whole 2xx range: 201 and 204 are refused like the redirect 302.
// All four count as normal results, so each logs its status and the finishing line.
TEST_F(ValidateOtp, OnlyStatus200IsValid) {
    const Line start{debug, "[PRV RQ: abc] Iniciando caso de uso: Validate OTP"};
    const Line end{debug, "[PRV RS: abc] Finalizado caso de uso: Validate OTP"};
    for (int status : {200, 204, 201, 302}) {
        SCOPED_TRACE(status);
        capture_.clear();
        port->answer = [status](auto&, auto&) { return out::OtpAnswer{.status = status}; };
        const bool valid = useCase.isValidOtp(command, "abc");
        EXPECT_EQ(valid, status == 200);
        EXPECT_EQ(
            lines(kCategory),
            (Lines{start,
                   {info, "Validacion de OTP para requestId abc. Resultado: " + std::string(valid ? "true" : "false") +
                              ". Codigo de estado recibido: " + std::to_string(status)},
                   end}));
    }
    EXPECT_EQ(port->commands.back(), command);
}

TEST_F(ValidateOtp, RejectedTokenIsNotValidAndOtherFailuresPassOn) {
    const Line start{debug, "[PRV RQ: abc] Iniciando caso de uso: Validate OTP"};
    const Line end{debug, "[PRV RS: abc] Finalizado caso de uso: Validate OTP"};
    // A rejected token is an ordinary outcome: the exception becomes false, with neither an error
    // line nor the result line, as there is no status to report.
    port->answer = [](auto&, auto&) -> out::OtpAnswer { throw exc::InvalidTokenException("Token inválido"); };
    EXPECT_FALSE(useCase.isValidOtp(command, "abc"));
    EXPECT_EQ(lines(kCategory), (Lines{start, end}));

    for (auto f : {Failure::Gateway, Failure::Communication, Failure::Other}) {
        SCOPED_TRACE(name(f));
        capture_.clear();
        port->answer = [f](auto&, auto&) -> out::OtpAnswer {
            raise(f);
            return {};
        };
        // This checks that a failure is passed on and not turned into "not valid", which would
        // blame the user's password for a service that is down. The exception's type is left open.
        EXPECT_ANY_THROW(useCase.isValidOtp(command, "abc"));
        Lines expected{start};
        if (f != Failure::Other)
            expected.push_back({err, "[ERROR: abc] Fallo la comunicacion con el servicio de validate otp"});
        expected.push_back(end);
        EXPECT_EQ(lines(kCategory), expected);
    }
}

TEST_F(ValidateOtp, ServiceCompletesTheCommandAndNoLineShowsThePassword) {
    auto inner = std::make_shared<FakeValidateOtp>();
    // The caller knows the password, the origin, the login and the address. The service adds the
    // channel, the service name and the payment value from its settings, and they are the last
    // three fields of the command compared below.
    marrowgate::application::service::OtpValidationService service(*inner, {.channel = "2", .servicio = "APIFICACION"},
                                                                   {.payment = "osbp2p"});
    for (bool result : {true, false}) {
        inner->result = result;
        EXPECT_EQ(service.isOtpValid("918273", "FIN1", "pepe", "10.0.0.1", "rq-1"), result);
    }
    EXPECT_EQ(inner->commands.back(),
              (cmd::ValidateOtpCommand{"918273", "FIN1", "pepe", "10.0.0.1", "2", "APIFICACION", "osbp2p"}));
    // One identical line for each of the two calls in the loop.
    EXPECT_EQ(messages("application.service.OtpValidationService"),
              (std::vector<std::string>(2, "[PRV RQ: rq-1] Validando OTP usando servicio externo")));

    // Through the real use case too, on every path.
    ValidateOtpUseCase real(*port);
    marrowgate::application::service::OtpValidationService throughUseCase(real, {.channel = "2", .servicio = "S"},
                                                                          {.payment = "d"});
    port->answer = [](auto&, auto&) { return out::OtpAnswer{.status = 200}; };
    throughUseCase.isOtpValid("918273", "FIN1", "pepe", "10.0.0.1", "rq-1");
    // The failing path matters as much as the good one, since an error line is where a command's
    // contents could slip into the log.
    port->answer = [](auto&, auto&) -> out::OtpAnswer { throw exc::GatewayServiceException("caido"); };
    EXPECT_THROW(throughUseCase.isOtpValid("918273", "FIN1", "pepe", "10.0.0.1", "rq-1"), exc::GatewayServiceException);
    // The capture is not cleared in this test, so the count covers all the lines logged since its
    // start, those with the fake inner use case included.
    EXPECT_EQ(capture_.count("918273"), 0u);
}

// The profile document and whether it makes the profile valid.
struct ProfileCase {
    // Also becomes part of the GoogleTest test name, so it has to be unique in the list and made
    // of letters, digits and underscores.
    const char* name;
    const char* data;  // JSON of `data`
    // An absent flag counts as no error.
    std::optional<bool> hasError;
    // What extractStatusFromData must give; nullopt when the document holds no status it can read.
    std::optional<std::int32_t> status;
};
// GoogleTest finds this by the argument's type, so it has to stay in the same namespace as
// ProfileCase. Without it a failing case would be shown as raw bytes.
void PrintTo(const ProfileCase& c, std::ostream* os) { *os << c.name << ": " << c.data; }

class ProfileBase : public LogTest {
protected:
    std::shared_ptr<FakeProfilePort> port = std::make_shared<FakeProfilePort>();
    ValidateProfileUseCase useCase{*port};
    static constexpr const char* kCategory = "application.usecase.ValidateProfileUseCase";
};
// GoogleTest does not allow TEST_F and TEST_P on the same fixture class, so the table of documents
// and the failure test each get a class of their own over the shared base.
class ValidateProfile : public ProfileBase, public testing::WithParamInterface<ProfileCase> {};
class ValidateProfileFailures : public ProfileBase {};

TEST_P(ValidateProfile, ValidOnlyWithoutErrorAndStatusZero) {
    const auto& c = GetParam();
    model::ClientProfile profile{
        .hasError = c.hasError, .errorMessage = "", .errorCode = "", .data = framework::json::parse(c.data)};
    // The reading of the document is checked by itself first, so a failure shows whether the
    // status or the verdict drawn from it is wrong.
    EXPECT_EQ(marrowgate::application::usecase::extractStatusFromData(profile), c.status);
    port->answer = [&](auto&, auto&) { return profile; };
    // An empty optional is not equal to 0, so a status that cannot be read makes the profile
    // invalid. ErrorFlagAbsent gives no error and status 0, hence valid; Text gives no status,
    // hence invalid; ErrorFlagSet is invalid in spite of its 0.
    const bool valid = !c.hasError.value_or(false) && c.status == 0;
    const cmd::ValidateProfileCommand command{.customerId = "V12345", .ipAddress = "10.0.0.1", .hash = ""};
    EXPECT_EQ(useCase.execute(command, "rq-1"), valid);
    EXPECT_EQ(port->commands.back(), command);
    EXPECT_EQ(
        lines(kCategory),
        (Lines{{debug, "[PRV RQ: rq-1] Iniciando caso de uso: Validate Profile"},
               {info, std::string("rq-1 - Validacion de perfil completada ¿Es valido?: ") + (valid ? "true" : "false")},
               {debug, "[PRV RQ: rq-1] Finalizado caso de uso: Validate Profile"}}));
}

// Joins string literals, so the argument must itself be a literal: "1" gives a document whose
// status is 1. The key is spelled stausu because that is the one the code reads; a document with
// status in its place yields nothing, as the case SpelledStatus shows.
#define OK_PATH(v) "{\"ostrevo\":{\"respuesta\":{\"respuesta\":{\"stausu\":" v "}}}}"
// The status has to be a JSON integer that fits 32 bits. -0 is read as 0, but 0.0 and 0e0 are not
// read although they equal zero, and 3000000000 is above 2147483647 and gives nothing instead of a
// wrapped number. The path must match exactly too: one level too few, a list in place of an object
// or a capital letter in a key leaves the status empty.
INSTANTIATE_TEST_SUITE_P(
    Documents, ValidateProfile,
    testing::Values(
        ProfileCase{"Zero", OK_PATH("0"), false, 0}, ProfileCase{"One", OK_PATH("1"), false, 1},
        ProfileCase{"MinusZero", OK_PATH("-0"), false, 0}, ProfileCase{"Text", OK_PATH("\"0\""), false, std::nullopt},
        ProfileCase{"Fraction", OK_PATH("0.0"), false, std::nullopt},
        ProfileCase{"Exponent", OK_PATH("0e0"), false, std::nullopt},
        ProfileCase{"Beyond32Bits", OK_PATH("3000000000"), false, std::nullopt},
        ProfileCase{"Boolean", OK_PATH("false"), false, std::nullopt},
        ProfileCase{"NullStatus", OK_PATH("null"), false, std::nullopt},
        ProfileCase{"ErrorFlagSet", OK_PATH("0"), true, 0},
        ProfileCase{"ErrorFlagAbsent", OK_PATH("0"), std::nullopt, 0},
        ProfileCase{"DataNull", "null", false, std::nullopt},
        ProfileCase{"DataList", "[{\"ostrevo\":{}}]", false, std::nullopt},
        ProfileCase{"DataText", "\"ostrevo\"", false, std::nullopt},
        ProfileCase{"OneRespuestaLevel", "{\"ostrevo\":{\"respuesta\":{\"stausu\":0}}}", false, std::nullopt},
        ProfileCase{"SpelledStatus", "{\"ostrevo\":{\"respuesta\":{\"respuesta\":{\"status\":0}}}}", false,
                    std::nullopt},
        ProfileCase{"LevelIsList", "{\"ostrevo\":{\"respuesta\":[{\"respuesta\":{\"stausu\":0}}]}}", false,
                    std::nullopt},
        ProfileCase{"OtherCase", "{\"Ostrevo\":{\"respuesta\":{\"respuesta\":{\"stausu\":0}}}}", false, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// An error from the service must reach the caller as an exception and not as an invalid profile,
// which would read as a verdict on the customer.
TEST_F(ValidateProfileFailures, DownstreamFailuresAreLoggedAndRethrown) {
    for (auto f : {Failure::Gateway, Failure::Communication, Failure::Other}) {
        SCOPED_TRACE(name(f));
        capture_.clear();
        port->answer = [f](auto&, auto&) -> model::ClientProfile {
            raise(f);
            return {};
        };
        EXPECT_ANY_THROW(useCase.execute({}, "rq-1"));
        Lines expected{{debug, "[PRV RQ: rq-1] Iniciando caso de uso: Validate Profile"}};
        if (f != Failure::Other)
            expected.push_back({err, "[ERROR: rq-1] Fallo la comunicacion con el servicio de Validate Profile"});
        // Written on failure too, and after the error line.
        expected.push_back({debug, "[PRV RQ: rq-1] Finalizado caso de uso: Validate Profile"});
        EXPECT_EQ(lines(kCategory), expected);
    }
}

}  // namespace
