#pragma once
// One audio-side object of the loaded library, served by our host core as a plug-in host's
// audio thread needs it: nothing recorded, the port buffers handed to the module as they are.

#include "frame/real_time.h"
#include "host/core/audio_host.h"
#include "host/core/module_library.h"
#include "host/core/shared_tables.h"

#include <cstdint>
#include <string>

namespace kerrow::lv2 {

class ShaperSlot {
public:
    // Makes and opens the object; throws std::runtime_error when the library makes none or
    // its module lacks "shape", an audio input or an audio output. `handle` names its table.
    ShaperSlot(const host::ModuleLibrary& library, host::SharedTables& tables, int32_t handle,
               float sampleRate, int32_t blockSize);

    // The curve on "shape": the module rebuilds its table when the text differs.
    void setCurve(const std::string& text);
    // A running plug-in's input is a stream; a stopped one is not.
    void setStreaming(bool streaming);
    // Shapes `count` samples; `in` and `out` may be one buffer. Allocates
    // nothing and sends the module nothing but its processing calls.
    KERROW_REAL_TIME void process(const float* in, float* out, uint32_t count);

private:
    // Answers every request as the host core does, keeping no record of it, and hands the
    // module the plug-in host's port buffers for the audio pins.
    class QuietHost final : public host::AudioHost {
    public:
        using AudioHost::AudioHost;
        intptr_t audioRequest(const host::Request& request) override { return answer(request); }
        void giveSamples(int32_t in, const float* inSamples, int32_t out, float* outSamples) {
            in_ = in;
            out_ = out;
            inSamples_ = const_cast<float*>(inSamples);
            outSamples_ = outSamples;
        }

    protected:
        float* samplesOf(int32_t pin) override {
            return pin == in_ ? inSamples_ : pin == out_ ? outSamples_ : AudioHost::samplesOf(pin);
        }

    private:
        int32_t in_ = -1;
        int32_t out_ = -1;
        float* inSamples_ = nullptr; // read only: the module reads its input, never writes it
        float* outSamples_ = nullptr;
    };

    QuietHost host_;
    // Where the module reads its audio buffers: between calls only these change, since every
    // other variable is written again whenever its pin changes.
    void* inVariable_ = nullptr;
    void* outVariable_ = nullptr;
    int32_t shape_ = -1;
    int32_t signalIn_ = -1;
    int32_t signalOut_ = -1;
};

} // namespace kerrow::lv2
