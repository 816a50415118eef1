/*
 * Construction always throws CliError, so process and stop are never called on a live rack.
 */
#include "host/cli/module_rack.h"

#include "host/cli/cli_error.h"

namespace kerrow::cli {

ModuleRack::ModuleRack(const Settings&) {
    throw CliError("this build cannot place modules yet");
}

ModuleRack::~ModuleRack() = default;

void ModuleRack::process(std::vector<std::vector<float>>&, int32_t) {}

void ModuleRack::stop() {}

} // namespace kerrow::cli
