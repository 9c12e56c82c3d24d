#include "marrowgate/xmlns/xml.hpp"

#include <sstream>

namespace marrowgate::xmlns::detail {

namespace {

constexpr std::string_view kXmlNamespace = "http://www.w3.org/XML/1998/namespace";

std::string_view prefix_of(pugi::xml_node node) {
    const std::string_view name = node.name();
    const auto colon = name.find(':');
    return colon == std::string_view::npos ? std::string_view() : name.substr(0, colon);
}

// XML Schema's white-space collapse for the lexical forms of flags and integers.
std::string_view trim(std::string_view text) {
    // The result is a view into the caller's text, which must outlive it.
    const auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
    return text;
}

}  // namespace

std::string Writer::prefix_for(std::string_view ns) {
    for (const auto& [uri, prefix] : prefixes_) {
        if (uri == ns) return prefix;
    }
    // Prefixes are numbered by first use: the first namespace gets ns1, the next ns2.
    std::string prefix = "ns" + std::to_string(prefixes_.size() + 1);
    prefixes_.emplace_back(std::string(ns), prefix);
    return prefix;
}

pugi::xml_node Writer::add_element(pugi::xml_node parent, std::string_view ns, std::string_view local) {
    // Must be taken before prefix_for, which adds to prefixes_. The first element added becomes
    // the root that carries later declarations, so a Writer serves a single document.
    const bool first = prefixes_.empty() && !root_;
    const std::size_t known = prefixes_.size();
    const std::string prefix = prefix_for(ns);
    pugi::xml_node node = parent.append_child((prefix + ":" + std::string(local)).c_str());
    if (first) root_ = node;
    if (prefixes_.size() > known) {
        // A namespace seen for the first time is declared on the root, so each
        // is declared once for the whole document.
        root_.append_attribute(("xmlns:" + prefix).c_str()).set_value(std::string(ns).c_str());
    }
    return node;
}

void Writer::set_text(pugi::xml_node node, std::string_view text) {
    // XML cannot carry a NUL, and pugixml would silently cut the text there.
    if (text.find('\0') != std::string_view::npos)
        throw XmlError(std::string("Text with a NUL character cannot be written as XML: element ") + node.name());
    // The text goes in unescaped; pugixml escapes markup characters when the document is saved.
    node.append_child(pugi::node_pcdata).set_value(std::string(text).c_str());
}

std::string format_integer(const Integer& value) { return value.str(); }

std::string format_flag(bool value) { return value ? "true" : "false"; }

Integer parse_integer(std::string_view text, std::string_view element) {
    std::string_view digits = trim(text);
    std::string_view body = digits;
    if (!body.empty() && (body.front() == '+' || body.front() == '-')) body.remove_prefix(1);
    if (body.empty() || body.find_first_not_of("0123456789") != std::string_view::npos) {
        throw XmlError("El elemento " + std::string(element) + " no contiene un numero entero");
    }
    if (digits.front() == '+') digits.remove_prefix(1);
    // GCC 12 reports an out-of-bounds copy inside cpp_int's text constructor
    // that its own size check rules out.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
#pragma GCC diagnostic ignored "-Wstringop-overread"
#endif
    return Integer(std::string(digits));
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
}

bool parse_flag(std::string_view text, std::string_view element) {
    const std::string_view value = trim(text);
    // The schema's default false applies to an empty element.
    if (value.empty() || value == "false" || value == "0") return false;
    // The comparison is case-sensitive, so "TRUE" ends in the error below.
    if (value == "true" || value == "1") return true;
    throw XmlError("El elemento " + std::string(element) + " no contiene un valor booleano");
}

// "ns1:MaxRec" gives "MaxRec". The view points into the node's name, so the document must stay
// alive while it is used.
std::string_view local_name(pugi::xml_node node) {
    const std::string_view name = node.name();
    const auto colon = name.find(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

std::string namespace_of(pugi::xml_node node) {
    const std::string_view prefix = prefix_of(node);
    // The xml prefix is bound by the XML standard itself and needs no declaration.
    if (prefix == "xml") return std::string(kXmlNamespace);
    const std::string attribute = prefix.empty() ? std::string("xmlns") : "xmlns:" + std::string(prefix);
    // Walks from the element outwards, so the nearest declaration wins. With none found, a
    // prefixed name is an error but an unprefixed one is simply in no namespace.
    for (pugi::xml_node scope = node; scope && scope.type() == pugi::node_element; scope = scope.parent()) {
        if (pugi::xml_attribute declared = scope.attribute(attribute.c_str())) return declared.value();
    }
    if (!prefix.empty()) throw XmlError("Prefijo de espacio de nombres no declarado: " + std::string(prefix));
    return std::string();
}

bool is_element(pugi::xml_node node, std::string_view ns, std::string_view local) {
    // The name is compared before the namespace, so an unbound prefix throws here only when the
    // local name matches.
    return node.type() == pugi::node_element && local_name(node) == local && namespace_of(node) == ns;
}

std::string text_of(pugi::xml_node node) {
    std::string text;
    // Text can be split by CDATA sections or comments, so the pieces are joined: a, CDATA b and c
    // give "abc". Text inside child elements is not included.
    for (pugi::xml_node part = node.first_child(); part; part = part.next_sibling()) {
        if (part.type() == pugi::node_pcdata || part.type() == pugi::node_cdata) text += part.value();
    }
    return text;
}

std::string save(const pugi::xml_document& document) {
    std::ostringstream out;
    // Raw format adds no indentation, and pugixml's own declaration is turned off because the next
    // line puts one in front.
    document.save(out, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
    return R"(<?xml version="1.0" encoding="UTF-8"?>)" + out.str();
}

pugi::xml_node parse_root(pugi::xml_document& document, std::string_view xml, QName root) {
    // load_buffer copies the input, so xml may go away afterwards. The white-space option keeps
    // text made only of blanks when it is an element's sole content, yet drops indentation between
    // elements.
    const pugi::xml_parse_result result = document.load_buffer(
        xml.data(), xml.size(), pugi::parse_default | pugi::parse_ws_pcdata_single, pugi::encoding_utf8);
    if (!result) {
        throw XmlError("Documento XML mal formado: " + std::string(result.description()) + " (posicion " +
                       std::to_string(result.offset) + ")");
    }
    pugi::xml_node element = document.document_element();
    if (!element || !is_element(element, root.namespaceUri, root.localPart)) {
        throw XmlError("Se esperaba el elemento raiz {" + std::string(root.namespaceUri) + "}" +
                       std::string(root.localPart));
    }
    // This is a handle into document, which the caller must keep alive while reading from it.
    return element;
}

}  // namespace marrowgate::xmlns::detail
