#pragma once
// One audio file through the shaping chain, as `kerrow shape` does it for each IN: read in
// pieces, shaped in --block calls, written in IN's kind or the one asked for. Files shaped at
// the same time share nothing but the library file.

#include "host/audio_files/audio_format.h"
#include "host/chain/oversampler.h"
#include "host/program/program_options.h"

#include <cstdint>
#include <string>

namespace kerrow::cli {

struct ShapeSettings {
    audio_files::FormatRequest format;
    std::string curveText;
    int32_t block = 512;
    double inGainDb = 0.0;
    double outGainDb = 0.0;
    bool fit = false; // IN's peak to the curve's end, and back after it
    std::string library;
    bool levels = false;
    int32_t oversample = 1;
    bool antialias = false;
    bool dcBlock = false;
    double mixPercent = 100.0;
    bool progress = true; // a bar for a long file, when stderr is a terminal
};

// Shapes `in` into `out`; an empty `out` writes nothing. `makeOversampler` is needed only
// when `oversample` is above 1. Messages name `in`. Throws ProgramError when the work cannot be
// done, leaving OUT as it was.
void shapeFile(const ShapeSettings& settings, const std::string& in, const std::string& out,
               const program::ProgramOptions& program,
               chain::MakeOversamplerEntry* makeOversampler);

} // namespace kerrow::cli
