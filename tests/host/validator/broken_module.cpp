// A library of the module interface with one deliberate fault, chosen when it is built
// (KERROW_FAULT). It is the real module with the fault laid over it, so that everything
// else about it passes validation and the validator's tests can see each fault named.

#include "boundary/library_interface.h"
#include "broken_editor.h"
#include "broken_faults.h"
#include "shaper/module.h"
#include "shaper/transfer_table.h"

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <thread>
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

using broken::Fault;
using broken::faultIs;
using broken::kFault;

// Reads the eleven points as a slip would: with the C library's strtod, which takes the
// decimal point of the process's locale.
kerrow::Curve readWithLocale(const char* text) {
    // Value-initialised because a text with too few complete groups ends the loop early, and the
    // points not reached keep what they start with here.
    kerrow::Curve points{};
    for (kerrow::CurvePoint& point : points) {
        // Each search starts from the last find and a null passes down the chain, so the one test
        // of close covers a missing parenthesis or comma as well.
        const char* open = std::strchr(text, '(');
        const char* comma = open != nullptr ? std::strchr(open, ',') : nullptr;
        const char* close = comma != nullptr ? std::strchr(comma, ')') : nullptr;
        if (close == nullptr) {
            break;
        }
        // Text coordinates from -5 to 5 become 0 to 100, with y turned over: "(0,2.5)" gives x =
        // (0 + 5) * 10 = 50 and y = (5 - 2.5) * 10 = 25. Where the locale's decimal mark is a
        // comma, strtod stops at the point, reads 2 and gives y = 30.
        point =
            kerrow::CurvePoint(static_cast<float>((std::strtod(open + 1, nullptr) + 5.0) * 10.0),
                               static_cast<float>((5.0 - std::strtod(comma + 1, nullptr)) * 10.0));
        text = close + 1;
    }
    return points;
}

// The table's arithmetic with the fault's slip in it.
void buildWithSlip(float* table, const kerrow::Curve& points) {
    // The first entry of the segment at hand, carried from one pair of points to the next.
    int32_t start = 0;
    for (size_t k = 1; k < points.size(); ++k) {
        const double y0 = points[k - 1].y;
        const double y1 = points[k].y;
        // Scales x from 0..100 to a table position of 0..512, so x = 50 gives 256. Widened to
        // double, 0.01f is slightly less than 0.01, so for some x the product can round to a
        // neighbouring float.
        const auto end = static_cast<float>(
            static_cast<double>(points[k].x) * 512.0 *
            (kFault == Fault::TablePositionDouble ? 0.01 : static_cast<double>(0.01f)));
        // The bounds keep i inside the table whatever x the points hold. The body runs only when
        // end is above start, so the division below never has a zero divisor, and points that
        // share an x or go backwards write nothing.
        for (int32_t i = std::max(start, 0); i < end && i <= kerrow::kTableLastEntry; ++i) {
            const double f = (static_cast<double>(i) - start) / (static_cast<double>(end) - start);
            const auto v = static_cast<float>(y0 + f * (y1 - y0));
            // Turns y, which grows downwards, into a level around zero: 0 gives 0.5, 25 gives 0.25
            // and 100 gives -0.5.
            table[i] = static_cast<float>((50.0 - static_cast<double>(v)) / 100.0);
        }
        // For x = 30, end is about 153.6. The whole part restarts at 153 and overwrites that entry
        // with the point's own y; rounding restarts at 154 and leaves the earlier segment's value
        // in 153.
        start = kFault == Fault::TableStartRounded ? static_cast<int32_t>(std::lround(end))
                                                   : static_cast<int32_t>(end);
    }
    // The last entry continues the line through the two before it, whatever the loop put there:
    // 0.48 and 0.49 give 0.50.
    const double e510 = table[kerrow::kTableLastEntry - 2];
    const double e511 = table[kerrow::kTableLastEntry - 1];
    table[kerrow::kTableLastEntry] = static_cast<float>(e511 + e511 - e510);
}

// A hang that stays a hang however fast the processor, and leaves the cores to the tests
// running beside it: asleep until the validator ends the check.
[[noreturn]] void waitForever() {
    for (;;) {
#if defined(_WIN32)
        Sleep(INFINITE);
#else
        // A handled signal makes pause return, so the loop goes back to sleep.
        pause();
#endif
    }
}

