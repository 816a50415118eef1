// kerrow spectrogram IN OUT.png: any audio file's levels over time and frequency.

#include "host/analysis/spectrogram.h"
#include "host/audio_files/audio_file.h"
#include "host/cli/commands.h"
#include "host/core/option_checks.h"
#include "host/pictures/cairo_drawing.h"
#include "host/pictures/png_file.h"
#include "host/pictures/spectrogram_picture.h"
#include "host/program/program_error.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace kerrow::cli {

namespace {

// What one run of the command was asked for. Most fields are filled by the option parser;
// spectrogram() fills in the rest of picture, the axis kind and a missing title, before it draws.
struct SpectrogramOptions {
    std::string in;
    std::string out;
    std::string scale = "log";
    int32_t window = 4096;
    pictures::SpectrogramPicture picture;
};

// Frames moved per step. The buffers of both sources below have this size, so no block they hand
// out is longer, and a longer input is just more blocks.
constexpr size_t kBlock = 4096;

// IN's channels' mean, a block at a time: what a listener to a mono mix would hear.
class MonoMix {
public:
    MonoMix(const std::string& path, program::Verbosity verbosity)
        : reader_(path, verbosity),
          planes_(static_cast<size_t>(reader_.channels()), std::vector<float>(kBlock)),
          mono_(kBlock) {
        // The reader wants one pointer per channel. They point into the planes' own storage, so
        // planes_ must not be resized once they are taken.
        for (auto& plane : planes_) {
            pointers_.push_back(plane.data());
        }
    }

    const SF_INFO& info() const { return reader_.info(); }

    // Empty at the end.
    std::span<const float> next() {
        const size_t frames = reader_.read(pointers_, kBlock);
        for (size_t i = 0; i < frames; ++i) {
            // Summed in double and divided by the channel count, so the mean cannot exceed the
            // loudest channel: 0.5 and -0.25 give 0.125, while 0.5 and -0.5 cancel to silence.
            double sum = 0.0;
            for (const auto& plane : planes_) {
                sum += plane[i];
            }
            mono_[i] = static_cast<float>(sum / static_cast<double>(planes_.size()));
        }
        // A view of mono_, which the next call overwrites; use a block up before asking for
        // another.
        return std::span(mono_).first(frames);
    }

private:
    // Declared first because planes_ is sized from its channel count while the members are being
    // initialised.
    audio_files::AudioReader reader_;
    std::vector<std::vector<float>> planes_;
    std::vector<float*> pointers_;
    std::vector<float> mono_;
};

// The mix of an input whose length is known only at its end (a pipe's header may say
// anything), kept in a file without a name until it is read back.
class SpooledMix {
public:
    // Drains the mix to its end, counting frames on the way, so that the exact length is known
    // before the first column is placed. Nothing else can be read from the mix afterwards.
    SpooledMix(MonoMix& mix, const std::string& name) : name_(name), file_(std::tmpfile()) {
        if (file_ == nullptr) {
            fail("no temporary file for its samples");
        }
        for (auto block = mix.next(); !block.empty(); block = mix.next()) {
            if (std::fwrite(block.data(), sizeof(float), block.size(), file_) != block.size()) {
                fail("its samples could not be kept in a temporary file");
            }
            frames_ += static_cast<int64_t>(block.size());
        }
        // Flushing brings out write errors still held in the stream's buffer, and the seek is what
        // lets the same stream be read from its first sample.
        if (std::fflush(file_) != 0 || std::fseek(file_, 0, SEEK_SET) != 0) {
            fail("its samples could not be kept in a temporary file");
        }
    }
    // Closing a file from tmpfile also deletes it. Copies are forbidden below because two objects
    // would close the same stream.
    ~SpooledMix() { std::fclose(file_); }
    SpooledMix(const SpooledMix&) = delete;
    SpooledMix& operator=(const SpooledMix&) = delete;

    int64_t frames() const { return frames_; }

    std::span<const float> next() {
        // A short read near the end is handed on as it is. An empty one may mean the end or a
        // failure, and the stream's error flag tells them apart.
        const size_t got = std::fread(mono_.data(), sizeof(float), mono_.size(), file_);
        if (got == 0 && std::ferror(file_) != 0) {
            fail("its samples could not be read back from a temporary file");
        }
        return std::span(mono_).first(got);
    }

private:
    // Adds the reason in errno, so call it straight after the failing call, before anything else
    // can change that value.
    [[noreturn]] void fail(const std::string& why) const {
        throw program::ProgramError("cannot draw '" + name_ + "': " + why + ": " +
                                    std::strerror(errno));
    }

