#pragma once
// Pictures written as PNG with libpng, each pixel of the source as a crisp square of
// zoom x zoom pixels.

#include <cstdint>
#include <string>
#include <vector>

namespace kerrow::pictures {

struct Image {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint32_t> pixels; // 0x00RRGGBB, row after row from the top
};

// The largest side a written picture may have, zoom included.
inline constexpr int32_t kMaxPictureSide = 16384;

// Throws ProgramError for a name whose extension says another kind of picture; none is PNG.
void checkPngName(const std::string& destination);

// Complete or not at all (see pending_file.h); "-" is standard output. Throws ProgramError
// naming `destination` on failure.
void writePng(const std::string& destination, const Image& image, int32_t zoom = 1,
              bool mayReplace = true);

} // namespace kerrow::pictures