// Between the module and the host: the table's name goes on with its handle zero-padded.
kerrow::HostCallback gHostCallback = nullptr;

intptr_t KERROW_CDECL paddingCallback(void* record, int32_t opcode, intptr_t index, int32_t value,
                                      void* ptr, float opt) {
    // Declared outside the branch because ptr may point here until the host's call below has
    // returned.
    char padded[64];
    if (opcode == static_cast<int32_t>(kerrow::AudioRequest::CreateSharedTable) && ptr != nullptr) {
        unsigned handle = 0;
        // A name of another form does not match and goes on unchanged.
        if (std::sscanf(static_cast<const char*>(ptr), "QM wave shaper curve %x", &handle) == 1) {
            // A handle written as 1a2b becomes 00001a2b; one that already has eight digits stays
            // the same.
            std::snprintf(padded, sizeof padded, "QM wave shaper curve %08x", handle);
            ptr = padded;
        }
    }
    return gHostCallback(record, opcode, index, value, ptr, opt);
}

// Each override runs the real module and adds its slip before or after, if kFault selects it. For
// sound, open and onPinStatusChange put process in place of the module's routine, and process
// calls that routine through inner_.
class BrokenModule final : public kerrow::Module {
public:
    using Module::Module;

    intptr_t dispatch(int32_t opcode, intptr_t index, int32_t value, void* ptr,
                      float opt) override {
        if (kFault == Fault::RoutineInfoPerObject &&
            opcode == static_cast<int32_t>(kerrow::AudioOpcode::GetProcessRoutineInfo)) {
            // Filled afresh at each request, so it names the routine now in use. The address lies
            // inside this object, so two modules give two different answers.
            ownInfo_ = {1, static_cast<int32_t>(sizeof(kerrow::ProcessRoutine)),
                        const_cast<kerrow::ProcessRoutine*>(&processRoutine()), 0};
            return reinterpret_cast<intptr_t>(&ownInfo_);
        }
        if (kFault == Fault::CloseKeeps &&
            opcode == static_cast<int32_t>(kerrow::AudioOpcode::Close)) {
            close();
            return 1; // and the object, its pins with it, stays
        }
        return Module::dispatch(opcode, index, value, ptr, opt);
    }

    bool getPinProperties(int32_t index, kerrow::PinProperties* properties) override {
        // The module describes the pin first; the flags are overwritten only if it did, and the
        // result stays the module's.
        const bool described = Module::getPinProperties(index, properties);
        if (kFault == Fault::OutputFlagsWritten && described && index == kSignalOutPin) {
            properties->flags = 0x0001;
        }
        return described;
    }

    void setSampleRate(float rate) override {
        Module::setSampleRate(rate);
        // table_ is null until open has asked for the table, so an earlier rate changes nothing.
        // Later ones add up: each call at 44100 adds about 0.000044.
        if (kFault == Fault::TableFollowsRate && table_ != nullptr) {
            table_[kerrow::kTableLastEntry / 2] += rate * 1e-9f;
        }
    }

    void setBlockSize(int32_t size) override {
        blockSizeSet_ = true;
        Module::setBlockSize(size);
    }
    int32_t getBlockSize() override {
        // The 512 lasts until the first setBlockSize, whatever size that call gives.
        return kFault == Fault::BlockSizeUnset512 && !blockSizeSet_ ? 512 : Module::getBlockSize();
    }

    void open() override {
        Module::open();
        if constexpr (faultIs(Fault::TableOverrun, Fault::TablePositionDouble,
                              Fault::TableStartRounded, Fault::LocaleReader,
                              Fault::TableFollowsRate, Fault::LastGroupKept,
                              Fault::UnfinishedGroupRead)) {
            // The same name as the module's, so the host hands over the same table.
            char name[kerrow::kTableNameSize];
            kerrow::formatTableName(name, getHandle());
            createSharedTable(&table_, kerrow::kTableEntries, name, -1.0f);
        }
        // Comes last so that it wraps the routine Module::open has left in place.
        wrapRoutine();
    }

