/*
 * Notes each request in a list before passing it to the plain host, and replaces some of the plain
 * host's answers with those a test has set.
 */
#include "host/core/recording_hosts.h"

namespace kerrow::host {

// Overrides the plain host's method, so a call through a base reference also empties the list and
// the record stays in step with the counts.
void RecordingAudioHost::clearCounts() {
    requests_.clear();
    AudioHost::clearCounts();
}

intptr_t RecordingAudioHost::audioRequest(const Request& request) {
    // Recorded first, so that a request made while this one is being handled comes after it in the
    // list.
    requests_.push_back(request);
    return AudioHost::audioRequest(request);
}

intptr_t RecordingAudioHost::answer(const Request& request) {
    switch (static_cast<AudioRequest>(request.opcode)) {
    case AudioRequest::GetBufferStartClock:
        return answers.bufferStartClock;
    case AudioRequest::PinRequest1:
        return answers.pinRequest1;
    case AudioRequest::GetPinVariableAddress: {
        auto found = answers.pinVariableAddress.find(static_cast<int32_t>(request.index));
        return found != answers.pinVariableAddress.end() ? found->second : 0;
    }
    // With giveTables false the request stops here and the plain host's answer never runs.
    case AudioRequest::CreateSharedTable:
        return answers.giveTables ? AudioHost::answer(request) : 0;
    default:
        return AudioHost::answer(request);
    }
}

void RecordingEditorHost::clearCounts() {
    requests_.clear();
    EditorHost::clearCounts();
}

intptr_t RecordingEditorHost::editorRequest(const Request& request) {
    requests_.push_back(request);
    return EditorHost::editorRequest(request);
}

} // namespace kerrow::host
