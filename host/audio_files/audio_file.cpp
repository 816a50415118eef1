#include "host/audio_files/audio_file.h"

#include "host/audio_files/audio_format.h"
#include "host/program/program_error.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <sstream>
#include <sys/stat.h>
#include <type_traits>
#include <unistd.h>
#include <utility>

namespace kerrow::audio_files {

namespace {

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
        const long long declared = std::strtoll(line.c_str() + colon + 3, nullptr, 10);
        const long long actual = std::strtoll(line.c_str() + should + 11, nullptr, 10);
        // Streaming writers leave 0 or the largest value in place of a length they never
        // knew, and some writers leave out a final pad byte. From a pipe libsndfile takes
        // the largest length there is for the file's.
        const bool placeholder =
            declared == 0 || (declared >= 0x7FFFFFFF && declared <= 0xFFFFFFFF);
        if (!placeholder && declared - 1 > actual) {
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

// libsndfile keeps the reason a file could not be opened in one global, which
// sf_strerror(nullptr) reads: opens wait for each other, so that files shaped side by side
// each hear their own reason.
std::mutex opening; // one for reading and writing alike

template <class Open> SNDFILE* openWithReason(Open open, std::string& reason) {
    const std::lock_guard lock(opening);
    SNDFILE* file = open();
    if (file == nullptr) {
        reason = reasonOf(nullptr);
    }
    return file;
}

// The kind a seekable file's first bytes name, past an ID3 tag; its position stays. Throws
// program::ProgramError naming `path` when it cannot be read.
int kindAtStart(int descriptor, const std::string& path) {
    const off_t origin = lseek(descriptor, 0, SEEK_CUR);
    std::string start(kSniffBytes, '\0');
    off_t at = std::max<off_t>(origin, 0);
    for (int tags = 0; tags < 8; ++tags) {
        const ssize_t got = pread(descriptor, start.data(), start.size(), at);
        if (got < 0) {
            throw program::ProgramError("cannot read '" + path + "': " + std::strerror(errno));
        }
        const std::string_view seen(start.data(), static_cast<size_t>(got));
        if (const size_t tag = id3Length(seen); tag > 0) {
            at += static_cast<off_t>(tag);
            continue;
        }
        return containerOfStart(seen);
    }
    return 0;
}

} // namespace

void reportClipping(const program::ProgramOptions& program, const AudioWriter& writer,
                    const std::string& destination) {
    if (writer.clippedSamples() > 0) {
        program::note(program, std::to_string(writer.clippedSamples()) + " samples clipped in '" +
                                   destination + "': beyond the full scale of " +
                                   subtypeName(writer.format()));
    }
}

AudioReader::AudioReader(const std::string& path, program::Verbosity verbosity)
    : path_(path), verbosity_(verbosity) {
    // By descriptor, whatever it is: the first bytes say the kind before libsndfile looks.
    int source = -1;
    if (path == "-") {
        source = fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0);
    } else {
        source = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    }
    if (source < 0) {
        throw program::ProgramError("cannot read '" + path + "': " + std::strerror(errno));
    }
    int kind = 0;
    if (cannotSeek(source)) {
        piped_ = std::make_unique<PipedInput>(source, path); // takes `source` over
        kind = piped_->kind();
    }
    const int readable = piped_ ? piped_->descriptor() : source;
    try {
        if (!piped_ || piped_->spooled()) {
            kind = kindAtStart(readable, path);
        }
        if (kind == 0) {
            throw program::ProgramError(notReadable(path));
        }
    } catch (const program::ProgramError&) {
        if (!piped_) {
            close(source);
        }
        throw;
    }
    std::string reason;
    file_ = openWithReason(
        [&] { return sf_open_fd(readable, SFM_READ, &info_, piped_ ? SF_FALSE : SF_TRUE); },
        reason);
    if (file_ == nullptr) {
        throw program::ProgramError("cannot read '" + path + "': " + reason);
    }
    const int major = info_.format & SF_FORMAT_TYPEMASK;
    if (!isReadable(info_.format) ||
        (major != kind && !(kind == SF_FORMAT_WAV && major == SF_FORMAT_WAVEX))) {
        sf_close(file_);
        file_ = nullptr;
        throw program::ProgramError(notReadable(path));
    }
    layout_ = layoutOf(info_.format);
    // From a pipe libsndfile takes W64's length from the largest file there could be.
    if (piped_ && !piped_->spooled() && major == SF_FORMAT_W64) {
        info_.frames = SF_COUNT_MAX;
    }
    if (major == SF_FORMAT_FLAC &&
        (layout_.codec == SampleCodec::Int16 || layout_.codec == SampleCodec::Int32)) {
        try {
            flac_ = std::make_unique<FlacStream>(readable, path);
        } catch (const program::ProgramError&) {
            sf_close(file_); // a constructor that throws has no destructor to do it
            file_ = nullptr;
            throw;
        }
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
        program::note({.verbosity = verbosity_}, "warning: '" + path_ +
                                                     "': premature end of file (" + detail +
                                                     "); kerrow goes on with what there is");
    }
}

size_t AudioReader::read(std::span<float* const> channels, size_t frames) {
    // A pipe may give less than asked before its end; the blocks stay whole all the same.
    size_t done = 0;
    cursor_.assign(channels.begin(), channels.end());
    while (done < frames) {
        const size_t got = readSome(cursor_, frames - done);
        if (got == 0) {
            break;
        }
        for (float*& channel : cursor_) {
            channel += got;
        }
        done += got;
    }
    return done;
}

// libsndfile's own layout of the samples: shorts or ints held to the left.
sf_count_t AudioReader::readFlac(size_t frames) {
    const size_t samples = frames * static_cast<size_t>(info_.channels);
    ints_.resize(samples);
    const size_t got = flac_->read(ints_.data(), frames);
    if (layout_.codec == SampleCodec::Int16) {
        shorts_.resize(samples);
        std::transform(ints_.begin(), ints_.begin() + static_cast<ptrdiff_t>(got * info_.channels),
                       shorts_.begin(), [](int32_t s) { return static_cast<int16_t>(s >> 16); });
    }
    warnOfDamage();
    return static_cast<sf_count_t>(got);
}

void AudioReader::warnOfDamage() {
    for (const DamagedSpan& span : flac_->takeDamage()) {
        char text[160];
        const double rate = info_.samplerate;
        std::snprintf(text, sizeof text,
                      "damaged FLAC frames at %.3f s, %.3f s long (frames %lld to %lld): "
                      "decoded as silence",
                      static_cast<double>(span.first) / rate,
                      static_cast<double>(span.frames) / rate, static_cast<long long>(span.first),
                      static_cast<long long>(span.first + span.frames - 1));
        program::note({.verbosity = verbosity_}, "warning: '" + path_ + "': " + text);
    }
}

size_t AudioReader::readSome(std::span<float* const> channels, size_t frames) {
    if (flac_) {
        const sf_count_t got = readFlac(frames);
        if (layout_.codec == SampleCodec::Int16) {
            decode(shorts_.data(), static_cast<size_t>(got), channels, layout_);
        } else {
            decode(ints_.data(), static_cast<size_t>(got), channels, layout_);
        }
        if (got == 0 && framesRead_ < info_.frames && info_.frames != SF_COUNT_MAX &&
            info_.frames > 0) {
            warnOfEarlyEnd(std::to_string(framesRead_) + " of " + std::to_string(info_.frames) +
                           " frames");
        }
        framesRead_ += got;
        return static_cast<size_t>(got);
    }
    if (endedEarly_ && sf_error(file_) != SF_ERR_NO_ERROR) {
        return 0; // a decoder that lost its way once finds nothing more
    }
    const auto wanted = static_cast<sf_count_t>(frames);
    const size_t samples = frames * channels.size();
    sf_count_t got = 0;
    switch (layout_.codec) {
    case SampleCodec::Int16:
    case SampleCodec::Companded:
        shorts_.resize(samples);
        got = sf_readf_short(file_, shorts_.data(), wanted);
        decode(shorts_.data(), static_cast<size_t>(std::max<sf_count_t>(got, 0)), channels,
               layout_);
        break;
    case SampleCodec::Int32:
        ints_.resize(samples);
        got = sf_readf_int(file_, ints_.data(), wanted);
        decode(ints_.data(), static_cast<size_t>(std::max<sf_count_t>(got, 0)), channels, layout_);
        break;
    case SampleCodec::Float:
        floats_.resize(samples);
        got = sf_readf_float(file_, floats_.data(), wanted);
        decode(floats_.data(), static_cast<size_t>(std::max<sf_count_t>(got, 0)), channels);
        break;
    case SampleCodec::Double:
    case SampleCodec::Normalised:
        doubles_.resize(samples);
        got = sf_readf_double(file_, doubles_.data(), wanted);
        decode(doubles_.data(), static_cast<size_t>(std::max<sf_count_t>(got, 0)), channels);
        break;
    }
    if (got < 0 || sf_error(file_) == SF_ERR_SYSTEM) {
        throw program::ProgramError("cannot read '" + path_ + "': " + reasonOf(file_));
    }
    if (sf_error(file_) != SF_ERR_NO_ERROR) {
        warnOfEarlyEnd(reasonOf(file_));
    } else if (got == 0 && framesRead_ < info_.frames && info_.frames != SF_COUNT_MAX) {
        warnOfEarlyEnd(std::to_string(framesRead_) + " of " + std::to_string(info_.frames) +
                       " frames");
    }
    framesRead_ += got;
    return static_cast<size_t>(got);
}

AudioWriter::AudioWriter(const std::string& destination, const SF_INFO& like, const AudioTags& tags,
                         bool mayReplace)
    : pending_(destination, mayReplace) {
    info_.format = like.format;
    info_.channels = like.channels;
    info_.samplerate = like.samplerate;
    std::string reason;
    file_ = openWithReason(
        [&] { return sf_open_fd(pending_.descriptor(), SFM_WRITE, &info_, SF_FALSE); }, reason);
    if (file_ == nullptr) {
        pending_.fail(reason);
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
    layout_ = layoutOf(info_.format);
    if (layout_.codec == SampleCodec::Companded) {
        sf_command(file_, SFC_SET_NORM_DOUBLE, nullptr, SF_FALSE);
    }
}

AudioWriter::~AudioWriter() {
    if (file_ != nullptr) {
        sf_close(file_);
    }
}

void AudioWriter::write(std::span<const float* const> channels, size_t frames) {
    const size_t samples = frames * channels.size();
    const auto count = static_cast<sf_count_t>(samples) / info_.channels;
    switch (layout_.codec) {
    case SampleCodec::Int16:
        shorts_.resize(samples);
        clipped_ += encode(channels, frames, layout_, shorts_.data());
        return put(shorts_, count);
    case SampleCodec::Int32:
        ints_.resize(samples);
        clipped_ += encode(channels, frames, layout_, ints_.data());
        return put(ints_, count);
    case SampleCodec::Float:
        floats_.resize(samples);
        encode(channels, frames, floats_.data());
        return put(floats_, count);
    case SampleCodec::Double:
    case SampleCodec::Companded:
    case SampleCodec::Normalised:
        doubles_.resize(samples);
        clipped_ += encode(channels, frames, layout_, doubles_.data());
        return put(doubles_, count);
    }
}

void AudioWriter::write(std::span<const float> interleaved) {
    const float* all = interleaved.data();
    write(std::span<const float* const>(&all, 1), interleaved.size());
}

template <class Sample>
void AudioWriter::put(const std::vector<Sample>& samples, sf_count_t frames) {
    sf_count_t written = 0;
    if constexpr (std::is_same_v<Sample, int16_t>) {
        written = sf_writef_short(file_, samples.data(), frames);
    } else if constexpr (std::is_same_v<Sample, int32_t>) {
        written = sf_writef_int(file_, samples.data(), frames);
    } else if constexpr (std::is_same_v<Sample, float>) {
        written = sf_writef_float(file_, samples.data(), frames);
    } else {
        written = sf_writef_double(file_, samples.data(), frames);
    }
    if (written != frames) {
        pending_.fail(reasonOf(file_));
    }
    framesWritten_ += frames;
    pending_.wrote(framesWritten_ * frameBytes_);
}

void AudioWriter::reserve(int64_t frames) {
    constexpr int64_t kMostFrames = int64_t{1} << 40; // beyond: a stream of unknown length
    const int bytes = plainSampleBytes(info_.format);
    if (bytes == 0 || frames <= 0 || frames > kMostFrames) {
        return;
    }
    // The samples only: the header makes the file longer, so that when the guess is right
    // nothing is left over to give back.
    frameBytes_ = int64_t{info_.channels} * bytes;
    pending_.reserve(frames * frameBytes_);
}

void AudioWriter::finish() {
    SNDFILE* file = std::exchange(file_, nullptr);
    if (sf_close(file) != 0) {
        pending_.fail("cannot finish the file");
    }
    pending_.commit();
}

} // namespace kerrow::audio_files
