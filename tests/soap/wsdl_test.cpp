// The packaged WSDL documents are well-formed and describe the contract types
// the service carries.
#include "marrowgate/xmlns/applicationservice/lanterhollow/validate_one_time_password.hpp"
#include "marrowgate/xmlns/tarnwick/prueba.hpp"

#include <gtest/gtest.h>
#include <boost/url/parse.hpp>
#include <pugixml.hpp>

#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace {

namespace ns = marrowgate::xmlns::namespaces;
namespace detail = marrowgate::xmlns::detail;

// These are namespace names, compared as plain text with what the documents declare.
// kHttpTransport differs in use: it is the expected value of the transport attribute, not the
// namespace of an element.
constexpr std::string_view kWsdl = "http://schemas.xmlsoap.org/wsdl/";
constexpr std::string_view kSoap = "http://schemas.xmlsoap.org/wsdl/soap/";
constexpr std::string_view kSchema = "http://www.w3.org/2001/XMLSchema";
constexpr std::string_view kHttpTransport = "http://schemas.xmlsoap.org/soap/http";

// TEST_SOURCE_DIR has to be a string macro supplied by the build; the documents are read from the
// config directory below it.
std::string path_of(std::string_view file) {
    return std::string(TEST_SOURCE_DIR) + "/config/marrowgate/wsdl/" + std::string(file);
}

// Looks at direct children and not at deeper descendants. Matches come back in document order,
// which the tests rely on when they compare entries by index.
std::vector<pugi::xml_node> children(pugi::xml_node node, std::string_view ns, std::string_view local) {
    std::vector<pugi::xml_node> found;
    for (pugi::xml_node c : node.children()) {
        if (detail::is_element(c, ns, local)) found.push_back(c);
    }
    return found;
}

// A count other than one is recorded as a failure, but the test goes on with the first match or a
// null node. pugixml answers queries on a null node with empty results, so calls can be nested
// without a check in between.
pugi::xml_node only(pugi::xml_node node, std::string_view ns, std::string_view local) {
    const auto found = children(node, ns, local);
    EXPECT_EQ(found.size(), 1u) << local << " under " << node.name();
    return found.empty() ? pugi::xml_node() : found.front();
}

// "{namespace}local" of a QName written in an attribute ("tns:Name").
std::string resolve(pugi::xml_node scope, std::string_view qname) {
    // Namespace declarations are looked up from the given node outwards, so the nearest one wins,
    // as XML scoping demands. For "tns:Name" the search is for an attribute "xmlns:tns"; if its
    // value is "urn:a", the result is "{urn:a}Name". A name without a prefix uses the default
    // namespace declared by "xmlns".
    const auto colon = qname.find(':');
    const std::string prefix = colon == std::string_view::npos ? "" : std::string(qname.substr(0, colon));
    const std::string attribute = prefix.empty() ? "xmlns" : "xmlns:" + prefix;
    // The parent of the root element is the document node, which is not an element, so the walk
    // ends there.
    for (pugi::xml_node n = scope; n && n.type() == pugi::node_element; n = n.parent()) {
        if (auto a = n.attribute(attribute.c_str())) {
            // Without a colon, npos + 1 wraps round to 0 and substr returns the whole name.
            return "{" + std::string(a.value()) + "}" + std::string(qname.substr(colon + 1));
        }
    }
    // A name without a prefix also ends here when no default namespace is in scope.
    ADD_FAILURE() << "unbound prefix in " << qname;
    return {};
}

// Gives the same form as resolve, so expected and actual names can be compared as strings.
std::string qualified(std::string_view ns, std::string_view local) {
    return "{" + std::string(ns) + "}" + std::string(local);
}

// Expected content of a message element. There is room for one part, and the test requires exactly
// one.
struct Message {
    std::string name;
    std::string part;
    std::string element;  // {namespace}local
};

// input and output are message names without a namespace; the test puts them into the document's
// target namespace before comparing.
struct Operation {
    std::string name;
    std::string input;
    std::string output;
    std::string soapAction;
};

