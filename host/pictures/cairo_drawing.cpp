/*
 * Sets up the surface the analysis pictures are drawn on, with helpers for colour, anchored text
 * and number labels. A canvas starts white with a plain face selected, callers paint through its
 * context, and image() copies the finished pixels out, so the result outlives the canvas.
 */
#include "host/pictures/cairo_drawing.h"

#include "host/program/program_error.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

namespace kerrow::pictures {

CairoCanvas::CairoCanvas(int32_t width, int32_t height)
    : width_(width), height_(height),
      surface_(cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height),
               cairo_surface_destroy),
      context_(cairo_create(surface_.get()), cairo_destroy) {
    cairo_t* cr = context_.get();
    // Cairo reports failure through a status, not a null pointer, and a context made on a failed
    // surface carries that surface's error, so one check covers both.
    if (cairo_status(cr) != CAIRO_STATUS_SUCCESS) {
        throw program::ProgramError(std::string("cannot draw the picture: ") +
                                    cairo_status_to_string(cairo_status(cr)));
    }
    setColour(cr, 0xFFFFFF);
    cairo_paint(cr);
    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
}

Image CairoCanvas::image() const {
    // Pending drawing must be finished before the pixel memory is read directly.
    cairo_surface_flush(surface_.get());
    Image image{width_, height_, std::vector<uint32_t>(static_cast<size_t>(width_) * height_)};
    const unsigned char* bytes = cairo_image_surface_get_data(surface_.get());
    const int stride = cairo_image_surface_get_stride(surface_.get());
    for (int32_t row = 0; row < height_; ++row) {
        const auto* pixels = reinterpret_cast<const uint32_t*>(bytes + row * stride);
        // The stride may exceed width * 4 bytes, so rows are copied one by one; the top byte of an
        // RGB24 pixel is undefined and is masked off.
        std::transform(pixels, pixels + width_,
                       image.pixels.begin() + static_cast<ptrdiff_t>(row) * width_,
                       [](uint32_t pixel) { return pixel & 0xFFFFFFu; });
    }
    return image;
}

void setColour(cairo_t* cr, uint32_t rgb) {
    cairo_set_source_rgb(cr, ((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0,
                         (rgb & 0xFF) / 255.0);
}

void drawText(cairo_t* cr, const std::string& text, double x, double y, double alignX,
              double alignY) {
    cairo_text_extents_t extents;
    cairo_text_extents(cr, text.c_str(), &extents);
    // Anchors the ink, not the pen: with x 100, bearing 2, width 40 and alignX 0.5 the pen goes to
    // 78 and the ink covers 80 to 120.
    cairo_move_to(cr, x - extents.x_bearing - extents.width * alignX,
                  y - extents.y_bearing - extents.height * alignY);
    cairo_show_text(cr, text.c_str());
}

void drawUprightText(cairo_t* cr, const std::string& text, double x, double y) {
    cairo_save(cr);
    cairo_translate(cr, x, y);
    cairo_rotate(cr, -M_PI / 2);
    drawText(cr, text, 0, 0, 0.5, 0.5);
    cairo_restore(cr);
}

std::string numberLabel(double value) {
    std::array<char, 32> text{};
    // -0.0 compares equal to 0.0, so both print as "0".
    std::snprintf(text.data(), text.size(), "%g", value == 0.0 ? 0.0 : value);
    return text.data();
}

void releaseDrawingCaches() {
    // Cairo goes first, because its cached fonts hold fontconfig objects that must be released
    // before FcFini.
    cairo_debug_reset_static_data();
    FcFini();
}

} // namespace kerrow::pictures
