#include "host/cli/audio_file.h"

#include "host/cli/cli_error.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <iostream>
#include <utility>

namespace kerrow::cli {

namespace {

constexpr std::array kReadableFormats{SF_FORMAT_WAV, SF_FORMAT_WAVEX, SF_FORMAT_RF64,
                                      SF_FORMAT_AIFF, SF_FORMAT_FLAC};

// How integer samples map to +-1.0. libsndfile's own normalisation divides by 2^(n-1) on
// reading but multiplies by 2^(n-1) - 1 on writing, which would shrink every file we pass
// through; these formats are therefore read and written unnormalised and scaled here.
// 0 for the float formats and for codecs left to libsndfile's normalisation.
double integerFullScale(int format) {
    switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
        return 0x1p7;
    case SF_FORMAT_PCM_16:
    case SF_FORMAT_ALAW: // both law codecs work on 16-bit values unnormalised
    case SF_FORMAT_ULAW:
        return 0x1p15;
    case SF_FORMAT_PCM_24:
        return 0x1p23;
    case SF_FORMAT_PCM_32:
        return 0x1p31;
    default:
        return 0.0;
    }
}

bool isFloatFormat(int format) {
    const int subtype = format & SF_FORMAT_SUBMASK;
    return subtype == SF_FORMAT_FLOAT || subtype == SF_FORMAT_DOUBLE;
}

std::string formatName(int format, int command) {
    SF_FORMAT_INFO description{};
    description.format = format;
    if (sf_command(nullptr, command, &description, sizeof description) != 0 ||
        description.name == nullptr) {
        return "format " + std::to_string(format);
    }
    return description.name;
}

// libsndfile's messages end in a full stop, and a system error says so first; ours carry
// only the reason.
std::string reasonOf(SNDFILE* file) {
    std::string reason = sf_strerror(file);
    if (const std::string prefix = "System error : "; reason.starts_with(prefix)) {
        reason.erase(0, prefix.size());
    }
    while (!reason.empty() && (reason.back() == '.' || reason.back() == ' ')) {
        reason.pop_back();
    }
    return reason;
}

} // namespace

std::string subtypeName(int format) {
    return formatName(format & SF_FORMAT_SUBMASK, SFC_GET_FORMAT_INFO);
}

void reportClipping(const AudioWriter& writer, const std::string& destination) {
    if (writer.clippedSamples() > 0) {
        std::cerr << "kerrow: " << writer.clippedSamples() << " samples clipped in '" << destination
                  << "': beyond the full scale of " << subtypeName(writer.format()) << '\n';
    }
}

AudioReader::AudioReader(const std::string& path) : path_(path) {
    file_ = sf_open(path.c_str(), SFM_READ, &info_);
    if (file_ == nullptr) {
        throw CliError("cannot read '" + path + "': " + reasonOf(nullptr));
    }
    const int major = info_.format & SF_FORMAT_TYPEMASK;
    if (std::ranges::find(kReadableFormats, major) == kReadableFormats.end()) {
        const std::string name = formatName(major, SFC_GET_FORMAT_INFO);
        sf_close(file_);
        throw CliError("cannot read '" + path + "': " + name + " is not WAV, AIFF or FLAC");
    }
    if (const double fullScale = integerFullScale(info_.format); fullScale != 0.0) {
        sf_command(file_, SFC_SET_NORM_DOUBLE, nullptr, SF_FALSE);
        scale_ = 1.0 / fullScale;
    }
}

AudioReader::~AudioReader() {
    if (file_ != nullptr) {
        sf_close(file_);
    }
}

size_t AudioReader::read(std::span<float> interleaved) {
    const size_t channels = static_cast<size_t>(info_.channels);
    staging_.resize(interleaved.size() / channels * channels);
    const sf_count_t frames = sf_readf_double(file_, staging_.data(),
                                              static_cast<sf_count_t>(staging_.size() / channels));
    if (frames < 0 || sf_error(file_) != SF_ERR_NO_ERROR) {
        throw CliError("cannot read '" + path_ + "': " + reasonOf(file_));
    }
    const size_t samples = static_cast<size_t>(frames) * channels;
    std::transform(staging_.begin(), staging_.begin() + static_cast<ptrdiff_t>(samples),
                   interleaved.begin(),
                   [this](double sample) { return static_cast<float>(sample * scale_); });
    return static_cast<size_t>(frames);
}

AudioWriter::AudioWriter(const std::string& destination, const SF_INFO& like)
    : pending_(destination) {
    info_.format = like.format;
    info_.channels = like.channels;
    info_.samplerate = like.samplerate;
    file_ = sf_open(pending_.path().c_str(), SFM_WRITE, &info_);
    if (file_ == nullptr) {
        pending_.fail(reasonOf(nullptr));
    }
    integer_ = !isFloatFormat(info_.format);
    if (const double fullScale = integerFullScale(info_.format); fullScale != 0.0) {
        sf_command(file_, SFC_SET_NORM_DOUBLE, nullptr, SF_FALSE);
        scale_ = fullScale;
    }
}

AudioWriter::~AudioWriter() {
    if (file_ != nullptr) {
        sf_close(file_);
    }
}

void AudioWriter::write(std::span<const float> interleaved) {
    staging_.resize(interleaved.size());
    // Clipped here rather than by libsndfile, which lets some codecs index past their
    // tables with a sample beyond full scale.
    const double high = scale_ == 1.0 ? 1.0 : scale_ - 1.0;
    const double low = -scale_;
    std::transform(interleaved.begin(), interleaved.end(), staging_.begin(), [&](float sample) {
        const double scaled = static_cast<double>(sample) * scale_;
        if (!integer_) {
            return scaled;
        }
        const double rounded = scale_ == 1.0 ? scaled : std::nearbyint(scaled);
        if (rounded > high || rounded < low || std::isnan(rounded)) {
            ++clipped_;
            return std::isnan(rounded) ? 0.0 : std::clamp(rounded, low, high);
        }
        return scaled;
    });
    const sf_count_t frames = static_cast<sf_count_t>(interleaved.size()) / info_.channels;
    if (sf_writef_double(file_, staging_.data(), frames) != frames) {
        pending_.fail(reasonOf(file_));
    }
}

void AudioWriter::finish() {
    SNDFILE* file = std::exchange(file_, nullptr);
    if (sf_close(file) != 0) {
        pending_.fail("cannot finish the file");
    }
    pending_.commit();
}

} // namespace kerrow::cli