// Expected content of one WSDL file. The references inside it form a chain that the test follows:
// the port names the binding, the binding names the port type, and its operations name the
// messages.
struct Document {
    std::string file;
    std::string name;  // empty: no name attribute expected
    // A view does not own its text, so it has to refer to a constant that outlives the test
    // parameters.
    std::string_view targetNamespace;
    std::vector<Message> messages;
    std::string portType;
    std::vector<Operation> operations;
    std::string binding;
    std::string service;
    std::string port;
    std::string addressPath;                 // empty: any address
    std::vector<std::string> schemaImports;  // query of each imported schema's location

    // Test names and failure messages show the file, not the struct's bytes.
    friend void PrintTo(const Document& d, std::ostream* os) { *os << d.file; }
};

std::vector<Document> documents() {
    const std::string lanter(ns::lanterhollow);
    // Kept percent-encoded, with %2F for a slash, because the test compares the query without
    // decoding it.
    const std::string validateQuery =
        "SCHEMA%2FLanterhollow%2Foperations%2FvalidateOneTimePassword%2Fxsd%2FLanterhollow_validateOneTimePassword";
    // Element names are taken from the C++ constants instead of being spelled out, so a change in
    // the types that the document does not follow makes the test fail.
    const auto& rq = marrowgate::xmlns::applicationservice::lanterhollow::validateOneTimePasswordRq;
    const auto& rs = marrowgate::xmlns::applicationservice::lanterhollow::validateOneTimePasswordRs;
    const std::vector<Message> otpMessages = {
        {"validateOneTimePasswordRequest", "parameters", qualified(rq.namespaceUri, rq.localPart)},
        {"validateOneTimePasswordResponse", "parameters", qualified(rs.namespaceUri, rs.localPart)},
    };
    // The four values are the operation, its input message, its output message and the SOAP
    // action, which here equals the operation name.
    const Operation validate{"validateOneTimePassword", "validateOneTimePasswordRequest",
                             "validateOneTimePasswordResponse", "validateOneTimePassword"};

    Document current{"Lanterhollow.wsdl", "Lanterhollow",
                     ns::lanterhollow,    otpMessages,
                     "Lanterhollow",      {validate},
                     "LanterhollowSOAP",  "Lanterhollow",
                     "LanterhollowSOAP",  "/Lanterhollow/proxy/Lanterhollow",
                     {validateQuery}};

    // Starts as a copy, so the lines below show just what this document has in addition: one more
    // operation with its two messages and its schema import. They are appended because operations
    // and imports are compared in order.
    Document old = current;
    old.file = "Lanterhollow.old";
    old.messages.push_back({"readUsersRequest", "readUsers_Rq", qualified(ns::lanterhollow, "readUsers_Rq")});
    old.messages.push_back({"readUsersResponse", "readUsers_Rs", qualified(ns::lanterhollow, "readUsers_Rs")});
    old.operations.push_back({"readUsers", "readUsersRequest", "readUsersResponse", "readUsers"});
    old.schemaImports.push_back("SCHEMA%2FLanterhollow%2Foperations%2FreadUsers%2Fxsd%2FLanterhollow_readUsers");

    using marrowgate::xmlns::tarnwick::Prueba;
    using marrowgate::xmlns::tarnwick::PruebaResponse;
    // The empty strings and the empty list are meaningful: no name on the root element, any
    // service address, and no check of schema imports. The schema of this document is inline and
    // has a test of its own below.
    Document prueba{
        "PruebaService.wsdl",
        "",
        ns::tarnwick,
        {{"PruebaSoapIn", "parameters", qualified(Prueba::xml_namespace, Prueba::xml_root)},
         {"PruebaSoapOut", "parameters", qualified(PruebaResponse::xml_namespace, PruebaResponse::xml_root)}},
        "TarnwickSoap",
        {{"Prueba", "PruebaSoapIn", "PruebaSoapOut", std::string(ns::tarnwick) + "Prueba"}},
        "TarnwickSoap",
        "Tarnwick",
        "TarnwickSoap",
        "",
        {}};
    return {current, old, prueba};
}

// Needs no state of its own; it exists so that the test body runs once for each entry of
// documents().
class WsdlDocument : public testing::TestWithParam<Document> {};

