#pragma once
// The module driven directly through the library file, by a host of its own: what `kerrow
// shape` must give, sample for sample.

#include <cstdint>
#include <string>
#include <vector>

namespace kerrow::cli_test {

// One channel through a freshly placed module with `curveText` on "shape" and a streaming
// input, in calls of `block` samples.
std::vector<float> shapeDirectly(const std::vector<float>& input, const std::string& curveText,
                                 int32_t block, int32_t sampleRate);

} // namespace kerrow::cli_test
