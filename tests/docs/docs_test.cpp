/*
 * Checks the documentation routes in process, with no server or network: conversion of YAML to
 * JSON, settings read from configuration, and the answers to GET requests. A test builds a Router
 * from a Settings value through router_with, then sends targets through get, which matches the
 * path and calls the handler only when a route was found. Served bodies are compared with the
 * packaged resources they should come from. The tests share nothing but the constant default
 * settings, so they can run in any order.
 */
#include "framework/docs/docs.hpp"

#include "framework/config/config.hpp"
#include "framework/failures.hpp"
#include "framework/resources.hpp"

#include <gtest/gtest.h>
#include <boost/json/parse.hpp>

#include <string>
#include <vector>

namespace {

using framework::docs::Settings;
using framework::http::MatchKind;
using framework::http::Request;
using framework::http::Response;
using framework::http::Router;

// The response is meaningful only when kind is Found; otherwise it is a default-constructed one.
struct Served {
    MatchKind kind;
    Response response;
};

// Builds the request by hand, the way a server would after reading it: the target is kept whole
// and is also split into path and query.
Served get(const Router& router, const std::string& target,
           std::vector<std::pair<std::string, std::string>> headers = {}) {
    Request request;
    request.method = "GET";
    request.target = target;
    // The split is at the first question mark: "/openapi?other=1&format=json" gives the path
    // "/openapi" and the query "other=1&format=json". Without one, npos makes substr return the
    // whole target as the path. Nothing is percent-decoded here.
    auto q = target.find('?');
    request.path = target.substr(0, q);
    request.query = q == std::string::npos ? "" : target.substr(q + 1);
    for (const auto& [name, value] : headers) request.headers.add(name, value);
    // Matching uses the path without the query, so a query string cannot turn a known route into
    // an unknown one.
    auto match = router.match("GET", request.path);
    if (match.kind != MatchKind::Found) return {match.kind, {}};
    // The parameters found by the match have to be on the request before serve runs, since the
    // handler is given the request.
    request.params = match.params;
    return {match.kind, router.serve(request, match)};
}

// Some callers pass a temporary Settings that is gone before the first request, so the routes must
// not depend on a reference to it.
Router router_with(const Settings& settings) {
    Router router;
    framework::docs::add_routes(router, settings);
    return router;
}

const Settings defaults{
    .openapi_enabled = true, .openapi_path = "/openapi", .swagger_included = true, .swagger_path = "/swagger-ui"};

TEST(YamlToJson, ScalarsKeepTheirYamlTypesOnlyWhenPlain) {
    struct Case {
        std::string yaml;
        std::string json;
    };
    // Quoting or a tag decides the type before the spelling does: 12 is a number, "12" in quotes
    // is text, and the tags !!str and !!int override both. 007 is read as decimal 7, and 0x1F as 1
    // * 16 + 15 = 31. Spellings with no JSON number form, such as .inf, 3.1.0 and 10:00:00, stay
    // text, as does yes, which is not treated as a boolean.
    const std::vector<Case> cases = {
        {"a: 12", R"({"a":12})"},
        {"a: -3", R"({"a":-3})"},
        {"a: +3", R"({"a":3})"},
        {"a: 007", R"({"a":7})"},
        {"a: '007'", R"({"a":"007"})"},
        {"a: \"12\"", R"({"a":"12"})"},
        {"a: 0.5", R"({"a":0.5})"},
        {"a: .5", R"({"a":0.5})"},
        {"a: 1e3", R"({"a":1E3})"},
        {"a: 1.5E-7", R"({"a":1.5E-7})"},
        {"a: .inf", R"({"a":".inf"})"},
        {"a: 0x1F", R"({"a":31})"},
        {"a: true", R"({"a":true})"},
        {"a: FALSE", R"({"a":false})"},
        {"a: 'true'", R"({"a":"true"})"},
        {"a: yes", R"({"a":"yes"})"},
        {"a: ~", R"({"a":null})"},
        {"a:", R"({"a":null})"},
        {"a: 'null'", R"({"a":"null"})"},
        {"a: 3.1.0", R"({"a":"3.1.0"})"},
        {"a: 10:00:00", R"({"a":"10:00:00"})"},
        {"a: !!str 12", R"({"a":"12"})"},
        {"a: !!int '12'", R"({"a":12})"},
        {"a: []\nb: {}", R"({"a":[],"b":{}})"},
        {"a: \"x \\\"q\\\" \\\\ \\t\"", R"({"a":"x \"q\" \\ \t"})"},
        {"a: descripción – ok", R"({"a":"descripción – ok"})"},
        {"a: |\n  one\n  two\n", R"({"a":"one\ntwo\n"})"},
        {"200: x", R"({"200":"x"})"},
    };
    for (const auto& c : cases) {
        std::string json = framework::docs::yaml_to_json(c.yaml);
        // Compare without the layout: parse both and compare values, then check
        // the number's spelling survives where it matters.
        EXPECT_EQ(boost::json::parse(json), boost::json::parse(c.json)) << c.yaml << " gave " << json;
    }
    // 1E3 and 1000.0 parse to the same double, so comparing parsed values cannot tell them apart.
    // Searching the text shows that the exponent form was kept.
    EXPECT_NE(framework::docs::yaml_to_json("a: 1e3").find("1E3"), std::string::npos);
}

