#pragma once
// Tables, inputs and routines shared by the fast path's tests, and the bit-for-bit comparison
// with the one-sample reference.

#include "shaper/round_downward.h"
#include "shaper/shape_block.h"
#include "shaper/shape_plain.h"
#include "shaper/transfer_table.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace kerrow::testing {

using Table = std::vector<float>; // kTableEntries entries

inline float fromBits(uint32_t bits) {
    return std::bit_cast<float>(bits);
}
inline uint32_t bitsOf(float value) {
    return std::bit_cast<uint32_t>(value);
}

struct NamedRoutine {
    const char* name;
    ShapeBlockRoutine routine;
};

// Test names carry the routine's name, not its address.
inline void PrintTo(const NamedRoutine& routine, std::ostream* out) {
    *out << routine.name;
}

// Every fast routine this processor can run, the dispatched one included.
inline std::vector<NamedRoutine> fastRoutines() {
    std::vector<NamedRoutine> routines{{"dispatched", shapeBlock}, {"sse2", shapeBlockSse2}};
    if (avx2ShapeBlockRoutine() != nullptr) {
        routines.push_back({"avx2", avx2ShapeBlockRoutine()});
    }
    if (selfRoundingShapeRoutine() != nullptr) {
        routines.push_back({"self_rounding", selfRoundingShapeRoutine()});
    }
    return routines;
}

// The reference and a fast routine over the same input, as the audio path runs them.
inline std::vector<float> shapedByReference(const Table& table, const std::vector<float>& in) {
    std::vector<float> out(in.size());
    const RoundDownward downward;
    shapeBlockPlain(table.data(), in.data(), out.data(), static_cast<int32_t>(in.size()));
    return out;
}

// Calls of at most callSamples each: short and long calls may read the table differently.
inline std::vector<float> shapedBy(ShapeBlockRoutine routine, const Table& table,
                                   const std::vector<float>& in,
                                   size_t callSamples = std::numeric_limits<int32_t>::max()) {
    std::vector<float> out(in.size());
    const RoundDownward downward;
    for (size_t at = 0; at < in.size(); at += callSamples) {
        const size_t count = std::min(callSamples, in.size() - at);
        routine(table.data(), in.data() + at, out.data() + at, static_cast<int32_t>(count));
    }
    return out;
}

// The first sample whose output bits differ, described; empty when all agree.
inline std::string firstDifference(const std::vector<float>& in, const std::vector<float>& actual,
                                   const std::vector<float>& expected) {
    for (size_t k = 0; k < actual.size(); ++k) {
        if (bitsOf(actual[k]) != bitsOf(expected[k])) {
            char text[120];
            std::snprintf(text, sizeof text, "sample %zu: input %08x gives %08x, reference %08x", k,
                          bitsOf(in[k]), bitsOf(actual[k]), bitsOf(expected[k]));
            return text;
        }
    }
    return {};
}

inline constexpr float kInf = std::numeric_limits<float>::infinity();
inline constexpr float kMax = std::numeric_limits<float>::max();
inline constexpr float kMin = std::numeric_limits<float>::min();
inline constexpr float kDenormMin = std::numeric_limits<float>::denorm_min();
inline const float kQuietNaN = fromBits(0x7fc00000);
inline const float kNaNWithPayload = fromBits(0xffc12345);
inline const float kSignallingNaN = fromBits(0x7f800001);
inline const float kOtherSignallingNaN = fromBits(0xff812345);

// A straight line from -0.5 to +0.5 with a little of every other entry: most entries nonzero.
inline Table rampTable() {
    Table table(kTableEntries);
    for (int32_t i = 0; i < kTableEntries; ++i) {
        table[i] = static_cast<float>(i) / 512.0f - 0.5f + 1e-4f * static_cast<float>(i % 7);
    }
    return table;
}

// The interpolation of one sample, its product not rounded on its own: what a fused
// multiply-add would give. Under downward rounding, like the reference.
inline float fusedLookup(const Table& table, float s) {
    const double p = (static_cast<double>(s) + 0.5) * 512.0;
    const auto i = static_cast<int32_t>(std::floor(p));
    const double low = table[i];
    return static_cast<float>(std::fma(p - i, static_cast<double>(table[i + 1]) - low, low));
}

// A zero crossing between entries 255 and 256, the lower entry far larger than the upper
// one, and an input just below the middle where the fraction has many bits: the pair is tuned
// until the interpolation cancels so far that an unfused and a fused multiply-add part ways.
struct CancellationCase {
    Table table;
    float input;
};

