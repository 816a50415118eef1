#pragma once
// Plays the host for one audio-side object: answers its requests and drives the object only
// through its PlugRecord's three entries. It holds the pins' texts, values, streams and
// buffers, writes the pins' variables before it processes or reports a change, keeps the
// sample clock, and stops calling a module that asked to sleep until one of its pins changes.
// It keeps no record of the requests (RecordingAudioHost does, for tests and the validator),
// so it can run for hours on an audio thread.

#include "frame/audio_interface.h"
#include "host/core/host_endpoint.h"
#include "host/core/shared_tables.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kerrow::host {

class AudioHost : public HostEndpoint {
public:
    // Enough for any module; a module that describes pins without end is cut off here.
    static constexpr int32_t kMaxPinDescriptions = 64;

    // One pin as the host sees it, learnt from the module's descriptions.
    struct Pin {
        PinProperties description{};
        std::string name;
        PinStatus status = PinStatus::Stopped; // inputs: last sent; outputs: last SetPinStatus
        std::string text;
        double value = 0.0;
        std::vector<float> samples;
        int32_t sharesBufferOf = -1; // another pin whose buffer this one uses
        float* lent = nullptr;       // the caller's samples, in place of its own buffer

        bool isInput() const {
            return description.direction == static_cast<int32_t>(PinDirection::In);
        }
        bool hasType(PinDatatype type) const {
            return description.datatype == static_cast<int32_t>(type);
        }
        bool isAudio() const { return hasType(PinDatatype::Audio); }
    };

    // A host with a table store of its own, or one sharing a store with other hosts.
    AudioHost() : AudioHost(nullptr) {}
    explicit AudioHost(SharedTables& tables) : AudioHost(&tables) {}
    // Null: a store of its own.
    explicit AudioHost(SharedTables* tables);
    AudioHost(const AudioHost&) = delete;
    AudioHost& operator=(const AudioHost&) = delete;
    ~AudioHost() override;

    // True: a text or value written again is reported as a change too.
    bool reportEveryWrite = false;

    // The answer to GetHandle: modules given one handle share one table.
    int32_t handleAnswer() const { return handleAnswer_; }
    void setHandleAnswer(int32_t handle) { handleAnswer_ = handle; }
    // The answer to GetSampleClock, advanced by every stretch processed; wraps like the
    // host's word.
    int32_t sampleClock() const { return sampleClock_; }
    void setSampleClock(int32_t clock) { sampleClock_ = clock; }

    // Takes over an object made with hostCallback and handle(); closes it on destruction.
    // Without an object (null) every call into it is left out.
    void attach(PlugRecord* record);
    PlugRecord* record() const { return record_; }
    void* owner() const { return record_ != nullptr ? record_->owner : nullptr; }

    intptr_t dispatch(AudioOpcode opcode, intptr_t index = 0, int32_t value = 0,
                      void* ptr = nullptr, float opt = 0.0f);
    intptr_t dispatchRaw(int32_t opcode, intptr_t index = 0, int32_t value = 0, void* ptr = nullptr,
                         float opt = 0.0f);
    // Opcode 0 alone.
    void open() { dispatch(AudioOpcode::Open); }
    // Opcode 1; the record is gone afterwards.
    void close();
    // What the host does when a module is placed: learns its pins (opcode 6), sets the block
    // size, opens it, writes the pins' variables and reports every input pin's state.
    // With tellModule false the module never hears opcode 3 and keeps its own block size,
    // which the host takes to be `blockSize`.
    void start(int32_t blockSize = 1024, bool tellModule = true);
    // start() in two steps, for a host that sets pins between them.
    void learnPins();
    void openLearnt(int32_t blockSize, bool tellModule = true);
    // Before openLearnt: a text the pin holds from the start, reported with it.
    void holdText(int32_t pin, const std::string& text);
    void setBlockSize(int32_t size);
    int32_t blockSize() const { return blockSize_; }

    void sendEvent(ModuleEvent event);
    void sendPinStatus(int32_t pin, PinStatus status);

    // The pins learnt by start(); every index below pins().size() is a pin the module made.
    const std::vector<Pin>& pins() const { return pins_; }
    const Pin& pin(int32_t index) const { return pins_.at(static_cast<size_t>(index)); }
    // The pin's own sample buffer, at least `samples` long; its contents are kept.
    std::vector<float>& buffer(int32_t pin, size_t samples = 0);
    // From now on `pin` is given the buffer of `other` (an output processed in place), or
    // its own again with -1.
    void shareBuffer(int32_t pin, int32_t other);
    // From now on `pin` is given the caller's `samples` instead of a buffer of the host's,
    // until lent another or null, which gives it its own again.
    void lendBuffer(int32_t pin, float* samples);

    // A new text or value on an input pin. Reports it as a OneOff status event when it
    // differs from what the pin holds (or always, with reportEveryWrite); true if reported.
    bool setPinText(int32_t pin, const std::string& text);
    // Room for a text of `capacity` bytes, so that setting one that fits allocates nothing.
    void reserveText(int32_t pin, size_t capacity);
    bool setPinValue(int32_t pin, double value);
    // The stream state of an input; always reported.
    void setPinStream(int32_t pin, PinStatus status);

    // Calls whatever routine processEntry holds now, once, after writing the variables.
    void process(int32_t offset, int32_t count);
    // One block as the host runs it: buffers grown to `count` (lent ones are the caller's to
    // size), then processStretch(0, count).
    bool processBlock(int32_t count);
    // [offset, offset + count) of the buffers as they are: no call while the module sleeps,
    // and the sample clock advanced by `count` either way. True if the module ran.
    bool processStretch(int32_t offset, int32_t count);
    bool sleeping() const { return sleeping_; }

    SharedTables& tables() { return *tables_; }
    const SharedTables& tables() const { return *tables_; }

    // Requests of that kind since the last clearCounts(); counting allocates nothing.
    size_t countOf(AudioRequest request) const;
    virtual void clearCounts();

    intptr_t audioRequest(const Request& request) override;

protected:
    // The answer to one request.
    virtual intptr_t answer(const Request& request);
    // How many descriptions start() learns at most, and the answer to GetPinCount.
    virtual int32_t pinsToLearn() const { return kMaxPinDescriptions; }
    virtual int32_t pinCountAnswer() const { return static_cast<int32_t>(pins_.size()); }
    // Called by start() once the pins are learnt, before the module is opened.
    virtual void pinsLearnt() {}
    // Where a pin's samples live; the pin's own vector unless a host keeps them elsewhere.
    virtual float* samplesOf(int32_t pin);
    // Writes every pin's variable from what the host holds.
    virtual void writeVariables();
    // The one call of the module's routine.
    virtual void callRoutine(ProcessEntry routine, void* owner, int32_t offset, int32_t count);

private:
    void reportChange(int32_t pin);
    intptr_t createSharedTable(const Request& request);

    std::unique_ptr<SharedTables> ownTables_;
    SharedTables* tables_;
    PlugRecord* record_ = nullptr;
    std::array<uint32_t, 33> counts_{}; // by opcode; the last one counts all others
    std::vector<Pin> pins_;
    int32_t handleAnswer_ = 0;
    int32_t sampleClock_ = 0;
    int32_t blockSize_ = 0;
    bool sleeping_ = false;
};

} // namespace kerrow::host
