#pragma once
// One placed module as the validator hosts it: the audio half on a ProbeAudioHost, the editor
// half on an editor host that records what the editor asks, and every change carried on to
// the audio half at once, as a host carries the text of "shape" from one half to the other.

#include "host/core/placed_module.h"
#include "host/core/recording_hosts.h"
#include "host/validator/probes/probe_audio_host.h"
#include "host/validator/watches/page_end_text.h"

#include <deque>
#include <memory>
#include <optional>

namespace kerrow::validator {

class ProbeEditorHost final : public host::RecordingEditorHost {
public:
    // Makes nothing: for an editor a PlacedModule places.
    ProbeEditorHost() = default;
    // Makes the object, with the validator's callback or none.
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

    // Both halves made, the audio half has a text pin and audio pins, the editor initialised.
    bool ready() const { return placed_.has_value(); }
    ProbeAudioHost& audio() { return audio_; }
    ProbeEditorHost& editor() { return editor_; }
    // What the host holds on the text pin.
    const std::string& shapeText() const { return editor_.pinText(audio_.shapePin()); }

private:
    // At once, through the probe's own text writes, which also end a null text.
    class Crossing final : public host::CurveCrossing {
    public:
        explicit Crossing(ProbeAudioHost& audio) : audio_(audio) {}
        void carryCurve(host::PlacedModule& module, const std::string& text) override;
        void carryPin(host::PlacedModule& module, int32_t pin) override;

    private:
        ProbeAudioHost& audio_;
    };

    ProbeAudioHost audio_; // first made, last closed
    ProbeEditorHost editor_;
    Crossing crossing_{audio_};
    std::optional<host::PlacedModule> placed_;
};

} // namespace kerrow::validator
