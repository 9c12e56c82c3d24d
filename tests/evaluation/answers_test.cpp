// Success answers of the real program: products masked or in clear, the
// answer without products, the account-cache entries and the configuration
// cache.
#include "tests/evaluation/fixture.hpp"

#include <gmock/gmock.h>

namespace tests::evaluation {
namespace {

namespace json = boost::json;
using ::testing::HasSubstr;

// Currencies chosen for the masks: "VES" and "BS " partial, "USD" total,
// "usd" and "USD " partial again (only the exact text "USD" is total).
constexpr std::string_view kAccounts =
    R"({"data":[)"
    R"({"cuenta":"01020100110000012345","tipoCta":"CTE","moneda":"VES","saldoDisponible":1234.50},)"
    R"({"cuenta":"01020100120000067890","tipoCta":"AHO","moneda":"BS ","saldoDisponible":"0.00"},)"
    R"({"cuenta":"01020200110000024680","tipoCta":"CTE","moneda":"USD","saldoDisponible":98765.43,"codeError":"E1"},)"
    R"({"cuenta":"01020200120000013579","tipoCta":"AHO","moneda":"usd","saldoDisponible":15.750,"extra":{"a":1}},)"
    R"({"cuenta":"0102030011","tipoCta":"DDA","moneda":"USD ","saldoDisponible":-1E+2}],"record":99})";

// One product as the answer gives it. Number, type and currency are compared through this struct;
// balances are compared through `balance_texts`, which keeps the digits as written.
struct Product {
    std::string number;
    std::string type;
    std::string balance;  // JSON text of the balance
    std::string currency;
};

// Partial masks keep the first and last four digits around twelve stars whatever the length, so
// the ten-digit `0102030011` becomes the twenty-character `0102************0011`. The total mask
// leaves no digit at all.
const std::vector<Product> kMasked = {
    {"0102************2345", "CTE", "1234.50", "VES"},  {"0102************7890", "AHO", "0.00", "BS "},
    {"********************", "CTE", "98765.43", "USD"}, {"0102************3579", "AHO", "15.750", "usd"},
    {"0102************0011", "DDA", "-1E+2", "USD "},
};

// Reads the products from the parsed answer, in the answer's order. A missing member or one of
// another type throws, which fails the calling test.
std::vector<Product> products_of(const Answer& answer) {
    std::vector<Product> out;
    const auto body = answer.json();
    for (const auto& p : body.at("customerPositionState").at("bankingProducts").as_array()) {
        const auto& o = p.as_object();
        // The balance has gone through the parser here, so a number such as 1234.50 need not keep
        // its trailing zero when serialized again.
        out.push_back({std::string(o.at("productNumber").as_string()), std::string(o.at("productType").as_string()),
                       json::serialize(o.at("balance")), std::string(o.at("currency").as_string())});
    }
    return out;
}

// The balance as written in the answer's text (digits as received).
std::vector<std::string> balance_texts(const std::string& body) {
    // Works on the raw text because parsing would lose the difference between 15.750 and 15.75.
    std::vector<std::string> out;
    // The search goes on one character after the last hit, so it moves forward and stops when no
    // further balance is found.
    for (auto at = body.find("\"balance\":"); at != std::string::npos; at = body.find("\"balance\":", at + 1)) {
        // Ten is the length of `"balance":` with its quotes and colon, so `start` is the first
        // character of the value.
        const auto start = at + 10;
        // A comma or a closing brace ends the value, whether or not it is the last member:
        // `"balance":1234.50,` gives `1234.50`. A value sent as a JSON string would keep its
        // quotes and so differ from the expected texts.
        out.push_back(body.substr(start, body.find_first_of(",}", start) - start));
    }
    return out;
}

class Answers : public EvaluationTest {};

TEST_F(Answers, MaskedProductsForAnApplicationThatAsksForMasking) {
    // The reply is scripted before the evaluation, which asks the accounts service while it runs.
    standin().script("customer-accounts", {.body = std::string(kAccounts)});
    Call call{.otp = "481516"};
    const auto answer = Marrowgate::standard().evaluate(call);
    ASSERT_EQ(answer.status, 200) << answer.body;
    const auto body = answer.json().as_object();
    // The whole status block is compared, so an extra member fails the test as much as a wrong one
    // does.
    EXPECT_EQ(body.at("statusResponse"),
              json::parse(R"({"status":"ok","statusCode":"200","message":"Operacion exitosa","traceId":")" +
                          call.requestId + "\"}"));
    // The service said `"record":99` but sent five accounts: the answer counts the products and
    // does not pass the received number on.
    EXPECT_EQ(body.at("customerPositionState").at("record"), 5);
    const auto products = products_of(answer);
    // Stops here when the sizes differ, since the loop indexes both lists with the same `i`.
    ASSERT_EQ(products.size(), kMasked.size());
    for (std::size_t i = 0; i < products.size(); ++i) {
        EXPECT_EQ(products[i].number, kMasked[i].number) << i;
        EXPECT_EQ(products[i].type, kMasked[i].type) << i;
        EXPECT_EQ(products[i].currency, kMasked[i].currency) << i;
    }
    // The second balance arrives as the string `"0.00"` and must leave as a bare number with both
    // decimals; `-1E+2` keeps its exponent form.
    EXPECT_EQ(balance_texts(answer.body), (std::vector<std::string>{"1234.50", "0.00", "98765.43", "15.750", "-1E+2"}))
        << answer.body;
    EXPECT_THAT(answer.headers, HasSubstr("application/json"));
}

TEST_F(Answers, ClearProductsForAnApplicationWithoutMasking) {
    // Masking belongs to the stored application, so the test stores one with it switched off and
    // names it in the call.
    store_app({.name = "CLEARAPP", .encryption = false});
    standin().script("customer-accounts", {.body = std::string(kAccounts)});
    Call call{.appId = "CLEARAPP"};
    const auto answer = Marrowgate::standard().evaluate(call);
    ASSERT_EQ(answer.status, 200) << answer.body;
    const auto products = products_of(answer);
    ASSERT_EQ(products.size(), 5u);
    // The accounts picked are one with a partial mask, the dollar one with a total mask and the
    // ten-digit one; with masking off, all three come back in full.
    EXPECT_EQ(products[0].number, "01020100110000012345");
    EXPECT_EQ(products[2].number, "01020200110000024680");
    EXPECT_EQ(products[4].number, "0102030011");
}

TEST_F(Answers, NoAccountsIsTheAnswerWithoutProducts) {
    // An empty list, a missing list and a null list must give the same answer. The second body
    // claims three records, yet the answer says 0 because there is no account to count.
    for (const std::string body : {R"({"data":[],"record":0})", R"({"record":3})", R"({"data":null})"}) {
        standin().script("customer-accounts", {.body = body});
        Call call;
        const auto answer = Marrowgate::standard().evaluate(call);
        ASSERT_EQ(answer.status, 200) << body << answer.body;
        EXPECT_EQ(
            answer.json(),
            json::parse(
                R"({"statusResponse":{"status":"ok","statusCode":"200","message":"Cliente sin productos","traceId":")" +
                call.requestId + R"("},"customerPositionState":{"record":0,"bankingProducts":[]}})"))
            << body;
        // The braces are matched literally: the logged text holds `{}` as it stands, with the
        // request id both before and after it.
        const auto out = Marrowgate::standard().await_lines(
            "[PRV RQ " + call.requestId + ": El servicio principal no devolvio cuentas para requestId {}] " +
            call.requestId);
        EXPECT_EQ(out.size(), 1u) << Marrowgate::standard().output();
        // Nothing cached for an empty list.
        EXPECT_TRUE(redis().command({"KEYS", "GetAccountsUserDataRedis*"}).elements.empty()) << body;
    }
}

