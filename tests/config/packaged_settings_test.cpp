// marrowgate's packaged application.yml, read the way the service reads it.
#include "framework/config/config.hpp"
#include "framework/json/json.hpp"
#include "marrowgate/infrastructure/config/groups.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace groups = marrowgate::infrastructure::config;
using framework::config::Config;
using framework::config::Map;
using framework::config::Problems;

// Reads the file in binary mode so its bytes and line ends arrive unchanged. The stream state is
// not checked: a file that cannot be opened gives an empty string rather than an exception, and
// for that reason the first test asserts that the text is not empty before it looks at a key.
std::string packaged_text() {
    std::ifstream in(fs::path(TEST_SOURCE_DIR) / "config" / "marrowgate" / "application.yml", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// An empty working folder, so only the packaged file (and what a test adds) speaks.
class Folder {
public:
    // Two draws from random_device go into the name, so test processes running side by side are
    // very unlikely to share a folder. A shared one would let one test's config/application.yml
    // leak into the settings of another.
    Folder() {
        std::random_device rd;
        path_ = fs::temp_directory_path() / ("packaged-settings-" + std::to_string(rd()) + std::to_string(rd()));
        fs::create_directories(path_);
    }
    ~Folder() {
        // The error_code overload keeps the destructor from throwing. A folder that cannot be
        // removed is left behind in the temporary directory and does not fail the test.
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// Loads a configuration with no command line arguments and no defaults, so a value can only come
// from the environment map, the working folder or the packaged text. The map is taken by value and
// moved on, which lets tests write it inline.
Config packaged(Map environment = {}, const fs::path& folder = {}) {
    // Static, so the file is read on the first call and the same text serves the later calls in
    // this process.
    static const std::string text = packaged_text();
    return Config::load({.args = {},
                         .environment = std::move(environment),
                         .working_directory = folder,
                         .packaged_yaml = text,
                         .defaults = {}});
}

TEST(PackagedSettings, EveryKeyHasItsPackagedValue) {
    // Stops here when the file could not be read. Otherwise the long table below would report a
    // failure for each key and hide the one cause.
    ASSERT_FALSE(packaged_text().empty());
    Folder folder;
    const auto config = packaged({}, folder.path());
    // Values are compared as text, exactly as written in the file: "3S" keeps its capital letter
    // and "300" is not turned into a number. Changing a packaged value means changing its row here
    // as well.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"app.appId", "MARROWGATE"},
        {"app.redis.expiration", "300"},
        {"quarkus.application.name", "marrowgate"},
        {"quarkus.application.version", "1.0.0"},
        {"quarkus.log.level", "INFO"},
        {"quarkus.http.port", "8082"},
        {"quarkus.http.idle-timeout", "30s"},
        {"quarkus.http.non-application-root-path", "/actuator"},
        {"quarkus.smallrye-openapi.path", "/openapi"},
        {"quarkus.smallrye-openapi.enable", "true"},
        {"quarkus.smallrye-openapi.info-title", "marrowgate"},
        {"quarkus.smallrye-openapi.info-version", "1.0.0"},
        {"quarkus.smallrye-openapi.info-description", "API Marrowgate accounts"},
        {"quarkus.swagger-ui.path", "/swagger-ui"},
        {"quarkus.swagger-ui.always-include", "true"},
        {"quarkus.redis.timeout", "3S"},
        {"quarkus.redis.max-pool-size", "32"},
        {"quarkus.redis.max-pool-waiting", "100"},
        {"quarkus.datasource.db-kind", "postgresql"},
        {"quarkus.datasource.jdbc.min-size", "4"},
        {"quarkus.datasource.jdbc.max-size", "10"},
        {"quarkus.datasource.jdbc.initial-size", "4"},
        {"quarkus.datasource.jdbc.acquisition-timeout", "8s"},
        {"quarkus.datasource.jdbc.idle-removal-interval", "30s"},
        {"quarkus.datasource.jdbc.max-lifetime", "30m"},
        {"quarkus.datasource.jdbc.background-validation-interval", "30s"},
        {"quarkus.datasource.jdbc.validation-query", "SELECT 1"},
    };
    for (const auto& [key, value] : expected) EXPECT_EQ(config.get(key), value) << key;
    // These keys must be absent, which differs from being present with an empty value: get answers
    // nullopt only when there is nothing to return. A password added to the packaged file would
    // fail here.
    EXPECT_EQ(config.get("app.print-response"), std::nullopt);
    EXPECT_EQ(config.get("quarkus.datasource.password"), std::nullopt);
    EXPECT_EQ(config.get("quarkus.redis.password"), std::nullopt);

    // The host is left open and only the scheme and the port are fixed. A missing key becomes ""
    // and fails both checks, so no empty optional is dereferenced.
    const auto redis = config.get("quarkus.redis.hosts").value_or("");
    // rfind with start position 0 can only match at the very beginning, so it gives 0 for a
    // matching prefix and npos otherwise, without scanning the rest of the text.
    EXPECT_EQ(redis.rfind("redis://", 0), 0u) << redis;
    EXPECT_TRUE(redis.ends_with(":6379")) << redis;
    const auto database = config.get("quarkus.datasource.jdbc.url").value_or("");
    EXPECT_EQ(database.rfind("jdbc:postgresql://", 0), 0u) << database;
    EXPECT_TRUE(database.ends_with(":5433/apiost001")) << database;

    // The path is the fixed end of each client's address, including the final slash of user-login.
    // Host and port are not compared.
    const std::vector<std::pair<std::string, std::string>> clients = {
        {"get-service-status", "/service/status"},
        {"user-login", "/user/login/"},
        {"validate-profile", "/security/profile/validate"},
        {"encode-value", "/security/encode"},
        {"otp", "/security/otp/validate"},
        {"customer-accounts", "/customer/accounts"},
        {"register-security", "/register-security/save"},
    };
    for (const auto& [client, path] : clients) {
        // The client name is the middle part of the key: "otp" gives quarkus.rest-client.otp.url.
        // A missing address becomes "" and fails the prefix check with the client's name in the
        // message.
        const auto url = config.get("quarkus.rest-client." + client + ".url").value_or("");
        EXPECT_EQ(url.rfind("http://", 0), 0u) << client << ": " << url;
        EXPECT_TRUE(url.ends_with(path)) << client << ": " << url;
        // Only the presence of a scope is required, whatever its value.
        EXPECT_TRUE(config.get("quarkus.rest-client." + client + ".scope").has_value()) << client;
    }
}

TEST(PackagedSettings, GroupsReadTheirTextsExactlyAsWritten) {
    Folder folder;
    const auto config = packaged({}, folder.path());
    // The five group reads below report into this one object, so the single check at the end
    // covers them together.
    Problems problems;
    EXPECT_EQ(config.group<groups::AccountAvailabilityConfig>(problems),
              (groups::AccountAvailabilityConfig{.begin = "10:00:00", .finish = "23:00:00"}));
    // "01" has to keep its leading zero and, in the group above, "10:00:00" its colons. A reader
    // that turned plain YAML scalars into numbers would lose such spellings.
    EXPECT_EQ(config.group<groups::AvailabilityKvoConfig>(problems),
              (groups::AvailabilityKvoConfig{.codBan = "01", .codEve = "P2PVUEL", .codServ = "APIFI"}));
    EXPECT_EQ(config.group<groups::DomainConfig>(problems), (groups::DomainConfig{.payment = "osbp2p"}));
    EXPECT_EQ(config.group<groups::OtpConfig>(problems),
              (groups::OtpConfig{.channel = "2", .servicio = "APIFICACION"}));
    EXPECT_EQ(config.group<groups::RegisterSecurityConfig>(problems),
              (groups::RegisterSecurityConfig{
                  .eventCod = "CPROD", .bankCod = "01", .curCod = "BS", .sp = "spAPI_ConsultaProducto"}));
    EXPECT_FALSE(problems.any());
}

TEST(PackagedSettings, HigherSourcesWinKeyByKey) {
    Folder folder;
    fs::create_directories(folder.path() / "config");
    // The stream is a temporary that is destroyed at the end of this statement. That flushes and
    // closes the file before the configuration is loaded from the folder.
    std::ofstream(folder.path() / "config" / "application.yml") << "app:\n  otp:\n    channel: 3\n";
    {
        // The environment name is the key in capitals with underscores as separators:
        // APP_REDIS_EXPIRATION overrides app.redis.expiration, so the packaged "300" gives way to
        // "600".
        const auto config = packaged({{"APP_REDIS_EXPIRATION", "600"}}, folder.path());
        EXPECT_EQ(config.get_int64("app.redis.expiration"), 600);
        // The file in the working folder sets 3 over the packaged 2. It holds no other key, so its
        // sibling servicio shows that sources are merged key by key and not section by section.
        EXPECT_EQ(config.get("app.otp.channel"), "3");
        EXPECT_EQ(config.get("app.otp.servicio"), "APIFICACION");  // untouched keys stay packaged
    }
    // The folder still holds the file with channel 3, so here three sources compete: packaged 2,
    // file 3, environment 4, and the environment wins. In APP_REGISTER_SECURITY_SP the underscores
    // stand for dots and for the dash of register-security alike.
    const auto config = packaged({{"APP_OTP_CHANNEL", "4"}, {"APP_REGISTER_SECURITY_SP", ""}}, folder.path());
    EXPECT_EQ(config.get("app.otp.channel"), "4");
    Problems problems;
    (void)config.group<groups::RegisterSecurityConfig>(problems);
    // An empty environment value hides the packaged "spAPI_ConsultaProducto" and is reported as a
    // problem; it does not fall back to the packaged text. Asserting the count first keeps the
    // index 0 below within bounds.
    ASSERT_EQ(problems.lines().size(), 1u);
    EXPECT_NE(problems.lines()[0].find("app.register-security.sp"), std::string::npos) << problems.lines()[0];
}

TEST(PackagedSettings, ErrorTableRowsInOrder) {
    Folder folder;
    // The whole error table is one configuration value holding JSON text, so it has to be parsed a
    // second time after the YAML has been read.
    const auto text = packaged({}, folder.path()).get("app.response-json");
    ASSERT_TRUE(text.has_value());
    const auto table = framework::json::parse(*text);
    ASSERT_TRUE(table.is_array());
    struct Row {
        const char* backend;
        const char* http;
        const char* status_code;
        const char* description;
        const char* status;  // null: no member
    };
    // Rows are compared by position, so a new or moved row in the packaged table needs the same
    // change here. The codes in a row may differ from one another: backend code 204 is answered
    // with HTTP code 200, and 500 with 503.
    const Row rows[] = {
        {"default", "409", "CONFLICT", "Conflicto", "error"},
        {"VRN_CONFIG_NOT_FOUND", "400", "400", "Configuracion no encontrada", "error"},
        {"405", "405", "405", "Metodo no permitido", "error"},
        {"200", "200", "200", "Operacion exitosa", "ok"},
        {"204", "200", "200", "Cliente sin productos", "ok"},
        {"503-URL", "503", "503", "Incidencia con la resolución de CI", "error"},
        {"500", "503", "500", "Uso interno", "error"},
        {"406", "406", "406", "Respuesta no aceptable", "error"},
        {"VDE01", "BAD_REQUEST", "VDE01", "Error en dato de entrada obligatorio", nullptr},
        {"VRN01", "401", "401", "VRN01 - Fallo en la validación del perfil del cliente", "error"},
        {"VRN04", "503", "VRN04", "Servicio en horario de mantenimiento", "error"},
        {"VRN07", "401", "VRN07", "VRN07 \u2013 Codigo de OTP Invalido", "error"},
        {"409", "409", "CONFLICT", "Conflicto", "error"},
        {"VRN19", "401", "AUTH01", "Usuario no existe", "error"},
        {"VRN20", "401", "AUTH02", "Usuario no existe", "error"},
        // No route and a malformed or unreadable body answer 404 and 400 instead of the fallback.
        {"ERR-404", "404", "404", "Recurso no encontrado", "error"},
        {"ERR-400", "400", "400", "Solicitud invalida", "error"},
    };
    const auto& array = table.as_array();
    // The sizes must agree before the loop, because it indexes both tables with the same i.
    ASSERT_EQ(array.size(), std::size(rows));
    for (std::size_t i = 0; i < array.size(); ++i) {
        const auto& row = array[i].as_object();
        const auto& want = rows[i];
        EXPECT_EQ(row.at("backend_code").as_string(), want.backend) << i;
        EXPECT_EQ(row.at("http_code").as_string(), want.http) << i;
        EXPECT_EQ(row.at("status_code").as_string(), want.status_code) << i;
        EXPECT_EQ(row.at("description").as_string(), want.description) << i;
        // A null status means the member must be absent altogether; an empty text in the packaged
        // row would fail.
        if (want.status)
            EXPECT_EQ(row.at("status").as_string(), want.status) << i;
        else
            EXPECT_FALSE(row.contains("status")) << i;
    }
    // The VDE01 row lists status_code before http_code.
    std::vector<std::string> order;
    // Index 8 is the VDE01 row, counting from 0 for "default". Iterating the object yields the
    // names in the order they were written, which lookups by name cannot show.
    for (const auto& [name, value] : array[8].as_object()) order.push_back(name);
    EXPECT_EQ(order, (std::vector<std::string>{"backend_code", "status_code", "http_code", "description"}));
}

}  // namespace
