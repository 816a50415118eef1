// The play extension: kerrow play, with SDL2 for the window and the sound.

#include "host/extensions/extension.h"
#include "host/play/play_window.h"

#include <memory>

namespace kerrow::play {

namespace {

extensions::Command addPlayCommand(CLI::App& program) {
    auto options = std::make_shared<PlayOptions>();
    CLI::App* command = program.add_subcommand(
        "play", "Play the wave shaper live: drag the curve's points in the editor's window and "
                "hear the test signal or a file shaped at once; Escape or closing the window "
                "ends it");
    options->addTo(*command, defaultLibraryPath());
    return {command, [options](const program::ProgramOptions& given) {
                // The program's -q says the same as play's own.
                options->quiet = options->quiet || given.verbosity == program::Verbosity::Quiet;
                play(*options);
            }};
}

} // namespace

} // namespace kerrow::play

KERROW_EXTENSION_EXPORT int kerrowExtensionAbi() {
    return kerrow::extensions::kExtensionAbi;
}

KERROW_EXTENSION_EXPORT void kerrowAddCommands(CLI::App& program,
                                               std::vector<kerrow::extensions::Command>& commands) {
    commands.push_back(kerrow::play::addPlayCommand(program));
}