// Redis returns `KEYS` in no fixed order, so the names are sorted to let a test compare them with
// a written list. No match gives an empty vector.
std::vector<std::string> keys(framework::redis::RedisPool& redis, const std::string& pattern) {
    std::vector<std::string> out;
    for (const auto& e : redis.command({"KEYS", pattern}).elements) out.push_back(*e.string());
    std::sort(out.begin(), out.end());
    return out;
}

TEST_F(Answers, CacheableItemWritesTheAccountCacheEntry) {
    standin().script("customer-accounts", {.body = std::string(kAccounts)});
    Call call{.otp = "481516", .session = "SESS-9"};
    const auto answer = Marrowgate::standard().evaluate(call);
    ASSERT_EQ(answer.status, 200) << answer.body;

    // The sid is the customer id `V12345678` followed directly by the session, with no separator.
    const std::string sid = "V12345678SESS-9";
    // This set leads from the sid to the id of its entry. The id is made at run time, so the test
    // has to find it here before it can name the other keys.
    const auto ids = redis().command({"SMEMBERS", "GetAccountsUserDataRedis:sid:" + sid}).elements;
    ASSERT_EQ(ids.size(), 1u) << keys(redis(), "*").size();
    const std::string id = *ids[0].string();
    EXPECT_FALSE(id.empty());
    // An empty id would also pass this search, which is why emptiness is ruled out first.
    EXPECT_EQ(id.find_first_not_of("0123456789"), std::string::npos) << id;
    const std::string hash = "GetAccountsUserDataRedis:" + id;
    // The exact list shows that no other key is written. It stands in sorted order: the bare name
    // first, then the digits of the id, then its `:idx` key, and `:sid:` last because letters sort
    // after digits.
    EXPECT_EQ(keys(redis(), "GetAccountsUserDataRedis*"),
              (std::vector<std::string>{"GetAccountsUserDataRedis", hash, hash + ":idx",
                                        "GetAccountsUserDataRedis:sid:" + sid}));
    EXPECT_EQ(*redis().command({"HGET", hash, "_class"}).string(), "com.ostrevo.redis.GetAccountsUserDataRedis");
    EXPECT_EQ(*redis().command({"HGET", hash, "id"}).string(), id);
    EXPECT_EQ(*redis().command({"HGET", hash, "sid"}).string(), sid);
    const std::string data = *redis().command({"HGET", hash, "data"}).string();
    // `u` and `tail` hold the text that is equal in all five items; only account, mask, currency
    // and type change.
    const std::string u = R"(,"customerId":"V12345678",)";
    const std::string tail = R"(,"otp":"481516","username":"V12345678"})";
    // The text is compared character by character, so member order and the lack of blanks are part
    // of the stored form. Two things differ from the answer: currencies lose their trailing blanks
    // (`"BS "` becomes `BS`), and the exact `USD` account is masked only in part, as
    // `0102************4680`, where the answer shows stars alone.
    EXPECT_EQ(
        data,
        "["
        R"({"sid":"V12345678SESS-9")" +
            u +
            R"("clearAccount":"01020100110000012345","maskedAccount":"0102************2345","currency":"VES","accountType":"CTE")" +
            tail +
            ","
            R"({"sid":"V12345678SESS-9")" +
            u +
            R"("clearAccount":"01020100120000067890","maskedAccount":"0102************7890","currency":"BS","accountType":"AHO")" +
            tail +
            ","
            R"({"sid":"V12345678SESS-9")" +
            u +
            R"("clearAccount":"01020200110000024680","maskedAccount":"0102************4680","currency":"USD","accountType":"CTE")" +
            tail +
            ","
            R"({"sid":"V12345678SESS-9")" +
            u +
            R"("clearAccount":"01020200120000013579","maskedAccount":"0102************3579","currency":"usd","accountType":"AHO")" +
            tail +
            ","
            R"({"sid":"V12345678SESS-9")" +
            u +
            R"("clearAccount":"0102030011","maskedAccount":"0102************0011","currency":"USD","accountType":"DDA")" +
            tail + "]");
    // The `:idx` set points back from the entry to the sid set that lists it.
    EXPECT_EQ(*redis().command({"SMEMBERS", hash + ":idx"}).elements.at(0).string(),
              "GetAccountsUserDataRedis:sid:" + sid);
    EXPECT_EQ(*redis().command({"SMEMBERS", "GetAccountsUserDataRedis"}).elements.at(0).string(), id);
    for (const auto& key : {hash, hash + ":idx", "GetAccountsUserDataRedis:sid:" + sid}) {
        // Entries live 300 seconds. The lower bound allows for the few seconds that may pass
        // between the write and this check; a key without expiry would give -1 and a missing one
        // -2, and both fail.
        const auto ttl = redis().command({"TTL", key}).as_integer();
        EXPECT_GT(ttl, 290) << key;
        EXPECT_LE(ttl, 300) << key;
    }
    // In Redis -1 means that the key exists and does not expire: the set of all ids outlives the
    // entries it lists.
    EXPECT_EQ(redis().command({"TTL", "GetAccountsUserDataRedis"}).as_integer(), -1);
    EXPECT_EQ(
        Marrowgate::standard().await_lines("[PRV RQ: " + call.requestId + "] Guardando 5 cuentas en cache").size(), 1u);

    // A second evaluation of the same sid, without a one-time password, rewrites the list of that entry.
    store_app(
        {.name = "NOOTP", .rules = only_steps({"serviceStatus", "getUserLogin", "encodeValue", "validateProfile"})});
    // A single account with a number not used before, so its presence in the entry proves that the
    // data was written anew.
    standin().script(
        "customer-accounts",
        {.body = R"({"data":[{"cuenta":"01029999999999999999","tipoCta":"CTE","moneda":"VES","saldoDisponible":1}]})"});
    // Same customer and session, hence the same sid, but another application whose rules name four
    // steps and no one-time password.
    Call again{.appId = "NOOTP", .otp = std::nullopt, .session = "SESS-9"};
    ASSERT_EQ(Marrowgate::standard().evaluate(again).status, 200);
    // Still one id in the sid set: the second evaluation reuses the entry and adds none beside it.
    EXPECT_EQ(redis().command({"SMEMBERS", "GetAccountsUserDataRedis:sid:" + sid}).elements.size(), 1u);
    // Reads the hash found after the first evaluation, so the rewrite happened in place. Without a
    // password the member stays in the text as `"otp":null`.
    EXPECT_THAT(
        *redis().command({"HGET", hash, "data"}).string(),
        HasSubstr(
            R"("clearAccount":"01029999999999999999","maskedAccount":"0102************9999","currency":"VES","accountType":"CTE","otp":null)"));
}

