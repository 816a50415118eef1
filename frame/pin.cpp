/*
 * Ties a pin to the variable that holds its value and passes stream status between host and
 * module. setup must come first, because the other methods here call through the owner it stores.
 */
#include "frame/pin.h"

#include "frame/module_base.h"

namespace kerrow {

void QMPin::setup(QMModule_base* owner, int32_t index, int32_t datatype, void* variableAddress) {
    owner_ = owner;
    index_ = index;
    datatype_ = datatype;
    variable_ = variableAddress;
    status_ = static_cast<int32_t>(PinStatus::Stopped);
    // Clears the whole union, as the address is as wide as its widest member.
    storage_.address = 0;
    if (variableAddress != nullptr) {
        return;
    }
    switch (static_cast<PinDatatype>(datatype)) {
    case PinDatatype::Int16:
        storage_.int16 = 0;
        variable_ = &storage_;
        break;
    case PinDatatype::Bool:
        storage_.boolean = 0;
        variable_ = &storage_;
        break;
    case PinDatatype::Audio:
        // Same shape as a module's own audio variable: a word holding the buffer's address.
        storage_.address = owner_->getPinVariableAddress(index_);
        variable_ = &storage_;
        break;
    case PinDatatype::Float32:
        storage_.float32 = 0.0f;
        variable_ = &storage_;
        break;
    case PinDatatype::Int32:
        storage_.int32 = 0;
        variable_ = &storage_;
        break;
    // Other datatypes without a variable keep a null one, which sampleAtClock checks for.
    default:
        break;
    }
}

void QMPin::receiveStatus(int32_t status) {
    status_ = status;
    // During this call the module still reads OneOff from getStatus; the fall back to Stopped
    // follows without a second notice.
    owner_->onPinStatusChange(*this);
    if (status == static_cast<int32_t>(PinStatus::OneOff)) {
        status_ = static_cast<int32_t>(PinStatus::Stopped);
    }
}

void QMPin::setStatus(int32_t sampleClock, PinStatus status) {
    owner_->setPinStatus(index_, status, sampleClock);
}

bool QMPin::askPin() {
    return owner_->pinRequest1(index_) != 0;
}

void QMPin::sendPinRequest4(int32_t a, int32_t b) {
    owner_->pinRequest4(index_, a, b);
}

float QMPin::sampleAtClock() {
    const int32_t start = owner_->getBufferStartClock(index_);
    const int32_t now = owner_->getSampleClock();
    // The variable holds the buffer's address, not samples, hence the double indirection.
    const float* buffer = variable_ != nullptr ? *static_cast<float* const*>(variable_) : nullptr;
    if (buffer == nullptr) {
        return 0.0f;
    }
    // With a buffer start of 1000 and a clock of 1010 this reads buffer[10]; the clock must lie
    // within the buffer's span.
    return buffer[now - start];
}

} // namespace kerrow
