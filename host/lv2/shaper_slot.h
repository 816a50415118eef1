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
    // the module nothing but its processing calls.
    KERROW_REAL_TIME void process(const float* in, float* out, uint32_t count);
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

    TableAudio audio_;
    host::CrossAtOnce noEditor_;
    host::PlacedModule module_;
    // Where the module reads its audio buffers: between calls only these change, since every
    // other variable is written again whenever its pin changes.
    void* inVariable_ = nullptr;
    void* outVariable_ = nullptr;
};

} // namespace kerrow::lv2
