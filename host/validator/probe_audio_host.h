#pragma once
// The validator's host for one audio-side object. It behaves as a sound host does unless
// told to misbehave, keeps every sample buffer and the shared table between guard zones,
// counts requests without allocating, honours Sleep, and watches each processing call for
// allocations.

#include "frame/audio_interface.h"
#include "host/core/host_endpoint.h"
#include "host/core/module_library.h"
#include "host/core/shared_tables.h"
#include "host/validator/guarded_buffer.h"

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace kerrow::validator {

class ProbeAudioHost final : public host::HostEndpoint {
public:
    // Longest stretch and furthest offset any check asks for.
    static constexpr int32_t kMaxCount = 16384;
    static constexpr int32_t kMaxOffset = 4096;

    struct Behaviour {
        bool callback = true;  // false: the object gets no host callback
        bool giveTable = true; // false: CreateSharedTable fails and writes nothing
        int32_t handle = 1;    // the answer to GetHandle
    };

    struct Pin {
        PinProperties description{};
        std::string name;
        std::string text;
        bool nullText = false; // the text variable is given as null
        double value = 0.0;
        PinStatus stream = PinStatus::Stopped;   // inputs: what the host last sent
        PinStatus reported = PinStatus::Stopped; // outputs: the module's last SetPinStatus
        int32_t reportedClock = 0;
        int32_t reports = 0;
        std::unique_ptr<GuardedBuffer> buffer; // audio pins

        bool isInput() const {
            return description.direction == static_cast<int32_t>(PinDirection::In);
        }
        bool hasType(PinDatatype type) const {
            return description.datatype == static_cast<int32_t>(type);
        }
    };

    // Makes the object; made() tells whether the library gave one. `tables` may be shared by
    // several hosts (objects with one handle then share a table), or null for a store of its own.
    ProbeAudioHost(const host::ModuleLibrary& library, const Behaviour& behaviour,
                   host::SharedTables* tables = nullptr);
    ~ProbeAudioHost() override;
    ProbeAudioHost(const ProbeAudioHost&) = delete;
    ProbeAudioHost& operator=(const ProbeAudioHost&) = delete;

    bool made() const { return record_ != nullptr; }
    PlugRecord* record() const { return record_; }

    intptr_t dispatch(int32_t opcode, intptr_t index = 0, int32_t value = 0, void* ptr = nullptr,
                      float opt = 0.0f);
    // A placed module: pins learnt, block size set, opened, variables written and every input
    // reported, the text pin's current text included.
    void start(int32_t blockSize);
    void close();

    const std::vector<Pin>& pins() const { return pins_; }
    Pin& pin(int32_t index) { return pins_.at(static_cast<size_t>(index)); }
    // The pins this module's interface has, or -1 each.
    int32_t shapePin() const { return shapePin_; }
    int32_t inPin() const { return inPin_; }
    int32_t outPin() const { return outPin_; }
    int32_t resetPin() const { return resetPin_; }

    void sendEvent(ModuleEvent event);
    void sendStatus(int32_t pin, PinStatus status);
    // Host-side changes, each reported to the module (a OneOff for texts and values).
    void setStream(int32_t pin, PinStatus status);
    void setText(int32_t pin, std::string text);
    void setNullText(int32_t pin);
    void setValue(int32_t pin, double value);
    void setBlockSize(int32_t size);
    int32_t blockSize() const { return blockSize_; }

    // One processing call on [offset, offset + count) of the buffers, prepared beforehand
    // through input() and output(). Not made while the module sleeps; the clock moves on
    // either way. True when the module was called.
    bool process(int32_t offset, int32_t count, bool inPlace);
    GuardedBuffer& input() { return *pin(inPin_).buffer; }
    GuardedBuffer& output() { return *pin(outPin_).buffer; }
    int64_t lastAllocations() const { return lastAllocations_; }
    bool asleep() const { return asleep_; }
    int32_t sampleClock() const { return clock_; }

    uint32_t requests(AudioRequest request) const;
    void clearRequests() { counts_.fill(0); }

    // Entries 0..512 of the table the module asked for, or null.
    const float* table() const;
    int32_t tableSize() const;
    // Empty while every table holds its guards; else what was written where.
    std::string tableDamage() const;

    intptr_t audioRequest(const host::Request& request) override;

private:
    void learnPins();
    void writeVariables(bool inPlace);
    intptr_t createSharedTable(const host::Request& request);

    std::unique_ptr<host::SharedTables> ownTables_;
    host::SharedTables* tables_;
    Behaviour behaviour_;
    PlugRecord* record_ = nullptr;
    std::vector<Pin> pins_;
    int32_t pinCount_ = 0;
    int32_t shapePin_ = -1;
    int32_t inPin_ = -1;
    int32_t outPin_ = -1;
    int32_t resetPin_ = -1;
    int32_t blockSize_ = 1024;
    int32_t clock_ = 0;
    bool asleep_ = false;
    int64_t lastAllocations_ = 0;
    std::array<uint32_t, 33> counts_{}; // by opcode; the last one counts all others
    std::vector<std::string> tableNames_;
};

} // namespace kerrow::validator
