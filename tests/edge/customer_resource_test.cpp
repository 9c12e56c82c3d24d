// The evaluation endpoint and its validation pipeline, through the router.
#include "edge_fixture.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using namespace edge_test;
using Rules = framework::LinkedMap<std::string, std::optional<bool>>;

// Posts evaluation requests through the router and checks the answer, the order of the steps and
// the data handed to each one. The fixture's world plays the outside services: a test sets its
// fields first, posts, then reads the journal of step names and the recorded commands. The path
// runs from configuration (cache, then database) through service status, user login, encoding,
// one-time password and profile to the accounts query, and ends with a security trace. Validation
// rules switch single checks off. A failed check ends the path early but is still traced, whereas
// a failure that leaves the handler is not.
const char* const kCategory = "infrastructure.adapter.input.rest.CustomerResource";

// Takes the list by value, so the shared kFullJourney stays untouched. Every entry equal to gone
// is dropped and the order of the rest is kept: without(kFullJourney, "otp") leaves ten of the
// eleven steps. A name that is not in the list changes nothing.
std::vector<std::string> without(std::vector<std::string> all, const std::string& gone) {
    all.erase(std::remove(all.begin(), all.end(), gone), all.end());
    return all;
}

// The journal of a successful request when the cache is empty, every rule is on and the body
// carries a one-time code. Tests compare it entry by entry, so a new or moved step in the pipeline
// must be entered here at its exact place.
const std::vector<std::string> kFullJourney = {"cache.find", "database",     "cache.save", "serviceStatus",
                                               "userLogin",  "encodeValue",  "otp",        "profile",
                                               "accounts",   "trace.create", "trace.send"};

