#pragma once
// --size WxH and --zoom K for the pictures of the editor's view.

#include "host/program/view_geometry.h"

#include <CLI/CLI.hpp>

#include <string>

namespace kerrow::cli {

struct PictureOptions {
    std::string size; // empty: the size the editor asks for
    int32_t zoom = 1;

    void addTo(CLI::App& command);
    // Throws UsageError for a bad --size, or one too large at this zoom.
    void check() const;
    program::ViewGeometry sizeOr(program::ViewGeometry requested) const;
};

} // namespace kerrow::cli
