// kerrow edit --drag ...: mouse drags through the editor; prints the curve text they leave.

#include "host/cli/commands.h"
#include "host/cli/picture_options.h"
#include "host/cli/placed_editor.h"
#include "host/core/option_checks.h"
#include "host/pictures/png_file.h"
#include "host/program/curve_options.h"
#include "host/program/library_option.h"
#include "host/program/program_error.h"

#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace kerrow::cli {

namespace {

// Defaults for the one run of edit. The parser writes into these fields, and edit reads them once
// parsing is done.
struct EditOptions {
    program::CurveOptions curve;
    std::vector<std::string> drags;
    std::string png;
    PictureOptions picture;
    std::string library;
};

void edit(const EditOptions& options, const program::ProgramOptions& program) {
    // A PNG on standard output would be mixed with the curve text printed at the end, so "-" is
    // refused before the general name check.
    if (options.png == "-") {
        throw program::UsageError(
            "cannot write '-': edit prints the curve text on standard output");
    }
    if (!options.png.empty()) {
        pictures::checkPngName(options.png);
    }
    const std::string curveText = options.curve.resolve(program);
    options.picture.check();
    std::vector<program::Drag> drags;
    // Every drag is parsed before the editor is placed, so a malformed one stops the command
    // before the first drag moves anything.
    for (const std::string& text : options.drags) {
        drags.push_back(program::parseDrag(text));
    }
    PlacedEditor bench(options.library, curveText);
    // The same size serves the drags and the painting, so the pixels named in --drag are the
    // pixels seen in the picture.
    const program::ViewGeometry size = options.picture.sizeOr(bench.requestedSize());
    for (size_t i = 0; i < drags.size(); ++i) {
        // A press that misses every handle is only noted, and the later drags still run. drags and
        // options.drags keep the same order, so index i finds the text the user typed.
        if (!bench.drag(drags[i], size)) {
            program::note(program, "--drag " + options.drags[i] +
                                       " pressed on no handle: the curve did not change");
        }
    }
    if (!options.png.empty()) {
        pictures::writePng(options.png, bench.paint(size), options.picture.zoom,
                           !program.noClobber);
    }
    // Printed last, so a picture that cannot be written leaves no curve text behind it.
    std::cout << bench.shapeText() << '\n';
}

} // namespace

extensions::Command addEditCommand(CLI::App& program) {
    // The options outlive this function through the lambda's copy of the pointer; the parser fills
    // them through references after the return.
    auto options = std::make_shared<EditOptions>();
    CLI::App* command = program.add_subcommand(
        "edit", "Drag the curve's points with the mouse, in order, and print the curve text "
                "the editor leaves on \"shape\"");
    options->curve.addTo(*command);
    command
        ->add_option("--drag", options->drags,
                     "X0,Y0:X1,Y1[:STEPS]: press at X0,Y0, move to X1,Y1 in STEPS moves "
                     "(default 1) and release; view pixels, 0,0 at the top left")
        ->required();
    command->add_option("--png", options->png, "also write the view after the drags")
        ->check(host::fileName());
    options->picture.addTo(*command);
    program::addLibraryOption(*command, options->library);
    return {command, [options](const program::ProgramOptions& given) { edit(*options, given); }};
}

} // namespace kerrow::cli
