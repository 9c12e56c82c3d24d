#pragma once
// Elements of the signature-administration test contract (operation Prueba),
// also the bodies of the value-encoding call. Plain mutable records: no value
// equality and no text form of their own.
#include "marrowgate/xmlns/namespaces.hpp"
#include "marrowgate/xmlns/xml.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace marrowgate::xmlns::tarnwick {

struct Prueba {
    static constexpr std::string_view xml_namespace = namespaces::tarnwick;
    static constexpr std::string_view xml_root = "Prueba";
    static constexpr std::string_view xml_name(std::string_view member) { return member; }  // element sApp
    static constexpr std::string_view json_name(std::string_view member) {
        return member == "sApp" ? std::string_view("sapp") : member;
    }

    std::optional<std::string> sApp;
};
BOOST_DESCRIBE_STRUCT(Prueba, (), (sApp))

struct PruebaResponse {
    static constexpr std::string_view xml_namespace = namespaces::tarnwick;
    static constexpr std::string_view xml_root = "PruebaResponse";

    std::optional<std::string> pruebaResult;  // element PruebaResult, JSON pruebaResult
};
BOOST_DESCRIBE_STRUCT(PruebaResponse, (), (pruebaResult))

struct ObjectFactory {
    Prueba createPrueba() const { return {}; }
    PruebaResponse createPruebaResponse() const { return {}; }
};

}  // namespace marrowgate::xmlns::tarnwick
