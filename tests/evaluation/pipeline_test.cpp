// Each answer path of the evaluation through the real program: which
// downstream services are called and in which order, the answer's status and
// status block, the log lines, and whether the security trace goes out.
#include "tests/evaluation/fixture.hpp"

#include <gmock/gmock.h>

#include <functional>
#include <regex>
#include <thread>

namespace tests::evaluation {
namespace {

namespace json = boost::json;

using Scripts = std::vector<std::pair<std::string, support::StandinScript>>;

constexpr std::string_view kStatus = "get-service-status";
constexpr std::string_view kLogin = "user-login";
constexpr std::string_view kEncode = "encode-value";
constexpr std::string_view kOtpService = "otp";
constexpr std::string_view kProfile = "validate-profile";
constexpr std::string_view kAccounts = "customer-accounts";
constexpr std::string_view kTrace = "register-security";

// One row of the table. Designated initializers must follow the order of the fields, and a field
// left out keeps its default, so a case spells out just what sets it apart. The name also becomes
// part of the test's name, so it must be unique and hold no spaces or punctuation.
struct PathCase {
    std::string name;
    std::optional<AppRow> app;          // stored before the call; the call then uses its name
    // Runs after the application name has been set, so it can override appId as well as any other
    // part of the call.
    std::function<void(Call&)> adjust;  // changes to the default call
    Scripts scripts;
    // The HTTP status of the answer. It is separate from statusCode, which is text inside the
    // body: a refused one-time password gives 401 here and "VRN07" there.
    int http = 200;
    std::string status;
    std::string statusCode;
    std::string message;
    // The complete list, not a sample: a service that is called but not listed fails the case. A
    // final kTrace also tells the test to wait for the trace.
    std::vector<std::string_view> called;  // services reached, in order (the trace last)
    std::vector<std::string> lines;        // log texts; "{id}" is the request id
    // Lets GoogleTest print the case's name instead of a dump of its bytes.
    friend std::ostream& operator<<(std::ostream& out, const PathCase& c) { return out << c.name; }
};

// Fills in every "{id}", searching from the start each time. This ends because a request id does
// not contain "{id}" itself.
std::string with_id(std::string text, const std::string& id) {
    for (auto at = text.find("{id}"); at != std::string::npos; at = text.find("{id}")) text.replace(at, 4, id);
    return text;
}

// Asks for the requests of all services at once, since lists fetched service by service would lose
// the order between them.
std::vector<std::string> services_reached(const std::string& requestId) {
    std::vector<std::string> out;
    for (const auto& r : backends().standin.requests())
        if (r.header("requestId") == requestId) out.push_back(r.service);
    return out;
}

// The inner status is 0, the same value that passes in ProfileErrorFlagNullCountsAsFalse, so the
// refusal can only come from hasError being true.
const std::string kInvalidProfile =
    R"({"hasError":true,"errorMessage":"perfil bloqueado","errorCode":"P01","data":{"ostrevo":{"respuesta":{"respuesta":{"stausu":0}}}}})";

// Builds the table for AnswerPaths. Most failing cases differ from ProductsFound in one thing, a
// scripted answer, a changed call or a stored row, so a failure points at one rule. Cases come in
// near pairs that mark a border: a status of "I" or "i" means maintenance (VRN04), null or a
// missing member is a communication failure (503), and "" still counts as active. In the same way
// a null hasError passes as false, but an object in its place gives 503.
std::vector<PathCase> path_cases() {
    // The order of a full run. A step that fails cuts the list short: a refused code ends it at
    // kOtpService, and a missing code ends it one earlier, at kEncode, because the otp service is
    // not asked without one. A rejected profile skips kAccounts but still sends the trace, so its
    // list is the first five and then kTrace. A missing configuration item stops after kProfile
    // with no trace.
    const std::vector<std::string_view> all = {kStatus, kLogin, kEncode, kOtpService, kProfile, kAccounts, kTrace};
    // An expected line may end in the middle of a log line, as the texts ending in ": " do,
    // because the test searches for them as part of the output. The maintenance and missing-user
    // cases expect the line about failing to prepare the trace, which is why kTrace is absent from
    // their calls. For the rule map, an absent validateOtp with no code skips the step, a null map
    // runs every step, and only_steps({}) leaves just the accounts and the trace.
    return {
        {.name = "ProductsFound",
         .status = "ok",
         .statusCode = "200",
         .message = "Operacion exitosa",
         .called = all,
         .lines = {"[PRV RQ: {id}] Configuracion no encontrada en cache, buscando en BD...",
                   "[PRV RS: {id}] Configuracion obtenida desde BD",
                   "[PRV RQ: {id}] Buscando ConfigItem con KEY: MARROWGATE_V",
                   "[PRV RQ: {id}] Configuracion encontrada (Especifica): MARROWGATE_V",
                   "[PRV RQ: {id}] Ejecutando tareas finales (traza de seguridad)",
                   "[PRV RS: {id}] Traza de seguridad registrada. Status: 200"}},
        {.name = "ServiceInMaintenance",
         .scripts = {{"get-service-status", {.body = R"({"status":"I"})"}}},
         .http = 503,
         .status = "error",
         .statusCode = "VRN04",
         .message = "Servicio en horario de mantenimiento",
         .called = {kStatus},
         .lines = {"[PRV RQ: {id}] En ventana de mantenimiento, consultando estado remoto...",
                   "[PRV RQ: {id}] El servicio externo esta nulo o en estado INACTIVO",
                   "[PRV RQ: {id}] Ejecutando tareas finales (traza de seguridad)",
                   "[ERROR: {id}] Error al preparar la llamada para registrar la traza de seguridad: "}},
        {.name = "ServiceInactiveInSmallLetters",
         .scripts = {{"get-service-status", {.body = R"({"status":"i","other":1})"}}},
         .http = 503,
         .status = "error",
         .statusCode = "VRN04",
         .message = "Servicio en horario de mantenimiento",
         .called = {kStatus}},
        {.name = "NoUser",
         .scripts = {{"user-login", {.body = R"({"statusResponse":{"statusCode":"404","statusDesc":"No existe"}})"}}},
         .http = 401,
         .status = "error",
         .statusCode = "AUTH01",
         .message = "Usuario no existe",
         .called = {kStatus, kLogin},
         .lines = {"[PRV RS: {id}] No se pudo obtener el usuario ni desde el contexto ni desde la API",
                   "[ERROR: {id}] Error al preparar la llamada para registrar la traza de seguridad: "}},
        {.name = "BlankUserName",
         .scripts = {{"user-login", {.body = R"({"dataResponse":{"usernameKvo":"   ","usernameKVOE":"X"}})"}}},
         .http = 401,
         .status = "error",
         .statusCode = "AUTH02",
         .message = "Usuario no existe",
         .called = {kStatus, kLogin},
         .lines = {"[PRV RS: {id}] No se pudo obtener el usernameKvo"}},
        {.name = "UserNameMissingInNestedUser",
         .scripts = {{"user-login",
                      {.body = R"({"dataResponse":{"usernameKvo":"TOP","dataUser":{"usernameKVOE":"C"}}})"}}},
         .http = 401,
         .status = "error",
         .statusCode = "AUTH02",
         .message = "Usuario no existe",
         .called = {kStatus, kLogin}},
        {.name = "OtpRefused",
         .scripts = {{"otp", {.status = 403, .mode = "html"}}},
         .http = 401,
         .status = "error",
         .statusCode = "VRN07",
         .message = "VRN07 – Codigo de OTP Invalido",
         .called = {kStatus, kLogin, kEncode, kOtpService},
         .lines = {"[ERROR: {id}] token ****** invalido, respuesta HTTP API privada de otp: 403"}},
        {.name = "OtpAnswerOtherThan200",
         .scripts = {{"otp", {.status = 204, .mode = "empty"}}},
         .http = 401,
         .status = "error",
         .statusCode = "VRN07",
         .message = "VRN07 – Codigo de OTP Invalido",
         .called = {kStatus, kLogin, kEncode, kOtpService}},
        {.name = "OtpRequiredButAbsent",
         .adjust = [](Call& c) { c.otp = std::nullopt; },
         .http = 401,
         .status = "error",
         .statusCode = "VRN07",
         .message = "VRN07 – Codigo de OTP Invalido",
         .called = {kStatus, kLogin, kEncode}},
        {.name = "OtpRequiredButEmpty",
         .adjust = [](Call& c) { c.otp = ""; },
         .http = 401,
         .status = "error",
         .statusCode = "VRN07",
         .message = "VRN07 – Codigo de OTP Invalido",
         .called = {kStatus, kLogin, kEncode}},
        {.name = "OtpRuleAbsentAndNoCode",
         .app =
             AppRow{.name = "OTPRULEABSENT",
                    .rules = R"({"serviceStatus":true,"getUserLogin":true,"encodeValue":true,"validateProfile":true})"},
         .adjust = [](Call& c) { c.otp = std::nullopt; },
         .status = "ok",
         .statusCode = "200",
         .message = "Operacion exitosa",
         .called = {kStatus, kLogin, kEncode, kProfile, kAccounts, kTrace}},
        {.name = "ProfileWithError",
         .scripts = {{"validate-profile", {.body = kInvalidProfile}}},
         .http = 401,
         .status = "error",
         .statusCode = "401",
         .message = "VRN01 - Fallo en la validación del perfil del cliente",
         .called = {kStatus, kLogin, kEncode, kOtpService, kProfile, kTrace},
         .lines = {"[PRV RS: {id}] FALLO LA VALIDACION DEL CLIENTE EN TRANSACT",
                   "[PRV RS: {id}] Traza de seguridad registrada. Status: 200"}},
        {.name = "ProfileStatusNotAnInteger",
         .scripts = {{"validate-profile",
                      {.body = R"({"hasError":false,"data":{"ostrevo":{"respuesta":{"respuesta":{"stausu":0.0}}}}})"}}},
         .http = 401,
         .status = "error",
         .statusCode = "401",
         .message = "VRN01 - Fallo en la validación del perfil del cliente",
         .called = {kStatus, kLogin, kEncode, kOtpService, kProfile, kTrace}},
        {.name = "ConfigurationNotFound",
         .adjust = [](Call& c) { c.appId = "NOSUCHAPP"; },
         .http = 400,
         .status = "error",
         .statusCode = "400",
         .message = "Configuracion no encontrada",
         .called = {},
         .lines = {"[ERROR: {id}] FATAL: No se encontro AppConfiguration para appId: NOSUCHAPP"}},
        {.name = "ConfigurationNotFoundWithoutAppId",
         .adjust = [](Call& c) { c.appId = std::nullopt; },
         .http = 400,
         .status = "error",
         .statusCode = "400",
         .message = "Configuracion no encontrada",
         .called = {},
         .lines = {"[ERROR: {id}] FATAL: No se encontro AppConfiguration para appId: null"}},
        {.name = "NoConfigItem",
         .app = AppRow{.name = "NOITEM", .items = R"({"NOITEM_J":)" + item_json(true) + "}"},
         .http = 409,
         .status = "error",
         .statusCode = "409",
         .message = "CONFLICT",
         .called = {kStatus, kLogin, kEncode, kOtpService, kProfile},
         .lines = {"[PRV RQ: {id}] Configuracion encontrada (General): all",
                   "[ERROR: {id}] FATAL: No se encontro un ConfigItem (ni especifico ni 'all')"}},
        {.name = "NullItemIsNoItem",
         .app = AppRow{.name = "NULLITEM", .items = R"({"NULLITEM_V":null,"all":null})"},
         .http = 409,
         .status = "error",
         .statusCode = "409",
         .message = "CONFLICT",
         .called = {kStatus, kLogin, kEncode, kOtpService, kProfile},
         .lines = {"[ERROR: {id}] Error al intentar guardar configuracion de postgres en Redis",
                   "[PRV RQ: {id}] Buscando ConfigItem con KEY: NULLITEM_V",
                   "[ERROR: {id}] FATAL: No se encontro un ConfigItem (ni especifico ni 'all')"}},
        // Answers whose members are missing or null.
        {.name = "StatusEmptyObject",
         .scripts = {{"get-service-status", {.body = "{}"}}},
         .http = 503,
         .status = "error",
         .statusCode = "503",
         .message = "Incidencia con la resolución de CI",
         .called = {kStatus},
         .lines = {"[ERROR: {id}] Respuesta invalida o nula del servicio de service status."}},
        {.name = "StatusNull",
         .scripts = {{"get-service-status", {.body = R"({"status":null})"}}},
         .http = 503,
         .status = "error",
         .statusCode = "503",
         .message = "Incidencia con la resolución de CI",
         .called = {kStatus}},
        {.name = "StatusEmptyTextIsActive",
         .scripts = {{"get-service-status", {.body = R"({"status":""})"}}},
         .status = "ok",
         .statusCode = "200",
         .message = "Operacion exitosa",
         .called = all},
        {.name = "LoginPayloadNull",
         .scripts = {{"user-login", {.body = R"({"statusResponse":null,"dataResponse":null})"}}},
         .http = 401,
         .status = "error",
         .statusCode = "AUTH01",
         .message = "Usuario no existe",
         .called = {kStatus, kLogin}},
        {.name = "LoginPayloadEmpty",
         .scripts = {{"user-login", {.body = R"({"dataResponse":{}})"}}},
         .http = 401,
         .status = "error",
         .statusCode = "AUTH02",
         .message = "Usuario no existe",
         .called = {kStatus, kLogin}},
        {.name = "EncodedValueAbsent",
         .scripts = {{"encode-value", {.body = R"({"pruebaResult":null})"}}},
         .status = "ok",
         .statusCode = "200",
         .message = "Operacion exitosa",
         .called = all,
         .lines = {R"({"customerId":"V12345678","ipAddress":"10.1.2.3","hash":null})"}},
        {.name = "ProfileEmptyObject",
         .scripts = {{"validate-profile", {.body = "{}"}}},
         .http = 401,
         .status = "error",
         .statusCode = "401",
         .message = "VRN01 - Fallo en la validación del perfil del cliente",
         .called = {kStatus, kLogin, kEncode, kOtpService, kProfile, kTrace}},
        {.name = "ProfileErrorFlagNullCountsAsFalse",
         .scripts = {{"validate-profile",
                      {.body = R"({"hasError":null,"data":{"ostrevo":{"respuesta":{"respuesta":{"stausu":0}}}}})"}}},
         .status = "ok",
         .statusCode = "200",
         .message = "Operacion exitosa",
         .called = all},
        {.name = "ProfileErrorFlagWrongKind",
         .scripts = {{"validate-profile", {.body = R"({"hasError":{}})"}}},
         .http = 503,
         .status = "error",
         .statusCode = "503",
         .message = "Incidencia con la resolución de CI",
         .called = {kStatus, kLogin, kEncode, kOtpService, kProfile},
         .lines = {"[ERROR: {id}] Error de comunicacion con el servicio de validate profile: "}},
        {.name = "AccountNumberWrongKind",
         .scripts = {{"customer-accounts", {.body = R"({"data":[{"cuenta":["x"]}]})"}}},
         .http = 503,
         .status = "error",
         .statusCode = "503",
         .message = "Incidencia con la resolución de CI",
         .called = {kStatus, kLogin, kEncode, kOtpService, kProfile, kAccounts},
         .lines = {"[ERROR: {id}] Error de comunicacion con el servicio de thistlebay: ",
                   "[ERROR: {id}] Fallo la comunicacion con el servicio de thistlebay"}},
        {.name = "AccountsRecordNotANumber",
         .scripts = {{"customer-accounts", {.body = R"({"data":[],"record":"three"})"}}},
         .http = 503,
         .status = "error",
         .statusCode = "503",
         .message = "Incidencia con la resolución de CI",
         .called = {kStatus, kLogin, kEncode, kOtpService, kProfile, kAccounts}},
        {.name = "EveryRuleOff",
         .app = AppRow{.name = "RULESOFF", .rules = only_steps({})},
         .status = "ok",
         .statusCode = "200",
         .message = "Operacion exitosa",
         .called = {kAccounts, kTrace}},
        {.name = "NoRuleMapRunsEveryStep",
         .app = AppRow{.name = "NORULES", .rules = "null"},
         .status = "ok",
         .statusCode = "200",
         .message = "Operacion exitosa",
         .called = all},
        {.name = "CustomerIdNotANumberIsNotTraced",
         .adjust = [](Call& c) { c.id = "12A45"; },
         .status = "ok",
         .statusCode = "200",
         .message = "Operacion exitosa",
         .called = {kStatus, kLogin, kEncode, kOtpService, kProfile, kAccounts},
         .lines = {"[ERROR: {id}] Error al preparar la llamada para registrar la traza de seguridad: "}},
    };
}

// Inherits the SetUp() of EvaluationTest, so each case starts with default answers, no recorded
// requests and an empty cache.
class AnswerPaths : public EvaluationTest, public ::testing::WithParamInterface<PathCase> {};

// Prepares the row, the call and the scripted answers, sends one evaluation, and then checks the
// answer, the services reached and the log. Everything a case needs must be in place before
// evaluate(), since the services are called while the answer is being made.
TEST_P(AnswerPaths, AnswerCallsAndLines) {
    const auto& c = GetParam();
    Call call;
    // The comma joins two steps under one condition: the call takes the row's name, and the row is
    // stored under it.
    if (c.app) call.appId = c.app->name, store_app(*c.app);
    if (c.adjust) c.adjust(call);
    for (const auto& [service, script] : c.scripts) standin().script(service, script);

    // evaluate() puts the new id into call.requestId, which all the checks below depend on.
    const auto answer = Marrowgate::standard().evaluate(call);
    EXPECT_EQ(answer.status, c.http) << answer.body;
    const auto body = answer.json().as_object();
    // Compares the whole block, so an extra or missing member fails too. The order of members does
    // not matter, and traceId must repeat the request id.
    EXPECT_EQ(
        body.at("statusResponse"),
        (json::object{
            {"status", c.status}, {"statusCode", c.statusCode}, {"message", c.message}, {"traceId", call.requestId}}));
    // Checked in both directions: a successful answer must carry the customer position, and a
    // failed one must not.
    EXPECT_EQ(body.contains("customerPositionState"), c.status == "ok") << answer.body;

    // Derived from the case itself. The test for an empty list comes first because back() on an
    // empty vector is undefined, and ConfigurationNotFound expects no calls.
    const bool traced = !c.called.empty() && c.called.back() == kTrace;
    if (traced) {
        // The trace may arrive after the answer, so it is waited for. Without the wait, the list
        // compared below could lack its last entry.
        EXPECT_EQ(await_received(kTrace, call.requestId).size(), 1u);
    } else {
        std::this_thread::sleep_for(200ms);  // a trace would have gone out by now
    }
    // Compares order and number as well as names, so a service called twice fails. The expected
    // views are turned into strings to make both sides the same type.
    EXPECT_EQ(services_reached(call.requestId), std::vector<std::string>(c.called.begin(), c.called.end()));
    auto& mg = Marrowgate::standard();
    for (const auto& text : c.lines) {
        const auto line = with_id(text, call.requestId);
        // Log lines can reach the output after the answer, hence the wait. On failure the lines
        // holding this request id are shown, which usually tells where the run took another path.
        EXPECT_TRUE(mg.wait_output(line, 2s)) << line << "\n" << testing::PrintToString(mg.lines(call.requestId));
    }
    // Searches the whole output of the shared process, so the code must not appear in the lines of
    // earlier cases either. OtpRefused expects it masked as "******".
    EXPECT_EQ(count(mg.output(), kOtp), 0u) << mg.shown(std::string(kOtp));
    if (!traced) {
        // Needs no wait of its own, as the pause above has already given such a line time to
        // appear. The id stands before the colon here, unlike in the "[PRV RQ: id]" lines.
        EXPECT_TRUE(mg.lines("[PRV RQ " + call.requestId + ": Llamando al servicio de register security").empty());
    }
}

// Without this function GoogleTest would number the cases; with it a single case can be picked by
// name, such as Evaluation/AnswerPaths.AnswerCallsAndLines/NoUser.
INSTANTIATE_TEST_SUITE_P(Evaluation, AnswerPaths, ::testing::ValuesIn(path_cases()),
                         [](const auto& info) { return info.param.name; });

// The maintenance window decides whether the status service is asked at all.
TEST_F(EvaluationTest, OutsideTheMaintenanceWindowTheStatusServiceIsNotAsked) {
    // The window lasts one second after midnight, so a run at any other time is outside it. These
    // settings differ from the base set and need a process of their own, which the static keeps
    // until the program ends.
    static Marrowgate outside({{"app.account-client.availability.schedule.begin", "00:00:00"},
                               {"app.account-client.availability.schedule.finish", "00:00:01"}});
    // Were the service asked, this answer would lead to 503 as in ServiceInMaintenance, so the 200
    // below already shows that it was not.
    standin().script("get-service-status", {.body = R"({"status":"I"})"});
    Call call;
    const auto answer = outside.evaluate(call);
    EXPECT_EQ(answer.status, 200) << answer.body;
    // No wait is needed: the status service comes first in the order of steps, so a call to it
    // would have been recorded before the answer came.
    EXPECT_TRUE(received(kStatus, call.requestId).empty());
    EXPECT_TRUE(
        outside.wait_output("[PRV RQ: " + call.requestId + "] No estamos en ventana de mantenimiento. Servicio ACTIVO"))
        << outside.output();
}

// A second request of the same application is served from the cache.
TEST_F(EvaluationTest, ConfigurationFromTheDatabaseThenFromRedis) {
    auto& mg = Marrowgate::standard();
    // The row starts with encryption off, so that the later change to true can be told apart from
    // the cached value. The returned text is kept to compare with the entry in Redis.
    const std::string stored = store_app({.name = "CACHED", .encryption = false});
    Call first{.appId = "CACHED"};
    ASSERT_EQ(mg.evaluate(first).status, 200);
    const std::string id1 = first.requestId;
    // Each text holds the id of the first call and must appear exactly once. The last one reports
    // the save, so waiting for it also gives the entry time to be there before it is read below.
    for (const std::string& text :
         {"[PRV RQ: " + id1 + "] Buscando configuracion en Redis. Clave: CACHED",
          "[PRV RQ: " + id1 + "] Cache miss para clave: CACHED",
          "[PRV RQ: " + id1 + "] Configuracion no encontrada en cache, buscando en BD...",
          "[PRV RS: " + id1 + "] Configuracion obtenida desde BD",
          "[PRV RQ " + id1 + ": Iniciando guardado de configuracion postgres en Redis] AppConfiguration(",
          "[PRV RQ: " + id1 + "] Guardado exitoso en Redis. Clave: CACHED"})
        EXPECT_EQ(mg.await_lines(text).size(), 1u) << text << "\n" << testing::PrintToString(mg.lines(id1));

    // Reads the entry past the program, through the test's own connection. The key is
    // "PostgreConfig:" followed by the application name.
    const auto entry = redis().command({"GET", "PostgreConfig:CACHED"}).string();
    ASSERT_TRUE(entry.has_value());
    const auto cached = json::parse(*entry).as_object();
    EXPECT_EQ(cached.at("appName"), "CACHED");
    EXPECT_EQ(cached.at("apiName"), "api-CACHED");
    EXPECT_EQ(cached.at("encryptionData"), false);
    // Checks the kind alone: the id must be stored as a number and not as text.
    EXPECT_TRUE(cached.at("appId").is_int64());
    const auto& block = cached.at("configuration").as_object();
    // Parsed before comparing, so differences in spacing or member order between the stored text
    // and the cached entry do not count.
    EXPECT_EQ(block.at("validationRules"), json::parse(stored).at("validationRules"));
    EXPECT_EQ(block.at("configuration").at("all").at("bankCode"), "01");
    // A null member must survive the way through the cache. at() throws if it has been dropped, so
    // absent and null are not confused.
    EXPECT_EQ(block.at("configuration").at("all").at("statusMe"), nullptr);
    // The entry lives for 300 seconds. Values from 291 to 300 pass, which allows for the time
    // spent since the save. Redis answers -1 for a key without expiry and -2 for a missing key,
    // and both fail the lower limit.
    const auto ttl = redis().command({"TTL", "PostgreConfig:CACHED"}).as_integer();
    EXPECT_GT(ttl, 290);
    EXPECT_LE(ttl, 300);

    // A change in the database does not reach evaluations while the entry lives.
    backends().pg.execute("UPDATE application_config SET encryption_data = true WHERE app_name = 'CACHED'");
    // A new Call has an empty requestId and so draws its own id, which keeps its log lines apart
    // from those of the first.
    Call second{.appId = "CACHED"};
    const auto answer = mg.evaluate(second);
    ASSERT_EQ(answer.status, 200);
    // The number is readable, in keeping with the cached encryptionData of false, although the row
    // now says true.
    EXPECT_EQ(answer.json().at("customerPositionState").at("bankingProducts").at(0).at("productNumber"),
              "01020100110000012345");
    const std::string id2 = second.requestId;
    // The lines that must appear are awaited first. That gives the log time to catch up before the
    // two checks below look for lines that must not be there.
    EXPECT_EQ(mg.await_lines("[PRV RQ: " + id2 + "] Cache hit para clave: CACHED").size(), 1u);
    EXPECT_EQ(mg.await_lines("[PRV RQ: " + id2 + "] Configuracion obtenida desde CACHE").size(), 1u);
    EXPECT_TRUE(mg.lines("[PRV RS: " + id2 + "] Configuracion obtenida desde BD").empty());
    EXPECT_TRUE(mg.lines("[PRV RQ " + id2 + ": Iniciando guardado de configuracion").empty())
        << testing::PrintToString(mg.lines(id2));
}

// An entry that cannot be read counts as a miss and is written again.
TEST_F(EvaluationTest, UnreadableCacheEntryIsAMiss) {
    auto& mg = Marrowgate::standard();
    // Must follow SetUp(), which empties Redis. The key is that of the default appId in Call, so
    // the evaluation below finds this entry.
    redis().command({"SET", "PostgreConfig:MARROWGATE", "{not json"});
    Call call;
    // The broken entry must not reach the caller: the answer is the same 200 as with an empty
    // cache.
    ASSERT_EQ(mg.evaluate(call).status, 200);
    EXPECT_EQ(
        mg.await_lines("[ERROR: " + call.requestId + "] Error al intentar leer configuracion de postgres en Redis")
            .size(),
        1u);
    // Shows that the configuration then came from the database, as on an ordinary miss.
    EXPECT_EQ(mg.await_lines("[PRV RS: " + call.requestId + "] Configuracion obtenida desde BD").size(), 1u);
    const auto entry = redis().command({"GET", "PostgreConfig:MARROWGATE"}).string();
    ASSERT_TRUE(entry);
    // parse() throws on the old text, so reaching a matching appName means that the entry was
    // replaced.
    EXPECT_EQ(json::parse(*entry).at("appName"), "MARROWGATE");
}

// A line break in a request value never starts a console line of its own,
// and a header that is not UTF-8 shows U+FFFD.
TEST_F(EvaluationTest, RequestValuesNeverStartConsoleLines) {
    auto& mg = Marrowgate::standard();
    Call call;
    // Drawn here and not by evaluate(), because the marker below contains it and the request is
    // sent with http() directly.
    call.requestId = new_request_id();
    // Holding the request id, the marker occurs in this test's lines alone, even though the
    // process and its output are shared.
    const std::string forged = "FORGED-" + call.requestId;
    // Covers three kinds of line break: line feed, carriage return and U+2028, whose UTF-8 bytes
    // are E2 80 A8. The marker after each one would stand at the start of a line if that break got
    // through.
    call.session = "SES01\n" + forged + "\r" + forged + "\xE2\x80\xA8" + forged;
    // Written out by hand because evaluate() has no place for an extra header. The byte E9
    // followed by the end of the value is not valid UTF-8.
    const Headers headers = {{"requestId", call.requestId},
                             {"appId", "MARROWGATE"},
                             {"customerReferenceFintechId", "FINTECH01"},
                             {"X-Note", "caf\xE9"}};
    ASSERT_EQ(http(mg.port(), "POST", "/customer/position/evaluate", headers, body_of(call)).status, 200);
    // This line shows the session as part of a key made of idType, id and session: "V", "12345678"
    // and then the value above.
    const auto saved = mg.await_lines("[PRV RQ " + call.requestId + ": Guardado exitoso en Redis para el sid]");
    ASSERT_EQ(saved.size(), 1u) << mg.shown(call.requestId);
    // The doubled backslashes stand for one in the log, so each break must appear as visible
    // characters, such as a backslash and an n, all within one line.
    EXPECT_TRUE(saved[0].ends_with("] V12345678SES01\\n" + forged + "\\r" + forged + "\\u2028" + forged)) << saved[0];
    // The timestamp that opens a log line: date, time, a comma and three digits of milliseconds.
    // regex_match needs the whole line to fit, and "." does not match a carriage return, so a raw
    // one left in the line fails as well.
    static const std::regex line_start(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d,\d{3} .*)");
    // lines() splits at line feeds, so a break that got through would yield a line beginning with
    // the marker and no timestamp.
    for (const auto& line : mg.lines(forged)) EXPECT_TRUE(std::regex_match(line, line_start)) << line;
    // EF BF BD is U+FFFD in UTF-8, standing in place of the single byte E9. The text includes the
    // line feeds on both sides, so it is searched in the whole output; lines() could not find it.
    EXPECT_TRUE(mg.wait_output("\nX-Note: caf\xEF\xBF\xBD\n", 2s)) << mg.shown("X-Note");
}

}  // namespace
}  // namespace tests::evaluation
