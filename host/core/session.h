#pragma once
// One placed module, both halves made through a loaded library and served as the host
// serves them. Use:
//
//   host::SharedTables tables;                    // one store for all sessions of a host
//   host::Session session(library, tables, {.handle = 1});
//   session.setInputStatus(PinStatus::Streaming); // the input is a stream, not one value
//   session.process(input, output);               // in blocks of the block size
//   session.editor().mouseDown(x, y);             // the user at the editor
//   session.editor().paint(canvas);
//
// Construction makes the audio half and the editor half with one host handle (this session),
// opens the audio half with its pins and initialises the editor, which writes the default
// curve onto an empty "shape". From then on every change of a pin, whether the editor wrote it
// or the host set it here, is held by the host and reported to both halves: the editor's
// notices are delivered inside the request or after it returns (Options::delivery), and the
// audio half hears of each as a pin status event. Sessions given the same handle share one
// table of the store, and so one curve. The library and the store must outlive the session;
// everything runs on the caller's thread.

#include "frame/audio_interface.h"
#include "host/core/audio_host.h"
#include "host/core/editor_host.h"
#include "host/core/host_endpoint.h"
#include "host/core/module_library.h"
#include "host/core/shared_tables.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace kerrow::host {

class Session final : private HostEndpoint {
public:
    struct Options {
        EditorHost::NoticeDelivery delivery = EditorHost::NoticeDelivery::InsideRequest;
        // Report a write of the value a pin already holds as a change too.
        bool reportEveryWrite = false;
        // The answer to GetHandle: sessions with one handle share one table.
        int32_t handle = 0;
        int32_t blockSize = 1024;
    };

    // Throws std::runtime_error when the library makes no object of either kind, or the
    // module has no audio input and output to process.
    Session(const ModuleLibrary& library, SharedTables& tables, const Options& options);
    ~Session() override;
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // The pin's index in the module's pin list (both halves use it), or -1.
    int32_t pinIndex(std::string_view name) const;

    // The host's own change of a pin (a preset, a user's value), reported like the editor's.
    void setPinText(int32_t pin, const std::string& text);
    void setPinValue(int32_t pin, int32_t value);
    // What the host holds for the pin.
    const std::string& pinText(int32_t pin) const { return editor_.pinText(pin); }

    // The stream state of the audio input. While it is not streaming, the host's input holds
    // one value: give process a constant input then.
    void setInputStatus(PinStatus status);

    // Carries input through the module's first audio input and output (of the same size; they
    // may be one buffer), in blocks of at most the block size. The module's pins point into
    // them, so nothing is copied; the module only reads its input. A module asleep is not
    // called: its output holds what it last wrote.
    void process(std::span<const float> input, std::span<float> output);
    bool sleeping() const { return audio_.sleeping(); }

    // Each half as the host drives it, with its requests recorded.
    AudioHost& audio() { return audio_; }
    EditorHost& editor() { return editor_; }
    const AudioHost& audio() const { return audio_; }
    const EditorHost& editor() const { return editor_; }

private:
    intptr_t audioRequest(const Request& request) override;
    intptr_t editorRequest(const Request& request) override;
    // Hands a change the editor's side heard of on to the audio half.
    void carryToAudio(int32_t pin);
    void lendNothing();
    int32_t firstAudioPin(bool input) const;

    AudioHost audio_; // declared first: the editor closes first
    EditorHost editor_;
    int32_t blockSize_;
    int32_t signalIn_ = -1;
    int32_t signalOut_ = -1;
};

} // namespace kerrow::host
