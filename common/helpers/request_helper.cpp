/*
 * Produces random identifiers from two sources. randomAlphanumeric() draws from a generator kept
 * per thread, which asks the kernel for bytes only to seed itself, while generateNumericUUID()
 * takes fresh kernel bytes on each call. Both rely on fill_random(), so a failing getrandom
 * surfaces as std::system_error.
 */
#include "common/helpers/request_helper.hpp"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <random>
#include "framework/failures.hpp"

#include <stdexcept>
#include <system_error>

namespace common::helpers {
namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

void fill_random(void* out, std::size_t size) {
    auto* bytes = static_cast<unsigned char*>(out);
    // getrandom may deliver fewer bytes than asked, so the loop advances by what it got; a call
    // interrupted by a signal is simply repeated.
    while (size > 0) {
        ssize_t got = ::getrandom(bytes, size, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            throw std::system_error(errno, std::generic_category(), "getrandom");
        }
        bytes += got;
        size -= static_cast<std::size_t>(got);
    }
}

// Per-thread generator, seeded independently from the system source; no lock.
std::mt19937_64& thread_generator() {
    // Seeded on the thread's first use. If seeding throws, the generator stays uninitialized and
    // the next call tries again.
    thread_local std::mt19937_64 generator = [] {
        std::array<std::uint32_t, 8> seed{};
        fill_random(seed.data(), sizeof(seed));
        std::seed_seq seq(seed.begin(), seed.end());
        return std::mt19937_64(seq);
    }();
    return generator;
}

}  // namespace

std::string RequestHelper::randomAlphanumeric(long long count) {
    if (count < 0) throw framework::InvalidArgumentError("count must not be negative: " + std::to_string(count));
    auto& generator = thread_generator();
    // Both ends of the distribution are inclusive, hence the size minus one.
    std::uniform_int_distribution<int> index(0, static_cast<int>(kAlphabet.size()) - 1);
    std::string out;
    out.resize(static_cast<std::size_t>(count));
    for (auto& c : out) c = kAlphabet[static_cast<std::size_t>(index(generator))];
    return out;
}

std::string RequestHelper::generateNumericUUID() {
    std::array<unsigned char, 16> uuid{};
    fill_random(uuid.data(), uuid.size());
    uuid[6] = static_cast<unsigned char>((uuid[6] & 0x0F) | 0x40);  // version 4
    uuid[8] = static_cast<unsigned char>((uuid[8] & 0x3F) | 0x80);  // RFC variant
    std::uint64_t high = 0;
    // Joins the first eight bytes with the most significant first, whatever the machine's byte
    // order.
    for (int i = 0; i < 8; ++i) high = (high << 8) | uuid[static_cast<std::size_t>(i)];
    // Read as signed; the version bits exclude INT64_MIN, so the magnitude fits.
    auto value = static_cast<std::int64_t>(high);
    // For example, 0xFFFFFFFFFFFF4FFF reads as -45057 and is returned as "45057".
    std::uint64_t magnitude = value < 0 ? static_cast<std::uint64_t>(-value) : static_cast<std::uint64_t>(value);
    return std::to_string(magnitude);
}

}  // namespace common::helpers
