/*
 * Registers GET routes that answer from memory with an API description, a Swagger UI page and
 * packaged static files. Configuration becomes flags and normalised paths in settings_from, and
 * add_routes uses those to choose what gets registered. Texts are prepared at registration and the
 * handlers only pick one and copy it, so an enabled description that is not valid YAML makes
 * add_routes throw instead of failing a later request. Conversion to JSON runs from yaml_to_json
 * through the recursive emit down to scalar, which decides how each value is typed. Handlers hold
 * either shared strings or views of packaged bytes, and those bytes must stay valid as long as the
 * routes do.
 */
#include "framework/docs/docs.hpp"

#include "framework/config/config.hpp"
#include "framework/failures.hpp"
#include "framework/json/codec.hpp"
#include "framework/log/log.hpp"
#include "framework/resources.hpp"

#include <yaml-cpp/yaml.h>
#include <boost/url/parse_query.hpp>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <memory>
#include <optional>

namespace framework::docs {
namespace {

using framework::http::Request;
using framework::http::Response;
using framework::http::RouteOptions;

constexpr std::string_view description_resource = "openapi/openapi.yaml";
// The trailing slash matters here and in swagger_folder: cutting the prefix off a resource path
// leaves a name without a leading slash, which the route builders put back themselves.
constexpr std::string_view static_folder = "META-INF/resources/";
constexpr std::string_view swagger_folder = "swagger-ui/";
// Shared by each route registered here. The handlers only copy bytes that are already in memory,
// so they have nothing to wait for.
constexpr RouteOptions served_directly{.filters = false, .blocking = false};

// Empty text fails, and the number parsers rely on that to turn down a lone "-" or an exponent
// with no digits, as in "1e". The cast is needed because the character tests are undefined for
// negative char values.
bool all_of(std::string_view s, int (*pred)(int)) {
    return !s.empty() &&
           std::all_of(s.begin(), s.end(), [&](char c) { return pred(static_cast<unsigned char>(c)) != 0; });
}

bool lower_equals(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// Also used for the URL in the Swagger script, since a JSON string can stand as a JavaScript
// literal.
std::string json_quoted(std::string_view text) { return framework::json::write(text); }

// Digits without the leading zeros JSON forbids ("007" -> "7", "0" stays).
std::string strip_zeros(std::string_view digits) {
    auto first = digits.find_first_not_of('0');
    return first == std::string_view::npos ? std::string("0") : std::string(digits.substr(first));
}

// Gives the JSON spelling of a YAML integer, or nothing when the text is not one: "+5" becomes
// "5", "-007" becomes "-7", "0x1F" becomes "31" and "0o17" becomes "15".
std::optional<std::string> as_int(std::string_view s) {
    std::string sign;
    if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
        if (s[0] == '-') sign = "-";
        s.remove_prefix(1);
    }
    // Decimal digits stay text and are never converted to a number, so an integer of any length
    // keeps its exact digits.
    if (all_of(s, [](int c) { return std::isdigit(c); })) return sign + strip_zeros(s);
    // Only unsigned texts may use a base prefix, so "-0x1F" is not an integer and ends up as a
    // quoted string. Three characters is the shortest prefixed form, such as "0x1".
    if (!sign.empty() || s.size() < 3 || s[0] != '0') return std::nullopt;
    int base = s[1] == 'x' ? 16 : s[1] == 'o' ? 8 : 0;
    auto body = s.substr(2);
    // Fifteen hex digits take 60 bits and fifteen octal digits 45, so the accumulation below
    // cannot wrap. Anything longer is refused here, not truncated.
    if (base == 0 || body.empty() || body.size() > 15) return std::nullopt;  // fits 64 bits
    std::uint64_t value = 0;
    for (char c : body) {
        // The value 99 is above either base, so a character that is no hex digit is refused by the
        // same test that turns down the 8 in "0o18".
        int d = std::isdigit(static_cast<unsigned char>(c))    ? c - '0'
                : std::isxdigit(static_cast<unsigned char>(c)) ? std::tolower(static_cast<unsigned char>(c)) - 'a' + 10
                                                               : 99;
        if (d >= base) return std::nullopt;
        value = value * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(d);
    }
    return std::to_string(value);
}

// YAML float forms with finite values, written the way JSON wants them.
std::optional<std::string> as_float(std::string_view s) {
    std::string out;
    if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
        if (s[0] == '-') out = "-";
        s.remove_prefix(1);
    }
    // Splits the text at the exponent mark and then at the dot. For "-.5e-2" the sign is already
    // gone, whole is empty, fraction is "5" and the exponent is "-2", which gives "-0.5E-2".
    auto exp_at = s.find_first_of("eE");
    auto mantissa = s.substr(0, exp_at);
    auto dot = mantissa.find('.');
    auto whole = mantissa.substr(0, dot);
    auto fraction = dot == std::string_view::npos ? std::string_view{} : mantissa.substr(dot + 1);
    auto digits = [](std::string_view d) { return d.empty() || all_of(d, [](int c) { return std::isdigit(c); }); };
    // One side of the dot may be empty but not both, so "." and "e5" are refused. A version such
    // as "3.0.3" fails too, because its fraction "0.3" is not all digits, and so it stays a
    // string. The words for infinity and not-a-number also fail here, as JSON has no number for
    // them.
    if ((whole.empty() && fraction.empty()) || !digits(whole) || !digits(fraction)) return std::nullopt;
    out += whole.empty() ? "0" : strip_zeros(whole);
    // JSON wants a digit on both sides of the dot, so "1." becomes "1.0". The fraction is copied
    // as written, and "1.10" keeps its last zero.
    if (dot != std::string_view::npos) out += "." + (fraction.empty() ? std::string("0") : std::string(fraction));
    if (exp_at != std::string_view::npos) {
        auto exponent = s.substr(exp_at + 1);
        std::string exp_sign;
        if (!exponent.empty() && (exponent[0] == '-' || exponent[0] == '+')) {
            exp_sign = exponent.substr(0, 1);
            exponent.remove_prefix(1);
        }
        if (!all_of(exponent, [](int c) { return std::isdigit(c); })) return std::nullopt;
        // Leading zeros are legal in a JSON exponent, so these digits need no stripping.
        out += "E" + exp_sign + std::string(exponent);
    } else if (dot == std::string_view::npos) {
        return std::nullopt;  // an integer, not a float form
    }
    return out;
}

// Only these six spellings count. Words such as "yes" or "on" remain strings.
std::optional<std::string> as_bool(std::string_view s) {
    for (std::string_view word : {"true", "True", "TRUE"})
        if (s == word) return std::string("true");
    for (std::string_view word : {"false", "False", "FALSE"})
        if (s == word) return std::string("false");
    return std::nullopt;
}

// The empty case covers a key written with no value.
bool is_null_word(std::string_view s) { return s.empty() || s == "~" || s == "null" || s == "Null" || s == "NULL"; }

std::string scalar(const YAML::Node& node) {
    const std::string& text = node.Scalar();
    const std::string& tag = node.Tag();
    const std::string core = "tag:yaml.org,2002:";
    // The tag "?" marks an unquoted scalar without an explicit tag. A quoted "true" or "200"
    // carries a different tag, skips this branch and stays a string. Integers are tried before
    // floats, which refuse plain digit runs.
    if (tag == "?") {  // plain: typed by its form
        if (is_null_word(text)) return "null";
        if (auto b = as_bool(text)) return *b;
        if (auto i = as_int(text)) return *i;
        if (auto f = as_float(text)) return *f;
    } else if (tag == core + "int") {
        if (auto i = as_int(text)) return *i;
    } else if (tag == core + "float") {
        if (auto f = as_float(text)) return *f;
        // as_float refuses text with neither dot nor exponent, so a value tagged as float but
        // written "3" is picked up here and comes out as 3.
        if (auto i = as_int(text)) return *i;
    } else if (tag == core + "bool") {
        if (auto b = as_bool(text)) return *b;
    } else if (tag == core + "null") {
        return "null";
    }
    // Reached by quoted text, other tags, and text that does not fit its declared type; the value
    // is kept as a string, not dropped.
    return json_quoted(text);
}

void newline(std::string& out, int depth) {
    out += '\n';
    out.append(static_cast<std::size_t>(depth) * 2, ' ');
}

// Appends one node as indented JSON. The caller has already placed the cursor, so a nested value
// begins right after its key or indentation, and depth only sets the indentation of the lines that
// follow. Map members come out in the order the YAML node yields them.
void emit(const YAML::Node& node, std::string& out, int depth) {
    switch (node.Type()) {
        case YAML::NodeType::Scalar: out += scalar(node); return;
        case YAML::NodeType::Sequence: {
            // Empty collections are closed at once, which avoids a line break between the
            // brackets.
            if (node.size() == 0) {
                out += "[]";
                return;
            }
            out += '[';
            bool first = true;
            for (const auto& item : node) {
                if (!first) out += ',';
                first = false;
                newline(out, depth + 1);
                emit(item, out, depth + 1);
            }
            newline(out, depth);
            out += ']';
            return;
        }
        case YAML::NodeType::Map: {
            if (node.size() == 0) {
                out += "{}";
                return;
            }
            out += '{';
            bool first = true;
            for (const auto& member : node) {
                if (!first) out += ',';
                first = false;
                newline(out, depth + 1);
                const YAML::Node& key = member.first;
                // JSON member names must be strings, so a key is quoted whatever it looks like: a
                // response code 200 becomes "200". A key that is not a scalar is written as its
                // YAML text.
                out += json_quoted(key.IsScalar() ? key.Scalar() : YAML::Dump(key));
                out += ": ";
                emit(member.second, out, depth + 1);
            }
            newline(out, depth);
            out += '}';
            return;
        }
        case YAML::NodeType::Null:
        case YAML::NodeType::Undefined: out += "null"; return;
    }
}

// Gives a path with a leading slash and no trailing ones: "docs//" becomes "/docs", and both ""
// and "/" give "/".
std::string trimmed_path(std::string path) {
    if (path.empty() || path[0] != '/') path.insert(path.begin(), '/');
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

// The response gets its own copy of the bytes, so the text shared between requests is never
// changed by what happens to one answer.
Response file_answer(std::string_view bytes, std::string type) {
    Response response;
    response.body = std::string(bytes);
    response.content_type = std::move(type);
    return response;
}

void add_description(framework::http::Router& router, const Settings& settings) {
    auto yaml = framework::resources::find(description_resource);
    // A missing description is only worth a warning; the other routes are still registered.
    if (!yaml) {
        framework::log::get("framework.docs")
            ->warn("{}", "No API description is packaged (" + std::string(description_resource) +
                             "): " + settings.openapi_path + " is not served");
        return;
    }
    // The document never changes: convert it once.
    auto json = std::make_shared<const std::string>(yaml_to_json(*yaml));
    // The handler keeps this view by value, while the converted JSON is kept alive by the shared
    // pointer.
    std::string_view text = *yaml;
    router.add(
        "GET", settings.openapi_path,
        [json, text](Request& request) {
            return wants_json(request) ? file_answer(*json, "application/json") : file_answer(text, "application/yaml");
        },
        served_directly);
}

void add_swagger(framework::http::Router& router, const Settings& settings) {
    // Shared pointers let the copies of a handler use one string, which lives on after this
    // function returns.
    auto index = std::make_shared<const std::string>(swagger_index(settings));
    auto initializer = std::make_shared<const std::string>(swagger_initializer(settings));
    // The same trimming is done in swagger_index, so the links in the page match the routes
    // registered here.
    const std::string base = trimmed_path(settings.swagger_path);
    auto page = [index](Request&) { return file_answer(*index, "text/html;charset=UTF-8"); };
    router.add("GET", base, page, served_directly);
    router.add("GET", base + "/", page, served_directly);
    router.add("GET", base + "/index.html", page, served_directly);
    router.add(
        "GET", base + "/swagger-initializer.js",
        [initializer](Request&) { return file_answer(*initializer, "text/javascript;charset=UTF-8"); },
        served_directly);
    bool bundled = false;
    for (const auto& path : framework::resources::list()) {
        if (!path.starts_with(swagger_folder)) continue;
        std::string name = path.substr(swagger_folder.size());
        // The two generated files are already routed above, so packaged copies of them are passed
        // over. Names containing a brace get no route either.
        if (name == "index.html" || name == "swagger-initializer.js" || name.find_first_of("{}") != std::string::npos)
            continue;
        bundled = bundled || name == "swagger-ui-bundle.js";
        std::string_view bytes = *framework::resources::find(path);
        std::string type = content_type_for(name);
        router.add(
            "GET", base + "/" + name, [bytes, type](Request&) { return file_answer(bytes, type); }, served_directly);
    }
    // The page's routes stay registered in this case; only the script that draws the API is
    // absent.
    if (!bundled)
        framework::log::get("framework.docs")
            ->warn("{}", "The API page's scripts are not packaged: " + base + " cannot show the API");
}

void add_static(framework::http::Router& router) {
    for (const auto& path : framework::resources::list()) {
        if (!path.starts_with(static_folder)) continue;
        std::string name = path.substr(static_folder.size());
        if (name.empty() || name.find_first_of("{}") != std::string::npos) continue;
        std::string_view bytes = *framework::resources::find(path);
        std::string type = content_type_for(name);
        auto serve = [bytes, type](Request&) { return file_answer(bytes, type); };
        router.add("GET", "/" + name, serve, served_directly);
        // Only the index at the top of the static folder also answers "/". One in a subfolder is
        // reachable by its full name alone.
        if (name == "index.html") router.add("GET", "/", serve, served_directly);
    }
}

}  // namespace

// Because get answers nothing for an empty value, a path configured as "" takes its default, not
// "/".
Settings settings_from(const framework::config::Config& config) {
    Settings s;
    s.openapi_enabled = config.get_flag("quarkus.smallrye-openapi.enable", true);
    s.openapi_path = trimmed_path(config.get("quarkus.smallrye-openapi.path").value_or("/openapi"));
    s.swagger_included = config.get_flag("quarkus.swagger-ui.always-include", false);
    s.swagger_path = trimmed_path(config.get("quarkus.swagger-ui.path").value_or("/swagger-ui"));
    return s;
}

// Static files are served whatever the settings say; the two flags govern only the description and
// the Swagger page.
void add_routes(framework::http::Router& router, const Settings& settings) {
    if (settings.openapi_enabled) add_description(router, settings);
    if (settings.swagger_included) add_swagger(router, settings);
    add_static(router);
}

// Empty input loads as a null node and gives "null" with a line break. Only the first document of
// a multi-document text is read.
std::string yaml_to_json(std::string_view yaml) {
    YAML::Node root;
    try {
        root = YAML::Load(std::string(yaml));
    } catch (const YAML::Exception& e) {
        throw framework::InvalidArgumentError("The API description is not valid YAML: " + std::string(e.what()));
    }
    std::string out;
    emit(root, out, 0);
    out += '\n';
    return out;
}

// A recognised format parameter outranks the Accept header, and the first recognised one wins.
// With "format=xml" the loop finds nothing it knows and the header decides; a query that cannot be
// parsed is likewise ignored. With no header either, the answer is YAML.
bool wants_json(const Request& request) {
    if (!request.query.empty()) {
        if (auto params = boost::urls::parse_query(request.query)) {
            for (auto param : *params) {
                if (param.key != "format") continue;
                std::string value = param.value.decode();
                if (lower_equals(value, "json")) return true;
                if (lower_equals(value, "yaml")) return false;
            }
        }
    }
    auto accept = request.headers.get("Accept");
    if (!accept) return false;
    std::string lower = *accept;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    // A plain substring search: quality weights and order are not considered, so "text/html,
    // application/json;q=0.1" still selects JSON.
    return lower.find("application/json") != std::string::npos;
}

// Goes by the last extension of the last path segment, in any letter case: "swagger-ui.css.map" is
// typed by ".map" and "LOGO.PNG" by ".png". A name with no extension, or one not in the table,
// gets the generic binary type.
std::string content_type_for(std::string_view file_name) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 16> types{{
        {".html", "text/html;charset=UTF-8"},
        {".htm", "text/html;charset=UTF-8"},
        {".css", "text/css;charset=UTF-8"},
        {".js", "text/javascript;charset=UTF-8"},
        {".json", "application/json"},
        {".map", "application/json"},
        {".yaml", "application/yaml"},
        {".yml", "application/yaml"},
        {".txt", "text/plain;charset=UTF-8"},
        {".xml", "application/xml"},
        {".png", "image/png"},
        {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},
        {".gif", "image/gif"},
        {".svg", "image/svg+xml"},
        {".ico", "image/x-icon"},
    }};
    auto slash = file_name.rfind('/');
    auto base = slash == std::string_view::npos ? file_name : file_name.substr(slash + 1);
    auto dot = base.rfind('.');
    if (dot != std::string_view::npos) {
        auto ext = base.substr(dot);
        for (const auto& [known, type] : types)
            if (lower_equals(ext, known)) return std::string(type);
    }
    return "application/octet-stream";
}

