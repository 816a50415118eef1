// A library of the module interface with one deliberate fault, chosen when it is built
// (KERROW_FAULT). It is the real module with the fault laid over it, so that everything
// else about it passes validation and the validator's tests can see each fault named.

#include "boundary/library_interface.h"
#include "editor/gui_module.h"
#include "shaper/module.h"
#include "shaper/transfer_table.h"

#include <cfenv>
#include <cstring>
#include <limits>
#include <new>
#include <xmmintrin.h>

#if defined(_WIN32)
#include <windows.h>
#else
#include <unistd.h>
#endif

#if defined(_WIN32)
#define BROKEN_EXPORT __declspec(dllexport)
#else
#define BROKEN_EXPORT __attribute__((visibility("default")))
#endif

namespace {

enum class Fault {
    None,
    TableOverrun,    // writes one float past the shared table on every new curve
    NanOutput,       // one sample of every call is NaN
    RoundingLeft,    // leaves the host's rounding mode upward after processing
    UnknownPinCrash, // dereferences null for a status event on a pin it does not have
    NeverSleeps,     // keeps processing without ever asking to sleep
    Allocates,       // allocates on every processing call
    Hangs,           // never returns from a curve text longer than 100000 bytes
};
constexpr Fault kFault = Fault::KERROW_FAULT;

// A hang that stays a hang however fast the processor, and leaves the cores to the tests
// running beside it: asleep until the validator ends the check.
[[noreturn]] void waitForever() {
    for (;;) {
#if defined(_WIN32)
        Sleep(INFINITE);
#else
        pause();
#endif
    }
}

class BrokenModule final : public kerrow::Module {
public:
    using Module::Module;

    void open() override {
        Module::open();
        if constexpr (kFault == Fault::TableOverrun) {
            // The same name as the module's, so the host hands over the same table.
            char name[kerrow::kTableNameSize];
            kerrow::formatTableName(name, getHandle());
            createSharedTable(&table_, kerrow::kTableEntries, name, -1.0f);
        }
        wrapRoutine();
    }

    void onPinStatusChange(kerrow::QMPin& pin) override {
        Module::onPinStatusChange(pin);
        if (pin.getIndex() == kShapePin) {
            const char* text = *static_cast<const char* const*>(pin.getVariable());
            if (kFault == Fault::Hangs && text != nullptr && std::strlen(text) > 100000) {
                waitForever();
            }
            if (kFault == Fault::TableOverrun && table_ != nullptr) {
                table_[kerrow::kTableEntries] = 0.0f;
            }
        }
        wrapRoutine();
    }

    void handleEvent(kerrow::ModuleEvent* event) override {
        if (kFault == Fault::UnknownPinCrash &&
            event->eventType == static_cast<int32_t>(kerrow::EventType::PinStatus) &&
            (event->extraValue < 0 || event->extraValue >= pinCount())) {
            volatile intptr_t nowhere = 0;
            *reinterpret_cast<volatile int*>(nowhere) = 1;
        }
        Module::handleEvent(event);
    }

private:
    // The module's own choice of routine runs inside the faulty one.
    void wrapRoutine() {
        const kerrow::ProcessRoutine faulty = routineOf<BrokenModule, &BrokenModule::process>();
        if (processRoutine().routine != faulty.routine) {
            inner_ = kFault == Fault::NeverSleeps ? routineOf<Module, &Module::processSignal>()
                                                  : processRoutine();
        }
        if (kFault != Fault::None) {
            setProcessRoutine(faulty);
        }
    }

    void process(int32_t offset, int32_t count) {
        inner_.routine(this, offset, count);
        float* out = *static_cast<float**>(getPin(kSignalOutPin)->getVariable());
        if (kFault == Fault::NanOutput && count > 2) {
            out[offset + count / 2] = std::numeric_limits<float>::quiet_NaN();
        }
        if (kFault == Fault::RoundingLeft) {
            std::fesetround(FE_UPWARD);
            _mm_setcsr((_mm_getcsr() & ~0x6000u) | 0x4000u);
        }
        if (kFault == Fault::Allocates) {
            void* scratch = ::operator new(64);
            static_cast<volatile char*>(scratch)[0] = 1;
            ::operator delete(scratch);
        }
    }

    kerrow::ProcessRoutine inner_{};
    float* table_ = nullptr;
};

} // namespace

extern "C" BROKEN_EXPORT int32_t KERROW_CDECL getModuleProperties(int32_t index,
                                                                  kerrow::ModuleProperties* p) {
    p->sdkVersion = kerrow::kSdkVersion;
    if (index != 0) {
        return 0;
    }
    p->name = "Kerrow, broken";
    p->id = "tz_kerrow_broken";
    p->about = "Kerrow with one deliberate fault, for the validator's tests";
    p->flags = kerrow::kModuleFlags;
    return 1;
}

extern "C" BROKEN_EXPORT void* KERROW_CDECL makeModule(int32_t index, int32_t kind,
                                                       kerrow::HostCallback callback,
                                                       void* hostHandle) {
    if (index != 0) {
        return nullptr;
    }
    if (kind == static_cast<int32_t>(kerrow::ModuleKind::Audio)) {
        auto* module = new (std::nothrow) BrokenModule(callback, hostHandle);
        return module != nullptr ? module->record() : nullptr;
    }
    if (kind == static_cast<int32_t>(kerrow::ModuleKind::Editor)) {
        auto* editor = new (std::nothrow) kerrow::GuiModule(callback, hostHandle);
        return editor != nullptr ? editor->record() : nullptr;
    }
    return nullptr;
}
