/*
 * Works out which libsndfile format word OUT gets and recognises a container from a file's first
 * bytes. Two constant tables carry the rules: one ties extensions to container types, the other
 * ties an encoding and a bit depth to a sample subtype. outputFormat() settles the container
 * first, then the samples, and tests each candidate with holds() before returning it. Names and
 * requests that cannot be met end in a UsageError whose text is built from the same tables.
 * Nothing here opens a file.
 */
#include "host/audio_files/audio_format.h"

#include "host/core/option_checks.h"
#include "host/program/program_error.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>
#include <map>
#include <vector>

namespace kerrow::audio_files {

namespace {

// Extensions are lower case and without the dot, because containerOfType() lowers what it is given
// before comparing. The major holds the container bits alone, with neither subtype nor byte order.
struct Container {
    const char* extension;
    int major;
};

// Several names may lead to one container; the first is the one messages give.
constexpr std::array kContainers{
    Container{"wav", SF_FORMAT_WAV},   Container{"aiff", SF_FORMAT_AIFF},
    Container{"aif", SF_FORMAT_AIFF},  Container{"flac", SF_FORMAT_FLAC},
    Container{"rf64", SF_FORMAT_RF64}, Container{"w64", SF_FORMAT_W64},
    Container{"caf", SF_FORMAT_CAF},   Container{"au", SF_FORMAT_AU},
    Container{"snd", SF_FORMAT_AU},
};

enum class Encoding { Signed, Unsigned, Float, ALaw, ULaw };

// Serves both as the check on -e and as the lookup in requestedSubtype(), so a name that passed
// the parser is found there.
const std::map<std::string, Encoding> kEncodingNames{
    {"signed-integer", Encoding::Signed},
    {"unsigned-integer", Encoding::Unsigned},
    {"floating-point", Encoding::Float},
    {"a-law", Encoding::ALaw},
    {"u-law", Encoding::ULaw},
    {"mu-law", Encoding::ULaw},
};

struct SampleFormat {
    Encoding encoding;
    int bits;
    int subtype;
};

// Each pair of encoding and bits occurs once, and so does each subtype, so a search either way has
// one answer at most. Codecs such as ADPCM have no row, and plainSampleBytes() relies on that to
// answer 0 for them.
constexpr std::array kSampleFormats{
    SampleFormat{Encoding::Signed, 8, SF_FORMAT_PCM_S8},
    SampleFormat{Encoding::Signed, 16, SF_FORMAT_PCM_16},
    SampleFormat{Encoding::Signed, 24, SF_FORMAT_PCM_24},
    SampleFormat{Encoding::Signed, 32, SF_FORMAT_PCM_32},
    SampleFormat{Encoding::Unsigned, 8, SF_FORMAT_PCM_U8},
    SampleFormat{Encoding::Float, 32, SF_FORMAT_FLOAT},
    SampleFormat{Encoding::Float, 64, SF_FORMAT_DOUBLE},
    SampleFormat{Encoding::ALaw, 8, SF_FORMAT_ALAW},
    SampleFormat{Encoding::ULaw, 8, SF_FORMAT_ULAW},
};

// Expects the subtype bits alone, already masked. The pointer leads into the constant table and
// stays valid; null means the table has no such row.
const SampleFormat* sampleFormatOf(int subtype) {
    const auto found = std::ranges::find(kSampleFormats, subtype, &SampleFormat::subtype);
    return found == kSampleFormats.end() ? nullptr : &*found;
}

const SampleFormat* sampleFormatOf(Encoding encoding, int bits) {
    const auto found = std::ranges::find_if(kSampleFormats, [&](const SampleFormat& f) {
        return f.encoding == encoding && f.bits == bits;
    });
    return found == kSampleFormats.end() ? nullptr : &*found;
}

// IN's samples first, then the formats that lose least of them.
std::vector<int> nearestSubtypes(int subtype) {
    // The order is the preference, since outputFormat() takes the first entry the container holds.
    switch (subtype) {
    case SF_FORMAT_PCM_S8:
        return {SF_FORMAT_PCM_S8, SF_FORMAT_PCM_U8, SF_FORMAT_PCM_16, SF_FORMAT_PCM_24};
    case SF_FORMAT_PCM_U8:
        return {SF_FORMAT_PCM_U8, SF_FORMAT_PCM_S8, SF_FORMAT_PCM_16, SF_FORMAT_PCM_24};
    // 32-bit integers and floats both keep a 24-bit sample exactly; 16 bits come last because they
    // drop the low 8.
    case SF_FORMAT_PCM_24:
        return {SF_FORMAT_PCM_24, SF_FORMAT_PCM_32, SF_FORMAT_FLOAT, SF_FORMAT_PCM_16};
    // A double keeps all 32 bits, while a float has only 24 bits of significand.
    case SF_FORMAT_PCM_32:
        return {SF_FORMAT_PCM_32, SF_FORMAT_DOUBLE, SF_FORMAT_PCM_24, SF_FORMAT_FLOAT};
    case SF_FORMAT_FLOAT:
        return {SF_FORMAT_FLOAT, SF_FORMAT_DOUBLE, SF_FORMAT_PCM_24, SF_FORMAT_PCM_32};
    case SF_FORMAT_DOUBLE:
        return {SF_FORMAT_DOUBLE, SF_FORMAT_FLOAT, SF_FORMAT_PCM_24, SF_FORMAT_PCM_32};
    case SF_FORMAT_ALAW:
        return {SF_FORMAT_ALAW, SF_FORMAT_ULAW, SF_FORMAT_PCM_16};
    case SF_FORMAT_ULAW:
        return {SF_FORMAT_ULAW, SF_FORMAT_ALAW, SF_FORMAT_PCM_16};
    default: // 16-bit, and the codecs that decode to 16 bits or about that
        // The codec itself leads the list, so it is kept wherever the container takes it.
        return {subtype, SF_FORMAT_PCM_16, SF_FORMAT_PCM_24, SF_FORMAT_FLOAT};
    }
}

// libsndfile looks up either a container or a subtype, so callers mask the format word down to one
// of them first. A format it has no name for is given by its number.
std::string nameOf(int format) {
    SF_FORMAT_INFO description{};
    description.format = format;
    if (sf_command(nullptr, SFC_GET_FORMAT_INFO, &description, sizeof description) != 0 ||
        description.name == nullptr) {
        return "format " + std::to_string(format);
    }
    return description.name;
}

// sf_format_check passes FLAC at any rate, but libsndfile's encoder refuses one above this
// when the file opens, after the work has begun.
constexpr int kFlacHighestRate = 655350;

// The answer depends on IN's channel count and sample rate as well as on the format, so a subtype
// that suits a container can still be refused.
bool holds(int format, const SF_INFO& input) {
    if ((format & SF_FORMAT_TYPEMASK) == SF_FORMAT_FLAC && input.samplerate > kFlacHighestRate) {
        return false;
    }
    SF_INFO info{};
    info.format = format;
    info.channels = input.channels;
    info.samplerate = input.samplerate;
    return sf_format_check(&info) != 0;
}

int containerOfType(const std::string& type) {
    std::string lower = type;
    // The parameter is unsigned char because tolower is undefined for negative values, which a
    // plain char may hold.
    std::ranges::transform(lower, lower.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const auto found =
        std::ranges::find_if(kContainers, [&](const Container& c) { return lower == c.extension; });
    return found == kContainers.end() ? 0 : found->major;
}

// The samples -b and -e ask for, the one left out taken from IN where that makes a format.
int requestedSubtype(const FormatRequest& request, int inputSubtype,
                     const std::string& destination) {
    // Null when IN uses a codec outside the table; nothing is then inherited from it.
    const SampleFormat* input = sampleFormatOf(inputSubtype);
    Encoding encoding = Encoding::Signed;
    // An explicit -e wins. Otherwise IN's encoding is kept if it exists at the requested depth: -b
    // 32 on float input stays float, but -b 16 on it falls through to signed, as there is no
    // 16-bit float. 64 bits exist only as floating point.
    if (!request.encoding.empty()) {
        encoding = kEncodingNames.at(request.encoding);
    } else if (input != nullptr && sampleFormatOf(input->encoding, request.bits) != nullptr) {
        encoding = input->encoding;
    } else if (request.bits == 64) {
        encoding = Encoding::Float;
    }
    int bits = request.bits;
    // With -e alone, IN's depth is kept if the encoding has it: signed from 24-bit input gives 24
    // bits. Signed from 64-bit float has no such row and gives 16, floating-point from 16-bit
    // input gives 32, and a-law gives 8.
    if (bits == 0) {
        const bool inputFits = input != nullptr && sampleFormatOf(encoding, input->bits) != nullptr;
        bits = inputFits
                   ? input->bits
                   : (encoding == Encoding::Signed ? 16 : (encoding == Encoding::Float ? 32 : 8));
    }
    const SampleFormat* chosen = sampleFormatOf(encoding, bits);
    if (chosen == nullptr) {
        // Only both given together can miss: each alone is completed to a format.
        throw program::UsageError("cannot write '" + destination + "': there is no " +
                                  std::to_string(bits) + "-bit " + request.encoding + " format");
    }
    return chosen->subtype;
}

} // namespace

// The options are bound to this object's fields, so it must outlive the parsing. The later lookups
// count on these checks having limited type, bits and encoding to values the tables know.
void FormatRequest::addTo(CLI::App& command) {
    command
        .add_option("-t,--type", type, "OUT's container whatever its name says: " + containerList())
        ->check(CLI::IsMember(
            [] {
                std::vector<std::string> names;
                for (const Container& c : kContainers) {
                    names.emplace_back(c.extension);
                }
                return names;
            }(),
            CLI::ignore_case));
    command.add_option("-b,--bits", bits, "bits per sample in OUT: 8, 16, 24, 32 or 64")
        ->check(host::wholeOneOf({8, 16, 24, 32, 64}));
    command
        .add_option("-e,--encoding", encoding,
                    "OUT's sample encoding: signed-integer, unsigned-integer, floating-point, "
                    "a-law or u-law (also called mu-law)")
        ->check(CLI::IsMember(kEncodingNames));
}

// 24-bit PCM in a WAV gives 3 and u-law gives 1. FLAC gives 0 even though its subtype is a PCM
// one.
int plainSampleBytes(int format) {
    const SampleFormat* samples = sampleFormatOf(format & SF_FORMAT_SUBMASK);
    const bool compressed = (format & SF_FORMAT_TYPEMASK) == SF_FORMAT_FLAC;
    return samples != nullptr && !compressed ? samples->bits / 8 : 0;
}

std::string subtypeName(int format) {
    return nameOf(format & SF_FORMAT_SUBMASK);
}

std::string containerName(int format) {
    return nameOf(format & SF_FORMAT_TYPEMASK);
}

std::string containerList() {
    std::string list;
    for (const Container& c : kContainers) {
        list += (list.empty() ? "" : ", ") + std::string(c.extension);
    }
    return list;
}

int containerOfStart(std::string_view start) {
    // A start too short for the offset and the magic simply does not match, so no length check is
    // needed before the tests.
    const auto at = [&](size_t offset, std::string_view magic) {
        return start.size() >= offset + magic.size() && start.substr(offset, magic.size()) == magic;
    };
    // W64's chunks are named by GUIDs: "riff" and "wave" with the rest of theirs.
    constexpr std::string_view kRiffGuid("riff\x2e\x91\xcf\x11\xa5\xd6\x28\xdb\x04\xc1\x00\x00",
                                         16);
    // The explicit length of 16 is needed because both GUIDs contain zero bytes, where a
    // conversion from the bare literal would stop.
    constexpr std::string_view kWaveGuid("wave\xf3\xac\xd3\x11\x8c\xd1\x00\xc0\x4f\x8e\xdb\x8a",
                                         16);
    // Bytes 4 to 7 hold the chunk size, which is not looked at.
    if ((at(0, "RIFF") || at(0, "RIFX")) && at(8, "WAVE")) {
        return SF_FORMAT_WAV;
    }
    if (at(0, "RF64") && at(8, "WAVE")) {
        return SF_FORMAT_RF64;
    }
    if (at(0, "FORM") && (at(8, "AIFF") || at(8, "AIFC"))) {
        return SF_FORMAT_AIFF;
    }
    // The second GUID follows 16 bytes of the first and 8 of size, and ends at byte 40, which is
    // what sets kSniffBytes.
    if (at(0, kRiffGuid) && at(24, kWaveGuid)) {
        return SF_FORMAT_W64;
    }
    if (at(0, "fLaC")) {
        return SF_FORMAT_FLAC;
    }
    if (at(0, "caff")) {
        return SF_FORMAT_CAF;
    }
    if (at(0, ".snd") || at(0, "dns.")) {
        return SF_FORMAT_AU;
    }
    return 0;
}

// The result may be larger than `start`, since only the header is looked at and not the tag's
// body.
size_t id3Length(std::string_view start) {
    if (start.size() < 10 || !start.starts_with("ID3")) {
        return 0;
    }
    // The size is four 7-bit bytes after the header's six, a footer of ten more if flagged.
    size_t size = 0;
    // Size bytes 0, 0, 2, 1 give 2 * 128 + 1 = 257, so the tag is 267 bytes long, or 277 with a
    // footer.
    for (size_t k = 6; k < 10; ++k) {
        size = size << 7 | (static_cast<unsigned char>(start[k]) & 0x7f);
    }
    const bool footer = (static_cast<unsigned char>(start[5]) & 0x10) != 0;
    return 10 + size + (footer ? 10 : 0);
}

std::string notReadable(const std::string& name, const std::string& kind) {
    return "cannot read '" + name + "': " + kind + " is not a kind kerrow reads (" +
           containerList() + ")";
}

// SF_FORMAT_WAVEX has no row of its own and answers false here.
bool isKnownContainer(int major) {
    return std::ranges::find(kContainers, major, &Container::major) != kContainers.end();
}

int containerNamed(const std::string& destination) {
    // Only the last extension counts, and a name such as ".wav" has none by the rules of
    // std::filesystem, so it answers 0.
    const std::string extension = std::filesystem::path(destination).extension().string();
    if (extension.empty() || extension == ".") {
        return 0;
    }
    if (const int major = containerOfType(extension.substr(1)); major != 0) {
        return major;
    }
    throw program::UsageError("cannot write '" + destination + "': kerrow does not write " +
                              extension + " files (it writes " + containerList() +
                              "; -t TYPE names one)");
}

int outputFormat(const std::string& destination, const SF_INFO& input,
                 const FormatRequest& request) {
    const int inputMajor = input.format & SF_FORMAT_TYPEMASK;
    // 0 stands for IN's own container. With -t given, the extension is not examined, so an unknown
    // one raises no error.
    int major = !request.type.empty() ? containerOfType(request.type)
                : destination == "-"  ? 0
                                      : containerNamed(destination);
    // A .wav from an extensible or 64-bit WAV stays that kind, channel mask and all.
    if (major == SF_FORMAT_WAV && (inputMajor == SF_FORMAT_WAVEX || inputMajor == SF_FORMAT_RF64)) {
        major = inputMajor;
    }
    const bool sameContainer = major == 0 || major == inputMajor;
    // Staying in IN's container keeps its byte order too; a different container starts with
    // libsndfile's default order.
    major = sameContainer ? input.format & (SF_FORMAT_TYPEMASK | SF_FORMAT_ENDMASK) : major;

    const int inputSubtype = input.format & SF_FORMAT_SUBMASK;
    // What was asked for explicitly is written exactly or refused, never replaced by a near
    // format: -b 32 into FLAC throws.
    if (request.bits != 0 || !request.encoding.empty()) {
        const int subtype = requestedSubtype(request, inputSubtype, destination);
        if (!holds(major | subtype, input)) {
            throw program::UsageError("cannot write '" + destination +
                                      "': " + subtypeName(subtype) + " does not go into " +
                                      containerName(major) + " files");
        }
        return major | subtype;
    }
    // Float input going to FLAC is refused as float and as double, then accepted as 24-bit PCM.
    for (const int subtype : nearestSubtypes(inputSubtype)) {
        if (holds(major | subtype, input)) {
            return major | subtype;
        }
    }
    // Reached when no listed subtype fits, for instance with more than the 8 channels FLAC can
    // hold, so the message names the channels and the rate.
    throw program::UsageError("cannot write '" + destination + "': " + containerName(major) +
                              " holds no " + std::to_string(input.channels) + "-channel audio at " +
                              std::to_string(input.samplerate) + " Hz");
}

} // namespace kerrow::audio_files
