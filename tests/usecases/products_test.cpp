// Account retrieval: products, masking, the best-effort cache write on a real
// Redis, and the failures that pass or are absorbed.
#include "tests/usecases/servers.hpp"

#include "marrowgate/application/service/account_service.hpp"
#include "marrowgate/application/usecase/customer_product_use_case.hpp"

#include "common/repository/user_account_redis_repository.hpp"
#include "framework/failures.hpp"
#include "framework/json/json.hpp"

namespace {

// A cached record as other programs read it (the model only views its sid).
struct StoredAccount {
    std::optional<std::string> sid, customerId, clearAccount, maskedAccount, currency, accountType, otp, username;
};
// Makes the members visible to the JSON reader by name. It must list each field to be read and
// stand in the same namespace as the struct.
BOOST_DESCRIBE_STRUCT(StoredAccount, (),
                      (sid, customerId, clearAccount, maskedAccount, currency, accountType, otp, username))

using namespace tests::usecases;
using common::repository::UserAccountRedisRepository;
using marrowgate::application::service::AccountService;
using marrowgate::application::usecase::CustomerProductUseCase;
using spdlog::level::debug;
using spdlog::level::err;
using spdlog::level::info;
using Lines = std::vector<std::pair<spdlog::level::level_enum, std::string>>;

constexpr const char* kUseCase = "application.usecase.CustomerProductUseCase";
constexpr const char* kService = "application.service.AccountService";

// Number and currency are optional so that cases can leave one out; type and balance are fixed,
// and the type "CTE" is what the product checks expect.
model::CustomerAccount account(std::optional<std::string> number, std::optional<std::string> currency) {
    model::CustomerAccount a;
    a.cuenta = std::move(number);
    a.moneda = std::move(currency);
    a.tipoCta = "CTE";
    a.saldoDisponible = framework::Decimal::parse("10.50");
    return a;
}

// Joins a fake accounts source to a real Redis, so a test sets the downstream answer with
// `answer`, calls `run`, and then inspects the products, the log lines and the stored keys.
class CustomerProduct : public RedisSuite {
protected:
    std::shared_ptr<FakeAccountsPort> port = std::make_shared<FakeAccountsPort>();
    model::AccountClientContext ctx = context();

    // The repositories and services of the use cases made so far; each use case holds references to its own.
    std::vector<std::unique_ptr<UserAccountRedisRepository>> repositories;
    // Held by pointer because growing a vector moves its elements: the objects stay put and the
    // references to them remain valid. Declared after the repositories, so the services are
    // destroyed first.
    std::vector<std::unique_ptr<AccountService>> services;