// Every case starts from the same working configuration and changes one thing, so the answer can
// be put down to that change alone. Bodies are compared as text, which also fixes the order of the
// JSON fields.
TEST(CustomerResource, EveryAnswerPathAsTheTableGivesIt) {
    struct Case {
        const char* name;
        std::function<void(World&)> setup;
        // Kept apart from the body because the two codes can differ: an inactive service answers
        // HTTP 503 while its statusCode is VRN04.
        unsigned http;
        std::string body;  // exact JSON
        // True when the security trace must be built. It is false when no configuration or
        // settings item was found, and when a failure left the handler for the exception handlers.
        bool finalTasks;
    };
    // The balance is parsed from text as a decimal, and the expected JSON shows 10.50 with its
    // trailing zero. A binary floating-point value would not keep that scale.
    const dm::BankingProduct cuenta{.productNumber = "0102****1234",
                                    .productType = "CORRIENTE",
                                    .balance = framework::Decimal::parse("10.50"),
                                    .currency = "VES"};
    const Case cases[] = {
        {"no stored configuration", [](World& w) { w.stored.reset(); }, 400,
         errorBody("error", "400", "Configuracion no encontrada"), false},
        {"service unavailable", [](World& w) { w.serviceActive = false; }, 503,
         errorBody("error", "VRN04", "Servicio en horario de mantenimiento"), true},
        {"no user", [](World& w) { w.user.reset(); }, 401, errorBody("error", "AUTH01", "Usuario no existe"), true},
        {"blank user name", [](World& w) { w.user = dm::UserLogin{.usernameKvo = "   "}; }, 401,
         errorBody("error", "AUTH02", "Usuario no existe"), true},
        {"user name absent", [](World& w) { w.user = dm::UserLogin{.usernameKVOE = "x"}; }, 401,
         errorBody("error", "AUTH02", "Usuario no existe"), true},
        {"one-time password not valid", [](World& w) { w.otpValid = false; }, 401,
         errorBody("error", "VRN07", "VRN07 \u2013 Codigo de OTP Invalido"), true},
        {"profile not valid", [](World& w) { w.profileValid = false; }, 401,
         errorBody("error", "401", "VRN01 - Fallo en la validaci\u00f3n del perfil del cliente"), true},
        {"no settings item",
         [](World& w) {
             // Both entries have to go. With only the specific one erased, the lookup would fall
             // back to "all" and the request would not end in 409.
             w.stored->configuration->configuration->erase("BANCA_MOVIL_V");
             w.stored->configuration->configuration->erase("all");
         },
         409, errorBody("error", "409", "CONFLICT"), false},
        {"products found",
         [&](World& w) {
             // The same product twice: record must be 2 and both entries must appear, so equal
             // products are not merged.
             w.products = {cuenta, cuenta};
         },
         200,
         R"({"statusResponse":{"status":"ok","statusCode":"200","message":"Operacion exitosa","traceId":"T-1"},)"
         R"("customerPositionState":{"record":2,"bankingProducts":[)"
         R"({"productNumber":"0102****1234","productType":"CORRIENTE","balance":10.50,"currency":"VES"},)"
         R"({"productNumber":"0102****1234","productType":"CORRIENTE","balance":10.50,"currency":"VES"}]}})",
         true},
        {"no products", [](World&) {}, 200,
         R"({"statusResponse":{"status":"ok","statusCode":"200","message":"Cliente sin productos","traceId":"T-1"},)"
         R"("customerPositionState":{"record":0,"bankingProducts":[]}})",
         true},
        // Failures that leave the handler, answered by the exception handlers.
        {"downstream failure", [](World& w) { w.failingStep = "encodeValue"; }, 503,
         errorBody("error", "503", "Incidencia con la resoluci\u00f3n de CI"), false},
        {"database failure", [](World& w) { w.databaseFails = true; }, 500, errorBody("error", "500", "Uso interno"),
         false},
        {"no settings block", [](World& w) { w.stored->configuration.reset(); }, 400,
         errorBody("error", "400", "Solicitud invalida"), false},
        {"no aliases", [](World& w) { w.stored->configuration->aliases.reset(); }, 400,
         errorBody("error", "400", "Solicitud invalida"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Edge edge;
        // The configuration is stored before the setup runs, since several setups reach into it or
        // remove it. In the reverse order they would work on an empty value or be overwritten.
        edge.world.stored = bancaMovil();
        c.setup(edge.world);
        const auto answer = edge.post(kBody, standardHeaders());
        EXPECT_EQ(answer.status, c.http);
        EXPECT_EQ(answer.body, c.body);
        EXPECT_EQ(answer.contentType, "application/json");
        const auto& j = edge.world.journal;
        // Counts entries instead of searching for one, so a trace built twice for one request
        // fails as well.
        EXPECT_EQ(std::count(j.begin(), j.end(), "trace.create"), c.finalTasks ? 1 : 0);
    }
}

TEST(CustomerResource, StepsRunInOrderAndTheFirstFailureStopsThem) {
    {
        Edge edge;
        edge.world.stored = bancaMovil();
        edge.post(kBody, standardHeaders());
        EXPECT_EQ(edge.world.journal, kFullJourney);
    }
    // Each journal is the full journey cut off after the failing step. A failed check adds
    // trace.create and trace.send behind the cut; an inactive service, for example, leaves four
    // steps plus those two. A step named in failingStep is itself the last entry, because it is
    // recorded before it fails.
    const struct {
        std::function<void(World&)> fail;
        std::vector<std::string> journal;
    } cases[] = {
        {[](World& w) { w.serviceActive = false; },
         {"cache.find", "database", "cache.save", "serviceStatus", "trace.create", "trace.send"}},
        {[](World& w) { w.user.reset(); },
         {"cache.find", "database", "cache.save", "serviceStatus", "userLogin", "trace.create", "trace.send"}},
        {[](World& w) { w.otpValid = false; },
         {"cache.find", "database", "cache.save", "serviceStatus", "userLogin", "encodeValue", "otp", "trace.create",
          "trace.send"}},
        {[](World& w) { w.profileValid = false; },
         {"cache.find", "database", "cache.save", "serviceStatus", "userLogin", "encodeValue", "otp", "profile",
          "trace.create", "trace.send"}},
        // A downstream failure leaves the pipeline: no later step, no trace.
        {[](World& w) { w.failingStep = "encodeValue"; },
         {"cache.find", "database", "cache.save", "serviceStatus", "userLogin", "encodeValue"}},
        {[](World& w) { w.failingStep = "accounts"; },
         {"cache.find", "database", "cache.save", "serviceStatus", "userLogin", "encodeValue", "otp", "profile",
          "accounts"}},
    };
    // The cases carry no name, so the index is what identifies a failing one in the test output.
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        Edge edge;
        edge.world.stored = bancaMovil();
        // Applied after the configuration is stored and before the post, so that the request
        // already meets the failing service.
        cases[i].fail(edge.world);
        edge.post(kBody, standardHeaders());
        EXPECT_EQ(edge.world.journal, cases[i].journal);
    }
}

TEST(CustomerResource, EachRuleSwitchesOffItsStepOnly) {
    // Pairs the rule key in the configuration with the step name in the journal. They are not
    // always equal: getUserLogin controls userLogin and validateOtp controls otp.
    const struct {
        const char* key;
        const char* step;
    } steps[] = {{"serviceStatus", "serviceStatus"},
                 {"getUserLogin", "userLogin"},
                 {"encodeValue", "encodeValue"},
                 {"validateOtp", "otp"},
                 {"validateProfile", "profile"}};
    for (const auto& s : steps) {
        SCOPED_TRACE(s.key);
        Edge edge;
        // Only one key is set. The other four are absent from the map, and the expected journal
        // shows that an absent key counts as switched on.
        edge.world.stored = bancaMovil(Rules{{s.key, false}});
        const auto answer = edge.post(kBody, standardHeaders());
        EXPECT_EQ(answer.status, 200u);
        // Exactly one entry may be missing. This proves both that the step was skipped and that
        // the steps after it still ran without its result.
        EXPECT_EQ(edge.world.journal, without(kFullJourney, s.step));
    }
    // Null values, other spellings and unknown keys leave every step on.
    for (const Rules& rules : {Rules{{"serviceStatus", std::nullopt}}, Rules{{"ServiceStatus", false}},
                               Rules{{"somethingElse", false}}, Rules{}}) {
        // Only an exactly spelled key holding false turns a step off. The empty rule map at the
        // end of the list gives the baseline for the other three.
        Edge edge;
        edge.world.stored = bancaMovil(rules);
        edge.post(kBody, standardHeaders());
        EXPECT_EQ(edge.world.journal, kFullJourney);
    }
}

// With every check off, the configuration lookup, the accounts query and the trace remain. The
// user login is off too, so the user name has to come from the request itself.
TEST(CustomerResource, AllRulesOffCallsNoCheckAndKeepsTheHeaderUser) {
    const Rules allOff{{"serviceStatus", false},
                       {"getUserLogin", false},
                       {"encodeValue", false},
                       {"validateOtp", false},
                       {"validateProfile", false}};
    for (const bool withUserHeader : {true, false}) {
        Edge edge;
        edge.world.stored = bancaMovil(allOff);
        auto headers = standardHeaders();
        // Relies on standardHeaders() placing the user header last. A header added behind it there
        // would be removed in its place and the user would stay.
        if (!withUserHeader) headers.pop_back();
        edge.post(kBody, headers);
        EXPECT_EQ(edge.world.journal, (std::vector<std::string>{"cache.find", "database", "cache.save", "accounts",
                                                                "trace.create", "trace.send"}));
        ASSERT_EQ(edge.world.accountCalls.size(), 1u);
        // Without the header the name is built from the customer's id type and number: "V" and
        // "12345678" give "V12345678".
        EXPECT_EQ(edge.world.accountCalls[0].username, withUserHeader ? "header-user" : "V12345678");
    }
}

// Follows the values of one successful request into each recorded command. It shows which come
// from the headers, the body or the chosen settings item, and which are results of earlier steps.
TEST(CustomerResource, WhatEachStepIsGiven) {
    Edge edge;
    edge.world.stored = bancaMovil();
    edge.world.products = {dm::BankingProduct{.productNumber = "1"}};
    edge.post(kBody, standardHeaders());
    auto& w = edge.world;
    ASSERT_EQ(w.statusCommands.size(), 1u);
    // The request id T-1 fills both the application id and the transaction id.
    EXPECT_EQ(w.statusCommands[0],
              (dc::ServiceStatusCommand{
                  .applicationId = "T-1",
                  .transactionId = "T-1",
                  .bankService = dm::BankService{.bankCode = "01", .serviceCode = "P2PVUEL", .eventCode = "APIFI"}}));
    ASSERT_EQ(w.loginCommands.size(), 1u);
    // The login takes the id number and its type as two fields, while the profile and accounts
    // commands below take them joined as V12345678.
    EXPECT_EQ(w.loginCommands[0], (dc::UserLoginCommand{.customerId = "12345678", .customerIdType = "V"}));
    ASSERT_EQ(w.encodeCommands.size(), 1u);
    EXPECT_EQ(w.encodeCommands[0].sApp, "jperez");  // the user-login result, not the header
    ASSERT_EQ(w.otpCalls.size(), 1u);
    EXPECT_EQ(w.otpCalls[0].otp, "468135");
    EXPECT_EQ(w.otpCalls[0].fintechId, "FT9");
    EXPECT_EQ(w.otpCalls[0].username, "jperez");
    EXPECT_EQ(w.otpCalls[0].deviceIp, "10.0.0.1");
    EXPECT_EQ(w.otpCalls[0].requestId, "T-1");
    ASSERT_EQ(w.profileCommands.size(), 1u);
    // The hash is the result of the encoding step, which is why that step has to run before the
    // profile check.
    EXPECT_EQ(w.profileCommands[0],
              (dc::ValidateProfileCommand{.customerId = "V12345678", .ipAddress = "10.0.0.1", .hash = "ENC"}));
    ASSERT_EQ(w.accountCalls.size(), 1u);
    // Compares the whole command, so a wrong value in any compared field fails here, not just a
    // wrong customer id.
    EXPECT_EQ(w.accountCalls[0].command, (dc::CustomerAccountCommand{.rif = "V12345678",
                                                                     .bankCode = "01",
                                                                     .currencyCode = "VES",
                                                                     .status = "A",
                                                                     .channel = "APP",
                                                                     .operator_ = "OP",
                                                                     .holder = "T"}));
    EXPECT_EQ(w.accountCalls[0].otp, "468135");
    EXPECT_TRUE(w.accountCalls[0].cacheable);
    EXPECT_EQ(w.accountCalls[0].requestId, "T-1");
    // One element means one save, and 300 is the lifetime passed along with the configuration.
    EXPECT_EQ(w.savedTtls, (std::vector<std::int64_t>{300}));
    ASSERT_EQ(w.traceCalls.size(), 1u);
    // The trace carries the name found by the login step. It therefore has to be built after the
    // pipeline and not from the header.
    EXPECT_EQ(w.traceCalls[0].username, "jperez");
    EXPECT_EQ(w.traceCalls[0].status.statusCode, "200");
    EXPECT_EQ(w.sentTraceRequestIds, (std::vector<std::string>{"T-1"}));
}

// Separates two cases that are easy to mix up: a skipped encoding hands the profile check an empty
// string, while an encoding that ran without a result hands it an absent value. The last part
// covers what gets encoded when the login is off.
TEST(CustomerResource, EncodingOffGivesAnEmptyHashAndLoginOffEncodesTheHeaderUser) {
    {
        Edge edge;
        edge.world.stored = bancaMovil(Rules{{"encodeValue", false}});
        edge.post(kBody, standardHeaders());
        ASSERT_EQ(edge.world.profileCommands.size(), 1u);
        EXPECT_EQ(edge.world.profileCommands[0].hash, "");
    }
    {
        Edge edge;
        edge.world.stored = bancaMovil();
        edge.world.encoded.reset();  // an absent encoding result is passed on absent
        edge.post(kBody, standardHeaders());
        ASSERT_EQ(edge.world.profileCommands.size(), 1u);
        EXPECT_EQ(edge.world.profileCommands[0].hash, std::nullopt);
    }
    for (const bool withUserHeader : {true, false}) {
        Edge edge;
        edge.world.stored = bancaMovil(Rules{{"getUserLogin", false}});
        auto headers = standardHeaders();
        if (!withUserHeader) headers.pop_back();
        edge.post(kBody, headers);
        // The size is asserted before the element is read, because indexing an empty vector is
        // undefined behaviour.
        ASSERT_EQ(edge.world.encodeCommands.size(), 1u);
        // With the login off, the encoding gets the same fallback as the accounts query: first the
        // header user, otherwise id type and number joined.
        EXPECT_EQ(edge.world.encodeCommands[0].sApp, withUserHeader ? "header-user" : "V12345678");
    }
}

// The rule has more than two states. When it is absent or null, the check runs only if a code was
// sent. When it is true, a missing or empty code is a failure, and when it is false the check is
// skipped.
TEST(CustomerResource, OneTimePasswordStepAndTheExplicitRule) {
    // Deliberately unfinished JSON without its closing brace. Each token fragment starts with its
    // own comma, and the brace is added when the body is sent, so an empty fragment also gives a
    // valid body.
    const std::string head =
        R"({"customerPositionState":{"customerReference":{"customerIdType":"V","customerId":"12345678"}},)"
        R"("device":{"deviceIp":"10.0.0.1"})";
    const struct {
        const char* name;
        std::string token;  // appended to the body
        // An outer nullopt passes no rule map at all, which differs from a map whose validateOtp
        // entry is null. Both must behave alike when no code is sent.
        std::optional<Rules> rules;
        // Needed beside the status, because a 401 can arise without a call: with the rule true and
        // no code, the request fails before the password service is asked.
        bool otpCalled;
        unsigned http;
        // The code the accounts query receives. An empty code arrives as absent, but a single
        // blank counts as a code: it is checked and passed on unchanged.
        std::optional<std::string> accountToken;
    } cases[] = {
        {"no token object", "", std::nullopt, false, 200, std::nullopt},
        {"code absent", R"(,"tokenAssignmentInstance":{})", std::nullopt, false, 200, std::nullopt},
        {"code empty", R"(,"tokenAssignmentInstance":{"tokenIdentificationCode":""})", std::nullopt, false, 200,
         std::nullopt},
        {"rule null, no token", "", Rules{{"validateOtp", std::nullopt}}, false, 200, std::nullopt},
        {"code of one blank", R"(,"tokenAssignmentInstance":{"tokenIdentificationCode":" "})", std::nullopt, true, 200,
         " "},
        // Explicitly switched on, the check fails without a code.
        {"rule true, no token", "", Rules{{"validateOtp", true}}, false, 401, std::nullopt},
        {"rule true, code absent", R"(,"tokenAssignmentInstance":{"tokenIdentificationCode":null})",
         Rules{{"validateOtp", true}}, false, 401, std::nullopt},
        {"rule true, code empty", R"(,"tokenAssignmentInstance":{"tokenIdentificationCode":""})",
         Rules{{"validateOtp", true}}, false, 401, std::nullopt},
        {"rule true, code present", R"(,"tokenAssignmentInstance":{"tokenIdentificationCode":"987654"})",
         Rules{{"validateOtp", true}}, true, 200, "987654"},
        {"rule false, no token", "", Rules{{"validateOtp", false}}, false, 200, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Edge edge;
        edge.world.stored = bancaMovil(c.rules);
        const auto answer = edge.post(head + c.token + "}", standardHeaders());
        EXPECT_EQ(answer.status, c.http) << answer.body;
        EXPECT_EQ(edge.world.otpCalls.size(), c.otpCalled ? 1u : 0u);
        if (c.http == 401) {
            EXPECT_EQ(answer.body, errorBody("error", "VRN07", "VRN07 \u2013 Codigo de OTP Invalido"));
            // The password check comes before the profile check, so a failure here must leave the
            // profile service uncalled.
            EXPECT_TRUE(edge.world.profileCommands.empty());
            ASSERT_EQ(edge.world.traceCalls.size(), 1u);
            // The error is dereferenced without a check of its own, so this relies on a rejected
            // request always handing one to the trace.
            EXPECT_EQ(edge.world.traceCalls[0].finalError->backendCode, "VRN07");
        } else {
            ASSERT_EQ(edge.world.accountCalls.size(), 1u);
            EXPECT_EQ(edge.world.accountCalls[0].otp, c.accountToken);
            EXPECT_EQ(edge.world.profileCommands.size(), 1u);  // the profile step still runs
        }
    }
}

// A cache hit must avoid both the database and a new save. A miss in both places ends in 400, with
// or without an application name.
TEST(CustomerResource, ConfigurationFromCacheOrDatabase) {
    {
        framework::log::CaptureSink capture;
        Edge edge;
        edge.world.cached = bancaMovil();
        EXPECT_EQ(edge.post(kBody, standardHeaders()).status, 200u);
        EXPECT_EQ(std::count(edge.world.journal.begin(), edge.world.journal.end(), "database"), 0);
        EXPECT_EQ(std::count(edge.world.journal.begin(), edge.world.journal.end(), "cache.save"), 0);
        EXPECT_TRUE(
            capture.contains(spdlog::level::info, kCategory, "[PRV RQ: T-1] Configuracion obtenida desde CACHE"));
    }
    for (const bool withAppId : {true, false}) {
        framework::log::CaptureSink capture;
        Edge edge;  // nothing stored
        auto headers = standardHeaders();
        // Relies on the application id being the second entry of standardHeaders(). Moving it
        // there would remove a different header here.
        if (!withAppId) headers.erase(headers.begin() + 1);
        const auto answer = edge.post(kBody, headers);
        EXPECT_EQ(answer.status, 400u);
        EXPECT_EQ(answer.body, errorBody("error", "400", "Configuracion no encontrada"));
        // An absent name appears in the log as the text null.
        const std::string name = withAppId ? "BANCA_MOVIL" : "null";
        EXPECT_TRUE(capture.contains(spdlog::level::err, kCategory,
                                     "[ERROR: T-1] FATAL: No se encontro AppConfiguration para appId: " + name));
        // Without a name the database is not asked: nothing can be stored under no name.
        EXPECT_EQ(edge.world.databaseNames,
                  withAppId ? std::vector<std::string>{"BANCA_MOVIL"} : std::vector<std::string>{});
        // The last entry shows where the request stopped. Even without a name the cache is asked
        // first, and after a failed lookup nothing is saved and no trace is built.
        EXPECT_EQ(edge.world.journal.back(), withAppId ? "database" : "cache.find");
    }
}

// The lookup key is the application name, an underscore and the alias of the id type. E has the
// alias V, so it becomes BANCA_MOVIL_V and uses the item with bank code 01. J has no alias and
// stands for itself; BANCA_MOVIL_J does not exist, so the item under "all" with bank code 99 is
// used.
TEST(CustomerResource, ItemChosenByAliasOrAll) {
    const struct {
        const char* idType;
        const char* key;
        bool specific;
        const char* bankCode;  // of the item used
    } cases[] = {
        {"E", "BANCA_MOVIL_V", true, "01"},
        {"V", "BANCA_MOVIL_V", true, "01"},
        {"J", "BANCA_MOVIL_J", false, "99"},
        {"N", "BANCA_MOVIL_null", false, "99"},  // alias present without a value
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.idType);
        framework::log::CaptureSink capture;
        Edge edge;
        edge.world.stored = bancaMovil();
        std::string body = kBody;
        // Replaces three characters, the letter and both quotes, so that no V inside another word
        // is hit. If the body no longer held "V", find would return npos and replace would throw.
        body.replace(body.find("\"V\""), 3, std::string("\"") + c.idType + "\"");
        EXPECT_EQ(edge.post(body, standardHeaders()).status, 200u);
        EXPECT_TRUE(
            capture.contains(spdlog::level::info, kCategory, std::string("Buscando ConfigItem con KEY: ") + c.key));
        EXPECT_TRUE(capture.contains(spdlog::level::info, kCategory,
                                     c.specific ? std::string("Configuracion encontrada (Especifica): ") + c.key
                                                : std::string("Configuracion encontrada (General): all")));
        ASSERT_EQ(edge.world.accountCalls.size(), 1u);
        EXPECT_EQ(edge.world.accountCalls[0].command.bankCode, c.bankCode);
        // The customer id keeps the type that was sent. For E it is E12345678, although the
        // settings came from the V item.
        EXPECT_EQ(edge.world.accountCalls[0].command.rif, std::string(c.idType) + "12345678");
    }
}

// Fixes the complete log of this category for one successful request and checks that neither the
// one-time code nor the authorization value is written out.
TEST(CustomerResource, LogOfOneRequestInOrderAndNoPasswordInClear) {
    framework::log::CaptureSink capture;
    Edge edge;
    edge.world.stored = bancaMovil();
    auto headers = standardHeaders();
    // Added behind the standard headers, which gives the log a second secret to mask besides the
    // code in the body.
    headers.emplace_back("Authorization", "Bearer s3cr3t");
    edge.post(kBody, headers);
    std::vector<std::string> mine;
    for (const auto& line : capture.lines(kCategory)) mine.push_back(line.message);
    // The first line is the request body written out again with the code 468135 replaced by six
    // asterisks. The other fields stay readable.
    const std::vector<std::string> expected = {
        std::string("[PRV RQ: T-1] ") +
            R"({"customerPositionState":{"customerReference":{"customerIdType":"V","customerId":"12345678"}},)"
            R"("device":{"deviceType":"MOBILE","deviceDescription":"Android","deviceIp":"10.0.0.1","deviceSessionReference":"S1"},)"
            R"("tokenAssignmentInstance":{"tokenIdentificationCode":"******"}})",
        "[PRV RQ: T-1] Configuracion no encontrada en cache, buscando en BD...",
        "[PRV RS: T-1] Configuracion obtenida desde BD",
        "[PRV RQ: T-1] Buscando ConfigItem con KEY: BANCA_MOVIL_V",
        "[PRV RQ: T-1] Configuracion encontrada (Especifica): BANCA_MOVIL_V",
        "[PRV RQ: T-1] Ejecutando tareas finales (traza de seguridad)",
    };
    // Comparing whole vectors makes an additional line or a changed order fail, not only a missing
    // text.
    EXPECT_EQ(mine, expected);
    // These counts name no category, unlike the lines collected above, so they are not limited to
    // the resource's own log.
    EXPECT_EQ(capture.count("468135"), 0u);
    EXPECT_EQ(capture.count("s3cr3t"), 0u);
    EXPECT_TRUE(capture.contains("Authorization: *************"));
}

TEST(CustomerResource, PipelineFailureLinesAndTheirAnswers) {
    // An absent user and a blank user name both answer 401, but they log different lines, so each
    // has its own case.
    const struct {
        std::function<void(World&)> fail;
        const char* line;
    } cases[] = {
        {[](World& w) { w.user.reset(); },
         "[PRV RS: T-1] No se pudo obtener el usuario ni desde el contexto ni desde la API"},
        {[](World& w) { w.user = dm::UserLogin{.usernameKvo = "   "}; },
         "[PRV RS: T-1] No se pudo obtener el usernameKvo"},
        {[](World& w) { w.profileValid = false; }, "[PRV RS: T-1] FALLO LA VALIDACION DEL CLIENTE EN TRANSACT"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        framework::log::CaptureSink capture;
        Edge edge;
        edge.world.stored = bancaMovil();
        c.fail(edge.world);
        edge.post(kBody, standardHeaders());
        EXPECT_TRUE(capture.contains(spdlog::level::info, kCategory, c.line));
    }
    framework::log::CaptureSink capture;
    Edge edge;
    edge.world.stored = bancaMovil();
    // The item map stays present but empty. The lookup therefore runs and finds neither key,
    // unlike a missing settings block, which fails earlier with 400.
    edge.world.stored->configuration->configuration->clear();
    edge.post(kBody, standardHeaders());
    const auto lines = capture.lines(kCategory);
    // Protects the index below: size() is unsigned, so with fewer than two lines the subtraction
    // would wrap to a huge value.
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2].message, "[PRV RQ: T-1] Configuracion encontrada (General): all");
    EXPECT_EQ(lines.back().message, "[ERROR: T-1] FATAL: No se encontro un ConfigItem (ni especifico ni 'all')");
    EXPECT_EQ(lines.back().level, spdlog::level::err);
}