    std::string name_;
    std::FILE* file_;
    int64_t frames_ = 0;
    std::vector<float> mono_ = std::vector<float>(kBlock);
};

// The columns of `frames` frames from `source` into `levels`; answers how many came.
template <class Source>
int64_t drawColumns(Source& source, int64_t frames, const SpectrogramOptions& options,
                    pictures::SpectrogramLevels& levels) {
    // The stream is told the length up front, since the columns are spread over it. Source may be
    // any type whose next() answers an empty block at its end; the count returned can differ from
    // `frames` when a header was wrong.
    analysis::SpectrogramStream stream(static_cast<size_t>(options.picture.plotWidth),
                                       static_cast<size_t>(options.window), frames,
                                       [&levels](size_t column, std::span<const float> decibels) {
                                           levels.take(column, decibels);
                                       });
    int64_t came = 0;
    for (auto block = source.next(); !block.empty(); block = source.next()) {
        stream.push(block);
        came += static_cast<int64_t>(block.size());
    }
    // Comes after the last push, as no more samples will follow; the local stream ends before
    // `levels`, to which its callback holds a reference.
    stream.finish();
    return came;
}

// "-" means standard input even if a file of that name exists. With the error code passed in, a
// path that cannot be examined answers false instead of throwing.
bool isPlainFile(const std::string& path) {
    std::error_code error;
    return path != "-" && std::filesystem::is_regular_file(path, error);
}

void spectrogram(SpectrogramOptions& options, const program::ProgramOptions& program) {
    // Checked before IN is opened, so a bad picture name costs no reading.
    pictures::checkPngName(options.out);
    options.picture.logFrequency = options.scale == "log";
    // An IN of music/take.wav gets the title take.wav.
    if (options.picture.title.empty()) {
        options.picture.title = std::filesystem::path(options.in).filename().string();
    }
    MonoMix mix(options.in, program.verbosity);
    const int32_t sampleRate = mix.info().samplerate;
    pictures::SpectrogramLevels levels(
        sampleRate, analysis::binHertzOf(sampleRate, static_cast<size_t>(options.window)),
        options.picture);
    // The columns' moments follow from the length: a plain file's header gives it, and is
    // read again in the rare case that its samples end elsewhere.
    int64_t frames = 0;
    const int64_t said = mix.info().frames;
    // SF_COUNT_MAX is libsndfile's mark for a length it does not know. That, a length of zero or
    // less, and anything but a regular file go through the spool, which can still take the whole
    // mix since nothing has been read from it yet.
    if (isPlainFile(options.in) && said > 0 && said != SF_COUNT_MAX) {
        frames = drawColumns(mix, said, options, levels);
        // If the header says 48000 frames and 47000 come, the columns were placed for the wrong
        // length, so everything is drawn again for 47000. The first mix is at its end, hence a new
        // reader, quiet so that messages are not given twice. Zero frames skip this and meet the
        // error below.
        if (frames > 0 && frames != said) {
            MonoMix again(options.in, program::Verbosity::Quiet);
            drawColumns(again, frames, options, levels);
        }
    } else {
        SpooledMix spooled(mix, options.in);
        frames = spooled.frames();
        drawColumns(spooled, frames, options, levels);
    }
    // Catches an empty input from either branch before a picture is rendered or OUT is written.
    if (frames == 0) {
        throw program::ProgramError("cannot draw '" + options.in + "': it holds no samples");
    }
    // The time axis needs seconds: 96000 frames at 48000 Hz make 2.0.
    const pictures::Image picture = pictures::renderSpectrogram(
        levels, static_cast<double>(frames) / sampleRate, sampleRate, options.picture);
    pictures::releaseDrawingCaches();
    pictures::writePng(options.out, picture, 1, !program.noClobber);
}

} // namespace

extensions::Command addSpectrogramCommand(CLI::App& program) {
    // The parser keeps references to these fields and the returned callback runs after this
    // function has ended, so the callback's copy of the pointer keeps them alive.
    auto options = std::make_shared<SpectrogramOptions>();
    CLI::App* command = program.add_subcommand(
        "spectrogram", "Draw an audio file's spectrogram: time across, frequency up, level in "
                       "dB of full scale in colour (channels mixed to one)");
    command->add_option("IN", options->in, "audio file to read; - reads standard input")
        ->required()
        ->check(host::fileName());
    command->add_option("OUT.png", options->out, "picture to write")
        ->required()
        ->check(host::fileName());
    // The check leaves two possible words, which is why spectrogram() can take anything but "log"
    // as linear.
    command->add_option("--scale", options->scale, "frequency axis")
        ->check(CLI::IsMember({"log", "linear"}))
        ->capture_default_str();
    // The trade in numbers, at 48000 Hz: 4096 samples last about 85 ms and resolve steps of about
    // 11.7 Hz; 256 samples last about 5 ms with steps of 187.5 Hz.
    command
        ->add_option("--window", options->window,
                     "samples per spectrum (Hann window): longer sees finer in frequency, coarser "
                     "in time")
        ->check(CLI::IsMember({256, 512, 1024, 2048, 4096, 8192, 16384, 32768, 65536}))
        ->capture_default_str();
    command->add_option("--range", options->picture.rangeDb, "dB below full scale the colours span")
        ->check(host::finiteIn(20.0, 300.0))
        ->capture_default_str();
    command->add_option("--width", options->picture.plotWidth, "pixels of time")
        ->check(host::wholeIn(64, 8192))
        ->capture_default_str();
    command->add_option("--height", options->picture.plotHeight, "pixels of frequency")
        ->check(host::wholeIn(64, 8192))
        ->capture_default_str();
    command->add_option("--title", options->picture.title, "title above it (IN's name by default)");
    return {command,
            [options](const program::ProgramOptions& given) { spectrogram(*options, given); }};
}

} // namespace kerrow::cli
