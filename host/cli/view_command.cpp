// kerrow view OUT.png: the editor painted over the host's dark view.

#include "host/cli/commands.h"
#include "host/cli/picture_options.h"
#include "host/cli/placed_editor.h"
#include "host/core/option_checks.h"
#include "host/pictures/png_file.h"
#include "host/program/curve_options.h"
#include "host/program/library_option.h"

#include <memory>
#include <string>

namespace kerrow::cli {

namespace {

struct ViewOptions {
    std::string out;
    program::CurveOptions curve;
    PictureOptions picture;
    std::string library;
};

// The output name, the curve and the picture options are dealt with before the editor is made from
// the library, so a mistake in them is reported without that work.
void view(const ViewOptions& options, const program::ProgramOptions& program) {
    pictures::checkPngName(options.out);
    const std::string curveText = options.curve.resolve(program);
    options.picture.check();
    PlacedEditor bench(options.library, curveText);
    // A size given in the options wins over the one the editor requests. The editor is painted at
    // that size, and the zoom is handed to the PNG writer separately.
    const program::ViewGeometry size = options.picture.sizeOr(bench.requestedSize());
    pictures::writePng(options.out, bench.paint(size), options.picture.zoom, !program.noClobber);
}

} // namespace

extensions::Command addViewCommand(CLI::App& program) {
    // Held by the callback too, since parsing fills these fields and view() reads them after this
    // function has returned.
    auto options = std::make_shared<ViewOptions>();
    CLI::App* command = program.add_subcommand(
        "view", "Paint the curve editor into a PNG, as the host's view shows it");
    command->add_option("OUT.png", options->out, "picture to write")
        ->required()
        ->check(host::fileName());
    options->curve.addTo(*command);
    options->picture.addTo(*command);
    program::addLibraryOption(*command, options->library);
    return {command, [options](const program::ProgramOptions& given) { view(*options, given); }};
}

} // namespace kerrow::cli
