/*
 * Copies values member by member in both directions, with no validation, defaulting or conversion,
 * so an absent member stays absent. Both functions are stateless and return fresh objects that
 * share nothing with their input's lifetime.
 */
#include "marrowgate/infrastructure/client/accounts/mapper/customer_account_mapper.hpp"

namespace marrowgate::infrastructure::client::accounts::mapper {

// The designated initializers must follow the declaration order of the request's members. A member
// omitted here would still compile and go out as null, so a new filter needs a line here too.
dto::request::CustomerAccountRequest CustomerAccountMapper::toRequestDto(
    const domain::command::CustomerAccountCommand& c) {
    return {.rif = c.rif,
            .bankCode = c.bankCode,
            .currencyCode = c.currencyCode,
            .status = c.status,
            .statusMe = c.statusMe,
            .productCv = c.productCv,
            .product = c.product,
            .channel = c.channel,
            .service = c.service,
            .operator_ = c.operator_,
            .phone = c.phone,
            .affiliationStatus = c.affiliationStatus,
            .counterpartyAccount = c.counterpartyAccount,
            .holder = c.holder};
}

std::vector<domain::model::CustomerAccount> CustomerAccountMapper::toEntityList(
    const std::optional<dto::respone::CustomerAccountResponse>& response) {
    std::vector<domain::model::CustomerAccount> accounts;
    // Absence is possible at two levels, the answer itself and its data, and response must be
    // tested first because the second test dereferences it.
    if (!response || !response->data) return accounts;
    // The final size is known, so one reservation avoids regrowing the list while it fills.
    accounts.reserve(response->data->size());
    // No item is filtered out: two items give two accounts, even if one carries a codeError. Both
    // error members are set to nullopt explicitly, so a caller cannot tell from the account that
    // the service reported an error for it.
    for (const auto& a : *response->data)
        accounts.push_back({.banco = a.banco,
                            .cuenta = a.cuenta,
                            .producto = a.producto,
                            .descProd = a.descProd,
                            .claseCta = a.claseCta,
                            .tipoCta = a.tipoCta,
                            .moneda = a.moneda,
                            .saldoDisponible = a.saldoDisponible,
                            .estatus = a.estatus,
                            .statusMe = a.statusMe,
                            .titular = a.titular,
                            .maximumPerDay = a.maximumPerDay,
                            .maximumPerTransaction = a.maximumPerTransaction,
                            .maximumPerMonth = a.maximumPerMonth,
                            .maximumMonthlyFee = a.maximumMonthlyFee,
                            .minimumPerTransaction = a.minimumPerTransaction,
                            .operator_ = a.operator_,
                            .phone = a.phone,
                            .channel = a.channel,
                            .service = a.service,
                            .affiliationStatus = a.affiliationStatus,
                            .codeError = std::nullopt,
                            .descError = std::nullopt});
    return accounts;
}

}  // namespace marrowgate::infrastructure::client::accounts::mapper
