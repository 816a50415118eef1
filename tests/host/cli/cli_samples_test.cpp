// kerrow shape reads and writes each format in its own sample type. Whatever the format and
// block size, the samples it writes are those of the plain rule: integer samples k / 2^(bits-1)
// in, the module driven directly, and out rounded to nearest and clipped, through libsndfile's
// double path; and the module is called in blocks of --block, whatever size the reads are.

#include "tests/host/cli/audio_fixture.h"
#include "tests/host/cli/module_driver.h"
#include "tests/host/cli/program_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace kerrow::cli_test {
namespace {

// Compares the program's output files, bit for bit, with files made here by the simplest route.
// SampleTransfer writes a random signal in the format under test, decodes it with decoded(),
// applies the gains and the module channel by channel, and lets writeExpected() encode the result;
// the program then shapes the same input file and sampleBits() compares the two outputs. The
// Format row decides the scale, rounding and clipping along that path. ModuleBlocks and
// TableBuilds swap in probe libraries, whose output tells how the module was called instead of how
// it sounds.
const std::string kCurve = "(-5.0,-4.2)(-4.1,-3.0)(-2.9,-2.5)(-2.0,-0.4)(-1.3,1.1)(0.2,0.3)"
                           "(0.9,-0.8)(2.2,2.9)(3.1,4.4)(4.4,3.7)(5.0,5.0)";
constexpr int kSampleRate = 44100;
constexpr size_t kFrames = 40000; // more than two reads of the program's, fitting no block
// The program's gains, +3 dB in and +6.5 dB out: many samples clip.
const float kInGain = static_cast<float>(std::pow(10.0, 3.0 / 20.0));
// The curve's top of +5 V is 0.5 of full scale, and 0.5 * 2.1135 is about 1.057, so the output
// gain alone takes the highest samples past the limit.
const float kOutGain = static_cast<float>(std::pow(10.0, 6.5 / 20.0));

// The kind picks the rule in writeExpected(). Integer is scaled, rounded and clipped; Companded is
// clipped by its rounded value but handed over unrounded; Float is neither scaled nor clipped;
// Normalised stays at a scale of 1.0 and is clipped there.
enum class Kind { Integer, Companded, Float, Normalised };

struct Format {
    const char* name;
    int format;
    Kind kind;
    // Sets the full scale, 2^(bits-1). The Float and Normalised rows pass 0, which fullScaleOf()
    // does not look at.
    int bits; // integer kinds
    int channels = 2;
};

void PrintTo(const Format& f, std::ostream* out) {
    *out << f.name;
}

double fullScaleOf(const Format& f) {
    // For 16 bits this is 2^15 = 32768, for 8 bits 128.
    return f.kind == Kind::Normalised || f.kind == Kind::Float ? 1.0 : std::ldexp(1.0, f.bits - 1);
}

SNDFILE* openFile(const std::string& path, int mode, SF_INFO& info, const Format& f) {
    SNDFILE* file = sf_open(path.c_str(), mode, &info);
    EXPECT_NE(file, nullptr) << path << ": " << sf_strerror(nullptr);
    if (file != nullptr && f.kind != Kind::Float && f.kind != Kind::Normalised) {
        // By default libsndfile maps integer samples to -1.0..1.0 in its double calls. Switched
        // off, the doubles are the integer values themselves, so the scaling and rounding are done
        // by the code here. Readers and writers must agree on this with fullScaleOf().
        sf_command(file, SFC_SET_NORM_DOUBLE, nullptr, SF_FALSE);
    }
    return file;
}

// The file's samples as the program must see them, interleaved.
std::vector<float> decoded(const std::string& path, const Format& f) {
    // Must start zeroed for reading; sf_open fills in the frames and channels that size the buffer
    // below.
    SF_INFO info{};
    SNDFILE* file = openFile(path, SFM_READ, info, f);
    std::vector<double> samples(static_cast<size_t>(info.frames * info.channels));
    sf_readf_double(file, samples.data(), info.frames);
    sf_close(file);
    std::vector<float> volts;
    for (const double sample : samples) {
        // Divided as double and narrowed once at the end, so a 32 bit sample is rounded a single
        // time.
        volts.push_back(static_cast<float>(sample / fullScaleOf(f)));
    }
    return volts;
}

// What the program must write: the plain rule, one sample at a time. Answers the clip count.
int64_t writeExpected(const std::string& path, const Format& f, const std::vector<float>& volts) {
    // For writing, libsndfile needs the format, channels and rate set before the file is opened.
    SF_INFO info{};
    info.format = f.format;
    info.channels = f.channels;
    info.samplerate = kSampleRate;
    SNDFILE* file = openFile(path, SFM_WRITE, info, f);
    const double scale = fullScaleOf(f);
    // Two's complement has one step less above zero than below: 16 bits run from -32768 to 32767.
    // The normalised kind has 1.0 on both sides.
    const double high = f.kind == Kind::Normalised ? 1.0 : scale - 1.0;
    int64_t clipped = 0;
    std::vector<double> samples;
    for (const float volt : volts) {
        const double scaled = static_cast<double>(volt) * scale;
        const double rounded =
            f.kind == Kind::Integer || f.kind == Kind::Companded ? std::nearbyint(scaled) : scaled;
        // NaN fails both comparisons and so needs its own test; it is counted as clipped and
        // written as 0. A volt of 1.057 at 16 bits scales to about 34636, counts as clipped and is
        // stored as 32767.
        if (f.kind != Kind::Float && (rounded > high || rounded < -scale || std::isnan(rounded))) {
            ++clipped;
            samples.push_back(std::isnan(rounded) ? 0.0 : std::clamp(rounded, -scale, high));
        } else {
            // A companded value of 32767.4 rounds to 32767 and is not clipped, yet goes on as
            // 32767.4, leaving the last rounding to the encoder.
            samples.push_back(f.kind == Kind::Integer ? rounded : scaled);
        }
    }
    // The call counts frames, not samples, hence the division by the channels.
    sf_writef_double(file, samples.data(), static_cast<sf_count_t>(volts.size()) / f.channels);
    sf_close(file);
    return clipped;
}

// Every sample's bits, in the file's own type.
std::vector<uint8_t> sampleBits(const std::string& path) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    EXPECT_NE(file, nullptr) << path;
    if (file == nullptr) {
        return {};
    }
    const auto samples = static_cast<size_t>(info.frames * info.channels);
    std::vector<uint8_t> bits;
    const auto keep = [&](const auto& buffer) {
        // Comparing bytes tells -0.0 from 0.0 and lets equal NaN patterns match, which comparing
        // floating point values would not.
        bits.resize(buffer.size() * sizeof buffer[0]);
        std::memcpy(bits.data(), buffer.data(), bits.size());
    };
    const int subtype = info.format & SF_FORMAT_SUBMASK;
    if (subtype == SF_FORMAT_DOUBLE) {
        std::vector<double> buffer(samples);
        sf_readf_double(file, buffer.data(), info.frames);
        keep(buffer);
    } else if (subtype == SF_FORMAT_FLOAT) {
        std::vector<float> buffer(samples);
        sf_readf_float(file, buffer.data(), info.frames);
        keep(buffer);
    } else {
        // An int is wide enough for the integer subtypes; float and double files are read in their
        // own type above so that no bit is lost.
        std::vector<int> buffer(samples);
        sf_readf_int(file, buffer.data(), info.frames);
        keep(buffer);
    }
    sf_close(file);
    return bits;
}

