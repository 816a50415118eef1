// The kind of file OUT becomes, and what it keeps from IN: the container OUT's name or -t
// gives, IN's samples where that container holds them, the nearest where it does not, as
// -b and -e ask; and IN's tags. A file cut short is shaped as far as it goes.

#include "tests/host/cli/audio_fixture.h"
#include "tests/host/cli/program_run.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace kerrow::cli_test {
namespace {

using ::testing::HasSubstr;

// Values within the curve's span.
std::vector<float> steps(int channels) {
    std::vector<float> values;
    for (int i = 0; i < 2000 * channels; ++i) {
        values.push_back(static_cast<float>((i % 100) - 50) / 128.0f);
    }
    return values;
}

// One conversion: the format IN is written in, the name and options that choose OUT, and the
// libsndfile format OUT must then have.
struct FormatCase {
    // Becomes part of the test's name through the generator below, so it may hold only letters,
    // digits and underscores and must not occur twice.
    const char* name;
    int inFormat;
    const char* out;
    // Added after OUT and the preset; empty where the name alone, or IN's own format, is to
    // decide.
    std::vector<std::string> options;
    int outFormat;
    double tolerance; // a step of the coarser format: how far rounding may move a sample
};

void PrintTo(const FormatCase& c, std::ostream* out) {
    *out << c.name;
}

class OutputFormat : public ::testing::TestWithParam<FormatCase> {};

// Shapes the same input twice, once into IN's own format and once as the case asks, and compares
// the two results. The curve changes the samples, so comparing OUT with the input itself would say
// nothing about the conversion.
TEST_P(OutputFormat, FollowsTheNameAndKeepsTheSamples) {
    const FormatCase& c = GetParam();
    ScratchDirectory scratch;
    const std::vector<float> input = steps(2);
    // The name has no extension, so kerrow has to learn the format from the file's contents.
    writeFloatAudio(scratch / "in", c.inFormat, 2, 32000, input);

    // The reference run. Its OUT has no extension either and no option asks for a format, so it is
    // written in the format of IN. The preset must be the same in both runs.
    ASSERT_EQ(runKerrow({"shape", "in", "same", "--preset", "fold"}, scratch.path()).status, 0);
    const std::vector<float> same = readFloatAudio(scratch / "same").samples;

    std::vector<std::string> arguments{"shape", "in", c.out, "--preset", "fold"};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    const RunResult result = runKerrow(arguments, scratch.path());
    ASSERT_EQ(result.status, 0) << result.err;
    // A change of format is not worth a warning, even where it costs precision.
    EXPECT_EQ(result.err, "");

    const AudioData<float> out = readFloatAudio(scratch / c.out);
    // The bits for byte order are masked out, since the table does not state one. Container and
    // sample encoding are compared together.
    EXPECT_EQ(out.info.format & ~SF_FORMAT_ENDMASK, c.outFormat)
        << std::hex << out.info.format << " for " << c.outFormat;
    EXPECT_EQ(out.info.channels, 2);
    EXPECT_EQ(out.info.samplerate, 32000);
    // Fatal, because the loop below indexes both vectors by the length of one.
    ASSERT_EQ(out.samples.size(), same.size());
    double furthest = 0.0;
    for (size_t i = 0; i < same.size(); ++i) {
        // Keeps the largest difference over all the samples, so a failure reports how far off the
        // conversion was and not merely the first sample that differed.
        furthest = std::max(furthest, std::abs(static_cast<double>(out.samples[i] - same[i])));
    }
    EXPECT_LE(furthest, c.tolerance) << "against the same run into IN's own format";
}

constexpr int kWav16 = SF_FORMAT_WAV | SF_FORMAT_PCM_16;

// A tolerance of 0.0 is for cases where both runs store the samples at the same depth. Otherwise
// it is a step of the coarser side: 16-bit into 24-bit allows 0x1p-15, because the reference was
// rounded to 16 bits, and float into FLAC allows 0x1p-23, a 24-bit step. The steps of u-law grow
// with the level, so it has a wider bound of 0.02.
const FormatCase kFormatCases[] = {
    {"no_extension_keeps_flac",
     SF_FORMAT_FLAC | SF_FORMAT_PCM_16,
     "out",
     {},
     SF_FORMAT_FLAC | SF_FORMAT_PCM_16,
     0.0},
    {"wav_to_flac", kWav16, "out.flac", {}, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 0.0},
    {"extension_in_capitals", kWav16, "OUT.FLAC", {}, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 0.0},
    {"wav_to_aiff", kWav16, "out.aif", {}, SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 0.0},
    {"wav_to_caf", kWav16, "out.caf", {}, SF_FORMAT_CAF | SF_FORMAT_PCM_16, 0.0},
    {"wav_to_au", kWav16, "out.au", {}, SF_FORMAT_AU | SF_FORMAT_PCM_16, 0.0},
    {"wav_to_w64", kWav16, "out.w64", {}, SF_FORMAT_W64 | SF_FORMAT_PCM_16, 0.0},
    {"float_into_flac_is_24_bit",
     SF_FORMAT_WAV | SF_FORMAT_FLOAT,
     "out.flac",
     {},
     SF_FORMAT_FLAC | SF_FORMAT_PCM_24,
     0x1p-23},
    {"32_bit_into_flac_is_24_bit",
     SF_FORMAT_WAV | SF_FORMAT_PCM_32,
     "out.flac",
     {},
     SF_FORMAT_FLAC | SF_FORMAT_PCM_24,
     0x1p-23},
    {"unsigned_8_into_aiff",
     SF_FORMAT_WAV | SF_FORMAT_PCM_U8,
     "out.aiff",
     {},
     SF_FORMAT_AIFF | SF_FORMAT_PCM_U8,
     0.0},
    {"unsigned_8_into_flac_is_signed",
     SF_FORMAT_WAV | SF_FORMAT_PCM_U8,
     "out.flac",
     {},
     SF_FORMAT_FLAC | SF_FORMAT_PCM_S8,
     0.0},
    {"signed_8_into_wav_is_unsigned",
     SF_FORMAT_AIFF | SF_FORMAT_PCM_S8,
     "out.wav",
     {},
     SF_FORMAT_WAV | SF_FORMAT_PCM_U8,
     0.0},
    {"extensible_stays_extensible",
     SF_FORMAT_WAVEX | SF_FORMAT_PCM_24,
     "out.wav",
     {},
     SF_FORMAT_WAVEX | SF_FORMAT_PCM_24,
     0.0},
    {"rf64_stays_rf64",
     SF_FORMAT_RF64 | SF_FORMAT_PCM_16,
     "out.wav",
     {},
     SF_FORMAT_RF64 | SF_FORMAT_PCM_16,
     0.0},
    {"bits_asked", kWav16, "out.wav", {"-b", "24"}, SF_FORMAT_WAV | SF_FORMAT_PCM_24, 0x1p-15},
    {"bits_from_float",
     SF_FORMAT_WAV | SF_FORMAT_FLOAT,
     "out.wav",
     {"--bits", "16"},
     SF_FORMAT_WAV | SF_FORMAT_PCM_16,
     0x1p-15},
    {"float_asked",
     kWav16,
     "out.wav",
     {"-e", "floating-point"},
     SF_FORMAT_WAV | SF_FORMAT_FLOAT,
     0x1p-15},
    {"double_asked", kWav16, "out.wav", {"-b", "64"}, SF_FORMAT_WAV | SF_FORMAT_DOUBLE, 0x1p-15},
    {"unsigned_8_asked",
     kWav16,
     "out.wav",
     {"-b", "8", "--encoding", "unsigned-integer"},
     SF_FORMAT_WAV | SF_FORMAT_PCM_U8,
     0x1p-7},
    {"u_law_asked", kWav16, "out.wav", {"-e", "u-law"}, SF_FORMAT_WAV | SF_FORMAT_ULAW, 0.02},
    {"type_over_the_name",
     kWav16,
     "out.data",
     {"-t", "flac"},
     SF_FORMAT_FLAC | SF_FORMAT_PCM_16,
     0.0},
};

// The generator turns the case's name into the test's, so one conversion can be picked with a
// filter such as *wav_to_flac.
INSTANTIATE_TEST_SUITE_P(Cases, OutputFormat, ::testing::ValuesIn(kFormatCases),
                         [](const auto& test) { return std::string(test.param.name); });

// A name or a request no file can meet is a wrong command line (exit status 2), found
// before anything is written.
struct RefusedCase {
    // Used as the test's name, under the same limits as the names in FormatCase.
    const char* name;
    std::vector<std::string> arguments;
    const char* message;
};

void PrintTo(const RefusedCase& c, std::ostream* out) {
    *out << c.name;
}

// Holds no state: the test builds its own scratch directory, so the cases share nothing.
class RefusedFormat : public ::testing::TestWithParam<RefusedCase> {};

// Checks both halves of a refusal: the message with status 2, and a directory that is the same as
// before, down to the contents of the old OUT.
TEST_P(RefusedFormat, FailsBeforeWriting) {
    ScratchDirectory scratch;
    writeFloatAudio(scratch / "in.wav", kWav16, 1, 8000, steps(1));
    // More channels than FLAC can hold, which is eight. It is extensible WAV, so the input itself
    // is valid and the refusal comes from OUT's format.
    writeFloatAudio(scratch / "nine.wav", SF_FORMAT_WAVEX | SF_FORMAT_PCM_16, 9, 8000, steps(9));
    // Above the highest sample rate a FLAC stream can state, 655350 Hz, though a WAV header holds
    // it without trouble.
    writeFloatAudio(scratch / "fast.wav", kWav16, 1, 700000, steps(1));
    // Several cases name this file as OUT. If kerrow opened it for writing before checking the
    // format, the text would be gone even though the list of names stayed the same.
    writeText(scratch / "old.flac", "keep me");
    const std::vector<std::string> before = scratch.names();

    const RunResult result = runKerrow(GetParam().arguments, scratch.path());
    EXPECT_EQ(result.status, 2);
    EXPECT_THAT(result.err, HasSubstr(GetParam().message));
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(scratch.names(), before);
    EXPECT_EQ(readText(scratch / "old.flac"), "keep me");
}

// The spectrogram case names an input that does not exist and still expects status 2 and the
// message about PNG: OUT's name is judged before IN is opened. The harmonics case asks for 30000
// Hz at a rate of 44100, where half the rate is 22050.
INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedFormat,
    ::testing::Values(
        RefusedCase{"unknown_extension",
                    {"shape", "in.wav", "out.mp3"},
                    "cannot write 'out.mp3': kerrow does not write .mp3 files"},
        RefusedCase{"float_into_flac",
                    {"shape", "in.wav", "old.flac", "-e", "floating-point"},
                    "cannot write 'old.flac': 32 bit float does not go into FLAC"},
        RefusedCase{"no_such_format",
                    {"shape", "in.wav", "out.wav", "-b", "24", "-e", "u-law"},
                    "there is no 24-bit u-law format"},
        RefusedCase{"nine_channels_into_flac",
                    {"shape", "nine.wav", "old.flac"},
                    "cannot write 'old.flac'"},
        RefusedCase{"rate_beyond_flac",
                    {"shape", "fast.wav", "old.flac"},
                    "FLAC (Free Lossless Audio Codec) holds no 1-channel audio at 700000 Hz"},
        RefusedCase{"picture_as_jpeg", {"view", "v.jpg"}, "pictures are written as PNG only"},
        RefusedCase{"harmonics_chart_as_jpeg",
                    {"harmonics", "--png", "h.jpg"},
                    "pictures are written as PNG only"},
        RefusedCase{"harmonics_beyond_half_the_rate",
                    {"harmonics", "--freq", "30000", "--rate", "44100"},
                    "--freq must lie between 10 Hz and half the rate"},
        RefusedCase{"spectrogram_as_jpeg_of_no_file",
                    {"spectrogram", "missing.wav", "s.jpg"},
                    "pictures are written as PNG only"},
        RefusedCase{"plot_as_svg", {"plot", "p.svg"}, "pictures are written as PNG only"},
        RefusedCase{"edit_picture_as_gif",
                    {"edit", "--drag", "1,1:2,2", "--png", "e.gif"},
                    "pictures are written as PNG only"},
        RefusedCase{"edit_picture_to_stdout",
                    {"edit", "--drag", "1,1:2,2", "--png", "-"},
                    "edit prints the curve text on standard output"},
        RefusedCase{"null_and_out", {"shape", "in.wav", "out.wav", "-n"}, "not both"},
        RefusedCase{"neither_null_nor_out", {"shape", "in.wav"}, "OUT is required"}),
    [](const auto& test) { return std::string(test.param.name); });

