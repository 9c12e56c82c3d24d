// The error table: reading, lookups and the answers built from entries.
#include "edge_fixture.hpp"

#include <gtest/gtest.h>

namespace {

using namespace edge_test;
using common::config::AppConfig;
using common::config::StatusDescriptionResolver;
using common::error::ErrorCode;

// Lines are filtered by this category, so output from other components cannot disturb the exact
// lists compared below.
const char* const kCategory = "infrastructure.config.AppConfig";

// Returns the log lines of one table's first use, each as its level name, a space and the first
// line of the message.
std::vector<std::string> initLines(const std::optional<std::string>& json, bool print = false) {
    // The sink has to exist before the table, or a line logged during creation would escape the
    // check that there is none.
    framework::log::CaptureSink capture;
    AppConfig table({.responseJson = json, .printResponse = print});
    EXPECT_TRUE(capture.lines(kCategory).empty());  // nothing at creation
    table.getErrorCodeMap();
    // A second reading would log its lines again, and the comparison in the caller would fail on
    // the longer list.
    table.getErrorCodeMap();  // read once only
    std::vector<std::string> out;
    // Text after a line break, such as the details of a parse error, is cut off. Without a break,
    // find returns npos and substr keeps the whole message.
    for (const auto& line : capture.lines(kCategory))
        out.push_back(std::string(spdlog::level::to_string_view(line.level).data()) + " " +
                      line.message.substr(0, line.message.find('\n')));
    return out;
}

// Puts the lines that differ by case between the two fixed ones. The caller adds the three that
// close the sequence: the verdict, the print-response setting and the end line.
std::vector<std::string> expectedHead(const std::vector<std::string>& middle) {
    std::vector<std::string> all = {"info Inicializando configuracion de la aplicacion..."};
    all.insert(all.end(), middle.begin(), middle.end());
    all.push_back("info --- Validando propiedades de configuracion ---");
    return all;
}

TEST(AppConfig, ReadsTheTableOnceAtFirstUse) {
    // Expected whenever the map ends up without keys, so the rows that fail to parse get this
    // warning as well as their error line.
    const std::string empty =
        "warning JSON de respuesta no configurado o vacio. El resolvedor de codigos podria no operar correctamente.";
    const std::string valid = "info Configuracion de 'app.response-json' validada.";
    const std::string fatal = "error Error fatal al parsear la propiedad 'app.response-json'.";
    // The logged count and the number of keys are separate expectations because they can differ.
    // Three rows with one code repeated log 2 and give 2 keys, while two rows of which one has no
    // code log 2 but give 1 key. One unreadable row discards the whole table: a good row followed
    // by null leaves 0 keys.
    const struct {
        const char* name;
        std::optional<std::string> json;
        std::vector<std::string> middle;
        std::string verdict;
        std::size_t keys;
    } cases[] = {
        {"packaged", packagedTable(), {"info Se cargaron 17 codigos de error en el mapa."}, valid, 17},
        {"absent", std::nullopt, {"warning La propiedad 'app.response-json' no esta definida o esta vacia."}, empty, 0},
        {"blank",
         std::string(" \n\t"),
         {"warning La propiedad 'app.response-json' no esta definida o esta vacia."},
         empty,
         0},
        {"empty array", std::string("[]"), {"info Se cargaron 0 codigos de error en el mapa."}, empty, 0},
        {"duplicates",
         std::string(
             R"([{"backend_code":"VRN04","status_code":"first"},{"backend_code":"VRN04","status_code":"second"},{"backend_code":"A"}])"),
         {"info Se cargaron 2 codigos de error en el mapa."},
         valid,
         2},
        {"row without code",
         std::string(R"([{"backend_code":"A"},{"description":"x"}])"),
         {"info Se cargaron 2 codigos de error en el mapa."},
         valid,
         1},
        {"object", std::string(R"({"backend_code":"A"})"), {fatal}, empty, 0},
        {"not JSON", std::string("[{"), {fatal}, empty, 0},
        {"null row", std::string(R"([{"backend_code":"A"},null])"), {fatal}, empty, 0},
        {"row member an object", std::string(R"([{"backend_code":"A","description":{}}])"), {fatal}, empty, 0},
        {"array of numbers", std::string("[1]"), {fatal}, empty, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto expected = expectedHead(c.middle);
        expected.push_back(c.verdict);
        expected.push_back("info app.print-response configurado: false");
        expected.push_back("info Configuracion completada.");
        EXPECT_EQ(initLines(c.json), expected);
        // A new table is needed for the size, since the one inside initLines is gone by now.
        AppConfig table({.responseJson = c.json});
        EXPECT_EQ(table.getErrorCodeMap().size(), c.keys);
    }
    const auto lines = initLines(std::optional<std::string>("[]"), true);
    // The print setting is the last line but one, followed only by the end line.
    EXPECT_EQ(lines[lines.size() - 2], "info app.print-response configurado: true");
}

// With two rows for VRN04 the first one wins, and keys are case-sensitive. The two lookups differ
// on a miss: getCode returns the generic conflict entry, findCode returns nothing.
TEST(StatusDescriptionResolver, LookupsAndTheFallback) {
    AppConfig table(
        {.responseJson = std::string(
             R"([{"backend_code":"VRN04","http_code":"503","status_code":"VRN04","description":"first","status":"error"},)"
             R"({"backend_code":"VRN04","description":"second"}])")});
    const StatusDescriptionResolver resolver(table);
    // Filled by position: after the key come the HTTP code, status code, description and status.
    const ErrorCode fallback{"409", "409", "409", "CONFLICT", "error"};
    EXPECT_EQ(resolver.getCode("VRN04").description, "first");
    EXPECT_EQ(resolver.getCode("vrn04"), fallback);
    EXPECT_EQ(resolver.getCode("VRN_ITEM_NOT_FOUND"), fallback);
    EXPECT_EQ(resolver.getCode(std::nullopt), fallback);
    EXPECT_EQ(resolver.findCode("VRN04")->description, "first");
    EXPECT_EQ(resolver.findCode("vrn04"), std::nullopt);
    EXPECT_EQ(resolver.findCode(std::nullopt), std::nullopt);
    EXPECT_EQ(StatusDescriptionResolver::genericError(), fallback);

    // Text that cannot be parsed behaves like an empty table: the lookup does not throw, it
    // returns the fallback.
    AppConfig broken({.responseJson = std::string("not json")});
    EXPECT_EQ(StatusDescriptionResolver(broken).getCode("VRN04"), fallback);
}

TEST(StatusDescriptionResolver, PackagedKeysMarrowgateAsksFor) {
    AppConfig table({.responseJson = packagedTable()});
    const StatusDescriptionResolver resolver(table);
    // The key and the status code sent to the client are separate values, as with ERR-404 and 404.
    // The values expected for VRN_ITEM_NOT_FOUND are those of the generic fallback.
    const struct {
        const char* key;
        const char* statusCode;
        const char* description;
    } cases[] = {
        {"ERR-404", "404", "Recurso no encontrado"},
        {"ERR-400", "400", "Solicitud invalida"},
        {"VRN_ITEM_NOT_FOUND", "409", "CONFLICT"},
        {"500", "500", "Uso interno"},
        {"VDE01", "VDE01", "Error en dato de entrada obligatorio"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(resolver.getCode(c.key).statusCode, c.statusCode) << c.key;
        EXPECT_EQ(resolver.getCode(c.key).description, c.description) << c.key;
    }
    // An absent status is kept as absent and not replaced by a default. It becomes null in the
    // answer body.
    EXPECT_EQ(resolver.getCode("VDE01").status, std::nullopt);
    EXPECT_EQ(resolver.getCode("ERR-404").httpCode, "404");
}

TEST(ResponseHelper, HttpStatusFromHttpCodeWithinTheSendableRange) {
    // The table can stay empty because the entries are made by hand below and not looked up.
    AppConfig table({.responseJson = std::nullopt});
    const StatusDescriptionResolver resolver(table);
    const marrowgate::infrastructure::helper::ResponseHelper helper(resolver);
    // Values from 100 to 599 are used as they are, both ends included; anything else becomes 500.
    // A leading plus sign is accepted, so "+401" gives 401. The last value is one more than a
    // signed 32-bit integer can hold, and must give 500 too instead of wrapping round or throwing.
    const struct {
        std::optional<std::string> httpCode;
        unsigned status;
    } cases[] = {
        {"404", 404},         {"100", 100},        {"599", 599}, {"200", 200},        {"+401", 401},
        {"99", 500},          {"600", 500},        {"0", 500},   {"-1", 500},         {"999", 500},
        {"BAD_REQUEST", 500}, {std::nullopt, 500}, {"", 500},    {"2147483648", 500},
    };
    for (const auto& c : cases) {
        const ErrorCode entry{"K", c.httpCode, "SC", "texto", "error"};
        EXPECT_EQ(helper.buildErrorResponse(entry, "T").status, c.status) << c.httpCode.value_or("<absent>");
        // The success builder follows the same rule: it takes its status from the entry and does
        // not assume 200.
        EXPECT_EQ(helper.buildSuccessResponse({}, entry, "T").status, c.status) << c.httpCode.value_or("<absent>");
    }
}

TEST(ResponseHelper, AnswerBodies) {
    AppConfig table({.responseJson = packagedTable()});
    const StatusDescriptionResolver resolver(table);
    const marrowgate::infrastructure::helper::ResponseHelper helper(resolver);
    const auto vdE01 = helper.buildErrorResponse(resolver.getCode("VDE01"), "T");
    EXPECT_EQ(vdE01.status, 500u);  // its http_code is no number
    EXPECT_EQ(
        vdE01.toHttp().body,
        R"({"statusResponse":{"status":null,"statusCode":"VDE01","message":"Error en dato de entrada obligatorio","traceId":"T"}})");
    // This overload takes a key and does the lookup itself, where the call above was given an
    // entry.
    const auto byKey = helper.buildErrorResponse("VRN_CONFIG_NOT_FOUND", "T").toHttp();
    EXPECT_EQ(byKey.status, 400u);
    EXPECT_EQ(byKey.body, errorBody("error", "400", "Configuracion no encontrada", "\"T\""));
    // Only the product number is set. The other members must appear as null and not be left out,
    // and `record` must equal the number of products.
    const std::vector<dm::BankingProduct> three = {
        {.productNumber = "1"}, {.productNumber = "2"}, {.productNumber = "3"}};
    const auto success = helper.buildSuccessResponse(three, resolver.getCode("200"), "T").toHttp();
    EXPECT_EQ(success.status, 200u);
    EXPECT_EQ(success.body,
              R"({"statusResponse":{"status":"ok","statusCode":"200","message":"Operacion exitosa","traceId":"T"},)"
              R"("customerPositionState":{"record":3,"bankingProducts":[)"
              R"({"productNumber":"1","productType":null,"balance":null,"currency":null},)"
              R"({"productNumber":"2","productType":null,"balance":null,"currency":null},)"
              R"({"productNumber":"3","productType":null,"balance":null,"currency":null}]}})");
    // With an empty table a success answer still carries the products, with the fallback block.
    AppConfig none({.responseJson = std::string("")});
    const StatusDescriptionResolver fallback(none);
    // Key "200" is not in the empty table either, so the fallback's HTTP code makes this "success"
    // a 409.
    const auto conflict = marrowgate::infrastructure::helper::ResponseHelper(fallback).buildSuccessResponse(
        three, fallback.getCode("200"), "T");
    EXPECT_EQ(conflict.status, 409u);
    // Read from the typed body, before any conversion to JSON.
    EXPECT_EQ(conflict.body.customerPositionState->record, 3);
}

}  // namespace
