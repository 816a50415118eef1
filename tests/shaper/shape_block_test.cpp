// Every fast routine against the one-sample reference, bit for bit: tables that catch the
// classic mistakes, every special input, any offset, count and tail, in place and not.
#include "fast_path_cases.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace kerrow::testing {
namespace {

class FastPath : public ::testing::TestWithParam<NamedRoutine> {
protected:
    ShapeBlockRoutine routine() const { return GetParam().routine; }
};

struct NamedTable {
    const char* name;
    Table table;
};

std::vector<NamedTable> tablesToCheck() {
    return {{"ramp", rampTable()},
            {"cancellation", cancellationCases().front().table},
            {"signed zeros", signedZeroTable()},
            {"special entries", specialEntryTable()},
            {"random bits 1", randomBitsTable(1)},
            {"random bits 2", randomBitsTable(2)},
            {"random bits 3", randomBitsTable(3)}};
}

std::vector<float> inputsToCheck() {
    std::vector<float> in = specialInputs();
    const std::vector<float> random = randomInputs(7, 5000);
    in.insert(in.end(), random.begin(), random.end());
    return in;
}

TEST_P(FastPath, GivesTheReferenceBitsForEveryTableAndInput) {
    const std::vector<float> in = inputsToCheck();
    for (const NamedTable& t : tablesToCheck()) {
        const std::vector<float> expected = shapedByReference(t.table, in);
        for (size_t callSamples : {in.size(), size_t{100}}) {
            EXPECT_EQ(firstDifference(in, shapedBy(routine(), t.table, in, callSamples), expected),
                      "")
                << t.name << ", calls of " << callSamples;
        }
    }
}

// Where a fused multiply-add would give other bits, the routine gives the reference's.
TEST_P(FastPath, CancelsLikeTheReference) {
    for (const CancellationCase& c : cancellationCases()) {
        const std::vector<float> in(9, c.input); // a whole step and a tail
        EXPECT_EQ(
            firstDifference(in, shapedBy(routine(), c.table, in), shapedByReference(c.table, in)),
            "");
    }
}

// Any stretch of a buffer, in place or into another, leaves everything around it alone.
TEST_P(FastPath, ShapesAnyStretchInPlaceAndOutOfPlace) {
    const Table table = specialEntryTable();
    const std::vector<float> source = randomInputs(11, 140);
    const float untouched = fromBits(0x7fa5a5a5);
    for (bool inPlace : {false, true}) {
        for (int32_t offset = 0; offset < 8; ++offset) {
            for (int32_t count = 0; count <= 130; ++count) {
                std::vector<float> in = source;
                std::vector<float> out(source.size(), untouched);
                std::vector<float> expected = out;
                std::vector<float> expectedIn = in;
                {
                    const RoundDownward downward;
                    shapeBlockPlain(table.data(), expectedIn.data() + offset,
                                    (inPlace ? expectedIn : expected).data() + offset, count);
                    float* target = (inPlace ? in : out).data() + offset;
                    routine()(table.data(), in.data() + offset, target, count);
                }
                SCOPED_TRACE(::testing::Message() << "offset " << offset << ", count " << count
                                                  << (inPlace ? ", in place" : ", out of place"));
                EXPECT_EQ(firstDifference(source, out, expected), "");
                EXPECT_EQ(firstDifference(source, in, expectedIn), "");
            }
        }
    }
}

// An output that starts a few samples before or after its input in one buffer, up to past a
// routine's longest stretch: each sample is read before the output at its own place is
// written, as one sample at a time does it.
TEST_P(FastPath, KeepsTheOrderOfReadsAndWritesInOverlappingBuffers) {
    const Table table = rampTable();
    const std::vector<float> source = randomInputs(13, 600);
    for (int32_t ahead = -9; ahead <= 140; ++ahead) {
        for (int32_t count : {1, 7, 8, 9, 16, 17, 64, 65, 128, 130, 300}) {
            std::vector<float> buffer = source;
            std::vector<float> expected = source;
            const int32_t in = 80;
            {
                const RoundDownward downward;
                shapeBlockPlain(table.data(), expected.data() + in, expected.data() + in + ahead,
                                count);
                routine()(table.data(), buffer.data() + in, buffer.data() + in + ahead, count);
            }
            EXPECT_EQ(firstDifference(source, buffer, expected), "")
                << "ahead " << ahead << ", count " << count;
        }
    }
}

// Many chunks and a tail, with every clamped and special input mixed in.
TEST_P(FastPath, GivesTheReferenceBitsOverALongBlock) {
    const Table table = specialEntryTable();
    std::vector<float> in = randomInputs(17, 65536 + 5);
    const std::vector<float> special = specialInputs();
    for (size_t k = 0; k < in.size(); k += 97) {
        in[k] = special[(k / 97) % special.size()];
    }
    EXPECT_EQ(firstDifference(in, shapedBy(routine(), table, in), shapedByReference(table, in)),
              "");
}

INSTANTIATE_TEST_SUITE_P(Routines, FastPath, ::testing::ValuesIn(fastRoutines()),
                         [](const ::testing::TestParamInfo<NamedRoutine>& routineInfo) {
                             return std::string(routineInfo.param.name);
                         });

// The cancellation cases are only worth their name if a fused multiply-add fails on them.
TEST(FastPathTables, CancellationCatchesAFusedMultiplyAdd) {
    const RoundDownward downward;
    for (const CancellationCase& c : cancellationCases()) {
        EXPECT_NE(bitsOf(fusedLookup(c.table, c.input)),
                  bitsOf(lookupTable(c.table.data(), c.input)));
    }
}

} // namespace
} // namespace kerrow::testing
