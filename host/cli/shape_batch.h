#pragma once
// kerrow shape -o DIR IN...: many files at once, each on a thread of its own with its own
// modules, so that a folder of files takes the time of its share of the cores.

#include "host/cli/shape_file.h"

#include <string>
#include <vector>

namespace kerrow::cli {

// More threads than this gain nothing on any machine kerrow runs on.
inline constexpr int32_t kMaxJobs = 256;

// Each IN's OUT in `directory`: IN's file name, its extension replaced by `type` when that is
// given. Throws UsageError, before anything is read, when `directory` is not a folder or when two
// INs would write one OUT.
std::vector<std::string> batchOutputs(const std::vector<std::string>& inputs,
                                      const std::string& directory, const std::string& type);

// Shapes inputs[k] into outputs[k], `jobs` files at a time (0: one per core this process may
// use). A file that fails is told of on stderr and leaves its OUT as it was; the others go
// on. Throws ProgramError at the end when any failed.
void shapeBatch(const ShapeSettings& settings, const std::vector<std::string>& inputs,
                const std::vector<std::string>& outputs, int32_t jobs,
                const program::ProgramOptions& program,
                chain::MakeOversamplerEntry* makeOversampler);

} // namespace kerrow::cli
