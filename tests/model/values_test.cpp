/*
 * Builds check results, commands and accounts in code and compares their text forms, equality and
 * hashes. Text forms come in two styles, square brackets for some types and parentheses for
 * others, and the expected strings fix the style, the member order and the masking of one-time
 * passwords. Equality is checked next to the hash because equal values must hash alike, including
 * JSON data whose members come in another order. A few compile-time checks keep different types
 * from being compared.
 */
#include "marrowgate/domain/command/commands.hpp"
#include "marrowgate/domain/model/banking_product.hpp"
#include "marrowgate/domain/model/check_results.hpp"
#include "marrowgate/domain/model/customer_account.hpp"

#include "framework/json/json.hpp"

#include <gtest/gtest.h>

#include <boost/container_hash/hash.hpp>

#include <chrono>

namespace {

using namespace marrowgate::domain::model;
using namespace marrowgate::domain::command;
using framework::to_text;

// Deduces the type so that callers need not name it in boost::hash. It also serves the last test,
// outside the unnamed namespace, since that namespace's names are visible in the rest of the file.
template <class T>
std::size_t hashOf(const T& value) {
    return boost::hash<T>()(value);
}

TEST(CheckResults, TextFormsOfBothKinds) {
    EXPECT_EQ(to_text(BankService{"01", "S1", "CPROD"}), "BankService[bankCode=01, serviceCode=S1, eventCode=CPROD]");
    EXPECT_EQ(to_text(ServiceStatus{}), "ServiceStatus(status=null)");
    EXPECT_EQ(to_text(UserLogin{.usernameKvo = "kvo"}), "UserLogin[usernameKvo=kvo, usernameKVOE=null, idNumber=null]");
    // The one-time password never shows in clear.
    EXPECT_EQ(to_text(FoundAccountInfo{"1", "u", "9876", "DDA"}),
              "FoundAccountInfo[clearAccount=1, username=u, otp=****, accountType=DDA]");
    // An absent one-time password prints as null, while a present one prints one asterisk per
    // character, so "9876" gives four.
    EXPECT_EQ(to_text(FoundAccountInfo{}),
              "FoundAccountInfo[clearAccount=null, username=null, otp=null, accountType=null]");
    EXPECT_EQ(to_text(ClientProfile{}), "ClientProfile(hasError=null, errorMessage=null, errorCode=null, data=null)");
    const auto data = framework::json::read<framework::json::Value>(R"({"b":{"status":0},"a":[1,"x",null]})");
    // An empty errorMessage prints as nothing after the equals sign, and an absent errorCode as
    // null. JSON data prints as a map with unquoted texts and keeps the order received, b before
    // a.
    EXPECT_EQ(to_text(ClientProfile{.hasError = false, .errorMessage = "", .data = data}),
              "ClientProfile(hasError=false, errorMessage=, errorCode=null, data={b={status=0}, a=[1, x, null]})");
}

TEST(CheckResults, EqualityAndHash) {
    EXPECT_EQ((UserLogin{"a", "b", std::nullopt}), (UserLogin{.usernameKvo = "a", .usernameKVOE = "b"}));
    EXPECT_EQ(hashOf(UserLogin{"a", "b", std::nullopt}), hashOf(UserLogin{.usernameKvo = "a", .usernameKVOE = "b"}));
    // hasError has three states: false is a known answer and differs from not set.
    EXPECT_NE(ClientProfile{}, ClientProfile{.hasError = false});
    const auto data = [](const char* json) { return framework::json::read<framework::json::Value>(json); };
    EXPECT_EQ((ClientProfile{.data = data(R"({"a":{"b":1}})")}), (ClientProfile{.data = data(R"({"a":{"b":1}})")}));
    // Objects compare as maps, whatever the member order; the hash must agree.
    const ClientProfile ab{.hasError = true, .errorCode = "E", .data = data(R"({"a":1,"b":[2]})")};
    // Same members as ab in the opposite order. A hash that mixed members in the order they are
    // stored would break the check below.
    const ClientProfile ba{.hasError = true, .errorCode = "E", .data = data(R"({"b":[2],"a":1})")};
    EXPECT_EQ(ab, ba);
    EXPECT_EQ(hashOf(ab), hashOf(ba));
    // Comparison goes down into nested objects: only the inner b differs, 1 against 2.
    EXPECT_NE((ClientProfile{.data = data(R"({"a":{"b":1}})")}), (ClientProfile{.data = data(R"({"a":{"b":2}})")}));
    // Order matters in arrays, unlike in objects.
    EXPECT_NE((ClientProfile{.data = data("[1,2]")}), (ClientProfile{.data = data("[2,1]")}));
    EXPECT_NE((ServiceStatus{"A"}), (ServiceStatus{"a"}));
}

TEST(CheckResults, UserLoginJsonLeavesAbsentMembersOut) {
    // Absent members are dropped from this type's JSON, though its text form prints them as null.
    EXPECT_EQ(framework::json::write(UserLogin{.usernameKVOE = "E"}), R"({"usernameKVOE":"E"})");
    EXPECT_EQ(framework::json::write(UserLogin{}), "{}");
}

TEST(Commands, PlainValuesUseBracketsAndMaskThePassword) {
    EXPECT_EQ(to_text(EncodeValueCommand{"juan"}), "EncodeValueCommand[sApp=juan]");
    EXPECT_EQ(to_text(UserLoginCommand{"123", std::nullopt}), "UserLoginCommand[customerId=123, customerIdType=null]");
    EXPECT_EQ(to_text(ValidateProfileCommand{"V_1", "1.2.3.4", ""}),
              "ValidateProfileCommand[customerId=V_1, ipAddress=1.2.3.4, hash=]");
    // The nested service prints in its own bracket form inside the command's, hence the two
    // closing brackets at the end.
    EXPECT_EQ(to_text(ServiceStatusCommand{"T", "T", BankService{"01", std::nullopt, "E"}}),
              "ServiceStatusCommand[applicationId=T, transactionId=T, bankService=BankService[bankCode=01, "
              "serviceCode=null, eventCode=E]]");
    EXPECT_EQ(to_text(ServiceStatusCommand{}),
              "ServiceStatusCommand[applicationId=null, transactionId=null, bankService=null]");
    // Six characters give six asterisks. The values are given by position, so a new member placed
    // before the others would shift them and could leave the password unmasked in another field.
    EXPECT_EQ(to_text(ValidateOtpCommand{"123456", "F", "u", "ip", "c", "s", "d"}),
              "ValidateOtpCommand[otpToken=******, appOrigen=F, login=u, ipAddress=ip, canal=c, servicio=s, domain=d]");
    EXPECT_EQ(
        to_text(ValidateOtpCommand{}),
        "ValidateOtpCommand[otpToken=null, appOrigen=null, login=null, ipAddress=null, canal=null, servicio=null, "
        "domain=null]");
}

TEST(Commands, BuilderMadeValuesUseParentheses) {
    // The member is operator_ because operator is a C++ keyword; the text form drops the
    // underscore.
    EXPECT_EQ(to_text(CustomerAccountCommand{.rif = "V123", .operator_ = "op"}),
              "CustomerAccountCommand(rif=V123, bankCode=null, currencyCode=null, status=null, statusMe=null, "
              "productCv=null, product=null, channel=null, service=null, operator=op, phone=null, "
              "affiliationStatus=null, counterpartyAccount=null, holder=null)");
    // Designated initializers must follow the order of declaration, so moving members in the
    // struct means moving them here too.
    const RegisterSecurityCommand trace{.login = "u",
                                        .cedRifCli = 123,
                                        .tipoRespuesta = 200,
                                        .msgRespuesta = "ok",
                                        .tiempoRespuesta = 15,
                                        .ipCli = "ip"};
    // Only pieces of this long text are checked: the start, the response fields, one absent amount
    // and the end. A member added between those pieces would go unnoticed here.
    const std::string text = to_text(trace);
    EXPECT_EQ(text.rfind("RegisterSecurityCommand(login=u, fecHor=null, nacCli=null, cedRifCli=123, ", 0), 0u) << text;
    EXPECT_NE(text.find(", tipoRespuesta=200, msgRespuesta=ok, tiempoRespuesta=15, "), std::string::npos) << text;
    EXPECT_NE(text.find(", monto=null, "), std::string::npos) << text;
    EXPECT_NE(text.find(", ipCli=ip, sp=null)"), std::string::npos) << text;
}

TEST(Commands, EqualityAndHashCoverEveryMember) {
    EXPECT_EQ(ValidateOtpCommand{}, ValidateOtpCommand{});
    EXPECT_EQ(hashOf(ValidateOtpCommand{}), hashOf(ValidateOtpCommand{}));
    // Setting only domain, the last member printed, shows that comparison does not stop early.
    EXPECT_NE((ValidateOtpCommand{.domain = "d"}), ValidateOtpCommand{});
    const ServiceStatusCommand a{"T", "T", BankService{"01", "S", "E"}};
    EXPECT_EQ(a, (ServiceStatusCommand{"T", "T", BankService{"01", "S", "E"}}));
    EXPECT_EQ(hashOf(a), hashOf(ServiceStatusCommand{"T", "T", BankService{"01", "S", "E"}}));
    // The nested event code differs only in case, E against e, and that is enough to make the
    // commands unequal.
    EXPECT_NE(a, (ServiceStatusCommand{"T", "T", BankService{"01", "S", "e"}}));
    EXPECT_NE(a, (ServiceStatusCommand{"T", "T", std::nullopt}));

    // The clock is read once and shared, since two separate readings could differ and make equal
    // commands look unequal.
    const auto now = std::chrono::system_clock::now();
    const RegisterSecurityCommand t1{.fecHor = now, .cedBen = 0, .monto = 1.5};
    EXPECT_EQ(t1, (RegisterSecurityCommand{.fecHor = now, .cedBen = 0, .monto = 1.5}));
    // cedBen set to 0 is not the same as cedBen left unset.
    EXPECT_NE(t1, (RegisterSecurityCommand{.fecHor = now, .monto = 1.5}));
    EXPECT_EQ((CustomerAccountCommand{.rif = "V1"}), (CustomerAccountCommand{.rif = "V1"}));
    EXPECT_EQ(hashOf(CustomerAccountCommand{.rif = "V1"}), hashOf(CustomerAccountCommand{.rif = "V1"}));
    EXPECT_NE((CustomerAccountCommand{.rif = "V1"}), (CustomerAccountCommand{.rif = "V1", .holder = ""}));
}

// Commands of different types never compare equal: they cannot even be compared.
static_assert(!std::equality_comparable_with<UserLoginCommand, ValidateProfileCommand>);
// These hold at compile time: making one of these pairs comparable, for instance through an
// implicit conversion, would stop the build instead of failing a test.
static_assert(!std::equality_comparable_with<EncodeValueCommand, ServiceStatusCommand>);
static_assert(!std::equality_comparable_with<BankService, marrowgate::domain::model::FoundAccountInfo>);

TEST(CustomerAccount, TextFormListsAll23Members) {
    // Five members are set and the other 18 must print as null, so a member missing from the text
    // form shows up at once.
    const CustomerAccount account{.cuenta = "0102",
                                  .moneda = "BS ",
                                  .saldoDisponible = framework::Decimal::parse("0.00"),
                                  .operator_ = "op",
                                  .descError = "x"};
    EXPECT_EQ(to_text(account),
              "CustomerAccount(banco=null, cuenta=0102, producto=null, descProd=null, claseCta=null, tipoCta=null, "
              "moneda=BS , saldoDisponible=0.00, estatus=null, statusMe=null, titular=null, maximumPerDay=null, "
              "maximumPerTransaction=null, maximumPerMonth=null, maximumMonthlyFee=null, minimumPerTransaction=null, "
              "operator=op, phone=null, channel=null, service=null, affiliationStatus=null, codeError=null, "
              "descError=x)");
    EXPECT_NE(account, CustomerAccount{});
}

}  // namespace

// Ties the hash of a product to decimal equality, where 1.5 and 1.50 are different values.
TEST(AccountRecords, HashAgreesWithScaleSensitiveEquality) {
    auto product = [](const char* balance) {
        return marrowgate::domain::model::BankingProduct{.productNumber = "0102",
                                                         .productType = "DDA",
                                                         .balance = framework::Decimal::parse(balance),
                                                         .currency = "BS "};
    };
    EXPECT_EQ(product("1.50"), product("1.50"));
    EXPECT_EQ(hashOf(product("1.50")), hashOf(product("1.50")));
    EXPECT_NE(product("1.5"), product("1.50"));
    // Unequal values may share a hash in general, so this asks for more than equality requires:
    // the scale of the balance has to feed into the hash.
    EXPECT_NE(hashOf(product("1.5")), hashOf(product("1.50")));
}