    // `ttl` is the configured lifetime in seconds. `redisDown` swaps in the failing client for the
    // cache write, while `cached` and `sidTtl` keep reading from the working one.
    CustomerProductUseCase useCase(std::int64_t ttl = 300, bool redisDown = false) {
        framework::redis::RedisClient& client = redisDown ? *down_ : *redis_;
        repositories.push_back(std::make_unique<UserAccountRedisRepository>(client));
        services.push_back(std::make_unique<AccountService>(*repositories.back()));
        return CustomerProductUseCase(*port, *services.back(), ttl);
    }
    // Only the encryption flag of the configuration is set, and the request id is fixed to "rq-1",
    // which the expected log lines repeat.
    std::vector<model::BankingProduct> run(CustomerProductUseCase& uc, bool encrypt, bool cacheable,
                                           std::optional<std::string> otp = std::nullopt) {
        model::AppConfiguration config;
        config.encryptionData = encrypt;
        return uc.execute({.rif = ctx.finalCustomerId}, ctx, config, otp, cacheable, "rq-1");
    }
    void answer(std::vector<model::CustomerAccount> accounts) {
        // The list is captured by value because the lambda outlives this call.
        port->answer = [accounts](auto&, auto&) { return accounts; };
    }
    // The cached list of the context's sid, empty when there is none.
    std::vector<StoredAccount> cached() const {
        // Follows the stored layout in two steps: the set under the sid key holds record ids, and
        // the hash of an id keeps the whole account list as JSON in its "data" field. Only the
        // first id is read, so the result is complete when the sid has a single one.
        const auto ids = redis_->command({"SMEMBERS", UserAccountRedisRepository::sidKey(ctx.redisKey)}).elements;
        if (ids.empty()) return {};
        const auto data =
            redis_->command({"HGET", UserAccountRedisRepository::hashKey(*ids.front().string()), "data"}).string();
        return framework::json::read<std::vector<StoredAccount>>(*data);
    }
    std::int64_t sidTtl() const {
        // Redis answers with a negative number for a missing key or one without expiry, and both
        // fail the lower bound checked by the caller.
        return redis_->command({"TTL", UserAccountRedisRepository::sidKey(ctx.redisKey)}).as_integer();
    }
    // The tests expect this pair around each run, including those that end in an exception.
    const Line start{debug, "[PRV RQ: rq-1] Iniciando caso de uso: thistlebay"};
    const Line end{debug, "[PRV RQ: rq-1] Finalizado caso de uso: thistlebay"};
};

TEST_F(CustomerProduct, NoAccountsGiveNoProductsAndNothingCached) {
    answer({});
    auto uc = useCase();
    EXPECT_TRUE(run(uc, true, true).empty());
    EXPECT_EQ(port->commands.back().rif, ctx.finalCustomerId);
    EXPECT_EQ(
        lines(kUseCase),
        (Lines{start, {info, "[PRV RQ rq-1: El servicio principal no devolvio cuentas para requestId {}] rq-1"}, end}));
    // The use case stops before calling the account service, although the item is cacheable.
    EXPECT_TRUE(lines(kService).empty());
    EXPECT_TRUE(keys().empty());
}

TEST_F(CustomerProduct, MaskingFollowsTheApplicationAndCurrency) {
    answer({account("01020000000000000001", "BS "), account("01020000000000000002", "USD"),
            account("01020000000000000003", "usd"), account("01020000000000000004", "USD ")});
    struct Case {
        bool encrypt;
        std::vector<std::string> numbers;
    };
    // Without encryption the numbers pass unchanged. With it, exactly "USD" hides all 20 digits,
    // while other currencies, including "usd" and "USD " with a trailing blank, keep the first and
    // last four around twelve stars.
    const Case cases[] = {
        {false, {"01020000000000000001", "01020000000000000002", "01020000000000000003", "01020000000000000004"}},
        {true, {"0102************0001", "********************", "0102************0003", "0102************0004"}},
    };
    auto uc = useCase();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.encrypt);
        const auto products = run(uc, c.encrypt, false);
        ASSERT_EQ(products.size(), c.numbers.size());
        for (std::size_t i = 0; i < products.size(); ++i) {
            EXPECT_EQ(products[i].productNumber, c.numbers[i]);
            EXPECT_EQ(products[i].productType, "CTE");
        }
        // The product keeps the currency as received, trailing blank included; the cached record
        // is trimmed instead.
        EXPECT_EQ(products[0].currency, "BS ");
    }
    // Not cacheable: no cache line, nothing in Redis.
    EXPECT_EQ(lines(kUseCase), (Lines{start, end, start, end}));
    EXPECT_TRUE(keys().empty());
}

TEST_F(CustomerProduct, CacheableItemWritesTheRecordsWithTheSettingTtl) {
    answer({account("01020000000000000001", "BS "), account("01020000000000000002", "USD")});
    struct Case {
        std::int64_t ttl, expected;
        std::optional<std::string> otp;
    };
    // The first case keeps its 600 seconds and carries a one-time password; the second has a
    // lifetime of 0, which becomes 300, and no password.
    for (const auto& c : {Case{600, 600, "918273"}, Case{0, 300, std::nullopt}}) {
        SCOPED_TRACE(c.ttl);
        // Removes the first case's entry, so the records and the lifetime read below belong to the
        // current one.
        redis_->command({"FLUSHALL"});
        capture_.clear();
        auto uc = useCase(c.ttl);
        const auto products = run(uc, false, true, c.otp);
        EXPECT_EQ(products[0].productNumber, "01020000000000000001");
        const auto records = cached();
        // Asserted because both records are indexed below.
        ASSERT_EQ(records.size(), 2u);
        // Encryption is off, so the products show clear numbers, yet each record holds the clear
        // and the masked form side by side.
        EXPECT_EQ(records[0].clearAccount, "01020000000000000001");
        EXPECT_EQ(records[0].maskedAccount, "0102************0001");
        EXPECT_EQ(records[0].currency, "BS");
        // Checked on the second record to show that the password, sid and customer are not written
        // to the first alone.
        EXPECT_EQ(records[1].otp, c.otp);
        EXPECT_EQ(records[1].sid, ctx.redisKey);
        EXPECT_EQ(records[1].customerId, ctx.finalCustomerId);
        EXPECT_LE(sidTtl(), c.expected);
        // Allows a few seconds of countdown: for 600, a value from 596 to 600 passes.
        EXPECT_GT(sidTtl(), c.expected - 5);
        EXPECT_EQ(lines(kUseCase), (Lines{start, {info, "[PRV RQ: rq-1] Guardando 2 cuentas en cache"}, end}));
        EXPECT_EQ(lines(kService),
                  (Lines{{info, "[PRV RQ rq-1: Iniciando guardado en Redis para el sid] " + ctx.redisKey},
                         {info, "[PRV RQ rq-1: Guardado exitoso en Redis para el sid] " + ctx.redisKey}}));
        // The one-time password is stored for the readers of the cache, never logged.
        EXPECT_EQ(capture_.count("918273"), 0u);
    }
}

