#pragma once
// The oversampler over libsoxr: linear phase at its very high quality (passband to 0.913 of
// half the file's rate, stop band from there up, about 170 dB down), one thread.

#include "host/chain/oversampler.h"

namespace kerrow::chain {

std::unique_ptr<ChainStage> makeSoxrOversampler(const OversamplerSettings& settings,
                                                ChainStage& inner);

} // namespace kerrow::chain
