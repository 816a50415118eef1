// A library of the module interface that shows how often its table was built: the real
// module, except that every sample of its output holds how many times the host's changes of
// "shape" made it rebuild its table so far.

#include "boundary/library_interface.h"
#include "editor/gui_module.h"
#include "shaper/module.h"

#include <new>

namespace {

class BuildCounter final : public kerrow::Module {
public:
    using Module::Module;

    void open() override {
        Module::open();
        setProcessRoutine(routineOf<BuildCounter, &BuildCounter::process>());
    }

    // The real module rebuilds its table on every status event of "shape".
    void onPinStatusChange(kerrow::QMPin& pin) override {
        if (pin.getIndex() == kShapePin) {
            ++builds_;
        }
        Module::onPinStatusChange(pin);
        setProcessRoutine(routineOf<BuildCounter, &BuildCounter::process>());
    }

private:
    void process(int32_t offset, int32_t count) {
        float* out = *static_cast<float**>(getPin(kSignalOutPin)->getVariable());
        for (int32_t i = 0; i < count; ++i) {
            out[offset + i] = static_cast<float>(builds_);
        }
    }

    int builds_ = 0;
};

} // namespace

extern "C" __attribute__((visibility("default"))) int32_t
getModuleProperties(int32_t index, kerrow::ModuleProperties* p) {
    p->sdkVersion = kerrow::kSdkVersion;
    if (index != 0) {
        return 0;
    }
    p->name = "Kerrow, build counter";
    p->id = "tz_kerrow_build_counter";
    p->about = "Writes how often its table was built, for the command-line tests";
    p->flags = kerrow::kModuleFlags;
    return 1;
}

extern "C" __attribute__((visibility("default"))) void*
makeModule(int32_t index, int32_t kind, kerrow::HostCallback callback, void* hostHandle) {
    if (index != 0) {
        return nullptr;
    }
    if (kind == 1) {
        auto* module = new (std::nothrow) BuildCounter(callback, hostHandle);
        return module != nullptr ? module->record() : nullptr;
    }
    if (kind == 2) {
        auto* editor = new (std::nothrow) kerrow::GuiModule(callback, hostHandle);
        return editor != nullptr ? editor->record() : nullptr;
    }
    return nullptr;
}
