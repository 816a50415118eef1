#pragma once
// PNG files read back through libpng, as 0x00RRGGBB pixels.

#include <cstdint>
#include <string>
#include <vector>

namespace kerrow::cli_test {

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels; // row after row from the top

    uint32_t at(int x, int y) const { return pixels.at(static_cast<size_t>(y * width + x)); }
};

// An empty picture, with a test failure, when the file is no PNG.
Picture readPng(const std::string& path);

} // namespace kerrow::cli_test
