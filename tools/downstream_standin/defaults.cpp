// Default answers: together with marrowgate's packaged settings they make an
// evaluation request pass every check and list five accounts.
#include "tools/downstream_standin/standin.hpp"

namespace tools::downstream_standin {

namespace {

using framework::http::Response;

// Balances keep their decimal text (0.00, 1234.50): the accounts client reads
// them digit for digit.
constexpr std::string_view accounts_body =
    R"({"data":[)"
    R"({"banco":"0102","cuenta":"01020100110000012345","producto":"CC","descProd":"CUENTA CORRIENTE","claseCta":"CC","tipoCta":"CTE","moneda":"VES","saldoDisponible":1234.50,"estatus":"A","statusMe":"A","titular":"CLIENTE DE PRUEBA","maximumPerDay":50000.00,"maximumPerTransaction":10000.00,"maximumPerMonth":500000.00,"maximumMonthlyFee":0.00,"minimumPerTransaction":1.00,"operator":"0412","phone":"04120000001","channel":"APP","service":"P2P","affiliationStatus":"A","codeError":null,"descError":null},)"
    R"({"banco":"0102","cuenta":"01020100120000067890","producto":"CA","descProd":"CUENTA DE AHORRO","claseCta":"CA","tipoCta":"AHO","moneda":"VES","saldoDisponible":0.00,"estatus":"A","statusMe":"A","titular":"CLIENTE DE PRUEBA","maximumPerDay":20000.00,"maximumPerTransaction":5000.00,"maximumPerMonth":200000.00,"maximumMonthlyFee":0.00,"minimumPerTransaction":1.00,"operator":null,"phone":null,"channel":"APP","service":"P2P","affiliationStatus":"A","codeError":null,"descError":null},)"
    R"({"banco":"0102","cuenta":"01020200110000024680","producto":"CD","descProd":"CUENTA EN DIVISAS","claseCta":"CD","tipoCta":"CTE","moneda":"USD","saldoDisponible":98765.43,"estatus":"A","statusMe":"A","titular":"CLIENTE DE PRUEBA","maximumPerDay":1000.00,"maximumPerTransaction":500.00,"maximumPerMonth":10000.00,"maximumMonthlyFee":0.00,"minimumPerTransaction":0.01,"operator":null,"phone":null,"channel":"APP","service":"P2P","affiliationStatus":"A","codeError":null,"descError":null},)"
    R"({"banco":"0102","cuenta":"01020200120000013579","producto":"CE","descProd":"CUENTA EN EUROS","claseCta":"CE","tipoCta":"AHO","moneda":"EUR","saldoDisponible":15.75,"estatus":"A","statusMe":"A","titular":"CLIENTE DE PRUEBA","maximumPerDay":1000.00,"maximumPerTransaction":500.00,"maximumPerMonth":10000.00,"maximumMonthlyFee":0.00,"minimumPerTransaction":0.01,"operator":null,"phone":null,"channel":"APP","service":"P2P","affiliationStatus":"A","codeError":null,"descError":null},)"
    R"({"banco":"0102","cuenta":"01020300110000011223","producto":"CC","descProd":"CUENTA CORRIENTE EN DIVISAS","claseCta":"CC","tipoCta":"CTE","moneda":"USD","saldoDisponible":1000000.00,"estatus":"A","statusMe":"A","titular":"CLIENTE DE PRUEBA","maximumPerDay":1000.00,"maximumPerTransaction":500.00,"maximumPerMonth":10000.00,"maximumMonthlyFee":0.00,"minimumPerTransaction":0.01,"operator":null,"phone":null,"channel":"APP","service":"P2P","affiliationStatus":"A","codeError":null,"descError":null})"
    R"(],"record":5})";

// "A": active; only "I" (any case) counts as inactive.
constexpr std::string_view status_body = R"({"status":"A"})";

// Reports success through its own code "000" inside the body, separate from the HTTP status. The
// two user names appear twice, directly in `dataResponse` and again in `dataUser`; change both
// places together so that the answer does not contradict itself.
constexpr std::string_view login_body =
    R"({"statusResponse":{"statusCode":"000","statusDesc":"Transaccion exitosa"},)"
    R"("dataResponse":{"usernameKvo":"USRSTANDIN","usernameKVOE":"USRSTANDINE","requestId":"standin","sourceChannelCode":"CPROD",)"
    R"("dataUser":{"usernameKvo":"USRSTANDIN","usernameKVOE":"USRSTANDINE"}}})";

// A constant text, so this default does not depend on the value sent for encoding. A test that
// compares encoded values must expect exactly this one.
constexpr std::string_view encode_body = R"({"pruebaResult":"VVNSU1RBTkRJTg=="})";

// Only the status (200: valid) counts; the body has the answer's declared shape.
constexpr std::string_view otp_body =
    R"({"msgRsHdr":null,"status":{"statusType":"OK","statusCode":"000","statusDesc":"Token valido",)"
    R"("applicationName":null,"lineNumber":null,"additionalStatus":[],"severity":"Info","statusInd":null,"logId":null}})";

// Valid: hasError false and data.ostrevo.respuesta.respuesta.stausu the integer 0.
constexpr std::string_view profile_body =
    R"({"hasError":false,"errorMessage":"","errorCode":"","data":{"ostrevo":{"respuesta":{"respuesta":{"stausu":0}}}}})";

// Only the status is read (and logged).
constexpr std::string_view trace_body = R"({})";

// Wraps a body as an HTTP 200 answer, the status shared by all the defaults here. The text is
// copied into a string, so the response owns its body and does not point into the constants.
Response json(std::string_view body) { return Response::json(200, std::string(body)); }

}  // namespace

const std::array<ServedContract, contracts.size()>& services() {
    // Route patterns and answers in the order of `contracts`.
    static const std::array<ServedContract, contracts.size()> all = {{
        {contracts[0], "/customer/accounts", json(accounts_body)},
        {contracts[1], "/security/encode", json(encode_body)},
        {contracts[2], "/security/otp/validate/{otpToken}/{appOrigen}/{login}/{ipAddress}/{canal}/{servicio}",
         json(otp_body)},
        {contracts[3], "/register-security/save", json(trace_body)},
        {contracts[4], "/service/status", json(status_body)},
        {contracts[5], "/user/login/", json(login_body)},
        {contracts[6], "/security/profile/validate", json(profile_body)},
    }};
    return all;
}

// Scans in order and returns the first match, which is enough for a table this small. Because
// `services()` follows the same order, the result indexes both tables: the key of `contracts[4]`
// gives 4, and `services()[4]` is the "/service/status" row.
std::optional<std::size_t> service_index(std::string_view key) {
    for (std::size_t i = 0; i < contracts.size(); ++i)
        if (contracts[i].key == key) return i;
    // An unknown key gives nullopt and not a special number, since 0 is a valid index. Callers
    // must test the result before indexing with it.
    return std::nullopt;
}

}  // namespace tools::downstream_standin
