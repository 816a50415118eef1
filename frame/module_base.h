#pragma once
// Base of every audio-side module: turns the host's calls on the PlugRecord into virtual
// operations with harmless defaults, and the module's requests into host calls.

#include "frame/audio_interface.h"
#include "frame/pin.h"
#include "frame/real_time.h"

#include <cstdint>
#include <vector>

namespace kerrow {

class QMModule_base {
public:
    QMModule_base(HostCallback hostCallback, void* hostHandle);
    QMModule_base(const QMModule_base&) = delete;
    QMModule_base& operator=(const QMModule_base&) = delete;
    virtual ~QMModule_base();

    // Virtual operations, in the host's slot order.
    virtual void onPinStatusChange(QMPin& pin);
    virtual void handleEvent(ModuleEvent* event);
    virtual intptr_t dispatch(int32_t opcode, intptr_t index, int32_t value, void* ptr, float opt);
    virtual void open();
    virtual void close();
    virtual void spareCall(int32_t a, int32_t b);
    virtual void setSampleRate(float rate);
    virtual void setBlockSize(int32_t size);
    virtual float getSampleRate();
    virtual int32_t getBlockSize();
    virtual bool getPinProperties(int32_t index, PinProperties* properties);
    virtual bool spareQueryA(int32_t value);
    virtual bool spareQueryB(int32_t value);
    virtual void onOpcode8();
    virtual void onOpcode8Index(int32_t index);
    virtual void onEventType2(int32_t timeStamp, int32_t intValue, int16_t intValue2Low);
    virtual void onOpcode12(int32_t value, intptr_t index, void* ptr);

    PlugRecord* record() { return &plugRecord_; }

    // Every request goes through here; with no host callback every answer is 0.
    intptr_t callHost(AudioRequest request, intptr_t index = 0, int32_t value = 0,
                      void* ptr = nullptr, float opt = 0.0f);

    // Request wrappers, named after their requests.
    void setPinStatus(int32_t pin, PinStatus status, int32_t sampleClock);
    intptr_t pinRequest1(int32_t pin);
    int32_t getSampleClock();
    void pinRequest4(int32_t pin, int32_t a, int32_t b);
    intptr_t getPinVariableAddress(int32_t pin);
    int32_t getBufferStartClock(int32_t pin);
    void sleep();
    int32_t getPinCount();
    int32_t getHandle();
    void addEvent(ModuleEvent* event);
    bool createSharedTable(float** tableAddress, int32_t floatCount, const char* name, float opt);
    void processRoutineChanged();

    // The pin at `index`, or null when the host made no such pin or open did not set it up.
    QMPin* getPin(int32_t index);
    int32_t pinCount() const { return static_cast<int32_t>(pins_.size()); }

    // Installs `next` in processEntry and tells the host, unless it equals the current one.
    void setProcessRoutine(const ProcessRoutine& next);
    const ProcessRoutine& processRoutine() const { return processRoutine_; }

    // Clears the record, then asks getPinProperties.
    bool queryPinProperties(int32_t index, PinProperties* properties);

    void postEvent(int32_t timeStamp, int32_t eventType, int32_t intValue, int32_t intValue2,
                   intptr_t extraValue);
    void postRoutineEvent(int32_t timeStamp, const ProcessRoutine& routine);

    // A ProcessRoutine that calls Method on the owner, as a plain function of the host's shape.
    template <class M, void (M::*Method)(int32_t, int32_t)>
    static constexpr ProcessRoutine routineOf() {
        return ProcessRoutine{&routineEntry<M, Method>, 0, 0, 0};
    }

private:
    template <class M, void (M::*Method)(int32_t, int32_t)>
    KERROW_REAL_TIME static void KERROW_CDECL routineEntry(void* owner, int32_t offset,
                                                           int32_t count) {
        (static_cast<M*>(static_cast<QMModule_base*>(owner))->*Method)(offset, count);
    }

    static intptr_t KERROW_CDECL dispatchEntry(void* record, int32_t opcode, intptr_t index,
                                               int32_t value, void* ptr, float opt);
    static void KERROW_CDECL eventEntry(void* owner, ModuleEvent* event);
    static void KERROW_CDECL doNothing(void* owner, int32_t offset, int32_t count);

    HostCallback hostCallback_;
    PlugRecord plugRecord_;
    float sampleRate_ = 44100.0f;
    int32_t blockSize_ = 1024;
    std::vector<QMPin> pins_;
    ProcessRoutine processRoutine_;
};

} // namespace kerrow
