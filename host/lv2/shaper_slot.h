#pragma once
// One audio-side object of the loaded library, placed by our host core as a plug-in host's
// audio thread needs it: nothing recorded, the port buffers lent to the module as they are.
// The plug-in has no editor half: its curve comes from the ports, and reaches a slot from the
// worker thread or, without a worker, from run.

#include "frame/real_time.h"
#include "host/core/audio_host.h"
#include "host/core/module_library.h"
#include "host/core/placed_module.h"
#include "host/core/shared_tables.h"

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

namespace kerrow::lv2 {

class ShaperSlot {
public:
    // Makes and opens the object; throws host::PlacingError when the library's module cannot
    // be placed. `handle` names its table.
    ShaperSlot(const host::ModuleLibrary& library, host::SharedTables& tables, int32_t handle,
               float sampleRate, int32_t blockSize);

    // The curve on "shape": the module rebuilds its table when the text differs.
    void setCurve(const std::string& text) { module_.applyCurve(text); }
    // A running plug-in's input is a stream; a stopped one is not.
    void setStreaming(bool streaming) {
        module_.setInputStatus(streaming ? PinStatus::Streaming : PinStatus::Stopped);
    }
    // Shapes `count` samples; `in` and `out` may be one buffer. Allocates nothing and sends
    // the module nothing but its processing calls. Inline: a host may call with one sample.
    KERROW_REAL_TIME void process(const float* in, float* out, uint32_t count) {
        const PlugRecord* record = audio_.record();
        if (record == nullptr) {
            return;
        }
        if (count > kLongest) [[unlikely]] {
            processInParts(*record, in, out, count);
            return;
        }
        std::memcpy(inVariable_, &in, sizeof in);
        std::memcpy(outVariable_, &out, sizeof out);
        record->processEntry(record->owner, 0, static_cast<int32_t>(count));
    }
    // The table the module shapes by, rebuilt in place by setCurve: entries 0..512. Null for a
    // module that asked for none.
    const float* table() const { return audio_.table; }

private:
    // Notes where the module's table is as the module asks for it.
    class TableAudio final : public host::AudioHost {
    public:
        using AudioHost::AudioHost;
        const float* table = nullptr;

    private:
        intptr_t answer(const host::Request& request) override;
    };

    // The module counts its samples in a 32-bit signed word.
    static constexpr uint32_t kLongest = std::numeric_limits<int32_t>::max();
    KERROW_REAL_TIME void processInParts(const PlugRecord& record, const float* in, float* out,
                                         uint32_t count);

    TableAudio audio_;
    host::CrossAtOnce noEditor_;
    host::PlacedModule module_;
    // Where the module reads its audio buffers: between calls only these change, since every
    // other variable is written again whenever its pin changes. A module that gave none
    // writes into room of ours.
    void* inVariable_ = nullptr;
    void* outVariable_ = nullptr;
    const float* unusedVariable_ = nullptr;
};

} // namespace kerrow::lv2