TEST_F(Answers, ItemNotCacheableWritesNoAccountCache) {
    // The application has the general item alone, built with `false`, so whatever type the call
    // has ends up at this item.
    store_app({.name = "NOCACHE", .items = R"({"all":)" + item_json(false) + "}"});
    Call call{.appId = "NOCACHE"};
    const auto answer = Marrowgate::standard().evaluate(call);
    ASSERT_EQ(answer.status, 200) << answer.body;
    // The answer still has its five products, so leaving out the cache changes nothing for the
    // caller.
    EXPECT_EQ(answer.json().at("customerPositionState").at("record"), 5);
    EXPECT_TRUE(keys(redis(), "GetAccountsUserDataRedis*").empty());
    // The start of the text is enough here: a line about saving any number of accounts would be a
    // failure.
    EXPECT_TRUE(Marrowgate::standard().lines("[PRV RQ: " + call.requestId + "] Guardando").empty());
}

// Aliases choose the item: the accounts service receives the chosen item's filters.
struct ItemCase {
    // Type letter sent in the call. It picks the item and also stands at the front of the `rif`.
    std::string idType;
    std::string expectedBank;  // bankCode the accounts service receives
    std::string logLine;
    // GoogleTest prints the parameter through this operator when a case fails.
    friend std::ostream& operator<<(std::ostream& out, const ItemCase& c) { return out << "type " << c.idType; }
};