    void onPinStatusChange(kerrow::QMPin& pin) override {
        // The module goes first, so the faulty table writes below land on top of its work.
        Module::onPinStatusChange(pin);
        if (kFault == Fault::SleepsEarly && pin.getIndex() == kSignalInPin) {
            earlyCountdown_ = getBlockSize();
        }
        if (pin.getIndex() == kShapePin) {
            // The pin's variable holds the pointer to the text, hence the double indirection. The
            // text may be null, so each use below tests it.
            const char* text = *static_cast<const char* const*>(pin.getVariable());
            if (kFault == Fault::Hangs && text != nullptr && std::strlen(text) > 100000) {
                waitForever();
            }
            if (kFault == Fault::TableOverrun && table_ != nullptr) {
                table_[kerrow::kTableEntries] = 0.0f;
            }
            if (faultIs(Fault::TablePositionDouble, Fault::TableStartRounded) &&
                table_ != nullptr && text != nullptr) {
                kerrow::Curve points{};
                kerrow::parseCurve(points, text);
                buildWithSlip(table_, points);
            }
            // More than eleven closing parentheses mean a twelfth group. The last group then
            // replaces point 10: "(1,2)" gives x = 60 and y = 30.
            if (kFault == Fault::LastGroupKept && table_ != nullptr && text != nullptr &&
                std::count(text, text + std::strlen(text), ')') > 11) {
                kerrow::Curve points{};
                kerrow::parseCurve(points, text);
                float x = 0.0f;
                float y = 0.0f;
                if (std::sscanf(std::strrchr(text, '('), "(%f,%f)", &x, &y) == 2) {
                    points[10] = kerrow::CurvePoint((x + 5.0f) * 10.0f, (5.0f - y) * 10.0f);
                }
                buildWithSlip(table_, points);
            }
            if (kFault == Fault::UnfinishedGroupRead && table_ != nullptr && text != nullptr) {
                const char* open = std::strrchr(text, '(');
                const char* close = std::strrchr(text, ')');
                const auto groups = std::count(text, text + std::strlen(text), ')');
                float x = 0.0f;
                float y = 0.0f;
                // The last group is unfinished when no closing parenthesis follows its opening
                // one. Fewer than eleven finished groups keeps the index below within the points.
                if (open != nullptr && (close == nullptr || close < open) && groups < 11 &&
                    std::sscanf(open, "(%f,%f", &x, &y) == 2) {
                    kerrow::Curve points{};
                    kerrow::parseCurve(points, text);
                    // The number of finished groups is the index of the next point: after two of
                    // them, an unfinished "(1,2" becomes points[2].
                    points[static_cast<size_t>(groups)] =
                        kerrow::CurvePoint((x + 5.0f) * 10.0f, (5.0f - y) * 10.0f);
                    buildWithSlip(table_, points);
                }
            }
            if (kFault == Fault::LocaleReader && table_ != nullptr && text != nullptr) {
                buildWithSlip(table_, readWithLocale(text));
            }
        }
        // Wrapped again in case the module has just chosen another routine.
        wrapRoutine();
    }

    void handleEvent(kerrow::ModuleEvent* event) override {
        if (kFault == Fault::UnknownPinCrash &&
            event->eventType == static_cast<int32_t>(kerrow::EventType::PinStatus) &&
            (event->extraValue < 0 || event->extraValue >= pinCount())) {
            // The volatile address and target keep the compiler from seeing the null and dropping
            // the write.
            volatile intptr_t nowhere = 0;
            *reinterpret_cast<volatile int*>(nowhere) = 1;
        }
        Module::handleEvent(event);
    }

private:
    // The module's own choice of routine runs inside the faulty one.
    void wrapRoutine() {
        const kerrow::ProcessRoutine faulty = routineOf<BrokenModule, &BrokenModule::process>();
        // Without this test a second call would store process itself in inner_, and process would
        // then call itself without end.
        if (processRoutine().routine != faulty.routine) {
            inner_ = kFault == Fault::NeverSleeps ? routineOf<Module, &Module::processSignal>()
                                                  : processRoutine();
        }
        if (kFault == Fault::RoutineNoticeEarly && processRoutine().routine != faulty.routine) {
            processRoutineChanged(); // before the record holds the new routine
        }
        // With no fault, the module's own routine stays in place and process is never installed.
        if (kFault != Fault::None) {
            setProcessRoutine(faulty);
        }
    }

