// The same input and curve give the same bits from every build of the library file.
#include "golden_output_data.h"
#include "host/core/session.h"
#include "library_file.h"

#include <gtest/gtest.h>

#include <bit>
#include <vector>

namespace kerrow::testing {
namespace {

TEST(GoldenOutput, TheLibraryFileGivesTheRecordedBits) {
    host::SharedTables tables;
    host::Session::Options options;
    options.blockSize = 16; // several blocks, so a block's edge is crossed too
    host::Session session(libraryFile(), tables, options);
    session.setInputStatus(PinStatus::Streaming);
    session.setPinText(0, kGoldenCurve);

    std::vector<float> input;
    for (const GoldenSample& sample : kGoldenSamples) {
        input.push_back(std::bit_cast<float>(sample.input));
    }
    std::vector<float> output(input.size());
    session.process(input, output);
    for (size_t i = 0; i < input.size(); ++i) {
        EXPECT_EQ(std::bit_cast<uint32_t>(output[i]), kGoldenSamples[i].output)
            << "sample " << i << ": " << input[i] << " gave " << output[i] << ", recorded "
            << std::bit_cast<float>(kGoldenSamples[i].output);
    }
}

} // namespace
} // namespace kerrow::testing
