#pragma once
// XML form of the SOAP contract types, on pugixml.
//
// A contract type is a described aggregate (BOOST_DESCRIBE_STRUCT) that names
// its namespace:
//
//   struct RecCtrlIn {
//       static constexpr std::string_view xml_namespace = namespaces::msgRqHdr;
//       std::optional<std::string> maxRec;   // element MaxRec
//   };
//
// Each member is one child element, in declaration order, in the namespace of
// the type that holds it (qualified element form). The element name is the
// member name with a capital first letter unless the type has
//   static constexpr std::string_view xml_name(std::string_view member);
// giving another name (an empty result keeps the usual one).
// Member kinds: optional text, optional flag, optional unbounded integer,
// optional nested contract type, and lists of text or of contract types
// (repeated elements). Absent members are left out.
//
// A type that is a root element of its own has
//   static constexpr std::string_view xml_root = "Prueba";
// other roots are written and read through an Element (what the contract's
// element factories return).
#include "framework/error.hpp"

#include <boost/describe/class.hpp>
#include <boost/describe/members.hpp>
#include <boost/mp11/algorithm.hpp>
#include <boost/multiprecision/cpp_int.hpp>
#include <pugixml.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace marrowgate::xmlns {

// Integer without size limit (XML Schema integer).
using Integer = boost::multiprecision::cpp_int;

// A document that is not well-formed XML, has another root element, leaves a
// prefix unbound or holds a value that does not fit its member's kind; when
// writing, a text holding a NUL character, which XML cannot carry.
class XmlError : public framework::Error {
public:
    using framework::Error::Error;
};

struct QName {
    std::string_view namespaceUri;
    std::string_view localPart;
    bool operator==(const QName&) const = default;
};

// A value wrapped as a root element: element name, declared type, value.
template <class T>
struct Element {
    QName name;
    T value;
    using DeclaredType = T;
};

namespace detail {

template <class T>
concept ContractType = boost::describe::has_describe_members<T>::value && requires {
    T::xml_namespace;
};

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};

template <class T>
struct is_vector : std::false_type {};
template <class T, class A>
struct is_vector<std::vector<T, A>> : std::true_type {};

template <class T>
std::string element_name(std::string_view member) {
    if constexpr (requires { T::xml_name(member); }) {
        if (const std::string_view renamed = T::xml_name(member); !renamed.empty()) return std::string(renamed);
    }
    std::string name(member);
    if (!name.empty() && name[0] >= 'a' && name[0] <= 'z') name[0] = static_cast<char>(name[0] - 'a' + 'A');
    return name;
}

// Writes elements and declares every namespace once, on the root element.
class Writer {
public:
    explicit Writer(pugi::xml_document& document) : document_(document) {}

    pugi::xml_node add_element(pugi::xml_node parent, std::string_view ns, std::string_view local);
    void set_text(pugi::xml_node node, std::string_view text);

private:
    std::string prefix_for(std::string_view ns);

    pugi::xml_document& document_;
    pugi::xml_node root_;
    std::vector<std::pair<std::string, std::string>> prefixes_;  // namespace, prefix
};

std::string format_integer(const Integer& value);
std::string format_flag(bool value);
Integer parse_integer(std::string_view text, std::string_view element);
bool parse_flag(std::string_view text, std::string_view element);

// The namespace and local name of an element, prefixes resolved against
// the declarations in scope.
std::string_view local_name(pugi::xml_node node);
std::string namespace_of(pugi::xml_node node);
bool is_element(pugi::xml_node node, std::string_view ns, std::string_view local);
std::string text_of(pugi::xml_node node);

template <ContractType T>
void write_members(Writer& writer, pugi::xml_node node, const T& value);