class SampleTransfer : public ::testing::TestWithParam<Format> {
protected:
    ScratchDirectory scratch;
};

TEST_P(SampleTransfer, WriteThePlainRuleSamples) {
    const Format& f = GetParam();
    // The fixed seed gives the same signal on each run, so a failure can be repeated.
    std::mt19937 random(20261223);
    std::uniform_real_distribution<float> level(-1.0f, 1.0f);
    std::vector<float> signal(kFrames * static_cast<size_t>(f.channels));
    std::generate(signal.begin(), signal.end(), [&] { return level(random); });
    // Negative full scale is the one extreme that integer formats can hold exactly, and the random
    // values would hardly hit it.
    signal[0] = -1.0f;
    writeFloatAudio(scratch / "in", f.format, f.channels, kSampleRate, signal);
    // The expectation starts from the file as stored, not from signal: narrow and lossy formats
    // have already changed the samples, and the program sees those.
    const std::vector<float> input = decoded(scratch / "in", f);

    // 7 leaves a last block of 2 frames, as 40000 = 5714 * 7 + 2, while 20000 divides the file
    // into two.
    for (const int block : {7, 20000}) {
        SCOPED_TRACE("block " + std::to_string(block));
        std::vector<float> expected(input.size());
        for (int c = 0; c < f.channels; ++c) {
            std::vector<float> channel;
            for (size_t i = static_cast<size_t>(c); i < input.size(); i += f.channels) {
                channel.push_back(input[i] * kInGain);
            }
            // Each channel is driven on its own, then put back at index i * channels + c.
            const std::vector<float> shaped = shapeDirectly(channel, kCurve, block, kSampleRate);
            for (size_t i = 0; i < shaped.size(); ++i) {
                expected[i * f.channels + static_cast<size_t>(c)] = shaped[i] * kOutGain;
            }
        }
        const int64_t clipped = writeExpected(scratch / "expected", f, expected);

        const RunResult result =
            runKerrow({"shape", "in", "out", "--curve", kCurve, "--block", std::to_string(block),
                       "--in-gain", "3", "--out-gain", "6.5"},
                      scratch.path());
        ASSERT_EQ(result.status, 0) << result.err;
        // The message must be there exactly when something clipped, and must give the same count
        // as writeExpected().
        EXPECT_EQ(result.err.find("kerrow: " + std::to_string(clipped) + " samples clipped") !=
                      std::string::npos,
                  clipped > 0)
            << result.err;
        EXPECT_TRUE(sampleBits(scratch / "out") == sampleBits(scratch / "expected"));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, SampleTransfer,
    ::testing::Values(
        Format{"wav_u8", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, Kind::Integer, 8},
        Format{"aiff_s8", SF_FORMAT_AIFF | SF_FORMAT_PCM_S8, Kind::Integer, 8},
        Format{"wav_16_mono", SF_FORMAT_WAV | SF_FORMAT_PCM_16, Kind::Integer, 16, 1},
        Format{"rf64_16", SF_FORMAT_RF64 | SF_FORMAT_PCM_16, Kind::Integer, 16},
        Format{"wavex_24", SF_FORMAT_WAVEX | SF_FORMAT_PCM_24, Kind::Integer, 24},
        Format{"aiff_32_three", SF_FORMAT_AIFF | SF_FORMAT_PCM_32, Kind::Integer, 32, 3},
        Format{"flac_8", SF_FORMAT_FLAC | SF_FORMAT_PCM_S8, Kind::Integer, 8},
        Format{"flac_16", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, Kind::Integer, 16},
        Format{"flac_24", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, Kind::Integer, 24},
        Format{"wav_alaw", SF_FORMAT_WAV | SF_FORMAT_ALAW, Kind::Companded, 16},
        Format{"aiff_ulaw", SF_FORMAT_AIFF | SF_FORMAT_ULAW, Kind::Companded, 16},
        Format{"wav_float", SF_FORMAT_WAV | SF_FORMAT_FLOAT, Kind::Float, 0},
        Format{"aiff_double", SF_FORMAT_AIFF | SF_FORMAT_DOUBLE, Kind::Float, 0},
        Format{"wav_ima_adpcm", SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM, Kind::Normalised, 0}),
    [](const auto& test) { return std::string(test.param.name); });

// The probe library writes each call's count into its output: the runs of equal numbers are
// the blocks the module was given.
class ModuleBlocks : public ::testing::TestWithParam<int> {
protected:
    ScratchDirectory scratch;
};

TEST_P(ModuleBlocks, AreThoseOfBlockWhateverTheReads) {
    const int block = GetParam();
    writeFloatAudio(scratch / "in.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, kSampleRate,
                    std::vector<float>(kFrames * 2, 0.1f));
    const RunResult result = runKerrow({"shape", "in.wav", "out.wav", "--block",
                                        std::to_string(block), "--library", KERROW_BLOCK_PROBE},
                                       scratch.path());
    ASSERT_EQ(result.status, 0) << result.err;

    std::vector<float> expected;
    for (size_t start = 0; start < kFrames; start += static_cast<size_t>(block)) {
        const size_t count = std::min(static_cast<size_t>(block), kFrames - start);
        // Both channels of a frame carry the count, hence twice. With blocks of 16384 the file
        // must show 16384, 16384 and then 7232.
        expected.insert(expected.end(), 2 * count, static_cast<float>(count));
    }
    EXPECT_TRUE(readFloatAudio(scratch / "out.wav").samples == expected);
}

// From single frames to a block larger than the 40000 frames of the file, which must arrive as one
// call of 40000.
INSTANTIATE_TEST_SUITE_P(Sizes, ModuleBlocks, ::testing::Values(1, 7, 512, 16384, 20000, 65536));

// Each channel's module builds its table once, for the curve it is given.
TEST(TableBuilds, OneForEachChannelsCurve) {
    const ScratchDirectory scratch;
    writeFloatAudio(scratch / "in.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 3, kSampleRate,
                    std::vector<float>(3 * 1000, 0.1f));
    // The joined "--name=value" form keeps each variant to a single argument.
    for (const std::string curve : {"--preset=fold", "--block=64"}) { // the second: the default
        const RunResult result =
            runKerrow({"shape", "in.wav", "out.wav", curve, "--library", KERROW_BUILD_COUNT_PROBE},
                      scratch.path());
        ASSERT_EQ(result.status, 0) << result.err;
        EXPECT_TRUE(readFloatAudio(scratch / "out.wav").samples ==
                    std::vector<float>(3 * 1000, 1.0f))
            << curve;
    }
}

} // namespace
} // namespace kerrow::cli_test
