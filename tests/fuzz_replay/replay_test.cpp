// Every kept fuzz input (tests/fuzz_corpus/<target>/: seeds, what the fuzzer
// found interesting, and every input that once crashed a target) through
// every fuzz target, in the normal build, so the suite's sanitizer runs check
// them. A target's broken promise or any failure escaping it fails the case.
#define FUZZ_REPLAY 1
#include "marrowgate/domain/model/customer_request.hpp"  // the targets use marrowgate's core

// Every target file defines the same entry function, so each is renamed by the macro while it is
// included; otherwise the second definition would not compile. FUZZ_REPLAY has to be defined
// before the first of them, because it makes fuzz_support::fault throw instead of trap.
#define LLVMFuzzerTestOneInput replay_json_customer_request
#include "tests/fuzz_targets/json_customer_request.cc"
#undef LLVMFuzzerTestOneInput
#define LLVMFuzzerTestOneInput replay_json_answers
#include "tests/fuzz_targets/json_answers.cc"
#undef LLVMFuzzerTestOneInput
#define LLVMFuzzerTestOneInput replay_settings
#include "tests/fuzz_targets/settings.cc"
#undef LLVMFuzzerTestOneInput
#define LLVMFuzzerTestOneInput replay_error_table
#include "tests/fuzz_targets/error_table.cc"
#undef LLVMFuzzerTestOneInput
#define LLVMFuzzerTestOneInput replay_xml_reader
#include "tests/fuzz_targets/xml_reader.cc"
#undef LLVMFuzzerTestOneInput
// This target keeps its server in a function-local static, so all inputs replayed in one run of
// the program go to the same server.
#define LLVMFuzzerTestOneInput replay_http_server
#include "tests/fuzz_targets/http_server.cc"
#undef LLVMFuzzerTestOneInput
#define LLVMFuzzerTestOneInput replay_json_fennelport
#include "tests/fuzz_targets/json_fennelport.cc"
#undef LLVMFuzzerTestOneInput

#include <gtest/gtest.h>

#include <algorithm>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The name serves both as the corpus folder and as the suffix of the test name.
struct Target {
    const char* name;
    int (*run)(const std::uint8_t*, std::size_t);
};

// A new target needs its include block above and a row here, with a name equal to its folder under
// tests/fuzz_corpus.
const Target targets[] = {
    {"json_customer_request", replay_json_customer_request},
    {"json_answers", replay_json_answers},
    {"settings", replay_settings},
    {"error_table", replay_error_table},
    {"xml_reader", replay_xml_reader},
    {"http_server", replay_http_server},
    {"json_fennelport", replay_json_fennelport},
};

const fs::path corpus_root = fs::path(TEST_SOURCE_DIR) / "tests" / "fuzz_corpus";

// A missing folder gives an empty list instead of an exception. Subfolders are not entered.
// Sorting fixes the replay order, which directory_iterator leaves unspecified.
std::vector<fs::path> files_under(const fs::path& folder) {
    std::vector<fs::path> files;
    if (fs::is_directory(folder))
        for (const auto& entry : fs::directory_iterator(folder))
            if (entry.is_regular_file()) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

std::string bytes_of(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class FuzzReplay : public ::testing::TestWithParam<Target> {};

// Runs one target over the inputs of all the folders, not just its own, so bytes found with one
// parser are tried on the others too.
TEST_P(FuzzReplay, EveryKeptInputPasses) {
    const Target& target = GetParam();
    // Without this check, a missing or misnamed folder would leave the target without inputs of
    // its own and go unnoticed.
    ASSERT_FALSE(files_under(corpus_root / target.name).empty()) << "no kept inputs for " << target.name;
    for (const auto& folder : targets) {
        for (const auto& file : files_under(corpus_root / folder.name)) {
            const std::string bytes = bytes_of(file);
            try {
                // The return value is not looked at; a target reports a broken promise by
                // throwing. An empty file is passed as a valid pointer with size 0.
                target.run(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
            } catch (const std::exception& e) {
                // ADD_FAILURE does not end the test, so the remaining inputs still run. A Fault
                // lands here as well, since it derives from std::logic_error.
                ADD_FAILURE() << target.name << " on " << fs::relative(file, corpus_root).string() << ": " << e.what();
            } catch (...) {
                ADD_FAILURE() << target.name << " on " << fs::relative(file, corpus_root).string()
                              << ": unknown failure";
            }
        }
    }
}

// The generator names the cases after their targets, as in
// Targets/FuzzReplay.EveryKeptInputPasses/xml_reader, so one can be picked with a filter.
INSTANTIATE_TEST_SUITE_P(Targets, FuzzReplay, ::testing::ValuesIn(targets),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