TEST_P(WsdlDocument, DescribesTheContract) {
    const Document& expected = GetParam();
    pugi::xml_document document;
    const auto result = document.load_file(path_of(expected.file).c_str());
    // Stops here on a parse error, since every later check would fail on null nodes and bury the
    // cause.
    ASSERT_TRUE(result) << expected.file << ": " << result.description() << " at " << result.offset;

    const pugi::xml_node root = document.document_element();
    ASSERT_TRUE(detail::is_element(root, kWsdl, "definitions"));
    // pugixml returns an empty text for a missing attribute, so an expected empty name accepts a
    // root element without one.
    EXPECT_EQ(std::string(root.attribute("name").value()), expected.name);
    EXPECT_EQ(root.attribute("targetNamespace").value(), expected.targetNamespace);

    // Keyed by name, so the order of the messages in the file does not matter.
    std::map<std::string, Message> messages;
    for (pugi::xml_node m : children(root, kWsdl, "message")) {
        const pugi::xml_node part = only(m, kWsdl, "part");
        // The part itself is the starting scope, so a prefix declared on that very element is
        // found too.
        messages[m.attribute("name").value()] = {m.attribute("name").value(), part.attribute("name").value(),
                                                 resolve(part, part.attribute("element").value())};
    }
    ASSERT_EQ(messages.size(), expected.messages.size());
    for (const Message& m : expected.messages) {
        ASSERT_TRUE(messages.count(m.name)) << m.name;
        EXPECT_EQ(messages[m.name].part, m.part) << m.name;
        EXPECT_EQ(messages[m.name].element, m.element) << m.name;
    }

    const pugi::xml_node portType = only(root, kWsdl, "portType");
    EXPECT_EQ(std::string(portType.attribute("name").value()), expected.portType);
    const auto operations = children(portType, kWsdl, "operation");
    // Has to stop the test on a mismatch, because the loop indexes both lists with the same
    // position. Operations must therefore appear in the expected order.
    ASSERT_EQ(operations.size(), expected.operations.size());
    for (std::size_t i = 0; i < operations.size(); ++i) {
        const Operation& op = expected.operations[i];
        EXPECT_EQ(std::string(operations[i].attribute("name").value()), op.name);
        const pugi::xml_node in = only(operations[i], kWsdl, "input");
        const pugi::xml_node out = only(operations[i], kWsdl, "output");
        EXPECT_EQ(resolve(in, in.attribute("message").value()), qualified(expected.targetNamespace, op.input));
        EXPECT_EQ(resolve(out, out.attribute("message").value()), qualified(expected.targetNamespace, op.output));
    }

    const pugi::xml_node binding = only(root, kWsdl, "binding");
    EXPECT_EQ(std::string(binding.attribute("name").value()), expected.binding);
    EXPECT_EQ(resolve(binding, binding.attribute("type").value()),
              qualified(expected.targetNamespace, expected.portType));
    // Two elements named "binding" are nested here, one from WSDL and one from its SOAP extension;
    // the namespace alone tells them apart.
    const pugi::xml_node soapBinding = only(binding, kSoap, "binding");
    EXPECT_EQ(soapBinding.attribute("style").value(), std::string_view("document"));
    EXPECT_EQ(soapBinding.attribute("transport").value(), kHttpTransport);
    const auto bound = children(binding, kWsdl, "operation");
    ASSERT_EQ(bound.size(), expected.operations.size());
    for (std::size_t i = 0; i < bound.size(); ++i) {
        EXPECT_EQ(std::string(bound[i].attribute("name").value()), expected.operations[i].name);
        EXPECT_EQ(std::string(only(bound[i], kSoap, "operation").attribute("soapAction").value()),
                  expected.operations[i].soapAction);
        // Both directions have to carry the message literally, meaning that the body is the schema
        // element itself without SOAP encoding.
        for (std::string_view direction : {"input", "output"}) {
            const pugi::xml_node body = only(only(bound[i], kWsdl, direction), kSoap, "body");
            EXPECT_EQ(body.attribute("use").value(), std::string_view("literal"));
        }
    }

    const pugi::xml_node service = only(root, kWsdl, "service");
    EXPECT_EQ(std::string(service.attribute("name").value()), expected.service);
    const pugi::xml_node port = only(service, kWsdl, "port");
    EXPECT_EQ(std::string(port.attribute("name").value()), expected.port);
    EXPECT_EQ(resolve(port, port.attribute("binding").value()), qualified(expected.targetNamespace, expected.binding));
    if (!expected.addressPath.empty()) {
        const auto address = boost::urls::parse_uri(only(port, kSoap, "address").attribute("location").value());
        ASSERT_TRUE(address);
        // path() returns the decoded path, whereas the query further down is compared in its
        // encoded form.
        EXPECT_EQ(std::string(address->path()), expected.addressPath);
    }

    if (!expected.schemaImports.empty()) {
        std::vector<std::string> queries;
        // Imports may be spread over several schema elements; they are gathered in document order
        // into one list.
        for (pugi::xml_node schema : children(only(root, kWsdl, "types"), kSchema, "schema")) {
            EXPECT_TRUE(children(schema, kSchema, "element").empty()) << "the document holds no schema of its own";
            for (pugi::xml_node import : children(schema, kSchema, "import")) {
                EXPECT_EQ(import.attribute("namespace").value(), expected.targetNamespace);
                const auto location = boost::urls::parse_uri(import.attribute("schemaLocation").value());
                ASSERT_TRUE(location);
                // An imported schema is served under the same path as the service, and the query
                // picks which one.
                EXPECT_EQ(std::string(location->path()), expected.addressPath);
                queries.push_back(std::string(location->encoded_query()));
            }
        }
        // Comparing whole lists catches a missing, an additional and a reordered import alike.
        EXPECT_EQ(queries, expected.schemaImports);
    }
}

