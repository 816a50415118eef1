/*
 * Writes an image as an RGB PNG, each pixel blown up to a square of zoom by zoom. The size and the
 * name are checked before the destination is touched; then the pixels are expanded in memory and
 * written through a PendingFile, which is committed last, once the stream has closed without
 * error.
 */
#include "host/cli/png_file.h"

#include "host/cli/cli_error.h"
#include "host/cli/pending_file.h"

#include <png.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <unistd.h>

namespace kerrow::cli {

namespace {

std::vector<png_byte> zoomedRgb(const Image& image, int32_t zoom) {
    const size_t width = static_cast<size_t>(image.width) * static_cast<size_t>(zoom);
    // Three bytes for each zoomed pixel, multiplied as size_t so that a large picture does not
    // overflow 32 bits.
    std::vector<png_byte> rgb(width * static_cast<size_t>(image.height) *
                              static_cast<size_t>(zoom) * 3);
    png_byte* out = rgb.data();
    for (int32_t y = 0; y < image.height; ++y) {
        png_byte* rowStart = out;
        for (int32_t x = 0; x < image.width; ++x) {
            // The top eight bits are dropped: 0xFF204060 is written as the bytes 20, 40, 60.
            const uint32_t pixel = image.pixels[static_cast<size_t>(y) * image.width + x];
            for (int32_t copy = 0; copy < zoom; ++copy) {
                *out++ = static_cast<png_byte>(pixel >> 16);
                *out++ = static_cast<png_byte>(pixel >> 8);
                *out++ = static_cast<png_byte>(pixel);
            }
        }
        // The row has been written once already, so the copies start from 1; at zoom 1 there are
        // none.
        for (int32_t copy = 1; copy < zoom; ++copy) {
            out = std::copy(rowStart, rowStart + width * 3, out);
        }
    }
    return rgb;
}

} // namespace

void checkPngName(const std::string& destination) {
    std::string extension = std::filesystem::path(destination).extension().string();
    // Lower-cased so that .PNG passes too. tolower needs the unsigned char: a negative char would
    // be undefined behaviour.
    std::ranges::transform(extension, extension.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (!extension.empty() && extension != ".png") {
        throw UsageError("cannot write '" + destination + "': pictures are written as PNG only; " +
                         "name it .png");
    }
}

void writePng(const std::string& destination, const Image& image, int32_t zoom, bool mayReplace) {
    // Dividing the limit avoids an overflow in width * zoom, and the test for zoom < 1 has to come
    // first to keep the division from zero.
    if (image.width < 1 || image.height < 1 || zoom < 1 || image.width > kMaxPictureSide / zoom ||
        image.height > kMaxPictureSide / zoom) {
        throw UsageError("cannot write '" + destination + "': a picture of " +
                         std::to_string(image.width) + "x" + std::to_string(image.height) +
                         " zoomed " + std::to_string(zoom) + " times is more than " +
                         std::to_string(kMaxPictureSide) + " pixels a side");
    }
    checkPngName(destination);
    PendingFile pending(destination, mayReplace);
    const std::vector<png_byte> rgb = zoomedRgb(image, zoom);

    png_image header{};
    header.version = PNG_IMAGE_VERSION;
    header.width = static_cast<png_uint_32>(image.width * zoom);
    header.height = static_cast<png_uint_32>(image.height * zoom);
    header.format = PNG_FORMAT_RGB;

    // fclose() closes the descriptor it is given, so the stream gets a duplicate and the pending
    // file keeps its own open for the commit.
    const int descriptor = dup(pending.descriptor());
    std::FILE* file = descriptor < 0 ? nullptr : fdopen(descriptor, "wb");
    if (file == nullptr) {
        if (descriptor >= 0) {
            close(descriptor);
        }
        pending.fail(std::strerror(errno));
    }
    // A stride of 0 tells libpng that the rows lie packed without gaps, as zoomedRgb() lays them
    // out.
    const bool written = png_image_write_to_stdio(&header, file, 0, rgb.data(), 0, nullptr) != 0;
    const std::string pngMessage = header.message;
    png_image_free(&header);
    // Closing flushes what stdio still buffers, so a full disk may show only here. It is done
    // after a failed write too, or the stream would leak.
    const bool closed = std::fclose(file) == 0;
    if (!written) {
        pending.fail(pngMessage);
    }
    if (!closed) {
        pending.fail(std::strerror(errno));
    }
    pending.commit();
}

} // namespace kerrow::cli
