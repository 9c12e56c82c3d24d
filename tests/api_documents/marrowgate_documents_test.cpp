// The documents the real marrowgate program serves: its API description, the
// examples it links, the index page and the logo images. No database or Redis
// is running: documents need neither.
#include "documents.hpp"
#include "tests/support/ports.hpp"
#include "tests/support/process.hpp"

#include "framework/docs/docs.hpp"
#include "framework/json/json.hpp"
#include "marrowgate/domain/model/app_configuration.hpp"
#include "marrowgate/domain/model/customer_account.hpp"
#include "marrowgate/domain/model/customer_request.hpp"
#include "marrowgate/domain/model/customer_response.hpp"
#include "marrowgate/domain/model/error_code.hpp"
#include "marrowgate/infrastructure/mapper/banking_product_mapper.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <set>

using namespace std::chrono_literals;
using marrowgate::domain::model::AppConfiguration;
using marrowgate::domain::model::ConfigItem;
using marrowgate::domain::model::Configuration;
using marrowgate::domain::model::CustomerAccount;
using marrowgate::domain::model::CustomerRequest;
using marrowgate::domain::model::CustomerResponse;
using marrowgate::domain::model::ErrorCode;
using tests::api_documents::ExampleLink;
using tests::support::http_get;
using tests::support::HttpAnswer;
using tests::support::Process;

namespace {

// Starts one server process for the whole suite, fetches its API description once as YAML and
// keeps it as a JSON tree that the tests compare with literal texts, packaged files and other
// answers. The process, its port and that tree are static members of the fixture, so the tests
// share them and need the suite set-up to have run to its end. One table of linked examples feeds
// two tests: the first compares it with the links found in the description, the second fetches
// each link and reads the body through the service's own types. Expected error texts come from the
// packaged error table, which ties the example files to the configuration.
const std::string evaluate = "/customer/position/evaluate";
const std::string config_path = "/customer/config/{appName}";

// Finds a header whatever its case: the wanted name and each key are lowered before they are
// compared, and the first match wins. A missing header and one with an empty value both give "",
// so comparing with a non-empty text fails in either case. The name is taken by value because it
// is lowered in place.
std::string header(const HttpAnswer& answer, std::string name) {
    // The lambda takes unsigned char because tolower is undefined for negative values, which a
    // plain char can hold for bytes above 127.
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    std::istringstream lines(answer.headers);
    std::string line;
    while (std::getline(lines, line)) {
        auto colon = line.find(':');
        // A line without a colon, such as a status line or a blank one, holds no field.
        if (colon == std::string::npos) continue;
        std::string key = line.substr(0, colon);
        std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return std::tolower(c); });
        if (key != name) continue;
        std::string value = line.substr(colon + 1);
        // For a value of spaces only, find_first_not_of gives npos and the erase empties the
        // string. The loop after it trims the end, since getline removes the '\n' but leaves the
        // '\r': " image/png\r" becomes "image/png".
        value.erase(0, value.find_first_not_of(' '));
        while (!value.empty() && (value.back() == '\r' || value.back() == ' ')) value.pop_back();
        return value;
    }
    return {};
}

// The packaged error table, read the way the service reads it.
std::map<std::string, ErrorCode> packaged_error_table() {
    // Two parses are needed: the YAML file holds the error table as one string under
    // app.response-json, and that string is itself JSON text for a list of rows.
    auto yml = tests::api_documents::file_text(std::string(TEST_SOURCE_DIR) + "/config/marrowgate/application.yml");
    auto settings = boost::json::parse(framework::docs::yaml_to_json(yml));
    auto rows =
        framework::json::read<std::vector<ErrorCode>>(std::string(settings.at("app").at("response-json").as_string()));
    std::map<std::string, ErrorCode> table;
    // try_emplace keeps the first row when a code occurs twice. A row without a code lands under
    // "", but the tests never look that key up: an empty key in the example table selects
    // fallback_entry instead.
    for (const auto& row : rows) table.try_emplace(row.backendCode.value_or(""), row);
    return table;
}

// Expected status block for an example listed with an empty key. None of its fields is "ok", so
// such an example counts as an error answer and must carry no customerPositionState.
const ErrorCode fallback_entry{"409", "409", "409", "CONFLICT", "error"};

