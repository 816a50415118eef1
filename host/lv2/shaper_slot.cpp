#include "host/lv2/shaper_slot.h"

#include "shaper/curve_text.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace kerrow::lv2 {

namespace {

int32_t findPin(const host::AudioHost& host, bool (*fits)(const host::AudioHost::Pin&)) {
    const auto& pins = host.pins();
    const auto found = std::find_if(pins.begin(), pins.end(), fits);
    return found != pins.end() ? static_cast<int32_t>(found - pins.begin()) : -1;
}

} // namespace

ShaperSlot::ShaperSlot(const host::ModuleLibrary& library, host::SharedTables& tables,
                       int32_t handle, float sampleRate, int32_t blockSize)
    : host_(tables) {
    host_.answers.handle = handle;
    host_.attach(static_cast<PlugRecord*>(
        library.makeModule(0, ModuleKind::Audio, &host::hostCallback, host_.handle())));
    if (host_.record() == nullptr) {
        throw std::runtime_error(library.path() + " makes no audio-side object");
    }
    host_.dispatch(AudioOpcode::SetSampleRate, 0, 0, nullptr, sampleRate);
    host_.start(blockSize);
    shape_ = findPin(host_, [](const host::AudioHost::Pin& p) {
        return p.isInput() && p.description.datatype == static_cast<int32_t>(PinDatatype::Text);
    });
    signalIn_ =
        findPin(host_, [](const host::AudioHost::Pin& p) { return p.isInput() && p.isAudio(); });
    signalOut_ =
        findPin(host_, [](const host::AudioHost::Pin& p) { return !p.isInput() && p.isAudio(); });
    if (shape_ < 0 || signalIn_ < 0 || signalOut_ < 0) {
        throw std::runtime_error(library.path() +
                                 "'s module lacks a text input, an audio input or an output");
    }
    host_.reserveText(shape_, kerrow::kMaxCurveTextLength);
    inVariable_ = host_.pin(signalIn_).description.variableAddress;
    outVariable_ = host_.pin(signalOut_).description.variableAddress;
}

void ShaperSlot::setCurve(const std::string& text) {
    host_.setPinText(shape_, text);
}

void ShaperSlot::setStreaming(bool streaming) {
    host_.setPinStream(signalIn_, streaming ? PinStatus::Streaming : PinStatus::Stopped);
}

void ShaperSlot::process(const float* in, float* out, uint32_t count) {
    // The module reads each input sample before it writes the output at its place, so the two
    // may be one buffer. A count beyond the module's word goes in parts.
    constexpr uint32_t kLongest = std::numeric_limits<int32_t>::max();
    uint32_t done = 0;
    do {
        const uint32_t now = std::min(count - done, kLongest);
        host_.giveSamples(signalIn_, in + done, signalOut_, out + done);
        const PlugRecord* record = host_.record();
        if (record == nullptr) {
            return;
        }
        const float* inSamples = in + done;
        float* outSamples = out + done;
        if (inVariable_ != nullptr) {
            std::memcpy(inVariable_, &inSamples, sizeof inSamples);
        }
        if (outVariable_ != nullptr) {
            std::memcpy(outVariable_, &outSamples, sizeof outSamples);
        }
        record->processEntry(record->owner, 0, static_cast<int32_t>(now));
        done += now;
    } while (done < count);
}

} // namespace kerrow::lv2
