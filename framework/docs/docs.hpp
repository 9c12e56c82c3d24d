#pragma once
// The API description, the browsable API page and the packaged static files.
//
//   framework::docs::add_routes(router, framework::docs::settings_from(config));
//
// Routes (no request filters, answered on the network thread):
//   <openapi path>            the packaged "openapi/openapi.yaml" as application/yaml, or as
//                             JSON when the client asks for it (?format=json, or an Accept
//                             header naming application/json); ?format=yaml forces YAML
//   <swagger path>, <swagger path>/ and <swagger path>/<asset>
//                             the API page, loading the description from <openapi path>
//   /<file>                   every packaged file under "META-INF/resources/", and "/" for
//                             its index.html
// Only packaged paths are routes, so no request path reaches another file.
#include "framework/http/router.hpp"

#include <string>
#include <string_view>

namespace framework::config {
class Config;
}  // namespace framework::config

namespace framework::docs {

struct Settings {
    bool openapi_enabled = true;               // quarkus.smallrye-openapi.enable
    std::string openapi_path = "/openapi";     // quarkus.smallrye-openapi.path
    bool swagger_included = false;             // quarkus.swagger-ui.always-include
    std::string swagger_path = "/swagger-ui";  // quarkus.swagger-ui.path
};

Settings settings_from(const framework::config::Config& config);

void add_routes(framework::http::Router& router, const Settings& settings);

// YAML text as JSON text, members in document order. A plain (unquoted)
// scalar that reads as a YAML number, truth value or null becomes that JSON
// type; every other scalar is a JSON string. Throws InvalidArgumentError for
// text that is not YAML.
std::string yaml_to_json(std::string_view yaml);

// True when the request asks for the description as JSON.
bool wants_json(const framework::http::Request& request);

// Content type for a file name by its extension ("application/octet-stream" when unknown).
std::string content_type_for(std::string_view file_name);

// The API page and its initializer, pointing at the description's path.
std::string swagger_index(const Settings& settings);
std::string swagger_initializer(const Settings& settings);

}  // namespace framework::docs
