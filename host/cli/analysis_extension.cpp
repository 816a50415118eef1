// The analysis extension: harmonics and spectrograms, with FFTW, libsoxr and Cairo.

#include "host/cli/commands.h"
#include "host/extensions/extension.h"

KERROW_EXTENSION_EXPORT int kerrowExtensionAbi() {
    return kerrow::extensions::kExtensionAbi;
}

KERROW_EXTENSION_EXPORT void kerrowAddCommands(CLI::App& program,
                                               std::vector<kerrow::extensions::Command>& commands) {
    using namespace kerrow::cli;
    commands.push_back(addHarmonicsCommand(program));
    commands.push_back(addSpectrogramCommand(program));
}
