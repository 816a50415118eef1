/*
 * Registers --size and --zoom, checks them together, and picks the view size. Call check before
 * sizeOr, so that a size too large is refused before it is used.
 */
#include "host/cli/picture_options.h"

#include "host/core/option_checks.h"
#include "host/pictures/png_file.h"
#include "host/program/program_error.h"

namespace kerrow::cli {

void PictureOptions::addTo(CLI::App& command) {
    command.add_option("--size", size, "view size in pixels, WxH (default: the editor's own)");
    command.add_option("--zoom", zoom, "each view pixel as a KxK square in the picture")
        ->check(host::wholeIn(1, 64))
        ->capture_default_str();
}

void PictureOptions::check() const {
    if (size.empty()) {
        return;
    }
    const program::ViewGeometry geometry = program::parseViewGeometry(size);
    // Dividing the limit avoids overflow in width * zoom, and for whole numbers gives the same
    // answer. The parser keeps zoom at 1 or more, so the divisor is not zero.
    if (geometry.width > pictures::kMaxPictureSide / zoom ||
        geometry.height > pictures::kMaxPictureSide / zoom) {
        throw program::UsageError("bad --size '" + size + "' at --zoom " + std::to_string(zoom) +
                                  ": the picture would be more than " +
                                  std::to_string(pictures::kMaxPictureSide) + " pixels a side");
    }
}

program::ViewGeometry PictureOptions::sizeOr(program::ViewGeometry requested) const {
    return size.empty() ? requested : program::parseViewGeometry(size);
}

} // namespace kerrow::cli