INSTANTIATE_TEST_SUITE_P(Packaged, WsdlDocument, testing::ValuesIn(documents()),
                         [](const testing::TestParamInfo<Document>& info) {
                             // GoogleTest allows letters, digits and underscores in these names,
                             // so "Lanterhollow.wsdl" becomes "Lanterhollow_wsdl". The results
                             // must stay distinct from one another.
                             std::string name = info.param.file;
                             for (char& c : name) {
                                 if (c == '.') c = '_';
                             }
                             return name;
                         });

// The inline schema of the second contract names the elements the C++ types write.
TEST(PruebaSchema, MatchesTheTypes) {
    using marrowgate::xmlns::tarnwick::Prueba;
    using marrowgate::xmlns::tarnwick::PruebaResponse;
    pugi::xml_document document;
    ASSERT_TRUE(document.load_file(path_of("PruebaService.wsdl").c_str()));
    const pugi::xml_node schema = only(only(document.document_element(), kWsdl, "types"), kSchema, "schema");
    EXPECT_EQ(schema.attribute("targetNamespace").value(), ns::tarnwick);
    // With "qualified", nested elements belong to the target namespace, which is where the types
    // write their members. Otherwise the document would describe nested elements without a
    // namespace.
    EXPECT_EQ(schema.attribute("elementFormDefault").value(), std::string_view("qualified"));

    // Each pair holds a root element and the name of its one member as the XML code derives it.
    // The order is that of the schema.
    const std::vector<std::pair<std::string_view, std::string>> expected = {
        {Prueba::xml_root, detail::element_name<Prueba>("sApp")},
        {PruebaResponse::xml_root, detail::element_name<PruebaResponse>("pruebaResult")},
    };
    const auto elements = children(schema, kSchema, "element");
    ASSERT_EQ(elements.size(), expected.size());
    for (std::size_t i = 0; i < elements.size(); ++i) {
        EXPECT_EQ(elements[i].attribute("name").value(), expected[i].first);
        // Follows the fixed nesting element, complexType, sequence, element. A missing level is
        // reported by only() and then leads to an empty list, which the next check stops on.
        const auto inner =
            children(only(only(elements[i], kSchema, "complexType"), kSchema, "sequence"), kSchema, "element");
        ASSERT_EQ(inner.size(), 1u);
        EXPECT_EQ(std::string(inner[0].attribute("name").value()), expected[i].second);
        // Zero or one occurrence matches an optional member. Both attributes have to be written
        // out: a missing maxOccurs would read as an empty text here, although XML Schema gives it
        // the default 1.
        EXPECT_EQ(inner[0].attribute("minOccurs").value(), std::string_view("0"));
        EXPECT_EQ(inner[0].attribute("maxOccurs").value(), std::string_view("1"));
        EXPECT_EQ(resolve(inner[0], inner[0].attribute("type").value()), qualified(kSchema, "string"));
    }
}

}  // namespace
