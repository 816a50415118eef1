#pragma once
// Hosts that keep every request in order and give the answers a test asks for: for the tests
// and for the validator, which look at what a module or an editor asked. A program that runs
// a module for its sound uses the plain AudioHost and EditorHost, which keep nothing.

#include "host/core/audio_host.h"
#include "host/core/editor_host.h"

#include <map>
#include <vector>

namespace kerrow::host {

class RecordingAudioHost : public AudioHost {
public:
    // Answers beyond the plain host's; a test sets what it needs.
    struct Answers {
        int32_t pinCount = 4; // also the most pins start() learns
        int32_t bufferStartClock = 0;
        intptr_t pinRequest1 = 0;
        std::map<int32_t, intptr_t> pinVariableAddress; // by pin index; absent pins get 0
        bool giveTables = true; // false: CreateSharedTable fails and writes nothing
    };

    using AudioHost::AudioHost;

    Answers answers;

    const std::vector<Request>& requests() const { return requests_; }
    // Forgets the record and the counts.
    void clearRequests() { clearCounts(); }
    void clearCounts() override;

    intptr_t audioRequest(const Request& request) override;

protected:
    intptr_t answer(const Request& request) override;
    int32_t pinsToLearn() const override { return answers.pinCount; }
    int32_t pinCountAnswer() const override { return answers.pinCount; }

private:
    std::vector<Request> requests_;
};

class RecordingEditorHost : public EditorHost {
public:
    const std::vector<Request>& requests() const { return requests_; }
    // Forgets the record and the counts.
    void clearRequests() { clearCounts(); }
    void clearCounts() override;

    intptr_t editorRequest(const Request& request) override;

private:
    std::vector<Request> requests_;
};

} // namespace kerrow::host
