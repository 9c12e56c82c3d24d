/*
 * Turns an OpenAPI description, already parsed to JSON, into flat sortable values that a test can
 * compare with a literal table. example_links walks paths, methods, request bodies and answers,
 * and add_links appends what it finds to the caller's vector, which is sorted once at the end. The
 * other helpers stand alone and keep no state. A missing key read with at(), or a node of the
 * wrong kind read with as_object() or as_array(), throws, while parts looked up with if_contains
 * may be absent.
 */
#pragma once
// Reading served API descriptions: the example links they hold, and small
// checks shared by the marrowgate and fennelport document tests.
#include <boost/json.hpp>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace tests::api_documents {

// One example link of an operation: in the request body ("request") or in an
// answer (its status code).
struct ExampleLink {
    std::string path;
    std::string method;
    std::string where;
    std::string name;
    std::string link;
    bool operator==(const ExampleLink&) const = default;
    // Compares the members in the order listed, so "200" sorts before "request" within one path
    // and method.
    bool operator<(const ExampleLink& o) const {
        return std::tie(path, method, where, name, link) < std::tie(o.path, o.method, o.where, o.name, o.link);
    }
};

inline void add_links(const boost::json::value& content, const std::string& path, const std::string& method,
                      const std::string& where, std::vector<ExampleLink>& out) {
    if (!content.is_object()) return;
    for (const auto& media : content.as_object()) {
        const auto* examples = media.value().is_object() ? media.value().as_object().if_contains("examples") : nullptr;
        if (!examples || !examples->is_object()) continue;
        for (const auto& example : examples->as_object()) {
            const auto* link = example.value().as_object().if_contains("externalValue");
            // An example without a string externalValue is still recorded, with an empty link, so
            // a comparison shows it instead of losing it.
            out.push_back({path, method, where, std::string(example.key()),
                           link && link->is_string() ? std::string(link->as_string()) : std::string()});
        }
    }
}

// Every example link of the description, sorted.
inline std::vector<ExampleLink> example_links(const boost::json::value& description) {
    std::vector<ExampleLink> out;
    for (const auto& [path, item] : description.at("paths").as_object()) {
        // Each member of a path item is taken as an operation; one that is not an object, such as
        // a shared parameters array, throws here.
        for (const auto& [method, operation] : item.as_object()) {
            const auto& op = operation.as_object();
            if (const auto* body = op.if_contains("requestBody"))
                if (const auto* content = body->as_object().if_contains("content"))
                    add_links(*content, std::string(path), std::string(method), "request", out);
            if (const auto* responses = op.if_contains("responses"))
                for (const auto& [code, answer] : responses->as_object())
                    if (const auto* content = answer.as_object().if_contains("content"))
                        add_links(*content, std::string(path), std::string(method), std::string(code), out);
        }
    }
    std::sort(out.begin(), out.end());
    return out;
}

inline std::string file_text(const std::string& path) {
    // Binary mode keeps line ends as stored. A file that cannot be opened gives an empty string,
    // not an error.
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline bool is_example_trace_id(const std::optional<std::string>& id) {
    return id && id->size() == 20 &&
           std::all_of(id->begin(), id->end(), [](unsigned char c) { return std::isalnum(c) != 0; });
}

// Width and height of a PNG image, when the bytes start like one.
struct PngSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};
inline std::optional<PngSize> png_size(std::string_view bytes) {
    constexpr std::string_view signature("\x89PNG\r\n\x1a\n", 8);
    // 33 bytes are the signature (8) and a whole IHDR chunk (4 length, 4 type, 13 data, 4
    // checksum), so the reads up to byte 23 stay in bounds.
    if (bytes.size() < 33 || bytes.substr(0, 8) != signature || bytes.substr(12, 4) != "IHDR") return std::nullopt;
    auto be32 = [&](std::size_t at) {
        std::uint32_t v = 0;
        // Big-endian: bytes 0, 0, 1, 44 give 300. The cast stops bytes above 127 from
        // sign-extending.
        for (std::size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
        return v;
    };
    return PngSize{be32(16), be32(20)};
}

// The schema's `required` list (empty when it has none).
inline std::vector<std::string> required_of(const boost::json::value& schema) {
    std::vector<std::string> out;
    if (const auto* required = schema.as_object().if_contains("required"))
        for (const auto& name : required->as_array()) out.emplace_back(name.as_string());
    return out;
}

// The schema's property names in document order.
inline std::vector<std::string> properties_of(const boost::json::value& schema) {
    // Unlike required_of, this throws when the schema has no properties.
    std::vector<std::string> out;
    for (const auto& [name, value] : schema.at("properties").as_object()) out.emplace_back(name);
    return out;
}

}  // namespace tests::api_documents