TEST_F(CustomerProduct, CacheFailuresNeverChangeTheAnswer) {
    struct Case {
        const char* name;
        std::vector<model::CustomerAccount> accounts;
        bool redisDown;
        std::string reason;  // start of the failure's message in the error line
        bool countLine;      // the records were built
    };
    // With Redis down the records are built and only the write fails. In the other two cases
    // building them fails, so the write is never started: in the second, one number of 3
    // characters is enough to leave the valid account uncached as well. An empty reason accepts
    // any message.
    const Case cases[] = {
        {"RedisDown", {account("01020000000000000001", "BS ")}, true, "", true},
        {"NumberTooShortToMask",
         {account("01020000000000000001", "BS "), account("012", "BS")},
         false,
         "Account number has 3",
         false},
        {"NoCurrency", {account("01020000000000000001", std::nullopt)}, false, "La cuenta no tiene moneda", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        capture_.clear();
        answer(c.accounts);
        auto uc = useCase(300, c.redisDown);
        // Encryption is off, so the short number needs no mask in the answer, and just the cache
        // record, which always has one, fails.
        const auto products = run(uc, false, true);
        ASSERT_EQ(products.size(), c.accounts.size());
        EXPECT_EQ(products[0].productNumber, "01020000000000000001");
        EXPECT_TRUE(keys().empty());
        const auto service = lines(kService);
        ASSERT_FALSE(service.empty());
        EXPECT_EQ(service.back().first, err);
        const std::string head = "[ERROR: rq-1] Error al intentar guardar en Redis para el sid " + ctx.redisKey + ". ";
        // Compares only as far as the known text reaches; the rest of the message is left open.
        EXPECT_EQ(service.back().second.substr(0, head.size() + c.reason.size()), head + c.reason);
        // Two lines are the start of the write and its error; a failure while building the records
        // leaves the error alone.
        EXPECT_EQ(service.size(), c.countLine ? 2u : 1u);
        EXPECT_EQ(lines(kUseCase).back(), end);
        // The count of accounts is logged only once the records exist, between the start and end
        // lines.
        EXPECT_EQ(lines(kUseCase).size(), c.countLine ? 3u : 2u);
    }
}

TEST_F(CustomerProduct, ProductFailuresAndDownstreamFailuresPassOn) {
    // With masking on, a number too short for the partial mask fails the request.
    answer({account("012", "BS")});
    auto uc = useCase();
    // The counterpart to the cache failures: here the mask belongs to the answer itself, so the
    // exception reaches the caller, and it does so before anything is cached.
    EXPECT_THROW(run(uc, true, true), framework::IndexRangeError);
    EXPECT_EQ(lines(kUseCase), (Lines{start, end}));
    EXPECT_TRUE(keys().empty());

    for (auto f : {Failure::Gateway, Failure::Communication, Failure::Other}) {
        SCOPED_TRACE(name(f));
        capture_.clear();
        // The return type is spelled out, and a return follows `raise`, so that the lambda fits
        // the port's signature though it is meant to throw.
        port->answer = [f](auto&, auto&) -> std::vector<model::CustomerAccount> {
            raise(f);
            return {};
        };
        EXPECT_ANY_THROW(run(uc, false, true));
        Lines expected{start};
        // Gateway and communication failures add an error line; any other failure passes through
        // without one. The end line follows in both cases.
        if (f != Failure::Other)
            expected.push_back({err, "[ERROR: rq-1] Fallo la comunicacion con el servicio de thistlebay"});
        expected.push_back(end);
        EXPECT_EQ(lines(kUseCase), expected);
    }
}

TEST_F(CustomerProduct, AccountServiceSkipsAnEmptyList) {
    UserAccountRedisRepository repository(*redis_);
    AccountService service(repository);
    // Calls the service directly, because the use case does not reach it with an empty list. The
    // start line is logged before the list is examined, so it precedes the warning.
    service.saveAccounts("rq-1", "S1", {}, 300);
    EXPECT_EQ(
        lines(kService),
        (Lines{{info, "[PRV RQ rq-1: Iniciando guardado en Redis para el sid] S1"},
               {spdlog::level::warn,
                "[PRV RQ: rq-1] Se intento guardar una lista de cuentas vacia o nula. No se realiza la operacion."}}));
    EXPECT_TRUE(keys().empty());
}

}  // namespace
