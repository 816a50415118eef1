#include "host/cli/audio_file.h"

#include "host/cli/audio_format.h"
#include "host/cli/cli_error.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace kerrow::cli {

namespace {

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

bool isReadable(int format) {
    const int major = format & SF_FORMAT_TYPEMASK;
    return major == SF_FORMAT_WAVEX || isKnownContainer(major);
}

// libsndfile reads a header that promises more than the file holds as far as the file
// goes, and notes it in its log only: "data : 40000 (should be 26653)".
bool headerPromisesMore(SNDFILE* file) {
    std::string log(16384, '\0');
    sf_command(file, SFC_GET_LOG_INFO, log.data(), static_cast<int>(log.size()));
    std::istringstream lines(log.c_str());
    for (std::string line; std::getline(lines, line);) {
        const size_t colon = line.find(" : ");
        const size_t should = line.find("(should be ");
        if (colon == std::string::npos || should == std::string::npos || should < colon) {
            continue;
        }
        const long long declared = std::atoll(line.c_str() + colon + 3);
        const long long actual = std::atoll(line.c_str() + should + 11);
        // Streaming writers leave 0 or the largest value in place of a length they never
        // knew, and some writers leave out a final pad byte.
        const bool placeholder =
            declared == 0 || (declared >= 0x7FFFFFFF && declared <= 0xFFFFFFFF);
        if (!placeholder && declared > actual + 1) {
            return true;
        }
    }
    return false;
}

// libsndfile's messages end in a full stop, and a system error says so first; ours carry
// only the reason.
std::string reasonOf(SNDFILE* file) {
    std::string reason = sf_strerror(file);
    for (const std::string prefix : {"System error : ", "Error : "}) {
        if (reason.starts_with(prefix)) {
            reason.erase(0, prefix.size());
        }
    }
    while (!reason.empty() && (reason.back() == '.' || reason.back() == ' ')) {
        reason.pop_back();
    }
    return reason;
}

} // namespace

void reportClipping(const ProgramOptions& program, const AudioWriter& writer,
                    const std::string& destination) {
    if (writer.clippedSamples() > 0) {
        note(program, std::to_string(writer.clippedSamples()) + " samples clipped in '" +
                          destination + "': beyond the full scale of " +
                          subtypeName(writer.format()));
    }
}

AudioReader::AudioReader(const std::string& path, Verbosity verbosity)
    : path_(path), verbosity_(verbosity) {
    // Standard input and FIFOs by descriptor, whatever they turn out to be; files by name.
    int source = -1;
    struct stat status {};
    if (path == "-") {
        source = fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0);
    } else if (stat(path.c_str(), &status) == 0 && S_ISFIFO(status.st_mode)) {
        source = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    }
    if (source < 0 && (path == "-" || S_ISFIFO(status.st_mode))) {
        throw CliError("cannot read '" + path + "': " + std::strerror(errno));
    }
    if (source >= 0 && cannotSeek(source)) {
        piped_ = std::make_unique<PipedInput>(source, path);
        file_ = sf_open_fd(piped_->descriptor(), SFM_READ, &info_, SF_FALSE);
    } else if (source >= 0) {
        file_ = sf_open_fd(source, SFM_READ, &info_, SF_TRUE);
    } else {
        file_ = sf_open(path.c_str(), SFM_READ, &info_);
    }
    if (file_ == nullptr) {
        throw CliError("cannot read '" + path + "': " + reasonOf(nullptr));
    }
    if (!isReadable(info_.format)) {
        const std::string name = containerName(info_.format);
        sf_close(file_);
        throw CliError("cannot read '" + path + "': " + name + " is not a kind kerrow reads (" +
                       containerList() + ")");
    }
    if (const double fullScale = integerFullScale(info_.format); fullScale != 0.0) {
        sf_command(file_, SFC_SET_NORM_DOUBLE, nullptr, SF_FALSE);
        scale_ = 1.0 / fullScale;
    }
    if (headerPromisesMore(file_)) {
        warnOfEarlyEnd("its header promises more audio than it holds");
    }
}

AudioReader::~AudioReader() {
    if (file_ != nullptr) {
        sf_close(file_);
    }
}

AudioTags AudioReader::tags() const {
    AudioTags tags;
    for (int kind = SF_STR_FIRST; kind <= SF_STR_LAST; ++kind) {
        if (const char* text = sf_get_string(file_, kind); text != nullptr && *text != '\0') {
            tags.strings.emplace_back(kind, text);
        }
    }
    std::vector<int> map(static_cast<size_t>(info_.channels));
    if (sf_command(file_, SFC_GET_CHANNEL_MAP_INFO, map.data(),
                   static_cast<int>(map.size() * sizeof(int))) == SF_TRUE) {
        tags.channelMap = std::move(map);
    }
    return tags;
}

// As sox says it, so that scripts that look for it find it.
void AudioReader::warnOfEarlyEnd(const std::string& detail) {
    if (!endedEarly_) {
        endedEarly_ = true;
        note({.verbosity = verbosity_}, "warning: '" + path_ + "': premature end of file (" +
                                            detail + "); kerrow goes on with what there is");
    }
}

size_t AudioReader::read(std::span<float> interleaved) {
    const size_t channels = static_cast<size_t>(info_.channels);
    staging_.resize(interleaved.size() / channels * channels);
    if (endedEarly_ && sf_error(file_) != SF_ERR_NO_ERROR) {
        return 0; // a decoder that lost its way once finds nothing more
    }
    sf_count_t frames = sf_readf_double(file_, staging_.data(),
                                        static_cast<sf_count_t>(staging_.size() / channels));
    if (frames < 0 || sf_error(file_) == SF_ERR_SYSTEM) {
        throw CliError("cannot read '" + path_ + "': " + reasonOf(file_));
    }
    if (sf_error(file_) != SF_ERR_NO_ERROR) {
        warnOfEarlyEnd(reasonOf(file_));
    } else if (frames == 0 && framesRead_ < info_.frames && info_.frames != SF_COUNT_MAX) {
        warnOfEarlyEnd(std::to_string(framesRead_) + " of " + std::to_string(info_.frames) +
                       " frames");
    }
    framesRead_ += frames;
    const size_t samples = static_cast<size_t>(frames) * channels;
    std::transform(staging_.begin(), staging_.begin() + static_cast<ptrdiff_t>(samples),
                   interleaved.begin(),
                   [this](double sample) { return static_cast<float>(sample * scale_); });
    return static_cast<size_t>(frames);
}

AudioWriter::AudioWriter(const std::string& destination, const SF_INFO& like, const AudioTags& tags,
                         bool mayReplace)
    : pending_(destination, mayReplace) {
    info_.format = like.format;
    info_.channels = like.channels;
    info_.samplerate = like.samplerate;
    file_ = sf_open_fd(pending_.descriptor(), SFM_WRITE, &info_, SF_FALSE);
    if (file_ == nullptr) {
        pending_.fail(reasonOf(nullptr));
    }
    // What the container cannot carry is left out, as libsndfile decides.
    for (const auto& [kind, text] : tags.strings) {
        sf_set_string(file_, kind, text.c_str());
    }
    if (!tags.channelMap.empty()) {
        std::vector<int> map = tags.channelMap;
        sf_command(file_, SFC_SET_CHANNEL_MAP_INFO, map.data(),
                   static_cast<int>(map.size() * sizeof(int)));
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
