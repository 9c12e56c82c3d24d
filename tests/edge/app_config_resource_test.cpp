// GET /customer/config/{appName}, through the router.
#include "edge_fixture.hpp"

#include <gtest/gtest.h>

namespace {

using namespace edge_test;

// Requests a stored application configuration by name through the router and checks the HTTP
// answer, the names the database was asked for and the logged lines. Each scenario prepares
// edge.world before sending, because the handler reads it during the request, and then reads back
// what the world recorded. A missing configuration gives 400, while a failing database gives 500.
const char* const kCategory = "infrastructure.adapter.input.rest.AppConfigResource";

TEST(AppConfigResource, StoredConfigurationAsJsonWithoutRowId) {
    framework::log::CaptureSink capture;
    Edge edge;
    edge.world.stored = bancaMovil(framework::LinkedMap<std::string, std::optional<bool>>{{"validateOtp", false}});
    // Empties only the inner item map. The outer block with rules and aliases stays, so the
    // expected body ends in "configuration":null instead of dropping the key.
    edge.world.stored->configuration->configuration = std::nullopt;
    const auto answer = send(edge.router, "GET", "/customer/config/BANCA_MOVIL", "", {{"requestId", "T-4"}});
    EXPECT_EQ(answer.status, 200u);
    EXPECT_EQ(answer.contentType, "application/json");
    EXPECT_EQ(
        answer.body,
        R"({"appName":"BANCA_MOVIL","apiName":"accounts","type":"REST","event":"EVT","encryptionData":true,)"
        R"("configuration":{"validationRules":{"validateOtp":false},"aliases":{"V":"V","E":"V","N":null},"configuration":null}})");
    EXPECT_EQ(edge.world.databaseNames, (std::vector<std::string>{"BANCA_MOVIL"}));
    // Always the database, never the cache.
    EXPECT_EQ(edge.world.journal, (std::vector<std::string>{"database"}));
    const auto lines = capture.lines(kCategory);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].message, "[PRV RQ: T-4] Configuracion encontrada para appName: BANCA_MOVIL");
    // rfind with position 0 can only match at the start, so this is a prefix test that leaves the
    // rest of the line free.
    EXPECT_EQ(lines[1].message.rfind("[PRV RQ: T-4] Configuracion: ", 0), 0u);
    EXPECT_NE(lines[1].message.find("appId=7"), std::string::npos) << lines[1].message;
}

TEST(AppConfigResource, NotFoundDecodedNameAndOtherFailures) {
    {
        framework::log::CaptureSink capture;
        Edge edge;
        const auto answer = send(edge.router, "GET", "/customer/config/mi%20app", "", {{"requestId", "T-4"}});
        EXPECT_EQ(answer.status, 400u);
        EXPECT_EQ(answer.body, errorBody("error", "400", "Configuracion no encontrada", "\"T-4\""));
        // The path carries mi%20app, so the name must be decoded before the lookup.
        EXPECT_EQ(edge.world.databaseNames, (std::vector<std::string>{"mi app"}));
        EXPECT_TRUE(
            capture.contains(spdlog::level::warn, kCategory,
                             "[ERROR: T-4] Configuracion no encontrada (VRN_CONFIG_NOT_FOUND) para appName: mi app"));
    }
    Edge edge;
    edge.world.databaseFails = true;
    const auto answer = send(edge.router, "GET", "/customer/config/X", "", {{"requestId", "T-4"}});
    EXPECT_EQ(answer.status, 500u);
    EXPECT_EQ(answer.body, errorBody("error", "500", "Uso interno", "\"T-4\""));
}

}  // namespace