TEST(YamlToJson, KeepsMemberOrderAndNesting) {
    std::string json = framework::docs::yaml_to_json("z: 1\na:\n  - m: x\n    b: y\n  - 2\nm: end\n");
    // Boost.JSON compares objects without regard to member order, so this line proves only the
    // values and the nesting. The position checks that follow prove the order.
    EXPECT_EQ(boost::json::parse(json), boost::json::parse(R"({"z":1,"a":[{"m":"x","b":"y"},2],"m":"end"})"));
    EXPECT_LT(json.find("\"z\""), json.find("\"a\""));
    // "m" is also a member of the nested object, so the search includes the value "end" to reach
    // the outer one. These searches rely on the converter writing one space after the colon.
    EXPECT_LT(json.find("\"a\""), json.find("\"m\": \"end\""));
    EXPECT_LT(json.find("\"m\": \"x\""), json.find("\"b\""));
}

TEST(YamlToJson, RejectsTextThatIsNotYaml) {
    // An unclosed list and, below, an unclosed quote must raise the framework's own exception
    // type. Neither a partial result nor the YAML parser's own exception would pass.
    EXPECT_THROW(framework::docs::yaml_to_json("a: [1, 2\nb: {"), framework::InvalidArgumentError);
    EXPECT_THROW(framework::docs::yaml_to_json("a: 'open"), framework::InvalidArgumentError);
}

TEST(Docs, SettingsComeFromTheFrameworkKeysWithDefaults) {
    auto packaged = framework::docs::settings_from(framework::config::Config::of({
        {"quarkus.smallrye-openapi.path", "/openapi"},
        {"quarkus.smallrye-openapi.enable", "true"},
        {"quarkus.swagger-ui.path", "/swagger-ui"},
        {"quarkus.swagger-ui.always-include", "true"},
    }));
    EXPECT_TRUE(packaged.openapi_enabled);
    EXPECT_TRUE(packaged.swagger_included);
    EXPECT_EQ(packaged.openapi_path, "/openapi");
    EXPECT_EQ(packaged.swagger_path, "/swagger-ui");

    // With no keys set, the description is on and the page is off, so the two switches have
    // opposite defaults.
    auto bare = framework::docs::settings_from(framework::config::Config::of({}));
    EXPECT_TRUE(bare.openapi_enabled);
    EXPECT_FALSE(bare.swagger_included);  // the page is only served when always included

    // Paths are normalised to one leading slash and no trailing one: "docs/api/" becomes
    // "/docs/api" and "/ui/" becomes "/ui". The asset paths of the page are built on that form.
    auto custom = framework::docs::settings_from(framework::config::Config::of({
        {"quarkus.smallrye-openapi.path", "docs/api/"},
        {"quarkus.smallrye-openapi.enable", "false"},
        {"quarkus.swagger-ui.path", "/ui/"},
    }));
    EXPECT_FALSE(custom.openapi_enabled);
    EXPECT_EQ(custom.openapi_path, "/docs/api");
    EXPECT_EQ(custom.swagger_path, "/ui");
}

