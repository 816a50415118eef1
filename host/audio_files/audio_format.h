#pragma once
// Which kind of audio file OUT becomes, as sox users expect: the container from -t or from
// OUT's extension (none: IN's own), the samples from -b and -e or else IN's own where the
// container holds them, the nearest that it does hold where it does not.

#include <CLI/CLI.hpp>

#include <sndfile.h>

#include <string>
#include <string_view>

namespace kerrow::audio_files {

struct FormatRequest {
    std::string type;     // -t: a container named as its extension is, without the dot
    int bits = 0;         // -b: 0 when not given
    std::string encoding; // -e
    void addTo(CLI::App& command);
};

// libsndfile's format word for OUT. Throws ProgramError, before anything is written, for a
// name or request that cannot be met.
int outputFormat(const std::string& destination, const SF_INFO& input,
                 const FormatRequest& request);

// The container OUT's extension names; 0 for a name without one. Throws ProgramError naming
// the extension when kerrow does not write it.
int containerNamed(const std::string& destination);

// The bytes one sample takes in a file of this format word, where the container holds the
// samples as they are; 0 where it compresses them (FLAC, ADPCM, ...).
int plainSampleBytes(int format);

// Names as libsndfile gives them, e.g. "Signed 16 bit PCM" and "WAV (Microsoft)".
std::string subtypeName(int format);
std::string containerName(int format);

// The containers kerrow reads and writes, as "wav, aiff, ...", for messages and help.
std::string containerList();
bool isKnownContainer(int major);

// What a file's first bytes say it is, before any decoder parses it: one of the containers
// kerrow reads (SF_FORMAT_WAV for RIFF and RIFX WAVE, extensible ones included), or 0.
// kSniffBytes are enough, fewer only for a file that short.
inline constexpr size_t kSniffBytes = 40;
int containerOfStart(std::string_view start);
// The length of the ID3 tag `start` begins with (some writers put one before a FLAC or a
// WAV), or 0.
size_t id3Length(std::string_view start);
// "cannot read 'NAME': it is not a kind kerrow reads (wav, ...)".
std::string notReadable(const std::string& name, const std::string& kind = "it");

} // namespace kerrow::audio_files
