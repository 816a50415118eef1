// A library of the module interface that shows how it is called: the real module, except
// that every sample of a call's output holds the call's sample count. Shaping a file with it
// shows the blocks the host cut, one run of equal numbers per call.

#include "boundary/library_interface.h"
#include "editor/gui_module.h"
#include "shaper/module.h"

#include <new>

namespace {

class BlockProbe final : public kerrow::Module {
public:
    using Module::Module;

    void open() override {
        Module::open();
        setProcessRoutine(routineOf<BlockProbe, &BlockProbe::process>());
    }

    void onPinStatusChange(kerrow::QMPin& pin) override {
        Module::onPinStatusChange(pin);
        setProcessRoutine(routineOf<BlockProbe, &BlockProbe::process>());
    }

private:
    void process(int32_t offset, int32_t count) {
        float* out = *static_cast<float**>(getPin(kSignalOutPin)->getVariable());
        for (int32_t i = 0; i < count; ++i) {
            out[offset + i] = static_cast<float>(count);
        }
    }
};

} // namespace

extern "C" __attribute__((visibility("default"))) int32_t
getModuleProperties(int32_t index, kerrow::ModuleProperties* p) {
    p->sdkVersion = kerrow::kSdkVersion;
    if (index != 0) {
        return 0;
    }
    p->name = "Kerrow, block probe";
    p->id = "tz_kerrow_block_probe";
    p->about = "Writes each call's sample count, for the command-line tests";
    p->flags = kerrow::kModuleFlags;
    return 1;
}

extern "C" __attribute__((visibility("default"))) void*
makeModule(int32_t index, int32_t kind, kerrow::HostCallback callback, void* hostHandle) {
    if (index != 0) {
        return nullptr;
    }
    if (kind == 1) {
        auto* module = new (std::nothrow) BlockProbe(callback, hostHandle);
        return module != nullptr ? module->record() : nullptr;
    }
    if (kind == 2) {
        auto* editor = new (std::nothrow) kerrow::GuiModule(callback, hostHandle);
        return editor != nullptr ? editor->record() : nullptr;
    }
    return nullptr;
}
