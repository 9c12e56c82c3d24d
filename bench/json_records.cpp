// Reading and writing the evaluation body and a 20-account answer of the
// accounts service through the shared JSON reader and writer.
#include "marrowgate/domain/model/customer_request.hpp"
#include "marrowgate/infrastructure/client/accounts/dto/respone/customer_account_response.hpp"

#include "framework/json/json.hpp"

#include <benchmark/benchmark.h>
#include <boost/json.hpp>

#include <string>

namespace {

using marrowgate::domain::model::CustomerRequest;
using marrowgate::infrastructure::client::accounts::dto::respone::CustomerAccountResponse;

// The adjacent literals join into one compact JSON line, the input of both request benchmarks.
const std::string kRequest =
    R"({"customerPositionState":{"customerReference":{"customerIdType":"V","customerId":"12345678"}},)"
    R"("device":{"deviceType":"MOBILE","deviceDescription":"Android 14","deviceIp":"190.202.1.10",)"
    R"("deviceSessionReference":"a8f3c2d1-5e6b-4c7a-9d8e-0f1a2b3c4d5e"},)"
    R"("tokenAssignmentInstance":{"tokenIdentificationCode":"123456"}})";

// Builds an answer whose rows differ only in the number 10 + i, which ends both the account number
// and the whole part of the balance: row 0 gets a cuenta ending in 10 and a saldoDisponible of
// 1510.50, row 19 gets 29 and 1529.50. Rows are equally long up to a count of 90; beyond that the
// number takes three digits.
std::string accountList(int count) {
    std::string json = R"({"data":[)";
    for (int i = 0; i < count; ++i) {
        if (i > 0) json += ',';
        const std::string n = std::to_string(10 + i);
        json +=
            R"({"banco":"0102","cuenta":"010200000000000000)" + n +
            R"(","producto":"CTE","descProd":"CUENTA CORRIENTE",)"
            R"("claseCta":"C","tipoCta":"DDA","moneda":"BS ","saldoDisponible":15)" +
            n +
            R"(.50,"estatus":"A",)"
            R"("statusMe":"ACT","titular":"TIT","maximumPerDay":5000.00,"maximumPerTransaction":1000.00,)"
            R"("maximumPerMonth":"50000.00","maximumMonthlyFee":0.00,"minimumPerTransaction":1.00,"operator":"MOV",)"
            R"("phone":"04141234567","channel":"APP","service":"P2P","affiliationStatus":"A","codeError":null,)"
            R"("descError":null})";
    }
    // The record member repeats the number of rows; a count of 0 gives an empty data array and
    // record 0.
    json += R"(],"record":)" + std::to_string(count) + "}";
    return json;
}

void ReadCustomerRequest(benchmark::State& state) {
    for (auto _ : state) {
        auto request = framework::json::read<CustomerRequest>(kRequest);
        // Marks the result as used, so the optimiser cannot drop the read being timed.
        benchmark::DoNotOptimize(request);
    }
    // Iterations times input size lets the library report the JSON bytes read per second.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kRequest.size()));
}
BENCHMARK(ReadCustomerRequest);

void WriteCustomerRequest(benchmark::State& state) {
    // Read once outside the loop, so that only the writing is timed.
    const auto request = framework::json::read<CustomerRequest>(kRequest);
    for (auto _ : state) {
        auto json = framework::json::write(request);
        benchmark::DoNotOptimize(json);
    }
}
BENCHMARK(WriteCustomerRequest);

void ReadAccountList(benchmark::State& state) {
    // The text is built before the loop, which keeps the string concatenation out of the measured
    // time.
    const std::string json = accountList(20);
    for (auto _ : state) {
        auto answer = framework::json::read<CustomerAccountResponse>(json);
        benchmark::DoNotOptimize(answer);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * json.size()));
}
BENCHMARK(ReadAccountList);

void WriteAccountList(benchmark::State& state) {
    // The object to write comes from the same 20 rows that ReadAccountList parses, so the two
    // figures describe one payload.
    const auto answer = framework::json::read<CustomerAccountResponse>(accountList(20));
    for (auto _ : state) {
        auto json = framework::json::write(answer);
        benchmark::DoNotOptimize(json);
    }
}
BENCHMARK(WriteAccountList);

// Baseline for the machine: Boost.JSON alone parsing and serialising the same list.
void BaselineBoostJsonAccountList(benchmark::State& state) {
    // Each iteration both parses and serialises, so its time compares with ReadAccountList and
    // WriteAccountList added together, not with either alone.
    const std::string json = accountList(20);
    for (auto _ : state) {
        auto value = boost::json::parse(json);
        auto text = boost::json::serialize(value);
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(BaselineBoostJsonAccountList);

}  // namespace

BENCHMARK_MAIN();
