#pragma once
// One placed module through the loaded library, with its editor in a view the host paints
// and moves the mouse in.

#include "host/chain/module_rack.h"
#include "host/pictures/png_file.h"
#include "host/program/view_geometry.h"

#include <string>

namespace kerrow::cli {

using host::kViewBackground;

class PlacedEditor {
public:
    // Places the module with the curve on "shape"; its editor is initialised by then.
    // Throws ProgramError when the library cannot be used.
    PlacedEditor(const std::string& libraryPath, const std::string& curveText);

    // The size the editor asked for; throws ProgramError when no view can be that size.
    program::ViewGeometry requestedSize();
    // Press, moves and release through the editor's dispatcher, in a view of `size`. False
    // when the editor wrote no curve while the mouse moved: the press met no handle.
    bool drag(const program::Drag& drag, program::ViewGeometry size);
    // The text on "shape" now.
    std::string shapeText() const;
    pictures::Image paint(program::ViewGeometry size);

private:
    chain::ModuleRack rack_;
};

} // namespace kerrow::cli
