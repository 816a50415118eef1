#pragma once
// What the analysis pictures draw with: a Cairo image surface the size of the picture, text
// anchored where it belongs, and the pixels handed over as an Image for writePng.

#include "host/pictures/png_file.h"

#include <cairo.h>

#include <memory>
#include <string>

namespace kerrow::pictures {

class CairoCanvas {
public:
    // White, with the sans-serif face selected. Throws ProgramError when Cairo cannot draw.
    CairoCanvas(int32_t width, int32_t height);
    cairo_t* context() const { return context_.get(); }
    Image image() const;

private:
    int32_t width_;
    int32_t height_;
    std::unique_ptr<cairo_surface_t, void (*)(cairo_surface_t*)> surface_;
    std::unique_ptr<cairo_t, void (*)(cairo_t*)> context_;
};

void setColour(cairo_t* cr, uint32_t rgb);

// Text anchored at (x, y): `alignX` 0 left, 0.5 centred, 1 right; likewise `alignY`.
void drawText(cairo_t* cr, const std::string& text, double x, double y, double alignX,
              double alignY);

// Text turned a quarter anticlockwise, centred on (x, y): an upright axis's label.
void drawUprightText(cairo_t* cr, const std::string& text, double x, double y);

// Cairo and its font library keep caches for the life of the process; a program done
// drawing gives them back, so that leak checkers see none. No drawing may follow.
void releaseDrawingCaches();

// "%g" of a value, with no "-0".
std::string numberLabel(double value);

} // namespace kerrow::pictures
