#pragma once
// The validator's host for one audio-side object: our host, watched. It keeps every sample
// buffer and the shared table between guard zones, counts requests without keeping them,
// notes each status the module reports, watches each processing call for allocations, and
// can misbehave where a check tells it to.

#include "frame/audio_interface.h"
#include "host/core/audio_host.h"
#include "host/core/module_library.h"
#include "host/core/shared_tables.h"
#include "host/validator/probes/prescribed_curve.h"
#include "host/validator/watches/guarded_buffer.h"

#include <memory>
#include <string>
#include <vector>

namespace kerrow::validator {

class ProbeAudioHost final : public host::AudioHost {
public:
    // The table layout any library of this interface keeps to: entries 0..512 written, the
    // rest never. The validator's own copy (prescribed_curve.h), apart from the shaper's
    // header on purpose, so that it holds a library to the contract and not to our own code.
    static constexpr int32_t kTableLastEntry = kTableWritten - 1;

    // Longest stretch and furthest offset any check asks for.
    static constexpr int32_t kMaxCount = 16384;
    static constexpr int32_t kMaxOffset = 4096;

    struct Behaviour {
        bool callback = true;  // false: the object gets no host callback
        bool giveTable = true; // false: CreateSharedTable fails and writes nothing
        int32_t handle = 1;    // the answer to GetHandle
    };

    // What the module last reported on a pin with SetPinStatus.
    struct StatusReport {
        PinStatus status = PinStatus::Stopped;
        int32_t clock = 0;
        int32_t count = 0; // reports so far
    };

    // Makes the object; made() tells whether the library gave one. `tables` may be shared by
    // several hosts (objects with one handle then share a table), or null for a store of its own.
    ProbeAudioHost(const host::ModuleLibrary& library, const Behaviour& behaviour,
                   host::SharedTables* tables = nullptr);
    // Makes nothing: for a module a PlacedModule places.
    explicit ProbeAudioHost(const Behaviour& behaviour, host::SharedTables* tables = nullptr);
    ~ProbeAudioHost() override;
    ProbeAudioHost(const ProbeAudioHost&) = delete;
    ProbeAudioHost& operator=(const ProbeAudioHost&) = delete;

    bool made() const { return record() != nullptr; }

    // The pins this module's interface has, or -1 each.
    int32_t shapePin() const { return shapePin_; }
    int32_t inPin() const { return inPin_; }
    int32_t outPin() const { return outPin_; }
    int32_t resetPin() const { return resetPin_; }
    const StatusReport& reportOf(int32_t pin) const { return watched_.at(pin).report; }

    // A new text, reported to the module even when it is the text the pin holds.
    void setText(int32_t pin, const std::string& text);
    // Misbehaviour: the text variable given as null, reported as a change.
    void setNullText(int32_t pin);

    // One processing call on [offset, offset + count) of the buffers, prepared beforehand
    // through input() and output(); with inPlace the output is given the input's buffer.
    bool process(int32_t offset, int32_t count, bool inPlace);
    GuardedBuffer& input() { return *watched_.at(inPin_).buffer; }
    GuardedBuffer& output() { return *watched_.at(outPin_).buffer; }
    int64_t lastAllocations() const { return lastAllocations_; }
    // Watched calls (locks, sleeps, the system) in the last processing call, and the first.
    int64_t lastCalls() const { return lastCalls_; }
    const char* lastCall() const { return lastCall_; }

    // Every CreateSharedTable request as the module sent it.
    struct TableRequest {
        std::string name;
        int32_t entries = 0;
        float option = 0.0f;
    };
    const std::vector<TableRequest>& tableRequests() const { return tableRequests_; }

    // Empty while every ProcessRoutineChanged came once processEntry held a routine other
    // than the one the host last heard of, and no routine came into processEntry unannounced.
    const std::string& routineFault() const { return routineFault_; }
    // Looks whether processEntry changed since the last notice; called after each call.
    void checkRoutineAnnounced(const std::string& where);

    // Entries 0..512 of the table the module asked for, or null.
    const float* table() const;
    // Empty while every table holds its guards; else what was written where.
    std::string tableDamage() const;

protected:
    intptr_t answer(const host::Request& request) override;
    // Every description is learnt; GetPinCount then answers how many there were.
    int32_t pinCountAnswer() const override { return pinCount_; }
    void pinsLearnt() override;
    float* samplesOf(int32_t pin) override;
    void writeVariables() override;
    void callRoutine(ProcessEntry routine, void* owner, int32_t offset, int32_t count) override;

private:
    // What the validator keeps for each pin beside what the host holds.
    struct Watched {
        std::unique_ptr<GuardedBuffer> buffer; // audio pins
        bool nullText = false;
        StatusReport report;
    };

    intptr_t createSharedTable(const host::Request& request);

    bool giveTable_;
    int32_t pinCount_ = kMaxPinDescriptions;
    std::vector<Watched> watched_;
    int32_t shapePin_ = -1;
    int32_t inPin_ = -1;
    int32_t outPin_ = -1;
    int32_t resetPin_ = -1;
    int64_t lastAllocations_ = 0;
    int64_t lastCalls_ = 0;
    const char* lastCall_ = nullptr;
    std::vector<std::string> tableNames_;
    std::vector<TableRequest> tableRequests_;
    ProcessEntry announcedRoutine_ = nullptr;
    std::string routineFault_;
};

} // namespace kerrow::validator