inline std::vector<CancellationCase> cancellationCases() {
    std::vector<CancellationCase> cases;
    std::mt19937 random(5);
    const RoundDownward downward;
    Table table(kTableEntries, 0.25f);
    while (cases.size() < 32) {
        const float s = -std::ldexp(1.0f + static_cast<float>(random() % 65536) / 65536.0f, -18);
        const double f = (static_cast<double>(s) + 0.5) * 512.0 - 255.0; // close to 1
        for (int tries = 0; tries < 4096; ++tries) {
            const float high = 1e-3f * (1.0f + static_cast<float>(random() % 100000) * 1e-5f);
            table[256] = high;
            table[255] = static_cast<float>(-f * high / (1.0 - f)); // cancels at s
            if (bitsOf(fusedLookup(table, s)) != bitsOf(lookupTable(table.data(), s))) {
                cases.push_back({table, s});
                break;
            }
        }
    }
    return cases;
}

// Signed zeros where they matter: +0 at the first, a middle and the last entry, runs of
// equal neighbours (their difference is -0 in downward rounding), and -0 beside +0.
inline Table signedZeroTable() {
    Table table = rampTable();
    for (int32_t i : {0, 1, 255, 256, 257, 511, 512}) {
        table[i] = 0.0f;
    }
    for (int32_t i = 100; i < 110; ++i) {
        table[i] = 0.25f; // equal neighbours
    }
    table[300] = -0.0f;
    table[301] = 0.0f;
    table[302] = -0.0f;
    table[303] = -0.0f;
    table[400] = -0.0f; // next to a nonzero entry on both sides
    return table;
}

// Denormal, huge, infinite and NaN entries beside ordinary ones and beside each other; NaNs
// of different payloads side by side, and signalling NaNs at both clamped ends.
inline Table specialEntryTable() {
    Table table = rampTable();
    const float specials[] = {kDenormMin,
                              -kDenormMin,
                              kMin * 0.75f,
                              -kMin,
                              kMax,
                              -kMax,
                              kMax,
                              kInf,
                              -kInf,
                              kInf,
                              kInf,
                              kQuietNaN,
                              1.0f,
                              kNaNWithPayload,
                              kSignallingNaN,
                              0.0f,
                              kOtherSignallingNaN,
                              -0.0f,
                              1e30f,
                              -1e-30f};
    int32_t at = 20;
    for (float value : specials) {
        table[at] = value;
        at += 1;
    }
    for (int32_t i = 60; i < 512; i += 37) {
        table[i] = specials[static_cast<size_t>(i) % std::size(specials)];
    }
    table[0] = kSignallingNaN;
    table[512] = kOtherSignallingNaN;
    table[513] = kQuietNaN; // the guard: never read
    return table;
}

// Any 32-bit patterns, NaNs and all.
inline Table randomBitsTable(uint32_t seed) {
    std::mt19937 random(seed);
    Table table(kTableEntries);
    for (float& entry : table) {
        entry = fromBits(static_cast<uint32_t>(random()));
    }
    return table;
}

// Every input pattern with a story: both ends and their neighbours, each table position and
// its neighbours, tiny values either side of 0 (where s + 0.5 rounds), and all the specials.
inline std::vector<float> specialInputs() {
    std::vector<float> in = {0.0f,
                             -0.0f,
                             kDenormMin,
                             -kDenormMin,
                             kMin,
                             -kMin,
                             kMax,
                             -kMax,
                             kInf,
                             -kInf,
                             kQuietNaN,
                             -kQuietNaN,
                             kNaNWithPayload,
                             kSignallingNaN,
                             kOtherSignallingNaN,
                             fromBits(0x007fffff),
                             fromBits(0x807fffff),
                             1e-30f,
                             -1e-30f,
                             -3.0f,
                             7.0f};
    for (int32_t position = 0; position <= 512; ++position) {
        const float s = static_cast<float>(position) / 512.0f - 0.5f;
        in.push_back(s);
        in.push_back(std::nextafter(s, -1.0f));
        in.push_back(std::nextafter(s, 1.0f));
    }
    for (int exponent = -20; exponent >= -70; --exponent) {
        in.push_back(std::ldexp(1.0f, exponent));
        in.push_back(-std::ldexp(1.0f, exponent));
        in.push_back(std::ldexp(1.0f, exponent) * 1.5f);
        in.push_back(-std::ldexp(1.0f, exponent) * 1.5f);
    }
    return in;
}

inline std::vector<float> randomInputs(uint32_t seed, size_t count) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> around(-0.6f, 0.6f);
    std::vector<float> in(count);
    for (size_t k = 0; k < count; ++k) {
        in[k] = k % 3 == 0 ? fromBits(static_cast<uint32_t>(random())) : around(random);
    }
    return in;
}

} // namespace kerrow::testing
