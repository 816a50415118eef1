/*
 * Plays the host's side of the calls between it and one attached object. Calls go out through the
 * record's entry pointers, and the object's requests come in through audioRequest, which logs each
 * one and then answers from the settable `answers`. A record must be attached before anything is
 * sent.
 */
#include "host/audio_host.h"

#include <algorithm>

namespace kerrow::host {

// A Close sent earlier has already left record_ null, so the object is not closed twice.
AudioHost::~AudioHost() {
    if (record_ != nullptr) {
        close();
    }
}

void AudioHost::attach(PlugRecord* record) {
    record_ = record;
}

intptr_t AudioHost::dispatch(AudioOpcode opcode, intptr_t index, int32_t value, void* ptr,
                             float opt) {
    return dispatchRaw(static_cast<int32_t>(opcode), index, value, ptr, opt);
}

intptr_t AudioHost::dispatchRaw(int32_t opcode, intptr_t index, int32_t value, void* ptr,
                                float opt) {
    // The local copy still reaches the record once record_ is cleared, which happens before the
    // call so that record() and owner() give null while the object closes.
    PlugRecord* record = record_;
    if (opcode == static_cast<int32_t>(AudioOpcode::Close)) {
        record_ = nullptr;
    }
    return record->dispatchEntry(record, opcode, index, value, ptr, opt);
}

void AudioHost::close() {
    dispatch(AudioOpcode::Close);
}

void AudioHost::sendEvent(ModuleEvent event) {
    // The object sees this call's own copy, valid only until the entry returns.
    record_->eventEntry(record_->owner, &event);
}

void AudioHost::sendPinStatus(int32_t pin, PinStatus status) {
    sendEvent(ModuleEvent{answers.sampleClock, static_cast<int32_t>(EventType::PinStatus),
                          static_cast<int32_t>(status), 0, pin, 0});
}

void AudioHost::process(int32_t offset, int32_t count) {
    record_->processEntry(record_->owner, offset, count);
}

size_t AudioHost::countOf(AudioRequest request) const {
    return static_cast<size_t>(std::count_if(requests_.begin(), requests_.end(), [&](auto& r) {
        return r.opcode == static_cast<int32_t>(request);
    }));
}

intptr_t AudioHost::audioRequest(const Request& request) {
    // Logged first, so an override of answer() already finds the request in requests().
    requests_.push_back(request);
    return answer(request);
}

intptr_t AudioHost::answer(const Request& request) {
    switch (static_cast<AudioRequest>(request.opcode)) {
    case AudioRequest::GetSampleClock:
        return answers.sampleClock;
    case AudioRequest::GetPinCount:
        return answers.pinCount;
    case AudioRequest::GetHandle:
        return answers.handle;
    case AudioRequest::GetBufferStartClock:
        return answers.bufferStartClock;
    case AudioRequest::PinRequest1:
        return answers.pinRequest1;
    case AudioRequest::GetPinVariableAddress: {
        // Looked up with find, since operator[] would add an entry for each absent pin.
        auto found = answers.pinVariableAddress.find(static_cast<int32_t>(request.index));
        return found != answers.pinVariableAddress.end() ? found->second : 0;
    }
    case AudioRequest::SetPinStatus:
    case AudioRequest::PinRequest4:
    case AudioRequest::Sleep:
    case AudioRequest::AddEvent:
    case AudioRequest::CreateSharedTable:
    case AudioRequest::ProcessRoutineChanged:
        return 0;
    }
    // Opcode numbers that match no case end here.
    return 0;
}

} // namespace kerrow::host
