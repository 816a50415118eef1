#include "host/lv2/shaper_slot.h"

#include "shaper/curve_text.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace kerrow::lv2 {

namespace {

host::AudioHost& withHandle(host::AudioHost& audio, int32_t handle) {
    audio.setHandleAnswer(handle);
    return audio;
}

} // namespace

intptr_t ShaperSlot::TableAudio::answer(const host::Request& request) {
    const intptr_t result = AudioHost::answer(request);
    if (request.opcode == static_cast<int32_t>(AudioRequest::CreateSharedTable) && result != 0) {
        std::memcpy(&table, reinterpret_cast<void*>(request.index), sizeof table);
    }
    return result;
}

ShaperSlot::ShaperSlot(const host::ModuleLibrary& library, host::SharedTables& tables,
                       int32_t handle, float sampleRate, int32_t blockSize)
    : audio_(tables), module_(library, withHandle(audio_, handle), nullptr, noEditor_,
                              {.callback = &host::hostCallback,
                               .blockSize = blockSize,
                               .sampleRate = sampleRate,
                               .curve = {}}) {
    audio_.reserveText(module_.shapePin(), kerrow::kMaxCurveTextLength);
    inVariable_ = audio_.pin(module_.signalIn()).description.variableAddress;
    outVariable_ = audio_.pin(module_.signalOut()).description.variableAddress;
}

void ShaperSlot::process(const float* in, float* out, uint32_t count) {
    // The module reads each input sample before it writes the output at its place, so the two
    // may be one buffer. A count beyond the module's word goes in parts.
    constexpr uint32_t kLongest = std::numeric_limits<int32_t>::max();
    const PlugRecord* record = audio_.record();
    if (record == nullptr) {
        return;
    }
    uint32_t done = 0;
    do {
        const uint32_t now = std::min(count - done, kLongest);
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