// The fixture does not take parameters by itself, so the parameter interface is added beside it.
class ItemChoice : public EvaluationTest, public ::testing::WithParamInterface<ItemCase> {};

TEST_P(ItemChoice, AccountsAreAskedWithTheChosenItem) {
    // The key of an item is the application name, an underscore and the type after its alias. Each
    // item carries its own bank code, so the code that reaches the accounts service tells which
    // one was chosen.
    store_app({.name = "ITEMS",
               .aliases = R"({"E":"V","P":null})",
               .items = R"({"ITEMS_V":)" + item_json(true, "0V") + R"(,"ITEMS_J":)" + item_json(false, "0J") +
                        R"(,"all":)" + item_json(true, "0A") + "}"});
    Call call{.appId = "ITEMS", .idType = GetParam().idType};
    const auto answer = Marrowgate::standard().evaluate(call);
    ASSERT_EQ(answer.status, 200) << answer.body;
    // Requests are picked out by request id, so calls made by other tests do not count.
    const auto seen = received("customer-accounts", call.requestId);
    ASSERT_EQ(seen.size(), 1u);
    const auto sent = json::parse(seen[0].body).as_object();
    EXPECT_EQ(sent.at("bankCode"), json::string(GetParam().expectedBank));
    // The alias works on the item choice only: type `E` uses the item of `V` but is still sent as
    // `E12345678`.
    EXPECT_EQ(sent.at("rif"), json::string(GetParam().idType + "12345678"));
    EXPECT_EQ(Marrowgate::standard().await_lines("[PRV RQ: " + call.requestId + "] " + GetParam().logLine).size(), 1u)
        << Marrowgate::standard().output();
}