template <class M>
void write_member(Writer& writer, pugi::xml_node parent, std::string_view ns, const std::string& name,
                  const M& member) {
    if constexpr (is_optional<M>::value) {
        if (!member) return;
        write_member(writer, parent, ns, name, *member);
    } else if constexpr (is_vector<M>::value) {
        for (const auto& item : member) write_member(writer, parent, ns, name, item);
    } else if constexpr (std::is_same_v<M, std::string>) {
        writer.set_text(writer.add_element(parent, ns, name), member);
    } else if constexpr (std::is_same_v<M, bool>) {
        writer.set_text(writer.add_element(parent, ns, name), format_flag(member));
    } else if constexpr (std::is_same_v<M, Integer>) {
        writer.set_text(writer.add_element(parent, ns, name), format_integer(member));
    } else {
        static_assert(ContractType<M>, "member kind without an XML form");
        write_members(writer, writer.add_element(parent, ns, name), member);
    }
}

template <ContractType T>
void write_members(Writer& writer, pugi::xml_node node, const T& value) {
    using Members = boost::describe::describe_members<T, boost::describe::mod_public>;
    boost::mp11::mp_for_each<Members>([&](auto descriptor) {
        write_member(writer, node, T::xml_namespace, element_name<T>(descriptor.name), value.*descriptor.pointer);
    });
}

template <ContractType T>
T read_members(pugi::xml_node node);

template <class M>
M read_one(pugi::xml_node node) {
    if constexpr (std::is_same_v<M, std::string>) {
        return text_of(node);
    } else if constexpr (std::is_same_v<M, bool>) {
        return parse_flag(text_of(node), local_name(node));
    } else if constexpr (std::is_same_v<M, Integer>) {
        return parse_integer(text_of(node), local_name(node));
    } else {
        static_assert(ContractType<M>, "member kind without an XML form");
        return read_members<M>(node);
    }
}

template <class M>
void read_member(pugi::xml_node child, M& member) {
    if constexpr (is_optional<M>::value) {
        member = read_one<typename M::value_type>(child);  // a repeated single element: the last wins
    } else if constexpr (is_vector<M>::value) {
        member.push_back(read_one<typename M::value_type>(child));
    } else {
        member = read_one<M>(child);
    }
}

// Children are matched by namespace and name; elements the type does not
// declare are skipped.
template <ContractType T>
T read_members(pugi::xml_node node) {
    T value{};
    using Members = boost::describe::describe_members<T, boost::describe::mod_public>;
    for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
        if (child.type() != pugi::node_element) continue;
        const std::string_view local = local_name(child);
        const std::string ns = namespace_of(child);  // an unbound prefix fails even on skipped elements
        bool matched = false;
        boost::mp11::mp_for_each<Members>([&](auto descriptor) {
            if (matched || element_name<T>(descriptor.name) != local) return;
            matched = true;
            if (ns == T::xml_namespace) read_member(child, value.*descriptor.pointer);
        });
    }
    return value;
}

std::string save(const pugi::xml_document& document);
pugi::xml_node parse_root(pugi::xml_document& document, std::string_view xml, QName root);

}  // namespace detail

// XML text (UTF-8, with declaration) of a wrapped root element.
template <detail::ContractType T>
std::string write(const Element<T>& element) {
    pugi::xml_document document;
    detail::Writer writer(document);
    pugi::xml_node root = writer.add_element(document, element.name.namespaceUri, element.name.localPart);
    detail::write_members(writer, root, element.value);
    return detail::save(document);
}

// XML text of a type that is a root element of its own.
template <detail::ContractType T>
requires requires { T::xml_root; }
std::string write(const T& value) { return write(Element<T>{{T::xml_namespace, T::xml_root}, value}); }

// Reads a document whose root element must be `root`; throws XmlError.
template <detail::ContractType T>
Element<T> read(std::string_view xml, QName root) {
    pugi::xml_document document;
    pugi::xml_node node = detail::parse_root(document, xml, root);
    return Element<T>{root, detail::read_members<T>(node)};
}

template <detail::ContractType T>
requires requires { T::xml_root; }
T read(std::string_view xml) { return read<T>(xml, QName{T::xml_namespace, T::xml_root}).value; }

}  // namespace marrowgate::xmlns
