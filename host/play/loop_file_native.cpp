#include "host/cli/audio_file.h"
#include "host/play/play_options.h"

namespace kerrow::play {

std::vector<float> readLoopFile(const std::string& path, int32_t& sampleRate) {
    cli::AudioReader reader(path);
    const auto channels = static_cast<size_t>(reader.channels());
    std::vector<float> frames(4096 * channels);
    std::vector<float> mono;
    for (size_t got = 0; (got = reader.read(frames)) > 0;) {
        for (size_t f = 0; f < got; ++f) {
            double sum = 0.0;
            for (size_t c = 0; c < channels; ++c) {
                sum += frames[f * channels + c];
            }
            mono.push_back(static_cast<float>(sum / static_cast<double>(channels)));
        }
    }
    sampleRate = reader.info().samplerate;
    return mono;
}

} // namespace kerrow::play
