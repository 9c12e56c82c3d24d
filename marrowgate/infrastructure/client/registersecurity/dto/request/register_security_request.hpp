/*
 * A plain value record whose members are all optional and are listed a second time for
 * Boost.Describe, which lets generic code such as the JSON writer walk them by name.
 * RegisterSecurityMapper fills it and setJsonBody turns it into the request body.
 */
#pragma once
// Body of the security trace (corvenmoor): 30 members, every one written, an
// absent one as null. On the wire `fecHor` is ISO-8601 text in UTC; in log
// lines (JsonHelper) it is epoch milliseconds.
#include "framework/json/json.hpp"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace marrowgate::infrastructure::client::registersecurity::dto::request {

// Declaration order matters to the mapper, whose designated initializers must follow it.
struct RegisterSecurityRequest {
    std::optional<std::string> codBan;
    std::optional<std::string> codMon;
    std::optional<std::string> codEve;
    std::optional<std::string> codEve2;
    std::optional<std::string> login;
    // A point in time without any text format; setJsonBody asks for ISO-8601 when it writes the
    // body.
    std::optional<std::chrono::system_clock::time_point> fecHor;
    std::optional<std::string> nacCli;
    // Limited to 32 bits signed, so the largest value is 2147483647; the other numeric members
    // except monto have the same range.
    std::optional<std::int32_t> cedRifCli;
    std::optional<std::string> tipoProductoCli;
    std::optional<std::string> tipoProductoBen;
    std::optional<std::string> productoCli;
    std::optional<std::string> codEmpresa;
    std::optional<std::string> nacBen;
    std::optional<std::int32_t> cedBen;
    std::optional<std::string> nombreBen;
    std::optional<std::string> productoBen;
    // A binary double: decimal fractions such as 0.1 are held approximately, and the equality
    // below compares them exactly.
    std::optional<double> monto;
    std::optional<std::string> referencia;
    std::optional<std::string> nroDePago;
    std::optional<std::string> desPago;
    std::optional<std::string> objeto;
    std::optional<std::int32_t> tipoRespuesta;
    std::optional<std::string> msgRespuesta;
    std::optional<std::int32_t> tiempoRespuesta;
    std::optional<std::string> codFintech;
    std::optional<std::string> cedRifFintech;
    std::optional<std::string> tipoDispositivo;
    std::optional<std::string> desDispositivo;
    std::optional<std::string> ipCli;
    std::optional<std::string> sp;

    // Compares member by member. An absent text and an empty one are different values.
    bool operator==(const RegisterSecurityRequest&) const = default;
};
// A new member must be added here as well. Left out, it would still compile and take part in
// equality, but code that walks the description would not see it.
BOOST_DESCRIBE_STRUCT(RegisterSecurityRequest, (),
                      (codBan, codMon, codEve, codEve2, login, fecHor, nacCli, cedRifCli, tipoProductoCli,
                       tipoProductoBen, productoCli, codEmpresa, nacBen, cedBen, nombreBen, productoBen, monto,
                       referencia, nroDePago, desPago, objeto, tipoRespuesta, msgRespuesta, tiempoRespuesta, codFintech,
                       cedRifFintech, tipoDispositivo, desDispositivo, ipCli, sp))

}  // namespace marrowgate::infrastructure::client::registersecurity::dto::request
