/*
 * Carries calls both ways between a module and its host. The constructor fills a record with
 * static entry points; the host passes back that record or its owner, and the entries recover the
 * object and call its virtual methods. Requests to the host go through callHost, which identifies
 * the module by the same record. Pins are usable only after open, which sizes the list by the
 * host's count and fills it from the module's own descriptions; status events then reach them
 * through getPin.
 */
#include "frame/module_base.h"

#include <cstring>

namespace kerrow {

namespace {

// One record for the whole library; each opcode 13 overwrites it.
ProcessRoutineInfo sharedRoutineInfo{};

} // namespace

QMModule_base::QMModule_base(HostCallback hostCallback, void* hostHandle)
    : hostCallback_(hostCallback), plugRecord_{}, processRoutine_{&QMModule_base::doNothing, 0, 0,
                                                                  0} {
    plugRecord_.magic = kPlugRecordMagic;
    plugRecord_.version = 1;
    plugRecord_.hostHandle = hostHandle;
    plugRecord_.owner = this;
    plugRecord_.dispatchEntry = &QMModule_base::dispatchEntry;
    // Starts as doNothing, so the host has a callable routine from construction until
    // setProcessRoutine installs another. The record also holds this object's address, so the
    // object must stay where it was built.
    plugRecord_.processEntry = processRoutine_.routine;
    plugRecord_.eventEntry = &QMModule_base::eventEntry;
}

QMModule_base::~QMModule_base() = default;

intptr_t KERROW_CDECL QMModule_base::dispatchEntry(void* record, int32_t opcode, intptr_t index,
                                                   int32_t value, void* ptr, float opt) {
    // The cast from void* is valid because the constructor stored `this` as a QMModule_base
    // pointer. The address of a derived object could differ under multiple inheritance.
    auto* self = static_cast<QMModule_base*>(static_cast<PlugRecord*>(record)->owner);
    return self->dispatch(opcode, index, value, ptr, opt);
}

void KERROW_CDECL QMModule_base::eventEntry(void* owner, ModuleEvent* event) {
    static_cast<QMModule_base*>(owner)->handleEvent(event);
}

void KERROW_CDECL QMModule_base::doNothing(void*, int32_t, int32_t) {}

intptr_t QMModule_base::dispatch(int32_t opcode, intptr_t index, int32_t value, void* ptr,
                                 float opt) {
    // A number carried in a widened word is its low 32 bits.
    const auto index32 = static_cast<int32_t>(index);
    switch (static_cast<AudioOpcode>(opcode)) {
    case AudioOpcode::Open:
        open();
        return 0;
    case AudioOpcode::Close:
        close();
        // The module must have been created with new. close runs first, while the derived object
        // is still whole; after the delete no member may be touched, so the answer is a constant
        // that dispatchEntry merely passes on.
        delete this;
        return 1;
    case AudioOpcode::SetSampleRate:
        setSampleRate(opt);
        return 0;
    case AudioOpcode::SetBlockSize:
        setBlockSize(value);
        return 0;
    case AudioOpcode::GetPinProperties:
        return getPinProperties(index32, static_cast<PinProperties*>(ptr)) ? 1 : 0;
    case AudioOpcode::Opcode8:
        onOpcode8();
        // Index 0 makes only the plain call; index 3 makes that call and then onOpcode8Index(3).
        if (index32 > 0) {
            onOpcode8Index(index32);
        }
        return 0;
    case AudioOpcode::Opcode12:
        // Passes the full-width index, not index32, so an address carried in it would not be cut.
        onOpcode12(value, index, ptr);
        return 0;
    case AudioOpcode::GetProcessRoutineInfo:
        sharedRoutineInfo.version = 1;
        sharedRoutineInfo.routineRecordSize = static_cast<int32_t>(sizeof(ProcessRoutine));
        // Points at the live member, so a later setProcessRoutine shows through this pointer
        // without another request.
        sharedRoutineInfo.routine = &processRoutine_;
        sharedRoutineInfo.reserved = 0;
        return reinterpret_cast<intptr_t>(&sharedRoutineInfo);
    }
    return 0;
}

void QMModule_base::handleEvent(ModuleEvent* event) {
    switch (static_cast<EventType>(event->eventType)) {
    case EventType::PinStatus:
        // A host that names a pin open did not set up is ignored rather than trusted.
        if (QMPin* pin = getPin(static_cast<int32_t>(event->extraValue))) {
            pin->receiveStatus(event->intValue);
        }
        break;
    case EventType::Type2:
        // Keeps the low 16 bits as a signed number: 0x0001FFFF arrives as -1.
        onEventType2(event->timeStamp, event->intValue,
                     static_cast<int16_t>(event->intValue2 & 0xFFFF));
        break;
    case EventType::CallRoutine:
        if (event->extraValue != 0) {
            reinterpret_cast<CallRoutineEntry>(event->extraValue)(this);
        }
        break;
    }
}

// Matches the module's descriptions, counted by i, with the host's pins, counted by j. The walk
// ends when a description is refused or the host's pins run out. A count of zero or less leaves no
// pins and sets up none.
void QMModule_base::open() {
    const int32_t count = getPinCount();
    // A second open replaces the earlier pins rather than leaking them.
    pins_.clear();
    if (count > 0) {
        // Built at full size and moved in whole, because QMPin can be neither copied nor moved and
        // so the vector could not be resized. Pins may point into their own storage, which
        // therefore stays put until the next open.
        pins_ = std::vector<QMPin>(static_cast<size_t>(count));
    }

    PinProperties properties;
    int32_t i = 0;
    int32_t j = 0;
    for (;; ++i) {
        if (!queryPinProperties(i, &properties) || j >= count) {
            break;
        }
        if (countsOnAudioSide(properties.flags)) {
            // The pin takes its number from j, not i: if description 0 does not count and
            // description 1 does, description 1 becomes pin 0.
            pins_[static_cast<size_t>(j)].setup(this, j, properties.datatype,
                                                properties.variableAddress);
            ++j;
        }
    }

    // Fetches the last accepted description again, since the refused query cleared the record.
    // With three counting descriptions, the last marked RepeatLastPin, and a host count of 5, pins
    // 3 and 4 copy the datatype of description 2. They get a null address so that they do not
    // share its variable.
    queryPinProperties(i - 1, &properties);
    if (countsOnAudioSide(properties.flags) && (properties.flags & PinFlag::RepeatLastPin) != 0) {
        for (; j < count; ++j) {
            pins_[static_cast<size_t>(j)].setup(this, j, properties.datatype, nullptr);
        }
    }
}

void QMModule_base::onPinStatusChange(QMPin&) {}
void QMModule_base::close() {}
void QMModule_base::spareCall(int32_t, int32_t) {}
void QMModule_base::setSampleRate(float rate) {
    sampleRate_ = rate;
}
void QMModule_base::setBlockSize(int32_t size) {
    blockSize_ = size;
}
float QMModule_base::getSampleRate() {
    return sampleRate_;
}
int32_t QMModule_base::getBlockSize() {
    return blockSize_;
}
bool QMModule_base::getPinProperties(int32_t, PinProperties*) {
    return false;
}
bool QMModule_base::spareQueryA(int32_t) {
    return false;
}
bool QMModule_base::spareQueryB(int32_t) {
    return false;
}
void QMModule_base::onOpcode8() {}
void QMModule_base::onOpcode8Index(int32_t) {}
void QMModule_base::onEventType2(int32_t, int32_t, int16_t) {}
void QMModule_base::onOpcode12(int32_t, intptr_t, void*) {}

intptr_t QMModule_base::callHost(AudioRequest request, intptr_t index, int32_t value, void* ptr,
                                 float opt) {
    // Without a host the wrappers answer 0 or false, so open finds a pin count of 0.
    if (hostCallback_ == nullptr) {
        return 0;
    }
    return hostCallback_(&plugRecord_, static_cast<int32_t>(request), index, value, ptr, opt);
}

void QMModule_base::setPinStatus(int32_t pin, PinStatus status, int32_t sampleClock) {
    // The clock travels in the pointer argument, as the value argument already holds the status.
    // pinRequest4 likewise sends a by pointer and b by value.
    callHost(AudioRequest::SetPinStatus, pin, static_cast<int32_t>(status),
             reinterpret_cast<void*>(static_cast<intptr_t>(sampleClock)));
}

intptr_t QMModule_base::pinRequest1(int32_t pin) {
    return callHost(AudioRequest::PinRequest1, pin);
}

int32_t QMModule_base::getSampleClock() {
    return static_cast<int32_t>(callHost(AudioRequest::GetSampleClock));
}

void QMModule_base::pinRequest4(int32_t pin, int32_t a, int32_t b) {
    callHost(AudioRequest::PinRequest4, pin, b, reinterpret_cast<void*>(static_cast<intptr_t>(a)));
}

intptr_t QMModule_base::getPinVariableAddress(int32_t pin) {
    return callHost(AudioRequest::GetPinVariableAddress, pin);
}

int32_t QMModule_base::getBufferStartClock(int32_t pin) {
    return static_cast<int32_t>(callHost(AudioRequest::GetBufferStartClock, pin));
}

void QMModule_base::sleep() {
    callHost(AudioRequest::Sleep);
}

int32_t QMModule_base::getPinCount() {
    return static_cast<int32_t>(callHost(AudioRequest::GetPinCount));
}

int32_t QMModule_base::getHandle() {
    return static_cast<int32_t>(callHost(AudioRequest::GetHandle));
}

void QMModule_base::addEvent(ModuleEvent* event) {
    callHost(AudioRequest::AddEvent, 0, 0, event);
}

bool QMModule_base::createSharedTable(float** tableAddress, int32_t floatCount, const char* name,
                                      float opt) {
    // Here the index argument carries an address, which is why it is pointer-sized.
    return callHost(AudioRequest::CreateSharedTable, reinterpret_cast<intptr_t>(tableAddress),
                    floatCount, const_cast<char*>(name), opt) != 0;
}

void QMModule_base::processRoutineChanged() {
    callHost(AudioRequest::ProcessRoutineChanged);
}

QMPin* QMModule_base::getPin(int32_t index) {
    if (index < 0 || index >= pinCount()) {
        return nullptr;
    }
    QMPin& pin = pins_[static_cast<size_t>(index)];
    return pin.isSetUp() ? &pin : nullptr;
}

void QMModule_base::setProcessRoutine(const ProcessRoutine& next) {
    const ProcessRoutine& now = processRoutine_;
    // Two null routines are equal whatever their tags; otherwise a change in one tag is enough to
    // install the routine and notify the host.
    const bool equal = next.routine == now.routine &&
                       (next.routine == nullptr ||
                        (next.tagA == now.tagA && next.tagB == now.tagB && next.tagC == now.tagC));
    if (equal) {
        return;
    }
    // Both copies are updated before the request, so a host that reads either one while handling
    // it finds the new routine.
    processRoutine_ = next;
    plugRecord_.processEntry = next.routine;
    processRoutineChanged();
}

bool QMModule_base::queryPinProperties(int32_t index, PinProperties* properties) {
    // Flags a module leaves unset read as zero, so open does not act on leftovers from the
    // previous description.
    std::memset(properties, 0, sizeof(PinProperties));
    return getPinProperties(index, properties);
}

void QMModule_base::postEvent(int32_t timeStamp, int32_t eventType, int32_t intValue,
                              int32_t intValue2, intptr_t extraValue) {
    ModuleEvent event{timeStamp, eventType, intValue, intValue2, extraValue, 0};
    addEvent(&event);
}

void QMModule_base::postRoutineEvent(int32_t timeStamp, const ProcessRoutine& routine) {
    postEvent(timeStamp, static_cast<int32_t>(EventType::CallRoutine), 0, 0,
              reinterpret_cast<intptr_t>(routine.routine));
}

} // namespace kerrow