// Fixture with suite-wide state: starting the program costs far more than one request, so it runs
// once and every test talks to the same process. The tests only read from it, which keeps them
// independent of their order.
class MarrowgateDocuments : public ::testing::Test {
protected:
    // The order matters: the process must listen before its port can be read, and the port is
    // needed to fetch the description. A failed ASSERT leaves this function at once, so the
    // members after that point keep their initial values.
    static void SetUpTestSuite() {
        // Stores on ports where nothing listens: the documents must not need them.
        auto closed = tests::support::closed_port();
        // HTTP port 0 lets the system pick a free port, so runs side by side do not collide; the
        // real number is read back from the process once it listens.
        std::map<std::string, std::string> env{
            {"PATH", "/usr/bin:/bin"},
            {"QUARKUS_HTTP_PORT", "0"},
            {"QUARKUS_DATASOURCE_JDBC_URL", "jdbc:postgresql://127.0.0.1:" + std::to_string(closed) + "/none"},
            {"QUARKUS_REDIS_HOSTS", "redis://127.0.0.1:" + std::to_string(closed)}};
        // The process id in the folder name keeps test programs that run at the same time out of
        // each other's working directory.
        auto dir = std::filesystem::temp_directory_path() / ("mg-docs-cwd-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        process_ = new Process(MARROWGATE_BIN, {}, env, dir.string());
        // The program's output is added to the failure message, since a start that went wrong is
        // explained there and not in this test.
        ASSERT_TRUE(process_->wait_listening(15s)) << process_->output();
        port_ = process_->port();
        auto yaml = http_get(port_, "/openapi");
        ASSERT_EQ(yaml.status, 200) << process_->output();
        // Converted with the framework's own YAML reader and kept for the whole suite, so each
        // test can walk the description with at() without fetching it again.
        description_ = new boost::json::value(boost::json::parse(framework::docs::yaml_to_json(yaml.body)));
    }
    // Also right after a set-up that stopped half way: a member not yet created is still null, and
    // deleting null does nothing.
    static void TearDownTestSuite() {
        delete process_;
        process_ = nullptr;
        delete description_;
        description_ = nullptr;
    }
    // Valid only after the set-up stored the tree; the pointer is followed without a check.
    static const boost::json::value& description() { return *description_; }
    // at() throws when the path or the method is missing, so a lost operation fails the calling
    // test instead of yielding an empty object. The method is the lower-case key of the
    // description, such as "post".
    static const boost::json::object& operation(const std::string& path, const std::string& method) {
        return description().at("paths").at(path).at(method).as_object();
    }
    // `extra` is raw header text and each header line in it must end with "\r\n", as in "Accept:
    // application/json\r\n".
    static HttpAnswer get(const std::string& target, const std::string& extra = "") {
        return http_get(port_, target, extra);
    }

    // Owned by the suite: created in its set-up, deleted in its tear-down. The tests must neither
    // replace nor free these objects.
    static inline Process* process_ = nullptr;
    static inline unsigned short port_ = 0;
    static inline boost::json::value* description_ = nullptr;
};

// The YAML answer must equal the source file byte for byte. The JSON answers are compared as
// trees, so spacing and the order of object members do not count, while the order of array
// elements does.
TEST_F(MarrowgateDocuments, DescriptionIsServedAsYamlAndAsJsonOnRequest) {
    auto source =
        tests::api_documents::file_text(std::string(TEST_SOURCE_DIR) + "/config/marrowgate/openapi/openapi.yaml");
    auto yaml = get("/openapi");
    EXPECT_EQ(yaml.status, 200);
    EXPECT_EQ(header(yaml, "Content-Type"), "application/yaml");
    EXPECT_EQ(yaml.body, source);

    // Two ways to ask for JSON: an Accept header on the plain path, or the format parameter
    // without any header.
    for (const auto& [target, extra] : std::vector<std::pair<std::string, std::string>>{
             {"/openapi", "Accept: application/json\r\n"}, {"/openapi?format=json", ""}}) {
        auto json = get(target, extra);
        EXPECT_EQ(json.status, 200) << target;
        EXPECT_EQ(header(json, "Content-Type"), "application/json") << target;
        // With an error code the parser reports a bad body instead of throwing, so the failure can
        // show which target gave it and the body itself.
        boost::system::error_code ec;
        auto parsed = boost::json::parse(json.body, ec);
        ASSERT_FALSE(ec) << target << ": " << json.body;
        EXPECT_EQ(parsed, description()) << target;
    }
}

// Pins the wording readers of the API see. The texts are written out here on purpose: a change in
// the description must be repeated in this test to pass.
TEST_F(MarrowgateDocuments, DescriptionNamesBothOperationsWithTheirTexts) {
    const auto& info = description().at("info");
    EXPECT_EQ(info.at("title"), "marrowgate");
    EXPECT_EQ(info.at("version"), "1.0.0");
    EXPECT_EQ(info.at("description"), "API Marrowgate accounts");
    EXPECT_EQ(description().at("openapi"), "3.1.0");

    // Comparing whole sets catches an additional path as well as a missing one.
    std::set<std::string> paths;
    for (const auto& [path, item] : description().at("paths").as_object()) paths.insert(std::string(path));
    EXPECT_EQ(paths, (std::set<std::string>{evaluate, config_path}));

    const auto& post = operation(evaluate, "post");
    EXPECT_EQ(post.at("summary"), "Consulta de cuentas");
    EXPECT_EQ(post.at("description"),
              "Orquesta el flujo de validaciones (estatus de servicio, perfil, OTP, etc.) y, si son exitosas, consulta "
              "los productos del cliente.");
    // Gathered by name, so the checks below do not depend on the order in which the parameters are
    // declared.
    std::map<std::string, boost::json::object> headers;
    for (const auto& p : post.at("parameters").as_array()) {
        EXPECT_EQ(p.at("in"), "header");
        EXPECT_EQ(p.at("schema").at("type"), "string");
        headers[std::string(p.at("name").as_string())] = p.as_object();
    }
    // Counted before the lookups below, because operator[] adds an empty object for a name that is
    // missing. In that case the at() that follows throws and the test fails.
    EXPECT_EQ(headers.size(), 4u);
    EXPECT_EQ(headers["requestId"].at("description"),
              "Identificador de la solicitud para la trazabilidad. Si se omite, se genera uno automático.");
    EXPECT_EQ(headers["appId"].at("description"),
              "Identificador de la aplicación cliente para cargar una configuración de header específica. Si se "
              "omite, se usa la configuración por defecto.");
    EXPECT_EQ(headers["appId"].at("example"), "abc123");
    EXPECT_TRUE(headers.count("customerReferenceFintechId") && headers.count("customerReferenceUser"));
    const auto& body = post.at("requestBody");
    EXPECT_EQ(body.at("description"), "Cuerpo de la solicitud con los datos necesarios para consultar las cuentas.");
    EXPECT_EQ(body.at("content").at("application/json").at("schema").at("$ref"),
              "#/components/schemas/CustomerRequest");

    // Expected text for each status code. The sizes are compared first and then each code is
    // looked up, which together mean that the operation documents exactly these seven codes.
    const std::map<std::string, std::string> answers{
        {"200", "Operación Exitosa. Devuelve la lista de productos del cliente."},
        {"401",
         "Error de Autorización o Perfil. El perfil del cliente no es válido o falló una validación de seguridad."},
        {"400", "Datos de entrada inválidos, como un token OTP incorrecto o una configuración de app no encontrada."},
        {"404", "Recurso no encontrado. Puede ser un usuario KVO, un login vacío."},
        {"409", "CONFLICTO."},
        {"500", "Uso Interno. Ocurrio un error inesperado."},
        {"503", "Servicio no disponible. Ocurrió un error con una dependencia interna o el servicio está en "
                "mantenimiento."}};
    const auto& responses = post.at("responses").as_object();
    EXPECT_EQ(responses.size(), answers.size());
    for (const auto& [code, text] : answers) {
        // Checked before at(), which would throw and end the test without naming the missing code.
        ASSERT_TRUE(responses.contains(code)) << code;
        EXPECT_EQ(responses.at(code).at("description"), text.c_str()) << code;
    }
    EXPECT_EQ(responses.at("200").at("content").at("application/json").at("schema").at("$ref"),
              "#/components/schemas/CustomerResponse");

    const auto& get_config = operation(config_path, "get");
    EXPECT_EQ(get_config.at("summary"), "Obtener Configuración de Aplicación");
    EXPECT_EQ(get_config.at("description"),
              "Obtiene la configuración JSON completa para un 'appName' (appId) específico. Este endpoint se usa para "
              "testing o recarga manual.");
    EXPECT_EQ(get_config.at("tags").as_array(), boost::json::array{"App Config Resource"});
    const auto& param = get_config.at("parameters").as_array().at(0);
    EXPECT_EQ(param.at("name"), "appName");
    EXPECT_EQ(param.at("in"), "path");
    EXPECT_TRUE(param.at("required").as_bool());
    EXPECT_EQ(param.at("schema").at("type"), "string");
    EXPECT_EQ(param.at("example"), "abc123");
    EXPECT_EQ(param.at("description"), "El 'appName' (appId) que se usará para buscar la configuración.");
    const auto& config_answers = get_config.at("responses");
    EXPECT_EQ(config_answers.at("200").at("description"), "Configuración encontrada.");
    EXPECT_EQ(config_answers.at("200").at("content").at("application/json").at("schema").at("$ref"),
              "#/components/schemas/AppConfiguration");
    EXPECT_EQ(config_answers.at("400").at("description"),
              "Configuración no encontrada. El 'appName' no existe en la base de datos.");
    EXPECT_EQ(config_answers.at("400").at("content").at("application/json").at("schema").at("$ref"),
              "#/components/schemas/CustomerResponse");
    // The summary of this example is the error-table key under which linked_examples() lists the
    // same file, so a reader can find the row behind the answer.
    EXPECT_EQ(config_answers.at("400")
                  .at("content")
                  .at("application/json")
                  .at("examples")
                  .at("Configuración no encontrada")
                  .at("summary"),
              "VRN_CONFIG_NOT_FOUND");
}

// Holds the documented schemas to the member names the service reads and writes, then checks that
// the references between them lead somewhere.
TEST_F(MarrowgateDocuments, SchemasDescribeTheWireTypes) {
    using tests::api_documents::properties_of;
    using tests::api_documents::required_of;
    const auto& schemas = description().at("components").at("schemas");
    // One expected schema: its name, its properties and those that must be present. The lists are
    // compared as vectors, so the order of the names counts too.
    struct Case {
        std::string name;
        std::vector<std::string> properties;
        std::vector<std::string> required;
    };
    const std::vector<Case> cases = {
        {"CustomerRequest",
         {"customerPositionState", "device", "tokenAssignmentInstance"},
         {"customerPositionState", "device"}},
        {"CustomerPositionState", {"customerReference"}, {}},
        {"CustomerReference", {"customerIdType", "customerId"}, {}},
        {"Device", {"deviceType", "deviceDescription", "deviceIp", "deviceSessionReference"}, {}},
        {"TokenAssignmentInstance", {"tokenIdentificationCode"}, {}},
        {"CustomerResponse", {"statusResponse", "customerPositionState"}, {}},
        {"StatusResponse", {"status", "statusCode", "message", "traceId"}, {}},
        {"CustomerPositionStateResponse", {"record", "bankingProducts"}, {}},
        {"BankingProduct", {"productNumber", "productType", "balance", "currency"}, {}},
        // appId never travels as JSON.
        {"AppConfiguration", {"appName", "apiName", "type", "event", "encryptionData", "configuration"}, {}},
        {"Configuration", {"validationRules", "aliases", "configuration"}, {}},
        {"ConfigItem",
         {"cacheable", "bankCode", "currencyCode", "status", "statusMe", "productCv", "product", "channel", "service",
          "operator", "phone", "affiliationStatus", "counterpartyAccount", "holder", "codProduct", "statusOperation",
          "statusRestriction", "statusOperationRestriction"},
         {}},
    };
    // Equal counts, together with the lookup of each name below, rule out a schema that this table
    // does not list.
    EXPECT_EQ(schemas.as_object().size(), cases.size());
    for (const auto& c : cases) {
        ASSERT_TRUE(schemas.as_object().contains(c.name)) << c.name;
        EXPECT_EQ(properties_of(schemas.at(c.name)), c.properties) << c.name;
        EXPECT_EQ(required_of(schemas.at(c.name)), c.required) << c.name;
    }
    // Spot checks on types, since the table above covers names only: the record count is a 32-bit
    // integer and the balance a number, not a string.
    const auto& record = schemas.at("CustomerPositionStateResponse").at("properties").at("record");
    EXPECT_EQ(record.at("type"), "integer");
    EXPECT_EQ(record.at("format"), "int32");
    EXPECT_EQ(schemas.at("BankingProduct").at("properties").at("balance").at("type"), "number");
    EXPECT_EQ(schemas.at("CustomerPositionStateResponse").at("properties").at("bankingProducts").at("items").at("$ref"),
              "#/components/schemas/BankingProduct");
    // Every reference points at a schema that exists.
    std::vector<const boost::json::value*> pending{&description()};
    // Walks the whole tree with a list of pending nodes instead of recursion. The nodes are
    // pointers into the shared description, which stays unchanged, so they remain valid however
    // the list grows.
    while (!pending.empty()) {
        const auto* v = pending.back();
        pending.pop_back();
        if (v->is_array())
            for (const auto& e : v->as_array()) pending.push_back(&e);
        // Arrays have already put their elements on the list and plain values have nothing below
        // them, so only objects go on.
        if (!v->is_object()) continue;
        for (const auto& [key, member] : v->as_object()) {
            if (key == "$ref") {
                std::string ref(member.as_string());
                const std::string prefix = "#/components/schemas/";
                // rfind with start 0 can match at the beginning only, so this is a "starts with"
                // test. For "#/components/schemas/Device" it gives 0 and substr leaves "Device"; a
                // reference to another place gives npos and ends the test here.
                ASSERT_EQ(ref.rfind(prefix, 0), 0u) << ref;
                EXPECT_TRUE(schemas.as_object().contains(ref.substr(prefix.size()))) << ref;
            }
            // The text of a "$ref" is pushed as well; it is neither array nor object and is
            // dropped when its turn comes.
            pending.push_back(&member);
        }
    }
}

// Which answer of the service each linked example shows: the error-table key
// that makes it ("" for the fallback entry), or how its body is read.
enum class Shape { Request, Answer, Configuration };
// One row of the example table. The key counts for Shape::Answer only; rows of the other two
// shapes leave it empty and nothing looks at it.
struct Linked {
    ExampleLink link;
    Shape shape;
    std::string key;
};

// The table is built on the first call and kept, so the returned reference stays valid for the
// whole run. A new example in the description needs a row here, or the comparison of links fails.
const std::vector<Linked>& linked_examples() {
    // Adds the common folder, so "request/a.json" becomes "/openapi-examples/request/a.json". That
    // text is used both as the request target and as the end of the file's path under the
    // resources folder.
    auto l = [](std::string path, std::string method, std::string where, std::string name, std::string file) {
        return ExampleLink{std::move(path), std::move(method), std::move(where), std::move(name),
                           "/openapi-examples/" + std::move(file)};
    };
    // Several rows may share a key or a file: the masked and the unmasked accounts both show the
    // "200" entry, because masking changes the products and not the status, and
    // config-not-found.json is linked from both operations.
    static const std::vector<Linked> all = {
        {l(evaluate, "post", "request", "Solicitud Estándar", "request/customer-product-success.json"), Shape::Request,
         ""},
        {l(evaluate, "post", "request", "Solicitud con Token", "request/customer-product-token-success.json"),
         Shape::Request, ""},
        {l(evaluate, "post", "200", "Cuentas Enmascaradas", "response/customer-product-response.json"), Shape::Answer,
         "200"},
        {l(evaluate, "post", "200", "Cuentas Reales", "response/customer-product-response-unmasked.json"),
         Shape::Answer, "200"},
        {l(evaluate, "post", "200", "Sin Resultados", "response/customer-product-without-results.json"), Shape::Answer,
         "204"},
        {l(evaluate, "post", "401", "Perfil Inválido", "response/invalid-profile.json"), Shape::Answer, "VRN01"},
        {l(evaluate, "post", "400", "Token Inválido", "response/invalid-token.json"), Shape::Answer, "VRN07"},
        {l(evaluate, "post", "400", "Configuración no encontrada", "response/config-not-found.json"), Shape::Answer,
         "VRN_CONFIG_NOT_FOUND"},
        {l(evaluate, "post", "404", "Usuario no existe", "response/user-kvo-not-exist.json"), Shape::Answer, "VRN20"},
        {l(evaluate, "post", "404", "Usuario vacío", "response/user-not-exist.json"), Shape::Answer, "VRN19"},
        {l(evaluate, "post", "409", "Conflicto", "response/conflict.json"), Shape::Answer, ""},
        {l(evaluate, "post", "500", "Uso Interno", "response/internal-use.json"), Shape::Answer, "500"},
        {l(evaluate, "post", "503", "Mantenimiento", "response/service-unavailable.json"), Shape::Answer, "VRN04"},
        {l(evaluate, "post", "503", "Error de Dependencia", "response/customer-product-rest-client-error.json"),
         Shape::Answer, "503-URL"},
        {l(config_path, "get", "200", "Configuración encontrada", "response/app-config.json"), Shape::Configuration,
         ""},
        {l(config_path, "get", "400", "Configuración no encontrada", "response/config-not-found.json"), Shape::Answer,
         "VRN_CONFIG_NOT_FOUND"},
    };
    return all;
}

// Compares whole lists, so a link that is missing, added or placed under another status or name
// fails.
TEST_F(MarrowgateDocuments, DescriptionLinksEveryExampleWhereItBelongs) {
    std::vector<ExampleLink> expected;
    for (const auto& e : linked_examples()) expected.push_back(e.link);
    // The rows above are in reading order, not in the order ExampleLink sorts by, and the
    // comparison goes element by element.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(tests::api_documents::example_links(description()), expected);
}

// Takes each example through four checks: it is served as JSON, it equals its file byte for byte,
// it survives being read and written by the service's type, and its values agree with the
// configuration. An example that no longer fits the code or the error table fails here.
TEST_F(MarrowgateDocuments, EveryLinkedExampleIsServedAsTheAnswerItShows) {
    const auto table = packaged_error_table();
    for (const auto& [link, shape, key] : linked_examples()) {
        // Names the link in each failure message of this round, as the checks below are the same
        // for many files.
        SCOPED_TRACE(link.link);
        auto served = get(link.link);
        ASSERT_EQ(served.status, 200);
        EXPECT_EQ(header(served, "Content-Type"), "application/json");
        // The link is appended to the resources folder, so the web path and the path on disk must
        // have the same shape.
        EXPECT_EQ(served.body, tests::api_documents::file_text(std::string(TEST_SOURCE_DIR) +
                                                             "/config/marrowgate/META-INF/resources" + link.link));
        // Kept as a tree because the files may be laid out with spaces and line breaks that the
        // writer does not produce.
        auto tree = boost::json::parse(served.body);
        switch (shape) {
            case Shape::Request: {
                // Secrets are written in clear because the result is compared with the file's own
                // text; a hidden value would not match it.
                auto request = framework::json::read<CustomerRequest>(served.body);
                // Read and written back unchanged: the file holds the body's members and no others.
                EXPECT_EQ(boost::json::parse(
                              framework::json::write(request, {.secrets = framework::json::SecretForm::Clear})),
                          tree);
                // ASSERT and not EXPECT: the lines below follow these optionals, which must hold a
                // value by then.
                ASSERT_TRUE(request.customerPositionState && request.customerPositionState->customerReference);
                EXPECT_TRUE(request.customerPositionState->customerReference->customerIdType);
                EXPECT_TRUE(request.customerPositionState->customerReference->customerId);
                ASSERT_TRUE(request.device);
                EXPECT_EQ(request.device->deviceIp, "127.0.0.1");
                break;
            }
            case Shape::Answer: {
                auto answer = framework::json::read<CustomerResponse>(served.body);
                EXPECT_EQ(boost::json::parse(framework::json::write(answer)), tree);
                ASSERT_TRUE(answer.statusResponse);
                const auto& status = *answer.statusResponse;
                // at() throws for a key the packaged table lacks, so removing or renaming a row
                // that an example shows fails the test.
                const ErrorCode& entry = key.empty() ? fallback_entry : table.at(key);
                EXPECT_EQ(status.status, entry.status);
                EXPECT_EQ(status.statusCode, entry.statusCode);
                EXPECT_EQ(status.message, entry.description);
                EXPECT_TRUE(tests::api_documents::is_example_trace_id(status.traceId)) << status.traceId.value_or("null");
                // Error answers carry the status block alone; success answers their products.
                EXPECT_EQ(answer.customerPositionState.has_value(), entry.status == "ok");
                if (answer.customerPositionState) {
                    ASSERT_TRUE(answer.customerPositionState->bankingProducts);
                    const auto& products = *answer.customerPositionState->bankingProducts;
                    // The record member must equal the length of the list. The cast brings the
                    // size to the 32-bit type of record, so the two are compared without mixing
                    // signed and unsigned.
                    EXPECT_EQ(answer.customerPositionState->record, static_cast<std::int32_t>(products.size()));
                    // Holds in both directions: only the example for "204" may have an empty list,
                    // and the two for "200" must show at least one product.
                    EXPECT_EQ(products.empty(), key == "204");
                }
                break;
            }
            case Shape::Configuration: {
                // There is no status block to compare here; the values of this example are checked
                // one by one in the test of the configuration example.
                auto config = framework::json::read<AppConfiguration>(served.body);
                EXPECT_EQ(boost::json::parse(framework::json::write(config)), tree);
                break;
            }
        }
    }
}

// Ties two example files together through the service's mapper: the accounts of the unmasked file
// are mapped again with masking on, and the result must be what the masked file shows. A new
// masking rule therefore needs a new masked example.
TEST_F(MarrowgateDocuments, MaskedExampleShowsTheUnmaskedAccountsAsTheServiceMasksThem) {
    auto masked =
        framework::json::read<CustomerResponse>(get("/openapi-examples/response/customer-product-response.json").body);
    auto clear = framework::json::read<CustomerResponse>(
        get("/openapi-examples/response/customer-product-response-unmasked.json").body);
    ASSERT_TRUE(masked.customerPositionState && clear.customerPositionState);
    std::vector<CustomerAccount> accounts;
    // Goes back from the product of the answer to the account the mapper takes as input, member by
    // member, because the files hold the mapped form only.
    for (const auto& p : *clear.customerPositionState->bankingProducts)
        accounts.push_back(
            {.cuenta = p.productNumber, .tipoCta = p.productType, .moneda = p.currency, .saldoDisponible = p.balance});
    auto expected = marrowgate::infrastructure::mapper::BankingProductMapper::fromCustomerAccountList(accounts, true);
    // Compared as written JSON, so the check covers what a client receives, including how a
    // balance is formatted.
    EXPECT_EQ(framework::json::write(masked.customerPositionState->bankingProducts), framework::json::write(expected));
    // One product of each mask: partial for bolivars, total for dollars.
    ASSERT_EQ(expected.size(), 2u);
    // The currency code has a trailing space and counts three characters; "BS" without it would
    // not match.
    EXPECT_EQ(expected[0].currency, "BS ");
    EXPECT_EQ(expected[1].currency, "USD");
    // A fully masked balance is still a number with two decimals, "0.00", and not a missing
    // member.
    EXPECT_EQ(framework::json::write(*expected[1].balance), "0.00");
}

// Builds the expected configuration in code and compares its written form with the served example,
// so a difference in one value is enough to fail.
TEST_F(MarrowgateDocuments, ConfigurationExampleIsTheBancaMovilConfiguration) {
    // Fills each text that the caller left out with "", because an unset optional and an empty
    // text are different values and the example holds the latter. The item is taken by value, so
    // the changes stay in this copy until it is returned.
    auto item = [](ConfigItem i) {
        for (auto* text : {&i.bankCode, &i.currencyCode, &i.status, &i.statusMe, &i.productCv, &i.product, &i.channel,
                           &i.service, &i.operator_, &i.phone, &i.affiliationStatus, &i.counterpartyAccount, &i.holder,
                           &i.codProduct, &i.statusOperation, &i.statusRestriction, &i.statusOperationRestriction})
            if (!*text) *text = "";
        return std::optional<ConfigItem>(i);
    };
    AppConfiguration expected{.appName = "BANCA_MOVIL",
                              .apiName = "marrowgate",
                              .type = "external",
                              .event = "CPROD",
                              .encryptionData = true};
    Configuration block;
    // The optionals of a new Configuration are empty; each needs emplace() before its map can be
    // reached through *.
    block.validationRules.emplace();
    // All five steps are present and switched off, which is not the same as leaving them out of
    // the map.
    for (const char* step : {"serviceStatus", "getUserLogin", "encodeValue", "validateOtp", "validateProfile"})
        (*block.validationRules)[step] = false;
    block.aliases.emplace();
    // The first element names std::pair so that the bare braces after it have a type to convert
    // to. The result maps V and E to "V", and J, G and C to "J".
    for (auto [type, alias] : {std::pair{"V", "V"}, {"E", "V"}, {"J", "J"}, {"G", "J"}, {"C", "J"}})
        (*block.aliases)[type] = alias;
    block.configuration.emplace();
    (*block.configuration)["all"] = item({.cacheable = true, .bankCode = "01", .currencyCode = "BS", .status = "A"});
    (*block.configuration)["BANCA_MOVIL_V"] =
        item({.cacheable = true, .status = "ACTBSUSD", .productCv = "CVFL", .holder = "TIT"});
    (*block.configuration)["BANCA_MOVIL_J"] = item({.cacheable = true,
                                                    .status = "ACTBSUSD",
                                                    .productCv = "CVFL",
                                                    .channel = "APP",
                                                    .service = "P2P",
                                                    .affiliationStatus = "A",
                                                    .counterpartyAccount = "PAG",
                                                    .holder = "TIT"});
    expected.configuration = block;

    auto served = framework::json::read<AppConfiguration>(get("/openapi-examples/response/app-config.json").body);
    // Written as the configuration endpoint writes it: members, order and values alike.
    EXPECT_EQ(framework::json::write(served), framework::json::write(expected));
}

// The root and the explicit file name must give the same page, and the page must name both images
// that are then fetched.
TEST_F(MarrowgateDocuments, IndexPageAndLogosAreServed) {
    auto root = get("/");
    auto index = get("/index.html");
    for (const auto* page : {&root, &index}) {
        EXPECT_EQ(page->status, 200);
        EXPECT_EQ(header(*page, "Content-Type"), "text/html;charset=UTF-8");
    }
    EXPECT_EQ(root.body, index.body);
    // Looks for fragments instead of comparing the whole page, so other parts of it may change; a
    // failure prints the fragment that is missing.
    for (const char* part : {"<html lang=\"es\">", "<meta name=\"viewport\"", "<title>API Ostrevo - marrowgate</title>",
                             "href=\"/img/ostrevo-logo-favicon.png\"", "src=\"/img/ostrevo-logo.png\"",
                             "alt=\"Logo Ostrevo\"", "#f0f0f0", "max-width: 80%"})
        EXPECT_NE(index.body.find(part), std::string::npos) << part;

    auto logo = get("/img/ostrevo-logo.png");
    auto icon = get("/img/ostrevo-logo-favicon.png");
    for (const auto* image : {&logo, &icon}) {
        EXPECT_EQ(image->status, 200);
        EXPECT_EQ(header(*image, "Content-Type"), "image/png");
    }
    // The sizes come from the received bytes, so an image that cannot be read as a PNG gives no
    // size and stops at the ASSERT below.
    auto logo_size = tests::api_documents::png_size(logo.body);
    auto icon_size = tests::api_documents::png_size(icon.body);
    ASSERT_TRUE(logo_size && icon_size);
    EXPECT_EQ(icon_size->width, 32u);
    EXPECT_EQ(icon_size->height, 32u);
    // Together with the exact size of the icon this notices the two images being swapped.
    EXPECT_GT(logo_size->width, icon_size->width);
    EXPECT_EQ(logo.body, tests::api_documents::file_text(std::string(TEST_SOURCE_DIR) +
                                                       "/config/marrowgate/META-INF/resources/img/ostrevo-logo.png"));
}

// Follows the page as a browser would: the page names the bundle, the initializer points it at
// "/openapi", the address the set-up reads the description from, and the bundle itself can be
// fetched.
TEST_F(MarrowgateDocuments, ApiPageLoadsTheDescription) {
    auto page = get("/swagger-ui/");
    EXPECT_EQ(page.status, 200);
    EXPECT_NE(page.body.find("swagger-ui-bundle.js"), std::string::npos);
    auto init = get("/swagger-ui/swagger-initializer.js");
    EXPECT_EQ(init.status, 200);
    // The quotes are part of the search, so a longer address that merely contains /openapi does
    // not count.
    EXPECT_NE(init.body.find("\"/openapi\""), std::string::npos) << init.body;
    EXPECT_EQ(get("/swagger-ui/swagger-ui-bundle.js").status, 200);
}

// Serving is limited to known paths. The targets cover an example name that the table does not
// list, a folder, a path with "..", the settings file, and the description under its source path
// instead of "/openapi".
TEST_F(MarrowgateDocuments, UnlinkedPathsUnderTheExampleFoldersAreNotFound) {
    for (const char* target :
         {"/openapi-examples/response/customer-product-search-response.json", "/openapi-examples/response/",
          "/openapi-examples/../application.yml", "/application.yml", "/openapi/openapi.yaml"})
        EXPECT_EQ(get(target).status, 404) << target;
}

}  // namespace
