/*
 * Connects the host's pins and audio calls to the shaping routines. Opening the module requests
 * the shared table and installs the streaming routine; from then on pin changes steer everything.
 * A change of the curve text rewrites the table, and a change on either the text or the signal
 * input picks the process routine again from the input's status. Both routines shape through
 * processSignal, and the countdown one also puts the module to sleep once enough samples have gone
 * by.
 */
#include "shaper/module.h"

#include "shaper/curve_text.h"
#include "shaper/shape_block.h"
#include "shaper/table_build.h"
#include "shaper/transfer_table.h"

#include <algorithm>
#include <limits>

namespace kerrow {

namespace {

constexpr int32_t kShapeFlags =
    PinFlag::KeepOnAudioSide | PinFlag::SkipOnAudioSide | PinFlag::HostBit8;
constexpr int32_t kSignalInFlags = PinFlag::HostBit0;
constexpr int32_t kResetFlags = PinFlag::KeepOnAudioSide | PinFlag::SkipOnAudioSide;

constexpr float kCreateTableOpt = -1.0f;

void describe(PinProperties* properties, void* variable, PinDirection direction,
              PinDatatype datatype, const char* name) {
    properties->variableAddress = variable;
    properties->direction = static_cast<int32_t>(direction);
    properties->datatype = static_cast<int32_t>(datatype);
    properties->name = name;
}

} // namespace

Module::Module(HostCallback hostCallback, void* hostHandle)
    : QMModule_base(hostCallback, hostHandle) {}

Module::~Module() = default;

// Each input case sets the flags after describe, which leaves them alone; for Signal Out they stay
// as the caller passed them. An index outside the four pins returns false with the structure
// untouched.
bool Module::getPinProperties(int32_t index, PinProperties* properties) {
    switch (index) {
    case kShapePin:
        describe(properties, &shapeText, PinDirection::In, PinDatatype::Text, "shape");
        properties->flags = kShapeFlags;
        return true;
    case kSignalInPin:
        describe(properties, &signalIn, PinDirection::In, PinDatatype::Audio, "Signal In");
        properties->flags = kSignalInFlags;
        return true;
    case kSignalOutPin:
        describe(properties, &signalOut, PinDirection::Out, PinDatatype::Audio, "Signal Out");
        return true;
    case kResetPin:
        describe(properties, &resetValue, PinDirection::In, PinDatatype::Bool, "Reset");
        properties->flags = kResetFlags;
        return true;
    default:
        return false;
    }
}

void Module::open() {
    createTable();
    setProcessRoutine(routineOf<Module, &Module::processSignal>());
    QMModule_base::open();
}

void Module::onPinStatusChange(QMPin& pin) {
    switch (pin.getIndex()) {
    case kShapePin:
        buildTable();
        // With the input not streaming, this restarts the countdown, so a full block goes out
        // through the new table before sleep.
        chooseProcessRoutine();
        if (inputStatus() != PinStatus::Streaming) {
            setOutputStatus(PinStatus::OneOff);
        }
        break;
    case kSignalInPin:
        chooseProcessRoutine();
        setOutputStatus(inputStatus());
        break;
    default:
        break;
    }
}

void Module::chooseProcessRoutine() {
    if (inputStatus() == PinStatus::Streaming) {
        setProcessRoutine(routineOf<Module, &Module::processSignal>());
        return;
    }
    // Counted in samples, not calls: with a block size of 64, calls of 40 and 24 samples leave 24,
    // then 0, and the second call sleeps.
    sleepCountdown = getBlockSize();
    setProcessRoutine(routineOf<Module, &Module::processSignalCountdown>());
}

void Module::processSignal(int32_t offset, int32_t count) {
    if (count <= 0) {
        return;
    }
    float* out = signalOut + offset;
    // Without a table the output is still written, as silence, so no stale samples remain in the
    // buffer.
    if (table == nullptr) {
        std::fill_n(out, count, 0.0f);
        return;
    }
    // Rounded downward instruction by instruction where the processor can: the switch costs
    // about what a block of 8 samples does.
    if (selfRounding != nullptr) {
        selfRounding(table, signalIn + offset, out, count);
        return;
    }
    // One switch per call: each sample's floor is then a single conversion.
    const RoundDownward downward(downwardGuess);
    // The guard must live until this returns, because the routines take their floor from the
    // rounding mode. A sample of 0.0015 sits at position 256.768 and must use entry 256 with
    // fraction 0.768; rounding to nearest would pick 257.
    shapeBlock(table, signalIn + offset, out, count);
}

void Module::processSignalCountdown(int32_t offset, int32_t count) {
    // Shaped before counting, so the call that reaches zero still delivers its samples.
    processSignal(offset, count);
    // The block size it started from is whatever the host set, the lowest integer included:
    // the count saturates rather than wrap round to a long wait.
    const int64_t left = int64_t{sleepCountdown} - count;
    sleepCountdown = static_cast<int32_t>(std::clamp<int64_t>(
        left, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
    if (sleepCountdown <= 0) {
        sleep();
    }
}

void Module::createTable() {
    char name[kTableNameSize];
    formatTableName(name, getHandle());
    createSharedTable(&table, kTableEntries, name, kCreateTableOpt);
}

void Module::buildTable() {
    if (table == nullptr) {
        return;
    }
    Curve points{};
    // A host that has not yet given a text gives none: read as empty, the default curve.
    parseCurve(points, shapeText != nullptr ? std::string_view(shapeText) : std::string_view());
    buildTableFromCurve(table, points);
}

PinStatus Module::inputStatus() {
    const QMPin* in = getPin(kSignalInPin);
    return in != nullptr ? in->getStatus() : PinStatus::Stopped;
}

void Module::setOutputStatus(PinStatus status) {
    // Without an output pin the status is dropped; otherwise it is stamped with the current sample
    // clock.
    if (QMPin* out = getPin(kSignalOutPin)) {
        out->setStatus(getSampleClock(), status);
    }
}

} // namespace kerrow
