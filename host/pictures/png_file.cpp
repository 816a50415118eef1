/*
 * Writes an Image as an RGB PNG, enlarged by a whole factor. The size and the name are checked
 * before a pending file is opened; the pixels are then expanded in memory, encoded through a C
 * stream on that file, and committed only after encoding and closing have both succeeded. libpng
 * reports errors by a jump, which encodePng turns into a false result and a message, so that
 * exceptions are raised outside the library's calls.
 */
#include "host/pictures/png_file.h"

#include "host/audio_files/pending_file.h"
#include "host/program/program_error.h"

#include <png.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <unistd.h>

namespace kerrow::pictures {

namespace {

// Repeats each pixel zoom times along the row, then repeats the finished row. A 2x1 image at zoom
// 3 makes a row of 6 pixels, 18 bytes, and three such rows, 54 bytes.
std::vector<png_byte> zoomedRgb(const Image& image, int32_t zoom) {
    const size_t width = static_cast<size_t>(image.width) * static_cast<size_t>(zoom);
    // The size is worked out in size_t, so the product is not limited to 32-bit int.
    std::vector<png_byte> rgb(width * static_cast<size_t>(image.height) *
                              static_cast<size_t>(zoom) * 3);
    png_byte* out = rgb.data();
    for (int32_t y = 0; y < image.height; ++y) {
        png_byte* rowStart = out;
        for (int32_t x = 0; x < image.width; ++x) {
            const uint32_t pixel = image.pixels[static_cast<size_t>(y) * image.width + x];
            for (int32_t copy = 0; copy < zoom; ++copy) {
                *out++ = static_cast<png_byte>(pixel >> 16);
                *out++ = static_cast<png_byte>(pixel >> 8);
                *out++ = static_cast<png_byte>(pixel);
            }
        }
        // Starts at 1 because the first copy of the row is already written. The buffer has its
        // full size from the start, so rowStart stays valid.
        for (int32_t copy = 1; copy < zoom; ++copy) {
            out = std::copy(rowStart, rowStart + width * 3, out);
        }
    }
    return rgb;
}

// A fixed buffer, owned by the caller, so the message survives the jump and the freeing of
// libpng's structures.
struct PngFailure {
    char message[200] = "";
};

// libpng requires that an error handler does not return, so this saves the message, cut to 199
// characters if longer, and jumps to the setjmp in encodePng.
void onPngError(png_structp png, png_const_charp message) {
    auto* failure = static_cast<PngFailure*>(png_get_error_ptr(png));
    std::snprintf(failure->message, sizeof failure->message, "%s", message);
    png_longjmp(png, 1);
}

// Replaces libpng's default handler, which would print warnings to the error stream.
void onPngWarning(png_structp, png_const_charp) {}

// Every picture is line art or flat fills, written once and looked at straight away. libpng's
// default (every filter tried on each row, zlib level 6) made plot 36 ms where raw rows take 23;
// the Up filter at level 3 takes 24 (a view zoomed 8 times: 29 -> 14 ms, a spectrogram 149 ->
// 118), for files 14-18 % larger (that view: 12 KB instead of 4).
constexpr int kPngFilter = PNG_FILTER_UP;
constexpr int kZlibLevel = 3;

// Only plain data lives here: libpng reports errors by longjmp.
bool encodePng(std::FILE* file, png_uint_32 width, png_uint_32 height, const png_byte* rgb,
               PngFailure& failure) {
    png_structp png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, &failure, onPngError, onPngWarning);
    png_infop info = png == nullptr ? nullptr : png_create_info_struct(png);
    // Covers both failed allocations, since info is also null when png is.
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        std::snprintf(failure.message, sizeof failure.message, "out of memory");
        return false;
    }
    // Returns 0 when first called and non-zero when onPngError jumps back. png and info are set
    // before this point and not changed until they are destroyed, so their values still hold after
    // a jump.
    if (setjmp(png_jmpbuf(png)) != 0) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // The colour space, filter and compression level must be set before the header and rows are
    // written.
    png_set_sRGB(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, kPngFilter);
    png_set_compression_level(png, kZlibLevel);
    png_write_info(png, info);
    const size_t stride = static_cast<size_t>(width) * 3;
    for (png_uint_32 row = 0; row < height; ++row) {
        png_write_row(png, rgb + row * stride);
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

} // namespace

void checkPngName(const std::string& destination) {
    // Compared in lower case, so ".PNG" passes, as does a name with no extension. The cast to
    // unsigned char matters because tolower is undefined for negative values.
    std::string extension = std::filesystem::path(destination).extension().string();
    std::ranges::transform(extension, extension.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (!extension.empty() && extension != ".png") {
        throw program::UsageError("cannot write '" + destination +
                                  "': pictures are written as PNG only; " + "name it .png");
    }
}

void writePng(const std::string& destination, const Image& image, int32_t zoom, bool mayReplace) {
    // Zoom is tested before it divides. Dividing the limit, not multiplying the sides, avoids
    // overflow and ensures that the products passed to encodePng fit.
    if (image.width < 1 || image.height < 1 || zoom < 1 || image.width > kMaxPictureSide / zoom ||
        image.height > kMaxPictureSide / zoom) {
        throw program::UsageError("cannot write '" + destination + "': a picture of " +
                                  std::to_string(image.width) + "x" + std::to_string(image.height) +
                                  " zoomed " + std::to_string(zoom) + " times is more than " +
                                  std::to_string(kMaxPictureSide) + " pixels a side");
    }
    checkPngName(destination);
    audio_files::PendingFile pending(destination, mayReplace);
    const std::vector<png_byte> rgb = zoomedRgb(image, zoom);

    // fclose closes the descriptor it was given, so the stream gets a duplicate and the pending
    // file keeps its own.
    const int descriptor = dup(pending.descriptor());
    std::FILE* file = descriptor < 0 ? nullptr : fdopen(descriptor, "wb");
    if (file == nullptr) {
        if (descriptor >= 0) {
            close(descriptor);
        }
        // The code below needs a valid stream, so it relies on fail not returning.
        pending.fail(std::strerror(errno));
    }
    PngFailure failure;
    const bool written =
        encodePng(file, static_cast<png_uint_32>(image.width * zoom),
                  static_cast<png_uint_32>(image.height * zoom), rgb.data(), failure);
    // Closed whether or not encoding worked. Closing flushes buffered bytes, so a full disk may
    // show up only here.
    const bool closed = std::fclose(file) == 0;
    // The encoder's message comes first, as it names the earlier failure; errno is used only when
    // closing alone failed.
    if (!written) {
        pending.fail(failure.message);
    }
    if (!closed) {
        pending.fail(std::strerror(errno));
    }
    pending.commit();
}

} // namespace kerrow::pictures