    void process(int32_t offset, int32_t count) {
        // With a block size of 64, a call for 100 samples leaves the last 36 unshaped. A size of
        // zero sets no bound.
        if (kFault == Fault::BlockSizeBound && getBlockSize() > 0) {
            count = std::min(count, getBlockSize());
        }
        if (kFault == Fault::SlowOnQuiet) {
            const float* in = *static_cast<float**>(getPin(kSignalInPin)->getVariable());
            for (int32_t i = offset; i < offset + count; ++i) {
                if (std::fabs(in[i]) < 1e-30f) {
                    // Works on a volatile copy: the input stays as it was, and none of the 200
                    // multiplications can be optimised away.
                    volatile float slow = in[i];
                    for (int k = 0; k < 200; ++k) {
                        slow = slow * 1.0001f;
                    }
                }
            }
        }
        inner_.routine(this, offset, count);
        float* out = *static_cast<float**>(getPin(kSignalOutPin)->getVariable());
        if (kFault == Fault::SubnormalTail) {
            for (int32_t i = offset; i < offset + count; ++i) {
                // After a steady 0.5 the tail is near 0.5, so silence becomes 0.45, 0.405 and so
                // on, turning subnormal after about 820 samples. Only exact zeros are filled.
                if (out[i] == 0.0f) {
                    tail_ *= 0.9f;
                    out[i] = tail_;
                } else {
                    tail_ = 0.9f * tail_ + 0.1f * out[i];
                }
            }
        }
        // Falls in the middle of the call: offset 0 and count 64 give sample 32. Calls of one or
        // two samples are left alone.
        if (kFault == Fault::NanOutput && count > 2) {
            out[offset + count / 2] = std::numeric_limits<float>::quiet_NaN();
        }
        if (kFault == Fault::RoundingLeft) {
            std::fesetround(FE_UPWARD);
            // Bits 13 and 14 of the SSE control register hold the rounding mode; 0x4000 is upward.
            // It follows the inner routine and is not restored, so the caller gets it.
            _mm_setcsr((_mm_getcsr() & ~0x6000u) | 0x4000u);
        }
        if (kFault == Fault::YieldsPerCall) {
            std::this_thread::yield();
        }
        if (kFault == Fault::Allocates) {
            void* scratch = ::operator new(64);
            // The volatile write gives the block a use, so the allocation is not optimised away.
            static_cast<volatile char*>(scratch)[0] = 1;
            ::operator delete(scratch);
        }
        if (kFault == Fault::SleepsEarly) {
            const kerrow::QMPin* in = getPin(kSignalInPin);
            if (in != nullptr && in->getStatus() != kerrow::PinStatus::Streaming) {
                // Counts samples only while the input is not streaming. With a block size of 64,
                // one call of 64 brings it to zero and asks for sleep.
                earlyCountdown_ -= count;
                if (earlyCountdown_ <= 0) {
                    sleep();
                }
            }
        }
    }

    kerrow::ProcessRoutine inner_{};
    kerrow::ProcessRoutineInfo ownInfo_{};
    bool blockSizeSet_ = false;
    // Kept between calls so that the decay runs on across block edges.
    float tail_ = 0.0f;
    float* table_ = nullptr;
    int32_t earlyCountdown_ = 0; // restarted by the input alone
};

} // namespace

extern "C" BROKEN_EXPORT int32_t KERROW_CDECL getModuleProperties(int32_t index,
                                                                  kerrow::ModuleProperties* p) {
    // Written before the index is tested, so a refused index still learns the version.
    p->sdkVersion = kerrow::kSdkVersion;
    if (index != 0) {
        return 0;
    }
    p->name = "Kerrow";
    p->id = kFault == Fault::IdMisread ? "kerrow" : "tz_kerrow";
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
        if (kFault == Fault::TableNamePadded && callback != nullptr) {
            // Stored before the module is built, so that even a request from its constructor could
            // be passed on. There is one for the whole library, and the latest module's callback
            // replaces it.
            gHostCallback = callback;
            callback = &paddingCallback;
        }
        // The nothrow form turns a failed allocation into a null answer instead of an exception
        // crossing the C interface.
        auto* module = new (std::nothrow) BrokenModule(callback, hostHandle);
        return module != nullptr ? module->record() : nullptr;
    }
    if (kind == static_cast<int32_t>(kerrow::ModuleKind::Editor)) {
        auto* editor = new (std::nothrow) broken::BrokenEditor(callback, hostHandle);
        return editor != nullptr ? editor->record() : nullptr;
    }
    return nullptr;
}
