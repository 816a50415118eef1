#pragma once
// One placed module as the validator hosts it: the audio half on a ProbeAudioHost, the editor
// half on an editor host that holds the pins and carries every change on to the audio half,
// as a host carries the text of "shape" from one half to the other.

#include "host/core/editor_host.h"
#include "host/validator/probes/probe_audio_host.h"
#include "host/validator/watches/page_end_text.h"

#include <deque>
#include <memory>

namespace kerrow::validator {

class ProbeEditorHost final : public host::EditorHost {
public:
    ProbeEditorHost(const host::ModuleLibrary& library, bool callback);
    bool made() const { return record() != nullptr; }

    // Misbehaviour: GetPinText answered with a null address.
    bool nullTexts = false;
    // GetPinText answered with copies whose zero is the last readable byte before a page
    // that cannot be read.
    bool textsAtPageEnd = false;

protected:
    intptr_t answer(const host::Request& request) override;

private:
    // The latest few answers stay readable: the editor copies each at once.
    std::deque<std::unique_ptr<PageEndText>> pageEndTexts_;
};

class ProbeModule {
public:
    struct Options {
        host::EditorHost::NoticeDelivery delivery = host::EditorHost::NoticeDelivery::InsideRequest;
        bool reportEveryWrite = false;
        int32_t blockSize = 1024;
        ProbeAudioHost::Behaviour audio;
    };

    ProbeModule(const host::ModuleLibrary& library, const Options& options);
    ProbeModule(const ProbeModule&) = delete;
    ProbeModule& operator=(const ProbeModule&) = delete;

    // Both halves made, the audio half has a text pin, the editor initialised.
    bool ready() const { return ready_; }
    ProbeAudioHost& audio() { return audio_; }
    ProbeEditorHost& editor() { return editor_; }
    // What the host holds on the text pin.
    const std::string& shapeText() const { return editor_.pinText(audio_.shapePin()); }

private:
    void carry(int32_t pin);

    ProbeAudioHost audio_; // first made, last closed
    ProbeEditorHost editor_;
    bool ready_ = false;
};

} // namespace kerrow::validator
