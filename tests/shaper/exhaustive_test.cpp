// Every one of the 2^32 input patterns through every fast routine, against the plain one,
// on several threads. Long: labelled "exhaustive".
#include "fast_path_cases.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <sched.h>
#include <thread>
#include <xmmintrin.h>

namespace kerrow::testing {
namespace {

constexpr uint64_t kPatterns = uint64_t{1} << 32;
constexpr uint32_t kPatternsPerJob = 1u << 16;

// The cores this process may run on: hardware_concurrency() counts the machine's, also
// under taskset or a container's cpuset, and so oversubscribes a small slice of a big host.
unsigned usableCores() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        return static_cast<unsigned>(CPU_COUNT(&set));
    }
    return std::thread::hardware_concurrency();
}

// The first difference any thread found, or empty.
// `underNearest`: the routine called in the threads' own mode, rounding to nearest, with no
// switch around it (the self-rounding routine's way).
std::string firstDifferenceOverAllPatterns(const Table& table, ShapeBlockRoutine routine,
                                           bool underNearest = false) {
    std::atomic<uint64_t> nextJob{0};
    std::mutex found;
    std::string difference;
    const auto work = [&] {
        std::vector<float> in(kPatternsPerJob);
        std::vector<float> expected(kPatternsPerJob);
        const unsigned nearest = _mm_getcsr();
        const RoundDownward downward;
        const unsigned downwardWord = _mm_getcsr();
        for (uint64_t job; (job = nextJob++) < kPatterns / kPatternsPerJob;) {
            for (uint32_t k = 0; k < kPatternsPerJob; ++k) {
                in[k] = fromBits(static_cast<uint32_t>(job * kPatternsPerJob + k));
            }
            shapeBlockPlain(table.data(), in.data(), expected.data(), kPatternsPerJob);
            // Every other job in short calls, so that each way of reading the table sees half
            // the patterns.
            std::vector<float> actual;
            if (underNearest) {
                _mm_setcsr(nearest);
                actual.resize(in.size());
                // Each way through the routine sees a third of the patterns: calls too short
                // for a vector go sample by sample, a few fill part of one.
                const uint32_t calls[] = {kPatternsPerJob, 3, 13};
                const uint32_t call = calls[job % 3];
                for (uint32_t at = 0; at < kPatternsPerJob; at += call) {
                    routine(table.data(), in.data() + at, actual.data() + at,
                            static_cast<int32_t>(std::min(call, kPatternsPerJob - at)));
                }
                _mm_setcsr(downwardWord);
            } else {
                actual = shapedBy(routine, table, in, job % 2 == 0 ? in.size() : 256);
            }
            std::string here = firstDifference(in, actual, expected);
            if (!here.empty()) {
                const std::lock_guard<std::mutex> lock(found);
                difference = here;
                nextJob = kPatterns; // the others stop too
            }
        }
    };
    const unsigned threads = std::clamp(usableCores(), 1u, 8u);
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < threads; ++t) {
        workers.emplace_back(work);
    }
    for (std::thread& worker : workers) {
        worker.join();
    }
    return difference;
}

class EveryInputPattern : public ::testing::TestWithParam<NamedRoutine> {};

TEST_P(EveryInputPattern, GivesTheReferenceBitsOnATableOfSignedZeros) {
    EXPECT_EQ(firstDifferenceOverAllPatterns(signedZeroTable(), GetParam().routine), "");
}

TEST_P(EveryInputPattern, GivesTheReferenceBitsOnATableOfSpecialEntries) {
    EXPECT_EQ(firstDifferenceOverAllPatterns(specialEntryTable(), GetParam().routine), "");
}

// The dispatched routine is one of these.
std::vector<NamedRoutine> eachRoutineOnce() {
    std::vector<NamedRoutine> routines = fastRoutines();
    routines.erase(routines.begin());
    return routines;
}

// The routine that rounds by itself, in the mode callers run in.
TEST(EveryInputPatternInTheCallersMode, GivesTheReferenceBitsWithoutASwitch) {
    if (selfRoundingShapeRoutine() == nullptr) {
        GTEST_SKIP() << "no AVX-512F here";
    }
    for (const Table& table : {signedZeroTable(), specialEntryTable()}) {
        EXPECT_EQ(firstDifferenceOverAllPatterns(table, selfRoundingShapeRoutine(), true), "");
    }
}

INSTANTIATE_TEST_SUITE_P(Routines, EveryInputPattern, ::testing::ValuesIn(eachRoutineOnce()),
                         [](const ::testing::TestParamInfo<NamedRoutine>& routineInfo) {
                             return std::string(routineInfo.param.name);
                         });

} // namespace
} // namespace kerrow::testing
