#pragma once
// The audio side's record of one pin: where its value lives and its stream status.

#include "frame/audio_interface.h"

#include <cstdint>

namespace kerrow {

class QMModule_base;

class QMPin {
public:
    QMPin() = default;
    QMPin(const QMPin&) = delete;
    QMPin& operator=(const QMPin&) = delete;
    virtual ~QMPin() = default;

    // Called by open only. A null variable address lets the pin give its own storage.
    void setup(QMModule_base* owner, int32_t index, int32_t datatype, void* variableAddress);
    bool isSetUp() const { return owner_ != nullptr; }

    PinStatus getStatus() const { return static_cast<PinStatus>(status_); }
    int32_t getIndex() const { return index_; }
    int32_t getDatatype() const { return datatype_; }
    QMModule_base* getModule() const { return owner_; }
    void* getVariable() const { return variable_; }

    // From the host's event: store, tell the module, and let a OneOff fall back to Stopped.
    void receiveStatus(int32_t status);

    // Tells the host about this pin; the stored status is not changed.
    void setStatus(int32_t sampleClock, PinStatus status);
    bool askPin();
    void sendPinRequest4(int32_t a, int32_t b);
    // The input sample at the host's current clock.
    float sampleAtClock();

private:
    union Storage {
        int16_t int16;
        uint8_t boolean;
        float float32;
        int32_t int32;
        intptr_t address;
    };

    void* variable_ = nullptr;
    QMModule_base* owner_ = nullptr;
    int32_t index_ = -1;
    int32_t status_ = 0;
    int32_t datatype_ = 0;
    Storage storage_{.address = 0};
};

} // namespace kerrow
