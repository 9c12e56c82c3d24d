// fennelport's packaged documents (config/fennelport), packaged into this test
// program the way fennelport's program packages them and served through the
// framework's document routes.
#include "documents.hpp"

#include "framework/docs/docs.hpp"
#include "framework/resources.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <set>

using framework::http::MatchKind;
using framework::http::Request;
using framework::http::Response;
using framework::http::Router;
using tests::api_documents::ExampleLink;

namespace {

const std::string evaluate = "/customer/position/evaluate";
// The source tree's copy of the static files. Tests read it straight from disk and compare it with
// what the router serves, so a difference between the two shows up.
const std::string static_root = std::string(TEST_SOURCE_DIR) + "/config/fennelport/META-INF/resources";
// Linked by the description but deliberately not packaged: asking for it is answered not found.
const std::string unpackaged = "/openapi-examples/response/customer-product-search-response-without-results.json";

// Parses the packaged YAML anew on every call and returns it by value. A test that keeps
// references into the tree must first store the result in a local variable, as the tests below do
// with `d`.
boost::json::value description() {
    auto yaml = framework::resources::find("openapi/openapi.yaml");
    if (!yaml) throw std::runtime_error("fennelport's description is not packaged");
    return boost::json::parse(framework::docs::yaml_to_json(*yaml));
}

// The response is filled only when kind is Found; otherwise it is default-constructed. Tests
// therefore assert the kind before they look at the response.
struct Served {
    MatchKind kind;
    Response response;
};

// Sends a GET through the router in-process, with no socket. An empty `accept` means that no
// Accept header is added at all, which is not the same as sending an empty one.
Served get(const Router& router, const std::string& target, const std::string& accept = "") {
    Request request;
    request.method = "GET";
    request.target = target;
    auto q = target.find('?');
    // Without a '?', q is npos and substr(0, npos) is the whole target. With one, "/a?b=1" splits
    // into path "/a" and query "b=1".
    request.path = target.substr(0, q);
    request.query = q == std::string::npos ? "" : target.substr(q + 1);
    if (!accept.empty()) request.headers.add("Accept", accept);
    // Matching uses the path alone, so a query string cannot keep a route from being found.
    auto match = router.match("GET", request.path);
    if (match.kind != MatchKind::Found) return {match.kind, {}};
    // The values the match took from the path must be in the request before serve is called with
    // it.
    request.params = match.params;
    return {match.kind, router.serve(request, match)};
}

// Builds a new router for the calling test, so no routing state passes from one test to another.
Router fennelport_router() {
    Router router;
    framework::docs::add_routes(router, {.openapi_enabled = true,
                                         .openapi_path = "/openapi",
                                         .swagger_included = false,
                                         .swagger_path = "/swagger-ui"});
    return router;
}

// Builds one expected entry for the single operation. link("409", "Conflicto",
// "response/conflict.json") gives the link "/openapi-examples/response/conflict.json", the same
// form the description uses.
ExampleLink link(std::string where, std::string name, std::string file) {
    return {evaluate, "post", std::move(where), std::move(name), "/openapi-examples/" + std::move(file)};
}

TEST(FennelportDocuments, DescriptionHasTheOneOperationWithItsTexts) {
    auto d = description();
    EXPECT_EQ(d.at("openapi"), "3.1.0");
    EXPECT_EQ(d.at("info").at("title"), "fennelport");
    EXPECT_EQ(d.at("info").at("version"), "1.0.0");
    EXPECT_EQ(d.at("info").at("description"), "API Fennelport products");
    // An assertion, not an expectation: the next lines go into the path and method by name, and
    // at() would throw on a missing one.
    ASSERT_EQ(d.at("paths").as_object().size(), 1u);
    const auto& item = d.at("paths").at(evaluate).as_object();
    ASSERT_EQ(item.size(), 1u);
    const auto& post = item.at("post");
    EXPECT_EQ(post.at("tags").as_array(), boost::json::array{"Customer Resource"});
    EXPECT_EQ(post.at("summary"), "Consulta de Productos");
    EXPECT_EQ(post.at("description"), "Orquesta a marrowgate (Corrander) para consultar las cuentas del cliente.");

    // Keyed by name, so the checks below do not depend on the order of the parameters in the
    // description.
    std::map<std::string, boost::json::object> headers;
    for (const auto& p : post.at("parameters").as_array()) {
        EXPECT_EQ(p.at("in"), "header");
        EXPECT_EQ(p.at("schema").at("type"), "string");
        headers[std::string(p.at("name").as_string())] = p.as_object();
    }
    EXPECT_EQ(headers.size(), 4u);
    // operator[] adds an empty object for an unknown name, and at() on that object then throws.
    // The size is checked before these lookups because they could change it.
    EXPECT_EQ(headers["requestId"].at("description"), "Identificador de la solicitud para la trazabilidad.");
    EXPECT_TRUE(tests::api_documents::is_example_trace_id(std::string(headers["requestId"].at("example").as_string())));
    EXPECT_TRUE(headers["appId"].at("required").as_bool());
    EXPECT_EQ(headers["appId"].at("description"),
              "Identificador de la aplicación cliente para cargar una configuración de header específica.");
    EXPECT_TRUE(headers["appId"].contains("example"));
    for (const char* name : {"customerReferenceFintechId", "customerReferenceUser"}) {
        // This must come before the next check: for a missing header, operator[] would create an
        // empty object, which has no description either, and the check would pass for the wrong
        // reason.
        ASSERT_TRUE(headers.count(name)) << name;
        EXPECT_FALSE(headers[name].contains("description")) << name;
    }

    const auto& body = post.at("requestBody");
    EXPECT_TRUE(body.at("required").as_bool());
    EXPECT_EQ(body.at("description"), "Cuerpo de la solicitud con los datos necesarios para consultar las cuentas.");
    EXPECT_EQ(body.at("content").at("application/json").at("schema").at("$ref"),
              "#/components/schemas/CustomerRequest");

    // `schema` is the bare schema name; the loop below puts "#/components/schemas/" in front of
    // it. Note that 404 refers to CustomerResponse, while the other error codes refer to
    // StatusResponse.
    struct Answer {
        std::string code, description, schema;
    };
    const std::vector<Answer> answers = {
        {"200", "Operación Exitosa. Devuelve la lista de productos del cliente.", "CustomerResponse"},
        {"401",
         "Error de Autorización o Perfil. El perfil del cliente no es válido o falló una validación de seguridad.",
         "StatusResponse"},
        {"400", "Datos de entrada inválidos, como un token OTP incorrecto o una configuración de app no encontrada.",
         "StatusResponse"},
        {"404", "Recurso no encontrado. Puede ser un usuario KVO, un login vacío.", "CustomerResponse"},
        {"409", "CONFLICTO.", "StatusResponse"},
        {"500", "Uso Interno. Ocurrio un error inesperado.", "StatusResponse"},
        {"503",
         "Servicio no disponible. Ocurrió un error con una dependencia interna o el servicio está en mantenimiento.",
         "StatusResponse"},
    };
    const auto& responses = post.at("responses").as_object();
    // Equal sizes together with the contains check in the loop mean that the description has
    // exactly these codes, with none added. The table's order does not matter, as answers are
    // looked up by code.
    EXPECT_EQ(responses.size(), answers.size());
    for (const auto& a : answers) {
        ASSERT_TRUE(responses.contains(a.code)) << a.code;
        // c_str() gives a character pointer, which converts to a JSON value for the comparison.
        EXPECT_EQ(responses.at(a.code).at("description"), a.description.c_str()) << a.code;
        EXPECT_EQ(responses.at(a.code).at("content").at("application/json").at("schema").at("$ref"),
                  ("#/components/schemas/" + a.schema).c_str())
            << a.code;
    }
}

TEST(FennelportDocuments, SchemasCarryTheValidationRules) {
    using tests::api_documents::properties_of;
    using tests::api_documents::required_of;
    auto d = description();
    const auto& schemas = d.at("components").at("schemas");
    // Both lists are compared as vectors, so order counts: moving a property or a required name in
    // the YAML fails the test even though the schema's meaning stays the same.
    struct Case {
        std::string name;
        std::vector<std::string> properties;
        std::vector<std::string> required;
    };
    const std::vector<Case> cases = {
        {"BankingProduct", {"productNumber", "productType", "balance", "currency"}, {}},
        {"CustomerPositionState", {"customerReference"}, {"customerReference"}},
        {"CustomerPositionStateResponse", {"record", "bankingProducts"}, {}},
        {"CustomerReference", {"customerIdType", "customerId"}, {"customerIdType", "customerId"}},
        {"CustomerRequest",
         {"customerPositionState", "device", "tokenAssignmentInstance", "productReferenceSearch"},
         {"customerPositionState", "device"}},
        {"CustomerResponse", {"statusResponse", "customerPositionState"}, {}},
        {"Device",
         {"deviceType", "deviceDescription", "deviceIp", "deviceSessionReference"},
         {"deviceType", "deviceDescription", "deviceIp", "deviceSessionReference"}},
        {"StatusResponse", {"status", "statusCode", "message", "traceId"}, {}},
        {"TokenAssignmentInstance", {"tokenIdentificationCode"}, {}},
    };
    // No configuration schemas in the front service's description.
    EXPECT_EQ(schemas.as_object().size(), cases.size());
    // The size check above and the lookup by name here together pin the exact set of schemas; a
    // new schema needs a new row in the table.
    for (const auto& c : cases) {
        ASSERT_TRUE(schemas.as_object().contains(c.name)) << c.name;
        EXPECT_EQ(properties_of(schemas.at(c.name)), c.properties) << c.name;
        EXPECT_EQ(required_of(schemas.at(c.name)), c.required) << c.name;
    }
    // Returns a copy of the pattern text, and throws if the schema, the member or its pattern is
    // missing, which fails the test.
    auto pattern = [&](const char* schema, const char* member) {
        return std::string(schemas.at(schema).at("properties").at(member).at("pattern").as_string());
    };
    EXPECT_EQ(pattern("CustomerReference", "customerIdType"), "^[VEPGJ]$");
    // The first alternative lets an empty text through: "" and "1234" match, "123" does not. Being
    // listed as required only means that the member must be present, not that it holds something.
    EXPECT_EQ(pattern("CustomerReference", "customerId"), "^$|^[0-9]{4,9}$");
    EXPECT_EQ(pattern("TokenAssignmentInstance", "tokenIdentificationCode"), "^$|^[0-9]{8}$");
    // The C++ literal is the regular expression \S. It has no anchors, so one non-blank character
    // anywhere is enough: " a" matches, three spaces do not.
    for (const char* member : {"deviceType", "deviceDescription", "deviceIp", "deviceSessionReference"})
        EXPECT_EQ(pattern("Device", member), "\\S") << member;
    EXPECT_EQ(schemas.at("CustomerRequest").at("properties").at("productReferenceSearch").at("type"), "string");
    const auto& record = schemas.at("CustomerPositionStateResponse").at("properties").at("record");
    EXPECT_EQ(record.at("format"), "int32");
    EXPECT_EQ(schemas.at("BankingProduct").at("properties").at("balance").at("type"), "number");
}

TEST(FennelportDocuments, DescriptionLinksTheExamplesOfItsTables) {
    std::vector<ExampleLink> expected = {
        link("request", "Solicitud Estándar de Búsqueda por Producto (TDD)",
             "request/customer-product-search-success.json"),
        link("request", "Solicitud Estándar de Búsqueda por Producto sin Resultados (TDD)",
             "request/customer-product-search-wihtout-result.json"),
        link("request", "Solicitud Estándar", "request/customer-product-success.json"),
        link("request", "Solicitud Estándar (Sin tokenAssignmentInstance)",
             "request/customer-product-success-without-token.json"),
        link("request", "Solicitud con Token", "request/customer-product-token-success.json"),
        link("200", "Búsqueda por Producto", "response/customer-product-search-response.json"),
        link("200", "Búsqueda por Producto sin Resultados",
             "response/customer-product-search-response-without-results.json"),
        link("200", "Cuentas Enmascaradas", "response/customer-product-response.json"),
        link("200", "Cuentas Reales", "response/customer-product-response-unmasked.json"),
        link("200", "Sin Resultados", "response/customer-product-without-results.json"),
        link("401", "Perfil Inválido", "response/invalid-profile.json"),
        link("400", "Token Inválido", "response/invalid-token.json"),
        link("400", "Configuración no encontrada", "response/config-not-found.json"),
        link("404", "Usuario no existe", "response/user-kvo-not-exist.json"),
        link("404", "Usuario vacío", "response/user-not-exist.json"),
        link("409", "Conflicto", "response/conflict.json"),
        link("500", "Uso Interno", "response/internal-use.json"),
        link("503", "Mantenimiento", "response/service-unavailable.json"),
        link("503", "Error de Dependencia", "response/customer-product-rest-client-error.json"),
    };
    // example_links returns its result sorted by the same operator<, so the table above may stay
    // grouped for reading (401 stands before 400 there). Vector equality then catches a missing
    // link, an extra one and a repeated one.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(tests::api_documents::example_links(description()), expected);

    // Summaries and descriptions of the answer examples.
    auto d = description();
    // A reference into `d`, which must stay a named local; a reference into the temporary that
    // description() returns would dangle after this statement.
    const auto& ok = d.at("paths")
                         .at(evaluate)
                         .at("post")
                         .at("responses")
                         .at("200")
                         .at("content")
                         .at("application/json")
                         .at("examples");
    // Keys are compared byte by byte as UTF-8, so names with accents must be encoded here exactly
    // as in the YAML.
    EXPECT_EQ(ok.at("Cuentas Enmascaradas").at("summary"), "Respuesta exitosa (Enmascaramiento activo)");
    EXPECT_EQ(ok.at("Cuentas Enmascaradas").at("description"),
              "La configuración de la app indica que 'encryptionData' es true.");
    EXPECT_EQ(ok.at("Búsqueda por Producto").at("description"),
              "Realiza busqueda de por tipo de producto (productReferenceSearch).");
    const auto& not_found = d.at("paths")
                                .at(evaluate)
                                .at("post")
                                .at("responses")
                                .at("404")
                                .at("content")
                                .at("application/json")
                                .at("examples");
    EXPECT_EQ(not_found.at("Usuario vacío").at("summary"), "AUTH01 - Login vacío");
}

// status, statusCode, message of each answer example.
struct AnswerCase {
    std::string file;
    // `code` is the statusCode inside the body, which need not be the HTTP status the example is
    // listed under: invalid-token.json is linked under 400 but holds "VRN07".
    std::string status, code, message;
    // 0 is not the same as -1: it still demands a customerPositionState, with record 0 and an
    // empty product list.
    int products;  // -1: an error answer, the status block alone
};
// Holds the answer examples that the description links, except the one named by `unpackaged`,
// which has no file to read. Messages are compared exactly, and the dashes differ: VRN01 is
// followed by a plain hyphen, VRN07 by a longer dash.
const std::vector<AnswerCase> answer_cases = {
    {"customer-product-response.json", "ok", "200", "Operacion Exitosa", 2},
    {"customer-product-response-unmasked.json", "ok", "200", "Operacion Exitosa", 2},
    {"customer-product-search-response.json", "ok", "200", "Operacion Exitosa", 1},
    {"customer-product-without-results.json", "ok", "200", "Cliente sin productos", 0},
    {"invalid-profile.json", "error", "401", "VRN01 - Fallo en la validación del perfil del cliente", -1},
    {"invalid-token.json", "error", "VRN07", "VRN07 – Codigo de OTP Invalido", -1},
    {"config-not-found.json", "error", "400", "Configuracion no encontrada", -1},
    {"user-kvo-not-exist.json", "error", "AUTH02", "Usuario no existe", -1},
    {"user-not-exist.json", "error", "AUTH01", "Usuario no existe", -1},
    {"conflict.json", "error", "409", "CONFLICT", -1},
    {"internal-use.json", "error", "500", "Uso interno", -1},
    {"service-unavailable.json", "error", "VRN04", "Servicio en horario de mantenimiento", -1},
    {"customer-product-rest-client-error.json", "error", "503", "Incidencia con la resolución de CI", -1},
};

TEST(FennelportDocuments, EveryLinkedExampleIsPackagedAndServedAsValidJson) {
    auto router = fennelport_router();
    std::set<std::string> linked;
    // Collecting into a set checks a file once even if several examples link to it. The strings
    // are copies, so nothing refers to the description after it is destroyed.
    for (const auto& l : tests::api_documents::example_links(description())) linked.insert(l.link);
    for (const auto& target : linked) {
        SCOPED_TRACE(target);
        // Two separate questions: whether the file is in the source tree, and whether the router
        // finds it among the packaged resources. For a packaged example both must hold.
        bool on_disk = std::filesystem::exists(static_root + target);
        auto served = get(router, target);
        // For this one link the expectations are reversed: no file on disk and no route. Adding
        // the file later makes this branch fail, and the constant must then go.
        if (target == unpackaged) {
            EXPECT_FALSE(on_disk);
            EXPECT_NE(served.kind, MatchKind::Found);
            continue;
        }
        EXPECT_TRUE(on_disk);
        // Stops the whole test, not only this round of the loop, because an unmatched target
        // leaves no response to compare.
        ASSERT_EQ(served.kind, MatchKind::Found);
        EXPECT_EQ(served.response.content_type, "application/json");
        // Compares raw bytes, so a change in spacing or line ends between the packaged and the
        // source file also fails.
        EXPECT_EQ(served.response.body, tests::api_documents::file_text(static_root + target));
        boost::system::error_code ec;
        // The overload with an error code does not throw, so a malformed example is reported along
        // with its text and the loop goes on to the next one.
        auto tree = boost::json::parse(served.response.body, ec);
        EXPECT_FALSE(ec) << served.response.body;
        EXPECT_TRUE(tree.is_object());
    }
    // Served although nothing links it.
    EXPECT_FALSE(linked.count("/openapi-examples/response/app-config.json"));
    // Asked for directly, since the loop above covers linked targets only and would never reach
    // this file.
    auto config = get(router, "/openapi-examples/response/app-config.json");
    ASSERT_EQ(config.kind, MatchKind::Found);
    EXPECT_EQ(boost::json::parse(config.response.body).at("appName"), "BANCA_MOVIL");
}

TEST(FennelportDocuments, RequestExamplesAreBodiesThatPassValidation) {
    // The same expressions that SchemasCarryTheValidationRules expects in the description, written
    // out again. A change to a pattern there has to be made here too, or the examples are checked
    // against the old rule.
    const std::regex id_type("^[VEPGJ]$"), id("^$|^[0-9]{4,9}$"), token("^$|^[0-9]{8}$");
    struct Case {
        // An empty `search` stands for a body without productReferenceSearch; the last check of
        // the loop turns an absent member into "" to match.
        std::string file, type, search;
        // 0 means that the member is there with an empty code: customer-product-success.json has
        // it, and the token pattern accepts it through its "^$" part.
        std::optional<std::size_t> token_length;  // absent: no tokenAssignmentInstance
    };
    const std::vector<Case> cases = {
        {"customer-product-success.json", "J", "", 0},
        {"customer-product-success-without-token.json", "J", "", std::nullopt},
        {"customer-product-token-success.json", "J", "", 8},
        {"customer-product-search-success.json", "J", "DEBITCARD", std::nullopt},
        {"customer-product-search-wihtout-result.json", "V", "DEBITCARD", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        // A misspelt file name also fails here: file_text gives an empty string for it, and
        // parsing that throws.
        auto body =
            boost::json::parse(tests::api_documents::file_text(static_root + "/openapi-examples/request/" + c.file));
        const auto& reference = body.at("customerPositionState").at("customerReference");
        std::string type(reference.at("customerIdType").as_string());
        std::string customer(reference.at("customerId").as_string());
        EXPECT_EQ(type, c.type);
        EXPECT_TRUE(std::regex_match(type, id_type));
        // The pattern alone would accept an empty customerId, so the second condition makes sure
        // that the example carries a number.
        EXPECT_TRUE(std::regex_match(customer, id) && !customer.empty()) << customer;
        // The examples of type J use nine digits, the most the pattern allows; the one of type V
        // has a fixed number of seven.
        if (c.type == "J") {
            EXPECT_EQ(customer.size(), 9u);
        } else {
            EXPECT_EQ(customer, "5203716");
        }
        const auto& device = body.at("device");
        EXPECT_EQ(device.at("deviceType"), "Mobile");
        EXPECT_FALSE(device.at("deviceDescription").as_string().empty());
        EXPECT_EQ(device.at("deviceIp"), "127.0.0.1");
        EXPECT_EQ(device.at("deviceSessionReference"), "prueba");
        const auto* instance = body.as_object().if_contains("tokenAssignmentInstance");
        // Checks both directions, a member that should be absent as well as one that should be
        // present. It also guarantees that token_length has a value wherever it is dereferenced
        // below.
        ASSERT_EQ(instance != nullptr, c.token_length.has_value());
        if (instance) {
            std::string code(instance->at("tokenIdentificationCode").as_string());
            EXPECT_EQ(code.size(), *c.token_length);
            EXPECT_TRUE(std::regex_match(code, token));
        }
        const auto* search = body.as_object().if_contains("productReferenceSearch");
        EXPECT_EQ(search ? std::string(search->as_string()) : "", c.search);
    }
}

TEST(FennelportDocuments, AnswerExamplesHoldTheirStatusBlocks) {
    for (const auto& c : answer_cases) {
        SCOPED_TRACE(c.file);
        auto body =
            boost::json::parse(tests::api_documents::file_text(static_root + "/openapi-examples/response/" + c.file));
        const auto& status = body.at("statusResponse");
        EXPECT_EQ(status.at("status"), c.status.c_str());
        EXPECT_EQ(status.at("statusCode"), c.code.c_str());
        EXPECT_EQ(status.at("message"), c.message.c_str());
        EXPECT_TRUE(tests::api_documents::is_example_trace_id(std::string(status.at("traceId").as_string())));
        const auto* state = body.as_object().if_contains("customerPositionState");
        // An error body has statusResponse as its only member. The loop continues before the
        // assertion on `state`, which is null here.
        if (c.products < 0) {
            EXPECT_EQ(body.as_object().size(), 1u);
            continue;
        }
        ASSERT_TRUE(state);
        // as_int64 accepts the count only as a JSON integer; a record written as 2.0 would throw.
        EXPECT_EQ(state->at("record").as_int64(), c.products);
        // The cast to an unsigned type is sound because negative counts have already left through
        // the continue above.
        EXPECT_EQ(state->at("bankingProducts").as_array().size(), static_cast<std::size_t>(c.products));
    }
    // The masked and clear accounts: the partial mask for bolivars, the total one for dollars.
    auto products = [](const std::string& file) {
        // The parsed document is a temporary, but the lambda's `auto` return type yields the array
        // by value, so it outlives the document. Returning a reference would dangle.
        return boost::json::parse(tests::api_documents::file_text(static_root + "/openapi-examples/response/" + file))
            .at("customerPositionState")
            .at("bankingProducts")
            .as_array();
    };
    auto masked = products("customer-product-response.json");
    auto clear = products("customer-product-response-unmasked.json");
    // The fixed indexes below need two elements in each list, and operator[] on a JSON array does
    // not check its range.
    ASSERT_EQ(masked.size(), 2u);
    ASSERT_EQ(clear.size(), 2u);
    // Position matters in both files: the bolivar account comes first and the dollar account
    // second.
    std::string bs(clear[0].at("productNumber").as_string()), usd(clear[1].at("productNumber").as_string());
    EXPECT_TRUE(std::regex_match(bs, std::regex("^[0-9]{20}$")));
    EXPECT_TRUE(std::regex_match(usd, std::regex("^[0-9]{20}$")));
    // Keeps the first four and the last four of 20 digits: 12345678901234567890 becomes
    // 1234************7890. substr(16) starts at the 17th digit, so 4 + 12 + 4 adds up to the
    // original length.
    EXPECT_EQ(masked[0].at("productNumber"), (bs.substr(0, 4) + std::string(12, '*') + bs.substr(16)).c_str());
    EXPECT_EQ(masked[1].at("productNumber"), std::string(20, '*').c_str());
    // Run over both lists to show that masking changes the account number but leaves these other
    // members alone.
    for (const auto* list : {&masked, &clear}) {
        EXPECT_EQ((*list)[0].at("productType"), "DDA");
        // The trailing space belongs to the value; "BS" would not be equal.
        EXPECT_EQ((*list)[0].at("currency"), "BS ");
        // as_double requires a number written with a fraction or an exponent; a bare 0 would be
        // parsed as an integer and throw.
        EXPECT_EQ((*list)[0].at("balance").as_double(), 0.84);
        EXPECT_EQ((*list)[1].at("currency"), "USD");
    }
    // Balances keep their two fraction digits in the text.
    auto text =
        tests::api_documents::file_text(static_root + "/openapi-examples/response/customer-product-response.json");
    // Only the raw text can show this, since 0.00 and 0.0 parse to the same number. The search
    // expects exactly one space after the colon, so reformatting the file breaks it.
    EXPECT_NE(text.find("\"balance\": 0.00"), std::string::npos);
    auto search = products("customer-product-search-response.json");
    // A product search answers with a number masked in groups of four, and without balance or
    // currency. The schema allows that, as BankingProduct has no required members.
    EXPECT_EQ(search[0].at("productNumber"), "****-****-****-3907");
    EXPECT_EQ(search[0].at("productType"), "TDB");
    EXPECT_FALSE(search[0].as_object().contains("balance"));
    EXPECT_FALSE(search[0].as_object().contains("currency"));
}

TEST(FennelportDocuments, DescriptionIndexPageAndLogosAreServed) {
    auto router = fennelport_router();
    // Without an Accept header the description comes back as YAML; the same path with
    // application/json, just below, gives the JSON form.
    auto yaml = get(router, "/openapi");
    ASSERT_EQ(yaml.kind, MatchKind::Found);
    EXPECT_EQ(yaml.response.content_type, "application/yaml");
    auto json = get(router, "/openapi", "application/json");
    ASSERT_EQ(json.kind, MatchKind::Found);
    EXPECT_EQ(json.response.content_type, "application/json");
    // Compares parsed trees, so spacing and the order of object members play no part.
    EXPECT_EQ(boost::json::parse(json.response.body), description());

    auto root = get(router, "/");
    auto index = get(router, "/index.html");
    ASSERT_EQ(root.kind, MatchKind::Found);
    ASSERT_EQ(index.kind, MatchKind::Found);
    EXPECT_EQ(index.response.content_type, "text/html;charset=UTF-8");
    // The root path must give the same page as its explicit name, byte for byte.
    EXPECT_EQ(root.response.body, index.response.body);
    // Looks for fragments instead of comparing the whole page, so other text may change freely.
    // Attributes must keep this exact spelling and quoting, and the two image paths are the ones
    // requested next.
    for (const char* part : {"<html lang=\"es\">", "<meta name=\"viewport\"", "<title>API Ostrevo - fennelport</title>",
                             "href=\"/img/ostrevo-logo-favicon.png\"", "src=\"/img/ostrevo-logo.png\"",
                             "alt=\"Logo Ostrevo\"", "#f0f0f0", "max-width: 80%"})
        EXPECT_NE(index.response.body.find(part), std::string::npos) << part;

    auto logo = get(router, "/img/ostrevo-logo.png");
    auto icon = get(router, "/img/ostrevo-logo-favicon.png");
    ASSERT_EQ(logo.kind, MatchKind::Found);
    ASSERT_EQ(icon.kind, MatchKind::Found);
    EXPECT_EQ(logo.response.content_type, "image/png");
    EXPECT_EQ(icon.response.content_type, "image/png");
    // The content type is only a header; reading the size from the body shows that the bytes
    // really begin as a PNG. A body that does not gives no size and stops at the assertion.
    auto logo_size = tests::api_documents::png_size(logo.response.body);
    auto icon_size = tests::api_documents::png_size(icon.response.body);
    ASSERT_TRUE(logo_size && icon_size);
    // The logo must be wider than the icon, which catches the two files being swapped without
    // fixing either size.
    EXPECT_GT(logo_size->width, icon_size->width);
}

}  // namespace
