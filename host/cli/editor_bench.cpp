/*
 * Constructing an EditorBench from two strings throws CliError whatever they hold, so no object
 * made that way reaches the empty results returned below.
 */
#include "host/cli/editor_bench.h"

#include "host/cli/cli_error.h"

namespace kerrow::cli {

EditorBench::EditorBench(const std::string&, const std::string&) {
    throw CliError("this build cannot place modules yet");
}

EditorBench::~EditorBench() = default;

ViewGeometry EditorBench::requestedSize() const {
    return {};
}

void EditorBench::drag(const Drag&, ViewGeometry) {}

std::string EditorBench::shapeText() const {
    return {};
}

Image EditorBench::paint(ViewGeometry) const {
    return {};
}

} // namespace kerrow::cli