TEST(CustomerResource, SecurityTraceNeverChangesTheAnswer) {
    // The trace is built from the answer's status block and the user name the pipeline left.
    {
        Edge edge;
        edge.world.stored = bancaMovil();
        edge.world.profileValid = false;
        edge.post(kBody, standardHeaders());
        ASSERT_EQ(edge.world.traceCalls.size(), 1u);
        // The trace gets the same status block as the answer, including the request id as traceId.
        EXPECT_EQ(edge.world.traceCalls[0].status,
                  (dm::StatusResponse{.status = "error",
                                      .statusCode = "401",
                                      .message = "VRN01 - Fallo en la validaci\u00f3n del perfil del cliente",
                                      .traceId = "T-1"}));
        EXPECT_EQ(edge.world.traceCalls[0].username, "jperez");
        // The backend code is finer than the answer's statusCode: the client sees 401 while the
        // trace records VRN01.
        EXPECT_EQ(edge.world.traceCalls[0].finalError->backendCode, "VRN01");
    }
    // No command: nothing is sent. A failing trace: logged, the answer stands.
    for (const bool builds : {false, true}) {
        framework::log::CaptureSink capture;
        Edge edge;
        edge.world.stored = bancaMovil();
        edge.world.traceBuilds = builds;
        // Both flags follow the same variable. False means no trace command is built and nothing
        // can throw; true means a command is built and the trace then fails.
        edge.world.traceThrows = builds;
        const auto answer = edge.post(kBody, standardHeaders());
        EXPECT_EQ(answer.status, 200u);
        EXPECT_NE(answer.body.find("Cliente sin productos"), std::string::npos);
        // Nothing counts as sent in either round, so only the error line tells the two apart.
        EXPECT_TRUE(edge.world.sentTraceRequestIds.empty());
        // The error is expected only in the throwing round. Having no command to send is not
        // logged as a failure.
        EXPECT_EQ(
            capture.contains(spdlog::level::err, kCategory, "[ERROR: T-1] No se pudo registrar la traza de seguridad"),
            builds);
    }
}

}  // namespace