// The libsndfile strings and the channel map go from IN to OUT, whatever OUT's kind holds.
TEST(Tags, TitleArtistAndCommentAndTheChannelMapAreKept) {
    ScratchDirectory scratch;
    SF_INFO info{};
    // Extensible WAV, because its header has a speaker mask in which the channel map can be
    // stored.
    info.format = SF_FORMAT_WAVEX | SF_FORMAT_PCM_16;
    info.channels = 3;
    info.samplerate = 8000;
    SNDFILE* file = sf_open((scratch / "in.wav").c_str(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr);
    // Not the mask libsndfile would choose for three channels (left, right, centre).
    int map[3] = {SF_CHANNEL_MAP_LEFT, SF_CHANNEL_MAP_RIGHT, SF_CHANNEL_MAP_LFE};
    // Set before any samples are written, as are the strings, so that they are in place when
    // libsndfile writes the header.
    ASSERT_EQ(sf_command(file, SFC_SET_CHANNEL_MAP_INFO, map, sizeof map), SF_TRUE);
    sf_set_string(file, SF_STR_TITLE, "Tide");
    sf_set_string(file, SF_STR_ARTIST, "The Harbour Band");
    sf_set_string(file, SF_STR_COMMENT, "take 3");
    const std::vector<float> samples = steps(3);
    // Counts frames, not samples: steps(3) gives 6000 values, which are 2000 frames of three
    // channels.
    sf_writef_float(file, samples.data(), static_cast<sf_count_t>(samples.size() / 3));
    sf_close(file);
    // Reads the map back from the finished file, so the comparison below is with what IN really
    // holds and not with what was asked for. It also proves that the input has a map to keep.
    file = sf_open((scratch / "in.wav").c_str(), SFM_READ, &info);
    ASSERT_EQ(sf_command(file, SFC_GET_CHANNEL_MAP_INFO, map, sizeof map), SF_TRUE);
    sf_close(file);

    for (const char* out : {"out.wav", "out.flac", "out.aiff"}) {
        ASSERT_EQ(runKerrow({"shape", "in.wav", out}, scratch.path()).status, 0) << out;
        SF_INFO got{};
        SNDFILE* shaped = sf_open((scratch / out).c_str(), SFM_READ, &got);
        ASSERT_NE(shaped, nullptr) << out;
        // EXPECT_STREQ accepts a null pointer, so a lost tag is reported as a failed comparison
        // and does not crash the test.
        EXPECT_STREQ(sf_get_string(shaped, SF_STR_TITLE), "Tide") << out;
        EXPECT_STREQ(sf_get_string(shaped, SF_STR_ARTIST), "The Harbour Band") << out;
        EXPECT_STREQ(sf_get_string(shaped, SF_STR_COMMENT), "take 3") << out;
        // The map is checked for this OUT alone, which stays extensible WAV as IN was; the strings
        // are checked in all three containers.
        if (std::string(out) == "out.wav") {
            int kept[3] = {};
            EXPECT_EQ(sf_command(shaped, SFC_GET_CHANNEL_MAP_INFO, kept, sizeof kept), SF_TRUE);
            EXPECT_TRUE(std::equal(kept, kept + 3, map));
        }
        sf_close(shaped);
    }
}

struct TruncatedCase {
    const char* name;
    int format;
};

void PrintTo(const TruncatedCase& c, std::ostream* out) {
    *out << c.name;
}

// Takes its format from the parameter, since each container records its length in its own way and
// a cut has to be noticed in each.
class Truncated : public ::testing::TestWithParam<TruncatedCase> {};

// Cut to two thirds: kerrow says so, as sox does, and shapes what there is.
TEST_P(Truncated, WarnsAndShapesWhatThereIs) {
    ScratchDirectory scratch;
    // Noise, so that even a FLAC file holds its frames in proportion to its length.
    std::mt19937 random(20261223);
    // Kept below half of full scale. The seeds are fixed, so each run of the test cuts the same
    // bytes.
    std::uniform_real_distribution<float> level(-0.45f, 0.45f);
    std::vector<float> noise(2 * 8000);
    std::ranges::generate(noise, [&] { return level(random); });
    writeFloatAudio(scratch / "whole", GetParam().format, 2, 8000, noise);
    const std::string whole = readText(scratch / "whole");
    // For the 16-bit WAV, 8000 stereo frames take 32000 bytes. With a 44-byte header, two thirds
    // of 32044 is 21362 bytes, which leaves 5329 whole frames.
    writeText(scratch / "cut", whole.substr(0, whole.size() * 2 / 3));

    // Shapes the uncut file first. It shows that the warning below comes from the cut, and gives
    // the samples to compare with.
    const RunResult intact =
        runKerrow({"shape", "whole", "whole-out", "--preset", "identity"}, scratch.path());
    EXPECT_EQ(intact.status, 0);
    EXPECT_EQ(intact.err, "") << "an intact file says nothing";

    const RunResult result =
        runKerrow({"shape", "cut", "out", "--preset", "identity"}, scratch.path());
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_THAT(result.err, HasSubstr("kerrow: warning: 'cut': premature end of file"));
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    const AudioData<float> out = readFloatAudio(scratch / "out");
    const std::vector<float> all = readFloatAudio(scratch / "whole-out").samples;
    // A wide lower bound, because a cut may fall inside a block that then cannot be decoded. It
    // still rules out an output that is nearly empty.
    EXPECT_GT(out.samples.size(), all.size() / 3);
    EXPECT_LT(out.samples.size(), all.size());
    // Reads as many samples of the whole result as the cut one has, so it depends on the cut one
    // not being longer.
    EXPECT_TRUE(std::equal(out.samples.begin(), out.samples.end(), all.begin()))
        << "what there is is shaped as the whole file's beginning is";
}

INSTANTIATE_TEST_SUITE_P(Kinds, Truncated,
                         ::testing::Values(TruncatedCase{"wav", kWav16},
                                           TruncatedCase{"aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_24},
                                           TruncatedCase{"flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
                                           TruncatedCase{"w64", SF_FORMAT_W64 | SF_FORMAT_PCM_16},
                                           TruncatedCase{"rf64", SF_FORMAT_RF64 | SF_FORMAT_FLOAT},
                                           TruncatedCase{"extensible",
                                                         SF_FORMAT_WAVEX | SF_FORMAT_PCM_32}),
                         [](const auto& test) { return std::string(test.param.name); });

// One damaged frame in the middle of a FLAC file: the output keeps the input's length, the
// damaged span is silence, the rest is as from the intact file, and the warning says where,
// by name and through a pipe alike.
TEST(DamagedFlac, IsDecodedPastTheDamage) {
    ScratchDirectory scratch;
    std::mt19937 random(20261225);
    std::uniform_real_distribution<float> level(-0.45f, 0.45f);
    // 128000 stereo frames, or 16 seconds, so that the damaged frames are a small share of the
    // file.
    std::vector<float> noise(2 * 8000 * 16);
    std::ranges::generate(noise, [&] { return level(random); });
    writeFloatAudio(scratch / "whole.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 2, 8000, noise);
    std::string bytes = readText(scratch / "whole.flac");
    // Flips bits in 64 bytes at the middle, far from the header. XOR with a value other than zero
    // changes each of them, and the file keeps its length.
    for (size_t i = bytes.size() / 2; i < bytes.size() / 2 + 64; ++i) {
        bytes[i] = static_cast<char>(bytes[i] ^ 0x55);
    }
    writeText(scratch / "bad.flac", bytes);
    // The result from the undamaged file, shaped with the same default curve, is what the samples
    // outside the damage must equal.
    ASSERT_EQ(runKerrow({"shape", "whole.flac", "ref.wav"}, scratch.path()).status, 0);
    const std::vector<float> ref = readFloatAudio(scratch / "ref.wav").samples;

    // A pipe cannot be rewound, so reading past the damage has to work without seeking back. Both
    // rounds write the same out.wav, the second over the first.
    for (const bool piped : {false, true}) {
        const RunResult result =
            piped ? runKerrow({"shape", "-", "out.wav"}, scratch.path(), scratch / "bad.flac")
                  : runKerrow({"shape", "bad.flac", "out.wav"}, scratch.path());
        ASSERT_EQ(result.status, 0) << result.err;
        EXPECT_THAT(result.err, ::testing::HasSubstr("damaged FLAC frames at "));
        // The damage must not be taken for the end of the file, which has a warning of its own.
        EXPECT_EQ(result.err.find("premature end"), std::string::npos) << result.err;
        const std::vector<float> out = readFloatAudio(scratch / "out.wav").samples;
        ASSERT_EQ(out.size(), ref.size()) << "the output ends at the damage";
        // Silence through the curve is one value throughout.
        size_t silent = 0;
        for (size_t i = 0; i < out.size(); ++i) {
            if (out[i] != ref[i]) {
                // The first differing sample is compared with itself, and each later one with the
                // sample just before it. If 5000 is the first, 5001 must equal 5000, and so on.
                // This also keeps the damage to one stretch: a second one further on would be
                // compared with an ordinary sample.
                ASSERT_EQ(out[i], out[silent == 0 ? i : i - 1]) << i;
                ++silent;
            }
        }
        // Shows that the damage reached the audio at all; without it, bytes that changed nothing
        // would let the test pass.
        EXPECT_GT(silent, 0u);
        EXPECT_LT(silent, out.size() / 4) << "more than the damaged frames were lost";
    }
}

} // namespace
} // namespace kerrow::cli_test
