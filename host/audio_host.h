#pragma once
// Plays the host for one audio-side object: answers its requests, records them in order,
// and drives the object only through its PlugRecord's three entries.

#include "frame/audio_interface.h"
#include "host/host_endpoint.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

namespace kerrow::host {

class AudioHost : public HostEndpoint {
public:
    // Answers to the module's requests; a test sets what it needs.
    struct Answers {
        int32_t pinCount = 4;
        int32_t sampleClock = 0;
        int32_t handle = 0;
        int32_t bufferStartClock = 0;
        intptr_t pinRequest1 = 0;
        std::map<int32_t, intptr_t> pinVariableAddress; // by pin index; absent pins get 0
    };

    AudioHost() = default;
    AudioHost(const AudioHost&) = delete;
    AudioHost& operator=(const AudioHost&) = delete;
    ~AudioHost() override;

    Answers answers;

    // Takes over an object made with hostCallback and handle(); closes it on destruction.
    void attach(PlugRecord* record);
    PlugRecord* record() const { return record_; }
    void* owner() const { return record_ != nullptr ? record_->owner : nullptr; }

    intptr_t dispatch(AudioOpcode opcode, intptr_t index = 0, int32_t value = 0,
                      void* ptr = nullptr, float opt = 0.0f);
    intptr_t dispatchRaw(int32_t opcode, intptr_t index = 0, int32_t value = 0, void* ptr = nullptr,
                         float opt = 0.0f);
    void open() { dispatch(AudioOpcode::Open); }
    // Opcode 1; the record is gone afterwards.
    void close();

    void sendEvent(ModuleEvent event);
    void sendPinStatus(int32_t pin, PinStatus status);
    // Calls whatever routine processEntry holds now, as the host does.
    void process(int32_t offset, int32_t count);

    const std::vector<Request>& requests() const { return requests_; }
    size_t countOf(AudioRequest request) const;
    void clearRequests() { requests_.clear(); }

    intptr_t audioRequest(const Request& request) override;

protected:
    // The answer to one request, after it has been recorded.
    virtual intptr_t answer(const Request& request);

private:
    PlugRecord* record_ = nullptr;
    std::vector<Request> requests_;
};

} // namespace kerrow::host
