/*
 * Produces repeatable random values from a 64-bit state and gathers a check's failures; a check's
 * seed depends only on the run's seed and its full name, not on which checks ran before it.
 */
#include "host/validator/check.h"

namespace kerrow::validator {

uint64_t Rng::next() {
    // splitmix64: every seed, 0 included, gives a full-period stream.
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

int32_t Rng::range(int32_t lo, int32_t hi) {
    // Widened first, since hi - lo may not fit in 32 bits. For -30 .. 30 the span is 61 and the
    // remainder 0 .. 60. lo must not exceed hi.
    const auto span = static_cast<uint64_t>(static_cast<int64_t>(hi) - lo) + 1;
    return static_cast<int32_t>(lo + static_cast<int64_t>(next() % span));
}

float Rng::between(float lo, float hi) {
    return static_cast<float>(lo + (static_cast<double>(hi) - lo) * unit());
}

void CheckContext::fail(const std::string& message) {
    if (failureCount_ < kKeptFailures) {
        failures_.push_back(message);
    }
    // Counted past the kept ones too, so failureCount is the full number.
    ++failureCount_;
}

uint64_t checkSeed(uint64_t runSeed, const Check& check) {
    // FNV-1a of the full name, mixed into the run's seed.
    uint64_t hash = 0xCBF29CE484222325ull;
    for (std::string_view part : {check.group, std::string_view("/"), check.name}) {
        for (char c : part) {
            hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001B3ull;
        }
    }
    Rng mix(runSeed ^ hash);
    return mix.next();
}

} // namespace kerrow::validator
