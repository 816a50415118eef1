/*
 * Places one module in the host core and drives it by writing buffer addresses straight into the
 * module's own variables before each processing call. The constructor finds those variables
 * through the signal pins, while TableAudio catches the table's address from the module's request.
 * Long runs are cut to what a signed 32-bit count can hold.
 */
#include "host/lv2/shaper_slot.h"

#include "shaper/curve_text.h"

#include <algorithm>
#include <cstring>

namespace kerrow::lv2 {

namespace {

// Called within the initializer of module_, so the handle is set before the module is built on
// audio_.
host::AudioHost& withHandle(host::AudioHost& audio, int32_t handle) {
    audio.setHandleAnswer(handle);
    return audio;
}

} // namespace

intptr_t ShaperSlot::TableAudio::answer(const host::Request& request) {
    const intptr_t result = AudioHost::answer(request);
    if (request.opcode == static_cast<int32_t>(AudioRequest::CreateSharedTable) && result != 0) {
        // The request's index holds the address where the table pointer was stored; on a zero
        // result, table stays as it was.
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
    for (void** variable : {&inVariable_, &outVariable_}) {
        if (*variable == nullptr) {
            *variable = static_cast<void*>(&unusedVariable_);
        }
    }
}

void ShaperSlot::processInParts(const PlugRecord& record, const float* in, float* out,
                                uint32_t count) {
    // The module reads each input sample before it writes the output at its place, so the two
    // may be one buffer.
    for (uint32_t done = 0; done < count;) {
        // A count of 3000000000 runs as 2147483647 and then 852516353.
        const uint32_t now = std::min(count - done, kLongest);
        const float* inSamples = in + done;
        float* outSamples = out + done;
        std::memcpy(inVariable_, &inSamples, sizeof inSamples);
        std::memcpy(outVariable_, &outSamples, sizeof outSamples);
        record.processEntry(record.owner, 0, static_cast<int32_t>(now));
        done += now;
    }
}

} // namespace kerrow::lv2