TEST(Docs, DescriptionIsYamlUnlessJsonIsAsked) {
    auto router = router_with(defaults);
    const std::string yaml(*framework::resources::find("openapi/openapi.yaml"));
    // The expected JSON comes from the same converter, so the served body can be compared as exact
    // text, layout included.
    const std::string json = framework::docs::yaml_to_json(yaml);

    struct Case {
        std::string target;
        std::vector<std::pair<std::string, std::string>> headers;
        bool json;
    };
    // The format parameter outranks the Accept header: format=yaml gives YAML even when
    // application/json is accepted. Without the parameter, naming application/json in the header
    // is enough, also after another type and with a q value. Header names, media types and the
    // format value are matched without regard to case.
    const std::vector<Case> cases = {
        {"/openapi", {}, false},
        {"/openapi", {{"Accept", "application/yaml"}}, false},
        {"/openapi", {{"Accept", "text/html, application/json;q=0.9"}}, true},
        {"/openapi", {{"accept", "Application/JSON"}}, true},
        {"/openapi?format=json", {}, true},
        {"/openapi?format=JSON", {}, true},
        {"/openapi?format=yaml", {{"Accept", "application/json"}}, false},
        {"/openapi?other=1&format=json", {}, true},
    };
    for (const auto& c : cases) {
        auto served = get(router, c.target, c.headers);
        ASSERT_EQ(served.kind, MatchKind::Found) << c.target;
        EXPECT_EQ(served.response.status, 200u);
        EXPECT_EQ(served.response.content_type, c.json ? "application/json" : "application/yaml") << c.target;
        EXPECT_EQ(served.response.body, c.json ? json : yaml) << c.target;
    }
    // The rest reads the converted document itself, to show that quotes, accents, numbers, null
    // and line breaks survive the way from the packaged YAML to JSON.
    auto doc = boost::json::parse(json);
    EXPECT_EQ(doc.at("openapi"), "3.1.0");
    EXPECT_EQ(doc.at("info").at("version"), "1.0.0");
    const auto& responses = doc.at("paths").at("/customer/position/evaluate").at("post").at("responses").as_object();
    EXPECT_TRUE(responses.contains("200"));
    EXPECT_EQ(responses.at("401").at("description"), "Error de \"Autorización\"");
    const auto& props = doc.at("components").at("schemas").at("Sample").at("properties");
    EXPECT_EQ(props.at("amount").at("minimum"), 0.5);
    EXPECT_EQ(props.at("amount").at("default"), 7);
    // This one must stay text: as a number, "01" would lose its zero.
    EXPECT_EQ(props.at("code").at("example"), "01");
    EXPECT_TRUE(props.at("nothing").is_null());
    EXPECT_EQ(props.at("note"), "line one\nline two\n");
}

TEST(Docs, DescriptionPathAndSwitchAreHonoured) {
    auto moved = router_with({.openapi_enabled = true, .openapi_path = "/docs/api", .swagger_included = false});
    EXPECT_EQ(get(moved, "/docs/api").kind, MatchKind::Found);
    // Moving the description takes it away from the usual path; it is not served at both.
    // Comparing with Found accepts whichever other kind the router reports.
    EXPECT_NE(get(moved, "/openapi").kind, MatchKind::Found);

    auto off = router_with({.openapi_enabled = false, .openapi_path = "/openapi", .swagger_included = false});
    EXPECT_NE(get(off, "/openapi").kind, MatchKind::Found);
}

TEST(Docs, ApiPageLoadsTheServicesOwnDescription) {
    auto router = router_with({.openapi_enabled = true,
                               .openapi_path = "/docs/api",
                               .swagger_included = true,
                               .swagger_path = "/swagger-ui"});
    // The page answers with and without the trailing slash and under its file name.
    for (std::string page : {"/swagger-ui", "/swagger-ui/", "/swagger-ui/index.html"}) {
        auto served = get(router, page);
        ASSERT_EQ(served.kind, MatchKind::Found) << page;
        EXPECT_EQ(served.response.content_type, "text/html;charset=UTF-8");
        // Absolute asset paths: the page works with and without the trailing slash.
        EXPECT_NE(served.response.body.find("src=\"/swagger-ui/swagger-initializer.js\""), std::string::npos);
        EXPECT_NE(served.response.body.find("href=\"/swagger-ui/swagger-ui.css\""), std::string::npos);
    }
    auto init = get(router, "/swagger-ui/swagger-initializer.js");
    ASSERT_EQ(init.kind, MatchKind::Found);
    // The start script must carry the configured description path, here "/docs/api", so a page
    // served with a fixed path would fail.
    EXPECT_NE(init.response.body.find("url: \"/docs/api\""), std::string::npos);
    // Swagger UI ships with a sample petstore address in its start script; none of it may remain,
    // or the page would open a foreign description.
    EXPECT_EQ(init.response.body.find("petstore"), std::string::npos);

    struct Asset {
        std::string path;
        std::string type;
    };
    for (const auto& a :
         std::vector<Asset>{{"/swagger-ui/swagger-ui-bundle.js", "text/javascript;charset=UTF-8"},
                            {"/swagger-ui/swagger-ui-standalone-preset.js", "text/javascript;charset=UTF-8"},
                            {"/swagger-ui/swagger-ui.css", "text/css;charset=UTF-8"},
                            {"/swagger-ui/favicon-32x32.png", "image/png"}}) {
        auto served = get(router, a.path);
        ASSERT_EQ(served.kind, MatchKind::Found) << a.path;
        EXPECT_EQ(served.response.content_type, a.type) << a.path;
        // "/swagger-ui" is 11 characters long, so substr(11) leaves "/swagger-ui.css" and the
        // resource looked up is "swagger-ui/swagger-ui.css". The resource folder keeps its name
        // even when the page is served at another path.
        EXPECT_EQ(served.response.body, *framework::resources::find("swagger-ui" + a.path.substr(11)));
    }

    // With the page at "/ui" the usual "/swagger-ui" path must be gone, and with swagger_included
    // false the page is not served at all.
    auto other = router_with(
        {.openapi_enabled = true, .openapi_path = "/openapi", .swagger_included = true, .swagger_path = "/ui"});
    EXPECT_EQ(get(other, "/ui/").kind, MatchKind::Found);
    EXPECT_NE(get(other, "/swagger-ui/").kind, MatchKind::Found);
    EXPECT_NE(get(router_with({.swagger_included = false}), "/swagger-ui").kind, MatchKind::Found);
}