std::string swagger_index(const Settings& settings) {
    const std::string base = trimmed_path(settings.swagger_path);
    // Absolute asset paths, so the page works with and without the trailing slash.
    return "<!DOCTYPE html>\n"
           "<html lang=\"en\">\n"
           "  <head>\n"
           "    <meta charset=\"UTF-8\">\n"
           "    <title>Swagger UI</title>\n"
           "    <link rel=\"stylesheet\" type=\"text/css\" href=\"" +
           base +
           "/swagger-ui.css\" />\n"
           "    <link rel=\"stylesheet\" type=\"text/css\" href=\"" +
           base +
           "/index.css\" />\n"
           "    <link rel=\"icon\" type=\"image/png\" href=\"" +
           base +
           "/favicon-32x32.png\" sizes=\"32x32\" />\n"
           "    <link rel=\"icon\" type=\"image/png\" href=\"" +
           base +
           "/favicon-16x16.png\" sizes=\"16x16\" />\n"
           "  </head>\n"
           "  <body>\n"
           "    <div id=\"swagger-ui\"></div>\n"
           "    <script src=\"" +
           base +
           "/swagger-ui-bundle.js\" charset=\"UTF-8\"> </script>\n"
           "    <script src=\"" +
           base +
           "/swagger-ui-standalone-preset.js\" charset=\"UTF-8\"> </script>\n"
           "    <script src=\"" +
           base +
           "/swagger-initializer.js\" charset=\"UTF-8\"> </script>\n"
           "  </body>\n"
           "</html>\n";
}

// The URL is trimmed like the route path in settings_from, so the page asks for the address where
// the description is registered.
std::string swagger_initializer(const Settings& settings) {
    return "window.onload = function() {\n"
           "  window.ui = SwaggerUIBundle({\n"
           "    url: " +
           json_quoted(trimmed_path(settings.openapi_path)) +
           ",\n"
           "    dom_id: '#swagger-ui',\n"
           "    deepLinking: true,\n"
           "    presets: [\n"
           "      SwaggerUIBundle.presets.apis,\n"
           "      SwaggerUIStandalonePreset\n"
           "    ],\n"
           "    plugins: [\n"
           "      SwaggerUIBundle.plugins.DownloadUrl\n"
           "    ],\n"
           "    layout: \"StandaloneLayout\"\n"
           "  });\n"
           "};\n";
}

}  // namespace framework::docs
