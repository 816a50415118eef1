// Writes what an X window shows now as a PNG, for the window tests and the README.
//
//   kerrow_window_shot WINDOW_ID OUT.png

#include "host/pictures/png_file.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdlib>
#include <exception>
#include <iostream>

// The exit status tells a calling script what went wrong: 2 for a wrong command line, 1 when the
// display, the window, its picture or the PNG fails, 0 once the file is written.
int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: " << argv[0] << " WINDOW_ID OUT.png\n";
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::cerr << "no X display\n";
        return 1;
    }
    // Base 0 lets the prefix choose the base, so a hexadecimal id such as 0x10 and the decimal 16
    // name the same window.
    const Window window = std::strtoul(argv[1], nullptr, 0);
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display, window, &attributes) == 0) {
        std::cerr << "no window " << argv[1] << '\n';
        return 1;
    }
    XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(attributes.width),
                              static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    if (image == nullptr) {
        std::cerr << "cannot read window " << argv[1] << '\n';
        return 1;
    }
    kerrow::pictures::Image picture{attributes.width, attributes.height, {}};
    for (int y = 0; y < attributes.height; ++y) {
        for (int x = 0; x < attributes.width; ++x) {
            // Rows go in from top to bottom, so pixel (x, y) ends at index y * width + x. The mask
            // drops what lies above the low 24 bits: 0xFF102030 becomes 0x102030.
            picture.pixels.push_back(static_cast<uint32_t>(XGetPixel(image, x, y)) & 0xFFFFFF);
        }
    }
    XDestroyImage(image);
    XCloseDisplay(display);
    try {
        kerrow::pictures::writePng(argv[2], picture);
    } catch (const std::exception& error) {
        std::cerr << error.what() << '\n';
        return 1;
    }
    return 0;
}