TEST(Docs, StaticFilesWithTheirContentTypes) {
    auto router = router_with(defaults);
    struct Case {
        std::string path;
        std::string resource;
        std::string type;
    };
    // "/" and "/index.html" lead to the same resource. The other paths are appended unchanged to
    // META-INF/resources.
    const std::vector<Case> cases = {
        {"/", "META-INF/resources/index.html", "text/html;charset=UTF-8"},
        {"/index.html", "META-INF/resources/index.html", "text/html;charset=UTF-8"},
        {"/img/logo.png", "META-INF/resources/img/logo.png", "image/png"},
        {"/openapi-examples/request/sample.json", "META-INF/resources/openapi-examples/request/sample.json",
         "application/json"},
    };
    for (const auto& c : cases) {
        auto served = get(router, c.path);
        ASSERT_EQ(served.kind, MatchKind::Found) << c.path;
        EXPECT_EQ(served.response.content_type, c.type) << c.path;
        EXPECT_EQ(served.response.body, *framework::resources::find(c.resource)) << c.path;
    }
    // A PNG begins with the byte 0x89 followed by the letters PNG, so they sit at offset 1. A body
    // cut at a zero byte or re-encoded as text would already differ in the comparison above.
    EXPECT_EQ(get(router, "/img/logo.png").response.body.substr(1, 3), "PNG");  // bytes kept whole
}

TEST(Docs, NoRequestPathLeavesTheStaticFolder) {
    auto router = router_with(defaults);
    // The paths cover plain and percent-encoded dot segments in both letter cases, encoded
    // slashes, backslashes, a doubled slash and an encoded zero byte. Others name packaged
    // resources that lie outside the static folder, or name the folder "/img/" itself, which is
    // not a file.
    for (std::string path :
         {"/../application.yml", "/%2e%2e/application.yml", "/%2E%2E%2Fapplication.yml", "/img/../../application.yml",
          "/img/%2e%2e/%2e%2e/application.yml", "/img/..%2f..%2fapplication.yml", "/application.yml",
          "//application.yml", "/META-INF/resources/index.html", "/openapi/openapi.yaml", "/img/", "/img/logo.png/..",
          "/img\\..\\..\\application.yml", "/img/logo.png%00.txt"}) {
        // get hands the path on undecoded, so the router and the routes see it as it would arrive
        // in a request line.
        auto served = get(router, path);
        EXPECT_NE(served.kind, MatchKind::Found) << path;
    }
}

TEST(Docs, ContentTypesByExtension) {
    // Only a dot in the last path segment starts an extension: "dir.png/file" has none and falls
    // back to application/octet-stream, like an unknown one. Letter case is ignored, so a.HTML is
    // HTML.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"a.html", "text/html;charset=UTF-8"},
        {"a.HTML", "text/html;charset=UTF-8"},
        {"x/y.css", "text/css;charset=UTF-8"},
        {"b.js", "text/javascript;charset=UTF-8"},
        {"c.json", "application/json"},
        {"d.png", "image/png"},
        {"e.svg", "image/svg+xml"},
        {"f.yaml", "application/yaml"},
        {"g", "application/octet-stream"},
        {"h.unknown", "application/octet-stream"},
        {"dir.png/file", "application/octet-stream"},
    };
    for (const auto& [name, type] : cases) EXPECT_EQ(framework::docs::content_type_for(name), type) << name;
}

}  // namespace
