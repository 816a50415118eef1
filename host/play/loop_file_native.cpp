/*
 * Reads a whole audio file into memory as one mono signal to be looped, and tells whether a
 * recording would overwrite its input. A file without frames gives an empty vector, which planPlay
 * refuses.
 */
#include "host/audio_files/audio_file.h"
#include "host/audio_files/pending_file.h"
#include "host/play/play_options.h"

#include <vector>

namespace kerrow::play {

bool recordsOver(const std::string& record, const std::string& input) {
    return audio_files::writesOver(record, input);
}

std::vector<float> readLoopFile(const std::string& path, int32_t& sampleRate) {
    audio_files::AudioReader reader(path);
    const auto channels = static_cast<size_t>(reader.channels());
    constexpr size_t kFrames = 4096;
    std::vector<float> samples(kFrames * channels);
    std::vector<float*> planes;
    for (size_t c = 0; c < channels; ++c) {
        // Each channel has its own stretch of kFrames samples in the one buffer.
        planes.push_back(samples.data() + c * kFrames);
    }
    std::vector<float> mono;
    for (size_t got = 0; (got = reader.read(planes, kFrames)) > 0;) {
        for (size_t f = 0; f < got; ++f) {
            double sum = 0.0;
            for (const float* plane : planes) {
                sum += plane[f];
            }
            // The mean, not the sum, so mixing cannot exceed the loudest channel: 0.5 and -0.1
            // give 0.2.
            mono.push_back(static_cast<float>(sum / static_cast<double>(channels)));
        }
    }
    sampleRate = reader.info().samplerate;
    return mono;
}

} // namespace kerrow::play
