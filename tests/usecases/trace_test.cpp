// The security trace: the command built from the context and the answer, and
// its hand-over to the port.
#include "tests/usecases/fakes.hpp"

#include "marrowgate/application/service/security_trace_factory.hpp"
#include "marrowgate/application/usecase/get_app_config_use_case.hpp"
#include "marrowgate/application/usecase/register_security_use_case.hpp"

#include "framework/failures.hpp"
#include "framework/http/errors.hpp"

namespace {

using namespace tests::usecases;
using marrowgate::application::service::SecurityTraceFactory;
using marrowgate::application::usecase::RegisterSecurityUseCase;
using spdlog::level::debug;
using spdlog::level::err;
using Lines = std::vector<std::pair<spdlog::level::level_enum, std::string>>;

constexpr const char* kFactory = "application.factory.SecurityTraceFactory";

// The last 250 milliseconds are what the first test expects as elapsed time, its context starting
// at exactly 1'700'000'000'000.
const auto kNow = std::chrono::system_clock::time_point(std::chrono::milliseconds(1'700'000'000'250));

class SecurityTrace : public LogTest {
protected:
    SecurityTraceFactory factory{[] { return kNow; }};
};

// Text becomes numbers on the way: "0012345" loses its leading zeros and gives 12345, and status
// code "200" gives 200. The elapsed time is the clock minus the context's start, 250 ms.
TEST_F(SecurityTrace, CommandCarriesTheElevenMembers) {
    auto ctx =
        model::AccountClientContext(1'700'000'000'000, "rq-1", body("0012345"), "MARROWGATE", "FIN1", std::nullopt);
    ctx.username = "pepe.kvo";  // as the user-login step leaves it
    const auto command = factory.createCommandFromContext(
        ctx, {.status = "ok", .statusCode = "200", .message = "Operacion exitosa", .traceId = "rq-1"});
    ASSERT_TRUE(command);
    EXPECT_EQ(*command, (cmd::RegisterSecurityCommand{.login = "pepe.kvo",
                                                      .fecHor = kNow,
                                                      .nacCli = "V",
                                                      .cedRifCli = 12345,
                                                      .tipoRespuesta = 200,
                                                      .msgRespuesta = "Operacion exitosa",
                                                      .tiempoRespuesta = 250,
                                                      .codFintech = "FIN1",
                                                      .tipoDispositivo = "MOVIL",
                                                      .desDispositivo = "Android",
                                                      .ipCli = "10.0.0.1"}));
    // An absent fintech header still gives a trace.
    auto noFintech = context(0, "12345", std::nullopt);
    // Dereferencing the result directly relies on "12345" and "401" both converting; only the
    // fintech code may be missing.
    EXPECT_FALSE(factory.createCommandFromContext(noFintech, {.statusCode = "401"})->codFintech);
    EXPECT_TRUE(capture_.lines(kFactory).empty());
}

// Customer id and status code must each be a whole decimal number within signed 32 bits. If either
// is not, the entire command is dropped and a single error line names the text at fault; no
// exception reaches the caller.
TEST_F(SecurityTrace, NumbersThatDoNotConvertGiveNoCommandAndOneLine) {
    struct Case {
        std::optional<std::string> customerId, statusCode;
        // Does double duty: a value is the expected number, and nullopt means that no command is
        // expected at all.
        std::optional<std::int32_t> cedRifCli;
        std::string named;  // the text named in the error line
    };
    // A leading sign is accepted, so "+7" gives 7, but a sign alone is not. 2147483647 and
    // -2147483648 are the outermost values that pass, and 2147483648 is one too many. Inner
    // spaces, letters, a decimal point and empty text fail; an absent status code is named as
    // null, without quotes.
    const Case cases[] = {
        {"12345", "200", 12345, ""},
        {"+7", "-401", 7, ""},
        {"2147483647", "-2147483648", 2147483647, ""},
        {"2147483648", "200", std::nullopt, "\"2147483648\""},
        {"12 345", "200", std::nullopt, "\"12 345\""},
        {"", "200", std::nullopt, "\"\""},
        {"J1234", "200", std::nullopt, "\"J1234\""},
        {"12345", "VRN04", std::nullopt, "\"VRN04\""},
        {"12345", "AUTH01", std::nullopt, "\"AUTH01\""},
        {"12345", std::nullopt, std::nullopt, "null"},
        {"12345", "20.0", std::nullopt, "\"20.0\""},
        {"12345", "+", std::nullopt, "\"+\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.customerId.value_or("<absent>") + " / " + c.statusCode.value_or("<absent>"));
        // Needed for the count below, which expects exactly one line from the current row.
        capture_.clear();
        auto ctx = context(0, c.customerId);
        const auto command = factory.createCommandFromContext(ctx, {.statusCode = c.statusCode});
        EXPECT_EQ(command.has_value(), c.cedRifCli.has_value());
        if (command) {
            EXPECT_EQ(command->cedRifCli, c.cedRifCli);
            EXPECT_TRUE(capture_.lines(kFactory).empty());
        } else {
            const auto logged = capture_.lines(kFactory);
            ASSERT_EQ(logged.size(), 1u);
            EXPECT_EQ(logged[0].level, err);
            const std::string head =
                "[ERROR: rq-1] Error al preparar la llamada para registrar la traza de seguridad: ";
            EXPECT_EQ(logged[0].message.substr(0, head.size()), head);
            // Searches for the text anywhere in the message, so the wording around it is free.
            // Rows with an empty `named` do not come here, as they yield a command.
            EXPECT_NE(logged[0].message.find(c.named), std::string::npos) << logged[0].message;
        }
    }
}

// The start lies 2^32 + 5 ms before the fixed clock, so the true difference is 4294967301 and its
// low 32 bits are 5. The shift is done on a 64-bit value because 2^32 does not fit in an int.
TEST_F(SecurityTrace, ElapsedTimeKeepsTheLow32Bits) {
    const auto ctx = context(1'700'000'000'250 - (std::int64_t{1} << 32) - 5);
    EXPECT_EQ(factory.createCommandFromContext(ctx, {.statusCode = "200"})->tiempoRespuesta, 5);
}

class RegisterSecurity : public LogTest {
protected:
    std::shared_ptr<FakeRegisterPort> port = std::make_shared<FakeRegisterPort>();
    RegisterSecurityUseCase useCase{*port};
    static constexpr const char* kCategory = "application.port.output.RegisterSecurityUseCase";
};

// The opening line is tagged RQ and the closing one RS. The closing line is expected whether the
// port succeeds or throws.
TEST_F(RegisterSecurity, HandsTheTraceOverAndLogsEveryWayOut) {
    const Line start{debug, "[PRV RQ: rq-1] Iniciando caso de uso: Registrar traza de seguridad"};
    const Line end{debug, "[PRV RS: rq-1] Finalizado caso de uso: Registrar traza de seguridad"};
    port->answer = [](auto&, auto&) {};
    const cmd::RegisterSecurityCommand command{.login = "pepe", .cedRifCli = 1};
    useCase.execute(command, "rq-1");
    EXPECT_EQ(port->commands.back(), command);
    EXPECT_EQ(lines(kCategory), (Lines{start, end}));

    // A gateway failure gets an error line of its own, a logic_error does not, and both reach the
    // caller.
    for (auto f : {Failure::Gateway, Failure::Other}) {
        SCOPED_TRACE(name(f));
        capture_.clear();
        // No return is needed after `raise`, since this port's result is void.
        port->answer = [f](auto&, auto&) { raise(f); };
        EXPECT_ANY_THROW(useCase.execute(command, "rq-1"));
        Lines expected{start};
        if (f == Failure::Gateway)
            expected.push_back({err, "[ERROR: rq-1] Fallo la comunicacion con el servicio de register security"});
        expected.push_back(end);
        EXPECT_EQ(lines(kCategory), expected);
    }
}

// Written apart from `FakeOf` because the lookup takes just a name, with neither command nor
// request id.
struct FakeRepository : out::AppConfigRepository {
    std::function<std::optional<model::AppConfiguration>(const std::string&)> answer;
    std::optional<model::AppConfiguration> findConfigByAppName(const std::string& name) override {
        return answer(name);
    }
};

TEST(GetAppConfig, StoredConfigurationOrNotFoundNamingTheApp) {
    FakeRepository repository;
    marrowgate::application::usecase::GetAppConfigUseCase useCase(repository);
    repository.answer = [](const std::string& name) {
        model::AppConfiguration c;
        c.appName = name;
        return std::optional(c);
    };
    EXPECT_EQ(useCase.execute("MARROWGATE").appName, "MARROWGATE");

    repository.answer = [](const std::string&) { return std::nullopt; };
    try {
        useCase.execute("NO_SUCH APP");
        ADD_FAILURE() << "no failure";
    } catch (const framework::http::NotFoundError& e) {
        EXPECT_STREQ(e.what(), "Configuracion no encontrada para la app: NO_SUCH APP");
    }
    // The repository's failures pass unchanged.
    repository.answer = [](const std::string&) -> std::optional<model::AppConfiguration> {
        throw framework::GeneralError("Error al llamar a get_application_config");
    };
    EXPECT_THROW(useCase.execute("X"), framework::GeneralError);
}

}  // namespace