// `E` becomes `V` and finds `ITEMS_V`; `J` has no alias and finds `ITEMS_J`; `X` has neither alias
// nor item and falls back to `all`. `P` has a null alias, which is looked up as the text `null` in
// `ITEMS_null`, finds nothing there and ends at `all` too.
INSTANTIATE_TEST_SUITE_P(Aliases, ItemChoice,
                         ::testing::Values(ItemCase{"E", "0V", "Configuracion encontrada (Especifica): ITEMS_V"},
                                           ItemCase{"J", "0J", "Configuracion encontrada (Especifica): ITEMS_J"},
                                           ItemCase{"X", "0A", "Configuracion encontrada (General): all"},
                                           ItemCase{"P", "0A", "Buscando ConfigItem con KEY: ITEMS_null"}));

}  // namespace
}  // namespace tests::evaluation

namespace tests::evaluation {
namespace {

// Accounts the masks cannot handle: the product masks fail the request, the
// cache records only their best-effort step.
struct AccountCase {
    std::string name;
    std::string account;  // JSON of one item
    bool encryption;
    // Status of the HTTP answer; `statusCode` below is the text inside its body.
    int http;
    std::string statusCode;
    std::string message;
    bool cacheLine;  // the cache step's error line, and nothing cached
    // Empty by default, which means that no failure line is checked for the case.
    std::string failureLine = {};
    friend std::ostream& operator<<(std::ostream& out, const AccountCase& c) { return out << c.name; }
};

class AccountEdges : public EvaluationTest, public ::testing::WithParamInterface<AccountCase> {};

TEST_P(AccountEdges, AnswerAndCache) {
    const auto& c = GetParam();
    // Each masking setting has its own application name, so an application is stored with the same
    // flag in all the cases that use it.
    const std::string app = std::string(c.encryption ? "EDGEMASK" : "EDGECLEAR");
    store_app({.name = app, .encryption = c.encryption});
    // The case's text is pasted between the brackets as it is, so it may hold more than one item:
    // `NullItem` adds `,null` after its account and thereby makes `data[1]`.
    standin().script("customer-accounts", {.body = R"({"data":[)" + c.account + "]}"});
    Call call{.appId = app};
    auto& mg = Marrowgate::standard();
    const auto answer = mg.evaluate(call);
    ASSERT_EQ(answer.status, c.http) << answer.body << mg.shown(call.requestId);
    EXPECT_EQ(answer.status_member("statusCode"), c.statusCode);
    EXPECT_EQ(answer.status_member("message"), c.message);
    // The failed cache step leaves the answer at its expected status, logs one line and writes no
    // key at all, not even an index.
    if (c.cacheLine) {
        EXPECT_EQ(mg.await_lines("[ERROR: " + call.requestId +
                                 "] Error al intentar guardar en Redis para el sid V12345678SES01. ")
                      .size(),
                  1u)
            << testing::PrintToString(mg.lines(call.requestId));
        EXPECT_TRUE(redis().command({"KEYS", "GetAccountsUserDataRedis*"}).elements.empty());
    }
    // A successful evaluation still sends its security trace, even when the cache step failed. The
    // check waits for it, because the trace need not arrive before the answer.
    if (c.http == 200) {
        EXPECT_EQ(await_received("register-security", call.requestId).size(), 1u);
    }
    if (!c.failureLine.empty()) {
        EXPECT_EQ(mg.await_lines("[ERROR: " + call.requestId + "] " + c.failureLine).size(), 1u)
            << mg.shown(call.requestId);
    }
}

// With masking off the number is not masked for the answer, but the cache entry always holds a
// partial mask, so `123` fails there alone. The dollar account `12` passes the total mask and
// fails the cache's partial one. With masking on, `123` already fails as a product and gives 500,
// and a missing number gives 400.
INSTANTIATE_TEST_SUITE_P(
    Evaluation, AccountEdges,
    ::testing::Values(
        AccountCase{"ShortNumberInClear", R"({"cuenta":"123","tipoCta":"CTE","moneda":"VES","saldoDisponible":1})",
                    false, 200, "200", "Operacion exitosa", true},
        AccountCase{"ShortDollarNumberMaskedTotally",
                    R"({"cuenta":"12","tipoCta":"CTE","moneda":"USD","saldoDisponible":1})", true, 200, "200",
                    "Operacion exitosa", true},
        AccountCase{"NoCurrencyInClear", R"({"cuenta":"01020100110000012345","tipoCta":"CTE","saldoDisponible":1})",
                    false, 200, "200", "Operacion exitosa", true},
        AccountCase{"NoNumberInClear", R"({"tipoCta":"CTE","moneda":"VES","saldoDisponible":1})", false, 200, "200",
                    "Operacion exitosa", true},
        AccountCase{"ShortNumberMasked", R"({"cuenta":"123","tipoCta":"CTE","moneda":"VES","saldoDisponible":1})", true,
                    500, "500", "Uso interno", false},
        AccountCase{"NoNumberMasked", R"({"tipoCta":"CTE","moneda":"VES","saldoDisponible":1})", true, 400, "400",
                    "Solicitud invalida", false},
        // A null item is no account: the accounts client's failure.
        AccountCase{
            "NullItem", R"({"cuenta":"01020100110000012345","moneda":"VES"},null)", true, 503, "503",
            "Incidencia con la resolución de CI", false,
            "Error de comunicacion con el servicio de thistlebay: expected an account, found null at 'data[1]'"},
        AccountCase{"NullItemInClear", R"(null)", false, 503, "503", "Incidencia con la resolución de CI", false,
                    "Error de comunicacion con el servicio de thistlebay: "}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace tests::evaluation
