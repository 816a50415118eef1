/*
 * Decodes a PNG with libpng's simplified API: the header first, for the size, then the whole image
 * as 8-bit RGB, with a failure in either step reported to gtest.
 */
#include "tests/host/cli/picture_fixture.h"

#include <gtest/gtest.h>
#include <png.h>

namespace kerrow::cli_test {

Picture readPng(const std::string& path) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, path.c_str()) == 0) {
        ADD_FAILURE() << path << ": " << image.message;
        return {};
    }
    image.format = PNG_FORMAT_RGB;
    std::vector<png_byte> rgb(PNG_IMAGE_SIZE(image));
    if (png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr) == 0) {
        ADD_FAILURE() << path << ": " << image.message;
        png_image_free(&image);
        return {};
    }
    Picture picture{static_cast<int>(image.width), static_cast<int>(image.height), {}};
    // Three bytes make one pixel: 0x12, 0x34, 0x56 become 0x00123456.
    for (size_t i = 0; i + 2 < rgb.size(); i += 3) {
        picture.pixels.push_back(uint32_t{rgb[i]} << 16 | uint32_t{rgb[i + 1]} << 8 | rgb[i + 2]);
    }
    return picture;
}

} // namespace kerrow::cli_test
