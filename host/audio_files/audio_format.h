#pragma once
// Which kind of audio file OUT becomes, as sox users expect: the container from -t or from
// OUT's extension (none: IN's own), the samples from -b and -e or else IN's own where the
// container holds them, the nearest that it does hold where it does not.

#include <CLI/CLI.hpp>

#include <sndfile.h>

#include <string>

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

} // namespace kerrow::audio_files
